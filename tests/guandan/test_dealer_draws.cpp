// The dealer's random arithmetic as exact tables: the spread draw, the ranking of the seats and
// the moves of the best and second-best hands.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanCardDealer.h"

namespace {

TEST(GuanDanSpreadDraw, CountsForEveryDrawOfSmallSpreads) {
  struct Row {
    int64_t n;
    std::vector<int> counts;  // count for d = 0, 1, .., SpreadRange(n) - 1
  };
  const Row rows[] = {
      {0, {0}},
      {1, {0, 0}},
      {2, {0, 1, 1, 0}},
      {3, {0, 1, 1, 2, 2, 2, 0}},
      {4, {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 0}},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(CGuanDanCardDealer::SpreadRange(row.n), static_cast<int64_t>(row.counts.size()))
        << "n=" << row.n;
    for (size_t d = 0; d < row.counts.size(); ++d) {
      EXPECT_EQ(CGuanDanCardDealer::SpreadDraw(row.n, static_cast<int64_t>(d)), row.counts[d])
          << "n=" << row.n << " d=" << d;
    }
  }
}

TEST(GuanDanSpreadDraw, WeightsOfSpreadFourAndNeverTheSpreadItself) {
  for (int64_t n : {4, 7, 30}) {
    std::vector<int> weight(static_cast<size_t>(n) + 1, 0);
    for (int64_t d = 0; d < CGuanDanCardDealer::SpreadRange(n); ++d) {
      ++weight[static_cast<size_t>(CGuanDanCardDealer::SpreadDraw(n, d))];
    }
    EXPECT_EQ(weight[0], 2) << n;
    for (int64_t i = 1; i < n; ++i) EXPECT_EQ(weight[static_cast<size_t>(i)], i + 1) << n;
    EXPECT_EQ(weight[static_cast<size_t>(n)], 0) << n;
  }
}

TEST(GuanDanSpreadDraw, NonPositiveAndHugeArgumentsStayDefined) {
  // Non-positive spreads have one candidate and always give 0.
  for (int64_t n : {int64_t{0}, int64_t{-1}, int64_t{-2}, int64_t{INT32_MIN}}) {
    EXPECT_EQ(CGuanDanCardDealer::SpreadRange(n), 1) << n;
    EXPECT_EQ(CGuanDanCardDealer::SpreadDraw(n, 0), 0) << n;
    EXPECT_EQ(CGuanDanCardDealer::SpreadDraw(n, 12345), 0) << n;
  }
  EXPECT_EQ(CGuanDanCardDealer::SpreadDraw(5, -1), 0);
  // The largest 32-bit spread: n(n+1)/2 + 1 without overflow.
  const int64_t n = INT32_MAX;
  EXPECT_EQ(CGuanDanCardDealer::SpreadRange(n), n * (n + 1) / 2 + 1);
  // Around triangular numbers far beyond the draws of the C library.
  for (int64_t m : {int64_t{65535}, int64_t{65536}, int64_t{3037000}, int64_t{2000000000}}) {
    const int64_t t = m * (m + 1) / 2;
    EXPECT_EQ(CGuanDanCardDealer::SpreadDraw(n, t - 1), m - 1) << m;
    EXPECT_EQ(CGuanDanCardDealer::SpreadDraw(n, t), m) << m;
  }
  EXPECT_EQ(CGuanDanCardDealer::SpreadDraw(n, INT32_MAX), 65535);
  // The top draw of the largest spread gives 0, like every spread's top draw.
  EXPECT_EQ(CGuanDanCardDealer::SpreadDraw(n, CGuanDanCardDealer::SpreadRange(n) - 1), 0);
}

TEST(GuanDanSpreadDraw, DrawTakesOneNumberModuloTheRange) {
  struct Row {
    int64_t n;
    int draw;
    int count;
  };
  const Row rows[] = {
      {4, 0, 0},
      {4, 10, 0},
      {4, 11, 0},
      {4, 17, 3},
      {4, 14, 2},
      {1, 1, 0},
      {0, 99, 0},
      {-7, 5, 0},
      {INT32_MAX, INT32_MAX, 65535},
      {INT32_MIN, INT32_MAX, 0},
  };
  for (const Row& row : rows) {
    cards::ScriptedRandom random({row.draw});
    cards::ScopedRandomSource scope(random);
    EXPECT_EQ(CGuanDanCardDealer::DrawSpread(row.n), row.count) << row.n << " " << row.draw;
    EXPECT_EQ(random.draws(), 1);
  }
}

TEST(GuanDanDealerSeats, RankByScoreTiesKeepSeatOrder) {
  struct Row {
    int scores[4];
    int ranked[4];
  };
  const Row rows[] = {
      {{10, 20, 30, 40}, {3, 2, 1, 0}}, {{40, 30, 20, 10}, {0, 1, 2, 3}},
      {{5, 5, 5, 5}, {0, 1, 2, 3}},     {{1, 9, 9, 1}, {1, 2, 0, 3}},
      {{-3, 0, -7, 0}, {1, 3, 0, 2}},   {{INT32_MIN, INT32_MAX, 0, INT32_MAX}, {1, 3, 2, 0}},
  };
  for (const Row& row : rows) {
    int ranked[4];
    CGuanDanCardDealer::RankSeats(row.scores, ranked);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ranked[i], row.ranked[i]) << "scores " << row.scores[0] << "," << row.scores[1]
                                          << "," << row.scores[2] << "," << row.scores[3];
    }
  }
}

TEST(GuanDanDealerSeats, MovesOfBestAndSecondBest) {
  struct Row {
    int ranked[4];
    int seatA, seatB;
    int blocks[4];  // the seat whose hand ends in each block
  };
  const Row rows[] = {
      {{1, 2, 0, 3}, -1, -1, {0, 1, 2, 3}},  // no moves
      {{1, 2, 0, 3}, 2, -1, {0, 2, 1, 3}},   // best to seat 2
      {{2, 0, 1, 3}, 2, -1, {0, 1, 2, 3}},   // best already there
      {{1, 2, 0, 3}, 0, 3, {1, 0, 3, 2}},    // both move
      {{1, 2, 0, 3}, 1, 2, {0, 1, 2, 3}},    // both already in place
      // The second-best starts in seatA's block: the first move sends it to the best hand's
      // old block, the second fetches it from there.
      {{3, 0, 1, 2}, 0, 1, {3, 0, 2, 1}},
      {{1, 2, 0, 3}, -1, 0, {2, 1, 0, 3}},  // only the second-best moves
      // seatB equal to seatA keeps the best hand there.
      {{1, 2, 0, 3}, 3, 3, {0, 3, 2, 1}},
      {{0, 1, 2, 3}, 0, 0, {0, 1, 2, 3}},
      // Seats outside 0..3 move nothing.
      {{1, 2, 0, 3}, 4, -1, {0, 1, 2, 3}},
      {{1, 2, 0, 3}, -2, 7, {0, 1, 2, 3}},
      {{1, 2, 0, 3}, INT32_MAX, INT32_MIN, {0, 1, 2, 3}},
      {{1, 2, 0, 3}, 9, 0, {2, 1, 0, 3}},
      {{1, 2, 0, 3}, 3, 27, {0, 3, 2, 1}},
  };
  for (const Row& row : rows) {
    int blocks[4];
    CGuanDanCardDealer::MoveSeats(row.ranked, row.seatA, row.seatB, blocks);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(blocks[p], row.blocks[p])
          << "seatA " << row.seatA << " seatB " << row.seatB << " block " << p;
    }
    if (row.seatA >= 0 && row.seatA < 4) {
      EXPECT_EQ(blocks[row.seatA], row.ranked[0]);
    }
  }
}

}  // namespace
