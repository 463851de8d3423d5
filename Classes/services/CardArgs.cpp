#include "Classes/services/CardArgs.h"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <js/Array.h>  // JS::IsArrayObject, JS::GetArrayLength, JS::NewArrayObject
#include <js/Object.h>  // JS::GetClass
#include <js/Proxy.h>   // js::IsProxy

#include "manual/ScriptHost.h"
#include "manual/js_container_conversions.h"
#include "manual/js_value_conversions.h"

namespace cardargs {

namespace {

// The class of the engine's plain arrays, learnt from the first one seen: every Array object of
// every realm shares it, so an object of that class is an Array without asking the engine (which
// also looks through proxies and wrappers, and is asked for every other object).
const JSClass* gArrayClass = nullptr;

bool isArray(JSContext* cx, JS::HandleObject obj, bool* result) {
  const JSClass* clasp = JS::GetClass(obj);
  if (clasp == gArrayClass) {
    *result = true;
    return true;
  }
  if (!JS::IsArrayObject(cx, obj, result)) return false;
  if (*result && !js::IsProxy(obj)) gArrayClass = clasp;
  return true;
}

// Clears the card bytes with plain 16-byte stores: the compiler turns a 256-byte memset into
// `rep stos`, whose start-up alone costs more than the typing of a short play.
void clearCards(CardBuffer* out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 16
  for (std::size_t i = 0; i < kCardBufferSize; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out->cards + i), zero);
#else
  std::memset(out->cards, 0, sizeof out->cards);
#endif
}

void fail(CardBuffer* out) {
  clearCards(out);
  out->count = 0;
}

}  // namespace

bool toCards(JSContext* cx, JS::HandleValue v, const char* callName, CardBuffer* out) {
  if (!v.isObject()) {
    fail(out);
    return true;
  }
  JS::RootedObject array(cx, &v.toObject());
  bool arrayObject = false;
  if (!isArray(cx, array, &arrayObject)) {
    fail(out);
    return false;
  }
  if (!arrayObject) {
    fail(out);
    return true;
  }
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) {
    fail(out);
    return false;
  }
  // Checked before the elements are read: a long (or sparse) array costs nothing to refuse.
  if (length > kMaxScriptCards) {
    fail(out);
    return scripthost::throwError(cx, "two much data invalid call: %s", callName);
  }
  // Read straight into the card buffer (no allocation), as the host's integer-array conversion
  // reads: an element that cannot be read is skipped, one that is not a number fails the call.
  clearCards(out);
  JS::RootedValue element(cx);
  uint32_t count = 0;
  for (uint32_t i = 0; i < length; ++i) {
    // JS_GetElement with the array as its own receiver, without the extra call through it.
    if (!JS_ForwardGetElementTo(cx, array, i, array, &element)) {
      JS_ClearPendingException(cx);
      continue;
    }
    if (element.isInt32()) {
      out->cards[count++] = static_cast<uint8_t>(element.toInt32() & 0xFF);
    } else if (element.isDouble()) {
      out->cards[count++] = static_cast<uint8_t>(scripthost::truncateToInt32(element.toDouble()) & 0xFF);
    } else {
      fail(out);
      return scripthost::throwError(cx, "not supported type in array");
    }
  }
  out->count = count;
  return true;
}

bool toInt32(JSContext* cx, JS::HandleValue v, int32_t* out) {
  if (v.isInt32()) {
    *out = v.toInt32();
    return true;
  }
  return JS::ToInt32(cx, v, out);
}

int16_t seat16(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX ? static_cast<int16_t>(v) : int16_t{-1}; }
int8_t seat8(int32_t v) { return v >= INT8_MIN && v <= INT8_MAX ? static_cast<int8_t>(v) : int8_t{-1}; }
uint8_t count8(int32_t v) { return v >= 0 && v <= 255 ? static_cast<uint8_t>(v) : uint8_t{255}; }

JS::Value cardsToArray(JSContext* cx, const uint8_t* cards, std::size_t count) {
  JS::RootedObject array(cx, JS::NewArrayObject(cx, count));
  if (!array) return JS::NullValue();
  for (std::size_t i = 0; i < count; ++i) {
    if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), static_cast<int32_t>(static_cast<int8_t>(cards[i]))))
      return JS::NullValue();
  }
  return JS::ObjectValue(*array);
}

bool setProperty(JSContext* cx, JS::HandleObject obj, const char* name, JS::HandleValue v) {
  return JS_DefineProperty(cx, obj, name, v, JSPROP_ENUMERATE);
}

bool setProperty(JSContext* cx, JS::HandleObject obj, const char* name, int32_t v) {
  JS::RootedValue value(cx, JS::Int32Value(v));
  return setProperty(cx, obj, name, value);
}

JSObject* thisObject(JSContext* cx, const JS::CallArgs& args) {
  if (args.thisv().isObject()) return &args.thisv().toObject();
  JS::RootedObject obj(cx);
  if (!args.computeThis(cx, &obj)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return obj;
}

}  // namespace cardargs
