/*
 * Converts between script values and native numbers and strings, and provides two holders that
 * keep script data usable from native code. JSFunctionWrapper roots a function and its this
 * object, and refuses calls once the context generation it was created in has passed.
 * JSStringWrapper keeps a UTF-8 copy of a script string. The numeric readers share toNumber and
 * int32 truncation, and the writers turn UTF-8 text, 64-bit values and unsigned values into script
 * values, returning null when they fail.
 */
#include "manual/js_manual_conversions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <js/CallAndConstruct.h>  // JS_CallFunctionValue
#include <js/Conversions.h>       // JS::ToNumber, JS::ToString
#include <js/String.h>

#include "engine/Containers.h"  // engine2d::__String
#include "manual/ScriptingCore.h"

// ---------------------------------------------------------------------------------------------
// JSFunctionWrapper

JSFunctionWrapper::JSFunctionWrapper(JSContext* cx, JSObject* thisObject, JS::HandleValue function)
    : _cx(cx), _thisObject(thisObject), _function(function),
      _generation(ScriptingCore::getInstance()->getContextGeneration()) {
  // Both stay rooted for the wrapper's whole life. The generation recorded above decides whether
  // call may still use them.
  scripthost::addNamedValueRoot(&_function, "JSFunctionWrapper");
  scripthost::addNamedObjectRoot(&_thisObject, "JSFunctionWrapper");
}

JSFunctionWrapper::~JSFunctionWrapper() {
  scripthost::removeValueRoot(&_function);
  scripthost::removeObjectRoot(&_thisObject);
}

// Refuses when the context is gone, the generation has changed, or argc is non-zero with no argv.
// Otherwise it calls in the global's realm and leaves any exception pending for the caller.
bool JSFunctionWrapper::call(std::uint32_t argc, JS::Value* argv, JS::MutableHandleValue result) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSObject* global = core->getGlobalObject();
  // A holder from an earlier context has lost its roots: its function is gone.
  if (!_cx || !global || core->getContextGeneration() != _generation || (argc && !argv)) return false;
  JSAutoRealm realm(core->getContext(), global);
  JS::RootedObject thisObject(_cx, _thisObject);
  JS::RootedValue function(_cx, _function);
  // fromMarkedLocation requires the caller to keep the argc values at argv rooted for the duration
  // of the call.
  return JS_CallFunctionValue(_cx, thisObject, function,
                              JS::HandleValueArray::fromMarkedLocation(argc, argv), result);
}

// ---------------------------------------------------------------------------------------------
// JSStringWrapper

JSStringWrapper::JSStringWrapper(JSString* str, JSContext* cx) { set(str, cx); }

JSStringWrapper::JSStringWrapper(JS::Value value, JSContext* cx) {
  if (value.isString()) set(value.toString(), cx);
}

// Each set drops the previous text first, so a failed set leaves the holder empty rather than
// stale. A null cx falls back to the core's context.
void JSStringWrapper::set(JSString* str, JSContext* cx) {
  _buffer.reset();
  if (!cx) cx = ScriptingCore::getInstance()->getContext();
  if (!cx || !str) return;
  JS::RootedString rooted(cx, str);
  _buffer = JS_EncodeStringToUTF8(cx, rooted);
  // A failed encoding only leaves the holder empty.
  if (!_buffer) JS_ClearPendingException(cx);
}

// Any value that is not a string, numbers included, empties the holder; no conversion is
// attempted.
void JSStringWrapper::set(JS::Value value, JSContext* cx) {
  if (value.isString()) {
    set(value.toString(), cx);
  } else {
    _buffer.reset();
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers

namespace {

constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo63 = 9223372036854775808.0;

// The number rule: numbers as they are, anything else through the engine's ToNumber.
bool toNumber(JSContext* cx, JS::HandleValue v, double* out) {
  if (v.isInt32()) {
    *out = v.toInt32();
    return true;
  }
  if (v.isDouble()) {
    *out = v.toDouble();
    return true;
  }
  // ToNumber can run script such as valueOf and can fail with a pending exception.
  return JS::ToNumber(cx, v, out);
}

// Truncation toward zero; magnitudes from 2^31 on (and the infinities) give INT32_MIN.
// Computed explicitly: casting an out-of-range double is undefined behaviour.
int32_t truncateToInt32(double d) {
  if (!(std::fabs(d) < kTwo31)) return INT32_MIN;
  // Example: -3.9 truncates to -3, and 2147483647.5 is still in range and gives 2147483647.
  return static_cast<int32_t>(d);
}

bool numberToInt32(JSContext* cx, JS::HandleValue v, int32_t* out) {
  double d;
  // NaN fails without setting an exception. ToNumber gives NaN for undefined and for non-numeric
  // strings, so those fail this way.
  if (!toNumber(cx, v, &d) || std::isnan(d)) return false;
  *out = truncateToInt32(d);
  return true;
}

bool numberToUint16(JSContext* cx, JS::HandleValue v, uint16_t* out) {
  int32_t i;
  if (!numberToInt32(cx, v, &i)) return false;
  *out = static_cast<uint16_t>(static_cast<uint32_t>(i));
  return true;
}

// Strict UTF-8 to UTF-16: overlong forms, surrogates, values past U+10FFFF and cut sequences
// are refused (empty result).
bool utf8ToUtf16(const unsigned char* s, std::size_t n, std::vector<char16_t>* out) {
  out->clear();
  // Reserving n units is enough, because each input byte yields at most one UTF-16 unit.
  out->reserve(n);
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out->push_back(c);
      ++i;
      continue;
    }
    char16_t units[2];
    std::size_t count;
    const std::size_t taken = decodeUtf8Sequence(s + i, n - i, units, &count);
    // taken is the number of bytes consumed and count the number of units written. A taken of 0
    // rejects the whole input.
    if (taken == 0) return false;
    out->insert(out->end(), units, units + count);
    i += taken;
  }
  return true;
}

// The value as a string: strings as they are, anything else through the engine's ToString.
JSString* toString(JSContext* cx, JS::HandleValue v) {
  if (v.isString()) return v.toString();
  return JS::ToString(cx, v);
}

}  // namespace

bool jsval_to_int32(JSContext* cx, JS::HandleValue v, int32_t* ret) {
  int32_t value;
  if (!numberToInt32(cx, v, &value)) return false;
  *ret = value;
  return true;
}

bool jsval_to_int(JSContext* cx, JS::HandleValue v, int* ret) {
  int32_t value;
  if (!numberToInt32(cx, v, &value)) return false;
  *ret = value;
  return true;
}

bool jsval_to_int_storing(JSContext* cx, JS::HandleValue v, int* ret) {
  int32_t value = 0;
  bool ok = numberToInt32(cx, v, &value);
  *ret = ok ? value : 0;
  return ok;
}

bool jsval_to_uint(JSContext* cx, JS::HandleValue v, unsigned int* ret) {
  int32_t value;
  if (!numberToInt32(cx, v, &value)) return false;
  *ret = static_cast<unsigned int>(static_cast<uint32_t>(value));
  return true;
}

bool jsval_to_uint32(JSContext* cx, JS::HandleValue v, uint32_t* ret) {
  double d;
  // Unlike the int32 readers, this keeps the low 32 bits of larger values: 4294967297.0 gives 1,
  // and -1.5 gives 4294967295.
  if (!toNumber(cx, v, &d) || std::isnan(d)) return false;
  // Through a 64-bit integer, then its low 32 bits; from 2^63 on (and the infinities) 0.
  if (!(std::fabs(d) < kTwo63)) {
    *ret = 0;
  } else {
    *ret = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
  }
  return true;
}

bool jsval_to_ushort(JSContext* cx, JS::HandleValue v, unsigned short* ret) {
  uint16_t value;
  if (!numberToUint16(cx, v, &value)) return false;
  *ret = value;
  return true;
}

bool jsval_to_uint16(JSContext* cx, JS::HandleValue v, uint16_t* ret) {
  uint16_t value;
  if (!numberToUint16(cx, v, &value)) return false;
  *ret = value;
  return true;
}

bool jsval_to_long_long(JSContext* cx, JS::HandleValue v, long long* ret) {
  // Reads the value's decimal text rather than its number, so "123abc" gives 123, a non-numeric
  // string gives 0, and 1e21 becomes the text "1e+21" and gives 1.
  JS::RootedString str(cx, toString(cx, v));
  if (!str) return SCRIPTHOST_BINDING_ERROR(cx, "Error converting value to string");
  // One byte per character, as the decimal text needs.
  JS::UniqueChars text = JS_EncodeStringToLatin1(cx, str);
  if (!text) return SCRIPTHOST_BINDING_ERROR(cx, "Error encoding string");
  errno = 0;
  // strtoll: leading blanks, a sign, digits; no digits 0; beyond the range it saturates.
  *ret = std::strtoll(text.get(), nullptr, 10);
  return true;
}

bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* ret) {
  // Only strings and numbers are accepted. Any other type returns false with no exception set and
  // ret left untouched.
  if (!v.isString() && !v.isNumber()) return false;
  JS::RootedString str(cx, toString(cx, v));
  if (!str) return false;
  // The whole text, zero characters included: a check for them (paths) must be able to see them.
  JS::Rooted<JSLinearString*> linear(cx, JS_EnsureLinearString(cx, str));
  // A failed encoding clears the exception and yields an empty string, and the function still
  // returns true.
  JS::UniqueChars text = linear ? JS_EncodeStringToUTF8(cx, str) : nullptr;
  if (text) {
    // The length comes from the linear string rather than strlen, so embedded zero characters are
    // kept.
    ret->assign(text.get(), JS::GetDeflatedUTF8StringLength(linear));
  } else {
    JS_ClearPendingException(cx);
    ret->clear();
  }
  return true;
}

bool jsval_to_charptr(JSContext* cx, JS::HandleValue v, const char** ret) {
  JS::RootedString str(cx, toString(cx, v));
  if (!str) return SCRIPTHOST_BINDING_ERROR(cx, "invalid string");
  JS::UniqueChars text = JS_EncodeStringToUTF8(cx, str);
  // A failed encoding clears its exception and hands back an empty string instead of failing.
  if (!text) JS_ClearPendingException(cx);
  // The engine string belongs to the autorelease pool: the text lives until the frame ends.
  engine2d::__String* holder = engine2d::__String::create(text ? text.get() : "");
  if (!holder) return SCRIPTHOST_BINDING_ERROR(cx, "Error creating string from UTF8");
  *ret = holder->getCString();
  return true;
}

bool jsval_to_payload(JSContext* cx, JS::HandleValue v, uint32_t* ret) {
  if (!ret) return false;
  return jsval_to_payload_unchecked(cx, v, ret);
}

bool jsval_to_payload_unchecked(JSContext*, JS::HandleValue v, uint32_t* ret) {
  *ret = v.isInt32() ? static_cast<uint32_t>(v.toInt32()) : static_cast<uint32_t>(v.asRawBits());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Native to script

JS::Value c_string_to_jsval(JSContext* cx, const char* v, int length) {
  if (!v || !cx) return JS::NullValue();
  // A negative length means the text is zero-terminated. Null is returned for null input, for a
  // missing global, for invalid UTF-8 and on allocation failure; an empty input gives the empty
  // string.
  std::size_t n = length < 0 ? std::strlen(v) : static_cast<std::size_t>(length);
  ScriptingCore* core = ScriptingCore::getInstance();
  JSObject* global = core->getGlobalObject();
  if (!global) return JS::NullValue();
  JSAutoRealm realm(cx, global);
  if (n == 0) return JS::StringValue(JS_GetEmptyString(cx));

  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(v);
  std::size_t i = 0;
  while (i < n && bytes[i] < 0x80) ++i;
  JSString* str;
  if (i == n) {
    str = JS_NewStringCopyN(cx, v, n);  // ASCII: the engine stores it one byte per character
  } else {
    std::vector<char16_t> units;
    if (!utf8ToUtf16(bytes, n, &units) || units.empty()) return JS::NullValue();
    str = JS_NewUCStringCopyN(cx, units.data(), units.size());
  }
  if (!str) {
    JS_ClearPendingException(cx);
    return JS::NullValue();
  }
  return JS::StringValue(str);
}

JS::Value std_string_to_jsval(JSContext* cx, const std::string& v) {
  // Lengths past INT32_MAX cannot pass through the int length parameter, so they give null.
  if (v.size() > static_cast<std::size_t>(INT32_MAX)) return JS::NullValue();
  return c_string_to_jsval(cx, v.data(), static_cast<int>(v.size()));
}

JS::Value long_long_to_jsval(JSContext* cx, long long v) {
  char text[128];
  // Written as decimal text, the form jsval_to_long_long reads, so values past 2^53 stay exact.
  // The longest long long text is 20 characters, well under the 128-byte buffer.
  std::snprintf(text, sizeof text, "%lld", v);
  JSString* str = JS_NewStringCopyZ(cx, text);
  if (!str) {
    JS_ClearPendingException(cx);
    return JS::NullValue();
  }
  return JS::StringValue(str);
}

JS::Value uint32_to_jsval(JSContext*, uint32_t v) {
  // Example: 5 becomes Int32 5, while 3000000000 exceeds INT32_MAX and becomes a double.
  if (v <= static_cast<uint32_t>(INT32_MAX)) return JS::Int32Value(static_cast<int32_t>(v));
  return JS::DoubleValue(static_cast<double>(v));
}

JS::Value ushort_to_jsval(JSContext*, unsigned short v) { return JS::Int32Value(v); }
