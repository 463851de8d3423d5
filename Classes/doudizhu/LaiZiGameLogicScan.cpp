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

// Value sets of a reading by group size: bit v of groups[k] is set when the reading holds
// logic value v exactly k times (k = 5 for five or more).
struct Groups {
  uint32_t m[6] = {};
};

inline void AddValue(Groups& g, uint8_t* hist, int lv) {
  const uint32_t bit = uint32_t{1} << lv;
  const int k = hist[lv]++;
  g.m[k < 5 ? k : 5] &= ~bit;
  g.m[k + 1 < 5 ? k + 1 : 5] |= bit;
}

inline void RemoveValue(Groups& g, uint8_t* hist, int lv) {
  const uint32_t bit = uint32_t{1} << lv;
  const int k = hist[lv]--;
  g.m[k < 5 ? k : 5] &= ~bit;
  if (k - 1 > 0) g.m[k - 1 < 5 ? k - 1 : 5] |= bit;
}

// Type of a reading of c >= 3 cards from its groups; w is the number of wildcards in the play.
// The same decisions as GetReadingType on the blocks.
inline Shape Classify(const Groups& g, int c, int w) {
  const uint32_t* m = g.m;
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

// Calls f(groups, key) for every multiset of `left` more values from `low`..13 added to the
// reading; key tells the multisets apart.
template <class F>
void ForEachMultiset(Groups& g, uint8_t* hist, int left, int low, uint64_t key, F& f) {
  if (left == 0) {
    f(static_cast<const Groups&>(g), key);
    return;
  }
  for (int v = low; v <= 13; ++v) {
    AddValue(g, hist, kSubLogic[v]);
    ForEachMultiset(g, hist, left - 1, v, key + KeyUnit(v), f);
    RemoveValue(g, hist, kSubLogic[v]);
  }
}

// Groups of the cards that are not wildcards.
void NaturalGroups(const Logic& logic, const uint8_t* cards, int count, Groups& g,
                   uint8_t* hist) {
  std::memset(hist, 0, 18);
  g = Groups();
  for (int i = 0; i < count; ++i)
    if (!logic.IsLaiZiCard(cards[i])) AddValue(g, hist, Logic::GetCardLogicValue(cards[i]));
}

// Open-addressed map from reading keys (never 0: a scanned play has a wildcard) to flags.
class KeyFlags {
 public:
  static constexpr uint8_t kTarget = 1;  // a reading of the type looked for
  static constexpr uint8_t kPart = 2;    // part of such a reading (some of its wildcards)
  static constexpr int kSlots = 4096;    // 1,820 readings of four wildcards and 560 parts

  void Mark(uint64_t key, uint8_t flag) {
    for (uint32_t i = Hash(key);; i = (i + 1) & (kSlots - 1)) {
      if (keys_[i] == key || keys_[i] == 0) {
        keys_[i] = key;
        flags_[i] |= flag;
        return;
      }
    }
  }
  uint8_t Get(uint64_t key) const {
    for (uint32_t i = Hash(key);; i = (i + 1) & (kSlots - 1)) {
      if (keys_[i] == key) return flags_[i];
      if (keys_[i] == 0) return 0;
    }
  }
  // Marks a target reading and every proper, non-empty part of it.
  void MarkTarget(uint64_t key) {
    Mark(key, kTarget);
    int values[kLaiZiMaxWild], counts[kLaiZiMaxWild], d = 0;
    for (int v = 1; v <= 13 && d < kLaiZiMaxWild; ++v) {
      const int c = static_cast<int>((key >> (3 * (v - 1))) & 7);
      if (c) values[d] = v, counts[d] = c, ++d;
    }
    int take[kLaiZiMaxWild] = {};
    for (;;) {
      int i = 0;
      while (i < d && take[i] == counts[i]) take[i++] = 0;
      if (i == d) return;
      ++take[i];
      uint64_t part = 0;
      bool whole = true;
      for (int k = 0; k < d; ++k) {
        part += take[k] * KeyUnit(values[k]);
        whole &= take[k] == counts[k];
      }
      if (!whole) Mark(part, kPart);
    }
  }

 private:
  static uint32_t Hash(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 52) & (kSlots - 1);
  }
  uint64_t keys_[kSlots] = {};
  uint8_t flags_[kSlots] = {};
};

// Replays the scan (c >= 3) until the first state whose reading is a target; returns false when
// the scan ends first. States evaluated at positions without a wildcard repeat the state
// evaluated just before, except at the start of a scan level, so only those are looked at. A
// deeper level keeps the wildcards up to its start fixed; when no target holds them, the level
// is passed over, leaving every later wildcard at the king as the level itself would.
class FirstReadingScan {
 public:
  FirstReadingScan(const Logic& logic, const uint8_t* play, int c, const KeyFlags& target)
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
  bool Hit() const { return target_.Get(key_) & KeyFlags::kTarget; }

  void Set(int p, uint8_t v) {
    key_ += KeyUnit(v) - KeyUnit(state_[p] & 0x0F);
    state_[p] = v;
  }

  bool Scan(int depth, int start) {
    if (start < c_ && !wild_[start] && Hit()) return true;
    for (int i = 0; i < n_; ++i) {
      const int p = wildPos_[i];
      if (p < start) continue;
      for (uint8_t v = 1; v <= 13; ++v) {
        Set(p, v);
        // With no later wildcard, the deeper level could only look at this same state again.
        if (depth < n_ && i + 1 < n_) {
          uint64_t fixed = 0;
          for (int k = 0; k <= i; ++k) fixed += KeyUnit(state_[wildPos_[k]] & 0x0F);
          if (target_.Get(fixed) & KeyFlags::kPart) {
            if (Scan(depth + 1, p + 1)) return true;
          } else {
            for (int k = i + 1; k < n_; ++k) Set(wildPos_[k], 13);
          }
        }
        if (Hit()) return true;
      }
    }
    return false;
  }

  int c_;
  const KeyFlags& target_;
  uint8_t state_[kLaiZiMaxCards] = {};
  bool wild_[kLaiZiMaxCards] = {};
  int wildPos_[kLaiZiMaxWild] = {};
  int n_ = 0;
  uint64_t key_ = 0;
};

// The readings of a play of c >= 3 cards with 1 <= n < c wildcards: the summary and, when
// `target` is given, the keys of the readings of type `type`.
void ScanMultisets(const Logic& logic, const uint8_t* cards, int count, int n, PlaySummary& out,
                   int type, KeyFlags* target) {
  Groups g;
  uint8_t hist[18];
  NaturalGroups(logic, cards, count, g, hist);
  auto leaf = [&](const Groups& groups, uint64_t key) {
    const Shape shape = Classify(groups, count, n);
    Record(out, shape);
    if (target != nullptr && shape.type == type) target->MarkTarget(key);
  };
  ForEachMultiset(g, hist, n, 1, 0, leaf);
}

void FinishSummary(PlaySummary& out) {
  for (int t = LZ_SINGLE; t <= LZ_FOUR_LAIZI; ++t) out.key[t] = out.kindMax[t][KindOfType(t)];
}

void SummarizeSmall(const Logic& logic, const uint8_t* cards, int count, int n,
                    PlaySummary& out) {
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
}

}  // namespace

void Summarize(const Logic& logic, const uint8_t* cards, int count, PlaySummary& out) {
  out = PlaySummary();
  if (count <= 0) return;
  const int n = logic.CountLaiZi(cards, count);
  if (count <= 2 || n == 0 || n == count)
    SummarizeSmall(logic, cards, count, n, out);
  else
    ScanMultisets(logic, cards, count, n, out, 0, nullptr);
  FinishSummary(out);
}

void Enumerate(const Logic& logic, const uint8_t* cards, int count, int type, LaiZiReadings& out) {
  out = LaiZiReadings();
  if (count <= 0) return;
  const int n = logic.CountLaiZi(cards, count);
  const bool scanned = count > 2 && n > 0 && n < count;
  PlaySummary s;
  KeyFlags target;
  if (scanned)
    ScanMultisets(logic, cards, count, n, s, type, &target);
  else
    SummarizeSmall(logic, cards, count, n, s);
  if (!(s.mask & LaiZiMaskBit(type))) return;
  out.found = true;
  out.maxFour = s.kindMax[type][kFour];
  out.maxThree = s.kindMax[type][kThree];
  out.maxPair = s.kindMax[type][kPair];
  out.maxSingle = s.kindMax[type][kSingle];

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
  FirstReadingScan scan(logic, cards, count, target);
  if (scan.Run()) Logic::AnalyseBlocks(scan.State(), count, first);
}

}  // namespace laizi_detail
}  // namespace GAME_LOGIC_LAIZIDOUDIZHU
