#pragma once
// UI widgets as nodes with a content size; of them only the text inputs draw (their text). A
// touch-enabled widget claims a touch that begins inside its content size through the event
// dispatcher and reports began, moved, ended and cancelled; the subclasses turn those touches into
// their own events. Every event goes to the function-style listener and to the target-and-selector
// one.
#include <functional>
#include <string>

#include "engine/Node.h"
#include "engine/TextInput.h"
#include "engine/Vector.h"
#include "engine/ui/UIInputText.h"

namespace engine2d {

class Touch;
class Event;
class EventListener;

namespace ui {

// The older registration interface: a target and one of its member functions, which receives
// the sender and the event type value.
using SEL_WidgetEvent = void (Ref::*)(Ref*, int);

struct Margin {
  float left = 0.f;
  float top = 0.f;
  float right = 0.f;
  float bottom = 0.f;
  Margin() = default;
  Margin(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
};

class LayoutParameter : public Ref {
 public:
  static LayoutParameter* create();
  void setMargin(const Margin& margin) { _margin = margin; }
  const Margin& getMargin() const { return _margin; }

 private:
  Margin _margin;
};

// A target and selector pair; the target is retained while registered.
class TargetSelector {
 public:
  ~TargetSelector() { set(nullptr, nullptr); }
  void set(Ref* target, SEL_WidgetEvent selector);
  void fire(Ref* sender, int type) const;

 private:
  Ref* _target = nullptr;
  SEL_WidgetEvent _selector = nullptr;
};

class Widget : public Node {
 public:
  enum class TouchEventType { BEGAN, MOVED, ENDED, CANCELED };
  using WidgetTouchCallback = std::function<void(Ref*, TouchEventType)>;

  static Widget* create();
  ~Widget() override;

  void addTouchEventListener(const WidgetTouchCallback& callback) { _touchCallback = callback; }
  void addTouchEventListener(Ref* target, SEL_WidgetEvent selector) { _touchTarget.set(target, selector); }

  void setTouchEnabled(bool enabled);
  bool isTouchEnabled() const { return _touchEnabled; }
  void setEnabled(bool enabled) { _enabled = enabled; }
  bool isEnabled() const { return _enabled; }
  bool isHighlighted() const { return _highlight; }
  void setLayoutParameter(LayoutParameter* parameter);
  LayoutParameter* getLayoutParameter() const { return _layoutParameter; }
  // Inside the content size, in the widget's own space.
  bool hitTest(const Vec2& worldPoint) const;
  // On the running scene, shown (it and every ancestor visible) and hit at the point.
  bool isShownAt(const Vec2& worldPoint) const;
  const Vec2& getTouchBeganPosition() const { return _touchBeganPosition; }
  const Vec2& getTouchMovePosition() const { return _touchMovePosition; }
  const Vec2& getTouchEndPosition() const { return _touchEndPosition; }

  virtual bool onTouchBegan(Touch* touch, Event* event);
  virtual void onTouchMoved(Touch* touch, Event* event);
  virtual void onTouchEnded(Touch* touch, Event* event);
  virtual void onTouchCancelled(Touch* touch, Event* event);

  Widget() = default;
  bool init() override;

 protected:
  // Hooks of the subclasses, after the touch event went to the listeners.
  virtual void pressedEvent() {}
  virtual void movedEvent() {}
  // A touch that ends inside the widget (a click).
  virtual void releaseUpEvent() {}
  virtual void cancelUpEvent() {}
  void fireTouch(TouchEventType type);

  bool _touchEnabled = false;
  bool _enabled = true;
  bool _highlight = false;
  Vec2 _touchBeganPosition;
  Vec2 _touchMovePosition;
  Vec2 _touchEndPosition;
  WidgetTouchCallback _touchCallback;
  TargetSelector _touchTarget;
  EventListener* _touchListener = nullptr;
  LayoutParameter* _layoutParameter = nullptr;
};

// A click toggles the selection and reports the new state.
class CheckBox : public Widget {
 public:
  enum class EventType { SELECTED, UNSELECTED };
  using CheckBoxCallback = std::function<void(Ref*, EventType)>;
  static CheckBox* create();
  void addEventListener(const CheckBoxCallback& callback) { _callback = callback; }
  void addEventListenerCheckBox(Ref* target, SEL_WidgetEvent selector) { _target.set(target, selector); }
  void setSelected(bool selected) { _selected = selected; }
  bool isSelected() const { return _selected; }

  bool init() override;

 protected:
  void releaseUpEvent() override;

 private:
  bool _selected = false;
  CheckBoxCallback _callback;
  TargetSelector _target;
};

// The percentage follows the touch along the width.
class Slider : public Widget {
 public:
  enum class EventType { ON_PERCENTAGE_CHANGED };
  using SliderCallback = std::function<void(Ref*, EventType)>;
  static Slider* create();
  void addEventListener(const SliderCallback& callback) { _callback = callback; }
  void addEventListenerSlider(Ref* target, SEL_WidgetEvent selector) { _target.set(target, selector); }
  void setPercent(int percent);
  int getPercent() const { return _percent; }

  bool init() override;

 protected:
  void pressedEvent() override;
  void movedEvent() override;

 private:
  void follow(const Vec2& worldPoint);
  int _percent = 0;
  SliderCallback _callback;
  TargetSelector _target;
};

// A click attaches the field to the keyboard (TextInput); inserted and deleted text are reported,
// and return, or a click elsewhere, detaches it. The field shows its text, or its placeholder while
// the text is empty (InputText).
class TextField : public Widget, public TextInputDelegate {
 public:
  enum class EventType { ATTACH_WITH_IME, DETACH_WITH_IME, INSERT_TEXT, DELETE_BACKWARD };
  using TextFieldCallback = std::function<void(Ref*, EventType)>;
  static TextField* create();
  void addEventListener(const TextFieldCallback& callback) { _callback = callback; }
  void addEventListenerTextField(Ref* target, SEL_WidgetEvent selector) { _target.set(target, selector); }
  const std::string& getString() const { return _text; }
  void setString(const std::string& text) { _text = text; }
  bool isAttached() const { return _attached; }
  void attachWithIME();
  void detachWithIME();
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  void sendReturn() override { detachWithIME(); }
  void didDetachWithIME() override { detachWithIME(); }
  bool containsPoint(const Vec2& worldPoint) const override { return isShownAt(worldPoint); }
  void setPlaceHolder(const std::string& text) { _placeHolder = text; }
  const std::string& getPlaceHolder() const { return _placeHolder; }
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

  bool init() override;
  ~TextField() override;

 protected:
  void releaseUpEvent() override;

 private:
  void fire(EventType type);
  std::string _text;
  std::string _placeHolder;
  InputText _shown;
  bool _attached = false;
  TextFieldCallback _callback;
  TargetSelector _target;
};

// A drag reports scrolling; reaching an edge reports it too.
class ScrollView : public Widget {
 public:
  enum class EventType {
    SCROLL_TO_TOP, SCROLL_TO_BOTTOM, SCROLL_TO_LEFT, SCROLL_TO_RIGHT, SCROLLING,
    BOUNCE_TOP, BOUNCE_BOTTOM, BOUNCE_LEFT, BOUNCE_RIGHT
  };
  using ScrollViewCallback = std::function<void(Ref*, EventType)>;
  static ScrollView* create();
  virtual void addEventListener(const ScrollViewCallback& callback) { _scrollCallback = callback; }
  void addEventListenerScrollView(Ref* target, SEL_WidgetEvent selector) { _scrollTarget.set(target, selector); }

  bool init() override;

 protected:
  void movedEvent() override;
  void fireScroll(EventType type);

  ScrollViewCallback _scrollCallback;
  TargetSelector _scrollTarget;
};

// Items are widgets; a touch on one starts its selection, and its end ends it.
class ListView : public ScrollView {
 public:
  enum class EventType { ON_SELECTED_ITEM_START, ON_SELECTED_ITEM_END };
  using ListViewCallback = std::function<void(Ref*, EventType)>;
  static ListView* create();
  using ScrollView::addEventListener;
  void addEventListener(const ListViewCallback& callback) { _listCallback = callback; }
  void addEventListenerListView(Ref* target, SEL_WidgetEvent selector) { _listTarget.set(target, selector); }
  void pushBackCustomItem(Widget* item);
  ssize_t getCurSelectedIndex() const { return _selectedIndex; }

 protected:
  void pressedEvent() override;
  void releaseUpEvent() override;

 private:
  void fireList(EventType type);
  Vector<Widget*> _items;
  ssize_t _selectedIndex = -1;
  ListViewCallback _listCallback;
  TargetSelector _listTarget;
};

// Pages side by side; a horizontal drag of more than a quarter of the width turns the page.
class PageView : public Widget {
 public:
  enum class EventType { TURNING };
  using PageViewCallback = std::function<void(Ref*, EventType)>;
  static PageView* create();
  void addEventListener(const PageViewCallback& callback) { _callback = callback; }
  void addEventListenerPageView(Ref* target, SEL_WidgetEvent selector) { _target.set(target, selector); }
  void addPage(Widget* page);
  ssize_t getCurrentPageIndex() const { return _currentPage; }
  ssize_t getPageCount() const { return _pages.size(); }

  bool init() override;

 protected:
  void releaseUpEvent() override;
  void cancelUpEvent() override;

 private:
  void turn();
  Vector<Widget*> _pages;
  ssize_t _currentPage = 0;
  PageViewCallback _callback;
  TargetSelector _target;
};

}  // namespace ui
}  // namespace engine2d
