// Time of one robot decision. The whole-deal benchmark plays deals as a game does: a fresh rules
// object per deal, every decision timed once, in order, the banker's opening lead first. The
// others time positions from such deals on objects that have decided them before (the spread one
// keeps each position's best round), the banker's opening lead with runs of triples, and an end
// game whose look-ahead runs to its step cap. Deals come from the game's own shuffle through the
// one random seam, so every run plays the same ones.
#include <benchmark/benchmark.h>
#include <malloc.h>        // malloc_trim
#include <sys/resource.h>  // getrusage: page faults taken by the decisions
#include <time.h>          // clock_gettime: the thread's own CPU time

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "tests/doudizhu/test_rules_cards.h"  // card notation shared with the rule tests

using namespace GAME_LOGIC_DOUDIZHU;
using ddz_test::Cards;

namespace {

using ddz_test::H;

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

// One deal number's hands (sorted) and banker, from the game's shuffle with the seam's clock set
// to the deal number.
struct Deal {
  std::vector<Cards> hands;
  int banker = 0;
};

Deal DealNumber(uint32_t number) {
  cards::ScriptedRandom source;
  source.SetSeedWord(number * 7919u);
  cards::ScopedRandomSource seam(source);
  CDouDiZhuGameLogic shuffler;
  uint8_t deck[kDeckCount];
  shuffler.RandCardList(deck, kDeckCount);
  const int banker = static_cast<int>(number % 3);
  return Deal{ddz_test::DealHands(deck, banker), banker};
}

// Plays the deal to its end with the robot at every seat on `logic` (whose table it sets up),
// calling `decide` for every decision in order; `decide` makes the play into the result buffer.
void PlayDeal(const Deal& deal, CDouDiZhuGameLogic& logic,
              const std::function<void(const Cards& hand, const Cards& turn, int turnSeat,
                                       int seat, uint8_t* result)>& decide) {
  std::vector<Cards> hands = deal.hands;
  for (int s = 0; s < 3; ++s)
    logic.SetUserCard(static_cast<int16_t>(s), hands[s].data(),
                      static_cast<uint8_t>(hands[s].size()));
  logic.SetBanker(static_cast<int16_t>(deal.banker));
  ddz_test::PlayOut(
      hands, deal.banker,
      [&](const Cards& hand, const Cards& turn, int turnSeat, int seat) {
        uint8_t result[256];
        decide(hand, turn, turnSeat, seat, result);
        const Cards play(result + 1, result + 1 + result[0]);
        if (!play.empty())
          logic.RemoveUserCardData(static_cast<int16_t>(seat), play.data(),
                                   static_cast<uint8_t>(play.size()));
        return play;
      },
      [] { return true; });
}

void Decide(CDouDiZhuGameLogic& logic, const Cards& hand, const Cards& turn, int turnSeat, int seat,
            uint8_t* result) {
  logic.SearchOutCardEx(hand.data(), static_cast<uint8_t>(hand.size()), turn.data(),
                        static_cast<uint8_t>(turn.size()), static_cast<int16_t>(turnSeat),
                        static_cast<int16_t>(seat), result);
}

// Every decision of 40 deals played to the end by the robot.
std::vector<Position>& RandomPositions() {
  static std::vector<Position> positions = [] {
    std::vector<Position> out;
    for (uint32_t number = 1; number <= 40; ++number) {
      CDouDiZhuGameLogic logic;
      PlayDeal(DealNumber(number), logic,
               [&](const Cards& hand, const Cards& turn, int turnSeat, int seat, uint8_t* result) {
                 out.push_back(Make(logic, hand, turn, turnSeat, seat));
                 Decide(logic, hand, turn, turnSeat, seat, result);
               });
    }
    return out;
  }();
  return positions;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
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

// Whole deals as a game plays them: each deal on a fresh rules object, each decision timed once
// in the order the game asks for it (so the first decisions pay for whatever the object sets up).
// The very first decision of the process also pays for memory the process has never touched.
// With the argument 1 the process hands its free memory back to the system before every deal, as
// a busy process (a script engine beside the robot) ends up doing.
// Microseconds of CPU time this thread has used: time taken by other processes on a loaded machine
// does not count, the kernel's work for the thread's page faults does.
double ThreadMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

void BM_SearchOutCardEx_WholeDealsFreshObject(benchmark::State& state) {
  constexpr uint32_t kDeals = 200;
  std::vector<Deal> deals;
  for (uint32_t number = 1; number <= kDeals; ++number) deals.push_back(DealNumber(number));
  std::vector<double> all, openings;
  double firstOpening = -1.0;
  long faults = 0;
  auto minorFaults = [] {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
  };
  for (auto _ : state) {
    for (const Deal& deal : deals) {
      if (state.range(0) != 0) malloc_trim(0);
      auto logic = std::make_unique<CDouDiZhuGameLogic>();
      bool opening = true;
      PlayDeal(deal, *logic,
               [&](const Cards& hand, const Cards& turn, int turnSeat, int seat, uint8_t* result) {
                 const long f0 = minorFaults();
                 const double t0 = ThreadMicros();
                 Decide(*logic, hand, turn, turnSeat, seat, result);
                 const double us = ThreadMicros() - t0;
                 faults += minorFaults() - f0;
                 all.push_back(us);
                 if (opening) openings.push_back(us);
                 if (firstOpening < 0.0) firstOpening = us;
                 opening = false;
               });
    }
  }
  state.counters["decisions"] = static_cast<double>(all.size());
  state.counters["page_faults_per_deal"] =
      static_cast<double>(faults) / static_cast<double>(deals.size());
  state.counters["median_us"] = Percentile(all, 0.5);
  state.counters["p99_us"] = Percentile(all, 0.99);
  state.counters["worst_us"] = Percentile(all, 1.0);
  state.counters["lead_median_us"] = Percentile(openings, 0.5);
  state.counters["lead_worst_us"] = Percentile(openings, 1.0);
  state.counters["lead_p90_us"] = Percentile(openings, 0.9);
  state.counters["first_lead_us"] = firstOpening;
  state.SetLabel("goals: worst < 2000 us, opening lead < 1000 us");
}
BENCHMARK(BM_SearchOutCardEx_WholeDealsFreshObject)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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
