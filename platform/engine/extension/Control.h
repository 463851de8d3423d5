#pragma once
// A touchable layer that sends control events to registered (target, action) pairs. Each event
// bit has its own invocation list, called in registration order; targets are not retained: the
// code that registers one keeps it alive while it is registered.
#include <map>
#include <vector>

#include "engine/Node.h"

namespace engine2d {

class Event;
class EventListenerTouchOneByOne;
class Touch;

namespace extension {

class Control : public Layer {
 public:
  enum class EventType {
    TOUCH_DOWN = 1 << 0,
    DRAG_INSIDE = 1 << 1,
    DRAG_OUTSIDE = 1 << 2,
    DRAG_ENTER = 1 << 3,
    DRAG_EXIT = 1 << 4,
    TOUCH_UP_INSIDE = 1 << 5,
    TOUCH_UP_OUTSIDE = 1 << 6,
    TOUCH_CANCEL = 1 << 7,
    VALUE_CHANGED = 1 << 8
  };
  enum class State { NORMAL = 1 << 0, HIGH_LIGHTED = 1 << 1, DISABLED = 1 << 2, SELECTED = 1 << 3 };
  using Handler = void (Ref::*)(Ref* sender, EventType event);
  static constexpr int kEventCount = 9;

  static Control* create();
  Control();
  ~Control() override;
  bool init() override;

  // Calls, for every bit of the mask, each invocation registered for that event.
  virtual void sendActionsForControlEvents(EventType events);
  void addTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
  // For every bit of the mask: removes the invocations of the target (any target when it is
  // null) with the action (any action when it is null); both null empties the list.
  void removeTargetWithActionForControlEvents(Ref* target, Handler action, EventType events);
  // Invocations registered for one event bit.
  std::size_t invocationCount(EventType event) const;

  virtual void setEnabled(bool enabled);
  bool isEnabled() const { return _enabled; }
  virtual void setSelected(bool selected) { _selected = selected; }
  bool isSelected() const { return _selected; }
  virtual void setHighlighted(bool highlighted) { _highlighted = highlighted; }
  bool isHighlighted() const { return _highlighted; }
  State getState() const;
  bool isTouchInside(Touch* touch) const;

  virtual bool onTouchBegan(Touch* touch, Event* event);
  virtual void onTouchMoved(Touch* touch, Event* event);
  virtual void onTouchEnded(Touch* touch, Event* event);
  virtual void onTouchCancelled(Touch* touch, Event* event);

 private:
  struct Invocation {
    Ref* target;
    Handler action;
  };
  std::map<int, std::vector<Invocation>> _dispatchTable;
  bool _enabled = true;
  bool _selected = false;
  bool _highlighted = false;
  bool _inside = false;
  EventListenerTouchOneByOne* _touchListener = nullptr;
};

inline Control::EventType operator|(Control::EventType a, Control::EventType b) {
  return static_cast<Control::EventType>(static_cast<int>(a) | static_cast<int>(b));
}

}  // namespace extension
}  // namespace engine2d
