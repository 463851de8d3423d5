// Scheduler behaviour over simulated frames driven with explicit update(dt) calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/Scheduler.h"

using engine2d::kRepeatForever;
using engine2d::Scheduler;

namespace {

struct TimerCase {
  const char* name;
  float interval;
  unsigned int repeat;
  float delay;
  float dt;
  int frames;
  std::vector<int> fireFrames;  // 1-based frames in which the callback ran (repeats allowed)
};

class EngineSchedulerTimers : public testing::TestWithParam<TimerCase> {};

TEST_P(EngineSchedulerTimers, FiresInTheExpectedFrames) {
  const TimerCase& c = GetParam();
  Scheduler scheduler;
  int target = 0;
  int frame = 0;
  std::vector<int> fired;
  scheduler.schedule([&](float) { fired.push_back(frame); }, &target, c.interval, c.repeat, c.delay, false, "t");
  for (frame = 1; frame <= c.frames; ++frame) scheduler.update(c.dt);
  EXPECT_EQ(fired, c.fireFrames);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, EngineSchedulerTimers,
    testing::Values(
        TimerCase{"EveryFrame", 0.f, kRepeatForever, 0.f, 0.125f, 4, {1, 2, 3, 4}},
        TimerCase{"Interval", 0.25f, kRepeatForever, 0.f, 0.125f, 8, {2, 4, 6, 8}},
        TimerCase{"RepeatTwoMeansThreeRuns", 0.25f, 2, 0.f, 0.125f, 20, {2, 4, 6}},
        TimerCase{"RepeatZeroRunsOnce", 0.25f, 0, 0.f, 0.125f, 10, {2}},
        TimerCase{"OnceAfterDelay", 0.f, 0, 0.5f, 0.125f, 8, {4}},
        TimerCase{"DelayThenInterval", 0.25f, kRepeatForever, 0.5f, 0.125f, 8, {4, 6, 8}},
        TimerCase{"DelayThenEveryFrameOncePerUpdate", 0.f, 2, 0.25f, 0.125f, 6, {2, 3, 4}},
        TimerCase{"LongFrameCatchesUp", 0.125f, kRepeatForever, 0.f, 0.5f, 1, {1, 1, 1, 1}},
        TimerCase{"CatchUpStopsAtRepeat", 0.125f, 1, 0.f, 0.5f, 2, {1, 1}},
        TimerCase{"NegativeIntervalIsEveryFrame", -1.f, kRepeatForever, 0.f, 0.125f, 3, {1, 2, 3}},
        TimerCase{"NaNDelayIsNoDelay", 0.25f, 0, kNaN, 0.125f, 4, {2}}),
    [](const testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });

TEST(EngineScheduler, PerFrameUpdatesRunByPriorityThenTimers) {
  Scheduler scheduler;
  int a = 0, b = 0, c = 0, d = 0, t = 0;
  std::vector<std::string> order;
  scheduler.schedulePerFrame([&](float) { order.push_back("p5"); }, &a, 5, false);
  scheduler.schedulePerFrame([&](float) { order.push_back("p-3"); }, &b, -3, false);
  scheduler.schedulePerFrame([&](float) { order.push_back("p0-first"); }, &c, 0, false);
  scheduler.schedulePerFrame([&](float) { order.push_back("p0-second"); }, &d, 0, false);
  scheduler.schedule([&](float) { order.push_back("timer"); }, &t, 0.f, false, "k");
  scheduler.update(0.1f);
  EXPECT_EQ(order, (std::vector<std::string>{"p-3", "p0-first", "p0-second", "p5", "timer"}));

  // Scheduling an update again with a new priority moves it; with the same one keeps one entry.
  order.clear();
  scheduler.schedulePerFrame([&](float) { order.push_back("p5-now-10"); }, &a, -10, false);
  scheduler.schedulePerFrame([&](float) { order.push_back("p-3-again"); }, &b, -3, false);
  scheduler.update(0.1f);
  EXPECT_EQ(order, (std::vector<std::string>{"p5-now-10", "p-3-again", "p0-first", "p0-second", "timer"}));
  EXPECT_EQ(scheduler.scheduleCount(), 5u);
}

TEST(EngineScheduler, PauseResumeAndIsTargetPaused) {
  Scheduler scheduler;
  int target = 0, other = 0, unknown = 0;
  int timerRuns = 0, updateRuns = 0, otherRuns = 0;
  scheduler.schedule([&](float) { ++timerRuns; }, &target, 0.f, false, "k");
  scheduler.schedulePerFrame([&](float) { ++updateRuns; }, &target, 0, false);
  scheduler.schedule([&](float) { ++otherRuns; }, &other, 0.f, false, "k");

  scheduler.pauseTarget(&target);
  EXPECT_TRUE(scheduler.isTargetPaused(&target));
  EXPECT_FALSE(scheduler.isTargetPaused(&other));
  scheduler.update(0.1f);
  EXPECT_EQ(timerRuns, 0);
  EXPECT_EQ(updateRuns, 0);
  EXPECT_EQ(otherRuns, 1);

  // A schedule added to a paused target takes the target's state.
  int lateRuns = 0;
  scheduler.schedule([&](float) { ++lateRuns; }, &target, 0.f, false, "late");
  scheduler.update(0.1f);
  EXPECT_EQ(lateRuns, 0);

  scheduler.resumeTarget(&target);
  EXPECT_FALSE(scheduler.isTargetPaused(&target));
  scheduler.update(0.1f);
  EXPECT_EQ(timerRuns, 1);
  EXPECT_EQ(updateRuns, 1);
  EXPECT_EQ(lateRuns, 1);

  // A target without schedules is never paused, and pausing it leaves later schedules running.
  scheduler.pauseTarget(&unknown);
  EXPECT_FALSE(scheduler.isTargetPaused(&unknown));
  int unknownRuns = 0;
  scheduler.schedule([&](float) { ++unknownRuns; }, &unknown, 0.f, false, "k");
  scheduler.update(0.1f);
  EXPECT_EQ(unknownRuns, 1);

  // Scheduled paused from the start.
  int startPausedRuns = 0, fresh = 0;
  scheduler.schedule([&](float) { ++startPausedRuns; }, &fresh, 0.f, true, "k");
  scheduler.update(0.1f);
  EXPECT_EQ(startPausedRuns, 0);
  EXPECT_TRUE(scheduler.isTargetPaused(&fresh));

  // Pause everything and resume exactly what was paused.
  auto paused = scheduler.pauseAllTargets();
  EXPECT_TRUE(paused.count(&other));
  scheduler.update(0.1f);
  EXPECT_EQ(otherRuns, 5);
  scheduler.resumeTargets(paused);
  scheduler.update(0.1f);
  EXPECT_EQ(otherRuns, 6);
  EXPECT_EQ(startPausedRuns, 1);
}

TEST(EngineScheduler, RemovalFromInsideCallbacksIsSafe) {
  Scheduler scheduler;
  int a = 0, b = 0, c = 0;
  std::vector<std::string> log;
  // a's timer removes b's timer (later in order) and then itself.
  scheduler.schedule([&](float) {
    log.push_back("a");
    scheduler.unschedule("k", &b);
    scheduler.unscheduleAllForTarget(&a);
  }, &a, 0.f, false, "k");
  scheduler.schedule([&](float) { log.push_back("b"); }, &b, 0.f, false, "k");
  // c's update removes every schedule, itself included, during the same frame.
  scheduler.schedulePerFrame([&](float) {
    log.push_back("c-update");
    if (log.size() > 3) scheduler.unscheduleAll();
  }, &c, 0, false);
  scheduler.update(0.1f);
  scheduler.update(0.1f);
  scheduler.update(0.1f);
  EXPECT_EQ(log, (std::vector<std::string>{"c-update", "a", "c-update", "c-update"}));
  scheduler.update(0.1f);
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(scheduler.scheduleCount(), 0u);

  // A catching-up timer that unschedules itself runs once, not once per missed interval.
  int runs = 0;
  scheduler.schedule([&](float) { ++runs; scheduler.unschedule("self", &a); }, &a, 0.1f, false, "self");
  scheduler.update(1.f);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(scheduler.isScheduled("self", &a));
}

TEST(EngineScheduler, SchedulingAgainReplacesParameters) {
  Scheduler scheduler;
  int target = 0;
  std::vector<float> ticks;
  scheduler.schedule([&](float dt) { ticks.push_back(dt); }, &target, 1.f, false, "k");
  scheduler.schedule([&](float dt) { ticks.push_back(-dt); }, &target, 0.f, 1, 0.f, false, "k");
  EXPECT_EQ(scheduler.scheduleCount(), 1u);
  for (int i = 0; i < 4; ++i) scheduler.update(0.25f);
  EXPECT_EQ(ticks, (std::vector<float>{-0.25f, -0.25f}));

  // Rescheduling from inside the callback takes effect at once and is not run twice.
  int runs = 0;
  scheduler.schedule([&](float) {
    ++runs;
    scheduler.schedule([&](float) { runs += 100; }, &target, 0.5f, false, "again");
  }, &target, 0.25f, false, "again");
  scheduler.update(1.f);  // would catch up four times with the first parameters
  EXPECT_EQ(runs, 1);
  scheduler.update(0.5f);
  EXPECT_EQ(runs, 101);
}

struct Ticker : engine2d::Ref {
  void tick(float) { ++ticks; }
  int ticks = 0;
};

TEST(EngineScheduler, SelectorFormAndKeysAreSeparate) {
  Scheduler scheduler;
  auto* ticker = new Ticker();
  scheduler.schedule(engine2d::scheduleSelector(&Ticker::tick), ticker, 0.f, false);
  scheduler.schedule([](float) {}, ticker, 0.f, false, "");
  EXPECT_TRUE(scheduler.isScheduled(engine2d::scheduleSelector(&Ticker::tick), ticker));
  EXPECT_TRUE(scheduler.isScheduled("", ticker));
  scheduler.update(0.1f);
  scheduler.update(0.1f);
  EXPECT_EQ(ticker->ticks, 2);
  scheduler.unschedule(engine2d::scheduleSelector(&Ticker::tick), ticker);
  EXPECT_FALSE(scheduler.isScheduled(engine2d::scheduleSelector(&Ticker::tick), ticker));
  EXPECT_TRUE(scheduler.isScheduled("", ticker));
  scheduler.update(0.1f);
  EXPECT_EQ(ticker->ticks, 2);
  scheduler.unscheduleAllForTarget(ticker);
  EXPECT_EQ(scheduler.scheduleCount(), 0u);
  ticker->release();
}

TEST(EngineScheduler, UnscheduleAllWithMinPriorityKeepsLowerUpdates) {
  Scheduler scheduler;
  int low = 0, zero = 0, high = 0, timer = 0;
  int lowRuns = 0, otherRuns = 0;
  scheduler.schedulePerFrame([&](float) { ++lowRuns; }, &low, -1, false);
  scheduler.schedulePerFrame([&](float) { ++otherRuns; }, &zero, 0, false);
  scheduler.schedulePerFrame([&](float) { ++otherRuns; }, &high, 7, false);
  scheduler.schedule([&](float) { ++otherRuns; }, &timer, 0.f, false, "k");
  // The timer on `low` goes too: timers have no priority.
  scheduler.schedule([&](float) { ++otherRuns; }, &low, 0.f, false, "k");
  scheduler.unscheduleAllWithMinPriority(0);
  scheduler.update(0.1f);
  EXPECT_EQ(lowRuns, 1);
  EXPECT_EQ(otherRuns, 0);
  EXPECT_EQ(scheduler.scheduleCount(), 1u);
  scheduler.unscheduleAll();
  EXPECT_EQ(scheduler.scheduleCount(), 0u);
}

TEST(EngineScheduler, TimeScaleStretchesTime) {
  Scheduler scheduler;
  int target = 0;
  std::vector<float> ticks;
  scheduler.schedule([&](float dt) { ticks.push_back(dt); }, &target, 0.f, false, "k");
  scheduler.setTimeScale(2.f);
  scheduler.update(0.25f);
  EXPECT_EQ(ticks, std::vector<float>{0.5f});
}

TEST(EngineScheduler, FunctionsFromOtherThreadsRunOnTheUpdatingThread) {
  Scheduler scheduler;
  const auto engineThread = std::this_thread::get_id();
  std::atomic<int> wrongThread{0};
  int ran = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i)
        scheduler.performFunctionInEngineThread([&] {
          if (std::this_thread::get_id() != engineThread) ++wrongThread;
          ++ran;
        });
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ran, 0);  // nothing runs before the frame
  // A frame's share of handed work ends at its slice: a preempted or slowed run (a sanitizer on a
  // busy machine) leaves the rest to the next frames, each taking at least one.
  for (int frame = 0; frame < 400 && ran < 400; ++frame) scheduler.update(0.f);
  EXPECT_EQ(ran, 400);
  EXPECT_EQ(wrongThread.load(), 0);

  // A function queued while the queue drains waits for the next frame.
  int nested = 0;
  scheduler.performFunctionInEngineThread([&] { scheduler.performFunctionInEngineThread([&] { ++nested; }); });
  scheduler.update(0.f);
  EXPECT_EQ(nested, 0);
  scheduler.update(0.f);
  EXPECT_EQ(nested, 1);
}

}  // namespace
