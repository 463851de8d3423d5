#include "Classes/common/Random.h"

#include <sys/random.h>  // getrandom
#include <unistd.h>      // getpid

#include <cerrno>
#include <cstdlib>  // rand, srand
#include <ctime>    // clock_gettime

namespace cards {
namespace {

class SystemSource : public RandomSource {
 public:
  void Seed(uint32_t seed) override { std::srand(seed); }
  int Next() override { return std::rand(); }
  uint32_t SeedWord() override {
    uint32_t word = 0;
    for (;;) {
      const ssize_t got = ::getrandom(&word, sizeof word, 0);
      if (got == static_cast<ssize_t>(sizeof word)) return word;
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    // A kernel without getrandom: the finest clock and the process id still differ between
    // clients started together.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec) * 2654435761u ^
           static_cast<uint32_t>(::getpid()) << 16;
  }
};

SystemSource g_system;
RandomSource* g_current = &g_system;

}  // namespace

RandomSource& SystemRandom() { return g_system; }
RandomSource& CurrentRandom() { return *g_current; }

RandomSource* SetRandomSource(RandomSource* source) {
  RandomSource* previous = g_current;
  g_current = source ? source : &g_system;
  return previous;
}

void ScriptedRandom::Seed(uint32_t seed) {
  seeds_.push_back(seed);
  state_ = seed;
}

int ScriptedRandom::Next() {
  ++draws_;
  if (!values_.empty()) {
    const int v = values_.front();
    values_.pop_front();
    return v < 0 ? 0 : v;
  }
  ++fallbackDraws_;
  // 64-bit linear step with a mixed output, so low bits (rand() % 2) are not periodic.
  state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<int>(z & 0x7FFFFFFF);
}

}  // namespace cards
