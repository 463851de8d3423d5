#pragma once
// The physics namespace `cp`: handle records and the handle table that tie chipmunk objects to
// their script objects, the registry that gives scripts numbers for them, and the registration.
#include <cstdint>

#include <jsapi.h>

// Private data of every physics script object. flags 0: the script object owns the handle and
// frees it when collected; 1: the handle lives on its own.
struct JSB_HandleRecord {
  int flags;
  void* handle;
  JS::Heap<JSObject*> jsObject;
};

// Kinds of physics objects a script number may name.
// QueryInfo: a handle of no particular kind (cp.Base, the finalizer of the query results).
enum class CpKind : uint8_t { Space = 1, Body, Shape, Constraint, Arbiter, QueryInfo, SegmentQueryInfo, PointQueryInfo };

// Script numbers for physics objects. A number names one object for as long as the object is
// registered and is never given to another one while the process lives, so a stale or made-up
// number reaches nothing.
uint32_t jsb_handle_id(void* handle, CpKind kind);  // registers the handle on first sight
void* jsb_handle_for_id(uint32_t id, CpKind kind);  // null: unknown, freed, or another kind
void* jsb_handle_for_id_any(uint32_t id);           // null: unknown or freed
void jsb_forget_handle(void* handle);               // the object is freed: its number dies
uint32_t jsb_known_handle_id(void* handle, CpKind kind);  // 0: unregistered or another kind
bool jsb_handle_is_live(void* handle);                    // registered under any kind

void jsb_set_handle_record(JSObject* obj, void* handle, int flags);
JSB_HandleRecord* jsb_get_handle_record(JSObject* obj);
void jsb_free_handle_record(JSObject* obj);
void jsb_add_jsobject_for_handle(JSObject* obj, void* handle);
JSObject* jsb_find_jsobject_for_handle(void* handle);
void jsb_remove_jsobject_for_handle(void* handle);
std::size_t jsb_handle_table_size();

// The script object of a handle, made on first sight with the given class and prototype.
JS::Value c_class_to_jsval(JSContext* cx, void* handle, JS::HandleObject proto, const JSClass* klass,
                           const char* className);
// The handle behind a physics script object; other values and foreign objects are refused.
[[nodiscard]] bool jsval_to_c_class(JSContext* cx, JS::HandleValue v, void** handle,
                                    JSB_HandleRecord** record = nullptr);

void jsb_register_chipmunk_manual(JSContext* cx, JS::HandleObject global);
