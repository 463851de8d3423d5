// Script host: loading a large script from source and from its ".jsc", host start-up against a
// bare context, and a script-to-native call through the host's native pattern against a bare one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <js/CompilationAndEvaluation.h>
#include <js/Initialization.h>  // JS::InitSelfHostedCode
#include <js/SourceText.h>

#include "engine/FileUtils.h"
#include "manual/ScriptingCore.h"
#include "manual/js_manual_conversions.h"

namespace fs = std::filesystem;

namespace {

// About 1 MB of ordinary game-like code: many small functions and tables.
std::string largeScript() {
  // Appends numbered chunks until the text reaches 1,000,000 bytes, so the last chunk overshoots
  // by less than one buffer; the 1,100,000-byte reserve covers that and keeps the string from
  // regrowing.
  std::string s;
  s.reserve(1100000);
  char buffer[512];
  for (int i = 0; s.size() < 1000000; ++i) {
    // The index fills all seven conversions, so every function and table gets its own name (f0,
    // t0, f1, t1 and so on); the doubled %% prints one modulo sign.
    std::snprintf(buffer, sizeof buffer,
                  "function f%d(a, b) { var s = 0; for (var i = 0; i < a; i++) { s += (i * b) %% 7;"
                  " if (s > 1000) { s -= 1000; } } return s + 'name%d'.length; }\n"
                  "var t%d = { id: %d, name: 'item%d', list: [1, 2, 3, %d], f: f%d };\n",
                  i, i, i, i, i, i, i);
    s += buffer;
  }
  return s;
}

// Where the shared script files live, and the sizes of the source and of the encoded bytecode,
// reported as file_bytes.
struct ScriptFiles {
  std::string sourceDir;
  std::string bytecodeDir;
  std::size_t sourceBytes = 0;
  std::size_t bytecodeBytes = 0;
};

ScriptFiles& scriptFiles() {
  // Built once, by whichever benchmark asks first, as a function-local static; later calls return
  // the same directories without writing the files again.
  static ScriptFiles files = [] {
    ScriptFiles f;
    char pattern[] = "/tmp/host_bench_XXXXXX";
    std::string root = mkdtemp(pattern);
    f.sourceDir = root + "/source/";
    f.bytecodeDir = root + "/bytecode/";
    fs::create_directories(f.sourceDir);
    fs::create_directories(f.bytecodeDir);
    std::string source = largeScript();
    f.sourceBytes = source.size();
    std::ofstream(f.sourceDir + "large.js", std::ios::binary) << source;
    // The bytecode directory gets the source too, under the name loadFrom asks for, and the .jsc
    // is written beside it.
    std::ofstream(f.bytecodeDir + "large.js", std::ios::binary) << source;
    // The runtime runs only long enough to encode the bytecode and is shut down before any
    // benchmark starts its own.
    ScriptingCore* core = ScriptingCore::getInstance();
    core->startScriptRuntime();
    std::vector<std::uint8_t> bytes;
    {
      JSAutoRealm realm(core->getContext(), core->getGlobalObject());
      ScriptingCore::encodeBytecode(core->getContext(), source, "large.js", &bytes);
    }
    core->shutdownScriptRuntime();
    f.bytecodeBytes = bytes.size();
    std::ofstream(f.bytecodeDir + "large.jsc", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // sourceDir ends in a slash, so for /tmp/host_bench_abc/source/ the first parent_path gives
    // /tmp/host_bench_abc/source and the second the temporary root, which is removed with both
    // directories at exit.
    std::atexit([] { fs::remove_all(fs::path(scriptFiles().sourceDir).parent_path().parent_path()); });
    return f;
  }();
  return files;
}

// From the file to a compiled script ready to run, then dropped again.
void loadFrom(benchmark::State& state, const std::string& dir) {
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
  // Only this one directory is searched, and purging the cache keeps a lookup made for the other
  // benchmark's directory from answering for this one.
  files->setSearchPaths({dir});
  files->purgeCachedEntries();
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  for (auto _ : state) {
    // Compiling, checking and dropping all fall inside the timed iteration, so each iteration pays
    // for a full load from the file.
    core->compileScriptFile("large.js");
    if (!core->findCompiledScript("large.js")) state.SkipWithError("script did not load");
    core->cleanScript("large.js");
  }
  core->shutdownScriptRuntime();
}

void BM_LoadLargeScriptFromSource(benchmark::State& state) {
  loadFrom(state, scriptFiles().sourceDir);
  state.counters["file_bytes"] = static_cast<double>(scriptFiles().sourceBytes);
}
BENCHMARK(BM_LoadLargeScriptFromSource)->Unit(benchmark::kMillisecond);

void BM_LoadLargeScriptFromJsc(benchmark::State& state) {
  loadFrom(state, scriptFiles().bytecodeDir);
  state.counters["file_bytes"] = static_cast<double>(scriptFiles().bytecodeBytes);
}
BENCHMARK(BM_LoadLargeScriptFromJsc)->Unit(benchmark::kMillisecond);

// startScriptRuntime to a first evaluated script (and back down).
void BM_HostStartUp(benchmark::State& state) {
  ScriptingCore* core = ScriptingCore::getInstance();
  for (auto _ : state) {
    // Each iteration pays for a whole start and shutdown of the host, not just the evaluation.
    core->startScriptRuntime();
    if (!core->evalString("var ready = 1 + 1;")) state.SkipWithError("eval failed");
    core->shutdownScriptRuntime();
  }
}
BENCHMARK(BM_HostStartUp)->Unit(benchmark::kMillisecond);

const JSClass kBareGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps,
                                  nullptr, nullptr, nullptr};

void BM_BareContextStartUp(benchmark::State& state) {
  // Started and stopped outside the timed loop, so the iterations measure only the bare context.
  ScriptingCore::getInstance()->startScriptRuntime();  // JS_Init, once per process
  ScriptingCore::getInstance()->shutdownScriptRuntime();
  for (auto _ : state) {
    JSContext* cx = JS_NewContext(0x800000);
    JS::InitSelfHostedCode(cx);
    {
      JS::RealmOptions options;
      JS::RootedObject global(cx, JS_NewGlobalObject(cx, &kBareGlobalClass, nullptr,
                                                     JS::FireOnNewGlobalHook, options));
      JSAutoRealm realm(cx, global);
      JS::CompileOptions compile(cx);
      compile.setFileAndLine("bare", 1);
      const char* source = "var ready = 1 + 1;";
      JS::SourceText<mozilla::Utf8Unit> text;
      JS::RootedValue result(cx);
      if (!text.init(cx, source, std::strlen(source), JS::SourceOwnership::Borrowed) ||
          !JS::Evaluate(cx, compile, text, &result)) {
        state.SkipWithError("eval failed");
      }
    }
    JS_DestroyContext(cx);
  }
}
BENCHMARK(BM_BareContextStartUp)->Unit(benchmark::kMillisecond);

// The script-facing object both natives hang on: one reserved slot for the native pointer.
struct Counter {
  // With base 1, hostNative returns its argument plus one, as bareNative does, so both loops
  // compute the same sum and differ only in the work around the call.
  int base = 1;
};
const JSClass kCounterClass = {"Counter", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr, nullptr};

// As the bindings write natives: find the native behind `this`, check the count, convert,
// call, build the result.
bool hostNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // A this that is not an object gives a null self; a null native pointer ends the call with the
  // thrown error instead of a result.
  JS::RootedObject self(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
  Counter* native = static_cast<Counter*>(scripthost::getPrivate(self));
  if (!native) return scripthost::throwError(cx, "Invalid Native Object");
  if (args.length() != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), 1);
  int32_t value;
  if (!jsval_to_int32(cx, args[0], &value)) return scripthost::throwError(cx, "Error processing arguments");
  args.rval().setInt32(value + native->base);
  return true;
}

bool bareNative(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // No count or type check: it relies on the loop passing one int32 index.
  args.rval().setInt32(args[0].toInt32() + 1);
  return true;
}

void callLoop(benchmark::State& state, JSNative native) {
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    // The object's reserved slot points at this stack counter, so every call to counter.f has to
    // happen inside this scope.
    Counter counter;
    JS::RootedObject obj(cx, JS_NewObject(cx, &kCounterClass));
    scripthost::setPrivate(obj, &counter);
    JS_DefineFunction(cx, obj, "f", native, 1, 0);
    JS_DefineProperty(cx, core->getGlobalHandle(), "counter", obj, 0);
    // For n = 100000 the sum of i + 1 is 5,000,050,000, past the int32 range, so s becomes a
    // double partway; the natives only ever see and return int32 values.
    core->evalString("function loop(n) { var s = 0; for (var i = 0; i < n; i++) s += counter.f(i); return s; }");
    constexpr int kCalls = 100000;
    JS::RootedValue owner(cx, JS::ObjectValue(*core->getGlobalObject()));
    JS::RootedValue result(cx);
    JS::RootedValueArray<1> n(cx);
    n[0].setInt32(kCalls);
    for (auto _ : state) {
      if (!core->callOwnerFunction(owner, "loop", n, &result)) state.SkipWithError("loop failed");
    }
    // Items are native calls, kCalls per timed loop, so the rate reads as calls per second.
    state.SetItemsProcessed(state.iterations() * kCalls);
  }
  core->shutdownScriptRuntime();
}

void BM_ScriptCallsHostStyleNative(benchmark::State& state) { callLoop(state, hostNative); }
BENCHMARK(BM_ScriptCallsHostStyleNative)->Unit(benchmark::kMillisecond);

void BM_ScriptCallsBareNative(benchmark::State& state) { callLoop(state, bareNative); }
BENCHMARK(BM_ScriptCallsBareNative)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
