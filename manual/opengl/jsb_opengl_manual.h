#pragma once
// The `gl` script namespace: raw OpenGL calls for game scripts, object names as plain integers,
// on the game window's context. The hand-written functions (the ones that return data through
// buffers or give several values) live in jsb_opengl_manual.cpp; the plain glue is made from the
// table in jsb_opengl_functions.def.
#include <jsapi.h>

// Registration callback: sets a new `gl` object on the global object with every function and the
// GL constants, then registers cc.GLNode.
void jsb_register_opengl_manual(JSContext* cx, JS::HandleObject global);

// Where getSupportedExtensions takes its text from: the current context's GL_EXTENSIONS by
// default. A test hands in a fixed text; null puts the context's back.
using GLExtensionSource = const char* (*)();
void jsb_opengl_set_extension_source(GLExtensionSource source);
