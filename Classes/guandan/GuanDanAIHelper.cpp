/*
 * Splits a GuanDan hand into scored combinations, and provides the sorting, scoring, seeding and
 * shuffling services around them. AnalyseHand sets the jokers aside and lists every five-card
 * straight the hand can form. CandidateGrouper then enumerates groups of those straights that fit
 * together, and for each group Decompose takes the group's straights, then bombs, triple
 * straights, triples, pair straights, pairs and singles from a copy of the card distribution. The
 * decomposition with the highest HandScore wins; wildcards are then merged into it in sorter order
 * and the jokers appended. SetGameLogic must come first, since most methods return early or score
 * zero without a logic object, and the candidate and seed counters are globals shared by every
 * helper.
 */
#include "Classes/guandan/GuanDanAIHelper.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_set>

#include "Classes/common/Random.h"

// Each entry is a combination type and its index is the rank PositionOf returns, so types listed
// earlier sort first in CompareCombo and CompareLeadCombo.
const ComboPriority kDealerComboPriority = {3, 6, 2, 9, 1, 4, 5, 7, 8, 10, 0};
const ComboPriority kRobotComboPriority = {1, 2, 5, 4, 3, 6, 9, 8, 10, 7, 0};

namespace {

constexpr uint8_t kSmallJoker = 0x4E;
constexpr uint8_t kBigJoker = 0x4F;
constexpr uint32_t kSeedCounterLimit = 99999999;

// Grows by one for every straight candidate built, across all calls and all helpers, and is never
// reset here; CandidateCounter exposes it.
uint32_t g_candidateCounter = 0;
// Added to SeedWord in Seed so that calls close together still seed differently; SetSeedCounter
// can restore a saved value.
uint32_t g_seedCounter = 0;

// Bounds of the grouping step: a group holds at most five straights (25 of
// 28 cards); the budgets keep an adversarial hand within a few milliseconds.
constexpr int kMaxGroupSize = kGuanDanMaxCards / 5;
// Dfs returns as soon as either budget is used up, and the best group found so far stands. Checks
// count every candidate fit test, not only the ones that succeed.
constexpr int kMaxGroups = 3000;
constexpr long kMaxFeasibilityChecks = 200000;

// Faces run from 1 (ace) to 13 and are stored in row face - 1; the total column holds all colours
// of the value.
inline int Total(const CardDistribution& dist, int face) {
  return dist.counts[face - 1][kDistValueTotal];
}

// Four bits per value index, one per colour index: value index 2 with colour index 3 gives bit 11.
// Suited cards (value index below 13, colour index below 4) fill bits 0 to 51.
inline uint64_t CardBit(uint8_t card) {
  return uint64_t{1} << (CGuanDanGameLogic::GetCardValueIndex(card) * 4 +
                         CGuanDanGameLogic::GetCardColorIndex(card));
}

inline bool ValidCount(int count) { return count >= 0 && count <= kGuanDanMaxCards; }

// Appends every card of a face value (colour index 0 to 3) to the combination.
void AppendValue(const CardDistribution& dist, int face, CardCombo& combo) {
  // Only colour indices 0 to 3 are read, so the joker colour never enters; a face held twice in
  // one colour adds both copies.
  for (uint8_t c = 0; c < 4; ++c) {
    for (uint8_t k = 0; k < dist.counts[face - 1][c] && combo.count < kGuanDanMaxCards; ++k) {
      combo.cards[combo.count++] = CGuanDanGameLogic::MakeCard(face - 1, c);
    }
  }
}

// Takes every card of the listed faces, not just the count the type needs. In Decompose's order
// the earlier extractors have already removed the larger groups, so after ExtractBombs a face
// holding three or more cards holds exactly three.
void EmitValues(CardDistribution& dist, std::initializer_list<int> faces, int8_t type,
                CardComboList& out) {
  CardCombo combo;
  combo.type = type;
  for (int face : faces) AppendValue(dist, face, combo);
  CGuanDanAIHelper::TakeCombo(dist, combo);
  out.push_back(combo);
}

// Steps down a sequence with 2 falling to the ace: BelowFace(2) is 1, BelowFace(9) is 8.
inline int BelowFace(int face) { return face == 2 ? 1 : face - 1; }

// A type missing from the list gets position 0, the same rank as the first entry.
int PositionOf(const ComboPriority& priority, int type) {
  for (int i = 0; i < kGuanDanTypeCount; ++i) {
    if (priority[i] == type) return i;
  }
  return 0;
}

// True iff y beats x, both read through the wildcard substitution.
bool ComboBeats(const CGuanDanGameLogic& logic, const CardCombo& x, const CardCombo& y) {
  // Both lists are copied, sorted and have their wildcards substituted in place before
  // CompareCard. An out-of-range count gives false, which the sorters read as no ordering.
  if (!ValidCount(x.count) || !ValidCount(y.count)) return false;
  uint8_t a[kGuanDanMaxCards], b[kGuanDanMaxCards];
  const uint8_t na = static_cast<uint8_t>(x.count), nb = static_cast<uint8_t>(y.count);
  std::memcpy(a, x.cards, na);
  std::memcpy(b, y.cards, nb);
  logic.SortCardList(a, na, 0);
  logic.SortCardList(b, nb, 0);
  logic.SubstituteWildcards(a, na, a);
  logic.SubstituteWildcards(b, nb, b);
  return logic.CompareCard(a, b, na, nb);
}

// Cards go in the given order; callers pass at most four.
CardCombo MakeCombo(int8_t type, std::initializer_list<uint8_t> cards) {
  CardCombo combo;
  combo.type = type;
  for (uint8_t card : cards) combo.cards[combo.count++] = card;
  return combo;
}

// Adds to the caller's running total rather than resetting it, so AnalyseHand sums all three lists
// before checking the card limit. Any combination with a bad count or card fails the whole check.
bool ValidCombos(const CardComboList& combos, int& total) {
  for (const CardCombo& combo : combos) {
    if (!ValidCount(combo.count)) return false;
    if (!CGuanDanGameLogic::AreValidCards(combo.cards, static_cast<uint8_t>(combo.count))) {
      return false;
    }
    total += combo.count;
  }
  return true;
}

}  // namespace

// Without a game logic every pair compares false, so stable_sort leaves the list as it was.
bool LeadComboSorter::operator()(const CardCombo& a, const CardCombo& b) const {
  return gameLogic != nullptr && CGuanDanAIHelper::CompareLeadCombo(*gameLogic, priority, a, b);
}

bool ComboSorter::operator()(const CardCombo& a, const CardCombo& b) const {
  return gameLogic != nullptr && CGuanDanAIHelper::CompareCombo(*gameLogic, priority, a, b);
}

// Combinations sort by the dealer priority until the sorter is given another.
CGuanDanAIHelper::CGuanDanAIHelper() : m_sorter(kDealerComboPriority) {}

// The sorter keeps its own pointer, so both are set together; a null logic makes most methods
// return early.
void CGuanDanAIHelper::SetGameLogic(const CGuanDanGameLogic* logic) {
  m_gameLogic = logic;
  m_sorter.SetGameLogic(logic);
}

// ---------------------------------------------------------------------------
// Scores and small services

int CGuanDanAIHelper::ComboScore(const CardCombo& combo) const {
  // Scores by type and by the logic value of the first card. A pair of logic 15 scores 4, and a
  // single below logic 8 scores -4. A bomb of six cards scores 4 + 2 * 2 = 8, capped at 12 from
  // eight cards.
  const int logic = m_gameLogic != nullptr ? m_gameLogic->GetCardLogicValue(combo.cards[0]) : 0;
  switch (combo.type) {
    case GD_TYPE_SINGLE:
      if (logic == 15) return 2;
      if (logic == 14) return 1;
      return logic >= 8 ? -2 : -4;
    case GD_TYPE_PAIR:
      if (logic == 15) return 4;
      if (logic == 14) return 2;
      if (logic >= 11) return 0;
      return logic >= 6 ? -1 : -2;
    case GD_TYPE_STRAIGHT_FLUSH:
      return 8;
    case GD_TYPE_BOMB:
      if (combo.count < 4) return 0;
      if (combo.count >= 8) return 12;
      return 4 + (combo.count - 4) * 2;
    case GD_TYPE_FOUR_JOKERS:
      return 12;
    default:
      return 0;
  }
}

// Each combination costs one point on top of its own score, so fewer and stronger groups win: two
// pairs of logic 5 give -2 - 2 - 2 = -6.
int CGuanDanAIHelper::HandScore(const CardComboList& combos) const {
  int score = 0;
  for (const CardCombo& combo : combos) score += ComboScore(combo);
  return score - static_cast<int>(combos.size());
}

// A single combination, or a triple and a pair in either order, counts as a hand that can go out.
bool CGuanDanAIHelper::IsFinishingHand(const CardComboList& combos) {
  if (combos.size() == 1) return true;
  return combos.size() == 2 && IsTriplePairMatch(combos[0], combos[1]);
}

// Only adds to the counters, so the caller must zero them first; types outside the range are
// skipped.
void CGuanDanAIHelper::CountCombosByType(const CardComboList& combos,
                                         int counters[kGuanDanTypeCount]) {
  for (const CardCombo& combo : combos) {
    if (combo.type >= 0 && combo.type < kGuanDanTypeCount) ++counters[combo.type];
  }
}

bool CGuanDanAIHelper::ComboToCards(const CardCombo& combo, uint8_t* out,
                                    uint8_t& outCount) const {
  outCount = 0;
  // On failure outCount stays 0; otherwise the copy is sorted with the logic when there is one.
  if (out == nullptr || !ValidCount(combo.count)) return false;
  outCount = static_cast<uint8_t>(combo.count);
  std::memcpy(out, combo.cards, outCount);
  if (m_gameLogic != nullptr) m_gameLogic->SortCardList(out, outCount, 0);
  return true;
}

bool CGuanDanAIHelper::CombosToCards(const CardComboList& combos, uint8_t* out,
                                     uint8_t& outCount) const {
  outCount = 0;
  if (out == nullptr) return false;
  // Every count is checked and the sum bounded before anything is copied, so a failure leaves out
  // untouched and outCount at 0.
  int total = 0;
  for (const CardCombo& combo : combos) {
    if (!ValidCount(combo.count)) return false;
    total += combo.count;
  }
  if (total > kGuanDanMaxCards) return false;
  for (const CardCombo& combo : combos) {
    std::memcpy(out + outCount, combo.cards, combo.count);
    outCount += combo.count;
  }
  if (m_gameLogic != nullptr) m_gameLogic->SortCardList(out, outCount, 0);
  return true;
}

// Sums the counts without checking them.
int CGuanDanAIHelper::CountCards(const CardComboList& combos) {
  int total = 0;
  for (const CardCombo& combo : combos) total += combo.count;
  return total;
}

bool CGuanDanAIHelper::IsTriplePairMatch(const CardCombo& a, const CardCombo& b) {
  return (a.type == GD_TYPE_TRIPLE && b.type == GD_TYPE_PAIR) ||
         (a.type == GD_TYPE_PAIR && b.type == GD_TYPE_TRIPLE);
}

bool CGuanDanAIHelper::HasWildcard(const CardCombo& combo) const {
  if (m_gameLogic == nullptr || !ValidCount(combo.count)) return false;
  for (int i = 0; i < combo.count; ++i) {
    if (m_gameLogic->IsWildcard(combo.cards[i])) return true;
  }
  return false;
}

// Each card becomes its own single in one of the two lists. With no wildcard, or no logic, both
// lists stay empty and false is returned.
bool CGuanDanAIHelper::SplitOutWildcards(const CardCombo& combo, CardComboList& wildcards,
                                         CardComboList& rest) const {
  wildcards.clear();
  rest.clear();
  if (!HasWildcard(combo)) return false;
  for (int i = 0; i < combo.count; ++i) {
    const uint8_t card = combo.cards[i];
    (m_gameLogic->IsWildcard(card) ? wildcards : rest).push_back(MakeCombo(GD_TYPE_SINGLE, {card}));
  }
  return true;
}

// Rejects a third copy of any card, a per-value total that does not match its colours, and an
// overall total that does not match dist.total.
bool CGuanDanAIHelper::CheckDistribution(const CardDistribution& dist) {
  int overall = 0;
  for (int v = 0; v < kGuanDanValueCount; ++v) {
    const uint8_t* counts = dist.counts[v];
    int sum = 0;
    for (int c = 0; c < kGuanDanColorCount; ++c) {
      if (counts[c] > 2) return false;
      const bool joker = v >= 13;
      // Jokers have only the joker colour, suited values never have it.
      if (counts[c] > 0 && (joker ? c < 4 : c == 4)) return false;
      sum += counts[c];
    }
    if (sum != counts[kDistValueTotal]) return false;
    overall += counts[kDistValueTotal];
  }
  return overall == dist.total;
}

// Seeds the shared generator from SeedWord plus the counter, then steps the counter by one; once
// the step would pass kSeedCounterLimit, the counter wraps to 0.
void CGuanDanAIHelper::Seed() {
  ::cards::Srand(static_cast<unsigned>(::cards::SeedWord() + g_seedCounter));
  g_seedCounter = g_seedCounter + 1 > kSeedCounterLimit ? 0 : g_seedCounter + 1;
}

uint32_t CGuanDanAIHelper::SeedCounter() { return g_seedCounter; }
void CGuanDanAIHelper::SetSeedCounter(uint32_t value) { g_seedCounter = value; }
uint32_t CGuanDanAIHelper::CandidateCounter() { return g_candidateCounter; }

// Draws without replacement from a copy. Step i picks one of the count - i cards still left and
// moves the last remaining card into the hole, so every card lands exactly once. A count above the
// deck size leaves the list unchanged.
void CGuanDanAIHelper::Shuffle(uint8_t* cards, uint8_t count) {
  if (cards == nullptr || count == 0 || count > kGuanDanDeckSize) return;
  uint8_t copy[kGuanDanDeckSize];
  std::memcpy(copy, cards, count);
  for (int i = 0; i < count; ++i) {
    const int r = ::cards::Rand() % (count - i);
    cards[i] = copy[r];
    copy[r] = copy[count - i - 1];
  }
}

// ---------------------------------------------------------------------------
// Sorters

bool CGuanDanAIHelper::CompareLeadCombo(const CGuanDanGameLogic& logic,
                                        const ComboPriority& priority, const CardCombo& a,
                                        const CardCombo& b) {
  // Types order by priority position. Within one type, bombs put the weaker first (a precedes b
  // when b beats a), while every other type puts the stronger first.
  const int pa = PositionOf(priority, a.type), pb = PositionOf(priority, b.type);
  if (pa != pb) return pa < pb;
  if (a.type == GD_TYPE_BOMB) return ComboBeats(logic, a, b);
  return ComboBeats(logic, b, a);
}

bool CGuanDanAIHelper::CompareCombo(const CGuanDanGameLogic& logic,
                                    const ComboPriority& priority, const CardCombo& a,
                                    const CardCombo& b) {
  const int pa = PositionOf(priority, a.type), pb = PositionOf(priority, b.type);
  // Within one type the weaker combination comes first, since a precedes b when b beats a.
  if (pa != pb) return pa < pb;
  return ComboBeats(logic, a, b);
}

void CGuanDanAIHelper::SortCombos(CardComboList& combos) const {
  if (m_gameLogic == nullptr) return;
  // Ties keep their input order.
  std::stable_sort(combos.begin(), combos.end(), m_sorter);
}

int CGuanDanAIHelper::GetTypePriority(uint8_t type) const {
  return PositionOf(m_sorter.priority, type);
}

// ---------------------------------------------------------------------------
// Extractors

void CGuanDanAIHelper::TakeCombo(CardDistribution& dist, const CardCombo& combo) {
  // Removes one copy per card from its colour and from the total. Cards with an out-of-range index
  // are skipped, and counts never go below zero.
  for (int i = 0; i < combo.count && i < kGuanDanMaxCards; ++i) {
    const int v = CGuanDanGameLogic::GetCardValueIndex(combo.cards[i]);
    const int c = CGuanDanGameLogic::GetCardColorIndex(combo.cards[i]);
    if (v < 0 || v >= kGuanDanValueCount || c >= kGuanDanColorCount) continue;
    if (dist.counts[v][c] > 0) --dist.counts[v][c];
    if (dist.counts[v][kDistValueTotal] > 0) --dist.counts[v][kDistValueTotal];
  }
}

void CGuanDanAIHelper::ExtractBombs(CardDistribution& dist, CardComboList& out) {
  // Every face with four or more cards becomes one bomb holding all of them, up to eight cards.
  // Running first in Decompose, it leaves at most three of any face for the later extractors.
  for (int face = 1; face <= 13; ++face) {
    if (Total(dist, face) >= 4) EmitValues(dist, {face}, GD_TYPE_BOMB, out);
  }
}

void CGuanDanAIHelper::ExtractTripleStraights(CardDistribution& dist, CardComboList& out) {
  // Ace-king is tried first, and only with exactly three of each. Then each face from king down
  // pairs with the face below it, 2 pairing with the ace. Taking a pair removes both faces, so
  // threes of 8, 7 and 6 give 8-7 and leave the sixes for ExtractTriples.
  if (Total(dist, 1) == 3 && Total(dist, 13) == 3) {
    EmitValues(dist, {1, 13}, GD_TYPE_TRIPLE_STRAIGHT, out);
  }
  for (int face = 13; face >= 2; --face) {
    const int below = BelowFace(face);
    if (Total(dist, face) >= 3 && Total(dist, below) >= 3) {
      EmitValues(dist, {face, below}, GD_TYPE_TRIPLE_STRAIGHT, out);
    }
  }
}

void CGuanDanAIHelper::ExtractTriples(CardDistribution& dist, CardComboList& out) {
  // Runs after the triple straights, so only threes without a taken neighbour remain.
  for (int face = 13; face >= 1; --face) {
    if (Total(dist, face) >= 3) EmitValues(dist, {face}, GD_TYPE_TRIPLE, out);
  }
}

void CGuanDanAIHelper::ExtractPairStraights(CardDistribution& dist, CardComboList& out) {
  // Each run of three faces with two or more cards apiece is taken from the top down; face 3 gives
  // 3-2-A through BelowFace. The ace-king-queen run needs exactly two of each and is tried last.
  for (int face = 13; face >= 3; --face) {
    const int mid = face - 1, low = BelowFace(mid);
    if (Total(dist, face) >= 2 && Total(dist, mid) >= 2 && Total(dist, low) >= 2) {
      EmitValues(dist, {face, mid, low}, GD_TYPE_PAIR_STRAIGHT, out);
    }
  }
  if (Total(dist, 1) == 2 && Total(dist, 13) == 2 && Total(dist, 12) == 2) {
    EmitValues(dist, {1, 13, 12}, GD_TYPE_PAIR_STRAIGHT, out);
  }
}

void CGuanDanAIHelper::ExtractPairs(CardDistribution& dist, CardComboList& out) {
  for (int face = 13; face >= 1; --face) {
    if (Total(dist, face) >= 2) EmitValues(dist, {face}, GD_TYPE_PAIR, out);
  }
}

void CGuanDanAIHelper::ExtractSingles(CardDistribution& dist, CardComboList& out) {
  // Only faces left with exactly one card are emitted.
  for (int face = 13; face >= 1; --face) {
    if (Total(dist, face) == 1) EmitValues(dist, {face}, GD_TYPE_SINGLE, out);
  }
}

void CGuanDanAIHelper::ExtractCandidate(CardDistribution& dist,
                                        const std::vector<const StraightCandidate*>& group,
                                        CardComboList& out) const {
  out.clear();
  for (const StraightCandidate* cand : group) {
    const uint8_t n = std::min<uint8_t>(cand->count, 5);
    // A member is taken only when all five of its exact cards are still in the distribution.
    bool present = n == 5;
    for (uint8_t i = 0; present && i < n; ++i) {
      const int v = CGuanDanGameLogic::GetCardValueIndex(cand->cards[i]);
      const int c = CGuanDanGameLogic::GetCardColorIndex(cand->cards[i]);
      present = v >= 0 && v < 13 && c < 4 && dist.counts[v][c] > 0;
    }
    if (!present) continue;  // its cards went to an earlier member
    CardCombo combo;
    uint8_t colour = 0xFF;
    bool sameColour = true;
    for (uint8_t i = 0; i < n; ++i) {
      const uint8_t card = cand->cards[i];
      combo.cards[combo.count++] = card;
      // Wildcards are ignored when judging colour. A straight whose other cards all share a
      // colour, or one made only of wildcards, counts as a straight flush.
      if (m_gameLogic != nullptr && m_gameLogic->IsWildcard(card)) continue;
      if (colour == 0xFF) colour = GetCardColor(card);
      sameColour = sameColour && GetCardColor(card) == colour;
    }
    combo.type = sameColour ? GD_TYPE_STRAIGHT_FLUSH : GD_TYPE_STRAIGHT;
    TakeCombo(dist, combo);
    out.push_back(combo);
  }
}

// ---------------------------------------------------------------------------
// Straight candidates

void CGuanDanAIHelper::FindStraightCandidates(CardDistribution& dist,
                                              StraightCandidateList& out) {
  out.clear();
  // Collects every card that any candidate touches; one copy of each is removed from dist at the
  // end.
  uint64_t used = 0;
  // Windows top K down to 5 (5-4-3-2-A), then 10-J-Q-K-A listed K..10, A.
  for (int window = 0; window < 10; ++window) {
    int faces[5];
    // Window w holds faces 13 - w down to 9 - w, with face 0 read as the ace, so window 8 is
    // 5-4-3-2-A.
    if (window < 9) {
      for (int k = 0; k < 5; ++k) faces[k] = 13 - window - k;
      if (faces[4] == 0) faces[4] = 1;
    } else {
      faces[0] = 13, faces[1] = 12, faces[2] = 11, faces[3] = 10, faces[4] = 1;
    }
    uint8_t colours[5][4];
    uint8_t colourCount[5];
    bool usable = true;
    for (int k = 0; k < 5; ++k) {
      colourCount[k] = 0;
      for (uint8_t c = 0; c < 4; ++c) {
        if (dist.counts[faces[k] - 1][c] > 0) colours[k][colourCount[k]++] = c;
      }
      usable = usable && colourCount[k] > 0;
    }
    if (!usable) continue;
    // Top card's colour outermost, lowest card's innermost.
    int pick[5] = {0, 0, 0, 0, 0};
    // Lists the product of the colour counts, each entry with a fresh id and its card mask: colour
    // counts 2, 1, 1, 1, 2 give four candidates.
    for (;;) {
      StraightCandidate cand;
      cand.id = g_candidateCounter++;
      cand.count = 5;
      for (int k = 0; k < 5; ++k) {
        cand.cards[k] = CGuanDanGameLogic::MakeCard(static_cast<uint8_t>(faces[k] - 1), colours[k][pick[k]]);
        cand.mask |= CardBit(cand.cards[k]);
      }
      used |= cand.mask;
      out.push_back(cand);
      int k = 4;
      while (k >= 0 && ++pick[k] == colourCount[k]) pick[k--] = 0;
      if (k < 0) break;
    }
  }
  // Only the colour columns drop; the total column is left as it was, and this function never
  // reads it.
  for (int v = 0; v < 13; ++v) {
    for (int c = 0; c < 4; ++c) {
      if ((used >> (v * 4 + c)) & 1) --dist.counts[v][c];
    }
  }
}

void CGuanDanAIHelper::CollectStraightCandidates(const uint8_t* cards, uint8_t count,
                                                 StraightCandidateList& out) {
  out.clear();
  CardDistribution dist;
  CGuanDanGameLogic::AnalyseDistribution(cards, count, dist);
  StraightCandidateList second;
  // The second pass runs on what the first left, so it only finds card sets that need second
  // copies. Their masks equal first-pass ones, and CandidateGrouper drops the repeats.
  FindStraightCandidates(dist, out);
  FindStraightCandidates(dist, second);
  out.insert(out.end(), second.begin(), second.end());
}

// ---------------------------------------------------------------------------
// Decomposition

void CGuanDanAIHelper::Decompose(const CardDistribution& source,
                                 const std::vector<const StraightCandidate*>& group,
                                 CardComboList& out) const {
  // Works on a copy so the caller's distribution serves every group. The extractor order decides
  // which reading each card gets: the group's straights first and singles last.
  CardDistribution dist = source;
  ExtractCandidate(dist, group, out);
  ExtractBombs(dist, out);
  ExtractTripleStraights(dist, out);
  ExtractTriples(dist, out);
  ExtractPairStraights(dist, out);
  ExtractPairs(dist, out);
  ExtractSingles(dist, out);
}

namespace {

// Supplies groups of straight candidates that can all be taken from the hand
// at once. Colours matter to the score only through the straight flush, so
// candidates are bucketed by (window, flush colour or mixed) and a group is a
// multiset of buckets, each member being the first candidate of its bucket
// that still fits the cards left. Flush buckets come before mixed ones so
// mixed straights pick their colours from what the flushes leave.
class CandidateGrouper {
 public:
  CandidateGrouper(const CGuanDanGameLogic& logic, const CardDistribution& dist,
                   const StraightCandidateList& candidates) {
    // m_have2 marks the cards held twice, which two members of a group may both use.
    for (int v = 0; v < 13; ++v) {
      for (int c = 0; c < 4; ++c) {
        // Candidates only use cards the hand holds; what matters is which
        // it holds twice.
        if (dist.counts[v][c] >= 2) m_have2 |= uint64_t{1} << (v * 4 + c);
      }
    }
    std::unordered_set<uint64_t> seen;
    seen.reserve(candidates.size() * 2);
    for (const StraightCandidate& cand : candidates) {
      if (!seen.insert(cand.mask).second) continue;  // a second copy of the same cards
      // Buckets keep pointers into the caller's candidate list.
      m_buckets[KeyOf(logic, cand)].push_back(&cand);
    }
  }

  template <typename Visit>
  void Run(Visit&& visit) {
    // Calls visit once for every group found, including each one-member group, in depth-first
    // order; the vector passed is reused between calls.
    Dfs(0, 0, 0, 0, visit);
  }

 private:
  // Keys 0 to 39 are window * 4 + flush colour, and 40 to 49 are the mixed-colour bucket of each
  // window.
  static constexpr int kKeyCount = 50;

  static int KeyOf(const CGuanDanGameLogic& logic, const StraightCandidate& cand) {
    // Windows match FindStraightCandidates: a top face of 9 gives window 4, and king-to-ace gives
    // 9. Wildcards are skipped, so a candidate of one colour plus wildcards gets a flush key, and
    // one of only wildcards falls under colour 0.
    const bool aceHigh = (cand.cards[0] & 0x0F) == 13 && (cand.cards[4] & 0x0F) == 1;
    const int window = aceHigh ? 9 : 13 - (cand.cards[0] & 0x0F);
    int colour = -1;
    for (uint8_t card : cand.cards) {
      if (logic.IsWildcard(card)) continue;
      const int c = card >> 4;
      if (colour == -1) {
        colour = c;
      } else if (colour != c) {
        return 40 + window;
      }
    }
    return window * 4 + (colour < 0 ? 0 : colour);
  }

  template <typename Visit>
  void Dfs(int startKey, int depth, uint64_t used1, uint64_t used2, Visit& visit) {
    // Keys are visited in ascending order from startKey and the child starts at the same key, so
    // each multiset of buckets is built once and a bucket may repeat.
    uint64_t dead = m_deadBelow[depth];
    for (int key = startKey; key < kKeyCount; ++key) {
      if (m_groups >= kMaxGroups || m_checks >= kMaxFeasibilityChecks) return;
      if (((dead >> key) & 1) || m_buckets[key].empty()) continue;
      const StraightCandidate* pick = nullptr;
      for (const StraightCandidate* cand : m_buckets[key]) {
        ++m_checks;
        // A card used twice is gone; a card used once is gone unless the hand holds two of it.
        if ((cand->mask & used2) == 0 && (cand->mask & used1 & ~m_have2) == 0) {
          pick = cand;
          break;
        }
        if (m_checks >= kMaxFeasibilityChecks) return;
      }
      if (pick == nullptr) {
        // More cards in use never make it fit again.
        dead |= uint64_t{1} << key;
        continue;
      }
      m_group.push_back(pick);
      ++m_groups;
      visit(m_group);
      // Groups stop at kMaxGroupSize members; cards now used a second time move into used2.
      if (depth + 1 < kMaxGroupSize) {
        // The child inherits every key found dead at this depth so far.
        m_deadBelow[depth + 1] = dead;
        Dfs(key, depth + 1, used1 | pick->mask, used2 | (used1 & pick->mask), visit);
      }
      m_group.pop_back();
    }
  }

  std::vector<const StraightCandidate*> m_buckets[kKeyCount];
  std::vector<const StraightCandidate*> m_group;
  uint64_t m_deadBelow[kMaxGroupSize + 1] = {};
  uint64_t m_have2 = 0;
  int m_groups = 0;
  long m_checks = 0;
};

}  // namespace

bool CGuanDanAIHelper::AnalyseHand(CardComboList& out, const CardComboList& jokers,
                                   const CardComboList& wildcards,
                                   const CardComboList& hand) const {
  out.clear();
  if (m_gameLogic == nullptr) return false;
  int total = 0;
  if (!ValidCombos(jokers, total) || !ValidCombos(wildcards, total) ||
      !ValidCombos(hand, total) || total > kGuanDanMaxCards) {
    return false;
  }

  // Jokers never enter the extractors; any left in the hand list join the
  // jokers so that no card is lost.
  uint8_t cards[kGuanDanMaxCards];
  uint8_t count = 0;
  CardComboList allJokers = jokers;
  for (const CardCombo& combo : hand) {
    for (int i = 0; i < combo.count; ++i) {
      const uint8_t card = combo.cards[i];
      if (GetCardColor(card) == 0x40) {
        allJokers.push_back(MakeCombo(GD_TYPE_SINGLE, {card}));
      } else {
        cards[count++] = card;
      }
    }
  }
  m_gameLogic->SortCardList(cards, count, 0);

  StraightCandidateList candidates;
  CollectStraightCandidates(cards, count, candidates);
  CardDistribution dist;
  CGuanDanGameLogic::AnalyseDistribution(cards, count, dist);

  CardComboList best, scratch;
  // The reading with no straights sets the score that any group must beat.
  Decompose(dist, {}, best);
  int bestScore = HandScore(best);
  if (!candidates.empty()) {
    // The grouper holds pointers into candidates, so the list stays alive and unchanged while Run
    // works.
    CandidateGrouper grouper(*m_gameLogic, dist, candidates);
    grouper.Run([&](const std::vector<const StraightCandidate*>& group) {
      Decompose(dist, group, scratch);
      const int score = HandScore(scratch);
      if (score > bestScore) {  // the first at a score keeps it
        bestScore = score;
        best.swap(scratch);
      }
    });
  }

  // Wildcards are placed only after the best reading is chosen, so they never affect which group
  // wins; jokers come last.
  PlaceWildcards(wildcards, best);
  AddJokers(allJokers, best);
  out.swap(best);
  return true;
}

void CGuanDanAIHelper::PlaceWildcards(const CardComboList& wildcards,
                                      CardComboList& combos) const {
  if (m_gameLogic == nullptr) return;
  for (const CardCombo& holder : wildcards) {
    for (int i = 0; i < holder.count && i < kGuanDanMaxCards; ++i) {
      const uint8_t w = holder.cards[i];
      // Re-sorted for each wildcard because the previous placement may have changed a type; the
      // first combination in priority order that can take the card gets it.
      SortCombos(combos);
      bool placed = false;
      for (size_t k = 0; k < combos.size() && !placed; ++k) {
        CardCombo& combo = combos[k];
        if (combo.count >= kGuanDanMaxCards) continue;
        switch (combo.type) {
          case GD_TYPE_TRIPLE:
            combo.type = GD_TYPE_BOMB;
            combo.cards[combo.count++] = w;
            placed = true;
            break;
          // A triple straight splits: its first three cards plus the wildcard become a bomb, its
          // last three a triple, and both move to the end.
          case GD_TYPE_TRIPLE_STRAIGHT: {
            const CardCombo pair = combo;
            combos.erase(combos.begin() + static_cast<long>(k));
            combos.push_back(MakeCombo(GD_TYPE_BOMB, {pair.cards[0], pair.cards[1], pair.cards[2], w}));
            combos.push_back(MakeCombo(GD_TYPE_TRIPLE, {pair.cards[3], pair.cards[4], pair.cards[5]}));
            placed = true;
            break;
          }
          case GD_TYPE_PAIR:
            combo.type = GD_TYPE_TRIPLE;
            combo.cards[combo.count++] = w;
            placed = true;
            break;
          // A bomb grows by one card; a single becomes a pair.
          case GD_TYPE_BOMB:
          case GD_TYPE_SINGLE:
            if (combo.type == GD_TYPE_SINGLE) combo.type = GD_TYPE_PAIR;
            combo.cards[combo.count++] = w;
            placed = true;
            break;
          default:
            break;
        }
      }
      // Nothing can take it: it stays in the hand as a single.
      if (!placed) combos.push_back(MakeCombo(GD_TYPE_SINGLE, {w}));
    }
  }
}

void CGuanDanAIHelper::AddJokers(const CardComboList& jokers, CardComboList& combos) {
  int small = 0, big = 0;
  // Counts jokers from single and pair combinations whose first card has the joker colour.
  // Straight flushes and four-joker combinations pass through unchanged, and any other entry is
  // dropped.
  for (const CardCombo& combo : jokers) {
    if ((combo.type == GD_TYPE_SINGLE || combo.type == GD_TYPE_PAIR) && combo.count > 0 &&
        GetCardColor(combo.cards[0]) == 0x40) {
      for (int i = 0; i < combo.count && i < kGuanDanMaxCards; ++i) {
        small += combo.cards[i] == kSmallJoker;
        big += combo.cards[i] == kBigJoker;
      }
    } else if (combo.type == GD_TYPE_STRAIGHT_FLUSH || combo.type == GD_TYPE_FOUR_JOKERS) {
      combos.push_back(combo);
    }
  }
  // More than two of either joker adds nothing from the counts.
  if (small > 2 || big > 2) return;
  // Two of each make four jokers. Otherwise each kind is added as a single or a pair, so one small
  // and two big give a single and a pair.
  if (small == 2 && big == 2) {
    combos.push_back(MakeCombo(GD_TYPE_FOUR_JOKERS, {kBigJoker, kBigJoker, kSmallJoker, kSmallJoker}));
    return;
  }
  if (small == 1) combos.push_back(MakeCombo(GD_TYPE_SINGLE, {kSmallJoker}));
  if (small == 2) combos.push_back(MakeCombo(GD_TYPE_PAIR, {kSmallJoker, kSmallJoker}));
  if (big == 1) combos.push_back(MakeCombo(GD_TYPE_SINGLE, {kBigJoker}));
  if (big == 2) combos.push_back(MakeCombo(GD_TYPE_PAIR, {kBigJoker, kBigJoker}));
}
