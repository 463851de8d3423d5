// The function interface's and the classes' natives of spaces, of the Free functions and of the
// shape and box helpers, and the shims behind them: the step's checks, and frees that never leave
// an object a space or a script object still reaches.
#include <unordered_map>
#include <unordered_set>

#include <chipmunk/chipmunk_structs.h>  // a space's sleeping groups

#include "manual/chipmunk/js_bindings_chipmunk_native.h"

namespace cpjsb {
namespace {

void bodyInit(cpBody*, cpFloat, cpFloat) { refuse("Not available to scripts: bodies are made with bodyNew"); }
void spaceInit(cpSpace*) { refuse("Not available to scripts: spaces are made with spaceNew"); }

// Freeing from the function interface: never an object still in a space or owned by a script object.
template <class T>
bool freeable(T* h, cpSpace* space) {
  if (space) return refuse<bool>("The object is still in a space"), false;
  if (jsb_find_jsobject_for_handle(h)) return refuse<bool>("The object belongs to a script object"), false;
  return true;
}
// chipmunk lists a body's shapes and joints only while they are in a space; those still point
// at the body after it leaves its own. Those in no space are found by their hold on the body.
bool hasShapesOrJoints(cpBody* b) {
  bool any = false;
  cpBodyEachShape(b, [](cpBody*, cpShape*, void* d) { *static_cast<bool*>(d) = true; }, &any);
  cpBodyEachConstraint(b, [](cpBody*, cpConstraint*, void* d) { *static_cast<bool*>(d) = true; }, &any);
  return any;
}
void bodyFree(cpBody* b) {
  if (hasShapesOrJoints(b)) return refuse("The body's shapes or joints are still in a space");
  if (!freeable(b, cpBodyGetSpace(b))) return;
  if (hasAttached(b)) return refuse("The body's shapes or joints still exist: they must be freed first");
  dropBodyUserData(b);
  jsb_forget_handle(b);
  cpBodyFree(b);
}
void shapeFree(cpShape* s) {
  if (!freeable(s, cpShapeGetSpace(s))) return;
  releaseBodies(s, CpKind::Shape);
  jsb_forget_handle(s);
  cpShapeFree(s);
}
void constraintFree(cpConstraint* c) {
  if (!freeable(c, cpConstraintGetSpace(c))) return;
  releaseBodies(c, CpKind::Constraint);
  jsb_forget_handle(c);
  cpConstraintFree(c);
}
template <class T>
const char* freeRefusal(T* h, cpSpace* space) {
  if (space) return "The object is still in a space";
  if (jsb_find_jsobject_for_handle(h)) return "The object belongs to a script object";
  return nullptr;
}
template <>
struct Precheck<shapeFree> {
  static const char* check(cpShape* s) { return freeRefusal(s, cpShapeGetSpace(s)); }
};
template <>
struct Precheck<constraintFree> {
  static const char* check(cpConstraint* c) { return freeRefusal(c, cpConstraintGetSpace(c)); }
};
template <>
struct Precheck<bodyFree> {
  static const char* check(cpBody* b) {
    return hasShapesOrJoints(b) ? "The body's shapes or joints are still in a space" : freeRefusal(b, cpBodyGetSpace(b));
  }
};
void spaceFree(cpSpace* s) {
  // Inside its own step (or the queue run after it) the space is still in use further up.
  if (cpSpaceIsLocked(s) || draining(s)) return refuse("The space is locked: it is inside its step, free it after the step");
  if (!freeable(s, nullptr)) return;
  dropPending(s);
  dropCollisionHandlers(s, true);
  // A space that chipmunk failed on while it was emptied stays (broken), and so does its number.
  if (!emptySpace(s)) return refuse(kChipmunkFailed);
  jsb_forget_handle(s);
  if (!freeEmptiedSpace(s)) refuse(kChipmunkFailed);
}

void initChipmunk() {}
void resetShapeIdCounter() {}
cpFloat momentForSegment(cpFloat m, cpVect a, cpVect b) { return cpMomentForSegment(m, a, b, 0); }

// Spaces: changes while the space is locked stop chipmunk; they are refused.
bool locked(const cpSpace* s) { return cpSpaceIsLocked(const_cast<cpSpace*>(s)) ? refuse<bool>("The space is locked: use addPostStepCallback"), true : false; }
Made<cpSpace> spaceNew() { return {cpSpaceNew()}; }
Made<cpBody> spaceGetStaticBody(const cpSpace* s) { return {cpSpaceGetStaticBody(s)}; }
template <>
constexpr bool kMakesNothing<spaceGetStaticBody> = true;
cpBool spaceGetEnableContactGraph(const cpSpace*) { return cpTrue; }  // always on in chipmunk 7
void spaceSetEnableContactGraph(cpSpace*, cpBool) {}
// Whole numbers of the table, taken as numbers so that the check sees what the script passed.
void spaceSetIterations(cpSpace* s, cpFloat n) {
  if (!outside(Value::Iterations, n)) cpSpaceSetIterations(s, static_cast<int>(n));
}
// chipmunk pools an arbiter once `stamp - arb->stamp >= persistence`: with 0 that holds in the very
// step that threads the arbiter on its bodies' contact lists, and a later sleep or wake of those
// bodies walks an arbiter chipmunk has since given to another pair.
void spaceSetCollisionPersistence(cpSpace* s, cpFloat n) {
  if (!outside(Value::CollisionPersistence, n)) cpSpaceSetCollisionPersistence(s, static_cast<cpTimestamp>(n));
}
// With sleeping switched off chipmunk's step neither wakes a sleeping body that a moving one
// touches nor unthreads their contact, yet threads it on both bodies again in every step: the
// second time it finds the contact still listed (its "dangling contact graph pointers"). So the
// switch wakes every sleeping group first; a space without sleeping has no sleeping body. A body
// woken while its space is locked (in a collision function) gets its contacts back, still listed
// on it, in the middle of the step, and the step lists them again: that switch is refused.
// A threshold of 0 is kept as the smallest positive number: chipmunk puts a group to sleep when
// no body in it has idled less than the threshold, and a kinematic body's idle time stays 0, so at
// 0 it would take such a body for a sleeper (and stop the step). A moving body idles at least one
// time step before it sleeps either way.
constexpr cpFloat kLeastThreshold = 4.9406564584124654e-324;
cpFloat spaceGetSleepTimeThreshold(const cpSpace* s) {
  const cpFloat t = cpSpaceGetSleepTimeThreshold(s);
  return t == kLeastThreshold ? 0 : t;
}
void spaceSetSleepTimeThreshold(cpSpace* s, cpFloat t) {
  if (outside(Value::SleepTimeThreshold, t)) return;
  if (t == 0) t = kLeastThreshold;
  if (!(t < INFINITY)) {
    // Each wake takes its group off the list; a root chipmunk would not wake stops the walk.
    for (int n = s->sleepingComponents->num; n > 0 && s->sleepingComponents->num == n; --n)
      cpBodyActivate(static_cast<cpBody*>(s->sleepingComponents->arr[n - 1]));
  }
  cpSpaceSetSleepTimeThreshold(s, t);
}
// chipmunk's sleeping and contact graph take every moving body a space's shapes and joints hold
// to be in that space: one that is in another space or none (removed while its shapes stayed) is
// put to sleep in, or woken into, the wrong space's lists, which chipmunk does not check.
bool movesInSpace(const cpBody* b, const cpSpace* s) {
  return !b || cpBodyGetType(const_cast<cpBody*>(b)) != CP_BODY_TYPE_DYNAMIC || cpBodyGetSpace(b) == s;
}
const char* const kStrayBody = "The step is refused: a shape or joint of the space holds a moving body that is not in the space";

// What a space holds changes only through additions and removals, so the answer is kept until the
// next one anywhere: a space that steps without such changes is not walked again.
struct StrayAnswer {
  std::uint64_t epoch = 0;
  bool known = false;
  bool ok = true;
};
std::unordered_map<const cpSpace*, StrayAnswer>& strayAnswers() {
  static auto* m = new std::unordered_map<const cpSpace*, StrayAnswer>();
  return *m;
}
}  // namespace
void forgetStrayAnswer(const cpSpace* space) { strayAnswers().erase(space); }
namespace {
// The space's joints, and those of its sleeping groups (out of its list), each once.
struct Joints {
  std::vector<cpConstraint*> list;
  std::unordered_set<cpConstraint*> seen;
  void add(cpConstraint* c) {
    if (seen.insert(c).second) list.push_back(c);
  }
};
// Null, kStrayBody, or kChipmunkFailed (the walk's own recovery point caught a failed check).
const char* strayRefusal(cpSpace* s) {
  StrayAnswer& answer = strayAnswers()[s];
  if (answer.known && answer.epoch == membershipEpoch()) return answer.ok ? nullptr : kStrayBody;
  Joints found;
  bool ok = true;
  const bool walked = cpguard::contain(culpritsOf(s, CpKind::Space), [&] {
    cpSpaceEachConstraint(s, [](cpConstraint* c, void* d) { static_cast<Joints*>(d)->add(c); }, &found);
    cpSpaceEachBody(s, [](cpBody* b, void* d) {
      if (!cpBodyIsSleeping(b)) return;
      cpBodyEachConstraint(b, [](cpBody*, cpConstraint* c, void* d) { static_cast<Joints*>(d)->add(c); }, d);
    }, &found);
    for (cpConstraint* c : found.list)
      if (!movesInSpace(cpConstraintGetBodyA(c), s) || !movesInSpace(cpConstraintGetBodyB(c), s)) ok = false;
    struct Check {
      cpSpace* space;
      bool* ok;
    } check{s, &ok};
    cpSpaceEachShape(s, [](cpShape* shape, void* d) {
      auto* c = static_cast<Check*>(d);
      if (!movesInSpace(cpShapeGetBody(shape), c->space)) *c->ok = false;
    }, &check);
  });
  if (!walked) return kChipmunkFailed;
  answer = {membershipEpoch(), true, ok};
  return ok ? nullptr : kStrayBody;
}

// chipmunk integrates every awake body of the space and stops on the first that it cannot
// simulate (a moving body whose mass, moment or their inverses are unusable, motion that is not
// finite or overflows in the step), and takes a body whose idle time sums to Infinity for a static
// one. The step is refused naming that body, and the space stays usable: the script can mend the
// body or take it out and step again.
const char* unsimulableRefusal(cpSpace* s, cpFloat dt) {
  const cpArray* bodies = s->dynamicBodies;
  const cpdomain::StepTerms terms = cpdomain::stepTerms(s, dt);
  for (int i = 0; i < bodies->num; ++i) {
    auto* b = static_cast<cpBody*>(bodies->arr[i]);
    if (const char* fault = cpdomain::stepFault(b, terms)) {
      static std::string text;
      text = "The step is refused: body " + std::to_string(jsb_handle_id(b, CpKind::Body)) + " of the space has " + fault +
             " (mend it or take it out of the space, then step again)";
      return text.c_str();
    }
  }
  return nullptr;
}

// chipmunk checks the rest itself (joints it cannot solve, contacts that overflow), and its failed
// checks come back as the step's error.
void spaceStep(cpSpace* s, cpFloat dt) {
  // A step inside a step would run the inner space's callbacks and queue under the outer's.
  if (insideStep()) return refuse(kStepInsideStep);
  if (locked(s) || outside(Value::TimeStep, dt)) return;
  if (dt == 0) return;  // chipmunk steps nothing
  if (const char* refusal = cpdomain::timeStepFault(dt, s->curr_dt)) return refuse(refusal);
  if (const char* refusal = strayRefusal(s)) return refuse(refusal);
  if (const char* refusal = unsimulableRefusal(s, dt)) return refuse(refusal);
  // The space's script object stays alive while it steps: a finalizer must not free it mid-step.
  // The root has a destructor, so the step has a recovery point of its own below it.
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  JS::RootedObject keep(cx, jsb_find_jsobject_for_handle(s));
  bool stepped;
  {
    StepScope inStep;
    stepped = cpguard::contain(culpritsOf(s, CpKind::Space), [&] { cpSpaceStep(s, dt); });
  }
  if (!stepped) {
    dropPending(s);
    return refuse(kChipmunkFailed);
  }
  // What the step's script functions asked for, and the post-step functions, in their order.
  runPending(s);
}
cpShape* spacePointQueryFirst(cpSpace* s, cpVect p, unsigned int layers, int group) {
  return cpcompat::nearestPointQueryNearest(s, p, 0, layers, group, nullptr);
}
// The space keeps its bounding-box tree. chipmunk's spatial hash walks every cell a box covers, on
// every step and query, with cell numbers cut to int: a small cell, a large shape, a long segment
// query or a body far out would hold the engine thread without end. Both indexes find the same
// pairs and shapes; only their speed differs.
void spaceUseSpatialHash(cpSpace*, cpFloat dim, int count) {
  if (!(dim > 0) || count <= 0) return refuse("The cell size and count must be positive");
}
// chipmunk 7 dropped the call: the bodies of the shapes that a shape query finds are woken.
void spaceActivateShapesTouchingShape(cpSpace* s, cpShape* shape) {
  // The query collides the shape with those it touches, which places it by its body.
  if (!cpShapeGetBody(shape)) return refuse(kNoBody);
  cpSpaceShapeQuery(s, shape, [](cpShape* touching, cpContactPointSet*, void*) { cpBodyActivate(cpShapeGetBody(touching)); }, nullptr);
}


// The Free functions of the function interface also take what is broken and no script object
// owns: a broken space (retired: freed when its objects point at nothing outside it), or an
// object cut off from a broken space that went (freed). Anything else goes the usual way, whose
// refusals say why.
template <CpKind K, auto F>
bool freeNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc == 1 && args[0].isNumber()) {
    uint32_t id;
    void* handle = toId(cx, args[0], &id) ? jsb_handle_for_id(id, K) : nullptr;
    if (!handle) JS_ClearPendingException(cx);
    if (handle && cpguard::isBroken(handle) && !jsb_find_jsobject_for_handle(handle)) {
      bool freed = false;
      if constexpr (K == CpKind::Space) {
        auto* space = static_cast<cpSpace*>(handle);
        // A broken space stays locked when chipmunk failed inside its step; what matters is that
        // no call on it is still running further up (a callback of its step).
        if (!cpguard::inUse(space) && !draining(space)) {
          dropCollisionHandlers(space, true);
          jsb_forget_handle(space);
          retireBrokenSpace(space);
          freed = true;
        }
      } else {
        freed = freeOrphan(handle, K);
      }
      if (freed) {
        args.rval().setUndefined();
        return true;
      }
    }
  }
  // A space's own free is refused inside its step; the other frees pass the gate.
  return Native<F, false, K != CpKind::Space>::function(cx, argc, vp);
}


const GenRow kRows[] = {
    CP_FN("areaForCircle", cpAreaForCircle),
    CP_FN("areaForSegment", cpAreaForSegment),
    CP_FN("bBArea", cpBBArea),
    CP_FN("bBClampVect", cpBBClampVect),
    CP_FN("bBContainsBB", cpBBContainsBB),
    CP_FN("bBContainsVect", cpBBContainsVect),
    CP_FN("bBExpand", cpBBExpand),
    CP_FN("bBIntersects", cpBBIntersects),
    CP_FN("bBIntersectsSegment", cpBBIntersectsSegment),
    CP_FN("bBMerge", cpBBMerge),
    CP_FN("bBMergedArea", cpBBMergedArea),
    CP_FN("bBNew", cpBBNew),
    CP_FN("bBNewForCircle", cpBBNewForCircle),
    CP_FN("bBSegmentQuery", cpBBSegmentQuery),
    CP_FN("bBWrapVect", cpBBWrapVect),
    CP_FN("bodyDestroy", notForScripts<cpBody>),
    {"bodyFree", freeNative<CpKind::Body, bodyFree>, Native<bodyFree>::kArity, -1, nullptr, nullptr, nullptr, 0, true},
    CP_FN("bodyInit", bodyInit),
    CP_FN("bodyInitStatic", notForScripts<cpBody>),
    CP_FN("constraintDestroy", notForScripts<cpConstraint>),
    {"constraintFree", freeNative<CpKind::Constraint, constraintFree>, Native<constraintFree>::kArity, -1, nullptr, nullptr, nullptr, 0, true},
    CP_FN("initChipmunk", initChipmunk),
    CP_FN("momentForBox", cpMomentForBox),
    CP_FN("momentForBox2", cpMomentForBox2),
    CP_FN("momentForCircle", cpMomentForCircle),
    CP_FN("momentForSegment", momentForSegment),
    CP_FN("resetShapeIdCounter", resetShapeIdCounter),
    CP_FN("shapeDestroy", notForScripts<cpShape>),
    {"shapeFree", freeNative<CpKind::Shape, shapeFree>, Native<shapeFree>::kArity, -1, nullptr, nullptr, nullptr, 0, true},
    CP_CHG("spaceActivateShapesTouchingShape", spaceActivateShapesTouchingShape, kSpace, "activateShapesTouchingShape"),
    CP_ROW("spaceContainsBody", cpSpaceContainsBody, kSpace, "containsBody"),
    CP_ROW("spaceContainsConstraint", cpSpaceContainsConstraint, kSpace, "containsConstraint"),
    CP_ROW("spaceContainsShape", cpSpaceContainsShape, kSpace, "containsShape"),
    CP_FN("spaceDestroy", notForScripts<cpSpace>),
    {"spaceFree", freeNative<CpKind::Space, spaceFree>, Native<spaceFree>::kArity, -1, nullptr, nullptr},
    CP_ROW("spaceGetCollisionBias", cpSpaceGetCollisionBias, kSpace, "getCollisionBias"),
    CP_ROW("spaceGetCollisionPersistence", cpSpaceGetCollisionPersistence, kSpace, "getCollisionPersistence"),
    CP_ROW("spaceGetCollisionSlop", cpSpaceGetCollisionSlop, kSpace, "getCollisionSlop"),
    CP_ROW("spaceGetCurrentTimeStep", cpSpaceGetCurrentTimeStep, kSpace, "getCurrentTimeStep"),
    CP_ROW("spaceGetDamping", cpSpaceGetDamping, kSpace, "getDamping"),
    CP_ROW("spaceGetEnableContactGraph", spaceGetEnableContactGraph, kSpace, "getEnableContactGraph"),
    CP_ROW("spaceGetGravity", cpSpaceGetGravity, kSpace, "getGravity"),
    CP_ROW("spaceGetIdleSpeedThreshold", cpSpaceGetIdleSpeedThreshold, kSpace, "getIdleSpeedThreshold"),
    CP_ROW("spaceGetIterations", cpSpaceGetIterations, kSpace, "getIterations"),
    CP_ROW("spaceGetSleepTimeThreshold", spaceGetSleepTimeThreshold, kSpace, "getSleepTimeThreshold"),
    CP_ROW("spaceGetStaticBody", spaceGetStaticBody, kSpace, "getStaticBody"),
    CP_FN("spaceInit", spaceInit),
    CP_ROW("spaceIsLocked", cpSpaceIsLocked, kSpace, "isLocked"),
    CP_FN("spaceNew", spaceNew),
    CP_ROW("spacePointQueryFirst", spacePointQueryFirst, kSpace, "pointQueryFirst"),
    CP_SET("spaceSetCollisionBias", (setChecked<Value::CollisionBias, cpSpace, cpFloat, cpSpaceSetCollisionBias>), kSpace, "setCollisionBias", Value::CollisionBias),
    CP_SET("spaceSetCollisionPersistence", spaceSetCollisionPersistence, kSpace, "setCollisionPersistence", Value::CollisionPersistence),
    CP_SET("spaceSetCollisionSlop", (setChecked<Value::CollisionSlop, cpSpace, cpFloat, cpSpaceSetCollisionSlop>), kSpace, "setCollisionSlop", Value::CollisionSlop),
    CP_SET("spaceSetDamping", (setChecked<Value::Damping, cpSpace, cpFloat, cpSpaceSetDamping>), kSpace, "setDamping", Value::Damping),
    CP_ROW("spaceSetEnableContactGraph", spaceSetEnableContactGraph, kSpace, "setEnableContactGraph"),
    CP_SET("spaceSetGravity", (setChecked<Value::Gravity, cpSpace, cpVect, cpSpaceSetGravity>), kSpace, "setGravity", Value::Gravity),
    CP_SET("spaceSetIdleSpeedThreshold", (setChecked<Value::IdleSpeedThreshold, cpSpace, cpFloat, cpSpaceSetIdleSpeedThreshold>), kSpace, "setIdleSpeedThreshold", Value::IdleSpeedThreshold),
    CP_SET("spaceSetIterations", spaceSetIterations, kSpace, "setIterations", Value::Iterations),
    CP_SET("spaceSetSleepTimeThreshold", spaceSetSleepTimeThreshold, kSpace, "setSleepTimeThreshold", Value::SleepTimeThreshold),
    {"spaceStep", Native<spaceStep>::function, 2, kSpace, "step", Native<spaceStep>::method, Native<spaceStep, false, false, Value::TimeStep>::kValues, 1, false},
    CP_CHG("spaceUseSpatialHash", spaceUseSpatialHash, kSpace, "useSpatialHash"),
};

}  // namespace

const GenRow* spaceRows(std::size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace cpjsb
