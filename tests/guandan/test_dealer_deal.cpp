// Whole deals and their stages on a real rules object, with a scripted random source: the deal
// invariants over many clocks, planting, the seat moves, bad arguments and failing stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanCardDealer.h"
#include "Classes/guandan/GuanDanGameLogic.h"

namespace {

using Deal = std::array<uint8_t, kGuanDanDeckSize>;
using CardCounts = std::array<int, 256>;

CardCounts Count(const uint8_t* cards, int count) {
  CardCounts n{};
  for (int i = 0; i < count; ++i) ++n[cards[i]];
  return n;
}

CardCounts SeatCards(const CGuanDanCardDealer& dealer, int seat) {
  CardCounts n{};
  for (const CardCombo& combo : dealer.SeatCombos(seat)) {
    for (int i = 0; i < combo.count; ++i) ++n[combo.cards[i]];
  }
  return n;
}

CardCombo Combo(int8_t type, std::initializer_list<uint8_t> cards) {
  CardCombo combo;
  combo.type = type;
  for (uint8_t card : cards) combo.cards[combo.count++] = card;
  return combo;
}

class GuanDanDealerTest : public ::testing::Test {
 protected:
  void SetUp() override { dealer_.SetGameLogic(&logic_); }

  // A deal under a fixed clock: the scripted source's generator follows each reseed, so one
  // clock always gives one deal.
  bool DealAt(uint32_t clock, Deal& out, int32_t a, int32_t b, int32_t c, int32_t seatA,
              int32_t seatB, std::initializer_list<int> draws = {}) {
    cards::ScriptedRandom random(draws);
    random.SetSeedWord(clock);
    cards::ScopedRandomSource scope(random);
    CGuanDanAIHelper::SetSeedCounter(0);
    return dealer_.Deal(out.data(), a, b, c, seatA, seatB, 0);
  }

  // Checks that out holds the whole deck in four sorted hands, and that the dealer's own seats
  // hold the same hands, moved as MoveSeats says.
  void ExpectSoundDeal(const Deal& out, int seatA, int seatB) {
    const CardCounts all = Count(out.data(), kGuanDanDeckSize);
    for (int card = 0; card < 256; ++card) {
      const bool inDeck = CGuanDanGameLogic::IsValidCard(static_cast<uint8_t>(card));
      ASSERT_EQ(all[card], inDeck ? 2 : 0) << "card " << card;
    }
    int scores[4], ranked[4], blocks[4];
    for (int s = 0; s < 4; ++s) {
      ASSERT_EQ(dealer_.CountSeatCards(s), kGuanDanHandCards);
      scores[s] = helper().HandScore(dealer_.SeatCombos(s));
    }
    CGuanDanCardDealer::RankSeats(scores, ranked);
    CGuanDanCardDealer::MoveSeats(ranked, seatA, seatB, blocks);
    for (int p = 0; p < 4; ++p) {
      const uint8_t* block = out.data() + p * kGuanDanHandCards;
      std::vector<uint8_t> sorted(block, block + kGuanDanHandCards);
      logic_.SortCardList(sorted.data(), kGuanDanHandCards, 0);
      EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), block)) << "block " << p;
      EXPECT_EQ(Count(block, kGuanDanHandCards), SeatCards(dealer_, blocks[p])) << "block " << p;
    }
    if (seatA >= 0 && seatA < 4) {
      const int best = *std::max_element(scores, scores + 4);
      EXPECT_EQ(scores[blocks[seatA]], best);
    }
  }

  const CGuanDanAIHelper& helper() {
    helper_.SetGameLogic(&logic_);
    return helper_;
  }

  CGuanDanGameLogic logic_;
  CGuanDanCardDealer dealer_;
  CGuanDanAIHelper helper_;
};

TEST_F(GuanDanDealerTest, InvariantsHoldOverManyClocksAndArguments) {
  struct Args {
    int32_t a, b, c, seatA, seatB;
  };
  const Args rows[] = {
      {0, 0, 0, -1, -1}, {4, 4, 0, 2, -1},  {4, 4, 1, 0, 3},
      {6, 6, 5, 3, 3},   {22, 28, 2, 1, 0}, {2, 2, 5, -1, 2},
  };
  for (const Args& row : rows) {
    for (uint32_t clock = 1; clock <= 12; ++clock) {
      SCOPED_TRACE(testing::Message()
                   << "a=" << row.a << " b=" << row.b << " c=" << row.c << " seats " << row.seatA
                   << "," << row.seatB << " clock " << clock);
      Deal out{};
      ASSERT_TRUE(DealAt(clock * 7919, out, row.a, row.b, row.c, row.seatA, row.seatB));
      ExpectSoundDeal(out, row.seatA, row.seatB);
    }
  }
}

TEST_F(GuanDanDealerTest, OtherLevelsKeepTheInvariants) {
  for (uint8_t level : {1, 7, 13}) {
    logic_.SetMainValue(level);
    for (uint32_t clock = 100; clock < 104; ++clock) {
      Deal out{};
      ASSERT_TRUE(DealAt(clock, out, 5, 5, 3, 1, 2)) << int(level);
      ExpectSoundDeal(out, 1, 2);
    }
  }
}

TEST_F(GuanDanDealerTest, SameClockSameDeal) {
  Deal first{}, second{};
  ASSERT_TRUE(DealAt(4242, first, 4, 4, 1, 0, 2));
  ASSERT_TRUE(DealAt(4242, second, 4, 4, 1, 0, 2));
  EXPECT_EQ(first, second);
}

TEST_F(GuanDanDealerTest, WeakRedealsRunOnlyWhenTheirDrawAllows) {
  // Everything before the redeal draw is the same for every c, so a clock's deals differ only
  // when the draw allowed the redeals; the draw itself is made even for c = 0.
  int redealt = 0;
  for (uint32_t clock = 1; clock <= 40; ++clock) {
    SCOPED_TRACE(clock);
    Deal none{}, some{};
    cards::ScriptedRandom quiet;
    quiet.SetSeedWord(clock);
    {
      cards::ScopedRandomSource scope(quiet);
      CGuanDanAIHelper::SetSeedCounter(0);
      ASSERT_TRUE(dealer_.Deal(none.data(), 4, 4, 0, -1, -1, 0));
    }
    cards::ScriptedRandom busy;
    busy.SetSeedWord(clock);
    {
      cards::ScopedRandomSource scope(busy);
      CGuanDanAIHelper::SetSeedCounter(0);
      ASSERT_TRUE(dealer_.Deal(some.data(), 4, 4, 5, -1, -1, 0));
    }
    ExpectSoundDeal(some, -1, -1);
    if (none == some) {
      EXPECT_EQ(quiet.draws(), busy.draws());
      EXPECT_EQ(quiet.seeds(), busy.seeds());
    } else {
      ++redealt;
      EXPECT_GT(busy.draws(), quiet.draws());
    }
  }
  // About a quarter of the clocks redeal.
  EXPECT_GT(redealt, 2);
  EXPECT_LT(redealt, 25);
}

TEST_F(GuanDanDealerTest, PlantedStraightFlushReachesTheDrawnSeat) {
  // a = 2, d = 1: one straight flush; colour 0; top index 0 + 4 (A..5); seat 2; b draws 0.
  Deal out{};
  ASSERT_TRUE(DealAt(77, out, 2, 0, 0, -1, -1, {1, 0, 0, 2, 0}));
  ExpectSoundDeal(out, -1, -1);
  const CardCombo* flush = nullptr;
  for (const CardCombo& combo : dealer_.SeatCombos(2)) {
    if (combo.type == GD_TYPE_STRAIGHT_FLUSH) flush = &combo;
  }
  ASSERT_NE(flush, nullptr);
  // Sorted at level 2: the two ranks highest, then the ace, five, four, three.
  const std::vector<uint8_t> expected = {0x02, 0x01, 0x05, 0x04, 0x03};
  EXPECT_EQ(std::vector<uint8_t>(flush->cards, flush->cards + flush->count), expected);
  const CardCounts block = Count(out.data() + 2 * kGuanDanHandCards, kGuanDanHandCards);
  for (uint8_t card : expected) EXPECT_GE(block[card], 1) << int(card);
}

TEST_F(GuanDanDealerTest, PlantedBombReachesTheDrawnSeat) {
  // a = 0 still draws; b = 2, d = 1: one bomb; start value index 6 (the sevens); seat 3.
  Deal out{};
  ASSERT_TRUE(DealAt(78, out, 0, 2, 0, -1, -1, {0, 1, 6, 3}));
  ExpectSoundDeal(out, -1, -1);
  const CardCounts block = Count(out.data() + 3 * kGuanDanHandCards, kGuanDanHandCards);
  // Colours 0 and 1 give both their sevens.
  EXPECT_EQ(block[0x07], 2);
  EXPECT_EQ(block[0x17], 2);
}

TEST_F(GuanDanDealerTest, StraightFlushSearchWalksTopsAndColours) {
  struct Row {
    const char* name;
    std::vector<uint8_t> placed;  // cards taken out of the deck first
    std::vector<int> draws;
    std::vector<uint8_t> expected;  // empty: the build fails
  };
  const Row rows[] = {
      // Top index 5 and the next four need the missing six: the jack-high run fits first.
      {"tops wrap to jack high", {0x16, 0x16}, {1, 1}, {0x1B, 0x1A, 0x19, 0x18, 0x17}},
      // No five and no nine of colour 0: only ten to ace is left.
      {"ace high", {0x05, 0x05, 0x09, 0x09}, {0, 0}, {0x01, 0x0D, 0x0C, 0x0B, 0x0A}},
      // Colour 0 lacks even the ten: colour 1 with its own top draw (3 -> eight high).
      {"next colour",
       {0x05, 0x05, 0x09, 0x09, 0x0A, 0x0A},
       {0, 0, 3},
       {0x18, 0x17, 0x16, 0x15, 0x14}},
      // No five and no ten anywhere: every colour fails.
      {"none",
       {0x05, 0x05, 0x15, 0x15, 0x25, 0x25, 0x35, 0x35, 0x0A, 0x0A, 0x1A, 0x1A, 0x2A, 0x2A, 0x3A,
        0x3A},
       {2, 0, 0, 0, 0},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dealer_.ResetDeal();
    for (uint8_t card : row.placed) {
      ASSERT_TRUE(dealer_.AddCombo(0, Combo(GD_TYPE_SINGLE, {card})));
    }
    cards::ScriptedRandom random;
    for (int draw : row.draws) random.Push(draw);
    cards::ScopedRandomSource scope(random);
    CardCombo combo;
    const CardDistribution before = dealer_.Unplaced();
    ASSERT_EQ(dealer_.BuildStraightFlush(combo), !row.expected.empty());
    EXPECT_EQ(random.pending(), 0u);
    EXPECT_EQ(random.fallbackDraws(), 0);
    EXPECT_EQ(std::vector<uint8_t>(combo.cards, combo.cards + combo.count), row.expected);
    if (!row.expected.empty()) {
      EXPECT_EQ(combo.type, GD_TYPE_STRAIGHT_FLUSH);
    }
    // Building takes nothing; placing does.
    EXPECT_EQ(std::memcmp(&before, &dealer_.Unplaced(), sizeof(before)), 0);
  }
  CardCombo combo;
  EXPECT_FALSE(dealer_.BuildStraightFlushOfColour(combo, 4));
  EXPECT_FALSE(dealer_.BuildStraightFlushOfColour(combo, -1));
}

TEST_F(GuanDanDealerTest, BombSearchWalksValuesAndColours) {
  struct Row {
    std::vector<uint8_t> placed;
    int draw;
    std::vector<uint8_t> expected;
  };
  const Row rows[] = {
      {{}, 12, {0x1D, 0x1D, 0x0D, 0x0D}},
      {{0x07}, 6, {0x27, 0x17, 0x17, 0x07}},
      {{0x07, 0x07, 0x17, 0x17, 0x27}, 6, {0x18, 0x18, 0x08, 0x08}},   // three sevens left
      {{0x0D, 0x1D, 0x2D, 0x3D, 0x3D}, 25, {0x11, 0x11, 0x01, 0x01}},  // K short: wraps to aces
  };
  for (const Row& row : rows) {
    dealer_.ResetDeal();
    for (uint8_t card : row.placed) {
      ASSERT_TRUE(dealer_.AddCombo(1, Combo(GD_TYPE_SINGLE, {card})));
    }
    cards::ScriptedRandom random({row.draw});
    cards::ScopedRandomSource scope(random);
    CardCombo combo;
    ASSERT_TRUE(dealer_.BuildBomb(combo)) << row.draw;
    EXPECT_EQ(combo.type, GD_TYPE_BOMB);
    EXPECT_EQ(std::vector<uint8_t>(combo.cards, combo.cards + combo.count), row.expected)
        << row.draw;
  }
  // With at most three of every value left there is no bomb.
  dealer_.ResetDeal();
  for (int v = 0; v < 13; ++v) {
    const auto card = [v](uint8_t colour) {
      return CGuanDanGameLogic::MakeCard(static_cast<uint8_t>(v), colour);
    };
    ASSERT_TRUE(dealer_.AddCombo(
        v % 4, Combo(GD_TYPE_BOMB, {card(3), card(3), card(2), card(2), card(1)})));
  }
  cards::ScriptedRandom random({0});
  cards::ScopedRandomSource scope(random);
  CardCombo combo;
  EXPECT_FALSE(dealer_.BuildBomb(combo));
}

TEST_F(GuanDanDealerTest, AddComboRefusesBadSeatsAndFullHands) {
  dealer_.ResetDeal();
  const CardCombo single = Combo(GD_TYPE_SINGLE, {0x03});
  for (int seat : {-1, 4, 100, INT32_MIN}) {
    EXPECT_FALSE(dealer_.AddCombo(seat, single)) << seat;
    EXPECT_EQ(dealer_.CountSeatCards(seat), 0) << seat;
  }
  EXPECT_FALSE(dealer_.AddCombo(0, CardCombo{}));
  // 27 cards fit, the 28th does not; the refused card stays unplaced.
  for (int i = 0; i < 27; ++i) {
    ASSERT_TRUE(dealer_.AddCombo(0, Combo(GD_TYPE_SINGLE, {CardDeck108[i]})));
  }
  EXPECT_EQ(dealer_.CountSeatCards(0), 27);
  EXPECT_EQ(dealer_.Unplaced().total, kGuanDanDeckSize - 27);
  EXPECT_FALSE(dealer_.AddCombo(0, Combo(GD_TYPE_SINGLE, {CardDeck108[27]})));
  EXPECT_EQ(dealer_.Unplaced().total, kGuanDanDeckSize - 27);
  EXPECT_EQ(dealer_.Unplaced().counts[CGuanDanGameLogic::GetCardValueIndex(CardDeck108[27])]
                                     [CGuanDanGameLogic::GetCardColorIndex(CardDeck108[27])],
            2);
  // A seat at 23 cards refuses a five-card run: placement moves on to the next seat.
  dealer_.ResetDeal();
  for (int i = 0; i < 23; ++i) {
    ASSERT_TRUE(dealer_.AddCombo(2, Combo(GD_TYPE_SINGLE, {CardDeck108[i]})));
  }
  const CardCombo run = Combo(GD_TYPE_STRAIGHT_FLUSH, {0x3D, 0x3C, 0x3B, 0x3A, 0x39});
  cards::ScriptedRandom random({2});
  cards::ScopedRandomSource scope(random);
  ASSERT_TRUE(dealer_.PlaceCombo(run));
  EXPECT_EQ(dealer_.CountSeatCards(2), 23);
  EXPECT_EQ(dealer_.CountSeatCards(3), 5);
}

TEST_F(GuanDanDealerTest, SeatsOutsideTheTableMoveNothing) {
  Deal plain{};
  ASSERT_TRUE(DealAt(501, plain, 4, 4, 1, -1, -1));
  const int32_t bad[][2] = {{4, -1}, {-2, 9}, {INT32_MAX, INT32_MIN}, {-1, 4}};
  for (const auto& seats : bad) {
    Deal out{};
    ASSERT_TRUE(DealAt(501, out, 4, 4, 1, seats[0], seats[1]));
    EXPECT_EQ(out, plain) << seats[0] << "," << seats[1];
  }
}

TEST_F(GuanDanDealerTest, HugeAndNegativeCountsFinishWithSoundDeals) {
  const int32_t rows[][3] = {
      {INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, 0, -1},
      {0, INT32_MAX, 1000000},           {-5, 100000, INT32_MAX},
  };
  for (const auto& row : rows) {
    for (uint32_t clock : {3u, 4u}) {
      SCOPED_TRACE(testing::Message() << row[0] << " " << row[1] << " " << row[2] << " @" << clock);
      Deal out{};
      ASSERT_TRUE(DealAt(clock, out, row[0], row[1], row[2], 1, 2));
      ExpectSoundDeal(out, 1, 2);
    }
  }
}

TEST_F(GuanDanDealerTest, RefusedDealsLeaveTheBufferUntouched) {
  Deal out;
  CGuanDanCardDealer noLogic;
  out.fill(0xAB);
  EXPECT_FALSE(noLogic.Deal(out.data(), 4, 4, 1, 0, 1, 0));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAB; }));
  EXPECT_FALSE(dealer_.Deal(nullptr, 4, 4, 1, 0, 1, 0));
}

TEST_F(GuanDanDealerTest, DealRestRefusesADeckThatCannotFillTheHands) {
  // Three small jokers placed: the record says 105 cards are left but lists 106, so dealing them
  // would overfill or leave a hand short. Nothing is dealt.
  dealer_.ResetDeal();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dealer_.AddCombo(0, Combo(GD_TYPE_SINGLE, {0x4E})));
  EXPECT_FALSE(dealer_.DealRest());
  EXPECT_EQ(dealer_.CountSeatCards(0), 3);
  for (int s = 1; s < 4; ++s) EXPECT_EQ(dealer_.CountSeatCards(s), 0) << s;
  int count = -1;
  uint8_t cards[kGuanDanDeckSize];
  EXPECT_FALSE(dealer_.WriteHands(cards, count));
  EXPECT_EQ(count, 0);

  // A sound record fills every seat to 27.
  dealer_.ResetDeal();
  ASSERT_TRUE(dealer_.AddCombo(1, Combo(GD_TYPE_BOMB, {0x19, 0x19, 0x09, 0x09})));
  ASSERT_TRUE(dealer_.DealRest());
  for (int s = 0; s < 4; ++s) EXPECT_EQ(dealer_.CountSeatCards(s), kGuanDanHandCards) << s;
  EXPECT_EQ(dealer_.Unplaced().total, 0);
  ASSERT_TRUE(dealer_.WriteHands(cards, count));
  EXPECT_EQ(count, kGuanDanDeckSize);
}

TEST_F(GuanDanDealerTest, WeakRedealKeepsStrongCombosAndConservesCards) {
  for (uint32_t clock = 1; clock <= 6; ++clock) {
    cards::ScriptedRandom random;
    random.SetSeedWord(clock * 31);
    cards::ScopedRandomSource scope(random);
    dealer_.ResetDeal();
    ASSERT_TRUE(dealer_.DealRest());
    ASSERT_TRUE(dealer_.ReanalyseSeats());
    CardCounts strong[4];
    int weak = 0;
    for (int s = 0; s < 4; ++s) {
      strong[s] = CardCounts{};
      for (const CardCombo& combo : dealer_.SeatCombos(s)) {
        if (dealer_.IsWeakCombo(combo)) {
          ++weak;
          continue;
        }
        for (int i = 0; i < combo.count; ++i) ++strong[s][combo.cards[i]];
      }
    }
    ASSERT_GT(weak, 0);
    ASSERT_TRUE(dealer_.ReshuffleWeakCombos());
    uint8_t cards[kGuanDanDeckSize];
    int count = 0;
    ASSERT_TRUE(dealer_.WriteHands(cards, count));
    EXPECT_EQ(Count(cards, count), Count(CardDeck108, kGuanDanDeckSize));
    for (int s = 0; s < 4; ++s) {
      const CardCounts now = SeatCards(dealer_, s);
      for (int card = 0; card < 256; ++card) EXPECT_GE(now[card], strong[s][card]) << s;
    }
  }
}

TEST_F(GuanDanDealerTest, WeakCombosAndJokerLists) {
  struct Row {
    CardCombo combo;
    bool weak, jokerList;
  };
  const Row rows[] = {
      {Combo(GD_TYPE_SINGLE, {0x09}), true, false},
      {Combo(GD_TYPE_SINGLE, {0x0A}), false, false},
      {Combo(GD_TYPE_SINGLE, {0x02}), false, false},  // the level card ranks 15
      {Combo(GD_TYPE_SINGLE, {0x01}), false, false},
      {Combo(GD_TYPE_PAIR, {0x04, 0x14}), true, false},
      {Combo(GD_TYPE_PAIR, {0x05, 0x15}), false, false},
      {Combo(GD_TYPE_TRIPLE, {0x03, 0x13, 0x23}), false, false},
      {Combo(GD_TYPE_SINGLE, {0x4E}), false, true},
      {Combo(GD_TYPE_PAIR, {0x4F, 0x4F}), false, true},
      {Combo(GD_TYPE_STRAIGHT_FLUSH, {0x06, 0x05, 0x04, 0x03, 0x01}), false, true},
      {Combo(GD_TYPE_FOUR_JOKERS, {0x4F, 0x4F, 0x4E, 0x4E}), false, true},
      {Combo(GD_TYPE_BOMB, {0x03, 0x13, 0x23, 0x33}), false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(dealer_.IsWeakCombo(row.combo), row.weak) << int(row.combo.cards[0]);
    EXPECT_EQ(CGuanDanCardDealer::IsJokerOrFlushCombo(row.combo), row.jokerList)
        << int(row.combo.cards[0]);
  }
}

}  // namespace
