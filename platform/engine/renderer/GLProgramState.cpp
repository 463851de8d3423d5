/*
 * Holds one node's program together with its own uniform values and vertex attribute pointers, and
 * replays them onto GL. Setters only record: uniforms go into one map keyed by name and another
 * keyed by location, and attributes go into a map keyed by name along with the array buffer bound
 * at the time. apply() makes the program current, loads the engine matrices, then the recorded
 * uniforms, then enables and points the attributes. Each setter therefore takes effect at the next
 * apply. The state keeps one reference on its program for as long as it points at it.
 */
#include "engine/renderer/GLProgramState.h"

#include <GL/glew.h>

#include <cstring>

#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"

namespace engine2d {

// A null program gives null. The reference taken in setGLProgram belongs to the state, and the
// autorelease leaves the caller none.
GLProgramState* GLProgramState::create(GLProgram* program) {
  if (!program) return nullptr;
  auto* state = new GLProgramState();
  state->setGLProgram(program);
  state->autorelease();
  return state;
}

// Gives a new state on every call, so uniforms set on it stay with one node; null when the cache
// has no program under the name.
GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& name) {
  return create(GLProgramCache::getInstance()->getGLProgram(name));
}

GLProgramState::~GLProgramState() {
  if (_program) _program->release();
}

// The state holds one reference on whichever program it points at. Passing the current one changes
// nothing, and passing null drops it.
void GLProgramState::setGLProgram(GLProgram* program) {
  if (program == _program) return;
  if (program) program->retain();
  if (_program) _program->release();
  _program = program;
}

namespace {
// Creates the entry on the first set and overwrites it after. Only the first count floats are
// written, so later slots of v keep what a wider kind left there, which load never reads for a
// narrower kind.
template <typename Map, typename Key>
void put(Map& map, const Key& key, int kind, const float* values, int count, int i = 0) {
  auto& u = map[key];
  u.kind = static_cast<decltype(u.kind)>(kind);
  std::memcpy(u.v, values, sizeof(float) * static_cast<std::size_t>(count));
  u.i = i;
}
}  // namespace

void GLProgramState::setUniformFloat(const std::string& n, float v) { put(_byName, n, Uniform::FLOAT, &v, 1); }
void GLProgramState::setUniformVec2(const std::string& n, const Vec2& v) {
  const float f[2] = {v.x, v.y};
  put(_byName, n, Uniform::VEC2, f, 2);
}
void GLProgramState::setUniformVec3(const std::string& n, const Vec3& v) {
  const float f[3] = {v.x, v.y, v.z};
  put(_byName, n, Uniform::VEC3, f, 3);
}
void GLProgramState::setUniformVec4(const std::string& n, const Vec4& v) {
  const float f[4] = {v.x, v.y, v.z, v.w};
  put(_byName, n, Uniform::VEC4, f, 4);
}
void GLProgramState::setUniformMat4(const std::string& n, const Mat4& v) { put(_byName, n, Uniform::MAT4, v.m, 16); }
void GLProgramState::setUniformInt(const std::string& n, int v) { put(_byName, n, Uniform::INT, nullptr, 0, v); }
void GLProgramState::setUniformFloat(int l, float v) { put(_byLocation, l, Uniform::FLOAT, &v, 1); }
void GLProgramState::setUniformVec2(int l, const Vec2& v) {
  const float f[2] = {v.x, v.y};
  put(_byLocation, l, Uniform::VEC2, f, 2);
}
void GLProgramState::setUniformVec3(int l, const Vec3& v) {
  const float f[3] = {v.x, v.y, v.z};
  put(_byLocation, l, Uniform::VEC3, f, 3);
}
void GLProgramState::setUniformVec4(int l, const Vec4& v) {
  const float f[4] = {v.x, v.y, v.z, v.w};
  put(_byLocation, l, Uniform::VEC4, f, 4);
}
void GLProgramState::setUniformMat4(int l, const Mat4& v) { put(_byLocation, l, Uniform::MAT4, v.m, 16); }
void GLProgramState::setUniformInt(int l, int v) { put(_byLocation, l, Uniform::INT, nullptr, 0, v); }

// Reads the current array buffer binding, so a context must be current. Setting the same name
// again replaces the pointer and buffer together.
void GLProgramState::setVertexAttribPointer(const std::string& name, int size, uint32_t type, uint8_t normalized,
                                            int stride, void* pointer) {
  GLint buffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  _attribs[name] = Attrib{size, type, normalized, stride, pointer, static_cast<uint32_t>(buffer)};
}

const GLProgramState::VertexAttribValue* GLProgramState::getVertexAttrib(const std::string& name) const {
  auto it = _attribs.find(name);
  return it == _attribs.end() ? nullptr : &it->second;
}

namespace {
template <typename Map, typename Key>
bool vec4Of(const Map& map, const Key& key, Vec4* out) {
  auto it = map.find(key);
  // Only a uniform of kind VEC4 (position 4 in Kind) answers; a VEC2 or VEC3 under the same key
  // gives false.
  if (it == map.end() || it->second.kind != decltype(it->second.kind)(4)) return false;
  *out = Vec4(it->second.v[0], it->second.v[1], it->second.v[2], it->second.v[3]);
  return true;
}
}  // namespace

bool GLProgramState::getUniformVec4(const std::string& name, Vec4* out) const { return vec4Of(_byName, name, out); }
bool GLProgramState::getUniformVec4(int location, Vec4* out) const { return vec4Of(_byLocation, location, out); }

// A negative location is skipped. Matrices go with transpose off, so the 16 floats are taken in
// GL's column order.
void GLProgramState::load(int location, const Uniform& u) {
  if (location < 0) return;
  switch (u.kind) {
    case Uniform::INT: glUniform1i(location, u.i); break;
    case Uniform::FLOAT: glUniform1f(location, u.v[0]); break;
    case Uniform::VEC2: glUniform2fv(location, 1, u.v); break;
    case Uniform::VEC3: glUniform3fv(location, 1, u.v); break;
    case Uniform::VEC4: glUniform4fv(location, 1, u.v); break;
    case Uniform::MAT4: glUniformMatrix4fv(location, 1, GL_FALSE, u.v); break;
  }
}

// By-name entries are looked up in the program on every apply. By-location entries load after
// them, so where both reach one location the by-location value is the one left in GL.
void GLProgramState::applyUniforms() {
  if (!_program || !_program->getProgram()) return;
  for (auto& [name, u] : _byName) load(_program->getUniformLocation(name), u);
  for (auto& [location, u] : _byLocation) load(location, u);
}

void GLProgramState::applyAttributes() {
  if (!_program || !_program->getProgram() || _attribs.empty()) return;
  // The whole mask goes to enableVertexAttribs, so slots this state did not set, the built-in ones
  // included, are disabled. Locations of 16 or more are neither enabled nor pointed.
  uint32_t mask = 0;
  for (auto& [name, a] : _attribs) {
    const int location = _program->getAttribLocation(name);
    if (location >= 0 && location < VERTEX_ATTRIB_MAX) mask |= 1u << location;
  }
  GL::enableVertexAttribs(mask);
  // Each attribute's recorded buffer is bound for its pointer call, and the earlier binding is
  // restored afterwards.
  GLint previous = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous);
  for (auto& [name, a] : _attribs) {
    const int location = _program->getAttribLocation(name);
    if (location < 0 || location >= VERTEX_ATTRIB_MAX) continue;
    glBindBuffer(GL_ARRAY_BUFFER, a.buffer);
    glVertexAttribPointer(static_cast<GLuint>(location), a.size, a.type, a.normalized ? GL_TRUE : GL_FALSE, a.stride,
                          a.pointer);
  }
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous));
}

// glUniform writes into the current program, so use() comes first. This state's uniforms load
// after the built-in matrices, so a value it sets under one of their names wins.
void GLProgramState::apply(const Mat4& modelView) {
  if (!_program) return;
  _program->use();
  _program->setUniformsForBuiltins(modelView);
  applyUniforms();
  applyAttributes();
}

}  // namespace engine2d
