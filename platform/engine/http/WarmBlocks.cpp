#include "engine/http/WarmBlocks.h"

#include <sys/mman.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace engine2d {
namespace network {
namespace warmblocks {

namespace {

constexpr std::size_t kPage = 4096;

struct Block {
  void* bytes;
  std::size_t size;
};

bool fits(const Block& block, std::size_t want, std::size_t alignment) {
  return block.size >= want && block.size / 2 <= want && reinterpret_cast<std::uintptr_t>(block.bytes) % alignment == 0;
}

// A fresh page's first write traps into the virtual machine's monitor, a few microseconds each;
// those traps run side by side on up to about four cores, and the first responses of a process
// use blocks faster than one thread prepares them. One core is left to the engine thread.
std::size_t threadsWanted() {
  static const std::size_t wanted = [] {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 4 ? std::size_t{3} : cores > 2 ? std::size_t{cores - 1} : std::size_t{1};
  }();
  return wanted;
}

struct Stock {
  std::mutex mutex;
  std::condition_variable asked;
  std::vector<Block> ready;  // oldest first
  // Memory new to the process that a caller swapped for a ready block: warmed, it is ready too.
  // It stays the allocator's main memory, where the blocks freed after it go back to and are
  // handed out again, rather than the threads' own.
  std::vector<Block> handedIn;
  std::size_t bytes = 0;  // of every block held, being warmed or ready
  std::size_t wanted = 0;  // the size a caller last found none of; 0: none
  bool on = false;
  // Each thread prepares while the run it started in lasts; turning off ends the run.
  std::uint64_t run = 0;
  std::vector<std::thread> threads;
};

// Never destroyed: blocks are taken from any thread, also while the process ends.
Stock& stock() {
  static Stock* s = new Stock;
  return *s;
}

// The span from the first page of the n bytes at p that the system has not handed over yet to
// the last (whole pages inside the bytes only): a block the allocator hands back from freed
// memory is mostly resident already, and asking for present pages costs a walk of them all.
struct Missing {
  std::uintptr_t begin = 0;
  std::size_t pages = 0;  // in the span
  std::size_t of = 0;  // whole pages in the bytes
};
Missing missingPages(void* p, std::size_t n) {
  Missing missing;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kPage - 1);
  if (end <= begin) return missing;
  missing.of = (end - begin) / kPage;
  std::unique_ptr<unsigned char[]> resident(new (std::nothrow) unsigned char[missing.of]);
  std::size_t first = 0;
  std::size_t last = missing.of;
  if (resident && mincore(reinterpret_cast<void*>(begin), end - begin, resident.get()) == 0) {
    while (first < missing.of && (resident[first] & 1)) ++first;
    while (last > first && (resident[last - 1] & 1)) --last;
  }
  missing.begin = begin + first * kPage;
  missing.pages = last - first;
  return missing;
}

// The missing pages in one call, writable, their contents kept: several times cheaper than one
// fault a page as they are first written.
void ask(const Missing& missing) {
#ifdef MADV_POPULATE_WRITE
  // Older kernels refuse the advice; the pages then come as they are first written.
  if (missing.pages)
    (void)madvise(reinterpret_cast<void*>(missing.begin), missing.pages * kPage, MADV_POPULATE_WRITE);
#else
  (void)missing;
#endif
}

void warm(void* bytes, std::size_t n) {
  ask(missingPages(bytes, n));
  // A page the system has handed over can still trap at its first write through this mapping (a
  // virtual machine that shadows the page tables sets the page up then): that write is made here
  // too, a byte a page. The block is the stock's alone meanwhile.
  auto* at = static_cast<volatile char*>(bytes);
  for (std::size_t offset = 0; offset < n; offset += kPage) at[offset] = 0;
}

void prepare(std::uint64_t run) {
  Stock& s = stock();
  std::unique_lock<std::mutex> lock(s.mutex);
  while (s.run == run) {
    if (!s.handedIn.empty()) {
      const Block block = s.handedIn.back();
      s.handedIn.pop_back();
      lock.unlock();
      warm(block.bytes, block.size);
      lock.lock();
      if (s.run != run) {
        std::free(block.bytes);  // turning off took the count with it
        continue;
      }
      s.ready.push_back(block);
      continue;
    }
    const std::size_t want = s.wanted;
    if (want && s.bytes + want <= kMaxStockBytes) {
      s.bytes += want;
      lock.unlock();
      void* bytes = std::aligned_alloc(kPage, want);
      if (bytes) warm(bytes, want);
      lock.lock();
      if (s.run != run) {
        std::free(bytes);
        continue;
      }
      if (!bytes) {
        // No memory now: the next caller that finds none asks again.
        s.bytes -= want;
        if (s.wanted == want) s.wanted = 0;
        continue;
      }
      s.ready.push_back(Block{bytes, want});
      continue;
    }
    s.asked.wait(lock);
  }
}

// With the stock's lock held: its threads run (false when none can be started).
bool threadsRun(Stock& s) {
  while (s.threads.size() < threadsWanted()) {
    try {
      s.threads.emplace_back(&prepare, s.run);
    } catch (const std::system_error&) {
      break;  // fewer threads prepare
    }
  }
  return !s.threads.empty();
}

// With the stock's lock held: the best ready block for `bytes`, taken out of the stock; null
// when none fits, and then the threads are asked for blocks of that size, room made for them
// from the oldest block that does not fit. *stale gets that block, for the caller to free.
void* takeLocked(Stock& s, std::size_t bytes, std::size_t alignment, std::size_t* capacity, void** stale) {
  auto best = s.ready.end();
  for (auto it = s.ready.begin(); it != s.ready.end(); ++it)
    if (fits(*it, bytes, alignment) && (best == s.ready.end() || it->size < best->size)) best = it;
  if (best != s.ready.end()) {
    void* taken = best->bytes;
    *capacity = best->size;
    s.bytes -= best->size;
    s.ready.erase(best);
    s.asked.notify_one();  // room for the next block (or one handed in meanwhile to warm)
    return taken;
  }
  // Whole pages and one more: sizes a header apart (a body and the copy a read makes of it) are
  // served by the same blocks.
  const std::size_t want = ((bytes + kPage - 1) & ~(kPage - 1)) + kPage;
  if (s.bytes + want > kMaxStockBytes) {
    for (auto it = s.ready.begin(); it != s.ready.end(); ++it) {
      if (fits(*it, bytes, alignment)) continue;
      *stale = it->bytes;
      s.bytes -= it->size;
      s.ready.erase(it);
      break;
    }
  }
  s.wanted = want;
  s.asked.notify_all();
  return nullptr;
}

bool prepared(std::size_t bytes) { return bytes >= kMinBytes && bytes <= kMaxStockBytes / 2; }

}  // namespace

void* take(std::size_t bytes, std::size_t alignment, std::size_t* capacity) {
  if (!prepared(bytes) || alignment == 0 || alignment > kPage) return nullptr;
  Stock& s = stock();
  void* stale = nullptr;
  void* taken = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.on || !threadsRun(s)) return nullptr;
    taken = takeLocked(s, bytes, alignment, capacity, &stale);
  }
  std::free(stale);
  return taken;
}

void* warmInstead(void* fresh, std::size_t n, std::size_t alignment, std::size_t* capacity) {
  if (!fresh || n < kMinBytes) return nullptr;
  const Missing missing = missingPages(fresh, n);
  // A few missing pages cost less than a block of the stock.
  if (!prepared(n) || missing.pages * 4 < missing.of || alignment == 0 || alignment > kPage) {
    ask(missing);
    return nullptr;
  }
  Stock& s = stock();
  void* stale = nullptr;
  void* taken = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.on && threadsRun(s)) taken = takeLocked(s, n, alignment, capacity, &stale);
    if (taken) {
      // The block swapped out is warmed for a later caller, in the room the taken one left.
      s.handedIn.push_back(Block{fresh, n});
      s.bytes += n;
    }
  }
  std::free(stale);
  if (!taken) ask(missing);
  return taken;
}

void turnOn() {
  Stock& s = stock();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.on = true;
}

void turnOff() {
  Stock& s = stock();
  std::vector<std::thread> threads;
  std::vector<Block> blocks;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.on = false;
    ++s.run;
    s.wanted = 0;
    threads.swap(s.threads);
    blocks.swap(s.ready);
    blocks.insert(blocks.end(), s.handedIn.begin(), s.handedIn.end());
    s.handedIn.clear();
    s.bytes = 0;
    s.asked.notify_all();
  }
  // A block being warmed is freed by its thread.
  for (std::thread& thread : threads) thread.join();
  for (const Block& block : blocks) std::free(block.bytes);
}

std::size_t stockBytes() {
  Stock& s = stock();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.bytes;
}

std::size_t readyBytes() {
  Stock& s = stock();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::size_t bytes = 0;
  for (const Block& block : s.ready) bytes += block.size;
  return bytes;
}

bool preparing() {
  Stock& s = stock();
  std::lock_guard<std::mutex> lock(s.mutex);
  return !s.threads.empty();
}

}  // namespace warmblocks
}  // namespace network
}  // namespace engine2d
