// The function interface's and the classes' natives of shapes and joints, and the shims behind
// them: the older calls' meaning on chipmunk 7, and the checks chipmunk would abort on.
#include "manual/chipmunk/js_bindings_chipmunk_native.h"

namespace cpjsb {
namespace {

// Tells a shape's kind from the type tag of its class. Every kind-specific accessor below tests it
// first, because chipmunk's own accessors assert on the wrong kind.
bool isShape(const cpShape* s, cpShapeType type) { return s->klass->type == type; }

// Width and height are checked against the BoxSide range before chipmunk is called; a value
// outside it gives a null handle and no shape. The last argument is chipmunk 7's corner radius,
// kept at 0 so the box has sharp corners.
Made<cpShape> boxShapeNew(cpBody* b, cpFloat w, cpFloat h) {
  if (!allInside<Value::BoxSide, Value::BoxSide>(w, h)) return {nullptr};
  return {cpBoxShapeNew(b, w, h, 0)};
}
// The whole bounding box is checked as one Box value, then made with a corner radius of 0, like
// boxShapeNew.
Made<cpShape> boxShapeNew2(cpBody* b, cpBB box) {
  if (outside(Value::Box, box)) return {nullptr};
  return {cpBoxShapeNew2(b, box, 0)};
}
// Radius and offset each have their own range; the template's value order must match the argument
// order, as in every allInside call here.
Made<cpShape> circleShapeNew(cpBody* b, cpFloat r, cpVect offset) {
  if (!allInside<Value::Radius, Value::Offset>(r, offset)) return {nullptr};
  return {cpCircleShapeNew(b, r, offset)};
}
// Both ends share the SegmentEnd range and the radius comes last, the same order as chipmunk's
// arguments and as the segmentShapeNew maker's value list.
Made<cpShape> segmentShapeNew(cpBody* b, cpVect a, cpVect c, cpFloat r) {
  if (!allInside<Value::SegmentEnd, Value::SegmentEnd, Value::Radius>(a, c, r)) return {nullptr};
  return {cpSegmentShapeNew(b, a, c, r)};
}
// On another kind of shape the getter refuses with the message and returns what refuse yields for
// the type, instead of reaching chipmunk's assertion.
cpVect circleShapeGetOffset(const cpShape* s) { return isShape(s, CP_CIRCLE_SHAPE) ? cpCircleShapeGetOffset(s) : refuse<cpVect>("Shape is not a circle shape"); }
cpFloat circleShapeGetRadius(const cpShape* s) { return isShape(s, CP_CIRCLE_SHAPE) ? cpCircleShapeGetRadius(s) : refuse<cpFloat>("Shape is not a circle shape"); }
// One template serves getA, getB and getNormal: G is chipmunk's getter, reached only after the
// segment test.
template <cpVect (*G)(const cpShape*)>
cpVect segmentVect(const cpShape* s) { return isShape(s, CP_SEGMENT_SHAPE) ? G(s) : refuse<cpVect>("Shape is not a segment shape"); }
cpFloat segmentShapeGetRadius(const cpShape* s) { return isShape(s, CP_SEGMENT_SHAPE) ? cpSegmentShapeGetRadius(s) : refuse<cpFloat>("Shape is not a segment shape"); }
// The kind is tested before the values, so a wrong shape is refused for its kind even when its
// points are also out of range. Points outside SegmentEnd leave the neighbors as they were.
void segmentShapeSetNeighbors(cpShape* s, cpVect prev, cpVect next) {
  if (!isShape(s, CP_SEGMENT_SHAPE)) return refuse("Shape is not a segment shape");
  if (!allInside<Value::SegmentEnd, Value::SegmentEnd>(prev, next)) return;
  cpSegmentShapeSetNeighbors(s, prev, next);
}
// Gives the binding layer the same kind test as a message, without calling chipmunk. Null lets the
// call go on; the two points are not looked at.
template <>
struct Precheck<segmentShapeSetNeighbors> {
  static const char* check(cpShape* s, cpVect, cpVect) { return isShape(s, CP_SEGMENT_SHAPE) ? nullptr : "Shape is not a segment shape"; }
};
// Returns chipmunk's vertex count for a poly shape and refuses any other kind.
int polyShapeGetNumVerts(const cpShape* s) { return isShape(s, CP_POLY_SHAPE) ? cpPolyShapeGetCount(s) : refuse<int>("Shape is not a poly shape"); }
cpVect polyShapeGetVert(const cpShape* s, int i) {
  if (!isShape(s, CP_POLY_SHAPE)) return refuse<cpVect>("Shape is not a poly shape");
  // The index must lie in 0 to count-1. For a box's four vertices, 0 through 3 pass, while -1 or 4
  // are refused before reaching chipmunk.
  if (i < 0 || i >= cpPolyShapeGetCount(s)) return refuse<cpVect>("Index out of range");
  return cpPolyShapeGetVert(s, i);
}

// The group is read from chipmunk 7's collision filter and narrowed to int for scripts.
int shapeGetGroup(const cpShape* s) { return static_cast<int>(cpShapeGetFilter(s).group); }
// Layers are read back from the categories alone; shapeSetLayers keeps the mask equal to them.
unsigned int shapeGetLayers(const cpShape* s) { return cpShapeGetFilter(s).categories; }
// Reads the whole filter and writes it back, so categories and mask survive a group change.
void shapeSetGroup(cpShape* s, int group) {
  cpShapeFilter f = cpShapeGetFilter(s);
  f.group = static_cast<cpGroup>(group);
  cpShapeSetFilter(s, f);
}
void shapeSetLayers(cpShape* s, unsigned int layers) {
  cpShapeFilter f = cpShapeGetFilter(s);
  // The layers become both categories and mask, so two shapes pass the filter when their layers
  // share a bit. For example, 0b01 and 0b11 share bit 0 and collide, while 0b01 and 0b10 do not.
  // The group is kept.
  f.categories = f.mask = layers;
  cpShapeSetFilter(s, f);
}
// chipmunk returns the signed distance from the point to the shape, negative inside, and <= 0
// counts the surface too. The centre of a circle of radius 2 gives -2, so the result is true. No
// query info is wanted, so null is passed.
cpBool shapePointQuery(const cpShape* s, cpVect p) { return cpShapePointQuery(s, p, nullptr) <= 0; }
// Caching the box uses the body's transform, so a shape without a body is refused with kNoBody.
cpBB shapeCacheBB(cpShape* s) { return cpShapeGetBody(s) ? cpShapeCacheBB(s) : refuse<cpBB>(kNoBody); }
// Takes a position and a rotation vector (cos, sin) and builds a transform with matrix columns
// (rot.x, rot.y) and (-rot.y, rot.x) and translation pos. With rot (0,1) and pos (5,0), a shape
// point (1,0) lands at (5,1).
cpBB shapeUpdate(cpShape* s, cpVect pos, cpVect rot) {
  // Out-of-range values return an empty box and leave the shape as it was.
  if (!allInside<Value::ShapePlace, Value::ShapePlace>(pos, rot)) return cpBB{};
  return cpShapeUpdate(s, cpTransformNew(rot.x, rot.y, -rot.y, rot.x, pos.x, pos.y));
}

// Constraints: the typed accessors assert on the wrong joint type.
template <cpBool (*Is)(const cpConstraint*), class R, R (*G)(const cpConstraint*)>
R jointGet(const cpConstraint* c) { return Is(c) ? G(c) : refuse<R>("Constraint is not of that joint type"); }
// Setter counterpart of jointGet. The joint type is tested first, with a refusal; then the value
// is tested against range D, and an out-of-range value leaves the joint unchanged. V is deduced
// from chipmunk's setter: cpFloat or cpVect.
template <cpBool (*Is)(const cpConstraint*), Value D, class V, void (*S)(cpConstraint*, V)>
void jointSet(cpConstraint* c, V v) {
  if (!Is(c)) return refuse("Constraint is not of that joint type");
  if (!outside(D, v)) S(c, v);
}
// Wakes both bodies; either end may be null and is then skipped rather than passed to
// cpBodyActivate.
void constraintActivateBodies(cpConstraint* c) {
  if (cpBody* a = cpConstraintGetBodyA(c)) cpBodyActivate(a);
  if (cpBody* b = cpConstraintGetBodyB(c)) cpBodyActivate(b);
}
// chipmunk keeps a joint in both bodies' lists and unlinks it from each in turn: one body on both
// sides is unlinked twice, which reaches freed memory.
constexpr const char* kSameBody = "A joint's two bodies must be two different bodies";
// A joint's constructor: chipmunk's, behind the checks of its values.
template <auto New, Value... D>
struct Joint;
// The partial specialization reads the value types V... off chipmunk's constructor after its two
// bodies, so make takes exactly those values. D... gives one range per value, in the same order.
template <class... V, cpConstraint* (*New)(cpBody*, cpBody*, V...), Value... D>
struct Joint<New, D...> {
  static Made<cpConstraint> make(cpBody* a, cpBody* b, V... v) {
    // Identical bodies are refused first, before any value is checked, for the reason given at
    // kSameBody.
    if (a == b) return refuse<Made<cpConstraint>>(kSameBody);
    // Any value outside its range gives a null handle, and chipmunk is never called.
    if (!allInside<D...>(v...)) return {nullptr};
    return {New(a, b, v...)};
  }
};
// A pivot made from a point in the world gets its anchors from the bodies' positions: they are
// checked once made.
bool anchoredOk(cpConstraint* c) {
  // cpPivotJointNew stores the world pivot in each body's local frame. A pivot inside the
  // PivotPoint range can therefore still give anchors outside PivotAnchor when a body sits far
  // from it.
  constexpr Value P = Value::PivotAnchor;
  // Only pivot joints are checked; any other joint passes.
  if (cpConstraintIsPivotJoint(c)) return cpdomain::admits(P, cpPivotJointGetAnchorA(c)) && cpdomain::admits(P, cpPivotJointGetAnchorB(c));
  return true;
}
// Made through the shared Joint checks for the same body and the PivotPoint range; the derived
// anchors are tested afterwards.
Made<cpConstraint> pivotJointNew(cpBody* a, cpBody* b, cpVect pivot) {
  Made<cpConstraint> made = Joint<cpPivotJointNew, Value::PivotPoint>::make(a, b, pivot);
  // A null handle, already refused or out of range, is returned as it is, and so is a joint whose
  // anchors pass.
  if (!made.handle || anchoredOk(made.handle)) return made;
  // A joint with a stray anchor is freed before the refusal so nothing stays allocated; it was
  // never added to a space.
  cpConstraintFree(made.handle);
  // The message is the PivotAnchor value's own refusal text.
  return refuse<Made<cpConstraint>>(cpdomain::refusal(Value::PivotAnchor));
}
// Each alias is the make of a Joint built from chipmunk's constructor and the ranges of its values
// in argument order. These lists match the value lists the makers table gives each constructor,
// for example the slide joint's two anchors followed by its two limits.
constexpr auto grooveJointNew = &Joint<cpGrooveJointNew, Value::PivotAnchor, Value::PivotAnchor, Value::PivotAnchor>::make;
constexpr auto pinJointNew = &Joint<cpPinJointNew, Value::Anchor, Value::Anchor>::make;
// The second pivot form takes both anchors directly, so both are checked up front and no
// after-check is needed.
constexpr auto pivotJointNew2 = &Joint<cpPivotJointNew2, Value::PivotAnchor, Value::PivotAnchor>::make;
constexpr auto ratchetJointNew = &Joint<cpRatchetJointNew, Value::JointPhase, Value::RatchetSpacing>::make;
constexpr auto rotaryLimitJointNew = &Joint<cpRotaryLimitJointNew, Value::JointLimit, Value::JointLimit>::make;
constexpr auto simpleMotorNew = &Joint<cpSimpleMotorNew, Value::MotorRate>::make;
constexpr auto slideJointNew = &Joint<cpSlideJointNew, Value::Anchor, Value::Anchor, Value::JointLimit, Value::JointLimit>::make;
constexpr auto gearJointNew = &Joint<cpGearJointNew, Value::JointPhase, Value::GearRatio>::make;
// The damped spring takes five values after its bodies: two anchors, rest length, stiffness and
// damping.
constexpr auto dampedSpringNew = &Joint<cpDampedSpringNew, Value::Anchor, Value::Anchor, Value::SpringRestLength,
                                        Value::SpringStiffness, Value::SpringDamping>::make;
constexpr auto dampedRotarySpringNew =
    &Joint<cpDampedRotarySpringNew, Value::RestAngle, Value::SpringStiffness, Value::SpringDamping>::make;


// Each row binds one cp function and, when it has a class row and a method name, the matching
// class method; CP_FN rows bind the function only. Rows with a value list become setters in
// setters(). simpleMotorSetRate is written out in full: it is function-only (row -1) with one
// MotorRate value, and setters() gives such a row the SimpleMotor target.
const GenRow kRows[] = {
    CP_FN("boxShapeNew", boxShapeNew),
    CP_FN("boxShapeNew2", boxShapeNew2),
    CP_ROW("circleShapeGetOffset", circleShapeGetOffset, kCircle, "getOffset"),
    CP_ROW("circleShapeGetRadius", circleShapeGetRadius, kCircle, "getRadius"),
    CP_FN("circleShapeNew", circleShapeNew),
    CP_CHG("constraintActivateBodies", constraintActivateBodies, kConstraint, "activateBodies"),
    CP_ROW("constraintGetA", cpConstraintGetBodyA, kConstraint, "getA"),
    CP_ROW("constraintGetB", cpConstraintGetBodyB, kConstraint, "getB"),
    CP_ROW("constraintGetErrorBias", cpConstraintGetErrorBias, kConstraint, "getErrorBias"),
    CP_ROW("constraintGetImpulse", cpConstraintGetImpulse, kConstraint, "getImpulse"),
    CP_ROW("constraintGetMaxBias", cpConstraintGetMaxBias, kConstraint, "getMaxBias"),
    CP_ROW("constraintGetMaxForce", cpConstraintGetMaxForce, kConstraint, "getMaxForce"),
    CP_ROW("constraintGetSpace", cpConstraintGetSpace, kConstraint, "getSpace"),
    CP_SET("constraintSetErrorBias", (setChecked<Value::ErrorBias, cpConstraint, cpFloat, cpConstraintSetErrorBias>), kConstraint, "setErrorBias", Value::ErrorBias),
    CP_SET("constraintSetMaxBias", (setChecked<Value::MaxBias, cpConstraint, cpFloat, cpConstraintSetMaxBias>), kConstraint, "setMaxBias", Value::MaxBias),
    CP_SET("constraintSetMaxForce", (setChecked<Value::MaxForce, cpConstraint, cpFloat, cpConstraintSetMaxForce>), kConstraint, "setMaxForce", Value::MaxForce),
    CP_JGET("dampedRotarySpringGetDamping", cpConstraintIsDampedRotarySpring, cpFloat, cpDampedRotarySpringGetDamping, kDampedRotarySpring, "getDamping"),
    CP_JGET("dampedRotarySpringGetRestAngle", cpConstraintIsDampedRotarySpring, cpFloat, cpDampedRotarySpringGetRestAngle, kDampedRotarySpring, "getRestAngle"),
    CP_JGET("dampedRotarySpringGetStiffness", cpConstraintIsDampedRotarySpring, cpFloat, cpDampedRotarySpringGetStiffness, kDampedRotarySpring, "getStiffness"),
    CP_FN("dampedRotarySpringNew", dampedRotarySpringNew),
    CP_JSET("dampedRotarySpringSetDamping", cpConstraintIsDampedRotarySpring, SpringDamping, cpFloat, cpDampedRotarySpringSetDamping, kDampedRotarySpring, "setDamping"),
    CP_JSET("dampedRotarySpringSetRestAngle", cpConstraintIsDampedRotarySpring, RestAngle, cpFloat, cpDampedRotarySpringSetRestAngle, kDampedRotarySpring, "setRestAngle"),
    CP_JSET("dampedRotarySpringSetStiffness", cpConstraintIsDampedRotarySpring, SpringStiffness, cpFloat, cpDampedRotarySpringSetStiffness, kDampedRotarySpring, "setStiffness"),
    CP_JGET("dampedSpringGetAnchr1", cpConstraintIsDampedSpring, cpVect, cpDampedSpringGetAnchorA, kDampedSpring, "getAnchr1"),
    CP_JGET("dampedSpringGetAnchr2", cpConstraintIsDampedSpring, cpVect, cpDampedSpringGetAnchorB, kDampedSpring, "getAnchr2"),
    CP_JGET("dampedSpringGetDamping", cpConstraintIsDampedSpring, cpFloat, cpDampedSpringGetDamping, kDampedSpring, "getDamping"),
    CP_JGET("dampedSpringGetRestLength", cpConstraintIsDampedSpring, cpFloat, cpDampedSpringGetRestLength, kDampedSpring, "getRestLength"),
    CP_JGET("dampedSpringGetStiffness", cpConstraintIsDampedSpring, cpFloat, cpDampedSpringGetStiffness, kDampedSpring, "getStiffness"),
    CP_FN("dampedSpringNew", dampedSpringNew),
    CP_JSET("dampedSpringSetAnchr1", cpConstraintIsDampedSpring, Anchor, cpVect, cpDampedSpringSetAnchorA, kDampedSpring, "setAnchr1"),
    CP_JSET("dampedSpringSetAnchr2", cpConstraintIsDampedSpring, Anchor, cpVect, cpDampedSpringSetAnchorB, kDampedSpring, "setAnchr2"),
    CP_JSET("dampedSpringSetDamping", cpConstraintIsDampedSpring, SpringDamping, cpFloat, cpDampedSpringSetDamping, kDampedSpring, "setDamping"),
    CP_JSET("dampedSpringSetRestLength", cpConstraintIsDampedSpring, SpringRestLength, cpFloat, cpDampedSpringSetRestLength, kDampedSpring, "setRestLength"),
    CP_JSET("dampedSpringSetStiffness", cpConstraintIsDampedSpring, SpringStiffness, cpFloat, cpDampedSpringSetStiffness, kDampedSpring, "setStiffness"),
    CP_JGET("gearJointGetPhase", cpConstraintIsGearJoint, cpFloat, cpGearJointGetPhase, kGearJoint, "getPhase"),
    CP_JGET("gearJointGetRatio", cpConstraintIsGearJoint, cpFloat, cpGearJointGetRatio, kGearJoint, "getRatio"),
    CP_FN("gearJointNew", gearJointNew),
    CP_JSET("gearJointSetPhase", cpConstraintIsGearJoint, JointPhase, cpFloat, cpGearJointSetPhase, kGearJoint, "setPhase"),
    CP_JSET("gearJointSetRatio", cpConstraintIsGearJoint, GearRatio, cpFloat, cpGearJointSetRatio, kGearJoint, "setRatio"),
    CP_JGET("grooveJointGetAnchr2", cpConstraintIsGrooveJoint, cpVect, cpGrooveJointGetAnchorB, kGrooveJoint, "getAnchr2"),
    CP_JGET("grooveJointGetGrooveA", cpConstraintIsGrooveJoint, cpVect, cpGrooveJointGetGrooveA, kGrooveJoint, "getGrooveA"),
    CP_JGET("grooveJointGetGrooveB", cpConstraintIsGrooveJoint, cpVect, cpGrooveJointGetGrooveB, kGrooveJoint, "getGrooveB"),
    CP_FN("grooveJointNew", grooveJointNew),
    CP_JSET("grooveJointSetAnchr2", cpConstraintIsGrooveJoint, PivotAnchor, cpVect, cpGrooveJointSetAnchorB, kGrooveJoint, "setAnchr2"),
    CP_JSET("grooveJointSetGrooveA", cpConstraintIsGrooveJoint, PivotAnchor, cpVect, cpGrooveJointSetGrooveA, kGrooveJoint, "setGrooveA"),
    CP_JSET("grooveJointSetGrooveB", cpConstraintIsGrooveJoint, PivotAnchor, cpVect, cpGrooveJointSetGrooveB, kGrooveJoint, "setGrooveB"),
    CP_JGET("pinJointGetAnchr1", cpConstraintIsPinJoint, cpVect, cpPinJointGetAnchorA, kPinJoint, "getAnchr1"),
    CP_JGET("pinJointGetAnchr2", cpConstraintIsPinJoint, cpVect, cpPinJointGetAnchorB, kPinJoint, "getAnchr2"),
    CP_JGET("pinJointGetDist", cpConstraintIsPinJoint, cpFloat, cpPinJointGetDist, kPinJoint, "getDist"),
    CP_FN("pinJointNew", pinJointNew),
    CP_JSET("pinJointSetAnchr1", cpConstraintIsPinJoint, Anchor, cpVect, cpPinJointSetAnchorA, kPinJoint, "setAnchr1"),
    CP_JSET("pinJointSetAnchr2", cpConstraintIsPinJoint, Anchor, cpVect, cpPinJointSetAnchorB, kPinJoint, "setAnchr2"),
    CP_JSET("pinJointSetDist", cpConstraintIsPinJoint, JointDistance, cpFloat, cpPinJointSetDist, kPinJoint, "setDist"),
    CP_JGET("pivotJointGetAnchr1", cpConstraintIsPivotJoint, cpVect, cpPivotJointGetAnchorA, kPivotJoint, "getAnchr1"),
    CP_JGET("pivotJointGetAnchr2", cpConstraintIsPivotJoint, cpVect, cpPivotJointGetAnchorB, kPivotJoint, "getAnchr2"),
    CP_FN("pivotJointNew", pivotJointNew),
    CP_FN("pivotJointNew2", pivotJointNew2),
    CP_JSET("pivotJointSetAnchr1", cpConstraintIsPivotJoint, PivotAnchor, cpVect, cpPivotJointSetAnchorA, kPivotJoint, "setAnchr1"),
    CP_JSET("pivotJointSetAnchr2", cpConstraintIsPivotJoint, PivotAnchor, cpVect, cpPivotJointSetAnchorB, kPivotJoint, "setAnchr2"),
    CP_ROW("polyShapeGetNumVerts", polyShapeGetNumVerts, kPoly, "getNumVerts"),
    CP_ROW("polyShapeGetVert", polyShapeGetVert, kPoly, "getVert"),
    CP_JGET("ratchetJointGetAngle", cpConstraintIsRatchetJoint, cpFloat, cpRatchetJointGetAngle, kRatchetJoint, "getAngle"),
    CP_JGET("ratchetJointGetPhase", cpConstraintIsRatchetJoint, cpFloat, cpRatchetJointGetPhase, kRatchetJoint, "getPhase"),
    CP_JGET("ratchetJointGetRatchet", cpConstraintIsRatchetJoint, cpFloat, cpRatchetJointGetRatchet, kRatchetJoint, "getRatchet"),
    CP_FN("ratchetJointNew", ratchetJointNew),
    CP_JSET("ratchetJointSetAngle", cpConstraintIsRatchetJoint, JointAngle, cpFloat, cpRatchetJointSetAngle, kRatchetJoint, "setAngle"),
    CP_JSET("ratchetJointSetPhase", cpConstraintIsRatchetJoint, JointPhase, cpFloat, cpRatchetJointSetPhase, kRatchetJoint, "setPhase"),
    CP_JSET("ratchetJointSetRatchet", cpConstraintIsRatchetJoint, RatchetSpacing, cpFloat, cpRatchetJointSetRatchet, kRatchetJoint, "setRatchet"),
    CP_JGET("rotaryLimitJointGetMax", cpConstraintIsRotaryLimitJoint, cpFloat, cpRotaryLimitJointGetMax, kRotaryLimitJoint, "getMax"),
    CP_JGET("rotaryLimitJointGetMin", cpConstraintIsRotaryLimitJoint, cpFloat, cpRotaryLimitJointGetMin, kRotaryLimitJoint, "getMin"),
    CP_FN("rotaryLimitJointNew", rotaryLimitJointNew),
    CP_JSET("rotaryLimitJointSetMax", cpConstraintIsRotaryLimitJoint, JointLimit, cpFloat, cpRotaryLimitJointSetMax, kRotaryLimitJoint, "setMax"),
    CP_JSET("rotaryLimitJointSetMin", cpConstraintIsRotaryLimitJoint, JointLimit, cpFloat, cpRotaryLimitJointSetMin, kRotaryLimitJoint, "setMin"),
    CP_ROW("segmentShapeGetA", segmentVect<cpSegmentShapeGetA>, kSegment, "getA"),
    CP_ROW("segmentShapeGetB", segmentVect<cpSegmentShapeGetB>, kSegment, "getB"),
    CP_ROW("segmentShapeGetNormal", segmentVect<cpSegmentShapeGetNormal>, kSegment, "getNormal"),
    CP_ROW("segmentShapeGetRadius", segmentShapeGetRadius, kSegment, "getRadius"),
    CP_FN("segmentShapeNew", segmentShapeNew),
    CP_SET("segmentShapeSetNeighbors", segmentShapeSetNeighbors, kSegment, "setNeighbors", Value::SegmentEnd, Value::SegmentEnd),
    CP_ROW("shapeCacheBB", shapeCacheBB, kShape, "cacheBB"),
    CP_ROW("shapeGetBB", cpShapeGetBB, kShape, "getBB"),
    CP_ROW("shapeGetBody", cpShapeGetBody, kShape, "getBody"),
    CP_ROW("shapeGetCollisionType", cpShapeGetCollisionType, kShape, "getCollisionType"),
    CP_ROW("shapeGetElasticity", cpShapeGetElasticity, kShape, "getElasticity"),
    CP_ROW("shapeGetFriction", cpShapeGetFriction, kShape, "getFriction"),
    CP_ROW("shapeGetGroup", shapeGetGroup, kShape, "getGroup"),
    CP_ROW("shapeGetLayers", shapeGetLayers, kShape, "getLayers"),
    CP_ROW("shapeGetSensor", cpShapeGetSensor, kShape, "getSensor"),
    CP_ROW("shapeGetSpace", cpShapeGetSpace, kShape, "getSpace"),
    CP_ROW("shapeGetSurfaceVelocity", cpShapeGetSurfaceVelocity, kShape, "getSurfaceVelocity"),
    CP_ROW("shapePointQuery", shapePointQuery, kShape, "pointQuery"),
    CP_CHG("shapeSetCollisionType", cpShapeSetCollisionType, kShape, "setCollisionType"),
    CP_SET("shapeSetElasticity", (setChecked<Value::Elasticity, cpShape, cpFloat, cpShapeSetElasticity>), kShape, "setElasticity", Value::Elasticity),
    CP_SET("shapeSetFriction", (setChecked<Value::Friction, cpShape, cpFloat, cpShapeSetFriction>), kShape, "setFriction", Value::Friction),
    CP_CHG("shapeSetGroup", shapeSetGroup, kShape, "setGroup"),
    CP_CHG("shapeSetLayers", shapeSetLayers, kShape, "setLayers"),
    CP_CHG("shapeSetSensor", cpShapeSetSensor, kShape, "setSensor"),
    CP_SET("shapeSetSurfaceVelocity", (setChecked<Value::SurfaceVelocity, cpShape, cpVect, cpShapeSetSurfaceVelocity>), kShape, "setSurfaceVelocity", Value::SurfaceVelocity),
    CP_ROWV("shapeUpdate", shapeUpdate, kShape, "update", Value::ShapePlace, Value::ShapePlace),
    CP_FN("simpleMotorGetRate", (jointGet<cpConstraintIsSimpleMotor, cpFloat, cpSimpleMotorGetRate>)),
    CP_FN("simpleMotorNew", simpleMotorNew),
    {"simpleMotorSetRate", Native<jointSet<cpConstraintIsSimpleMotor, Value::MotorRate, cpFloat, cpSimpleMotorSetRate>, false, true, Value::MotorRate>::function, 2, -1, nullptr, nullptr,
     Native<jointSet<cpConstraintIsSimpleMotor, Value::MotorRate, cpFloat, cpSimpleMotorSetRate>, false, true, Value::MotorRate>::kValues, 1, true},
    CP_JGET("slideJointGetAnchr1", cpConstraintIsSlideJoint, cpVect, cpSlideJointGetAnchorA, kSlideJoint, "getAnchr1"),
    CP_JGET("slideJointGetAnchr2", cpConstraintIsSlideJoint, cpVect, cpSlideJointGetAnchorB, kSlideJoint, "getAnchr2"),
    CP_JGET("slideJointGetMax", cpConstraintIsSlideJoint, cpFloat, cpSlideJointGetMax, kSlideJoint, "getMax"),
    CP_JGET("slideJointGetMin", cpConstraintIsSlideJoint, cpFloat, cpSlideJointGetMin, kSlideJoint, "getMin"),
    CP_FN("slideJointNew", slideJointNew),
    CP_JSET("slideJointSetAnchr1", cpConstraintIsSlideJoint, Anchor, cpVect, cpSlideJointSetAnchorA, kSlideJoint, "setAnchr1"),
    CP_JSET("slideJointSetAnchr2", cpConstraintIsSlideJoint, Anchor, cpVect, cpSlideJointSetAnchorB, kSlideJoint, "setAnchr2"),
    CP_JSET("slideJointSetMax", cpConstraintIsSlideJoint, JointLimit, cpFloat, cpSlideJointSetMax, kSlideJoint, "setMax"),
    CP_JSET("slideJointSetMin", cpConstraintIsSlideJoint, JointLimit, cpFloat, cpSlideJointSetMin, kSlideJoint, "setMin"),
};

}  // namespace

// Returns the table and its length, which sizeof fixes at compile time; the array lives for the
// whole program.
const GenRow* shapeRows(std::size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

// Gives the script constructor for a class row and, through nargs, its argument count: the two
// bodies plus the joint's values. For example, DampedSpring is 2 + 5 = 7 and SimpleMotor is 2 + 1
// = 3; Segment is the body plus two ends and a radius, 4. Any other row returns null and leaves
// nargs untouched.
JSNative shapeOrJointConstructor(int row, unsigned* nargs) {
  switch (row) {
    case kGrooveJoint: *nargs = 5; return scripthost::checked<Native<grooveJointNew>::constructor<kGrooveJoint>>;
    case kSimpleMotor: *nargs = 3; return scripthost::checked<Native<simpleMotorNew>::constructor<kSimpleMotor>>;
    // The pivot constructor uses the world-point form with its anchor after-check; pivotJointNew2
    // gets no constructor here.
    case kPivotJoint: *nargs = 3; return scripthost::checked<Native<pivotJointNew>::constructor<kPivotJoint>>;
    case kPinJoint: *nargs = 4; return scripthost::checked<Native<pinJointNew>::constructor<kPinJoint>>;
    case kSlideJoint: *nargs = 6; return scripthost::checked<Native<slideJointNew>::constructor<kSlideJoint>>;
    case kGearJoint: *nargs = 4; return scripthost::checked<Native<gearJointNew>::constructor<kGearJoint>>;
    case kDampedRotarySpring:
      *nargs = 5;
      return scripthost::checked<Native<dampedRotarySpringNew>::constructor<kDampedRotarySpring>>;
    case kDampedSpring: *nargs = 7; return scripthost::checked<Native<dampedSpringNew>::constructor<kDampedSpring>>;
    case kRatchetJoint: *nargs = 4; return scripthost::checked<Native<ratchetJointNew>::constructor<kRatchetJoint>>;
    case kRotaryLimitJoint:
      *nargs = 4;
      return scripthost::checked<Native<rotaryLimitJointNew>::constructor<kRotaryLimitJoint>>;
    case kSegment: *nargs = 4; return scripthost::checked<Native<segmentShapeNew>::constructor<kSegment>>;
    // Rows without a case here, such as kCircle and kPoly, get no constructor from this function.
    default: return nullptr;
  }
}

}  // namespace cpjsb
