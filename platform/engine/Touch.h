#pragma once
// One finger (or the left mouse button) on the game window. Points are kept in view coordinates
// (design units, origin top-left); the getLocation family answers GL coordinates (origin
// bottom-left), the form nodes and listeners work in.
#include "engine/Ref.h"
#include "engine/Types.h"

namespace engine2d {

class Touch : public Ref {
 public:
  Touch() = default;

  int getID() const { return _id; }
  // The first call starts the touch; later calls move it.
  void setTouchInfo(int id, float x, float y);

  Vec2 getLocationInView() const { return _point; }
  Vec2 getPreviousLocationInView() const { return _prevPoint; }
  Vec2 getStartLocationInView() const { return _startPoint; }
  Vec2 getLocation() const;
  Vec2 getPreviousLocation() const;
  Vec2 getStartLocation() const;
  Vec2 getDelta() const { return getLocation() - getPreviousLocation(); }

 private:
  int _id = 0;
  bool _started = false;
  Vec2 _startPoint;
  Vec2 _point;
  Vec2 _prevPoint;
};

}  // namespace engine2d
