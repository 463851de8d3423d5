#pragma once
// Shapes drawn as coloured triangles: dots, segments with round ends, polygons with a fill and
// a border, rectangles, circles and lines. Shapes stay until clear(). Polygons are filled as a
// fan from their first vertex (convex polygons fill exactly).
#include <vector>

#include "engine/Node.h"
#include "engine/renderer/Renderer.h"

namespace engine2d {

class DrawNode : public Node {
 public:
  static DrawNode* create();

  void drawDot(const Vec2& pos, float radius, const Color4F& color);
  // A band of half-width `radius` with round ends.
  void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
  // Border: a band of borderWidth on each side of every edge; none when borderWidth is 0
  // or the border colour is transparent. Fewer than 3 vertices fill nothing.
  void drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                   const Color4F& borderColor);
  void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
  void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
  void drawLine(const Vec2& origin, const Vec2& destination, const Color4F& color);
  void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);
  void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                  const Color4F& color);
  void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments, const Color4F& color);
  void drawPoint(const Vec2& point, float pointSize, const Color4F& color);
  void clear();

  void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  std::size_t getVertexCount() const { return _verts.size(); }

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  DrawNode();
  void triangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4F& color);
  void fan(const Vec2& center, float radius, const Color4F& color, int segments = 24);

  std::vector<V3F_C4B_T2F> _verts;
  std::vector<unsigned short> _indices;
  BlendFunc _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
  TrianglesCommand _command;
  bool _warnedFull = false;
};

class LayerColor : public Layer {
 public:
  static LayerColor* create();
  static LayerColor* create(const Color4B& color);
  static LayerColor* create(const Color4B& color, float width, float height);

  void setContentSize(const Size& size) override;
  void changeWidth(float w) { setContentSize(Size(w, _contentSize.height)); }
  void changeHeight(float h) { setContentSize(Size(_contentSize.width, h)); }
  void changeWidthAndHeight(float w, float h) { setContentSize(Size(w, h)); }
  void setColor(const Color3B& color) override;
  void setOpacity(uint8_t opacity) override;
  void setBlendFunc(const BlendFunc& blend) { _blendFunc = blend; }

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 protected:
  LayerColor();
  bool initWithColor(const Color4B& color, float width, float height);
  void updateQuad();

  V3F_C4B_T2F _quad[4];
  BlendFunc _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
  TrianglesCommand _command;
};

}  // namespace engine2d
