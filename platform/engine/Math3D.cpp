/*
 * Implements the value types declared in the header: vector and quaternion arithmetic,
 * column-major 4x4 matrices, 2D affine transforms, blend constants, and axis-aligned and oriented
 * boxes with ray tests. Element (row r, column c) of a matrix sits at m[c*4 + r]. The box code
 * builds on the matrix code: AABB and OBB transforms go through transformPoint and
 * transformVector. The ray test against an OBB moves the ray into the box's frame and reuses the
 * AABB slab test.
 */
#include "engine/Math3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine2d {

// ---------------------------------------------------------------------------------------------
// Vectors

float Vec3::length() const { return std::sqrt(lengthSquared()); }

// A zero vector has length 0 and is left as it is rather than divided by zero; getNormalized
// relies on this.
void Vec3::normalize() {
  const float n = length();
  if (n > 0.f) *this = *this / n;
}

float Vec4::length() const { return std::sqrt(dot(*this)); }

// Multiplies by the reciprocal because Vec4 has no divide operator; a zero vector stays zero, as
// in Vec3.
void Vec4::normalize() {
  const float n = length();
  if (n > 0.f) *this = *this * (1.f / n);
}

// ---------------------------------------------------------------------------------------------
// Quaternion

Quaternion::Quaternion(const Vec3& axis, float angle) {
  // Uses the half-angle form. For example, pi about (0,0,5) normalizes the axis to (0,0,1), s =
  // sin(pi/2) = 1 and w = cos(pi/2) = 0, giving (0,0,1,0).
  const Vec3 n = axis.getNormalized();
  const float s = std::sin(angle * 0.5f);
  set(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
}

// w is the scalar part; swapping the operands flips the sign of the cross-product terms, so the
// order matters.
Quaternion Quaternion::operator*(const Quaternion& o) const {
  return {w * o.x + x * o.w + y * o.z - z * o.y,
          w * o.y - x * o.z + y * o.w + z * o.x,
          w * o.z + x * o.y - y * o.x + z * o.w,
          w * o.w - x * o.x - y * o.y - z * o.z};
}

void Quaternion::normalize() {
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n > 0.f) set(x / n, y / n, z / n, w / n);
}

Vec3 Quaternion::rotate(const Vec3& v) const {
  // v' = v + 2w(q x v) + 2 q x (q x v), q the vector part.
  const Vec3 q(x, y, z);
  // t holds 2(q x v), so t*w and q x t supply the two correction terms with only two cross
  // products.
  const Vec3 t = q.cross(v) * 2.f;
  return v + t * w + q.cross(t);
}

// ---------------------------------------------------------------------------------------------
// Mat4

const Mat4 Mat4::IDENTITY;

Mat4::Mat4() { setIdentity(); }

Mat4::Mat4(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
           float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44) {
  // Arguments in row order, storage by column.
  const float rows[16] = {m11, m12, m13, m14, m21, m22, m23, m24, m31, m32, m33, m34, m41, m42, m43, m44};
  // Argument (row r, column c) lands at m[c*4 + r]. For example, m12 (row 0, column 1) goes to
  // m[4], and m14 goes to m[12], the translation slot.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[c * 4 + r] = rows[r * 4 + c];
}

void Mat4::setIdentity() {
  // Clears all 16 floats, then sets the diagonal slots 0, 5, 10 and 15.
  std::memset(m, 0, sizeof m);
  m[0] = m[5] = m[10] = m[15] = 1.f;
}

// The comparison is exact per float, so a matrix off from identity by rounding is not identity.
bool Mat4::isIdentity() const { return *this == IDENTITY; }

bool Mat4::operator==(const Mat4& o) const {
  for (int i = 0; i < 16; ++i)
    if (m[i] != o.m[i]) return false;
  return true;
}

// Computes this * o. Applied to a point, o acts first and then this.
Mat4 Mat4::operator*(const Mat4& o) const {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float sum = 0.f;
      // m[k*4 + row] is this(row, k) and o.m[c*4 + k] is o(k, c), so the sum is row times column.
      for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * o.m[c * 4 + k];
      r.m[c * 4 + row] = sum;
    }
  return r;
}

// c starts at r+1 so each off-diagonal pair is swapped exactly once rather than swapped back.
void Mat4::transpose() {
  for (int r = 0; r < 4; ++r)
    for (int c = r + 1; c < 4; ++c) std::swap(m[c * 4 + r], m[r * 4 + c]);
}

namespace {
// Cofactor expansion by 2x2 minors of the upper and lower halves.
struct Minors {
  // a0..a5 are the six 2x2 minors of the first eight stored floats (columns 0 and 1); b0..b5 are
  // the same for the last eight (columns 2 and 3).
  float a0, a1, a2, a3, a4, a5, b0, b1, b2, b3, b4, b5;
  explicit Minors(const float* m)
      : a0(m[0] * m[5] - m[1] * m[4]), a1(m[0] * m[6] - m[2] * m[4]), a2(m[0] * m[7] - m[3] * m[4]),
        a3(m[1] * m[6] - m[2] * m[5]), a4(m[1] * m[7] - m[3] * m[5]), a5(m[2] * m[7] - m[3] * m[6]),
        b0(m[8] * m[13] - m[9] * m[12]), b1(m[8] * m[14] - m[10] * m[12]),
        b2(m[8] * m[15] - m[11] * m[12]), b3(m[9] * m[14] - m[10] * m[13]),
        b4(m[9] * m[15] - m[11] * m[13]), b5(m[10] * m[15] - m[11] * m[14]) {}
  // Laplace expansion: each a minor is paired with the b minor on the complementary rows, with
  // alternating signs.
  float det() const { return a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0; }
};
}  // namespace

float Mat4::determinant() const { return Minors(m).det(); }

bool Mat4::inverse() {
  // The same minors feed both the determinant and the adjugate entries, so they are computed once.
  const Minors k(m);
  const float det = k.det();
  // A determinant this near zero counts as singular; returning before any write keeps m unchanged.
  if (std::fabs(det) <= 2e-37f) return false;
  // The adjugate goes into a temporary because every entry still reads the original m.
  float inv[16];
  inv[0] = m[5] * k.b5 - m[6] * k.b4 + m[7] * k.b3;
  inv[1] = -m[1] * k.b5 + m[2] * k.b4 - m[3] * k.b3;
  inv[2] = m[13] * k.a5 - m[14] * k.a4 + m[15] * k.a3;
  inv[3] = -m[9] * k.a5 + m[10] * k.a4 - m[11] * k.a3;
  inv[4] = -m[4] * k.b5 + m[6] * k.b2 - m[7] * k.b1;
  inv[5] = m[0] * k.b5 - m[2] * k.b2 + m[3] * k.b1;
  inv[6] = -m[12] * k.a5 + m[14] * k.a2 - m[15] * k.a1;
  inv[7] = m[8] * k.a5 - m[10] * k.a2 + m[11] * k.a1;
  inv[8] = m[4] * k.b4 - m[5] * k.b2 + m[7] * k.b0;
  inv[9] = -m[0] * k.b4 + m[1] * k.b2 - m[3] * k.b0;
  inv[10] = m[12] * k.a4 - m[13] * k.a2 + m[15] * k.a0;
  inv[11] = -m[8] * k.a4 + m[9] * k.a2 - m[11] * k.a0;
  inv[12] = -m[4] * k.b3 + m[5] * k.b1 - m[6] * k.b0;
  inv[13] = m[0] * k.b3 - m[1] * k.b1 + m[2] * k.b0;
  inv[14] = -m[12] * k.a3 + m[13] * k.a1 - m[14] * k.a0;
  inv[15] = m[8] * k.a3 - m[9] * k.a1 + m[10] * k.a0;
  // For createScale(2,2,2), det is 8 and the result's diagonal becomes 0.5, 0.5, 0.5, 1.
  for (int i = 0; i < 16; ++i) m[i] = inv[i] / det;
  return true;
}

// Treats p as having w = 1. Columns 0, 4 and 8 scale the coordinates and 12..14 add the
// translation; row 3 is ignored, so no perspective divide occurs.
Vec3 Mat4::transformPoint(const Vec3& p) const {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Acts as w = 0, so a pure translation matrix returns v unchanged.
Vec3 Mat4::transformVector(const Vec3& v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

// The full product, including the w row and column, so perspective terms are kept for the caller.
Vec4 Mat4::transformVector(const Vec4& v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
          m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
          m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
          m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

// Starts from identity and fills only the translation column; applied with transformPoint to the
// origin, {1,2,3} gives (1,2,3).
Mat4 Mat4::createTranslation(const Vec3& t) {
  Mat4 r;
  r.m[12] = t.x;
  r.m[13] = t.y;
  r.m[14] = t.z;
  return r;
}

Mat4 Mat4::createScale(const Vec3& s) {
  Mat4 r;
  r.m[0] = s.x;
  r.m[5] = s.y;
  r.m[10] = s.z;
  return r;
}

Mat4 Mat4::createRotation(const Quaternion& q) {
  // x2, y2 and z2 are doubled components, so each product below already carries the factor 2 of
  // the rotation-matrix formula.
  const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
  const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
  const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
  const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
  // Only the upper 3x3 is written; the translation and last row keep their identity values. The
  // identity quaternion makes every product 0, leaving the identity.
  Mat4 r;
  r.m[0] = 1.f - yy - zz;
  r.m[1] = xy + wz;
  r.m[2] = xz - wy;
  r.m[4] = xy - wz;
  r.m[5] = 1.f - xx - zz;
  r.m[6] = yz + wx;
  r.m[8] = xz + wy;
  r.m[9] = yz - wx;
  r.m[10] = 1.f - xx - yy;
  return r;
}

// ---------------------------------------------------------------------------------------------
// AffineTransform

const AffineTransform AffineTransform::IDENTITY{};

// Every helper below builds its result through this field-by-field constructor.
AffineTransform __CCAffineTransformMake(float a, float b, float c, float d, float tx, float ty) {
  AffineTransform t;
  t.a = a;
  t.b = b;
  t.c = c;
  t.d = d;
  t.tx = tx;
  t.ty = ty;
  return t;
}

Vec2 __CCPointApplyAffineTransform(const Vec2& p, const AffineTransform& t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

Vec2 PointApplyAffineTransform(const Vec2& p, const AffineTransform& t) {
  return __CCPointApplyAffineTransform(p, t);
}

// A size is an extent, not a position, so tx and ty are left out.
Size SizeApplyAffineTransform(const Size& s, const AffineTransform& t) {
  return {t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height};
}

AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2) {
  // Composes as row vectors t1 * t2: t1's translation is carried through t2's linear part, and
  // t2's is added last.
  return __CCAffineTransformMake(t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,
                                 t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
                                 t1.tx * t2.a + t1.ty * t2.c + t2.tx,
                                 t1.tx * t2.b + t1.ty * t2.d + t2.ty);
}

// Prepends the translation, so (tx, ty) is measured in t's own axes. On a transform scaled by 2,
// translating by (1,0) moves tx by 2.
AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty) {
  return __CCAffineTransformMake(t.a, t.b, t.c, t.d, t.tx + t.a * tx + t.c * ty,
                                 t.ty + t.b * tx + t.d * ty);
}

// Prepends a rotation of angle radians to the input, mixing the a/b and c/d columns; tx and ty are
// untouched.
AffineTransform AffineTransformRotate(const AffineTransform& t, float angle) {
  const float s = std::sin(angle), c = std::cos(angle);
  return __CCAffineTransformMake(t.a * c + t.c * s, t.b * c + t.d * s, t.c * c - t.a * s,
                                 t.d * c - t.b * s, t.tx, t.ty);
}

// Scales t's input axes: column (a, b) by sx and column (c, d) by sy; the translation stays.
AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy) {
  return __CCAffineTransformMake(t.a * sx, t.b * sx, t.c * sy, t.d * sy, t.tx, t.ty);
}

AffineTransform AffineTransformInvert(const AffineTransform& t) {
  const float det = t.a * t.d - t.b * t.c;
  // A zero or non-finite determinant returns t itself instead of dividing.
  if (det == 0.f || !std::isfinite(det)) return t;
  const float k = 1.f / det;
  // Inverts the linear part and applies it to the negated translation. For a pure translation (3,
  // 4), det is 1 and the result translates by (-3, -4).
  return __CCAffineTransformMake(k * t.d, -k * t.b, -k * t.c, k * t.a, k * (t.c * t.ty - t.d * t.tx),
                                 k * (t.b * t.tx - t.a * t.ty));
}

// Exact float comparison of all six fields.
bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2) {
  return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx &&
         t1.ty == t2.ty;
}

// ---------------------------------------------------------------------------------------------
// BlendFunc

namespace {
constexpr uint32_t kGlZero = 0, kGlOne = 1, kGlSrcAlpha = 0x0302, kGlOneMinusSrcAlpha = 0x0303;
}
// DISABLE uses the same one and zero factors as a default-constructed BlendFunc.
const BlendFunc BlendFunc::DISABLE{kGlOne, kGlZero};
const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED{kGlOne, kGlOneMinusSrcAlpha};
const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED{kGlSrcAlpha, kGlOneMinusSrcAlpha};
const BlendFunc BlendFunc::ADDITIVE{kGlSrcAlpha, kGlOne};

// ---------------------------------------------------------------------------------------------
// AABB

AABB::AABB() { reset(); }

void AABB::reset() {
  // With min at the largest float and max at its negative, the box is empty, and the first merged
  // point becomes both min and max.
  const float big = std::numeric_limits<float>::max();
  _min.set(big, big, big);
  _max.set(-big, -big, -big);
}

// dst must hold eight points: indices 0 to 3 have z at max and 4 to 7 have z at min.
void AABB::getCorners(Vec3* dst) const {
  dst[0].set(_min.x, _max.y, _max.z);
  dst[1].set(_min.x, _min.y, _max.z);
  dst[2].set(_max.x, _min.y, _max.z);
  dst[3].set(_max.x, _max.y, _max.z);
  dst[4].set(_max.x, _max.y, _min.z);
  dst[5].set(_max.x, _min.y, _min.z);
  dst[6].set(_min.x, _min.y, _min.z);
  dst[7].set(_min.x, _max.y, _min.z);
}

// The intervals are closed, so boxes that only touch on a face count as intersecting.
bool AABB::intersects(const AABB& o) const {
  return _min.x <= o._max.x && _max.x >= o._min.x && _min.y <= o._max.y && _max.y >= o._min.y &&
         _min.z <= o._max.z && _max.z >= o._min.z;
}

bool AABB::containPoint(const Vec3& p) const {
  return p.x >= _min.x && p.x <= _max.x && p.y >= _min.y && p.y <= _max.y && p.z >= _min.z &&
         p.z <= _max.z;
}

// Merging into an empty box yields the other box, because the empty box's bounds lose every min
// and max comparison.
void AABB::merge(const AABB& o) {
  _min.set(std::min(_min.x, o._min.x), std::min(_min.y, o._min.y), std::min(_min.z, o._min.z));
  _max.set(std::max(_max.x, o._max.x), std::max(_max.y, o._max.y), std::max(_max.z, o._max.z));
}

void AABB::updateMinMax(const Vec3* points, std::size_t count) {
  // Each point is merged as a zero-size box, so one point alone leaves min equal to max.
  for (std::size_t i = 0; i < count; ++i) merge(AABB(points[i], points[i]));
}

void AABB::transform(const Mat4& m) {
  // An empty box's corners lie at float extremes, so it is left empty rather than transformed.
  if (isEmpty()) return;
  Vec3 corners[8];
  getCorners(corners);
  for (Vec3& c : corners) c = m.transformPoint(c);
  // Reset must come first, or the old extent would remain inside the new one. A unit box rotated
  // 45 degrees about z grows to about 1.41 in x and y.
  reset();
  updateMinMax(corners, 8);
}

// ---------------------------------------------------------------------------------------------
// OBB

OBB::OBB() : _xAxis(Vec3::UNIT_X), _yAxis(Vec3::UNIT_Y), _zAxis(Vec3::UNIT_Z) {}

OBB::OBB(const AABB& box) : OBB() {
  // The axes remain the world axes set by the delegated constructor; the extents are half the
  // box's size.
  _center = box.getCenter();
  _extents = (box._max - box._min) * 0.5f;
  computeExtAxis();
}

// The scaled axes are a cache that getCorners reads, so this must run after any change to the axes
// or extents.
void OBB::computeExtAxis() {
  _extentX = _xAxis * _extents.x;
  _extentY = _yAxis * _extents.y;
  _extentZ = _zAxis * _extents.z;
}

bool OBB::containPoint(const Vec3& p) const {
  // The offset is projected onto each unit axis; the point is inside when every projection is
  // within that half size, boundaries included.
  const Vec3 d = p - _center;
  return std::fabs(d.dot(_xAxis)) <= _extents.x && std::fabs(d.dot(_yAxis)) <= _extents.y &&
         std::fabs(d.dot(_zAxis)) <= _extents.z;
}

void OBB::getCorners(Vec3* dst) const {
  // Same corner order as AABB::getCorners, with the scaled axes in place of the min and max
  // coordinates.
  dst[0] = _center - _extentX + _extentY + _extentZ;
  dst[1] = _center - _extentX - _extentY + _extentZ;
  dst[2] = _center + _extentX - _extentY + _extentZ;
  dst[3] = _center + _extentX + _extentY + _extentZ;
  dst[4] = _center + _extentX + _extentY - _extentZ;
  dst[5] = _center + _extentX - _extentY - _extentZ;
  dst[6] = _center - _extentX - _extentY - _extentZ;
  dst[7] = _center - _extentX + _extentY - _extentZ;
}

namespace {
// The projection interval of eight corners on an axis.
void project(const Vec3* corners, const Vec3& axis, float* lo, float* hi) {
  *lo = *hi = corners[0].dot(axis);
  for (int i = 1; i < 8; ++i) {
    const float p = corners[i].dot(axis);
    *lo = std::min(*lo, p);
    *hi = std::max(*hi, p);
  }
}
}  // namespace

bool OBB::intersects(const OBB& o) const {
  // Separating axes: the six face normals and their nine cross products.
  Vec3 a[8], b[8];
  getCorners(a);
  o.getCorners(b);
  const Vec3 mine[3] = {_xAxis, _yAxis, _zAxis};
  const Vec3 theirs[3] = {o._xAxis, o._yAxis, o._zAxis};
  Vec3 axes[15];
  int n = 0;
  // 3 + 3 + 9 = 15 candidate axes. They are not normalized, because a gap between projections
  // exists whatever the axis length.
  for (const Vec3& v : mine) axes[n++] = v;
  for (const Vec3& v : theirs) axes[n++] = v;
  for (const Vec3& u : mine)
    for (const Vec3& v : theirs) axes[n++] = u.cross(v);
  for (const Vec3& axis : axes) {
    if (axis.lengthSquared() < 1e-12f) continue;  // parallel edges: no axis of their own
    float lo1, hi1, lo2, hi2;
    project(a, axis, &lo1, &hi1);
    project(b, axis, &lo2, &hi2);
    // An interval gap on any axis separates the boxes; intervals that only touch do not.
    if (hi1 < lo2 || hi2 < lo1) return false;
  }
  // No axis separated them, so the boxes overlap.
  return true;
}

void OBB::transform(const Mat4& m) {
  _center = m.transformPoint(_center);
  // The half-size axes are transformed as vectors, so the matrix's scale goes into the new extents
  // and its translation only moves the centre. Scaling by 2 turns extents (1,1,1) into (2,2,2)
  // with unit axes.
  const Vec3 x = m.transformVector(_xAxis * _extents.x);
  const Vec3 y = m.transformVector(_yAxis * _extents.y);
  const Vec3 z = m.transformVector(_zAxis * _extents.z);
  _extents.set(x.length(), y.length(), z.length());
  // A zero extent gives a zero axis here, which normalize leaves at zero.
  _xAxis = x.getNormalized();
  _yAxis = y.getNormalized();
  _zAxis = z.getNormalized();
  computeExtAxis();
}

// ---------------------------------------------------------------------------------------------
// Ray

void Ray::set(const Vec3& origin, const Vec3& direction) {
  _origin = origin;
  // A zero direction stays zero, as Vec3::normalize leaves it.
  _direction = direction.getNormalized();
}

float Ray::dist(const AABB& box) const {
  // Slabs: the entry is the latest of the three entries, the exit the earliest exit.
  float enter = 0.f, leave = std::numeric_limits<float>::max();
  const float o[3] = {_origin.x, _origin.y, _origin.z};
  const float d[3] = {_direction.x, _direction.y, _direction.z};
  const float lo[3] = {box._min.x, box._min.y, box._min.z};
  const float hi[3] = {box._max.x, box._max.y, box._max.z};
  for (int i = 0; i < 3; ++i) {
    // A direction parallel to this slab keeps the ray between its planes for every t, or never.
    if (d[i] == 0.f) {
      if (o[i] < lo[i] || o[i] > hi[i]) return -1.f;
      continue;
    }
    // Example: origin (0,0,-5), direction (0,0,1) and box -1..1. x and y are parallel and inside;
    // z gives t1 = 4 and t2 = 6, so the ray enters at 4.
    float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
    // A negative direction makes t1 the far plane, so the pair is ordered before use.
    if (t1 > t2) std::swap(t1, t2);
    enter = std::max(enter, t1);
    leave = std::min(leave, t2);
    // Entering after leaving means the slab intervals share no t.
    if (enter > leave) return -1.f;
  }
  return enter;
}

bool Ray::intersects(const AABB& box, float* distance) const {
  const float t = dist(box);
  if (t < 0.f) return false;
  // The distance is written only on a hit and only when the pointer is given.
  if (distance) *distance = t;
  return true;
}

bool Ray::intersects(const OBB& box, float* distance) const {
  // In the box's own frame the box is axis-aligned around the origin.
  const Vec3 rel = _origin - box._center;
  Ray local;
  // Dot products with the box axes express origin and direction in the box frame. With unit
  // orthogonal axes, the reported distance keeps world units.
  local._origin.set(rel.dot(box._xAxis), rel.dot(box._yAxis), rel.dot(box._zAxis));
  local._direction.set(_direction.dot(box._xAxis), _direction.dot(box._yAxis), _direction.dot(box._zAxis));
  // In its own frame the box runs from minus to plus its extents.
  return local.intersects(AABB(-box._extents, box._extents), distance);
}

}  // namespace engine2d
