/*
 * Event objects that each carry one input or custom notification to the event dispatcher's
 * listeners. The dispatcher picks the listener list by getType(), sets getCurrentTarget() before
 * each listener's callback and clears it when the dispatch ends, and checks isStopped() after each
 * callback to cut the rest short. Touch events carry a phase code and the touches it applies to.
 * Mouse events keep the previous cursor position so that a move can report its delta. Custom
 * events match listeners by name and pass an untyped pointer through untouched.
 */
#pragma once
// Events handed to listeners by the event dispatcher.
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/Types.h"

namespace engine2d {

class Node;
class Touch;
namespace ui {
class Widget;
}

class Event : public Ref {
 public:
  // dispatchEvent routes only TOUCH, CUSTOM, MOUSE, KEYBOARD and FOCUS to listeners; an event of
  // any other type passes through it without reaching one.
  enum class Type { TOUCH, KEYBOARD, ACCELERATION, MOUSE, FOCUS, GAME_CONTROLLER, CUSTOM };

  explicit Event(Type type) : _type(type) {}
  Type getType() const { return _type; }
  // Listeners after the current one do not see the event.
  void stopPropagation() { _isStopped = true; }
  bool isStopped() const { return _isStopped; }
  // The node of the scene-graph listener being called, null for fixed-priority listeners.
  Node* getCurrentTarget() const { return _currentTarget; }
  void setCurrentTarget(Node* target) { _currentTarget = target; }
  // The dispatcher never clears the flag, so an event sent a second time while still stopped
  // reaches only its first usable listener; reset it before reuse.
  void resetStopped() { _isStopped = false; }

 private:
  Type _type;
  bool _isStopped = false;
  // Not retained; it has meaning only inside a listener callback.
  Node* _currentTarget = nullptr;
};

class EventCustom : public Event {
 public:
  // The name is compared with each custom listener's ID, so only listeners registered under
  // exactly this string are called.
  explicit EventCustom(const std::string& eventName) : Event(Type::CUSTOM), _eventName(eventName) {}
  const std::string& getEventName() const { return _eventName; }
  void setUserData(void* data) { _userData = data; }
  void* getUserData() const { return _userData; }

 private:
  std::string _eventName;
  // Not owned or inspected here; listeners receive the pointer exactly as it was set.
  void* _userData = nullptr;
};

class EventTouch : public Event {
 public:
  static constexpr int MAX_TOUCHES = 15;
  // BEGAN offers each touch to one-by-one listeners to claim; MOVED, ENDED and CANCELLED reach
  // only the listeners that claimed it, and ENDED or CANCELLED drop the claim.
  enum class EventCode { BEGAN = 0, MOVED = 1, ENDED = 2, CANCELLED = 3 };

  EventTouch() : Event(Type::TOUCH) {}
  EventCode getEventCode() const { return _eventCode; }
  void setEventCode(EventCode code) { _eventCode = code; }
  const std::vector<Touch*>& getTouches() const { return _touches; }
  // Copies the list of pointers; the touches themselves are not retained by this event.
  void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

 private:
  EventCode _eventCode = EventCode::BEGAN;
  std::vector<Touch*> _touches;
};

class EventMouse : public Event {
 public:
  // The numbers are the codes the script host hands to mouse handlers.
  enum class MouseEventType { MOUSE_NONE = 0, MOUSE_DOWN = 1, MOUSE_UP = 2, MOUSE_MOVE = 3, MOUSE_SCROLL = 4 };
  enum class MouseButton { BUTTON_UNSET = -1, BUTTON_LEFT = 0, BUTTON_RIGHT = 1, BUTTON_MIDDLE = 2 };

  explicit EventMouse(MouseEventType type) : Event(Type::MOUSE), _mouseEventType(type) {}
  MouseEventType getMouseEventType() const { return _mouseEventType; }

  // GL coordinates of the cursor (origin bottom-left, design units).
  void setCursorPosition(float x, float y) {
    _prevPoint = _point;
    _point.set(x, y);
    // The first position also becomes the previous one, so the first delta is zero rather than the
    // distance from the origin: setting (10, 20) and then (15, 18) gives deltas (0, 0) and then
    // (5, -2).
    if (!_startedMove) { _prevPoint = _point; _startedMove = true; }
  }
  float getCursorX() const { return _point.x; }
  float getCursorY() const { return _point.y; }
  Vec2 getLocation() const { return _point; }
  Vec2 getPreviousLocation() const { return _prevPoint; }
  Vec2 getDelta() const { return _point - _prevPoint; }
  // View coordinates (origin top-left).
  void setLocationInView(const Vec2& p) { _pointInView = p; }
  Vec2 getLocationInView() const { return _pointInView; }

  void setMouseButton(MouseButton button) { _mouseButton = button; }
  MouseButton getMouseButton() const { return _mouseButton; }
  void setScrollData(float x, float y) { _scrollX = x; _scrollY = y; }
  float getScrollX() const { return _scrollX; }
  float getScrollY() const { return _scrollY; }

 private:
  MouseEventType _mouseEventType;
  // Stays BUTTON_UNSET until setMouseButton is called.
  MouseButton _mouseButton = MouseButton::BUTTON_UNSET;
  Vec2 _point, _prevPoint, _pointInView;
  bool _startedMove = false;
  float _scrollX = 0.f, _scrollY = 0.f;
};

class EventKeyboard : public Event {
 public:
  // Key numbers follow the desktop virtual-key scheme (letters and digits are their upper-case
  // ASCII codes), the numbering browser-side game scripts already use.
  enum class KeyCode {
    KEY_NONE = 0,
    KEY_BACK = 6,
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_RETURN = KEY_ENTER,
    KEY_SHIFT = 16,
    KEY_CTRL = 17,
    KEY_ALT = 18,
    KEY_PAUSE = 19,
    KEY_CAPS_LOCK = 20,
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_PG_UP = 33,
    KEY_PG_DOWN = 34,
    KEY_END = 35,
    KEY_HOME = 36,
    KEY_LEFT_ARROW = 37,
    KEY_UP_ARROW = 38,
    KEY_RIGHT_ARROW = 39,
    KEY_DOWN_ARROW = 40,
    KEY_INSERT = 45,
    KEY_DELETE = 46,
    KEY_0 = 48, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
    KEY_A = 65, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    KEY_KP_0 = 96, KEY_KP_1, KEY_KP_2, KEY_KP_3, KEY_KP_4, KEY_KP_5, KEY_KP_6, KEY_KP_7, KEY_KP_8,
    KEY_KP_9, KEY_KP_MULTIPLY, KEY_KP_PLUS, KEY_KP_ENTER, KEY_KP_MINUS, KEY_KP_DECIMAL, KEY_KP_DIVIDE,
    KEY_F1 = 112, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11,
    KEY_F12,
    KEY_NUM_LOCK = 144,
    KEY_SCROLL_LOCK = 145,
    KEY_SEMICOLON = 186,
    KEY_EQUAL = 187,
    KEY_COMMA = 188,
    KEY_MINUS = 189,
    KEY_PERIOD = 190,
    KEY_SLASH = 191,
    KEY_GRAVE = 192,
    KEY_LEFT_BRACKET = 219,
    KEY_BACK_SLASH = 220,
    KEY_RIGHT_BRACKET = 221,
    KEY_APOSTROPHE = 222,
  };

  EventKeyboard(KeyCode keyCode, bool isPressed)
      : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed) {}
  KeyCode getKeyCode() const { return _keyCode; }
  bool isPressed() const { return _isPressed; }

 private:
  KeyCode _keyCode;
  bool _isPressed;
};

class EventFocus : public Event {
 public:
  // Both widget pointers are stored as given, without being retained.
  EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
      : Event(Type::FOCUS), _widgetLoseFocus(widgetLoseFocus), _widgetGetFocus(widgetGetFocus) {}
  ui::Widget* getWidgetLoseFocus() const { return _widgetLoseFocus; }
  ui::Widget* getWidgetGetFocus() const { return _widgetGetFocus; }

 private:
  ui::Widget* _widgetLoseFocus;
  ui::Widget* _widgetGetFocus;
};

}  // namespace engine2d
