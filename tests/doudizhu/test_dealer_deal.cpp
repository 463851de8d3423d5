// Whole deals: exact deals from scripted draws, the deck invariants over many seeds, levels,
// seats and switches, and the refused bottom seat.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/doudizhu/test_dealer_support.h"

namespace {

using ddz_dealer::CDouDiZhuCardDealer;
using ddz_dealer::HandAnalysis;
using namespace ddz_dealer_test;

CDouDiZhuCardDealer& Dealer() { return *CDouDiZhuCardDealer::GetInstance(); }

std::vector<uint8_t> Hand(const uint8_t* deal, int part) {
  return std::vector<uint8_t>(deal + part * 17, deal + part * 17 + (part < 3 ? 17 : 3));
}

// Level 4; d = 10 gives four groups; 99 plants no rocket; triples of 8 (drawn twice), 9, 10 and
// J all go to seat 2. The zero draws after that make the shuffle put the lowest card first and
// the rest from the top down, and give every card the lowest free suit.
const std::vector<int> kFourTriplesToSeat2 = {10, 99, 5, 2, 5, 6, 2, 7, 2, 8, 2};

TEST(DealerDeal, ScriptedDrawsGiveAnExactDeal) {
  ScriptedSource source(kFourTriplesToSeat2, 200);
  uint8_t deal[54];
  ASSERT_TRUE(Dealer().Deal(deal, 4, 2, 0, false, false));
  const std::vector<uint8_t> expected[4] = {
      {0x03, 0x0C, 0x1C, 0x0D, 0x1D, 0x2D, 0x3D, 0x01, 0x11, 0x21, 0x31, 0x02, 0x12, 0x22, 0x32,
       0x4E, 0x4F},
      {0x05, 0x15, 0x25, 0x06, 0x16, 0x26, 0x36, 0x07, 0x17, 0x27, 0x37, 0x08, 0x09, 0x0A, 0x0B,
       0x2C, 0x3C},
      {0x04, 0x14, 0x24, 0x34, 0x35, 0x18, 0x28, 0x38, 0x19, 0x29, 0x39, 0x1A, 0x2A, 0x3A, 0x1B,
       0x2B, 0x3B},
      {0x13, 0x23, 0x33},
  };
  for (int part = 0; part < 4; ++part) EXPECT_EQ(Hand(deal, part), expected[part]) << part;
  // One reseed from the clock plus the counter; the scripted draws were all used.
  EXPECT_EQ(source.random.seeds().size(), 1u);
  EXPECT_EQ(source.random.fallbackDraws(), 0);
}

TEST(DealerDeal, PlantsRocketAndClampsLevel) {
  // d = 20: with the level clamped to 5 (16 outcomes) it reads 4, which is two groups; at an
  // unclamped 9 it would be five. 0 plants the rocket (24 % for two groups) at seat 1, then a
  // triple of 2s goes to seat 1 as well.
  for (int level : {5, 9, 1000}) {
    ScriptedSource source({20, 0, 1, 12, 1}, 200);
    uint8_t deal[54];
    ASSERT_TRUE(Dealer().Deal(deal, level, 1, 0, false, false));
    EXPECT_EQ(deal[17], 0x4E) << level;
    EXPECT_EQ(deal[18], 0x4F) << level;
    EXPECT_TRUE(SameRow(RowOfCards(deal, 17), Row("3 J J J Q Q Q Q K K K K A A A A 2"))) << level;
    EXPECT_TRUE(SameRow(RowOfCards(deal + 19, 15), Row("8 8 8 9 9 9 9 10 10 10 10 J 2 2 2")))
        << level;
    EXPECT_TRUE(SameRow(RowOfCards(deal + 34, 17), Row("4 4 4 4 5 5 5 5 6 6 6 6 7 7 7 7 8")))
        << level;
    EXPECT_TRUE(SameRow(RowOfCards(deal + 51, 3), Row("3 3 3"))) << level;
  }
}

TEST(DealerDeal, RocketChanceFollowsTheGroupCount) {
  // Level 5: d picks the group count (0; 1..2 -> 1; 3..5 -> 2; 6..9 -> 3; 10..14 -> 4; 15 -> 5)
  // and the rocket is planted when the roll is below 0, 8, 24, 32, 37 or 50.
  struct Case {
    int d, roll;
    bool rocket;
  };
  const Case cases[] = {{0, 0, false},  {1, 7, true},   {2, 8, false},  {3, 23, true},
                        {5, 24, false}, {6, 31, true},  {9, 32, false}, {10, 36, true},
                        {14, 37, false}, {15, 49, true}, {15, 50, false}};
  for (const Case& c : cases) {
    ScriptedSource source({c.d, c.roll});
    uint8_t deal[54];
    ASSERT_TRUE(Dealer().Deal(deal, 5, 0, 0, true, true));
    bool leads = false;
    for (int s = 0; s < 3; ++s) leads = leads || (deal[s * 17] == 0x4E && deal[s * 17 + 1] == 0x4F);
    EXPECT_EQ(leads, c.rocket) << "d " << c.d << " roll " << c.roll;
    EXPECT_TRUE(IsWellFormedDeal(deal));
  }
}

TEST(DealerDeal, LevelZeroPlantsNothing) {
  // A negative level acts as 0: one group count draw, a rocket roll of 0 that plants nothing
  // (0 %), and no triples. Nobody has a group, so the seat with the most 2s and jokers (seat 0)
  // is the strongest and moves to the favoured seat 2; its loose jokers stay at the end.
  for (int level : {0, -3}) {
    ScriptedSource source({0, 0}, 200);
    uint8_t deal[54];
    ASSERT_TRUE(Dealer().Deal(deal, level, 2, 0, false, false));
    EXPECT_TRUE(SameRow(RowOfCards(deal, 17), Row("4 4 4 4 5 5 5 5 6 6 6 6 7 7 7 7 8"))) << level;
    EXPECT_TRUE(SameRow(RowOfCards(deal + 17, 17), Row("8 8 8 9 9 9 9 10 10 10 10 J J J J Q Q")))
        << level;
    EXPECT_TRUE(SameRow(RowOfCards(deal + 34, 17), Row("3 Q Q K K K K A A A A 2 2 2 2 s B")))
        << level;
    EXPECT_EQ(deal[49], 0x4E);
    EXPECT_EQ(deal[50], 0x4F);
    EXPECT_TRUE(SameRow(RowOfCards(deal + 51, 3), Row("3 3 3"))) << level;
  }
}

TEST(DealerDeal, StrongestHandGoesToTheFavouredSeat) {
  struct Case {
    int favoured;
    std::vector<int> before;  // draws taken before the deal reseeds
    int seat;                 // where the planted hand ends up
  };
  const Case cases[] = {
      {2, {}, 2}, {0, {}, 0}, {1, {}, 1},
      // Outside 0..2 the seat is rand() % 3, drawn before the reseed.
      {7, {4}, 1}, {-1, {3}, 0}, {3, {2}, 2},
  };
  for (const Case& c : cases) {
    std::vector<int> draws = c.before;
    draws.insert(draws.end(), kFourTriplesToSeat2.begin(), kFourTriplesToSeat2.end());
    ScriptedSource source(draws, 200);
    uint8_t deal[54];
    ASSERT_TRUE(Dealer().Deal(deal, 4, static_cast<int8_t>(c.favoured), 0, false, false));
    EXPECT_TRUE(SameRow(RowOfCards(deal + c.seat * 17, 17),
                        Row("4 4 4 4 5 8 8 8 9 9 9 10 10 10 J J J")))
        << "favoured " << c.favoured;
    EXPECT_TRUE(IsWellFormedDeal(deal));
  }
}

// Shuffle draws that make an unplanted deal cut into the given seats 1 and 2 and bottom (seat 0
// takes the rest). Position i of the shuffle takes copy[j] for the draw j, then copy[j] takes the
// last card still in play.
std::vector<int> DrawsForCut(const std::string& seat1, const std::string& seat2,
                             const std::string& bottom) {
  RankRow rest{};
  for (int r = 0; r < 15; ++r) rest[r] = r < 13 ? 4 : 1;
  const RankRow parts[3] = {Row(seat1), Row(seat2), Row(bottom)};
  for (const RankRow& part : parts) {
    for (int r = 0; r < 15; ++r) rest[r] = static_cast<int8_t>(rest[r] - part[r]);
  }
  std::vector<int> want;
  for (const RankRow& part : {rest, parts[0], parts[1], parts[2]}) {
    for (int r = 0; r < 15; ++r) {
      EXPECT_GE(part[r], 0) << "more than a deck";
      for (int c = 0; c < part[r]; ++c) want.push_back(r);
    }
  }
  EXPECT_EQ(want.size(), 54u);
  std::vector<int> copy;
  for (int r = 0; r < 15; ++r) copy.insert(copy.end(), r < 13 ? 4 : 1, r);
  std::vector<int> draws;
  const int n = static_cast<int>(copy.size());
  for (int i = 0; i < n; ++i) {
    int j = 0;
    while (copy[j] != want[i]) ++j;
    draws.push_back(j);
    copy[j] = copy[n - 1 - i];
  }
  return draws;
}

TEST(DealerDeal, StrongestSeatTieBreaks) {
  const char* kLow1 = "3 3 3 3 4 4 4 4 5 5 5 5 6 6 6";
  const char* kLow2 = "7 7 7 7 8 8 8 8 9 9 9 9 10 10 10";
  struct Case {
    const char* name;
    std::string seat1, seat2, bottom;
    int favoured;
    int strongest;  // the seat whose cut ends at the favoured seat
  };
  const Case cases[] = {
      // No groups anywhere; seats 1 and 2 tie on 2s and jokers, the big joker decides.
      {"big joker", std::string("2 s ") + kLow1, std::string("2 B ") + kLow2, "2 2 6", 0, 2},
      // The big joker lies in the bottom: the lower of the tied seats.
      {"lowest seat", std::string("2 2 ") + kLow1, std::string("2 s ") + kLow2, "2 B 6", 0, 1},
      // Seat 0 holds the big joker but is not among the tied seats.
      {"outside the tie", std::string("2 2 ") + kLow1, std::string("2 s ") + kLow2, "2 6 10", 2, 1},
  };
  for (const Case& c : cases) {
    std::vector<int> draws = {0, 0};  // level 0: group count, rocket roll
    std::vector<int> cut = DrawsForCut(c.seat1, c.seat2, c.bottom);
    draws.insert(draws.end(), cut.begin(), cut.end());
    ScriptedSource source(draws, 100);
    uint8_t deal[54];
    ASSERT_TRUE(Dealer().Deal(deal, 0, static_cast<int8_t>(c.favoured), 0, false, false));
    const std::string& moved = c.strongest == 1 ? c.seat1 : c.seat2;
    EXPECT_TRUE(SameRow(RowOfCards(deal + c.favoured * 17, 17), Row(moved))) << c.name;
    EXPECT_TRUE(SameRow(RowOfCards(deal + 51, 3), Row(c.bottom))) << c.name;
  }
}

TEST(DealerDeal, PlantedCardsStayOutOfTheTrades) {
  // The rocket and three 2s planted at seat 1, which also takes the bottom; every later draw
  // comes from the seam's generator.
  for (int round = 0; round < 50; ++round) {
    ScriptedSource source({20, 0, 1, 12, 1}, 0, static_cast<uint32_t>(round));
    uint8_t deal[54];
    ASSERT_TRUE(Dealer().Deal(deal, 5, 1, 1, true, true));
    ASSERT_TRUE(IsWellFormedDeal(deal));
    EXPECT_EQ(deal[17], 0x4E);
    EXPECT_EQ(deal[18], 0x4F);
    EXPECT_GE(RowOfCards(deal + 17, 17)[12], 3);
    EXPECT_EQ(RowOfCards(deal + 51, 3)[13] + RowOfCards(deal + 51, 3)[14], 0);
  }
}

TEST(DealerDeal, EveryDealIsAWholeDeckInOrder) {
  int deals = 0;
  for (int level : {-1, 0, 1, 2, 3, 4, 5, 9}) {
    for (int switches = 0; switches < 4; ++switches) {
      for (int favoured : {-1, 0, 1, 2, 7}) {
        for (int bottomSeat = 0; bottomSeat < 3; ++bottomSeat) {
          SeededSource source(static_cast<uint32_t>(deals + 1));
          for (int rep = 0; rep < 4; ++rep, ++deals) {
            uint8_t deal[54];
            ASSERT_TRUE(Dealer().Deal(deal, level, static_cast<int8_t>(favoured),
                                      static_cast<uint8_t>(bottomSeat), switches & 1,
                                      (switches & 2) != 0));
            ASSERT_TRUE(IsWellFormedDeal(deal))
                << "level " << level << " switches " << switches << " favoured " << favoured
                << " bottom " << bottomSeat;
          }
        }
      }
    }
  }
  // And through the C library's own generator and clock.
  for (int i = 0; i < 200; ++i) {
    uint8_t deal[54];
    ASSERT_TRUE(Dealer().Deal(deal, 4, static_cast<int8_t>(i % 3), 0, i % 2 == 0, i % 2 == 0));
    ASSERT_TRUE(IsWellFormedDeal(deal));
  }
}

int TotalWeakOfFavoured(bool improve) {
  int total = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SeededSource source(seed);
    uint8_t deal[54];
    Dealer().Deal(deal, 0, 0, 0, improve, false);
    HandAnalysis h;
    Dealer().AnalyseRow(h, RowOfCards(deal, 17));
    total += CDouDiZhuCardDealer::CountWeakCombos(h);
  }
  return total;
}

TEST(DealerDeal, SmoothingLeavesFewerWeakPieces) {
  const int plain = TotalWeakOfFavoured(false);
  const int smoothed = TotalWeakOfFavoured(true);
  // Over 300 deals the trades cut the weak pieces by about a third.
  EXPECT_LT(smoothed * 4, plain * 3) << "plain " << plain << " smoothed " << smoothed;
}

TEST(DealerDeal, EachDealReseedsFromClockPlusCounter) {
  ScriptedSource source({}, 0, 5000);
  uint8_t deal[54];
  ASSERT_TRUE(Dealer().Deal(deal, 3, 0, 0, true, true));
  ASSERT_TRUE(Dealer().Deal(deal, 3, 0, 0, true, true));
  ASSERT_EQ(source.random.seeds().size(), 2u);
  EXPECT_EQ(source.random.seeds()[1], source.random.seeds()[0] + 1);
  EXPECT_GE(source.random.seeds()[0], 5000u);
}

TEST(DealerDeal, RefusesBottomSeatOutsideTheTable) {
  ScriptedSource source({}, 0, 5000);
  for (int bottomSeat : {3, 255}) {
    uint8_t deal[54];
    std::memset(deal, 0xAA, sizeof deal);
    EXPECT_FALSE(Dealer().Deal(deal, 4, 0, static_cast<uint8_t>(bottomSeat), true, true));
    EXPECT_EQ(std::memcmp(deal, cards::kDeck, 54), 0);
  }
  EXPECT_FALSE(Dealer().Deal(nullptr, 4, 0, 0, true, true));
  // Nothing drawn and nothing reseeded.
  EXPECT_EQ(source.random.draws(), 0);
  EXPECT_TRUE(source.random.seeds().empty());
}

TEST(DealerDeal, OneDealerForTheProcess) {
  EXPECT_EQ(CDouDiZhuCardDealer::GetInstance(), CDouDiZhuCardDealer::GetInstance());
}

}  // namespace
