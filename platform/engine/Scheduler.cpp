/*
 * Runs per-frame updates and timers for untyped target pointers, and between frames waits for
 * functions handed over from other threads while serving registered sockets. Schedules are owned
 * by two vectors: _timers, in scheduling order, and _updates, sorted by priority. _targets indexes
 * them per target with raw pointers and keeps each target's pause state. Cancelling marks an entry
 * and unlinks it from its target at once, but while update() runs the owning vectors are only
 * swept afterwards, so the loops over them stay valid. Other threads touch only the function queue
 * and its wake flags, under _functionsMutex, and the engine thread drains that queue in
 * waitForFunctions and update.
 */
#include "engine/Scheduler.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace engine2d {

// One timer, owned by _timers and listed in its target's entry while live.
struct Scheduler::Timer {
  void* target = nullptr;
  bool bySelector = false;
  ScheduleSelector selector = nullptr;
  std::string key;
  std::shared_ptr<SchedulerFunc> callback;
  float interval = 0.f;
  float delay = 0.f;
  // Unless runForever is set, the timer fires repeat + 1 times: repeat 2 stops after the third
  // firing, when timesExecuted reaches 3.
  unsigned int repeat = 0;
  bool runForever = false;
  // True until the first firing after a positive delay; until then elapsed counts toward the
  // delay, not the interval.
  bool useDelay = false;
  // Time accumulated since the last firing; whatever goes beyond an interval carries over to the
  // next.
  float elapsed = 0.f;
  unsigned int timesExecuted = 0;
  bool paused = false;
  // Set once by cancelTimer; a cancelled timer stays in _timers only until the next sweep.
  bool cancelled = false;
  // Bumped when the timer is scheduled again, so a running tick notices the new parameters.
  std::uint64_t generation = 0;
};

// The per-frame update of one target; a target has at most one, linked from TargetEntry::update.
struct Scheduler::UpdateEntry {
  void* target = nullptr;
  std::shared_ptr<SchedulerFunc> callback;
  int priority = 0;
  bool paused = false;
  bool cancelled = false;
};

namespace {
// Negative, NaN and infinite intervals and delays count as 0.
float sanitizeSeconds(float seconds) {
  // -1, NaN and infinity all give 0, which runTimer treats as "every update" for an interval and
  // as "no delay" for a delay.
  return (std::isfinite(seconds) && seconds > 0.f) ? seconds : 0.f;
}
}  // namespace

Scheduler::Scheduler() {
  int fds[2];
  // On failure both descriptors stay -1: sleepOnPipe then waits in 1 ms steps, and a wake-up write
  // fails, leaving _wakeSent false.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    _wakeRead = fds[0];
    _wakeWrite = fds[1];
  }
}

Scheduler::~Scheduler() {
  if (_wakeRead >= 0) close(_wakeRead);
  if (_wakeWrite >= 0) close(_wakeWrite);
}

// Selector timers and keyed timers are matched separately, so a keyed lookup never finds a
// selector timer, even with an empty key. Only live timers are found, since cancelling unlinks
// them from the target.
Scheduler::Timer* Scheduler::findTimer(void* target, ScheduleSelector selector, bool bySelector,
                                       const std::string& key) const {
  auto it = _targets.find(target);
  if (it == _targets.end()) return nullptr;
  for (Timer* timer : it->second.timers) {
    if (timer->bySelector != bySelector) continue;
    if (bySelector ? timer->selector == selector : timer->key == key) return timer;
  }
  return nullptr;
}

void Scheduler::addTimer(void* target, ScheduleSelector selector, bool bySelector,
                         const std::string& key, std::shared_ptr<SchedulerFunc> callback,
                         float interval, unsigned int repeat, float delay, bool paused) {
  // An empty callback is rejected here, before any target entry is created.
  if (!target || !callback || !*callback) return;
  Timer* timer = findTimer(target, selector, bySelector, key);
  if (!timer) {
    // A new target takes `paused` from the argument, while a new timer on a known target takes the
    // target's pause state. An existing timer keeps its own paused flag.
    auto [it, inserted] = _targets.try_emplace(target);
    if (inserted) it->second.paused = paused;
    _timers.push_back(std::make_unique<Timer>());
    timer = _timers.back().get();
    timer->target = target;
    timer->bySelector = bySelector;
    timer->selector = selector;
    timer->key = key;
    timer->paused = it->second.paused;
    it->second.timers.push_back(timer);
  }
  // Rescheduling resets the count and the elapsed time. The new generation tells a runTimer
  // already in progress to stop looping on the old parameters.
  timer->callback = std::move(callback);
  timer->interval = sanitizeSeconds(interval);
  timer->delay = sanitizeSeconds(delay);
  timer->useDelay = timer->delay > 0.f;
  timer->repeat = repeat;
  timer->runForever = repeat == kRepeatForever;
  timer->elapsed = 0.f;
  timer->timesExecuted = 0;
  timer->generation = ++_sequence;
}

void Scheduler::schedule(const SchedulerFunc& callback, void* target, float interval,
                         unsigned int repeat, float delay, bool paused, const std::string& key) {
  addTimer(target, nullptr, false, key, std::make_shared<SchedulerFunc>(callback), interval, repeat,
           delay, paused);
}

void Scheduler::schedule(const SchedulerFunc& callback, void* target, float interval, bool paused,
                         const std::string& key) {
  schedule(callback, target, interval, kRepeatForever, 0.f, paused, key);
}

void Scheduler::schedule(ScheduleSelector selector, Ref* target, float interval, unsigned int repeat,
                         float delay, bool paused) {
  if (!selector || !target) return;
  // The timer is keyed by the selector with an empty key. The lambda keeps the raw target pointer,
  // so the target has to be unscheduled before it goes.
  auto callback = std::make_shared<SchedulerFunc>([target, selector](float dt) { (target->*selector)(dt); });
  addTimer(target, selector, true, std::string(), std::move(callback), interval, repeat, delay, paused);
}

void Scheduler::schedule(ScheduleSelector selector, Ref* target, float interval, bool paused) {
  schedule(selector, target, interval, kRepeatForever, 0.f, paused);
}

void Scheduler::schedulePerFrame(const SchedulerFunc& callback, void* target, int priority,
                                 bool paused) {
  if (!target || !callback) return;
  auto it = _targets.find(target);
  // With the same priority only the callback is swapped, keeping the entry's place and pause flag;
  // with another priority the old entry is cancelled and a new one inserted.
  if (it != _targets.end() && it->second.update) {
    UpdateEntry* existing = it->second.update;
    if (existing->priority == priority) {
      existing->callback = std::make_shared<SchedulerFunc>(callback);
      return;
    }
    // If the target had no timers, this drops its entry, so the entry created below takes `paused`
    // from the argument.
    cancelUpdate(existing);
  }
  auto [target_it, inserted] = _targets.try_emplace(target);
  if (inserted) target_it->second.paused = paused;
  auto entry = std::make_unique<UpdateEntry>();
  entry->target = target;
  entry->callback = std::make_shared<SchedulerFunc>(callback);
  entry->priority = priority;
  entry->paused = target_it->second.paused;
  target_it->second.update = entry.get();
  // upper_bound places the entry after all entries of equal priority, so ties run first-come:
  // priorities {0,0,5} plus a new 0 insert at index 2.
  auto pos = std::upper_bound(_updates.begin(), _updates.end(), priority,
                              [](int p, const std::unique_ptr<UpdateEntry>& e) { return p < e->priority; });
  _updates.insert(pos, std::move(entry));
}

void Scheduler::dropTargetIfEmpty(void* target) {
  auto it = _targets.find(target);
  if (it != _targets.end() && it->second.timers.empty() && !it->second.update) _targets.erase(it);
}

void Scheduler::cancelTimer(Timer* timer) {
  if (!timer || timer->cancelled) return;
  timer->cancelled = true;
  auto it = _targets.find(timer->target);
  if (it != _targets.end()) {
    auto& timers = it->second.timers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
  }
  // The erase from _timers comes last because it destroys the Timer whose target is read here.
  dropTargetIfEmpty(timer->target);
  // During update the timer loop indexes _timers, so the entry stays, marked cancelled, until
  // sweep.
  if (_updating) {
    _needsSweep = true;
  } else {
    _timers.erase(std::find_if(_timers.begin(), _timers.end(),
                               [timer](const std::unique_ptr<Timer>& t) { return t.get() == timer; }));
  }
}

void Scheduler::cancelUpdate(UpdateEntry* entry) {
  if (!entry || entry->cancelled) return;
  entry->cancelled = true;
  auto it = _targets.find(entry->target);
  // The target's link is cleared only while it still names this entry.
  if (it != _targets.end() && it->second.update == entry) it->second.update = nullptr;
  dropTargetIfEmpty(entry->target);
  if (_updating) {
    _needsSweep = true;
  } else {
    _updates.erase(std::find_if(_updates.begin(), _updates.end(),
                                [entry](const std::unique_ptr<UpdateEntry>& e) { return e.get() == entry; }));
  }
}

void Scheduler::unschedule(const std::string& key, void* target) {
  cancelTimer(findTimer(target, nullptr, false, key));
}

void Scheduler::unschedule(ScheduleSelector selector, Ref* target) {
  if (!selector) return;
  cancelTimer(findTimer(target, selector, true, std::string()));
}

void Scheduler::unscheduleUpdate(void* target) {
  auto it = _targets.find(target);
  if (it != _targets.end()) cancelUpdate(it->second.update);
}

void Scheduler::unscheduleAllForTarget(void* target) {
  auto it = _targets.find(target);
  if (it == _targets.end()) return;
  // Both are read before any cancel, because cancelling erases from this list and, with the last
  // schedule, erases the entry `it` points at.
  std::vector<Timer*> timers = it->second.timers;
  UpdateEntry* update = it->second.update;
  for (Timer* timer : timers) cancelTimer(timer);
  cancelUpdate(update);
}

// Candidates are collected first because cancelTimer, outside an update, erases from _timers.
// Timers have no priority, so every timer is cancelled whatever minPriority is.
void Scheduler::unscheduleAllWithMinPriority(int minPriority) {
  std::vector<Timer*> timers;
  for (auto& timer : _timers)
    if (!timer->cancelled) timers.push_back(timer.get());
  for (Timer* timer : timers) cancelTimer(timer);
  std::vector<UpdateEntry*> updates;
  for (auto& entry : _updates)
    if (!entry->cancelled && entry->priority >= minPriority) updates.push_back(entry.get());
  for (UpdateEntry* entry : updates) cancelUpdate(entry);
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
  return findTimer(target, nullptr, false, key) != nullptr;
}

bool Scheduler::isUpdateScheduled(void* target) const {
  auto it = _targets.find(target);
  return it != _targets.end() && it->second.update != nullptr;
}

bool Scheduler::isScheduled(ScheduleSelector selector, Ref* target) const {
  return selector && findTimer(target, selector, true, std::string()) != nullptr;
}

void Scheduler::pauseTarget(void* target) {
  auto it = _targets.find(target);
  if (it == _targets.end()) return;
  it->second.paused = true;
  for (Timer* timer : it->second.timers) timer->paused = true;
  if (it->second.update) it->second.update->paused = true;
}

void Scheduler::resumeTarget(void* target) {
  auto it = _targets.find(target);
  if (it == _targets.end()) return;
  it->second.paused = false;
  for (Timer* timer : it->second.timers) timer->paused = false;
  if (it->second.update) it->second.update->paused = false;
}

bool Scheduler::isTargetPaused(void* target) const {
  auto it = _targets.find(target);
  return it != _targets.end() && it->second.paused;
}

std::unordered_set<void*> Scheduler::pauseAllTargetsWithMinPriority(int minPriority) {
  std::unordered_set<void*> paused;
  // With minPriority 0, a target that has only timers is not paused, while one whose update has
  // priority 5 is.
  for (auto& [target, entry] : _targets) {
    // Timers have no priority of their own; they count as the lowest.
    const bool hasTimers = !entry.timers.empty() && minPriority == PRIORITY_SYSTEM;
    const bool updateQualifies = entry.update && entry.update->priority >= minPriority;
    if (hasTimers || updateQualifies) paused.insert(target);
  }
  // The returned set lets resumeTargets undo exactly these pauses.
  for (void* target : paused) pauseTarget(target);
  return paused;
}

void Scheduler::resumeTargets(const std::unordered_set<void*>& targets) {
  for (void* target : targets) resumeTarget(target);
}

void Scheduler::performFunctionInEngineThread(const std::function<void()>& function) {
  if (!function) return;
  // Copies the function, then queues the copy through the moving overload.
  performFunctionInEngineThread(std::function<void()>(function));
}

void Scheduler::performFunctionInEngineThread(std::function<void()>&& function) {
  if (!function) return;
  // waitForFunctions sets _polling or _sleeping in the same locked section where it finds the
  // queue empty. A function queued after that check therefore either sees the flag and wakes the
  // wait, or is found when the loop checks the queue again.
  std::lock_guard<std::mutex> lock(_functionsMutex);
  _functions.push_back(std::move(function));
  // Under the lock: the poller cannot be replaced (and freed) meanwhile. One wake-up per wait.
  // Work handed over from inside the poll itself (a completion the poller found before it
  // sleeps) wakes it too: the poll would otherwise sleep on to the frame's deadline.
  if (_polling) {
    if (!_pollerWoken) {
      _pollerWoken = true;
      _poller->wake();
    }
  } else if (_sleeping && !_wakeSent) {
    const char byte = 1;
    // One byte per sleep: _wakeSent stays true until sleepOnPipe drains the pipe.
    _wakeSent = write(_wakeWrite, &byte, 1) == 1;
  }
}

void Scheduler::pollerWaitEnded() {
  std::lock_guard<std::mutex> lock(_functionsMutex);
  // Marks the poll as woken, so later hand-overs skip wake(); their functions are found when the
  // loop checks the queue before polling again.
  if (_polling) _pollerWoken = true;
}

void Scheduler::setPoller(EngineThreadPoller* poller) {
  std::lock_guard<std::mutex> lock(_functionsMutex);
  _poller = poller;
}

void Scheduler::addSockets(EngineThreadSockets* sockets) {
  if (std::find(_sockets.begin(), _sockets.end(), sockets) == _sockets.end()) _sockets.push_back(sockets);
}

void Scheduler::removeSockets(EngineThreadSockets* sockets) {
  _sockets.erase(std::remove(_sockets.begin(), _sockets.end(), sockets), _sockets.end());
}

std::chrono::steady_clock::time_point Scheduler::watchSockets() {
  auto until = std::chrono::steady_clock::time_point::max();
  _watched.clear();
  _watchedCounts.clear();
  for (EngineThreadSockets* sockets : _sockets) {
    const std::size_t before = _watched.size();
    // Each member appends its descriptors, and its count is kept so serveSockets can hand back
    // only that member's slice. Counts {2,1} give slices starting at 0 and 2. The earliest
    // deadline of all members is returned.
    until = std::min(until, sockets->watch(_watched));
    _watchedCounts.push_back(_watched.size() - before);
  }
  return until;
}

void Scheduler::serveSockets() {
  // A member may remove itself (or another) while served: serve the ones watched, if still here.
  const std::vector<EngineThreadSockets*> watched = _sockets;
  std::size_t at = 0;
  // `at` advances even for a removed member so later slices stay aligned; the bound on
  // _watchedCounts covers members added since watchSockets ran.
  for (std::size_t i = 0; i < watched.size() && i < _watchedCounts.size(); ++i) {
    const std::size_t count = _watchedCounts[i];
    if (std::find(_sockets.begin(), _sockets.end(), watched[i]) != _sockets.end())
      watched[i]->serve(_watched.data() + at, count);
    at += count;
  }
}

bool Scheduler::waitForFunctions(std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  // Each pass checks for queued functions, waits on the poller or the pipe until the earlier of
  // the deadline and the sockets' time, serves the sockets, then repeats.
  for (;;) {
    EngineThreadPoller* poller;
    {
      std::lock_guard<std::mutex> lock(_functionsMutex);
      if (!_functions.empty()) return true;
      if (Clock::now() >= deadline) return false;
      poller = _poller;
      if (poller) {
        _polling = true;
        _pollerWoken = false;
      } else {
        _sleeping = true;
      }
    }
    // A socket's next service time may end the wait before the deadline.
    const Clock::time_point until = std::min(deadline, watchSockets());
    if (poller) {
      // The poller waits in whole milliseconds, rounded up: a frame may start up to one late, and
      // the loop's fixed schedule keeps the frame rate. Its sockets are watched to the end.
      poller->poll(until, _watched.data(), _watched.size());
      std::lock_guard<std::mutex> lock(_functionsMutex);
      // From here until the next pass sets the flag again, hand-overs wake nothing; that pass
      // checks the queue before it waits.
      _polling = false;
    } else {
      sleepOnPipe(until);
    }
    serveSockets();
  }
}

void Scheduler::sleepOnPipe(std::chrono::steady_clock::time_point until) {
  using Clock = std::chrono::steady_clock;
  auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
  // A time already passed gives a zero timeout: one look without waiting.
  if (left.count() < 0) left = left.zero();
  // Without a pipe (no descriptor was free) the wait checks every millisecond instead.
  if (_wakeRead < 0) left = std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(1));
  // For example, 1.5 s left gives {1, 500000000}.
  timespec timeout{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
  // The pipe goes last, so the sockets' entries stay where their owners put them.
  _watched.push_back(pollfd{_wakeRead, POLLIN, 0});  // without a pipe: negative, which poll skips
  (void)ppoll(_watched.data(), _watched.size(), &timeout, nullptr);
  _watched.pop_back();
  // Clearing _sleeping and draining under the lock consumes the byte written for this sleep before
  // the next sleep can ask for another.
  std::lock_guard<std::mutex> lock(_functionsMutex);
  _sleeping = false;
  if (_wakeSent) {
    char byte;
    // The pipe is non-blocking, so the loop ends at the first read that finds it empty.
    while (read(_wakeRead, &byte, 1) == 1) {
    }
    _wakeSent = false;
  }
}

// Re-entered from a function it is running, it returns at once; a nested run would put later
// hand-overs ahead of the rest of this batch.
void Scheduler::runHandedFunctions(std::chrono::steady_clock::time_point deadline) {
  // A function that drives a run itself would put what was handed over after it first.
  if (_runningHanded) return;
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(_functionsMutex);
    // Swapping the queue out lets other threads keep queueing while the batch runs without the
    // lock.
    batch.swap(_functions);
  }
  _runningHanded = true;
  _runDeadline = deadline;
  std::size_t next = 0;
  while (next < batch.size()) {
    batch[next++]();  // the batch is this run's own: nothing else reaches it meanwhile
    // The deadline is checked after each call, so one function runs even when the deadline has
    // already passed.
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  if (next < batch.size()) {
    // What the deadline left goes back first in line, ahead of what was handed over meanwhile.
    std::lock_guard<std::mutex> lock(_functionsMutex);
    // With a batch of 5 of which 2 ran, the 3 left go in front of anything queued during the run.
    _functions.insert(_functions.begin(), std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(next)),
                      std::make_move_iterator(batch.end()));
  }
  // Restored so frameBudgetLeft returns true outside a run.
  _runDeadline = std::chrono::steady_clock::time_point::max();
  _runningHanded = false;
}

bool Scheduler::frameBudgetLeft() const { return std::chrono::steady_clock::now() < _runDeadline; }

std::size_t Scheduler::scheduleCount() const {
  std::size_t count = 0;
  // Cancelled entries are already unlinked from _targets, so only live schedules are counted.
  for (const auto& [target, entry] : _targets) count += entry.timers.size() + (entry.update ? 1 : 0);
  return count;
}

void Scheduler::runTimer(Timer& timer, float dt) {
  // With interval 0.5, elapsed 0 and dt 1.2, the timer fires twice with tick 0.5 and leaves 0.2
  // for the next update.
  const std::uint64_t generation = timer.generation;
  // The callback may unschedule or reschedule this very timer: hold our own reference to it and
  // stop as soon as the timer is no longer the one we started with.
  auto stillSame = [&] { return !timer.cancelled && timer.generation == generation && !timer.paused; };
  auto fire = [&](float tick) {
    // The copy keeps the callback alive if it reschedules this timer and so replaces
    // timer.callback.
    std::shared_ptr<SchedulerFunc> callback = timer.callback;
    (*callback)(tick);
  };
  // Pausing or cancelling the timer from its own callback also ends the firing loop here.
  auto finishedAfterFire = [&] {
    if (!stillSame()) return true;
    ++timer.timesExecuted;
    if (!timer.runForever && timer.timesExecuted > timer.repeat) {
      cancelTimer(&timer);
      return true;
    }
    return false;
  };

  timer.elapsed += dt;
  bool firedThisUpdate = false;
  if (timer.useDelay) {
    // With delay 1 and dt 0.4, the timer fires on the third update with tick 1, and 0.2 carries
    // over.
    if (timer.elapsed < timer.delay) return;
    timer.elapsed -= timer.delay;
    timer.useDelay = false;
    fire(timer.delay);
    if (finishedAfterFire()) return;
    firedThisUpdate = true;
  }
  // A zero interval fires once per update, with the time since its last firing as the tick, and
  // not again in the update whose delay just ended.
  if (timer.interval <= 0.f) {
    // Every update, once.
    if (firedThisUpdate) return;
    const float tick = timer.elapsed;
    timer.elapsed = 0.f;
    fire(tick);
    finishedAfterFire();
    return;
  }
  while (timer.elapsed >= timer.interval) {
    const float tick = timer.interval;
    timer.elapsed -= tick;
    fire(tick);
    if (finishedAfterFire()) return;
  }
}

void Scheduler::update(float dt) {
  // While _updating is set, cancels defer their erase to sweep.
  if (_updating) return;  // a callback driving the scheduler again would re-enter every list
  _updating = true;
  // A time scale of 0.5 turns dt 0.2 into 0.1 for every callback and timer.
  dt *= _timeScale;
  // Schedules made by this update's callbacks start counting with the next update.
  const std::size_t timerCount = _timers.size();

  _updateSnapshot.clear();
  // The loop runs over a snapshot because a per-frame callback can insert into _updates, which
  // would shift a live iteration.
  for (auto& entry : _updates) _updateSnapshot.push_back(entry.get());
  for (UpdateEntry* entry : _updateSnapshot) {
    if (entry->cancelled || entry->paused) continue;
    // Copied so that a callback replacing its own update stays alive while it runs.
    std::shared_ptr<SchedulerFunc> callback = entry->callback;
    (*callback)(dt);
  }

  // Only timers that existed when the update began are run. Timers are heap-held, so `timer` stays
  // valid while callbacks grow _timers.
  for (std::size_t i = 0; i < timerCount; ++i) {
    Timer& timer = *_timers[i];
    if (timer.cancelled || timer.paused) continue;
    runTimer(timer, dt);
  }

  _updating = false;
  // The sweep waits until no loop indexes the vectors.
  if (_needsSweep) sweep();
  // Sockets served on the engine thread make progress every frame, whoever drives the frames:
  // one look at all of them, without waiting.
  watchSockets();
  if (_poller) {
    // A deadline of now makes the poll one look without waiting.
    _poller->poll(std::chrono::steady_clock::now(), _watched.data(), _watched.size());
  } else if (!_watched.empty()) {
    (void)::poll(_watched.data(), _watched.size(), 0);
  }
  serveSockets();
  // At most the slice's worth of handed functions runs, beyond the first one, which always runs.
  runHandedFunctions(std::chrono::steady_clock::now() + kHandedSliceInUpdate);
}

void Scheduler::sweep() {
  _needsSweep = false;
  // Cancelled entries were already unlinked from _targets, so erasing them here frees them.
  _timers.erase(std::remove_if(_timers.begin(), _timers.end(),
                               [](const std::unique_ptr<Timer>& t) { return t->cancelled; }),
                _timers.end());
  _updates.erase(std::remove_if(_updates.begin(), _updates.end(),
                                [](const std::unique_ptr<UpdateEntry>& e) { return e->cancelled; }),
                 _updates.end());
}

}  // namespace engine2d
