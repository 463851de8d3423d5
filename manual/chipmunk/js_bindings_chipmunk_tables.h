#pragma once
// What the files of the handle and number tables, the arbiter links, membership and broken-space
// reclamation share with each other and with the classes (js_bindings_chipmunk_manual.cpp).
#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>

#include <jsapi.h>

#include <chipmunk/chipmunk.h>

#include "manual/chipmunk/js_bindings_chipmunk_flatmap.h"
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#include "manual/chipmunk/js_bindings_chipmunk_pool.h"

namespace cpjsb {

template <class K, class V>
using PooledMap = std::unordered_map<K, V, std::hash<K>, std::equal_to<K>, PoolAllocator<std::pair<const K, V>>>;
template <class T, class... A>
T* newPooled(A&&... a) {
  return new (pool::allocate(sizeof(T))) T{std::forward<A>(a)...};
}
template <class T>
void deletePooled(T* p) {
  p->~T();
  pool::release(p, sizeof(T));
}

// ---- script numbers and the handle table (js_bindings_chipmunk_handles.cpp) --------------------
struct IdEntry {
  void* handle;
  CpKind kind;
};
struct HandleId {
  uint32_t id;
  CpKind kind;
};
// Every live number, and every numbered handle.
FlatMap<uint32_t, IdEntry>& ids();
FlatMap<void*, HandleId>& idsByHandle();
// A number no live object has.
uint32_t takeNumber();
// The handle's kind as numbered, or QueryInfo when it has no number.
CpKind kindOfHandle(void* handle);
// The table's entry of a handle: its script object (weak) and its arbiter link.
struct TableEntry {
  JS::Heap<JSObject*> jsObject;
  uint32_t link = 0;  // an arbiter's (js_bindings_chipmunk_arbiters.cpp); 0: none
};
TableEntry* tableEntryOf(void* handle);
// Script objects of the handle keep their records but reach nothing from now on.
void clearRecordsOf(const void* handle);

// ---- reclamation (js_bindings_chipmunk_reclaim.cpp) --------------------------------------------
// About how much memory the object holds.
std::size_t bytesOf(void* handle, CpKind kind);
// A broken object whose script object goes (or that the function interface frees): freed
// without chipmunk when nothing points into it, else kept until its space goes.
void retireBroken(void* handle, CpKind kind);

}  // namespace cpjsb
