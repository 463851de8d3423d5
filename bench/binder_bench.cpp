// The binder's call overhead: node.setPosition(x, y) bound in one line, against a hand-written
// native that does the same (the typed `this` lookup, the count check, two number conversions,
// the engine call). Each iteration is 1,000 calls from one script loop.
#include <benchmark/benchmark.h>

#include <js/CallAndConstruct.h>    // JS_CallFunctionName
#include <js/PropertyAndElement.h>  // JS_DefineFunction

#include "bindings/jsb_binder.h"
#include "bindings/jsb_engine2d_core.h"
#include "engine/Director.h"
#include "engine/Node.h"
#include "manual/ScriptingCore.h"
#include "manual/js_value_conversions.h"

namespace {

// Matches the 1,000 calls of each script loop, so the items rate below counts calls, not loop
// runs.
constexpr int kCalls = 1000;

// Does by hand what the bound setPosition does, so the two rows differ only by the binder's own
// overhead.
bool handSetPosition(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // A `this` that is not an object, or one with no native Node behind it, gives null and so
  // throws.
  engine2d::Node* self = args.thisv().isObject() ? jsb::nativeOf<engine2d::Node>(&args.thisv().toObject()) : nullptr;
  if (!self) return scripthost::throwError(cx, "Invalid Native Object");
  // Only exactly two arguments pass; extra ones are refused rather than ignored.
  if (argc != 2) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 2);
  double x, y;
  if (!scripthost::toNumberRule(cx, args[0], &x) || !scripthost::toNumberRule(cx, args[1], &y))
    return scripthost::throwError(cx, "Error processing arguments");
  self->setPosition(scripthost::narrowToFloat(x), scripthost::narrowToFloat(y));
  args.rval().setUndefined();
  return true;
}

struct Host {
  Host() {
    engine2d::ScriptEngineManager::getInstance()->setScriptEngine(ScriptingCore::getInstance());
    core = ScriptingCore::getInstance();
    // Registration must come before startScriptRuntime, which runs the registered callbacks.
    core->addRegistrationCallback(register_all_engine2d);
    core->startScriptRuntime();
    cx = core->getContext();
    JSAutoRealm realm(cx, core->getGlobalObject());
    // The hand-written native goes on Node's prototype, so both loops find their method on the
    // same `node` object.
    JS::RootedObject proto(cx, jsb_find_type_class(typeid(engine2d::Node).name())->proto);
    JS_DefineFunction(cx, proto, "handSetPosition", handSetPosition, 2, JSPROP_ENUMERATE | JSPROP_PERMANENT);
    core->evalString(
        "var node = new cc.Node();"
        "function bound() { for (var i = 0; i < 1000; i++) node.setPosition(i, i + 1); }"
        "function hand() { for (var i = 0; i < 1000; i++) node.handSetPosition(i, i + 1); }");
  }
  ~Host() { core->shutdownScriptRuntime(); }
  void run(benchmark::State& state, const char* function) {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedObject global(cx, core->getGlobalObject());
    JS::RootedValue result(cx);
    // One iteration is one call of the script function, that is 1,000 native calls.
    for (auto _ : state) {
      // A thrown script error stops the row rather than timing a failing call.
      if (!JS_CallFunctionName(cx, global, function, JS::HandleValueArray::empty(), &result)) {
        state.SkipWithError("script failed");
        break;
      }
    }
    // Example: 5,000 iterations report 5,000,000 items.
    state.SetItemsProcessed(state.iterations() * kCalls);
  }
  ScriptingCore* core;
  JSContext* cx;
};

Host& host() {
  // Built on first use and shared by every benchmark, so the script runtime starts once for the
  // whole run.
  static Host* h = new Host();
  return *h;
}

void BM_BoundSetPosition(benchmark::State& state) { host().run(state, "bound"); }
void BM_HandWrittenSetPosition(benchmark::State& state) { host().run(state, "hand"); }
BENCHMARK(BM_BoundSetPosition);
BENCHMARK(BM_HandWrittenSetPosition);
// Registered a second time, so the run goes bound, hand, bound, hand.
BENCHMARK(BM_BoundSetPosition);
BENCHMARK(BM_HandWrittenSetPosition);

}  // namespace

BENCHMARK_MAIN();
