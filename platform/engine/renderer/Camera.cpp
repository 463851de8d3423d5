/*
 * Builds cameras and keeps the view matrix in step with the eye, target and up vector. Each
 * factory fills _projection as a column-major array, with the translation in m[12..14], and then
 * calls updateView; every setter that moves the eye or target calls it again. project and
 * unproject map between world and window coordinates through projection times view, sized by the
 * director's window. isVisibleInFrustum takes its clip planes from that same product.
 */
#include "engine/renderer/Camera.h"

#include <cmath>

#include "engine/Director.h"

namespace engine2d {

Camera* Camera::createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane) {
  auto* camera = new Camera();
  camera->_type = Type::PERSPECTIVE;
  camera->_near = nearPlane;
  camera->_far = farPlane;
  // f is the cotangent of half the field of view, because degrees times pi over 360 is the
  // half-angle in radians. For 60 degrees, tan(30°) ≈ 0.577, so f ≈ 1.732.
  const float f = 1.f / std::tan(fieldOfView * 3.14159265358979f / 360.f);
  Mat4& p = camera->_projection;
  for (float& v : p.m) v = 0.f;
  // A zero aspect ratio would divide by zero, so x keeps the unscaled f.
  p.m[0] = aspectRatio != 0.f ? f / aspectRatio : f;
  p.m[5] = f;
  const float range = nearPlane - farPlane;
  // When near equals far, range is 0: m[10] becomes -1 and m[14] becomes 0 instead of dividing by
  // zero.
  p.m[10] = range != 0.f ? (farPlane + nearPlane) / range : -1.f;
  // This makes clip w equal to minus the view-space z, which gives the perspective divide.
  p.m[11] = -1.f;
  p.m[14] = range != 0.f ? 2.f * farPlane * nearPlane / range : 0.f;
  camera->updateView();
  camera->autorelease();
  return camera;
}

Camera* Camera::createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane) {
  auto* camera = new Camera();
  camera->_type = Type::ORTHOGRAPHIC;
  camera->_near = nearPlane;
  camera->_far = farPlane;
  Mat4& p = camera->_projection;
  p.setIdentity();
  // A zero zoom keeps the identity scale of 1 on that axis.
  if (zoomX != 0.f) p.m[0] = 2.f / zoomX;
  if (zoomY != 0.f) p.m[5] = 2.f / zoomY;
  if (farPlane != nearPlane) {
    p.m[10] = -2.f / (farPlane - nearPlane);
    p.m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
  }
  // With a scale of 2/zoom, this shift maps 0 to -1 and zoom to +1. With zoomX 960, x = 480 gives
  // 480·2/960 − 1 = 0.
  p.m[12] = -1.f;
  p.m[13] = -1.f;
  camera->updateView();
  camera->autorelease();
  return camera;
}

Camera* Camera::create() {
  Size win = Director::getInstance()->getWinSize();
  // The negated comparison also catches NaN sizes, which fall back to 960×640.
  if (!(win.width > 0.f) || !(win.height > 0.f)) win = Size(960.f, 640.f);
  // The distance at which a 60-degree view spans the design area's height.
  const float zeye = win.height / 1.1566f;
  // For 960×640, zeye ≈ 553.3, the far plane ≈ 873.3 (zeye plus half the height), and the aspect
  // ratio is 1.5.
  Camera* camera = createPerspective(60.f, win.width / win.height, 10.f, zeye + win.height / 2.f);
  camera->_eye = Vec3(win.width / 2.f, win.height / 2.f, zeye);
  camera->_target = Vec3(win.width / 2.f, win.height / 2.f, 0.f);
  // createPerspective built the view from the default eye and target, so it is rebuilt for the new
  // ones.
  camera->updateView();
  return camera;
}

void Camera::setPosition3D(const Vec3& position) {
  // The target moves by the same offset as the eye, so the viewing direction is kept.
  const Vec3 direction = _target - _eye;
  _eye = position;
  _target = position + direction;
  Node::setPosition(Vec2(position.x, position.y));
  updateView();
}

void Camera::lookAt(const Vec3& target, const Vec3& up) {
  _target = target;
  _up = up;
  updateView();
}

void Camera::updateView() {
  // If the eye equals the target, there is no direction, and the camera looks down −z.
  Vec3 f = (_target - _eye).getNormalized();
  if (f.isZero()) f = Vec3(0.f, 0.f, -1.f);
  // A forward vector parallel to up gives no side axis; x is used instead.
  Vec3 s = f.cross(_up).getNormalized();
  if (s.isZero()) s = Vec3(1.f, 0.f, 0.f);
  const Vec3 u = s.cross(f);
  Mat4& v = _view;
  v.setIdentity();
  // The rotation rows s, u and −f are written column-major. The translation is that rotation
  // applied to −eye, so m[14] is +f·eye.
  v.m[0] = s.x; v.m[4] = s.y; v.m[8] = s.z;
  v.m[1] = u.x; v.m[5] = u.y; v.m[9] = u.z;
  v.m[2] = -f.x; v.m[6] = -f.y; v.m[10] = -f.z;
  v.m[12] = -s.dot(_eye);
  v.m[13] = -u.dot(_eye);
  v.m[14] = f.dot(_eye);
}

Vec2 Camera::project(const Vec3& src) const {
  const Size size = Director::getInstance()->getWinSize();
  const Vec4 clip = getViewProjectionMatrix().transformVector(Vec4(src.x, src.y, src.z, 1.f));
  const float w = clip.w != 0.f ? clip.w : 1.f;
  // y is flipped so the origin is at the top left. Clip x/w = 0 lands at width/2.
  return Vec2((clip.x / w + 1.f) * 0.5f * size.width, (1.f - (clip.y / w + 1.f) * 0.5f) * size.height);
}

Vec3 Camera::unproject(const Vec3& src) const {
  Vec3 dst;
  unproject(Director::getInstance()->getWinSize(), &src, &dst);
  return dst;
}

void Camera::unproject(const Size& viewport, const Vec3* src, Vec3* dst) const {
  if (!src || !dst) return;
  // A zero, negative or NaN viewport gives the zero vector.
  if (!(viewport.width > 0.f) || !(viewport.height > 0.f)) {
    *dst = Vec3::ZERO;
    return;
  }
  // Maps screen to normalized coordinates: x from 0..width to −1..1, y flipped, z from 0..1 to
  // −1..1. With a width of 960, x = 480 gives 0.
  const Vec4 ndc(2.f * src->x / viewport.width - 1.f, 1.f - 2.f * src->y / viewport.height, 2.f * src->z - 1.f, 1.f);
  Mat4 inverse = getViewProjectionMatrix();
  // A singular view-projection matrix gives the zero vector.
  if (!inverse.inverse()) {
    *dst = Vec3::ZERO;
    return;
  }
  const Vec4 world = inverse.transformVector(ndc);
  // Dividing by w undoes the perspective divide.
  const float w = world.w != 0.f ? world.w : 1.f;
  *dst = Vec3(world.x / w, world.y / w, world.z / w);
}

bool Camera::isVisibleInFrustum(const AABB* aabb) const {
  if (!aabb || aabb->isEmpty()) return false;
  const Mat4 m = getViewProjectionMatrix();
  // Rows of the view-projection matrix give the planes (left, right, bottom, top, near, far).
  auto row = [&m](int r) { return Vec4(m.m[r], m.m[4 + r], m.m[8 + r], m.m[12 + r]); };
  const Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  // Each plane is row 3 plus or minus row 0, 1 or 2. A point is inside when its dot product with
  // all six is at least 0.
  const Vec4 planes[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
  for (const Vec4& p : planes) {
    // The box corner farthest along the plane's normal.
    const Vec3 corner(p.x >= 0.f ? aabb->_max.x : aabb->_min.x, p.y >= 0.f ? aabb->_max.y : aabb->_min.y,
                      p.z >= 0.f ? aabb->_max.z : aabb->_min.z);
    // If even the corner farthest along the normal lies behind a plane, the whole box does. Boxes
    // outside only near the volume's edges can still pass.
    if (p.x * corner.x + p.y * corner.y + p.z * corner.z + p.w < 0.f) return false;
  }
  return true;
}

}  // namespace engine2d
