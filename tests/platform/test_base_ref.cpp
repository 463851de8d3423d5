#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/Log.h"
#include "engine/Ref.h"
#include "platform/base_probe.h"

using engine2d::PoolManager;
using engine2d::Ref;

namespace {

TEST(BaseRef, RetainReleaseBalanceDeletesAtZero) {
  int destroyed = 0;
  auto* probe = new Probe(&destroyed);
  EXPECT_EQ(probe->getReferenceCount(), 1u);
  probe->retain();
  probe->retain();
  EXPECT_EQ(probe->getReferenceCount(), 3u);
  probe->release();
  probe->release();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(probe->getReferenceCount(), 1u);
  probe->release();
  EXPECT_EQ(destroyed, 1);
}

TEST(BaseRef, PoolDrainReleasesOncePerAutorelease) {
  PoolManager::drain();
  int destroyed = 0;
  auto* once = new Probe(&destroyed);
  auto* kept = new Probe(&destroyed);
  auto* twice = new Probe(&destroyed);
  once->autorelease();
  kept->autorelease();
  kept->retain();  // an owner took it before the frame ended
  twice->retain();
  twice->autorelease();
  twice->autorelease();
  EXPECT_TRUE(PoolManager::isInPool(once));
  EXPECT_EQ(PoolManager::size(), 4u);

  PoolManager::drain();
  EXPECT_EQ(destroyed, 2);  // `once` and `twice`
  EXPECT_EQ(PoolManager::size(), 0u);
  EXPECT_FALSE(PoolManager::isInPool(kept));
  EXPECT_EQ(kept->getReferenceCount(), 1u);
  kept->release();
  EXPECT_EQ(destroyed, 3);
}

// A destructor that autoreleases a new object while the pool drains: the newcomer survives this
// drain and goes with the next one.
class Spawner : public Ref {
 public:
  Spawner(int* destroyed, Ref** spawned) : _destroyed(destroyed), _spawned(spawned) {}
  ~Spawner() override { *_spawned = (new Probe(_destroyed))->autorelease(); }

 private:
  int* _destroyed;
  Ref** _spawned;
};

TEST(BaseRef, ObjectsAutoreleasedDuringDrainWaitForNextDrain) {
  PoolManager::drain();
  int destroyed = 0;
  Ref* spawned = nullptr;
  (new Spawner(&destroyed, &spawned))->autorelease();
  PoolManager::drain();
  ASSERT_NE(spawned, nullptr);
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(PoolManager::isInPool(spawned));
  PoolManager::drain();
  EXPECT_EQ(destroyed, 1);
}

Ref* g_dying = nullptr;
int g_dyingCalls = 0;

TEST(BaseRef, DestroyHookSeesEveryDyingObjectOnce) {
  int destroyed = 0;
  engine2d::setRefDestroyHook([](Ref* object) {
    g_dying = object;
    ++g_dyingCalls;
  });
  auto* probe = new Probe(&destroyed);
  probe->retain();
  probe->release();
  EXPECT_EQ(g_dyingCalls, 0);
  probe->release();
  engine2d::setRefDestroyHook(nullptr);
  EXPECT_EQ(g_dyingCalls, 1);
  EXPECT_EQ(g_dying, probe);
}

// Two threads taking and dropping references to one object at once, as the HTTP worker and the
// engine thread do with a request: no change of the count is lost. The main thread keeps a
// margin of references, so a lost increment shows as a wrong count rather than an early free.
TEST(BaseRef, CountChangedFromTwoThreadsLosesNoChange) {
  constexpr unsigned kMargin = 1000;
  constexpr int kRounds = 200000;
  int destroyed = 0;
  auto* probe = new Probe(&destroyed);
  for (unsigned i = 0; i < kMargin; ++i) probe->retain();
  std::atomic<int> ready{0};
  auto hammer = [&] {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    for (int i = 0; i < kRounds; ++i) {
      probe->retain();
      probe->retain();
      probe->release();
      probe->release();
    }
  };
  std::thread a(hammer), b(hammer);
  a.join();
  b.join();
  EXPECT_EQ(probe->getReferenceCount(), kMargin + 1);
  for (unsigned i = 0; i < kMargin; ++i) probe->release();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(probe->getReferenceCount(), 1u);
  probe->release();
  EXPECT_EQ(destroyed, 1);
}

// An object whose two last references are dropped by two threads at once: the destructor runs
// once, on whichever thread drops the last, and sees what both threads wrote to the object
// before letting it go.
class SharedNote : public Ref {
 public:
  SharedNote(std::atomic<int>* destroyed, std::atomic<int>* complete) : _destroyed(destroyed), _complete(complete) {}
  ~SharedNote() override {
    if (_written[0] == 1 && _written[1] == 2) _complete->fetch_add(1);
    _destroyed->fetch_add(1);
  }
  int _written[2] = {0, 0};  // one slot per thread, written without a lock

 private:
  std::atomic<int>* _destroyed;
  std::atomic<int>* _complete;
};

TEST(BaseRef, LastReferenceDroppedByEitherThreadDestroysOnce) {
  constexpr int kObjects = 20000;
  std::atomic<int> destroyed{0}, complete{0};
  std::vector<SharedNote*> notes;
  for (int i = 0; i < kObjects; ++i) {
    notes.push_back(new SharedNote(&destroyed, &complete));
    notes.back()->retain();  // one reference per thread
  }
  std::atomic<int> ready{0};
  auto drop = [&](int slot) {
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    for (SharedNote* note : notes) {
      note->_written[slot] = slot + 1;
      note->release();
    }
  };
  std::thread a(drop, 0), b(drop, 1);
  a.join();
  b.join();
  EXPECT_EQ(destroyed.load(), kObjects);
  EXPECT_EQ(complete.load(), kObjects);
}

// Each frame's objects go to the pool on the engine thread while a worker holds and drops
// references of its own to them: the pool's release and the worker's together free each object
// once, at whichever comes last.
TEST(BaseRef, PoolDrainAndWorkerReleasesFreeOnce) {
  PoolManager::drain();
  constexpr int kFrames = 200;
  constexpr int kPerFrame = 50;
  std::atomic<int> destroyed{0}, complete{0};
  for (int frame = 0; frame < kFrames; ++frame) {
    std::vector<SharedNote*> notes;
    for (int i = 0; i < kPerFrame; ++i) {
      auto* note = new SharedNote(&destroyed, &complete);
      note->retain();  // the worker's
      note->autorelease();
      notes.push_back(note);
    }
    std::thread worker([&notes] {
      for (SharedNote* note : notes) {
        note->_written[1] = 2;
        note->release();
      }
    });
    for (SharedNote* note : notes) note->_written[0] = 1;
    PoolManager::drain();
    worker.join();
  }
  EXPECT_EQ(destroyed.load(), kFrames * kPerFrame);
  EXPECT_EQ(complete.load(), kFrames * kPerFrame);
  EXPECT_EQ(PoolManager::size(), 0u);
}

TEST(BaseLog, CaptureNestsAndRestoresOuterSink) {
  engine2d::LogCapture outer;
  engine2d::log("one %d", 1);
  {
    engine2d::LogCapture inner;
    engine2d::log("two %s", "b");
    EXPECT_EQ(inner.text(), "two b\n");
  }
  engine2d::log("three");
  EXPECT_EQ(outer.text(), "one 1\nthree\n");
}

TEST(BaseLog, LongLinesAndConcurrentWritersStayWhole) {
  engine2d::LogCapture capture;
  const std::string longText(5000, 'x');
  engine2d::log("%s|end", longText.c_str());
  EXPECT_EQ(capture.text(), longText + "|end\n");

  engine2d::LogCapture threads;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 200; ++i) engine2d::log("writer %d line %03d %s", t, i, "tail");
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(threads.count(), 800u);
  const std::string all = threads.text();
  // Every line complete ("writer T line NNN tail"), none torn or merged.
  std::size_t lines = 0, start = 0;
  for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1, ++lines)
  {
    EXPECT_EQ(nl - start, 22u);
    EXPECT_EQ(all.compare(start, 7, "writer "), 0);
    EXPECT_EQ(all.compare(nl - 4, 4, "tail"), 0);
  }
  EXPECT_EQ(lines, 800u);
}

}  // namespace
