#include "physics/cp_domain.h"

#include <cfloat>
#include <cmath>
#include <string>

#include <chipmunk/chipmunk_structs.h>

namespace cpdomain {
namespace {

constexpr double kMax = DBL_MAX;
constexpr const char* kFinite = "a finite number";
constexpr const char* kFinitePoint = "a point of finite numbers";
constexpr const char* kNotNegative = "a finite number, not negative";

// value, name, form, lo, hi, loOpen, finiteInverse, zeroToo, infinityToo, example, text
const Domain kDomains[] = {
    // chipmunk keeps a 32 KiB contact buffer for each step of persistence and adds one per step
    // until it has them all: the bound keeps that ring at 8 MiB.
    {Value::CollisionPersistence, "collision persistence", Form::Integer, 1, 256, false, false, false, false, 3,
     "an integer from 1 to 256 (chipmunk keeps a 32 KiB contact buffer per step of it)"},
    {Value::Iterations, "iterations", Form::Integer, 1, 4096, false, false, false, false, 10, "an integer from 1 to 4096"},
    {Value::SleepTimeThreshold, "sleep time threshold", Form::Real, 0, kMax, false, false, false, true, 0.5,
     "a number from 0 to Infinity (Infinity: no sleeping)"},
    {Value::IdleSpeedThreshold, "idle speed threshold", Form::Real, 0, kMax, false, false, false, false, 0, kNotNegative},
    {Value::CollisionSlop, "collision slop", Form::Real, 0, kMax, false, false, false, false, 0.1, kNotNegative},
    {Value::CollisionBias, "collision bias", Form::Real, 0, 1, false, false, false, false, 0.5, "a number from 0 to 1"},
    {Value::Damping, "damping", Form::Real, 0, kMax, false, false, false, false, 1, kNotNegative},
    {Value::Gravity, "gravity", Form::Point, -kMax, kMax, false, false, false, false, -10, kFinitePoint},
    {Value::TimeStep, "time step", Form::Real, 0, kMax, false, false, false, false, 1.0 / 60, kNotNegative},
    {Value::Mass, "mass", Form::Real, 0, kMax, true, true, false, false, 1,
     "a positive finite number with a finite inverse (at least about 5.6e-309)"},
    {Value::Moment, "moment", Form::Real, 0, kMax, true, true, false, true, 1,
     "a positive number with a finite inverse (at least about 5.6e-309), or Infinity"},
    {Value::NewMass, "mass", Form::Real, 0, kMax, true, true, true, true, 1,
     "0, Infinity, or a positive number with a finite inverse (at least about 5.6e-309)"},
    {Value::NewMoment, "moment", Form::Real, 0, kMax, true, true, true, true, 1,
     "0, Infinity, or a positive number with a finite inverse (at least about 5.6e-309)"},
    {Value::Position, "position", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    {Value::Velocity, "velocity", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    {Value::Force, "force", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    {Value::Impulse, "impulse", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    {Value::ApplyPoint, "point of application", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    {Value::Angle, "angle", Form::Real, -kMax, kMax, false, false, false, false, 0, kFinite},
    {Value::AngularVelocity, "angular velocity", Form::Real, -kMax, kMax, false, false, false, false, 0, kFinite},
    {Value::Torque, "torque", Form::Real, -kMax, kMax, false, false, false, false, 0, kFinite},
    {Value::Friction, "friction", Form::Real, 0, kMax, false, false, false, false, 0.5, kNotNegative},
    {Value::Elasticity, "elasticity", Form::Real, 0, kMax, false, false, false, false, 0.5, kNotNegative},
    {Value::SurfaceVelocity, "surface velocity", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    {Value::Radius, "radius", Form::Real, 0, kMax, false, false, false, false, 5, kNotNegative},
    {Value::BoxSide, "box side", Form::Real, 0, kMax, false, false, false, false, 10, kNotNegative},
    {Value::Box, "box", Form::Box, -kMax, kMax, false, false, false, false, 10, "a box of finite numbers"},
    {Value::Offset, "offset", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    {Value::Vertex, "vertices", Form::Points, -kMax, kMax, false, false, false, false, 10, "points of finite numbers"},
    {Value::SegmentEnd, "segment end", Form::Point, -kMax, kMax, false, false, false, false, 10, kFinitePoint},
    {Value::ShapePlace, "placement", Form::Point, -kMax, kMax, false, false, false, false, 1, kFinitePoint},
    {Value::Anchor, "anchor", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    // Pivots and grooves invert a 2x2 matrix of the bodies' inverse masses plus the squared anchor
    // offsets times the inverse moments: far out, the offsets' terms cancel to exactly zero in
    // doubles and chipmunk stops on it as unsolvable. Within 1e6 of the body's centre the masses'
    // share stays many orders above the rounding for bodies of any usual shape.
    {Value::PivotAnchor, "pivot or groove point", Form::Point, -1e6, 1e6, false, false, false, false, 0,
     "a point within 1e6 of the body's centre"},
    {Value::PivotPoint, "pivot", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    {Value::JointDistance, "distance", Form::Real, -kMax, kMax, false, false, false, false, 10, kFinite},
    {Value::JointLimit, "limit", Form::Real, -kMax, kMax, false, false, false, false, 0, kFinite},
    {Value::JointAngle, "angle", Form::Real, -kMax, kMax, false, false, false, false, 0, kFinite},
    {Value::JointPhase, "phase", Form::Real, -kMax, kMax, false, false, false, false, 0, kFinite},
    // The ratchet divides the bodies' angle by its spacing, the gear joint keeps the inverse ratio.
    {Value::RatchetSpacing, "ratchet", Form::Real, -kMax, kMax, false, true, false, false, 1,
     "a finite number, not 0, with a finite inverse"},
    {Value::GearRatio, "ratio", Form::Real, -kMax, kMax, false, true, false, false, 1,
     "a finite number, not 0, with a finite inverse"},
    {Value::MotorRate, "rate", Form::Real, -kMax, kMax, false, false, false, false, 1, kFinite},
    {Value::SpringRestLength, "rest length", Form::Real, -kMax, kMax, false, false, false, false, 10, kFinite},
    // A spring's stiffness and damping only act inside the step, where chipmunk stops the process on
    // the first velocity that overflows. Bounded here, a spring's impulse over a step is stiffness x
    // stretch x dt: 1e10 on a stretch of a billion units in a one-second step is 1e19, far from
    // overflow, and stiffer springs only make the solver explode. A negative damping multiplies the
    // relative velocity on every solver iteration.
    {Value::SpringStiffness, "stiffness", Form::Real, -1e10, 1e10, false, false, false, false, 10,
     "a number from -1e10 to 1e10"},
    {Value::SpringDamping, "spring damping", Form::Real, 0, 1e10, false, false, false, false, 1, "a number from 0 to 1e10"},
    {Value::RestAngle, "rest angle", Form::Real, -kMax, kMax, false, false, false, false, 0, kFinite},
    {Value::MaxForce, "max force", Form::Real, 0, kMax, false, false, false, true, 1e4,
     "a number from 0 to Infinity (Infinity: no limit)"},
    // The share of a joint's error left after a second: raised to the time step.
    {Value::ErrorBias, "error bias", Form::Real, 0, 1, false, false, false, false, 0.5, "a number from 0 to 1"},
    {Value::MaxBias, "max bias", Form::Real, 0, kMax, false, false, false, true, 1e4,
     "a number from 0 to Infinity (Infinity: no limit)"},
};
static_assert(sizeof kDomains / sizeof kDomains[0] == static_cast<std::size_t>(Value::kCount), "one row per value");

using V = Value;
using T = Target;
// function, method, constructor, target, count, values
const Setter kSetters[] = {
    {"spaceSetCollisionPersistence", "setCollisionPersistence", nullptr, T::Space, 1, {V::CollisionPersistence}},
    {"spaceSetIterations", "setIterations", nullptr, T::Space, 1, {V::Iterations}},
    {"spaceSetSleepTimeThreshold", "setSleepTimeThreshold", nullptr, T::Space, 1, {V::SleepTimeThreshold}},
    {"spaceSetIdleSpeedThreshold", "setIdleSpeedThreshold", nullptr, T::Space, 1, {V::IdleSpeedThreshold}},
    {"spaceSetCollisionSlop", "setCollisionSlop", nullptr, T::Space, 1, {V::CollisionSlop}},
    {"spaceSetCollisionBias", "setCollisionBias", nullptr, T::Space, 1, {V::CollisionBias}},
    {"spaceSetDamping", "setDamping", nullptr, T::Space, 1, {V::Damping}},
    {"spaceSetGravity", "setGravity", nullptr, T::Space, 1, {V::Gravity}},
    {"spaceStep", "step", nullptr, T::Space, 1, {V::TimeStep}},
    {"bodyNew", nullptr, "Body", T::Body, 2, {V::NewMass, V::NewMoment}},
    {"bodySetMass", "setMass", nullptr, T::Body, 1, {V::Mass}},
    {"bodySetMoment", "setMoment", nullptr, T::Body, 1, {V::Moment}},
    {"bodySetPos", "setPos", nullptr, T::Body, 1, {V::Position}},
    {"bodySetVel", "setVel", nullptr, T::Body, 1, {V::Velocity}},
    {"bodySetForce", "setForce", nullptr, T::Body, 1, {V::Force}},
    {"bodySetAngle", "setAngle", nullptr, T::Body, 1, {V::Angle}},
    {"bodySetAngVel", "setAngVel", nullptr, T::Body, 1, {V::AngularVelocity}},
    {"bodySetTorque", "setTorque", nullptr, T::Body, 1, {V::Torque}},
    {"bodyApplyForce", "applyForce", nullptr, T::Body, 2, {V::Force, V::ApplyPoint}},
    {"bodyApplyImpulse", "applyImpulse", nullptr, T::Body, 2, {V::Impulse, V::ApplyPoint}},
    {"bodyUpdatePosition", "updatePosition", nullptr, T::Body, 1, {V::TimeStep}},
    {"bodyUpdateVelocity", "updateVelocity", nullptr, T::Body, 3, {V::Gravity, V::Damping, V::TimeStep}},
    {"shapeSetFriction", "setFriction", nullptr, T::Shape, 1, {V::Friction}},
    {"shapeSetElasticity", "setElasticity", nullptr, T::Shape, 1, {V::Elasticity}},
    {"shapeSetSurfaceVelocity", "setSurfaceVelocity", nullptr, T::Shape, 1, {V::SurfaceVelocity}},
    {"shapeUpdate", "update", nullptr, T::Shape, 2, {V::ShapePlace, V::ShapePlace}},
    {"circleShapeNew", nullptr, "CircleShape", T::CircleShape, 2, {V::Radius, V::Offset}},
    {"segmentShapeNew", nullptr, "SegmentShape", T::SegmentShape, 3, {V::SegmentEnd, V::SegmentEnd, V::Radius}},
    {"segmentShapeSetNeighbors", "setNeighbors", nullptr, T::SegmentShape, 2, {V::SegmentEnd, V::SegmentEnd}},
    {"boxShapeNew", nullptr, nullptr, T::PolyShape, 2, {V::BoxSide, V::BoxSide}},
    {"boxShapeNew2", nullptr, nullptr, T::PolyShape, 1, {V::Box}},
    {nullptr, nullptr, "PolyShape", T::PolyShape, 2, {V::Vertex, V::Offset}},
    {"arbiterSetFriction", "setFriction", nullptr, T::Arbiter, 1, {V::Friction}},
    {"arbiterSetElasticity", "setElasticity", nullptr, T::Arbiter, 1, {V::Elasticity}},
    {"arbiterSetSurfaceVelocity", "setSurfaceVelocity", nullptr, T::Arbiter, 1, {V::SurfaceVelocity}},
    {"constraintSetMaxForce", "setMaxForce", nullptr, T::Constraint, 1, {V::MaxForce}},
    {"constraintSetErrorBias", "setErrorBias", nullptr, T::Constraint, 1, {V::ErrorBias}},
    {"constraintSetMaxBias", "setMaxBias", nullptr, T::Constraint, 1, {V::MaxBias}},
    {"pinJointNew", nullptr, "PinJoint", T::PinJoint, 2, {V::Anchor, V::Anchor}},
    {"pinJointSetAnchr1", "setAnchr1", nullptr, T::PinJoint, 1, {V::Anchor}},
    {"pinJointSetAnchr2", "setAnchr2", nullptr, T::PinJoint, 1, {V::Anchor}},
    {"pinJointSetDist", "setDist", nullptr, T::PinJoint, 1, {V::JointDistance}},
    {"slideJointNew", nullptr, "SlideJoint", T::SlideJoint, 4, {V::Anchor, V::Anchor, V::JointLimit, V::JointLimit}},
    {"slideJointSetAnchr1", "setAnchr1", nullptr, T::SlideJoint, 1, {V::Anchor}},
    {"slideJointSetAnchr2", "setAnchr2", nullptr, T::SlideJoint, 1, {V::Anchor}},
    {"slideJointSetMin", "setMin", nullptr, T::SlideJoint, 1, {V::JointLimit}},
    {"slideJointSetMax", "setMax", nullptr, T::SlideJoint, 1, {V::JointLimit}},
    {"pivotJointNew", nullptr, "PivotJoint", T::PivotJoint, 1, {V::PivotPoint}},
    {"pivotJointNew2", nullptr, nullptr, T::PivotJoint, 2, {V::PivotAnchor, V::PivotAnchor}},
    {"pivotJointSetAnchr1", "setAnchr1", nullptr, T::PivotJoint, 1, {V::PivotAnchor}},
    {"pivotJointSetAnchr2", "setAnchr2", nullptr, T::PivotJoint, 1, {V::PivotAnchor}},
    {"grooveJointNew", nullptr, "GrooveJoint", T::GrooveJoint, 3, {V::PivotAnchor, V::PivotAnchor, V::PivotAnchor}},
    {"grooveJointSetGrooveA", "setGrooveA", nullptr, T::GrooveJoint, 1, {V::PivotAnchor}},
    {"grooveJointSetGrooveB", "setGrooveB", nullptr, T::GrooveJoint, 1, {V::PivotAnchor}},
    {"grooveJointSetAnchr2", "setAnchr2", nullptr, T::GrooveJoint, 1, {V::PivotAnchor}},
    {"dampedSpringNew", nullptr, "DampedSpring", T::DampedSpring, 5,
     {V::Anchor, V::Anchor, V::SpringRestLength, V::SpringStiffness, V::SpringDamping}},
    {"dampedSpringSetAnchr1", "setAnchr1", nullptr, T::DampedSpring, 1, {V::Anchor}},
    {"dampedSpringSetAnchr2", "setAnchr2", nullptr, T::DampedSpring, 1, {V::Anchor}},
    {"dampedSpringSetRestLength", "setRestLength", nullptr, T::DampedSpring, 1, {V::SpringRestLength}},
    {"dampedSpringSetStiffness", "setStiffness", nullptr, T::DampedSpring, 1, {V::SpringStiffness}},
    {"dampedSpringSetDamping", "setDamping", nullptr, T::DampedSpring, 1, {V::SpringDamping}},
    {"dampedRotarySpringNew", nullptr, "DampedRotarySpring", T::DampedRotarySpring, 3,
     {V::RestAngle, V::SpringStiffness, V::SpringDamping}},
    {"dampedRotarySpringSetRestAngle", "setRestAngle", nullptr, T::DampedRotarySpring, 1, {V::RestAngle}},
    {"dampedRotarySpringSetStiffness", "setStiffness", nullptr, T::DampedRotarySpring, 1, {V::SpringStiffness}},
    {"dampedRotarySpringSetDamping", "setDamping", nullptr, T::DampedRotarySpring, 1, {V::SpringDamping}},
    {"rotaryLimitJointNew", nullptr, "RotaryLimitJoint", T::RotaryLimitJoint, 2, {V::JointLimit, V::JointLimit}},
    {"rotaryLimitJointSetMin", "setMin", nullptr, T::RotaryLimitJoint, 1, {V::JointLimit}},
    {"rotaryLimitJointSetMax", "setMax", nullptr, T::RotaryLimitJoint, 1, {V::JointLimit}},
    {"ratchetJointNew", nullptr, "RatchetJoint", T::RatchetJoint, 2, {V::JointPhase, V::RatchetSpacing}},
    {"ratchetJointSetAngle", "setAngle", nullptr, T::RatchetJoint, 1, {V::JointAngle}},
    {"ratchetJointSetPhase", "setPhase", nullptr, T::RatchetJoint, 1, {V::JointPhase}},
    {"ratchetJointSetRatchet", "setRatchet", nullptr, T::RatchetJoint, 1, {V::RatchetSpacing}},
    {"gearJointNew", nullptr, "GearJoint", T::GearJoint, 2, {V::JointPhase, V::GearRatio}},
    {"gearJointSetPhase", "setPhase", nullptr, T::GearJoint, 1, {V::JointPhase}},
    {"gearJointSetRatio", "setRatio", nullptr, T::GearJoint, 1, {V::GearRatio}},
    {"simpleMotorNew", nullptr, "SimpleMotor", T::SimpleMotor, 1, {V::MotorRate}},
    {"simpleMotorSetRate", nullptr, nullptr, T::SimpleMotor, 1, {V::MotorRate}},
    {nullptr, "setPosition", nullptr, T::PhysicsSprite, 1, {V::Position}},
    {nullptr, "setRotation", nullptr, T::PhysicsSprite, 1, {V::Angle}},
};

bool admitsNumber(const Domain& d, double x) {
  if (std::isnan(x)) return false;
  if (x == 0 && d.zeroToo) return true;  // -0 as well
  if (x == INFINITY && d.infinityToo) return true;
  if (!std::isfinite(x) || x < d.lo || x > d.hi) return false;
  if (d.loOpen && x == d.lo) return false;
  if (d.finiteInverse && !std::isfinite(1 / x)) return false;
  return d.form != Form::Integer || x == std::floor(x);
}

}  // namespace

const Domain& domain(Value v) { return kDomains[static_cast<int>(v)]; }
bool admits(Value v, double x) { return admitsNumber(domain(v), x); }
bool admits(Value v, cpVect p) { return admitsNumber(domain(v), p.x) && admitsNumber(domain(v), p.y); }
bool admits(Value v, cpBB box) {
  const Domain& d = domain(v);
  return admitsNumber(d, box.l) && admitsNumber(d, box.b) && admitsNumber(d, box.r) && admitsNumber(d, box.t);
}

const char* refusal(Value v) {
  static std::string* texts = [] {
    auto* t = new std::string[static_cast<int>(Value::kCount)];
    for (const Domain& d : kDomains) t[static_cast<int>(d.value)] = std::string("The ") + d.name + " must be " + d.text;
    return t;
  }();
  return texts[static_cast<int>(v)].c_str();
}

const Setter* setters(std::size_t* count) {
  *count = sizeof kSetters / sizeof kSetters[0];
  return kSetters;
}

namespace {
bool finite(cpVect v) { return std::isfinite(v.x) && std::isfinite(v.y); }
}  // namespace

bool bodySound(const cpBody* b) {
  return b && finite(b->p) && finite(b->v) && finite(b->f) && std::isfinite(b->a) && std::isfinite(b->w) &&
         std::isfinite(b->t) && b->m >= 0 && b->i >= 0 && !std::isnan(b->m_inv) && !std::isnan(b->i_inv);
}

StepTerms stepTerms(const cpSpace* space, cpFloat dt) {
  return {dt, cpfpow(space->damping, dt), space->gravity, space->sleepTimeThreshold != INFINITY};
}

const char* stepFault(const cpBody* b, const StepTerms& step) {
  const cpFloat dt = step.dt;
  const bool moving = cpBodyGetType(const_cast<cpBody*>(b)) == CP_BODY_TYPE_DYNAMIC;
  if (moving) {
    if (!(b->m > 0)) return "a mass that is not positive";
    if (!(b->i > 0)) return "a moment that is not positive";
    if (!std::isfinite(b->m_inv)) return "an inverse mass that is not finite";
    if (!std::isfinite(b->i_inv)) return "an inverse moment that is not finite";
  }
  if (!finite(b->p)) return "a position that is not finite";
  if (!finite(b->v)) return "a velocity that is not finite";
  if (!finite(b->f)) return "a force that is not finite";
  if (!std::isfinite(b->a)) return "an angle that is not finite";
  if (!std::isfinite(b->w)) return "an angular velocity that is not finite";
  if (!std::isfinite(b->t)) return "a torque that is not finite";
  // chipmunk moves every body by its velocity first, then integrates the velocity of the moving
  // ones, and checks each result.
  const cpVect p = cpvadd(b->p, cpvmult(cpvadd(b->v, b->v_bias), dt));
  if (!finite(p) || !std::isfinite(b->a + (b->w + b->w_bias) * dt)) return "a motion that would overflow in this step";
  if (moving) {
    const cpFloat damping = step.damping;
    const cpVect v = cpvadd(cpvmult(b->v, damping), cpvmult(cpvadd(step.gravity, cpvmult(b->f, b->m_inv)), dt));
    if (!finite(v) || !std::isfinite(b->w * damping + b->t * b->i_inv * dt)) return "a velocity that would overflow in this step";
    // An idle time of Infinity is how chipmunk tells a static body.
    if (step.sleeping && !std::isfinite(b->sleeping.idleTime + dt))
      return "an idle time that would overflow in this step";
  }
  return nullptr;
}

const char* timeStepFault(cpFloat dt, cpFloat prevDt) {
  if (dt != 0 && prevDt != 0 && !std::isfinite(dt / prevDt))
    return "The step is refused: the time step is too many times the last one (chipmunk scales the last impulses by the ratio)";
  return nullptr;
}

}  // namespace cpdomain
