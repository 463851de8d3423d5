#pragma once
// Script arguments of the card classes: card arrays into the rules' byte buffers, integers, and
// card arrays and plain result objects back to scripts. Every function that can fail returns
// false if and only if an exception is pending.
#include <cstddef>
#include <cstdint>
#include <string>

#include <jsapi.h>

namespace cardargs {

// Scripts may hand at most this many cards in one array; the buffer has room for all of them.
constexpr uint32_t kMaxScriptCards = 250;
constexpr std::size_t kCardBufferSize = 256;

struct CardBuffer {
  CardBuffer() : cards{}, count(0) {}
  // Left unfilled, for a buffer that toCards fills next (it writes every byte).
  struct Unfilled {};
  explicit CardBuffer(Unfilled) {}
  uint8_t cards[kCardBufferSize];  // zero past `count`
  uint32_t count;
  // The count as the rules take it (at most 250, so it fits).
  uint8_t count8() const { return static_cast<uint8_t>(count); }
};

// A card function as its messages name it ("KWutil::ddz_SortCardList") and what it takes, in the
// words of its reference ("cards: array of card bytes, mode: 0 or 1"). `prefix` is the
// wrong-count text before the name: "invalid call: " for most, "Error! invalid call: " for some.
struct Call {
  const char* name;
  const char* expects;
  const char* prefix = "invalid call: ";
};

// Raises "<prefix><name>; expects (<expects>)"; always false.
bool wrongCount(JSContext* cx, const Call& call);

// The cards of argument `index` (0-based; `argName` as the reference names it). Refused with
// "invalid call: <name>: argument N (argName) ...; expects (...)" when the value is not an array,
// or an element is not a number ("... element I is a string: not supported type in array") or is
// a number that is no card byte ("... element I is 3.5, not a card byte"); an array longer than
// kMaxScriptCards raises "two much data invalid call: <name>" before any element is read. A valid
// array may still form no play: the rules answer that. An element whose read throws is skipped.
// Every byte of `out` is written (zero past the count, all zero on failure).
[[nodiscard]] bool toCards(JSContext* cx, JS::HandleValue v, const Call& call, unsigned index, const char* argName,
                           CardBuffer* out);

// What a single card argument may be: any card byte, or the card whose value becomes the
// wildcard (a suited card byte, or 0 for no wildcard).
enum class CardKind { kAny, kWildcard };

// One card byte as argument `index`, of the kind given. Anything else is refused as toCards
// refuses an element, without running script (no valueOf is called).
[[nodiscard]] bool toCard(JSContext* cx, JS::HandleValue v, const Call& call, unsigned index, const char* argName,
                          uint8_t* out, CardKind kind = CardKind::kAny);

// An integer argument `index` that must lie in lo..hi (a seat, a banker, a count): anything else
// is refused as a bad card is, naming what the argument must be (`what`, "a seat 0-2"), without
// running script.
[[nodiscard]] bool toIntIn(JSContext* cx, JS::HandleValue v, const Call& call, unsigned index, const char* argName,
                           int32_t lo, int32_t hi, const char* what, int32_t* out);

// Refuses argument `index` with "...: argument N (argName)<what>; expects (...)"; always false.
bool refuseArgument(JSContext* cx, const Call& call, unsigned index, const char* argName, const std::string& what);

// The engine's 32-bit integer conversion (fails only when the value's conversion throws).
[[nodiscard]] bool toInt32(JSContext* cx, JS::HandleValue v, int32_t* out);

// Cards as an array of numbers, each byte read as a signed 8-bit number; null value on failure.
JS::Value cardsToArray(JSContext* cx, const uint8_t* cards, std::size_t count);

// Defines an enumerable data property on a result object; false with an exception pending.
[[nodiscard]] bool setProperty(JSContext* cx, JS::HandleObject obj, const char* name, JS::HandleValue v);
[[nodiscard]] bool setProperty(JSContext* cx, JS::HandleObject obj, const char* name, int32_t v);

// `this` of a native call as an object (the engine computes it for a primitive), or null.
JSObject* thisObject(JSContext* cx, const JS::CallArgs& args);

}  // namespace cardargs
