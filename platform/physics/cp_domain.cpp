/*
 * Turns the domain table into refusal texts and checks what only a step can reveal. It checks a
 * body's mass, moment and motion, and the ratio of the new time step to the last, by repeating
 * chipmunk's integration arithmetic in advance. A fault phrase or null result lets the caller
 * refuse the step before chipmunk's own checks stop the process.
 */
#include "physics/cp_domain.h"

#include <cmath>
#include <string>

#include <chipmunk/chipmunk_structs.h>

namespace cpdomain {

const char* refusal(Value v) {
  // Built once on the first call, with one text per Value row, for example "The iterations must be
  // an integer from 1 to 4096". The array is never freed, so the returned pointers stay valid.
  static std::string* texts = [] {
    auto* t = new std::string[static_cast<int>(Value::kCount)];
    for (const Domain& d : detail::kDomains) t[static_cast<int>(d.value)] = std::string("The ") + d.name + " must be " + d.text;
    return t;
  }();
  return texts[static_cast<int>(v)].c_str();
}

StepTerms stepTerms(const cpSpace* space, cpFloat dt) {
  // Damping is raised to dt once per step. For example, 0.5 with dt 1/60 gives about 0.9885, and a
  // threshold of Infinity turns the sleeping check off.
  return {dt, cpfpow(space->damping, dt), space->gravity, space->sleepTimeThreshold != INFINITY};
}

const char* stepFault(const cpBody* b, const StepTerms& step) {
  const cpFloat dt = step.dt;
  // Only dynamic bodies have their velocity integrated, so only they need a positive mass and
  // moment with finite inverses.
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
  // The biases are included because the position update adds them to the velocities.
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
  // A dt or prevDt of 0 skips the check. For example, dt 1 after prevDt 1e-320 gives a ratio that
  // overflows to Infinity, so the step is refused.
  if (dt != 0 && prevDt != 0 && !std::isfinite(dt / prevDt))
    return "The step is refused: the time step is too many times the last one (chipmunk scales the last impulses by the ratio)";
  return nullptr;
}

}  // namespace cpdomain
