// One scheduler frame with 1,000 schedules on 100 nodes: script ticks against native ones.
#include <benchmark/benchmark.h>

#include <string>

#include "bindings/jsb_engine2d_core.h"
#include "engine/Director.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "manual/ScriptingCore.h"
#include "manual/core/jsb_core_manual.h"

namespace {

// kNodes and kPerNode have to match the script's loop bounds (100 nodes, 10 schedules each),
// because the items count multiplies them: 100 × 10 = 1,000 callbacks per update.
constexpr int kNodes = 100;
constexpr int kPerNode = 10;

void BM_ScriptSchedules(benchmark::State& state) {
  engine2d::ScriptEngineManager::getInstance()->setScriptEngine(ScriptingCore::getInstance());
  ScriptingCore* core = ScriptingCore::getInstance();
  core->addRegistrationCallback(register_all_engine2d);
  core->addRegistrationCallback(jsb_register_core_manual);
  core->startScriptRuntime();
  core->evalString(
      "var ticks = 0; var scene = cc.Scene.create(); cc.director.runWithScene(scene);");
  engine2d::Director* director = engine2d::Director::getInstance();
  director->mainLoop();
  core->evalString(
      "var nodes = [];"
      "for (var i = 0; i < 100; i++) { var n = new cc.Node(); scene.addChild(n); nodes.push(n);"
      "  for (var k = 0; k < 10; k++) n.schedule(function () { ticks++; }); }");
  engine2d::Scheduler* scheduler = director->getScheduler();
  // Each timed iteration is one scheduler update of a sixtieth of a second; the script setup above
  // stays outside the timing.
  for (auto _ : state) scheduler->update(1.f / 60);
  state.SetItemsProcessed(state.iterations() * kNodes * kPerNode);
  // mainLoop runs once after end() so the director gets a frame to act on the end request before
  // the script runtime is shut down.
  director->end();
  director->mainLoop();
  core->shutdownScriptRuntime();
}
BENCHMARK(BM_ScriptSchedules);

void BM_NativeSchedules(benchmark::State& state) {
  engine2d::Scheduler scheduler;
  std::vector<engine2d::Node*> nodes;
  long ticks = 0;
  for (int i = 0; i < kNodes; ++i) {
    engine2d::Node* node = engine2d::Node::create();
    // Each node is retained here and released at the end, so the node each schedule is keyed to
    // stays alive for the whole run.
    node->retain();
    nodes.push_back(node);
    for (int k = 0; k < kPerNode; ++k)
      scheduler.schedule([&ticks](float) { ++ticks; }, node, 0.f, false, "k" + std::to_string(k));
  }
  for (auto _ : state) scheduler.update(1.f / 60);
  benchmark::DoNotOptimize(ticks);
  state.SetItemsProcessed(state.iterations() * kNodes * kPerNode);
  // Schedules are removed before the nodes are released, so none is left pointing at a released
  // node.
  scheduler.unscheduleAll();
  for (engine2d::Node* node : nodes) node->release();
}
BENCHMARK(BM_NativeSchedules);

}  // namespace
BENCHMARK_MAIN();
