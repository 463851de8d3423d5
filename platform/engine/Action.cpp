#include "engine/Action.h"

#include "engine/ActionInterval.h"
#include "engine/Node.h"

namespace engine2d {

namespace {
// Holds `node` in `slot` in place of what it held.
void hold(Node** slot, Node* node) {
  if (node) node->retain();
  Node* old = *slot;
  *slot = node;
  if (old) old->release();
}
}  // namespace

Action::~Action() {
  hold(&_target, nullptr);
  hold(&_originalTarget, nullptr);
}

void Action::startWithTarget(Node* target) {
  hold(&_originalTarget, target);
  hold(&_target, target);
}

void Action::setTarget(Node* target) { hold(&_target, target); }

void Action::stop() { hold(&_target, nullptr); }
void Action::step(float) {}
void Action::update(float) {}

Speed* Speed::create(ActionInterval* action, float speed) {
  if (!action) return nullptr;
  Speed* wrapper = new Speed();
  action->retain();
  wrapper->_innerAction = action;
  wrapper->_speed = speed;
  wrapper->autorelease();
  return wrapper;
}

Speed::~Speed() {
  if (_innerAction) _innerAction->release();
}

// Composite actions leave alone an inner action they have not started: without a target (not
// started yet, or stopped) stepping or updating them does nothing.
void Speed::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  _innerAction->startWithTarget(target);
}

void Speed::stop() {
  _innerAction->stop();
  Action::stop();
}

void Speed::step(float dt) {
  if (_target) _innerAction->step(dt * _speed);
}
bool Speed::isDone() const { return _innerAction->isDone(); }

}  // namespace engine2d
