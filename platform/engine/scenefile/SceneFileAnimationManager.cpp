/*
 * Holds named sequences of keyframed node properties and plays one at a time.
 * runAnimationsForSequenceNamed resets the clock, applies the start pose and registers a per-frame
 * scheduler step. Each update advances the elapsed time and writes interpolated values into the
 * nodes. At the duration it applies the final pose, unschedules itself and runs the completion
 * callback. Timeline nodes other than the root, and the callback target, are retained by the
 * manager and released in the destructor.
 */
#include "engine/scenefile/SceneFileAnimationManager.h"

#include <algorithm>
#include <cmath>

#include "engine/Director.h"
#include "engine/Scheduler.h"

namespace scenefile {

using engine2d::Node;

SceneFileAnimationManager::~SceneFileAnimationManager() {
  // Unscheduling first leaves the scheduler no step that calls into the destroyed manager.
  stop();
  for (Node* node : _retained) node->release();
  if (_target) _target->release();
}

void SceneFileAnimationManager::addSequence(const std::string& name, float duration) {
  if (find(name)) return;
  Sequence sequence;
  sequence.name = name;
  // A negative duration becomes zero, and a sequence of zero length finishes on the first update
  // after it starts.
  sequence.duration = duration > 0.f ? duration : 0.f;
  _sequences.push_back(std::move(sequence));
}

bool SceneFileAnimationManager::addTimeline(const std::string& name, Timeline timeline) {
  Sequence* sequence = find(name);
  if (!sequence || !timeline.node) return false;
  // The stable sort keeps the file order of keyframes with equal times, which valueAt relies on to
  // pick the later one.
  std::stable_sort(timeline.keyframes.begin(), timeline.keyframes.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  // Each node is retained once however many timelines it has, matching the single release per
  // entry in the destructor.
  if (timeline.node != _root && std::find(_retained.begin(), _retained.end(), timeline.node) == _retained.end()) {
    timeline.node->retain();
    _retained.push_back(timeline.node);
  }
  sequence->timelines.push_back(std::move(timeline));
  return true;
}

std::vector<std::string> SceneFileAnimationManager::getSequenceNames() const {
  std::vector<std::string> names;
  for (const Sequence& s : _sequences) names.push_back(s.name);
  return names;
}

SceneFileAnimationManager::Sequence* SceneFileAnimationManager::find(const std::string& name) {
  for (Sequence& s : _sequences)
    if (s.name == name) return &s;
  return nullptr;
}

bool SceneFileAnimationManager::runAnimationsForSequenceNamed(const std::string& name) {
  Sequence* sequence = find(name);
  if (!sequence) return false;
  _running = name;
  _elapsed = 0.f;
  // The start pose is written at once, before the first scheduler step arrives.
  apply(*sequence, 0.f);
  if (!_scheduled) {
    engine2d::Director::getInstance()->getScheduler()->schedulePerFrame([this](float dt) { update(dt); }, this, 0, false);
    _scheduled = true;
  }
  return true;
}

void SceneFileAnimationManager::setAnimationCompletedCallback(engine2d::Ref* target, SEL_CallFunc callback) {
  // The new target is retained before the old one is released, so setting the same target again
  // never lets its count drop to zero in between.
  if (target) target->retain();
  if (_target) _target->release();
  _target = target;
  _callback = callback;
}

void SceneFileAnimationManager::stop() {
  if (_scheduled) engine2d::Director::getInstance()->getScheduler()->unscheduleUpdate(this);
  _scheduled = false;
}

void SceneFileAnimationManager::update(float dt) {
  Sequence* sequence = _running.empty() ? nullptr : find(_running);
  if (!sequence) {
    stop();
    return;
  }
  _elapsed += dt;
  // With a duration of 1.0 and steps of 0.4, the poses at 0.4 and 0.8 are applied; at 1.2 the pose
  // at exactly 1.0 is applied and the sequence finishes.
  if (_elapsed < sequence->duration) {
    apply(*sequence, _elapsed);
    return;
  }
  apply(*sequence, sequence->duration);
  _running.clear();
  stop();
  // The callback may drop the last reference to the manager or replace the callback.
  retain();
  engine2d::Ref* target = _target;
  SEL_CallFunc callback = _callback;
  if (target && callback) {
    target->retain();
    (target->*callback)();
    target->release();
  }
  release();
}

namespace {

// The value of a timeline at a time: held before the first and after the last keyframe, linear
// between. Keyframes at one time take the later one.
float valueAt(const std::vector<SceneFileAnimationManager::Keyframe>& keyframes, float time) {
  if (time < keyframes.front().time) return keyframes.front().value;
  if (time >= keyframes.back().time) return keyframes.back().value;
  for (std::size_t i = 1; i < keyframes.size(); ++i) {
    const auto& a = keyframes[i - 1];
    const auto& b = keyframes[i];
    // Keyframes (0, 0) and (2, 10) at time 0.5 give 0 + 10 × 0.25 = 2.5.
    if (time < b.time) return a.value + (b.value - a.value) * ((time - a.time) / (b.time - a.time));
  }
  return keyframes.back().value;
}

}  // namespace

void SceneFileAnimationManager::apply(const Sequence& sequence, float time) {
  for (const Timeline& timeline : sequence.timelines) {
    // A timeline without keyframes animates nothing.
    if (timeline.keyframes.empty()) continue;
    const float v = valueAt(timeline.keyframes, time);
    Node* node = timeline.node;
    if (timeline.property == "x") {
      node->setPositionX(v);
    } else if (timeline.property == "y") {
      node->setPositionY(v);
    } else if (timeline.property == "rotation") {
      node->setRotation(v);
    } else if (timeline.property == "scale") {
      node->setScale(v);
    } else if (timeline.property == "opacity") {
      // Rounded and clamped, so 300.4 gives 255 and -3 gives 0.
      node->setOpacity(static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
    } else if (timeline.property == "visible") {
      node->setVisible(v != 0.f);
    }
  }
}

}  // namespace scenefile
