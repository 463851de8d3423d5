// Physics step cost: a scene of 200 or 2,000 circles in hanging chains (each circle on a pivot joint
// to the one above it, the top one to the static body) with a damped spring to its neighbour in
// the next chain, above a ground, stepped from script through `cp`, against the same scene built
// and stepped by calling libchipmunk directly (the floor), in the same run. Both scenes are made
// in the same order with the same values, so every step does the same work in both (only the
// order of contacts, which follows the objects' addresses, may differ); the steps of the two
// alternate, each timed on its own in CPU time of the thread.
// The contact rows make the circles large enough to overlap those of the next chain (a chain's
// own circles share a group and never collide), so every circle stays in contact with its
// neighbours on every step, and a begin and a pre-solve function that count their calls and
// answer true run for every contact: a script function on one side, a C function on the other.
// The change rows' pre-solve function also stops the turn of the contact's first body on every
// contact (its angular velocity set to 0): from script through the gate, which runs it after the
// step; in C through a post-step callback keyed by the body, as chipmunk's manual asks.
// "loaded" rows run with one spinning process per core beside them. The script's scene is built
// first, so the floor's scene gets the fresher, more compact part of the heap: the comparison errs
// on the floor's side (built the other way round, the two step in the same time).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include <chipmunk/chipmunk.h>
#include <js/PropertyAndElement.h>

#include "bench/net_bench_support.h"
#include "bench/script_bench_support.h"
#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"

namespace {

constexpr int kChain = 10;  // circles per chain
constexpr int kWarmSteps = 60;
constexpr double kDt = 1.0 / 60;
constexpr double kRadiusApart = 4;
// Chains stand 12 apart: circles of this radius overlap their neighbours in the next chain.
constexpr double kRadiusTouching = 7;
constexpr int kCircleType = 1;

double threadCpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

// One call of the script's function and one of the same work in C, timed in the engine thread's
// CPU; which goes first alternates with `turn`, so neither always finds the other's data in the
// caches. False when the script's call failed.
template <typename Floor>
bool timeBothInTurn(JSContext* cx, JS::HandleValue fn, int turn, const Floor& floorWork, double* scriptUs,
                    double* floorUs) {
  for (int side = 0; side < 2; ++side) {
    const double t0 = threadCpuMicros();
    if ((side == 0) == (turn % 2 == 0)) {
      JS::RootedValue rval(cx);
      if (!JS_CallFunctionValue(cx, nullptr, fn, JS::HandleValueArray::empty(), &rval)) return false;
      *scriptUs = threadCpuMicros() - t0;
    } else {
      floorWork();
      *floorUs = threadCpuMicros() - t0;
    }
  }
  return true;
}


double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}
double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

// A row's mean, p99 and worst beside its floor's, in `unit`, and the means' ratio.
void reportAgainstFloor(benchmark::State& state, const std::vector<double>& script, const std::vector<double>& floor,
                        const std::string& unit) {
  const double m = mean(script), f = mean(floor);
  state.counters["mean_" + unit] = m;
  state.counters["p99_" + unit] = percentile(script, 0.99);
  state.counters["worst_" + unit] = percentile(script, 1.0);
  state.counters["floor_mean_" + unit] = f;
  state.counters["floor_p99_" + unit] = percentile(floor, 0.99);
  state.counters["floor_worst_" + unit] = percentile(floor, 1.0);
  state.counters["vs_floor"] = f > 0 ? m / f : 0;
}

// Chain c, link k: x = 12 c, y = 400 - 12 k. The same numbers in both builds.
enum class Mode { Apart, Contacts, Changes };

std::string scriptScene(int circles, Mode mode) {
  const bool contacts = mode != Mode::Apart;
  // The same radii and collision type as the C scene, from the same constants.
  const std::string radius = std::to_string(contacts ? kRadiusTouching : kRadiusApart);
  const std::string type = std::to_string(kCircleType);
  std::string shapeSetup = " shape.setFriction(0.8);";
  if (contacts) shapeSetup += " shape.setGroup(c + 1); shape.setCollisionType(" + type + ");";
  std::string handlers;
  if (contacts)
    handlers = "  space.addCollisionHandler(" + type + ", " + type + ", begin, pre, null, null);";
  return "var calls = 0;"
         "function begin(arb, space) { ++calls; return true; }"
         + std::string(mode == Mode::Changes
                           ? "function pre(arb, space) { ++calls; arb.getBodies()[0].setAngVel(0); return true; }"
                           : "function pre(arb, space) { ++calls; return true; }") +
         "var world = (function() {"
         "  var space = new cp.Space(); space.setGravity({x: 0, y: -100}); space.setIterations(10);"
         "  var sb = space.getStaticBody(), chains = " + std::to_string(circles / kChain) + ", n = " + std::to_string(kChain) + ";"
         "  var ground = new cp.SegmentShape(sb, {x: -100, y: 0}, {x: chains * 12 + 100, y: 0}, 0);"
         "  ground.setFriction(0.8); space.addStaticShape(ground);"
         "  var prev = [];"
         "  for (var c = 0; c < chains; ++c) {"
         "    var above = sb, row = [];"
         "    for (var k = 0; k < n; ++k) {"
         "      var x = 12 * c, y = 400 - 12 * k;"
         "      var body = space.addBody(new cp.Body(1, cp.momentForCircle(1, 0, " + radius + ", {x: 0, y: 0})));"
         "      body.setPos({x: x, y: y});"
         "      var shape = space.addShape(new cp.CircleShape(body, " + radius + ", {x: 0, y: 0}));" + shapeSetup +
         "      space.addConstraint(new cp.PivotJoint(above, body, {x: x, y: y + 6}));"
         "      if (c > 0) space.addConstraint(new cp.DampedSpring(prev[k], body, {x: 0, y: 0}, {x: 0, y: 0}, 12, 20, 0.5));"
         "      row.push(body); above = body;"
         "    }"
         "    prev = row;"
         "  }" + handlers +
         "  return space;"
         "})();"
         "function stepOnce() { world.step(1 / 60); }";
}

// The floor's collision functions: the same count and answer as the script's.
cpBool countAndAccept(cpArbiter*, cpSpace*, cpDataPointer calls) {
  ++*static_cast<long*>(calls);
  return cpTrue;
}

void stopTurn(cpSpace*, void* body, void*) { cpBodySetAngularVelocity(static_cast<cpBody*>(body), 0); }
cpBool countAndChange(cpArbiter* arb, cpSpace* space, cpDataPointer calls) {
  ++*static_cast<long*>(calls);
  cpBody *a, *b;
  cpArbiterGetBodies(arb, &a, &b);
  cpSpaceAddPostStepCallback(space, stopTurn, a, nullptr);
  return cpTrue;
}

struct CScene {
  cpSpace* space = nullptr;
  std::vector<cpBody*> bodies;
  std::vector<cpShape*> shapes;
  std::vector<cpConstraint*> joints;
  long calls = 0;

  CScene(int circles, Mode mode) {
    const bool contacts = mode != Mode::Apart;
    const double radius = contacts ? kRadiusTouching : kRadiusApart;
    space = cpSpaceNew();
    cpSpaceSetGravity(space, cpv(0, -100));
    cpSpaceSetIterations(space, 10);
    cpBody* sb = cpSpaceGetStaticBody(space);
    const int chains = circles / kChain;
    shapes.push_back(cpSpaceAddShape(space, cpSegmentShapeNew(sb, cpv(-100, 0), cpv(chains * 12 + 100, 0), 0)));
    cpShapeSetFriction(shapes.back(), 0.8);
    std::vector<cpBody*> prev;
    for (int c = 0; c < chains; ++c) {
      cpBody* above = sb;
      std::vector<cpBody*> row;
      for (int k = 0; k < kChain; ++k) {
        const double x = 12 * c, y = 400 - 12 * k;
        cpBody* body = cpSpaceAddBody(space, cpBodyNew(1, cpMomentForCircle(1, 0, radius, cpvzero)));
        cpBodySetPosition(body, cpv(x, y));
        bodies.push_back(body);
        cpShape* shape = cpSpaceAddShape(space, cpCircleShapeNew(body, radius, cpvzero));
        shapes.push_back(shape);
        cpShapeSetFriction(shape, 0.8);
        if (contacts) {
          cpShapeSetFilter(shape, cpShapeFilterNew(static_cast<cpGroup>(c + 1), CP_ALL_CATEGORIES, CP_ALL_CATEGORIES));
          cpShapeSetCollisionType(shape, kCircleType);
        }
        joints.push_back(cpSpaceAddConstraint(space, cpPivotJointNew(above, body, cpv(x, y + 6))));
        if (c > 0)
          joints.push_back(cpSpaceAddConstraint(space, cpDampedSpringNew(prev[k], body, cpvzero, cpvzero, 12, 20, 0.5)));
        row.push_back(body);
        above = body;
      }
      prev = row;
    }
    if (contacts) {
      cpCollisionHandler* h = cpSpaceAddCollisionHandler(space, kCircleType, kCircleType);
      h->beginFunc = countAndAccept;
      h->preSolveFunc = mode == Mode::Changes ? countAndChange : countAndAccept;
      h->userData = &calls;
    }
  }
  ~CScene() {
    for (cpConstraint* j : joints) { cpSpaceRemoveConstraint(space, j); cpConstraintFree(j); }
    for (cpShape* s : shapes) { cpSpaceRemoveShape(space, s); cpShapeFree(s); }
    for (cpBody* b : bodies) { cpSpaceRemoveBody(space, b); cpBodyFree(b); }
    cpSpaceFree(space);
  }
  CScene(const CScene&) = delete;
  CScene& operator=(const CScene&) = delete;
};

int countContacts(cpSpace* space) {
  int n = 0;
  cpSpaceEachBody(space, [](cpBody* b, void* d) {
    cpBodyEachArbiter(b, [](cpBody*, cpArbiter*, void* d2) { ++*static_cast<int*>(d2); }, d);
  }, &n);
  return n;  // each contact is seen from both of its bodies (once from a body against the static one)
}

// The CPU time of one call of the pre-solve function from C, with a this and two arguments as a
// callback passes them, in a loop of nothing else: the least a script callback can cost.
double scriptCallNs(JSContext* cx, JS::HandleObject global) {
  JS::RootedValue fn(cx), world(cx), rval(cx);
  if (!JS_GetProperty(cx, global, "pre", &fn) || !JS_GetProperty(cx, global, "world", &world) || !world.isObject()) return 0;
  JS::RootedObject self(cx, &world.toObject());
  JS::RootedValueArray<2> args(cx);
  args[0].set(world);
  args[1].set(world);
  constexpr int kCalls = 200000;
  const double t0 = threadCpuMicros();
  for (int i = 0; i < kCalls; ++i)
    if (!JS_CallFunctionValue(cx, self, fn, args, &rval)) return 0;
  return (threadCpuMicros() - t0) * 1000 / kCalls;
}

// Arguments: circles, steps measured, loaded (0 or 1).
void stepAgainstDirectC(benchmark::State& state, Mode mode) {
  const bool contacts = mode != Mode::Apart;
  const int circles = static_cast<int>(state.range(0));
  const int steps = static_cast<int>(state.range(1));
  netbench::BackgroundLoad load(state.range(2) != 0);
  ScriptingCore* core = ScriptingCore::getInstance();
  core->addRegistrationCallback(jsb_register_chipmunk_manual);
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  std::vector<double> script, floor;
  int stepped = 0;
  double callsPerStep = 0, callNs = 0;
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedObject global(cx, core->getGlobalObject());
    if (!core->evalString(scriptScene(circles, mode).c_str())) state.SkipWithError("scene failed");
    JS::RootedValue fn(cx);
    if (!JS_GetProperty(cx, global, "stepOnce", &fn)) state.SkipWithError("no stepOnce");
    CScene c(circles, mode);
    for (auto _ : state) {
      for (int s = 0; s < kWarmSteps + steps; ++s) {
        double scriptUs = 0, floorUs = 0;
        if (!timeBothInTurn(cx, fn, s, [&] { cpSpaceStep(c.space, kDt); }, &scriptUs, &floorUs)) {
          state.SkipWithError("step failed");
          break;
        }
        ++stepped;
        if (s >= kWarmSteps) {
          script.push_back(scriptUs);
          floor.push_back(floorUs);
        }
      }
    }
    JS::RootedValue id(cx), calls(cx);
    if (benchsupport::evaluate(cx, "world.getHandle()", &id) && id.isNumber()) {
      auto* scriptSpace = static_cast<cpSpace*>(jsb_handle_for_id(static_cast<uint32_t>(id.toNumber()), CpKind::Space));
      state.counters["contacts_script"] = countContacts(scriptSpace);
      state.counters["contacts_floor"] = countContacts(c.space);
    }
    if (contacts && benchsupport::evaluate(cx, "calls", &calls) && calls.isNumber() && stepped > 0) {
      callsPerStep = calls.toNumber() / stepped;
      state.counters["calls_per_step_script"] = callsPerStep;
      state.counters["calls_per_step_floor"] = static_cast<double>(c.calls) / stepped;
      if (mode == Mode::Contacts) callNs = scriptCallNs(cx, global);
    }
    // A contact row whose handlers never ran on either side measures nothing.
    if (contacts && (callsPerStep <= 0 || c.calls == 0)) state.SkipWithError("the collision handlers did not run");
  }
  core->evalString("world = null;");
  JS_GC(cx);
  core->shutdownScriptRuntime();
  const double m = mean(script), f = mean(floor);
  state.counters["circles"] = circles;
  state.counters["mean_us"] = m;
  state.counters["p99_us"] = percentile(script, 0.99);
  state.counters["worst_us"] = percentile(script, 1.0);
  state.counters["floor_mean_us"] = f;
  state.counters["floor_p99_us"] = percentile(floor, 0.99);
  state.counters["floor_worst_us"] = percentile(floor, 1.0);
  state.counters["vs_floor"] = f > 0 ? m / f : 0;
  if (callsPerStep > 0) {
    // What each callback adds to the step, beside what the script call alone costs.
    state.counters["extra_per_call_ns"] = (m - f) * 1000 / callsPerStep;
    state.counters["script_call_ns"] = callNs;
  }
  const char* goal = mode == Mode::Changes ? "goal vs_floor <= 1.5" : contacts ? "goal vs_floor <= 1.3" : "goal vs_floor <= 1.15";
  state.SetLabel(std::string(state.range(2) ? "loaded; " : "quiet; ") + goal);
}

void BM_StepFromScriptAgainstDirectC(benchmark::State& state) { stepAgainstDirectC(state, Mode::Apart); }
// Every circle in contact with its neighbours, a begin and a pre-solve function on every contact.
void BM_ContactsFromScriptAgainstDirectC(benchmark::State& state) { stepAgainstDirectC(state, Mode::Contacts); }
// The same, the pre-solve function changing a body on every contact.
void BM_ChangesFromCollisionFunctionsAgainstPostStepC(benchmark::State& state) { stepAgainstDirectC(state, Mode::Changes); }

// 10,000 setter calls a frame from script (setPos, setVel, setAngle in turn over 200 bodies of a
// space, outside its step), against the same chipmunk calls from C on a scene of its own.
void BM_SettersFromScriptAgainstDirectC(benchmark::State& state) {
  constexpr int kBodies = 200, kCalls = 10000;
  netbench::BackgroundLoad load(state.range(1) != 0);
  const int frames = static_cast<int>(state.range(0));
  ScriptingCore* core = ScriptingCore::getInstance();
  core->addRegistrationCallback(jsb_register_chipmunk_manual);
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  std::vector<double> script, floor;
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedObject global(cx, core->getGlobalObject());
    const std::string scene = "var space = new cp.Space(), bodies = [];"
                              "for (var i = 0; i < " + std::to_string(kBodies) + "; ++i) bodies.push(space.addBody(new cp.Body(1, 1)));"
                              "var p = {x: 1, y: 2};"
                              "function frame() { for (var i = 0; i < " + std::to_string(kCalls) + "; ++i) { var b = bodies[i % " +
                              std::to_string(kBodies) + "]; var k = i % 3;"
                              "  if (k === 0) b.setPos(p); else if (k === 1) b.setVel(p); else b.setAngle(0.5); } }";
    if (!core->evalString(scene.c_str())) state.SkipWithError("scene failed");
    JS::RootedValue fn(cx), rval(cx);
    if (!JS_GetProperty(cx, global, "frame", &fn)) state.SkipWithError("no frame");
    cpSpace* space = cpSpaceNew();
    std::vector<cpBody*> bodies;
    for (int i = 0; i < kBodies; ++i) bodies.push_back(cpSpaceAddBody(space, cpBodyNew(1, 1)));
    for (auto _ : state) {
      for (int f = 0; f < 20 + frames; ++f) {
        double t0 = threadCpuMicros();
        if (!JS_CallFunctionValue(cx, nullptr, fn, JS::HandleValueArray::empty(), &rval)) {
          state.SkipWithError("frame failed");
          break;
        }
        const double s = threadCpuMicros() - t0;
        t0 = threadCpuMicros();
        for (int i = 0; i < kCalls; ++i) {
          cpBody* b = bodies[static_cast<std::size_t>(i % kBodies)];
          const int k = i % 3;
          if (k == 0) cpBodySetPosition(b, cpv(1, 2));
          else if (k == 1) cpBodySetVelocity(b, cpv(1, 2));
          else cpBodySetAngle(b, 0.5);
        }
        benchmark::ClobberMemory();
        const double c = threadCpuMicros() - t0;
        if (f >= 20) {
          script.push_back(s);
          floor.push_back(c);
        }
      }
    }
    for (cpBody* b : bodies) {
      cpSpaceRemoveBody(space, b);
      cpBodyFree(b);
    }
    cpSpaceFree(space);
  }
  core->evalString("space = null; bodies = null;");
  JS_GC(cx);
  core->shutdownScriptRuntime();
  reportAgainstFloor(state, script, floor, "us");
  state.SetLabel(std::string(state.range(1) ? "loaded; " : "quiet; ") + "goal vs_floor <= 2");
}
BENCHMARK(BM_SettersFromScriptAgainstDirectC)
    ->ArgNames({"frames", "loaded"})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_StepFromScriptAgainstDirectC)
    ->ArgNames({"circles", "steps", "loaded"})
    ->Args({200, 4000, 0})
    ->Args({2000, 400, 0})
    ->Args({200, 4000, 1})
    ->Args({2000, 400, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The larger scene's steps are longer here, so more of them keep a few slow ones on a busy machine
// from moving the mean as much.
BENCHMARK(BM_ContactsFromScriptAgainstDirectC)
    ->ArgNames({"circles", "steps", "loaded"})
    ->Args({200, 4000, 0})
    ->Args({2000, 1000, 0})
    ->Args({200, 4000, 1})
    ->Args({2000, 1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangesFromCollisionFunctionsAgainstPostStepC)
    ->ArgNames({"circles", "steps", "loaded"})
    ->Args({200, 4000, 0})
    ->Args({2000, 1000, 0})
    ->Args({200, 4000, 1})
    ->Args({2000, 1000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- setters ------------------------------------------------------------------------------------
// One frame: 10,000 calls of one setter of a body (setPos, setVel or setAngle), one on each of
// 10,000 bodies in a space that is not stepping, from a script loop, against the same 10,000 calls
// of the chipmunk function in C on the same bodies with the same values. The values are made
// before the frames (an array of points or numbers), so both sides time the calls, not the making
// of the values. Frames of the two alternate, each timed on its own in CPU time of the thread.
// With the argument bodies below 10,000, the calls go over that many bodies in turn: the rows of
// 200 bodies keep every object either side touches in the core's cache, and so show what the calls
// cost without the memory.
constexpr int kSetterCalls = 10000;
enum class Setter { Pos, Vel, Angle, Nothing };
// The reference row's native: the cost of a script's call of a native taking a point, and no more.
bool nothingNative(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

void setterFromScriptAgainstDirectC(benchmark::State& state, Setter which) {
  const int frames = static_cast<int>(state.range(0));
  const int distinct = static_cast<int>(state.range(2));
  netbench::BackgroundLoad load(state.range(1) != 0);
  ScriptingCore* core = ScriptingCore::getInstance();
  core->addRegistrationCallback(jsb_register_chipmunk_manual);
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  std::vector<double> script, floor;
  const char* member = which == Setter::Nothing ? "doNothing" : which == Setter::Pos ? "setPos" : which == Setter::Vel ? "setVel" : "setAngle";
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedObject global(cx, core->getGlobalObject());
    const std::string n = std::to_string(kSetterCalls);
    const std::string source =
        "var space = new cp.Space(), bodies = [], points = [], angles = [];"
        "for (var i = 0; i < " + n + "; ++i) {"
        "  var b = i < " + std::to_string(distinct) + " ? space.addBody(new cp.Body(1, 1)) : bodies[i % " +
        std::to_string(distinct) + "];"
        "  b.setPos({x: i, y: 0}); bodies.push(b);"
        "  points.push({x: (i % 100) * 0.5, y: (i % 37) * 0.25}); angles.push((i % 360) * 0.01);"
        "}"
        "function frame() {"
        "  for (var i = 0; i < " + n + "; ++i) " +
        (which == Setter::Angle ? "bodies[i].setAngle(angles[i]);" : std::string("bodies[i].") + member + "(points[i]);") +
        "}"
        "function handles() { var h = []; for (var i = 0; i < " + n + "; ++i) h.push(bodies[i].getHandle()); return h; }";
    if (!core->evalString(source.c_str())) state.SkipWithError("setup failed");
    JS::RootedValue proto(cx);
    if (!benchsupport::evaluate(cx, "cp.Body.prototype", &proto) || !proto.isObject()) state.SkipWithError("no cp.Body");
    JS::RootedObject protoObject(cx, &proto.toObject());
    if (!JS_DefineFunction(cx, protoObject, "doNothing", nothingNative, 1, 0)) state.SkipWithError("no doNothing");
    // The same bodies and values on the C side.
    std::vector<cpBody*> bodies;
    std::vector<cpVect> points;
    std::vector<cpFloat> angles;
    for (int i = 0; i < kSetterCalls; ++i) {
      points.push_back(cpv((i % 100) * 0.5, (i % 37) * 0.25));
      angles.push_back((i % 360) * 0.01);
    }
    JS::RootedValue ids(cx), id(cx);
    JS::RootedObject idArray(cx);
    if (benchsupport::evaluate(cx, "handles()", &ids) && ids.isObject()) {
      idArray = &ids.toObject();
      for (int i = 0; i < kSetterCalls; ++i) {
        if (!JS_GetElement(cx, idArray, static_cast<uint32_t>(i), &id) || !id.isNumber()) break;
        bodies.push_back(static_cast<cpBody*>(jsb_handle_for_id(static_cast<uint32_t>(id.toNumber()), CpKind::Body)));
        if (!bodies.back()) break;
      }
    }
    if (bodies.size() != static_cast<std::size_t>(kSetterCalls) || !bodies.back()) state.SkipWithError("no bodies");
    JS::RootedValue fn(cx);
    if (!JS_GetProperty(cx, global, "frame", &fn)) state.SkipWithError("no frame");
    for (auto _ : state) {
      for (int f = 0; f < kWarmSteps + frames; ++f) {
        double scriptUs = 0, floorUs = 0;
        const auto floorWork = [&] {
          switch (which) {
            case Setter::Pos: for (int i = 0; i < kSetterCalls; ++i) cpBodySetPosition(bodies[i], points[i]); break;
            case Setter::Vel:
            case Setter::Nothing: for (int i = 0; i < kSetterCalls; ++i) cpBodySetVelocity(bodies[i], points[i]); break;
            case Setter::Angle: for (int i = 0; i < kSetterCalls; ++i) cpBodySetAngle(bodies[i], angles[i]); break;
          }
        };
        if (!timeBothInTurn(cx, fn, f, floorWork, &scriptUs, &floorUs)) {
          state.SkipWithError("frame failed");
          break;
        }
        if (f >= kWarmSteps) {
          script.push_back(scriptUs * 1000 / kSetterCalls);
          floor.push_back(floorUs * 1000 / kSetterCalls);
        }
      }
    }
    // Both sides left the same values on the bodies: the script's calls did what the C ones did.
    const cpBody* last = bodies.empty() ? nullptr : bodies.back();
    if (last) {
      const int i = kSetterCalls - 1;
      const bool same = which == Setter::Pos     ? cpveql(cpBodyGetPosition(last), points[i])
                        : which == Setter::Angle ? cpBodyGetAngle(last) == angles[i]
                                                 : cpveql(cpBodyGetVelocity(last), points[i]);
      if (!same) state.SkipWithError("the script's calls left other values");
    }
  }
  core->evalString("space = null; bodies = null;");
  JS_GC(cx);
  core->shutdownScriptRuntime();
  reportAgainstFloor(state, script, floor, "ns");
  const std::string over = distinct < kSetterCalls ? "reference: " + std::to_string(distinct) + " bodies, in the cache; " : "";
  state.SetLabel(std::string(state.range(1) ? "loaded; " : "quiet; ") + member + " per call; " + over +
                 (which == Setter::Nothing ? "reference: a native that does nothing, against setVel in C"
                  : over.empty()           ? "goal vs_floor <= 2"
                                           : "no goal"));
}

void BM_SetPosFromScriptAgainstDirectC(benchmark::State& state) { setterFromScriptAgainstDirectC(state, Setter::Pos); }
void BM_SetVelFromScriptAgainstDirectC(benchmark::State& state) { setterFromScriptAgainstDirectC(state, Setter::Vel); }
void BM_SetAngleFromScriptAgainstDirectC(benchmark::State& state) { setterFromScriptAgainstDirectC(state, Setter::Angle); }
void BM_EmptyNativeFromScript(benchmark::State& state) { setterFromScriptAgainstDirectC(state, Setter::Nothing); }
BENCHMARK(BM_SetPosFromScriptAgainstDirectC)->ArgNames({"frames", "loaded", "bodies"})->Args({300, 0, kSetterCalls})->Args({300, 1, kSetterCalls})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetVelFromScriptAgainstDirectC)->ArgNames({"frames", "loaded", "bodies"})->Args({300, 0, kSetterCalls})->Args({300, 1, kSetterCalls})->Args({300, 0, 200})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetAngleFromScriptAgainstDirectC)->ArgNames({"frames", "loaded", "bodies"})->Args({300, 0, kSetterCalls})->Args({300, 1, kSetterCalls})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyNativeFromScript)->ArgNames({"frames", "loaded", "bodies"})->Args({300, 0, kSetterCalls})->Args({300, 1, kSetterCalls})->Args({300, 0, 200})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
