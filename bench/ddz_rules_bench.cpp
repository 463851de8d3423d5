// Throughput of the Dou Di Zhu rules: typing, comparison, candidate tables, leftover score and
// the look-ahead at its step cap.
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

// A single rules object made on first use and shared by every benchmark that calls it; the
// step-cap benchmark builds its own instead because it needs hands set on the table.
CDouDiZhuGameLogic& Logic() {
  static CDouDiZhuGameLogic logic;
  return logic;
}

using ddz_test::H;
using ddz_test::Sorted;

// Takes the first n cards of a freshly shuffled deck, so the cards are distinct; n must not exceed
// the size of cards::kDeck.
Cards RandomHand(std::mt19937& rng, int n) {
  Cards deck(std::begin(cards::kDeck), std::end(cards::kDeck));
  std::shuffle(deck.begin(), deck.end(), rng);
  return Sorted(Cards(deck.begin(), deck.begin() + n));
}

// Plays of every type: lead-table candidates of random hands (half of them), random lists.
std::vector<Cards> RandomPlays(int count) {
  // A fixed seed makes the play set identical on every run, so timings can be compared between
  // runs.
  std::mt19937 rng(42);
  std::vector<Cards> plays;
  auto table = std::make_unique<OutCardTypeResultSet>();
  while (static_cast<int>(plays.size()) < count / 2) {
    const Cards hand = RandomHand(rng, 20);
    // One table is reused for every hand, so its counts are reset before each search fills it.
    table->ClearCounts();
    Logic().SearchAllLeadCardTypes(hand.data(), 20, *table);
    // Only types 1 to 11 are read, and only every fourth candidate of each, so no single long list
    // from one hand fills the lead half; a hand can still push the total past count / 2 before the
    // loop checks again.
    for (int t = 1; t <= 11; ++t)
      for (int c = 0; c < (*table)[t].resultCount; c += 4)
        plays.push_back(Sorted(Cards((*table)[t].cardData[c], (*table)[t].cardData[c] + (*table)[t].cardCounts[c])));
  }
  while (static_cast<int>(plays.size()) < count) plays.push_back(RandomHand(rng, 1 + rng() % 20));
  // Cuts the set to exactly count plays, dropping any overshoot.
  plays.resize(count);
  // Mixing the lead candidates with the random lists means a benchmark walking the set in order
  // meets types interleaved rather than in two blocks.
  std::shuffle(plays.begin(), plays.end(), rng);
  return plays;
}

void BM_GetCardType(benchmark::State& state) {
  const auto plays = RandomPlays(4096);
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index over the 4096 plays, which works only because 4096 is a power of
    // two and the set has exactly that many.
    const Cards& p = plays[i++ & 4095];
    benchmark::DoNotOptimize(Logic().GetCardType(p.data(), static_cast<uint8_t>(p.size())));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("sorted plays: stays as fast");
}
BENCHMARK(BM_GetCardType);

// Pairs each of the 4096 plays with another of the same size where one exists, so most pairs
// are compared by key rather than refused at once.
std::vector<std::pair<int, int>> SameSizePairs(const std::vector<Cards>& plays) {
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < 4096; ++i) {
    // The partner starts at (i·7 + 1) mod 4096, e.g. i = 1000 gives 7001 & 4095 = 2905, and moves
    // forward up to 64 slots looking for a play of the same size; if none is found, the last slot
    // tried is kept even though its size differs.
    int j = (i * 7 + 1) & 4095;
    for (int k = 0; k < 64 && plays[j].size() != plays[i].size(); ++k) j = (j + 1) & 4095;
    pairs.emplace_back(i, j);
  }
  return pairs;
}

void BM_CompareCard(benchmark::State& state) {
  const auto plays = RandomPlays(4096);
  const auto pairs = SameSizePairs(plays);
  size_t i = 0;
  for (auto _ : state) {
    const auto& [a, b] = pairs[i++ & 4095];
    benchmark::DoNotOptimize(Logic().CompareCard(plays[a].data(), plays[b].data(),
                                                 static_cast<uint8_t>(plays[a].size()),
                                                 static_cast<uint8_t>(plays[b].size())));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareCard);

// Plays as scripts and servers hand them over: the same play set, each play's cards shuffled.
std::vector<Cards> ShuffledPlays(int count) {
  std::vector<Cards> plays = RandomPlays(count);
  std::mt19937 rng(7);
  // A separate seed leaves the set of plays identical to RandomPlays' and changes only the order
  // of cards inside each play.
  for (Cards& p : plays) std::shuffle(p.begin(), p.end(), rng);
  return plays;
}

// Copy, sort and type an unsorted play, as KWutil.ddz_GetCardType does.
void BM_GetCardTypeUnsorted(benchmark::State& state) {
  const auto plays = ShuffledPlays(4096);
  size_t i = 0;
  uint8_t copy[kMaxCards];
  for (auto _ : state) {
    const Cards& p = plays[i++ & 4095];
    const auto n = static_cast<uint8_t>(p.size());
    // The stored play is copied first so that sorting does not change it and later passes still
    // see unsorted cards.
    std::memcpy(copy, p.data(), n);
    // Sorting sits inside the timed loop on purpose: the figure includes what a caller with
    // unsorted cards must pay before typing.
    Logic().SortCardList(copy, n, 0);
    benchmark::DoNotOptimize(Logic().GetCardType(copy, n));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("goal >= 8M plays/s");
}
BENCHMARK(BM_GetCardTypeUnsorted);

// Copy and sort both unsorted plays, then compare, as KWutil.ddz_CompareCard does.
void BM_CompareCardUnsorted(benchmark::State& state) {
  const auto plays = ShuffledPlays(4096);
  const auto pairs = SameSizePairs(plays);
  size_t i = 0;
  uint8_t a[kMaxCards], b[kMaxCards];
  for (auto _ : state) {
    const auto& [x, y] = pairs[i++ & 4095];
    const auto na = static_cast<uint8_t>(plays[x].size()), nb = static_cast<uint8_t>(plays[y].size());
    std::memcpy(a, plays[x].data(), na);
    std::memcpy(b, plays[y].data(), nb);
    Logic().SortCardList(a, na, 0);
    Logic().SortCardList(b, nb, 0);
    benchmark::DoNotOptimize(Logic().CompareCard(a, b, na, nb));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("goal >= 8M plays/s");
}
BENCHMARK(BM_CompareCardUnsorted);

// Random 17- or 20-card hands against random valid turns; reports the median call time.
void BM_SearchAllOutCardTypes_Random(benchmark::State& state) {
  std::mt19937 rng(3);
  const auto turns = RandomPlays(1024);
  std::vector<std::pair<Cards, Cards>> cases;
  for (int i = 0; i < 1024; ++i) {
    const Cards& t = turns[i];
    // Turns that type as 0 are dropped, so every case holds a typed turn and there can be fewer
    // than 1024 cases; hands alternate 17 and 20 cards by the parity of i.
    if (Logic().GetCardType(t.data(), static_cast<uint8_t>(t.size())) == 0) continue;
    // The hand is drawn on its own and may share cards with the turn.
    cases.emplace_back(RandomHand(rng, (i & 1) ? 17 : 20), t);
  }
  auto table = std::make_unique<OutCardTypeResultSet>();
  table->ClearCounts();
  std::vector<double> ns;
  size_t i = 0;
  for (auto _ : state) {
    const auto& [hand, turn] = cases[i++ % cases.size()];
    const auto t0 = std::chrono::steady_clock::now();
    Logic().SearchAllOutCardTypes(hand.data(), static_cast<uint8_t>(hand.size()), turn.data(),
                                  static_cast<uint8_t>(turn.size()), *table);
    const auto t1 = std::chrono::steady_clock::now();
    // Only the first 200000 call times are kept, to bound memory; later iterations still run but
    // are not sampled.
    if (ns.size() < 200000) ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    benchmark::DoNotOptimize(table->entries[1].resultCount);
  }
  // nth_element places the middle value without a full sort, which is enough for the median.
  std::nth_element(ns.begin(), ns.begin() + ns.size() / 2, ns.end());
  state.counters["median_ns"] = ns[ns.size() / 2];
}
BENCHMARK(BM_SearchAllOutCardTypes_Random);

void RunAnswer(benchmark::State& state, const Cards& hand, const Cards& turn) {
  auto table = std::make_unique<OutCardTypeResultSet>();
  table->ClearCounts();
  for (auto _ : state) {
    Logic().SearchAllOutCardTypes(hand.data(), static_cast<uint8_t>(hand.size()), turn.data(),
                                  static_cast<uint8_t>(turn.size()), *table);
    benchmark::DoNotOptimize(table->entries[7].resultCount);
  }
  // The count comes from the last call, so it shows how many candidates of that entry the fixed
  // hand produces.
  state.counters["candidates"] = table->entries[7].resultCount;
}

void BM_SearchAllOutCardTypes_ThreeTriples(benchmark::State& state) {
  // The banker's three consecutive triples from 7 to 9 face a turn of triples 3 and 4 with two
  // singles.
  RunAnswer(state, H("9 9 9 8 8 8 7 7 7 3 4 5 6 10 J Q K A 2 w"), H("3 3 3 4 4 4 5 6"));
}
BENCHMARK(BM_SearchAllOutCardTypes_ThreeTriples);

void BM_SearchAllOutCardTypes_FourTriples(benchmark::State& state) {
  // Same turn as above, but the hand holds four consecutive triples from 6 to 9, so longer runs
  // must be considered.
  RunAnswer(state, H("9 9 9 8 8 8 7 7 7 6 6 6 3 4 10 J Q K A 2"), H("3 3 3 4 4 4 5 6"));
}
BENCHMARK(BM_SearchAllOutCardTypes_FourTriples);

void BM_SearchAllLeadCardTypes(benchmark::State& state) {
  const Cards hand = H("3 4 5 6 6 6 7 7 7 8 8 8 9 9 9 10 J Q K A");
  auto table = std::make_unique<OutCardTypeResultSet>();
  table->ClearCounts();
  for (auto _ : state) {
    Logic().SearchAllLeadCardTypes(hand.data(), 20, *table);
    benchmark::DoNotOptimize(table->entries[7].resultCount);
  }
  int total = 0;
  // Adds the counts of all twelve entries, index 0 included, to report the total candidates for
  // the hand.
  for (int t = 0; t < 12; ++t) total += table->entries[t].resultCount;
  state.counters["candidates"] = total;
}
BENCHMARK(BM_SearchAllLeadCardTypes);

void BM_MinPlayCount(benchmark::State& state) {
  std::mt19937 rng(5);
  std::vector<Cards> hands;
  // 256 hands are cycled through with the mask below, which relies on 256 being a power of two.
  for (int i = 0; i < 256; ++i) hands.push_back(RandomHand(rng, 20));
  size_t i = 0;
  for (auto _ : state) {
    const Cards& h = hands[i++ & 255];
    benchmark::DoNotOptimize(Logic().MinPlayCount(h.data(), 20, nullptr, 0));
  }
}
BENCHMARK(BM_MinPlayCount);

// The banker holds two beatable singles and many unbeatable plays that never empty the hand:
// the look-ahead runs to its step cap.
void BM_SearchSafeFinish_StepCap(benchmark::State& state) {
  // A private object is used because the safe-finish search reads the hands and banker set on its
  // own table.
  CDouDiZhuGameLogic logic;
  const Cards banker = H("3 5 7 7 8 8 9 9 10 10 J J Q Q K K A A 2 2");
  const Cards f1 = H("4"), f2 = H("6");
  logic.SetUserCard(0, banker.data(), 20);
  logic.SetUserCard(1, f1.data(), 1);
  logic.SetUserCard(2, f2.data(), 1);
  logic.SetBanker(0);
  const Cards play = H("A");
  bool answer = true;
  for (auto _ : state) {
    answer = logic.SearchSafeFinish(0, play.data(), 1, 1);
    benchmark::DoNotOptimize(answer);
  }
  // Holds the result of the last call only; the counter shows it as 0 or 1.
  state.counters["answer"] = answer;
  state.counters["stopped_at_cap"] = !logic.IsSearchStackEmpty();  // false with states left
}
BENCHMARK(BM_SearchSafeFinish_StepCap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
