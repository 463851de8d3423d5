// Guan Dan robot lead: the bomb-chance table, the lead strategies by the
// seats' card counts, and hands the rules cannot read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Classes/common/Random.h"
#include "tests/guandan/test_robot_util.h"

using namespace gdtest;

namespace {

TEST(GuanDanRobotChance, EveryRowAtTheBandEdges) {
  const int counts[] = {9, 10, 15, 16, 20, 21, 22};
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
  ASSERT_EQ(sizeof rows / sizeof rows[0], static_cast<size_t>(kBombChanceRows));
  for (const Row& r : rows) {
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(BombChance(r.row, counts[i]), r.expected[i])
          << "row " << static_cast<int>(r.row) << " maker count " << counts[i];
    }
    EXPECT_EQ(BombChance(r.row, 0), A);
    EXPECT_EQ(BombChance(r.row, 255), r.expected[6]);
  }
  EXPECT_EQ(BombChance(static_cast<BombChanceRow>(10), 5), X);
  EXPECT_EQ(BombChance(static_cast<BombChanceRow>(200), 30), X);
}

struct LeadCase {
  const char* name;
  const char* hand;
  int next, prev, partner;
  const char* expected;
};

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
    EXPECT_EQ(Show(Bag(ResultCards(r))), Show(Bag(Parse(c.expected)))) << c.name;
    // The result is sorted high to low by logic value.
    const Cards out = ResultCards(r);
    for (size_t i = 1; i < out.size(); ++i) {
      EXPECT_GE(s.logic.GetCardLogicValue(out[i - 1]), s.logic.GetCardLogicValue(out[i])) << c.name;
    }
  }
}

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

}  // namespace
