// Guan Dan controlled dealer: deals the 108 cards into four hands of 27, with a random number of
// straight flushes and bombs planted in random hands, the rest from a shuffle, optional redeals of
// the weak low cards, and the best (and second-best) hand moved to chosen seats.
//
// Random steps go through the shared seam (Classes/common/Random.h), reseeded by the hand
// analysis's process-wide seed counter. The random arithmetic (the spread draw, the ranking and
// the seat moves) is exposed as pure functions.
#pragma once

#include <cstdint>

#include "Classes/guandan/GuanDanAIHelper.h"
#include "Classes/guandan/GuanDanGameLogic.h"

constexpr int kGuanDanSeats = 4;
constexpr int kGuanDanHandCards = 27;
// Redeals of the weak cards beyond this many are not run: each costs four hand analyses.
constexpr int kGuanDanMaxWeakRedeals = 20;

class CGuanDanCardDealer {
 public:
  CGuanDanCardDealer();
  virtual ~CGuanDanCardDealer();

  void SetGameLogic(const CGuanDanGameLogic* logic);

  // Writes seat 0's 27 sorted cards to cards[0..26], then seats 1, 2 and 3, and answers true.
  // a and b spread the numbers of straight flushes and bombs planted; c redeals of the weak cards
  // run when a 25 % draw allows them (c is clamped to 0..kGuanDanMaxWeakRedeals). seatA receives
  // the best hand and seatB the second-best; -1, or any value outside 0..3, moves nothing.
  // Answers false and leaves cards untouched without a game logic, for a null buffer, or when a
  // stage leaves the hands inconsistent. table is not used.
  bool Deal(uint8_t* cards, int32_t a, int32_t b, int32_t c, int32_t seatA, int32_t seatB,
            int32_t table);

  // Stages of a deal.
  bool AddCombo(int seat, const CardCombo& combo);
  bool PlaceCombo(const CardCombo& combo);
  bool BuildStraightFlush(CardCombo& out);
  bool BuildStraightFlushOfColour(CardCombo& out, int colour);
  bool BuildBomb(CardCombo& out);
  bool BuildStraightFlushes(int n);
  bool BuildBombs(int n);
  bool DealRest();
  bool ReanalyseSeats();
  bool ReshuffleWeakCombos();
  // Fills 108 bytes with the four hands in seat order; false (count 0) unless every seat holds
  // exactly 27 cards.
  bool WriteHands(uint8_t* cards, int& count) const;

  void ResetDeal();
  int CountSeatCards(int seat) const;
  bool IsWeakCombo(const CardCombo& combo) const;
  static bool IsJokerOrFlushCombo(const CardCombo& combo);

  // The combinations placed in a seat (seat taken modulo 4).
  const CardComboList& SeatCombos(int seat) const { return m_combos[seat & 3]; }
  const CardDistribution& Unplaced() const { return m_dist; }

  // The random arithmetic.
  // Candidates of the draw for spread n: n(n+1)/2 + 1 (1 for n <= 0), without overflow.
  static int64_t SpreadRange(int64_t n);
  // The count drawn for spread n and draw d: the smallest i in 0..n-1 with d < (i+1)(i+2)/2, 0
  // when there is none or n <= 0 (or d < 0).
  static int SpreadDraw(int64_t n, int64_t d);
  // Draws one random number and answers SpreadDraw for it.
  static int DrawSpread(int64_t n);
  // Seats by score, highest first; equal scores keep seat order.
  static void RankSeats(const int scores[kGuanDanSeats], int ranked[kGuanDanSeats]);
  // blocks[p] is the seat whose hand ends in block p after the best hand (ranked[0]) moves to
  // seatA and the second-best (ranked[1]) to seatB. A seat outside 0..3 moves nothing; seatB
  // equal to seatA keeps the best hand there.
  static void MoveSeats(const int ranked[kGuanDanSeats], int seatA, int seatB,
                        int blocks[kGuanDanSeats]);

 private:
  const CGuanDanGameLogic* m_gameLogic = nullptr;
  CGuanDanAIHelper m_helper;
  CardComboList m_combos[kGuanDanSeats];
  CardDistribution m_dist{};
};
