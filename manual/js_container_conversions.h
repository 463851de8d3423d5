#pragma once
// Conversions between whole collections: the engine's reference-counted containers and boxes,
// its variant value with its vector and maps, standard vectors, arrays of points, and typed
// arrays for the GL bindings. Containers made here are autoreleased.
//
// They are lenient: elements that cannot be read or have no native form are skipped. Two bounds
// keep hostile input from crashing the client: containers nest at most kMaxContainerDepth levels
// (a cyclic array or object would recurse forever) and a script array longer than
// kMaxArrayLength is refused before anything is allocated or walked (a sparse array may claim a
// length of four billion). Script-to-native conversions raise a script error and return false
// at either bound; native-to-script conversions give null and log the reason.
#include <GL/gl.h>  // GLsizei, GLvoid

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <jsapi.h>
#include <js/RootingAPI.h>
#include <js/ScalarType.h>  // JS::Scalar::Type

#include "engine/Containers.h"
#include "engine/Types.h"
#include "engine/Value.h"
#include "manual/ScriptHost.h"  // kMaxArrayLength

namespace scripthost {
constexpr int kMaxContainerDepth = 64;
}  // namespace scripthost

// Engine containers to script. Elements with a script object (a bound native) give it; boxes give
// strings, numbers and booleans; nested containers recurse; anything else is undefined.
JS::Value ccarray_to_jsval(JSContext* cx, engine2d::__Array* arr);
// String keys only: the entries of integer keys give no property.
JS::Value ccdictionary_to_jsval(JSContext* cx, engine2d::__Dictionary* dict);

// Script to engine containers. Bound script objects give their natives; arrays, objects,
// strings, numbers (as __Double) and booleans their engine forms; null and undefined nothing.
[[nodiscard]] bool jsval_to_ccarray(JSContext* cx, JS::HandleValue v, engine2d::__Array** ret);
// Null or undefined, and objects without string-named properties, give a null dictionary.
[[nodiscard]] bool jsval_to_ccdictionary(JSContext* cx, JS::HandleValue v, engine2d::__Dictionary** ret);
// Numbers as __Integer (truncated), strings, bound objects; the rest skipped. Always true.
bool jsval_args_to_ccarray(JSContext* cx, const JS::Value* argv, unsigned argc, engine2d::__Array** ret);

// Engine variant values to script. The empty and byte values give null (undefined inside a
// container).
JS::Value ccvalue_to_jsval(JSContext* cx, const engine2d::Value& v);
JS::Value ccvaluevector_to_jsval(JSContext* cx, const engine2d::ValueVector& v);
// An array object carrying one named property per entry (Array.isArray holds, length stays 0).
JS::Value ccvaluemap_to_jsval(JSContext* cx, const engine2d::ValueMap& v);
// An array with each entry under the decimal text of its key: non-negative keys are elements.
JS::Value ccvaluemapintkey_to_jsval(JSContext* cx, const engine2d::ValueMapIntKey& v);

// Script values to engine variant values: arrays give vectors, other objects maps, strings
// strings, numbers doubles, booleans booleans; null and undefined leave the result untouched.
[[nodiscard]] bool jsval_to_ccvalue(JSContext* cx, JS::HandleValue v, engine2d::Value* ret);
// Adds the string-named properties; keys already in the map keep their values.
[[nodiscard]] bool jsval_to_ccvaluemap(JSContext* cx, JS::HandleValue v, engine2d::ValueMap* ret);
// Keys are the properties named by a decimal 32-bit integer ("7", "-3"); other names are skipped.
[[nodiscard]] bool jsval_to_ccvaluemapintkey(JSContext* cx, JS::HandleValue v, engine2d::ValueMapIntKey* ret);
// Appends behind what the vector already holds.
[[nodiscard]] bool jsval_to_ccvaluevector(JSContext* cx, JS::HandleValue v, engine2d::ValueVector* ret);
bool jsval_args_to_ccvaluevector(JSContext* cx, const JS::Value* argv, unsigned argc, engine2d::ValueVector* ret);

// Standard vectors. From script they append; an element of another type raises
// "not supported type in array" and fails, the elements before it kept.
[[nodiscard]] bool jsval_to_std_vector_int(JSContext* cx, JS::HandleValue v, std::vector<int>* ret);
[[nodiscard]] bool jsval_to_std_vector_string(JSContext* cx, JS::HandleValue v, std::vector<std::string>* ret);
JS::Value std_vector_int_to_jsval(JSContext* cx, const std::vector<int>& v);
// Each float truncated to a 32-bit integer: fractions are dropped (NaN gives INT32_MIN).
JS::Value std_vector_float_to_jsval(JSContext* cx, const std::vector<float>& v);
JS::Value std_vector_string_to_jsval(JSContext* cx, const std::vector<std::string>& v);

// An array of points. On success the caller owns *points (delete[]) and *count is its length;
// on failure neither is written.
[[nodiscard]] bool jsval_to_ccarray_of_vector2(JSContext* cx, JS::HandleValue v, engine2d::Vec2** points, int* count);

// Typed arrays. mozjs-102: a view's storage may sit inside the object itself, and the object can
// move in a GC, so a pointer handed out here is good only until the next GC: use it at once,
// before anything that may allocate script things or run script.
//
// The storage of an ArrayBufferView and its length in bytes; the script object keeps owning it.
[[nodiscard]] bool JSB_get_arraybufferview_dataptr(JSContext* cx, JS::HandleValue v, GLsizei* count, GLvoid** data);
// The storage of a typed array of the expected element type and its element count. A plain array
// is accepted for 32-bit integers and floats: its elements are converted into a buffer that
// belongs to the autorelease pool (valid until the frame ends, like jsval_to_charptr's text).
[[nodiscard]] bool JSB_jsval_typedarray_to_dataptr(JSContext* cx, JS::HandleValue v, GLsizei* count, GLvoid** data,
                                                   JS::Scalar::Type expected);
