// Guan Dan card rules: logic values under a level value, sorting, block and
// distribution analysis, typing, comparison and wildcard substitution.
//
// Card lists are byte arrays with an 8-bit count. Every operation that copies
// or analyses a list takes at most kGuanDanMaxCards cards; lists that break a
// limit or hold a byte that is no card get the "nothing" answer (type 0,
// false, an untouched or zeroed result) instead of touching memory out of
// bounds.
#pragma once

#include <cstdint>

#include "Classes/common/Cards.h"

// Limits shared by the Guan Dan rules, the hand analysis, the robot and the
// dealer.
constexpr uint8_t kGuanDanMaxCards = 28;   // hands and plays
constexpr uint8_t kGuanDanMaxRun = 10;     // cards of one logic value
constexpr uint8_t kGuanDanMaxWildcards = 2;
constexpr uint8_t kGuanDanDeckSize = 108;
constexpr uint8_t kGuanDanValueCount = 15; // face values 1..15
constexpr uint8_t kGuanDanColorCount = 5;  // colour indexes 0..4

// Two decks of 52 suited cards and two jokers, back to back.
extern const uint8_t CardDeck108[kGuanDanDeckSize];

// Card types returned by GetCardType.
enum GuanDanCardType : uint8_t {
  GD_TYPE_INVALID = 0,
  GD_TYPE_SINGLE = 1,
  GD_TYPE_PAIR = 2,
  GD_TYPE_TRIPLE = 3,
  GD_TYPE_STRAIGHT = 4,
  GD_TYPE_PAIR_STRAIGHT = 5,    // three consecutive pairs
  GD_TYPE_TRIPLE_STRAIGHT = 6,  // two consecutive triples
  GD_TYPE_TRIPLE_WITH_PAIR = 7,
  GD_TYPE_STRAIGHT_FLUSH = 8,
  GD_TYPE_BOMB = 9,
  GD_TYPE_FOUR_JOKERS = 10,
};
constexpr int kGuanDanTypeCount = 11;

// Counts by face value. counts[v][c] is the number of cards of value index v
// (face value v + 1) and colour index c; counts[v][5] is the value's total.
struct CardDistribution {
  uint8_t total;
  uint8_t counts[kGuanDanValueCount][kGuanDanColorCount + 1];
};
constexpr int kDistValueTotal = kGuanDanColorCount;  // column of the value total

// Runs of equal logic value: blockCount[k] runs of exactly k + 1 cards, their
// cards back to back in blockCards[k].
struct CardBlockResult {
  uint8_t blockCount[kGuanDanMaxRun];
  uint8_t blockCards[kGuanDanMaxRun][kGuanDanMaxCards];
};

struct WildcardSplit {
  uint8_t wildcardCount;
  uint8_t otherCount;
  uint8_t wildcards[kGuanDanMaxWildcards];
  uint8_t others[kGuanDanMaxCards];
};

// A play found by a search: count 0 means a pass.
struct OutCardResult {
  uint8_t count;
  uint8_t cards[kGuanDanMaxCards];
};

class CGuanDanGameLogic {
 public:
  CGuanDanGameLogic();
  virtual ~CGuanDanGameLogic() = default;

  void SetMainValue(uint8_t value);
  uint8_t GetMainValue() const { return m_mainValue; }

  // A byte that is a card of the 108-card deck: colour 0..3 with face value
  // 1..13, or one of the two jokers.
  static bool IsValidCard(uint8_t card);
  static bool AreValidCards(const uint8_t* cards, uint8_t count);
  // A level card of colour 0x20.
  bool IsWildcard(uint8_t card) const;

  uint8_t GetCardLogicValue(uint8_t card) const;
  static uint8_t GetCardColorIndex(uint8_t card) { return card >> 4; }
  static int GetCardValueIndex(uint8_t card) { return (card & 0x0F) - 1; }
  static uint8_t MakeCard(uint8_t valueIndex, uint8_t colorIndex) {
    return static_cast<uint8_t>((valueIndex + 1) | (colorIndex << 4));
  }

  // Zero bytes are skipped; a byte outside the record's range (colour index 5
  // or more, face value 0) counts in the total only, so CheckDistribution
  // rejects the record.
  static void AnalyseDistribution(const uint8_t* cards, uint8_t count, CardDistribution& out);
  // The record stays zero for more than 28 cards or a run longer than 10.
  void AnalyseCardBlocks(const uint8_t* cards, uint8_t count, CardBlockResult& out) const;
  // Modes: 0 logic value, 1 by run length, 2 face value, 3 colour then logic
  // value. Other modes and lists over 28 cards are left as they are.
  void SortCardList(uint8_t* cards, uint8_t count, uint8_t mode) const;
  // The order of mode 0 for lists of any length (a whole pool of cards).
  void SortCardsByLogic(uint8_t* cards, int count) const;
  // Appends and sorts; false (nothing written) when the list would exceed 28
  // cards or the card is invalid.
  bool AddCard(uint8_t card, uint8_t* cards, uint8_t count) const;
  // False (record zeroed) for more than 28 cards or more than two wildcards.
  bool SplitWildcards(const uint8_t* cards, uint8_t count, WildcardSplit& out) const;
  static uint8_t GetSameColor(const uint8_t* cards, uint8_t count);
  bool IsConsecutive(const uint8_t* cards, uint8_t count, uint8_t groupSize) const;

  uint8_t GetCardType(const uint8_t* cards, uint8_t count) const;
  bool CompareSingle(uint8_t firstCard, uint8_t nextCard) const;
  static bool CompareStraight(const uint8_t* first, const uint8_t* next, uint8_t firstCount,
                              uint8_t nextCount);
  // True iff next beats first (the play on the table). False for lists that
  // break the limits or hold non-card bytes.
  bool CompareCard(const uint8_t* first, const uint8_t* next, uint8_t firstCount,
                   uint8_t nextCount) const;
  // Reads the wildcards of a sorted play as other cards. out has room for
  // count cards and may alias cards.
  bool SubstituteWildcards(const uint8_t* cards, uint8_t count, uint8_t* out) const;

  // count cards of the deck table in random order; nothing for 0 or above 108.
  static void RandCardList(uint8_t* out, uint8_t count);

  // ---- Combination search (GuanDanSearch.cpp) ----
  // Every search zeroes out before it writes and answers false with out empty
  // when it finds nothing. Hands and turns hold at most 28 cards; a list that
  // breaks the limits or holds a byte that is no card finds nothing.

  // Moves the cards of from that are not removed to its front (zero bytes are
  // dropped); false, with from unchanged, unless every card to remove is there.
  static bool RemoveCard(const uint8_t* remove, uint8_t removeCount, uint8_t* from,
                         uint8_t fromCount);
  // Key card that the extractors compare against for a sorted turn; 0 for a
  // turn without one. A sequence's key carries its top face value, the ace
  // (face value 1) standing for an ace-high top.
  uint8_t GetTurnKeyCard(const uint8_t* turn, uint8_t turnCount) const;

  // Single-purpose extractors; key card 0 means no key.
  bool SearchTripleWithPair(const uint8_t* hand, uint8_t count, uint8_t key,
                            OutCardResult& out) const;
  bool SearchSequence(const uint8_t* hand, uint8_t count, uint8_t key, uint8_t type,
                      OutCardResult& out) const;
  // Cards from the top face value down (the level value is not read).
  static bool SearchStraightFlush(const uint8_t* hand, uint8_t count, uint8_t key,
                                  OutCardResult& out);
  static bool SearchFourJokers(const uint8_t* hand, uint8_t count, OutCardResult& out);
  bool SearchWildcardSameValue(const uint8_t* hand, uint8_t count, uint8_t key, uint8_t size,
                               OutCardResult& out) const;
  bool SearchWildcardTripleWithPair(const uint8_t* hand, uint8_t count, uint8_t key,
                                    OutCardResult& out) const;
  bool SearchWildcardSequence(const uint8_t* hand, uint8_t count, uint8_t key, uint8_t type,
                              OutCardResult& out) const;
  bool SearchWildcardStraightFlush(const uint8_t* hand, uint8_t count, uint8_t key,
                                   OutCardResult& out) const;
  // A play that needs wildcards and beats the turn.
  bool SearchWildcardOutCard(const uint8_t* hand, uint8_t count, const uint8_t* turn,
                             uint8_t turnCount, OutCardResult& out) const;

  // The lowest play that beats the (wildcard-substituted) turn; an empty turn
  // asks for a lead.
  bool SearchOutCard(const uint8_t* hand, uint8_t count, const uint8_t* turn, uint8_t turnCount,
                     OutCardResult& out) const;
  // The lowest play of one type (0 to 9); in lead mode the turn is ignored.
  bool SearchOutCardByType(const uint8_t* hand, uint8_t count, uint8_t type, bool lead,
                           const uint8_t* turn, uint8_t turnCount, OutCardResult& out) const;
  // Whether and what to play on a turn by the player at turnSeat; false is a
  // pass. n is the caller's card count that the choice weighs.
  bool SearchFollowPlay(const uint8_t* hand, uint8_t count, uint16_t seat, const uint8_t* turn,
                        uint8_t turnCount, uint16_t turnSeat, uint8_t n,
                        OutCardResult& out) const;
  // What to lead; true with the lead in out for every non-empty valid hand.
  bool SearchLeadPlay(const uint8_t* hand, uint8_t count, uint8_t n, OutCardResult& out) const;
  // ---- end of combination search ----

 private:
  bool SubstituteTripleWithPair(const uint8_t* others, uint8_t otherCount, uint8_t wildcards,
                                uint8_t* out) const;
  bool SubstituteSequence(const uint8_t* others, uint8_t otherCount, uint8_t wildcards,
                          uint8_t groupSize, uint8_t* out) const;

  void BuildSortOrders();

  uint8_t m_mainValue = 2;
  // Sort orders of the level value in m_mainValue: logic value (modes 0 and 1) and colour then
  // logic value (mode 3).
  ::cards::CardOrder m_logicOrder;
  ::cards::CardOrder m_colourLogicOrder;
};
