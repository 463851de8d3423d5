// The engine's worker pool with real threads and the real scheduler: work runs off the engine
// thread, and every task gets one completion on it, told whether it ran, was cancelled or was
// refused; cancelled work leaves its queue at once; the queues and the threads are bounded; a
// join (restart, end) cancels the runtime's work only and leaves no thread of it behind, and the
// exit's close, with work still stuck, leaves no thread at all, counted in /proc/self/task.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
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
  pid_t started = 0;
  std::thread([&] { started = gettid(); }).join();
  // The joined thread's entry may stay a moment after the join returns: counted then, it would
  // raise the baseline by one.
  const std::string entry = "/proc/self/task/" + std::to_string(started);
  const auto deadline = Clock::now() + kDeadline;
  while (std::filesystem::exists(entry) && Clock::now() < deadline) std::this_thread::yield();
  return processThreads();
}

// The threads of this process once those that have just been joined have left /proc too: a
// joined thread's entry may stay there a moment after the join returns.
std::size_t threadsSettledAt(std::size_t expected) {
  const auto deadline = Clock::now() + kDeadline;
  std::size_t now = processThreads();
  while (now != expected && Clock::now() < deadline) {
    std::this_thread::yield();
    now = processThreads();
  }
  return now;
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
  int waitingNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return waiting;
  }
  void openUp() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

using Outcome = WorkerPool::Outcome;

// The completions of a test's tasks, by task: each must come once, on the engine thread.
struct Outcomes {
  std::vector<std::vector<Outcome>> told;
  std::thread::id engine = std::this_thread::get_id();
  int offEngine = 0;
  WorkerPool::Completion of(std::size_t task) {
    if (told.size() <= task) told.resize(task + 1);
    return [this, task](Outcome outcome) {
      if (std::this_thread::get_id() != engine) ++offEngine;
      told[task].push_back(outcome);
    };
  }
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& t : told) n += t.size();
    return n;
  }
  // "" when every task was told once; otherwise which was not.
  std::string once() const {
    std::string wrong;
    for (std::size_t i = 0; i < told.size(); ++i)
      if (told[i].size() != 1) wrong += " task " + std::to_string(i) + " told " + std::to_string(told[i].size()) + "x";
    return wrong;
  }
};

const char* name(Outcome outcome) {
  switch (outcome) {
    case Outcome::kRan: return "ran";
    case Outcome::kCancelled: return "cancelled";
    case Outcome::kRefused: return "refused";
  }
  return "?";
}

class WorkerPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    pool.close();
    drainHanded();
    EXPECT_EQ(offEngineThread.load(), 0) << "a task's holdings were let go off the engine thread";
  }
  WorkerPool::Limits limits(std::size_t threads, std::size_t queued, std::size_t waitsOnPeerThreads = 1,
                            std::size_t waitsOnPeerQueued = 2) {
    WorkerPool::Limits l;
    l.threads = threads;
    l.queued = queued;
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
  Outcomes outcomes;
  for (int i = 0; i < kTasks; ++i) {
    const WorkerPool::Task task = pool.post(
        [&, held = std::make_shared<Held>(&offEngineThread)](const WorkerPool::Token&) {
          if (std::this_thread::get_id() != engine) ++offThreadWork;
        },
        outcomes.of(static_cast<std::size_t>(i)));
    ASSERT_TRUE(task.accepted());
  }
  EXPECT_EQ(outcomes.count(), 0u);  // never from inside the post
  ASSERT_TRUE(pumpUntil([&] { return outcomes.count() == kTasks; }));
  drainHanded();
  EXPECT_EQ(offThreadWork.load(), kTasks);
  EXPECT_EQ(outcomes.once(), "");
  EXPECT_EQ(outcomes.offEngine, 0);
  for (const auto& told : outcomes.told) EXPECT_EQ(told.front(), Outcome::kRan);
  EXPECT_LE(pool.threadCount(), pool.limits().threads);
  // Work that throws takes no thread down, and its completion still comes.
  Outcomes after;
  ASSERT_TRUE(pool.post([](const WorkerPool::Token&) { throw std::runtime_error("bad"); }, after.of(0)));
  ASSERT_TRUE(pool.post([](const WorkerPool::Token&) {}, after.of(1)));
  ASSERT_TRUE(pumpUntil([&] { return after.count() == 2; }));
  EXPECT_EQ(after.once(), "");
}

// However a task ends (it ran; it was cancelled before its work started, while it ran, or after
// it ran and before its completion; it was refused), its owner is told once, on the engine
// thread, in a later turn, and what the task held is let go there.
TEST_F(WorkerPoolTest, EveryTaskGetsOneCompletionToldHowItEnded) {
  pool.setLimits(limits(1, 2));
  Gate gate;
  Outcomes outcomes;
  std::atomic<int> worked{0};
  auto post = [&](std::size_t i, bool gated) {
    return pool.post(
        [&, gated, held = std::make_shared<Held>(&offEngineThread)](const WorkerPool::Token& token) {
          ++worked;
          if (gated) gate.pass(token);
        },
        outcomes.of(i));
  };
  const WorkerPool::Task running = post(0, true);  // holds the one thread
  ASSERT_TRUE(gate.waitForWaiting(1));
  const WorkerPool::Task waiting = post(1, false);
  const WorkerPool::Task alsoWaiting = post(2, false);
  const WorkerPool::Task refused = post(3, false);  // the queue of two is full
  ASSERT_TRUE(running && waiting && alsoWaiting);
  EXPECT_EQ(refused.refusal(), WorkerPool::Refusal::kQueueFull);
  waiting.cancel();
  running.cancel();
  refused.cancel();  // harmless: it stays refused
  EXPECT_EQ(outcomes.count(), 0u) << "a completion ran inside a post or a cancel";
  // Ran to its end, then cancelled before its completion could run on this thread.
  ASSERT_TRUE(waitFor([&] { return worked.load() == 2 && pool.runningCount() == 0; }));
  alsoWaiting.cancel();
  ASSERT_TRUE(pumpUntil([&] { return outcomes.count() == 4; }));
  const WorkerPool::Task ran = post(4, false);
  ASSERT_TRUE(pumpUntil([&] { return outcomes.count() == 5; }));
  drainHanded();
  EXPECT_EQ(outcomes.once(), "");
  EXPECT_EQ(outcomes.offEngine, 0);
  const Outcome expected[] = {Outcome::kCancelled, Outcome::kCancelled, Outcome::kCancelled, Outcome::kRefused,
                              Outcome::kRan};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(name(outcomes.told[i].front()), std::string(name(expected[i]))) << i;
  EXPECT_EQ(worked.load(), 3);  // the one cancelled while it waited never ran
  ran.cancel();  // after its completion: nothing more
  drainHanded();
  EXPECT_EQ(outcomes.once(), "");
}

// Each kind has its own bound on waiting work and on threads; a task past the bound is refused
// at once with the reason, and room made later takes new work again.
TEST_F(WorkerPoolTest, QueuesAndThreadsAreBoundedAndAFullQueueRefuses) {
  pool.setLimits(limits(2, 3, 3, 1));
  const std::size_t before = baselineThreads();
  Gate gate;
  int ran = 0, refusedTold = 0;
  auto gated = [&](const WorkerPool::Token& token) { gate.pass(token); };
  auto counted = [&](Outcome outcome) { ++(outcome == Outcome::kRefused ? refusedTold : ran); };
  struct Row {
    WorkerPool::Kind kind;
    int threads;  // running at the gate
    int queued;   // waiting behind them, up to the bound
  };
  // Each kind is full before the next is posted: a kind's threads never serve another's work.
  const Row rows[] = {{WorkerPool::Kind::kCancellable, 2, 3},
                      {WorkerPool::Kind::kWaitsOnPeer, 3, 1}};
  int running = 0, acceptedInAll = 0;
  for (const Row& row : rows) {
    for (int i = 0; i < row.threads; ++i) {
      ASSERT_TRUE(pool.post(gated, counted, row.kind));
      ASSERT_TRUE(gate.waitForWaiting(++running));  // running before the next is posted
    }
    for (int i = 0; i < row.queued; ++i) ASSERT_TRUE(pool.post(gated, counted, row.kind)) << i;
    acceptedInAll += row.threads + row.queued;
    const WorkerPool::Task refused = pool.post(gated, counted, row.kind);
    EXPECT_FALSE(refused.accepted());
    EXPECT_EQ(refused.refusal(), WorkerPool::Refusal::kQueueFull);
  }
  EXPECT_EQ(pool.threadCount(), 5u);
  EXPECT_EQ(processThreads(), before + 5);
  EXPECT_EQ(pool.queuedCount(), 4u);
  EXPECT_EQ(pool.runningCount(), 5u);
  gate.openUp();
  ASSERT_TRUE(pumpUntil([&] { return ran == acceptedInAll && refusedTold == 2; }));
  EXPECT_EQ(pool.threadCount(), 5u);  // the threads served the queue: none was added
  ASSERT_TRUE(pool.post(gated, counted));
  ASSERT_TRUE(pumpUntil([&] { return ran == acceptedInAll + 1; }));
}

// Work posted kFirst (what a transfer waits on) runs ahead of the normal work queued before it,
// in the order the first tasks came; the normal work keeps its order behind them.
TEST_F(WorkerPoolTest, FirstTasksGoAheadOfTheNormalWorkQueuedBeforeThem) {
  pool.setLimits(limits(1, 8));
  Gate gate;
  Outcomes outcomes;
  ASSERT_TRUE(pool.post([&](const WorkerPool::Token& token) { gate.pass(token); }, outcomes.of(0)));
  ASSERT_TRUE(gate.waitForWaiting(1));
  std::mutex mutex;
  std::string order;
  auto record = [&](char name) {
    return [&, name](const WorkerPool::Token&) {
      std::lock_guard<std::mutex> lock(mutex);
      order += name;
    };
  };
  const struct {
    char name;
    WorkerPool::Priority priority;
  } posts[] = {{'a', WorkerPool::Priority::kNormal}, {'b', WorkerPool::Priority::kNormal},
               {'X', WorkerPool::Priority::kFirst},  {'c', WorkerPool::Priority::kNormal},
               {'Y', WorkerPool::Priority::kFirst}};
  std::size_t task = 1;
  for (const auto& post : posts)
    ASSERT_TRUE(pool.post(record(post.name), outcomes.of(task++), WorkerPool::Kind::kCancellable,
                          WorkerPool::Owner::kRuntime, post.priority));
  gate.openUp();
  ASSERT_TRUE(pumpUntil([&] { return outcomes.count() == task; }));
  EXPECT_EQ(order, "XYabc");
  EXPECT_EQ(outcomes.once(), "");
}

// The close waits for work that cannot see its token (a read that nothing ever answers) for its
// bound only, and leaves it behind, saying so; once that work returns, a later close joins its
// thread. Work that sees its token is cancelled and joined within the same close.
TEST_F(WorkerPoolTest, TheCloseLeavesWorkThatCannotSeeItsTokenBehindAfterItsBound) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Gate gate;
  std::atomic<bool> readReturned{false}, gateCancelled{false};
  Outcomes outcomes;
  ASSERT_TRUE(pool.post(
      [&](const WorkerPool::Token&) {
        char byte;
        (void)::read(fds[0], &byte, 1);  // blocks until the test writes
        readReturned = true;
      },
      outcomes.of(0)));
  ASSERT_TRUE(pool.post([&](const WorkerPool::Token& token) { gateCancelled = !gate.pass(token); }, outcomes.of(1)));
  ASSERT_TRUE(gate.waitForWaiting(1));
  ASSERT_TRUE(waitFor([&] { return pool.runningCount() == 2; }));
  // A close that waited for the reader would wait for ever: after a generous deadline this writes
  // the byte, and the close then fails the test instead of hanging it.
  std::atomic<bool> written{false};
  std::thread unblock([&] {
    const auto deadline = Clock::now() + kDeadline;
    while (!written && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!written.exchange(true)) (void)!::write(fds[1], "x", 1);
  });
  EXPECT_FALSE(pool.close(std::chrono::milliseconds(500)));
  EXPECT_FALSE(readReturned.load());
  EXPECT_TRUE(waitFor([&] { return gateCancelled.load(); })) << "work that looks at its token was not cancelled";
  EXPECT_GE(pool.threadCount(), 1u);  // the reader's, unjoined
  if (!written.exchange(true)) {
    EXPECT_EQ(::write(fds[1], "x", 1), 1);
  }
  unblock.join();
  ASSERT_TRUE(waitFor([&] { return readReturned.load() && pool.runningCount() == 0; }));
  EXPECT_TRUE(pool.close(std::chrono::seconds(60)));
  EXPECT_EQ(pool.threadCount(), 0u);
  ::close(fds[0]);
  ::close(fds[1]);
}

// A script reconnecting while every thread of the kind hangs on a peer: each attempt given up
// leaves the queue as it is cancelled, so far more of them than the queue holds never fill it,
// and the next attempt runs as soon as a thread is free, ahead of all the given-up ones.
TEST_F(WorkerPoolTest, CancelledTasksLeaveTheQueueAtOnceAndNeverCountAgainstItsBound) {
  pool.setLimits(limits(1, 4, 2, 64));
  Gate gate;
  Outcomes hung, givenUp, next;
  std::atomic<int> givenUpRan{0};
  WorkerPool::Task hanging[2];
  for (std::size_t i = 0; i < 2; ++i) {
    hanging[i] = pool.post([&](const WorkerPool::Token& token) { gate.pass(token); }, hung.of(i),
                           WorkerPool::Kind::kWaitsOnPeer);
    ASSERT_TRUE(hanging[i]);
  }
  ASSERT_TRUE(gate.waitForWaiting(2));
  constexpr std::size_t kReconnects = 200;  // more than three times the queue's bound
  std::size_t refused = 0;
  for (std::size_t i = 0; i < kReconnects; ++i) {
    const WorkerPool::Task attempt =
        pool.post([&](const WorkerPool::Token&) { ++givenUpRan; }, givenUp.of(i), WorkerPool::Kind::kWaitsOnPeer);
    if (!attempt) ++refused;
    attempt.cancel();
    EXPECT_EQ(pool.queuedCount(), 0u) << "a cancelled task stayed in its queue, at attempt " << i;
  }
  EXPECT_EQ(refused, 0u);
  // One silent peer gives up; the attempt after it is the next to run.
  const WorkerPool::Task fresh =
      pool.post([](const WorkerPool::Token&) {}, next.of(0), WorkerPool::Kind::kWaitsOnPeer);
  ASSERT_TRUE(fresh);
  hanging[0].cancel();
  ASSERT_TRUE(pumpUntil([&] { return next.count() == 1; }));
  EXPECT_EQ(name(next.told[0].front()), std::string("ran"));
  EXPECT_EQ(gate.waitingNow(), 1);  // the other peer still hangs: the fresh attempt did not wait for it
  ASSERT_TRUE(pumpUntil([&] { return givenUp.count() == kReconnects && hung.count() == 1; }));
  hanging[1].cancel();  // before the gate it waits at goes
  ASSERT_TRUE(pumpUntil([&] { return hung.count() == 2 && pool.runningCount() == 0; }));
  EXPECT_EQ(givenUpRan.load(), 0);
  EXPECT_EQ(givenUp.once(), "");
  for (const auto& told : givenUp.told) EXPECT_EQ(told.front(), Outcome::kCancelled);
}

// A join with work running and waiting: the runtime's cancellable work running returns, its
// waiting work leaves the queues, each is told kCancelled before the join returns, and every
// thread of it is joined. The process's work is left alone: it neither is cancelled nor holds the join.
// The pool takes work again afterwards.
TEST_F(WorkerPoolTest, AJoinCancelsTheRuntimesWorkOnlyAndLeavesNoThreadOfIt) {
  pool.setLimits(limits(4, 64, 2, 16));
  const std::size_t before = baselineThreads();
  Gate gate, processGate;
  std::atomic<int> started{0};
  Outcomes runtime, process;
  // The process's: one running at its own gate on a short thread, two more posted below.
  std::atomic<bool> processSawCancel{false};
  auto postProcess = [&](std::size_t i) {
    return pool.post(
        [&](const WorkerPool::Token& token) {
          if (!processGate.pass(token)) processSawCancel = true;
        },
        process.of(i), WorkerPool::Kind::kCancellable, WorkerPool::Owner::kProcess);
  };
  ASSERT_TRUE(postProcess(0));
  ASSERT_TRUE(processGate.waitForWaiting(1));
  // Short work and work waiting on a peer, in turn: a join waits for both kinds alike. Three
  // short threads and two of the peer kind take five; fifteen wait.
  for (std::size_t i = 0; i < 20; ++i)
    ASSERT_TRUE(pool.post(
        [&, held = std::make_shared<Held>(&offEngineThread)](const WorkerPool::Token& token) {
          ++started;
          gate.pass(token);
        },
        runtime.of(i), i % 2 ? WorkerPool::Kind::kWaitsOnPeer : WorkerPool::Kind::kCancellable));
  ASSERT_TRUE(gate.waitForWaiting(5));
  // Behind the runtime's waiting short work.
  ASSERT_TRUE(postProcess(1) && postProcess(2));
  ASSERT_TRUE(waitFor([&] { return pool.runningCount() == 6; }));
  EXPECT_EQ(processThreads(), before + 6);
  EXPECT_EQ(pool.queuedCount(), 17u);

  pool.join();
  EXPECT_EQ(started.load(), 5);  // the waiting fifteen never ran
  EXPECT_EQ(runtime.count(), 20u) << "the join returned before the runtime's completions ran";
  EXPECT_EQ(runtime.once(), "");
  for (const auto& told : runtime.told) EXPECT_EQ(told.front(), Outcome::kCancelled);
  EXPECT_EQ(process.count(), 0u);
  // The process's two waiting ones were taken by short threads the runtime's work freed; the
  // third short thread and the peer kind's ended.
  EXPECT_TRUE(processGate.waitForWaiting(3));
  EXPECT_EQ(pool.queuedCount(), 0u);
  EXPECT_EQ(pool.threadCount(), 3u);  // the process's three
  EXPECT_EQ(threadsSettledAt(before + 3), before + 3);

  // The pool takes work again, on new threads, while the process's work still runs; and the process's
  // work, let through, runs to its end, uncancelled, with the two that waited behind it.
  Outcomes fresh;
  ASSERT_TRUE(pool.post([](const WorkerPool::Token&) {}, fresh.of(0)));
  ASSERT_TRUE(pumpUntil([&] { return fresh.count() == 1; }));
  processGate.openUp();
  ASSERT_TRUE(pumpUntil([&] { return process.count() == 3; }));
  EXPECT_FALSE(processSawCancel);
  EXPECT_EQ(process.once(), "");
  for (const auto& told : process.told) EXPECT_EQ(told.front(), Outcome::kRan);
  ASSERT_TRUE(pumpUntil([&] { return pool.runningCount() == 0; }));
  pool.join();
  drainHanded();
  EXPECT_EQ(runtime.once() + process.once() + fresh.once(), "");
  EXPECT_EQ(pool.threadCount(), 0u);
  EXPECT_EQ(threadsSettledAt(before), before);
}

// A script restarting while its sockets hang on silent peers: every restart's join cancels the
// hanging work and joins its threads, and no post ever starts a thread past the kind's bound; of
// each restart's work exactly the bound's worth started, the rest left the queue unrun.
TEST_F(WorkerPoolTest, RestartsWithHangingPeersStayWithinTheBoundAndLeaveNoThread) {
  pool.setLimits(limits(1, 4, 2, 3));
  const std::size_t before = baselineThreads();
  Gate gate;
  std::atomic<int> started{0};
  Outcomes outcomes;
  std::size_t task = 0;
  for (int restart = 0; restart < 10; ++restart) {
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(pool.post(
          [&](const WorkerPool::Token& token) {
            ++started;
            gate.pass(token);
          },
          outcomes.of(task++), WorkerPool::Kind::kWaitsOnPeer));
      // A thread past the bound would have been started by the post itself.
      EXPECT_LE(pool.threadCount(), 2u) << "at restart " << restart;
      // The first two run before the next is posted: the queue's bound holds the other three.
      if (i < 2) {
        ASSERT_TRUE(waitFor([&] { return started.load() == 2 * restart + i + 1; }));
      }
    }
    EXPECT_EQ(pool.queuedCount(), 3u);
    pool.join();
    EXPECT_EQ(outcomes.count(), task) << "the join returned before its completions ran";
    EXPECT_EQ(pool.threadCount(), 0u);
  }
  EXPECT_EQ(started.load(), 20);
  EXPECT_EQ(outcomes.once(), "");
  for (const auto& told : outcomes.told) EXPECT_EQ(told.front(), Outcome::kCancelled);
  EXPECT_EQ(threadsSettledAt(before), before);
}

// The director's pool is joined by a restart: work of the old runtime in flight is told
// kCancelled and leaves no thread; work of a process-lifetime owner goes on.
TEST(DirectorWorkerPool, ARestartCancelsTheRuntimesWorkAndNotTheProcesss) {
  Director* director = Director::getInstance();
  WorkerPool* pool = director->getWorkerPool();
  const std::size_t before = baselineThreads();
  Gate gate, processGate;
  Outcomes runtime, process;
  for (std::size_t i = 0; i < 6; ++i)
    ASSERT_TRUE(pool->post([&](const WorkerPool::Token& token) { gate.pass(token); }, runtime.of(i)));
  ASSERT_TRUE(gate.waitForWaiting(static_cast<int>(pool->limits().threads)));
  ASSERT_TRUE(pool->post([&](const WorkerPool::Token& token) { processGate.pass(token); }, process.of(0),
                         WorkerPool::Kind::kWaitsOnPeer, WorkerPool::Owner::kProcess));
  ASSERT_TRUE(processGate.waitForWaiting(1));
  EXPECT_GT(processThreads(), before);
  director->restart();
  director->mainLoop();
  EXPECT_EQ(runtime.count(), 6u);
  for (const auto& told : runtime.told) EXPECT_EQ(told.front(), Outcome::kCancelled);
  EXPECT_EQ(pool->threadCount(), 1u);  // the process's work only
  EXPECT_EQ(threadsSettledAt(before + 1), before + 1);
  processGate.openUp();
  ASSERT_TRUE(pumpUntil([&] { return process.count() == 1 && pool->runningCount() == 0; }));
  EXPECT_EQ(process.told[0].front(), Outcome::kRan);
  // The next runtime's work runs.
  Outcomes next;
  ASSERT_TRUE(pool->post([](const WorkerPool::Token&) {}, next.of(0)));
  ASSERT_TRUE(pumpUntil([&] { return next.count() == 1; }));
  pool->join();
  drainHanded();
  EXPECT_EQ(runtime.once() + process.once() + next.once(), "");
  EXPECT_EQ(pool->threadCount(), 0u);
  EXPECT_EQ(threadsSettledAt(before), before);
}

// Waits for the child's end until the deadline; past it the child is killed and false is answered.
bool exitedInTime(pid_t child, int* status) {
  const auto deadline = Clock::now() + kDeadline;
  pid_t waited = 0;
  while ((waited = ::waitpid(child, status, WNOHANG)) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling the child's state
  if (waited != 0) return true;
  ::kill(child, SIGKILL);
  ::waitpid(child, status, 0);
  return false;
}

// The exit closes the director's pool: a second process posts short work that waits and work
// stuck on a peer that never answers (a pipe nothing is ever written to), of the runtime and of
// the process, and exits with all of it still stuck. The close cancels it all and joins every
// thread, and the process ends.
TEST(DirectorWorkerPool, TheExitEndsWorkStillStuckAndJoinsEveryThread) {
  const pid_t child = storagetest::spawnSelf("WorkerPoolExitChild.PostsWorkAndExits", {"CC_WORKER_POOL_CHILD=1"});
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_TRUE(exitedInTime(child, &status)) << "the exit did not end: the pool's close waits for the stuck work";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: threads left after the pool's close; 2: work not cancelled; 3: work that looks at its token left behind";
}

// The exit with work that cannot see its token (a read of a pipe nothing is written to, of the
// runtime and of the process): the close gives up on it after its bound and the process ends
// past it with the status it exited with.
TEST(DirectorWorkerPool, TheExitLeavesWorkThatCannotSeeItsTokenBehindAndEndsWithItsStatus) {
  const pid_t child = storagetest::spawnSelf("WorkerPoolExitChild.LeavesAReadBehind", {"CC_WORKER_POOL_CHILD=1"});
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_TRUE(exitedInTime(child, &status))
      << "the exit did not end: the pool's close waits for work that cannot see its token";
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7) << "the exit status was lost (1: a step of the child failed)";
}

TEST(WorkerPoolExitChild, LeavesAReadBehind) {
  if (!std::getenv("CC_WORKER_POOL_CHILD")) GTEST_SKIP() << "the second process of the exit test";
  static int fds[2];
  if (::pipe(fds) != 0) ::_exit(1);
  WorkerPool* pool = Director::getInstance()->getWorkerPool();
  static std::atomic<int> reading{0};
  auto read = [](const WorkerPool::Token&) {
    ++reading;
    char byte;
    (void)::read(fds[0], &byte, 1);  // never written
  };
  if (!pool->post(read, nullptr) || !pool->post(read, nullptr, WorkerPool::Kind::kCancellable, WorkerPool::Owner::kProcess))
    ::_exit(1);
  if (!waitFor([] { return reading.load() == 2; })) ::_exit(1);
  std::exit(7);
}

std::size_t g_childThreadsBefore = 0;
std::atomic<int> g_childCancelSeen{0};
std::atomic<int> g_childStuck{0};
int g_childPipe[2] = {-1, -1};

TEST(WorkerPoolExitChild, PostsWorkAndExits) {
  if (!std::getenv("CC_WORKER_POOL_CHILD")) GTEST_SKIP() << "the second process of the exit test";
  g_childThreadsBefore = baselineThreads();
  // Registered before the pool is first asked for, so it runs after the pool's close.
  std::atexit([] {
    const bool cancelled = g_childCancelSeen.load() == 5;
    const bool noThreads = threadsSettledAt(g_childThreadsBefore) == g_childThreadsBefore;
    ::_exit(!noThreads ? 1 : !cancelled ? 2 : 0);
  });
  // Not reached when the close leaves work behind: the exit then ends with this status.
  constexpr int kLeftBehind = 3;
  WorkerPool* pool = Director::getInstance()->getWorkerPool();
  ASSERT_EQ(::pipe(g_childPipe), 0);
  Gate* gate = new Gate();  // the tasks may outlive this test's frame: kept for the process
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(pool->post(
        [gate](const WorkerPool::Token& token) {
          if (!gate->pass(token)) ++g_childCancelSeen;
        },
        nullptr));
  // Waits for a peer in slices, as the connector does, looking at its token between them.
  auto stuck = [](const WorkerPool::Token& token) {
    ++g_childStuck;
    pollfd p{g_childPipe[0], POLLIN, 0};
    while (!token.isCancelled()) (void)::poll(&p, 1, 50);
    ++g_childCancelSeen;
  };
  ASSERT_TRUE(pool->post(stuck, nullptr, WorkerPool::Kind::kWaitsOnPeer));
  ASSERT_TRUE(pool->post(stuck, nullptr, WorkerPool::Kind::kWaitsOnPeer, WorkerPool::Owner::kProcess));
  ASSERT_TRUE(gate->waitForWaiting(3));
  ASSERT_TRUE(waitFor([&] { return g_childStuck.load() == 2; }));
  std::exit(kLeftBehind);
}

}  // namespace
