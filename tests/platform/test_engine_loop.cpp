// The real run loop (no window) with work handed to the engine thread from another thread: the
// loop wakes for it and runs it at once, in order, on the engine thread, and frames keep their
// pace however much work comes in between them.
#include <gtest/gtest.h>
#include <time.h>  // clock_gettime

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "engine/http/HttpClient.h"
#include "common/RealLoop.h"
#include "manual/xhr_test_server.h"
#include "test_engine_support.h"

using namespace engine2d;

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// CPU time of the calling thread, in seconds.
double engineThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A game-like application: frames at the given interval, each counted by a scheduled callback,
// and a helper thread started at the first frame that hands work to the engine thread.
class LoopApp : public Application {
 public:
  LoopApp(double interval, std::function<void(LoopApp&)> helper)
      : _interval(interval), _helper(std::move(helper)) {}
  ~LoopApp() override { joinHelper(); }
  void joinHelper() {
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
    frameCpu.push_back(engineThreadSeconds());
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
  std::vector<double> frameCpu;  // the engine thread's own time at each frame
  std::thread::id engineThread;

 private:
  double _interval;
  std::function<void(LoopApp&)> _helper;
  std::thread _thread;
};

// Frames this far apart (the loop takes intervals under ten seconds) leave no doubt whether work
// ran at once or waited for the next frame: half of it is more than a loaded machine holds a
// thread up.
constexpr double kLongInterval = 9.0;

// Keeps the engine thread busy for `duration`, as a slow script handler does.
void busyFor(std::chrono::microseconds duration) {
  const auto until = Clock::now() + duration;
  while (Clock::now() < until) {
  }
}

class EngineLoop : public testing::Test {
 protected:
  void TearDown() override {
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    EXPECT_EQ(scheduler->scheduleCount(), 0u);
    enginetest::resetDirector();
  }
};

// With nine seconds between frames, work handed over after the first frame runs long before the
// second: in the order handed, on the engine thread, with no frame drawn for it. The last piece
// ends the loop, which returns without waiting out the interval. So it does while the HTTP client
// is the one waiting (its poll is woken), as well as with the scheduler's own wait.
TEST_F(EngineLoop, HandedWorkRunsAtOnceInOrderBetweenLongFrames) {
  for (const bool httpClientWaits : {false, true}) {
    SCOPED_TRACE(httpClientWaits ? "the HTTP client's poll" : "the scheduler's own wait");
    if (httpClientWaits) network::HttpClient::getInstance();
    constexpr int kPieces = 200;
    std::vector<int> order;
    std::vector<std::size_t> framesSeen;
    int offThread = 0;
    Clock::time_point handed, lastRan;
    LoopApp app(kLongInterval, [&](LoopApp& a) {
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
    app.joinHelper();
    network::HttpClient::destroyInstance();
    std::vector<int> expected(kPieces);
    for (int i = 0; i < kPieces; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(offThread, 0);
    EXPECT_EQ(framesSeen, std::vector<std::size_t>(kPieces, 1u));  // all before the second frame
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kPieces));
    EXPECT_LT(Seconds(lastRan - handed).count(), kLongInterval / 2);
    EXPECT_EQ(app.frames(), 1u);
  }
}

// An HTTP completion that the client finds inside its poll (the answer came while the engine
// thread ran other handed work) runs at once, long before the next frame, rather than after a
// wait to the frame's deadline: the wait looks for handed work before it polls again. The first
// request opens the connection; the second, sent from its completion over that connection, goes
// out at once, and the completion waits until the server has answered it.
TEST_F(EngineLoop, ACompletionFoundInsideThePollRunsBeforeTheNextFrame) {
  xhrtest::ThreadedServer server;
  Clock::time_point answered, ran;
  std::size_t framesSeen = 0;
  int succeeded = 0;
  LoopApp* loop = nullptr;
  auto get = [&](std::function<void(network::HttpResponse*)> then) {
    auto* request = new network::HttpRequest();
    request->setRequestType(network::HttpRequest::Type::GET);
    request->setUrl(server.url("/kib"));
    request->setResponseCallback([then](network::HttpClient*, network::HttpResponse* response) { then(response); });
    network::HttpClient::getInstance()->send(request);
    request->release();
  };
  LoopApp app(kLongInterval, [&](LoopApp& a) {
    a.hand([&] {
      get([&](network::HttpResponse* first) {
        succeeded += first->isSucceed() && first->getResponseData()->size() == 1024;
        get([&](network::HttpResponse* second) {
          ran = Clock::now();
          succeeded += second->isSucceed() && second->getResponseData()->size() == 1024;
          framesSeen = loop->frames();
          loop->finish();
        });
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        while (server.requests() < 2 && Clock::now() < giveUp) {
        }
        busyFor(std::chrono::milliseconds(50));
        answered = Clock::now();
      });
    });
  });
  loop = &app;
  EXPECT_EQ(app.run(), 0);
  network::HttpClient::destroyInstance();
  EXPECT_EQ(succeeded, 2);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(framesSeen, 1u);
  EXPECT_LT(Seconds(ran - answered).count(), kLongInterval / 2);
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
  // A piece handed over as the loop ended runs now, while what it refers to is still here.
  app.joinHelper();
  Director::getInstance()->getScheduler()->runHandedFunctions();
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

// The longest time the loop went without a frame: between two frames, and from the last frame
// to `end` (work that holds the loop to the end draws no frame after it).
double longestGap(const std::vector<double>& frames, double end) {
  const std::vector<double> gaps = testloop::gapsBetween(frames, end);
  return gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
}

// Seconds of 3 ms work handed over at once, as many short jobs or as one job that carries many
// messages and asks for the budget between two of them: frames still come every interval or so,
// late by at most one message and the update's own slice, and the work runs in order. Jobs that
// the work hands over meanwhile go after everything handed before them.
TEST_F(EngineLoop, ALongQueueOfHandedWorkHoldsNoFramePastItsDeadline) {
  constexpr int kMessages = 2000;
  constexpr auto kPerMessage = std::chrono::milliseconds(3);
  // Frames are due every 16.7 ms; the old loop held them all back for the whole six seconds. What
  // queued work can hold a frame back is the engine thread's own time, which is what is judged; a
  // loaded machine may also take the thread away for a second or more, which only the wall clock
  // shows, so the wall clock's gap is printed and not judged.
  constexpr double kLongestThreadGap = 0.1;
  enum class Shape { kShortJobs, kOneJobOfMessages };
  for (Shape shape : {Shape::kShortJobs, Shape::kOneJobOfMessages}) {
    SCOPED_TRACE(shape == Shape::kShortJobs ? "short jobs" : "one job of messages");
    std::vector<int> order;
    std::deque<int> messages;
    Clock::time_point workDone;
    double workDoneCpu = 0;
    LoopApp* app = nullptr;
    std::function<void()> drain = [&] {
      Scheduler* scheduler = Director::getInstance()->getScheduler();
      do {
        busyFor(kPerMessage);
        order.push_back(messages.front());
        messages.pop_front();
      } while (!messages.empty() && scheduler->frameBudgetLeft());
      if (!messages.empty()) {
        app->hand(drain);
        return;
      }
      workDone = Clock::now();
      workDoneCpu = engineThreadSeconds();
      app->finish();
    };
    LoopApp loop(1.0 / 60, [&](LoopApp& a) {
      if (shape == Shape::kOneJobOfMessages) {
        for (int i = 0; i < kMessages; ++i) messages.push_back(i);
        a.hand(drain);
        return;
      }
      // Handed over by one job, so the whole queue waits before the first of them runs.
      a.hand([&] {
        for (int i = 0; i < kMessages; ++i)
          a.hand([&, i] {
            busyFor(kPerMessage);
            order.push_back(i);
            // A follow-up handed over now waits for every job handed before it.
            if (i % 500 == 0) a.hand([&, i] { order.push_back(kMessages + i); });
            if (i == kMessages - 1)
              a.hand([&] {
                workDone = Clock::now();
                workDoneCpu = engineThreadSeconds();
                a.finish();
              });
          });
      });
    });
    app = &loop;
    EXPECT_EQ(loop.run(), 0);
    std::vector<int> expected;
    for (int i = 0; i < kMessages; ++i) expected.push_back(i);
    if (shape == Shape::kShortJobs)
      for (int i = 0; i < kMessages; i += 500) expected.push_back(kMessages + i);
    EXPECT_EQ(order, expected);
    std::lock_guard<std::mutex> lock(loop.mutex);
    std::vector<double> wall;
    for (const Clock::time_point& at : loop.frameTimes) wall.push_back(Seconds(at - loop.frameTimes.front()).count());
    const double wallGap = longestGap(wall, Seconds(workDone - loop.frameTimes.front()).count());
    const double threadGap = longestGap(loop.frameCpu, workDoneCpu);
    const double seconds = workDoneCpu - loop.frameCpu.front();
    std::printf("[ frames   ] %zu frames in %.2f s of handed work, longest gap %.1f ms"
                " (%.1f ms of the thread's time)\n",
                loop.frameTimes.size(), seconds, wallGap * 1000, threadGap * 1000);
    testloop::expectThreadGapsShort(testloop::gapsBetween(loop.frameCpu, workDoneCpu));
    EXPECT_GE(loop.frameTimes.size(), static_cast<std::size_t>(seconds / kLongestThreadGap));
    enginetest::resetDirector();
  }
}

// A run of handed functions with a deadline already past still runs one (a loop that is behind
// still moves on) and leaves the rest first in line; frameBudgetLeft says no inside it and yes
// outside any run.
TEST_F(EngineLoop, ARunPastItsDeadlineRunsOneAndKeepsTheRestFirst) {
  Scheduler* scheduler = Director::getInstance()->getScheduler();
  std::vector<int> order;
  std::vector<bool> budget;
  for (int i = 0; i < 3; ++i)
    scheduler->performFunctionInEngineThread([&, i] {
      order.push_back(i);
      budget.push_back(scheduler->frameBudgetLeft());
    });
  EXPECT_TRUE(scheduler->frameBudgetLeft());
  scheduler->runHandedFunctions(Clock::now());
  EXPECT_EQ(order, std::vector<int>{0});
  scheduler->performFunctionInEngineThread([&] { order.push_back(3); });
  scheduler->runHandedFunctions(Clock::now() + std::chrono::seconds(60));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(budget, (std::vector<bool>{false, true, true}));
  EXPECT_TRUE(scheduler->frameBudgetLeft());
}

}  // namespace
