/*
 * Turns card byte lists into the wildcard rules: it checks and counts wildcards, sorts and splits
 * lists into blocks, removes and deals cards, and types and compares plays. GetCardType and
 * CompareCard pass work to laizi_detail::Summarize, which gathers the type mask of every reading
 * and a key per type; Beats then decides from two such summaries. ChangeCard picks one type from a
 * mask and reads back the blocks EnumerateReadings finds for it. The wildcard value set through
 * SetLaiZiCard changes every result that counts wildcards, so set it before typing or comparing.
 */
#include "Classes/doudizhu/LaiZiGameLogic.h"

#include <cstring>

#include "Classes/common/Cards.h"
#include "Classes/common/Random.h"
#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/doudizhu/LaiZiGameLogicScan.h"

namespace GAME_LOGIC_LAIZIDOUDIZHU {

using laizi_detail::PlaySummary;

uint8_t CLaiZiDouDiZhuGameLogic::GetCardLogicValue(uint8_t card) {
  return cards::StandardLogicValue(card);  // a zero byte reads as 13
}

bool CLaiZiDouDiZhuGameLogic::IsValidCard(uint8_t card) { return cards::IsValidCard(card); }

int CLaiZiDouDiZhuGameLogic::CountLaiZi(const uint8_t* cards, int count) const {
  // Cards are matched by logic value, not by byte, so with the wildcard value 5 set, each of the
  // four fives counts.
  if (m_cbLaiZiValue == 0 || cards == nullptr) return 0;
  const uint8_t wild = GetCardLogicValue(m_cbLaiZiValue);
  int n = 0;
  for (int i = 0; i < count; ++i) n += GetCardLogicValue(cards[i]) == wild;
  return n;
}

// Valid means valid card bytes, no more than 20 of them, and at most four wildcards.
bool CLaiZiDouDiZhuGameLogic::ValidList(const uint8_t* list, int count) const {
  return cards::AreValidCards(list, count, kLaiZiMaxCards) &&
         CountLaiZi(list, count) <= kLaiZiMaxWild;
}

// ---------------------------------------------------------------------------------------------
// Sorting and blocks

namespace {

void SortByLogic(uint8_t* list, int count) {
  cards::SortCardsByOrder(list, count, cards::kStandardOrder);
}

}  // namespace

void CLaiZiDouDiZhuGameLogic::SortByValue(uint8_t* cards, int count, int mode) {
  // A list that is null, empty or longer than 20 is left as it was.
  if (cards == nullptr || count <= 0 || count > kLaiZiMaxCards) return;
  SortByLogic(cards, count);
  if (mode != 1) return;
  // Mode 1 rebuilds the list from a block analysis, each kind highest value first: K K 9 3 3 3
  // becomes 3 3 3 K K 9.
  LaiZiAnalyseResult a;
  AnalyseBlocks(cards, count, a);
  uint8_t out[kLaiZiMaxCards];
  int n = 0;
  std::memcpy(out + n, a.fourCards, 4 * a.fourCount), n += 4 * a.fourCount;
  std::memcpy(out + n, a.threeCards, 3 * a.threeCount), n += 3 * a.threeCount;
  std::memcpy(out + n, a.pairCards, 2 * a.pairCount), n += 2 * a.pairCount;
  std::memcpy(out + n, a.singleCards, a.singleCount), n += a.singleCount;
  // Groups of five or more (repeated bytes) are in no block; keep them at the end so that no card
  // is lost.
  if (n < count) {
    // The list is sorted, so equal values sit side by side and each run of five or more is copied
    // whole.
    for (int i = 0; i < count;) {
      int j = i;
      while (j < count && GetCardLogicValue(cards[j]) == GetCardLogicValue(cards[i])) ++j;
      if (j - i > 4)
        for (int k = i; k < j; ++k) out[n++] = cards[k];
      i = j;
    }
  }
  // Exactly count bytes are written back, since every card went into some block or into a long
  // run.
  std::memcpy(cards, out, count);
}

void CLaiZiDouDiZhuGameLogic::SortCardListEx(uint8_t* cards, int count, int mode) const {
  if (cards == nullptr || count <= 0 || count > kLaiZiMaxCards) return;
  SortByValue(cards, count, mode);
  // With no wildcard value set, the result is the same as SortByValue.
  if (m_cbLaiZiValue == 0) return;
  uint8_t out[kLaiZiMaxCards];
  int n = 0;
  // Two passes keep the sort order among the wildcards and among the other cards.
  for (int i = 0; i < count; ++i)
    if (IsLaiZiCard(cards[i])) out[n++] = cards[i];
  for (int i = 0; i < count; ++i)
    if (!IsLaiZiCard(cards[i])) out[n++] = cards[i];
  std::memcpy(cards, out, count);
}

void CLaiZiDouDiZhuGameLogic::AnalyseBlocks(const uint8_t* cards, int count,
                                            LaiZiAnalyseResult& a) {
  // Counts are never reset here, so the caller passes a fresh analysis; the sorted copy puts
  // groups side by side, highest first.
  if (cards == nullptr || count <= 0 || count > kLaiZiMaxCards) return;
  uint8_t work[kLaiZiMaxCards];
  std::memcpy(work, cards, count);
  SortByValue(work, count, 0);
  for (int i = 0; i < count;) {
    const uint8_t v = GetCardLogicValue(work[i]);
    int s = 1;
    while (i + s < count && GetCardLogicValue(work[i + s]) == v) ++s;
    int32_t* blocks = nullptr;
    uint8_t* dest = nullptr;
    switch (s) {
      case 1: blocks = &a.singleCount, dest = a.singleCards; break;
      case 2: blocks = &a.pairCount, dest = a.pairCards; break;
      case 3: blocks = &a.threeCount, dest = a.threeCards; break;
      case 4: blocks = &a.fourCount, dest = a.fourCards; break;
      default: break;
    }
    // A run of five or more has no block pointer and is skipped. A group that would overrun its
    // array is dropped.
    if (blocks != nullptr && (*blocks + 1) * s <= kLaiZiMaxCards) {
      std::memcpy(dest + *blocks * s, work + i, s);
      ++*blocks;
    }
    i += s;
  }
}

void CLaiZiDouDiZhuGameLogic::GetAllLineCard(const uint8_t* cards, int count, uint8_t* out,
                                             int& outCount) {
  outCount = 0;
  if (cards == nullptr || out == nullptr || count < 0 || count > kLaiZiMaxCards) return;
  // Straights know no wildcards: the plain rules take them.
  static const GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic plain;
  uint8_t n = 0;
  plain.GetAllLineCard(cards, static_cast<uint8_t>(count), out, n);
  outCount = n;
}

bool CLaiZiDouDiZhuGameLogic::RemoveCardFromDeck(const uint8_t* remove, int removeCount,
                                                 uint8_t* from, int fromCount) {
  // The same removal with the deck size as the limit instead of 20.
  return cards::RemoveCards(remove, removeCount, from, fromCount, cards::kDeckCards);
}

bool CLaiZiDouDiZhuGameLogic::RemoveCard(const uint8_t* remove, int removeCount, uint8_t* from,
                                         int fromCount) {
  return cards::RemoveCards(remove, removeCount, from, fromCount, kLaiZiMaxCards);
}

// ---------------------------------------------------------------------------------------------
// Dealing

uint8_t CLaiZiDouDiZhuGameLogic::RandCard() {
  // Each call draws independently, so repeats are possible.
  return cards::kDeck[cards::Rand() % cards::kDeckCards];
}

void CLaiZiDouDiZhuGameLogic::RandLaiZiCard() {
  // Draws from the first 52 deck entries only. A byte outside ace to king would clear the
  // wildcard.
  SetLaiZiCard(cards::kDeck[cards::Rand() % 52]);
}

namespace {

// Draws `take` cards without replacement from pool[0 .. size): each draw takes a random index
// and moves the last undrawn card into its place.
void DrawWithoutReplacement(uint8_t* pool, int size, uint8_t* out, int take) {
  // A take larger than the pool stops when the pool is empty. Example: pool {a,b,c}, k=0 gives a
  // and leaves {c,b}.
  for (int i = 0; i < take && size > 0; ++i) {
    const int k = cards::Rand() % size;
    out[i] = pool[k];
    pool[k] = pool[--size];
  }
}

}  // namespace

void CLaiZiDouDiZhuGameLogic::RandCardList(uint8_t* out, int count) {
  if (out == nullptr || count < 1 || count > cards::kDeckCards) return;
  uint8_t pool[cards::kDeckCards];
  // Only the first count deck cards enter the pool, so the result is a shuffle of that prefix.
  std::memcpy(pool, cards::kDeck, count);
  DrawWithoutReplacement(pool, count, out, count);
}

void CLaiZiDouDiZhuGameLogic::RandHighCardList(uint8_t* out) {
  if (out == nullptr) return;
  // 38 = 8 (values 1 and 2 in four suits) + 2 jokers + 12 (7 to 9) + 16 (10 to 13).
  uint8_t pool[38];
  int n = 0;
  for (int s = 0; s < 4; ++s) pool[n++] = static_cast<uint8_t>(s * 16 + 1), pool[n++] = static_cast<uint8_t>(s * 16 + 2);
  pool[n++] = cards::kSmallJoker;
  pool[n++] = cards::kBigJoker;
  for (int s = 0; s < 4; ++s)
    for (int v = 7; v <= 9; ++v) pool[n++] = static_cast<uint8_t>(s * 16 + v);
  for (int s = 0; s < 4; ++s)
    for (int v = 10; v <= 13; ++v) pool[n++] = static_cast<uint8_t>(s * 16 + v);
  DrawWithoutReplacement(pool, n, out, 17);
}

// ---------------------------------------------------------------------------------------------
// Readings

uint8_t CLaiZiDouDiZhuGameLogic::GetReadingType(const LaiZiAnalyseResult& a,
                                                const uint8_t* reading, int c,
                                                const uint8_t* play) const {
  if (c <= 0) return LZ_INVALID;
  if (c == 1) return LZ_SINGLE;
  if (c == 2) {
    // The rocket is recognised only in this byte order.
    if (reading[0] == 0x4F && reading[1] == 0x4E) return LZ_ROCKET;
    if (GetCardLogicValue(reading[0]) == GetCardLogicValue(reading[1])) return LZ_PAIR;
    const bool joker = reading[0] >= 0x4E || reading[1] >= 0x4E;
    // Two different values still make a pair when neither is a joker and one is a wildcard.
    if (!joker && (IsLaiZiCard(reading[0]) || IsLaiZiCard(reading[1]))) return LZ_PAIR;
    return LZ_INVALID;
  }
  // Blocks are stored highest first; a run may not start at 15 or above, and each block is one
  // below the last: K, Q, J of threes is in a row.
  auto inRow = [](const uint8_t* blocks, int size, int n) {
    const int top = GetCardLogicValue(blocks[0]);
    if (top >= 15) return false;
    for (int i = 1; i < n; ++i)
      if (GetCardLogicValue(blocks[i * size]) != top - i) return false;
    return true;
  };
  const int F = a.fourCount, T = a.threeCount, P = a.pairCount, S = a.singleCount;
  if (F >= 1) {
    if (F >= 2) return LZ_INVALID;
    // The play's wildcards decide, not the reading: none gives a natural bomb, all four give four
    // wildcards, anything else a soft bomb.
    if (c == 4) {
      const int w = CountLaiZi(play, c);
      return w == 0 ? LZ_NATURAL_BOMB : w == 4 ? LZ_FOUR_LAIZI : LZ_SOFT_BOMB;
    }
    if (c == 6 && S == 2) return LZ_FOUR_WITH_SINGLES;
    if (c == 8 && P == 2) return LZ_FOUR_WITH_PAIRS;
    return LZ_INVALID;
  }
  if (T >= 1) {
    if (T == 1 && c == 3) return LZ_THREE;
    // A single three with extra cards skips the row check. Two or more threes must be consecutive.
    if (T >= 2 && !inRow(a.threeCards, 3, T)) return LZ_INVALID;
    if (3 * T == c) return LZ_THREE_STRAIGHT;
    // Example: two threes in a row plus two singles, c = 8.
    if (4 * T == c && S == T) return LZ_THREE_WITH_SINGLES;
    if (5 * T == c && P == T) return LZ_THREE_WITH_PAIRS;
    return LZ_INVALID;
  }
  // One or two pairs fall through to the straight check, which then fails because S is not c.
  if (P >= 3) return inRow(a.pairCards, 2, P) && 2 * P == c ? LZ_PAIR_STRAIGHT : LZ_INVALID;
  if (S >= 5 && S == c && inRow(a.singleCards, 1, S)) return LZ_STRAIGHT;
  return LZ_INVALID;
}

uint32_t CLaiZiDouDiZhuGameLogic::GetCardType(const uint8_t* cards, int count) const {
  // An empty list has no type even though it is a valid list.
  if (!ValidList(cards, count) || count == 0) return 0;
  PlaySummary s;
  laizi_detail::Summarize(*this, cards, count, s);
  return s.mask;
}

void CLaiZiDouDiZhuGameLogic::EnumerateReadings(const uint8_t* cards, int count,
                                                LaiZiReadings& readings, int type) const {
  readings = LaiZiReadings();
  // Only types 1 to 12 can be enumerated; four wildcards and the rocket have none to list.
  if (!ValidList(cards, count) || count == 0 || type < LZ_SINGLE || type > LZ_NATURAL_BOMB)
    return;
  laizi_detail::Enumerate(*this, cards, count, type, readings);
}

bool CLaiZiDouDiZhuGameLogic::CompareCard(const uint8_t* first, const uint8_t* next,
                                          int firstCount, int nextCount) const {
  if (!ValidList(next, nextCount) || !ValidList(first, firstCount)) return false;
  PlaySummary sN, sF;
  laizi_detail::Summarize(*this, next, nextCount, sN);
  laizi_detail::Summarize(*this, first, firstCount, sF);
  return laizi_detail::Beats(sF, firstCount, sN, nextCount);
}

namespace laizi_detail {

bool Beats(const PlaySummary& sF, int firstCount, const PlaySummary& sN, int nextCount) {
  const uint32_t mN = sN.mask, mF = sF.mask;
  // A play with no reading never wins.
  if (mN == 0) return false;
  // A rocket is never beaten, not even by a rocket.
  if (mF & LaiZiMaskBit(LZ_ROCKET)) return false;
  if (mN & LaiZiMaskBit(LZ_ROCKET)) return true;

  // Finds the highest type bit from four wildcards down. The rocket has already been handled
  // above.
  auto highest = [](uint32_t m) {
    for (int t = LZ_FOUR_LAIZI; t >= LZ_SINGLE; --t)
      if (m & LaiZiMaskBit(t)) return t;
    return 0;
  };
  const int tF = highest(mF), tN = highest(mN);
  // When either play's top type is a bomb rank, a higher rank decides at once: a natural bomb (12)
  // beats a soft bomb (11). Equal ranks go on to the key check.
  if (tF >= LZ_SOFT_BOMB || tN >= LZ_SOFT_BOMB) {
    if (tF > tN) return false;
    if (tF < tN) return true;
  }
  const uint32_t bombBits = LaiZiMaskBit(LZ_SOFT_BOMB) | LaiZiMaskBit(LZ_NATURAL_BOMB);
  // Without a bomb, the plays must share a type and be the same length.
  if (((mF & mN) == 0 || firstCount != nextCount) && ((mF | mN) & bombBits) == 0) return false;

  int t = 0;
  // A bomb type is taken from next's mask; first is known not to rank higher.
  if (mN & LaiZiMaskBit(LZ_NATURAL_BOMB)) {
    t = LZ_NATURAL_BOMB;
  } else if (mN & LaiZiMaskBit(LZ_SOFT_BOMB)) {
    t = LZ_SOFT_BOMB;
  } else if (firstCount == nextCount) {
    // The lowest type both plays can be read as, so that each play counts with a reading of it.
    for (int k = LZ_SINGLE; k <= LZ_FOUR_WITH_PAIRS && t == 0; ++k)
      if (mN & mF & LaiZiMaskBit(k)) t = k;
  }
  if (t == 0) return false;
  // Both plays hold type t here: the shared type, or the bomb type both tops agree on.
  return sN.key[t] > sF.key[t];
}

}  // namespace laizi_detail

void CLaiZiDouDiZhuGameLogic::ChangeCard(uint32_t mask, const uint8_t* cards, int count,
                                         uint8_t* out) const {
  if (out == nullptr) return;
  // Only the first four bytes are cleared here.
  std::memset(out, 0, 4);
  if (!ValidList(cards, count) || count < 1) return;
  bool anyWild = false;
  for (int i = 0; i < count; ++i) anyWild |= IsLaiZiCard(cards[i]);
  // A play with no wildcards is written out unchanged.
  if (!anyWild) {
    std::memcpy(out, cards, count);
    return;
  }
  if (mask & LaiZiMaskBit(LZ_ROCKET)) std::memcpy(out, cards, count < 4 ? count : 4);

  // Bombs come first so that a play that can be a bomb is shown as one.
  static constexpr int kOrder[] = {LZ_NATURAL_BOMB, LZ_SOFT_BOMB, LZ_SINGLE, LZ_PAIR,
                                   LZ_THREE, LZ_STRAIGHT, LZ_PAIR_STRAIGHT, LZ_THREE_STRAIGHT,
                                   LZ_THREE_WITH_SINGLES, LZ_THREE_WITH_PAIRS,
                                   LZ_FOUR_WITH_SINGLES, LZ_FOUR_WITH_PAIRS};
  int type = 0;
  for (int t : kOrder) {
    if (mask & LaiZiMaskBit(t)) {
      type = t;
      break;
    }
  }
  // A mask holding none of the listed types leaves the output cleared.
  if (type == 0) return;
  LaiZiReadings r;
  // first holds, for each block kind, the blocks of the first reading of that type that holds it.
  EnumerateReadings(cards, count, r, type);
  const LaiZiAnalyseResult& a = r.first;
  switch (type) {
    case LZ_NATURAL_BOMB:
    case LZ_SOFT_BOMB: std::memcpy(out, a.fourCards, 4); break;
    case LZ_SINGLE: out[0] = a.singleCards[0]; break;
    case LZ_PAIR: std::memcpy(out, a.pairCards, 2); break;
    case LZ_THREE: std::memcpy(out, a.threeCards, 3); break;
    case LZ_STRAIGHT: std::memcpy(out, a.singleCards, count); break;
    case LZ_PAIR_STRAIGHT: std::memcpy(out, a.pairCards, count); break;
    case LZ_THREE_STRAIGHT: std::memcpy(out, a.threeCards, count); break;
    case LZ_THREE_WITH_SINGLES: {
      // Example: 8 cards give k = 2, so 6 cards from threes and then 2 singles.
      const int k = count / 4;
      std::memcpy(out, a.threeCards, 3 * k);
      std::memcpy(out + 3 * k, a.singleCards, k);
      break;
    }
    case LZ_THREE_WITH_PAIRS: {
      const int k = count / 5;
      std::memcpy(out, a.threeCards, 3 * k);
      std::memcpy(out + 3 * k, a.pairCards, 2 * k);
      break;
    }
    case LZ_FOUR_WITH_SINGLES:
      std::memcpy(out, a.fourCards, 4);
      // The kicker cards are copied only when the reading holds enough of them.
      if (a.singleCount >= 2) std::memcpy(out + 4, a.singleCards, 2);
      break;
    case LZ_FOUR_WITH_PAIRS:
      std::memcpy(out, a.fourCards, 4);
      if (a.pairCount >= 2) std::memcpy(out + 4, a.pairCards, 4);
      break;
    default: break;
  }
}

}  // namespace GAME_LOGIC_LAIZIDOUDIZHU
