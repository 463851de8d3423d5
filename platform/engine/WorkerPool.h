#pragma once
// The engine's one pool of threads for background work (file reads, image decoding, name lookups,
// connecting). A feature posts tasks and cancels them; it owns no thread. A task's work runs on a
// pool thread and returns its completion, which runs on the engine thread through the scheduler's
// hand-over, unless the task was cancelled first. Everything a task holds (its work and its
// completion, run or not) is released on the engine thread, so a task may own engine objects.
//
// Bounds: a few threads, a queue of bounded length per kind of work; a task past the bound is
// refused at once, and the caller fails it its own way. Work that waits on a peer (connecting, a
// handshake against a host that may never answer) has threads of its own kind, more of them, so a
// silent host holds only those and never the threads short work (decoding, file reads) needs; it is
// cancellable like short work. A join (a runtime's end, a restart, the exit) cancels every task,
// forgets the ones waiting and waits for the cancellable ones running; no thread is detached. Work
// that cannot be cancelled (a name lookup inside the C library) runs on threads of its own kind,
// fewer still, so however often the runtime restarts, at most that many of them run: a join does
// not wait for them, and they are joined once they have ended (at the latest by the exit's close,
// which waits for them). Such work must touch only what it owns (shared state it holds a share of),
// as its owner may be gone when it ends.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine2d {

class WorkerPool {
 public:
  // Set by the task's owner (Task::cancel) or by a join; the work looks at it between steps.
  class Token {
   public:
    bool isCancelled() const { return _cancelled.load(std::memory_order_acquire); }

   private:
    friend class WorkerPool;
    std::atomic<bool> _cancelled{false};
  };

  enum class Kind {
    kCancellable,    // looks at its token often enough that a join need not wait long for it
    kUncancellable,  // may block for as long as something outside the process takes
    kWaitsOnPeer,    // cancellable, but mostly waits on a peer (bounded by its own time-out)
  };

  enum class Refusal {
    kNone,
    kQueueFull,  // the queue of its kind holds its bound
    kNoThread,   // no thread of its kind runs and none could be started
    kStopping,   // a join is under way (a task posting more work), or the exit's close was
  };

  // The completion runs on the engine thread; empty: nothing to run.
  using Completion = std::function<void()>;
  using Work = std::function<Completion(const Token& token)>;

  // The owner's handle of one task. Copies share the task.
  class Task {
   public:
    Task() = default;
    // False when the pool refused the task: then its work never runs.
    bool accepted() const { return _token != nullptr; }
    explicit operator bool() const { return accepted(); }
    Refusal refusal() const { return _refusal; }
    // Any thread. Work not started never starts; running work sees its token set. Called on the
    // engine thread, the completion does not run after it (from another thread it may be
    // running at that moment).
    void cancel() const {
      if (_token) _token->_cancelled.store(true, std::memory_order_release);
    }
    bool isCancelled() const { return _token && _token->isCancelled(); }

   private:
    friend class WorkerPool;
    std::shared_ptr<Token> _token;
    Refusal _refusal = Refusal::kNone;
  };

  struct Limits {
    std::size_t threads = 4;               // short cancellable work at once
    std::size_t queued = 1024;             // short cancellable work waiting
    std::size_t uncancellableThreads = 2;  // uncancellable work at once, old runtimes' included
    std::size_t uncancellableQueued = 64;  // uncancellable work waiting
    std::size_t waitsOnPeerThreads = 16;   // work waiting on a peer at once
    std::size_t waitsOnPeerQueued = 1024;  // work waiting on a peer, waiting for a thread
  };

  explicit WorkerPool(const Limits& limits);
  WorkerPool() : WorkerPool(Limits()) {}
  // Closes the pool (see close()).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread: queues the work; a thread is started for it when none is idle and the bound
  // allows. A refused task is returned with its reason and a log line; its work is dropped in
  // the calling thread.
  Task post(Work work, Kind kind = Kind::kCancellable);

  // Engine thread: cancels every task, forgets those waiting (released here), waits for the
  // cancellable ones running to return and joins every thread but those still running
  // uncancellable work, which goes on without its completion. The pool takes new work
  // afterwards.
  void join();
  // Engine thread, at exit: a join that also waits for the uncancellable work, after which every
  // post is refused.
  void close();

  // For checks: the pool's threads (running or ended and not yet joined), the tasks waiting and
  // the tasks running.
  std::size_t threadCount() const;
  std::size_t queuedCount() const;
  std::size_t runningCount() const;
  Limits limits() const;
  // Takes effect for the next posts; threads beyond a lowered bound end with the next join.
  void setLimits(const Limits& limits);

 private:
  struct Job {
    std::shared_ptr<Token> token;
    Work work;
  };
  // Tasks whose work has returned, for the engine thread: the next turn runs their completions
  // (unless cancelled) and releases what they hold, and so does a join before it returns, so
  // nothing of a runtime's tasks outlives the runtime's end in the scheduler's queue. Shared with
  // the hand-overs, which may run after a pool made for a while (a test's) has gone.
  struct Done {
    std::shared_ptr<Token> token;
    Work work;
    Completion completion;
  };
  struct Finished {
    std::mutex mutex;
    std::deque<Done> tasks;
    void cancelAll();
    void runAndRelease();  // engine thread
  };
  struct Worker {
    std::thread thread;
    Kind kind;
    std::uint64_t generation;
    std::shared_ptr<Token> current;  // the task it runs; under _mutex
    bool ended = false;              // under _mutex: returned from its loop, ready to be joined
  };
  static constexpr std::size_t kKinds = 3;
  static std::size_t slot(Kind kind) { return static_cast<std::size_t>(kind); }
  // Whether a join waits for running work of the kind.
  static bool joinWaitsFor(std::size_t k) { return k != slot(Kind::kUncancellable); }
  // Under _mutex: the kind's bounds from _limits.
  std::size_t threadBound(std::size_t k) const;
  std::size_t queueBound(std::size_t k) const;
  void workerLoop(Worker* self);
  // Under _mutex: moves the threads that have ended into `out`, to be joined without the lock.
  void takeEnded(std::vector<std::thread>* out);
  // Cancels everything, forgets the queue and lets the idle threads go; waits for the running
  // work of the kinds given.
  void stop(bool waitForUncancellable);

  mutable std::mutex _mutex;
  std::condition_variable _wake[kKinds];  // per kind: workers wait for work or for a join
  std::condition_variable _ended;  // a join waits for running work
  Limits _limits;
  std::deque<Job> _queues[kKinds];
  std::shared_ptr<Finished> _finished = std::make_shared<Finished>();
  std::vector<std::unique_ptr<Worker>> _workers;
  std::size_t _live[kKinds] = {};  // threads not yet ended, per kind
  std::size_t _idle[kKinds] = {};  // threads waiting for work, per kind
  std::size_t _busy[kKinds] = {};  // threads running a task, per kind
  std::uint64_t _generation = 0;  // a join starts a new one: the older threads end
  bool _stopping = false;  // a join runs: posts are refused until it returns
  bool _closed = false;    // the exit's close ran: posts are refused for good
};

}  // namespace engine2d
