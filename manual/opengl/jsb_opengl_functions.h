#pragma once
// The `gl` natives other than the hand-written queries of jsb_opengl_manual.cpp.
#include <jsapi.h>

#define GL_FUNCTION(name, ...) bool JSB_##name(JSContext* cx, unsigned argc, JS::Value* vp);
#include "manual/opengl/jsb_opengl_functions.def"
#undef GL_FUNCTION

// Calls that read or write script storage, or take a raw offset: checked before GL sees them.
#define GL_CHECKED_FUNCTIONS(X)                                                                          \
  X(glBufferData) X(glBufferSubData) X(glCompressedTexImage2D) X(glCompressedTexSubImage2D)             \
  X(glDrawArrays) X(glDrawElements) X(glReadPixels) X(glTexImage2D) X(glTexSubImage2D)                  \
  X(glUniform1fv) X(glUniform2fv) X(glUniform3fv) X(glUniform4fv)                                      \
  X(glUniform1iv) X(glUniform2iv) X(glUniform3iv) X(glUniform4iv)                                      \
  X(glUniformMatrix2fv) X(glUniformMatrix3fv) X(glUniformMatrix4fv)                                    \
  X(glVertexAttrib1fv) X(glVertexAttrib2fv) X(glVertexAttrib3fv) X(glVertexAttrib4fv)                  \
  X(glVertexAttribPointer)
#define GL_DECLARE_CHECKED(name) bool JSB_##name(JSContext* cx, unsigned argc, JS::Value* vp);
GL_CHECKED_FUNCTIONS(GL_DECLARE_CHECKED)
#undef GL_DECLARE_CHECKED
