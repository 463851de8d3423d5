// Lai Zi rules on the longest scans: 20-card plays with four wildcards in front, and the search
// with three wildcards against a natural bomb.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Classes/doudizhu/LaiZiGameLogic.h"

namespace {

using GAME_LOGIC_LAIZIDOUDIZHU::CLaiZiDouDiZhuGameLogic;
using Cards = std::vector<uint8_t>;

// Wildcard value 5; the four fives lead every play.
const Cards kPairStraight = {0x05, 0x15, 0x25, 0x35, 0x0C, 0x1C, 0x0B, 0x1B, 0x0A, 0x1A,
                             0x09, 0x19, 0x08, 0x18, 0x07, 0x17, 0x06, 0x16, 0x04, 0x14};
// Five threes in a row (K to 9) with five singles: the wildcards complete J, 10 and 9.
const Cards kPlane = {0x05, 0x15, 0x25, 0x35, 0x0D, 0x1D, 0x2D, 0x0C, 0x1C, 0x2C,
                      0x0B, 0x1B, 0x0A, 0x1A, 0x09, 0x03, 0x04, 0x4E, 0x4F, 0x02};
// No reading at all: every scan runs to its end.
const Cards kNothing = {0x05, 0x15, 0x25, 0x35, 0x0D, 0x1D, 0x2D, 0x3D, 0x0C, 0x1C,
                        0x2C, 0x3C, 0x0B, 0x1B, 0x2B, 0x3B, 0x03, 0x13, 0x4E, 0x4F};

const Cards& PlayOf(int i) { return i == 0 ? kPairStraight : i == 1 ? kPlane : kNothing; }

CLaiZiDouDiZhuGameLogic Logic() {
  CLaiZiDouDiZhuGameLogic l;
  l.SetLaiZiCard(0x05);
  return l;
}

void BM_GetCardType(benchmark::State& state) {
  const CLaiZiDouDiZhuGameLogic l = Logic();
  const Cards& p = PlayOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(l.GetCardType(p.data(), 20));
}
BENCHMARK(BM_GetCardType)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_CompareCard(benchmark::State& state) {
  const CLaiZiDouDiZhuGameLogic l = Logic();
  const Cards& p = PlayOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(l.CompareCard(p.data(), p.data(), 20, 20));
}
BENCHMARK(BM_CompareCard)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ChangeCard(benchmark::State& state) {
  const CLaiZiDouDiZhuGameLogic l = Logic();
  const Cards& p = PlayOf(static_cast<int>(state.range(0)));
  const uint32_t mask = state.range(0) == 2 ? 0x7FEu : l.GetCardType(p.data(), 20);
  uint8_t out[20];
  for (auto _ : state) {
    l.ChangeCard(mask, p.data(), 20, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ChangeCard)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Three wildcards, no four above the bomb and no rocket: every trial runs, and each bomb the
// trials find is soft and refused. Arg 1 adds a natural three, so that every trial finds one.
void BM_SearchOutCard(benchmark::State& state) {
  const CLaiZiDouDiZhuGameLogic l = Logic();
  const Cards bomb = {0x0C, 0x1C, 0x2C, 0x3C};
  const Cards hands[2] = {
      {0x05, 0x15, 0x25, 0x4F, 0x02, 0x12, 0x01, 0x11, 0x0D, 0x1D,
       0x0B, 0x1B, 0x0A, 0x1A, 0x09, 0x19, 0x08, 0x07, 0x06, 0x04},
      {0x05, 0x15, 0x25, 0x4F, 0x02, 0x12, 0x22, 0x01, 0x11, 0x0D,
       0x1D, 0x0B, 0x1B, 0x0A, 0x1A, 0x09, 0x19, 0x08, 0x07, 0x06}};
  const Cards& hand = hands[state.range(0)];
  uint8_t result[21], change[20];
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.SearchOutCard(hand.data(), 20, bomb.data(), 4, result, change));
  }
}
BENCHMARK(BM_SearchOutCard)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
