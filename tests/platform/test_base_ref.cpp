#include <gtest/gtest.h>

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
