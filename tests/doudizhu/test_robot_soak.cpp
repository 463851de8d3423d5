// Whole games played by the robot in all three seats through the shared soak harness, with the
// stored hands kept current as the scripts keep them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "common/SoakHarness.h"

namespace {

using GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic;
using soak::Cards;

TEST(RobotSoak, RobotPlaysEverySeatToTheEnd) {
  CDouDiZhuGameLogic logic;
  soak::Game g;
  // Seeding mt19937 with the game seed fixes each deal, and seed % 3 picks the banker. For
  // example, seed 7 makes seat 1 the banker, and it takes deck cards 51..53 on top of its 17 for
  // 20 cards.
  g.deal = [&](uint32_t seed, std::vector<Cards>& hands, int& leader) {
    std::mt19937 rng(seed);
    Cards deck(std::begin(cards::kDeck), std::end(cards::kDeck));
    std::shuffle(deck.begin(), deck.end(), rng);
    const int banker = static_cast<int>(seed % 3);
    for (int s = 0; s < 3; ++s) hands[s] = Cards(deck.begin() + 17 * s, deck.begin() + 17 * s + 17);
    hands[banker].insert(hands[banker].end(), deck.begin() + 51, deck.end());
    for (int s = 0; s < 3; ++s) {
      // Each hand is sorted in place before SetUserCard, so the logic's stored hand and the
      // harness's copy hold the same cards in the same order.
      logic.SortCardList(hands[s].data(), static_cast<uint8_t>(hands[s].size()), 0);
      logic.SetUserCard(static_cast<int16_t>(s), hands[s].data(),
                        static_cast<uint8_t>(hands[s].size()));
    }
    // The banker is both stored in the logic and made the first leader.
    logic.SetBanker(static_cast<int16_t>(banker));
    leader = banker;
  };
  g.play = [&](int seat, const Cards& hand, const Cards& turn, int turnSeat) {
    uint8_t result[256];
    // Filling with 0xCC means bytes the search never writes cannot pass for zeros. The play is
    // read as result[0] cards starting at result[1].
    std::memset(result, 0xCC, sizeof result);
    // The test expects the robot search to report success on every call it is given, not only on
    // leads.
    EXPECT_TRUE(logic.SearchOutCardEx(hand.data(), static_cast<uint8_t>(hand.size()), turn.data(),
                                      static_cast<uint8_t>(turn.size()),
                                      static_cast<int16_t>(turnSeat), static_cast<int16_t>(seat),
                                      result));
    return Cards(result + 1, result + 1 + result[0]);
  };
  g.validType = [&](const Cards& p) {
    return logic.GetCardType(p.data(), static_cast<uint8_t>(p.size())) != 0;
  };
  g.beats = [&](const Cards& turn, const Cards& p) {
    return logic.CompareCard(turn.data(), p.data(), static_cast<uint8_t>(turn.size()),
                             static_cast<uint8_t>(p.size()));
  };
  // The played cards leave the logic's stored hand as well. Without this, later robot searches
  // would still count cards the harness has already removed. The third argument is ignored.
  g.played = [&](int seat, const Cards& play, const Cards&) {
    logic.RemoveUserCardData(static_cast<int16_t>(seat), play.data(),
                             static_cast<uint8_t>(play.size()));
  };
  const soak::Result r = soak::Run(g, 200, 1);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.games, 200);
  // At least one pass must occur across the 200 games, so following turns are exercised and not
  // only leads.
  EXPECT_GT(r.passes, 0);
}

}  // namespace
