// Deals per second of the controlled dealer, with the C library's generator as in the client.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Classes/doudizhu/DouDiZhuCardDealer.h"

namespace {

// Every iteration asks the shared dealer for a full deal at level 5 with both switches on, writing
// 54 cards into the same buffer, so the figure is the cost of one controlled deal.
void BM_DealLevel5BothSwitches(benchmark::State& state) {
  CDouDiZhuCardDealer* dealer = CDouDiZhuCardDealer::GetInstance();
  uint8_t deal[54];
  int seat = 0;
  for (auto _ : state) {
    dealer->Deal(deal, 5, static_cast<int8_t>(seat), 0, true, true);
    // The seat passed to the dealer goes 0, 1, 2, 0, … so the three seats are asked for equally
    // often.
    seat = (seat + 1) % 3;
    benchmark::DoNotOptimize(deal);
  }
  state.SetItemsProcessed(state.iterations());
  // With kIsRate the counter is divided by elapsed time, so it reads as deals per second.
  state.counters["deals/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DealLevel5BothSwitches);

void BM_DealPlain(benchmark::State& state) {
  CDouDiZhuCardDealer* dealer = CDouDiZhuCardDealer::GetInstance();
  uint8_t deal[54];
  for (auto _ : state) {
    // Seat 0 with both switches off gives a baseline against the switched deal above.
    dealer->Deal(deal, 5, 0, 0, false, false);
    benchmark::DoNotOptimize(deal);
  }
  state.counters["deals/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DealPlain);

void BM_AnalyseRow(benchmark::State& state) {
  CDouDiZhuCardDealer* dealer = CDouDiZhuCardDealer::GetInstance();
  // 3 4 5 6 7 7 8 8 8 9 10 J Q Q K A 2: straights, a triple and pairs compete.
  ddz_dealer::RankRow row{};
  const int ranks[] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 6, 7, 8, 9, 9, 10, 11, 12};
  // Each index counts the cards of that rank, so after this loop index 4 holds 2, index 5 holds 3,
  // index 9 holds 2 and every other listed index holds 1.
  for (int r : ranks) ++row[r];
  ddz_dealer::HandAnalysis h;
  for (auto _ : state) {
    dealer->AnalyseRow(h, row);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_AnalyseRow);

}  // namespace

BENCHMARK_MAIN();
