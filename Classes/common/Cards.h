// Card byte shared by the card games: colour in the high nibble, face value in the low nibble.
// Plain helpers on byte arrays; no allocation, no engine or script dependency.
#pragma once

#include <cstdint>

namespace cards {

constexpr uint8_t kColorMask = 0xF0;
constexpr uint8_t kValueMask = 0x0F;
constexpr uint8_t kJokerColor = 0x40;
constexpr uint8_t kSmallJoker = 0x4E;
constexpr uint8_t kBigJoker = 0x4F;

// Limits of the lists the rules handle.
constexpr int kMaxHandCards = 20;        // Dou Di Zhu / Lai Zi hands and plays (a banker's hand)
constexpr int kDeckCards = 54;           // one deck
constexpr int kMaxGuanDanCards = 28;     // Guan Dan hands and plays
constexpr int kGuanDanDeckCards = 108;   // two decks

// The 54-card deck in its fixed order: four suits of ace..king, then the two jokers.
constexpr uint8_t kDeck[kDeckCards] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
    0x4E, 0x4F};

constexpr uint8_t CardColor(uint8_t card) { return card & kColorMask; }
constexpr uint8_t CardValue(uint8_t card) { return card & kValueMask; }

// 0x4E, 0x4F, or colour 0..3 with value 1..13.
constexpr bool IsValidCard(uint8_t card) {
  if (card == kSmallJoker || card == kBigJoker) return true;
  const uint8_t colour = CardColor(card) >> 4;
  const uint8_t value = CardValue(card);
  return colour <= 3 && value >= 1 && value <= 13;
}

// True when count is within 0..limit and every byte is a valid card.
inline bool AreValidCards(const uint8_t* cards, int count, int limit) {
  if (count < 0 || count > limit) return false;
  if (count > 0 && cards == nullptr) return false;
  for (int i = 0; i < count; ++i)
    if (!IsValidCard(cards[i])) return false;
  return true;
}

// Rank of a card in the one-deck games: 3..13 as they are, ace 14, two 15, small joker 16,
// big joker 17.
constexpr uint8_t StandardLogicValue(uint8_t card) {
  const uint8_t value = CardValue(card);
  if (CardColor(card) == kJokerColor) return value + 2;
  if (value <= 2) return value + 13;
  return value;
}

// StandardLogicValue of every byte, for the hot loops.
struct LogicValues {
  uint8_t of[256];
};
namespace detail {
constexpr LogicValues MakeStandardLogic() {
  LogicValues t{};
  for (int b = 0; b < 256; ++b) t.of[b] = StandardLogicValue(static_cast<uint8_t>(b));
  return t;
}
}  // namespace detail
inline constexpr LogicValues kStandardLogic = detail::MakeStandardLogic();

// Bubble sort of cards by key, highest key first, equal keys by card byte, highest first.
// keys[i] belongs to cards[i] and is moved with it. Stops after a pass without a swap. The rules
// sort through CardOrder below, which gives the same order; this stays as its reference.
inline void BubbleSortByKey(uint8_t* cards, uint8_t* keys, int count) {
  if (count <= 1) return;
  int last = count - 1;
  bool swapped = true;
  while (swapped && last > 0) {
    swapped = false;
    for (int i = 0; i < last; ++i) {
      if (keys[i] < keys[i + 1] || (keys[i] == keys[i + 1] && cards[i] < cards[i + 1])) {
        const uint8_t k = keys[i];
        keys[i] = keys[i + 1];
        keys[i + 1] = k;
        const uint8_t c = cards[i];
        cards[i] = cards[i + 1];
        cards[i + 1] = c;
        swapped = true;
      }
    }
    --last;
  }
}

// ---- Sorting by precomputed keys ----
// Every byte's rank in the order (key, byte), lowest first, and the byte at every rank. Sorting
// highest rank first is the order of BubbleSortByKey with the same keys (key descending, equal
// keys by byte descending); equal bytes are interchangeable, so the result is byte-identical.
struct CardOrder {
  uint8_t rank[256];
  uint8_t byteAt[256];
  // Ranks of the 54 valid cards alone, in the same order (0xFF for any other byte), for lists
  // already checked to hold cards only: one 64-bit word covers them.
  uint8_t cardRank[256];
  uint8_t cardAt[64];
};

// The order of `keys` (keys[b] is the key of byte b): a counting sort of the 256 bytes by key.
constexpr CardOrder MakeCardOrder(const uint8_t (&keys)[256]) {
  CardOrder o{};
  int start[257] = {};
  for (int b = 0; b < 256; ++b) ++start[keys[b] + 1];
  for (int k = 0; k < 256; ++k) start[k + 1] += start[k];
  for (int b = 0; b < 256; ++b) {
    const int r = start[keys[b]]++;
    o.rank[b] = static_cast<uint8_t>(r);
    o.byteAt[r] = static_cast<uint8_t>(b);
  }
  int dense = 0;
  for (int r = 0; r < 256; ++r) {
    const uint8_t b = o.byteAt[r];
    o.cardRank[b] = 0xFF;
    if (IsValidCard(b)) {
      o.cardRank[b] = static_cast<uint8_t>(dense);
      o.cardAt[dense++] = b;
    }
  }
  return o;
}

namespace detail {
constexpr CardOrder MakeStandardOrder() {
  uint8_t keys[256] = {};
  for (int b = 0; b < 256; ++b) keys[b] = StandardLogicValue(static_cast<uint8_t>(b));
  return MakeCardOrder(keys);
}
}  // namespace detail

// Logic value, then byte (the one-deck games' sorted order).
inline constexpr CardOrder kStandardOrder = detail::MakeStandardOrder();

// Sorts any bytes, any number of copies, highest rank first: a presence mask over the 256 ranks
// with a copy count per rank, read back from the top rank down.
inline void SortByOrder(uint8_t* cards, int count, const CardOrder& order) {
  if (count <= 1) return;
  uint64_t present[4] = {};
  uint8_t copies[256];
  for (int i = 0; i < count; ++i) {
    const uint8_t r = order.rank[cards[i]];
    uint64_t& word = present[r >> 6];
    const uint64_t bit = uint64_t{1} << (r & 63);
    copies[r] = (word & bit) ? static_cast<uint8_t>(copies[r] + 1) : uint8_t{1};
    word |= bit;
  }
  int out = 0;
  for (int w = 3; w >= 0; --w) {
    for (uint64_t m = present[w]; m != 0;) {
      const int bit = 63 - __builtin_clzll(m);
      m &= ~(uint64_t{1} << bit);
      const int r = w * 64 + bit;
      const uint8_t card = order.byteAt[r];
      for (int k = copies[r]; k > 0; --k) cards[out++] = card;
    }
  }
}

// Sorts a list of cards (bytes that are valid cards, any number of copies up to 255) on one
// 64-bit word of ranks. False, with the list untouched, when a byte is no card.
inline bool SortValidCards(uint8_t* cards, int count, const CardOrder& order) {
  uint64_t present = 0, repeated = 0;
  uint8_t invalid = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t r = order.cardRank[cards[i]];
    invalid |= static_cast<uint8_t>(r >> 7);
    const uint64_t bit = uint64_t{1} << (r & 63);
    repeated |= present & bit;
    present |= bit;
  }
  if (invalid) return false;
  int out = 0;
  if (repeated) {
    uint8_t copies[64];
    for (uint64_t m = present; m != 0; m &= m - 1) copies[__builtin_ctzll(m)] = 0;
    for (int i = 0; i < count; ++i) ++copies[order.cardRank[cards[i]]];
    for (uint64_t m = present; m != 0;) {
      const int r = 63 - __builtin_clzll(m);
      m &= ~(uint64_t{1} << r);
      for (int k = copies[r]; k > 0; --k) cards[out++] = order.cardAt[r];
    }
    return true;
  }
  for (uint64_t m = present; m != 0;) {
    const int r = 63 - __builtin_clzll(m);
    m &= ~(uint64_t{1} << r);
    cards[out++] = order.cardAt[r];
  }
  return true;
}

// Any bytes: the one-word sort for cards, the general one otherwise.
inline void SortCardsByOrder(uint8_t* cards, int count, const CardOrder& order) {
  if (count <= 1) return;
  if (!SortValidCards(cards, count, order)) SortByOrder(cards, count, order);
}

// Removes each card of `remove` (by exact byte, first untaken match) from `from`. On success the
// remaining cards close up at the front of `from` in their order and the bytes after them keep
// their old contents; on failure (a card missing, removeCount > fromCount, fromCount outside
// 0..limit, a negative count) `from` is unchanged. `limit` is at most kGuanDanDeckCards.
inline bool RemoveCards(const uint8_t* remove, int removeCount, uint8_t* from, int fromCount,
                        int limit) {
  if (limit > kGuanDanDeckCards) limit = kGuanDanDeckCards;
  if (removeCount < 0 || fromCount < 0 || fromCount > limit || removeCount > fromCount)
    return false;
  if (removeCount == 0) return true;
  if (remove == nullptr || from == nullptr) return false;
  bool taken[kGuanDanDeckCards] = {};
  int found = 0;
  for (int r = 0; r < removeCount; ++r) {
    for (int i = 0; i < fromCount; ++i) {
      if (!taken[i] && from[i] == remove[r]) {
        taken[i] = true;
        ++found;
        break;
      }
    }
  }
  if (found != removeCount) return false;
  int out = 0;
  for (int i = 0; i < fromCount; ++i)
    if (!taken[i]) from[out++] = from[i];
  return true;
}

}  // namespace cards
