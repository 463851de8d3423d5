// The proxy tables and the type map.
//
// The native-to-script table is keyed by native pointers, which never move. The script-to-native
// table is keyed by object addresses, which the collector changes (nursery promotion,
// compaction): every record's `obj` field is a traced or weakly updated JS::Heap, so the records
// always hold the current address, and the table's keys are rebuilt from them whenever a GC has
// run since they were last built.
#include "manual/js_proxies.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include <jsfriendapi.h>   // js::DefineFunctionWithReserved, js::GetFunctionNativeReserved

#include <js/GCAPI.h>      // JS_AddWeakPointerZonesCallback, JSGC_NUMBER
#include <js/MemoryFunctions.h>  // JS::AddAssociatedMemory
#include <js/TracingAPI.h> // JS::TraceEdge

#include "engine/Event.h"
#include "engine/Node.h"
#include "engine/Touch.h"
#include "manual/ScriptingCore.h"

namespace {

using NativeTable = std::unordered_map<void*, JSProxyEntry*>;
using ScriptTable = std::unordered_map<JSObject*, JSProxyEntry*>;

// A table exists only while it holds records.
NativeTable* g_nativeTable = nullptr;
ScriptTable* g_scriptTable = nullptr;
// Script-to-native records whose unrooted object was collected: they can no longer be found by
// object, but their owner may still hand them to removeProxy.
// Module state is never destroyed: the exit-time shutdown may run after static destruction.
std::vector<JSProxyEntry*>& g_deadScriptRecords = *new std::vector<JSProxyEntry*>();
// The script-to-native records of natives that have several script objects (addProxyObject),
// by native; each is also in g_scriptTable or g_deadScriptRecords, which own it.
std::unordered_multimap<void*, JSProxyEntry*>& g_siblingRecords = *new std::unordered_multimap<void*, JSProxyEntry*>();
// The GC count at which g_scriptTable's keys were last made from the records.
uint32_t g_scriptKeysGCNumber = 0;
// The context whose collector traces the tables and the type map.
JSContext* g_tracedCx = nullptr;

JSTypeMap& g_typeMap = *new JSTypeMap();
// Records of a closed context: objects of their classes may live until that context is
// destroyed, so the classes are freed only once a newer context exists, or at shutdown.
struct RetiredTypeClass {
  JSTypeClass* record;
  std::uint64_t generation;
};
std::vector<RetiredTypeClass>& g_retiredTypeClasses = *new std::vector<RetiredTypeClass>();

[[noreturn]] void outOfMemory() { std::exit(-1); }

uint32_t currentGCNumber() {
  return g_tracedCx ? JS_GetGCParameter(g_tracedCx, JSGC_NUMBER) : 0;
}

void refreshScriptKeys() {
  if (!g_scriptTable) return;
  const uint32_t number = currentGCNumber();
  if (number == g_scriptKeysGCNumber) return;
  // Most records keep their address through a GC: only the moved and the collected ones are
  // taken out, and the moved ones put back under their new address once every old key is gone
  // (a moved object may take an address that another record still has as its old key).
  try {
    std::vector<JSProxyEntry*> moved;
    for (auto it = g_scriptTable->begin(); it != g_scriptTable->end();) {
      JSProxyEntry* record = it->second;
      JSObject* now = record->obj.unbarrieredGet();
      if (now == it->first) {
        ++it;
        continue;
      }
      if (now) {
        moved.push_back(record);
      } else {
        g_deadScriptRecords.push_back(record);
      }
      it = g_scriptTable->erase(it);
    }
    for (JSProxyEntry* record : moved) (*g_scriptTable)[record->obj.unbarrieredGet()] = record;
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  g_scriptKeysGCNumber = number;
}

void traceHostProxies(JSTracer* trc, void*) {
  if (g_nativeTable) {
    for (auto& [native, record] : *g_nativeTable) {
      (void)native;
      JS::TraceEdge(trc, &record->obj, "proxy native-to-script");
    }
  }
  for (auto& [name, record] : g_typeMap) {
    (void)name;
    JS::TraceEdge(trc, &record->proto, "type map prototype");
    JS::TraceEdge(trc, &record->parentProto, "type map parent prototype");
  }
}

// Unrooted script-to-native objects follow moves, and become null when collected.
void updateWeakScriptRecords(JSTracer* trc, void*) {
  if (!g_scriptTable) return;
  for (auto& [key, record] : *g_scriptTable) {
    (void)key;
    if (record->obj.unbarrieredGet() && !scripthost::isRooted(&record->obj))
      JS_UpdateWeakPointerAfterGC(trc, &record->obj);
  }
}

void freeTypeClass(JSTypeClass* record) {
  std::free(record->jsclass);
  delete record;
}

void freeRetiredTypeClasses(bool all) {
  const std::uint64_t generation = ScriptingCore::getInstance()->getContextGeneration();
  std::vector<RetiredTypeClass> kept;
  for (RetiredTypeClass& retired : g_retiredTypeClasses) {
    if (all || retired.generation < generation) {
      freeTypeClass(retired.record);
    } else {
      kept.push_back(retired);
    }
  }
  g_retiredTypeClasses.swap(kept);
}

void closingContext(JSContext* cx) {
  clearProxyTables(cx);
  // The prototypes die with the context: a record kept across a restart would block the next
  // start's registration of the same class and hand out dead prototypes.
  const std::uint64_t generation = ScriptingCore::getInstance()->getContextGeneration();
  for (auto& [name, record] : g_typeMap) {
    (void)name;
    record->proto = nullptr;
    record->parentProto = nullptr;
    g_retiredTypeClasses.push_back({record, generation});
  }
  g_typeMap.clear();
  if (g_tracedCx == cx) {
    JS_RemoveExtraGCRootsTracer(cx, traceHostProxies, nullptr);
    JS_RemoveWeakPointerZonesCallback(cx, updateWeakScriptRecords);
    g_tracedCx = nullptr;
  }
}

void shutdownEnded() {
  for (auto& [name, record] : g_typeMap) {
    (void)name;
    freeTypeClass(record);
  }
  g_typeMap.clear();
  freeRetiredTypeClasses(true);
}

// The tables and the type map are traced by the context that is running now.
void ensureTraced() {
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  if (!cx || cx == g_tracedCx) return;
  if (!JS_AddExtraGCRootsTracer(cx, traceHostProxies, nullptr) ||
      !JS_AddWeakPointerZonesCallback(cx, updateWeakScriptRecords, nullptr)) {
    outOfMemory();
  }
  g_tracedCx = cx;
  g_scriptKeysGCNumber = currentGCNumber();
  scripthost::addContextClosingHook(&closingContext);
  scripthost::addShutdownEndedHook(&shutdownEnded);
}

void eraseNativeRecord(JSProxyEntry* record) {
  if (!g_nativeTable) return;
  auto it = g_nativeTable->find(record->ptr);
  if (it != g_nativeTable->end() && it->second == record) g_nativeTable->erase(it);
  if (g_nativeTable->empty()) {
    delete g_nativeTable;
    g_nativeTable = nullptr;
  }
}

void forgetSibling(JSProxyEntry* record) {
  auto range = g_siblingRecords.equal_range(record->ptr);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == record) {
      g_siblingRecords.erase(it);
      return;
    }
  }
}

void eraseScriptRecord(JSProxyEntry* record) {
  forgetSibling(record);
  refreshScriptKeys();
  bool erased = false;
  if (g_scriptTable) {
    auto it = g_scriptTable->find(record->obj.unbarrieredGet());
    if (it != g_scriptTable->end() && it->second == record) {
      g_scriptTable->erase(it);
      erased = true;
    }
  }
  if (!erased) {
    for (auto it = g_deadScriptRecords.begin(); it != g_deadScriptRecords.end(); ++it) {
      if (*it == record) {
        g_deadScriptRecords.erase(it);
        break;
      }
    }
  }
  if (g_scriptTable && g_scriptTable->empty() && g_deadScriptRecords.empty()) {
    delete g_scriptTable;
    g_scriptTable = nullptr;
  }
}

// Unroots and removes the pair that holds the native-to-script record, and empties the private
// slot of its object so no native reads a pointer to a released object.
void unbindScriptRecord(JSProxyEntry* scriptRecord) {
  if (JSObject* obj = scriptRecord->obj.unbarrieredGet()) {
    if (scripthost::getPrivate(obj) == scriptRecord->ptr) scripthost::setPrivate(obj, nullptr);
  }
  scripthost::removeObjectRoot(&scriptRecord->obj);
  removeProxy(nullptr, scriptRecord);
}

// A native with several script objects: the records of the objects that are not the newest.
void unbindSiblings(void* native, JSProxyEntry* newest) {
  std::vector<JSProxyEntry*> siblings;
  auto range = g_siblingRecords.equal_range(native);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second != newest) siblings.push_back(it->second);
  for (JSProxyEntry* record : siblings) unbindScriptRecord(record);
}

void unbindPair(JSProxyEntry* nativeRecord) {
  JSProxyEntry* scriptRecord = nullptr;
  if (JSObject* obj = nativeRecord->obj.unbarrieredGet()) {
    scriptRecord = findProxyForJSObject(obj);
    if (scriptRecord && scriptRecord->ptr != nativeRecord->ptr) scriptRecord = nullptr;
    if (scripthost::getPrivate(obj) == nativeRecord->ptr) scripthost::setPrivate(obj, nullptr);
  }
  unbindSiblings(nativeRecord->ptr, scriptRecord);
  if (scriptRecord) scripthost::removeObjectRoot(&scriptRecord->obj);
  removeProxy(nativeRecord, scriptRecord);
}

void unbindNative(engine2d::Ref* native) {
  if (JSProxyEntry* record = findProxyForNative(static_cast<void*>(native))) unbindPair(record);
}

JSObject* scriptObjectForNative(void* native) {
  JSProxyEntry* record = findProxyForNative(native);
  return record ? record->obj.get() : nullptr;
}

void install(scripthost::HostHooks& hooks) {
  hooks.unbindNativeObject = &unbindNative;
  hooks.scriptObjectForNative = &scriptObjectForNative;
  scripthost::addContextClosingHook(&closingContext);
  scripthost::addShutdownEndedHook(&shutdownEnded);
}
const scripthost::HostPartRegistrar registrar(&install);

}  // namespace

JSProxyEntry* findProxyForNative(void* native) {
  if (!g_nativeTable) return nullptr;
  auto it = g_nativeTable->find(native);
  return it == g_nativeTable->end() ? nullptr : it->second;
}

JSProxyEntry* findProxyForJSObject(JSObject* obj) {
  if (!g_scriptTable || !obj) return nullptr;
  refreshScriptKeys();
  if (!g_scriptTable) return nullptr;
  auto it = g_scriptTable->find(obj);
  return it == g_scriptTable->end() ? nullptr : it->second;
}

JSObject* newRootedGameObject(JSContext* cx, const JSClass* clasp, JS::HandleObject proto, void* native,
                              const char* rootName) {
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, clasp, proto));
  if (!obj) return nullptr;
  scripthost::setPrivate(obj, native);
  if (JSProxyEntry* entry = newProxy(native, obj)) scripthost::addNamedObjectRoot(&entry->obj, rootName);
  return obj;
}

JSObject* newOwningGameObject(JSContext* cx, const JSClass* clasp, JS::HandleObject proto, void* native,
                              std::size_t nativeBytes) {
  JSObject* obj = JS_NewObjectWithGivenProto(cx, clasp, proto);
  if (!obj) return nullptr;
  scripthost::setPrivate(obj, native);
  if (nativeBytes) JS::AddAssociatedMemory(obj, nativeBytes, JS::MemoryUse::Embedding1);
  return obj;
}

void releaseOwnedNativeMemory(JSObject* obj, std::size_t nativeBytes) {
  if (nativeBytes) JS::RemoveAssociatedMemory(obj, nativeBytes, JS::MemoryUse::Embedding1);
}

JSProxyEntry* newProxy(void* native, JSObject* obj) { return newProxy(native, obj, JSProxyKind::kOther); }

JSProxyEntry* newProxy(engine2d::Ref* native, JSObject* obj) {
  return newProxy(static_cast<void*>(native), obj, JSProxyKind::kRef);
}

engine2d::Ref* jsb_ref_for_jsobject(JSObject* obj) {
  JSProxyEntry* record = findProxyForJSObject(obj);
  if (!record || !record->ptr || record->kind != JSProxyKind::kRef) return nullptr;
  return static_cast<engine2d::Ref*>(record->ptr);
}

JSProxyEntry* addProxyObject(void* native, JSObject* obj, JSProxyKind kind) {
  JSProxyEntry* nativeRecord = findProxyForNative(native);
  if (!nativeRecord) {
    JSProxyEntry* record = newProxy(native, obj, kind);
    try {
      g_siblingRecords.emplace(native, record);
    } catch (const std::bad_alloc&) {
      outOfMemory();
    }
    return record;
  }
  if (JSProxyEntry* own = findProxyForJSObject(obj)) {
    if (own->ptr == native) return own;
    // The object stood for another native: that pair goes, as in newProxy.
    JSProxyEntry* partner = findProxyForNative(own->ptr);
    if (partner && partner->obj.unbarrieredGet() != obj) partner = nullptr;
    scripthost::removeObjectRoot(&own->obj);
    removeProxy(partner, own);
    nativeRecord = findProxyForNative(native);
    if (!nativeRecord) return addProxyObject(native, obj, kind);
  }
  JSProxyEntry* scriptRecord = new (std::nothrow) JSProxyEntry;
  if (!scriptRecord) outOfMemory();
  scriptRecord->ptr = native;
  scriptRecord->obj = obj;
  scriptRecord->kind = kind;
  try {
    if (JSProxyEntry* newest = findProxyForJSObject(nativeRecord->obj.unbarrieredGet())) {
      bool known = false;
      auto range = g_siblingRecords.equal_range(native);
      for (auto it = range.first; it != range.second; ++it) known = known || it->second == newest;
      if (!known && newest->ptr == native) g_siblingRecords.emplace(native, newest);
    }
    refreshScriptKeys();
    if (!g_scriptTable) {
      g_scriptTable = new ScriptTable();
      g_scriptKeysGCNumber = currentGCNumber();
    }
    (*g_scriptTable)[obj] = scriptRecord;
    g_siblingRecords.emplace(native, scriptRecord);
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  nativeRecord->obj = obj;
  nativeRecord->kind = kind;
  return scriptRecord;
}

JSProxyEntry* newProxy(void* native, JSObject* obj, JSProxyKind kind) {
  ensureTraced();
  // One pair per native and per object: the old pair would leave a record that outlives its
  // native and answers for an unrelated object when the address is reused.
  if (JSProxyEntry* old = findProxyForNative(native)) unbindPair(old);
  if (JSProxyEntry* old = findProxyForJSObject(obj)) {
    JSProxyEntry* partner = findProxyForNative(old->ptr);
    if (partner && partner->obj.unbarrieredGet() != obj) partner = nullptr;
    scripthost::removeObjectRoot(&old->obj);
    removeProxy(partner, old);
  }
  JSProxyEntry* nativeRecord = new (std::nothrow) JSProxyEntry;
  JSProxyEntry* scriptRecord = new (std::nothrow) JSProxyEntry;
  if (!nativeRecord || !scriptRecord) outOfMemory();
  nativeRecord->ptr = scriptRecord->ptr = native;
  nativeRecord->kind = scriptRecord->kind = kind;
  nativeRecord->obj = obj;
  scriptRecord->obj = obj;
  try {
    if (!g_nativeTable) g_nativeTable = new NativeTable();
    (*g_nativeTable)[native] = nativeRecord;
    if (!g_scriptTable) {
      g_scriptTable = new ScriptTable();
      g_scriptKeysGCNumber = currentGCNumber();
    }
    refreshScriptKeys();
    (*g_scriptTable)[obj] = scriptRecord;
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  return scriptRecord;
}

void removeProxy(JSProxyEntry* nativeProxy, JSProxyEntry* jsProxy) {
  if (nativeProxy) {
    eraseNativeRecord(nativeProxy);
    delete nativeProxy;
  }
  if (jsProxy) {
    eraseScriptRecord(jsProxy);
    delete jsProxy;
  }
}

void removeProxyForNative(JSContext*, void* native) {
  if (JSProxyEntry* record = findProxyForNative(native)) unbindPair(record);
}

void clearProxyTables(JSContext*) {
  if (g_scriptTable) {
    for (auto& [key, record] : *g_scriptTable) {
      (void)key;
      scripthost::removeObjectRoot(&record->obj);
      delete record;
    }
    delete g_scriptTable;
    g_scriptTable = nullptr;
  }
  for (JSProxyEntry* record : g_deadScriptRecords) {
    scripthost::removeObjectRoot(&record->obj);
    delete record;
  }
  g_deadScriptRecords.clear();
  g_siblingRecords.clear();
  if (g_nativeTable) {
    for (auto& [native, record] : *g_nativeTable) {
      (void)native;
      delete record;
    }
    delete g_nativeTable;
    g_nativeTable = nullptr;
  }
}

ProxyTableStats proxyTableStats() {
  ProxyTableStats stats{};
  stats.nativeTableAllocated = g_nativeTable != nullptr;
  stats.scriptTableAllocated = g_scriptTable != nullptr;
  stats.nativeRecords = g_nativeTable ? g_nativeTable->size() : 0;
  stats.scriptRecords = (g_scriptTable ? g_scriptTable->size() : 0) + g_deadScriptRecords.size();
  return stats;
}

JSTypeMap& jsb_type_map() { return g_typeMap; }

JSTypeClass* jsb_find_type_class(const char* typeName) {
  if (!typeName || g_typeMap.empty()) return nullptr;
  auto it = g_typeMap.find(typeName);
  return it == g_typeMap.end() ? nullptr : it->second;
}

JSTypeClass* jsb_register_type_class(const char* typeName, JSClass* jsclass, JSObject* proto,
                                     JSObject* parentProto) {
  if (!typeName) {
    std::free(jsclass);
    return nullptr;
  }
  freeRetiredTypeClasses(false);
  if (JSTypeClass* existing = jsb_find_type_class(typeName)) {
    if (existing->jsclass != jsclass) std::free(jsclass);
    return existing;
  }
  ensureTraced();
  auto* record = new JSTypeClass;
  record->jsclass = jsclass;
  record->proto = proto;
  record->parentProto = parentProto;
  g_typeMap.emplace(typeName, record);
  return record;
}

namespace scripthost {

CallHold::CallHold(const JS::CallArgs& args, engine2d::Ref* self) {
  // Without an object among the arguments no conversion runs script, and the natives keep
  // seeing their own reference counts (getReferenceCount).
  bool anyObject = false;
  for (unsigned i = 0; i < args.length() && !anyObject; ++i) anyObject = args[i].isObject();
  if (!anyObject) return;
  if (self) {
    keep(self);
  } else {
    hold(args.thisv());
  }
  for (unsigned i = 0; i < args.length(); ++i) hold(args[i]);
}

void CallHold::hold(const JS::Value& v) {
  if (!v.isObject()) return;
  JSObject* obj = &v.toObject();
  // Only behind an object of an engine class is the recorded pointer a Ref.
  const JSClass* clasp = JS::GetClass(obj);
  if (!clasp || !(clasp->flags & kEngineClassFlag)) return;
  if (engine2d::Ref* native = jsb_ref_for_jsobject(obj)) keep(native);
}

void CallHold::keep(engine2d::Ref* native) {
  native->retain();
  if (_count < kInline) {
    _inline[_count++] = native;
  } else {
    _more.push_back(native);
  }
}

CallHold::~CallHold() {
  for (auto it = _more.rbegin(); it != _more.rend(); ++it) (*it)->release();
  while (_count > 0) _inline[--_count]->release();
}

namespace {

// The native behind a held function. One record per native for the process: registrations that
// run again reuse theirs.
struct HeldTarget {
  JSNative native;
};

const HeldTarget* heldTarget(JSNative native) {
  static auto* table = new std::map<JSNative, std::unique_ptr<HeldTarget>>();
  auto it = table->find(native);
  if (it != table->end()) return it->second.get();
  auto record = std::make_unique<HeldTarget>(HeldTarget{native});
  const HeldTarget* kept = record.get();
  table->emplace(native, std::move(record));
  return kept;
}

bool heldCall(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const JS::Value& slot = js::GetFunctionNativeReserved(&args.callee(), 1);
  if (!slot.isDouble()) return throwError(cx, "Invalid native function");
  JSNative native = static_cast<const HeldTarget*>(slot.toPrivate())->native;
#if defined(CC_SANITIZE)
  JS::RootedObject callee(cx, &args.callee());
#endif
  CallHold hold(args);
  if (native(cx, argc, vp)) return true;
#if defined(CC_SANITIZE)
  if (!JS_IsExceptionPending(cx) && !scriptsTerminated()) abortOnSilentFailure(cx, callee);
#endif
  return false;
}

}  // namespace

JSFunction* defineHeldFunction(JSContext* cx, JS::HandleObject obj, const char* name, JSNative native,
                               unsigned nargs, unsigned attrs, void* info) {
  if (!obj || !native) return nullptr;
  JSFunction* fn = js::DefineFunctionWithReserved(cx, obj, name, &heldCall, nargs, attrs);
  if (!fn) return nullptr;
  JSObject* fnObj = JS_GetFunctionObject(fn);
  if (info) js::SetFunctionNativeReserved(fnObj, 0, JS::PrivateValue(info));
  js::SetFunctionNativeReserved(fnObj, 1, JS::PrivateValue(const_cast<HeldTarget*>(heldTarget(native))));
  return fn;
}

JSFunction* newHeldFunction(JSContext* cx, const char* name, JSNative native, unsigned nargs, void* info) {
  if (!native) return nullptr;
  JSFunction* fn = js::NewFunctionWithReserved(cx, &heldCall, nargs, 0, name);
  if (!fn) return nullptr;
  JSObject* fnObj = JS_GetFunctionObject(fn);
  if (info) js::SetFunctionNativeReserved(fnObj, 0, JS::PrivateValue(info));
  js::SetFunctionNativeReserved(fnObj, 1, JS::PrivateValue(const_cast<HeldTarget*>(heldTarget(native))));
  return fn;
}

bool isNativeFunction(JSObject* fn, JSNative native) {
  if (!fn || !native) return false;
  if (JS_IsNativeFunction(fn, native)) return true;
  if (!JS_IsNativeFunction(fn, &heldCall)) return false;
  const JS::Value& slot = js::GetFunctionNativeReserved(fn, 1);
  return slot.isDouble() && static_cast<const HeldTarget*>(slot.toPrivate())->native == native;
}

JSProxyEntry* makeBoundProxy(JSContext* cx, void* native, JSTypeClass* typeClass, JSProxyKind kind) {
  ScriptingCore* core = ScriptingCore::getInstance();
  if (!cx) cx = core->getContext();
  if (!cx || !core->getGlobalObject() || !typeClass || !typeClass->jsclass) return nullptr;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  JS::RootedObject proto(cx, typeClass->proto);
  // mozjs-102: JS_NewObject no longer takes a parent; the prototype alone places the object.
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, typeClass->jsclass, proto));
  if (!obj) {
    ScriptingCore::reportPendingException(cx);
    return nullptr;
  }
  setPrivate(obj, native);
  JSProxyEntry* record = newProxy(native, obj, kind);
  addNamedObjectRoot(&record->obj, "jsb_proxy_for_native");
  return record;
}

}  // namespace scripthost

template JSTypeClass* jsb_class_for_native<engine2d::Ref>(engine2d::Ref*);
template JSProxyEntry* jsb_proxy_for_native<engine2d::Ref>(JSContext*, engine2d::Ref*);
template JSTypeClass* jsb_class_for_native<engine2d::Node>(engine2d::Node*);
template JSProxyEntry* jsb_proxy_for_native<engine2d::Node>(JSContext*, engine2d::Node*);
template JSTypeClass* jsb_class_for_native<engine2d::Scene>(engine2d::Scene*);
template JSProxyEntry* jsb_proxy_for_native<engine2d::Scene>(JSContext*, engine2d::Scene*);
template JSTypeClass* jsb_class_for_native<engine2d::Event>(engine2d::Event*);
template JSProxyEntry* jsb_proxy_for_native<engine2d::Event>(JSContext*, engine2d::Event*);
template JS::Value jsb_jsval_for_native<engine2d::Event>(JSContext*, engine2d::Event*);
template JSTypeClass* jsb_class_for_native<engine2d::Touch>(engine2d::Touch*);
template JSProxyEntry* jsb_proxy_for_native<engine2d::Touch>(JSContext*, engine2d::Touch*);
template JS::Value jsb_jsval_for_native<engine2d::Touch>(JSContext*, engine2d::Touch*);
