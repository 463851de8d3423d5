/*
 * Tests the typing, comparison, sorting, removal and size guards of the rules object, using fixed
 * tables and two independent models. The first model is a rank-count oracle that types a sorted
 * play from how many cards each logic value has. The second is a literal walk that types a list
 * from the blocks AnalyseBlocks reports, with a bubble sort and a beats rule beside it. Random
 * plays come from seeded generators that draw from a narrow window of values, so runs, three runs
 * and bombs come up often, and every random case repeats from its seed.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/doudizhu/test_rules_cards.h"

using namespace ddz_test;
using namespace GAME_LOGIC_DOUDIZHU;

namespace {

// Builds a new rules object on each call, so each typing starts from a freshly constructed object.
uint8_t TypeOf(const Cards& c) {
  CDouDiZhuGameLogic logic;
  return logic.GetCardType(c.data(), U8(c.size()));
}

// True when next beats first, not the reverse: in the tables below, "9" then "10" gives true.
bool Beats(const Cards& first, const Cards& next) {
  CDouDiZhuGameLogic logic;
  return logic.CompareCard(first.data(), next.data(), U8(first.size()), U8(next.size()));
}

// Independent type oracle from the counts of each rank.
uint8_t Oracle(const Cards& c) {
  // Types from counts alone. Card order matters only in the two-card rocket check, which wants
  // 0x4F before 0x4E.
  const int n = static_cast<int>(c.size());
  if (n == 0) return 0;
  if (n == 1) return 1;
  if (n == 2) {
    if (c[0] == 0x4F && c[1] == 0x4E) return 12;
    return CDouDiZhuGameLogic::GetCardLogicValue(c[0]) == CDouDiZhuGameLogic::GetCardLogicValue(c[1]) ? 2 : 0;
  }
  // count is indexed by logic value, up to 17. by[k] lists, from the highest value down, the
  // values held exactly k times, so by[k][0] is the top value of each block size.
  int count[18] = {};
  for (uint8_t b : c) ++count[CDouDiZhuGameLogic::GetCardLogicValue(b)];
  std::vector<int> by[5];
  for (int r = 17; r >= 3; --r)
    if (count[r] >= 1 && count[r] <= 4) by[count[r]].push_back(r);
  // A chain is a run of values that falls by one from its first value, and its top must be below
  // 15. That is why the "J Q K A 2" and "A A A 2 2 2" rows fail. One value alone counts as a
  // chain.
  auto chain = [](const std::vector<int>& r) {
    if (r.empty() || r[0] >= 15) return false;
    for (size_t i = 1; i < r.size(); ++i)
      if (r[i] != r[0] - static_cast<int>(i)) return false;
    return true;
  };
  // With a four present, no other value may repeat four times. The rest must be two singles (6
  // cards) or two pairs (8). Two different jokers are two singles, so "5 5 5 5 w W" types as 9.
  if (!by[4].empty()) {
    if (by[4].size() != 1) return 0;
    if (n == 4) return 11;
    if (n == 6 && by[1].size() == 2) return 9;
    if (n == 8 && by[2].size() == 2) return 10;
    return 0;
  }
  // Example: "3 3 3 4 4 4 5 5" gives by[3] = {4, 3}, so m = 2, and n = 8 = 4m types as 7. A lone
  // three is type 3 only at exactly three cards.
  const int m = static_cast<int>(by[3].size());
  if (m > 0) {
    if (m == 1 && n == 3) return 3;
    if (m >= 2 && !chain(by[3])) return 0;
    if (n == 3 * m) return 6;
    if (n == 4 * m) return 7;
    if (n == 5 * m && static_cast<int>(by[2].size()) == m) return 8;
    return 0;
  }
  // Pairs need at least three and no other cards. "3 3 4 4" has only two pairs and falls through
  // to the singles test, which fails because not every card is a single.
  if (by[2].size() >= 3) return chain(by[2]) && n == 2 * static_cast<int>(by[2].size()) ? 5 : 0;
  if (static_cast<int>(by[1].size()) == n && n >= 5 && chain(by[1])) return 4;
  return 0;
}

}  // namespace

// Rows with sort false keep their bytes as written. That is how the rocket order and a byte that
// is no card get tested.
TEST(DdzCardType, EdgeCases) {
  struct Row {
    const char* cards;
    bool sort;
    int type;
  } rows[] = {
      {"", true, 0},
      {"x50", false, 0},  // not a card
      {"W w", false, 12},
      {"w W", false, 0},  // rocket in the wrong order
      {"9 9", true, 2},
      {"9 10", true, 0},
      {"2 2", true, 2},
      {"10 J Q K A", true, 4},
      {"J Q K A 2", true, 0},
      {"3 4 5 6", true, 0},
      {"3 3 4 4 5 5", true, 5},
      {"K K A A 2 2", true, 0},
      {"3 3 4 4", true, 0},
      {"2 2 2", true, 3},
      {"2 2 2 5", true, 7},
      {"3 3 3 4 4 4", true, 6},
      {"K K K A A A", true, 6},
      {"A A A 2 2 2", true, 0},
      {"3 3 3 4 4 4 5 5", true, 7},
      {"3 3 3 4 4 4 5 5 6 6", true, 8},
      {"3 3 3 5 5 5 7 8", true, 0},
      {"3 3 3 4 4 4 w W", true, 7},
      {"3 3 3 5 5", true, 8},
      {"3 3 3 5 6", true, 0},
      {"5 5 5 5 6 7", true, 9},
      {"5 5 5 5 6 6", true, 0},
      {"5 5 5 5 w W", true, 9},
      {"5 5 5 5 6 6 7 7", true, 10},
      {"5 5 5 5", true, 11},
      {"5 5 5 5 6 6 6 6", true, 0},
      {"3 3 3 3 4 4 4", true, 0},
      {"3 3 3 4 4 4 5 5 5 6 6 6", true, 6},  // four threes: a three straight, not 3+3 singles
      {"3 3 3 4 4 4 5 5 5 7 8 9", true, 7},
  };
  for (const Row& r : rows) {
    const Cards c = r.sort ? H(r.cards) : Raw(r.cards);
    EXPECT_EQ(TypeOf(c), r.type) << r.cards;
  }
}

TEST(DdzCardType, MatchesRankCountOracleOnRandomPlays) {
  std::mt19937 rng(12345);
  std::map<int, int> seen;
  for (int iter = 0; iter < 100000; ++iter) {
    // Draw from a window of ranks so that runs, planes and bombs come up often.
    Cards deck;
    // lo runs from 3 to 15 and width from 1 to 12. A window may hold a single value (bombs only),
    // or reach 15 and above, where runs break. One draw in four uses the whole deck instead.
    const int lo = 3 + static_cast<int>(rng() % 13);
    const int width = 1 + static_cast<int>(rng() % 12);
    for (uint8_t b : cards::kDeck) {
      const int v = CDouDiZhuGameLogic::GetCardLogicValue(b);
      if (v >= lo && v < lo + width) deck.push_back(b);
    }
    if (rng() % 4 == 0) deck.assign(std::begin(cards::kDeck), std::end(cards::kDeck));
    std::shuffle(deck.begin(), deck.end(), rng);
    // n runs from 1 to 20, never more than the window holds.
    const int n = 1 + static_cast<int>(rng() % std::min<size_t>(20, deck.size()));
    Cards play = Sorted(Cards(deck.begin(), deck.begin() + n));
    const int want = Oracle(play);
    ASSERT_EQ(TypeOf(play), want) << ::testing::PrintToString(Values(play));
    ++seen[want];
  }
  // Only types 0 to 11 must each appear. The rocket is two particular cards alone and is not
  // required.
  for (int t = 0; t <= 11; ++t) EXPECT_GT(seen[t], 0) << "type " << t << " never drawn";
}

// Each row asks whether next beats first. A bomb answers any non-bomb, even an invalid first,
// while an invalid next never wins.
TEST(DdzCompare, Cases) {
  struct Row {
    const char* first;
    const char* next;
    bool beats;
  } rows[] = {
      {"3 4 5 6 7 8 9 10 J Q K A", "4 4 4 4", true},  // bomb over a straight of any length
      {"9 9 9 9", "W w", true},
      {"9 9 9 9", "10 10 10 10", true},
      {"10 10 10 10", "9 9 9 9", false},
      {"3 4 5 6 7 8", "4 5 6 7 8", false},  // different length
      {"3 4 5 6 7", "4 5 6 7 8", true},
      {"5 5 5 3", "5 5 5 4", false},        // equal threes
      {"5 5 5 3", "6 6 6 3", true},
      {"5 5 5 5 3 3 4 4", "6 6 6 6 7 8", false},  // different types
      {"5 5 5 5 3 4", "6 6 6 6 7 8", true},
      {"3 3 3 4 4 4 9 9 10 10", "4 4 4 5 5 5 6 6 7 7", true},
      {"9", "10", true},
      {"9", "9", false},
      {"2", "w", true},
      {"w", "W", true},
      {"9 10", "3 3 3 3", true},            // a bomb also answers an invalid first
      {"9", "9 10", false},                 // an invalid answer never beats
      {"W w", "2 2 2 2", false},
  };
  for (const Row& r : rows) EXPECT_EQ(Beats(H(r.first), H(r.next)), r.beats) << r.first << " / " << r.next;
  // The rocket as typed: 0x4F then 0x4E only.
  EXPECT_FALSE(Beats(H("3"), Raw("w W")));
}

// Plays are every third result of types 1 to 11 from SearchAllLeadCardTypes on 40 shuffled 20-card
// hands. Five fixed plays are added to bring in the rocket and the fours with attachments. The
// table's counts are cleared before each search.
TEST(DdzCompare, LawsOverManyPlays) {
  CDouDiZhuGameLogic logic;
  std::mt19937 rng(99);
  std::vector<Cards> plays;
  auto table = std::make_unique<OutCardTypeResultSet>();
  for (int deal = 0; deal < 40; ++deal) {
    Cards deck(std::begin(cards::kDeck), std::end(cards::kDeck));
    std::shuffle(deck.begin(), deck.end(), rng);
    Cards hand = Sorted(Cards(deck.begin(), deck.begin() + 20));
    table->ClearCounts();
    logic.SearchAllLeadCardTypes(hand.data(), 20, *table);
    for (int t = 1; t <= 11; ++t)
      for (int c = 0; c < (*table)[t].resultCount; c += 3)
        plays.push_back(Sorted(Cards((*table)[t].cardData[c], (*table)[t].cardData[c] + (*table)[t].cardCounts[c])));
  }
  for (const char* extra : {"W w", "5 5 5 5 3 4", "6 6 6 6 3 4", "7 7 7 7 3 3 4 4", "8 8 8 8 9 9 J J"})
    plays.push_back(H(extra));
  // The law checks mean little on a few plays, so at least 501 are required.
  ASSERT_GT(plays.size(), 500u);
  for (size_t i = 0; i < plays.size(); ++i) {
    const Cards& a = plays[i];
    const uint8_t ta = TypeOf(a);
    ASSERT_NE(ta, 0) << ::testing::PrintToString(Values(a));
    // One deck holds one rocket, so only the rocket can never meet itself (it beats everything).
    if (ta != 12) {
      EXPECT_FALSE(Beats(a, a));
    }
    // j steps by 7 from i + 1, so only a sample of pairs is checked, each one both ways.
    for (size_t j = i + 1; j < plays.size(); j += 7) {
      const Cards& b = plays[j];
      const uint8_t tb = TypeOf(b);
      const bool ab = Beats(a, b), ba = Beats(b, a);
      // No two plays may beat each other.
      EXPECT_FALSE(ab && ba);
      if (ta == 12) {
        EXPECT_TRUE(ba);
      }
      if (tb == 12) {
        EXPECT_TRUE(ab);
      }
      // A bomb beats every play that is neither a bomb nor the rocket, whichever side it is on.
      if (ta == 11 && tb != 11 && tb != 12) {
        EXPECT_TRUE(ba);
      }
      if (tb == 11 && ta != 11 && ta != 12) {
        EXPECT_TRUE(ab);
      }
      // With the same type and size, the key is the three block for types 7 and 8 and the four
      // block for 9 and 10, because the attached cards may outrank it. Otherwise the key is the
      // first card of the sorted play. Example: "5 5 5 3" against "6 6 6 3" compares the fives
      // with the sixes, so the second beats.
      if (ta == tb && a.size() == b.size() && ta != 12) {
        // Same type and count: the higher key wins, equal keys never beat.
        CardAnalyseResult ra, rb;
        logic.AnalyseBlocks(a.data(), U8(a.size()), ra);
        logic.AnalyseBlocks(b.data(), U8(b.size()), rb);
        auto key = [&](const CardAnalyseResult& r, const Cards& c) {
          if (ta == 7 || ta == 8) return CDouDiZhuGameLogic::GetCardLogicValue(r.threeCards[0]);
          if (ta == 9 || ta == 10) return CDouDiZhuGameLogic::GetCardLogicValue(r.fourCards[0]);
          return CDouDiZhuGameLogic::GetCardLogicValue(c[0]);
        };
        const int ka = key(ra, a), kb = key(rb, b);
        EXPECT_EQ(ab, kb > ka);
        EXPECT_EQ(ba, ka > kb);
      }
    }
  }
}

// Mode 0 orders by logic value, then by byte, highest first, so the three threes come out 0x33,
// 0x23, 0x13. Mode 1 puts larger blocks first: the four fives, the pair of nines, then the singles
// from highest.
TEST(DdzSortAndRemove, Orders) {
  CDouDiZhuGameLogic logic;
  Cards threes = Raw("x13 x33 x23");
  logic.SortCardList(threes.data(), 3, 0);
  EXPECT_EQ(threes, (Cards{0x33, 0x23, 0x13}));
  Cards hand = Raw("3 9 9 K 5 5 5 5 W 2");
  logic.SortCardList(hand.data(), U8(hand.size()), 1);
  EXPECT_EQ(Values(hand), V("5 5 5 5 9 9 W 2 K 3"));
  Cards same = Raw("3 9 9 K 5 5 5 5 W 2");
  logic.SortCardList(same.data(), U8(same.size()), 7);  // unknown modes sort like mode 0
  EXPECT_EQ(Values(same), V("W 2 K 9 9 5 5 5 5 3"));

  // RemoveCard removes all requested cards or changes nothing. Asking for two 0x05 when one is
  // held fails and leaves from as it was. On success the kept cards are packed at the front in
  // their old order.
  Cards from = Raw("x05 x07");
  const Cards twoFives = Raw("x05 x05");
  EXPECT_FALSE(logic.RemoveCard(twoFives.data(), 2, from.data(), 2));
  EXPECT_EQ(from, Raw("x05 x07"));
  Cards mixed = Raw("x05 x15 x07");
  const Cards five = Raw("x05");
  EXPECT_TRUE(logic.RemoveCard(five.data(), 1, mixed.data(), 3));
  EXPECT_EQ(Cards(mixed.begin(), mixed.begin() + 2), Raw("x15 x07"));
  Cards big(30, 0x05);
  EXPECT_FALSE(logic.RemoveCard(five.data(), 1, big.data(), 30));      // over 20
  EXPECT_TRUE(logic.RemoveCardFromDeck(five.data(), 1, big.data(), 30));  // a deck may hold 54
}

// 250 cards is beyond any hand, so typing, comparison and sorting all refuse the list.
// AnalyseBlocks refuses 21 cards and leaves every block count at zero.
TEST(DdzGuards, OversizedAndInvalidListsGetNothing) {
  CDouDiZhuGameLogic logic;
  Cards many(250, 0x03);
  Cards bad = H("3 4 5 6 7");
  bad[2] = 0x5E;
  EXPECT_EQ(logic.GetCardType(many.data(), 250), 0);
  EXPECT_EQ(logic.GetCardType(bad.data(), 5), 0);
  const Cards one = H("3");
  EXPECT_FALSE(logic.CompareCard(one.data(), many.data(), 1, 250));
  EXPECT_FALSE(logic.CompareCard(many.data(), one.data(), 250, 1));
  Cards copy = many;
  logic.SortCardList(copy.data(), 250, 1);
  EXPECT_EQ(copy, many);
  CardAnalyseResult r;
  EXPECT_FALSE(logic.AnalyseBlocks(many.data(), 21, r));
  EXPECT_EQ(r.singleCount + r.pairCount + r.threeCount + r.fourCount, 0);
}

namespace {

// The sort as the rules state it: a bubble sort on logic values, equal values by card byte,
// highest first, stopping after a pass without a swap.
void LiteralBubbleSort(uint8_t* c, int n) {
  // v holds each card's logic value and is swapped in step with it, so values are computed once. n
  // must not exceed kMaxCards.
  uint8_t v[kMaxCards];
  for (int i = 0; i < n; ++i) v[i] = CDouDiZhuGameLogic::GetCardLogicValue(c[i]);
  // Each pass moves the lowest remaining card to index last. A pass without a swap means the rest
  // is already in order.
  for (int last = n - 1; last > 0; --last) {
    bool swapped = false;
    for (int i = 0; i < last; ++i) {
      if (v[i] < v[i + 1] || (v[i] == v[i + 1] && c[i] < c[i + 1])) {
        std::swap(v[i], v[i + 1]);
        std::swap(c[i], c[i + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// The typing walk as the rules state it, on the blocks of adjacent equal values.
uint8_t LiteralType(const Cards& c) {
  // Unlike the oracle, this rejects any byte that is no card before anything else. It also types
  // the list as given, without sorting, on the blocks of adjacent equal values that AnalyseBlocks
  // reports.
  CDouDiZhuGameLogic logic;
  const int n = static_cast<int>(c.size());
  for (uint8_t b : c)
    if (!cards::IsValidCard(b)) return 0;
  if (n == 0) return 0;
  if (n == 1) return 1;
  if (n == 2) {
    if (c[0] == 0x4F && c[1] == 0x4E) return 12;
    return CDouDiZhuGameLogic::GetCardLogicValue(c[0]) == CDouDiZhuGameLogic::GetCardLogicValue(c[1]) ? 2 : 0;
  }
  CardAnalyseResult r;
  logic.AnalyseBlocks(c.data(), U8(n), r);
  // Blocks of the given size lie back to back, so block k starts at k * size. The block values
  // must fall by one from a first value below 15.
  auto run = [](const uint8_t* cards, int blocks, int size) {
    const int v = CDouDiZhuGameLogic::GetCardLogicValue(cards[0]);
    if (v >= 15) return false;
    for (int k = 1; k < blocks; ++k)
      if (CDouDiZhuGameLogic::GetCardLogicValue(cards[k * size]) != v - k) return false;
    return true;
  };
  if (r.fourCount > 0) {
    if (r.fourCount != 1) return 0;
    if (n == 4) return 11;
    if (r.singleCount == 2 && n == 6) return 9;
    if (r.pairCount == 2 && n == 8) return 10;
    return 0;
  }
  if (r.threeCount > 0) {
    const int m = r.threeCount;
    if (m == 1 && n == 3) return 3;
    if (m >= 2 && !run(r.threeCards, m, 3)) return 0;
    if (n == 3 * m) return 6;
    if (n == 4 * m) return 7;
    if (n == 5 * m && r.pairCount == m) return 8;
    return 0;
  }
  if (r.pairCount >= 3) return run(r.pairCards, r.pairCount, 2) && n == 2 * r.pairCount ? 5 : 0;
  // A single straight needs at least five cards, every one of them a single.
  if (r.singleCount >= 5 && r.singleCount == n && run(r.singleCards, n, 1)) return 4;
  return 0;
}

// A byte that is no card in either list makes the answer false before typing. After that the order
// is: an invalid next never beats, the rocket always beats, nothing beats the rocket, and a bomb
// beats any other first, even an invalid one. Otherwise type and size must match and the higher
// key wins.
bool LiteralBeats(const Cards& first, const Cards& next) {
  CDouDiZhuGameLogic logic;
  for (const Cards* c : {&first, &next})
    for (uint8_t b : *c)
      if (!cards::IsValidCard(b)) return false;
  const int nt = LiteralType(next), ft = LiteralType(first);
  if (nt == 0) return false;
  if (nt == 12) return true;
  if (ft == 12) return false;
  if (nt == 11 && ft != 11) return true;
  if (nt != ft || first.size() != next.size()) return false;
  CardAnalyseResult a, b;
  logic.AnalyseBlocks(first.data(), U8(first.size()), a);
  logic.AnalyseBlocks(next.data(), U8(next.size()), b);
  auto key = [&](const CardAnalyseResult& r, const Cards& c) {
    if (nt == 7 || nt == 8) return CDouDiZhuGameLogic::GetCardLogicValue(r.threeCards[0]);
    if (nt == 9 || nt == 10) return CDouDiZhuGameLogic::GetCardLogicValue(r.fourCards[0]);
    return CDouDiZhuGameLogic::GetCardLogicValue(c[0]);
  };
  // The comparison is strict, so equal keys never beat. The key uses next's type for both sides,
  // which equals first's type by this point.
  return key(b, next) > key(a, first);
}

// A list of n cards from a window of values (so that blocks and runs come up), repeated bytes
// now and then, sometimes sorted, sometimes a byte that is no card.
Cards RandomList(std::mt19937& rng, int n, bool allowBad) {
  // Cards are drawn with replacement, so one byte can repeat, as no real deck deals. A third of
  // the lists are sorted. With allowBad, one list in sixteen gets a random byte, which may still
  // happen to be a card.
  Cards pool;
  const int lo = 3 + static_cast<int>(rng() % 13);
  const int width = 1 + static_cast<int>(rng() % 15);
  for (uint8_t b : cards::kDeck) {
    const int v = CDouDiZhuGameLogic::GetCardLogicValue(b);
    if (v >= lo && v < lo + width) pool.push_back(b);
  }
  Cards c;
  for (int i = 0; i < n; ++i) c.push_back(pool[rng() % pool.size()]);
  if (rng() % 3 == 0) c = Sorted(c);
  if (allowBad && n > 0 && rng() % 16 == 0) c[rng() % n] = static_cast<uint8_t>(rng());
  return c;
}

}  // namespace

// n cycles through 0 to kMaxCards. The expected list stays unchanged whenever any byte is not a
// card. cardsOnly is checked directly because a random byte can still be a valid card.
TEST(DdzSortAndRemove, SortIsTheBubbleSortByteForByte) {
  CDouDiZhuGameLogic logic;
  std::mt19937 rng(2024);
  for (int iter = 0; iter < 20000; ++iter) {
    const int n = iter % (kMaxCards + 1);
    Cards list = RandomList(rng, n, true);
    Cards want = list;
    bool cardsOnly = true;
    for (uint8_t b : list) cardsOnly &= cards::IsValidCard(b);
    if (cardsOnly) LiteralBubbleSort(want.data(), n);  // a list with another byte stays as it is
    Cards got = list;
    logic.SortCardList(got.data(), U8(n), 0);
    ASSERT_EQ(got, want) << ::testing::PrintToString(list);
  }
}

// next has first's size half the time, so the same-type, same-size key comparison is reached
// often. Otherwise the two sizes are drawn independently from 0 to kMaxCards.
TEST(DdzCardType, TypingAndComparisonMatchTheWalkOnAnyOrder) {
  CDouDiZhuGameLogic logic;
  std::mt19937 rng(77);
  for (int iter = 0; iter < 100000; ++iter) {
    const Cards a = RandomList(rng, static_cast<int>(rng() % (kMaxCards + 1)), true);
    const Cards b = rng() % 2 ? RandomList(rng, static_cast<int>(a.size()), true)
                              : RandomList(rng, static_cast<int>(rng() % (kMaxCards + 1)), true);
    ASSERT_EQ(logic.GetCardType(a.data(), U8(a.size())), LiteralType(a)) << ::testing::PrintToString(a);
    ASSERT_EQ(logic.CompareCard(a.data(), b.data(), U8(a.size()), U8(b.size())), LiteralBeats(a, b))
        << ::testing::PrintToString(a) << " / " << ::testing::PrintToString(b);
  }
}
