// KWutil's card entry points driven from script on the real host.
#include <set>
#include <string>
#include <vector>

#include <js/GCAPI.h>  // JS::NonIncrementalGC

#include "Classes/common/Random.h"
#include "Classes/doudizhu/DouDiZhuCardDealer.h"
#include "services/kwutil_test_support.h"

namespace {

struct Row {
  const char* script;
  const char* expected;
};

// A script array literal of n cards (the same valid card repeated).
std::string cardsOf(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += i ? ",3" : "3";
  return s + "]";
}

class KWutilCards : public CardScriptTest {
 protected:
  void SetUp() override {
    CardScriptTest::SetUp();
    evalValue("var u = new KWutil(); var w = new KWutil(); var bomb = [3, 19, 35, 51];");
  }
  void expectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) EXPECT_EQ(run(row.script), row.expected) << row.script;
  }
};

TEST_F(KWutilCards, RulesAnswerExactValues) {
  expectRows({
      {"u.ddz_GetCardType([3, 19, 35])", "3"},
      {"u.ddz_GetCardType([0x4E, 0x4F])", "12"},
      {"u.ddz_GetCardType([0x4F, 0x4E])", "12"},
      {"u.ddz_GetCardType([])", "0"},
      {"u.ddz_GetCardType([5, 3, 4, 7, 6])", "4"},
      {"u.ddz_GetCardType(bomb)", "11"},
      {"u.ddz_CompareCard([0x4E, 0x4F], bomb)", "0"},
      {"u.ddz_CompareCard(bomb, [0x4E, 0x4F])", "1"},
      {"u.ddz_CompareCard([3], [4])", "1"},
      {"u.ddz_CompareCard([4], [3])", "0"},
      {"[1, 2, 3, 13, 0x4E, 0x4F].map(c => u.ddz_GetCardLogicValue(c))", "[14,15,3,13,16,17]"},
      {"[1, 2, 0x4F].map(c => u.lzddz_GetCardLogicValue(c))", "[14,15,17]"},
      {"[u.ddz_GetCardColor(0x35), u.ddz_GetCardValue(0x35), u.ddz_GetCardColor(0x4F)]", "[48,5,64]"},
      {"u.ddz_SortCardList([3, 0x4F, 1, 19], 0)", "[79,1,19,3]"},
      {"u.ddz_SearchOutCard([3], [0x4F])", "{\"data\":[],\"len\":0,\"result\":0}"},
      {"u.ddz_SearchOutCard([3, 4], [2])", "{\"data\":[],\"len\":0,\"result\":0}"},
      {"u.ddz_SearchOutCard([3, 5], [4])", "{\"data\":[5],\"len\":1,\"result\":1}"},
      {"u.ddz_RemoveCard([3], [3, 4, 5])", "{\"data\":[4,5],\"result\":1}"},
      {"u.ddz_RemoveCard([6], [3, 4, 5])", "{\"data\":[3,4],\"result\":0}"},
      {"u.ddz_RemoveCard([3, 4, 5], [3])", "{\"data\":[],\"result\":0}"},
      {"u.ddz_GetAllLineCard([3, 4, 5, 6, 7, 2])", "{\"data\":[7,6,5,4,3],\"len\":5}"},
      {"u.ddz_GetAllLineCard([3, 4])", "{\"data\":[],\"len\":0}"},
      {"u.ddz_RandCardList().length", "54"},
      {"new Set(u.ddz_RandCardList(1, 2, 3)).size", "54"},
      {"[u.ddz_SetBanker(0), u.ddz_SetUserCard(0, [3]), u.ddz_SetLandScoreCardData([3])]", "[1,1,1]"},
      {"[u.ddz_SetBackCard(0, [4]), u.ddz_RemoveUserCardData(0, [3])]", "[1,1]"},
  });
}

// The robot's answer says whether it plays: 1 with the cards of a play, 0 with none for a pass.
TEST_F(KWutilCards, RobotResultSaysWhetherItPlays) {
  evalValue(
      "u.ddz_SetUserCard(0, [3, 4, 5, 6, 8]); u.ddz_SetUserCard(1, [9, 10]); u.ddz_SetUserCard(2, [11, 12]);"
      "u.ddz_SetBanker(0);");
  expectRows({
      // Leading, the banker plays.
      {"(r => [r.result, r.len > 0, r.len == r.data.length])(u.ddz_SearchOutCardEx([8, 6, 5, 4, 3], [], -1, 0))",
       "[1,true,true]"},
      // Nothing beats the rocket: a pass.
      {"u.ddz_SearchOutCardEx([8, 6, 5, 4, 3], [0x4F, 0x4E], 1, 0)", "{\"data\":[],\"len\":0,\"result\":0}"},
  });
}

TEST_F(KWutilCards, ResultKeysComeInOrder) {
  expectRows({
      {"Object.keys(u.ddz_SearchOutCard([3], []))", "[\"data\",\"len\",\"result\"]"},
      {"Object.keys(u.ddz_GetAllLineCard([]))", "[\"data\",\"len\"]"},
      {"Object.keys(u.ddz_RemoveCard([], []))", "[\"data\",\"result\"]"},
      {"Object.keys(u.lzddz_SearchOutCard([3], []))", "[\"data\",\"change\",\"len\",\"result\"]"},
      {"Object.getPrototypeOf(u.ddz_SearchOutCard([3], [])) === Object.prototype", "true"},
  });
}

TEST_F(KWutilCards, WildcardRules) {
  expectRows({
      {"u.lzddz_SetLaiZiCard(0x25)", "1"},
      {"[u.lzddz_IsLaiZiCard(0x05), u.lzddz_IsLaiZiCard(0x35), u.lzddz_IsLaiZiCard(0x06)]", "[1,1,0]"},
      // Two threes and the wildcard read as three of a kind.
      {"(u.lzddz_GetCardType([3, 19, 5]) >> 3) & 1", "1"},
      {"(u.lzddz_GetCardType([3, 19, 35, 51]) >> 12) & 1", "1"},
      {"(u.lzddz_GetCardType([3, 19, 35, 5]) >> 11) & 1", "1"},
      {"(u.lzddz_GetCardType([0x4F, 0x4E]) >> 14) & 1", "1"},
      {"u.lzddz_ChangeCard(1 << 3, [3, 19, 5]).filter(c => (c & 15) == 3).length", "3"},
      {"u.lzddz_CompareCard([4, 20, 36], [3, 19, 35, 5])", "1"},
      {"u.lzddz_SortCardListEx([3, 5, 0x4F], 0)[0]", "5"},
      {"(r => [r.result, r.len == r.data.length, r.data.length == r.change.length])(u.lzddz_SearchOutCard([3, 19, 5], []))",
       "[1,true,true]"},
      // Against a pair of fours the wildcard joins the eight: held as 5 and 8, read as two eights.
      {"(r => [r.result, r.data.slice().sort(), r.change])(u.lzddz_SearchOutCard([3, 5, 8], [4, 20]))",
       "[1,[5,8],[8,8]]"},
      {"u.lzddz_SearchOutCard([3], [0x4F])", "{\"data\":[],\"change\":[],\"len\":0,\"result\":0}"},
      // The other object has no wildcard.
      {"w.lzddz_IsLaiZiCard(0x05)", "0"},
  });
}

TEST_F(KWutilCards, ObjectsKeepSeparateTables) {
  // A robot bid reads the stored bid hand: only the object that stored a strong one bids high.
  expectRows({
      {"u.ddz_SetLandScoreCardData([0x4E,0x4F,2,18,34,50,1,17,33,49,13,29,45,61,12,28,44,60,11,27])", "1"},
      {"u.ddz_SetUserCard(0, [0x4E,0x4F,2,18,34,50,1,17,33,49,13,29,45,61,12,28,44])", "1"},
      {"u.ddz_LandScore(0, 0) > w.ddz_LandScore(0, 0)", "true"},
  });
}

TEST_F(KWutilCards, CallErrors) {
  const std::string accepted = "u.ddz_GetCardType(" + cardsOf(250) + ")";
  const std::string refused = "u.ddz_GetCardType(" + cardsOf(251) + ")";
  EXPECT_EQ(run(accepted), "0");
  EXPECT_EQ(run(refused), "throws: two much data invalid call: KWutil::ddz_GetCardType");
  EXPECT_EQ(run("u.ddz_SetUserCard(0, " + cardsOf(251) + ")"), "throws: two much data invalid call: KWutil::ddz_SetUserCard");
  expectRows({
      {"u.ddz_GetCardType()", "throws: invalid call: KWutil::ddz_GetCardType; expects (cards: array of card bytes)"},
      {"u.ddz_GetCardType([3], [4])",
       "throws: invalid call: KWutil::ddz_GetCardType; expects (cards: array of card bytes)"},
      {"u.ddz_SearchOutCardEx([3], [], 0)",
       "throws: invalid call: KWutil::ddz_SearchOutCardEx; expects (hand: array of card bytes, turn: array of card "
       "bytes ([] to lead), outSeat: seat 0-2 that played turn, meSeat: seat 0-2 to play)"},
      {"u.ddz_RandCardListEx()", "throws: invalid call: KWutil::ddz_RandCardListEx; expects (n: integer)"},
      {"u.lzddz_ChangeCard(1)",
       "throws: invalid call: KWutil::lzddz_ChangeCard; expects (mask: type mask, cards: array of card bytes)"},
      // The functions that take no cards keep the bare text.
      {"u.md5()", "throws: invalid call: KWutil::md5"},
      {"KWutil.prototype.ddz_GetCardType([3])", "throws: Invalid object call for function ddz_GetCardType"},
      {"u.md5.call({}, 'x')", "throws: Invalid object call for function md5"},
      {"u.lzddz_IsLaiZiCard.call(new JSBUtil4GuanDan(), 5)", "throws: Invalid object call for function lzddz_IsLaiZiCard"},
      // A non-number element fails the call instead of answering with the error pending.
      {"u.ddz_GetCardType([3, 'x'])",
       "throws: invalid call: KWutil::ddz_GetCardType: argument 1 (cards) element 1 is a string: not supported type "
       "in array; expects (cards: array of card bytes)"},
      {"u.ddz_SetUserCard(0, [3, {}])",
       "throws: invalid call: KWutil::ddz_SetUserCard: argument 2 (cards) element 1 is an object: not supported "
       "type in array; expects (seat: 0-2, cards: array of card bytes)"},
      // An integer argument's conversion that throws fails the call with its error.
      {"u.ddz_SortCardList([3], {valueOf() { throw new Error('boom'); }})", "throws: boom"},
      // A long sparse array is refused before its elements are read.
      {"(a => { a.length = 1e9; return u.ddz_GetCardType(a); })([])",
       "throws: two much data invalid call: KWutil::ddz_GetCardType"},
      {"typeof u.getwin32width", "\"function\""},
  });
}

// Seats out of range, hands over 20 cards and bytes that are no cards get the rules' "nothing".
TEST_F(KWutilCards, OutOfRangeInputIsHarmless) {
  const std::string big = cardsOf(250);
  expectRows({
      {"u.ddz_SetUserCard(7, [3])", "1"},
      {"u.ddz_SetUserCard(-70000, [3])", "1"},
      {"u.ddz_SetBackCard(3, [3])", "1"},
      {"u.ddz_RemoveUserCardData(99, [3])", "1"},
      {"u.ddz_SetBanker(40000)", "1"},
      {"u.ddz_LandScore(5, 900)", "0"},
      {"u.ddz_SearchOutCardEx([3, 4], [], 7, 9).result", "0"},
      {"u.ddz_SearchOutCardEx([3, 4], [], 7, 9).len", "0"},
  });
  for (const char* fn : {"ddz_GetCardType", "lzddz_GetCardType", "ddz_GetAllLineCard", "lzddz_GetAllLineCard"})
    EXPECT_NE(run(std::string("u.") + fn + "(" + big + ")").rfind("throws", 0), 0u) << fn;
  for (const char* fn : {"ddz_SearchOutCard", "lzddz_SearchOutCard", "ddz_CompareCard", "lzddz_CompareCard",
                         "ddz_RemoveCard"})
    EXPECT_NE(run(std::string("u.") + fn + "(" + big + ", " + big + ")").rfind("throws", 0), 0u) << fn;
  EXPECT_EQ(run("u.ddz_SortCardList(" + cardsOf(30) + ", 1).length"), "30");
  EXPECT_EQ(run("u.lzddz_SortCardListEx(" + cardsOf(30) + ", 1).length"), "30");
  EXPECT_EQ(run("u.lzddz_ChangeCard(-1, " + cardsOf(30) + ").length"), "30");
  EXPECT_EQ(run("u.ddz_SetUserCard(0, " + big + ")"), "1");
  EXPECT_EQ(run("u.ddz_SetLandScoreCardData(" + big + ")"), "1");
  EXPECT_EQ(run("u.ddz_SearchOutCardEx(" + big + ", " + big + ", 0, 1).result"), "0");
}

// Card arrays read alike whatever the engine keeps them as: dense numbers, doubles, holes,
// element accessors, a lengthened tail, an inherited element, frozen arrays.
TEST_F(KWutilCards, CardArraysReadAlikeInEveryShape) {
  static const char kFloatRefused[] =
      "throws: invalid call: KWutil::ddz_SortCardList: argument 1 (cards) element 0 is 5.9, not a card byte; expects "
      "(cards: array of card bytes, mode: 0 by value or 1 by block size)";
  static const char kHoleRefused[] =
      "throws: invalid call: KWutil::ddz_SortCardList: argument 1 (cards) element 1 is undefined: not supported type "
      "in array; expects (cards: array of card bytes, mode: 0 by value or 1 by block size)";
  expectRows({
      {"u.ddz_SortCardList([5, 3, 4, 7, 6], 0)", "[7,6,5,4,3]"},
      {"u.ddz_SortCardList([5, 3.0, 4, 14 / 2, 6], 0)", "[7,6,5,4,3]"},
      {"u.ddz_SortCardList([5.9, 3.2, 4, 7, 6], 0)", kFloatRefused},
      {"u.ddz_SortCardList([3, , 19], 0)", kHoleRefused},
      {"u.ddz_SortCardList([3, '19'], 0)",
       "throws: invalid call: KWutil::ddz_SortCardList: argument 1 (cards) element 1 is a string: not supported "
       "type in array; expects (cards: array of card bytes, mode: 0 by value or 1 by block size)"},
      {"(function () { var a = [3, 19]; a.length = 3; return u.ddz_SortCardList(a, 0); })()",
       "throws: invalid call: KWutil::ddz_SortCardList: argument 1 (cards) element 2 is undefined: not supported "
       "type in array; expects (cards: array of card bytes, mode: 0 by value or 1 by block size)"},
      {"(function () { var a = [3, 4, 35]; Object.defineProperty(a, 1, {get: function () { return 19; }});"
       " return u.ddz_SortCardList(a, 0); })()",
       "[35,19,3]"},
      {"(function () { Array.prototype[1] = 19; try { return u.ddz_SortCardList([3, , 35], 0); }"
       " finally { delete Array.prototype[1]; } })()",
       "[35,19,3]"},
      {"u.ddz_GetCardType(Object.freeze([3, 19, 35]))", "3"},
      {"(function () { var a = []; a[2] = 35; a[0] = 3; a[1] = 19; return u.ddz_GetCardType(a); })()", "3"},
      {"(function () { var a = [3, 19, 35, 51]; a.pop(); return u.ddz_GetCardType(a); })()", "3"},
  });
}

// The kept prototype and the objects' natives survive compacting collections.
TEST_F(KWutilCards, SurvivesCompactingGC) {
  evalValue("u.lzddz_SetLaiZiCard(7); for (var i = 0; i < 50; i++) new KWutil();");
  for (int i = 0; i < 2; ++i) {
    JS::PrepareForFullGC(cx);
    JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
  }
  EXPECT_EQ(run("[u.lzddz_IsLaiZiCard(7), new KWutil().lzddz_IsLaiZiCard(7), new KWutil() instanceof KWutil]"),
            "[1,0,true]");
}

TEST(KWutilDeal, SeatWeights) {
  struct {
    int n;
    int seat2;
  } rows[] = {{-5, 4}, {0, 4}, {20, 4}, {21, 3}, {100, 3}, {101, 2}, {1 << 30, 2}};
  for (const auto& row : rows) {
    int w[3];
    kwutilSeatWeights(row.n, w);
    EXPECT_EQ(w[0], 2);
    EXPECT_EQ(w[1], 2);
    EXPECT_EQ(w[2], row.seat2) << row.n;
  }
}

// The controlled deal draws its favoured seat and flag through the random seam; the deal it
// answers is the dealer's own for that seat and flag.
TEST_F(KWutilCards, ControlledDealDraws) {
  struct DealRow {
    int n;
    std::vector<int> draws;
    int8_t favoured;
    bool flag;
  } rows[] = {
      {10, {10, 50}, 2, true},        // favourite draw, the only top seat
      {200, {10, 4, 80}, 1, false},   // favourite draw among three equal seats
      {50, {40, 5, 10}, 2, true},     // weighted draw: 5 of 7 falls in seat 2
      {50, {40, 1, 90}, 0, false},    // weighted draw: 1 of 7 falls in seat 0
      {10, {99, 3, 0}, 1, true},      // weighted draw: 3 of 8 falls in seat 1
  };
  for (const DealRow& row : rows) {
    cards::ScriptedRandom random;
    for (int v : row.draws) random.Push(v);
    random.SetTime(5000);
    std::string got;
    {
      cards::ScopedRandomSource scope(random);
      got = run("u.ddz_RandCardListEx(" + std::to_string(row.n) + ")");
    }
    ASSERT_FALSE(random.seeds().empty());
    EXPECT_EQ(random.seeds()[0], 5000u);
    EXPECT_EQ(random.pending(), 0u) << row.n;
    // The same deal from the dealer itself: its reseed is the next seed after the entry's.
    EXPECT_EQ(random.seeds().size(), 2u);
    EXPECT_EQ(random.seeds()[1], 5001u);
    cards::ScriptedRandom reference;
    reference.SetTime(5001);
    uint8_t deck[54] = {};
    {
      cards::ScopedRandomSource scope(reference);
      CDouDiZhuCardDealer::GetInstance()->Deal(deck, 4, row.favoured, 0, row.flag, row.flag);
    }
    std::string expected = "[";
    for (int i = 0; i < 54; ++i) expected += (i ? "," : "") + std::to_string(static_cast<int8_t>(deck[i]));
    expected += "]";
    EXPECT_EQ(got, expected) << "n=" << row.n;
    std::set<uint8_t> distinct(deck, deck + 54);
    EXPECT_EQ(distinct.size(), 54u);
  }
}

}  // namespace
