// Hand-over latency: the time from performFunctionInEngineThread on another thread to the
// function running on the engine thread, with the real run loop pacing frames at 60 per second
// (no window). The engine thread here is a thread of the benchmark's own.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

}  // namespace

BENCHMARK_MAIN();
