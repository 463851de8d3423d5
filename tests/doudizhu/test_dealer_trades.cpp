// Trades between seats and the rebuilt bottom: exact small cases and card conservation over many
// random deals.
#include <gtest/gtest.h>

#include <random>

#include "tests/doudizhu/test_dealer_support.h"

namespace {

using ddz_dealer::CDouDiZhuCardDealer;
using ddz_dealer::HandAnalysis;
using namespace ddz_dealer_test;

CDouDiZhuCardDealer& Dealer() { return *CDouDiZhuCardDealer::GetInstance(); }

struct TradeCase {
  const char* name;
  const char* seat;
  const char* partner;
  std::vector<int> draws;  // scan starts, in draw order
  const char* seatAfter;
  const char* partnerAfter;
};

void ExpectRows(const RankRow& seat, const RankRow& partner, const TradeCase& c) {
  EXPECT_TRUE(SameRow(seat, Row(c.seatAfter))) << c.name << ": seat " << RowText(seat);
  EXPECT_TRUE(SameRow(partner, Row(c.partnerAfter))) << c.name << ": partner " << RowText(partner);
}

TEST(DealerTrades, ExchangeWeakCards) {
  const TradeCase cases[] = {
      // The partner makes up its short tally with its other low cards (the 4s and Ks), then
      // three cards go each way, lowest tallied ranks first.
      {"swap", "3 5 7 9 J", "4 4 8 K K K", {}, "4 8 9 J K", "3 4 5 7 K K"},
      // Nothing low on the partner's side: nothing moves.
      {"nothing low", "3 5 7 9", "A A 2 2 B", {}, "3 5 7 9", "A A 2 2 B"},
      // The swap makes a bomb of 3s; it is broken with a card the partner holds.
      {"bomb broken", "3 3 3 3 6", "9", {0}, "3 3 3 6 9", "3"},
  };
  for (const TradeCase& c : cases) {
    ScriptedSource source(c.draws);
    RankRow seat = Row(c.seat), partner = Row(c.partner);
    HandAnalysis hs, hp;
    Dealer().AnalyseRow(hs, seat);
    Dealer().AnalyseRow(hp, partner);
    Dealer().ExchangeWeakCards(hs, hp, seat, partner);
    ExpectRows(seat, partner, c);
    // The seat's record follows its row.
    EXPECT_TRUE(SameRow(CardsOf(hs), seat)) << c.name;
  }
}

TEST(DealerTrades, TradeForPair) {
  const TradeCase cases[] = {
      // A smooth hand still trades: its pair of 6s buys the partner's pair of 3s.
      {"smooth hand trades", "3 6 6", "3 3 9", {}, "3 3 3", "6 6 9"},
      // The partner's weak pairs sit where the hand has no weak card: no trade.
      {"no matching rank", "4 6 6", "3 3 5 5 9", {}, "4 6 6", "3 3 5 5 9"},
      // The first trade leaves one weak combo, so the pair of 5s is not traded.
      {"stops at the limit", "3 5 8 8 10 10", "3 3 5 5", {5, 5}, "3 3 3 5 10 10", "5 5 8 8"},
  };
  for (const TradeCase& c : cases) {
    ScriptedSource source(c.draws);
    RankRow seat = Row(c.seat), partner = Row(c.partner);
    HandAnalysis hs, hp;
    Dealer().AnalyseRow(hs, seat);
    Dealer().AnalyseRow(hp, partner);
    Dealer().TradeForPair(hs, hp, seat, partner, 2);
    ExpectRows(seat, partner, c);
    EXPECT_TRUE(SameRow(CardsOf(hs), seat)) << c.name;
  }
}

TEST(DealerTrades, TradeForTriple) {
  const TradeCase cases[] = {
      // Three weak singles buy the partner's three 8s.
      {"three singles", "3 5 7 9", "8 8 8 K", {0, 0, 0}, "8 8 8 9", "3 5 7 K"},
      // The hand's own weak 8 is one of the three it gives.
      {"own rank first", "3 8 9 10", "8 8 8 K", {0, 0}, "8 8 8 10", "3 8 9 K"},
      // Only two weak cards to give: no trade.
      {"too few", "3 5 A", "8 8 8", {0, 0}, "3 5 A", "8 8 8"},
  };
  for (const TradeCase& c : cases) {
    ScriptedSource source(c.draws);
    RankRow seat = Row(c.seat), partner = Row(c.partner);
    HandAnalysis hs;
    Dealer().AnalyseRow(hs, seat);
    Dealer().TradeForTriple(hs, seat, partner, 2);
    ExpectRows(seat, partner, c);
    EXPECT_TRUE(SameRow(CardsOf(hs), seat)) << c.name;
  }
}

TEST(DealerTrades, PoolDrawsTheBottomFromStrongCards) {
  struct Case {
    const char* name;
    const char* row;
    const char* bottom;
    std::vector<int> allowed;  // rank indexes the new bottom may hold
    int mustHold;              // a rank the bottom always holds, or -1
  };
  const Case cases[] = {
      // Three bombs and the rocket: three power cards are drawn, nothing else qualifies.
      {"power only", "3 3 3 3 4 4 4 4 5 5 5 5 s B 8 8 8", "J J J", {0, 1, 2, 13, 14}, -1},
      // Two bombs and the rocket give two power cards; the highest pair makes up the rest.
      // A single 2 is power as well: with two bombs and the rocket that makes three draws, so
      // the pairs of 7, 9, J and K never get in.
      {"single 2", "3 3 3 3 4 4 4 4 s B 2 K K 7 7 9 9", "J J Q", {0, 1, 12, 13, 14}, -1},
      // No power: two inner cards of each straight (3..7 and 10..A; the second one runs
      // through the spare 10, J, K).
      {"straights", "3 4 5 6 7 9 9 10 10 J J J K K K 2 2", "2 Q A", {1, 2, 3, 8, 9, 10}, -1},
      {"power and pairs", "3 3 3 3 4 4 4 4 s B 2 7 7 7 10 10 10", "Q K K", {0, 1, 13, 14, 10}, 10},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      SeededSource source(seed);
      RankRow row = Row(c.row), bottom = Row(c.bottom);
      RankRow all = row;
      for (int r = 0; r < 15; ++r) all[r] = static_cast<int8_t>(all[r] + bottom[r]);
      Dealer().ImproveWithPool(row, bottom, -1);
      ASSERT_EQ(bottom.Total(), 3) << c.name;
      ASSERT_EQ(row.Total(), 17) << c.name;
      for (int r = 0; r < 15; ++r) {
        ASSERT_EQ(row[r] + bottom[r], all[r]) << c.name;
        if (bottom[r] > 0) {
          EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), r), c.allowed.end())
              << c.name << ": bottom took " << CardName(r);
        }
      }
      if (c.mustHold >= 0) {
        EXPECT_GE(bottom[c.mustHold], 1) << c.name;
      }
    }
  }
}

// Per rank, the cards of all rows plus the bottom.
RankRow Totals(const RankRow rows[3], const RankRow& bottom) {
  RankRow t = bottom;
  for (int s = 0; s < 3; ++s) {
    for (int r = 0; r < 15; ++r) t[r] = static_cast<int8_t>(t[r] + rows[s][r]);
  }
  return t;
}

::testing::AssertionResult Conserved(const RankRow before[3], const RankRow& beforeBottom,
                                     const RankRow after[3], const RankRow& afterBottom) {
  if (!SameRow(Totals(before, beforeBottom), Totals(after, afterBottom))) {
    return ::testing::AssertionFailure() << "rank counts changed";
  }
  for (int s = 0; s < 3; ++s) {
    if (after[s].Total() != before[s].Total()) {
      return ::testing::AssertionFailure() << "seat " << s << " changed size";
    }
    for (int r = 0; r < 15; ++r) {
      if (after[s][r] < 0) return ::testing::AssertionFailure() << "negative count";
    }
  }
  if (afterBottom.Total() != beforeBottom.Total()) {
    return ::testing::AssertionFailure() << "bottom changed size";
  }
  return ::testing::AssertionSuccess();
}

TEST(DealerTrades, EveryTradeKeepsSizesAndRankCounts) {
  std::mt19937 gen(11);
  auto next = [&] { return static_cast<int>(gen() >> 1); };
  for (int round = 0; round < 400; ++round) {
    SeededSource source(static_cast<uint32_t>(round));
    RankRow rows[3], bottom;
    RandomRows(next, rows, bottom);
    int seat = round % 3, partner = (seat + 1 + round / 3 % 2) % 3;
    RankRow before[3] = {rows[0], rows[1], rows[2]};
    RankRow beforeBottom = bottom;
    HandAnalysis hs, hp;

    Dealer().AnalyseRow(hs, rows[seat]);
    Dealer().AnalyseRow(hp, rows[partner]);
    Dealer().ExchangeWeakCards(hs, hp, rows[seat], rows[partner]);
    ASSERT_TRUE(Conserved(before, beforeBottom, rows, bottom)) << "exchange, round " << round;

    Dealer().AnalyseRow(hs, rows[seat]);
    Dealer().AnalyseRow(hp, rows[partner]);
    Dealer().TradeForPair(hs, hp, rows[seat], rows[partner], 2);
    ASSERT_TRUE(Conserved(before, beforeBottom, rows, bottom)) << "pair, round " << round;

    Dealer().AnalyseRow(hs, rows[seat]);
    Dealer().TradeForTriple(hs, rows[seat], rows[partner], 2);
    ASSERT_TRUE(Conserved(before, beforeBottom, rows, bottom)) << "triple, round " << round;

    // The bottom seat: its row holds the bottom during the trades and gives three cards back.
    int bottomSeat = round / 7 % 3;
    Dealer().ImproveSeat(seat, partner, bottomSeat, rows, bottom);
    ASSERT_TRUE(Conserved(before, beforeBottom, rows, bottom)) << "improve, round " << round;
    Dealer().ImproveSeat(bottomSeat, (bottomSeat + 1) % 3, bottomSeat, rows, bottom);
    ASSERT_TRUE(Conserved(before, beforeBottom, rows, bottom)) << "improve bottom, round " << round;

    Dealer().ImproveWithPool(rows[bottomSeat], bottom, -1);
    ASSERT_TRUE(Conserved(before, beforeBottom, rows, bottom)) << "pool, round " << round;
  }
}

TEST(DealerTrades, ImproveSeatTradesPairsForASmoothHand) {
  // Seat 0 starts smooth (the single 3 and the 6s), so no exchange runs; the pair trade still
  // buys the partner's 3s, which makes the hand a triple with the 2s as wings.
  RankRow rows[3] = {Row("3 6 6 2 2 B"), Row("3 3 9 K K A"), Row("4 5")};
  RankRow bottom = Row("7 8 10");
  Dealer().ImproveSeat(0, 1, 2, rows, bottom);
  EXPECT_TRUE(SameRow(rows[0], Row("3 3 3 2 2 B"))) << RowText(rows[0]);
  EXPECT_TRUE(SameRow(rows[1], Row("6 6 9 K K A"))) << RowText(rows[1]);
  EXPECT_TRUE(SameRow(rows[2], Row("4 5")));
  EXPECT_TRUE(SameRow(bottom, Row("7 8 10")));
}

TEST(DealerTrades, ImproveSeatRefusesBadSeats) {
  RankRow rows[3] = {Row("3 5 7"), Row("4 6 8"), Row("9 J K")};
  RankRow bottom = Row("A 2 B");
  for (auto [seat, partner] : {std::pair{0, 0}, {-1, 1}, {3, 0}, {0, 3}}) {
    Dealer().ImproveSeat(seat, partner, 0, rows, bottom);
    EXPECT_TRUE(SameRow(rows[0], Row("3 5 7")) && SameRow(bottom, Row("A 2 B")));
  }
}

}  // namespace
