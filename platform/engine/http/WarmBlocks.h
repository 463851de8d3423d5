#pragma once
// Large blocks of memory whose pages threads of their own have already faulted in and written
// once. The first write to a fresh page costs microseconds (more on a virtual machine that traps
// it), so a body of a megabyte written into fresh memory took longer than its transfer, on the
// engine thread. A response that finds no recycled block of its size, and gets memory new to the
// process from the allocator, takes one of these instead, and the threads prepare the next ones
// while the transfers go on. The stock is bounded and kept only once such a block has been
// asked for, so a client that never fetches large bodies keeps none.
#include <cstddef>

namespace engine2d {
namespace network {
namespace warmblocks {

// Smaller blocks are the allocator's ordinary memory, mostly resident already.
constexpr std::size_t kMinBytes = 256u << 10;
// What the stock holds at most; a block larger than half of it is never prepared.
constexpr std::size_t kMaxStockBytes = 8u << 20;

// Any thread. A block of at least `bytes` and at most twice that, at an address that is a
// multiple of `alignment` (a power of two up to a page), from the C allocator (the caller frees
// it with free()), its pages resident; its size goes to *capacity. Null when none is ready, when
// the stock is off or when `bytes` is outside the sizes it prepares; the stock's threads are
// then asked for blocks of this size.
void* take(std::size_t bytes, std::size_t alignment, std::size_t* capacity);

// Any thread, for n bytes at `fresh` (at a multiple of `alignment`) that the C allocator just
// handed over and that are about to be written whole. When many of their pages are still
// missing and a block of the stock is ready, that block (its size in *capacity), and the stock
// takes `fresh` over, to warm it for a later caller. Otherwise null, the missing pages (if any)
// asked for in one call: freed memory that the allocator hands out again costs nothing more.
void* warmInstead(void* fresh, std::size_t n, std::size_t alignment, std::size_t* capacity);

// The HTTP client turns the stock on as it starts (its threads start at the first take()) and
// off as it goes and at exit: off joins the threads and frees the blocks. Both may be repeated.
void turnOn();
void turnOff();

// For tests: the bytes the stock holds (ready or being warmed), those of its ready blocks alone,
// and whether its threads run.
std::size_t stockBytes();
std::size_t readyBytes();
bool preparing();

}  // namespace warmblocks
}  // namespace network
}  // namespace engine2d
