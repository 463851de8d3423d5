/*
 * Control is a touchable Layer. init registers a touch listener, and the touch callbacks update
 * the _inside and _highlighted flags, then fire events. Each event bit maps to a list of target
 * and member-function invocations. Adding splits a mask into its bits and removing filters each
 * bit's list. getState derives the state from the flags.
 */
#include "engine/extension/Control.h"

#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Touch.h"

namespace engine2d {
namespace extension {

Control* Control::create() {
  auto* control = new Control();
  if (control->init()) {
    control->autorelease();
    return control;
  }
  delete control;
  return nullptr;
}

Control::Control() = default;
Control::~Control() = default;

bool Control::init() {
  if (!Layer::init()) return false;
  // _touchListener keeps the pointer to the listener registered for this node.
  auto* listener = swallowingTouchListener(this);
  _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
  _touchListener = listener;
  return true;
}

void Control::sendActionsForControlEvents(EventType events) {
  // An action may remove invocations or the control's last owner: work on a copy, keep the control.
  retain();
  // Each set bit is handled on its own, in bit order, and handlers receive that single bit, not
  // the whole mask: a mask with bits 0 and 3 runs the bit-0 handlers first.
  for (int i = 0; i < kEventCount; ++i) {
    const int bit = 1 << i;
    if (!(static_cast<int>(events) & bit)) continue;
    auto found = _dispatchTable.find(bit);
    if (found == _dispatchTable.end()) continue;
    // The copy lets a handler add or remove invocations while this loop runs.
    const std::vector<Invocation> list = found->second;
    for (const Invocation& invocation : list) {
      if (invocation.target && invocation.action)
        (invocation.target->*invocation.action)(this, static_cast<EventType>(bit));
    }
  }
  release();
}

void Control::addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events) {
  for (int i = 0; i < kEventCount; ++i) {
    const int bit = 1 << i;
    // Duplicates are not checked, so adding the same pair twice runs it twice. A two-bit mask
    // stores one entry under each bit.
    if (static_cast<int>(events) & bit) _dispatchTable[bit].push_back({target, action});
  }
}

void Control::removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events) {
  for (int i = 0; i < kEventCount; ++i) {
    const int bit = 1 << i;
    if (!(static_cast<int>(events) & bit)) continue;
    auto found = _dispatchTable.find(bit);
    if (found == _dispatchTable.end()) continue;
    std::vector<Invocation>& list = found->second;
    // With both target and action null, every invocation for these events is cleared.
    if (!target && !action) {
      list.clear();
      continue;
    }
    std::vector<Invocation> kept;
    for (const Invocation& invocation : list) {
      bool remove = true;
      // A null target matches any target and a null action matches any action: (t, null) drops
      // every entry of t.
      if (target) remove = invocation.target == target;
      if (action) remove = remove && invocation.action == action;
      if (!remove) kept.push_back(invocation);
    }
    list.swap(kept);
  }
}

std::size_t Control::invocationCount(EventType event) const {
  // The event is looked up as one key, so only a single-bit value can match; a combined mask gives
  // 0.
  auto found = _dispatchTable.find(static_cast<int>(event));
  return found == _dispatchTable.end() ? 0 : found->second.size();
}

void Control::setEnabled(bool enabled) {
  _enabled = enabled;
  // Clearing the highlight means re-enabling during a touch does not show the control highlighted.
  if (!enabled) _highlighted = false;
}

// Priority runs disabled, then highlighted, then selected, then normal.
Control::State Control::getState() const {
  if (!_enabled) return State::DISABLED;
  if (_highlighted) return State::HIGH_LIGHTED;
  if (_selected) return State::SELECTED;
  return State::NORMAL;
}

bool Control::isTouchInside(Touch* touch) const {
  // The touch point is tested against the content rectangle in the node's own coordinates, from
  // (0,0) to the content size.
  const Vec2 local = convertToNodeSpace(touch->getLocation());
  return Rect(0.f, 0.f, _contentSize.width, _contentSize.height).containsPoint(local);
}

bool Control::onTouchBegan(Touch* touch, Event*) {
  if (!_enabled || !isVisible() || !isRunning() || !isTouchInside(touch)) return false;
  // Any hidden ancestor also refuses the touch.
  for (Node* up = getParent(); up; up = up->getParent())
    if (!up->isVisible()) return false;
  _inside = true;
  _highlighted = true;
  sendActionsForControlEvents(EventType::TOUCH_DOWN);
  return true;
}

void Control::onTouchMoved(Touch* touch, Event*) {
  const bool inside = isTouchInside(touch);
  // Current and previous insideness choose the event: inside and was inside gives DRAG_INSIDE;
  // inside and was outside gives DRAG_ENTER; outside and was inside gives DRAG_EXIT; outside and
  // was outside gives DRAG_OUTSIDE.
  EventType event = inside ? (_inside ? EventType::DRAG_INSIDE : EventType::DRAG_ENTER)
                           : (_inside ? EventType::DRAG_EXIT : EventType::DRAG_OUTSIDE);
  _inside = inside;
  _highlighted = inside;
  sendActionsForControlEvents(event);
}

void Control::onTouchEnded(Touch* touch, Event*) {
  _highlighted = false;
  // The release point alone picks the event, whatever the drag path did before.
  sendActionsForControlEvents(isTouchInside(touch) ? EventType::TOUCH_UP_INSIDE : EventType::TOUCH_UP_OUTSIDE);
}

void Control::onTouchCancelled(Touch*, Event*) {
  _highlighted = false;
  sendActionsForControlEvents(EventType::TOUCH_CANCEL);
}

}  // namespace extension
}  // namespace engine2d
