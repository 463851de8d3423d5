// The one source of randomness for the card rules and dealers. By default it is the C library's
// rand/srand, seeded from the operating system's randomness; tests install a scripted source so
// every random step can be checked exactly. Single-threaded, like every caller (the script thread).
//
// A deal seeds from a fresh word of the system's randomness plus a deal count that only grows: a
// seed from the clock let whoever knew when a client started know its deals, and gave clients
// started in the same second the same ones.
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
  // The unpredictable part of a seed: a fresh word of the operating system's randomness for the
  // process's source; the word a test set for a scripted one.
  virtual uint32_t SeedWord() = 0;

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

// rand/srand of the C library, seed words from getrandom.
RandomSource& SystemRandom();

// The installed source (SystemRandom() unless a test installed another).
RandomSource& CurrentRandom();

// Installs `source` (nullptr restores SystemRandom()); returns the previous one.
RandomSource* SetRandomSource(RandomSource* source);

// Shorthands used by the rules.
inline void Srand(uint32_t seed) { CurrentRandom().Seed(seed); }
inline int Rand() { return CurrentRandom().Next(); }
inline uint32_t SeedWord() { return CurrentRandom().SeedWord(); }

// The first seed of a deal that seeds `seeds` times, with consecutive seeds from this one: a seed
// word plus the deal count, which then moves on by `seeds`. Nothing outside the process can
// know the word, so two clients started together deal differently, and one client's deals tell
// nothing of its next.
inline uint32_t DealSeed(uint32_t seeds = 1) {
  RandomSource& source = CurrentRandom();
  return source.SeedWord() + source.TakeDealCount(seeds);
}

// Test source: returns the pushed values in order; once they are used up it continues with a small
// deterministic generator that follows Seed (so a fixed seed word gives repeatable shuffles). Records
// every seed and counts every draw.
class ScriptedRandom : public RandomSource {
 public:
  ScriptedRandom() = default;
  explicit ScriptedRandom(std::initializer_list<int> values) : values_(values) {}

  void Push(int value) { values_.push_back(value); }
  void Push(std::initializer_list<int> values) { values_.insert(values_.end(), values); }
  void SetSeedWord(uint32_t word) { word_ = word; }

  const std::vector<uint32_t>& seeds() const { return seeds_; }
  int draws() const { return draws_; }
  // Draws served by the fallback generator after the pushed values ran out.
  int fallbackDraws() const { return fallbackDraws_; }
  size_t pending() const { return values_.size(); }

  void Seed(uint32_t seed) override;
  int Next() override;
  uint32_t SeedWord() override { return word_; }

 private:
  std::deque<int> values_;
  std::vector<uint32_t> seeds_;
  uint64_t state_ = 1;
  uint32_t word_ = 0;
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
