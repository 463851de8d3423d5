#pragma once
// Listeners of the event dispatcher. Each kind carries public callback members; a listener with
// no callback for what it listens to is not available and cannot be added.
#include <functional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Ref.h"

namespace engine2d {

class Node;

class EventListener : public Ref {
 public:
  enum class Type { UNKNOWN, TOUCH_ONE_BY_ONE, TOUCH_ALL_AT_ONCE, KEYBOARD, MOUSE, ACCELERATION, FOCUS, GAME_CONTROLLER, CUSTOM };
  using ListenerID = std::string;

  Type getType() const { return _type; }
  const ListenerID& getListenerId() const { return _listenerID; }
  virtual bool checkAvailable() = 0;

  void setEnabled(bool enabled) { _isEnabled = enabled; }
  bool isEnabled() const { return _isEnabled; }

  // Dispatcher state, read-only for users.
  bool isRegistered() const { return _isRegistered; }
  bool isPaused() const { return _paused; }
  int getFixedPriority() const { return _fixedPriority; }
  Node* getAssociatedNode() const { return _node; }

 protected:
  EventListener(Type type, const ListenerID& id, std::function<void(Event*)> callback)
      : _type(type), _listenerID(id), _onEvent(std::move(callback)) {}

  Type _type;
  ListenerID _listenerID;
  std::function<void(Event*)> _onEvent;  // generic delivery used by the dispatcher

 private:
  friend class EventDispatcher;
  bool _isEnabled = true;
  bool _isRegistered = false;
  bool _paused = false;
  int _fixedPriority = 0;  // 0: ordered by the scene graph through _node
  Node* _node = nullptr;
};

class EventListenerCustom : public EventListener {
 public:
  static EventListenerCustom* create(const std::string& eventName, const std::function<void(EventCustom*)>& callback);
  bool checkAvailable() override { return static_cast<bool>(_onCustomEvent); }

 private:
  EventListenerCustom(const std::string& eventName, const std::function<void(EventCustom*)>& callback);
  std::function<void(EventCustom*)> _onCustomEvent;
};

class EventListenerTouchOneByOne : public EventListener {
 public:
  static const ListenerID LISTENER_ID;
  static EventListenerTouchOneByOne* create();
  bool checkAvailable() override { return static_cast<bool>(onTouchBegan); }

  // A swallowing listener that claims a touch hides it from every listener after it.
  void setSwallowTouches(bool swallow) { _needSwallow = swallow; }
  bool isSwallowTouches() const { return _needSwallow; }

  // Answers whether this listener claims the touch; only a claimer sees its moves and end.
  std::function<bool(Touch*, Event*)> onTouchBegan;
  std::function<void(Touch*, Event*)> onTouchMoved;
  std::function<void(Touch*, Event*)> onTouchEnded;
  std::function<void(Touch*, Event*)> onTouchCancelled;

 private:
  friend class EventDispatcher;
  EventListenerTouchOneByOne();
  bool _needSwallow = false;
  std::vector<Touch*> _claimedTouches;
};

// A swallowing one-by-one listener handing every phase to the owner's own touch handlers, for
// the controls that claim the touches they are hit by.
template <class Owner>
EventListenerTouchOneByOne* swallowingTouchListener(Owner* owner) {
  auto* listener = EventListenerTouchOneByOne::create();
  listener->setSwallowTouches(true);
  listener->onTouchBegan = [owner](Touch* t, Event* e) { return owner->onTouchBegan(t, e); };
  listener->onTouchMoved = [owner](Touch* t, Event* e) { owner->onTouchMoved(t, e); };
  listener->onTouchEnded = [owner](Touch* t, Event* e) { owner->onTouchEnded(t, e); };
  listener->onTouchCancelled = [owner](Touch* t, Event* e) { owner->onTouchCancelled(t, e); };
  return listener;
}

class EventListenerTouchAllAtOnce : public EventListener {
 public:
  static const ListenerID LISTENER_ID;
  static EventListenerTouchAllAtOnce* create();
  bool checkAvailable() override {
    return onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled;
  }

  std::function<void(const std::vector<Touch*>&, Event*)> onTouchesBegan;
  std::function<void(const std::vector<Touch*>&, Event*)> onTouchesMoved;
  std::function<void(const std::vector<Touch*>&, Event*)> onTouchesEnded;
  std::function<void(const std::vector<Touch*>&, Event*)> onTouchesCancelled;

 private:
  EventListenerTouchAllAtOnce();
};

class EventListenerMouse : public EventListener {
 public:
  static const ListenerID LISTENER_ID;
  static EventListenerMouse* create();
  bool checkAvailable() override { return true; }

  std::function<void(Event*)> onMouseDown;
  std::function<void(Event*)> onMouseUp;
  std::function<void(Event*)> onMouseMove;
  std::function<void(Event*)> onMouseScroll;

 private:
  EventListenerMouse();
};

class EventListenerKeyboard : public EventListener {
 public:
  static const ListenerID LISTENER_ID;
  static EventListenerKeyboard* create();
  bool checkAvailable() override { return onKeyPressed || onKeyReleased; }

  std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
  std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;

 private:
  EventListenerKeyboard();
};

class EventListenerFocus : public EventListener {
 public:
  static const ListenerID LISTENER_ID;
  static EventListenerFocus* create();
  bool checkAvailable() override { return static_cast<bool>(onFocusChanged); }

  std::function<void(ui::Widget*, ui::Widget*)> onFocusChanged;

 private:
  EventListenerFocus();
};

}  // namespace engine2d
