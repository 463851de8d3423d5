#pragma once
// The values scripts hand to chipmunk, each with the range chipmunk's own code relies on, in one
// table; and the checks of what only a step can see. Every setter, constructor, the step and the
// physics nodes ask here, so they cannot disagree (which calls set which values is the bindings'
// table).
//
// Where chipmunk relies on a value:
// - collision persistence: an arbiter goes back to the pool when `stamp - arb->stamp >=
//   persistence`; with 0 that holds for the arbiters of the running step, which are then pooled
//   while still threaded on their bodies' contact lists (and reused for another pair);
// - iterations: a count of solver passes (at least 1; more than 4096 hold the engine thread);
// - masses and moments: chipmunk keeps their inverses, so a positive value must have a finite one
//   (5e-324 has not); moments may be infinite (no turning), masses only at construction;
// - positions, velocities, forces, angles, spins, torques, gravity: its check after every change
//   stops on a value that is not finite;
// - damping and biases: raised to the time step (pow), so they must be finite and not negative,
//   the biases at most 1 (the share of error left after a second);
// - the time step: 0 steps nothing; negative steps invert pow and the step's ratio.
#include <cfloat>
#include <cmath>
#include <cstddef>

#include <chipmunk/chipmunk.h>
#include <chipmunk/chipmunk_structs.h>

namespace cpdomain {

enum class Value {
  CollisionPersistence,
  Iterations,
  SleepTimeThreshold,
  IdleSpeedThreshold,
  CollisionSlop,
  CollisionBias,
  Damping,
  Gravity,
  TimeStep,
  Mass,          // a body's mass once made
  Moment,        // a body's moment once made
  NewMass,       // a new body's mass: 0 and Infinity too
  NewMoment,     // a new body's moment: 0 and Infinity too
  Position,
  Velocity,
  Force,
  Impulse,
  ApplyPoint,    // where a force or impulse applies, relative to the body
  Angle,
  AngularVelocity,
  Torque,
  Friction,
  Elasticity,
  SurfaceVelocity,
  Radius,
  BoxSide,
  Box,
  Offset,
  Vertex,
  SegmentEnd,
  ShapePlace,    // a shape's placement for a bounding box (position and rotation)
  Anchor,        // a pin's, slide's or spring's anchor
  PivotAnchor,   // a pivot's or groove's anchor or groove end
  PivotPoint,    // a pivot made at a point in the world
  JointDistance,
  JointLimit,
  JointAngle,
  JointPhase,
  RatchetSpacing,
  GearRatio,
  MotorRate,
  SpringRestLength,
  SpringStiffness,
  SpringDamping,
  RestAngle,
  MaxForce,
  ErrorBias,
  MaxBias,
  kCount
};

enum class Form { Real, Integer, Point, Box, Points };

struct Domain {
  Value value;
  const char* name;      // "collision persistence"
  Form form;
  double lo, hi;         // inclusive ends, each coordinate
  bool loOpen;           // lo itself is outside
  bool finiteInverse;    // a value that is not 0 must have a finite 1 / value
  bool zeroToo;          // 0 is inside whatever lo says
  bool infinityToo;      // +Infinity is inside whatever hi says
  double example;        // a value well inside (tests and defaults)
  const char* text;      // "an integer from 1 to 256 (...)"
};

// The table, one row per value in the order of Value. Here rather than behind a call so that a
// check of a value known where it is asked compiles to the few comparisons its row needs.
namespace detail {
constexpr double kMax = DBL_MAX;
constexpr const char* kFinite = "a finite number";
constexpr const char* kFinitePoint = "a point of finite numbers";
constexpr const char* kNotNegative = "a finite number, not negative";

// value, name, form, lo, hi, loOpen, finiteInverse, zeroToo, infinityToo, example, text
inline constexpr Domain kDomains[] = {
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
}  // namespace detail

constexpr const Domain& domain(Value v) { return detail::kDomains[static_cast<int>(v)]; }
[[gnu::always_inline]] inline bool admitsNumber(const Domain& d, double x) {
  if (std::isnan(x)) return false;
  if (x == 0 && d.zeroToo) return true;  // -0 as well
  if (x == INFINITY && d.infinityToo) return true;
  if (!std::isfinite(x) || x < d.lo || x > d.hi) return false;
  if (d.loOpen && x == d.lo) return false;
  if (d.finiteInverse && !std::isfinite(1 / x)) return false;
  return d.form != Form::Integer || x == std::floor(x);
}
[[gnu::always_inline]] inline bool admits(Value v, double x) { return admitsNumber(domain(v), x); }
[[gnu::always_inline]] inline bool admits(Value v, cpVect p) { return admitsNumber(domain(v), p.x) && admitsNumber(domain(v), p.y); }
inline bool admits(Value v, cpBB box) {
  const Domain& d = domain(v);
  return admitsNumber(d, box.l) && admitsNumber(d, box.b) && admitsNumber(d, box.r) && admitsNumber(d, box.t);
}
// "The collision persistence must be an integer from 1 to 256 (...)": the refusal's text.
const char* refusal(Value v);

// What chipmunk's check after each change of a body asks: finite motion, a mass and moment that
// are numbers and not negative.
[[gnu::always_inline]] inline bool finite(cpVect v) { return std::isfinite(v.x) && std::isfinite(v.y); }
[[gnu::always_inline]] inline bool bodySound(const cpBody* b) {
  return b && finite(b->p) && finite(b->v) && finite(b->f) && std::isfinite(b->a) && std::isfinite(b->w) &&
         std::isfinite(b->t) && b->m >= 0 && b->i >= 0 && !std::isnan(b->m_inv) && !std::isnan(b->i_inv);
}
// What a step of dt would meet in a body that only the step can see, as a phrase ("an inverse mass
// that is not finite"), or null: an unsimulable mass or moment, motion that is not finite or would
// overflow, and (sleeping on) an idle time that would sum to Infinity, which chipmunk takes for a
// static body. `StepTerms` holds what is the same for every body of the step.
struct StepTerms {
  cpFloat dt;
  cpFloat damping;  // the space's damping raised to dt, as chipmunk applies it
  cpVect gravity;
  bool sleeping;
};
StepTerms stepTerms(const cpSpace* space, cpFloat dt);
const char* stepFault(const cpBody* b, const StepTerms& step);
// The step's own state: a ratio to the last step that overflows (chipmunk scales the cached
// impulses by it). Null when the step may go.
const char* timeStepFault(cpFloat dt, cpFloat prevDt);

}  // namespace cpdomain
