#include "Classes/doudizhu/LaiZiGameLogicScan.h"

#include <cstring>

namespace GAME_LOGIC_LAIZIDOUDIZHU {
namespace laizi_detail {
namespace {

using Logic = CLaiZiDouDiZhuGameLogic;

// Logic value of the substitute byte of value v (1..13): ace 14, two 15, then the value.
constexpr uint8_t kSubLogic[14] = {0, 14, 15, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// Readings are told apart by how many wildcards stand for each value: three bits per value.
constexpr uint64_t KeyUnit(int value) { return uint64_t{1} << (3 * (value - 1)); }

constexpr int KindOfType(int type) {
  return type >= LZ_FOUR_WITH_SINGLES ? kFour
         : (type == LZ_THREE || (type >= LZ_THREE_STRAIGHT && type <= LZ_THREE_WITH_PAIRS))
             ? kThree
         : (type == LZ_PAIR || type == LZ_PAIR_STRAIGHT) ? kPair
                                                         : kSingle;
}

inline int TopBit(uint32_t m) { return m ? 31 - __builtin_clz(m) : 0; }
inline int Count(uint32_t m) { return __builtin_popcount(m); }

// Blocks in a row: highest below 15, each one lower than the one before.
inline bool InRow(uint32_t m) {
  const int top = TopBit(m);
  if (top >= 15) return false;
  const int low = top - Count(m) + 1;
  return m == ((uint32_t{1} << (top + 1)) - (uint32_t{1} << low));
}

struct Shape {
  uint8_t type = 0;
  uint8_t kindMax[4] = {};
};

// Type of a reading of c >= 3 cards from the number of cards of each logic value (3..17); w is
// the number of wildcards in the play. The same decisions as GetReadingType on the blocks.
inline Shape Classify(const uint8_t* hist, int c, int w) {
  uint32_t m[6] = {};
  for (int lv = 3; lv <= 17; ++lv) {
    const int k = hist[lv];
    m[k < 5 ? k : 5] |= uint32_t{1} << lv;
  }
  Shape s;
  s.kindMax[kFour] = static_cast<uint8_t>(TopBit(m[4]));
  s.kindMax[kThree] = static_cast<uint8_t>(TopBit(m[3]));
  s.kindMax[kPair] = static_cast<uint8_t>(TopBit(m[2]));
  s.kindMax[kSingle] = static_cast<uint8_t>(TopBit(m[1]));
  // Every valid type uses all the cards, so a group of five or more leaves the reading invalid.
  if (m[5]) return s;
  const int F = Count(m[4]), T = Count(m[3]), P = Count(m[2]), S = Count(m[1]);
  uint8_t t = LZ_INVALID;
  if (F >= 1) {
    if (F == 1) {
      if (c == 4)
        t = w == 0 ? LZ_NATURAL_BOMB : w == 4 ? LZ_FOUR_LAIZI : LZ_SOFT_BOMB;
      else if (c == 6 && S == 2)
        t = LZ_FOUR_WITH_SINGLES;
      else if (c == 8 && P == 2)
        t = LZ_FOUR_WITH_PAIRS;
    }
  } else if (T >= 1) {
    if (T == 1 && c == 3) {
      t = LZ_THREE;
    } else if (T == 1 || InRow(m[3])) {
      if (3 * T == c)
        t = LZ_THREE_STRAIGHT;
      else if (4 * T == c && S == T)
        t = LZ_THREE_WITH_SINGLES;
      else if (5 * T == c && P == T)
        t = LZ_THREE_WITH_PAIRS;
    }
  } else if (P >= 3) {
    if (InRow(m[2]) && 2 * P == c) t = LZ_PAIR_STRAIGHT;
  } else if (S >= 5 && S == c && InRow(m[1])) {
    t = LZ_STRAIGHT;
  }
  s.type = t;
  return s;
}

void Record(PlaySummary& out, const Shape& s) {
  if (s.type == LZ_INVALID) return;
  out.mask |= LaiZiMaskBit(s.type);
  uint8_t* km = out.kindMax[s.type];
  for (int k = 0; k < 4; ++k)
    if (s.kindMax[k] > km[k]) km[k] = s.kindMax[k];
}

void RecordAnalysed(PlaySummary& out, uint8_t type, const LaiZiAnalyseResult& a) {
  Shape s;
  s.type = type;
  if (a.fourCount) s.kindMax[kFour] = Logic::GetCardLogicValue(a.fourCards[0]);
  if (a.threeCount) s.kindMax[kThree] = Logic::GetCardLogicValue(a.threeCards[0]);
  if (a.pairCount) s.kindMax[kPair] = Logic::GetCardLogicValue(a.pairCards[0]);
  if (a.singleCount) s.kindMax[kSingle] = Logic::GetCardLogicValue(a.singleCards[0]);
  Record(out, s);
}

// The scan exactly as specified, for the two-card plays whose readings depend on byte order and
// on which card holds the wildcard value (at most fourteen evaluations). `visit` gets every
// evaluated state.
template <class Visit>
void LiteralScan(const Logic& logic, const uint8_t* play, uint8_t* work, int c, int n, int depth,
                 int start, Visit& visit) {
  for (int p = start; p < c; ++p) {
    if (!logic.IsLaiZiCard(play[p])) {
      visit();
      continue;
    }
    for (uint8_t v = 1; v <= 13; ++v) {
      work[p] = v;
      if (depth < n) LiteralScan(logic, play, work, c, n, depth + 1, p + 1, visit);
      visit();
    }
  }
}

struct Evaluated {
  uint8_t type;
  LaiZiAnalyseResult analysis;
};

Evaluated EvaluateState(const Logic& logic, const uint8_t* state, int c, const uint8_t* play) {
  Evaluated e;
  Logic::AnalyseBlocks(state, c, e.analysis);
  e.type = logic.GetReadingType(e.analysis, state, c, play);
  return e;
}

// Calls f(hist, key) for every multiset of `left` more values from `low`..13 added to hist.
template <class F>
void ForEachMultiset(uint8_t* hist, int left, int low, uint64_t key, F& f) {
  if (left == 0) {
    f(hist, key);
    return;
  }
  for (int v = low; v <= 13; ++v) {
    ++hist[kSubLogic[v]];
    ForEachMultiset(hist, left - 1, v, key + KeyUnit(v), f);
    --hist[kSubLogic[v]];
  }
}

void NaturalHistogram(const Logic& logic, const uint8_t* cards, int count, uint8_t* hist) {
  std::memset(hist, 0, 18);
  for (int i = 0; i < count; ++i)
    if (!logic.IsLaiZiCard(cards[i])) ++hist[Logic::GetCardLogicValue(cards[i])];
}

// Open-addressed set of reading keys (never 0: a scanned play has a wildcard).
class KeySet {
 public:
  static constexpr int kSlots = 4096;  // at least twice the 1,820 readings of four wildcards
  void Insert(uint64_t key) {
    for (uint32_t i = Hash(key);; i = (i + 1) & (kSlots - 1)) {
      if (slots_[i] == key) return;
      if (slots_[i] == 0) {
        slots_[i] = key;
        return;
      }
    }
  }
  bool Contains(uint64_t key) const {
    for (uint32_t i = Hash(key);; i = (i + 1) & (kSlots - 1)) {
      if (slots_[i] == key) return true;
      if (slots_[i] == 0) return false;
    }
  }

 private:
  static uint32_t Hash(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 52) & (kSlots - 1);
  }
  uint64_t slots_[kSlots] = {};
};

// Replays the scan (c >= 3) until the first state whose reading is in `target`; returns false
// when the scan ends first. States evaluated at positions without a wildcard repeat the state
// evaluated just before, except at the start of a scan level, so only those are looked at.
class FirstReadingScan {
 public:
  FirstReadingScan(const Logic& logic, const uint8_t* play, int c, const KeySet& target)
      : c_(c), target_(target) {
    std::memcpy(state_, play, c);
    for (int p = 0; p < c; ++p) {
      wild_[p] = logic.IsLaiZiCard(play[p]);
      if (wild_[p]) {
        wildPos_[n_++] = p;
        key_ += KeyUnit(play[p] & 0x0F);
      }
    }
  }
  bool Run() { return Scan(1, 0); }
  const uint8_t* State() const { return state_; }

 private:
  bool Scan(int depth, int start) {
    if (start < c_ && !wild_[start] && target_.Contains(key_)) return true;
    for (int i = 0; i < n_; ++i) {
      const int p = wildPos_[i];
      if (p < start) continue;
      for (uint8_t v = 1; v <= 13; ++v) {
        key_ += KeyUnit(v) - KeyUnit(state_[p] & 0x0F);
        state_[p] = v;
        if (depth < n_ && Scan(depth + 1, p + 1)) return true;
        if (target_.Contains(key_)) return true;
      }
    }
    return false;
  }

  int c_;
  const KeySet& target_;
  uint8_t state_[kLaiZiMaxCards] = {};
  bool wild_[kLaiZiMaxCards] = {};
  int wildPos_[kLaiZiMaxWild] = {};
  int n_ = 0;
  uint64_t key_ = 0;
};

}  // namespace

void Summarize(const Logic& logic, const uint8_t* cards, int count, PlaySummary& out) {
  out = PlaySummary();
  if (count <= 0) return;
  const int n = logic.CountLaiZi(cards, count);
  if (count <= 2 || n == 0 || n == count) {
    if (n == 0 || n == count || count == 1) {
      const Evaluated e = EvaluateState(logic, cards, count, cards);
      RecordAnalysed(out, e.type, e.analysis);
    } else {
      uint8_t work[2] = {cards[0], cards[1]};
      auto visit = [&] {
        const Evaluated e = EvaluateState(logic, work, count, cards);
        RecordAnalysed(out, e.type, e.analysis);
      };
      LiteralScan(logic, cards, work, count, n, 1, 0, visit);
    }
  } else {
    uint8_t hist[18];
    NaturalHistogram(logic, cards, count, hist);
    auto leaf = [&](const uint8_t* h, uint64_t) { Record(out, Classify(h, count, n)); };
    ForEachMultiset(hist, n, 1, 0, leaf);
  }
  for (int t = LZ_SINGLE; t <= LZ_FOUR_LAIZI; ++t) out.key[t] = out.kindMax[t][KindOfType(t)];
}

void Enumerate(const Logic& logic, const uint8_t* cards, int count, int type, LaiZiReadings& out) {
  out = LaiZiReadings();
  PlaySummary s;
  Summarize(logic, cards, count, s);
  if (!(s.mask & LaiZiMaskBit(type))) return;
  out.found = true;
  out.maxFour = s.kindMax[type][kFour];
  out.maxThree = s.kindMax[type][kThree];
  out.maxPair = s.kindMax[type][kPair];
  out.maxSingle = s.kindMax[type][kSingle];

  const int n = logic.CountLaiZi(cards, count);
  LaiZiAnalyseResult& first = out.first;
  if (n == 0 || n == count || count == 1) {
    Logic::AnalyseBlocks(cards, count, first);
    return;
  }
  if (count == 2) {
    // Each kind shows the first reading of the type that holds it (a wildcard read as its own
    // value beside another card is a pair without a pair block).
    uint8_t work[2] = {cards[0], cards[1]};
    auto visit = [&] {
      const Evaluated e = EvaluateState(logic, work, count, cards);
      if (e.type != type) return;
      const LaiZiAnalyseResult& a = e.analysis;
      if (first.pairCount == 0 && a.pairCount > 0) {
        first.pairCount = a.pairCount;
        std::memcpy(first.pairCards, a.pairCards, 2);
      }
      if (first.singleCount == 0 && a.singleCount > 0) {
        first.singleCount = a.singleCount;
        std::memcpy(first.singleCards, a.singleCards, 2);
      }
    };
    LiteralScan(logic, cards, work, count, n, 1, 0, visit);
    return;
  }
  // Every reading of a type of three or more cards has the same blocks, so the first one shows
  // every kind.
  KeySet target;
  uint8_t hist[18];
  NaturalHistogram(logic, cards, count, hist);
  auto leaf = [&](const uint8_t* h, uint64_t key) {
    if (Classify(h, count, n).type == type) target.Insert(key);
  };
  ForEachMultiset(hist, n, 1, 0, leaf);
  FirstReadingScan scan(logic, cards, count, target);
  if (scan.Run()) Logic::AnalyseBlocks(scan.State(), count, first);
}

}  // namespace laizi_detail
}  // namespace GAME_LOGIC_LAIZIDOUDIZHU
