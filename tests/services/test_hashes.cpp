// Hash and key values. Expected fast-hash values come from an independent implementation of the
// published algorithm (not from this code), including tail bytes of 0x80 and above.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "Classes/services/KeysHashes.h"

namespace {

// One input with its expected 64-bit and 32-bit hashes, both taken at seed 0.
struct FastHashCase {
  std::string input;
  uint64_t h64;
  uint32_t h32;
};

TEST(FastHash, KnownValues) {
  const FastHashCase cases[] = {
      {"", 0ULL, 0u},
      {"a", 5943631838442897862ULL, 1134246940u},
      {"abc", 15128268311351557087ULL, 2062947327u},
      {"12345678", 2401487720013322513ULL, 1921486006u},  // exactly one block, no tail
      {"hello world!", 1217152602572835659ULL, 3504839028u},
      {"\x80\xff\xfe", 5709622011763368916ULL, 3047914716u},
      {"\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c", 674325252639891088ULL, 2438033234u},
      {"\xe4\xb8\xad\xe6\x96\x87", 16897511894917854606ULL, 3120836612u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Both widths are checked for each input, all at seed 0; the line after the loop is the only
    // call with another seed.
    EXPECT_EQ(keys::fasthash64(c.input.data(), c.input.size(), 0), c.h64);
    EXPECT_EQ(keys::fasthash32(c.input.data(), c.input.size(), 0), c.h32);
  }
  EXPECT_EQ(keys::fasthash64("seeded", 6, 12345), 16503816284309849756ULL);
}

TEST(Md5, Rfc1321TestSuite) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(keys::md5Hex(c.first), c.second) << c.first;
}

// The lengths sit where MD5 padding changes: the 0x80 byte and the 8-byte length fit after 55
// bytes in one 64-byte block, but 56 bytes need a second block; 63, 64 and 65 cross a block edge,
// and 119 and 120 do the same for two blocks.
TEST(Md5, PaddingBoundariesAndSplitUpdates) {
  const std::pair<size_t, std::string> cases[] = {
      {55, "04364420e25c512fd958a70738aa8f72"}, {56, "668a72d5ba17f08e62dabcafad6db14b"},
      {63, "7dc2ca208106a2f703567bdff99d8981"}, {64, "c1bb4f81d892b2d57947682aeb252456"},
      {65, "1bc932052302d074bdec39795fe00cf6"}, {119, "ab347a5f68c8a443cfcddc633f12c24f"},
      {120, "fb98667f98096de92620b64f46e1c5b5"}, {1000, "398533d48111e9f664b1f64cb10c4b63"},
  };
  for (const auto& c : cases) {
    std::string text(c.first, 'x');
    // md5Hex gives the one-call digest; the split feeds below must match it however the bytes are
    // cut.
    EXPECT_EQ(keys::md5Hex(text), c.second) << c.first;
    // The same bytes fed in uneven pieces across block edges.
    for (size_t step : {1u, 7u, 63u}) {
      keys::MD5 md5;
      // Each piece is step bytes long except the last: with 64 bytes in steps of 7, the pieces
      // start at 0, 7, ..., 63, and the last one is min(7, 1) = 1 byte.
      for (size_t at = 0; at < text.size(); at += step) md5.update(text.data() + at, std::min(step, text.size() - at));
      md5.finalize();
      EXPECT_EQ(md5.hexdigest(), c.second) << c.first << " in steps of " << step;
    }
  }
}

TEST(Keys, DerivedFromConstantBetweenTheTwoTexts) {
  const std::string dispatch = "TestDispatchConstantAbcdefghij0123";
  const std::string login = "0123456789ABCDEF0123456789ABCDEF";
  // The keys are pinned decimal digit strings for these inputs; the two constants are ordinary
  // test texts, not the build's own.
  EXPECT_EQ(keys::deriveKey("user", dispatch, "1234"), "11256053537649040109");
  EXPECT_EQ(keys::deriveKey("", dispatch, ""), "408926373873762642");
  EXPECT_EQ(keys::deriveKey("x", dispatch, ""), "9497070884259853055");
  EXPECT_EQ(keys::deriveKey("user", login, "pw"), "10524173199658574463");
}

TEST(Keys, BuildConstantsHaveTheirForms) {
  const std::string& d = keys::dispatchConstant();
  const std::string& l = keys::loginConstant();
  // The build's dispatch constant is 34 alphanumeric characters, and its login constant is 32
  // characters, each a digit or an uppercase A to F.
  ASSERT_EQ(d.size(), 34u);
  ASSERT_EQ(l.size(), 32u);
  for (char c : d) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
  for (char c : l) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
  // dispatchKey and loginKey must equal deriveKey with the matching build constant placed between
  // the two texts.
  EXPECT_EQ(keys::dispatchKey("a", "b"), keys::deriveKey("a", d, "b"));
  EXPECT_EQ(keys::loginKey("a", "b"), keys::deriveKey("a", l, "b"));
}

}  // namespace
