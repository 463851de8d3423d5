/*
 * Tests the plain search, SearchOutCard, on listed cases, on guarded inputs and over seeded whole
 * games. It also covers land scoring, the split-bomb search and the two-list search. Expected
 * plays are compared as logic values through H and V, so the colour the search chooses does not
 * matter except where bytes are compared directly. The soak test builds each deal with
 * RandCardList while a ScriptedRandom is installed and given the game seed. Each of the three
 * players answers only from its own hand and the current turn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Classes/common/Random.h"
#include "tests/common/SoakHarness.h"
#include "tests/doudizhu/test_rules_cards.h"

using namespace ddz_test;
using namespace GAME_LOGIC_DOUDIZHU;

namespace {

// Marks the whole buffer with 0xAB, then checks two things: the returned flag agrees with
// result[0] > 0, and every byte after the play was zeroed. For example, a two-card play must leave
// bytes 3..255 at 0.
Cards Search(const CDouDiZhuGameLogic& logic, const Cards& hand, const Cards& turn, bool* found = nullptr) {
  uint8_t result[256];
  std::memset(result, 0xAB, sizeof result);
  const bool ok = logic.SearchOutCard(hand.data(), U8(hand.size()), turn.data(), U8(turn.size()), result);
  if (found) *found = ok;
  EXPECT_EQ(ok, result[0] > 0);
  for (int i = 1 + result[0]; i < 256; ++i) EXPECT_EQ(result[i], 0) << "buffer not cleared at " << i;
  return Cards(result + 1, result + 1 + result[0]);
}

}  // namespace

// Hand and turn are sorted with H before the search. An empty expected play means the search must
// report nothing found.
TEST(DdzPlainSearch, Cases) {
  struct Row {
    const char* hand;
    const char* turn;
    const char* play;  // "" = pass
  } rows[] = {
      {"3 3 5 9 K", "", "3 3"},                    // lead the lowest value, all its cards
      {"4 4 4 4 9 K", "", "4 4 4 4"},
      {"6 9 K", "", "6"},
      {"3 K J J", "10", "K"},                      // singles before pairs
      {"3 J J", "10", "J"},                        // then one card of a pair
      {"3 4 7 7 7", "5 5", "7 7"},                 // two cards of a three
      {"3 4 7 7 7 7", "5 5", "7 7 7 7"},           // fours are never split: the bomb
      {"6 7 8 9 10 J Q K", "5 6 7 8 9", "10 9 8 7 6"},
      {"6 7 8 9 10 J Q K", "9 10 J Q K", ""},
      {"3 3 4 4 5 5 6 6 8 8", "3 3 4 4 5 5", "6 6 5 5 4 4"},
      {"J J J 5 5", "9 9 9 4", "J J J 5"},
      {"J J J 5 5 3", "9 9 9 4", "J J J 3"},
      {"J J J 5 5 8 8", "9 9 9 4 4", "J J J 5 5"},
      {"8 8 8 9 9 9 3 4 6", "5 5 5 6 6 6 3 4", "9 9 9 8 8 8 3 4"},
      {"9 9 9 10 10 10 J J J", "3 3 3 4 4 4", "10 10 10 9 9 9"},
      {"5 5 5 5 9 9 9 9 3", "6 6 6 6 3 4", "5 5 5 5"},  // any bomb beats a four with two
      {"W w 3", "6 6 6 6 3 3 4 4", "W w"},
      {"3 4", "6 6 6 6 3 4", ""},
      {"7 7 7 7 9 9 9 9 W w", "8 8 8 8", "9 9 9 9"},
      {"7 7 7 7 W w", "8 8 8 8", "W w"},
      {"2 2 2 2 A", "W w", ""},
      {"3 3 3 3 4", "2", "3 3 3 3"},
      // Three 7s with the fourth 7 as a kicker would be four 7s with cards, no answer: the next
      // top is taken instead.
      {"8 8 8 7 7 7 7 9 9 9", "4 4 4 5 5 5 3 6", "9 9 9 8 8 8 7 7"},
  };
  CDouDiZhuGameLogic logic;
  for (const Row& r : rows) {
    bool found = false;
    const Cards play = Search(logic, H(r.hand), H(r.turn), &found);
    EXPECT_EQ(Values(play), V(r.play)) << r.hand << " / " << r.turn;
    // found must be true exactly when a play is expected, so a pass is never reported as success.
    EXPECT_EQ(found, *r.play != 0);
  }
}

// Each of these inputs gives an empty result and false: an empty hand, a hand shorter than the
// turn, a 21-card hand, a 250-card turn, and a hand holding the byte 0x00.
TEST(DdzPlainSearch, GuardsShortAndOversizedInput) {
  CDouDiZhuGameLogic logic;
  bool found = true;
  EXPECT_TRUE(Search(logic, {}, {}, &found).empty());     // empty hand, no turn
  EXPECT_FALSE(found);
  EXPECT_TRUE(Search(logic, {}, H("3"), &found).empty());
  EXPECT_TRUE(Search(logic, H("9 9"), H("3 3 3 4 4 4 5 5 5 6 6 6"), &found).empty());  // shorter than the turn
  EXPECT_TRUE(Search(logic, H("9 9 9"), H("3 3 3 4 4 4 5 6"), &found).empty());
  EXPECT_TRUE(Search(logic, Cards(21, 0x03), H("3"), &found).empty());
  EXPECT_TRUE(Search(logic, H("3"), Cards(250, 0x05), &found).empty());
  Cards bad = H("3 4 5");
  bad[0] = 0x00;
  EXPECT_TRUE(Search(logic, bad, {}, &found).empty());
  EXPECT_FALSE(found);
}

// Three plain-search players play seeded deals to the end.
TEST(DdzPlainSearch, SoakPlaysLegalGamesToTheEnd) {
  CDouDiZhuGameLogic logic;
  cards::ScriptedRandom random;
  // The scoped source lives for the whole test, so each RandCardList call below draws on `random`
  // as seeded for that game.
  cards::ScopedRandomSource use(random);
  soak::Game g;
  // The leader, seed % 3, takes deck cards 51..53. Its hand is sorted again because the appended
  // cards are not in order.
  g.deal = [&](uint32_t seed, std::vector<soak::Cards>& hands, int& leader) {
    random.SetSeedWord(seed);
    uint8_t deck[54];
    logic.RandCardList(deck, 54);
    for (int s = 0; s < 3; ++s) hands[s] = Sorted(Cards(deck + 17 * s, deck + 17 * s + 17));
    leader = static_cast<int>(seed % 3);
    hands[leader].insert(hands[leader].end(), deck + 51, deck + 54);
    hands[leader] = Sorted(hands[leader]);
  };
  g.play = [&](int, const soak::Cards& hand, const soak::Cards& turn, int) {
    return Search(logic, hand, turn);
  };
  // Plays are sorted before typing. The MinPlayCount cases show that an unsorted straight gets no
  // play type.
  g.validType = [&](const soak::Cards& p) {
    const Cards s = Sorted(p);
    return logic.GetCardType(s.data(), U8(s.size())) != 0;
  };
  g.beats = [&](const soak::Cards& turn, const soak::Cards& p) {
    const Cards s = Sorted(p);
    return logic.CompareCard(turn.data(), s.data(), U8(turn.size()), U8(s.size()));
  };
  // All 300 games must finish with no failure text.
  const soak::Result r = soak::Run(g, 300, 1000);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.games, 300);
}

// Stores a 20-card bid set and seat 1's hand, then asks LandScore for seat 1 given the score
// passed. In every row the wanted answer is either 0 or above that score. For example, the same
// cards give 1 at score 0 but 0 at score 1.
TEST(DdzLandScore, Cases) {
  struct Row {
    const char* bid;   // 20 cards
    const char* seat;  // the seat's stored hand
    int score;
    int want;
  } rows[] = {
      {"W w 2 2 3 4 5 6 7 8 9 10 J Q K A 3 4 5 6", "5 5 5 5 3 4 7 9 J K", 0, 3},
      {"3 3 4 4 5 5 6 6 7 7 8 8 9 9 10 10 J J Q Q", "5 5 5 5", 0, 0},  // no twos or jokers
      {"w 2 3 3 5 5 7 7 9 9 J J K K 4 6 8 10 Q A", "3 5 7 9 J K 2", 0, 1},
      {"w 2 3 3 5 5 7 7 9 9 J J K K 4 6 8 10 Q A", "3 5 7 9 J K 2", 1, 0},
      {"w 2 3 3 5 5 7 7 9 9 J J K K 4 6 8 10 Q A", "3 3 3 5 7", 1, 2},  // a three: strong
      {"w 2 3 3 5 5 7 7 9 9 J J K K 4 6 8 10 Q A", "3 3 3 5 7", 2, 0},
      {"W 2 2 2 2 3 3 3 4 5 5 5 7 9 10 J K A A A", "3 5 7 9 J K", 1, 2},  // four big, weak
      {"W 2 2 2 2 3 3 3 4 5 5 5 7 9 10 J K A A A", "3 5 7 9 J K", 2, 0},
  };
  for (const Row& r : rows) {
    CDouDiZhuGameLogic logic;
    const Cards bid = H(r.bid), seat = H(r.seat);
    ASSERT_EQ(bid.size(), 20u) << r.bid;
    logic.SetLandScoreCardData(bid.data(), 20);
    logic.SetUserCard(1, seat.data(), U8(seat.size()));
    EXPECT_EQ(logic.LandScore(1, U8(r.score)), r.want) << r.bid << " / " << r.seat;
  }
  // With nothing stored, and for the out-of-range seats 3 and -1, the score is 0.
  CDouDiZhuGameLogic logic;
  EXPECT_EQ(logic.LandScore(0, 0), 0);  // nothing stored yet
  EXPECT_EQ(logic.LandScore(3, 0), 0);
  EXPECT_EQ(logic.LandScore(-1, 0), 0);
}

// The 9s and aces appear in colours 0 and 1 in the first list and in colours 2 and 3 in the
// second. The 6s lack colour 3, so they never qualify. The last argument must be exceeded: at 9
// the 9s no longer qualify and the aces are next, and at 14 nothing qualifies.
TEST(DdzSplitBomb, LowestValueHeldInAllColoursOfBothLists) {
  CDouDiZhuGameLogic logic;
  const Cards first = Raw("x09 x19 x06 x16 x01 x11"), second = Raw("x29 x39 x26 x21 x31");
  uint8_t out[4];
  uint8_t n = 0;
  EXPECT_TRUE(logic.SearchSplitBomb(first.data(), 6, second.data(), 5, out, n, 0));
  EXPECT_EQ(Cards(out, out + n), Raw("x09 x19 x29 x39"));
  EXPECT_TRUE(logic.SearchSplitBomb(first.data(), 6, second.data(), 5, out, n, 9));
  EXPECT_EQ(Cards(out, out + n), Raw("x01 x11 x21 x31"));  // the ace as value 1
  EXPECT_FALSE(logic.SearchSplitBomb(first.data(), 6, second.data(), 5, out, n, 14));
  // Cutting the first list to three cards leaves only two 9s and one 6, so no value is held in all
  // four colours, and n falls back to 0.
  EXPECT_FALSE(logic.SearchSplitBomb(first.data(), 3, second.data(), 5, out, n, 0));
  EXPECT_EQ(n, 0);
}

// The answer may take cards from both lists together. For example, 9 3 plus 9 K answers 5 5 with a
// 9 from each list. result is reused across runs, and only its first result[0] + 1 bytes are read.
TEST(DdzTwoListSearch, AnswersFromBothLists) {
  CDouDiZhuGameLogic logic;
  uint8_t result[256];
  auto run = [&](const char* a, const char* b, const char* turn) {
    const Cards x = H(a), y = H(b), t = H(turn);
    logic.SearchOutCardFromTwoLists(x.data(), U8(x.size()), y.data(), U8(y.size()), t.data(), U8(t.size()), result);
    return Values(result + 1, result[0]);
  };
  EXPECT_EQ(run("3 K", "5 9 A", "8"), V("9"));
  EXPECT_EQ(run("9 3", "9 K", "5 5"), V("9 9"));
  EXPECT_EQ(run("9", "9 K", "5 5"), V(""));                       // first list too short
  EXPECT_EQ(run("9 9 3 4", "9 K", "5 5 5"), V("9 9 9"));
  EXPECT_EQ(run("6 7 8 3 4", "9 10", "3 4 5 6 7"), V("10 9 8 7 6"));
  EXPECT_EQ(run("6 6 6 3", "5 5 J", "4 4 4 9"), V("6 6 6 3"));
  // The answer is the three with a single, not the bomb of 5s held in the second list.
  EXPECT_EQ(run("9 9 9 3 3", "5 5 5 5", "8 8 8 4"), V("9 9 9 3"));
  EXPECT_EQ(run("3 3", "5", "W w"), V(""));
}
