#include "engine/http/FreshPages.h"

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <new>

namespace engine2d {
namespace network {

namespace {
constexpr std::size_t kPage = 4096;
}  // namespace

void populateFreshPages(void* p, std::size_t n) {
  if (!p || n < kFreshPagesFrom) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kPage - 1);
  if (end <= begin) return;
  const std::size_t pages = (end - begin) / kPage;
  // Only the run from the first missing page to the last: reused memory is mostly resident.
  std::unique_ptr<unsigned char[]> resident(new (std::nothrow) unsigned char[pages]);
  std::size_t first = 0;
  std::size_t last = pages;
  if (resident && mincore(reinterpret_cast<void*>(begin), end - begin, resident.get()) == 0) {
    while (first < pages && (resident[first] & 1)) ++first;
    while (last > first && (resident[last - 1] & 1)) --last;
  }
#ifdef MADV_POPULATE_WRITE
  // Older kernels refuse the advice; the pages then come as they are first written.
  if (last > first) (void)madvise(reinterpret_cast<void*>(begin + first * kPage), (last - first) * kPage, MADV_POPULATE_WRITE);
#endif
}

}  // namespace network
}  // namespace engine2d
