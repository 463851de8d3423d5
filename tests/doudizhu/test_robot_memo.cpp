// The robot's look-ahead memo changes no play: a robot that keeps it and one that runs every
// look-ahead in full choose the same cards in thousands of positions of whole games, and in the
// positions where the look-ahead works hardest. A robot made for each new deal decides in the
// memory that earlier deals on its thread touched, and still plays the same; a thread's first robot
// decides in memory readied when it was made.
#include <gtest/gtest.h>
#include <malloc.h>        // malloc_trim
#include <sys/resource.h>  // getrusage

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>

#include "Classes/common/Random.h"
#include "tests/doudizhu/test_rules_cards.h"

using namespace GAME_LOGIC_DOUDIZHU;
using ddz_test::Cards;
using ddz_test::H;

namespace {

// Both robots see the same table through the same calls; the plain one never keeps the memo.
struct Pair {
  CDouDiZhuGameLogic memo, plain;
  Pair() { plain.SetLookAheadMemo(false); }
  void SetUserCard(int seat, const Cards& c) {
    memo.SetUserCard(static_cast<int16_t>(seat), c.data(), static_cast<uint8_t>(c.size()));
    plain.SetUserCard(static_cast<int16_t>(seat), c.data(), static_cast<uint8_t>(c.size()));
  }
  void SetBanker(int seat) {
    memo.SetBanker(static_cast<int16_t>(seat));
    plain.SetBanker(static_cast<int16_t>(seat));
  }
  void Remove(int seat, const Cards& c) {
    memo.RemoveUserCardData(static_cast<int16_t>(seat), c.data(), static_cast<uint8_t>(c.size()));
    plain.RemoveUserCardData(static_cast<int16_t>(seat), c.data(), static_cast<uint8_t>(c.size()));
  }
  // The memo robot's play, after checking that the plain robot chose the same.
  Cards Decide(const Cards& hand, const Cards& turn, int outSeat, int seat) {
    uint8_t a[kPlayBufferSize], b[kPlayBufferSize];
    memo.SearchOutCardEx(hand.data(), static_cast<uint8_t>(hand.size()), turn.data(),
                         static_cast<uint8_t>(turn.size()), static_cast<int16_t>(outSeat),
                         static_cast<int16_t>(seat), a);
    plain.SearchOutCardEx(hand.data(), static_cast<uint8_t>(hand.size()), turn.data(),
                          static_cast<uint8_t>(turn.size()), static_cast<int16_t>(outSeat),
                          static_cast<int16_t>(seat), b);
    EXPECT_EQ(Cards(a, a + kPlayBufferSize), Cards(b, b + kPlayBufferSize))
        << "seat " << seat << " hand " << ::testing::PrintToString(ddz_test::Values(hand))
        << " turn " << ::testing::PrintToString(ddz_test::Values(turn));
    EXPECT_EQ(memo.GetBankerOutCardCount(), plain.GetBankerOutCardCount());
    ++decisions;
    return Cards(a + 1, a + 1 + a[0]);
  }
  int decisions = 0;
};

}  // namespace

TEST(RobotMemo, SamePlaysThroughWholeGames) {
  Pair p;
  for (uint32_t seed = 1; seed <= 110; ++seed) {
    std::mt19937 rng(seed * 7919);
    Cards deck(std::begin(cards::kDeck), std::end(cards::kDeck));
    std::shuffle(deck.begin(), deck.end(), rng);
    const int banker = static_cast<int>(seed % 3);
    std::vector<Cards> hands = ddz_test::DealHands(deck.data(), banker);
    for (int s = 0; s < 3; ++s) p.SetUserCard(s, hands[s]);
    p.SetBanker(banker);
    ddz_test::PlayOut(
        hands, banker,
        [&](const Cards& hand, const Cards& turn, int turnSeat, int seat) {
          const Cards play = p.Decide(hand, turn, turnSeat, seat);
          if (!play.empty()) p.Remove(seat, play);
          return play;
        },
        [] { return !::testing::Test::HasFailure(); });
  }
  EXPECT_GT(p.decisions, 3000);
}

// The banker's opening with runs of triples and an end game whose look-aheads all run to the
// step cap, each asked of every seat with every turn the other hands can make.
TEST(RobotMemo, SamePlaysWhereTheLookAheadWorksHardest) {
  struct Table {
    const char* banker;
    const char* f1;
    const char* f2;
  } tables[] = {
      {"9 9 9 8 8 8 7 7 7 3 4 5 6 10 J Q K A 2 w", "3 3 3 4 4 4 5 5 5 6 6 6 10 10 J J Q",
       "7 8 9 10 J Q Q K K K A A A 2 2 2 W"},
      {"9 9 9 8 8 8 7 7 7 6 6 6 3 4 10 J Q K A 2", "3 3 3 4 4 4 5 5 5 5 10 10 J J Q Q K",
       "6 7 8 9 10 J Q K K A A A 2 2 2 w W"},
      {"3 5 7 7 8 8 9 9 10 10 J J Q Q K K A A 2 2", "4", "6"},
  };
  auto table = std::make_unique<OutCardTypeResultSet>();
  for (const Table& t : tables) {
    Pair p;
    const Cards hands[3] = {H(t.banker), H(t.f1), H(t.f2)};
    for (int s = 0; s < 3; ++s) p.SetUserCard(s, hands[s]);
    p.SetBanker(0);
    for (int seat = 0; seat < 3; ++seat) {
      p.Decide(hands[seat], {}, -1, seat);
      for (int other = 0; other < 3; ++other) {
        if (other == seat) continue;
        table->ClearCounts();
        p.plain.SearchAllLeadCardTypes(hands[other].data(), static_cast<uint8_t>(hands[other].size()), *table);
        for (int type = 1; type < kTypeCount; ++type)
          for (int c = 0; c < (*table)[type].resultCount; c += 3)
            p.Decide(hands[seat], Cards((*table)[type].cardData[c], (*table)[type].cardData[c] + (*table)[type].cardCounts[c]),
                     other, seat);
      }
    }
  }
}

// A game makes a rules object per deal. Each deal here gets a new memo robot and a new plain one,
// on a thread of its own, and between deals the process hands the memory it freed back to the
// system, as a busy process ends up doing. Played a second time, the deals touch no fresh memory:
// the new robots decide in the memory of the first time's robots. Every deal plays the same with
// both robots.
TEST(RobotMemo, EachDealsNewRobotReusesTheThreadsMemoryAndPlaysTheSame) {
  auto minorFaults = [] {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
  };
  long faults[2] = {0, 0};
  int decisions = 0;
  std::thread([&] {
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t number = 1; number <= 12 && !::testing::Test::HasFailure(); ++number) {
        cards::ScriptedRandom source;
        source.SetSeedWord(number * 104729u);
        cards::ScopedRandomSource seam(source);
        auto p = std::make_unique<Pair>();
        uint8_t deck[kDeckCount];
        p->plain.RandCardList(deck, kDeckCount);
        const int banker = static_cast<int>(number % 3);
        std::vector<Cards> hands = ddz_test::DealHands(deck, banker);
        for (int s = 0; s < 3; ++s) p->SetUserCard(s, hands[s]);
        p->SetBanker(banker);
        malloc_trim(0);
        ddz_test::PlayOut(
            hands, banker,
            [&](const Cards& hand, const Cards& turn, int turnSeat, int seat) {
              const long before = minorFaults();
              const Cards play = p->Decide(hand, turn, turnSeat, seat);
              faults[pass] += minorFaults() - before;
              if (!play.empty()) p->Remove(seat, play);
              return play;
            },
            [] { return !::testing::Test::HasFailure(); });
        decisions += p->decisions;
      }
    }
  }).join();
  EXPECT_GT(decisions, 500);
  // Two robots' memos and tables span about four hundred pages. A sanitizer's allocator gives the
  // test's own small vectors fresh memory each time, hence the allowance beside the first time's.
  EXPECT_GT(faults[0], 0);
  EXPECT_LT(faults[1], 24 + faults[0] / 10) << "first time " << faults[0];
}

// The first robot made on a thread readies its working memory when it is made, so the thread's
// first deal decides in pages already touched: making the robot takes the first touches, the
// deal's decisions only a few.
TEST(RobotMemo, AThreadsFirstRobotDecidesInMemoryReadiedWhenItWasMade) {
  auto minorFaults = [] {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
  };
  uint8_t deck[kDeckCount];
  {
    cards::ScriptedRandom source;
    source.SetSeedWord(7919u);
    cards::ScopedRandomSource seam(source);
    CDouDiZhuGameLogic().RandCardList(deck, kDeckCount);
  }
  const int banker = 1;
  const std::vector<Cards> dealt = ddz_test::DealHands(deck, banker);
  long making = 0, deciding = 0;
  int decisions = 0;
  std::thread([&] {
    std::vector<Cards> hands = dealt;
    long before = minorFaults();
    auto robot = std::make_unique<CDouDiZhuGameLogic>();
    making = minorFaults() - before;
    for (int s = 0; s < 3; ++s)
      robot->SetUserCard(static_cast<int16_t>(s), hands[s].data(), static_cast<uint8_t>(hands[s].size()));
    robot->SetBanker(banker);
    ddz_test::PlayOut(
        hands, banker,
        [&](const Cards& hand, const Cards& turn, int turnSeat, int seat) {
          uint8_t result[kPlayBufferSize];
          before = minorFaults();
          robot->SearchOutCardEx(hand.data(), static_cast<uint8_t>(hand.size()), turn.data(),
                                 static_cast<uint8_t>(turn.size()), static_cast<int16_t>(turnSeat),
                                 static_cast<int16_t>(seat), result);
          deciding += minorFaults() - before;
          ++decisions;
          const Cards play(result + 1, result + 1 + result[0]);
          if (!play.empty())
            robot->RemoveUserCardData(static_cast<int16_t>(seat), play.data(), static_cast<uint8_t>(play.size()));
          return play;
        },
        [] { return true; });
  }).join();
  EXPECT_GT(decisions, 10);
  // The memo, the tables and the spare records span some five hundred pages.
  EXPECT_GT(making, 100);
  EXPECT_LT(deciding, making / 4) << "making the robot " << making;
}
