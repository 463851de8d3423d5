/*
 * Timed actions and their combinations. step turns elapsed time into clamped progress and calls
 * update. Sequence, Spawn, Repeat and RepeatForever retain their children, release them in their
 * destructors, and drive their start, update and stop. The property actions read the target in
 * startWithTarget and interpolate from that snapshot in update. startWithTarget must come before
 * any step or update; without a target, those updates do nothing. Every factory returns an
 * autoreleased object, or null when given a null action.
 */
#include "engine/ActionInterval.h"

#include <cfloat>
#include <cmath>

#include "engine/ActionInstant.h"
#include "engine/Node.h"

namespace engine2d {

namespace {

// Returns the same pointer so that each factory can mark and return in one statement.
template <class T>
T* autoreleased(T* action) {
  action->autorelease();
  return action;
}

// Values below 0 become 0 and values above 1 become 1; anything between passes through.
float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }

// Bernstein form of a cubic Bezier: t = 0 gives a, and t = 1 gives d. For example, a=0, b=0, c=1,
// d=1 at t = 0.5 gives 0.375 + 0.125 = 0.5.
float bezierAt(float a, float b, float c, float d, float t) {
  return std::pow(1 - t, 3.f) * a + 3 * t * std::pow(1 - t, 2.f) * b + 3 * std::pow(t, 2.f) * (1 - t) * c +
         std::pow(t, 3.f) * d;
}

// The pairs of a sequence or spawn of a list: (((a, b), c), d); one action is paired with one
// that does nothing.
template <class Pair>
Pair* chain(const Vector<FiniteTimeAction*>& actions) {
  // An empty list yields null rather than an action.
  if (actions.empty()) return nullptr;
  FiniteTimeAction* prev = actions.at(0);
  if (actions.size() == 1) return Pair::createWithTwoActions(prev, ExtraAction::create());
  // For a, b, c: i = 1 builds (a, b), and i = 2 builds ((a, b), c).
  for (ssize_t i = 1; i < actions.size(); ++i) {
    prev = Pair::createWithTwoActions(prev, actions.at(i));
    // One failed pair abandons the whole chain. The pairs already made are autoreleased and are
    // dropped with it.
    if (!prev) return nullptr;
  }
  // With two or more actions, the loop has assigned prev at least once, so it holds a Pair here.
  return static_cast<Pair*>(prev);
}

}  // namespace

bool ActionInterval::initWithDuration(float duration) {
  // Avoids a division by zero in step.
  _duration = duration > FLT_EPSILON ? duration : FLT_EPSILON;
  _elapsed = 0.f;
  _firstTick = true;
  return true;
}

void ActionInterval::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  _elapsed = 0.f;
  // Resetting here lets a restarted action begin again from progress 0.
  _firstTick = true;
}

void ActionInterval::step(float dt) {
  // The first step after a start ignores dt and applies progress 0, so the start state is shown
  // once. For a 2 s action stepped by 0.5 s, the progress goes 0, 0.25, 0.5, and so on.
  if (_firstTick) {
    _firstTick = false;
    _elapsed = 0.f;
  } else {
    _elapsed += dt;
  }
  // Elapsed time can overshoot the duration, and the clamp keeps update at or below 1.
  update(clamp01(_elapsed / _duration));
}

// Sequence

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
  if (!one || !two) return nullptr;
  Sequence* sequence = new Sequence();
  // The pair lasts as long as both children back to back.
  sequence->initWithDuration(one->getDuration() + two->getDuration());
  // Both children are retained here and released in the destructor.
  one->retain();
  two->retain();
  sequence->_actions[0] = one;
  sequence->_actions[1] = two;
  return autoreleased(sequence);
}

Sequence* Sequence::create(const Vector<FiniteTimeAction*>& actions) { return chain<Sequence>(actions); }

Sequence::~Sequence() {
  if (_actions[0]) _actions[0]->release();
  if (_actions[1]) _actions[1]->release();
}

void Sequence::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // The first child's share of the whole. For 1 s followed by 3 s, _split is 0.25.
  _split = _actions[0]->getDuration() / _duration;
  // -1 means neither child has started in this run.
  _last = -1;
}

void Sequence::stop() {
  // Only the child that last ran is stopped.
  if (_last != -1) _actions[_last]->stop();
  ActionInterval::stop();
}

void Sequence::update(float t) {
  if (!_target) return;  // not started: the inner actions have nothing to run on
  int found = 0;
  float newT = 0.f;
  // With _split 0.25: t = 0.1 runs the first child at 0.4, and t = 0.5 runs the second at (0.5 -
  // 0.25) / 0.75, about 0.33.
  if (t < _split) {
    found = 0;
    newT = _split != 0.f ? t / _split : 1.f;
  } else {
    found = 1;
    // A second child with no share of the time goes straight to its end.
    newT = _split == 1.f ? 1.f : (t - _split) / (1.f - _split);
  }
  if (found == 1) {
    if (_last == -1) {
      // The first action was skipped over: run it whole.
      _actions[0]->startWithTarget(_target);
      _actions[0]->update(1.f);
      _actions[0]->stop();
    } else if (_last == 0) {
      _actions[0]->update(1.f);
      _actions[0]->stop();
    }
  } else if (_last == 1) {
    _actions[1]->update(0.f);
    _actions[1]->stop();
  }
  // The current action already finished (an instant one that ran).
  if (found == _last && _actions[found]->isDone()) return;
  // A child is started only when the sequence switches to it.
  if (found != _last) _actions[found]->startWithTarget(_target);
  _actions[found]->update(newT);
  _last = found;
}

// Spawn

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
  if (!one || !two) return nullptr;
  const float d1 = one->getDuration();
  const float d2 = two->getDuration();
  Spawn* spawn = new Spawn();
  // The pair lasts as long as its longer child.
  spawn->initWithDuration(d1 > d2 ? d1 : d2);
  // The shorter child is padded so both end together. For 1 s and 3 s, the first becomes a
  // sequence of itself and a 2 s delay.
  if (d1 > d2) {
    two = Sequence::createWithTwoActions(two, DelayTime::create(d1 - d2));
  } else if (d1 < d2) {
    one = Sequence::createWithTwoActions(one, DelayTime::create(d2 - d1));
  }
  // These are the retained children, possibly the padded sequences, not the ones passed in.
  one->retain();
  two->retain();
  spawn->_one = one;
  spawn->_two = two;
  return autoreleased(spawn);
}

Spawn* Spawn::create(const Vector<FiniteTimeAction*>& actions) { return chain<Spawn>(actions); }

Spawn::~Spawn() {
  if (_one) _one->release();
  if (_two) _two->release();
}

void Spawn::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _one->startWithTarget(target);
  _two->startWithTarget(target);
}

void Spawn::stop() {
  _one->stop();
  _two->stop();
  ActionInterval::stop();
}

void Spawn::update(float t) {
  if (!_target) return;
  // After padding, both children have the pair's duration, so the same progress fits each.
  _one->update(t);
  _two->update(t);
}

// Repeat

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times) {
  if (!action) return nullptr;
  Repeat* repeat = new Repeat();
  // Zero repeats give a zero duration, which initWithDuration raises to FLT_EPSILON.
  repeat->initWithDuration(action->getDuration() * static_cast<float>(times));
  repeat->_times = times;
  action->retain();
  repeat->_innerAction = action;
  repeat->_actionInstant = dynamic_cast<ActionInstant*>(action) != nullptr;
  // An instant action runs once more when the repeat starts its last step.
  if (repeat->_actionInstant && repeat->_times > 0) repeat->_times -= 1;
  return autoreleased(repeat);
}

Repeat::~Repeat() {
  if (_innerAction) _innerAction->release();
}

void Repeat::startWithTarget(Node* target) {
  _total = 0;
  // The progress at which the first run ends. For an inner 1 s repeated 3 times, this is 1/3.
  _nextDt = _innerAction->getDuration() / _duration;
  ActionInterval::startWithTarget(target);
  _innerAction->startWithTarget(target);
}

void Repeat::stop() {
  _innerAction->stop();
  ActionInterval::stop();
}

void Repeat::update(float dt) {
  if (!_target) return;
  // The share of the whole that one run takes.
  const float run = _innerAction->getDuration() / _duration;
  if (dt >= _nextDt) {
    // Each crossed run boundary completes one run and restarts the inner action. If progress jumps
    // from 0.2 to 0.7, two runs complete, _total becomes 2, and _nextDt becomes 1.0.
    while (dt >= _nextDt && _total < _times) {
      _innerAction->update(1.f);
      ++_total;
      _innerAction->stop();
      _innerAction->startWithTarget(_target);
      _nextDt = run * static_cast<float>(_total + 1);
    }
    // The end value is exact at the end of the last run.
    if (std::fabs(dt - 1.f) < FLT_EPSILON && _total < _times) {
      _innerAction->update(1.f);
      ++_total;
    }
    // An instant action has nothing to set back.
    if (!_actionInstant) {
      // The last run has completed, so the inner action is left stopped.
      if (_total == _times) {
        _innerAction->stop();
      } else if (run > 0.f) {
        // Progress into the run just begun, as a share of that run.
        _innerAction->update((dt - (_nextDt - run)) / run);
      }
    }
  } else {
    // Still inside a run: the fractional part of progress times the count. At t = 0.2 with 3 runs,
    // this is 0.6.
    _innerAction->update(std::fmod(dt * static_cast<float>(_times), 1.f));
  }
}

// RepeatForever

RepeatForever* RepeatForever::create(ActionInterval* action) {
  if (!action) return nullptr;
  RepeatForever* repeat = new RepeatForever();
  // Retained here, and released in the destructor.
  action->retain();
  repeat->_innerAction = action;
  return autoreleased(repeat);
}

RepeatForever::~RepeatForever() {
  if (_innerAction) _innerAction->release();
}

void RepeatForever::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _innerAction->startWithTarget(target);
}

void RepeatForever::step(float dt) {
  if (!_target) return;
  // The inner action is stepped, not updated, so it keeps its own elapsed time and first-tick
  // handling.
  _innerAction->step(dt);
  const float duration = _innerAction->getDuration();
  // The positive duration keeps the fmod below from dividing by zero.
  if (_innerAction->isDone() && duration > 0.f) {
    // Time carried past the inner action's end. A 1 s action at 1.3 s elapsed leaves 0.3 s.
    float diff = _innerAction->getElapsed() - duration;
    // A large overshoot is folded into one run. For example, 2.5 s over a 1 s action becomes 0.5
    // s.
    if (diff > duration) diff = std::fmod(diff, duration);
    _innerAction->startWithTarget(_target);
    // The first step only marks the start; the second carries the time left over.
    _innerAction->step(0.f);
    _innerAction->step(diff);
  }
}

// DelayTime

DelayTime* DelayTime::create(float duration) {
  // The update does nothing, so the delay only takes up its duration.
  DelayTime* delay = new DelayTime();
  delay->initWithDuration(duration);
  return autoreleased(delay);
}

// MoveBy / MoveTo

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition) {
  MoveBy* move = new MoveBy();
  move->initWithDuration(duration);
  move->_positionDelta = deltaPosition;
  return autoreleased(move);
}

// Actions started without a target (from script) read nothing from it; their update does nothing.
void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (!target) return;
  // The start and last-set positions both begin at the current position.
  _previousPosition = _startPosition = target->getPosition();
}

void MoveBy::update(float t) {
  if (!_target) return;
  const Vec2 current = _target->getPosition();
  // Start (0,0) with delta (10,0): t = 0.5 sets (5,0). If another action then moves the target to
  // (5,3), the update at t = 1 shifts the start to (0,3) and sets (10,3).
  _startPosition = _startPosition + (current - _previousPosition);
  const Vec2 position = _startPosition + _positionDelta * t;
  _target->setPosition(position);
  _previousPosition = position;
}

MoveTo* MoveTo::create(float duration, const Vec2& position) {
  MoveTo* move = new MoveTo();
  move->initWithDuration(duration);
  move->_endPosition = position;
  return autoreleased(move);
}

void MoveTo::startWithTarget(Node* target) {
  MoveBy::startWithTarget(target);
  if (!target) return;
  // Computed when the action starts, from wherever the target is then. A target at (2,2) with end
  // (10,2) gets delta (8,0).
  _positionDelta = _endPosition - target->getPosition();
}

// ScaleTo / ScaleBy

bool ScaleTo::initWithDuration(float duration, float scaleX, float scaleY) {
  ActionInterval::initWithDuration(duration);
  _endScaleX = scaleX;
  _endScaleY = scaleY;
  return true;
}

ScaleTo* ScaleTo::create(float duration, float scale) { return create(duration, scale, scale); }

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
  ScaleTo* scale = new ScaleTo();
  scale->initWithDuration(duration, scaleX, scaleY);
  return autoreleased(scale);
}

void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (!target) return;
  // Interpolation runs from this snapshot, so t = 1 lands exactly on the end scale.
  _startScaleX = target->getScaleX();
  _startScaleY = target->getScaleY();
  _deltaX = _endScaleX - _startScaleX;
  _deltaY = _endScaleY - _startScaleY;
}

void ScaleTo::update(float t) {
  if (!_target) return;
  _target->setScaleX(_startScaleX + _deltaX * t);
  _target->setScaleY(_startScaleY + _deltaY * t);
}

ScaleBy* ScaleBy::create(float duration, float scale) { return create(duration, scale, scale); }

ScaleBy* ScaleBy::create(float duration, float scaleX, float scaleY) {
  ScaleBy* scale = new ScaleBy();
  scale->initWithDuration(duration, scaleX, scaleY);
  return autoreleased(scale);
}

void ScaleBy::startWithTarget(Node* target) {
  ScaleTo::startWithTarget(target);
  // Here the end values act as factors. Start 2 with factor 3 gives delta 4, ending at 6.
  _deltaX = _startScaleX * _endScaleX - _startScaleX;
  _deltaY = _startScaleY * _endScaleY - _startScaleY;
}

// RotateTo / RotateBy

RotateTo* RotateTo::create(float duration, float dstAngle) {
  RotateTo* rotate = new RotateTo();
  rotate->initWithDuration(duration);
  rotate->_dstAngle = dstAngle;
  return autoreleased(rotate);
}

void RotateTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (!target) return;
  _startAngle = target->getRotation();
  // Keeps the sign and drops whole turns: 370 becomes 10, and -370 becomes -10.
  _startAngle = std::fmod(_startAngle, _startAngle > 0 ? 360.f : -360.f);
  _diffAngle = _dstAngle - _startAngle;
  // Takes the shorter way: start 10 with target 350 gives a difference of -20, turning back
  // through 0.
  if (_diffAngle > 180.f) _diffAngle -= 360.f;
  if (_diffAngle < -180.f) _diffAngle += 360.f;
}

void RotateTo::update(float t) {
  if (_target) _target->setRotation(_startAngle + _diffAngle * t);
}

RotateBy* RotateBy::create(float duration, float deltaAngle) {
  RotateBy* rotate = new RotateBy();
  rotate->initWithDuration(duration);
  rotate->_deltaAngle = deltaAngle;
  return autoreleased(rotate);
}

void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (!target) return;
  // The raw angle, not normalized; the turn is exactly the delta from here.
  _startAngle = target->getRotation();
}

void RotateBy::update(float t) {
  if (_target) _target->setRotation(_startAngle + _deltaAngle * t);
}

// Fades

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
  FadeTo* fade = new FadeTo();
  fade->initWithDuration(duration);
  fade->_toOpacity = opacity;
  return autoreleased(fade);
}

void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (!target) return;
  _fromOpacity = target->getOpacity();
}

void FadeTo::update(float t) {
  if (!_target) return;
  // From 255 to 0 at t = 0.5, this gives 127.5.
  const float value = static_cast<float>(_fromOpacity) + (static_cast<float>(_toOpacity) - _fromOpacity) * t;
  // The clamp comes before the narrowing cast, which truncates: 127.5 becomes 127.
  _target->setOpacity(static_cast<uint8_t>(value < 0.f ? 0.f : (value > 255.f ? 255.f : value)));
}

FadeIn* FadeIn::create(float duration) {
  FadeIn* fade = new FadeIn();
  fade->initWithDuration(duration);
  // Fades to fully opaque from whatever opacity the target has at start.
  fade->_toOpacity = 255;
  return autoreleased(fade);
}

FadeOut* FadeOut::create(float duration) {
  FadeOut* fade = new FadeOut();
  fade->initWithDuration(duration);
  // Fades to fully transparent.
  fade->_toOpacity = 0;
  return autoreleased(fade);
}

// Bezier

BezierBy* BezierBy::create(float duration, const ccBezierConfig& config) {
  BezierBy* bezier = new BezierBy();
  bezier->initWithDuration(duration, config);
  return autoreleased(bezier);
}

bool BezierBy::initWithDuration(float duration, const ccBezierConfig& config) {
  ActionInterval::initWithDuration(duration);
  _config = config;
  return true;
}

void BezierBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (!target) return;
  _previousPosition = _startPosition = target->getPosition();
}

void BezierBy::update(float t) {
  if (!_target) return;
  // The curve starts at 0, so it gives an offset from the start: t = 0 adds nothing, and t = 1
  // adds endPosition.
  const float x = bezierAt(0.f, _config.controlPoint_1.x, _config.controlPoint_2.x, _config.endPosition.x, t);
  const float y = bezierAt(0.f, _config.controlPoint_1.y, _config.controlPoint_2.y, _config.endPosition.y, t);
  const Vec2 current = _target->getPosition();
  // Stacks like MoveBy: outside moves of the target shift the curve's origin.
  _startPosition = _startPosition + (current - _previousPosition);
  const Vec2 position = _startPosition + Vec2(x, y);
  _target->setPosition(position);
  _previousPosition = position;
}

BezierTo* BezierTo::create(float duration, const ccBezierConfig& config) {
  BezierTo* bezier = new BezierTo();
  bezier->initWithDuration(duration, config);
  return autoreleased(bezier);
}

bool BezierTo::initWithDuration(float duration, const ccBezierConfig& config) {
  ActionInterval::initWithDuration(duration);
  _toConfig = config;
  return true;
}

void BezierTo::startWithTarget(Node* target) {
  BezierBy::startWithTarget(target);
  _config.controlPoint_1 = _toConfig.controlPoint_1 - _startPosition;
  _config.controlPoint_2 = _toConfig.controlPoint_2 - _startPosition;
  // The points become relative to the start. For example, start (5,5) with end (15,5) gives end
  // (10,0).
  _config.endPosition = _toConfig.endPosition - _startPosition;
}

}  // namespace engine2d
