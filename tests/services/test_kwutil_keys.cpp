// KWutil's hashes and keys in their script forms.
#include <string>

#include "Classes/services/KeysHashes.h"
#include "services/kwutil_test_support.h"

namespace {

// Fixture: each test gets a fresh KWutil instance named u in the script context, which the tests
// then query through run and evalInt.
class KWutilKeys : public CardScriptTest {
 protected:
  // The base set-up runs before u is created, so the instance lives in whatever context that
  // set-up prepares.
  void SetUp() override {
    CardScriptTest::SetUp();
    evalValue("var u = new KWutil();");
  }
  // Wraps text in double quotes, the form run gives back for a script string.
  static std::string quoted(const std::string& s) { return "\"" + s + "\""; }
  // Expected script result of fasthash64 with seed 0: the unsigned 64-bit value as decimal text
  // inside quotes.
  static std::string fast64(const std::string& s) { return quoted(std::to_string(keys::fasthash64(s.data(), s.size(), 0))); }
};

// Rows check that md5 gives hex, that numbers hash as their decimal text, that fasthash64 matches
// the native hash of the UTF-8 bytes, and that crc yields undefined.
TEST_F(KWutilKeys, HashForms) {
  struct {
    const char* script;
    std::string expected;
  } rows[] = {
      {"u.md5('')", quoted("d41d8cd98f00b204e9800998ecf8427e")},
      {"u.md5('abc')", quoted("900150983cd24fb0d6963f7d28e17f72")},
      {"u.md5(12) === u.md5('12')", "true"},
      {"u.md5(1.5) === u.md5('1.5')", "true"},
      // Values that are neither text nor number hash as the empty text.
      {"[undefined, null, true, {}].every(v => u.md5(v) === u.md5(''))", "true"},
      {"u.md5('\\u00e9')", quoted(keys::md5Hex("\xc3\xa9"))},
      {"u.fasthash64('')", "\"0\""},
      {"u.fasthash32('')", "0"},
      {"u.fasthash64('hello')", fast64("hello")},
      {"u.fasthash64('abcdefgh12345')", fast64("abcdefgh12345")},
      {"u.fasthash64('\\u00ff\\u0080')", fast64("\xc3\xbf\xc2\x80")},
      {"/^[0-9]{1,20}$/.test(u.fasthash64('x'))", "true"},
      {"u.fasthash64(12) === u.fasthash64('12')", "true"},
      {"u.crc('anything') === undefined", "true"},
      {"typeof u.crc(5)", "\"undefined\""},
  };
  // The script is streamed into the failure message, so a failing row names itself.
  for (const auto& row : rows) EXPECT_EQ(run(row.script), row.expected) << row.script;
}

TEST_F(KWutilKeys, Fasthash32IsSignedLowWord) {
  // Find texts whose 32-bit hash has the top bit set and clear; both come out as the signed value.
  int negatives = 0;
  // Sixty-four short texts, "t0" to "t63", make a hash with the top bit set all but certain, which
  // the final check needs.
  for (int i = 0; i < 64; ++i) {
    const std::string text = "t" + std::to_string(i);
    // The native 32-bit hash, reinterpreted as signed, is the number the script must return.
    const int32_t expected = static_cast<int32_t>(keys::fasthash32(text.data(), text.size(), 0));
    negatives += expected < 0;
    EXPECT_EQ(evalInt(("u.fasthash32('" + text + "')").c_str()), expected) << text;
  }
  EXPECT_GT(negatives, 0);
}

// Each key hashes, with seed 0, the first argument, then the build constant, then the second
// argument; a missing argument counts as empty text and a third is ignored.
TEST_F(KWutilKeys, KeysWrapTheBuildConstants) {
  const std::string& d = keys::dispatchConstant();
  const std::string& l = keys::loginConstant();
  // Pinning both lengths keeps the concatenated expectations below meaningful.
  ASSERT_EQ(d.size(), 34u);
  ASSERT_EQ(l.size(), 32u);
  struct {
    const char* script;
    std::string expected;
  } rows[] = {
      {"u.dispatch_key()", fast64(d)},
      {"u.dispatch_key('x')", fast64("x" + d)},
      {"u.dispatch_key('x') === u.dispatch_key('x', '')", "true"},
      {"u.dispatch_key('user', 'pass', 'ignored')", fast64("user" + d + "pass")},
      {"u.dispatch_key(12, 3)", fast64("12" + d + "3")},
      {"u.login_key('user', 'pass')", fast64("user" + l + "pass")},
      {"u.login_key()", fast64(l)},
  };
  for (const auto& row : rows) EXPECT_EQ(run(row.script), row.expected) << row.script;
}

TEST_F(KWutilKeys, ArgumentCounts) {
  // Each of these takes exactly one argument; zero or two makes the call throw with the function
  // named.
  for (const char* fn : {"fasthash32", "fasthash64", "md5", "crc"}) {
    const std::string name = fn;
    EXPECT_EQ(run("u." + name + "()"), "throws: invalid call: KWutil::" + name);
    EXPECT_EQ(run("u." + name + "('a', 'b')"), "throws: invalid call: KWutil::" + name);
  }
}

TEST_F(KWutilKeys, ClassShape) {
  // The functions in their order, each enumerable and permanent.
  EXPECT_EQ(run("Object.keys(KWutil.prototype).slice(0, 8).join()"),
            "\"fasthash32,fasthash64,crc,md5,dispatch_key,login_key,ddz_GetCardLogicValue,ddz_GetCardType\"");
  // With 38 functions, slice(32) yields the last six.
  EXPECT_EQ(run("Object.keys(KWutil.prototype).length"), "38");
  EXPECT_EQ(run("Object.keys(KWutil.prototype).slice(32).join()"),
            "\"lzddz_IsLaiZiCard,getwin32width,getwin32height,copyToClipboard,downloadFile,shotScreen\"");
  // A configurable value of false means script cannot delete or redefine md5.
  EXPECT_EQ(run("Object.getOwnPropertyDescriptor(KWutil.prototype, 'md5').configurable"), "false");
  // Extra constructor arguments are accepted without error.
  EXPECT_EQ(run("new KWutil(1, 2) instanceof KWutil"), "true");
}

}  // namespace
