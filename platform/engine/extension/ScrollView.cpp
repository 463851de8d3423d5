/*
 * Keeps one retained container as a child and scrolls it by setting its position (the content
 * offset) and zooms it by setting its scale. Every offset is clamped between minContainerOffset,
 * the view size minus the scaled content size and never above zero, and maxContainerOffset, the
 * origin. A touch listener feeds the touch handlers: one tracked touch drags, two pinch. Each
 * change calls scrolled or zoomed, which subclasses override and which report to the delegate;
 * KeepAlive guards keep the view alive while delegate code runs.
 */
#include "engine/extension/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Log.h"
#include "engine/Touch.h"

namespace engine2d {
namespace extension {

ScrollView* ScrollView::create() {
  auto* view = new ScrollView();
  // On success the view is autoreleased; a failed init deletes it.
  if (view->init()) {
    view->autorelease();
    return view;
  }
  delete view;
  return nullptr;
}

ScrollView* ScrollView::create(Size size, Node* container) {
  auto* view = new ScrollView();
  if (view->initWithViewSize(size, container)) {
    view->autorelease();
    return view;
  }
  delete view;
  return nullptr;
}

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() {
  // Balances the retain taken in setContainer.
  if (_container) _container->release();
}

// A 200 by 200 view with a freshly made container.
bool ScrollView::init() { return initWithViewSize(Size(200.f, 200.f), nullptr); }

bool ScrollView::initWithViewSize(Size size, Node* container) {
  if (!Layer::init()) return false;
  Node* made = container;
  if (!made) {
    made = Layer::create();
    made->setIgnoreAnchorPointForPosition(false);
    made->setAnchorPoint(Vec2(0.f, 0.f));
  }
  setContainer(made);
  // setContainer returns without a result when it refuses, so the pointer comparison detects it.
  if (_container != made) return false;  // refused: it would contain this view
  setViewSize(size);
  setTouchEnabled(true);
  return true;
}

bool ScrollView::wouldContainItself(const Node* container) const {
  // An ancestor as container, or a chain of scroll views whose containers lead back here: sizing
  // and drawing would then recurse without end.
  for (const Node* up = this; up; up = up->getParent())
    if (up == container) return true;
  // Follows scroll views through their containers: if A's container is scroll view B and B's
  // container is A, setting B on A is refused.
  for (const Node* next = container; next;) {
    if (next == this) return true;
    const auto* view = dynamic_cast<const ScrollView*>(next);
    next = view ? view->_container : nullptr;
  }
  return false;
}

void ScrollView::setContainer(Node* container) {
  // Null or the current container: nothing changes.
  if (!container || container == _container) return;
  if (wouldContainItself(container)) {
    log("ScrollView::setContainer: a container that contains this view is refused");
    return;
  }
  KeepAlive self(this);  // the old container's exit handlers run script
  // Retained before the old container is removed and released, so it stays alive whatever that
  // removal sets off.
  container->retain();
  if (_container) {
    removeChild(_container, true);
    _container->release();
  }
  _container = container;
  // Anchor and position at the origin give offset (0,0), the maximum: content's lower-left corner
  // at the view's lower-left corner.
  _container->setIgnoreAnchorPointForPosition(false);
  _container->setAnchorPoint(Vec2(0.f, 0.f));
  addChild(_container);
  _container->setPosition(Vec2(0.f, 0.f));
}

void ScrollView::setViewSize(Size size) {
  _viewSize = size;
  // The Node version is called directly because this class's setContentSize sizes the container
  // instead.
  Node::setContentSize(size);
}

void ScrollView::setContentSize(const Size& size) {
  // The new size is not clamped against the current offset.
  if (_container) _container->setContentSize(size);
}

Vec2 ScrollView::getContentOffset() const { return _container ? _container->getPosition() : Vec2(0.f, 0.f); }

// The container never moves right of or above the view's lower-left corner.
Vec2 ScrollView::maxContainerOffset() const { return Vec2(0.f, 0.f); }

Vec2 ScrollView::minContainerOffset() const {
  if (!_container) return Vec2(0.f, 0.f);
  const Size& size = _container->getContentSize();
  const float scale = _container->getScale();
  // Example: view 200 high, content 500 high at scale 1: min y is -300; content 100 high gives
  // min(0, 100) = 0, so no vertical scrolling.
  return Vec2(std::min(0.f, _viewSize.width - size.width * scale), std::min(0.f, _viewSize.height - size.height * scale));
}

Vec2 ScrollView::clampOffset(Vec2 offset) const {
  const Vec2 low = minContainerOffset(), high = maxContainerOffset();
  offset.x = std::max(low.x, std::min(high.x, offset.x));
  offset.y = std::max(low.y, std::min(high.y, offset.y));
  return offset;
}

void ScrollView::setContentOffset(Vec2 offset, bool animated) {
  (void)animated;  // offsets are applied at once
  if (!_container) return;
  KeepAlive self(this);  // the delegate may remove this view
  _container->setPosition(clampOffset(offset));
  // The delegate is told even when clamping left the offset unchanged.
  scrolled();
}

void ScrollView::scrolled() {
  if (_delegate) _delegate->scrollViewDidScroll(this);
}

void ScrollView::zoomed() {
  if (_delegate) _delegate->scrollViewDidZoom(this);
}

float ScrollView::getZoomScale() const { return _container ? _container->getScale() : 1.f; }

void ScrollView::setZoomScale(float scale) {
  // A NaN or infinite scale is ignored.
  if (!_container || !std::isfinite(scale)) return;
  // If _minScale exceeds _maxScale the result is _minScale.
  scale = std::max(_minScale, std::min(_maxScale, scale));
  const float old = _container->getScale();
  // Same scale: no reports at all.
  if (scale == old) return;
  KeepAlive self(this);  // the delegate may remove this view between the two reports
  // The container point under the view's centre stays there.
  const Vec2 centre(_viewSize.width / 2.f, _viewSize.height / 2.f);
  const Vec2 offset = _container->getPosition();
  // Example: view 200 by 200, centre (100,100), offset (-50,-50), old scale 1: under is (150,150);
  // at scale 2 the new position is 100 - 300 = -200 on each axis, then clamped.
  const Vec2 under = (centre - offset) / old;
  _container->setScale(scale);
  // Reported before the position is re-clamped, so the delegate sees the new scale with the old
  // position.
  zoomed();
  _container->setPosition(clampOffset(centre - under * scale));
  scrolled();
}

void ScrollView::setTouchEnabled(bool enabled) {
  if (enabled == isTouchEnabled()) return;
  if (enabled) {
    auto* listener = swallowingTouchListener(this);
    _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    // The listener pointer doubles as the enabled flag read by isTouchEnabled.
    _touchListener = listener;
  } else {
    _eventDispatcher->removeEventListener(_touchListener);
    _touchListener = nullptr;
    // Tracked touches are dropped and the drag ends, as their later events no longer arrive here.
    _touches.clear();
    _dragging = false;
  }
}

bool ScrollView::viewContains(const Vec2& worldPoint) const {
  const Vec2 local = convertToNodeSpace(worldPoint);
  return Rect(0.f, 0.f, _viewSize.width, _viewSize.height).containsPoint(local);
}

bool ScrollView::isNodeVisible(Node* node) const {
  if (!node) return false;
  const Vec2 origin = convertToWorldSpace(Vec2(0.f, 0.f));
  const Rect view(origin.x, origin.y, _viewSize.width, _viewSize.height);
  Node* parent = node->getParent();
  const Rect box = node->getBoundingBox();
  // The bounding box is in the parent's space; with no parent it is taken as world space.
  const Vec2 low = parent ? parent->convertToWorldSpace(Vec2(box.origin.x, box.origin.y)) : box.origin;
  const Vec2 high = parent ? parent->convertToWorldSpace(Vec2(box.origin.x + box.size.width, box.origin.y + box.size.height))
                           : Vec2(box.origin.x + box.size.width, box.origin.y + box.size.height);
  // Strict comparisons: a box that only touches the view's edge does not count.
  return low.x < view.origin.x + view.size.width && high.x > view.origin.x && low.y < view.origin.y + view.size.height &&
         high.y > view.origin.y;
}

bool ScrollView::onTouchBegan(Touch* touch, Event*) {
  // Two touches at most; hidden or stopped views refuse, leaving the touch to other listeners.
  if (!isVisible() || !isRunning() || _touches.size() >= 2) return false;
  // A hidden ancestor also refuses the touch.
  for (Node* up = getParent(); up; up = up->getParent())
    if (!up->isVisible()) return false;
  if (!viewContains(touch->getLocation())) return false;
  _touches.push_back(touch);
  // The first touch starts a drag; a second one records the finger distance for pinching and stops
  // the drag.
  if (_touches.size() == 1) {
    _touchStart = touch->getLocation();
    _dragging = true;
    _touchMoved = false;
  } else {
    const Vec2 d = _touches[0]->getLocation() - _touches[1]->getLocation();
    _touchLength = std::hypot(d.x, d.y);
    _dragging = false;
  }
  return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event*) {
  if (std::find(_touches.begin(), _touches.end(), touch) == _touches.end()) return;
  // setContentOffset and setZoomScale reach the delegate, which may release this view.
  KeepAlive self(this);
  if (_touches.size() == 1 && _dragging) {
    const Vec2 from = touch->getLocation() - _touchStart;
    // Example: a finger 5 points from its start does nothing and stays a tap; past 7 points it
    // scrolls.
    if (!_touchMoved && std::hypot(from.x, from.y) < kMoveThreshold) return;
    // The first move applies the whole distance from the start, so the threshold points are not
    // lost; later ones use each event's delta.
    Vec2 delta = _touchMoved ? touch->getDelta() : from;
    _touchMoved = true;
    if (_direction == Direction::VERTICAL) delta.x = 0.f;
    if (_direction == Direction::HORIZONTAL) delta.y = 0.f;
    // With NONE the touch still counts as moved, so it is no longer a tap, but nothing scrolls.
    if (_direction == Direction::NONE) return;
    setContentOffset(getContentOffset() + delta);
  } else if (_touches.size() == 2) {
    const Vec2 d = _touches[0]->getLocation() - _touches[1]->getLocation();
    const float length = std::hypot(d.x, d.y);
    // Zoom follows the distance ratio: fingers 100 apart moving to 120 multiply the scale by 1.2;
    // a zero length skips the step.
    if (_touchLength > 0.f && length > 0.f) setZoomScale(getZoomScale() * length / _touchLength);
    _touchLength = length;
    _touchMoved = true;
  }
}

void ScrollView::onTouchEnded(Touch* touch, Event*) {
  auto at = std::find(_touches.begin(), _touches.end(), touch);
  if (at == _touches.end()) return;
  _touches.erase(at);
  // After a pinch, lifting one finger leaves _dragging false, so the remaining finger does not
  // drag until all are lifted.
  if (_touches.empty()) _dragging = false;
}

// A cancelled touch is forgotten as if it had ended.
void ScrollView::onTouchCancelled(Touch* touch, Event* event) { onTouchEnded(touch, event); }

}  // namespace extension
}  // namespace engine2d
