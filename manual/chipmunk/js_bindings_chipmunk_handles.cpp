// Handle records, the handle table and the script numbers of the function interface.
#include <cstdlib>

#include <js/GCAPI.h>
#include <js/Object.h>  // JS::GetReservedSlot

#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_tables.h"
#include "manual/js_manual_conversions.h"

namespace cpjsb {

// ---- script numbers -----------------------------------------------------------------------
FlatMap<uint32_t, IdEntry>& ids() {
  static auto* m = new FlatMap<uint32_t, IdEntry>();
  return *m;
}
FlatMap<void*, HandleId>& idsByHandle() {
  static auto* m = new FlatMap<void*, HandleId>();
  return *m;
}

namespace {
uint32_t g_nextId = 1;
// Numbers are 32 bits and every report of the function interface takes one: after some hours of
// many contacts they wrap, and from then on 0 (no number) and those still naming an object are
// passed over.
bool g_numbersWrapped = false;
}  // namespace

uint32_t takeNumber() {
  for (;;) {
    const uint32_t id = g_nextId++;
    if (id == 0) {
      g_numbersWrapped = true;
      continue;
    }
    if (!g_numbersWrapped || (!ids().find(id) && !reportedArbiterById(id))) return id;
  }
}

CpKind kindOfHandle(void* handle) {
  const HandleId* known = idsByHandle().find(handle);
  return known ? known->kind : CpKind::QueryInfo;
}

// ---- handle table ---------------------------------------------------------------------------
namespace {
FlatMap<void*, TableEntry*>* g_table = nullptr;
// Every record, so another object's private data is never read as one: asked on every native call.
FlatMap<JSB_HandleRecord*, bool> g_records;
JSContext* g_weakCx = nullptr;

void markRecord(JSObject* obj, JSB_HandleRecord* record) {
  if (!isPhysicsClass(JS::GetClass(obj))) return;
  JS::SetReservedSlot(obj, kRecordSlot, record ? JS::PrivateValue(record) : JS::UndefinedValue());
  JS::SetReservedSlot(obj, kKnownSlot, JS::UndefinedValue());
}

// Neither the table nor the records hold their objects: both follow moves and forget collected
// objects, whose finalizers have already removed them.
void updateWeak(JSTracer* trc, void*) {
  // Links first: an entry that goes below finds its link's object gone already.
  updateArbiterLinks(trc);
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

TableEntry* tableEntryOf(void* handle) {
  if (!g_table) return nullptr;
  TableEntry* const* entry = g_table->find(handle);
  return entry ? *entry : nullptr;
}

void clearRecordsOf(const void* handle) {
  g_records.forEach([handle](JSB_HandleRecord* r, bool) {
    if (r->handle == handle) r->handle = nullptr;
  });
}

bool toId(JSContext* cx, JS::HandleValue v, uint32_t* id) {
  unsigned int n;
  if (!jsval_to_uint(cx, v, &n)) return false;
  *id = n;
  return true;
}

}  // namespace cpjsb

using namespace cpjsb;

uint32_t jsb_handle_id(void* handle, CpKind kind) {
  if (!handle) return 0;
  if (kind == CpKind::Arbiter) return reportedArbiterNumber(handle);
  if (const HandleId* known = idsByHandle().find(handle)) return known->id;
  const uint32_t id = takeNumber();
  ids().insert(id, {handle, kind});
  idsByHandle().insert(handle, {id, kind});
  return id;
}

void* jsb_handle_for_id(uint32_t id, CpKind kind) {
  if (kind == CpKind::Arbiter) return reportedArbiterById(id);
  const IdEntry* e = ids().find(id);
  return e && e->kind == kind ? e->handle : nullptr;
}

void* jsb_handle_for_id_any(uint32_t id) {
  const IdEntry* e = ids().find(id);
  return e ? e->handle : reportedArbiterById(id);
}

uint32_t jsb_known_handle_id(void* handle, CpKind kind) {
  if (const HandleId* known = idsByHandle().find(handle)) return known->kind == kind ? known->id : 0;
  if (kind != CpKind::Arbiter) return 0;
  return reportedArbiterNumber(handle);
}

bool jsb_handle_is_live(void* handle) { return idsByHandle().find(handle) || arbiterReported(handle); }

void jsb_forget_handle(void* handle) {
  const HandleId* known = idsByHandle().find(handle);
  if (!known) return;
  ids().erase(known->id);
  idsByHandle().erase(handle);
  ++g_handlesForgotten;
}

namespace cpjsb {
uint64_t g_handlesForgotten = 0;
LastKnown g_lastKnown;

HandleState handleState(void* handle, CpKind kind, JSObject* of) {
  // An arbiter is numbered only while a callback reports it, in a short list asked first (no
  // numbered object of another kind shares the address of an arbiter chipmunk reports).
  if (kind == CpKind::Arbiter && arbiterReported(handle))
    return reportedArbiterNumber(handle) ? HandleState::Known : HandleState::OtherKind;
  // A handle is numbered under one kind until it is forgotten: an object whose stamp is of this
  // kind and of the present count of forgotten handles has a numbered handle still.
  const bool stamps = of && isPhysicsClass(JS::GetClass(of));
  if (stamps) {
    const JS::Value& stamp = JS::GetReservedSlot(of, kKnownSlot);
    if (stamp.isDouble() && stamp.toDouble() == knownStamp(kind)) {
      g_lastKnown = {handle, kind, g_handlesForgotten};
      return HandleState::Known;
    }
  }
  if (const HandleId* known = idsByHandle().find(handle)) {
    if (known->kind != kind) return HandleState::OtherKind;
    g_lastKnown = {handle, kind, g_handlesForgotten};
    if (stamps) JS::SetReservedSlot(of, kKnownSlot, JS::DoubleValue(knownStamp(kind)));
    return HandleState::Known;
  }
  if (!arbiterReported(handle)) return HandleState::Gone;
  return kind == CpKind::Arbiter && reportedArbiterNumber(handle) ? HandleState::Known : HandleState::OtherKind;
}
}  // namespace cpjsb

void jsb_set_handle_record(JSObject* obj, void* handle, int flags) {
  auto* record = newPooled<JSB_HandleRecord>();
  record->flags = flags;
  record->handle = handle;
  record->jsObject = obj;
  g_records.insert(record, true);
  scripthost::setPrivate(obj, record);
  markRecord(obj, record);
}

JSB_HandleRecord* jsb_get_handle_record(JSObject* obj) {
  auto* record = static_cast<JSB_HandleRecord*>(scripthost::getPrivate(obj));
  if (!record) return nullptr;
  // A physics object's private that matches its second slot is the record attached here (a
  // private written since by anyone else no longer matches); the set of records answers the rest.
  if (isPhysicsClass(JS::GetClass(obj))) {
    const JS::Value& mark = JS::GetReservedSlot(obj, kRecordSlot);
    if (mark.isDouble() && mark.toPrivate() == record) return record;
  }
  return g_records.find(record) ? record : nullptr;
}

void jsb_free_handle_record(JSObject* obj) {
  JSB_HandleRecord* record = jsb_get_handle_record(obj);
  if (!record) return;
  scripthost::setPrivate(obj, nullptr);
  markRecord(obj, nullptr);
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
  TableEntry* entry = tableEntryOf(handle);
  return entry ? entry->jsObject.get() : nullptr;
}

void jsb_remove_jsobject_for_handle(void* handle) {
  TableEntry* entry = tableEntryOf(handle);
  if (!entry) return;
  dropLink(entry);
  deletePooled(entry);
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
