/*
 * Exposes a native Guan Dan helper to scripts as a class. Each constructed script object owns one
 * JSBUtil4GuanDan, whose dealer and robot share its rules object. The finalizer releases that
 * native when the script object is collected. Every script method goes through callMember, which
 * checks the receiver's class and then forwards to a member. That member checks the argument
 * count, converts and range-checks each argument, calls the dealer, rules or robot, and returns a
 * plain object. SetMainValue changes the shared rules object, so it affects later deals and plays
 * made through the same script object.
 */
#include "Classes/guandan/JSBUtil4GuanDan.h"

#include <string>
#include <vector>

#include "Classes/services/CardArgs.h"
#include "manual/ScriptHost.h"
#include "manual/js_proxies.h"

using cardargs::CardBuffer;

namespace {

// Each script object owns its native: it goes when the object is collected.
void js_JSBUtil4GuanDan_finalize(JS::GCContext*, JSObject* obj) {
  // The private can be null when an object of this class never had its native attached, so there
  // is nothing to release.
  auto* native = static_cast<JSBUtil4GuanDan*>(scripthost::getPrivate(obj));
  if (!native) return;
  // Reports the same sizeof that newOwningGameObject was given in the constructor, so the
  // accounting made at creation is matched here before the native's reference is dropped.
  releaseOwnedNativeMemory(obj, sizeof(JSBUtil4GuanDan));
  native->release();
}

// Only the finalize hook is set; every other class hook stays null.
const JSClassOps kClassOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, js_JSBUtil4GuanDan_finalize, nullptr, nullptr, nullptr,
};
// Foreground finalization runs js_JSBUtil4GuanDan_finalize on the main thread rather than on a
// background sweep thread.
const JSClass kClass = {"JSBUtil4GuanDan", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                        &kClassOps, nullptr, nullptr, nullptr};

// Written by jsb_register_JSBUtil4GuanDan and read by the constructor, so registration has to run
// before any script constructs the class.
JS::Heap<JSObject*> gPrototype;

// What each function takes, for its wrong-call messages (and the README's reference).
constexpr char kGetCardListTakes[] =
    "flushes: straight-flush spread, bombs: bomb spread, redeals: weak-card redeals, "
    "bestSeat: seat 0-3 for the best hand or -1, secondSeat: seat 0-3 for the second-best or -1";
constexpr char kSetMainValueTakes[] = "level: face value 1-13 of the level card";
constexpr char kPlayCardActiveTakes[] =
    "hand: array of card bytes, count: cards in hand, nextSeatCount: cards the next seat holds, "
    "prevSeatCount: cards the previous seat holds, partnerCount: cards the partner holds";
constexpr char kPlayCardInActiveTakes[] =
    "hand: array of card bytes, count: cards in hand, mySeat: seat 0-3, turn: array of card bytes, "
    "turnCount: cards in turn, outSeat: seat 0-3 that played turn, nextSeatCount, prevSeatCount, partnerCount";

// Refuses a call whose `this` is not an object of kClass, for example a method taken off one
// object and called on another. Without this check, another class's private pointer would be cast
// to JSBUtil4GuanDan.
template <bool (JSBUtil4GuanDan::*Member)(JSContext*, unsigned, JS::Value*)>
bool callMember(JSContext* cx, unsigned argc, JS::Value* vp, const char* name) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx, cardargs::thisObject(cx, args));
  JSBUtil4GuanDan* native = nullptr;
  if (self && JS::GetClass(self) == &kClass) native = static_cast<JSBUtil4GuanDan*>(scripthost::getPrivate(self));
  if (!native) return scripthost::throwError(cx, "Invalid object call for function %s", name);
  return (native->*Member)(cx, argc, vp);
}

// Each wrapper passes its own name so that the error for a bad receiver names the function that
// was called.
bool js_GetCardList(JSContext* cx, unsigned argc, JS::Value* vp) {
  return callMember<&JSBUtil4GuanDan::GetCardList>(cx, argc, vp, "GetCardList");
}
bool js_SetMainValue(JSContext* cx, unsigned argc, JS::Value* vp) {
  return callMember<&JSBUtil4GuanDan::SetMainValue>(cx, argc, vp, "SetMainValue");
}
bool js_PlayCardActive(JSContext* cx, unsigned argc, JS::Value* vp) {
  return callMember<&JSBUtil4GuanDan::PlayCardActive>(cx, argc, vp, "PlayCardActive");
}
bool js_PlayCardInActive(JSContext* cx, unsigned argc, JS::Value* vp) {
  return callMember<&JSBUtil4GuanDan::PlayCardInActive>(cx, argc, vp, "PlayCardInActive");
}

// Permanent properties cannot be deleted from the prototype.
constexpr unsigned kFnFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;
// The arities match the exact argument counts that the members demand: 5, 1, 5 and 9.
const JSFunctionSpec kFunctions[] = {
    SCRIPTHOST_FN("GetCardList", js_GetCardList, 5, kFnFlags),
    SCRIPTHOST_FN("SetMainValue", js_SetMainValue, 1, kFnFlags),
    SCRIPTHOST_FN("PlayCardActive", js_PlayCardActive, 5, kFnFlags),
    SCRIPTHOST_FN("PlayCardInActive", js_PlayCardInActive, 9, kFnFlags),
    JS_FS_END,
};

// The prototype is read from gPrototype rather than from the call.
bool js_JSBUtil4GuanDan_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject proto(cx, gPrototype);
  auto* native = new JSBUtil4GuanDan();
  JSObject* obj = newOwningGameObject(cx, &kClass, proto, native, sizeof(JSBUtil4GuanDan));
  // No object took ownership on failure, so the native is deleted here or it would leak.
  if (!obj) {
    delete native;
    return false;
  }
  args.rval().setObject(*obj);
  return true;
}

// An integer argument; keeps `fallback` only for values the conversion cannot read without error.
bool intArg(JSContext* cx, JS::HandleValue v, int32_t* out) { return cardargs::toInt32(cx, v, out); }

// Seats and card counts are refused outside their range, as a bad card is: a seat 7 or a count
// of 300 would otherwise reach the robot as some other seat or count.
bool seatArg(JSContext* cx, JS::HandleValue v, const cardargs::Call& call, unsigned index, const char* name,
             int32_t* out) {
  // Allows 0 through kGuanDanSeats - 1, so a seat of 7 is refused with a message rather than
  // passed on.
  return cardargs::toIntIn(cx, v, call, index, name, 0, kGuanDanSeats - 1, "a seat 0-3", out);
}
bool seatOrNone(JSContext* cx, JS::HandleValue v, const cardargs::Call& call, unsigned index, const char* name,
                int32_t* out) {
  // As for seatArg, but -1 is also allowed, meaning no seat.
  return cardargs::toIntIn(cx, v, call, index, name, -1, kGuanDanSeats - 1, "a seat 0-3 or -1", out);
}
bool countArg(JSContext* cx, JS::HandleValue v, const cardargs::Call& call, unsigned index, const char* name,
              int32_t* out) {
  // The upper bound is kGuanDanHandCards itself, so a full hand is accepted.
  return cardargs::toIntIn(cx, v, call, index, name, 0, kGuanDanHandCards, "a card count 0-27", out);
}
// The count of an array argument: in range, and no more than the array holds.
bool countOf(JSContext* cx, JS::HandleValue v, const cardargs::Call& call, unsigned index, const char* name,
             const CardBuffer& cards, const char* arrayName, int32_t* out) {
  // Once countArg has passed, the value cannot be negative, so the unsigned cast below does not
  // wrap. Example: a hand array of 10 cards with count 12 is refused with " is 12, more than the
  // 10 cards of hand".
  if (!countArg(cx, v, call, index, name, out)) return false;
  if (static_cast<uint32_t>(*out) <= cards.count) return true;
  return cardargs::refuseArgument(cx, call, index, name,
                                  " is " + std::to_string(*out) + ", more than the " + std::to_string(cards.count) +
                                      " cards of " + arrayName);
}

// {cbResultCard, cbCardCount[, bSucc]} from the robot's play.
bool robotResult(JSContext* cx, JS::MutableHandleValue rval, const OutCardResult& result, int succ) {
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) return false;
  // If the robot reports more than kGuanDanMaxCards cards, the play is returned as empty with
  // cbCardCount 0.
  const uint8_t count = result.count <= kGuanDanMaxCards ? result.count : 0;
  JS::RootedValue cards(cx, cardargs::cardsToArray(cx, result.cards, count));
  // A null value from cardsToArray is treated as a failed conversion.
  if (cards.isNull()) return false;
  if (!cardargs::setProperty(cx, obj, "cbResultCard", cards) || !cardargs::setProperty(cx, obj, "cbCardCount", count))
    return false;
  // A negative succ leaves bSucc out: PlayCardActive passes -1, and PlayCardInActive passes 1 or
  // 0.
  if (succ >= 0 && !cardargs::setProperty(cx, obj, "bSucc", succ)) return false;
  rval.setObject(*obj);
  return true;
}

}  // namespace

// m_logic is declared before m_dealer and m_robot, so it is already constructed when both are
// pointed at it.
JSBUtil4GuanDan::JSBUtil4GuanDan() {
  m_dealer.SetGameLogic(&m_logic);
  m_robot.SetGameLogic(&m_logic);
}

bool JSBUtil4GuanDan::GetCardList(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  static const cardargs::Call call{"JSBUtil4GuanDan::GetCardList", kGetCardListTakes, "Error! invalid call: "};
  if (args.length() != 5) return cardargs::wrongCount(cx, call);
  // The first three arguments pass through intArg with no range check. Both seats start at -1 but
  // are always overwritten by seatOrNone before use.
  int32_t values[5] = {0, 0, 0, -1, -1};
  for (unsigned i = 0; i < 3; ++i)
    if (!intArg(cx, args[i], &values[i])) return false;
  if (!seatOrNone(cx, args[3], call, 3, "bestSeat", &values[3]) ||
      !seatOrNone(cx, args[4], call, 4, "secondSeat", &values[4]))
    return false;
  // Zero-filled, so any byte the dealer leaves unset reaches the script as 0.
  uint8_t cards[kGuanDanDeckSize] = {};
  m_dealer.Deal(cards, values[0], values[1], values[2], values[3], values[4], 0);
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) return false;
  // The bytes as unsigned integers: jokers (0x4E, 0x4F) are positive either way.
  JS::RootedValue data(cx, cardargs::cardsToArray(cx, cards, kGuanDanDeckSize));
  // The result has the shape {data: [card bytes]}, always kGuanDanDeckSize entries long.
  if (data.isNull() || !cardargs::setProperty(cx, obj, "data", data)) return false;
  args.rval().setObject(*obj);
  return true;
}

bool JSBUtil4GuanDan::SetMainValue(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  static const cardargs::Call call{"JSBUtil4GuanDan::SetMainValue", kSetMainValueTakes, "Error! invalid call: "};
  if (args.length() != 1) return cardargs::wrongCount(cx, call);
  int32_t value = -1;
  if (!intArg(cx, args[0], &value)) return false;
  // No range check against 1-13 is made here; only the low byte is kept. For example, 257 becomes
  // 1 and -1 becomes 255.
  m_logic.SetMainValue(static_cast<uint8_t>(value & 0xFF));
  args.rval().setUndefined();
  return true;
}

bool JSBUtil4GuanDan::PlayCardActive(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Unlike GetCardList and SetMainValue, this Call has no "Error! invalid call: " prefix for its
  // messages.
  static const cardargs::Call call{"JSBUtil4GuanDan::PlayCardActive", kPlayCardActiveTakes};
  if (args.length() != 5) return cardargs::wrongCount(cx, call);
  CardBuffer hand;
  if (!cardargs::toCards(cx, args[0], call, 0, "hand", &hand)) return false;
  int32_t values[4] = {0, 0, 0, 0};  // count, next, previous, partner
  static const char* const kNames[4] = {"count", "nextSeatCount", "prevSeatCount", "partnerCount"};
  // Only count is checked against the hand's length. Argument i + 1 fills values[i], so the three
  // seat counts are checked for range alone.
  if (!countOf(cx, args[1], call, 1, kNames[0], hand, "hand", &values[0])) return false;
  for (unsigned i = 1; i < 4; ++i)
    if (!countArg(cx, args[i + 1], call, i + 1, kNames[i], &values[i])) return false;
  OutCardResult result{};
  // Every value is already within 0-27, so the uint8_t casts keep it unchanged.
  m_robot.PlayCardActive(hand.cards, static_cast<uint8_t>(values[0]), static_cast<uint8_t>(values[1]),
                         static_cast<uint8_t>(values[2]), static_cast<uint8_t>(values[3]), result);
  return robotResult(cx, args.rval(), result, -1);
}

bool JSBUtil4GuanDan::PlayCardInActive(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  static const cardargs::Call call{"JSBUtil4GuanDan::PlayCardInActive", kPlayCardInActiveTakes};
  if (args.length() != 9) return cardargs::wrongCount(cx, call);
  CardBuffer hand, turn;
  int32_t count = 0, mySeat = 0, turnCount = 0, outSeat = 0, next = 0, prev = 0, partner = 0;
  // The checks short-circuit in argument order, so the error names the first bad argument, and
  // later arguments are not converted.
  if (!cardargs::toCards(cx, args[0], call, 0, "hand", &hand) ||
      !countOf(cx, args[1], call, 1, "count", hand, "hand", &count) ||
      !seatArg(cx, args[2], call, 2, "mySeat", &mySeat) || !cardargs::toCards(cx, args[3], call, 3, "turn", &turn) ||
      !countOf(cx, args[4], call, 4, "turnCount", turn, "turn", &turnCount) ||
      !seatArg(cx, args[5], call, 5, "outSeat", &outSeat) || !countArg(cx, args[6], call, 6, "nextSeatCount", &next) ||
      !countArg(cx, args[7], call, 7, "prevSeatCount", &prev) ||
      !countArg(cx, args[8], call, 8, "partnerCount", &partner))
    return false;
  OutCardResult result{};
  // Seats go to the robot as int8_t, and both have been checked to 0-3.
  const bool succ = m_robot.PlayCardInActive(
      hand.cards, static_cast<uint8_t>(count), static_cast<int8_t>(mySeat), turn.cards,
      static_cast<uint8_t>(turnCount), static_cast<int8_t>(outSeat), static_cast<uint8_t>(next),
      static_cast<uint8_t>(prev), static_cast<uint8_t>(partner), result);
  // The robot's boolean becomes bSucc as 1 or 0.
  return robotResult(cx, args.rval(), result, succ ? 1 : 0);
}

bool JSBUtil4GuanDan::checkDeal(const uint8_t* cards, uint8_t count) {
  if (cards == nullptr) return false;
  CardDistribution dist;
  CGuanDanGameLogic::AnalyseDistribution(cards, count, dist);
  // A deal of the wrong size fails here, before any per-value check; a short count or a null
  // pointer never reaches the loop.
  if (dist.total != kGuanDanDeckSize) return false;
  int sum = 0;
  for (int v = 0; v < kGuanDanValueCount; ++v) {
    const bool joker = v >= 13;
    int valueTotal = 0;
    for (int c = 0; c < kGuanDanColorCount; ++c) {
      // Column 4 is the joker column. Values below 13 need exactly 2 in each other column and 0 in
      // column 4, and values 13 and up need 2 in column 4 only.
      const int want = joker ? (c == 4 ? 2 : 0) : (c == 4 ? 0 : 2);
      if (dist.counts[v][c] != want) return false;
      valueTotal += dist.counts[v][c];
    }
    // Also requires the distribution's stored per-value total to agree with the columns just
    // counted.
    if (dist.counts[v][kDistValueTotal] != valueTotal) return false;
    sum += valueTotal;
  }
  return sum == kGuanDanDeckSize;
}

void jsb_register_JSBUtil4GuanDan(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kClass,
                                          scripthost::checked<js_JSBUtil4GuanDan_constructor>, 0, nullptr,
                                          kFunctions, nullptr, nullptr));
  // On failure gPrototype keeps whatever it held before.
  if (!proto) return;
  gPrototype = proto;
  // Adds the root only once, so registering again does not root the same slot twice.
  if (!scripthost::isRooted(&gPrototype)) scripthost::addNamedObjectRoot(&gPrototype, "JSBUtil4GuanDan prototype");
}
