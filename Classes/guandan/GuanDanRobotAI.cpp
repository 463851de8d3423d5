/*
 * Picks the robot's play in a four-seat Guan Dan game, both when it leads and when it answers a
 * turn already on the table. AnalyseHand splits the cards into one-card singles by kind, lets the
 * helper group them into combos and sorts them into m_hand; CountTypes then fills m_types, the
 * per-type histogram the lead predicates read. SetGameLogic must come first, because AnalyseHand,
 * the pickers and the followers read through m_gameLogic. PlayCardActive and PlayCardInActive are
 * the two entry points: each rebuilds m_hand and m_types from the given cards, then runs a ladder
 * of strategies that each either fill an OutCardResult or give way to the next.
 */
#include "Classes/guandan/GuanDanRobotAI.h"

#include <algorithm>
#include <cstring>

#include "Classes/common/Cards.h"
#include "Classes/common/Random.h"

namespace {

constexpr uint8_t kSmallJoker = ::cards::kSmallJoker;
constexpr uint8_t kBigJoker = ::cards::kBigJoker;
constexpr uint8_t kWildColor = 0x20;
// Pickers take at most this many turn cards, one below the hand limit, and return false above it.
constexpr int kMaxTurnForPickers = kGuanDanMaxCards - 1;

// The face is the low nibble of the card byte; the high nibble holds the colour, which the code
// tests against the joker colour and kWildColor.
inline uint8_t Face(uint8_t card) { return card & 0x0F; }
// True for faces 1, 11, 12 and 13, the faces the chance rows label A J Q K.
inline bool IsHighFace(uint8_t face) { return face == 1 || face == 11 || face == 12 || face == 13; }

// Bands of one row: at or above `top` the first chance, from 16 the second,
// from 10 the third, 9 or less always.
struct ChanceBands {
  // Every row's top is 21 or 22, above 16, so the three bands never overlap when tested from the
  // top down.
  int top;
  int atTop, from16, from10;
};

// One row per BombChanceRow, in that enum's order; each value is a percentage except the
// kBombChanceNever entries, which make the second row and the fourth row never bomb against a big
// maker count.
constexpr ChanceBands kChanceTable[kBombChanceRows] = {
    {22, 5, 25, 60},                 // single, generic
    {22, kBombChanceNever, 15, 40},  // single, from next
    {22, 5, 25, 60},                 // pair, generic; from next with jokers or level
    {22, kBombChanceNever, 15, 40},  // pair, from next with A J Q K
    {22, 20, 40, 80},                // triple with pair, generic
    {21, 20, 40, 80},                // triple with pair, from next, level value
    {22, 10, 25, 60},                // triple with pair, from next, A J Q K
    {21, 5, 25, 60},                 // sequence, generic
    {22, 5, 25, 60},                 // sequence, from next
    {21, 5, 25, 60},                 // straight flush or bomb
};

}  // namespace

// Looks up the chance that a bomb is thrown for this row given how many cards the player who made
// the turn still holds. Example for the generic single row: 23 cards gives 5, 18 gives 25, 12
// gives 60 and 9 or fewer gives kBombChanceAlways. A row index outside the table gives
// kBombChanceNever.
int BombChance(BombChanceRow row, int makerCount) {
  const int index = static_cast<int>(row);
  if (index < 0 || index >= kBombChanceRows) return kBombChanceNever;
  const ChanceBands& b = kChanceTable[index];
  // For rows whose top is 21, a maker holding exactly 21 cards already falls in the top band.
  if (makerCount >= b.top) return b.atTop;
  if (makerCount >= 16) return b.from16;
  if (makerCount >= 10) return b.from10;
  return kBombChanceAlways;
}

// The sorter is built with the robot's combo priority and only becomes usable after SetGameLogic
// hands it the rules.
CGuanDanRobotAI::CGuanDanRobotAI() : m_sorter(kRobotComboPriority) {}

// The same rules pointer goes to the helper and the sorter so grouping, sorting and comparing all
// agree on level value and wildcards.
void CGuanDanRobotAI::SetGameLogic(const CGuanDanGameLogic* logic) {
  m_gameLogic = logic;
  m_helper.SetGameLogic(logic);
  m_sorter.SetGameLogic(logic);
}

// m_hand is cleared before any check, so a rejected hand leaves an empty hand rather than the
// previous one. Without rules, with more cards than the limit, a null array for a non-zero count,
// or cards the rules reject, the method returns false.
bool CGuanDanRobotAI::AnalyseHand(const uint8_t* cards, uint8_t count) {
  m_hand.clear();
  if (m_gameLogic == nullptr || count > kGuanDanMaxCards || (count > 0 && cards == nullptr) ||
      !CGuanDanGameLogic::AreValidCards(cards, count)) {
    return false;
  }
  // Each card starts as a one-card single; jokers are told apart by their colour nibble, wildcards
  // by the rules, and everything else goes to others for the helper to group.
  CardComboList jokers, wildcards, others;
  for (uint8_t i = 0; i < count; ++i) {
    CardCombo single;
    single.type = GD_TYPE_SINGLE;
    single.count = 1;
    single.cards[0] = cards[i];
    if ((cards[i] & 0xF0) == ::cards::kJokerColor) {
      jokers.push_back(single);
    } else if (m_gameLogic->IsWildcard(cards[i])) {
      wildcards.push_back(single);
    } else {
      others.push_back(single);
    }
  }
  if (!m_helper.AnalyseHand(m_hand, jokers, wildcards, others)) return false;
  // A stable sort keeps the helper's order among combos the sorter ranks equal, which the
  // first-of-type and last-of-type pickers rely on.
  std::stable_sort(m_hand.begin(), m_hand.end(), m_sorter);
  return true;
}

void CGuanDanRobotAI::CountTypes() {
  // The histogram is zeroed first because the helper only adds to it.
  std::memset(m_types, 0, sizeof m_types);
  CGuanDanAIHelper::CountCombosByType(m_hand, m_types);
}

// ---------------------------------------------------------------------------
// Output

bool CGuanDanRobotAI::Play(const CardComboList& list, OutCardResult& result) const {
  // The result is cleared before and again after a failed conversion so a caller never sees
  // half-written cards; success needs at least one card.
  std::memset(&result, 0, sizeof result);
  uint8_t n = 0;
  if (!m_helper.CombosToCards(list, result.cards, n)) {
    std::memset(&result, 0, sizeof result);
    return false;
  }
  result.count = n;
  return n > 0;
}

bool CGuanDanRobotAI::Play(const CardCombo& combo, OutCardResult& result) const {
  std::memset(&result, 0, sizeof result);
  uint8_t n = 0;
  if (!m_helper.ComboToCards(combo, result.cards, n)) {
    std::memset(&result, 0, sizeof result);
    return false;
  }
  result.count = n;
  return n > 0;
}

// Plays one card through PlayCards, passing the address of the local copy.
bool CGuanDanRobotAI::PlayCard(uint8_t card, OutCardResult& result) {
  return PlayCards(&card, 1, result);
}

bool CGuanDanRobotAI::PlayCards(const uint8_t* cards, uint8_t count, OutCardResult& result) {
  std::memset(&result, 0, sizeof result);
  if (count > kGuanDanMaxCards) return false;
  // Copies the raw bytes as given; a count of zero leaves the result empty and returns false.
  std::memcpy(result.cards, cards, count);
  result.count = count;
  return count > 0;
}

// Flattens a combo into out and replaces wildcards in place with the cards they stand for, so
// CompareCard sees the shape the combo plays as. Returns 0 when the helper cannot convert it;
// m_gameLogic must be set.
uint8_t CGuanDanRobotAI::Readable(const CardCombo& combo, uint8_t* out) const {
  uint8_t n = 0;
  if (!m_helper.ComboToCards(combo, out, n)) return 0;
  m_gameLogic->SubstituteWildcards(out, n, out);
  return n;
}

// Returns the first card the helper writes when flattening the sorted hand, or 0 on an empty hand
// or a failed conversion; callers test for 0 before playing it.
uint8_t CGuanDanRobotAI::HighestCard() const {
  uint8_t cards[kGuanDanMaxCards];
  uint8_t n = 0;
  if (!m_helper.CombosToCards(m_hand, cards, n) || n == 0) return 0;
  return cards[0];
}

// CompareCard is called throughout this file with the set to beat first and the candidate second,
// here the turn and then the whole hand read through its wildcards.
bool CGuanDanRobotAI::WholeHandBeats(const Table& t) const {
  uint8_t cards[kGuanDanMaxCards];
  uint8_t n = 0;
  if (!m_helper.CombosToCards(m_hand, cards, n) || n == 0) return false;
  m_gameLogic->SubstituteWildcards(cards, n, cards);
  return m_gameLogic->CompareCard(t.turn, cards, t.turnCount, n);
}

// Plays every combo at once, but only when the helper judges the hand finishable in one play.
bool CGuanDanRobotAI::PlayAllIfFinishing(OutCardResult& result) const {
  if (!CGuanDanAIHelper::IsFinishingHand(m_hand)) return false;
  return Play(m_hand, result);
}

// ---------------------------------------------------------------------------
// Pickers

bool CGuanDanRobotAI::FindFirstOfType(int type, CardComboList& out) const {
  // out holds at most one combo on return, the first of the type in sorted order, and is empty on
  // false.
  out.clear();
  for (const CardCombo& combo : m_hand) {
    if (combo.type == type) {
      out.push_back(combo);
      return true;
    }
  }
  return false;
}

// Same as FindFirstOfType but scans from the back of the sorted hand.
bool CGuanDanRobotAI::FindLastOfType(int type, CardComboList& out) const {
  out.clear();
  for (auto it = m_hand.rbegin(); it != m_hand.rend(); ++it) {
    if (it->type == type) {
      out.push_back(*it);
      return true;
    }
  }
  return false;
}

// Returns the first combo in sorted order that beats the turn. Asking for GD_TYPE_BOMB accepts any
// bomb-class combo, so straight flushes and four jokers compete too. Each candidate is compared in
// its readable form.
bool CGuanDanRobotAI::FindWeakestBeating(const uint8_t* turn, uint8_t turnCount, int type,
                                         CardComboList& out) const {
  out.clear();
  if (m_gameLogic == nullptr || turn == nullptr || turnCount < 1 ||
      turnCount > kMaxTurnForPickers) {
    return false;
  }
  uint8_t cards[kGuanDanMaxCards];
  for (const CardCombo& combo : m_hand) {
    if (type == GD_TYPE_BOMB ? !IsBombClass(combo.type) : combo.type != type) continue;
    const uint8_t n = Readable(combo, cards);
    if (n > 0 && m_gameLogic->CompareCard(turn, cards, turnCount, n)) {
      out.push_back(combo);
      return true;
    }
  }
  return false;
}

// Mirror of FindWeakestBeating scanning from the back of the hand, so it returns the last beating
// combo in sorted order.
bool CGuanDanRobotAI::FindStrongestBeating(const uint8_t* turn, uint8_t turnCount, int type,
                                           CardComboList& out) const {
  out.clear();
  if (m_gameLogic == nullptr || turn == nullptr || turnCount < 1 ||
      turnCount > kMaxTurnForPickers) {
    return false;
  }
  uint8_t cards[kGuanDanMaxCards];
  for (auto it = m_hand.rbegin(); it != m_hand.rend(); ++it) {
    if (type == GD_TYPE_BOMB ? !IsBombClass(it->type) : it->type != type) continue;
    const uint8_t n = Readable(*it, cards);
    if (n > 0 && m_gameLogic->CompareCard(turn, cards, turnCount, n)) {
      out.push_back(*it);
      return true;
    }
  }
  return false;
}

// The first bomb-class combo is kept unconditionally; a later one replaces it only when the kept
// cards beat it, so the weakest wins and ties keep the earlier combo.
bool CGuanDanRobotAI::FindWeakestBomb(CardComboList& out) const {
  out.clear();
  if (m_gameLogic == nullptr) return false;
  const CardCombo* kept = nullptr;
  uint8_t keptCards[kGuanDanMaxCards], cards[kGuanDanMaxCards];
  uint8_t keptCount = 0;
  for (const CardCombo& combo : m_hand) {
    if (!IsBombClass(combo.type)) continue;
    const uint8_t n = Readable(combo, cards);
    if (kept == nullptr || m_gameLogic->CompareCard(cards, keptCards, n, keptCount)) {
      kept = &combo;
      std::memcpy(keptCards, cards, n);
      keptCount = n;
    }
  }
  if (kept == nullptr) return false;
  out.push_back(*kept);
  return true;
}

// Collects the first two triples in hand order; with fewer than two, out is emptied again so false
// always comes with an empty list.
bool CGuanDanRobotAI::FindTwoTriples(CardComboList& out) const {
  out.clear();
  for (const CardCombo& combo : m_hand) {
    if (combo.type != GD_TYPE_TRIPLE) continue;
    out.push_back(combo);
    if (out.size() == 2) return true;
  }
  out.clear();
  return false;
}

// False unless the joker beats the card; jokers inside a four-jokers combo are ignored so that
// combo is never broken to answer a single.
bool CGuanDanRobotAI::HasJokerOver(uint8_t joker, uint8_t card) const {
  if (m_gameLogic == nullptr || !m_gameLogic->CompareSingle(card, joker)) return false;
  for (const CardCombo& combo : m_hand) {
    if (combo.type == GD_TYPE_FOUR_JOKERS) continue;
    for (int i = 0; i < combo.count; ++i) {
      if (combo.cards[i] == joker) return true;
    }
  }
  return false;
}

bool CGuanDanRobotAI::HasBigJokerOver(uint8_t card) const { return HasJokerOver(kBigJoker, card); }

bool CGuanDanRobotAI::HasSmallJokerOver(uint8_t card) const {
  return HasJokerOver(kSmallJoker, card);
}

// Searches combos other than bombs and straight flushes for a card of the level face that is not
// of the wildcard colour and beats `card`; the first such card is written to out, else out stays
// 0.
bool CGuanDanRobotAI::FindLevelCardOver(uint8_t card, uint8_t& out) const {
  out = 0;
  if (m_gameLogic == nullptr) return false;
  const uint8_t level = m_gameLogic->GetMainValue();
  for (const CardCombo& combo : m_hand) {
    if (combo.type == GD_TYPE_BOMB || combo.type == GD_TYPE_STRAIGHT_FLUSH) continue;
    for (int i = 0; i < combo.count; ++i) {
      const uint8_t c = combo.cards[i];
      if (Face(c) == level && (c & 0xF0) != kWildColor && m_gameLogic->CompareSingle(card, c)) {
        out = c;
        return true;
      }
    }
  }
  return false;
}

bool CGuanDanRobotAI::IsFinishingApartFromBombs() const {
  // A hand of one combo finishes whatever it is.
  if (m_hand.size() == 1) return true;
  const CardCombo* rest[2] = {nullptr, nullptr};
  int restCount = 0;
  for (const CardCombo& combo : m_hand) {
    if (IsBombClass(combo.type)) continue;
    // A third combo outside the bomb class means the hand cannot finish in one more play besides
    // bombs.
    if (restCount == 2) return false;
    rest[restCount++] = &combo;
  }
  // Zero or one combo outside the bomb class counts as finishing; two count only when the helper
  // accepts them as a triple and a pair played together.
  if (restCount < 2) return true;
  return CGuanDanAIHelper::IsTriplePairMatch(*rest[0], *rest[1]);
}

// ---------------------------------------------------------------------------
// Predicates

namespace {

// Counts outside the bomb class, except `kept`.
int OthersExcept(const int h[kGuanDanTypeCount], int kept) {
  int n = 0;
  for (int type = 0; type < kGuanDanTypeCount; ++type) {
    // Passing -1 as `kept` skips no type, so every type outside the bomb class is counted.
    if (type == kept || CGuanDanRobotAI::IsBombClass(type)) continue;
    n += h[type];
  }
  return n;
}

int BombClassCount(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_STRAIGHT_FLUSH] + h[GD_TYPE_BOMB] + h[GD_TYPE_FOUR_JOKERS];
}

}  // namespace

// The Only predicates demand at least two combos of the named type, nothing else outside the bomb
// class, and no bombs; the AndBombs forms drop the bomb test, so they also hold when there are no
// bombs at all.
bool CGuanDanRobotAI::HasOnlyTriples(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_TRIPLE] >= 2 && OthersExcept(h, GD_TYPE_TRIPLE) == 0 && BombClassCount(h) == 0;
}
bool CGuanDanRobotAI::HasTriplesAndBombs(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_TRIPLE] >= 2 && OthersExcept(h, GD_TYPE_TRIPLE) == 0;
}
bool CGuanDanRobotAI::HasOnlySingles(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_SINGLE] >= 2 && OthersExcept(h, GD_TYPE_SINGLE) == 0 && BombClassCount(h) == 0;
}
bool CGuanDanRobotAI::HasSinglesAndBombs(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_SINGLE] >= 2 && OthersExcept(h, GD_TYPE_SINGLE) == 0;
}
bool CGuanDanRobotAI::HasOnlyPairs(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_PAIR] >= 2 && OthersExcept(h, GD_TYPE_PAIR) == 0 && BombClassCount(h) == 0;
}
bool CGuanDanRobotAI::HasPairsAndBombs(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_PAIR] >= 2 && OthersExcept(h, GD_TYPE_PAIR) == 0;
}
// Also true for an empty histogram, since nothing outside the bomb class is counted.
bool CGuanDanRobotAI::HasOnlyBombs(const int h[kGuanDanTypeCount]) {
  return OthersExcept(h, -1) == 0;
}
// The One forms need exactly one combo of the type and allow any number of bombs alongside.
bool CGuanDanRobotAI::HasOneTripleAndBombs(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_TRIPLE] == 1 && OthersExcept(h, GD_TYPE_TRIPLE) == 0;
}
bool CGuanDanRobotAI::HasOneSingleAndBombs(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_SINGLE] == 1 && OthersExcept(h, GD_TYPE_SINGLE) == 0;
}
bool CGuanDanRobotAI::HasOnePairAndBombs(const int h[kGuanDanTypeCount]) {
  return h[GD_TYPE_PAIR] == 1 && OthersExcept(h, GD_TYPE_PAIR) == 0;
}

// ---------------------------------------------------------------------------
// Lead

bool CGuanDanRobotAI::LeadLowest(const int histogram[kGuanDanTypeCount], CardComboList& out,
                                 int excludedType) {
  (void)histogram;  // the choice reads the hand itself
  // Picks the non-bomb combo, other than excludedType, whose last card has the lowest logic value;
  // 100 serves as a ceiling above any logic value, and a strict comparison keeps the earlier combo
  // on ties.
  out.clear();
  if (m_gameLogic == nullptr) return false;
  const CardCombo* lowest = nullptr;
  int lowestValue = 100;
  for (const CardCombo& combo : m_hand) {
    if (combo.type == excludedType || IsBombClass(combo.type) || combo.count < 1) continue;
    const int value = m_gameLogic->GetCardLogicValue(combo.cards[combo.count - 1]);
    if (value < lowestValue) {
      lowestValue = value;
      lowest = &combo;
    }
  }
  if (lowest != nullptr) {
    out.push_back(*lowest);
    CardComboList extra;
    // A chosen triple takes the first pair along when that pair's logic value is under 14; a
    // chosen pair takes the first triple along while the hand holds under 10 cards.
    if (lowest->type == GD_TYPE_TRIPLE) {
      if (FindFirstOfType(GD_TYPE_PAIR, extra) &&
          m_gameLogic->GetCardLogicValue(extra[0].cards[0]) < 14) {
        out.push_back(extra[0]);
      }
    } else if (lowest->type == GD_TYPE_PAIR && CGuanDanAIHelper::CountCards(m_hand) < 10) {
      if (FindFirstOfType(GD_TYPE_TRIPLE, extra)) out.push_back(extra[0]);
    }
  } else if (excludedType == -1) {
    FindWeakestBomb(out);
  }
  return !out.empty();
}

bool CGuanDanRobotAI::PlayWeakestBomb(OutCardResult& result) const {
  CardComboList bomb;
  return FindWeakestBomb(bomb) && Play(bomb, result);
}

// Each lead strategy returns false when it decides nothing, letting PlayCardActive try the next
// one.
bool CGuanDanRobotAI::LeadWhenOpponentHasThree(OutCardResult& result) {
  if ((HasOnlyBombs(m_types) || HasOneTripleAndBombs(m_types)) && PlayWeakestBomb(result)) {
    return true;
  }
  CardComboList list;
  // Two triples are joined into a triple with a pair: all three cards of the second triple plus
  // the first two cards of the first.
  if ((HasOnlyTriples(m_types) || HasTriplesAndBombs(m_types)) && FindTwoTriples(list)) {
    CardCombo combo;
    combo.type = GD_TYPE_TRIPLE_WITH_PAIR;
    std::memcpy(combo.cards, list[1].cards, 3);
    std::memcpy(combo.cards + 3, list[0].cards, 2);
    combo.count = 5;
    return Play(combo, result);
  }
  if (!LeadLowest(m_types, list, -1)) return false;
  // Anything but exactly three cards ends this strategy with false, for example when LeadLowest
  // already attached a pair or chose a single; three cards means a triple went out without its
  // pair.
  if (CGuanDanAIHelper::CountCards(list) != 3) return false;
  CardComboList pair;
  if (FindFirstOfType(GD_TYPE_PAIR, pair)) {
    list.push_back(pair[0]);
    return Play(list, result);
  }
  // Without any pair, the lowest lead that is not a triple is played instead.
  return LeadLowest(m_types, list, GD_TYPE_TRIPLE) && Play(list, result);
}

bool CGuanDanRobotAI::LeadWhenOpponentHasTwo(OutCardResult& result) {
  if ((HasOnlyBombs(m_types) || HasOnePairAndBombs(m_types)) && PlayWeakestBomb(result)) {
    return true;
  }
  CardComboList list;
  if ((HasOnlyPairs(m_types) || HasPairsAndBombs(m_types)) &&
      FindFirstOfType(GD_TYPE_PAIR, list)) {
    // Only one card of the first pair is played, turning the lead into a single.
    return PlayCard(list[0].cards[0], result);
  }
  return LeadLowest(m_types, list, GD_TYPE_PAIR) && Play(list, result);
}

bool CGuanDanRobotAI::LeadWhenOpponentHasOne(OutCardResult& result) {
  if ((HasOnlyBombs(m_types) || HasOneSingleAndBombs(m_types)) && PlayWeakestBomb(result)) {
    return true;
  }
  CardComboList list;
  // The single is taken from the back of the sorted hand, not the front.
  if ((HasOnlySingles(m_types) || HasSinglesAndBombs(m_types)) &&
      FindLastOfType(GD_TYPE_SINGLE, list)) {
    return Play(list, result);
  }
  return LeadLowest(m_types, list, GD_TYPE_SINGLE) && Play(list, result);
}

// Leads the first pair for a partner holding two cards, or the weakest bomb when nothing but bombs
// remain.
bool CGuanDanRobotAI::LeadForPartnerTwo(OutCardResult& result) {
  if (HasOnlyBombs(m_types) && PlayWeakestBomb(result)) return true;
  CardComboList list;
  return FindFirstOfType(GD_TYPE_PAIR, list) && Play(list, result);
}

bool CGuanDanRobotAI::LeadForPartnerOne(OutCardResult& result) {
  if (HasOnlyBombs(m_types) && PlayWeakestBomb(result)) return true;
  CardComboList list;
  if (FindFirstOfType(GD_TYPE_SINGLE, list)) return Play(list, result);
  // Without any single, one card of the first pair is led as a single.
  return FindFirstOfType(GD_TYPE_PAIR, list) && PlayCard(list[0].cards[0], result);
}

bool CGuanDanRobotAI::PlayCardActive(const uint8_t* cards, uint8_t count, uint8_t nextSeatCount,
                                     uint8_t prevSeatCount, uint8_t partnerCount,
                                     OutCardResult& result) {
  std::memset(&result, 0, sizeof result);
  // Always returns true; an empty result means the hand could not be read. The result is cleared
  // first so a pass is all zero.
  if (!AnalyseHand(cards, count) || m_hand.empty()) return true;
  CountTypes();
  if (PlayAllIfFinishing(result)) return true;

  const bool partnerOut = partnerCount == 0;
  // An opponent counts as holding n cards when the previous seat does, or when the next seat does
  // and the partner is already out.
  const auto opponentAt = [&](uint8_t n) {
    return prevSeatCount == n || (nextSeatCount == n && partnerOut);
  };
  // Strategies run from the opponent nearest three cards down to one, then for a partner at two or
  // one; the first to succeed decides.
  if (opponentAt(3) && LeadWhenOpponentHasThree(result)) return true;
  if (opponentAt(2) && LeadWhenOpponentHasTwo(result)) return true;
  if (opponentAt(1) && LeadWhenOpponentHasOne(result)) return true;
  if (partnerCount == 2 && LeadForPartnerTwo(result)) return true;
  if (partnerCount == 1 && LeadForPartnerOne(result)) return true;

  // Clears anything a strategy left behind before the plain lowest lead.
  std::memset(&result, 0, sizeof result);
  CardComboList list;
  if (LeadLowest(m_types, list, -1)) Play(list, result);
  return true;
}

// ---------------------------------------------------------------------------
// Following play

bool CGuanDanRobotAI::Table::CloseToFinishing() const {
  // True when the seat that made the turn holds one or two cards, or when that seat is out and the
  // seat on the other side holds one or two.
  const auto nearOut = [](int n) { return n == 1 || n == 2; };
  return (FromNext() && nearOut(nextCount)) || (FromPrev() && nearOut(prevCount)) ||
         (FromNext() && nextCount == 0 && nearOut(prevCount)) ||
         (FromPrev() && prevCount == 0 && nearOut(nextCount));
}

// Chances at or above kBombChanceAlways, or at or below kBombChanceNever, are decided without
// drawing a number.
bool CGuanDanRobotAI::RollBomb(BombChanceRow row, int makerCount) const {
  const int chance = BombChance(row, makerCount);
  if (chance >= kBombChanceAlways) return true;
  if (chance <= kBombChanceNever) return false;
  CGuanDanAIHelper::Seed();
  // r runs from 1 to 100, so a chance of 25 passes for 25 of the 100 values.
  const int r = static_cast<int>(static_cast<unsigned>(::cards::Rand()) % 100u) + 1;
  return r <= chance;
}

// Returns true whenever a bomb exists, even when the roll leaves the result empty; callers read
// true as a decision made, possibly a pass.
bool CGuanDanRobotAI::PlayBombByChance(BombChanceRow row, int makerCount,
                                       OutCardResult& result) const {
  CardComboList bomb;
  if (!FindWeakestBomb(bomb)) return false;
  if (RollBomb(row, makerCount)) Play(bomb, result);
  return true;
}

// For each type in the given order, only the last combo of that type is tried; its first `take`
// cards are sorted and, in a wildcard-read copy, compared with the turn. The unsubstituted cards
// are played, so a wildcard goes out as itself.
bool CGuanDanRobotAI::PlaySplit(const Table& t, const int* types, int typeCount, int take,
                                OutCardResult& result) const {
  CardComboList last;
  uint8_t cards[kGuanDanMaxCards];
  for (int i = 0; i < typeCount; ++i) {
    if (!FindLastOfType(types[i], last) || last[0].count < take) continue;
    std::memcpy(cards, last[0].cards, take);
    const uint8_t n = static_cast<uint8_t>(take);
    m_gameLogic->SortCardList(cards, n, 0);
    uint8_t readable[kGuanDanMaxCards];
    std::memcpy(readable, cards, n);
    m_gameLogic->SubstituteWildcards(readable, n, readable);
    if (m_gameLogic->CompareCard(t.turn, readable, t.turnCount, n)) {
      return PlayCards(cards, n, result);
    }
  }
  return false;
}

namespace {
// Combos that a pair may be split from, tried in this order.
constexpr int kPairSplits[] = {GD_TYPE_PAIR_STRAIGHT, GD_TYPE_TRIPLE, GD_TYPE_TRIPLE_STRAIGHT};
}  // namespace

bool CGuanDanRobotAI::FollowSingleUrgent(const Table& t, OutCardResult& result) const {
  // Runs only when the previous seat, or the next seat with the partner out, holds one card;
  // otherwise the normal single follower takes over.
  if (!(t.prevCount == 1 || (t.partnerCount == 0 && t.nextCount == 1))) return false;
  const uint8_t card = t.turn[0];
  // Once true is returned past the guard, the result may be empty, which means pass.
  if (IsFinishingApartFromBombs() && PlayWeakestBomb(result)) return true;
  uint8_t level = 0;
  // The escalation goes big joker, small joker, level card, weakest bomb, and last the first card
  // of the hand if it beats the single.
  if (HasBigJokerOver(card)) {
    PlayCard(kBigJoker, result);
  } else if (HasSmallJokerOver(card)) {
    PlayCard(kSmallJoker, result);
  } else if (FindLevelCardOver(card, level)) {
    PlayCard(level, result);
  } else if (!PlayWeakestBomb(result)) {
    const uint8_t high = HighestCard();
    if (high != 0 && m_gameLogic->CompareSingle(card, high)) PlayCard(high, result);
  }
  return true;
}

bool CGuanDanRobotAI::FollowSingleNormal(const Table& t, OutCardResult& result) const {
  const uint8_t card = t.turn[0];
  CardComboList list;
  // Here the order is reversed from the urgent case: cheapest answers first, level card, then
  // small joker before big joker.
  if (FindWeakestBeating(t.turn, t.turnCount, GD_TYPE_SINGLE, list)) return Play(list, result);
  uint8_t level = 0;
  if (FindLevelCardOver(card, level)) return PlayCard(level, result);
  if (HasSmallJokerOver(card)) return PlayCard(kSmallJoker, result);
  if (HasBigJokerOver(card)) return PlayCard(kBigJoker, result);

  const int turnValue = m_gameLogic->GetCardLogicValue(card);
  // Breaks the last pair in sorted order when its first card has a higher logic value than the
  // turn card.
  const auto playLastPairCard = [&]() {
    CardComboList pair;
    return FindLastOfType(GD_TYPE_PAIR, pair) &&
           m_gameLogic->GetCardLogicValue(pair[0].cards[0]) > turnValue &&
           PlayCard(pair[0].cards[0], result);
  };
  // Generic and NextWithPartnerIn are Table tests; neither holding means a pass.
  if (t.Generic()) {
    if (playLastPairCard()) return true;
    if (PlayBombByChance(BombChanceRow::SingleGeneric, t.makerCount, result)) return true;
    const uint8_t high = HighestCard();
    if (high != 0 && m_gameLogic->CompareSingle(card, high)) PlayCard(high, result);
    return true;
  }
  if (t.NextWithPartnerIn()) {
    if (playLastPairCard()) return true;
    if (PlayBombByChance(BombChanceRow::SingleFromNext, t.makerCount, result)) return true;
    // From the next seat with the partner still in, a bomb that is not thrown gives way to the
    // first card of the last triple straight, triple or pair straight that outranks the turn.
    for (int type : {GD_TYPE_TRIPLE_STRAIGHT, GD_TYPE_TRIPLE, GD_TYPE_PAIR_STRAIGHT}) {
      CardComboList last;
      if (FindLastOfType(type, last) && m_gameLogic->GetCardLogicValue(last[0].cards[0]) > turnValue) {
        return PlayCard(last[0].cards[0], result);
      }
    }
  }
  // Every path returns true, so FollowSingle never returns false.
  return true;
}

bool CGuanDanRobotAI::FollowSingle(const Table& t, OutCardResult& result) const {
  return FollowSingleUrgent(t, result) || FollowSingleNormal(t, result);
}

bool CGuanDanRobotAI::FollowPairUrgent(const Table& t, OutCardResult& result) const {
  // Runs only when the previous seat, or the next seat with the partner out, holds two cards.
  if (!(t.prevCount == 2 || (t.partnerCount == 0 && t.nextCount == 2))) return false;
  if ((IsFinishingApartFromBombs() || HasOnlyBombs(m_types)) && PlayWeakestBomb(result)) {
    return true;
  }
  CardComboList list;
  // The strongest beating pair is chosen here, not the weakest, then a pair split from a larger
  // combo, then the weakest bomb; the method returns true even if all fail.
  if (FindStrongestBeating(t.turn, t.turnCount, GD_TYPE_PAIR, list)) return Play(list, result);
  if (PlaySplit(t, kPairSplits, 3, 2, result)) return true;
  PlayWeakestBomb(result);
  return true;
}

bool CGuanDanRobotAI::FollowPairGuardOne(const Table& t, OutCardResult& result) const {
  // Runs when the previous seat holds one card and either made the turn itself or the turn came
  // from the next seat, now out, with the partner still in; or when only the next seat remains
  // among the other players and holds one card.
  const bool runs =
      (t.prevCount == 1 &&
       (t.FromPrev() || (t.FromNext() && t.nextCount == 0 && t.partnerCount != 0))) ||
      (t.prevCount == 0 && t.partnerCount == 0 && t.nextCount == 1);
  if (!runs) return false;
  CardComboList list;
  if (FindWeakestBeating(t.turn, t.turnCount, GD_TYPE_PAIR, list)) return Play(list, result);
  if (PlayWeakestBomb(result)) return true;
  // Unlike the urgent case, false is returned when nothing fits, so FollowPairNormal still runs.
  return PlaySplit(t, kPairSplits, 3, 2, result);
}

bool CGuanDanRobotAI::FollowPairNormal(const Table& t, OutCardResult& result) const {
  CardComboList list;
  if (FindWeakestBeating(t.turn, t.turnCount, GD_TYPE_PAIR, list)) return Play(list, result);
  if (t.Generic()) {
    if (!PlaySplit(t, kPairSplits, 3, 2, result)) {
      PlayBombByChance(BombChanceRow::PairGeneric, t.makerCount, result);
    }
    return true;
  }
  if (t.NextWithPartnerIn()) {
    // The turn was read through its wildcards, so the face here is the face the pair plays as.
    const uint8_t v = Face(t.turn[0]);
    // Faces 14, 15 and the level face use the generic pair row; faces A J Q K use the row that
    // never bombs against a big maker, falling back to a split; any other face passes.
    if (v == 14 || v == 15 || v == m_gameLogic->GetMainValue()) {
      PlayBombByChance(BombChanceRow::PairGeneric, t.makerCount, result);
    } else if (IsHighFace(v)) {
      if (!PlayBombByChance(BombChanceRow::PairFromNextHigh, t.makerCount, result)) {
        PlaySplit(t, kPairSplits, 3, 2, result);
      }
    }
  }
  return true;
}

bool CGuanDanRobotAI::FollowTripleFirst(const Table& t, OutCardResult& result) const {
  CardComboList list;
  if (FindWeakestBeating(t.turn, t.turnCount, GD_TYPE_TRIPLE, list)) return Play(list, result);
  const int triples[] = {GD_TYPE_TRIPLE, GD_TYPE_TRIPLE_STRAIGHT};
  // A triple may also be split from the last triple straight.
  if (PlaySplit(t, triples, 2, 3, result)) return true;
  PlayWeakestBomb(result);
  return true;
}

bool CGuanDanRobotAI::BuildTriplePair(const Table& t, OutCardResult& result) const {
  CardBlockResult blocks;
  // The turn's triple is found from its card blocks; blockCards[2] holds the cards for count 2,
  // and its first three cards are what the picked triple must beat.
  m_gameLogic->AnalyseCardBlocks(t.turn, t.turnCount, blocks);
  if (blocks.blockCount[2] < 1) return false;
  CardComboList triple;
  if (!FindWeakestBeating(blocks.blockCards[2], 3, GD_TYPE_TRIPLE, triple)) return false;

  const uint8_t* pair = nullptr;
  // A pair is chosen in order: the first pair not of the joker colour, then the last two cards of
  // the first pair straight, then the first pair of any colour. pair points into m_hand or found,
  // and found is not changed again once pair is set.
  for (const CardCombo& combo : m_hand) {
    if (combo.type == GD_TYPE_PAIR && (combo.cards[0] & 0xF0) != ::cards::kJokerColor) {
      pair = combo.cards;
      break;
    }
  }
  CardComboList found;
  if (pair == nullptr && FindFirstOfType(GD_TYPE_PAIR_STRAIGHT, found)) {
    pair = found[0].cards + found[0].count - 2;
  }
  if (pair == nullptr && FindFirstOfType(GD_TYPE_PAIR, found)) pair = found[0].cards;
  if (pair == nullptr) return false;

  uint8_t cards[5];
  std::memcpy(cards, triple[0].cards, 3);
  std::memcpy(cards + 3, pair, 2);
  return PlayCards(cards, 5, result);
}

bool CGuanDanRobotAI::FollowTriplePairUrgent(const Table& t, OutCardResult& result) const {
  if (!t.CloseToFinishing()) return false;
  // False when neither a built triple with pair nor a bomb is available, so the normal follower
  // runs and rebuilds.
  return BuildTriplePair(t, result) || PlayWeakestBomb(result);
}

bool CGuanDanRobotAI::FollowTriplePairNormal(const Table& t, OutCardResult& result) const {
  if (BuildTriplePair(t, result)) return true;
  if (t.Generic()) {
    PlayBombByChance(BombChanceRow::TriplePairGeneric, t.makerCount, result);
  } else if (t.NextWithPartnerIn()) {
    const uint8_t v = Face(t.turn[0]);
    if (v == m_gameLogic->GetMainValue()) {
      PlayBombByChance(BombChanceRow::TriplePairFromNextLevel, t.makerCount, result);
    } else if (IsHighFace(v)) {
      PlayBombByChance(BombChanceRow::TriplePairFromNextHigh, t.makerCount, result);
    }
  }
  return true;
}

bool CGuanDanRobotAI::FollowSequenceUrgent(const Table& t, OutCardResult& result) const {
  if (!t.CloseToFinishing()) return false;
  CardComboList list;
  // A same-type answer is preferred; failing that any bomb-class combo that beats the turn.
  if (FindWeakestBeating(t.turn, t.turnCount, t.turnType, list) ||
      FindWeakestBeating(t.turn, t.turnCount, GD_TYPE_BOMB, list)) {
    return Play(list, result);
  }
  return false;
}

bool CGuanDanRobotAI::FollowSequenceNormal(const Table& t, OutCardResult& result) const {
  CardComboList list;
  if (FindWeakestBeating(t.turn, t.turnCount, t.turnType, list)) return Play(list, result);
  if (t.Generic()) {
    PlayBombByChance(BombChanceRow::SequenceGeneric, t.makerCount, result);
  } else if (t.NextWithPartnerIn()) {
    PlayBombByChance(BombChanceRow::SequenceFromNext, t.makerCount, result);
  }
  return true;
}

bool CGuanDanRobotAI::FollowBombUrgent(const Table& t, OutCardResult& result) const {
  if (!t.CloseToFinishing()) return false;
  CardComboList list;
  return FindWeakestBeating(t.turn, t.turnCount, GD_TYPE_BOMB, list) && Play(list, result);
}

bool CGuanDanRobotAI::FollowBombNormal(const Table& t, OutCardResult& result) const {
  CardComboList list;
  // Even a bomb that beats a bomb is only thrown on a roll of the bomb row.
  if (FindWeakestBeating(t.turn, t.turnCount, GD_TYPE_BOMB, list) &&
      RollBomb(BombChanceRow::BombAny, t.makerCount)) {
    Play(list, result);
  }
  return true;
}

bool CGuanDanRobotAI::BeatOpponent(const Table& t, OutCardResult& result) const {
  // A hand that finishes in one play and beats the turn goes out whole before any type-specific
  // follower runs.
  if (CGuanDanAIHelper::IsFinishingHand(m_hand) && WholeHandBeats(t)) return Play(m_hand, result);
  switch (t.turnType) {
    case GD_TYPE_SINGLE:
      return FollowSingle(t, result);
    case GD_TYPE_PAIR:
      return FollowPairUrgent(t, result) || FollowPairGuardOne(t, result) ||
             FollowPairNormal(t, result);
    case GD_TYPE_TRIPLE:
      return FollowTripleFirst(t, result);
    case GD_TYPE_TRIPLE_WITH_PAIR:
      return FollowTriplePairUrgent(t, result) || FollowTriplePairNormal(t, result);
    case GD_TYPE_STRAIGHT_FLUSH:
    case GD_TYPE_BOMB:
      return FollowBombUrgent(t, result) || FollowBombNormal(t, result);
    case GD_TYPE_FOUR_JOKERS:
      // Four jokers are always passed.
      return true;
    default:
      // Every type not listed above, such as the sequences, goes through the sequence followers.
      return FollowSequenceUrgent(t, result) || FollowSequenceNormal(t, result);
  }
}

bool CGuanDanRobotAI::FollowPartner(const Table& t, OutCardResult& result) const {
  // Nothing outside the bomb class: only a small play is worth a bomb.
  if (HasOnlyBombs(m_types)) {
    if (t.turnCount == 1 || t.turnCount == 2) PlayWeakestBomb(result);
    return true;
  }
  // m_hand is non-empty here because PlayCardInActive returns early on an empty hand.
  if (CGuanDanAIHelper::IsFinishingHand(m_hand) && !IsBombClass(m_hand[0].type) &&
      WholeHandBeats(t)) {
    return Play(m_hand, result);
  }
  const uint8_t card = t.turn[0];
  const int turnValue = m_gameLogic->GetCardLogicValue(card);
  CardComboList list;
  // With the previous seat at two cards and the partner's pair under logic value 14, the strongest
  // beating pair is played, else the weakest bomb.
  if (t.prevCount == 2 && t.turnType == GD_TYPE_PAIR && turnValue < 14) {
    if (FindStrongestBeating(t.turn, t.turnCount, GD_TYPE_PAIR, list)) return Play(list, result);
    PlayWeakestBomb(result);
    return true;
  }
  if (t.prevCount == 1) {
    if (t.turnType == GD_TYPE_SINGLE) {
      uint8_t level = 0;
      if (HasBigJokerOver(card)) {
        PlayCard(kBigJoker, result);
      } else if (HasSmallJokerOver(card)) {
        PlayCard(kSmallJoker, result);
      } else if (FindLevelCardOver(card, level)) {
        PlayCard(level, result);
      } else if (!PlayWeakestBomb(result)) {
        const uint8_t high = HighestCard();
        if (high != 0 && m_gameLogic->CompareSingle(card, high)) PlayCard(high, result);
      }
      return true;
    }
    // A pair from the partner is passed when the partner holds one card and the previous seat one.
    if (t.turnType == GD_TYPE_PAIR && t.partnerCount == 1) return true;
  }
  // Otherwise the partner is helped only over low plays: singles under logic value 10 and pairs
  // under 6, with the weakest same-type answer.
  if ((t.turnType == GD_TYPE_SINGLE && turnValue < 10) ||
      (t.turnType == GD_TYPE_PAIR && turnValue < 6)) {
    if (FindWeakestBeating(t.turn, t.turnCount, t.turnType, list)) Play(list, result);
  }
  return true;
}

bool CGuanDanRobotAI::PlayCardInActive(const uint8_t* cards, uint8_t count, int8_t seat,
                                       const uint8_t* turnCards, uint8_t turnCount,
                                       int8_t turnSeat, uint8_t nextSeatCount,
                                       uint8_t prevSeatCount, uint8_t partnerCount,
                                       OutCardResult& result) {
  std::memset(&result, 0, sizeof result);
  // The seat is stored before the hand is read; an unreadable hand is passed with a cleared
  // result.
  m_seat = seat;
  if (!AnalyseHand(cards, count) || m_hand.empty()) return true;
  CountTypes();
  // A turn the rules cannot read is passed rather than copied past the buffer.
  if (turnCount > kGuanDanMaxCards || (turnCount > 0 && turnCards == nullptr) ||
      !CGuanDanGameLogic::AreValidCards(turnCards, turnCount)) {
    return true;
  }

  Table t;
  t.turnCount = turnCount;
  // Copying happens only after the count is checked against the buffer size above.
  if (turnCount > 0) std::memcpy(t.turn, turnCards, turnCount);
  // Sorted and read through the wildcards before typing, so that a pair or a
  // bomb holding a wildcard answers as a pair or a bomb.
  m_gameLogic->SortCardList(t.turn, turnCount, 0);
  m_gameLogic->SubstituteWildcards(t.turn, turnCount, t.turn);
  t.turnType = m_gameLogic->GetCardType(t.turn, turnCount);
  t.turnSeat = turnSeat;
  // Seats run 0 to 3; next is seat plus one and prev is seat minus one, wrapping 0 to 3.
  t.next = (seat + 1) % 4;
  t.prev = seat == 0 ? 3 : seat - 1;
  t.nextCount = nextSeatCount;
  t.prevCount = prevSeatCount;
  t.partnerCount = partnerCount;
  // makerCount is the card count of the seat that made the turn when it is next or prev, else 0,
  // which BombChance treats as always.
  t.makerCount = t.FromNext() ? nextSeatCount : t.FromPrev() ? prevSeatCount : 0;

  // The seat two places round from the turn's maker is that maker's partner, so a partner's turn
  // goes to FollowPartner.
  if ((turnSeat + 2) % 4 == seat) {
    FollowPartner(t, result);
  } else {
    BeatOpponent(t, result);
  }
  return true;
}
