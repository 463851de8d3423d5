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

// Bubble sort of cards by key, highest key first, equal keys by card byte, highest first.
// keys[i] belongs to cards[i] and is moved with it. Stops after a pass without a swap.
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
