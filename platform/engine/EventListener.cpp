/*
 * Gives each built-in listener kind its fixed ID and builds every kind. Each constructor sets the
 * generic `_onEvent` that the dispatcher calls to a lambda. That lambda casts the event to its
 * concrete type and forwards it to the matching public callback, skipping any that are unset.
 * Touch listeners leave `_onEvent` empty. Every `create()` follows one pattern: heap allocation,
 * then `autorelease`, returning a raw pointer.
 */
#include "engine/EventListener.h"

namespace engine2d {

// All listeners of one built-in kind share one ID. A custom listener instead takes its event name
// as its ID, as its constructor shows.
const EventListener::ListenerID EventListenerTouchOneByOne::LISTENER_ID = "__touch_one_by_one";
const EventListener::ListenerID EventListenerTouchAllAtOnce::LISTENER_ID = "__touch_all_at_once";
const EventListener::ListenerID EventListenerMouse::LISTENER_ID = "__mouse";
const EventListener::ListenerID EventListenerKeyboard::LISTENER_ID = "__keyboard";
const EventListener::ListenerID EventListenerFocus::LISTENER_ID = "__focus";

EventListenerCustom::EventListenerCustom(const std::string& eventName,
                                         const std::function<void(EventCustom*)>& callback)
    : EventListener(Type::CUSTOM, eventName, nullptr), _onCustomEvent(callback) {
  // The lambda captures `this`, so it lives only as long as the listener. The cast relies on this
  // listener only receiving events of its custom event name.
  _onEvent = [this](Event* event) {
    // An unset callback makes delivery a no-op; `checkAvailable` reports such a listener as
    // unavailable.
    if (_onCustomEvent) _onCustomEvent(static_cast<EventCustom*>(event));
  };
}

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 const std::function<void(EventCustom*)>& callback) {
  auto* listener = new EventListenerCustom(eventName, callback);
  // The caller receives a raw pointer to an autoreleased object, the same in every `create()`
  // below.
  listener->autorelease();
  return listener;
}

// Touch listeners are driven by the dispatcher's touch delivery, not the generic callback.
EventListenerTouchOneByOne::EventListenerTouchOneByOne()
    : EventListener(Type::TOUCH_ONE_BY_ONE, LISTENER_ID, nullptr) {}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
  auto* listener = new EventListenerTouchOneByOne();
  listener->autorelease();
  return listener;
}

EventListenerTouchAllAtOnce::EventListenerTouchAllAtOnce()
    : EventListener(Type::TOUCH_ALL_AT_ONCE, LISTENER_ID, nullptr) {}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create() {
  auto* listener = new EventListenerTouchAllAtOnce();
  listener->autorelease();
  return listener;
}

EventListenerMouse::EventListenerMouse() : EventListener(Type::MOUSE, LISTENER_ID, nullptr) {
  // Mouse event types outside the four handled ones fall to `default` and are dropped. Because
  // `checkAvailable` always answers true, a mouse listener with no callbacks can still be added
  // and does nothing.
  _onEvent = [this](Event* event) {
    auto* mouse = static_cast<EventMouse*>(event);
    switch (mouse->getMouseEventType()) {
      case EventMouse::MouseEventType::MOUSE_DOWN: if (onMouseDown) onMouseDown(event); break;
      case EventMouse::MouseEventType::MOUSE_UP: if (onMouseUp) onMouseUp(event); break;
      case EventMouse::MouseEventType::MOUSE_MOVE: if (onMouseMove) onMouseMove(event); break;
      case EventMouse::MouseEventType::MOUSE_SCROLL: if (onMouseScroll) onMouseScroll(event); break;
      default: break;
    }
  };
}

EventListenerMouse* EventListenerMouse::create() {
  auto* listener = new EventListenerMouse();
  listener->autorelease();
  return listener;
}

EventListenerKeyboard::EventListenerKeyboard() : EventListener(Type::KEYBOARD, LISTENER_ID, nullptr) {
  _onEvent = [this](Event* event) {
    auto* key = static_cast<EventKeyboard*>(event);
    // Pressed events go only to `onKeyPressed` and all others to `onKeyReleased`. Both callbacks
    // get the key code plus the original event.
    if (key->isPressed()) {
      if (onKeyPressed) onKeyPressed(key->getKeyCode(), event);
    } else if (onKeyReleased) {
      onKeyReleased(key->getKeyCode(), event);
    }
  };
}

EventListenerKeyboard* EventListenerKeyboard::create() {
  auto* listener = new EventListenerKeyboard();
  listener->autorelease();
  return listener;
}

EventListenerFocus::EventListenerFocus() : EventListener(Type::FOCUS, LISTENER_ID, nullptr) {
  _onEvent = [this](Event* event) {
    auto* focus = static_cast<EventFocus*>(event);
    // The widget losing focus comes first, then the one gaining it.
    if (onFocusChanged) onFocusChanged(focus->getWidgetLoseFocus(), focus->getWidgetGetFocus());
  };
}

EventListenerFocus* EventListenerFocus::create() {
  auto* listener = new EventListenerFocus();
  listener->autorelease();
  return listener;
}

}  // namespace engine2d
