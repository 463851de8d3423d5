// The one source of randomness for the card rules and dealers. By default it is the C library's
// rand/srand and the wall clock in seconds; tests install a scripted source so every random step
// can be checked exactly. Single-threaded, like every caller (the script thread).
//
// A deal seeds from the clock plus a deal count that only grows: the clock alone would give every
// deal of one second the same cards.
#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <vector>

namespace cards {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Seed(uint32_t seed) = 0;
  // A non-negative draw, as the C library's rand() gives.
  virtual int Next() = 0;
  // Current calendar time in seconds, low 32 bits.
  virtual uint32_t NowSeconds() = 0;

  // The deal count, then moved on by `seeds`. The process's one source keeps one count for every
  // dealer; a scripted source keeps its own from 0, so a test's deals repeat from run to run.
  uint32_t TakeDealCount(uint32_t seeds) {
    const uint32_t count = dealCount_;
    dealCount_ += seeds;  // unsigned: wraps after 2^32 seeds
    return count;
  }
  uint32_t dealCount() const { return dealCount_; }
  void SetDealCount(uint32_t count) { dealCount_ = count; }

 private:
  uint32_t dealCount_ = 0;
};

// rand/srand/time of the C library.
RandomSource& SystemRandom();

// The installed source (SystemRandom() unless a test installed another).
RandomSource& CurrentRandom();

// Installs `source` (nullptr restores SystemRandom()); returns the previous one.
RandomSource* SetRandomSource(RandomSource* source);

// Shorthands used by the rules.
inline void Srand(uint32_t seed) { CurrentRandom().Seed(seed); }
inline int Rand() { return CurrentRandom().Next(); }
inline uint32_t NowSeconds() { return CurrentRandom().NowSeconds(); }

// The first seed of a deal that seeds `seeds` times, with consecutive seeds from this one: the
// clock plus the deal count, which then moves on by `seeds`. Seeds only grow with the clock and
// the count, so no two deals of a process share one (unless the clock is set back), whether or
// not they fall in one second.
inline uint32_t DealSeed(uint32_t seeds = 1) {
  RandomSource& source = CurrentRandom();
  return source.NowSeconds() + source.TakeDealCount(seeds);
}

// Test source: returns the pushed values in order; once they are used up it continues with a small
// deterministic generator that follows Seed (so a fixed clock gives repeatable shuffles). Records
// every seed and counts every draw.
class ScriptedRandom : public RandomSource {
 public:
  ScriptedRandom() = default;
  explicit ScriptedRandom(std::initializer_list<int> values) : values_(values) {}

  void Push(int value) { values_.push_back(value); }
  void Push(std::initializer_list<int> values) { values_.insert(values_.end(), values); }
  void SetTime(uint32_t seconds) { time_ = seconds; }

  const std::vector<uint32_t>& seeds() const { return seeds_; }
  int draws() const { return draws_; }
  // Draws served by the fallback generator after the pushed values ran out.
  int fallbackDraws() const { return fallbackDraws_; }
  size_t pending() const { return values_.size(); }

  void Seed(uint32_t seed) override;
  int Next() override;
  uint32_t NowSeconds() override { return time_; }

 private:
  std::deque<int> values_;
  std::vector<uint32_t> seeds_;
  uint64_t state_ = 1;
  uint32_t time_ = 0;
  int draws_ = 0;
  int fallbackDraws_ = 0;
};

// Installs a source for the lifetime of the guard, then restores the previous one.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomSource& source) : previous_(SetRandomSource(&source)) {}
  ~ScopedRandomSource() { SetRandomSource(previous_); }
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

 private:
  RandomSource* previous_;
};

}  // namespace cards
