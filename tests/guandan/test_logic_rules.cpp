// Guan Dan card rules: logic values, sorting, blocks, typing, comparison and
// wildcard substitution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanGameLogic.h"
#include "tests/guandan/test_logic_util.h"

using namespace gdtest;

namespace {

// Builds a logic object whose main value is the given level; each table row gets a fresh object at
// its own level, so no row inherits the level of the one before.
CGuanDanGameLogic AtLevel(uint8_t level) {
  CGuanDanGameLogic logic;
  logic.SetMainValue(level);
  return logic;
}

}  // namespace

// The level's cards rank 15 whatever their colour, aces rank 14, the two jokers 17 and 18, and a 2
// falls back to its face value 2 once the level moves away from 2. A new object starts at level 2.
TEST(GuanDanRules, LogicValuesFollowTheLevel) {
  CGuanDanGameLogic logic;
  EXPECT_EQ(logic.GetMainValue(), 2);
  struct Row {
    uint8_t level;
    const char* card;
    uint8_t logic;
  };
  // Each row is level, card text and expected logic value; for example at level 5 the card "50"
  // ranks 15 while "20" drops back to 2.
  const Row rows[] = {
      {2, "20", 15}, {2, "21", 15}, {2, "22", 15}, {2, "23", 15}, {2, "A0", 14},
      {2, "K3", 13}, {2, "30", 3},  {2, "SJ", 17}, {2, "BJ", 18}, {1, "A2", 15},
      {1, "K0", 13}, {1, "20", 2},  {5, "50", 15}, {5, "20", 2},  {5, "A1", 14},
      {9, "93", 15}, {9, "20", 2},
  };
  for (const Row& row : rows) {
    logic.SetMainValue(row.level);
    EXPECT_EQ(logic.GetCardLogicValue(Card(row.card)), row.logic)
        << "level " << int(row.level) << " card " << row.card;
  }
  // At level 1 nothing ranks 14: the aces moved to 15.
  logic.SetMainValue(1);
  // Scans all 108 bytes of the two-deck table, so no ace or any other card keeps rank 14 at level
  // 1.
  for (uint8_t card : CardDeck108) EXPECT_NE(logic.GetCardLogicValue(card), 14);
}

// Counts are indexed by value index, which is face minus one, and then by colour index. Two decks
// give two of each colour and 8 per value, with nothing in the joker column. The jokers sit in
// rows 13 and 14 under colour 4.
TEST(GuanDanRules, DeckHoldsEveryCardTwice) {
  CardDistribution dist;
  CGuanDanGameLogic::AnalyseDistribution(CardDeck108, kGuanDanDeckSize, dist);
  EXPECT_EQ(dist.total, 108);
  for (int v = 0; v < 13; ++v) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(dist.counts[v][c], 2);
    EXPECT_EQ(dist.counts[v][4], 0);
    EXPECT_EQ(dist.counts[v][kDistValueTotal], 8);
  }
  EXPECT_EQ(dist.counts[13][4], 2);
  EXPECT_EQ(dist.counts[14][4], 2);
  // The 108-card table is two identical 54-card halves.
  EXPECT_EQ(std::memcmp(CardDeck108, CardDeck108 + 54, 54), 0);
}

// Zero bytes are skipped, so five bytes with two zeros give a total of 3.
TEST(GuanDanRules, DistributionSkipsZeroAndFlagsBytesOutOfRange) {
  const uint8_t cards[] = {0x00, 0x05, 0x25, 0x4E, 0x00};
  CardDistribution dist;
  // Filling the record with 0xAB first shows that the call sets every field itself; counts[0][0]
  // would otherwise read 0xAB and not 0.
  std::memset(&dist, 0xAB, sizeof(dist));
  CGuanDanGameLogic::AnalyseDistribution(cards, sizeof(cards), dist);
  EXPECT_EQ(dist.total, 3);
  // 0x05 and 0x25 are both face 5, so value index 4, under colours 0 and 2. 0x4E lands in row 13
  // under colour 4.
  EXPECT_EQ(dist.counts[4][0], 1);
  EXPECT_EQ(dist.counts[4][2], 1);
  EXPECT_EQ(dist.counts[4][kDistValueTotal], 2);
  EXPECT_EQ(dist.counts[13][4], 1);
  EXPECT_EQ(dist.counts[0][0], 0);

  // Colour index 5 and face value 0 have no slot: they count in the total
  // only, which leaves the record inconsistent instead of writing past it.
  const uint8_t bad[] = {0x55, 0x10, 0xFF, 0x03};
  // Of these four bytes only 0x03 has a slot, value index 2. The total still counts all four.
  CGuanDanGameLogic::AnalyseDistribution(bad, sizeof(bad), dist);
  EXPECT_EQ(dist.total, 4);
  EXPECT_EQ(dist.counts[2][kDistValueTotal], 1);
}

// Mode 0 sorts by logic value, mode 2 by face (the low nibble), mode 3 by colour nibble plus logic
// value, and mode 1 by group size. Every mode puts higher keys first and breaks ties by the higher
// byte.
TEST(GuanDanRules, SortModes) {
  const CGuanDanGameLogic logic;  // level 2
  struct Row {
    uint8_t mode;
    const char* in;
    const char* out;
  };
  // Mode 0 trace: 23 and 20 are level cards of logic 15, so they come ahead of A0 at 14, and 23
  // leads 20 on its higher byte. In mode 3, 23 keys 0x30+15, which beats A3 at 0x30+14, while 20
  // keys only 15. In mode 1 the triple of 8s comes first, then the pair, then the singles.
  const Row rows[] = {
      {0, "30 BJ 20 A0 K1 SJ 23 K3", "BJ SJ 23 20 A0 K3 K1 30"},
      {2, "30 BJ 20 A0 K1 SJ 23 K3", "BJ SJ K3 K1 30 23 20 A0"},
      {3, "30 BJ 20 A3 K1 SJ 23 K3", "BJ SJ 23 A3 K3 K1 20 30"},
      {1, "K0 K1 80 81 82 50", "82 81 80 K1 K0 50"},
      {1, "K0 80 81 82 50 51", "82 81 80 51 50 K0"},
      {1, "20 21 22 23 A0 30 31 32", "23 22 21 20 32 31 30 A0"},
  };
  for (const Row& row : rows) {
    Cards cards = Parse(row.in);
    logic.SortCardList(cards.data(), N(cards), row.mode);
    EXPECT_EQ(cards, Parse(row.out)) << "mode " << int(row.mode) << ": " << row.in;
  }
  // Unknown modes and lists beyond 28 cards are left alone.
  Cards cards = Parse("30 BJ 20");
  // Mode 4 is not a known mode, so the list comes back unchanged.
  logic.SortCardList(cards.data(), N(cards), 4);
  EXPECT_EQ(cards, Parse("30 BJ 20"));
  // The list is 29 long, one over the limit. 0x4F would move to the front in mode 0, so seeing
  // 0x03 still first shows the list was left alone.
  std::vector<uint8_t> big(29, 0x03);
  big[28] = 0x4F;
  logic.SortCardList(big.data(), 29, 0);
  EXPECT_EQ(big[0], 0x03);
}

// Hands and plays of up to 28 cards from two decks (any byte now and then), at every level and in
// every mode: the same bytes as the bubble sort on the mode's key, equal keys by byte.
TEST(GuanDanRules, SortIsTheBubbleSortByteForByte) {
  // A fixed seed keeps all 20000 cases the same from run to run.
  std::mt19937 rng(808);
  CGuanDanGameLogic logic;
  for (int iter = 0; iter < 20000; ++iter) {
    // Every seventh iteration uses any byte as the level, including values outside 1 to 13.
    const uint8_t level = iter % 7 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(1 + rng() % 13);
    logic.SetMainValue(level);
    // The length cycles from 0 up to the maximum of 28, so empty and one-card lists are covered
    // too.
    const int n = iter % (kGuanDanMaxCards + 1);
    Cards list(n);
    const bool anyByte = rng() % 8 == 0;
    // About one list in eight holds arbitrary bytes rather than deck cards.
    for (uint8_t& c : list) c = anyByte ? static_cast<uint8_t>(rng()) : CardDeck108[rng() % kGuanDanDeckSize];
    for (uint8_t mode = 0; mode <= 3; ++mode) {
      Cards want = list;
      uint8_t keys[kGuanDanMaxCards];
      for (int i = 0; i < n; ++i) {
        const uint8_t c = want[i], logicValue = logic.GetCardLogicValue(c);
        // Mode 2 keys on the face nibble alone. Mode 3 adds the colour nibble to the logic value,
        // so colour outranks value.
        keys[i] = mode == 2 ? static_cast<uint8_t>(c & 0x0F)
                  : mode == 3 ? static_cast<uint8_t>((c & 0xF0) + logicValue) : logicValue;
      }
      // Reference descending bubble sort: a pair swaps when the left key is lower, or when the
      // keys are equal and the left byte is lower. A pass with no swap ends the sort early.
      for (int last = n - 1; last > 0; --last) {
        bool swapped = false;
        for (int i = 0; i < last; ++i) {
          if (keys[i] < keys[i + 1] || (keys[i] == keys[i + 1] && want[i] < want[i + 1])) {
            std::swap(keys[i], keys[i + 1]);
            std::swap(want[i], want[i + 1]);
            swapped = true;
          }
        }
        if (!swapped) break;
      }
      // Mode 1 regroups the logic-value order by run length.
      if (mode == 1 && n >= 2) logic.SortCardList(want.data(), static_cast<uint8_t>(n), 1);
      Cards got = list;
      logic.SortCardList(got.data(), static_cast<uint8_t>(n), mode);
      // ASSERT stops at the first mismatch instead of reporting thousands of them.
      ASSERT_EQ(got, want) << "level " << int(level) << " mode " << int(mode) << " length " << n;
    }
  }
}

// blockCount[k] counts groups of k+1 cards with equal logic value, and blockCards[k] holds those
// groups back to back.
TEST(GuanDanRules, BlocksAndTheirLimits) {
  const CGuanDanGameLogic logic;
  Cards cards = Sorted(logic, "BJ 20 21 22 K0 K1 K2 K3 30");
  CardBlockResult blocks;
  logic.AnalyseCardBlocks(cards.data(), N(cards), blocks);
  // At level 2, 20 21 22 form a triple of logic 15, the four kings are a group of four, and BJ and
  // 30 are the two singles.
  EXPECT_EQ(blocks.blockCount[0], 2);  // BJ, 3
  EXPECT_EQ(blocks.blockCount[2], 1);
  EXPECT_EQ(blocks.blockCount[3], 1);
  EXPECT_EQ(Cards(blocks.blockCards[0], blocks.blockCards[0] + 2), Parse("BJ 30"));
  EXPECT_EQ(Cards(blocks.blockCards[3], blocks.blockCards[3] + 4), Parse("K3 K2 K1 K0"));

  // Eleven cards of one logic value, or 29 cards, leave the record zero.
  std::vector<uint8_t> run(11, 0x07);
  // Eleven equal cards would need a group size beyond ten (index 9), so every count stays zero.
  logic.AnalyseCardBlocks(run.data(), 11, blocks);
  for (uint8_t count : blocks.blockCount) EXPECT_EQ(count, 0);
  run.assign(10, 0x07);
  logic.AnalyseCardBlocks(run.data(), 10, blocks);
  EXPECT_EQ(blocks.blockCount[9], 1);
  std::vector<uint8_t> many(29, 0x07);
  // 29 cards is over the limit, so nothing is recorded even though all the bytes are valid.
  logic.AnalyseCardBlocks(many.data(), 29, blocks);
  EXPECT_EQ(blocks.blockCount[0] + blocks.blockCount[9], 0);
}

// The group argument is the number of cards per step of the sequence. An ace may sit low (A-5) or
// high (T-A) but a sequence may not wrap through K A 2. A group of 0, an empty list or a joker
// gives false.
TEST(GuanDanRules, ConsecutiveGroups) {
  const CGuanDanGameLogic logic;
  struct Row {
    const char* cards;
    uint8_t group;
    bool expected;
  };
  const Row rows[] = {
      {"A0 21 32 43 50", 1, true},   {"T0 J1 Q2 K3 A0", 1, true},  {"K0 A1 22 33 40", 1, false},
      {"50 61 72 83 93", 1, true},   {"Q0 Q1 K0 K1 A0 A1", 2, true}, {"A0 A1 20 21 30 31", 2, true},
      {"K0 K1 A0 A1 20 21", 2, false}, {"50 51 52 60 61 62", 3, true}, {"50 51 52 60 61", 3, false},
      {"SJ 30 41 52 63", 1, false},  {"30 41", 0, false},            {"", 1, false},
  };
  for (const Row& row : rows) {
    Cards cards = Parse(row.cards);
    EXPECT_EQ(logic.IsConsecutive(cards.data(), N(cards), row.group), row.expected) << row.cards;
  }
}

// One table over the typing rules at several levels, so a rule that assumes
// level 2 shows up at the others.
TEST(GuanDanRules, CardTypes) {
  // Type codes as the rows use them: 0 is not a play, 1 single, 2 pair, 3 triple, 4 straight, 5
  // three consecutive pairs, 6 two consecutive triples, 7 triple with pair, 8 straight flush, 9
  // bomb of four or more of one value, 10 the four jokers.
  struct Row {
    uint8_t level;
    const char* cards;
    uint8_t type;
  };
  // Straights are exactly five cards of natural faces, so "30 41 52 63 70 81" is refused, and at
  // level 9 the nines still sit in 5-9. "SJ BJ" is no pair, and seven cards of four plus three fit
  // no type.
  const Row rows[] = {
      {2, "", 0},
      {2, "30", 1},
      {2, "SJ BJ", 0},
      {2, "SJ SJ", 2},
      {2, "22 20", 2},
      {5, "22 20", 2},
      {2, "30 40", 0},
      {2, "30 31 32", 3},
      {2, "30 31 40", 0},
      {2, "T0 J1 Q2 K3 A0", 4},
      {1, "T0 J1 Q2 K3 A0", 4},
      {2, "A0 21 32 43 50", 4},
      {9, "A0 21 32 43 50", 4},
      {2, "K0 A1 22 33 40", 0},
      {2, "J0 Q1 K2 A3 20", 0},
      {2, "30 40 50 60 70", 8},
      {5, "30 41 52 63 70", 4},
      {9, "50 61 72 83 93", 4},
      {2, "50 51 52 53 50", 9},
      {2, "20 21 30 31 32", 7},
      {9, "20 21 22 90 91", 7},
      {5, "50 51 52 53", 9},
      {2, "Q0 Q1 K0 K1 A0 A1", 5},
      {2, "A0 A1 20 21 30 31", 5},
      {2, "K0 K1 A0 A1 20 21", 0},
      {2, "50 51 52 60 61 62", 6},
      {1, "A0 A1 A2 20 21 22", 6},
      {2, "BJ BJ SJ SJ", 10},
      {2, "30 31 32 40", 0},
      {2, "70 71 72 73 70 71 72 73", 9},
      {2, "70 71 72 73 70 71 72 73 80", 0},
      {2, "30 31 32 33 40 41 42", 0},
      {2, "30 41 52 63 70 81", 0},
  };
  for (const Row& row : rows) {
    // The list is sorted with the same level's logic, because the order the typing sees depends on
    // which value is the level.
    const CGuanDanGameLogic logic = AtLevel(row.level);
    Cards cards = Sorted(logic, row.cards);
    EXPECT_EQ(logic.GetCardType(cards.data(), N(cards)), row.type)
        << "level " << int(row.level) << ": " << row.cards;
  }
}

TEST(GuanDanRules, TypingRefusesMalformedLists) {
  const CGuanDanGameLogic logic;
  // Zero byte, a face of zero, colour 5, face 14, and colour 4 with a face other than the jokers'.
  const std::vector<Cards> bad = {
      {0x00}, {0x03, 0x00}, {0x55, 0x55}, {0x10, 0x10, 0x10}, {0x0E}, {0x41, 0x41},
  };
  for (const Cards& cards : bad) EXPECT_EQ(logic.GetCardType(cards.data(), N(cards)), 0);
  std::vector<uint8_t> many(29, 0x07);
  EXPECT_EQ(logic.GetCardType(many.data(), 29), 0);
  // A null list is refused even when the count says 3.
  EXPECT_EQ(logic.GetCardType(nullptr, 3), 0);
}

// CompareStraight is static and takes no level. Rows key a sequence by its top natural step, with
// the ace at the bottom counting low: A-5 keys 5 and T-A keys 14.
TEST(GuanDanRules, SequenceKeys) {
  struct Row {
    const char* first;
    const char* next;
    bool nextHigher;
  };
  const Row rows[] = {
      {"50 41 32 23 A0", "60 51 42 33 20", true},        // key 5 below key 6
      {"K0 Q1 J2 T3 A0", "60 51 42 33 20", false},       // 14 above 6
      {"30 31 20 21 A0 A1", "50 51 40 41 30 31", true},  // 3 below 5
      {"A0 A1 K0 K1 Q0 Q1", "50 51 40 41 30 31", false},
      {"A0 A1 A2 20 21 22", "30 31 32 40 41 42", true},  // 2 below 4
  };
  for (const Row& row : rows) {
    const Cards a = Parse(row.first), b = Parse(row.next);
    EXPECT_EQ(CGuanDanGameLogic::CompareStraight(a.data(), b.data(), N(a), N(b)), row.nextHigher)
        << row.first << " / " << row.next;
  }
}

// A ladder of plays at level 2, weakest first within each class. Plays of one
// class beat exactly the lower ones of that class; a bomb beats every play of
// the ordinary classes; equal plays and other classes never beat.
TEST(GuanDanRules, ComparisonLadder) {
  struct Play {
    char cls;  // 'B' for the bomb class
    int rank;  // equal ranks are equal plays
    const char* cards;
  };
  // Each row is class, rank within the class, and cards. Equal ranks show that colours do not
  // matter, and that the pair under a triple is ignored: 4 4 4 BJ BJ ties 4 4 4 2 2. Bombs rise
  // from four cards by value, then five cards, then straight flushes, then six to ten cards, then
  // the four jokers.
  const Play ladder[] = {
      {'1', 0, "30"},
      {'1', 1, "K0"},
      {'1', 2, "A0"},
      {'1', 3, "22"},
      {'1', 3, "20"},
      {'1', 4, "SJ"},
      {'1', 5, "BJ"},
      {'2', 0, "30 31"},
      {'2', 1, "A0 A1"},
      {'2', 2, "20 21"},
      {'2', 3, "SJ SJ"},
      {'2', 4, "BJ BJ"},
      {'3', 0, "30 31 32"},
      {'3', 1, "20 21 22"},
      {'4', 0, "A0 21 32 43 50"},
      {'4', 1, "20 31 42 53 60"},
      {'4', 1, "21 32 43 50 61"},
      {'4', 2, "T0 J1 Q2 K3 A0"},
      {'5', 0, "A0 A1 20 21 30 31"},
      {'5', 1, "30 31 40 41 50 51"},
      {'5', 2, "Q0 Q1 K0 K1 A0 A1"},
      {'6', 0, "A0 A1 A2 20 21 22"},
      {'6', 1, "30 31 32 40 41 42"},
      {'6', 2, "K0 K1 K2 A0 A1 A2"},
      {'7', 0, "30 31 32 A0 A1"},
      {'7', 1, "40 41 42 20 21"},
      {'7', 1, "40 41 43 BJ BJ"},
      {'7', 2, "A0 A1 A2 30 31"},
      {'7', 3, "20 21 22 30 31"},
      {'B', 0, "30 31 32 33"},
      {'B', 1, "A0 A1 A2 A3"},
      {'B', 2, "20 21 22 23"},
      {'B', 3, "30 31 32 33 30"},
      {'B', 4, "K0 K1 K2 K3 K0"},
      {'B', 5, "A1 21 31 41 51"},
      {'B', 6, "21 31 41 51 61"},
      {'B', 7, "T2 J2 Q2 K2 A2"},
      {'B', 8, "30 31 32 33 30 31"},
      {'B', 9, "K0 K1 K2 K3 K0 K1"},
      {'B', 10, "40 41 42 43 40 41 42"},
      {'B', 11, "50 51 52 53 50 51 52 53"},
      {'B', 12, "60 61 62 63 60 61 62 63 60 61"},
      {'B', 13, "BJ BJ SJ SJ"},
  };
  const CGuanDanGameLogic logic;
  std::vector<Cards> plays;
  for (const Play& p : ladder) {
    plays.push_back(Sorted(logic, p.cards));
    // Every ladder entry must type as a valid play, or the comparison expectations below would
    // mean nothing.
    ASSERT_NE(logic.GetCardType(plays.back().data(), N(plays.back())), 0) << p.cards;
  }
  const size_t n = plays.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      // The first list is the play on the table and the second the reply; CompareCard returns true
      // when the reply beats it.
      const Play &a = ladder[i], &b = ladder[j];
      bool expected;
      if (a.cls == b.cls) {
        expected = b.rank > a.rank;
      } else {
        expected = b.cls == 'B';
      }
      EXPECT_EQ(logic.CompareCard(plays[i].data(), plays[j].data(), N(plays[i]), N(plays[j])),
                expected)
          << b.cards << " over " << a.cards;
    }
    // An empty turn is beaten by every valid play; an invalid play beats nothing.
    const Cards invalid = Sorted(logic, "30 41");
    // A null turn with count 0 stands for an empty table.
    EXPECT_TRUE(logic.CompareCard(nullptr, plays[i].data(), 0, N(plays[i])));
    // An invalid play on the table is beaten by any valid reply, while an invalid reply never
    // beats anything.
    EXPECT_TRUE(logic.CompareCard(invalid.data(), plays[i].data(), 2, N(plays[i])));
    EXPECT_FALSE(logic.CompareCard(plays[i].data(), invalid.data(), N(plays[i]), 2));
  }
}

// Only the triple decides. At level 3 the threes rank 15 and beat the fours, and at every other
// level 4 4 4 beats 3 3 3, even at level 4 where the fours are level cards anyway.
TEST(GuanDanRules, TripleWithPairComparesTheTripleAtEveryLevel) {
  for (uint8_t level = 1; level <= 13; ++level) {
    const CGuanDanGameLogic logic = AtLevel(level);
    const Cards low = Sorted(logic, "30 31 32 A0 A1");
    const Cards high = Sorted(logic, "40 41 42 20 21");
    const bool threesLead = level == 3;
    EXPECT_EQ(logic.CompareCard(low.data(), high.data(), 5, 5), !threesLead) << int(level);
    EXPECT_EQ(logic.CompareCard(high.data(), low.data(), 5, 5), threesLead) << int(level);
  }
}

TEST(GuanDanRules, CompareRefusesMalformedLists) {
  const CGuanDanGameLogic logic;
  const Cards single = Parse("30");
  // 0x5A has colour 5, so the compare is refused whichever side it is on.
  const uint8_t bad[] = {0x5A};
  EXPECT_FALSE(logic.CompareCard(bad, single.data(), 1, 1));
  EXPECT_FALSE(logic.CompareCard(single.data(), bad, 1, 1));
  std::vector<uint8_t> many(29, 0x07);
  EXPECT_FALSE(logic.CompareCard(many.data(), single.data(), 29, 1));
}

// Substitution with the exact bytes it writes, then the reading's type.
TEST(GuanDanRules, WildcardSubstitution) {
  struct Row {
    uint8_t level;
    Cards in;  // sorted
    bool read;
    Cards out;
    uint8_t type;
  };
  // Inputs are in mode-0 order, so the level's wildcard, with logic 15, usually comes first. With
  // no reading the output is a byte-for-byte copy, and the last column types that output as it
  // stands: a pair of two wildcards still types as a pair.
  const Row rows[] = {
      // A wildcard with 7 7 7: the first 7's byte, then the three 7s.
      {2, {0x22, 0x37, 0x17, 0x07}, true, {0x37, 0x37, 0x17, 0x07}, 9},
      // 3 4 6 7: the 5 takes the colour of the first other card (the 7).
      {2, {0x22, 0x17, 0x06, 0x34, 0x03}, true, {0x17, 0x06, 0x15, 0x34, 0x03}, 4},
      // 2 3 4 5 extends upward to 6, not down to the ace.
      {2, {0x22, 0x12, 0x05, 0x04, 0x03}, true, {0x12, 0x16, 0x05, 0x04, 0x03}, 4},
      {2, {0x22, 0x31, 0x2D, 0x1C, 0x0B}, true, {0x31, 0x2D, 0x1C, 0x0B, 0x3A}, 4},
      {2, {0x22, 0x16, 0x15, 0x14, 0x13}, true, {0x17, 0x16, 0x15, 0x14, 0x13}, 8},
      {2, {0x22, 0x07, 0x16, 0x06, 0x15, 0x05}, true, {0x07, 0x07, 0x16, 0x06, 0x15, 0x05}, 5},
      {2, {0x22, 0x16, 0x06, 0x35, 0x15, 0x05}, true, {0x16, 0x16, 0x06, 0x35, 0x15, 0x05}, 6},
      {2, {0x22, 0x22, 0x16, 0x06, 0x15, 0x05}, true, {0x17, 0x17, 0x16, 0x06, 0x15, 0x05}, 5},
      // Triple with a pair.
      {2, {0x22, 0x1D, 0x0D, 0x15, 0x05}, true, {0x1D, 0x0D, 0x0D, 0x15, 0x05}, 7},
      {2, {0x22, 0x09, 0x34, 0x14, 0x04}, true, {0x09, 0x09, 0x34, 0x14, 0x04}, 7},
      {2, {0x22, 0x4F, 0x4F, 0x15, 0x05}, true, {0x4F, 0x4F, 0x05, 0x15, 0x05}, 7},
      // A wildcard never reads as a joker: the fill goes to the other value.
      {2, {0x22, 0x4E, 0x4E, 0x15, 0x05}, true, {0x4E, 0x4E, 0x05, 0x15, 0x05}, 7},
      // Two wildcards beside K K 5: the kings become the triple.
      {2, {0x22, 0x22, 0x1D, 0x0D, 0x05}, true, {0x1D, 0x0D, 0x0D, 0x05, 0x05}, 7},
      // No reading: a copy.
      {2, {0x4E, 0x22, 0x35, 0x15, 0x05}, false, {0x4E, 0x22, 0x35, 0x15, 0x05}, 0},
      {2, {0x4E, 0x22}, false, {0x4E, 0x22}, 0},
      {2, {0x22, 0x18, 0x17, 0x07}, false, {0x22, 0x18, 0x17, 0x07}, 0},
      {2, {0x22, 0x22}, false, {0x22, 0x22}, 2},
      {2, {0x37, 0x17, 0x07}, false, {0x37, 0x17, 0x07}, 3},
      // Other levels: the wildcard is that level's card of colour 0x20.
      {5, {0x25, 0x37, 0x17, 0x07}, true, {0x37, 0x37, 0x17, 0x07}, 9},
      {9, {0x29, 0x17, 0x06, 0x34, 0x03}, true, {0x17, 0x06, 0x15, 0x34, 0x03}, 4},
      {9, {0x17, 0x06, 0x34, 0x03, 0x22}, false, {0x17, 0x06, 0x34, 0x03, 0x22}, 0},
      {1, {0x21, 0x0D, 0x0C, 0x0B, 0x0A}, true, {0x01, 0x0D, 0x0C, 0x0B, 0x0A}, 8},
      {5, {0x25, 0x16, 0x14, 0x13, 0x12}, true, {0x15, 0x16, 0x14, 0x13, 0x12}, 8},
  };
  for (const Row& row : rows) {
    const CGuanDanGameLogic logic = AtLevel(row.level);
    // Zeroed so the check sees exactly the bytes the call wrote over the input's length.
    uint8_t out[kGuanDanMaxCards] = {};
    EXPECT_EQ(logic.SubstituteWildcards(row.in.data(), N(row.in), out), row.read);
    const Cards got(out, out + row.in.size());
    EXPECT_EQ(got, row.out);
    // The typing runs on the written bytes, so a reading must type as the play it claims to be.
    EXPECT_EQ(logic.GetCardType(out, N(row.in)), row.type);
  }
}

TEST(GuanDanRules, SubstitutedPlaysCompareByTheirReading) {
  const CGuanDanGameLogic logic;
  struct Row {
    Cards turn;
    Cards next;
    bool beats;
  };
  // The table side has no wildcard; the rows with no wildcard above show such a list comes back
  // unchanged, so both sides compare by their reading.
  const Row rows[] = {
      // 3 4 W 6 7 reads 3-7 and beats A-5 but not 4-8.
      {Sorted(logic, "A0 21 32 43 50"), {0x22, 0x17, 0x06, 0x34, 0x03}, true},
      {Sorted(logic, "40 51 62 73 80"), {0x22, 0x17, 0x06, 0x34, 0x03}, false},
      // A wildcard with 7 7 7 is a bomb of four 7s: it beats a bomb of four 6s.
      {Sorted(logic, "60 61 62 63"), {0x22, 0x37, 0x17, 0x07}, true},
      // A wildcard with four cards of one colour is a straight flush.
      {Sorted(logic, "K0 K1 K2 K3 K0"), {0x22, 0x16, 0x15, 0x14, 0x13}, true},
      // K K W 5 5 is a triple of kings: above 4 4 4 A A.
      {Sorted(logic, "40 41 42 A0 A1"), {0x22, 0x1D, 0x0D, 0x15, 0x05}, true},
  };
  for (const Row& row : rows) {
    uint8_t turn[kGuanDanMaxCards], next[kGuanDanMaxCards];
    // The returned flag is ignored here: with or without a reading, the output holds a list to
    // compare.
    logic.SubstituteWildcards(row.turn.data(), N(row.turn), turn);
    logic.SubstituteWildcards(row.next.data(), N(row.next), next);
    EXPECT_EQ(logic.CompareCard(turn, next, N(row.turn), N(row.next)), row.beats);
  }
}

TEST(GuanDanRules, SubstitutionRefusesMalformedLists) {
  const CGuanDanGameLogic logic;
  // 0x57 has colour 5, so nothing is substituted, the call returns false and the output is a plain
  // copy.
  const uint8_t bad[] = {0x22, 0x57, 0x07};
  uint8_t out[3] = {};
  EXPECT_FALSE(logic.SubstituteWildcards(bad, 3, out));
  EXPECT_EQ(std::memcmp(out, bad, 3), 0);
  // The output may be the input itself.
  uint8_t inPlace[] = {0x22, 0x37, 0x17, 0x07};
  // In-place use must give the same bytes as the separate-buffer row 0x22 0x37 0x17 0x07 above.
  EXPECT_TRUE(logic.SubstituteWildcards(inPlace, 4, inPlace));
  EXPECT_EQ(Cards(inPlace, inPlace + 4), (Cards{0x37, 0x37, 0x17, 0x07}));
}

TEST(GuanDanRules, SplitAddAndColour) {
  const CGuanDanGameLogic logic;
  WildcardSplit split;
  // Wildcards are the level's 0x22 bytes. Other cards keep their order, and 20, a level card of
  // another colour, stays among them.
  const Cards hand = Parse("22 30 22 20 BJ");
  ASSERT_TRUE(logic.SplitWildcards(hand.data(), N(hand), split));
  EXPECT_EQ(split.wildcardCount, 2);
  EXPECT_EQ(split.otherCount, 3);
  EXPECT_EQ(Cards(split.others, split.others + 3), Parse("30 20 BJ"));
  const Cards three = Parse("22 22 22");
  // Three wildcards are refused and the split record is left at zero counts. The two-deck table
  // holds each card only twice.
  EXPECT_FALSE(logic.SplitWildcards(three.data(), 3, split));
  EXPECT_EQ(split.wildcardCount + split.otherCount, 0);

  uint8_t cards[kGuanDanMaxCards] = {0x4F, 0x0A, 0x03};
  // AddCard inserts in sorted order: 0x22, a level card of logic 15, goes after BJ and before the
  // ten.
  EXPECT_TRUE(logic.AddCard(0x22, cards, 3));
  EXPECT_EQ(Cards(cards, cards + 4), Parse("BJ 22 T0 30"));
  // Colour 6 is refused, and so is adding to a list already at the maximum length.
  EXPECT_FALSE(logic.AddCard(0x60, cards, 4));
  EXPECT_FALSE(logic.AddCard(0x03, cards, kGuanDanMaxCards));

  const Cards flush = Parse("31 41 51"), mixed = Parse("31 22");
  // Returns the shared colour nibble, or 0xF0 when the colours differ or the list is empty.
  EXPECT_EQ(CGuanDanGameLogic::GetSameColor(flush.data(), 3), 0x10);
  EXPECT_EQ(CGuanDanGameLogic::GetSameColor(mixed.data(), 2), 0xF0);
  EXPECT_EQ(CGuanDanGameLogic::GetSameColor(nullptr, 0), 0xF0);
  // MakeCard takes a value index and a colour index: index 12 is face 13, and colour 3 is the 0x30
  // nibble.
  EXPECT_EQ(CGuanDanGameLogic::MakeCard(12, 3), 0x3D);
  EXPECT_EQ(CGuanDanGameLogic::GetCardValueIndex(0x3D), 12);
  EXPECT_EQ(CGuanDanGameLogic::GetCardColorIndex(0x4E), 4);
}

TEST(GuanDanRules, RandCardListDrawsFromTheTable) {
  // Draws of 0 take the pool's front, which the last card then refills.
  cards::ScriptedRandom source;
  // Every draw is 0. Traced as a pool of 01 02 03 04: taking 01 moves 04 to the front, then 04 is
  // taken and 03 moves forward, giving 01 04 03 02.
  for (int i = 0; i < 4; ++i) source.Push(0);
  {
    cards::ScopedRandomSource scope(source);
    uint8_t out[4];
    CGuanDanGameLogic::RandCardList(out, 4);
    EXPECT_EQ(Cards(out, out + 4), (Cards{0x01, 0x04, 0x03, 0x02}));
  }
  cards::ScriptedRandom seeded;
  cards::ScopedRandomSource scope(seeded);
  uint8_t deck[kGuanDanDeckSize];
  // A full shuffle must hold the same cards as the table, which the identical distribution records
  // check.
  CGuanDanGameLogic::RandCardList(deck, kGuanDanDeckSize);
  CardDistribution a, b;
  CGuanDanGameLogic::AnalyseDistribution(deck, kGuanDanDeckSize, a);
  CGuanDanGameLogic::AnalyseDistribution(CardDeck108, kGuanDanDeckSize, b);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
  // A count of zero makes no draw and writes nothing to the output.
  const int draws = seeded.draws();
  uint8_t untouched[2] = {0x11, 0x22};
  CGuanDanGameLogic::RandCardList(untouched, 0);
  EXPECT_EQ(seeded.draws(), draws);
  EXPECT_EQ(untouched[0], 0x11);
}

// Random small plays with wildcards: a reading always types as a valid play
// and keeps every other card.
TEST(GuanDanRules, EveryReadingIsAValidPlay) {
  cards::ScriptedRandom source;
  // Fixed seed, so the 20000 rounds are the same on every run.
  source.Seed(7);
  int readings = 0;
  for (int round = 0; round < 20000; ++round) {
    const CGuanDanGameLogic logic = AtLevel(static_cast<uint8_t>(1 + source.Next() % 13));
    // The wildcard is the level's face with the 0x20 colour nibble.
    const uint8_t wildcard = static_cast<uint8_t>(0x20 | logic.GetMainValue());
    // Plays run from 2 to 6 cards, with one or two wildcards placed first.
    const int count = 2 + source.Next() % 5;
    const int wild = 1 + source.Next() % 2;
    Cards cards;
    for (int i = 0; i < count; ++i) {
      if (i < wild) {
        cards.push_back(wildcard);
        continue;
      }
      // Neighbouring values make sequences and repeats likely.
      const int face = 1 + (source.Next() % 5 + round % 9) % 13;
      const int pick = source.Next() % 30;
      // About one pick in fifteen is a joker; the rest take the colour nibble from pick % 4.
      cards.push_back(pick == 0 ? 0x4E : pick == 1 ? 0x4F
                                       : static_cast<uint8_t>(face | ((pick % 4) << 4)));
    }
    logic.SortCardList(cards.data(), N(cards), 0);
    uint8_t out[kGuanDanMaxCards];
    // When there is no reading the output must equal the sorted input.
    if (!logic.SubstituteWildcards(cards.data(), N(cards), out)) {
      EXPECT_EQ(Cards(out, out + count), cards);
      continue;
    }
    ++readings;
    const Cards read(out, out + count);
    EXPECT_NE(logic.GetCardType(out, N(cards)), 0) << testing::PrintToString(cards);
    // Every non-wildcard card must still be in the reading. What is left are the wildcards'
    // replacements: exactly one per wildcard, and none with the joker colour 0x40.
    Cards rest = read;
    for (uint8_t card : cards) {
      if (card == wildcard) continue;
      auto it = std::find(rest.begin(), rest.end(), card);
      ASSERT_NE(it, rest.end()) << testing::PrintToString(cards);
      rest.erase(it);
    }
    for (uint8_t card : rest) EXPECT_NE(card & 0xF0, 0x40) << "a wildcard read as a joker";
    EXPECT_EQ(rest.size(), static_cast<size_t>(std::count(cards.begin(), cards.end(), wildcard)));
  }
  // At least 2000 rounds must produce a reading, so the checks above are really exercised.
  EXPECT_GT(readings, 2000);
}
