// Whole controlled deals with the C library's generator, as the client runs them.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Classes/guandan/GuanDanCardDealer.h"
#include "Classes/guandan/GuanDanGameLogic.h"

namespace {

// Deal(4, 4, c): up to three straight flushes and three bombs planted, c weak-card redeals
// whenever the 25 % draw allows them.
void BM_Deal(benchmark::State& state) {
  CGuanDanGameLogic logic;
  CGuanDanCardDealer dealer;
  dealer.SetGameLogic(&logic);
  const int32_t redeals = static_cast<int32_t>(state.range(0));
  uint8_t cards[kGuanDanDeckSize];
  int seat = 0;
  int64_t failed = 0;
  for (auto _ : state) {
    failed += dealer.Deal(cards, 4, 4, redeals, seat, (seat + 2) % 4, 0) ? 0 : 1;
    seat = (seat + 1) % 4;
    benchmark::DoNotOptimize(cards);
  }
  if (failed != 0) state.SkipWithError("a deal failed");
  state.counters["deals/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Deal)->Arg(0)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
