#pragma once
// What the `gl` natives share: the context check, argument conversion by GL type, and the checks
// that keep a script from making GL read or write past the storage it handed in.
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

#include <jsapi.h>
#include <js/RootingAPI.h>
#include <js/ScalarType.h>  // JS::Scalar::Type

namespace glbind {

// GLEW is set up on the first call made while a context is current; false (with an error
// raised) while no context has ever been current.
[[nodiscard]] bool ready(JSContext* cx, const char* function);

// Script value to GL argument. Integers follow the host's integer rules; floats keep NaN.
[[nodiscard]] bool toEnum(JSContext* cx, JS::HandleValue v, GLenum* out);
[[nodiscard]] bool toInt(JSContext* cx, JS::HandleValue v, GLint* out);
[[nodiscard]] bool toFloat(JSContext* cx, JS::HandleValue v, GLfloat* out);
bool toBoolean(JS::HandleValue v, GLboolean* out);
[[nodiscard]] bool toString(JSContext* cx, JS::HandleValue v, const GLchar** out);

// Bytes an image of width x height in format/type takes in client memory under the current
// pack (readPixels) or unpack (texture upload) settings: row length, skipped rows and pixels,
// alignment. False for a format/type pair this build does not know, or a negative size.
bool imageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type, bool pack, uint64_t* bytes);

// True when every enabled vertex attribute array takes its data from a buffer object. An enabled
// array without one would make GL read client memory at the raw offset the script gave.
bool attribArraysInBuffers();

}  // namespace glbind
