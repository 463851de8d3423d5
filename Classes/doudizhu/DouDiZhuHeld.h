// Card lists of one hand: whether a list is sorted already, and taking cards out of it as
// cards::RemoveCards does with a hand's limit, with a quick way for the usual case of a single
// deck: every card held once, so each card to take is found by its rank and the rest close up in
// their order.
#pragma once

#include <cstdint>

#include "Classes/common/Cards.h"

namespace GAME_LOGIC_DOUDIZHU {

// True when the list is already in sorting order (valid cards, ranks falling), as the lists of
// a search mostly are: sorting it again would give it back unchanged.
inline bool InStandardOrder(const uint8_t* list, int count) {
  int prev = 0x100;
  for (int i = 0; i < count; ++i) {
    const int r = cards::kStandardOrder.cardRank[list[i]];
    if ((r & 0x80) != 0 || r >= prev) return false;
    prev = r;
  }
  return true;
}

inline bool RemoveHeldCards(const uint8_t* remove, int removeCount, uint8_t* from,
                            int fromCount) {
  constexpr int kLimit = cards::kMaxHandCards;
  if (remove != nullptr && from != nullptr && removeCount > 0 && removeCount <= fromCount &&
      fromCount <= kLimit) {
    const uint8_t* rank = cards::kStandardOrder.cardRank;
    uint64_t held = 0, taken = 0, twice = 0;
    uint8_t notCard = 0;
    // Each list's ranks as bits; a rank seen twice in one list marks `twice`.
    auto scan = [&](const uint8_t* cards, int count, uint64_t& seen) {
      for (int i = 0; i < count; ++i) {
        const uint8_t r = rank[cards[i]];
        notCard |= r;
        const uint64_t bit = uint64_t{1} << (r & 63);
        twice |= seen & bit;
        seen |= bit;
      }
    };
    scan(from, fromCount, held);
    scan(remove, removeCount, taken);
    // Ranks of cards run 0..53: bit 7 marks a byte that is no card.
    if ((notCard & 0x80) == 0 && twice == 0) {
      if ((taken & ~held) != 0) return false;  // a card that is not held: the list stays
      int kept = 0;
      for (int i = 0; i < fromCount; ++i)
        if (!(taken >> rank[from[i]] & 1)) from[kept++] = from[i];
      return true;
    }
  }
  return cards::RemoveCards(remove, removeCount, from, fromCount, kLimit);
}

}  // namespace GAME_LOGIC_DOUDIZHU
