/*
 * Records a touch's start, previous and current points in view coordinates and converts them to GL
 * coordinates through the Director on each query.
 */
#include "engine/Touch.h"

#include "engine/Director.h"

namespace engine2d {

void Touch::setTouchInfo(int id, float x, float y) {
  _id = id;
  _prevPoint = _point;
  _point.set(x, y);
  // On the first call, the start and previous points equal the new point, so the first `getDelta`
  // is zero.
  if (!_started) {
    _startPoint = _point;
    _prevPoint = _point;
    _started = true;
  }
}

Vec2 Touch::getLocation() const { return Director::getInstance()->convertToGL(_point); }
Vec2 Touch::getPreviousLocation() const { return Director::getInstance()->convertToGL(_prevPoint); }
Vec2 Touch::getStartLocation() const { return Director::getInstance()->convertToGL(_startPoint); }

}  // namespace engine2d
