#pragma once
// The engine's remaining value types: 3D and 4D vectors, quaternions, 4x4 matrices, 2D affine
// transforms, blend functions, accelerometer readings, boxes and rays, mesh vertex attributes and
// the font definition of a text label.
#include <cstdint>
#include <string>

#include "engine/Types.h"

namespace engine2d {

struct Vec3 {
  float x = 0.f, y = 0.f, z = 0.f;

  constexpr Vec3() = default;
  constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

  void set(float xx, float yy, float zz) { x = xx; y = yy; z = zz; }
  void setZero() { x = y = z = 0.f; }
  bool isZero() const { return x == 0.f && y == 0.f && z == 0.f; }

  Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator-() const { return {-x, -y, -z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vec3& o) const { return !(*this == o); }

  float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  float lengthSquared() const { return dot(*this); }
  float length() const;
  float distance(const Vec3& o) const { return (*this - o).length(); }
  // The zero vector stays zero.
  void normalize();
  Vec3 getNormalized() const { Vec3 v(*this); v.normalize(); return v; }
  Vec3 lerp(const Vec3& target, float alpha) const { return *this * (1.f - alpha) + target * alpha; }

  static const Vec3 ZERO, ONE, UNIT_X, UNIT_Y, UNIT_Z;
};
inline const Vec3 Vec3::ZERO{0.f, 0.f, 0.f};
inline const Vec3 Vec3::ONE{1.f, 1.f, 1.f};
inline const Vec3 Vec3::UNIT_X{1.f, 0.f, 0.f};
inline const Vec3 Vec3::UNIT_Y{0.f, 1.f, 0.f};
inline const Vec3 Vec3::UNIT_Z{0.f, 0.f, 1.f};
inline Vec3 operator*(float s, const Vec3& v) { return v * s; }

struct Vec4 {
  float x = 0.f, y = 0.f, z = 0.f, w = 0.f;

  constexpr Vec4() = default;
  constexpr Vec4(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}

  void set(float xx, float yy, float zz, float ww) { x = xx; y = yy; z = zz; w = ww; }
  Vec4 operator+(const Vec4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  Vec4 operator-(const Vec4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  Vec4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  bool operator==(const Vec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const Vec4& o) const { return !(*this == o); }
  float dot(const Vec4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  float length() const;
  void normalize();
};

struct Quaternion {
  float x = 0.f, y = 0.f, z = 0.f, w = 1.f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
  // Rotation by `angle` radians about `axis` (normalized here).
  Quaternion(const Vec3& axis, float angle);

  void set(float xx, float yy, float zz, float ww) { x = xx; y = yy; z = zz; w = ww; }
  void setIdentity() { set(0.f, 0.f, 0.f, 1.f); }
  bool isIdentity() const { return x == 0.f && y == 0.f && z == 0.f && w == 1.f; }
  bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const Quaternion& o) const { return !(*this == o); }

  // Hamilton product: (*this * o) rotates by o first, then by *this.
  Quaternion operator*(const Quaternion& o) const;
  Quaternion& operator*=(const Quaternion& o) { return *this = *this * o; }
  Quaternion getConjugated() const { return {-x, -y, -z, w}; }
  // The zero quaternion stays zero.
  void normalize();
  Quaternion getNormalized() const { Quaternion q(*this); q.normalize(); return q; }
  // The rotation of a vector by this (unit) quaternion.
  Vec3 rotate(const Vec3& v) const;

  static Quaternion identity() { return {}; }
};

// Column-major 4x4 matrix: m[12], m[13], m[14] hold the translation.
struct Mat4 {
  float m[16];

  Mat4();  // identity
  Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);

  void setIdentity();
  bool isIdentity() const;
  bool operator==(const Mat4& o) const;
  bool operator!=(const Mat4& o) const { return !(*this == o); }

  Mat4 operator*(const Mat4& o) const;
  Mat4& operator*=(const Mat4& o) { return *this = *this * o; }
  void transpose();
  // False (and the matrix unchanged) when it is singular.
  bool inverse();
  Mat4 getInversed() const { Mat4 r(*this); r.inverse(); return r; }
  float determinant() const;

  // Points take the translation, vectors do not.
  Vec3 transformPoint(const Vec3& p) const;
  Vec3 transformVector(const Vec3& v) const;
  Vec4 transformVector(const Vec4& v) const;

  static Mat4 createTranslation(const Vec3& t);
  static Mat4 createScale(const Vec3& s);
  static Mat4 createRotation(const Quaternion& q);

  static const Mat4 IDENTITY;
};

// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
  float a = 1.f, b = 0.f, c = 0.f, d = 1.f;
  float tx = 0.f, ty = 0.f;

  static const AffineTransform IDENTITY;
};
AffineTransform __CCAffineTransformMake(float a, float b, float c, float d, float tx, float ty);
Vec2 __CCPointApplyAffineTransform(const Vec2& point, const AffineTransform& t);
Vec2 PointApplyAffineTransform(const Vec2& point, const AffineTransform& t);
Size SizeApplyAffineTransform(const Size& size, const AffineTransform& t);
// t1 applied first, then t2.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty);
AffineTransform AffineTransformRotate(const AffineTransform& t, float angle);
AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy);
// A singular transform gives itself back unchanged.
AffineTransform AffineTransformInvert(const AffineTransform& t);
bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2);

// GL blend factors of a source and a destination.
struct BlendFunc {
  uint32_t src = 1;  // GL_ONE
  uint32_t dst = 0;  // GL_ZERO

  bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
  bool operator!=(const BlendFunc& o) const { return !(*this == o); }

  static const BlendFunc DISABLE, ALPHA_PREMULTIPLIED, ALPHA_NON_PREMULTIPLIED, ADDITIVE;
};

// One accelerometer reading, in g, with its time in seconds.
struct Acceleration {
  double x = 0.0, y = 0.0, z = 0.0;
  double timestamp = 0.0;
};

// Axis-aligned box. An empty box has min above max.
class AABB {
 public:
  AABB();  // empty
  AABB(const Vec3& min, const Vec3& max) : _min(min), _max(max) {}

  void set(const Vec3& min, const Vec3& max) { _min = min; _max = max; }
  void reset();  // empty again
  bool isEmpty() const { return _min.x > _max.x || _min.y > _max.y || _min.z > _max.z; }
  Vec3 getCenter() const { return (_min + _max) * 0.5f; }
  // Near face (z max) counter-clockwise from top left, then the far face.
  void getCorners(Vec3* dst) const;
  bool intersects(const AABB& o) const;
  bool containPoint(const Vec3& p) const;
  void merge(const AABB& o);
  // Grows the box over the points.
  void updateMinMax(const Vec3* points, std::size_t count);
  // The box around the transformed corners.
  void transform(const Mat4& m);

  Vec3 _min;
  Vec3 _max;
};

// Oriented box: a centre, three unit axes, the half sizes along them, and the axes scaled by those
// half sizes.
class OBB {
 public:
  OBB();
  explicit OBB(const AABB& box);

  bool containPoint(const Vec3& p) const;
  void getCorners(Vec3* dst) const;
  bool intersects(const OBB& o) const;
  void transform(const Mat4& m);

  Vec3 _center;
  Vec3 _xAxis, _yAxis, _zAxis;
  Vec3 _extents;
  Vec3 _extentX, _extentY, _extentZ;

 private:
  void computeExtAxis();
};

class Ray {
 public:
  Ray() : _direction(0.f, 0.f, 1.f) {}
  Ray(const Vec3& origin, const Vec3& direction) { set(origin, direction); }

  // The direction is normalized.
  void set(const Vec3& origin, const Vec3& direction);
  // Distance along the ray to the box, or -1 when the ray misses it.
  float dist(const AABB& box) const;
  bool intersects(const AABB& box, float* distance = nullptr) const;
  bool intersects(const OBB& box, float* distance = nullptr) const;

  Vec3 _origin;
  Vec3 _direction;
};

struct MeshVertexAttrib {
  int32_t size = 0;      // components per vertex
  uint32_t type = 0;     // GL component type
  int vertexAttrib = 0;  // attribute slot
  int attribSizeBytes = 0;
};

enum class TextHAlignment : int { LEFT = 0, CENTER = 1, RIGHT = 2 };
enum class TextVAlignment : int { TOP = 0, CENTER = 1, BOTTOM = 2 };

struct FontShadow {
  bool _shadowEnabled = false;
  Size _shadowOffset;
  float _shadowBlur = 0.f;
  float _shadowOpacity = 0.f;
};

struct FontStroke {
  bool _strokeEnabled = false;
  Color3B _strokeColor = Color3B::BLACK;
  uint8_t _strokeAlpha = 255;
  float _strokeSize = 0.f;
};

struct FontDefinition {
  std::string _fontName;
  int _fontSize = 0;
  TextHAlignment _alignment = TextHAlignment::CENTER;
  TextVAlignment _vertAlignment = TextVAlignment::TOP;
  Size _dimensions;
  Color3B _fontFillColor = Color3B::WHITE;
  uint8_t _fontAlpha = 255;
  FontShadow _shadow;
  FontStroke _stroke;
  bool _enableWrap = true;
};

}  // namespace engine2d
