// Throughput of our MD5 and fast hash on 1 MiB, beside OpenSSL's MD5 and xxHash's XXH64.
#include <benchmark/benchmark.h>
#include <openssl/md5.h>
#include <xxhash.h>

#include <vector>

#include "Classes/services/KeysHashes.h"

namespace {
// A function-local static built on first call, so all four benchmarks hash the same 1 MiB.
const std::vector<unsigned char>& megabyte() {
  static std::vector<unsigned char> data = [] {
    std::vector<unsigned char> bytes(1 << 20);
    uint32_t x = 12345;
    // A linear congruential step; each byte takes bits 16 to 23 of the new state.
    for (auto& b : bytes) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 16);
    return bytes;
  }();
  return data;
}

void BM_Md5Ours(benchmark::State& state) {
  const auto& data = megabyte();
  for (auto _ : state) {
    keys::MD5 md5;
    md5.update(data.data(), data.size());
    md5.finalize();
    // Passing the first digest byte to DoNotOptimize keeps the hash from being dropped as unused.
    benchmark::DoNotOptimize(md5.digest()[0]);
  }
  // Bytes per iteration are 1 << 20 = 1,048,576, so the report reads as throughput.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // MD5() is deprecated in OpenSSL 3
void BM_Md5OpenSSL(benchmark::State& state) {
  const auto& data = megabyte();
  unsigned char digest[16];
  for (auto _ : state) {
    MD5(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
#pragma GCC diagnostic pop

void BM_FastHash64(benchmark::State& state) {
  const auto& data = megabyte();
  // Both fast hashes use seed 0, so they are compared on equal terms.
  for (auto _ : state) benchmark::DoNotOptimize(keys::fasthash64(data.data(), data.size(), 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_XXH64(benchmark::State& state) {
  const auto& data = megabyte();
  for (auto _ : state) benchmark::DoNotOptimize(XXH64(data.data(), data.size(), 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
}  // namespace

BENCHMARK(BM_Md5Ours);
BENCHMARK(BM_Md5OpenSSL);
BENCHMARK(BM_FastHash64);
BENCHMARK(BM_XXH64);
BENCHMARK_MAIN();
