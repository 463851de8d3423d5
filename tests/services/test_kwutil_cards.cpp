// KWutil's card entry points driven from script on the real host.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <js/GCAPI.h>  // JS::NonIncrementalGC

#include "Classes/common/Random.h"
#include "Classes/doudizhu/DouDiZhuCardDealer.h"
#include "services/kwutil_test_support.h"

namespace {

struct Row {
  std::string script;
  std::string expected;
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
  // Seats, the banker and the bid are refused outside their range as a bad card is; a robot with
  // no table stored says so instead of answering a pass.
  const std::string seat = ", not a seat 0-2; expects (seat: 0-2, cards: array of card bytes)";
  const std::string search =
      "; expects (hand: array of card bytes, turn: array of card bytes ([] to lead), outSeat: seat 0-2 that played "
      "turn, meSeat: seat 0-2 to play)";
  expectRows({
      {"u.ddz_SetUserCard(7, [3])", "throws: invalid call: KWutil::ddz_SetUserCard: argument 1 (seat) is 7" + seat},
      {"u.ddz_SetUserCard(-70000, [3])",
       "throws: invalid call: KWutil::ddz_SetUserCard: argument 1 (seat) is -70000" + seat},
      {"u.ddz_SetUserCard(1.5, [3])", "throws: invalid call: KWutil::ddz_SetUserCard: argument 1 (seat) is 1.5" + seat},
      {"u.ddz_SetUserCard('1', [3])",
       "throws: invalid call: KWutil::ddz_SetUserCard: argument 1 (seat) is a string" + seat},
      {"u.ddz_SetBackCard(3, [3])", "throws: invalid call: KWutil::ddz_SetBackCard: argument 1 (seat) is 3" + seat},
      {"u.ddz_RemoveUserCardData(99, [3])",
       "throws: invalid call: KWutil::ddz_RemoveUserCardData: argument 1 (seat) is 99" + seat},
      {"u.ddz_SetBanker(5)",
       "throws: invalid call: KWutil::ddz_SetBanker: argument 1 (seat) is 5, not a seat 0-2; expects (seat: 0-2)"},
      {"u.ddz_SetBanker(-1)",
       "throws: invalid call: KWutil::ddz_SetBanker: argument 1 (seat) is -1, not a seat 0-2; expects (seat: 0-2)"},
      {"u.ddz_LandScore(5, 1)",
       "throws: invalid call: KWutil::ddz_LandScore: argument 1 (seat) is 5, not a seat 0-2; expects (seat: 0-2, "
       "score: the bid so far 0-3)"},
      {"u.ddz_LandScore(0, 900)",
       "throws: invalid call: KWutil::ddz_LandScore: argument 2 (score) is 900, not a bid 0-3; expects (seat: 0-2, "
       "score: the bid so far 0-3)"},
      {"u.ddz_SearchOutCardEx([0x03], [], 0, 0)",
       "throws: invalid call: KWutil::ddz_SearchOutCardEx: no hands are stored; store each seat's hand with "
       "ddz_SetUserCard and the banker with ddz_SetBanker first"},
      {"u.ddz_SearchOutCardEx([3, 4], [], 7, 0)",
       "throws: invalid call: KWutil::ddz_SearchOutCardEx: argument 3 (outSeat) is 7, not a seat 0-2 or -1" + search},
      {"u.ddz_SearchOutCardEx([3, 4], [5], -1, 0)",
       "throws: invalid call: KWutil::ddz_SearchOutCardEx: argument 3 (outSeat) is -1, not a seat 0-2" + search},
      {"u.ddz_SearchOutCardEx([3, 4], [], 0, 9)",
       "throws: invalid call: KWutil::ddz_SearchOutCardEx: argument 4 (meSeat) is 9, not a seat 0-2" + search},
      {"w.ddz_SetUserCard(0, [3]) + w.ddz_SearchOutCardEx([0x03], [], 0, 0).len",
       "throws: invalid call: KWutil::ddz_SearchOutCardEx: no banker is set; set it with ddz_SetBanker first"},
  });
  for (const char* fn : {"ddz_GetCardType", "lzddz_GetCardType", "ddz_GetAllLineCard", "lzddz_GetAllLineCard"})
    EXPECT_NE(run(std::string("u.") + fn + "(" + big + ")").rfind("throws", 0), 0u) << fn;
  for (const char* fn : {"ddz_SearchOutCard", "lzddz_SearchOutCard", "ddz_CompareCard", "lzddz_CompareCard",
                         "ddz_RemoveCard"})
    EXPECT_NE(run(std::string("u.") + fn + "(" + big + ", " + big + ")").rfind("throws", 0), 0u) << fn;
  EXPECT_EQ(run("u.ddz_SortCardList(" + cardsOf(30) + ", 1).length"), "30");
  EXPECT_EQ(run("u.lzddz_SortCardListEx(" + cardsOf(30) + ", 1).length"), "30");
  EXPECT_EQ(run("u.lzddz_ChangeCard(-1, " + cardsOf(30) + ").length"), "30");
  // A seat's hand is at most 20 cards: a longer one is refused, not stored as nothing.
  EXPECT_EQ(run("u.ddz_SetUserCard(0, " + big + ")"),
            "throws: invalid call: KWutil::ddz_SetUserCard: argument 2 (cards) holds 250 cards, more than the 20 of a "
            "hand; expects (seat: 0-2, cards: array of card bytes)");
  EXPECT_EQ(run("u.ddz_SetUserCard(0, " + cardsOf(20) + ")"), "1");
  EXPECT_EQ(run("u.ddz_SetLandScoreCardData(" + big + ")"), "1");
  EXPECT_EQ(run("(u.ddz_SetUserCard(1, [3]), u.ddz_SetBanker(0), u.ddz_SearchOutCardEx(" + big + ", " + big +
                ", 0, 1).result)"),
            "0");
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

// Every card argument that is not an array of card bytes is refused, naming the function, the
// argument and the first element refused, and saying what the function takes; nothing else runs
// (no valueOf is called). A valid array that forms no play still gets the rules' "nothing".
TEST_F(KWutilCards, HostileCardArgumentsAreRefusedNamingTheArgument) {
  struct Refused {
    std::string script;
    const char* function;
    const char* refusal;  // what follows "invalid call: KWutil::FUNCTION: "
  } refused[] = {
      {"u.ddz_GetCardType([3.5, 3.5])", "ddz_GetCardType", "argument 1 (cards) element 0 is 3.5, not a card byte"},
      {"u.ddz_GetCardType([3, 19.000001])", "ddz_GetCardType",
       "argument 1 (cards) element 1 is 19.000001, not a card byte"},
      {"u.ddz_GetCardType([0x99, 0x99])", "ddz_GetCardType", "argument 1 (cards) element 0 is 153, not a card byte"},
      {"u.ddz_GetCardType([0x100 + 3, 0x200 + 19, 35])", "ddz_GetCardType",
       "argument 1 (cards) element 0 is 259, not a card byte"},
      {"u.ddz_GetCardType([3, -3])", "ddz_GetCardType", "argument 1 (cards) element 1 is -3, not a card byte"},
      {"u.ddz_GetCardType([0])", "ddz_GetCardType", "argument 1 (cards) element 0 is 0, not a card byte"},
      {"u.ddz_GetCardType([-0])", "ddz_GetCardType", "argument 1 (cards) element 0 is 0, not a card byte"},
      {"u.ddz_GetCardType([0x0E])", "ddz_GetCardType", "argument 1 (cards) element 0 is 14, not a card byte"},
      {"u.ddz_GetCardType([0x3E])", "ddz_GetCardType", "argument 1 (cards) element 0 is 62, not a card byte"},
      {"u.ddz_GetCardType([0x4D])", "ddz_GetCardType", "argument 1 (cards) element 0 is 77, not a card byte"},
      {"u.ddz_GetCardType([0x50])", "ddz_GetCardType", "argument 1 (cards) element 0 is 80, not a card byte"},
      {"u.ddz_GetCardType([NaN])", "ddz_GetCardType", "argument 1 (cards) element 0 is NaN, not a card byte"},
      {"u.ddz_GetCardType([-Infinity])", "ddz_GetCardType",
       "argument 1 (cards) element 0 is -Infinity, not a card byte"},
      {"u.ddz_GetCardType([1e300])", "ddz_GetCardType", "argument 1 (cards) element 0 is 1e+300, not a card byte"},
      {"u.ddz_GetCardType(['3'])", "ddz_GetCardType",
       "argument 1 (cards) element 0 is a string: not supported type in array"},
      {"u.ddz_GetCardType([3n])", "ddz_GetCardType",
       "argument 1 (cards) element 0 is a BigInt: not supported type in array"},
      {"u.ddz_GetCardType([Symbol()])", "ddz_GetCardType",
       "argument 1 (cards) element 0 is a symbol: not supported type in array"},
      {"u.ddz_GetCardType([true])", "ddz_GetCardType",
       "argument 1 (cards) element 0 is true: not supported type in array"},
      {"u.ddz_GetCardType([3, null])", "ddz_GetCardType",
       "argument 1 (cards) element 1 is null: not supported type in array"},
      {"u.ddz_GetCardType([[3]])", "ddz_GetCardType",
       "argument 1 (cards) element 0 is an object: not supported type in array"},
      {"u.ddz_GetCardType('3,19')", "ddz_GetCardType", "argument 1 (cards) is a string, not an array"},
      {"u.ddz_GetCardType(3)", "ddz_GetCardType", "argument 1 (cards) is 3, not an array"},
      {"u.ddz_GetCardType(undefined)", "ddz_GetCardType", "argument 1 (cards) is undefined, not an array"},
      {"u.ddz_GetCardType(null)", "ddz_GetCardType", "argument 1 (cards) is null, not an array"},
      {"u.ddz_GetCardType({length: 2, 0: 3, 1: 19})", "ddz_GetCardType",
       "argument 1 (cards) is an object, not an array"},
      {"u.ddz_GetCardType(new Uint8Array([3, 19]))", "ddz_GetCardType",
       "argument 1 (cards) is an object, not an array"},
      // As the host's array conversions see it, a Proxy is no Array, whatever its target.
      {"u.ddz_GetCardType(new Proxy([3, 19, 35], {}))", "ddz_GetCardType",
       "argument 1 (cards) is an object, not an array"},
      {"(a => { Object.defineProperty(a, 0, {get: () => 2.5}); return u.ddz_GetCardType(a); })([3])",
       "ddz_GetCardType", "argument 1 (cards) element 0 is 2.5, not a card byte"},
      // The argument named is the one refused, whichever it is.
      {"u.ddz_CompareCard([3], [4.5])", "ddz_CompareCard", "argument 2 (next) element 0 is 4.5, not a card byte"},
      {"u.ddz_CompareCard('x', [4.5])", "ddz_CompareCard", "argument 1 (first) is a string, not an array"},
      {"u.ddz_SearchOutCard([3, 4], [0x99])", "ddz_SearchOutCard",
       "argument 2 (turn) element 0 is 153, not a card byte"},
      {"u.ddz_SearchOutCardEx([3], 'x', 0, 0)", "ddz_SearchOutCardEx", "argument 2 (turn) is a string, not an array"},
      {"u.ddz_RemoveCard([3], {})", "ddz_RemoveCard", "argument 2 (from) is an object, not an array"},
      {"u.ddz_SetUserCard(0, [3.5])", "ddz_SetUserCard", "argument 2 (cards) element 0 is 3.5, not a card byte"},
      {"u.ddz_SetBackCard(0, 3)", "ddz_SetBackCard", "argument 2 (cards) is 3, not an array"},
      {"u.ddz_RemoveUserCardData(0, [0x4E, 0x4F, 0x60])", "ddz_RemoveUserCardData",
       "argument 2 (cards) element 2 is 96, not a card byte"},
      {"u.ddz_SetLandScoreCardData([3, 'x'])", "ddz_SetLandScoreCardData",
       "argument 1 (cards) element 1 is a string: not supported type in array"},
      {"u.ddz_GetAllLineCard([3, 4, 5, 6, 7.5])", "ddz_GetAllLineCard",
       "argument 1 (cards) element 4 is 7.5, not a card byte"},
      {"u.ddz_SortCardList([300], 0)", "ddz_SortCardList", "argument 1 (cards) element 0 is 300, not a card byte"},
      {"u.lzddz_GetCardType([3, 3.5])", "lzddz_GetCardType", "argument 1 (cards) element 1 is 3.5, not a card byte"},
      {"u.lzddz_GetAllLineCard(null)", "lzddz_GetAllLineCard", "argument 1 (cards) is null, not an array"},
      {"u.lzddz_CompareCard([3], ['4'])", "lzddz_CompareCard",
       "argument 2 (next) element 0 is a string: not supported type in array"},
      {"u.lzddz_SearchOutCard([3], [0x99])", "lzddz_SearchOutCard",
       "argument 2 (turn) element 0 is 153, not a card byte"},
      {"u.lzddz_SortCardListEx([3, 0], 0)", "lzddz_SortCardListEx",
       "argument 1 (cards) element 1 is 0, not a card byte"},
      {"u.lzddz_ChangeCard(8, [3, 'x'])", "lzddz_ChangeCard",
       "argument 2 (cards) element 1 is a string: not supported type in array"},
      // A single card.
      {"u.ddz_GetCardLogicValue(3.5)", "ddz_GetCardLogicValue", "argument 1 (card) is 3.5, not a card byte"},
      {"u.ddz_GetCardLogicValue('3')", "ddz_GetCardLogicValue", "argument 1 (card) is a string, not a number"},
      {"u.ddz_GetCardLogicValue({valueOf() { return 3; }})", "ddz_GetCardLogicValue",
       "argument 1 (card) is an object, not a number"},
      {"u.ddz_GetCardColor(0x99)", "ddz_GetCardColor", "argument 1 (card) is 153, not a card byte"},
      {"u.ddz_GetCardValue(-1)", "ddz_GetCardValue", "argument 1 (card) is -1, not a card byte"},
      {"u.lzddz_GetCardLogicValue(undefined)", "lzddz_GetCardLogicValue",
       "argument 1 (card) is undefined, not a number"},
      {"u.lzddz_IsLaiZiCard(0x50)", "lzddz_IsLaiZiCard", "argument 1 (card) is 80, not a card byte"},
      {"u.lzddz_SetLaiZiCard(0x4E)", "lzddz_SetLaiZiCard", "argument 1 (card) is 78, a joker"},
      {"u.lzddz_SetLaiZiCard(0.5)", "lzddz_SetLaiZiCard", "argument 1 (card) is 0.5, not a card byte"},
  };
  for (const Refused& row : refused) {
    const std::string got = run(row.script);
    const std::string prefix = std::string("throws: invalid call: KWutil::") + row.function + ": " + row.refusal +
                               "; expects (";
    EXPECT_EQ(got.rfind(prefix, 0), 0u) << row.script << "\n  gave " << got;
    EXPECT_EQ(got.back(), ')') << row.script;
  }
  // Refusing an object runs none of its code.
  EXPECT_EQ(run("(() => { var ran = false; var card = {valueOf() { ran = true; return 3; }};"
                " try { u.ddz_GetCardType([card]); } catch (e) {} try { u.ddz_GetCardLogicValue(card); } catch (e) {}"
                " return ran; })()"),
            "false");
  // The refusals leave nothing behind: a stored hand is as it was, the wildcard too.
  evalValue("u.ddz_SetUserCard(1, [3, 4]); u.lzddz_SetLaiZiCard(5);");
  EXPECT_EQ(run("(() => { try { u.ddz_SetUserCard(1, [3, 4.5]); } catch (e) {}"
                " try { u.lzddz_SetLaiZiCard(0x4F); } catch (e) {}"
                " return [u.ddz_RemoveCard([4], [3, 4]).result, u.lzddz_IsLaiZiCard(0x15)]; })()"),
            "[1,1]");
  // Valid arrays that form nothing get the rules' answer for nothing.
  expectRows({
      {"u.ddz_GetCardType([3, 4])", "0"},
      {"u.ddz_GetCardType([])", "0"},
      {"u.ddz_GetCardType([0x4E, 0x03])", "0"},
      {"u.lzddz_GetCardType([3, 4])", "0"},
      {"u.ddz_CompareCard([3], [4, 5])", "0"},
      {"u.lzddz_CompareCard([3], [4, 20, 36])", "0"},
      {"u.ddz_SearchOutCard([3], [0x4F, 0x4E])", "{\"data\":[],\"len\":0,\"result\":0}"},
      {"u.ddz_RemoveCard([5], [3, 4])", "{\"data\":[3],\"result\":0}"},
      // Numbers that are card bytes in any form: a double with an integer value, the jokers.
      {"u.ddz_GetCardType([3.0, 38 / 2, 35])", "3"},
      {"u.ddz_GetCardType([0x4F, 0x4E])", "12"},
      {"u.lzddz_SetLaiZiCard(0)", "1"},
      {"u.lzddz_IsLaiZiCard(0x0D)", "0"},
  });
}

// A function's length is the number of arguments it takes. A call with any other number is
// refused with the function's name and what it takes, one entry per argument; with that number
// of arguments the count is accepted.
TEST_F(KWutilCards, EveryFunctionsLengthIsItsArgumentCount) {
  const std::string lengths = run(
      "Object.getOwnPropertyNames(KWutil.prototype).filter(k => k !== 'constructor')"
      ".map(k => k + ':' + KWutil.prototype[k].length).join(' ')");
  EXPECT_EQ(lengths,
            "\"fasthash32:1 fasthash64:1 crc:1 md5:1 dispatch_key:2 login_key:2 ddz_GetCardLogicValue:1 "
            "ddz_GetCardType:1 ddz_GetAllLineCard:1 ddz_CompareCard:2 ddz_SearchOutCard:2 ddz_SearchOutCardEx:4 "
            "ddz_RandCardList:0 ddz_RandCardListEx:1 ddz_SortCardList:2 ddz_GetCardColor:1 ddz_GetCardValue:1 "
            "ddz_SetUserCard:2 ddz_SetLandScoreCardData:1 ddz_LandScore:2 ddz_SetBanker:1 ddz_SetBackCard:2 "
            "ddz_RemoveUserCardData:2 ddz_RemoveCard:2 lzddz_GetCardLogicValue:1 lzddz_GetCardType:1 "
            "lzddz_GetAllLineCard:1 lzddz_CompareCard:2 lzddz_SearchOutCard:2 lzddz_SortCardListEx:2 "
            "lzddz_ChangeCard:2 lzddz_SetLaiZiCard:1 lzddz_IsLaiZiCard:1 getwin32width:0 getwin32height:0 "
            "copyToClipboard:1 downloadFile:2 shotScreen:1\"");
  EXPECT_EQ(run("Object.getOwnPropertyNames(JSBUtil4GuanDan.prototype).filter(k => k !== 'constructor')"
                ".map(k => k + ':' + JSBUtil4GuanDan.prototype[k].length).join(' ')"),
            "\"GetCardList:5 SetMainValue:1 PlayCardActive:5 PlayCardInActive:9\"");
  EXPECT_EQ(run("[KWutil.length, JSBUtil4GuanDan.length]"), "[0,0]");
  // For every card function: a call with one argument more and one fewer is refused as a wrong
  // count, whose "expects" has `length` entries; a call with `length` arguments is not.
  const std::string checked = run(R"JS((() => {
    var bad = [];
    var g = new JSBUtil4GuanDan();
    [[KWutil.prototype, u, 'KWutil::'], [JSBUtil4GuanDan.prototype, g, 'JSBUtil4GuanDan::']].forEach(t => {
      Object.getOwnPropertyNames(t[0]).forEach(name => {
        if (!/^(ddz_|lzddz_|[A-Z])/.test(name) || name === 'ddz_RandCardList') return;
        var fn = t[0][name], n = fn.length;
        var message = args => { try { fn.apply(t[1], args); return ''; } catch (e) { return e.message; } };
        var wrong = new RegExp('invalid call: ' + t[2] + name + '; expects \\((.*)\\)$');
        [n + 1, n - 1].forEach(count => {
          if (count < 0) return;
          var m = wrong.exec(message(new Array(count).fill(3)));
          if (!m) bad.push(name + ' with ' + count);
          else if (m[1].split(', ').length !== n) bad.push(name + ' lists ' + m[1]);
        });
        if (wrong.test(message(new Array(n).fill([3])))) bad.push(name + ' refuses ' + n);
      });
    });
    return bad.join('; ');
  })())JS");
  EXPECT_EQ(checked, "\"\"");
}

// Deals never repeat: many in one second (a clock that stands still), on one object and on new
// ones, from every dealing function, and from the real clock and generator too.
TEST_F(KWutilCards, DealsOfOneSecondNeverRepeat) {
  struct DealRow {
    const char* deal;  // a script expression of one deal, as an array, from `o`
    int size;          // cards in a deal (54 distinct bytes, twice over for Guan Dan)
    int deals;
  } rows[] = {
      {"o.ddz_RandCardList()", 54, 300},
      {"o.ddz_RandCardListEx(0)", 54, 100},
      {"o.ddz_RandCardListEx(150)", 54, 100},
      {"o.GetCardList(3, 3, 1, -1, -1).data", 108, 60},
      {"o.GetCardList(0, 0, 0, 0, 1).data", 108, 60},
  };
  for (bool stillClock : {true, false}) {
    for (const DealRow& row : rows) {
      const bool guanDan = std::string(row.deal).find("GetCardList") != std::string::npos;
      cards::ScriptedRandom still;
      still.SetSeedWord(1700000000u);
      std::unique_ptr<cards::ScopedRandomSource> scope;
      if (stillClock) scope = std::make_unique<cards::ScopedRandomSource>(still);
      const std::string maker = guanDan ? "JSBUtil4GuanDan" : "KWutil";
      const std::string script = "(() => { var seen = new Set(), whole = 0, one = new " + maker + "();"
                                 " for (var i = 0; i < " + std::to_string(row.deals) + "; ++i) {"
                                 " var o = i % 2 ? one : new " + maker + "(); var d = " + row.deal + ";"
                                 " seen.add(d.join()); if (new Set(d).size === 54 && d.length === " + std::to_string(row.size) + ") ++whole; }"
                                 " return [seen.size, whole]; })()";
      const std::string want = "[" + std::to_string(row.deals) + "," + std::to_string(row.deals) + "]";
      EXPECT_EQ(run(script), want) << row.deal << (stillClock ? " (clock standing still)" : " (real clock)");
      if (stillClock) {
        EXPECT_GT(still.fallbackDraws(), 0) << row.deal;
      }
    }
  }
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
    random.SetSeedWord(5000);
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
    reference.SetSeedWord(5001);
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
