// Lai Zi play search: the rule cases, and over random deals that every proposal is held in the
// hand, beats the turn and is shown with its substitutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/doudizhu/LaiZiGameLogic.h"

namespace {

using namespace GAME_LOGIC_LAIZIDOUDIZHU;
using Cards = std::vector<uint8_t>;

// found carries the search's return value. play is read from the result buffer, where byte 0 is
// the count and the cards follow. change has one entry per played card and is filled only when the
// search answers.
struct Answer {
  bool found = false;
  Cards play;
  Cards change;
};

// Runs SearchOutCard with a 21-byte result (a count byte plus up to twenty cards) and a zeroed
// 20-byte change. The result is pre-filled with 0xAA, so the not-found rows of RuleCases, which
// expect an empty play, also check that the search writes a zero count instead of leaving a stale
// byte.
Answer Search(const CLaiZiDouDiZhuGameLogic& l, const Cards& hand, const Cards& turn) {
  uint8_t result[21];
  uint8_t change[20] = {};
  std::memset(result, 0xAA, sizeof result);
  Answer a;
  a.found = l.SearchOutCard(hand.data(), static_cast<int>(hand.size()), turn.data(),
                            static_cast<int>(turn.size()), result, change);
  a.play.assign(result + 1, result + 1 + result[0]);
  // The change is copied only for an answer, and its length follows the play count: each played
  // card has its substitute at the same position.
  if (a.found) a.change.assign(change, change + result[0]);
  return a;
}

// The wildcard is a card value, drawn as 1 to 13 in the random test, so every suit of that value
// is wild. Cards are suit in the high nibble and value in the low one, as the deck below is built.
CLaiZiDouDiZhuGameLogic WithWild(uint8_t value) {
  CLaiZiDouDiZhuGameLogic l;
  l.SetLaiZiCard(value);
  return l;
}

// Takes its argument by value so the caller's vector keeps its order; sorting lets the tables
// compare plays and changes as sets.
Cards Sorted(Cards c) {
  std::sort(c.begin(), c.end());
  return c;
}

TEST(LaiZiSearch, RuleCases) {
  struct Row {
    const char* what;
    uint8_t wild;
    Cards hand, turn;
    bool found;
    Cards play, change;  // compared as sets of cards; an empty change is not checked
  };
  // Substitutes carry suit nibble 0. In "the change shows the substitute", the wild five 0x25
  // joins the ten 0x1A to beat the pair of nines, and its change entry is 0x0A, a ten. In "four
  // wildcards", each 0x?5 reads as 0x05.
  const Row rows[] = {
      {"higher natural four over a natural bomb, the lowest one", 5,
       {0x0D, 0x1D, 0x2D, 0x3D, 0x09, 0x19, 0x29, 0x39, 0x03}, {0x08, 0x18, 0x28, 0x38}, true,
       {0x09, 0x19, 0x29, 0x39}, {0x09, 0x19, 0x29, 0x39}},
      {"only the wildcard four beats a natural bomb", 5,
       {0x05, 0x15, 0x25, 0x35, 0x06, 0x16, 0x26, 0x36, 0x03}, {0x08, 0x18, 0x28, 0x38}, true,
       {0x05, 0x15, 0x25, 0x35}, {0x05, 0x15, 0x25, 0x35}},
      {"no four: the rocket over a natural bomb", 5, {0x4F, 0x4E, 0x09, 0x19, 0x29},
       {0x08, 0x18, 0x28, 0x38}, true, {0x4F, 0x4E}, {0x4F, 0x4E}},
      {"any four over a soft bomb, the highest one", 5,
       {0x03, 0x13, 0x23, 0x33, 0x04, 0x14, 0x24, 0x34, 0x07}, {0x0D, 0x1D, 0x2D, 0x05}, true,
       {0x04, 0x14, 0x24, 0x34}, {0x04, 0x14, 0x24, 0x34}},
      {"a lone wildcard is a five, not a ten", 5, {0x25, 0x03, 0x14, 0x06}, {0x09}, false, {}, {}},
      {"a natural ten answers without the wildcard", 5, {0x25, 0x03, 0x14, 0x06, 0x1A}, {0x09},
       true, {0x1A}, {0x1A}},
      {"four wildcards when nothing else beats", 5, {0x05, 0x15, 0x25, 0x35, 0x4E},
       {0x02, 0x12}, true, {0x05, 0x15, 0x25, 0x35}, {0x05, 0x05, 0x05, 0x05}},
      {"nothing over the rocket", 5, {0x05, 0x15, 0x25, 0x35}, {0x4F, 0x4E}, false, {}, {}},
      {"soft bomb refused against a natural bomb", 5, {0x25, 0x09, 0x19, 0x29, 0x03},
       {0x08, 0x18, 0x28, 0x38}, false, {}, {}},
      {"the change shows the substitute", 5, {0x25, 0x1A, 0x13}, {0x09, 0x19}, true,
       {0x1A, 0x25}, {0x1A, 0x0A}},
      {"wildcards alone lead the first one, read as a three", 5, {0x15, 0x05}, {}, true, {0x15},
       {0x03}},
      {"a tie with the turn's strongest reading is no answer", 13,
       {0x19, 0x18, 0x17, 0x16, 0x15}, {0x0D, 0x08, 0x27, 0x36, 0x05}, false, {}, {}},
      {"two wildcards make the straight stronger than the turn", 13,
       {0x1D, 0x2D, 0x18, 0x17, 0x16}, {0x0D, 0x08, 0x27, 0x36, 0x05}, true,
       {0x1D, 0x2D, 0x18, 0x17, 0x16}, {0x09, 0x18, 0x17, 0x16, 0x05}},
      {"only the rocket beats four wildcards", 5, {0x4F, 0x4E, 0x02, 0x12, 0x22, 0x32},
       {0x05, 0x15, 0x25, 0x35}, true, {0x4F, 0x4E}, {0x4F, 0x4E}},
      {"a natural four does not", 5, {0x02, 0x12, 0x22, 0x32, 0x07},
       {0x05, 0x15, 0x25, 0x35}, false, {}, {}},
      {"an empty hand has nothing", 5, {}, {0x03}, false, {}, {}},
  };
  // Each row builds its own logic through WithWild, so the wildcard value can differ from row to
  // row (13 for the straight rows).
  for (const Row& r : rows) {
    const Answer a = Search(WithWild(r.wild), r.hand, r.turn);
    EXPECT_EQ(a.found, r.found) << r.what;
    EXPECT_EQ(Sorted(a.play), Sorted(r.play)) << r.what;
    // Not-found rows and rows without substitution detail skip the change check; their play is
    // still compared.
    if (!r.change.empty()) {
      EXPECT_EQ(Sorted(a.change), Sorted(r.change)) << r.what;
    }
  }
}

// SearchOutCardDirect takes the turn both as played and as read, so each row first derives the
// read with ChangeCard.
TEST(LaiZiSearchDirect, SectionCases) {
  struct Row {
    const char* what;
    Cards hand, turn;
    bool found;
    Cards play;  // compared as sets of cards
  };
  // Wildcard value 5.
  const Row rows[] = {
      {"lead the lowest value", {0x13, 0x03, 0x0A, 0x25}, {}, true, {0x03, 0x13}},
      {"lowest single above", {0x0A, 0x0C, 0x1C, 0x03}, {0x09}, true, {0x0A}},
      {"a pair and a wildcard over a three", {0x25, 0x0A, 0x1A, 0x03}, {0x09, 0x19, 0x29}, true,
       {0x0A, 0x1A, 0x25}},
      {"a single and a wildcard over a pair", {0x25, 0x0B, 0x03}, {0x09, 0x19}, true,
       {0x0B, 0x25}},
      {"natural straight with the lowest top above", {0x0A, 0x09, 0x08, 0x07, 0x06, 0x14, 0x03},
       {0x18, 0x27, 0x16, 0x25, 0x04}, true, {0x0A, 0x09, 0x08, 0x07, 0x06}},
      {"threes in a row", {0x0A, 0x1A, 0x2A, 0x0B, 0x1B, 0x2B, 0x03},
       {0x09, 0x19, 0x29, 0x08, 0x18, 0x28}, true, {0x0A, 0x1A, 0x2A, 0x0B, 0x1B, 0x2B}},
      {"soft bomb over a pair", {0x07, 0x17, 0x27, 0x25, 0x03}, {0x02, 0x12}, true,
       {0x07, 0x17, 0x27, 0x25}},
      {"no soft bomb over a natural bomb", {0x07, 0x17, 0x27, 0x25}, {0x03, 0x13, 0x23, 0x33},
       false, {}},
      {"three with the lowest single", {0x0A, 0x1A, 0x2A, 0x03, 0x14}, {0x09, 0x19, 0x29, 0x06},
       true, {0x0A, 0x1A, 0x2A, 0x03}},
      {"two wildcards make the three", {0x25, 0x35, 0x0B, 0x03}, {0x09, 0x19, 0x29, 0x06}, true,
       {0x0B, 0x25, 0x35, 0x03}},
      {"the rocket", {0x4F, 0x4E, 0x03}, {0x02, 0x12}, true, {0x4F, 0x4E}},
      {"nothing over the rocket", {0x03, 0x13, 0x23, 0x33}, {0x4F, 0x4E}, false, {}},
  };
  // One logic serves every row, since all rows share wildcard value 5 and the searches are const
  // calls.
  const CLaiZiDouDiZhuGameLogic l = WithWild(5);
  for (const Row& r : rows) {
    const int tc = static_cast<int>(r.turn.size());
    uint8_t read[20] = {};
    // ChangeCard, given the turn's type, writes what each turn card stands for into the zeroed
    // read. For a lead, tc is 0 and read stays zero.
    l.ChangeCard(l.GetCardType(r.turn.data(), tc), r.turn.data(), tc, read);
    uint8_t result[21];
    const bool found = l.SearchOutCardDirect(r.hand.data(), static_cast<int>(r.hand.size()),
                                             r.turn.data(), tc, result, read);
    EXPECT_EQ(found, r.found) << r.what;
    EXPECT_EQ(Sorted(Cards(result + 1, result + 1 + result[0])), Sorted(r.play)) << r.what;
  }
}

// Without wildcards the answer is the plain search's answer to the turn as read.
TEST(LaiZiSearch, NaturalHandFollowsThePlainSearch) {
  // The hand holds no card of value 5, so it has no wildcard. The turns do contain wild fives
  // (0x15, 0x35), which the read replaces before the plain search sees them.
  const CLaiZiDouDiZhuGameLogic l = WithWild(5);
  const GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic plain;
  const Cards hand = {0x4E, 0x02, 0x0C, 0x1C, 0x0A, 0x1A, 0x2A, 0x08, 0x07, 0x16, 0x04, 0x03};
  const Cards turns[] = {{0x15, 0x09}, {0x06}, {0x09, 0x19, 0x29, 0x35, 0x23},
                         {0x35, 0x28, 0x27, 0x26, 0x24}};
  for (const Cards& turn : turns) {
    uint8_t read[20] = {};
    l.ChangeCard(l.GetCardType(turn.data(), static_cast<int>(turn.size())), turn.data(),
                 static_cast<int>(turn.size()), read);
    uint8_t expected[256];
    // The plain search is given the read turn, not the played one, and uses uint8_t counts with a
    // 256-byte buffer. Its play is compared in order, not as a set.
    const bool found = plain.SearchOutCard(hand.data(), static_cast<uint8_t>(hand.size()), read,
                                           static_cast<uint8_t>(turn.size()), expected);
    const Answer a = Search(l, hand, turn);
    EXPECT_EQ(a.found, found);
    EXPECT_EQ(a.play, Cards(expected + 1, expected + 1 + expected[0]));
  }
}

// 21 cards exceed the 20-card limit, 0x5A has suit nibble 5, and 0x00 is a turn card of value 0.
// The last call passes a null turn with count 0 and a null result, and must still return false.
TEST(LaiZiSearch, BadInputFindsNothing) {
  const CLaiZiDouDiZhuGameLogic l = WithWild(5);
  Cards big(21, 0x03);
  EXPECT_FALSE(Search(l, big, {}).found);
  EXPECT_FALSE(Search(l, {0x03, 0x5A}, {}).found);
  EXPECT_FALSE(Search(l, {0x03, 0x04}, {0x00}).found);
  uint8_t change[20];
  EXPECT_FALSE(l.SearchOutCard(big.data(), 3, nullptr, 0, nullptr, change));
}

// Random deals: every proposal is held in the hand, beats the turn (or is a valid lead), and its
// change differs from it only where a wildcard stands for a substitute.
TEST(LaiZiSearch, ProposalsAreHeldAndBeatTheTurn) {
  // A fixed seed makes every deal reproducible from the deal index printed in the failure
  // messages.
  std::mt19937 rng(4242);
  Cards deck;
  // 52 cards as s*16+v for four suits, plus the jokers 0x4E and 0x4F: 54 in all.
  for (int s = 0; s < 4; ++s)
    for (int v = 1; v <= 13; ++v) deck.push_back(static_cast<uint8_t>(s * 16 + v));
  deck.push_back(0x4E);
  deck.push_back(0x4F);
  int answered = 0, withWild = 0, directAnswered = 0;
  for (int i = 0; i < 400; ++i) {
    const uint8_t wild = static_cast<uint8_t>(1 + rng() % 13);
    const CLaiZiDouDiZhuGameLogic l = WithWild(wild);
    std::shuffle(deck.begin(), deck.end(), rng);
    // 1 to 20 cards from the front of the shuffled deck. The turn is drawn from cards 20 to 39, so
    // it never shares a card with the hand.
    const int handCount = 1 + static_cast<int>(rng() % 20);
    Cards hand(deck.begin(), deck.begin() + handCount);
    // Keep the three-wildcard trials (2,197 plain searches each) to every fourth deal.
    int wilds = 0;
    Cards kept;
    for (uint8_t c : hand) {
      const bool w = l.IsLaiZiCard(c);
      // On three deals in four (i % 4 != 0), wildcards after the second are dropped, so the hand
      // can end up shorter than handCount.
      if (w && i % 4 != 0 && wilds >= 2) continue;
      wilds += w;
      kept.push_back(c);
    }
    hand = kept;
    // Sorted in place before both searches; the held check removes plays from copies of this
    // sorted hand.
    l.SortCardListEx(hand.data(), static_cast<int>(hand.size()), 0);
    // A turn from the other cards: a typed window of the sorted rest, or a lead.
    Cards rest(deck.begin() + 20, deck.begin() + 40);
    l.SortCardListEx(rest.data(), static_cast<int>(rest.size()), 0);
    Cards turn;
    // Up to 20 windows of 1 to 8 consecutive sorted cards are tried, and the first that
    // GetCardType accepts becomes the turn. The 20-card rest keeps at valid, e.g. len 8 gives at
    // in 0..12. Every seventh deal skips the loop, and a deal where no window has a type also
    // leaves the turn empty: both are leads.
    for (int tries = 0; tries < 20 && turn.empty() && i % 7 != 0; ++tries) {
      const int len = 1 + static_cast<int>(rng() % 8);
      const int at = static_cast<int>(rng() % (rest.size() - len + 1));
      Cards w(rest.begin() + at, rest.begin() + at + len);
      if (l.GetCardType(w.data(), len) != 0) turn = w;
    }
    {
      // The direct search keeps to the same two promises.
      const int tc = static_cast<int>(turn.size());
      uint8_t read[20] = {}, direct[21];
      l.ChangeCard(l.GetCardType(turn.data(), tc), turn.data(), tc, read);
      if (l.SearchOutCardDirect(hand.data(), static_cast<int>(hand.size()), turn.data(), tc,
                                direct, read)) {
        ++directAnswered;
        Cards left = hand;
        // A play counts as held when RemoveCard can take all its cards out of a copy of the hand.
        EXPECT_TRUE(CLaiZiDouDiZhuGameLogic::RemoveCard(direct + 1, direct[0], left.data(),
                                                        static_cast<int>(left.size())))
            << "deal " << i << ": direct play not held";
        // A lead must have a type; an answer must make CompareCard of turn against play true.
        if (tc == 0)
          EXPECT_NE(l.GetCardType(direct + 1, direct[0]), 0u) << "deal " << i;
        else
          EXPECT_TRUE(l.CompareCard(turn.data(), direct + 1, tc, direct[0])) << "deal " << i;
      }
    }
    const Answer a = Search(l, hand, turn);
    // An empty search result is allowed, since passing is legal; only answers are checked.
    if (!a.found) continue;
    ++answered;
    Cards left = hand;
    // ASSERT ends the test here, because the checks below index play and change together.
    ASSERT_TRUE(CLaiZiDouDiZhuGameLogic::RemoveCard(a.play.data(), static_cast<int>(a.play.size()),
                                                    left.data(), static_cast<int>(left.size())))
        << "deal " << i << ": not held";
    const int n = static_cast<int>(a.play.size());
    if (turn.empty())
      EXPECT_NE(l.GetCardType(a.play.data(), n), 0u) << "deal " << i;
    else
      EXPECT_TRUE(l.CompareCard(turn.data(), a.play.data(), static_cast<int>(turn.size()), n))
          << "deal " << i << ": does not beat";
    bool usesWild = false;
    for (int k = 0; k < n; ++k) {
      // Positions where the change equals the play are natural cards. Any other position must hold
      // a wildcard whose substitute has suit nibble 0.
      if (a.play[k] == a.change[k]) continue;
      usesWild = true;
      EXPECT_TRUE(l.IsLaiZiCard(a.play[k]) && (a.change[k] & 0xF0) == 0) << "deal " << i;
    }
    withWild += usesWild;
  }
  // These lower bounds keep the trials from passing by answering nothing: over half of the 400
  // deals answered, and more than ten with a wildcard.
  EXPECT_GT(answered, 200);
  EXPECT_GT(withWild, 10);
  EXPECT_GT(directAnswered, 200);
}

}  // namespace
