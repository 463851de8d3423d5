#pragma once
// Actions without duration: one step applies them and they are done.
#include <functional>

#include "engine/Action.h"

namespace engine2d {

class ActionInstant : public FiniteTimeAction {
 public:
  bool isDone() const override { return _done; }
  void startWithTarget(Node* target) override;
  void step(float dt) override;
  void update(float time) override;

 protected:
  ActionInstant() = default;
  bool _done = false;
};

class Show : public ActionInstant {
 public:
  static Show* create();
  void update(float time) override;

 protected:
  Show() = default;
};

class Hide : public ActionInstant {
 public:
  static Hide* create();
  void update(float time) override;

 protected:
  Hide() = default;
};

// Does nothing; pads a sequence or spawn of a single action.
class ExtraAction : public ActionInstant {
 public:
  static ExtraAction* create();

 protected:
  ExtraAction() = default;
};

// Calls a function when it runs.
class CallFunc : public ActionInstant {
 public:
  static CallFunc* create(const std::function<void()>& function);
  bool initWithFunction(const std::function<void()>& function);
  void update(float time) override;
  virtual void execute();

 protected:
  CallFunc() = default;
  std::function<void()> _function;
};

// Calls a function of the node it runs on.
class CallFuncN : public CallFunc {
 public:
  static CallFuncN* create(const std::function<void(Node*)>& function);
  bool initWithFunction(const std::function<void(Node*)>& function);
  void execute() override;

 protected:
  CallFuncN() = default;
  std::function<void(Node*)> _functionN;
};

}  // namespace engine2d
