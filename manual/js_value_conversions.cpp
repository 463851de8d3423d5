/*
 * Converts the engine's small value types (points, vectors, sizes, rectangles, colours, blend
 * functions, transforms, matrices, font definitions and more) to script values and back. The
 * native-to-script side builds a plain object through numberObject or makeObject, or a 16-element
 * array for a matrix, in the caller's realm or else the host global's, and gives null with no
 * exception left when any step fails. The script-to-native side reads named properties in order
 * and turns each into a double through toNumberRule, then narrows it with narrowToFloat,
 * truncateToInt32, truncateToUint32 or toByte; a failed property read or conversion returns false
 * with its exception pending.
 */
#include "manual/js_value_conversions.h"

#include <cmath>
#include <initializer_list>

#include <js/Array.h>               // JS::NewArrayObject, JS::IsArrayObject, JS::GetArrayLength
#include <js/Conversions.h>         // JS::ToNumber, JS::ToBoolean
#include <js/PropertyAndElement.h>  // JS_DefineProperty, JS_GetProperty, JS_HasProperty
#include <js/Realm.h>               // JS::GetCurrentRealmOrNull

#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_manual_conversions.h"

namespace scripthost {

// The number rule every reader shares: int32 and double values are taken as they are, with no
// engine call; anything else goes through JS::ToNumber, which may run script (valueOf, toString)
// and returns false with the exception pending when that throws. undefined gives NaN and null
// gives 0, so a missing property still converts.
bool toNumberRule(JSContext* cx, JS::HandleValue v, double* out) {
  if (v.isInt32()) {
    *out = v.toInt32();
    return true;
  }
  if (v.isDouble()) {
    *out = v.toDouble();
    return true;
  }
  return JS::ToNumber(cx, v, out);
}

// Computed explicitly: a cast of an out-of-range double is undefined behaviour.
int32_t truncateToInt32(double d) {
  // NaN fails this test too, since every comparison with it is false, so NaN and any magnitude of
  // 2^31 or more (-2147483648.0 included) give INT32_MIN. Inside the range the cast truncates
  // toward zero: 3.7 gives 3, -3.7 gives -3.
  if (!(std::fabs(d) < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// Truncates toward zero through int64 and keeps the low 32 bits, so negatives wrap: -1.5 becomes
// int64 -1 and then 4294967295, and 4294967297.0 becomes 1. NaN and magnitudes of 2^63 or more,
// where the int64 cast is not defined, give 0.
uint32_t truncateToUint32(double d) {
  if (!(std::fabs(d) < 9223372036854775808.0)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
}

// Gives signed infinity past the float range rather than leaving that case to the cast, so 1e39
// gives HUGE_VALF; NaN passes both tests and stays NaN.
float narrowToFloat(double d) {
  // FLT_MAX plus half its last step: from here on the value rounds to infinity.
  constexpr double kOverflow = 3.4028235677973366e38;
  if (d >= kOverflow) return HUGE_VALF;
  if (d <= -kOverflow) return -HUGE_VALF;
  return static_cast<float>(d);
}

// When the caller is in no realm, the host global's realm is entered through _realm, which this
// object holds; a caller already in a realm stays in it. ok() is false only when no realm is
// current afterwards, which happens when the host has no global.
HostRealmIfNone::HostRealmIfNone(JSContext* cx) {
  if (!JS::GetCurrentRealmOrNull(cx)) {
    if (JSObject* global = ScriptingCore::getInstance()->getGlobalObject()) _realm.emplace(cx, global);
  }
  _ok = JS::GetCurrentRealmOrNull(cx) != nullptr;
}

}  // namespace scripthost

namespace {

using scripthost::toNumberRule;
using scripthost::truncateToInt32;
using scripthost::truncateToUint32;

// Each defined field is enumerable and permanent, so script sees it in enumeration and cannot
// delete or reconfigure it.
constexpr unsigned kPropertyFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;

// One property: a number or boolean held by value, or a GC thing read from its root at the
// moment it is defined (a copy could go stale when the nursery moves it).
struct Field {
  Field(const char* n, JS::Value v) : name(n), value(v) {}
  // Chosen when the argument is a rooted value, so a brace entry such as {"fontName", name} keeps
  // a pointer to the root; that root must outlive the makeObject call.
  Field(const char* n, const JS::RootedValue& r) : name(n), rooted(&r) {}
  const char* name;
  JS::Value value;
  const JS::RootedValue* rooted = nullptr;
};

// The object with the fields defined in order, or null (no exception left) when any step fails.
JS::Value makeObject(JSContext* cx, JS::HandleObject obj, std::initializer_list<Field> fields) {
  // A null object means its allocation failed; any pending exception is cleared so the caller sees
  // only the null result.
  if (!obj) {
    JS_ClearPendingException(cx);
    return JS::NullValue();
  }
  // One rooted slot, reused for each field, keeps the value alive across JS_DefineProperty, which
  // can allocate.
  JS::RootedValue value(cx);
  for (const Field& f : fields) {
    value = f.rooted ? f.rooted->get() : f.value;
    // Fields are defined in list order, which is the property order script sees; a failed
    // definition drops the half-built object.
    if (!JS_DefineProperty(cx, obj, f.name, value, kPropertyFlags)) {
      JS_ClearPendingException(cx);
      return JS::NullValue();
    }
  }
  return JS::ObjectValue(*obj);
}

// For fields that are all plain numbers (no GC things).
JS::Value numberObject(JSContext* cx, std::initializer_list<Field> fields) {
  // The host realm is entered only when the caller has none; otherwise the object belongs to the
  // caller's realm.
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  return makeObject(cx, obj, fields);
}

// A float widens to double exactly, so 0.1f reaches script as 0.10000000149011612, not 0.1.
JS::Value floatValue(float f) { return JS::DoubleValue(static_cast<double>(f)); }
// NumberValue keeps values up to INT32_MAX as int32 and larger ones as a double, so 3000000000
// stays positive.
JS::Value unsignedValue(uint32_t u) { return JS::NumberValue(u); }

// The object rule: an object whose listed properties all read and convert by the number rule.
template <std::size_t N>
bool readNumbers(JSContext* cx, JS::HandleValue v, const char* const (&names)[N], double (&out)[N]) {
  // A value that is not an object gives false with no exception pending.
  if (!v.isObject()) return false;
  JS::RootedObject obj(cx, &v.toObject());
  JS::RootedValue prop(cx);
  // Each property is read and converted before the next is read, so getters and valueOf run in
  // names order; the first failure stops the loop with out partly written. A missing property
  // reads as undefined and converts to NaN, which passes here.
  for (std::size_t i = 0; i < N; ++i) {
    if (!JS_GetProperty(cx, obj, names[i], &prop)) return false;
    if (!toNumberRule(cx, prop, &out[i])) return false;
  }
  return true;
}

// Used by the readers that refuse NaN (vector3, vector4, quaternion), which then return false with
// no exception; the other readers let NaN through.
template <std::size_t N>
bool anyNaN(const double (&d)[N]) {
  for (double x : d)
    if (std::isnan(x)) return true;
  return false;
}

float toFloat(double d) { return scripthost::narrowToFloat(d); }
// Truncates to int32, then keeps the low 8 bits: 256 gives 0, 300.9 gives 300 and then 44, -1
// gives 255. NaN and out-of-range values become INT32_MIN, whose low byte is 0.
uint8_t toByte(double d) { return static_cast<uint8_t>(static_cast<uint32_t>(truncateToInt32(d))); }

// Lenient number of a font property: a failed conversion counts as 0.
double lenientNumber(JSContext* cx, JS::HandleValue v) {
  double d = 0;
  // The failed conversion's exception is cleared so the font and colour readers carry on with 0;
  // NaN from a conversion that succeeded is returned as NaN.
  if (!toNumberRule(cx, v, &d)) {
    JS_ClearPendingException(cx);
    return 0;
  }
  return d;
}

// Lenient integer of a font property: NaN counts as 0 too.
int lenientInt(JSContext* cx, JS::HandleValue v) {
  const double d = lenientNumber(cx, v);
  // Example: "abc" converts to NaN and so gives 0, 12.9 gives 12, 1e10 gives INT32_MIN.
  return std::isnan(d) ? 0 : truncateToInt32(d);
}

// The object rule for object-valued properties (read only; each is converted by the caller).
template <std::size_t N>
bool readValues(JSContext* cx, JS::HandleValue v, const char* const (&names)[N],
                JS::MutableHandleValueVector out) {
  if (!v.isObject()) return false;
  JS::RootedObject obj(cx, &v.toObject());
  JS::RootedValue prop(cx);
  // Values are appended in names order, so out[i] matches names[i] only when out starts empty, as
  // each caller's fresh vector does; a missing property appends undefined, which the caller's
  // conversion then judges.
  for (const char* name : names) {
    if (!JS_GetProperty(cx, obj, name, &prop) || !out.append(prop)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Native to script

JS::Value ccpoint_to_jsval(JSContext* cx, const engine2d::Vec2& v) {
  return numberObject(cx, {{"x", floatValue(v.x)}, {"y", floatValue(v.y)}});
}

// The same object as ccpoint_to_jsval, so a Vec2 looks the same to script whichever of the two
// converted it.
JS::Value vector2_to_jsval(JSContext* cx, const engine2d::Vec2& v) { return ccpoint_to_jsval(cx, v); }

JS::Value vector3_to_jsval(JSContext* cx, const engine2d::Vec3& v) {
  return numberObject(cx, {{"x", floatValue(v.x)}, {"y", floatValue(v.y)}, {"z", floatValue(v.z)}});
}

JS::Value ccsize_to_jsval(JSContext* cx, const engine2d::Size& v) {
  return numberObject(cx, {{"width", floatValue(v.width)}, {"height", floatValue(v.height)}});
}

JS::Value ccrect_to_jsval(JSContext* cx, const engine2d::Rect& v) {
  return numberObject(cx, {{"x", floatValue(v.origin.x)},
                           {"y", floatValue(v.origin.y)},
                           {"width", floatValue(v.size.width)},
                           {"height", floatValue(v.size.height)}});
}

JS::Value cccolor3b_to_jsval(JSContext* cx, const engine2d::Color3B& v) {
  // Colour bytes go out as int32 values 0 to 255; the reverse conversion takes them back through
  // toByte.
  return numberObject(cx, {{"r", JS::Int32Value(v.r)}, {"g", JS::Int32Value(v.g)}, {"b", JS::Int32Value(v.b)}});
}

JS::Value cccolor4b_to_jsval(JSContext* cx, const engine2d::Color4B& v) {
  return numberObject(cx, {{"r", JS::Int32Value(v.r)},
                           {"g", JS::Int32Value(v.g)},
                           {"b", JS::Int32Value(v.b)},
                           {"a", JS::Int32Value(v.a)}});
}

JS::Value cccolor4f_to_jsval(JSContext* cx, const engine2d::Color4F& v) {
  // Multiplied in single precision, then truncated: 0.5 gives 127.
  auto scaled = [](float c) { return JS::Int32Value(truncateToInt32(static_cast<double>(c * 255.0f))); };
  // Components are not clamped: 2.0 gives 510, and any product of 2^31 or more gives INT32_MIN
  // through truncateToInt32.
  return numberObject(cx, {{"r", scaled(v.r)}, {"g", scaled(v.g)}, {"b", scaled(v.b)}, {"a", scaled(v.a)}});
}

JS::Value blendfunc_to_jsval(JSContext* cx, const engine2d::BlendFunc& v) {
  // The reverse conversion reads src and dst back through truncateToUint32.
  return numberObject(cx, {{"src", unsignedValue(v.src)}, {"dst", unsignedValue(v.dst)}});
}

JS::Value ccaffinetransform_to_jsval(JSContext* cx, const engine2d::AffineTransform& v) {
  return numberObject(cx, {{"a", floatValue(v.a)},
                           {"b", floatValue(v.b)},
                           {"c", floatValue(v.c)},
                           {"d", floatValue(v.d)},
                           {"tx", floatValue(v.tx)},
                           {"ty", floatValue(v.ty)}});
}

JS::Value ccacceleration_to_jsval(JSContext* cx, const engine2d::Acceleration& v) {
  // Built in the host global's realm whatever realm the caller is in.
  JSObject* global = ScriptingCore::getInstance()->getGlobalObject();
  // With no host global there is no realm to build in, so null comes back before anything is made.
  if (!global) return JS::NullValue();
  JSAutoRealm realm(cx, global);
  // The components are doubles already and go out without float rounding.
  return numberObject(cx, {{"x", JS::DoubleValue(v.x)},
                           {"y", JS::DoubleValue(v.y)},
                           {"z", JS::DoubleValue(v.z)},
                           {"timestamp", JS::DoubleValue(v.timestamp)}});
}

JS::Value quaternion_to_jsval(JSContext* cx, const engine2d::Quaternion& v) {
  return numberObject(cx, {{"x", floatValue(v.x)}, {"y", floatValue(v.y)}, {"z", floatValue(v.z)}, {"w", floatValue(v.w)}});
}

JS::Value meshVertexAttrib_to_jsval(JSContext* cx, const engine2d::MeshVertexAttrib& v) {
  return numberObject(cx, {{"size", JS::Int32Value(v.size)},
                           {"type", unsignedValue(v.type)},
                           {"vertexAttrib", JS::Int32Value(v.vertexAttrib)},
                           {"attribSizeBytes", JS::Int32Value(v.attribSizeBytes)}});
}

JS::Value matrix_to_jsval(JSContext* cx, const engine2d::Mat4& v) {
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  // NewArrayObject(cx, 16) sets the length to 16 before any store, so after a failed store the
  // remaining elements are holes that read as undefined.
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 16));
  if (!array) {
    JS_ClearPendingException(cx);
    return JS::NullValue();
  }
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < 16; ++i) {
    // Element i is m[i], the order jsval_to_matrix reads back.
    element = floatValue(v.m[i]);
    // A failed store stops the filling; the array goes out as far as it got.
    if (!JS_SetElement(cx, array, i, element)) {
      JS_ClearPendingException(cx);
      break;
    }
  }
  return JS::ObjectValue(*array);
}

JS::Value FontDefinition_to_jsval(JSContext* cx, const engine2d::FontDefinition& v) {
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) {
    JS_ClearPendingException(cx);
    return JS::NullValue();
  }
  // The three GC-thing values are rooted before any further allocation.
  JS::RootedValue name(cx, std_string_to_jsval(cx, v._fontName));
  JS::RootedValue fill(cx, cccolor3b_to_jsval(cx, v._fontFillColor));
  JS::RootedValue stroke(cx, cccolor3b_to_jsval(cx, v._stroke._strokeColor));
  // These are the names jsval_to_FontDefinition reads; the two alignment enums go out as their int
  // values.
  return makeObject(cx, obj,
                    {{"fontName", name},
                     {"fontSize", JS::Int32Value(v._fontSize)},
                     {"textAlign", JS::Int32Value(static_cast<int>(v._alignment))},
                     {"verticalAlign", JS::Int32Value(static_cast<int>(v._vertAlignment))},
                     {"fillStyle", fill},
                     {"boundingWidth", floatValue(v._dimensions.width)},
                     {"boundingHeight", floatValue(v._dimensions.height)},
                     {"shadowEnabled", JS::BooleanValue(v._shadow._shadowEnabled)},
                     {"shadowOffsetX", floatValue(v._shadow._shadowOffset.width)},
                     {"shadowOffsetY", floatValue(v._shadow._shadowOffset.height)},
                     {"shadowBlur", floatValue(v._shadow._shadowBlur)},
                     {"shadowOpacity", floatValue(v._shadow._shadowOpacity)},
                     {"strokeEnabled", JS::BooleanValue(v._stroke._strokeEnabled)},
                     {"strokeStyle", stroke},
                     {"lineWidth", floatValue(v._stroke._strokeSize)}});
}

// ---------------------------------------------------------------------------------------------
// Script to native

bool jsval_to_ccpoint(JSContext* cx, JS::HandleValue v, engine2d::Vec2* ret) {
  static const char* const names[] = {"x", "y"};
  double d[2];
  // NaN is accepted here, so an object without x still converts; ret is written only after both
  // components succeed.
  if (!readNumbers(cx, v, names, d)) return false;
  ret->set(toFloat(d[0]), toFloat(d[1]));
  return true;
}

bool jsval_to_vector2(JSContext* cx, JS::HandleValue v, engine2d::Vec2* ret) { return jsval_to_ccpoint(cx, v, ret); }

bool jsval_to_vector3(JSContext* cx, JS::HandleValue v, engine2d::Vec3* ret) {
  static const char* const names[] = {"x", "y", "z"};
  double d[3];
  // NaN in any component, a missing one included, fails with no exception: {x: 1, y: 2} fails
  // because z reads as undefined.
  if (!readNumbers(cx, v, names, d) || anyNaN(d)) return false;
  ret->set(toFloat(d[0]), toFloat(d[1]), toFloat(d[2]));
  return true;
}

bool jsval_to_vector4(JSContext* cx, JS::HandleValue v, engine2d::Vec4* ret) {
  static const char* const names[] = {"x", "y", "z", "w"};
  double d[4];
  if (!readNumbers(cx, v, names, d) || anyNaN(d)) return false;
  ret->set(toFloat(d[0]), toFloat(d[1]), toFloat(d[2]), toFloat(d[3]));
  return true;
}

bool jsval_to_ccsize(JSContext* cx, JS::HandleValue v, engine2d::Size* ret) {
  static const char* const names[] = {"width", "height"};
  double d[2];
  // width and height may be NaN or infinite; 1e39 becomes infinity through narrowToFloat.
  if (!readNumbers(cx, v, names, d)) return false;
  ret->setSize(toFloat(d[0]), toFloat(d[1]));
  return true;
}

bool jsval_to_ccrect(JSContext* cx, JS::HandleValue v, engine2d::Rect* ret) {
  static const char* const names[] = {"x", "y", "width", "height"};
  double d[4];
  if (!readNumbers(cx, v, names, d)) return false;
  ret->setRect(toFloat(d[0]), toFloat(d[1]), toFloat(d[2]), toFloat(d[3]));
  return true;
}

bool jsval_to_cccolor3b(JSContext* cx, JS::HandleValue v, engine2d::Color3B* ret) {
  static const char* const names[] = {"r", "g", "b"};
  double d[3];
  // Through toByte, {r: 256, g: -1, b: 12.7} gives 0, 255, 12, and a missing component gives 0.
  if (!readNumbers(cx, v, names, d)) return false;
  *ret = engine2d::Color3B(toByte(d[0]), toByte(d[1]), toByte(d[2]));
  return true;
}

bool jsval_to_cccolor4b(JSContext* cx, JS::HandleValue v, engine2d::Color4B* ret) {
  static const char* const names[] = {"r", "g", "b", "a"};
  double d[4];
  if (!readNumbers(cx, v, names, d)) return false;
  *ret = engine2d::Color4B(toByte(d[0]), toByte(d[1]), toByte(d[2]), toByte(d[3]));
  return true;
}

bool jsval_to_cccolor4f(JSContext* cx, JS::HandleValue v, engine2d::Color4F* ret) {
  static const char* const names[] = {"r", "g", "b", "a"};
  double d[4];
  if (!readNumbers(cx, v, names, d)) return false;
  // Each 0-to-255 component is narrowed to float and divided by 255: 127.5 gives 0.5, and 510
  // gives 2.0, with no clamp.
  auto unit = [](double c) { return toFloat(c) / 255.0f; };
  *ret = engine2d::Color4F(unit(d[0]), unit(d[1]), unit(d[2]), unit(d[3]));
  return true;
}

bool jsval_to_blendfunc(JSContext* cx, JS::HandleValue v, engine2d::BlendFunc* ret) {
  static const char* const names[] = {"src", "dst"};
  double d[2];
  if (!readNumbers(cx, v, names, d)) return false;
  // Through truncateToUint32, -1 becomes 4294967295 and NaN becomes 0.
  ret->src = truncateToUint32(d[0]);
  ret->dst = truncateToUint32(d[1]);
  return true;
}

bool jsval_to_ccaffinetransform(JSContext* cx, JS::HandleValue v, engine2d::AffineTransform* ret) {
  static const char* const names[] = {"a", "b", "c", "d", "tx", "ty"};
  // Not type-tested: a number or a string becomes its wrapper object.
  JS::RootedObject obj(cx);
  // A value with no object form fails here with no message of its own; the object is then read
  // like any other.
  if (!JS_ValueToObject(cx, v, &obj) || !obj) return false;
  JS::RootedValue asObject(cx, JS::ObjectValue(*obj));
  double d[6];
  if (!readNumbers(cx, asObject, names, d)) return false;
  *ret = engine2d::__CCAffineTransformMake(toFloat(d[0]), toFloat(d[1]), toFloat(d[2]), toFloat(d[3]),
                                          toFloat(d[4]), toFloat(d[5]));
  return true;
}

bool jsval_to_ccacceleration(JSContext* cx, JS::HandleValue v, engine2d::Acceleration* ret) {
  static const char* const names[] = {"x", "y", "z", "timestamp"};
  double d[4];
  if (!readNumbers(cx, v, names, d)) return false;
  // Stored as doubles, with no float narrowing; NaN passes.
  ret->x = d[0];
  ret->y = d[1];
  ret->z = d[2];
  ret->timestamp = d[3];
  return true;
}

bool jsval_to_quaternion(JSContext* cx, JS::HandleValue v, engine2d::Quaternion* ret) {
  static const char* const names[] = {"x", "y", "z", "w"};
  double d[4];
  if (!readNumbers(cx, v, names, d) || anyNaN(d)) return false;
  ret->set(toFloat(d[0]), toFloat(d[1]), toFloat(d[2]), toFloat(d[3]));
  return true;
}

bool jsval_to_matrix(JSContext* cx, JS::HandleValue v, engine2d::Mat4* ret) {
  if (!v.isObject()) return false;
  JS::RootedObject array(cx, &v.toObject());
  bool isArray = false;
  // A failed IsArrayObject leaves its own exception pending; a non-array object fails with none.
  if (!JS::IsArrayObject(cx, array, &isArray)) return false;
  if (!isArray) return false;
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  // Only exactly 16 elements are taken: a 9-element array raises the length error with 9 in it.
  if (length != 16) return scripthost::throwError(cx, "array length error: %u, was expecting 16", length);
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < 16; ++i) {
    // An element that cannot be read leaves its entry as it was.
    if (!JS_GetElement(cx, array, i, &element)) {
      JS_ClearPendingException(cx);
      continue;
    }
    // Only numbers convert, with no ToNumber: a hole read as undefined, or the string "1", raises
    // the error.
    if (!element.isNumber()) return scripthost::throwError(cx, "not supported type in matrix");
    ret->m[i] = toFloat(element.toNumber());
  }
  return true;
}

bool jsval_to_obb(JSContext* cx, JS::HandleValue v, engine2d::OBB* ret) {
  static const char* const names[] = {"center", "xAxis", "yAxis", "zAxis",
                                      "extents", "extentX", "extentY", "extentZ"};
  JS::RootedValueVector values(cx);
  if (!readValues(cx, v, names, &values)) return false;
  engine2d::Vec3 vec[8];
  // Each of the eight properties must hold an x, y, z object with no NaN; the results collect in
  // locals, so ret is written only after all eight convert.
  for (std::size_t i = 0; i < 8; ++i)
    if (!jsval_to_vector3(cx, values[i], &vec[i])) return false;
  ret->_center = vec[0];
  ret->_xAxis = vec[1];
  ret->_yAxis = vec[2];
  ret->_zAxis = vec[3];
  ret->_extents = vec[4];
  ret->_extentX = vec[5];
  ret->_extentY = vec[6];
  ret->_extentZ = vec[7];
  return true;
}

bool jsval_to_ray(JSContext* cx, JS::HandleValue v, engine2d::Ray* ret) {
  static const char* const names[] = {"origin", "direction"};
  JS::RootedValueVector values(cx);
  if (!readValues(cx, v, names, &values)) return false;
  engine2d::Vec3 origin, direction;
  // Both vectors convert into locals before ret->set, so a bad direction leaves ret as it was.
  if (!jsval_to_vector3(cx, values[0], &origin) || !jsval_to_vector3(cx, values[1], &direction)) return false;
  ret->set(origin, direction);
  return true;
}

engine2d::Color3B getColorFromJSObject(JSContext* cx, JS::HandleObject obj) {
  static const char* const names[] = {"r", "g", "b"};
  uint8_t c[3] = {0, 0, 0};
  // Never leaves an exception: a null object gives black, and a missing component reads as
  // undefined, converts to NaN and so becomes 0 through toByte; {r: 255} gives 255, 0, 0.
  if (!obj) return {};
  JS::RootedValue prop(cx);
  for (int i = 0; i < 3; ++i) {
    // A component that cannot be read or converted counts as 0.
    if (!JS_GetProperty(cx, obj, names[i], &prop)) {
      JS_ClearPendingException(cx);
      continue;
    }
    c[i] = toByte(lenientNumber(cx, prop));
  }
  return {c[0], c[1], c[2]};
}

namespace {

// Reads the property when the object has it; false only when the engine failed (exception left).
bool readIfPresent(JSContext* cx, JS::HandleObject obj, const char* name, bool* present,
                   JS::MutableHandleValue out) {
  *present = false;
  // JS_HasProperty also searches the prototype chain, so an inherited property counts as present;
  // when absent, out keeps what it held and callers do not read it.
  if (!JS_HasProperty(cx, obj, name, present)) return false;
  if (!*present) return true;
  return JS_GetProperty(cx, obj, name, out);
}

// A colour property: an object whose r, g, b give the colour. False for a value that is no
// object (null included).
bool readColor(JSContext* cx, JS::HandleValue v, engine2d::Color3B* out) {
  JS::RootedObject obj(cx);
  // JS_ValueToObject turns a number or string into its wrapper object, whose absent r, g, b each
  // give 0 (black); a value with no object form returns false.
  if (!JS_ValueToObject(cx, v, &obj) || !obj) return false;
  *out = getColorFromJSObject(cx, obj);
  return true;
}

}  // namespace

bool jsval_to_FontDefinition(JSContext* cx, JS::HandleValue v, engine2d::FontDefinition* ret) {
  JS::RootedObject obj(cx);
  if (!JS_ValueToObject(cx, v, &obj)) return false;
  // A failed JS_ValueToObject leaves its exception; a success with no object raises the binding
  // error.
  if (!obj) return SCRIPTHOST_BINDING_ERROR(cx, "Not a valid JS object");

  // Defaults set before anything is read: no shadow, no stroke, white fill. Fields not set below,
  // such as the bounding size when a half is missing, keep what ret already held.
  ret->_shadow._shadowEnabled = false;
  ret->_stroke._strokeEnabled = false;
  ret->_fontFillColor = engine2d::Color3B::WHITE;

  JS::RootedValue prop(cx);
  JS::RootedValue second(cx);
  bool present = false, presentToo = false;

  if (!JS_GetProperty(cx, obj, "fontName", &prop)) return false;
  std::string name;
  if (prop.isString()) name = JSStringWrapper(prop, cx).get();
  // A missing, non-string or empty fontName gives "Arial".
  ret->_fontName = name.empty() ? "Arial" : name;

  if (!readIfPresent(cx, obj, "fontSize", &present, &prop)) return false;
  // An absent fontSize gives 32, but a present one that does not convert, undefined included,
  // gives 0 through lenientInt.
  ret->_fontSize = present ? lenientInt(cx, prop) : 32;
  if (!readIfPresent(cx, obj, "textAlign", &present, &prop)) return false;
  ret->_alignment = static_cast<engine2d::TextHAlignment>(present ? lenientInt(cx, prop) : 0);
  if (!readIfPresent(cx, obj, "verticalAlign", &present, &prop)) return false;
  ret->_vertAlignment = static_cast<engine2d::TextVAlignment>(present ? lenientInt(cx, prop) : 0);

  if (!readIfPresent(cx, obj, "fillStyle", &present, &prop)) return false;
  // A present fillStyle with no object form fails the whole conversion.
  if (present && !readColor(cx, prop, &ret->_fontFillColor)) return false;

  if (!readIfPresent(cx, obj, "boundingWidth", &present, &prop)) return false;
  if (!readIfPresent(cx, obj, "boundingHeight", &presentToo, &second)) return false;
  // The bounding size is set only when both halves are present; one alone is ignored.
  if (present && presentToo)
    ret->_dimensions.setSize(toFloat(lenientNumber(cx, prop)), toFloat(lenientNumber(cx, second)));

  if (!readIfPresent(cx, obj, "shadowEnabled", &present, &prop)) return false;
  // JS::ToBoolean decides: 0, "" and null leave the shadow off, while the string "false" turns it
  // on.
  if (present && JS::ToBoolean(prop)) {
    engine2d::FontShadow& shadow = ret->_shadow;
    shadow._shadowEnabled = true;
    // These shadow defaults hold unless the properties below are present; none of them is read
    // while the shadow is off.
    shadow._shadowOffset.setSize(5.f, 5.f);
    shadow._shadowBlur = 1.f;
    shadow._shadowOpacity = 1.f;
    if (!readIfPresent(cx, obj, "shadowOffsetX", &present, &prop)) return false;
    if (!readIfPresent(cx, obj, "shadowOffsetY", &presentToo, &second)) return false;
    if (present && presentToo)
      shadow._shadowOffset.setSize(toFloat(lenientNumber(cx, prop)), toFloat(lenientNumber(cx, second)));
    if (!readIfPresent(cx, obj, "shadowBlur", &present, &prop)) return false;
    if (present) shadow._shadowBlur = toFloat(lenientNumber(cx, prop));
    if (!readIfPresent(cx, obj, "shadowOpacity", &present, &prop)) return false;
    if (present) shadow._shadowOpacity = toFloat(lenientNumber(cx, prop));
  }

  if (!readIfPresent(cx, obj, "strokeEnabled", &present, &prop)) return false;
  if (present && JS::ToBoolean(prop)) {
    engine2d::FontStroke& stroke = ret->_stroke;
    stroke._strokeEnabled = true;
    // Stroke defaults, width 1 and blue; strokeStyle and lineWidth override them only when present
    // and are not read while the stroke is off.
    stroke._strokeSize = 1.f;
    stroke._strokeColor = engine2d::Color3B::BLUE;
    if (!readIfPresent(cx, obj, "strokeStyle", &present, &prop)) return false;
    if (present && !readColor(cx, prop, &stroke._strokeColor)) return false;
    if (!readIfPresent(cx, obj, "lineWidth", &present, &prop)) return false;
    if (present) stroke._strokeSize = toFloat(lenientNumber(cx, prop));
  }
  return true;
}

bool jsval_to_alpha(JSContext* cx, JS::HandleValue v, int* ret) {
  // A non-object, or an a that is missing or undefined, fails with no exception pending.
  if (!v.isObject()) return false;
  JS::RootedObject obj(cx, &v.toObject());
  JS::RootedValue prop(cx);
  // mozjs-102: JS_LookupProperty is gone; the property is read along the prototype chain.
  if (!JS_GetProperty(cx, obj, "a", &prop) || prop.isUndefined()) return false;
  double d;
  // Truncated, not clamped to a byte: null gives 0 and 300.5 gives 300.
  if (!toNumberRule(cx, prop, &d)) return false;
  *ret = truncateToInt32(d);
  return true;
}

bool jsval_to_CCPoint(JSContext* cx, JS::HandleValue v, engine2d::Vec2* ret) {
  JS::RootedObject obj(cx);
  // Unlike jsval_to_ccpoint, a number or string first becomes its wrapper object, whose missing x
  // and y read as NaN, and a value with no object form raises the binding error.
  if (!JS_ValueToObject(cx, v, &obj)) return false;
  if (!obj) return SCRIPTHOST_BINDING_ERROR(cx, "Not a valid JS object");
  JS::RootedValue asObject(cx, JS::ObjectValue(*obj));
  return jsval_to_ccpoint(cx, asObject, ret);
}
