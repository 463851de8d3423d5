#pragma once
// The engine's one pool of threads for background work (file reads, image decoding, connecting,
// reading the TLS authorities). A feature posts tasks and cancels them; it owns no thread.
//
// Two paths at the exit. Work that waits on a peer looks at its token between slices of its wait
// and returns soon after it is set (connecting, handshakes). Work that sits in one call it cannot
// leave (reading a file, which a hung mount or a FIFO can hold for ever; decoding a picture;
// reading the TLS authorities or the font list) cannot see its token once it has started: the
// exit's close waits for it for a short bound only and then leaves it behind, still running, and
// the process ends past it (see close()).
//
// One completion per task: every task posted, accepted or refused, gets exactly one completion, on
// the engine thread, in a later turn than its post (or inside a join or close), told how it ended:
// its work ran, it was cancelled (before it started, while it ran, or after its work returned but
// before its completion ran) or the pool refused it. That completion is the one place an owner
// learns its task has ended; afterwards the pool releases the work and the completion, on the
// engine thread too, so a task may own engine objects.
//
// Cancelled work leaves at once: a task cancelled while it waits leaves its queue then and there,
// so it never counts against a bound; running work sees its token set and is expected to return.
//
// Work belongs to its owner: a join (a restart, the runtime's end) cancels the tasks the runtime's
// objects posted and waits for those of them running; tasks of process-lifetime objects (the HTTP
// client, the trust store) go on untouched. The exit's close cancels everything.
//
// Priority: a task posted kFirst goes ahead of the kNormal tasks waiting in its kind's queue
// (behind other kFirst tasks), for work that something waits on (the TLS authorities every
// https:// transfer needs) posted after loads nobody waits on yet.
//
// Bounds: a few threads and a queue of bounded length per kind of work; a task past the bound is
// refused. Work that waits on a peer (connecting, a handshake against a host that may never
// answer) has threads of its own kind, more of them, so a silent host holds only those and never
// the threads short work needs.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace engine2d {

class WorkerPool {
  struct Job;
  struct Core;

 public:
  // Set by the task's owner (Task::cancel), a join or the close; the work looks at it between
  // steps.
  class Token {
   public:
    bool isCancelled() const { return _cancelled.load(std::memory_order_acquire); }

   protected:
    Token() = default;
    std::atomic<bool> _cancelled{false};
  };

  enum class Kind {
    kCancellable,  // short work (reads, decodes): cancelled while it waits; once started it runs out
    kWaitsOnPeer,  // mostly waits on a peer (bounded by its own time-out), looking at its token
  };

  enum class Priority {
    kNormal,
    kFirst,  // ahead of the normal tasks waiting in its kind's queue
  };

  // Whose task it is: a join cancels the runtime's tasks only.
  enum class Owner {
    kRuntime,  // posted for the scripts' runtime (textures, armatures, sockets, remote images)
    kProcess,  // posted by an object that outlives restarts (the HTTP client, the trust store)
  };

  enum class Refusal {
    kNone,
    kQueueFull,  // the queue of its kind holds its bound
    kNoThread,   // no thread of its kind runs and none could be started
    kStopping,   // a join is under way (a task posting more work), or the exit's close was
  };

  // How a task ended, as its completion is told.
  enum class Outcome {
    kRan,        // the work ran to its end and nobody cancelled the task before its completion
    kCancelled,  // cancelled: the work did not run, or what it made is not to be used
    kRefused,    // the pool refused the task (Task::refusal says why): the work never ran
  };

  // Runs on a pool thread; what it makes reaches the completion through what both hold.
  using Work = std::function<void(const Token& token)>;
  // Runs on the engine thread, once per task; may be empty.
  using Completion = std::function<void(Outcome outcome)>;

  // The owner's handle of one task. Copies share the task.
  class Task {
   public:
    Task() = default;
    // False when the pool refused the task: then its work never runs (its completion still does,
    // told kRefused).
    bool accepted() const { return _job != nullptr && _refusal == Refusal::kNone; }
    explicit operator bool() const { return accepted(); }
    Refusal refusal() const { return _refusal; }
    // Any thread. A waiting task leaves its queue at once; running work sees its token set. The
    // completion, unless it has run already, is told kCancelled.
    void cancel() const;
    bool isCancelled() const;

   private:
    friend class WorkerPool;
    std::shared_ptr<Job> _job;
    Refusal _refusal = Refusal::kNone;
  };

  struct Limits {
    std::size_t threads = 4;               // short cancellable work at once
    std::size_t queued = 1024;             // short cancellable work waiting
    std::size_t waitsOnPeerThreads = 256;  // work waiting on a peer at once: a host's share of
                                           // connects (6) for every host that may stall
    std::size_t waitsOnPeerQueued = 1024;  // work waiting on a peer, waiting for a thread
  };

  explicit WorkerPool(const Limits& limits);
  WorkerPool() : WorkerPool(Limits()) {}
  // Closes the pool (see close()).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread: queues the work; a thread is started for it when none is idle and the bound
  // allows. A refused task is returned with its reason and a log line; its completion runs in a
  // later turn, told kRefused. After the exit's close, a refused task's work and completion are
  // released in the calling thread, unrun.
  Task post(Work work, Completion completion, Kind kind = Kind::kCancellable, Owner owner = Owner::kRuntime,
            Priority priority = Priority::kNormal);

  // Engine thread: cancels the runtime's tasks (those waiting leave their queues), waits for
  // those running to return, and runs every completion due before it returns, so nothing of the
  // runtime's tasks outlives the runtime. Idle threads end. The process's tasks go on. Posts
  // during the join are refused (kStopping); afterwards the pool takes new work.
  void join();
  // Engine thread, at exit: cancels every task, waits at most `bound` for the work running and
  // joins every thread that ended, runs the completions due; every later post is refused. False
  // when work was still running at the bound: it is left behind (continue-on-shutdown), its
  // threads never joined and what they use kept for the rest of the process, and its completion
  // never runs. The process's exit then ends the process at once (Director's exit handler), so
  // that no later teardown runs under that work.
  static constexpr std::chrono::milliseconds kCloseBound{500};
  bool close(std::chrono::milliseconds bound = kCloseBound);

  // For checks: the pool's threads (running or ended and not yet joined), the tasks waiting and
  // the tasks running.
  std::size_t threadCount() const;
  std::size_t queuedCount() const;
  std::size_t runningCount() const;
  Limits limits() const;
  // Takes effect for the next posts; threads beyond a lowered bound end with the next join.
  void setLimits(const Limits& limits);

 private:
  // Shared with the tasks' handles and the hand-overs to the engine thread: a handle cancelled
  // late or a hand-over run after a pool made for a while (a test's) has gone finds it still
  // there.
  std::shared_ptr<Core> _core;
};

}  // namespace engine2d
