// Guan Dan robot decisions on full 27-card hands: a lead, and the answer to
// an opponent's single (the chain that searches the most).
#include <benchmark/benchmark.h>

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
    random.SetTime(static_cast<uint32_t>(d + 1));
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

}  // namespace

BENCHMARK_MAIN();
