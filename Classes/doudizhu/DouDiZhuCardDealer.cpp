#include "Classes/doudizhu/DouDiZhuCardDealer.h"

#include <cstring>
#include <initializer_list>

#include "Classes/common/Cards.h"
#include "Classes/common/Random.h"

namespace ddz_dealer {

const uint8_t CardRankOrder[kRankCount] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1, 2, 14, 15};

namespace {

constexpr int kSeatCount = 3;
constexpr int kHandSize = 17;
constexpr int kBottomSize = 3;
constexpr int kDeckSize = 54;
constexpr int kSmooth = 2;  // a hand with this many weak combos or fewer counts as smooth
using cards::kBigJoker;
using cards::kSmallJoker;

// Cyclic scan over 0..size-1 from `start`; the first index meeting `pred`, or -1 after a full turn.
template <typename Pred>
int ScanFrom(int start, int size, Pred pred) {
  for (int i = 0; i < size; ++i) {
    int r = (start + i) % size;
    if (pred(r)) return r;
  }
  return -1;
}

// Random start for a scan over all rank indexes (0..14) or over the straight ranks (0..11).
int StartAll() { return cards::Rand() % kRankCount; }
int StartLow() { return cards::Rand() % 12; }

void AddEntry(ComboGroup& g, int rank, int length) {
  if (g.count >= kMaxEntries) return;  // a row of at most 20 cards never gets here
  g.entries[static_cast<int>(g.count)][0] = static_cast<int8_t>(rank);
  g.length[static_cast<int>(g.count)] = static_cast<int8_t>(length);
  ++g.count;
}

void CopyAnalysis(HandAnalysis& dst, const HandAnalysis& src) {
  for (int k = 0; k < kKindCount; ++k) {
    const ComboGroup& s = src.groups[k];
    ComboGroup& d = dst.groups[k];
    d.kind = s.kind;
    d.count = s.count;
    std::memcpy(d.length, s.length, static_cast<size_t>(s.count));
    std::memcpy(d.entries, s.entries, static_cast<size_t>(s.count) * kMaxEntries);
  }
}

// --- extraction steps; each takes its cards out of `row` ---

void ExtractBombs(RankRow& row, HandAnalysis& h) {
  // Four 2s are left to the rest step.
  for (int r = 0; r <= 11; ++r) {
    if (row[r] == 4) {
      AddEntry(h.groups[kKindBomb], r, 1);
      row[r] = 0;
    }
  }
}

void ExtractRocket(RankRow& row, HandAnalysis& h) {
  if (row[kSmallJokerRank] > 0 && row[kBigJokerRank] > 0) {
    ++h.groups[kKindRocket].count;
    --row[kSmallJokerRank];
    --row[kBigJokerRank];
  }
}

// One run of at least two ranks holding `need` cards each, scanning starts up to `lastStart`.
// A failed run resumes two ranks past its end.
bool ExtractRun(RankRow& row, HandAnalysis& h, int need, int lastStart, int kind) {
  int s = 0;
  while (s <= lastStart) {
    int e = s;
    while (e <= 11 && row[e] >= need) ++e;
    if (e - s >= 2) {
      AddEntry(h.groups[kind], s, e - s);
      for (int r = s; r < e; ++r) row[r] = static_cast<int8_t>(row[r] - need);
      return true;
    }
    s = e + 2;
  }
  return false;
}

void ExtractPlanes(RankRow& row, HandAnalysis& h) {
  while (ExtractRun(row, h, 3, 10, kKindPlane)) {
  }
}

void ExtractPairRuns(RankRow& row, HandAnalysis& h) {
  while (ExtractRun(row, h, 2, 9, kKindPairRun)) {
  }
}

void FindStraight(RankRow& row, HandAnalysis& h, int lo, int hi) {
  while (lo <= hi - 4) {
    int e = lo;
    while (e <= hi && row[e] > 0) ++e;
    if (e - lo >= 5) {
      AddEntry(h.groups[kKindStraight], lo, e - lo);
      for (int r = lo; r < e; ++r) --row[r];
      return;
    }
    lo = e + 1;
  }
}

// Turns the three lowest (or highest) ranks of a long straight into a pair run with the spare
// cards of those ranks.
bool SplitPairRun(RankRow& row, HandAnalysis& h) {
  ComboGroup& st = h.groups[kKindStraight];
  ComboGroup& runs = h.groups[kKindPairRun];
  for (int i = 0; i < st.count; ++i) {
    int s = st.entries[i][0];
    int n = st.length[i];
    if (n < 8) continue;
    int t = s + n - 1;
    if (row[s] > 0 && row[s + 1] > 0 && row[s + 2] > 0) {
      AddEntry(runs, s, 3);
      int run = runs.count - 1;
      for (int r = s; r < s + 3; ++r) --row[r];
      int start = s + 3;
      int len = n - 3;
      if (n >= 10 && row[s + 3] > 0) {
        runs.length[run] = 4;
        --row[s + 3];
        ++start;
        --len;
      }
      if (row[start - 1] > 0) {
        --start;
        ++len;
        --row[start];
      }
      st.entries[i][0] = static_cast<int8_t>(start);
      st.length[i] = static_cast<int8_t>(len);
      return true;
    }
    if (row[t] > 0 && row[t - 1] > 0 && row[t - 2] > 0) {
      AddEntry(runs, t - 2, 3);
      int run = runs.count - 1;
      for (int r = t - 2; r <= t; ++r) --row[r];
      int len = n - 3;
      if (n >= 10 && row[t - 3] > 0) {
        runs.entries[run][0] = static_cast<int8_t>(t - 3);
        runs.length[run] = 4;
        --row[t - 3];
        --len;
      }
      int above = s + len;
      if (row[above] > 0) {
        ++len;
        --row[above];
      }
      st.length[i] = static_cast<int8_t>(len);
      return true;
    }
  }
  return false;
}

// Gives the ends of long straights back to the row where the row holds more of that rank.
void TrimStraights(RankRow& row, HandAnalysis& h) {
  ComboGroup& st = h.groups[kKindStraight];
  for (int i = 0; i < st.count; ++i) {
    while (st.length[i] > 5) {
      int lo = st.entries[i][0];
      int hi = lo + st.length[i] - 1;
      if (row[hi] > row[lo]) {
        ++row[hi];
        --st.length[i];
      } else if (row[lo] >= 1) {
        ++row[lo];
        ++st.entries[i][0];
        --st.length[i];
      } else {
        break;
      }
    }
  }
}

void ExtractStraights(RankRow& row, HandAnalysis& h) {
  int f = -1, l = -1;
  for (int r = 0; r <= 7; ++r) {
    if (row[r] > 0) {
      if (f < 0) f = r;
      l = r;
    }
  }
  if (f < 0) return;
  for (int s = f; s <= l; ++s) FindStraight(row, h, s, 11);
  int recorded = h.groups[kKindStraight].count;
  for (int k = 0; k < recorded; ++k) {
    if (!SplitPairRun(row, h)) TrimStraights(row, h);
  }
}

void CollectRest(RankRow& row, HandAnalysis& h) {
  static const int kKindOfCount[5] = {0, kKindSingle, kKindPair, kKindTriple, kKindBomb};
  for (int r = 0; r < kSuitedRanks; ++r) {
    int c = row[r];
    if (c >= 1 && c <= 4) AddEntry(h.groups[kKindOfCount[c]], r, 1);
    row[r] = 0;
  }
  if (row[kSmallJokerRank] > 0 && row[kBigJokerRank] > 0) {
    ++h.groups[kKindRocket].count;
  } else if (row[kSmallJokerRank] > 0) {
    AddEntry(h.groups[kKindSingle], kSmallJokerRank, 1);
  } else if (row[kBigJokerRank] > 0) {
    AddEntry(h.groups[kKindSingle], kBigJokerRank, 1);
  }
  row[kSmallJokerRank] = 0;
  row[kBigJokerRank] = 0;
}

// Unused singles and pairs of a record, lowest rank first, for attaching wings.
struct Spares {
  int8_t single[kMaxEntries + 8];
  int8_t pair[kMaxEntries];
  int ns = 0, np = 0;  // list lengths
  int si = 0, pi = 0;  // next unused

  explicit Spares(const HandAnalysis& h) {
    const ComboGroup& s = h.groups[kKindSingle];
    const ComboGroup& p = h.groups[kKindPair];
    for (int i = 0; i < s.count; ++i) Insert(single, ns, 0, s.entries[i][0]);
    for (int i = 0; i < p.count; ++i) Insert(pair, np, 0, p.entries[i][0]);
  }
  int S() const { return ns - si; }
  int P() const { return np - pi; }

  static void Insert(int8_t* list, int& n, int from, int8_t rank) {
    int pos = n;
    while (pos > from && list[pos - 1] > rank) {
      list[pos] = list[pos - 1];
      --pos;
    }
    list[pos] = rank;
    ++n;
  }
  void AddSingle(int8_t rank) {
    if (ns < static_cast<int>(sizeof single)) Insert(single, ns, si, rank);
  }
  // Writes the unused ones back as the single and pair groups.
  void WriteBack(HandAnalysis& h) const {
    ComboGroup& s = h.groups[kKindSingle];
    ComboGroup& p = h.groups[kKindPair];
    s.count = 0;
    p.count = 0;
    for (int i = si; i < ns; ++i) AddEntry(s, single[i], 1);
    for (int i = pi; i < np; ++i) AddEntry(p, pair[i], 1);
  }
};

// Pairs are the better wings when the n-th single is clearly higher than the n-th pair.
bool PairsBeatSingles(int x, int y) { return x > y + 1 || (x > y && x >= kFirstHighRank); }

void AttachPlaneWings(HandAnalysis& h) {
  ComboGroup& planes = h.groups[kKindPlane];
  if (planes.count == 0) return;
  ComboGroup& w7 = h.groups[kKindTripleSingles];
  ComboGroup& w8 = h.groups[kKindTriplePairs];
  Spares sp(h);
  int kept = 0;
  for (int i = 0; i < planes.count; ++i) {
    int start = planes.entries[i][0];
    int n = planes.length[i];
    enum { kNone, kSingles, kPairs, kMixed } mode = kNone;
    if (n <= sp.S()) {
      if (n > sp.P()) {
        mode = kSingles;
      } else {
        int x = sp.single[sp.si + n - 1];
        int y = sp.pair[sp.pi + n - 1];
        mode = PairsBeatSingles(x, y) ? kPairs : kSingles;
      }
    } else if (n <= sp.P()) {
      mode = kPairs;
    } else if (n <= sp.S() + 2 * sp.P()) {
      mode = kMixed;
    }
    if (mode == kNone || w7.count >= kMaxEntries || w8.count >= kMaxEntries) {
      // No wings: the plane stays in its group.
      planes.entries[kept][0] = static_cast<int8_t>(start);
      planes.length[kept] = static_cast<int8_t>(n);
      ++kept;
      continue;
    }
    ComboGroup& g = mode == kPairs ? w8 : w7;
    AddEntry(g, start, n);
    int8_t* e = g.entries[g.count - 1];
    for (int w = 0; w < n; ++w) {
      if (mode == kSingles) {
        e[1 + w] = sp.single[sp.si++];
      } else if (mode == kPairs) {
        e[1 + w] = sp.pair[sp.pi++];
      } else {
        bool last = w == n - 1;
        bool split = sp.S() == 0 ||
                     (sp.P() > 0 && !last && sp.pair[sp.pi] <= sp.single[sp.si]);
        if (split && sp.P() > 0) {
          // The pair's second card becomes an unused single for a later wing.
          int8_t q = sp.pair[sp.pi++];
          e[1 + w] = q;
          sp.AddSingle(q);
        } else if (sp.S() > 0) {
          e[1 + w] = sp.single[sp.si++];
        }
      }
    }
  }
  planes.count = static_cast<int8_t>(kept);
  sp.WriteBack(h);
}

void AttachTripleWings(HandAnalysis& h) {
  ComboGroup& triples = h.groups[kKindTriple];
  int t = triples.count;
  if (t == 0) return;
  ComboGroup& w7 = h.groups[kKindTripleSingles];
  ComboGroup& w8 = h.groups[kKindTriplePairs];
  Spares sp(h);
  bool allPairs = false;
  bool scarce = sp.S() < t || sp.P() < t;
  if (!scarce) allPairs = PairsBeatSingles(sp.single[t - 1], sp.pair[t - 1]);
  int kept = 0;
  for (int i = 0; i < t; ++i) {
    int rank = triples.entries[i][0];
    ComboGroup* g = nullptr;
    int8_t wing = 0;
    if (scarce ? sp.S() > 0 : !allPairs) {
      g = &w7;
      wing = sp.single[sp.si];
    } else if (sp.P() > 0) {
      g = &w8;
      wing = sp.pair[sp.pi];
    }
    if (g == nullptr || g->count >= kMaxEntries) {
      triples.entries[kept][0] = static_cast<int8_t>(rank);
      triples.length[kept] = 1;
      ++kept;
      continue;
    }
    if (g == &w7) ++sp.si; else ++sp.pi;
    AddEntry(*g, rank, 1);
    g->entries[g->count - 1][1] = wing;
  }
  triples.count = static_cast<int8_t>(kept);
  sp.WriteBack(h);
}

enum Step { kStraights, kBombs, kRocket, kPlanes, kPairRuns };

void RunMethod(HandAnalysis& h, RankRow row, const Step (&order)[5]) {
  h.Clear();
  for (Step s : order) {
    switch (s) {
      case kStraights: ExtractStraights(row, h); break;
      case kBombs: ExtractBombs(row, h); break;
      case kRocket: ExtractRocket(row, h); break;
      case kPlanes: ExtractPlanes(row, h); break;
      case kPairRuns: ExtractPairRuns(row, h); break;
    }
  }
  CollectRest(row, h);
  AttachPlaneWings(h);
  AttachTripleWings(h);
}

constexpr Step kMethod1[5] = {kStraights, kBombs, kRocket, kPlanes, kPairRuns};
constexpr Step kMethod2[5] = {kBombs, kRocket, kPlanes, kStraights, kPairRuns};
constexpr Step kMethod3[5] = {kBombs, kRocket, kPlanes, kPairRuns, kStraights};

// Per rank index 0..10: 1 for a weak single, 2 for a weak pair. Returns the total.
int WeakTally(const HandAnalysis& h, int8_t tally[kRankCount]) {
  std::memset(tally, 0, kRankCount);
  int total = 0;
  const ComboGroup& s = h.groups[kKindSingle];
  const ComboGroup& p = h.groups[kKindPair];
  for (int i = 0; i < s.count; ++i) {
    int r = s.entries[i][0];
    if (r < kFirstHighRank) {
      tally[r] = static_cast<int8_t>(tally[r] + 1);
      total += 1;
    }
  }
  for (int i = 0; i < p.count; ++i) {
    int r = p.entries[i][0];
    if (r < kFirstHighRank) {
      tally[r] = static_cast<int8_t>(tally[r] + 2);
      total += 2;
    }
  }
  return total;
}

// Moves one card of rank r from one row to another (nothing when `from` has none).
bool MoveOne(RankRow& from, RankRow& to, int r) {
  if (r < 0 || r >= kRankCount || from[r] <= 0) return false;
  --from[r];
  ++to[r];
  return true;
}

// A scan from a random start over 0..11 for a rank with a positive tally other than `skip`;
// the pick takes one from the tally.
int PickTallied(int8_t tally[kRankCount], int skip) {
  int r = ScanFrom(StartLow(), 12, [&](int i) { return i != skip && tally[i] > 0; });
  if (r >= 0) --tally[r];
  return r;
}

void AddRows(RankRow& dst, const RankRow& src) {
  for (int r = 0; r < kRankCount; ++r) dst[r] = static_cast<int8_t>(dst[r] + src[r]);
}

}  // namespace

int RankRow::Total() const {
  int t = 0;
  for (int r = 0; r < kRankCount; ++r) t += n[r];
  return t;
}

void HandAnalysis::Clear() {
  for (int k = 0; k < kKindCount; ++k) {
    groups[k].kind = static_cast<uint8_t>(k);
    groups[k].count = 0;
  }
}

CDouDiZhuCardDealer* CDouDiZhuCardDealer::GetInstance() {
  static CDouDiZhuCardDealer* instance = new CDouDiZhuCardDealer();  // lives until exit
  return instance;
}

void CDouDiZhuCardDealer::AnalyseRow(HandAnalysis& out, const RankRow& row) const {
  HandAnalysis other;
  RunMethod(out, row, kMethod1);
  RunMethod(other, row, kMethod2);
  if (!IsBetterAnalysis(out, other)) CopyAnalysis(out, other);
  RunMethod(other, row, kMethod3);
  if (!IsBetterAnalysis(out, other)) CopyAnalysis(out, other);
}

namespace {
struct Summary {
  int total = 0, kinds = 0, singles = 0, firstSingle = -1;
  explicit Summary(const HandAnalysis& h) {
    for (int k = 1; k < kKindCount; ++k) {
      int c = h.groups[k].count;
      total += c;
      if (c > 0) ++kinds;
    }
    singles = h.groups[kKindSingle].count;
    if (singles > 0) firstSingle = h.groups[kKindSingle].entries[0][0];
  }
};
}  // namespace

bool CDouDiZhuCardDealer::IsBetterAnalysis(const HandAnalysis& a, const HandAnalysis& b) {
  // Deliberately not a lexicographic order: a later test still decides when an earlier one
  // goes the other way.
  Summary x(a), y(b);
  if (x.total == 0) return false;
  if (y.total == 0) return true;
  if (x.total < y.total) return true;
  if (x.kinds < y.kinds) return true;
  if (x.singles < y.singles) return true;
  return x.firstSingle > y.firstSingle;
}

int CDouDiZhuCardDealer::CountWeakCombos(const HandAnalysis& h) {
  int weak = 0;
  for (int kind : {kKindSingle, kKindPair}) {
    const ComboGroup& g = h.groups[kind];
    for (int i = 0; i < g.count; ++i) {
      if (g.entries[i][0] < kFirstHighRank) ++weak;
    }
  }
  return weak;
}

void CDouDiZhuCardDealer::ExchangeWeakCards(HandAnalysis& seatRec, const HandAnalysis& partnerRec,
                                            RankRow& seatRow, RankRow& partnerRow) {
  int8_t wS[kRankCount], wP[kRankCount];
  int nS = WeakTally(seatRec, wS);
  int nP = WeakTally(partnerRec, wP);
  if (nS > nP) {
    // Make up the difference with the partner's other low cards.
    for (int r = 0; r <= 10 && nP < nS; ++r) {
      if (partnerRow[r] > wP[r]) {
        ++wP[r];
        ++nP;
      }
    }
  }
  int m = nS < nP ? nS : nP;
  int moved = 0;
  for (int r = 0; r <= 10 && moved < m; ++r) {
    for (int k = 0; k < wS[r] && moved < m; ++k) moved += MoveOne(seatRow, partnerRow, r);
  }
  moved = 0;
  for (int r = 0; r <= 10 && moved < m; ++r) {
    for (int k = 0; k < wP[r] && moved < m; ++k) moved += MoveOne(partnerRow, seatRow, r);
  }
  // Break up the bombs the exchange may have made.
  AnalyseRow(seatRec, seatRow);
  for (int round = 0; round < 5 && seatRec.groups[kKindBomb].count > 0; ++round) {
    int b = seatRec.groups[kKindBomb].entries[0][0];
    int r = ScanFrom(StartAll(), kRankCount, [&](int i) { return partnerRow[i] > 0; });
    if (r >= 0 && seatRow[b] > 0) {
      MoveOne(seatRow, partnerRow, b);
      MoveOne(partnerRow, seatRow, r);
    }
    AnalyseRow(seatRec, seatRow);
  }
}

void CDouDiZhuCardDealer::TradeForPair(HandAnalysis& seatRec, const HandAnalysis& partnerRec,
                                       RankRow& seatRow, RankRow& partnerRow, int limit) {
  int8_t wS[kRankCount], wP[kRankCount];
  WeakTally(seatRec, wS);
  WeakTally(partnerRec, wP);
  for (int r = 0; r <= 10; ++r) {
    if (wP[r] != 2 || wS[r] < 1) continue;
    int a = PickTallied(wS, r);
    int b = PickTallied(wS, r);
    if (a < 0 || b < 0) continue;
    // The tallies are bookkeeping only: check the rows before moving anything.
    bool enough = a == b ? seatRow[a] >= 2 : (seatRow[a] >= 1 && seatRow[b] >= 1);
    if (!enough || partnerRow[r] < 2) continue;
    MoveOne(seatRow, partnerRow, a);
    MoveOne(seatRow, partnerRow, b);
    MoveOne(partnerRow, seatRow, r);
    MoveOne(partnerRow, seatRow, r);
    wS[r] = static_cast<int8_t>(wS[r] + 2);
    wP[r] = 0;
    ++wP[a];
    ++wP[b];
    AnalyseRow(seatRec, seatRow);
    if (CountWeakCombos(seatRec) <= limit) return;
  }
}

void CDouDiZhuCardDealer::TradeForTriple(HandAnalysis& seatRec, RankRow& seatRow,
                                         RankRow& partnerRow, int limit) {
  int8_t wS[kRankCount];
  WeakTally(seatRec, wS);
  for (int r = 0; r <= 10; ++r) {
    if (partnerRow[r] != 3) continue;
    int a;
    if (wS[r] > 0) {
      a = r;
      --wS[r];
    } else {
      a = PickTallied(wS, r);
    }
    int b = PickTallied(wS, r);
    int c = PickTallied(wS, r);
    if (a >= 0 && b >= 0 && c >= 0) {
      int need[kRankCount] = {};
      ++need[a];
      ++need[b];
      ++need[c];
      bool enough = true;
      for (int i = 0; i < kRankCount; ++i) enough = enough && seatRow[i] >= need[i];
      if (enough) {
        MoveOne(seatRow, partnerRow, a);
        MoveOne(seatRow, partnerRow, b);
        MoveOne(seatRow, partnerRow, c);
        for (int k = 0; k < 3; ++k) MoveOne(partnerRow, seatRow, r);
        wS[r] = static_cast<int8_t>(wS[r] + 3);
      }
    }
    AnalyseRow(seatRec, seatRow);
    if (CountWeakCombos(seatRec) <= limit) return;
  }
}

void CDouDiZhuCardDealer::ImproveSeat(int seat, int partner, int bottomSeat, RankRow rows[3],
                                      RankRow& bottom) {
  if (seat < 0 || seat >= kSeatCount || partner < 0 || partner >= kSeatCount || seat == partner) {
    return;
  }
  RankRow& me = rows[seat];
  RankRow& other = rows[partner];
  const bool takesBottom = seat == bottomSeat;
  if (takesBottom) AddRows(me, bottom);
  // The third seat's analysis is never read and analysis draws no random number, so only the
  // two trading seats are analysed.
  HandAnalysis hs, hp;
  AnalyseRow(hs, me);
  AnalyseRow(hp, other);
  bool smooth = false;
  if (CountWeakCombos(hs) > kSmooth) {
    for (int round = 0; round < 15 && !smooth; ++round) {
      ExchangeWeakCards(hs, hp, me, other);
      AnalyseRow(hs, me);
      AnalyseRow(hp, other);
      smooth = CountWeakCombos(hs) <= kSmooth;
    }
  }
  if (!smooth) {
    // Both records are current here, so no fresh analysis is needed.
    TradeForPair(hs, hp, me, other, kSmooth);
    if (CountWeakCombos(hs) > kSmooth) TradeForTriple(hs, me, other, kSmooth);
  }
  if (takesBottom) {
    bottom = RankRow{};
    for (int k = 0; k < kBottomSize; ++k) {
      int r = ScanFrom(StartAll(), kRankCount, [&](int i) { return me[i] > 0; });
      MoveOne(me, bottom, r);
    }
  }
}

void CDouDiZhuCardDealer::ImproveWithPool(RankRow& row, RankRow& bottom, int hint) {
  RankRow combined = row;
  AddRows(combined, bottom);
  HandAnalysis h;
  AnalyseRow(h, combined);

  int8_t cand[kRankCount] = {};
  // Power cards: bombs, the rocket and single 2s and jokers.
  int8_t units[kRankCount] = {};
  int power = 0;
  const ComboGroup& bombs = h.groups[kKindBomb];
  for (int i = 0; i < bombs.count; ++i) {
    units[bombs.entries[i][0]] = static_cast<int8_t>(units[bombs.entries[i][0]] + 4);
    ++power;
  }
  if (h.groups[kKindRocket].count > 0) {
    ++units[kSmallJokerRank];
    ++units[kBigJokerRank];
    ++power;
  }
  const ComboGroup& singles = h.groups[kKindSingle];
  for (int i = 0; i < singles.count; ++i) {
    int r = singles.entries[i][0];
    if (r >= 12) {
      ++units[r];
      ++power;
    }
  }
  int draw = power > 3 ? 3 : (power >= 1 ? power - 1 : 0);
  for (int k = 0; k < draw; ++k) {
    int r = ScanFrom(StartAll(), kRankCount, [&](int i) { return units[i] > 0; });
    if (r < 0) break;
    --units[r];
    ++cand[r];
  }

  const ComboGroup& runs = h.groups[kKindPairRun];
  for (int i = 0; i < runs.count; ++i) {
    int s = runs.entries[i][0];
    int n = runs.length[i];
    if (n <= 0) continue;
    int8_t offered[kRankCount] = {};
    // Every rank of the run offers both its cards, so two draws always take two cards.
    for (int taken = 0; taken < 2;) {
      int j = s + cards::Rand() % n;
      if (offered[j] < 2) {
        ++offered[j];
        ++cand[j];
        ++taken;
      }
    }
  }

  const ComboGroup& straights = h.groups[kKindStraight];
  for (int i = 0; i < straights.count; ++i) {
    int s = straights.entries[i][0];
    int n = straights.length[i];
    if (n < 4) continue;
    int first = s + 1 + cards::Rand() % (n - 2);
    int second = first;
    // Redraw until the second inner rank differs; bounded so a degenerate source cannot hang.
    for (int tries = 0; tries < 64 && second == first; ++tries) {
      second = s + 1 + cards::Rand() % (n - 2);
    }
    if (second == first) second = s + 1 + (first - s) % (n - 2);
    ++cand[first];
    ++cand[second];
  }

  for (int i = 0; i < singles.count; ++i) {
    int r = singles.entries[i][0];
    if (r < 12) cand[r] = 0;
  }

  if (hint >= 0 && hint < kRankCount && cards::Rand() % 100 < 40) {
    cand[hint] = static_cast<int8_t>(cand[hint] + combined[hint]);
  }

  auto candTotal = [&] {
    int t = 0;
    for (int r = 0; r < kRankCount; ++r) t += cand[r];
    return t;
  };
  if (candTotal() < kBottomSize) {
    const ComboGroup& triples = h.groups[kKindTriple];
    for (int i = 0; i < triples.count; ++i) {
      int r = triples.entries[i][0];
      cand[r] = static_cast<int8_t>(cand[r] + 3);
    }
    const ComboGroup& pairs = h.groups[kKindPair];
    for (int i = pairs.count - 2; i < pairs.count; ++i) {
      if (i < 0) continue;
      int r = pairs.entries[i][0];
      cand[r] = static_cast<int8_t>(cand[r] + 2);
    }
  }
  // Never offer more cards of a rank than the seat holds.
  for (int r = 0; r < kRankCount; ++r) {
    if (cand[r] > combined[r]) cand[r] = combined[r];
  }

  if (candTotal() < kBottomSize) {
    int8_t rest[kRankCount];
    int restTotal = 0;
    for (int r = 0; r < kRankCount; ++r) {
      rest[r] = static_cast<int8_t>(combined[r] - cand[r]);
      restTotal += rest[r];
    }
    int more = restTotal < kBottomSize ? restTotal : kBottomSize;
    for (int k = 0; k < more; ++k) {
      int r = ScanFrom(StartAll(), kRankCount, [&](int i) { return rest[i] > 0; });
      if (r < 0) break;
      --rest[r];
      ++cand[r];
    }
  }

  RankRow newBottom{};
  for (int k = 0; k < kBottomSize; ++k) {
    int r = ScanFrom(StartAll(), kRankCount, [&](int i) { return cand[i] > 0; });
    if (r < 0) break;
    --cand[r];
    ++newBottom[r];
  }
  for (int r = 0; r < kRankCount; ++r) combined[r] = static_cast<int8_t>(combined[r] - newBottom[r]);
  row = combined;
  bottom = newBottom;
}

int CDouDiZhuCardDealer::PickFreeSuit(SuitUsed used) {
  int suit = cards::Rand() % 4;
  for (int k = 0; k < 4; ++k) {
    int s = (suit + k) % 4;
    if (!used[s]) {
      used[s] = true;
      return s;
    }
  }
  return -1;
}

namespace {

// Partner seat for the smoothing trades, by favoured seat f and bottom seat x.
int PartnerSeat(int f, int x) {
  static const int kTable[3][3] = {{-1, 2, 1}, {2, 2, 0}, {1, 0, -2}};
  int p = kTable[f][x];
  if (p == -1) return 1 + cards::Rand() % 2;
  if (p == -2) return cards::Rand() % 2;
  return p;
}

struct SeatDeal {
  int seedCount = 0;
  int8_t seeds[14] = {};  // per rank index 0..12: a planted triple; 13: the planted rocket
  int8_t loose[kHandSize] = {};
  int looseCount = 0;
};

void WriteRow(const RankRow& row, SuitUsed used[kRankCount], uint8_t*& out) {
  for (int r = 0; r < kRankCount; ++r) {
    for (int k = 0; k < row[r]; ++k) {
      if (r == kSmallJokerRank) {
        *out++ = kSmallJoker;
      } else if (r == kBigJokerRank) {
        *out++ = kBigJoker;
      } else {
        int suit = CDouDiZhuCardDealer::PickFreeSuit(used[r]);
        if (suit < 0) suit = 0;  // unreachable: every rank keeps exactly four cards
        *out++ = static_cast<uint8_t>(suit * 16 + CardRankOrder[r]);
      }
    }
  }
}

}  // namespace

bool CDouDiZhuCardDealer::Deal(uint8_t* dealt, int32_t level, int8_t favouredSeat,
                               uint8_t bottomSeat, bool improveFavoured, bool improveBottom) {
  if (dealt == nullptr) return false;
  if (bottomSeat >= kSeatCount) {
    std::memcpy(dealt, cards::kDeck, kDeckSize);
    return false;
  }

  // Repair the two checked arguments.
  int f = favouredSeat;
  if (f < 0 || f >= kSeatCount) f = cards::Rand() % 3;
  int L = level < 0 ? 0 : (level > 5 ? 5 : level);
  const int x = bottomSeat;
  int8_t pool[kRankCount];
  for (int r = 0; r < kRankCount; ++r) pool[r] = r < kSuitedRanks ? 4 : 1;
  int freeSlots[kSeatCount] = {kHandSize, kHandSize, kHandSize};
  bool planted[kSuitedRanks] = {};
  SeatDeal seat[kSeatCount];

  // Reseed: a fresh seed word plus the process's deal count, so no one can foresee the deal.
  cards::Srand(cards::DealSeed());

  // Number of planted groups: k = i < L has weight i + 1, k = L weight 1.
  int d = cards::Rand() % (L * (L + 1) / 2 + 1);
  int k = L;
  for (int i = 0; i < L; ++i) {
    if (d < (i + 1) * (i + 2) / 2) {
      k = i;
      break;
    }
  }

  // Rocket.
  static const int kRocketPercent[6] = {0, 8, 24, 32, 37, 50};
  int groups = 0;
  if (cards::Rand() % 100 < kRocketPercent[k]) {
    SeatDeal& s = seat[cards::Rand() % 3];
    ++s.seedCount;
    ++s.seeds[13];
    freeSlots[&s - seat] -= 2;
    pool[kSmallJokerRank] = 0;
    pool[kBigJokerRank] = 0;
    ++groups;
  }

  // Triples of distinct ranks.
  while (groups < k) {
    int r = cards::Rand() % kSuitedRanks;
    // A planted rank is drawn again; after many misses take the next free rank so that a
    // degenerate source cannot hang the deal.
    for (int tries = 0; planted[r] && tries < 64; ++tries) r = cards::Rand() % kSuitedRanks;
    while (planted[r]) r = (r + 1) % kSuitedRanks;
    int si = cards::Rand() % 3;
    ++seat[si].seedCount;
    ++seat[si].seeds[r];
    freeSlots[si] -= 3;
    pool[r] = static_cast<int8_t>(pool[r] - 3);
    planted[r] = true;
    ++groups;
  }

  // Shuffle the pool.
  int8_t list[kDeckSize], copy[kDeckSize];
  int n = 0;
  for (int r = 0; r < kRankCount; ++r) {
    for (int c = 0; c < pool[r]; ++c) copy[n++] = static_cast<int8_t>(r);
  }
  for (int i = 0; i < n; ++i) {
    int j = cards::Rand() % (n - i);
    list[i] = copy[j];
    copy[j] = copy[n - 1 - i];
  }

  // Cut.
  int pos = 0;
  for (int s = 0; s < kSeatCount; ++s) {
    seat[s].looseCount = freeSlots[s];
    for (int c = 0; c < freeSlots[s]; ++c) seat[s].loose[c] = list[pos++];
  }
  RankRow bottom{};
  for (; pos < n; ++pos) ++bottom[list[pos]];

  // Strongest seat: most groups, then most 2s and jokers, then the loose big joker.
  int tied[kSeatCount];
  int nt = 0;
  int most = -1;
  for (int s = 0; s < kSeatCount; ++s) {
    if (seat[s].seedCount > most) {
      most = seat[s].seedCount;
      nt = 0;
    }
    if (seat[s].seedCount == most) tied[nt++] = s;
  }
  int strongest = tied[0];
  if (nt > 1) {
    int high[kSeatCount] = {};
    int best = -1;
    for (int i = 0; i < nt; ++i) {
      const SeatDeal& sd = seat[tied[i]];
      for (int c = 0; c < sd.looseCount; ++c) high[i] += sd.loose[c] >= 12;
      if (high[i] > best) best = high[i];
    }
    int still[kSeatCount];
    int ns = 0;
    for (int i = 0; i < nt; ++i) {
      if (high[i] == best) still[ns++] = tied[i];
    }
    strongest = still[0];
    if (ns > 1) {
      for (int i = 0; i < ns; ++i) {
        const SeatDeal& sd = seat[still[i]];
        bool bigJoker = false;
        for (int c = 0; c < sd.looseCount; ++c) bigJoker = bigJoker || sd.loose[c] == kBigJokerRank;
        if (bigJoker) {
          strongest = still[i];
          break;
        }
      }
    }
  }

  // The favoured seat gets the strongest hand.
  if (strongest != f) {
    SeatDeal t = seat[strongest];
    seat[strongest] = seat[f];
    seat[f] = t;
  }

  // Rows of the loose cards; planted groups stay out of every trade.
  const bool smoothFavoured = improveFavoured || improveBottom;
  RankRow rows[kSeatCount] = {};
  for (int s = 0; s < kSeatCount; ++s) {
    for (int c = 0; c < seat[s].looseCount; ++c) ++rows[s][seat[s].loose[c]];
  }

  // Partner seats (always drawn, so the draws do not depend on the switches).
  int partnerOfFavoured = PartnerSeat(f, x);
  int partnerOfBottom = PartnerSeat(f, x);

  // Smoothing.
  if (smoothFavoured) ImproveSeat(f, partnerOfFavoured, x, rows, bottom);
  if (improveBottom) ImproveSeat(x, partnerOfBottom, x, rows, bottom);
  if (improveBottom) ImproveWithPool(rows[x], bottom, -1);

  // Card bytes, suits shared over the whole deal.
  SuitUsed used[kRankCount] = {};
  uint8_t* out = dealt;
  for (int s = 0; s < kSeatCount; ++s) {
    for (int r = 0; r < kSuitedRanks; ++r) {
      if (seat[s].seeds[r] > 0) rows[s][r] = static_cast<int8_t>(rows[s][r] + 3);
    }
    if (seat[s].seeds[13] > 0) {
      *out++ = kSmallJoker;
      *out++ = kBigJoker;
    }
    WriteRow(rows[s], used, out);
  }
  WriteRow(bottom, used, out);
  return true;
}

}  // namespace ddz_dealer
