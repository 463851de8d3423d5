#pragma once
// A program with the uniform values and vertex attribute pointers one node draws with.
// Uniforms are kept by name or location and loaded every time the state is applied.
#include <cstdint>
#include <map>
#include <string>

#include "engine/Math3D.h"
#include "engine/Ref.h"

namespace engine2d {

class GLProgram;

class GLProgramState : public Ref {
 public:
  static GLProgramState* create(GLProgram* program);
  // A fresh state for a built-in or cached program; null when there is no such program.
  static GLProgramState* getOrCreateWithGLProgramName(const std::string& name);
  static GLProgramState* getOrCreateWithGLProgram(GLProgram* program) { return create(program); }

  GLProgram* getGLProgram() const { return _program; }
  void setGLProgram(GLProgram* program);

  void setUniformFloat(const std::string& name, float value);
  void setUniformVec2(const std::string& name, const Vec2& value);
  void setUniformVec3(const std::string& name, const Vec3& value);
  void setUniformVec4(const std::string& name, const Vec4& value);
  void setUniformMat4(const std::string& name, const Mat4& value);
  void setUniformInt(const std::string& name, int value);
  void setUniformFloat(int location, float value);
  void setUniformVec2(int location, const Vec2& value);
  void setUniformVec3(int location, const Vec3& value);
  void setUniformVec4(int location, const Vec4& value);
  void setUniformMat4(int location, const Mat4& value);
  void setUniformInt(int location, int value);
  // What one attribute is pointed at. buffer is the array buffer bound when it was set (0: the
  // pointer is client memory); the state binds it again when it applies the attribute, so an
  // offset always counts in the buffer it was given for.
  struct VertexAttribValue {
    int size;
    uint32_t type;
    uint8_t normalized;
    int stride;
    void* pointer;
    uint32_t buffer;
  };
  // The pointer is an offset into the bound buffer, or client memory, as GL takes it.
  void setVertexAttribPointer(const std::string& name, int size, uint32_t type, uint8_t normalized, int stride,
                              void* pointer);
  // Null when the attribute was not set.
  const VertexAttribValue* getVertexAttrib(const std::string& name) const;
  // The four values of a vector uniform set by name or by location; false when there is none.
  bool getUniformVec4(const std::string& name, Vec4* out) const;
  bool getUniformVec4(int location, Vec4* out) const;
  std::size_t getUniformCount() const { return _byName.size() + _byLocation.size(); }
  std::size_t getVertexAttribCount() const { return _attribs.size(); }

  // Uses the program, loads the engine matrices for `modelView` and this state's uniforms.
  void apply(const Mat4& modelView);
  void applyUniforms();
  // Enables and points the attributes set through setVertexAttribPointer.
  void applyAttributes();
  // True when nothing beyond the engine uniforms is set (such draws may be batched).
  bool isPlain() const { return _byName.empty() && _byLocation.empty() && _attribs.empty(); }

 protected:
  GLProgramState() = default;
  ~GLProgramState() override;

 private:
  struct Uniform {
    enum Kind { INT, FLOAT, VEC2, VEC3, VEC4, MAT4 } kind = FLOAT;
    float v[16] = {};
    int i = 0;
  };
  using Attrib = VertexAttribValue;
  void load(int location, const Uniform& u);

  GLProgram* _program = nullptr;
  std::map<std::string, Uniform> _byName;
  std::map<int, Uniform> _byLocation;
  std::map<std::string, Attrib> _attribs;
};

}  // namespace engine2d
