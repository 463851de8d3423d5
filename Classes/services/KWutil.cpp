/*
 * Binds a script class whose objects each own a native KWutil: the constructor makes the native
 * and ties it to the new object, the finalizer releases it, and the registration function installs
 * the prototype with the function table. Every function starts with KW_BEGIN, which finds the
 * native behind `this`, checks the argument count and arms a WorkspaceNote. It then converts
 * arguments through cardargs helpers that raise script errors on bad input, calls the native's ddz
 * or laizi game logic or a service, and returns an int, string, card array or {data, len, result}
 * object. The ddz table calls share state in the native: the hands and banker stored by one call
 * are read by later ones, so ddz_SearchOutCardEx needs ddz_SetUserCard and ddz_SetBanker first.
 * Downloads and screen captures finish later through member callbacks.
 */
#include "Classes/services/KWutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <js/MemoryFunctions.h>  // JS::AddAssociatedMemory

#include "Classes/common/Random.h"
#include "Classes/doudizhu/DouDiZhuCardDealer.h"
#include "Classes/services/CardArgs.h"
#include "Classes/services/KeysHashes.h"
#include <GLFW/glfw3.h>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/capture/CaptureScreen.h"
#include "engine/http/HttpClient.h"
#include "manual/ScriptHost.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

using cardargs::CardBuffer;

namespace {

// Each script object owns its native: it goes when the object is collected.
void js_KWutil_finalize(JS::GCContext*, JSObject* obj) {
  // An object with no native attached has nothing to release, so the finalizer stops there.
  auto* native = static_cast<KWutil*>(scripthost::getPrivate(obj));
  if (!native) return;
  // reportedBytes includes any workspace bytes that WorkspaceNote added, so the collector's count
  // drops by exactly what was reported for this object.
  releaseOwnedNativeMemory(obj, native->reportedBytes);
  native->release();
}

// After a call: an object that has searched holds a workspace (about a megabyte) until it goes,
// and the collector is told so once, so that dropped searching objects are collected soon.
class WorkspaceNote {
 public:
  // KW_BEGIN builds this before the argument checks, so the destructor runs on every exit from a
  // function, error returns included.
  WorkspaceNote(JSObject* obj, KWutil* native) : _obj(obj), _native(native) {}
  ~WorkspaceNote() {
    // reportedBytes still equal to sizeof(KWutil) means the workspace has not been reported yet.
    // Once it has, reportedBytes becomes sizeof(KWutil) plus WorkspaceBytes(), so this test fails
    // on every later call and the memory is added only once per object.
    if (!_native || _native->reportedBytes != sizeof(KWutil) || !_native->ddz.HoldsWorkspace()) return;
    const std::size_t bytes = GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic::WorkspaceBytes();
    JS::AddAssociatedMemory(_obj, bytes, JS::MemoryUse::Embedding1);
    _native->reportedBytes += bytes;
  }
  WorkspaceNote(const WorkspaceNote&) = delete;
  WorkspaceNote& operator=(const WorkspaceNote&) = delete;

 private:
  JSObject* _obj;  // `this`, alive for the whole call
  KWutil* _native;
};

// Only the finalize hook is set; every other class hook is left empty.
const JSClassOps kClassOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, js_KWutil_finalize, nullptr, nullptr, nullptr,
};
// Foreground finalization runs js_KWutil_finalize on the main thread rather than on a background
// sweeping thread, so release() happens where the rest of the native's calls happen.
const JSClass kClass = {"KWutil", JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE, &kClassOps, nullptr, nullptr, nullptr};

// The prototype the constructor gives each new object; jsb_register_KWutil sets it and roots it.
JS::Heap<JSObject*> gPrototype;

// The native behind `this`, or null with "Invalid object call for function %s" raised.
KWutil* nativeOf(JSContext* cx, const JS::CallArgs& args, const char* name, JS::MutableHandleObject self) {
  self.set(cardargs::thisObject(cx, args));
  KWutil* native = nullptr;
  // The class test comes before getPrivate so that a `this` of another class, whose private may
  // point at some other type, is never read as a KWutil.
  if (self && JS::GetClass(self) == &kClass) native = static_cast<KWutil*>(scripthost::getPrivate(self));
  if (!native) scripthost::throwError(cx, "Invalid object call for function %s", name);
  return native;
}

// Finds the native and checks the argument count (-1: any count). EXPECTS says what the function
// takes, for its messages; a function that takes no cards passes "".
#define KW_BEGIN(NAME, ARGC, EXPECTS)                                                   \
  static const cardargs::Call call{"KWutil::" NAME, EXPECTS};                           \
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);                                     \
  JS::RootedObject self(cx);                                                            \
  KWutil* native = nativeOf(cx, args, NAME, &self);                                     \
  if (!native) return false;                                                            \
  WorkspaceNote workspaceNote(self, native);                                            \
  if ((ARGC) >= 0 && args.length() != unsigned(ARGC)) return refuseCount(cx, call);  \
  (void)native

// The functions that take no cards keep the bare wrong-count text.
bool refuseCount(JSContext* cx, const cardargs::Call& call) {
  // A function registered with an empty EXPECTS gets the short "invalid call" text; the others get
  // cardargs::wrongCount's message, which can quote what they take.
  if (call.expects[0] == '\0') return scripthost::throwError(cx, "invalid call: %s", call.name);
  return cardargs::wrongCount(cx, call);
}

// The buffer starts unfilled, and toCards either fills it from the script array or raises an error
// naming the argument, making the function return false.
#define KW_CARDS(VAR, INDEX, ARGNAME)                                      \
  CardBuffer VAR{CardBuffer::Unfilled{}};                                  \
  if (!cardargs::toCards(cx, args[INDEX], call, INDEX, ARGNAME, &VAR)) return false

#define KW_CARD(VAR, INDEX, ARGNAME) \
  uint8_t VAR = 0;                   \
  if (!cardargs::toCard(cx, args[INDEX], call, INDEX, ARGNAME, &VAR)) return false

// A seat (or the banker) 0-2; anything else is refused as a bad card is.
#define KW_SEAT(VAR, INDEX, ARGNAME) \
  int32_t VAR = 0;                   \
  if (!cardargs::toIntIn(cx, args[INDEX], call, INDEX, ARGNAME, 0, 2, "a seat 0-2", &VAR)) return false

// Only checks that the value converts to an int32; no range is enforced, so values such as a sort
// mode reach the game logic as given.
#define KW_INT(VAR, INDEX)    \
  int32_t VAR = 0;            \
  if (!cardargs::toInt32(cx, args[INDEX], &VAR)) return false

// A null array from cardsToArray means creation failed with an exception pending, which the false
// return passes on.
bool setCards(JSContext* cx, JS::MutableHandleValue out, const uint8_t* cards, std::size_t count) {
  out.set(cardargs::cardsToArray(cx, cards, count));
  return !out.isNull();
}

// {data, len[, result]} from a play of `count` cards.
bool playResult(JSContext* cx, JS::MutableHandleValue rval, const uint8_t* cards, std::size_t count, bool withLen,
                int result) {
  // The result property is omitted when result is negative: ddz_GetAllLineCard passes -1 and gets
  // only {data, len}, and ddz_RemoveCard passes withLen false and gets only {data, result}.
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) return false;
  JS::RootedValue data(cx);
  if (!setCards(cx, &data, cards, count) || !cardargs::setProperty(cx, obj, "data", data)) return false;
  if (withLen && !cardargs::setProperty(cx, obj, "len", static_cast<int32_t>(count))) return false;
  if (result >= 0 && !cardargs::setProperty(cx, obj, "result", result)) return false;
  rval.setObject(*obj);
  return true;
}

// Text of an argument: strings and numbers as the host converts them, anything else empty.
bool textOf(JSContext* cx, JS::HandleValue v, std::string* out) {
  out->clear();
  // A value the host cannot convert, such as an object, gives empty text without failing the call;
  // only a pending exception makes it fail, so the script sees that exception.
  if (!jsval_to_std_string(cx, v, out)) {
    if (JS_IsExceptionPending(cx)) return false;
    out->clear();
  }
  return true;
}

// ---- Keys and hashes ----

bool js_fasthash32(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("fasthash32", 1, "");
  std::string text;
  if (!textOf(cx, args[0], &text)) return false;
  // The unsigned 32-bit hash is reinterpreted as int32, so hashes of 2^31 and above come back to
  // scripts as negative numbers.
  args.rval().setInt32(static_cast<int32_t>(keys::fasthash32(text.data(), text.size(), 0)));
  return true;
}

bool js_fasthash64(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("fasthash64", 1, "");
  std::string text;
  if (!textOf(cx, args[0], &text)) return false;
  // The 64-bit hash goes back as a decimal string because a script number holds integers exactly
  // only up to 2^53.
  const std::string digits = std::to_string(keys::fasthash64(text.data(), text.size(), 0));
  JSString* s = JS_NewStringCopyZ(cx, digits.c_str());
  if (!s) return false;
  args.rval().setString(s);
  return true;
}

bool js_crc(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("crc", 1, "");
  std::string text;
  if (!textOf(cx, args[0], &text)) return false;
  args.rval().setUndefined();
  return true;
}

bool js_md5(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("md5", 1, "");
  std::string text;
  if (!textOf(cx, args[0], &text)) return false;
  JSString* s = JS_NewStringCopyZ(cx, keys::md5Hex(text).c_str());
  if (!s) return false;
  args.rval().setString(s);
  return true;
}

// args.get reads undefined for a missing argument, and the two key functions take any count, so
// extra arguments are ignored and missing ones pass through textOf.
bool keyFunction(JSContext* cx, const JS::CallArgs& args, const std::string& constant) {
  std::string a, b;
  if (!textOf(cx, args.get(0), &a) || !textOf(cx, args.get(1), &b)) return false;
  JSString* s = JS_NewStringCopyZ(cx, keys::deriveKey(a, constant, b).c_str());
  if (!s) return false;
  args.rval().setString(s);
  return true;
}

bool js_dispatch_key(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("dispatch_key", -1, "");
  return keyFunction(cx, args, keys::dispatchConstant());
}

bool js_login_key(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("login_key", -1, "");
  return keyFunction(cx, args, keys::loginConstant());
}

// ---- Dou Di Zhu ----

bool js_ddz_GetCardLogicValue(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_GetCardLogicValue", 1, "card: card byte");
  KW_CARD(card, 0, "card");
  args.rval().setInt32(native->ddz.GetCardLogicValue(static_cast<uint8_t>(card)));
  return true;
}

// Typing and comparison see the cards sorted by value: a script may hand them in any order.
void sortCopy(const KWutil* native, CardBuffer& cards) {
  // Sorts the buffer in place with mode 0; the buffer is the function's own copy, so the script's
  // array keeps its order.
  native->ddz.SortCardList(cards.cards, cards.count8(), 0);
}

bool js_ddz_GetCardType(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_GetCardType", 1, "cards: array of card bytes");
  KW_CARDS(cards, 0, "cards");
  sortCopy(native, cards);
  args.rval().setInt32(native->ddz.GetCardType(cards.cards, cards.count8()));
  return true;
}

bool js_ddz_GetAllLineCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_GetAllLineCard", 1, "cards: array of card bytes");
  KW_CARDS(cards, 0, "cards");
  uint8_t out[cardargs::kCardBufferSize] = {};
  uint8_t outCount = 0;
  // The game logic writes the found cards into out and sets outCount; out is sized to the largest
  // card buffer the script side can fill.
  native->ddz.GetAllLineCard(cards.cards, cards.count8(), out, outCount);
  return playResult(cx, args.rval(), out, outCount, true, -1);
}

bool js_ddz_CompareCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_CompareCard", 2, "first: array of card bytes, next: array of card bytes");
  KW_CARDS(first, 0, "first");
  KW_CARDS(next, 1, "next");
  sortCopy(native, first);
  sortCopy(native, next);
  // The game logic's boolean answer becomes 1 or 0, as the other predicate functions return.
  args.rval().setInt32(native->ddz.CompareCard(first.cards, next.cards, first.count8(), next.count8()) ? 1 : 0);
  return true;
}

bool js_ddz_SearchOutCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_SearchOutCard", 2, "hand: array of card bytes, turn: array of card bytes ([] to lead)");
  KW_CARDS(hand, 0, "hand");
  KW_CARDS(turn, 1, "turn");
  uint8_t result[GAME_LOGIC_DOUDIZHU::kPlayBufferSize] = {};
  const bool found = native->ddz.SearchOutCard(hand.cards, hand.count8(), turn.cards, turn.count8(), result);
  // The first result byte is the number of cards in the play and the cards follow it, so data
  // starts at result + 1; when nothing is found the count is forced to 0 and the script gets data
  // [], len 0, result 0.
  const uint8_t count = found ? result[0] : 0;
  return playResult(cx, args.rval(), result + 1, count, true, found ? 1 : 0);
}

bool js_ddz_SearchOutCardEx(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_SearchOutCardEx", 4,
           "hand: array of card bytes, turn: array of card bytes ([] to lead), outSeat: seat 0-2 that played turn, "
           "meSeat: seat 0-2 to play");
  KW_CARDS(hand, 0, "hand");
  KW_CARDS(turn, 1, "turn");
  // A lead was played by no one: -1 is a seat there too.
  int32_t outSeat = 0;
  // The lowest allowed seat follows turn: with turn [] outSeat may be -1, 0, 1 or 2; with cards in
  // turn only 0 to 2 is accepted, with the matching text in the refusal.
  if (!cardargs::toIntIn(cx, args[2], call, 2, "outSeat", turn.count == 0 ? -1 : 0, 2,
                         turn.count == 0 ? "a seat 0-2 or -1" : "a seat 0-2", &outSeat))
    return false;
  KW_SEAT(meSeat, 3, "meSeat");
  // The robot plays from the stored table: without it, its empty answer would read as a pass.
  bool stored = false;
  // Any seat with at least one stored card counts as a stored table; the loop stops testing once
  // one is found because of the short-circuit or.
  for (int16_t seat = 0; seat < GAME_LOGIC_DOUDIZHU::kSeatCount; ++seat)
    stored = stored || native->ddz.GetUserCardCount(seat) > 0;
  if (!stored)
    return scripthost::throwError(cx, "invalid call: %s: no hands are stored; store each seat's hand with "
                                  "ddz_SetUserCard and the banker with ddz_SetBanker first", call.name);
  // The banker comes from the stored table, so a banker never set, or set outside 0-2, stops the
  // search here.
  if (!GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic::IsValidSeat(native->ddz.GetBanker()))
    return scripthost::throwError(cx, "invalid call: %s: no banker is set; set it with ddz_SetBanker first",
                                  call.name);
  uint8_t result[GAME_LOGIC_DOUDIZHU::kPlayBufferSize] = {};
  native->ddz.SearchOutCardEx(hand.cards, hand.count8(), turn.cards, turn.count8(), static_cast<int16_t>(outSeat),
                              static_cast<int16_t>(meSeat), result);
  // The robot always answers; an empty play is its pass, so nothing was found.
  const uint8_t count = result[0];
  return playResult(cx, args.rval(), result + 1, count, true, count > 0 ? 1 : 0);
}

bool js_ddz_RandCardList(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_RandCardList", -1, "");
  // A whole shuffled deck of kDeckCount cards comes back as one array; splitting it into hands is
  // left to the script.
  uint8_t deck[GAME_LOGIC_DOUDIZHU::kDeckCount] = {};
  native->ddz.RandCardList(deck, GAME_LOGIC_DOUDIZHU::kDeckCount);
  return setCards(cx, args.rval(), deck, GAME_LOGIC_DOUDIZHU::kDeckCount);
}

bool js_ddz_RandCardListEx(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_RandCardListEx", 1, "n: integer");
  KW_INT(n, 0);
  int weights[3];
  kwutilSeatWeights(n, weights);
  // The highest weight decides the favourites. For n of 20 or less the weights are 2, 2 and 4, so
  // seat 2 is the only favourite; for n above 100 all three weigh 2 and all three are favourites.
  const int top = std::max(weights[0], std::max(weights[1], weights[2]));
  int favourites[3];
  int favouriteCount = 0;
  for (int seat = 0; seat < 3; ++seat)
    if (weights[seat] == top) favourites[favouriteCount++] = seat;
  // A seed word plus the deal count, as the dealer seeds: a clock seed let anyone who knew the
  // start time foresee the favoured seat and switches.
  cards::Srand(cards::DealSeed());
  int favoured = 0;
  // With probability 30 in 100 the favoured seat is one of the favourites, chosen at random when
  // several tie; otherwise it is drawn by weight.
  if (cards::Rand() % 100 < 30) {
    favoured = favouriteCount == 1 ? favourites[0] : favourites[cards::Rand() % favouriteCount];
  } else {
    // Weighted draw: with weights 2, 2, 4 the total is 8 and r is 0-7; r of 0 or 1 gives seat 0, 2
    // or 3 gives seat 1, and 4 to 7 gives seat 2.
    const int r = cards::Rand() % (weights[0] + weights[1] + weights[2]);
    int sum = 0;
    for (int seat = 0; seat < 3; ++seat) {
      sum += weights[seat];
      if (sum > r) {
        favoured = seat;
        break;
      }
    }
  }
  // One draw, true with probability 70 in 100, is passed to the dealer in both of the last two
  // arguments.
  const bool flag = cards::Rand() % 100 < 70;
  uint8_t deck[GAME_LOGIC_DOUDIZHU::kDeckCount] = {};
  // The shared dealer fills the deck with the chosen seat as its favoured seat; the call's other
  // numbers are passed as they stand.
  CDouDiZhuCardDealer::GetInstance()->Deal(deck, 4, static_cast<int8_t>(favoured), 0, flag, flag);
  return setCards(cx, args.rval(), deck, GAME_LOGIC_DOUDIZHU::kDeckCount);
}

bool js_ddz_SortCardList(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_SortCardList", 2, "cards: array of card bytes, mode: 0 by value or 1 by block size");
  KW_CARDS(cards, 0, "cards");
  KW_INT(mode, 1);
  // mode is narrowed to a byte without a range check; the sorted copy is what the script gets
  // back, not its own array.
  native->ddz.SortCardList(cards.cards, cards.count8(), static_cast<uint8_t>(mode));
  return setCards(cx, args.rval(), cards.cards, cards.count);
}

bool js_ddz_GetCardColor(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_GetCardColor", 1, "card: card byte");
  KW_CARD(card, 0, "card");
  // The high four bits are the colour and the low four the value, so a card byte 0x3A gives colour
  // 0x30 here and value 0x0A from ddz_GetCardValue.
  args.rval().setInt32(card & 0xF0);
  return true;
}

bool js_ddz_GetCardValue(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_GetCardValue", 1, "card: card byte");
  KW_CARD(card, 0, "card");
  args.rval().setInt32(card & 0x0F);
  return true;
}

bool js_ddz_SetUserCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_SetUserCard", 2, "seat: 0-2, cards: array of card bytes");
  KW_SEAT(seat, 0, "seat");
  KW_CARDS(cards, 1, "cards");
  // A seat holds a hand of at most 20 cards: a longer one would be stored as nothing.
  if (cards.count > GAME_LOGIC_DOUDIZHU::kMaxCards)
    return cardargs::refuseArgument(cx, call, 1, "cards",
                                    " holds " + std::to_string(cards.count) + " cards, more than the " +
                                        std::to_string(GAME_LOGIC_DOUDIZHU::kMaxCards) + " of a hand");
  // The count fits a byte here because of the check above, so count8() is exact.
  native->ddz.SetUserCard(static_cast<int16_t>(seat), cards.cards, cards.count8());
  // Setters always return 1 once their arguments pass; they report no result from the game logic.
  args.rval().setInt32(1);
  return true;
}

bool js_ddz_SetLandScoreCardData(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_SetLandScoreCardData", 1, "cards: array of 20 card bytes");
  KW_CARDS(cards, 0, "cards");
  // The number of cards is passed as given; only toCards' own checks apply.
  native->ddz.SetLandScoreCardData(cards.cards, cards.count8());
  args.rval().setInt32(1);
  return true;
}

bool js_ddz_LandScore(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_LandScore", 2, "seat: 0-2, score: the bid so far 0-3");
  KW_SEAT(seat, 0, "seat");
  int32_t score = 0;
  // The bid is checked to 0-3 before it is narrowed to a byte, so the cast cannot wrap.
  if (!cardargs::toIntIn(cx, args[1], call, 1, "score", 0, 3, "a bid 0-3", &score)) return false;
  args.rval().setInt32(native->ddz.LandScore(static_cast<int16_t>(seat), static_cast<uint8_t>(score)));
  return true;
}

bool js_ddz_SetBanker(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_SetBanker", 1, "seat: 0-2");
  KW_SEAT(seat, 0, "seat");
  native->ddz.SetBanker(static_cast<int16_t>(seat));
  args.rval().setInt32(1);
  return true;
}

bool js_ddz_SetBackCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_SetBackCard", 2, "seat: 0-2, cards: array of card bytes");
  KW_SEAT(seat, 0, "seat");
  KW_CARDS(cards, 1, "cards");
  native->ddz.SetBackCard(static_cast<int16_t>(seat), cards.cards, cards.count8());
  args.rval().setInt32(1);
  return true;
}

bool js_ddz_RemoveUserCardData(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_RemoveUserCardData", 2, "seat: 0-2, cards: array of card bytes");
  KW_SEAT(seat, 0, "seat");
  KW_CARDS(cards, 1, "cards");
  native->ddz.RemoveUserCardData(static_cast<int16_t>(seat), cards.cards, cards.count8());
  args.rval().setInt32(1);
  return true;
}

bool js_ddz_RemoveCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("ddz_RemoveCard", 2, "remove: array of card bytes, from: array of card bytes");
  KW_CARDS(remove, 0, "remove");
  KW_CARDS(from, 1, "from");
  const bool removed = native->ddz.RemoveCard(remove.cards, remove.count8(), from.cards, from.count8());
  // The cards left are the first from.count minus remove.count entries of from.cards, clamped at
  // 0; for example, removing 2 cards from 5 returns the first 3, with result 1 when the game logic
  // reports the removal.
  const std::size_t left = from.count > remove.count ? from.count - remove.count : 0;
  return playResult(cx, args.rval(), from.cards, left, false, removed ? 1 : 0);
}

// ---- Lai Zi Dou Di Zhu ----

bool js_lzddz_GetCardLogicValue(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("lzddz_GetCardLogicValue", 1, "card: card byte");
  KW_CARD(card, 0, "card");
  args.rval().setInt32(native->laizi.GetCardLogicValue(static_cast<uint8_t>(card)));
  return true;
}

bool js_lzddz_GetCardType(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("lzddz_GetCardType", 1, "cards: array of card bytes");
  KW_CARDS(cards, 0, "cards");
  // Unlike the ddz functions, the cards are not sorted first and the full count is passed rather
  // than count8().
  args.rval().setInt32(static_cast<int32_t>(native->laizi.GetCardType(cards.cards, cards.count)));
  return true;
}

bool js_lzddz_GetAllLineCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("lzddz_GetAllLineCard", 1, "cards: array of card bytes");
  KW_CARDS(cards, 0, "cards");
  uint8_t out[cardargs::kCardBufferSize] = {};
  int outCount = 0;
  native->laizi.GetAllLineCard(cards.cards, cards.count, out, outCount);
  // A count outside 0 to kMaxScriptCards is treated as none, so the array is never built from past
  // the end of out.
  if (outCount < 0 || outCount > static_cast<int>(cardargs::kMaxScriptCards)) outCount = 0;
  return playResult(cx, args.rval(), out, outCount, true, -1);
}

bool js_lzddz_CompareCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("lzddz_CompareCard", 2, "first: array of card bytes, next: array of card bytes");
  KW_CARDS(first, 0, "first");
  KW_CARDS(next, 1, "next");
  args.rval().setInt32(native->laizi.CompareCard(first.cards, next.cards, first.count, next.count) ? 1 : 0);
  return true;
}

bool js_lzddz_SearchOutCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("lzddz_SearchOutCard", 2, "hand: array of card bytes, turn: array of card bytes ([] to lead)");
  KW_CARDS(hand, 0, "hand");
  KW_CARDS(turn, 1, "turn");
  uint8_t result[cardargs::kCardBufferSize] = {};
  uint8_t change[cardargs::kCardBufferSize] = {};
  const bool found = native->laizi.SearchOutCard(hand.cards, hand.count, turn.cards, turn.count, result, change);
  // The count is taken from the first result byte only when a play was found and it is within a
  // hand's size; the change array is read with the same count.
  const uint8_t count = found && result[0] <= GAME_LOGIC_DOUDIZHU::kMaxCards ? result[0] : 0;
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) return false;
  JS::RootedValue data(cx), changed(cx);
  // data and change are both built with count cards, so the script sees each played card beside
  // its changed card at the same index.
  if (!setCards(cx, &data, result + 1, count) || !setCards(cx, &changed, change, count)) return false;
  if (!cardargs::setProperty(cx, obj, "data", data) || !cardargs::setProperty(cx, obj, "change", changed) ||
      !cardargs::setProperty(cx, obj, "len", count) || !cardargs::setProperty(cx, obj, "result", found ? 1 : 0))
    return false;
  args.rval().setObject(*obj);
  return true;
}

bool js_lzddz_SortCardListEx(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("lzddz_SortCardListEx", 2, "cards: array of card bytes, mode: 0 by value or 1 by block size");
  KW_CARDS(cards, 0, "cards");
  KW_INT(mode, 1);
  // mode is passed as a plain int with no range check, and the sorted copy is returned.
  native->laizi.SortCardListEx(cards.cards, cards.count, mode);
  return setCards(cx, args.rval(), cards.cards, cards.count);
}

bool js_lzddz_ChangeCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("lzddz_ChangeCard", 2, "mask: type mask, cards: array of card bytes");
  KW_INT(mask, 0);
  KW_CARDS(cards, 1, "cards");
  uint8_t out[cardargs::kCardBufferSize] = {};
  // ChangeCard writes one output card per input card, so the returned array has the input's
  // length.
  native->laizi.ChangeCard(static_cast<uint32_t>(mask), cards.cards, cards.count, out);
  return setCards(cx, args.rval(), out, cards.count);
}

bool js_lzddz_SetLaiZiCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("lzddz_SetLaiZiCard", 1, "card: suited card byte whose value becomes the wildcard or 0 for none");
  uint8_t card = 0;
  // The wildcard kind of toCard accepts the extra 0 that the expects text allows for clearing the
  // wildcard.
  if (!cardargs::toCard(cx, args[0], call, 0, "card", &card, cardargs::CardKind::kWildcard)) return false;
  // Only the value nibble is stored, so any suit of the same value selects the same wildcard: a
  // card byte 0x25 sets value 5.
  native->laizi.SetLaiZiCard(static_cast<uint8_t>(card & 0x0F));
  args.rval().setInt32(1);
  return true;
}

bool js_lzddz_IsLaiZiCard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("lzddz_IsLaiZiCard", 1, "card: card byte");
  KW_CARD(card, 0, "card");
  args.rval().setInt32(native->laizi.IsLaiZiCard(static_cast<uint8_t>(card)) ? 1 : 0);
  return true;
}

// ---- Utility services ----

// Width or height of the primary monitor's current mode; 0 without a window system.
int32_t primaryScreen(bool width) {
  // glfwInit returns true without reinitialising when GLFW is already up, so calling it on each
  // query is harmless in a running game.
  if (!glfwInit()) return 0;  // a no-op once the window system is up
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  if (!mode) return 0;
  return width ? mode->width : mode->height;
}

bool js_getwin32width(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("getwin32width", -1, "");
  args.rval().setInt32(primaryScreen(true));
  return true;
}

bool js_getwin32height(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("getwin32height", -1, "");
  args.rval().setInt32(primaryScreen(false));
  return true;
}

// The text goes on the game window's clipboard as UTF-8; without a window nothing can own it.
bool js_copyToClipboard(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("copyToClipboard", 1, "");
  std::string text;
  if (!textOf(cx, args[0], &text)) return false;
  // The cast gives null when there is no view or it is not the GLFW-backed view, and then no
  // window is found.
  auto* view = dynamic_cast<engine2d::GLViewImpl*>(engine2d::Director::getInstance()->getOpenGLView());
  GLFWwindow* window = view ? view->getWindow() : nullptr;
  if (!window) {
    args.rval().setInt32(0);
    return true;
  }
  glfwSetClipboardString(window, text.c_str());
  args.rval().setInt32(1);
  return true;
}

bool js_downloadFile(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("downloadFile", 2, "");
  std::string path, url;
  if (!textOf(cx, args[0], &path) || !textOf(cx, args[1], &url)) return false;
  // The result is 0 on every path because the download runs later; its outcome shows only in
  // whether the file appears.
  args.rval().setInt32(0);
  // A path the record cannot hold whole (too long, or cut short by a zero byte) would name
  // another file: refused.
  if (path.empty() || path.size() > KWutil::kMaxDownloadPath || path.find('\0') != std::string::npos) {
    engine2d::log("KWutil::downloadFile: path refused (%zu bytes)", path.size());
    return true;
  }
  auto* request = new engine2d::network::HttpRequest();
  request->setUrl(url);
  request->setRequestType(engine2d::network::HttpRequest::Type::GET);
  // The path travels in the request data with its terminating zero byte, and onDownloadResponse
  // reads it back from the request when the response arrives.
  request->setRequestData(path.c_str(), path.size() + 1);
  // The response goes to the native that made the call, through KWutil::onDownloadResponse.
  request->setResponseCallback(native, httpresponse_selector(KWutil::onDownloadResponse));
  engine2d::network::HttpClient::getInstance()->send(request);
  request->release();
  return true;
}

bool js_shotScreen(JSContext* cx, unsigned argc, JS::Value* vp) {
  KW_BEGIN("shotScreen", 1, "");
  std::string file;
  if (!textOf(cx, args[0], &file)) return false;
  native->retain();  // until the capture has run
  engine2d::utils::captureScreen(
      [native](bool succeed, const std::string& outputFile) {
        native->onScreenCaptured(succeed, outputFile);
        native->release();
      },
      file);
  // The result is 0 at once; the capture's success reaches only onScreenCaptured.
  args.rval().setInt32(0);
  return true;
}

// The functions are enumerable on the prototype and cannot be deleted from it.
constexpr unsigned kFnFlags = JSPROP_ENUMERATE | JSPROP_PERMANENT;

// Each function's `length` is the number of arguments it takes (the ones that take any number
// read at most that many).
const JSFunctionSpec kFunctions[] = {
    SCRIPTHOST_FN("fasthash32", js_fasthash32, 1, kFnFlags),
    SCRIPTHOST_FN("fasthash64", js_fasthash64, 1, kFnFlags),
    SCRIPTHOST_FN("crc", js_crc, 1, kFnFlags),
    SCRIPTHOST_FN("md5", js_md5, 1, kFnFlags),
    SCRIPTHOST_FN("dispatch_key", js_dispatch_key, 2, kFnFlags),
    SCRIPTHOST_FN("login_key", js_login_key, 2, kFnFlags),
    SCRIPTHOST_FN("ddz_GetCardLogicValue", js_ddz_GetCardLogicValue, 1, kFnFlags),
    SCRIPTHOST_FN("ddz_GetCardType", js_ddz_GetCardType, 1, kFnFlags),
    SCRIPTHOST_FN("ddz_GetAllLineCard", js_ddz_GetAllLineCard, 1, kFnFlags),
    SCRIPTHOST_FN("ddz_CompareCard", js_ddz_CompareCard, 2, kFnFlags),
    SCRIPTHOST_FN("ddz_SearchOutCard", js_ddz_SearchOutCard, 2, kFnFlags),
    SCRIPTHOST_FN("ddz_SearchOutCardEx", js_ddz_SearchOutCardEx, 4, kFnFlags),
    SCRIPTHOST_FN("ddz_RandCardList", js_ddz_RandCardList, 0, kFnFlags),
    SCRIPTHOST_FN("ddz_RandCardListEx", js_ddz_RandCardListEx, 1, kFnFlags),
    SCRIPTHOST_FN("ddz_SortCardList", js_ddz_SortCardList, 2, kFnFlags),
    SCRIPTHOST_FN("ddz_GetCardColor", js_ddz_GetCardColor, 1, kFnFlags),
    SCRIPTHOST_FN("ddz_GetCardValue", js_ddz_GetCardValue, 1, kFnFlags),
    SCRIPTHOST_FN("ddz_SetUserCard", js_ddz_SetUserCard, 2, kFnFlags),
    SCRIPTHOST_FN("ddz_SetLandScoreCardData", js_ddz_SetLandScoreCardData, 1, kFnFlags),
    SCRIPTHOST_FN("ddz_LandScore", js_ddz_LandScore, 2, kFnFlags),
    SCRIPTHOST_FN("ddz_SetBanker", js_ddz_SetBanker, 1, kFnFlags),
    SCRIPTHOST_FN("ddz_SetBackCard", js_ddz_SetBackCard, 2, kFnFlags),
    SCRIPTHOST_FN("ddz_RemoveUserCardData", js_ddz_RemoveUserCardData, 2, kFnFlags),
    SCRIPTHOST_FN("ddz_RemoveCard", js_ddz_RemoveCard, 2, kFnFlags),
    SCRIPTHOST_FN("lzddz_GetCardLogicValue", js_lzddz_GetCardLogicValue, 1, kFnFlags),
    SCRIPTHOST_FN("lzddz_GetCardType", js_lzddz_GetCardType, 1, kFnFlags),
    SCRIPTHOST_FN("lzddz_GetAllLineCard", js_lzddz_GetAllLineCard, 1, kFnFlags),
    SCRIPTHOST_FN("lzddz_CompareCard", js_lzddz_CompareCard, 2, kFnFlags),
    SCRIPTHOST_FN("lzddz_SearchOutCard", js_lzddz_SearchOutCard, 2, kFnFlags),
    SCRIPTHOST_FN("lzddz_SortCardListEx", js_lzddz_SortCardListEx, 2, kFnFlags),
    SCRIPTHOST_FN("lzddz_ChangeCard", js_lzddz_ChangeCard, 2, kFnFlags),
    SCRIPTHOST_FN("lzddz_SetLaiZiCard", js_lzddz_SetLaiZiCard, 1, kFnFlags),
    SCRIPTHOST_FN("lzddz_IsLaiZiCard", js_lzddz_IsLaiZiCard, 1, kFnFlags),
    SCRIPTHOST_FN("getwin32width", js_getwin32width, 0, kFnFlags),
    SCRIPTHOST_FN("getwin32height", js_getwin32height, 0, kFnFlags),
    SCRIPTHOST_FN("copyToClipboard", js_copyToClipboard, 1, kFnFlags),
    SCRIPTHOST_FN("downloadFile", js_downloadFile, 2, kFnFlags),
    SCRIPTHOST_FN("shotScreen", js_shotScreen, 1, kFnFlags),
    JS_FS_END,
};

bool js_KWutil_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject proto(cx, gPrototype);
  auto* native = new KWutil();
  // The native's own size is the baseline that WorkspaceNote compares against before adding the
  // workspace.
  native->reportedBytes = sizeof(KWutil);
  JSObject* obj = newOwningGameObject(cx, &kClass, proto, native, native->reportedBytes);
  // If the object could not be made, no finalizer will ever see the native, so it is deleted here.
  if (!obj) {
    delete native;
    return false;
  }
  args.rval().setObject(*obj);
  return true;
}

}  // namespace

void KWutil::onDownloadResponse(engine2d::network::HttpClient*, engine2d::network::HttpResponse* response) {
  // Failed requests and any status other than 200 are dropped without touching the disk.
  if (!response || !response->isSucceed() || response->getResponseCode() != 200) return;
  engine2d::network::HttpRequest* request = response->getHttpRequest();
  const char* record = request->getRequestData();
  std::size_t size = request->getRequestDataSize();
  if (!record || size == 0) return;
  // strnlen stops at the first zero byte and never reads beyond the smaller of the record size and
  // kMaxDownloadPath, so a record without a zero still yields a bounded path.
  const std::string path(record, strnlen(record, std::min(size, kMaxDownloadPath)));
  if (path.empty()) return;

  static std::atomic<unsigned> counter{0};
  // The temporary name adds the process id and a per-process counter, for example a path "a.png"
  // becomes "a.png.part1234-0", so concurrent downloads to the same path never share a temporary
  // file.
  const std::string temp = path + ".part" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // O_EXCL makes open fail when a file of that name already exists, so the download never writes
  // into an existing file; on failure the response is dropped.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const auto& body = *response->getResponseData();
  std::size_t written = 0;
  // write may take only part of the body, so the loop continues from where it stopped; an
  // interrupted write is retried, and an error or a zero-byte write ends the loop.
  while (written < body.size()) {
    ssize_t n = ::write(fd, body.data() + written, body.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  const bool ok = closed && written == body.size();
  // The file reaches its final name only when every byte was written and close succeeded; rename
  // replaces any older file at the path in one step, and the temporary file is removed on any
  // failure.
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

void KWutil::onScreenCaptured(bool, const std::string&) {}

// The first two seats always weigh 2 and the third weighs by n: for example n = 50 gives 2, 2, 3,
// and n = 150 gives equal weights of 2.
void kwutilSeatWeights(int32_t n, int weights[3]) {
  weights[0] = 2;
  weights[1] = 2;
  weights[2] = n <= 20 ? 4 : n <= 100 ? 3 : 2;
}

// The constructor is wrapped in scripthost::checked before JS_InitClass installs it with the
// prototype's function table.
void jsb_register_KWutil(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject proto(cx, JS_InitClass(cx, global, nullptr, &kClass,
                                          scripthost::checked<js_KWutil_constructor>, 0, nullptr,
                                          kFunctions, nullptr, nullptr));
  if (!proto) return;  // the pending exception is the host's to report
  gPrototype = proto;
  // The root is added only when the prototype is not yet rooted, so registering again, for example
  // in a new context, does not add a second root for the same handle.
  if (!scripthost::isRooted(&gPrototype)) scripthost::addNamedObjectRoot(&gPrototype, "KWutil prototype");
}
