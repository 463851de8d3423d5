#pragma once
// What a script can set, through either interface: the `cp` function, the method of the object's
// class, and the constructor, with the values each takes (their ranges are the value table's,
// platform/physics/cp_domain.h). The setters come from the binding rows themselves (a row that
// binds a setter lists its values); the makers and the physics sprite's setters are listed here.
#include <cstddef>

#include "physics/cp_domain.h"

namespace cpjsb {

enum class Target {
  Space, Body, Shape, CircleShape, SegmentShape, PolyShape, Arbiter,
  Constraint, PinJoint, SlideJoint, PivotJoint, GrooveJoint, DampedSpring, DampedRotarySpring,
  RotaryLimitJoint, RatchetJoint, GearJoint, SimpleMotor, PhysicsSprite
};
// `args` are the values after the object (after the bodies for a joint, after the body for a shape).
struct Setter {
  const char* function;     // the `cp` function, or null
  const char* method;       // the method of the target's objects, or null
  const char* constructor;  // `new cp.<constructor>(...)` makes one, or null
  Target target;
  int count;
  cpdomain::Value args[5];
};
const Setter* setters(std::size_t* count);

}  // namespace cpjsb
