#pragma once
// Actions that run over a duration, and the actions that combine others (sequence, spawn,
// repeat). Progress is elapsed / duration, clamped to 0..1; the first step of a run applies 0.
#include <vector>

#include "engine/Action.h"
#include "engine/Types.h"
#include "engine/Vector.h"

namespace engine2d {

class ActionInterval : public FiniteTimeAction {
 public:
  float getElapsed() const { return _elapsed; }
  bool isDone() const override { return _elapsed >= _duration; }
  void step(float dt) override;
  void startWithTarget(Node* target) override;

 protected:
  ActionInterval() = default;
  // A duration of zero becomes the smallest positive float so progress is always defined.
  bool initWithDuration(float duration);

  float _elapsed = 0.f;
  bool _firstTick = true;
};

// Runs its actions one after another. Built as a chain of pairs: (((a, b), c), d).
class Sequence : public ActionInterval {
 public:
  // Null for an empty list; a single action is paired with an action that does nothing.
  static Sequence* create(const Vector<FiniteTimeAction*>& actions);
  static Sequence* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);

  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;
  FiniteTimeAction* getAction(int index) const { return _actions[index]; }

 protected:
  Sequence() = default;
  ~Sequence() override;
  FiniteTimeAction* _actions[2] = {nullptr, nullptr};
  float _split = 0.f;
  int _last = -1;
};

// Runs its actions at the same time; the shorter one is padded with a delay.
class Spawn : public ActionInterval {
 public:
  static Spawn* create(const Vector<FiniteTimeAction*>& actions);
  static Spawn* createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two);

  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;
  FiniteTimeAction* getAction(int index) const { return index == 0 ? _one : _two; }

 protected:
  Spawn() = default;
  ~Spawn() override;
  FiniteTimeAction* _one = nullptr;
  FiniteTimeAction* _two = nullptr;
};

class Repeat : public ActionInterval {
 public:
  static Repeat* create(FiniteTimeAction* action, unsigned int times);

  unsigned int getTimes() const { return _times; }
  FiniteTimeAction* getInnerAction() const { return _innerAction; }
  bool isDone() const override { return _total == _times; }
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float dt) override;

 protected:
  Repeat() = default;
  ~Repeat() override;
  unsigned int _times = 0;
  unsigned int _total = 0;
  float _nextDt = 0.f;
  bool _actionInstant = false;
  FiniteTimeAction* _innerAction = nullptr;
};

class RepeatForever : public ActionInterval {
 public:
  static RepeatForever* create(ActionInterval* action);

  ActionInterval* getInnerAction() const { return _innerAction; }
  bool isDone() const override { return false; }
  void startWithTarget(Node* target) override;
  void step(float dt) override;

 protected:
  RepeatForever() = default;
  ~RepeatForever() override;
  ActionInterval* _innerAction = nullptr;
};

class DelayTime : public ActionInterval {
 public:
  static DelayTime* create(float duration);
  void update(float) override {}

 protected:
  DelayTime() = default;
};

// Moves by a distance. Stackable: a position change made by another action in the meantime is
// kept and added to.
class MoveBy : public ActionInterval {
 public:
  static MoveBy* create(float duration, const Vec2& deltaPosition);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  const Vec2& getDelta() const { return _positionDelta; }

 protected:
  MoveBy() = default;
  Vec2 _positionDelta;
  Vec2 _startPosition;
  Vec2 _previousPosition;
};

class MoveTo : public MoveBy {
 public:
  static MoveTo* create(float duration, const Vec2& position);
  void startWithTarget(Node* target) override;

 protected:
  MoveTo() = default;
  Vec2 _endPosition;
};

class ScaleTo : public ActionInterval {
 public:
  static ScaleTo* create(float duration, float scale);
  static ScaleTo* create(float duration, float scaleX, float scaleY);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  ScaleTo() = default;
  bool initWithDuration(float duration, float scaleX, float scaleY);
  float _startScaleX = 1.f, _startScaleY = 1.f;
  float _endScaleX = 1.f, _endScaleY = 1.f;
  float _deltaX = 0.f, _deltaY = 0.f;
};

class ScaleBy : public ScaleTo {
 public:
  static ScaleBy* create(float duration, float scale);
  static ScaleBy* create(float duration, float scaleX, float scaleY);
  void startWithTarget(Node* target) override;

 protected:
  ScaleBy() = default;
};

// Turns to an angle by the shorter way round.
class RotateTo : public ActionInterval {
 public:
  static RotateTo* create(float duration, float dstAngle);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  RotateTo() = default;
  float _dstAngle = 0.f;
  float _startAngle = 0.f;
  float _diffAngle = 0.f;
};

class RotateBy : public ActionInterval {
 public:
  static RotateBy* create(float duration, float deltaAngle);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  RotateBy() = default;
  float _deltaAngle = 0.f;
  float _startAngle = 0.f;
};

class FadeTo : public ActionInterval {
 public:
  static FadeTo* create(float duration, uint8_t opacity);
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  FadeTo() = default;
  uint8_t _toOpacity = 255;
  uint8_t _fromOpacity = 255;
};

class FadeIn : public FadeTo {
 public:
  static FadeIn* create(float duration);

 protected:
  FadeIn() = default;
};

class FadeOut : public FadeTo {
 public:
  static FadeOut* create(float duration);

 protected:
  FadeOut() = default;
};

// Cubic Bezier path: from the start, through two control points, to the end position.
struct _ccBezierConfig {
  Vec2 endPosition;
  Vec2 controlPoint_1;
  Vec2 controlPoint_2;
};
using ccBezierConfig = _ccBezierConfig;

// Points relative to the start position.
class BezierBy : public ActionInterval {
 public:
  static BezierBy* create(float duration, const ccBezierConfig& config);
  bool initWithDuration(float duration, const ccBezierConfig& config);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  const ccBezierConfig& getConfig() const { return _config; }

 protected:
  BezierBy() = default;
  ccBezierConfig _config;
  Vec2 _startPosition;
  Vec2 _previousPosition;
};

// Points in the parent's space.
class BezierTo : public BezierBy {
 public:
  static BezierTo* create(float duration, const ccBezierConfig& config);
  bool initWithDuration(float duration, const ccBezierConfig& config);
  void startWithTarget(Node* target) override;
  const ccBezierConfig& getToConfig() const { return _toConfig; }

 protected:
  BezierTo() = default;
  ccBezierConfig _toConfig;
};

}  // namespace engine2d
