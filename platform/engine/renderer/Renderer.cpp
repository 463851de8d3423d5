#include "engine/renderer/Renderer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>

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
  _batchVerts.clear();
  _batchIndices.clear();
  _batchState = nullptr;
}

void Renderer::flush() {
  if (_batchVerts.empty() || !_batchState) {
    _batchVerts.clear();
    _batchIndices.clear();
    return;
  }
  GLProgram* program = _programOverride ? _programOverride : _batchState->getGLProgram();
  if (program && program->getProgram()) {
    if (_bufferGeneration != GL::contextGeneration() || !_vbo) {
      glGenBuffers(1, &_vbo);
      glGenBuffers(1, &_ibo);
      _bufferGeneration = GL::contextGeneration();
    }
    program->use();
    // Vertices are already in world space.
    program->setUniformsForBuiltins(Mat4::IDENTITY);
    if (!_programOverride) _batchState->applyUniforms();
    GL::bindTexture2D(_batchTexture);
    GL::blendFunc(_batchBlend.src, _batchBlend.dst);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(_batchVerts.size() * sizeof(V3F_C4B_T2F)),
                 _batchVerts.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(_batchIndices.size() * sizeof(unsigned short)),
                 _batchIndices.data(), GL_STREAM_DRAW);
    GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, texCoords)));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(_batchIndices.size()), GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    ++_drawnBatches;
    _drawnVertices += static_cast<unsigned int>(_batchVerts.size());
  }
  _batchVerts.clear();
  _batchIndices.clear();
  _batchState = nullptr;
}

void Renderer::drawTriangles(const Entry& e) {
  // Batches join draws that share everything GL is given, and plain states only (a state with
  // its own uniforms or attributes draws alone).
  const bool joins = _batchState && !_batchVerts.empty() && e.texture == _batchTexture && e.blend == _batchBlend &&
                     e.state->isPlain() && _batchState->isPlain() &&
                     e.state->getGLProgram() == _batchState->getGLProgram() &&
                     _batchVerts.size() + e.vCount <= 65535;
  if (!joins) {
    flush();
    _batchTexture = e.texture;
    _batchState = e.state;
    _batchBlend = e.blend;
  }
  const auto base = static_cast<unsigned short>(_batchVerts.size());
  _batchVerts.insert(_batchVerts.end(), _verts.begin() + e.vStart, _verts.begin() + e.vStart + e.vCount);
  for (uint32_t i = 0; i < e.iCount; ++i) _batchIndices.push_back(static_cast<unsigned short>(base + _indices[e.iStart + i]));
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
  for (const Entry& entry : entries) {
    if (entry.custom) {
      flush();
      entry.func();
      GL::invalidateStateCache();
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
      drawTriangles(entry);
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
