// `cp` from scripts: handle identity across GC, a falling body, refused handles, class tree.
#include <malloc.h>  // mallinfo2

#include <cstddef>

#include <string>
#include <vector>

#ifdef CC_SANITIZE
// The sanitizer runtime's count of the bytes allocated now (its header is not installed here).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <js/Conversions.h>  // JS::ToString

#include "engine/Log.h"
#include "engine/renderer/Renderer.h"
#include "manual/ScriptHost.h"
#include "manual/js_proxies.h"
#include "physics/PhysicsSprite.h"

#include "manual/chipmunk/js_bindings_chipmunk_flatmap.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#include "physics/cp_guard.h"
#include "manual/host_test_support.h"

// chipmunk's own lock of a space, which its private header declares without C linkage.
extern "C" {
void cpSpaceLock(cpSpace* space);
void cpSpaceUnlock(cpSpace* space, cpBool runPostStep);
}

namespace {

class ChipmunkTest : public HostTest {
 protected:
  void SetUp() override {
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_chipmunk_manual);
    HostTest::SetUp();
    // Breaks a space the way only chipmunk's own checks inside the step can tell: a pin between two
    // bodies that nothing moves is unsolvable.
    evalValue("function breakWith(space) { var k = space.addBody(new cp.Body(Infinity, Infinity));"
              "  space.addConstraint(new cp.PinJoint(space.getStaticBody(), k, {x: 0, y: 0}, {x: 0, y: 1}));"
              "  try { space.step(1 / 60); } catch (e) { if (!/chipmunk failed a check/.test(e)) throw e; } }");
  }
  void shrinkingGC() { JS::PrepareForFullGC(cx); JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API); }
  // The script's value as text, or its exception's.
  std::string result(const char* source) {
    JS::RootedValue v(cx);
    if (!eval(source, &v)) {
      if (!JS_GetPendingException(cx, &v)) return "<uncatchable>";
      JS_ClearPendingException(cx);
    }
    JS::RootedString s(cx, JS::ToString(cx, v));
    JS::UniqueChars chars = s ? JS_EncodeStringToUTF8(cx, s) : nullptr;
    return chars ? chars.get() : "";
  }
  std::string error(const char* source) {
    JS::RootedValue v(cx);
    if (eval(source, &v)) return "<no error>";
    JS::RootedValue exn(cx);
    if (!JS_GetPendingException(cx, &exn)) return "<uncatchable>";
    JS_ClearPendingException(cx);
    JS::RootedString s(cx, JS::ToString(cx, exn));
    JS::UniqueChars chars = s ? JS_EncodeStringToUTF8(cx, s) : nullptr;
    return chars ? chars.get() : "";
  }
};

TEST_F(ChipmunkTest, WrappedHandleKeepsItsObjectThenRewrapsAfterCollection) {
  evalValue("var space = new cp.Space(); var body = new cp.Body(1, 1); space.addBody(body);"
            "var b = new cp.Base(body.getHandle()); b.mark = 7;");
  // The body is reached through the table; one script object per handle, moves followed.
  shrinkingGC();
  EXPECT_EQ(evalInt("b.getHandle() === body.getHandle() ? 1 : 0"), 1);
  EXPECT_EQ(evalInt("body.getPos().x === 0 ? 1 : 0"), 1);
  JS::RootedValue bodyValue(cx, evalValue("body"));
  void* handle = nullptr;
  ASSERT_TRUE(jsval_to_c_class(cx, bodyValue, &handle));
  JS::RootedObject proto(cx);
  JS::RootedValue again(cx, c_class_to_jsval(cx, handle, proto, nullptr, "cpBody"));
  EXPECT_EQ(again.toObjectOrNull(), bodyValue.toObjectOrNull());

  // A wrapper made on demand is not kept: after collection the handle gets a new object.
  evalValue("var sid = cp.spaceNew();");
  void* spaceHandle = jsb_handle_for_id(static_cast<uint32_t>(evalInt("sid")), CpKind::Space);
  ASSERT_NE(spaceHandle, nullptr);
  JS::RootedObject spaceProto(cx, &evalValue("cp.Space.prototype").toObject());
  JS::RootedValue wrapped(cx, c_class_to_jsval(cx, spaceHandle, spaceProto, JS::GetClass(&bodyValue.toObject()), "cpSpace"));
  ASSERT_TRUE(wrapped.isObject());
  const std::size_t before = jsb_handle_table_size();
  JSB_HandleRecord* record = nullptr;
  ASSERT_TRUE(jsval_to_c_class(cx, wrapped, &handle, &record));
  EXPECT_EQ(handle, spaceHandle);
  EXPECT_EQ(record->flags, 1);
  wrapped.setUndefined();
  fullGC();
  shrinkingGC();
  EXPECT_EQ(jsb_handle_table_size(), before - 1);
  EXPECT_EQ(evalInt("var w2 = new cp.Base(sid); w2.mark === undefined && w2.getHandle() === sid ? 1 : 0"), 1);
  // A number still wrapped by a script object is not freed through the function interface.
  EXPECT_NE(error("cp.spaceFree(sid)").find("belongs to a script object"), std::string::npos);
  evalValue("w2 = null;");
  fullGC();
  evalValue("cp.spaceFree(sid);");
}

TEST_F(ChipmunkTest, FallingBodyFollowsTheClosedFormThroughBothInterfaces) {
  // Position first with the velocity before the step: after n steps y = g dt^2 n (n - 1) / 2.
  const int n = 120;
  const double dt = 1.0 / 60, g = -100;
  const double expected = g * dt * dt * n * (n - 1) / 2;
  evalValue("var space = new cp.Space(); space.setGravity({x: 0, y: -100});"
            "var body = space.addBody(new cp.Body(1, 1));"
            "for (var i = 0; i < 120; ++i) space.step(1 / 60);");
  JS::RootedValue y(cx, evalValue("body.getPos().y"));
  EXPECT_NEAR(y.toNumber(), expected, 1e-9);
  evalValue("var s = cp.spaceNew(); cp.spaceSetGravity(s, {x: 0, y: -100});"
            "var b = cp.spaceAddBody(s, cp.bodyNew(1, 1));"
            "for (var i = 0; i < 120; ++i) cp.spaceStep(s, 1 / 60);");
  y = evalValue("cp.bodyGetPos(b).y");
  EXPECT_NEAR(y.toNumber(), expected, 1e-9);
  evalValue("cp.spaceRemoveBody(s, b); cp.bodyFree(b); cp.spaceFree(s);");
}

TEST_F(ChipmunkTest, ScriptNumbersNameOnlyLivePhysicsObjectsOfTheirKind) {
  evalValue("var space = new cp.Space(); var sid = space.getHandle();"
            "var freed = cp.bodyNew(1, 1); cp.bodyFree(freed);"
            "var stray = {}; var circle = new cp.CircleShape(new cp.Body(1, 1), 5, {x: 0, y: 0});");
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"cp.spaceStep(123456, 1)", "Invalid physics handle 123456"},
      {"new cp.Base(987654)", "Unknown physics handle 987654"},
      {"space.setHandle(987654)", "Unknown physics handle 987654"},
      {"cp.bodyGetPos(freed)", "Invalid physics handle"},
      {"new cp.Base(freed)", "Unknown physics handle"},
      {"cp.bodyGetPos(sid)", "Invalid physics handle"},  // a space is no body
      {"cp.spaceStep(circle.getHandle(), 1)", "Invalid physics handle"},
      {"space.addBody(stray)", "Not a physics object"},
      {"space.addBody(circle)", "Error processing arguments"},
      {"space.removeBody(new cp.Body(1, 1))", "Not in the space"},
      {"var bb = space.addBody(new cp.Body(1, 1)); space.addBody(bb)", "Already in the space"},
      {"cp.Space.prototype.step.call({}, 1)", "Invalid private object"},
      {"new cp.Base()", "Invalid arguments. Expecting 1"},
  };
  for (const Case& c : cases) EXPECT_NE(error(c.source).find(c.message), std::string::npos) << c.source << " → " << error(c.source);
}

// A setter's `this` is known as a live object of its kind from what the object remembers of its
// last call: each case first calls a setter on the object, then changes what it stands for.
TEST_F(ChipmunkTest, SettersSeeWhatTheirObjectStandsForNow) {
  evalValue("var space = new cp.Space(), B = cp.Body.prototype, S = cp.Shape.prototype, v = {x: 1, y: 2};");
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      // Freed through the function interface since.
      {"var s = cp.spaceNew(), o = new cp.Base(cp.spaceGetStaticBody(s)); B.setPos.call(o, v); cp.spaceFree(s); B.setPos.call(o, v)",
       "Invalid private object"},
      {"var s = cp.spaceNew(), o = new cp.Base(cp.spaceGetStaticBody(s)); B.setAngle.call(o, 1); cp.spaceFree(s);"
       "cp.spaceNew(); B.setAngle.call(o, 1)",
       "Invalid private object"},
      // Made to stand for an object of another kind.
      {"var o = new cp.Body(1, 1); o.setVel(v); o.setHandle(space.getHandle()); B.setVel.call(o, v)", "Invalid Native Object"},
      {"var o = new cp.Body(1, 1); o.setPos(v); S.setFriction.call(o, 1)", "Invalid Native Object"},
      {"var c = new cp.CircleShape(new cp.Body(1, 1), 5, v), o = new cp.Base(c.getHandle()); S.setFriction.call(o, 1);"
       "o.setHandle(space.getStaticBody().getHandle()); S.setFriction.call(o, 1)",
       "Invalid Native Object"},
  };
  for (const Case& c : cases) EXPECT_NE(error(c.source).find(c.message), std::string::npos) << c.source << " → " << error(c.source);
  // And one that stands for a body again takes the change.
  EXPECT_EQ(result("var kept = new cp.Body(1, 1), o = new cp.Base(space.getHandle()); o.setHandle(kept.getHandle()); B.setPos.call(o, v);"
                   "var p = B.getPos.call(o); p.x + ',' + p.y"),
            "1,2");
}

// A setter reads a point of the usual forms from its slots and any other by name: every form
// gives the numbers its properties hold, in the order x then y, running the getters and
// conversions a read by name runs, before and after a compacting collection moves the forms.
TEST_F(ChipmunkTest, SettersReadEveryFormOfPointByItsProperties) {
  evalValue("var space = new cp.Space(), body = space.addBody(new cp.Body(1, 1)), seen = [];"
            "function make(x, y) { return {x: x, y: y}; }"
            "function Point(x, y) { this.x = x; this.y = y; }"
            "function got(b) { var v = b.getVel(); return v.x + ',' + v.y; }");
  struct Case {
    const char* point;     // evaluated once, then passed to setVel again and again
    const char* expected;  // the value read back, or the refusal's text
    int seen;              // getters and conversions of the point run on each call
  } cases[] = {
      {"({x: 1.5, y: -2})", "1.5,-2", 0},
      {"make(3, 4)", "3,4", 0},
      {"cp.vadd(make(5, 0), make(0, 6))", "5,6", 0},
      {"({y: 8, x: 7})", "7,8", 0},
      {"({x: 9, y: 10, z: 11})", "9,10", 0},
      {"(function () { var o = {}; o.x = 12; o.y = 13; return o; })()", "12,13", 0},
      {"new Point(14, 15)", "14,15", 0},
      {"Object.create({x: 16, y: 17})", "16,17", 0},
      {"(function () { var o = make(0, 19); Object.defineProperty(o, 'x', {get: function () { seen.push('x'); return 18; }}); return o; })()",
       "18,19", 1},
      {"(function () { var o = make(20, 0); delete o.y; o.y = 21; return o; })()", "20,21", 0},
      {"Object.freeze(make(22, 23))", "22,23", 0},
      {"make('24', {valueOf: function () { seen.push('y'); return 25; }})", "24,25", 1},
      {"make(26)", "The velocity must be a point of finite numbers", 0},
      {"make(Infinity, 0)", "The velocity must be a point of finite numbers", 0},
      {"make(0, NaN)", "The velocity must be a point of finite numbers", 0},
      {"new Proxy(make(27, 28), {})", "27,28", 0},
      {"make(29, 30)", "29,30", 0},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      evalValue("body.setVel({x: -1, y: -1}); seen = [];");
      const std::string point = std::string("var p = ") + c.point + ";";
      evalValue(point.c_str());
      const std::string expected = c.expected;
      // The same point through a method many times, so the engine's compiled code makes the calls too.
      const std::string got = result("for (var i = 0; i < 300; ++i) body.setVel(p); got(body)");
      const bool refused = expected.find("must be") != std::string::npos;
      if (refused) {
        EXPECT_NE(error("body.setVel(p)").find(expected), std::string::npos) << c.point;
      } else {
        EXPECT_EQ(got, expected) << c.point << " (pass " << pass << ")";
      }
      EXPECT_EQ(evalInt("seen.length"), refused ? 0 : 300 * c.seen) << c.point;
      // The function interface reads the point the same way.
      if (!refused) {
        EXPECT_EQ(result("body.setVel({x: -1, y: -1}); cp.bodySetVel(body.getHandle(), p); got(body)"), expected) << c.point;
      }
    }
    // Each getter or conversion ran once a call, x's before y's.
    EXPECT_EQ(result("seen = []; body.setVel(make({valueOf: function () { seen.push('x'); return 1; }},"
                     " {valueOf: function () { seen.push('y'); return 2; }})); seen.join()"),
              "x,y");
    // Positions, forces and angles take the same forms.
    EXPECT_EQ(result("body.setPos(make(31, 32)); body.setForce(new Point(33, 34)); body.setAngle(0.5);"
                     "var q = body.getPos(), f = body.getForce(); [q.x, q.y, f.x, f.y, body.getAngle()].join()"),
              "31,32,33,34,0.5");
    shrinkingGC();
  }
}

TEST_F(ChipmunkTest, ClassTreeAndPolygonHelpers) {
  EXPECT_EQ(evalInt("Object.getPrototypeOf(cp.Body.prototype) === cp.Base.prototype &&"
                    "Object.getPrototypeOf(cp.CircleShape.prototype) === cp.Shape.prototype &&"
                    "Object.getPrototypeOf(cp.DampedSpring.prototype) === cp.Constraint.prototype &&"
                    "Object.getPrototypeOf(cp.SegmentQueryInfo.prototype) === Object.prototype ? 1 : 0"),
            1);
  EXPECT_EQ(evalString("Object.getOwnPropertyNames(cp).slice(0, 5).join()"), "Base,Constraint,GrooveJoint,SimpleMotor,PivotJoint");
  EXPECT_EQ(evalInt("cp.areaForPoly([0, 0, 0, 2, 2, 2, 2, 0])"), 4);
  EXPECT_NE(error("cp.areaForPoly([1, 2, 3])").find("Array lenght should be even"), std::string::npos);
  EXPECT_NE(error("cp.recenterPoly([])").find("recenterPoly is not supported"), std::string::npos);
  EXPECT_EQ(evalInt("var p = new cp.PolyShape(new cp.Body(1, 1), [0, 0, 0, 2, 2, 2, 2, 0], {x: 1, y: 0});"
                    "p instanceof cp.Shape ? 1 : 0"),
            1);
}

// A ball of collision type 2 dropped on a static ground of type 1.
const char* kWorld =
    "function world() {"
    "  var space = new cp.Space(); space.setGravity({x: 0, y: -100});"
    "  var ground = new cp.SegmentShape(space.getStaticBody(), {x: -100, y: 0}, {x: 100, y: 0}, 0);"
    "  ground.setCollisionType(1); space.addStaticShape(ground);"
    "  var body = space.addBody(new cp.Body(1, cp.momentForCircle(1, 0, 5, {x: 0, y: 0})));"
    "  body.setPos({x: 0, y: 10});"
    "  var ball = space.addShape(new cp.CircleShape(body, 5, {x: 0, y: 0})); ball.setCollisionType(2);"
    "  return {space: space, body: body, ball: ball, ground: ground};"
    "}"
    "function run(w, steps) { for (var i = 0; i < steps; ++i) { try { w.space.step(1 / 60); } catch (e) { lastError = String(e); } } }"
    "var lastError = '';";

TEST_F(ChipmunkTest, CollisionPhasesFollowTheirReturnRules) {
  evalValue(kWorld);
  struct Case {
    const char* begin;  // the begin function's result expression
    bool accepted;      // the ball rests on the ground
  } cases[] = {
      {"true", true}, {"false", false}, {"0", true}, {"'no'", true}, {"undefined", true},
      {"(function() { throw new Error('begin failed'); })()", false},
  };
  for (const Case& c : cases) {
    std::string source = std::string("var w = world(), phases = [];"
                                     "w.space.addCollisionHandler(1, 2,"
                                     "  function(arb, space) { phases.push('begin'); return ") + c.begin + "; },"
                                     "  function(arb, space) { phases.push('pre'); return true; },"
                                     "  function(arb, space) { phases.push('post'); },"
                                     "  function(arb, space) { phases.push('separate'); });"
                                     "run(w, 90); w.body.getPos().y > 0 ? 1 : 0";
    EXPECT_EQ(evalInt(source.c_str()), c.accepted ? 1 : 0) << c.begin;
    EXPECT_EQ(evalInt("phases.filter(function(p) { return p === 'begin'; }).length"), 1) << c.begin;
    const int solved = evalInt("phases.indexOf('pre') >= 0 && phases.indexOf('post') >= 0 ? 1 : 0");
    EXPECT_EQ(solved, c.accepted ? 1 : 0) << c.begin;
    // A rejected contact still separates once the ball has fallen through.
    if (!c.accepted) {
      EXPECT_EQ(evalInt("phases[phases.length - 1] === 'separate' ? 1 : 0"), 1) << c.begin;
    }
  }
  EXPECT_NE(evalString("lastError").find("begin failed"), std::string::npos);

  // A pre-solve that answers false lets the ball through as well.
  EXPECT_EQ(evalInt("var w = world(); w.space.addCollisionHandler(1, 2, null, function() { return false; }, null, null);"
                    "run(w, 90); w.body.getPos().y < 0 ? 1 : 0"),
            1);
}

TEST_F(ChipmunkTest, CollisionArgumentsThroughBothInterfaces) {
  evalValue(kWorld);
  // Objects: the same arbiter object for one contact within a step; the type-1 body comes first.
  EXPECT_EQ(evalInt("var w = world(), same = 0, first = 0, stale = '';"
                    "var kept = null;"
                    "w.space.addCollisionHandler(2, 1, function(arb, space) {"
                    "  kept = arb; first = arb.getBodies()[0] === w.ball.getBody() ? 1 : 0;"
                    "  return space === w.space; },"
                    "  function(arb) { if (arb === kept) same++; return true; }, null, null);"
                    "run(w, 30); same > 0 && first === 1 ? 1 : 0"),
            1);
  // An arbiter kept past its callback reaches nothing.
  EXPECT_NE(error("kept.getBodies()").find("Invalid private object"), std::string::npos);
  EXPECT_NE(error("kept.getCount()").find("Invalid private object"), std::string::npos);

  // Numbers: the arbiter and space come as numbers, and arbiterGetBodies gives numbers.
  EXPECT_EQ(evalInt("var w = world(), got = '';"
                    "var sid = w.space.getHandle(), groundBody = w.ground.getBody().getHandle();"
                    "cp.spaceAddCollisionHandler(sid, 1, 2, function(arb, space) {"
                    "  var bodies = cp.arbiterGetBodies(arb);"
                    "  got = typeof arb + typeof space + (space === sid) + (bodies[0] === groundBody) +"
                    "        (bodies[1] === w.body.getHandle()) + cp.arbiterGetCount(arb);"
                    "  return true; }, null, null, null);"
                    "run(w, 30); got === 'numbernumbertruetruetrue1' ? 1 : 0"),
            1);
  EXPECT_EQ(evalInt("cp.spaceAddCollisionHandler.length"), 8);
  EXPECT_NE(error("cp.spaceAddCollisionHandler(sid, 1, 2, null, null, null)").find("Invalid number of arguments"), std::string::npos);
}

// getBodies hands out each body's own script object on every contact: the same object across
// steps, a new one once the object no longer stands for the body (its handle set to another) or
// was collected, and always the one every other call gives for that body.
TEST_F(ChipmunkTest, ArbiterBodiesAreTheBodiesOwnObjectsAcrossStepsAndChanges) {
  evalValue(kWorld);
  EXPECT_EQ(evalInt("var w = world(), seen = 0, same = 1;"
                    "w.space.addCollisionHandler(1, 2, null, function(arb) {"
                    "  var b = arb.getBodies()[1]; seen++;"
                    "  if (b !== w.body || b !== arb.getShapes()[1].getBody()) same = 0; return true; }, null, null);"
                    "run(w, 90); seen > 10 && same === 1 ? 1 : 0"),
            1);
  // The body's object stands for something else from now on: the next contact wraps the body anew.
  EXPECT_EQ(evalInt("var old = w.body, h = old.getHandle(), got = [];"
                    "w.space.addCollisionHandler(1, 2, null, function(arb) { got.push(arb.getBodies()[1]); return true; }, null, null);"
                    "run(w, 2); old.setHandle(w.space.getHandle()); run(w, 2);"
                    "got.length === 4 && got[0] === old && got[1] === old && got[2] !== old && got[3] === got[2]"
                    "  && got[2].getHandle() === h && got[2] === w.ball.getBody() ? 1 : 0"),
            1);
  EXPECT_EQ(evalString("lastError"), "");

  // A body of the function interface: its object, made by getBodies and held by nothing, is
  // collected between steps; the next contact gets a new one, the body's own.
  evalValue("var w = world(), sid = w.space.getHandle(), nb = cp.bodyNew(1, 1);"
            "cp.bodySetPos(nb, {x: 30, y: 4}); cp.spaceAddBody(sid, nb);"
            "var ns = cp.circleShapeNew(nb, 5, {x: 0, y: 0}); cp.shapeSetCollisionType(ns, 2); cp.spaceAddShape(sid, ns);"
            "var contacts = 0, survived = 0, same = 1;"
            "w.space.addCollisionHandler(1, 2, null, function(arb) {"
            "  var b = arb.getBodies()[1]; if (b.getHandle() !== nb) return true;"
            "  contacts++; if (b.mark) survived++; b.mark = 1;"
            "  if (b !== arb.getShapes()[1].getBody()) same = 0; return true; }, null, null);");
  for (int i = 0; i < 30; ++i) {
    evalValue("w.space.step(1 / 60);");
    fullGC();
    if (i % 10 == 9) shrinkingGC();
  }
  EXPECT_GT(evalInt("contacts"), 10);
  EXPECT_EQ(evalInt("survived"), 0);
  EXPECT_EQ(evalInt("same"), 1);
}

TEST_F(ChipmunkTest, HandlersAreReplacedAndRemovedPerSpaceAndPair) {
  evalValue(kWorld);
  evalValue("var a = world(), b = world(), calls = {a1: 0, a2: 0, b1: 0, d: 0};");
  const std::size_t baseline = scripthost::namedRootCount();
  evalValue(""
            "a.space.addCollisionHandler(1, 2, function() { calls.a1++; return true; }, null, null, null);"
            "b.space.addCollisionHandler(1, 2, function() { calls.b1++; return true; }, null, null, null);"
            "a.space.addCollisionHandler(2, 1, function() { calls.a2++; return true; }, null, null, null);");
  // Each space keeps its own handler; (2, 1) took the place of (1, 2) and its function is unrooted.
  EXPECT_EQ(scripthost::namedRootCount(), baseline + 2);
  evalValue("run(a, 30); run(b, 30);");
  EXPECT_EQ(evalString("[calls.a1, calls.a2, calls.b1, calls.d].join()"), "0,1,1,0");

  // Removal puts the pair back to the space's default handler; removing an absent pair is fine.
  evalValue("a.space.removeCollisionHandler(1, 2); a.space.removeCollisionHandler(7, 8);"
            "a.space.setDefaultCollisionHandler(function() { calls.d++; return true; }, null, null, null);"
            "a.body.setPos({x: 0, y: 10}); a.body.setVel({x: 0, y: 0}); run(a, 30);");
  EXPECT_EQ(evalString("[calls.a1, calls.a2, calls.b1, calls.d].join()"), "0,1,1,1");
  // The default handler and a (0, 0) pair do not displace each other.
  evalValue("a.space.addCollisionHandler(0, 0, function() { return true; }, null, null, null);");
  EXPECT_EQ(scripthost::namedRootCount(), baseline + 3);
  evalValue("a.space.removeCollisionHandler(0, 0);");
  EXPECT_EQ(scripthost::namedRootCount(), baseline + 2);

  // A failed conversion keeps nothing: no entry, no root.
  EXPECT_NE(error("a.space.addCollisionHandler(3, 4, 5, null, null, null)").find("Error parsing arguments"), std::string::npos);
  EXPECT_NE(error("a.space.addCollisionHandler(Symbol(), 4, null, null, null, null)"), "<no error>");
  EXPECT_EQ(scripthost::namedRootCount(), baseline + 2);
}

// A contact's script object is found again after the collector moved it, and a new one is made
// once it was collected; its number, given inside a callback, is shared by the reports of the
// same arbiter that enclose the one that gave it, and reaches nothing after the callback.
TEST_F(ChipmunkTest, ArbiterObjectsAndNumbersFollowCollectionAndNestedReports) {
  evalValue(kWorld);
  evalValue("var w = world(), kept = null, sameAfterMove = 0, fresh = 0, nested = '', keptNumber = 0;"
            // Objects of the arbiter's size around it, dropped later, leave its arena nearly empty:
            // a compacting collection moves it.
            "var filler = [], bodyNumber = w.body.getHandle();"
            "function fill() { for (var i = 0; i < 3000; ++i) filler.push(new cp.Base(bodyNumber)); }"
            "fill();"
            "w.space.addCollisionHandler(1, 2, function(arb) { arb.mark = 1; kept = arb; fill(); return true; },"
            "  function(arb) {"
            "    if (kept && arb === kept && arb.mark === 1) sameAfterMove++;"
            "    if (!kept && arb.mark === undefined) { fresh++; arb.mark = 2; }"
            "    return true; },"
            // The bodies list their contacts once the step has solved them: the walk reports the
            // same arbiter inside the post-solve report of it.
            "  function(arb) {"
            "    var inner = 0;"
            "    w.body.eachArbiter(function(a) { inner = a.getHandle(); });"
            "    var outer = arb.getHandle();"
            "    nested = (inner === outer && inner !== 0) + ',' + cp.arbiterGetCount(outer);"
            "    keptNumber = outer; }, null);"
            "run(w, 30);");
  ASSERT_EQ(evalInt("kept !== null && sameAfterMove > 0 ? 1 : 0"), 1);
  EXPECT_EQ(evalString("nested"), "true,1");
  // Moved by a compacting collection while the script holds it: still the contact's object.
  const int before = evalInt("sameAfterMove");
  evalValue("filler = null;");
  fullGC();
  shrinkingGC();
  evalValue("run(w, 5);");
  EXPECT_EQ(evalInt("sameAfterMove"), before + 5);
  // Collected: the contact gets a new object, which then stays its object.
  evalValue("kept = null;");
  fullGC();
  shrinkingGC();
  evalValue("run(w, 5);");
  EXPECT_EQ(evalInt("fresh"), 1);
  EXPECT_NE(error("cp.arbiterGetCount(keptNumber)").find("Invalid physics handle"), std::string::npos);
  EXPECT_EQ(evalString("lastError"), "");
}

// The bookkeeping's lookup table keeps every entry findable through removals in the middle of
// runs of neighbouring slots, through growth and through removal by a condition.
TEST(PhysicsLookupTable, EntriesStayFindableThroughRemovalsGrowthAndConditions) {
  cpjsb::FlatMap<uintptr_t, int> table;
  constexpr int kKeys = 5000;
  auto key = [](int i) { return static_cast<uintptr_t>(i) * 16 + 0x1000; };  // aligned as pointers are
  for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(table.insert(key(i), i).added);
  EXPECT_FALSE(table.insert(key(7), -1).added);
  EXPECT_EQ(*table.find(key(7)), 7);
  for (int i = 0; i < kKeys; i += 3) ASSERT_TRUE(table.erase(key(i)));
  EXPECT_FALSE(table.erase(key(0)));
  table.eraseIf([](uintptr_t, int& v) { return v % 3 == 1; });
  int left = 0;
  table.forEach([&](uintptr_t k, int v) {
    EXPECT_EQ(k, key(v));
    ++left;
  });
  EXPECT_EQ(static_cast<std::size_t>(left), table.size());
  for (int i = 0; i < kKeys; ++i) {
    const int* v = table.find(key(i));
    if (i % 3 == 2) {
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, i);
    } else {
      EXPECT_EQ(v, nullptr) << i;
    }
  }
  EXPECT_EQ(table.size(), static_cast<std::size_t>(kKeys / 3));
}

TEST_F(ChipmunkTest, FunctionInterfaceHandlerKeepsItsThisObject) {
  evalValue(kWorld);
  evalValue("var w = world(), seen = 0;"
            "(function() { var owner = {mark: 42};"
            "  cp.spaceAddCollisionHandler.call(owner, w.space.getHandle(), 1, 2,"
            "    function() { seen = this.mark; return true; }, null, null, null); })();");
  fullGC();
  shrinkingGC();
  evalValue("run(w, 30);");
  EXPECT_EQ(evalInt("seen"), 42);
}

TEST_F(ChipmunkTest, CollectedSpaceDropsItsHandlersWithoutRunningScript) {
  evalValue(kWorld);
  const std::size_t baseline = scripthost::namedRootCount();
  // The ball rests on the ground when the space goes: removing it would separate the pair.
  evalValue("var phases = [];"
            "(function() { var w = world();"
            "  w.space.addCollisionHandler(1, 2, null, null, null, function() { phases.push('separate'); });"
            "  w.space.setDefaultCollisionHandler(null, null, null, function() { phases.push('default'); });"
            "  run(w, 60); })();");
  fullGC();
  shrinkingGC();
  EXPECT_EQ(evalInt("phases.length"), 0);
  EXPECT_EQ(scripthost::namedRootCount(), baseline);
}

TEST_F(ChipmunkTest, QueriesReportShapesThatScriptsHaveSeen) {
  evalValue(kWorld);
  evalValue("var w = world(); run(w, 60);"
            "var hidden = cp.spaceAddShape(w.space.getHandle(), cp.circleShapeNew(w.body.getHandle(), 1, {x: 0, y: 0}));"
            "function names(list) { return list.map(function(s) { return s === w.ball ? 'ball' : s === w.ground ? 'ground' : '?'; }).sort().join(); }");
  struct Case {
    const char* query;
    const char* expected;
  } cases[] = {
      {"w.space.pointQuery(w.body.getPos(), 0xffffffff, 0, function(s) { r.push(s); })", "ball"},
      {"w.space.pointQuery({x: 50, y: 50}, 0xffffffff, 0, function(s) { r.push(s); })", ""},
      {"w.space.bbQuery({l: -10, b: -1, r: 10, t: 20}, 0xffffffff, 0, function(s) { r.push(s); })", "ball,ground"},
      {"w.space.segmentQuery({x: 0, y: 100}, {x: 0, y: -100}, 0xffffffff, 0, function(s, t, n) {"
       "  if (t > 0 && t < 1 && typeof n.y === 'number') r.push(s); })", "ball,ground"},
      {"w.space.nearestPointQuery({x: 0, y: 30}, 31, 0xffffffff, 0, function(s, d, p) {"
       "  if (d > 0 && typeof p.x === 'number') r.push(s); })", "ball,ground"},
      // Layers filter shapes; a shared group skips its own shapes.
      {"w.ball.setLayers(2); w.space.bbQuery({l: -10, b: -1, r: 10, t: 20}, 1, 0, function(s) { r.push(s); });"
       "w.ball.setLayers(0xffffffff)", "ground"},
      {"w.ball.setGroup(5); w.ground.setGroup(5); w.space.bbQuery({l: -10, b: -1, r: 10, t: 20}, 0xffffffff, 5, function(s) { r.push(s); });"
       "w.ball.setGroup(0); w.ground.setGroup(0)", ""},
  };
  for (const Case& c : cases) {
    std::string source = std::string("var r = []; ") + c.query + "; names(r)";
    EXPECT_EQ(evalString(source.c_str()), c.expected) << c.query << " " << error("w.body.getPos().y");
  }
  EXPECT_EQ(evalInt("var hit = w.space.segmentQueryFirst({x: 0, y: 100}, {x: 0, y: -100}, 0xffffffff, 0);"
                    "hit instanceof cp.SegmentQueryInfo && hit.shape === w.ball && hit.t > 0.4 && hit.t < 0.5 &&"
                    "Math.abs(hit.hitPoint({x: 0, y: 100}, {x: 0, y: -100}).y - w.body.getPos().y - 5) < 0.01 ? 1 : 0"),
            1);
  EXPECT_EQ(evalInt("w.space.segmentQueryFirst({x: 50, y: 100}, {x: 50, y: 90}, 0xffffffff, 0) === null ? 1 : 0"), 1);
  EXPECT_EQ(evalInt("var near = w.space.nearestPointQueryNearest({x: 0, y: 30}, 100, 0xffffffff, 0);"
                    "near.shape === w.ball && Math.abs(near.d - (30 - w.body.getPos().y - 5)) < 0.01 ? 1 : 0"),
            1);
  EXPECT_NE(error("w.space.segmentQueryFirst({x: 0, y: 0})").find("Not a valid JS object"), std::string::npos);
  EXPECT_NE(error("w.space.pointQuery({x: 0, y: 0}, 1, 0)").find("Invalid number of arguments"), std::string::npos);
}

TEST_F(ChipmunkTest, IteratorsSkipCollectedAndUnseenObjects) {
  evalValue("var space = new cp.Space(), body = space.addBody(new cp.Body(1, 1));"
            "var shapes = [];"
            "for (var i = 0; i < 3; ++i) shapes.push(space.addShape(new cp.CircleShape(body, 1 + i, {x: 0, y: 0})));"
            "cp.spaceAddShape(space.getHandle(), cp.circleShapeNew(body.getHandle(), 9, {x: 0, y: 0}));"
            "function count(iterate) { var n = 0; iterate(function(o) { n++; }); return n; }");
  EXPECT_EQ(evalInt("count(function(f) { space.eachShape(f); })"), 3);
  EXPECT_EQ(evalInt("count(function(f) { body.eachShape(f); })"), 3);
  EXPECT_EQ(evalInt("count(function(f) { space.eachBody(f); })"), 1);
  evalValue("space.removeShape(shapes.pop());");
  fullGC();
  shrinkingGC();
  EXPECT_EQ(evalInt("count(function(f) { space.eachShape(f); })"), 2);
  // A constraint is reported through both its space and its bodies.
  evalValue("var other = space.addBody(new cp.Body(1, 1));"
            "var joint = space.addConstraint(new cp.PinJoint(body, other, {x: 0, y: 0}, {x: 0, y: 0}));");
  EXPECT_EQ(evalInt("count(function(f) { space.eachConstraint(f); }) + count(function(f) { other.eachConstraint(f); })"), 2);
  // Changes from inside an iteration wait for its end, then run in the order asked.
  EXPECT_EQ(evalInt("var ran = 0; space.eachShape(function(s) { space.removeShape(s); ++ran; });"
                    "ran * 10 + count(function(f) { space.eachShape(f); })"),
            20);
  // Post-step work runs once the step is over.
  EXPECT_EQ(evalInt("var done = 0; space.addPostStepCallback(function() { done = space.isLocked() ? -1 : 1; });"
                    "space.step(1 / 60); done"),
            1);
}

TEST_F(ChipmunkTest, BodyUserDataStaysAliveWhileStored) {
  evalValue("var body = new cp.Body(1, 1); body.setUserData({mark: 5});"
            "var n = cp.bodyNew(1, 1); cp.bodySetUserData(n, {mark: 6});");
  fullGC();
  shrinkingGC();
  EXPECT_EQ(evalInt("body.getUserData().mark + cp.bodyGetUserData(n).mark"), 11);
  evalValue("body.setUserData(null);");
  EXPECT_EQ(evalInt("body.getUserData() === null ? 1 : 0"), 1);
  evalValue("cp.bodyFree(n);");
}

TEST_F(ChipmunkTest, PolygonHelpers) {
  EXPECT_EQ(evalInt("cp.momentForPoly(2, [0, 0, 0, 2, 2, 2, 2, 0], {x: -1, y: -1}) === cp.momentForBox(2, 2, 2) ? 1 : 0"), 1);
  EXPECT_EQ(evalString("JSON.stringify(cp.centroidForPoly([0, 0, 0, 2, 2, 2, 2, 0]))"), "{\"x\":1,\"y\":1}");
  EXPECT_NE(error("cp.momentForPoly(1, [1, 2, 3], {x: 0, y: 0})").find("Array lenght should be even"), std::string::npos);
  EXPECT_NE(error("cp.centroidForPoly([])").find("Error parsing args"), std::string::npos);
  EXPECT_NE(error("cp.recenterPoly([0, 0, 0, 2, 2, 2])").find("recenterPoly is not supported"), std::string::npos);
  EXPECT_NE(error("new cp.PolyShape(new cp.Body(1, 1), [], {x: 0, y: 0})").find("Error processing arguments"), std::string::npos);
  // Infinite masses and moments, which chipmunk 7 would stop on.
  EXPECT_EQ(evalInt("var heavy = new cp.Body(Infinity, 1), fixed = new cp.Body(Infinity, Infinity);"
                    "var s = new cp.Space(); s.setGravity({x: 0, y: -10}); s.addBody(heavy); s.step(1);"
                    "var n = cp.bodyNew(1, Infinity), moment = cp.bodyGetMoment(n); cp.bodyFree(n);"
                    "heavy.getMass() === Infinity && !heavy.isStatic() && fixed.isStatic() && moment === Infinity ? 1 : 0"),
            1);
}

TEST_F(ChipmunkTest, NamespaceEnumeratesClassesThenFunctions) {
  const std::string expected =
      "Base,Constraint,GrooveJoint,SimpleMotor,PivotJoint,PinJoint,SlideJoint,GearJoint,DampedRotarySpring,"
      "DampedSpring,RatchetJoint,RotaryLimitJoint,Arbiter,Space,Body,Shape,CircleShape,SegmentShape,PolyShape,"
      "SegmentQueryInfo,NearestPointQueryInfo,SplittingPlane,"
      "arbiterGetCount,arbiterGetDepth,arbiterGetElasticity,arbiterGetFriction,arbiterGetNormal,arbiterGetPoint,arbiterGetSurfaceVelocity,arbiterIgnore,arbiterIsFirstContact,arbiterSetElasticity,arbiterSetFriction,arbiterSetSurfaceVelocity,arbiterTotalImpulse,arbiterTotalImpulseWithFriction,arbiterTotalKE,areaForCircle,areaForSegment,bBArea,bBClampVect,bBContainsBB,bBContainsVect,bBExpand,bBIntersects,bBIntersectsSegment,bBMerge,bBMergedArea,bBNew,bBNewForCircle,bBSegmentQuery,bBWrapVect,bodyActivate,bodyActivateStatic,bodyApplyForce,bodyApplyImpulse,bodyDestroy,bodyFree,bodyGetAngVel,bodyGetAngVelLimit,bodyGetAngle,bodyGetForce,bodyGetMass,bodyGetMoment,bodyGetPos,bodyGetRot,bodyGetSpace,bodyGetTorque,bodyGetVel,bodyGetVelAtLocalPoint,bodyGetVelAtWorldPoint,bodyGetVelLimit,bodyInit,bodyInitStatic,bodyIsRogue,bodyIsSleeping,bodyIsStatic,bodyKineticEnergy,bodyLocal2World,bodyNew,bodyNewStatic,bodyResetForces,bodySetAngVel,bodySetAngVelLimit,bodySetAngle,bodySetForce,bodySetMass,bodySetMoment,bodySetPos,bodySetTorque,bodySetVel,bodySetVelLimit,bodySleep,bodySleepWithGroup,bodyUpdatePosition,bodyUpdateVelocity,bodyWorld2Local,boxShapeNew,boxShapeNew2,circleShapeGetOffset,circleShapeGetRadius,circleShapeNew,constraintActivateBodies,constraintDestroy,constraintFree,constraintGetA,constraintGetB,constraintGetErrorBias,constraintGetImpulse,constraintGetMaxBias,constraintGetMaxForce,constraintGetSpace,constraintSetErrorBias,constraintSetMaxBias,constraintSetMaxForce,dampedRotarySpringGetDamping,dampedRotarySpringGetRestAngle,dampedRotarySpringGetStiffness,dampedRotarySpringNew,dampedRotarySpringSetDamping,dampedRotarySpringSetRestAngle,dampedRotarySpringSetStiffness,dampedSpringGetAnchr1,dampedSpringGetAnchr2,dampedSpringGetDamping,dampedSpringGetRestLength,dampedSpringGetStiffness,dampedSpringNew,dampedSpringSetAnchr1,dampedSpringSetAnchr2,dampedSpringSetDamping,dampedSpringSetRestLength,dampedSpringSetStiffness,gearJointGetPhase,gearJointGetRatio,gearJointNew,gearJointSetPhase,gearJointSetRatio,grooveJointGetAnchr2,grooveJointGetGrooveA,grooveJointGetGrooveB,grooveJointNew,grooveJointSetAnchr2,grooveJointSetGrooveA,grooveJointSetGrooveB,initChipmunk,momentForBox,momentForBox2,momentForCircle,momentForSegment,pinJointGetAnchr1,pinJointGetAnchr2,pinJointGetDist,pinJointNew,pinJointSetAnchr1,pinJointSetAnchr2,pinJointSetDist,pivotJointGetAnchr1,pivotJointGetAnchr2,pivotJointNew,pivotJointNew2,pivotJointSetAnchr1,pivotJointSetAnchr2,polyShapeGetNumVerts,polyShapeGetVert,ratchetJointGetAngle,ratchetJointGetPhase,ratchetJointGetRatchet,ratchetJointNew,ratchetJointSetAngle,ratchetJointSetPhase,ratchetJointSetRatchet,resetShapeIdCounter,rotaryLimitJointGetMax,rotaryLimitJointGetMin,rotaryLimitJointNew,rotaryLimitJointSetMax,rotaryLimitJointSetMin,segmentShapeGetA,segmentShapeGetB,segmentShapeGetNormal,segmentShapeGetRadius,segmentShapeNew,segmentShapeSetNeighbors,shapeCacheBB,shapeDestroy,shapeFree,shapeGetBB,shapeGetBody,shapeGetCollisionType,shapeGetElasticity,shapeGetFriction,shapeGetGroup,shapeGetLayers,shapeGetSensor,shapeGetSpace,shapeGetSurfaceVelocity,shapePointQuery,shapeSetBody,shapeSetCollisionType,shapeSetElasticity,shapeSetFriction,shapeSetGroup,shapeSetLayers,shapeSetSensor,shapeSetSurfaceVelocity,shapeUpdate,simpleMotorGetRate,simpleMotorNew,simpleMotorSetRate,slideJointGetAnchr1,slideJointGetAnchr2,slideJointGetMax,slideJointGetMin,slideJointNew,slideJointSetAnchr1,slideJointSetAnchr2,slideJointSetMax,slideJointSetMin,spaceActivateShapesTouchingShape,spaceAddBody,spaceAddConstraint,spaceAddShape,spaceAddStaticShape,spaceContainsBody,spaceContainsConstraint,spaceContainsShape,spaceDestroy,spaceFree,spaceGetCollisionBias,spaceGetCollisionPersistence,spaceGetCollisionSlop,spaceGetCurrentTimeStep,spaceGetDamping,spaceGetEnableContactGraph,spaceGetGravity,spaceGetIdleSpeedThreshold,spaceGetIterations,spaceGetSleepTimeThreshold,spaceGetStaticBody,spaceInit,spaceIsLocked,spaceNew,spacePointQueryFirst,spaceReindexShape,spaceReindexShapesForBody,spaceReindexStatic,spaceRemoveBody,spaceRemoveConstraint,spaceRemoveShape,spaceRemoveStaticShape,spaceSetCollisionBias,spaceSetCollisionPersistence,spaceSetCollisionSlop,spaceSetDamping,spaceSetEnableContactGraph,spaceSetGravity,spaceSetIdleSpeedThreshold,spaceSetIterations,spaceSetSleepTimeThreshold,spaceStep,spaceUseSpatialHash,fabs,fclamp,fclamp01,flerp,flerpconst,fmax,fmin,vadd,vclamp,vcross,vdist,vdistsq,vdot,veql,vforangle,vlength,vlengthsq,vlerp,vlerpconst,vmult,vnear,vneg,vnormalize,vnormalize_safe,vperp,vproject,vrotate,vrperp,vslerp,vslerpconst,vsub,vtoangle,vunrotate,spaceAddCollisionHandler,spaceRemoveCollisionHandler,arbiterGetBodies,arbiterGetShapes,bodyGetUserData,bodySetUserData,areaForPoly,momentForPoly,centroidForPoly,recenterPoly";
  EXPECT_EQ(evalString("Object.getOwnPropertyNames(cp).join()"), expected);
  EXPECT_EQ(evalInt("delete cp.vadd; typeof cp.vadd === 'function' && typeof cp.eachShape === 'undefined' ? 1 : 0"), 1);
  EXPECT_EQ(evalInt("Object.getPrototypeOf(cp.PolyShape.prototype) === cp.Shape.prototype &&"
                    "Object.getPrototypeOf(cp.Space.prototype) === cp.Base.prototype &&"
                    "Object.getPrototypeOf(cp.NearestPointQueryInfo.prototype) === Object.prototype &&"
                    "Object.getPrototypeOf(cp.SplittingPlane.prototype) === Object.prototype ? 1 : 0"),
            1);
  // Generated members on both sides of the boundary agree.
  EXPECT_EQ(evalInt("var b = new cp.Body(2, 3); b.setAngle(0.5);"
                    "cp.bodyGetMass(b.getHandle()) === b.getMass() && b.getAngle() === 0.5 &&"
                    "cp.vadd({x: 1, y: 2}, {x: 3, y: 4}).y === 6 ? 1 : 0"),
            1);
}

TEST_F(ChipmunkTest, ChipmunkAbortsBecomeScriptErrors) {
  evalValue("var space = new cp.Space(), body = new cp.Body(1, 1), circle = new cp.CircleShape(body, 1, {x: 0, y: 0});"
            "var stat = space.getStaticBody(), joint = new cp.PinJoint(body, stat, {x: 0, y: 0}, {x: 0, y: 0});");
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"stat.setMass(5)", "static body"},
      {"body.setMass(-1)", "cp.Body.setMass : The mass must be a positive finite number with a finite inverse"},
      {"body.sleep()", "cannot sleep"},
      {"space.setIterations(0)", "cp.Space.setIterations : The iterations must be an integer from 1 to 4096"},
      {"cp.polyShapeGetVert(circle.getHandle(), 0)", "not a poly shape"},
      {"cp.segmentShapeGetA(circle.getHandle())", "not a segment shape"},
      {"cp.slideJointGetMax(joint.getHandle())", "not of that joint type"},
      {"space.removeBody(stat)", "static body stays"},
      {"space.removeConstraint(joint)", "Not in the space"},
      {"space.addBody(body); space.addShape(circle); circle.setBody(new cp.Body(1, 1))", "remove the shape from the space"},
      {"cp.bodyInit(body.getHandle(), 1, 1)", "Not available to scripts"},
      {"cp.spaceDestroy(space.getHandle())", "Not available to scripts"},
      {"cp.shapeFree(circle.getHandle())", "still in a space"},
      {"space.addPostStepCallback(1)", "Error processing arguments"},
      {"body.setPos({x: 1})", "cp.Body.setPos : The position must be a point of finite numbers"},
      {"cp.bodySetVel(body.getHandle(), {x: Infinity, y: 0})", "cp.bodySetVel : The velocity must be a point of finite numbers"},
      {"space.setGravity({x: 0, y: NaN})", "The gravity must be a point of finite numbers"},
      {"space.step(NaN)", "cp.Space.step : The time step must be a finite number, not negative"},
  };
  for (const Case& c : cases) EXPECT_NE(error(c.source).find(c.message), std::string::npos) << c.source << " → " << error(c.source);
}

TEST_F(ChipmunkTest, PhysicsSpriteFollowsItsBodyAndNeverReachesAFreedOne) {
  using engine2d::extension::PhysicsDebugNode;
  using engine2d::extension::PhysicsSprite;
  evalValue("var space = new cp.Space(); space.setGravity({x: 0, y: -100});"
            "var body = space.addBody(new cp.Body(1, 1)); body.setPos({x: 10, y: 20}); body.setAngVel(1);"
            "var sprite = new cc.PhysicsSprite(), other = new cc.PhysicsSprite();"
            "sprite._setCPBody(body.getHandle()); other._setCPBody(body.getHandle());");
  EXPECT_EQ(evalInt("sprite.getCPBody() === body && other.getCPBody() === sprite.getCPBody() && sprite.isDirty() ? 1 : 0"), 1);
  JS::RootedValue spriteValue(cx, evalValue("sprite"));
  PhysicsSprite* sprite = jsb_native_for_jsval<PhysicsSprite>(spriteValue);
  ASSERT_NE(sprite, nullptr);
  engine2d::Renderer renderer;
  evalValue("for (var i = 0; i < 60; ++i) space.step(1 / 60);");
  sprite->visit(&renderer, engine2d::Mat4::IDENTITY, 0);
  EXPECT_NEAR(sprite->getPosition().x, 10, 1e-4);
  EXPECT_NEAR(sprite->getPosition().y, evalValue("body.getPos().y").toNumber(), 1e-3);
  EXPECT_NEAR(sprite->getRotation(), -evalValue("body.getAngle()").toNumber() * 180 / M_PI, 1e-3);
  evalValue("sprite.setIgnoreBodyRotation(true); space.step(1 / 60);");
  const float rotation = sprite->getRotation();
  sprite->visit(&renderer, engine2d::Mat4::IDENTITY, 0);
  EXPECT_EQ(sprite->getRotation(), rotation);
  EXPECT_EQ(evalInt("sprite.getIgnoreBodyRotation() ? 1 : 0"), 1);

  // The debug node draws the space's shapes, and nothing once the space is gone.
  evalValue("space.addShape(new cp.CircleShape(body, 5, {x: 0, y: 0}));"
            "var debug = cc.PhysicsDebugNode._create(space.getHandle());");
  EXPECT_EQ(evalInt("debug.getSpace() === space.getHandle() ? 1 : 0"), 1);
  JS::RootedValue debugValue(cx, evalValue("debug"));
  PhysicsDebugNode* debug = jsb_native_for_jsval<PhysicsDebugNode>(debugValue);
  ASSERT_NE(debug, nullptr);
  debug->drawSpace();
  EXPECT_GT(debug->getVertexCount(), 0u);

  // Body and space collected while the nodes still name them: the nodes let go. The space goes
  // first, then its shape, and the body (which the shape holds) with the collection after that.
  evalValue("space = null; body = null;");
  fullGC();
  fullGC();
  shrinkingGC();
  EXPECT_EQ(evalInt("sprite.getCPBody() === null && debug.getSpace() === 0 ? 1 : 0"), 1);
  sprite->visit(&renderer, engine2d::Mat4::IDENTITY, 0);
  debug->drawSpace();
  EXPECT_EQ(debug->getVertexCount(), 0u);

  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"cc.PhysicsSprite.createWithSpriteFrameName('a', 'b')", "wrong number of arguments: 2, was expecting 1"},
      {"cc.PhysicsSprite.prototype.getCPBody.call({})", "Invalid Native Object"},
      {"sprite._setCPBody(987654)", "cc.PhysicsSprite.prototype._setCPBody : Error processing arguments"},
      {"sprite._setCPBody()", "cc.PhysicsSprite.prototype._setCPBody : Error processing arguments"},
      {"sprite._setCPBody({})", "cc.PhysicsSprite.prototype._setCPBody : Error processing arguments"},
      {"cc.PhysicsSprite.create()", "cc.PhysicsSprite.create : wrong number of arguments: 0, was expecting 1 or 2"},
      {"cc.PhysicsSprite.create('a.png', {}, 3)",
       "cc.PhysicsSprite.create : wrong number of arguments: 3, was expecting 1 or 2"},
      {"cc.PhysicsDebugNode._create()", "Invalid number of arguments"},
      {"cc.PhysicsDebugNode._create(987654)", "Error processing arguments"},
      {"cc.PhysicsSprite.createWithSpriteFrame()", "Error processing arguments"},
  };
  for (const Case& c : cases) EXPECT_NE(error(c.source).find(c.message), std::string::npos) << c.source << " → " << error(c.source);
}

// The physics sprite's setters move its body: a value chipmunk would stop on is the calling
// script's error, the body and its space stay as they were, and a broken body is not bound.
TEST_F(ChipmunkTest, PhysicsSpriteSettersReportTheirOwnFailures) {
  evalValue("var space = new cp.Space(), body = space.addBody(new cp.Body(1, 1)); body.setPos({x: 1, y: 2});"
            "space.addShape(new cp.CircleShape(body, 1, {x: 0, y: 0}));"
            "var sprite = new cc.PhysicsSprite(); sprite._setCPBody(body.getHandle());");
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"sprite.setPosition(NaN, 0)", "cc.PhysicsSprite.setPosition : The position must be a point of finite numbers"},
      {"sprite.setPosition({x: Infinity, y: 0})", "cc.PhysicsSprite.setPosition : The position must be a point of finite numbers"},
      {"sprite.setPosition(0, 1e39)", "The position must be a point of finite numbers"},
      {"sprite.setPosition({})", "The position must be a point of finite numbers"},
      {"sprite.setPositionX(NaN)", "cc.PhysicsSprite.setPositionX : The position must be a point of finite numbers"},
      {"sprite.setPositionY(-Infinity)", "cc.PhysicsSprite.setPositionY : The position must be a point of finite numbers"},
      {"sprite.setRotation(NaN)", "cc.PhysicsSprite.setRotation : The angle must be a finite number"},
      {"sprite.setPosition()", "cc.PhysicsSprite.setPosition : wrong number of arguments: 0, was expecting 1 or 2"},
      {"sprite.setRotation(1, 2)", "cc.PhysicsSprite.setRotation : wrong number of arguments: 2, was expecting 1"},
      {"sprite.setPosition({valueOf: function() { throw new Error('no number'); }}, 0)", "no number"},
      {"cc.PhysicsSprite.prototype.setPosition.call({}, 1, 2)", "Invalid Native Object"},
      {"cc.PhysicsSprite.prototype.setRotation.call(cc.PhysicsDebugNode._create(space.getHandle()), 1)", "Invalid Native Object"},
      {"cc.PhysicsSprite.prototype.setPositionX.call(body, 1)", "Invalid Native Object"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(error(c.call).find(c.message), std::string::npos) << c.call << " → " << error(c.call);
    EXPECT_EQ(result("space.step(1 / 60); var p = body.getPos(); p.x === 1 && isFinite(p.y) && body.getAngle() === 0"), "true")
        << c.call;
  }
  EXPECT_EQ(result("sprite.setPosition(5, 6); sprite.setRotation(90); var p = body.getPos();"
                   "p.x === 5 && p.y === 6 && Math.abs(body.getAngle() + Math.PI / 2) < 1e-6"),
            "true");
  EXPECT_EQ(result("sprite.setPositionX(7); sprite.setPositionY(8); body.getPos().x === 7 && body.getPos().y === 8"), "true");
  // A body of a broken space is not bound: the call says so.
  EXPECT_NE(error("var other = new cp.Space(), b = other.addBody(new cp.Body(1, 1)); breakWith(other);"
                  "sprite._setCPBody(b.getHandle())")
                .find("cc.PhysicsSprite.prototype._setCPBody : The physics object is broken"),
            std::string::npos);
  EXPECT_EQ(result("sprite.getCPBody() === body"), "true");
  // Nor is a broken space drawn.
  EXPECT_NE(error("cc.PhysicsDebugNode._create(other.getHandle())").find("cc.PhysicsDebugNode._create : The physics object is broken"),
            std::string::npos);
  EXPECT_NE(error("cc.PhysicsDebugNode._create(space.getHandle())._setSpace(other.getHandle())")
                .find("cc.PhysicsDebugNode.prototype._setSpace : The physics object is broken"),
            std::string::npos);
}

TEST_F(ChipmunkTest, ValueConversionsOfPointsBoxesAndVertexLists) {
  struct Case {
    const char* source;
    int expected;
  } cases[] = {
      {"isNaN(cp.vadd({x: 1}, {x: 0, y: 0}).y) && cp.vadd({x: 1}, {x: 0, y: 0}).x === 1 ? 1 : 0", 1},
      {"cp.vadd({x: '3', y: 0}, {x: 0, y: 0}).x", 3},
      {"cp.areaForPoly([]) === 0 ? 1 : 0", 1},
      {"isNaN(cp.bBArea({l: 0, b: 0, r: 2})) ? 1 : 0", 1},
      {"cp.bBArea({l: 0, b: 0, r: 2, t: 3})", 6},
      {"Object.keys(cp.bBNew(1, 2, 3, 4)).join() === 'l,b,r,t' && Object.keys(cp.vneg({x: 1, y: 2})).join() === 'x,y' ? 1 : 0", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(evalInt(c.source), c.expected) << c.source;
  EXPECT_NE(error("cp.bBArea(null)").find("Not a valid JS object"), std::string::npos);
  EXPECT_NE(error("cp.areaForPoly({length: 2})").find("Object must be an array"), std::string::npos);
}

}  // namespace

namespace {

// A method called on a physics object of another kind (or on a cp.Base standing for one) is
// refused before its handle is cast.
TEST_F(ChipmunkTest, MethodsRefuseAThisOfAnotherKind) {
  evalValue(kWorld);
  evalValue("var w = world(); run(w, 60);"
            "var joint = new cp.PinJoint(w.body, w.space.getStaticBody(), {x: 0, y: 0}, {x: 0, y: 0});"
            "var seg = w.space.segmentQueryFirst({x: 0, y: 100}, {x: 0, y: -100}, 0xffffffff, 0);"
            "var near = w.space.nearestPointQueryNearest({x: 0, y: 30}, 100, 0xffffffff, 0);"
            "var asBody = new cp.Base(w.body.getHandle());"
            "function f() {}"
            "function getter(cls, name) { return Object.getOwnPropertyDescriptor(cls.prototype, name).get; }");
  const char* cases[] = {
      "cp.Space.prototype.eachShape.call(w.body, f)",
      "cp.Space.prototype.eachBody.call(w.ball, f)",
      "cp.Space.prototype.eachConstraint.call(joint, f)",
      "cp.Space.prototype.addBody.call(w.body, new cp.Body(1, 1))",
      "cp.Space.prototype.removeShape.call(w.body, w.ball)",
      "cp.Space.prototype.pointQuery.call(w.body, {x: 0, y: 0}, 1, 0, f)",
      "cp.Space.prototype.segmentQueryFirst.call(w.ball, {x: 0, y: 1}, {x: 0, y: -1}, 1, 0)",
      "cp.Space.prototype.addPostStepCallback.call(w.body, f)",
      "cp.Space.prototype.addCollisionHandler.call(w.body, 1, 2, f, null, null, null)",
      "cp.Space.prototype.removeCollisionHandler.call(w.ball, 1, 2)",
      "cp.Space.prototype.setDefaultCollisionHandler.call(joint, f, null, null, null)",
      "cp.Space.prototype.step.call(asBody, 1 / 60)",
      "cp.Space.prototype.getGravity.call(w.body)",
      "cp.Body.prototype.eachShape.call(w.space, f)",
      "cp.Body.prototype.eachArbiter.call(w.space, f)",
      "cp.Body.prototype.eachConstraint.call(w.ball, f)",
      "cp.Body.prototype.setUserData.call(w.space, {})",
      "cp.Body.prototype.getUserData.call(joint)",
      "cp.Body.prototype.applyImpulse.call(w.ball, {x: 1, y: 0}, {x: 0, y: 0})",
      "cp.Body.prototype.getPos.call(w.space)",
      "cp.Arbiter.prototype.getBodies.call(w.body)",
      "cp.Arbiter.prototype.getShapes.call(w.ball)",
      "cp.Shape.prototype.getBody.call(w.body)",
      "cp.Shape.prototype.setFriction.call(w.space, 1)",
      "cp.Constraint.prototype.getMaxForce.call(w.body)",
      "getter(cp.SegmentQueryInfo, 't').call(near)",
      "getter(cp.NearestPointQueryInfo, 'd').call(seg)",
      "getter(cp.SegmentQueryInfo, 'shape').call(w.body)",
      "cp.SegmentQueryInfo.prototype.hitPoint.call(near, {x: 0, y: 0}, {x: 0, y: 1})",
  };
  for (const char* source : cases) EXPECT_NE(error(source).find("Invalid Native Object"), std::string::npos) << source << " → " << error(source);
  // The same methods on objects of their own kind still work.
  EXPECT_EQ(evalInt("var n = 0; w.space.eachShape(function() { n++; }); w.body.eachShape(function() { n++; });"
                    "n + (asBody.getHandle() === w.body.getHandle() ? 10 : 0)"),
            13);
}

// A handler installed over the other order of its pair reports the pair in its own order.
TEST_F(ChipmunkTest, ArbiterPairFollowsTheNewestHandlersOrder) {
  evalValue(kWorld);
  struct Case {
    const char* installs;  // the handlers' type pairs, oldest first
    const char* first;     // the shape reported first by the newest one
  } cases[] = {
      {"[[1, 2]]", "ground"}, {"[[2, 1]]", "ball"}, {"[[1, 2], [2, 1]]", "ball"}, {"[[2, 1], [1, 2]]", "ground"},
      {"[[1, 2], [2, 1], [1, 2]]", "ground"},
  };
  for (const Case& c : cases) {
    std::string source = std::string(
                             "var w = world(), seen = '';"
                             "var name = function(s) { return s === w.ball ? 'ball' : s === w.ground ? 'ground' : '?'; };"
                             "var bodyName = function(b) { return b === w.body ? 'ball' : 'ground'; };"
                             "var sid = w.space.getHandle(), ballId = w.body.getHandle();") +
                         c.installs +
                         ".forEach(function(pair) {"
                         "  w.space.addCollisionHandler(pair[0], pair[1], function(arb) {"
                         "    var shapes = arb.getShapes(), bodies = arb.getBodies();"
                         "    var numbers = cp.arbiterGetBodies(arb.getHandle());"
                         "    seen = [name(shapes[0]), name(shapes[1]), bodyName(bodies[0]),"
                         "            numbers[0] === ballId ? 'ball' : 'ground'].join();"
                         "    return true; }, null, null, null); });"
                         "run(w, 60); seen";
    const std::string first = c.first;
    const std::string second = first == "ball" ? "ground" : "ball";
    EXPECT_EQ(evalString(source.c_str()), first + "," + second + "," + first + "," + first) << c.installs;
  }
}

// User data and pending post-step work hold roots that must go before their holders do, both
// when the runtime restarts and when it shuts down.
TEST_F(ChipmunkTest, HoldersLetGoOfTheirRootsAtRestartAndShutdown) {
  const char* source =
      "var keep = new cp.Body(1, 1); keep.setUserData({mark: 1});"
      "var loose = cp.bodyNew(1, 1); cp.bodySetUserData(loose, {mark: 2});"
      "var space = new cp.Space(); space.addBody(keep); space.addPostStepCallback(function() {});"
      // Shapes and joints in no space, holding their bodies.
      "var stray = [new cp.PinJoint(new cp.Body(1, 1), new cp.Body(1, 1), {x: 0, y: 0}, {x: 0, y: 0}),"
      "  cp.circleShapeNew(new cp.Body(1, 1).getHandle(), 1, {x: 0, y: 0}), cp.circleShapeNew(loose, 1, {x: 0, y: 0})];"
      "keep.getUserData().mark + cp.bodyGetUserData(loose).mark";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(evalInt(source), 3);
    realm.reset();
    core->startScriptRuntime();  // a restart: the old context closes with everything above held
    cx = core->getContext();
    ASSERT_NE(cx, nullptr);
    realm.emplace(cx, core->getGlobalObject());
    fullGC();
  }
  EXPECT_EQ(evalInt(source), 3);  // and the fixture's shutdown closes with it held once more
}

// chipmunk lists a body's shapes and joints only while they are in a space, so those in none are
// found by their hold on the body: the body is not freed before them, whichever way they left.
TEST_F(ChipmunkTest, NoBodyIsFreedWhileAShapeOrJointPointsAtIt) {
  evalValue("var v = {x: 0, y: 0};"
            // 'all refused' or 'all freed' when cp.bodyFree did that to every body, else what it did to each.
            "function frees(bodies) { var got = bodies.map(function(b) { try { cp.bodyFree(b); return 'freed'; } catch (e) {"
            "  return /cp.bodyFree : The body's shapes or joints still exist/.test(e) ? 'refused' : String(e); } });"
            "  return got.every(function(g) { return g === got[0]; }) ? 'all ' + got[0] : got.join(); }"
            // Adds the bodies and what add adds to a new space, steps it and frees it.
            "function stepped(bodies, add) { var sp = cp.spaceNew(); bodies.forEach(function(b) { cp.spaceAddBody(sp, b); });"
            "  add(sp); for (var i = 0; i < 3; ++i) cp.spaceStep(sp, 1 / 60); cp.spaceFree(sp); return true; }");
  // Each sets held (the bodies), use (true while the shapes and joints reach them) and release.
  const char* cases[] = {
      "var b = cp.bodyNew(1, 1), s = cp.circleShapeNew(b, 5, v); held = [b];"
      "use = function() { return cp.shapeGetBody(s) === b && cp.shapeCacheBB(s).r === 5 &&"
      "  stepped(held, function(sp) { cp.spaceAddShape(sp, s); }); };"
      "release = function() { cp.shapeFree(s); }",
      "var a = cp.bodyNew(1, 1), b = cp.bodyNew(1, 1), j = cp.pinJointNew(a, b, v, {x: 0, y: 1}); held = [a, b];"
      "use = function() { return cp.constraintGetA(j) === a && cp.constraintGetB(j) === b && cp.pinJointGetDist(j) === 1 &&"
      "  stepped(held, function(sp) { cp.spaceAddConstraint(sp, j); }); };"
      "release = function() { cp.constraintFree(j); }",
      // The hold moves with the shape's body: the body it left is freed at once.
      "var first = cp.bodyNew(1, 1), b = cp.bodyNew(2, 2), s = cp.boxShapeNew(first, 2, 2); cp.shapeSetBody(s, b);"
      "cp.bodyFree(first); held = [b];"
      "use = function() { return cp.shapeGetBody(s) === b && stepped(held, function(sp) { cp.spaceAddShape(sp, s); }); };"
      "release = function() { cp.shapeFree(s); }",
      // Out of a space again, or with their space freed, they hold their bodies as before.
      "var sp = cp.spaceNew(), a = cp.spaceAddBody(sp, cp.bodyNew(1, 1)), b = cp.spaceAddBody(sp, cp.bodyNew(1, 1));"
      "var s = cp.spaceAddShape(sp, cp.segmentShapeNew(a, v, {x: 4, y: 0}, 1));"
      "var j = cp.spaceAddConstraint(sp, cp.slideJointNew(a, b, v, v, 0, 5)); cp.spaceRemoveShape(sp, s); cp.spaceFree(sp);"
      "held = [a, b];"
      "use = function() { return cp.shapeGetBody(s) === a && cp.constraintGetB(j) === b && stepped(held, function(sp) {"
      "  cp.spaceAddShape(sp, s); cp.spaceAddConstraint(sp, j); }); };"
      "release = function() { cp.shapeFree(s); cp.constraintFree(j); }",
  };
  for (const char* make : cases) {
    const std::string refused = result((std::string("var held, use, release; ") + make + "; frees(held)").c_str());
    EXPECT_EQ(refused, "all refused") << make;
    if (refused != "all refused") continue;  // a body was freed: what still points at it is not touched
    EXPECT_EQ(result("use()"), "true") << make;
    // Freed first, they let their bodies go, and the bodies' numbers go with them.
    EXPECT_EQ(result("release(); frees(held) + ' ' + held.every(function(b) {"
                     "  try { cp.bodyGetPos(b); return false; } catch (e) { return /Invalid physics handle/.test(e); } })"),
              "all freed true")
        << make;
  }
}

// A shape or joint whose bodies' script objects are let go keeps them, and so the bodies, until it
// is freed itself, whichever interface made it; then they are collected with the next collection.
TEST_F(ChipmunkTest, ShapesAndJointsKeepTheirBodiesUntilTheyGo) {
  evalValue("var v = {x: 0, y: 0}, x, bodies;"
            "function stepped(add) { var sp = cp.spaceNew(); bodies.forEach(function(b) { cp.spaceAddBody(sp, b); });"
            "  add(sp); for (var i = 0; i < 3; ++i) cp.spaceStep(sp, 1 / 60); cp.spaceFree(sp); return true; }"
            "function gone(numbers) { return numbers.every(function(n) {"
            "  try { new cp.Base(n); return false; } catch (e) { return /Unknown physics handle/.test(e); } }); }");
  struct Case {
    const char* make;     // sets x and bodies (their numbers)
    const char* use;      // true while x reaches its bodies and works, after a collection
    const char* release;  // lets go of x
  } cases[] = {
      {"x = new cp.CircleShape(new cp.Body(1, 1), 5, v); bodies = [x.getBody().getHandle()]",
       "x.getBody() !== null && x.getBody().getHandle() === bodies[0] && x.cacheBB().r === 5 &&"
       "stepped(function(sp) { cp.spaceAddShape(sp, x.getHandle()); })",
       "x = null"},
      {"x = new cp.SegmentShape(new cp.Body(1, 1), v, {x: 4, y: 0}, 1); bodies = [x.getBody().getHandle()]",
       "x.getBody() !== null && x.getBody().getHandle() === bodies[0] && x.cacheBB().r === 5 &&"
       "stepped(function(sp) { cp.spaceAddShape(sp, x.getHandle()); })",
       "x = null"},
      {"x = new cp.PinJoint(new cp.Body(1, 1), new cp.Body(1, 1), v, {x: 0, y: 1}); bodies = [x.getA().getHandle(), x.getB().getHandle()]",
       "x.getA() !== null && x.getB() !== null && x.getA().getHandle() === bodies[0] && x.getB().getHandle() === bodies[1] &&"
       "x.getDist() === 1 && stepped(function(sp) { cp.spaceAddConstraint(sp, x.getHandle()); })",
       "x = null"},
      // Made through the function interface on bodies that script objects own.
      {"x = cp.circleShapeNew(new cp.Body(1, 1).getHandle(), 5, v); bodies = [cp.shapeGetBody(x)]",
       "cp.shapeGetBody(x) === bodies[0] && cp.shapeCacheBB(x).r === 5 && stepped(function(sp) { cp.spaceAddShape(sp, x); })",
       "cp.shapeFree(x)"},
      {"x = cp.slideJointNew(new cp.Body(1, 1).getHandle(), new cp.Body(1, 1).getHandle(), v, v, 0, 5);"
       "bodies = [cp.constraintGetA(x), cp.constraintGetB(x)]",
       "cp.constraintGetA(x) === bodies[0] && cp.constraintGetB(x) === bodies[1] &&"
       "stepped(function(sp) { cp.spaceAddConstraint(sp, x); })",
       "cp.constraintFree(x)"},
      // A new body takes the hold over: the one the shape left is collected.
      {"x = new cp.CircleShape(new cp.Body(1, 1), 5, v); var left = x.getBody().getHandle(); x.setBody(new cp.Body(2, 2));"
       "bodies = [x.getBody().getHandle()]",
       "gone([left]) && x.getBody() !== null && x.getBody().getMass() === 2 && stepped(function(sp) { cp.spaceAddShape(sp, x.getHandle()); })",
       "x = null"},
  };
  for (const Case& c : cases) {
    evalValue((std::string(c.make) + "; 'made'").c_str());
    fullGC();
    shrinkingGC();
    EXPECT_EQ(result(c.use), "true") << c.make;
    // An object's shape or joint is freed by one collection, its bodies by the next.
    evalValue((std::string(c.release) + "; 'released'").c_str());
    fullGC();
    fullGC();
    shrinkingGC();
    EXPECT_EQ(result("gone(bodies)"), "true") << c.make;
  }
}

// A space's static body is part of the space's memory. cp.spaceFree takes the space's members out
// and frees none: a shape or joint attached to the body outlives it attached to no body, and the
// body's number and its script objects reach nothing.
TEST_F(ChipmunkTest, AFreedSpaceTakesItsStaticBodyAlong) {
  evalValue("var v = {x: 0, y: 0}, e = {x: 4, y: 0}, s, sb, x;"
            // True when every call throws an error that matches the pattern.
            "function refused(pattern, calls) { return calls.every(function(f) {"
            "  try { f(); return false; } catch (e) { return pattern.test(e); } }); }");
  struct Case {
    const char* make;      // sets x, attached to sb (the static body of s)
    const char* detached;  // true once s is freed
    const char* release;   // lets go of x
  } cases[] = {
      {"x = cp.segmentShapeNew(sb, v, e, 1)",
       "cp.shapeGetBody(x) === null && refused(/Shape is attached to no body/, [function() { cp.shapeCacheBB(x); }])",
       "cp.shapeFree(x)"},
      {"x = cp.spaceAddStaticShape(s, cp.segmentShapeNew(sb, v, e, 1))",
       "cp.shapeGetBody(x) === null && cp.shapeGetSpace(x) === null &&"
       "refused(/Shape is attached to no body/, [function() { cp.spaceAddShape(cp.spaceNew(), x); }])",
       "cp.shapeFree(x)"},
      {"var b = cp.bodyNew(1, 1); x = cp.pinJointNew(b, sb, v, e)",
       "cp.constraintGetA(x) === b && cp.constraintGetB(x) === null", "cp.constraintFree(x); cp.bodyFree(b)"},
      {"var b = cp.spaceAddBody(s, cp.bodyNew(1, 1)); x = cp.spaceAddConstraint(s, cp.pivotJointNew(b, sb, v))",
       "cp.constraintGetB(x) === null && refused(/Constraint is attached to no body/, [function() {"
       "  var other = cp.spaceNew(); cp.spaceAddBody(other, b); cp.spaceAddConstraint(other, x); }])",
       "cp.constraintFree(x)"},
      // Owned by a script object: it goes with its collection.
      {"x = new cp.SegmentShape(new cp.Base(sb), v, e, 1)", "x.getBody() === null", "x = null"},
  };
  for (const Case& c : cases) {
    const std::string made = std::string("s = cp.spaceNew(); sb = cp.spaceGetStaticBody(s); ") + c.make +
                             "; var o = new cp.Base(sb); cp.spaceFree(s);"
                             "refused(/Invalid physics handle/, [function() { cp.bodyGetPos(sb); }, function() { cp.segmentShapeNew(sb, v, e, 1); },"
                             "  function() { cp.bodyGetUserData(sb); }]) &&"
                             "refused(/Invalid private object/, [function() { cp.Body.prototype.getPos.call(o); }, function() { o.getHandle(); }]) && " +
                             c.detached;
    EXPECT_EQ(result(made.c_str()), "true") << c.make;
    EXPECT_EQ(result((std::string(c.release) + "; 'released'").c_str()), "released") << c.make;
    fullGC();
  }
  // Nor does a shape or joint attached to a space's static body go in another space, which would
  // outlive the body; in its own space it goes as before.
  EXPECT_EQ(result("s = cp.spaceNew(); sb = cp.spaceGetStaticBody(s); var other = cp.spaceNew(), b = cp.spaceAddBody(other, cp.bodyNew(1, 1));"
                   "var g = cp.segmentShapeNew(sb, v, e, 1), j = cp.pivotJointNew(b, sb, v);"
                   "var sp = new cp.Space(), a = sp.addBody(new cp.Body(1, 1)), og = new cp.SegmentShape(sp.getStaticBody(), v, e, 1),"
                   "  oj = new cp.PivotJoint(a, sp.getStaticBody(), v), op = new cp.Space();"
                   "refused(/A shape or joint on a space's static body goes in that space only/, [function() { cp.spaceAddShape(other, g); },"
                   "  function() { cp.spaceAddStaticShape(other, g); }, function() { cp.spaceAddConstraint(other, j); },"
                   "  function() { op.addShape(og); }, function() { op.addStaticShape(og); }, function() { op.addConstraint(oj); }]) &&"
                   "cp.spaceAddStaticShape(s, g) === g && sp.addStaticShape(og) === og && sp.addConstraint(oj) === oj"),
            "true");
}

// A space collected with its script object takes its static body along: the body's number and
// script objects reach nothing, and a shape or joint attached to it that scripts still reach is
// attached to no body, refused where chipmunk would read one, until it is given a body again.
TEST_F(ChipmunkTest, ACollectedSpaceTakesItsStaticBodyAlong) {
  evalValue(kWorld);
  evalValue("var v = {x: 0, y: 0}, e = {x: 4, y: 0}, other = new cp.Space(), x, sb, o;"
            "function refused(pattern, calls) { return calls.every(function(f) {"
            "  try { f(); return false; } catch (e) { return pattern.test(e); } }); }");
  struct Case {
    const char* make;   // lets go of a space
    const char* check;  // true once it is collected
  } cases[] = {
      {"var sp = new cp.Space(); o = sp.getStaticBody(); sb = o.getHandle(); o.setUserData({mark: 1}); sp = null",
       "refused(/Invalid physics handle/, [function() { cp.bodyGetPos(sb); }, function() { cp.bodyGetUserData(sb); },"
       "  function() { cp.circleShapeNew(sb, 1, v); }]) &&"
       "refused(/Invalid private object/, [function() { o.getPos(); }, function() { o.getUserData(); }, function() { o.getHandle(); }]) &&"
       "refused(/Not a body/, [function() { new cp.CircleShape(o, 1, v); }])"},
      // The world's ground, which was in the space.
      {"var w = world(); x = w.ground; w = null",
       "x.getBody() === null && refused(/Shape is attached to no body/, [function() { x.cacheBB(); }, function() { other.addShape(x); },"
       "  function() { other.addStaticShape(x); }, function() { cp.spaceAddShape(other.getHandle(), x.getHandle()); }]) &&"
       "(x.setFriction(0.5), x.getFriction() === 0.5) && (x.setBody(other.addBody(new cp.Body(1, 1))), x.cacheBB().r === 100) &&"
       "other.addShape(x) === x"},
      // Made through the function interface.
      {"var sp = new cp.Space(); x = cp.segmentShapeNew(sp.getStaticBody().getHandle(), v, e, 1); sp = null",
       "cp.shapeGetBody(x) === null && refused(/Shape is attached to no body/, [function() { cp.shapeCacheBB(x); },"
       "  function() { cp.spaceAddStaticShape(other.getHandle(), x); },"
       "  function() { cp.spaceActivateShapesTouchingShape(other.getHandle(), x); }]) &&"
       // What needs no body still works.
       "cp.shapeUpdate(x, v, {x: 1, y: 0}).r === 5 && cp.shapePointQuery(x, {x: 2, y: 0}) &&"
       "(cp.shapeSetElasticity(x, 1), cp.shapeFree(x), true)"},
      // A joint keeps its other body, and its hold on it.
      {"var sp = new cp.Space(), a = sp.addBody(new cp.Body(1, 1)); x = sp.addConstraint(new cp.PivotJoint(a, sp.getStaticBody(), v)); "
       "sp = a = null",
       "x.getA() !== null && x.getB() === null && refused(/Constraint is attached to no body/, [function() { other.addConstraint(x); }]) &&"
       "(x.setMaxForce(5), x.getMaxForce() === 5)"},
      {"var sp = new cp.Space(), b = cp.bodyNew(1, 1); x = cp.slideJointNew(b, sp.getStaticBody().getHandle(), v, v, 0, 5); sp = null",
       "cp.constraintGetA(x) === b && cp.constraintGetB(x) === null &&"
       "refused(/Constraint is attached to no body/, [function() { cp.spaceAddConstraint(other.getHandle(), x); }]) &&"
       "refused(/still exist/, [function() { cp.bodyFree(b); }]) && (cp.constraintFree(x), cp.bodyFree(b), true)"},
  };
  for (const Case& c : cases) {
    evalValue((std::string(c.make) + "; 'made'").c_str());
    fullGC();
    fullGC();
    shrinkingGC();
    EXPECT_EQ(result(c.check), "true") << c.make;
  }
  // The same when the context closes, its finalizers in any order: shapes and joints of the
  // function interface outlive it, and their numbers still name them in the next one; the bodies
  // they were attached to, the space's static one and those owned by script objects, are gone.
  const std::string shape = std::to_string(evalInt("var sp = new cp.Space(); cp.segmentShapeNew(sp.getStaticBody().getHandle(), v, e, 1)"));
  const std::string body = std::to_string(evalInt("sp.getStaticBody().getHandle()"));
  const std::string onOwned = std::to_string(evalInt("cp.circleShapeNew(new cp.Body(1, 1).getHandle(), 5, v)"));
  const std::string joint = std::to_string(evalInt("var kept = cp.bodyNew(1, 1); cp.pinJointNew(kept, new cp.Body(1, 1).getHandle(), v, e)"));
  const std::string keptBody = std::to_string(evalInt("kept"));
  const std::string twice = std::to_string(evalInt("var twice = cp.bodyNew(1, 1); twice"));
  const std::string before = std::to_string(evalInt("cp.circleShapeNew(twice, 1, v)"));
  realm.reset();
  core->startScriptRuntime();
  cx = core->getContext();
  ASSERT_NE(cx, nullptr);
  realm.emplace(cx, core->getGlobalObject());
  const std::string check = "function refusal(f) { try { f(); return ''; } catch (e) { return String(e); } }"
                            "cp.shapeGetBody(" + shape + ") === null &&"
                            "/Shape is attached to no body/.test(refusal(function() { cp.shapeCacheBB(" + shape + "); })) &&"
                            "/Invalid physics handle/.test(refusal(function() { cp.bodyGetPos(" + body + "); })) &&"
                            "cp.shapeGetBody(" + onOwned + ") === null &&"
                            "/Shape is attached to no body/.test(refusal(function() { cp.shapeCacheBB(" + onOwned + "); })) &&"
                            "cp.constraintGetA(" + joint + ") === " + keptBody + " && cp.constraintGetB(" + joint + ") === null &&"
                            // Bodies still pointed at from before the restart, or from both sides of it, are not freed.
                            "/still exist/.test(refusal(function() { cp.bodyFree(" + keptBody + "); })) &&"
                            "(function() { var after = cp.circleShapeNew(" + twice + ", 1, {x: 0, y: 0}); cp.shapeFree(" + before + ");"
                            "  var refused = /still exist/.test(refusal(function() { cp.bodyFree(" + twice + "); }));"
                            "  cp.shapeFree(after); return refused && refusal(function() { cp.bodyFree(" + twice + "); }) === ''; })() &&"
                            "(cp.shapeFree(" + onOwned + "), cp.constraintFree(" + joint + "), cp.bodyFree(" + keptBody + "), true)";
  EXPECT_EQ(result(check.c_str()), "true");
}

// chipmunk stops the process on a body whose motion is not finite, on negative limits and on
// bodies it cannot simulate; each is a script error here and the space keeps working.
TEST_F(ChipmunkTest, ValuesChipmunkWouldStopOnAreScriptErrors) {
  evalValue(kWorld);
  struct Case {
    const char* source;
    const char* message;
    bool stepsOn = true;  // false: the body that cannot be simulated stays in the space
  } cases[] = {
      {"w.body.applyImpulse({x: 1e308, y: 0}, {x: 0, y: 0}); w.body.applyImpulse({x: 1e308, y: 0}, {x: 0, y: 0})",
       "velocity overflow"},
      {"w.body.applyImpulse({x: 0, y: 1e308}, {x: 1e308, y: 0})", "velocity overflow"},
      {"w.body.applyForce({x: 1e308, y: 0}, {x: 0, y: 0}); w.body.applyForce({x: 1e308, y: 0}, {x: 0, y: 0})",
       "force or torque overflow"},
      // chipmunk's own checks of the step, through the recovery point: the space is broken then.
      // Motion that would overflow within the step is refused naming the body; the space steps on
      // once the body is mended.
      {"w.body.setVel({x: 1e308, y: 0}); w.space.step(10)", "cp.Space.step : The step is refused: body", false},
      {"w.body.setVel({x: 1e308, y: 0}); try { w.space.step(10); } catch (e) {} w.body.setVel({x: 0, y: 0}); w.space.step(1 / 60); 'on'", "<no error>"},
      // A resting body's idle time summed to Infinity would make chipmunk take it for a static body.
      {"w.space.setGravity({x: 0, y: 0}); w.space.setSleepTimeThreshold(1.7e308); w.space.step(1e308); w.space.step(1e308)",
       "cp.Space.step : The step is refused: body"},
      {"w.space.setGravity({x: 0, y: 0}); w.space.setSleepTimeThreshold(1.7e308); w.space.step(1e308);"
       "try { w.space.step(1e308); } catch (e) { if (!/has an idle time that would overflow in this step/.test(e)) throw e; }"
       "w.space.setSleepTimeThreshold(Infinity); w.space.step(1 / 60); 'on'",
       "<no error>"},
      // chipmunk scales the last step's impulses by the ratio of the time steps.
      {"w.space.step(1e-300); w.space.step(1e10)", "cp.Space.step : The step is refused: the time step is too many times the last one"},
      {"w.body.setVel({x: 1e300, y: 0}); cp.bodyUpdatePosition(w.body.getHandle(), 1e10)", "position would overflow"},
      {"cp.bodyUpdateVelocity(w.body.getHandle(), {x: 0, y: 1e308}, 1, 1e10)", "cannot be integrated"},
      {"w.space.addBody(new cp.Body(1, 0)); w.space.step(1 / 60)", "of the space has a moment that is not positive", false},
      {"w.space.addConstraint(new cp.PinJoint(w.space.getStaticBody(), new cp.Body(Infinity, Infinity),"
       " {x: 0, y: 0}, {x: 0, y: 1})); w.space.step(1 / 60)",
       "chipmunk failed a check: Unsolvable", false},
      {"w.space.addConstraint(new cp.PinJoint(w.space.getStaticBody(), new cp.Body(Infinity, 1),"
       " {x: 0, y: 0}, {x: 0, y: 1})); w.space.step(1 / 60)",
       "chipmunk failed a check: Unsolvable", false},
      {"w.space.addConstraint(new cp.DampedRotarySpring(w.space.getStaticBody(), new cp.Body(1, Infinity), 0, 1, 1));"
       "w.space.step(1 / 60)",
       "JSB_cpSpace_addConstraint : The shape or joint holds a moving body that is not in the space"},
      {"w.space.removeConstraint(w.joint); w.ball.setElasticity(1e308); w.ground.setElasticity(1); for (var i = 0; i < 120; ++i) w.space.step(1 / 60)",
       "of the space has a velocity that is not finite", false},
      {"w.joint.setMaxForce(-1)", "cp.PivotJoint.setMaxForce : The max force must be a number from 0 to Infinity"},
      {"w.joint.setMaxBias(-1)", "cp.PivotJoint.setMaxBias : The max bias must be a number from 0 to Infinity"},
      {"w.joint.setErrorBias(-0.5)", "cp.PivotJoint.setErrorBias : The error bias must be a number from 0 to 1"},
      {"cp.constraintSetMaxForce(w.joint.getHandle(), NaN)", "cp.constraintSetMaxForce : The max force must be"},
      {"w.ball.setFriction(-1)", "cp.CircleShape.setFriction : The friction must be a finite number, not negative"},
      {"w.ball.setElasticity(-1)", "The elasticity must be a finite number, not negative"},
      {"w.space.setDamping(-1)", "cp.Space.setDamping : The damping must be a finite number, not negative"},
  };
  for (const Case& c : cases) {
    std::string source = std::string("var w = world(); w.joint = w.space.addConstraint(new cp.PivotJoint(w.body,"
                                     " w.space.getStaticBody(), {x: 0, y: 10})); ") + c.source;
    EXPECT_NE(error(source.c_str()).find(c.message), std::string::npos) << c.source << " → " << error(source.c_str());
    // What was refused changed nothing chipmunk checks: the world steps on.
    if (c.stepsOn) {
      EXPECT_EQ(evalInt("w.joint.setMaxForce(10); w.ball.setFriction(0.5); w.space.setDamping(1); w.space.step(1 / 60); 1"), 1)
          << c.source;
    }
  }
}

// collect(): a full collection from script, so that an argument's valueOf can have an object's
// owner finalized in the middle of a call.
bool collect(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS_GC(cx, JS::GCReason::API);
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

// Values and call orders that would reach one of chipmunk's aborts or unbounded loops, and natives
// that used to fail with nothing to catch: each row's script either throws the expected text or
// answers the expected outcome, and the world steps on afterwards unless the row says otherwise.
TEST_F(ChipmunkTest, HostileValuesAndOrdersNeverReachChipmunksStops) {
  evalValue(kWorld);
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  ASSERT_TRUE(JS_DefineFunction(cx, global, "collect", collect, 0, 0));
  evalValue("function attempt(f) { try { f(); return 'done'; } catch (e) { return String(e); } }");
  evalValue("function spring(k, d, rest) {"
            "  return new cp.DampedSpring(w.body, w.space.getStaticBody(), {x: 0, y: 0}, {x: 0, y: 0}, rest || 10, k, d); }"
            "function rotary(k, d, rest) { return new cp.DampedRotarySpring(w.body, w.space.getStaticBody(), rest || 0, k, d); }"
            "function firstError(w, steps) { var first = ''; for (var i = 0; i < steps; ++i) {"
            "  try { w.space.step(1 / 60); } catch (e) { first = first || String(e); } } return first; }"
            "function sleepy() { w.space.setSleepTimeThreshold(0.5); var b = w.space.addBody(new cp.Body(1, 1));"
            "  b.setPos({x: 300, y: 300}); return b; }"
            "function third() { var b = w.space.addBody(new cp.Body(1, cp.momentForCircle(1, 0, 5, {x: 0, y: 0})));"
            "  b.setPos({x: 50, y: 5}); var s = w.space.addShape(new cp.CircleShape(b, 5, {x: 0, y: 0}));"
            "  s.setCollisionType(3); return b; }"
            // Each call gets a number whose valueOf frees or breaks the object the call has already
            // read: 'refused' when the call throws the expected error.
            "function outcome(call, args, pattern) {"
            "  try { call.apply(null, args); return 'done'; } catch (e) { return pattern.test(e) ? 'refused' : String(e); } }"
            "function spaceFreedDuring(calls) { return calls.map(function(call) { var s = cp.spaceNew(), o = new cp.Base(s);"
            "  var n = {valueOf: function() { o.setHandle(w.body.getHandle()); cp.spaceFree(s); return 1; }};"
            "  return outcome(call, [o, s, n], /Invalid physics handle/); }).join(); }"
            "function bodyFreedDuring(calls) { return calls.map(function(call) { var b = cp.bodyNew(1, 1), o = new cp.Base(b);"
            "  var n = {valueOf: function() { o.setHandle(w.body.getHandle()); cp.bodyFree(b); return 1; }};"
            "  return outcome(call, [o, b, n], /Invalid physics handle/); }).join(); }"
            "function breakSpace(x) { breakWith(x.space); }"
            "function brokenDuring(calls) { return calls.map(function(call) { var x = world();"
            "  var n = {valueOf: function() { breakSpace(x); return 1; }};"
            "  return outcome(call, [x, x.space.getHandle(), n], /The physics object is broken/); }).join(); }"
            "var P = cp.Space.prototype, f = function() {}, v = {x: 0, y: 0};"
            "var queries = [function(o, s, n) { P.pointQuery.call(o.space || o, v, 0xffffffff, n, f); },"
            "  function(o, s, n) { P.bbQuery.call(o.space || o, {l: 0, b: 0, r: 1, t: 1}, 0xffffffff, n, f); },"
            "  function(o, s, n) { P.nearestPointQuery.call(o.space || o, v, 10, 0xffffffff, n, f); },"
            "  function(o, s, n) { P.segmentQuery.call(o.space || o, v, {x: 0, y: 20}, 0xffffffff, n, f); },"
            "  function(o, s, n) { P.segmentQueryFirst.call(o.space || o, v, {x: 0, y: 20}, 0xffffffff, n); },"
            "  function(o, s, n) { P.nearestPointQueryNearest.call(o.space || o, v, 10, 0xffffffff, n); }];"
            "var handlers = [function(o, s, n) { cp.spaceAddCollisionHandler(s, n, 2, f, null, null, null); },"
            "  function(o, s, n) { cp.spaceRemoveCollisionHandler(s, n, 2); },"
            "  function(o, s, n) { P.addCollisionHandler.call(o.space || o, n, 2, f, null, null, null); },"
            "  function(o, s, n) { P.removeCollisionHandler.call(o.space || o, n, 2); }];"
            "var spaceCalls = [function(o, s, n) { cp.spaceSetGravity(s, {x: n, y: 0}); },"
            "  function(o, s, n) { P.setGravity.call(o.space || o, {x: 0, y: n}); }, function(o, s, n) { cp.spaceStep(s, n); }];");
  struct Case {
    const char* source;
    const char* expected;  // the error's text, or the outcome's value
    bool stepsOn = true;
    const char* afterCollection = nullptr;  // true after a full collection, before the world steps on
  } cases[] = {
      // Springs act inside the step only, so their coefficients are bounded when set.
      {"spring(1e308, 0)", "cp.DampedSpring : The stiffness must be a number from -1e10 to 1e10"},
      {"rotary(1e308, 0)", "cp.DampedRotarySpring : The stiffness must be a number from -1e10 to 1e10"},
      {"spring(Infinity, 0)", "The stiffness must be a number from -1e10 to 1e10"},
      {"spring(10, NaN)", "The spring damping must be a number from 0 to 1e10"},
      {"rotary(10, -1)", "The spring damping must be a number from 0 to 1e10"},
      {"w.space.addConstraint(spring(10, 1)).setStiffness(1e308)", "The stiffness must be a number from -1e10 to 1e10"},
      {"w.space.addConstraint(rotary(10, 1)).setDamping(-5)", "The spring damping must be a number from 0 to 1e10"},
      {"cp.dampedSpringSetStiffness(w.space.addConstraint(spring(10, 1)).getHandle(), 1e11)", "The stiffness must be a number from -1e10 to 1e10"},
      {"cp.dampedRotarySpringSetStiffness(w.space.addConstraint(rotary(10, 1)).getHandle(), -1e308)", "The stiffness must be a number from -1e10 to 1e10"},
      {"var s = w.space.addConstraint(spring(-1e10, 1e10)); w.space.step(1 / 60); w.space.removeConstraint(s); 'ok'", "ok"},
      // Within the bound, a spring stretched across half the number range would still overflow.
      {"w.space.addConstraint(spring(1e10, 0, 1e300)); w.space.step(1 / 60)", "cp.Space.step : chipmunk failed a check: Body's velocity is invalid", false},
      {"w.space.addConstraint(rotary(1e10, 0, 1e300)); w.space.step(1 / 60)", "chipmunk failed a check: Body's angular velocity is invalid", false},
      // A pivot between bodies so heavy that chipmunk's 2x2 mass matrix has a determinant below the
      // smallest double: chipmunk's check of it fails.
      {"var h = new cp.Body(1e300, 1e300); w.space.addBody(h);"
       "w.space.addConstraint(new cp.PivotJoint(h, w.space.getStaticBody(), {x: 0, y: 0})); w.space.step(1 / 60)",
       "chipmunk failed a check: Unsolvable constraint", false},
      {"var h = new cp.Body(1e300, 1e300); w.space.addBody(h);"
       "w.space.addConstraint(new cp.GrooveJoint(w.space.getStaticBody(), h, {x: 0, y: 0}, {x: 10, y: 0}, {x: 0, y: 0}));"
       "w.space.step(1 / 60)",
       "chipmunk failed a check: Unsolvable constraint", false},
      // The solver's iteration count is bounded.
      {"w.space.setIterations(2147483647)", "cp.Space.setIterations : The iterations must be an integer from 1 to 4096"},
      {"cp.spaceSetIterations(w.space.getHandle(), 4097)", "cp.spaceSetIterations : The iterations must be an integer from 1 to 4096"},
      {"cp.spaceSetIterations(w.space.getHandle(), 4096); w.space.step(1 / 60); w.space.getIterations()", "4096"},
      // Sleeping.
      {"var o = world(); o.space.setSleepTimeThreshold(0.5); var g = o.space.addBody(new cp.Body(1, 1)); g.sleep();"
       "sleepy().sleepWithGroup(g)",
       "the group must be a sleeping body of the same space"},
      {"var a = sleepy(), b = sleepy(); a.sleep(); b.sleep(); b.sleepWithGroup(a)", "already sleeping: its group cannot be changed"},
      {"var a = sleepy(); a.sleep(); a.sleep()", "already sleeping: its group cannot be changed"},
      {"var a = sleepy(), b = sleepy(); a.sleep(); b.sleepWithGroup(a); b.sleepWithGroup(a); b.isSleeping()", "true"},
      {"var a = sleepy(); a.sleepWithGroup(a)", "the group must be a sleeping body"},
      {"var a = sleepy(), b = sleepy(); a.sleep(); b.sleepWithGroup(a); w.space.removeBody(b);"
       "var o = world(); o.space.setSleepTimeThreshold(0.5); o.space.addBody(b); run(o, 60); run(w, 60);"
       "lastError + (b.getSpace() === o.space ? 'moved' : '')",
       "moved"},
      {"w.space.setSleepTimeThreshold(0.5); run(w, 240); var slept = w.body.isSleeping(); w.space.removeShape(w.ball);"
       "w.space.removeBody(w.body); var o = world(); o.space.setSleepTimeThreshold(0.5); o.space.addBody(w.body);"
       "o.space.addShape(w.ball); run(o, 240); run(w, 60); lastError + slept + w.body.isSleeping()",
       "truetrue"},
      // A moving body that a space's shape or joint holds but that is not in the space would be put
      // to sleep in, or woken into, that space's lists.
      {"w.space.setSleepTimeThreshold(0.5); w.space.removeBody(w.body)",
       "JSB_cpSpace_removeBody : The body's shapes and joints are still in the space: take them out first"},
      // The same after steps whose answer was kept: the removal is seen.
      {"run(w, 5); cp.spaceRemoveBody(w.space.getHandle(), w.body.getHandle())",
       "cp.spaceRemoveBody : The body's shapes and joints are still in the space"},
      {"var o = world(); w.space.addConstraint(new cp.PinJoint(w.body, o.body, {x: 0, y: 0}, {x: 0, y: 0})); w.space.step(1 / 60)",
       "a moving body that is not in the space", false},
      {"var o = world(); o.space.setSleepTimeThreshold(0.5); var b = new cp.Body(1, 1); o.space.addBody(b);"
       "w.space.addShape(new cp.CircleShape(b, 1, {x: 0, y: 0}))",
       "JSB_cpSpace_addShape : The shape or joint holds a moving body that is not in the space"},
      // The fallback callbacks switched while contacts are live; then the contacts end.
      {"var b = third(); run(w, 60); w.space.addCollisionHandler(1, 2, function() { return true; }, null, null, null);"
       "b.setPos({x: 500, y: 500}); run(w, 5); lastError + 'done'",
       "done"},
      {"var b = third(); run(w, 60); w.space.addCollisionHandler(1, 2, function() { return true; }, null, null, null);"
       "run(w, 5); b.setPos({x: 500, y: 500}); run(w, 5); lastError + 'done'",
       "done"},
      {"var b = third(); run(w, 60); var f = function() { return true; };"
       "w.space.setDefaultCollisionHandler(f, f, f, f); run(w, 2); w.space.setDefaultCollisionHandler(null, null, null, null);"
       "w.space.addCollisionHandler(1, 3, null, null, null, null); run(w, 2); b.setPos({x: 500, y: 500}); w.body.setPos({x: -500, y: 500});"
       "run(w, 5); w.space.removeCollisionHandler(1, 3); run(w, 5); lastError + 'done'",
       "done"},
      // A body whose motion the solver made overflow takes no change from a callback in that step.
      {"w.ball.setElasticity(1e308); w.ground.setElasticity(1e308); var msg = '';"
       "w.space.addCollisionHandler(1, 2, null, null, function(arb) {"
       "  try { arb.getBodies()[1].setVel({x: 0, y: 0}); } catch (e) { msg = msg || String(e); } }, null);"
       "run(w, 120); msg || 'no overflow'",
       "motion overflowed in this step", false},
      // A collision function changes a body before chipmunk integrates it: a moment of 0 is refused
      // at the setter, as through the function interface, and the space steps on.
      {"w.space.addCollisionHandler(1, 2, null, function(arb) { arb.getBodies()[1].setMoment(0); return true; }, null, null);"
       "firstError(w, 60)",
       "cp.Body.setMoment : The moment must be a positive number with a finite inverse"},
      {"w.space.addCollisionHandler(1, 2, null, function(arb) { cp.bodySetMoment(arb.getBodies()[1].getHandle(), 0); return true; },"
       " null, null); firstError(w, 60)",
       "cp.bodySetMoment : The moment must be a positive number with a finite inverse"},
      // A collision function's changes of a body wait for the step's end: the next step sees them
      // and is refused naming the body, and chipmunk never meets them.
      {"w.space.addCollisionHandler(1, 2, null, function(arb) { var b = arb.getBodies()[1]; b.setVel({x: 1.79e308, y: 0});"
       "  b.setForce({x: 1e308, y: 0}); return true; }, null, null); firstError(w, 60)",
       "of the space has a velocity that would overflow in this step", false},
      {"w.body.setPos({x: 0, y: 4}); w.space.addConstraint(new cp.PivotJoint(w.body, w.space.getStaticBody(), {x: 0, y: 4})); var msg = '';"
       "w.space.addCollisionHandler(1, 2, null, function(arb) { try { arb.getBodies()[1].setMass(1e300); }"
       "  catch (e) { msg = msg || String(e); } return true; }, null, null); run(w, 30); msg + lastError",
       "cp.Body.setMass : The change would leave a joint of the body unsolvable"},
      {"w.space.addConstraint(new cp.DampedRotarySpring(w.body, w.space.getStaticBody(), 0, 1, 1)); var msg = '';"
       "w.space.addCollisionHandler(1, 2, null, function(arb) { try { arb.getBodies()[1].setMoment(Infinity); }"
       "  catch (e) { msg = msg || String(e); } return true; }, null, null); run(w, 30); msg + lastError",
       "cp.Body.setMoment : The change would leave a joint of the body unsolvable"},
      // Taking a touching shape out runs its separate function: an error there is the removal's.
      {"w.space.addCollisionHandler(1, 2, null, null, null, function() { throw new Error('separate failed'); }); run(w, 60);"
       "var out; try { w.space.removeShape(w.ball); out = 'no error'; } catch (e) { out = String(e); }"
       "out + ' ' + cp.spaceContainsShape(w.space.getHandle(), w.ball.getHandle())",
       "Error: separate failed false"},
      {"w.ball.setFriction(Infinity)", "cp.CircleShape.setFriction : The friction must be a finite number, not negative"},
      {"w.ball.setSurfaceVelocity({x: Infinity, y: 0})", "finite numbers"},
      {"w.space.setCollisionBias(NaN)", "cp.Space.setCollisionBias : The collision bias must be a number from 0 to 1"},
      {"w.space.setCollisionBias(2)", "The collision bias must be a number from 0 to 1"},
      {"cp.spaceSetCollisionSlop(w.space.getHandle(), -1)", "cp.spaceSetCollisionSlop : The collision slop must be a finite number, not negative"},
      // Joints' values enter every impulse.
      {"new cp.PinJoint(w.body, w.space.getStaticBody(), {x: NaN, y: 0}, {x: 0, y: 0})",
       "cp.PinJoint : The anchor must be a point of finite numbers"},
      {"new cp.SimpleMotor(w.body, w.space.getStaticBody(), Infinity)", "cp.SimpleMotor : The rate must be a finite number"},
      {"new cp.PivotJoint(w.body, w.space.getStaticBody(), {x: 0, y: 10}).setAnchr1({x: 0, y: Infinity})",
       "cp.PivotJoint.setAnchr1 : The pivot or groove point must be a point within 1e6 of the body's centre"},
      {"cp.slideJointSetMax(w.space.addConstraint(new cp.SlideJoint(w.body, w.space.getStaticBody(), {x: 0, y: 0},"
       "{x: 0, y: 0}, 0, 5)).getHandle(), NaN)",
       "cp.slideJointSetMax : The limit must be a finite number"},
      {"new cp.GearJoint(w.body, w.space.getStaticBody(), 0, Infinity)", "cp.GearJoint : The ratio must be a finite number, not 0, with a finite inverse"},
      {"w.ground.setElasticity(NaN)", "cp.SegmentShape.setElasticity : The elasticity must be a finite number, not negative"},
      // The spatial hash's cell walks are not used: a tiny cell steps and queries at once.
      {"w.space.useSpatialHash(1e-9, 10); run(w, 5); w.space.bbQuery({l: -1e300, b: -1e300, r: 1e300, t: 1e300}, 0xffffffff, 0,"
       "function() {}); lastError + 'done'",
       "done"},
      {"w.space.useSpatialHash(0, 10)", "must be positive"},
      // chipmunk builds a polygon's hull on the stack.
      {"var v = []; for (var i = 0; i < 5000; ++i) v.push(Math.cos(i), Math.sin(i)); new cp.PolyShape(w.body, v, {x: 0, y: 0})",
       "cp.PolyShape : A polygon has at most 4096 vertices"},
      {"var v = []; for (var i = 0; i < 4096; ++i) v.push(Math.cos(i), Math.sin(i));"
       "new cp.PolyShape(w.body, v, {x: 0, y: 0}).getNumVerts() > 3",
       "true"},
      // What a space reaches stays alive when scripts let go of it: a member shape's body, a member
      // joint's bodies, and members added through the function interface.
      {"var sh = w.space.addShape(new cp.CircleShape(new cp.Body(Infinity, Infinity), 5, {x: 0, y: 30})).getHandle();"
       "'added'",
       "added", true, "cp.spaceContainsShape(w.space.getHandle(), sh) && cp.shapeGetBody(sh) !== null"},
      {"var j = w.space.addConstraint(new cp.PinJoint(w.body, new cp.Body(Infinity, 1), {x: 0, y: 0}, {x: 0, y: 1})).getHandle();"
       "'added'",
       "added", true, "cp.spaceContainsConstraint(w.space.getHandle(), j) && cp.constraintGetB(j) !== null"},
      {"var s = w.space.getHandle(), b = cp.spaceAddBody(s, new cp.Body(1, 1).getHandle());"
       "var sh = cp.spaceAddShape(s, new cp.CircleShape(new cp.Body(Infinity, Infinity), 5, {x: 0, y: 60}).getHandle());"
       "var j = cp.spaceAddConstraint(s, new cp.SlideJoint(new cp.Body(Infinity, 1), w.body, {x: 0, y: 0}, {x: 0, y: 0}, 0, 5).getHandle());"
       "'added'",
       "added", true,
       "cp.spaceContainsBody(s, b) && cp.spaceContainsShape(s, sh) && cp.shapeGetBody(sh) !== null &&"
       "cp.spaceContainsConstraint(s, j) && cp.constraintGetA(j) !== null"},
      // A sleeping group's joints are out of the space's joint list: a space collected or freed then
      // still takes them out, and chipmunk's checks cover the springs a waking body brings back.
      {"var o = new cp.Space(); o.setSleepTimeThreshold(0.5); var a = o.addBody(new cp.Body(1, 1));"
       "var b = o.addBody(new cp.Body(1, 1)); o.addConstraint(new cp.PinJoint(a, b, {x: 0, y: 0}, {x: 0, y: 1}));"
       "for (var i = 0; i < 120; ++i) o.step(1 / 60); var slept = a.isSleeping() && b.isSleeping(); o = a = b = null; 'dropped' + slept",
       "droppedtrue", true, "true"},
      {"var s = cp.spaceNew(); cp.spaceSetSleepTimeThreshold(s, 0.5); var a = cp.spaceAddBody(s, cp.bodyNew(1, 1));"
       "var b = cp.spaceAddBody(s, cp.bodyNew(1, 1)); var j = cp.spaceAddConstraint(s, cp.pinJointNew(a, b, {x: 0, y: 0}, {x: 0, y: 1}));"
       "for (var i = 0; i < 120; ++i) cp.spaceStep(s, 1 / 60); var slept = cp.bodyIsSleeping(a);"
       "cp.spaceFree(s); slept && cp.constraintGetSpace(j) === null && cp.bodyGetSpace(a) === null ? 'freed' : 'held'",
       "freed"},
      {"var a = sleepy(); var k = w.space.addConstraint(new cp.DampedSpring(a, w.space.getStaticBody(), {x: 0, y: 0},"
       "{x: 0, y: 0}, 1e300, 1e10, 0)); a.sleep(); w.space.step(1 / 60); a.activate(); w.space.step(1 / 60)",
       "chipmunk failed a check: Body's velocity is invalid", false},
      // A body's own lists are walked with its space locked: the function's removal and free of
      // the shape or joint that comes next wait for the walk's end (the second ones are logged).
      {"var s = w.space.getHandle(), fn = cp.spaceAddShape(s, cp.circleShapeNew(w.body.getHandle(), 1, {x: 0, y: 0}));"
       "w.space.addShape(new cp.CircleShape(w.body, 1, {x: 0, y: 0})); var seen = 0, refused = '';"
       "w.body.eachShape(function() { ++seen; try { cp.spaceRemoveShape(s, fn); cp.shapeFree(fn); } catch (e) { refused = String(e); } });"
       "seen + ' ' + refused + attempt(function() { cp.spaceContainsShape(s, fn); })",
       "2 Error: Invalid physics handle"},
      {"var s = w.space.getHandle(), j = cp.spaceAddConstraint(s, cp.pivotJointNew(w.body.getHandle(), cp.spaceGetStaticBody(s), {x: 0, y: 10}));"
       "w.space.addConstraint(new cp.PinJoint(w.body, w.space.getStaticBody(), {x: 0, y: 0}, {x: 0, y: 1}));"
       "w.body.eachConstraint(function() { try { cp.spaceRemoveConstraint(s, j); cp.constraintFree(j); } catch (e) {} });"
       "attempt(function() { cp.spaceContainsConstraint(s, j); })",
       "Error: Invalid physics handle"},
      // Also when the body itself is out of the space its shapes are still in (one that does not
      // move may be).
      {"var o = world(), k = o.space.addBody(new cp.Body(Infinity, 1)), s = o.space.getHandle();"
       "var fn = cp.spaceAddShape(s, cp.circleShapeNew(k.getHandle(), 1, {x: 0, y: 0}));"
       "o.space.addShape(new cp.CircleShape(k, 1, {x: 0, y: 0})); o.space.removeBody(k); var seen = 0, refused = '';"
       "k.eachShape(function() { ++seen; try { cp.spaceRemoveShape(s, fn); cp.shapeFree(fn); } catch (e) { refused = String(e); } });"
       "seen + ' ' + refused + attempt(function() { cp.spaceContainsShape(s, fn); })",
       "1 Error: Invalid physics handle"},
      {"var o = world(), k = o.space.addBody(new cp.Body(Infinity, 1)), s = o.space.getHandle();"
       "var j = cp.spaceAddConstraint(s, cp.pivotJointNew(k.getHandle(), o.body.getHandle(), {x: 0, y: 10}));"
       "o.space.addConstraint(new cp.PinJoint(k, o.body, {x: 0, y: 0}, {x: 0, y: 1})); o.space.removeBody(k);"
       "k.eachConstraint(function() { try { cp.spaceRemoveConstraint(s, j); cp.constraintFree(j); } catch (e) {} });"
       "attempt(function() { cp.spaceContainsConstraint(s, j); })",
       "Error: Invalid physics handle"},
      // Nor is a body freed while its shapes or joints are still in a space, its own left or not.
      {"var s = cp.spaceNew(), b = cp.spaceAddBody(s, cp.bodyNew(Infinity, 1));"
       "cp.spaceAddShape(s, cp.circleShapeNew(b, 1, {x: 0, y: 0})); cp.spaceRemoveBody(s, b); cp.bodyFree(b)",
       "cp.bodyFree : The body's shapes or joints are still in a space"},
      {"var s = cp.spaceNew(), b = cp.spaceAddBody(s, cp.bodyNew(Infinity, 1)), d = cp.spaceAddBody(s, cp.bodyNew(1, 1));"
       "cp.spaceAddConstraint(s, cp.pivotJointNew(b, d, {x: 0, y: 0})); cp.spaceRemoveBody(s, b); cp.bodyFree(b)",
       "cp.bodyFree : The body's shapes or joints are still in a space"},
      // A space is not freed from its own post-step callback.
      {"var s = cp.spaceNew(), b = cp.spaceAddBody(s, cp.bodyNew(1, 1)), freed = 'kept';"
       "cp.Body.prototype.getSpace.call(new cp.Base(b)).addPostStepCallback(function() {"
       "  try { cp.spaceFree(s); freed = 'freed'; } catch (e) { freed = String(e); } }); 'added'",
       "added", true, "cp.spaceStep(s, 1 / 60), /cp.spaceFree : The space is locked/.test(freed) && cp.spaceGetIterations(s) === 10"},
      // Taken out again, they go with their script objects.
      {"var s = w.space.getHandle(), b = cp.spaceAddBody(s, new cp.Body(1, 1).getHandle()); cp.spaceRemoveBody(s, b);"
       "var j = w.space.addConstraint(new cp.PinJoint(w.body, new cp.Body(Infinity, 1), {x: 0, y: 0}, {x: 0, y: 1}));"
       "w.space.removeConstraint(j); j = j.getHandle(); 'removed'",
       "removed", true,
       "[function() { cp.bodyGetPos(b); }, function() { cp.constraintGetA(j); }].every(function(f) {"
       "  try { f(); return false; } catch (e) { return /Invalid physics handle/.test(e); } })"},
      // A body joined by a joint to a moving body that is not asleep in the group it joins cannot
      // sleep: chipmunk's contact graph would find the two in different groups at the next step.
      {"w.space.setSleepTimeThreshold(0.5); var a = sleepy(), b = sleepy();"
       "w.space.addConstraint(new cp.PinJoint(a, b, {x: 0, y: 0}, {x: 0, y: 1})); b.sleep()",
       "cp.Body.sleep : The body cannot sleep: a moving body joined to it by a joint must already sleep in the group it joins"},
      {"var a = sleepy(), b = sleepy(); w.space.addConstraint(new cp.PivotJoint(a, b, {x: 300, y: 300}));"
       "cp.bodySleep(a.getHandle())",
       "cp.bodySleep : The body cannot sleep: a moving body joined"},
      {"var g = sleepy(), a = sleepy(), b = sleepy(); g.sleep(); w.space.addConstraint(new cp.SlideJoint(a, b, {x: 0, y: 0},"
       "{x: 0, y: 0}, 0, 5)); a.sleepWithGroup(g)",
       "cp.Body.sleepWithGroup : The body cannot sleep: a moving body joined"},
      // Joined to the space's static body only, a body sleeps; a joined pair falls asleep together.
      {"var a = sleepy(); w.space.addConstraint(new cp.PinJoint(a, w.space.getStaticBody(), {x: 0, y: 0}, {x: 0, y: 1}));"
       "a.sleep(); run(w, 5); lastError + a.isSleeping()",
       "true"},
      // A joint never has the same body on both sides, in any constructor of either interface.
      {"var b = w.body, sb = w.space.getStaticBody(), v = {x: 0, y: 0}, made = [];"
       "[function() { return new cp.PinJoint(b, b, v, v); }, function() { return new cp.PivotJoint(b, b, v); },"
       " function() { return new cp.PinJoint(sb, sb, v, v); }, function() { return new cp.SlideJoint(b, b, v, v, 0, 1); },"
       " function() { return new cp.GrooveJoint(sb, sb, v, {x: 1, y: 0}, v); }, function() { return new cp.GearJoint(b, b, 0, 1); },"
       " function() { return new cp.DampedSpring(b, b, v, v, 1, 1, 1); }, function() { return new cp.DampedRotarySpring(b, b, 0, 1, 1); },"
       " function() { return new cp.RatchetJoint(b, b, 0, 1); }, function() { return new cp.RotaryLimitJoint(b, b, 0, 1); },"
       " function() { return new cp.SimpleMotor(b, b, 1); },"
       " function() { return cp.pivotJointNew2(b.getHandle(), b.getHandle(), v, v); },"
       " function() { return cp.pinJointNew(sb.getHandle(), sb.getHandle(), v, v); }].forEach(function(f) {"
       "  try { f(); made.push('made'); } catch (e) { made.push(/two different bodies/.test(e) ? 'refused' : String(e)); } });"
       "made.join()",
       "refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused"},
      {"new cp.PivotJoint(w.body, w.body, {x: 0, y: 0})", "cp.PivotJoint : A joint's two bodies must be two different bodies"},
      // Far-out pivot and groove anchors would leave the joint's mass matrix singular in doubles.
      {"new cp.PivotJoint(w.body, w.space.getStaticBody(), {x: 0, y: 10}).setAnchr1({x: 1e16, y: 1e16})",
       "cp.PivotJoint.setAnchr1 : The pivot or groove point must be a point within 1e6 of the body's centre"},
      {"cp.pivotJointSetAnchr2(new cp.PivotJoint(w.body, w.space.getStaticBody(), {x: 0, y: 10}).getHandle(), {x: -2e6, y: 0})",
       "cp.pivotJointSetAnchr2 : The pivot or groove point must be a point within 1e6"},
      {"new cp.PivotJoint(w.body, w.space.getStaticBody(), {x: 1e16, y: 1e16})", "cp.PivotJoint : The pivot or groove point must be a point within 1e6"},
      {"new cp.GrooveJoint(w.space.getStaticBody(), w.body, {x: 0, y: 0}, {x: 10, y: 0}, {x: 1e16, y: 1e16})",
       "cp.GrooveJoint : The pivot or groove point must be a point within 1e6"},
      {"new cp.GrooveJoint(w.space.getStaticBody(), w.body, {x: 0, y: 0}, {x: 10, y: 0}, {x: 0, y: 0}).setGrooveB({x: 1e7, y: 0})",
       "cp.GrooveJoint.setGrooveB : The pivot or groove point must be a point within 1e6"},
      {"var j = w.space.addConstraint(new cp.PivotJoint(w.body, w.space.getStaticBody(), {x: 0, y: 10})); j.setAnchr1({x: 1e6, y: -1e6});"
       "run(w, 5); lastError + 'stepped'",
       "stepped"},
      // Static and kinematic bodies are checked like the others before their position moves.
      {"var sb = w.space.getStaticBody(); sb.setVel({x: 1e300, y: 1e300}); sb.updatePosition(1e10)",
       "cp.Body.updatePosition : The body's position would overflow"},
      {"var s = cp.bodyNewStatic(); cp.bodySetVel(s, {x: 1e300, y: 0}); cp.bodyUpdatePosition(s, 1e10)",
       "cp.bodyUpdatePosition : The body's position would overflow"},
      {"var k = new cp.Body(Infinity, 1); k.setVel({x: 0, y: -1e300}); k.updatePosition(1e10)",
       "cp.Body.updatePosition : The body's position would overflow"},
      // Natives that failed without an exception.
      {"cp.arbiterGetBodies({})", "JSB_cpArbiterGetBodies : Error processing arguments"},
      {"cp.arbiterGetShapes({})", "JSB_cpArbiterGetShapes : Error processing arguments"},
      {"cp.arbiterGetShapes(w.body.getHandle())", "Invalid physics handle"},
      {"cp.bodyGetUserData({})", "cp.bodyGetUserData : Error processing arguments"},
      {"cp.recenterPoly([0, 0, 1, 1])", "cp.recenterPoly : recenterPoly is not supported"},
      // An argument's valueOf frees the object the call has read already (through a wrapper that
      // lets go of it first), or breaks its space: chipmunk is never handed either.
      {"spaceFreedDuring(spaceCalls.concat(queries, handlers))",
       "refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused"},
      {"var sb = cp.spaceGetStaticBody(w.space.getHandle()), B = cp.Body.prototype;"
       "bodyFreedDuring([function(o, b, n) { cp.bodySetVel(b, {x: n, y: 0}); }, function(o, b, n) { B.setVel.call(o, {x: 0, y: n}); },"
       "  function(o, b, n) { B.setMass.call(o, n); }, function(o, b, n) { cp.bodyApplyImpulse(b, {x: n, y: 0}, v); },"
       "  function(o, b, n) { cp.circleShapeNew(b, n, v); }, function(o, b, n) { cp.pinJointNew(b, sb, {x: n, y: 0}, v); },"
       "  function(o, b, n) { new cp.PinJoint(o, w.space.getStaticBody(), {x: n, y: 0}, v); },"
       "  function(o, b, n) { new cp.SegmentShape(o, v, {x: n, y: 0}, 1); }])",
       "refused,refused,refused,refused,refused,refused,refused,refused"},
      {"var b = cp.bodyNew(1, 1); cp.bodySetVel(b, {get x() { cp.bodyFree(b); return 0; }, y: 0})",
       "cp.bodySetVel : Invalid physics handle: the object was freed while the call's arguments were read"},
      // A segment query's result is collected (its owner unreachable) from inside hitPoint's or
      // hitDist's argument, read through a wrapper that lets go of it first.
      {"var Q = cp.SegmentQueryInfo.prototype; [Q.hitPoint, Q.hitDist].map(function(hit) {"
       "  var q = w.space.segmentQueryFirst({x: 0, y: 50}, {x: 0, y: -50}, 0xffffffff, 0), o = new cp.Base(cp.Base.prototype.getHandle.call(q));"
       "  var n = {valueOf: function() { o.setHandle(w.body.getHandle()); q = null; collect(); return 0; }};"
       "  try { hit.call(o, {x: n, y: 0}, v); return 'done'; } catch (e) { return String(e); } }).join(' | ')",
       "Error: cp.Base.hitPoint : Invalid physics handle: the object was freed while the call's arguments were read | "
       "Error: cp.Base.hitDist : Invalid physics handle: the object was freed while the call's arguments were read"},
      {"brokenDuring(spaceCalls.concat(queries, handlers, [function(x, s, n) { x.body.setVel({x: n, y: 0}); },"
       "  function(x, s, n) { new cp.PivotJoint(x.body, x.space.getStaticBody(), {x: n, y: 0}); },"
       "  function(x, s, n) { cp.circleShapeNew(x.body.getHandle(), n, v); }]))",
       "refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused,refused"},
  };
  for (const Case& c : cases) {
    std::string source = std::string("var w = world(); lastError = ''; ") + c.source;
    const std::string got = result(source.c_str());
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.source << " → " << got;
    if (c.afterCollection) {
      fullGC();
      shrinkingGC();
      EXPECT_EQ(result(c.afterCollection), "true") << c.source;
    }
    if (c.stepsOn) {
      EXPECT_EQ(evalInt("run(w, 2); w.space.step(1 / 60); 1"), 1) << c.source;
    }
  }
}

// What chipmunk assumes of a space's members and never checks, refused before chipmunk is called,
// through both interfaces: a shape or joint goes in a space only with its moving bodies in it, a
// moving body leaves only after its shapes and joints, and a post-step callback that runs inside
// a removal (chipmunk unlocks the space there to run them) cannot remove, free or step what that
// removal is working on. Each row's script answers its outcome; then every space it made steps
// on (with sleeping on, so that chipmunk moves sleeping bodies' shapes between its indexes), and
// the world's space takes its members out and steps again.
TEST_F(ChipmunkTest, MembershipKeepsWhatChipmunkAssumes) {
  evalValue(kWorld);
  evalValue("var v = {x: 0, y: 0}, spaces = [];"
            "function refusal(f) { try { f(); return 'done'; } catch (e) { return String(e); } }"
            "function sleepySpace() { var s = new cp.Space(); s.setSleepTimeThreshold(0.1);"
            "  spaces.push(s); return s; }"
            "function sleeper(s) { var b = s.addBody(new cp.Body(1, 1)); b.shape = s.addShape(new cp.CircleShape(b, 1, v)); return b; }"
            "function stepAll(n) { for (var i = 0; i < n; ++i) spaces.forEach(function(s) { s.step(1 / 60); }); }"
            // The world's ball rests on the ground; a separate function queues `post` when the
            // ball's contact ends, which taking the ball out does.
            "function onSeparate(w, post) { w.space.addCollisionHandler(1, 2, null, null, null,"
            "  function() { w.space.addPostStepCallback(post); }); run(w, 60); }");
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      // A shape added to a space while its moving body is in another one: the other space put the
      // body to sleep and looked for the shape in its own index (a crash in chipmunk).
      {"var a = sleepySpace(), b = sleepySpace(), body = sleeper(b), s = new cp.CircleShape(body, 1, v);"
       "var out = refusal(function() { a.addShape(s); }); stepAll(120); out + ' ' + body.isSleeping()",
       "Error: JSB_cpSpace_addShape : The shape or joint holds a moving body that is not in the space: add the body to the space "
       "first true"},
      {"var a = sleepySpace(), b = sleepySpace(), body = sleeper(b), s = cp.circleShapeNew(body.getHandle(), 1, v);"
       "var out = refusal(function() { cp.spaceAddStaticShape(a.getHandle(), s); }); stepAll(120); cp.shapeFree(s); out",
       "Error: cp.spaceAddStaticShape : The shape or joint holds a moving body that is not in the space"},
      {"var a = sleepySpace(), s = new cp.CircleShape(new cp.Body(1, 1), 1, v); refusal(function() { a.addShape(s); })",
       "JSB_cpSpace_addShape : The shape or joint holds a moving body that is not in the space"},
      // The same through the walk of a body's shapes, whose end unlocks and wakes the body.
      {"var a = sleepySpace(), b = sleepySpace(), body = sleeper(b), s = new cp.CircleShape(body, 1, v);"
       "refusal(function() { a.addShape(s); }); stepAll(120); var seen = 0; body.eachShape(function() { ++seen; });"
       "stepAll(5); seen + ' ' + body.isSleeping()",
       "1 "},
      // A moving body leaves its space only after its shapes and joints: otherwise it could go
      // into another space with them left behind.
      {"var a = sleepySpace(), b = sleepySpace(), body = sleeper(a);"
       "var out = refusal(function() { a.removeBody(body); }) + ' | ' + refusal(function() { b.addBody(body); }); stepAll(120); out",
       "Error: JSB_cpSpace_removeBody : The body's shapes and joints are still in the space: take them out first | "
       "Error: JSB_cpSpace_addBody : Already in a space"},
      {"var a = sleepySpace(), b = sleepySpace(), body = sleeper(a), other = sleeper(a);"
       "var j = a.addConstraint(new cp.PinJoint(body, other, v, v)); a.removeShape(body.shape);"
       "var out = refusal(function() { cp.spaceRemoveBody(a.getHandle(), body.getHandle()); });"
       "a.removeConstraint(j); a.removeBody(body); b.addBody(body); stepAll(120); out + ' | ' + (body.getSpace() === b)",
       "Error: cp.spaceRemoveBody : The body's shapes and joints are still in the space: take them out first | true"},
      // Joints whose bodies are in other spaces: with three spaces the step crashed.
      {"var a = sleepySpace(), b = sleepySpace(), c = sleepySpace(), p = sleeper(a), q = sleeper(b);"
       "var out = refusal(function() { c.addConstraint(new cp.PinJoint(p, q, v, v)); }) + ' | ' +"
       "  refusal(function() { a.addConstraint(new cp.PivotJoint(p, q, v)); }) + ' | ' +"
       "  refusal(function() { cp.spaceAddConstraint(b.getHandle(), cp.slideJointNew(p.getHandle(), q.getHandle(), v, v, 0, 1)); });"
       "stepAll(120); out",
       "Error: JSB_cpSpace_addConstraint : The shape or joint holds a moving body that is not in the space: add the body to the space "
       "first | Error: JSB_cpSpace_addConstraint : The shape or joint holds a moving body that is not in the space: add the body to "
       "the space first | Error: cp.spaceAddConstraint : The shape or joint holds a moving body"},
      // Bodies that do not move may be anywhere: a static body of its own and one of infinite mass.
      {"var a = sleepySpace(), b = sleepySpace(), st = new cp.Body(Infinity, Infinity), k = new cp.Body(Infinity, 1);"
       "a.addStaticShape(new cp.SegmentShape(st, {x: -10, y: -2}, {x: 10, y: -2}, 0)); b.addShape(new cp.CircleShape(st, 1, {x: 50, y: 0}));"
       "a.addShape(new cp.CircleShape(k, 1, {x: 0, y: -5})); sleeper(a); sleeper(b); stepAll(120); 'stepped'",
       "stepped"},
      // A shape taken out while it touches another runs its separate function, whose post-step
      // callback then ran inside that removal and took the shape out again (a crash in chipmunk).
      {"var out = ''; onSeparate(w, function() { out = refusal(function() { w.space.removeShape(w.ball); }); });"
       "w.space.removeShape(w.ball); out + ' ' + cp.spaceContainsShape(w.space.getHandle(), w.ball.getHandle())",
       "Error: JSB_cpSpace_removeShape : Not in the space false"},
      {"var out = ''; onSeparate(w, function() {"
       "  out = refusal(function() { cp.spaceRemoveShape(w.space.getHandle(), w.ball.getHandle()); }); });"
       "cp.spaceRemoveShape(w.space.getHandle(), w.ball.getHandle()); out",
       "Error: cp.spaceRemoveShape : Not in the space"},
      {"var s = w.space.getHandle(), f = cp.spaceAddShape(s, cp.circleShapeNew(w.body.getHandle(), 5, v)); cp.shapeSetCollisionType(f, 2);"
       "var out = ''; onSeparate(w, function() { out = refusal(function() { cp.shapeFree(f); }) + ' | ' +"
       "  refusal(function() { w.space.step(1 / 60); }) + ' | ' + refusal(function() { cp.spaceFree(s); }); });"
       "cp.spaceRemoveShape(s, f); out",
       "done | Error: cp.Space.step : A space does not step inside a step (a collision function, a post-step callback, or a "
       "query or walk run from one): step it after the step is over | Error: cp.spaceFree : The space is locked"},
      // Other members may come and go from there.
      {"var other = w.space.addShape(new cp.CircleShape(w.body, 2, v)); onSeparate(w, function() { w.space.removeShape(other); });"
       "w.space.removeShape(w.ball); cp.spaceContainsShape(w.space.getHandle(), other.getHandle())",
       "false"},
  };
  for (const Case& c : cases) {
    std::string source = std::string("var w = world(); spaces = []; lastError = ''; ") + c.source;
    const std::string got = result(source.c_str());
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.source << " → " << got;
    EXPECT_EQ(result("stepAll(30); run(w, 30); w.space.removeShape(w.ground); w.space.eachShape(function(s) { w.space.removeShape(s); });"
                     "w.space.eachBody(function(b) { w.space.removeBody(b); }); run(w, 5); lastError || 'clean'"),
              "clean")
        << c.source;
  }
  fullGC();
}

// The mistakes scripts make most (a moving body of mass or moment 0, motion that overflowed in a
// step) refuse the step naming the body and leave the space usable: once the body is mended or
// taken out, the space steps on, and nothing is broken.
// chipmunk lists a contact on both its bodies until a step of their space unthreads it, and pools
// it when it is stale: a contact pooled while still listed on a body is met again on that body's
// next sleep or wake as another pair's contact (or in a space freed since). Collision persistence
// 0 pooled every contact in the step that listed it (the crash in cpBodyActivate from
// cpConstraintSetMaxForce, and the free of a contact buffer in cpSpaceActivateBody); a body put to
// sleep while touching one that stays awake leaves their contact listed and stale. Each row's
// sequence answers its outcome, and every body it moved steps on in its new space, woken by a joint.
TEST_F(ChipmunkTest, ABodysContactsStayInItsOwnSpace) {
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  ASSERT_TRUE(JS_DefineFunction(cx, global, "collect", collect, 0, 0));
  evalValue("var v = {x: 0, y: 0};"
            "function attempt(f) { try { f(); return 'done'; } catch (e) { return String(e); } }"
            "function sleepy() { var s = new cp.Space(); s.setSleepTimeThreshold(0.2); s.setIdleSpeedThreshold(1); return s; }"
            "function ball(s, x) { var b = s.addBody(new cp.Body(1, 1)); b.setPos({x: x, y: 0});"
            "  b.shape = s.addShape(new cp.CircleShape(b, 5, v)); return b; }"
            "function steps(s, n) { for (var i = 0; i < n; ++i) s.step(1 / 60); }"
            // Takes b (and its shape) out of its space and into o beside a new ball it touches, then
            // wakes and steps it there through a joint.
            "function move(s, b, o) { var js = []; b.eachConstraint(function(j) { js.push(j); });"
            "  js.forEach(function(j) { s.removeConstraint(j); }); s.removeShape(b.shape); s.removeBody(b); b.setPos({x: 0, y: 0}); o.addBody(b);"
            "  o.addShape(b.shape); var c = ball(o, 8); steps(o, 3);"
            "  var j = o.addConstraint(new cp.PinJoint(b, c, v, v)); j.setMaxForce(10); steps(o, 30);"
            "  o.removeConstraint(j); b.activate(); steps(o, 3); return 'moved'; }");
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"var s = new cp.Space(); attempt(function() { s.setCollisionPersistence(0); }) + ' ' + s.getCollisionPersistence()",
       "Error: cp.Space.setCollisionPersistence : The collision persistence must be an integer from 1 to 256 (chipmunk keeps a 32 KiB contact buffer per step of it) 3"},
      {"var s = new cp.Space(); attempt(function() { cp.spaceSetCollisionPersistence(s.getHandle(), NaN); }) + ' ' +"
       "  s.getCollisionPersistence()",
       "Error: cp.spaceSetCollisionPersistence : The collision persistence must be an integer from 1 to 256 (chipmunk keeps a 32 KiB contact buffer per step of it) 3"},
      {"var s = new cp.Space(); s.setCollisionPersistence(1); s.getCollisionPersistence()", "1"},
      // The fuzz sequence: persistence 0 in a space whose contact's body moves to another space,
      // and the first space goes.
      {"var s = sleepy(), o = sleepy(), a = ball(s, 0), b = ball(s, 8); attempt(function() { s.setCollisionPersistence(0); });"
       "steps(s, 2); var out = move(s, b, o); s.removeShape(a.shape); s.removeBody(a); s = null; collect(); collect();"
       "steps(o, 10); out",
       "moved"},
      {"var s = sleepy(), a = ball(s, 0), b = ball(s, 8); attempt(function() { s.setCollisionPersistence(0); }); steps(s, 2);"
       "attempt(function() { a.sleep(); }); b.setPos({x: 100, y: 0}); steps(s, 5);"
       "s.addConstraint(new cp.PinJoint(a, b, v, v)).setMaxForce(10); steps(s, 5); 'stepped'",
       "stepped"},
      // Sleeping a body that touches one that stays awake (moving or kinematic) is refused.
      {"var s = sleepy(), a = ball(s, 0), b = ball(s, 8); steps(s, 1); attempt(function() { a.sleep(); })",
       "Error: cp.Body.sleep : The body cannot sleep: a body it touches that is not static must already sleep in the group it joins"},
      {"var s = sleepy(), a = ball(s, 0), k = s.addBody(new cp.Body(Infinity, 1)); k.setPos({x: 8, y: 0});"
       "s.addShape(new cp.CircleShape(k, 5, v)); steps(s, 1); attempt(function() { cp.bodySleep(a.getHandle()); })",
       "Error: cp.bodySleep : The body cannot sleep: a body it touches that is not static must already sleep in the group it joins"},
      {"var s = sleepy(), a = ball(s, 0), b = ball(s, 8); steps(s, 1); attempt(function() { a.sleep(); });"
       "b.setPos({x: 100, y: 0}); steps(s, 10); s.addConstraint(new cp.PinJoint(a, b, v, v)).setMaxForce(10); steps(s, 5);"
       "var o = sleepy(); move(s, a, o)",
       "moved"},
      // A body that only touches static ground sleeps on request, and a touching pair sleeps by
      // itself: woken by a joint, moved to another space, both step on.
      {"var s = sleepy(), g = s.addStaticShape(new cp.SegmentShape(s.getStaticBody(), {x: -50, y: -5}, {x: 50, y: -5}, 0));"
       "var a = ball(s, 0); steps(s, 1); a.sleep(); a.isSleeping() + ' ' + move(s, a, sleepy())",
       "true moved"},
      // Sleeping switched off while a body sleeps: a moving body that then touches it neither woke
      // it nor had the contact taken off both bodies, and the next step found it still listed
      // (chipmunk's "dangling contact graph pointers"). Through both interfaces; inside a step's
      // collision function the switch waits for the step's end and the space steps on.
      {"var s = sleepy(), a = ball(s, 0); steps(s, 60); var slept = a.isSleeping(); s.setSleepTimeThreshold(Infinity);"
       "var b = ball(s, 8); steps(s, 10); slept + ' ' + a.isSleeping() + ' ' + attempt(function() { steps(s, 10); })",
       "true false done"},
      {"var s = sleepy(), a = ball(s, 0); steps(s, 60); cp.spaceSetSleepTimeThreshold(s.getHandle(), Infinity);"
       "var b = ball(s, 8); attempt(function() { steps(s, 10); }) + ' ' + move(s, b, sleepy())",
       "done moved"},
      {"var s = sleepy(), a = ball(s, 0), m = ball(s, 8), c = ball(s, 16), out = ''; a.shape.setCollisionType(1);"
       "s.addCollisionHandler(1, 2, function() { out = attempt(function() { s.setSleepTimeThreshold(Infinity); }); return false; },"
       "  null, null, null);"
       "steps(s, 60); var slept = a.isSleeping() && m.isSleeping(); var b = ball(s, -8); b.shape.setCollisionType(2);"
       "slept + ' ' + attempt(function() { steps(s, 10); }) + ' ' + s.getSleepTimeThreshold() + ' ' + out",
       "true done Infinity done"},
      // A static shape never moves: one on a moving body is refused by both interfaces (in the
      // fuzz sequences the add that went before the dangling contact), one on a body of infinite
      // mass goes in.
      {"var s = sleepy(), b = s.addBody(new cp.Body(1, 1)), f = cp.circleShapeNew(b.getHandle(), 5, v);"
       "var out = attempt(function() { s.addStaticShape(new cp.CircleShape(b, 5, v)); }) + ' | ' +"
       "  attempt(function() { cp.spaceAddStaticShape(s.getHandle(), f); }); cp.shapeFree(f); out",
       "Error: JSB_cpSpace_addStaticShape : A static shape goes on a body that does not move (static, or of infinite mass): this "
       "shape's body moves (use addShape) | Error: cp.spaceAddStaticShape : A static shape goes on a body that does not move (static, "
       "or of infinite mass): this shape's body moves (use addShape)"},
      {"var s = sleepy(), k = s.addBody(new cp.Body(Infinity, Infinity)); s.addStaticShape(new cp.CircleShape(k, 5, v));"
       "var a = ball(s, 8); steps(s, 60); a.isSleeping() + ' ' + move(s, a, sleepy())",
       "true moved"},
      // A space freed with its members still in it lets go of their contacts: a body of it steps
      // on in another space, sleeping and woken there.
      {"var f = cp.spaceNew(); cp.spaceSetSleepTimeThreshold(f, 0.2); cp.spaceSetIdleSpeedThreshold(f, 1);"
       "cp.spaceSetCollisionPersistence(f, 4); var a = new cp.Body(1, 1), b = new cp.Body(1, 1); b.setPos({x: 8, y: 0});"
       "[a, b].forEach(function(x) { cp.spaceAddBody(f, x.getHandle()); x.shape = new cp.CircleShape(x, 5, v);"
       "  cp.spaceAddShape(f, x.shape.getHandle()); });"
       "for (var i = 0; i < 60; ++i) cp.spaceStep(f, 1 / 60); var slept = a.isSleeping(); cp.spaceFree(f);"
       "var o = sleepy(); o.addBody(b); o.addShape(b.shape); var c = ball(o, 0); steps(o, 60);"
       "o.setSleepTimeThreshold(Infinity); steps(o, 5); b.setPos({x: 4, y: 0}); steps(o, 5); slept + ' ' + move(o, b, sleepy())",
       "true moved"},
      {"var s = sleepy(), a = ball(s, 0), b = ball(s, 8); steps(s, 60); var slept = a.isSleeping() && b.isSleeping();"
       "s.addConstraint(new cp.PinJoint(a, b, v, v)).setMaxForce(10); steps(s, 3);"
       "slept + ' ' + move(s, b, sleepy())",
       "true moved"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(result(c.source), c.expected) << c.source;
    fullGC();
  }
}

// An object the function interface makes inside a valueOf that runs while another native
// converts its arguments stays the script's when that native then fails: its number names it and
// its Free function frees it (else it would be lost at shutdown).
TEST_F(ChipmunkTest, ObjectsMadeDuringAFailedCallStayTheScripts) {
  evalValue("var v = {x: 0, y: 0};"
            "function attempt(f) { try { f(); return 'done'; } catch (e) { return String(e); } }"
            "function makes(f) { return {x: 2, y: {valueOf: function() { made = f(); return 1; }}}; }");
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      // The first argument is no body: converted before the valueOf makes one.
      {"var made, x; var out = attempt(function() { new cp.SegmentShape(x, {x: 1, y: 1}, makes(function() { return cp.bodyNew(25, 2); }), 1); });"
       "out + ' | ' + cp.bodyGetMass(made) + ' ' + (cp.bodyFree(made), 'freed')",
       "Error: Error converting jsval to object | 25 freed"},
      {"var made, x; attempt(function() { new cp.GrooveJoint(x, x, v, {x: 1, y: 0}, makes(function() { return cp.spaceNew(); })); });"
       "cp.spaceGetIterations(made) + ' ' + (cp.spaceFree(made), 'freed')",
       "10 freed"},
      // A vertex's valueOf, and an outer call of the function interface.
      {"var made, x, b = new cp.Body(1, 1); attempt(function() { new cp.PolyShape(x, [0, 0, 1, 0, makes(function() {"
       "  return cp.segmentShapeNew(b.getHandle(), v, {x: 1, y: 0}, 1); }).y, 1], v); });"
       "cp.shapeGetBody(made) === b.getHandle() ? (cp.shapeFree(made), 'freed') : 'lost'",
       "freed"},
      {"var made, x = {valueOf: function() { throw 'no number'; }}, b = new cp.Body(1, 1);"
       "attempt(function() { cp.pinJointNew(x, b.getHandle(), v, makes(function() {"
       "  return cp.simpleMotorNew(b.getHandle(), cp.spaceGetStaticBody(s), 1); })); });"
       "cp.simpleMotorGetRate(made) + ' ' + (cp.constraintFree(made), 'freed')",
       "1 freed"},
  };
  evalValue("var s = cp.spaceNew();");
  for (const Case& c : cases) {
    EXPECT_EQ(result(c.source), c.expected) << c.source;
    fullGC();
  }
  evalValue("cp.spaceFree(s);");
}

TEST_F(ChipmunkTest, CommonMistakesLeaveTheSpaceUsable) {
  evalValue(kWorld);
  struct Case {
    const char* mistake;  // leaves `b` in the world's space
    const char* refusal;  // of the step after it
    const char* mend;
  } cases[] = {
      {"var b = w.space.addBody(new cp.Body(1, 0))", "has a moment that is not positive", "b.setMoment(1)"},
      {"var b = w.space.addBody(new cp.Body(0, 1))", "has a mass that is not positive", "b.setMass(2)"},
      {"var b = w.space.addBody(new cp.Body(0, 0)); w.space.addShape(new cp.CircleShape(b, 1, {x: 0, y: 0}))",
       "has a mass that is not positive", "b.setMass(1); b.setMoment(1)"},
      {"var b = w.space.addBody(new cp.Body(1, 0))", "has a moment that is not positive", "w.space.removeBody(b)"},
      {"var b = cp.spaceAddBody(w.space.getHandle(), cp.bodyNew(1, 0))", "has a moment that is not positive",
       "cp.bodySetMoment(b, 5)"},
      // Contacts of infinite elasticity leave the ball's motion infinite after a step: it can only
      // be taken out.
      {"var b = w.body; w.ball.setElasticity(1e308); w.ground.setElasticity(1); run(w, 120)", "has a velocity that is not finite",
       "w.space.removeShape(w.ball); w.space.removeBody(w.body)"},
  };
  for (const Case& c : cases) {
    const std::string setup = std::string("var w = world(); lastError = ''; ") + c.mistake + "; 1";
    evalValue(setup.c_str());
    const std::string number = std::to_string(evalInt("typeof b === 'number' ? b : b.getHandle()"));
    const std::string first = error("w.space.step(1 / 60)");
    EXPECT_NE(first.find("cp.Space.step : The step is refused: body " + number + " of the space " ), std::string::npos)
        << c.mistake << " → " << first;
    EXPECT_NE(first.find(c.refusal), std::string::npos) << c.mistake << " → " << first;
    EXPECT_NE(error("cp.spaceStep(w.space.getHandle(), 1 / 60)").find("cp.spaceStep : The step is refused"), std::string::npos);
    const std::string mend = std::string(c.mend) + "; lastError = ''; run(w, 60); lastError || 'stepped'";
    EXPECT_EQ(result(mend.c_str()), "stepped") << c.mistake;
    EXPECT_EQ(result("w.body.getPos(), w.space.getGravity(), 'usable'"), "usable") << c.mistake;
  }
}

// The bytes the process has allocated now, from its allocator's own count.
std::size_t allocatedBytes() {
#ifdef CC_SANITIZE
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// A broken space (chipmunk failed a check inside its step) gives its memory back once the script
// drops it: thousands of them, each with its bodies and shapes, leave the process no larger than a
// few hundred do, and the set of broken objects does not grow with them. Objects that scripts
// still hold when their space goes stay broken and are freed with their script objects; a space
// that shares a body with another is left alone, counted, and freed once the runtime restarts.
TEST_F(ChipmunkTest, DroppedBrokenSpacesGiveTheirMemoryBack) {
  evalValue("var v = {x: 0, y: 0};"
            "function space(bodies) { var s = new cp.Space(); s.setGravity({x: 0, y: -100}); var last;"
            "  for (var i = 0; i < bodies; ++i) { last = s.addBody(new cp.Body(1, 1)); last.setPos({x: i * 3, y: 0});"
            "    s.addShape(new cp.CircleShape(last, 1, v)); }"
            "  return {space: s, body: last}; }"
            "function breakIt(x) { breakWith(x.space); return x; }"
            "function brokenSpace(bodies) { return breakIt(space(bodies)); }"
            "function isBroken(f) { try { f(); return false; } catch (e) { return /The physics object is broken/.test(e); } }");
  auto dropSpaces = [&](int count) {
    for (int done = 0; done < count; done += 100) {
      EXPECT_EQ(evalInt("var n = 0; for (var i = 0; i < 100; ++i) { var b = brokenSpace(50);"
                        "  n += isBroken(function() { b.space.step(1 / 60); }) ? 1 : 0; } b = null; n"),
                100);
      fullGC();
    }
    fullGC();
    shrinkingGC();
  };
  dropSpaces(200);
  const std::size_t warm = allocatedBytes();
  const std::size_t brokenWarm = cpguard::brokenCount();
  dropSpaces(2000);
  const std::size_t after = allocatedBytes();
  // Left alone, each would keep some 125 KB (250 MB in all).
  EXPECT_LT(after, warm + (std::size_t{24} << 20)) << "grew by " << ((after - warm) >> 10) << " KiB";
  EXPECT_LE(cpguard::brokenCount(), brokenWarm + 8);
  EXPECT_LT(cpguard::abandonedBytes(), std::size_t{1} << 20);

  // Held by the script when their space goes: broken, then freed with their script objects.
  const std::size_t heldBefore = cpguard::abandonedBytes();
  evalValue("var held = brokenSpace(5); var body = held.body; held.space = null;");
  fullGC();
  fullGC();
  EXPECT_EQ(evalInt("isBroken(function() { body.getPos(); }) && isBroken(function() { cp.bodyGetPos(body.getHandle()); }) &&"
                    "isBroken(function() { new cp.Space().addBody(body); }) ? 1 : 0"),
            1);
  EXPECT_GT(cpguard::abandonedBytes(), heldBefore);
  evalValue("held = body = null;");
  fullGC();
  fullGC();
  shrinkingGC();
  EXPECT_EQ(cpguard::abandonedBytes(), heldBefore);

  // The same through the function interface: the broken space is freed by number, and so are
  // its objects, cut off from it, broken until then.
  EXPECT_EQ(result("var s = cp.spaceNew(), bodies = [], shapes = [];"
                   "for (var i = 0; i < 5; ++i) { bodies.push(cp.spaceAddBody(s, cp.bodyNew(1, 1))); cp.bodySetPos(bodies[i], {x: i * 3, y: 0});"
                   "  shapes.push(cp.spaceAddShape(s, cp.circleShapeNew(bodies[i], 1, v))); }"
                   "var k = cp.spaceAddBody(s, cp.bodyNew(Infinity, Infinity)), pin;"
                   "cp.spaceAddConstraint(s, pin = cp.pinJointNew(cp.spaceGetStaticBody(s), k, v, {x: 0, y: 1}));"
                   "var failed = !/chipmunk failed a check/.test(String((function() {"
                   "  try { cp.spaceStep(s, 1 / 60); } catch (e) { return e; } })())) ? 'stepped' : 'broken';"
                   "cp.spaceFree(s); var cut = isBroken(function() { cp.bodyGetPos(bodies[1]); }) &&"
                   "  isBroken(function() { cp.shapeGetBody(shapes[1]); });"
                   "cp.constraintFree(pin); bodies.push(k);"
                   "shapes.forEach(function(n) { cp.shapeFree(n); }); bodies.forEach(function(n) { cp.bodyFree(n); });"
                   "var gone = bodies.concat(shapes, [s]).every(function(n) { try { cp.bodyGetPos(n); return false; }"
                   "  catch (e) { return /Invalid physics handle/.test(e); } });"
                   "failed + ' ' + cut + ' ' + gone"),
            "broken true true");
  EXPECT_EQ(cpguard::abandonedBytes(), heldBefore);

  // A body outside the broken space that its shapes are on keeps the space: left alone, counted,
  // and freed with what it shared once the runtime restarts.
  evalValue("var shared = new cp.Body(Infinity, Infinity), other = new cp.Space(), broken = space(3);"
            "other.addStaticShape(new cp.SegmentShape(shared, {x: -5, y: 0}, {x: 5, y: 0}, 0));"
            "broken.space.addStaticShape(new cp.SegmentShape(shared, {x: -5, y: -5}, {x: 5, y: -5}, 0));"
            "breakIt(broken); broken = null;");
  fullGC();
  fullGC();
  const std::size_t kept = cpguard::abandonedBytes();
  EXPECT_GT(kept, heldBefore);
  EXPECT_EQ(evalInt("for (var i = 0; i < 60; ++i) other.step(1 / 60); other.getStaticBody() ? 1 : 0"), 1);
  realm.reset();
  core->startScriptRuntime();
  cx = core->getContext();
  ASSERT_NE(cx, nullptr);
  realm.emplace(cx, core->getGlobalObject());
  EXPECT_LT(cpguard::abandonedBytes(), kept);
}

// Past the bound on what broken objects hold, no physics object is made, and the error says why.
// chipmunk copies the contacts of sleeping bodies into blocks of their own: a broken space whose
// bodies sleep gives those back too when it goes.
TEST_F(ChipmunkTest, ABrokenSpaceGivesBackItsSleepersContacts) {
  evalValue("function sleepers(n) { var s = new cp.Space(); s.setGravity({x: 0, y: -100}); s.setSleepTimeThreshold(0.05);"
            "  s.setIdleSpeedThreshold(1);"
            "  s.addStaticShape(new cp.SegmentShape(s.getStaticBody(), {x: -10, y: 0}, {x: 4 * n, y: 0}, 0)); var bodies = [];"
            "  for (var i = 0; i < n; ++i) { var b = s.addBody(new cp.Body(1, 1)); b.setPos({x: i * 3, y: 1});"
            "    s.addShape(new cp.CircleShape(b, 1, {x: 0, y: 0})); bodies.push(b); }"
            "  for (var k = 0; k < 240 && !bodies.every(function(b) { return b.isSleeping(); }); ++k) s.step(1 / 60);"
            "  var asleep = bodies.every(function(b) { return b.isSleeping(); }); breakWith(s);"
            "  var broken = false; try { s.step(1 / 60); } catch (e) { broken = /broken/.test(e); }"
            "  return asleep && broken ? 1 : 0; }");
  auto drop = [&](int spaces) {
    for (int done = 0; done < spaces; done += 50) {
      EXPECT_EQ(evalInt("var n = 0; for (var i = 0; i < 50; ++i) n += sleepers(40); n"), 50);
      fullGC();
    }
    fullGC();
    shrinkingGC();
  };
  drop(100);
  const std::size_t warm = allocatedBytes();
  drop(1000);
  const std::size_t after = allocatedBytes();
  // Kept, the 40,000 sleepers' blocks would hold some 5 MB.
  EXPECT_LT(after, warm + (std::size_t{2} << 20)) << "grew by " << ((after - warm) >> 10) << " KiB";
}

TEST_F(ChipmunkTest, PastTheBrokenMemoryBoundNothingIsMade) {
  evalValue("var space = new cp.Space();");
  static char block;
  cpguard::abandon(&block, cpjsb::kBrokenMemoryBound + 1);
  const char* calls[] = {"new cp.Space()", "new cp.Body(1, 1)", "cp.bodyNew(1, 1)", "cp.spaceNew()",
                         "new cp.PinJoint(new cp.Body(1, 1), new cp.Body(1, 1), {x: 0, y: 0}, {x: 0, y: 0})"};
  for (const char* call : calls)
    EXPECT_NE(error(call).find("No physics object is made: broken physics objects that could not be freed hold"), std::string::npos)
        << call << " → " << error(call);
  // What is there already is still reached.
  EXPECT_EQ(result("space.getStaticBody() !== null && cp.spaceGetStaticBody(space.getHandle()) !== null"), "true");
  cpguard::released(&block);
  EXPECT_EQ(result("new cp.Space() ? 'made' : ''"), "made");
}

// chipmunk's own failed checks, driven past the guards by calling chipmunk directly under the
// bindings' recovery point, as a native would: the call's error names it and chipmunk's message,
// the space is broken for good (its members too), and the process goes on.
// test.removeStray(spaceNumber): takes a body that is in no space out of the space.
bool removeStray(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSpace* space;
  if (!cpjsb::argHandle<CpKind::Space>(cx, args.get(0), &space)) return false;
  static cpBody* stray = cpBodyNew(1, 1);
  if (cpjsb::taintedFast(space, CpKind::Space)) return cpjsb::brokenError(cx, "test.removeStray");
  if (!cpjsb::guarded(cx, "test.removeStray", cpjsb::culpritsOf(space, CpKind::Space), [&] { cpSpaceRemoveBody(space, stray); }))
    return false;
  args.rval().setUndefined();
  return true;
}

TEST_F(ChipmunkTest, ChipmunksFailedChecksBreakTheSpaceAndTheProcessGoesOn) {
  evalValue(kWorld);
  evalValue("var w = world(); w.joint = w.space.addConstraint(new cp.PivotJoint(w.body, w.space.getStaticBody(), {x: 0, y: 10}));"
            "var other = world(); run(w, 5); run(other, 5);");
  auto* space = static_cast<cpSpace*>(jsb_handle_for_id(static_cast<uint32_t>(evalInt("w.space.getHandle()")), CpKind::Space));
  ASSERT_NE(space, nullptr);
  cpBody* stray = cpBodyNew(1, 1);
  const std::size_t failuresBefore = cpguard::failureCount();
  const bool ok = cpguard::contain(cpjsb::culpritsOf(space, CpKind::Space), [&] { cpSpaceRemoveBody(space, stray); });
  cpBodyFree(stray);
  EXPECT_FALSE(ok);
  EXPECT_EQ(cpguard::failureCount(), failuresBefore + 1);
  EXPECT_NE(std::string(cpguard::failure()).find("Cannot remove a body that was not added to the space"), std::string::npos)
      << cpguard::failure();
  // Every later call on the space, its bodies, shapes and joints says so, through both interfaces.
  const char* calls[] = {"w.space.step(1 / 60)", "w.body.getPos()", "w.ball.getBody()", "w.joint.getAnchr1()",
                         "cp.spaceStep(w.space.getHandle(), 1 / 60)", "cp.bodySetVel(w.body.getHandle(), {x: 1, y: 0})",
                         "w.space.addBody(new cp.Body(1, 1))", "w.space.addCollisionHandler(1, 2, null, null, null, null)",
                         "w.space.pointQuery({x: 0, y: 0}, 0xffffffff, 0, function() {})", "w.body.eachShape(function() {})",
                         "new cp.CircleShape(w.body, 1, {x: 0, y: 0})", "w.space.getStaticBody().getPos()"};
  for (const char* call : calls)
    EXPECT_NE(error(call).find("The physics object is broken"), std::string::npos) << call << " → " << error(call);
  // Another space steps on; the broken one goes with its script objects.
  EXPECT_EQ(evalInt("run(other, 30); lastError === '' && other.body.getPos().y < 10 ? 1 : 0"), 1);
  evalValue("w = null;");
  fullGC();
  shrinkingGC();
  EXPECT_EQ(evalInt("run(other, 5); 1"), 1);
}

TEST_F(ChipmunkTest, FailedChecksInsideCallbacksEndTheOuterCallToo) {
  evalValue(kWorld);
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  ASSERT_TRUE(JS_DefineFunction(cx, global, "removeStray", removeStray, 1, 0));
  struct Case {
    const char* source;
    const char* expected;
    const char* broken = "w";  // the space that is broken afterwards
  } cases[] = {
      // A collision function's call fails inside the step: its own recovery point catches it, the
      // function sees the error, and the step (whose space is now broken) is abandoned as well.
      {"var w = world(), seen = '';"
       "w.space.addCollisionHandler(1, 2, null, function() { try { removeStray(w.space.getHandle()); } catch (e) { seen = String(e); }"
       "  return true; }, null, null); run(w, 60); seen + ' | ' + lastError",
       "Error: test.removeStray : chipmunk failed a check: "},
      {"var w = world(), seen = '';"
       "w.space.addCollisionHandler(1, 2, null, function() { try { removeStray(w.space.getHandle()); } catch (e) { seen = String(e); }"
       "  return true; }, null, null); var first = ''; for (var i = 0; i < 60; ++i) {"
       "  try { w.space.step(1 / 60); } catch (e) { first = first || String(e); } } first",
       "Error: cp.Space.step : chipmunk failed a check: Cannot remove a body that was not added"},
      // Query callbacks and iterators nest the same way.
      {"var w = world(), seen = '', out = '';"
       "try { w.space.pointQuery({x: 0, y: 10}, 0xffffffff, 0, function() { try { removeStray(w.space.getHandle()); }"
       "  catch (e) { seen = String(e); } }); } catch (e) { out = String(e); } out",
       "pointQuery : chipmunk failed a check: Cannot remove a body that was not added"},
      {"var w = world(), out = '';"
       "try { w.space.eachBody(function() { removeStray(w.space.getHandle()); }); } catch (e) { out = String(e); } out",
       "cp.Space.eachBody : chipmunk failed a check: Cannot remove a body that was not added"},
      // A failure in another space than the stepping one breaks only that one.
      {"var w = world(), o = world(), seen = ''; lastError = '';"
       "w.space.addCollisionHandler(1, 2, null, function() { try { removeStray(o.space.getHandle()); } catch (e) { seen = seen || String(e); }"
       "  return true; }, null, null); run(w, 60); (lastError === '' ? 'stepped ' : lastError) + seen",
       "stepped Error: test.removeStray : chipmunk failed a check: Cannot remove a body", "o"},
  };
  for (const Case& c : cases) {
    const std::string got = result(c.source);
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.source << " → " << got;
    const std::string step = std::string(c.broken) + ".space.step(1 / 60)";
    EXPECT_NE(error(step.c_str()).find("The physics object is broken"), std::string::npos) << c.source;
  }
  // A space broken inside its own step's callback is not freed from there, with the step still
  // on the stack: once the step is over it is.
  EXPECT_EQ(result("var s = cp.spaceNew(), out = '';"
                   "var g = cp.spaceAddShape(s, cp.segmentShapeNew(cp.spaceGetStaticBody(s), {x: -100, y: 0}, {x: 100, y: 0}, 0));"
                   "var b = cp.spaceAddBody(s, cp.bodyNew(1, 1)); cp.bodySetPos(b, {x: 0, y: 3});"
                   "var c = cp.spaceAddShape(s, cp.circleShapeNew(b, 5, {x: 0, y: 0}));"
                   "cp.shapeSetCollisionType(g, 1); cp.shapeSetCollisionType(c, 2);"
                   "cp.spaceAddCollisionHandler(s, 1, 2, null, function() { try { removeStray(s); } catch (e) {}"
                   "  try { cp.spaceFree(s); out = 'freed'; } catch (e) { out = String(e); } return true; }, null, null);"
                   "try { cp.spaceStep(s, 1 / 60); } catch (e) {} cp.spaceFree(s); out"),
            "Error: cp.spaceFree : The physics object is broken: chipmunk failed a check in its space (or on it) earlier, and it takes no "
            "more calls");
  // chipmunk's warnings are one line on standard error and the call goes on.
  testing::internal::CaptureStderr();
  evalValue("new cp.PinJoint(new cp.Body(1, 1), new cp.Body(1, 1), {x: 0, y: 0}, {x: 0, y: 0})");
  const std::string warned = testing::internal::GetCapturedStderr();
  EXPECT_NE(warned.find("chipmunk warning: You created a 0 length pin joint"), std::string::npos) << warned;
  // A post-step function asked outside a step waits for the next one's end.
  EXPECT_EQ(evalInt("var w = world(), ran = 0; w.space.addPostStepCallback(function() { ++ran; }); var before = ran;"
                    "w.space.step(1 / 60); before * 10 + ran"),
            1);
  // What is broken goes with the context: nothing is freed twice or reported as lost.
  fullGC();
}

// A check chipmunk fails while a space is freed (here: the space is still locked, as if a step
// were inside it) has no script to tell: it is logged, the space is left alone, and what it held
// goes with its script objects.
TEST_F(ChipmunkTest, FailedCheckWhileFreeingIsLoggedAndTheSpaceLeftAlone) {
  evalValue(kWorld);
  evalValue("var w = world(); w.joint = w.space.addConstraint(new cp.PivotJoint(w.body, w.space.getStaticBody(), {x: 0, y: 10}));"
            "run(w, 5);");
  auto* space = static_cast<cpSpace*>(jsb_handle_for_id(static_cast<uint32_t>(evalInt("w.space.getHandle()")), CpKind::Space));
  ASSERT_NE(space, nullptr);
  cpSpaceLock(space);
  std::vector<std::string> lines;
  engine2d::setLogSink([&](const std::string& line) { lines.push_back(line); });
  evalValue("w = null;");
  fullGC();
  shrinkingGC();
  fullGC();
  engine2d::setLogSink(nullptr);
  bool logged = false;
  for (const std::string& line : lines)
    logged = logged || line.find("cp: chipmunk failed a check while a space was freed: ") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(evalInt("var o = world(); run(o, 30); lastError === '' ? 1 : 0"), 1);
}

}  // namespace
namespace {

// chipmunk's own rule: nothing changes a space while it steps. What a collision function, a
// post-step function, or a query or walk run from one asks of the space runs once the step is
// over, in the order asked; a step inside a step is refused. Each row's script answers what it
// saw; then its space steps on.
TEST_F(ChipmunkTest, ChangesAskedInsideAStepRunAfterIt) {
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  ASSERT_TRUE(JS_DefineFunction(cx, global, "collect", collect, 0, 0));
  // A crate asleep on two segments, and a ball that falls on it: the ball's begin and pre-solve
  // functions run while the crate still sleeps.
  evalValue("function attempt(f) { try { f(); return 'done'; } catch (e) { return String(e); } }"
            "function crateWorld() {"
            "  var s = new cp.Space(); s.setGravity({x: 0, y: -100}); s.setSleepTimeThreshold(0.2);"
            "  [[-50, 0], [0, 50]].forEach(function(x) { var g = new cp.SegmentShape(s.getStaticBody(), {x: x[0], y: 0},"
            "    {x: x[1], y: 0}, 0); g.setCollisionType(1); g.setFriction(1); s.addStaticShape(g); });"
            "  var crate = s.addBody(new cp.Body(1, cp.momentForBox(1, 10, 10))); crate.setPos({x: 0, y: 5});"
            "  var box = s.addShape(new cp.PolyShape(crate, [-5, -5, -5, 5, 5, 5, 5, -5], {x: 0, y: 0}));"
            "  box.setCollisionType(2); box.setFriction(1);"
            "  for (var i = 0; i < 240 && !crate.isSleeping(); ++i) s.step(1 / 60);"
            "  return {space: s, crate: crate, asleep: crate.isSleeping()}; }"
            "function dropBall(w) { var b = w.space.addBody(new cp.Body(1, cp.momentForCircle(1, 0, 2, {x: 0, y: 0})));"
            "  b.setPos({x: 0, y: 14}); var c = w.space.addShape(new cp.CircleShape(b, 2, {x: 0, y: 0})); c.setCollisionType(3);"
            "  return b; }"
            // Steps until the function has run, then answers `after` of the step it ran in, and
            // whether the space steps on for a second.
            "function hit(w, phase, change, after) {"
            "  var ran = 0, seen = '', errors = ''; var f = function() { if (!ran++) change(w); return true; };"
            "  w.space.addCollisionHandler(2, 3, phase === 'begin' ? f : null, phase === 'pre' ? f : null, null, null);"
            "  dropBall(w);"
            "  for (var i = 0; i < 120 && !seen; ++i) { try { w.space.step(1 / 60); } catch (e) { errors += String(e); }"
            "    if (ran && !seen) seen = after(w); }"
            "  for (var i = 0; i < 60; ++i) { try { w.space.step(1 / 60); } catch (e) { errors = errors || String(e); } }"
            "  return w.asleep + ' ' + seen + ' ' + (errors || 'steps on'); }");
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      // Waking a sleeping crate from a collision function, directly or by changing it.
      {"hit(crateWorld(), 'begin', function(w) { w.crate.activate(); }, function(w) { return 'awake ' + !w.crate.isSleeping(); })",
       "true awake true steps on"},
      {"hit(crateWorld(), 'pre', function(w) { w.crate.activate(); }, function(w) { return 'awake ' + !w.crate.isSleeping(); })",
       "true awake true steps on"},
      {"hit(crateWorld(), 'begin', function(w) { w.crate.setVel({x: 0, y: 50}); }, function(w) { return w.crate.getVel().y; })",
       "true 50 steps on"},
      {"hit(crateWorld(), 'pre', function(w) { w.crate.applyImpulse({x: 0, y: 80}, {x: 0, y: 0}); },"
       "  function(w) { return w.crate.getVel().y >= 79; })",
       "true true steps on"},
      {"hit(crateWorld(), 'begin', function(w) { w.crate.setPos({x: 30, y: 5}); }, function(w) { return w.crate.getPos().x; })",
       "true 30 steps on"},
      {"hit(crateWorld(), 'begin', function(w) { cp.bodySetPos(w.crate.getHandle(), {x: -30, y: 5}); },"
       "  function(w) { return w.crate.getPos().x; })",
       "true -30 steps on"},
      // The physics sprite moves its body through the same gate.
      {"var w = crateWorld(), sp = new cc.PhysicsSprite(); sp._setCPBody(w.crate.getHandle());"
       "hit(w, 'begin', function(w) { sp.setPosition({x: 25, y: 5}); sp.setRotation(90); },"
       "  function(w) { return w.crate.getPos().x + ' ' + Math.round(w.crate.getAngle() * 180 / Math.PI); })",
       "true 25 -90 steps on"},
      // Reads see the state as it is; the changes run in the order asked, post-step functions
      // among them.
      {"var order = []; hit(crateWorld(), 'begin', function(w) { w.crate.setPos({x: 10, y: 5});"
       "  order.push(w.crate.getPos().x); w.space.addPostStepCallback(function() { order.push(w.crate.getPos().x); });"
       "  w.crate.setPos({x: 20, y: 5}); w.space.addPostStepCallback(function() { order.push(w.crate.getPos().x); }); },"
       "  function(w) { return order.join(); })",
       "true 0,10,20 steps on"},
      // A value outside its range is refused at the call, inside the step too.
      {"var out = ''; hit(crateWorld(), 'begin', function(w) { out = attempt(function() { w.crate.setVel({x: NaN, y: 0}); }); },"
       "  function(w) { return out; })",
       "true Error: cp.Body.setVel : The velocity must be a point of finite numbers steps on"},
      // Membership, sleep and the sleep switch from a collision function.
      {"hit(crateWorld(), 'begin', function(w) { w.space.removeShape(w.space.addShape(new cp.CircleShape(w.crate, 1, {x: 0, y: 0})));"
       "  w.crate.activate(); w.crate.sleep(); w.space.setSleepTimeThreshold(Infinity); },"
       "  function(w) { return w.space.getSleepTimeThreshold() + ' ' + w.crate.isSleeping(); })",
       "true Infinity false steps on"},
      // A refusal that what the objects are when asked decides is thrown where it was asked.
      {"var out = ''; hit(crateWorld(), 'begin', function(w) { out = attempt(function() { w.crate.sleep(); }) + ' | ' +"
       "  attempt(function() { w.crate.getSpace(); w.space.getStaticBody(); cp.shapeSetBody(cp.spaceAddShape(w.space.getHandle(),"
       "  cp.circleShapeNew(w.crate.getHandle(), 1, {x: 0, y: 0})), w.crate.getHandle()); }); }, function(w) { return out; })",
       "true Error: cp.Body.sleep : The body is already sleeping: its group cannot be changed | done steps on"},
      // A step of any space inside a step is refused, naming the call; a post-step function that
      // steps its own space is refused the same way, and the space is collected whole afterwards.
      {"var other = crateWorld(), out = ''; hit(crateWorld(), 'begin', function(w) { out = attempt(function() {"
       "  cp.spaceStep(other.space.getHandle(), 1 / 60); }); }, function(w) { return out; })",
       "true Error: cp.spaceStep : A space does not step inside a step"},
      {"var w = crateWorld(), out = ''; w.space.addPostStepCallback(function() { out = attempt(function() { w.space.step(1 / 60); }); });"
       "w.space.step(1 / 60); var again = attempt(function() { w.space.step(1 / 60); }); w = null; collect(); out + ' | ' + again",
       "Error: cp.Space.step : A space does not step inside a step"},
      {"var w = crateWorld(), out = ''; w.space.addPostStepCallback(function() { out = attempt(function() { w.space.step(1 / 60); }); });"
       "w.space.step(1 / 60); var again = attempt(function() { w.space.step(1 / 60); }); w = null; collect(); again",
       "done"},
  };
  for (const Case& c : cases) {
    const std::string got = result(c.source);
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.source << " → " << got;
  }
  fullGC();
}

// Values whose cost no range shows: a collision persistence keeps one contact buffer per step, a
// mass of Infinity means one kind of body through both interfaces, and sleeping at a threshold of
// 0 steps on beside bodies that do not sleep.
TEST_F(ChipmunkTest, ValuesWhoseCostARangeDoesNotShow) {
  evalValue("function attempt(f) { try { f(); return 'done'; } catch (e) { return String(e); } }");
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"var s = new cp.Space(); attempt(function() { s.setCollisionPersistence(4294967295); }) + ' ' + s.getCollisionPersistence()",
       "Error: cp.Space.setCollisionPersistence : The collision persistence must be an integer from 1 to 256 (chipmunk keeps a "
       "32 KiB contact buffer per step of it) 3"},
      {"var s = new cp.Space(); attempt(function() { cp.spaceSetCollisionPersistence(s.getHandle(), 257); }) + ' ' +"
       "  attempt(function() { s.setCollisionPersistence(256); }) + ' ' + s.getCollisionPersistence()",
       "Error: cp.spaceSetCollisionPersistence : The collision persistence must be an integer from 1 to 256"},
      {"cp.bodyIsStatic(cp.bodyNew(Infinity, Infinity)) + ' ' + new cp.Body(Infinity, Infinity).isStatic() + ' ' +"
       "  cp.bodyIsStatic(cp.bodyNew(Infinity, 1)) + ' ' + new cp.Body(Infinity, 1).isStatic()",
       "true true false false"},
      // Sleep time 0 beside a body of infinite mass (kinematic) and a static one, through both
      // interfaces; the moving body falls asleep on the ground all the same.
      {"var s = cp.spaceNew(); cp.spaceSetSleepTimeThreshold(s, 0); cp.spaceSetGravity(s, {x: 0, y: -100});"
       "var g = cp.spaceAddShape(s, cp.segmentShapeNew(cp.spaceGetStaticBody(s), {x: -100, y: 0}, {x: 100, y: 0}, 0));"
       "cp.spaceAddBody(s, cp.bodyNew(Infinity, Infinity)); var k = cp.spaceAddBody(s, cp.bodyNew(Infinity, 1));"
       "cp.bodySetPos(k, {x: 50, y: 50}); var b = cp.spaceAddBody(s, cp.bodyNew(1, 1)); cp.bodySetPos(b, {x: 0, y: 5});"
       "cp.spaceAddShape(s, cp.circleShapeNew(b, 5, {x: 0, y: 0}));"
       "var out = attempt(function() { for (var i = 0; i < 120; ++i) cp.spaceStep(s, 1 / 60); });"
       "out + ' ' + cp.spaceGetSleepTimeThreshold(s) + ' ' + cp.bodyIsSleeping(b)",
       "done 0 true"},
      {"var s = new cp.Space(); s.setSleepTimeThreshold(0); s.addBody(new cp.Body(Infinity, 1)); s.addBody(new cp.Body(Infinity, Infinity));"
       "attempt(function() { for (var i = 0; i < 30; ++i) s.step(1 / 60); })",
       "done"},
  };
  for (const Case& c : cases) {
    const std::string got = result(c.source);
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.source << " → " << got;
  }
}

}  // namespace
