#pragma once
// A clipped view onto a larger container node. Drags inside the view move the container (kept
// within its bounds along the allowed direction), two touches pinch its zoom, and every change
// of offset or zoom is reported to the delegate.
#include <vector>

#include "engine/Node.h"
#include "engine/Types.h"

namespace engine2d {

class Event;
class EventListenerTouchOneByOne;
class Touch;

namespace extension {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() {}
  virtual void scrollViewDidScroll(ScrollView* view) { (void)view; }
  virtual void scrollViewDidZoom(ScrollView* view) { (void)view; }
};

class ScrollView : public Layer {
 public:
  enum class Direction { NONE = -1, HORIZONTAL = 0, VERTICAL, BOTH };
  // A drag shorter than this (points) is still a tap.
  static constexpr float kMoveThreshold = 7.f;

  static ScrollView* create();
  static ScrollView* create(Size size, Node* container = nullptr);

  ScrollView();
  ~ScrollView() override;
  bool init() override;
  // A null container gets an empty layer of the view's size.
  virtual bool initWithViewSize(Size size, Node* container = nullptr);

  // The container's position, clamped to its bounds; tells the delegate.
  void setContentOffset(Vec2 offset, bool animated = false);
  Vec2 getContentOffset() const;
  Vec2 minContainerOffset() const;
  Vec2 maxContainerOffset() const;

  // Clamped to [min, max] scale; keeps the view's centre in place and tells the delegate.
  void setZoomScale(float scale);
  void setZoomScale(float scale, bool animated) { (void)animated; setZoomScale(scale); }
  float getZoomScale() const;
  void setMinScale(float scale) { _minScale = scale; }
  void setMaxScale(float scale) { _maxScale = scale; }
  float getMinScale() const { return _minScale; }
  float getMaxScale() const { return _maxScale; }

  Size getViewSize() const { return _viewSize; }
  void setViewSize(Size size);
  Node* getContainer() const { return _container; }
  // Refused (logged): null, this view, one of its ancestors, or a scroll view whose containers
  // lead back to this one.
  void setContainer(Node* container);
  Direction getDirection() const { return _direction; }
  virtual void setDirection(Direction direction) { _direction = direction; }
  void setBounceable(bool bounceable) { _bounceable = bounceable; }
  bool isBounceable() const { return _bounceable; }
  void setClippingToBounds(bool clipping) { _clippingToBounds = clipping; }
  bool isClippingToBounds() const { return _clippingToBounds; }

  ScrollViewDelegate* getDelegate() const { return _delegate; }
  // Not owned: whoever sets it keeps it alive while it is set.
  void setDelegate(ScrollViewDelegate* delegate) { _delegate = delegate; }

  void setTouchEnabled(bool enabled);
  bool isTouchEnabled() const { return _touchListener != nullptr; }
  bool isDragging() const { return _dragging; }
  bool isTouchMoved() const { return _touchMoved; }
  // Whether the node's bounding box meets the view.
  bool isNodeVisible(Node* node) const;

  // The container's content size (the scrolled area).
  void setContentSize(const Size& size) override;

  virtual bool onTouchBegan(Touch* touch, Event* event);
  virtual void onTouchMoved(Touch* touch, Event* event);
  virtual void onTouchEnded(Touch* touch, Event* event);
  virtual void onTouchCancelled(Touch* touch, Event* event);

 protected:
  // After the offset changed (subclasses lay out, then the delegate is told).
  virtual void scrolled();
  virtual void zoomed();
  // Whether a point in world space lies in the view.
  bool viewContains(const Vec2& worldPoint) const;
  Vec2 clampOffset(Vec2 offset) const;
  bool wouldContainItself(const Node* container) const;

  Node* _container = nullptr;
  ScrollViewDelegate* _delegate = nullptr;
  Size _viewSize;
  Direction _direction = Direction::BOTH;
  float _minScale = 0.5f;
  float _maxScale = 2.f;
  bool _bounceable = true;
  bool _clippingToBounds = true;
  bool _dragging = false;
  bool _touchMoved = false;
  Vec2 _touchStart;
  float _touchLength = 0.f;
  std::vector<Touch*> _touches;
  EventListenerTouchOneByOne* _touchListener = nullptr;
};

}  // namespace extension
}  // namespace engine2d
