// Extractors, candidate tables, the leftover-singles score, the plain search and the bid.
#include <algorithm>
#include <cstring>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/doudizhu/DouDiZhuHeld.h"

namespace GAME_LOGIC_DOUDIZHU {

namespace {

// Gives the best split's singles to the caller and to the memo entry, where they are asked for.
void KeepSingles(const uint8_t* singles, int sn, uint8_t* outSingles, uint8_t* outSingleCount,
                 LookAheadMemo::ScoreEntry* entry) {
  if (outSingles) std::memcpy(outSingles, singles, sn);
  if (outSingleCount) *outSingleCount = static_cast<uint8_t>(sn);
  if (entry) {
    entry->singleCount = static_cast<uint8_t>(sn);
    std::memcpy(entry->singles, singles, sn);
  }
}

inline uint8_t Logic(uint8_t card) { return cards::kStandardLogic.of[card]; }

bool ValidList(const uint8_t* list, int count, int limit = kMaxCards) {
  return cards::AreValidCards(list, count, limit);
}

void SortCopy(const uint8_t* in, int count, uint8_t* out) {
  std::memcpy(out, in, count);
  if (!InStandardOrder(out, count)) cards::SortCardsByOrder(out, count, cards::kStandardOrder);
}

// Removes `remove` from the sorted list `list` (order kept); returns the new count.
int RemoveFrom(const uint8_t* remove, int removeCount, uint8_t* list, int count) {
  if (RemoveHeldCards(remove, removeCount, list, count)) return count - removeCount;
  return count;
}

int BlockSize(const uint8_t* w, int n, int i) {
  const uint8_t v = Logic(w[i]);
  int s = 1;
  while (i + s < n && Logic(w[i + s]) == v) ++s;
  return s;
}

// Extractors on a sorted list; each returns the number of cards written.
int Bombs(const uint8_t* h, int n, uint8_t* out) {
  int o = 0;
  int i = 0;
  if (n >= 2 && h[0] == cards::kBigJoker && h[1] == cards::kSmallJoker) {
    out[o++] = h[0];
    out[o++] = h[1];
    i = 2;
  }
  while (i < n) {
    const int s = BlockSize(h, n, i);
    if (s == 4) {
      std::memcpy(out + o, h + i, 4);
      o += 4;
    }
    i += s;
  }
  return o;
}

int Blocks(const uint8_t* h, int n, int minSize, int maxSize, int take, uint8_t* out) {
  int o = 0;
  for (int i = 0; i < n;) {
    const int s = BlockSize(h, n, i);
    if (s >= minSize && s <= maxSize) {
      std::memcpy(out + o, h + i, take);
      o += take;
    }
    i += s;
  }
  return o;
}
int Triples(const uint8_t* h, int n, uint8_t* out) { return Blocks(h, n, 3, 4, 3, out); }
int Pairs(const uint8_t* h, int n, uint8_t* out) { return Blocks(h, n, 2, 4, 2, out); }
int Singles(const uint8_t* h, int n, uint8_t* out) { return Blocks(h, n, 1, 1, 1, out); }

int FirstBelowTwo(const uint8_t* h, int n) {
  for (int i = 0; i < n; ++i)
    if (Logic(h[i]) < 15) return i;
  return 0;
}

// A straight run from position s of the sorted list w: one card per value, each one below the
// last. A break takes the run at once if it has minLen cards, else restarts there. Returns the
// run's length, or 0 when no run of minLen was found.
int ScanRun(const uint8_t* w, int n, int s, int minLen, uint8_t* run) {
  if (s >= n) return 0;
  int len = 0;
  run[len++] = w[s];
  for (int j = s + 1; j < n; ++j) {
    const int last = Logic(run[len - 1]);
    const int v = Logic(w[j]);
    if (v == last - 1) {
      run[len++] = w[j];
    } else if (v != last) {
      if (len >= minLen) return len;
      len = 0;
      run[len++] = w[j];
    }
  }
  return len >= minLen ? len : 0;
}

// A run of blocks of at least g equal cards (g cards of each value), consecutive values. A block
// that does not follow (or a smaller block) breaks the run: taken at once with minLen cards, else
// restarted at that block (its first g cards, or its last g with restartAtTail; smaller blocks
// are skipped).
int ScanGroupRun(const uint8_t* w, int n, int g, int minLen, bool restartAtTail, uint8_t* run) {
  int len = 0;
  int lastV = -1;
  for (int i = 0; i < n;) {
    const int s = BlockSize(w, n, i);
    const int v = Logic(w[i]);
    if (s >= g) {
      if (len == 0 || v == lastV - 1) {
        std::memcpy(run + len, w + i, g);
        len += g;
      } else {
        if (len >= minLen) return len;
        len = 0;
        std::memcpy(run, w + i + (restartAtTail ? s - g : 0), g);
        len = g;
      }
      lastV = v;
    } else {
      if (len >= minLen) return len;
      len = 0;
    }
    i += s;
  }
  return len >= minLen ? len : 0;
}

int Lines(const uint8_t* sorted, int n, uint8_t* out) {
  int o = 0;
  if (n < 5) return 0;
  uint8_t w[kMaxCards];
  std::memcpy(w, sorted, n);
  const int s = FirstBelowTwo(w, n);
  uint8_t run[kMaxCards];
  while (n >= 5) {
    const int len = ScanRun(w, n, s, 5, run);
    if (len == 0) break;
    n = RemoveFrom(run, len, w, n);
    std::memcpy(out + o, run, len);
    o += len;
  }
  return o;
}

void Add(OutCardTypeResult& e, uint8_t type, const uint8_t* cards, int n) {
  if (e.resultCount >= kMaxTypeCandidates) return;
  e.cardType = type;
  e.cardCounts[e.resultCount] = static_cast<uint8_t>(n);
  std::memcpy(e.cardData[e.resultCount], cards, n);
  ++e.resultCount;
}

// Two-part candidate: head cards then tail cards.
void Add2(OutCardTypeResult& e, uint8_t type, const uint8_t* head, int hn, const uint8_t* tail,
          int tn) {
  if (e.resultCount >= kMaxTypeCandidates) return;
  e.cardType = type;
  e.cardCounts[e.resultCount] = static_cast<uint8_t>(hn + tn);
  std::memcpy(e.cardData[e.resultCount], head, hn);
  std::memcpy(e.cardData[e.resultCount] + hn, tail, tn);
  ++e.resultCount;
}

// Visits every k-subset of n items in lexicographic order of positions (the order Combinations
// produces); the visitor returns false to stop.
template <typename Visit>
void ForEachCombination(int n, int k, Visit visit) {
  if (k <= 0 || k > n || k > 10) return;
  int idx[10];
  for (int i = 0; i < k; ++i) idx[i] = i;
  for (;;) {
    if (!visit(idx)) return;
    int i = k - 1;
    while (i >= 0 && idx[i] == n - k + i) --i;
    if (i < 0) return;
    ++idx[i];
    for (int j = i + 1; j < k; ++j) idx[j] = idx[j - 1] + 1;
  }
}

// True when three of the chosen cards share one logic value (the cards are in sorted order):
// such kickers turn a plane into a bigger or broken one.
bool HoldsThreeOfAKind(const uint8_t* c, int n) {
  for (int i = 0; i + 2 < n; ++i)
    if (Logic(c[i]) == Logic(c[i + 2])) return true;
  return false;
}

inline int BitCount(uint32_t x) {
  int c = 0;
  for (; x != 0; x &= x - 1) ++c;
  return c;
}

// For each set of the four steps (0 bombs, 1 straights, 2 triples, 3 pairs) that can take cards
// from a hand (bit s for step s), the orders whose sequences of those steps differ, first ones
// first. Steps only take cards, so a step that takes nothing from a hand takes nothing from what
// the others leave of it: orders that differ only in such steps end alike, and the first of them
// stands for the rest.
struct DistinctOrders {
  uint8_t list[16][24];
  int count[16];
};

// Worked out once, from the score's one table of the orders. A function of its own: filled in the
// lambda that makes the orders (a static copy of a struct with both), GCC 12 at -O2 loses the lists.
DistinctOrders FindDistinctOrders(const uint8_t (*orders)[4]) {
  DistinctOrders d{};
  for (int live = 0; live < 16; ++live) {
    int seen[24];
    for (int o = 0; o < 24; ++o) {
      int sequence = 0;
      for (int step = 0; step < 4; ++step)
        if (live & (1 << orders[o][step])) sequence = sequence * 4 + orders[o][step] + 1;
      if (std::find(seen, seen + d.count[live], sequence) != seen + d.count[live]) continue;
      seen[d.count[live]] = sequence;
      d.list[live][d.count[live]++] = static_cast<uint8_t>(o);
    }
  }
  return d;
}

// The split score on a sorted list that holds every card once, worked on how many cards of each
// logic value are left. Every step takes the first cards of a value's block (bombs, triples and
// pairs their first cards, a straight the first card of each value), so what is left of a value
// is always the last cards of its block: the counts tell the steps and the singles apart.
int SplitByValueCounts(const uint8_t* work, int wn, bool anyBomb, const uint8_t (*orders)[4],
                       uint8_t* outSingles, uint8_t* outSingleCount,
                       LookAheadMemo::ScoreEntry* entry) {
  static const DistinctOrders kDistinct = FindDistinctOrders(orders);
  constexpr int kWorst = 25;
  constexpr uint32_t kLineValues = 0x7FF8;      // 3 to the ace: a straight runs below the two
  constexpr uint32_t kJokers = 3u << 16;
  // A state: the values held at least once, twice, three and four times, as bits, and the cards.
  struct Held {
    uint32_t m0, m1, m2, m3;
    int n;
  };
  uint8_t lastOf[18] = {};
  Held left[5];
  {
    uint32_t m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    for (int i = 0; i < wn; ++i) {
      const uint8_t v = Logic(work[i]);
      const uint32_t bit = 1u << v;
      m3 |= m2 & bit;
      m2 |= m1 & bit;
      m1 |= m0 & bit;
      m0 |= bit;
      lastOf[v] = work[i];
    }
    left[0] = Held{m0, m1, m2, m3, wn};
  }
  uint32_t runs = left[0].m0 & kLineValues;  // bits that start five values in a row
  for (int k = 0; k < 4; ++k) runs &= runs >> 1;
  const int live = (anyBomb ? 1 : 0) | (runs ? 2 : 0) | (left[0].m2 ? 4 : 0) | (left[0].m1 ? 8 : 0);
  int best = kWorst;
  for (int k = 0, previous = -1; k < kDistinct.count[live]; ++k) {
    const int o = kDistinct.list[live][k];
    int same = 0;
    if (previous >= 0)
      while (same < 4 && orders[o][same] == orders[previous][same]) ++same;
    previous = o;
    for (int step = same; step < 4; ++step) {
      uint32_t m0 = left[step].m0, m1 = left[step].m1, m2 = left[step].m2, m3 = left[step].m3;
      int n = left[step].n;
      switch (orders[o][step]) {
        case 0: {  // bombs: the rocket and every four
          if (!anyBomb) break;
          uint32_t take = m3;
          n -= 4 * BitCount(m3);
          if ((m0 & kJokers) == kJokers) {
            take |= kJokers;
            n -= 2;
          }
          m0 &= ~take;
          m1 &= ~take;
          m2 &= ~take;
          m3 &= ~take;
          break;
        }
        case 1:  // straights: the highest run of five or more values, one card of each, again
          while (n >= 5) {
            int len = 0, top = 0, prev = 0;
            for (uint32_t y = m0 & kLineValues; y != 0;) {
              const int v = 31 - __builtin_clz(y);
              y &= ~(1u << v);
              if (len > 0 && v == prev - 1) {
                ++len;
              } else {
                if (len >= 5) break;
                len = 1;
                top = v;
              }
              prev = v;
            }
            if (len < 5) break;
            const uint32_t run = ((1u << len) - 1) << (top - len + 1);
            m0 = (m0 & ~run) | (m1 & run);
            m1 = (m1 & ~run) | (m2 & run);
            m2 = (m2 & ~run) | (m3 & run);
            m3 &= ~run;
            n -= len;
          }
          break;
        case 2:  // triples: three of every value held three or four times
          n -= 3 * BitCount(m2);
          m0 = (m0 & ~m2) | m3;
          m1 &= ~m2;
          m2 = m3 = 0;
          break;
        default:  // pairs: two of every value held two or more times
          n -= 2 * BitCount(m1);
          m0 = (m0 & ~m1) | m2;
          m1 = m3;
          m2 = m3 = 0;
          break;
      }
      left[step + 1] = Held{m0, m1, m2, m3, n};
    }
    const uint32_t singleValues = left[4].m0 & ~left[4].m1;
    const int sn = BitCount(singleValues);
    if (sn < best) {
      best = sn;
      uint8_t singles[kMaxCards];
      int k = 0;
      for (uint32_t y = singleValues; y != 0;) {
        const int v = 31 - __builtin_clz(y);
        y &= ~(1u << v);
        singles[k++] = lastOf[v];
      }
      KeepSingles(singles, sn, outSingles, outSingleCount, entry);
      if (best == 0) break;  // no later order can do better, and only a better one is kept
    }
  }
  return best;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Extractors

#define DDZ_EXTRACTOR(Name, Impl)                                                              \
  void CDouDiZhuGameLogic::Name(const uint8_t* cards, uint8_t count, uint8_t* out,            \
                                uint8_t& outCount) const {                                    \
    outCount = 0;                                                                             \
    if (out == nullptr || !ValidList(cards, count)) return;                                   \
    uint8_t h[kMaxCards];                                                                     \
    SortCopy(cards, count, h);                                                                \
    outCount = static_cast<uint8_t>(Impl(h, count, out));                                     \
  }
DDZ_EXTRACTOR(CollectBombs, Bombs)
DDZ_EXTRACTOR(CollectTriples, Triples)
DDZ_EXTRACTOR(CollectPairs, Pairs)
DDZ_EXTRACTOR(CollectSingles, Singles)
DDZ_EXTRACTOR(GetAllLineCard, Lines)
#undef DDZ_EXTRACTOR

void CDouDiZhuGameLogic::Combinations(uint8_t* row, int depth, uint8_t (*rows)[10], int& rowCount,
                                      const uint8_t* source, int need, int available, int k,
                                      int maxRows) const {
  if (k < 0 || k > 10 || depth > k || rowCount >= maxRows) return;
  if (depth == k) {
    std::memcpy(rows[rowCount], row, k);
    ++rowCount;
    return;
  }
  while (need >= 1 && available >= 1 && rowCount < maxRows) {
    row[k - need] = *source;
    Combinations(row, depth + 1, rows, rowCount, source + 1, need - 1, available - 1, k, maxRows);
    ++source;
    --available;
  }
}

void CDouDiZhuGameLogic::Permutations(uint8_t* items, int k, int n, uint8_t (*rows)[4],
                                      int& rowCount, int maxRows) const {
  if (n < 0 || n > 4 || k < 0 || k > n || rowCount >= maxRows) return;
  if (k == n) {
    std::memcpy(rows[rowCount], items, n);
    ++rowCount;
    return;
  }
  for (int i = k; i < n; ++i) {
    std::swap(items[k], items[i]);
    Permutations(items, k + 1, n, rows, rowCount, maxRows);
    std::swap(items[k], items[i]);
  }
}

// ---------------------------------------------------------------------------------------------
// Answer table

void CDouDiZhuGameLogic::SearchAllOutCardTypes(const uint8_t* hand, uint8_t count,
                                               const uint8_t* turn, uint8_t turnCount,
                                               OutCardTypeResultSet& table) const {
  if (!ValidList(hand, count) || !ValidList(turn, turnCount)) {
    table.ClearCounts(CT_BOMB_CARD);
    return;
  }
  AllOutTypes(hand, count, turn, turnCount, table);
}

void CDouDiZhuGameLogic::AllOutTypes(const uint8_t* hand, int count, const uint8_t* turn,
                                     int turnCount, OutCardTypeResultSet& table) const {
  table.ClearCounts(CT_BOMB_CARD);
  const uint8_t T = TypeOf(turn, turnCount);
  if (T == CT_INVALID) return;
  uint8_t h[kMaxCards];
  SortCopy(hand, count, h);
  const int n = turnCount;
  const uint8_t t0 = Logic(turn[0]);
  uint8_t bombs[kMaxCards];
  const int bombCount = Bombs(h, count, bombs);

  if (T != CT_BOMB_CARD && T != CT_MISSILE_CARD) {
    OutCardTypeResult& e = table[CT_BOMB_CARD];
    int i = 0;
    if (bombCount >= 2 && bombs[0] == cards::kBigJoker) {
      Add(e, CT_BOMB_CARD, bombs, 2);
      i = 2;
    }
    for (; i < bombCount; i += 4) Add(e, CT_BOMB_CARD, bombs + i, 4);
  }

  switch (T) {
    case CT_SINGLE: {
      OutCardTypeResult& e = table[T];
      for (int i = 0; i < count; ++i)
        if (Logic(h[i]) > t0) Add(e, T, h + i, 1);
      break;
    }
    case CT_DOUBLE:
    case CT_THREE: {
      OutCardTypeResult& e = table[T];
      const int g = T == CT_DOUBLE ? 2 : 3;
      for (int i = 0; i < count;) {
        const int s = BlockSize(h, count, i);
        if (s >= g && Logic(h[i]) > t0) Add(e, T, h + i, g);
        i += s;
      }
      break;
    }
    case CT_SINGLE_LINE: {
      OutCardTypeResult& e = table[T];
      uint8_t w[kMaxCards];
      std::memcpy(w, h, count);
      int wn = count;
      const int s = FirstBelowTwo(h, count);
      uint8_t run[kMaxCards];
      while (wn >= n) {
        const int len = ScanRun(w, wn, s, n, run);
        if (len == 0 || Logic(run[0]) <= t0) break;
        for (int i = 0; len - i >= n && Logic(run[i]) > t0; ++i) Add(e, T, run + i, n);
        wn = RemoveFrom(run, len, w, wn);
      }
      break;
    }
    case CT_DOUBLE_LINE:
    case CT_THREE_LINE: {
      OutCardTypeResult& e = table[T];
      const int g = T == CT_DOUBLE_LINE ? 2 : 3;
      const int s = FirstBelowTwo(h, count);
      uint8_t w[kMaxCards];
      int wn = count - s;
      std::memcpy(w, h + s, wn);
      uint8_t run[kMaxCards];
      while (wn >= n) {
        const int len = ScanGroupRun(w, wn, g, n, g == 3, run);
        if (len == 0) break;
        for (int k = 0; len - k >= n && Logic(run[k]) > t0; k += g) Add(e, T, run + k, n);
        wn = RemoveFrom(run, len, w, wn);
      }
      break;
    }
    case CT_THREE_TAKE_ONE:
    case CT_THREE_TAKE_TWO: {
      OutCardTypeResult& e = table[T];
      const bool singles = T == CT_THREE_TAKE_ONE;
      const int w = turnCount / (singles ? 4 : 5);
      uint8_t work[kMaxCards];
      std::memcpy(work, h, count);
      int wn = count;
      if (singles) wn = RemoveFrom(bombs, bombCount, work, wn);
      uint8_t turnSorted[kMaxCards];
      SortCopy(turn, turnCount, turnSorted);
      uint8_t turnThrees[kMaxCards];
      const int turnThreeCount = Triples(turnSorted, turnCount, turnThrees);
      const int s = (w == 1) ? 0 : FirstBelowTwo(work, wn);
      uint8_t threes[kMaxCards];
      const int threeCount = s < wn ? Triples(work + s, wn - s, threes) : 0;
      if (threeCount < turnThreeCount || threeCount == 0 || turnThreeCount == 0 ||
          Logic(threes[0]) < Logic(turnThrees[0]))
        break;
      for (int p = 0; p < threeCount && e.resultCount < kMaxTypeCandidates; p += 3) {
        int lineLen = 3;
        while (lineLen / 3 < w && p + lineLen < threeCount &&
               Logic(threes[p + lineLen]) == Logic(threes[p + lineLen - 3]) - 1)
          lineLen += 3;
        if (lineLen / 3 != w || Logic(threes[p]) <= Logic(turnThrees[0])) continue;
        uint8_t kick[kMaxCards];
        std::memcpy(kick, work, wn);
        const int kn = RemoveFrom(threes + p, lineLen, kick, wn);
        if (singles) {
          uint8_t chosen[10];
          ForEachCombination(kn, w, [&](const int* idx) {
            for (int i = 0; i < w; ++i) chosen[i] = kick[idx[i]];
            if (!(w >= 3 && HoldsThreeOfAKind(chosen, w))) Add2(e, T, threes + p, lineLen, chosen, w);
            return e.resultCount < kMaxTypeCandidates;
          });
        } else {
          uint8_t pairs[kMaxCards];
          const int pn = Pairs(kick, kn, pairs) / 2;
          uint8_t chosen[kMaxCards];
          ForEachCombination(pn, w, [&](const int* idx) {
            for (int i = 0; i < w; ++i) {
              chosen[2 * i] = pairs[2 * idx[i]];
              chosen[2 * i + 1] = pairs[2 * idx[i] + 1];
            }
            Add2(e, T, threes + p, lineLen, chosen, 2 * w);
            return e.resultCount < kMaxTypeCandidates;
          });
        }
      }
      break;
    }
    case CT_FOUR_TAKE_ONE:
    case CT_FOUR_TAKE_TWO: {
      OutCardTypeResult& e = table[T];
      int s = 0;
      while (s < count && cards::CardColor(h[s]) == cards::kJokerColor) ++s;
      uint8_t fours[kMaxCards];
      const int fourCards = Bombs(h + s, count - s, fours);
      uint8_t turnSorted[kMaxCards];
      SortCopy(turn, turnCount, turnSorted);
      uint8_t turnBombs[kMaxCards];
      const int turnBombCount = Bombs(turnSorted, turnCount, turnBombs);
      if (turnBombCount == 0) break;
      const uint8_t key = Logic(turnBombs[0]);
      if (fourCards > 0 && Logic(fours[0]) < key) break;
      int beating = 0;
      while (beating < fourCards && Logic(fours[beating]) > key) beating += 4;
      if (beating == 0 || turnCount - turnBombCount > count - beating) break;
      uint8_t kick[kMaxCards];
      std::memcpy(kick, h, count);
      const int kn = RemoveFrom(fours, beating, kick, count);
      if (T == CT_FOUR_TAKE_ONE) {
        for (int f = 0; f < beating && e.resultCount < kMaxTypeCandidates; f += 4) {
          ForEachCombination(kn, 2, [&](const int* idx) {
            if (Logic(kick[idx[0]]) != Logic(kick[idx[1]])) {
              const uint8_t two[2] = {kick[idx[0]], kick[idx[1]]};
              Add2(e, T, fours + f, 4, two, 2);
            }
            return e.resultCount < kMaxTypeCandidates;
          });
        }
      } else {
        uint8_t pairs[kMaxCards];
        const int pn = Pairs(kick, kn, pairs) / 2;
        for (int f = 0; f < beating && e.resultCount < kMaxTypeCandidates; f += 4) {
          ForEachCombination(pn, 2, [&](const int* idx) {
            const uint8_t four[4] = {pairs[2 * idx[0]], pairs[2 * idx[0] + 1], pairs[2 * idx[1]],
                                     pairs[2 * idx[1] + 1]};
            Add2(e, T, fours + f, 4, four, 4);
            return e.resultCount < kMaxTypeCandidates;
          });
        }
      }
      break;
    }
    case CT_BOMB_CARD: {
      OutCardTypeResult& e = table[CT_BOMB_CARD];
      int i = 0;
      if (bombCount >= 2 && bombs[0] == cards::kBigJoker) {
        Add(e, CT_BOMB_CARD, bombs, 2);
        i = 2;
      }
      for (; i < bombCount; i += 4)
        if (Logic(bombs[i]) > t0) Add(e, CT_BOMB_CARD, bombs + i, 4);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Lead table

void CDouDiZhuGameLogic::SearchAllLeadCardTypes(const uint8_t* hand, uint8_t count,
                                                OutCardTypeResultSet& table) const {
  if (!ValidList(hand, count)) {
    table.ClearCounts(CT_BOMB_CARD);
    return;
  }
  AllLeadTypes(hand, count, table);
}

namespace {

// Planes of the lead table: lines of consecutive threes (each part line from its top down to two
// threes) with every combination of w kickers.
template <typename AddPlane>
void ForEachPlaneLine(uint8_t* threes, int threeCount, int start, AddPlane addPlane) {
  int i = start;
  while (threeCount - start >= 6 && i < threeCount) {
    int len = 3;
    while (i + len < threeCount && Logic(threes[i + len]) == Logic(threes[i + len - 3]) - 1)
      len += 3;
    if (len < 6) {
      i += 3;  // a lone three before a break
      continue;
    }
    for (int s = 0; s < len - 3; s += 3) addPlane(threes + i + s, len - s);
    std::memmove(threes + i, threes + i + len, threeCount - i - len);
    threeCount -= len;
  }
}

}  // namespace

void CDouDiZhuGameLogic::AllLeadTypes(const uint8_t* hand, int count,
                                      OutCardTypeResultSet& table) const {
  table.ClearCounts(CT_BOMB_CARD);
  uint8_t h[kMaxCards];
  SortCopy(hand, count, h);
  uint8_t buf[kMaxCards];

  for (int i = 0; i < count; ++i) Add(table[CT_SINGLE], CT_SINGLE, h + i, 1);
  int bn = Pairs(h, count, buf);
  for (int i = 0; i < bn; i += 2) Add(table[CT_DOUBLE], CT_DOUBLE, buf + i, 2);
  bn = Triples(h, count, buf);
  for (int i = 0; i < bn; i += 3) Add(table[CT_THREE], CT_THREE, buf + i, 3);
  uint8_t bombs[kMaxCards];
  const int bombCount = Bombs(h, count, bombs);
  {
    int i = 0;
    if (bombCount >= 2 && bombs[0] == cards::kBigJoker) {
      Add(table[CT_BOMB_CARD], CT_BOMB_CARD, bombs, 2);
      i = 2;
    }
    for (; i < bombCount; i += 4) Add(table[CT_BOMB_CARD], CT_BOMB_CARD, bombs + i, 4);
  }

  const int s = FirstBelowTwo(h, count);
  uint8_t run[kMaxCards];
  {  // straights
    OutCardTypeResult& e = table[CT_SINGLE_LINE];
    uint8_t w[kMaxCards];
    std::memcpy(w, h, count);
    int wn = count;
    while (wn >= 5) {
      const int len = ScanRun(w, wn, s, 5, run);
      if (len == 0) break;
      for (int m = 5; m < len; ++m) Add(e, CT_SINGLE_LINE, run, m);
      for (int m = 5; m <= len; ++m) Add(e, CT_SINGLE_LINE, run + len - m, m);
      wn = RemoveFrom(run, len, w, wn);
    }
  }
  {  // pair straights
    OutCardTypeResult& e = table[CT_DOUBLE_LINE];
    uint8_t w[kMaxCards];
    int wn = count - s;
    std::memcpy(w, h + s, wn);
    while (wn >= 6) {
      const int len = ScanGroupRun(w, wn, 2, 6, false, run);
      if (len == 0) break;
      for (int m = 6; m < len; m += 2) Add(e, CT_DOUBLE_LINE, run, m);
      for (int m = 6; m <= len; m += 2) Add(e, CT_DOUBLE_LINE, run + len - m, m);
      wn = RemoveFrom(run, len, w, wn);
    }
  }
  {  // three straights
    OutCardTypeResult& e = table[CT_THREE_LINE];
    uint8_t w[kMaxCards];
    int wn = count - s;
    std::memcpy(w, h + s, wn);
    while (wn > 5) {
      const int len = ScanGroupRun(w, wn, 3, 6, false, run);
      if (len == 0) break;
      Add(e, CT_THREE_LINE, run, len);
      wn = RemoveFrom(run, len, w, wn);
    }
  }
  {  // three with singles
    OutCardTypeResult& e = table[CT_THREE_TAKE_ONE];
    uint8_t w[kMaxCards];
    std::memcpy(w, h, count);
    const int wn = RemoveFrom(bombs, bombCount, w, count);
    uint8_t threes[kMaxCards] = {};
    const int tn = Triples(w, wn, threes);
    uint8_t rest[kMaxCards];
    std::memcpy(rest, w, wn);
    const int rn = RemoveFrom(threes, tn, rest, wn);
    for (int t = 0; t < tn; t += 3)
      for (int r = 0; r < rn; ++r) Add2(e, CT_THREE_TAKE_ONE, threes + t, 3, rest + r, 1);
    const int start = (tn > 0 && Logic(threes[0]) == 15) ? 3 : 0;
    ForEachPlaneLine(threes, tn, start, [&](const uint8_t* line, int len) {
      const int w3 = len / 3;
      if (w3 > rn) return;
      uint8_t chosen[10];
      ForEachCombination(rn, w3, [&](const int* idx) {
        for (int i = 0; i < w3; ++i) chosen[i] = rest[idx[i]];
        Add2(e, CT_THREE_TAKE_ONE, line, len, chosen, w3);
        return e.resultCount < kMaxTypeCandidates;
      });
    });
  }
  {  // three with pairs
    OutCardTypeResult& e = table[CT_THREE_TAKE_TWO];
    uint8_t threes[kMaxCards] = {};
    const int tn = Triples(h, count, threes);
    uint8_t rest[kMaxCards];
    std::memcpy(rest, h, count);
    const int rn = RemoveFrom(threes, tn, rest, count);
    uint8_t pairs[kMaxCards];
    const int pn = Pairs(rest, rn, pairs) / 2;
    for (int t = 0; t < tn; t += 3)
      for (int p = 0; p < pn; ++p) Add2(e, CT_THREE_TAKE_TWO, threes + t, 3, pairs + 2 * p, 2);
    const int start = (tn > 0 && Logic(threes[0]) == 15) ? 3 : 0;
    ForEachPlaneLine(threes, tn, start, [&](const uint8_t* line, int len) {
      const int w3 = len / 3;
      if (w3 > rn) return;
      uint8_t chosen[kMaxCards];
      ForEachCombination(pn, w3, [&](const int* idx) {
        for (int i = 0; i < w3; ++i) {
          chosen[2 * i] = pairs[2 * idx[i]];
          chosen[2 * i + 1] = pairs[2 * idx[i] + 1];
        }
        Add2(e, CT_THREE_TAKE_TWO, line, len, chosen, 2 * w3);
        return e.resultCount < kMaxTypeCandidates;
      });
    });
  }
}

// ---------------------------------------------------------------------------------------------
// Leftover-singles score

// The fewest leftover singles over the 24 orders of taking bombs, lines, triples and pairs, and
// the singles of the first order that reaches it; also written to `entry` when given.
int CDouDiZhuGameLogic::BestSplitSingles(const uint8_t* work, int wn, uint8_t* outSingles,
                                         uint8_t* outSingleCount,
                                         LookAheadMemo::ScoreEntry* entry) const {
  constexpr int kWorst = 25;
  struct Orders {
    uint8_t order[24][4];
    int count = 0;
  };
  static const Orders kOrders = [this] {
    Orders o;
    uint8_t items[4] = {0, 1, 2, 3};
    Permutations(items, 0, 4, o.order, o.count, 24);
    return o;
  }();
  if (kOrders.count != 24) return kWorst;
  const auto& orders = kOrders.order;
  // Orders that start alike share the cards left after their common first steps (the orders come
  // grouped by their first steps), and with no bomb in the hand the bomb step takes nothing.
  uint8_t probe[kMaxCards];
  const bool anyBomb = Bombs(work, wn, probe) > 0;
  // A list (sorted, as the score hands it over) that holds every card once is split on its
  // counts of each value; a list with a card twice goes through the cards themselves.
  uint64_t seen = 0, twice = 0;
  for (int i = 0; i < wn; ++i) {
    const uint64_t bit = uint64_t{1} << (cards::kStandardOrder.cardRank[work[i]] & 63);
    twice |= seen & bit;
    seen |= bit;
  }
  if (twice == 0)
    return SplitByValueCounts(work, wn, anyBomb, orders, outSingles, outSingleCount, entry);
  uint8_t left[5][kMaxCards];
  int leftCount[5];
  std::memcpy(left[0], work, wn);
  leftCount[0] = wn;
  int best = kWorst;
  for (int o = 0; o < 24; ++o) {
    int same = 0;
    if (o > 0)
      while (same < 4 && orders[o][same] == orders[o - 1][same]) ++same;
    for (int step = same; step < 4; ++step) {
      const uint8_t* from = left[step];
      const int fn = leftCount[step];
      uint8_t got[kMaxCards];
      int gn = 0;
      switch (orders[o][step]) {
        case 0: gn = anyBomb ? Bombs(from, fn, got) : 0; break;
        case 1: gn = Lines(from, fn, got); break;
        case 2: gn = Triples(from, fn, got); break;
        default: gn = Pairs(from, fn, got); break;
      }
      std::memcpy(left[step + 1], from, fn);
      leftCount[step + 1] = RemoveFrom(got, gn, left[step + 1], fn);
    }
    uint8_t singles[kMaxCards];
    const int sn = Singles(left[4], leftCount[4], singles);
    if (sn < best) {
      best = sn;
      KeepSingles(singles, sn, outSingles, outSingleCount, entry);
      if (best == 0) break;  // no later order can do better, and only a better one is kept
    }
  }
  return best;
}

uint8_t CDouDiZhuGameLogic::MinPlayCount(const uint8_t* hand, uint8_t count, const uint8_t* play,
                                         uint8_t playCount, uint8_t* outSingles,
                                         uint8_t* outSingleCount) const {
  constexpr uint8_t kWorst = 25;
  if (outSingleCount) *outSingleCount = 0;
  if (count == 0 || !ValidList(hand, count) || !ValidList(play, playCount)) return kWorst;
  uint8_t full[kMaxCards];
  SortCopy(hand, count, full);
  uint8_t work[kMaxCards];
  std::memcpy(work, full, count);
  int wn = count;
  if (playCount != 0) {
    // A play that is not held cannot be scored: treat it as unusable.
    if (!RemoveHeldCards(play, playCount, work, wn)) return kWorst;
    wn -= playCount;
  }
  // Within a decision the split of a remaining hand is worked out once.
  LookAheadMemo* memo = ActiveMemo();
  LookAheadMemo::ScoreEntry* entry = nullptr;
  int best = kWorst;
  if (memo) {
    uint64_t bits = 0, twice = 0;
    for (int i = 0; i < wn; ++i) {
      const uint64_t bit = uint64_t{1} << (cards::kStandardOrder.cardRank[work[i]] & 63);
      twice |= bits & bit;
      bits |= bit;
    }
    if (twice == 0) {
      const uint64_t key = bits | uint64_t{1} << 63;
      entry = &memo->score[static_cast<int>((key * 0x9E3779B97F4A7C15ull) >> 52) &
                           (LookAheadMemo::kScoreSlots - 1)];
      if (entry->generation == memo->generation && entry->key == key) {
        best = entry->singleCount;
        if (outSingles) std::memcpy(outSingles, entry->singles, best);
        if (outSingleCount) *outSingleCount = static_cast<uint8_t>(best);
      } else {
        entry->key = key;
        entry->generation = 0;  // filled below
      }
    }
  }
  if (best == kWorst) {
    best = BestSplitSingles(work, wn, outSingles, outSingleCount, entry);
    if (entry) entry->generation = memo->generation;
  }
  if (playCount == 0) return static_cast<uint8_t>(best);

  const uint8_t P = TypeOf(play, playCount);
  if ((P == CT_THREE_TAKE_ONE || P == CT_THREE_TAKE_TWO) && playCount > 3)
    for (int i = 3; i < playCount; ++i)
      if (Logic(play[i]) >= 14) best += 3;
  if (P == CT_DOUBLE) {
    uint8_t threes[kMaxCards], lines[kMaxCards];
    const int tn = Triples(full, count, threes);
    const int ln = Lines(full, count, lines);
    const uint8_t v = Logic(play[0]);
    bool inThree = false, inLine = false;
    for (int i = 0; i < tn; ++i) inThree |= Logic(threes[i]) == v;
    for (int i = 0; i < ln; ++i) inLine |= Logic(lines[i]) == v;
    if (inThree && !inLine) best += 2;
  }
  uint8_t bombs[kMaxCards];
  const int bn = Bombs(full, count, bombs);
  if (bn > 0 && P < CT_BOMB_CARD) {
    const int first = cards::CardColor(bombs[0]) == cards::kJokerColor ? 2 : 0;
    for (int f = first; f < bn; f += 4) {
      for (int i = 0; i < playCount; ++i) {
        if (Logic(play[i]) != Logic(bombs[f]) || Logic(play[i]) >= 15) continue;
        if (P != CT_SINGLE_LINE && P != CT_DOUBLE_LINE) return kWorst;  // breaks a bomb
        best += 2;
      }
    }
  }
  if (bn > 0 && P == CT_SINGLE_LINE) {
    const int first = cards::CardColor(bombs[0]) == cards::kJokerColor ? 2 : 0;
    int x = 0;
    for (int f = first; f < bn; f += 4)
      for (int i = 0; i < playCount; ++i) x += Logic(play[i]) == Logic(bombs[f]);
    if (x >= 2) return 20;
    CardAnalyseResult r;
    AnalyseBlocks(full, count, r);
    int y = 0;
    for (int t = 0; t < r.threeCount; ++t)
      for (int i = 0; i < playCount; ++i) y += Logic(play[i]) == Logic(r.threeCards[3 * t]);
    if (x + y >= 2) return kWorst;
  }
  return static_cast<uint8_t>(best);
}

// ---------------------------------------------------------------------------------------------
// Four with the two lowest singles

bool CDouDiZhuGameLogic::SearchFourWithTwoSingles(const uint8_t* hand, uint8_t count,
                                                  const uint8_t* other, uint8_t otherCount,
                                                  uint8_t* result) const {
  if (result == nullptr) return false;
  std::memset(result, 0, kPlayBufferSize);
  if (!ValidList(hand, count) || !ValidList(other, otherCount)) return false;
  if (count < 5 || TypeOf(other, otherCount) != CT_SINGLE) return false;
  uint8_t h[kMaxCards];
  SortCopy(hand, count, h);
  CardAnalyseResult r;
  AnalyseBlocks(h, count, r);
  if (r.fourCount < 1 || count != r.singleCount + 2 * r.pairCount + 4 * r.fourCount) return false;
  const uint8_t otherValue = Logic(other[0]);
  const uint8_t* four = r.fourCards + 4 * (r.fourCount - 1);
  const uint8_t* s = r.singleCards;
  const int sn = r.singleCount;
  uint8_t a = 0, b = 0;
  if (Logic(h[1]) < 16) {
    if (sn < 1 || Logic(s[0]) >= otherValue) return false;
    if (sn == 2) {
      a = s[0], b = s[1];
    } else if (sn == 3) {
      a = s[1], b = s[2];
    } else {
      return false;
    }
  } else if (h[1] == cards::kSmallJoker) {
    if (sn < 3 || Logic(s[2]) >= otherValue) return false;
    if (sn == 4) {
      a = s[2], b = s[3];
    } else if (sn == 5) {
      a = s[3], b = s[4];
    } else {
      return false;
    }
  } else {
    return false;
  }
  result[0] = 6;
  std::memcpy(result + 1, four, 4);
  result[5] = a;
  result[6] = b;
  return true;
}

bool CDouDiZhuGameLogic::HasUnmatchedPlay(int16_t seat) const {
  if (!IsValidSeat(seat)) return false;
  auto tables = std::make_unique<OutCardTypeResultSet[]>(3);
  const int16_t seats[3] = {seat, static_cast<int16_t>((seat + 1) % 3),
                            static_cast<int16_t>((seat + 2) % 3)};
  for (int i = 0; i < 3; ++i) {
    tables[i].ClearCounts();
    AllLeadTypes(m_cbAllCardData[seats[i]], m_cbUserCardCount[seats[i]], tables[i]);
  }
  for (int t = CT_DOUBLE; t <= CT_FOUR_TAKE_TWO; ++t) {
    const OutCardTypeResult& mine = tables[0][t];
    for (int c = 0; c < mine.resultCount; ++c) {
      bool answered = false;
      for (int o = 1; o <= 2 && !answered; ++o) {
        const OutCardTypeResult& theirs = tables[o][t];
        for (int k = 0; k < theirs.resultCount && !answered; ++k)
          answered = Beats(mine.cardData[c], mine.cardCounts[c], theirs.cardData[k],
                           theirs.cardCounts[k]);
      }
      if (!answered) return true;
    }
  }
  return false;
}

}  // namespace GAME_LOGIC_DOUDIZHU
