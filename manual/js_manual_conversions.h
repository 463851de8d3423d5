#pragma once
// The host's value layer: the function and string holders, and the conversions between script
// values and native numbers and strings. Script-to-native conversions write their result only
// on success; they return false either with a script exception pending (the value's own
// conversion threw, or a message was raised) or, where the rules say so, without one (NaN, a
// value of the wrong type). Native-to-script conversions never raise and give null on failure.
#include <cstddef>
#include <cstdint>
#include <string>

#include <jsapi.h>
#include <js/CharacterEncoding.h>  // JS::UniqueChars
#include <js/RootingAPI.h>

// One strict UTF-8 sequence of two to four bytes at s (n bytes left, s[0] >= 0x80): overlong
// forms, surrogates, values past U+10FFFF and cut sequences are refused. Writes its one or two
// UTF-16 units to out and their count to *units; the bytes it took, or 0 when not valid.
inline std::size_t decodeUtf8Sequence(const unsigned char* s, std::size_t n, char16_t* out, std::size_t* units) {
  const unsigned char c = s[0];
  std::size_t extra;
  std::uint32_t cp;
  std::uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n <= extra) return 0;
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char cc = s[k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    *units = 2;
  } else {
    out[0] = static_cast<char16_t>(cp);
    *units = 1;
  }
  return extra + 1;
}

// Holds a script function and its `this` object, rooted for the holder's whole life, and calls
// the function on request. Rooted at its own address: create it with new and share it through a
// std::shared_ptr; it is neither copied nor moved.
class JSFunctionWrapper {
 public:
  JSFunctionWrapper(JSContext* cx, JSObject* thisObject, JS::HandleValue function);
  ~JSFunctionWrapper();
  JSFunctionWrapper(const JSFunctionWrapper&) = delete;
  JSFunctionWrapper& operator=(const JSFunctionWrapper&) = delete;

  // Calls the function in the host global's realm. Returns the engine's success; the callee's
  // value lands in result. An exception is left pending for the caller to report
  // (ScriptingCore::reportPendingException). A holder made under an earlier context calls
  // nothing and returns false.
  [[nodiscard]] bool call(std::uint32_t argc, JS::Value* argv, JS::MutableHandleValue result);

 private:
  JSContext* _cx;
  JS::Heap<JSObject*> _thisObject;
  JS::Heap<JS::Value> _function;
  std::uint64_t _generation;
};

// Owns the UTF-8 text of a script string for a native call. get() never returns null.
class JSStringWrapper {
 public:
  JSStringWrapper() = default;
  explicit JSStringWrapper(JSString* str, JSContext* cx = nullptr);
  explicit JSStringWrapper(JS::Value value, JSContext* cx = nullptr);
  JSStringWrapper(const JSStringWrapper&) = delete;
  JSStringWrapper& operator=(const JSStringWrapper&) = delete;
  ~JSStringWrapper() = default;

  // Releases the text held so far, then holds the string's UTF-8 form (empty when encoding
  // fails). A value that is not a string leaves the holder empty.
  void set(JSString* str, JSContext* cx = nullptr);
  void set(JS::Value value, JSContext* cx = nullptr);
  const char* get() const { return _buffer ? _buffer.get() : ""; }

 private:
  // mozjs-102: the engine hands the text out as JS::UniqueChars, freed by its own allocator.
  JS::UniqueChars _buffer;
};

// Script value to native number. Numbers are used directly; other values go through the
// engine's ToNumber. NaN fails; truncation toward zero; see docs/script-host.md for ranges.
[[nodiscard]] bool jsval_to_int32(JSContext* cx, JS::HandleValue v, int32_t* ret);
[[nodiscard]] bool jsval_to_int(JSContext* cx, JS::HandleValue v, int* ret);
// Always writes: 0 when the conversion fails.
bool jsval_to_int_storing(JSContext* cx, JS::HandleValue v, int* ret);
[[nodiscard]] bool jsval_to_uint(JSContext* cx, JS::HandleValue v, unsigned int* ret);
[[nodiscard]] bool jsval_to_uint32(JSContext* cx, JS::HandleValue v, uint32_t* ret);
[[nodiscard]] bool jsval_to_ushort(JSContext* cx, JS::HandleValue v, unsigned short* ret);
[[nodiscard]] bool jsval_to_uint16(JSContext* cx, JS::HandleValue v, uint16_t* ret);
// 64-bit integers cross as decimal text: the value's string form parsed as base 10.
[[nodiscard]] bool jsval_to_long_long(JSContext* cx, JS::HandleValue v, long long* ret);
// Strings and numbers only; anything else fails without a message.
[[nodiscard]] bool jsval_to_std_string(JSContext* cx, JS::HandleValue v, std::string* ret);
// Any value through its string form; the text lives in the autorelease pool until the frame ends.
[[nodiscard]] bool jsval_to_charptr(JSContext* cx, JS::HandleValue v, const char** ret);
// The 32 bits of an integer value unchanged (other values: the low word of their encoding).
[[nodiscard]] bool jsval_to_payload(JSContext* cx, JS::HandleValue v, uint32_t* ret);
bool jsval_to_payload_unchecked(JSContext* cx, JS::HandleValue v, uint32_t* ret);

// Native to script value. Strings are made in the host global's realm; text that is not valid
// UTF-8 gives null, with no exception.
JS::Value c_string_to_jsval(JSContext* cx, const char* v, int length = -1);
JS::Value std_string_to_jsval(JSContext* cx, const std::string& v);
// A string holding the decimal text, not a number.
JS::Value long_long_to_jsval(JSContext* cx, long long v);
JS::Value uint32_to_jsval(JSContext* cx, uint32_t v);
JS::Value ushort_to_jsval(JSContext* cx, unsigned short v);
