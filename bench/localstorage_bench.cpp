// setItem + getItem of 10,000 keys from script through sys.localStorage, against the same store
// operations called from C++, on a SQLite file in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "engine/FileUtils.h"
#include "engine/storage/LocalStorage.h"
#include "bench/script_bench_support.h"
#include "manual/ScriptingCore.h"
#include "manual/localstorage/js_bindings_system_functions.h"

namespace {

using benchsupport::evaluate;

constexpr int kKeys = 10000;

// mkdtemp fills in the XXXXXX in place, so pattern names the created folder; if it fails, "/tmp"
// is returned instead.
std::string tempFolder() {
  char pattern[] = "/tmp/cardclient-bench-XXXXXX";
  return ::mkdtemp(pattern) ? pattern : "/tmp";
}


void BM_StorageFromScript(benchmark::State& state) {
  const std::string dir = tempFolder();
  engine2d::FileUtils::getInstance()->setWritablePath(dir);
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedObject global(cx, core->getGlobalObject());
    // The binding is registered inside the realm of the global object, so the script sees
    // sys.localStorage on that global.
    jsb_register_localstorage_manual(cx, global);
    JS::RootedValue fn(cx);
    if (!evaluate(cx,
                  "(function () { var s = sys.localStorage, n = 0;"
                  "  for (var i = 0; i < 10000; ++i) { s.setItem('key' + i, 'value' + i);"
                  "    n += s.getItem('key' + i).length; } return n; })",
                  &fn)) {
      state.SkipWithError("script failed");
    }
    // Each iteration calls the script function once, which does 10,000 set and get pairs; that is
    // why items processed multiplies by kKeys.
    benchsupport::callEachIteration(state, cx, fn);
  }
  core->shutdownScriptRuntime();
  state.SetItemsProcessed(state.iterations() * kKeys);
  // The path is quoted, and the folder is removed only after the runtime has shut down.
  std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_StorageFromScript)->Unit(benchmark::kMillisecond);

void BM_StorageFromCpp(benchmark::State& state) {
  const std::string dir = tempFolder();
  // The store file sits in the fresh folder, so the first iteration inserts keys and later ones
  // overwrite them with the same values.
  engine2d::localStorageInit(dir + "/localStorage.sqlite");
  for (auto _ : state) {
    std::size_t n = 0;
    std::string value;
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "key" + std::to_string(i);
      engine2d::localStorageSetItem(key, "value" + std::to_string(i));
      // n grows only when a get succeeds: "value9999" adds 9, for example.
      if (engine2d::localStorageGetItem(key, &value)) n += value.size();
    }
    benchmark::DoNotOptimize(n);
  }
  // The store is freed before its folder is removed.
  engine2d::localStorageFree();
  state.SetItemsProcessed(state.iterations() * kKeys);
  std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_StorageFromCpp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
