// Guan Dan combination search: scenario rows for the searches that beat a
// turn, the extractors, removal, and the follow and lead choices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanGameLogic.h"
#include "tests/guandan/test_logic_util.h"

namespace {

using gdtest::Cards;
using gdtest::N;
using gdtest::Parse;

// Copies the result's count cards and sorts them with SortCardList, so the comparison with an
// expected list ignores the order the search put them in. A search that fails must leave count at
// zero, or its comparison with an empty list fails.
Cards Got(const CGuanDanGameLogic& logic, const OutCardResult& r) {
  Cards c(r.cards, r.cards + r.count);
  logic.SortCardList(c.data(), N(c), 0);
  return c;
}

// Parses and sorts the text the same way as Got, so an expected list and an answer compare element
// by element. The text of a no-answer row yields an empty list.
Cards Want(const CGuanDanGameLogic& logic, const std::string& text) {
  return gdtest::Sorted(logic, text);
}

// One SearchOutCard scenario: level goes to SetMainValue before the search, hand is passed in its
// written order, turn is passed sorted, and expected holds the cards of the answer.
struct OutCardRow {
  const char* name;
  uint8_t level;
  const char* hand;
  const char* turn;  // as the caller passes it: wildcards already read
  const char* expected;  // "" for nothing
};

// SearchOutCard: the lowest play that beats the turn.
const OutCardRow kOutCardRows[] = {
    {"nothing beats four jokers", 2, "BJ BJ SJ SJ 40 41 42 43 22", "BJ BJ SJ SJ", ""},
    {"four jokers beat a ten-card bomb", 2, "BJ BJ SJ SJ 30", "50 51 52 53 50 51 52 53 53 53",
     "BJ BJ SJ SJ"},
    {"ace-high straight only falls to a bomb", 2, "30 41 52 63 70 91 92 93 90 K0",
     "T0 J1 Q2 K3 A0", "90 91 92 93"},
    {"ace-high pair straight only falls to a bomb", 2, "J0 J1 Q0 Q1 K0 K1 70 71 72 73",
     "Q2 Q3 K2 K3 A0 A1", "70 71 72 73"},
    {"lowest single first", 2, "30 60 90 K0", "51", "60"},
    {"the 2s beat an ace at level 2", 2, "30 23 K0", "A1", "23"},
    {"lowest pair first", 2, "60 61 90 91 K0 K1", "51 52", "61 60"},
    {"pair from the lowest higher triple before a wildcard", 2, "30 90 91 93 K0 22", "70 71",
     "93 91"},
    {"pair made with a wildcard", 2, "22 91 K0 53", "80 81", "22 91"},
    {"triple made with two wildcards", 2, "22 22 91 K0 53", "80 81 82", "22 22 91"},
    {"straight six to ten before seven to jack", 2, "60 71 82 93 T0 J1", "50 61 72 83 90",
     "60 71 82 93 T0"},
    {"straight completed by a wildcard", 2, "22 51 62 73 80 K0", "30 41 52 63 70",
     "22 51 62 73 80"},
    {"triple with a pair from the 8s", 2, "80 81 82 50 51 52 40 41 K0", "60 61 62 30 31",
     "80 81 82 41 40"},
    {"triple with a pair completed by a wildcard", 2, "22 90 91 40 41 K0", "60 61 62 30 31",
     "22 90 91 41 40"},
    {"after a straight flush, a six-card bomb", 2,
     "40 41 42 43 50 51 52 53 50 60 61 62 63 60 61", "30 40 50 60 70",
     "60 61 62 63 60 61"},
    {"after a straight flush, no four- or five-card bomb", 2, "40 41 42 43 50 51 52 53 50 K0",
     "30 40 50 60 70", ""},
    {"a higher straight flush beats a straight flush", 2, "41 51 61 71 81 K0", "30 40 50 60 70",
     "41 51 61 71 81"},
    {"a straight flush beats a five-card bomb", 2, "41 51 61 71 81 K0",
     "90 91 92 93 90", "41 51 61 71 81"},
    {"a bomb answers a bomb of the same size only higher", 2, "50 51 52 53 90 91 92 93",
     "70 71 72 73", "90 91 92 93"},
    {"a bomb made with a wildcard beats a pair of aces", 2, "22 90 91 92 K0", "A0 A1",
     "22 90 91 92"},
    // Ace-low sequences keep their low key at every level value.
    {"ace-low straight at level 7 is beaten by 2 to 6", 7, "20 31 42 53 60 K0",
     "A0 21 32 43 50", "20 31 42 53 60"},
    {"ace-low pair straight at level 7", 7, "20 21 30 31 40 41", "A0 A1 22 23 32 33",
     "20 21 30 31 40 41"},
    {"ace-low triple straight at level 9", 9, "20 21 22 30 31 32", "A0 A1 A2 23 21 22",
     "20 21 22 30 31 32"},
    {"ace-low straight flush at level 7", 7, "21 31 41 51 61 K0", "A0 20 30 40 50",
     "21 31 41 51 61"},
    {"straight with a level card at the top", 7, "40 51 62 73 80 K0", "30 41 52 63 71",
     "40 51 62 73 80"},
    {"lead: the whole hand when it is one play", 2, "50 51 52 K0 K1", "", "50 51 52 K0 K1"},
    {"lead: the lowest single", 2, "50 51 30 K0", "", "30"},
};

class OutCardCases : public ::testing::TestWithParam<OutCardRow> {};

TEST_P(OutCardCases, FindsTheLowestPlayThatBeatsTheTurn) {
  const OutCardRow& row = GetParam();
  CGuanDanGameLogic logic;
  // The level is set first because the rows at levels 7 and 9 expect answers that depend on it,
  // and the rows at level 2 read 22 as a wildcard.
  logic.SetMainValue(row.level);
  const Cards hand = Parse(row.hand), turn = Want(logic, row.turn);
  OutCardResult out;
  // found and the cards in out are checked separately, so a row whose expected text is empty
  // demands both a false return and an empty answer.
  const bool found = logic.SearchOutCard(hand.data(), N(hand), turn.data(), N(turn), out);
  const Cards expected = Want(logic, row.expected);
  EXPECT_EQ(found, !expected.empty());
  EXPECT_EQ(Got(logic, out), expected);
}

// gtest parameter names may hold only letters, digits and underscores, so every other character of
// the row name becomes '_'. For example, "the 2s beat an ace at level 2" becomes
// "the_2s_beat_an_ace_at_level_2". The cast to unsigned char keeps isalnum defined for bytes above
// 127.
INSTANTIATE_TEST_SUITE_P(GuanDanSearch, OutCardCases, ::testing::ValuesIn(kOutCardRows),
                         [](const ::testing::TestParamInfo<OutCardRow>& info) {
                           std::string s = info.param.name;
                           for (char& c : s) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return s;
                         });

// Calls the extractors directly with a key and, where they take one, a type number. Each lambda
// returns the sorted answer, or an empty list when the call returns false.
TEST(GuanDanSearch, ExtractorsAgainstAKey) {
  CGuanDanGameLogic logic;
  OutCardResult out;
  const auto seq = [&](const char* hand, uint8_t key, uint8_t type) {
    const Cards h = Parse(hand);
    return logic.SearchSequence(h.data(), N(h), key, type, out) ? Got(logic, out) : Cards{};
  };
  // With key 0x09 the run from 6 to 10 comes back, not the one from 7 to J, so the lower of the
  // two runs the hand holds is taken.
  EXPECT_EQ(seq("60 71 82 93 T0 J1", 0x09, 4), Want(logic, "60 71 82 93 T0"));
  // With key 0x01 nothing is found, although the hand holds a run from 6 up to the ace.
  EXPECT_EQ(seq("60 71 82 93 T0 J1 Q0 K0 A0", 0x01, 4), Cards{});
  // Key 0 accepts the ace-high run, but once a 9 is also held, the run from 9 to K is taken before
  // it.
  EXPECT_EQ(seq("T0 J1 Q2 K3 A0", 0, 4), Want(logic, "T0 J1 Q2 K3 A0"));
  EXPECT_EQ(seq("90 T0 J1 Q2 K3 A0", 0, 4), Want(logic, "90 T0 J1 Q2 K3"));
  // Type 5 against key 0 returns all three pairs from Q to A.
  EXPECT_EQ(seq("Q0 Q1 K0 K1 A0 A1", 0, 5), Want(logic, "Q0 Q1 K0 K1 A0 A1"));

  const auto twp = [&](const char* hand, uint8_t key) {
    const Cards h = Parse(hand);
    return logic.SearchTripleWithPair(h.data(), N(h), key, out) ? Got(logic, out) : Cards{};
  };
  // The pair comes from the held 4s rather than from splitting the triple of 5s. With no pair
  // held, two of the 5s are used instead.
  EXPECT_EQ(twp("80 81 82 50 51 52 40 41", 0x06), Want(logic, "80 81 82 40 41"));
  EXPECT_EQ(twp("80 81 82 50 51 52", 0x06), Want(logic, "80 81 82 50 51"));
  // The level value stays in range even when it is no face value.
  logic.SetMainValue(0xC8);
  EXPECT_EQ(twp("80 81 82 50 51", 0), Want(logic, "80 81 82 50 51"));
  // Back to level 2, which the wildcard checks below need, since they read 22 as the wildcard.
  logic.SetMainValue(2);

  // Wildcard sequences only where the wildcards read as the type asked for:
  // two wildcards beside two pairs read as a pair straight.
  const auto wildSeq = [&](const char* hand, uint8_t key, uint8_t type) {
    const Cards h = Parse(hand);
    return logic.SearchWildcardSequence(h.data(), N(h), key, type, out) ? Got(logic, out)
                                                                        : Cards{};
  };
  // Under key 0x0B with type 6, one wildcard joins the king triple and the queen pair. With key
  // 0x0C, the hand with two wildcards and two pairs gives nothing for type 6.
  EXPECT_EQ(wildSeq("22 K0 K1 K2 Q0 Q1 30", 0x0B, 6), Want(logic, "22 K0 K1 K2 Q0 Q1"));
  EXPECT_EQ(wildSeq("22 22 K0 K1 Q0 Q1 30", 0x0C, 6), Cards{});
  // The same two wildcards and two pairs, asked for with type 5, come back as all six cards.
  EXPECT_EQ(wildSeq("22 22 K0 K1 Q0 Q1 30", 0x0B, 5), Want(logic, "22 22 K0 K1 Q0 Q1"));

  // With a wildcard: the pair may be a pair of jokers.
  const Cards jokerPair = Parse("22 90 91 SJ SJ 30");
  // With key 0x06 the wildcard and the two 9s form the triple and the two SJ form the pair. With
  // key 0x0A the same hand yields nothing.
  ASSERT_TRUE(logic.SearchWildcardTripleWithPair(jokerPair.data(), N(jokerPair), 0x06, out));
  EXPECT_EQ(Got(logic, out), Want(logic, "22 90 91 SJ SJ"));
  EXPECT_FALSE(logic.SearchWildcardTripleWithPair(jokerPair.data(), N(jokerPair), 0x0A, out));

  const Cards flushHand = Parse("A1 K1 Q1 J1 T1 91");
  // Of six cards in one colour, key 0 returns the run from 9 to K rather than the ace-high one.
  // Key 0x01 finds nothing and leaves count at zero.
  ASSERT_TRUE(logic.SearchStraightFlush(flushHand.data(), N(flushHand), 0, out));
  EXPECT_EQ(Got(logic, out), Want(logic, "91 T1 J1 Q1 K1"));
  EXPECT_FALSE(logic.SearchStraightFlush(flushHand.data(), N(flushHand), 0x01, out));
  EXPECT_EQ(out.count, 0);
}

// Each row removes a list from a hand and checks both the return and the whole buffer afterwards.
// On success the removed cards are gone, the rest move up in order and the freed slots become
// zero. On failure the buffer is unchanged.
TEST(GuanDanSearch, RemoveCardNeedsEveryCard) {
  struct Row {
    const char* remove;
    const char* from;
    bool ok;
    std::vector<uint8_t> after;  // from afterwards
  };
  // Row two asks for two copies of a card that is held once, and row three asks for more cards
  // than from holds; both return false and leave from as it was.
  const Row rows[] = {
      {"50 50", "50 31 50 K0", true, {0x13, 0x0D, 0, 0}},
      {"50 50", "50 31 K0", false, {0x05, 0x13, 0x0D}},
      {"31 K0 50", "50 31", false, {0x05, 0x13}},
  };
  for (const Row& row : rows) {
    const Cards remove = Parse(row.remove);
    Cards from = Parse(row.from);
    EXPECT_EQ(CGuanDanGameLogic::RemoveCard(remove.data(), N(remove), from.data(), N(from)),
              row.ok)
        << row.remove;
    EXPECT_EQ(from, row.after) << row.remove;
  }
  // Zero bytes in from are dropped when the rest moves up.
  Cards withGap = {0x05, 0x00, 0x13, 0x0D};
  const Cards three = Parse("31");
  // Four slots with one zero and one removed card leave two cards packed at the front, followed by
  // two zeros.
  EXPECT_TRUE(CGuanDanGameLogic::RemoveCard(three.data(), 1, withGap.data(), 4));
  EXPECT_EQ(withGap, (Cards{0x05, 0x0D, 0, 0}));
}

TEST(GuanDanSearch, ByTypeKeepsTheLowerOfPlainAndWildcardPlays) {
  CGuanDanGameLogic logic;
  OutCardResult out;
  const Cards hand = Parse("22 K0 K1 90 30");
  // With true and no turn the search picks a play of the asked type on its own; with false it must
  // beat the turn passed.
  ASSERT_TRUE(logic.SearchOutCardByType(hand.data(), N(hand), 2, true, nullptr, 0, out));
  // As a lead, the wildcard with the 3 comes back rather than the pair of kings.
  EXPECT_EQ(Got(logic, out), Want(logic, "22 30"));
  // Against a pair of queens only the kings are left.
  const Cards turn = Parse("Q0 Q1");
  ASSERT_TRUE(logic.SearchOutCardByType(hand.data(), N(hand), 2, false, turn.data(), 2, out));
  EXPECT_EQ(Got(logic, out), Want(logic, "K0 K1"));
  // Bombs: the straight flush is lower than the six-card bomb.
  const Cards bombs = Parse("60 61 62 63 60 61 31 41 51 71 81 22");
  // The wildcard fills the missing 6 in the colour run 3 4 5 7 8. The Parse temporary passed as
  // the turn lives until the end of the full call, so its pointer stays valid during the search.
  ASSERT_TRUE(logic.SearchOutCardByType(bombs.data(), N(bombs), 9, false,
                                        Parse("90 91 92 93 90").data(), 5, out));
  // Only the type is checked, so any straight flush passes this check.
  EXPECT_EQ(logic.GetCardType(out.cards, out.count), GD_TYPE_STRAIGHT_FLUSH);
}

struct FollowRow {
  const char* name;
  const char* hand;
  const char* turn;
  uint16_t turnSeat;  // own seat is 0: seat 2 is the partner
  // Passed as the card count of the next seat, as the soak game does; rows with 6 and 10 cards get
  // different answers.
  uint8_t n;
  // Values pushed to the scripted random source for the search to draw. The test demands exactly
  // this many draws.
  std::vector<int> draws;
  const char* expected;  // "" for a pass
};

// The two draw rows differ only in the pushed value: with 149 the bomb is played, with 150 the
// turn is passed.
const FollowRow kFollowRows[] = {
    {"partner: a queen single is played", "Q0 50 60", "J1", 2, 10, {}, "Q0"},
    {"partner: a king single is passed", "K0 50 60", "Q1", 2, 10, {}, ""},
    {"partner: a pair is passed", "90 91 50", "80 81", 2, 10, {}, ""},
    {"partner: a play that empties the hand", "90 91", "80 81", 2, 10, {}, "90 91"},
    {"opponent: the lowest answer", "K0 50 60", "41", 1, 10, {}, "50"},
    {"opponent: a bomb with few cards left", "40 41 42 43 30 50 70 90 J0", "A0", 3, 6, {},
     "40 41 42 43"},
    {"opponent: a bomb on a low draw", "40 41 42 43 30 50 70 90 J0", "A0", 1, 10, {149},
     "40 41 42 43"},
    {"opponent: no bomb on a high draw", "40 41 42 43 30 50 70 90 J0", "A0", 1, 10, {150}, ""},
    {"opponent: a bomb that leaves one play", "40 41 42 43 90 91", "A0", 1, 10, {},
     "40 41 42 43"},
    {"nothing beats: pass", "30 40", "K0", 1, 10, {}, ""},
};

TEST(GuanDanSearch, FollowChoices) {
  for (const FollowRow& row : kFollowRows) {
    SCOPED_TRACE(row.name);
    CGuanDanGameLogic logic;
    // A fresh logic and scripted source per row keep one row's pushed values from reaching the
    // next.
    cards::ScriptedRandom random;
    for (int d : row.draws) random.Push(d);
    cards::ScopedRandomSource use(random);
    const Cards hand = Parse(row.hand), turn = Parse(row.turn);
    OutCardResult out;
    const bool played = logic.SearchFollowPlay(hand.data(), N(hand), 0, turn.data(), N(turn),
                                               row.turnSeat, row.n, out);
    const Cards expected = Want(logic, row.expected);
    EXPECT_EQ(played, !expected.empty());
    EXPECT_EQ(Got(logic, out), expected);
    // Every pushed value must be drawn and no more, so a row with no draws also proves the choice
    // made none.
    EXPECT_EQ(random.draws(), static_cast<int>(row.draws.size()));
  }
}

// One SearchLeadPlay scenario. n is the next seat's card count, and it changes the pick for the
// same hand, as the first two rows show.
struct LeadRow {
  const char* name;
  const char* hand;
  uint8_t n;
  std::vector<int> draws;
  const char* expected;
};

// The last two rows hold the same hand and differ only in the draw: 1 picks the pair of jacks, and
// 5 picks the king triple.
const LeadRow kLeadRows[] = {
    {"singles K 8 3, one card left: the king", "K0 80 30", 1, {}, "K0"},
    {"singles K 8 3, two cards left: the 3", "K0 80 30", 2, {}, "30"},
    {"the whole hand", "50 51 52 53", 9, {}, "50 51 52 53"},
    {"four jokers beside one play, few cards left", "BJ BJ SJ SJ 90 91", 6, {}, "BJ BJ SJ SJ"},
    {"four jokers beside one play: the rest first", "BJ BJ SJ SJ 90 91", 9, {}, "90 91"},
    {"two plays out: the candidate", "90 91 K0 K1 K2 30", 9, {}, "90 91 K0 K1 K2"},
    {"two plays out: the rest when the candidate has n cards", "90 91 K0 K1 K2 30", 5, {},
     "30"},
    {"a six-card bomb beside one play: the rest first", "30 31 K0 K1 K2 K3 K0 K1", 9, {},
     "30 31"},
    {"a low straight", "30 41 52 63 70 K0 Q0 Q1 Q2 J3", 9, {}, "30 41 52 63 70"},
    {"high plays: the scripted pick", "J0 J1 K0 K1 K2 T3 A0", 1, {1}, "J0 J1"},
    {"high plays: another pick", "J0 J1 K0 K1 K2 T3 A0", 1, {5}, "K0 K1 K2"},
};

TEST(GuanDanSearch, LeadChoices) {
  for (const LeadRow& row : kLeadRows) {
    SCOPED_TRACE(row.name);
    CGuanDanGameLogic logic;
    cards::ScriptedRandom random;
    for (int d : row.draws) random.Push(d);
    cards::ScopedRandomSource use(random);
    const Cards hand = Parse(row.hand);
    OutCardResult out;
    // ASSERT ends the whole loop at the first row that finds no lead.
    ASSERT_TRUE(logic.SearchLeadPlay(hand.data(), N(hand), row.n, out));
    EXPECT_EQ(Got(logic, out), Want(logic, row.expected));
    EXPECT_EQ(random.draws(), static_cast<int>(row.draws.size()));
  }
}

TEST(GuanDanSearch, BadListsFindNothing) {
  CGuanDanGameLogic logic;
  OutCardResult out;
  const Cards bad = {0x50, 0x5E, 0x31};
  std::vector<uint8_t> big(29, 0x31);
  const Cards turn = Parse("30");
  // Each search must return false for bad, for big with its 29 copies of one card, and for a null
  // hand of size zero.
  EXPECT_FALSE(logic.SearchOutCard(bad.data(), N(bad), turn.data(), 1, out));
  EXPECT_FALSE(logic.SearchOutCard(big.data(), N(big), turn.data(), 1, out));
  EXPECT_FALSE(logic.SearchLeadPlay(big.data(), N(big), 5, out));
  EXPECT_FALSE(logic.SearchLeadPlay(nullptr, 0, 5, out));
  EXPECT_FALSE(logic.SearchFollowPlay(bad.data(), N(bad), 0, turn.data(), 1, 1, 5, out));
  // Only the last failing call's result is checked here, and it must have left count at zero.
  EXPECT_EQ(out.count, 0);
}

}  // namespace
