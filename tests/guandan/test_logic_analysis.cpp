// Guan Dan hand analysis: extractors, straight candidates, decompositions,
// wildcard and joker placement, scores, sorters and the random services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanAIHelper.h"
#include "Classes/guandan/GuanDanGameLogic.h"
#include "tests/guandan/test_logic_util.h"

using namespace gdtest;

namespace {

// Appends the cards in the order given and counts them, so the stored order is the order in the
// list, which the Shape comparisons below depend on; callers keep to at most kGuanDanMaxCards
// cards.
CardCombo Combo(int type, const Cards& cards) {
  CardCombo combo;
  combo.type = static_cast<int8_t>(type);
  for (uint8_t card : cards) combo.cards[combo.count++] = card;
  return combo;
}

// Same as the card-list overload after Parse turns the text into card bytes.
CardCombo Combo(int type, const std::string& text) { return Combo(type, Parse(text)); }

// Copies only the first count slots, so unused slots of the combination never reach a comparison.
Cards CardsOf(const CardCombo& combo) { return Cards(combo.cards, combo.cards + combo.count); }

// Wraps each card as a one-card GD_TYPE_SINGLE combination, which is the shape AnalyseHand takes
// for its joker, wildcard and remaining-card lists.
CardComboList Singles(const Cards& cards) {
  CardComboList list;
  for (uint8_t card : cards) list.push_back(Combo(GD_TYPE_SINGLE, Cards{card}));
  return list;
}

// Builds a fresh distribution of the whole vector; the extractor and candidate tests then take
// cards out of it and inspect the counts that remain.
CardDistribution DistOf(const Cards& cards) {
  CardDistribution dist;
  CGuanDanGameLogic::AnalyseDistribution(cards.data(), N(cards), dist);
  return dist;
}

// Reduces a list to (type, cards) pairs so a whole decomposition, order included, is compared in
// one EXPECT_EQ.
std::vector<std::pair<int, Cards>> Shape(const CardComboList& list) {
  std::vector<std::pair<int, Cards>> shape;
  for (const CardCombo& combo : list) shape.emplace_back(combo.type, CardsOf(combo));
  return shape;
}

// Each test gets its own logic and helper; the helper is wired to the logic because wildcard,
// level and scoring calls read it, and an unwired helper is refused by AnalyseHand below.
class GuanDanAnalysis : public ::testing::Test {
 protected:
  GuanDanAnalysis() { helper.SetGameLogic(&logic); }

  // Splits a hand the way the robot does: jokers, wildcards, the rest as singles.
  bool Analyse(const Cards& hand, CardComboList& out) {
    // A card whose high nibble is 0x40 goes to the joker list before IsWildcard is asked, so a
    // joker never lands among the wildcards.
    Cards jokers, wild, rest;
    for (uint8_t card : hand) {
      if ((card & 0xF0) == 0x40) {
        jokers.push_back(card);
      } else if (logic.IsWildcard(card)) {
        wild.push_back(card);
      } else {
        rest.push_back(card);
      }
    }
    return helper.AnalyseHand(out, Singles(jokers), Singles(wild), Singles(rest));
  }

  // Every card of the hand appears exactly once and every combination holds
  // a play of its declared type once its wildcards are read.
  void ExpectSoundDecomposition(const Cards& hand, const CardComboList& out) {
    // Counting each card in two maps turns the check into a multiset comparison: a lost,
    // duplicated or invented card makes the final EXPECT_EQ fail.
    std::map<uint8_t, int> held, used;
    for (uint8_t card : hand) ++held[card];
    for (const CardCombo& combo : out) {
      ASSERT_GE(combo.count, 1);
      ASSERT_LE(combo.count, kGuanDanMaxCards);
      for (int i = 0; i < combo.count; ++i) ++used[combo.cards[i]];
      // Slots past count must stay zero, so a combination carries no stray bytes.
      for (int i = combo.count; i < kGuanDanMaxCards; ++i) EXPECT_EQ(combo.cards[i], 0);
      uint8_t cards[kGuanDanMaxCards];
      // Works on a copy: SortCardList and SubstituteWildcards rewrite the buffer in place, and the
      // combination under test must stay untouched.
      std::memcpy(cards, combo.cards, combo.count);
      const uint8_t n = static_cast<uint8_t>(combo.count);
      logic.SortCardList(cards, n, 0);
      logic.SubstituteWildcards(cards, n, cards);
      // The type read from the substituted cards must equal the declared one; the level is printed
      // because which card is wild depends on it.
      EXPECT_EQ(logic.GetCardType(cards, n), combo.type)
          << "level " << int(logic.GetMainValue()) << " combo type " << int(combo.type);
    }
    EXPECT_EQ(used, held);
  }

  CGuanDanGameLogic logic;
  CGuanDanAIHelper helper;
};

}  // namespace

TEST_F(GuanDanAnalysis, ComboScores) {
  struct Row {
    int type;
    const char* cards;
    int score;
  };
  // Each row is type, cards, expected score. At the default level a single 2 scores 2 and low
  // singles -4; bombs gain 2 per card from 4 at four cards to 12 at eight, and ten cards still
  // give 12; a two-card combination declared a bomb scores 0.
  const Row rows[] = {
      {1, "22", 2},   {1, "A0", 1},        {1, "80", -2},         {1, "K0", -2},
      {1, "BJ", -2},  {1, "SJ", -2},       {1, "70", -4},         {1, "30", -4},
      {2, "20 21", 4}, {2, "A0 A1", 2},    {2, "J0 J1", 0},       {2, "SJ SJ", 0},
      {2, "T0 T1", -1}, {2, "60 61", -1},  {2, "50 51", -2},      {3, "30 31 32", 0},
      {4, "30 41 52 63 70", 0},            {5, "30 31 40 41 50 51", 0},
      {6, "30 31 32 40 41 42", 0},         {7, "30 31 32 40 41", 0},
      {8, "30 40 50 60 70", 8},            {9, "30 31 32 33", 4},
      {9, "30 31 32 33 30", 6},            {9, "30 31 32 33 30 31", 8},
      {9, "30 31 32 33 30 31 32", 10},     {9, "30 31 32 33 30 31 32 33", 12},
      {9, "30 31 32 33 30 31 32 33 22 22", 12}, {9, "30 31", 0},
      {10, "BJ BJ SJ SJ", 12},             {0, "30 41", 0},
  };
  CardComboList all;
  int sum = 0;
  for (const Row& row : rows) {
    const CardCombo combo = Combo(row.type, row.cards);
    EXPECT_EQ(helper.ComboScore(combo), row.score) << row.type << ": " << row.cards;
    all.push_back(combo);
    sum += row.score;
  }
  // HandScore is the sum of the combination scores minus one per combination, so a hand split into
  // more pieces scores lower; an empty list scores 0.
  EXPECT_EQ(helper.HandScore(all), sum - static_cast<int>(all.size()));
  EXPECT_EQ(helper.HandScore({}), 0);
  // The level moves the +2 single from the 2s to the 9s.
  logic.SetMainValue(9);
  EXPECT_EQ(helper.ComboScore(Combo(1, "90")), 2);
  EXPECT_EQ(helper.ComboScore(Combo(1, "20")), -4);
}

TEST_F(GuanDanAnalysis, ExtractorsFollowTheirScans) {
  // Three aces and three kings pair up first; three queens stay a triple.
  CardDistribution dist = DistOf(Parse("A0 A1 A2 K0 K1 K2 Q0 Q1 Q2 J0 J1"));
  CardComboList out;
  CGuanDanAIHelper::ExtractTripleStraights(dist, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type, GD_TYPE_TRIPLE_STRAIGHT);
  EXPECT_EQ(CardsOf(out[0]), Parse("A0 A1 A2 K0 K1 K2"));
  CGuanDanAIHelper::ExtractTriples(dist, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(CardsOf(out[1]), Parse("Q0 Q1 Q2"));
  // Extractors lower the per-value counts of what they take but not dist.total, so the total still
  // says 11 after six aces and kings and three queens are gone.
  EXPECT_EQ(dist.total, 11);  // taking leaves the overall total alone
  EXPECT_EQ(dist.counts[0][kDistValueTotal] + dist.counts[12][kDistValueTotal], 0);

  // Two each of A, 2, 3: the main scan takes 3-2-A.
  dist = DistOf(Parse("A0 A1 20 21 30 31"));
  out.clear();
  CGuanDanAIHelper::ExtractPairStraights(dist, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(CardsOf(out[0]), Parse("30 31 20 21 A0 A1"));

  // Two each of A, K, Q, J: K-Q-J first, the aces stay a pair.
  dist = DistOf(Parse("A0 A1 K0 K1 Q0 Q1 J0 J1"));
  out.clear();
  CGuanDanAIHelper::ExtractPairStraights(dist, out);
  CGuanDanAIHelper::ExtractPairs(dist, out);
  EXPECT_EQ(Shape(out), (std::vector<std::pair<int, Cards>>{
                            {5, Parse("K0 K1 Q0 Q1 J0 J1")}, {2, Parse("A0 A1")}}));

  // The Q-K-A case after the scan.
  dist = DistOf(Parse("A0 A1 K0 K1 Q0 Q1"));
  out.clear();
  CGuanDanAIHelper::ExtractPairStraights(dist, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(CardsOf(out[0]), Parse("A0 A1 K0 K1 Q0 Q1"));

  // All eight cards of a value make one bomb.
  dist = DistOf(Parse("90 90 91 91 92 92 93 93"));
  out.clear();
  CGuanDanAIHelper::ExtractBombs(dist, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(CardsOf(out[0]), Parse("90 90 91 91 92 92 93 93"));
  EXPECT_EQ(helper.ComboScore(out[0]), 12);
}

TEST_F(GuanDanAnalysis, HandWithoutStraightsDecomposesInExtractorOrder) {
  // Twenty-seven cards, a full dealt hand, with no five consecutive values, so no straight
  // candidate exists and the result is fixed by extractor order: bombs, triple straight, triple,
  // pair straight, pair, single.
  const Cards hand = Parse(
      "30 31 32 33 20 20 21 21 23 50 51 52 60 61 62 Q0 Q1 Q2 80 81 90 91 T0 T1 K0 K1 A0");
  ASSERT_EQ(hand.size(), 27u);
  StraightCandidateList candidates;
  CGuanDanAIHelper::CollectStraightCandidates(hand.data(), N(hand), candidates);
  EXPECT_TRUE(candidates.empty());
  CardComboList out;
  ASSERT_TRUE(helper.AnalyseHand(out, {}, {}, Singles(hand)));
  EXPECT_EQ(Shape(out), (std::vector<std::pair<int, Cards>>{
                            {9, Parse("20 20 21 21 23")},
                            {9, Parse("30 31 32 33")},
                            {6, Parse("60 61 62 50 51 52")},
                            {3, Parse("Q0 Q1 Q2")},
                            {5, Parse("T0 T1 90 91 80 81")},
                            {2, Parse("K0 K1")},
                            {1, Parse("A0")},
                        }));
}

TEST_F(GuanDanAnalysis, StraightCandidates) {
  // Windows from the king down, then the ace-high one; the ace listed last.
  CardDistribution dist = DistOf(Parse("A0 20 30 40 50 60 T0 J0 Q0 K0"));
  StraightCandidateList found;
  // Candidate ids come from a counter shared by every call, so the test reads its value first and
  // expects the found candidates to take the next ids in turn.
  const uint32_t firstId = CGuanDanAIHelper::CandidateCounter();
  CGuanDanAIHelper::FindStraightCandidates(dist, found);
  // Windows from the king down give 6-5-4-3-2 and 5-4-3-2-A, then the ace-high K-Q-J-T-A last;
  // each is listed top card first.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(Cards(found[0].cards, found[0].cards + 5), Parse("60 50 40 30 20"));
  EXPECT_EQ(Cards(found[1].cards, found[1].cards + 5), Parse("50 40 30 20 A0"));
  EXPECT_EQ(Cards(found[2].cards, found[2].cards + 5), Parse("K0 Q0 J0 T0 A0"));
  for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].id, firstId + i);
  // Candidates that share a card conflict: the first two share 5 to 2, the last two share only the
  // ace, and the first and last share none.
  EXPECT_TRUE(found[0].ConflictsWith(found[1]));
  EXPECT_TRUE(found[1].ConflictsWith(found[2]));  // the ace
  EXPECT_FALSE(found[0].ConflictsWith(found[2]));

  // Colour choices nest with the top card outermost; the used cards lose one
  // colour count each while the value totals stay.
  dist = DistOf(Parse("30 40 50 60 70 71 31"));
  // With two 7s and two 3s the top card choice is outermost: both 3s are tried under 70 before 71
  // is tried, giving four candidates. Finding consumes one colour count per used card but leaves
  // the value total of the 7 at 2.
  CGuanDanAIHelper::FindStraightCandidates(dist, found);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(Cards(found[0].cards, found[0].cards + 5), Parse("70 60 50 40 30"));
  EXPECT_EQ(Cards(found[1].cards, found[1].cards + 5), Parse("70 60 50 40 31"));
  EXPECT_EQ(Cards(found[2].cards, found[2].cards + 5), Parse("71 60 50 40 30"));
  EXPECT_EQ(dist.counts[6][0] + dist.counts[6][1] + dist.counts[2][1], 0);
  EXPECT_EQ(dist.counts[6][kDistValueTotal], 2);

  // All four colours of five values: 4^5 choices in the one window.
  Cards four;
  for (int face = 3; face <= 7; ++face) {
    for (int c = 0; c < 4; ++c) four.push_back(static_cast<uint8_t>(face | (c << 4)));
  }
  dist = DistOf(four);
  CGuanDanAIHelper::FindStraightCandidates(dist, found);
  // Four colours of each of five values give 4 x 4 x 4 x 4 x 4 = 1024 candidates in the single 3-7
  // window.
  EXPECT_EQ(found.size(), 1024u);

  // The second pass finds the straights held twice.
  const Cards twice = Parse("30 40 50 60 70 30 40 50 60 70 81");
  StraightCandidateList all;
  // The first pass over the doubled cards finds 3-7 and 4-8; a second pass over what is left finds
  // 3-7 again, which conflicts with the first copy because both are built from the same card
  // bytes.
  CGuanDanAIHelper::CollectStraightCandidates(twice.data(), N(twice), all);
  ASSERT_EQ(all.size(), 3u);  // 3-7 and 4-8 in the first pass, 3-7 again
  EXPECT_EQ(Cards(all[2].cards, all[2].cards + 5), Parse("70 60 50 40 30"));
  EXPECT_TRUE(all[0].ConflictsWith(all[2]));
}

TEST_F(GuanDanAnalysis, OverlappingCandidatesTakeOnlyWhatIsThere) {
  CardDistribution dist = DistOf(Parse("30 40 50 60 70 71"));
  StraightCandidateList found;
  // FindStraightCandidates consumes counts, so it runs on a copy and ExtractCandidate then works
  // on the untouched distribution.
  CardDistribution scratch = dist;
  CGuanDanAIHelper::FindStraightCandidates(scratch, found);
  ASSERT_EQ(found.size(), 2u);
  CardComboList out;
  // Both candidates want 3-4-5-6 of colour 0; only the first fits, so one straight flush comes out
  // and the colour-1 7 stays unused.
  helper.ExtractCandidate(dist, {&found[0], &found[1]}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].type, GD_TYPE_STRAIGHT_FLUSH);
  EXPECT_EQ(dist.counts[6][1], 1);  // the 7 of colour 1 is still there
  for (int v = 0; v < 15; ++v) {
    // A count above 2 would show a value taken twice and wrapped below zero in an unsigned slot.
    EXPECT_LE(dist.counts[v][kDistValueTotal], 2) << v;  // nothing wrapped below zero
  }
}

TEST_F(GuanDanAnalysis, StraightsAndFlushesWinTheirScore) {
  CardComboList out;
  // Five mixed colours of 3-7 form one straight, output top card first.
  ASSERT_TRUE(Analyse(Parse("30 41 52 63 70"), out));
  EXPECT_EQ(Shape(out), (std::vector<std::pair<int, Cards>>{{4, Parse("70 63 52 41 30")}}));

  // The one-colour run is kept as a straight flush, score 8, and the spare 7 becomes a single.
  ASSERT_TRUE(Analyse(Parse("30 40 50 60 70 71"), out));
  EXPECT_EQ(Shape(out), (std::vector<std::pair<int, Cards>>{{8, Parse("70 60 50 40 30")},
                                                            {1, Parse("71")}}));
  // A straight held twice is taken twice.
  ASSERT_TRUE(Analyse(Parse("30 41 52 63 70 30 41 52 63 70"), out));
  EXPECT_EQ(Shape(out), (std::vector<std::pair<int, Cards>>{{4, Parse("70 63 52 41 30")},
                                                            {4, Parse("70 63 52 41 30")}}));
  // Two flushes in two colours beside a longer run of one of them.
  const Cards hand = Parse("30 40 50 60 70 80 90 31 41 51 61 71");
  // Colour 0 runs 3 to 9 and colour 1 runs 3 to 7; the expected result keeps two straight flushes
  // while every card is still accounted for.
  ASSERT_TRUE(Analyse(hand, out));
  ExpectSoundDecomposition(hand, out);
  int flushes = 0;
  for (const CardCombo& combo : out) flushes += combo.type == GD_TYPE_STRAIGHT_FLUSH;
  EXPECT_EQ(flushes, 2);
}

TEST_F(GuanDanAnalysis, PlaceWildcards) {
  // One copy of 0x22, the wildcard at the default level (0x21 is not one, as SmallServices
  // checks).
  const CardComboList w1 = Singles({0x22});
  struct Row {
    const char* name;
    CardComboList before;
    CardComboList wild;
    std::vector<std::pair<int, Cards>> after;
  };
  // Each row records where one wildcard goes and the exact order of the result. The rows show a
  // triple turned into a bomb, a triple straight split into a bomb and a triple, a pair grown into
  // a triple, the weakest bomb lengthened, a single made a pair, a lone wildcard kept as a single,
  // and two wildcards with nothing else paired.
  const Row rows[] = {
      {"strongest triple becomes a bomb",
       {Combo(3, "50 51 52"), Combo(3, "K0 K1 K2"), Combo(2, "90 91")},
       w1,
       {{9, Parse("K0 K1 K2 22")}, {3, Parse("50 51 52")}, {2, Parse("90 91")}}},
      {"two consecutive triples split into a bomb and a triple",
       {Combo(1, "30"), Combo(6, "60 61 62 50 51 52")},
       w1,
       {{1, Parse("30")}, {9, Parse("60 61 62 22")}, {3, Parse("50 51 52")}}},
      {"a pair before bombs and singles",
       {Combo(1, "A0"), Combo(9, "40 41 42 43"), Combo(2, "80 81"), Combo(2, "Q0 Q1")},
       w1,
       {{3, Parse("Q0 Q1 22")}, {2, Parse("80 81")}, {9, Parse("40 41 42 43")}, {1, Parse("A0")}}},
      {"the weakest bomb grows",
       {Combo(1, "30"), Combo(9, "K0 K1 K2 K3"), Combo(9, "40 41 42 43")},
       w1,
       {{9, Parse("40 41 42 43 22")}, {9, Parse("K0 K1 K2 K3")}, {1, Parse("30")}}},
      {"a single becomes a pair", {Combo(4, "30 41 52 63 70"), Combo(1, "90")}, w1,
       {{2, Parse("90 22")}, {4, Parse("30 41 52 63 70")}}},
      {"nothing takes it: a single of its own", {Combo(4, "30 41 52 63 70")}, w1,
       {{4, Parse("30 41 52 63 70")}, {1, Parse("22")}}},
      {"two wildcards and nothing else", {}, Singles({0x22, 0x22}), {{2, Parse("22 22")}}},
  };
  for (const Row& row : rows) {
    CardComboList combos = row.before;
    helper.PlaceWildcards(row.wild, combos);
    EXPECT_EQ(Shape(combos), row.after) << row.name;
  }
}

TEST_F(GuanDanAnalysis, AddJokers) {
  struct Row {
    CardComboList jokers;
    std::vector<std::pair<int, Cards>> added;
  };
  // Each row is the joker list and what it appends after the existing single 3. Four loose jokers
  // merge into one joker bomb, type 10; other joker combinations are appended as they are; a
  // triple in the joker list appends nothing.
  const Row rows[] = {
      {{}, {}},
      {Singles(Parse("SJ BJ SJ BJ")), {{10, Parse("BJ BJ SJ SJ")}}},
      {{Combo(1, "SJ"), Combo(2, "BJ BJ")}, {{1, Parse("SJ")}, {2, Parse("BJ BJ")}}},
      {{Combo(2, "SJ SJ"), Combo(1, "BJ")}, {{2, Parse("SJ SJ")}, {1, Parse("BJ")}}},
      {{Combo(1, "BJ")}, {{1, Parse("BJ")}}},
      {{Combo(8, "30 40 50 60 70"), Combo(1, "SJ")},
       {{8, Parse("30 40 50 60 70")}, {1, Parse("SJ")}}},
      {{Combo(10, "BJ BJ SJ SJ")}, {{10, Parse("BJ BJ SJ SJ")}}},
      {{Combo(3, "50 51 52")}, {}},
  };
  for (const Row& row : rows) {
    // Every row starts from one single 3, so a row only has to list what AddJokers appends after
    // it.
    CardComboList combos = {Combo(1, "30")};
    CGuanDanAIHelper::AddJokers(row.jokers, combos);
    std::vector<std::pair<int, Cards>> expected = {{1, Parse("30")}};
    expected.insert(expected.end(), row.added.begin(), row.added.end());
    EXPECT_EQ(Shape(combos), expected);
  }
}

TEST_F(GuanDanAnalysis, AnalyseHandPlacesWildcardsAndJokers) {
  CardComboList out;
  const Cards hand = Parse("K0 K1 K2 50 51 52 22 BJ BJ SJ SJ");
  ASSERT_TRUE(Analyse(hand, out));
  // The wildcard joins the king triple as a four-card bomb, the 5s stay a triple and the four
  // jokers end last as the joker bomb.
  EXPECT_EQ(Shape(out), (std::vector<std::pair<int, Cards>>{{9, Parse("K0 K1 K2 22")},
                                                            {3, Parse("50 51 52")},
                                                            {10, Parse("BJ BJ SJ SJ")}}));
  // Jokers left in the hand list are not lost.
  ASSERT_TRUE(helper.AnalyseHand(out, {}, {}, Singles(Parse("30 SJ"))));
  ExpectSoundDecomposition(Parse("30 SJ"), out);
  // An empty hand gives an empty list.
  ASSERT_TRUE(helper.AnalyseHand(out, {}, {}, {}));
  EXPECT_TRUE(out.empty());
}

TEST_F(GuanDanAnalysis, AnalyseHandRefusesMalformedInput) {
  // The list starts non-empty so the checks can prove a refused call clears it.
  CardComboList out = {Combo(1, "30")};
  CGuanDanAIHelper unwired;
  // No SetGameLogic call, so the helper has no logic and refuses.
  EXPECT_FALSE(unwired.AnalyseHand(out, {}, {}, Singles(Parse("30"))));
  EXPECT_TRUE(out.empty());
  // 0x5A and 0x00 map to no card slot and are refused.
  EXPECT_FALSE(helper.AnalyseHand(out, {}, {}, Singles({0x03, 0x5A})));
  EXPECT_FALSE(helper.AnalyseHand(out, {}, {}, Singles({0x00})));
  // Twenty-nine cards are refused, whether in the hand list alone or split as nine jokers and
  // twenty other cards.
  Cards many(29, 0x03);
  EXPECT_FALSE(helper.AnalyseHand(out, {}, {}, Singles(many)));
  Cards split(20, 0x03);
  EXPECT_FALSE(helper.AnalyseHand(out, Singles(Cards(9, 0x4E)), {}, Singles(split)));
  // A negative count and a count of 29 in one combination are both refused before the cards are
  // read.
  CardCombo negative = Combo(1, "30");
  negative.count = -1;
  EXPECT_FALSE(helper.AnalyseHand(out, {}, {}, {negative}));
  negative.count = 29;
  EXPECT_FALSE(helper.AnalyseHand(out, {}, {}, {negative}));
  EXPECT_TRUE(out.empty());
}

// Dealt hands at every level: no card lost or duplicated, every combination a
// valid play of its type.
TEST_F(GuanDanAnalysis, DealtHandsDecomposeSoundly) {
  // A fixed seed makes the 150 deals repeat exactly; the level cycles 1 to 13 so every card value
  // serves as the wild level.
  cards::ScriptedRandom source;
  cards::ScopedRandomSource scope(source);
  source.Seed(20261215);
  for (int deal = 0; deal < 150; ++deal) {
    logic.SetMainValue(static_cast<uint8_t>(1 + deal % 13));
    uint8_t deck[kGuanDanDeckSize];
    CGuanDanGameLogic::RandCardList(deck, kGuanDanDeckSize);
    for (int seat = 0; seat < 4; ++seat) {
      // The 108-card deck is cut into four consecutive 27-card hands.
      const Cards hand(deck + seat * 27, deck + seat * 27 + 27);
      CardComboList out;
      ASSERT_TRUE(Analyse(hand, out));
      ExpectSoundDecomposition(hand, out);
      // Stops at the first failure so one broken case does not repeat across hundreds of hands.
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
  }
}

TEST_F(GuanDanAnalysis, AdversarialHandStaysSound) {
  // All four colours of 3..9 but one card: thousands of straight candidates.
  Cards hand;
  // Four colours of each value from 3 to 9 minus the last card pushed: 27 cards.
  for (int face = 3; face <= 9; ++face) {
    for (int c = 0; c < 4; ++c) hand.push_back(static_cast<uint8_t>(face | (c << 4)));
  }
  hand.pop_back();
  StraightCandidateList candidates;
  CGuanDanAIHelper::CollectStraightCandidates(hand.data(), N(hand), candidates);
  // Overlapping windows and colour choices give more than 2000 candidates; the analysis must still
  // finish with a sound result.
  EXPECT_GT(candidates.size(), 2000u);
  CardComboList out;
  ASSERT_TRUE(Analyse(hand, out));
  ExpectSoundDecomposition(hand, out);
  // Five straights of which four are flushes beat anything with fewer.
  int flushes = 0;
  for (const CardCombo& combo : out) flushes += combo.type == GD_TYPE_STRAIGHT_FLUSH;
  EXPECT_GE(flushes, 3);
}

TEST_F(GuanDanAnalysis, SortersOrderByPriorityThenStrength) {
  CardComboList combos = {
      Combo(1, "30"), Combo(9, "K0 K1 K2 K3"), Combo(3, "50 51 52"), Combo(1, "A0"),
      Combo(9, "40 41 42 43"), Combo(3, "K0 K1 22"), Combo(2, "90 91"), Combo(10, "BJ BJ SJ SJ"),
  };
  // SortCombos gives the lead order: triples, pairs, bombs, singles, then the joker bomb. Within a
  // type the stronger triple and single come first but the weaker bomb does.
  CardComboList lead = combos;
  helper.SortCombos(lead);
  EXPECT_EQ(Shape(lead), (std::vector<std::pair<int, Cards>>{
                             {3, Parse("K0 K1 22")}, {3, Parse("50 51 52")}, {2, Parse("90 91")},
                             {9, Parse("40 41 42 43")}, {9, Parse("K0 K1 K2 K3")},
                             {1, Parse("A0")}, {1, Parse("30")}, {10, Parse("BJ BJ SJ SJ")}}));
  ComboSorter robot(kRobotComboPriority);
  robot.SetGameLogic(&logic);
  CardComboList weak = combos;
  // stable_sort keeps equal combinations in input order; the robot order runs from singles up to
  // the joker bomb, weakest first within each type.
  std::stable_sort(weak.begin(), weak.end(), robot);
  EXPECT_EQ(Shape(weak), (std::vector<std::pair<int, Cards>>{
                             {1, Parse("30")}, {1, Parse("A0")}, {2, Parse("90 91")},
                             {3, Parse("50 51 52")}, {3, Parse("K0 K1 22")},
                             {9, Parse("40 41 42 43")}, {9, Parse("K0 K1 K2 K3")},
                             {10, Parse("BJ BJ SJ SJ")}}));
  // Priority 0 for triples, 9 for the joker bomb and 10 for type 0 match the lead order above.
  EXPECT_EQ(helper.GetTypePriority(3), 0);
  EXPECT_EQ(helper.GetTypePriority(10), 9);
  EXPECT_EQ(helper.GetTypePriority(0), 10);
}

TEST_F(GuanDanAnalysis, SmallServices) {
  struct Finish {
    CardComboList list;
    bool finishing;
  };
  // One combination, or a triple with a pair in either order, counts as finishing; two pairs,
  // three combinations and an empty list do not.
  const Finish finishes[] = {
      {{Combo(4, "30 41 52 63 70")}, true},
      {{Combo(3, "50 51 52"), Combo(2, "90 91")}, true},
      {{Combo(2, "90 91"), Combo(3, "50 51 52")}, true},
      {{Combo(2, "90 91"), Combo(2, "50 51")}, false},
      {{Combo(3, "50 51 52"), Combo(2, "90 91"), Combo(1, "30")}, false},
      {{}, false},
  };
  for (const Finish& f : finishes) EXPECT_EQ(CGuanDanAIHelper::IsFinishingHand(f.list), f.finishing);

  const CardComboList list = {Combo(3, "50 51 52"), Combo(1, "BJ"), Combo(1, "30")};
  // Counters are indexed by type and start at zero: two singles, one triple, five cards.
  int counters[kGuanDanTypeCount] = {};
  CGuanDanAIHelper::CountCombosByType(list, counters);
  EXPECT_EQ(counters[1], 2);
  EXPECT_EQ(counters[3], 1);
  EXPECT_EQ(CGuanDanAIHelper::CountCards(list), 5);

  uint8_t cards[kGuanDanMaxCards];
  uint8_t n = 0;
  // The flattened cards come out strongest first with the joker ahead, as the two expected lists
  // show.
  ASSERT_TRUE(helper.CombosToCards(list, cards, n));
  EXPECT_EQ(Cards(cards, cards + n), Parse("BJ 52 51 50 30"));
  ASSERT_TRUE(helper.ComboToCards(Combo(2, "90 BJ"), cards, n));
  EXPECT_EQ(Cards(cards, cards + n), Parse("BJ 90"));
  // Six five-card straights hold more cards than the buffer, so the call fails and leaves n at 0.
  CardComboList tooMany(6, Combo(4, "30 41 52 63 70"));
  EXPECT_FALSE(helper.CombosToCards(tooMany, cards, n));
  EXPECT_EQ(n, 0);

  CardComboList wild, rest;
  // The wildcard goes to one list as a single and the other cards to the rest as singles; with no
  // wildcard present the call fails and both lists stay empty.
  ASSERT_TRUE(helper.SplitOutWildcards(Combo(3, "50 22 51"), wild, rest));
  EXPECT_EQ(Shape(wild), (std::vector<std::pair<int, Cards>>{{1, Parse("22")}}));
  EXPECT_EQ(Shape(rest), (std::vector<std::pair<int, Cards>>{{1, Parse("50")}, {1, Parse("51")}}));
  EXPECT_FALSE(helper.SplitOutWildcards(Combo(3, "50 20 51"), wild, rest));
  EXPECT_TRUE(wild.empty() && rest.empty());
  EXPECT_TRUE(helper.HasWildcard(Combo(1, "22")));
  EXPECT_FALSE(helper.HasWildcard(Combo(1, "21")));
}

TEST_F(GuanDanAnalysis, CheckDistribution) {
  CardDistribution deck;
  // The full 108-card deck must pass; each bad row breaks a card-count or slot rule.
  CGuanDanGameLogic::AnalyseDistribution(CardDeck108, kGuanDanDeckSize, deck);
  EXPECT_TRUE(CGuanDanAIHelper::CheckDistribution(deck));
  struct Row {
    const char* name;
    Cards cards;
  };
  const Row bad[] = {
      {"three copies of one card", {0x05, 0x05, 0x05}},
      {"a joker face with a suit colour", {0x0E}},
      {"a suited face with the joker colour", {0x41}},
      {"a byte with no slot", {0x03, 0x57}},
  };
  for (const Row& row : bad) {
    EXPECT_FALSE(CGuanDanAIHelper::CheckDistribution(DistOf(row.cards))) << row.name;
  }
  // Raising one value total or lowering the overall total also fails, so the check compares the
  // stored totals against the colour counts.
  CardDistribution tampered = deck;
  ++tampered.counts[3][kDistValueTotal];
  EXPECT_FALSE(CGuanDanAIHelper::CheckDistribution(tampered));
  tampered = deck;
  --tampered.total;
  EXPECT_FALSE(CGuanDanAIHelper::CheckDistribution(tampered));
}

TEST(GuanDanRandom, SeedAddsTheCounterAndWrapsItAboveTheLimit) {
  cards::ScriptedRandom source;
  source.SetSeedWord(1000);
  cards::ScopedRandomSource scope(source);
  // The seed counter is shared by every test, so it is saved here and restored at the end.
  const uint32_t saved = CGuanDanAIHelper::SeedCounter();
  CGuanDanAIHelper::SetSeedCounter(7);
  // Seed feeds seed word plus counter, then raises the counter: 1000 + 7 = 1007 is fed and the
  // counter becomes 8. From 99999999 the next call feeds 1000 + 99999999 and the counter wraps to
  // 0.
  CGuanDanAIHelper::Seed();
  EXPECT_EQ(CGuanDanAIHelper::SeedCounter(), 8u);
  CGuanDanAIHelper::SetSeedCounter(99999998);
  CGuanDanAIHelper::Seed();
  EXPECT_EQ(CGuanDanAIHelper::SeedCounter(), 99999999u);
  CGuanDanAIHelper::Seed();
  EXPECT_EQ(CGuanDanAIHelper::SeedCounter(), 0u);
  EXPECT_EQ(source.seeds(), (std::vector<uint32_t>{1007, 1000 + 99999998u, 1000 + 99999999u}));
  CGuanDanAIHelper::SetSeedCounter(saved);
}

TEST(GuanDanRandom, ShuffleFollowsTheDraws) {
  // Seven scripted draws: Shuffle takes one per element, four for the first array, three for the
  // second and none for a zero length, checked by the draw count at the end.
  cards::ScriptedRandom source({0, 0, 0, 0, 2, 1, 0});
  cards::ScopedRandomSource scope(source);
  uint8_t cards[4] = {0x01, 0x02, 0x03, 0x04};
  CGuanDanAIHelper::Shuffle(cards, 4);
  EXPECT_EQ(Cards(cards, cards + 4), (Cards{0x01, 0x04, 0x03, 0x02}));
  uint8_t three[3] = {0x0A, 0x0B, 0x0C};
  CGuanDanAIHelper::Shuffle(three, 3);  // draws 2, 1, 0
  EXPECT_EQ(Cards(three, three + 3), (Cards{0x0C, 0x0B, 0x0A}));
  CGuanDanAIHelper::Shuffle(three, 0);
  EXPECT_EQ(source.draws(), 7);
}
