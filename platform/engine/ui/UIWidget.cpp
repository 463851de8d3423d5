/*
 * Implements the widgets: a widget with touch enabled gets a swallowing listener, and its touch
 * handlers report each phase to the callback and the target, then call the subclass hooks
 * pressedEvent, movedEvent, releaseUpEvent and cancelUpEvent. Each subclass acts in those hooks
 * (toggle, follow, select, turn) and reports through its own callback and TargetSelector. Before
 * each report the widget is retained or kept alive, and the callback is copied, because script may
 * drop the widget or replace the callback while it runs.
 */
#include "engine/ui/UIWidget.h"

#include <algorithm>
#include <cmath>

#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Touch.h"

namespace engine2d {
namespace ui {

namespace {

// A failed init deletes the widget and yields null; a successful one is autoreleased.
template <class T>
T* make() {
  auto* widget = new T();
  if (widget->init()) {
    widget->autorelease();
    return widget;
  }
  delete widget;
  return nullptr;
}

}  // namespace

LayoutParameter* LayoutParameter::create() {
  auto* parameter = new LayoutParameter();
  parameter->autorelease();
  return parameter;
}

void TargetSelector::set(Ref* target, SEL_WidgetEvent selector) {
  // Retaining before releasing keeps a target that is set again from being freed.
  if (target) target->retain();
  if (_target) _target->release();
  _target = target;
  _selector = selector;
}

void TargetSelector::fire(Ref* sender, int type) const {
  if (!_target || !_selector) return;
  // The selector may replace this registration: keep the target until it returns.
  Ref* target = _target;
  SEL_WidgetEvent selector = _selector;
  target->retain();
  (target->*selector)(sender, type);
  target->release();
}

// ---------------------------------------------------------------------------------------------
Widget* Widget::create() { return make<Widget>(); }

Widget::~Widget() {
  if (_layoutParameter) _layoutParameter->release();
}

bool Widget::init() {
  if (!Node::init()) return false;
  setAnchorPoint(Vec2(0.5f, 0.5f));
  return true;
}

void Widget::setTouchEnabled(bool enabled) {
  if (enabled == _touchEnabled) return;
  _touchEnabled = enabled;
  if (enabled) {
    // Scene-graph priority orders the listener by the widget's place in the scene; the listener is
    // removed again when touch is disabled.
    auto* listener = swallowingTouchListener(this);
    _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    _touchListener = listener;
  } else if (_touchListener) {
    _eventDispatcher->removeEventListener(_touchListener);
    _touchListener = nullptr;
  }
}

void Widget::setLayoutParameter(LayoutParameter* parameter) {
  if (parameter) parameter->retain();
  if (_layoutParameter) _layoutParameter->release();
  _layoutParameter = parameter;
}

bool Widget::hitTest(const Vec2& worldPoint) const {
  const Vec2 local = convertToNodeSpace(worldPoint);
  return Rect(0.f, 0.f, _contentSize.width, _contentSize.height).containsPoint(local);
}

bool Widget::isShownAt(const Vec2& worldPoint) const {
  // A widget that is off the stage, or hidden itself or through any ancestor, takes no touches,
  // even where its rectangle lies.
  if (!_running || !_visible) return false;
  for (Node* up = _parent; up; up = up->getParent())
    if (!up->isVisible()) return false;
  return hitTest(worldPoint);
}

void Widget::fireTouch(TouchEventType type) {
  // A listener may release the widget's last script reference: keep it for the two calls.
  retain();
  if (_touchCallback) {
    // Copied so that the running function survives if the callback replaces _touchCallback.
    auto callback = _touchCallback;
    callback(this, type);
  }
  _touchTarget.fire(this, static_cast<int>(type));
  release();
}

bool Widget::onTouchBegan(Touch* touch, Event*) {
  // Stored even when the touch is refused; a false return leaves the touch to other listeners.
  _touchBeganPosition = touch->getLocation();
  if (!_enabled || !_touchEnabled || !isShownAt(_touchBeganPosition)) return false;
  _highlight = true;
  retain();
  fireTouch(TouchEventType::BEGAN);
  pressedEvent();
  release();
  return true;
}

void Widget::onTouchMoved(Touch* touch, Event*) {
  _touchMovePosition = touch->getLocation();
  // Only the rectangle is tested here: moving out of it and back in restores the highlight, and
  // the highlight at the end picks ENDED or CANCELED.
  _highlight = hitTest(_touchMovePosition);
  retain();
  fireTouch(TouchEventType::MOVED);
  movedEvent();
  release();
}

void Widget::onTouchEnded(Touch* touch, Event*) {
  _touchEndPosition = touch->getLocation();
  const bool inside = _highlight;
  _highlight = false;
  retain();
  // A touch that ends inside the rectangle is a click (ENDED, releaseUpEvent); one that ends
  // outside is reported as cancelled.
  if (inside) {
    fireTouch(TouchEventType::ENDED);
    releaseUpEvent();
  } else {
    fireTouch(TouchEventType::CANCELED);
    cancelUpEvent();
  }
  release();
}

void Widget::onTouchCancelled(Touch* touch, Event*) {
  _touchEndPosition = touch->getLocation();
  _highlight = false;
  retain();
  fireTouch(TouchEventType::CANCELED);
  cancelUpEvent();
  release();
}

// ---------------------------------------------------------------------------------------------
CheckBox* CheckBox::create() { return make<CheckBox>(); }

bool CheckBox::init() {
  if (!Widget::init()) return false;
  setTouchEnabled(true);
  return true;
}

void CheckBox::releaseUpEvent() {
  // The state is toggled before either report, so both see the new selection.
  _selected = !_selected;
  const EventType type = _selected ? EventType::SELECTED : EventType::UNSELECTED;
  KeepAlive self(this);  // the callback may free the widget before the target is told
  if (_callback) {
    auto callback = _callback;
    callback(this, type);
  }
  _target.fire(this, static_cast<int>(type));
}

// ---------------------------------------------------------------------------------------------
Slider* Slider::create() { return make<Slider>(); }

bool Slider::init() {
  if (!Widget::init()) return false;
  setTouchEnabled(true);
  return true;
}

void Slider::setPercent(int percent) { _percent = std::clamp(percent, 0, 100); }

void Slider::follow(const Vec2& worldPoint) {
  // A zero width would divide by zero; the slider then ignores touches.
  if (_contentSize.width <= 0.f) return;
  const float x = convertToNodeSpace(worldPoint).x;
  // Worked example: width 200 and local x 50 give 0.25, so 25; x -10 is clamped to 0 and x 260 to
  // 100.
  const int percent = static_cast<int>(std::lround(std::clamp(x / _contentSize.width, 0.f, 1.f) * 100.f));
  // Reports only real changes: dragging within one percent step stays silent. setPercent never
  // reports.
  if (percent == _percent) return;
  _percent = percent;
  KeepAlive self(this);
  if (_callback) {
    auto callback = _callback;
    callback(this, EventType::ON_PERCENTAGE_CHANGED);
  }
  _target.fire(this, static_cast<int>(EventType::ON_PERCENTAGE_CHANGED));
}

void Slider::pressedEvent() { follow(_touchBeganPosition); }
void Slider::movedEvent() { follow(_touchMovePosition); }

// ---------------------------------------------------------------------------------------------
TextField* TextField::create() { return make<TextField>(); }

bool TextField::init() {
  if (!Widget::init()) return false;
  setTouchEnabled(true);
  return true;
}

// Also reached from script calls (insertText and the others), outside any touch that holds it.
void TextField::fire(EventType type) {
  KeepAlive self(this);
  if (_callback) {
    auto callback = _callback;
    callback(this, type);
  }
  _target.fire(this, static_cast<int>(type));
}

void TextField::releaseUpEvent() { attachWithIME(); }

void TextField::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  _shown.draw(renderer, transform, flags, _text, _placeHolder, _contentSize);
}

TextField::~TextField() { TextInput::detach(this); }

void TextField::attachWithIME() {
  if (_attached) return;
  _attached = true;
  // Held: the input that had the keyboard is detached first, and its listeners may run script.
  retain();
  TextInput::attach(this, this);
  if (_attached) fire(EventType::ATTACH_WITH_IME);
  release();
}

void TextField::detachWithIME() {
  if (!_attached) return;
  _attached = false;
  TextInput::detach(this);
  fire(EventType::DETACH_WITH_IME);
}

void TextField::insertText(const std::string& text) {
  // No length limit here, unlike the edit box: the whole text is appended.
  if (!_attached || text.empty()) return;
  _text += text;
  fire(EventType::INSERT_TEXT);
}

void TextField::deleteBackward() {
  if (!_attached || _text.empty()) return;
  // One UTF-8 character.
  std::size_t end = _text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(_text[end]) & 0xC0) == 0x80) --end;
  _text.erase(end);
  fire(EventType::DELETE_BACKWARD);
}

// ---------------------------------------------------------------------------------------------
ScrollView* ScrollView::create() { return make<ScrollView>(); }

bool ScrollView::init() {
  if (!Widget::init()) return false;
  setTouchEnabled(true);
  return true;
}

void ScrollView::fireScroll(EventType type) {
  KeepAlive self(this);
  if (_scrollCallback) {
    auto callback = _scrollCallback;
    callback(this, type);
  }
  _scrollTarget.fire(this, static_cast<int>(type));
}

void ScrollView::movedEvent() { fireScroll(EventType::SCROLLING); }

ListView* ListView::create() { return make<ListView>(); }

void ListView::pushBackCustomItem(Widget* item) {
  if (!item) return;
  _items.pushBack(item);
  addChild(item);
}

void ListView::fireList(EventType type) {
  KeepAlive self(this);
  if (_listCallback) {
    auto callback = _listCallback;
    callback(this, type);
  }
  _listTarget.fire(this, static_cast<int>(type));
}

void ListView::pressedEvent() {
  _selectedIndex = -1;
  // The first item in insertion order whose rectangle holds the press wins; a press that misses
  // every item leaves -1, so its release reports nothing.
  for (ssize_t i = 0; i < _items.size(); ++i) {
    if (_items.at(i)->hitTest(_touchBeganPosition)) {
      _selectedIndex = i;
      fireList(EventType::ON_SELECTED_ITEM_START);
      return;
    }
  }
}

void ListView::releaseUpEvent() {
  if (_selectedIndex >= 0) fireList(EventType::ON_SELECTED_ITEM_END);
}

// ---------------------------------------------------------------------------------------------
PageView* PageView::create() { return make<PageView>(); }

bool PageView::init() {
  if (!Widget::init()) return false;
  setTouchEnabled(true);
  return true;
}

void PageView::addPage(Widget* page) {
  if (!page) return;
  _pages.pushBack(page);
  addChild(page);
}

void PageView::turn() {
  const float dx = _touchEndPosition.x - _touchBeganPosition.x;
  // Needs a drag longer than a quarter of the width: with width 400, dx -150 moves to the next
  // page, while dx -80 stays.
  if (std::fabs(dx) <= _contentSize.width / 4.f) return;
  const ssize_t next = dx < 0 ? _currentPage + 1 : _currentPage - 1;
  // Past the first or last page nothing changes and nothing is reported.
  if (next < 0 || next >= _pages.size()) return;
  _currentPage = next;
  KeepAlive self(this);
  if (_callback) {
    auto callback = _callback;
    callback(this, EventType::TURNING);
  }
  _target.fire(this, static_cast<int>(EventType::TURNING));
}

void PageView::releaseUpEvent() { turn(); }
// A drag that ends outside the view also turns the page, because a cancel is measured the same
// way.
void PageView::cancelUpEvent() { turn(); }

}  // namespace ui
}  // namespace engine2d
