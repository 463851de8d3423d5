#pragma once
// Frame-driven timers and per-frame updates, keyed by an untyped target pointer. The scheduler
// never owns its targets: whoever goes away unschedules itself first.
#include <poll.h>

#include <chrono>
#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/Ref.h"

namespace engine2d {

using ScheduleSelector = void (Ref::*)(float);
// Turns a member function of any Ref subclass into the selector the scheduler keeps.
template <class T>
ScheduleSelector scheduleSelector(void (T::*selector)(float)) {
  return static_cast<ScheduleSelector>(selector);
}

using SchedulerFunc = std::function<void(float)>;

// Sockets the engine thread serves itself while it waits between frames (the HTTP client's
// transfers), the way an event loop does: no thread has to hand their events over.
class EngineThreadPoller {
 public:
  virtual ~EngineThreadPoller() = default;
  // Engine thread: serves what is ready, waiting for it at most until `until` (no wait when it
  // has passed); returns early after wake() and when one of the `count` descriptors at `also`
  // is ready, whose revents it sets (the scheduler's other sockets wait in the same poll).
  virtual void poll(std::chrono::steady_clock::time_point until, pollfd* also, std::size_t count) = 0;
  // Any thread: ends the poll that is waiting (or the next one, at once).
  virtual void wake() = 0;
};

// Sockets of their own that the engine thread serves in the same wait as the poller's (the
// WebSocket connections): watched while it waits between frames and once every update.
class EngineThreadSockets {
 public:
  virtual ~EngineThreadSockets() = default;
  // Engine thread: appends the descriptors to watch now; returns when it must be served again
  // with none of them ready (time_point::max() when never).
  virtual std::chrono::steady_clock::time_point watch(std::vector<pollfd>& fds) = 0;
  // Engine thread: the `count` entries watch() appended, revents set (zero: not ready).
  virtual void serve(const pollfd* fds, std::size_t count) = 0;
};

// A repeat count of this value means "until unscheduled".
constexpr unsigned int kRepeatForever = UINT_MAX - 1;

class Scheduler : public Ref {
 public:
  // Priority used by unscheduleAll: below every update priority a caller can give.
  static constexpr int PRIORITY_SYSTEM = INT_MIN;

  Scheduler();
  ~Scheduler() override;

  // One frame: per-frame updates in priority order (lowest first, first-come on ties), then
  // timers in the order they were scheduled, then the functions queued from other threads for
  // at most kHandedSliceInUpdate.
  void update(float dt);

  float getTimeScale() const { return _timeScale; }
  void setTimeScale(float scale) { _timeScale = scale; }

  // Timers. A timer fires every `interval` seconds of accumulated update time (every update
  // when the interval is 0 or less), first after `delay` when that is positive, `repeat` + 1
  // times in all (kRepeatForever: without end). Scheduling the same (target, key) again
  // replaces its parameters and starts it afresh. `paused` applies when the target has no
  // schedule yet; otherwise the target's current pause state holds.
  void schedule(const SchedulerFunc& callback, void* target, float interval, unsigned int repeat,
                float delay, bool paused, const std::string& key);
  void schedule(const SchedulerFunc& callback, void* target, float interval, bool paused,
                const std::string& key);
  void schedule(ScheduleSelector selector, Ref* target, float interval, unsigned int repeat, float delay,
                bool paused);
  void schedule(ScheduleSelector selector, Ref* target, float interval, bool paused);

  // One per-frame update per target; scheduling it again with another priority moves it.
  void schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused);
  template <class T>
  void scheduleUpdate(T* target, int priority, bool paused) {
    schedulePerFrame([target](float dt) { target->update(dt); }, target, priority, paused);
  }

  void unschedule(const std::string& key, void* target);
  void unschedule(ScheduleSelector selector, Ref* target);
  void unscheduleUpdate(void* target);
  void unscheduleAllForTarget(void* target);
  // Every timer, and every per-frame update whose priority is at least `minPriority`.
  void unscheduleAllWithMinPriority(int minPriority);
  void unscheduleAll() { unscheduleAllWithMinPriority(PRIORITY_SYSTEM); }

  bool isScheduled(const std::string& key, void* target) const;
  bool isScheduled(ScheduleSelector selector, Ref* target) const;
  // Whether the target has a per-frame update.
  bool isUpdateScheduled(void* target) const;

  // Pausing keeps the schedules but skips them. A target without schedules is not paused.
  void pauseTarget(void* target);
  void resumeTarget(void* target);
  bool isTargetPaused(void* target) const;
  std::unordered_set<void*> pauseAllTargets() { return pauseAllTargetsWithMinPriority(PRIORITY_SYSTEM); }
  std::unordered_set<void*> pauseAllTargetsWithMinPriority(int minPriority);
  void resumeTargets(const std::unordered_set<void*>& targets);

  // Runs `function` on the engine thread, between frames: the run loop wakes for it at once (and
  // at the latest, the end of the next update starts on the queue). Any thread may call it;
  // functions run in the order they were handed over. Nothing forgets a function handed over:
  // each owner waits for its own (completions, adopted sockets, console requests), so a queued
  // one is dropped unrun only when the scheduler itself goes.
  void performFunctionInEngineThread(const std::function<void()>& function);
  // The same, taking the function over: the caller keeps no copy of what it captured, so what
  // the function owns is released where it runs (or where the queue goes), on the engine thread.
  void performFunctionInEngineThread(std::function<void()>&& function);
  // The run loop's wait between frames: returns true as soon as a function waits to be run, false
  // at `deadline` with none. While it waits, the poller serves its sockets (what they complete
  // is handed over as functions); every update serves them once too, without waiting.
  bool waitForFunctions(std::chrono::steady_clock::time_point deadline);
  // Engine thread, from inside the poller's poll: its wait is over. What is handed over from now
  // until the poll returns wakes nothing: the wait looks for handed work before it polls again.
  void pollerWaitEnded();
  // Engine thread: the poller served from now on (null: none). It must stay alive until replaced.
  void setPoller(EngineThreadPoller* poller);
  EngineThreadPoller* getPoller() const { return _poller; }
  // Engine thread: sockets served from now on, beside the poller's, until removed. Each must
  // stay alive until removed.
  void addSockets(EngineThreadSockets* sockets);
  void removeSockets(EngineThreadSockets* sockets);
  // Runs the functions handed over so far, in order, until `deadline`; those they hand over wait
  // for the next call. At least one runs, so a loop that is behind still moves on; the ones left
  // when the deadline passes stay first in line, ahead of any handed over meanwhile.
  void runHandedFunctions(std::chrono::steady_clock::time_point deadline);
  void runHandedFunctions() { runHandedFunctions(std::chrono::steady_clock::time_point::max()); }
  // For a handed function that carries many messages: whether the run that called it still has
  // time before its deadline (always true outside such a run). The function handles at least one
  // message, asks between two of them, and once the time is up keeps the rest in its own queue
  // and hands itself over again, so the frame is drawn and the rest follows at the next turn.
  bool frameBudgetLeft() const;
  // What the end of an update gives the functions handed over since the loop last ran them.
  static constexpr std::chrono::milliseconds kHandedSliceInUpdate{4};

  // Live schedules (timers and per-frame updates), for checks.
  std::size_t scheduleCount() const;

 private:
  struct Timer;
  struct UpdateEntry;
  struct TargetEntry {
    bool paused = false;
    std::vector<Timer*> timers;
    UpdateEntry* update = nullptr;
  };

  void addTimer(void* target, ScheduleSelector selector, bool bySelector, const std::string& key,
                std::shared_ptr<SchedulerFunc> callback, float interval, unsigned int repeat,
                float delay, bool paused);
  Timer* findTimer(void* target, ScheduleSelector selector, bool bySelector, const std::string& key) const;
  void cancelTimer(Timer* timer);
  void cancelUpdate(UpdateEntry* entry);
  void dropTargetIfEmpty(void* target);
  void runTimer(Timer& timer, float dt);
  void sweep();

  float _timeScale = 1.f;
  bool _updating = false;
  bool _needsSweep = false;
  std::vector<std::unique_ptr<Timer>> _timers;          // scheduling order; cancelled ones until swept
  std::vector<std::unique_ptr<UpdateEntry>> _updates;   // sorted by priority, stable
  std::vector<UpdateEntry*> _updateSnapshot;
  std::unordered_map<void*, TargetEntry> _targets;      // targets with live schedules
  std::uint64_t _sequence = 0;

  std::mutex _functionsMutex;
  std::deque<std::function<void()>> _functions;
  // The engine thread sleeps in poll() on a pipe rather than on a condition variable: a pipe's
  // wake-up lets the kernel run the woken thread on the waker's core, where a futex's wakes an
  // idle core, which on a virtual machine costs many times the hand-over itself.
  int _wakeRead = -1;
  int _wakeWrite = -1;
  bool _sleeping = false;  // under _functionsMutex: the engine thread sleeps on the pipe
  bool _wakeSent = false;  // under _functionsMutex: a byte waits in the pipe
  // One wait on the pipe and the watched sockets, at most until `until`.
  void sleepOnPipe(std::chrono::steady_clock::time_point until);
  // Engine thread: what the sockets ask to be watched now (into _watched); the time they must
  // be served by.
  std::chrono::steady_clock::time_point watchSockets();
  void serveSockets();
  std::vector<EngineThreadSockets*> _sockets;
  std::vector<pollfd> _watched;
  std::vector<std::size_t> _watchedCounts;  // entries of _watched per member of _sockets
  EngineThreadPoller* _poller = nullptr;  // set under _functionsMutex
  bool _polling = false;  // under _functionsMutex: the engine thread waits in the poller
  bool _pollerWoken = false;  // under _functionsMutex: this poll has been woken already
  // Engine thread only: the deadline of the run of handed functions under way.
  std::chrono::steady_clock::time_point _runDeadline = std::chrono::steady_clock::time_point::max();
  bool _runningHanded = false;
};

}  // namespace engine2d
