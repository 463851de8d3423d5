#pragma once
// Spline paths through a list of control points: cardinal splines of a given tension, and
// Catmull-Rom splines (tension 0.5).
#include <vector>

#include "engine/ActionInterval.h"

namespace engine2d {

class PointArray : public Ref {
 public:
  static PointArray* create(ssize_t capacity);
  void addControlPoint(const Vec2& point) { _points.push_back(point); }
  // Indices outside the list are clamped to its ends; an empty list gives the origin.
  Vec2 getControlPointAtIndex(ssize_t index) const;
  ssize_t count() const { return static_cast<ssize_t>(_points.size()); }
  const std::vector<Vec2>& getControlPoints() const { return _points; }

 protected:
  PointArray() = default;
  std::vector<Vec2> _points;
};

// The point at t (0..1) of the cardinal spline segment from p1 to p2.
Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float tension, float t);

class CardinalSplineTo : public ActionInterval {
 public:
  static CardinalSplineTo* create(float duration, PointArray* points, float tension);
  bool initWithDuration(float duration, PointArray* points, float tension);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  PointArray* getPoints() const { return _points; }
  float getTension() const { return _tension; }

 protected:
  CardinalSplineTo() = default;
  ~CardinalSplineTo() override;
  virtual void updatePosition(const Vec2& newPosition);
  PointArray* _points = nullptr;
  float _deltaT = 0.f;
  float _tension = 0.f;
  Vec2 _previousPosition;
  Vec2 _accumulatedDiff;
};

// Control points relative to the start position.
class CardinalSplineBy : public CardinalSplineTo {
 public:
  static CardinalSplineBy* create(float duration, PointArray* points, float tension);
  void startWithTarget(Node* target) override;

 protected:
  CardinalSplineBy() = default;
  void updatePosition(const Vec2& newPosition) override;
  Vec2 _startPosition;
};

class CatmullRomTo : public CardinalSplineTo {
 public:
  static CatmullRomTo* create(float duration, PointArray* points);
  bool initWithDuration(float duration, PointArray* points);

 protected:
  CatmullRomTo() = default;
};

class CatmullRomBy : public CardinalSplineBy {
 public:
  static CatmullRomBy* create(float duration, PointArray* points);
  bool initWithDuration(float duration, PointArray* points);

 protected:
  CatmullRomBy() = default;
};

}  // namespace engine2d
