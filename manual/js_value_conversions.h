#pragma once
// Conversions between the engine's small value types and plain script objects. To script: a new
// plain object whose properties are enumerable and permanent, in a fixed order; null on any
// failure, never an exception. From script: every listed property is read and put through the
// number rule (numbers as they are, anything else through ToNumber); the result is written only
// when every step succeeded. They return false silently for a value of the wrong shape, or with
// the exception pending when a property's own code threw or a message is named below.
#include <cstdint>

#include <jsapi.h>
#include <js/Realm.h>  // JS::GetCurrentRealmOrNull
#include <js/RootingAPI.h>
#include <mozilla/Maybe.h>

#include "engine/Math3D.h"
#include "engine/Types.h"

namespace scripthost {
// Numbers as they are, anything else through the engine's ToNumber (which may run script code).
[[nodiscard]] bool toNumberRule(JSContext* cx, JS::HandleValue v, double* out);
// Truncation toward zero; NaN, the infinities and magnitudes from 2^31 on give INT32_MIN.
int32_t truncateToInt32(double d);
// Truncation toward zero through 64 bits, then the low 32; NaN and magnitudes from 2^63 on give 0.
uint32_t truncateToUint32(double d);
// Rounding to single precision; magnitudes past the float range give the infinities (computed
// explicitly: such a cast is undefined behaviour).
float narrowToFloat(double d);

// Native-to-script conversions make their objects in the caller's realm; a caller outside any
// realm gets the host global's, since making an object with no realm entered crashes the engine.
class HostRealmIfNone {
 public:
  explicit HostRealmIfNone(JSContext* cx);
  // False when there is still no realm (no host global).
  bool ok() const { return _ok; }

 private:
  mozilla::Maybe<JSAutoRealm> _realm;
  bool _ok = false;
};
}  // namespace scripthost

// Native to script.
// An integer value (the physics bindings hand their handles out this way).
inline JS::Value int32_to_jsval(JSContext*, int32_t v) { return JS::Int32Value(v); }
JS::Value ccpoint_to_jsval(JSContext* cx, const engine2d::Vec2& v);
JS::Value vector2_to_jsval(JSContext* cx, const engine2d::Vec2& v);
JS::Value vector3_to_jsval(JSContext* cx, const engine2d::Vec3& v);
JS::Value ccsize_to_jsval(JSContext* cx, const engine2d::Size& v);
// {x, y, width, height}
JS::Value ccrect_to_jsval(JSContext* cx, const engine2d::Rect& v);
JS::Value cccolor3b_to_jsval(JSContext* cx, const engine2d::Color3B& v);
JS::Value cccolor4b_to_jsval(JSContext* cx, const engine2d::Color4B& v);
// Components on the 0..255 scale: each times 255, truncated (0.5 gives 127).
JS::Value cccolor4f_to_jsval(JSContext* cx, const engine2d::Color4F& v);
JS::Value blendfunc_to_jsval(JSContext* cx, const engine2d::BlendFunc& v);
JS::Value ccaffinetransform_to_jsval(JSContext* cx, const engine2d::AffineTransform& v);
JS::Value ccacceleration_to_jsval(JSContext* cx, const engine2d::Acceleration& v);
JS::Value quaternion_to_jsval(JSContext* cx, const engine2d::Quaternion& v);
JS::Value meshVertexAttrib_to_jsval(JSContext* cx, const engine2d::MeshVertexAttrib& v);
// An array of the 16 floats in storage order.
JS::Value matrix_to_jsval(JSContext* cx, const engine2d::Mat4& v);
// All fifteen properties, whatever the shadow and stroke flags say.
JS::Value FontDefinition_to_jsval(JSContext* cx, const engine2d::FontDefinition& v);

// Script to native. NaN components are stored as they are unless the line says otherwise.
[[nodiscard]] bool jsval_to_ccpoint(JSContext* cx, JS::HandleValue v, engine2d::Vec2* ret);
[[nodiscard]] bool jsval_to_vector2(JSContext* cx, JS::HandleValue v, engine2d::Vec2* ret);
// NaN rejected.
[[nodiscard]] bool jsval_to_vector3(JSContext* cx, JS::HandleValue v, engine2d::Vec3* ret);
// NaN rejected.
[[nodiscard]] bool jsval_to_vector4(JSContext* cx, JS::HandleValue v, engine2d::Vec4* ret);
[[nodiscard]] bool jsval_to_ccsize(JSContext* cx, JS::HandleValue v, engine2d::Size* ret);
[[nodiscard]] bool jsval_to_ccrect(JSContext* cx, JS::HandleValue v, engine2d::Rect* ret);
// Each component truncated, its low 8 bits kept (256 gives 0, -1 gives 255); no clamping.
[[nodiscard]] bool jsval_to_cccolor3b(JSContext* cx, JS::HandleValue v, engine2d::Color3B* ret);
[[nodiscard]] bool jsval_to_cccolor4b(JSContext* cx, JS::HandleValue v, engine2d::Color4B* ret);
// Each component divided by 255; no clamping.
[[nodiscard]] bool jsval_to_cccolor4f(JSContext* cx, JS::HandleValue v, engine2d::Color4F* ret);
// Unsigned 32-bit factors; NaN gives 0.
[[nodiscard]] bool jsval_to_blendfunc(JSContext* cx, JS::HandleValue v, engine2d::BlendFunc* ret);
// Any value that converts to an object (a number's six properties read as NaN); null and
// undefined fail.
[[nodiscard]] bool jsval_to_ccaffinetransform(JSContext* cx, JS::HandleValue v, engine2d::AffineTransform* ret);
[[nodiscard]] bool jsval_to_ccacceleration(JSContext* cx, JS::HandleValue v, engine2d::Acceleration* ret);
// NaN rejected.
[[nodiscard]] bool jsval_to_quaternion(JSContext* cx, JS::HandleValue v, engine2d::Quaternion* ret);
// An array of exactly 16 numbers ("array length error: %d, was expecting 16" otherwise); an
// element of another type raises "not supported type in matrix", the entries before it written.
[[nodiscard]] bool jsval_to_matrix(JSContext* cx, JS::HandleValue v, engine2d::Mat4* ret);
// Eight {x, y, z} properties, each as jsval_to_vector3.
[[nodiscard]] bool jsval_to_obb(JSContext* cx, JS::HandleValue v, engine2d::OBB* ret);
// {origin, direction}, each as jsval_to_vector3; the direction is normalized by the ray.
[[nodiscard]] bool jsval_to_ray(JSContext* cx, JS::HandleValue v, engine2d::Ray* ret);
// Lenient: defaults for what is missing, failed numbers count as 0; writes as it goes. Null and
// undefined raise "Not a valid JS object".
[[nodiscard]] bool jsval_to_FontDefinition(JSContext* cx, JS::HandleValue v, engine2d::FontDefinition* ret);
// r, g, b by the byte rule; a missing or failed component gives 0.
engine2d::Color3B getColorFromJSObject(JSContext* cx, JS::HandleObject obj);
// The truncated number of the object's property a.
[[nodiscard]] bool jsval_to_alpha(JSContext* cx, JS::HandleValue v, int* ret);
// As jsval_to_ccpoint for anything that converts to an object; null and undefined raise
// "Not a valid JS object".
[[nodiscard]] bool jsval_to_CCPoint(JSContext* cx, JS::HandleValue v, engine2d::Vec2* ret);
