// Guan Dan robot decisions on full 27-card hands: a lead, and the answer to
// an opponent's single (the chain that searches the most).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanAIHelper.h"
#include "Classes/guandan/GuanDanRobotAI.h"

namespace {

struct Hand {
  uint8_t cards[27];
};

// Dealt hands from fixed seeds, so every run measures the same work.
std::vector<Hand> DealHands(const CGuanDanGameLogic& logic, int deals) {
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  std::vector<Hand> hands;
  for (int d = 0; d < deals; ++d) {
    random.SetSeedWord(static_cast<uint32_t>(d + 1));
    uint8_t deck[kGuanDanDeckSize];
    std::memcpy(deck, CardDeck108, sizeof deck);
    CGuanDanAIHelper::Seed();
    CGuanDanAIHelper::Shuffle(deck, kGuanDanDeckSize);
    for (int s = 0; s < 4; ++s) {
      Hand h;
      std::memcpy(h.cards, deck + 27 * s, 27);
      logic.SortCardList(h.cards, 27, 0);
      hands.push_back(h);
    }
  }
  return hands;
}

void BM_PlayCardActive27(benchmark::State& state) {
  CGuanDanGameLogic logic;
  CGuanDanRobotAI robot;
  robot.SetGameLogic(&logic);
  const std::vector<Hand> hands = DealHands(logic, 16);
  size_t i = 0;
  OutCardResult r;
  for (auto _ : state) {
    const Hand& h = hands[i++ % hands.size()];
    robot.PlayCardActive(h.cards, 27, 27, 27, 27, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlayCardActive27)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlayCardInActive27(benchmark::State& state) {
  CGuanDanGameLogic logic;
  CGuanDanRobotAI robot;
  robot.SetGameLogic(&logic);
  const std::vector<Hand> hands = DealHands(logic, 16);
  // A scripted source keeps the chance rolls off the C library generator.
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  const uint8_t turn[] = {0x0D};  // single king from the previous seat
  size_t i = 0;
  OutCardResult r;
  for (auto _ : state) {
    const Hand& h = hands[i++ % hands.size()];
    robot.PlayCardInActive(h.cards, 27, 1, turn, 1, 0, 27, 20, 27, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlayCardInActive27)->Repetitions(5)->ReportAggregatesOnly(true);

// Per-hand times over many deals (best of three runs each): the median, the
// 99th percentile and the slowest hand of both decisions.
void BM_RobotSpread27(benchmark::State& state) {
  CGuanDanGameLogic logic;
  CGuanDanRobotAI robot;
  robot.SetGameLogic(&logic);
  const std::vector<Hand> hands = DealHands(logic, 64);
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  const uint8_t turn[] = {0x0D};
  const bool lead = state.range(0) == 0;
  std::vector<double> micros(hands.size());
  OutCardResult r;
  for (auto _ : state) {
    for (size_t i = 0; i < hands.size(); ++i) {
      double best = 1e30;
      for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        if (lead) {
          robot.PlayCardActive(hands[i].cards, 27, 27, 27, 27, r);
        } else {
          robot.PlayCardInActive(hands[i].cards, 27, 1, turn, 1, 0, 27, 20, 27, r);
        }
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r);
        best = std::min(best, std::chrono::duration<double, std::micro>(stop - start).count());
      }
      micros[i] = best;
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_RobotSpread27)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// 27 cards of seven consecutive values: the most straight candidates a hand
// can offer the analysis.
void BM_PlayCardInActiveStraightHeavy(benchmark::State& state) {
  CGuanDanGameLogic logic;
  CGuanDanRobotAI robot;
  robot.SetGameLogic(&logic);
  uint8_t hand[27];
  int n = 0;
  for (int face = 3; face <= 9; ++face) {
    for (int c = 0; c < 4 && n < 27; ++c) hand[n++] = static_cast<uint8_t>(face | (c << 4));
  }
  cards::ScriptedRandom random;
  cards::ScopedRandomSource use(random);
  const uint8_t turn[] = {0x0D};
  OutCardResult r;
  for (auto _ : state) {
    robot.PlayCardInActive(hand, 27, 1, turn, 1, 0, 27, 20, 27, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_PlayCardInActiveStraightHeavy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
