// Collision handlers: script functions for the four phases of a contact between two collision
// types, kept in one entry per space, kind and pair and called from chipmunk during a step.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include <js/GCAPI.h>
#include <js/Realm.h>  // JS::GetCurrentRealmOrNull, JS::GetObjectRealmOrNull

#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "physics/cp_compat.h"

namespace cpjsb {
namespace {

struct CollisionHandlerEntry {
  int typeA = 0;
  int typeB = 0;
  JS::Heap<JSObject*> begin;
  JS::Heap<JSObject*> pre;
  JS::Heap<JSObject*> post;
  JS::Heap<JSObject*> separate;
  // The installing call's this, rooted. When it is the space's own script object it is not held
  // at all (a root would keep the space alive for ever): the space's finalizer drops the entry.
  JS::Heap<JSObject*> thisObject;
  bool thisIsSpace = false;
  JSContext* context = nullptr;
  cpSpace* space = nullptr;
  uint32_t key = 0;
  int objectInterface = 0;
  bool isDefault = false;

  ~CollisionHandlerEntry() {
    scripthost::removeObjectRoot(&begin);
    scripthost::removeObjectRoot(&pre);
    scripthost::removeObjectRoot(&post);
    scripthost::removeObjectRoot(&separate);
    scripthost::removeObjectRoot(&thisObject);
  }
};

// Entries are keyed by space, kind (pair or default) and the unordered pair itself: a handler of
// one space never displaces another space's, and pairs whose keys collide stay apart.
using TableKey = std::tuple<cpSpace*, bool, uint32_t, uint32_t>;
std::map<TableKey, CollisionHandlerEntry*>& table() {
  static auto* t = new std::map<TableKey, CollisionHandlerEntry*>();
  return *t;
}

uint32_t pairKey(uint32_t a, uint32_t b) {
  const uint32_t s = a + b;
  return ((s * (s + 1)) >> 1) + (a > b ? a : b);
}

TableKey keyOf(const CollisionHandlerEntry& e) {
  const auto a = static_cast<uint32_t>(e.typeA), b = static_cast<uint32_t>(e.typeB);
  return {e.space, e.isDefault, a < b ? a : b, a < b ? b : a};
}

// True while no script may run: inside the collector (a space finalizer empties its space).
bool scriptForbidden() { return JS::RuntimeHeapIsBusy(); }

// The space's own object is found through the handle table, which follows moving GC.
JSObject* thisObjectOf(const CollisionHandlerEntry& e) {
  return e.thisIsSpace ? jsb_find_jsobject_for_handle(e.space) : e.thisObject.get();
}

bool callPhase(cpArbiter* arb, cpSpace* space, CollisionHandlerEntry* e, JS::Heap<JSObject*>& fn,
               const char* message, bool* result) {
  *result = true;
  if (!e || !e->context || !e->space || scriptForbidden() || !fn || callbacksEnded()) return false;
  JSContext* cx = e->context;
  JSObject* global = ScriptingCore::getInstance()->getGlobalObject();
  if (!global) return false;
  // A step runs from script, in the global's realm already: entered only when it is not.
  std::optional<JSAutoRealm> realm;
  if (JS::GetCurrentRealmOrNull(cx) != JS::GetObjectRealmOrNull(global)) realm.emplace(cx, global);
  ArbiterScope scope(arb);
  JS::RootedValueArray<2> argv(cx);
  if (e->objectInterface) {
    argv[0].set(wrap(cx, arb, kArbiter));
    argv[1].set(wrap(cx, space, kSpace));
  } else {
    argv[0].set(idValue(arb, CpKind::Arbiter));
    argv[1].set(idValue(space, CpKind::Space));
  }
  // The space's own object is the second argument already when it is this too: one lookup.
  JSObject* self = e->thisIsSpace && e->objectInterface ? argv[1].toObjectOrNull() : thisObjectOf(*e);
  JS::RootedValue thisv(cx, self ? JS::ObjectValue(*self) : JS::NullValue());
  JS::RootedValue fval(cx, JS::ObjectValue(*fn));
  JS::RootedValue rval(cx);
  // The first error of a step is kept (the step reports it when it returns); later ones are
  // logged only.
  JS::RootedValue earlier(cx);
  const bool hadError = JS_GetPendingException(cx, &earlier);
  JS_ClearPendingException(cx);
  bool ok;
  {
    CallbackScope inCallback;
    ok = JS_CallFunctionValue(cx, JS::RootedObject(cx, thisv.toObjectOrNull()), fval, argv, &rval);
  }
  // A termination (nothing pending) is no script error: it ends the step on its way out.
  if (!ok && !JS_IsExceptionPending(cx)) {
    noteCallbackFailure(cx);
    *result = false;
    return true;
  }
  if (!ok) SCRIPTHOST_BINDING_ERROR(cx, "%s", message);
  if (hadError) JS_SetPendingException(cx, earlier);
  if (!ok) {
    *result = false;
    return true;
  }
  *result = rval.isBoolean() ? rval.toBoolean() : true;
  return true;
}

// The phases whose answer decides whether the collision goes on (begin, pre).
// The phases run inside chipmunk's step: once the script's frames and the call's roots are gone, a
// call the script made that broke the space abandons the step too (cpguard::leaveIfBroken).
cpBool decidingPhase(cpArbiter* arb, cpSpace* space, void* data, JS::Heap<JSObject*> CollisionHandlerEntry::*phase,
                     const char* error) {
  auto* e = static_cast<CollisionHandlerEntry*>(data);
  bool result;
  if (!e) return cpTrue;
  callPhase(arb, space, e, e->*phase, error, &result);
  cpguard::leaveIfBroken();
  return result;
}
cpBool myCollisionBegin(cpArbiter* arb, cpSpace* space, void* data) {
  return decidingPhase(arb, space, data, &CollisionHandlerEntry::begin, "Error calling collision callback: begin");
}
cpBool myCollisionPre(cpArbiter* arb, cpSpace* space, void* data) {
  return decidingPhase(arb, space, data, &CollisionHandlerEntry::pre, "Error calling collision callback: pre");
}
void myCollisionPost(cpArbiter* arb, cpSpace* space, void* data) {
  auto* e = static_cast<CollisionHandlerEntry*>(data);
  bool result;
  if (e) callPhase(arb, space, e, e->post, "Error calling collision callback: Post", &result);
  cpguard::leaveIfBroken();
}
void myCollisionSeparate(cpArbiter* arb, cpSpace* space, void* data) {
  auto* e = static_cast<CollisionHandlerEntry*>(data);
  bool result;
  if (e && e->context && e->space) callPhase(arb, space, e, e->separate, "Error calling collision callback: Separate", &result);
  cpguard::leaveIfBroken();
}

// Puts the entry's chipmunk handler back to its defaults, so chipmunk no longer reaches it. A
// broken space is never stepped again and is not asked.
void uninstall(const CollisionHandlerEntry& e) {
  if (cpguard::isBroken(e.space)) return;
  cpguard::contain(culpritsOf(e.space, CpKind::Space), [&] {
    if (e.isDefault)
      cpcompat::setDefaultCollisionHandler(e.space, nullptr, nullptr, nullptr, nullptr, nullptr);
    else
      cpcompat::removeCollisionHandler(e.space, static_cast<cpCollisionType>(e.typeA), static_cast<cpCollisionType>(e.typeB));
  });
}

// Stores the entry, freeing one it displaces (whose chipmunk handler already carries the new one).
void store(CollisionHandlerEntry* e) {
  CollisionHandlerEntry*& slot = table()[keyOf(*e)];
  delete slot;
  slot = e;
}

// Null or undefined is no function; another non-object is refused rather than stored.
bool callbackArg(JSContext* cx, JS::HandleValue v, JS::Heap<JSObject*>* out) {
  if (v.isNullOrUndefined()) return true;
  if (!v.isObject() || !JS::IsCallable(&v.toObject())) return false;
  (void)cx;
  *out = &v.toObject();
  return true;
}

bool fillCallbacks(JSContext* cx, const JS::CallArgs& args, unsigned first, CollisionHandlerEntry* e) {
  bool ok = callbackArg(cx, args[first], &e->begin);
  ok = callbackArg(cx, args[first + 1], &e->pre) && ok;
  ok = callbackArg(cx, args[first + 2], &e->post) && ok;
  ok = callbackArg(cx, args[first + 3], &e->separate) && ok;
  return ok;
}

void rootEntry(CollisionHandlerEntry* e) {
  if (e->begin) scripthost::addNamedObjectRoot(&e->begin, "begin collision_handler");
  if (e->pre) scripthost::addNamedObjectRoot(&e->pre, "pre collision_handler");
  if (e->post) scripthost::addNamedObjectRoot(&e->post, "post collision_handler");
  if (e->separate) scripthost::addNamedObjectRoot(&e->separate, "separate collision_handler");
  if (e->thisObject) scripthost::addNamedObjectRoot(&e->thisObject, "this collision_handler");
}

void takeThis(const JS::CallArgs& args, cpSpace* space, CollisionHandlerEntry* e) {
  if (!args.thisv().isObject()) return;
  JSObject* self = &args.thisv().toObject();
  JSB_HandleRecord* r = jsb_get_handle_record(self);
  e->thisIsSpace = r && r->handle == space && jsb_find_jsobject_for_handle(space) == self;
  if (!e->thisIsSpace) e->thisObject = self;
}

// chipmunk stops on handler changes while the space steps or queries; the error names the native.
bool refuseLocked(JSContext* cx, cpSpace* space, const char* native) {
  if (!cpSpaceIsLocked(space)) return false;
  scripthost::reportBindingError(cx, __FILE__, __LINE__, native, "%s : The space is locked: use addPostStepCallback", native);
  return true;
}

bool addWorker(JSContext* cx, const JS::CallArgs& args, unsigned first, cpSpace* space, int objectInterface,
               const char* native) {
  // The entry is owned here until the table takes it: a failed conversion leaks nothing.
  auto e = std::make_unique<CollisionHandlerEntry>();
  const bool okA = jsval_to_int(cx, args[first], &e->typeA);
  const bool okB = jsval_to_int(cx, args[first + 1], &e->typeB);
  const bool okFns = fillCallbacks(cx, args, first + 2, e.get());
  if (!okA || !okB || !okFns) return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing arguments");
  if (!stillUsable(cx, native, space, CpKind::Space) || refuseLocked(cx, space, native)) return false;
  takeThis(args, space, e.get());
  e->objectInterface = objectInterface;
  e->space = space;
  e->context = cx;
  e->key = pairKey(static_cast<uint32_t>(e->typeA), static_cast<uint32_t>(e->typeB));
  rootEntry(e.get());
  CollisionHandlerEntry* entry = e.get();
  if (!contained(cx, native, culpritsOf(space, CpKind::Space), [&] {
        cpcompat::addCollisionHandler(space, static_cast<cpCollisionType>(entry->typeA), static_cast<cpCollisionType>(entry->typeB),
                                      entry->begin ? myCollisionBegin : nullptr, entry->pre ? myCollisionPre : nullptr,
                                      entry->post ? myCollisionPost : nullptr,
                                      entry->separate ? myCollisionSeparate : nullptr, entry);
      })) {
    // chipmunk may hold the entry now: it stays in the table (the broken space is never stepped).
    store(e.release());
    return false;
  }
  store(e.release());
  args.rval().setUndefined();
  return true;
}

bool removeWorker(JSContext* cx, const JS::CallArgs& args, unsigned first, cpSpace* space, const char* native) {
  int a, b;
  const bool okA = jsval_to_int(cx, args[first], &a);
  const bool okB = jsval_to_int(cx, args[first + 1], &b);
  if (!okA || !okB) return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing arguments");
  if (!stillUsable(cx, native, space, CpKind::Space) || refuseLocked(cx, space, native)) return false;
  if (!contained(cx, native, culpritsOf(space, CpKind::Space),
                 [&] { cpcompat::removeCollisionHandler(space, static_cast<cpCollisionType>(a), static_cast<cpCollisionType>(b)); }))
    return false;
  CollisionHandlerEntry probe;
  probe.typeA = a;
  probe.typeB = b;
  probe.space = space;
  auto it = table().find(keyOf(probe));
  if (it != table().end()) {
    delete it->second;
    table().erase(it);
  }
  args.rval().setUndefined();
  return true;
}

bool JSB_cpSpace_addCollisionHandler(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 6) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  return addWorker(cx, args, 0, space, 1, __func__);
}

bool JSB_cpSpaceAddCollisionHandler(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 7) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpSpace* space;
  if (!argHandle<CpKind::Space>(cx, args[0], &space)) return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing arguments");
  if (taintedFast(space, CpKind::Space)) return brokenError(cx, "cp.spaceAddCollisionHandler");
  return addWorker(cx, args, 1, space, 0, __func__);
}

bool JSB_cpSpace_removeCollisionHandler(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 2) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  return removeWorker(cx, args, 0, space, __func__);
}

bool JSB_cpSpaceRemoveCollisionHandler(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 3) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpSpace* space;
  if (!argHandle<CpKind::Space>(cx, args[0], &space)) return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing arguments");
  if (taintedFast(space, CpKind::Space)) return brokenError(cx, "cp.spaceRemoveCollisionHandler");
  return removeWorker(cx, args, 1, space, __func__);
}

bool JSB_cpSpace_setDefaultCollisionHandler(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 4) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  auto e = std::make_unique<CollisionHandlerEntry>();
  if (!fillCallbacks(cx, args, 0, e.get())) return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing arguments");
  if (refuseLocked(cx, space, __func__)) return false;
  takeThis(args, space, e.get());
  e->objectInterface = 1;
  e->isDefault = true;
  e->space = space;
  e->context = cx;
  rootEntry(e.get());
  CollisionHandlerEntry* entry = e.get();
  if (!guarded(cx, __func__, culpritsOf(space, CpKind::Space), [&] {
        cpcompat::setDefaultCollisionHandler(space, entry->begin ? myCollisionBegin : nullptr, entry->pre ? myCollisionPre : nullptr,
                                             entry->post ? myCollisionPost : nullptr,
                                             entry->separate ? myCollisionSeparate : nullptr, entry);
      })) {
    store(e.release());
    return false;
  }
  store(e.release());
  args.rval().setUndefined();
  return true;
}

void closingContext(JSContext*) {
  for (auto& [key, e] : table()) {
    uninstall(*e);
    delete e;
  }
  table().clear();
}

}  // namespace

void dropCollisionHandlers(cpSpace* space, bool owned) {
  for (auto it = table().begin(); it != table().end();) {
    CollisionHandlerEntry* e = it->second;
    if (e->space == space && (owned || e->thisIsSpace)) {
      // Out of chipmunk first: removing the space's shapes afterwards may run separate phases.
      uninstall(*e);
      delete e;
      it = table().erase(it);
    } else {
      ++it;
    }
  }
}

void defineCollisionMethods(JSContext* cx, JS::HandleObject spaceProto) {
  static const JSFunctionSpec methods[] = {
      SCRIPTHOST_FN("addCollisionHandler", JSB_cpSpace_addCollisionHandler, 6, kAttrs),
      SCRIPTHOST_FN("removeCollisionHandler", JSB_cpSpace_removeCollisionHandler, 2, kAttrs),
      SCRIPTHOST_FN("setDefaultCollisionHandler", JSB_cpSpace_setDefaultCollisionHandler, 4, kAttrs),
      JS_FS_END};
  JS_DefineFunctions(cx, spaceProto, methods);
  scripthost::addContextClosingHook(&closingContext);
}

const JSFunctionSpec kCollisionFunctions[] = {
    SCRIPTHOST_FN("spaceAddCollisionHandler", JSB_cpSpaceAddCollisionHandler, 8, kAttrs),
    SCRIPTHOST_FN("spaceRemoveCollisionHandler", JSB_cpSpaceRemoveCollisionHandler, 3, kAttrs),
    JS_FS_END};

}  // namespace cpjsb
