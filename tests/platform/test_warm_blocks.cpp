// The stock of warm body blocks: blocks its threads prepare are resident and of the size asked
// for, memory new to the process is swapped for them and warmed for the next caller, resident
// memory is left alone, the stock stays within its bound, and turning it off joins its threads
// and frees what it held, also while they work.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/http/WarmBlocks.h"

namespace warmblocks = engine2d::network::warmblocks;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kPage = 4096;

// Whole pages inside the n bytes at p that are not resident.
std::size_t missingPages(const void* p, std::size_t n) {
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kPage - 1);
  if (end <= begin) return 0;
  std::vector<unsigned char> resident((end - begin) / kPage);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return resident.size();
  std::size_t missing = 0;
  for (unsigned char page : resident) missing += !(page & 1);
  return missing;
}

// The whole pages inside the n bytes at p go back to the system, as if never touched.
void dropPages(void* p, std::size_t n) {
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kPage - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// Memory from the C allocator whose pages the system has not handed over (again) yet.
void* freshBlock(std::size_t n) {
  void* block = std::aligned_alloc(64, (n + 63) & ~std::size_t{63});  // a whole number of alignments
  if (block) dropPages(block, n);
  return block;
}

// Takes blocks of `bytes` until one comes (the first ask starts the threads), with a deadline a
// loaded machine does not reach.
void* takeWhenReady(std::size_t bytes, std::size_t alignment, std::size_t* capacity) {
  const auto giveUp = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < giveUp) {
    if (void* block = warmblocks::take(bytes, alignment, capacity)) return block;
    std::this_thread::yield();
  }
  return nullptr;
}

class WarmBlocks : public testing::Test {
 protected:
  void SetUp() override { warmblocks::turnOn(); }
  void TearDown() override {
    warmblocks::turnOff();
    EXPECT_EQ(warmblocks::stockBytes(), 0u);
    EXPECT_FALSE(warmblocks::preparing());
  }
};

TEST_F(WarmBlocks, ABlockAskedForComesResidentAlignedAndOfItsSize) {
  for (const std::size_t bytes : {warmblocks::kMinBytes, kMiB + 100, warmblocks::kMaxStockBytes / 2}) {
    SCOPED_TRACE(bytes);
    std::size_t capacity = 0;
    void* block = takeWhenReady(bytes, 64, &capacity);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(capacity, bytes);
    EXPECT_LE(capacity, 2 * bytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
    EXPECT_EQ(missingPages(block, capacity), 0u);
    EXPECT_LE(warmblocks::stockBytes(), warmblocks::kMaxStockBytes);
    std::memset(block, 0x5a, capacity);  // the caller's to write whole
    std::free(block);
  }
  EXPECT_TRUE(warmblocks::preparing());
}

// The stock fills up to its bound and no further, however often it is asked.
TEST_F(WarmBlocks, TheStockStaysWithinItsBound) {
  std::size_t capacity = 0;
  std::free(takeWhenReady(kMiB, 64, &capacity));
  std::vector<void*> taken;
  const auto giveUp = Clock::now() + std::chrono::seconds(60);
  std::size_t most = 0;
  while (most + kMiB <= warmblocks::kMaxStockBytes && Clock::now() < giveUp) {
    most = std::max(most, warmblocks::stockBytes());
    EXPECT_LE(most, warmblocks::kMaxStockBytes);
    std::this_thread::yield();
  }
  EXPECT_GT(most + kMiB, warmblocks::kMaxStockBytes);
  for (int i = 0; i < 64; ++i) {
    if (void* block = warmblocks::take(kMiB, 64, &capacity)) taken.push_back(block);
    EXPECT_LE(warmblocks::stockBytes(), warmblocks::kMaxStockBytes);
  }
  for (void* block : taken) std::free(block);
}

// Memory new to the process goes to the stock in exchange for a ready block, and comes back
// warm to a later caller; memory already resident is the caller's to keep.
TEST_F(WarmBlocks, FreshMemoryIsSwappedAndWarmedForTheNextCaller) {
  constexpr std::size_t kBytes = kMiB + 64;  // the blocks the threads make are whole pages
  std::size_t capacity = 0;
  std::free(takeWhenReady(kBytes, 64, &capacity));
  std::free(takeWhenReady(kBytes, 64, &capacity));  // one more: the first ask may find the stock filling

  void* resident = std::aligned_alloc(64, kBytes);
  std::memset(resident, 1, kBytes);
  EXPECT_EQ(warmblocks::warmInstead(resident, kBytes, 64, &capacity), nullptr);
  std::free(resident);

  void* fresh = freshBlock(kBytes);
  ASSERT_GT(missingPages(fresh, kBytes), 200u);
  void* instead = nullptr;
  const auto giveUp = Clock::now() + std::chrono::seconds(60);
  while (!instead && Clock::now() < giveUp) {
    instead = warmblocks::warmInstead(fresh, kBytes, 64, &capacity);
    if (instead) break;
    dropPages(fresh, kBytes);  // none was ready, and its pages were asked for: fresh again
    std::this_thread::yield();
  }
  ASSERT_NE(instead, nullptr);
  EXPECT_NE(instead, fresh);
  EXPECT_EQ(missingPages(instead, capacity), 0u);
  std::free(instead);
  // The smallest block that fits is the one handed in, once its pages are in.
  void* back = nullptr;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::vector<void*> others;
  while (back != fresh && Clock::now() < deadline) {
    back = warmblocks::take(kBytes, 64, &capacity);
    if (back && back != fresh) others.push_back(back);
    std::this_thread::yield();
  }
  for (void* other : others) std::free(other);
  ASSERT_EQ(back, fresh);
  EXPECT_EQ(capacity, kBytes);
  EXPECT_EQ(missingPages(back, kBytes), 0u);
  std::free(back);
}

// Calls outside what the stock prepares get nothing, start nothing and lose nothing: a fresh
// block they are given stays the caller's, its pages asked for.
TEST_F(WarmBlocks, CallsOutsideItsSizesGetNothing) {
  struct Case {
    const char* what;
    std::size_t bytes;
    std::size_t alignment;
  };
  const Case cases[] = {
      {"below the smallest size", warmblocks::kMinBytes - 1, 64},
      {"zero bytes", 0, 64},
      {"above half the stock", warmblocks::kMaxStockBytes / 2 + 1, 64},
      {"the largest size_t", SIZE_MAX, 64},
      {"alignment zero", kMiB, 0},
      {"alignment past a page", kMiB, 2 * kPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t capacity = 12345;
    EXPECT_EQ(warmblocks::take(c.bytes, c.alignment, &capacity), nullptr);
    EXPECT_EQ(capacity, 12345u);
  }
  EXPECT_FALSE(warmblocks::preparing());
  std::size_t capacity = 0;
  EXPECT_EQ(warmblocks::warmInstead(nullptr, kMiB, 64, &capacity), nullptr);
  for (const Case& c : cases) {
    if (c.bytes == 0 || c.bytes == SIZE_MAX) continue;
    SCOPED_TRACE(c.what);
    void* fresh = freshBlock(c.bytes);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(warmblocks::warmInstead(fresh, c.bytes, c.alignment, &capacity), nullptr);
    if (c.bytes >= warmblocks::kMinBytes) {
      EXPECT_EQ(missingPages(fresh, c.bytes), 0u);
    }
    std::free(fresh);
  }
  EXPECT_FALSE(warmblocks::preparing());
}

// Off, the stock hands out nothing and starts no thread, and a fresh block gets its pages on the
// caller's thread; turned on again, it prepares again. Turning it off while its threads warm
// blocks waits for them and frees everything.
TEST_F(WarmBlocks, OffItPreparesNothingAndOnAgainItPreparesAgain) {
  std::size_t capacity = 0;
  std::free(takeWhenReady(kMiB, 64, &capacity));
  for (int round = 0; round < 3; ++round) {
    warmblocks::turnOff();  // the threads are filling the stock meanwhile
    EXPECT_EQ(warmblocks::stockBytes(), 0u);
    EXPECT_FALSE(warmblocks::preparing());
    EXPECT_EQ(warmblocks::take(kMiB, 64, &capacity), nullptr);
    void* fresh = freshBlock(kMiB);
    EXPECT_EQ(warmblocks::warmInstead(fresh, kMiB, 64, &capacity), nullptr);
    EXPECT_EQ(missingPages(fresh, kMiB), 0u);
    std::free(fresh);
    EXPECT_FALSE(warmblocks::preparing());
    warmblocks::turnOn();
    void* block = takeWhenReady(kMiB, 64, &capacity);
    ASSERT_NE(block, nullptr);
    std::free(block);
  }
}

}  // namespace
