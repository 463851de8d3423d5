#pragma once
// Shared by the physics binding files: the class rows of `cp`, their prototypes, and the helpers
// that read handles from this objects and script numbers.
#include <jsapi.h>
#include <js/Conversions.h>  // JS::ToNumber, JS::ToBoolean
#include <js/Object.h>       // JS::GetClass, JS::GetReservedSlot

#include <cstddef>  // std::max_align_t
#include <cstdint>
#include <functional>
#include <new>  // placement new
#include <string>
#include <vector>
#include <type_traits>
#include <utility>  // std::forward

#include <chipmunk/chipmunk.h>

#include "physics/cp_compat.h"
#include "physics/cp_domain.h"
#include "physics/cp_guard.h"

#include "manual/ScriptHost.h"
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#include "manual/js_manual_conversions.h"

namespace cpjsb {

enum Row {
  kBase = 0,
  kConstraint = 1,
  kGrooveJoint = 2,
  kSimpleMotor = 3,
  kPivotJoint = 4,
  kPinJoint = 5,
  kSlideJoint = 6,
  kGearJoint = 7,
  kDampedRotarySpring = 8,
  kDampedSpring = 9,
  kRatchetJoint = 10,
  kRotaryLimitJoint = 11,
  kArbiter = 12,
  kSpace = 13,
  kBody = 14,
  kShape = 15,
  kCircle = 16,
  kSegment = 17,
  kPoly = 18,
  kSegmentQueryInfo = 19,
  kNearestPointQueryInfo = 20,
  kSplittingPlane = 21,
  kRowCount = 22
};

constexpr unsigned kAttrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;

JSObject* protoOf(int row);
// The classes of `cp`, one per row (js_bindings_chipmunk_manual.cpp).
extern JSClass g_classes[kRowCount];
// True for the classes of `cp`, whose objects keep their record in a second slot as well.
inline bool isPhysicsClass(const JSClass* c) { return c >= g_classes && c < g_classes + kRowCount; }
// A new script object of the row owning `handle` (flags 0), registered under its kind.
JSObject* newOwned(JSContext* cx, int row, void* handle, CpKind kind);
// The script object of a handle of the row's kind (made on first sight, not owned), or null.
JS::Value wrap(JSContext* cx, void* handle, int row);

// The kind of handle a native casts its this object's handle to.
template <class T> struct HandleKind;
template <> struct HandleKind<cpSpace> { static constexpr CpKind value = CpKind::Space; };
template <> struct HandleKind<cpBody> { static constexpr CpKind value = CpKind::Body; };
template <> struct HandleKind<cpShape> { static constexpr CpKind value = CpKind::Shape; };
template <> struct HandleKind<cpConstraint> { static constexpr CpKind value = CpKind::Constraint; };
template <> struct HandleKind<cpArbiter> { static constexpr CpKind value = CpKind::Arbiter; };
template <> struct HandleKind<cpSegmentQueryInfo> { static constexpr CpKind value = CpKind::SegmentQueryInfo; };
template <> struct HandleKind<cpPointQueryInfo> { static constexpr CpKind value = CpKind::PointQueryInfo; };

// The script name of the running native: "cp.spaceStep", "cp.Space.step" (method), or
// "cp.DampedSpring" for a constructor.
std::string calleeName(JSContext* cx, const JS::CallArgs& args, bool method);
// The running native's name where only an error reads it: built when one is raised, not on
// every call.
struct Callee {
  const JS::CallArgs& args;
  bool method;
};
inline std::string nameText(JSContext*, const char* function) { return function; }
inline std::string nameText(JSContext* cx, const Callee& callee) { return calleeName(cx, callee.args, callee.method); }

// ---- the gate (js_bindings_chipmunk_gate.cpp) ------------------------------------------------------
// chipmunk's rule: nothing changes a space while it is locked (its step, a query or a walk, and
// the script functions they call). Every call that changes a space or what is in it asks
// lockedSpace first: when it names a space, the call's arguments are checked at once and the
// change waits in that space's queue, in the order asked; it runs when chipmunk lets go of the
// space (runPending), where what only then can fail is logged. Otherwise the change runs at once.
// A waiting change: what it captures (a few handles and numbers, the natives' values) is kept in
// place, so queuing one allocates nothing; a larger capture goes on the heap.
class Change {
 public:
  static constexpr std::size_t kInline = 48;
  Change() = default;
  template <class F, class = std::enable_if_t<!std::is_same<std::decay_t<F>, Change>::value>>
  Change(F&& f) {  // NOLINT(google-explicit-constructor): made from the lambdas that call deferChange
    using Fn = std::decay_t<F>;
    if constexpr (sizeof(Fn) <= kInline && alignof(Fn) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible<Fn>::value) {
      new (buffer_) Fn(std::forward<F>(f));
      ops_ = &kInlineOps<Fn>;
    } else {
      *reinterpret_cast<Fn**>(buffer_) = new Fn(std::forward<F>(f));
      ops_ = &kHeapOps<Fn>;
    }
  }
  Change(Change&& other) noexcept : ops_(other.ops_) {
    if (ops_) ops_->move(buffer_, other.buffer_);
    other.ops_ = nullptr;
  }
  Change& operator=(Change&& other) noexcept {
    if (this != &other) {
      reset();
      ops_ = other.ops_;
      if (ops_) ops_->move(buffer_, other.buffer_);
      other.ops_ = nullptr;
    }
    return *this;
  }
  Change(const Change&) = delete;
  Change& operator=(const Change&) = delete;
  ~Change() { reset(); }
  void operator()() { ops_->call(buffer_); }
  explicit operator bool() const { return ops_ != nullptr; }

 private:
  struct Ops {
    void (*call)(void*);
    // Moves the callable from `from` into the empty `to` and leaves `from` destroyed.
    void (*move)(void* to, void* from);
    void (*destroy)(void*);
  };
  template <class Fn>
  static constexpr Ops kInlineOps = {
      [](void* b) { (*static_cast<Fn*>(b))(); },
      [](void* to, void* from) {
        new (to) Fn(std::move(*static_cast<Fn*>(from)));
        static_cast<Fn*>(from)->~Fn();
      },
      [](void* b) { static_cast<Fn*>(b)->~Fn(); }};
  template <class Fn>
  static constexpr Ops kHeapOps = {
      [](void* b) { (**static_cast<Fn**>(b))(); },
      [](void* to, void* from) { *static_cast<Fn**>(to) = *static_cast<Fn**>(from); },
      [](void* b) { delete *static_cast<Fn**>(b); }};
  void reset() {
    if (ops_) {
      ops_->destroy(buffer_);
      ops_ = nullptr;
    }
  }
  // A moved-from Change is empty: its storage was given up by the move.
  alignas(std::max_align_t) unsigned char buffer_[kInline];
  const Ops* ops_ = nullptr;
};
// The objects a waiting change names: they stay alive until it has run or is dropped with its space.
struct Held {
  static constexpr int kMax = 4;
  void* handles[kMax] = {};
  int count = 0;
  Held() = default;
  Held(std::initializer_list<void*> list) {
    for (void* h : list) add(h);
  }
  void add(void* h) {
    if (h && count < kMax) handles[count++] = h;
  }
};
void deferChange(const cpSpace* space, Change apply, const Held& held);
// The script name of the running native, made once per native and class (a change that waits
// keeps it for its log line).
const std::string* cachedCalleeName(JSContext* cx, const JS::CallArgs& args, bool method, const void* native);
// Runs the space's queue once chipmunk no longer holds the space (after a step, query or walk).
void runPending(cpSpace* space);
bool hasPending(const cpSpace* space);
// The same for every space chipmunk no longer holds (after a walk over a body's lists).
void runAllPending();
// The space is freed or broken: what it still had to run goes, unrun.
void dropPending(const cpSpace* space);
void closePending(JSContext* cx);
// True inside a step of any space, or while a space runs its queue: no space steps then.
bool insideStep();
bool draining(const cpSpace* space);
struct StepScope {
  StepScope();
  ~StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;
};
constexpr const char* kStepInsideStep =
    "A space does not step inside a step (a collision function, a post-step callback, or a query or walk run from one): "
    "step it after the step is over";
// A change that waited and failed when it ran has no script to tell: it is logged.
void logDeferredRefusal(const std::string& function, const char* text);
// The space concerned by a change of the handle when chipmunk holds it, else null: a space itself,
// a body's space, a shape's or joint's space and its bodies' spaces (a change wakes them).
cpSpace* lockedSpaceOf(void* handle, CpKind kind);

// A termination (the window's close, the watchdog) that ended a script function chipmunk called
// is never swallowed: the call around chipmunk ends with it, and no further script function is
// called on the way out.
struct CallbackScope {
  CallbackScope();
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};
// After a script function's call failed: a failure with nothing pending is a termination.
void noteCallbackFailure(JSContext* cx);
// True while a termination that ended a script function chipmunk called is on its way out.
extern bool g_callbacksEnded;
inline bool callbacksEnded() { return g_callbacksEnded; }
// For the native around chipmunk: true when a termination is on its way out (return false then).
bool endedCall();

// ---- containment of chipmunk's failed checks ------------------------------------------------------
// The objects a call on the handle puts at stake: its space, or the handle itself when it is in
// none (a shape's or joint's bodies' spaces as well).
void addCulprits(cpguard::Culprits* culprits, void* handle, CpKind kind);
// True when the handle, its space, or (shapes and joints) a body or a body's space is broken.
bool tainted(void* handle, CpKind kind);
inline bool taintedFast(void* handle, CpKind kind) { return cpguard::g_brokenCount != 0 && tainted(handle, kind); }
// The errors of a call on a broken object, and of a call in which chipmunk failed a check.
bool brokenError(JSContext* cx, const char* function);
bool failureError(JSContext* cx, const char* function);
// Runs f (calls into chipmunk) under a recovery point for the culprits; false, with the native's
// error raised, when chipmunk failed a check. A culprit already broken (the native's argument
// conversion ran script that broke it) is refused before chipmunk is called.
// Without that refusal for a native that checked its space with stillUsable (a space's culprits
// are the space alone) and ran no script since.
template <class Name, class F>
bool contained(JSContext* cx, const Name& function, const cpguard::Culprits& culprits, F&& f) {
  if (cpguard::contain(culprits, f)) return true;
  return failureError(cx, nameText(cx, function).c_str());
}
template <class Name, class F>
bool guarded(JSContext* cx, const Name& function, const cpguard::Culprits& culprits, F&& f) {
  if (cpguard::g_brokenCount != 0)
    for (int i = 0; i < culprits.count; ++i)
      if (cpguard::isBrokenSlow(culprits.at(i))) return brokenError(cx, nameText(cx, function).c_str());
  return contained(cx, function, culprits, std::forward<F>(f));
}
// The culprits of one handle.
inline cpguard::Culprits culpritsOf(void* handle, CpKind kind) {
  cpguard::Culprits c;
  addCulprits(&c, handle, kind);
  return c;
}

// this object's handle, or a script error (no object, no record, a stale handle, or a handle of
// another kind than T: a method called on a foreign physics object must not cast its handle).
// T void takes a handle of any kind. Checked as the call starts: a native that converts script
// arguments afterwards checks the handle again (stillUsable, or the generated natives' stakes).
// Whether a handle is numbered under a kind (the last found so is remembered, with the count of
// forgotten handles then: while none is forgotten, it stays numbered under that kind).
enum class HandleState { Gone, OtherKind, Known };
// `of`: the script object whose record names the handle (it keeps the answer), or null.
HandleState handleState(void* handle, CpKind kind, JSObject* of = nullptr);
struct LastKnown {
  void* handle = nullptr;
  CpKind kind = CpKind::QueryInfo;
  uint64_t forgotten = 0;
};
extern LastKnown g_lastKnown;
extern uint64_t g_handlesForgotten;
// jsb_known_handle_id(handle, kind) != 0, without a lookup for the handle found last.
inline bool knownHandle(void* handle, CpKind kind) {
  if (handle && handle == g_lastKnown.handle && kind == g_lastKnown.kind && g_lastKnown.forgotten == g_handlesForgotten)
    return true;
  return jsb_known_handle_id(handle, kind) != 0;
}

// A physics object's slots after its private (the record): the record again, and, once its handle
// was found numbered, the kind and the count of forgotten handles then (knownStamp).
constexpr std::size_t kRecordSlot = 1;
constexpr std::size_t kKnownSlot = 2;
// Exact as a double for 2^48 forgotten handles.
inline double knownStamp(CpKind kind) { return static_cast<double>(g_handlesForgotten) * 16 + static_cast<double>(kind); }
// What thisHandle finds first, read off the object's own slots with nothing looked up: the handle
// of a physics object whose private is the record attached to it and whose handle was found
// numbered under `kind` at the present count of forgotten handles; null for anything else (then
// thisHandle decides).
inline void* stampedHandle(const JS::Value& thisv, CpKind kind) {
  if (!thisv.isObject()) return nullptr;
  JSObject* obj = &thisv.toObject();
  if (!isPhysicsClass(JS::GetClass(obj))) return nullptr;
  const JS::Value& record = JS::GetReservedSlot(obj, scripthost::kPrivateSlot);
  const JS::Value& mark = JS::GetReservedSlot(obj, kRecordSlot);
  const JS::Value& stamp = JS::GetReservedSlot(obj, kKnownSlot);
  if (!record.isDouble() || record.asRawBits() != mark.asRawBits() || !stamp.isDouble() || stamp.toDouble() != knownStamp(kind))
    return nullptr;
  return static_cast<JSB_HandleRecord*>(record.toPrivate())->handle;
}

template <class T>
bool thisHandle(JSContext* cx, const JS::CallArgs& args, T** out) {
  if (!args.thisv().isObject()) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
  JSB_HandleRecord* r = jsb_get_handle_record(&args.thisv().toObject());
  // A record whose handle has been freed since (through the function interface) reaches nothing.
  if (!r || !r->handle) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid private object");
  if constexpr (!std::is_void<T>::value) {
    constexpr CpKind kind = HandleKind<std::remove_const_t<T>>::value;
    const HandleState state = handleState(r->handle, kind, &args.thisv().toObject());
    if (state == HandleState::Gone) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid private object");
    if (state == HandleState::OtherKind) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
    if (taintedFast(r->handle, kind)) return brokenError(cx, calleeName(cx, args, true).c_str());
  } else {
    if (!jsb_handle_is_live(r->handle)) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid private object");
  }
  *out = static_cast<T*>(r->handle);
  return true;
}

// For a handle read before the native converted its other arguments: their getters and valueOf
// may have freed the object since (the error of a stale number) or broken it (the broken error).
bool freedError(JSContext* cx, const char* function);
template <class Name>
bool stillUsable(JSContext* cx, const Name& function, void* handle, CpKind kind) {
  if (!jsb_known_handle_id(handle, kind)) return freedError(cx, nameText(cx, function).c_str());
  if (taintedFast(handle, kind)) return brokenError(cx, nameText(cx, function).c_str());
  return true;
}

bool toId(JSContext* cx, JS::HandleValue v, uint32_t* id);

// A value of the domain table: true when inside, else false with the error naming the native and
// the value's range.
template <class V>
[[nodiscard]] bool inDomain(JSContext* cx, const char* function, cpdomain::Value d, const V& v) {
  if (cpdomain::admits(d, v)) return true;
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "%s : %s", function, cpdomain::refusal(d));
}

// A script number naming a live object of kind K, or a script error.
template <CpKind K, class T>
bool argHandle(JSContext* cx, JS::HandleValue v, T** out) {
  uint32_t id;
  if (!toId(cx, v, &id)) return false;
  *out = static_cast<T*>(jsb_handle_for_id(id, K));
  if (!*out) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid physics handle %u", id);
  return true;
}
// The script number of a handle (0 for null), registered under `kind` on first sight.
inline JS::Value idValue(void* handle, CpKind kind) {
  return JS::Int32Value(static_cast<int32_t>(jsb_handle_id(handle, kind)));
}

// ---- membership (js_bindings_chipmunk_membership.cpp) ------------------------------------------
// What a space holds: adding and taking out bodies, shapes and joints through both interfaces,
// the record of what each space holds and what holds each body, a shape's body changing, the
// reindexing of shapes, and the emptying of a space that goes.
// Counts additions to and removals from spaces (and frees that take objects out of them): answers
// about what a space holds are good while it stays the same.
std::uint64_t membershipEpoch();
void membershipChanged();

// Takes a space's bodies, shapes and constraints out of it and drops their roots; never calls
// script. False when the space is broken (or chipmunk failed a check on the way, which breaks
// it): its members' roots are dropped all the same and nothing more is asked of chipmunk.
bool emptySpace(cpSpace* space);
// Drops the roots a broken space holds on its members, without a call into chipmunk.
void forgetMembers(cpSpace* space);

// What a space holds stays alive: a member, the body of a member shape and the bodies of a member
// joint keep their script objects (and so their handles) from collection while chipmunk can reach
// them. Counted, as one body is held in many ways; both interfaces add and remove through these.
void keepMember(void* handle, CpKind kind);
void releaseMember(void* handle, CpKind kind);
// A change waiting in a space's queue holds the objects it names the same way.
void keepPending(void* handle);
void releasePending(void* handle);
// True while a change naming the object waits: what the object is now may not be what that
// change will find, so a later change's refusals that depend on it are left to its run.
bool changeWaitsFor(const void* handle);
// A shape or joint holds the bodies it is attached to the same way for as long as it exists, in
// a space or not: chipmunk lists a body's shapes and joints only while they are in a space, so
// nothing else would stop a body from going while one of them still points at it. Taken when it
// is made (newOwned, or its number goes out) and given back when it is freed.
void keepBodies(void* handle, CpKind kind);
void releaseBodies(void* handle, CpKind kind);
// A shape's body changes: the hold goes with it.
void moveBodyHold(cpBody* from, cpBody* to);
// True while a shape or joint points at the body, in this context or one before.
bool hasAttached(const cpBody* body);
// A space's static body is part of the space's memory and is freed with it, so a shape or joint
// attached to one goes in that space only: true when it would go in another.
bool onAnotherSpacesStaticBody(void* handle, CpKind kind, const cpSpace* space);
// A shape whose body went with its space (a space's static body) has nothing to be placed by.
constexpr const char* kNoBody = "Shape is attached to no body";
// The space (emptied) is about to be freed: its static body's number, script objects and user
// data go, and the shapes and joints still attached to it are attached to no body from now on.
void forgetStaticBody(cpSpace* space);
// Frees a space that emptySpace emptied, with its static body and kept answer; never calls
// script. False when chipmunk failed a check freeing it (the space is broken then).
bool freeEmptiedSpace(cpSpace* space);

// The body is about to be freed: the shapes and joints still attached to it let go of it.
void detachFrom(cpBody* body);
void traceKeptIn(JSContext* cx);
void closingKept(JSContext* cx);
// The space's methods that add and take out its members (addBody ... removeConstraint).
extern const JSFunctionSpec kMembershipMethods[];

// The space is freed: its kept answer about stray bodies goes with it (js_bindings_chipmunk_spaces.cpp).
void forgetStrayAnswer(const cpSpace* space);

// A broken space (chipmunk failed a check inside it) whose script object goes, or that the
// function interface frees: when its bodies, shapes and joints point at nothing outside it, it is
// freed with those that are gone and the others are cut off from it (they stay broken, and are
// freed with their script objects); otherwise it is left alone and counts towards the bound below.
void retireBrokenSpace(cpSpace* space);
// Frees a body, shape or joint cut off from a broken space that went, when no script object owns
// it (its number dies with it): false when it is none of those.
bool freeOrphan(void* handle, CpKind kind);
// Tries the broken spaces left alone again.
void retryLeftSpaces();
// Past this much memory held by broken physics objects that could not be freed, no physics object
// is made: the error says why. Checked by every constructor and New function.
constexpr std::size_t kBrokenMemoryBound = std::size_t{64} << 20;
bool creationRefused(JSContext* cx, const char* function);
inline bool creationBlocked() { return cpguard::abandonedBytes() > kBrokenMemoryBound; }

// Collision handlers (js_bindings_chipmunk_collision.cpp).
// Takes the handlers installed on `space` out of chipmunk and frees their entries: all of them
// when `owned` (the space is about to go), else those whose this object is the space's own.
void dropCollisionHandlers(cpSpace* space, bool owned);
void defineCollisionMethods(JSContext* cx, JS::HandleObject spaceProto);
extern const JSFunctionSpec kCollisionFunctions[];

// Natives of queries, iteration, user data and polygons, defined from the tables of
// js_bindings_chipmunk_natives.cpp (with those of membership and arbiters, from their files).
void defineNativeMethods(JSContext* cx);
extern const JSFunctionSpec kNativeFunctions[];
// Post-step work and body user data (js_bindings_chipmunk_held.cpp); their holders go, roots
// first, when the context closes.
bool JSB_cpSpace_addPostStepCallback(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_cpBody_getUserData(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_cpBody_setUserData(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_cpBodyGetUserData(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_cpBodySetUserData(JSContext* cx, unsigned argc, JS::Value* vp);
void closeHeldValues(JSContext* cx);
// The polygon helpers (js_bindings_chipmunk_polygons.cpp).
bool JSB_cpAreaForPoly(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_cpMomentForPoly(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_cpCentroidForPoly(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_cpRecenterPoly(JSContext* cx, unsigned argc, JS::Value* vp);
// Drops the root of a body's user data (its script object is going).
void dropBodyUserData(cpBody* body);


// ---- arbiters (js_bindings_chipmunk_arbiters.cpp) ---------------------------------------------
struct TableEntry;  // js_bindings_chipmunk_tables.h
// While a callback runs, an arbiter's script object reaches it; outside, its record is stale.
struct ArbiterScope {
  explicit ArbiterScope(cpArbiter* arb);
  ~ArbiterScope();
  ArbiterScope(const ArbiterScope&) = delete;
  ArbiterScope& operator=(const ArbiterScope&) = delete;
  cpArbiter* arb;
  std::size_t depth;
};
bool arbiterActive(cpArbiter* arb);
// The number of an arbiter that a callback reports now (given on first need), or 0.
uint32_t reportedArbiterNumber(const void* arb);
bool arbiterReported(const void* arb);
void* reportedArbiterById(uint32_t id);
// The script object an arbiter's link names, when the link is the arbiter's own; else null.
JSObject* linkedArbiterObject(cpArbiter* arb);
// Links the arbiter to its table entry (made by the wrap just done).
void linkArbiter(cpArbiter* arb, TableEntry* entry);
void dropLink(TableEntry* entry);
// Follows moves of the links' objects after a collection.
void updateArbiterLinks(JSTracer* trc);
// The methods of cp.Arbiter (getBodies, getShapes) and the functions arbiterGetBodies and
// arbiterGetShapes of `cp`.
void defineArbiterMethods(JSContext* cx);
extern const JSFunctionSpec kArbiterFunctions[];

// The function interface and generated members (js_bindings_chipmunk_functions.cpp).
const JSFunctionSpec* generatedFunctions();
void defineGeneratedMembers(JSContext* cx);
JSNative generatedConstructor(int row, unsigned* nargs);

// cc.PhysicsSprite and cc.PhysicsDebugNode (js_bindings_physics_nodes.cpp).
void registerPhysicsNodes(JSContext* cx, JS::HandleObject global);

}  // namespace cpjsb
