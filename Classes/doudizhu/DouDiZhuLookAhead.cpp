// Whether a seat can play some cards and then go out through plays no opponent can answer.
#include <cstring>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/doudizhu/DouDiZhuHeld.h"

namespace GAME_LOGIC_DOUDIZHU {

namespace {

inline uint8_t Logic(uint8_t card) { return cards::StandardLogicValue(card); }

bool ValidList(const uint8_t* list, int count) {
  return cards::AreValidCards(list, count, kMaxCards);
}

void CopyTable(const OutCardTypeResultSet& from, OutCardTypeResultSet& to) {
  for (int t = 0; t < kTypeCount; ++t) {
    const OutCardTypeResult& a = from[t];
    OutCardTypeResult& b = to[t];
    b.cardType = a.cardType;
    b.resultCount = a.resultCount;
    std::memcpy(b.cardCounts, a.cardCounts, a.resultCount);
    std::memcpy(b.cardData, a.cardData, sizeof a.cardData[0] * a.resultCount);
  }
}

constexpr int kSafeFinishSteps = 500;  // the look-ahead gives up at this step

// A remaining hand of the look-ahead as a key: its cards as bits of their ranks (a hand of one
// deck holds each card once, so the bits are the sorted hand), the seat and the finishing flag.
// 0 when the hand holds a card twice, which the bits could not tell apart.
uint64_t TreeKeyOfBits(int16_t seat, uint8_t finishing, uint64_t bits) {
  return bits | uint64_t(finishing ? 1 : 0) << 54 | uint64_t(seat & 3) << 55 | uint64_t{1} << 63;
}

uint64_t TreeKey(int16_t seat, uint8_t finishing, const uint8_t* hand, int count) {
  uint64_t bits = 0, twice = 0;
  for (int i = 0; i < count; ++i) {
    const uint64_t bit = uint64_t{1} << (cards::kStandardOrder.cardRank[hand[i]] & 63);
    twice |= bits & bit;
    bits |= bit;
  }
  if (twice != 0) return 0;
  return TreeKeyOfBits(seat, finishing, bits);
}

// The rank bits of a list and whether it is a set of cards: each byte a card, none twice.
uint64_t CardBits(const uint8_t* list, int count, bool& isSet) {
  uint64_t bits = 0, twice = 0;
  uint8_t notCard = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t r = cards::kStandardOrder.cardRank[list[i]];
    notCard |= r;  // ranks of cards run 0..53: bit 7 marks a byte that is no card
    const uint64_t bit = uint64_t{1} << (r & 63);
    twice |= bits & bit;
    bits |= bit;
  }
  isSet = (notCard & 0x80) == 0 && twice == 0;
  return bits;
}

int TreeHome(uint64_t key) {
  return static_cast<int>((key * 0x9E3779B97F4A7C15ull) >> 51) & (LookAheadMemo::kTreeSlots - 1);
}

const LookAheadMemo::TreeEntry* FindTree(const LookAheadMemo& memo, uint64_t key) {
  const int home = TreeHome(key);
  for (int probe = 0; probe < 4; ++probe) {
    const LookAheadMemo::TreeEntry& e = memo.tree[(home + probe) & (LookAheadMemo::kTreeSlots - 1)];
    if (e.generation != memo.generation) return nullptr;
    if (e.key == key) return &e;
  }
  return nullptr;
}

void StoreTree(LookAheadMemo& memo, uint64_t key, int steps, bool found) {
  const int home = TreeHome(key);
  int at = home;
  for (int probe = 0; probe < 4; ++probe) {
    const int i = (home + probe) & (LookAheadMemo::kTreeSlots - 1);
    if (memo.tree[i].generation != memo.generation || memo.tree[i].key == key) {
      at = i;
      break;
    }
  }
  LookAheadMemo::TreeEntry& e = memo.tree[at];
  e.key = key;
  e.generation = memo.generation;
  e.steps = static_cast<uint16_t>(steps);
  e.found = found ? 1 : 0;
}

}  // namespace

SearchState* CDouDiZhuGameLogic::PushEmptySearchState() {
  std::unique_ptr<SearchState> record;
  if (!m_StatePool.empty()) {
    record = std::move(m_StatePool.back());
    m_StatePool.pop_back();
  } else {
    record = TakeSpareSearchState();
    if (!record) record = std::make_unique<SearchState>();
    // A record new to this object starts out empty, whoever used it before.
    record->handCount = 0;
    std::memset(record->handCards, 0, sizeof record->handCards);
    record->typeResults.ClearCounts();
  }
  m_ActiveStates.push_back(std::move(record));
  return m_ActiveStates.back().get();
}

void CDouDiZhuGameLogic::PushSearchState(const SearchState& state) {
  SearchState* s = PushEmptySearchState();
  std::memcpy(s->handCards, state.handCards, sizeof s->handCards);
  s->handCount = state.handCount;
  CopyTable(state.typeResults, s->typeResults);
}

void CDouDiZhuGameLogic::PopSearchState() {
  if (m_ActiveStates.empty()) return;
  m_StatePool.push_back(std::move(m_ActiveStates.back()));
  m_ActiveStates.pop_back();
}

void CDouDiZhuGameLogic::ResetSearchStates() {
  for (auto& record : m_ActiveStates) m_StatePool.push_back(std::move(record));
  m_ActiveStates.clear();
}

SearchState* CDouDiZhuGameLogic::GetTopSearchState() {
  return m_ActiveStates.empty() ? nullptr : m_ActiveStates.back().get();
}

bool CDouDiZhuGameLogic::IsUnbeatable(int16_t seat, const uint8_t* cards, uint8_t count) const {
  if (!IsValidSeat(seat) || !ValidList(cards, count)) return false;
  return Unbeatable(seat, cards, count, m_cbAllCardData, m_cbUserCardCount, Scratch());
}

bool CDouDiZhuGameLogic::Unbeatable(int16_t seat, const uint8_t* cards, int count,
                                    const uint8_t hands[kSeatCount][kMaxCards],
                                    const uint8_t counts[kSeatCount],
                                    OutCardTypeResultSet& scratch) const {
  // The stored hands are the opponents' hands of every question within a decision.
  if (LookAheadMemo* memo = ActiveMemo())
    if (hands == m_cbAllCardData && counts == m_cbUserCardCount && count <= kMaxCards)
      return MemoUnbeatable(*memo, seat, cards, count, scratch);
  // Without a banker there are no sides to judge.
  const int16_t b = m_wBankerUser;
  if (!IsValidSeat(b)) return false;
  int16_t partner = -1;
  if (seat == b)
    partner = -1;
  else if (seat == (b + 2) % 3)
    partner = static_cast<int16_t>((b + 1) % 3);
  else
    partner = static_cast<int16_t>((b + 2) % 3);
  for (int s = 0; s < kSeatCount; ++s) {
    if (s == seat || s == partner) continue;
    scratch.ClearCounts();
    AllOutTypes(hands[s], counts[s], cards, count, scratch);
    for (int t = 1; t < kTypeCount; ++t)
      if (scratch[t].resultCount > 0) return false;
  }
  return true;
}

// The answer depends on the play only through its logic values in their order: the opponents'
// answer tables read the play's type, its first card and its sorted values, and the one byte
// comparison (the rocket's order) reads the jokers, which are their logic values.
bool CDouDiZhuGameLogic::MemoUnbeatable(LookAheadMemo& memo, int16_t seat, const uint8_t* cards,
                                        int count, OutCardTypeResultSet& scratch,
                                        LookAheadMemo::BeatEntry** slotOut) const {
  uint64_t key0 = 0, key1 = 0;
  for (int i = 0; i < count && i < 16; ++i) key0 |= uint64_t(Logic(cards[i]) & 0x0F) << (4 * i);
  for (int i = 16; i < count; ++i) key1 |= uint64_t(Logic(cards[i]) & 0x0F) << (4 * (i - 16));
  // Logic values 16 and 17 share nibbles with 0 and 1, which no card has.
  key1 |= uint64_t(count) << 16 | uint64_t(seat & 3) << 24;
  uint64_t h = (key0 ^ (key1 * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
  const int home = static_cast<int>(h >> 52) & (LookAheadMemo::kBeatSlots - 1);
  int free = home;
  for (int probe = 0; probe < 4; ++probe) {
    LookAheadMemo::BeatEntry& e = memo.beat[(home + probe) & (LookAheadMemo::kBeatSlots - 1)];
    if (e.generation != memo.generation) {
      free = (home + probe) & (LookAheadMemo::kBeatSlots - 1);
      break;
    }
    if (e.key0 == key0 && e.key1 == key1) {
      if (slotOut) *slotOut = &e;
      return e.unbeatable != 0;
    }
  }
  const bool answer = [&] {
    const int16_t b = m_wBankerUser;
    if (!IsValidSeat(b)) return false;
    const int16_t partner = seat == b                ? int16_t{-1}
                            : seat == (b + 2) % 3    ? static_cast<int16_t>((b + 1) % 3)
                                                     : static_cast<int16_t>((b + 2) % 3);
    for (int s = 0; s < kSeatCount; ++s) {
      if (s == seat || s == partner) continue;
      scratch.ClearCounts();
      AllOutTypes(m_cbAllCardData[s], m_cbUserCardCount[s], cards, count, scratch);
      for (int t = 1; t < kTypeCount; ++t)
        if (scratch[t].resultCount > 0) return false;
    }
    return true;
  }();
  LookAheadMemo::BeatEntry& slot = memo.beat[free];
  slot.key0 = key0;
  slot.key1 = key1;
  slot.generation = memo.generation;
  slot.unbeatable = answer ? 1 : 0;
  slot.typePlusOne = 0;
  if (slotOut) *slotOut = &slot;
  return answer;
}

bool CDouDiZhuGameLogic::UnbeatableWithType(int16_t seat, const uint8_t* cards, int count,
                                            OutCardTypeResultSet& scratch, uint8_t* type) const {
  LookAheadMemo* memo = ActiveMemo();
  if (!memo || count > kMaxCards) {
    if (!Unbeatable(seat, cards, count, m_cbAllCardData, m_cbUserCardCount, scratch)) return false;
    *type = TypeOf(cards, count);
    return true;
  }
  LookAheadMemo::BeatEntry* entry = nullptr;
  if (!MemoUnbeatable(*memo, seat, cards, count, scratch, &entry)) return false;
  if (entry->typePlusOne == 0) entry->typePlusOne = static_cast<uint8_t>(TypeOf(cards, count) + 1);
  *type = static_cast<uint8_t>(entry->typePlusOne - 1);
  return true;
}

bool CDouDiZhuGameLogic::IsSafePlay(int16_t seat, const uint8_t* play, uint8_t playCount,
                                    const uint8_t* hand, uint8_t handCount,
                                    uint8_t finishing) const {
  if (!IsValidSeat(seat) || !ValidList(play, playCount) || !ValidList(hand, handCount))
    return false;
  return SafePlay(seat, play, playCount, hand, handCount, finishing, m_cbAllCardData,
                  m_cbUserCardCount, Scratch());
}

bool CDouDiZhuGameLogic::SafePlay(int16_t seat, const uint8_t* play, int playCount,
                                  const uint8_t* hand, int handCount, uint8_t finishing,
                                  const uint8_t hands[kSeatCount][kMaxCards],
                                  const uint8_t counts[kSeatCount],
                                  OutCardTypeResultSet& scratch) const {
  const uint8_t P = TypeOf(play, playCount);
  if (finishing && playCount == handCount) return true;
  if (!Unbeatable(seat, play, playCount, hands, counts, scratch)) return false;

  uint8_t sorted[kMaxCards];
  std::memcpy(sorted, hand, handCount);
  SortCards(sorted, handCount);
  uint8_t bombs[kMaxCards];
  uint8_t bombCount = 0;
  CollectBombs(sorted, static_cast<uint8_t>(handCount), bombs, bombCount);
  return SafeUnbeatenPlay(seat, P, play, playCount, sorted, handCount, bombs, bombCount,
                          finishing, hands, counts);
}

bool CDouDiZhuGameLogic::SafeUnbeatenPlay(int16_t seat, uint8_t P, const uint8_t* play,
                                          int playCount, const uint8_t* sorted, int handCount,
                                          const uint8_t* bombs, int bombCount, uint8_t finishing,
                                          const uint8_t hands[kSeatCount][kMaxCards],
                                          const uint8_t counts[kSeatCount]) const {
  if (finishing && playCount == handCount) return true;
  // The hand without the play, worked out when a test reads it.
  uint8_t left[kMaxCards];
  int leftCount = -2;
  auto rest = [&] {
    if (leftCount == -2) {
      std::memcpy(left, sorted, handCount);
      if (RemoveHeldCards(play, playCount, left, handCount))
        leftCount = handCount - playCount;
      else
        leftCount = -1;  // the play is not held: nothing is left to judge
    }
    return leftCount;
  };

  if (bombCount > 0) {
    const bool bombPlay = P == CT_BOMB_CARD || P == CT_MISSILE_CARD;
    if (P == CT_FOUR_TAKE_ONE || P == CT_FOUR_TAKE_TWO) return false;
    if (bombPlay && playCount == handCount) return true;
    if (bombCount == counts[seat]) {
      if (bombPlay) return true;
    } else if (bombPlay) {
      const uint8_t restType = rest() > 0 ? TypeOf(left, leftCount) : uint8_t{CT_INVALID};
      if (restType != CT_INVALID && restType != CT_FOUR_TAKE_ONE && restType != CT_FOUR_TAKE_TWO)
        return true;
      if (finishing) {
        const int16_t b = m_wBankerUser;
        bool ok = false;
        if (seat != b) {
          ok = TypeOf(hands[b], counts[b]) != CT_INVALID;
        } else {
          const int f1 = (b + 1) % 3, f2 = (b + 2) % 3;
          ok = TypeOf(hands[f1], counts[f1]) != CT_INVALID ||
               TypeOf(hands[f2], counts[f2]) != CT_INVALID;
        }
        if (!ok) return false;
      }
    }
    if (P < CT_FOUR_TAKE_ONE && P != CT_SINGLE_LINE) {
      for (int i = 0; i < playCount; ++i)
        for (int k = 0; k < bombCount; ++k)
          if (cards::CardValue(play[i]) == cards::CardValue(bombs[k])) return false;
    }
  }
  if (handCount == playCount || handCount == 0) return true;
  if (handCount < playCount) return false;
  if (P < CT_THREE_TAKE_ONE || P > CT_FOUR_TAKE_TWO || finishing || playCount <= 3) return true;
  bool highKicker = false;
  for (int i = 3; i < playCount; ++i) highKicker |= Logic(play[i]) >= 15;
  if (highKicker) {
    if (rest() < 0) return false;
    for (int i = 0; i < leftCount; ++i)
      if (Logic(left[i]) < 15) return false;
  }
  return true;
}

bool CDouDiZhuGameLogic::SearchSafeFinish(int16_t seat, const uint8_t* play, uint8_t playCount,
                                          uint8_t finishing) {
  if (!IsValidSeat(seat) || !IsValidSeat(m_wBankerUser) || !ValidList(play, playCount))
    return false;
  const uint8_t* hand = m_cbAllCardData[seat];
  const uint8_t handCount = m_cbUserCardCount[seat];
  if (!SafePlay(seat, play, playCount, hand, handCount, finishing, m_cbAllCardData,
                m_cbUserCardCount, Scratch()))
    return false;
  if (playCount == handCount) return true;
  ResetSearchStates();
  SearchState* root = PushEmptySearchState();
  std::memcpy(root->handCards, hand, handCount);
  if (!cards::RemoveCards(play, playCount, root->handCards, handCount, kMaxCards)) {
    ResetSearchStates();
    return false;
  }
  root->handCount = static_cast<uint8_t>(handCount - playCount);

  // Within a decision the search from a remaining hand always runs the same way, whatever led
  // to it: a hand searched before is not searched again, its outcome and step count are taken
  // over, so the step cap ends the search exactly where the full search ends. That holds for the
  // hand the play leaves too, which an earlier search may have reached after other plays.
  LookAheadMemo* memo = ActiveMemo();
  uint64_t keyOf[kMaxCards + 1];   // per stack depth: the hand's key, 0 when it has none
  int startOf[kMaxCards + 1];      // per stack depth: the step that pushed it
  keyOf[0] = memo ? TreeKey(seat, finishing, root->handCards, root->handCount) : 0;
  startOf[0] = 0;
  if (memo && keyOf[0]) {
    if (const LookAheadMemo::TreeEntry* known = FindTree(*memo, keyOf[0])) {
      ResetSearchStates();
      return known->found && known->steps < kSafeFinishSteps;
    }
  }
  root->typeResults.ClearCounts();
  AllLeadTypes(root->handCards, root->handCount, root->typeResults);
  // Per stack depth: where the next step resumes in the hand's table. Every candidate before it
  // was tried, or is beaten (the stored hands hold still, so it stays beaten), so a new scan from
  // the start would pass over them all the same way.
  int resumeType[kMaxCards + 1], resumeIndex[kMaxCards + 1];
  // Per stack depth: the hand sorted and its bombs, which every safety test of the hand reads.
  struct HandView {
    uint8_t sorted[kMaxCards];
    uint8_t bombs[kMaxCards];
    uint8_t bombCount;
    bool isSet;     // every card held once: the hand after a play is known by its bits
    uint64_t bits;  // the hand's rank bits
  };
  HandView view[kMaxCards + 1];
  auto enter = [&](size_t depth, const SearchState& state) {
    resumeType[depth] = 1;
    resumeIndex[depth] = 0;
    HandView& v = view[depth];
    v.bits = CardBits(state.handCards, state.handCount, v.isSet);
    std::memcpy(v.sorted, state.handCards, state.handCount);
    SortCards(v.sorted, state.handCount);
    v.bombCount = 0;
    CollectBombs(v.sorted, state.handCount, v.bombs, v.bombCount);
  };
  enter(0, *root);
  OutCardTypeResultSet& scratch = Scratch();
  auto recordFound = [&](int step) {
    for (size_t d = 0; d < m_ActiveStates.size(); ++d)
      if (keyOf[d]) StoreTree(*memo, keyOf[d], step - startOf[d], true);
  };

  for (int step = 1;; ++step) {
    if (step >= kSafeFinishSteps || m_ActiveStates.empty()) return false;
    const size_t depth = m_ActiveStates.size() - 1;
    SearchState* top = m_ActiveStates.back().get();
    top->typeResults[CT_FOUR_TAKE_ONE].resultCount = 0;
    top->typeResults[CT_FOUR_TAKE_TWO].resultCount = 0;
    bool pushed = false;
    const HandView& v = view[depth];
    for (int t = resumeType[depth], c = resumeIndex[depth]; t < kTypeCount && !pushed;
         ++t, c = 0) {
      OutCardTypeResult& e = top->typeResults[t];
      for (; c < e.resultCount && !pushed; ++c) {
        const int n = e.cardCounts[c];
        if (n == 0) continue;
        if (n == top->handCount) {
          if (memo) recordFound(step);
          return true;
        }
        uint8_t type = 0;
        if (!UnbeatableWithType(seat, e.cardData[c], n, scratch, &type)) continue;
        const bool safe = SafeUnbeatenPlay(seat, type, e.cardData[c], n,
                                           v.sorted, top->handCount, v.bombs, v.bombCount,
                                           finishing, m_cbAllCardData, m_cbUserCardCount);
        e.cardCounts[c] = 0;  // tried
        if (!safe) continue;
        // The hand after the play, worked out once it is searched: a hand that holds every card
        // once, less a play of its own cards, has the key of its bits without the play's.
        uint8_t rest[kMaxCards];
        bool restMade = false;
        auto makeRest = [&] {
          std::memcpy(rest, top->handCards, top->handCount);
          RemoveHeldCards(e.cardData[c], n, rest, top->handCount);
          restMade = true;
        };
        const int restCount = top->handCount - n;
        pushed = true;
        resumeType[depth] = t;
        resumeIndex[depth] = c + 1;
        uint64_t key = 0;
        if (memo) {
          bool playIsSet = false;
          const uint64_t playBits = CardBits(e.cardData[c], n, playIsSet);
          if (v.isSet && playIsSet && (playBits & ~v.bits) == 0) {
            key = TreeKeyOfBits(seat, finishing, v.bits & ~playBits);
          } else {
            makeRest();
            key = TreeKey(seat, finishing, rest, restCount);
          }
          const LookAheadMemo::TreeEntry* known = FindTree(*memo, key);
          if (known && known->found) {
            // It goes out at that step, if the cap lets the search get there.
            const int at = step + known->steps;
            if (at < kSafeFinishSteps) recordFound(at);
            return at < kSafeFinishSteps;
          }
          if (known) {
            step += known->steps;  // the hand's whole search, which ran out of plays
            continue;
          }
        }
        if (!restMade) makeRest();
        SearchState* child = PushEmptySearchState();
        std::memcpy(child->handCards, rest, restCount);
        child->handCount = static_cast<uint8_t>(restCount);
        child->typeResults.ClearCounts();
        AllLeadTypes(child->handCards, child->handCount, child->typeResults);
        keyOf[depth + 1] = key;
        startOf[depth + 1] = step;
        enter(depth + 1, *child);
      }
    }
    if (!pushed) {
      if (memo && keyOf[depth]) StoreTree(*memo, keyOf[depth], step - startOf[depth], false);
      PopSearchState();
    }
  }
}

bool CDouDiZhuGameLogic::SearchSafeFinishRecursive(int16_t seat, const uint8_t* play,
                                                   uint8_t playCount,
                                                   const uint8_t hands[kSeatCount][kMaxCards],
                                                   const uint8_t counts[kSeatCount],
                                                   uint8_t finishing) const {
  if (!IsValidSeat(seat) || !IsValidSeat(m_wBankerUser) || !ValidList(play, playCount) ||
      hands == nullptr || counts == nullptr)
    return false;
  for (int s = 0; s < kSeatCount; ++s)
    if (!ValidList(hands[s], counts[s])) return false;
  auto scratch = std::make_unique<OutCardTypeResultSet>();
  return SafeFinishRecursive(seat, play, playCount, hands, counts, finishing, *scratch);
}

bool CDouDiZhuGameLogic::SafeFinishRecursive(int16_t seat, const uint8_t* play, int playCount,
                                             const uint8_t hands[kSeatCount][kMaxCards],
                                             const uint8_t counts[kSeatCount], uint8_t finishing,
                                             OutCardTypeResultSet& scratch) const {
  if (playCount == counts[seat]) return true;
  if (!SafePlay(seat, play, playCount, hands[seat], counts[seat], finishing, hands, counts,
                scratch))
    return false;
  uint8_t myHands[kSeatCount][kMaxCards];
  uint8_t myCounts[kSeatCount];
  std::memcpy(myHands, hands, sizeof myHands);
  std::memcpy(myCounts, counts, sizeof myCounts);
  if (!cards::RemoveCards(play, playCount, myHands[seat], myCounts[seat], kMaxCards)) return false;
  myCounts[seat] = static_cast<uint8_t>(myCounts[seat] - playCount);
  auto table = std::make_unique<OutCardTypeResultSet>();
  table->ClearCounts();
  AllLeadTypes(myHands[seat], myCounts[seat], *table);
  for (int t = 1; t < kTypeCount; ++t) {
    const OutCardTypeResult& e = (*table)[t];
    for (int c = 0; c < e.resultCount; ++c)
      if (SafeFinishRecursive(seat, e.cardData[c], e.cardCounts[c], myHands, myCounts, finishing,
                              scratch))
        return true;
  }
  return false;
}

}  // namespace GAME_LOGIC_DOUDIZHU
