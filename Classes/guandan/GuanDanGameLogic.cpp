/*
 * Implements the Guan Dan card rules on card bytes whose low nibble is the face value and whose
 * high nibble is the colour. The level value in m_mainValue sets the logic values and the wildcard
 * test. It also sets the two sort orders, which BuildSortOrders rebuilds whenever the level
 * changes. Typing and comparison rely on lists sorted by logic value: AnalyseCardBlocks groups
 * equal neighbours into runs, GetCardType classifies a play from those runs, and CompareCard ranks
 * ordinary plays within their type and bombs, straight flushes and four jokers across types.
 * SubstituteWildcards rewrites a play's wildcards as the cards they stand for, trying a same-value
 * fill, then a triple with pair, then a sequence.
 */
#include "Classes/guandan/GuanDanGameLogic.h"

#include <cstring>
#include <initializer_list>

#include "Classes/common/Cards.h"
#include "Classes/common/Random.h"

const uint8_t CardDeck108[kGuanDanDeckSize] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
    0x4E, 0x4F,
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D,
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
    0x4E, 0x4F,
};

namespace {

constexpr uint8_t kSmallJoker = ::cards::kSmallJoker;
constexpr uint8_t kBigJoker = ::cards::kBigJoker;
// Answer of GetSameColor when the list is empty or null, or mixes colours.
constexpr uint8_t kNoColor = 0xF0;

inline uint8_t FaceValue(uint8_t card) { return card & 0x0F; }
inline uint8_t Colour(uint8_t card) { return card & 0xF0; }
// Faces 14 and 15 are the jokers' faces here; GetCardLogicValue ranks them 17 and 18, above every
// suited card.
inline bool IsJokerFace(uint8_t face) { return face == 14 || face == 15; }

}  // namespace

bool CGuanDanGameLogic::IsValidCard(uint8_t card) { return ::cards::IsValidCard(card); }

bool CGuanDanGameLogic::AreValidCards(const uint8_t* cards, uint8_t count) {
  return ::cards::AreValidCards(cards, count, 255);
}

// Only the level card of colour 0x20 is wild; the same face in other colours is an ordinary level
// card with logic value 15.
bool CGuanDanGameLogic::IsWildcard(uint8_t card) const {
  return FaceValue(card) == m_mainValue && Colour(card) == 0x20;
}

// The level test comes first, so a level card outranks the ace even when the level is 1. With the
// default level 2, a 2 is 15, an ace 14 and the joker faces 17 and 18, while other faces keep
// their face value.
uint8_t CGuanDanGameLogic::GetCardLogicValue(uint8_t card) const {
  const uint8_t face = FaceValue(card);
  if (face == m_mainValue) return 15;
  if (face == 1) return 14;
  if (face == 14) return 17;
  if (face == 15) return 18;
  return face;
}

// total counts every nonzero byte, but the value cells skip face 0 (value index -1) and colour
// indexes of 5 or more, so total can exceed the sum of the value totals.
void CGuanDanGameLogic::AnalyseDistribution(const uint8_t* cards, uint8_t count,
                                            CardDistribution& out) {
  std::memset(&out, 0, sizeof(out));
  if (cards == nullptr) return;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t card = cards[i];
    if (card == 0) continue;
    ++out.total;
    const int value = GetCardValueIndex(card);
    const uint8_t colour = GetCardColorIndex(card);
    if (value < 0 || colour >= kGuanDanColorCount) continue;
    ++out.counts[value][colour];
    ++out.counts[value][kDistValueTotal];
  }
}

// Expects cards sorted by logic value so that equal values sit side by side; for example, logic
// values 15 15 9 9 9 5 give one run each of lengths 2, 3 and 1. The record is built locally and
// copied out only at the end, so an early return leaves out all zero.
void CGuanDanGameLogic::AnalyseCardBlocks(const uint8_t* cards, uint8_t count,
                                          CardBlockResult& out) const {
  std::memset(&out, 0, sizeof(out));
  if (count > kGuanDanMaxCards || (count > 0 && cards == nullptr)) return;
  CardBlockResult result;
  std::memset(&result, 0, sizeof(result));
  uint8_t i = 0;
  while (i < count) {
    const uint8_t logic = GetCardLogicValue(cards[i]);
    uint8_t len = 1;
    while (i + len < count && GetCardLogicValue(cards[i + len]) == logic) ++len;
    if (len > kGuanDanMaxRun) return;  // no such run in a real hand
    const uint8_t k = len - 1;
    // Each run lands after the earlier runs of the same length; the offset stays within 28 because
    // the runs together never exceed count cards.
    std::memcpy(&result.blockCards[k][result.blockCount[k] * len], &cards[i], len);
    ++result.blockCount[k];
    i += len;
  }
  out = result;
}

namespace {

// Keys each byte by its low nibble alone, so mode 2 ignores colour and level and can be built once
// at compile time.
constexpr ::cards::CardOrder MakeFaceOrder() {
  uint8_t keys[256] = {};
  for (int b = 0; b < 256; ++b) keys[b] = static_cast<uint8_t>(b & 0x0F);
  return ::cards::MakeCardOrder(keys);
}
constexpr ::cards::CardOrder kFaceOrder = MakeFaceOrder();

}  // namespace

CGuanDanGameLogic::CGuanDanGameLogic() { BuildSortOrders(); }

void CGuanDanGameLogic::SetMainValue(uint8_t value) {
  m_mainValue = value;
  BuildSortOrders();
}

// Logic values depend on m_mainValue, so both orders must be rebuilt after each level change; the
// constructor calls this so that the orders exist for the default level.
void CGuanDanGameLogic::BuildSortOrders() {
  uint8_t logic[256], colourLogic[256];
  for (int b = 0; b < 256; ++b) {
    const uint8_t card = static_cast<uint8_t>(b);
    logic[b] = GetCardLogicValue(card);
    // As a byte: the colour nibble plus a logic value of at most 18 (wraps for colour 0xF0).
    colourLogic[b] = static_cast<uint8_t>(Colour(card) + GetCardLogicValue(card));
  }
  m_logicOrder = ::cards::MakeCardOrder(logic);
  m_colourLogicOrder = ::cards::MakeCardOrder(colourLogic);
}

// Takes an int count with no 28-card limit, so it can sort a whole pool of cards.
void CGuanDanGameLogic::SortCardsByLogic(uint8_t* cards, int count) const {
  if (cards == nullptr || count < 2) return;
  ::cards::SortCardsByOrder(cards, count, m_logicOrder);
}

void CGuanDanGameLogic::SortCardList(uint8_t* cards, uint8_t count, uint8_t mode) const {
  if (cards == nullptr || count > kGuanDanMaxCards || mode > 3 || count < 2) return;
  const ::cards::CardOrder& order =
      mode == 2 ? kFaceOrder : mode == 3 ? m_colourLogicOrder : m_logicOrder;
  ::cards::SortCardsByOrder(cards, count, order);
  // Mode 1 then regroups the logic-sorted list by run length, longest runs first: for example, K K
  // 9 9 9 5 becomes 9 9 9 K K 5, and runs of equal length keep their logic order.
  if (mode != 1) return;

  CardBlockResult blocks;
  AnalyseCardBlocks(cards, count, blocks);
  uint8_t rewritten[kGuanDanMaxCards];
  uint8_t n = 0;
  for (int k = kGuanDanMaxRun - 1; k >= 0; --k) {
    const int len = blocks.blockCount[k] * (k + 1);
    std::memcpy(&rewritten[n], blocks.blockCards[k], len);
    n += len;
  }
  // A list whose runs could not be analysed keeps its logic-value order.
  if (n == count) std::memcpy(cards, rewritten, count);
}

// cards must have room for count + 1 bytes; the count check keeps the grown list at 28 cards or
// fewer.
bool CGuanDanGameLogic::AddCard(uint8_t card, uint8_t* cards, uint8_t count) const {
  if (cards == nullptr || count >= kGuanDanMaxCards || !IsValidCard(card)) return false;
  cards[count] = card;
  SortCardList(cards, count + 1, 0);
  return true;
}

bool CGuanDanGameLogic::SplitWildcards(const uint8_t* cards, uint8_t count,
                                       WildcardSplit& out) const {
  std::memset(&out, 0, sizeof(out));
  if (count > kGuanDanMaxCards || (count > 0 && cards == nullptr)) return false;
  WildcardSplit split;
  std::memset(&split, 0, sizeof(split));
  for (uint8_t i = 0; i < count; ++i) {
    if (IsWildcard(cards[i])) {
      // A third wildcard fails and leaves out zeroed, because out was cleared first and split is
      // copied out only on success.
      if (split.wildcardCount == kGuanDanMaxWildcards) return false;
      split.wildcards[split.wildcardCount++] = cards[i];
    } else {
      split.others[split.otherCount++] = cards[i];
    }
  }
  out = split;
  return true;
}

uint8_t CGuanDanGameLogic::GetSameColor(const uint8_t* cards, uint8_t count) {
  if (count == 0 || cards == nullptr) return kNoColor;
  const uint8_t colour = Colour(cards[0]);
  for (uint8_t i = 1; i < count; ++i) {
    if (Colour(cards[i]) != colour) return kNoColor;
  }
  return colour;
}

// The first card after the face-value sort is read as the top face, and only the first card of
// each group is checked, so callers pass lists whose groups already hold one value each, as
// GetCardType's block cards do. A top face of 14 or more never starts a sequence.
bool CGuanDanGameLogic::IsConsecutive(const uint8_t* cards, uint8_t count,
                                      uint8_t groupSize) const {
  if (cards == nullptr || groupSize == 0 || count == 0 || count > kGuanDanMaxCards) return false;
  if (count % groupSize != 0) return false;
  uint8_t copy[kGuanDanMaxCards];
  std::memcpy(copy, cards, count);
  SortCardList(copy, count, 2);
  const uint8_t top = FaceValue(copy[0]);
  if (top >= 14) return false;
  for (int i = 1; i < count / groupSize; ++i) {
    const uint8_t face = FaceValue(copy[i * groupSize]);
    // The ace follows the king (10-J-Q-K-A); as the lowest face value it also
    // ends A-2-3-4-5.
    if (face != top - i && !(face == 1 && top == 13)) return false;
  }
  return true;
}

// Pairs and triples compare the faces of the first and last cards, so the list must be sorted;
// counts 4 to 10 go through the run analysis, and longer lists are invalid.
uint8_t CGuanDanGameLogic::GetCardType(const uint8_t* cards, uint8_t count) const {
  if (count == 0 || count > kGuanDanMaxCards || !AreValidCards(cards, count)) {
    return GD_TYPE_INVALID;
  }
  switch (count) {
    case 1: return GD_TYPE_SINGLE;
    case 2: return FaceValue(cards[0]) == FaceValue(cards[1]) ? GD_TYPE_PAIR : GD_TYPE_INVALID;
    case 3: return FaceValue(cards[0]) == FaceValue(cards[2]) ? GD_TYPE_TRIPLE : GD_TYPE_INVALID;
    default: break;
  }
  if (count > kGuanDanMaxRun) return GD_TYPE_INVALID;

  CardBlockResult blocks;
  AnalyseCardBlocks(cards, count, blocks);
  // Four jokers are matched byte for byte in sorted order, big jokers first.
  if (count == 4 && cards[0] == kBigJoker && cards[1] == kBigJoker && cards[2] == kSmallJoker &&
      cards[3] == kSmallJoker) {
    return GD_TYPE_FOUR_JOKERS;
  }
  // A single run spanning all count cards is a bomb of 4 to 10 cards; it is tested before the
  // five-card types, so five of a kind is a bomb.
  if (blocks.blockCount[count - 1] == 1) return GD_TYPE_BOMB;
  if (count == 5) {
    // Five runs of one card mean five distinct logic values, which must also be consecutive faces.
    if (blocks.blockCount[0] == 5 && IsConsecutive(cards, 5, 1)) {
      return GetSameColor(cards, 5) != kNoColor ? GD_TYPE_STRAIGHT_FLUSH : GD_TYPE_STRAIGHT;
    }
    return blocks.blockCount[1] == 1 && blocks.blockCount[2] == 1 ? GD_TYPE_TRIPLE_WITH_PAIR
                                                                    : GD_TYPE_INVALID;
  }
  if (count == 6) {
    // blockCards[1] holds the three pairs back to back, so IsConsecutive steps through it two
    // cards at a time.
    if (blocks.blockCount[1] == 3 && IsConsecutive(blocks.blockCards[1], 6, 2)) {
      return GD_TYPE_PAIR_STRAIGHT;
    }
    if (blocks.blockCount[2] == 2 && IsConsecutive(blocks.blockCards[2], 6, 3)) {
      return GD_TYPE_TRIPLE_STRAIGHT;
    }
  }
  return GD_TYPE_INVALID;
}

// Only a strictly higher logic value wins; an equal card does not beat.
bool CGuanDanGameLogic::CompareSingle(uint8_t firstCard, uint8_t nextCard) const {
  return GetCardLogicValue(nextCard) > GetCardLogicValue(firstCard);
}

namespace {

// Highest face value, the ace counting 1 when a 2 is in the list, else 14.
int SequenceKey(const uint8_t* cards, uint8_t count) {
  bool hasTwo = false;
  for (uint8_t i = 0; i < count; ++i) hasTwo = hasTwo || FaceValue(cards[i]) == 2;
  int key = 0;
  for (uint8_t i = 0; i < count; ++i) {
    int face = FaceValue(cards[i]);
    // For example, A 2 3 4 5 gives 5, 10 J Q K A gives 14, and A A 2 2 3 3 gives 3.
    if (face == 1) face = hasTwo ? 1 : 14;
    if (face > key) key = face;
  }
  return key;
}

}  // namespace

// Only the top keys are compared; the counts just bound each scan, and equal keys do not beat.
bool CGuanDanGameLogic::CompareStraight(const uint8_t* first, const uint8_t* next,
                                        uint8_t firstCount, uint8_t nextCount) {
  if (first == nullptr || next == nullptr) return false;
  return SequenceKey(next, nextCount) > SequenceKey(first, firstCount);
}

bool CGuanDanGameLogic::CompareCard(const uint8_t* first, const uint8_t* next, uint8_t firstCount,
                                    uint8_t nextCount) const {
  if (firstCount > kGuanDanMaxCards || nextCount > kGuanDanMaxCards ||
      !AreValidCards(first, firstCount) || !AreValidCards(next, nextCount)) {
    return false;
  }
  const uint8_t tf = GetCardType(first, firstCount);
  const uint8_t tn = GetCardType(next, nextCount);
  // Any valid play beats an invalid table; an invalid next always ends in false further down.
  if (tf == GD_TYPE_INVALID && tn != GD_TYPE_INVALID) return true;

  // Below straight flush the types must match. Triple with pair compares the triple card
  // blockCards[2][0]; singles, pairs and triples compare their first cards, which all share one
  // value.
  if (tf < GD_TYPE_STRAIGHT_FLUSH && tn < GD_TYPE_STRAIGHT_FLUSH) {
    if (tf != tn || tf == GD_TYPE_INVALID) return false;
    switch (tf) {
      case GD_TYPE_STRAIGHT:
      case GD_TYPE_PAIR_STRAIGHT:
      case GD_TYPE_TRIPLE_STRAIGHT:
        return CompareStraight(first, next, firstCount, nextCount);
      case GD_TYPE_TRIPLE_WITH_PAIR: {
        CardBlockResult a, b;
        AnalyseCardBlocks(first, firstCount, a);
        AnalyseCardBlocks(next, nextCount, b);
        return GetCardLogicValue(b.blockCards[2][0]) > GetCardLogicValue(a.blockCards[2][0]);
      }
      default:
        return GetCardLogicValue(next[0]) > GetCardLogicValue(first[0]);
    }
  }

  // Nothing beats four jokers, not even four jokers.
  if (tf == GD_TYPE_FOUR_JOKERS) return false;
  if (tn == GD_TYPE_FOUR_JOKERS) return true;
  if (tn < GD_TYPE_STRAIGHT_FLUSH) return false;
  if (tf < GD_TYPE_STRAIGHT_FLUSH) return true;
  // Among bombs and straight flushes, more cards win: a six-card bomb beats a straight flush,
  // which in turn beats a four-card bomb; at five cards each, the straight flush beats the bomb.
  if (firstCount != nextCount) return nextCount > firstCount;
  if (tf != tn) return tn == GD_TYPE_STRAIGHT_FLUSH;
  if (tn == GD_TYPE_BOMB) return GetCardLogicValue(next[0]) > GetCardLogicValue(first[0]);
  return CompareStraight(first, next, firstCount, nextCount);
}

bool CGuanDanGameLogic::SubstituteWildcards(const uint8_t* cards, uint8_t count,
                                            uint8_t* out) const {
  if (out == nullptr || (count > 0 && cards == nullptr)) return false;
  // The copy is made before any limit check, so the buffer must hold any 8-bit count.
  uint8_t input[255];
  if (count > 0) std::memcpy(input, cards, count);
  // On failure the original cards are written back, so out still holds the unchanged play.
  const auto keepCopy = [&]() {
    if (count > 0) std::memmove(out, input, count);
    return false;
  };
  if (count > kGuanDanMaxCards || !AreValidCards(input, count)) return keepCopy();

  uint8_t others[kGuanDanMaxCards];
  uint8_t o = 0, w = 0;
  for (uint8_t i = 0; i < count; ++i) {
    if (IsWildcard(input[i])) {
      ++w;
    } else {
      others[o++] = input[i];
    }
  }
  // A play without wildcards, or made only of wildcards, has nothing to stand in for.
  if (w == 0 || o == 0) return keepCopy();

  // One value: pairs, triples and bombs.
  const uint8_t firstLogic = GetCardLogicValue(others[0]);
  // Wildcards copy others[0] byte for byte and go in front, so a wild level card with 9 9 becomes
  // 9 9 9; joker faces are excluded because wildcards never stand for them.
  bool oneValue = !IsJokerFace(FaceValue(others[0]));
  for (uint8_t i = 1; oneValue && i < o; ++i) oneValue = GetCardLogicValue(others[i]) == firstLogic;
  if (oneValue) {
    if (count > kGuanDanMaxRun) return keepCopy();
    for (uint8_t i = 0; i < w; ++i) out[i] = others[0];
    std::memcpy(out + w, others, o);
    return true;
  }

  // Longest run of neighbouring others with one logic value.
  uint8_t longest = 1, run = 1;
  // Relies on others keeping the play's sorted order, so equal values are neighbours.
  for (uint8_t i = 1; i < o; ++i) {
    run = GetCardLogicValue(others[i]) == GetCardLogicValue(others[i - 1]) ? run + 1 : 1;
    if (run > longest) longest = run;
  }

  // Five cards with no run longer than three first try a triple with pair; if that fails, a
  // longest run of 1 still goes on to try a straight.
  if (count == 5 && longest <= 3) {
    uint8_t result[5];
    if (SubstituteTripleWithPair(others, o, w, result)) {
      std::memcpy(out, result, 5);
      return true;
    }
  }

  const uint8_t g = longest;
  // Longest run 1 with five cards makes a straight, and 2 or 3 with six cards makes a pair or
  // triple straight; anything else is left as it was.
  if (!((g == 1 && count == 5) || ((g == 2 || g == 3) && count == 6))) return keepCopy();
  uint8_t result[6];
  if (!SubstituteSequence(others, o, w, g, result)) return keepCopy();
  std::memcpy(out, result, count);
  return true;
}

// others must hold exactly two faces, the first card's x and the last card's y, and x always has
// at least one card.
bool CGuanDanGameLogic::SubstituteTripleWithPair(const uint8_t* others, uint8_t o, uint8_t w,
                                                 uint8_t* out) const {
  const uint8_t x = FaceValue(others[0]);
  const uint8_t y = FaceValue(others[o - 1]);
  if (x == y) return false;
  uint8_t p = 0, q = 0;
  for (uint8_t i = 0; i < o; ++i) {
    const uint8_t face = FaceValue(others[i]);
    if (face == x) {
      ++p;
    } else if (face == y) {
      ++q;
    } else {
      return false;
    }
  }
  // Wildcards never stand for jokers; a fill that would be a joker goes to the
  // other value. Two wildcards beside a pair and a single (K K 5) make the
  // higher value the triple: one wildcard to each value.
  const bool xJoker = IsJokerFace(x), yJoker = IsJokerFace(y);
  // The first guess sends every wildcard to x unless x is already a triple or face 15. For
  // example, K K K 5 with one wildcard sends it to y and gives K K K 5 5 at once.
  uint8_t toX = (p == 3 || x == 15) ? 0 : w;
  if (toX > 0 && xJoker) toX = 0;
  if (toX == 0 && yJoker) toX = w;
  uint8_t toY = w - toX;
  // A layout counts only if it yields exactly a triple and a pair and puts no fill on a joker
  // face.
  const auto layoutOk = [&](uint8_t a, uint8_t b) {
    if ((a > 0 && xJoker) || (b > 0 && yJoker)) return false;
    return (p + a == 3 && q + b == 2) || (p + a == 2 && q + b == 3);
  };
  if (!layoutOk(toX, toY)) {
    bool found = false;
    // The triple on the higher value first.
    for (int a = w; a >= 0 && !found; --a) {
      const int b = w - a;
      if (p + a == 3 && layoutOk(a, b)) {
        toX = a, toY = b, found = true;
      }
    }
    for (int a = w; a >= 0 && !found; --a) {
      if (layoutOk(a, w - a)) toX = a, toY = w - a, found = true;
    }
    if (!found) return false;
  }
  // Output order is the x cards, x fills, y fills, then the y cards.
  uint8_t n = 0;
  for (uint8_t i = 0; i < p; ++i) out[n++] = others[i];
  for (uint8_t i = 0; i < toX; ++i) out[n++] = x;  // colour 0x00
  for (uint8_t i = 0; i < toY; ++i) out[n++] = y;
  for (uint8_t i = p; i < o; ++i) out[n++] = others[i];
  return true;
}

// Walks faces in two orders, ace-low upward and ace-high downward. Faces are skipped until the
// first held one; after that, each face takes all its held cards and is filled up to g with
// wildcards in the first other's colour. For example, J Q K with two wildcards fails upward (J Q K
// A leaves one wildcard) but succeeds downward as 9 10 J Q K.
bool CGuanDanGameLogic::SubstituteSequence(const uint8_t* others, uint8_t o, uint8_t w,
                                           uint8_t g, uint8_t* out) const {
  CardDistribution dist;
  AnalyseDistribution(others, o, dist);
  const uint8_t fillColour = Colour(others[0]);
  const uint8_t count = o + w;
  static const uint8_t kUpward[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1};
  static const uint8_t kDownward[14] = {1, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  for (const uint8_t* order : {kUpward, kDownward}) {
    // Each order starts from a fresh copy, because taking a face clears its counts.
    CardDistribution left = dist;
    uint8_t wildLeft = w, othersLeft = o, n = 0;
    for (int step = 0; step < 14; ++step) {
      const uint8_t face = order[step];
      uint8_t* counts = left.counts[face - 1];
      const uint8_t held = counts[kDistValueTotal];
      if (n == 0 && held == 0) continue;
      // Stops when a face cannot reach g cards even with the remaining wildcards.
      if (held + wildLeft < g) break;
      // Stops before out could pass count bytes, even when a face holds more than g cards.
      if (n + (held > g ? held : g) > count) break;
      for (uint8_t c = 0; c < 4; ++c) {
        for (uint8_t k = 0; k < counts[c]; ++k) out[n++] = MakeCard(face - 1, c);
        counts[c] = 0;
      }
      counts[kDistValueTotal] = 0;
      othersLeft -= held;
      for (uint8_t k = held; k < g; ++k) {
        out[n++] = static_cast<uint8_t>(fillColour | face);
        --wildLeft;
      }
    }
    // Success needs every wildcard and every other card used and exactly count cards written.
    if (wildLeft == 0 && othersLeft == 0 && n == count) {
      SortCardList(out, count, 0);
      return true;
    }
  }
  return false;
}

// Each drawn entry is replaced by the last undrawn one among the first count entries, so the
// result is a random permutation of the deck table's first count cards; a count of 108 shuffles
// the whole deck.
void CGuanDanGameLogic::RandCardList(uint8_t* out, uint8_t count) {
  if (out == nullptr || count == 0 || count > kGuanDanDeckSize) return;
  uint8_t pool[kGuanDanDeckSize];
  std::memcpy(pool, CardDeck108, sizeof(pool));
  for (int i = 0; i < count; ++i) {
    const int r = ::cards::Rand() % (count - i);
    out[i] = pool[r];
    pool[r] = pool[count - 1 - i];
  }
}
