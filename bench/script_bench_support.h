#pragma once
// What the script benchmarks share: evaluating a source in the host, and calling a script
// function once per benchmark iteration.
#include <benchmark/benchmark.h>

#include <string>

#include <jsapi.h>
#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

namespace benchsupport {

inline bool evaluate(JSContext* cx, const std::string& source, JS::MutableHandleValue out) {
  JS::CompileOptions options(cx);
  options.setFileAndLine("bench", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  return text.init(cx, source.c_str(), source.size(), JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(cx, options, text, out);
}

inline bool evaluate(JSContext* cx, const std::string& source) {
  JS::RootedValue ignored(cx);
  return evaluate(cx, source, &ignored);
}

// Calls `fn` with no arguments each iteration; a failed call ends the run with an error.
inline void callEachIteration(benchmark::State& state, JSContext* cx, JS::HandleValue fn) {
  JS::RootedValue rval(cx);
  for (auto _ : state) {
    if (!JS_CallFunctionValue(cx, nullptr, fn, JS::HandleValueArray::empty(), &rval)) {
      state.SkipWithError("call failed");
      break;
    }
    benchmark::DoNotOptimize(rval.get());
  }
}

}  // namespace benchsupport
