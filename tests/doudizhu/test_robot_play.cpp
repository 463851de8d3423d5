// Robot play scenarios: stored hands, banker, turn and seat to the exact play. Seat 0 is the
// banker throughout, so seat 1 plays just after the banker and seat 2 just before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/doudizhu/test_rules_cards.h"

namespace {

using namespace ddz_test;

// One scenario, checked by SearchOutCardEx for the given robot seat against the exact expected
// play.
struct Row {
  const char* name;
  const char* hands[3];  // stored hands of seats 0 (banker), 1, 2
  const char* turn;      // "" when the robot leads
  // Seat that played the turn, or -1 when the robot leads.
  int outSeat;
  int seat;
  bool bankerPlayedOnce;  // the robot-played banker made one play before this call
  const char* expect;     // "" for a pass
};

// Some rows differ only in bankerPlayedOnce. With banker "9 9 9 9 3 5" facing seat 1's "2" while
// seat 1 holds "K K", the banker bombs after its first play and passes before it.
const Row kRows[] = {
    // Leads.
    {"before banker leads its whole hand", {"3 4 6 8 10 Q K A 2 2 w", "5 5 9 J", "7 7 7 5"}, "", -1,
     2, false, "7 7 7 5"},
    {"after banker leads its whole hand", {"3 4 6 8 10 Q K A 2 2 w", "8 8", "3 5 9 J"}, "", -1, 1,
     false, "8 8"},
    {"before banker leads the pair of three cards to a one-card banker",
     {"A", "3 5 9 J", "K 7 7"}, "", -1, 2, false, "7 7"},
    {"after banker leads the pair of three cards to a one-card banker",
     {"A", "K 7 7", "3 5 9 J"}, "", -1, 1, false, "7 7"},
    {"after banker with only loose singles leads its top card to a one-card banker",
     {"A", "3 6 9 Q", "3 5 9 J"}, "", -1, 1, false, "Q"},
    {"before banker with only loose singles leads its lowest card to a one-card banker",
     {"A", "3 5 9 J", "3 6 9 Q"}, "", -1, 2, false, "3"},
    {"before banker feeds its one-card partner",
     {"3 4 5 6 7 8 9 10 J Q K A 2 w 4 5 6", "Q", "3 5 9 K 2"}, "", -1, 2, false, "3"},
    {"before banker leads its cheapest line", {"8 9 10 J Q 2 2", "3 4 5 6 8", "3 4 5 6 7 9 J"},
     "", -1, 2, false, "3 4 5 6 7"},
    {"after banker leads its cheapest line", {"8 9 10 J Q 2 2", "3 4 5 6 7 9 J", "3 4 5 6 8"},
     "", -1, 1, false, "3 4 5 6 7"},
    {"before banker leads its lowest single when nothing else fits",
     {"4 6 K A 2 2 w", "3 4 6 8 10", "3 5 9 J"}, "", -1, 2, false, "3"},
    {"after banker leads no single below the banker's low single",
     {"4 6 K A 2 2 w", "3 5 9 J", "3 4 6 8 10"}, "", -1, 1, false, "9"},
    {"banker with the rocket leads its third card under a one-card farmer",
     {"W w 9 4", "3 3 5 6 8 J", "10"}, "", -1, 0, false, "9"},
    {"banker leads the straight one card short of its hand",
     {"3 4 5 6 7 K", "8 9 10 J Q A", "2 5 5"}, "", -1, 0, false, "3 4 5 6 7"},
    {"banker finishes with its whole hand", {"5 5 5 9 9", "K K K A A 2", "Q Q Q 2 2 w W"}, "", -1,
     0, false, "5 5 5 9 9"},
    // Banker follows.
    {"banker without answer or bomb passes", {"3 4 5", "3 4 6 8 10", "5 6 7 9 J Q"}, "2", 1, 0,
     false, ""},
    {"banker answers with its last pair", {"9 9", "3 4 6", "7 8 J"}, "5 5", 1, 0, false, "9 9"},
    {"banker answers a single with its cheapest answer", {"3 5 8 2", "K 7 4", "w 9 10"}, "6", 1, 0,
     false, "8"},
    {"banker bombs when the out-card farmer could go out after its first play",
     {"9 9 9 9 3 5", "K K", "3 4 6 7 8"}, "2", 1, 0, true, "9 9 9 9"},
    {"banker keeps its bomb otherwise", {"9 9 9 9 3 5", "K K", "3 4 6 7 8"}, "2", 1, 0, false, ""},
    // Farmer follows.
    {"before banker passes on a partner holding blocks", {"4 6 10 Q K", "8 8 9 9 9", "5 7 J"},
     "3", 1, 2, false, ""},
    {"after banker passes on a partner holding blocks", {"4 6 10 Q K", "5 7 J", "8 8 9 9 9"},
     "3", 2, 1, false, ""},
    {"before banker answers a one-card banker's pair with its lowest higher pair",
     {"3", "5 6 9", "4 4 8 8 Q Q K K"}, "7 7", 0, 2, false, "8 8"},
    {"after banker answers a one-card banker's pair with its lowest higher pair",
     {"3", "4 4 8 8 Q Q K K", "5 6 9"}, "7 7", 0, 1, false, "8 8"},
    {"a block hand without a higher pair answers with its four", {"3", "5 6 9", "3 3 3 3 5 5 6 6"},
     "7 7", 0, 2, false, "3 3 3 3"},
    {"before banker bombs with its lowest bomb for a one-card partner",
     {"A 8 7 5 4 3", "5", "3 3 3 3 6 6 6 6 K 4"}, "9 9", 0, 2, false, "3 3 3 3"},
    // Overrides.
    {"a pass is replaced when the out-card seat could go out after the banker's first play",
     {"5 7 8 10 A 2", "3 6 9 J Q", "K K"}, "4", 2, 1, true, "6"},
    {"no replacement before the banker has played", {"5 7 8 10 A 2", "3 6 9 J Q", "K K"}, "4", 2,
     1, false, ""},
    {"a three without attachment is answered by the lowest bomb",
     {"5 7 8 10 A 2", "5 5 5 9 9 9 9 J", "K K"}, "4 4 4", 2, 1, true, "9 9 9 9"},
    {"a pass is replaced while the banker could go out and no farmer has played",
     {"8 8", "5 5 6 7 9 9 10 10 J Q K K A A 2 2 W", "3 3 4 4 5 5 6 6 7 7 8 8 9 9 10 10 J"}, "4",
     2, 1, false, "5"},
};

// Lets gtest print a failing parameter by its scenario name instead of a byte dump.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class RobotPlay : public ::testing::TestWithParam<Row> {};

TEST_P(RobotPlay, ChoosesThePlay) {
  const Row& row = GetParam();
  // A fresh logic per scenario, so the banker's play count starts at zero.
  CDouDiZhuGameLogic logic;
  Cards hands[3];
  for (int s = 0; s < 3; ++s) {
    hands[s] = H(row.hands[s]);
    // Every seat's hand is stored, so the robot decides with all three hands known.
    logic.SetUserCard(static_cast<int16_t>(s), hands[s].data(), U8(hands[s].size()));
  }
  logic.SetBanker(0);
  uint8_t result[256];
  // To reach the after-first-play state, the robot first leads for the banker from its full stored
  // hand. The play is discarded and the stored hands are not reduced; only the banker count,
  // checked to be 1, carries over.
  if (row.bankerPlayedOnce) {
    logic.SearchOutCardEx(hands[0].data(), U8(hands[0].size()), nullptr, 0, -1, 0, result);
    ASSERT_GT(result[0], 0);
    ASSERT_EQ(logic.GetBankerOutCardCount(), 1u);
  }
  const Cards turn = H(row.turn);
  const Cards& hand = hands[row.seat];
  // Filled with 0xCC so the zero-tail check below sees any byte the search left unwritten.
  std::memset(result, 0xCC, sizeof result);
  ASSERT_TRUE(logic.SearchOutCardEx(hand.data(), U8(hand.size()), turn.data(), U8(turn.size()),
                                    static_cast<int16_t>(row.outSeat),
                                    static_cast<int16_t>(row.seat), result));
  const Cards play(result + 1, result + 1 + result[0]);
  // The play is sorted so the order the robot emits does not matter.
  EXPECT_EQ(Values(Sorted(play)), Values(H(row.expect)));
  EXPECT_TRUE(Holds(hand, play));
  // Every byte after the play, up to the full 256, must have been cleared to zero.
  EXPECT_TRUE(std::all_of(result + 1 + result[0], result + 256, [](uint8_t b) { return b == 0; }));
  // The banker's count grows by one for each play the robot makes for the banker seat.
  const uint32_t counted = (row.bankerPlayedOnce ? 1u : 0u) + (row.seat == 0 && !play.empty());
  EXPECT_EQ(logic.GetBankerOutCardCount(), counted);
}

// Builds each test name from the row name, e.g. "banker keeps its bomb otherwise" becomes
// "banker_keeps_its_bomb_otherwise", since gtest names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, RobotPlay, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Calls the scripts can make with seats, hands or turns the robot cannot use: a pass, no read
// outside the stored state.
TEST(RobotPlay, UnusableCallsPass) {
  struct Bad {
    const char* name;
    bool banker;
    Cards hand, turn;
    int outSeat, seat;
  };
  // One card over the 20-card limit.
  const Cards twentyOne = H("3 3 3 3 4 4 4 4 5 5 5 5 6 6 6 6 7 7 7 7 8");
  const Bad bad[] = {
      {"before the banker is set", false, H("3 4 5"), {}, -1, 0},
      {"robot seat 3", true, H("3 4 5"), {}, -1, 3},
      {"robot seat -1", true, H("3 4 5"), {}, -1, -1},
      {"out-card seat 3", true, H("3 4 5"), H("2"), 3, 1},
      {"out-card seat -2", true, H("3 4 5"), H("2"), -2, 1},
      {"21 cards", true, twentyOne, {}, -1, 0},
      {"not a card", true, Cards{0x0E, 0x03}, {}, -1, 0},
      {"empty hand", true, {}, {}, -1, 0},
      {"turn of no type", true, H("3 4 5 9 9"), H("3 4"), 1, 0},
  };
  // Each case gets a fresh logic whose three seats all store the same 17-card hand. The banker is
  // set only when the case asks for it.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    CDouDiZhuGameLogic logic;
    const Cards f = H("3 4 5 6 7 8 9 10 J Q K A 2 2 2 w W");
    for (int16_t s = 0; s < 3; ++s) logic.SetUserCard(s, f.data(), U8(f.size()));
    if (b.banker) logic.SetBanker(0);
    uint8_t result[256];
    std::memset(result, 0xCC, sizeof result);
    // The call still reports success, but it writes an all-zero result, the count byte included (a
    // pass), and leaves the banker count at zero.
    EXPECT_TRUE(logic.SearchOutCardEx(b.hand.data(), U8(b.hand.size()), b.turn.data(),
                                      U8(b.turn.size()), static_cast<int16_t>(b.outSeat),
                                      static_cast<int16_t>(b.seat), result));
    EXPECT_TRUE(std::all_of(result, result + 256, [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(logic.GetBankerOutCardCount(), 0u);
  }
  // No hands are stored here, and the result pointer is null; the call must return true without
  // writing anything.
  CDouDiZhuGameLogic logic;
  logic.SetBanker(0);
  const Cards h = H("3 4 5");
  EXPECT_TRUE(logic.SearchOutCardEx(h.data(), 3, nullptr, 0, -1, 0, nullptr));
}

// An unsorted hand argument is played as if sorted: the lead is the same.
TEST(RobotPlay, UnsortedHandPlaysAsSorted) {
  // Seat 1 is stored as a lone Q, so the robot at seat 2 feeds a one-card partner. The same cards,
  // sorted, give "3" in the scenario table.
  CDouDiZhuGameLogic logic;
  const Cards b = H("3 4 6 8 10 Q K A 2 2 w"), f1 = H("5 5 9 J"), f2 = H("3 5 9 K 2");
  const Cards q = H("Q");
  logic.SetUserCard(0, b.data(), U8(b.size()));
  logic.SetUserCard(1, q.data(), 1);
  logic.SetUserCard(2, f2.data(), U8(f2.size()));
  logic.SetBanker(0);
  // Raw gives the same five cards as f2, unsorted; the lead must still be "3".
  Cards shuffled = Raw("9 2 3 K 5");
  uint8_t result[256];
  logic.SearchOutCardEx(shuffled.data(), U8(shuffled.size()), nullptr, 0, -1, 2, result);
  EXPECT_EQ(Values(result + 1, result[0]), V("3"));
}

}  // namespace
