/*
 * Moves a node along a cardinal spline through a list of control points as an interval action's
 * progress runs from 0 to 1. PointArray clamps out-of-range indices, so the first and last points
 * act as the outer neighbours of the end segments. CardinalSplineTo splits progress evenly among
 * segments, evaluates cardinalSplineAt on the current one, and keeps motion that other actions
 * give the node. The By variant offsets each position by where the node started.
 */
#include "engine/ActionCatmullRom.h"

#include "engine/Node.h"

namespace engine2d {

PointArray* PointArray::create(ssize_t capacity) {
  PointArray* points = new PointArray();
  // Only capacities from 1 to 2^20 - 1 are reserved; any other value still gives an empty, usable
  // list.
  if (capacity > 0 && capacity < (1 << 20)) points->_points.reserve(static_cast<std::size_t>(capacity));
  points->autorelease();
  return points;
}

Vec2 PointArray::getControlPointAtIndex(ssize_t index) const {
  if (_points.empty()) return Vec2::ZERO;
  // Index -1 gives the first point and count + 1 the last, so an end segment repeats its end point
  // as its outer neighbour.
  if (index < 0) index = 0;
  if (index >= count()) index = count() - 1;
  return _points[static_cast<std::size_t>(index)];
}

Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  // With s = (1 - tension) / 2 the weights give p1 at t = 0 and p2 at t = 1; tension 0.5 makes s
  // 0.25.
  const float s = (1 - tension) / 2;
  const float b1 = s * ((-t3 + (2 * t2)) - t);
  const float b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
  const float b3 = s * (t3 - 2 * t2 + t) + (-2 * t3 + 3 * t2);
  const float b4 = s * (t3 - t2);
  return Vec2(p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4, p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4);
}

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension) {
  CardinalSplineTo* action = new CardinalSplineTo();
  action->initWithDuration(duration, points, tension);
  action->autorelease();
  return action;
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension) {
  // Fails without points; the action then has no points, and update does nothing.
  if (!points || points->count() == 0) return false;
  ActionInterval::initWithDuration(duration);
  points->retain();
  if (_points) _points->release();
  _points = points;
  _tension = tension;
  return true;
}

CardinalSplineTo::~CardinalSplineTo() {
  if (_points) _points->release();
}

void CardinalSplineTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  const ssize_t count = _points ? _points->count() : 0;
  // One segment per pair of neighbouring points; a single point is a path that stays there.
  _deltaT = count > 1 ? 1.f / static_cast<float>(count - 1) : 1.f;
  _accumulatedDiff = Vec2::ZERO;
  if (!target) return;  // started from script without a target: update does nothing
  _previousPosition = target->getPosition();
  _accumulatedDiff = Vec2::ZERO;
}

void CardinalSplineTo::update(float t) {
  if (!_target || !_points) return;
  ssize_t p;
  float lt;
  // At t = 1 the last point is reached exactly. Otherwise, with step 0.25 and t = 0.6, p = 2 and
  // lt = 0.4, the segment from point 2 to point 3.
  if (t == 1.f) {
    p = _points->count() - 1;
    lt = 1.f;
  } else {
    p = static_cast<ssize_t>(t / _deltaT);
    lt = (t - _deltaT * static_cast<float>(p)) / _deltaT;
  }
  Vec2 position = cardinalSplineAt(_points->getControlPointAtIndex(p - 1), _points->getControlPointAtIndex(p),
                                     _points->getControlPointAtIndex(p + 1),
                                     _points->getControlPointAtIndex(p + 2), _tension, lt);
  // Stacked actions: a move made by another action meanwhile is kept.
  const Vec2 diff = _target->getPosition() - _previousPosition;
  // If another action moved the node by (3, 0) since the last update, that offset joins the
  // running total and is added to every later position.
  if (diff.x != 0 || diff.y != 0) {
    _accumulatedDiff = _accumulatedDiff + diff;
    position = position + _accumulatedDiff;
  }
  updatePosition(position);
}

void CardinalSplineTo::updatePosition(const Vec2& newPosition) {
  _target->setPosition(newPosition);
  _previousPosition = newPosition;
}

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension) {
  CardinalSplineBy* action = new CardinalSplineBy();
  action->initWithDuration(duration, points, tension);
  action->autorelease();
  return action;
}

void CardinalSplineBy::startWithTarget(Node* target) {
  CardinalSplineTo::startWithTarget(target);
  if (target) _startPosition = target->getPosition();
}

void CardinalSplineBy::updatePosition(const Vec2& newPosition) {
  // The stored previous position is the absolute one, so the next diff counts only moves made by
  // others.
  const Vec2 position = newPosition + _startPosition;
  _target->setPosition(position);
  _previousPosition = position;
}

CatmullRomTo* CatmullRomTo::create(float duration, PointArray* points) {
  CatmullRomTo* action = new CatmullRomTo();
  action->initWithDuration(duration, points);
  action->autorelease();
  return action;
}

bool CatmullRomTo::initWithDuration(float duration, PointArray* points) {
  return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

CatmullRomBy* CatmullRomBy::create(float duration, PointArray* points) {
  CatmullRomBy* action = new CatmullRomBy();
  action->initWithDuration(duration, points);
  action->autorelease();
  return action;
}

bool CatmullRomBy::initWithDuration(float duration, PointArray* points) {
  return CardinalSplineTo::initWithDuration(duration, points, 0.5f);
}

}  // namespace engine2d
