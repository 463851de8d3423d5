// Physics: a space of 500 circles settling on a ground for 600 steps, stepped from script through
// `cp` against the same world stepped from C++.
#include <benchmark/benchmark.h>

#include <vector>

#include <chipmunk/chipmunk.h>

#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"

namespace {

constexpr int kCircles = 500;
constexpr int kSteps = 600;

// 25 columns of 20 circles above a ground segment, with walls.
const char* kBuild =
    "var world = (function() {"
    "  var space = new cp.Space(); space.setGravity({x: 0, y: -100}); space.setIterations(10);"
    "  var sb = space.getStaticBody();"
    "  [[-10, 0, 510, 0], [-10, 0, -10, 1000], [510, 0, 510, 1000]].forEach(function(s) {"
    "    var wall = new cp.SegmentShape(sb, {x: s[0], y: s[1]}, {x: s[2], y: s[3]}, 0);"
    "    wall.setFriction(0.8); space.addStaticShape(wall); });"
    "  for (var i = 0; i < 500; ++i) {"
    "    var body = space.addBody(new cp.Body(1, cp.momentForCircle(1, 0, 9, {x: 0, y: 0})));"
    "    body.setPos({x: 10 + (i % 25) * 20 + (i % 2), y: 10 + Math.floor(i / 25) * 20});"
    "    var shape = space.addShape(new cp.CircleShape(body, 9, {x: 0, y: 0})); shape.setFriction(0.8);"
    "  }"
    "  return space;"
    "})();";

void BM_SettleFromScript(benchmark::State& state) {
  ScriptingCore* core = ScriptingCore::getInstance();
  core->addRegistrationCallback(jsb_register_chipmunk_manual);
  core->startScriptRuntime();
  for (auto _ : state) {
    state.PauseTiming();
    if (!core->evalString(kBuild)) state.SkipWithError("build failed");
    state.ResumeTiming();
    if (!core->evalString("for (var s = 0; s < 600; ++s) world.step(1 / 60);")) state.SkipWithError("step failed");
    state.PauseTiming();
    core->evalString("world = null;");
    JS_GC(core->getContext());
    state.ResumeTiming();
  }
  core->shutdownScriptRuntime();
  state.counters["circles"] = kCircles;
  state.counters["steps"] = kSteps;
}
BENCHMARK(BM_SettleFromScript)->Unit(benchmark::kMillisecond);

void freeWorld(cpSpace* space) {
  std::vector<cpShape*> shapes;
  std::vector<cpBody*> bodies;
  cpSpaceEachShape(space, [](cpShape* s, void* d) { static_cast<std::vector<cpShape*>*>(d)->push_back(s); }, &shapes);
  cpSpaceEachBody(space, [](cpBody* b, void* d) { static_cast<std::vector<cpBody*>*>(d)->push_back(b); }, &bodies);
  for (cpShape* s : shapes) { cpSpaceRemoveShape(space, s); cpShapeFree(s); }
  for (cpBody* b : bodies) { cpSpaceRemoveBody(space, b); cpBodyFree(b); }
  cpSpaceFree(space);
}

void BM_SettleFromCpp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    cpSpace* space = cpSpaceNew();
    cpSpaceSetGravity(space, cpv(0, -100));
    cpSpaceSetIterations(space, 10);
    cpBody* sb = cpSpaceGetStaticBody(space);
    const double walls[3][4] = {{-10, 0, 510, 0}, {-10, 0, -10, 1000}, {510, 0, 510, 1000}};
    for (const auto& s : walls) {
      cpShape* wall = cpSpaceAddShape(space, cpSegmentShapeNew(sb, cpv(s[0], s[1]), cpv(s[2], s[3]), 0));
      cpShapeSetFriction(wall, 0.8);
    }
    for (int i = 0; i < kCircles; ++i) {
      cpBody* body = cpSpaceAddBody(space, cpBodyNew(1, cpMomentForCircle(1, 0, 9, cpvzero)));
      cpBodySetPosition(body, cpv(10 + (i % 25) * 20 + (i % 2), 10 + (i / 25) * 20));
      cpShapeSetFriction(cpSpaceAddShape(space, cpCircleShapeNew(body, 9, cpvzero)), 0.8);
    }
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) cpSpaceStep(space, 1.0 / 60);
    state.PauseTiming();
    freeWorld(space);
    state.ResumeTiming();
  }
  state.counters["circles"] = kCircles;
  state.counters["steps"] = kSteps;
}
BENCHMARK(BM_SettleFromCpp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
