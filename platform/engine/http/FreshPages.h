#pragma once
// Memory new to the process that is about to be written whole: the first write to a fresh page
// costs microseconds (more on a virtual machine that traps it), one fault a page. Asked for in
// one call instead, the missing pages cost several times less; memory the allocator hands out
// again after a free is resident already and costs nothing more.
#include <cstddef>

namespace engine2d {
namespace network {

// Smaller blocks are the allocator's ordinary memory, mostly resident already.
constexpr std::size_t kFreshPagesFrom = 256u << 10;

// Any thread: makes the missing pages of the n bytes at p resident and writable, their contents
// kept, when n is kFreshPagesFrom or more; nothing on a kernel that refuses the advice.
void populateFreshPages(void* p, std::size_t n);

}  // namespace network
}  // namespace engine2d
