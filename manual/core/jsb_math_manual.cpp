/*
 * Natives for the point helpers on `cc` and the 3D math on `cc.math`. Each one checks its argument
 * count with countIs, converts every argument into the engine's Vec2, Vec3, OBB, Ray, Mat4 or
 * Quaternion types using the shared conversion helpers, and computes the answer. It then writes
 * that answer back as the call's return value. Plain numbers go out through number and points
 * through point, so most natives end in a single return statement. A failed conversion leaves
 * through BAD_ARGS, which sits in each native so the log names that native.
 */
#include "manual/core/jsb_math_manual.h"

#include <cmath>

#include <js/Array.h>  // JS::NewArrayObject
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include "engine/Math3D.h"
#include "manual/ScriptHost.h"
#include "manual/js_value_conversions.h"

using engine2d::Mat4;
using engine2d::OBB;
using engine2d::Quaternion;
using engine2d::Ray;
using engine2d::Vec2;
using engine2d::Vec3;

namespace {

// Requires an exact count. On a mismatch it throws with both counts and returns false, so callers
// return false directly rather than going through BAD_ARGS.
bool countIs(JSContext* cx, unsigned argc, unsigned expected) {
  if (argc == expected) return true;
  scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, expected);
  return false;
}

// The result is canonicalized because a JS::Value must not carry an arbitrary NaN bit pattern, and
// some results here are NaN, such as ccpProject onto a zero vector. It always reports success.
bool number(JS::CallArgs& args, double d) {
  args.rval().setDouble(JS::CanonicalizeNaN(d));
  return true;
}

// Sets the point's script form as the return value and reports success, so a native can end with
// `return point(...)`.
bool point(JSContext* cx, JS::CallArgs& args, const Vec2& p) {
  args.rval().set(ccpoint_to_jsval(cx, p));
  return true;
}

// The point operations the engine's Vec2 stand-in does not carry.
Vec2 rperp(const Vec2& p) { return {p.y, -p.x}; }
// a projected on b (NaN for a zero b).
Vec2 project(const Vec2& a, const Vec2& b) { return b * (a.dot(b) / b.dot(b)); }
// Complex multiplication: a rotated by b's angle and scaled by its length.
Vec2 rotate(const Vec2& a, const Vec2& b) { return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x}; }
// Clamps each axis on its own, first with fmin against max and then with fmax against min. For
// p.x=5, min.x=0, max.x=3 that gives fmin(5,3)=3, then fmax(0,3)=3. If min.x=4 and max.x=2, the
// result is fmax(4,2)=4, so min wins. Because fmin and fmax skip NaN, a NaN coordinate comes out
// as max.x.
Vec2 clamp(const Vec2& p, const Vec2& min, const Vec2& max) {
  return {std::fmax(min.x, std::fmin(p.x, max.x)), std::fmax(min.y, std::fmin(p.y, max.y))};
}

// Uses the script's own number conversion, so strings and objects with valueOf are accepted. That
// conversion can fail with an exception pending, and this returns false when it does.
bool scalar(JSContext* cx, JS::HandleValue v, float* out) {
  double d;
  if (!JS::ToNumber(cx, v, &d)) return false;
  *out = scripthost::narrowToFloat(d);
  return true;
}

}  // namespace

// In the native itself, so that the logged line names it.
#define BAD_ARGS() SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments")

// Expands to statements that declare args and p in the caller's scope. The call site's semicolon
// ends the last statement. It returns from the native on a wrong count or an argument that is not
// a point.
#define POINT_ARGS_1(p)                                                    \
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);                        \
  if (!countIs(cx, argc, 1)) return false;                                 \
  Vec2 p;                                                                  \
  if (!jsval_to_vector2(cx, args[0], &p)) return BAD_ARGS()

// The || short-circuits, so the second argument is not converted once the first has failed.
#define POINT_ARGS_2(a, b)                                                                   \
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);                                          \
  if (!countIs(cx, argc, 2)) return false;                                                   \
  Vec2 a, b;                                                                                 \
  if (!jsval_to_vector2(cx, args[0], &a) || !jsval_to_vector2(cx, args[1], &b)) return BAD_ARGS()

bool js_engine2d_ccpAdd(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_2(a, b);
  return point(cx, args, a + b);
}

bool js_engine2d_ccpSub(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_2(a, b);
  return point(cx, args, a - b);
}

bool js_engine2d_ccpNeg(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_1(p);
  return point(cx, args, -p);
}

// The second argument is a number, not a point. For example, cc.pMult({x:1,y:2}, 3) gives (3,6).
bool js_engine2d_ccpMult(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 2)) return false;
  Vec2 p;
  float s;
  if (!jsval_to_vector2(cx, args[0], &p) || !scalar(cx, args[1], &s)) return BAD_ARGS();
  return point(cx, args, p * s);
}

bool js_engine2d_ccpMidpoint(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_2(a, b);
  return point(cx, args, a.getMidpoint(b));
}

bool js_engine2d_ccpDot(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_2(a, b);
  return number(args, a.dot(b));
}

bool js_engine2d_ccpCross(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_2(a, b);
  return number(args, a.cross(b));
}

bool js_engine2d_ccpPerp(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_1(p);
  return point(cx, args, p.getPerp());
}

// Turns the point a quarter turn the other way from getPerp: (x,y) becomes (y,-x), so (1,0) gives
// (0,-1).
bool js_engine2d_ccpRPerp(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_1(p);
  return point(cx, args, rperp(p));
}

// Computes b scaled by dot(a,b)/dot(b,b). For a=(2,3) and b=(1,0) that is (2,0). A zero b gives
// 0/0, so both coordinates are NaN.
bool js_engine2d_ccpProject(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_2(a, b);
  return point(cx, args, project(a, b));
}

// Multiplies the points as complex numbers. For a=(1,0) and b=(0,2): x=1*0-0*2=0 and y=1*2+0*0=2,
// giving (0,2).
bool js_engine2d_ccpRotate(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_2(a, b);
  return point(cx, args, rotate(a, b));
}

// The only point native that reads its argument with jsval_to_ccpoint. It normalizes the copy in
// place before returning it.
bool js_engine2d_ccpNormalize(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 1)) return false;
  Vec2 p;
  if (!jsval_to_ccpoint(cx, args[0], &p)) return BAD_ARGS();
  p.normalize();
  return point(cx, args, p);
}

// Takes three points in the order value, lower bound, upper bound.
bool js_engine2d_ccpClamp(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 3)) return false;
  Vec2 p, min, max;
  if (!jsval_to_vector2(cx, args[0], &p) || !jsval_to_vector2(cx, args[1], &min) ||
      !jsval_to_vector2(cx, args[2], &max))
    return BAD_ARGS();
  return point(cx, args, clamp(p, min, max));
}

bool js_engine2d_ccpLengthSQ(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_1(p);
  return number(args, p.lengthSquared());
}

bool js_engine2d_ccpLength(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_1(p);
  return number(args, p.getLength());
}

bool js_engine2d_ccpDistance(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_2(a, b);
  return number(args, a.getDistance(b));
}

bool js_engine2d_ccpDistanceSQ(JSContext* cx, unsigned argc, JS::Value* vp) {
  POINT_ARGS_2(a, b);
  return number(args, a.distanceSquared(b));
}

// Returns an array of the box's eight corners, each in Vec3 script form.
bool js_engine2d_ccobbGetCorners(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 1)) return false;
  OBB box;
  if (!jsval_to_obb(cx, args[0], &box)) return BAD_ARGS();
  Vec3 corners[8];
  box.getCorners(corners);
  // The array is created with length 8 up front and then filled by index. A failed allocation or a
  // failed element store leaves through BAD_ARGS.
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 8));
  if (!array) return BAD_ARGS();
  // Rooted outside the loop, so each converted corner stays reachable while JS_SetElement, which
  // may allocate, stores it.
  JS::RootedValue corner(cx);
  for (uint32_t i = 0; i < 8; ++i) {
    corner = vector3_to_jsval(cx, corners[i]);
    if (!JS_SetElement(cx, array, i, corner)) return BAD_ARGS();
  }
  args.rval().setObject(*array);
  return true;
}

bool js_engine2d_ccobbIntersects(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 2)) return false;
  OBB a, b;
  if (!jsval_to_obb(cx, args[0], &a) || !jsval_to_obb(cx, args[1], &b)) return BAD_ARGS();
  // Returns a plain boolean, not an object.
  args.rval().setBoolean(a.intersects(b));
  return true;
}

bool js_engine2d_ccrayIntersectsObb(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 2)) return false;
  Ray ray;
  OBB box;
  if (!jsval_to_ray(cx, args[0], &ray) || !jsval_to_obb(cx, args[1], &box)) return BAD_ARGS();
  args.rval().setBoolean(ray.intersects(box));
  return true;
}

bool js_engine2d_ccmat4CreateTranslation(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 1)) return false;
  Vec3 t;
  if (!jsval_to_vector3(cx, args[0], &t)) return BAD_ARGS();
  args.rval().set(matrix_to_jsval(cx, Mat4::createTranslation(t)));
  return true;
}

bool js_engine2d_ccmat4CreateRotation(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 1)) return false;
  Quaternion q;
  if (!jsval_to_quaternion(cx, args[0], &q)) return BAD_ARGS();
  args.rval().set(matrix_to_jsval(cx, Mat4::createRotation(q)));
  return true;
}

// Multiplies with the first argument on the left: the result is a * b.
bool js_engine2d_ccmat4Multiply(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 2)) return false;
  Mat4 a, b;
  if (!jsval_to_matrix(cx, args[0], &a) || !jsval_to_matrix(cx, args[1], &b)) return BAD_ARGS();
  args.rval().set(matrix_to_jsval(cx, a * b));
  return true;
}

// The matrix comes first, then the vector. The result is m.transformVector(v) returned in Vec3
// script form.
bool js_engine2d_ccmat4MultiplyVec3(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 2)) return false;
  Mat4 m;
  Vec3 v;
  if (!jsval_to_matrix(cx, args[0], &m) || !jsval_to_vector3(cx, args[1], &v)) return BAD_ARGS();
  args.rval().set(vector3_to_jsval(cx, m.transformVector(v)));
  return true;
}

// Multiplies in argument order, a * b.
bool js_engine2d_ccquatMultiply(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!countIs(cx, argc, 2)) return false;
  Quaternion a, b;
  if (!jsval_to_quaternion(cx, args[0], &a) || !jsval_to_quaternion(cx, args[1], &b)) return BAD_ARGS();
  args.rval().set(quaternion_to_jsval(cx, a * b));
  return true;
}
