// Cost of one KWutil.ddz_GetCardType call from script (argument conversion, sorted copy, result)
// against the rule called from C++ on the same cards.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/services/KWutil.h"
#include "bench/script_bench_support.h"
#include "manual/ScriptingCore.h"

namespace {

using benchsupport::evaluate;


void BM_GetCardTypeFromScript(benchmark::State& state) {
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedObject global(cx, core->getGlobalObject());
    jsb_register_KWutil(cx, global);
    JS::RootedValue fn(cx);
    // A straight of five, unsorted, as a script would hand it.
    if (!evaluate(cx, "var u = new KWutil(); var cards = [5, 3, 4, 7, 6]; (function() { return u.ddz_GetCardType(cards); })",
                  &fn)) {
      state.SkipWithError("script failed");
    }
    benchsupport::callEachIteration(state, cx, fn);
  }
  core->shutdownScriptRuntime();
}
BENCHMARK(BM_GetCardTypeFromScript);

void BM_GetCardTypeNative(benchmark::State& state) {
  GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic logic;
  const uint8_t cards[] = {5, 3, 4, 7, 6};
  for (auto _ : state) {
    uint8_t copy[5];
    std::memcpy(copy, cards, sizeof copy);
    benchmark::DoNotOptimize(copy);
    logic.SortCardList(copy, 5, 0);
    benchmark::DoNotOptimize(logic.GetCardType(copy, 5));
  }
}
BENCHMARK(BM_GetCardTypeNative);

// Nanoseconds per call of the same work in C++: copy, sort and type (or compare) the cards.
double NativeNs(bool compare) {
  GAME_LOGIC_DOUDIZHU::CDouDiZhuGameLogic logic;
  const uint8_t cards[] = {5, 3, 4, 7, 6};
  const uint8_t other[] = {8, 6, 7, 4, 5};
  constexpr int kCalls = 2000000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    uint8_t a[5], b[5];
    std::memcpy(a, cards, sizeof a);
    std::memcpy(b, other, sizeof b);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    logic.SortCardList(a, 5, 0);
    if (compare) {
      logic.SortCardList(b, 5, 0);
      benchmark::DoNotOptimize(logic.CompareCard(a, b, 5, 5));
    } else {
      benchmark::DoNotOptimize(logic.GetCardType(a, 5));
    }
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kCalls;
}

// Calls from script as scripts make them: a script loop of 1,000 calls per iteration, so the
// time per call is the call from script, not the entry from C++ into the script.
void RunScriptLoop(benchmark::State& state, const char* call, bool compare) {
  constexpr int kCalls = 1000;
  double elapsedNs = 0;
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedObject global(cx, core->getGlobalObject());
    jsb_register_KWutil(cx, global);
    const std::string source = std::string("var u = new KWutil(); var cards = [5, 3, 4, 7, 6]; var other = [8, 6, 7, 4, 5];"
                                           "(function() { var r = 0; for (var i = 0; i < 1000; i++) r += ") +
                               call + "; return r; })";
    JS::RootedValue fn(cx);
    if (!evaluate(cx, source.c_str(), &fn)) state.SkipWithError("script failed");
    JS::RootedValue rval(cx);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
      if (!JS_CallFunctionValue(cx, nullptr, fn, JS::HandleValueArray::empty(), &rval)) {
        state.SkipWithError("call failed");
        break;
      }
      benchmark::DoNotOptimize(rval.get());
    }
    elapsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  }
  core->shutdownScriptRuntime();
  state.SetItemsProcessed(state.iterations() * kCalls);
  const double native = NativeNs(compare);
  state.counters["cpp_ns"] = native;
  const double calls = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1) * kCalls;
  state.counters["ratio"] = elapsedNs / calls / native;
  state.counters["script_ns"] = benchmark::Counter(static_cast<double>(state.iterations() * kCalls),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel("goal: ratio <= 3 (script call / C++ call)");
}

void BM_GetCardTypeScriptLoop(benchmark::State& state) { RunScriptLoop(state, "u.ddz_GetCardType(cards)", false); }
BENCHMARK(BM_GetCardTypeScriptLoop);

void BM_CompareCardScriptLoop(benchmark::State& state) {
  RunScriptLoop(state, "u.ddz_CompareCard(cards, other)", true);
}
BENCHMARK(BM_CompareCardScriptLoop);

// What any KWutil call from script costs before its own work: the call into a native, the
// `this` check and one integer argument (ddz_GetCardValue only masks it). Shown against the
// typing call's C++ time, it is the part of the ratio that card arrays do not add.
void BM_CallFloorScriptLoop(benchmark::State& state) { RunScriptLoop(state, "u.ddz_GetCardValue(5)", false); }
BENCHMARK(BM_CallFloorScriptLoop);

// The same array read once per call by a script function of the scripts' own: the engine's
// cost of handing over the five elements at all, when no native is called.
void BM_ScriptArrayReadLoop(benchmark::State& state) {
  RunScriptLoop(state, "(cards[0] + cards[1] + cards[2] + cards[3] + cards[4])", false);
}
BENCHMARK(BM_ScriptArrayReadLoop);

}  // namespace

BENCHMARK_MAIN();
