#include "Classes/guandan/JSBUtil4GuanDan.h"

#include <vector>

#include "Classes/services/CardArgs.h"
#include "manual/ScriptHost.h"
#include "manual/js_proxies.h"

using cardargs::CardBuffer;

namespace {

void js_JSBUtil4GuanDan_finalize(JS::GCContext*, JSObject*) {}

const JSClassOps kClassOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, js_JSBUtil4GuanDan_finalize, nullptr, nullptr, nullptr,
};
const JSClass kClass = {"JSBUtil4GuanDan", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
                        &kClassOps, nullptr, nullptr, nullptr};

JS::Heap<JSObject*> gPrototype;
// Released when the context closes: their script objects stay rooted until then.
std::vector<JSBUtil4GuanDan*> gNatives;

void releaseNatives(JSContext*) {
  std::vector<JSBUtil4GuanDan*> natives;
  natives.swap(gNatives);
  for (JSBUtil4GuanDan* n : natives) n->release();
}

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

template <bool (JSBUtil4GuanDan::*Member)(JSContext*, unsigned, JS::Value*)>
bool callMember(JSContext* cx, unsigned argc, JS::Value* vp, const char* name) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject self(cx, cardargs::thisObject(cx, args));
  JSBUtil4GuanDan* native = nullptr;
  if (self && JS::GetClass(self) == &kClass) native = static_cast<JSBUtil4GuanDan*>(scripthost::getPrivate(self));
  if (!native) return scripthost::throwError(cx, "Invalid object call for function %s", name);
  return (native->*Member)(cx, argc, vp);
}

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

constexpr unsigned kFnFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;
const JSFunctionSpec kFunctions[] = {
    SCRIPTHOST_FN("GetCardList", js_GetCardList, 5, kFnFlags),
    SCRIPTHOST_FN("SetMainValue", js_SetMainValue, 1, kFnFlags),
    SCRIPTHOST_FN("PlayCardActive", js_PlayCardActive, 5, kFnFlags),
    SCRIPTHOST_FN("PlayCardInActive", js_PlayCardInActive, 9, kFnFlags),
    JS_FS_END,
};

bool js_JSBUtil4GuanDan_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject proto(cx, gPrototype);
  auto* native = new JSBUtil4GuanDan();
  JSObject* obj = newRootedGameObject(cx, &kClass, proto, native, "JSBUtil4GuanDan");
  if (!obj) {
    delete native;
    return false;
  }
  gNatives.push_back(native);
  args.rval().setObject(*obj);
  return true;
}

// An integer argument; keeps `fallback` only for values the conversion cannot read without error.
bool intArg(JSContext* cx, JS::HandleValue v, int32_t* out) { return cardargs::toInt32(cx, v, out); }

// {cbResultCard, cbCardCount[, bSucc]} from the robot's play.
bool robotResult(JSContext* cx, JS::MutableHandleValue rval, const OutCardResult& result, int succ) {
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) return false;
  const uint8_t count = result.count <= kGuanDanMaxCards ? result.count : 0;
  JS::RootedValue cards(cx, cardargs::cardsToArray(cx, result.cards, count));
  if (cards.isNull()) return false;
  if (!cardargs::setProperty(cx, obj, "cbResultCard", cards) || !cardargs::setProperty(cx, obj, "cbCardCount", count))
    return false;
  if (succ >= 0 && !cardargs::setProperty(cx, obj, "bSucc", succ)) return false;
  rval.setObject(*obj);
  return true;
}

}  // namespace

JSBUtil4GuanDan::JSBUtil4GuanDan() {
  m_dealer.SetGameLogic(&m_logic);
  m_robot.SetGameLogic(&m_logic);
}

bool JSBUtil4GuanDan::GetCardList(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  static const cardargs::Call call{"JSBUtil4GuanDan::GetCardList", kGetCardListTakes, "Error! invalid call: "};
  if (args.length() != 5) return cardargs::wrongCount(cx, call);
  int32_t values[5] = {0, 0, 0, -1, -1};
  for (unsigned i = 0; i < 5; ++i)
    if (!intArg(cx, args[i], &values[i])) return false;
  uint8_t cards[kGuanDanDeckSize] = {};
  m_dealer.Deal(cards, values[0], values[1], values[2], values[3], values[4], 0);
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) return false;
  // The bytes as unsigned integers: jokers (0x4E, 0x4F) are positive either way.
  JS::RootedValue data(cx, cardargs::cardsToArray(cx, cards, kGuanDanDeckSize));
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
  m_logic.SetMainValue(static_cast<uint8_t>(value & 0xFF));
  args.rval().setUndefined();
  return true;
}

bool JSBUtil4GuanDan::PlayCardActive(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  static const cardargs::Call call{"JSBUtil4GuanDan::PlayCardActive", kPlayCardActiveTakes};
  if (args.length() != 5) return cardargs::wrongCount(cx, call);
  CardBuffer hand;
  if (!cardargs::toCards(cx, args[0], call, 0, "hand", &hand)) return false;
  int32_t values[4] = {0, 0, 0, 0};  // count, next, previous, partner
  for (unsigned i = 0; i < 4; ++i)
    if (!intArg(cx, args[i + 1], &values[i])) return false;
  OutCardResult result{};
  m_robot.PlayCardActive(hand.cards, cardargs::count8(values[0]), cardargs::count8(values[1]),
                         cardargs::count8(values[2]), cardargs::count8(values[3]), result);
  return robotResult(cx, args.rval(), result, -1);
}

bool JSBUtil4GuanDan::PlayCardInActive(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  static const cardargs::Call call{"JSBUtil4GuanDan::PlayCardInActive", kPlayCardInActiveTakes};
  if (args.length() != 9) return cardargs::wrongCount(cx, call);
  CardBuffer hand, turn;
  int32_t count = 0, mySeat = 0, turnCount = 0, outSeat = 0, next = 0, prev = 0, partner = 0;
  if (!cardargs::toCards(cx, args[0], call, 0, "hand", &hand) || !intArg(cx, args[1], &count) ||
      !intArg(cx, args[2], &mySeat) || !cardargs::toCards(cx, args[3], call, 3, "turn", &turn) ||
      !intArg(cx, args[4], &turnCount) || !intArg(cx, args[5], &outSeat) || !intArg(cx, args[6], &next) ||
      !intArg(cx, args[7], &prev) || !intArg(cx, args[8], &partner))
    return false;
  OutCardResult result{};
  const bool succ = m_robot.PlayCardInActive(hand.cards, cardargs::count8(count), cardargs::seat8(mySeat), turn.cards,
                                             cardargs::count8(turnCount), cardargs::seat8(outSeat),
                                             cardargs::count8(next), cardargs::count8(prev),
                                             cardargs::count8(partner), result);
  return robotResult(cx, args.rval(), result, succ ? 1 : 0);
}

bool JSBUtil4GuanDan::checkDeal(const uint8_t* cards, uint8_t count) {
  if (cards == nullptr) return false;
  CardDistribution dist;
  CGuanDanGameLogic::AnalyseDistribution(cards, count, dist);
  if (dist.total != kGuanDanDeckSize) return false;
  int sum = 0;
  for (int v = 0; v < kGuanDanValueCount; ++v) {
    const bool joker = v >= 13;
    int valueTotal = 0;
    for (int c = 0; c < kGuanDanColorCount; ++c) {
      const int want = joker ? (c == 4 ? 2 : 0) : (c == 4 ? 0 : 2);
      if (dist.counts[v][c] != want) return false;
      valueTotal += dist.counts[v][c];
    }
    if (dist.counts[v][kDistValueTotal] != valueTotal) return false;
    sum += valueTotal;
  }
  return sum == kGuanDanDeckSize;
}

void jsb_register_JSBUtil4GuanDan(JSContext* cx, JS::HandleObject global) {
  scripthost::addContextClosingHook(&releaseNatives);
  JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kClass,
                                          scripthost::checked<js_JSBUtil4GuanDan_constructor>, 0, nullptr,
                                          kFunctions, nullptr, nullptr));
  if (!proto) return;
  gPrototype = proto;
  if (!scripthost::isRooted(&gPrototype)) scripthost::addNamedObjectRoot(&gPrototype, "JSBUtil4GuanDan prototype");
}
