// The physics namespace `cp`: records, the handle table, script numbers and the classes.
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_flatmap.h"
#include "manual/chipmunk/js_bindings_chipmunk_pool.h"

#include <cmath>
#include <cstdlib>
#include <malloc.h>  // malloc_usable_size
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <chipmunk/chipmunk_structs.h>  // a shape's and a joint's body pointers
#include <js/GCAPI.h>
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <js/Conversions.h>
#include <js/Object.h>  // JS::GetClass

#include "engine/Log.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_values.h"
#include "manual/js_manual_conversions.h"
#include "physics/cp_compat.h"

namespace {

using cpjsb::PoolAllocator;
template <class K, class V>
using PooledMap = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, PoolAllocator<std::pair<const K, V>>>;
template <class T, class... A>
T* newPooled(A&&... a) {
  return new (cpjsb::pool::allocate(sizeof(T))) T{std::forward<A>(a)...};
}
template <class T>
void deletePooled(T* p) {
  p->~T();
  cpjsb::pool::release(p, sizeof(T));
}

// ---- script numbers -----------------------------------------------------------------------
using cpjsb::FlatMap;
struct IdEntry {
  void* handle;
  CpKind kind;
};
struct HandleId {
  uint32_t id;
  CpKind kind;
};
FlatMap<uint32_t, IdEntry>& ids() {
  static auto* m = new FlatMap<uint32_t, IdEntry>();
  return *m;
}
FlatMap<void*, HandleId>& idsByHandle() {
  static auto* m = new FlatMap<void*, HandleId>();
  return *m;
}
uint32_t g_nextId = 1;

// ---- arbiters: reachable only while chipmunk is reporting them ---------------------------------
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
void* activeById(uint32_t id) {
  if (!id) return nullptr;
  for (const ActiveArbiter& a : activeArbiters())
    if (a.id == id) return a.arb;
  return nullptr;
}
// The next number. Numbers are 32 bits and every report of the function interface takes one: after
// some hours of many contacts they wrap, and from then on 0 (no number) and those still naming an
// object are passed over.
bool g_numbersWrapped = false;
uint32_t takeNumber() {
  for (;;) {
    const uint32_t id = g_nextId++;
    if (id == 0) {
      g_numbersWrapped = true;
      continue;
    }
    if (!g_numbersWrapped || (!ids().find(id) && !activeById(id))) return id;
  }
}
uint32_t activeNumber(ActiveArbiter* active) {
  if (!active->id) {
    const uint32_t id = takeNumber();
    for (ActiveArbiter& a : activeArbiters())
      if (a.arb == active->arb) a.id = id;
  }
  return active->id;
}

// ---- handle table ---------------------------------------------------------------------------
struct TableEntry {
  JS::Heap<JSObject*> jsObject;
  uint32_t link = 0;  // an arbiter's, below; 0: none
};
FlatMap<void*, TableEntry*>* g_table = nullptr;

// A collision callback wraps the arbiter of every contact it reports, and a lookup in a table of
// every physics object is a read far from anything the step has touched. chipmunk hands the
// arbiter itself to the callback: its user data, which no script reaches, carries a link number
// into this short list of the arbiters' table entries. A number is believed only when its link
// names that very arbiter, so one left behind in an arbiter that chipmunk made again, or never
// set, costs a table lookup and nothing else; a link goes with its table entry. The link holds
// the entry's object itself (weakly, as the entry does), so the callback reads no entry either.
struct ArbiterLink {
  void* arb = nullptr;
  JS::Heap<JSObject*> obj;
};
// Never destroyed: a weak pointer's destructor reads the collector's memory, gone by then.
std::vector<ArbiterLink>& g_links = *new std::vector<ArbiterLink>();
std::vector<uint32_t>& g_freeLinks = *new std::vector<uint32_t>();
void dropLink(TableEntry* entry) {
  if (!entry->link) return;
  ArbiterLink& l = g_links[entry->link - 1];
  l.arb = nullptr;
  l.obj = nullptr;
  g_freeLinks.push_back(entry->link);
  entry->link = 0;
}
uint32_t linkOf(void* arb, TableEntry* entry) {
  if (entry->link) return entry->link;
  if (g_freeLinks.empty()) {
    g_links.emplace_back();
    g_freeLinks.push_back(static_cast<uint32_t>(g_links.size()));
  }
  entry->link = g_freeLinks.back();
  g_freeLinks.pop_back();
  ArbiterLink& l = g_links[entry->link - 1];
  l.arb = arb;
  l.obj = entry->jsObject.unbarrieredGet();
  return entry->link;
}
// Every record, so another object's private data is never read as one: asked on every native call.
FlatMap<JSB_HandleRecord*, bool> g_records;
JSContext* g_weakCx = nullptr;

// Neither the table nor the records hold their objects: both follow moves and forget collected
// objects, whose finalizers have already removed them.
void updateWeak(JSTracer* trc, void*) {
  // Links first: an entry that goes below finds its link's object gone already.
  for (ArbiterLink& l : g_links)
    if (l.obj.unbarrieredGet()) JS_UpdateWeakPointerAfterGC(trc, &l.obj);
  if (g_table) {
    g_table->eraseIf([trc](void*, TableEntry*& entry) {
      if (entry->jsObject.unbarrieredGet()) JS_UpdateWeakPointerAfterGC(trc, &entry->jsObject);
      if (entry->jsObject.unbarrieredGet()) return false;
      dropLink(entry);
      deletePooled(entry);
      return true;
    });
    if (g_table->empty()) {
      delete g_table;
      g_table = nullptr;
    }
  }
  g_records.forEach([trc](JSB_HandleRecord* r, bool) {
    if (r->jsObject.unbarrieredGet()) JS_UpdateWeakPointerAfterGC(trc, &r->jsObject);
  });
}

void closingContext(JSContext* cx) {
  if (g_weakCx == cx) {
    JS_RemoveWeakPointerZonesCallback(cx, updateWeak);
    g_weakCx = nullptr;
  }
}

void ensureWeak(JSContext* cx) {
  if (g_weakCx == cx) return;
  if (!JS_AddWeakPointerZonesCallback(cx, updateWeak, nullptr)) std::exit(-1);
  g_weakCx = cx;
  scripthost::addContextClosingHook(&closingContext);
}

}  // namespace

uint32_t jsb_handle_id(void* handle, CpKind kind) {
  if (!handle) return 0;
  if (kind == CpKind::Arbiter) {
    ActiveArbiter* active = findActive(handle);
    return active ? activeNumber(active) : 0;
  }
  if (const HandleId* known = idsByHandle().find(handle)) return known->id;
  const uint32_t id = takeNumber();
  ids().insert(id, {handle, kind});
  idsByHandle().insert(handle, {id, kind});
  return id;
}

void* jsb_handle_for_id(uint32_t id, CpKind kind) {
  if (kind == CpKind::Arbiter) return activeById(id);
  const IdEntry* e = ids().find(id);
  return e && e->kind == kind ? e->handle : nullptr;
}

void* jsb_handle_for_id_any(uint32_t id) {
  const IdEntry* e = ids().find(id);
  return e ? e->handle : activeById(id);
}

uint32_t jsb_known_handle_id(void* handle, CpKind kind) {
  if (const HandleId* known = idsByHandle().find(handle)) return known->kind == kind ? known->id : 0;
  if (kind != CpKind::Arbiter) return 0;
  ActiveArbiter* active = findActive(handle);
  return active ? activeNumber(active) : 0;
}

bool jsb_handle_is_live(void* handle) { return idsByHandle().find(handle) || findActive(handle); }

void jsb_forget_handle(void* handle) {
  const HandleId* known = idsByHandle().find(handle);
  if (!known) return;
  ids().erase(known->id);
  idsByHandle().erase(handle);
}

namespace cpjsb {
ArbiterScope::ArbiterScope(cpArbiter* a) : arb(a), depth(activeArbiters().size()) {
  const ActiveArbiter* outer = findActive(a);
  activeArbiters().push_back({a, outer ? outer->id : 0});
}
// Down to its own depth: nothing of a report outlives it, even one left by a jump.
ArbiterScope::~ArbiterScope() { activeArbiters().resize(depth); }
bool arbiterActive(cpArbiter* arb) { return findActive(arb) != nullptr; }
}  // namespace cpjsb

void jsb_set_handle_record(JSObject* obj, void* handle, int flags) {
  auto* record = newPooled<JSB_HandleRecord>();
  record->flags = flags;
  record->handle = handle;
  record->jsObject = obj;
  g_records.insert(record, true);
  scripthost::setPrivate(obj, record);
}

JSB_HandleRecord* jsb_get_handle_record(JSObject* obj) {
  auto* record = static_cast<JSB_HandleRecord*>(scripthost::getPrivate(obj));
  return record && g_records.find(record) ? record : nullptr;
}

void jsb_free_handle_record(JSObject* obj) {
  JSB_HandleRecord* record = jsb_get_handle_record(obj);
  if (!record) return;
  scripthost::setPrivate(obj, nullptr);
  g_records.erase(record);
  deletePooled(record);
}

void jsb_add_jsobject_for_handle(JSObject* obj, void* handle) {
  if (!g_table) g_table = new FlatMap<void*, TableEntry*>();
  // A handle that already has a script object keeps it: that object stays the handle's identity.
  auto placed = g_table->insert(handle, nullptr);
  if (placed.added) {
    *placed.value = newPooled<TableEntry>();
    (*placed.value)->jsObject = obj;
  }
  if (JSContext* cx = ScriptingCore::getInstance()->getContext()) ensureWeak(cx);
}

JSObject* jsb_find_jsobject_for_handle(void* handle) {
  if (!g_table) return nullptr;
  TableEntry* const* entry = g_table->find(handle);
  return entry ? (*entry)->jsObject.get() : nullptr;
}

void jsb_remove_jsobject_for_handle(void* handle) {
  if (!g_table) return;
  TableEntry* const* entry = g_table->find(handle);
  if (!entry) return;
  dropLink(*entry);
  deletePooled(*entry);
  g_table->erase(handle);
  if (g_table->empty()) {
    delete g_table;
    g_table = nullptr;
  }
}

std::size_t jsb_handle_table_size() { return g_table ? g_table->size() : 0; }

JS::Value c_class_to_jsval(JSContext* cx, void* handle, JS::HandleObject proto, const JSClass* klass, const char*) {
  if (JSObject* found = jsb_find_jsobject_for_handle(handle)) return JS::ObjectValue(*found);
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, klass, proto));
  if (!obj) return JS::NullValue();
  jsb_set_handle_record(obj, handle, 1);
  jsb_add_jsobject_for_handle(obj, handle);
  return JS::ObjectValue(*obj);
}

bool jsval_to_c_class(JSContext* cx, JS::HandleValue v, void** handle, JSB_HandleRecord** out) {
  JS::RootedObject obj(cx);
  if (!v.isObject() || !(obj = &v.toObject()))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error converting jsval to object");
  // Only a physics object carries a record; another object's private data is never read as one.
  JSB_HandleRecord* record = jsb_get_handle_record(obj);
  if (!record) return SCRIPTHOST_BINDING_ERROR(cx, "Not a physics object");
  *handle = record->handle;
  if (out) *out = record;
  return true;
}

// ---- classes ---------------------------------------------------------------------------------
namespace cpjsb {

std::string calleeName(JSContext* cx, const JS::CallArgs& args, bool method) {
  std::string name = "cp.";
  if (method && args.thisv().isObject()) name += std::string(JS::GetClass(&args.thisv().toObject())->name) + ".";
  // The callee is this native's own function object: a plain lookup, no script runs.
  JSFunction* fn = JS_ValueToFunction(cx, args.calleev());
  JS::RootedString id(cx, fn ? JS_GetFunctionId(fn) : nullptr);
  JS::UniqueChars chars = id ? JS_EncodeStringToUTF8(cx, id) : nullptr;
  return name + (chars ? chars.get() : "?");
}

// ---- containment --------------------------------------------------------------------------------
// Only plain field reads of chipmunk's structures: nothing here can fail a check.
void addCulprits(cpguard::Culprits* c, void* handle, CpKind kind) {
  if (!handle) return;
  auto bodySpaceOr = [&](cpBody* b) {
    if (cpSpace* s = b ? cpBodyGetSpace(b) : nullptr) c->add(s);
  };
  switch (kind) {
    case CpKind::Space: c->add(handle); break;
    case CpKind::Body: {
      cpSpace* s = cpBodyGetSpace(static_cast<cpBody*>(handle));
      c->add(s ? static_cast<void*>(s) : handle);
      break;
    }
    case CpKind::Shape: {
      auto* shape = static_cast<cpShape*>(handle);
      cpSpace* s = cpShapeGetSpace(shape);
      c->add(s ? static_cast<void*>(s) : handle);
      bodySpaceOr(cpShapeGetBody(shape));
      break;
    }
    case CpKind::Constraint: {
      auto* joint = static_cast<cpConstraint*>(handle);
      cpSpace* s = cpConstraintGetSpace(joint);
      c->add(s ? static_cast<void*>(s) : handle);
      bodySpaceOr(cpConstraintGetBodyA(joint));
      bodySpaceOr(cpConstraintGetBodyB(joint));
      break;
    }
    case CpKind::Arbiter: {
      cpBody *a, *b;
      cpArbiterGetBodies(static_cast<cpArbiter*>(handle), &a, &b);
      bodySpaceOr(a);
      bodySpaceOr(b);
      break;
    }
    default: break;
  }
}

bool tainted(void* handle, CpKind kind) {
  if (!handle) return false;
  if (cpguard::isBroken(handle)) return true;
  auto body = [](cpBody* b) { return b && (cpguard::isBroken(b) || cpguard::isBroken(cpBodyGetSpace(b))); };
  switch (kind) {
    case CpKind::Space: return false;
    case CpKind::Body: return body(static_cast<cpBody*>(handle));
    case CpKind::Shape: {
      auto* shape = static_cast<cpShape*>(handle);
      return cpguard::isBroken(cpShapeGetSpace(shape)) || body(cpShapeGetBody(shape));
    }
    case CpKind::Constraint: {
      auto* joint = static_cast<cpConstraint*>(handle);
      return cpguard::isBroken(cpConstraintGetSpace(joint)) || body(cpConstraintGetBodyA(joint)) ||
             body(cpConstraintGetBodyB(joint));
    }
    case CpKind::Arbiter: {
      cpBody *a, *b;
      cpArbiterGetBodies(static_cast<cpArbiter*>(handle), &a, &b);
      return body(a) || body(b);
    }
    default: return false;
  }
}

bool brokenError(JSContext* cx, const char* function) {
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, function,
                                        "%s : The physics object is broken: chipmunk failed a check in its space (or on it) earlier, "
                                        "and it takes no more calls",
                                        function);
}

bool freedError(JSContext* cx, const char* function) {
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, function,
                                        "%s : Invalid physics handle: the object was freed while the call's arguments were read",
                                        function);
}

bool failureError(JSContext* cx, const char* function) {
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, function,
                                        "%s : chipmunk failed a check: %s. The space is broken: it takes no more calls", function,
                                        cpguard::failure());
}

namespace {

void finalizeOwned(JSObject* obj, CpKind kind);

void finalizeBase(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::QueryInfo); }
void finalizeConstraint(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Constraint); }
void finalizeArbiter(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Arbiter); }
void finalizeSpace(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Space); }
void finalizeBody(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Body); }
void finalizeShape(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Shape); }
void finalizeQuery(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::QueryInfo); }

#define CP_CLASS_OPS(name, fin) \
  const JSClassOps name##Ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, fin, nullptr, nullptr, nullptr};
CP_CLASS_OPS(base, finalizeBase)
CP_CLASS_OPS(constraint, finalizeConstraint)
CP_CLASS_OPS(arbiter, finalizeArbiter)
CP_CLASS_OPS(space, finalizeSpace)
CP_CLASS_OPS(body, finalizeBody)
CP_CLASS_OPS(shape, finalizeShape)
CP_CLASS_OPS(query, finalizeQuery)
#undef CP_CLASS_OPS

constexpr unsigned kClassFlags = JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE;

struct ClassRow {
  const char* name;
  int parent;  // row index, -1 for none
  const JSClassOps* ops;
  CpKind kind;
};
// The creation order of `cp`; a class's prototype inherits from its parent row's prototype.
const ClassRow kRows[] = {
    {"Base", -1, &baseOps, CpKind::QueryInfo},
    {"Constraint", 0, &constraintOps, CpKind::Constraint},
    {"GrooveJoint", 1, &constraintOps, CpKind::Constraint},
    {"SimpleMotor", 1, &constraintOps, CpKind::Constraint},
    {"PivotJoint", 1, &constraintOps, CpKind::Constraint},
    {"PinJoint", 1, &constraintOps, CpKind::Constraint},
    {"SlideJoint", 1, &constraintOps, CpKind::Constraint},
    {"GearJoint", 1, &constraintOps, CpKind::Constraint},
    {"DampedRotarySpring", 1, &constraintOps, CpKind::Constraint},
    {"DampedSpring", 1, &constraintOps, CpKind::Constraint},
    {"RatchetJoint", 1, &constraintOps, CpKind::Constraint},
    {"RotaryLimitJoint", 1, &constraintOps, CpKind::Constraint},
    {"Arbiter", 0, &arbiterOps, CpKind::Arbiter},
    {"Space", 0, &spaceOps, CpKind::Space},
    {"Body", 0, &bodyOps, CpKind::Body},
    {"Shape", 0, &shapeOps, CpKind::Shape},
    {"CircleShape", 15, &shapeOps, CpKind::Shape},
    {"SegmentShape", 15, &shapeOps, CpKind::Shape},
    {"PolyShape", 15, &shapeOps, CpKind::Shape},
    {"SegmentQueryInfo", -1, &queryOps, CpKind::QueryInfo},
    {"NearestPointQueryInfo", -1, &queryOps, CpKind::QueryInfo},
    {"SplittingPlane", -1, &queryOps, CpKind::QueryInfo},
};
static_assert(sizeof kRows / sizeof kRows[0] == kRowCount, "one row per class");

JSClass g_classes[kRowCount];
JS::PersistentRooted<JSObject*>* g_protos[kRowCount];

}  // namespace

const JSClass* classOf(int row) { return &g_classes[row]; }
JSObject* protoOf(int row) { return g_protos[row] ? g_protos[row]->get() : nullptr; }

JS::Value wrap(JSContext* cx, void* handle, int row) {
  if (!handle) return JS::NullValue();
  auto* arb = static_cast<cpArbiter*>(handle);
  if (row == kArbiter) {
    const auto n = reinterpret_cast<std::uintptr_t>(arb->data);
    if (n && n <= g_links.size() && g_links[n - 1].arb == handle)
      if (JSObject* obj = g_links[n - 1].obj.get()) return JS::ObjectValue(*obj);
  }
  JS::RootedObject proto(cx, protoOf(row));
  JS::Value v = c_class_to_jsval(cx, handle, proto, &g_classes[row], g_classes[row].name);
  if (row == kArbiter && g_table)
    if (TableEntry* const* entry = g_table->find(handle))
      arb->data = reinterpret_cast<cpDataPointer>(static_cast<std::uintptr_t>(linkOf(handle, *entry)));
  return v;
}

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
void traceKeptIn(JSContext* cx) {
  if (g_keptTracerCx == cx) return;
  if (!JS_AddExtraGCRootsTracer(cx, traceKept, nullptr)) std::exit(-1);
  g_keptTracerCx = cx;
}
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
void closingKept(JSContext* cx) {
  if (g_keptTracerCx == cx) {
    JS_RemoveExtraGCRootsTracer(cx, traceKept, nullptr);
    g_keptTracerCx = nullptr;
  }
  kept().clear();
}
}  // namespace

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

namespace {
struct Change {
  const cpSpace* space;
  const void* handle;
};
std::vector<Change>& changes() {
  static auto* v = new std::vector<Change>();
  return *v;
}
}  // namespace
void beginChange(const cpSpace* space, const void* handle) { changes().push_back({space, handle}); }
void endChange() { changes().pop_back(); }
bool changing(const void* handle) {
  for (const Change& c : changes())
    if (c.handle == handle) return true;
  return false;
}
bool spaceChanging(const cpSpace* space) {
  for (const Change& c : changes())
    if (c.space == space) return true;
  return false;
}
bool listsMembers(const cpBody* body) { return body->shapeList || body->constraintList; }

bool onAnotherSpacesStaticBody(void* handle, CpKind kind, const cpSpace* space) {
  bool other = false;
  eachBodyOf(handle, kind, [&](cpBody* b) {
    cpSpace* owner = b ? cpBodyGetSpace(b) : nullptr;
    if (owner && owner != space && cpSpaceGetStaticBody(owner) == b) other = true;
  });
  return other;
}

namespace {
// The body is about to be freed: the shapes and joints still attached to it, in no space by now,
// let go of it and of their hold on it.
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
}  // namespace

void forgetStaticBody(cpSpace* space) {
  cpBody* body = cpSpaceGetStaticBody(space);
  // Those attached to it are in no space by now (none goes in another): those of a collected
  // space that scripts still reach, or of the function interface, which outlive the context.
  detachFrom(body);
  dropBodyUserData(body);
  jsb_forget_handle(body);
  jsb_remove_jsobject_for_handle(body);
  // Its script objects stay with the scripts that hold them, reaching nothing.
  g_records.forEach([body](JSB_HandleRecord* r, bool) {
    if (r->handle == body) r->handle = nullptr;
  });
}

bool freeEmptiedSpace(cpSpace* space) {
  // Its static body is part of its memory: the shapes and joints attached to it, taken out with
  // the other members, outlive it attached to no body.
  forgetStaticBody(space);
  forgetStrayAnswer(space);
  return cpguard::contain(culpritsOf(space, CpKind::Space), [&] { cpSpaceFree(space); });
}

namespace {
CpKind kindOf(void* handle) {
  const HandleId* known = idsByHandle().find(handle);
  return known ? known->kind : CpKind::QueryInfo;
}
}  // namespace

namespace {
struct Member {
  void* handle;
  CpKind kind;
};
bool isMemberKind(CpKind kind) { return kind == CpKind::Body || kind == CpKind::Shape || kind == CpKind::Constraint; }
// The space a body, shape or joint is in, or null.
cpSpace* spaceOfMember(void* handle, CpKind kind) {
  switch (kind) {
    case CpKind::Body: return cpBodyGetSpace(static_cast<cpBody*>(handle));
    case CpKind::Shape: return cpShapeGetSpace(static_cast<cpShape*>(handle));
    case CpKind::Constraint: return cpConstraintGetSpace(static_cast<cpConstraint*>(handle));
    default: return nullptr;
  }
}
}  // namespace

// A broken space is not asked what it holds: its members are found through what the space keeps
// alive, by the space each of them names, and let go without a call into chipmunk.
void forgetMembers(cpSpace* space) {
  std::vector<Member> members;
  for (auto& [handle, k] : kept()) {
    const CpKind kind = kindOf(handle);
    cpSpace* in = kind == CpKind::Body         ? cpBodyGetSpace(static_cast<cpBody*>(handle))
                  : kind == CpKind::Shape      ? cpShapeGetSpace(static_cast<cpShape*>(handle))
                  : kind == CpKind::Constraint ? cpConstraintGetSpace(static_cast<cpConstraint*>(handle))
                                               : nullptr;
    if (in == space) members.push_back({handle, kind});
  }
  for (const Member& m : members) releaseMember(m.handle, m.kind);
}

namespace {
// Bodies, shapes and joints of a broken space that was freed while scripts still held them: cut
// off from it (they point at no space, body, shape or joint), broken for good, and freed with
// their script objects.
std::unordered_set<void*>& orphans() {
  static auto* s = new std::unordered_set<void*>();
  return *s;
}
// Members of broken spaces whose script objects went before their space, kept until it goes.
std::unordered_map<cpSpace*, std::vector<Member>>& parked() {
  static auto* m = new std::unordered_map<cpSpace*, std::vector<Member>>();
  return *m;
}
// Broken spaces left alone: tried again when a new context starts, as what they shared with
// others may have gone with the old one.
std::unordered_set<cpSpace*>& leftSpaces() {
  static auto* s = new std::unordered_set<cpSpace*>();
  return *s;
}
std::size_t bytesOf(void* handle, CpKind kind) {
  return kind == CpKind::Space ? cpcompat::spaceMemory(static_cast<cpSpace*>(handle)) : malloc_usable_size(handle);
}
void freeMemberMemory(void* handle, CpKind kind) {
  switch (kind) {
    case CpKind::Body: {
      auto* body = static_cast<cpBody*>(handle);
      detachFrom(body);
      cpBodyFree(body);
      break;
    }
    case CpKind::Shape: cpShapeFree(static_cast<cpShape*>(handle)); break;
    case CpKind::Constraint: cpConstraintFree(static_cast<cpConstraint*>(handle)); break;
    default: break;
  }
}
// What the member points at in chipmunk's structures goes: nothing reads it through there again.
void cutOff(void* handle, CpKind kind) {
  switch (kind) {
    case CpKind::Body: {
      auto* body = static_cast<cpBody*>(handle);
      body->space = nullptr;
      body->shapeList = nullptr;
      body->constraintList = nullptr;
      body->arbiterList = nullptr;
      body->sleeping.root = nullptr;
      body->sleeping.next = nullptr;
      break;
    }
    case CpKind::Shape: {
      auto* shape = static_cast<cpShape*>(handle);
      shape->space = nullptr;
      shape->body = nullptr;
      shape->next = shape->prev = nullptr;
      break;
    }
    case CpKind::Constraint: {
      auto* joint = static_cast<cpConstraint*>(handle);
      joint->space = nullptr;
      joint->a = joint->b = nullptr;
      joint->next_a = joint->next_b = nullptr;
      break;
    }
    default: break;
  }
}
// True when the space's bodies, shapes and joints point at nothing outside it: the bodies of its
// shapes and joints are in it (or are its static body), and its bodies list only its own shapes
// and joints. chipmunk's lists are read, never changed.
bool selfContained(cpSpace* space, const std::vector<Member>& members, const std::vector<Member>& strays) {
  cpBody* staticBody = cpSpaceGetStaticBody(space);
  auto inside = [&](cpBody* b) {
    if (!b || b == staticBody || cpBodyGetSpace(b) == space) return true;
    for (const Member& m : strays)
      if (m.handle == b) return true;
    return false;
  };
  struct Lists {
    cpSpace* space;
    bool ok;
  };
  auto listsInside = [&](cpBody* b) {
    Lists lists{space, true};
    cpBodyEachShape(b, [](cpBody*, cpShape* s, void* d) {
      auto* l = static_cast<Lists*>(d);
      l->ok = l->ok && cpShapeGetSpace(s) == l->space;
    }, &lists);
    cpBodyEachConstraint(b, [](cpBody*, cpConstraint* c, void* d) {
      auto* l = static_cast<Lists*>(d);
      l->ok = l->ok && cpConstraintGetSpace(c) == l->space;
    }, &lists);
    return lists.ok;
  };
  for (const Member& m : members) {
    bool ok = true;
    switch (m.kind) {
      case CpKind::Body: ok = listsInside(static_cast<cpBody*>(m.handle)); break;
      case CpKind::Shape: ok = inside(cpShapeGetBody(static_cast<cpShape*>(m.handle))); break;
      case CpKind::Constraint: {
        auto* joint = static_cast<cpConstraint*>(m.handle);
        ok = inside(cpConstraintGetBodyA(joint)) && inside(cpConstraintGetBodyB(joint));
        break;
      }
      default: break;
    }
    if (!ok) return false;
  }
  return listsInside(staticBody);
}
void markOne(void* handle) {
  cpguard::Culprits one;
  one.add(handle);
  cpguard::markBroken(one);
}
}  // namespace

void retireBrokenSpace(cpSpace* space) {
  forgetMembers(space);
  // Those that scripts still reach (their numbers are live), and those whose script objects went.
  std::vector<Member> live;
  // (Its static body is part of its memory and goes with it.)
  cpBody* staticBody = cpSpaceGetStaticBody(space);
  ids().forEach([&](uint32_t, const IdEntry& entry) {
    if (isMemberKind(entry.kind) && entry.handle != staticBody && !orphans().count(entry.handle) &&
        spaceOfMember(entry.handle, entry.kind) == space)
      live.push_back({entry.handle, entry.kind});
  });
  std::vector<Member> gone;
  if (auto it = parked().find(space); it != parked().end()) {
    gone = std::move(it->second);
    parked().erase(it);
  }
  std::vector<Member> all = live;
  all.insert(all.end(), gone.begin(), gone.end());
  // Bodies in no space that were left alone when their script objects went, because shapes or
  // joints of this space were still on them: nothing else uses them, and they go with it.
  std::vector<Member> strays;
  auto addStray = [&](cpBody* b) {
    if (!b || b == staticBody || cpBodyGetSpace(b) || !cpguard::isAbandoned(b) || orphans().count(b)) return;
    for (const Member& m : strays)
      if (m.handle == b) return;
    strays.push_back({b, CpKind::Body});
  };
  for (const Member& m : all) {
    if (m.kind == CpKind::Shape) addStray(cpShapeGetBody(static_cast<cpShape*>(m.handle)));
    if (m.kind == CpKind::Constraint) {
      addStray(cpConstraintGetBodyA(static_cast<cpConstraint*>(m.handle)));
      addStray(cpConstraintGetBodyB(static_cast<cpConstraint*>(m.handle)));
    }
  }
  all.insert(all.end(), strays.begin(), strays.end());
  if (!selfContained(space, all, strays)) {
    if (leftSpaces().insert(space).second) cpguard::abandon(space, bytesOf(space, CpKind::Space));
    for (const Member& m : gone) cpguard::abandon(m.handle, bytesOf(m.handle, m.kind));
    parked()[space] = std::move(gone);
    return;
  }
  // The live shapes and joints let go of their bodies now, as if they were freed.
  for (const Member& m : live)
    if (m.kind == CpKind::Shape || m.kind == CpKind::Constraint) releaseBodies(m.handle, m.kind);
  for (const Member& m : all) cutOff(m.handle, m.kind);
  forgetStaticBody(space);
  dropPostSteps(space);
  forgetStrayAnswer(space);
  cpcompat::freeSpaceMemory(space);
  membershipChanged();
  cpguard::forgetBroken(space);
  if (leftSpaces().erase(space)) cpguard::released(space);
  gone.insert(gone.end(), strays.begin(), strays.end());
  for (const Member& m : gone) {
    cpguard::forgetBroken(m.handle);
    cpguard::released(m.handle);
    freeMemberMemory(m.handle, m.kind);
  }
  for (const Member& m : live) {
    markOne(m.handle);
    orphans().insert(m.handle);
    cpguard::abandon(m.handle, bytesOf(m.handle, m.kind));
  }
}

namespace {
// A broken object whose script object goes (or that the function interface frees).
void retireBroken(void* handle, CpKind kind) {
  if (orphans().erase(handle)) {
    cpguard::forgetBroken(handle);
    cpguard::released(handle);
    freeMemberMemory(handle, kind);
    return;
  }
  if (kind == CpKind::Space) return retireBrokenSpace(static_cast<cpSpace*>(handle));
  if (isMemberKind(kind)) {
    cpSpace* space = spaceOfMember(handle, kind);
    if (space && cpguard::isBroken(space)) {
      // A space left alone already counts what it keeps.
      if (leftSpaces().count(space)) cpguard::abandon(handle, bytesOf(handle, kind));
      parked()[space].push_back({handle, kind});
      return;
    }
  }
  cpguard::abandon(handle, bytesOf(handle, kind));
}
}  // namespace

bool freeOrphan(void* handle, CpKind kind) {
  if (!orphans().count(handle) || jsb_find_jsobject_for_handle(handle)) return false;
  jsb_forget_handle(handle);
  if (kind == CpKind::Body) dropBodyUserData(static_cast<cpBody*>(handle));
  retireBroken(handle, kind);
  return true;
}

void retryLeftSpaces() {
  std::vector<cpSpace*> spaces(leftSpaces().begin(), leftSpaces().end());
  for (cpSpace* space : spaces) retireBrokenSpace(space);
}

bool creationRefused(JSContext* cx, const char* function) {
  if (!creationBlocked()) return false;
  scripthost::reportBindingError(cx, __FILE__, __LINE__, function,
                                 "%s : No physics object is made: broken physics objects that could not be freed hold %zu KiB, "
                                 "more than the %zu KiB allowed (spaces chipmunk failed a check in, whose objects are shared with "
                                 "other spaces or still held by scripts)",
                                 function, cpguard::abandonedBytes() >> 10, kBrokenMemoryBound >> 10);
  return true;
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

const char* kindName(CpKind kind) {
  switch (kind) {
    case CpKind::Space: return "space";
    case CpKind::Body: return "body";
    case CpKind::Shape: return "shape";
    case CpKind::Constraint: return "joint";
    default: return "object";
  }
}

// A failed check while an object is freed (in a finalizer or at exit) has no script to tell: it
// is logged, and the object is left alone.
void leftAlone(void* handle, CpKind kind) {
  engine2d::log("cp: chipmunk failed a check while a %s was freed: %s; the %s is left alone", kindName(kind),
                cpguard::failure(), kindName(kind));
  cpguard::abandon(handle, bytesOf(handle, kind));
}

// Takes the object out of its space and frees it, under recovery points; a broken one (or one of
// a broken space) is retired instead: freed without chipmunk when nothing points into it, else
// kept until its space goes or is left alone for good.
void freeOwned(void* handle, CpKind kind) {
  // Query results and arbiters are in no space: what the spaces hold stays as it was.
  const bool member = kind == CpKind::Space || kind == CpKind::Body || kind == CpKind::Shape || kind == CpKind::Constraint;
  if (member) membershipChanged();
  // Freed or left alone, the shape or joint is gone for scripts: its bodies may go after it. (A
  // body freed before it, at context shutdown, let go of it then: see detachFrom.)
  if (kind == CpKind::Shape || kind == CpKind::Constraint) releaseBodies(handle, kind);
  // A space left alone below loses its kept answer too (freeEmptiedSpace forgets it again).
  if (kind == CpKind::Space) forgetStrayAnswer(static_cast<cpSpace*>(handle));
  if (tainted(handle, kind)) return retireBroken(handle, kind);
  cpguard::Culprits culprits = culpritsOf(handle, kind);
  switch (kind) {
    case CpKind::Space: {
      auto* space = static_cast<cpSpace*>(handle);
      if (!emptySpace(space) || !freeEmptiedSpace(space)) leftAlone(handle, kind);
      break;
    }
    case CpKind::Body: {
      // A body collected while a space still reaches it (only at context shutdown: a space's
      // members and the body's shapes and joints keep it alive otherwise) takes its shapes and
      // joints out of their spaces, and then leaves its own, so no space reaches freed memory.
      auto* body = static_cast<cpBody*>(handle);
      std::vector<cpShape*> shapes;
      std::vector<cpConstraint*> joints;
      bool ok = cpguard::contain(culprits, [&] {
        cpBodyEachShape(body, [](cpBody*, cpShape* s, void* d) { static_cast<std::vector<cpShape*>*>(d)->push_back(s); }, &shapes);
        cpBodyEachConstraint(body, [](cpBody*, cpConstraint* c, void* d) { static_cast<std::vector<cpConstraint*>*>(d)->push_back(c); }, &joints);
      });
      for (cpShape* s : shapes) addCulprits(&culprits, s, CpKind::Shape);
      for (cpConstraint* c : joints) addCulprits(&culprits, c, CpKind::Constraint);
      // A shape or joint of the body still in a broken space keeps the body there for good.
      for (int i = 0; i < culprits.count; ++i)
        if (cpguard::isBroken(culprits.at(i))) {
          cpguard::abandon(body, bytesOf(body, CpKind::Body));
          return;
        }
      for (cpConstraint* c : joints)
        if (cpSpace* space = cpConstraintGetSpace(c); ok && space && !cpSpaceIsLocked(space))
          ok = cpguard::contain(culprits, [&] { cpSpaceRemoveConstraint(space, c); });
      for (cpShape* s : shapes)
        if (cpSpace* space = cpShapeGetSpace(s); ok && space && !cpSpaceIsLocked(space))
          ok = cpguard::contain(culprits, [&] { cpSpaceRemoveShape(space, s); });
      if (cpSpace* space = cpBodyGetSpace(body); ok && space && !cpSpaceIsLocked(space))
        ok = cpguard::contain(culprits, [&] { cpSpaceRemoveBody(space, body); });
      // Shapes and joints hold their bodies, so only once a context's holds are dropped do some
      // still point at this one: those of the function interface outlive the context.
      if (ok) detachFrom(body);
      if (!ok || !cpguard::contain(culprits, [&] { cpBodyFree(body); })) leftAlone(handle, kind);
      break;
    }
    case CpKind::Shape: {
      auto* shape = static_cast<cpShape*>(handle);
      const bool ok = cpguard::contain(culprits, [&] {
        if (cpSpace* space = cpShapeGetSpace(shape); space && !cpSpaceIsLocked(space)) cpSpaceRemoveShape(space, shape);
        cpShapeFree(shape);
      });
      if (!ok) leftAlone(handle, kind);
      break;
    }
    case CpKind::Constraint: {
      auto* c = static_cast<cpConstraint*>(handle);
      const bool ok = cpguard::contain(culprits, [&] {
        if (cpSpace* space = cpConstraintGetSpace(c); space && !cpSpaceIsLocked(space)) cpSpaceRemoveConstraint(space, c);
        cpConstraintFree(c);
      });
      if (!ok) leftAlone(handle, kind);
      break;
    }
    case CpKind::QueryInfo:
    case CpKind::SegmentQueryInfo:
    case CpKind::PointQueryInfo:
    case CpKind::Arbiter:
      std::free(handle);
      break;
  }
}

void finalizeOwned(JSObject* obj, CpKind kind) {
  JSB_HandleRecord* record = jsb_get_handle_record(obj);
  if (!record) return;
  void* handle = record->handle;
  // The collector may have dropped this object's entry already; another object's entry stays.
  JSObject* found = jsb_find_jsobject_for_handle(handle);
  const bool identity = !found || found == obj;
  if (found == obj) jsb_remove_jsobject_for_handle(handle);
  if (kind == CpKind::Space && identity) dropCollisionHandlers(static_cast<cpSpace*>(handle), record->flags == 0);
  if (kind == CpKind::Body && identity) dropBodyUserData(static_cast<cpBody*>(handle));
  if (record->flags == 0) {
    jsb_forget_handle(handle);
    freeOwned(handle, kind);
  }
  jsb_free_handle_record(obj);
}

}  // namespace

bool toId(JSContext* cx, JS::HandleValue v, uint32_t* id) {
  unsigned int n;
  if (!jsval_to_uint(cx, v, &n)) return false;
  *id = n;
  return true;
}

namespace {

// ---- cp.Base -----------------------------------------------------------------------------------
bool JSB_cpBase_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid arguments. Expecting 1");
  uint32_t id;
  if (!toId(cx, args[0], &id)) return SCRIPTHOST_BINDING_ERROR(cx, "Error converting arguments for JSB_cpBase_constructor");
  // A number names only a live physics object: anything else would be a pointer made up by a script.
  void* handle = jsb_handle_for_id_any(id);
  if (!handle) return SCRIPTHOST_BINDING_ERROR(cx, "Unknown physics handle %u", id);
  JS::RootedObject proto(cx, protoOf(kBase));
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &g_classes[kBase], proto));
  if (!obj) { args.rval().setNull(); return true; }
  jsb_set_handle_record(obj, handle, 1);
  jsb_add_jsobject_for_handle(obj, handle);
  args.rval().setObject(*obj);
  return true;
}

bool JSB_cpBase_getHandle(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  void* handle = nullptr;
  if (!thisHandle(cx, args, &handle)) return false;
  if (argc) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  // An arbiter's number is given here if the report has none yet.
  const HandleId* known = idsByHandle().find(handle);
  args.rval().setInt32(static_cast<int32_t>(known ? known->id : jsb_known_handle_id(handle, CpKind::Arbiter)));
  return true;
}

bool JSB_cpBase_setHandle(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.thisv().isObject()) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  uint32_t id;
  if (!toId(cx, args[0], &id)) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid parsing arguments");
  void* handle = jsb_handle_for_id_any(id);
  if (!handle) return SCRIPTHOST_BINDING_ERROR(cx, "Unknown physics handle %u", id);
  JS::RootedObject self(cx, &args.thisv().toObject());
  if (JSB_HandleRecord* r = jsb_get_handle_record(self)) {
    if (jsb_find_jsobject_for_handle(r->handle) == self) jsb_remove_jsobject_for_handle(r->handle);
    jsb_free_handle_record(self);
  }
  if (!jsb_get_handle_record(self) && !scripthost::setPrivate(self, nullptr))
    return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
  jsb_set_handle_record(self, handle, 1);
  jsb_add_jsobject_for_handle(self, handle);
  args.rval().setUndefined();
  return true;
}

// ---- object interface -------------------------------------------------------------------------
}  // namespace

JSObject* newOwned(JSContext* cx, int row, void* handle, CpKind kind) {
  JS::RootedObject proto(cx, protoOf(row));
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &g_classes[row], proto));
  if (!obj) return nullptr;
  jsb_handle_id(handle, kind);
  jsb_set_handle_record(obj, handle, 0);
  jsb_add_jsobject_for_handle(obj, handle);
  if (kind == CpKind::Shape || kind == CpKind::Constraint) keepBodies(handle, kind);
  return obj;
}

namespace {

bool JSB_cpSpace_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  if (creationRefused(cx, "cp.Space")) return false;
  cpSpace* space = nullptr;
  if (!guarded(cx, "cp.Space", {}, [&] { space = cpSpaceNew(); })) return false;
  JSObject* obj = newOwned(cx, kSpace, space, CpKind::Space);
  if (!obj) { cpSpaceFree(space); jsb_forget_handle(space); return false; }
  args.rval().setObject(*obj);
  return true;
}

bool JSB_cpBody_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 2) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  double mass, moment;
  if (!JS::ToNumber(cx, args[0], &mass) || !JS::ToNumber(cx, args[1], &moment))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (!inDomain(cx, "cp.Body", cpdomain::Value::NewMass, mass) || !inDomain(cx, "cp.Body", cpdomain::Value::NewMoment, moment))
    return false;
  if (creationRefused(cx, "cp.Body")) return false;
  const bool isStatic = std::isinf(mass) && mass > 0 && std::isinf(moment) && moment > 0;
  cpBody* body = nullptr;
  if (!guarded(cx, "cp.Body", {}, [&] { body = isStatic ? cpBodyNewStatic() : cpcompat::bodyNew(mass, moment); }))
    return false;
  JSObject* obj = newOwned(cx, kBody, body, CpKind::Body);
  if (!obj) { cpBodyFree(body); jsb_forget_handle(body); return false; }
  // A static body made here is owned too: nothing else would ever free it.
  args.rval().setObject(*obj);
  return true;
}

bool JSB_cpCircleShape_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 3) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  void* body = nullptr;
  double radius;
  cpVect offset;
  if (!jsval_to_c_class(cx, args[0], &body) || !JS::ToNumber(cx, args[1], &radius) || !jsval_to_cpVect(cx, args[2], &offset))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (!jsb_known_handle_id(body, CpKind::Body))
    return SCRIPTHOST_BINDING_ERROR(cx, "Not a body");
  if (!inDomain(cx, "cp.CircleShape", cpdomain::Value::Radius, radius) ||
      !inDomain(cx, "cp.CircleShape", cpdomain::Value::Offset, offset))
    return false;
  if (taintedFast(body, CpKind::Body)) return brokenError(cx, "cp.CircleShape");
  if (creationRefused(cx, "cp.CircleShape")) return false;
  cpShape* shape = nullptr;
  if (!guarded(cx, "cp.CircleShape", culpritsOf(body, CpKind::Body),
               [&] { shape = cpCircleShapeNew(static_cast<cpBody*>(body), radius, offset); }))
    return false;
  JSObject* obj = newOwned(cx, kCircle, shape, CpKind::Shape);
  if (!obj) { cpShapeFree(shape); jsb_forget_handle(shape); return false; }
  args.rval().setObject(*obj);
  return true;
}

bool JSB_cpPolyShape_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 3) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  void* body = nullptr;
  cpVect* verts = nullptr;
  int count = 0;
  cpVect offset;
  const bool okBody = jsval_to_c_class(cx, args[0], &body);
  const bool okVerts = jsval_to_array_of_cpvect(cx, args[1], &verts, &count);
  const bool okOffset = jsval_to_cpVect(cx, args[2], &offset);
  // chipmunk cannot build a polygon without vertices.
  if (!okBody || !okVerts || !okOffset || count < 1 || !jsb_known_handle_id(body, CpKind::Body)) {
    if (okVerts) std::free(verts);
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  }
  bool inside = inDomain(cx, "cp.PolyShape", cpdomain::Value::Offset, offset);
  for (int i = 0; inside && i < count; ++i) inside = inDomain(cx, "cp.PolyShape", cpdomain::Value::Vertex, verts[i]);
  if (!inside) {
    std::free(verts);
    return false;
  }
  if (taintedFast(body, CpKind::Body)) {
    std::free(verts);
    return brokenError(cx, "cp.PolyShape");
  }
  // chipmunk builds the hull in a stack buffer of the vertex count and recurses up to once per
  // vertex: a long array would overrun the engine thread's stack.
  if (creationRefused(cx, "cp.PolyShape")) {
    std::free(verts);
    return false;
  }
  constexpr int kMaxPolyVerts = 4096;
  if (count > kMaxPolyVerts) {
    std::free(verts);
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, "cp.PolyShape",
                                          "cp.PolyShape : A polygon has at most 4096 vertices");
  }
  cpShape* shape = nullptr;
  const bool made = guarded(cx, "cp.PolyShape", culpritsOf(body, CpKind::Body),
                            [&] { shape = cpcompat::polyShapeNew(static_cast<cpBody*>(body), count, verts, offset); });
  std::free(verts);
  if (!made) return false;
  JSObject* obj = newOwned(cx, kPoly, shape, CpKind::Shape);
  if (!obj) { cpShapeFree(shape); jsb_forget_handle(shape); return false; }
  args.rval().setObject(*obj);
  return true;
}

const JSFunctionSpec kBaseMethods[] = {SCRIPTHOST_FN("getHandle", JSB_cpBase_getHandle, 0, kAttrs),
                                       SCRIPTHOST_FN("setHandle", JSB_cpBase_setHandle, 1, kAttrs), JS_FS_END};
bool noConstructor(JSContext* cx, unsigned, JS::Value*) {
  return SCRIPTHOST_BINDING_ERROR(cx, "This class has no constructor");
}

void closingProtos(JSContext*) {
  for (auto*& p : g_protos) {
    delete p;
    p = nullptr;
  }
}

}  // namespace
}  // namespace cpjsb

void jsb_register_chipmunk_manual(JSContext* cx, JS::HandleObject global) {
  using namespace cpjsb;
  JS::RootedObject cp(cx, JS_NewPlainObject(cx));
  if (!cp) return;
  JS_SetProperty(cx, global, "cp", JS::RootedValue(cx, JS::ObjectValue(*cp)));
  scripthost::addContextClosingHook(&closingProtos);
  scripthost::addContextClosingHook(&closingKept);
  traceKeptIn(cx);
  closingProtos(cx);
  // The context before this one is gone with its objects: broken spaces that shared some of them
  // may be freed now.
  retryLeftSpaces();
  for (int i = 0; i < kRowCount; ++i) {
    const ClassRow& row = kRows[i];
    g_classes[i] = JSClass{row.name, kClassFlags, row.ops, nullptr, nullptr, nullptr};
    JSNative ctor = scripthost::checked<noConstructor>;
    const JSFunctionSpec* methods = nullptr;
    unsigned nargs = 0;
    switch (i) {
      case kBase: ctor = scripthost::checked<JSB_cpBase_constructor>; methods = kBaseMethods; break;
      case kSpace: ctor = scripthost::checked<JSB_cpSpace_constructor>; break;
      case kBody: ctor = scripthost::checked<JSB_cpBody_constructor>; nargs = 2; break;
      case kCircle: ctor = scripthost::checked<JSB_cpCircleShape_constructor>; nargs = 3; break;
      case kPoly: ctor = scripthost::checked<JSB_cpPolyShape_constructor>; nargs = 3; break;
      default:
        if (JSNative generated = generatedConstructor(i, &nargs)) ctor = generated;
        break;
    }
    JS::RootedObject parent(cx, row.parent >= 0 ? protoOf(row.parent) : nullptr);
    JSObject* proto = JS_InitClass(cx, cp, parent, &g_classes[i], ctor, nargs, nullptr, methods, nullptr, nullptr);
    g_protos[i] = proto ? new JS::PersistentRooted<JSObject*>(cx, proto) : nullptr;
  }
  // The members of the function table (their checks shared with the function interface), then
  // the hand-written ones.
  defineGeneratedMembers(cx);
  JS::RootedObject spaceProto(cx, protoOf(kSpace));
  if (spaceProto) defineCollisionMethods(cx, spaceProto);
  defineNativeMethods(cx);
  // Built at run time: defined one by one, so their returns are checked too.
  if (!scripthost::defineFunctions(cx, cp, generatedFunctions())) return;
  JS_DefineFunctions(cx, cp, kCollisionFunctions);
  JS_DefineFunctions(cx, cp, kNativeFunctions);
  registerPhysicsNodes(cx, global);
}
