// Four Guan Dan robots play dealt games to the end through the shared soak
// harness: every play is held, has a valid type once its wildcards are read,
// and beats the turn it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanAIHelper.h"
#include "common/SoakHarness.h"
#include "tests/guandan/test_robot_util.h"

namespace {

using soak::Cards;

// A play as the rules read it: sorted, wildcards substituted.
Cards Readable(const CGuanDanGameLogic& logic, Cards c) {
  const uint8_t n = static_cast<uint8_t>(c.size());
  logic.SortCardList(c.data(), n, 0);
  logic.SubstituteWildcards(c.data(), n, c.data());
  return c;
}

TEST(GuanDanRobotSoak, FourRobotsPlayDealtGamesToTheEnd) {
  CGuanDanGameLogic logic;
  CGuanDanRobotAI robots[4];
  for (CGuanDanRobotAI& r : robots) r.SetGameLogic(&logic);
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  std::vector<Cards> current(4);
  int bombs = 0;

  soak::Game g;
  g.seats = 4;
  g.deal = [&](uint32_t seed, std::vector<Cards>& hands, int& leader) {
    random.SetSeedWord(seed);
    logic.SetMainValue(static_cast<uint8_t>(1 + seed % 13));
    uint8_t deck[kGuanDanDeckSize];
    std::memcpy(deck, CardDeck108, sizeof deck);
    CGuanDanAIHelper::Seed();
    CGuanDanAIHelper::Shuffle(deck, kGuanDanDeckSize);
    for (int s = 0; s < 4; ++s) {
      hands[s] = Cards(deck + 27 * s, deck + 27 * s + 27);
      logic.SortCardList(hands[s].data(), 27, 0);
    }
    current = hands;
    leader = static_cast<int>(seed % 4);
  };
  g.play = [&](int seat, const Cards& hand, const Cards& turn, int turnSeat) {
    const auto count = [&](int s) { return static_cast<uint8_t>(current[s % 4].size()); };
    OutCardResult r;
    if (turnSeat < 0) {
      robots[seat].PlayCardActive(hand.data(), static_cast<uint8_t>(hand.size()),
                                  count(seat + 1), count(seat + 3), count(seat + 2), r);
    } else {
      robots[seat].PlayCardInActive(hand.data(), static_cast<uint8_t>(hand.size()),
                                    static_cast<int8_t>(seat), turn.data(),
                                    static_cast<uint8_t>(turn.size()),
                                    static_cast<int8_t>(turnSeat), count(seat + 1),
                                    count(seat + 3), count(seat + 2), r);
    }
    return Cards(r.cards, r.cards + r.count);
  };
  g.validType = [&](const Cards& p) {
    const Cards c = Readable(logic, p);
    const uint8_t type = logic.GetCardType(c.data(), static_cast<uint8_t>(c.size()));
    bombs += CGuanDanRobotAI::IsBombClass(type);
    return type != GD_TYPE_INVALID;
  };
  g.beats = [&](const Cards& turn, const Cards& p) {
    const Cards a = Readable(logic, turn), b = Readable(logic, p);
    return logic.CompareCard(a.data(), b.data(), static_cast<uint8_t>(a.size()),
                             static_cast<uint8_t>(b.size()));
  };
  g.played = [&](int seat, const Cards&, const Cards& after) { current[seat] = after; };
  // The game ends when both seats of one team are out.
  g.over = [](const std::vector<Cards>& h) {
    return (h[0].empty() && h[2].empty()) || (h[1].empty() && h[3].empty());
  };
  // A seat that went out hands the lead to its partner.
  g.nextLeader = [](int owner, const std::vector<Cards>& h) {
    if (!h[owner].empty()) return owner;
    if (!h[(owner + 2) % 4].empty()) return (owner + 2) % 4;
    for (int k = 1; k < 4; ++k) {
      if (!h[(owner + k) % 4].empty()) return (owner + k) % 4;
    }
    return owner;
  };
  const soak::Result r = soak::Run(g, 120, 1);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.games, 120);
  EXPECT_GT(r.passes, 0);
  EXPECT_GT(bombs, 0);
}

}  // namespace
