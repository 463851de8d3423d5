// Hand analysis of rank-count rows: extraction orders, wings, the preference between analyses
// and the weak count.
#include <gtest/gtest.h>

#include <random>

#include "tests/doudizhu/test_dealer_support.h"

namespace {

using ddz_dealer::CDouDiZhuCardDealer;
using ddz_dealer::HandAnalysis;
using namespace ddz_dealer_test;

std::string Analyse(const std::string& names) {
  HandAnalysis h;
  CDouDiZhuCardDealer::GetInstance()->AnalyseRow(h, Row(names));
  return Describe(h);
}

struct AnalysisCase {
  const char* row;
  const char* expected;
};

TEST(DealerAnalysis, RowsGiveTheirCombinations) {
  const AnalysisCase cases[] = {
      // Adjacent pairs already form a pair run, two of them suffice.
      {"3 3 4 4 5 5", "pairrun 3x3"},
      {"3 3 4 4", "pairrun 3x2"},
      {"3 3 3 4 4 4", "plane 3x2"},
      // The plane scan resumes two past a failed run, so 6-6-6 7-7-7 stay triples.
      {"3 3 3 4 4 4 6 6 6 7 7 7", "triple 6,7 | plane 3x2"},
      // ... and 4-4-4 5-5-5 without 3s are missed the same way.
      {"4 4 4 5 5 5", "triple 4,5"},
      {"3 4 5 6 7 8 9 10 J Q K A", "straight 3x12"},
      // A straight of eight with spare 3, 4, 5 gives up its low end to a pair run...
      {"3 3 4 4 5 5 6 7 8 9 10", "straight 6x5 | pairrun 3x3"},
      // ... its high end when only the top has spares ...
      {"7 8 9 10 J Q Q K K A A", "straight 7x5 | pairrun Qx3"},
      // ... taking back the spare rank just above its new top ...
      {"7 8 9 10 J Q Q Q K K A A", "straight 7x6 | pairrun Qx3"},
      // ... and a run of four pairs when the straight had ten cards.
      {"3 3 4 4 5 5 6 6 7 8 9 10 J Q", "straight 7x6 | pairrun 3x4"},
      // A straight through a four beats the bomb with four loose singles.
      {"3 3 3 3 4 5 6 7", "triple 3 | straight 3x5"},
      // Four 2s are no bomb for the bomb step but the rest step still makes one.
      {"2 2 2 2 s B", "bomb 2 | rocket"},
      {"s 2 5", "single 5,2,s"},
      // Plane wings: singles, pairs when the singles run high, or mixed when neither suffices.
      {"3 3 3 4 4 4 7 9", "wing1 3x2+7/9"},
      {"3 3 3 4 4 4 7 7 9 9 K", "single K | wing2 3x2+7/9"},
      {"3 3 3 4 4 4 6 6 8 8 J A", "single J,A | wing2 3x2+6/8"},
      {"3 3 3 4 4 4 5 7 9 9 J J", "pair 9,J | wing1 3x2+5/7"},
      {"3 3 3 4 4 4 5 5 5 7 7 K", "wing1 3x3+7/7/K"},
      {"3 3 3 4 4 4 7 7", "wing1 3x2+7/7"},
      // Triple wings: a pair when the single is clearly higher (or high and above the pair).
      {"6 6 6 9 9 K", "single K | wing2 6+9"},
      {"6 6 6 9 10 10", "pair 10 | wing1 6+9"},
      {"6 6 6 K K A", "single A | wing2 6+K"},
      // Too few spares: singles first, then plain triples.
      {"5 5 5 8 8 8 Q", "triple 8 | wing1 5+Q"},
  };
  for (const AnalysisCase& c : cases) {
    EXPECT_EQ(Analyse(c.row), c.expected) << c.row;
  }
}

TEST(DealerAnalysis, EveryCardIsInExactlyOneEntry) {
  std::mt19937 gen(7);
  const CDouDiZhuCardDealer* dealer = CDouDiZhuCardDealer::GetInstance();
  for (int round = 0; round < 3000; ++round) {
    RankRow rows[3], bottom;
    RandomRows([&] { return static_cast<int>(gen() >> 1); }, rows, bottom);
    RankRow twenty = rows[0];
    for (int r = 0; r < 15; ++r) twenty[r] = static_cast<int8_t>(twenty[r] + bottom[r]);
    for (const RankRow& row : {rows[1], twenty}) {
      HandAnalysis h;
      dealer->AnalyseRow(h, row);
      ASSERT_TRUE(SameRow(CardsOf(h), row)) << RowText(row) << " -> " << Describe(h);
      for (int k = 0; k < ddz_dealer::kKindCount; ++k) EXPECT_EQ(h.groups[k].kind, k);
      // Straights stay within 3..A and keep at least five cards.
      const ddz_dealer::ComboGroup& st = h.groups[ddz_dealer::kKindStraight];
      for (int i = 0; i < st.count; ++i) {
        EXPECT_GE(st.length[i], 5);
        EXPECT_LE(st.entries[i][0] + st.length[i] - 1, 11);
      }
    }
  }
}

// A record with the given (kind, rank) entries.
HandAnalysis Record(std::initializer_list<std::pair<int, int>> entries) {
  HandAnalysis h;
  h.Clear();
  for (auto [kind, rank] : entries) {
    ddz_dealer::ComboGroup& g = h.groups[kind];
    g.entries[static_cast<int>(g.count)][0] = static_cast<int8_t>(rank);
    g.length[static_cast<int>(g.count)] = 1;
    ++g.count;
  }
  return h;
}

TEST(DealerAnalysis, PreferenceTestsRunInTurnNotLexicographically) {
  const HandAnalysis empty = Record({});
  const HandAnalysis threeSingles = Record({{1, 0}, {1, 4}, {1, 6}});
  const HandAnalysis singleAndPair = Record({{1, 0}, {2, 5}});
  const HandAnalysis threePairs = Record({{2, 0}, {2, 3}, {2, 6}});
  const HandAnalysis twoSingles = Record({{1, 2}, {1, 4}});
  const HandAnalysis low = Record({{2, 5}, {1, 0}});
  const HandAnalysis high = Record({{2, 0}, {1, 5}});
  struct Case {
    const HandAnalysis& a;
    const HandAnalysis& b;
    bool expected;
    const char* why;
  };
  const Case cases[] = {
      {empty, empty, false, "an empty a is never preferred"},
      {empty, threeSingles, false, "an empty a is never preferred"},
      {threeSingles, empty, true, "anything beats an empty b"},
      {singleAndPair, threeSingles, true, "fewer entries"},
      {threeSingles, singleAndPair, true, "more entries but fewer kinds"},
      {threePairs, twoSingles, true, "more entries, same kinds, fewer singles"},
      {twoSingles, threePairs, true, "fewer entries"},
      {high, low, true, "same counts, higher first single"},
      {low, high, false, "same counts, lower first single"},
      {low, low, false, "identical"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CDouDiZhuCardDealer::IsBetterAnalysis(c.a, c.b), c.expected) << c.why;
  }
}

TEST(DealerAnalysis, WeakCountTakesLowSinglesAndPairsOnly) {
  struct Case {
    const char* row;
    int weak;
  };
  const Case cases[] = {
      {"", 0},
      {"3 5 5 K A 2 2", 3},           // 3, K and the pair of 5s; A and 2 are high
      {"3 4 5 6 7 9 9 J", 2},         // the straight does not count, the pair and the J do
      {"6 6 6 9 A A", 0},             // the 9 is a wing, the As are high
      {"3 5 7 9 J K", 6},
  };
  for (const Case& c : cases) {
    HandAnalysis h;
    CDouDiZhuCardDealer::GetInstance()->AnalyseRow(h, Row(c.row));
    EXPECT_EQ(CDouDiZhuCardDealer::CountWeakCombos(h), c.weak) << c.row << " -> " << Describe(h);
  }
}

}  // namespace
