#pragma once
// A view of the scene: a projection (perspective or orthographic) and a view from an eye
// point towards a target. unproject turns a point on the screen (origin top-left, z 0 at the
// near plane and 1 at the far plane) back into world space; isVisibleInFrustum tests a box
// against the six planes of the view volume.
#include "engine/Math3D.h"
#include "engine/Node.h"

namespace engine2d {

class Camera : public Node {
 public:
  enum class Type { PERSPECTIVE = 1, ORTHOGRAPHIC = 2 };

  // fieldOfView in degrees.
  static Camera* createPerspective(float fieldOfView, float aspectRatio, float nearPlane, float farPlane);
  // The volume from (0, 0) to (zoomX, zoomY).
  static Camera* createOrthographic(float zoomX, float zoomY, float nearPlane, float farPlane);
  // A perspective camera that shows the design area as the director's projection does, seen
  // from straight above its centre.
  static Camera* create();

  Type getType() const { return _type; }
  void setPosition3D(const Vec3& position);
  const Vec3& getPosition3D() const { return _eye; }
  void lookAt(const Vec3& target, const Vec3& up = Vec3(0.f, 1.f, 0.f));

  const Mat4& getProjectionMatrix() const { return _projection; }
  const Mat4& getViewMatrix() const { return _view; }
  Mat4 getViewProjectionMatrix() const { return _projection * _view; }
  float getNearPlane() const { return _near; }
  float getFarPlane() const { return _far; }

  // World point to screen point (origin top-left) in the director's design area.
  Vec2 project(const Vec3& src) const;
  Vec3 unproject(const Vec3& src) const;
  void unproject(const Size& viewport, const Vec3* src, Vec3* dst) const;
  // False for a null or empty box.
  bool isVisibleInFrustum(const AABB* aabb) const;

 protected:
  Camera() = default;
  void updateView();

  Type _type = Type::PERSPECTIVE;
  Mat4 _projection;
  Mat4 _view;
  Vec3 _eye;
  Vec3 _target{0.f, 0.f, -1.f};
  Vec3 _up{0.f, 1.f, 0.f};
  float _near = 1.f, _far = 1000.f;
};

}  // namespace engine2d
