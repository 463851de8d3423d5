#pragma once
// The GL context's shared state as the engine sets it: which vertex attributes are enabled,
// which program, texture and blend function are bound. Everything here runs on the engine
// thread with the window's context current.
#include <cstdint>
#include <functional>

namespace engine2d {

// Attribute slots every built-in program binds its inputs to.
enum {
  VERTEX_ATTRIB_POSITION = 0,
  VERTEX_ATTRIB_COLOR = 1,
  VERTEX_ATTRIB_TEX_COORD = 2,
  VERTEX_ATTRIB_MAX = 16,
};

// Bits for GL::enableVertexAttribs.
enum {
  VERTEX_ATTRIB_FLAG_NONE = 0,
  VERTEX_ATTRIB_FLAG_POSITION = 1 << 0,
  VERTEX_ATTRIB_FLAG_COLOR = 1 << 1,
  VERTEX_ATTRIB_FLAG_TEX_COORD = 1 << 2,
  VERTEX_ATTRIB_FLAG_POS_COLOR_TEX = VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR | VERTEX_ATTRIB_FLAG_TEX_COORD,
};

namespace GL {

// Loads the GL entry points once a context is current. False (and a log line) when they cannot
// be loaded; every drawing call then does nothing.
bool ensureReady();
bool isReady();

// Enables exactly the attribute slots whose bits are set (bit n is slot n) and disables the rest.
void enableVertexAttribs(uint32_t flags);
void useProgram(uint32_t program);
void deleteProgram(uint32_t program);
void bindTexture2D(uint32_t texture);
void bindTexture2DN(uint32_t unit, uint32_t texture);
void deleteTexture(uint32_t texture);
// GL_ONE/GL_ZERO turns blending off.
void blendFunc(uint32_t src, uint32_t dst);
// Forgets what is bound, for code that changed GL state behind the cache.
void invalidateStateCache();

// GL objects belong to one context. Each context gets a new generation; an object made in an
// older generation is never deleted through the current one.
unsigned int contextGeneration();
// Called before the window's context goes away: listeners drop their GL objects (without GL
// calls), the generation moves on and the cache forgets its state.
void contextWillBeDestroyed();
// Listeners live for the process (caches register once).
void addContextListener(const std::function<void()>& onDestroyed);

// Largest texture side the current context accepts (0 without one).
int maxTextureSize();

}  // namespace GL
}  // namespace engine2d
