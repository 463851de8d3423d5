// The direct Lai Zi search: the plain search's sections worked on the wildcard hand itself, with
// sections of its own for plays completed by wildcards.
#include <cstring>
#include <initializer_list>

#include "Classes/doudizhu/LaiZiGameLogic.h"
#include "Classes/doudizhu/LaiZiGameLogicScan.h"

namespace GAME_LOGIC_LAIZIDOUDIZHU {
namespace {

using Logic = CLaiZiDouDiZhuGameLogic;

struct Play {
  uint8_t cards[kLaiZiMaxCards];
  int count = 0;
  void Add(uint8_t c) {
    if (count < kLaiZiMaxCards) cards[count++] = c;
  }
  bool Holds(uint8_t c) const { return std::memchr(cards, c, count) != nullptr; }
};

}  // namespace

bool CLaiZiDouDiZhuGameLogic::SearchOutCardDirect(const uint8_t* hand, int handCount,
                                                  const uint8_t* turn, int turnCount,
                                                  uint8_t* result,
                                                  const uint8_t* turnRead) const {
  if (result == nullptr) return false;
  std::memset(result, 0, 1 + kLaiZiMaxCards);
  if (!ValidList(hand, handCount) || !ValidList(turn, turnCount) || handCount == 0 ||
      (turnCount > 0 && turnRead == nullptr))
    return false;

  uint8_t h[kLaiZiMaxCards];
  std::memcpy(h, hand, handCount);
  SortByValue(h, handCount, 0);
  const int n = handCount;
  laizi_detail::PlaySummary turnSummary;
  laizi_detail::Summarize(*this, turn, turnCount, turnSummary);
  const uint32_t tm = turnSummary.mask;
  const int v = turnCount > 0 ? GetCardLogicValue(turnRead[0]) : 0;
  LaiZiAnalyseResult blocks;
  AnalyseBlocks(h, n, blocks);

  int wildCount = 0;
  int natural[18] = {};  // natural cards per logic value
  for (int i = 0; i < n; ++i) {
    if (IsLaiZiCard(h[i]))
      ++wildCount;
    else
      ++natural[GetCardLogicValue(h[i])];
  }
  auto lv = [](uint8_t c) { return static_cast<int>(GetCardLogicValue(c)); };
  auto has = [&](uint32_t bit) { return (tm & bit) != 0; };

  // A section's play stands when it beats the turn under these rules (any valid play leads).
  auto finish = [&](const Play& p) {
    if (p.count == 0) return false;
    laizi_detail::PlaySummary s;
    laizi_detail::Summarize(*this, p.cards, p.count, s);
    const bool stands =
        tm == 0 ? s.mask != 0 : laizi_detail::Beats(turnSummary, turnCount, s, p.count);
    if (!stands) return false;
    result[0] = static_cast<uint8_t>(p.count);
    std::memcpy(result + 1, p.cards, p.count);
    return true;
  };
  // The wildcards from the lowest end of the sorted hand.
  auto addWilds = [&](Play& p, int k) {
    for (int i = n - 1; i >= 0 && k > 0; --i)
      if (IsLaiZiCard(h[i]) && !p.Holds(h[i])) p.Add(h[i]), --k;
    return k == 0;
  };
  // The first `take` natural cards of logic value `value`, in hand order.
  auto addNatural = [&](Play& p, int value, int take) {
    for (int i = 0; i < n && take > 0; ++i)
      if (!IsLaiZiCard(h[i]) && lv(h[i]) == value && !p.Holds(h[i])) p.Add(h[i]), --take;
  };

  // Lead: every card of the lowest value, lowest byte first.
  if (tm == 0) {
    Play p;
    for (int i = n - 1; i >= 0 && lv(h[i]) == lv(h[n - 1]) && p.count < 4; --i) p.Add(h[i]);
    return finish(p);
  }

  // Same kind at face value.
  const uint32_t kindBits = LaiZiMaskBit(LZ_SINGLE) | LaiZiMaskBit(LZ_PAIR) |
                            LaiZiMaskBit(LZ_THREE);
  if (has(kindBits) && turnCount >= 1 && turnCount <= 3) {
    auto fromBlocks = [&](const uint8_t* cards, int size, int count, int take) {
      for (int k = count - 1; k >= 0; --k) {
        const uint8_t* b = cards + size * k;
        if (lv(b[0]) > v) {
          Play p;
          for (int j = 0; j < take; ++j) p.Add(b[j]);
          return p;
        }
      }
      return Play();
    };
    Play p;
    if (turnCount < 2) p = fromBlocks(blocks.singleCards, 1, blocks.singleCount, turnCount);
    if (p.count == 0 && turnCount < 3)
      p = fromBlocks(blocks.pairCards, 2, blocks.pairCount, turnCount);
    if (p.count == 0) p = fromBlocks(blocks.threeCards, 3, blocks.threeCount, turnCount);
    if (finish(p)) return true;

    // Completed with wildcards.
    if (wildCount > 0) {
      Play q;
      for (int k = blocks.pairCount - 1; k >= 0 && q.count == 0; --k) {
        const uint8_t* b = blocks.pairCards + 2 * k;
        if (lv(b[0]) <= v || IsLaiZiCard(b[0])) continue;
        for (int j = 0; j < turnCount && j < 2; ++j) q.Add(b[j]);
        if (turnCount == 3 && !addWilds(q, 1)) q.count = 0;
      }
      if (q.count == 0 && wildCount >= turnCount - 1) {
        for (int k = blocks.singleCount - 1; k >= 0 && q.count == 0; --k) {
          const uint8_t c = blocks.singleCards[k];
          if (lv(c) <= v || c >= 0x4E || IsLaiZiCard(c)) continue;
          q.Add(c);
          if (!addWilds(q, turnCount - 1)) q.count = 0;
        }
      }
      if (finish(q)) return true;
    }
  }

  // Straights and pair straights of natural cards, the lowest top above the turn's.
  auto line = [&](int width, int length) {
    for (int top = v + 1; top < 15; ++top) {
      if (top - length + 1 < 3) continue;
      bool ok = true;
      for (int k = 0; k < length && ok; ++k) ok = natural[top - k] >= width;
      if (!ok) continue;
      Play p;
      for (int k = 0; k < length; ++k) addNatural(p, top - k, width);
      if (finish(p)) return true;
    }
    return false;
  };
  if (has(LaiZiMaskBit(LZ_STRAIGHT)) && n >= turnCount && line(1, turnCount)) return true;
  if (has(LaiZiMaskBit(LZ_PAIR_STRAIGHT)) && n >= turnCount && line(2, turnCount / 2))
    return true;

  // The turn's three value: the first value it holds three times in a row as passed in (else as
  // read).
  auto threeValue = [&]() {
    for (const uint8_t* t : {turn, turnRead})
      for (int i = 0; i + 2 < turnCount; ++i)
        if (lv(t[i]) == lv(t[i + 1]) && lv(t[i]) == lv(t[i + 2])) return lv(t[i]);
    return 0;
  };

  // Threes in a row of natural cards, with pairs when the turn has them.
  const bool plainThrees = has(LaiZiMaskBit(LZ_THREE_STRAIGHT));
  if ((plainThrees || has(LaiZiMaskBit(LZ_THREE_WITH_PAIRS))) && n >= turnCount) {
    const int q = threeValue();
    const int w = plainThrees ? turnCount / 3 : turnCount / 5;
    for (int top = q + 1; w > 0 && top <= 15; ++top) {
      if (w > 1 && top >= 15) break;
      if (top - w + 1 < 3) continue;
      bool ok = true;
      for (int k = 0; k < w && ok; ++k) ok = natural[top - k] >= 3;
      if (!ok) continue;
      Play p;
      for (int k = 0; k < w; ++k) addNatural(p, top - k, 3);
      if (!plainThrees) {
        uint8_t rest[kLaiZiMaxCards];
        std::memcpy(rest, h, n);
        RemoveCard(p.cards, p.count, rest, n);
        LaiZiAnalyseResult r;
        AnalyseBlocks(rest, n - p.count, r);
        for (int k = r.pairCount - 1; k >= 0 && p.count < turnCount; --k)
          p.Add(r.pairCards[2 * k]), p.Add(r.pairCards[2 * k + 1]);
        for (int k = r.threeCount - 1; k >= 0 && p.count < turnCount; --k)
          p.Add(r.threeCards[3 * k]), p.Add(r.threeCards[3 * k + 1]);
        for (int k = r.fourCount - 1; k >= 0 && p.count < turnCount; --k)
          p.Add(r.fourCards[4 * k]), p.Add(r.fourCards[4 * k + 1]);
        if (p.count != turnCount) continue;
      }
      if (finish(p)) return true;
    }
  }

  // One three with a pair, the three made of a pair and the one wildcard (five-card turns only:
  // this section builds one three and one pair).
  if (has(LaiZiMaskBit(LZ_THREE_WITH_PAIRS)) && turnCount == 5 && wildCount == 1 &&
      blocks.pairCount >= 2 && n >= turnCount) {
    const int q = threeValue();
    for (int k = blocks.pairCount - 1; k >= 0; --k) {
      const uint8_t* b = blocks.pairCards + 2 * k;
      if (lv(b[0]) <= q) continue;
      Play p;
      p.Add(b[0]);
      p.Add(b[1]);
      addWilds(p, 1);
      for (int j = blocks.pairCount - 1; j >= 0 && p.count < 5; --j)
        if (j != k) p.Add(blocks.pairCards[2 * j]), p.Add(blocks.pairCards[2 * j + 1]);
      if (finish(p)) return true;
      break;
    }
  }

  // Bombs: fewer wildcards first, then the lower value.
  const bool natBombTurn = has(LaiZiMaskBit(LZ_NATURAL_BOMB));
  const bool fourWildTurn = has(LaiZiMaskBit(LZ_FOUR_LAIZI));
  if (n > 3 && !has(LaiZiMaskBit(LZ_ROCKET))) {
    int softValue = 0;
    if (has(LaiZiMaskBit(LZ_SOFT_BOMB)))
      for (int i = 0; i < turnCount; ++i)
        if (!IsLaiZiCard(turn[i])) softValue = lv(turn[i]);
    for (int k = 0; k <= wildCount; ++k) {
      int seen[18] = {};
      for (int i = n - 1; i >= 0; --i) {
        const uint8_t c = h[i];
        if (c >= 0x4E) continue;
        const int value = lv(c);
        if (++seen[value] == 4 && !fourWildTurn && (!natBombTurn || value > v)) {
          Play p;
          for (int j = n - 1; j >= 0; --j)
            if (lv(h[j]) == value) p.Add(h[j]);
          if (finish(p)) return true;
          continue;
        }
        if (k == 0 || natBombTurn || fourWildTurn || IsLaiZiCard(c) || value <= softValue ||
            natural[value] + k != 4)
          continue;
        Play p;
        addNatural(p, value, natural[value]);
        if (addWilds(p, k) && finish(p)) return true;
      }
    }
  }

  // One three with a single.
  const uint32_t bombBits = LaiZiMaskBit(LZ_SOFT_BOMB) | LaiZiMaskBit(LZ_NATURAL_BOMB) |
                            LaiZiMaskBit(LZ_FOUR_LAIZI);
  if (has(LaiZiMaskBit(LZ_THREE_WITH_SINGLES)) && !(tm & bombBits) && turnCount == 4 &&
      n >= turnCount) {
    LaiZiReadings r;
    EnumerateReadings(turn, turnCount, r, LZ_THREE_WITH_SINGLES);
    const int q = r.maxThree;
    // The fourth card: the lowest single that is no wildcard and not in the play, else the
    // lowest such card of the hand.
    auto addKicker = [&](Play& p) {
      for (int k = blocks.singleCount - 1; k >= 0; --k) {
        const uint8_t c = blocks.singleCards[k];
        if (!IsLaiZiCard(c) && !p.Holds(c)) return p.Add(c), true;
      }
      for (int i = n - 1; i >= 0; --i)
        if (!IsLaiZiCard(h[i]) && !p.Holds(h[i])) return p.Add(h[i]), true;
      return false;
    };
    if (blocks.threeCount > 0 && lv(blocks.threeCards[0]) > q) {
      Play p;
      for (int j = 0; j < 3; ++j) p.Add(blocks.threeCards[j]);
      if (addKicker(p) && finish(p)) return true;
    }
    Play p;
    if (wildCount == 2 && blocks.singleCount > 0) {
      for (int k = blocks.singleCount - 1; k >= 0 && p.count == 0; --k) {
        const uint8_t c = blocks.singleCards[k];
        if (lv(c) > q && c < 0x4E && !IsLaiZiCard(c)) p.Add(c), addWilds(p, 2);
      }
    } else if (wildCount == 1 && blocks.pairCount > 0 && blocks.singleCount > 0) {
      for (int k = blocks.pairCount - 1; k >= 0 && p.count == 0; --k) {
        const uint8_t* b = blocks.pairCards + 2 * k;
        if (lv(b[0]) > q) p.Add(b[0]), p.Add(b[1]), addWilds(p, 1);
      }
    }
    if (p.count == 3 && addKicker(p) && finish(p)) return true;
  }

  // The rocket.
  if (n > 1 && h[0] == 0x4F && h[1] == 0x4E && !has(LaiZiMaskBit(LZ_ROCKET))) {
    Play p;
    p.Add(0x4F);
    p.Add(0x4E);
    if (finish(p)) return true;
  }
  std::memset(result, 0, 1 + kLaiZiMaxCards);
  return false;
}

}  // namespace GAME_LOGIC_LAIZIDOUDIZHU
