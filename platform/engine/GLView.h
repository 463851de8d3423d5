#pragma once
// The game window. GLView holds what does not depend on the window system (frame size, design
// resolution, visible area, turning pointer input into touch and mouse events); GLViewImpl is the
// window itself, on GLFW with an OpenGL context.
#include <deque>
#include <map>
#include <string>

#include "engine/Event.h"
#include "engine/Ref.h"
#include "engine/Types.h"

struct GLFWwindow;

namespace engine2d {

class Touch;

struct GLContextAttrs {
  int redBits;
  int greenBits;
  int blueBits;
  int alphaBits;
  int depthBits;
  int stencilBits;
};

enum class ResolutionPolicy { EXACT_FIT, NO_BORDER, SHOW_ALL, FIXED_HEIGHT, FIXED_WIDTH, UNKNOWN };

class GLView : public Ref {
 public:
  // Attributes for windows made from now on.
  static void setGLContextAttrs(GLContextAttrs& attrs);
  static GLContextAttrs getGLContextAttrs();
  // Work that a window's first frames will want done, started as a window begins to open (while
  // the window system and GL take their time): each task once per window opened, in the order
  // added. Tasks are plain functions that only post work elsewhere.
  static void addWindowOpeningTask(void (*task)());

  virtual void end() = 0;
  virtual bool isOpenGLReady() = 0;
  virtual void swapBuffers() = 0;
  // Takes the window system's events and delivers them, and any held before, in the order they
  // came.
  virtual void pollEvents() {}
  // Takes the window system's events and holds them, undelivered (nothing runs script): the
  // window's close is seen while a script holds the engine thread, and the input, resizes and
  // iconifies that came meanwhile reach the game after the script returns, in order.
  virtual void pollEventsHoldingInput() {}
  virtual bool windowShouldClose() { return false; }
  virtual void setIMEKeyboardState(bool open) { (void)open; }
  // Fills the whole frame with the colour.
  virtual void clear(const Color4F& color) { (void)color; }

  // The frame: the window's size in screen units.
  virtual void setFrameSize(float width, float height);
  const Size& getFrameSize() const { return _frameSize; }
  float getFrameZoomFactor() const { return _frameZoomFactor; }
  // Window pixels per frame unit: the zoom, lowered where the window at that zoom would not fit
  // on the screen (a tall portrait frame on a landscape screen), so that all of the frame shows.
  float getFrameScale() const { return _frameZoomFactor * _screenFit; }

  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  // The frame size until a design resolution is set.
  const Size& getDesignResolutionSize() const { return _designResolutionSize; }
  ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  Rect getVisibleRect() const { return Rect(getVisibleOrigin(), getVisibleSize()); }
  float getScaleX() const { return _scaleX; }
  float getScaleY() const { return _scaleY; }
  // Where the design area lies in the frame (frame units, origin top-left).
  const Rect& getViewPortRect() const { return _viewPortRect; }

  void setViewName(const std::string& name) { _viewName = name; }
  const std::string& getViewName() const { return _viewName; }

  // Pointer input in frame units, origin top-left. Each becomes an EventTouch for the director's
  // event dispatcher. Unknown ids in move/end/cancel are ignored. A touch that begins off the
  // attached text input first ends its editing (TextInput::pressAt).
  void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
  void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
  void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
  void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);
  // Mouse input in frame units, origin top-left.
  void handleMouseButton(EventMouse::MouseButton button, bool pressed, float x, float y);
  void handleMouseMove(float x, float y);
  void handleMouseScroll(float x, float y, float scrollX, float scrollY);
  // A key press or release for the keyboard listeners; a press (or repeat) of Backspace or Return
  // also goes to the attached text input (TextInput).
  void handleKey(EventKeyboard::KeyCode key, bool pressed);
  // A typed character (a Unicode code point), for the attached text input.
  void handleChar(unsigned int codePoint);

  // Frame point to view point (design units, origin top-left).
  Vec2 frameToView(float x, float y) const;

 protected:
  GLView();
  ~GLView() override;
  void updateDesignResolution();
  void handleTouches(EventTouch::EventCode code, int num, intptr_t ids[], float xs[], float ys[]);

  std::string _viewName;
  Size _frameSize;
  float _frameZoomFactor = 1.f;
  float _screenFit = 1.f;  // at most 1
  Size _designResolutionSize;
  ResolutionPolicy _resolutionPolicy = ResolutionPolicy::UNKNOWN;
  float _scaleX = 1.f, _scaleY = 1.f;
  Rect _viewPortRect;
  std::map<intptr_t, Touch*> _touches;  // touches that began and have not ended
  float _cursorX = 0.f, _cursorY = 0.f;
};

class GLViewImpl : public GLView {
 public:
  // Null when no window can be opened (no display, no GL).
  static GLViewImpl* create(const std::string& viewName);
  static GLViewImpl* createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor = 1.f);

  void end() override;
  bool isOpenGLReady() override { return _window != nullptr; }
  void swapBuffers() override;
  void pollEvents() override;
  void pollEventsHoldingInput() override;
  bool windowShouldClose() override;
  void clear(const Color4F& color) override;
  void setFrameSize(float width, float height) override;

  GLFWwindow* getWindow() const { return _window; }
  // The window's size as the window system reports it.
  Size getWindowSize() const;

 protected:
  GLViewImpl() = default;
  ~GLViewImpl() override;
  bool initWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor);

 private:
  // One event of the window system, as its callback got it. The callbacks only queue events:
  // they run inside the window system's event processing, which must not be entered again, and
  // a listener run from there could run script for as long as it likes.
  struct WindowEvent {
    enum class Type { kMouseButton, kCursor, kScroll, kKey, kChar, kIconify, kWindowSize };
    Type type;
    int a = 0;  // the button, key, code point or iconified flag
    int b = 0;  // the action
    double x = 0, y = 0;  // the cursor (for a button: where it was then) or the scroll offsets
  };
  void queueEvent(const WindowEvent& event);
  // Takes the window system's events into the queue; nothing when already inside its processing.
  void takeEvents();
  // Delivers the queued events in order, also those queued while a listener runs.
  void deliverEvents();
  void deliver(const WindowEvent& event);

  static GLViewImpl* fromWindow(GLFWwindow* window);
  static void onMouseButton(GLFWwindow* window, int button, int action, int mods);
  static void onCursorPos(GLFWwindow* window, double x, double y);
  static void onScroll(GLFWwindow* window, double x, double y);
  static void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);
  static void onChar(GLFWwindow* window, unsigned int codePoint);
  static void onIconify(GLFWwindow* window, int iconified);
  static void onWindowSize(GLFWwindow* window, int width, int height);
  // Sets the screen fit for a frame of this size at the zoom, from the screen's work area.
  void fitToScreen(float width, float height);

  GLFWwindow* _window = nullptr;
  std::deque<WindowEvent> _events;  // taken from the window system, not yet delivered
  bool _takingEvents = false;       // inside the window system's event processing
  bool _delivering = false;         // deliverEvents runs (a listener may run script)
  bool _captured = false;  // left button down: the pointer is a touch
};

}  // namespace engine2d
