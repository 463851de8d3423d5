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
#include <cstddef>

#include <chipmunk/chipmunk.h>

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

const Domain& domain(Value v);
bool admits(Value v, double x);
bool admits(Value v, cpVect p);
bool admits(Value v, cpBB box);
// "The collision persistence must be an integer from 1 to 256 (...)": the refusal's text.
const char* refusal(Value v);

// What chipmunk's check after each change of a body asks: finite motion, a mass and moment that
// are numbers and not negative.
bool bodySound(const cpBody* b);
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
