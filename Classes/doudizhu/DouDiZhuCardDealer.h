// Controlled dealer for Dou Di Zhu: builds one whole 54-card deal that is random but shaped.
//
// The dealer thinks in rank indexes (0..12 = 3, 4, .., K, A, 2; 13 small joker; 14 big joker) and
// holds every pile as a row of counts per rank index; card bytes appear only when a deal is written
// out. All random numbers come from the shared random seam (Classes/common/Random.h): the
// generator is reseeded from the clock plus the process's deal count at every deal.
#pragma once

#include <cstdint>

namespace ddz_dealer {

constexpr int kRankCount = 15;       // rank indexes 0..14
constexpr int kSuitedRanks = 13;     // rank indexes 0..12 have four suits
constexpr int kFirstHighRank = 11;   // A and above count as high
constexpr int kSmallJokerRank = 13;
constexpr int kBigJokerRank = 14;
constexpr int kMaxEntries = 20;      // entries per combination kind (a row never holds more cards)
constexpr int kKindCount = 13;       // kinds 0..12, numbered like the play types

// Card value (low nibble of the card byte) of each rank index.
extern const uint8_t CardRankOrder[kRankCount];

// Combination kinds produced by the analysis (same numbers as the play types).
enum ComboKind : uint8_t {
  kKindSingle = 1,
  kKindPair = 2,
  kKindTriple = 3,
  kKindStraight = 4,
  kKindPairRun = 5,
  kKindPlane = 6,
  kKindTripleSingles = 7,
  kKindTriplePairs = 8,
  kKindBomb = 11,
  kKindRocket = 12,
};

// Counts per rank index of one pile of cards.
struct RankRow {
  int8_t n[kRankCount];

  int8_t& operator[](int r) { return n[r]; }
  int8_t operator[](int r) const { return n[r]; }
  int Total() const;
};

// All entries of one kind. Entry byte 0 is the (lowest) rank index; for straights, pair runs,
// planes and winged triples `length` is the number of cards, pairs or triples; winged entries
// carry one wing rank per triple in bytes 1..length.
struct ComboGroup {
  uint8_t kind;
  int8_t count;
  int8_t length[kMaxEntries];
  int8_t entries[kMaxEntries][kMaxEntries];
};

struct HandAnalysis {
  ComboGroup groups[kKindCount];

  // Empties every group (only the counts: entries past a count are never read).
  void Clear();
};

// Which suits of each rank index are already written out in one deal.
using SuitUsed = bool[4];

class CDouDiZhuCardDealer {
 public:
  static CDouDiZhuCardDealer* GetInstance();
  virtual ~CDouDiZhuCardDealer() = default;

  // Writes 54 bytes to `cards`: seat 0's 17 cards, seat 1's, seat 2's, then the 3 bottom cards.
  // `level` is clamped to 0..5; a favoured seat outside 0..2 becomes a random seat.
  // A bottom seat outside 0..2 (or a null buffer) is refused: the result is false, `cards` (when
  // given) receives the unshuffled deck, and neither the generator nor the deal count moves.
  bool Deal(uint8_t* cards, int32_t level, int8_t favouredSeat, uint8_t bottomSeat,
            bool improveFavoured, bool improveBottom);

  // Hand analysis: the best of three extraction orders.
  void AnalyseRow(HandAnalysis& out, const RankRow& row) const;
  static bool IsBetterAnalysis(const HandAnalysis& a, const HandAnalysis& b);
  static int CountWeakCombos(const HandAnalysis& h);

  // Trades. Each moves as many cards one way as the other, so pile sizes and the number of cards
  // per rank over all piles never change.
  void ImproveSeat(int seat, int partner, int bottomSeat, RankRow rows[3], RankRow& bottom);
  void ExchangeWeakCards(HandAnalysis& seatRec, const HandAnalysis& partnerRec, RankRow& seatRow,
                         RankRow& partnerRow);
  void TradeForPair(HandAnalysis& seatRec, const HandAnalysis& partnerRec, RankRow& seatRow,
                    RankRow& partnerRow, int limit);
  void TradeForTriple(HandAnalysis& seatRec, RankRow& seatRow, RankRow& partnerRow, int limit);
  // Rebuilds `bottom` from the strong cards of `row` + `bottom`; `hint` is a rank index whose
  // cards are favoured for the bottom, or -1 for none.
  void ImproveWithPool(RankRow& row, RankRow& bottom, int hint);

  // Draws a random suit not yet used, marks it and returns it; -1 when all four are used.
  static int PickFreeSuit(SuitUsed used);

 private:
  CDouDiZhuCardDealer() = default;
};

}  // namespace ddz_dealer

using ddz_dealer::CDouDiZhuCardDealer;
