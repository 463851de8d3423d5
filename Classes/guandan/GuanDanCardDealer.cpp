/*
 * Builds a two-deck deal in which chosen seats tend to receive the strongest hands. m_dist holds
 * the cards not yet given out and m_combos holds each seat's combinations; AddCombo is the path
 * that takes a placed combination's cards out of m_dist. Deal runs the phases in order: reset,
 * straight flushes and bombs placed into random seats, the rest dealt as singles, each seat
 * regrouped by the helper, optional rounds that break up weak singles and pairs and deal them
 * again, then scoring, ranking and a permutation of whole hands. SetGameLogic must come first,
 * since Deal and every builder refuse to run without a game logic.
 */
#include "Classes/guandan/GuanDanCardDealer.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Classes/common/Cards.h"
#include "Classes/common/Random.h"

namespace {

// Joker card bytes; IsJokerOrFlushCombo keeps a single or pair led by either out of regrouping.
constexpr uint8_t kSmallJoker = 0x4E;
constexpr uint8_t kBigJoker = 0x4F;
constexpr int kSuitColours = 4;
constexpr int kSuitedValues = 13;
// Value index 0 is the ace, so a top of 4 means ace to five; tops 4 to 12 cover every straight
// flush except ace-high, which BuildStraightFlushOfColour tries last.
constexpr int kLowestFlushTop = 4;    // value index of the five
constexpr int kHighestFlushTop = 12;  // value index of the king

inline bool ValidSeat(int seat) { return seat >= 0 && seat < kGuanDanSeats; }

// Triangular number k(k+1)/2 for k >= 0 small enough (k < 2^32).
inline uint64_t Triangle(uint64_t k) { return k * (k + 1) / 2; }

CardCombo Single(uint8_t card) {
  CardCombo combo;
  combo.type = GD_TYPE_SINGLE;
  combo.count = 1;
  combo.cards[0] = card;
  return combo;
}

bool SameCards(const CardDistribution& a, const CardDistribution& b) {
  return std::memcmp(&a, &b, sizeof(CardDistribution)) == 0;
}

}  // namespace

CGuanDanCardDealer::CGuanDanCardDealer() = default;
CGuanDanCardDealer::~CGuanDanCardDealer() = default;

void CGuanDanCardDealer::SetGameLogic(const CGuanDanGameLogic* logic) {
  m_gameLogic = logic;
  m_helper.SetGameLogic(logic);
}

// ---------------------------------------------------------------------------
// Random arithmetic

int64_t CGuanDanCardDealer::SpreadRange(int64_t n) {
  // Returns T(n)+1, the modulus DrawSpread uses: T(n) draws map onto results 0 to n-1 and one
  // extra draw gives 0. For n of 0 or less the range is 1, so the draw is always 0.
  if (n <= 0) return 1;
  // n never exceeds 2^31 for the 32-bit arguments, so this stays far below 2^63.
  if (n > (int64_t{1} << 31)) n = int64_t{1} << 31;
  return static_cast<int64_t>(Triangle(static_cast<uint64_t>(n))) + 1;
}

int CGuanDanCardDealer::SpreadDraw(int64_t n, int64_t d) {
  // Each result m of 1 or more gets m+1 draws and 0 gets two, so higher counts are likelier.
  // Example n = 3: d 0 gives 0, d 1 and 2 give 1, d 3 to 5 give 2, d 6 gives 0, so 0, 1 and 2 come
  // with odds 2/7, 2/7 and 3/7.
  if (n <= 0 || d < 0) return 0;
  if (n > (int64_t{1} << 31)) n = int64_t{1} << 31;
  const uint64_t ud = static_cast<uint64_t>(d);
  // The answer i is the largest m with T(m) <= d (T the triangular numbers); no i below n when
  // d reaches T(n).
  if (ud >= Triangle(static_cast<uint64_t>(n))) return 0;
  // The floating square root only estimates the inverse of T; the two loops step m down or up
  // until T(m) <= d < T(m+1) holds exactly, so rounding cannot shift the result.
  uint64_t m =
      static_cast<uint64_t>((std::sqrt(8.0L * static_cast<long double>(ud) + 1.0L) - 1.0L) / 2.0L);
  while (m > 0 && Triangle(m) > ud) --m;
  while (Triangle(m + 1) <= ud) ++m;
  return static_cast<int>(m);
}

int CGuanDanCardDealer::DrawSpread(int64_t n) {
  // Deal uses the result as the number of straight flushes (from a) or of bombs (from b) to build.
  const int64_t d = static_cast<int64_t>(::cards::Rand()) % SpreadRange(n);
  return SpreadDraw(n, d);
}

// Fills ranked with seat numbers from highest score to lowest, so ranked[0] is the seat of the
// strongest hand; scores is only read.
void CGuanDanCardDealer::RankSeats(const int scores[kGuanDanSeats], int ranked[kGuanDanSeats]) {
  int value[kGuanDanSeats];
  for (int s = 0; s < kGuanDanSeats; ++s) {
    ranked[s] = s;
    value[s] = scores[s];
  }
  // Neighbours change places only on a strictly higher later score, so ties keep seat order.
  for (int pass = 0; pass < kGuanDanSeats - 1; ++pass) {
    for (int i = 0; i < kGuanDanSeats - 1 - pass; ++i) {
      if (value[i + 1] > value[i]) {
        std::swap(value[i], value[i + 1]);
        std::swap(ranked[i], ranked[i + 1]);
      }
    }
  }
}

void CGuanDanCardDealer::MoveSeats(const int ranked[kGuanDanSeats], int seatA, int seatB,
                                   int blocks[kGuanDanSeats]) {
  // blocks[p] names the seat whose built hand ends up at position p, starting as the identity.
  // Example: ranked {2, 0, 1, 3}, seatA 0, seatB 1: the first swap gives {2, 1, 0, 3}, then block
  // 0 sits at position 2 and moves to position 1, giving {2, 0, 1, 3}.
  for (int p = 0; p < kGuanDanSeats; ++p) blocks[p] = p;
  const bool moveA = ValidSeat(seatA);
  // Skipped when seatA already holds the best hand or the ranking names an invalid seat.
  if (moveA && ValidSeat(ranked[0]) && ranked[0] != seatA) {
    std::swap(blocks[seatA], blocks[ranked[0]]);
  }
  // Fetching the second-best into seatA's own block would send the best hand away again.
  if (!ValidSeat(seatB) || (moveA && seatB == seatA)) return;
  for (int p = 0; p < kGuanDanSeats; ++p) {
    if (blocks[p] == ranked[1]) {
      if (p != seatB) std::swap(blocks[p], blocks[seatB]);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Placement

void CGuanDanCardDealer::ResetDeal() {
  // Every card starts unplaced: m_dist becomes the full deck and all seat lists are emptied.
  CGuanDanGameLogic::AnalyseDistribution(CardDeck108, kGuanDanDeckSize, m_dist);
  for (CardComboList& list : m_combos) list.clear();
}

int CGuanDanCardDealer::CountSeatCards(int seat) const {
  if (!ValidSeat(seat)) return 0;
  return CGuanDanAIHelper::CountCards(m_combos[seat]);
}

bool CGuanDanCardDealer::AddCombo(int seat, const CardCombo& combo) {
  if (!ValidSeat(seat) || combo.count <= 0 || combo.count > kGuanDanMaxCards) return false;
  // The new total must stay strictly below kGuanDanMaxCards, so a seat at that limit refuses every
  // further combination.
  if (CountSeatCards(seat) + combo.count >= kGuanDanMaxCards) return false;
  m_combos[seat].push_back(combo);
  // TakeCombo removes the cards from the counts; total is lowered here and clamped at 0 rather
  // than wrapping.
  CGuanDanAIHelper::TakeCombo(m_dist, combo);
  m_dist.total = static_cast<uint8_t>(m_dist.total >= combo.count ? m_dist.total - combo.count : 0);
  return true;
}

bool CGuanDanCardDealer::PlaceCombo(const CardCombo& combo) {
  CGuanDanAIHelper::Seed();
  // A random first seat spreads the combinations, and walking on through the other seats makes
  // this fail only when no seat has room.
  const int start = ::cards::Rand() % kGuanDanSeats;
  for (int k = 0; k < kGuanDanSeats; ++k) {
    if (AddCombo((start + k) % kGuanDanSeats, combo)) return true;
  }
  return false;
}

bool CGuanDanCardDealer::BuildStraightFlushOfColour(CardCombo& out, int colour) {
  out = CardCombo{};
  if (colour < 0 || colour >= kSuitColours || m_gameLogic == nullptr) return false;
  // Cards are only looked up here; nothing leaves m_dist until PlaceCombo places the result.
  const auto held = [&](int valueIndex) { return m_dist.counts[valueIndex][colour] > 0; };
  const uint8_t c = static_cast<uint8_t>(colour);
  CGuanDanAIHelper::Seed();
  const int span = kHighestFlushTop - kLowestFlushTop + 1;
  // A random top between five and king, then the others in wrap-around order: with start 10 the
  // tops tried are 10, 11, 12, 4, 5 and so on.
  const int start = ::cards::Rand() % span + kLowestFlushTop;
  bool found = false;
  for (int k = 0; k < span && !found; ++k) {
    const int top = kLowestFlushTop + (start - kLowestFlushTop + k) % span;
    bool fits = true;
    for (int v = top - 4; v <= top && fits; ++v) fits = held(v);
    if (!fits) continue;
    for (int v = top; v >= top - 4; --v) {
      out.cards[out.count++] = CGuanDanGameLogic::MakeCard(static_cast<uint8_t>(v), c);
    }
    found = true;
  }
  if (!found) {
    // Ace-high, ten to king plus the ace at index 0, is tried only after every other top failed
    // for this colour.
    static const int kAceHigh[5] = {9, 10, 11, 12, 0};
    for (int v : kAceHigh) {
      if (!held(v)) return false;
    }
    for (int v : kAceHigh) {
      out.cards[out.count++] = CGuanDanGameLogic::MakeCard(static_cast<uint8_t>(v), c);
    }
  }
  out.type = GD_TYPE_STRAIGHT_FLUSH;
  m_gameLogic->SortCardList(out.cards, static_cast<uint8_t>(out.count), 0);
  return true;
}

bool CGuanDanCardDealer::BuildStraightFlush(CardCombo& out) {
  out = CardCombo{};
  if (m_gameLogic == nullptr) return false;
  CGuanDanAIHelper::Seed();
  // A random first colour, then the other three in turn; out is cleared again when none has a
  // straight flush left.
  const int start = ::cards::Rand() % kSuitColours;
  for (int k = 0; k < kSuitColours; ++k) {
    if (BuildStraightFlushOfColour(out, (start + k) % kSuitColours)) return true;
  }
  out = CardCombo{};
  return false;
}

bool CGuanDanCardDealer::BuildBomb(CardCombo& out) {
  out = CardCombo{};
  if (m_gameLogic == nullptr) return false;
  CGuanDanAIHelper::Seed();
  // Starts at a random one of the thirteen suited values and takes the first with at least four
  // copies left, as counted in the kDistValueTotal column.
  const int start = ::cards::Rand() % kSuitedValues;
  for (int k = 0; k < kSuitedValues; ++k) {
    const int v = (start + k) % kSuitedValues;
    if (m_dist.counts[v][kDistValueTotal] < 4) continue;
    // Exactly four cards are taken, colour by colour, so a value with eight copies can still give
    // a second bomb later.
    for (int c = 0; c < kSuitColours && out.count < 4; ++c) {
      for (int n = 0; n < m_dist.counts[v][c] && out.count < 4; ++n) {
        out.cards[out.count++] =
            CGuanDanGameLogic::MakeCard(static_cast<uint8_t>(v), static_cast<uint8_t>(c));
      }
    }
    out.type = GD_TYPE_BOMB;
    m_gameLogic->SortCardList(out.cards, static_cast<uint8_t>(out.count), 0);
    return true;
  }
  return false;
}

// Combinations of one kind all have the same size, so once one fits no seat none of the later
// ones would: stopping there gives the same hands and keeps huge counts from running on.
bool CGuanDanCardDealer::BuildStraightFlushes(int n) {
  CardCombo combo;
  for (int i = 0; i < n; ++i) {
    if (!BuildStraightFlush(combo)) break;
    if (!PlaceCombo(combo)) break;
  }
  // Always true: running out of cards or room only means fewer combinations, not a failed deal.
  return true;
}

bool CGuanDanCardDealer::BuildBombs(int n) {
  CardCombo combo;
  for (int i = 0; i < n; ++i) {
    if (!BuildBomb(combo)) break;
    if (!PlaceCombo(combo)) break;
  }
  return true;
}

bool CGuanDanCardDealer::DealRest() {
  uint8_t list[kGuanDanDeckSize];
  int count = 0;
  CardDistribution copy = m_dist;
  // Each pass takes at most one copy per colour and value, so a card with up to two copies left is
  // listed fully; the list is then shuffled and its distribution checked.
  for (int pass = 0; pass < 2; ++pass) {
    for (int c = 0; c < kGuanDanColorCount; ++c) {
      for (int v = 0; v < kGuanDanValueCount; ++v) {
        if (copy.counts[v][c] == 0 || count >= kGuanDanDeckSize) continue;
        --copy.counts[v][c];
        list[count++] =
            CGuanDanGameLogic::MakeCard(static_cast<uint8_t>(v), static_cast<uint8_t>(c));
      }
    }
  }
  CGuanDanAIHelper::Shuffle(list, static_cast<uint8_t>(count));
  CardDistribution check;
  CGuanDanGameLogic::AnalyseDistribution(list, static_cast<uint8_t>(count), check);
  if (!CGuanDanAIHelper::CheckDistribution(check)) return false;

  // The unplaced cards must fill every hand exactly; anything else would leave short hands.
  int needed = 0;
  for (int s = 0; s < kGuanDanSeats; ++s) {
    const int held = CountSeatCards(s);
    if (held > kGuanDanHandCards) return false;
    needed += kGuanDanHandCards - held;
  }
  // Example: if earlier phases put 10, 4, 0 and 0 cards in the seats, the list must hold exactly
  // 14 fewer cards than four full hands.
  if (needed != count) return false;

  int next = 0;
  for (int s = 0; s < kGuanDanSeats; ++s) {
    // Singles go out from the front of the shuffled list, seat 0 filling first; ReanalyseSeats
    // later regroups them.
    while (CountSeatCards(s) < kGuanDanHandCards) {
      if (!AddCombo(s, Single(list[next++]))) return false;
    }
  }
  return true;
}

bool CGuanDanCardDealer::IsJokerOrFlushCombo(const CardCombo& combo) {
  // Straight flushes, four jokers and joker singles or pairs go to AnalyseHand's joker list, so
  // regrouping never breaks them up.
  if (combo.type == GD_TYPE_STRAIGHT_FLUSH || combo.type == GD_TYPE_FOUR_JOKERS) return true;
  return (combo.type == GD_TYPE_SINGLE || combo.type == GD_TYPE_PAIR) && combo.count > 0 &&
         (combo.cards[0] == kSmallJoker || combo.cards[0] == kBigJoker);
}

bool CGuanDanCardDealer::ReanalyseSeats() {
  if (m_gameLogic == nullptr) return false;
  CardComboList split, rest;
  // Each seat's list is rebuilt by AnalyseHand from the three lists sorted out of it; a changed
  // card count fails the whole deal.
  for (CardComboList& seat : m_combos) {
    CardComboList jokers, wildcards, hand;
    for (const CardCombo& combo : seat) {
      if (IsJokerOrFlushCombo(combo)) {
        jokers.push_back(combo);
      } else if (m_helper.SplitOutWildcards(combo, split, rest)) {
        wildcards.insert(wildcards.end(), split.begin(), split.end());
        hand.insert(hand.end(), rest.begin(), rest.end());
      } else {
        hand.push_back(combo);
      }
    }
    const int before = CGuanDanAIHelper::CountCards(seat);
    if (!m_helper.AnalyseHand(seat, jokers, wildcards, hand)) return false;
    if (CGuanDanAIHelper::CountCards(seat) != before) return false;
  }
  return true;
}

bool CGuanDanCardDealer::IsWeakCombo(const CardCombo& combo) const {
  if (m_gameLogic == nullptr || combo.count <= 0) return false;
  // Weakness is judged by the first card's logic value: singles below 10 and pairs below 5.
  const uint8_t logic = m_gameLogic->GetCardLogicValue(combo.cards[0]);
  return (combo.type == GD_TYPE_SINGLE && logic < 10) || (combo.type == GD_TYPE_PAIR && logic < 5);
}

bool CGuanDanCardDealer::ReshuffleWeakCombos() {
  if (m_gameLogic == nullptr) return false;
  uint8_t pool[kGuanDanDeckSize];
  int poolCount = 0;
  // givenUp records how many cards each seat gave up, so each seat gets back exactly as many and
  // hand sizes stay the same.
  int givenUp[kGuanDanSeats] = {};
  for (int s = 0; s < kGuanDanSeats; ++s) {
    CardComboList kept;
    for (const CardCombo& combo : m_combos[s]) {
      if (!IsWeakCombo(combo)) {
        kept.push_back(combo);
        continue;
      }
      for (int i = 0; i < combo.count && poolCount < kGuanDanDeckSize; ++i) {
        pool[poolCount++] = combo.cards[i];
      }
      givenUp[s] += combo.count;
    }
    m_combos[s].swap(kept);
  }
  // Nothing weak anywhere: the seats keep their combinations and are not reanalysed.
  if (poolCount == 0) return true;
  // The pool holds up to a whole deck, beyond what the 28-card sort takes: same order by hand.
  m_gameLogic->SortCardsByLogic(pool, poolCount);
  CGuanDanAIHelper::Shuffle(pool, static_cast<uint8_t>(poolCount));
  int next = 0;
  // Seat 0 takes the first cards of the shuffled pool, then seat 1 and so on, as singles that
  // ReanalyseSeats regroups.
  for (int s = 0; s < kGuanDanSeats; ++s) {
    for (int k = 0; k < givenUp[s]; ++k) {
      if (next >= poolCount) return false;
      m_combos[s].push_back(Single(pool[next++]));
    }
  }
  return ReanalyseSeats();
}

bool CGuanDanCardDealer::WriteHands(uint8_t* cards, int& count) const {
  // count stays 0 on every failure; cards is written only after each seat flattened to exactly
  // kGuanDanHandCards, blocks going in seat order.
  count = 0;
  if (cards == nullptr) return false;
  uint8_t out[kGuanDanDeckSize];
  int written = 0;
  for (int s = 0; s < kGuanDanSeats; ++s) {
    uint8_t n = 0;
    if (CountSeatCards(s) != kGuanDanHandCards) return false;
    if (!m_helper.CombosToCards(m_combos[s], out + written, n) || n != kGuanDanHandCards) {
      return false;
    }
    written += n;
  }
  std::memcpy(cards, out, written);
  count = written;
  return true;
}

// ---------------------------------------------------------------------------
// The deal

bool CGuanDanCardDealer::Deal(uint8_t* cards, int32_t a, int32_t b, int32_t c, int32_t seatA,
                              int32_t seatB, int32_t /*table*/) {
  // cards must hold kGuanDanSeats * kGuanDanHandCards bytes; it is written only at the very end,
  // so a false return leaves it unchanged.
  if (cards == nullptr || m_gameLogic == nullptr) return false;
  ResetDeal();

  CGuanDanAIHelper::Seed();
  // a, b and c steer the deal: a the number of straight flushes, b the number of bombs, c the
  // rounds of weak-combination redeals; the last argument is unused.
  BuildStraightFlushes(DrawSpread(a));
  if (!CGuanDanAIHelper::CheckDistribution(m_dist)) return false;

  CGuanDanAIHelper::Seed();
  BuildBombs(DrawSpread(b));
  if (!CGuanDanAIHelper::CheckDistribution(m_dist)) return false;

  if (!DealRest() || !ReanalyseSeats()) return false;
  if (!CGuanDanAIHelper::CheckDistribution(m_dist)) return false;

  CGuanDanAIHelper::Seed();
  // Rand() % 100 + 1 runs from 1 to 100 when Rand() is not negative, so redeals happen for 25 of
  // those 100 results; c is clamped to 0 through kGuanDanMaxWeakRedeals.
  if (::cards::Rand() % 100 + 1 < 26) {
    const int redeals = c < 0 ? 0 : (c > kGuanDanMaxWeakRedeals ? kGuanDanMaxWeakRedeals : c);
    for (int i = 0; i < redeals; ++i) {
      if (!ReshuffleWeakCombos()) return false;
    }
  }

  int scores[kGuanDanSeats];
  // HandScore rates each seat's final combinations, and RankSeats orders seats by it with ties
  // keeping the lower seat first.
  for (int s = 0; s < kGuanDanSeats; ++s) scores[s] = m_helper.HandScore(m_combos[s]);
  int ranked[kGuanDanSeats];
  RankSeats(scores, ranked);

  uint8_t hands[kGuanDanDeckSize];
  int count = 0;
  if (!WriteHands(hands, count)) return false;
  // The written deal must be the whole two decks, nothing lost or doubled on the way.
  CardDistribution written, deck;
  CGuanDanGameLogic::AnalyseDistribution(hands, kGuanDanDeckSize, written);
  CGuanDanGameLogic::AnalyseDistribution(CardDeck108, kGuanDanDeckSize, deck);
  if (!SameCards(written, deck)) return false;

  int blocks[kGuanDanSeats];
  // Whole hands move between positions: position p receives the hand built for seat blocks[p],
  // putting the best at seatA and the second-best at seatB when those seats are valid.
  MoveSeats(ranked, seatA, seatB, blocks);
  for (int p = 0; p < kGuanDanSeats; ++p) {
    std::memcpy(cards + p * kGuanDanHandCards, hands + blocks[p] * kGuanDanHandCards,
                kGuanDanHandCards);
  }
  return true;
}
