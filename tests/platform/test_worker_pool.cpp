// The engine's worker pool with real threads and the real scheduler: work runs off the engine
// thread and completes on it, cancelled work completes nothing, the queues and the threads are
// bounded, and a join (restart, end) or the exit's close leaves no thread behind, counted in
// /proc/self/task.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "engine/WorkerPool.h"
#include "platform/storage_child.h"

using namespace engine2d;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(60);

// The threads of this process. The first thread a process starts also starts the race
// checker's own background thread: baselineThreads() starts and joins one first.
std::size_t processThreads() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

std::size_t baselineThreads() {
  std::thread([] {}).join();
  return processThreads();
}

Scheduler* scheduler() { return Director::getInstance()->getScheduler(); }

// Runs handed work on this (the engine) thread until the condition holds or the deadline passes.
bool pumpUntil(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kDeadline;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    if (scheduler()->waitForFunctions(std::min(deadline, Clock::now() + std::chrono::milliseconds(100))))
      scheduler()->runHandedFunctions();
  }
  return true;
}

// Waits (off the scheduler) for a condition other threads make true.
bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kDeadline;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Runs what has been handed over so far and what that hands over, until a wait finds nothing.
void drainHanded() {
  while (scheduler()->waitForFunctions(Clock::now() + std::chrono::milliseconds(20))) scheduler()->runHandedFunctions();
}

// Something a task holds: says on which thread it was let go.
struct Held {
  explicit Held(std::atomic<int>* offEngineThread) : off(offEngineThread), engine(std::this_thread::get_id()) {}
  ~Held() {
    if (std::this_thread::get_id() != engine) ++*off;
  }
  std::atomic<int>* off;
  std::thread::id engine;
};

// A gate that tasks wait at until the test opens it or their token is set; a task at the gate
// says so, so the test knows how many are running.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
  // Work side: true when let through, false when cancelled.
  bool pass(const WorkerPool::Token& token) {
    std::unique_lock<std::mutex> lock(mutex);
    ++waiting;
    changed.notify_all();
    // The token has no wake-up of its own: it is looked at as cancellable work looks at it.
    while (!open && !token.isCancelled()) changed.wait_for(lock, std::chrono::milliseconds(2));
    --waiting;
    return open;
  }
  bool waitForWaiting(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kDeadline, [&] { return waiting >= count; });
  }
  void openUp() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

class WorkerPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    pool.close();
    drainHanded();
    EXPECT_EQ(offEngineThread.load(), 0) << "a task's holdings were let go off the engine thread";
  }
  WorkerPool::Limits limits(std::size_t threads, std::size_t queued, std::size_t uncancellableThreads = 1,
                            std::size_t uncancellableQueued = 2, std::size_t waitsOnPeerThreads = 1,
                            std::size_t waitsOnPeerQueued = 2) {
    WorkerPool::Limits l;
    l.threads = threads;
    l.queued = queued;
    l.uncancellableThreads = uncancellableThreads;
    l.uncancellableQueued = uncancellableQueued;
    l.waitsOnPeerThreads = waitsOnPeerThreads;
    l.waitsOnPeerQueued = waitsOnPeerQueued;
    return l;
  }

  std::atomic<int> offEngineThread{0};
  WorkerPool pool;
};

TEST_F(WorkerPoolTest, WorkRunsOffTheEngineThreadAndCompletesOnItInALaterTurn) {
  const auto engine = std::this_thread::get_id();
  constexpr int kTasks = 50;
  std::atomic<int> offThreadWork{0};
  int completed = 0, completedOnEngine = 0;
  for (int i = 0; i < kTasks; ++i) {
    auto held = std::make_shared<Held>(&offEngineThread);
    const WorkerPool::Task task = pool.post([&, held](const WorkerPool::Token&) -> WorkerPool::Completion {
      if (std::this_thread::get_id() != engine) ++offThreadWork;
      return [&, held] {
        ++completed;
        if (std::this_thread::get_id() == engine) ++completedOnEngine;
      };
    });
    ASSERT_TRUE(task.accepted());
  }
  EXPECT_EQ(completed, 0);  // never from inside the post
  ASSERT_TRUE(pumpUntil([&] { return completed == kTasks; }));
  EXPECT_EQ(offThreadWork.load(), kTasks);
  EXPECT_EQ(completedOnEngine, kTasks);
  EXPECT_LE(pool.threadCount(), pool.limits().threads);
  // Work that throws completes nothing and takes no thread down.
  ASSERT_TRUE(pool.post([](const WorkerPool::Token&) -> WorkerPool::Completion { throw std::runtime_error("bad"); }));
  bool after = false;
  ASSERT_TRUE(pool.post([&](const WorkerPool::Token&) -> WorkerPool::Completion { return [&] { after = true; }; }));
  ASSERT_TRUE(pumpUntil([&] { return after; }));
}

// Cancelled before its work starts, while it runs, or after it ran and before its completion
// does: the completion never runs, and what the task held is let go on the engine thread.
TEST_F(WorkerPoolTest, ACancelledTaskCompletesNothingWhenEverItIsCancelled) {
  pool.setLimits(limits(1, 16));
  Gate gate;
  std::atomic<bool> sawCancel{false};
  int completions = 0;
  auto counted = [&](std::shared_ptr<Held> held) -> WorkerPool::Completion { return [&, held] { ++completions; }; };

  // While it runs: the work sees its token set and still returns a completion.
  auto running = pool.post([&, held = std::make_shared<Held>(&offEngineThread)](const WorkerPool::Token& token) {
    if (!gate.pass(token)) sawCancel = true;
    return counted(held);
  });
  // Before it starts: the one thread is busy with the first.
  std::atomic<bool> queuedRan{false};
  auto queued = pool.post([&, held = std::make_shared<Held>(&offEngineThread)](const WorkerPool::Token&) {
    queuedRan = true;
    return counted(held);
  });
  ASSERT_TRUE(running && queued);
  ASSERT_TRUE(gate.waitForWaiting(1));
  queued.cancel();
  running.cancel();
  EXPECT_TRUE(running.isCancelled() && queued.isCancelled());
  // After its work, before its completion: nothing is run on this thread until the cancel.
  std::atomic<bool> workDone{false};
  auto late = pool.post([&, held = std::make_shared<Held>(&offEngineThread)](const WorkerPool::Token&) {
    workDone = true;
    return counted(held);
  });
  ASSERT_TRUE(late);
  ASSERT_TRUE(waitFor([&] { return workDone.load(); }));
  late.cancel();
  ASSERT_TRUE(pumpUntil([&] { return pool.runningCount() == 0 && pool.queuedCount() == 0; }));
  drainHanded();
  EXPECT_TRUE(sawCancel);
  EXPECT_FALSE(queuedRan);
  EXPECT_EQ(completions, 0);
  // An uncancelled one still completes.
  ASSERT_TRUE(pool.post([&](const WorkerPool::Token&) -> WorkerPool::Completion { return [&] { ++completions; }; }));
  ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
}

// Each kind has its own bound on waiting work and on threads; a task past the bound is refused
// at once with the reason, and room made later takes new work again.
TEST_F(WorkerPoolTest, QueuesAndThreadsAreBoundedAndAFullQueueRefuses) {
  pool.setLimits(limits(2, 3, 1, 2, 3, 1));
  const std::size_t before = baselineThreads();
  Gate gate;
  int completions = 0;
  auto gated = [&](const WorkerPool::Token& token) -> WorkerPool::Completion {
    gate.pass(token);
    return [&] { ++completions; };
  };
  struct Row {
    WorkerPool::Kind kind;
    int threads;  // running at the gate
    int queued;   // waiting behind them, up to the bound
  };
  // Each kind is full before the next is posted: a kind's threads never serve another's work.
  const Row rows[] = {{WorkerPool::Kind::kCancellable, 2, 3},
                      {WorkerPool::Kind::kUncancellable, 1, 2},
                      {WorkerPool::Kind::kWaitsOnPeer, 3, 1}};
  int running = 0, acceptedInAll = 0;
  for (const Row& row : rows) {
    for (int i = 0; i < row.threads; ++i) {
      ASSERT_TRUE(pool.post(gated, row.kind));
      ASSERT_TRUE(gate.waitForWaiting(++running));  // running before the next is posted
    }
    for (int i = 0; i < row.queued; ++i) ASSERT_TRUE(pool.post(gated, row.kind)) << i;
    acceptedInAll += row.threads + row.queued;
    const WorkerPool::Task refused = pool.post(gated, row.kind);
    EXPECT_FALSE(refused.accepted());
    EXPECT_EQ(refused.refusal(), WorkerPool::Refusal::kQueueFull);
    refused.cancel();  // harmless on a refused task
  }
  EXPECT_EQ(pool.threadCount(), 6u);
  EXPECT_EQ(processThreads(), before + 6);
  EXPECT_EQ(pool.queuedCount(), 6u);
  EXPECT_EQ(pool.runningCount(), 6u);
  gate.openUp();
  ASSERT_TRUE(pumpUntil([&] { return completions == acceptedInAll; }));
  EXPECT_EQ(pool.threadCount(), 6u);  // the threads served the queue: none was added
  ASSERT_TRUE(pool.post(gated));
  ASSERT_TRUE(pumpUntil([&] { return completions == acceptedInAll + 1; }));
}

// A join with work running and waiting: the cancellable work running returns, the waiting work
// is forgotten, no completion of either runs, and every thread is joined; uncancellable work
// still running goes on without its completion and is joined once it has ended. The pool takes
// work again afterwards.
TEST_F(WorkerPoolTest, AJoinWithWorkInFlightLeavesNoThreadAndNoCompletion) {
  pool.setLimits(limits(4, 64, 2, 4, 2, 16));
  const std::size_t before = baselineThreads();
  Gate gate;
  std::atomic<int> started{0};
  int completions = 0;
  // Short work and work waiting on a peer, in turn: a join waits for both kinds alike.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(pool.post(
        [&, held = std::make_shared<Held>(&offEngineThread)](const WorkerPool::Token& token) {
          ++started;
          gate.pass(token);
          return [&, held] { ++completions; };
        },
        i % 2 ? WorkerPool::Kind::kWaitsOnPeer : WorkerPool::Kind::kCancellable));
  // An uncancellable one: a read that only the other end's close ends, as a lookup ends when
  // the resolver answers. What it touches is its own: the pipe's read end, shared with it.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  auto readEnd = std::shared_ptr<int>(new int(ends[0]), [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  std::atomic<bool> readReturned{false};
  ASSERT_TRUE(pool.post(
      [&, readEnd](const WorkerPool::Token&) -> WorkerPool::Completion {
        char byte;
        while (::read(*readEnd, &byte, 1) < 0 && errno == EINTR) {
        }
        readReturned = true;
        return [&] { ++completions; };
      },
      WorkerPool::Kind::kUncancellable));
  ASSERT_TRUE(gate.waitForWaiting(6));
  ASSERT_TRUE(waitFor([&] { return pool.runningCount() == 7; }));  // the read has started too
  EXPECT_EQ(processThreads(), before + 7);

  pool.join();
  EXPECT_EQ(started.load(), 6);  // the waiting fourteen never ran
  EXPECT_EQ(pool.queuedCount(), 0u);
  EXPECT_EQ(pool.threadCount(), 1u);  // the read, still blocked
  EXPECT_EQ(processThreads(), before + 1);
  EXPECT_FALSE(readReturned);

  // The pool takes work again, on new threads, while the old read still runs.
  int fresh = 0;
  ASSERT_TRUE(pool.post([&](const WorkerPool::Token&) -> WorkerPool::Completion { return [&] { ++fresh; }; }));
  ASSERT_TRUE(pumpUntil([&] { return fresh == 1; }));
  ::close(ends[1]);
  ASSERT_TRUE(pumpUntil([&] { return readReturned.load() && pool.runningCount() == 0; }));
  pool.join();
  drainHanded();
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(pool.threadCount(), 0u);
  EXPECT_EQ(processThreads(), before);
}

// Uncancellable work is bounded across joins: a restart loop whose lookups all hang never adds
// threads past the bound; what is past it waits, then is refused.
TEST_F(WorkerPoolTest, UncancellableWorkLeftRunningByJoinsStaysWithinItsBound) {
  pool.setLimits(limits(2, 8, 2, 3));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  auto readEnd = std::shared_ptr<int>(new int(ends[0]), [](int* fd) {
    ::close(*fd);
    delete fd;
  });
  std::atomic<int> reads{0};
  auto blockedRead = [readEnd, &reads](const WorkerPool::Token&) -> WorkerPool::Completion {
    ++reads;
    char byte;
    while (::read(*readEnd, &byte, 1) < 0 && errno == EINTR) {
    }
    return nullptr;
  };
  const std::size_t before = baselineThreads();
  int refused = 0;
  for (int restart = 0; restart < 10; ++restart) {
    if (!pool.post(blockedRead, WorkerPool::Kind::kUncancellable)) ++refused;
    pool.join();
  }
  EXPECT_LE(pool.threadCount(), 2u);
  EXPECT_LE(processThreads(), before + 2);
  // Joins forget what waits: the queue never fills here, so every post was taken.
  EXPECT_EQ(refused, 0);
  ::close(ends[1]);
  ASSERT_TRUE(pumpUntil([&] { return pool.runningCount() == 0; }));
  pool.join();
  EXPECT_EQ(processThreads(), before);
  EXPECT_LE(reads.load(), 10);
}

// The director's pool is joined by a restart: work of the old runtime in flight completes
// nothing and leaves no thread.
TEST(DirectorWorkerPool, ARestartJoinsThePool) {
  Director* director = Director::getInstance();
  WorkerPool* pool = director->getWorkerPool();
  const std::size_t before = baselineThreads();
  Gate gate;
  int completions = 0;
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(pool->post([&](const WorkerPool::Token& token) -> WorkerPool::Completion {
      gate.pass(token);
      return [&] { ++completions; };
    }));
  ASSERT_TRUE(gate.waitForWaiting(static_cast<int>(pool->limits().threads)));
  EXPECT_GT(processThreads(), before);
  director->restart();
  director->mainLoop();
  EXPECT_EQ(pool->threadCount(), 0u);
  EXPECT_EQ(processThreads(), before);
  drainHanded();
  EXPECT_EQ(completions, 0);
  // The next runtime's work runs.
  ASSERT_TRUE(pool->post([&](const WorkerPool::Token&) -> WorkerPool::Completion { return [&] { ++completions; }; }));
  ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
}

// The exit closes the director's pool: a second process posts work that runs and waits, lets
// the process exit, and counts its threads once the pool's closing is done.
TEST(DirectorWorkerPool, TheExitJoinsEveryThreadOfThePool) {
  const pid_t child = storagetest::spawnSelf("WorkerPoolExitChild.*", {"CC_WORKER_POOL_CHILD=1"});
  ASSERT_GT(child, 0);
  int status = 0;
  const auto deadline = Clock::now() + kDeadline;
  pid_t waited = 0;
  while ((waited = ::waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling the child's state
  if (waited == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the exit did not end: the pool's close hangs";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: threads left after the pool's close; 2: work not cancelled";
}

std::size_t g_childThreadsBefore = 0;
std::atomic<int> g_childCancelSeen{0};
int g_childPipe[2] = {-1, -1};

TEST(WorkerPoolExitChild, PostsWorkAndExits) {
  if (!std::getenv("CC_WORKER_POOL_CHILD")) GTEST_SKIP() << "the second process of TheExitJoinsEveryThreadOfThePool";
  g_childThreadsBefore = baselineThreads();
  // Registered before the pool is first asked for, so it runs after the pool's close.
  std::atexit([] {
    const bool cancelled = g_childCancelSeen.load() == 3;
    const bool noThreads = processThreads() == g_childThreadsBefore;
    ::_exit(!noThreads ? 1 : !cancelled ? 2 : 0);
  });
  WorkerPool* pool = Director::getInstance()->getWorkerPool();
  // Registered after: runs before the close, and ends the uncancellable read.
  ASSERT_EQ(::pipe(g_childPipe), 0);
  std::atexit([] { ::close(g_childPipe[1]); });
  Gate* gate = new Gate();  // the tasks may outlive this test's frame: kept for the process
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(pool->post([gate](const WorkerPool::Token& token) -> WorkerPool::Completion {
      if (!gate->pass(token)) ++g_childCancelSeen;
      return nullptr;
    }));
  ASSERT_TRUE(pool->post(
      [](const WorkerPool::Token&) -> WorkerPool::Completion {
        char byte;
        while (::read(g_childPipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        return nullptr;
      },
      WorkerPool::Kind::kUncancellable));
  ASSERT_TRUE(gate->waitForWaiting(3));
  std::exit(0);
}

}  // namespace
