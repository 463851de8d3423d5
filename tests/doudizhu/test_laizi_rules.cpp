// Lai Zi rules: type masks, comparison, substitution and sorting, plus a differential check of
// the fast reading scan against a literal replay of the scan that keeps every reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/doudizhu/LaiZiGameLogic.h"

namespace {

using namespace GAME_LOGIC_LAIZIDOUDIZHU;
using Cards = std::vector<uint8_t>;

// Caches the logic value of every byte once, so Lv is a table lookup; the replay below calls it
// for every card of every reading it visits.
struct LogicTable {
  uint8_t v[256];
  LogicTable() {
    for (int c = 0; c < 256; ++c)
      v[c] = CLaiZiDouDiZhuGameLogic::GetCardLogicValue(static_cast<uint8_t>(c));
  }
};
const LogicTable kLogic;
uint8_t Lv(uint8_t c) { return kLogic.v[c]; }

// Returns a fresh logic object with its wildcard value set; the tests pass 0 for no wildcard, and
// a joker byte, which the masks test expects to set none.
CLaiZiDouDiZhuGameLogic WithWild(uint8_t value) {
  CLaiZiDouDiZhuGameLogic l;
  l.SetLaiZiCard(value);
  return l;
}

// The result is a bit mask with bit t set for each type t the play can be read as, e.g. 0x4 for a
// pair (type 2) and 0x880 for types 7 and 11 together.
uint32_t TypeOf(const CLaiZiDouDiZhuGameLogic& l, const Cards& c) {
  return l.GetCardType(c.data(), static_cast<int>(c.size()));
}

// True when next beats first, the play on the table; the sizes are passed separately so an empty
// first (nothing to beat) can be tested.
bool Beats(const CLaiZiDouDiZhuGameLogic& l, const Cards& first, const Cards& next) {
  return l.CompareCard(first.data(), next.data(), static_cast<int>(first.size()),
                       static_cast<int>(next.size()));
}

// The buffer is filled with 0xAA first so bytes ChangeCard never writes stay visible in the
// result; outLen must be at most 20.
Cards Change(const CLaiZiDouDiZhuGameLogic& l, uint32_t mask, const Cards& c, size_t outLen) {
  uint8_t out[20];
  std::memset(out, 0xAA, sizeof out);
  l.ChangeCard(mask, c.data(), static_cast<int>(c.size()), out);
  return Cards(out, out + outLen);
}

// ---------------------------------------------------------------------------------------------
// Literal replay: every reading appended in scan order, as the rules describe it.

// Blocks of one reading.
struct RefBlocks {
  // Counts of four-, three-, pair- and single-blocks; each array holds its blocks back to back, so
  // block i of size k starts at index i*k.
  int F = 0, T = 0, P = 0, S = 0;
  uint8_t four[20], three[20], pair[20], single[20];
};

// Blocks of every reading of one type, appended in scan order.
struct RefAnalysis {
  // Sums over all visited readings of one type; readings counts visits, so a reading visited twice
  // is counted twice.
  int F = 0, T = 0, P = 0, S = 0;
  int readings = 0;
  Cards four, three, pair, single;
};

// Sorting 16-bit keys of logic value over card byte, descending, orders the reading by logic value
// and then by byte; each run of equal logic value becomes one block. A run of five or more,
// possible only after substitution, goes into no block. Example: 0x29 0x19 0x09 plus a wildcard
// set to 9 gives one four of 9s.
void RefAnalyse(const Cards& in, RefBlocks& a) {
  uint16_t keys[20];
  uint8_t s[20];
  const size_t n = in.size();
  for (size_t i = 0; i < n; ++i) keys[i] = static_cast<uint16_t>(Lv(in[i]) << 8 | in[i]);
  std::sort(keys, keys + n, std::greater<uint16_t>());
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(keys[i]);
  for (size_t i = 0; i < n;) {
    size_t j = i;
    while (j < n && Lv(s[j]) == Lv(s[i])) ++j;
    const size_t k = j - i;
    uint8_t* dst = k == 1 ? a.single : k == 2 ? a.pair : k == 3 ? a.three : k == 4 ? a.four
                                                                             : nullptr;
    int* cnt = k == 1 ? &a.S : k == 2 ? &a.P : k == 3 ? &a.T : k == 4 ? &a.F : nullptr;
    if (dst) {
      std::copy(s + i, s + j, dst + *cnt * k);
      ++*cnt;
    }
    i = j;
  }
}

// Type numbers: 1 single, 2 pair, 3 three, 4 straight, 5 pair straight, 6 consecutive threes, 7
// threes with singles, 8 threes with pairs, 9 four with two singles, 10 four with two pairs, 11
// soft bomb, 12 natural bomb, 13 four wildcards, 14 rocket, 0 no type. w is the wildcard count of
// the original play and picks the bomb class of a four-card four.
int RefReadingType(const RefBlocks& a, const Cards& r, int w, uint8_t wild) {
  const int c = static_cast<int>(r.size());
  auto isWild = [&](uint8_t x) { return wild != 0 && (x & 0x0F) == wild; };
  if (c == 0) return 0;
  if (c == 1) return 1;
  if (c == 2) {
    // The rocket must list the big joker first; 0x4E 0x4F in that order has no type.
    if (r[0] == 0x4F && r[1] == 0x4E) return 14;
    if (Lv(r[0]) == Lv(r[1])) return 2;
    // With a wildcard in it, a two-card play is a pair unless either card is a joker.
    if ((isWild(r[0]) || isWild(r[1])) && r[0] < 0x4E && r[1] < 0x4E) return 2;
    return 0;
  }
  // True when the first n blocks of the given size descend by exactly one logic value each and the
  // top is below 15, so 2s and jokers never join a chain; threes of K, Q, J pass, K, Q, 10 do not.
  auto row = [](const uint8_t* b, int size, int n) {
    if (Lv(b[0]) >= 15) return false;
    for (int i = 1; i < n; ++i)
      if (Lv(b[i * size]) != Lv(b[0]) - i) return false;
    return true;
  };
  // A reading with a four is a bomb or a four with kickers, and two fours never type; six cards
  // need exactly two single blocks, eight exactly two pair blocks.
  if (a.F >= 1) {
    if (a.F >= 2) return 0;
    if (c == 4) return w == 0 ? 12 : w == 4 ? 13 : 11;
    if (c == 6 && a.S == 2) return 9;
    if (c == 8 && a.P == 2) return 10;
    return 0;
  }
  // Several threes must form a chain; then the kickers decide: none, one single per three, or one
  // pair per three. A chain of threes carrying one pair where singles are needed has no type.
  if (a.T >= 1) {
    if (a.T == 1 && c == 3) return 3;
    if (a.T >= 2 && !row(a.three, 3, a.T)) return 0;
    if (3 * a.T == c) return 6;
    if (4 * a.T == c && a.S == a.T) return 7;
    if (5 * a.T == c && a.P == a.T) return 8;
    return 0;
  }
  // Three or more pairs are a pair straight only when the play holds nothing else; five or more
  // singles are a straight only when every card is a single.
  if (a.P >= 3) return row(a.pair, 2, a.P) && 2 * a.P == c ? 5 : 0;
  if (a.S >= 5 && a.S == c && row(a.single, 1, a.S)) return 4;
  return 0;
}

struct Ref {
  uint8_t wild;

  // Counts cards sharing the wildcard's logic value, so every suit of that value counts.
  int Wilds(const Cards& p) const {
    int n = 0;
    for (uint8_t x : p) n += wild != 0 && Lv(x) == Lv(wild);
    return n;
  }
  bool IsWild(uint8_t x) const { return wild != 0 && (x & 0x0F) == wild; }

  // At each position from s, a natural card visits the current reading again, and a wildcard takes
  // each value 1..13 in turn, recursing into later positions while fewer than n wildcards are set
  // (d counts the current one) and visiting after each value. With 9-9-9-W and wildcard 5 the
  // three natural cards come first, so the play as given, a three with a single, is the first
  // reading. A substituted byte stays in B after its loop, so later positions see the last value,
  // 13.
  template <class Visit>
  void Scan(const Cards& P, Cards& B, int n, int d, int s, bool skipTwo, Visit& visit) const {
    for (int p = s; p < static_cast<int>(P.size()); ++p) {
      if (!IsWild(P[p])) {
        visit(B);
        continue;
      }
      for (uint8_t v = 1; v <= 13; ++v) {
        // With skipTwo the fourth wildcard is never read as a 2; GetCardType passes true,
        // EnumerateAll false.
        if (skipTwo && d == 4 && v == 2) continue;
        B[p] = v;
        if (d < n) Scan(P, B, n, d + 1, p + 1, skipTwo, visit);
        visit(B);
      }
    }
  }

  int Type(const Cards& B, const Cards& P) const {
    RefBlocks a;
    RefAnalyse(B, a);
    return RefReadingType(a, B, Wilds(P), wild);
  }

  // Mirrors the single-reading cases: empty has no type, one card is always a single (bit 1), and
  // two cards, no wildcard or only wildcards give one reading, the play itself. Four wildcard 5s
  // are one four with w 4, so type 13, mask 0x2000.
  uint32_t GetCardType(const Cards& P) const {
    const int c = static_cast<int>(P.size());
    if (c == 0) return 0;
    if (c == 1) return 2;
    const int n = Wilds(P);
    if (c == 2 || n == 0 || n == c) {
      const int t = Type(P, P);
      return t ? 1u << t : 0;
    }
    uint32_t mask = 0;
    Cards B = P;
    auto visit = [&](const Cards& st) {
      const int t = Type(st, P);
      if (t) mask |= 1u << t;
    };
    // Depth starts at 1 from position 0; the mask is the union of every visited reading's type.
    Scan(P, B, n, 1, 0, true, visit);
    return mask;
  }

  // Every reading of every type, in scan order, from one replay of the scan.
  std::vector<RefAnalysis> EnumerateAll(const Cards& P) const {
    // Indexed by type 0..14; readings with no type land in slot 0.
    std::vector<RefAnalysis> byType(15);
    const int n = Wilds(P);
    auto visit = [&](const Cards& st) {
      RefBlocks a;
      RefAnalyse(st, a);
      RefAnalysis& all = byType[RefReadingType(a, st, n, wild)];
      ++all.readings;
      all.F += a.F, all.T += a.T, all.P += a.P, all.S += a.S;
      all.four.insert(all.four.end(), a.four, a.four + 4 * a.F);
      all.three.insert(all.three.end(), a.three, a.three + 3 * a.T);
      all.pair.insert(all.pair.end(), a.pair, a.pair + 2 * a.P);
      all.single.insert(all.single.end(), a.single, a.single + a.S);
    };
    // Unlike GetCardType, a two-card play with one wildcard is scanned here, so its readings cover
    // every substituted value.
    if (n == 0 || n == static_cast<int>(P.size())) {
      visit(P);
    } else {
      Cards B = P;
      Scan(P, B, n, 1, 0, false, visit);
    }
    return byType;
  }

  // Largest logic value among the block bytes, or 0 when there are none; this is the key the
  // comparison ranks by.
  static int MaxOf(const Cards& blocks) {
    int m = 0;
    for (uint8_t x : blocks) m = std::max<int>(m, Lv(x));
    return m;
  }

  Cards ChangeCard(uint32_t mask, const Cards& P, const std::vector<RefAnalysis>& byType) const {
    // The first four bytes start cleared and the rest hold 0xAA, matching what the real call
    // leaves in the buffer Change fills, so bytes neither writes compare equal.
    Cards out(20, 0xAA);
    std::fill(out.begin(), out.begin() + 4, 0);
    const int count = static_cast<int>(P.size());
    bool any = false;
    for (uint8_t x : P) any |= IsWild(x);
    // With no wildcard, or no cards, the play is copied as it is, whatever the mask.
    if (count < 1 || !any) {
      std::copy(P.begin(), P.end(), out.begin());
      return out;
    }
    // A rocket bit copies up to four cards as given; a type chosen below then writes over them.
    if (mask & 0x4000) std::copy(P.begin(), P.begin() + std::min(count, 4), out.begin());
    // Types are tried bombs first, natural then soft, then 1..10; 13 and 14 are never chosen, so
    // four wildcards leave only the cleared bytes.
    const int order[] = {12, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    int type = 0;
    for (int t : order)
      if (!type && (mask & (1u << t))) type = t;
    if (!type) return out;
    RefAnalysis a = byType[type];
    // Blocks are padded with zeros to 20 so a type with no readings writes zeros instead of
    // reading past the end, e.g. mask 0x10 for W-9 gives 0 0.
    for (Cards* v : {&a.four, &a.three, &a.pair, &a.single}) v->resize(std::max<size_t>(v->size(), 20), 0);
    auto put = [&](const Cards& src, int at, int n) {
      std::copy(src.begin(), src.begin() + n, out.begin() + at);
    };
    switch (type) {
      // Each case copies from the front of the appended blocks, that is from the earliest readings
      // of that type; for W-9 with wildcard 5 the first pair block is 9-9, giving 0x29 0x09.
      case 12: case 11: put(a.four, 0, 4); break;
      case 1: put(a.single, 0, 1); break;
      case 2: put(a.pair, 0, 2); break;
      case 3: put(a.three, 0, 3); break;
      case 4: put(a.single, 0, count); break;
      case 5: put(a.pair, 0, count); break;
      case 6: put(a.three, 0, count); break;
      // Threes first, then singles: eight cards give six three bytes at 0 and two singles at 6.
      case 7: put(a.three, 0, 3 * (count / 4)); put(a.single, 3 * (count / 4), count / 4); break;
      case 8: put(a.three, 0, 3 * (count / 5)); put(a.pair, 3 * (count / 5), 2 * (count / 5)); break;
      // Kickers are copied only when the summed single or pair blocks reach two; otherwise those
      // bytes keep their fill.
      case 9: put(a.four, 0, 4); if (a.S >= 2) put(a.single, 4, 2); break;
      case 10: put(a.four, 0, 4); if (a.P >= 2) put(a.pair, 4, 4); break;
    }
    return out;
  }

  // The comparison with this client's two decisions: a rocket never beats a rocket, and plays
  // that are not bombs are compared in the lowest type both can be read as.
  bool Compare(const Cards& first, const Cards& next) const {
    // Both masks come from the replay, so the comparison works on exactly the types GetCardType
    // reports.
    const uint32_t mN = GetCardType(next), mF = GetCardType(first);
    if (mN == 0) return false;
    // A rocket on the table is never beaten, not even by a second rocket; otherwise a rocket as
    // next wins.
    if (mF & 0x4000) return false;
    if (mN & 0x4000) return true;
    auto top = [](uint32_t m) {
      for (int t = 13; t >= 1; --t)
        if (m & (1u << t)) return t;
      return 0;
    };
    // If either side's highest type is a bomb class (11 soft, 12 natural, 13 four wildcards), the
    // higher class wins outright; equal classes fall through to the keys.
    const int tF = top(mF), tN = top(mN);
    if (tF >= 11 || tN >= 11) {
      if (tF > tN) return false;
      if (tF < tN) return true;
    }
    // Unless either side can be a bomb of type 11 or 12, the plays must share a type and have the
    // same size.
    if (((mF & mN) == 0 || first.size() != next.size()) && !((mF | mN) & 0x1800)) return false;
    // The compared type is the natural bomb if next has it, else the soft bomb, else the lowest
    // type both share at equal size; four wildcards against four wildcards finds none and returns
    // false.
    int t = 0;
    if (mN & 0x1000) t = 12;
    else if (mN & 0x800) t = 11;
    else if (first.size() == next.size())
      for (int k = 1; k <= 10 && !t; ++k)
        if (mN & mF & (1u << k)) t = k;
    if (!t) return false;
    // The key is the largest logic value over all readings of type t, taken from the defining
    // block: fours for types 9 and up, threes for threes, pairs for pairs and pair straights,
    // singles otherwise. With wildcard 5, 9-9 against W-10 compares 9 with 10 in type 2, so next
    // wins.
    auto key = [&](const RefAnalysis& a) {
      if (t >= 9) return MaxOf(a.four);
      if (t == 3 || (t >= 6 && t <= 8)) return MaxOf(a.three);
      if (t == 2 || t == 5) return MaxOf(a.pair);
      return MaxOf(a.single);
    };
    const RefAnalysis aN = EnumerateAll(next)[t], aF = EnumerateAll(first)[t];
    // When first cannot be read as t its key counts as 13, so next needs a key of 14 or more.
    const int kF = (mF & (1u << t)) ? key(aF) : 13;
    return key(aN) != 0 && key(aN) > kF;
  }
};

// Plays built from typical shapes, with some cards turned into wildcards.
class PlayMaker {
 public:
  // Seeded, so every run builds the same plays.
  explicit PlayMaker(uint32_t seed) : rng_(seed) {}

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Logic values 3..17 of a random shape.
  std::vector<int> Shape() {
    std::vector<int> v;
    auto run = [&](int width, int len) {
      // The top is drawn so that len values down from it stay within 3..14; len 5 gives a top in
      // 7..14.
      const int top = Pick(3 + len - 1, 14);
      for (int i = 0; i < len; ++i)
        for (int k = 0; k < width; ++k) v.push_back(top - i);
    };
    auto any = [&](int n) {
      for (int i = 0; i < n; ++i) v.push_back(Pick(3, 17));
    };
    // Ten shapes: random cards, straight, pair straight, consecutive threes, threes with singles
    // or with pairs, a four with or without two singles, a four with two pairs, one to three of a
    // kind, and a few random cards.
    switch (Pick(0, 9)) {
      case 0: any(Pick(1, 20)); break;
      case 1: run(1, Pick(5, 12)); break;
      case 2: run(2, Pick(3, 10)); break;
      case 3: run(3, Pick(2, 6)); break;
      case 4: { const int w = Pick(1, 5); run(3, w); any(w); break; }
      case 5: { const int w = Pick(1, 4); run(3, w); for (int i = 0; i < w; ++i) { int x = Pick(3, 15); v.push_back(x); v.push_back(x); } break; }
      case 6: { int x = Pick(3, 15); for (int k = 0; k < 4; ++k) v.push_back(x); any(Pick(0, 1) ? 2 : 0); break; }
      case 7: { int x = Pick(3, 15); for (int k = 0; k < 4; ++k) v.push_back(x); for (int i = 0; i < 2; ++i) { int y = Pick(3, 15); v.push_back(y); v.push_back(y); } break; }
      case 8: { int x = Pick(3, 15); for (int k = 0; k < Pick(1, 3); ++k) v.push_back(x); break; }
      default: any(Pick(2, 6)); break;
    }
    if (v.size() > 20) v.resize(20);
    return v;
  }

  // Distinct card bytes for the values (values that run out of suits are dropped), then up to
  // maxWild further cards replaced by wildcards; `order` 0 sorted, 1 wildcards first, 2 shuffled.
  Cards Play(uint8_t wild, int maxWild, int order) {
    // used marks bytes already placed so no card appears twice; logic values 16 and 17 map to the
    // two joker bytes, and a second copy of either is dropped.
    bool used[0x50] = {};
    Cards out;
    for (int lv : Shape()) {
      if (lv >= 16) {
        const uint8_t j = lv == 16 ? 0x4E : 0x4F;
        if (!used[j]) used[j] = true, out.push_back(j);
        continue;
      }
      // Logic values 14 and 15 are the ace and the two, whose card values are 1 and 2.
      const int value = lv == 14 ? 1 : lv == 15 ? 2 : lv;
      for (int s = 0; s < 4; ++s) {
        // Suits are tried from a random start and the first free one is taken; a value already
        // present in all four suits is dropped, so a play can come out shorter than its shape.
        const uint8_t c = static_cast<uint8_t>(((Pick(0, 3) + s) % 4) * 16 + value);
        if (!used[c]) {
          used[c] = true;
          out.push_back(c);
          break;
        }
      }
    }
    int wilds = 0;
    for (uint8_t c : out) wilds += wild && (c & 0x0F) == wild;
    // Natural cards of the wildcard value count toward maxWild, so only the rest can be added;
    // each added wildcard takes the lowest free suit and overwrites a random card.
    const int extra = Pick(0, std::max(0, maxWild - wilds));
    for (int k = 0; k < extra && !out.empty(); ++k) {
      for (int s = 0; s < 4; ++s) {
        const uint8_t c = static_cast<uint8_t>(s * 16 + wild);
        if (!used[c]) {
          used[c] = true;
          out[Pick(0, static_cast<int>(out.size()) - 1)] = c;
          break;
        }
      }
    }
    // A replaced card may have been a wildcard already; recount and trim to maxWild.
    Cards trimmed;
    int kept = 0;
    // Wildcards past maxWild are dropped, so with maxWild 0 every card of the wildcard value is
    // removed and the play holds none.
    for (uint8_t c : out) {
      const bool w = wild && (c & 0x0F) == wild;
      if (w && kept >= maxWild) continue;
      kept += w;
      trimmed.push_back(c);
    }
    out = trimmed;
    // Descending logic value, then descending byte; order 1 then moves wildcards to the front
    // keeping this order, and order 2 shuffles with the same generator.
    std::sort(out.begin(), out.end(), [](uint8_t x, uint8_t y) {
      return Lv(x) != Lv(y) ? Lv(x) > Lv(y) : x > y;
    });
    if (order == 1)
      std::stable_partition(out.begin(), out.end(),
                            [&](uint8_t c) { return wild && (c & 0x0F) == wild; });
    if (order == 2) std::shuffle(out.begin(), out.end(), rng_);
    return out;
  }

 private:
  std::mt19937 rng_;
};

// ---------------------------------------------------------------------------------------------

TEST(LaiZiType, MasksOfThePlays) {
  // Wildcard value 5 unless stated; W = a five.
  struct Row {
    uint8_t wild;
    Cards play;
    uint32_t mask;
  };
  // Each mask has bit t for type t; a row with two bits, like 0x880, can be read both ways.
  const Row rows[] = {
      {5, {}, 0},
      {5, {0x05}, 0x2},                     // a lone wildcard is a single
      {5, {0x15, 0x05}, 0x4},               // two are a pair
      {5, {0x35, 0x15, 0x05}, 0x8},         // three a three
      {5, {0x35, 0x25, 0x15, 0x05}, 0x2000},  // four wildcards
      {5, {0x05, 0x29}, 0x4},               // a wildcard with any card is a pair
      {5, {0x29, 0x05}, 0x4},
      {5, {0x05, 0x4E}, 0},                 // but not with a joker
      {5, {0x4F, 0x05}, 0},
      {5, {0x4F, 0x4E}, 0x4000},
      {5, {0x4E, 0x4F}, 0},
      {5, {0x09, 0x19, 0x29, 0x05}, 0x880},  // 9-9-9-W: three with a single, soft bomb
      {5, {0x09, 0x19, 0x29, 0x39}, 0x1000},
      {5, {0x08, 0x07, 0x06, 0x05, 0x04}, 0x10},
      {13, {0x0D, 0x08, 0x07, 0x06, 0x05}, 0x10},  // read as 9..5 or 8..4
      {5, {0x0A, 0x1A, 0x05, 0x09, 0x19, 0x08}, 0x20},  // pair straight 10..8
      {5, {0x05, 0x15, 0x0C, 0x0D}, 0x80},    // W-W-Q-K: Q-Q-Q-K or K-K-K-Q, no four
      {5, {0x0C, 0x1C, 0x0D, 0x1D, 0x05, 0x15}, 0x40 | 0x20},  // QQQKKK or KKQQAA/..
      {5, {0x06, 0x16, 0x26, 0x05, 0x07, 0x08}, 0x200},  // 6666 + 7 + 8
      {5, {0x06, 0x16, 0x26, 0x36, 0x05, 0x15}, 0x200},  // natural four + two wildcards: four with two
      {0, {0x0D, 0x1D, 0x2D, 0x3D}, 0x1000},  // no wildcard value: kings are kings
      {0x4E, {0x4E, 0x01}, 0},                // a joker sets no wildcard value
      {0x4E, {0x01, 0x11, 0x21}, 0x8},
      {5, {0x03, 0x13, 0x23, 0x04, 0x14, 0x24, 0x06, 0x16}, 0},  // plane with a pair: not 7
      {5, {0x01, 0x02, 0x05, 0x0D, 0x0C}, 0},  // no straight through the two
  };
  for (const Row& r : rows) {
    CLaiZiDouDiZhuGameLogic l = WithWild(r.wild);
    // (&r - rows) is the row's index, printed on failure.
    EXPECT_EQ(TypeOf(l, r.play), r.mask) << "row " << (&r - rows);
  }
}

TEST(LaiZiType, BadInputHasNoType) {
  CLaiZiDouDiZhuGameLogic l = WithWild(5);
  Cards longPlay;
  // Twenty-two cards, two suits of 3..K; the first 21 make a play one card too long.
  for (int v = 3; v <= 13; ++v) longPlay.push_back(v), longPlay.push_back(0x10 | v);
  EXPECT_EQ(TypeOf(l, Cards(longPlay.begin(), longPlay.begin() + 21)), 0u);
  EXPECT_EQ(TypeOf(l, {0x09, 0x5A}), 0u);          // colour 5
  EXPECT_EQ(TypeOf(l, {0x00, 0x19, 0x29}), 0u);    // value 0
  EXPECT_EQ(TypeOf(l, {0x4D}), 0u);
  EXPECT_EQ(l.GetCardType(nullptr, 3), 0u);
  EXPECT_EQ(l.GetCardType(longPlay.data(), -1), 0u);
  // Five cards of the wildcard value cannot come from one deck.
  EXPECT_EQ(TypeOf(l, {0x05, 0x15, 0x25, 0x35, 0x05, 0x09}), 0u);
  uint8_t out[20];
  std::memset(out, 0xAA, sizeof out);
  // On 21 cards ChangeCard clears the first four output bytes and writes nothing more, as the two
  // checks show.
  l.ChangeCard(0x10, longPlay.data(), 21, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[4], 0xAA);
  // An empty first against an untyped next, and a first holding a colour-5 byte against a natural
  // bomb, both give no win.
  EXPECT_FALSE(Beats(l, {}, Cards(longPlay.begin(), longPlay.begin() + 21)));
  EXPECT_FALSE(Beats(l, {0x5A}, {0x09, 0x19, 0x29, 0x39}));
}

TEST(LaiZiCompare, BombsRocketsAndKeys) {
  struct Row {
    uint8_t wild;
    Cards first, next;
    bool beats;
  };
  // Each row asks whether next beats first under the given wildcard value.
  const Row rows[] = {
      {5, {0x09, 0x19, 0x29, 0x39}, {0x0A, 0x1A, 0x2A, 0x05}, false},  // soft never beats natural
      {5, {0x0A, 0x1A, 0x2A, 0x05}, {0x09, 0x19, 0x29, 0x39}, true},
      {5, {0x09, 0x19, 0x29, 0x39}, {0x35, 0x25, 0x15, 0x05}, true},   // four wildcards
      {5, {0x35, 0x25, 0x15, 0x05}, {0x4F, 0x4E}, true},
      {5, {0x4F, 0x4E}, {0x35, 0x25, 0x15, 0x05}, false},
      {5, {0x4F, 0x4E}, {0x4F, 0x4E}, false},
      {5, {0x09, 0x19, 0x29, 0x05}, {0x0A, 0x1A, 0x05, 0x15}, true},   // soft bombs by value
      {5, {0x0A, 0x1A, 0x05, 0x15}, {0x09, 0x19, 0x29, 0x05}, false},
      {5, {0x35, 0x25, 0x15, 0x05}, {0x35, 0x25, 0x15, 0x05}, false},
      {5, {0x0A, 0x1A, 0x2A, 0x3A}, {0x09, 0x19, 0x29, 0x39}, false},
      {5, {0x09, 0x19, 0x29, 0x39}, {0x0A, 0x1A, 0x2A, 0x3A}, true},
      {5, {0x0B, 0x0A, 0x09, 0x08, 0x07}, {0x09, 0x19, 0x29, 0x05}, true},  // soft bomb over a straight
      {13, {0x0D, 0x08, 0x07, 0x06, 0x05}, {0x09, 0x18, 0x27, 0x36, 0x15}, false},  // 9..5 ties
      {13, {0x0D, 0x08, 0x07, 0x06, 0x05}, {0x0A, 0x19, 0x28, 0x37, 0x16}, true},   // 10..6
      {5, {}, {0x09}, false},                            // nothing to beat: only bombs
      {5, {}, {0x09, 0x19, 0x29, 0x05}, true},
      {5, {0x03, 0x13}, {0x4F, 0x4E}, true},
      {5, {0x03}, {0x04, 0x14}, false},                  // different counts
      {5, {0x09}, {0x05}, false},                        // a lone wildcard is a five
      {5, {0x09, 0x19}, {0x05, 0x0A}, true},             // W-10 read as 10-10
      {5, {0x0A, 0x1A}, {0x05, 0x0A}, false},
      {5, {0x01}, {0x02}, true},
      {5, {0x4E}, {0x4F}, true},
  };
  for (const Row& r : rows) {
    CLaiZiDouDiZhuGameLogic l = WithWild(r.wild);
    EXPECT_EQ(Beats(l, r.first, r.next), r.beats) << "row " << (&r - rows);
  }
}

TEST(LaiZiChangeCard, ShowsTheFirstReading) {
  struct Row {
    uint8_t wild;
    uint32_t mask;
    Cards play;
    Cards out;  // the first out bytes to check
  };
  // Each row gives the mask passed in and the first output bytes expected; a substituted wildcard
  // comes out as the suit-0 byte of the value it stands for, e.g. W as 9 is 0x09.
  const Row rows[] = {
      {5, 0x4, {0x05, 0x29}, {0x29, 0x09}},
      {5, 0x4, {0x29, 0x05}, {0x29, 0x09}},
      {5, 0x4, {0x19, 0x09}, {0x19, 0x09}},                         // no wildcard: as given
      {5, 0xFFFF, {0x1A, 0x0B}, {0x1A, 0x0B}},
      {5, 0x2, {0x25}, {0x25}},                                     // own value
      {5, 0x2000, {0x35, 0x25, 0x15, 0x05}, {0, 0, 0, 0}},          // nothing written past the clear
      {5, 0x880, {0x09, 0x19, 0x29, 0x05}, {0x29, 0x19, 0x09, 0x09}},  // soft bomb first
      {5, 0x80, {0x09, 0x19, 0x29, 0x05}, {0x29, 0x19, 0x09, 0x05}},   // first reading: W as itself
      {5, 0x10, {0x08, 0x07, 0x06, 0x05, 0x04}, {0x08, 0x07, 0x06, 0x05, 0x04}},
      {13, 0x10, {0x0D, 0x08, 0x07, 0x06, 0x05}, {0x08, 0x07, 0x06, 0x05, 0x04}},
      {13, 0x10, {0x08, 0x07, 0x06, 0x05, 0x0D}, {0x08, 0x07, 0x06, 0x05, 0x04}},
      {13, 0x10, {0x0D, 0x0C, 0x0B, 0x0A, 0x09}, {0x0C, 0x0B, 0x0A, 0x09, 0x08}},  // not K..9
      {5, 0x20, {0x0A, 0x1A, 0x05, 0x09, 0x19, 0x08}, {0x1A, 0x0A, 0x19, 0x09, 0x08, 0x08}},
      {5, 0x10, {0x05, 0x19}, {0, 0}},                              // no such reading: zeros
      {5, 0x4000, {0x05, 0x4E, 0x09}, {0x05, 0x4E, 0x09, 0}},
  };
  for (const Row& r : rows) {
    CLaiZiDouDiZhuGameLogic l = WithWild(r.wild);
    EXPECT_EQ(Change(l, r.mask, r.play, r.out.size()), r.out) << "row " << (&r - rows);
  }
}

TEST(LaiZiSort, WildcardsLeadAndBlocksGroup) {
  CLaiZiDouDiZhuGameLogic none;
  Cards c = {0x03, 0x35, 0x4E, 0x01, 0x15, 0x02, 0x33};
  // With no wildcard value: descending logic value, then byte, so the joker and the 2 lead.
  none.SortCardListEx(c.data(), static_cast<int>(c.size()), 0);
  EXPECT_EQ(c, (Cards{0x4E, 0x02, 0x01, 0x35, 0x15, 0x33, 0x03}));

  CLaiZiDouDiZhuGameLogic l = WithWild(5);
  // With wildcard value 5 the fives lead, followed by the rest in the same order.
  l.SortCardListEx(c.data(), static_cast<int>(c.size()), 0);
  EXPECT_EQ(c, (Cards{0x35, 0x15, 0x4E, 0x02, 0x01, 0x33, 0x03}));

  Cards m = {0x07, 0x13, 0x25, 0x09, 0x19, 0x29, 0x39, 0x03, 0x17, 0x27, 0x0C};
  // Mode 1 groups by block size: the wildcard first, then the four 9s, three 7s, pair of 3s and
  // the single Q.
  l.SortCardListEx(m.data(), static_cast<int>(m.size()), 1);
  EXPECT_EQ(m, (Cards{0x25, 0x39, 0x29, 0x19, 0x09, 0x27, 0x17, 0x07, 0x13, 0x03, 0x0C}));

  Cards v = m;
  // SortByValue is static and knows no wildcard: mode 0 orders by value alone, so the Q leads and
  // the 5 sits between the 7s and the 3s.
  CLaiZiDouDiZhuGameLogic::SortByValue(v.data(), static_cast<int>(v.size()), 0);
  EXPECT_EQ(v, (Cards{0x0C, 0x39, 0x29, 0x19, 0x09, 0x27, 0x17, 0x07, 0x25, 0x13, 0x03}));

  // Repeated bytes that make a group of five stay in the list.
  Cards dup = {0x09, 0x09, 0x09, 0x09, 0x09, 0x03};
  // Only the multiset is checked, after std::sort, so no byte of the group of five may be lost.
  CLaiZiDouDiZhuGameLogic::SortByValue(dup.data(), 6, 1);
  std::sort(dup.begin(), dup.end());
  EXPECT_EQ(dup, (Cards{0x03, 0x09, 0x09, 0x09, 0x09, 0x09}));
}

TEST(LaiZiRules, RemoveAndLines) {
  Cards from = {0x05, 0x15, 0x09};
  const Cards twice = {0x05, 0x05};
  // Removing the same byte twice when the list holds it once fails and leaves the list untouched.
  EXPECT_FALSE(CLaiZiDouDiZhuGameLogic::RemoveCard(twice.data(), 2, from.data(), 3));
  EXPECT_EQ(from, (Cards{0x05, 0x15, 0x09}));
  const Cards one = {0x05};
  // A successful removal packs the remaining cards to the front.
  EXPECT_TRUE(CLaiZiDouDiZhuGameLogic::RemoveCard(one.data(), 1, from.data(), 3));
  EXPECT_EQ(from[0], 0x15);
  EXPECT_EQ(from[1], 0x09);
  Cards big(21, 0x03);
  // A source list of 21 cards is refused.
  EXPECT_FALSE(CLaiZiDouDiZhuGameLogic::RemoveCard(one.data(), 1, big.data(), 21));

  const Cards hand = {0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x02, 0x12};
  uint8_t out[20];
  // n starts at -1 so the check shows the call wrote it.
  int n = -1;
  // The runs 3..7 and 9..K come back high first; the gap at 8 splits them and the 2s are left out.
  CLaiZiDouDiZhuGameLogic::GetAllLineCard(hand.data(), static_cast<int>(hand.size()), out, n);
  EXPECT_EQ(Cards(out, out + n),
            (Cards{0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x07, 0x06, 0x05, 0x04, 0x03}));
  const Cards pairs = {0x07, 0x17, 0x06, 0x16, 0x05, 0x15, 0x04, 0x14, 0x03, 0x13};
  CLaiZiDouDiZhuGameLogic::GetAllLineCard(pairs.data(), 10, out, n);
  // Both cards of each value in a five-value run of pairs are returned.
  EXPECT_EQ(n, 10);
  const Cards four = {0x03, 0x04, 0x05, 0x06};
  CLaiZiDouDiZhuGameLogic::GetAllLineCard(four.data(), 4, out, n);
  // Four consecutive values are too short for a run.
  EXPECT_EQ(n, 0);
}

TEST(LaiZiDeal, DrawsThroughTheRandomSeam) {
  // The scripted values feed the calls below in order; the remark at each call names its draws.
  cards::ScriptedRandom rnd({0, 0, 53, 13, 53, 0});
  cards::ScopedRandomSource use(rnd);
  uint8_t out[54];
  CLaiZiDouDiZhuGameLogic::RandCardList(out, 3);  // draws 0, 0, then 53 % 1
  EXPECT_EQ(Cards(out, out + 3), (Cards{0x01, 0x03, 0x02}));
  CLaiZiDouDiZhuGameLogic l;
  l.RandLaiZiCard();  // deck entry 13 is the ace of the second suit
  EXPECT_EQ(l.GetLaiZiValue(), 1);
  EXPECT_EQ(CLaiZiDouDiZhuGameLogic::RandCard(), 0x4F);
  uint8_t high[17];
  CLaiZiDouDiZhuGameLogic::RandHighCardList(high);  // 0, then the fallback generator
  EXPECT_EQ(high[0], 0x01);
  Cards drawn(high, high + 17);
  std::sort(drawn.begin(), drawn.end());
  // The 17 cards must be distinct, and each a joker, an ace, a 2 or a value of 7 or more.
  EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end());
  for (uint8_t c : drawn) {
    const int v = c & 0x0F;
    EXPECT_TRUE(c >= 0x4E || v <= 2 || v >= 7) << int(c);
  }
}

// The fast scan against the literal replay, over plays with one to four wildcards.
TEST(LaiZiScan, MatchesTheLiteralScan) {
  // Fixed seed; over 800 of the 1200 plays must hold a wildcard.
  PlayMaker maker(20261215);
  int checked = 0;
  for (int i = 0; i < 1200; ++i) {
    const uint8_t wild = static_cast<uint8_t>(maker.Pick(1, 13));
    // Every fifth play may carry four wildcards, the rest up to three; i % 3 cycles sorted,
    // wildcards-first and shuffled orders.
    const int maxWild = i % 5 == 0 ? 4 : 3;
    Cards play = maker.Play(wild, maxWild, i % 3);
    int nw = 0;
    // Jokers' low nibbles, E and F, never equal a value 1..13, so only real wildcards are counted.
    for (uint8_t c : play) nw += (c & 0x0F) == wild;
    // The literal replay of four wildcards in a long play takes seconds; keep those short.
    if (nw == 4 && play.size() > 7) play.resize(7);
    const CLaiZiDouDiZhuGameLogic l = WithWild(wild);
    const Ref ref{wild};
    const uint32_t mask = TypeOf(l, play);
    ASSERT_EQ(mask, ref.GetCardType(play)) << "play " << i;
    // One replay gives every reading, used by both the reading checks and the ChangeCard checks.
    const std::vector<RefAnalysis> all = ref.EnumerateAll(play);
    // For each type, EnumerateReadings must report a reading exactly when the replay visited one,
    // with the same largest block values; repeated visits in the replay change neither.
    for (int t = 1; t <= 12; ++t) {
      LaiZiReadings r;
      l.EnumerateReadings(play.data(), static_cast<int>(play.size()), r, t);
      const RefAnalysis& a = all[t];
      ASSERT_EQ(r.found, a.readings > 0) << i;
      EXPECT_EQ(r.maxFour, Ref::MaxOf(a.four)) << i;
      EXPECT_EQ(r.maxThree, Ref::MaxOf(a.three)) << i;
      EXPECT_EQ(r.maxPair, Ref::MaxOf(a.pair)) << i;
      EXPECT_EQ(r.maxSingle, Ref::MaxOf(a.single)) << i;
    }
    // The real mask, every bit, one random type bit that may be the rocket, and the mask with its
    // lowest bit cleared, e.g. 0x880 becoming 0x800.
    uint32_t masks[] = {mask, 0xFFFF, 1u << maker.Pick(1, 14), mask & (mask - 1)};
    for (uint32_t m : masks)
      ASSERT_EQ(Change(l, m, play, 20), ref.ChangeCard(m, play, all)) << "play " << i << " mask " << m;
    checked += nw > 0;
  }
  EXPECT_GT(checked, 800);
}

TEST(LaiZiScan, ComparisonMatchesTheLiteralScan) {
  PlayMaker maker(77);
  for (int i = 0; i < 1500; ++i) {
    const uint8_t wild = static_cast<uint8_t>(maker.Pick(1, 13));
    const Cards a = maker.Play(wild, 2, i % 3);
    Cards b = maker.Play(wild, 2, (i + 1) % 3);
    // On odd rounds b is drawn again, sorted, when the sizes differ, so more pairs share a size
    // and reach the key comparison; the sizes may still differ.
    if (i % 2 && b.size() != a.size()) b = maker.Play(wild, 2, 0);
    const CLaiZiDouDiZhuGameLogic l = WithWild(wild);
    const Ref ref{wild};
    // Both directions must match the replay, two plays may not beat each other, and no play beats
    // itself.
    ASSERT_EQ(Beats(l, a, b), ref.Compare(a, b)) << "pair " << i;
    ASSERT_EQ(Beats(l, b, a), ref.Compare(b, a)) << "pair " << i;
    EXPECT_FALSE(Beats(l, a, b) && Beats(l, b, a)) << "pair " << i;
    EXPECT_FALSE(Beats(l, a, a)) << "pair " << i;
  }
}

// Without wildcards a play has one reading, typed as the plain rules type it: a plain bomb is a
// natural bomb, the plain rocket the rocket. The one difference: threes with singles take only
// singles here, so a plain plane whose kickers hold a pair has no type.
TEST(LaiZiType, PlaysWithoutWildcardsTypeAsThePlainRules) {
  PlayMaker maker(99);
  const GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic plain;
  int typed = 0, differ = 0;
  for (int i = 0; i < 20000; ++i) {
    // Even rounds set no wildcard value; odd rounds set one but build plays with maxWild 0, which
    // removes every card of that value.
    const uint8_t wild = static_cast<uint8_t>(i % 2 ? maker.Pick(1, 13) : 0);
    const Cards play = maker.Play(wild, 0, 0);
    const CLaiZiDouDiZhuGameLogic l = WithWild(wild);
    const int t = plain.GetCardType(play.data(), static_cast<uint8_t>(play.size()));
    // The plain rules number the bomb 11 and the rocket 12; they map to the natural bomb bit 12
    // and the rocket bit 14, while other types keep their bit.
    uint32_t expected = t == 11 ? 1u << 12 : t == 12 ? 1u << 14 : t ? 1u << t : 0;
    if (t == 7) {
      LaiZiAnalyseResult a;
      CLaiZiDouDiZhuGameLogic::AnalyseBlocks(play.data(), static_cast<int>(play.size()), a);
      // AnalyseBlocks finds the pair among the kickers; each such play counts toward differ.
      if (a.pairCount > 0) expected = 0, ++differ;
    }
    ASSERT_EQ(TypeOf(l, play), expected) << "play " << i << " plain type " << t;
    typed += t != 0;
  }
  // At least 8000 of the 20000 plays must have a plain type, and at least one must hit the
  // difference.
  EXPECT_GT(typed, 8000);
  EXPECT_GT(differ, 0);
}

// Twenty cards with four wildcards in front: the longest scan, checked once in full.
TEST(LaiZiScan, LongestPlayMatchesTheLiteralScan) {
  const CLaiZiDouDiZhuGameLogic l = WithWild(5);
  const Ref ref{5};
  // Four wildcard 5s with pairs of Q..6 and 4: two wildcards can fill the missing pair of 5s and
  // two more extend the chain to K or 3, so the mask must include the pair straight, bit 5 (0x20).
  const Cards play = {0x05, 0x15, 0x25, 0x35, 0x0C, 0x1C, 0x0B, 0x1B, 0x0A, 0x1A,
                      0x09, 0x19, 0x08, 0x18, 0x07, 0x17, 0x06, 0x16, 0x04, 0x14};
  const uint32_t mask = TypeOf(l, play);
  EXPECT_EQ(mask, ref.GetCardType(play));
  EXPECT_TRUE(mask & 0x20);
  EXPECT_EQ(Change(l, mask, play, 20), ref.ChangeCard(mask, play, ref.EnumerateAll(play)));
}

}  // namespace
