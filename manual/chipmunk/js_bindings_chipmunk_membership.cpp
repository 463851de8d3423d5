// Membership: what a space holds stays alive, shapes and joints hold their bodies, and adds and
// removes are marked while chipmunk runs them; the natives that add to and take out of spaces
// through both interfaces, a shape's body changing and the reindexing of shapes; and the
// emptying of a space that goes.
#include <cstdlib>
#include <vector>

#include <chipmunk/chipmunk_structs.h>  // a shape's and a joint's body pointers, a body's lists
#include <js/GCAPI.h>
#include <js/TracingAPI.h>

#include "manual/chipmunk/js_bindings_chipmunk_native.h"
#include "manual/chipmunk/js_bindings_chipmunk_tables.h"

namespace cpjsb {

namespace {
struct Kept {
  int count = 0;
  // Of the count, the holds of changes waiting in a queue.
  int pending = 0;
  JS::Heap<JSObject*> obj;
};
// Traced by the bindings' own root tracer rather than registered one by one with the host: a
// scene of thousands of members adds no allocation per member beside chipmunk's own. Asked twice
// for every change a collision function queues: one slot read, no division, finds the entry.
FlatMap<void*, Kept*>& kept() {
  static auto* m = new FlatMap<void*, Kept*>();
  return *m;
}
// The entry of the handle, made when it has none.
Kept& keptEntry(void* handle) {
  auto placed = kept().insert(handle, nullptr);
  if (placed.added) {
    Kept* k = newPooled<Kept>();
    *placed.value = k;
    // Only a script object made for the handle can free it; one wrapped on demand never does.
    if (JSObject* obj = jsb_find_jsobject_for_handle(handle)) k->obj = obj;
  }
  return **placed.value;
}
Kept* findKept(const void* handle) {
  Kept** k = kept().find(const_cast<void*>(handle));
  return k ? *k : nullptr;
}
// The sum of the entries' pending holds: while it is 0, no change waits for anything.
long g_pendingHolds = 0;
void eraseKept(void* handle, Kept* k) {
  g_pendingHolds -= k->pending;
  kept().erase(handle);
  deletePooled(k);
}
// How many shapes and joints point at each body. Not the holds above: those are roots of one
// context and go when it closes, while shapes and joints of the function interface outlive it.
PooledMap<void*, int>& attached() {
  static auto* m = new PooledMap<void*, int>();
  return *m;
}
void attach(void* body) {
  if (body) ++attached()[body];
}
void detach(void* body) {
  auto it = attached().find(body);
  if (it != attached().end() && --it->second == 0) attached().erase(it);
}
void keep(void* handle) {
  if (!handle) return;
  ++keptEntry(handle).count;
}
void release(void* handle) {
  Kept* k = findKept(handle);
  if (!k || --k->count > 0) return;
  eraseKept(handle, k);
}
void traceKept(JSTracer* trc, void*) {
  kept().forEach([trc](void*, Kept* k) {
    if (k->obj) JS::TraceEdge(trc, &k->obj, "cpSpace member");
  });
}
JSContext* g_keptTracerCx = nullptr;
template <class F>
void eachBodyOf(void* handle, CpKind kind, F f) {
  if (kind == CpKind::Shape) f(cpShapeGetBody(static_cast<cpShape*>(handle)));
  if (kind == CpKind::Constraint) {
    f(cpConstraintGetBodyA(static_cast<cpConstraint*>(handle)));
    f(cpConstraintGetBodyB(static_cast<cpConstraint*>(handle)));
  }
}
template <class F>
void eachHeld(void* handle, CpKind kind, F f) {
  f(handle);
  eachBodyOf(handle, kind, f);
}
// Clears the pointers of a shape or joint in no space to the bodies that `gone` names: chipmunk's
// setters, queries and frees of it read no body then, and the calls that need one refuse it.
template <class F>
void detachBodies(void* handle, CpKind kind, F gone) {
  if (kind == CpKind::Shape) {
    auto* shape = static_cast<cpShape*>(handle);
    if (shape->body && gone(shape->body)) shape->body = nullptr;
  }
  if (kind == CpKind::Constraint) {
    auto* joint = static_cast<cpConstraint*>(handle);
    if (joint->a && gone(joint->a)) joint->a = nullptr;
    if (joint->b && gone(joint->b)) joint->b = nullptr;
  }
}
}  // namespace

void traceKeptIn(JSContext* cx) {
  if (g_keptTracerCx == cx) return;
  if (!JS_AddExtraGCRootsTracer(cx, traceKept, nullptr)) std::exit(-1);
  g_keptTracerCx = cx;
}
void closingKept(JSContext* cx) {
  if (g_keptTracerCx == cx) {
    JS_RemoveExtraGCRootsTracer(cx, traceKept, nullptr);
    g_keptTracerCx = nullptr;
  }
  kept().forEach([](void*, Kept* k) { deletePooled(k); });
  kept().clear();
  g_pendingHolds = 0;
}

namespace {
std::uint64_t g_membershipEpoch = 1;
}  // namespace
std::uint64_t membershipEpoch() { return g_membershipEpoch; }
void membershipChanged() { ++g_membershipEpoch; }

void keepMember(void* handle, CpKind kind) {
  membershipChanged();
  eachHeld(handle, kind, keep);
}
void releaseMember(void* handle, CpKind kind) {
  membershipChanged();
  eachHeld(handle, kind, release);
}
// A waiting change's hold is one of the entry's holds, marked as such: one lookup takes it and
// one gives it back.
void keepPending(void* handle) {
  if (!handle) return;
  Kept& k = keptEntry(handle);
  ++k.count;
  ++k.pending;
  ++g_pendingHolds;
}
void releasePending(void* handle) {
  Kept* k = findKept(handle);
  if (!k) return;
  if (k->pending > 0) {
    --k->pending;
    --g_pendingHolds;
  }
  if (--k->count <= 0) eraseKept(handle, k);
}
bool changeWaitsFor(const void* handle) {
  if (g_pendingHolds == 0) return false;
  Kept* k = findKept(handle);
  return k && k->pending > 0;
}
void keepBodies(void* handle, CpKind kind) {
  eachBodyOf(handle, kind, [](cpBody* b) {
    keep(b);
    attach(b);
  });
}
void releaseBodies(void* handle, CpKind kind) {
  eachBodyOf(handle, kind, [](cpBody* b) {
    release(b);
    detach(b);
  });
}
void moveBodyHold(cpBody* from, cpBody* to) {
  // The new body first: one that stays the same is never let go on the way.
  keep(to);
  attach(to);
  release(from);
  detach(from);
}
bool hasAttached(const cpBody* body) { return attached().count(const_cast<cpBody*>(body)) != 0; }

// True when a shape or joint of some space is attached to the body (chipmunk lists a body's
// shapes and joints while they are in a space).
bool listsMembers(const cpBody* body) { return body->shapeList || body->constraintList; }

bool onAnotherSpacesStaticBody(void* handle, CpKind kind, const cpSpace* space) {
  bool other = false;
  eachBodyOf(handle, kind, [&](cpBody* b) {
    cpSpace* owner = b ? cpBodyGetSpace(b) : nullptr;
    if (owner && owner != space && cpSpaceGetStaticBody(owner) == b) other = true;
  });
  return other;
}

// The shapes and joints still attached to the body, in no space by now, let go of it and of their
// hold on it.
void detachFrom(cpBody* body) {
  if (!hasAttached(body)) return;
  ids().forEach([&](uint32_t, const IdEntry& entry) {
    if (entry.kind == CpKind::Shape || entry.kind == CpKind::Constraint)
      detachBodies(entry.handle, entry.kind, [&](cpBody* b) { return b == body; });
  });
  // The body goes: no hold on it stays.
  if (Kept* k = findKept(body)) eraseKept(body, k);
  attached().erase(body);
}

void forgetStaticBody(cpSpace* space) {
  cpBody* body = cpSpaceGetStaticBody(space);
  // Those attached to it are in no space by now (none goes in another): those of a collected
  // space that scripts still reach, or of the function interface, which outlive the context.
  detachFrom(body);
  dropBodyUserData(body);
  jsb_forget_handle(body);
  jsb_remove_jsobject_for_handle(body);
  // Its script objects stay with the scripts that hold them, reaching nothing.
  clearRecordsOf(body);
}

bool freeEmptiedSpace(cpSpace* space) {
  // Its static body is part of its memory: the shapes and joints attached to it, taken out with
  // the other members, outlive it attached to no body.
  forgetStaticBody(space);
  forgetStrayAnswer(space);
  return cpguard::contain(culpritsOf(space, CpKind::Space), [&] { cpSpaceFree(space); });
}


// A broken space is not asked what it holds: its members are found through what the space keeps
// alive, by the space each of them names, and let go without a call into chipmunk.
void forgetMembers(cpSpace* space) {
  std::vector<std::pair<void*, CpKind>> members;
  kept().forEach([&](void* handle, Kept*) {
    const CpKind kind = kindOfHandle(handle);
    cpSpace* in = kind == CpKind::Body         ? cpBodyGetSpace(static_cast<cpBody*>(handle))
                  : kind == CpKind::Shape      ? cpShapeGetSpace(static_cast<cpShape*>(handle))
                  : kind == CpKind::Constraint ? cpConstraintGetSpace(static_cast<cpConstraint*>(handle))
                                               : nullptr;
    if (in == space) members.push_back({handle, kind});
  });
  for (const auto& [handle, kind] : members) releaseMember(handle, kind);
}

// Runs inside the collector too, so it never calls script.
bool emptySpace(cpSpace* space) {
  if (cpguard::isBroken(space)) {
    forgetMembers(space);
    return false;
  }
  std::vector<cpShape*> shapes;
  std::vector<cpBody*> bodies;
  std::vector<cpConstraint*> constraints;
  const cpguard::Culprits culprits = culpritsOf(space, CpKind::Space);
  const bool listed = cpguard::contain(culprits, [&] {
    cpSpaceEachBody(space, [](cpBody* b, void* d) { static_cast<std::vector<cpBody*>*>(d)->push_back(b); }, &bodies);
    // chipmunk keeps a sleeping group's joints out of the space's list: woken, they are back in it.
    for (cpBody* b : bodies) cpBodyActivate(b);
    cpSpaceEachShape(space, [](cpShape* s, void* d) { static_cast<std::vector<cpShape*>*>(d)->push_back(s); }, &shapes);
    cpSpaceEachConstraint(space, [](cpConstraint* c, void* d) { static_cast<std::vector<cpConstraint*>*>(d)->push_back(c); }, &constraints);
  });
  bool ok = listed;
  for (cpConstraint* c : constraints) {
    if (!(ok = ok && cpguard::contain(culprits, [&] { cpSpaceRemoveConstraint(space, c); }))) break;
    releaseMember(c, CpKind::Constraint);
  }
  for (cpShape* s : shapes) {
    if (!(ok = ok && cpguard::contain(culprits, [&] { cpSpaceRemoveShape(space, s); }))) break;
    releaseMember(s, CpKind::Shape);
  }
  for (cpBody* b : bodies) {
    if (!(ok = ok && cpguard::contain(culprits, [&] { cpSpaceRemoveBody(space, b); }))) break;
    releaseMember(b, CpKind::Body);
  }
  if (!ok) forgetMembers(space);
  return ok;
}

namespace {

// ---- adding and taking out --------------------------------------------------------------------------
// What a space holds, and chipmunk's add or remove of it: the one place both interfaces call.
enum class SpaceMember { Body, Shape, StaticShape, Constraint };
template <SpaceMember M>
using MemberType = std::conditional_t<M == SpaceMember::Body, cpBody,
                                      std::conditional_t<M == SpaceMember::Constraint, cpConstraint, cpShape>>;
template <bool kAdd, SpaceMember M>
void changeMembership(cpSpace* space, MemberType<M>* h) {
  if constexpr (kAdd) {
    if constexpr (M == SpaceMember::Body) cpSpaceAddBody(space, h);
    else if constexpr (M == SpaceMember::Shape) cpSpaceAddShape(space, h);
    else if constexpr (M == SpaceMember::StaticShape) cpcompat::addStaticShape(space, h);
    else cpSpaceAddConstraint(space, h);
  } else {
    if constexpr (M == SpaceMember::Body) cpSpaceRemoveBody(space, h);
    else if constexpr (M == SpaceMember::Shape) cpSpaceRemoveShape(space, h);
    else if constexpr (M == SpaceMember::StaticShape) cpcompat::removeStaticShape(space, h);
    else cpSpaceRemoveConstraint(space, h);
  }
}
// chipmunk's sleeping and waking move a moving body's shapes between the indexes of the body's own
// space, and wake the bodies a joint or contact joins in the space of the group: a shape or joint
// whose moving body is in another space (or none) is met there and is missing from that space's
// indexes. So a shape or joint is in a space only with its moving bodies in it (bodies that do not
// move, static and infinite-mass ones, may be anywhere), and a moving body leaves its space only
// after its shapes and joints did.
inline bool movingBody(const cpBody* b) { return b && cpBodyGetType(const_cast<cpBody*>(b)) == CP_BODY_TYPE_DYNAMIC; }
constexpr const char* kBodyElsewhere =
    "The shape or joint holds a moving body that is not in the space: add the body to the space first";
// A static shape is one that never moves, as the scripts' interface has always had it: chipmunk 7
// adds any shape by its body's type, so one on a moving body would quietly move (and sleep and
// wake) with it.
constexpr const char* kStaticOnMoving =
    "A static shape goes on a body that does not move (static, or of infinite mass): this shape's body moves (use addShape)";
constexpr const char* kMembersStay = "The body's shapes and joints are still in the space: take them out first";
constexpr const char* kMembersElsewhere = "The body's shapes or joints are in another space: take them out of it first";
// chipmunk stops the process on a double add, a removal of
// something not in the space, or a member it cannot place; it breaks its own indexes on members
// whose moving bodies are elsewhere: both interfaces refuse those first, with these texts. Null
// when the change may go ahead. `sameSpaceApart`: a second add to the same space is told apart
// from an add of something in another space (the object interface).
constexpr const char* kOtherStaticBody = "A shape or joint on a space's static body goes in that space only";
template <bool kAdd, SpaceMember M>
const char* membershipRefusal(cpSpace* space, MemberType<M>* h, bool sameSpaceApart) {
  cpSpace* current;
  if constexpr (M == SpaceMember::Body) current = cpBodyGetSpace(h);
  else if constexpr (M == SpaceMember::Constraint) current = cpConstraintGetSpace(h);
  else current = cpShapeGetSpace(h);
  if constexpr (kAdd) {
    if (current == space && sameSpaceApart) return "Already in the space";
    if (current) return "Already in a space";
    if constexpr (M == SpaceMember::Body) {
      if (movingBody(h) && listsMembers(h)) return kMembersElsewhere;
    } else if constexpr (M == SpaceMember::Constraint) {
      cpBody* a = cpConstraintGetBodyA(h);
      cpBody* b = cpConstraintGetBodyB(h);
      if (!a || !b) return "Constraint is attached to no body";
      if (onAnotherSpacesStaticBody(h, CpKind::Constraint, space)) return kOtherStaticBody;
      if ((movingBody(a) && cpBodyGetSpace(a) != space) || (movingBody(b) && cpBodyGetSpace(b) != space)) return kBodyElsewhere;
    } else {
      cpBody* b = cpShapeGetBody(h);
      if (!b) return kNoBody;
      if (onAnotherSpacesStaticBody(h, CpKind::Shape, space)) return kOtherStaticBody;
      if (movingBody(b) && cpBodyGetSpace(b) != space) return kBodyElsewhere;
      if constexpr (M == SpaceMember::StaticShape)
        if (movingBody(b)) return kStaticOnMoving;
    }
  } else {
    if (current != space) return "Not in the space";
    if constexpr (M == SpaceMember::Body) {
      if (h == cpSpaceGetStaticBody(space)) return "The space's static body stays in it";
      if (movingBody(h) && listsMembers(h)) return kMembersStay;
    }
  }
  return nullptr;
}
// chipmunk's add or remove under a recovery point; false when chipmunk failed a check (the
// culprits are broken then). Taking a shape out runs the separate functions of its contacts with
// the space locked: what they asked runs once the removal is over.
template <bool kAdd, SpaceMember M>
bool changeContained(cpSpace* space, MemberType<M>* h, const cpguard::Culprits& culprits) {
  const bool ok = cpguard::contain(culprits, [&] { changeMembership<kAdd, M>(space, h); });
  if (ok) runPending(space);
  return ok;
}

// ---- the space's methods -----------------------------------------------------------------------------
CpKind memberKind(SpaceMember m) {
  return m == SpaceMember::Body ? CpKind::Body : m == SpaceMember::Constraint ? CpKind::Constraint : CpKind::Shape;
}
bool checkKind(void* handle, SpaceMember m) { return jsb_known_handle_id(handle, memberKind(m)) != 0; }

// The native a membership error names.
const char* membershipName(bool add, SpaceMember m) {
  static const char* const names[2][4] = {
      {"JSB_cpSpace_removeBody", "JSB_cpSpace_removeShape", "JSB_cpSpace_removeStaticShape", "JSB_cpSpace_removeConstraint"},
      {"JSB_cpSpace_addBody", "JSB_cpSpace_addShape", "JSB_cpSpace_addStaticShape", "JSB_cpSpace_addConstraint"}};
  return names[add][static_cast<int>(m)];
}

// The checks in front of chipmunk's own stops name the native.
#define CP_MEMBERSHIP_REFUSAL(text) \
  scripthost::reportBindingError(cx, __FILE__, __LINE__, membershipName(kAdd, M), "%s : %s", membershipName(kAdd, M), text)

template <bool kAdd, SpaceMember M>
void applyMembershipLater(cpSpace* space, MemberType<M>* member) {
  const char* name = membershipName(kAdd, M);
  if (!jsb_known_handle_id(space, CpKind::Space) || !checkKind(member, M))
    return logDeferredRefusal(name, "the physics object was freed before the change could run");
  if (taintedFast(space, CpKind::Space) || taintedFast(member, memberKind(M))) return logDeferredRefusal(name, "the physics object is broken");
  if (cpSpaceIsLocked(space)) {
    deferChange(space, [space, member] { applyMembershipLater<kAdd, M>(space, member); }, {space, member});
    return;
  }
  if (const char* refusal = membershipRefusal<kAdd, M>(space, member, true)) return logDeferredRefusal(name, refusal);
  cpguard::Culprits culprits = culpritsOf(space, CpKind::Space);
  addCulprits(&culprits, member, memberKind(M));
  if (!changeContained<kAdd, M>(space, member, culprits)) {
    const std::string text = std::string("chipmunk failed a check: ") + cpguard::failure();
    return logDeferredRefusal(name, text.c_str());
  }
  if (kAdd) keepMember(member, memberKind(M));
  else releaseMember(member, memberKind(M));
}

template <bool kAdd, SpaceMember M>
bool spaceMembership(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  if (argc != 1) return scripthost::reportBindingError(cx, __FILE__, __LINE__, membershipName(kAdd, M), "Invalid number of arguments");
  void* handle;
  if (!jsval_to_c_class(cx, args[0], &handle) || !checkKind(handle, M))
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, membershipName(kAdd, M), "Error processing arguments");
  if (taintedFast(handle, memberKind(M))) return brokenError(cx, membershipName(kAdd, M));
  auto* member = static_cast<MemberType<M>*>(handle);
  // Inside the space's step the change waits for its end: what it asks of the space's members is
  // checked when it runs, after the changes asked before it.
  if (cpSpaceIsLocked(space)) {
    deferChange(space, [space, member] { applyMembershipLater<kAdd, M>(space, member); }, {space, handle});
    if (kAdd) args.rval().set(args[0]);
    else args.rval().setUndefined();
    return true;
  }
  if (const char* refusal = membershipRefusal<kAdd, M>(space, member, true)) return CP_MEMBERSHIP_REFUSAL(refusal);
  cpguard::Culprits culprits = culpritsOf(space, CpKind::Space);
  addCulprits(&culprits, handle, memberKind(M));
  for (int i = 0; i < culprits.count; ++i)
    if (cpguard::isBroken(culprits.at(i))) return brokenError(cx, membershipName(kAdd, M));
  // Taking a shape out runs the separate functions of its contacts (script), and the post-step
  // callbacks they queue.
  if (!changeContained<kAdd, M>(space, member, culprits)) return failureError(cx, membershipName(kAdd, M));
  if (kAdd) {
    // The space's hold on its members keeps this object alive (keepMember).
    keepMember(handle, memberKind(M));
    args.rval().set(args[0]);
  } else {
    releaseMember(handle, memberKind(M));
    args.rval().setUndefined();
    if (endedCall()) return false;
    // Taking a shape out runs the separate functions of its contacts: one that threw has its error
    // pending, and the removal reports it (the shape is out all the same).
    if (JS_IsExceptionPending(cx)) return false;
  }
  return true;
}

#undef CP_MEMBERSHIP_REFUSAL

// ---- the function interface ----------------------------------------------------------------------------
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

// A shape's body changes only while the shape is in no space.
constexpr const char* kActiveShape = "You cannot change the body on an active shape: remove the shape from the space first";
void shapeSetBody(cpShape* s, cpBody* b) {
  if (cpShapeGetSpace(s)) return refuse(kActiveShape);
  cpBody* old = cpShapeGetBody(s);
  cpShapeSetBody(s, b);
  moveBodyHold(old, b);
}
template <>
struct Precheck<shapeSetBody> {
  static const char* check(cpShape* s, cpBody*) { return cpShapeGetSpace(s) ? kActiveShape : nullptr; }
};

void spaceReindexShape(cpSpace* s, cpShape* shape) {
  if (cpShapeGetSpace(shape) != s) return refuse("Not in the space");
  cpSpaceReindexShape(s, shape);
}
template <>
struct Precheck<spaceReindexShape> {
  static const char* check(cpSpace* s, cpShape* shape) { return cpShapeGetSpace(shape) != s ? "Not in the space" : nullptr; }
};
void spaceReindexShapesForBody(cpSpace* s, cpBody* b) {
  cpSpaceReindexShapesForBody(s, b);
}
void spaceReindexStatic(cpSpace* s) {
  cpSpaceReindexStatic(s);
}

const GenRow kRows[] = {
    CP_CHG("shapeSetBody", shapeSetBody, kShape, "setBody"),
    CP_CHG("spaceAddBody", (spaceAdd<SpaceMember::Body>), -1, nullptr),
    CP_CHG("spaceAddConstraint", (spaceAdd<SpaceMember::Constraint>), -1, nullptr),
    CP_CHG("spaceAddShape", (spaceAdd<SpaceMember::Shape>), -1, nullptr),
    CP_CHG("spaceAddStaticShape", (spaceAdd<SpaceMember::StaticShape>), -1, nullptr),
    CP_CHG("spaceReindexShape", spaceReindexShape, kSpace, "reindexShape"),
    CP_CHG("spaceReindexShapesForBody", spaceReindexShapesForBody, kSpace, "reindexShapesForBody"),
    CP_CHG("spaceReindexStatic", spaceReindexStatic, kSpace, "reindexStatic"),
    CP_CHG("spaceRemoveBody", (spaceRemove<SpaceMember::Body>), -1, nullptr),
    CP_CHG("spaceRemoveConstraint", (spaceRemove<SpaceMember::Constraint>), -1, nullptr),
    CP_CHG("spaceRemoveShape", (spaceRemove<SpaceMember::Shape>), -1, nullptr),
    CP_CHG("spaceRemoveStaticShape", (spaceRemove<SpaceMember::StaticShape>), -1, nullptr),
};

}  // namespace

const GenRow* membershipRows(std::size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

const JSFunctionSpec kMembershipMethods[] = {
      SCRIPTHOST_FN("addBody", (spaceMembership<true, SpaceMember::Body>), 1, kAttrs),
      SCRIPTHOST_FN("addShape", (spaceMembership<true, SpaceMember::Shape>), 1, kAttrs),
      SCRIPTHOST_FN("addStaticShape", (spaceMembership<true, SpaceMember::StaticShape>), 1, kAttrs),
      SCRIPTHOST_FN("addConstraint", (spaceMembership<true, SpaceMember::Constraint>), 1, kAttrs),
      SCRIPTHOST_FN("removeBody", (spaceMembership<false, SpaceMember::Body>), 1, kAttrs),
      SCRIPTHOST_FN("removeShape", (spaceMembership<false, SpaceMember::Shape>), 1, kAttrs),
      SCRIPTHOST_FN("removeStaticShape", (spaceMembership<false, SpaceMember::StaticShape>), 1, kAttrs),
      SCRIPTHOST_FN("removeConstraint", (spaceMembership<false, SpaceMember::Constraint>), 1, kAttrs),
    JS_FS_END};

}  // namespace cpjsb
