/*
 * Turns GLFW window callbacks into the engine's touch, mouse and keyboard events, and maps frame
 * coordinates onto the design resolution. The static callbacks only queue a WindowEvent.
 * takeEvents fills that queue through glfwPollEvents, and deliverEvents empties it through
 * deliver. While the left button is held, deliver turns it into one touch with id 0, and it passes
 * every pointer event on as a mouse event as well. GLView keeps the scales and viewport that
 * updateDesignResolution derives from the frame and design sizes, and frameToView applies them to
 * each pointer position. The frame scale (zoom times screen fit) converts between window pixels
 * and frame units in both directions.
 */
#include "engine/GLView.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Log.h"
#include "engine/TextInput.h"
#include "engine/Touch.h"

namespace engine2d {
namespace {
// Defaults are 8 bits for each colour channel and for alpha, a 24-bit depth buffer and an 8-bit
// stencil buffer; initWithRect reads them into the window hints.
GLContextAttrs g_contextAttrs{8, 8, 8, 8, 24, 8};
bool g_glfwReady = false;

// The window system stays up for the rest of the process once started. A virtual X server
// resets when its last client leaves and refuses connections meanwhile, so a failed start is
// retried for a bounded moment.
bool startWindowSystem() {
  if (g_glfwReady) return true;
  // At most 20 tries with 100 ms between them, so a start that keeps failing waits about 1.9 s;
  // once glfwInit succeeds the flag stays set and glfwInit is not called again.
  for (int attempt = 0; attempt < 20 && !g_glfwReady; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_glfwReady = glfwInit() == GLFW_TRUE;
  }
  return g_glfwReady;
}

// Dispatch is synchronous, so callers may pass events that live on their own stack.
void dispatch(Event* event) { Director::getInstance()->getEventDispatcher()->dispatchEvent(event); }

// Letters and digits keep their value; F-keys and keypad digits are offsets from the first key of
// each range, so GLFW_KEY_F3 gives KEY_F1 + 2. Left and right modifiers become one code, and any
// unlisted key becomes KEY_NONE, which is still dispatched.
EventKeyboard::KeyCode keyFromGlfw(int key) {
  using K = EventKeyboard::KeyCode;
  if ((key >= GLFW_KEY_A && key <= GLFW_KEY_Z) || (key >= GLFW_KEY_0 && key <= GLFW_KEY_9))
    return static_cast<K>(key);  // same numbers in both schemes
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) return static_cast<K>(static_cast<int>(K::KEY_F1) + key - GLFW_KEY_F1);
  if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9)
    return static_cast<K>(static_cast<int>(K::KEY_KP_0) + key - GLFW_KEY_KP_0);
  switch (key) {
    case GLFW_KEY_SPACE: return K::KEY_SPACE;
    case GLFW_KEY_APOSTROPHE: return K::KEY_APOSTROPHE;
    case GLFW_KEY_COMMA: return K::KEY_COMMA;
    case GLFW_KEY_MINUS: return K::KEY_MINUS;
    case GLFW_KEY_PERIOD: return K::KEY_PERIOD;
    case GLFW_KEY_SLASH: return K::KEY_SLASH;
    case GLFW_KEY_SEMICOLON: return K::KEY_SEMICOLON;
    case GLFW_KEY_EQUAL: return K::KEY_EQUAL;
    case GLFW_KEY_LEFT_BRACKET: return K::KEY_LEFT_BRACKET;
    case GLFW_KEY_BACKSLASH: return K::KEY_BACK_SLASH;
    case GLFW_KEY_RIGHT_BRACKET: return K::KEY_RIGHT_BRACKET;
    case GLFW_KEY_GRAVE_ACCENT: return K::KEY_GRAVE;
    case GLFW_KEY_ESCAPE: return K::KEY_ESCAPE;
    case GLFW_KEY_ENTER: return K::KEY_ENTER;
    case GLFW_KEY_TAB: return K::KEY_TAB;
    case GLFW_KEY_BACKSPACE: return K::KEY_BACKSPACE;
    case GLFW_KEY_INSERT: return K::KEY_INSERT;
    case GLFW_KEY_DELETE: return K::KEY_DELETE;
    case GLFW_KEY_RIGHT: return K::KEY_RIGHT_ARROW;
    case GLFW_KEY_LEFT: return K::KEY_LEFT_ARROW;
    case GLFW_KEY_DOWN: return K::KEY_DOWN_ARROW;
    case GLFW_KEY_UP: return K::KEY_UP_ARROW;
    case GLFW_KEY_PAGE_UP: return K::KEY_PG_UP;
    case GLFW_KEY_PAGE_DOWN: return K::KEY_PG_DOWN;
    case GLFW_KEY_HOME: return K::KEY_HOME;
    case GLFW_KEY_END: return K::KEY_END;
    case GLFW_KEY_CAPS_LOCK: return K::KEY_CAPS_LOCK;
    case GLFW_KEY_SCROLL_LOCK: return K::KEY_SCROLL_LOCK;
    case GLFW_KEY_NUM_LOCK: return K::KEY_NUM_LOCK;
    case GLFW_KEY_PAUSE: return K::KEY_PAUSE;
    case GLFW_KEY_KP_DECIMAL: return K::KEY_KP_DECIMAL;
    case GLFW_KEY_KP_DIVIDE: return K::KEY_KP_DIVIDE;
    case GLFW_KEY_KP_MULTIPLY: return K::KEY_KP_MULTIPLY;
    case GLFW_KEY_KP_SUBTRACT: return K::KEY_KP_MINUS;
    case GLFW_KEY_KP_ADD: return K::KEY_KP_PLUS;
    case GLFW_KEY_KP_ENTER: return K::KEY_KP_ENTER;
    case GLFW_KEY_LEFT_SHIFT: case GLFW_KEY_RIGHT_SHIFT: return K::KEY_SHIFT;
    case GLFW_KEY_LEFT_CONTROL: case GLFW_KEY_RIGHT_CONTROL: return K::KEY_CTRL;
    case GLFW_KEY_LEFT_ALT: case GLFW_KEY_RIGHT_ALT: return K::KEY_ALT;
    default: return K::KEY_NONE;
  }
}

// Installed before glfwInit, so failures of the start itself are logged too.
void onGlfwError(int code, const char* description) { log("GLFW error %d: %s", code, description); }
}  // namespace

// Only windows created afterwards use them, because initWithRect reads them when it sets the
// hints.
void GLView::setGLContextAttrs(GLContextAttrs& attrs) { g_contextAttrs = attrs; }
GLContextAttrs GLView::getGLContextAttrs() { return g_contextAttrs; }

GLView::GLView() = default;

GLView::~GLView() {
  // Releases touches that are still in progress; ended and cancelled touches were already released
  // in handleTouches.
  for (auto& [id, touch] : _touches) touch->release();
}

void GLView::setFrameSize(float width, float height) {
  _frameSize = Size(width, height);
  // Until a policy is set, the design size follows the frame, so the scale stays 1 and the
  // viewport covers the frame.
  if (_resolutionPolicy == ResolutionPolicy::UNKNOWN) _designResolutionSize = _frameSize;
  updateDesignResolution();
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  // The negated comparisons reject NaN as well as zero and negative sizes; a rejected call leaves
  // the previous design and policy in place.
  if (!(width > 0.f) || !(height > 0.f) || policy == ResolutionPolicy::UNKNOWN) return;
  _designResolutionSize = Size(width, height);
  _resolutionPolicy = policy;
  updateDesignResolution();
}

void GLView::updateDesignResolution() {
  Size& design = _designResolutionSize;
  // With any size zero or NaN, the scale falls back to 1 and the viewport is the whole frame, so
  // frameToView never divides by zero.
  if (!(design.width > 0.f) || !(design.height > 0.f) || !(_frameSize.width > 0.f) || !(_frameSize.height > 0.f)) {
    _scaleX = _scaleY = 1.f;
    _viewPortRect = Rect(0.f, 0.f, _frameSize.width, _frameSize.height);
    return;
  }
  _scaleX = _frameSize.width / design.width;
  _scaleY = _frameSize.height / design.height;
  // Example with a 960x640 frame and a 480x480 design: scaleX is 2 and scaleY is 1.333. SHOW_ALL
  // takes 1.333. NO_BORDER takes 2. FIXED_HEIGHT keeps 1.333 and widens the design to
  // ceil(960/1.333) = 720. EXACT_FIT falls to default and keeps the two different scales.
  switch (_resolutionPolicy) {
    case ResolutionPolicy::NO_BORDER: _scaleX = _scaleY = std::max(_scaleX, _scaleY); break;
    case ResolutionPolicy::SHOW_ALL: _scaleX = _scaleY = std::min(_scaleX, _scaleY); break;
    case ResolutionPolicy::FIXED_HEIGHT:
      _scaleX = _scaleY;
      // design refers to the member, so the widened width persists and getVisibleSize returns it.
      design.width = std::ceil(_frameSize.width / _scaleX);
      break;
    case ResolutionPolicy::FIXED_WIDTH:
      _scaleY = _scaleX;
      design.height = std::ceil(_frameSize.height / _scaleY);
      break;
    default: break;
  }
  const float w = design.width * _scaleX, h = design.height * _scaleY;
  // The design area is centred in the frame. SHOW_ALL in the example gives (160, 0, 640, 640);
  // NO_BORDER gives (0, -160, 960, 960), where the negative origin marks the part that is cropped.
  _viewPortRect = Rect((_frameSize.width - w) / 2.f, (_frameSize.height - h) / 2.f, w, h);
}

Size GLView::getVisibleSize() const {
  // Under NO_BORDER only part of the design shows. In the example, 960/2 by 640/2 gives 480x320
  // visible, and getVisibleOrigin returns (0, 80).
  if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
    return Size(_frameSize.width / _scaleX, _frameSize.height / _scaleY);
  return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const {
  if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
    const Size visible = getVisibleSize();
    return Vec2((_designResolutionSize.width - visible.width) / 2.f,
                (_designResolutionSize.height - visible.height) / 2.f);
  }
  return Vec2::ZERO;
}

Vec2 GLView::frameToView(float x, float y) const {
  // Subtracts the viewport origin, then divides by the scale. With SHOW_ALL in the example, frame
  // point (480, 320) becomes ((480-160)/1.333, 320/1.333) = (240, 240).
  return Vec2((x - _viewPortRect.origin.x) / _scaleX, (y - _viewPortRect.origin.y) / _scaleY);
}

void GLView::handleTouches(EventTouch::EventCode code, int num, intptr_t ids[], float xs[], float ys[]) {
  std::vector<Touch*> touches;
  // BEGAN skips ids that are already active, and any new ones once MAX_TOUCHES are held; the map
  // holds the new Touch's only reference. Other codes update known ids only and drop unknown ones.
  for (int i = 0; i < num; ++i) {
    const Vec2 p = frameToView(xs[i], ys[i]);
    auto it = _touches.find(ids[i]);
    if (code == EventTouch::EventCode::BEGAN) {
      if (it != _touches.end() || _touches.size() >= static_cast<std::size_t>(EventTouch::MAX_TOUCHES)) continue;
      Touch* touch = new Touch();
      touch->setTouchInfo(static_cast<int>(ids[i]), p.x, p.y);
      _touches.emplace(ids[i], touch);
      touches.push_back(touch);
    } else if (it != _touches.end()) {
      // Keeps the touch's id and updates only its location.
      it->second->setTouchInfo(it->second->getID(), p.x, p.y);
      touches.push_back(it->second);
    }
  }
  // When every id was skipped, nothing is dispatched.
  if (touches.empty()) return;
  const bool finishing = code == EventTouch::EventCode::ENDED || code == EventTouch::EventCode::CANCELLED;
  if (finishing) {
    // Ended ids leave the map before dispatch, so a listener that feeds new touches sees them
    // gone; the vector keeps the objects reachable until they are released after dispatch.
    for (int i = 0; i < num; ++i) _touches.erase(ids[i]);
  }
  EventTouch event;
  event.setEventCode(code);
  event.setTouches(touches);
  retain();  // a listener may close the window
  // A click elsewhere ends the editing of the text input that has the keyboard, before the touch
  // reaches what it lands on (which may be another input taking the keyboard).
  if (code == EventTouch::EventCode::BEGAN)
    for (Touch* touch : touches) TextInput::pressAt(touch->getLocation());
  dispatch(&event);
  if (finishing)
    for (Touch* touch : touches) touch->release();
  release();
}

void GLView::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]) {
  handleTouches(EventTouch::EventCode::BEGAN, num, ids, xs, ys);
}
void GLView::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]) {
  handleTouches(EventTouch::EventCode::MOVED, num, ids, xs, ys);
}
void GLView::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]) {
  handleTouches(EventTouch::EventCode::ENDED, num, ids, xs, ys);
}
void GLView::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]) {
  handleTouches(EventTouch::EventCode::CANCELLED, num, ids, xs, ys);
}

namespace {
// Sets the location in view units, origin top-left, plus the cursor position the director converts
// to GL coordinates.
void fillMouse(EventMouse& event, const GLView& view, float x, float y) {
  const Vec2 inView = view.frameToView(x, y);
  const Vec2 gl = Director::getInstance()->convertToGL(inView);
  event.setLocationInView(inView);
  event.setCursorPosition(gl.x, gl.y);
}
}  // namespace

void GLView::handleMouseButton(EventMouse::MouseButton button, bool pressed, float x, float y) {
  // Records the last pointer position in frame units, because GLFW scroll events carry only
  // offsets and handleMouseScroll is given this position.
  _cursorX = x;
  _cursorY = y;
  EventMouse event(pressed ? EventMouse::MouseEventType::MOUSE_DOWN : EventMouse::MouseEventType::MOUSE_UP);
  fillMouse(event, *this, x, y);
  event.setMouseButton(button);
  dispatch(&event);
}

void GLView::handleMouseMove(float x, float y) {
  _cursorX = x;
  _cursorY = y;
  EventMouse event(EventMouse::MouseEventType::MOUSE_MOVE);
  fillMouse(event, *this, x, y);
  dispatch(&event);
}

void GLView::handleMouseScroll(float x, float y, float scrollX, float scrollY) {
  EventMouse event(EventMouse::MouseEventType::MOUSE_SCROLL);
  fillMouse(event, *this, x, y);
  event.setScrollData(scrollX, scrollY);
  dispatch(&event);
}

// Listeners see the key before the text input acts on it; pressed is true for repeats too, because
// deliver passes anything but GLFW_RELEASE.
void GLView::handleKey(EventKeyboard::KeyCode key, bool pressed) {
  EventKeyboard event(key, pressed);
  retain();  // a listener may close the window
  dispatch(&event);
  if (pressed) {
    if (key == EventKeyboard::KeyCode::KEY_BACKSPACE) TextInput::deleteBackward();
    else if (key == EventKeyboard::KeyCode::KEY_ENTER || key == EventKeyboard::KeyCode::KEY_KP_ENTER)
      TextInput::sendReturn();
  }
  release();
}

// No keyboard event is dispatched; the code point goes only to the text input.
void GLView::handleChar(unsigned int codePoint) { TextInput::insertCodePoint(codePoint); }

// ---- GLFW window ----

GLViewImpl* GLViewImpl::create(const std::string& viewName) {
  // 960x640 frame at zoom 1.
  return createWithRect(viewName, Rect(0.f, 0.f, 960.f, 640.f), 1.f);
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor) {
  auto* view = new GLViewImpl();
  // On failure the only reference is released and null is returned. On success the view is
  // autoreleased, so a caller must retain it to keep it.
  if (!view->initWithRect(viewName, rect, frameZoomFactor)) {
    view->release();
    return nullptr;
  }
  view->autorelease();
  return view;
}

namespace {
// A function-local static, so the list exists before any caller that adds a task during static
// initialisation.
std::vector<void (*)()>& windowOpeningTasks() {
  static std::vector<void (*)()> tasks;
  return tasks;
}
}  // namespace

void GLView::addWindowOpeningTask(void (*task)()) {
  auto& tasks = windowOpeningTasks();
  // Null and duplicate tasks are ignored, so a task added twice still runs once per window.
  if (task && std::find(tasks.begin(), tasks.end(), task) == tasks.end()) tasks.push_back(task);
}

bool GLViewImpl::initWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor) {
  // The negated test also rejects NaN sizes.
  if (!(rect.size.width >= 1.f) || !(rect.size.height >= 1.f)) {
    log("GLViewImpl: invalid window size %gx%g", rect.size.width, rect.size.height);
    return false;
  }
  // A zoom that is zero, negative or NaN becomes 1.
  if (!(frameZoomFactor > 0.f)) frameZoomFactor = 1.f;
  // Tasks run before glfwInit and window creation, so the work they post overlaps the window
  // system's start.
  for (void (*task)() : windowOpeningTasks()) task();
  glfwSetErrorCallback(onGlfwError);
  if (!startWindowSystem()) {
    log("GLViewImpl: cannot start the window system");
    return false;
  }
  _viewName = viewName;
  _frameZoomFactor = frameZoomFactor;
  const GLContextAttrs& a = g_contextAttrs;
  // Resets hints, so hints set for an earlier window do not carry over.
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_RED_BITS, a.redBits);
  glfwWindowHint(GLFW_GREEN_BITS, a.greenBits);
  glfwWindowHint(GLFW_BLUE_BITS, a.blueBits);
  glfwWindowHint(GLFW_ALPHA_BITS, a.alphaBits);
  glfwWindowHint(GLFW_DEPTH_BITS, a.depthBits);
  glfwWindowHint(GLFW_STENCIL_BITS, a.stencilBits);
  // Must come before the size is computed, because getFrameScale uses the screen fit. A 640x1136
  // frame at zoom 1 on a 1920x1040 work area gives fit min(3, 0.9155), so the window is 586x1040.
  fitToScreen(rect.size.width, rect.size.height);
  const int width = static_cast<int>(std::lround(rect.size.width * getFrameScale()));
  const int height = static_cast<int>(std::lround(rect.size.height * getFrameScale()));
  _window = glfwCreateWindow(width, height, viewName.c_str(), nullptr, nullptr);
  if (!_window) {
    log("GLViewImpl: cannot open a %dx%d window", width, height);
    return false;
  }
  // Lets the static callbacks find this view through fromWindow.
  glfwSetWindowUserPointer(_window, this);
  glfwMakeContextCurrent(_window);
  glfwSwapInterval(0);  // the run loop paces frames itself
  glfwSetMouseButtonCallback(_window, onMouseButton);
  glfwSetCursorPosCallback(_window, onCursorPos);
  glfwSetScrollCallback(_window, onScroll);
  glfwSetKeyCallback(_window, onKey);
  glfwSetCharCallback(_window, onChar);
  glfwSetWindowIconifyCallback(_window, onIconify);
  glfwSetWindowSizeCallback(_window, onWindowSize);
  // The frame stays in the requested units, not in window pixels. The base version is called so
  // the new window is not resized again.
  GLView::setFrameSize(rect.size.width, rect.size.height);
  return true;
}

GLViewImpl::~GLViewImpl() {
  if (_window) {
    glfwDestroyWindow(_window);
    _window = nullptr;
  }
}

void GLViewImpl::end() {
  // Only flags the window; the run loop sees the close through windowShouldClose.
  if (_window) glfwSetWindowShouldClose(_window, GLFW_TRUE);
}

void GLViewImpl::swapBuffers() {
  if (_window) glfwSwapBuffers(_window);
}

void GLViewImpl::pollEvents() {
  takeEvents();
  deliverEvents();
}

void GLViewImpl::pollEventsHoldingInput() { takeEvents(); }

void GLViewImpl::takeEvents() {
  // glfwPollEvents must not be entered from inside its own callbacks, so a nested call returns at
  // once.
  if (!_window || _takingEvents) return;
  _takingEvents = true;
  glfwPollEvents();
  _takingEvents = false;
}

void GLViewImpl::queueEvent(const WindowEvent& event) {
  // Every one, pointer moves too: a drag's path is what a scroll view follows.
  _events.push_back(event);
}

void GLViewImpl::deliverEvents() {
  // A listener that asks for events again (a nested loop) leaves them to this delivery, in order.
  if (_delivering) return;
  _delivering = true;
  retain();  // a listener may close the window
  // The queue is checked again on each pass, so events queued while a listener runs are delivered
  // in this same loop; the loop stops once the window is gone.
  while (!_events.empty() && _window) {
    // Copied before the pop, because deliver may queue more events.
    const WindowEvent event = _events.front();
    _events.pop_front();
    deliver(event);
  }
  _delivering = false;
  release();
}

void GLViewImpl::deliver(const WindowEvent& event) {
  using Type = WindowEvent::Type;
  switch (event.type) {
    case Type::kMouseButton: {
      // Window pixels become frame units by dividing by the frame scale.
      const float x = static_cast<float>(event.x) / getFrameScale();
      const float y = static_cast<float>(event.y) / getFrameScale();
      const bool pressed = event.b == GLFW_PRESS;
      // The left button acts as a single touch with id 0. _captured pairs each begin with one end,
      // so a release without a seen press starts no touch end.
      if (event.a == GLFW_MOUSE_BUTTON_LEFT) {
        intptr_t id = 0;
        float xs[1] = {x}, ys[1] = {y};
        if (pressed && !_captured) {
          _captured = true;
          handleTouchesBegin(1, &id, xs, ys);
        } else if (!pressed && _captured) {
          _captured = false;
          handleTouchesEnd(1, &id, xs, ys);
        }
      }
      // Buttons other than left, right and middle become BUTTON_UNSET; the left button also gets a
      // mouse event after its touch event.
      EventMouse::MouseButton which = EventMouse::MouseButton::BUTTON_UNSET;
      if (event.a == GLFW_MOUSE_BUTTON_LEFT) which = EventMouse::MouseButton::BUTTON_LEFT;
      else if (event.a == GLFW_MOUSE_BUTTON_RIGHT) which = EventMouse::MouseButton::BUTTON_RIGHT;
      else if (event.a == GLFW_MOUSE_BUTTON_MIDDLE) which = EventMouse::MouseButton::BUTTON_MIDDLE;
      handleMouseButton(which, pressed, x, y);
      break;
    }
    case Type::kCursor: {
      const float x = static_cast<float>(event.x) / getFrameScale();
      const float y = static_cast<float>(event.y) / getFrameScale();
      // Moves become touch moves only while the left button is held.
      if (_captured) {
        intptr_t id = 0;
        float xs[1] = {x}, ys[1] = {y};
        handleTouchesMove(1, &id, xs, ys);
      }
      handleMouseMove(x, y);
      break;
    }
    case Type::kScroll:
      // The position is the last one recorded, in frame units; the offsets pass on unscaled.
      handleMouseScroll(_cursorX, _cursorY, static_cast<float>(event.x), static_cast<float>(event.y));
      break;
    case Type::kKey: handleKey(keyFromGlfw(event.a), event.b != GLFW_RELEASE); break;
    case Type::kChar: handleChar(static_cast<unsigned int>(event.a)); break;
    case Type::kIconify:
      // The Application may be null, and then the iconify is dropped.
      if (Application* app = Application::getInstance()) app->onWindowIconified(event.a == GLFW_TRUE);
      break;
    case Type::kWindowSize: {
      // The window system may give the window another size than asked (a window manager keeps it
      // on the screen, a user drags its edge): the frame follows, so that the design resolution
      // maps onto the window as it is and no part of the scene lies outside it. An event can be
      // older than the size last asked for, so the window's size is read as it is now.
      int width = 0, height = 0;
      glfwGetWindowSize(_window, &width, &height);
      if (width <= 0 || height <= 0) break;
      const float scale = getFrameScale();
      const Size& frame = getFrameSize();
      // Compares rounded frame times scale with the window size, so a resize this view asked for
      // itself changes nothing.
      if (std::lround(frame.width * scale) == width && std::lround(frame.height * scale) == height) break;
      // The base version is called so the window is not resized again and the screen fit stays as
      // it is.
      GLView::setFrameSize(width / scale, height / scale);
      break;
    }
  }
}

// A view without a window counts as closed.
bool GLViewImpl::windowShouldClose() { return !_window || glfwWindowShouldClose(_window); }

void GLViewImpl::clear(const Color4F& color) {
  if (!_window) return;
  // The context is made current before any GL call. The viewport uses the framebuffer size, which
  // can differ from the window size on scaled displays.
  glfwMakeContextCurrent(_window);
  int width = 0, height = 0;
  glfwGetFramebufferSize(_window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(color.r, color.g, color.b, color.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GLViewImpl::setFrameSize(float width, float height) {
  // NaN sizes and sizes under 1 are ignored.
  if (!(width >= 1.f) || !(height >= 1.f)) return;
  fitToScreen(width, height);
  GLView::setFrameSize(width, height);
  // The window becomes the rounded frame size times the new frame scale, e.g. 640x1136 at fit
  // 0.9155 gives 586x1040.
  if (_window)
    glfwSetWindowSize(_window, static_cast<int>(std::lround(width * getFrameScale())),
                      static_cast<int>(std::lround(height * getFrameScale())));
}

void GLViewImpl::fitToScreen(float width, float height) {
  // Reset first, so a missing monitor or an empty work area means no fit.
  _screenFit = 1.f;
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  int x = 0, y = 0, areaWidth = 0, areaHeight = 0;
  if (monitor) glfwGetMonitorWorkarea(monitor, &x, &y, &areaWidth, &areaHeight);
  if (areaWidth <= 0 || areaHeight <= 0 || !(width * _frameZoomFactor > 0.f) || !(height * _frameZoomFactor > 0.f))
    return;
  const float fit = std::min(areaWidth / (width * _frameZoomFactor), areaHeight / (height * _frameZoomFactor));
  // The fit only ever shrinks a window, never enlarges it.
  if (fit < 1.f) _screenFit = fit;
}

void GLViewImpl::onWindowSize(GLFWwindow* window, int, int) {
  // The reported size is not used; deliver reads the window's size when the event is handled.
  if (GLViewImpl* view = fromWindow(window)) view->queueEvent({WindowEvent::Type::kWindowSize});
}

Size GLViewImpl::getWindowSize() const {
  int width = 0, height = 0;
  if (_window) glfwGetWindowSize(_window, &width, &height);
  return Size(static_cast<float>(width), static_cast<float>(height));
}

GLViewImpl* GLViewImpl::fromWindow(GLFWwindow* window) {
  return static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
}

void GLViewImpl::onMouseButton(GLFWwindow* window, int button, int action, int) {
  GLViewImpl* view = fromWindow(window);
  if (!view) return;
  WindowEvent event{WindowEvent::Type::kMouseButton, button, action};
  // Read now, because the event is delivered later, after the cursor may have moved.
  glfwGetCursorPos(window, &event.x, &event.y);  // where it was pressed or released
  view->queueEvent(event);
}

void GLViewImpl::onCursorPos(GLFWwindow* window, double x, double y) {
  if (GLViewImpl* view = fromWindow(window)) view->queueEvent({WindowEvent::Type::kCursor, 0, 0, x, y});
}

void GLViewImpl::onScroll(GLFWwindow* window, double dx, double dy) {
  if (GLViewImpl* view = fromWindow(window)) view->queueEvent({WindowEvent::Type::kScroll, 0, 0, dx, dy});
}

// Scancode and modifiers are dropped; only the key and the action are queued.
void GLViewImpl::onKey(GLFWwindow* window, int key, int, int action, int) {
  if (GLViewImpl* view = fromWindow(window)) view->queueEvent({WindowEvent::Type::kKey, key, action});
}

void GLViewImpl::onChar(GLFWwindow* window, unsigned int codePoint) {
  if (GLViewImpl* view = fromWindow(window))
    view->queueEvent({WindowEvent::Type::kChar, static_cast<int>(codePoint)});
}

void GLViewImpl::onIconify(GLFWwindow* window, int iconified) {
  if (GLViewImpl* view = fromWindow(window)) view->queueEvent({WindowEvent::Type::kIconify, iconified});
}

}  // namespace engine2d
