// Cost of one KWutil.ddz_GetCardType call from script (argument conversion, sorted copy, result)
// against the rule called from C++ on the same cards.
#include <benchmark/benchmark.h>

#include <cstring>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "Classes/doudizhu/DouDiZhuGameLogic.h"
#include "Classes/services/KWutil.h"
#include "manual/ScriptingCore.h"

namespace {

bool evaluate(JSContext* cx, const char* source, JS::MutableHandleValue out) {
  JS::CompileOptions options(cx);
  options.setFileAndLine("bench", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  return text.init(cx, source, std::strlen(source), JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(cx, options, text, out);
}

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
    JS::RootedValue rval(cx);
    for (auto _ : state) {
      if (!JS_CallFunctionValue(cx, nullptr, fn, JS::HandleValueArray::empty(), &rval)) {
        state.SkipWithError("call failed");
        break;
      }
      benchmark::DoNotOptimize(rval.get());
    }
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

}  // namespace

BENCHMARK_MAIN();
