/*
 * Instant actions finish in a single step: step calls update(1), and the base update sets _done.
 * Show and Hide change the target's visibility, and CallFunc and CallFuncN call a stored function.
 * Each of these calls the base update first, then does its work. Every create allocates,
 * initializes and autoreleases the action.
 */
#include "engine/ActionInstant.h"

#include "engine/Node.h"

namespace engine2d {

void ActionInstant::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  // Clearing _done on every start lets the same action run again.
  _done = false;
}

// The time step is ignored; one step both applies the action and finishes it.
void ActionInstant::step(float) { update(1.f); }
void ActionInstant::update(float) { _done = true; }

Show* Show::create() {
  Show* action = new Show();
  action->autorelease();
  return action;
}
void Show::update(float time) {
  ActionInstant::update(time);
  // Without a target, only _done is set.
  if (_target) _target->setVisible(true);
}

Hide* Hide::create() {
  Hide* action = new Hide();
  action->autorelease();
  return action;
}
void Hide::update(float time) {
  ActionInstant::update(time);
  if (_target) _target->setVisible(false);
}

ExtraAction* ExtraAction::create() {
  ExtraAction* action = new ExtraAction();
  action->autorelease();
  return action;
}

CallFunc* CallFunc::create(const std::function<void()>& function) {
  CallFunc* action = new CallFunc();
  action->initWithFunction(function);
  action->autorelease();
  return action;
}

bool CallFunc::initWithFunction(const std::function<void()>& function) {
  _function = function;
  return true;
}

void CallFunc::update(float time) {
  ActionInstant::update(time);
  // The function may stop this action (and so release it): keep it for the call.
  retain();
  // The retain is taken before execute, so the release after it runs on a live object.
  execute();
  release();
}

void CallFunc::execute() {
  // An empty function calls nothing, but the action still counts as done.
  if (_function) _function();
}

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& function) {
  CallFuncN* action = new CallFuncN();
  action->initWithFunction(function);
  action->autorelease();
  return action;
}

bool CallFuncN::initWithFunction(const std::function<void(Node*)>& function) {
  _functionN = function;
  return true;
}

// Overrides execute, so CallFunc::update drives this call inside the same retain and release.
// _function is not consulted here.
void CallFuncN::execute() {
  if (_functionN) {
    // A copy: the function may replace itself (initWithFunction) while it runs.
    std::function<void(Node*)> function = _functionN;
    function(_target);
  }
}

}  // namespace engine2d
