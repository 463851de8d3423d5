// Shared soak test for the card-game robots and dealers: many seeded deals played to the end.
// At every step it checks that the play is held in the player's hand, has a valid type, beats
// the turn it answers (a lead may not pass), that no card appears or vanishes, and that every
// game ends within a bounded number of steps. The game is described by callbacks so each game's
// tests plug in their own rules and robot.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace soak {

using Cards = std::vector<uint8_t>;

struct Game {
  int seats = 3;
  // Deals the hands for one game (hands.size() == seats) and names the seat that leads.
  std::function<void(uint32_t seed, std::vector<Cards>& hands, int& leader)> deal;
  // The robot's answer: an empty list is a pass. turnSeat is -1 when the seat leads.
  std::function<Cards(int seat, const Cards& hand, const Cards& turn, int turnSeat)> play;
  // Play type check (the list is given as the robot returned it).
  std::function<bool(const Cards& play)> validType;
  // True when `play` beats `turn`.
  std::function<bool(const Cards& turn, const Cards& play)> beats;
  // Optional: told after every accepted play (to keep stored hands current); hand is after removal.
  std::function<void(int seat, const Cards& play, const Cards& handAfter)> played;
  // Optional: the game is over (default: some hand is empty).
  std::function<bool(const std::vector<Cards>& hands)> over;
  // Optional: who leads when every other active seat passed on `owner`'s play (default: owner if
  // it still holds cards, else the next seat holding cards).
  std::function<int(int owner, const std::vector<Cards>& hands)> nextLeader;
  int maxSteps = 2000;
};

struct Result {
  int games = 0;
  int plays = 0;
  int passes = 0;
  std::string failure;  // empty when every game passed every check
};

inline std::string Show(const Cards& cards) {
  std::ostringstream s;
  s << '{';
  for (size_t i = 0; i < cards.size(); ++i) {
    if (i) s << ' ';
    s << "0x" << std::hex << int(cards[i]);
  }
  s << '}';
  return s.str();
}

// Removes `play` from `hand` as a multiset; false (hand unchanged) when a card is not held.
inline bool TakeFrom(Cards& hand, const Cards& play) {
  Cards work = hand;
  for (uint8_t c : play) {
    auto it = std::find(work.begin(), work.end(), c);
    if (it == work.end()) return false;
    work.erase(it);
  }
  hand.swap(work);
  return true;
}

inline Result Run(const Game& g, int games, uint32_t firstSeed) {
  Result r;
  auto fail = [&](uint32_t seed, int step, const std::string& what) {
    std::ostringstream s;
    s << "seed " << seed << " step " << step << ": " << what;
    r.failure = s.str();
    return r;
  };
  for (int gi = 0; gi < games; ++gi) {
    const uint32_t seed = firstSeed + static_cast<uint32_t>(gi);
    std::vector<Cards> hands(g.seats);
    int leader = 0;
    g.deal(seed, hands, leader);
    if (static_cast<int>(hands.size()) != g.seats || leader < 0 || leader >= g.seats)
      return fail(seed, 0, "deal gave wrong seats or leader");
    Cards all;
    for (const Cards& h : hands) all.insert(all.end(), h.begin(), h.end());
    std::sort(all.begin(), all.end());
    Cards table;  // every card played so far
    auto isOver = [&] {
      if (g.over) return g.over(hands);
      return std::any_of(hands.begin(), hands.end(), [](const Cards& h) { return h.empty(); });
    };
    Cards turn;
    int turnSeat = -1;
    int seat = leader;
    int step = 0;
    while (!isOver()) {
      if (++step > g.maxSteps) return fail(seed, step, "game did not end");
      const bool leading = turnSeat < 0;
      const Cards play = g.play(seat, hands[seat], leading ? Cards{} : turn, turnSeat);
      if (play.empty()) {
        if (leading) return fail(seed, step, "seat " + std::to_string(seat) + " passed a lead");
        ++r.passes;
      } else {
        Cards hand = hands[seat];
        if (!TakeFrom(hand, play))
          return fail(seed, step, "seat " + std::to_string(seat) + " played " + Show(play) +
                                      " not held in " + Show(hands[seat]));
        if (!g.validType(play)) return fail(seed, step, "invalid play " + Show(play));
        if (!leading && !g.beats(turn, play))
          return fail(seed, step, Show(play) + " does not beat " + Show(turn));
        hands[seat] = hand;
        table.insert(table.end(), play.begin(), play.end());
        turn = play;
        turnSeat = seat;
        ++r.plays;
        if (g.played) g.played(seat, play, hands[seat]);
        if (isOver()) break;
      }
      // Next seat that still holds cards; when it is back at the play's owner, a new lead.
      int next = seat;
      for (int k = 0; k < g.seats; ++k) {
        next = (next + 1) % g.seats;
        if (!hands[next].empty() || next == turnSeat) break;
      }
      if (turnSeat >= 0 && next == turnSeat) {
        int lead = turnSeat;
        if (g.nextLeader) {
          lead = g.nextLeader(turnSeat, hands);
        } else if (hands[lead].empty()) {
          for (int k = 1; k <= g.seats; ++k) {
            lead = (turnSeat + k) % g.seats;
            if (!hands[lead].empty()) break;
          }
        }
        turnSeat = -1;
        turn.clear();
        next = lead;
      }
      seat = next;
      // Conservation: hands plus table are exactly the dealt cards.
      Cards now = table;
      for (const Cards& h : hands) now.insert(now.end(), h.begin(), h.end());
      std::sort(now.begin(), now.end());
      if (now != all) return fail(seed, step, "cards not conserved");
    }
    ++r.games;
  }
  return r;
}

}  // namespace soak
