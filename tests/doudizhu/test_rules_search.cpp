/*
 * Tests the candidate tables and helper extractors of the search logic through one fixture. The
 * fixture owns a single logic object and a single OutCardTypeResultSet that is reused. Answer
 * fills the table with answers to a turn and Lead fills it with possible leads; both clear the
 * counts first. Entry then reads one type's candidates as logic values in the order stored. The
 * shown cases index the table by play type: 1 for singles, 4 for straights, 5 for pair straights,
 * 6 for runs of threes, 7 and 8 for threes with single or pair kickers, 9 and 10 for fours with
 * kickers, and 11 for bombs and the rocket. Other tests cover enumeration order, MinPlayCount
 * scoring, the four-with-two-singles search and checks on stored hands.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/doudizhu/test_rules_cards.h"

using namespace ddz_test;
using namespace GAME_LOGIC_DOUDIZHU;

namespace {

class DdzSearch : public ::testing::Test {
 protected:
  CDouDiZhuGameLogic logic;
  // The table is cleared before each fill, so candidates from an earlier search are never counted
  // again.
  std::unique_ptr<OutCardTypeResultSet> table = std::make_unique<OutCardTypeResultSet>();

  void Answer(const Cards& hand, const Cards& turn) {
    table->ClearCounts();
    logic.SearchAllOutCardTypes(hand.data(), U8(hand.size()), turn.data(), U8(turn.size()), *table);
  }
  void Lead(const Cards& hand) {
    table->ClearCounts();
    logic.SearchAllLeadCardTypes(hand.data(), U8(hand.size()), *table);
  }
  // Candidates of one entry as logic values.
  std::vector<std::vector<int>> Entry(int t) const {
    std::vector<std::vector<int>> out;
    const OutCardTypeResult& e = (*table)[t];
    for (int c = 0; c < e.resultCount; ++c) out.push_back(Values(e.cardData[c], e.cardCounts[c]));
    return out;
  }
  using Extractor = void (CDouDiZhuGameLogic::*)(const uint8_t*, uint8_t, uint8_t*, uint8_t&) const;
  // n starts at 99, so an extractor that leaves the count unset shows up as a wrong result rather
  // than an empty one.
  std::vector<int> Extract(Extractor f, const Cards& hand) const {
    uint8_t out[20];
    uint8_t n = 99;
    (logic.*f)(hand.data(), U8(hand.size()), out, n);
    return Values(out, n);
  }
};

}  // namespace

TEST_F(DdzSearch, Extractors) {
  struct Row {
    Extractor f;
    const char* hand;
    const char* want;
  } rows[] = {
      {&CDouDiZhuGameLogic::GetAllLineCard, "3 4 5 6 7 9 10 J Q K", "K Q J 10 9 7 6 5 4 3"},
      {&CDouDiZhuGameLogic::GetAllLineCard, "3 4 5 6", ""},
      {&CDouDiZhuGameLogic::GetAllLineCard, "3 3 4 4 5 5 6 6 7 7", "7 6 5 4 3 7 6 5 4 3"},
      {&CDouDiZhuGameLogic::GetAllLineCard, "W w 2 A K Q J 10", "A K Q J 10"},
      {&CDouDiZhuGameLogic::GetAllLineCard, "2 2 2 2 w W", ""},
      {&CDouDiZhuGameLogic::CollectBombs, "W w 5 5 5 5 9", "W w 5 5 5 5"},
      {&CDouDiZhuGameLogic::CollectBombs, "w 5 5 5 5 9", "5 5 5 5"},
      {&CDouDiZhuGameLogic::CollectBombs, "W", ""},
      {&CDouDiZhuGameLogic::CollectTriples, "9 9 9 9 5 5 5 4 4", "9 9 9 5 5 5"},
      {&CDouDiZhuGameLogic::CollectPairs, "9 9 9 9 5 5 5 4 4 3", "9 9 5 5 4 4"},
      {&CDouDiZhuGameLogic::CollectSingles, "9 9 5 4 3 W", "W 5 4 3"},
  };
  // Hands are given unsorted. The rows show that lines include neither 2s nor jokers and need five
  // values. A pair straight lists each run of values twice. A bomb from jokers needs both jokers.
  // Triples and pairs are cut out of larger groups, while singles take only values held once.
  for (const Row& r : rows) EXPECT_EQ(Extract(r.f, Raw(r.hand)), V(r.want)) << r.hand;  // unsorted input
}

TEST_F(DdzSearch, CombinationsAndPermutationsOrder) {
  uint8_t items[4] = {0, 1, 2, 3};
  uint8_t rows[30][4];
  int n = 0;
  // Permutations of four items produce all 24 orders in the order listed. Each row is four items
  // wide.
  logic.Permutations(items, 0, 4, rows, n, 30);
  const char* want =
      "0123 0132 0213 0231 0321 0312 1023 1032 1203 1230 1320 1302 "
      "2103 2130 2013 2031 2301 2310 3120 3102 3210 3201 3021 3012 ";
  std::string got;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) got += char('0' + rows[i][k]);
    got += ' ';
  }
  EXPECT_EQ(got, want);

  const uint8_t src[5] = {10, 20, 30, 40, 50};
  uint8_t row[10];
  uint8_t combos[20][10];
  int c = 0;
  // Choosing 3 of 5 gives 5·4·3/6 = 10 rows, in order of position from {10,20,30} to {30,40,50}.
  logic.Combinations(row, 0, combos, c, src, 3, 5, 3, 20);
  ASSERT_EQ(c, 10);
  EXPECT_EQ(std::vector<int>(combos[0], combos[0] + 3), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(std::vector<int>(combos[1], combos[1] + 3), (std::vector<int>{10, 20, 40}));
  EXPECT_EQ(std::vector<int>(combos[9], combos[9] + 3), (std::vector<int>{30, 40, 50}));
  c = 0;
  logic.Combinations(row, 0, combos, c, src, 2, 5, 2, 4);  // bounded by the caller's rows
  EXPECT_EQ(c, 4);
  c = 0;
  logic.Combinations(row, 0, combos, c, src, 11, 5, 11, 20);  // rows hold at most 10 items
  EXPECT_EQ(c, 0);
  n = 0;
  uint8_t five[5] = {0, 1, 2, 3, 4};
  logic.Permutations(five, 0, 5, rows, n, 30);  // rows hold at most 4 items
  EXPECT_EQ(n, 0);
}

// Single answers to a 10 run from the highest card down, and each held J is a candidate of its
// own. In the bomb entry the rocket comes before the four 5s.
TEST_F(DdzSearch, AnswerTableOrders) {
  Answer(H("3 9 J J Q K A 2 w W 5 5 5 5"), H("10"));
  EXPECT_EQ(Entry(1), (std::vector<std::vector<int>>{V("W"), V("w"), V("2"), V("A"), V("K"), V("Q"), V("J"), V("J")}));
  EXPECT_EQ(Entry(11), (std::vector<std::vector<int>>{V("W w"), V("5 5 5 5")}));
  EXPECT_EQ((*table)[11].cardType, 11);

  // Against a five-card straight, the seven-card run gives three answers, highest first. Nothing
  // beats an ace-high straight, and against the rocket every entry stays empty, the four 2s
  // included.
  Answer(H("4 5 6 7 8 9 10"), H("3 4 5 6 7"));
  EXPECT_EQ(Entry(4), (std::vector<std::vector<int>>{V("10 9 8 7 6"), V("9 8 7 6 5"), V("8 7 6 5 4")}));
  Answer(H("4 5 6 7 8 9 10 J Q K A"), H("10 J Q K A"));
  EXPECT_EQ((*table)[4].resultCount, 0);
  Answer(H("2 2 2 2 W w 3 4 5 6 7"), H("W w"));
  for (int t = 0; t < 12; ++t) EXPECT_EQ((*table)[t].resultCount, 0) << t;

  Answer(H("3 3 4 4 5 5 6 6 7 7"), H("3 3 4 4 5 5"));
  EXPECT_EQ(Entry(5), (std::vector<std::vector<int>>{V("7 7 6 6 5 5"), V("6 6 5 5 4 4")}));
  // A four that restarts a run of threes gives its last three cards.
  Answer(H("9 9 9 6 6 6 6 5 5 5"), H("3 3 3 4 4 4"));
  ASSERT_EQ((*table)[6].resultCount, 1);
  EXPECT_EQ(Cards((*table)[6].cardData[0], (*table)[6].cardData[0] + 6),
            (Cards{0x26, 0x16, 0x06, 0x25, 0x15, 0x05}));

  Answer(H("9 9 9 9 3 4 5"), H("6 6 6 6 3 4"));
  // Kicker pairs for the four are distinct values listed from highest down. For 5 4 3 that gives 5
  // 4, 5 3 and 4 3.
  EXPECT_EQ(Entry(9), (std::vector<std::vector<int>>{V("9 9 9 9 5 4"), V("9 9 9 9 5 3"), V("9 9 9 9 4 3")}));
  Answer(H("9 9 9 9 8 8 8 8 3 4"), H("6 6 6 6 3 5"));  // each beating four in turn, kickers beside both
  EXPECT_EQ(Entry(9), (std::vector<std::vector<int>>{V("9 9 9 9 4 3"), V("8 8 8 8 4 3")}));
  Answer(H("9 9 9 9 3 3 4"), H("6 6 6 6 7 8"));  // never two kickers of one value
  EXPECT_EQ(Entry(9), (std::vector<std::vector<int>>{V("9 9 9 9 4 3"), V("9 9 9 9 4 3")}));
  Answer(H("9 9 9 9 A A"), H("6 6 6 6 w W"));  // the jokers make the turn's key the rocket
  EXPECT_EQ((*table)[9].resultCount, 0);
  // Two kicker pairs from the held pairs A, K and 3 give three candidates, highest first: A K, A
  // 3, K 3.
  Answer(H("9 9 9 9 A A K K 3 3"), H("6 6 6 6 7 7 8 8"));
  EXPECT_EQ(Entry(10), (std::vector<std::vector<int>>{V("9 9 9 9 A A K K"), V("9 9 9 9 A A 3 3"), V("9 9 9 9 K K 3 3")}));

  // The four 5s do not beat the four 6s, so only the rocket and the four 9s are answers.
  Answer(H("W w 9 9 9 9 5 5 5 5"), H("6 6 6 6"));
  EXPECT_EQ(Entry(11), (std::vector<std::vector<int>>{V("W w"), V("9 9 9 9")}));
  // A three with a single lists its kickers highest first, and the same holds for a three with a
  // pair.
  Answer(H("J J J 3 4"), H("9 9 9 5"));
  EXPECT_EQ(Entry(7), (std::vector<std::vector<int>>{V("J J J 4"), V("J J J 3")}));
  Answer(H("J J J 5 5 4 4"), H("9 9 9 6 6"));
  EXPECT_EQ(Entry(8), (std::vector<std::vector<int>>{V("J J J 5 5"), V("J J J 4 4")}));
}

TEST_F(DdzSearch, PlaneAnswersAreCountedAndCapped) {
  // Three consecutive threes against a two-three plane: two lines of 91 kicker pairs each.
  const Cards hand = H("9 9 9 8 8 8 7 7 7 3 4 5 6 10 J Q K A 2 w");
  // Each of the two lines, 9-8 and 8-7, leaves 14 other cards in the 20-card hand. 14·13/2 = 91
  // kicker pairs per line gives 182 candidates, with the highest kickers first.
  Answer(hand, H("3 3 3 4 4 4 5 6"));
  EXPECT_EQ((*table)[7].resultCount, 182);
  EXPECT_EQ(Entry(7).front(), V("9 9 9 8 8 8 w 2"));
  EXPECT_EQ(Entry(7).back(), V("8 8 8 7 7 7 4 3"));
  // Four consecutive threes: 273 candidates, kept to the entry's bound in order.
  Answer(H("9 9 9 8 8 8 7 7 7 6 6 6 3 4 10 J Q K A 2"), H("3 3 3 4 4 4 5 6"));
  EXPECT_EQ((*table)[7].resultCount, kMaxTypeCandidates);
  EXPECT_EQ(Entry(7).front(), V("9 9 9 8 8 8 2 A"));
}

TEST_F(DdzSearch, LeadTableOrders) {
  // A six-card run leads its five-card straights highest first, then the whole run. Its six cards
  // each give a single lead.
  Lead(H("3 4 5 6 7 8"));
  EXPECT_EQ(Entry(4), (std::vector<std::vector<int>>{V("8 7 6 5 4"), V("7 6 5 4 3"), V("8 7 6 5 4 3")}));
  EXPECT_EQ(Entry(1).size(), 6u);
  EXPECT_EQ((*table)[9].resultCount + (*table)[10].resultCount, 0);

  Lead(H("3 3 4 4 5 5 6 6"));
  EXPECT_EQ(Entry(5), (std::vector<std::vector<int>>{V("6 6 5 5 4 4"), V("5 5 4 4 3 3"), V("6 6 5 5 4 4 3 3")}));
  EXPECT_EQ(Entry(2).size(), 4u);

  // Each three is offered with each single, highest three first, and then the two-three plane with
  // both singles. With no pairs held, the pair-kicker entry is empty.
  Lead(H("3 3 3 4 4 4 9 K"));
  EXPECT_EQ(Entry(6), (std::vector<std::vector<int>>{V("4 4 4 3 3 3")}));
  EXPECT_EQ(Entry(7), (std::vector<std::vector<int>>{V("4 4 4 K"), V("4 4 4 9"), V("3 3 3 K"), V("3 3 3 9"), V("4 4 4 3 3 3 K 9")}));
  EXPECT_EQ(Entry(8), (std::vector<std::vector<int>>{}));

  Lead(H("2 2 2 A A A K K K 5 5 7 7 9"));
  // Twos never lead a plane; the plane parts run from the whole line down to two threes.
  const auto planes = Entry(8);
  EXPECT_EQ(planes.front(), V("2 2 2 7 7"));
  EXPECT_EQ(planes.back(), V("A A A K K K 7 7 5 5"));
  Lead(H("W w 5 5 5 5 7 7 7"));
  EXPECT_EQ(Entry(11), (std::vector<std::vector<int>>{V("W w"), V("5 5 5 5")}));
  EXPECT_EQ(Entry(7), (std::vector<std::vector<int>>{}));  // fours and the rocket are no kickers
}

// Over 300 shuffled deals, a hand of 1 to 20 cards answers four fixed turns plus every fifth lead
// of another 20-card hand. Each candidate must be held in the hand, must have the type of its
// entry (11 or 12 in the bomb entry), and must beat the turn. Entries 0 and 12 must stay empty.
TEST_F(DdzSearch, EveryAnswerIsHeldTypedAndBeatsTheTurn) {
  std::mt19937 rng(7);
  int checked = 0;
  auto turns = std::make_unique<OutCardTypeResultSet>();
  for (int deal = 0; deal < 300; ++deal) {
    Cards deck(std::begin(cards::kDeck), std::end(cards::kDeck));
    std::shuffle(deck.begin(), deck.end(), rng);
    const int hn = 1 + static_cast<int>(rng() % 20);
    const Cards hand = Sorted(Cards(deck.begin(), deck.begin() + hn));
    const Cards other = Sorted(Cards(deck.begin() + 20, deck.begin() + 40));
    turns->ClearCounts();
    logic.SearchAllLeadCardTypes(other.data(), U8(other.size()), *turns);
    Cards extra[] = {H("5 5 5 5 3 4"), H("6 6 6 6 3 3 4 4"), H("W w"), H("3 3 3 4 4 4 5 5 5 6 7 8")};
    std::vector<Cards> turnList(std::begin(extra), std::end(extra));
    for (int t = 1; t <= 11; ++t)
      for (int c = 0; c < (*turns)[t].resultCount; c += 5)
        turnList.push_back(Sorted(Cards((*turns)[t].cardData[c], (*turns)[t].cardData[c] + (*turns)[t].cardCounts[c])));
    for (const Cards& turn : turnList) {
      Answer(hand, turn);
      for (int t = 0; t < 13; ++t) {
        const OutCardTypeResult& e = (*table)[t];
        if (t == 12 || t == 0) {
          EXPECT_EQ(e.resultCount, 0);
          continue;
        }
        for (int c = 0; c < e.resultCount; ++c) {
          const Cards cand = Sorted(Cards(e.cardData[c], e.cardData[c] + e.cardCounts[c]));
          ASSERT_TRUE(Holds(hand, cand));
          const uint8_t type = logic.GetCardType(cand.data(), U8(cand.size()));
          if (t == 11)
            EXPECT_TRUE(type == 11 || type == 12);
          else
            ASSERT_EQ(type, t) << ::testing::PrintToString(Values(cand)) << " vs " << ::testing::PrintToString(Values(turn));
          ASSERT_TRUE(logic.CompareCard(turn.data(), cand.data(), U8(turn.size()), U8(cand.size())))
              << ::testing::PrintToString(Values(cand)) << " vs " << ::testing::PrintToString(Values(turn));
          ++checked;
        }
      }
    }
  }
  // The lower bound on checked candidates keeps the test from passing vacuously if the tables stay
  // empty.
  EXPECT_GT(checked, 10000);
}

TEST_F(DdzSearch, SpareThreeKickersAreNotOffered) {
  // A three straight of three with the jacks as kickers would be four threes: not a plane answer.
  const Cards hand = H("7 7 7 6 6 6 5 5 5 J J J 3");
  Answer(hand, H("4 4 4 3 3 3 2 2 2 8 9 10"));  // not a valid plane: nothing
  EXPECT_EQ((*table)[7].resultCount, 0);
  Answer(hand, H("4 4 4 5 5 5 3 3 3 8 9 10"));
  // Three-card kicker sets drawn from J J J 3 number 4, and dropping J J J leaves 3.
  for (const auto& c : Entry(7)) EXPECT_NE(std::count(c.begin(), c.end(), 11), 3);
  EXPECT_EQ(Entry(7).size(), 3u);  // the three choices of two jacks and the 3
  // The robot's forced answer takes the last candidate of the turn's type: with the spare three
  // as the last kicker choice it would follow with four threes, which is no answer.
  const Cards low = H("7 7 7 6 6 6 5 5 5 9 3 3 3");
  const Cards turn = H("5 5 5 4 4 4 3 3 3 8 9 10");
  // From 9 3 3 3, the four three-card kicker sets less 3 3 3 leave three candidates. The last of
  // them must still beat the turn.
  Answer(low, turn);
  const OutCardTypeResult& e = (*table)[7];
  ASSERT_EQ(e.resultCount, 3);
  const Cards last = Sorted(Cards(e.cardData[2], e.cardData[2] + e.cardCounts[2]));
  EXPECT_TRUE(logic.CompareCard(turn.data(), last.data(), U8(turn.size()), U8(last.size())));
}

// Each row gives a hand, a play in the order written and the expected score. Scores of 25 appear
// for an empty hand, a play that splits a four, and a play given out of order.
TEST_F(DdzSearch, MinPlayCount) {
  struct Row {
    const char* hand;
    const char* play;
    int score;
  } rows[] = {
      {"", "", 25},
      {"3 3 3 3", "3", 25},            // breaks a bomb
      {"3 4 5 6 7", "", 0},
      {"3 5 7 9 J K", "", 6},
      {"3 4 5 6 7 9 9 9 K", "K", 0},
      {"3 4 5 6 7 9 9 9 K", "9 9", 4},  // the pair splits a three no straight needs: +2
      {"9 9 9 A 2 3 4", "9 9 9 A", 6},   // an ace kicker costs 3
      {"5 5 5 5 3 4 6 7 8 9", "7 6 5 4 3", 4},   // a straight through a four: +2
      {"5 5 5 5 3 4 6 7 8 9", "3 4 5 6 7", 25},  // unsorted: no play type, so it breaks the four
  };
  for (const Row& r : rows) {
    const Cards hand = H(r.hand), play = Raw(r.play);  // plays in the order given
    EXPECT_EQ(logic.MinPlayCount(hand.data(), U8(hand.size()), play.data(), U8(play.size())), r.score)
        << r.hand << " / " << r.play;
  }
  const Cards hand = H("3 5 7 9 9 K");
  uint8_t singles[20];
  uint8_t n = 0;
  // The pair 9 9 is not counted among the singles, and the singles come back highest first: K 7 5
  // 3.
  EXPECT_EQ(logic.MinPlayCount(hand.data(), 6, nullptr, 0, singles, &n), 4);
  EXPECT_EQ(Values(singles, n), V("K 7 5 3"));
  const Cards notHeld = H("A");
  // A play the hand does not hold scores 25.
  EXPECT_EQ(logic.MinPlayCount(hand.data(), 6, notHeld.data(), 1), 25);
  // The straight takes the first seven of the sorted hand: the single left is the other one.
  const Cards pairTop = Sorted(H("3 4 5 6 7 7"));
  EXPECT_EQ(logic.MinPlayCount(pairTop.data(), 6, nullptr, 0, singles, &n), 1);
  ASSERT_EQ(n, 1);
  // The single left over is checked by exact byte, so which of the two 7s stays in the straight
  // matters.
  EXPECT_EQ(singles[0], pairTop[1]);
}

// Each row gives a hand, one other hand, whether a four with two singles is found, and the play
// expected. The turn 10 is beaten but 8 is not, and the pair 10 10 turn gets no answer. When there
// is a choice, the lowest singles are taken, and the jokers are never used as kickers. result[0]
// starts at 77 so a failure must reset it.
TEST_F(DdzSearch, FourWithTwoSingles) {
  struct Row {
    const char* hand;
    const char* other;
    bool ok;
    const char* play;
  } rows[] = {
      {"5 5 5 5 9 3", "10", true, "5 5 5 5 9 3"},
      {"5 5 5 5 9 3", "8", false, ""},
      {"5 5 5 5 9 4 3", "10", true, "5 5 5 5 4 3"},
      {"5 5 5 5 9 9 3", "10", false, ""},             // one single only
      {"5 5 5 5 9 9 9 3", "10", false, ""},           // a three
      {"W w 5 5 5 5 9 3", "10", true, "5 5 5 5 9 3"},
      {"W w 5 5 5 5 8 4 3", "10", true, "5 5 5 5 4 3"},
      {"5 5 5 5 9 3", "10 10", false, ""},
  };
  for (const Row& r : rows) {
    const Cards hand = H(r.hand), other = H(r.other);
    uint8_t result[256];
    result[0] = 77;
    EXPECT_EQ(logic.SearchFourWithTwoSingles(hand.data(), U8(hand.size()), other.data(), U8(other.size()), result), r.ok)
        << r.hand;
    EXPECT_EQ(Values(result + 1, result[0]), V(r.play)) << r.hand;
  }
}

// Each seat's pairs and straights are judged against the hands stored for the other seats.
TEST_F(DdzSearch, UnmatchedPlayUsesStoredHands) {
  const Cards a = H("3 3 4 4 5 5"), b = H("9 9"), c = H("K");
  logic.SetUserCard(0, a.data(), U8(a.size()));
  logic.SetUserCard(1, b.data(), U8(b.size()));
  logic.SetUserCard(2, c.data(), U8(c.size()));
  EXPECT_TRUE(logic.HasUnmatchedPlay(0));   // its pair straight has no answer
  EXPECT_TRUE(logic.HasUnmatchedPlay(1));   // nobody holds a pair above 9 9
  EXPECT_FALSE(logic.HasUnmatchedPlay(2));  // singles are not considered
}

// Input of 250 cards gives a count of 0 and empty tables whether it is the hand, the turn or the
// lead hand. MinPlayCount returns 25 for it, and seats 3 and -1 have no unmatched play.
TEST_F(DdzSearch, GuardsGiveEmptyResults) {
  Cards many(250, 0x03);
  uint8_t out[20];
  uint8_t n = 9;
  logic.GetAllLineCard(many.data(), 250, out, n);
  EXPECT_EQ(n, 0);
  Answer(many, H("3"));
  for (int t = 0; t < 12; ++t) EXPECT_EQ((*table)[t].resultCount, 0);
  Answer(H("3 4"), many);
  for (int t = 0; t < 12; ++t) EXPECT_EQ((*table)[t].resultCount, 0);
  table->ClearCounts();
  logic.SearchAllLeadCardTypes(many.data(), 250, *table);
  for (int t = 0; t < 12; ++t) EXPECT_EQ((*table)[t].resultCount, 0);
  EXPECT_EQ(logic.MinPlayCount(many.data(), 250, nullptr, 0), 25);
  EXPECT_FALSE(logic.HasUnmatchedPlay(3));
  EXPECT_FALSE(logic.HasUnmatchedPlay(-1));
}
