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
    // chipmunk finds the contact of a polygon or segment with another shape by searching the
    // difference of their points, squaring distances in it: a shape wider than about 1e154
    // overflows them, the search finds no direction, and chipmunk stops on its own check, breaking
    // the space. Points within 1e150 of the body's centre keep every square far below overflow (a
    // polygon's offset moves it, not its width).
    {Value::BoxSide, "box side", Form::Real, 0, 2e150, false, false, false, false, 10, "a number from 0 to 2e150"},
    {Value::Box, "box", Form::Box, -1e150, 1e150, false, false, false, false, 10, "a box of numbers from -1e150 to 1e150"},
    {Value::Offset, "offset", Form::Point, -kMax, kMax, false, false, false, false, 0, kFinitePoint},
    {Value::Vertex, "vertices", Form::Points, -1e150, 1e150, false, false, false, false, 10, "points of numbers from -1e150 to 1e150"},
    {Value::SegmentEnd, "segment end", Form::Point, -1e150, 1e150, false, false, false, false, 10, "a point of numbers from -1e150 to 1e150"},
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
