#pragma once
// Blocks for the physics bindings' own bookkeeping (handle records, the tables' nodes), carved from
// slabs of their own. Made one by one between chipmunk's allocations, they would sit between the
// bodies, shapes and joints that a script builds, spreading them over twice the memory that the
// same scene takes when built in C; every step then reads them through more cache lines and pages.
// Slabs are never given back: freed blocks are kept for the next ones of their size. The sanitizer
// build takes every block from the general allocator, so each keeps its own guard zones.
#include <cstddef>
#include <new>

namespace cpjsb {
namespace pool {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kLargest = 128;  // larger blocks come from the general allocator
constexpr std::size_t kSlab = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};
struct SizeClass {
  FreeBlock* free = nullptr;
  unsigned char* next = nullptr;  // the current slab's unused part
  unsigned char* end = nullptr;
};
inline SizeClass* classes() {
  static SizeClass c[kLargest / kGrain];
  return c;
}

inline void* allocate(std::size_t size) {
#ifdef CC_SANITIZE
  return ::operator new(size);
#else
  if (size == 0 || size > kLargest) return ::operator new(size);
  const std::size_t rounded = (size + kGrain - 1) / kGrain * kGrain;
  SizeClass& c = classes()[rounded / kGrain - 1];
  if (FreeBlock* b = c.free) {
    c.free = b->next;
    return b;
  }
  if (c.next == c.end) {
    // The slab stays reachable through the blocks handed out of it and the class's pointers.
    c.next = static_cast<unsigned char*>(::operator new(kSlab));
    c.end = c.next + kSlab / rounded * rounded;
  }
  void* p = c.next;
  c.next += rounded;
  return p;
#endif
}

inline void release(void* p, std::size_t size) {
#ifdef CC_SANITIZE
  (void)size;
  ::operator delete(p);
#else
  if (!p) return;
  if (size == 0 || size > kLargest) return ::operator delete(p);
  SizeClass& c = classes()[(size + kGrain - 1) / kGrain - 1];
  auto* b = static_cast<FreeBlock*>(p);
  b->next = c.free;
  c.free = b;
#endif
}

}  // namespace pool

// The allocator of the bookkeeping containers: single nodes from the pool, arrays (a hash table's
// buckets) from the general allocator.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n == 1) return static_cast<T*>(pool::allocate(sizeof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (n == 1) return pool::release(p, sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const PoolAllocator<U>&) const { return false; }
};

}  // namespace cpjsb
