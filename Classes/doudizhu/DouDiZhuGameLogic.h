// Dou Di Zhu rules for three players: card typing and comparison, sorting and removal, the plain
// shuffle, the stored table state, the play search tables, the look-ahead and the plain search and
// bid. Plain computation on card byte arrays: no engine, script, socket, file or clock header
// (randomness and the clock come through the card_common random seam).
//
// Every public entry point checks its arguments: lists over 20 cards (54 for deck operations),
// seats outside 0..2 and bytes that are not cards get the operation's "nothing" result (type 0,
// false, an empty output, the state unchanged).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/common/Cards.h"

namespace GAME_LOGIC_DOUDIZHU {

constexpr int kMaxCards = cards::kMaxHandCards;  // a banker's hand; every list of this class
constexpr int kDeckCount = cards::kDeckCards;
constexpr int kSeatCount = 3;
constexpr int16_t kNoBanker = -1;  // banker seat until SetBanker stores a seat 0..2
constexpr int kPlayBufferSize = 256;  // play buffer: byte 0 the count (0 = pass), then the cards
// The plain shuffle's cut passes, each seeding the generator twice.
constexpr int kShufflePasses = 40;
constexpr uint32_t kShuffleSeeds = 2 * kShufflePasses;

// Play types.
enum CardType : uint8_t {
  CT_INVALID = 0,
  CT_SINGLE = 1,
  CT_DOUBLE = 2,
  CT_THREE = 3,
  CT_SINGLE_LINE = 4,
  CT_DOUBLE_LINE = 5,
  CT_THREE_LINE = 6,
  CT_THREE_TAKE_ONE = 7,
  CT_THREE_TAKE_TWO = 8,
  CT_FOUR_TAKE_ONE = 9,
  CT_FOUR_TAKE_TWO = 10,
  CT_BOMB_CARD = 11,
  CT_MISSILE_CARD = 12,
};
constexpr int kTypeCount = 13;

// Blocks of equal logic value of a sorted list, highest block first in each array.
struct CardAnalyseResult {
  int8_t fourCount;
  int8_t threeCount;
  int8_t pairCount;
  int8_t singleCount;
  uint8_t fourCards[kMaxCards];
  uint8_t threeCards[kMaxCards];
  uint8_t pairCards[kMaxCards];
  uint8_t singleCards[kMaxCards];
};

// Candidates of one play type. The count is wider than 8 bits because a 20-card hand can call for
// more than 127 plane candidates; an entry keeps the first kMaxTypeCandidates in adding order and
// drops the rest.
constexpr int kMaxTypeCandidates = 254;
struct OutCardTypeResult {
  uint8_t cardType;      // the type once a candidate is held, else 0
  int16_t resultCount;   // 0..kMaxTypeCandidates
  uint8_t cardCounts[kMaxTypeCandidates];
  uint8_t cardData[kMaxTypeCandidates][kMaxCards];
};

// One entry per play type. Only the counts are cleared between uses; candidates beyond
// resultCount hold stale bytes and are never read.
struct OutCardTypeResultSet {
  OutCardTypeResult entries[kTypeCount];
  OutCardTypeResult& operator[](int type) { return entries[type]; }
  const OutCardTypeResult& operator[](int type) const { return entries[type]; }
  void ClearCounts(int lastType = kTypeCount - 1) {
    for (int t = 0; t <= lastType; ++t) {
      entries[t].cardType = 0;
      entries[t].resultCount = 0;
    }
  }
};

// One position of the look-ahead: the seat's remaining hand and its lead table.
struct SearchState {
  uint8_t handCards[kMaxCards];
  uint8_t handCount;
  OutCardTypeResultSet typeResults;
};

// What the look-ahead has learnt within one robot decision, while the stored hands stay as they
// are: whether an opponent can beat a play (by the play's logic values in order), and how the
// search from a remaining hand ended (by the hand's cards). Entries of earlier decisions are told
// apart by their generation; a slot may be overwritten, which only costs the work again.
struct LookAheadMemo {
  static constexpr int kMaxHandSingles = kMaxCards;
  static constexpr int kBeatSlots = 4096;
  static constexpr int kTreeSlots = 8192;
  struct BeatEntry {
    uint64_t key0, key1;
    uint32_t generation;
    uint8_t unbeatable;
    uint8_t typePlusOne;  // the play's type plus one once worked out, else 0
  };
  struct TreeEntry {
    uint64_t key;
    uint32_t generation;
    uint16_t steps;  // look-ahead steps the search from the hand took
    uint8_t found;   // it ended by going out (else it ran out of plays)
  };
  // The leftover singles of the best split of a hand (by its cards), as the score reads them.
  static constexpr int kScoreSlots = 4096;
  struct ScoreEntry {
    uint64_t key;
    uint32_t generation;
    uint8_t singleCount;
    uint8_t singles[kMaxHandSingles];
  };
  BeatEntry beat[kBeatSlots];
  TreeEntry tree[kTreeSlots];
  ScoreEntry score[kScoreSlots];
  uint32_t generation;
};

class CDouDiZhuGameLogic {
 public:
  CDouDiZhuGameLogic();
  // A copy takes the table state (hands, bid hand, banker, play count) and starts with empty
  // search-state lists.
  CDouDiZhuGameLogic(const CDouDiZhuGameLogic& other);
  CDouDiZhuGameLogic& operator=(const CDouDiZhuGameLogic& other);
  virtual ~CDouDiZhuGameLogic();

  // ---- Card byte ----
  static uint8_t GetCardLogicValue(uint8_t card) { return cards::StandardLogicValue(card); }
  static uint8_t GetCardColor(uint8_t card) { return cards::CardColor(card); }
  static uint8_t GetCardValue(uint8_t card) { return cards::CardValue(card); }
  static bool IsValidCard(uint8_t card) { return cards::IsValidCard(card); }

  // ---- Rules ----
  bool AnalyseBlocks(const uint8_t* cards, uint8_t count, CardAnalyseResult& out) const;
  uint8_t GetCardType(const uint8_t* cards, uint8_t count) const;
  // True when `next` beats `first` (first = the play on the table).
  bool CompareCard(const uint8_t* first, const uint8_t* next, uint8_t firstCount,
                   uint8_t nextCount) const;
  // Mode 0: logic value, then card byte, highest first. Mode 1: then fours, threes, pairs, singles.
  void SortCardList(uint8_t* cards, uint8_t count, uint8_t mode) const;
  bool RemoveCard(const uint8_t* remove, uint8_t removeCount, uint8_t* from,
                  uint8_t fromCount) const;
  bool RemoveCardFromDeck(const uint8_t* remove, uint8_t removeCount, uint8_t* from,
                          uint8_t fromCount) const;

  // ---- Dealing (through the random seam) ----
  void RandCardList(uint8_t* out, uint8_t count);
  uint8_t RandCard();
  void RandHighCardList(uint8_t* out /* 20 */);
  void DealShapedHand(uint8_t* hand /* 17 */, uint8_t* rest /* 37 */);

  // ---- Stored table state ----
  void SetUserCard(int16_t seat, const uint8_t* cards, uint8_t count);
  void SetBackCard(int16_t seat, const uint8_t* cards, uint8_t count);
  void SetLandScoreCardData(const uint8_t* cards, uint8_t count);
  void SetBanker(int16_t seat);
  void RemoveUserCardData(int16_t seat, const uint8_t* cards, uint8_t count);

  const uint8_t* GetUserCards(int16_t seat) const;  // nullptr for a seat outside 0..2
  uint8_t GetUserCardCount(int16_t seat) const;      // 0 for a seat outside 0..2
  const uint8_t* GetLandScoreCards() const { return m_cbLandScoreCardData; }
  int16_t GetBanker() const { return m_wBankerUser; }
  uint32_t GetBankerOutCardCount() const { return m_lBankerOutCardCount; }
  static bool IsValidSeat(int16_t seat) { return seat >= 0 && seat < kSeatCount; }

  // ---- Play search ----
  void CollectBombs(const uint8_t* cards, uint8_t count, uint8_t* out, uint8_t& outCount) const;
  void CollectTriples(const uint8_t* cards, uint8_t count, uint8_t* out, uint8_t& outCount) const;
  void CollectPairs(const uint8_t* cards, uint8_t count, uint8_t* out, uint8_t& outCount) const;
  void CollectSingles(const uint8_t* cards, uint8_t count, uint8_t* out, uint8_t& outCount) const;
  void GetAllLineCard(const uint8_t* cards, uint8_t count, uint8_t* out, uint8_t& outCount) const;
  // Appends every k-combination (k <= 10) of the `available` items at `source` as 10-byte rows,
  // stopping at maxRows rows.
  void Combinations(uint8_t* row, int depth, uint8_t (*rows)[10], int& rowCount,
                    const uint8_t* source, int need, int available, int k, int maxRows) const;
  // Appends every order of items[k..n-1] (n <= 4) as 4-byte rows, stopping at maxRows rows.
  void Permutations(uint8_t* items, int k, int n, uint8_t (*rows)[4], int& rowCount,
                    int maxRows) const;
  // Every play of the hand that beats the turn, by type (entries 0..11 cleared first).
  void SearchAllOutCardTypes(const uint8_t* hand, uint8_t count, const uint8_t* turn,
                             uint8_t turnCount, OutCardTypeResultSet& table) const;
  // Every lead of the hand, by type (entries 0..11 cleared first).
  void SearchAllLeadCardTypes(const uint8_t* hand, uint8_t count,
                              OutCardTypeResultSet& table) const;
  // Leftover-singles score of the hand after the play, 0..25 (lower is better). outSingles (20
  // bytes) receives the best order's singles, outSingleCount their number.
  uint8_t MinPlayCount(const uint8_t* hand, uint8_t count, const uint8_t* play, uint8_t playCount,
                       uint8_t* outSingles = nullptr, uint8_t* outSingleCount = nullptr) const;
  bool SearchFourWithTwoSingles(const uint8_t* hand, uint8_t count, const uint8_t* other,
                                uint8_t otherCount, uint8_t* result /* 256 */) const;
  bool HasUnmatchedPlay(int16_t seat) const;

  // ---- Look-ahead ----
  void PushSearchState(const SearchState& state);
  void PopSearchState();
  void ResetSearchStates();
  SearchState* GetTopSearchState();
  bool IsSearchStackEmpty() const { return m_ActiveStates.empty(); }
  size_t SearchStatePoolSize() const { return m_StatePool.size(); }
  bool IsUnbeatable(int16_t seat, const uint8_t* cards, uint8_t count) const;
  bool IsSafePlay(int16_t seat, const uint8_t* play, uint8_t playCount, const uint8_t* hand,
                  uint8_t handCount, uint8_t finishing) const;
  bool SearchSafeFinish(int16_t seat, const uint8_t* play, uint8_t playCount, uint8_t finishing);
  bool SearchSafeFinishRecursive(int16_t seat, const uint8_t* play, uint8_t playCount,
                                 const uint8_t hands[kSeatCount][kMaxCards],
                                 const uint8_t counts[kSeatCount], uint8_t finishing) const;

  // ---- Plain search and bid ----
  bool SearchOutCard(const uint8_t* hand, uint8_t handCount, const uint8_t* turn,
                     uint8_t turnCount, uint8_t* result /* 256 */) const;
  uint8_t LandScore(int16_t seat, uint8_t score) const;
  bool SearchSplitBomb(const uint8_t* first, uint8_t firstCount, const uint8_t* second,
                       uint8_t secondCount, uint8_t* out, uint8_t& outCount,
                       uint8_t minimum) const;
  void SearchOutCardFromTwoLists(const uint8_t* first, uint8_t firstCount, const uint8_t* second,
                                 uint8_t secondCount, const uint8_t* turn, uint8_t turnCount,
                                 uint8_t* result /* 256 */) const;

 private:
  // Unchecked forms used inside the class once the public entry has validated its arguments.
  uint8_t TypeOf(const uint8_t* cards, int count) const;
  bool Beats(const uint8_t* first, int firstCount, const uint8_t* next, int nextCount) const;
  void SortCards(uint8_t* cards, int count) const;
  void AllOutTypes(const uint8_t* hand, int count, const uint8_t* turn, int turnCount,
                   OutCardTypeResultSet& table) const;
  void AllLeadTypes(const uint8_t* hand, int count, OutCardTypeResultSet& table) const;
  bool Unbeatable(int16_t seat, const uint8_t* cards, int count,
                  const uint8_t hands[kSeatCount][kMaxCards], const uint8_t counts[kSeatCount],
                  OutCardTypeResultSet& scratch) const;
  bool SafePlay(int16_t seat, const uint8_t* play, int playCount, const uint8_t* hand,
                int handCount, uint8_t finishing, const uint8_t hands[kSeatCount][kMaxCards],
                const uint8_t counts[kSeatCount], OutCardTypeResultSet& scratch) const;
  // SafePlay once the play is known to be unbeatable, on the hand sorted and its bombs.
  bool SafeUnbeatenPlay(int16_t seat, uint8_t playType, const uint8_t* play, int playCount,
                        const uint8_t* sorted, int handCount, const uint8_t* bombs,
                        int bombCount, uint8_t finishing,
                        const uint8_t hands[kSeatCount][kMaxCards],
                        const uint8_t counts[kSeatCount]) const;
  bool SafeFinishRecursive(int16_t seat, const uint8_t* play, int playCount,
                           const uint8_t hands[kSeatCount][kMaxCards],
                           const uint8_t counts[kSeatCount], uint8_t finishing,
                           OutCardTypeResultSet& scratch) const;
  SearchState* PushEmptySearchState();
  // A robot decision starts (the memo learns afresh) and ends.
  void BeginDecision();
  void EndDecision() { m_ActiveMemo = nullptr; }
  // The memo while a decision runs, else null.
  LookAheadMemo* ActiveMemo() const { return m_ActiveMemo; }
  int BestSplitSingles(const uint8_t* work, int count, uint8_t* outSingles, uint8_t* outSingleCount,
                       LookAheadMemo::ScoreEntry* entry) const;
  // The answer kept for the play; `slot`, when given, gets the play's entry.
  bool MemoUnbeatable(LookAheadMemo& memo, int16_t seat, const uint8_t* cards, int count,
                      OutCardTypeResultSet& scratch,
                      LookAheadMemo::BeatEntry** slot = nullptr) const;
  // Unbeatable against the stored hands and, for a play that is, its type: within a decision the
  // type is kept with the answer, as the look-ahead meets the same plays in many hands.
  bool UnbeatableWithType(int16_t seat, const uint8_t* cards, int count,
                          OutCardTypeResultSet& scratch, uint8_t* type) const;

  uint8_t m_cbAllCardData[kSeatCount][kMaxCards];  // seat hands, sorted
  uint8_t m_cbLandScoreCardData[kMaxCards];        // bid hand, sorted
  uint8_t m_cbUserCardCount[kSeatCount];
  int16_t m_wBankerUser;
  uint32_t m_lBankerOutCardCount;
  // Records of the look-ahead stack. An object's first records come from its workspace, and all
  // go back there with the object, so a new object reuses memory that earlier ones touched.
  std::vector<std::unique_ptr<SearchState>> m_StatePool;     // free records
  std::vector<std::unique_ptr<SearchState>> m_ActiveStates;  // look-ahead stack, top last
  // The decisions' working memory: the look-ahead memo, the strategies' candidate tables and the
  // answer table of IsUnbeatable. None of it outlives a call, so an object takes a set from the
  // thread's pool on first use (short-lived instances that never search stay cheap) and gives it
  // back when it goes; a copy starts without. The thread's first object fills the pool with one.
  struct Workspace;
  struct WorkspaceReturn {
    void operator()(Workspace* workspace) const;
  };
  mutable std::unique_ptr<Workspace, WorkspaceReturn> m_Workspace;
  Workspace& Work() const;
  // This thread's spare workspaces; null while the thread ends.
  struct ThreadSpares;
  static ThreadSpares* Spares();
  // The first object made on a thread readies one workspace for it, every page touched, so the
  // thread's first decision does not pay for fresh memory.
  static void PrepareThreadWorkspace();
  // Records left in the workspace by the objects that used it before.
  std::unique_ptr<SearchState> TakeSpareSearchState();
  // Leaves the records in the workspace, up to what one search can use; the rest are freed.
  void GiveBackSearchStates(std::vector<std::unique_ptr<SearchState>>& records);
  OutCardTypeResultSet& Scratch() const;
  LookAheadMemo* m_ActiveMemo = nullptr;  // while a decision runs
  bool m_MemoEnabled = true;

  // ==== Robot play (DouDiZhuRobot.cpp) ====
 public:
  // About what an object that has searched holds besides itself (its workspace), for an owner
  // that tells a collector what a dropped object would give back.
  static std::size_t WorkspaceBytes();
  bool HoldsWorkspace() const { return m_Workspace != nullptr; }
  // The robot seat's play: a lead when turnCount is 0, else an answer to the turn that outSeat
  // played. Always true; byte 0 of the 256-byte result is the count (0 = pass). A seat outside
  // 0..2, a call before SetBanker, an invalid list or an invalid turn give a pass.
  bool SearchOutCardEx(const uint8_t* hand, uint8_t count, const uint8_t* turn, uint8_t turnCount,
                       int16_t outSeat, int16_t robotSeat, uint8_t* result /* 256 */);
  // Whether decisions keep the look-ahead memo (on by default). Off, every look-ahead runs in
  // full; the plays chosen are the same either way.
  void SetLookAheadMemo(bool enabled) { m_MemoEnabled = enabled; }
  // Seat strategies; the hand is sorted highest first and the banker is set.
  void BankerLead(const uint8_t* hand, uint8_t count, uint8_t* result);
  void BankerFollow(const uint8_t* hand, uint8_t count, int16_t outSeat, const uint8_t* turn,
                    uint8_t turnCount, uint8_t* result);
  void BeforeBankerLead(const uint8_t* hand, uint8_t count, int16_t robotSeat, uint8_t* result);
  void AfterBankerLead(const uint8_t* hand, uint8_t count, int16_t robotSeat, uint8_t* result);
  void BeforeBankerFollow(const uint8_t* hand, uint8_t count, int16_t outSeat,
                          const uint8_t* turn, uint8_t turnCount, uint8_t* result);
  void AfterBankerFollow(const uint8_t* hand, uint8_t count, int16_t outSeat, const uint8_t* turn,
                         uint8_t turnCount, uint8_t* result);

 private:
  // Candidate tables of the strategies, in the workspace; every use clears the counts it reads.
  static constexpr int kRobotTableCount = 6;
  OutCardTypeResultSet& RobotTable(int index);
  // ==== end of robot play ====
};

}  // namespace GAME_LOGIC_DOUDIZHU
