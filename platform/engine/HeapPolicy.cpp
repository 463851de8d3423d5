/*
 * Sets the C allocator's mmap and trim thresholds once per process, from any thread.
 */
#include "engine/HeapPolicy.h"

#include <malloc.h>

#include <mutex>

namespace engine2d {

void keepLargeBlocksInTheHeap() {
  static std::once_flag set;
  std::call_once(set, [] {
    (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)mallopt(M_TRIM_THRESHOLD, 64 << 20);
  });
}

}  // namespace engine2d
