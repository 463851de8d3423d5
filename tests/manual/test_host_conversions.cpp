// Number and string conversions and the string holder.
#include <functional>

#include "engine/Log.h"
#include "engine/Ref.h"
#include "manual/host_test_support.h"
#include "manual/js_manual_conversions.h"

namespace {

// Fixture that evaluates an expression, applies one conversion to its value, and records whether
// the conversion left an exception behind.
class ConversionTest : public HostTest {
 protected:
  // Runs one conversion on the value of a script expression; the answer as text ("false" when
  // it fails), so one table covers every result type.
  using Convert = std::function<std::string(JSContext*, JS::HandleValue)>;
  std::string convert(const Convert& fn, const char* expression) {
    JS::RootedValue v(cx, evalValue(expression));
    std::string answer = fn(cx, v);
    // pending is read before clearing because it tells the table whether the converter leaves an
    // exception for its caller. Clearing keeps the next row's evaluation unaffected.
    pending = JS_IsExceptionPending(cx);
    JS_ClearPendingException(cx);
    return answer;
  }
  // The exception state of the most recent convert call. Each table row compares against it.
  bool pending = false;
};

// Adapts any converter shaped bool(cx, value, T*) to the table. Failure gives "false"; success
// gives the decimal form of out, which starts value-initialized.
template <typename T, bool (*F)(JSContext*, JS::HandleValue, T*)>
std::string run(JSContext* cx, JS::HandleValue v) {
  T out{};
  if (!F(cx, v, &out)) return "false";
  return std::to_string(out);
}
// The output is pre-filled with a sentinel. A failure that left the string untouched gives
// "false", and one that wrote into it gives "false+written". A successful result is quoted so an
// empty string stays visible.
std::string runString(JSContext* cx, JS::HandleValue v) {
  std::string out = "untouched";
  if (!jsval_to_std_string(cx, v, &out)) return out == "untouched" ? "false" : "false+written";
  return "'" + out + "'";
}
// The returned pointer's text is held by the pool (see CharptrTextLivesUntilThePoolDrains). It is
// copied into a std::string immediately.
std::string runCharptr(JSContext* cx, JS::HandleValue v) {
  const char* out = nullptr;
  if (!jsval_to_charptr(cx, v, &out)) return "false";
  return "'" + std::string(out) + "'";
}
// Starts at 99 so a failure that writes can be seen. For undefined the answer is "false:0", which
// means the converter stores 0 even when it reports failure.
std::string runStoring(JSContext* cx, JS::HandleValue v) {
  int out = 99;
  bool ok = jsval_to_int_storing(cx, v, &out);
  return (ok ? "" : "false:") + std::to_string(out);
}

}  // namespace

// jsval_to_int32 truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. Strings, null and true
// go through numeric conversion. NaN and non-numeric strings fail without an exception. A throwing
// valueOf and a Symbol fail with the exception left pending.
TEST_F(ConversionTest, ScriptValuesToNativeNumbersAndStrings) {
  engine2d::LogCapture quiet;  // the long long failure logs its message
  // Every out-of-range int32 input, positive or negative, and Infinity too, gives -2147483648.
  // 2147483647.9 still truncates to 2147483647.
  const Convert int32 = run<int32_t, jsval_to_int32>;
  const Convert asInt = run<int, jsval_to_int>;
  // uint of 3000000000 gives 2147483648, which is the int32 result -2147483648 read as unsigned.
  const Convert uint = run<unsigned int, jsval_to_uint>;
  // uint32 wraps modulo 2^32 instead: 4294967301 - 4294967296 = 5 and -1 gives 4294967295. Values
  // too large for that, such as 1e19, and -Infinity give 0, while NaN fails.
  const Convert uint32 = run<uint32_t, jsval_to_uint32>;
  // ushort and uint16 wrap modulo 65536. 70000 - 65536 = 4464, 65536 gives 0 and -1 gives 65535.
  // 3e9 gives 0.
  const Convert ushort = run<unsigned short, jsval_to_ushort>;
  const Convert uint16 = run<uint16_t, jsval_to_uint16>;
  // long long goes through the value's string form. Leading spaces are skipped and parsing stops
  // at the first non-digit, so "  -42abc" gives -42 and "abc" gives 0. 1e21 prints as "1e+21" and
  // so gives 1. Out-of-range text clamps to the 64-bit limits, and 9007199254740993, which a
  // double cannot hold, survives intact.
  const Convert longLong = run<long long, jsval_to_long_long>;
  struct Case {
    const Convert* fn;
    const char* name;
    const char* expression;
    const char* expected;
    bool pending;  // an exception is left for the caller
  } cases[] = {
      {&int32, "int32", "'12'", "12", false},
      {&int32, "int32", "'abc'", "false", false},
      {&int32, "int32", "undefined", "false", false},
      {&int32, "int32", "NaN", "false", false},
      {&int32, "int32", "null", "0", false},
      {&int32, "int32", "true", "1", false},
      {&int32, "int32", "2.9", "2", false},
      {&int32, "int32", "-2.9", "-2", false},
      {&int32, "int32", "1e10", "-2147483648", false},
      {&int32, "int32", "-1e10", "-2147483648", false},
      {&int32, "int32", "2147483648", "-2147483648", false},
      {&int32, "int32", "2147483647.9", "2147483647", false},
      {&int32, "int32", "Infinity", "-2147483648", false},
      {&int32, "int32", "({ valueOf() { return 7; } })", "7", false},
      {&int32, "int32", "({ valueOf() { throw 1; } })", "false", true},
      {&int32, "int32", "Symbol()", "false", true},
      {&asInt, "int", "-5.5", "-5", false},
      {&uint, "uint", "-1", "4294967295", false},
      {&uint, "uint", "3000000000", "2147483648", false},
      {&uint32, "uint32", "-1", "4294967295", false},
      {&uint32, "uint32", "3000000000", "3000000000", false},
      {&uint32, "uint32", "4294967301", "5", false},
      {&uint32, "uint32", "1e19", "0", false},
      {&uint32, "uint32", "-Infinity", "0", false},
      {&uint32, "uint32", "NaN", "false", false},
      {&ushort, "ushort", "-1", "65535", false},
      {&ushort, "ushort", "65536", "0", false},
      {&ushort, "ushort", "70000", "4464", false},
      {&ushort, "ushort", "3e9", "0", false},
      {&uint16, "uint16", "70000", "4464", false},
      {&uint16, "uint16", "NaN", "false", false},
      {&longLong, "long long", "'9007199254740993'", "9007199254740993", false},
      {&longLong, "long long", "'  -42abc'", "-42", false},
      {&longLong, "long long", "'abc'", "0", false},
      {&longLong, "long long", "12.9", "12", false},
      {&longLong, "long long", "1e21", "1", false},
      {&longLong, "long long", "'99999999999999999999'", "9223372036854775807", false},
      {&longLong, "long long", "'-99999999999999999999'", "-9223372036854775808", false},
      {&longLong, "long long", "({ toString() { throw new Error('own'); } })", "false", true},
  };
  // The value and the pending state are checked per row, and both name the converter and
  // expression on failure.
  for (const Case& c : cases) {
    EXPECT_EQ(convert(*c.fn, c.expression), c.expected) << c.name << " of " << c.expression;
    EXPECT_EQ(pending, c.pending) << c.name << " of " << c.expression;
  }

  // Holds the function by value, since these rows use plain functions rather than the template
  // instances above.
  struct TextCase {
    Convert fn;
    const char* expression;
    std::string expected;
  } textCases[] = {
      {runStoring, "undefined", "false:0"},
      {runStoring, "'8'", "8"},
      {runString, "true", "false"},
      {runString, "null", "false"},
      {runString, "({})", "false"},
      {runString, "3", "'3'"},
      {runString, "1.5", "'1.5'"},
      {runString, "'\\u4e2d\\u6587'", "'\xE4\xB8\xAD\xE6\x96\x87'"},
      // The whole text: a path check must see a zero character, not a text cut before it.
      {runString, "'a\\0b'", std::string("'a\0b'", 5)},
      {runCharptr, "undefined", "'undefined'"},
      {runCharptr, "null", "'null'"},
      {runCharptr, "({ toString() { return 'own'; } })", "'own'"},
      {runCharptr, "'\\u4e2d'", "'\xE4\xB8\xAD'"},
  };
  // runString accepts only numbers and strings: true, null and {} fail without writing. runCharptr
  // converts anything through ToString, so undefined becomes "undefined" and an object uses its
  // own toString.
  for (const TextCase& c : textCases) EXPECT_EQ(convert(c.fn, c.expression), c.expected) << c.expression;
}

// A converter that fails because script code threw must record a binding error and write nothing
// to the engine log. The script's exception must stay pending, so reportPendingException shows the
// original error rather than the converter's message.
TEST_F(ConversionTest, MessagesAreLoggedAndNeverOverwriteAPendingException) {
  engine2d::LogCapture engineLog;
  JS::RootedValue v(cx, evalValue("({ toString() { throw new Error('own'); } })"));
  long long out = 5;
  EXPECT_FALSE(jsval_to_long_long(cx, v, &out));
  // out keeps 5, so a failed long long conversion leaves its output unwritten.
  EXPECT_EQ(out, 5);
  EXPECT_EQ(engineLog.count(), 0u) << engineLog.text();
  EXPECT_EQ(scripthost::lastBindingError().function, "jsval_to_long_long");
  EXPECT_EQ(scripthost::lastBindingError().message, "Error converting value to string");
  ScriptingCore::reportPendingException(cx);
  EXPECT_NE(std::strstr(ScriptingCore::getScriptLog(), "Error: own"), nullptr);

  // A Symbol cannot become a string. The record's message mentions an invalid string, while the
  // pending exception is the engine's own TypeError.
  JS::RootedValue sym(cx, evalValue("Symbol('s')"));
  const char* text = nullptr;
  EXPECT_FALSE(jsval_to_charptr(cx, sym, &text));
  EXPECT_NE(scripthost::lastBindingError().message.find("invalid string"), std::string::npos);
  ScriptingCore::reportPendingException(cx);
  EXPECT_NE(std::strstr(ScriptingCore::getScriptLog(), "TypeError"), nullptr);

  // Both throwError calls answer false. The second must not replace the first pending exception,
  // so the log shows "first 1", formatted printf-style.
  JS_ClearPendingException(cx);
  EXPECT_FALSE(scripthost::throwError(cx, "first %d", 1));
  EXPECT_FALSE(scripthost::throwError(cx, "second"));
  ScriptingCore::reportPendingException(cx);
  EXPECT_NE(std::strstr(ScriptingCore::getScriptLog(), "first 1"), nullptr);
}

// Each jsval_to_charptr success adds one pool entry that keeps the text. The pointer stays valid
// only until the pool is drained.
TEST_F(ConversionTest, CharptrTextLivesUntilThePoolDrains) {
  // Drained first so the size count starts from zero.
  engine2d::PoolManager::drain();
  JS::RootedValue v(cx, evalValue("'frame text'"));
  const char* text = nullptr;
  ASSERT_TRUE(jsval_to_charptr(cx, v, &text));
  EXPECT_EQ(engine2d::PoolManager::size(), 1u);
  EXPECT_STREQ(text, "frame text");
  engine2d::PoolManager::drain();
  EXPECT_EQ(engine2d::PoolManager::size(), 0u);
}

// jsval_to_payload copies the raw 32 bits: the int32 -2 becomes 0xFFFFFFFE. A null output pointer
// makes it fail, while the unchecked form succeeds on the same value.
TEST_F(ConversionTest, PayloadPassesIntegerBitsUnchanged) {
  JS::RootedValue v(cx, JS::Int32Value(-2));
  uint32_t word = 0;
  EXPECT_TRUE(jsval_to_payload(cx, v, &word));
  EXPECT_EQ(word, 0xFFFFFFFEu);
  EXPECT_FALSE(jsval_to_payload(cx, v, nullptr));
  EXPECT_TRUE(jsval_to_payload_unchecked(cx, v, &word));
}

// c_string_to_jsval gives null for a null pointer. The optional byte count cuts the text, so 3 of
// "hello" gives "hel". Multi-byte UTF-8, including four-byte sequences, comes back unchanged.
TEST_F(ConversionTest, NativeValuesToScript) {
  auto text = [&](JS::Value value) -> std::string {
    if (value.isNull()) return "null";
    if (!value.isString()) return "<not a string>";
    JS::RootedString s(cx, value.toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
    return std::string("'") + chars.get() + "'";
  };
  EXPECT_EQ(text(c_string_to_jsval(cx, nullptr)), "null");
  EXPECT_EQ(text(c_string_to_jsval(cx, "")), "''");
  EXPECT_EQ(text(c_string_to_jsval(cx, "hello", 3)), "'hel'");
  EXPECT_EQ(text(c_string_to_jsval(cx, "\xE4\xB8\xAD\xE6\x96\x87")), "'\xE4\xB8\xAD\xE6\x96\x87'");
  EXPECT_EQ(text(c_string_to_jsval(cx, "\xF0\x9F\x83\x8F")), "'\xF0\x9F\x83\x8F'");  // beyond the BMP
  // Each entry is invalid UTF-8. Every one must give null without leaving an exception pending.
  const char* invalid[] = {"\xFF", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"};
  for (const char* bytes : invalid) {
    EXPECT_EQ(text(c_string_to_jsval(cx, bytes)), "null") << bytes;
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }
  // std_string_to_jsval uses the string's length, so the embedded zero is kept and the result has
  // 3 characters. Invalid bytes again give null.
  JS::RootedValue embedded(cx, std_string_to_jsval(cx, std::string("a\0b", 3)));
  ASSERT_TRUE(embedded.isString());
  EXPECT_EQ(JS_GetStringLength(embedded.toString()), 3u);
  EXPECT_EQ(text(std_string_to_jsval(cx, std::string("\xFF"))), "null");

  // long long comes back as a decimal string rather than a number, so values past 2^53 lose no
  // digits.
  EXPECT_EQ(text(long_long_to_jsval(cx, 9223372036854775807LL)), "'9223372036854775807'");
  EXPECT_EQ(text(long_long_to_jsval(cx, -5)), "'-5'");
  // uint32 values above 2147483647 do not fit an int32 value and become doubles. 2147483647 itself
  // stays an int32.
  JS::Value big = uint32_to_jsval(cx, 2147483648u);
  ASSERT_TRUE(big.isDouble());
  EXPECT_EQ(big.toDouble(), 2147483648.0);
  EXPECT_TRUE(uint32_to_jsval(cx, 2147483647u).isInt32());
  EXPECT_EQ(ushort_to_jsval(cx, 65535).toInt32(), 65535);
}

// JSStringWrapper gives an empty C string for anything that is not a string, including a null
// JSString and a later set with a number. get returns UTF-8, so one escaped character can take
// three bytes.
TEST_F(ConversionTest, StringWrapperHoldsOnlyStrings) {
  const char* notStrings[] = {"5", "null", "undefined", "({})", "true"};
  for (const char* expression : notStrings) {
    JS::RootedValue v(cx, evalValue(expression));
    JSStringWrapper holder(v.get());
    EXPECT_STREQ(holder.get(), "") << expression;
  }
  JS::RootedValue first(cx, evalValue("'first'"));
  JS::RootedValue second(cx, evalValue("'\\u4e2d'"));
  JSStringWrapper holder(first.toString());
  EXPECT_STREQ(holder.get(), "first");
  holder.set(second.toString());
  EXPECT_STREQ(holder.get(), "\xE4\xB8\xAD");
  EXPECT_EQ(std::strlen(holder.get()), 3u);
  holder.set(JS::Int32Value(1));
  EXPECT_STREQ(holder.get(), "");
  JSStringWrapper empty;
  EXPECT_STREQ(empty.get(), "");
  JSStringWrapper fromNull(static_cast<JSString*>(nullptr));
  EXPECT_STREQ(fromNull.get(), "");
}
