// Helpers shared by the dealer tests: a scripted random source, rows written as card names, and
// the invariants every deal must hold.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/doudizhu/DouDiZhuCardDealer.h"
#include "Classes/common/Cards.h"
#include "Classes/common/Random.h"

namespace ddz_dealer_test {

using ddz_dealer::RankRow;

// Plays back `draws`, then `zeros` zero draws, then the seam's own generator; a fixed clock.
class ScriptedSource {
 public:
  explicit ScriptedSource(const std::vector<int>& draws, int zeros = 0, uint32_t now = 1000) {
    for (int v : draws) random.Push(v);
    for (int i = 0; i < zeros; ++i) random.Push(0);
    random.SetSeedWord(now);
  }
  cards::ScriptedRandom random;

 private:
  cards::ScopedRandomSource scope_{random};
};

// A seeded generator for soak loops (the seam's generator follows every reseed of a deal).
class SeededSource {
 public:
  explicit SeededSource(uint32_t seed) {
    random.Seed(seed);
    random.SetSeedWord(seed * 7919u);
  }
  cards::ScriptedRandom random;

 private:
  cards::ScopedRandomSource scope_{random};
};

// "3 3 4 4 5 5": card names 3..10, J, Q, K, A, 2, and s / B for the small and big joker.
inline int RankOfName(const std::string& name) {
  static const char* kNames[15] = {"3", "4", "5", "6", "7", "8", "9", "10",
                                   "J", "Q", "K", "A", "2", "s", "B"};
  for (int r = 0; r < 15; ++r) {
    if (name == kNames[r]) return r;
  }
  ADD_FAILURE() << "unknown card name " << name;
  return 0;
}

inline RankRow Row(const std::string& names) {
  RankRow row{};
  std::istringstream in(names);
  std::string name;
  while (in >> name) ++row[RankOfName(name)];
  return row;
}

inline std::string RowText(const RankRow& row) {
  std::string out;
  for (int r = 0; r < 15; ++r) out += std::to_string(row[r]) + (r < 14 ? "," : "");
  return out;
}

// Rank index of a card byte, -1 for a byte that is no card.
inline int RankOfCard(uint8_t card) {
  if (card == 0x4E) return 13;
  if (card == 0x4F) return 14;
  int suit = card >> 4, value = card & 0x0F;
  if (suit > 3 || value < 1 || value > 13) return -1;
  return value >= 3 ? value - 3 : value + 10;  // A = 11, 2 = 12
}

inline RankRow RowOfCards(const uint8_t* cards, int n) {
  RankRow row{};
  for (int i = 0; i < n; ++i) {
    int r = RankOfCard(cards[i]);
    if (r >= 0) ++row[r];
  }
  return row;
}

// Every deal: a permutation of the 54-card deck; each seat in ascending rank order, a planted
// rocket (4E 4F) first; the bottom ascending.
inline ::testing::AssertionResult IsWellFormedDeal(const uint8_t* cards) {
  std::vector<uint8_t> got(cards, cards + 54), deck;
  for (int s = 0; s < 4; ++s) {
    for (int v = 1; v <= 13; ++v) deck.push_back(static_cast<uint8_t>(s * 16 + v));
  }
  deck.push_back(0x4E);
  deck.push_back(0x4F);
  std::sort(got.begin(), got.end());
  if (got != deck) return ::testing::AssertionFailure() << "not a permutation of the deck";
  for (int part = 0; part < 4; ++part) {
    const uint8_t* p = cards + part * 17;
    int n = part < 3 ? 17 : 3;
    int i = 0;
    if (part < 3 && p[0] == 0x4E && p[1] == 0x4F) i = 2;
    for (int prev = -1; i < n; ++i) {
      int r = RankOfCard(p[i]);
      if (r < prev) {
        return ::testing::AssertionFailure() << "part " << part << " out of order at " << i;
      }
      prev = r;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ddz_dealer_test

namespace ddz_dealer_test {

inline const char* CardName(int r) {
  static const char* kNames[15] = {"3", "4", "5", "6", "7", "8", "9", "10",
                                   "J", "Q", "K", "A", "2", "s", "B"};
  return r >= 0 && r < 15 ? kNames[r] : "?";
}

// "pairrun 3x3 | single 7": every kind that has entries, in kind order; straights, runs and
// planes show their length, winged entries their wings.
inline std::string Describe(const ddz_dealer::HandAnalysis& h) {
  static const char* kKind[13] = {"",      "single", "pair", "triple", "straight",
                                  "pairrun", "plane", "wing1", "wing2", "?9",
                                  "?10",   "bomb",   "rocket"};
  std::string out;
  for (int k = 1; k < 13; ++k) {
    const ddz_dealer::ComboGroup& g = h.groups[k];
    if (g.count == 0) continue;
    if (!out.empty()) out += " | ";
    out += kKind[k];
    if (k == ddz_dealer::kKindRocket) continue;
    for (int i = 0; i < g.count; ++i) {
      out += i == 0 ? " " : ",";
      out += CardName(g.entries[i][0]);
      if (k >= 4 && k <= 8 && (k < 7 || g.length[i] > 1)) out += "x" + std::to_string(g.length[i]);
      if (k == 7 || k == 8) {
        for (int w = 0; w < g.length[i]; ++w) out += std::string(w == 0 ? "+" : "/") + CardName(g.entries[i][1 + w]);
      }
    }
  }
  return out;
}

// The cards a record accounts for, per rank index.
inline RankRow CardsOf(const ddz_dealer::HandAnalysis& h) {
  RankRow row{};
  auto add = [&](int r, int n) { row[r] = static_cast<int8_t>(row[r] + n); };
  for (int k = 1; k < 13; ++k) {
    const ddz_dealer::ComboGroup& g = h.groups[k];
    for (int i = 0; i < g.count; ++i) {
      int r = g.entries[i][0], len = g.length[i];
      switch (k) {
        case 1: add(r, 1); break;
        case 2: add(r, 2); break;
        case 3: add(r, 3); break;
        case 4: for (int j = 0; j < len; ++j) add(r + j, 1); break;
        case 5: for (int j = 0; j < len; ++j) add(r + j, 2); break;
        case 6: for (int j = 0; j < len; ++j) add(r + j, 3); break;
        case 7:
        case 8:
          for (int j = 0; j < len; ++j) add(r + j, 3);
          for (int j = 0; j < len; ++j) add(g.entries[i][1 + j], k == 7 ? 1 : 2);
          break;
        case 11: add(r, 4); break;
        case 12: add(13, 1); add(14, 1); break;
        default: break;
      }
    }
  }
  return row;
}

inline bool SameRow(const RankRow& a, const RankRow& b) {
  for (int r = 0; r < 15; ++r) {
    if (a[r] != b[r]) return false;
  }
  return true;
}

// A random whole deck cut into three 17-card rows and a 3-card bottom (draws from `next`).
template <typename Next>
void RandomRows(Next next, RankRow rows[3], RankRow& bottom) {
  int list[54], n = 0;
  for (int r = 0; r < 15; ++r) {
    for (int c = 0; c < (r < 13 ? 4 : 1); ++c) list[n++] = r;
  }
  for (int i = n - 1; i > 0; --i) std::swap(list[i], list[next() % (i + 1)]);
  for (int s = 0; s < 3; ++s) {
    rows[s] = RankRow{};
    for (int c = 0; c < 17; ++c) ++rows[s][list[s * 17 + c]];
  }
  bottom = RankRow{};
  for (int c = 51; c < 54; ++c) ++bottom[list[c]];
}

}  // namespace ddz_dealer_test
