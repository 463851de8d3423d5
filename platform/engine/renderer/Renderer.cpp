#include "engine/renderer/Renderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {

void TrianglesCommand::init(float globalOrder, uint32_t texture, GLProgramState* state, const BlendFunc& blendFunc,
                            const Triangles& tris, const Mat4& mv, uint32_t) {
  _globalOrder = globalOrder;
  textureID = texture;
  programState = state;
  blend = blendFunc;
  triangles = tris;
  modelView = mv;
}

Renderer::Renderer() = default;

Renderer::~Renderer() {
  clearQueue();
  if (_bufferGeneration == GL::contextGeneration() && GL::isReady()) {
    if (_vbo) glDeleteBuffers(1, &_vbo);
    if (_ibo) glDeleteBuffers(1, &_ibo);
  }
}

void Renderer::addCommand(RenderCommand* command) {
  if (!command) return;
  if (command->getType() == RenderCommand::Type::CUSTOM_COMMAND) {
    auto* custom = static_cast<CustomCommand*>(command);
    if (!custom->func) return;
    _entries.push_back(Entry{custom->getGlobalOrder(), true, 0, nullptr, {}, 0, 0, 0, 0, custom->func});
    return;
  }
  if (command->getType() != RenderCommand::Type::TRIANGLES_COMMAND) return;
  auto* cmd = static_cast<TrianglesCommand*>(command);
  const auto& t = cmd->triangles;
  if (!cmd->programState || !t.verts || !t.indices || t.vertCount == 0 || t.indexCount == 0) return;
  // A batch's indices are 16-bit.
  if (t.vertCount > 65535) {
    log("Renderer: a command of %u vertices is too large to draw", t.vertCount);
    return;
  }
  for (unsigned int i = 0; i < t.indexCount; ++i)
    if (t.indices[i] >= t.vertCount) {
      log("Renderer: a command's index %u is outside its %u vertices", t.indices[i], t.vertCount);
      return;
    }
  Entry entry{cmd->getGlobalOrder(), false, cmd->textureID, cmd->programState, cmd->blend,
              static_cast<uint32_t>(_verts.size()), t.vertCount, static_cast<uint32_t>(_indices.size()), t.indexCount,
              {}};
  cmd->programState->retain();
  const Mat4& m = cmd->modelView;
  const bool identity = m.isIdentity();
  for (unsigned int i = 0; i < t.vertCount; ++i) {
    V3F_C4B_T2F v = t.verts[i];
    if (!identity) v.vertices = m.transformPoint(v.vertices);
    _verts.push_back(v);
  }
  _indices.insert(_indices.end(), t.indices, t.indices + t.indexCount);
  _entries.push_back(std::move(entry));
}

void Renderer::clearQueue() {
  for (Entry& entry : _entries)
    if (entry.state) entry.state->release();
  _entries.clear();
  _verts.clear();
  _indices.clear();
  _batches.clear();
}

void Renderer::Rect2::add(const Rect2& o) {
  x0 = std::min(x0, o.x0);
  y0 = std::min(y0, o.y0);
  x1 = std::max(x1, o.x1);
  y1 = std::max(y1, o.y1);
}

Renderer::Rect2 Renderer::boundsOf(const Entry& e) const {
  Rect2 r{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (uint32_t i = 0; i < e.vCount; ++i) {
    const Vec3& p = _verts[e.vStart + i].vertices;
    r.x0 = std::min(r.x0, p.x);
    r.y0 = std::min(r.y0, p.y);
    r.x1 = std::max(r.x1, p.x);
    r.y1 = std::max(r.y1, p.y);
  }
  // A NaN corner bounds nothing: such a draw is kept in its place.
  if (!(r.x0 <= r.x1) || !(r.y0 <= r.y1)) {
    const float inf = std::numeric_limits<float>::infinity();
    r = Rect2{-inf, -inf, inf, inf};
  }
  return r;
}

// Batches join draws that share everything GL is given, and plain states only (a state with its
// own uniforms or attributes draws alone).
bool Renderer::joins(const Batch& b, const Entry& e) const {
  return e.texture == b.texture && e.blend == b.blend && e.state->isPlain() && b.state->isPlain() &&
         e.state->getGLProgram() == b.state->getGLProgram() && b.vCount + e.vCount <= 65535;
}

void Renderer::gather(const Entry& e) {
  const Rect2 bounds = boundsOf(e);
  // The latest batch of the same kind that no later batch overlapping this draw stands behind.
  // A few batches back are looked at, so a frame of many kinds stays linear.
  constexpr std::size_t kLookBack = 32;
  const std::size_t stop = _batches.size() > kLookBack ? _batches.size() - kLookBack : 0;
  for (std::size_t i = _batches.size(); i > stop; --i) {
    Batch& b = _batches[i - 1];
    if (joins(b, e)) {
      b.entries.push_back(&e);
      b.vCount += e.vCount;
      b.iCount += e.iCount;
      b.bounds.add(bounds);
      return;
    }
    if (!_joinAcross || !_reorder || b.bounds.meets(bounds)) break;
  }
  Batch b;
  b.texture = e.texture;
  b.state = e.state;
  b.blend = e.blend;
  b.bounds = bounds;
  b.entries.push_back(&e);
  b.vCount = e.vCount;
  b.iCount = e.iCount;
  _batches.push_back(std::move(b));
}

// A rectangle of one opaque colour over the whole viewport, drawn first, leaves that colour in
// every pixel it covers whatever was there: a clear of the viewport does the same for far less.
bool Renderer::drawAsClear(const Entry& e) {
  if (!_joinAcross || _programOverride || e.texture != 0 || e.vCount != 4 || e.iCount != 6 || !e.state->isPlain())
    return false;
  static GLProgram* colour = nullptr;
  static unsigned int colourGeneration = 0;
  if (!colour || colourGeneration != GL::contextGeneration()) {
    colour = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    colourGeneration = GL::contextGeneration();
  }
  if (!colour || e.state->getGLProgram() != colour) return false;
  const bool srcKept = e.blend.src == GL_ONE || e.blend.src == GL_SRC_ALPHA;
  const bool dstDropped = e.blend.dst == GL_ZERO || e.blend.dst == GL_ONE_MINUS_SRC_ALPHA;
  if (!srcKept || !dstDropped) return false;
  const V3F_C4B_T2F* v = &_verts[e.vStart];
  const Color4B c = v[0].colors;
  if (c.a != 255) return false;
  // The corners, in clip space, must be those of one rectangle that covers the view volume's face.
  const Mat4& projection = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
  float x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    if (!(v[i].colors == c)) return false;
    const Vec3& p = v[i].vertices;
    const float w = projection.m[3] * p.x + projection.m[7] * p.y + projection.m[11] * p.z + projection.m[15];
    const float z = projection.m[2] * p.x + projection.m[6] * p.y + projection.m[10] * p.z + projection.m[14];
    if (w != 1.f || !(z >= -1.f && z <= 1.f)) return false;
    x[i] = projection.m[0] * p.x + projection.m[4] * p.y + projection.m[8] * p.z + projection.m[12];
    y[i] = projection.m[1] * p.x + projection.m[5] * p.y + projection.m[9] * p.z + projection.m[13];
  }
  const float x0 = *std::min_element(x, x + 4), x1 = *std::max_element(x, x + 4);
  const float y0 = *std::min_element(y, y + 4), y1 = *std::max_element(y, y + 4);
  if (!(x0 <= -1.f && x1 >= 1.f && y0 <= -1.f && y1 >= 1.f)) return false;
  // Each vertex a corner (bit 0: right, bit 1: top), all four of them.
  int corner[4], seen = 0;
  for (int i = 0; i < 4; ++i) {
    if ((x[i] != x0 && x[i] != x1) || (y[i] != y0 && y[i] != y1)) return false;
    corner[i] = (x[i] == x1 ? 1 : 0) | (y[i] == y1 ? 2 : 0);
    seen |= 1 << corner[i];
  }
  if (seen != 0xf) return false;
  // Two triangles of three corners each, leaving out opposite corners, cover the rectangle.
  int missing[2];
  for (int t = 0; t < 2; ++t) {
    int used = 0;
    for (int k = 0; k < 3; ++k) used |= 1 << corner[_indices[e.iStart + t * 3 + k]];
    if (__builtin_popcount(static_cast<unsigned>(used)) != 3) return false;
    missing[t] = __builtin_ctz(static_cast<unsigned>(~used & 0xf));
  }
  if ((missing[0] ^ missing[1]) != 3) return false;
  // Only where GL would let the rectangle draw: every channel, no test that could refuse it.
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  if (!mask[0] || !mask[1] || !mask[2] || !mask[3] || glIsEnabled(GL_STENCIL_TEST) || glIsEnabled(GL_DEPTH_TEST) ||
      glIsEnabled(GL_SCISSOR_TEST))
    return false;
  GLint equation = GL_FUNC_ADD;
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
  if (glIsEnabled(GL_BLEND) && equation != GL_FUNC_ADD) return false;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glEnable(GL_SCISSOR_TEST);
  glScissor(viewport[0], viewport[1], viewport[2], viewport[3]);
  glClearColor(c.r / 255.f, c.g / 255.f, c.b / 255.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  return true;
}

void Renderer::flush() {
  std::size_t first = 0, vertices = 0;
  // Batches go to GL in as few uploads as 16-bit indices allow.
  for (std::size_t i = 0; i < _batches.size(); ++i) {
    if (vertices + _batches[i].vCount > 65535) {
      drawBatches(first, i);
      first = i;
      vertices = 0;
    }
    vertices += _batches[i].vCount;
  }
  drawBatches(first, _batches.size());
  _batches.clear();
}

void Renderer::drawBatches(std::size_t first, std::size_t end) {
  if (first >= end) return;
  _uploadVerts.clear();
  _uploadIndices.clear();
  for (std::size_t b = first; b < end; ++b)
    for (const Entry* e : _batches[b].entries) {
      const auto base = static_cast<unsigned short>(_uploadVerts.size());
      _uploadVerts.insert(_uploadVerts.end(), _verts.begin() + e->vStart, _verts.begin() + e->vStart + e->vCount);
      for (uint32_t i = 0; i < e->iCount; ++i)
        _uploadIndices.push_back(static_cast<unsigned short>(base + _indices[e->iStart + i]));
    }
  if (_bufferGeneration != GL::contextGeneration() || !_vbo) {
    glGenBuffers(1, &_vbo);
    glGenBuffers(1, &_ibo);
    _bufferGeneration = GL::contextGeneration();
  }
  glBindBuffer(GL_ARRAY_BUFFER, _vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_uploadVerts.size() * sizeof(V3F_C4B_T2F)),
               _uploadVerts.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_uploadIndices.size() * sizeof(unsigned short)),
               _uploadIndices.data(), GL_STREAM_DRAW);
  GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
  const GLsizei stride = sizeof(V3F_C4B_T2F);
  glVertexAttribPointer(VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, vertices)));
  glVertexAttribPointer(VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, colors)));
  glVertexAttribPointer(VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, texCoords)));
  std::size_t offset = 0;
  for (std::size_t b = first; b < end; ++b) {
    const Batch& batch = _batches[b];
    GLProgram* program = _programOverride ? _programOverride : batch.state->getGLProgram();
    if (program && program->getProgram()) {
      program->use();
      // Vertices are already in world space.
      program->setUniformsForBuiltins(Mat4::IDENTITY);
      if (!_programOverride) batch.state->applyUniforms();
      GL::bindTexture2D(batch.texture);
      GL::blendFunc(batch.blend.src, batch.blend.dst);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.iCount), GL_UNSIGNED_SHORT,
                     reinterpret_cast<void*>(offset * sizeof(unsigned short)));
      ++_drawnBatches;
      _drawnVertices += batch.vCount;
    }
    offset += batch.iCount;
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Whether the projection maps x and y alone, without perspective: then two draws whose world
// rectangles do not meet cannot meet on the screen, and their order does not matter.
static bool keepsFlatOrder(const Mat4& m) {
  return m.m[3] == 0.f && m.m[7] == 0.f && m.m[11] == 0.f && m.m[15] == 1.f && m.m[8] == 0.f && m.m[9] == 0.f;
}

void Renderer::render() {
  _drawnBatches = 0;
  _drawnVertices = 0;
  // A custom command that makes the director draw again must not re-enter the queue.
  if (_rendering) return;
  if (!GL::ensureReady()) {
    clearQueue();
    return;
  }
  _rendering = true;
  std::vector<Entry> entries;
  entries.swap(_entries);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.globalOrder < b.globalOrder; });
  Director* director = Director::getInstance();
  _reorder = keepsFlatOrder(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
  bool nothingDrawn = true;  // since the frame's clear
  for (const Entry& entry : entries) {
    if (entry.custom) {
      flush();
      entry.func();
      GL::invalidateStateCache();
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      nothingDrawn = false;
      _reorder = keepsFlatOrder(director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION));
    } else if (!(nothingDrawn && drawAsClear(entry))) {
      nothingDrawn = false;
      gather(entry);
    }
  }
  flush();
  for (Entry& entry : entries)
    if (entry.state) entry.state->release();
  // Commands added while rendering (by custom functions) are dropped with the frame's vertices.
  for (Entry& entry : _entries)
    if (entry.state) entry.state->release();
  _entries.clear();
  _verts.clear();
  _indices.clear();
  _programOverride = nullptr;
  _rendering = false;
}

}  // namespace engine2d
