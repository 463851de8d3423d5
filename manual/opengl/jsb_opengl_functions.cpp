// The `gl` glue: the plain calls are made from the table in jsb_opengl_functions.def, one native
// each; the calls that read or write script storage are written out below with their checks.
#include "manual/opengl/jsb_opengl_functions.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include <js/Conversions.h>  // JS::ToBoolean, JS::ToNumber
#include <js/experimental/TypedData.h>  // JS_GetArrayBufferViewByteLength

#include "manual/ScriptHost.h"
#include "manual/js_container_conversions.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_value_conversions.h"
#include "manual/opengl/jsb_opengl_support.h"

namespace glbind {
namespace {
// Set only after glewInit succeeds and never reset, so every native after the first successful one
// skips the whole setup. A failed init leaves it false, and the next call tries again.
bool g_glewReady = false;
}  // namespace

// Sets GLEW up on the first call that finds a current context, so natives can be defined before a
// GL context exists. While no context is current it reports the binding error for `function` on
// each call and returns what that report returns.
bool ready(JSContext* cx, const char* function) {
  if (g_glewReady) return true;
  // glGetString answers null while no context is current on this thread.
  if (glGetString(GL_VERSION)) {
    glewExperimental = GL_TRUE;  // core profiles list their entry points only this way
    g_glewReady = glewInit() == GLEW_OK;
    // Drains every queued GL error until GL_NO_ERROR, so the script's first glGetError does not
    // see errors that GLEW's probing left behind.
    while (glGetError() != GL_NO_ERROR) {
      // GLEW's own probing may leave an error behind; it is not the script's.
    }
  }
  if (!g_glewReady)
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "OpenGL is not ready: no current context");
  return true;
}

// Also used for GLuint names and attribute indices, since both are unsigned 32-bit; the value goes
// through jsval_to_uint32 unchanged.
bool toEnum(JSContext* cx, JS::HandleValue v, GLenum* out) {
  uint32_t u;
  if (!jsval_to_uint32(cx, v, &u)) return false;
  *out = u;
  return true;
}

bool toInt(JSContext* cx, JS::HandleValue v, GLint* out) {
  int32_t i;
  if (!jsval_to_int32(cx, v, &i)) return false;
  *out = i;
  return true;
}

// JS::ToNumber may run script through a valueOf, so this goes before any pointer into script
// storage is taken. The double is then narrowed to float.
bool toFloat(JSContext* cx, JS::HandleValue v, GLfloat* out) {
  double d;
  if (!JS::ToNumber(cx, v, &d)) return false;
  *out = scripthost::narrowToFloat(d);
  return true;
}

// Never fails: it uses the script's truthiness, so 0, NaN, "", null and undefined give GL_FALSE
// and every other value gives GL_TRUE.
bool toBoolean(JS::HandleValue v, GLboolean* out) {
  *out = JS::ToBoolean(v) ? GL_TRUE : GL_FALSE;
  return true;
}

// The pointer comes from jsval_to_charptr unchanged, so how long it stays valid is whatever that
// function gives.
bool toString(JSContext* cx, JS::HandleValue v, const GLchar** out) {
  const char* text = nullptr;
  if (!jsval_to_charptr(cx, v, &text)) return false;
  *out = text;
  return true;
}

namespace {

// Components per pixel of a client-side format; 0 for one this build does not know.
uint64_t componentsOf(GLenum format) {
  // A format outside these cases gives 0, which makes groupBytes and then imageBytes fail, so the
  // call is refused instead of being sized wrongly.
  switch (format) {
    case GL_ALPHA: case GL_LUMINANCE: case GL_RED: case GL_GREEN: case GL_BLUE: case GL_RED_INTEGER:
    case GL_GREEN_INTEGER: case GL_BLUE_INTEGER: case GL_ALPHA_INTEGER: case GL_DEPTH_COMPONENT:
    case GL_STENCIL_INDEX:
      return 1;
    case GL_LUMINANCE_ALPHA: case GL_RG: case GL_RG_INTEGER: case GL_DEPTH_STENCIL:
      return 2;
    case GL_RGB: case GL_BGR: case GL_RGB_INTEGER: case GL_BGR_INTEGER:
      return 3;
    case GL_RGBA: case GL_BGRA: case GL_RGBA_INTEGER: case GL_BGRA_INTEGER:
      return 4;
    default:
      return 0;
  }
}

// Bytes of one pixel (a group): packed types hold the whole pixel in one element.
uint64_t groupBytes(GLenum format, GLenum type) {
  // Packed types are looked at first because they fix the pixel size whatever the format. For
  // example, GL_RGB with GL_UNSIGNED_SHORT_5_6_5 is 2 bytes, not 3 × 2.
  switch (type) {
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV:
      return 1;
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV: case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV: case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV:
      return 2;
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_24_8: case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
      return 4;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
      return 8;
    default:
      break;
  }
  // GL_DEPTH_STENCIL with a non-packed type such as GL_UNSIGNED_BYTE gives 0, so the size is
  // unknown and the call is refused.
  if (format == GL_DEPTH_STENCIL) return 0;  // only with the packed types above
  const uint64_t n = componentsOf(format);
  // Components times element size. GL_RGBA with GL_UNSIGNED_BYTE gives 4 and GL_RGB with GL_FLOAT
  // gives 12. An unknown format has n = 0 and so gives 0.
  switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: return n;
    case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: return 2 * n;
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return 4 * n;
    default: return 0;
  }
}

GLint integerState(GLenum name) {
  // Starts at 0 so the result is defined even if glGetIntegerv writes nothing, for example on an
  // unknown name.
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

}  // namespace

// Returns false for a negative size or an unknown format and type pair. A zero width or height
// needs 0 bytes and does not read any pixel-store state. Otherwise the byte count depends on the
// current pack or unpack settings, so it is right only for a GL call made right after, with no
// store change in between.
bool imageBytes(GLsizei width, GLsizei height, GLenum format, GLenum type, bool pack, uint64_t* bytes) {
  if (width < 0 || height < 0) return false;
  const uint64_t group = groupBytes(format, type);
  if (group == 0) return false;
  if (width == 0 || height == 0) {
    *bytes = 0;
    return true;
  }
  // Pack settings lay out what readPixels writes; unpack settings lay out what texture uploads
  // read.
  const GLint rowLength = integerState(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH);
  const GLint skipRows = integerState(pack ? GL_PACK_SKIP_ROWS : GL_UNPACK_SKIP_ROWS);
  const GLint skipPixels = integerState(pack ? GL_PACK_SKIP_PIXELS : GL_UNPACK_SKIP_PIXELS);
  GLint alignment = integerState(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT);
  // Clamped so the rounding below never divides by zero.
  if (alignment < 1) alignment = 1;
  // A row length of 0 means rows are exactly `width` pixels long.
  const uint64_t pixelsPerRow = rowLength > 0 ? static_cast<uint64_t>(rowLength) : static_cast<uint64_t>(width);
  const uint64_t a = static_cast<uint64_t>(alignment);
  // Rounds the row up to the alignment. Width 3, GL_RGB and GL_UNSIGNED_BYTE give 9 bytes, and
  // alignment 4 gives (9+3)/4*4 = 12.
  const uint64_t stride = (pixelsPerRow * group + a - 1) / a * a;
  // The last byte GL touches: past the skipped rows and pixels, height - 1 whole rows, then the
  // width of the last row. Every factor is below 2^31, so the sum fits in 64 bits.
  *bytes = (static_cast<uint64_t>(skipRows > 0 ? skipRows : 0) + static_cast<uint64_t>(height) - 1) * stride +
           (static_cast<uint64_t>(skipPixels > 0 ? skipPixels : 0) + static_cast<uint64_t>(width)) * group;
  // Continuing that example with height 2 and no skips: (0+2-1)*12 + (0+3)*3 = 21 bytes. The last
  // row is not padded to the stride.
  return true;
}

// Walks every attribute slot below GL_MAX_VERTEX_ATTRIBS. Disabled arrays are skipped. The result
// is false if any enabled array has buffer binding 0, because GL would then read its pointer as a
// client address.
bool attribArraysInBuffers() {
  const GLint count = integerState(GL_MAX_VERTEX_ATTRIBS);
  for (GLint i = 0; i < count; ++i) {
    GLint enabled = GL_FALSE, buffer = 0;
    glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    if (!enabled) continue;
    glGetVertexAttribiv(static_cast<GLuint>(i), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
    if (buffer == 0) return false;
  }
  return true;
}

// ---- argument and result kinds of the table ----

struct VOID {};
// Each kind gives the C type (`type`), `from` to convert an argument, and `to` for a result. FLOAT
// and STRING have no `to`, so they can only be arguments. VOID has neither member, so it can only
// be a result.
struct ENUM {
  using type = GLenum;
  static bool from(JSContext* cx, JS::HandleValue v, type* out) { return toEnum(cx, v, out); }
  static JS::Value to(JSContext* cx, type v) { return uint32_to_jsval(cx, v); }
};
struct UINT {
  using type = GLuint;
  static bool from(JSContext* cx, JS::HandleValue v, type* out) { return toEnum(cx, v, out); }
  static JS::Value to(JSContext* cx, type v) { return uint32_to_jsval(cx, v); }
};
struct INT {
  using type = GLint;
  static bool from(JSContext* cx, JS::HandleValue v, type* out) { return toInt(cx, v, out); }
  // GLint fits in an int32 value directly, so no conversion helper is needed.
  static JS::Value to(JSContext*, type v) { return JS::Int32Value(v); }
};
struct FLOAT {
  using type = GLfloat;
  static bool from(JSContext* cx, JS::HandleValue v, type* out) { return toFloat(cx, v, out); }
};
struct BOOL {
  using type = GLboolean;
  static bool from(JSContext*, JS::HandleValue v, type* out) { return toBoolean(v, out); }
  // Any nonzero GLboolean becomes true.
  static JS::Value to(JSContext*, type v) { return JS::BooleanValue(v != GL_FALSE); }
};
struct STRING {
  using type = const GLchar*;
  static bool from(JSContext* cx, JS::HandleValue v, type* out) { return toString(cx, v, out); }
};

// The entry is a function pointer here. It is null when the GL function was not loaded by this
// driver.
template <class F>
bool available(F* entry) {
  return entry != nullptr;
}

template <class... K, std::size_t... I>
bool convertAll(JSContext* cx, const JS::CallArgs& args, std::tuple<typename K::type...>& values,
                std::index_sequence<I...>) {
  (void)cx;  // unused by the calls without arguments
  (void)args;
  // The fold over && converts arguments left to right and stops at the first failure. An empty
  // pack folds to true.
  return (K::from(cx, args[I], &std::get<I>(values)) && ...);
}

// One table row: exact count, conversions left to right, the call, the result.
template <class R, class... K, class Probe, class Call>
bool invoke(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, Probe entryAvailable, Call call) {
  // Steps in order: exact argument count, GL ready, conversion of all arguments, entry point
  // present, then the call. Any failure reports an error before GL is touched.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != sizeof...(K))
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Invalid number of arguments");
  if (!ready(cx, function)) return false;
  // Value-initialised, so an argument left unconverted after a failure is still never read
  // uninitialised.
  std::tuple<typename K::type...> values{};
  if (!convertAll<K...>(cx, args, values, std::index_sequence_for<K...>{}))
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Error processing arguments");
  // Asked after ready(): GLEW fills its entry points there.
  if (!entryAvailable())
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "OpenGL function not available");
  // A VOID row returns undefined. Any other row passes the GL result through its kind's `to`.
  if constexpr (std::is_same<R, VOID>::value) {
    std::apply(call, values);
    args.rval().setUndefined();
  } else {
    args.rval().set(R::to(cx, std::apply(call, values)));
  }
  return true;
}

}  // namespace glbind

// Each row of the .def file becomes a native JSB_<name>. The rest of the row is the result kind
// then the argument kinds, used as invoke's R and K.... Neither lambda captures anything, because
// `name` names a global entry point.
#define GL_FUNCTION(name, ...)                                                                 \
  bool JSB_##name(JSContext* cx, unsigned argc, JS::Value* vp) {                               \
    using namespace glbind;                                                                    \
    return invoke<__VA_ARGS__>(                                                                \
        cx, argc, vp, "JSB_" #name, [] { return available(name); },                            \
        [](auto... a) { return name(a...); });                                                 \
  }
#include "manual/opengl/jsb_opengl_functions.def"
#undef GL_FUNCTION

// ---- calls that read or write script storage ----
//
// Scalars are converted first and the script's storage is taken last: its address holds only
// until something may run script or collect (see JSB_get_arraybufferview_dataptr).

namespace {

using glbind::toBoolean;
using glbind::toEnum;
using glbind::toFloat;
using glbind::toInt;

// Count check and context check shared by every checked call.
bool checkCall(JSContext* cx, const JS::CallArgs& args, unsigned expected, const char* function) {
  // The count is checked first, so a wrong call is reported even when there is no GL context.
  if (args.length() != expected)
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Invalid number of arguments");
  return glbind::ready(cx, function);
}

bool badArgs(JSContext* cx, const char* function) {
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Error processing arguments");
}

// Counts are passed as 64-bit and printed with %lld, so a product such as count × 16 is shown
// without wrapping.
bool tooShort(JSContext* cx, const char* function, const char* unit, int64_t needed, int64_t given) {
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Array too short: %lld %s needed, %lld given",
                                        static_cast<long long>(needed), unit, static_cast<long long>(given));
}

GLint boundName(GLenum binding) {
  // 0 means no buffer is bound to `binding`.
  GLint name = 0;
  glGetIntegerv(binding, &name);
  return name;
}

// Bytes of an image GL reads (unpack) or writes (pack) against the view's length.
bool imageFits(JSContext* cx, const char* function, GLsizei width, GLsizei height, GLenum format, GLenum type,
               bool pack, GLsizei given) {
  // The GL pixel store settings are read at this point, after all scalar arguments are converted
  // and the view is taken, and right before the GL call.
  uint64_t needed = 0;
  if (!glbind::imageBytes(width, height, format, type, pack, &needed)) {
    // With a negative size the call goes on to GL instead of being reported here.
    if (width < 0 || height < 0) return true;  // GL refuses the call itself without touching memory
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, function,
                                          "Unsupported pixel format 0x%x or type 0x%x", format, type);
  }
  // A negative view length counts as 0 bytes. The needed count is clamped to INT64_MAX only so it
  // can be printed.
  if (needed > static_cast<uint64_t>(given < 0 ? 0 : given))
    return tooShort(cx, function, "bytes", needed > INT64_MAX ? INT64_MAX : static_cast<int64_t>(needed), given);
  return true;
}

// Maps a typed-array scalar type to the element type GL reads. Only Float32 and Int32 are defined,
// so any other scalar does not compile.
template <JS::Scalar::Type Scalar>
struct ArrayOf;
template <>
struct ArrayOf<JS::Scalar::Float32> { using type = GLfloat; };
template <>
struct ArrayOf<JS::Scalar::Int32> { using type = GLint; };

// uniform{1..4}{f,i}v (location, count, values): GL reads count * N elements.
template <int N, JS::Scalar::Type Scalar, class Call>
bool uniformVector(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, Call call) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 3, function)) return false;
  GLint location, count;
  // Scalars are converted before the storage is taken, since converting may run script.
  if (!toInt(cx, args[0], &location) || !toInt(cx, args[1], &count)) return badArgs(cx, function);
  GLsizei length = 0;
  GLvoid* data = nullptr;
  // Fails for anything but a typed array of `Scalar`, reporting through that helper, and gives the
  // length in elements.
  if (!JSB_jsval_typedarray_to_dataptr(cx, args[2], &length, &data, Scalar)) return false;
  // The product is computed in 64 bits so a large count cannot wrap. For example, glUniform3fv
  // with count 2 needs 6 elements, and a Float32Array of 5 is refused.
  if (static_cast<int64_t>(count) * N > length) return tooShort(cx, function, "elements", int64_t(count) * N, length);
  call(location, count, static_cast<const typename ArrayOf<Scalar>::type*>(data));
  args.rval().setUndefined();
  return true;
}

// uniformMatrix{2,3,4}fv (location, count, transpose, values): GL reads count * N floats.
template <int N, class Call>
bool uniformMatrix(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, Call call) {
  // Here N is floats per matrix (4, 9 or 16), so glUniformMatrix3fv with count 2 needs 18 floats.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 4, function)) return false;
  GLint location, count;
  GLboolean transpose;
  if (!toInt(cx, args[0], &location) || !toInt(cx, args[1], &count) || !toBoolean(args[2], &transpose))
    return badArgs(cx, function);
  GLsizei length = 0;
  GLvoid* data = nullptr;
  if (!JSB_jsval_typedarray_to_dataptr(cx, args[3], &length, &data, JS::Scalar::Float32)) return false;
  if (static_cast<int64_t>(count) * N > length) return tooShort(cx, function, "elements", int64_t(count) * N, length);
  call(location, count, transpose, static_cast<const GLfloat*>(data));
  args.rval().setUndefined();
  return true;
}

// vertexAttrib{1..4}fv (index, values): GL reads N floats.
template <int N, class Call>
bool vertexAttribVector(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, Call call) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 2, function)) return false;
  GLuint index;
  // The attribute index goes through toEnum because it is unsigned.
  if (!toEnum(cx, args[0], &index)) return badArgs(cx, function);
  GLsizei length = 0;
  GLvoid* data = nullptr;
  if (!JSB_jsval_typedarray_to_dataptr(cx, args[1], &length, &data, JS::Scalar::Float32)) return false;
  // Only the first N floats are read; extra elements are ignored.
  if (length < N) return tooShort(cx, function, "elements", N, length);
  call(index, static_cast<const GLfloat*>(data));
  args.rval().setUndefined();
  return true;
}

}  // namespace

// `__func__` is the generated function's own name, so errors name JSB_glUniform1fv and the others.
// N is the components per element.
#define GL_UNIFORM_VECTOR(name, n, scalar) \
  bool JSB_##name(JSContext* cx, unsigned argc, JS::Value* vp) { \
    return uniformVector<n, JS::Scalar::scalar>(cx, argc, vp, __func__, [](auto... a) { name(a...); }); \
  }
// Float32 rows take Float32Array values and Int32 rows take Int32Array values, checked by the
// typed-array helper.
GL_UNIFORM_VECTOR(glUniform1fv, 1, Float32)
GL_UNIFORM_VECTOR(glUniform2fv, 2, Float32)
GL_UNIFORM_VECTOR(glUniform3fv, 3, Float32)
GL_UNIFORM_VECTOR(glUniform4fv, 4, Float32)
GL_UNIFORM_VECTOR(glUniform1iv, 1, Int32)
GL_UNIFORM_VECTOR(glUniform2iv, 2, Int32)
GL_UNIFORM_VECTOR(glUniform3iv, 3, Int32)
GL_UNIFORM_VECTOR(glUniform4iv, 4, Int32)
#undef GL_UNIFORM_VECTOR

#define GL_UNIFORM_MATRIX(name, n) \
  bool JSB_##name(JSContext* cx, unsigned argc, JS::Value* vp) { \
    return uniformMatrix<n>(cx, argc, vp, __func__, [](auto... a) { name(a...); }); \
  }
GL_UNIFORM_MATRIX(glUniformMatrix2fv, 4)
GL_UNIFORM_MATRIX(glUniformMatrix3fv, 9)
GL_UNIFORM_MATRIX(glUniformMatrix4fv, 16)
#undef GL_UNIFORM_MATRIX

#define GL_VERTEX_ATTRIB_VECTOR(name, n) \
  bool JSB_##name(JSContext* cx, unsigned argc, JS::Value* vp) { \
    return vertexAttribVector<n>(cx, argc, vp, __func__, [](auto... a) { name(a...); }); \
  }
GL_VERTEX_ATTRIB_VECTOR(glVertexAttrib1fv, 1)
GL_VERTEX_ATTRIB_VECTOR(glVertexAttrib2fv, 2)
GL_VERTEX_ATTRIB_VECTOR(glVertexAttrib3fv, 3)
GL_VERTEX_ATTRIB_VECTOR(glVertexAttrib4fv, 4)
#undef GL_VERTEX_ATTRIB_VECTOR

// bufferData (target, size, data, usage): null data sets aside size bytes; otherwise GL copies
// size bytes from the view.
bool JSB_glBufferData(JSContext* cx, unsigned argc, JS::Value* vp) {
  // Unlike the vector calls, any ArrayBufferView is accepted here, and its length is in bytes.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 4, __func__)) return false;
  GLenum target, usage;
  GLint size;
  if (!toEnum(cx, args[0], &target) || !toInt(cx, args[1], &size) || !toEnum(cx, args[3], &usage))
    return badArgs(cx, __func__);
  GLvoid* data = nullptr;
  // Null or undefined data passes a null pointer, and GL then sets aside `size` bytes without
  // copying.
  if (!args[2].isNullOrUndefined()) {
    GLsizei bytes = 0;
    if (!JSB_get_arraybufferview_dataptr(cx, args[2], &bytes, &data)) return false;
    // `size` may be smaller than the view; GL copies only the first `size` bytes.
    if (size > bytes) return tooShort(cx, __func__, "bytes", size, bytes);
  }
  glBufferData(target, size, data, usage);
  args.rval().setUndefined();
  return true;
}

// bufferSubData (target, offset, size, data): GL copies size bytes from the view.
bool JSB_glBufferSubData(JSContext* cx, unsigned argc, JS::Value* vp) {
  // `offset` is a position in the GL buffer, not in the view, so it does not enter the length
  // check.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 4, __func__)) return false;
  GLenum target;
  GLint offset, size;
  if (!toEnum(cx, args[0], &target) || !toInt(cx, args[1], &offset) || !toInt(cx, args[2], &size))
    return badArgs(cx, __func__);
  GLsizei bytes = 0;
  GLvoid* data = nullptr;
  if (!JSB_get_arraybufferview_dataptr(cx, args[3], &bytes, &data)) return false;
  if (size > bytes) return tooShort(cx, __func__, "bytes", size, bytes);
  glBufferSubData(target, offset, size, data);
  args.rval().setUndefined();
  return true;
}

// compressedTexImage2D (target, level, internalformat, width, height, border, imageSize, data).
bool JSB_glCompressedTexImage2D(JSContext* cx, unsigned argc, JS::Value* vp) {
  // Only imageSize is checked against the view, because it is the count GL reads. Width and height
  // are not related to it here.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 8, __func__)) return false;
  GLenum target, internalformat;
  GLint level, width, height, border, imageSize;
  if (!toEnum(cx, args[0], &target) || !toInt(cx, args[1], &level) || !toEnum(cx, args[2], &internalformat) ||
      !toInt(cx, args[3], &width) || !toInt(cx, args[4], &height) || !toInt(cx, args[5], &border) ||
      !toInt(cx, args[6], &imageSize))
    return badArgs(cx, __func__);
  GLsizei bytes = 0;
  GLvoid* data = nullptr;
  // Unlike texImage2D, this view is required: null goes to the view helper like any other value.
  if (!JSB_get_arraybufferview_dataptr(cx, args[7], &bytes, &data)) return false;
  if (imageSize > bytes) return tooShort(cx, __func__, "bytes", imageSize, bytes);
  glCompressedTexImage2D(target, level, internalformat, width, height, border, imageSize, data);
  args.rval().setUndefined();
  return true;
}

// compressedTexSubImage2D (target, level, xoffset, yoffset, width, height, format, imageSize, data).
bool JSB_glCompressedTexSubImage2D(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 9, __func__)) return false;
  GLenum target, format;
  GLint level, xoffset, yoffset, width, height, imageSize;
  if (!toEnum(cx, args[0], &target) || !toInt(cx, args[1], &level) || !toInt(cx, args[2], &xoffset) ||
      !toInt(cx, args[3], &yoffset) || !toInt(cx, args[4], &width) || !toInt(cx, args[5], &height) ||
      !toEnum(cx, args[6], &format) || !toInt(cx, args[7], &imageSize))
    return badArgs(cx, __func__);
  GLsizei bytes = 0;
  GLvoid* data = nullptr;
  if (!JSB_get_arraybufferview_dataptr(cx, args[8], &bytes, &data)) return false;
  if (imageSize > bytes) return tooShort(cx, __func__, "bytes", imageSize, bytes);
  glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format, imageSize, data);
  args.rval().setUndefined();
  return true;
}

// _texImage2D (target, level, internalformat, width, height, border, format, type, pixels):
// null pixels leave the texture's contents undefined; a view must hold the whole image as the
// unpack settings lay it out.
bool JSB_glTexImage2D(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 9, __func__)) return false;
  GLenum target, format, type;
  GLint level, internalformat, width, height, border;
  if (!toEnum(cx, args[0], &target) || !toInt(cx, args[1], &level) || !toInt(cx, args[2], &internalformat) ||
      !toInt(cx, args[3], &width) || !toInt(cx, args[4], &height) || !toInt(cx, args[5], &border) ||
      !toEnum(cx, args[6], &format) || !toEnum(cx, args[7], &type))
    return badArgs(cx, __func__);
  GLvoid* data = nullptr;
  // Null or undefined pixels skip the size check and pass a null pointer.
  if (!args[8].isNullOrUndefined()) {
    GLsizei bytes = 0;
    if (!JSB_get_arraybufferview_dataptr(cx, args[8], &bytes, &data)) return false;
    // Needs the whole image under the current unpack settings, so changing GL_UNPACK_ALIGNMENT or
    // the row length changes the bytes needed.
    if (!imageFits(cx, __func__, width, height, format, type, false, bytes)) return false;
  }
  glTexImage2D(target, level, internalformat, width, height, border, format, type, data);
  args.rval().setUndefined();
  return true;
}

// _texSubImage2D (target, level, xoffset, yoffset, width, height, format, type, pixels).
bool JSB_glTexSubImage2D(JSContext* cx, unsigned argc, JS::Value* vp) {
  // The pixels are required here. xoffset and yoffset address the texture, so only width, height,
  // format and type size the view.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 9, __func__)) return false;
  GLenum target, format, type;
  GLint level, xoffset, yoffset, width, height;
  if (!toEnum(cx, args[0], &target) || !toInt(cx, args[1], &level) || !toInt(cx, args[2], &xoffset) ||
      !toInt(cx, args[3], &yoffset) || !toInt(cx, args[4], &width) || !toInt(cx, args[5], &height) ||
      !toEnum(cx, args[6], &format) || !toEnum(cx, args[7], &type))
    return badArgs(cx, __func__);
  GLsizei bytes = 0;
  GLvoid* data = nullptr;
  if (!JSB_get_arraybufferview_dataptr(cx, args[8], &bytes, &data)) return false;
  if (!imageFits(cx, __func__, width, height, format, type, false, bytes)) return false;
  glTexSubImage2D(target, level, xoffset, yoffset, width, height, format, type, data);
  args.rval().setUndefined();
  return true;
}

// readPixels (x, y, width, height, format, type, pixels): GL writes the image into the view as
// the pack settings lay it out.
bool JSB_glReadPixels(JSContext* cx, unsigned argc, JS::Value* vp) {
  // GL writes into the view here, so the pack-layout check keeps a short view from being written
  // past its end.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 7, __func__)) return false;
  GLint x, y, width, height;
  GLenum format, type;
  if (!toInt(cx, args[0], &x) || !toInt(cx, args[1], &y) || !toInt(cx, args[2], &width) ||
      !toInt(cx, args[3], &height) || !toEnum(cx, args[4], &format) || !toEnum(cx, args[5], &type))
    return badArgs(cx, __func__);
  GLsizei bytes = 0;
  GLvoid* data = nullptr;
  if (!JSB_get_arraybufferview_dataptr(cx, args[6], &bytes, &data)) return false;
  // Uses the pack settings (pack = true), not the unpack ones.
  if (!imageFits(cx, __func__, width, height, format, type, true, bytes)) return false;
  glReadPixels(x, y, width, height, format, type, data);
  args.rval().setUndefined();
  return true;
}

// vertexAttribPointer (index, size, type, normalized, stride, offset): the offset is into the
// bound array buffer. Without one GL would take it for a client address.
bool JSB_glVertexAttribPointer(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 6, __func__)) return false;
  GLuint index;
  GLint size, stride, offset;
  GLenum type;
  GLboolean normalized;
  if (!toEnum(cx, args[0], &index) || !toInt(cx, args[1], &size) || !toEnum(cx, args[2], &type) ||
      !toBoolean(args[3], &normalized) || !toInt(cx, args[4], &stride) || !toInt(cx, args[5], &offset))
    return badArgs(cx, __func__);
  // Checked after conversion and before the cast. With no array buffer bound, the offset would be
  // read as a client memory address.
  if (boundName(GL_ARRAY_BUFFER_BINDING) == 0)
    return SCRIPTHOST_BINDING_ERROR(cx, "No array buffer is bound");
  // The integer offset becomes a pointer value, as GL expects for a byte offset into the bound
  // buffer.
  glVertexAttribPointer(index, size, type, normalized, stride,
                        reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(offset)));
  args.rval().setUndefined();
  return true;
}

// drawArrays (mode, first, count).
bool JSB_glDrawArrays(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 3, __func__)) return false;
  GLenum mode;
  GLint first, count;
  if (!toEnum(cx, args[0], &mode) || !toInt(cx, args[1], &first) || !toInt(cx, args[2], &count))
    return badArgs(cx, __func__);
  // drawArrays takes no pointer, but an enabled array set up without a buffer would still make GL
  // read client memory, so every enabled array is checked.
  if (!glbind::attribArraysInBuffers())
    return SCRIPTHOST_BINDING_ERROR(cx, "An enabled vertex attribute array has no buffer");
  glDrawArrays(mode, first, count);
  args.rval().setUndefined();
  return true;
}

// drawElements (mode, count, type, offset): the offset is into the bound element array buffer.
bool JSB_glDrawElements(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!checkCall(cx, args, 4, __func__)) return false;
  GLenum mode, type;
  GLint count, offset;
  if (!toEnum(cx, args[0], &mode) || !toInt(cx, args[1], &count) || !toEnum(cx, args[2], &type) ||
      !toInt(cx, args[3], &offset))
    return badArgs(cx, __func__);
  // The offset is into the element array buffer, so one must be bound, in the same way as
  // vertexAttribPointer's check.
  if (boundName(GL_ELEMENT_ARRAY_BUFFER_BINDING) == 0)
    return SCRIPTHOST_BINDING_ERROR(cx, "No element array buffer is bound");
  if (!glbind::attribArraysInBuffers())
    return SCRIPTHOST_BINDING_ERROR(cx, "An enabled vertex attribute array has no buffer");
  glDrawElements(mode, count, type, reinterpret_cast<const GLvoid*>(static_cast<intptr_t>(offset)));
  args.rval().setUndefined();
  return true;
}
