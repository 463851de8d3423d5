#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <vector>

#include "Classes/common/Cards.h"
#include "Classes/common/Random.h"

using namespace cards;

TEST(CardByte, ValidityAndDeck) {
  std::set<uint8_t> seen(std::begin(kDeck), std::end(kDeck));
  EXPECT_EQ(seen.size(), 54u);
  int valid = 0;
  for (int b = 0; b < 256; ++b) valid += IsValidCard(static_cast<uint8_t>(b));
  EXPECT_EQ(valid, 54);  // exactly the deck's bytes
  for (uint8_t c : kDeck) EXPECT_TRUE(IsValidCard(c));
  for (uint8_t bad : {0x00, 0x0E, 0x0F, 0x10, 0x3E, 0x40, 0x41, 0x4D, 0x50, 0xFF})
    EXPECT_FALSE(IsValidCard(bad)) << int(bad);
  EXPECT_EQ(StandardLogicValue(0x03), 3);
  EXPECT_EQ(StandardLogicValue(0x3D), 13);
  EXPECT_EQ(StandardLogicValue(0x21), 14);
  EXPECT_EQ(StandardLogicValue(0x12), 15);
  EXPECT_EQ(StandardLogicValue(kSmallJoker), 16);
  EXPECT_EQ(StandardLogicValue(kBigJoker), 17);
  const uint8_t ok[] = {0x01, 0x4F};
  const uint8_t bad[] = {0x01, 0x50};
  EXPECT_TRUE(AreValidCards(ok, 2, 20));
  EXPECT_FALSE(AreValidCards(bad, 2, 20));
  EXPECT_FALSE(AreValidCards(ok, 21, 20));
  EXPECT_FALSE(AreValidCards(ok, -1, 20));
}

TEST(CardList, BubbleSortKeyThenByteDescending) {
  uint8_t cards[] = {0x13, 0x33, 0x4E, 0x23, 0x01, 0x02, 0x4F, 0x31};
  uint8_t keys[8];
  for (int i = 0; i < 8; ++i) keys[i] = StandardLogicValue(cards[i]);
  BubbleSortByKey(cards, keys, 8);
  const uint8_t want[] = {0x4F, 0x4E, 0x02, 0x31, 0x01, 0x33, 0x23, 0x13};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(cards[i], want[i]) << i;
    EXPECT_EQ(keys[i], StandardLogicValue(cards[i]));
  }
}

// Lists of every length up to two decks, of cards from two decks or of any bytes, many repeated:
// the rank sort gives the bubble sort's bytes for logic-value keys and for keys of any shape.
TEST(CardList, RankSortIsTheBubbleSortByteForByte) {
  uint8_t oddKeys[256];
  for (int b = 0; b < 256; ++b) oddKeys[b] = static_cast<uint8_t>((b * 37) % 11);  // few, coarse keys
  const CardOrder odd = MakeCardOrder(oddKeys);
  std::mt19937 rng(31);
  for (int iter = 0; iter < 30000; ++iter) {
    const int n = iter % (kGuanDanDeckCards + 1);
    const int source = static_cast<int>(rng() % 3);
    std::vector<uint8_t> list(n);
    for (uint8_t& c : list) {
      if (source == 0) c = kDeck[rng() % kDeckCards];            // two decks' worth of cards
      if (source == 1) c = static_cast<uint8_t>(rng());          // any byte
      if (source == 2) c = kDeck[rng() % 6 * 9 % kDeckCards];    // a few cards, many copies
    }
    for (int which = 0; which < 2; ++which) {
      const CardOrder& order = which == 0 ? kStandardOrder : odd;
      std::vector<uint8_t> want = list, keys(n);
      for (int i = 0; i < n; ++i) keys[i] = which == 0 ? StandardLogicValue(list[i]) : oddKeys[list[i]];
      BubbleSortByKey(want.data(), keys.data(), n);
      std::vector<uint8_t> got = list;
      SortCardsByOrder(got.data(), n, order);
      ASSERT_EQ(got, want) << "order " << which << " length " << n;
      got = list;
      SortByOrder(got.data(), n, order);
      ASSERT_EQ(got, want) << "order " << which << " length " << n;
    }
  }
}

TEST(CardList, RemoveCards) {
  struct Row {
    std::vector<uint8_t> from, remove;
    int limit;
    bool ok;
    std::vector<uint8_t> after;  // first fromCount - removeCount bytes on success, all on failure
  };
  const Row rows[] = {
      {{0x05, 0x15, 0x07}, {0x05}, 20, true, {0x15, 0x07}},        // exact byte, not the value
      {{0x05, 0x07}, {0x05, 0x05}, 20, false, {0x05, 0x07}},        // only one held
      {{0x05, 0x05, 0x07}, {0x05, 0x05}, 20, true, {0x07}},         // duplicates each taken once
      {{0x05, 0x07}, {0x06}, 20, false, {0x05, 0x07}},              // missing
      {{0x05, 0x07}, {}, 20, true, {0x05, 0x07}},                   // nothing to remove
      {{0x05, 0x07, 0x09}, {0x09, 0x05}, 2, false, {0x05, 0x07, 0x09}},  // over the limit
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> from = r.from;
    const bool ok = RemoveCards(r.remove.data(), int(r.remove.size()), from.data(),
                                int(from.size()), r.limit);
    EXPECT_EQ(ok, r.ok);
    from.resize(r.after.size());
    EXPECT_EQ(from, r.after);
  }
  uint8_t one[] = {0x05};
  EXPECT_FALSE(RemoveCards(one, 2, one, 1, 20));   // more to remove than held
  EXPECT_FALSE(RemoveCards(one, 1, one, -1, 20));  // negative count
  std::array<uint8_t, 108> deck{};
  for (int i = 0; i < 108; ++i) deck[i] = kDeck[i % 54];
  const uint8_t jokers[] = {0x4F, 0x4F};
  EXPECT_TRUE(RemoveCards(jokers, 2, deck.data(), 108, kGuanDanDeckCards));
  EXPECT_EQ(deck[52], 0x4E);
  EXPECT_EQ(deck[105], 0x4E);
}

TEST(RandomSeam, ScriptedSourceIsInstalledAndRestored) {
  RandomSource* before = &CurrentRandom();
  EXPECT_EQ(before, &SystemRandom());
  {
    ScriptedRandom scripted{7, 3};
    scripted.SetSeedWord(1000);
    ScopedRandomSource guard(scripted);
    Srand(SeedWord() + 2);
    EXPECT_EQ(Rand(), 7);
    EXPECT_EQ(Rand(), 3);
    EXPECT_EQ(scripted.seeds(), std::vector<uint32_t>{1002});
    EXPECT_EQ(scripted.fallbackDraws(), 0);
    // Fallback: deterministic per seed, non-negative, and its low bit is not periodic.
    Srand(42);
    std::vector<int> a;
    for (int i = 0; i < 64; ++i) a.push_back(Rand());
    Srand(42);
    int ones = 0;
    for (int i = 0; i < 64; ++i) {
      const int v = Rand();
      EXPECT_EQ(v, a[i]);
      EXPECT_GE(v, 0);
      ones += v & 1;
    }
    EXPECT_GT(ones, 16);
    EXPECT_LT(ones, 48);
    EXPECT_EQ(scripted.draws(), 130);
  }
  EXPECT_EQ(&CurrentRandom(), &SystemRandom());
  // The system source is the C library's generator.
  Srand(5);
  const int first = Rand();
  Srand(5);
  EXPECT_EQ(Rand(), first);
}

// A deal's seed is the clock plus the source's deal count, which moves on by the seeds the deal
// takes: seeds only grow, whether the clock stands still or moves on.
TEST(RandomSeam, DealSeedsNeverRepeat) {
  ScriptedRandom scripted;
  scripted.SetSeedWord(1000);
  ScopedRandomSource guard(scripted);
  std::vector<uint32_t> seeds;
  struct Step {
    uint32_t take;
    uint32_t clock;  // the clock before the deal
  } steps[] = {{80, 1000}, {1, 1000}, {1, 1000}, {80, 1000}, {1, 1001}, {80, 1001}, {1, 1005}};
  for (const Step& step : steps) {
    scripted.SetSeedWord(step.clock);
    seeds.push_back(DealSeed(step.take));
  }
  EXPECT_EQ(seeds, (std::vector<uint32_t>{1000, 1080, 1081, 1082, 1163, 1164, 1248}));
  EXPECT_EQ(scripted.dealCount(), 244u);
  // The count is the source's: the process's own did not move, and a new source starts at 0.
  const uint32_t systemCount = SystemRandom().dealCount();
  ScriptedRandom fresh;
  fresh.SetSeedWord(1000);
  {
    ScopedRandomSource other(fresh);
    EXPECT_EQ(DealSeed(), 1000u);
  }
  EXPECT_EQ(SystemRandom().dealCount(), systemCount);
  // The count wraps as unsigned arithmetic does, as the seed it is added to does.
  scripted.SetDealCount(0xFFFFFFFFu);
  scripted.SetSeedWord(2);
  EXPECT_EQ(DealSeed(2), 1u);
  EXPECT_EQ(scripted.dealCount(), 1u);
}

// The process's source takes each seed word fresh from the system's randomness: a run of them
// is not one value, nor the clock (which the same second would repeat).
TEST(RandomSeam, SystemSeedWordsAreFreshEachTime) {
  std::vector<uint32_t> words;
  for (int i = 0; i < 8; ++i) words.push_back(SystemRandom().SeedWord());
  std::sort(words.begin(), words.end());
  EXPECT_EQ(std::unique(words.begin(), words.end()), words.end());
}
