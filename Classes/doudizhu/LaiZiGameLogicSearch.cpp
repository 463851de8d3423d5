// Lai Zi play search: the plain search works on the hand's natural cards, first alone and then
// with one, two or three substitute cards standing in for wildcards; every proposal is checked
// against the turn with the Lai Zi comparison.
#include <cstring>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/doudizhu/LaiZiGameLogic.h"
#include "Classes/doudizhu/LaiZiGameLogicScan.h"

namespace GAME_LOGIC_LAIZIDOUDIZHU {
namespace {

using GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic;
using GAME_LOGIC_DOUDIZHU::kPlayBufferSize;

constexpr int kResultSize = 1 + kLaiZiMaxCards;

// Substitute values in ascending logic order: three to king, then ace, then two.
constexpr uint8_t kTrialOrder[13] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1, 2};

// Inserts `card` into a list sorted by logic value then byte, highest first (the order a full
// sort of the list would give).
void InsertSorted(uint8_t* list, int& count, uint8_t card) {
  const uint8_t lv = CLaiZiDouDiZhuGameLogic::GetCardLogicValue(card);
  int i = count;
  while (i > 0) {
    const uint8_t prev = list[i - 1];
    const uint8_t plv = CLaiZiDouDiZhuGameLogic::GetCardLogicValue(prev);
    if (plv > lv || (plv == lv && prev >= card)) break;
    list[i] = prev;
    --i;
  }
  list[i] = card;
  ++count;
}

// Remembers the answers of the check for plays already judged: many trials lead to the same
// play once their substitutes are given back.
class CheckCache {
 public:
  static constexpr int kEntries = 64;
  bool Find(const uint8_t* play, int count, bool& beats) const {
    for (int i = 0; i < used_; ++i) {
      if (counts_[i] == count && std::memcmp(plays_[i], play, count) == 0) {
        beats = beats_[i];
        return true;
      }
    }
    return false;
  }
  void Add(const uint8_t* play, int count, bool beats) {
    const int i = used_ < kEntries ? used_++ : next_++ % kEntries;
    std::memcpy(plays_[i], play, count);
    counts_[i] = count;
    beats_[i] = beats;
  }

 private:
  uint8_t plays_[kEntries][kLaiZiMaxCards] = {};
  int counts_[kEntries] = {};
  bool beats_[kEntries] = {};
  int used_ = 0;
  int next_ = 0;
};

}  // namespace

bool CLaiZiDouDiZhuGameLogic::SearchOutCard(const uint8_t* hand, int handCount,
                                            const uint8_t* turn, int turnCount, uint8_t* result,
                                            uint8_t* change) const {
  if (result == nullptr || change == nullptr) return false;
  std::memset(result, 0, kResultSize);
  if (!ValidList(hand, handCount) || !ValidList(turn, turnCount) || handCount == 0) return false;

  // 1. The hand's blocks at face value, and the turn's mask.
  LaiZiAnalyseResult blocks;
  AnalyseBlocks(hand, handCount, blocks);
  laizi_detail::PlaySummary turnSummary;
  laizi_detail::Summarize(*this, turn, turnCount, turnSummary);
  const uint32_t tm = turnSummary.mask;

  CheckCache cache;
  // A proposal stands when it beats the turn under these rules; against an empty turn, or one
  // these rules cannot read, any valid play leads.
  auto stands = [&](const uint8_t* play, int count) {
    bool beats = false;
    if (cache.Find(play, count, beats)) return beats;
    laizi_detail::PlaySummary s;
    if (ValidList(play, count)) laizi_detail::Summarize(*this, play, count, s);
    beats = tm == 0 ? s.mask != 0 : laizi_detail::Beats(turnSummary, turnCount, s, count);
    cache.Add(play, count, beats);
    return beats;
  };
  auto propose = [&](const uint8_t* play, const uint8_t* read, int count) {
    result[0] = static_cast<uint8_t>(count);
    std::memcpy(result + 1, play, count);
    std::memcpy(change, read, count);
    return true;
  };
  auto proposeIfStands = [&](const uint8_t* play, int count) {
    return stands(play, count) && propose(play, play, count);
  };

  const bool handHasRocket =
      handCount >= 2 && std::memchr(hand, 0x4F, handCount) && std::memchr(hand, 0x4E, handCount);
  static constexpr uint8_t kRocket[2] = {0x4F, 0x4E};

  // Only the rocket beats four wildcards; the substituted form of such a turn reads as nothing.
  if (tm & LaiZiMaskBit(LZ_FOUR_LAIZI)) {
    if (handHasRocket && proposeIfStands(kRocket, 2)) return true;
    std::memset(result, 0, kResultSize);
    return false;
  }

  // 2. A natural bomb on the table: the lowest higher natural four, else four wildcards, else
  // the rocket when the hand has no four.
  if (tm & LaiZiMaskBit(LZ_NATURAL_BOMB)) {
    if (blocks.fourCount > 0) {
      const uint8_t turnValue = GetCardLogicValue(turn[0]);
      const uint8_t* wildFour = nullptr;
      const uint8_t* pick = nullptr;
      for (int k = blocks.fourCount - 1; k >= 0 && pick == nullptr; --k) {
        const uint8_t* four = blocks.fourCards + 4 * k;
        if (IsLaiZiCard(four[0]))
          wildFour = four;
        else if (GetCardLogicValue(four[0]) > turnValue)
          pick = four;
      }
      if (pick == nullptr) pick = wildFour;
      if (pick != nullptr && proposeIfStands(pick, 4)) return true;
    } else if (handHasRocket && proposeIfStands(kRocket, 2)) {
      return true;
    }
  } else if ((tm & LaiZiMaskBit(LZ_SOFT_BOMB)) && blocks.fourCount > 0) {
    // 3. A soft bomb on the table: the highest four.
    if (proposeIfStands(blocks.fourCards, 4)) return true;
  }

  // 4. The plain search on the natural cards against the turn as read.
  uint8_t wilds[kLaiZiMaxWild];
  int wildCount = 0;
  for (int i = 0; i < handCount; ++i)
    if (IsLaiZiCard(hand[i])) wilds[wildCount++] = hand[i];
  uint8_t readTurn[kLaiZiMaxCards] = {};
  ChangeCard(tm, turn, turnCount, readTurn);
  uint8_t natural[kLaiZiMaxCards];
  std::memcpy(natural, hand, handCount);
  SortCardListEx(natural, handCount, 0);
  const int naturalCount = handCount - wildCount;
  std::memmove(natural, natural + wildCount, naturalCount);

  const CDouDiZhuGameLogic plain;
  uint8_t plainResult[kPlayBufferSize];
  const uint8_t plainTurnCount = static_cast<uint8_t>(turnCount);
  if (naturalCount > 0 &&
      plain.SearchOutCard(natural, static_cast<uint8_t>(naturalCount), readTurn, plainTurnCount,
                          plainResult) &&
      proposeIfStands(plainResult + 1, plainResult[0]))
    return true;

  // 5 to 7. Trials with one, two, then three substitutes; each substitute found in the play is
  // given back as one of the hand's wildcards, from the front of the list.
  auto trial = [&](const uint8_t* subs, int subCount) {
    uint8_t list[kLaiZiMaxCards];
    std::memcpy(list, natural, naturalCount);
    int count = naturalCount;
    for (int k = 0; k < subCount; ++k) InsertSorted(list, count, subs[k]);
    if (!plain.SearchOutCard(list, static_cast<uint8_t>(count), readTurn, plainTurnCount,
                             plainResult))
      return false;
    const int playCount = plainResult[0];
    const uint8_t* read = plainResult + 1;
    uint8_t play[kLaiZiMaxCards];
    std::memcpy(play, read, playCount);
    int used = 0;
    for (int i = 0; i < playCount && used < subCount && used < wildCount; ++i) {
      bool isSub = false;
      for (int k = 0; k < subCount; ++k) isSub |= play[i] == subs[k];
      if (isSub) play[i] = wilds[used++];
    }
    return stands(play, playCount) && propose(play, read, playCount);
  };
  if (wildCount >= 1)
    for (uint8_t a : kTrialOrder)
      if (const uint8_t subs[1] = {a}; trial(subs, 1)) return true;
  if (wildCount >= 2)
    for (uint8_t b : kTrialOrder)
      for (uint8_t a : kTrialOrder)
        if (const uint8_t subs[2] = {a, b}; trial(subs, 2)) return true;
  if (wildCount >= 3)
    for (uint8_t c : kTrialOrder)
      for (uint8_t b : kTrialOrder)
        for (uint8_t a : kTrialOrder)
          if (const uint8_t subs[3] = {a, b, c}; trial(subs, 3)) return true;

  // 8. Four wildcards, read as four of their own value.
  if (wildCount == 4 && !(tm & LaiZiMaskBit(LZ_ROCKET)) && stands(wilds, 4)) {
    const uint8_t sub = m_cbLaiZiValue;
    const uint8_t read[4] = {sub, sub, sub, sub};
    return propose(wilds, read, 4);
  }

  // 9. Nothing.
  std::memset(result, 0, kResultSize);
  return false;
}

}  // namespace GAME_LOGIC_LAIZIDOUDIZHU
