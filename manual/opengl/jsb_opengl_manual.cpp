// The hand-written `gl` functions (the OpenGL queries that answer through buffers or with several
// values) and the registration of the whole namespace.
#include "manual/opengl/jsb_opengl_manual.h"

#include <GL/glew.h>

#include <cstring>
#include <string>
#include <vector>

#include <js/Array.h>  // JS::NewArrayObject
#include <js/PropertyAndElement.h>  // JS_DefineProperty, JS_SetElement
#include <js/experimental/TypedData.h>  // JS_NewFloat32Array, JS_GetFloat32ArrayData

#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_manual_conversions.h"
#include "manual/opengl/GLNode.h"
#include "manual/opengl/jsb_opengl_functions.h"
#include "manual/opengl/jsb_opengl_support.h"

namespace {

// GL hands the extension text back as unsigned bytes, so it is reinterpreted as chars; a null
// result reaches getSupportedExtensions, which then answers an empty array.
const char* contextExtensions() { return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)); }
// Null means the current context's text; once jsb_opengl_set_extension_source stores a function,
// getSupportedExtensions reads that instead and skips the context check.
GLExtensionSource g_extensionSource = nullptr;

// Demands an exact count; the macro relies on `args` and `cx` being in scope in the native that
// uses it.
#define GL_EXPECT_ARGS(n) \
  if (args.length() != (n)) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments")
#define GL_BAD_ARGS() SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments")
// Because __func__ is expanded inside the calling native, the "no context" error names that
// native.
#define GL_READY() \
  if (!glbind::ready(cx, __func__)) return false

// The largest uniform (mat4) holds 16 components; every uniform query reads into this much room.
constexpr int kMaxUniformComponents = 16;

// Text of a query whose length GL reports first. The length starts at 0 so a query GL refuses
// (an unknown name) gives the empty text rather than an allocation of whatever was on the stack.
template <class Length, class Fill>
JS::Value textQuery(JSContext* cx, Length length, Fill fill) {
  GLint size = 0;
  // GL's reported length counts the terminating NUL, so a 12-byte info log gives a 12-element
  // buffer holding 11 characters and the NUL.
  length(&size);
  if (size <= 0) return c_string_to_jsval(cx, "");
  std::vector<GLchar> buffer(static_cast<std::size_t>(size), '\0');
  fill(size, buffer.data());
  // Forces the last byte to zero so the text always ends inside the buffer, even if the fill call
  // wrote nothing or no terminator.
  buffer.back() = '\0';
  return c_string_to_jsval(cx, buffer.data());
}

// The prologue most natives here share: exactly N integer arguments, then a current context.
// Errors name the native that was called, not this helper.
template <std::size_t N>
bool intArgs(JSContext* cx, const JS::CallArgs& args, const char* function, int (&out)[N]) {
  // The count and conversions are checked before the context, so a wrongly shaped call reports an
  // argument error even while no context exists.
  if (args.length() != N)
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Invalid number of arguments");
  for (std::size_t i = 0; i < N; ++i)
    if (!jsval_to_int(cx, args[i], &out[i]))
      return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Error processing arguments");
  return glbind::ready(cx, function);
}

// One new GL object name (the Gen* natives differ only in the GL call).
template <class Gen>
bool genName(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, Gen gen) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0)
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Invalid number of arguments");
  if (!glbind::ready(cx, function)) return false;
  // Starts at 0 so that, if the GL call writes nothing, the script receives 0 rather than an
  // uninitialised value.
  GLuint name = 0;
  gen(&name);
  args.rval().set(uint32_to_jsval(cx, name));
  return true;
}

// Deletes the one GL object the script names.
template <class Delete>
bool deleteName(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, Delete remove) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int name[1];
  if (!intArgs(cx, args, function, name)) return false;
  // Script integers are reinterpreted as unsigned, so -1 becomes 4294967295.
  const GLuint n = static_cast<GLuint>(name[0]);
  remove(&n);
  args.rval().setUndefined();
  return true;
}

// The text GL keeps for a program or shader (info log, source): its length first, then the text.
template <class Length, class Fill>
bool objectText(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, Length length, Fill fill) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  int object[1];
  if (!intArgs(cx, args, function, object)) return false;
  const GLuint o = static_cast<GLuint>(object[0]);
  // Binds the object name into both lambdas so the object-independent textQuery can drive the
  // two-argument GL length and fill calls.
  args.rval().set(textQuery(
      cx, [&](GLint* size) { length(o, size); }, [&](GLint size, GLchar* buffer) { fill(o, size, buffer); }));
  return true;
}

// Parameters answer one value, except a few that answer up to three (the compute work-group
// size): the room below holds any of them, and the first is the result.
template <class Query>
bool objectParameter(JSContext* cx, unsigned argc, JS::Value* vp, const char* function, Query query) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // values[0] is the object name and values[1] the parameter enum, both converted by intArgs.
  int values[2];
  if (!intArgs(cx, args, function, values)) return false;
  // Zeroed so a parameter GL refuses to answer comes back as 0.
  GLint result[4] = {0, 0, 0, 0};
  query(static_cast<GLuint>(values[0]), static_cast<GLenum>(values[1]), result);
  args.rval().setInt32(result[0]);
  return true;
}

// {size, type, name} of an active attribute or uniform. The name buffer holds at least one byte,
// zeroed, so a program without names (length 0) or a refused index gives the empty name.
template <class Active>
bool activeVariable(JSContext* cx, const JS::CallArgs& args, GLenum maxLengthParameter, Active active) {
  int program, index;
  // The caller has already checked the count and the context; a failed conversion returns false
  // without raising, and the callers turn false into "Error processing arguments".
  if (!jsval_to_int(cx, args[0], &program) || !jsval_to_int(cx, args[1], &index)) return false;
  GLint maxLength = 0;
  glGetProgramiv(static_cast<GLuint>(program), maxLengthParameter, &maxLength);
  // At least one byte, so name.data() always points at a writable, zeroed buffer even when GL
  // reports a maximum length of 0.
  const GLsizei bufSize = maxLength > 0 ? maxLength : 1;
  std::vector<GLchar> name(static_cast<std::size_t>(bufSize), '\0');
  // Sentinels for a refused index: size stays -1, and type, once cast to int32 below, 0xFFFFFFFF
  // shows up as -1.
  GLint size = -1;
  GLenum type = static_cast<GLenum>(-1);
  // The written length is not needed because the name is terminated in place on the next line.
  active(static_cast<GLuint>(program), static_cast<GLuint>(index), bufSize, nullptr, &size, &type, name.data());
  name.back() = '\0';
  JS::RootedObject result(cx, JS_NewPlainObject(cx));
  if (!result) return false;
  JS::RootedValue nameValue(cx, c_string_to_jsval(cx, name.data()));
  // The returned fields are enumerable and cannot be deleted from the result object.
  const unsigned attrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;
  if (!JS_DefineProperty(cx, result, "size", size, attrs) ||
      !JS_DefineProperty(cx, result, "type", static_cast<int32_t>(type), attrs) ||
      !JS_DefineProperty(cx, result, "name", nameValue, attrs))
    return false;
  args.rval().setObject(*result);
  return true;
}

// The type of the active uniform at the location, or 0 when no active uniform (or element of
// an active array) sits there. Uniform indices and locations are different numbering schemes.
GLenum uniformTypeAt(GLuint program, GLint location) {
  // A negative location such as -1 can never equal a real location, so it answers 0 without
  // querying the program.
  if (location < 0) return 0;
  GLint count = 0, maxLength = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
  // One byte beyond GL's maximum (and at least two) keeps room for the forced terminator below.
  std::vector<GLchar> name(static_cast<std::size_t>(maxLength > 0 ? maxLength : 1) + 1, '\0');
  for (GLint i = 0; i < count; ++i) {
    GLint size = 0;
    GLenum type = 0;
    // Cleared each pass so a call that writes nothing does not leave the previous uniform's name
    // to be matched again.
    name[0] = '\0';
    glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), nullptr, &size, &type,
                       name.data());
    name.back() = '\0';
    // The reported name is tried first; for an array this is its element 0.
    if (glGetUniformLocation(program, name.data()) == location) return type;
    if (size <= 1) continue;
    // An array reports its first element ("a[0]"); the others have locations of their own.
    std::string base(name.data());
    const std::size_t bracket = base.rfind('[');
    if (bracket == std::string::npos) continue;
    base.resize(bracket);
    // For "lights[0]" with size 4 the base is "lights" and the loop tries lights[1], lights[2] and
    // lights[3], one location lookup each.
    for (GLint k = 1; k < size; ++k) {
      if (glGetUniformLocation(program, (base + "[" + std::to_string(k) + "]").c_str()) == location) return type;
    }
  }
  return 0;
}

}  // namespace

// ---- hand-written functions ----

bool JSB_glGetSupportedExtensions(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  GL_EXPECT_ARGS(0);
  const char* extensions = nullptr;
  // A stored source answers without any context, which lets the function run where no window
  // exists.
  if (g_extensionSource) {
    extensions = g_extensionSource();
  } else {
    GL_READY();
    extensions = contextExtensions();
  }
  // Elements are filled by index, so the array starts empty and grows with each name.
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  if (!array) return SCRIPTHOST_BINDING_ERROR(cx, "Error creating JS Object");
  if (extensions) {
    const std::size_t len = std::strlen(extensions);
    // The source text is const and separators are overwritten in place, so a private copy
    // including its NUL is split instead.
    std::vector<char> copy(extensions, extensions + len + 1);
    std::size_t start = 0;
    uint32_t element = 0;
    JS::RootedValue name(cx);
    // A separator ends a name; the byte after it is never taken for a separator.
    for (std::size_t i = 0; i <= len;) {
      // The end of text also closes a name, so the last one is emitted without a trailing
      // separator; "A B" (length 3) yields "A" at i=1 and "B" at i=3, and an empty text yields one
      // empty name.
      if (copy[i] == ' ' || copy[i] == ',' || i == len) {
        copy[i] = '\0';
        name = c_string_to_jsval(cx, &copy[start]);
        if (!JS_SetElement(cx, array, element, name)) return false;
        start = i + 1;
        ++element;
        // Jumps past the separator and the byte after it; start already points at that byte, so it
        // still begins the next name.
        i += 2;
      } else {
        ++i;
      }
    }
  }
  args.rval().setObject(*array);
  return true;
}

// Each Gen native makes exactly one name per call and returns it as an integer.
bool JSB_glGenBuffers(JSContext* cx, unsigned argc, JS::Value* vp) {
  return genName(cx, argc, vp, __func__, [](GLuint* name) { glGenBuffers(1, name); });
}

bool JSB_glGenFramebuffers(JSContext* cx, unsigned argc, JS::Value* vp) {
  return genName(cx, argc, vp, __func__, [](GLuint* name) { glGenFramebuffers(1, name); });
}

bool JSB_glGenRenderbuffers(JSContext* cx, unsigned argc, JS::Value* vp) {
  return genName(cx, argc, vp, __func__, [](GLuint* name) { glGenRenderbuffers(1, name); });
}

bool JSB_glGenTextures(JSContext* cx, unsigned argc, JS::Value* vp) {
  return genName(cx, argc, vp, __func__, [](GLuint* name) { glGenTextures(1, name); });
}

// Each Delete native deletes the one name passed; a name GL does not know is handed to GL
// unchanged.
bool JSB_glDeleteBuffers(JSContext* cx, unsigned argc, JS::Value* vp) {
  return deleteName(cx, argc, vp, __func__, [](const GLuint* name) { glDeleteBuffers(1, name); });
}

bool JSB_glDeleteFramebuffers(JSContext* cx, unsigned argc, JS::Value* vp) {
  return deleteName(cx, argc, vp, __func__, [](const GLuint* name) { glDeleteFramebuffers(1, name); });
}

bool JSB_glDeleteRenderbuffers(JSContext* cx, unsigned argc, JS::Value* vp) {
  return deleteName(cx, argc, vp, __func__, [](const GLuint* name) { glDeleteRenderbuffers(1, name); });
}

bool JSB_glDeleteTextures(JSContext* cx, unsigned argc, JS::Value* vp) {
  return deleteName(cx, argc, vp, __func__, [](const GLuint* name) { glDeleteTextures(1, name); });
}

bool JSB_glGetActiveAttrib(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The count is checked first, then the context, and only then are the program and index
  // converted inside activeVariable.
  GL_EXPECT_ARGS(2);
  GL_READY();
  // The generic lambda forwards the seven arguments activeVariable supplies, so one helper serves
  // both attributes and uniforms.
  if (!activeVariable(cx, args, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, [](auto... a) { glGetActiveAttrib(a...); }))
    return GL_BAD_ARGS();
  return true;
}

bool JSB_glGetActiveUniform(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  GL_EXPECT_ARGS(2);
  GL_READY();
  if (!activeVariable(cx, args, GL_ACTIVE_UNIFORM_MAX_LENGTH, [](auto... a) { glGetActiveUniform(a...); }))
    return GL_BAD_ARGS();
  return true;
}

bool JSB_glGetAttachedShaders(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  GL_EXPECT_ARGS(1);
  int program;
  // The program is converted before the context check, so a bad argument is reported even without
  // a context.
  if (!jsval_to_int(cx, args[0], &program)) return GL_BAD_ARGS();
  GL_READY();
  // Starts at 0 so a refused query leaves no shaders; negative answers are clamped to 0 next.
  GLint count = 0;
  glGetProgramiv(static_cast<GLuint>(program), GL_ATTACHED_SHADERS, &count);
  if (count < 0) count = 0;
  std::vector<GLuint> shaders(static_cast<std::size_t>(count), 0);
  // GL is only asked for names when there is room for at least one.
  if (count > 0) glGetAttachedShaders(static_cast<GLuint>(program), count, nullptr, shaders.data());
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  if (!array) return SCRIPTHOST_BINDING_ERROR(cx, "Error creating JS Object");
  JS::RootedValue name(cx);
  for (uint32_t i = 0; i < shaders.size(); ++i) {
    name = uint32_to_jsval(cx, shaders[i]);
    if (!JS_SetElement(cx, array, i, name)) return false;
  }
  args.rval().setObject(*array);
  return true;
}

bool JSB_glGetProgramInfoLog(JSContext* cx, unsigned argc, JS::Value* vp) {
  // The program's info log: GL_INFO_LOG_LENGTH first, then the log into a buffer of that size.
  return objectText(
      cx, argc, vp, __func__, [](GLuint o, GLint* size) { glGetProgramiv(o, GL_INFO_LOG_LENGTH, size); },
      [](GLuint o, GLint size, GLchar* buffer) { glGetProgramInfoLog(o, size, nullptr, buffer); });
}

bool JSB_glGetShaderInfoLog(JSContext* cx, unsigned argc, JS::Value* vp) {
  return objectText(
      cx, argc, vp, __func__, [](GLuint o, GLint* size) { glGetShaderiv(o, GL_INFO_LOG_LENGTH, size); },
      [](GLuint o, GLint size, GLchar* buffer) { glGetShaderInfoLog(o, size, nullptr, buffer); });
}

bool JSB_glGetShaderSource(JSContext* cx, unsigned argc, JS::Value* vp) {
  // The shader's source text as GL stores it, sized by GL_SHADER_SOURCE_LENGTH.
  return objectText(
      cx, argc, vp, __func__, [](GLuint o, GLint* size) { glGetShaderiv(o, GL_SHADER_SOURCE_LENGTH, size); },
      [](GLuint o, GLint size, GLchar* buffer) { glGetShaderSource(o, size, nullptr, buffer); });
}

bool JSB_glGetProgramiv(JSContext* cx, unsigned argc, JS::Value* vp) {
  // Only the first answered value reaches the script.
  return objectParameter(cx, argc, vp, __func__, [](GLuint object, GLenum parameter, GLint* values) {
    glGetProgramiv(object, parameter, values);
  });
}

bool JSB_glGetShaderiv(JSContext* cx, unsigned argc, JS::Value* vp) {
  return objectParameter(cx, argc, vp, __func__, [](GLuint object, GLenum parameter, GLint* values) {
    glGetShaderiv(object, parameter, values);
  });
}

// The border colour and the swizzle answer four values: the room holds them, the first is the
// result.
bool JSB_glGetTexParameterfv(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 2) return SCRIPTHOST_BINDING_ERROR(cx, "JSB_glGetTexParameterfv: Invalid number of arguments");
  int target, parameter;
  if (!jsval_to_int(cx, args[0], &target) || !jsval_to_int(cx, args[1], &parameter))
    return SCRIPTHOST_BINDING_ERROR(cx, "JSB_glGetTexParameterfv: Error processing arguments");
  GL_READY();
  // Zeroed so a refused query answers 0.
  GLfloat values[4] = {0.f, 0.f, 0.f, 0.f};
  glGetTexParameterfv(static_cast<GLenum>(target), static_cast<GLenum>(parameter), values);
  // Only the first component is returned, as a double.
  args.rval().setNumber(static_cast<double>(values[0]));
  return true;
}

bool JSB_glGetUniformfv(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 2) return SCRIPTHOST_BINDING_ERROR(cx, "JSB_glGetUniformfv: Invalid number of arguments");
  int program, location;
  if (!jsval_to_int(cx, args[0], &program) || !jsval_to_int(cx, args[1], &location))
    return SCRIPTHOST_BINDING_ERROR(cx, "JSB_glGetUniformfv: Error processing arguments");
  GL_READY();
  const GLuint p = static_cast<GLuint>(program);
  // The location is mapped back to its uniform's type, because the number of components depends on
  // it.
  const GLenum type = uniformTypeAt(p, location);
  uint32_t floats = 0;
  // Components per float type: a mat2 is 2x2 = 4, a mat3 9, a mat4 16; the integer types take the
  // branch below, and anything else, including 0 for a location with no active uniform, raises an
  // error.
  switch (type) {
    case GL_FLOAT: floats = 1; break;
    case GL_FLOAT_VEC2: floats = 2; break;
    case GL_FLOAT_VEC3: floats = 3; break;
    case GL_FLOAT_VEC4: case GL_FLOAT_MAT2: floats = 4; break;
    case GL_FLOAT_MAT3: floats = 9; break;
    case GL_FLOAT_MAT4: floats = 16; break;
    case GL_INT: case GL_INT_VEC2: case GL_INT_VEC3: case GL_INT_VEC4: break;
    default: return SCRIPTHOST_BINDING_ERROR(cx, "JSB_glGetUniformfv: Uniform Type not supported");
  }
  JS::RootedObject array(cx);
  if (floats > 0) {
    // Sized for a mat4 so any listed type fits; only `floats` values are copied out, so a vec3
    // gives a Float32Array of length 3.
    GLfloat values[kMaxUniformComponents] = {};
    glGetUniformfv(p, location, values);
    array = JS_NewFloat32Array(cx, floats);
    if (array) {
      bool shared = false;
      // The typed array's data pointer stays valid only while no garbage collection can run; the
      // guard asserts none does during the copy.
      JS::AutoCheckCannotGC nogc;
      std::memcpy(JS_GetFloat32ArrayData(array, &shared, nogc), values, floats * sizeof(GLfloat));
    }
  } else {
    // Integer uniforms answer their first component only.
    GLint values[kMaxUniformComponents] = {};
    glGetUniformiv(p, location, values);
    array = JS_NewInt32Array(cx, 1);
    if (array) {
      bool shared = false;
      JS::AutoCheckCannotGC nogc;
      JS_GetInt32ArrayData(array, &shared, nogc)[0] = values[0];
    }
  }
  // A failed typed-array allocation is not reported: its exception is cleared and the script
  // receives null.
  if (!array) {
    JS_ClearPendingException(cx);
    args.rval().setNull();
    return true;
  }
  args.rval().setObject(*array);
  return true;
}

bool JSB_glShaderSource(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  GL_EXPECT_ARGS(2);
  int shader;
  const char* source = nullptr;
  // The shader is converted before the source string, and both before the context check.
  if (!jsval_to_int(cx, args[0], &shader) || !jsval_to_charptr(cx, args[1], &source)) return GL_BAD_ARGS();
  GL_READY();
  // One string with a null length array, so GL reads the source up to its NUL terminator.
  glShaderSource(static_cast<GLuint>(shader), 1, &source, nullptr);
  args.rval().setUndefined();
  return true;
}

// ---- registration ----

namespace {

// One row of the registration table: script-visible name, native and the length the function
// object advertises.
struct GLFunction {
  const char* name;
  JSNative native;
  unsigned args;  // the advertised length
};

// Script names in their definition order.
const GLFunction kFunctions[] = {
    {"getSupportedExtensions", JSB_glGetSupportedExtensions, 0}, {"activeTexture", JSB_glActiveTexture, 1},
    {"_attachShader", JSB_glAttachShader, 2}, {"_bindAttribLocation", JSB_glBindAttribLocation, 3},
    {"_bindBuffer", JSB_glBindBuffer, 2}, {"_bindFramebuffer", JSB_glBindFramebuffer, 2},
    {"_bindRenderbuffer", JSB_glBindRenderbuffer, 2}, {"_bindTexture", JSB_glBindTexture, 2},
    {"blendColor", JSB_glBlendColor, 4}, {"blendEquation", JSB_glBlendEquation, 1},
    {"blendEquationSeparate", JSB_glBlendEquationSeparate, 2}, {"blendFunc", JSB_glBlendFunc, 2},
    {"blendFuncSeparate", JSB_glBlendFuncSeparate, 4}, {"bufferData", JSB_glBufferData, 4},
    {"bufferSubData", JSB_glBufferSubData, 4}, {"checkFramebufferStatus", JSB_glCheckFramebufferStatus, 1},
    {"clear", JSB_glClear, 1}, {"clearColor", JSB_glClearColor, 4}, {"clearDepthf", JSB_glClearDepthf, 1},
    {"clearStencil", JSB_glClearStencil, 1}, {"colorMask", JSB_glColorMask, 4},
    {"_compileShader", JSB_glCompileShader, 1}, {"compressedTexImage2D", JSB_glCompressedTexImage2D, 8},
    {"compressedTexSubImage2D", JSB_glCompressedTexSubImage2D, 9}, {"copyTexImage2D", JSB_glCopyTexImage2D, 8},
    {"copyTexSubImage2D", JSB_glCopyTexSubImage2D, 8}, {"_createProgram", JSB_glCreateProgram, 0},
    {"_createShader", JSB_glCreateShader, 1}, {"cullFace", JSB_glCullFace, 1},
    {"_deleteBuffer", JSB_glDeleteBuffers, 2}, {"_deleteFramebuffer", JSB_glDeleteFramebuffers, 2},
    {"_deleteProgram", JSB_glDeleteProgram, 1}, {"_deleteRenderbuffer", JSB_glDeleteRenderbuffers, 2},
    {"_deleteShader", JSB_glDeleteShader, 1}, {"_deleteTexture", JSB_glDeleteTextures, 2},
    {"depthFunc", JSB_glDepthFunc, 1}, {"depthMask", JSB_glDepthMask, 1}, {"depthRangef", JSB_glDepthRangef, 2},
    {"detachShader", JSB_glDetachShader, 2}, {"disable", JSB_glDisable, 1},
    {"disableVertexAttribArray", JSB_glDisableVertexAttribArray, 1}, {"drawArrays", JSB_glDrawArrays, 3},
    {"drawElements", JSB_glDrawElements, 4}, {"enable", JSB_glEnable, 1},
    {"enableVertexAttribArray", JSB_glEnableVertexAttribArray, 1}, {"finish", JSB_glFinish, 0},
    {"flush", JSB_glFlush, 0}, {"framebufferRenderbuffer", JSB_glFramebufferRenderbuffer, 4},
    {"framebufferTexture2D", JSB_glFramebufferTexture2D, 5}, {"frontFace", JSB_glFrontFace, 1},
    {"_createBuffer", JSB_glGenBuffers, 2}, {"_createFramebuffer", JSB_glGenFramebuffers, 2},
    {"_createRenderbuffer", JSB_glGenRenderbuffers, 2}, {"_createTexture", JSB_glGenTextures, 2},
    {"generateMipmap", JSB_glGenerateMipmap, 1}, {"_getActiveAttrib", JSB_glGetActiveAttrib, 7},
    {"_getActiveUniform", JSB_glGetActiveUniform, 7}, {"_getAttachedShaders", JSB_glGetAttachedShaders, 4},
    {"_getAttribLocation", JSB_glGetAttribLocation, 2}, {"getError", JSB_glGetError, 0},
    {"_getProgramInfoLog", JSB_glGetProgramInfoLog, 4}, {"_getProgramParameter", JSB_glGetProgramiv, 3},
    {"_getShaderInfoLog", JSB_glGetShaderInfoLog, 4}, {"_getShaderSource", JSB_glGetShaderSource, 4},
    {"_getShaderParameter", JSB_glGetShaderiv, 3}, {"getTexParameter", JSB_glGetTexParameterfv, 3},
    {"_getUniformLocation", JSB_glGetUniformLocation, 2}, {"_getUniform", JSB_glGetUniformfv, 3},
    {"hint", JSB_glHint, 2}, {"isBuffer", JSB_glIsBuffer, 1}, {"isEnabled", JSB_glIsEnabled, 1},
    {"isFramebuffer", JSB_glIsFramebuffer, 1}, {"isProgram", JSB_glIsProgram, 1},
    {"isRenderbuffer", JSB_glIsRenderbuffer, 1}, {"isShader", JSB_glIsShader, 1}, {"isTexture", JSB_glIsTexture, 1},
    {"lineWidth", JSB_glLineWidth, 1}, {"_linkProgram", JSB_glLinkProgram, 1}, {"pixelStorei", JSB_glPixelStorei, 2},
    {"polygonOffset", JSB_glPolygonOffset, 2}, {"readPixels", JSB_glReadPixels, 7},
    {"releaseShaderCompiler", JSB_glReleaseShaderCompiler, 0}, {"renderbufferStorage", JSB_glRenderbufferStorage, 4},
    {"sampleCoverage", JSB_glSampleCoverage, 2}, {"scissor", JSB_glScissor, 4}, {"_shaderSource", JSB_glShaderSource, 4},
    {"stencilFunc", JSB_glStencilFunc, 3}, {"stencilFuncSeparate", JSB_glStencilFuncSeparate, 4},
    {"stencilMask", JSB_glStencilMask, 1}, {"stencilMaskSeparate", JSB_glStencilMaskSeparate, 2},
    {"stencilOp", JSB_glStencilOp, 3}, {"stencilOpSeparate", JSB_glStencilOpSeparate, 4},
    {"_texImage2D", JSB_glTexImage2D, 9}, {"texParameterf", JSB_glTexParameterf, 3},
    {"texParameteri", JSB_glTexParameteri, 3}, {"_texSubImage2D", JSB_glTexSubImage2D, 9},
    {"uniform1f", JSB_glUniform1f, 2}, {"uniform1fv", JSB_glUniform1fv, 3}, {"uniform1i", JSB_glUniform1i, 2},
    {"uniform1iv", JSB_glUniform1iv, 3}, {"uniform2f", JSB_glUniform2f, 3}, {"uniform2fv", JSB_glUniform2fv, 3},
    {"uniform2i", JSB_glUniform2i, 3}, {"uniform2iv", JSB_glUniform2iv, 3}, {"uniform3f", JSB_glUniform3f, 4},
    {"uniform3fv", JSB_glUniform3fv, 3}, {"uniform3i", JSB_glUniform3i, 4}, {"uniform3iv", JSB_glUniform3iv, 3},
    {"uniform4f", JSB_glUniform4f, 5}, {"uniform4fv", JSB_glUniform4fv, 3}, {"uniform4i", JSB_glUniform4i, 5},
    {"uniform4iv", JSB_glUniform4iv, 3}, {"uniformMatrix2fv", JSB_glUniformMatrix2fv, 4},
    {"uniformMatrix3fv", JSB_glUniformMatrix3fv, 4}, {"uniformMatrix4fv", JSB_glUniformMatrix4fv, 4},
    {"_useProgram", JSB_glUseProgram, 1}, {"_validateProgram", JSB_glValidateProgram, 1},
    {"vertexAttrib1f", JSB_glVertexAttrib1f, 2}, {"vertexAttrib1fv", JSB_glVertexAttrib1fv, 2},
    {"vertexAttrib2f", JSB_glVertexAttrib2f, 3}, {"vertexAttrib2fv", JSB_glVertexAttrib2fv, 2},
    {"vertexAttrib3f", JSB_glVertexAttrib3f, 4}, {"vertexAttrib3fv", JSB_glVertexAttrib3fv, 2},
    {"vertexAttrib4f", JSB_glVertexAttrib4f, 5}, {"vertexAttrib4fv", JSB_glVertexAttrib4fv, 2},
    {"vertexAttribPointer", JSB_glVertexAttribPointer, 6}, {"viewport", JSB_glViewport, 4},
};
// The build fails unless the table holds exactly 127 rows.
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 127, "every gl function has its row");

struct GLConstant {
  const char* name;
  uint32_t value;
};
// Each line of the .def file yields a row whose script name lacks the GL_ prefix, e.g.
// GL_ENUM_CONSTANT(TEXTURE_2D) becomes {"TEXTURE_2D", GL_TEXTURE_2D}.
const GLConstant kConstants[] = {
#define GL_ENUM_CONSTANT(name) {#name, GL_##name},
#include "manual/opengl/jsb_opengl_constants.def"
#undef GL_ENUM_CONSTANT
};

// Runs in order: a fresh `gl` object is stored on the global, cc.GLNode is registered, then every
// function and every constant is defined; the first failure returns false and leaves whatever was
// already defined in place.
bool registerAll(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject gl(cx, JS_NewPlainObject(cx));
  if (!gl) return false;
  JS::RootedValue glValue(cx, JS::ObjectValue(*gl));
  // Assigns rather than defines, so an existing global `gl` is replaced by the new, empty object.
  if (!JS_SetProperty(cx, global, "gl", glValue)) return false;

  JS::RootedObject cc(cx);
  if (!getOrCreateNamespaceObject(cx, global, "cc", &cc)) return false;
  jsb_register_GLNode(cx, cc);

  // Functions and constants alike are read-only, non-deletable and enumerable.
  const unsigned attrs = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;
  for (const GLFunction& f : kFunctions) {
    if (!scripthost::defineFunction(cx, gl, f.name, f.native, f.args, attrs)) return false;
  }
  JS::RootedValue value(cx);
  for (const GLConstant& c : kConstants) {
    // Stored as a number because a GL enum value may not fit in an int32.
    value.setNumber(c.value);
    if (!JS_DefineProperty(cx, gl, c.name, value, attrs)) return false;
  }
  return true;
}

}  // namespace

// Takes effect on the next getSupportedExtensions call; passing null returns to the context's own
// text.
void jsb_opengl_set_extension_source(GLExtensionSource source) { g_extensionSource = source; }

void jsb_register_opengl_manual(JSContext* cx, JS::HandleObject global) {
  // Registration failures are reported only when they left an exception pending; registration
  // itself returns nothing to the caller.
  if (!registerAll(cx, global) && JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
}
