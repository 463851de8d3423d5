// Guan Dan robot lead: the bomb-chance table, the lead strategies by the
// seats' card counts, and hands the rules cannot read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Classes/common/Random.h"
#include "tests/guandan/test_robot_util.h"

using namespace gdtest;

namespace {

// The counts sit on both sides of each band edge: below 10 is always, 10-15 and 16-20 are flat,
// and 21 and 22 each get their own column because some rows change there. TriplePairFromNextLevel
// drops to 20 at 21, and SequenceGeneric and BombAny drop to 5.
TEST(GuanDanRobotChance, EveryRowAtTheBandEdges) {
  const int counts[] = {9, 10, 15, 16, 20, 21, 22};
  // Sentinel results for "bomb without a roll" and "never a bomb"; the follow tests draw no roll
  // in either case.
  const int A = kBombChanceAlways, X = kBombChanceNever;
  struct Row {
    BombChanceRow row;
    int expected[7];
  };
  const Row rows[] = {
      {BombChanceRow::SingleGeneric, {A, 60, 60, 25, 25, 25, 5}},
      {BombChanceRow::SingleFromNext, {A, 40, 40, 15, 15, 15, X}},
      {BombChanceRow::PairGeneric, {A, 60, 60, 25, 25, 25, 5}},
      {BombChanceRow::PairFromNextHigh, {A, 40, 40, 15, 15, 15, X}},
      {BombChanceRow::TriplePairGeneric, {A, 80, 80, 40, 40, 40, 20}},
      {BombChanceRow::TriplePairFromNextLevel, {A, 80, 80, 40, 40, 20, 20}},
      {BombChanceRow::TriplePairFromNextHigh, {A, 60, 60, 25, 25, 25, 10}},
      {BombChanceRow::SequenceGeneric, {A, 60, 60, 25, 25, 5, 5}},
      {BombChanceRow::SequenceFromNext, {A, 60, 60, 25, 25, 25, 5}},
      {BombChanceRow::BombAny, {A, 60, 60, 25, 25, 5, 5}},
  };
  // Keeps the table in step with the enum: every BombChanceRow must have exactly one row here.
  ASSERT_EQ(sizeof rows / sizeof rows[0], static_cast<size_t>(kBombChanceRows));
  for (const Row& r : rows) {
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(BombChance(r.row, counts[i]), r.expected[i])
          << "row " << static_cast<int>(r.row) << " maker count " << counts[i];
    }
    // Zero cards falls in the lowest band, and 255 reads as the 22-and-up column.
    EXPECT_EQ(BombChance(r.row, 0), A);
    EXPECT_EQ(BombChance(r.row, 255), r.expected[6]);
  }
  // Row values past the last enum entry give never rather than reading outside the table.
  EXPECT_EQ(BombChance(static_cast<BombChanceRow>(10), 5), X);
  EXPECT_EQ(BombChance(static_cast<BombChanceRow>(200), 30), X);
}

struct LeadCase {
  const char* name;
  const char* hand;
  int next, prev, partner;
  const char* expected;
};

// The three counts are next, previous and partner, as passed to PlayCardActive, so {10, 3, 10}
// puts only the previous seat at three cards.
TEST(GuanDanRobotLead, Scenarios) {
  const LeadCase cases[] = {
      {"one combination is led whole", "30 31 40 41 50 51", 10, 10, 10, "30 31 40 41 50 51"},
      {"triple and pair led whole", "K0 K1 K2 40 41", 10, 10, 10, "K0 K1 K2 40 41"},
      {"three cards: two triples make a triple with pair", "50 51 52 90 91 92", 10, 3, 10,
       "90 91 92 50 51"},
      {"three cards: the lowest triple takes the aces anyway", "30 31 32 A0 A1 K0 92", 10, 3, 10,
       "30 31 32 A0 A1"},
      {"three cards at next with partner out", "30 31 32 A0 A1 K0 92", 3, 10, 0,
       "30 31 32 A0 A1"},
      {"next at two with partner in: partner one leads the first single", "30 31 80 K1 K2 Q0", 2,
       10, 1, "80"},
      {"one card: only singles, the strongest goes", "30 71 92 K3", 10, 1, 10, "K3"},
      {"one card: singles are kept back", "30 71 71 K3 K2", 10, 1, 10, "71 71"},
      {"two cards: only pairs, one card of the first pair", "30 31 80 81", 10, 2, 10, "30"},
      {"two cards: pairs are kept back", "30 31 80 K1 K2", 10, 2, 10, "80"},
      {"partner at two: the first pair", "30 50 51 K0 K1 92", 10, 10, 2, "50 51"},
      {"pair with nine cards takes the first triple", "30 31 90 91 92 50 72 J0 K1", 10, 10, 10,
       "30 31 90 91 92"},
      {"pair with ten cards goes alone", "30 31 90 91 92 50 72 J0 K1 Q3", 10, 10, 10, "30 31"},
      {"lowest triple takes a pair below aces", "40 41 42 80 81 K2 Q1", 10, 10, 10,
       "40 41 42 80 81"},
      {"only bombs: the weakest", "90 91 92 93 50 51 52 53", 10, 10, 10, "50 51 52 53"},
      {"only bombs: a straight flush is weaker than six of a kind",
       "90 91 92 93 90 91 30 40 50 60 70", 10, 10, 10, "30 40 50 60 70"},
      {"only bombs with an opponent at one", "90 91 92 93 50 51 52 53", 10, 1, 10,
       "50 51 52 53"},
  };
  for (const LeadCase& c : cases) {
    RobotSetup s;
    const Cards hand = Parse(c.hand);
    OutCardResult r;
    ASSERT_TRUE(s.robot.PlayCardActive(hand.data(), N(hand), static_cast<uint8_t>(c.next),
                                       static_cast<uint8_t>(c.prev),
                                       static_cast<uint8_t>(c.partner), r));
    // Bag makes the comparison order-free, while Show keeps failure messages readable in card
    // notation.
    EXPECT_EQ(Show(Bag(ResultCards(r))), Show(Bag(Parse(c.expected)))) << c.name;
    // The result is sorted high to low by logic value.
    const Cards out = ResultCards(r);
    // Non-strict comparison, because equal logic values, such as the two 71s, may sit side by
    // side.
    for (size_t i = 1; i < out.size(); ++i) {
      EXPECT_GE(s.logic.GetCardLogicValue(out[i - 1]), s.logic.GetCardLogicValue(out[i])) << c.name;
    }
  }
}

// An empty hand, a 29-card hand and a hand with 0x5E, a byte outside the card notation, must all
// give an all-zero pass; the 0xAB fill exposes any stray byte.
TEST(GuanDanRobotLead, UnreadableHandsPass) {
  RobotSetup s;
  Cards big;
  for (int i = 0; i < 29; ++i) big.push_back(CardDeck108[i]);
  const Cards bad = {0x30, 0x31, 0x5E};
  const std::vector<Cards> hands = {Cards{}, big, bad};
  for (const Cards& hand : hands) {
    OutCardResult r;
    std::memset(&r, 0xAB, sizeof r);
    EXPECT_TRUE(s.robot.PlayCardActive(hand.data(), N(hand), 10, 10, 10, r));
    EXPECT_EQ(r.count, 0) << hand.size();
    for (uint8_t b : r.cards) EXPECT_EQ(b, 0);
  }
  // A robot without a game logic refuses to read a hand.
  CGuanDanRobotAI lone;
  const Cards hand = Parse("30 31");
  EXPECT_FALSE(lone.AnalyseHand(hand.data(), N(hand)));
  OutCardResult r;
  EXPECT_TRUE(lone.PlayCardActive(hand.data(), N(hand), 10, 10, 10, r));
  EXPECT_EQ(r.count, 0);
}

// Twelve cards split into six combinations: three singles, pair of threes, triple of kings and
// bomb of nines (3 + 2 + 3 + 4). Combinations are ordered single, pair, triple, bomb, and within
// the singles from the five up to the small joker.
TEST(GuanDanRobotLead, AnalysedHandIsSortedWeakestFirstByRobotOrder) {
  RobotSetup s;
  const Cards hand = Parse("K0 K1 K2 30 31 50 90 91 92 93 SJ A2");
  ASSERT_TRUE(s.robot.AnalyseHand(hand.data(), N(hand)));
  const CardComboList& combos = s.robot.AnalysedHand();
  ASSERT_FALSE(combos.empty());
  std::vector<int> types;
  for (const CardCombo& c : combos) types.push_back(c.type);
  // singles (5, A, small joker), pair 3s, triple Ks, bomb 9s
  EXPECT_EQ(types, (std::vector<int>{1, 1, 1, 2, 3, 9}));
  EXPECT_EQ(combos[0].cards[0], 0x05);
  EXPECT_EQ(combos[2].cards[0], 0x4E);
}


// Each predicate reads a per-type count array; the expected string holds one digit per predicate
// in the order of the comment below.
TEST(GuanDanRobotHand, Predicates) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> types;  // type, count
    const char* expected;  // OnlyTriples TriplesAndBombs OnlySingles SinglesAndBombs OnlyPairs
                           // PairsAndBombs OnlyBombs OneTripleAndBombs OneSingleAndBombs
                           // OnePairAndBombs
  };
  // An empty hand counts as only bombs. Types 8, 9 and 10 all count as bombs, but type 0 blocks
  // every predicate.
  const Case cases[] = {
      {"empty", {}, "0000001000"},
      {"two triples", {{3, 2}}, "1100000000"},
      {"two triples and a bomb", {{3, 2}, {9, 1}}, "0100000000"},
      {"two triples and a single", {{3, 2}, {1, 1}}, "0000000000"},
      {"one triple", {{3, 1}}, "0000000100"},
      {"one triple and a straight flush", {{3, 1}, {8, 1}}, "0000000100"},
      {"two singles", {{1, 2}}, "0011000000"},
      {"three singles and four jokers", {{1, 3}, {10, 1}}, "0001000000"},
      {"a single and a pair", {{1, 1}, {2, 1}}, "0000000000"},
      {"two pairs", {{2, 2}}, "0000110000"},
      {"one pair and a bomb", {{2, 1}, {9, 1}}, "0000000001"},
      {"bomb class only", {{9, 2}, {8, 1}, {10, 1}}, "0000001000"},
      {"an invalid combination is not a bomb", {{0, 1}, {9, 1}}, "0000000000"},
      {"a straight beside bombs", {{4, 1}, {9, 1}}, "0000000000"},
  };
  for (const Case& c : cases) {
    // Indexed by type number, so every type used in the cases must be below kGuanDanTypeCount.
    int h[kGuanDanTypeCount] = {};
    for (const auto& t : c.types) h[t.first] = t.second;
    std::string got;
    for (bool b : {CGuanDanRobotAI::HasOnlyTriples(h), CGuanDanRobotAI::HasTriplesAndBombs(h),
                   CGuanDanRobotAI::HasOnlySingles(h), CGuanDanRobotAI::HasSinglesAndBombs(h),
                   CGuanDanRobotAI::HasOnlyPairs(h), CGuanDanRobotAI::HasPairsAndBombs(h),
                   CGuanDanRobotAI::HasOnlyBombs(h), CGuanDanRobotAI::HasOneTripleAndBombs(h),
                   CGuanDanRobotAI::HasOneSingleAndBombs(h),
                   CGuanDanRobotAI::HasOnePairAndBombs(h)}) {
      got += b ? '1' : '0';
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The true cases leave at most one non-bomb play once bombs are set aside, such as a single or a
// triple with pair. Two singles, or a triple, pair and single, leave more and give false.
TEST(GuanDanRobotHand, FinishingApartFromBombs) {
  const std::pair<const char*, bool> cases[] = {
      {"30", true},
      {"70 90 91 92 93", true},
      {"90 91 92 93 J0 J1 J2 J3", true},
      {"30 31 32 50 51 90 91 92 93", true},
      {"30 50 90 91 92 93", false},
      {"30 31 32 50 51 70", false},
  };
  for (const auto& c : cases) {
    RobotSetup s;
    const Cards hand = Parse(c.first);
    ASSERT_TRUE(s.robot.AnalyseHand(hand.data(), N(hand)));
    EXPECT_EQ(s.robot.IsFinishingApartFromBombs(), c.second) << c.first;
  }
}

// At level 5 the fives are level cards, and the five of colour 0x20 is the wildcard.
TEST(GuanDanRobotHand, SingleCardPickersAndTurnLimits) {
  RobotSetup s(5);
  uint8_t out = 0;
  const auto load = [&](const char* text) {
    const Cards hand = Parse(text);
    ASSERT_TRUE(s.robot.AnalyseHand(hand.data(), N(hand)));
  };
  load("52 30 40");  // the only level card is the wildcard
  EXPECT_FALSE(s.robot.FindLevelCardOver(0x0D, out));
  load("50 51 53 50 K0");  // level cards held only in a bomb
  EXPECT_FALSE(s.robot.FindLevelCardOver(0x0D, out));
  load("51 30 K0");
  EXPECT_TRUE(s.robot.FindLevelCardOver(0x0D, out));
  EXPECT_EQ(out, 0x15);
  // Nothing is over the small joker here; a level card only beats cards up to the king.
  EXPECT_FALSE(s.robot.FindLevelCardOver(0x4E, out));

  load("BJ BJ SJ SJ 30");  // jokers inside four jokers do not count
  EXPECT_FALSE(s.robot.HasBigJokerOver(0x03));
  EXPECT_FALSE(s.robot.HasSmallJokerOver(0x03));
  load("BJ SJ 30");
  // "Over" is strict: the big joker is over the small one, but the small joker is not over itself.
  EXPECT_TRUE(s.robot.HasBigJokerOver(0x4E));
  EXPECT_FALSE(s.robot.HasSmallJokerOver(0x4E));

  // Turns of 1 to 27 cards are compared; 0 or 28 find nothing.
  load("K0 30");
  CardComboList found;
  Cards turn;
  for (int i = 0; i < 28; ++i) turn.push_back(CardDeck108[i]);
  // A failed search leaves found empty, as checked next.
  EXPECT_FALSE(s.robot.FindWeakestBeating(turn.data(), 28, GD_TYPE_SINGLE, found));
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(s.robot.FindWeakestBeating(turn.data(), 27, GD_TYPE_SINGLE, found));
  EXPECT_FALSE(s.robot.FindStrongestBeating(turn.data(), 0, GD_TYPE_SINGLE, found));
  const Cards nine = Parse("90");
  // At level 5 the three cannot beat a nine, so the king (0x0D) is the only and weakest beating
  // single.
  ASSERT_TRUE(s.robot.FindWeakestBeating(nine.data(), 1, GD_TYPE_SINGLE, found));
  EXPECT_EQ(found[0].cards[0], 0x0D);
}

}  // namespace
