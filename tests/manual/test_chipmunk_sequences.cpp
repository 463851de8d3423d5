// Randomized sequences of physics operations through the real script host. One seeded generator
// writes each operation as a line of script; a child process of this program runs the lines one by
// one, each inside try/catch, so that a crash or a sanitizer report is observed here rather than
// suffered. A sequence fails when its child dies, a sanitizer speaks, an operation ends the script
// without a catchable error, a space breaks while no operation threw, a broken space takes a call
// again, or the child's memory grows past its bound. A failing sequence is shrunk (chunks, then
// single lines, each candidate in a fresh child) and printed as a row for kSequenceRows below, with
// its cause (its kind and the calls of the shrunk list). The seeds run in every build: memory
// corruption that the sanitizer's timing hides shows in the release build.
//
//   CC_PHYSICS_SEQUENCE_SECONDS=3600  long mode: fresh seeds until the time is up (the test
//                                     PhysicsSequences.LongMode; run the program directly)
//   CC_PHYSICS_SEQUENCE_SEED=N        the long mode's first seed (default: the clock)
//   CC_PHYSICS_SEQUENCE_OPS=N         operations per seed in the long mode (default 2000)
//   CC_PHYSICS_SEQUENCE_FINDINGS=FILE the long mode appends each shrunk failure there
//   CC_PHYSICS_SEQUENCE_SHRINK_SECONDS=N  time allowed to shrink one failure (default 600; CI 150)
//   CC_PHYSICS_SEQUENCE_DUMP=FILE     PhysicsSequences.DumpsASeed writes a seed's operations there
//   CC_PHYSICS_SEQUENCE_MEMORY_MB=N   a child's memory bound (default 768; 1536 with the sanitizer)
// In the sanitizer build, run the program with the settings of `make test-sanitize`.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <js/Conversions.h>

#include "bindings/jsb_engine2d_core.h"
#include "engine/Ref.h"
#include "engine/ScriptEngine.h"
#include "manual/ScriptHost.h"
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#include "manual/host_test_support.h"
#include "physics/cp_guard.h"

// Declared here because posix_spawn takes an explicit environment: ChildRunner::run builds the
// child's environment from this list, leaving out each CC_PHYSICS_SEQUENCE_ setting of the parent
// and adding the child's own two paths.
extern char** environ;

namespace {

// ---- the generator --------------------------------------------------------------------------------

// Values outside most domains first, then values inside them.
const char* const kNumbers[] = {"0",   "-0",  "-1",  "NaN", "Infinity", "-Infinity", "5e-324", "1e-310", "1e308", "2147483648",
                                "9007199254740993", "4294967295",
                                "1",   "0.5", "10",  "100", "1 / 60",   "3",         "0.1",    "25",     "1e-3", "2"};
// The first twelve entries of kNumbers are the values outside most domains. num draws among them
// with below(kHostileCount) and among the rest with kHostileCount + below(kNumberCount -
// kHostileCount), so this count must match the split in the table whenever entries are added or
// moved.
constexpr std::size_t kHostileCount = 12;
// Twenty-two entries as the table stands, so the in-domain range is indices 12 to 21, ten values.
constexpr std::size_t kNumberCount = sizeof kNumbers / sizeof kNumbers[0];

// A setter or call with its arguments: n number, v point, i small integer, b boolean, B body, S shape.
struct Call {
  // The pool whose entry Generator::setter passes as receiver or first argument, and the key
  // classOf maps to a prototype. Only simpleMotorSetRate has it null; its joint then comes from
  // the 'j' argument kind instead, and the call is made through the function interface.
  const char* pool;    // "sp", "b", "sh" or "j"
  // Null forces setter onto the function interface (numbers = true), as no object method exists to
  // call.
  const char* method;  // the object interface's name, or null
  // Called as cp.<fn>(...) when the function interface is chosen; causeOf later records this name
  // or the method name, whichever the line used.
  const char* fn;      // the function interface's name, or null
  // One letter per argument, read by Generator::args in order; an empty string makes a call with
  // no arguments after the receiver.
  const char* args;
};
// setter draws a row with equal chance. Some rows share a method name across classes
// (setStiffness, setDamping, setAnchr1/2): through the object interface they are the same call on
// whatever joint the pool gives, so only the function interface tells them apart.
const Call kCalls[] = {
    {"sp", "setGravity", "spaceSetGravity", "v"},
    {"sp", "setDamping", "spaceSetDamping", "n"},
    {"sp", "setIterations", "spaceSetIterations", "n"},
    {"sp", "setSleepTimeThreshold", "spaceSetSleepTimeThreshold", "n"},
    {"sp", "setIdleSpeedThreshold", "spaceSetIdleSpeedThreshold", "n"},
    {"sp", "setCollisionSlop", "spaceSetCollisionSlop", "n"},
    {"sp", "setCollisionBias", "spaceSetCollisionBias", "n"},
    {"sp", "setCollisionPersistence", "spaceSetCollisionPersistence", "n"},
    {"sp", "setEnableContactGraph", "spaceSetEnableContactGraph", "b"},
    {"sp", "useSpatialHash", "spaceUseSpatialHash", "nn"},
    {"sp", "reindexStatic", "spaceReindexStatic", ""},
    {"sp", "reindexShape", "spaceReindexShape", "S"},
    {"sp", "reindexShapesForBody", "spaceReindexShapesForBody", "B"},
    {"sp", "activateShapesTouchingShape", "spaceActivateShapesTouchingShape", "S"},
    {"sp", "pointQueryFirst", "spacePointQueryFirst", "vii"},
    {"sp", "getCurrentTimeStep", "spaceGetCurrentTimeStep", ""},
    {"sp", "containsBody", "spaceContainsBody", "B"},
    {"b", "setMass", "bodySetMass", "n"},
    {"b", "setMoment", "bodySetMoment", "n"},
    {"b", "setPos", "bodySetPos", "v"},
    {"b", "setVel", "bodySetVel", "v"},
    {"b", "setForce", "bodySetForce", "v"},
    {"b", "setAngle", "bodySetAngle", "n"},
    {"b", "setAngVel", "bodySetAngVel", "n"},
    {"b", "setTorque", "bodySetTorque", "n"},
    {"b", "setVelLimit", "bodySetVelLimit", "n"},
    {"b", "setAngVelLimit", "bodySetAngVelLimit", "n"},
    {"b", "applyForce", "bodyApplyForce", "vv"},
    {"b", "applyImpulse", "bodyApplyImpulse", "vv"},
    {"b", "updatePosition", "bodyUpdatePosition", "n"},
    {"b", "updateVelocity", "bodyUpdateVelocity", "vnn"},
    {"b", "resetForces", "bodyResetForces", ""},
    {"b", "activate", "bodyActivate", ""},
    {"b", "activateStatic", "bodyActivateStatic", "S"},
    {"b", "sleep", "bodySleep", ""},
    {"b", "sleepWithGroup", "bodySleepWithGroup", "B"},
    {"b", "isSleeping", "bodyIsSleeping", ""},
    {"b", "getPos", "bodyGetPos", ""},
    {"b", "getVel", "bodyGetVel", ""},
    {"b", "getSpace", "bodyGetSpace", ""},
    {"b", "kineticEnergy", "bodyKineticEnergy", ""},
    {"b", "local2World", "bodyLocal2World", "v"},
    {"b", "getVelAtWorldPoint", "bodyGetVelAtWorldPoint", "v"},
    {"b", "setUserData", "bodySetUserData", "B"},
    {"b", "getUserData", "bodyGetUserData", ""},
    {"sh", "setElasticity", "shapeSetElasticity", "n"},
    {"sh", "setFriction", "shapeSetFriction", "n"},
    {"sh", "setSurfaceVelocity", "shapeSetSurfaceVelocity", "v"},
    {"sh", "setCollisionType", "shapeSetCollisionType", "i"},
    {"sh", "setGroup", "shapeSetGroup", "i"},
    {"sh", "setLayers", "shapeSetLayers", "n"},
    {"sh", "setSensor", "shapeSetSensor", "b"},
    {"sh", "setBody", "shapeSetBody", "B"},
    {"sh", "cacheBB", "shapeCacheBB", ""},
    {"sh", "update", "shapeUpdate", "vv"},
    {"sh", "pointQuery", "shapePointQuery", "v"},
    {"sh", "getBB", "shapeGetBB", ""},
    {"sh", "getBody", "shapeGetBody", ""},
    {"sh", "setNeighbors", "segmentShapeSetNeighbors", "vv"},
    {"j", "setMaxForce", "constraintSetMaxForce", "n"},
    {"j", "setErrorBias", "constraintSetErrorBias", "n"},
    {"j", "setMaxBias", "constraintSetMaxBias", "n"},
    {"j", "activateBodies", "constraintActivateBodies", ""},
    {"j", "getImpulse", "constraintGetImpulse", ""},
    {"j", "getA", "constraintGetA", ""},
    {"j", "setAnchr1", "dampedSpringSetAnchr1", "v"},
    {"j", "setAnchr2", "dampedSpringSetAnchr2", "v"},
    {"j", "setRestLength", "dampedSpringSetRestLength", "n"},
    {"j", "setStiffness", "dampedSpringSetStiffness", "n"},
    {"j", "setDamping", "dampedSpringSetDamping", "n"},
    {"j", "setRestAngle", "dampedRotarySpringSetRestAngle", "n"},
    {"j", "setStiffness", "dampedRotarySpringSetStiffness", "n"},
    {"j", "setDamping", "dampedRotarySpringSetDamping", "n"},
    {"j", "setPhase", "gearJointSetPhase", "n"},
    {"j", "setRatio", "gearJointSetRatio", "n"},
    {"j", "setAnchr2", "grooveJointSetAnchr2", "v"},
    {"j", "setGrooveA", "grooveJointSetGrooveA", "v"},
    {"j", "setGrooveB", "grooveJointSetGrooveB", "v"},
    {"j", "setAnchr1", "pinJointSetAnchr1", "v"},
    {"j", "setAnchr2", "pinJointSetAnchr2", "v"},
    {"j", "setDist", "pinJointSetDist", "n"},
    {"j", "setAnchr1", "pivotJointSetAnchr1", "v"},
    {"j", "setAnchr2", "pivotJointSetAnchr2", "v"},
    {"j", "setAngle", "ratchetJointSetAngle", "n"},
    {"j", "setPhase", "ratchetJointSetPhase", "n"},
    {"j", "setRatchet", "ratchetJointSetRatchet", "n"},
    {"j", "setMin", "rotaryLimitJointSetMin", "n"},
    {"j", "setMax", "rotaryLimitJointSetMax", "n"},
    {nullptr, nullptr, "simpleMotorSetRate", "jn"},
    {"j", "setAnchr1", "slideJointSetAnchr1", "v"},
    {"j", "setAnchr2", "slideJointSetAnchr2", "v"},
    {"j", "setMin", "slideJointSetMin", "n"},
    {"j", "setMax", "slideJointSetMax", "n"},
};

// Joints: the class, its function-interface maker, and the arguments after the two bodies.
struct Joint {
  // The class made with new cp.<cls>(...); null when only the function interface has the maker,
  // which makes create switch to it.
  const char* cls;
  // The maker called as cp.<fn>(bodyA, bodyB, ...), with both bodies as handles.
  const char* fn;
  // Argument kinds after the two bodies, in the letters of Generator::args; create adds them only
  // when non-empty.
  const char* args;
};
// create's default branch draws one row with equal chance; that branch takes three of the nine
// values of below(9), so a created object is a joint a third of the time.
const Joint kJoints[] = {
    {"PivotJoint", "pivotJointNew", "v"},           {nullptr, "pivotJointNew2", "vv"},
    {"PinJoint", "pinJointNew", "vv"},              {"SlideJoint", "slideJointNew", "vvnn"},
    {"GrooveJoint", "grooveJointNew", "vvv"},       {"DampedSpring", "dampedSpringNew", "vvnnn"},
    {"DampedRotarySpring", "dampedRotarySpringNew", "nnn"},
    {"GearJoint", "gearJointNew", "nn"},            {"RatchetJoint", "ratchetJointNew", "nn"},
    {"RotaryLimitJoint", "rotaryLimitJointNew", "nn"},
    {"SimpleMotor", "simpleMotorNew", "n"},
};

// Names the script prelude gives: S the pools, P(pool, i) an entry, H(x) its number, M(x, name,
// ...) a method call where x has it, add/drop pool entries, I(f) an inner operation whose error is
// counted and swallowed.
const char kPrelude[] = R"js(
var S, __calls = 0, __inner = 0, __failure = '', __threw = false, __last = '', __state = new Map(), __innerBefore = 0;
function reset() { S = {sp: [], b: [], sh: [], j: [], arb: [], ps: []}; __state = new Map(); }
reset();
function P(a, i) { return a.length ? a[a.length - 1 - i % a.length] : undefined; }  // 0: the newest
function H(x) { return x !== null && typeof x === 'object' && typeof x.getHandle === 'function' ? x.getHandle() : x; }
function M(x, name) {
  if (x === null || typeof x !== 'object' || typeof x[name] !== 'function') return undefined;
  return x[name].apply(x, Array.prototype.slice.call(arguments, 2));
}
function add(pool, x) {
  if (x === undefined || x === null) return x;
  S[pool].push(x); if (pool === 'sp') __state.set(x, 0);
  if (S[pool].length > 24) S[pool].shift();
  return x;
}
function drop(pool, x) { var i = S[pool].indexOf(x); if (i >= 0) S[pool].splice(i, 1); }
// chipmunk's internal checks failing mean its own lists are wrong (a contact left on a body of
// another space): no value a script passes may lead there, refused or not.
function __internal(e) {
  if (/chipmunk failed a check: Internal Error/.test(String(e)) && !__failure) __failure = 'chipmunk found its own data inconsistent: ' + String(e);
}
function I(f) { try { f(); } catch (e) { ++__inner; __internal(e); } }
function FREE(pool, fn, i) { var x = P(S[pool], i); if (x === undefined) return; cp[fn](H(x)); drop(pool, x); }
function MOVE(si, sj, bi, f) {
  var a = P(S.sp, si), c = P(S.sp, sj), b = P(S.b, bi);
  if (a === undefined || c === undefined || b === undefined) return;
  var shapes = [], joints = [];
  if (typeof b === 'object') { b.eachShape(function(s) { shapes.push(s); }); b.eachConstraint(function(j) { joints.push(j); }); }
  if (f & 1) shapes.forEach(function(s) { cp.spaceRemoveShape(H(a), H(s)); });
  if (f & 2) joints.forEach(function(j) { cp.spaceRemoveConstraint(H(a), H(j)); });
  if (f & 16) cp.spaceRemoveBody(H(a), H(b)); else M(a, 'removeBody', b);
  if (f & 32) cp.spaceAddBody(H(c), H(b)); else M(c, 'addBody', b);
  if (f & 4) shapes.forEach(function(s) { M(c, 'addShape', s); });
  if (f & 8) joints.forEach(function(j) { M(c, 'addConstraint', j); });
}
// A populated space: a ground, n round bodies resting on it and on each other (collision types 1
// and 2), a joint between two of them; f picks the interface and the sleeping and persistence.
function WORLD(n, f) {
  var s = f & 1 ? cp.spaceNew() : new cp.Space();
  add('sp', s);
  cp.spaceSetGravity(H(s), {x: 0, y: -100});
  if (f & 2) cp.spaceSetSleepTimeThreshold(H(s), 0.05);
  if (f & 4) cp.spaceSetCollisionPersistence(H(s), 1 + (f >> 4));
  var g = cp.spaceAddStaticShape(H(s), cp.segmentShapeNew(cp.spaceGetStaticBody(H(s)), {x: -200, y: 0}, {x: 200, y: 0}, 1));
  cp.shapeSetCollisionType(g, 1); add('sh', g);
  var last;
  for (var i = 0; i < n; ++i) {
    var numbers = (f & 8) || typeof s !== 'object';
    var b = numbers ? cp.spaceAddBody(H(s), cp.bodyNew(1, 10)) : s.addBody(new cp.Body(1, 10));
    cp.bodySetPos(H(b), {x: (i % 4) * 6, y: 4 + 5 * i});
    var c = numbers ? cp.circleShapeNew(H(b), 3, {x: 0, y: 0}) : new cp.CircleShape(b, 3, {x: 0, y: 0});
    cp.spaceAddShape(H(s), H(c)); cp.shapeSetCollisionType(H(c), 2); add('b', b); add('sh', c);
    if (last !== undefined && i === 1) add('j', cp.spaceAddConstraint(H(s), cp.pinJointNew(H(last), H(b), {x: 0, y: 0}, {x: 0, y: 0})));
    last = b;
  }
  return s;
}
// A body of the pools that sleeps (the i-th of them), else the pool's i-th.
function SLEEPER(i) {
  var z = S.b.filter(function(b) { try { return typeof b === 'object' && b.isSleeping(); } catch (e) { return false; } });
  return z.length ? z[i % z.length] : P(S.b, i);
}
// A populated world put to sleep by stepping: n boxes (type 2) side by side on a ground (type 1),
// the first two joined, and a ball (type 3, the newest body) rolling away from them along a runway
// (type 1): its contact runs collision functions at every step while they sleep. f picks the
// interfaces and the ball's height.
function SLEEPY(n, f) {
  var s = add('sp', f & 1 ? cp.spaceNew() : new cp.Space()), h = H(s), st = cp.spaceGetStaticBody(h), boxes = [];
  cp.spaceSetGravity(h, {x: 0, y: -100}); cp.spaceSetSleepTimeThreshold(h, 0.05);
  [[-40, 200], [-5000, -100]].forEach(function(e) {
    var g = cp.spaceAddStaticShape(h, cp.segmentShapeNew(st, {x: e[0], y: 0}, {x: e[1], y: 0}, 0));
    cp.shapeSetCollisionType(g, 1); cp.shapeSetFriction(g, 1); add('sh', g);
  });
  for (var i = 0; i < n; ++i) {
    var b = f & 8 ? cp.spaceAddBody(h, cp.bodyNew(1, 20)) : M(s, 'addBody', new cp.Body(1, 20)) || cp.spaceAddBody(h, cp.bodyNew(1, 20));
    cp.bodySetPos(H(b), {x: i * 12, y: 5});
    var c = cp.spaceAddShape(h, cp.boxShapeNew(H(b), 10, 10));
    cp.shapeSetCollisionType(c, 2); cp.shapeSetFriction(c, 1); add('b', b); add('sh', c); boxes.push(b);
    if (i === 1) add('j', cp.spaceAddConstraint(h, cp.pinJointNew(H(boxes[0]), H(b), {x: 0, y: 0}, {x: 0, y: 0})));
  }
  for (var k = 0; k < 400 && !boxes.every(function(b) { return cp.bodyIsSleeping(H(b)); }); ++k) cp.spaceStep(h, 1 / 60);
  var ball = f & 8 ? cp.spaceAddBody(h, cp.bodyNew(1, 10)) : M(s, 'addBody', new cp.Body(1, 10)) || cp.spaceAddBody(h, cp.bodyNew(1, 10));
  cp.bodySetPos(H(ball), {x: -150, y: 2 + (f >> 4)}); cp.bodySetVel(H(ball), {x: -40, y: 0});
  var c = cp.spaceAddShape(h, cp.circleShapeNew(H(ball), 2, {x: 0, y: 0}));
  cp.shapeSetCollisionType(c, 3); add('b', ball); add('sh', c);
  return s;
}
// A crate asleep across two ground segments (type 1) and a ball (type 3) falling on the right
// segment: the crate is S.b's second newest, the ball its newest.
function CRATE() {
  var s = add('sp', new cp.Space()), st = s.getStaticBody();
  s.setGravity({x: 0, y: -100}); s.setSleepTimeThreshold(0.2);
  [[-60, -4], [4, 60]].forEach(function(e) {
    var g = s.addStaticShape(new cp.SegmentShape(st, {x: e[0], y: 0}, {x: e[1], y: 0}, 1)); g.setCollisionType(1); add('sh', g);
  });
  var crate = add('b', s.addBody(new cp.Body(1, cp.momentForBox(1, 20, 10))));
  crate.setPos({x: 0, y: 6});
  var box = cp.spaceAddShape(H(s), cp.boxShapeNew(H(crate), 20, 10)); cp.shapeSetCollisionType(box, 2); add('sh', box);
  for (var k = 0; k < 600 && !crate.isSleeping(); ++k) s.step(1 / 60);
  var ball = add('b', s.addBody(new cp.Body(1, 10)));
  ball.setPos({x: 40, y: 12});
  var c = add('sh', s.addShape(new cp.CircleShape(ball, 2, {x: 0, y: 0}))); c.setCollisionType(3);
  return s;
}
// The calls that change a space or a body in it, as a collision function, a query or a post-step
// callback makes them: b is the body they act on (often a sleeping one), s the space of the call.
var __acts = [
  function(b) { M(b, 'activate'); },
  function(b) { cp.bodyActivate(H(b)); },
  function(b) { M(b, 'setVel', {x: 0, y: 50}); },
  function(b) { cp.bodyApplyImpulse(H(b), {x: 0, y: 50}, {x: 0, y: 0}); },
  function(b) { cp.bodySetPos(H(b), {x: 0, y: 40}); },
  function(b) { M(b, 'sleep'); },
  function(b) { cp.bodySleepWithGroup(H(b), H(SLEEPER(1))); },
  function(b) { cp.bodyActivateStatic(H(b), H(P(S.sh, 0))); },
  function(b, s) { cp.spaceReindexShapesForBody(H(s), H(b)); },
  function(b, s) { M(s, 'reindexStatic'); cp.spaceReindexShape(H(s), H(P(S.sh, 1))); },
  function(b) { M(P(S.sh, 1), 'setBody', b); },
  function(b) { M(b, 'eachConstraint', function(j) { ++__calls; I(function() { cp.constraintSetMaxForce(H(j), 10); }); I(function() { cp.pinJointSetDist(H(j), 3); }); }); },
  function(b, s) { M(s, 'removeBody', b); },
  function(b) { cp.bodyFree(H(b)); drop('b', b); },
  function(b) { M(P(S.sp, 1), 'step', 1 / 60); },
  function(b, s) { cp.spaceStep(H(s), 1 / 60); },
  function(b, s) { var n = 0; M(s, 'pointQuery', cp.bodyGetPos(H(b)), 0xffffffff, 0, function(sh) { ++__calls; if (n++ < 4) I(function() { ACT(__pick++, sh.getBody(), s); }); }); },
  // Side by side in rows, not all at one point: 64 circles on one spot make every pair a contact.
  function(b, s) {
    GROW(function() {
      var n = new cp.Body(1, 10); n.setPos({x: 7 * (__added % 8) - 28, y: 40 + 7 * (__added >> 3)});
      add('b', M(s, 'addBody', n)); add('sh', M(s, 'addShape', new cp.CircleShape(n, 3, {x: 0, y: 0})));
    });
  },
  function(b) { cp.bodySetMass(H(b), 2); cp.bodySetMoment(H(b), 5); },
  function(b, s) { M(s, 'removeBody', b); M(P(S.sp, 1), 'addBody', b); },
  function(b, s) { M(s, 'setSleepTimeThreshold', __pick & 1 ? 0 : Infinity); },
  function(b, s) { M(s, 'setGravity', {x: 0, y: -50}); },
  function(b, s) { M(b, 'eachShape', function(sh) { ++__calls; I(function() { M(s, 'removeShape', sh); }); }); },
  function(b, s) { cp.spaceActivateShapesTouchingShape(H(s), H(P(S.sh, 0))); },
  function(b, s) { M(s, 'addPostStepCallback', function() { ++__calls; I(function() { ACT(__pick++, b, s); }); }); },
  function(b, s) { var n = 0; M(s, 'eachBody', function(x) { ++__calls; if (n++ < 4) I(function() { ACT(__pick++, x, s); }); }); },
];
// Calls made from calls nest two deep at most, and a walk or query makes them on four of what it
// finds: a walk that makes a walk of every body at every level, from every contact, would grow
// without bound by the script's own asking (and queue as many changes).
var __pick = 0, __added = 0, __nest = 0;
// An addition to a space made from a callback: at most 64 in a sequence (those refused do not
// count). A collision function runs for every contact at every step, so one that adds a body or a
// joint each time fills its space faster than it steps, and each later step solves all of them: a
// long run of steps would take hours by the script's own asking, as the same script would in C.
function GROW(f) { if (__added >= 64) return undefined; var x = f(); ++__added; return x; }
function ACT(k, b, s) {
  if (b === undefined || s === undefined || __nest > 2) return;
  ++__nest;
  try { __acts[k % __acts.length](b, s); } finally { --__nest; }
}
// A collision function of space si for the pair (0: ground and ball, 1: ground and bodies, 2:
// bodies and ball, 3: the default) in phase 0-3 that makes call k on who (0: a sleeping body, 1:
// the arbiter's first body, 2: the newest body) with the space of the call (0: its own, 1: another),
// through a post-step callback when f has 1, through the function interface when f has 2.
function ONHIT(si, pair, phase, k, who, f) {
  var s = P(S.sp, si);
  if (s === undefined) return;
  var fn = function(arb, space) {
    ++__calls;
    var b = who === 0 ? SLEEPER(k) : who === 2 ? P(S.b, 0) : typeof arb === 'object' ? arb.getBodies()[0] : cp.arbiterGetBodies(arb)[0];
    var t = f & 4 ? P(S.sp, 1) : s;
    if (f & 1) I(function() { M(s, 'addPostStepCallback', function() { ++__calls; I(function() { ACT(k, b, t); }); }); });
    else I(function() { ACT(k, b, t); });
    return true;
  };
  var p = [null, null, null, null];
  p[phase] = fn;
  var types = [[1, 3], [1, 2], [2, 3]][pair];
  if (!types) M(s, 'setDefaultCollisionHandler', p[0], p[1], p[2], p[3]);
  else if (f & 2) cp.spaceAddCollisionHandler(H(s), types[0], types[1], p[0], p[1], p[2], p[3]);
  else M(s, 'addCollisionHandler', types[0], types[1], p[0], p[1], p[2], p[3]);
}
// What a row of the table expects: the sequence fails when it does not hold.
function EXPECT(holds, what) { if (!holds && !__failure) __failure = 'expected ' + what; }
function USABLE(i) { return __probe(P(S.sp, i)) === 0; }
function __probe(x) {
  try { cp.spaceIsLocked(H(x)); return 0; } catch (e) { return /broken/.test(String(e)) ? 1 : 2; }
}
function __before() { __threw = false; __last = ''; __innerBefore = __inner; }
function __after() {
  var problem = __failure;
  S.sp.forEach(function(x) {
    var was = __state.get(x), now = __probe(x);
    if (was === 1 && now === 0 && !problem) problem = 'a broken space took a call again: ' + String(H(x));
    if (was === 0 && now === 1 && !__threw && __inner === __innerBefore && !problem)
      problem = 'a space broke while no operation threw: ' + String(H(x));
    __state.set(x, now);
  });
  return problem;
}
)js";

class Generator {
 public:
  // The same seed gives the same list each time; ASeedReproducesItsSequence holds this.
  explicit Generator(uint64_t seed) : rng_(seed) {}

  // The first two lines make a space through each interface; the loop then starts at index 2, so a
  // count of 0, 1 or 2 still gives those two lines.
  std::vector<std::string> sequence(std::size_t count) {
    std::vector<std::string> ops;
    // A start that gives the later operations something to work on.
    ops.push_back("add('sp', new cp.Space())");
    ops.push_back("add('sp', cp.spaceNew())");
    for (std::size_t i = ops.size(); i < count; ++i) ops.push_back(top());
    return ops;
  }

 private:
  std::mt19937_64 rng_;

  // Modulo of a 64-bit draw; n must be at least 1, which each caller meets by passing a constant
  // or a positive sum of weights.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  // True for a draw of 0 to percent - 1 out of 100: chance(70) holds in 70 of 100 draws.
  bool chance(unsigned percent) { return below(100) < percent; }
  // Mostly one of the newest entries, so that operations meet on the same objects.
  std::string idx() { return std::to_string(chance(70) ? below(4) : below(64)); }
  // Gives text such as "P(S.b, 2)". P counts from the newest entry modulo the pool's length, so an
  // index of 63 in a pool of 24 picks the 15th from the newest; an empty pool gives undefined,
  // which M and the natives must take.
  std::string pick(const char* pool) { return std::string("P(S.") + pool + ", " + idx() + ")"; }

  // A number: a third outside the usual domains, rarely one whose conversion runs an operation.
  std::string num(int depth) {
    if (depth < 2 && chance(2)) return "{valueOf: function() { I(function() { " + inner(depth + 1, false) + "; }); return 1; }}";
    // A third of the values come from the first twelve entries (NaN, Infinity, denormals, 2^31 and
    // the like), the rest from the usual ones.
    return chance(33) ? kNumbers[below(kHostileCount)] : kNumbers[kHostileCount + below(kNumberCount - kHostileCount)];
  }
  // Both coordinates are drawn separately, so either may be hostile or run an operation.
  std::string vect(int depth) { return "{x: " + num(depth) + ", y: " + num(depth) + "}"; }
  // 15% a space's static body. Through the object interface the static body is asked of the entry
  // with M, which yields undefined when that entry is no space object.
  std::string body(bool numbers) {
    if (chance(15)) return numbers ? "cp.spaceGetStaticBody(H(" + pick("sp") + "))" : "M(" + pick("sp") + ", 'getStaticBody')";
    return numbers ? "H(" + pick("b") + ")" : pick("b");
  }
  // Builds the comma list for kinds such as "vii": a vector, then two small integers, for example
  // "{x: 1, y: NaN}, 2, 0".
  std::string args(const char* kinds, bool numbers, int depth) {
    std::string out;
    for (const char* k = kinds; *k; ++k) {
      if (!out.empty()) out += ", ";
      switch (*k) {
        case 'n': out += num(depth); break;
        case 'v': out += vect(depth); break;
        // 80% a small integer 0 to 3, else any number of num, hostile ones included.
        case 'i': out += chance(80) ? std::to_string(below(4)) : num(depth); break;
        case 'b': out += chance(50) ? "true" : "false"; break;
        case 'B': out += body(numbers); break;
        // Shapes as handles through the function interface, as objects otherwise.
        case 'S': out += numbers ? "H(" + pick("sh") + ")" : pick("sh"); break;
        // Only the function interface call simpleMotorSetRate has a 'j' argument, so a handle is
        // always right here.
        case 'j': out += "H(" + pick("j") + ")"; break;
      }
    }
    return out;
  }
  // A space through the chosen interface: its handle, or the pool entry itself.
  std::string space(bool numbers) { return numbers ? "H(" + pick("sp") + ")" : pick("sp"); }
  // A space's method or function, through either interface.
  std::string spaceCall(const char* method, const char* fn, const std::string& rest, bool numbers) {
    // The function form puts the space first: spaceCall("step", "spaceStep", "1 / 60", true) gives
    // "cp.spaceStep(H(P(S.sp, 1)), 1 / 60)"; with false it gives "M(P(S.sp, 1), 'step', 1 / 60)".
    if (numbers) return std::string("cp.") + fn + "(" + space(true) + (rest.empty() ? "" : ", " + rest) + ")";
    return std::string("M(") + space(false) + ", '" + method + "'" + (rest.empty() ? "" : ", " + rest) + ")";
  }

  // A script function for a handler, query, walk or post-step callback. With keep set, 40% of them
  // first add their argument (named keep + "x", as "shx", which params must then name) to that
  // pool. The body is an inner operation one level deeper; 80% of the time it is wrapped in I,
  // else its error reaches the native that called the callback. Each call counts in __calls,
  // summed into Outcome.callbacks.
  std::string callback(const char* params, int depth, bool arbiter, const char* keep = nullptr) {
    std::string body = keep && chance(40) ? std::string("add('") + keep + "', " + keep + "x); " : std::string();
    const std::string op = inner(depth + 1, arbiter);
    body += chance(80) ? "I(function() { " + op + "; });" : op + ";";
    std::string result;
    // Collision functions return one of four values, true and false among them, so each way a
    // return can be read is met.
    if (arbiter) {
      const char* results[] = {"true", "false", "undefined", "0"};
      result = std::string(" return ") + results[below(4)] + ";";
    }
    return std::string("function(") + params + ") { ++__calls; " + body + result + " }";
  }
  std::string handler(int depth) {
    // A quarter of the slots are null, leaving that phase without a function.
    return chance(25) ? std::string("null") : callback("arb, space", depth, true);
  }

  // below(9) weights the kinds: 1 of 9 a space, 2 bodies, 1 a static body, 2 shapes, 3 joints.
  std::string create(bool numbers, int depth) {
    switch (below(9)) {
      case 0: return numbers ? "add('sp', cp.spaceNew())" : "add('sp', new cp.Space())";
      case 1:
      case 2: {
        // Mass and moment come 75% from the in-domain values, so most bodies are usable and the
        // rest test the refusals.
        const std::string m = chance(75) ? kNumbers[kHostileCount + below(kNumberCount - kHostileCount)] : num(depth);
        const std::string i = chance(75) ? kNumbers[kHostileCount + below(kNumberCount - kHostileCount)] : num(depth);
        // 10% of bodies have infinite mass and moment, which both interfaces must turn into the
        // same kind of body (a row of kSequenceRows checks this).
        if (chance(10)) return numbers ? "add('b', cp.bodyNew(Infinity, Infinity))" : "add('b', new cp.Body(Infinity, Infinity))";
        return numbers ? "add('b', cp.bodyNew(" + m + ", " + i + "))" : "add('b', new cp.Body(" + m + ", " + i + "))";
      }
      case 3: return numbers ? "add('b', cp.spaceGetStaticBody(" + space(true) + "))" : "add('b', M(" + space(false) + ", 'getStaticBody'))";
      case 4:
      case 5: {
        const std::string b = body(numbers);
        switch (below(4)) {
          // The four shape makers share one body b, drawn before the maker so that each maker's
          // arguments use the same draws.
          case 0: return numbers ? "add('sh', cp.circleShapeNew(" + b + ", " + num(depth) + ", " + vect(depth) + "))"
                                 : "add('sh', new cp.CircleShape(" + b + ", " + num(depth) + ", " + vect(depth) + "))";
          case 1: return numbers ? "add('sh', cp.segmentShapeNew(" + b + ", " + vect(depth) + ", " + vect(depth) + ", " + num(depth) + "))"
                                 : "add('sh', new cp.SegmentShape(" + b + ", " + vect(depth) + ", " + vect(depth) + ", " + num(depth) + "))";
          // The object form makes a four-vertex polygon whose three middle coordinates are drawn,
          // with a drawn offset.
          case 2: return numbers ? "add('sh', cp.boxShapeNew(" + b + ", " + num(depth) + ", " + num(depth) + "))"
                                 : "add('sh', new cp.PolyShape(" + b + ", [0, 0, 0, " + num(depth) + ", " + num(depth) + ", " + num(depth) +
                                       ", 10, 0], " + vect(depth) + "))";
          // boxShapeNew2 has no object form, so its body is always a handle; only the box's right
          // edge is drawn.
          default: return "add('sh', cp.boxShapeNew2(" + body(true) + ", {l: -5, b: -5, r: " + num(depth) + ", t: 5}))";
        }
      }
      default: {
        const Joint& j = kJoints[below(sizeof kJoints / sizeof kJoints[0])];
        // A joint class without an object form switches the whole call, bodies included, to
        // handles.
        if (!j.cls) numbers = true;
        const std::string a = body(numbers), b = body(numbers);
        // Each joint of the table has argument kinds, so rest always begins with ", " as the table
        // stands.
        const std::string rest = *j.args ? ", " + args(j.args, numbers, depth) : std::string();
        return numbers ? std::string("add('j', cp.") + j.fn + "(" + a + ", " + b + rest + "))"
                       : std::string("add('j', new cp.") + j.cls + "(" + a + ", " + b + rest + "))";
      }
    }
  }

  // Adds a pool entry to a space or removes one, through either interface, with no check that the
  // entry fits the call: a shape may go in as static, a body twice, a removed joint again.
  std::string membership(bool numbers, int depth) {
    const char* what[][4] = {{"addBody", "spaceAddBody", "b", ""},
                             {"addShape", "spaceAddShape", "sh", ""},
                             {"addStaticShape", "spaceAddStaticShape", "sh", ""},
                             {"addConstraint", "spaceAddConstraint", "j", ""},
                             {"removeBody", "spaceRemoveBody", "b", ""},
                             {"removeShape", "spaceRemoveShape", "sh", ""},
                             {"removeStaticShape", "spaceRemoveStaticShape", "sh", ""},
                             {"removeConstraint", "spaceRemoveConstraint", "j", ""}};
    // Adding happens more often than removing, so that spaces fill up.
    const std::size_t row = chance(65) ? below(4) : 4 + below(4);
    // The member comes from the pool that the row names in its third column.
    const std::string member = numbers ? "H(" + pick(what[row][2]) + ")" : pick(what[row][2]);
    // From a callback, an addition counts against the bound on what callbacks add (GROW): another
    // callback may make a new object for it on every call.
    const std::string call = spaceCall(what[row][0], what[row][1], member, numbers);
    // At depth 0 the call stands alone. From a callback, an addition goes through GROW, which
    // stops after 64 of them in a sequence, as a collision function runs once per contact per step
    // and would otherwise fill its space faster than it steps.
    return depth > 0 && row < 4 ? "GROW(function() { return " + call + "; })" : call;
  }

  // The class whose prototype holds a call's method, where every object of its pool has it.
  static const char* classOf(const Call& c) {
    // Copies to std::string so that the comparisons below compare text, not pointers.
    const std::string pool = c.pool ? c.pool : "", fn = c.fn;
    if (pool == "sp") return "cp.Space";
    if (pool == "b") return "cp.Body";
    if (pool == "sh") return fn == "segmentShapeSetNeighbors" ? "cp.SegmentShape" : "cp.Shape";
    // Only joint calls named constraint... exist on every joint; the others are class-specific,
    // give null here and so never take the foreign-this form.
    if (pool == "j" && fn.rfind("constraint", 0) == 0) return "cp.Constraint";
    return nullptr;
  }

  // Draws a row of kCalls and its arguments. Object form example: "M(P(S.b, 0), 'setMass', NaN)";
  // M returns undefined when the entry lacks the method, so a wrong pool entry is no error.
  std::string setter(bool numbers, int depth) {
    const Call& c = kCalls[below(sizeof kCalls / sizeof kCalls[0])];
    if (!c.method || !c.pool) numbers = true;
    const std::string rest = args(c.args, numbers, depth);
    // Now and then the method runs on a this of any kind: another class's object, a sprite, an arbiter.
    if (!numbers && classOf(c) && chance(10)) {
      const char* pools[] = {"sp", "b", "sh", "j", "arb", "ps"};
      return std::string(classOf(c)) + ".prototype." + c.method + ".call(" + pick(pools[below(6)]) + (rest.empty() ? "" : ", " + rest) + ")";
    }
    if (numbers) {
      // A row with a pool puts its entry first; simpleMotorSetRate has none and passes only rest,
      // as "cp.simpleMotorSetRate(H(P(S.j, 0)), 3)".
      const std::string target = c.pool ? "H(" + pick(c.pool) + ")" : std::string();
      const std::string all = target.empty() ? rest : (rest.empty() ? target : target + ", " + rest);
      return std::string("cp.") + c.fn + "(" + all + ")";
    }
    return "M(" + pick(c.pool) + ", '" + c.method + "'" + (rest.empty() ? "" : ", " + rest) + ")";
  }

  std::string step(bool numbers, int depth) {
    // 80% a normal step of 1 / 60, else any number of num.
    const std::string dt = chance(80) ? std::string("1 / 60") : num(depth);
    const std::string one = spaceCall("step", "spaceStep", dt, numbers);
    // From a callback, and in a quarter of top-level cases, a single step; otherwise a loop of 2
    // to 41 steps on the same entry.
    if (depth > 0 || chance(25)) return one;
    return "for (var k = 0; k < " + std::to_string(2 + below(40)) + "; ++k) " + one;
  }

  // Only for collision functions, whose callback binds the name arb. The object forms go through
  // M, so an arbiter of the function interface (a number) yields undefined instead of an error.
  std::string arbiterCall(int depth) {
    switch (below(12)) {
      case 0: return "M(arb, 'setFriction', " + num(depth) + ")";
      case 1: return "M(arb, 'setElasticity', " + num(depth) + ")";
      case 2: return "M(arb, 'setSurfaceVelocity', " + vect(depth) + ")";
      case 3: return "cp.arbiterSetFriction(H(arb), " + num(depth) + ")";
      // Keeps a body or shape of the contact in the pools, so later operations can free or move it
      // after the step.
      case 4: return "add('b', M(arb, 'getBodies')[" + std::to_string(below(2)) + "])";
      case 5: return "add('sh', M(arb, 'getShapes')[" + std::to_string(below(2)) + "])";
      case 6: return "cp.arbiterGetBodies(H(arb))";
      // Keeps the arbiter past its callback, for later operations on a contact that may be gone.
      case 7: return "add('arb', arb)";
      case 8: return "M(arb, 'getPoint', " + std::to_string(below(3)) + "); M(arb, 'getNormal', 0); M(arb, 'getDepth', 0)";
      case 9: return "M(arb, 'totalImpulse'); M(arb, 'totalKE'); M(arb, 'isFirstContact'); M(arb, 'getCount')";
      case 10: return "M(arb, 'ignore')";
      // The first body's walk of its arbiters adds each one to the arb pool.
      default: return "var o = M(arb, 'getBodies'); if (o) { o[0].eachArbiter(function(a) { add('arb', a); }); }";
    }
  }

  // What a callback does: anything but installing more handlers at depth 2, often one of the calls
  // that change a space while it steps, on a sleeping body.
  std::string inner(int depth, bool arbiter) {
    // In collision functions 35% an arbiter call; then a quarter of the rest one of __acts; else
    // any plain operation allowed at that depth.
    if (arbiter && chance(35)) return arbiterCall(depth);
    if (chance(25)) return act();
    return plain(depth);
  }
  // One of the prelude's changing calls (__acts) on a sleeping body, with a space of the pools.
  std::string act() { return "ACT(" + std::to_string(below(kActs)) + ", SLEEPER(" + idx() + "), " + pick("sp") + ")"; }
  // Must equal the number of entries in the prelude's __acts, 26 as it stands. act draws
  // below(kActs) and causeOf names each ACT by this number; ACT reduces k modulo the list's
  // length, so a larger count would repeat entries and a smaller one would leave the last ones
  // out.
  static constexpr std::size_t kActs = 26;

  // Each kind of operation with its weight; callbacks at depth 2 install no more handlers, and
  // those of queries run from them (depth 3) no more queries either.
  enum Kind { Create, Member, Set, Step, Free, Collect, Move, Sleep, Query, Handlers, PostStep, Sprite, Scene, kKinds };
  std::string plain(int depth) {
    // Weights in the order of Kind; they total 115 at depth 0 and 1.
    static const unsigned weights[kKinds] = {10, 14, 22, 16, 4, 4, 4, 6, 7, 7, 4, 3, 14};
    // Only the first kinds of Kind are drawn: at depth 2 up to Sleep and Query (total 87), at
    // depth 3 and beyond up to Sleep (total 80), so queries and handler changes stop nesting.
    const unsigned kinds = depth >= 3 ? unsigned{Query} : depth == 2 ? unsigned{Handlers} : unsigned{kKinds};
    unsigned total = 0;
    for (unsigned k = 0; k < kinds; ++k) total += weights[k];
    // A weighted draw: r = 50 passes Create (10) and Member (14), leaving 26, then Set (22),
    // leaving 4, which is below Step's 16, so the kind is Step.
    unsigned r = static_cast<unsigned>(below(total)), kind = 0;
    while (r >= weights[kind]) r -= weights[kind++];
    // The interface is drawn once per operation, so most operations use one interface throughout.
    const bool numbers = chance(50);
    switch (kind) {
      case Create: return create(numbers, depth);
      case Member: return membership(numbers, depth);
      case Set: return setter(numbers, depth);
      case Step: return step(numbers, depth);
      case Free: {
        const char* pools[][2] = {{"b", "bodyFree"}, {"sh", "shapeFree"}, {"j", "constraintFree"}, {"sp", "spaceFree"}};
        // 85% a body, shape or joint is freed, 15% a whole space. FREE frees the chosen entry and
        // drops it from its pool; an empty pool makes it do nothing.
        const std::size_t p = chance(85) ? below(3) : 3;
        return std::string("FREE('") + pools[p][0] + "', '" + pools[p][1] + "', " + idx() + ")";
      }
      case Collect: {
        // A full collection through the script's own hook; the other half only drops an entry from
        // its pool, leaving its object to the collector unfreed.
        if (chance(50)) return "__jsc__.garbageCollect()";
        const char* pools[] = {"b", "sh", "j", "sp", "arb", "ps"};
        const char* pool = pools[below(6)];
        return std::string("drop('") + pool + "', " + pick(pool) + ")";
      }
      // MOVE(from, to, body, flags): the six bits of flags remove the body's shapes (1) and joints
      // (2), re-add them to the second space (4, 8), and choose the function interface for the
      // removal (16) and addition (32); below(64) covers each combination.
      case Move: return "MOVE(" + idx() + ", " + idx() + ", " + idx() + ", " + std::to_string(below(64)) + ")";
      case Sleep: return sleep(numbers, depth);
      case Handlers: return handlers(numbers, depth);
      case Query: return query(depth);
      // A post-step callback takes no parameters and keeps nothing, so it has no keep pool.
      case PostStep: return "M(" + pick("sp") + ", 'addPostStepCallback', " + callback("", depth, false) + ")";
      case Sprite: return sprite(depth);
      default: return scene();
    }
  }

  // Populated and sleeping worlds, and collision functions and post-step callbacks that change
  // them while they step: what the step's own bookkeeping of contacts and sleep turns on.
  std::string scene() {
    // SLEEPY has two of the eleven values (0 and 10), CRATE, act and the post-step form one each,
    // the long run one, and ONHIT the five others.
    switch (below(11)) {
      case 10:
      // SLEEPY(n, f) with 2 to 7 boxes: bit 1 of f picks spaceNew, bit 8 the function interface
      // for bodies, and f >> 4 raises the ball's start by 0 to 3.
      case 0: return "SLEEPY(" + std::to_string(2 + below(6)) + ", " + std::to_string(below(64)) + ")";
      case 1: return "CRATE()";
      case 2: return act();
      case 3: return "M(" + pick("sp") + ", 'addPostStepCallback', function() { ++__calls; I(function() { " + act() + "; }); })";
      case 4: {
        // Long runs: what a step keeps per step (contact buffers) shows as growth.
        const std::string one = spaceCall("step", "spaceStep", "1 / 60", chance(50));
        // 20% of these runs are 20000 steps, the rest 300; the memory bound of ChildRunner turns
        // per-step growth into a failure.
        return "for (var k = 0; k < " + std::to_string(chance(20) ? 20000 : 300) + "; ++k) " + one;
      }
      default: {
        // Mostly begin and pre-solve functions, where a game pushes what it hit.
        const std::size_t phase = chance(80) ? below(2) : 2 + below(2);
        const std::string space = idx();
        // ONHIT(space, pair 0 to 3, phase, act k, who 0 to 2, flags 0 to 7): flags 1 defers the
        // act to a post-step callback, 2 installs through the function interface, 4 makes the act
        // on another space.
        const std::string on = "ONHIT(" + space + ", " + std::to_string(below(4)) + ", " + std::to_string(phase) + ", " +
                               std::to_string(below(kActs)) + ", " + std::to_string(below(3)) + ", " + std::to_string(below(8)) + ")";
        if (chance(40)) return on;
        // 60% of them step the same pool index 1 to 30 times right away, so the handler runs while
        // its installation is new.
        return on + "; for (var k = 0; k < " + std::to_string(1 + below(30)) + "; ++k) M(P(S.sp, " + space + "), 'step', 1 / 60)";
      }
    }
  }

  // Sleeping and waking: what a contact's bookkeeping in chipmunk turns on.
  std::string sleep(bool numbers, int depth) {
    switch (below(7)) {
      case 0: return numbers ? "cp.bodySleep(H(" + pick("b") + "))" : "M(" + pick("b") + ", 'sleep')";
      case 1: return numbers ? "cp.bodySleepWithGroup(H(" + pick("b") + "), H(" + pick("b") + "))"
                             : "M(" + pick("b") + ", 'sleepWithGroup', " + pick("b") + ")";
      case 2: return numbers ? "cp.bodyActivate(H(" + pick("b") + "))" : "M(" + pick("b") + ", 'activate')";
      // The function form sets a force bound of 10 on a joint; the object form wakes the joint's
      // two bodies.
      case 3: return numbers ? "cp.constraintSetMaxForce(H(" + pick("j") + "), 10)" : "M(" + pick("j") + ", 'activateBodies')";
      // Moves a body to x of 0, 50, 100 or 150, far enough from the others to end or start
      // contacts and so wake or break sleeping groups.
      case 4: return "M(" + pick("b") + ", 'setPos', {x: " + std::to_string(below(4) * 50) + ", y: 10})";
      // Half turn sleeping on with a short threshold, half turn it off.
      case 5: return "M(" + pick("sp") + ", 'setSleepTimeThreshold', " + (chance(50) ? "0.05" : "Infinity") + ")";
      default: {
        // A new joint from a callback counts against the bound on what callbacks add (GROW).
        const std::string joint = "add('j', M(" + pick("sp") + ", 'addConstraint', new cp.PinJoint(" + pick("b") + ", " + pick("b") + ", {x: 0, y: 0}, {x: 0, y: 0})))";
        // A pin joint between two pool bodies, which may be the same body or in different spaces;
        // from a callback it counts against GROW's 64.
        return depth > 0 ? "GROW(function() { return " + joint + "; })" : joint;
      }
    }
  }

  std::string handlers(bool numbers, int depth) {
    // 70% each type is the one the helpers give (1 the ground, 2 bodies), else any of 0 to 3, so
    // handlers meet the scenes' contacts most of the time.
    const std::string a = std::to_string(chance(70) ? 1 : below(4)), b = std::to_string(chance(70) ? 2 : below(4));
    switch (below(4)) {
      case 0: return spaceCall("removeCollisionHandler", "spaceRemoveCollisionHandler", a + ", " + b, numbers);
      // The default handler is only installed through the object interface here; ONHIT covers it
      // otherwise.
      case 1: return "M(" + pick("sp") + ", 'setDefaultCollisionHandler', " + handler(depth) + ", " + handler(depth) + ", " + handler(depth) +
                     ", " + handler(depth) + ")";
      default:
        return spaceCall("addCollisionHandler", "spaceAddCollisionHandler",
                         a + ", " + b + ", " + handler(depth) + ", " + handler(depth) + ", " + handler(depth) + ", " + handler(depth), numbers);
    }
  }

  std::string query(int depth) {
    const std::string sp = pick("sp");
    // 80% all layers with group 0, so most queries find shapes; the rest use any number as the
    // layer mask.
    const std::string layers = chance(80) ? std::string("0xffffffff") : num(depth);
    const std::string group = chance(80) ? std::string("0") : std::to_string(below(4));
    switch (below(9)) {
      case 0: return "M(" + sp + ", 'pointQuery', " + vect(depth) + ", " + layers + ", " + group + ", " + callback("shx", depth, false, "sh") + ")";
      case 1: return "M(" + sp + ", 'bbQuery', {l: -(" + num(depth) + "), b: -10, r: " + num(depth) + ", t: 10}, " + layers + ", " + group +
                     ", " + callback("shx", depth, false, "sh") + ")";
      case 2: return "M(" + sp + ", 'nearestPointQuery', " + vect(depth) + ", " + num(depth) + ", " + layers + ", " + group + ", " +
                     callback("shx, d, p", depth, false, "sh") + ")";
      case 3: return "M(" + sp + ", 'segmentQuery', " + vect(depth) + ", " + vect(depth) + ", " + layers + ", " + group + ", " +
                     callback("shx, t, n", depth, false, "sh") + ")";
      // The first-hit queries return a record or a falsy value; a hit's shape goes into the pool
      // for later operations.
      case 4: return "var r = M(" + sp + ", '" + (chance(50) ? "segmentQueryFirst', " + vect(depth) + ", " : "nearestPointQueryNearest', ") +
                     vect(depth) + ", " + (chance(50) ? num(depth) + ", " : std::string()) + layers + ", " + group +
                     "); if (r) { add('sh', r.shape); }";
      case 5: return "M(" + sp + ", 'eachBody', " + callback("bx", depth, false, "b") + ")";
      case 6: return "M(" + sp + ", 'eachShape', " + callback("shx", depth, false, "sh") + ")";
      case 7: return "M(" + sp + ", 'eachConstraint', " + callback("jx", depth, false, "j") + ")";
      default: {
        const char* walks[][3] = {{"eachShape", "shx", "sh"}, {"eachConstraint", "jx", "j"}, {"eachArbiter", "arbx", "arb"}};
        // A body's walk of its shapes, joints or arbiters, each with equal chance.
        const auto& w = walks[below(3)];
        return "M(" + pick("b") + ", '" + w[0] + "', " + callback(w[1], depth, false, w[2]) + ")";
      }
    }
  }

  // Sprites bound to physics bodies, from the engine's cc namespace; each entry other than case 0
  // acts on a pool entry through M, so an empty pool does nothing.
  std::string sprite(int depth) {
    switch (below(7)) {
      case 6: return "M(" + pick("ps") + ", '" + (chance(50) ? "setPositionX" : "setPositionY") + "', " + num(depth) + ")";
      case 0: return "add('ps', new cc.PhysicsSprite())";
      // Binds a body handle, possibly of a static body or one already freed, to a sprite.
      case 1: return "M(" + pick("ps") + ", '_setCPBody', " + body(true) + ")";
      case 2: return "M(" + pick("ps") + ", 'setPosition', " + num(depth) + ", " + num(depth) + ")";
      case 3: return "M(" + pick("ps") + ", 'setRotation', " + num(depth) + ")";
      // Reads the sprite's state and keeps its body, so freeing the body and using the sprite can
      // meet later.
      case 4: return "var q = " + pick("ps") + "; M(q, 'getPosition'); M(q, 'getRotation'); M(q, 'isDirty'); add('b', M(q, 'getCPBody'))";
      default: return "M(" + pick("ps") + ", 'setIgnoreBodyRotation', " + (chance(50) ? "true" : "false") + ")";
    }
  }

  // below(200): 0 restarts the host (1 in 200), 1 to 3 force a collection (3 in 200), 4 to 11
  // build a world of 2 to 9 bodies (8 in 200), and the rest are plain operations at depth 0.
  std::string top() {
    const std::size_t r = below(200);
    if (r == 0) return "#restart";
    if (r < 4) return "#gc";
    if (r < 12) return "WORLD(" + std::to_string(2 + below(8)) + ", " + std::to_string(below(64)) + ")";
    return plain(0);
  }
};

// ---- running a sequence in a child process -------------------------------------------------------

std::string readFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, read by the callers as a child that wrote
  // nothing.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string joinLines(const std::vector<std::string>& ops) {
  // Each operation ends with a newline, the format splitLines reads back.
  std::string out;
  for (const std::string& op : ops) out += op + "\n";
  return out;
}

struct Outcome {
  bool failed = false;
  // Compared as a whole by shrink, so it holds no addresses or numbers that vary from run to run,
  // except the memory bound.
  std::string kind;    // what failed: one word and its cause, compared while shrinking
  std::string detail;  // the child's message or the sanitizer's top frames
  std::size_t opsRun = 0;
  std::size_t threw = 0;
  std::size_t callbacks = 0;  // calls of the script's callbacks (handlers, queries, walks, post-step)
  // -1 while the child has written no "op" line; shrink cuts candidates just past it.
  long lastStarted = -1;  // the last operation the child began
  // The largest sample of residentMiB, taken every 10 ms; a peak between samples is not seen.
  std::size_t peakMiB = 0;  // the child's largest resident size seen
};

// A process's resident size in MiB, or 0 when it cannot be read.
std::size_t residentMiB(pid_t pid) {
  // The second field of statm is the resident size in pages: 200000 pages of 4096 bytes give
  // 819200000 bytes, shifted right by 20 to 781 MiB. A process already gone gives 0.
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  std::size_t pages = 0, resident = 0;
  if (!(in >> pages >> resident)) return 0;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) >> 20;
}

// The memory a child may hold: far above what a sequence needs (the sanitizer's shadow and
// quarantine included), far below what the machine has, so that a step that allocates without
// bound is a failure rather than the OOM killer's work. The resident size is sampled, as the
// sanitizer's reserved address space makes an address-space limit useless.
std::size_t memoryLimitMiB() {
  const char* v = std::getenv("CC_PHYSICS_SEQUENCE_MEMORY_MB");
  // A set value wins over both defaults; a non-numeric one reads as 0.
  if (v && *v) return static_cast<std::size_t>(std::atoll(v));
#ifdef CC_SANITIZE
  return 1536;
#else
  return 768;
#endif
}

// The first lines of a sanitizer report: its title and the top frames.
std::string reportTop(const std::string& err) {
  // The first marker found decides: address errors, then leaks, then undefined-behaviour reports,
  // then the host's native message.
  std::size_t at = err.find("ERROR: AddressSanitizer");
  if (at == std::string::npos) at = err.find("ERROR: LeakSanitizer");
  if (at == std::string::npos) at = err.find("runtime error:");
  if (at == std::string::npos) at = err.find("cardclient: native");
  if (at == std::string::npos) return std::string();
  // Backs up to the start of the marker's line, so the title keeps its prefix.
  std::size_t lineStart = err.rfind('\n', at);
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  std::istringstream in(err.substr(lineStart));
  std::string out, line;
  int frames = 0;
  while (std::getline(in, line) && frames < 10) {
    // Keeps the title line and up to ten stack frames (lines starting with four spaces and #),
    // skipping the text between them.
    if (out.empty() || line.rfind("    #", 0) == 0) {
      out += line + "\n";
      if (line.rfind("    #", 0) == 0) ++frames;
    }
  }
  return out;
}

// The kind of a report: its title without addresses, and its first named frame that is no
// sanitizer's or wrapper's (for a leak: what allocated).
std::string reportKind(const std::string& top) {
  std::istringstream in(top);
  std::string first, line, frame;
  std::getline(in, first);
  while (frame.empty() && std::getline(in, line)) {
    const std::size_t at = line.find(" in ");
    // Frames inside the sanitizer's own library are skipped.
    if (at == std::string::npos || line.find("libsanitizer") != std::string::npos) continue;
    std::string name = line.substr(at + 4);
    // The name ends before the source path or the module in parentheses; with neither, the whole
    // rest stays.
    name = name.substr(0, std::min(name.find(" ../"), name.find(" (")));
    bool wrapper = name.empty();
    for (const char* w : {"operator()", "__invoke", "__apply", "apply<", "std::", "contain<", "invoke<", "__interceptor", "malloc", "calloc"})
      wrapper = wrapper || name.rfind(w, 0) == 0;
    if (!wrapper) frame = name;
  }
  std::string title = first.substr(0, 80);
  for (const char* marker : {"AddressSanitizer: ", "LeakSanitizer: ", "runtime error: ", "cardclient: "}) {
    const std::size_t at = first.find(marker);
    if (at != std::string::npos) {
      const std::string rest = first.substr(at + std::strlen(marker));
      // The title ends before " on ", which drops the address of the report.
      title = rest.substr(0, rest.find(" on ")).substr(0, 80);
      break;
    }
  }
  return frame.empty() ? title : title + " in " + frame.substr(0, 60);
}

// Runs one operation list in a fresh process of this same program and classifies how it ended.
// Uses one temporary directory for the ops, out and err files of each run, so runs of one runner
// must not overlap; it cannot be copied.
class ChildRunner {
 public:
  // A child that begins no new operation for stallSeconds has stalled (a slow but busy sequence on
  // a loaded machine has not).
  explicit ChildRunner(int stallSeconds = 120) : stallSeconds_(stallSeconds) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cc-physics-seq-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) dir_ = buffer.data();
  }
  ~ChildRunner() {
    // Each of the three files is removed before the directory, which rmdir only removes when
    // empty.
    for (const char* name : {"/ops", "/out", "/err"}) std::remove((dir_ + name).c_str());
    rmdir(dir_.c_str());
  }
  ChildRunner(const ChildRunner&) = delete;
  ChildRunner& operator=(const ChildRunner&) = delete;
  // Lowers the stall bound for its lifetime (0: keeps it).
  class StallBound {
   public:
    // Only lowers: a bound of 0 or one above the current keeps the current. The destructor
    // restores the saved bound, so shrink's shorter bound ends with it.
    StallBound(ChildRunner& runner, int seconds) : runner_(runner), saved_(runner.stallSeconds_) {
      if (seconds > 0 && seconds < saved_) runner.stallSeconds_ = seconds;
    }
    ~StallBound() { runner_.stallSeconds_ = saved_; }
    StallBound(const StallBound&) = delete;
    StallBound& operator=(const StallBound&) = delete;

   private:
    ChildRunner& runner_;
    int saved_;
  };

  Outcome run(const std::vector<std::string>& ops) {
    // Copied once, so a StallBound ending during the run does not change it.
    const int stallSeconds = stallSeconds_;
    Outcome outcome;
    const std::string opsPath = dir_ + "/ops", outPath = dir_ + "/out", errPath = dir_ + "/err";
    {
      // The inner scope closes the file, so the list is flushed before the child opens it.
      std::ofstream file(opsPath, std::ios::binary | std::ios::trunc);
      file << joinLines(ops);
    }
    // The child appends to out, so a previous run's lines would be read as this run's; removing it
    // also starts the size watch at 0.
    std::remove(outPath.c_str());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      // 20 is the length of "CC_PHYSICS_SEQUENCE_": the parent's settings (long mode, dump and the
      // rest) do not reach the child, which gets only its two paths below.
      if (std::strncmp(*e, "CC_PHYSICS_SEQUENCE_", 20) != 0) env.emplace_back(*e);
    }
    env.push_back("CC_PHYSICS_SEQUENCE_CHILD_OPS=" + opsPath);
    env.push_back("CC_PHYSICS_SEQUENCE_CHILD_OUT=" + outPath);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The child is this program, filtered to the one test that runs the file; that test skips when
    // the two paths are absent.
    std::string self = "/proc/self/exe", filter = "--gtest_filter=PhysicsSequenceChild.RunsTheOperationsFile";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to /dev/null and standard error to err, where reportTop looks for a
    // sanitizer report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number rather than setting errno; any non-zero value is a
    // failed start.
    if (spawned != 0) {
      outcome.failed = true;
      outcome.kind = "harness: the child could not be started";
      return outcome;
    }
    // The child's own end, the stall bound (a sequence that runs that long is a stalled one) or
    // the memory bound.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(stallSeconds);
    // Read once per run, so changing the setting during a run has no effect on it.
    const std::size_t limit = memoryLimitMiB();
    int status = 0;
    bool stalled = false, grew = false;
    off_t written = 0;
    for (;;) {
      // Does not block: a child still running gives 0 and the loop samples it again.
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      outcome.peakMiB = std::max(outcome.peakMiB, residentMiB(pid));
      // Set on each sample, so only the last sample's comparison decides; a peak above the bound
      // sets it and the loop stops at once.
      grew = outcome.peakMiB > limit;
      // The child writes a line as it begins each operation.
      struct stat st {};
      // Each "op" line grows the file, so a child that keeps beginning operations keeps pushing
      // the deadline back; only one that begins none for stallSeconds is stopped.
      if (::stat(outPath.c_str(), &st) == 0 && st.st_size != written) {
        written = st.st_size;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(stallSeconds);
      }
      if (grew || std::chrono::steady_clock::now() > deadline) {
        // SIGKILL cannot be caught; the blocking waitpid then reaps the child so none is left
        // behind.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        // Memory takes precedence: a child over the bound is never called stalled.
        stalled = !grew;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<std::string> out = splitLines(readFile(outPath));
    const std::string err = readFile(errPath);
    std::string childFailure;
    bool finished = false;
    for (const std::string& line : out) {
      // The last "op" line read is the operation the child was in when it ended.
      if (line.rfind("op ", 0) == 0) outcome.lastStarted = std::atol(line.c_str() + 3);
      if (line.rfind("done ", 0) == 0) {
        finished = true;
        // The done line gives operations run, operations that threw and callback calls.
        std::sscanf(line.c_str(), "done %zu %zu %zu", &outcome.opsRun, &outcome.threw, &outcome.callbacks);
      }
      if (line.rfind("fail ", 0) == 0) childFailure = line.substr(5);
    }
    // Without a done line, the count is the operations begun, the last one included.
    if (!finished && outcome.lastStarted >= 0) outcome.opsRun = static_cast<std::size_t>(outcome.lastStarted) + 1;
    // The checks below run in order, so one outcome gets one kind: memory, stall, sanitizer
    // report, signal, the child's own check, then any other unclean end.
    const std::string top = reportTop(err);
    if (grew) {
      outcome.failed = true;
      outcome.kind = "memory: the child grew past " + std::to_string(limit) + " MiB";
      outcome.detail = "resident " + std::to_string(outcome.peakMiB) + " MiB at operation " + std::to_string(outcome.lastStarted);
    } else if (stalled) {
      outcome.failed = true;
      outcome.kind = "stall";
      outcome.detail = "operation " + std::to_string(outcome.lastStarted) + " did not end within " + std::to_string(stallSeconds) + " s";
    } else if (!top.empty()) {
      outcome.failed = true;
      outcome.kind = "sanitizer: " + reportKind(top);
      outcome.detail = top;
    } else if (WIFSIGNALED(status)) {
      outcome.failed = true;
      outcome.kind = "crash: signal " + std::to_string(WTERMSIG(status));
      // Only the last 2000 characters of standard error are kept.
      outcome.detail = err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    } else if (!childFailure.empty()) {
      outcome.failed = true;
      // The fail line is "index problem": its text after the first space, up to 40 characters,
      // becomes the kind, as "check: a space broke while no operation threw".
      outcome.kind = "check: " + childFailure.substr(childFailure.find(' ') + 1, 40);
      outcome.detail = childFailure;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !finished) {
      outcome.failed = true;
      outcome.kind = "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      outcome.detail = err.substr(err.size() > 2000 ? err.size() - 2000 : 0);
    }
    return outcome;
  }

 private:
  std::string dir_;
  int stallSeconds_;
};

double envNumber(const char* name, double fallback) {
  const char* v = std::getenv(name);
  // Unset or empty gives the fallback; a non-numeric value reads as 0.
  return v && *v ? std::atof(v) : fallback;
}

// Delta debugging: drops chunks, then single operations, while the same kind of failure remains;
// every candidate runs in a fresh child. Stops at the time bound with the shortest list so far.
std::vector<std::string> shrink(ChildRunner& runner, std::vector<std::string> ops, const Outcome& first, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // A stall is an operation that never returns: a shorter bound tells it from a slow candidate too.
  const ChildRunner::StallBound bound(runner, first.kind == "stall" ? 15 : 0);
  auto stillFails = [&](std::vector<std::string>& candidate) {
    const Outcome o = runner.run(candidate);
    if (!o.failed || o.kind != first.kind) return false;
    // What the child never began plays no part.
    if (o.lastStarted >= 0 && static_cast<std::size_t>(o.lastStarted) + 1 < candidate.size())
      candidate.resize(static_cast<std::size_t>(o.lastStarted) + 1);
    return true;
  };
  // The first try keeps only what the first run began; most of the list falls away before any
  // chunk is tried.
  if (first.lastStarted >= 0 && static_cast<std::size_t>(first.lastStarted) + 1 < ops.size()) {
    std::vector<std::string> cut(ops.begin(), ops.begin() + first.lastStarted + 1);
    if (stillFails(cut)) ops = cut;
  }
  std::size_t parts = 2;
  while (ops.size() >= 2 && std::chrono::steady_clock::now() < deadline) {
    // Chunks of ceil(size / parts): 10 operations in 2 parts give chunks of 5, and the candidates
    // drop the first 5 or the last 5.
    const std::size_t chunk = (ops.size() + parts - 1) / parts;
    bool reduced = false;
    for (std::size_t start = 0; start < ops.size() && std::chrono::steady_clock::now() < deadline; start += chunk) {
      std::vector<std::string> candidate(ops.begin(), ops.begin() + start);
      candidate.insert(candidate.end(), ops.begin() + std::min(ops.size(), start + chunk), ops.end());
      // An empty candidate is never run, so at least one operation is always left.
      if (!candidate.empty() && stillFails(candidate)) {
        ops = candidate;
        // After a success the same number of parts is tried on the shorter list, one fewer, but at
        // least 2.
        parts = std::max<std::size_t>(parts - 1, 2);
        reduced = true;
        break;
      }
    }
    if (!reduced) {
      // With parts at the list's size each single operation has been tried without success, so no
      // smaller list remains to find.
      if (parts >= ops.size()) break;
      // Otherwise the chunks are halved: 10 operations go from 2 parts to 4, then 8, then 10.
      parts = std::min(ops.size(), parts * 2);
    }
  }
  return ops;
}

// A shrunk failure as a row for kSequenceRows.
std::string asRow(const std::string& name, const std::vector<std::string>& ops) {
  // A raw string in the form of kSequenceRows, named by the failure's kind and seed, ready to
  // paste into the table.
  return "    {\"" + name + "\", R\"ops(\n" + joinLines(ops) + ")ops\"},\n";
}

struct SeedResult {
  bool failed = false;
  std::size_t opsRun = 0, threw = 0, callbacks = 0;
  std::size_t peakMiB = 0;
  // Set only when runSeed was given a known set that already held the cause.
  bool known = false;  // its cause was already known
  std::string kind;
  std::string cause;
  std::string report;
};

// The cause of a failure: its kind and the calls its shortest list makes (the names of functions,
// methods and the prelude's helpers, with the changing call each helper makes), values left out. Two
// failures of one kind but different calls are different faults.
std::string causeOf(const std::string& kind, const std::vector<std::string>& ops) {
  // Collects cp. names, quoted words (methods, and the pool names of add and drop), helpers in
  // capitals of three letters or more with a leading number, and # lines. For
  // "cp.bodySleep(H(P(S.b, 1)))" it gives bodySleep; P, H and S are too short to match.
  static const std::regex names(R"(cp\.(\w+)|'(\w+)'|\b([A-Z]{3,})\((\d*)|(#\w+))");
  std::set<std::string> calls;
  for (const std::string& op : ops) {
    for (auto it = std::sregex_iterator(op.begin(), op.end(), names); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      // A set: a call made many times, or in any order, counts once.
      if (m[1].matched) calls.insert(m[1]);
      else if (m[2].matched) calls.insert(m[2]);
      else if (m[3].matched) {
        // EXPECT, USABLE and SLEEPER only read state, so they are left out of a cause.
        const std::string helper = m[3];
        // ACT(k, ...) makes call k; ONHIT(space, pair, phase, k, ...) call k in its phase.
        if (helper == "ACT") calls.insert("ACT " + std::string(m[4]));
        else if (helper != "EXPECT" && helper != "USABLE" && helper != "SLEEPER") calls.insert(helper);  // reads
      } else if (m[5].matched) calls.insert(m[5]);
    }
    // Besides its name, an ONHIT line records its phase and act number, so "ONHIT(3, 0, 1, 5, 0,
    // 2)" adds "ONHIT phase 1 call 5" whatever its other values.
    const std::size_t onhit = op.find("ONHIT(");
    if (onhit != std::string::npos) {
      int space = 0, pair = 0, phase = 0, k = 0;
      // All four leading numbers must parse, or no phase entry is added.
      if (std::sscanf(op.c_str() + onhit, "ONHIT(%d, %d, %d, %d", &space, &pair, &phase, &k) == 4)
        calls.insert("ONHIT phase " + std::to_string(phase) + " call " + std::to_string(k));
    }
  }
  // The kind comes first, so one set of calls with two kinds gives two causes.
  std::string out = kind + " |";
  for (const std::string& c : calls) out += " " + c;
  return out;
}

// Runs one seed; a failure is shrunk, and reported in full unless its cause is in `known` (then it
// is only named).
SeedResult runSeed(ChildRunner& runner, uint64_t seed, std::size_t count, double shrinkSeconds,
                   std::set<std::string>* known = nullptr) {
  SeedResult result;
  // The generator is made anew from the seed, so the list depends only on seed and count.
  const std::vector<std::string> ops = Generator(seed).sequence(count);
  const Outcome outcome = runner.run(ops);
  result.opsRun = outcome.opsRun;
  result.threw = outcome.threw;
  result.callbacks = outcome.callbacks;
  result.peakMiB = outcome.peakMiB;
  if (!outcome.failed) return result;
  result.failed = true;
  result.kind = outcome.kind;
  // Shrinking runs a child per candidate, up to shrinkSeconds.
  const std::vector<std::string> shortest = shrink(runner, ops, outcome, shrinkSeconds);
  result.cause = causeOf(outcome.kind, shortest);
  // insert's second member is false when the cause was already in the set: a known cause gets a
  // one-line report and no rerun.
  if (known && !known->insert(result.cause).second) {
    result.known = true;
    result.report = "seed " + std::to_string(seed) + " failed again by a known cause: " + result.cause + "\n";
    return result;
  }
  // The shortest list runs once more on its own, so the report shows whether it fails by itself
  // and how.
  const Outcome again = runner.run(shortest);
  std::ostringstream report;
  report << "seed " << seed << " (" << count << " operations) failed: " << outcome.kind << "\n"
         << outcome.detail << "\ncause: " << result.cause << "\nshortest operation list that still fails (" << shortest.size() << " of " << ops.size()
         << " operations; its own run: " << (again.failed ? again.kind : std::string("passed")) << "):\n"
         << asRow(outcome.kind + ", seed " + std::to_string(seed), shortest) << (again.failed ? again.detail : std::string()) << "\n";
  result.report = report.str();
  return result;
}

// ---- the child: runs the operations file -----------------------------------------------------------

// The host as the client sets it up: the engine classes, physics, and dying natives reported.
class PhysicsSequenceChild : public HostTest {
 protected:
  // The registration callbacks are added before HostTest::SetUp, the same order restart keeps:
  // registrations first, then the runtime's start.
  void SetUp() override {
    engine2d::ScriptEngineManager::getInstance()->setScriptEngine(ScriptingCore::getInstance());
    addCallbacks();
    HostTest::SetUp();
  }
  static void addCallbacks() {
    ScriptingCore::getInstance()->addRegistrationCallback(register_all_engine2d);
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_chipmunk_manual);
  }
  // What the client's restart does: the host goes, its registrations are made anew, it starts.
  void restart() {
    // The engine's pool is drained and the realm left before the runtime shuts down; after the new
    // runtime starts, the context is read again and its new global entered. The prelude's globals
    // went with the old runtime, so the caller runs prepare again.
    engine2d::PoolManager::drain();
    realm.reset();
    core->shutdownScriptRuntime();
    core->initRegister();
    addCallbacks();
    core->startScriptRuntime();
    cx = core->getContext();
    realm.emplace(cx, core->getGlobalObject());
  }
  // Runs source; its string result, or what stopped it.
  bool run(const std::string& source, std::string* text) {
    // The result is rooted while the string is read out of it.
    JS::RootedValue v(cx);
    if (!eval(source.c_str(), &v)) {
      JS::RootedValue exn(cx);
      // An eval that failed with a pending exception let an error out of the try/catch the
      // operation was wrapped in; without one, a native ended the script as failSilentlyForTest
      // does.
      const bool pending = JS_GetPendingException(cx, &exn);
      JS_ClearPendingException(cx);
      *text = pending ? "threw out of its own try/catch" : "ended the script without a catchable error";
      return false;
    }
    // Wrapped operations end with __after(), whose string is the problem found or empty.
    if (v.isString()) {
      JS::RootedString s(cx, v.toString());
      JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
      *text = chars ? chars.get() : "";
    } else {
      text->clear();
    }
    return true;
  }
};

void writeLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  // One write per line, so each line reaches the file whole; the parent's stall watch sees each
  // write as progress.
  if (fd >= 0 && ::write(fd, text.data(), text.size()) < 0) std::perror("write");
}

// Test-only natives that make the faults the harness must catch.
bool crashForTest(JSContext*, unsigned, JS::Value*) {
  // Ends the child, to test that the harness reports a crash.
  std::abort();
}
// Returns false without setting an exception: the script ends with nothing a catch could see.
bool failSilentlyForTest(JSContext*, unsigned, JS::Value*) { return false; }
// Marks a space broken through cpguard without throwing, so __after sees a space break while no
// operation threw.
bool breakSilentlyForTest(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  double id = 0;
  // A conversion that throws ends this native with the pending error.
  if (!JS::ToNumber(cx, args.get(0), &id)) return false;
  // The argument is the space's handle id; an id that names no space does nothing.
  void* space = jsb_handle_for_id(static_cast<uint32_t>(id), CpKind::Space);
  if (space) {
    cpguard::Culprits culprits;
    culprits.add(space);
    cpguard::markBroken(culprits);
  }
  args.rval().setUndefined();
  return true;
}

bool defineTestNatives(JSContext* cx) {
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  // Defined anew each time prepare runs, as a restart gives a new global.
  return JS_DefineFunction(cx, global, "__crashForTest", crashForTest, 0, 0) &&
         JS_DefineFunction(cx, global, "__failSilentlyForTest", failSilentlyForTest, 0, 0) &&
         JS_DefineFunction(cx, global, "__breakSilentlyForTest", breakSilentlyForTest, 1, 0);
}

TEST_F(PhysicsSequenceChild, RunsTheOperationsFile) {
  const char* opsPath = std::getenv("CC_PHYSICS_SEQUENCE_CHILD_OPS");
  const char* outPath = std::getenv("CC_PHYSICS_SEQUENCE_CHILD_OUT");
  // Run directly, without a parent, the test skips.
  if (!opsPath || !outPath) GTEST_SKIP() << "started by PhysicsSequences only";
  const std::vector<std::string> ops = splitLines(readFile(opsPath));
  // Appends, matching the parent that removes the file before each run.
  const int out = ::open(outPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(out, 0);
  std::string text;
  // Each start and each restart needs both the natives and the prelude; prepare's failure text is
  // the prelude's.
  auto prepare = [&] { return defineTestNatives(cx) && run(kPrelude, &text); };
  ASSERT_TRUE(prepare()) << text;
  std::size_t threw = 0, callbacks = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const std::string& op = ops[i];
    // Written before the operation runs, so a crash, stall or memory failure is pinned to the
    // operation being run.
    writeLine(out, "op " + std::to_string(i));
    std::string problem;
    if (op == "#restart") {
      // The new prelude sets __calls back to 0, so the count so far is added before the restart.
      if (run("String(__calls)", &text)) callbacks += std::strtoull(text.c_str(), nullptr, 10);
      restart();
      if (!prepare()) problem = "the prelude failed after a restart: " + text;
    } else if (op == "#gc") {
      // __before and __after bracket the collection, so a space that breaks during it is reported
      // like one broken by an operation.
      run("__before()", &text);
      JS::PrepareForFullGC(cx);
      JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
      if (!run("__after()", &text)) problem = text;
      else problem = text;
    } else {
      // The operation runs inside try/catch, which records the error and checks it for chipmunk's
      // internal failure; the newline before the semicolon ends a line comment the operation may
      // end with. The script's value is __after()'s problem text.
      const std::string source = "__before(); try { " + op + "\n; } catch (e) { __threw = true; __last = String(e); __internal(e); } __after()";
      if (!run(source, &text)) problem = "the operation " + text;
      else problem = text;
      std::string thrown;
      // Counts operations that threw a caught error and writes the first 160 characters, but only
      // when no problem was found.
      if (problem.empty() && run("__threw ? __last.slice(0, 160) : ''", &thrown) && !thrown.empty()) {
        ++threw;
        writeLine(out, "threw " + std::to_string(i) + " " + thrown);
      }
    }
    // Drained after every operation, as the host's frame loop would, so objects released by the
    // operation go now.
    engine2d::PoolManager::drain();
    if (!problem.empty()) {
      // The fail line reaches the parent before the test fails, so the parent classifies it as
      // check, not as an exit code.
      writeLine(out, "fail " + std::to_string(i) + " " + problem);
      ::close(out);
      FAIL() << "operation " << i << ": " << problem << "\n" << op;
    }
  }
  // Adds the calls since the last restart, then writes the done line the parent requires for a
  // clean end.
  if (run("String(__calls)", &text)) callbacks += std::strtoull(text.c_str(), nullptr, 10);
  writeLine(out, "done " + std::to_string(ops.size()) + " " + std::to_string(threw) + " " + std::to_string(callbacks));
  ::close(out);
}

// ---- the tests -------------------------------------------------------------------------------------

const char kSpace[] = "add('sp', new cp.Space())";
// Breaks the newest space silently; a case needs a space in the pools first for this line to act.
const char kBreakIt[] = "__breakSilentlyForTest(H(P(S.sp, 0)))";
struct HarnessCase {
  const char* fault;
  // Matched as a prefix of the outcome's kind; an empty one matches any kind, for faults that the
  // two builds report differently.
  const char* kind;                   // the start of the outcome's kind
  // Compared as the whole list shrink must return.
  std::vector<std::string> shortest;  // what shrinking leaves
};
// Each case is run between the same lines before and after it, and must shrink to exactly its
// list.
const HarnessCase kHarnessCases[] = {
    // A crash (mozjs turns abort into a fault, which the sanitizer build reports itself).
    {"__crashForTest()", "", {"__crashForTest()"}},
    // The sanitizer build may abort on it; otherwise the script's silent end is seen.
    {"__failSilentlyForTest()", "", {"__failSilentlyForTest()"}},
    {kBreakIt, "check: a space broke while no operation threw", {kSpace, kBreakIt}},
    // chipmunk's own consistency checks failing, caught or not, is a fault too.
    {"I(function() { throw new Error('cp.Space.step : chipmunk failed a check: Internal Error: lists') })",
     "check: chipmunk found its own data inconsistent",
     {"I(function() { throw new Error('cp.Space.step : chipmunk failed a check: Internal Error: lists') })"}},
    // A healthy space recorded as broken stands for a broken space that answers again.
    {"__state.set(P(S.sp, 0), 1)", "check: a broken space took a call", {kSpace, "__state.set(P(S.sp, 0), 1)"}},
};

// The harness itself: each fault it names is caught, and the list is shrunk to the lines that make
// it (one test per fault, as each shrinking runs a child per candidate).
class PhysicsSequenceHarness : public ::testing::TestWithParam<std::size_t> {};

// The fault is the fourth operation, index 3, so lastStarted must be before.size(); each after
// line must go unrun and each before line that the fault does not need must shrink away.
TEST_P(PhysicsSequenceHarness, CatchesTheFaultAndShrinksToItsLines) {
  const HarnessCase& c = kHarnessCases[GetParam()];
  ChildRunner runner;
  const std::vector<std::string> before = {kSpace, "add('b', new cp.Body(1, 1))", "M(P(S.sp, 0), 'addBody', P(S.b, 0))"};
  const std::vector<std::string> after = {"M(P(S.sp, 0), 'step', 1 / 60)", "add('sh', new cp.CircleShape(P(S.b, 0), 5, {x: 0, y: 0}))"};
  std::vector<std::string> ops = before;
  // A fault of several lines is split so each line is one operation.
  for (const std::string& line : splitLines(c.fault)) ops.push_back(line);
  ops.insert(ops.end(), after.begin(), after.end());
  const Outcome outcome = runner.run(ops);
  ASSERT_TRUE(outcome.failed) << c.fault;
  EXPECT_EQ(outcome.kind.rfind(c.kind, 0), 0u) << c.fault << " → " << outcome.kind << "\n" << outcome.detail;
  EXPECT_EQ(outcome.lastStarted, static_cast<long>(before.size())) << c.fault;
  // Up to 120 seconds of shrinking, a child per candidate.
  const std::vector<std::string> shortest = shrink(runner, ops, outcome, 120);
  EXPECT_EQ(shortest, c.shortest) << c.fault << "\n" << joinLines(shortest);
}

INSTANTIATE_TEST_SUITE_P(Faults, PhysicsSequenceHarness,
                         ::testing::Range<std::size_t>(0, sizeof kHarnessCases / sizeof kHarnessCases[0]));

// A space broken by an operation that threw is what the system promises: no failure.
TEST(PhysicsSequences, HarnessTakesASpaceBrokenByAThrowingCallAsPromised) {
  ChildRunner runner;
  // The break and the throw are one operation, so __threw is set and the change to broken is
  // allowed; the next step on the broken space must stay refused for the run to pass.
  const Outcome promised = runner.run({kSpace, std::string(kBreakIt) + "; throw new Error('it threw')", "M(P(S.sp, 0), 'step', 1 / 60)"});
  EXPECT_FALSE(promised.failed) << promised.kind << "\n" << promised.detail;
}

// Memory that grows without bound (touched, so that it is resident) fails the sequence, in the
// sanitizer build too.
TEST(PhysicsSequences, HarnessCatchesMemoryThatGrowsWithoutBound) {
  ChildRunner runner;
  // Each array is 16 MiB (1 << 24 bytes) and filled, so its pages are resident and seen by
  // residentMiB.
  const std::string grow = "var __hold = []; for (;;) __hold.push(new Uint8Array(1 << 24).fill(1))";
  const Outcome outcome = runner.run({"add('sp', new cp.Space())", grow});
  EXPECT_TRUE(outcome.failed && outcome.kind.rfind("memory: the child grew past", 0) == 0) << outcome.kind << "\n" << outcome.detail;
  // The growth is the second operation, index 1.
  EXPECT_EQ(outcome.lastStarted, 1);
  // Checks that the sample that stopped the child was above the bound.
  EXPECT_GT(outcome.peakMiB, memoryLimitMiB());
}

// Failures are told apart by the calls that make them, not by their values or their kind alone.
TEST(PhysicsSequences, FailuresAreToldApartByTheCallsOfTheirShortestList) {
  // Equal: the same calls with other pool indices and other ONHIT values than phase and act
  // number.
  EXPECT_EQ(causeOf("check: x", {"cp.bodySleep(H(P(S.b, 1)))", "ONHIT(3, 0, 1, 5, 0, 2)"}),
            causeOf("check: x", {"cp.bodySleep(H(P(S.b, 7)))", "ONHIT(0, 2, 1, 5, 1, 0)"}));
  EXPECT_NE(causeOf("check: x", {"cp.bodySleep(H(P(S.b, 1)))"}), causeOf("check: x", {"cp.bodyActivate(H(P(S.b, 1)))"}));
  EXPECT_NE(causeOf("check: x", {"ONHIT(3, 0, 1, 5, 0, 2)"}), causeOf("check: x", {"ONHIT(3, 0, 0, 5, 0, 2)"}));
  // ACT numbers tell apart acts that the one helper name would merge.
  EXPECT_NE(causeOf("check: x", {"ACT(4, SLEEPER(1), P(S.sp, 0))"}), causeOf("check: x", {"ACT(5, SLEEPER(1), P(S.sp, 0))"}));
  EXPECT_NE(causeOf("check: x", {"cp.bodySleep(1)"}), causeOf("crash: signal 6", {"cp.bodySleep(1)"}));
}

// One seed gives one sequence, the same every time.
TEST(PhysicsSequences, ASeedReproducesItsSequence) {
  const std::vector<std::string> a = Generator(7).sequence(300), b = Generator(7).sequence(300), c = Generator(8).sequence(300);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The list is written one operation per line, so a newline inside one would split it in the
  // child.
  for (const std::string& op : a) EXPECT_EQ(op.find('\n'), std::string::npos) << op;
}

// The CI seeds: a few sequences of each kind of operation mix, in the sanitizer phase too.
class PhysicsSequenceSeeds : public ::testing::TestWithParam<uint64_t> {};

TEST_P(PhysicsSequenceSeeds, EveryOperationReturnsOrThrowsAndABrokenSpaceIsAlwaysCaught) {
  // Bounds that leave a failing seed's shrinking and report inside the suite's time limit per test;
  // the sanitizer build runs about five times slower.
#ifdef CC_SANITIZE
  const std::size_t count = 1500;
  // Shrinking stays within the suite's time per test, with room for the run and the report.
  const double shrinkSeconds = 90;
  const int stallSeconds = 120;  // a long run of steps, loaded
#else
  const std::size_t count = 3000;
  const double shrinkSeconds = 150;
  // The release build is faster, so a run that begins no operation for 30 seconds is taken as
  // stalled.
  const int stallSeconds = 30;
#endif
  ChildRunner runner(stallSeconds);
  // The setting overrides this build's shrinking time, as in CI.
  const SeedResult result = runSeed(runner, GetParam(), count, envNumber("CC_PHYSICS_SEQUENCE_SHRINK_SECONDS", shrinkSeconds));
  EXPECT_FALSE(result.failed) << result.report;
  std::printf("seed %llu: %zu operations run, %zu threw, %zu callback calls, at most %zu MiB resident\n",
              static_cast<unsigned long long>(GetParam()), result.opsRun, result.threw, result.callbacks, result.peakMiB);
}

// Eighteen fixed seeds, each its own test, in every build.
INSTANTIATE_TEST_SUITE_P(CiSeeds, PhysicsSequenceSeeds, ::testing::Values(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18));

// Shrunk sequences that once failed: each runs to its end in a child, sanitizers silent. A row
// with an expected failure is one not mended yet: in that build it must still fail exactly that way
// (once it passes, its expectation goes).
struct Expected {
  // Compared whole with the outcome's kind; null means the row must pass.
  const char* kind = nullptr;  // the failure's kind, whole; null: the row runs to its end
  // A phrase that must appear in the outcome's detail; the empty default appears in any.
  const char* detail = "";     // a phrase of the failure's detail
};
struct SequenceRow {
  const char* name;
  const char* ops;
  Expected release{};
  Expected sanitizer{};
};
// Picks the expectation of the build being compiled: the sanitizer's or the release's.
const Expected& expectedHere(const SequenceRow& row) {
#ifdef CC_SANITIZE
  return row.sanitizer;
#else
  return row.release;
#endif
}
// Each row text starts with a newline, which splitLines drops. Lines that are neither helpers nor
// EXPECT are operations like any other; an EXPECT that fails sets __failure, which __after returns
// as the operation's problem.
const SequenceRow kSequenceRows[] = {
    {"a collision persistence that would keep a contact buffer for every step is refused: a long run stays small", R"ops(
WORLD(4, 0)
I(function() { M(P(S.sp, 0), 'setCollisionPersistence', 4294967295); })
I(function() { cp.spaceSetCollisionPersistence(H(P(S.sp, 0)), 2147483648); })
for (var k = 0; k < 60000; ++k) cp.spaceStep(H(P(S.sp, 0)), 1 / 60)
EXPECT(USABLE(0), 'the space to step on')
)ops"},
    {"a post-step callback that steps its own space is refused, naming the step, and the space is collected whole", R"ops(
WORLD(3, 0)
var e = ''; M(P(S.sp, 0), 'addPostStepCallback', function() { ++__calls; try { M(P(S.sp, 0), 'step', 1 / 60); } catch (x) { e = String(x); } })
M(P(S.sp, 0), 'addPostStepCallback', function() { ++__calls; })
M(P(S.sp, 0), 'step', 1 / 60)
EXPECT(/step/.test(e), 'the nested step refused naming the call, not: ' + e)
EXPECT(USABLE(0), 'the space to step on')
M(P(S.sp, 0), 'step', 1 / 60)
reset()
#gc
)ops"},
    {"a collision function that steps another space is refused, and both spaces step on", R"ops(
WORLD(3, 0)
WORLD(3, 0)
var e = ''; M(P(S.sp, 1), 'addCollisionHandler', 1, 2, function() { ++__calls; try { M(P(S.sp, 0), 'step', 1 / 60); } catch (x) { e = String(x); } return true; }, null, null, null)
for (var k = 0; k < 30; ++k) M(P(S.sp, 1), 'step', 1 / 60)
EXPECT(/step/.test(e), 'the inner step refused naming the call, not: ' + e)
EXPECT(USABLE(0) && USABLE(1), 'both spaces to step on')
for (var k = 0; k < 30; ++k) M(P(S.sp, 0), 'step', 1 / 60)
)ops"},
    {"a space whose sleep time is 0 steps on beside a body of infinite mass, and both interfaces make the same body of it", R"ops(
add('sp', new cp.Space())
M(P(S.sp, 0), 'setSleepTimeThreshold', 0)
add('b', cp.bodyNew(Infinity, Infinity))
add('b', new cp.Body(Infinity, Infinity))
EXPECT(cp.bodyIsStatic(H(P(S.b, 0))) === cp.bodyIsStatic(H(P(S.b, 1))), 'one meaning for (Infinity, Infinity)')
cp.spaceAddBody(H(P(S.sp, 0)), H(P(S.b, 1)))
add('b', M(P(S.sp, 0), 'addBody', new cp.Body(1, 10)))
add('sh', M(P(S.sp, 0), 'addShape', new cp.CircleShape(P(S.b, 0), 3, {x: 0, y: 0})))
for (var k = 0; k < 30; ++k) M(P(S.sp, 0), 'step', 1 / 60)
EXPECT(USABLE(0), 'the space to step on')
)ops"},
    {"a body made by the function interface while another native's argument is converted is freed at the end", R"ops(
var x; new cp.SegmentShape(x, {x: 1, y: 1}, {x: 2, y: {valueOf: function() { x = cp.bodyNew(25, 2); return 1; }}}, 1)
)ops"},
    {"a space broken by a step in a post-step callback that another post-step callback added is freed", R"ops(
WORLD(5, 4)
M(P(S.sp, 47), 'addPostStepCallback', function() { ++__calls; I(function() { M(P(S.sp, 0), 'addPostStepCallback', function() { ++__calls; I(function() { cp.spaceStep(H(P(S.sp, 1)), 1e308); }); }); }); })
for (var k = 0; k < 35; ++k) M(P(S.sp, 0), 'step', 1 / 60)
)ops"},
    {"a body touching one that stays awake is not put to sleep, and its space steps on after a joint wakes both", R"ops(
add('sp', new cp.Space())
M(P(S.sp, 0), 'setSleepTimeThreshold', 0.05)
add('b', M(P(S.sp, 0), 'addBody', new cp.Body(1, 10)))
add('sh', M(P(S.sp, 0), 'addShape', new cp.CircleShape(P(S.b, 0), 5, {x: 0, y: 0})))
add('b', M(P(S.sp, 0), 'addBody', new cp.Body(1, 10)))
M(P(S.b, 0), 'setPos', {x: 8, y: 0})
add('sh', M(P(S.sp, 0), 'addShape', new cp.CircleShape(P(S.b, 0), 5, {x: 0, y: 0})))
for (var k = 0; k < 2; ++k) M(P(S.sp, 0), 'step', 1 / 60)
M(P(S.b, 1), 'sleep')
EXPECT(!M(P(S.b, 1), 'isSleeping'), 'the sleep to be refused')
M(P(S.b, 0), 'setPos', {x: 100, y: 10})
for (var k = 0; k < 5; ++k) M(P(S.sp, 0), 'step', 1 / 60)
add('j', M(P(S.sp, 0), 'addConstraint', new cp.PinJoint(P(S.b, 0), P(S.b, 1), {x: 0, y: 0}, {x: 0, y: 0})))
cp.constraintSetMaxForce(H(P(S.j, 0)), 10)
for (var k = 0; k < 5; ++k) M(P(S.sp, 0), 'step', 1 / 60)
EXPECT(USABLE(0), 'the space to step on')
)ops"},
    {"a body of a freed space keeps no contact of it: in another space, its shape added as static, it steps", R"ops(
WORLD(9, 63)
WORLD(5, 34)
FREE('sp', 'spaceFree', 3)
cp.spaceRemoveShape(H(P(S.sp, 3)), H(P(S.sh, 50)))
for (var k = 0; k < 39; ++k) cp.spaceStep(H(P(S.sp, 32)), 1 / 60)
cp.spaceAddBody(H(P(S.sp, 3)), H(P(S.b, 48)))
WORLD(6, 49)
M(P(S.sp, 3), 'setSleepTimeThreshold', Infinity)
cp.spaceAddStaticShape(H(P(S.sp, 1)), H(P(S.sh, 37)))
for (var k = 0; k < 23; ++k) cp.spaceStep(H(P(S.sp, 57)), 1 / 60)
for (var k = 0; k < 22; ++k) M(P(S.sp, 37), 'step', 1 / 60)
for (var k = 0; k < 17; ++k) M(P(S.sp, 49), 'step', 1 / 60)
)ops"},
    {"a space that breaks in the step after a sleeping body woke gives its memory back", R"ops(
WORLD(8, 50)
for (var k = 0; k < 28; ++k) cp.spaceStep(H(P(S.sp, 50)), 1 / 60)
for (var k = 0; k < 17; ++k) M(P(S.sp, 0), 'step', 1)
M(P(S.b, 0), 'setTorque', -0)
cp.spaceStep(H(P(S.sp, 1)), 1e308)
)ops"},
    // Found by the long mode: collision functions that change bodies, and a sleep time of 0.
    {"collision functions that step another space and change bodies and shapes from post-step callbacks keep chipmunk's contact graph whole", R"ops(
add('sp', new cp.Space())
WORLD(6, 34)
WORLD(2, 42)
cp.spaceAddCollisionHandler(H(P(S.sp, 3)), 1, 2, null, function(arb, space) { ++__calls; cp.spaceStep(H(P(S.sp, 1)), 1 / 60); return 0; }, null, function(arb, space) { ++__calls; I(function() { add('b', cp.bodyNew(1 / 60, 25)); }); return undefined; })
M(P(S.sp, 1), 'setDefaultCollisionHandler', function(arb, space) { ++__calls; I(function() { cp.bodySetPos(H(P(S.b, 52)), {x: 25, y: 0.1}); }); return true; }, function(arb, space) { ++__calls; I(function() { FREE('sh', 'shapeFree', 2); }); return true; }, function(arb, space) { ++__calls; I(function() { cp.spaceAddCollisionHandler(H(P(S.sp, 53)), 1, 2, function(arb, space) { ++__calls; I(function() { FREE('j', 'constraintFree', 1); }); return false; }, function(arb, space) { ++__calls; I(function() { cp.spaceAddShape(H(P(S.sp, 3)), H(P(S.sh, 2))); }); return 0; }, function(arb, space) { ++__calls; I(function() { M(P(S.sp, 2), 'removeBody', P(S.b, 4)); }); return true; }, function(arb, space) { ++__calls; I(function() { cp.dampedRotarySpringSetDamping(H(P(S.j, 1)), 10); }); return 0; }); }); return undefined; }, null)
for (var k = 0; k < 41; ++k) M(P(S.sp, 0), 'step', 1 / 60)
)ops"},
    {"a polygon or segment wider than chipmunk's contact search can square is refused naming its vertices, box or end, and the space steps on", R"ops(
SLEEPY(7, 34)
WORLD(7, 13)
add('b', new cp.Body(1e-3, 1))
SLEEPY(5, 7)
add('b', cp.bodyNew(3, 25))
add('sh', new cp.PolyShape(P(S.b, 22), [0, 0, 0, 2147483648, 1e308, 0.5, 10, 0], {x: 25, y: 1e-310}))
M(P(S.sp, 2), 'addShape', P(S.sh, 0))
for (var k = 0; k < 11; ++k) cp.spaceStep(H(P(S.sp, 2)), 1 / 60)
var e = []; [function() { new cp.PolyShape(new cp.Body(1, 10), [0, 0, 0, 10, 1e200, 0.5], {x: 0, y: 0}); }, function() { cp.boxShapeNew(cp.bodyNew(1, 10), 1e308, 10); }, function() { cp.boxShapeNew2(cp.bodyNew(1, 10), {l: -1e200, b: -5, r: 1e200, t: 5}); }, function() { cp.segmentShapeNew(cp.bodyNew(1, 10), {x: 0, y: 1e308}, {x: 0, y: 0}, 1); }].forEach(function(f) { try { f(); e.push('made'); } catch (x) { e.push(String(x)); } })
EXPECT(/vertices/.test(e[0]) && /box side/.test(e[1]) && /box/.test(e[2]) && /segment end/.test(e[3]), 'each refused naming its value, not: ' + e.join(' / '))
EXPECT(USABLE(2), 'the space to step on')
SLEEPY(7, 20)
add('sh', new cp.SegmentShape(P(S.b, 38), {x: 1e-3, y: 1e308}, {x: 1e-310, y: 1 / 60}, 25))
M(P(S.sp, 0), 'activateShapesTouchingShape', P(S.sh, 0))
EXPECT(USABLE(0), 'the sleeping world to step on after a query of its shapes')
)ops"},
    {"a post-step callback that sets a space's sleep time to 0, then a body of infinite mass added to a space, loses no memory", R"ops(
WORLD(2, 32)
add('b', cp.bodyNew(Infinity, Infinity))
for (var k = 0; k < 26; ++k) M(P(S.sp, 11), 'step', 1 / 60)
M(P(S.sp, 3), 'addPostStepCallback', function() { ++__calls; cp.spaceSetSleepTimeThreshold(H(P(S.sp, 1)), 0); })
cp.spaceAddBody(H(P(S.sp, 2)), H(P(S.b, 3)))
for (var k = 0; k < 32; ++k) M(P(S.sp, 0), 'step', 1 / 60)
)ops"},
};

void expectRow(ChildRunner& runner, const SequenceRow& row) {
  // The row text is split into operations as the generator's lists are.
  const Outcome outcome = runner.run(splitLines(row.ops));
  const Expected& want = expectedHere(row);
  if (!want.kind) {
    // A row expected to pass reports its failure's kind and detail.
    EXPECT_FALSE(outcome.failed) << row.name << ": " << outcome.kind << "\n" << outcome.detail;
    return;
  }
  // An expected failure must match kind, build and detail phrase; if the row passes instead, the
  // message says its expectation goes.
  EXPECT_TRUE(outcome.failed && outcome.kind == want.kind && outcome.detail.find(want.detail) != std::string::npos)
      << row.name << ": expected " << want.kind << " (" << want.detail << "), got "
      << (outcome.failed ? outcome.kind + "\n" + outcome.detail : std::string("a pass: its expected failure goes"));
}

TEST(PhysicsSequences, ShrunkSequencesThatOnceFailedRunToTheirEnd) {
  // One runner for all rows, run one after the other, so each run's files replace the last.
  ChildRunner runner;
  for (const SequenceRow& row : kSequenceRows) expectRow(runner, row);
}

// A sleeping crate across two segments, pushed from the begin or pre-solve function of a ball's
// contact elsewhere ("when the ball hits, push the crate"): after the step the push has happened,
// and the space steps on.
struct Wake {
  // Run once on the crate c, from the first call of the collision function.
  const char* call;    // on the crate c
  // Checked right after the step in which the call was made.
  const char* effect;  // what holds after the step of the contact
};
// Each push through both interfaces: waking, setting a velocity, an impulse, and a move.
const Wake kWakes[] = {
    {"c.activate()", "!c.isSleeping()"},
    {"cp.bodyActivate(H(c))", "!c.isSleeping()"},
    {"c.setVel({x: 0, y: 50})", "!c.isSleeping() && c.getVel().y > 20"},
    {"cp.bodySetVel(H(c), {x: 0, y: 50})", "!c.isSleeping() && c.getVel().y > 20"},
    {"c.applyImpulse({x: 0, y: 50}, {x: 0, y: 0})", "!c.isSleeping() && c.getVel().y > 20"},
    {"cp.bodyApplyImpulse(H(c), {x: 0, y: 50}, {x: 0, y: 0})", "!c.isSleeping() && c.getVel().y > 20"},
    {"c.setPos({x: 0, y: 40})", "!c.isSleeping() && c.getPos().y > 30"},
    {"cp.bodySetPos(H(c), {x: 0, y: 40})", "!c.isSleeping() && c.getPos().y > 30"},
};
// One expectation per build for each phase, in the same form as a row's.
struct WakeExpected {
  Expected release, sanitizer;
};
// What each phase gives for now, in each build.
const WakeExpected kWakeExpected[2] = {{{}, {}}, {{}, {}}};

// 0: from a begin function, 1: from a pre-solve function.
class PhysicsSequenceWakes : public ::testing::TestWithParam<int> {};

// For each wake, CRATE's crate is checked asleep, a handler for types 1 and 3 (ground and ball) is
// installed in the begin or pre-solve slot, and the space steps until the ball lands, up to 90
// steps, then 60 more.
TEST_P(PhysicsSequenceWakes, ABodyWokenFromACollisionFunctionIsAwakeAfterTheStep) {
  ChildRunner runner;
  const int phase = GetParam();
  for (const Wake& w : kWakes) {
    const std::string name = std::string(w.call) + (phase ? " from pre-solve" : " from begin");
    // asked makes the call happen once, at the ball's first contact, not at each later contact.
    const std::string handler = std::string("function(arb, space) { ++__calls; if (!asked) { asked = true; ") + w.call + "; } return true; }";
    const std::string ops = std::string("CRATE()\n") +
                            "var c = P(S.b, 1), asked = false, seen = false\n"
                            "EXPECT(c.isSleeping(), 'the crate asleep before the ball lands')\n"
                            "M(P(S.sp, 0), 'addCollisionHandler', 1, 3, " + (phase ? "null, " + handler : handler + ", null") + ", null, null)\n"
                            "for (var k = 0; k < 90 && !seen; ++k) { M(P(S.sp, 0), 'step', 1 / 60); if (asked) { seen = true; EXPECT(" + w.effect +
                            ", 'after the step: " + w.effect + "'); } }\n"
                            "EXPECT(seen, 'the ball to land')\n"
                            "for (var k = 0; k < 60; ++k) M(P(S.sp, 0), 'step', 1 / 60)\n"
                            "EXPECT(USABLE(0), 'the space to step on')\n";
    // The row points into name and ops, which live until the end of this loop pass, after
    // expectRow returns.
    const SequenceRow row{name.c_str(), ops.c_str(), kWakeExpected[phase].release, kWakeExpected[phase].sanitizer};
    expectRow(runner, row);
  }
}

// 0 installs the handler as begin, 1 as pre-solve.
INSTANTIATE_TEST_SUITE_P(Phases, PhysicsSequenceWakes, ::testing::Values(0, 1));

// Writes a seed's operations to CC_PHYSICS_SEQUENCE_DUMP, to read or to run by hand.
TEST(PhysicsSequences, DumpsASeed) {
  const char* path = std::getenv("CC_PHYSICS_SEQUENCE_DUMP");
  // Runs only when asked, so the suite never writes a file by default.
  if (!path) GTEST_SKIP() << "set CC_PHYSICS_SEQUENCE_DUMP (and CC_PHYSICS_SEQUENCE_SEED, CC_PHYSICS_SEQUENCE_OPS)";
  std::ofstream file(path, std::ios::trunc);
  // Seed 1 and 250 operations unless set; the file has one operation per line, the child's format.
  file << joinLines(Generator(static_cast<uint64_t>(envNumber("CC_PHYSICS_SEQUENCE_SEED", 1)))
                        .sequence(static_cast<std::size_t>(envNumber("CC_PHYSICS_SEQUENCE_OPS", 250))));
}

// Long mode, on demand: fresh seeds until CC_PHYSICS_SEQUENCE_SECONDS have passed.
TEST(PhysicsSequences, LongMode) {
  const double seconds = envNumber("CC_PHYSICS_SEQUENCE_SECONDS", 0);
  // Skipped unless a positive number of seconds is set.
  if (seconds <= 0) GTEST_SKIP() << "set CC_PHYSICS_SEQUENCE_SECONDS to run";
  const auto count = static_cast<std::size_t>(envNumber("CC_PHYSICS_SEQUENCE_OPS", 2000));
  const double shrinkSeconds = envNumber("CC_PHYSICS_SEQUENCE_SHRINK_SECONDS", 600);
  // Defaults to the clock, so each long run starts at another seed unless one is set.
  uint64_t seed = static_cast<uint64_t>(envNumber("CC_PHYSICS_SEQUENCE_SEED", static_cast<double>(std::time(nullptr))));
  const char* findings = std::getenv("CC_PHYSICS_SEQUENCE_FINDINGS");
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  auto lastPrint = start;
  ChildRunner runner;
  // Failures by the cause of a row the table expects to fail are only named.
  std::set<std::string> known;
  // Causes of rows expected to fail in this build start the set, so a seed failing the same way is
  // only named.
  for (const SequenceRow& row : kSequenceRows)
    if (expectedHere(row).kind) known.insert(causeOf(expectedHere(row).kind, splitLines(row.ops)));
  std::size_t seeds = 0, operations = 0, failures = 0, again = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // The known set grows with each new cause, so a cause found twice in one run is reported in
    // full only once.
    const SeedResult result = runSeed(runner, seed, count, shrinkSeconds, &known);
    ++seeds;
    operations += result.opsRun;
    if (result.failed) {
      ++failures;
      again += result.known ? 1 : 0;
      if (findings) {
        std::ofstream file(findings, std::ios::app);
        // The findings file is opened to append for each failure, so earlier findings stay even if
        // the run is stopped.
        file << "\n### " << result.report;
      }
      // Records the failure and goes on to the next seed until the time is up.
      ADD_FAILURE() << result.report;
    }
    // Seeds follow one another from the first, so the last seed printed and the count give the
    // whole range run.
    ++seed;
    const auto now = std::chrono::steady_clock::now();
    // Progress once a minute, flushed so that it shows while the run goes on.
    if (now - lastPrint > std::chrono::seconds(60)) {
      lastPrint = now;
      std::printf("long mode: %zu seeds, %zu operations, %zu failures, %.0f s\n", seeds, operations, failures,
                  std::chrono::duration<double>(now - start).count());
      std::fflush(stdout);
    }
  }
  std::printf("long mode done: %zu seeds (last %llu), %zu operations run, %zu failures (%zu by a cause already known), %zu causes known\n",
              seeds, static_cast<unsigned long long>(seed - 1), operations, failures, again, known.size());
}

}  // namespace
