#pragma once
// The natives of the function interface of `cp` and of the matching members of the `cp` classes,
// derived from the signature of the chipmunk function (or shim) each row names. Each file of rows
// (js_bindings_chipmunk_arbiters.cpp, _bodies.cpp, _membership.cpp, _shapes.cpp, _spaces.cpp and the arithmetic in
// js_bindings_chipmunk_functions.cpp) includes this once: the refusal a shim leaves is read by the
// natives made in the same file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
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

// Script name, native, class row of the member (-1: a function only) and member name; for a
// setter, the values it takes (after its objects), each with its range in the value table, and
// whether it changes a space or what is in it (it passes the gate).
struct GenRow {
  const char* name;
  JSNative function;
  unsigned nargs;
  int row;
  const char* member;
  JSNative method;
  const cpdomain::Value* values = nullptr;
  unsigned valueCount = 0;
  bool changes = false;
};

// The rows of each file; js_bindings_chipmunk_functions.cpp puts them in the order of `cp`.
const GenRow* bodyRows(std::size_t* count);
const GenRow* shapeRows(std::size_t* count);
const GenRow* spaceRows(std::size_t* count);
const GenRow* arbiterRows(std::size_t* count);     // js_bindings_chipmunk_arbiters.cpp
const GenRow* membershipRows(std::size_t* count);  // js_bindings_chipmunk_membership.cpp
// The constructors of the joint classes and of cp.SegmentShape (js_bindings_chipmunk_shapes.cpp).
JSNative shapeOrJointConstructor(int row, unsigned* nargs);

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
inline bool raiseRefusal(JSContext* cx, const JS::CallArgs& args, bool method) {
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
      if (h && !knownHandle(h, Kind<P>::kind)) return Stake::Freed;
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
inline bool stakeError(JSContext* cx, Stake stake, const std::string& function) {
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

// chipmunk checks the whole body after each change: a body whose motion overflowed in the running
// step (the body of a collision function) takes no change here. Nothing mends it: chipmunk's next
// check of it fails and breaks its space.
template <class T>
[[gnu::always_inline]] inline bool saneValue(const T& v) {
  if constexpr (std::is_same<T, cpBody*>::value) return cpdomain::bodySound(v);
  else return true;
}
constexpr const char* kInsaneBody = "The body's motion overflowed in this step: it takes no change until the step is over";

// The space a change of these handles concerns while chipmunk holds it, or null.
template <class V>
cpSpace* lockedSpaceOfValue([[maybe_unused]] const V& v) {
  if constexpr (std::is_pointer<V>::value) {
    using P = std::remove_const_t<std::remove_pointer_t<V>>;
    if constexpr (std::is_same<P, cpSpace>::value || std::is_same<P, cpBody>::value || std::is_same<P, cpShape>::value ||
                  std::is_same<P, cpConstraint>::value)
      return v ? lockedSpaceOf(const_cast<P*>(v), Kind<P>::kind) : nullptr;
  }
  return nullptr;
}
template <class Tuple>
cpSpace* lockedSpaceOfValues(const Tuple& values) {
  cpSpace* found = nullptr;
  std::apply([&](const auto&... v) { ((found = found ? found : lockedSpaceOfValue(v)), ...); }, values);
  return found;
}
template <class Tuple>
Held handlesOfValues(const Tuple& values) {
  Held held;
  std::apply([&](const auto&... v) {
    auto add = [&](const auto& x) {
      using V = std::decay_t<decltype(x)>;
      if constexpr (std::is_pointer<V>::value) {
        using P = std::remove_const_t<std::remove_pointer_t<V>>;
        if constexpr (std::is_same<P, cpBody>::value || std::is_same<P, cpShape>::value || std::is_same<P, cpConstraint>::value ||
                      std::is_same<P, cpSpace>::value)
          held.add(const_cast<P*>(x));
      }
    };
    (add(v), ...);
  }, values);
  return held;
}
// The values of a call against their rows of the value table, in order (numbers, points and
// boxes; objects and flags have none): the first outside, or null.
template <cpdomain::Value... D, class Tuple>
const char* valuesRefusal([[maybe_unused]] const Tuple& values) {
  if constexpr (sizeof...(D) == 0) {
    return nullptr;
  } else {
    constexpr cpdomain::Value ds[] = {D...};
    std::size_t k = 0;
    const char* refusal = nullptr;
    std::apply([&](const auto&... v) {
      auto one = [&](const auto& x) {
        using V = std::decay_t<decltype(x)>;
        if constexpr (std::is_same<V, cpFloat>::value || std::is_same<V, cpVect>::value || std::is_same<V, cpBB>::value) {
          if (k < sizeof...(D)) {
            if (!refusal && !cpdomain::admits(ds[k], x)) refusal = cpdomain::refusal(ds[k]);
            ++k;
          }
        }
      };
      (one(v), ...);
    }, values);
    return refusal;
  }
}

// What a change that waits is refused for at the call beyond its values' ranges (the shim checks
// the same again when it runs): a row's shim specializes it when it checks more.
template <auto F>
struct Precheck {
  static constexpr bool kNone = true;
  template <class... V>
  static const char* check(const V&...) { return nullptr; }
};
// True when the row's shim specializes Precheck (it refuses on what its objects are now).
template <auto F, class = void>
struct HasPrecheck : std::true_type {};
template <auto F>
struct HasPrecheck<F, std::void_t<decltype(Precheck<F>::kNone)>> : std::false_type {};

// kFinite: chipmunk checks the whole body after each change of it, so a call that changes a body
// whose motion is no longer finite is refused (the values themselves are the shims' to check).
// kChanges: the call changes a space or what is in it, and passes the gate; D: the ranges of its
// values, checked at the call when the change has to wait.
template <auto F, bool kFinite = false, bool kChanges = false, cpdomain::Value... D>
struct Native;
template <class R, class... A, R (*F)(A...), bool kFinite, bool kChanges, cpdomain::Value... D>
struct Native<F, kFinite, kChanges, D...> {
  static constexpr unsigned kArity = sizeof...(A);
  static constexpr cpdomain::Value kValues[sizeof...(D) + 1] = {D..., cpdomain::Value::kCount};
  using Values = std::tuple<std::decay_t<A>...>;

  // A change that waited for its space: run now, once chipmunk let go of it. Refusals have no
  // script to go to and are logged; a space that is held again (another's step runs this queue)
  // makes it wait again.
  static void applyLater(Values& values, const std::string* name) {
    RefusalScope refusals;
    cpguard::Culprits culprits;
    if (Stake stake = culpritsOfValues(values, &culprits); stake != Stake::Usable)
      return logDeferredRefusal(*name, stake == Stake::Freed ? "the physics object was freed before the change could run"
                                                            : "the physics object is broken");
    if (cpSpace* space = lockedSpaceOfValues(values)) {
      deferChange(space, [values, name]() mutable { applyLater(values, name); }, handlesOfValues(values));
      return;
    }
    if constexpr (kFinite) {
      if (!std::apply([](const auto&... v) { return (saneValue(v) && ...); }, values)) return logDeferredRefusal(*name, kInsaneBody);
    }
    if (!cpguard::contain(culprits, [&] { std::apply(F, values); })) {
      const std::string text = std::string("chipmunk failed a check: ") + cpguard::failure();
      return logDeferredRefusal(*name, text.c_str());
    }
    if (g_refusal == kChipmunkFailed) {
      const std::string text = std::string("chipmunk failed a check: ") + cpguard::failure();
      logDeferredRefusal(*name, text.c_str());
    } else if (g_refusal) {
      logDeferredRefusal(*name, g_refusal);
    }
  }
  // The change waits: its values are checked now, and the call's result is what it will be.
  static bool defer(JSContext* cx, const JS::CallArgs& args, Iface iface, cpSpace* space, Values& values) {
    const bool method = iface == Iface::Objects;
    const char* refusal = valuesRefusal<D...>(values);
    // What the objects are now, unless a change already waiting names one of them (a row with no
    // such check asks nothing).
    if (!refusal && HasPrecheck<F>::value) {
      const Held named = handlesOfValues(values);
      bool waits = false;
      for (int i = 0; i < named.count; ++i) waits = waits || changeWaitsFor(named.handles[i]);
      if (!waits) refusal = std::apply([](const auto&... v) { return Precheck<F>::check(v...); }, values);
    }
    if (refusal) {
      g_refusal = refusal;
      return raiseRefusal(cx, args, method);
    }
    const void* native = method ? reinterpret_cast<const void*>(&Native::method) : reinterpret_cast<const void*>(&Native::function);
    const std::string* name = cachedCalleeName(cx, args, method, native);
    deferChange(space, [values, name]() mutable { applyLater(values, name); }, handlesOfValues(values));
    if constexpr (std::is_pointer<R>::value && sizeof...(A) >= 2) {
      if constexpr (std::is_same<std::decay_t<std::tuple_element_t<1, std::tuple<A...>>>, R>::value) {
        args.rval().set(Conv<R>::to(cx, iface, std::get<1>(values)));
        return true;
      }
    }
    args.rval().setUndefined();
    return true;
  }

  static bool finish(JSContext* cx, const JS::CallArgs& args, Iface iface, std::tuple<std::decay_t<A>...>& values) {
    const bool method = iface == Iface::Objects;
    // All arguments of a native are converted even after one failed, so a valueOf can call this
    // one with that failure's exception pending: only an error raised during this call ends it
    // (else what it made would be neither registered nor returned, and never freed).
    const bool pendingBefore = JS_IsExceptionPending(cx);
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
    if constexpr (kChanges) {
      if (cpSpace* space = lockedSpaceOfValues(values)) return defer(cx, args, iface, space, values);
    }
    // The shims hold nothing with a destructor across their calls into chipmunk (those that do
    // set recovery points of their own), so the call runs under one recovery point.
    if constexpr (std::is_void<R>::value) {
      if (!cpguard::contain(culprits, [&] { std::apply(F, values); }))
        return failureError(cx, calleeName(cx, args, method).c_str());
      // A termination that ended a script function chipmunk called (a step's) ends this call.
      if (endedCall()) return false;
      if (g_refusal) return raiseRefusal(cx, args, method);
      // A collision function that threw during a step: its error ends the step's call.
      if (!pendingBefore && JS_IsExceptionPending(cx)) return false;
      args.rval().setUndefined();
    } else {
      R r{};
      if (!cpguard::contain(culprits, [&] { r = std::apply(F, values); }))
        return failureError(cx, calleeName(cx, args, method).c_str());
      if (endedCall()) return false;
      if (g_refusal) return raiseRefusal(cx, args, method);
      if (!pendingBefore && JS_IsExceptionPending(cx)) return false;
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

  // A setter's usual call, a number or a point of a known form on an object that is not inside a
  // step, nothing broken and no termination on its way out, goes the short way: every check of the
  // general path but those that only script run since could fail (reading the value runs none).
  // The value's range is the shim's own to check, as on the general way. Anything else goes the
  // general way, which checks it all again.
  static constexpr bool quickable() {
    if constexpr (kChanges && kArity == 2 && sizeof...(D) == 1 && std::is_void<R>::value) {
      using Self = std::remove_const_t<std::remove_pointer_t<std::tuple_element_t<0, std::tuple<A...>>>>;
      using V = std::decay_t<std::tuple_element_t<1, std::tuple<A...>>>;
      return (std::is_same<Self, cpBody>::value || std::is_same<Self, cpShape>::value || std::is_same<Self, cpSpace>::value ||
              std::is_same<Self, cpConstraint>::value) &&
             (std::is_same<V, cpFloat>::value || std::is_same<V, cpVect>::value);
    }
    return false;
  }
  // True when the call went the short way, with its result in *ok.
  [[gnu::always_inline]] static bool quickSet(JSContext* cx, const JS::CallArgs& args, bool* ok) {
    using Self = std::remove_const_t<std::remove_pointer_t<std::tuple_element_t<0, std::tuple<A...>>>>;
    using V = std::decay_t<std::tuple_element_t<1, std::tuple<A...>>>;
    if (cpguard::g_brokenCount != 0 || callbacksEnded()) return false;
    auto* self = static_cast<Self*>(stampedHandle(args.thisv(), Kind<Self>::kind));
    if (!self) return false;
    V v;
    if constexpr (std::is_same<V, cpVect>::value) {
      if (!quickPoint(args[0], &v)) return false;
    } else {
      if (!args[0].isNumber()) return false;
      v = args[0].toNumber();
    }
    if constexpr (kFinite) {
      if (!saneValue(self)) return false;
    }
    RefusalScope refusals;
    bool contained;
    if constexpr (std::is_same<Self, cpBody>::value) {
      // The gate's question and the culprit, from the body's own fields.
      cpSpace* space = self->space;
      if (space && space->locked > 0) return false;
      const cpguard::Culprits culprits(space ? static_cast<void*>(space) : self);
      contained = cpguard::contain(culprits, [&] { F(self, v); });
    } else {
      if (lockedSpaceOf(self, Kind<Self>::kind)) return false;
      cpguard::Culprits culprits;
      addCulprits(&culprits, self, Kind<Self>::kind);
      contained = cpguard::contain(culprits, [&] { F(self, v); });
    }
    if (!contained) {
      *ok = failureError(cx, calleeName(cx, args, true).c_str());
      return true;
    }
    *ok = g_refusal ? raiseRefusal(cx, args, true) : (args.rval().setUndefined(), true);
    return true;
  }

  // object.name(values...): the first parameter is this object's handle.
  static bool method(JSContext* cx, unsigned argc, JS::Value* vp) {
    if constexpr (quickable()) {
      JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
      bool ok;
      if (argc == 1 && quickSet(cx, args, &ok)) return ok;
    }
    return generalMethod(cx, argc, vp);
  }
  // The general way, out of the short way's frame.
  [[gnu::noinline]] static bool generalMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    if (!args.thisv().isObject()) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
    if (argc + 1 != kArity) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
    using Self = std::tuple_element_t<0, std::tuple<A...>>;
    std::tuple<std::decay_t<A>...> values;
    // The handle's kind is checked before anything reads it as a Self.
    std::remove_pointer_t<Self>* raw;
    if (!thisHandle(cx, args, &raw)) return false;
    if constexpr (std::is_same<std::remove_const_t<std::remove_pointer_t<Self>>, cpArbiter>::value) {
      // An arbiter is also asked whether chipmunk still reports it.
      JS::RootedValue self(cx, args.thisv());
      if (!Conv<Self>::from(cx, self, Iface::Objects, &std::get<0>(values))) return false;
    } else {
      // thisHandle checked all that the conversion of `this` would.
      std::get<0>(values) = raw;
    }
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

// A value of the domain table: refused outside its range, named after it.
using cpdomain::Value;
[[gnu::cold, gnu::noinline]] inline void refuseOutside(Value d) { refuse(cpdomain::refusal(d)); }
template <class V>
[[gnu::always_inline]] inline bool outside(Value d, const V& v) {
  if (cpdomain::admits(d, v)) [[likely]] return false;
  refuseOutside(d);
  return true;
}
template <Value D, class T, class V, void (*Set)(T*, V)>
[[gnu::always_inline]] inline void setChecked(T* h, V v) {
  if (!outside(D, v)) Set(h, v);
}
// The values of a call, each against its own row; the first outside is refused.
template <Value... D, class... V>
bool allInside(const V&... v) {
  return !(outside(D, v) || ...);
}

template <class T>
void notForScripts(T*) { refuse("Not available to scripts: objects are made with the New functions and freed with the Free ones"); }

}  // namespace

// A row that reads, or changes nothing a space holds.
#define CP_ROW(name, f, row, member) \
  {name, Native<f>::function, Native<f>::kArity, row, member, Native<f>::method}
#define CP_FN(name, f) \
  {name, Native<f>::function, Native<f>::kArity, -1, nullptr, nullptr}
// A call that changes a space or what is in it, through the gate; with the values it sets.
#define CP_CHG(name, f, row, member) \
  {name, Native<f, false, true>::function, Native<f>::kArity, row, member, Native<f, false, true>::method, nullptr, 0, true}
#define CP_SET(name, f, row, member, ...)                                                                              \
  {name, Native<f, false, true, __VA_ARGS__>::function, Native<f>::kArity, row, member,                                 \
   Native<f, false, true, __VA_ARGS__>::method, Native<f, false, true, __VA_ARGS__>::kValues,                          \
   static_cast<unsigned>(sizeof Native<f, false, true, __VA_ARGS__>::kValues / sizeof(cpdomain::Value) - 1), true}
// The same for a body's motion, which chipmunk checks whole after each change (kFinite).
#define CP_SETF(name, f, row, member, ...)                                                                             \
  {name, Native<f, true, true, __VA_ARGS__>::function, Native<f>::kArity, row, member,                                  \
   Native<f, true, true, __VA_ARGS__>::method, Native<f, true, true, __VA_ARGS__>::kValues,                            \
   static_cast<unsigned>(sizeof Native<f, true, true, __VA_ARGS__>::kValues / sizeof(cpdomain::Value) - 1), true}
// A call that takes values and changes nothing a space holds: it runs at once.
#define CP_ROWV(name, f, row, member, ...)                                                                             \
  {name, Native<f>::function, Native<f>::kArity, row, member, Native<f>::method, Native<f, false, false, __VA_ARGS__>::kValues, \
   static_cast<unsigned>(sizeof Native<f, false, false, __VA_ARGS__>::kValues / sizeof(cpdomain::Value) - 1), false}
// A setter of what only lives inside a callback (an arbiter): it runs at once.
#define CP_SETA(name, f, row, member, D)                                                                               \
  {name, Native<f>::function, Native<f>::kArity, row, member, Native<f>::method, Native<f, false, false, D>::kValues, 1, false}
#define CP_JGET(name, is, R, g, row, member) CP_ROW(name, (jointGet<is, R, g>), row, member)
#define CP_JSET(name, is, D, V, s, row, member) CP_SET(name, (jointSet<is, Value::D, V, s>), row, member, Value::D)

}  // namespace cpjsb
