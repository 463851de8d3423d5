/*
 * Defines plain value types with only inline operations and no shared state. Rect combines a Vec2
 * origin with a Size, and Size and Vec2 convert into each other only explicitly. The colour
 * structs convert among themselves: bytes become floats by dividing by 255, and floats become
 * bytes through `detail::unitToByte`. The constants are inline variables, so every translation
 * unit shares one definition.
 */
#pragma once
// The engine's small value types: points, sizes, rectangles and colours.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine2d {

struct Vec2 {
  float x = 0.f;
  float y = 0.f;

  constexpr Vec2() = default;
  constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}

  void set(float xx, float yy) { x = xx; y = yy; }
  void setZero() { x = y = 0.f; }
  bool isZero() const { return x == 0.f && y == 0.f; }

  Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
  Vec2 operator-() const { return {-x, -y}; }
  Vec2 operator*(float s) const { return {x * s, y * s}; }
  Vec2 operator/(float s) const { return {x / s, y / s}; }
  Vec2& operator+=(const Vec2& o) { x += o.x; y += o.y; return *this; }
  Vec2& operator-=(const Vec2& o) { x -= o.x; y -= o.y; return *this; }
  Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
  bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Vec2& o) const { return !(*this == o); }
  // Orders by x first, then y, so Vec2 can key ordered containers: (1,5) sorts before (2,0).
  bool operator<(const Vec2& o) const { return x < o.x || (x == o.x && y < o.y); }
  bool equals(const Vec2& o) const { return *this == o; }
  // The tolerance applies to each axis separately: (0,0) and (0.1,0.1) are equal at variance 0.1,
  // though their distance is about 0.141.
  bool fuzzyEquals(const Vec2& o, float variance) const {
    return std::fabs(x - o.x) <= variance && std::fabs(y - o.y) <= variance;
  }

  float dot(const Vec2& o) const { return x * o.x + y * o.y; }
  // The z part of the 3D cross product; it is positive when `o` lies counter-clockwise from this
  // vector: (1,0) × (0,1) = 1.
  float cross(const Vec2& o) const { return x * o.y - y * o.x; }
  float lengthSquared() const { return x * x + y * y; }
  float length() const { return std::sqrt(lengthSquared()); }
  float getLength() const { return length(); }
  float distanceSquared(const Vec2& o) const { return (*this - o).lengthSquared(); }
  float distance(const Vec2& o) const { return (*this - o).length(); }
  float getDistance(const Vec2& o) const { return distance(o); }
  // Radians from atan2, in -π..π: (0,1) gives π/2.
  float getAngle() const { return std::atan2(y, x); }
  // The zero vector stays zero (no division by zero).
  void normalize() {
    const float n = length();
    if (n > 0.f) { x /= n; y /= n; }
  }
  Vec2 getNormalized() const { Vec2 v(*this); v.normalize(); return v; }
  Vec2 getMidpoint(const Vec2& o) const { return {(x + o.x) / 2.f, (y + o.y) / 2.f}; }
  // `alpha` is not clamped: 0 gives this point, 1 gives `target`, and values outside 0..1
  // extrapolate. Example: halfway from (0,0) to (4,2) is (2,1).
  Vec2 lerp(const Vec2& target, float alpha) const { return *this * (1.f - alpha) + target * alpha; }
  // Rotates a quarter turn counter-clockwise: (1,0) becomes (0,1).
  Vec2 getPerp() const { return {-y, x}; }
  // Turns counter-clockwise by `angle` radians about `pivot`: (2,0) about (1,0) by π/2 gives
  // (1,1).
  Vec2 rotateByAngle(const Vec2& pivot, float angle) const {
    const Vec2 d = *this - pivot;
    const float c = std::cos(angle), s = std::sin(angle);
    return pivot + Vec2(d.x * c - d.y * s, d.x * s + d.y * c);
  }

  static const Vec2 ZERO;
  static const Vec2 ONE;
  static const Vec2 ANCHOR_MIDDLE;
};
inline const Vec2 Vec2::ZERO{0.f, 0.f};
inline const Vec2 Vec2::ONE{1.f, 1.f};
inline const Vec2 Vec2::ANCHOR_MIDDLE{0.5f, 0.5f};
// Lets the scalar come first, as in 2 * v.
inline Vec2 operator*(float s, const Vec2& v) { return v * s; }
using Point = Vec2;

struct Size {
  float width = 0.f;
  float height = 0.f;

  constexpr Size() = default;
  constexpr Size(float w, float h) : width(w), height(h) {}
  // Explicit, so a point is never silently taken for a size.
  explicit Size(const Vec2& p) : width(p.x), height(p.y) {}

  void setSize(float w, float h) { width = w; height = h; }
  Size operator+(const Size& o) const { return {width + o.width, height + o.height}; }
  Size operator-(const Size& o) const { return {width - o.width, height - o.height}; }
  Size operator*(float s) const { return {width * s, height * s}; }
  Size operator/(float s) const { return {width / s, height / s}; }
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size& o) const { return !(*this == o); }
  bool equals(const Size& o) const { return *this == o; }
  explicit operator Vec2() const { return {width, height}; }

  static const Size ZERO;
};
inline const Size Size::ZERO{0.f, 0.f};

// The min and max getters read the origin and the origin plus size, so min ≤ max holds only for
// non-negative sizes.
struct Rect {
  Vec2 origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  Rect(const Vec2& o, const Size& s) : origin(o), size(s) {}

  void setRect(float x, float y, float w, float h) { origin.set(x, y); size.setSize(w, h); }
  float getMinX() const { return origin.x; }
  float getMidX() const { return origin.x + size.width / 2.f; }
  float getMaxX() const { return origin.x + size.width; }
  float getMinY() const { return origin.y; }
  float getMidY() const { return origin.y + size.height / 2.f; }
  float getMaxY() const { return origin.y + size.height; }
  bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
  bool operator!=(const Rect& o) const { return !(*this == o); }
  bool equals(const Rect& o) const { return *this == o; }
  // Edges included.
  bool containsPoint(const Vec2& p) const {
    return p.x >= getMinX() && p.x <= getMaxX() && p.y >= getMinY() && p.y <= getMaxY();
  }
  // Uses strict comparisons, so rectangles that only share an edge intersect: (0,0,1,1) and
  // (1,0,1,1) do.
  bool intersectsRect(const Rect& r) const {
    return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
             r.getMaxY() < getMinY());
  }
  // Returns the bounding box of both: (0,0,1,1) with (2,2,1,1) gives (0,0,3,3).
  Rect unionWithRect(const Rect& r) const {
    const float minX = std::min(getMinX(), r.getMinX()), minY = std::min(getMinY(), r.getMinY());
    const float maxX = std::max(getMaxX(), r.getMaxX()), maxY = std::max(getMaxY(), r.getMaxY());
    return {minX, minY, maxX - minX, maxY - minY};
  }

  static const Rect ZERO;
};
inline const Rect Rect::ZERO{0.f, 0.f, 0.f, 0.f};

// Color3B's converting constructors name these types before their definitions, and their bodies
// follow all three structs.
struct Color4B;
struct Color4F;

struct Color3B {
  uint8_t r = 0, g = 0, b = 0;
  constexpr Color3B() = default;
  constexpr Color3B(uint8_t rr, uint8_t gg, uint8_t bb) : r(rr), g(gg), b(bb) {}
  explicit Color3B(const Color4B& c);
  explicit Color3B(const Color4F& c);
  bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Color3B& o) const { return !(*this == o); }
  bool equals(const Color3B& o) const { return *this == o; }

  static const Color3B WHITE, BLACK, RED, GREEN, BLUE, YELLOW, MAGENTA, ORANGE, GRAY;
};

struct Color4B {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  constexpr Color4B() = default;
  constexpr Color4B(uint8_t rr, uint8_t gg, uint8_t bb, uint8_t aa) : r(rr), g(gg), b(bb), a(aa) {}
  // Alpha defaults to 255, fully opaque.
  explicit Color4B(const Color3B& c, uint8_t aa = 255) : r(c.r), g(c.g), b(c.b), a(aa) {}
  explicit Color4B(const Color4F& c);
  bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color4B& o) const { return !(*this == o); }

  static const Color4B WHITE, BLACK, RED, GREEN, BLUE;
};

struct Color4F {
  float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
  constexpr Color4F() = default;
  constexpr Color4F(float rr, float gg, float bb, float aa) : r(rr), g(gg), b(bb), a(aa) {}
  // Alpha defaults to 1, fully opaque.
  explicit Color4F(const Color3B& c, float aa = 1.f)
      : r(c.r / 255.f), g(c.g / 255.f), b(c.b / 255.f), a(aa) {}
  explicit Color4F(const Color4B& c) : r(c.r / 255.f), g(c.g / 255.f), b(c.b / 255.f), a(c.a / 255.f) {}
  bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const Color4F& o) const { return !(*this == o); }

  static const Color4F WHITE, BLACK, RED, GREEN, BLUE;
};

namespace detail {
// 0..1 to 0..255, clamped and rounded.
inline uint8_t unitToByte(float v) {
  // `!(v > 0)` sends both negatives and NaN to 0.
  if (!(v > 0.f)) return 0;
  if (v >= 1.f) return 255;
  // Adding 0.5 rounds to nearest: 0.5 × 255 = 127.5, which becomes 128.
  return static_cast<uint8_t>(v * 255.f + 0.5f);
}
}  // namespace detail

// Alpha is dropped.
inline Color3B::Color3B(const Color4B& c) : r(c.r), g(c.g), b(c.b) {}
inline Color3B::Color3B(const Color4F& c)
    : r(detail::unitToByte(c.r)), g(detail::unitToByte(c.g)), b(detail::unitToByte(c.b)) {}
inline Color4B::Color4B(const Color4F& c)
    : r(detail::unitToByte(c.r)), g(detail::unitToByte(c.g)), b(detail::unitToByte(c.b)),
      a(detail::unitToByte(c.a)) {}

inline const Color3B Color3B::WHITE{255, 255, 255};
inline const Color3B Color3B::BLACK{0, 0, 0};
inline const Color3B Color3B::RED{255, 0, 0};
inline const Color3B Color3B::GREEN{0, 255, 0};
inline const Color3B Color3B::BLUE{0, 0, 255};
inline const Color3B Color3B::YELLOW{255, 255, 0};
inline const Color3B Color3B::MAGENTA{255, 0, 255};
inline const Color3B Color3B::ORANGE{255, 127, 0};
inline const Color3B Color3B::GRAY{166, 166, 166};
inline const Color4B Color4B::WHITE{255, 255, 255, 255};
inline const Color4B Color4B::BLACK{0, 0, 0, 255};
inline const Color4B Color4B::RED{255, 0, 0, 255};
inline const Color4B Color4B::GREEN{0, 255, 0, 255};
inline const Color4B Color4B::BLUE{0, 0, 255, 255};
inline const Color4F Color4F::WHITE{1.f, 1.f, 1.f, 1.f};
inline const Color4F Color4F::BLACK{0.f, 0.f, 0.f, 1.f};
inline const Color4F Color4F::RED{1.f, 0.f, 0.f, 1.f};
inline const Color4F Color4F::GREEN{0.f, 1.f, 0.f, 1.f};
inline const Color4F Color4F::BLUE{0.f, 0.f, 1.f, 1.f};

}  // namespace engine2d
