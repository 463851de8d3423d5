// Guan Dan robot on arbitrary card lists: any length up to the limit, any
// number of copies, any turn. Every answer is a pass or cards the hand holds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Classes/common/Random.h"
#include "common/SoakHarness.h"
#include "tests/guandan/test_robot_util.h"

using namespace gdtest;

namespace {

TEST(GuanDanRobotInput, ArbitraryListsGetHeldCardsOrAPass) {
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  std::mt19937 gen(7);
  const auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
  for (int i = 0; i < 3000; ++i) {
    RobotSetup s(static_cast<uint8_t>(1 + pick(13)));
    // Few distinct cards, so runs of copies beyond two decks show up too.
    const int pool = 1 + pick(i % 2 ? 108 : 6);
    Cards hand(pick(kGuanDanMaxCards + 1)), turn(pick(kGuanDanMaxCards + 1));
    for (uint8_t& c : hand) c = CardDeck108[pick(pool)];
    for (uint8_t& c : turn) c = CardDeck108[pick(108)];
    if (i % 3 == 0) turn.resize(1 + pick(3));
    OutCardResult r;
    std::memset(&r, 0xEE, sizeof r);
    if (i % 4 == 0) {
      ASSERT_TRUE(s.robot.PlayCardActive(hand.data(), N(hand), static_cast<uint8_t>(pick(30)),
                                         static_cast<uint8_t>(pick(30)),
                                         static_cast<uint8_t>(pick(30)), r));
    } else {
      ASSERT_TRUE(s.robot.PlayCardInActive(
          hand.data(), N(hand), static_cast<int8_t>(pick(6) - 1), turn.data(), N(turn),
          static_cast<int8_t>(pick(6) - 1), static_cast<uint8_t>(pick(30)),
          static_cast<uint8_t>(pick(30)), static_cast<uint8_t>(pick(30)), r));
    }
    ASSERT_LE(r.count, kGuanDanMaxCards);
    Cards held = hand;
    ASSERT_TRUE(soak::TakeFrom(held, ResultCards(r)))
        << "hand " << Show(hand) << " turn " << Show(turn) << " play " << Show(ResultCards(r));
    for (int k = r.count; k < kGuanDanMaxCards; ++k) ASSERT_EQ(r.cards[k], 0);
  }
}

}  // namespace
