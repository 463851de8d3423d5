// Guan Dan hand analysis: splits a hand into playable combinations, scores
// the split, and offers the small services shared by the robot and the
// dealer (flattening, type counts, seeding and shuffling).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Classes/guandan/GuanDanGameLogic.h"

// One combination of a decomposition; entries beyond count are 0.
struct CardCombo {
  int8_t type = 0;
  int8_t count = 0;
  uint8_t cards[kGuanDanMaxCards] = {};
};
using CardComboList = std::vector<CardCombo>;

// One way to take a five-card straight out of a hand. Two candidates of one
// pass conflict when they share a card byte: one AND of their masks (bit
// value index * 4 + colour index).
struct StraightCandidate {
  uint32_t id = 0;
  uint8_t cards[5] = {};
  uint8_t count = 0;
  uint64_t mask = 0;

  bool ConflictsWith(const StraightCandidate& other) const { return (mask & other.mask) != 0; }
};
using StraightCandidateList = std::vector<StraightCandidate>;

// Combination types, earliest sorting first.
using ComboPriority = std::array<uint8_t, kGuanDanTypeCount>;
extern const ComboPriority kDealerComboPriority;
extern const ComboPriority kRobotComboPriority;

class CGuanDanAIHelper;

// Sorter for leads: strongest first within a type, except bombs (weakest first).
struct LeadComboSorter {
  explicit LeadComboSorter(const ComboPriority& order) : priority(order) {}
  void SetGameLogic(const CGuanDanGameLogic* logic) { gameLogic = logic; }
  bool operator()(const CardCombo& a, const CardCombo& b) const;

  const CGuanDanGameLogic* gameLogic = nullptr;
  ComboPriority priority;
};

// Sorter with the weakest combination of a type first.
struct ComboSorter {
  explicit ComboSorter(const ComboPriority& order) : priority(order) {}
  void SetGameLogic(const CGuanDanGameLogic* logic) { gameLogic = logic; }
  bool operator()(const CardCombo& a, const CardCombo& b) const;

  const CGuanDanGameLogic* gameLogic = nullptr;
  ComboPriority priority;
};

class CGuanDanAIHelper {
 public:
  CGuanDanAIHelper();
  virtual ~CGuanDanAIHelper() = default;

  void SetGameLogic(const CGuanDanGameLogic* logic);
  const CGuanDanGameLogic* GetGameLogic() const { return m_gameLogic; }

  // Chooses the best-scoring decomposition of the hand, then places the
  // wildcards and adds the jokers. False (out empty) without a game logic or
  // when the lists hold non-card bytes, bad counts or more than 28 cards.
  bool AnalyseHand(CardComboList& out, const CardComboList& jokers,
                   const CardComboList& wildcards, const CardComboList& hand) const;

  int HandScore(const CardComboList& combos) const;
  int ComboScore(const CardCombo& combo) const;
  // False for an empty list.
  static bool IsFinishingHand(const CardComboList& combos);
  static void CountCombosByType(const CardComboList& combos, int counters[kGuanDanTypeCount]);
  // Both refuse (false, count 0) a combination or total beyond 28 cards.
  bool ComboToCards(const CardCombo& combo, uint8_t* out, uint8_t& outCount) const;
  bool CombosToCards(const CardComboList& combos, uint8_t* out, uint8_t& outCount) const;
  static int CountCards(const CardComboList& combos);
  static bool IsTriplePairMatch(const CardCombo& a, const CardCombo& b);
  bool SplitOutWildcards(const CardCombo& combo, CardComboList& wildcards,
                         CardComboList& rest) const;
  static bool CheckDistribution(const CardDistribution& dist);

  static void Seed();
  // Nothing for a count of 0 or above 108.
  static void Shuffle(uint8_t* cards, uint8_t count);

  static bool CompareLeadCombo(const CGuanDanGameLogic& logic, const ComboPriority& priority,
                               const CardCombo& a, const CardCombo& b);
  static bool CompareCombo(const CGuanDanGameLogic& logic, const ComboPriority& priority,
                           const CardCombo& a, const CardCombo& b);

  void SortCombos(CardComboList& combos) const;
  bool HasWildcard(const CardCombo& combo) const;
  int GetTypePriority(uint8_t type) const;
  static uint8_t GetCardValue(uint8_t card) { return card & 0x0F; }
  static uint8_t GetCardColor(uint8_t card) { return card & 0xF0; }

  // The six extractors, in the order a decomposition applies them. Each takes
  // what it appends out of the distribution.
  static void TakeCombo(CardDistribution& dist, const CardCombo& combo);
  static void ExtractBombs(CardDistribution& dist, CardComboList& out);
  static void ExtractTripleStraights(CardDistribution& dist, CardComboList& out);
  static void ExtractTriples(CardDistribution& dist, CardComboList& out);
  static void ExtractPairStraights(CardDistribution& dist, CardComboList& out);
  static void ExtractPairs(CardDistribution& dist, CardComboList& out);
  static void ExtractSingles(CardDistribution& dist, CardComboList& out);
  // Takes each candidate of the group whose five cards are all still present.
  void ExtractCandidate(CardDistribution& dist, const std::vector<const StraightCandidate*>& group,
                        CardComboList& out) const;

  static void FindStraightCandidates(CardDistribution& dist, StraightCandidateList& out);
  static void CollectStraightCandidates(const uint8_t* cards, uint8_t count,
                                        StraightCandidateList& out);

  void PlaceWildcards(const CardComboList& wildcards, CardComboList& combos) const;
  static void AddJokers(const CardComboList& jokers, CardComboList& combos);

  // Process-wide counters; the setter exists for tests of the wrap.
  static uint32_t SeedCounter();
  static void SetSeedCounter(uint32_t value);
  static uint32_t CandidateCounter();

 private:
  void Decompose(const CardDistribution& dist, const std::vector<const StraightCandidate*>& group,
                 CardComboList& out) const;

  LeadComboSorter m_sorter;
  const CGuanDanGameLogic* m_gameLogic = nullptr;
};
