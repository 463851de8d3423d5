// Card notation for the Dou Di Zhu rule tests: "3 3 4 10 J Q K A 2 w W" (w small joker, W big
// joker). Repeated values take the next colour (0x00, 0x10, 0x20, 0x30); "x13" writes a raw byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"

namespace ddz_test {

using Cards = std::vector<uint8_t>;
using GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic;

inline uint8_t Face(const std::string& t) {
  if (t == "A") return 1;
  if (t == "J") return 11;
  if (t == "Q") return 12;
  if (t == "K") return 13;
  return static_cast<uint8_t>(std::stoi(t));
}

// Cards in the order written (unsorted).
inline Cards Raw(const std::string& text) {
  Cards out;
  int used[16] = {};
  std::istringstream in(text);
  std::string t;
  while (in >> t) {
    if (t == "w") {
      out.push_back(0x4E);
    } else if (t == "W") {
      out.push_back(0x4F);
    } else if (t[0] == 'x') {
      out.push_back(static_cast<uint8_t>(std::stoi(t.substr(1), nullptr, 16)));
    } else {
      const uint8_t f = Face(t);
      out.push_back(static_cast<uint8_t>((used[f]++ % 4) * 16 + f));
    }
  }
  return out;
}

inline Cards Sorted(Cards c) {
  CDouDiZhuGameLogic logic;
  logic.SortCardList(c.data(), static_cast<uint8_t>(c.size()), 0);
  return c;
}

// Sorted cards from notation.
inline Cards H(const std::string& text) { return Sorted(Raw(text)); }

// Logic values, for readable comparisons.
inline std::vector<int> Values(const Cards& c) {
  std::vector<int> v;
  for (uint8_t b : c) v.push_back(CDouDiZhuGameLogic::GetCardLogicValue(b));
  return v;
}
inline std::vector<int> Values(const uint8_t* c, int n) { return Values(Cards(c, c + n)); }
inline std::vector<int> V(const std::string& text) { return Values(Raw(text)); }

// True when `part` is a sub-multiset of `whole`.
inline bool Holds(Cards whole, const Cards& part) {
  for (uint8_t c : part) {
    auto it = std::find(whole.begin(), whole.end(), c);
    if (it == whole.end()) return false;
    whole.erase(it);
  }
  return true;
}

inline uint8_t U8(size_t n) { return static_cast<uint8_t>(n); }

// The three hands a shuffled deck deals, sorted: 17 cards a seat, the last three to the banker.
inline std::vector<Cards> DealHands(const uint8_t* deck, int banker) {
  std::vector<Cards> hands(3);
  for (int s = 0; s < 3; ++s) hands[s] = Cards(deck + 17 * s, deck + 17 * s + 17);
  hands[banker].insert(hands[banker].end(), deck + 51, deck + GAME_LOGIC_DOUDIZHU::kDeckCount);
  for (Cards& h : hands) h = Sorted(h);
  return hands;
}

// Plays the hands to the end of the deal, the banker first. `decide(hand, turn, turnSeat, seat)`
// gives each play (empty: a pass) and takes it off the robots' table; the play leaves `hands`
// here. Ends when a hand is empty, after 300 steps, or when `keepGoing()` says no.
template <class Decide, class KeepGoing>
void PlayOut(std::vector<Cards>& hands, int banker, Decide&& decide, KeepGoing&& keepGoing) {
  Cards turn;
  turn.reserve(GAME_LOGIC_DOUDIZHU::kMaxCards);
  int turnSeat = -1, seat = banker;
  for (int step = 0; step < 300 && keepGoing(); ++step) {
    const Cards play = decide(hands[seat], turn, turnSeat, seat);
    if (!play.empty()) {
      for (uint8_t c : play) hands[seat].erase(std::find(hands[seat].begin(), hands[seat].end(), c));
      if (hands[seat].empty()) break;
      turn.assign(play.begin(), play.end());
      turnSeat = seat;
    }
    seat = (seat + 1) % 3;
    if (seat == turnSeat) {
      turn.clear();
      turnSeat = -1;
    }
  }
}

}  // namespace ddz_test
