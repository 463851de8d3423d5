#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Classes/common/Random.h"
#include "Classes/doudizhu/DouDiZhuCardDealer.h"
#include "tests/doudizhu/test_rules_cards.h"

using namespace ddz_test;
using namespace GAME_LOGIC_DOUDIZHU;

TEST(DdzTableState, ConstructionAndSetters) {
  CDouDiZhuGameLogic logic;
  EXPECT_EQ(logic.GetBanker(), kNoBanker);
  EXPECT_EQ(logic.GetBankerOutCardCount(), 0u);
  for (int16_t s = 0; s < 3; ++s) EXPECT_EQ(logic.GetUserCardCount(s), 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(logic.GetLandScoreCards()[i], 0);

  const Cards deal = Raw("3 K 5 2 W 9 9 A 4 6 7 8 10 J Q w x21");
  logic.SetUserCard(0, deal.data(), U8(deal.size()));
  EXPECT_EQ(Cards(logic.GetUserCards(0), logic.GetUserCards(0) + 17), Sorted(deal));
  const Cards bottom = Raw("x33 x12 x3D");
  logic.SetBackCard(0, bottom.data(), 3);
  ASSERT_EQ(logic.GetUserCardCount(0), 20);
  Cards all = deal;
  all.insert(all.end(), bottom.begin(), bottom.end());
  EXPECT_EQ(Cards(logic.GetUserCards(0), logic.GetUserCards(0) + 20), Sorted(all));
  logic.SetBackCard(0, bottom.data(), 3);  // would exceed 20 cards: refused
  EXPECT_EQ(logic.GetUserCardCount(0), 20);

  const Cards played = Raw("9 9");
  logic.RemoveUserCardData(0, played.data(), 2);
  EXPECT_EQ(logic.GetUserCardCount(0), 18);
  logic.RemoveUserCardData(0, played.data(), 2);  // no longer held: unchanged
  EXPECT_EQ(logic.GetUserCardCount(0), 18);

  const Cards bid = Sorted(all);
  logic.SetLandScoreCardData(bid.data(), 20);
  EXPECT_EQ(Cards(logic.GetLandScoreCards(), logic.GetLandScoreCards() + 20), bid);
  const Cards other = H("3 3 3 3 4 4 4 4 5 5 5 5 6 6 6 6 7");
  logic.SetLandScoreCardData(other.data(), 17);  // not 20 cards: ignored
  EXPECT_EQ(Cards(logic.GetLandScoreCards(), logic.GetLandScoreCards() + 20), bid);

  logic.SetBanker(2);
  EXPECT_EQ(logic.GetBanker(), 2);
  logic.SetBanker(3);
  EXPECT_EQ(logic.GetBanker(), 2);

  CDouDiZhuGameLogic copy = logic;
  EXPECT_EQ(copy.GetUserCardCount(0), 18);
  EXPECT_EQ(copy.GetBanker(), 2);
}

TEST(DdzTableState, BadSeatsAndListsChangeNothing) {
  CDouDiZhuGameLogic logic;
  const Cards hand = H("3 4 5");
  logic.SetUserCard(1, hand.data(), 3);
  Cards many(250, 0x03);
  Cards bad = H("3 4 5");
  bad[1] = 0x3E;
  for (int16_t seat : {int16_t(-1), int16_t(3), int16_t(250), int16_t(-32768)}) {
    logic.SetUserCard(seat, hand.data(), 3);
    logic.SetBackCard(seat, hand.data(), 3);
    logic.RemoveUserCardData(seat, hand.data(), 3);
    logic.SetBanker(seat);
    EXPECT_EQ(logic.GetUserCards(seat), nullptr);
    EXPECT_EQ(logic.GetUserCardCount(seat), 0);
  }
  logic.SetUserCard(1, many.data(), 250);
  logic.SetUserCard(1, bad.data(), 3);
  logic.SetBackCard(1, many.data(), 21);
  logic.RemoveUserCardData(1, many.data(), 250);
  logic.SetLandScoreCardData(many.data(), 250);
  EXPECT_EQ(logic.GetUserCardCount(1), 3);
  EXPECT_EQ(Cards(logic.GetUserCards(1), logic.GetUserCards(1) + 3), hand);
  EXPECT_EQ(logic.GetBanker(), kNoBanker);
}

TEST(DdzDeal, ShuffleCutsAndDealsFromTheScriptedSource) {
  CDouDiZhuGameLogic logic;
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  random.SetSeedWord(5000);
  // Pass 0 cuts A = [0, 10), B = [10, 15), C = [15, 54) into B A C; the other passes cut an
  // empty B (identity); then k = 5: chunks of 3, 3, 3, 3 and 5.
  random.Push({1, 5, 0});
  for (int p = 1; p < 40; ++p) random.Push({0, 0, 0});
  random.Push(4);
  uint8_t out[54];
  logic.RandCardList(out, 54);
  EXPECT_EQ(random.fallbackDraws(), 0);
  ASSERT_EQ(random.seeds().size(), 80u);
  for (uint32_t p = 0; p < 40; ++p) {
    EXPECT_EQ(random.seeds()[2 * p], 5000 + 2 * p);
    EXPECT_EQ(random.seeds()[2 * p + 1], 5000 + 2 * p + 1);
  }
  Cards deck;
  for (int i = 10; i < 15; ++i) deck.push_back(cards::kDeck[i]);
  for (int i = 0; i < 10; ++i) deck.push_back(cards::kDeck[i]);
  for (int i = 15; i < 54; ++i) deck.push_back(cards::kDeck[i]);
  Cards want(54);
  const int chunks[] = {3, 3, 3, 3, 5};
  int r = 0, filled = 0;
  for (int take : chunks) {
    for (int seat = 0; seat < 3; ++seat)
      for (int i = 0; i < take; ++i) want[seat * 17 + filled + i] = deck[r++];
    filled += take;
  }
  for (int i = 51; i < 54; ++i) want[i] = deck[i];
  EXPECT_EQ(Cards(out, out + 54), want);

  // Order 1 (A C B), and a short list is the first cards of the shuffled deck.
  cards::ScriptedRandom second;
  cards::ScopedRandomSource use2(second);
  second.Push({0, 3, 1});  // n = 10: a = 1, len = 3 % 8
  for (int p = 1; p < 40; ++p) second.Push({0, 0, 0});
  uint8_t ten[10];
  logic.RandCardList(ten, 10);
  EXPECT_EQ(Cards(ten, ten + 10), (Cards{0x01, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x02, 0x03, 0x04}));
}

// Shuffles of one second differ: each takes its 80 seeds above the last one's, from the clock
// plus the deal count, on this object or another, and after a plain dealer's deal too.
TEST(DdzDeal, ShufflesOfOneSecondDifferAndCountGuards) {
  CDouDiZhuGameLogic logic;
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  random.SetSeedWord(777);
  uint8_t a[54], b[54];
  logic.RandCardList(a, 54);
  ASSERT_EQ(random.seeds().size(), 80u);
  EXPECT_EQ(random.seeds().front(), 777u);
  EXPECT_EQ(random.seeds().back(), 777u + 79);
  CDouDiZhuGameLogic().RandCardList(b, 54);
  ASSERT_EQ(random.seeds().size(), 160u);
  EXPECT_EQ(random.seeds()[80], 777u + 80);
  EXPECT_NE(Cards(a, a + 54), Cards(b, b + 54));
  const std::set<uint8_t> deck(std::begin(cards::kDeck), std::end(cards::kDeck));
  EXPECT_EQ(std::set<uint8_t>(a, a + 54), deck);
  EXPECT_EQ(std::set<uint8_t>(b, b + 54), deck);
  // The controlled dealer counts from the same count: its seed is the next one, and the
  // shuffle after it starts above that.
  CDouDiZhuCardDealer::GetInstance()->Deal(b, 4, 0, 0, true, true);
  ASSERT_EQ(random.seeds().size(), 161u);
  EXPECT_EQ(random.seeds()[160], 777u + 160);
  logic.RandCardList(b, 54);
  EXPECT_EQ(random.seeds()[161], 777u + 161);
  // A new source (a test's own) starts its count again, so its shuffles repeat.
  cards::ScriptedRandom again;
  again.SetSeedWord(777);
  {
    cards::ScopedRandomSource useAgain(again);
    logic.RandCardList(b, 54);
  }
  EXPECT_EQ(Cards(a, a + 54), Cards(b, b + 54));
  // 2 or 3 cards would divide by zero, more than 54 have no deck: the output is left alone.
  for (uint8_t n : {0, 1, 2, 3, 55, 250}) {
    uint8_t out[256];
    std::fill(std::begin(out), std::end(out), 0xEE);
    logic.RandCardList(out, n);
    EXPECT_EQ(out[0], 0xEE) << int(n);
  }
  uint8_t four[4];
  logic.RandCardList(four, 4);
  EXPECT_EQ(std::set<uint8_t>(four, four + 4), (std::set<uint8_t>{0x01, 0x02, 0x03, 0x04}));
}

TEST(DdzDeal, HighAndShapedHands) {
  CDouDiZhuGameLogic logic;
  cards::ScriptedRandom zero;
  cards::ScopedRandomSource use(zero);
  for (int i = 0; i < 20; ++i) zero.Push(0);
  EXPECT_EQ(logic.RandCard(), 0x01);
  uint8_t high[20];
  logic.RandHighCardList(high);
  EXPECT_EQ(high[0], 0x01);  // index 0 each time: the first card, then the last moved up
  EXPECT_EQ(high[1], 0x3D);
  EXPECT_EQ(high[2], 0x3C);

  for (uint32_t seed = 1; seed <= 200; ++seed) {
    zero.Seed(seed);
    uint8_t hand[17], rest[37];
    logic.DealShapedHand(hand, rest);
    std::multiset<uint8_t> all(hand, hand + 17);
    all.insert(rest, rest + 37);
    ASSERT_EQ(std::set<uint8_t>(all.begin(), all.end()).size(), 54u) << seed;
    int low = 0, big = 0, quota[16] = {};
    for (uint8_t c : hand) {
      const int v = c & 0x0F;
      if (c == 0x4F) ADD_FAILURE() << "big joker in the shaped hand";
      if (v >= 3 && v <= 10) ++low;
      if (c == 0x4E || v == 2) ++big;
      if (v == 1 || v >= 11) ++quota[v];
    }
    EXPECT_EQ(low, 12);
    EXPECT_LE(big, 1);
    EXPECT_LE(quota[11], 3);
    EXPECT_LE(quota[12], 3);
    EXPECT_LE(quota[13], 2);
    EXPECT_LE(quota[1], 2);
    for (int v = 3; v <= 10; ++v)
      EXPECT_GE(std::count_if(rest, rest + 37, [&](uint8_t c) { return (c & 0x0F) == v; }), 1);
  }
}
