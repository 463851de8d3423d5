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

void Ref::retain() {
  assert(_referenceCount > 0 && "retain of a released object");
  ++_referenceCount;
}

void Ref::release() {
  assert(_referenceCount > 0 && "release of a released object");
  if (--_referenceCount == 0) delete this;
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
