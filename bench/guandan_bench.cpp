// Guan Dan hand analysis on dealt hands and on the hand with the most
// straight candidates (all four colours of seven neighbouring values).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <malloc.h>  // malloc_usable_size
#include <new>
#include <vector>

#include "Classes/common/Random.h"
#include "Classes/guandan/GuanDanAIHelper.h"
#include "Classes/guandan/GuanDanGameLogic.h"

// Heap use of the analysis: the replaced allocator keeps the live and the
// peak byte counts.
namespace {
// Both counts add malloc_usable_size, so they measure the block sizes malloc hands out, which can
// be larger than the sizes asked for.
size_t g_liveBytes = 0;
size_t g_peakBytes = 0;
}  // namespace

__attribute__((noinline)) void* operator new(size_t size) {
  // A zero-byte request asks malloc for one byte, so new still returns a distinct non-null
  // pointer.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  // Delete subtracts the same block's usable size, so g_liveBytes returns to its earlier value
  // once every block is freed.
  g_liveBytes += malloc_usable_size(block);
  // The peak only grows here; BM_AnalyseAdversarialHand resets it to the live count before it
  // measures.
  g_peakBytes = std::max(g_peakBytes, g_liveBytes);
  return block;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_liveBytes -= malloc_usable_size(p);
  std::free(p);
}
// The sized delete ignores the size and forwards, so both forms subtract the same usable size.
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// A hand split the way AnalyseHand takes it: jokers, wildcards and every other card, each as a
// single.
struct Prepared {
  CardComboList jokers, wildcards, hand;
};

CardCombo Single(uint8_t card) {
  CardCombo combo;
  combo.type = GD_TYPE_SINGLE;
  combo.count = 1;
  combo.cards[0] = card;
  return combo;
}

Prepared Prepare(const CGuanDanGameLogic& logic, const uint8_t* cards, int count) {
  Prepared p;
  for (int i = 0; i < count; ++i) {
    const uint8_t card = cards[i];
    // Jokers are tested first, so a card with high nibble 0x4 lands only in jokers, even if
    // IsWildcard would accept it.
    if ((card & 0xF0) == 0x40) {
      p.jokers.push_back(Single(card));
    } else if (logic.IsWildcard(card)) {
      p.wildcards.push_back(Single(card));
    } else {
      p.hand.push_back(Single(card));
    }
  }
  return p;
}

std::vector<Prepared> DealtHands(const CGuanDanGameLogic& logic, int deals) {
  cards::ScriptedRandom source;
  cards::ScopedRandomSource scope(source);
  // A fixed seed through the scripted source means every run deals the same hands.
  source.Seed(12345);
  std::vector<Prepared> hands;
  for (int d = 0; d < deals; ++d) {
    uint8_t deck[kGuanDanDeckSize];
    CGuanDanGameLogic::RandCardList(deck, kGuanDanDeckSize);
    // Seat s gets deck[27 × s] to deck[27 × s + 26]; 256 deals give 1,024 hands.
    for (int seat = 0; seat < 4; ++seat) hands.push_back(Prepare(logic, deck + seat * 27, 27));
  }
  return hands;
}

void BM_AnalyseDealtHand(benchmark::State& state) {
  CGuanDanGameLogic logic;
  CGuanDanAIHelper helper;
  helper.SetGameLogic(&logic);
  const std::vector<Prepared> hands = DealtHands(logic, 256);
  size_t i = 0;
  CardComboList out;
  for (auto _ : state) {
    // The index wraps modulo the hand count, so iterations cycle through all 1,024 hands.
    const Prepared& p = hands[i++ % hands.size()];
    helper.AnalyseHand(out, p.jokers, p.wildcards, p.hand);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AnalyseDealtHand)->Unit(benchmark::kMicrosecond);

// Each of 1,024 dealt hands timed on its own (best of three runs), reporting
// the median, the 99th percentile and the slowest hand.
void BM_AnalyseDealtHandSpread(benchmark::State& state) {
  CGuanDanGameLogic logic;
  CGuanDanAIHelper helper;
  helper.SetGameLogic(&logic);
  const std::vector<Prepared> hands = DealtHands(logic, 256);
  CardComboList out;
  std::vector<double> micros(hands.size());
  for (auto _ : state) {
    for (size_t i = 0; i < hands.size(); ++i) {
      // best starts far above any real time, so the first run always replaces it.
      double best = 1e30;
      for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        helper.AnalyseHand(out, hands[i].jokers, hands[i].wildcards, hands[i].hand);
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::micro>(stop - start).count());
      }
      micros[i] = best;
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  // With 1,024 hands the integer division gives index 1,013 here and index 512 for the median.
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_AnalyseDealtHandSpread)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AnalyseAdversarialHand(benchmark::State& state) {
  CGuanDanGameLogic logic;
  CGuanDanAIHelper helper;
  helper.SetGameLogic(&logic);
  std::vector<uint8_t> cards;
  // Faces 3 to 9 in four colours, c shifted into the high nibble, give 28 cards; pop_back drops
  // the last one (face 9, c = 3), leaving 27.
  for (int face = 3; face <= 9; ++face) {
    for (int c = 0; c < 4; ++c) cards.push_back(static_cast<uint8_t>(face | (c << 4)));
  }
  cards.pop_back();
  const Prepared p = Prepare(logic, cards.data(), static_cast<int>(cards.size()));
  CardComboList out;
  // The baseline is taken and the peak reset after setup, so the counter shows only the heap the
  // analysis loop adds above what is already live.
  const size_t base = g_liveBytes;
  g_peakBytes = g_liveBytes;
  for (auto _ : state) {
    helper.AnalyseHand(out, p.jokers, p.wildcards, p.hand);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["peak_heap_KB"] = static_cast<double>(g_peakBytes - base) / 1024.0;
}
BENCHMARK(BM_AnalyseAdversarialHand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
