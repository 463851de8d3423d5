#include "engine/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"

namespace engine2d {

namespace {
const char* refusalText(WorkerPool::Refusal refusal) {
  switch (refusal) {
    case WorkerPool::Refusal::kQueueFull: return "its queue is full";
    case WorkerPool::Refusal::kNoThread: return "no thread could start";
    case WorkerPool::Refusal::kStopping: return "the pool is stopping";
    default: return "";
  }
}

constexpr std::size_t kKinds = 2;
using Clock = std::chrono::steady_clock;
std::size_t slot(WorkerPool::Kind kind) { return static_cast<std::size_t>(kind); }
}  // namespace

// One task: its token, what it holds, and where it is.
struct WorkerPool::Job : WorkerPool::Token {
  enum class State { kQueued, kRunning, kFinished };
  Work work;
  Completion completion;
  Kind kind = Kind::kCancellable;
  Owner owner = Owner::kRuntime;
  Priority priority = Priority::kNormal;
  std::weak_ptr<Core> core;
  bool refused = false;  // set before the job is handed to the finished list
  // Under the core's mutex.
  State state = State::kFinished;
  std::list<std::shared_ptr<Job>>::iterator where;  // in its kind's queue while kQueued

  void markCancelled() { _cancelled.store(true, std::memory_order_release); }
};

struct WorkerPool::Core : std::enable_shared_from_this<WorkerPool::Core> {
  struct Worker {
    std::thread thread;
    Kind kind;
    std::uint64_t generation;
    std::shared_ptr<Job> current;  // the task it runs; under mutex
    bool ended = false;            // under mutex: returned from its loop, ready to be joined
  };

  explicit Core(const Limits& l) : limits(l) {}

  mutable std::mutex mutex;
  std::condition_variable wake[kKinds];  // per kind: workers wait for work or for a join
  std::condition_variable changed;       // a join waits for running work and for threads to end
  Limits limits;
  std::list<std::shared_ptr<Job>> queues[kKinds];
  std::vector<std::unique_ptr<Worker>> workers;
  std::size_t live[kKinds] = {};         // threads not yet ended, per kind
  std::size_t idle[kKinds] = {};         // threads waiting for work, per kind
  std::size_t busy[kKinds] = {};         // threads running a task, per kind
  std::size_t busyProcess[kKinds] = {};  // of those, threads running a process-lifetime task
  std::uint64_t generation = 0;          // a join starts a new one: the idle older threads end
  bool stopping = false;                 // a join runs: posts are refused until it returns
  bool closed = false;                   // the exit's close ran: posts are refused for good
  bool leftBehind = false;               // a close left work running past its bound: kept

  // Tasks that have ended, in the order they ended, for the engine thread.
  std::mutex finishedMutex;
  std::deque<std::shared_ptr<Job>> finished;

  std::size_t threadBound(std::size_t k) const {
    switch (static_cast<Kind>(k)) {
      case Kind::kWaitsOnPeer: return limits.waitsOnPeerThreads;
      default: return limits.threads;
    }
  }
  std::size_t queueBound(std::size_t k) const {
    switch (static_cast<Kind>(k)) {
      case Kind::kWaitsOnPeer: return limits.waitsOnPeerQueued;
      default: return limits.queued;
    }
  }

  // Under mutex: starts a thread when the queue holds more than the idle threads take and the
  // bound allows; false when one was wanted and none could start.
  bool startThreadIfWanted(std::size_t k) {
    if (idle[k] >= queues[k].size() || live[k] >= threadBound(k)) return true;
    auto worker = std::make_unique<Worker>();
    worker->kind = static_cast<Kind>(k);
    worker->generation = generation;
    try {
      worker->thread = std::thread([core = this, self = worker.get()] { core->loop(self); });
    } catch (const std::system_error& error) {
      log("WorkerPool: a thread could not start: %s", error.what());
      return false;
    }
    ++live[k];
    workers.push_back(std::move(worker));
    return true;
  }

  // Under mutex: moves the threads that have ended into `out`, to be joined without the lock.
  void takeEnded(std::vector<std::thread>* out) {
    for (auto it = workers.begin(); it != workers.end();) {
      if ((*it)->ended) {
        out->push_back(std::move((*it)->thread));
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Any thread, without mutex: the task has ended; its completion is due on the engine thread.
  void toEngineThread(std::shared_ptr<Job> job) {
    {
      std::lock_guard<std::mutex> lock(finishedMutex);
      finished.push_back(std::move(job));
    }
    Director::getInstance()->getScheduler()->performFunctionInEngineThread(
        [core = shared_from_this()] { core->runFinished(); });
  }

  // Engine thread: every completion due, each told how its task ended; then what the task held
  // goes, here.
  void runFinished() {
    std::deque<std::shared_ptr<Job>> taken;
    {
      std::lock_guard<std::mutex> lock(finishedMutex);
      taken.swap(finished);
    }
    for (std::shared_ptr<Job>& job : taken) {
      const Outcome outcome = job->refused ? Outcome::kRefused
                              : job->isCancelled() ? Outcome::kCancelled
                                                   : Outcome::kRan;
      Completion completion = std::move(job->completion);
      job->completion = nullptr;
      Work work = std::move(job->work);
      job->work = nullptr;
      if (completion) completion(outcome);
    }
  }

  // Any thread: a waiting task leaves its queue.
  void unqueue(const std::shared_ptr<Job>& job) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (job->state != Job::State::kQueued) return;
      queues[slot(job->kind)].erase(job->where);
      job->state = Job::State::kFinished;
    }
    toEngineThread(job);
  }

  void loop(Worker* self) {
    const std::size_t k = slot(self->kind);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ++idle[k];
      // A join ends every thread that finds nothing to do, also one that has just served the
      // process's work during the join.
      wake[k].wait(lock, [&] { return self->generation != generation || stopping || !queues[k].empty(); });
      --idle[k];
      // An older thread that finds work (the process's, which a join leaves queued) serves the
      // present generation: it still counts against its kind's bound.
      if (queues[k].empty()) break;
      self->generation = generation;
      std::shared_ptr<Job> job = std::move(queues[k].front());
      queues[k].pop_front();
      job->state = Job::State::kRunning;
      self->current = job;
      ++busy[k];
      const bool process = job->owner == Owner::kProcess;
      if (process) ++busyProcess[k];
      lock.unlock();

      if (!job->isCancelled()) {
        try {
          job->work(*job);
        } catch (const std::exception& error) {
          log("WorkerPool: a task failed: %s", error.what());
        } catch (...) {
          log("WorkerPool: a task failed");
        }
      }
      // Handed on before it stops counting as running: a join that sees it done finds its
      // completion due.
      toEngineThread(job);

      lock.lock();
      job->state = Job::State::kFinished;
      self->current.reset();
      --busy[k];
      if (process) --busyProcess[k];
      changed.notify_all();
    }
    self->ended = true;
    --live[k];
    changed.notify_all();
  }

  // Engine thread: a join (`all` false: the runtime's tasks) or the close (`all`: everything, and
  // running work waited for until `deadline` only). False when work was left running.
  bool stop(bool all, Clock::time_point deadline = Clock::time_point::max()) {
    std::vector<std::shared_ptr<Job>> dropped;
    std::vector<std::thread> ended;
    bool left = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      stopping = true;
      const auto ours = [all](const Job& job) { return all || job.owner == Owner::kRuntime; };
      for (auto& queue : queues) {
        for (auto it = queue.begin(); it != queue.end();) {
          if (ours(**it)) {
            (*it)->markCancelled();
            (*it)->state = Job::State::kFinished;
            dropped.push_back(std::move(*it));
            it = queue.erase(it);
          } else {
            ++it;
          }
        }
      }
      for (const auto& worker : workers)
        if (worker->current && ours(*worker->current)) worker->current->markCancelled();
      ++generation;
      for (std::condition_variable& w : wake) w.notify_all();
      // Idle threads end at once; a thread running the process's work (a join) goes on with it.
      const auto settled = [&] {
        for (std::size_t k = 0; k < kKinds; ++k)
          if (live[k] != (all ? 0 : busyProcess[k])) return false;
        return true;
      };
      if (deadline == Clock::time_point::max()) {
        changed.wait(lock, settled);
      } else if (!changed.wait_until(lock, deadline, settled)) {
        // Work that cannot see its token: its threads stay unjoined, and everything they touch
        // (this core, the jobs they run) stays for the rest of the process.
        left = true;
        if (!leftBehind) {
          leftBehind = true;
          std::lock_guard<std::mutex> keep(keptMutex());
          kept().push_back(shared_from_this());
        }
      }
      takeEnded(&ended);
      // What is left running is let go: the process ends past it and nothing joins it later.
      if (left)
        for (auto& worker : workers)
          if (worker->thread.joinable()) worker->thread.detach();
      stopping = false;
      // The process's tasks still waiting keep threads to run them.
      if (!all)
        for (std::size_t k = 0; k < kKinds; ++k) (void)startThreadIfWanted(k);
    }
    for (std::thread& thread : ended)
      if (thread.joinable()) thread.join();  // a thread let go at a close is not joined
    {
      std::lock_guard<std::mutex> lock(finishedMutex);
      for (std::shared_ptr<Job>& job : dropped) finished.push_back(std::move(job));
    }
    // Here, before the runtime that owns what the tasks hold goes.
    runFinished();
    return !left;
  }

  static std::mutex& keptMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
  }
  static std::vector<std::shared_ptr<Core>>& kept() {
    static auto* cores = new std::vector<std::shared_ptr<Core>>;  // never destroyed
    return *cores;
  }
};

void WorkerPool::Task::cancel() const {
  if (!_job) return;
  _job->markCancelled();
  if (std::shared_ptr<Core> core = _job->core.lock()) core->unqueue(_job);
}

bool WorkerPool::Task::isCancelled() const { return _job && _job->isCancelled(); }

WorkerPool::WorkerPool(const Limits& limits) : _core(std::make_shared<Core>(limits)) {}

WorkerPool::~WorkerPool() { close(); }

WorkerPool::Task WorkerPool::post(Work work, Completion completion, Kind kind, Owner owner, Priority priority) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  job->completion = std::move(completion);
  job->kind = kind;
  job->owner = owner;
  job->core = _core;
  Task task;
  task._job = job;
  bool closed = false;
  std::vector<std::thread> ended;
  const std::size_t k = slot(kind);
  {
    Core& core = *_core;
    std::lock_guard<std::mutex> lock(core.mutex);
    closed = core.closed;
    if (core.closed || core.stopping) {
      task._refusal = Refusal::kStopping;
    } else if (core.queues[k].size() >= core.queueBound(k)) {
      task._refusal = Refusal::kQueueFull;
    } else {
      std::list<std::shared_ptr<Job>>& queue = core.queues[k];
      auto at = queue.end();
      job->priority = priority;
      if (priority == Priority::kFirst) {
        // Behind the first tasks already waiting, which sit at the front.
        at = queue.begin();
        while (at != queue.end() && (*at)->priority == Priority::kFirst) ++at;
      }
      job->where = queue.insert(at, job);
      job->state = Job::State::kQueued;
      core.takeEnded(&ended);
      // The threads running take the task in turn; with none, it is refused.
      if (!core.startThreadIfWanted(k) && core.live[k] == 0) {
        core.queues[k].erase(job->where);
        job->state = Job::State::kFinished;
        task._refusal = Refusal::kNoThread;
      }
    }
  }
  for (std::thread& thread : ended)
    if (thread.joinable()) thread.join();  // they have returned: no wait
  if (task.accepted()) {
    _core->wake[k].notify_one();
    return task;
  }
  log("WorkerPool: a task was refused: %s", refusalText(task._refusal));
  if (closed) {
    // The exit: no turn of the engine thread may come; what the task holds goes here.
    job->work = nullptr;
    job->completion = nullptr;
  } else {
    job->refused = true;
    _core->toEngineThread(job);
  }
  return task;
}

void WorkerPool::join() { _core->stop(false); }

bool WorkerPool::close(std::chrono::milliseconds bound) {
  {
    std::lock_guard<std::mutex> lock(_core->mutex);
    _core->closed = true;
  }
  return _core->stop(true, Clock::now() + bound);
}

std::size_t WorkerPool::threadCount() const {
  std::lock_guard<std::mutex> lock(_core->mutex);
  return _core->workers.size();
}

std::size_t WorkerPool::queuedCount() const {
  std::lock_guard<std::mutex> lock(_core->mutex);
  std::size_t count = 0;
  for (const auto& queue : _core->queues) count += queue.size();
  return count;
}

std::size_t WorkerPool::runningCount() const {
  std::lock_guard<std::mutex> lock(_core->mutex);
  std::size_t count = 0;
  for (std::size_t busy : _core->busy) count += busy;
  return count;
}

WorkerPool::Limits WorkerPool::limits() const {
  std::lock_guard<std::mutex> lock(_core->mutex);
  return _core->limits;
}

void WorkerPool::setLimits(const Limits& limits) {
  std::lock_guard<std::mutex> lock(_core->mutex);
  _core->limits = limits;
}

}  // namespace engine2d
