// The function interface of `cp` (one native per chipmunk function, handles as script numbers)
// and the matching members of the `cp` classes (handles as script objects), both made from one
// table: each row names the chipmunk function, or a shim where chipmunk 7 renamed or dropped it,
// and the natives are derived from the function's own signature.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <chipmunk/chipmunk_structs.h>
#include <js/Conversions.h>
#include <js/Object.h>  // JS::GetClass

#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_values.h"
#include "physics/cp_compat.h"
#include "physics/cp_domain.h"

namespace cpjsb {
namespace {

// A shim that refuses its call (chipmunk would stop the process, or the call has no meaning for
// a script) leaves its message here; the native raises it.
const char* g_refusal = nullptr;
template <class R = void>
R refuse(const char* message) {
  g_refusal = message;
  if constexpr (!std::is_void<R>::value) return R{};
}
// One per native call: a native that a script runs from inside another's chipmunk call (a step's
// post-step callback) leaves the outer call's refusal as it found it.
struct RefusalScope {
  const char* saved = g_refusal;
  RefusalScope() { g_refusal = nullptr; }
  ~RefusalScope() { g_refusal = saved; }
  RefusalScope(const RefusalScope&) = delete;
  RefusalScope& operator=(const RefusalScope&) = delete;
};

// A shim whose own recovery point caught a failed check of chipmunk leaves this refusal: the
// native raises chipmunk's message.
const char kChipmunkFailed[] = "chipmunk failed a check";
// Raises the refusal a shim left, named after the native that the script called.
bool raiseRefusal(JSContext* cx, const JS::CallArgs& args, bool method) {
  const std::string name = calleeName(cx, args, method);
  if (g_refusal == kChipmunkFailed) return failureError(cx, name.c_str());
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, name.c_str(), "%s : %s", name.c_str(), g_refusal);
}

// ---- argument and result conversions by C type ------------------------------------------------
enum class Iface { Numbers, Objects };

template <class T> struct Kind;
template <> struct Kind<cpSpace> { static constexpr CpKind kind = CpKind::Space; static constexpr int row = kSpace; };
template <> struct Kind<cpBody> { static constexpr CpKind kind = CpKind::Body; static constexpr int row = kBody; };
template <> struct Kind<cpShape> { static constexpr CpKind kind = CpKind::Shape; static constexpr int row = kShape; };
template <> struct Kind<cpConstraint> { static constexpr CpKind kind = CpKind::Constraint; static constexpr int row = kConstraint; };
template <> struct Kind<cpArbiter> { static constexpr CpKind kind = CpKind::Arbiter; static constexpr int row = kArbiter; };

template <class T, class = void>
struct Conv {
  static bool from(JSContext* cx, JS::HandleValue v, Iface, T* out) {
    double d;
    if (!JS::ToNumber(cx, v, &d)) return false;
    if constexpr (std::is_floating_point<T>::value) {
      *out = d;
    } else {
      // Saturated first: a double beyond long long's range does not convert.
      if (!std::isfinite(d)) d = 0;
      else if (d >= 9.2e18) d = 9.2e18;
      else if (d <= -9.2e18) d = -9.2e18;
      *out = static_cast<T>(static_cast<long long>(d));
    }
    return true;
  }
  static JS::Value to(JSContext*, Iface, T v) {
    if constexpr (std::is_same<T, cpBool>::value) return JS::BooleanValue(v != 0);
    else return JS::NumberValue(JS::CanonicalizeNaN(static_cast<double>(v)));
  }
};
template <>
struct Conv<cpVect> {
  static bool from(JSContext* cx, JS::HandleValue v, Iface, cpVect* out) { return jsval_to_cpVect(cx, v, out); }
  static JS::Value to(JSContext* cx, Iface, cpVect v) { return cpVect_to_jsval(cx, v); }
};
template <>
struct Conv<cpBB> {
  static bool from(JSContext* cx, JS::HandleValue v, Iface, cpBB* out) { return jsval_to_cpBB(cx, v, out); }
  static JS::Value to(JSContext* cx, Iface, cpBB v) { return cpBB_to_jsval(cx, v); }
};
template <class P>
struct Conv<P*, std::void_t<decltype(Kind<std::remove_const_t<P>>::kind)>> {
  using T = std::remove_const_t<P>;
  static bool from(JSContext* cx, JS::HandleValue v, Iface iface, P** out) {
    T* h = nullptr;
    if (iface == Iface::Numbers) {
      if (!argHandle<Kind<T>::kind>(cx, v, &h)) return false;
    } else {
      void* raw;
      if (!jsval_to_c_class(cx, v, &raw)) return false;
      h = static_cast<T*>(raw);
      if (!jsb_known_handle_id(h, Kind<T>::kind)) return SCRIPTHOST_BINDING_ERROR(cx, "Not a physics object of the expected kind");
    }
    if constexpr (std::is_same<T, cpArbiter>::value) {
      if (!arbiterActive(h)) return SCRIPTHOST_BINDING_ERROR(cx, "The arbiter is no longer reported by chipmunk");
    }
    *out = h;
    return true;
  }
  // Only registered handles go out: a pointer chipmunk still holds to something freed since
  // (a shape's body, a constraint's bodies) gives null rather than a new wrapper around it.
  static JS::Value to(JSContext* cx, Iface iface, P* h) {
    T* t = const_cast<T*>(h);
    if (!t || !jsb_known_handle_id(t, Kind<T>::kind)) return JS::NullValue();
    if (iface == Iface::Numbers) return idValue(t, Kind<T>::kind);
    return wrap(cx, t, Kind<T>::row);
  }
};

// A result that chipmunk has just made: registered under its kind before it goes out.
template <class T>
struct Made {
  T* handle;
};
template <class T>
struct Conv<Made<T>> {
  static JS::Value to(JSContext* cx, Iface iface, Made<T> m) {
    if (!m.handle) return JS::NullValue();
    jsb_handle_id(m.handle, Kind<T>::kind);
    // A new shape or joint holds its bodies from now on.
    if constexpr (std::is_same<T, cpShape>::value || std::is_same<T, cpConstraint>::value)
      keepBodies(m.handle, Kind<T>::kind);
    return Conv<T*>::to(cx, iface, m.handle);
  }
};

template <class T>
struct IsMade : std::false_type {};
template <class T>
struct IsMade<Made<T>> : std::true_type {};
// Functions whose result is registered on first sight but made by nobody (a space's static body).
template <auto F>
constexpr bool kMakesNothing = false;

// The objects at stake in a call, from its handle arguments, gathered once every argument is
// converted: a getter or valueOf of a later argument may have freed or broken an earlier one.
enum class Stake { Usable, Broken, Freed };
template <class T>
Stake addCulpritOf([[maybe_unused]] const T& v, [[maybe_unused]] cpguard::Culprits* culprits) {
  if constexpr (std::is_pointer<T>::value) {
    using P = std::remove_const_t<std::remove_pointer_t<T>>;
    if constexpr (std::is_same<P, cpSpace>::value || std::is_same<P, cpBody>::value || std::is_same<P, cpShape>::value ||
                  std::is_same<P, cpConstraint>::value || std::is_same<P, cpArbiter>::value) {
      auto* h = const_cast<P*>(v);
      // A freed handle's memory is not read, not even for its space.
      if (h && !jsb_known_handle_id(h, Kind<P>::kind)) return Stake::Freed;
      addCulprits(culprits, h, Kind<P>::kind);
      return taintedFast(h, Kind<P>::kind) ? Stake::Broken : Stake::Usable;
    }
  }
  return Stake::Usable;
}
// The worst stake of the handles, Freed before Broken.
template <class Tuple>
Stake culpritsOfValues(const Tuple& values, cpguard::Culprits* culprits) {
  Stake worst = Stake::Usable;
  std::apply([&](const auto&... v) { ((worst = std::max(worst, addCulpritOf(v, culprits))), ...); }, values);
  return worst;
}
bool stakeError(JSContext* cx, Stake stake, const std::string& function) {
  return stake == Stake::Freed ? freedError(cx, function.c_str()) : brokenError(cx, function.c_str());
}

template <class... A, std::size_t... I>
bool convertAll([[maybe_unused]] JSContext* cx, [[maybe_unused]] const JS::CallArgs& args,
                [[maybe_unused]] unsigned first, [[maybe_unused]] Iface iface, [[maybe_unused]] std::tuple<A...>& out,
                std::index_sequence<I...>) {
  bool ok = true;
  // Every argument is attempted, as the hand-written natives do.
  ((ok = Conv<A>::from(cx, args[first + I], iface, &std::get<I>(out)) && ok), ...);
  return ok;
}

bool bodyIsSane(const cpBody* b) { return cpdomain::bodySound(b); }
// chipmunk checks the whole body after each change: a body whose motion overflowed in the running
// step (the body of a collision function) takes no change here. Nothing mends it: chipmunk's next
// check of it fails and breaks its space.
template <class T>
bool saneValue(const T& v) {
  if constexpr (std::is_same<T, cpBody*>::value) return bodyIsSane(v);
  else return true;
}
constexpr const char* kInsaneBody = "The body's motion overflowed in this step: it takes no change until the step is over";

// kFinite: chipmunk checks the whole body after each change of it, so a call that changes a body
// whose motion is no longer finite is refused (the values themselves are the shims' to check).
template <auto F, bool kFinite = false>
struct Native;
template <class R, class... A, R (*F)(A...), bool kFinite>
struct Native<F, kFinite> {
  static constexpr unsigned kArity = sizeof...(A);

  static bool finish(JSContext* cx, const JS::CallArgs& args, Iface iface, std::tuple<std::decay_t<A>...>& values) {
    const bool method = iface == Iface::Objects;
    RefusalScope refusals;
    cpguard::Culprits culprits;
    if (Stake stake = culpritsOfValues(values, &culprits); stake != Stake::Usable)
      return stakeError(cx, stake, calleeName(cx, args, method));
    if constexpr (IsMade<R>::value && !kMakesNothing<F>) {
      if (creationRefused(cx, calleeName(cx, args, method).c_str())) return false;
    }
    if constexpr (kFinite) {
      const bool sane = std::apply([](const auto&... v) { return (saneValue(v) && ...); }, values);
      if (!sane) g_refusal = kInsaneBody;
      if (g_refusal) return raiseRefusal(cx, args, method);
    }
    // The shims hold nothing with a destructor across their calls into chipmunk (those that do
    // set recovery points of their own), so the call runs under one recovery point.
    if constexpr (std::is_void<R>::value) {
      if (!cpguard::contain(culprits, [&] { std::apply(F, values); }))
        return failureError(cx, calleeName(cx, args, method).c_str());
      if (g_refusal) return raiseRefusal(cx, args, method);
      // A collision function that threw during a step: its error ends the step's call.
      if (JS_IsExceptionPending(cx)) return false;
      args.rval().setUndefined();
    } else {
      R r{};
      if (!cpguard::contain(culprits, [&] { r = std::apply(F, values); }))
        return failureError(cx, calleeName(cx, args, method).c_str());
      if (g_refusal) return raiseRefusal(cx, args, method);
      if (JS_IsExceptionPending(cx)) return false;
      args.rval().set(Conv<R>::to(cx, iface, r));
    }
    return true;
  }

  // cp.name(handle numbers and values...)
  static bool function(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != kArity) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
    std::tuple<std::decay_t<A>...> values;
    if (!convertAll(cx, args, 0, Iface::Numbers, values, std::index_sequence_for<A...>{}))
      return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
    return finish(cx, args, Iface::Numbers, values);
  }

  // object.name(values...): the first parameter is this object's handle.
  static bool method(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.thisv().isObject()) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
    if (argc + 1 != kArity) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
    using Self = std::tuple_element_t<0, std::tuple<A...>>;
    std::tuple<std::decay_t<A>...> values;
    JS::RootedValue self(cx, args.thisv());
    // The handle's kind is checked before anything reads it as a Self.
    std::remove_pointer_t<Self>* raw;
    if (!thisHandle(cx, args, &raw)) return false;
    if (!Conv<Self>::from(cx, self, Iface::Objects, &std::get<0>(values))) return false;
    bool ok = true;
    methodArgs(cx, args, values, &ok, std::make_index_sequence<kArity - 1>{});
    if (!ok) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
    return finish(cx, args, Iface::Objects, values);
  }
  template <std::size_t... I>
  static void methodArgs([[maybe_unused]] JSContext* cx, [[maybe_unused]] const JS::CallArgs& args,
                         [[maybe_unused]] std::tuple<std::decay_t<A>...>& values, [[maybe_unused]] bool* ok,
                         std::index_sequence<I...>) {
    ((*ok = Conv<std::tuple_element_t<I + 1, std::tuple<A...>>>::from(cx, args[I], Iface::Objects, &std::get<I + 1>(values)) && *ok), ...);
  }

  // new cp.Class(values...): the result is owned by its script object.
  template <int kRow>
  static bool constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (argc != kArity) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
    std::tuple<std::decay_t<A>...> values;
    if (!convertAll(cx, args, 0, Iface::Objects, values, std::index_sequence_for<A...>{}))
      return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
    RefusalScope refusals;
    cpguard::Culprits culprits;
    if (Stake stake = culpritsOfValues(values, &culprits); stake != Stake::Usable)
      return stakeError(cx, stake, calleeName(cx, args, false));
    if (creationRefused(cx, calleeName(cx, args, false).c_str())) return false;
    R made{};
    if (!cpguard::contain(culprits, [&] { made = std::apply(F, values); }))
      return failureError(cx, calleeName(cx, args, false).c_str());
    if (g_refusal) return raiseRefusal(cx, args, false);
    using T = std::remove_pointer_t<decltype(made.handle)>;
    JSObject* obj = newOwned(cx, kRow, made.handle, Kind<T>::kind);
    if (!obj) {
      // The engine's error (out of memory) is pending; the new object goes with it.
      jsb_forget_handle(made.handle);
      if constexpr (std::is_same<T, cpShape>::value) cpShapeFree(made.handle);
      else cpConstraintFree(made.handle);
      return false;
    }
    args.rval().setObject(*obj);
    return true;
  }
};

// ---- shims: the older calls' meaning on chipmunk 7, and the checks chipmunk would abort on ----
bool isShape(const cpShape* s, cpShapeType type) { return s->klass->type == type; }
bool badIndex(const cpArbiter* arb, int i) { return i < 0 || i >= cpArbiterGetCount(arb); }

cpFloat arbiterGetDepth(const cpArbiter* arb, int i) { return badIndex(arb, i) ? refuse<cpFloat>("Index error: no such contact") : cpArbiterGetDepth(arb, i); }
cpVect arbiterGetNormal(const cpArbiter* arb, int i) { return badIndex(arb, i) ? refuse<cpVect>("Index error: no such contact") : cpArbiterGetNormal(arb); }
cpVect arbiterGetPoint(const cpArbiter* arb, int i) { return badIndex(arb, i) ? refuse<cpVect>("Index error: no such contact") : cpArbiterGetPointA(arb, i); }
void arbiterIgnore(cpArbiter* arb) { cpArbiterIgnore(arb); }

// A value of the domain table: refused outside its range, named after it.
using cpdomain::Value;
template <class V>
bool outside(Value d, const V& v) {
  if (cpdomain::admits(d, v)) return false;
  refuse(cpdomain::refusal(d));
  return true;
}
template <Value D, class T, class V, void (*Set)(T*, V)>
void setChecked(T* h, V v) {
  if (!outside(D, v)) Set(h, v);
}
// The values of a call, each against its own row; the first outside is refused.
template <Value... D, class... V>
bool allInside(const V&... v) {
  return !(outside(D, v) || ...);
}

// Bodies: chipmunk 7 asserts on masses and moments out of range and on the wrong body types.
Made<cpBody> bodyNew(cpFloat m, cpFloat i) {
  if (!allInside<Value::NewMass, Value::NewMoment>(m, i)) return {nullptr};
  return {cpcompat::bodyNew(m, i)};
}
Made<cpBody> bodyNewStatic() { return {cpBodyNewStatic()}; }
bool solvable(cpConstraint* c);
// Inside a step (a collision function), chipmunk prepares the body's joints after the change and
// before anything can refuse the step: a mass or moment that leaves one of them unsolvable is put
// back and refused.
template <void (*Set)(cpBody*, cpFloat), cpFloat (*Get)(const cpBody*)>
void setInertia(cpBody* b, cpFloat value) {
  const cpFloat before = Get(b);
  Set(b, value);
  cpSpace* space = cpBodyGetSpace(b);
  if (!space || !cpSpaceIsLocked(space)) return;
  bool ok = true;
  cpBodyEachConstraint(b, [](cpBody*, cpConstraint* c, void* d) { *static_cast<bool*>(d) = *static_cast<bool*>(d) && solvable(c); }, &ok);
  if (ok) return;
  Set(b, before);
  refuse("The change would leave a joint of the body unsolvable in the running step");
}
void bodySetMass(cpBody* b, cpFloat m) {
  if (!bodyIsSane(b)) return refuse(kInsaneBody);
  if (cpBodyGetType(b) != CP_BODY_TYPE_DYNAMIC) return refuse("The mass of a static body cannot be set");
  if (outside(Value::Mass, m)) return;
  setInertia<cpBodySetMass, cpBodyGetMass>(b, m);
}
void bodySetMoment(cpBody* b, cpFloat i) {
  if (!bodyIsSane(b)) return refuse(kInsaneBody);
  if (outside(Value::Moment, i)) return;
  setInertia<cpBodySetMoment, cpBodyGetMoment>(b, i);
}
void bodyActivateStatic(cpBody* b, cpShape* filter) {
  if (cpBodyGetType(b) != CP_BODY_TYPE_STATIC) return refuse("The body is not static");
  cpBodyActivateStatic(b, filter);
}
// A sleeping body's shapes move between its space's indexes, so they must all be in that space.
bool canSleep(cpBody* b) {
  cpSpace* s = cpBodyGetSpace(b);
  if (cpBodyGetType(b) != CP_BODY_TYPE_DYNAMIC || !s || cpSpaceIsLocked(s) || !(cpSpaceGetSleepTimeThreshold(s) < INFINITY))
    return false;
  struct Check {
    cpSpace* space;
    bool ok;
  } check{s, true};
  cpBodyEachShape(b, [](cpBody*, cpShape* shape, void* d) {
    auto* c = static_cast<Check*>(d);
    c->ok = c->ok && cpShapeGetSpace(shape) == c->space;
  }, &check);
  return check.ok;
}
// chipmunk's contact graph takes the bodies a joint joins to be in one sleeping group or awake
// together: a dynamic body joined to the sleeper must already sleep in the group it joins.
bool joinedSleepTogether(cpBody* b, cpBody* group) {
  struct Check {
    cpBody* root;
    bool ok;
  } check{group ? group->sleeping.root : nullptr, true};
  cpBodyEachConstraint(b, [](cpBody* body, cpConstraint* c, void* d) {
    auto* k = static_cast<Check*>(d);
    cpBody* other = cpConstraintGetBodyA(c) == body ? cpConstraintGetBodyB(c) : cpConstraintGetBodyA(c);
    if (!other || cpBodyGetType(other) != CP_BODY_TYPE_DYNAMIC) return;
    if (other == body || !k->root || !cpBodyIsSleeping(other) || other->sleeping.root != k->root) k->ok = false;
  }, &check);
  return check.ok;
}
// chipmunk unthreads a contact from its bodies' lists at the next step only when both are awake,
// and pools it once it is stale unless both sleep (or are static): a contact between the sleeper
// and a body that stays awake (moving or kinematic) would go back to the pool while still listed
// on the sleeper, and the sleeper's next wake would walk it as another pair's contact, or free
// that pair's contact buffer. The bodies it touches must be static or asleep in the group joined.
bool touchingSleepTogether(cpBody* b, cpBody* group) {
  struct Check {
    cpBody* root;
    bool ok;
  } check{group ? group->sleeping.root : nullptr, true};
  cpBodyEachArbiter(b, [](cpBody* body, cpArbiter* arb, void* d) {
    auto* k = static_cast<Check*>(d);
    cpBody* first;
    cpBody* second;
    cpArbiterGetBodies(arb, &first, &second);
    cpBody* other = first == body ? second : first;
    if (cpBodyGetType(other) == CP_BODY_TYPE_STATIC) return;
    if (!k->root || !cpBodyIsSleeping(other) || other->sleeping.root != k->root) k->ok = false;
  }, &check);
  return check.ok;
}
// chipmunk joins a sleeping group through its root and wakes the whole group in the root's space:
// a group of another space would put its bodies into the wrong space's lists. A body that sleeps
// already keeps its group (chipmunk stops on any other), and sleeping it again in that group
// changes nothing.
void bodySleepWithGroup(cpBody* b, cpBody* group) {
  if (!canSleep(b))
    return refuse("The body cannot sleep: it must be dynamic, in an unlocked space with sleeping enabled, with its shapes in that space");
  if (group && (!cpBodyIsSleeping(group) || cpBodyGetSpace(group) != cpBodyGetSpace(b)))
    return refuse("The body cannot sleep with that group: the group must be a sleeping body of the same space");
  if (cpBodyIsSleeping(b)) {
    if (group && group->sleeping.root == b->sleeping.root) return;
    return refuse("The body is already sleeping: its group cannot be changed");
  }
  if (!joinedSleepTogether(b, group))
    return refuse("The body cannot sleep: a moving body joined to it by a joint must already sleep in the group it joins");
  if (!touchingSleepTogether(b, group))
    return refuse("The body cannot sleep: a body it touches that is not static must already sleep in the group it joins");
  cpBodySleepWithGroup(b, group);
}
void bodySleep(cpBody* b) { bodySleepWithGroup(b, nullptr); }
bool finiteVect(cpVect v) { return std::isfinite(v.x) && std::isfinite(v.y); }
// Finite arguments can still add up to an infinite force or velocity, which chipmunk stops on
// at the body's next check: such a change is undone and refused.
void bodyApplyForce(cpBody* b, cpVect f, cpVect r) {
  if (!allInside<Value::Force, Value::ApplyPoint>(f, r)) return;
  const cpVect force = b->f;
  const cpFloat torque = b->t;
  cpBodyApplyForceAtWorldPoint(b, f, cpvadd(cpBodyGetPosition(b), r));
  if (finiteVect(b->f) && std::isfinite(b->t)) return;
  b->f = force;
  b->t = torque;
  refuse("The force would make the body's force or torque overflow");
}
void bodyApplyImpulse(cpBody* b, cpVect j, cpVect r) {
  if (!allInside<Value::Impulse, Value::ApplyPoint>(j, r)) return;
  const cpVect v = b->v;
  const cpFloat w = b->w;
  cpBodyApplyImpulseAtWorldPoint(b, j, cpvadd(cpBodyGetPosition(b), r));
  if (finiteVect(b->v) && std::isfinite(b->w)) return;
  b->v = v;
  b->w = w;
  refuse("The impulse would make the body's velocity overflow");
}
// chipmunk stops the process when it prepares a joint that nothing can move the way it pulls:
// the rotary spring needs an inverse moment on one side, the other pulling joints an inverse
// mass (infinite masses and moments have none). The rotary limits, ratchets, gears and motors
// only divide by their inverse moments.
bool solvable(cpConstraint* c) {
  const cpBody* a = cpConstraintGetBodyA(c);
  const cpBody* b = cpConstraintGetBodyB(c);
  if (!a || !b) return true;
  if (cpConstraintIsDampedRotarySpring(c)) return a->i_inv + b->i_inv != 0;
  if (cpConstraintIsGearJoint(c) || cpConstraintIsRotaryLimitJoint(c) || cpConstraintIsRatchetJoint(c) ||
      cpConstraintIsSimpleMotor(c))
    return true;
  // Pivots and grooves invert a 2x2 mass matrix whose determinant is at least the square of the
  // inverse masses' sum: below 1e-150 that square can round to zero.
  if (cpConstraintIsPivotJoint(c) || cpConstraintIsGrooveJoint(c)) return a->m_inv + b->m_inv >= 1e-150;
  return a->m_inv + b->m_inv != 0;
}
// The script's own calls of the integration meet what the step would: checked the same way.
void bodyUpdatePosition(cpBody* b, cpFloat dt) {
  if (outside(Value::TimeStep, dt)) return;
  const cpdomain::StepTerms terms{dt, 1, cpvzero, false};
  if (const char* fault = cpdomain::stepFault(b, terms)) {
    static std::string text;
    text = std::string("The body's position would overflow: it has ") + fault;
    return refuse(text.c_str());
  }
  cpBodyUpdatePosition(b, dt);
}
void bodyResetForces(cpBody* b) { cpBodySetForce(b, cpvzero); cpBodySetTorque(b, 0); }
cpBool bodyIsRogue(const cpBody* b) { return cpBodyGetSpace(b) == nullptr; }
cpBool bodyIsStatic(const cpBody* b) { return cpBodyGetType(const_cast<cpBody*>(b)) == CP_BODY_TYPE_STATIC; }
// chipmunk 7 has no velocity limits: they read as unlimited and setting one changes nothing.
cpFloat bodyGetVelLimit(const cpBody*) { return INFINITY; }
void bodySetVelLimit(cpBody*, cpFloat) {}
cpVect bodyGetVelAtPoint(const cpBody* b, cpVect p) { return cpBodyGetVelocityAtWorldPoint(b, p); }
void bodyUpdateVelocity(cpBody* b, cpVect g, cpFloat damping, cpFloat dt) {
  if (!allInside<Value::Gravity, Value::Damping, Value::TimeStep>(g, damping, dt)) return;
  if (cpBodyGetType(b) != CP_BODY_TYPE_DYNAMIC) return;
  const cpdomain::StepTerms terms{dt, damping, g, false};
  if (const char* fault = cpdomain::stepFault(b, terms)) {
    static std::string text;
    text = std::string("The body cannot be integrated: it has ") + fault;
    return refuse(text.c_str());
  }
  cpBodyUpdateVelocity(b, g, damping, dt);
}
}  // namespace

namespace {
template <class T>
void notForScripts(T*) { refuse("Not available to scripts: objects are made with the New functions and freed with the Free ones"); }
void bodyInit(cpBody*, cpFloat, cpFloat) { refuse("Not available to scripts: bodies are made with bodyNew"); }
void spaceInit(cpSpace*) { refuse("Not available to scripts: spaces are made with spaceNew"); }

// Freeing from the function interface: never an object still in a space or owned by a script object.
template <class T>
bool freeable(T* h, cpSpace* space) {
  if (changing(h)) return refuse<bool>(kChanging), false;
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
void spaceFree(cpSpace* s) {
  // chipmunk runs post-step callbacks from the space's own list, unlocked: freeing it there would
  // free the list under that loop.
  if (cpSpaceIsLocked(s) || s->skipPostStep || spaceChanging(s)) return refuse("The space is locked");
  if (!freeable(s, nullptr)) return;
  dropCollisionHandlers(s, true);
  // A space that chipmunk failed on while it was emptied stays (broken), and so does its number.
  if (!emptySpace(s)) return refuse(kChipmunkFailed);
  jsb_forget_handle(s);
  if (!freeEmptiedSpace(s)) refuse(kChipmunkFailed);
}

Made<cpShape> boxShapeNew(cpBody* b, cpFloat w, cpFloat h) {
  if (!allInside<Value::BoxSide, Value::BoxSide>(w, h)) return {nullptr};
  return {cpBoxShapeNew(b, w, h, 0)};
}
Made<cpShape> boxShapeNew2(cpBody* b, cpBB box) {
  if (outside(Value::Box, box)) return {nullptr};
  return {cpBoxShapeNew2(b, box, 0)};
}
Made<cpShape> circleShapeNew(cpBody* b, cpFloat r, cpVect offset) {
  if (!allInside<Value::Radius, Value::Offset>(r, offset)) return {nullptr};
  return {cpCircleShapeNew(b, r, offset)};
}
Made<cpShape> segmentShapeNew(cpBody* b, cpVect a, cpVect c, cpFloat r) {
  if (!allInside<Value::SegmentEnd, Value::SegmentEnd, Value::Radius>(a, c, r)) return {nullptr};
  return {cpSegmentShapeNew(b, a, c, r)};
}
cpVect circleShapeGetOffset(const cpShape* s) { return isShape(s, CP_CIRCLE_SHAPE) ? cpCircleShapeGetOffset(s) : refuse<cpVect>("Shape is not a circle shape"); }
cpFloat circleShapeGetRadius(const cpShape* s) { return isShape(s, CP_CIRCLE_SHAPE) ? cpCircleShapeGetRadius(s) : refuse<cpFloat>("Shape is not a circle shape"); }
template <cpVect (*G)(const cpShape*)>
cpVect segmentVect(const cpShape* s) { return isShape(s, CP_SEGMENT_SHAPE) ? G(s) : refuse<cpVect>("Shape is not a segment shape"); }
cpFloat segmentShapeGetRadius(const cpShape* s) { return isShape(s, CP_SEGMENT_SHAPE) ? cpSegmentShapeGetRadius(s) : refuse<cpFloat>("Shape is not a segment shape"); }
void segmentShapeSetNeighbors(cpShape* s, cpVect prev, cpVect next) {
  if (!isShape(s, CP_SEGMENT_SHAPE)) return refuse("Shape is not a segment shape");
  if (!allInside<Value::SegmentEnd, Value::SegmentEnd>(prev, next)) return;
  cpSegmentShapeSetNeighbors(s, prev, next);
}
int polyShapeGetNumVerts(const cpShape* s) { return isShape(s, CP_POLY_SHAPE) ? cpPolyShapeGetCount(s) : refuse<int>("Shape is not a poly shape"); }
cpVect polyShapeGetVert(const cpShape* s, int i) {
  if (!isShape(s, CP_POLY_SHAPE)) return refuse<cpVect>("Shape is not a poly shape");
  if (i < 0 || i >= cpPolyShapeGetCount(s)) return refuse<cpVect>("Index out of range");
  return cpPolyShapeGetVert(s, i);
}

int shapeGetGroup(const cpShape* s) { return static_cast<int>(cpShapeGetFilter(s).group); }
unsigned int shapeGetLayers(const cpShape* s) { return cpShapeGetFilter(s).categories; }
void shapeSetGroup(cpShape* s, int group) {
  cpShapeFilter f = cpShapeGetFilter(s);
  f.group = static_cast<cpGroup>(group);
  cpShapeSetFilter(s, f);
}
void shapeSetLayers(cpShape* s, unsigned int layers) {
  cpShapeFilter f = cpShapeGetFilter(s);
  f.categories = f.mask = layers;
  cpShapeSetFilter(s, f);
}
cpBool shapePointQuery(const cpShape* s, cpVect p) { return cpShapePointQuery(s, p, nullptr) <= 0; }
cpBB shapeCacheBB(cpShape* s) { return cpShapeGetBody(s) ? cpShapeCacheBB(s) : refuse<cpBB>(kNoBody); }
void shapeSetBody(cpShape* s, cpBody* b) {
  if (cpShapeGetSpace(s)) return refuse("You cannot change the body on an active shape: remove the shape from the space first");
  cpBody* old = cpShapeGetBody(s);
  cpShapeSetBody(s, b);
  moveBodyHold(old, b);
}
cpBB shapeUpdate(cpShape* s, cpVect pos, cpVect rot) {
  if (!allInside<Value::ShapePlace, Value::ShapePlace>(pos, rot)) return cpBB{};
  return cpShapeUpdate(s, cpTransformNew(rot.x, rot.y, -rot.y, rot.x, pos.x, pos.y));
}

// Constraints: the typed accessors assert on the wrong joint type.
template <cpBool (*Is)(const cpConstraint*), class R, R (*G)(const cpConstraint*)>
R jointGet(const cpConstraint* c) { return Is(c) ? G(c) : refuse<R>("Constraint is not of that joint type"); }
template <cpBool (*Is)(const cpConstraint*), Value D, class V, void (*S)(cpConstraint*, V)>
void jointSet(cpConstraint* c, V v) {
  if (!Is(c)) return refuse("Constraint is not of that joint type");
  if (!outside(D, v)) S(c, v);
}
void constraintActivateBodies(cpConstraint* c) {
  if (cpBody* a = cpConstraintGetBodyA(c)) cpBodyActivate(a);
  if (cpBody* b = cpConstraintGetBodyB(c)) cpBodyActivate(b);
}
// chipmunk keeps a joint in both bodies' lists and unlinks it from each in turn: one body on both
// sides is unlinked twice, which reaches freed memory.
constexpr const char* kSameBody = "A joint's two bodies must be two different bodies";
// A joint's constructor: chipmunk's, behind the checks of its values.
template <auto New, Value... D>
struct Joint;
template <class... V, cpConstraint* (*New)(cpBody*, cpBody*, V...), Value... D>
struct Joint<New, D...> {
  static Made<cpConstraint> make(cpBody* a, cpBody* b, V... v) {
    if (a == b) return refuse<Made<cpConstraint>>(kSameBody);
    if (!allInside<D...>(v...)) return {nullptr};
    return {New(a, b, v...)};
  }
};
// A pivot made from a point in the world gets its anchors from the bodies' positions: they are
// checked once made.
bool anchoredOk(cpConstraint* c) {
  constexpr Value P = Value::PivotAnchor;
  if (cpConstraintIsPivotJoint(c)) return cpdomain::admits(P, cpPivotJointGetAnchorA(c)) && cpdomain::admits(P, cpPivotJointGetAnchorB(c));
  return true;
}
Made<cpConstraint> pivotJointNew(cpBody* a, cpBody* b, cpVect pivot) {
  Made<cpConstraint> made = Joint<cpPivotJointNew, Value::PivotPoint>::make(a, b, pivot);
  if (!made.handle || anchoredOk(made.handle)) return made;
  cpConstraintFree(made.handle);
  return refuse<Made<cpConstraint>>(cpdomain::refusal(Value::PivotAnchor));
}
constexpr auto grooveJointNew = &Joint<cpGrooveJointNew, Value::PivotAnchor, Value::PivotAnchor, Value::PivotAnchor>::make;
constexpr auto pinJointNew = &Joint<cpPinJointNew, Value::Anchor, Value::Anchor>::make;
constexpr auto pivotJointNew2 = &Joint<cpPivotJointNew2, Value::PivotAnchor, Value::PivotAnchor>::make;
constexpr auto ratchetJointNew = &Joint<cpRatchetJointNew, Value::JointPhase, Value::RatchetSpacing>::make;
constexpr auto rotaryLimitJointNew = &Joint<cpRotaryLimitJointNew, Value::JointLimit, Value::JointLimit>::make;
constexpr auto simpleMotorNew = &Joint<cpSimpleMotorNew, Value::MotorRate>::make;
constexpr auto slideJointNew = &Joint<cpSlideJointNew, Value::Anchor, Value::Anchor, Value::JointLimit, Value::JointLimit>::make;
constexpr auto gearJointNew = &Joint<cpGearJointNew, Value::JointPhase, Value::GearRatio>::make;
constexpr auto dampedSpringNew = &Joint<cpDampedSpringNew, Value::Anchor, Value::Anchor, Value::SpringRestLength,
                                        Value::SpringStiffness, Value::SpringDamping>::make;
constexpr auto dampedRotarySpringNew =
    &Joint<cpDampedRotarySpringNew, Value::RestAngle, Value::SpringStiffness, Value::SpringDamping>::make;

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
  if (locked(s) || outside(Value::TimeStep, dt)) return;
  if (spaceChanging(s)) return refuse(kSpaceChanging);
  if (dt == 0) return;  // chipmunk steps nothing
  if (const char* refusal = cpdomain::timeStepFault(dt, s->curr_dt)) return refuse(refusal);
  if (const char* refusal = strayRefusal(s)) return refuse(refusal);
  if (const char* refusal = unsimulableRefusal(s, dt)) return refuse(refusal);
  // The space's script object stays alive while it steps: a finalizer must not free it mid-step.
  // The root has a destructor, so the step has a recovery point of its own below it.
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  JS::RootedObject keep(cx, jsb_find_jsobject_for_handle(s));
  if (!cpguard::contain(culpritsOf(s, CpKind::Space), [&] { cpSpaceStep(s, dt); })) refuse(kChipmunkFailed);
}
cpShape* spacePointQueryFirst(cpSpace* s, cpVect p, unsigned int layers, int group) {
  return cpcompat::nearestPointQueryNearest(s, p, 0, layers, group, nullptr);
}
void spaceReindexShape(cpSpace* s, cpShape* shape) {
  if (locked(s)) return;
  if (cpShapeGetSpace(shape) != s) return refuse("Not in the space");
  cpSpaceReindexShape(s, shape);
}
void spaceReindexShapesForBody(cpSpace* s, cpBody* b) {
  if (locked(s)) return;
  cpSpaceReindexShapesForBody(s, b);
}
void spaceReindexStatic(cpSpace* s) {
  if (!locked(s)) cpSpaceReindexStatic(s);
}
// The space keeps its bounding-box tree. chipmunk's spatial hash walks every cell a box covers, on
// every step and query, with cell numbers cut to int: a small cell, a large shape, a long segment
// query or a body far out would hold the engine thread without end. Both indexes find the same
// pairs and shapes; only their speed differs.
void spaceUseSpatialHash(cpSpace* s, cpFloat dim, int count) {
  if (locked(s)) return;
  if (!(dim > 0) || count <= 0) return refuse("The cell size and count must be positive");
}
// chipmunk 7 dropped the call: the bodies of the shapes that a shape query finds are woken.
void spaceActivateShapesTouchingShape(cpSpace* s, cpShape* shape) {
  if (locked(s)) return;
  // The query collides the shape with those it touches, which places it by its body.
  if (!cpShapeGetBody(shape)) return refuse(kNoBody);
  cpSpaceShapeQuery(s, shape, [](cpShape* touching, cpContactPointSet*, void*) { cpBodyActivate(cpShapeGetBody(touching)); }, nullptr);
}

// Membership through numbers: the same checks as the space's methods, without the roots (no
// script object is involved).
template <SpaceMember M>
cpguard::Culprits changeCulprits(cpSpace* s, MemberType<M>* h) {
  cpguard::Culprits c = culpritsOf(s, CpKind::Space);
  addCulprits(&c, h, Kind<MemberType<M>>::kind);
  return c;
}
template <SpaceMember M>
MemberType<M>* spaceAdd(cpSpace* s, MemberType<M>* h) {
  if (const char* refusal = membershipRefusal<true, M>(s, h, false)) return refuse<MemberType<M>*>(refusal);
  if (!changeContained<true, M>(s, h, changeCulprits<M>(s, h))) return refuse<MemberType<M>*>(kChipmunkFailed);
  keepMember(h, Kind<MemberType<M>>::kind);
  return h;
}
template <SpaceMember M>
void spaceRemove(cpSpace* s, MemberType<M>* h) {
  if (const char* refusal = membershipRefusal<false, M>(s, h, false)) return refuse(refusal);
  // The removal has a recovery point of its own: the post-step callbacks it runs are marked off
  // from it until it is over.
  if (!changeContained<false, M>(s, h, changeCulprits<M>(s, h))) return refuse(kChipmunkFailed);
  releaseMember(h, Kind<MemberType<M>>::kind);
}

cpFloat fabsShim(cpFloat f) { return cpfabs(f); }
cpVect vnormalize_safe(cpVect v) { return v.x == 0 && v.y == 0 ? cpvzero : cpvnormalize(v); }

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
        if (!cpguard::inUse(space) && !spaceChanging(space)) {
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
  return Native<F>::function(cx, argc, vp);
}

// ---- the table ----------------------------------------------------------------------------------
// Script name, native, class row of the member (-1: a function only) and member name.
struct GenRow {
  const char* name;
  JSNative function;
  unsigned nargs;
  int row;
  const char* member;
  JSNative method;
};

#define CP_ROW(name, f, row, member) \
  {name, Native<f>::function, Native<f>::kArity, row, member, Native<f>::method}
#define CP_ROWF(name, f, row, member) \
  {name, Native<f, true>::function, Native<f>::kArity, row, member, Native<f, true>::method}
#define CP_FN(name, f) \
  {name, Native<f>::function, Native<f>::kArity, -1, nullptr, nullptr}
#define CP_JGET(name, is, R, g, row, member) CP_ROW(name, (jointGet<is, R, g>), row, member)
#define CP_JSET(name, is, D, V, s, row, member) CP_ROW(name, (jointSet<is, Value::D, V, s>), row, member)

const GenRow kTable[] = {
    CP_ROW("arbiterGetCount", cpArbiterGetCount, kArbiter, "getCount"),
    CP_ROW("arbiterGetDepth", arbiterGetDepth, kArbiter, "getDepth"),
    CP_ROW("arbiterGetElasticity", cpArbiterGetRestitution, kArbiter, "getElasticity"),
    CP_ROW("arbiterGetFriction", cpArbiterGetFriction, kArbiter, "getFriction"),
    CP_ROW("arbiterGetNormal", arbiterGetNormal, kArbiter, "getNormal"),
    CP_ROW("arbiterGetPoint", arbiterGetPoint, kArbiter, "getPoint"),
    CP_ROW("arbiterGetSurfaceVelocity", cpArbiterGetSurfaceVelocity, kArbiter, "getSurfaceVelocity"),
    CP_ROW("arbiterIgnore", arbiterIgnore, kArbiter, "ignore"),
    CP_ROW("arbiterIsFirstContact", cpArbiterIsFirstContact, kArbiter, "isFirstContact"),
    CP_ROW("arbiterSetElasticity", (setChecked<Value::Elasticity, cpArbiter, cpFloat, cpArbiterSetRestitution>), kArbiter, "setElasticity"),
    CP_ROW("arbiterSetFriction", (setChecked<Value::Friction, cpArbiter, cpFloat, cpArbiterSetFriction>), kArbiter, "setFriction"),
    CP_ROW("arbiterSetSurfaceVelocity", (setChecked<Value::SurfaceVelocity, cpArbiter, cpVect, cpArbiterSetSurfaceVelocity>), kArbiter, "setSurfaceVelocity"),
    CP_ROW("arbiterTotalImpulse", cpArbiterTotalImpulse, kArbiter, "totalImpulse"),
    CP_ROW("arbiterTotalImpulseWithFriction", cpArbiterTotalImpulse, kArbiter, "totalImpulseWithFriction"),
    CP_ROW("arbiterTotalKE", cpArbiterTotalKE, kArbiter, "totalKE"),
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
    CP_ROW("bodyActivate", cpBodyActivate, kBody, "activate"),
    CP_ROW("bodyActivateStatic", bodyActivateStatic, kBody, "activateStatic"),
    CP_ROWF("bodyApplyForce", bodyApplyForce, kBody, "applyForce"),
    CP_ROWF("bodyApplyImpulse", bodyApplyImpulse, kBody, "applyImpulse"),
    CP_FN("bodyDestroy", notForScripts<cpBody>),
    {"bodyFree", freeNative<CpKind::Body, bodyFree>, Native<bodyFree>::kArity, -1, nullptr, nullptr},
    CP_ROW("bodyGetAngVel", cpBodyGetAngularVelocity, kBody, "getAngVel"),
    CP_ROW("bodyGetAngVelLimit", bodyGetVelLimit, kBody, "getAngVelLimit"),
    CP_ROW("bodyGetAngle", cpBodyGetAngle, kBody, "getAngle"),
    CP_ROW("bodyGetForce", cpBodyGetForce, kBody, "getForce"),
    CP_ROW("bodyGetMass", cpBodyGetMass, kBody, "getMass"),
    CP_ROW("bodyGetMoment", cpBodyGetMoment, kBody, "getMoment"),
    CP_ROW("bodyGetPos", cpBodyGetPosition, kBody, "getPos"),
    CP_ROW("bodyGetRot", cpBodyGetRotation, kBody, "getRot"),
    CP_ROW("bodyGetSpace", cpBodyGetSpace, kBody, "getSpace"),
    CP_ROW("bodyGetTorque", cpBodyGetTorque, kBody, "getTorque"),
    CP_ROW("bodyGetVel", cpBodyGetVelocity, kBody, "getVel"),
    CP_ROW("bodyGetVelAtLocalPoint", cpBodyGetVelocityAtLocalPoint, kBody, "getVelAtLocalPoint"),
    CP_ROW("bodyGetVelAtWorldPoint", bodyGetVelAtPoint, kBody, "getVelAtWorldPoint"),
    CP_ROW("bodyGetVelLimit", bodyGetVelLimit, kBody, "getVelLimit"),
    CP_FN("bodyInit", bodyInit),
    CP_FN("bodyInitStatic", notForScripts<cpBody>),
    CP_ROW("bodyIsRogue", bodyIsRogue, kBody, "isRogue"),
    CP_ROW("bodyIsSleeping", cpBodyIsSleeping, kBody, "isSleeping"),
    CP_ROW("bodyIsStatic", bodyIsStatic, kBody, "isStatic"),
    CP_ROW("bodyKineticEnergy", cpBodyKineticEnergy, kBody, "kineticEnergy"),
    CP_ROW("bodyLocal2World", cpBodyLocalToWorld, kBody, "local2World"),
    CP_FN("bodyNew", bodyNew),
    CP_FN("bodyNewStatic", bodyNewStatic),
    CP_ROW("bodyResetForces", bodyResetForces, kBody, "resetForces"),
    CP_ROWF("bodySetAngVel", (setChecked<Value::AngularVelocity, cpBody, cpFloat, cpBodySetAngularVelocity>), kBody, "setAngVel"),
    CP_ROW("bodySetAngVelLimit", bodySetVelLimit, kBody, "setAngVelLimit"),
    CP_ROWF("bodySetAngle", (setChecked<Value::Angle, cpBody, cpFloat, cpBodySetAngle>), kBody, "setAngle"),
    CP_ROWF("bodySetForce", (setChecked<Value::Force, cpBody, cpVect, cpBodySetForce>), kBody, "setForce"),
    CP_ROWF("bodySetMass", bodySetMass, kBody, "setMass"),
    CP_ROWF("bodySetMoment", bodySetMoment, kBody, "setMoment"),
    CP_ROWF("bodySetPos", (setChecked<Value::Position, cpBody, cpVect, cpBodySetPosition>), kBody, "setPos"),
    CP_ROWF("bodySetTorque", (setChecked<Value::Torque, cpBody, cpFloat, cpBodySetTorque>), kBody, "setTorque"),
    CP_ROWF("bodySetVel", (setChecked<Value::Velocity, cpBody, cpVect, cpBodySetVelocity>), kBody, "setVel"),
    CP_ROW("bodySetVelLimit", bodySetVelLimit, kBody, "setVelLimit"),
    CP_ROW("bodySleep", bodySleep, kBody, "sleep"),
    CP_ROW("bodySleepWithGroup", bodySleepWithGroup, kBody, "sleepWithGroup"),
    CP_ROW("bodyUpdatePosition", bodyUpdatePosition, kBody, "updatePosition"),
    CP_ROW("bodyUpdateVelocity", bodyUpdateVelocity, kBody, "updateVelocity"),
    CP_ROW("bodyWorld2Local", cpBodyWorldToLocal, kBody, "world2Local"),
    CP_FN("boxShapeNew", boxShapeNew),
    CP_FN("boxShapeNew2", boxShapeNew2),
    CP_ROW("circleShapeGetOffset", circleShapeGetOffset, kCircle, "getOffset"),
    CP_ROW("circleShapeGetRadius", circleShapeGetRadius, kCircle, "getRadius"),
    CP_FN("circleShapeNew", circleShapeNew),
    CP_ROW("constraintActivateBodies", constraintActivateBodies, kConstraint, "activateBodies"),
    CP_FN("constraintDestroy", notForScripts<cpConstraint>),
    {"constraintFree", freeNative<CpKind::Constraint, constraintFree>, Native<constraintFree>::kArity, -1, nullptr, nullptr},
    CP_ROW("constraintGetA", cpConstraintGetBodyA, kConstraint, "getA"),
    CP_ROW("constraintGetB", cpConstraintGetBodyB, kConstraint, "getB"),
    CP_ROW("constraintGetErrorBias", cpConstraintGetErrorBias, kConstraint, "getErrorBias"),
    CP_ROW("constraintGetImpulse", cpConstraintGetImpulse, kConstraint, "getImpulse"),
    CP_ROW("constraintGetMaxBias", cpConstraintGetMaxBias, kConstraint, "getMaxBias"),
    CP_ROW("constraintGetMaxForce", cpConstraintGetMaxForce, kConstraint, "getMaxForce"),
    CP_ROW("constraintGetSpace", cpConstraintGetSpace, kConstraint, "getSpace"),
    CP_ROW("constraintSetErrorBias", (setChecked<Value::ErrorBias, cpConstraint, cpFloat, cpConstraintSetErrorBias>), kConstraint, "setErrorBias"),
    CP_ROW("constraintSetMaxBias", (setChecked<Value::MaxBias, cpConstraint, cpFloat, cpConstraintSetMaxBias>), kConstraint, "setMaxBias"),
    CP_ROW("constraintSetMaxForce", (setChecked<Value::MaxForce, cpConstraint, cpFloat, cpConstraintSetMaxForce>), kConstraint, "setMaxForce"),
    CP_JGET("dampedRotarySpringGetDamping", cpConstraintIsDampedRotarySpring, cpFloat, cpDampedRotarySpringGetDamping, kDampedRotarySpring, "getDamping"),
    CP_JGET("dampedRotarySpringGetRestAngle", cpConstraintIsDampedRotarySpring, cpFloat, cpDampedRotarySpringGetRestAngle, kDampedRotarySpring, "getRestAngle"),
    CP_JGET("dampedRotarySpringGetStiffness", cpConstraintIsDampedRotarySpring, cpFloat, cpDampedRotarySpringGetStiffness, kDampedRotarySpring, "getStiffness"),
    CP_FN("dampedRotarySpringNew", dampedRotarySpringNew),
    CP_ROW("dampedRotarySpringSetDamping", (jointSet<cpConstraintIsDampedRotarySpring, Value::SpringDamping, cpFloat, cpDampedRotarySpringSetDamping>), kDampedRotarySpring, "setDamping"),
    CP_JSET("dampedRotarySpringSetRestAngle", cpConstraintIsDampedRotarySpring, RestAngle, cpFloat, cpDampedRotarySpringSetRestAngle, kDampedRotarySpring, "setRestAngle"),
    CP_ROW("dampedRotarySpringSetStiffness", (jointSet<cpConstraintIsDampedRotarySpring, Value::SpringStiffness, cpFloat, cpDampedRotarySpringSetStiffness>), kDampedRotarySpring, "setStiffness"),
    CP_JGET("dampedSpringGetAnchr1", cpConstraintIsDampedSpring, cpVect, cpDampedSpringGetAnchorA, kDampedSpring, "getAnchr1"),
    CP_JGET("dampedSpringGetAnchr2", cpConstraintIsDampedSpring, cpVect, cpDampedSpringGetAnchorB, kDampedSpring, "getAnchr2"),
    CP_JGET("dampedSpringGetDamping", cpConstraintIsDampedSpring, cpFloat, cpDampedSpringGetDamping, kDampedSpring, "getDamping"),
    CP_JGET("dampedSpringGetRestLength", cpConstraintIsDampedSpring, cpFloat, cpDampedSpringGetRestLength, kDampedSpring, "getRestLength"),
    CP_JGET("dampedSpringGetStiffness", cpConstraintIsDampedSpring, cpFloat, cpDampedSpringGetStiffness, kDampedSpring, "getStiffness"),
    CP_FN("dampedSpringNew", dampedSpringNew),
    CP_JSET("dampedSpringSetAnchr1", cpConstraintIsDampedSpring, Anchor, cpVect, cpDampedSpringSetAnchorA, kDampedSpring, "setAnchr1"),
    CP_JSET("dampedSpringSetAnchr2", cpConstraintIsDampedSpring, Anchor, cpVect, cpDampedSpringSetAnchorB, kDampedSpring, "setAnchr2"),
    CP_ROW("dampedSpringSetDamping", (jointSet<cpConstraintIsDampedSpring, Value::SpringDamping, cpFloat, cpDampedSpringSetDamping>), kDampedSpring, "setDamping"),
    CP_JSET("dampedSpringSetRestLength", cpConstraintIsDampedSpring, SpringRestLength, cpFloat, cpDampedSpringSetRestLength, kDampedSpring, "setRestLength"),
    CP_ROW("dampedSpringSetStiffness", (jointSet<cpConstraintIsDampedSpring, Value::SpringStiffness, cpFloat, cpDampedSpringSetStiffness>), kDampedSpring, "setStiffness"),
    CP_JGET("gearJointGetPhase", cpConstraintIsGearJoint, cpFloat, cpGearJointGetPhase, kGearJoint, "getPhase"),
    CP_JGET("gearJointGetRatio", cpConstraintIsGearJoint, cpFloat, cpGearJointGetRatio, kGearJoint, "getRatio"),
    CP_FN("gearJointNew", gearJointNew),
    CP_JSET("gearJointSetPhase", cpConstraintIsGearJoint, JointPhase, cpFloat, cpGearJointSetPhase, kGearJoint, "setPhase"),
    CP_JSET("gearJointSetRatio", cpConstraintIsGearJoint, GearRatio, cpFloat, cpGearJointSetRatio, kGearJoint, "setRatio"),
    CP_JGET("grooveJointGetAnchr2", cpConstraintIsGrooveJoint, cpVect, cpGrooveJointGetAnchorB, kGrooveJoint, "getAnchr2"),
    CP_JGET("grooveJointGetGrooveA", cpConstraintIsGrooveJoint, cpVect, cpGrooveJointGetGrooveA, kGrooveJoint, "getGrooveA"),
    CP_JGET("grooveJointGetGrooveB", cpConstraintIsGrooveJoint, cpVect, cpGrooveJointGetGrooveB, kGrooveJoint, "getGrooveB"),
    CP_FN("grooveJointNew", grooveJointNew),
    CP_ROW("grooveJointSetAnchr2", (jointSet<cpConstraintIsGrooveJoint, Value::PivotAnchor, cpVect, cpGrooveJointSetAnchorB>), kGrooveJoint, "setAnchr2"),
    CP_ROW("grooveJointSetGrooveA", (jointSet<cpConstraintIsGrooveJoint, Value::PivotAnchor, cpVect, cpGrooveJointSetGrooveA>), kGrooveJoint, "setGrooveA"),
    CP_ROW("grooveJointSetGrooveB", (jointSet<cpConstraintIsGrooveJoint, Value::PivotAnchor, cpVect, cpGrooveJointSetGrooveB>), kGrooveJoint, "setGrooveB"),
    CP_FN("initChipmunk", initChipmunk),
    CP_FN("momentForBox", cpMomentForBox),
    CP_FN("momentForBox2", cpMomentForBox2),
    CP_FN("momentForCircle", cpMomentForCircle),
    CP_FN("momentForSegment", momentForSegment),
    CP_JGET("pinJointGetAnchr1", cpConstraintIsPinJoint, cpVect, cpPinJointGetAnchorA, kPinJoint, "getAnchr1"),
    CP_JGET("pinJointGetAnchr2", cpConstraintIsPinJoint, cpVect, cpPinJointGetAnchorB, kPinJoint, "getAnchr2"),
    CP_JGET("pinJointGetDist", cpConstraintIsPinJoint, cpFloat, cpPinJointGetDist, kPinJoint, "getDist"),
    CP_FN("pinJointNew", pinJointNew),
    CP_JSET("pinJointSetAnchr1", cpConstraintIsPinJoint, Anchor, cpVect, cpPinJointSetAnchorA, kPinJoint, "setAnchr1"),
    CP_JSET("pinJointSetAnchr2", cpConstraintIsPinJoint, Anchor, cpVect, cpPinJointSetAnchorB, kPinJoint, "setAnchr2"),
    CP_JSET("pinJointSetDist", cpConstraintIsPinJoint, JointDistance, cpFloat, cpPinJointSetDist, kPinJoint, "setDist"),
    CP_JGET("pivotJointGetAnchr1", cpConstraintIsPivotJoint, cpVect, cpPivotJointGetAnchorA, kPivotJoint, "getAnchr1"),
    CP_JGET("pivotJointGetAnchr2", cpConstraintIsPivotJoint, cpVect, cpPivotJointGetAnchorB, kPivotJoint, "getAnchr2"),
    CP_FN("pivotJointNew", pivotJointNew),
    CP_FN("pivotJointNew2", pivotJointNew2),
    CP_ROW("pivotJointSetAnchr1", (jointSet<cpConstraintIsPivotJoint, Value::PivotAnchor, cpVect, cpPivotJointSetAnchorA>), kPivotJoint, "setAnchr1"),
    CP_ROW("pivotJointSetAnchr2", (jointSet<cpConstraintIsPivotJoint, Value::PivotAnchor, cpVect, cpPivotJointSetAnchorB>), kPivotJoint, "setAnchr2"),
    CP_ROW("polyShapeGetNumVerts", polyShapeGetNumVerts, kPoly, "getNumVerts"),
    CP_ROW("polyShapeGetVert", polyShapeGetVert, kPoly, "getVert"),
    CP_JGET("ratchetJointGetAngle", cpConstraintIsRatchetJoint, cpFloat, cpRatchetJointGetAngle, kRatchetJoint, "getAngle"),
    CP_JGET("ratchetJointGetPhase", cpConstraintIsRatchetJoint, cpFloat, cpRatchetJointGetPhase, kRatchetJoint, "getPhase"),
    CP_JGET("ratchetJointGetRatchet", cpConstraintIsRatchetJoint, cpFloat, cpRatchetJointGetRatchet, kRatchetJoint, "getRatchet"),
    CP_FN("ratchetJointNew", ratchetJointNew),
    CP_JSET("ratchetJointSetAngle", cpConstraintIsRatchetJoint, JointAngle, cpFloat, cpRatchetJointSetAngle, kRatchetJoint, "setAngle"),
    CP_JSET("ratchetJointSetPhase", cpConstraintIsRatchetJoint, JointPhase, cpFloat, cpRatchetJointSetPhase, kRatchetJoint, "setPhase"),
    CP_JSET("ratchetJointSetRatchet", cpConstraintIsRatchetJoint, RatchetSpacing, cpFloat, cpRatchetJointSetRatchet, kRatchetJoint, "setRatchet"),
    CP_FN("resetShapeIdCounter", resetShapeIdCounter),
    CP_JGET("rotaryLimitJointGetMax", cpConstraintIsRotaryLimitJoint, cpFloat, cpRotaryLimitJointGetMax, kRotaryLimitJoint, "getMax"),
    CP_JGET("rotaryLimitJointGetMin", cpConstraintIsRotaryLimitJoint, cpFloat, cpRotaryLimitJointGetMin, kRotaryLimitJoint, "getMin"),
    CP_FN("rotaryLimitJointNew", rotaryLimitJointNew),
    CP_JSET("rotaryLimitJointSetMax", cpConstraintIsRotaryLimitJoint, JointLimit, cpFloat, cpRotaryLimitJointSetMax, kRotaryLimitJoint, "setMax"),
    CP_JSET("rotaryLimitJointSetMin", cpConstraintIsRotaryLimitJoint, JointLimit, cpFloat, cpRotaryLimitJointSetMin, kRotaryLimitJoint, "setMin"),
    CP_ROW("segmentShapeGetA", segmentVect<cpSegmentShapeGetA>, kSegment, "getA"),
    CP_ROW("segmentShapeGetB", segmentVect<cpSegmentShapeGetB>, kSegment, "getB"),
    CP_ROW("segmentShapeGetNormal", segmentVect<cpSegmentShapeGetNormal>, kSegment, "getNormal"),
    CP_ROW("segmentShapeGetRadius", segmentShapeGetRadius, kSegment, "getRadius"),
    CP_FN("segmentShapeNew", segmentShapeNew),
    CP_ROW("segmentShapeSetNeighbors", segmentShapeSetNeighbors, kSegment, "setNeighbors"),
    CP_ROW("shapeCacheBB", shapeCacheBB, kShape, "cacheBB"),
    CP_FN("shapeDestroy", notForScripts<cpShape>),
    {"shapeFree", freeNative<CpKind::Shape, shapeFree>, Native<shapeFree>::kArity, -1, nullptr, nullptr},
    CP_ROW("shapeGetBB", cpShapeGetBB, kShape, "getBB"),
    CP_ROW("shapeGetBody", cpShapeGetBody, kShape, "getBody"),
    CP_ROW("shapeGetCollisionType", cpShapeGetCollisionType, kShape, "getCollisionType"),
    CP_ROW("shapeGetElasticity", cpShapeGetElasticity, kShape, "getElasticity"),
    CP_ROW("shapeGetFriction", cpShapeGetFriction, kShape, "getFriction"),
    CP_ROW("shapeGetGroup", shapeGetGroup, kShape, "getGroup"),
    CP_ROW("shapeGetLayers", shapeGetLayers, kShape, "getLayers"),
    CP_ROW("shapeGetSensor", cpShapeGetSensor, kShape, "getSensor"),
    CP_ROW("shapeGetSpace", cpShapeGetSpace, kShape, "getSpace"),
    CP_ROW("shapeGetSurfaceVelocity", cpShapeGetSurfaceVelocity, kShape, "getSurfaceVelocity"),
    CP_ROW("shapePointQuery", shapePointQuery, kShape, "pointQuery"),
    CP_ROW("shapeSetBody", shapeSetBody, kShape, "setBody"),
    CP_ROW("shapeSetCollisionType", cpShapeSetCollisionType, kShape, "setCollisionType"),
    CP_ROW("shapeSetElasticity", (setChecked<Value::Elasticity, cpShape, cpFloat, cpShapeSetElasticity>), kShape, "setElasticity"),
    CP_ROW("shapeSetFriction", (setChecked<Value::Friction, cpShape, cpFloat, cpShapeSetFriction>), kShape, "setFriction"),
    CP_ROW("shapeSetGroup", shapeSetGroup, kShape, "setGroup"),
    CP_ROW("shapeSetLayers", shapeSetLayers, kShape, "setLayers"),
    CP_ROW("shapeSetSensor", cpShapeSetSensor, kShape, "setSensor"),
    CP_ROW("shapeSetSurfaceVelocity", (setChecked<Value::SurfaceVelocity, cpShape, cpVect, cpShapeSetSurfaceVelocity>), kShape, "setSurfaceVelocity"),
    CP_ROW("shapeUpdate", shapeUpdate, kShape, "update"),
    CP_FN("simpleMotorGetRate", (jointGet<cpConstraintIsSimpleMotor, cpFloat, cpSimpleMotorGetRate>)),
    CP_FN("simpleMotorNew", simpleMotorNew),
    CP_FN("simpleMotorSetRate", (jointSet<cpConstraintIsSimpleMotor, Value::MotorRate, cpFloat, cpSimpleMotorSetRate>)),
    CP_JGET("slideJointGetAnchr1", cpConstraintIsSlideJoint, cpVect, cpSlideJointGetAnchorA, kSlideJoint, "getAnchr1"),
    CP_JGET("slideJointGetAnchr2", cpConstraintIsSlideJoint, cpVect, cpSlideJointGetAnchorB, kSlideJoint, "getAnchr2"),
    CP_JGET("slideJointGetMax", cpConstraintIsSlideJoint, cpFloat, cpSlideJointGetMax, kSlideJoint, "getMax"),
    CP_JGET("slideJointGetMin", cpConstraintIsSlideJoint, cpFloat, cpSlideJointGetMin, kSlideJoint, "getMin"),
    CP_FN("slideJointNew", slideJointNew),
    CP_JSET("slideJointSetAnchr1", cpConstraintIsSlideJoint, Anchor, cpVect, cpSlideJointSetAnchorA, kSlideJoint, "setAnchr1"),
    CP_JSET("slideJointSetAnchr2", cpConstraintIsSlideJoint, Anchor, cpVect, cpSlideJointSetAnchorB, kSlideJoint, "setAnchr2"),
    CP_JSET("slideJointSetMax", cpConstraintIsSlideJoint, JointLimit, cpFloat, cpSlideJointSetMax, kSlideJoint, "setMax"),
    CP_JSET("slideJointSetMin", cpConstraintIsSlideJoint, JointLimit, cpFloat, cpSlideJointSetMin, kSlideJoint, "setMin"),
    CP_ROW("spaceActivateShapesTouchingShape", spaceActivateShapesTouchingShape, kSpace, "activateShapesTouchingShape"),
    CP_FN("spaceAddBody", (spaceAdd<SpaceMember::Body>)),
    CP_FN("spaceAddConstraint", (spaceAdd<SpaceMember::Constraint>)),
    CP_FN("spaceAddShape", (spaceAdd<SpaceMember::Shape>)),
    CP_FN("spaceAddStaticShape", (spaceAdd<SpaceMember::StaticShape>)),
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
    CP_ROW("spaceGetSleepTimeThreshold", cpSpaceGetSleepTimeThreshold, kSpace, "getSleepTimeThreshold"),
    CP_ROW("spaceGetStaticBody", spaceGetStaticBody, kSpace, "getStaticBody"),
    CP_FN("spaceInit", spaceInit),
    CP_ROW("spaceIsLocked", cpSpaceIsLocked, kSpace, "isLocked"),
    CP_FN("spaceNew", spaceNew),
    CP_ROW("spacePointQueryFirst", spacePointQueryFirst, kSpace, "pointQueryFirst"),
    CP_ROW("spaceReindexShape", spaceReindexShape, kSpace, "reindexShape"),
    CP_ROW("spaceReindexShapesForBody", spaceReindexShapesForBody, kSpace, "reindexShapesForBody"),
    CP_ROW("spaceReindexStatic", spaceReindexStatic, kSpace, "reindexStatic"),
    CP_FN("spaceRemoveBody", (spaceRemove<SpaceMember::Body>)),
    CP_FN("spaceRemoveConstraint", (spaceRemove<SpaceMember::Constraint>)),
    CP_FN("spaceRemoveShape", (spaceRemove<SpaceMember::Shape>)),
    CP_FN("spaceRemoveStaticShape", (spaceRemove<SpaceMember::StaticShape>)),
    CP_ROW("spaceSetCollisionBias", (setChecked<Value::CollisionBias, cpSpace, cpFloat, cpSpaceSetCollisionBias>), kSpace, "setCollisionBias"),
    CP_ROW("spaceSetCollisionPersistence", spaceSetCollisionPersistence, kSpace, "setCollisionPersistence"),
    CP_ROW("spaceSetCollisionSlop", (setChecked<Value::CollisionSlop, cpSpace, cpFloat, cpSpaceSetCollisionSlop>), kSpace, "setCollisionSlop"),
    CP_ROW("spaceSetDamping", (setChecked<Value::Damping, cpSpace, cpFloat, cpSpaceSetDamping>), kSpace, "setDamping"),
    CP_ROW("spaceSetEnableContactGraph", spaceSetEnableContactGraph, kSpace, "setEnableContactGraph"),
    CP_ROW("spaceSetGravity", (setChecked<Value::Gravity, cpSpace, cpVect, cpSpaceSetGravity>), kSpace, "setGravity"),
    CP_ROW("spaceSetIdleSpeedThreshold", (setChecked<Value::IdleSpeedThreshold, cpSpace, cpFloat, cpSpaceSetIdleSpeedThreshold>), kSpace, "setIdleSpeedThreshold"),
    CP_ROW("spaceSetIterations", spaceSetIterations, kSpace, "setIterations"),
    CP_ROW("spaceSetSleepTimeThreshold", (setChecked<Value::SleepTimeThreshold, cpSpace, cpFloat, cpSpaceSetSleepTimeThreshold>), kSpace, "setSleepTimeThreshold"),
    CP_ROW("spaceStep", spaceStep, kSpace, "step"),
    CP_ROW("spaceUseSpatialHash", spaceUseSpatialHash, kSpace, "useSpatialHash"),
    CP_FN("fabs", fabsShim),
    CP_FN("fclamp", cpfclamp),
    CP_FN("fclamp01", cpfclamp01),
    CP_FN("flerp", cpflerp),
    CP_FN("flerpconst", cpflerpconst),
    CP_FN("fmax", cpfmax),
    CP_FN("fmin", cpfmin),
    CP_FN("vadd", cpvadd),
    CP_FN("vclamp", cpvclamp),
    CP_FN("vcross", cpvcross),
    CP_FN("vdist", cpvdist),
    CP_FN("vdistsq", cpvdistsq),
    CP_FN("vdot", cpvdot),
    CP_FN("veql", cpveql),
    CP_FN("vforangle", cpvforangle),
    CP_FN("vlength", cpvlength),
    CP_FN("vlengthsq", cpvlengthsq),
    CP_FN("vlerp", cpvlerp),
    CP_FN("vlerpconst", cpvlerpconst),
    CP_FN("vmult", cpvmult),
    CP_FN("vnear", cpvnear),
    CP_FN("vneg", cpvneg),
    CP_FN("vnormalize", cpvnormalize),
    CP_FN("vnormalize_safe", vnormalize_safe),
    CP_FN("vperp", cpvperp),
    CP_FN("vproject", cpvproject),
    CP_FN("vrotate", cpvrotate),
    CP_FN("vrperp", cpvrperp),
    CP_FN("vslerp", cpvslerp),
    CP_FN("vslerpconst", cpvslerpconst),
    CP_FN("vsub", cpvsub),
    CP_FN("vtoangle", cpvtoangle),
    CP_FN("vunrotate", cpvunrotate),
};
constexpr std::size_t kTableSize = sizeof kTable / sizeof kTable[0];

// The function specs of `cp`, built once from the table.
const JSFunctionSpec* buildSpecs() {
  static std::vector<JSFunctionSpec> specs;
  for (std::size_t i = 0; i < kTableSize; ++i)
    specs.push_back(JS_FN(kTable[i].name, kTable[i].function, static_cast<uint16_t>(kTable[i].nargs), kAttrs));
  specs.push_back(JS_FS_END);
  return specs.data();
}

}  // namespace

const JSFunctionSpec* generatedFunctions() {
  static const JSFunctionSpec* specs = buildSpecs();
  return specs;
}

void defineGeneratedMembers(JSContext* cx) {
  for (const GenRow& r : kTable) {
    if (r.row < 0) continue;
    JS::RootedObject proto(cx, protoOf(r.row));
    if (proto && !scripthost::defineFunction(cx, proto, r.member, r.method, r.nargs - 1, kAttrs)) return;
  }
}

JSNative generatedConstructor(int row, unsigned* nargs) {
  switch (row) {
    case kGrooveJoint: *nargs = 5; return scripthost::checked<Native<grooveJointNew>::constructor<kGrooveJoint>>;
    case kSimpleMotor: *nargs = 3; return scripthost::checked<Native<simpleMotorNew>::constructor<kSimpleMotor>>;
    case kPivotJoint: *nargs = 3; return scripthost::checked<Native<pivotJointNew>::constructor<kPivotJoint>>;
    case kPinJoint: *nargs = 4; return scripthost::checked<Native<pinJointNew>::constructor<kPinJoint>>;
    case kSlideJoint: *nargs = 6; return scripthost::checked<Native<slideJointNew>::constructor<kSlideJoint>>;
    case kGearJoint: *nargs = 4; return scripthost::checked<Native<gearJointNew>::constructor<kGearJoint>>;
    case kDampedRotarySpring:
      *nargs = 5;
      return scripthost::checked<Native<dampedRotarySpringNew>::constructor<kDampedRotarySpring>>;
    case kDampedSpring: *nargs = 7; return scripthost::checked<Native<dampedSpringNew>::constructor<kDampedSpring>>;
    case kRatchetJoint: *nargs = 4; return scripthost::checked<Native<ratchetJointNew>::constructor<kRatchetJoint>>;
    case kRotaryLimitJoint:
      *nargs = 4;
      return scripthost::checked<Native<rotaryLimitJointNew>::constructor<kRotaryLimitJoint>>;
    case kSegment: *nargs = 4; return scripthost::checked<Native<segmentShapeNew>::constructor<kSegment>>;
    default: return nullptr;
  }
}

}  // namespace cpjsb
