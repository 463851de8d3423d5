// Membership: what a space holds stays alive, shapes and joints hold their bodies, and adds and
// removes are marked while chipmunk runs them; and the emptying of a space that goes.
#include <cstdlib>
#include <vector>

#include <chipmunk/chipmunk_structs.h>  // a shape's and a joint's body pointers, a body's lists
#include <js/GCAPI.h>
#include <js/TracingAPI.h>

#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_tables.h"

namespace cpjsb {

namespace {
struct Kept {
  int count = 0;
  JS::Heap<JSObject*> obj;
};
// Traced by the bindings' own root tracer rather than registered one by one with the host: a
// scene of thousands of members adds no allocation per member beside chipmunk's own.
PooledMap<void*, Kept>& kept() {
  static auto* m = new PooledMap<void*, Kept>();
  return *m;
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
  auto [it, added] = kept().try_emplace(handle);
  Kept& k = it->second;
  // Only a script object made for the handle can free it; one wrapped on demand never does.
  if (added)
    if (JSObject* obj = jsb_find_jsobject_for_handle(handle)) k.obj = obj;
  ++k.count;
}
void release(void* handle) {
  auto it = kept().find(handle);
  if (it == kept().end() || --it->second.count > 0) return;
  kept().erase(it);
}
void traceKept(JSTracer* trc, void*) {
  for (auto& [handle, k] : kept())
    if (k.obj) JS::TraceEdge(trc, &k.obj, "cpSpace member");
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
  kept().clear();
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
namespace {
PooledMap<void*, int>& pendingNames() {
  static auto* m = new PooledMap<void*, int>();
  return *m;
}
}  // namespace
void keepPending(void* handle) {
  keep(handle);
  ++pendingNames()[handle];
}
void releasePending(void* handle) {
  release(handle);
  auto it = pendingNames().find(handle);
  if (it != pendingNames().end() && --it->second == 0) pendingNames().erase(it);
}
bool changeWaitsFor(const void* handle) {
  return !pendingNames().empty() && pendingNames().count(const_cast<void*>(handle)) != 0;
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
  kept().erase(body);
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
  for (auto& [handle, k] : kept()) {
    const CpKind kind = kindOfHandle(handle);
    cpSpace* in = kind == CpKind::Body         ? cpBodyGetSpace(static_cast<cpBody*>(handle))
                  : kind == CpKind::Shape      ? cpShapeGetSpace(static_cast<cpShape*>(handle))
                  : kind == CpKind::Constraint ? cpConstraintGetSpace(static_cast<cpConstraint*>(handle))
                                               : nullptr;
    if (in == space) members.push_back({handle, kind});
  }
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

}  // namespace cpjsb
