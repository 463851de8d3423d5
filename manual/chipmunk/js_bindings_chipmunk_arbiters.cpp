// Arbiters: reachable from scripts only while chipmunk is reporting them, and linked to their
// script objects for the collision callbacks' fast path; the natives of `cp.Arbiter` and of the
// function interface's arbiter calls (contact reads, the pairs of bodies and shapes), and the
// shims behind them.
#include <vector>

#include <chipmunk/chipmunk_structs.h>  // an arbiter's user data
#include <js/Array.h>
#include <js/GCAPI.h>
#include <js/PropertyAndElement.h>

#include "manual/chipmunk/js_bindings_chipmunk_native.h"
#include "manual/chipmunk/js_bindings_chipmunk_tables.h"

namespace cpjsb {
namespace {

// chipmunk recycles its arbiters, so an arbiter's script object and number reach it only while a
// callback reports it. Reports nest (a callback may step another space or walk a body's arbiters)
// a few deep at most: a short stack, innermost last, replaces the registry for them, so a report
// costs no table insertion and removal. An arbiter's number is given when a script first needs
// it and is shared by the reports of the same arbiter that enclose it; it dies with the last.
struct ActiveArbiter {
  void* arb;
  uint32_t id;
};
std::vector<ActiveArbiter>& activeArbiters() {
  static auto* v = [] {
    auto* a = new std::vector<ActiveArbiter>();
    a->reserve(16);
    return a;
  }();
  return *v;
}
ActiveArbiter* findActive(const void* arb) {
  std::vector<ActiveArbiter>& a = activeArbiters();
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i].arb == arb) return &a[i];
  return nullptr;
}

// A collision callback wraps the arbiter of every contact it reports, and a lookup in a table of
// every physics object is a read far from anything the step has touched. chipmunk hands the
// arbiter itself to the callback: its user data, which no script reaches, carries a link number
// into this short list of the arbiters' table entries. A number is believed only when its link
// names that very arbiter, so one left behind in an arbiter that chipmunk made again, or never
// set, costs a table lookup and nothing else; a link goes with its table entry. The link holds
// the entry's object itself (weakly, as the entry does), so the callback reads no entry either.
// It also keeps the script objects of the arbiter's bodies as getBodies last gave them (weakly,
// each with its body): a pre-solve function asks for them on every contact of every step, and
// chipmunk keeps an arbiter, with its pair of bodies, for as long as that pair touches.
struct ArbiterLink {
  void* arb = nullptr;
  JS::Heap<JSObject*> obj;
  void* bodies[2] = {nullptr, nullptr};
  JS::Heap<JSObject*> bodyA, bodyB;
  JS::Heap<JSObject*>& bodyObject(int side) { return side ? bodyB : bodyA; }
};
// Never destroyed: a weak pointer's destructor reads the collector's memory, gone by then.
std::vector<ArbiterLink>& g_links = *new std::vector<ArbiterLink>();
std::vector<uint32_t>& g_freeLinks = *new std::vector<uint32_t>();

}  // namespace

void* reportedArbiterById(uint32_t id) {
  if (!id) return nullptr;
  for (const ActiveArbiter& a : activeArbiters())
    if (a.id == id) return a.arb;
  return nullptr;
}

uint32_t reportedArbiterNumber(const void* arb) {
  ActiveArbiter* active = findActive(arb);
  if (!active) return 0;
  if (!active->id) {
    const uint32_t id = takeNumber();
    for (ActiveArbiter& a : activeArbiters())
      if (a.arb == active->arb) a.id = id;
  }
  return active->id;
}

bool arbiterReported(const void* arb) { return findActive(arb) != nullptr; }
bool arbiterActive(cpArbiter* arb) { return findActive(arb) != nullptr; }

ArbiterScope::ArbiterScope(cpArbiter* a) : arb(a), depth(activeArbiters().size()) {
  const ActiveArbiter* outer = findActive(a);
  activeArbiters().push_back({a, outer ? outer->id : 0});
}
// Down to its own depth: nothing of a report outlives it, even one left by a jump.
ArbiterScope::~ArbiterScope() { activeArbiters().resize(depth); }

void dropLink(TableEntry* entry) {
  if (!entry->link) return;
  ArbiterLink& l = g_links[entry->link - 1];
  l.arb = nullptr;
  l.obj = nullptr;
  l.bodies[0] = l.bodies[1] = nullptr;
  l.bodyA = nullptr;
  l.bodyB = nullptr;
  g_freeLinks.push_back(entry->link);
  entry->link = 0;
}

void linkArbiter(cpArbiter* arb, TableEntry* entry) {
  if (!entry->link) {
    if (g_freeLinks.empty()) {
      g_links.emplace_back();
      g_freeLinks.push_back(static_cast<uint32_t>(g_links.size()));
    }
    entry->link = g_freeLinks.back();
    g_freeLinks.pop_back();
    ArbiterLink& l = g_links[entry->link - 1];
    l.arb = arb;
    l.obj = entry->jsObject.unbarrieredGet();
    l.bodies[0] = l.bodies[1] = nullptr;
    l.bodyA = nullptr;
    l.bodyB = nullptr;
  }
  arb->data = reinterpret_cast<cpDataPointer>(static_cast<std::uintptr_t>(entry->link));
}

JSObject* linkedArbiterObject(cpArbiter* arb) {
  const auto n = reinterpret_cast<std::uintptr_t>(arb->data);
  if (n && n <= g_links.size() && g_links[n - 1].arb == arb) return g_links[n - 1].obj.get();
  return nullptr;
}

void updateArbiterLinks(JSTracer* trc) {
  for (ArbiterLink& l : g_links) {
    if (l.obj.unbarrieredGet()) JS_UpdateWeakPointerAfterGC(trc, &l.obj);
    if (l.bodyA.unbarrieredGet()) JS_UpdateWeakPointerAfterGC(trc, &l.bodyA);
    if (l.bodyB.unbarrieredGet()) JS_UpdateWeakPointerAfterGC(trc, &l.bodyB);
  }
}

namespace {
ArbiterLink* linkOf(cpArbiter* arb) {
  const auto n = reinterpret_cast<std::uintptr_t>(arb->data);
  return n && n <= g_links.size() && g_links[n - 1].arb == arb ? &g_links[n - 1] : nullptr;
}
// The script object of the arbiter's body on `side` (0 or 1, in the order getBodies gives them):
// the one kept in the arbiter's link while it is still the body's own (its record names the
// body; an object whose handle was cleared or set to another no longer does), else the table's,
// then kept.
JS::Value bodyObjectOf(JSContext* cx, cpArbiter* arb, cpBody* body, int side) {
  ArbiterLink* l = linkOf(arb);
  if (l && l->bodies[side] == body) {
    if (JSObject* obj = l->bodyObject(side).get()) {
      const JSB_HandleRecord* r = jsb_get_handle_record(obj);
      if (r && r->handle == body) return JS::ObjectValue(*obj);
    }
  }
  JS::Value v = wrap(cx, body, kBody);
  // Looked up again: the wrap may have made an object.
  if (v.isObject() && (l = linkOf(arb))) {
    l->bodies[side] = body;
    l->bodyObject(side) = &v.toObject();
  }
  return v;
}
}  // namespace

namespace {

// ---- contact reads --------------------------------------------------------------------------------
bool badIndex(const cpArbiter* arb, int i) { return i < 0 || i >= cpArbiterGetCount(arb); }

cpFloat arbiterGetDepth(const cpArbiter* arb, int i) { return badIndex(arb, i) ? refuse<cpFloat>("Index error: no such contact") : cpArbiterGetDepth(arb, i); }
cpVect arbiterGetNormal(const cpArbiter* arb, int i) { return badIndex(arb, i) ? refuse<cpVect>("Index error: no such contact") : cpArbiterGetNormal(arb); }
cpVect arbiterGetPoint(const cpArbiter* arb, int i) { return badIndex(arb, i) ? refuse<cpVect>("Index error: no such contact") : cpArbiterGetPointA(arb, i); }
void arbiterIgnore(cpArbiter* arb) { cpArbiterIgnore(arb); }

const GenRow kRows[] = {
    CP_ROW("arbiterGetCount", cpArbiterGetCount, kArbiter, "getCount"),
    CP_ROW("arbiterGetDepth", arbiterGetDepth, kArbiter, "getDepth"),
    CP_ROW("arbiterGetElasticity", cpArbiterGetRestitution, kArbiter, "getElasticity"),
    CP_ROW("arbiterGetFriction", cpArbiterGetFriction, kArbiter, "getFriction"),
    CP_ROW("arbiterGetNormal", arbiterGetNormal, kArbiter, "getNormal"),
    CP_ROW("arbiterGetPoint", arbiterGetPoint, kArbiter, "getPoint"),
    CP_ROW("arbiterGetSurfaceVelocity", cpArbiterGetSurfaceVelocity, kArbiter, "getSurfaceVelocity"),
    CP_ROW("arbiterIgnore", arbiterIgnore, kArbiter, "ignore"),
    CP_ROW("arbiterIsFirstContact", cpArbiterIsFirstContact, kArbiter, "isFirstContact"),
    CP_SETA("arbiterSetElasticity", (setChecked<Value::Elasticity, cpArbiter, cpFloat, cpArbiterSetRestitution>), kArbiter, "setElasticity", Value::Elasticity),
    CP_SETA("arbiterSetFriction", (setChecked<Value::Friction, cpArbiter, cpFloat, cpArbiterSetFriction>), kArbiter, "setFriction", Value::Friction),
    CP_SETA("arbiterSetSurfaceVelocity", (setChecked<Value::SurfaceVelocity, cpArbiter, cpVect, cpArbiterSetSurfaceVelocity>), kArbiter, "setSurfaceVelocity", Value::SurfaceVelocity),
    CP_ROW("arbiterTotalImpulse", cpArbiterTotalImpulse, kArbiter, "totalImpulse"),
    CP_ROW("arbiterTotalImpulseWithFriction", cpArbiterTotalImpulse, kArbiter, "totalImpulseWithFriction"),
    CP_ROW("arbiterTotalKE", cpArbiterTotalKE, kArbiter, "totalKE"),
};

// ---- pairs of bodies and shapes -------------------------------------------------------------------
// chipmunk 7 gives the pair in the order of its handler's collision types, those of the newest
// installation for the pair (cpcompat::addCollisionHandler).
// Made with its two elements in place: a pre-solve function asks for one on every contact, and
// setting elements one by one costs more than the rest of the call.
JS::Value pairArray(JSContext* cx, const JS::Value& a, const JS::Value& b) {
  JS::RootedValueArray<2> pair(cx);
  pair[0].set(a);
  pair[1].set(b);
  JSObject* arr = JS::NewArrayObject(cx, pair);
  return arr ? JS::ObjectValue(*arr) : JS::NullValue();
}

JS::Value arbiter_shapes_to_jsval(JSContext* cx, cpArbiter* arb, bool objectInterface) {
  cpShape *a, *b;
  cpArbiterGetShapes(arb, &a, &b);
  if (objectInterface) {
    JS::RootedValue va(cx, wrap(cx, a, kShape));
    return pairArray(cx, va, wrap(cx, b, kShape));
  }
  return pairArray(cx, idValue(a, CpKind::Shape), idValue(b, CpKind::Shape));
}
JS::Value arbiter_bodies_to_jsval(JSContext* cx, cpArbiter* arb, bool objectInterface) {
  cpBody *a, *b;
  cpArbiterGetBodies(arb, &a, &b);
  if (objectInterface) {
    JS::RootedValue va(cx, bodyObjectOf(cx, arb, a, 0));
    return pairArray(cx, va, bodyObjectOf(cx, arb, b, 1));
  }
  return pairArray(cx, idValue(a, CpKind::Body), idValue(b, CpKind::Body));
}

template <JS::Value (*Pair)(JSContext*, cpArbiter*, bool)>
bool arbiterMethod(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.thisv().isObject()) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
  if (argc) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpArbiter* arb;
  if (!thisHandle(cx, args, &arb)) return false;
  if (!arbiterActive(arb)) return SCRIPTHOST_BINDING_ERROR(cx, "The arbiter is no longer reported by chipmunk");
  args.rval().set(Pair(cx, arb, true));
  return true;
}
// A value that is no arbiter number fails with the native's name (a number that names no live
// arbiter says so itself).
template <JS::Value (*Pair)(JSContext*, cpArbiter*, bool)>
bool arbiterFunction(JSContext* cx, unsigned argc, JS::Value* vp, const char* native) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1) return scripthost::reportBindingError(cx, __FILE__, __LINE__, native, "Invalid number of arguments");
  cpArbiter* arb;
  if (!argHandle<CpKind::Arbiter>(cx, args[0], &arb))
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, native, "%s : Error processing arguments", native);
  args.rval().set(Pair(cx, arb, false));
  return true;
}
bool JSB_cpArbiterGetBodies(JSContext* cx, unsigned argc, JS::Value* vp) {
  return arbiterFunction<arbiter_bodies_to_jsval>(cx, argc, vp, __func__);
}
bool JSB_cpArbiterGetShapes(JSContext* cx, unsigned argc, JS::Value* vp) {
  return arbiterFunction<arbiter_shapes_to_jsval>(cx, argc, vp, __func__);
}

}  // namespace

const GenRow* arbiterRows(std::size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

void defineArbiterMethods(JSContext* cx) {
  static const JSFunctionSpec arbiter[] = {
      SCRIPTHOST_FN("getBodies", arbiterMethod<arbiter_bodies_to_jsval>, 2, kAttrs),
      SCRIPTHOST_FN("getShapes", arbiterMethod<arbiter_shapes_to_jsval>, 2, kAttrs),
      JS_FS_END};
  JS::RootedObject proto(cx, protoOf(kArbiter));
  if (proto) JS_DefineFunctions(cx, proto, arbiter);
}

const JSFunctionSpec kArbiterFunctions[] = {
    SCRIPTHOST_FN("arbiterGetBodies", JSB_cpArbiterGetBodies, 1, kAttrs),
    SCRIPTHOST_FN("arbiterGetShapes", JSB_cpArbiterGetShapes, 1, kAttrs),
    JS_FS_END};

}  // namespace cpjsb
