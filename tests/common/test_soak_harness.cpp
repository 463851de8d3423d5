/*
 * Checks the soak harness against a toy game of single cards before it is trusted with real rules.
 * The game deals fifteen cards, five per seat, and names the leader from the seed. Its robot plays
 * the lowest single that beats the turn, or any lowest card when leading, and passes otherwise. A
 * legal robot must finish every game. Each broken robot must be reported with its own failure
 * text, and a too-small step bound must be reported as a game that did not end.
 */
#include <gtest/gtest.h>

#include "Classes/common/Cards.h"
#include "tests/common/SoakHarness.h"

namespace {

// A toy game of singles by logic value, so the harness itself is checked against known faults.
soak::Game SinglesGame() {
  soak::Game g;
  g.seats = 3;
  g.deal = [](uint32_t seed, std::vector<soak::Cards>& hands, int& leader) {
    // Since 7 and 54 share no factor, the fifteen indices are distinct, so no card is dealt twice;
    // seed 0 takes deck indices 0, 7, 14 and so on up to 98 % 54 = 44.
    for (int i = 0; i < 15; ++i) hands[i % 3].push_back(cards::kDeck[(i * 7 + seed) % 54]);
    leader = static_cast<int>(seed % 3);
  };
  g.validType = [](const soak::Cards& p) { return p.size() == 1; };
  g.beats = [](const soak::Cards& t, const soak::Cards& p) {
    return cards::StandardLogicValue(p[0]) > cards::StandardLogicValue(t[0]);
  };
  g.play = [](int, const soak::Cards& hand, const soak::Cards& turn, int) -> soak::Cards {
    int best = -1;
    for (size_t i = 0; i < hand.size(); ++i) {
      const int v = cards::StandardLogicValue(hand[i]);
      // A higher turn card only filters while following; on a lead every card is a candidate.
      if (!turn.empty() && v <= cards::StandardLogicValue(turn[0])) continue;
      if (best < 0 || v < cards::StandardLogicValue(hand[best])) best = static_cast<int>(i);
    }
    // The empty play is a pass, reached only when following with nothing higher.
    if (best < 0) return {};
    return {hand[best]};
  };
  return g;
}

}  // namespace

TEST(SoakHarness, LegalRobotPlaysEveryGameToTheEnd) {
  const soak::Result r = soak::Run(SinglesGame(), 50, 1);
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.games, 50);
  // At least one pass shows the pass path was exercised as well as plays.
  EXPECT_GT(r.passes, 0);
}

TEST(SoakHarness, CatchesEachKindOfFault) {
  struct Row {
    const char* name;
    std::function<soak::Cards(int, const soak::Cards&, const soak::Cards&, int)> play;
    const char* expect;
  };
  const soak::Game base = SinglesGame();
  const Row rows[] = {
      {"card not held", [](int, const soak::Cards&, const soak::Cards&, int) { return soak::Cards{0x4F, 0x4F}; },
       "not held"},
      {"bad type", [](int, const soak::Cards& h, const soak::Cards&, int) { return soak::Cards{h[0], h[1]}; },
       "invalid play"},
      {"does not beat",
       [](int, const soak::Cards& h, const soak::Cards&, int) {
         // Always playing the lowest card is legal on a lead but fails once it must follow
         // something higher.
         soak::Cards low{h[0]};
         for (uint8_t c : h)
           if (cards::StandardLogicValue(c) < cards::StandardLogicValue(low[0])) low[0] = c;
         return low;
       },
       "does not beat"},
      {"passes a lead", [](int, const soak::Cards&, const soak::Cards&, int) { return soak::Cards{}; },
       "passed a lead"},
  };
  for (const Row& row : rows) {
    // Each row starts from a fresh copy, so only the robot differs between runs.
    soak::Game g = base;
    g.play = row.play;
    const soak::Result r = soak::Run(g, 5, 1);
    EXPECT_NE(r.failure.find(row.expect), std::string::npos) << row.name << ": " << r.failure;
  }
  soak::Game endless = base;  // a game longer than its step bound
  // Three steps cannot empty a five-card hand, so the bound must trip.
  endless.maxSteps = 3;
  EXPECT_NE(soak::Run(endless, 1, 1).failure.find("did not end"), std::string::npos);
}
