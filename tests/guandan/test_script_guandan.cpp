// JSBUtil4GuanDan driven from script on the real host.
#include <cstring>
#include <string>
#include <vector>

#include "services/kwutil_test_support.h"

namespace {

// SetUp leaves four script globals for each test: g, a 108-card deal, hand as its first 27 cards,
// and held(), which checks multiset containment by removing each matched card once.
class GuanDanScript : public CardScriptTest {
 protected:
  void SetUp() override {
    CardScriptTest::SetUp();
    evalValue(
        "var g = new JSBUtil4GuanDan();"
        "var deal = g.GetCardList(0, 0, 0, -1, -1).data;"
        "var hand = deal.slice(0, 27);"
        "function held(cards, from) {"
        "  const left = from.slice();"
        "  return cards.every(c => { const i = left.indexOf(c); if (i < 0) return false; left.splice(i, 1); return true; });"
        "}");
  }
  // Evaluates an expression that must yield a JSBUtil4GuanDan object and returns that object's
  // native game logic, so tests can read C++ state that script set.
  const CGuanDanGameLogic& logicOf(const char* script) {
    JS::RootedValue v(cx, evalValue(script));
    EXPECT_TRUE(v.isObject());
    auto* native = static_cast<JSBUtil4GuanDan*>(scripthost::getPrivate(&v.toObject()));
    EXPECT_NE(native, nullptr);
    return native->logic();
  }
};

// Builds a script array literal of n threes, for example many(3) gives "[3,3,3]", to probe the
// array length limit.
std::string many(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += i ? ",3" : "3";
  return s + "]";
}

TEST_F(GuanDanScript, Calls) {
  struct {
    const char* script;
    const char* expected;
  } rows[] = {
      {"deal.length", "108"},
      {"Object.keys(g.GetCardList(0, 0, 0, -1, -1))", "[\"data\"]"},
      // Two of every suited card and two of each joker.
      {"(m => { deal.forEach(c => m[c] = (m[c] || 0) + 1); return Object.keys(m).length == 54 && "
       "Object.values(m).every(x => x == 2); })({})",
       "true"},
      {"g.GetCardList(2, 2, 1, 0, 1).data.length", "108"},
      {"g.SetMainValue(5) === undefined", "true"},
      {"(r => [r.cbCardCount > 0, r.cbResultCard.length == r.cbCardCount, held(r.cbResultCard, hand)])"
       "(g.PlayCardActive(hand, 27, 27, 27, 27))",
       "[true,true,true]"},
      {"Object.keys(g.PlayCardActive(hand, 27, 27, 27, 27))", "[\"cbResultCard\",\"cbCardCount\"]"},
      {"Object.keys(g.PlayCardInActive(hand, 27, 0, [3], 1, 3, 27, 27, 27))",
       "[\"cbResultCard\",\"cbCardCount\",\"bSucc\"]"},
      {"typeof g.PlayCardInActive(hand, 27, 0, [3], 1, 3, 27, 27, 27).bSucc", "\"number\""},
      {"(r => held(r.cbResultCard, hand))(g.PlayCardInActive(hand, 27, 0, [3], 1, 3, 27, 27, 27))", "true"},
      {"g.PlayCardActive([0x4F], 1, 27, 27, 27).cbResultCard", "[79]"},
      {"g.GetCardList(1e9, -1e9, 1e9, 3, -1).data.length", "108"},
  };
  for (const auto& row : rows) EXPECT_EQ(run(row.script), row.expected) << row.script;
  // A 250-element array is still read, while the result stays within 27 cards; Errors shows that
  // 251 elements are refused.
  EXPECT_EQ(run("g.PlayCardActive(" + many(250) + ", 27, 27, 27, 27).cbCardCount <= 27"), "true");
  // Seats and counts outside their range are refused as a bad card is, naming the argument; a
  // count may not exceed the cards its array holds.
  const std::string active = "throws: invalid call: JSBUtil4GuanDan::PlayCardActive: ";
  const std::string inactive = "throws: invalid call: JSBUtil4GuanDan::PlayCardInActive: ";
  const std::string deal = "throws: invalid call: JSBUtil4GuanDan::GetCardList: ";
  const struct {
    std::string script, refusal;
  } refused[] = {
      {"g.PlayCardActive([3], 300, 27, 27, 27)", active + "argument 2 (count) is 300, not a card count 0-27;"},
      {"g.PlayCardActive([3], -1, 27, 27, 27)", active + "argument 2 (count) is -1, not a card count 0-27;"},
      {"g.PlayCardActive([3], 2, 27, 27, 27)", active + "argument 2 (count) is 2, more than the 1 cards of hand;"},
      {"g.PlayCardActive([3], 1, -5, 27, 27)", active + "argument 3 (nextSeatCount) is -5, not a card count 0-27;"},
      {"g.PlayCardActive([3], 1, 27, 1000, 27)", active + "argument 4 (prevSeatCount) is 1000, not a card count 0-27;"},
      {"g.PlayCardActive([3], 1, 27, 27, 1.5)", active + "argument 5 (partnerCount) is 1.5, not a card count 0-27;"},
      {"g.PlayCardActive([3], '1', 27, 27, 27)", active + "argument 2 (count) is a string, not a card count 0-27;"},
      {"g.PlayCardInActive(hand, 27, 200, [3], 1, 1, 27, 27, 27)", inactive + "argument 3 (mySeat) is 200, not a seat 0-3;"},
      {"g.PlayCardInActive(hand, 27, 4, [3], 1, 1, 27, 27, 27)", inactive + "argument 3 (mySeat) is 4, not a seat 0-3;"},
      {"g.PlayCardInActive(hand, 27, 0, [3], 90, 1, 27, 27, 27)", inactive + "argument 5 (turnCount) is 90, not a card count 0-27;"},
      {"g.PlayCardInActive(hand, 27, 0, [3], 2, 1, 27, 27, 27)", inactive + "argument 5 (turnCount) is 2, more than the 1 cards of turn;"},
      {"g.PlayCardInActive(hand, 27, 0, [3], 1, -200, 27, 27, 27)", inactive + "argument 6 (outSeat) is -200, not a seat 0-3;"},
      {"g.PlayCardInActive([3], 29, 0, [4], 1, 1, 27, 27, 27)", inactive + "argument 2 (count) is 29, not a card count 0-27;"},
      {"g.PlayCardInActive(hand, 27, 0, [3], 1, 1, 27, 28, 27)", inactive + "argument 8 (prevSeatCount) is 28, not a card count 0-27;"},
      {"g.GetCardList(1, 1, 1, 99, -1)", deal + "argument 4 (bestSeat) is 99, not a seat 0-3 or -1;"},
      {"g.GetCardList(1, 1, 1, 0, -99)", deal + "argument 5 (secondSeat) is -99, not a seat 0-3 or -1;"},
  };
  // rfind with position 0 is a starts-with test, because each refusal ends in ';' and the message
  // carries on with the argument list.
  for (const auto& row : refused) {
    const std::string got = run(row.script);
    EXPECT_EQ(got.rfind(row.refusal, 0), 0u) << row.script << "\n" << got;
  }
}

// Each row must match the whole thrown message. Calls with too few or too many arguments get the
// name plus what the function expects. For bad elements, the first failing index is named, so
// [0x99, 0x99] reports element 0 as 153.
TEST_F(GuanDanScript, Errors) {
  // What each function takes, as its wrong calls say after the name.
  const std::string deal =
      "; expects (flushes: straight-flush spread, bombs: bomb spread, redeals: weak-card redeals, bestSeat: seat "
      "0-3 for the best hand or -1, secondSeat: seat 0-3 for the second-best or -1)";
  const std::string level = "; expects (level: face value 1-13 of the level card)";
  const std::string lead =
      "; expects (hand: array of card bytes, count: cards in hand, nextSeatCount: cards the next seat holds, "
      "prevSeatCount: cards the previous seat holds, partnerCount: cards the partner holds)";
  const std::string answer =
      "; expects (hand: array of card bytes, count: cards in hand, mySeat: seat 0-3, turn: array of card bytes, "
      "turnCount: cards in turn, outSeat: seat 0-3 that played turn, nextSeatCount, prevSeatCount, partnerCount)";
  struct {
    std::string script;
    std::string expected;
  } rows[] = {
      {"g.GetCardList(0, 0, 0, -1)", "throws: Error! invalid call: JSBUtil4GuanDan::GetCardList" + deal},
      {"g.GetCardList(0, 0, 0, -1, -1, 0)", "throws: Error! invalid call: JSBUtil4GuanDan::GetCardList" + deal},
      {"g.SetMainValue()", "throws: Error! invalid call: JSBUtil4GuanDan::SetMainValue" + level},
      {"g.PlayCardActive(hand, 27, 27, 27)", "throws: invalid call: JSBUtil4GuanDan::PlayCardActive" + lead},
      {"g.PlayCardInActive(hand, 27, 0, [3], 1, 3, 27, 27)",
       "throws: invalid call: JSBUtil4GuanDan::PlayCardInActive" + answer},
      {"g.PlayCardActive(" + many(251) + ", 27, 27, 27, 27)",
       "throws: two much data invalid call: JSBUtil4GuanDan::PlayCardActive"},
      {"g.PlayCardInActive(hand, 27, 0, " + many(251) + ", 1, 3, 27, 27, 27)",
       "throws: two much data invalid call: JSBUtil4GuanDan::PlayCardInActive"},
      {"JSBUtil4GuanDan.prototype.GetCardList(0, 0, 0, -1, -1)", "throws: Invalid object call for function GetCardList"},
      {"g.SetMainValue.call(new KWutil(), 3)", "throws: Invalid object call for function SetMainValue"},
      // A card that is no card byte fails the call naming it; a throwing integer too.
      {"g.PlayCardActive([3, 'x'], 2, 27, 27, 27)",
       "throws: invalid call: JSBUtil4GuanDan::PlayCardActive: argument 1 (hand) element 1 is a string: not "
       "supported type in array" + lead},
      {"g.PlayCardActive([335], 1, 27, 27, 27)",
       "throws: invalid call: JSBUtil4GuanDan::PlayCardActive: argument 1 (hand) element 0 is 335, not a card byte" +
           lead},
      {"g.PlayCardActive([0x99, 0x99], 2, 27, 27, 27)",
       "throws: invalid call: JSBUtil4GuanDan::PlayCardActive: argument 1 (hand) element 0 is 153, not a card byte" +
           lead},
      {"g.PlayCardActive(27, 27, 27, 27, 27)",
       "throws: invalid call: JSBUtil4GuanDan::PlayCardActive: argument 1 (hand) is 27, not an array" + lead},
      {"g.PlayCardInActive(hand, 27, 0, [3.5], 1, 3, 27, 27, 27)",
       "throws: invalid call: JSBUtil4GuanDan::PlayCardInActive: argument 4 (turn) element 0 is 3.5, not a card "
       "byte" + answer},
      {"g.PlayCardInActive(hand, 27, 0, null, 1, 3, 27, 27, 27)",
       "throws: invalid call: JSBUtil4GuanDan::PlayCardInActive: argument 4 (turn) is null, not an array" + answer},
      {"g.SetMainValue({valueOf() { throw new Error('boom'); }})", "throws: boom"},
  };
  // The final row shows an exception thrown while converting an argument reaches the script
  // unchanged, as "boom".
  for (const auto& row : rows) EXPECT_EQ(run(row.script), row.expected) << row.script;
}

// 258 keeps only its low byte, 258 & 0xFF = 2, so the level reads 2. That equals the default, and
// 13 is stored as given.
TEST_F(GuanDanScript, MainValueKeepsLowByte) {
  EXPECT_EQ(logicOf("g").GetMainValue(), 2);
  evalValue("g.SetMainValue(258)");
  EXPECT_EQ(logicOf("g").GetMainValue(), 2);
  evalValue("g.SetMainValue(13)");
  EXPECT_EQ(logicOf("g").GetMainValue(), 13);
  // A second object keeps its own level value.
  EXPECT_EQ(logicOf("new JSBUtil4GuanDan()").GetMainValue(), 2);
}

// checkDeal accepts only a full 108-card deck with exactly the cards CardDeck108 holds. A short
// count, a null pointer, a swapped card and a suited value with colour index 4 are each refused.
TEST(GuanDanCheckDeal, WholeDeckOnly) {
  std::vector<uint8_t> deck(CardDeck108, CardDeck108 + kGuanDanDeckSize);
  EXPECT_TRUE(JSBUtil4GuanDan::checkDeal(deck.data(), kGuanDanDeckSize));
  EXPECT_FALSE(JSBUtil4GuanDan::checkDeal(deck.data(), kGuanDanDeckSize - 1));
  EXPECT_FALSE(JSBUtil4GuanDan::checkDeal(nullptr, kGuanDanDeckSize));
  std::vector<uint8_t> swapped = deck;
  for (uint8_t& c : swapped)
    if (c == 0x4F) {
      // Only the first big joker is replaced, so the deck keeps its length while the card counts
      // go wrong.
      c = 0x01;  // a third ace of one suit and one big joker short
      break;
    }
  EXPECT_FALSE(JSBUtil4GuanDan::checkDeal(swapped.data(), kGuanDanDeckSize));
  std::vector<uint8_t> jokerColour = deck;
  for (uint8_t& c : jokerColour)
    if (c == 0x01) {
      c = 0x41;  // colour index 4 on a suited value
      break;
    }
  EXPECT_FALSE(JSBUtil4GuanDan::checkDeal(jokerColour.data(), kGuanDanDeckSize));
}

}  // namespace
