// The function interface's and the classes' natives of bodies, and the shims behind them: the
// older calls' meaning on chipmunk 7, and the checks chipmunk would abort on.
#include "manual/chipmunk/js_bindings_chipmunk_native.h"

namespace cpjsb {
namespace {

// Bodies: chipmunk 7 asserts on masses and moments out of range and on the wrong body types.
// Infinity for both makes a static body, as `new cp.Body(Infinity, Infinity)` does: one meaning
// through both interfaces.
Made<cpBody> bodyNew(cpFloat m, cpFloat i) {
  if (!allInside<Value::NewMass, Value::NewMoment>(m, i)) return {nullptr};
  if (m == INFINITY && i == INFINITY) return {cpBodyNewStatic()};
  return {cpcompat::bodyNew(m, i)};
}
Made<cpBody> bodyNewStatic() { return {cpBodyNewStatic()}; }
// chipmunk stops the process when it prepares a joint that nothing can move the way it pulls:
// the rotary spring needs an inverse moment on one side, the other pulling joints an inverse
// mass (infinite masses and moments have none). The rotary limits, ratchets, gears and motors
// only divide by their inverse moments. Asked with the inverses the body would have.
bool solvableWith(cpConstraint* c, const cpBody* body, cpFloat mInv, cpFloat iInv) {
  const cpBody* a = cpConstraintGetBodyA(c);
  const cpBody* b = cpConstraintGetBodyB(c);
  if (!a || !b) return true;
  auto massInv = [&](const cpBody* x) { return x == body ? mInv : x->m_inv; };
  auto momentInv = [&](const cpBody* x) { return x == body ? iInv : x->i_inv; };
  if (cpConstraintIsDampedRotarySpring(c)) return momentInv(a) + momentInv(b) != 0;
  if (cpConstraintIsGearJoint(c) || cpConstraintIsRotaryLimitJoint(c) || cpConstraintIsRatchetJoint(c) ||
      cpConstraintIsSimpleMotor(c))
    return true;
  // Pivots and grooves invert a 2x2 mass matrix whose determinant is at least the square of the
  // inverse masses' sum: below 1e-150 that square can round to zero.
  if (cpConstraintIsPivotJoint(c) || cpConstraintIsGrooveJoint(c)) return massInv(a) + massInv(b) >= 1e-150;
  return massInv(a) + massInv(b) != 0;
}
const char* inertiaRefusal(cpBody* b, cpFloat mInv, cpFloat iInv) {
  struct Check {
    cpBody* body;
    cpFloat mInv, iInv;
    bool ok;
  } check{b, mInv, iInv, true};
  cpBodyEachConstraint(b, [](cpBody*, cpConstraint* c, void* d) {
    auto* k = static_cast<Check*>(d);
    k->ok = k->ok && solvableWith(c, k->body, k->mInv, k->iInv);
  }, &check);
  return check.ok ? nullptr : "The change would leave a joint of the body unsolvable";
}
const char* massRefusal(cpBody* b, cpFloat m) {
  if (cpBodyGetType(b) != CP_BODY_TYPE_DYNAMIC) return "The mass of a static body cannot be set";
  return inertiaRefusal(b, 1 / m, b->i_inv);
}
const char* momentRefusal(cpBody* b, cpFloat i) { return inertiaRefusal(b, b->m_inv, 1 / i); }
// Their rows refuse a body whose motion is not finite before these run.
void bodySetMass(cpBody* b, cpFloat m) {
  if (outside(Value::Mass, m)) return;
  if (const char* refusal = massRefusal(b, m)) return refuse(refusal);
  cpBodySetMass(b, m);
}
void bodySetMoment(cpBody* b, cpFloat i) {
  if (outside(Value::Moment, i)) return;
  if (const char* refusal = momentRefusal(b, i)) return refuse(refusal);
  cpBodySetMoment(b, i);
}
template <>
struct Precheck<bodySetMass> {
  static const char* check(cpBody* b, cpFloat m) { return massRefusal(b, m); }
};
template <>
struct Precheck<bodySetMoment> {
  static const char* check(cpBody* b, cpFloat i) { return momentRefusal(b, i); }
};
void bodyActivateStatic(cpBody* b, cpShape* filter) {
  if (cpBodyGetType(b) != CP_BODY_TYPE_STATIC) return refuse("The body is not static");
  cpBodyActivateStatic(b, filter);
}
template <>
struct Precheck<bodyActivateStatic> {
  static const char* check(cpBody* b, cpShape*) { return cpBodyGetType(b) != CP_BODY_TYPE_STATIC ? "The body is not static" : nullptr; }
};
// A sleeping body's shapes move between its space's indexes, so they must all be in that space.
bool canSleep(cpBody* b) {
  cpSpace* s = cpBodyGetSpace(b);
  if (cpBodyGetType(b) != CP_BODY_TYPE_DYNAMIC || !s || !(cpSpaceGetSleepTimeThreshold(s) < INFINITY)) return false;
  struct Check {
    cpSpace* space;
    bool ok;
  } check{s, true};
  cpBodyEachShape(b, [](cpBody*, cpShape* shape, void* d) {
    auto* c = static_cast<Check*>(d);
    c->ok = c->ok && cpShapeGetSpace(shape) == c->space;
  }, &check);
  return check.ok;
}
// chipmunk's contact graph takes the bodies a joint joins to be in one sleeping group or awake
// together: a dynamic body joined to the sleeper must already sleep in the group it joins.
bool joinedSleepTogether(cpBody* b, cpBody* group) {
  struct Check {
    cpBody* root;
    bool ok;
  } check{group ? group->sleeping.root : nullptr, true};
  cpBodyEachConstraint(b, [](cpBody* body, cpConstraint* c, void* d) {
    auto* k = static_cast<Check*>(d);
    cpBody* other = cpConstraintGetBodyA(c) == body ? cpConstraintGetBodyB(c) : cpConstraintGetBodyA(c);
    if (!other || cpBodyGetType(other) != CP_BODY_TYPE_DYNAMIC) return;
    if (other == body || !k->root || !cpBodyIsSleeping(other) || other->sleeping.root != k->root) k->ok = false;
  }, &check);
  return check.ok;
}
// chipmunk unthreads a contact from its bodies' lists at the next step only when both are awake,
// and pools it once it is stale unless both sleep (or are static): a contact between the sleeper
// and a body that stays awake (moving or kinematic) would go back to the pool while still listed
// on the sleeper, and the sleeper's next wake would walk it as another pair's contact, or free
// that pair's contact buffer. The bodies it touches must be static or asleep in the group joined.
bool touchingSleepTogether(cpBody* b, cpBody* group) {
  struct Check {
    cpBody* root;
    bool ok;
  } check{group ? group->sleeping.root : nullptr, true};
  cpBodyEachArbiter(b, [](cpBody* body, cpArbiter* arb, void* d) {
    auto* k = static_cast<Check*>(d);
    cpBody* first;
    cpBody* second;
    cpArbiterGetBodies(arb, &first, &second);
    cpBody* other = first == body ? second : first;
    if (cpBodyGetType(other) == CP_BODY_TYPE_STATIC) return;
    if (!k->root || !cpBodyIsSleeping(other) || other->sleeping.root != k->root) k->ok = false;
  }, &check);
  return check.ok;
}
// chipmunk joins a sleeping group through its root and wakes the whole group in the root's space:
// a group of another space would put its bodies into the wrong space's lists. A body that sleeps
// already keeps its group (chipmunk stops on any other), and sleeping it again in that group
// changes nothing.
// What the body and the group are now (checked when asked, and again when it runs); null when
// the sleep may go on to the checks of what it touches.
const char* sleepRefusal(cpBody* b, cpBody* group) {
  if (!canSleep(b)) return "The body cannot sleep: it must be dynamic, in a space with sleeping enabled, with its shapes in that space";
  if (group && (!cpBodyIsSleeping(group) || cpBodyGetSpace(group) != cpBodyGetSpace(b)))
    return "The body cannot sleep with that group: the group must be a sleeping body of the same space";
  if (cpBodyIsSleeping(b) && !(group && group->sleeping.root == b->sleeping.root))
    return "The body is already sleeping: its group cannot be changed";
  return nullptr;
}
void bodySleepWithGroup(cpBody* b, cpBody* group) {
  if (const char* refusal = sleepRefusal(b, group)) return refuse(refusal);
  if (cpBodyIsSleeping(b)) return;  // already in that group
  if (!joinedSleepTogether(b, group))
    return refuse("The body cannot sleep: a moving body joined to it by a joint must already sleep in the group it joins");
  if (!touchingSleepTogether(b, group))
    return refuse("The body cannot sleep: a body it touches that is not static must already sleep in the group it joins");
  cpBodySleepWithGroup(b, group);
}
void bodySleep(cpBody* b) { bodySleepWithGroup(b, nullptr); }
template <>
struct Precheck<bodySleepWithGroup> {
  static const char* check(cpBody* b, cpBody* group) { return sleepRefusal(b, group); }
};
template <>
struct Precheck<bodySleep> {
  static const char* check(cpBody* b) { return sleepRefusal(b, nullptr); }
};
bool finiteVect(cpVect v) { return std::isfinite(v.x) && std::isfinite(v.y); }
// Finite arguments can still add up to an infinite force or velocity, which chipmunk stops on
// at the body's next check: such a change is undone and refused.
void bodyApplyForce(cpBody* b, cpVect f, cpVect r) {
  if (!allInside<Value::Force, Value::ApplyPoint>(f, r)) return;
  const cpVect force = b->f;
  const cpFloat torque = b->t;
  cpBodyApplyForceAtWorldPoint(b, f, cpvadd(cpBodyGetPosition(b), r));
  if (finiteVect(b->f) && std::isfinite(b->t)) return;
  b->f = force;
  b->t = torque;
  refuse("The force would make the body's force or torque overflow");
}
void bodyApplyImpulse(cpBody* b, cpVect j, cpVect r) {
  if (!allInside<Value::Impulse, Value::ApplyPoint>(j, r)) return;
  const cpVect v = b->v;
  const cpFloat w = b->w;
  cpBodyApplyImpulseAtWorldPoint(b, j, cpvadd(cpBodyGetPosition(b), r));
  if (finiteVect(b->v) && std::isfinite(b->w)) return;
  b->v = v;
  b->w = w;
  refuse("The impulse would make the body's velocity overflow");
}
// The script's own calls of the integration meet what the step would: checked the same way.
void bodyUpdatePosition(cpBody* b, cpFloat dt) {
  if (outside(Value::TimeStep, dt)) return;
  const cpdomain::StepTerms terms{dt, 1, cpvzero, false};
  if (const char* fault = cpdomain::stepFault(b, terms)) {
    static std::string text;
    text = std::string("The body's position would overflow: it has ") + fault;
    return refuse(text.c_str());
  }
  cpBodyUpdatePosition(b, dt);
}
void bodyResetForces(cpBody* b) { cpBodySetForce(b, cpvzero); cpBodySetTorque(b, 0); }
cpBool bodyIsRogue(const cpBody* b) { return cpBodyGetSpace(b) == nullptr; }
cpBool bodyIsStatic(const cpBody* b) { return cpBodyGetType(const_cast<cpBody*>(b)) == CP_BODY_TYPE_STATIC; }
// chipmunk 7 has no velocity limits: they read as unlimited and setting one changes nothing.
cpFloat bodyGetVelLimit(const cpBody*) { return INFINITY; }
void bodySetVelLimit(cpBody*, cpFloat) {}
cpVect bodyGetVelAtPoint(const cpBody* b, cpVect p) { return cpBodyGetVelocityAtWorldPoint(b, p); }
void bodyUpdateVelocity(cpBody* b, cpVect g, cpFloat damping, cpFloat dt) {
  if (!allInside<Value::Gravity, Value::Damping, Value::TimeStep>(g, damping, dt)) return;
  if (cpBodyGetType(b) != CP_BODY_TYPE_DYNAMIC) return;
  const cpdomain::StepTerms terms{dt, damping, g, false};
  if (const char* fault = cpdomain::stepFault(b, terms)) {
    static std::string text;
    text = std::string("The body cannot be integrated: it has ") + fault;
    return refuse(text.c_str());
  }
  cpBodyUpdateVelocity(b, g, damping, dt);
}

const GenRow kRows[] = {
    CP_CHG("bodyActivate", cpBodyActivate, kBody, "activate"),
    CP_CHG("bodyActivateStatic", bodyActivateStatic, kBody, "activateStatic"),
    CP_SETF("bodyApplyForce", bodyApplyForce, kBody, "applyForce", Value::Force, Value::ApplyPoint),
    CP_SETF("bodyApplyImpulse", bodyApplyImpulse, kBody, "applyImpulse", Value::Impulse, Value::ApplyPoint),
    CP_ROW("bodyGetAngVel", cpBodyGetAngularVelocity, kBody, "getAngVel"),
    CP_ROW("bodyGetAngVelLimit", bodyGetVelLimit, kBody, "getAngVelLimit"),
    CP_ROW("bodyGetAngle", cpBodyGetAngle, kBody, "getAngle"),
    CP_ROW("bodyGetForce", cpBodyGetForce, kBody, "getForce"),
    CP_ROW("bodyGetMass", cpBodyGetMass, kBody, "getMass"),
    CP_ROW("bodyGetMoment", cpBodyGetMoment, kBody, "getMoment"),
    CP_ROW("bodyGetPos", cpBodyGetPosition, kBody, "getPos"),
    CP_ROW("bodyGetRot", cpBodyGetRotation, kBody, "getRot"),
    CP_ROW("bodyGetSpace", cpBodyGetSpace, kBody, "getSpace"),
    CP_ROW("bodyGetTorque", cpBodyGetTorque, kBody, "getTorque"),
    CP_ROW("bodyGetVel", cpBodyGetVelocity, kBody, "getVel"),
    CP_ROW("bodyGetVelAtLocalPoint", cpBodyGetVelocityAtLocalPoint, kBody, "getVelAtLocalPoint"),
    CP_ROW("bodyGetVelAtWorldPoint", bodyGetVelAtPoint, kBody, "getVelAtWorldPoint"),
    CP_ROW("bodyGetVelLimit", bodyGetVelLimit, kBody, "getVelLimit"),
    CP_ROW("bodyIsRogue", bodyIsRogue, kBody, "isRogue"),
    CP_ROW("bodyIsSleeping", cpBodyIsSleeping, kBody, "isSleeping"),
    CP_ROW("bodyIsStatic", bodyIsStatic, kBody, "isStatic"),
    CP_ROW("bodyKineticEnergy", cpBodyKineticEnergy, kBody, "kineticEnergy"),
    CP_ROW("bodyLocal2World", cpBodyLocalToWorld, kBody, "local2World"),
    CP_FN("bodyNew", bodyNew),
    CP_FN("bodyNewStatic", bodyNewStatic),
    CP_CHG("bodyResetForces", bodyResetForces, kBody, "resetForces"),
    CP_SETF("bodySetAngVel", (setChecked<Value::AngularVelocity, cpBody, cpFloat, cpBodySetAngularVelocity>), kBody, "setAngVel", Value::AngularVelocity),
    CP_ROW("bodySetAngVelLimit", bodySetVelLimit, kBody, "setAngVelLimit"),
    CP_SETF("bodySetAngle", (setChecked<Value::Angle, cpBody, cpFloat, cpBodySetAngle>), kBody, "setAngle", Value::Angle),
    CP_SETF("bodySetForce", (setChecked<Value::Force, cpBody, cpVect, cpBodySetForce>), kBody, "setForce", Value::Force),
    CP_SETF("bodySetMass", bodySetMass, kBody, "setMass", Value::Mass),
    CP_SETF("bodySetMoment", bodySetMoment, kBody, "setMoment", Value::Moment),
    CP_SETF("bodySetPos", (setChecked<Value::Position, cpBody, cpVect, cpBodySetPosition>), kBody, "setPos", Value::Position),
    CP_SETF("bodySetTorque", (setChecked<Value::Torque, cpBody, cpFloat, cpBodySetTorque>), kBody, "setTorque", Value::Torque),
    CP_SETF("bodySetVel", (setChecked<Value::Velocity, cpBody, cpVect, cpBodySetVelocity>), kBody, "setVel", Value::Velocity),
    CP_ROW("bodySetVelLimit", bodySetVelLimit, kBody, "setVelLimit"),
    CP_CHG("bodySleep", bodySleep, kBody, "sleep"),
    CP_CHG("bodySleepWithGroup", bodySleepWithGroup, kBody, "sleepWithGroup"),
    CP_SET("bodyUpdatePosition", bodyUpdatePosition, kBody, "updatePosition", Value::TimeStep),
    CP_SET("bodyUpdateVelocity", bodyUpdateVelocity, kBody, "updateVelocity", Value::Gravity, Value::Damping, Value::TimeStep),
    CP_ROW("bodyWorld2Local", cpBodyWorldToLocal, kBody, "world2Local"),
};

}  // namespace

const GenRow* bodyRows(std::size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace cpjsb
