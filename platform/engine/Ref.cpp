#include "engine/Ref.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace engine2d {
namespace {
RefDestroyHook g_destroyHook = nullptr;

std::vector<Ref*>& pool() {
  static std::vector<Ref*> objects;
  return objects;
}
}  // namespace

void setRefDestroyHook(RefDestroyHook hook) { g_destroyHook = hook; }

Ref::Ref() : _referenceCount(1) {}

Ref::~Ref() {
  if (g_destroyHook) g_destroyHook(this);
}

// A new reference is taken from one already held, so the increment orders nothing. The
// decrement releases this thread's writes to the object and, when it is the last, acquires every
// other thread's, so the destructor sees the object as its last users left it.
void Ref::retain() {
  [[maybe_unused]] const unsigned int before = _referenceCount.fetch_add(1, std::memory_order_relaxed);
  assert(before > 0 && "retain of a released object");
}

void Ref::release() {
  const unsigned int before = _referenceCount.fetch_sub(1, std::memory_order_acq_rel);
  assert(before > 0 && "release of a released object");
  if (before == 1) delete this;
}

Ref* Ref::autorelease() {
  PoolManager::addObject(this);
  return this;
}

void PoolManager::addObject(Ref* object) { pool().push_back(object); }

void PoolManager::drain() {
  // Releasing can autorelease more objects (destructors creating temporaries): swap first so the
  // newcomers wait for the next drain instead of invalidating this loop.
  std::vector<Ref*> draining;
  draining.swap(pool());
  for (Ref* object : draining) object->release();
}

bool PoolManager::isInPool(const Ref* object) {
  const auto& objects = pool();
  return std::find(objects.begin(), objects.end(), object) != objects.end();
}

std::size_t PoolManager::size() { return pool().size(); }

}  // namespace engine2d
