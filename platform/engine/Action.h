#pragma once
// Actions: timed changes of a node, stepped every frame by the action manager. An action runs
// on one target at a time; startWithTarget begins a run, step advances it by the frame's time,
// update applies the eased progress t (0 to 1), and stop ends the run.
#include "engine/Ref.h"

namespace engine2d {

class Node;

class Action : public Ref {
 public:
  static constexpr int INVALID_TAG = -1;

  virtual bool isDone() const { return true; }
  virtual void startWithTarget(Node* target);
  // Leaves the target; the action manager calls it when the action is done or removed.
  virtual void stop();
  virtual void step(float dt);
  virtual void update(float time);

  // The action holds both targets (scripts may free a node an action was started on by hand).
  Node* getTarget() const { return _target; }
  void setTarget(Node* target);
  Node* getOriginalTarget() const { return _originalTarget; }
  int getTag() const { return _tag; }
  void setTag(int tag) { _tag = tag; }

 protected:
  Action() = default;
  ~Action() override;

  Node* _originalTarget = nullptr;
  Node* _target = nullptr;
  int _tag = INVALID_TAG;
};

// An action with a duration in seconds.
class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return _duration; }
  void setDuration(float duration) { _duration = duration; }

 protected:
  FiniteTimeAction() = default;
  float _duration = 0.f;
};

class ActionInterval;

// Runs the inner action at a multiple of its speed (time passes speed times as fast).
class Speed : public Action {
 public:
  static Speed* create(ActionInterval* action, float speed);

  float getSpeed() const { return _speed; }
  void setSpeed(float speed) { _speed = speed; }
  ActionInterval* getInnerAction() const { return _innerAction; }

  void startWithTarget(Node* target) override;
  void stop() override;
  void step(float dt) override;
  bool isDone() const override;

 protected:
  Speed() = default;
  ~Speed() override;
  float _speed = 1.f;
  ActionInterval* _innerAction = nullptr;
};

}  // namespace engine2d
