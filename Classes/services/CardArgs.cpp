#include "Classes/services/CardArgs.h"

#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <js/Array.h>  // JS::IsArrayObject, JS::GetArrayLength, JS::NewArrayObject
#include <js/Conversions.h>  // JS::ToInt32, JS::NumberToString
#include <js/Object.h>  // JS::GetClass
#include <js/Proxy.h>   // js::IsProxy
#include <js/PropertyAndElement.h>  // JS_SetElement
#include <js/shadow/Object.h>  // JS::shadow::Object

#include "Classes/common/Cards.h"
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

// Dense elements of a plain array, read in place. The engine keeps an array's elements in one
// block after a header {flags, initialized length, capacity, length}; that layout is not public,
// so it is trusted only after two probe arrays of our own read back exactly, and an array with
// a hole or an uninitialised tail still goes through the element calls (same results, slower).
struct ElementsHeader {
  uint32_t flags;
  uint32_t initializedLength;
  uint32_t capacity;
  uint32_t length;
};

const JS::Value* denseElements(JSObject* obj, uint32_t length) {
  void* elements = reinterpret_cast<JS::shadow::Object*>(obj)->_1;
  if (!elements) return nullptr;
  const auto* header = reinterpret_cast<const ElementsHeader*>(elements) - 1;
  if (header->length != length || header->initializedLength != length) return nullptr;
  return static_cast<const JS::Value*>(elements);
}

enum class DenseLayout { kUnknown, kTrusted, kRefused };
DenseLayout gDenseLayout = DenseLayout::kUnknown;

bool probeLayout(JSContext* cx) {
  for (uint32_t n : {3u, 5u}) {
    JS::RootedObject probe(cx, JS::NewArrayObject(cx, 0));
    if (!probe) return false;
    for (uint32_t i = 0; i < n; ++i)
      if (!JS_SetElement(cx, probe, i, static_cast<int32_t>(40 + i))) return false;
    JS::AutoCheckCannotGC nogc;
    const JS::Value* values = denseElements(probe, n);
    if (!values) return false;
    for (uint32_t i = 0; i < n; ++i)
      if (values[i] != JS::Int32Value(static_cast<int32_t>(40 + i))) return false;
  }
  return true;
}

bool denseLayoutTrusted(JSContext* cx) {
  if (gDenseLayout == DenseLayout::kUnknown) {
    gDenseLayout = probeLayout(cx) ? DenseLayout::kTrusted : DenseLayout::kRefused;
    JS_ClearPendingException(cx);
  }
  return gDenseLayout == DenseLayout::kTrusted;
}

// Which of the 256 byte values are card bytes.
struct CardBytes {
  bool is[256];
};
constexpr CardBytes MakeCardBytes() {
  CardBytes t{};
  for (int b = 0; b < 256; ++b) t.is[b] = cards::IsValidCard(static_cast<uint8_t>(b));
  return t;
}
constexpr CardBytes kCardBytes = MakeCardBytes();

// The card byte of a number that is exactly one; -1 for any other value.
inline int cardOf(const JS::Value& v) {
  if (v.isInt32()) {
    const uint32_t n = static_cast<uint32_t>(v.toInt32());
    return n < 256 && kCardBytes.is[n] ? static_cast<int>(n) : -1;
  }
  if (!v.isDouble()) return -1;
  // 3.0 is a card as 3 is (arithmetic can leave an integer as a double); 3.5 is none.
  const double d = v.toDouble();
  if (!(d >= 0 && d < 256) || d != static_cast<double>(static_cast<int>(d))) return -1;
  const int n = static_cast<int>(d);
  return kCardBytes.is[n] ? n : -1;
}

// The cards of a dense array of card bytes; false when any element is a hole or not a card byte,
// so the element calls read them all again and name the first that is refused.
bool readDense(JSObject* obj, uint32_t length, CardBuffer* out) {
  JS::AutoCheckCannotGC nogc;
  const JS::Value* values = denseElements(obj, length);
  if (!values) return false;
  for (uint32_t i = 0; i < length; ++i) {
    const int card = cardOf(values[i]);
    if (card < 0) return false;
    out->cards[i] = static_cast<uint8_t>(card);
  }
  out->count = length;
  return true;
}

// What a refused value is, in a message: a number as a script prints it, else its kind.
std::string describe(const JS::Value& v) {
  if (v.isNumber()) {
    char text[JS::MaximumNumberToStringLength];
    JS::NumberToString(v.toNumber(), text);
    return text;
  }
  if (v.isUndefined()) return "undefined";
  if (v.isNull()) return "null";
  if (v.isBoolean()) return v.toBoolean() ? "true" : "false";
  if (v.isString()) return "a string";
  if (v.isSymbol()) return "a symbol";
  if (v.isBigInt()) return "a BigInt";
  return "an object";
}

// "invalid call: NAME: argument N (ARG)WHAT; expects (EXPECTS)"; always false.
bool refuse(JSContext* cx, const Call& call, unsigned index, const char* argName, const std::string& what) {
  return scripthost::throwError(cx, "invalid call: %s: argument %u (%s)%s; expects (%s)", call.name, index + 1, argName,
                                what.c_str(), call.expects);
}

void fail(CardBuffer* out) {
  clearCards(out);
  out->count = 0;
}

}  // namespace

bool wrongCount(JSContext* cx, const Call& call) {
  return scripthost::throwError(cx, "%s%s; expects (%s)", call.prefix, call.name, call.expects);
}

bool toCards(JSContext* cx, JS::HandleValue v, const Call& call, unsigned index, const char* argName,
             CardBuffer* out) {
  if (!v.isObject()) {
    fail(out);
    return refuse(cx, call, index, argName, " is " + describe(v) + ", not an array");
  }
  JS::RootedObject array(cx, &v.toObject());
  bool arrayObject = false;
  if (!isArray(cx, array, &arrayObject)) {
    fail(out);
    return false;
  }
  if (!arrayObject) {
    fail(out);
    return refuse(cx, call, index, argName, " is an object, not an array");
  }
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) {
    fail(out);
    return false;
  }
  // Checked before the elements are read: a long (or sparse) array costs nothing to refuse.
  if (length > kMaxScriptCards) {
    fail(out);
    return scripthost::throwError(cx, "two much data invalid call: %s", call.name);
  }
  // Read straight into the card buffer (no allocation), as the host's integer-array conversion
  // reads: an element that cannot be read is skipped, one that is not a card byte fails the call.
  clearCards(out);
  if (JS::GetClass(array) == gArrayClass && denseLayoutTrusted(cx)) {
    if (readDense(array, length, out)) return true;
    clearCards(out);  // what the dense read wrote before it stopped
  }
  JS::RootedValue element(cx);
  uint32_t count = 0;
  for (uint32_t i = 0; i < length; ++i) {
    // JS_GetElement with the array as its own receiver, without the extra call through it.
    if (!JS_ForwardGetElementTo(cx, array, i, array, &element)) {
      JS_ClearPendingException(cx);
      continue;
    }
    const int card = cardOf(element);
    if (card < 0) {
      fail(out);
      const std::string at = " element " + std::to_string(i) + " is " + describe(element);
      return refuse(cx, call, index, argName,
                    element.isNumber() ? at + ", not a card byte" : at + ": not supported type in array");
    }
    out->cards[count++] = static_cast<uint8_t>(card);
  }
  out->count = count;
  return true;
}

bool toCard(JSContext* cx, JS::HandleValue v, const Call& call, unsigned index, const char* argName, uint8_t* out,
            CardKind kind) {
  if (kind == CardKind::kWildcard && v.isNumber() && v.toNumber() == 0) {
    *out = 0;
    return true;
  }
  const int card = cardOf(v);
  if (card < 0) {
    return refuse(cx, call, index, argName,
                  " is " + describe(v) + (v.isNumber() ? ", not a card byte" : ", not a number"));
  }
  // A joker's value (14, 15) is no value a wildcard may take.
  if (kind == CardKind::kWildcard && cards::CardColor(static_cast<uint8_t>(card)) == cards::kJokerColor)
    return refuse(cx, call, index, argName, " is " + describe(v) + ", a joker");
  *out = static_cast<uint8_t>(card);
  return true;
}

bool toIntIn(JSContext* cx, JS::HandleValue v, const Call& call, unsigned index, const char* argName, int32_t lo,
             int32_t hi, const char* what, int32_t* out) {
  double d = 0;
  const bool number = v.isNumber();
  if (number) d = v.toNumber();
  if (!number || !(d >= lo && d <= hi) || d != static_cast<double>(static_cast<int32_t>(d)))
    return refuse(cx, call, index, argName, " is " + describe(v) + ", not " + what);
  *out = static_cast<int32_t>(d);
  return true;
}

bool refuseArgument(JSContext* cx, const Call& call, unsigned index, const char* argName, const std::string& what) {
  return refuse(cx, call, index, argName, what);
}

bool toInt32(JSContext* cx, JS::HandleValue v, int32_t* out) {
  if (v.isInt32()) {
    *out = v.toInt32();
    return true;
  }
  return JS::ToInt32(cx, v, out);
}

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
