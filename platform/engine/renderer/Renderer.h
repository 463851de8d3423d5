#pragma once
// The render queue. Nodes add commands while the director visits the scene; render() runs
// them once per frame in order of global z (stable, so equal z keeps the visit order: local
// z-order, then order of arrival), and clears the queue.
//
// Two kinds of command:
// - TrianglesCommand: textured or coloured triangles. Its vertices are transformed by its
//   model-view matrix and copied when it is added, so the caller's buffers need not outlive
//   the call. Commands with the same texture, program and blend function are drawn with one GL
//   draw call: consecutive ones, and one that overlaps none of the commands drawn between it and
//   an earlier one of the same kind (drawing it earlier cannot change a pixel). A frame's
//   vertices go to GL in one upload between two custom commands. A first command that paints the
//   whole viewport one opaque colour is drawn as a clear to that colour.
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

  // On (the default): commands join across the ones they do not overlap, and a first opaque
  // rectangle over the viewport is a clear. Off: each command is drawn in order, joining only the
  // one before it, for checks that the picture is the same.
  void setJoinAcross(bool on) { _joinAcross = on; }
  bool getJoinAcross() const { return _joinAcross; }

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
  struct Rect2 {
    float x0, y0, x1, y1;
    bool meets(const Rect2& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
    void add(const Rect2& o);
  };
  // Draws that go as one GL call, in the order they join.
  struct Batch {
    uint32_t texture;
    GLProgramState* state;
    BlendFunc blend;
    Rect2 bounds;
    std::vector<const Entry*> entries;
    uint32_t vCount = 0, iCount = 0;
  };
  bool joins(const Batch& batch, const Entry& entry) const;
  Rect2 boundsOf(const Entry& entry) const;
  void gather(const Entry& entry);
  bool drawAsClear(const Entry& entry);
  // Draws the batches gathered so far.
  void flush();
  void drawBatches(std::size_t first, std::size_t end);

  std::vector<Entry> _entries;
  std::vector<V3F_C4B_T2F> _verts;   // every queued vertex, transformed
  std::vector<unsigned short> _indices;
  std::vector<Batch> _batches;  // since the last custom command
  bool _reorder = false;  // the projection keeps the 2D order of what it draws: batches may join across
  // One upload of the batches' vertices.
  std::vector<V3F_C4B_T2F> _uploadVerts;
  std::vector<unsigned short> _uploadIndices;
  uint32_t _vbo = 0, _ibo = 0;
  unsigned int _bufferGeneration = 0;
  GLProgram* _programOverride = nullptr;
  unsigned int _drawnBatches = 0, _drawnVertices = 0;
  bool _rendering = false;
  bool _joinAcross = true;
};

}  // namespace engine2d
