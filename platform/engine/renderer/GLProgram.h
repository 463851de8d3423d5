#pragma once
// Shader programs. Every program binds a_position, a_color and a_texCoord to the engine's
// attribute slots and gets the engine's uniforms (CC_PMatrix, CC_MVMatrix, CC_MVPMatrix,
// CC_Texture0, CC_alpha_value) declared before its own source, so script-given shaders may
// use them undeclared. A source that does not compile or link leaves the program unusable
// (getProgram() is 0) and its log readable; it never aborts.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/Math3D.h"
#include "engine/Ref.h"

namespace engine2d {

class GLProgram : public Ref {
 public:
  static constexpr const char* ATTRIBUTE_NAME_POSITION = "a_position";
  static constexpr const char* ATTRIBUTE_NAME_COLOR = "a_color";
  static constexpr const char* ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
  static constexpr const char* UNIFORM_NAME_P_MATRIX = "CC_PMatrix";
  static constexpr const char* UNIFORM_NAME_MV_MATRIX = "CC_MVMatrix";
  static constexpr const char* UNIFORM_NAME_MVP_MATRIX = "CC_MVPMatrix";
  static constexpr const char* UNIFORM_NAME_SAMPLER0 = "CC_Texture0";
  static constexpr const char* UNIFORM_NAME_ALPHA_TEST_VALUE = "CC_alpha_value";

  // Built-in program names (GLProgramCache keys).
  static constexpr const char* SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
  static constexpr const char* SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
  static constexpr const char* SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
  static constexpr const char* SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
  static constexpr const char* SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";

  // Compiled and linked, or null (with the log line) when the sources fail.
  static GLProgram* createWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
  static GLProgram* createWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);

  GLProgram();
  ~GLProgram() override;

  // Compile, bind the attribute slots, link and look the uniforms up. False when any step
  // fails; the logs say why.
  bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
  bool initWithFilenames(const std::string& vShaderFilename, const std::string& fShaderFilename);
  // Kept for callers that link in two steps; initWith* already links.
  bool link() { return _program != 0; }
  void updateUniforms() {}

  // Does nothing for an unusable program.
  void use();
  // Loads the engine's matrices from the director's stacks (the model-view given, or the
  // director's current one).
  void setUniformsForBuiltins();
  void setUniformsForBuiltins(const Mat4& modelView);

  uint32_t getProgram() const { return _program; }
  int getUniformLocation(const std::string& name) const;
  int getAttribLocation(const std::string& name) const;
  void bindAttribLocation(const std::string& name, uint32_t index);

  void setUniformLocationWith1i(int location, int i1);
  void setUniformLocationWith1f(int location, float f1);
  void setUniformLocationWith2f(int location, float f1, float f2);
  void setUniformLocationWith3f(int location, float f1, float f2, float f3);
  void setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4);
  void setUniformLocationWithMatrix4fv(int location, const float* matrix, unsigned int count);

  // Compile and link messages of the last init.
  const std::string& getVertexShaderLog() const { return _vertexLog; }
  const std::string& getFragmentShaderLog() const { return _fragmentLog; }
  const std::string& getProgramLog() const { return _programLog; }

 private:
  bool compile(uint32_t* shader, uint32_t type, const char* source, std::string* logOut);
  void release_gl();

  uint32_t _program = 0;
  unsigned int _generation = 0;
  int _pMatrix = -1, _mvMatrix = -1, _mvpMatrix = -1, _sampler0 = -1;
  std::string _vertexLog, _fragmentLog, _programLog;
  mutable std::unordered_map<std::string, int> _uniformCache;
};

// The built-in programs, compiled on first use with the window's context, and programs that
// callers add by name.
class GLProgramCache {
 public:
  static GLProgramCache* getInstance();
  GLProgram* getGLProgram(const std::string& key);
  void addGLProgram(GLProgram* program, const std::string& key);
  // Drops every program (the context is going away).
  void reset();

 private:
  GLProgramCache();
  std::unordered_map<std::string, GLProgram*> _programs;
};

}  // namespace engine2d
