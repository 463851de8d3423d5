/*
 * Mirrors the GL bindings the engine sets in file-scope variables, and skips a GL call when the
 * request matches the recorded value. Recorded values start as ~0u, meaning unknown. Every call
 * does nothing until ensureReady has loaded the entry points. Code that changes GL directly must
 * call invalidateStateCache.
 */
#include "engine/renderer/GLStateCache.h"

#include <GL/glew.h>

#include <vector>

#include "engine/Log.h"

namespace engine2d {
namespace GL {
namespace {
bool g_ready = false;
// Once a load fails, later calls return false at once instead of retrying glewInit.
bool g_failed = false;
unsigned int g_generation = 1;
uint32_t g_attribs = 0;
uint32_t g_program = ~0u;
uint32_t g_textures[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
uint32_t g_activeUnit = ~0u;
uint32_t g_blendSrc = ~0u, g_blendDst = ~0u;
int g_maxTextureSize = 0;

std::vector<std::function<void()>>& listeners() {
  static std::vector<std::function<void()>> list;
  return list;
}
}  // namespace

bool ensureReady() {
  if (g_ready) return true;
  if (g_failed) return false;
  glewExperimental = GL_TRUE;
  const GLenum rc = glewInit();
  // GLEW asks GLX for the entry points; a context without GLX still works when the core
  // functions resolved.
  if (rc != GLEW_OK && !glCreateShader) {
    log("Renderer: cannot load GL entry points: %s", reinterpret_cast<const char*>(glewGetErrorString(rc)));
    g_failed = true;
    return false;
  }
  // Drains errors left by loading, so a later check sees only its own.
  while (glGetError() != GL_NO_ERROR) {
  }
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &g_maxTextureSize);
  g_ready = true;
  return true;
}

bool isReady() { return g_ready; }

void enableVertexAttribs(uint32_t flags) {
  if (!g_ready) return;
  // Only slots whose bit changed are touched. With slots 0 and 1 recorded as on and flags 0b101,
  // slot 1 is disabled and slot 2 enabled.
  for (uint32_t i = 0; i < VERTEX_ATTRIB_MAX; ++i) {
    const uint32_t bit = 1u << i;
    const bool on = (flags & bit) != 0, was = (g_attribs & bit) != 0;
    if (on == was) continue;
    if (on) glEnableVertexAttribArray(i);
    else glDisableVertexAttribArray(i);
  }
  g_attribs = flags;
}

void useProgram(uint32_t program) {
  if (!g_ready || program == g_program) return;
  g_program = program;
  glUseProgram(program);
}

void deleteProgram(uint32_t program) {
  if (!g_ready || program == 0) return;
  // Forgetting a deleted current program lets a later program reusing that name reach
  // glUseProgram.
  if (program == g_program) g_program = ~0u;
  glDeleteProgram(program);
}

void bindTexture2DN(uint32_t unit, uint32_t texture) {
  // Units 8 and above are ignored. The active unit switches only when it differs and stays set
  // afterwards.
  if (!g_ready || unit >= 8) return;
  if (g_textures[unit] == texture) return;
  g_textures[unit] = texture;
  if (g_activeUnit != unit) {
    g_activeUnit = unit;
    glActiveTexture(GL_TEXTURE0 + unit);
  }
  glBindTexture(GL_TEXTURE_2D, texture);
}

void bindTexture2D(uint32_t texture) { bindTexture2DN(0, texture); }

void deleteTexture(uint32_t texture) {
  if (!g_ready || texture == 0) return;
  for (uint32_t& bound : g_textures)
    if (bound == texture) bound = ~0u;
  glDeleteTextures(1, &texture);
}

void blendFunc(uint32_t src, uint32_t dst) {
  if (!g_ready || (src == g_blendSrc && dst == g_blendDst)) return;
  g_blendSrc = src;
  g_blendDst = dst;
  // GL_ONE/GL_ZERO is the unblended result, so blending is switched off instead.
  if (src == GL_ONE && dst == GL_ZERO) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    glBlendFunc(src, dst);
  }
}

void invalidateStateCache() {
  g_program = ~0u;
  for (uint32_t& bound : g_textures) bound = ~0u;
  g_activeUnit = ~0u;
  g_blendSrc = g_blendDst = ~0u;
  // Unknown attribute state: make the next enableVertexAttribs touch every slot.
  if (g_ready)
    for (uint32_t i = 0; i < VERTEX_ATTRIB_MAX; ++i) glDisableVertexAttribArray(i);
  g_attribs = 0;
}

unsigned int contextGeneration() { return g_generation; }

// Listeners run before the generation moves on. No GL call is made here, and the attribute mask is
// simply cleared.
void contextWillBeDestroyed() {
  for (auto& listener : listeners()) listener();
  ++g_generation;
  g_program = ~0u;
  for (uint32_t& bound : g_textures) bound = ~0u;
  g_activeUnit = ~0u;
  g_blendSrc = g_blendDst = ~0u;
  g_attribs = 0;
}

void addContextListener(const std::function<void()>& onDestroyed) { listeners().push_back(onDestroyed); }

// Loads the entry points first when needed, and gives 0 if they cannot be loaded.
int maxTextureSize() { return ensureReady() ? g_maxTextureSize : 0; }

}  // namespace GL
}  // namespace engine2d
