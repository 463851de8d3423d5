/*
 * Turns shape calls into triangles appended to one vertex list and index list, which draw hands to
 * the renderer as a single triangles command. LayerColor instead keeps a fixed four-vertex quad.
 * Each DrawNode shape goes through triangle, which gives every corner its own vertex, with no
 * sharing. Round parts come from fan, which splits a circle into equal wedges. Lines, segments and
 * borders are bands of two triangles, offset by a perpendicular of the half-width.
 */
#include "engine/renderer/DrawNode.h"

#include <cmath>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"

namespace engine2d {
namespace {
constexpr float kPi = 3.14159265358979f;
// For a quad ordered top-left, bottom-left, top-right, bottom-right, these are the triangles 0-1-2
// and 3-2-1.
const unsigned short kQuadIndices[6] = {0, 1, 2, 3, 2, 1};

// The direction from→to, turned a quarter counter-clockwise and scaled to length. Coincident
// points or NaN give zero.
Vec2 perpendicular(const Vec2& from, const Vec2& to, float length) {
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0.f)) return Vec2::ZERO;
  return Vec2(-dy / len * length, dx / len * length);
}
}  // namespace

DrawNode::DrawNode() {
  // The position-colour program, which takes no texture.
  setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR));
}

DrawNode* DrawNode::create() {
  auto* node = new DrawNode();
  node->autorelease();
  return node;
}

void DrawNode::triangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4F& color) {
  // Indices are unsigned short, so the vertex count stays at most 65535. With 65533 vertices,
  // 65533 + 3 = 65536 is refused. The warning is logged once until clear.
  if (_verts.size() + 3 > 65535) {
    if (!_warnedFull) log("DrawNode: too many shapes; further ones are not drawn");
    _warnedFull = true;
    return;
  }
  const Color4B c4(color);
  // Each triangle gets three new vertices, each indexed by the vertex count before its push.
  for (const Vec2* p : {&a, &b, &c}) {
    V3F_C4B_T2F v;
    v.vertices = Vec3(p->x, p->y, 0.f);
    v.colors = c4;
    _indices.push_back(static_cast<unsigned short>(_verts.size()));
    _verts.push_back(v);
  }
}

void DrawNode::fan(const Vec2& center, float radius, const Color4F& color, int segments) {
  // A zero, negative or NaN radius draws nothing, and so does a segments value of 0 or less.
  if (!(radius > 0.f)) return;
  for (int i = 0; i < segments; ++i) {
    // With 4 segments, the wedges span 0–90°, 90–180°, 180–270° and 270–360°.
    const float a0 = 2.f * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const float a1 = 2.f * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
    triangle(center, Vec2(center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)),
             Vec2(center.x + radius * std::cos(a1), center.y + radius * std::sin(a1)), color);
  }
}

void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& color) { fan(pos, radius, color); }

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color) {
  if (!(radius > 0.f)) return;
  // The band's corners are from±n and to±n, split into two triangles, with fans as round caps. If
  // from equals to, n is zero and only the caps show.
  const Vec2 n = perpendicular(from, to, radius);
  triangle(from + n, from - n, to + n, color);
  triangle(to - n, to + n, from - n, color);
  fan(from, radius, color, 12);
  fan(to, radius, color, 12);
}

void DrawNode::drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor) {
  if (!verts || count <= 0) return;
  // The fan from verts[0]. For a count of 5, the triangles are (0,1,2), (0,2,3) and (0,3,4). A
  // transparent fill adds nothing.
  if (count >= 3 && fillColor.a > 0.f)
    for (int i = 1; i + 1 < count; ++i) triangle(verts[0], verts[i], verts[i + 1], fillColor);
  if (borderWidth > 0.f && borderColor.a > 0.f && count >= 2) {
    for (int i = 0; i < count; ++i) {
      const Vec2& a = verts[i];
      // The modulo closes the outline with an edge back to verts[0]; the fan at each vertex rounds
      // the joint. With 2 vertices, the edge is drawn both ways.
      const Vec2& b = verts[(i + 1) % count];
      const Vec2 n = perpendicular(a, b, borderWidth);
      triangle(a + n, a - n, b + n, borderColor);
      triangle(b - n, b + n, a - n, borderColor);
      fan(a, borderWidth, borderColor, 8);
    }
  }
}

void DrawNode::drawSolidRect(const Vec2& o, const Vec2& d, const Color4F& color) {
  const Vec2 v[4] = {o, Vec2(d.x, o.y), d, Vec2(o.x, d.y)};
  // A border width of 0 leaves only the fill.
  drawPolygon(v, 4, color, 0.f, color);
}

void DrawNode::drawRect(const Vec2& o, const Vec2& d, const Color4F& color) {
  drawLine(o, Vec2(d.x, o.y), color);
  drawLine(Vec2(d.x, o.y), d, color);
  drawLine(d, Vec2(o.x, d.y), color);
  drawLine(Vec2(o.x, d.y), o, color);
}

void DrawNode::drawLine(const Vec2& o, const Vec2& d, const Color4F& color) {
  // A half-width of 0.5 gives a band one unit wide, with square, uncapped ends.
  const Vec2 n = perpendicular(o, d, 0.5f);
  triangle(o + n, o - n, d + n, color);
  triangle(d - n, d + n, o - n, color);
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color) {
  triangle(p1, p2, p3, color);
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments, bool lineToCenter,
                          const Color4F& color) {
  // Out-of-range segment counts fall back to 24.
  if (segments < 3 || segments > 4096) segments = 24;
  Vec2 prev;
  // i runs up to segments inclusive, so the last point meets the first and closes the circle.
  // angle rotates the start.
  for (unsigned int i = 0; i <= segments; ++i) {
    const float a = angle + 2.f * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const Vec2 p(center.x + radius * std::cos(a), center.y + radius * std::sin(a));
    if (i > 0) drawLine(prev, p, color);
    prev = p;
  }
  // The radius line is drawn at the start angle.
  if (lineToCenter) drawLine(center, Vec2(center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)), color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float, unsigned int segments, const Color4F& color) {
  // The angle parameter is ignored.
  fan(center, radius, color, segments >= 3 && segments <= 4096 ? static_cast<int>(segments) : 24);
}

void DrawNode::drawPoint(const Vec2& point, float pointSize, const Color4F& color) {
  const float h = pointSize / 2.f;
  // A square of side pointSize, centred on the point.
  drawSolidRect(Vec2(point.x - h, point.y - h), Vec2(point.x + h, point.y + h), color);
}

void DrawNode::clear() {
  _verts.clear();
  _indices.clear();
  _warnedFull = false;
}

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  if (_verts.empty() || !_glProgramState) return;
  // The opacity of the node fades every shape.
  std::vector<V3F_C4B_T2F>* verts = &_verts;
  std::vector<V3F_C4B_T2F> faded;
  if (_opacity != 255) {
    faded = _verts;
    for (auto& v : faded) v.colors.a = static_cast<uint8_t>(v.colors.a * _opacity / 255);
    verts = &faded;
  }
  TrianglesCommand::Triangles t;
  t.verts = verts->data();
  t.vertCount = static_cast<unsigned int>(verts->size());
  t.indices = _indices.data();
  t.indexCount = static_cast<unsigned int>(_indices.size());
  // Every shape drawn since the last clear goes into this one command.
  _command.init(_globalZOrder, 0, _glProgramState, _blendFunc, t, transform, flags);
  renderer->addCommand(&_command);
}

// ---- LayerColor ----

LayerColor::LayerColor() {
  setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR));
}

LayerColor* LayerColor::create() { return create(Color4B(0, 0, 0, 0)); }

LayerColor* LayerColor::create(const Color4B& color) {
  const Size win = Director::getInstance()->getWinSize();
  return create(color, win.width, win.height);
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
  auto* layer = new LayerColor();
  layer->initWithColor(color, width, height);
  layer->autorelease();
  return layer;
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
  _color = Color3B(color);
  // The colour's alpha becomes the node's opacity.
  _opacity = color.a;
  setContentSize(Size(width, height));
  return true;
}

void LayerColor::setContentSize(const Size& size) {
  Layer::setContentSize(size);
  // Each setter rebuilds the quad, so the vertices follow size, colour and opacity.
  updateQuad();
}

void LayerColor::setColor(const Color3B& color) {
  Node::setColor(color);
  updateQuad();
}

void LayerColor::setOpacity(uint8_t opacity) {
  Node::setOpacity(opacity);
  updateQuad();
}

void LayerColor::updateQuad() {
  const float w = _contentSize.width, h = _contentSize.height;
  // Corners are in the order kQuadIndices expects: top-left, bottom-left, top-right, bottom-right.
  _quad[0].vertices = Vec3(0.f, h, 0.f);
  _quad[1].vertices = Vec3(0.f, 0.f, 0.f);
  _quad[2].vertices = Vec3(w, h, 0.f);
  _quad[3].vertices = Vec3(w, 0.f, 0.f);
  // All four corners take the node colour, with the opacity as alpha.
  for (auto& v : _quad) v.colors = Color4B(_color, _opacity);
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  // A fully transparent layer queues no command.
  if (!_glProgramState || _opacity == 0) return;
  TrianglesCommand::Triangles t;
  t.verts = _quad;
  t.vertCount = 4;
  t.indices = kQuadIndices;
  t.indexCount = 6;
  _command.init(_globalZOrder, 0, _glProgramState, _blendFunc, t, transform, flags);
  renderer->addCommand(&_command);
}

}  // namespace engine2d
