#include "engine/WorkerPool.h"

#include <exception>
#include <system_error>
#include <utility>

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
}  // namespace

WorkerPool::WorkerPool(const Limits& limits) : _limits(limits) {}

WorkerPool::~WorkerPool() { close(); }

std::size_t WorkerPool::threadBound(std::size_t k) const {
  switch (static_cast<Kind>(k)) {
    case Kind::kUncancellable: return _limits.uncancellableThreads;
    case Kind::kWaitsOnPeer: return _limits.waitsOnPeerThreads;
    default: return _limits.threads;
  }
}

std::size_t WorkerPool::queueBound(std::size_t k) const {
  switch (static_cast<Kind>(k)) {
    case Kind::kUncancellable: return _limits.uncancellableQueued;
    case Kind::kWaitsOnPeer: return _limits.waitsOnPeerQueued;
    default: return _limits.queued;
  }
}

WorkerPool::Task WorkerPool::post(Work work, Kind kind) {
  Task task;
  std::vector<std::thread> ended;
  const std::size_t k = slot(kind);
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_closed || _stopping) {
      task._refusal = Refusal::kStopping;
    } else if (_queues[k].size() >= queueBound(k)) {
      task._refusal = Refusal::kQueueFull;
    } else {
      auto token = std::make_shared<Token>();
      _queues[k].push_back(Job{token, std::move(work)});
      takeEnded(&ended);
      if (_idle[k] < _queues[k].size() && _live[k] < threadBound(k)) {
        auto worker = std::make_unique<Worker>();
        worker->kind = kind;
        worker->generation = _generation;
        try {
          worker->thread = std::thread(&WorkerPool::workerLoop, this, worker.get());
          ++_live[k];
          _workers.push_back(std::move(worker));
        } catch (const std::system_error& error) {
          // The threads running take the task in turn; with none, it is refused.
          log("WorkerPool: a thread could not start: %s", error.what());
          if (_live[k] == 0) {
            work = std::move(_queues[k].back().work);  // dropped in the caller's thread, below
            _queues[k].pop_back();
            task._refusal = Refusal::kNoThread;
          }
        }
      }
      if (task._refusal == Refusal::kNone) task._token = std::move(token);
    }
  }
  for (std::thread& thread : ended) thread.join();  // they have returned: no wait
  if (task.accepted()) {
    _wake[k].notify_one();
  } else {
    log("WorkerPool: a task was refused: %s", refusalText(task._refusal));
  }
  return task;
}

void WorkerPool::workerLoop(Worker* self) {
  const std::size_t k = slot(self->kind);
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    ++_idle[k];
    _wake[k].wait(lock, [&] { return self->generation != _generation || (!_stopping && !_queues[k].empty()); });
    --_idle[k];
    // A thread of an earlier generation that finds work (an uncancellable one a join did not
    // wait for) serves the present one: it still counts against its kind's bound.
    if (_stopping || _queues[k].empty()) break;
    self->generation = _generation;
    Job job = std::move(_queues[k].front());
    _queues[k].pop_front();
    self->current = job.token;
    ++_busy[k];
    lock.unlock();

    Completion completion;
    if (!job.token->isCancelled()) {
      try {
        completion = job.work(*job.token);
      } catch (const std::exception& error) {
        log("WorkerPool: a task failed: %s", error.what());
      } catch (...) {
        log("WorkerPool: a task failed");
      }
    }
    // Run or not, what the task holds goes to the engine thread, where it is released: the
    // completion runs there unless the task has been cancelled by then.
    {
      std::lock_guard<std::mutex> done(_finished->mutex);
      _finished->tasks.push_back(Done{std::move(job.token), std::move(job.work), std::move(completion)});
    }
    Director::getInstance()->getScheduler()->performFunctionInEngineThread(
        [finished = _finished] { finished->runAndRelease(); });

    lock.lock();
    self->current.reset();
    --_busy[k];
  }
  self->ended = true;
  --_live[k];
  _ended.notify_all();
}

void WorkerPool::takeEnded(std::vector<std::thread>* out) {
  for (auto it = _workers.begin(); it != _workers.end();) {
    if ((*it)->ended) {
      out->push_back(std::move((*it)->thread));
      it = _workers.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerPool::stop(bool waitForUncancellable) {
  std::deque<Job> dropped;
  std::vector<std::thread> ended;
  {
    std::unique_lock<std::mutex> lock(_mutex);
    _stopping = true;
    for (std::deque<Job>& queue : _queues) {
      for (Job& job : queue) {
        job.token->_cancelled.store(true, std::memory_order_release);
        dropped.push_back(std::move(job));
      }
      queue.clear();
    }
    for (const auto& worker : _workers)
      if (worker->current) worker->current->_cancelled.store(true, std::memory_order_release);
    ++_generation;
    for (std::condition_variable& wake : _wake) wake.notify_all();
    // Idle threads end at once; only uncancellable work may keep its thread past a join.
    _ended.wait(lock, [&] {
      for (std::size_t k = 0; k < kKinds; ++k)
        if (_live[k] != (joinWaitsFor(k) || waitForUncancellable ? 0 : _busy[k])) return false;
      return true;
    });
    takeEnded(&ended);
    _stopping = false;
  }
  for (std::thread& thread : ended) thread.join();
  dropped.clear();  // here, on the engine thread, without the lock: what the tasks held
  // And what the tasks that returned hold, before the runtime that owns it goes.
  _finished->cancelAll();
  _finished->runAndRelease();
}

void WorkerPool::Finished::cancelAll() {
  std::lock_guard<std::mutex> lock(mutex);
  for (Done& done : tasks) done.token->_cancelled.store(true, std::memory_order_release);
}

void WorkerPool::Finished::runAndRelease() {
  std::deque<Done> taken;
  {
    std::lock_guard<std::mutex> lock(mutex);
    taken.swap(tasks);
  }
  for (Done& done : taken)
    if (done.completion && !done.token->isCancelled()) done.completion();
}

void WorkerPool::join() { stop(false); }

void WorkerPool::close() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _closed = true;
  }
  stop(true);
}

std::size_t WorkerPool::threadCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _workers.size();
}

std::size_t WorkerPool::queuedCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::size_t count = 0;
  for (const std::deque<Job>& queue : _queues) count += queue.size();
  return count;
}

std::size_t WorkerPool::runningCount() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::size_t count = 0;
  for (std::size_t busy : _busy) count += busy;
  return count;
}

WorkerPool::Limits WorkerPool::limits() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _limits;
}

void WorkerPool::setLimits(const Limits& limits) {
  std::lock_guard<std::mutex> lock(_mutex);
  _limits = limits;
}

}  // namespace engine2d
