// The list of setters: those of the binding rows, read off the rows, and the makers.
#include "manual/chipmunk/js_bindings_chipmunk_setters.h"

#include <vector>

#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_native.h"

namespace cpjsb {
namespace {

using V = cpdomain::Value;
using T = Target;
// What makes an object with values, and the sprite's setters (no binding row of the function
// interface carries them as a setter).
const Setter kMakers[] = {
    {"bodyNew", nullptr, "Body", T::Body, 2, {V::NewMass, V::NewMoment}},
    {"circleShapeNew", nullptr, "CircleShape", T::CircleShape, 2, {V::Radius, V::Offset}},
    {"segmentShapeNew", nullptr, "SegmentShape", T::SegmentShape, 3, {V::SegmentEnd, V::SegmentEnd, V::Radius}},
    {"boxShapeNew", nullptr, nullptr, T::PolyShape, 2, {V::BoxSide, V::BoxSide}},
    {"boxShapeNew2", nullptr, nullptr, T::PolyShape, 1, {V::Box}},
    {nullptr, nullptr, "PolyShape", T::PolyShape, 2, {V::Vertex, V::Offset}},
    {"pinJointNew", nullptr, "PinJoint", T::PinJoint, 2, {V::Anchor, V::Anchor}},
    {"slideJointNew", nullptr, "SlideJoint", T::SlideJoint, 4, {V::Anchor, V::Anchor, V::JointLimit, V::JointLimit}},
    {"pivotJointNew", nullptr, "PivotJoint", T::PivotJoint, 1, {V::PivotPoint}},
    {"pivotJointNew2", nullptr, nullptr, T::PivotJoint, 2, {V::PivotAnchor, V::PivotAnchor}},
    {"grooveJointNew", nullptr, "GrooveJoint", T::GrooveJoint, 3, {V::PivotAnchor, V::PivotAnchor, V::PivotAnchor}},
    {"dampedSpringNew", nullptr, "DampedSpring", T::DampedSpring, 5,
     {V::Anchor, V::Anchor, V::SpringRestLength, V::SpringStiffness, V::SpringDamping}},
    {"dampedRotarySpringNew", nullptr, "DampedRotarySpring", T::DampedRotarySpring, 3,
     {V::RestAngle, V::SpringStiffness, V::SpringDamping}},
    {"rotaryLimitJointNew", nullptr, "RotaryLimitJoint", T::RotaryLimitJoint, 2, {V::JointLimit, V::JointLimit}},
    {"ratchetJointNew", nullptr, "RatchetJoint", T::RatchetJoint, 2, {V::JointPhase, V::RatchetSpacing}},
    {"gearJointNew", nullptr, "GearJoint", T::GearJoint, 2, {V::JointPhase, V::GearRatio}},
    {"simpleMotorNew", nullptr, "SimpleMotor", T::SimpleMotor, 1, {V::MotorRate}},
    {nullptr, "setPosition", nullptr, T::PhysicsSprite, 1, {V::Position}},
    {nullptr, "setRotation", nullptr, T::PhysicsSprite, 1, {V::Angle}},
};

// Maps a binding row's class number to the object kind its setter acts on. Every number not listed
// falls to Constraint, including kConstraint and any negative row of a function-only binding;
// setters() then overrides the negative case.
Target targetOf(int row) {
  switch (row) {
    case kSpace: return T::Space;
    case kBody: return T::Body;
    case kShape: return T::Shape;
    case kCircle: return T::CircleShape;
    case kSegment: return T::SegmentShape;
    case kPoly: return T::PolyShape;
    case kArbiter: return T::Arbiter;
    case kPinJoint: return T::PinJoint;
    case kSlideJoint: return T::SlideJoint;
    case kPivotJoint: return T::PivotJoint;
    case kGrooveJoint: return T::GrooveJoint;
    case kDampedSpring: return T::DampedSpring;
    case kDampedRotarySpring: return T::DampedRotarySpring;
    case kRotaryLimitJoint: return T::RotaryLimitJoint;
    case kRatchetJoint: return T::RatchetJoint;
    case kGearJoint: return T::GearJoint;
    case kSimpleMotor: return T::SimpleMotor;
    default: return T::Constraint;
  }
}

}  // namespace

// Builds the list once, on the first call, through a function-local static whose initializer runs
// a single time even with concurrent callers. The vector is never freed or changed afterwards, so
// the returned pointer and *count stay valid for the rest of the program. Row setters come first,
// in the order of the five tables below, then kMakers.
const Setter* setters(std::size_t* count) {
  static const std::vector<Setter>* list = [] {
    auto* all = new std::vector<Setter>();
    // Each table function reports its length through its argument and returns its first row.
    for (const GenRow* (*part)(std::size_t*) : {arbiterRows, bodyRows, membershipRows, shapeRows, spaceRows}) {
      std::size_t n = 0;
      const GenRow* rows = part(&n);
      for (std::size_t i = 0; i < n; ++i) {
        const GenRow& r = rows[i];
        // Rows without values, such as getters and plain calls, give no setter; a setter row lists
        // at least one value.
        if (!r.values || r.valueCount == 0) continue;
        // Only a row bound to a class (row 0 or above) has a method name. The constructor stays
        // null here because constructors come only from kMakers.
        Setter s{r.name, r.row >= 0 ? r.member : nullptr, nullptr, targetOf(r.row), static_cast<int>(r.valueCount), {}};
        // A row of the function interface alone names its class by its name.
        if (r.row < 0) s.target = T::SimpleMotor;
        // Copies at most five values, the size of args.
        for (unsigned k = 0; k < r.valueCount && k < 5; ++k) s.args[k] = r.values[k];
        all->push_back(s);
      }
    }
    // Makers and the sprite's setters come after every row setter.
    for (const Setter& m : kMakers) all->push_back(m);
    return all;
  }();
  *count = list->size();
  return list->data();
}

}  // namespace cpjsb
