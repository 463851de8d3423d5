// Guan Dan robot: chooses the lead of a computer-controlled seat and its
// answer to the cards on the table. Every decision starts from the hand
// split into combinations by the hand analysis, sorted with the robot order
// (weakest first within a type), and searches that list.
//
// Input that the rules cannot read gets a pass (result count 0): a hand or a
// turn of more than 28 cards, or holding bytes that are no card.
#pragma once

#include <cstdint>

#include "Classes/guandan/GuanDanAIHelper.h"
#include "Classes/guandan/GuanDanGameLogic.h"

// Rows of the bomb-chance table: which follow chain asks, and in which
// situation. "FromNext" rows are for a turn made by the next seat while the
// partner still holds cards.
enum class BombChanceRow : uint8_t {
  SingleGeneric = 0,
  SingleFromNext,
  PairGeneric,             // also a turn from next of jokers or the level value
  PairFromNextHigh,        // turn of A, J, Q or K from next
  TriplePairGeneric,
  TriplePairFromNextLevel,
  TriplePairFromNextHigh,
  SequenceGeneric,
  SequenceFromNext,
  BombAny,
};
constexpr int kBombChanceRows = 10;
constexpr int kBombChanceNever = 0;     // no bomb, and no roll
constexpr int kBombChanceAlways = 100;  // the bomb is played without a roll

// Percent chance that a bomb is played, by the cards the turn's maker still
// holds. Rows outside the table answer never.
int BombChance(BombChanceRow row, int makerCount);

class CGuanDanRobotAI {
 public:
  CGuanDanRobotAI();
  virtual ~CGuanDanRobotAI() = default;

  void SetGameLogic(const CGuanDanGameLogic* logic);

  // Rebuilds the analysed hand; false (hand left empty) when the hand cannot
  // be read (no game logic, over 28 cards, a byte that is no card).
  bool AnalyseHand(const uint8_t* cards, uint8_t count);

  // Both always answer true and leave a play or a pass in the result.
  bool PlayCardActive(const uint8_t* cards, uint8_t count, uint8_t nextSeatCount,
                      uint8_t prevSeatCount, uint8_t partnerCount, OutCardResult& result);
  bool PlayCardInActive(const uint8_t* cards, uint8_t count, int8_t seat, const uint8_t* turnCards,
                        uint8_t turnCount, int8_t turnSeat, uint8_t nextSeatCount,
                        uint8_t prevSeatCount, uint8_t partnerCount, OutCardResult& result);

  const CardComboList& AnalysedHand() const { return m_hand; }
  int8_t Seat() const { return m_seat; }

  // Lowest combination outside the excluded type (-1: none) and the bomb
  // class, with a pair or triple added as a lead; the weakest bomb when
  // nothing else is held and nothing was excluded.
  bool LeadLowest(const int histogram[kGuanDanTypeCount], CardComboList& out, int excludedType);

  // Pickers over the analysed hand.
  bool FindFirstOfType(int type, CardComboList& out) const;
  bool FindLastOfType(int type, CardComboList& out) const;
  // The turn is read as given (callers pass it with its wildcards read).
  // Type 9 stands for the whole bomb class. Nothing for a turn outside 1..27.
  bool FindWeakestBeating(const uint8_t* turn, uint8_t turnCount, int type,
                          CardComboList& out) const;
  bool FindStrongestBeating(const uint8_t* turn, uint8_t turnCount, int type,
                            CardComboList& out) const;
  bool FindWeakestBomb(CardComboList& out) const;
  bool FindTwoTriples(CardComboList& out) const;
  bool HasBigJokerOver(uint8_t card) const;
  bool HasSmallJokerOver(uint8_t card) const;
  bool FindLevelCardOver(uint8_t card, uint8_t& out) const;
  bool IsFinishingApartFromBombs() const;

  // Predicates over a type histogram.
  static bool HasOnlyTriples(const int h[kGuanDanTypeCount]);
  static bool HasTriplesAndBombs(const int h[kGuanDanTypeCount]);
  static bool HasOnlySingles(const int h[kGuanDanTypeCount]);
  static bool HasSinglesAndBombs(const int h[kGuanDanTypeCount]);
  static bool HasOnlyPairs(const int h[kGuanDanTypeCount]);
  static bool HasPairsAndBombs(const int h[kGuanDanTypeCount]);
  static bool HasOnlyBombs(const int h[kGuanDanTypeCount]);
  static bool HasOneTripleAndBombs(const int h[kGuanDanTypeCount]);
  static bool HasOneSingleAndBombs(const int h[kGuanDanTypeCount]);
  static bool HasOnePairAndBombs(const int h[kGuanDanTypeCount]);

  static bool IsBombClass(int type) {
    return type == GD_TYPE_STRAIGHT_FLUSH || type == GD_TYPE_BOMB || type == GD_TYPE_FOUR_JOKERS;
  }

  // Plays the whole analysed hand when it is a finishing hand.
  bool PlayAllIfFinishing(OutCardResult& result) const;

 private:
  // What one following play knows about the table.
  struct Table {
    uint8_t turn[kGuanDanMaxCards] = {};  // sorted, wildcards read
    uint8_t turnCount = 0;
    uint8_t turnType = GD_TYPE_INVALID;
    int turnSeat = -1;
    int next = 0, prev = 0;  // seats N and P
    int nextCount = 0, prevCount = 0, partnerCount = 0;
    int makerCount = 0;
    bool FromNext() const { return turnSeat == next; }
    bool FromPrev() const { return turnSeat == prev; }
    bool Generic() const { return FromPrev() || (FromNext() && partnerCount == 0); }
    bool NextWithPartnerIn() const { return FromNext() && partnerCount != 0; }
    bool CloseToFinishing() const;
  };

  void CountTypes();
  bool Play(const CardComboList& list, OutCardResult& result) const;
  bool Play(const CardCombo& combo, OutCardResult& result) const;
  static bool PlayCard(uint8_t card, OutCardResult& result);
  static bool PlayCards(const uint8_t* cards, uint8_t count, OutCardResult& result);
  // The combination's cards sorted and read through the wildcards.
  uint8_t Readable(const CardCombo& combo, uint8_t* out) const;
  uint8_t HighestCard() const;
  bool WholeHandBeats(const Table& t) const;
  bool PlayWeakestBomb(OutCardResult& result) const;
  bool RollBomb(BombChanceRow row, int makerCount) const;
  bool PlayBombByChance(BombChanceRow row, int makerCount, OutCardResult& result) const;
  // Top cards of the last combination of each type in order, the first that
  // beats the turn.
  bool PlaySplit(const Table& t, const int* types, int typeCount, int take,
                 OutCardResult& result) const;
  bool HasJokerOver(uint8_t joker, uint8_t card) const;

  bool LeadWhenOpponentHasThree(OutCardResult& result);
  bool LeadWhenOpponentHasTwo(OutCardResult& result);
  bool LeadWhenOpponentHasOne(OutCardResult& result);
  bool LeadForPartnerTwo(OutCardResult& result);
  bool LeadForPartnerOne(OutCardResult& result);

  bool FollowPartner(const Table& t, OutCardResult& result) const;
  bool BeatOpponent(const Table& t, OutCardResult& result) const;
  bool FollowSingle(const Table& t, OutCardResult& result) const;
  bool FollowSingleUrgent(const Table& t, OutCardResult& result) const;
  bool FollowSingleNormal(const Table& t, OutCardResult& result) const;
  bool FollowPairUrgent(const Table& t, OutCardResult& result) const;
  bool FollowPairGuardOne(const Table& t, OutCardResult& result) const;
  bool FollowPairNormal(const Table& t, OutCardResult& result) const;
  bool FollowTripleFirst(const Table& t, OutCardResult& result) const;
  bool BuildTriplePair(const Table& t, OutCardResult& result) const;
  bool FollowTriplePairUrgent(const Table& t, OutCardResult& result) const;
  bool FollowTriplePairNormal(const Table& t, OutCardResult& result) const;
  bool FollowSequenceUrgent(const Table& t, OutCardResult& result) const;
  bool FollowSequenceNormal(const Table& t, OutCardResult& result) const;
  bool FollowBombUrgent(const Table& t, OutCardResult& result) const;
  bool FollowBombNormal(const Table& t, OutCardResult& result) const;

  const CGuanDanGameLogic* m_gameLogic = nullptr;
  CGuanDanAIHelper m_helper;
  ComboSorter m_sorter;
  CardComboList m_hand;
  int8_t m_seat = -1;
  int m_types[kGuanDanTypeCount] = {};
};
