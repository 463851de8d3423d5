// Time of one robot decision: positions from random deals played out by the robot, the banker's
// opening lead with runs of triples, and an end game whose look-ahead runs to its step cap.
// The spread benchmark times every position once per round and reports the median and the worst.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "tests/doudizhu/test_rules_cards.h"  // card notation shared with the rule tests

using namespace GAME_LOGIC_DOUDIZHU;
using ddz_test::Cards;

namespace {

using ddz_test::H;
using ddz_test::Sorted;

// One decision: the table state (a copy of the logic object) and the call's arguments.
struct Position {
  std::unique_ptr<CDouDiZhuGameLogic> logic;
  Cards hand, turn;
  int16_t outSeat = -1, seat = 0;
};

Position Make(const CDouDiZhuGameLogic& state, const Cards& hand, const Cards& turn,
              int outSeat, int seat) {
  Position p;
  p.logic = std::make_unique<CDouDiZhuGameLogic>(state);
  p.hand = hand;
  p.turn = turn;
  p.outSeat = static_cast<int16_t>(outSeat);
  p.seat = static_cast<int16_t>(seat);
  return p;
}

void Decide(Position& p, uint8_t* result) {
  p.logic->SearchOutCardEx(p.hand.data(), static_cast<uint8_t>(p.hand.size()), p.turn.data(),
                           static_cast<uint8_t>(p.turn.size()), p.outSeat, p.seat, result);
}

// Every decision of 40 random deals played to the end by the robot.
std::vector<Position>& RandomPositions() {
  static std::vector<Position> positions = [] {
    std::vector<Position> out;
    CDouDiZhuGameLogic logic;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed);
      Cards deck(std::begin(cards::kDeck), std::end(cards::kDeck));
      std::shuffle(deck.begin(), deck.end(), rng);
      const int banker = static_cast<int>(seed % 3);
      std::vector<Cards> hands(3);
      for (int s = 0; s < 3; ++s)
        hands[s] = Cards(deck.begin() + 17 * s, deck.begin() + 17 * s + 17);
      hands[banker].insert(hands[banker].end(), deck.begin() + 51, deck.end());
      for (int s = 0; s < 3; ++s) {
        hands[s] = Sorted(hands[s]);
        logic.SetUserCard(static_cast<int16_t>(s), hands[s].data(),
                          static_cast<uint8_t>(hands[s].size()));
      }
      logic.SetBanker(static_cast<int16_t>(banker));
      Cards turn;
      int turnSeat = -1, seat = banker;
      for (int step = 0; step < 300; ++step) {
        out.push_back(Make(logic, hands[seat], turn, turnSeat, seat));
        uint8_t result[256];
        logic.SearchOutCardEx(hands[seat].data(), static_cast<uint8_t>(hands[seat].size()),
                              turn.data(), static_cast<uint8_t>(turn.size()),
                              static_cast<int16_t>(turnSeat), static_cast<int16_t>(seat), result);
        if (result[0] > 0) {
          const Cards play(result + 1, result + 1 + result[0]);
          for (uint8_t c : play)
            hands[seat].erase(std::find(hands[seat].begin(), hands[seat].end(), c));
          logic.RemoveUserCardData(static_cast<int16_t>(seat), play.data(),
                                   static_cast<uint8_t>(play.size()));
          if (hands[seat].empty()) break;
          turn = play;
          turnSeat = seat;
        }
        seat = (seat + 1) % 3;
        if (seat == turnSeat) {
          turn.clear();
          turnSeat = -1;
        }
      }
    }
    return out;
  }();
  return positions;
}

// The banker's opening lead with 20 cards and consecutive triples.
Position OpeningLead(const std::string& banker, const std::string& f1, const std::string& f2) {
  CDouDiZhuGameLogic logic;
  const Cards b = H(banker), a = H(f1), c = H(f2);
  logic.SetUserCard(0, b.data(), static_cast<uint8_t>(b.size()));
  logic.SetUserCard(1, a.data(), static_cast<uint8_t>(a.size()));
  logic.SetUserCard(2, c.data(), static_cast<uint8_t>(c.size()));
  logic.SetBanker(0);
  return Make(logic, b, {}, -1, 0);
}

Position ThreeTriples() {
  return OpeningLead("9 9 9 8 8 8 7 7 7 3 4 5 6 10 J Q K A 2 w",
                     "3 3 3 4 4 4 5 5 5 6 6 6 10 10 J J Q", "7 8 9 10 J Q Q K K K A A A 2 2 2 W");
}
Position FourTriples() {
  return OpeningLead("9 9 9 8 8 8 7 7 7 6 6 6 3 4 10 J Q K A 2",
                     "3 3 3 4 4 4 5 5 5 5 10 10 J J Q Q K", "6 7 8 9 10 J Q K K A A A 2 2 2 w W");
}

// The banker holds two beatable singles and many unbeatable plays that never empty the hand, so
// every safe-finish test runs the look-ahead to its step cap.
Position StepCapEndGame() {
  CDouDiZhuGameLogic logic;
  const Cards b = H("3 5 7 7 8 8 9 9 10 10 J J Q Q K K A A 2 2"), f1 = H("4"), f2 = H("6");
  logic.SetUserCard(0, b.data(), 20);
  logic.SetUserCard(1, f1.data(), 1);
  logic.SetUserCard(2, f2.data(), 1);
  logic.SetBanker(0);
  return Make(logic, b, {}, -1, 0);
}

void RunOne(benchmark::State& state, Position p) {
  uint8_t result[256];
  for (auto _ : state) {
    Decide(p, result);
    benchmark::DoNotOptimize(result[0]);
  }
  state.counters["cards_played"] = result[0];
  state.SetLabel("goal < 2000 us");
}

void BM_SearchOutCardEx_RandomDeals(benchmark::State& state) {
  // One iteration decides every position once; items_per_second gives the mean per decision.
  std::vector<Position>& ps = RandomPositions();
  uint8_t result[256];
  for (Position& p : ps) Decide(p, result);  // first calls make each object's tables
  for (auto _ : state) {
    for (Position& p : ps) {
      Decide(p, result);
      benchmark::DoNotOptimize(result[0]);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ps.size()));
  state.counters["positions"] = static_cast<double>(ps.size());
}
BENCHMARK(BM_SearchOutCardEx_RandomDeals)->Unit(benchmark::kMillisecond);

// Median and worst time per decision over the random positions (best of a few rounds each, so a
// scheduler hiccup does not count as the worst case).
void BM_SearchOutCardEx_RandomDealsSpread(benchmark::State& state) {
  std::vector<Position>& ps = RandomPositions();
  std::vector<double> best(ps.size(), 1e30);
  uint8_t result[256];
  for (auto _ : state) {
    for (size_t i = 0; i < ps.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      Decide(ps[i], result);
      const auto t1 = std::chrono::steady_clock::now();
      best[i] = std::min(best[i], std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  std::vector<double> sorted = best;
  std::sort(sorted.begin(), sorted.end());
  state.counters["median_us"] = sorted[sorted.size() / 2];
  state.counters["p99_us"] = sorted[sorted.size() * 99 / 100];
  state.counters["worst_us"] = sorted.back();
  state.counters["goal_worst_us"] = 2000;
  state.SetLabel("goal: every decision under 2 ms");
}
BENCHMARK(BM_SearchOutCardEx_RandomDealsSpread)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SearchOutCardEx_OpeningThreeTriples(benchmark::State& state) {
  RunOne(state, ThreeTriples());
}
BENCHMARK(BM_SearchOutCardEx_OpeningThreeTriples)->Unit(benchmark::kMicrosecond);

void BM_SearchOutCardEx_OpeningFourTriples(benchmark::State& state) {
  RunOne(state, FourTriples());
}
BENCHMARK(BM_SearchOutCardEx_OpeningFourTriples)->Unit(benchmark::kMicrosecond);

void BM_SearchOutCardEx_StepCapEndGame(benchmark::State& state) {
  RunOne(state, StepCapEndGame());
}
BENCHMARK(BM_SearchOutCardEx_StepCapEndGame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
