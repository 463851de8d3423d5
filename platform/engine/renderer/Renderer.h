#pragma once
// The render queue. Nodes add commands while the director visits the scene; render() runs
// them once per frame in order of global z (stable, so equal z keeps the visit order: local
// z-order, then order of arrival), and clears the queue.
//
// Two kinds of command:
// - TrianglesCommand: textured or coloured triangles. Its vertices are transformed by its
//   model-view matrix and copied when it is added, so the caller's buffers need not outlive
//   the call. Consecutive commands with the same texture, program and blend function are drawn
//   with one GL draw call.
// - CustomCommand: a function run at its place in the queue with the GL context current, for
//   code that issues GL calls itself (the script GL node, clipping, render textures). When it
//   runs, the director's projection stack holds the projection of the target being drawn
//   and GL's program, texture, blend, attribute and buffer bindings are the renderer's own:
//   the function may change any of them (the renderer forgets its cached state afterwards).
//   The function is copied when the command is added; typical use from a node's draw:
//       _customCommand.init(_globalZOrder);
//       _customCommand.func = [this, transform] { ... };
//       renderer->addCommand(&_customCommand);
//   and inside the function, for code that reads the director's model-view matrix:
//       director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
//       director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
//       ... GL calls ...
//       director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Math3D.h"
#include "engine/Types.h"

namespace engine2d {

class GLProgram;
class GLProgramState;

struct Tex2F {
  float u = 0.f, v = 0.f;
};

// One vertex as the built-in programs read it: position, colour, texture coordinate.
struct V3F_C4B_T2F {
  Vec3 vertices;
  Color4B colors;
  Tex2F texCoords;
};

// Four corners: top-left, bottom-left, top-right, bottom-right.
struct V3F_C4B_T2F_Quad {
  V3F_C4B_T2F tl, bl, tr, br;
};

class RenderCommand {
 public:
  enum class Type { UNKNOWN, CUSTOM_COMMAND, TRIANGLES_COMMAND };
  virtual ~RenderCommand() = default;
  Type getType() const { return _type; }
  float getGlobalOrder() const { return _globalOrder; }

 protected:
  Type _type = Type::UNKNOWN;
  float _globalOrder = 0.f;
};

class CustomCommand : public RenderCommand {
 public:
  CustomCommand() { _type = Type::CUSTOM_COMMAND; }
  void init(float globalZOrder) { _globalOrder = globalZOrder; }
  void init(float globalZOrder, const Mat4& transform, uint32_t flags) {
    (void)transform;
    (void)flags;
    _globalOrder = globalZOrder;
  }
  std::function<void()> func;
};

class TrianglesCommand : public RenderCommand {
 public:
  struct Triangles {
    const V3F_C4B_T2F* verts = nullptr;
    const unsigned short* indices = nullptr;
    unsigned int vertCount = 0;
    unsigned int indexCount = 0;
  };
  TrianglesCommand() { _type = Type::TRIANGLES_COMMAND; }
  // textureID 0 draws untextured (the program decides what the texture coordinates mean).
  void init(float globalOrder, uint32_t textureID, GLProgramState* state, const BlendFunc& blend,
            const Triangles& triangles, const Mat4& modelView, uint32_t flags = 0);

  uint32_t textureID = 0;
  GLProgramState* programState = nullptr;
  BlendFunc blend;
  Triangles triangles;
  Mat4 modelView;
};

class Renderer {
 public:
  Renderer();
  ~Renderer();

  void addCommand(RenderCommand* command);
  // Runs and clears the queue. Without a GL context the queue is only cleared.
  void render();
  void clearQueue();
  std::size_t queueSize() const { return _entries.size(); }

  // GL draw calls and vertices of the last render(), for checks and measurements.
  unsigned int getDrawnBatches() const { return _drawnBatches; }
  unsigned int getDrawnVertices() const { return _drawnVertices; }

  // A program that replaces the program of every triangles command run from now on (null:
  // none). Meant for custom commands (a clipping node draws its stencil through an
  // alpha-test program).
  void setProgramOverride(GLProgram* program) { flush(); _programOverride = program; }
  GLProgram* getProgramOverride() const { return _programOverride; }

 private:
  struct Entry {
    float globalOrder;
    bool custom;
    uint32_t texture;
    GLProgramState* state;  // retained while queued
    BlendFunc blend;
    uint32_t vStart, vCount, iStart, iCount;
    std::function<void()> func;
  };
  void flush();
  void drawTriangles(const Entry& entry);

  std::vector<Entry> _entries;
  std::vector<V3F_C4B_T2F> _verts;   // every queued vertex, transformed
  std::vector<unsigned short> _indices;
  // The batch being gathered.
  std::vector<V3F_C4B_T2F> _batchVerts;
  std::vector<unsigned short> _batchIndices;
  uint32_t _batchTexture = 0;
  GLProgramState* _batchState = nullptr;
  BlendFunc _batchBlend;
  uint32_t _vbo = 0, _ibo = 0;
  unsigned int _bufferGeneration = 0;
  GLProgram* _programOverride = nullptr;
  unsigned int _drawnBatches = 0, _drawnVertices = 0;
  bool _rendering = false;
};

}  // namespace engine2d
