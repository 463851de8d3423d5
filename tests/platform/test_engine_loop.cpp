// The real run loop (no window) with work handed to the engine thread from another thread: the
// loop wakes for it and runs it at once, in order, on the engine thread, and frames keep their
// pace however much work comes in between them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "test_engine_support.h"

using namespace engine2d;

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// A game-like application: frames at the given interval, each counted by a scheduled callback,
// and a helper thread started at the first frame that hands work to the engine thread.
class LoopApp : public Application {
 public:
  LoopApp(double interval, std::function<void(LoopApp&)> helper)
      : _interval(interval), _helper(std::move(helper)) {}
  ~LoopApp() override {
    if (_thread.joinable()) _thread.join();
  }

  bool launch() override {
    Director* director = Director::getInstance();
    director->setAnimationInterval(_interval);
    director->startAnimation();
    engineThread = std::this_thread::get_id();
    director->getScheduler()->schedule([this](float) { onFrame(); }, this, 0.f, false, "frames");
    return true;
  }
  void pauseGame() override {}
  void resumeGame() override {}

  void onFrame() {
    std::lock_guard<std::mutex> lock(mutex);
    frameTimes.push_back(Clock::now());
    if (frameTimes.size() == 1) _thread = std::thread(_helper, std::ref(*this));
    changed.notify_all();
  }
  std::size_t frames() {
    std::lock_guard<std::mutex> lock(mutex);
    return frameTimes.size();
  }
  // The loop's end, asked from the engine thread.
  void finish() {
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    Director::getInstance()->end();
  }
  // The helper's wait for a condition (on the members under `mutex`), bounded generously.
  bool waitFor(const std::function<bool()>& condition) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), condition);
  }
  void hand(std::function<void()> work) {
    Director::getInstance()->getScheduler()->performFunctionInEngineThread(std::move(work));
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> frameTimes;
  std::thread::id engineThread;

 private:
  double _interval;
  std::function<void(LoopApp&)> _helper;
  std::thread _thread;
};

class EngineLoop : public testing::Test {
 protected:
  void TearDown() override {
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    EXPECT_EQ(scheduler->scheduleCount(), 0u);
    // A piece handed over as the loop ended never ran; it refers to the finished test's locals.
    scheduler->removeAllFunctionsToBePerformedInEngineThread();
    enginetest::resetDirector();
  }
};

// With nine seconds between frames, work handed over after the first frame runs long before the
// second: in the order handed, on the engine thread, with no frame drawn for it. The last piece
// ends the loop, which returns without waiting out the interval.
TEST_F(EngineLoop, HandedWorkRunsAtOnceInOrderBetweenLongFrames) {
  constexpr int kPieces = 200;
  std::vector<int> order;
  std::vector<std::size_t> framesSeen;
  int offThread = 0;
  Clock::time_point handed, lastRan;
  LoopApp app(9.0, [&](LoopApp& a) {
    handed = Clock::now();
    for (int i = 0; i < kPieces; ++i)
      a.hand([&, i] {
        order.push_back(i);
        framesSeen.push_back(a.frames());
        if (std::this_thread::get_id() != a.engineThread) ++offThread;
        if (i == kPieces - 1) {
          lastRan = Clock::now();
          a.finish();
        }
      });
  });
  EXPECT_EQ(app.run(), 0);
  std::vector<int> expected(kPieces);
  for (int i = 0; i < kPieces; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(offThread, 0);
  EXPECT_EQ(framesSeen, std::vector<std::size_t>(kPieces, 1u));  // all before the second frame
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kPieces));
  EXPECT_LT(Seconds(lastRan - handed).count(), 4.5);
  EXPECT_EQ(app.frames(), 1u);
}

// Work handed over one piece after the other (each as soon as the last has run) through five
// frames half a second apart: many pieces run between each two frames, and the frames still come
// no sooner than their interval allows.
TEST_F(EngineLoop, FramesKeepTheirPaceWhileWorkComesBetweenThem) {
  constexpr double kInterval = 0.5;
  constexpr std::size_t kFrames = 5;
  int ran = 0, offThread = 0;
  bool loopDone = false;
  LoopApp app(kInterval, [&](LoopApp& a) {
    for (;;) {
      int before = 0;
      {
        std::lock_guard<std::mutex> lock(a.mutex);
        if (a.frameTimes.size() >= kFrames || loopDone) return;
        before = ran;
      }
      a.hand([&] {
        std::lock_guard<std::mutex> lock(a.mutex);
        ++ran;
        if (std::this_thread::get_id() != a.engineThread) ++offThread;
        a.changed.notify_all();
      });
      if (!a.waitFor([&] { return ran > before || loopDone; })) return;
    }
  });
  // The fifth frame ends the loop.
  Director::getInstance()->getScheduler()->schedule(
      [&](float) {
        if (app.frames() >= kFrames) app.finish();
      },
      &app, 0.f, false, "last frame");
  EXPECT_EQ(app.run(), 0);
  {
    std::lock_guard<std::mutex> lock(app.mutex);
    loopDone = true;
  }
  app.changed.notify_all();
  std::lock_guard<std::mutex> lock(app.mutex);
  ASSERT_EQ(app.frameTimes.size(), kFrames);
  // Frame k is due k intervals after the first one's deadline, which came just before it ran
  // (allowing for a busy machine holding the first frame up).
  for (std::size_t k = 1; k < kFrames; ++k)
    EXPECT_GE(Seconds(app.frameTimes[k] - app.frameTimes[0]).count(), k * kInterval - 0.1)
        << "frame " << k;
  EXPECT_GE(ran, 12) << "pieces run in " << kFrames << " frames";
  EXPECT_EQ(offThread, 0);
}

}  // namespace
