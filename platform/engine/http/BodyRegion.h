#pragma once
// A response body that a script reads as bytes, in memory that every read maps anew,
// copy-on-write: the body is written once, as it arrives, and each array buffer a read makes
// starts as the same pages, so what a script writes into one buffer shows in nothing else it
// reads, and no read copies the body. A region lives while its owner (the response, then the
// request object) or one of its views holds it; once none does, it waits in a bounded list of free
// regions for the next body of its size, its pages already written. Each holds a descriptor, so
// their number is bounded too: past it, bodies go to the C allocator's memory as others do.
#include <atomic>
#include <cstddef>

namespace engine2d {
namespace network {

class BodyRegion {
 public:
  // Smaller bodies are copied: a mapping costs more than their copy.
  static constexpr std::size_t kMinBytes = 256u << 10;
  // Regions in the process, free ones included.
  static constexpr std::size_t kMaxRegions = 64;
  // What free regions hold at most: a collection's worth of response buffers comes back at once.
  static constexpr std::size_t kMaxFreeBytes = 16u << 20;

  // Any thread. A region of at least `bytes` and at most about twice that, a free one where one
  // fits, its pages resident; the caller owns it (release). Null when none can be had.
  static BodyRegion* take(std::size_t bytes);

  char* data() const { return _shared; }
  std::size_t capacity() const { return _capacity; }
  // A private mapping of the region that the caller may write, holding the region until it is
  // ended with unmapView; null when none can be made.
  void* mapView();
  // Any thread (the script engine's collector frees buffers off the engine thread): ends a view
  // of `region`. The signature the script engine calls a buffer's free function with.
  static void unmapView(void* view, void* region);
  // The owner lets go.
  void release() { unref(); }

  // For checks: regions in the process, and the bytes of the free ones.
  static std::size_t count();
  static std::size_t freeBytes();

  BodyRegion(const BodyRegion&) = delete;
  BodyRegion& operator=(const BodyRegion&) = delete;

 private:
  BodyRegion(int fd, char* shared, std::size_t capacity) : _fd(fd), _shared(shared), _capacity(capacity) {}
  ~BodyRegion();
  void unref();

  const int _fd;
  char* const _shared;  // written by the body's transfer; the views map the same pages privately
  const std::size_t _capacity;
  std::atomic<std::size_t> _refs{1};
  friend struct BodyRegionList;
};

}  // namespace network
}  // namespace engine2d
