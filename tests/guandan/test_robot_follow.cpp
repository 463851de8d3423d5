// Guan Dan robot following play: the partner's turn, every chain against an
// opponent, the chance rolls through a scripted source, and turns the rules
// cannot read.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanAIHelper.h"
#include "tests/guandan/test_robot_util.h"

using namespace gdtest;

namespace {

// The robot sits at seat 1: next seat 2, previous seat 0, partner seat 3.
constexpr int kSeat = 1, kNext = 2, kPrev = 0, kPartner = 3;

// One answering scenario in card notation: turnSeat is the seat that made the turn, and next, prev
// and partner are the card counts the robot is told those seats hold.
struct FollowCase {
  const char* name;
  const char* hand;
  const char* turn;
  int turnSeat;
  int next, prev, partner;
  // The case names count a roll as one more than the draw, so a draw of 14 is named a roll of 15.
  std::vector<int> draws;  // values the scripted source serves
  // Compared as a bag, so the order written here does not matter.
  const char* expected;    // "" for a pass
  // Checked against both draws() and seeds().size(), so each roll is expected to reseed the source
  // exactly once.
  int rolls;               // chance rolls drawn
  uint8_t level = 2;
};

class GuanDanRobotFollow : public ::testing::Test {
 protected:
  // Check builds a fresh robot at the case's level and routes every chance roll to a scripted
  // source that serves c.draws in order. It then asks for an answer to the turn and compares the
  // play as an order-free bag. It also checks that no byte past the play is left unwritten and
  // that the number of draws and reseeds both equal c.rolls.
  void Check(const FollowCase& c) {
    RobotSetup s(c.level);
    cards::ScriptedRandom random;
    // Seeds recorded by the source start from this word; RollReseedsWithClockAndCounter shows a
    // seed counter being added to it.
    random.SetSeedWord(1000);
    for (int v : c.draws) random.Push(v);
    cards::ScopedRandomSource use(random);
    const Cards hand = Parse(c.hand), turn = Parse(c.turn);
    OutCardResult r;
    // Filling the result with 0xCD makes any byte the robot fails to clear past r.count show up as
    // nonzero in the loop below.
    std::memset(&r, 0xCD, sizeof r);
    // The call returns true for a pass as well; a pass is read from an empty result, not from the
    // return value.
    ASSERT_TRUE(s.robot.PlayCardInActive(hand.data(), N(hand), kSeat, turn.data(), N(turn),
                                         static_cast<int8_t>(c.turnSeat),
                                         static_cast<uint8_t>(c.next),
                                         static_cast<uint8_t>(c.prev),
                                         static_cast<uint8_t>(c.partner), r));
    // The robot keeps the mySeat it was last given; UnreadableTurnsPass shows it keeps even seat
    // 100.
    EXPECT_EQ(s.robot.Seat(), kSeat);
    EXPECT_EQ(Show(Bag(ResultCards(r))), Show(Bag(Parse(c.expected)))) << c.name;
    for (int i = r.count; i < kGuanDanMaxCards; ++i) ASSERT_EQ(r.cards[i], 0) << c.name;
    EXPECT_EQ(random.draws(), c.rolls) << c.name;
    EXPECT_EQ(random.seeds().size(), static_cast<size_t>(c.rolls)) << c.name;
  }
};

// Turns made by the partner; the last three counts are next, previous and partner, so {10, 1, 1}
// puts both the previous seat and the partner at one card.
TEST_F(GuanDanRobotFollow, Partner) {
  const FollowCase cases[] = {
      {"low single is topped", "T0 50 51 K2 K3", "90", kPartner, 10, 10, 10, {}, "T0", 0},
      {"a jack is let stand", "T0 50 51 K2 K3 Q1", "J0", kPartner, 10, 10, 10, {}, "", 0},
      {"low pair is topped", "K0 K1 30 50", "40 41", kPartner, 10, 10, 10, {}, "K0 K1", 0},
      {"pair passed while both the partner and the previous seat are at one", "K0 K1 30 50",
       "40 41", kPartner, 10, 1, 1, {}, "", 0},
      {"finishing hand that beats is played", "K0 K1 K2 50 51", "Q0 Q1 Q2 30 31", kPartner, 10,
       10, 10, {}, "K0 K1 K2 50 51", 0},
      {"one bomb answers a single", "50 51 52 53", "30", kPartner, 10, 10, 10, {}, "50 51 52 53",
       0},
      {"one bomb answers a pair", "50 51 52 53", "30 31", kPartner, 10, 10, 10, {},
       "50 51 52 53", 0},
      {"one bomb lets a triple stand", "50 51 52 53", "90 91 92", kPartner, 10, 10, 10, {}, "",
       0},
      {"previous at two: the strongest pair", "70 71 Q0 Q1 30", "50 51", kPartner, 10, 2, 10, {},
       "Q0 Q1", 0},
      {"previous at one: big joker over a single", "BJ 30 50 81", "K0", kPartner, 10, 1, 10, {},
       "BJ", 0},
  };
  for (const FollowCase& c : cases) Check(c);
}

// In the roll cases, the count of the seat that made the turn is looked up in BombChance, and the
// bomb is played when draw+1 is at most the chance. For example, SingleFromNext at 20 gives 15, so
// a draw of 14 plays and a draw of 15 passes. At 8 the chance is always, so there is no roll; at
// 22 it is never, so there is no roll and a pass.
TEST_F(GuanDanRobotFollow, Opponent) {
  const FollowCase cases[] = {
      {"single: weakest beating single", "30 90 Q1 50 51", "80", kPrev, 10, 10, 10, {}, "90", 0},
      {"single from next, partner in: bomb when the roll is at most 15",
       "30 50 51 70 71 72 73 90", "K0", kNext, 20, 5, 10, {14}, "70 71 72 73", 1},
      {"single from next, partner in: no bomb on a roll of 16", "30 50 51 70 71 72 73 90", "K0",
       kNext, 20, 5, 10, {15}, "", 1},
      {"single from next with eight cards left: bomb without a roll", "30 50 51 70 71 72 73 90",
       "K0", kNext, 8, 5, 10, {}, "70 71 72 73", 0},
      {"single from next with 22 left: never a bomb", "30 50 51 70 71 72 73 90", "K0", kNext, 22,
       5, 10, {}, "", 0},
      {"single, previous at one: big joker out of a pair", "BJ BJ 30 50 81", "K0", kPrev, 10, 1,
       10, {}, "BJ", 0},
      {"single, previous at one: level card", "21 30 50 81", "A0", kPrev, 10, 1, 10, {}, "21", 0},
      {"triple: the plane's higher triple", "K0 K1 K2 Q0 Q1 Q2 30", "J0 J1 J2", kPrev, 10, 10, 10,
       {}, "K0 K1 K2", 0},
      {"triple with pair of aces: level triple with the first plain pair",
       "20 21 23 K0 K1 K2 60 61 90", "A0 A1 A2 30 31", kPrev, 10, 10, 10, {},
       "20 21 23 60 61", 0},
      {"four jokers are passed", "50 51 52 53 60", "BJ BJ SJ SJ", kPrev, 5, 5, 5, {}, "", 0},
      {"bomb from twelve cards: roll of 60 plays", "J0 J1 J2 J3 30", "90 91 92 93", kPrev, 10, 12,
       10, {59}, "J0 J1 J2 J3", 1},
      {"bomb from twelve cards: roll of 61 passes", "J0 J1 J2 J3 30", "90 91 92 93", kPrev, 10,
       12, 10, {60}, "", 1},
      {"pair: split of a triple", "Q0 Q1 Q2 50 51 30", "90 91", kPrev, 10, 10, 10, {}, "Q0 Q1",
       0},
      {"pair, previous at two: strongest beating pair", "60 61 Q0 Q1 30", "50 51", kPrev, 10, 2,
       10, {}, "Q0 Q1", 0},
      {"straight: weakest beating straight", "50 61 72 83 90 K0 K1", "30 41 52 63 70", kPrev, 10,
       10, 10, {}, "50 61 72 83 90", 0},
      {"wildcard pair is answered as a pair", "A0 A1 30 50", "K0 22", kPrev, 10, 10, 10, {},
       "A0 A1", 0},
      {"wildcard pair in any order", "A0 A1 30 50", "22 K0", kPrev, 10, 10, 10, {}, "A0 A1", 0},
      {"finishing hand that beats is played whole", "K0 K1 K2 50 51", "Q0 Q1 Q2 30 31", kPrev,
       10, 10, 10, {}, "K0 K1 K2 50 51", 0},
      {"finishing hand that cannot beat: one card of the last pair", "K0 K1 K2 50 51", "30",
       kPrev, 10, 10, 10, {}, "50", 0},
      {"single, generic: a card of the last pair before a bomb", "K0 K1 30 50 70 71 72 73", "Q0",
       kPrev, 10, 10, 10, {}, "K0", 0},
      {"single, generic, no pair: bomb on a roll of 25 at sixteen", "30 50 70 71 72 73", "Q0",
       kPrev, 10, 16, 10, {24}, "70 71 72 73", 1},
      {"single from next, partner in, no bomb: a card of the last triple", "K0 K1 K2 30 50",
       "Q0", kNext, 10, 10, 10, {}, "K0", 0},
      {"single, previous at one, triple and pair beside a bomb: the bomb",
       "K0 K1 K2 50 51 90 91 92 93", "30", kPrev, 10, 1, 10, {}, "90 91 92 93", 0},
      {"pair, previous at one: a bomb before splitting a triple", "Q0 Q1 Q2 50 51 52 53 30",
       "90 91", kPrev, 10, 1, 10, {}, "50 51 52 53", 0},
      {"pair of aces from next, partner in: bomb when the roll is at most 15",
       "30 50 51 70 71 72 73", "A0 A1", kNext, 18, 5, 10, {14}, "70 71 72 73", 1},
      {"pair of sevens from next, partner in: passed", "30 50 51 80 81 82 83", "70 71", kNext,
       18, 5, 10, {}, "", 0},
      {"triple with pair of the level from next at 21: bomb on a roll of 20",
       "30 50 51 70 71 72 73", "20 21 23 30 31", kNext, 21, 5, 10, {19}, "70 71 72 73", 1},
      {"triple with pair from next at 21: no bomb on a roll of 21", "30 50 51 70 71 72 73",
       "20 21 23 30 31", kNext, 21, 5, 10, {20}, "", 1},
      {"triple with pair from previous at 21: bomb on a roll of 40", "30 50 51 70 71 72 73",
       "20 21 23 30 31", kPrev, 10, 21, 10, {39}, "70 71 72 73", 1},
      {"straight, previous at two: bomb without a roll", "50 51 52 53 30", "30 41 52 63 70",
       kPrev, 10, 2, 10, {}, "50 51 52 53", 0},
      {"straight from previous at 21: bomb on a roll of 5", "50 51 52 53 30", "30 41 52 63 70",
       kPrev, 10, 21, 10, {4}, "50 51 52 53", 1},
      {"straight from previous at 21: no bomb on a roll of 6", "50 51 52 53 30",
       "30 41 52 63 70", kPrev, 10, 21, 10, {5}, "", 1},
  };
  for (const FollowCase& c : cases) Check(c);
}

// A 29-card turn is over the length the robot compares, and 0x0E has face 14, which Card never
// produces; both must come back as an all-zero pass.
TEST_F(GuanDanRobotFollow, UnreadableTurnsPass) {
  RobotSetup s;
  const Cards hand = Parse("50 51 52 53 BJ 30");
  Cards big;
  for (int i = 0; i < 29; ++i) big.push_back(CardDeck108[i]);
  const Cards bad = {0x0E};
  for (const Cards& turn : {big, bad}) {
    OutCardResult r;
    std::memset(&r, 0xCD, sizeof r);
    EXPECT_TRUE(s.robot.PlayCardInActive(hand.data(), N(hand), kSeat, turn.data(), N(turn), kPrev,
                                         10, 1, 10, r));
    EXPECT_EQ(r.count, 0);
    for (uint8_t b : r.cards) EXPECT_EQ(b, 0);
  }
  // Seats outside 0..3 read no maker count and only touch the robot's own state.
  OutCardResult r;
  const Cards turn = Parse("K0");
  EXPECT_TRUE(s.robot.PlayCardInActive(hand.data(), N(hand), 100, turn.data(), 1, -7, 10, 10, 10,
                                       r));
  // Seat() reports the out-of-range seat it was handed, since only the robot's own state is
  // touched.
  EXPECT_EQ(s.robot.Seat(), 100);
}

// A roll seeds the source with the seed word plus a counter. The expectations mean the counter
// steps from 99999999 back to 0 after the first roll and then to 1 after the second. That gives
// the seeds 5000 + 99999999 and then 5000.
TEST_F(GuanDanRobotFollow, RollReseedsWithClockAndCounter) {
  RobotSetup s;
  // Both draws of 14 fall under the chance of 15 that SingleFromNext gives at a next count of 20,
  // so each call plays the four-card bomb.
  cards::ScriptedRandom random({14, 14});
  random.SetSeedWord(5000);
  cards::ScopedRandomSource use(random);
  CGuanDanAIHelper::SetSeedCounter(99999999);
  const Cards hand = Parse("30 50 51 70 71 72 73 90"), turn = Parse("K0");
  OutCardResult r;
  for (int i = 0; i < 2; ++i) {
    s.robot.PlayCardInActive(hand.data(), N(hand), kSeat, turn.data(), 1, kNext, 20, 5, 10, r);
    EXPECT_EQ(r.count, 4);
  }
  EXPECT_EQ(random.seeds(), (std::vector<uint32_t>{5000 + 99999999u, 5000}));
  EXPECT_EQ(CGuanDanAIHelper::SeedCounter(), 1u);
}

}  // namespace
