// Every value a script can set on a physics object, through each of its interfaces, against the
// hostile values: generated from the domain table the bindings check with, so a setter that
// forgets its row, or a row whose range the setter does not keep, fails here.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <js/Conversions.h>  // JS::ToString

#include "manual/ScriptHost.h"
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#include "manual/chipmunk/js_bindings_chipmunk_setters.h"
#include "manual/host_test_support.h"
#include "physics/cp_domain.h"

namespace {

using cpdomain::Form;
using cpjsb::Setter;
using cpjsb::Target;

class ChipmunkDomainTest : public HostTest {
 protected:
  void SetUp() override {
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_chipmunk_manual);
    HostTest::SetUp();
  }
  // The script's value as text, or its exception's ("<uncatchable>" when it ended the script).
  std::string result(const std::string& source) {
    JS::RootedValue v(cx);
    if (!eval(source.c_str(), &v)) {
      if (!JS_GetPendingException(cx, &v)) return "<uncatchable>";
      JS_ClearPendingException(cx);
    }
    JS::RootedString s(cx, JS::ToString(cx, v));
    JS::UniqueChars chars = s ? JS_EncodeStringToUTF8(cx, s) : nullptr;
    return chars ? chars.get() : "";
  }
};

// A space with a ball resting on static ground and a second body, and the object of each kind of
// target on them. `run` makes the call on that object (on the arbiter of the ball's contact, in its
// pre-solve) and steps the space three times; it answers both outcomes, one per line.
const char* kFixtures =
    "var v0 = {x: 0, y: 0};"
    "var joints = {"
    "  Constraint: function(a, b) { return new cp.PinJoint(a, b, v0, v0); },"
    "  PinJoint: function(a, b) { return new cp.PinJoint(a, b, v0, v0); },"
    "  SlideJoint: function(a, b) { return new cp.SlideJoint(a, b, v0, v0, 0, 5); },"
    "  PivotJoint: function(a, b) { return new cp.PivotJoint(a, b, {x: 10, y: 10}); },"
    "  GrooveJoint: function(a, b) { return new cp.GrooveJoint(a, b, v0, {x: 10, y: 0}, v0); },"
    "  DampedSpring: function(a, b) { return new cp.DampedSpring(a, b, v0, v0, 10, 10, 1); },"
    "  DampedRotarySpring: function(a, b) { return new cp.DampedRotarySpring(a, b, 0, 10, 1); },"
    "  RotaryLimitJoint: function(a, b) { return new cp.RotaryLimitJoint(a, b, 0, 1); },"
    "  RatchetJoint: function(a, b) { return new cp.RatchetJoint(a, b, 0, 1); },"
    "  GearJoint: function(a, b) { return new cp.GearJoint(a, b, 0, 1); },"
    "  SimpleMotor: function(a, b) { return new cp.SimpleMotor(a, b, 1); }};"
    "function fixture(kind) {"
    "  var s = new cp.Space(); s.setGravity({x: 0, y: -10});"
    "  var ground = s.addStaticShape(new cp.SegmentShape(s.getStaticBody(), {x: -100, y: 0}, {x: 100, y: 0}, 0));"
    "  var a = s.addBody(new cp.Body(1, 1)); a.setPos({x: 0, y: 4});"
    "  var circle = s.addShape(new cp.CircleShape(a, 5, v0));"
    "  var b = s.addBody(new cp.Body(1, 1)); b.setPos({x: 30, y: 20});"
    "  var f = {space: s, a: a, b: b, obj: null, ground: ground};"
    "  if (kind === 'Space') f.obj = s;"
    "  else if (kind === 'Body') f.obj = a;"
    "  else if (kind === 'Shape' || kind === 'CircleShape') f.obj = circle;"
    "  else if (kind === 'SegmentShape') f.obj = s.addShape(new cp.SegmentShape(b, v0, {x: 10, y: 0}, 1));"
    "  else if (kind === 'PolyShape') f.obj = s.addShape(new cp.PolyShape(b, [0, 0, 0, 10, 10, 10, 10, 0], v0));"
    "  else if (kind === 'PhysicsSprite') { f.obj = new cc.PhysicsSprite(); f.obj._setCPBody(a.getHandle()); }"
    "  else if (kind !== 'Arbiter') f.obj = s.addConstraint(joints[kind](a, b));"
    "  return f; }"
    "function attempt(f) { try { f(); return 'ok'; } catch (e) { return String(e); } }"
    "function run(kind, call) {"
    "  var f = fixture(kind), out = 'no contact';"
    "  if (kind === 'Arbiter') f.space.setDefaultCollisionHandler(null, function(arb) {"
    "    if (out === 'no contact') out = attempt(function() { call(f, arb); }); return true; }, null, null);"
    "  else out = attempt(function() { call(f, f.obj); });"
    "  var after = attempt(function() { for (var i = 0; i < 3; ++i) f.space.step(1 / 60); });"
    "  return out + '\\n' + after; }"
    // The same with the fixture's bodies asleep, the call made outside a step or, inside one, from
    // the begin function of a ball's contact elsewhere; answers the call's outcome, which of a and
    // b sleep after it (after the step it was made in), and the steps after it.
    "function asleep(f) {"
    "  try { return (f.a.isSleeping() ? 'a' : '-') + (f.b.isSleeping() ? 'b' : '-'); } catch (e) { return '!!'; } }"
    "function woken(kind, call, inside) {"
    "  var f = fixture(kind), shapes = 0; f.space.setSleepTimeThreshold(0.1);"
    "  f.b.eachShape(function() { ++shapes; }); if (!shapes) f.space.addShape(new cp.CircleShape(f.b, 5, v0));"
    "  for (var i = 0; i < 1800 && asleep(f) !== 'ab'; ++i) f.space.step(1 / 60);"
    "  if (asleep(f) !== 'ab') return 'never asleep';"
    "  var out = 'no contact';"
    "  if (inside) {"
    "    var ball = f.space.addBody(new cp.Body(1, 1)); ball.setPos({x: -80, y: 10});"
    "    f.space.addShape(new cp.CircleShape(ball, 2, v0)).setCollisionType(3); f.ground.setCollisionType(1);"
    "    f.space.addCollisionHandler(1, 3, function() {"
    "      if (out === 'no contact') out = attempt(function() { call(f, f.obj); }); return true; }, null, null, null);"
    "    var stepped = attempt(function() { for (var i = 0; i < 120 && out === 'no contact'; ++i) f.space.step(1 / 60); });"
    "    if (stepped !== 'ok') out = 'its step: ' + stepped;"
    "  } else out = attempt(function() { call(f, f.obj); });"
    "  var state = asleep(f);"
    "  var after = attempt(function() { for (var i = 0; i < 3; ++i) f.space.step(1 / 60); });"
    "  return out + '\\n' + state + '\\n' + after; }";

const char* targetName(Target t) {
  static const char* const names[] = {"Space", "Body", "Shape", "CircleShape", "SegmentShape", "PolyShape", "Arbiter",
                                      "Constraint", "PinJoint", "SlideJoint", "PivotJoint", "GrooveJoint", "DampedSpring",
                                      "DampedRotarySpring", "RotaryLimitJoint", "RatchetJoint", "GearJoint", "SimpleMotor",
                                      "PhysicsSprite"};
  return names[static_cast<int>(t)];
}
// The class that names a method's errors: the fixture's object of that target.
std::string className(Target t) {
  if (t == Target::Shape) return "cp.CircleShape";
  if (t == Target::Constraint) return "cp.PinJoint";
  if (t == Target::PhysicsSprite) return "cc.PhysicsSprite";
  return std::string("cp.") + targetName(t);
}
bool isJoint(Target t) { return t >= Target::Constraint && t <= Target::SimpleMotor; }
// The objects a maker of the target is given before its values, as script objects and as numbers.
std::string makerPrefix(Target t, bool numbers) {
  const char* a = numbers ? "f.a.getHandle()" : "f.a";
  const char* b = numbers ? "f.b.getHandle()" : "f.b";
  if (t == Target::Body) return "";
  if (t == Target::PolyShape) return std::string(b) + ", ";
  if (isJoint(t)) return std::string(a) + ", " + b + ", ";
  return std::string(a) + ", ";
}
bool isMaker(const Setter& s) { return s.constructor || (s.function && std::strstr(s.function, "New")); }

std::string number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0 && std::signbit(v)) return "-0";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}
// The script form of a value of the row, and whether the row takes it.
std::string form(cpdomain::Value d, double v) {
  const std::string n = number(v);
  switch (cpdomain::domain(d).form) {
    case Form::Point: return "{x: " + n + ", y: " + n + "}";
    case Form::Box: return "{l: 0, b: 0, r: " + n + ", t: " + n + "}";
    case Form::Points: return "[0, 0, 0, " + n + ", " + n + ", " + n + ", " + n + ", 0]";
    default: return n;
  }
}
bool inside(cpdomain::Value d, double v, bool asFloat) {
  if (asFloat) v = static_cast<float>(v);  // the sprite's setters take floats
  switch (cpdomain::domain(d).form) {
    case Form::Point: case Form::Points: return cpdomain::admits(d, cpv(v, v));
    case Form::Box: return cpdomain::admits(d, cpBB{0, 0, v, v});
    default: return cpdomain::admits(d, v);
  }
}

struct Hostile {
  double value;
};
const Hostile kHostile[] = {{0.0}, {-0.0}, {-1.0}, {NAN}, {INFINITY}, {-INFINITY}, {5e-324}, {1e-310}, {1e308},
                            {2147483648.0}, {9007199254740993.0}};

// One way of calling a setter: the script of the call on `o` (fixture f), and the name its errors
// carry.
struct Call {
  std::string script;
  std::string callee;
};
std::vector<Call> callsOf(const Setter& s, const std::string& args) {
  std::vector<Call> calls;
  const bool maker = isMaker(s);
  if (s.function) {
    std::string head = maker ? makerPrefix(s.target, true) : (s.target == Target::PhysicsSprite ? "" : "o.getHandle(), ");
    calls.push_back({std::string("cp.") + s.function + "(" + head + args + ")", std::string("cp.") + s.function});
  }
  if (s.method) calls.push_back({std::string("o.") + s.method + "(" + args + ")", className(s.target) + "." + s.method});
  if (s.constructor)
    calls.push_back({std::string("new cp.") + s.constructor + "(" + makerPrefix(s.target, false) + args + ")",
                     std::string("cp.") + s.constructor});
  return calls;
}

TEST_F(ChipmunkDomainTest, EverySetterRefusesExactlyTheHostileValuesOutsideItsRow) {
  evalValue(kFixtures);
  std::size_t count = 0;
  const Setter* setters = cpjsb::setters(&count);
  int cases = 0, refused = 0, broken = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const Setter& s = setters[k];
    const bool asFloat = s.target == Target::PhysicsSprite;
    for (int i = 0; i < s.count; ++i) {
      for (const Hostile& h : kHostile) {
        std::string args;
        for (int j = 0; j < s.count; ++j) {
          if (j) args += ", ";
          args += j == i ? form(s.args[j], h.value) : form(s.args[j], cpdomain::domain(s.args[j]).example);
        }
        const bool in = inside(s.args[i], h.value, asFloat);
        for (const Call& call : callsOf(s, args)) {
          const std::string source = std::string("run('") + targetName(s.target) + "', function(f, o) { " + call.script + "; })";
          const std::string got = result(source);
          const std::size_t cut = got.find('\n');
          ASSERT_NE(cut, std::string::npos) << source << " → " << got;
          const std::string out = got.substr(0, cut), after = got.substr(cut + 1);
          const std::string refusal = call.callee + " : " + cpdomain::refusal(s.args[i]);
          if (in) EXPECT_EQ(out.find(cpdomain::refusal(s.args[i])), std::string::npos) << source << " → " << out;
          else EXPECT_NE(out.find(refusal), std::string::npos) << source << " → " << out << "\n  wanted: " << refusal;
          // Whatever the value did, the steps after it return or throw what a script can catch.
          const bool stepped = after == "ok" || after.find("The step is refused") != std::string::npos;
          const bool caught = after.find("chipmunk failed a check") != std::string::npos ||
                              after.find("The physics object is broken") != std::string::npos;
          EXPECT_TRUE(stepped || caught) << source << " → " << after;
          ++cases;
          refused += in ? 0 : 1;
          broken += caught ? 1 : 0;
        }
        if (cases % 64 < 3) fullGC();
      }
    }
  }
  RecordProperty("cases", cases);
  RecordProperty("refused", refused);
  RecordProperty("broken_after", broken);
  EXPECT_GT(refused, 0);
}

// Calls that change a sleeping body's state without being setters, and the bodies of the fixture
// they must wake ("" for none): the state after them is the same whether they are made outside a
// step or inside one (where the change waits for the step's end).
struct Change {
  const char* kind;
  const char* call;
  const char* wakes;
  const char* refusal = nullptr;  // what it is refused with, outside a step and inside alike
};
const Change kChanges[] = {
    {"Body", "o.activate()", "a"},
    {"Body", "cp.bodyActivate(o.getHandle())", "a"},
    {"Body", "o.resetForces()", ""},
    {"Body", "o.activate(); o.sleep()", ""},
    {"Body", "o.activate(); cp.bodySleep(o.getHandle())", ""},
    {"Body", "o.activate(); cp.bodySleepWithGroup(o.getHandle(), f.b.getHandle())", ""},
    {"Body", "o.sleep()", "", "The body is already sleeping"},
    {"Body", "cp.bodyActivateStatic(f.space.getStaticBody().getHandle(), f.ground.getHandle())", "ab"},
    {"Body", "cp.spaceActivateShapesTouchingShape(f.space.getHandle(), f.ground.getHandle())", "ab"},
    {"Body", "cp.spaceReindexShapesForBody(f.space.getHandle(), o.getHandle())", ""},
    {"Shape", "o.setBody(f.b)", "", "You cannot change the body on an active shape"},
    {"PinJoint", "o.activateBodies()", "ab"},
    {"PinJoint", "cp.constraintActivateBodies(o.getHandle())", "ab"},
};

// The bodies of the fixture that a setter of the target wakes, as chipmunk's setters do (a body's,
// its shapes', a joint's two bodies, the sprite's body); none for the space's and arbiter's.
std::string wokenBy(Target t) {
  if (t == Target::Space || t == Target::Arbiter) return "";
  if (t == Target::SegmentShape || t == Target::PolyShape) return "b";
  if (isJoint(t)) return "ab";
  return "a";
}
std::string wokenBy(const Setter& s) {
  // A segment's neighbours only smooth its later contacts, and the integrators and a shape's
  // update only move what they are given: in chipmunk they wake nothing.
  if (s.function && (std::strcmp(s.function, "segmentShapeSetNeighbors") == 0 || std::strstr(s.function, "Update"))) return "";
  return wokenBy(s.target);
}

// Text with its numbers (the ids of the objects a message names) left out.
std::string digitsOut(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (!std::isdigit(static_cast<unsigned char>(ch))) out += ch;
  return out;
}

TEST_F(ChipmunkDomainTest, ACallOnASleepingBodyWakesItAndActsTheSameInsideAStep) {
  evalValue(kFixtures);
  struct Case {
    std::string kind, script, wakes;
    const char* refusal = nullptr;
    const char* insideRefusal = nullptr;  // what it is refused with inside a step only
  };
  std::vector<Case> cases;
  std::size_t count = 0;
  const Setter* setters = cpjsb::setters(&count);
  for (std::size_t k = 0; k < count; ++k) {
    const Setter& s = setters[k];
    if (isMaker(s) || s.target == Target::Arbiter) continue;
    std::string args;
    for (int j = 0; j < s.count; ++j) args += (j ? ", " : "") + form(s.args[j], cpdomain::domain(s.args[j]).example);
    // A space does not step inside a step, its own or another's.
    const bool step = s.function && std::strcmp(s.function, "spaceStep") == 0;
    for (const Call& call : callsOf(s, args))
      cases.push_back({targetName(s.target), call.script, wokenBy(s), nullptr, step ? "does not step inside a step" : nullptr});
  }
  for (const Change& c : kChanges) cases.push_back({c.kind, c.call, c.wakes, c.refusal});
  int checked = 0;
  for (const Case& c : cases) {
    std::string outcome[2];
    for (int inside = 0; inside < 2; ++inside) {
      const std::string source = "woken('" + c.kind + "', function(f, o) { " + c.script + "; }, " + (inside ? "true" : "false") + ")";
      outcome[inside] = result(source);
      if (outcome[inside] == "never asleep") break;  // a fixture whose bodies never rest (a motor)
      const std::string where = c.script + (inside ? " (inside a step)" : " (outside a step)");
      if (std::count(outcome[inside].begin(), outcome[inside].end(), '\n') != 2) {
        ADD_FAILURE() << where << " → " << outcome[inside];
        continue;
      }
      const std::string out = outcome[inside].substr(0, outcome[inside].find('\n'));
      const std::string state = outcome[inside].substr(out.size() + 1, 2);
      const std::string after = outcome[inside].substr(out.size() + 4);
      const char* refusal = inside && c.insideRefusal ? c.insideRefusal : c.refusal;
      if (refusal) {
        EXPECT_NE(out.find(refusal), std::string::npos) << where << " → " << out;
      } else {
        EXPECT_EQ(out, "ok") << where;
      }
      // A value that leaves a joint with no sound motion has the next step refused, not broken.
      EXPECT_TRUE(after == "ok" || after.find("The step is refused") != std::string::npos) << where << ": the steps after it → " << after;
      for (char body : c.wakes) {
        EXPECT_EQ(state.find(body), std::string::npos) << where << ": " << body << " still asleep (" << state << ")";
      }
      ++checked;
    }
    if (outcome[0] != "never asleep" && !c.insideRefusal) {
      EXPECT_EQ(digitsOut(outcome[1]), digitsOut(outcome[0])) << c.script << ": inside a step, then outside";
    }
    if (checked % 32 < 2) fullGC();
  }
  RecordProperty("checked", checked);
  EXPECT_GT(checked, static_cast<int>(cases.size()));  // most fixtures come to rest
}

// Every `cp` function that sets, makes, applies or steps with a number or point is a row of the
// table; those left out take nothing chipmunk would rely on (types, layers, groups, flags, bodies).
TEST_F(ChipmunkDomainTest, TheTableHoldsEverySetterOfTheFunctionInterface) {
  std::size_t count = 0;
  const Setter* setters = cpjsb::setters(&count);
  std::set<std::string> rows;
  for (std::size_t k = 0; k < count; ++k)
    if (setters[k].function) rows.insert(setters[k].function);
  const std::set<std::string> valueless = {
      "shapeSetBody", "shapeSetCollisionType", "shapeSetGroup", "shapeSetLayers", "shapeSetSensor", "bodySetUserData",
      "spaceSetEnableContactGraph", "bodySetVelLimit", "bodySetAngVelLimit", "spaceNew", "bodyNewStatic",
      "bBNew", "bBNewForCircle"};  // the last two make plain boxes, set on nothing
  const std::string names = evalString(
      "Object.keys(cp).filter(function(k) { return typeof cp[k] === 'function' &&"
      "  /Set[A-Z]|New2?$|^spaceStep$|^body(Apply|Update)/.test(k); }).join(' ')");
  std::size_t start = 0;
  int seen = 0;
  while (start < names.size()) {
    std::size_t end = names.find(' ', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    ++seen;
    EXPECT_TRUE(rows.count(name) || valueless.count(name)) << name << " sets a value the table does not hold";
  }
  EXPECT_GT(seen, 60);
}

}  // namespace
