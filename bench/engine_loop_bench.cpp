// Hand-over latency: the time from performFunctionInEngineThread on another thread to the
// function running on the engine thread, with the real run loop pacing frames at 60 per second
// (no window). The engine thread here is a thread of the benchmark's own.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"

namespace {

using Clock = std::chrono::steady_clock;

class LoopApp : public engine2d::Application {
 public:
  bool launch() override {
    engine2d::Director* director = engine2d::Director::getInstance();
    director->setAnimationInterval(1.0 / 60);
    director->startAnimation();
    {
      std::lock_guard<std::mutex> lock(mutex);
      running = true;
    }
    changed.notify_all();
    return true;
  }
  void pauseGame() override {}
  void resumeGame() override {}

  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
};

void BM_HandOverToRun(benchmark::State& state) {
  LoopApp app;
  std::thread engine([&] { app.run(); });
  {
    std::unique_lock<std::mutex> lock(app.mutex);
    app.changed.wait(lock, [&] { return app.running; });
  }
  engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler();
  std::mutex mutex;
  std::condition_variable ran;
  for (auto _ : state) {
    bool done = false;
    Clock::time_point at;
    const Clock::time_point handed = Clock::now();
    scheduler->performFunctionInEngineThread([&] {
      const Clock::time_point now = Clock::now();
      std::lock_guard<std::mutex> lock(mutex);
      at = now;
      done = true;
      ran.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ran.wait(lock, [&] { return done; });
    state.SetIterationTime(std::chrono::duration<double>(at - handed).count());
  }
  scheduler->performFunctionInEngineThread([] { engine2d::Director::getInstance()->end(); });
  engine.join();
  state.SetLabel("frames every 16.7 ms");
}
BENCHMARK(BM_HandOverToRun)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

// Running a queue of handed-over work to its end (the handing over is not timed): 4,096 small
// functions run by the scheduler, which looks at the clock after each so that it can stop at the
// frame's deadline. The floor beside it runs the same functions from a bare locked vector swapped
// out whole, without a deadline, as the run loop did before it had a budget.
void BM_RunHandedFunctions(benchmark::State& state) {
  engine2d::Scheduler scheduler;
  const auto count = static_cast<int>(state.range(0));
  std::uint64_t sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; ++i) scheduler.performFunctionInEngineThread([&sum, i] { sum += i; });
    state.ResumeTiming();
    scheduler.runHandedFunctions(Clock::now() + std::chrono::hours(1));
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RunHandedFunctions)->Arg(4096);

void BM_SwappedQueueFloor(benchmark::State& state) {
  std::mutex mutex;
  std::vector<std::function<void()>> queue;
  const auto count = static_cast<int>(state.range(0));
  std::uint64_t sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; ++i) {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back([&sum, i] { sum += i; });
    }
    state.ResumeTiming();
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(mutex);
      batch.swap(queue);
    }
    for (auto& function : batch) function();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SwappedQueueFloor)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
