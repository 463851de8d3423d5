// Guan Dan combination search: extractors for single combinations, the
// lowest play that beats a turn or has a given type, and the lead and follow
// choices built on them. Every answer is checked against the turn through the
// rules' own substitution, typing and comparison before it is returned.
#include <cstring>
#include <initializer_list>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanGameLogic.h"

namespace {

// Whole card bytes of the two jokers. The four-jokers check compares these bytes, not faces, so
// the colour bits must match exactly.
constexpr uint8_t kSmallJoker = 0x4E;
constexpr uint8_t kBigJoker = 0x4F;
constexpr uint8_t kAceHigh = 14;  // the ace's place after the king in a sequence

// The low four bits are the face value and the colour sits above them. The jokers therefore read
// as faces 14 and 15 here, and every ordinary card as 1 to 13.
inline uint8_t Face(uint8_t card) { return card & 0x0F; }
// Value 14 is shared with kAceHigh, so a sequence top of 14 also tests true here; readers of
// sequence tops test the ace first.
inline bool IsJokerFace(uint8_t face) { return face == 14 || face == 15; }
// Face value 14 stands for the ace after the king.
inline uint8_t FaceIndex(uint8_t face) { return face == kAceHigh ? 0 : face - 1; }

// Zeroes count and every card slot, so each search starts from an empty answer and still holds one
// on a false return after this call.
void Clear(OutCardResult& out) { std::memset(&out, 0, sizeof(out)); }

void Put(OutCardResult& out, const uint8_t* cards, uint8_t count) {
  // Clearing first leaves the slots past count at zero, so a shorter answer never keeps cards of
  // an earlier one.
  Clear(out);
  std::memcpy(out.cards, cards, count);
  out.count = count;
}

// Top face value of a sequence: the ace counts 1 when a 2 is in the list.
uint8_t SequenceTop(const uint8_t* cards, uint8_t count) {
  // Example: A,2,3,4,5 holds a 2, so the ace counts 1 and the top is 5. 10,J,Q,K,A has no 2, so
  // the ace counts 14 and the top is 14. Colours are ignored.
  bool hasTwo = false;
  for (uint8_t i = 0; i < count; ++i) hasTwo = hasTwo || Face(cards[i]) == 2;
  uint8_t top = 0;
  for (uint8_t i = 0; i < count; ++i) {
    uint8_t face = Face(cards[i]);
    if (face == 1) face = hasTwo ? 1 : kAceHigh;
    if (face > top) top = face;
  }
  return top;
}

// Includes the straight flush, so key-card reading and lead ranking take a flush by its top like
// the other sequences.
bool IsSequenceType(uint8_t type) {
  return type == GD_TYPE_STRAIGHT || type == GD_TYPE_PAIR_STRAIGHT ||
         type == GD_TYPE_TRIPLE_STRAIGHT || type == GD_TYPE_STRAIGHT_FLUSH;
}

// Group size and length of the sequence types 4 to 6; false for others.
bool SequenceShape(uint8_t type, uint8_t& g, uint8_t& len) {
  // g cards per face over len consecutive faces: 5 singles, 3 pairs or 2 triples. The straight
  // flush is absent; callers give it g = 1 and len = 5 themselves.
  switch (type) {
    case GD_TYPE_STRAIGHT: g = 1, len = 5; return true;
    case GD_TYPE_PAIR_STRAIGHT: g = 2, len = 3; return true;
    case GD_TYPE_TRIPLE_STRAIGHT: g = 3, len = 2; return true;
    default: return false;
  }
}

// The hand as the searches see it: sorted, its runs, and the others (no
// wildcards, no jokers) with their runs.
struct HandView {
  // Holds only a reference to the rules, so a view lives on the stack of one search call and must
  // be filled by Load before any use.
  explicit HandView(const CGuanDanGameLogic& rules) : logic(rules) {}

  bool Load(const uint8_t* hand, uint8_t handCount, const uint8_t* turnCards,
            uint8_t turnCardCount) {
    // A false return leaves the view as it was, and every caller gives up on its search then.
    if (handCount > kGuanDanMaxCards || turnCardCount > kGuanDanMaxCards ||
        !CGuanDanGameLogic::AreValidCards(hand, handCount) ||
        !CGuanDanGameLogic::AreValidCards(turnCards, turnCardCount)) {
      return false;
    }
    n = handCount;
    // Skips memcpy for an empty hand, which may come with a null pointer.
    if (n > 0) std::memcpy(cards, hand, n);
    // Sorting comes first because the block analysis and Run's lowest/highest order both read the
    // sorted list. The four-jokers check also needs the jokers at the front of that list.
    logic.SortCardList(cards, n, 0);
    logic.AnalyseCardBlocks(cards, n, blocks);
    w = 0;
    o = 0;
    // Each card goes to the wildcards, to the others, or nowhere. Jokers are dropped from the
    // others, so otherBlocks, otherDist and Held never count a joker.
    for (uint8_t i = 0; i < n; ++i) {
      if (logic.IsWildcard(cards[i])) {
        // Only the first kGuanDanMaxWildcards are stored, but w keeps counting so the check below
        // sees a surplus instead of writing past wild.
        if (w < kGuanDanMaxWildcards) wild[w] = cards[i];
        ++w;
      } else if (!IsJokerFace(Face(cards[i]))) {
        others[o++] = cards[i];
      }
    }
    if (w > kGuanDanMaxWildcards) return false;  // not a hand of the two decks
    logic.AnalyseCardBlocks(others, o, otherBlocks);
    CGuanDanGameLogic::AnalyseDistribution(others, o, otherDist);
    tn = turnCardCount;
    if (tn > 0) std::memcpy(turn, turnCards, tn);
    logic.SortCardList(turn, tn, 0);
    t = logic.GetCardType(turn, tn);
    // An unreadable turn is cut to zero cards while t stays invalid. This sends SearchOutCard down
    // its lead branch.
    if (t == GD_TYPE_INVALID) tn = 0;
    key = logic.GetTurnKeyCard(turn, tn);
    return true;
  }

  // Lead mode: the searches then key off nothing, and Take compares each candidate against an
  // empty turn.
  void SetLead() {
    tn = 0;
    t = GD_TYPE_INVALID;
    key = 0;
  }

  // The reading of a candidate (sorted, wildcards substituted) and its type.
  uint8_t Read(const uint8_t* cand, uint8_t count, uint8_t* sorted, uint8_t* reading) const {
    // sorted keeps the hand's own cards and reading has the wildcards replaced. Both buffers
    // belong to the caller and need count slots. The type returned is the reading's.
    std::memcpy(sorted, cand, count);
    logic.SortCardList(sorted, count, 0);
    logic.SubstituteWildcards(sorted, count, reading);
    return logic.GetCardType(reading, count);
  }

  // A candidate of the wanted type (0: any valid) that beats the turn goes to
  // out, sorted.
  bool Take(const uint8_t* cand, uint8_t count, uint8_t wantType, OutCardResult& out) const {
    // The answer holds the sorted real cards, not the reading, so wildcards leave the hand as the
    // cards held. CompareCard takes the turn first and the candidate second.
    if (count == 0 || count > kGuanDanMaxCards) return false;
    uint8_t sorted[kGuanDanMaxCards], reading[kGuanDanMaxCards];
    const uint8_t type = Read(cand, count, sorted, reading);
    if (type == GD_TYPE_INVALID || (wantType != 0 && type != wantType)) return false;
    if (!logic.CompareCard(turn, reading, tn, count)) return false;
    Put(out, sorted, count);
    return true;
  }

  // Keeps the lower of out and a second candidate: the candidate replaces out
  // only when out beats it.
  void KeepLower(OutCardResult& out, const OutCardResult& cand) const {
    // Both sides are compared through their readings. Example: if out is a pair of 9s and cand a
    // pair of 7s, out beats cand, so cand takes its place. When out does not beat cand, out stays.
    if (cand.count == 0) return;
    if (out.count == 0) {
      out = cand;
      return;
    }
    uint8_t s1[kGuanDanMaxCards], r1[kGuanDanMaxCards], s2[kGuanDanMaxCards],
        r2[kGuanDanMaxCards];
    Read(out.cards, out.count, s1, r1);
    Read(cand.cards, cand.count, s2, r2);
    if (logic.CompareCard(r2, r1, cand.count, out.count)) out = cand;
  }

  // Counts among the others only, so wildcards and jokers never add to it. kAceHigh maps to the
  // ace's slot, so Held(14) equals Held(1).
  uint8_t Held(uint8_t face) const { return otherDist.counts[FaceIndex(face)][kDistValueTotal]; }

  const CGuanDanGameLogic& logic;
  uint8_t cards[kGuanDanMaxCards] = {};
  uint8_t n = 0;
  CardBlockResult blocks{};
  uint8_t wild[kGuanDanMaxWildcards] = {};
  uint8_t w = 0;
  uint8_t others[kGuanDanMaxCards] = {};
  uint8_t o = 0;
  CardBlockResult otherBlocks{};
  CardDistribution otherDist{};
  uint8_t turn[kGuanDanMaxCards] = {};
  uint8_t tn = 0;
  uint8_t t = GD_TYPE_INVALID;
  uint8_t key = 0;
};

// Run j (0 = highest) of length len from a block record.
inline const uint8_t* Run(const CardBlockResult& blocks, uint8_t len, int j) {
  // blockCards[len - 1] keeps all runs of that length back to back, len cards each; with len 2,
  // run 1 starts at offset 2. Callers count j down from blockCount - 1 to reach the lowest first.
  return &blocks.blockCards[len - 1][j * len];
}

// Same-value plays of size t (1 to 3) from the hand's runs, shorter runs
// first and the lowest first; then with wildcards.
bool PlainSameValue(const HandView& v, uint8_t t, uint8_t want, OutCardResult& out) {
  // A single may come from a single, pair or triple run, a pair from a pair or triple, and a
  // triple only from a triple. Runs of four or more are never split here. Example: against a pair
  // of 7s, a pair of 9s is tried before three 10s.
  for (uint8_t len = t; len <= 3; ++len) {
    for (int j = v.blocks.blockCount[len - 1] - 1; j >= 0; --j) {
      if (v.Take(Run(v.blocks, len, j), t, want, out)) return true;
    }
  }
  return false;
}

bool WildSameValue(const HandView& v, uint8_t t, uint8_t want, OutCardResult& out) {
  // Singles get no wildcard help. A pair spends one wildcard on a single. A triple spends every
  // wildcard held, so with two it is built on a single and with one on a pair.
  if (v.w == 0 || t < 2 || t > 3) return false;
  // The base run: singles for a pair, pairs with one wildcard or singles with
  // two for a triple.
  const uint8_t used = t == 2 ? 1 : v.w;
  const uint8_t len = t - used;
  if (len == 0) return false;
  // A cheap pre-filter: bases whose logic value is not above the turn's first card are skipped
  // before the full Take test. With no turn the floor is 0 and nothing is skipped.
  const uint8_t floor = v.tn > 0 ? v.logic.GetCardLogicValue(v.turn[0]) : 0;
  for (int j = v.otherBlocks.blockCount[len - 1] - 1; j >= 0; --j) {
    const uint8_t* run = Run(v.otherBlocks, len, j);
    if (v.logic.GetCardLogicValue(run[0]) <= floor) continue;
    uint8_t cand[3];
    std::memcpy(cand, v.wild, used);
    std::memcpy(cand + used, run, len);
    if (v.Take(cand, t, want, out)) return true;
  }
  return false;
}

// Face values 2 to 13 without the level value, then the ace, then the level
// value: ascending logic value.
uint8_t AscendingFaces(uint8_t level, uint8_t* faces) {
  // Example with level 5: 2, 3, 4, 6 to 13, then the ace, then 5, which is thirteen faces. With
  // level 1 the ace is added once, as the level. A level outside 1 to 13 gives 2 to 13 and the
  // ace.
  uint8_t n = 0;
  for (uint8_t f = 2; f <= 13; ++f) {
    if (f != level) faces[n++] = f;
  }
  if (level != 1) faces[n++] = 1;
  if (level >= 1 && level <= 13) faces[n++] = level;
  return n;
}

// Up to max cards of one face value from the others, colours 0x00 to 0x30.
uint8_t TakeFace(const HandView& v, uint8_t face, uint8_t max, uint8_t* out) {
  // Colours are taken in ascending order, with several copies of one colour allowed. The cards are
  // rebuilt from the counts with MakeCard rather than copied from the hand.
  uint8_t n = 0;
  const uint8_t idx = FaceIndex(face);
  for (uint8_t c = 0; c < 4 && n < max; ++c) {
    for (uint8_t k = 0; k < v.otherDist.counts[idx][c] && n < max; ++k) {
      out[n++] = CGuanDanGameLogic::MakeCard(idx, c);
    }
  }
  return n;
}

// Triples with a pair that need wildcards, the triple from the lowest value.
bool WildTripleWithPair(const HandView& v, uint8_t want, OutCardResult& out) {
  // Each triple face is tried from the lowest, and for it every pair face. hx and hy cap what the
  // others hold at 3 and 2, and the gap comes from the wildcards. Example: three 8s, one 9 and one
  // wildcard give need 1 and the candidate 8,8,8,9 plus the wildcard. A need of 0 is skipped,
  // which leaves wildcard-free plays to SearchTripleWithPair.
  if (v.w == 0) return false;
  uint8_t faces[14];
  const uint8_t nf = AscendingFaces(v.logic.GetMainValue(), faces);
  for (uint8_t i = 0; i < nf; ++i) {
    const uint8_t x = faces[i];
    const uint8_t hx = v.Held(x) < 3 ? v.Held(x) : 3;
    if (hx == 0 || 3 - hx > v.w) continue;
    for (uint8_t k = 0; k < nf; ++k) {
      const uint8_t y = faces[k];
      const uint8_t hy = v.Held(y) < 2 ? v.Held(y) : 2;
      if (y == x || hy == 0) continue;
      const uint8_t need = (3 - hx) + (2 - hy);
      if (need == 0 || need > v.w) continue;
      uint8_t cand[5];
      uint8_t n = TakeFace(v, x, 3, cand);
      n += TakeFace(v, y, 2, cand + n);
      std::memcpy(cand + n, v.wild, need);
      if (v.Take(cand, 5, want, out)) return true;
    }
  }
  return false;
}

// Sequences of type t (4 to 6, or 8 for one colour) completed by wildcards,
// windows from the lowest.
bool WildSequence(const HandView& v, uint8_t t, uint8_t want, OutCardResult& out) {
  // Windows run from low 1, where the ace counts low, up to the window topped by kAceHigh. Other
  // sequence types take one pass with colour -1 and up to g cards per face in any colour. The
  // straight flush takes four passes, one card per face in that colour. need counts the missing
  // cards, which come from the wildcards. Complete windows are skipped.
  if (v.w == 0) return false;
  uint8_t g = 1, len = 5;
  if (t != GD_TYPE_STRAIGHT_FLUSH && !SequenceShape(t, g, len)) return false;
  for (uint8_t low = 1; low + len - 1 <= kAceHigh; ++low) {
    for (int colour = (t == GD_TYPE_STRAIGHT_FLUSH ? 0 : -1);
         colour < (t == GD_TYPE_STRAIGHT_FLUSH ? 4 : 0); ++colour) {
      uint8_t cand[kGuanDanMaxCards];
      uint8_t n = 0, need = 0;
      for (uint8_t f = low; f < low + len; ++f) {
        uint8_t got;
        if (colour < 0) {
          got = TakeFace(v, f, g, cand + n);
        } else {
          got = v.otherDist.counts[FaceIndex(f)][colour] > 0 ? 1 : 0;
          if (got) cand[n] = CGuanDanGameLogic::MakeCard(FaceIndex(f), colour);
        }
        n += got;
        need += g - got;
      }
      if (need == 0 || need > v.w) continue;
      std::memcpy(cand + n, v.wild, need);
      if (v.Take(cand, n + need, want, out)) return true;
    }
  }
  return false;
}

// Bombs of exactly size len from the hand's runs, from minSize to 10, the
// lowest first; after the five-card runs, the lowest straight flush.
bool PlainBombs(const HandView& v, uint8_t minSize, bool withFlush, uint8_t want,
                OutCardResult& out) {
  // Only runs of exactly len cards are read, so a six-card run is tried as a six-card bomb and
  // never trimmed to five. When minSize is above 5 the in-loop flush slot is passed by, so the
  // flush is tried once after all bombs.
  for (uint8_t len = minSize < 4 ? 4 : minSize; len <= kGuanDanMaxRun; ++len) {
    for (int j = v.blocks.blockCount[len - 1] - 1; j >= 0; --j) {
      if (v.Take(Run(v.blocks, len, j), len, want, out)) return true;
    }
    if (len == 5 && withFlush) {
      OutCardResult flush{};
      if (CGuanDanGameLogic::SearchStraightFlush(v.cards, v.n, 0, flush) &&
          v.Take(flush.cards, flush.count, want, out)) {
        return true;
      }
    }
  }
  if (withFlush && minSize > 5) {
    OutCardResult flush{};
    if (CGuanDanGameLogic::SearchStraightFlush(v.cards, v.n, 0, flush) &&
        v.Take(flush.cards, flush.count, want, out)) {
      return true;
    }
  }
  return false;
}

// Runs of the others with every wildcard held, totals from minTotal to
// maxTotal, smaller first and the lowest first.
bool WildBombs(const HandView& v, uint8_t minTotal, uint8_t maxTotal, uint8_t want,
               OutCardResult& out) {
  // Every wildcard held joins the run, so a hand with two never makes a bomb using just one.
  // Example: with two wildcards, a total of 6 takes a run of 4 others. A total of 3 gives len 1,
  // below the 2 allowed, and is skipped.
  if (v.w == 0) return false;
  for (uint8_t total = minTotal; total <= maxTotal; ++total) {
    const int len = total - v.w;
    // One wildcard joins runs of 3 to 8 others, two join runs of 2 to 7.
    if (len < 4 - v.w || len > 9 - v.w) continue;
    for (int j = v.otherBlocks.blockCount[len - 1] - 1; j >= 0; --j) {
      uint8_t cand[kGuanDanMaxRun];
      std::memcpy(cand, v.wild, v.w);
      std::memcpy(cand + v.w, Run(v.otherBlocks, static_cast<uint8_t>(len), j), len);
      if (v.Take(cand, total, want, out)) return true;
    }
  }
  return false;
}

bool FourJokers(const HandView& v, uint8_t want, OutCardResult& out) {
  // SearchFourJokers only looks at the first four cards. This therefore depends on the view's
  // sorted hand putting the two big jokers first and then the two small.
  OutCardResult jokers{};
  return CGuanDanGameLogic::SearchFourJokers(v.cards, v.n, jokers) &&
         v.Take(jokers.cards, jokers.count, want, out);
}

bool IsValidPlay(const CGuanDanGameLogic& logic, const uint8_t* cards, uint8_t count) {
  // Substitutes in place, with sorted serving as both input and output. Any valid type counts, and
  // no turn is involved.
  if (count == 0 || count > kGuanDanMaxCards) return false;
  uint8_t sorted[kGuanDanMaxCards];
  std::memcpy(sorted, cards, count);
  logic.SortCardList(sorted, count, 0);
  logic.SubstituteWildcards(sorted, count, sorted);
  return logic.GetCardType(sorted, count) != GD_TYPE_INVALID;
}

// The hand without the play, or false when the play is not in it.
bool Rest(const uint8_t* hand, uint8_t count, const OutCardResult& play, uint8_t* rest,
          uint8_t& restCount) {
  // rest needs count slots. On a false return rest holds the plain copy and restCount is left
  // alone.
  std::memcpy(rest, hand, count);
  if (!CGuanDanGameLogic::RemoveCard(play.cards, play.count, rest, count)) return false;
  restCount = count - play.count;
  return true;
}

}  // namespace

// Every card to remove claims a distinct slot, so two equal cards from the two decks need two
// copies in from. Matching finishes before any write, so one missing card returns false with from
// untouched. Kept cards are packed to the front, zero bytes among them are dropped, and the tail
// is zeroed.
bool CGuanDanGameLogic::RemoveCard(const uint8_t* remove, uint8_t removeCount, uint8_t* from,
                                   uint8_t fromCount) {
  if (removeCount > fromCount || fromCount > kGuanDanMaxCards) return false;
  if ((removeCount > 0 && remove == nullptr) || (fromCount > 0 && from == nullptr)) return false;
  bool matched[kGuanDanMaxCards] = {};
  for (uint8_t i = 0; i < removeCount; ++i) {
    bool found = false;
    for (uint8_t j = 0; j < fromCount && !found; ++j) {
      if (!matched[j] && from[j] == remove[i]) matched[j] = found = true;
    }
    if (!found) return false;
  }
  uint8_t n = 0;
  for (uint8_t j = 0; j < fromCount; ++j) {
    if (!matched[j] && from[j] != 0) from[n++] = from[j];
  }
  for (uint8_t j = n; j < fromCount; ++j) from[j] = 0;
  return true;
}

uint8_t CGuanDanGameLogic::GetTurnKeyCard(const uint8_t* turn, uint8_t turnCount) const {
  const uint8_t type = GetCardType(turn, turnCount);
  // Same-value types and bombs answer with the sorted turn's first card. A triple with a pair
  // answers with the first card of its three-card run.
  switch (type) {
    case GD_TYPE_SINGLE:
    case GD_TYPE_PAIR:
    case GD_TYPE_TRIPLE:
    case GD_TYPE_BOMB:
      return turn[0];
    case GD_TYPE_TRIPLE_WITH_PAIR: {
      CardBlockResult blocks;
      AnalyseCardBlocks(turn, turnCount, blocks);
      return blocks.blockCards[2][0];
    }
    default:
      break;
  }
  if (!IsSequenceType(type)) return 0;
  // Every card of a substituted sequence stands at its face value, so the top
  // is read straight from the faces; an ace-low sequence keeps its low top.
  const uint8_t top = SequenceTop(turn, turnCount);
  // Example: 10,J,Q,K,A has top 14 and yields 0x01, the ace. A,2,3,4,5 has top 5 and yields the
  // byte 5, that face with no colour bits.
  return top == kAceHigh ? 0x01 : top;
}

// Finds natural plays only, read from the whole hand's counts. The triple is the lowest face from
// 2 to 13, other than the level, held exactly three times and passing CompareSingle against the
// key; the ace and then the level come after. A face held four times is never broken. The pair is
// the lowest other face held two or three times, again before the ace and the level.
bool CGuanDanGameLogic::SearchTripleWithPair(const uint8_t* hand, uint8_t count, uint8_t key,
                                             OutCardResult& out) const {
  Clear(out);
  if (count < 5 || count > kGuanDanMaxCards || !AreValidCards(hand, count)) return false;
  CardDistribution dist;
  AnalyseDistribution(hand, count, dist);
  const auto held = [&](uint8_t face) { return dist.counts[face - 1][kDistValueTotal]; };
  const uint8_t level = m_mainValue;
  // A level value outside the face values has no cards to count.
  const bool levelFace = level >= 1 && level <= 13;
  // A key of 0 lets every face through.
  const auto beats = [&](uint8_t card) { return key == 0 || CompareSingle(key, card); };

  uint8_t triple = 0, pair = 0;
  for (uint8_t f = 2; f <= 13 && triple == 0; ++f) {
    if (f != level && held(f) == 3 && beats(MakeCard(f - 1, 0))) triple = f;
  }
  if (triple == 0) {
    if (held(1) == 3) {
      if (beats(0x01)) triple = 1;
    } else if (levelFace && held(level) == 3 && beats(0x01)) {
      triple = level;
    }
  }
  for (uint8_t f = 2; f <= 13 && pair == 0; ++f) {
    if (f != level && f != triple && (held(f) == 2 || held(f) == 3)) pair = f;
  }
  if (pair == 0) {
    if ((held(1) == 2 || held(1) == 3) && triple != 1) {
      pair = 1;
    } else if (levelFace && (held(level) == 2 || held(level) == 3) && triple != level) {
      pair = level;
    }
  }
  if (triple == 0 || pair == 0) return false;

  // take walks the colours in this table's order. The triple reads the first four entries and the
  // pair all five.
  static const uint8_t kColours[5] = {3, 0, 1, 2, 4};
  const auto take = [&](uint8_t face, uint8_t want, uint8_t colours) {
    for (uint8_t i = 0; i < colours && want > 0; ++i) {
      const uint8_t c = kColours[i];
      for (uint8_t k = 0; k < dist.counts[face - 1][c] && want > 0; ++k, --want) {
        out.cards[out.count++] = MakeCard(face - 1, c);
      }
    }
  };
  take(triple, 3, 4);
  take(pair, 2, 5);
  // The triple's and the pair's cards are emitted separately, so the answer is sorted once at the
  // end.
  SortCardList(out.cards, out.count, 0);
  return true;
}

// Built from natural cards only. Example: a straight keyed at face 9 gives start 9 - 5 + 2 = 6, so
// the first complete window ends at 10. A pair straight keyed at 9 starts at 8 and ends at 10.
bool CGuanDanGameLogic::SearchSequence(const uint8_t* hand, uint8_t count, uint8_t key,
                                       uint8_t type, OutCardResult& out) const {
  Clear(out);
  uint8_t g = 0, len = 0;
  if (key != 0 && Face(key) == 1) return false;  // nothing beats an ace-high sequence
  if (!SequenceShape(type, g, len)) return false;
  if (count < g * len || count > kGuanDanMaxCards || !AreValidCards(hand, count)) return false;
  CardDistribution dist;
  AnalyseDistribution(hand, count, dist);
  const auto held = [&](uint8_t face) { return dist.counts[FaceIndex(face)][kDistValueTotal]; };
  static const uint8_t kColours[4] = {3, 0, 1, 2};
  const auto take = [&](uint8_t face) {
    uint8_t want = g;
    for (uint8_t c : kColours) {
      for (uint8_t k = 0; k < dist.counts[FaceIndex(face)][c] && want > 0; ++k, --want) {
        out.cards[out.count++] = MakeCard(FaceIndex(face), c);
      }
    }
  };
  const int start = key == 0 ? 1 : Face(key) - len + 2;
  uint8_t run = 0;
  for (int f = start < 1 ? 1 : start; f <= 13; ++f) {
    // run counts consecutive faces held at least g times and resets at a gap. When it reaches len,
    // the window ends at f and its cards are taken from f downward.
    run = held(static_cast<uint8_t>(f)) >= g ? run + 1 : 0;
    if (run == len) {
      for (int k = f; k > f - len; --k) take(static_cast<uint8_t>(k));
      return true;
    }
  }
  // After the loop, a run of len - 1 ending at the king plus an ace makes the ace-high window.
  if (run == len - 1 && held(kAceHigh) >= g) {
    take(kAceHigh);
    for (int k = 13; k > 13 - run; --k) take(static_cast<uint8_t>(k));
    return true;
  }
  return false;
}

// Keeps one run counter per colour. start is Face(key) - 3, so the earliest top is start + 4, one
// above the key's top. For example, a key of 9 gives start 6 and a first top of 10. Cards are
// emitted from the top down in the run's colour.
bool CGuanDanGameLogic::SearchStraightFlush(const uint8_t* hand, uint8_t count, uint8_t key,
                                            OutCardResult& out) {
  Clear(out);
  if (key != 0 && Face(key) == 1) return false;
  if (count < 5 || count > kGuanDanMaxCards || !AreValidCards(hand, count)) return false;
  CardDistribution dist;
  AnalyseDistribution(hand, count, dist);
  const auto has = [&](uint8_t face, uint8_t c) { return dist.counts[FaceIndex(face)][c] > 0; };
  const auto emit = [&](uint8_t top, uint8_t c) {
    for (int f = top; f > top - 5; --f) out.cards[out.count++] = MakeCard(FaceIndex(f), c);
  };
  uint8_t run[4] = {};
  const int start = key == 0 ? 1 : Face(key) - 3;
  for (int f = start < 1 ? 1 : start; f <= 13; ++f) {
    for (uint8_t c = 0; c < 4; ++c) run[c] = has(static_cast<uint8_t>(f), c) ? run[c] + 1 : 0;
    for (uint8_t c = 0; c < 4; ++c) {
      if (run[c] >= 5) {
        emit(static_cast<uint8_t>(f), c);
        return true;
      }
    }
  }
  for (uint8_t c = 0; c < 4; ++c) {
    // The ace-high flush is 10 to K of one colour plus the ace of that colour.
    if (run[c] == 4 && has(kAceHigh, c)) {
      emit(kAceHigh, c);
      return true;
    }
  }
  return false;
}

bool CGuanDanGameLogic::SearchFourJokers(const uint8_t* hand, uint8_t count, OutCardResult& out) {
  Clear(out);
  if (hand == nullptr || count < 4 || count > kGuanDanMaxCards) return false;
  if (hand[0] != kBigJoker || hand[1] != kBigJoker || hand[2] != kSmallJoker ||
      hand[3] != kSmallJoker) {
    return false;
  }
  Put(out, hand, 4);
  return true;
}

// Loads no turn; the caller's key and size stand in for it. Wildcards are spent one more at a
// time, so the smallest use is found first. The base run must be a plain face (not the level, not
// a joker) that beats the key. The result is sorted before it is returned.
bool CGuanDanGameLogic::SearchWildcardSameValue(const uint8_t* hand, uint8_t count, uint8_t key,
                                                uint8_t size, OutCardResult& out) const {
  Clear(out);
  HandView v(*this);
  if (!v.Load(hand, count, nullptr, 0) || v.w == 0 || size == 0 || size > count ||
      size > kGuanDanMaxRun) {
    return false;
  }
  // Others of every face (jokers too) in their runs.
  uint8_t others[kGuanDanMaxCards], o = 0;
  // Unlike the view's others, this list keeps the jokers, so a run of jokers is seen and then
  // refused.
  for (uint8_t i = 0; i < v.n; ++i) {
    if (!IsWildcard(v.cards[i])) others[o++] = v.cards[i];
  }
  CardBlockResult blocks;
  AnalyseCardBlocks(others, o, blocks);
  const auto plainFace = [&](uint8_t card) {
    return Face(card) != m_mainValue && !IsJokerFace(Face(card));
  };
  const auto emit = [&](const uint8_t* run, uint8_t len, uint8_t wilds) {
    std::memcpy(out.cards, v.wild, wilds);
    std::memcpy(out.cards + wilds, run, len);
    out.count = len + wilds;
    SortCardList(out.cards, out.count, 0);
    return true;
  };
  // Example: size 4 with one wildcard tries runs of 3 plus the wildcard; with two, it tries runs
  // of 2 plus both.
  for (uint8_t wu = 1; wu <= v.w; ++wu) {
    const int len = size - wu;
    if (len >= 1) {
      for (int j = blocks.blockCount[len - 1] - 1; j >= 0; --j) {
        const uint8_t* run = Run(blocks, static_cast<uint8_t>(len), j);
        if (plainFace(run[0]) && (key == 0 || CompareSingle(key, run[0]))) {
          return emit(run, static_cast<uint8_t>(len), wu);
        }
      }
    }
    // One card more than asked: only a bomb beats a smaller same-value play
    // without a key test, so this needs a size of 3 or more.
    if (size >= 3 && size < kGuanDanMaxRun) {
      // Example: size 4 with one wildcard reads runs of 4 for a five-card bomb. With two wildcards
      // it reads runs of 3, again five cards.
      const uint8_t more = wu == 1 ? size : size - 1;
      for (int j = blocks.blockCount[more - 1] - 1; j >= 0; --j) {
        const uint8_t* run = Run(blocks, more, j);
        if (wu == 2 && !plainFace(run[0])) continue;
        if (IsJokerFace(Face(run[0]))) continue;
        return emit(run, more, wu);
      }
    }
  }
  return false;
}

// The triple is the lowest natural pair that passes ok, plus one wildcard. Only if there is none,
// it is a single plus two wildcards. The pair is then a different natural pair, else two equal
// jokers, else a wildcard and a single when the triple used the only pair and a wildcard is left.
bool CGuanDanGameLogic::SearchWildcardTripleWithPair(const uint8_t* hand, uint8_t count,
                                                     uint8_t key, OutCardResult& out) const {
  Clear(out);
  HandView v(*this);
  if (count < 5 || !v.Load(hand, count, nullptr, 0) || v.w == 0) return false;
  const auto ok = [&](uint8_t card) {
    return Face(card) != m_mainValue && (key == 0 || CompareSingle(key, card));
  };
  const CardBlockResult& b = v.otherBlocks;
  uint8_t cand[5], n = 0, wildUsed = 0;
  int triplePair = -1;
  for (int j = b.blockCount[1] - 1; j >= 0 && n == 0; --j) {
    const uint8_t* run = Run(b, 2, j);
    if (!ok(run[0])) continue;
    cand[n++] = v.wild[0];
    cand[n++] = run[0];
    cand[n++] = run[1];
    wildUsed = 1;
    // Marks the pair used by the triple so the pair search below skips it.
    triplePair = j;
  }
  for (int j = b.blockCount[0] - 1; j >= 0 && n == 0 && v.w == 2; --j) {
    const uint8_t* run = Run(b, 1, j);
    if (!ok(run[0])) continue;
    cand[n++] = v.wild[0];
    cand[n++] = v.wild[1];
    cand[n++] = run[0];
    wildUsed = 2;
  }
  if (n == 0) return false;
  bool paired = false;
  for (int j = b.blockCount[1] - 1; j >= 0 && !paired; --j) {
    if (j == triplePair) continue;
    cand[n++] = Run(b, 2, j)[0];
    cand[n++] = Run(b, 2, j)[1];
    paired = true;
  }
  // A pair of jokers is a pair too, the highest one.
  for (uint8_t joker : {kSmallJoker, kBigJoker}) {
    uint8_t held = 0;
    // Jokers are counted over the whole sorted hand, since the others leave them out.
    for (uint8_t i = 0; i < v.n; ++i) held += v.cards[i] == joker;
    if (!paired && held >= 2) {
      cand[n++] = joker;
      cand[n++] = joker;
      paired = true;
    }
  }
  if (!paired && triplePair >= 0 && b.blockCount[1] == 1 && v.w - wildUsed >= 1 &&
      b.blockCount[0] > 0) {
    cand[n++] = v.wild[wildUsed];
    cand[n++] = Run(b, 1, 0)[0];
    paired = true;
  }
  if (!paired) return false;
  Put(out, cand, 5);
  SortCardList(out.cards, 5, 0);
  return true;
}

// Wildcard use grows from one to w, and at each limit the windows run up from the lowest start
// that beats the key. A window needing nothing also passes, so a natural sequence can come back.
bool CGuanDanGameLogic::SearchWildcardSequence(const uint8_t* hand, uint8_t count, uint8_t key,
                                               uint8_t type, OutCardResult& out) const {
  Clear(out);
  uint8_t g = 0, len = 0;
  if (key != 0 && Face(key) == 1) return false;
  if (!SequenceShape(type, g, len) || count < g * len) return false;
  HandView v(*this);
  if (!v.Load(hand, count, nullptr, 0) || v.w == 0) return false;
  const int start = key == 0 ? 1 : Face(key) - len + 2;
  for (uint8_t wu = 1; wu <= v.w; ++wu) {
    for (int low = start < 1 ? 1 : start; low + len - 1 <= kAceHigh; ++low) {
      uint8_t cand[kGuanDanMaxCards], n = 0, need = 0;
      for (int f = low; f < low + len; ++f) {
        const uint8_t got = TakeFace(v, static_cast<uint8_t>(f), g, cand + n);
        n += got;
        need += g - got;
      }
      if (need > wu) continue;
      std::memcpy(cand + n, v.wild, need);
      // Two wildcards beside two pairs read as a pair straight: such a window
      // gives no play of the type.
      uint8_t sorted[kGuanDanMaxCards], reading[kGuanDanMaxCards];
      // The reading must still type as the requested sequence, or the window is skipped.
      if (v.Read(cand, n + need, sorted, reading) != type) continue;
      Put(out, sorted, n + need);
      return true;
    }
  }
  return false;
}

// For each wildcard limit, window and colour, the held cards of that colour are gathered and the
// gap to five is filled with wildcards. The reading must type as a straight flush. start follows
// SearchStraightFlush: a key of 9 starts windows at 6.
bool CGuanDanGameLogic::SearchWildcardStraightFlush(const uint8_t* hand, uint8_t count,
                                                    uint8_t key, OutCardResult& out) const {
  Clear(out);
  if ((key != 0 && Face(key) == 1) || count < 5) return false;
  HandView v(*this);
  if (!v.Load(hand, count, nullptr, 0) || v.w == 0) return false;
  const int start = key == 0 ? 1 : Face(key) - 3;
  for (uint8_t wu = 1; wu <= v.w; ++wu) {
    for (int low = start < 1 ? 1 : start; low + 4 <= kAceHigh; ++low) {
      for (uint8_t c = 0; c < 4; ++c) {
        uint8_t cand[5], n = 0;
        for (int f = low; f < low + 5; ++f) {
          const uint8_t idx = FaceIndex(static_cast<uint8_t>(f));
          if (v.otherDist.counts[idx][c] > 0) cand[n++] = MakeCard(idx, c);
        }
        if (n + wu < 5) continue;
        std::memcpy(cand + n, v.wild, 5 - n);
        uint8_t sorted[5], reading[5];
        if (v.Read(cand, 5, sorted, reading) != GD_TYPE_STRAIGHT_FLUSH) continue;
        Put(out, sorted, 5);
        return true;
      }
    }
  }
  return false;
}

// Runs wildcard searches only: the turn's own type first, then bombs. Every extractor answer goes
// through Take, so it must also beat the turn, and a miss falls through to the bomb fallbacks.
// Singles have no same-type search here and go straight to bombs.
bool CGuanDanGameLogic::SearchWildcardOutCard(const uint8_t* hand, uint8_t count,
                                              const uint8_t* turn, uint8_t turnCount,
                                              OutCardResult& out) const {
  Clear(out);
  HandView v(*this);
  if (!v.Load(hand, count, turn, turnCount) || v.w == 0) return false;
  const uint8_t t = v.t, first = v.tn > 0 ? v.turn[0] : 0, key = v.key;
  OutCardResult cand{};
  // Each extractor's answer still has to beat the turn.
  const auto tryIt = [&](bool found) { return found && v.Take(cand.cards, cand.count, 0, out); };
  switch (t) {
    case GD_TYPE_FOUR_JOKERS: return false;
    case GD_TYPE_PAIR:
    case GD_TYPE_TRIPLE:
      if (tryIt(SearchWildcardSameValue(v.cards, v.n, first, t, cand))) return true;
      break;
    case GD_TYPE_TRIPLE_WITH_PAIR:
      if (tryIt(SearchWildcardTripleWithPair(v.cards, v.n, key, cand))) return true;
      break;
    case GD_TYPE_STRAIGHT:
    case GD_TYPE_PAIR_STRAIGHT:
    case GD_TYPE_TRIPLE_STRAIGHT:
      if (tryIt(SearchWildcardSequence(v.cards, v.n, key, t, cand))) return true;
      break;
    case GD_TYPE_STRAIGHT_FLUSH:
      if (tryIt(SearchWildcardStraightFlush(v.cards, v.n, key, cand))) return true;
      break;
    default: break;
  }
  // Against a straight flush, only a six-card wildcard bomb is looked for, with no key.
  if (t == GD_TYPE_STRAIGHT_FLUSH) return tryIt(SearchWildcardSameValue(v.cards, v.n, 0, 6, cand));
  if (t == GD_TYPE_BOMB) {
    // Against a bomb: one of the same size keyed at its first card, or a larger one through the
    // one-more branch. A straight flush only answers bombs under six cards.
    if (tryIt(SearchWildcardSameValue(v.cards, v.n, first, v.tn, cand))) return true;
    return v.tn < 6 && tryIt(SearchWildcardStraightFlush(v.cards, v.n, 0, cand));
  }
  // Any other turn: a four-card wildcard bomb (or five, through the one-more branch), then a
  // wildcard straight flush.
  return tryIt(SearchWildcardSameValue(v.cards, v.n, 0, 4, cand)) ||
         tryIt(SearchWildcardStraightFlush(v.cards, v.n, 0, cand));
}

// Plain searches run before wildcard ones, and the turn's type before bombs. The range tests below
// read the type numbering as single to triple, then triple with pair, then the three sequence
// types.
bool CGuanDanGameLogic::SearchOutCard(const uint8_t* hand, uint8_t count, const uint8_t* turn,
                                      uint8_t turnCount, OutCardResult& out) const {
  Clear(out);
  HandView v(*this);
  if (!v.Load(hand, count, turn, turnCount) || v.n == 0) return false;
  const uint8_t t = v.t;
  OutCardResult cand{};
  // No readable turn means a lead: the whole hand when it is one valid play, else the lowest run
  // of the shortest length from singles to triples, else the last sorted card.
  if (t == GD_TYPE_INVALID) {
    if (IsValidPlay(*this, v.cards, v.n)) {
      Put(out, v.cards, v.n);
      return true;
    }
    for (uint8_t len = 1; len <= 3; ++len) {
      const uint8_t runs = v.blocks.blockCount[len - 1];
      if (runs > 0) {
        Put(out, Run(v.blocks, len, runs - 1), len);
        return true;
      }
    }
    // Reached when the hand has no single, pair or triple run.
    Put(out, &v.cards[v.n - 1], 1);
    return true;
  }
  if (t <= GD_TYPE_TRIPLE) {
    if (PlainSameValue(v, t, 0, out) || WildSameValue(v, t, 0, out)) return true;
  } else if (t == GD_TYPE_TRIPLE_WITH_PAIR) {
    if ((SearchTripleWithPair(v.cards, v.n, v.key, cand) &&
         v.Take(cand.cards, cand.count, 0, out)) ||
        WildTripleWithPair(v, t, out)) {
      return true;
    }
  } else if (t <= GD_TYPE_TRIPLE_STRAIGHT) {
    if ((SearchSequence(v.cards, v.n, v.key, t, cand) && v.Take(cand.cards, cand.count, 0, out)) ||
        WildSequence(v, t, t, out)) {
      return true;
    }
  } else if (t == GD_TYPE_STRAIGHT_FLUSH) {
    if ((SearchStraightFlush(v.cards, v.n, v.key, cand) &&
         v.Take(cand.cards, cand.count, 0, out)) ||
        WildSequence(v, t, t, out)) {
      return true;
    }
  }
  if (t == GD_TYPE_FOUR_JOKERS) return false;  // nothing beats four jokers
  // Example: a five-card bomb turn needs bombs from five cards, and Take keeps only one that beats
  // it. A straight flush turn starts at six cards, and anything else at four.
  const uint8_t minBomb = t == GD_TYPE_BOMB ? v.tn : t == GD_TYPE_STRAIGHT_FLUSH ? 6 : 4;
  return PlainBombs(v, minBomb, true, 0, out) || WildBombs(v, minBomb, kGuanDanMaxRun, 0, out) ||
         FourJokers(v, 0, out);
}

bool CGuanDanGameLogic::SearchOutCardByType(const uint8_t* hand, uint8_t count, uint8_t type,
                                            bool lead, const uint8_t* turn, uint8_t turnCount,
                                            OutCardResult& out) const {
  Clear(out);
  // Types numbered above the bomb are refused.
  if (type > GD_TYPE_BOMB) return false;
  HandView v(*this);
  if (!v.Load(hand, count, lead ? nullptr : turn, lead ? 0 : turnCount) || v.n == 0) {
    return false;
  }
  // In lead mode the turn is never loaded, and SetLead also clears the rest of its state.
  if (lead) v.SetLead();
  if (type == GD_TYPE_INVALID) return SearchOutCard(v.cards, v.n, v.turn, v.tn, out);
  // Extractors key off the turn only when it has the type asked for.
  const uint8_t key = v.t == type ? v.key : 0;
  OutCardResult plain{}, wild{};
  // Plain and wildcard answers are both collected, each checked by Take against the turn.
  // KeepLower then keeps the lower of the two.
  if (type <= GD_TYPE_TRIPLE) {
    PlainSameValue(v, type, type, plain);
    WildSameValue(v, type, type, wild);
  } else if (type == GD_TYPE_TRIPLE_WITH_PAIR) {
    OutCardResult cand{};
    if (SearchTripleWithPair(v.cards, v.n, key, cand)) v.Take(cand.cards, cand.count, type, plain);
    WildTripleWithPair(v, type, wild);
  } else if (type <= GD_TYPE_TRIPLE_STRAIGHT) {
    OutCardResult cand{};
    if (SearchSequence(v.cards, v.n, key, type, cand)) {
      v.Take(cand.cards, cand.count, type, plain);
    }
    WildSequence(v, type, type, wild);
  } else if (type == GD_TYPE_STRAIGHT_FLUSH) {
    OutCardResult cand{};
    if (SearchStraightFlush(v.cards, v.n, key, cand)) v.Take(cand.cards, cand.count, type, plain);
    WildSequence(v, type, type, wild);
  } else {
    // For bombs: plain bombs, then wildcard bombs of up to six cards, then a straight flush from a
    // recursive call for that type, which ends in the flush branch. Without a flush, wildcard
    // bombs of seven cards and more are tried. Each answer goes through KeepLower, and four jokers
    // are used only when nothing else was found.
    const uint8_t minBomb =
        v.t == GD_TYPE_BOMB ? v.tn : v.t == GD_TYPE_STRAIGHT_FLUSH ? 6 : 4;
    PlainBombs(v, minBomb, false, type, out);
    if (WildBombs(v, minBomb, 6, type, wild)) v.KeepLower(out, wild);
    OutCardResult flush{};
    if (SearchOutCardByType(v.cards, v.n, GD_TYPE_STRAIGHT_FLUSH, lead, v.turn, v.tn, flush)) {
      v.KeepLower(out, flush);
    } else if (WildBombs(v, minBomb > 7 ? minBomb : 7, kGuanDanMaxRun, type, wild)) {
      v.KeepLower(out, wild);
    }
    if (out.count == 0 && v.t != GD_TYPE_FOUR_JOKERS) FourJokers(v, 0, out);
    return out.count > 0;
  }
  out = plain;
  v.KeepLower(out, wild);
  return out.count > 0;
}

bool CGuanDanGameLogic::SearchFollowPlay(const uint8_t* hand, uint8_t count, uint16_t seat,
                                         const uint8_t* turn, uint8_t turnCount,
                                         uint16_t turnSeat, uint8_t n,
                                         OutCardResult& out) const {
  Clear(out);
  // The turn is read through its wildcards before SearchOutCard, which then sees the reading, not
  // the cards played.
  if (turnCount > kGuanDanMaxCards || !AreValidCards(turn, turnCount)) return false;
  uint8_t reading[kGuanDanMaxCards];
  if (turnCount > 0) std::memcpy(reading, turn, turnCount);
  SortCardList(reading, turnCount, 0);
  SubstituteWildcards(reading, turnCount, reading);
  OutCardResult cand{};
  if (!SearchOutCard(hand, count, reading, turnCount, cand)) return false;

  uint8_t sorted[kGuanDanMaxCards], candReading[kGuanDanMaxCards];
  std::memcpy(sorted, cand.cards, cand.count);
  SubstituteWildcards(sorted, cand.count, candReading);
  const uint8_t type = GetCardType(candReading, cand.count);
  const bool emptiesHand = cand.count == count;

  // Seats are taken modulo 4, and the partner sits two seats from the turn's maker. Example: seat
  // 1 follows a turn from seat 3, since (3 + 2) % 4 is 1.
  if (seat % 4 == (turnSeat + 2) % 4) {
    // The partner's turn: only finish, or follow with a low single.
    if (emptiesHand || (type == GD_TYPE_SINGLE && GetCardLogicValue(cand.cards[0]) <= 12)) {
      out = cand;
      return true;
    }
    return false;
  }
  // A bomb that neither empties the hand nor leaves one valid play is held back half the time when
  // n is above 6.
  if (type == GD_TYPE_BOMB) {
    uint8_t rest[kGuanDanMaxCards], restCount = 0;
    const bool finishes = emptiesHand || (Rest(hand, count, cand, rest, restCount) &&
                                          IsValidPlay(*this, rest, restCount));
    if (!finishes && n > 6 && ::cards::Rand() % 100 >= 50) return false;
  }
  out = cand;
  return true;
}

bool CGuanDanGameLogic::SearchLeadPlay(const uint8_t* hand, uint8_t count, uint8_t n,
                                       OutCardResult& out) const {
  Clear(out);
  HandView v(*this);
  if (!v.Load(hand, count, nullptr, 0) || v.n == 0) return false;
  // 1. The whole hand.
  if (IsValidPlay(*this, v.cards, v.n)) {
    Put(out, v.cards, v.n);
    return true;
  }
  uint8_t rest[kGuanDanMaxCards], restCount = 0;
  // A play c whose rest is one play: c when n is small, else the rest.
  const auto bombOrRest = [&](const OutCardResult& c) {
    // Fails when c is not in the hand or the cards left are not one valid play. Otherwise it
    // writes out, with the rest sorted.
    if (!Rest(v.cards, v.n, c, rest, restCount) || !IsValidPlay(*this, rest, restCount)) {
      return false;
    }
    if (n <= 6) {
      out = c;
    } else {
      Put(out, rest, restCount);
      SortCardList(out.cards, out.count, 0);
    }
    return true;
  };
  // 2. Four jokers beside one play.
  OutCardResult cand{};
  // Needs a fifth card, so something is left beside the jokers.
  if (v.n > 4 && SearchFourJokers(v.cards, v.n, cand) && bombOrRest(cand)) return true;

  // 3. Bombs that leave one play.
  const auto bombOf = [&](uint8_t len) {
    // Builds the highest run of exactly len others, with every wildcard held, into cand.
    Clear(cand);
    if (len == 0 || len > 8 || v.otherBlocks.blockCount[len - 1] == 0) return false;
    const uint8_t wilds = v.w <= kGuanDanMaxWildcards ? v.w : 0;
    std::memcpy(cand.cards, v.wild, wilds);
    std::memcpy(cand.cards + wilds, Run(v.otherBlocks, len, 0), len);
    cand.count = len + wilds;
    SortCardList(cand.cards, cand.count, 0);
    return true;
  };
  // Example: one wildcard reads runs of 5 to 8, giving six- to nine-card bombs. Two read runs of 4
  // to 8, giving six- to ten-card bombs. None reads only runs of 6 and 7.
  if (v.w == 1) {
    for (uint8_t len = 5; len <= 8; ++len) {
      if (bombOf(len) && bombOrRest(cand)) return true;
    }
  } else if (v.w == 2) {
    for (uint8_t len = 4; len <= 8; ++len) {
      if (bombOf(len) && bombOrRest(cand)) return true;
    }
  } else {
    for (uint8_t len = 6; len <= 7; ++len) {
      if (bombOf(len) && bombOrRest(cand)) return true;
    }
  }

  // 4. Two plays out.
  static const uint8_t kTwoPlayTypes[] = {2, 3, 4, 5, 6, 7, 8};
  // For each type in order, the first lead-mode play whose rest is one valid play splits the hand
  // in two. The first type that gives such a split decides, and later types are not tried.
  for (uint8_t type : kTwoPlayTypes) {
    OutCardResult c{};
    if (!SearchOutCardByType(v.cards, v.n, type, true, nullptr, 0, c)) continue;
    if (!Rest(v.cards, v.n, c, rest, restCount) || !IsValidPlay(*this, rest, restCount)) continue;
    OutCardResult r{};
    Put(r, rest, restCount);
    SortCardList(r.cards, r.count, 0);
    uint8_t s[kGuanDanMaxCards], cr[kGuanDanMaxCards], rr[kGuanDanMaxCards];
    const uint8_t ct = v.Read(c.cards, c.count, s, cr);
    const uint8_t rt = v.Read(r.cards, r.count, s, rr);
    const auto lowPair = [&](const uint8_t* pairReading) {
      const uint8_t face = Face(pairReading[0]);
      return face != m_mainValue && face != 1 && !IsJokerFace(face) && face <= 12;
    };
    // When both halves share a type, or either size equals n, the half whose size differs from n
    // goes first. A 7 and 2 split leads a low plain pair (not level, ace or joker, at most 12),
    // else the 7. Otherwise c goes first.
    if (ct == rt) {
      out = c.count == n ? r : c;
    } else if (c.count == n) {
      out = r;
    } else if (r.count == n) {
      out = c;
    } else if (c.count == 7 && r.count == 2) {
      out = lowPair(rr) ? r : c;
    } else if (c.count == 2 && r.count == 7) {
      out = lowPair(cr) ? c : r;
    } else {
      out = c;
    }
    return true;
  }

  // 5. Keep the bombs: take out every run of the others that makes a bomb
  // with the wildcards held.
  const uint8_t bombRun = v.w == 0 ? 4 : v.w == 1 ? 3 : 2;
  uint8_t left[kGuanDanMaxCards], leftCount = v.n;
  std::memcpy(left, v.cards, v.n);
  int smallest = -1;
  for (uint8_t len = bombRun; len <= kGuanDanMaxRun; ++len) {
    const uint8_t runs = v.otherBlocks.blockCount[len - 1];
    if (runs == 0) continue;
    if (smallest < 0) smallest = len;
    for (uint8_t j = 0; j < runs; ++j) {
      // A run that is no longer in left fails RemoveCard and leaves leftCount unchanged.
      if (RemoveCard(Run(v.otherBlocks, len, j), len, left, leftCount)) leftCount -= len;
    }
  }
  // r is what remains after the bomb runs. The later steps search it and use the full hand only
  // for the final single card.
  HandView r(*this);
  r.Load(left, leftCount, nullptr, 0);
  // When only wildcards and jokers are left, the robot leads the lowest run of the smallest bomb
  // length together with every wildcard.
  if (smallest > 0 && r.o == 0) {
    const uint8_t len = static_cast<uint8_t>(smallest);
    const uint8_t runs = v.otherBlocks.blockCount[len - 1];
    Clear(out);
    std::memcpy(out.cards, v.wild, v.w);
    std::memcpy(out.cards + v.w, Run(v.otherBlocks, len, runs - 1), len);
    out.count = len + v.w;
    SortCardList(out.cards, out.count, 0);
    return true;
  }

  // Lead-mode plays on what is left, with the face value that ranks them: a
  // sequence's top, a triple's value, a pair's or triple's own value.
  const auto leadPlay = [&](uint8_t type, OutCardResult& play, uint8_t& face) {
    // Searches the remaining cards, reads the play through the wildcards, and ranks it by its
    // sequence top or its key card's face.
    if (r.n == 0 || !SearchOutCardByType(r.cards, r.n, type, true, nullptr, 0, play)) return false;
    uint8_t s[kGuanDanMaxCards], rd[kGuanDanMaxCards];
    v.Read(play.cards, play.count, s, rd);
    if (IsSequenceType(type)) {
      face = SequenceTop(rd, play.count);
    } else {
      face = Face(GetTurnKeyCard(rd, play.count));
    }
    return true;
  };
  const auto plainFace = [&](uint8_t face) {
    // Plain faces exclude the level, the ace in both places, and the jokers.
    return face != m_mainValue && face != 1 && face != kAceHigh && !IsJokerFace(face);
  };
  OutCardResult play{};
  uint8_t face = 0;
  // 6. A low straight.
  if (leadPlay(GD_TYPE_STRAIGHT, play, face) && face < 10) {
    out = play;
    return true;
  }
  // 7. The lowest of several singles.
  const uint8_t singles = r.otherBlocks.blockCount[0];
  if (singles > 1 && n > 1) {
    const uint8_t low = Run(r.otherBlocks, 1, singles - 1)[0];
    // Faces of 12 and above stay in the hand.
    if (plainFace(Face(low)) && Face(low) < 12) {
      Put(out, &low, 1);
      return true;
    }
  }
  // 8. Low plays of the other types.
  static const uint8_t kLowTypes[] = {5, 6, 7, 2, 3};
  for (uint8_t type : kLowTypes) {
    if (!leadPlay(type, play, face) || face >= 10) continue;
    // Types 5 and 6 are led on their face alone; the others also need a plain face.
    if (type >= 5 && type <= 6) {
      out = play;
      return true;
    }
    if (plainFace(face)) {
      out = play;
      return true;
    }
  }
  // 9. No play of the usual types: one card.
  static const uint8_t kRandomTypes[] = {4, 5, 6, 7, 2, 3};
  // having lists each type of this set that still has a lead-mode play on what is left.
  uint8_t having[6], k = 0;
  for (uint8_t type : kRandomTypes) {
    if (leadPlay(type, play, face)) having[k++] = type;
  }
  if (k == 0) {
    const uint8_t* pool = r.n > 0 ? r.cards : v.cards;
    const uint8_t poolCount = r.n > 0 ? r.n : v.n;
    uint8_t card;
    if (singles > 0) {
      // An n of 1 takes the highest single (run 0), and any other n the lowest. With no singles,
      // the first or last card of the sorted pool is taken.
      card = n == 1 ? Run(r.otherBlocks, 1, 0)[0] : Run(r.otherBlocks, 1, singles - 1)[0];
    } else {
      card = n == 1 ? pool[0] : pool[poolCount - 1];
    }
    Put(out, &card, 1);
    return true;
  }
  // 10. One of the (high) plays at random.
  const int pick = ::cards::Rand() % k;
  // The chosen type is searched again. That search uses no random draw, so play is the same one
  // found while listing.
  leadPlay(having[pick], play, face);
  out = play;
  return true;
}
