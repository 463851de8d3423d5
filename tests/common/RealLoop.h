#pragma once
// The real run loop for tests that measure frame pacing under queued work.
#include <gtest/gtest.h>
#include <time.h>  // clock_gettime

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"

namespace testloop {

// The real run loop (Application::run, no window, 60 frames a second) until `done` holds at a
// frame or `seconds` pass, recording when each frame ran; the director draws frames again after.
class RealLoop : public engine2d::Application {
 public:
  using Clock = std::chrono::steady_clock;
  RealLoop(std::function<bool()> done, double seconds) : _done(std::move(done)), _seconds(seconds) {}

  bool launch() override {
    engine2d::Director* director = engine2d::Director::getInstance();
    director->setAnimationInterval(1.0 / 60);
    director->startAnimation();
    const Clock::time_point start = Clock::now();
    director->getScheduler()->schedule(
        [this, start](float) {
          const Clock::time_point now = Clock::now();
          frames.push_back(now);
          timespec cpu{};
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
          frameCpu.push_back(static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9);
          if (_done() || std::chrono::duration<double>(now - start).count() > _seconds) {
            engine2d::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
            engine2d::Director::getInstance()->end();
          }
        },
        this, 0.f, false, "real loop frames");
    return true;
  }
  void pauseGame() override {}
  void resumeGame() override {}

  // Runs the loop; the longest time it went without a frame, in seconds.
  double runAndMeasure() {
    run();
    engine2d::Director::getInstance()->startAnimation();
    double longest = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
      longest = std::max(longest, std::chrono::duration<double>(frames[i] - frames[i - 1]).count());
    return longest;
  }
  // The same in the engine thread's own time, which is what queued work can hold a frame back
  // by: a loaded machine may also take the thread away for a while, which only the wall clock
  // shows.
  double longestThreadGap() const {
    double longest = 0;
    for (std::size_t i = 1; i < frameCpu.size(); ++i) longest = std::max(longest, frameCpu[i] - frameCpu[i - 1]);
    return longest;
  }

  std::vector<Clock::time_point> frames;
  std::vector<double> frameCpu;  // the engine thread's own time at each frame, in seconds

 private:
  std::function<bool()> _done;
  double _seconds;
};

// The gaps between consecutive times (seconds), and from the last of them to `end` when it is
// past it.
inline std::vector<double> gapsBetween(const std::vector<double>& times, double end = 0) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  if (!times.empty() && end > times.back()) gaps.push_back(end - times.back());
  return gaps;
}

// The engine thread's own time between frames (frames are due every 16.7 ms): queued work that
// held frames back would show in gap after gap, so all but a few gaps stay under 100 ms. The few
// (three, or one in a hundred of a long run) stay under a second: a pause of the whole process (a
// sanitizer's runtime, the GL driver compiling a shader, a host that takes the machine away) can
// land in any gap and is counted as the thread's time, and a loaded machine meets more than one.
inline void expectThreadGapsShort(std::vector<double> gaps) {
  std::sort(gaps.begin(), gaps.end(), std::greater<double>());
  const std::size_t pauses = std::max<std::size_t>(3, gaps.size() / 100);
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    if (i < pauses) {
      EXPECT_LT(gaps[i], 1.0) << "gap " << i + 1 << " of " << gaps.size();
    } else {
      EXPECT_LT(gaps[i], 0.1) << "gap " << i + 1 << " of " << gaps.size();
      break;  // sorted: the rest are shorter
    }
  }
}

// Runs the loop and checks that queued work held no frame back, by the engine thread's own time
// alone: its gaps as above, and a frame at least every 100 ms of it while the work lasted. The
// wall clock is printed, not judged: on a loaded machine the thread may wait a second or more
// for a core with no work of its own in between.
inline void expectFramesKeepTheirPace(RealLoop& loop) {
  const double gap = loop.runAndMeasure();
  const double threadGap = loop.longestThreadGap();
  const double threadSeconds = loop.frameCpu.empty() ? 0 : loop.frameCpu.back() - loop.frameCpu.front();
  std::printf("[ frames   ] %zu frames in %.2f s of the thread's time, longest gap %.1f ms (%.1f ms of the "
              "thread's time)\n",
              loop.frames.size(), threadSeconds, gap * 1000, threadGap * 1000);
  expectThreadGapsShort(gapsBetween(loop.frameCpu));
  EXPECT_GE(loop.frames.size(), static_cast<std::size_t>(threadSeconds / 0.1));
}

}  // namespace testloop
