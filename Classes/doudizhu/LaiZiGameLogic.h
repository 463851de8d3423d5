// Lai Zi Dou Di Zhu rules: plain Dou Di Zhu with one wildcard value whose cards may stand for any
// value from ace to king.
//
// A play is typed by the set of its readings (the play with every wildcard read as some value):
// the type mask has bit t set when some reading is of type t. Card lists are at most 20 valid card
// bytes; a longer list, an invalid byte or more than four wildcards (impossible with one deck) gets
// the "nothing" result: mask 0, false, an output left cleared or a list left as it was.
#pragma once

#include <cstdint>

namespace GAME_LOGIC_LAIZIDOUDIZHU {

// Reading types; the mask bit of type t is 1 << t.
enum LaiZiType : uint8_t {
  LZ_INVALID = 0,
  LZ_SINGLE = 1,
  LZ_PAIR = 2,
  LZ_THREE = 3,
  LZ_STRAIGHT = 4,
  LZ_PAIR_STRAIGHT = 5,
  LZ_THREE_STRAIGHT = 6,
  LZ_THREE_WITH_SINGLES = 7,
  LZ_THREE_WITH_PAIRS = 8,
  LZ_FOUR_WITH_SINGLES = 9,
  LZ_FOUR_WITH_PAIRS = 10,
  LZ_SOFT_BOMB = 11,
  LZ_NATURAL_BOMB = 12,
  LZ_FOUR_LAIZI = 13,
  LZ_ROCKET = 14,
};

constexpr uint32_t LaiZiMaskBit(int type) { return type <= 0 ? 0u : 1u << type; }

constexpr int kLaiZiMaxCards = 20;   // longest hand or play
constexpr int kLaiZiMaxWild = 4;     // one deck holds four cards of a value

// Block analysis of one list: groups of equal logic value, highest first, cards inside a group in
// descending byte order. Groups of five or more are left out. Appending never writes past the
// arrays: a group that no longer fits is not stored (with lists of at most 20 cards into a fresh
// analysis, everything fits).
struct LaiZiAnalyseResult {
  int32_t fourCount = 0;
  int32_t threeCount = 0;
  int32_t pairCount = 0;
  int32_t singleCount = 0;
  uint8_t fourCards[kLaiZiMaxCards] = {};
  uint8_t threeCards[kLaiZiMaxCards] = {};
  uint8_t pairCards[kLaiZiMaxCards] = {};
  uint8_t singleCards[kLaiZiMaxCards] = {};
};

// What the readings of one type give: for each kind of block, its cards as the first reading (in
// scan order) that holds that kind shows them, and the highest logic value of that kind over every
// reading of the type (0 when no reading holds that kind).
struct LaiZiReadings {
  bool found = false;         // the play has a reading of the type
  LaiZiAnalyseResult first;   // per kind, the blocks of the first reading holding that kind
  uint8_t maxFour = 0;
  uint8_t maxThree = 0;
  uint8_t maxPair = 0;
  uint8_t maxSingle = 0;
};

class CLaiZiDouDiZhuGameLogic {
 public:
  CLaiZiDouDiZhuGameLogic() = default;
  virtual ~CLaiZiDouDiZhuGameLogic() = default;

  // Wildcard value: card & 0x0F, ace to king; 0 means no card is a wildcard (also what a joker
  // or a byte of value 0, 14 or 15 sets, since wildcards stand only for ace to king).
  void SetLaiZiCard(uint8_t card) {
    const uint8_t value = card & 0x0F;
    m_cbLaiZiValue = value >= 1 && value <= 13 ? value : 0;
  }
  uint8_t GetLaiZiValue() const { return m_cbLaiZiValue; }
  bool IsLaiZiCard(uint8_t card) const {
    return m_cbLaiZiValue != 0 && (card & 0x0F) == m_cbLaiZiValue;
  }

  static uint8_t GetCardLogicValue(uint8_t card);
  static uint8_t GetCardColor(uint8_t card) { return card & 0xF0; }
  static bool IsValidCard(uint8_t card);
  int CountLaiZi(const uint8_t* cards, int count) const;

  // Type mask of a play (0: no valid reading).
  uint32_t GetCardType(const uint8_t* cards, int count) const;
  // True when the play `next` beats the play `first`.
  bool CompareCard(const uint8_t* first, const uint8_t* next, int firstCount, int nextCount) const;
  // Writes into `out` (room for 20 cards) the play as its wildcards are read for the first type of
  // the mask in the order natural bomb, soft bomb, then types 1 to 10.
  void ChangeCard(uint32_t mask, const uint8_t* cards, int count, uint8_t* out) const;

  // Mode 0: logic value then byte, highest first; mode 1: fours, threes, pairs, singles. Then the
  // wildcards move to the front.
  void SortCardListEx(uint8_t* cards, int count, int mode) const;
  // The same without moving the wildcards.
  static void SortByValue(uint8_t* cards, int count, int mode);
  // Straight runs of five or more, as the plain rules take them.
  static void GetAllLineCard(const uint8_t* cards, int count, uint8_t* out, int& outCount);
  // Appends the block analysis of the cards (wildcards at their own value).
  static void AnalyseBlocks(const uint8_t* cards, int count, LaiZiAnalyseResult& analysis);

  // Type of one reading given its analysis; `play` is the play the reading comes from (its
  // wildcards decide between soft bomb, natural bomb and four wildcards).
  uint8_t GetReadingType(const LaiZiAnalyseResult& analysis, const uint8_t* reading, int count,
                         const uint8_t* play) const;
  // Fills `readings` from every reading of the play of the given type (1 to 12).
  void EnumerateReadings(const uint8_t* cards, int count, LaiZiReadings& readings,
                         int type) const;

  static bool RemoveCard(const uint8_t* remove, int removeCount, uint8_t* from, int fromCount);
  static bool RemoveCardFromDeck(const uint8_t* remove, int removeCount, uint8_t* from,
                                 int fromCount);
  static uint32_t AddCardType(uint32_t mask, int type) {
    return type == 0 ? 0u : mask | LaiZiMaskBit(type);
  }

  // Dealing helpers; all randomness comes from the shared random seam.
  static uint8_t RandCard();
  void RandLaiZiCard();
  static void RandCardList(uint8_t* out, int count);
  static void RandHighCardList(uint8_t* out);  // 17 cards

  // Proposes a play for the hand against the turn (count 0: lead). `result` gets the count then
  // up to 20 cards as the hand holds them; `change` the same play as read (20 bytes).
  bool SearchOutCard(const uint8_t* hand, int handCount, const uint8_t* turn, int turnCount,
                     uint8_t* result, uint8_t* change) const;
  // A search on the wildcard hand itself, section by section; `turnRead` is the turn as read
  // (ChangeCard of the turn). A section's play is kept only when it beats the turn.
  bool SearchOutCardDirect(const uint8_t* hand, int handCount, const uint8_t* turn,
                           int turnCount, uint8_t* result, const uint8_t* turnRead) const;

 private:
  bool ValidList(const uint8_t* cards, int count) const;

  uint8_t m_cbLaiZiValue = 0;
};

}  // namespace GAME_LOGIC_LAIZIDOUDIZHU
