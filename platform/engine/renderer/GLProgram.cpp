/*
 * Compiles and links GLSL programs from vertex and fragment source, putting a header in front of
 * each that declares the built-in matrix, sampler and alpha uniforms and defines precision
 * qualifiers away, and caches the engine's built-in programs by name. Each program remembers the
 * GL context generation it was linked in; release, use and the built-in uniform setters skip a
 * handle from an older generation instead of deleting or binding it. When GL's context listeners
 * run, the cache releases every program it holds, so the next request compiles again in the
 * current context. Attribute locations are bound before linking, and uniform locations are looked
 * up once per name.
 */
#include "engine/renderer/GLProgram.h"

#include <GL/glew.h>

#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {
namespace {

// Declarations every program sees ahead of its own source. Desktop GLSL has no precision
// qualifiers, so they are defined away.
const char* kHeader =
    "#define lowp\n#define mediump\n#define highp\n"
    "uniform mat4 CC_PMatrix;\nuniform mat4 CC_MVMatrix;\nuniform mat4 CC_MVPMatrix;\n"
    "uniform sampler2D CC_Texture0;\nuniform float CC_alpha_value;\n"
    "#line 1\n";

// Built-in shader pairs; getGLProgram chooses among them by key, and the alpha-test and label keys
// reuse the position-texture-color vertex shader.
const char* kPositionColorVert =
    "attribute vec4 a_position;\nattribute vec4 a_color;\nvarying vec4 v_fragmentColor;\n"
    "void main() { gl_Position = CC_MVPMatrix * a_position; v_fragmentColor = a_color; }\n";
const char* kPositionColorFrag =
    "varying vec4 v_fragmentColor;\nvoid main() { gl_FragColor = v_fragmentColor; }\n";
const char* kPositionTextureVert =
    "attribute vec4 a_position;\nattribute vec2 a_texCoord;\nvarying vec2 v_texCoord;\n"
    "void main() { gl_Position = CC_MVPMatrix * a_position; v_texCoord = a_texCoord; }\n";
const char* kPositionTextureFrag =
    "varying vec2 v_texCoord;\nvoid main() { gl_FragColor = texture2D(CC_Texture0, v_texCoord); }\n";
const char* kPositionTextureColorVert =
    "attribute vec4 a_position;\nattribute vec2 a_texCoord;\nattribute vec4 a_color;\n"
    "varying vec4 v_fragmentColor;\nvarying vec2 v_texCoord;\n"
    "void main() { gl_Position = CC_MVPMatrix * a_position; v_fragmentColor = a_color; v_texCoord = a_texCoord; }\n";
const char* kPositionTextureColorFrag =
    "varying vec4 v_fragmentColor;\nvarying vec2 v_texCoord;\n"
    "void main() { gl_FragColor = v_fragmentColor * texture2D(CC_Texture0, v_texCoord); }\n";
// A texel whose alpha is at or below CC_alpha_value is discarded: with a threshold of 0.5, alpha
// 0.5 is dropped and 0.51 is drawn.
const char* kAlphaTestFrag =
    "varying vec4 v_fragmentColor;\nvarying vec2 v_texCoord;\n"
    "void main() { vec4 c = texture2D(CC_Texture0, v_texCoord);\n"
    "  if (c.a <= CC_alpha_value) discard;\n  gl_FragColor = c * v_fragmentColor; }\n";
// Glyph atlases hold coverage in alpha only.
const char* kLabelNormalFrag =
    "varying vec4 v_fragmentColor;\nvarying vec2 v_texCoord;\n"
    "void main() { gl_FragColor = v_fragmentColor * vec4(1.0, 1.0, 1.0, texture2D(CC_Texture0, v_texCoord).a); }\n";

// A "#version" line must stay first; the header goes after it.
std::string withHeader(const char* source) {
  // A null source is treated as empty text.
  std::string text = source ? source : "";
  std::size_t start = 0;
  // Leading blanks are skipped so a version line after empty lines is still found: for "\n
  // #version 130\n..." start ends at 3.
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n' || text[start] == '\r'))
    ++start;
  if (text.compare(start, 8, "#version") == 0) {
    const std::size_t eol = text.find('\n', start);
    // A version line with nothing after it gets a newline before the header, so the header's first
    // define does not run onto it.
    if (eol == std::string::npos) return text + "\n" + kHeader;
    // For "#version 130\nX" the result is "#version 130\n", then the header, then "X".
    return text.substr(0, eol + 1) + kHeader + text.substr(eol + 1);
  }
  return std::string("#version 120\n") + kHeader + text;
}

}  // namespace

GLProgram::GLProgram() = default;

GLProgram::~GLProgram() { release_gl(); }

void GLProgram::release_gl() {
  // A handle from an older context generation is only forgotten; deleting it now would act on
  // whatever that id names in the current context. Cached uniform locations belong to the old
  // handle and go with it.
  if (_program && _generation == GL::contextGeneration()) GL::deleteProgram(_program);
  _program = 0;
  _uniformCache.clear();
}

GLProgram* GLProgram::createWithByteArrays(const char* v, const char* f) {
  auto* program = new GLProgram();
  // On failure the new object is released and null returned; on success it is autoreleased, so a
  // caller that keeps it must retain it.
  if (!program->initWithByteArrays(v, f)) {
    program->release();
    return nullptr;
  }
  program->autorelease();
  return program;
}

GLProgram* GLProgram::createWithFilenames(const std::string& v, const std::string& f) {
  auto* program = new GLProgram();
  if (!program->initWithFilenames(v, f)) {
    program->release();
    return nullptr;
  }
  program->autorelease();
  return program;
}

bool GLProgram::compile(uint32_t* shader, uint32_t type, const char* source, std::string* logOut) {
  const std::string text = withHeader(source);
  *shader = glCreateShader(type);
  const char* sources[] = {text.c_str()};
  glShaderSource(*shader, 1, sources, nullptr);
  glCompileShader(*shader);
  GLint status = GL_FALSE, length = 0;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
  glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &length);
  logOut->clear();
  // The reported length counts the terminating null, so 1 means an empty log; the log is kept on
  // success too, holding any warnings.
  if (length > 1) {
    std::vector<char> buffer(static_cast<std::size_t>(length));
    glGetShaderInfoLog(*shader, length, nullptr, buffer.data());
    logOut->assign(buffer.data());
  }
  if (status != GL_TRUE) {
    log("engine2d: ERROR: Failed to compile %s shader:\n%s", type == GL_VERTEX_SHADER ? "vertex" : "fragment",
        logOut->c_str());
    // A failed shader is deleted and *shader set to 0, which is what lets the caller test the
    // handle before deleting.
    glDeleteShader(*shader);
    *shader = 0;
    return false;
  }
  return true;
}

bool GLProgram::initWithByteArrays(const char* vSource, const char* fSource) {
  // Any earlier program and its logs are dropped first, so a failed re-initialization leaves no
  // program at all rather than the previous one.
  release_gl();
  _vertexLog.clear();
  _fragmentLog.clear();
  _programLog.clear();
  if (!GL::ensureReady()) {
    _programLog = "no GL context";
    log("GLProgram: no GL context to compile in");
    return false;
  }
  GLuint vs = 0, fs = 0;
  // Both stages are compiled even when the vertex stage fails, so both logs are filled for one
  // report.
  const bool vOk = compile(&vs, GL_VERTEX_SHADER, vSource, &_vertexLog);
  const bool fOk = compile(&fs, GL_FRAGMENT_SHADER, fSource, &_fragmentLog);
  if (!vOk || !fOk) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return false;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // Fixed attribute indices must be bound before glLinkProgram to take effect; bindAttribLocation
  // later on needs another link.
  glBindAttribLocation(program, VERTEX_ATTRIB_POSITION, ATTRIBUTE_NAME_POSITION);
  glBindAttribLocation(program, VERTEX_ATTRIB_COLOR, ATTRIBUTE_NAME_COLOR);
  glBindAttribLocation(program, VERTEX_ATTRIB_TEX_COORD, ATTRIBUTE_NAME_TEX_COORD);
  glLinkProgram(program);
  // Shaders attached to a program are only flagged for deletion here; GL frees them along with the
  // program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint status = GL_FALSE, length = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length > 1) {
    std::vector<char> buffer(static_cast<std::size_t>(length));
    glGetProgramInfoLog(program, length, nullptr, buffer.data());
    _programLog.assign(buffer.data());
  }
  if (status != GL_TRUE) {
    log("engine2d: ERROR: Failed to link program:\n%s", _programLog.c_str());
    glDeleteProgram(program);
    return false;
  }
  _program = program;
  // Recording the generation is what lets use, release_gl and setUniformsForBuiltins recognize
  // this handle as stale after the context changes.
  _generation = GL::contextGeneration();
  _pMatrix = glGetUniformLocation(program, UNIFORM_NAME_P_MATRIX);
  _mvMatrix = glGetUniformLocation(program, UNIFORM_NAME_MV_MATRIX);
  _mvpMatrix = glGetUniformLocation(program, UNIFORM_NAME_MVP_MATRIX);
  _sampler0 = glGetUniformLocation(program, UNIFORM_NAME_SAMPLER0);
  // glUniform acts on the current program, so this one is made current before its sampler is set
  // to texture unit 0; it stays current afterwards.
  GL::useProgram(program);
  if (_sampler0 >= 0) glUniform1i(_sampler0, 0);
  return true;
}

bool GLProgram::initWithFilenames(const std::string& vFile, const std::string& fFile) {
  FileUtils* files = FileUtils::getInstance();
  const std::string v = files->getStringFromFile(files->fullPathForFilename(vFile));
  const std::string f = files->getStringFromFile(files->fullPathForFilename(fFile));
  // An empty file is treated like a missing one; the message names the vertex file when it is
  // empty, otherwise the fragment file.
  if (v.empty() || f.empty()) {
    log("GLProgram: cannot read shader %s", v.empty() ? vFile.c_str() : fFile.c_str());
    _programLog = "shader file not found";
    return false;
  }
  return initWithByteArrays(v.c_str(), f.c_str());
}

void GLProgram::use() {
  if (_program && _generation == GL::contextGeneration()) GL::useProgram(_program);
}

void GLProgram::setUniformsForBuiltins() {
  setUniformsForBuiltins(Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
}

void GLProgram::setUniformsForBuiltins(const Mat4& modelView) {
  // Nothing is sent for a handle from an older generation, since its uniform locations no longer
  // apply.
  if (!_program || _generation != GL::contextGeneration()) return;
  const Mat4& projection = Director::getInstance()->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
  if (_pMatrix >= 0) glUniformMatrix4fv(_pMatrix, 1, GL_FALSE, projection.m);
  if (_mvMatrix >= 0) glUniformMatrix4fv(_mvMatrix, 1, GL_FALSE, modelView.m);
  if (_mvpMatrix >= 0) {
    // The combined matrix is computed once here as projection times model-view, rather than by
    // each vertex.
    const Mat4 mvp = projection * modelView;
    glUniformMatrix4fv(_mvpMatrix, 1, GL_FALSE, mvp.m);
  }
}

int GLProgram::getUniformLocation(const std::string& name) const {
  if (!_program) return -1;
  auto it = _uniformCache.find(name);
  if (it != _uniformCache.end()) return it->second;
  // A name the program lacks gets -1 from GL, and that miss is cached too, so each name costs one
  // GL query per program until release_gl clears the cache.
  const int location = glGetUniformLocation(_program, name.c_str());
  _uniformCache.emplace(name, location);
  return location;
}

int GLProgram::getAttribLocation(const std::string& name) const {
  return _program ? glGetAttribLocation(_program, name.c_str()) : -1;
}

void GLProgram::bindAttribLocation(const std::string& name, uint32_t index) {
  if (_program && index < VERTEX_ATTRIB_MAX) glBindAttribLocation(_program, index, name.c_str());
}

// Uniform setters act on this program: they make it current first. A location of -1 is
// ignored by GL itself.
void GLProgram::setUniformLocationWith1i(int location, int i1) {
  if (!_program) return;
  // use() binds only a handle of the current generation.
  use();
  glUniform1i(location, i1);
}
void GLProgram::setUniformLocationWith1f(int location, float f1) {
  if (!_program) return;
  use();
  glUniform1f(location, f1);
}
void GLProgram::setUniformLocationWith2f(int location, float f1, float f2) {
  if (!_program) return;
  use();
  glUniform2f(location, f1, f2);
}
void GLProgram::setUniformLocationWith3f(int location, float f1, float f2, float f3) {
  if (!_program) return;
  use();
  glUniform3f(location, f1, f2, f3);
}
void GLProgram::setUniformLocationWith4f(int location, float f1, float f2, float f3, float f4) {
  if (!_program) return;
  use();
  glUniform4f(location, f1, f2, f3, f4);
}
void GLProgram::setUniformLocationWithMatrix4fv(int location, const float* matrix, unsigned int count) {
  if (!_program || !matrix) return;
  use();
  glUniformMatrix4fv(location, static_cast<GLsizei>(count), GL_FALSE, matrix);
}

GLProgramCache* GLProgramCache::getInstance() {
  // The cache is created on first request and never destroyed.
  static GLProgramCache* cache = new GLProgramCache();
  return cache;
}

GLProgramCache::GLProgramCache() {
  // Resetting on a context change is what makes built-in programs compile again in the new context
  // on their next request.
  GL::addContextListener([this] { reset(); });
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) {
  auto it = _programs.find(key);
  if (it != _programs.end()) return it->second;
  const char* v = nullptr;
  const char* f = nullptr;
  if (key == GLProgram::SHADER_NAME_POSITION_COLOR) {
    v = kPositionColorVert;
    f = kPositionColorFrag;
  } else if (key == GLProgram::SHADER_NAME_POSITION_TEXTURE) {
    v = kPositionTextureVert;
    f = kPositionTextureFrag;
  } else if (key == GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR) {
    v = kPositionTextureColorVert;
    f = kPositionTextureColorFrag;
  } else if (key == GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST) {
    v = kPositionTextureColorVert;
    f = kAlphaTestFrag;
  } else if (key == GLProgram::SHADER_NAME_LABEL_NORMAL) {
    v = kPositionTextureColorVert;
    f = kLabelNormalFrag;
  } else {
    return nullptr;
  }
  auto* program = new GLProgram();
  // The cache keeps the reference from construction, not an autoreleased one, until reset.
  if (!program->initWithByteArrays(v, f)) {
    program->release();
    return nullptr;
  }
  _programs.emplace(key, program);
  return program;
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key) {
  if (!program) return;
  // Retaining before releasing the old entry keeps a program that is added again under its own key
  // alive: its count goes up to 2 and back to 1.
  program->retain();
  auto it = _programs.find(key);
  if (it != _programs.end()) {
    it->second->release();
    it->second = program;
  } else {
    _programs.emplace(key, program);
  }
}

void GLProgramCache::reset() {
  // Programs added through addGLProgram are dropped as well; afterwards getGLProgram rebuilds only
  // the five built-in keys and returns null for any other.
  for (auto& [key, program] : _programs) program->release();
  _programs.clear();
}

}  // namespace engine2d
