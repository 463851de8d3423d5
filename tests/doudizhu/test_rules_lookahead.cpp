#include <gtest/gtest.h>

#include <random>

#include "tests/doudizhu/test_rules_cards.h"

using namespace ddz_test;
using namespace GAME_LOGIC_DOUDIZHU;

namespace {

// Stored hands for seats 0, 1, 2 and the banker.
struct Table {
  CDouDiZhuGameLogic logic;
  Table(const char* s0, const char* s1, const char* s2, int16_t banker) {
    const char* hands[3] = {s0, s1, s2};
    for (int16_t s = 0; s < 3; ++s) {
      const Cards h = H(hands[s]);
      logic.SetUserCard(s, h.data(), U8(h.size()));
    }
    logic.SetBanker(banker);
  }
  bool Finish(int16_t seat, const char* play, uint8_t finishing) {
    const Cards p = Raw(play);
    return logic.SearchSafeFinish(seat, p.data(), U8(p.size()), finishing);
  }
  bool Safe(int16_t seat, const char* play, uint8_t finishing) {
    const Cards p = Raw(play);
    return logic.IsSafePlay(seat, p.data(), U8(p.size()), logic.GetUserCards(seat),
                            logic.GetUserCardCount(seat), finishing);
  }
  bool Unbeatable(int16_t seat, const char* play) {
    const Cards p = H(play);
    return logic.IsUnbeatable(seat, p.data(), U8(p.size()));
  }
};

}  // namespace

TEST(DdzLookAhead, Unbeatable) {
  Table t("3 4", "K A", "5", 0);
  EXPECT_TRUE(t.Unbeatable(2, "6"));    // a farmer is judged against the banker only
  EXPECT_FALSE(t.Unbeatable(0, "6"));   // the banker against both farmers
  EXPECT_TRUE(t.Unbeatable(0, "2"));
  Table bomb("9 9 9 9 K", "5 5 5 5", "3", 0);
  EXPECT_FALSE(bomb.Unbeatable(0, "K"));
  EXPECT_FALSE(bomb.Unbeatable(0, "9 10 J Q K"));
  EXPECT_TRUE(bomb.Unbeatable(0, "9 9 9 9"));
  EXPECT_FALSE(bomb.Unbeatable(1, "5 5 5 5"));
}

TEST(DdzLookAhead, SafeFinishCases) {
  struct Row {
    const char* banker;  // seat 0 is the banker
    const char* s1;
    const char* s2;
    int16_t seat;
    const char* play;
    uint8_t finishing;
    bool want;
  } rows[] = {
      {"3 3", "A A", "K K", 0, "3 3", 1, true},           // a whole-hand lead is safe at once
      {"3 3", "A A", "K K", 0, "3 3", 0, false},          // following: it can be beaten
      {"3 3", "4", "5", 0, "3 3", 0, true},
      {"W w 3", "4", "5", 0, "W", 1, false},              // breaks the rocket
      {"W w 3", "4", "5", 0, "W w", 1, true},             // then the 3 is the last card
      {"9 9 9 9 K", "5 5 5 5", "3", 0, "9 9 9 9", 1, true},
      {"9 9 9 9 K", "5 5 5 5", "3", 0, "K", 1, false},
      {"9 9 9 9 3 4 K", "5", "6", 0, "9 9 9 9 3 4", 1, false},  // a four with two never
      {"5 5 5 5 6 7 8 9 3", "4", "4", 0, "9 8 7 6 5", 0, true},   // then 5 5 5 with the 3
      {"W 4 3", "5", "6", 0, "W", 1, false},              // the rest is beaten
      {"W 2 2 3", "5", "6", 0, "W", 1, true},             // W, 2 2, then the 3 is the last card
      {"W 2 2", "5", "6", 0, "W", 1, true},               // then the pair of twos goes out
      {"2 2 2 w K", "3", "4", 0, "2 2 2 w", 0, false},    // a joker kicker with a low card left
      {"2 2 2 w K", "3", "4", 0, "2 2 2 w", 1, true},     // leading lifts the kicker rule
      {"2 2 2 A K", "3", "4", 0, "2 2 2 A", 0, true},     // an ace kicker is no high kicker
      {"2 2 2 A 2", "3", "4", 0, "2 2 2 A", 0, false},
  };
  for (const Row& r : rows) {
    Table t(r.banker, r.s1, r.s2, 0);
    EXPECT_EQ(t.Finish(r.seat, r.play, r.finishing), r.want) << r.banker << " / " << r.play;
    EXPECT_TRUE(t.logic.IsSearchStackEmpty() || r.want);
  }
}

TEST(DdzLookAhead, StraightMayUseAFourCard) {
  Table t("5 5 5 5 6 7 8 9 3", "4", "4", 0);
  EXPECT_TRUE(t.Safe(0, "9 8 7 6 5", 0));
  EXPECT_TRUE(t.Safe(0, "6", 0));
  EXPECT_FALSE(t.Safe(0, "5", 0));  // answered by nobody, yet a single 5 breaks the four
  EXPECT_FALSE(t.Safe(0, "5", 1));
}

TEST(DdzLookAhead, StatesArePooledAndCallsIndependent) {
  Table t("W 4 3", "5", "6", 0);
  EXPECT_FALSE(t.Finish(0, "W", 1));
  EXPECT_TRUE(t.logic.IsSearchStackEmpty());
  EXPECT_EQ(t.logic.SearchStatePoolSize(), 1u);  // the root went back to the pool
  EXPECT_FALSE(t.Finish(0, "W", 1));
  EXPECT_EQ(t.logic.SearchStatePoolSize(), 1u);  // reused, not grown

  Table win("W 2 2 A A", "5", "6", 0);
  EXPECT_TRUE(win.Finish(0, "W", 1));
  EXPECT_TRUE(win.Finish(0, "W", 1));  // the tried marks of the first call are gone
  EXPECT_FALSE(win.logic.IsSearchStackEmpty());
  SearchState state{};
  state.handCount = 1;
  state.handCards[0] = 0x03;
  state.typeResults.ClearCounts();
  win.logic.ResetSearchStates();
  win.logic.PushSearchState(state);
  ASSERT_NE(win.logic.GetTopSearchState(), nullptr);
  EXPECT_EQ(win.logic.GetTopSearchState()->handCards[0], 0x03);
  win.logic.PopSearchState();
  win.logic.PopSearchState();  // nothing left: no effect
  EXPECT_EQ(win.logic.GetTopSearchState(), nullptr);
}

TEST(DdzLookAhead, RecursiveFormAgreesOnSmallHands) {
  const char* cases[][4] = {
      {"W 2 2 A A", "5", "6", "W"}, {"W 4 3", "5", "6", "W"}, {"W w 3", "4", "5", "W w"},
      {"2 2 K K", "3 3", "4", "2 2"}, {"2 2 K K", "A A", "4", "2 2"},
  };
  for (auto& c : cases) {
    Table t(c[0], c[1], c[2], 0);
    uint8_t hands[3][20] = {};
    uint8_t counts[3];
    for (int16_t s = 0; s < 3; ++s) {
      counts[s] = t.logic.GetUserCardCount(s);
      std::copy(t.logic.GetUserCards(s), t.logic.GetUserCards(s) + counts[s], hands[s]);
    }
    const Cards p = Raw(c[3]);
    EXPECT_EQ(t.logic.SearchSafeFinishRecursive(0, p.data(), U8(p.size()), hands, counts, 1),
              t.Finish(0, c[3], 1))
        << c[0];
  }
}

TEST(DdzLookAhead, GuardsAndNoBanker) {
  Table t("3 3", "A A", "K K", 0);
  const Cards p = H("3 3");
  EXPECT_FALSE(t.logic.SearchSafeFinish(3, p.data(), 2, 1));
  EXPECT_FALSE(t.logic.SearchSafeFinish(-1, p.data(), 2, 1));
  EXPECT_FALSE(t.logic.IsUnbeatable(5, p.data(), 2));
  Cards many(250, 0x03);
  EXPECT_FALSE(t.logic.SearchSafeFinish(0, many.data(), 250, 1));
  EXPECT_FALSE(t.logic.IsSafePlay(0, p.data(), 2, many.data(), 250, 1));
  CDouDiZhuGameLogic fresh;  // no banker yet: no robot judgement
  EXPECT_FALSE(fresh.IsUnbeatable(0, p.data(), 2));
  EXPECT_FALSE(fresh.SearchSafeFinish(0, p.data(), 2, 1));
}

// Random deals: every answer of the look-ahead is consistent with its first step, the stack never
// outgrows the hand, and a safe finish found from a lead is made of plays held in the hand.
TEST(DdzLookAhead, RandomDealsStayBounded) {
  std::mt19937 rng(11);
  auto table = std::make_unique<OutCardTypeResultSet>();
  int found = 0;
  for (int deal = 0; deal < 40; ++deal) {
    Cards deck(std::begin(cards::kDeck), std::end(cards::kDeck));
    std::shuffle(deck.begin(), deck.end(), rng);
    CDouDiZhuGameLogic logic;
    const int sizes[3] = {1 + static_cast<int>(rng() % 20), 1 + static_cast<int>(rng() % 17),
                          1 + static_cast<int>(rng() % 17)};
    int at = 0;
    for (int16_t s = 0; s < 3; ++s) {
      logic.SetUserCard(s, deck.data() + at, U8(sizes[s]));
      at += sizes[s];
    }
    const int16_t banker = static_cast<int16_t>(rng() % 3);
    logic.SetBanker(banker);
    for (int16_t seat = 0; seat < 3; ++seat) {
      table->ClearCounts();
      logic.SearchAllLeadCardTypes(logic.GetUserCards(seat), logic.GetUserCardCount(seat), *table);
      for (int t = 1; t <= 11; ++t) {
        const OutCardTypeResult& e = (*table)[t];
        for (int c = 0; c < e.resultCount; c += 3) {
          const bool safe = logic.IsSafePlay(seat, e.cardData[c], e.cardCounts[c],
                                             logic.GetUserCards(seat), logic.GetUserCardCount(seat), 1);
          const bool finish = logic.SearchSafeFinish(seat, e.cardData[c], e.cardCounts[c], 1);
          EXPECT_TRUE(safe || !finish);
          found += finish;
          EXPECT_LE(logic.SearchStatePoolSize(), 21u);
        }
      }
    }
  }
  EXPECT_GT(found, 0);
}
