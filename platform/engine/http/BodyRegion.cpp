#include "engine/http/BodyRegion.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace engine2d {
namespace network {

struct BodyRegionList {
  std::mutex mutex;
  std::vector<BodyRegion*> free;  // oldest first
  std::size_t freeBytes = 0;
  std::size_t count = 0;  // every region, free or held

  static BodyRegionList& instance() {
    static auto* list = new BodyRegionList;  // never destroyed: views end in collections during exit
    return *list;
  }
};

namespace {
constexpr std::size_t kPage = 4096;
}  // namespace

BodyRegion* BodyRegion::take(std::size_t bytes) {
  if (bytes < kMinBytes) return nullptr;
  const std::size_t capacity = (bytes + kPage - 1) & ~(kPage - 1);
  BodyRegionList& list = BodyRegionList::instance();
  // Unmapped and closed after the lock, which the collector's threads take to unmap views.
  BodyRegion* evicted = nullptr;
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    // The smallest free region that fits and is not more than twice too large.
    auto best = list.free.end();
    for (auto it = list.free.begin(); it != list.free.end(); ++it) {
      const std::size_t has = (*it)->_capacity;
      if (has >= capacity && has / 2 <= capacity && (best == list.free.end() || has < (*best)->_capacity)) best = it;
    }
    if (best != list.free.end()) {
      BodyRegion* region = *best;
      list.free.erase(best);
      list.freeBytes -= region->_capacity;
      region->_refs.store(1, std::memory_order_relaxed);
      return region;
    }
    // The oldest free region makes room for a new one.
    if (list.count >= kMaxRegions && !list.free.empty()) {
      BodyRegion* old = list.free.front();
      list.free.erase(list.free.begin());
      list.freeBytes -= old->_capacity;
      --list.count;
      evicted = old;
    }
    if (list.count >= kMaxRegions) return nullptr;  // nothing was evicted: none was free
    ++list.count;
  }
  delete evicted;
  auto undo = [&] {
    std::lock_guard<std::mutex> lock(list.mutex);
    --list.count;
  };
  const int fd = memfd_create("response body", MFD_CLOEXEC);
  if (fd < 0) {
    undo();
    return nullptr;
  }
  // Its pages made at once: written one at a time by the transfer, each would fault on the engine
  // thread.
  void* shared = ftruncate(fd, static_cast<off_t>(capacity)) == 0
                     ? mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0)
                     : MAP_FAILED;
  if (shared == MAP_FAILED) {
    ::close(fd);
    undo();
    return nullptr;
  }
  return new BodyRegion(fd, static_cast<char*>(shared), capacity);
}

BodyRegion::~BodyRegion() {
  munmap(_shared, _capacity);
  ::close(_fd);
}

void* BodyRegion::mapView() {
  void* view = mmap(nullptr, _capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE, _fd, 0);
  if (view == MAP_FAILED) return nullptr;
  _refs.fetch_add(1, std::memory_order_relaxed);
  return view;
}

void BodyRegion::unmapView(void* view, void* region) {
  auto* self = static_cast<BodyRegion*>(region);
  munmap(view, self->_capacity);
  self->unref();
}

void BodyRegion::unref() {
  if (_refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Nobody maps or writes it any more: it is free for the next body, or goes.
  BodyRegionList& list = BodyRegionList::instance();
  std::vector<BodyRegion*> dropped;
  {
    std::lock_guard<std::mutex> lock(list.mutex);
    if (_capacity > kMaxFreeBytes / 2) {
      dropped.push_back(this);
    } else {
      // The oldest free regions make room: the sizes in use now are the ones worth keeping.
      while (!list.free.empty() && list.freeBytes + _capacity > kMaxFreeBytes) {
        dropped.push_back(list.free.front());
        list.freeBytes -= list.free.front()->_capacity;
        list.free.erase(list.free.begin());
      }
      list.free.push_back(this);
      list.freeBytes += _capacity;
    }
    list.count -= dropped.size();
  }
  for (BodyRegion* region : dropped) delete region;
}

std::size_t BodyRegion::count() {
  BodyRegionList& list = BodyRegionList::instance();
  std::lock_guard<std::mutex> lock(list.mutex);
  return list.count;
}

std::size_t BodyRegion::freeBytes() {
  BodyRegionList& list = BodyRegionList::instance();
  std::lock_guard<std::mutex> lock(list.mutex);
  return list.freeBytes;
}

}  // namespace network
}  // namespace engine2d
