// Hand-written natives of the file utilities (search paths, whole files as typed arrays,
// property lists as objects), shader programs and their states (uniforms given by name or by
// location, vertex attributes in a bound buffer), texture parameters and TTF labels made from a
// plain configuration object.
#include "manual/core/jsb_assets_manual.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include <js/Array.h>  // JS::IsArrayObject, JS::GetArrayLength
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/experimental/TypedData.h>

#include "bindings/jsb_binder.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Label.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/GLStateCache.h"
#include "manual/ScriptingCore.h"
#include "manual/js_container_conversions.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"

namespace {

using namespace engine2d;

// Looks at `this` only when it is an object and asks jsb::nativeOf for its T. A primitive `this`
// gives null, which every caller turns into an Invalid Native Object error.
template <class T>
T* thisNative(const JS::CallArgs& args) {
  return args.thisv().isObject() ? jsb::nativeOf<T>(&args.thisv().toObject()) : nullptr;
}

// The file utilities behind `this`: the script object recorded for the one instance.
FileUtils* thisFileUtils(const JS::CallArgs& args) {
  if (!args.thisv().isObject()) return nullptr;
  JSProxyEntry* proxy = findProxyForJSObject(&args.thisv().toObject());
  // Accepts a proxy only when its pointer is the FileUtils singleton itself. A proxy for any other
  // native, or one with a null pointer, yields null, and the native raises Invalid Native Object.
  if (!proxy || !proxy->ptr || proxy->ptr != FileUtils::getInstance()) return nullptr;
  return static_cast<FileUtils*>(proxy->ptr);
}

// The number conversion of the configuration's integer fields: truncated toward zero, and
// -2147483648 for NaN and for numbers outside 32 bits (as the processor's truncation gives).
int32_t truncatedOrMin(double d) {
  // The range check comes first because converting a NaN or out-of-range double to int32_t is
  // undefined in C++. Examples: 12.9 gives 12, -3.7 gives -3, 3e9 and NaN give -2147483648, and
  // -2147483648.0 itself passes unchanged.
  if (std::isnan(d) || d >= 2147483648.0 || d < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Conversions

bool jsval_to_string_vector(JSContext* cx, JS::HandleValue v, std::vector<std::string>* ret) {
  // JS_ValueToObject boxes primitives, so a string argument becomes a String object and then fails
  // the array test below with the binding error, rather than being read character by character.
  JS::RootedObject obj(cx);
  if (!JS_ValueToObject(cx, v, &obj))
    return scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), __LINE__, "jsval_to_string_vector",
                                          "Error converting value to object");
  bool isArray = false;
  if (!obj || !JS::IsArrayObject(cx, obj, &isArray) || !isArray)
    return JSB_BINDING_ERROR(cx, "Object must be an array");
  uint32_t length = 0;
  // A failed length read leaves its exception pending, and the false goes straight back to the
  // caller.
  if (!JS::GetArrayLength(cx, obj, &length)) return false;
  // A sparse array may claim four billion elements: walking them would hang the frame.
  if (length > scripthost::kMaxArrayLength) return JSB_BINDING_ERROR(cx, "Object must be an array");
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    // A failed element read, such as a throwing getter, is cleared and that element skipped, so
    // one bad element does not fail the whole list.
    if (!JS_GetElement(cx, obj, i, &element)) {
      JS_ClearPendingException(cx);
      continue;
    }
    // Example: ["a", 3, null, "b"] yields {"a", "b"}, keeping index order.
    if (!element.isString()) continue;
    JSStringWrapper text(element.toString(), cx);
    // Appends: whatever *ret already held stays in front of the new strings.
    ret->push_back(text.get());
  }
  return true;
}

bool jsval_to_TTFConfig(JSContext* cx, JS::HandleValue v, TTFConfig* ret, std::string* customGlyphs) {
  // A non-object fails without raising anything here; the natives below turn the false into their
  // own binding error.
  if (!v.isObject()) return false;
  JS::RootedObject obj(cx, &v.toObject());
  JS::RootedValue path(cx), size(cx), outline(cx), glyphs(cx), custom(cx), distance(cx);
  // Every property is read before any conversion. An absent property comes back undefined, which
  // the number conversions below turn into NaN, so a missing fontSize ends as -2147483648.
  if (!JS_GetProperty(cx, obj, "fontFilePath", &path) || !JS_GetProperty(cx, obj, "fontSize", &size) ||
      !JS_GetProperty(cx, obj, "outlineSize", &outline) || !JS_GetProperty(cx, obj, "glyphs", &glyphs) ||
      !JS_GetProperty(cx, obj, "customGlyphs", &custom) || !JS_GetProperty(cx, obj, "distanceFieldEnable", &distance))
    return false;
  double sizeNumber, outlineNumber, glyphsNumber;
  if (!JS::ToNumber(cx, size, &sizeNumber) || !JS::ToNumber(cx, outline, &outlineNumber) ||
      !JS::ToNumber(cx, glyphs, &glyphsNumber))
    return false;
  std::string file, customText;
  if (!jsval_to_std_string(cx, path, &file) || !jsval_to_std_string(cx, custom, &customText)) return false;
  const int32_t collection = truncatedOrMin(glyphsNumber);
  ret->fontFilePath = file;
  // fontSize is a float but still passes through the integer truncation, so 18.75 becomes 18.0.
  ret->fontSize = static_cast<float>(truncatedOrMin(sizeNumber));
  ret->outlineSize = truncatedOrMin(outlineNumber);
  ret->glyphs = static_cast<GlyphCollection>(collection);
  // Script truthiness applies: 0, NaN, the empty string and undefined give false, while the string
  // "false" gives true.
  ret->distanceFieldEnabled = JS::ToBoolean(distance);
  // The custom text is kept only when glyphs names the custom collection and the text is
  // non-empty. Otherwise the pointer is null and the holder is emptied, so no text from an earlier
  // call stays in *customGlyphs.
  if (collection == static_cast<int32_t>(GlyphCollection::CUSTOM) && !customText.empty()) {
    *customGlyphs = std::move(customText);
    // Points into the caller's string, so the configuration is usable only while that string is
    // alive and unchanged. Both natives below keep that string as a local that outlives their
    // engine call.
    ret->customGlyphs = customGlyphs->c_str();
  } else {
    customGlyphs->clear();
    ret->customGlyphs = nullptr;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// cc.FileUtils.prototype

bool js_engine2d_CCFileUtils_getDataFromFile(JSContext* cx, unsigned argc, JS::Value* vp) {
  // Reads the whole file through the singleton and copies its bytes into a new Uint8Array of
  // exactly that length.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  FileUtils* files = thisFileUtils(args);
  if (!files) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  std::string path;
  if (!jsval_to_std_string(cx, args[0], &path)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  const Data data = files->getDataFromFile(path);
  if (data.isNull()) return scripthost::throwError(cx, "get file(%s) data fails", path.c_str());
  // If the array cannot be made, the pending exception is cleared and replaced by the same message
  // as a failed read, so the script sees one kind of error for both.
  JS::RootedObject array(cx, JS_NewUint8Array(cx, data.getSize()));
  if (!array) {
    JS_ClearPendingException(cx);
    return scripthost::throwError(cx, "get file(%s) data fails", path.c_str());
  }
  {
    // The typed-array data pointer is valid only while no collection can run. The copy therefore
    // happens inside this scope, with no script or allocating call between getting the pointer and
    // the memcpy.
    JS::AutoCheckCannotGC nogc;
    bool shared = false;
    uint8_t* bytes = JS_GetUint8ArrayData(array, &shared, nogc);
    std::memcpy(bytes, data.getBytes(), data.getSize());
  }
  args.rval().setObject(*array);
  return true;
}

namespace {
// Shared body of the two getters: the flag picks the resolution order over the search paths, and
// the list comes back as a new script array of strings. Both getters take no arguments.
bool answerStrings(JSContext* cx, unsigned argc, JS::Value* vp, bool resolutions) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  FileUtils* files = thisFileUtils(args);
  if (!files) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 0) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 0);
  args.rval().set(
      std_vector_string_to_jsval(cx, resolutions ? files->getSearchResolutionsOrder() : files->getSearchPaths()));
  return true;
}
// Shared body of the two setters: the single argument must be an array, its non-string entries are
// dropped, and the whole converted list is handed to the singleton in one call.
bool takeStrings(JSContext* cx, unsigned argc, JS::Value* vp, bool resolutions) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  FileUtils* files = thisFileUtils(args);
  if (!files) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  std::vector<std::string> list;
  if (!jsval_to_string_vector(cx, args[0], &list)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  if (resolutions)
    files->setSearchResolutionsOrder(list);
  else
    files->setSearchPaths(list);
  args.rval().setUndefined();
  return true;
}
}  // namespace

bool js_engine2d_CCFileUtils_getSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp) {
  return answerStrings(cx, argc, vp, false);
}
bool js_engine2d_CCFileUtils_getSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp) {
  return answerStrings(cx, argc, vp, true);
}
bool js_engine2d_CCFileUtils_setSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp) {
  return takeStrings(cx, argc, vp, false);
}
bool js_engine2d_CCFileUtils_setSearchResolutionsOrder(JSContext* cx, unsigned argc, JS::Value* vp) {
  return takeStrings(cx, argc, vp, true);
}

bool js_engine2d_FileUtils_createDictionaryWithContentsOfFile(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Here thisFileUtils is only a receiver check. Since it accepts nothing but the singleton,
  // reading through getInstance below reaches the same object.
  if (!thisFileUtils(args)) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  std::string path;
  if (!jsval_to_std_string(cx, args[0], &path)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  const ValueMap map = FileUtils::getInstance()->getValueMapFromFile(path);
  // The property list's map becomes a plain script object through ccvaluemap_to_jsval.
  args.rval().set(ccvaluemap_to_jsval(cx, map));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Shader programs

namespace {
// A null program answers null to the script instead of raising.
bool answerProgram(JSContext* cx, const JS::CallArgs& args, GLProgram* program) {
  args.rval().set(program ? jsb_jsval_for_native<GLProgram>(cx, program) : JS::NullValue());
  return true;
}
// A shader argument that is not a text counts as an empty source.
std::string shaderText(JSContext* cx, JS::HandleValue v) {
  std::string text;
  // A failed conversion yields an empty source rather than an error of the native.
  if (!jsval_to_std_string(cx, v, &text)) text.clear();
  return text;
}
}  // namespace

// Both arguments are shader file names, vertex first. The program is autoreleased before init, so
// the reference taken by new is balanced the same way as in createWithString.
bool js_engine2d_GLProgram_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 2) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 2);
  const std::string vertex = shaderText(cx, args[0]), fragment = shaderText(cx, args[1]);
  auto* program = new GLProgram();
  program->autorelease();
  program->initWithFilenames(vertex, fragment);
  return answerProgram(cx, args, program);
}

bool js_engine2d_GLProgram_createWithString(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 2) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 2);
  const std::string vertex = shaderText(cx, args[0]), fragment = shaderText(cx, args[1]);
  // Autoreleased like create: the script object (and whoever retains the program) keeps it;
  // the reference taken by new would otherwise never be given up.
  auto* program = new GLProgram();
  program->autorelease();
  // Here the arguments are the shader sources themselves, passed on as C strings.
  program->initWithByteArrays(vertex.c_str(), fragment.c_str());
  return answerProgram(cx, args, program);
}

bool js_engine2d_CCGLProgram_getProgram(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  GLProgram* self = thisNative<GLProgram>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 0) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 0);
  // Answers the GL name of the program as an unsigned script number.
  args.rval().set(uint32_to_jsval(cx, self->getProgram()));
  return true;
}

bool js_engine2d_CCGLProgram_setUniformLocationWith4f(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  GLProgram* self = thisNative<GLProgram>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  args.rval().setUndefined();
  // Only two to five arguments do anything: one location plus one to four floats. Any other count
  // is a silent no-op that still answers undefined.
  if (argc < 2 || argc > 5) return true;
  int32_t location;
  // Zero-filled so the unused trailing slots are defined; the chosen setter reads only the first
  // argc-1 of them.
  float f[4] = {0.f, 0.f, 0.f, 0.f};
  if (!jsval_to_int32(cx, args[0], &location)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  for (unsigned i = 1; i < argc; ++i) {
    double d;
    if (!JS::ToNumber(cx, args[i], &d)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
    f[i - 1] = scripthost::narrowToFloat(d);
  }
  // The argument count picks the width. Example: (loc, 0.5, 1) has argc 3, fills f[0]=0.5 and
  // f[1]=1, and calls setUniformLocationWith2f. The default branch is reached only with argc 5,
  // because of the bound checked above.
  switch (argc) {
    case 2: self->setUniformLocationWith1f(location, f[0]); break;
    case 3: self->setUniformLocationWith2f(location, f[0], f[1]); break;
    case 4: self->setUniformLocationWith3f(location, f[0], f[1], f[2]); break;
    default: self->setUniformLocationWith4f(location, f[0], f[1], f[2], f[3]); break;
  }
  return true;
}

bool js_engine2d_GLProgramState_setUniformVec4(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  GLProgramState* self = thisNative<GLProgramState>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "js_engine2d_GLProgramState_setUniformVec4 : Invalid Native Object");
  if (argc == 2) {
    Vec4 value;
    // A number is a location (what getUniformLocation answers); only a text names a uniform.
    // Taking a number as a name would look up a uniform called "3", which GLSL cannot declare.
    if (args[0].isString()) {
      std::string name;
      // The name and the value must both convert; any failure falls through to the error after the
      // block.
      if (jsval_to_std_string(cx, args[0], &name) && jsval_to_vector4(cx, args[1], &value)) {
        self->setUniformVec4(name, value);
        args.rval().setUndefined();
        return true;
      }
    } else {
      int32_t location;
      if (jsval_to_int32(cx, args[0], &location) && jsval_to_vector4(cx, args[1], &value)) {
        self->setUniformVec4(static_cast<int>(location), value);
        args.rval().setUndefined();
        return true;
      }
    }
  }
  // Every failure of this native ends in this wrong-number message, including a bad name, location
  // or vector given with the right count.
  return scripthost::throwError(
      cx, "js_engine2d_GLProgramState_setUniformVec4 : wrong number of arguments: %d, was expecting %d", argc, 2);
}

bool js_engine2d_GLProgramState_setVertexAttribPointer(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  GLProgramState* self = thisNative<GLProgramState>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "js_engine2d_GLProgramState_setVertexAttribPointer : Invalid Native Object");
  if (argc != 6)
    return scripthost::throwError(
        cx, "js_engine2d_GLProgramState_setVertexAttribPointer : wrong number of arguments: %d, was expecting %d", argc,
        6);
  std::string name;
  int32_t size, stride, offset;
  uint32_t type;
  // Read as a 16-bit value and narrowed to 8 bits at the call; 0 and 1 pass unchanged.
  unsigned short normalized;
  if (!jsval_to_std_string(cx, args[0], &name) || !jsval_to_int32(cx, args[1], &size) ||
      !jsval_to_uint32(cx, args[2], &type) || !jsval_to_ushort(cx, args[3], &normalized) ||
      !jsval_to_int32(cx, args[4], &stride) || !jsval_to_int32(cx, args[5], &offset))
    return JSB_BINDING_ERROR(cx, "js_engine2d_GLProgramState_setVertexAttribPointer : Error processing arguments");
  // A script number is never an address: it counts only as an offset into the array buffer that
  // is bound now (the state binds that buffer again when it draws). Without one, GL would read
  // client memory at that number.
  GLint buffer = 0;
  // Asks GL for the current array buffer binding, so this needs a current GL context on the
  // calling thread. A result of 0 means no buffer is bound.
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  if (buffer == 0 || offset < 0) {
    engine2d::log("setVertexAttribPointer: offset %d refused: it counts from 0 in a bound array buffer", offset);
    return JSB_BINDING_ERROR(cx, "js_engine2d_GLProgramState_setVertexAttribPointer : Error processing arguments");
  }
  self->setVertexAttribPointer(name, size, type, static_cast<uint8_t>(normalized), stride,
                               reinterpret_cast<void*>(static_cast<std::uintptr_t>(offset)));
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_ccGLEnableVertexAttribs(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  uint32_t flags;
  if (!jsval_to_uint32(cx, args[0], &flags)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  // The flags go to the GL state cache as one bitmask, unchanged.
  GL::enableVertexAttribs(flags);
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_CCTexture2D_setTexParameters(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Texture2D* self = thisNative<Texture2D>(args);
  if (!self) return scripthost::throwError(cx, "Invalid Native Object");
  if (argc != 4) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 4);
  // The four values go into TexParams in argument order. A conversion failure of any one of them
  // leaves the texture untouched.
  uint32_t values[4];
  for (unsigned i = 0; i < 4; ++i)
    if (!jsval_to_uint32(cx, args[i], &values[i])) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  self->setTexParameters(Texture2D::TexParams{values[0], values[1], values[2], values[3]});
  args.rval().setUndefined();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Labels

bool js_engine2d_Label_createWithTTF(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc < 2 || argc > 4)
    return scripthost::throwError(cx, "js_engine2d_Label_createWithTTF : wrong number of arguments");
  // The form the game's scripts also use: (text, font file, size).
  if (argc == 3 && args[0].isString()) {
    std::string text, font;
    double size;
    if (!jsval_to_std_string(cx, args[0], &text) || !jsval_to_std_string(cx, args[1], &font) ||
        !JS::ToNumber(cx, args[2], &size))
      return JSB_BINDING_ERROR(cx, "js_engine2d_Label_createWithTTF : Error processing arguments");
    Label* label = Label::createWithTTF(text, font, scripthost::narrowToFloat(size));
    // A label that could not be made answers null.
    args.rval().set(label ? jsb_jsval_for_native<Label>(cx, label) : JS::NullValue());
    return true;
  }
  TTFConfig config;
  // custom holds the glyph text that config.customGlyphs points into, so it must stay alive until
  // createWithTTF below has used the configuration.
  std::string custom, text;
  // Alignment and width default to 0 when their arguments are omitted; alignment is cast to
  // TextHAlignment as given.
  int32_t alignment = 0, width = 0;
  if (!jsval_to_TTFConfig(cx, args[0], &config, &custom) || !jsval_to_std_string(cx, args[1], &text) ||
      (argc >= 3 && !jsval_to_int32(cx, args[2], &alignment)) || (argc == 4 && !jsval_to_int32(cx, args[3], &width)))
    return JSB_BINDING_ERROR(cx, "js_engine2d_Label_createWithTTF : Error processing arguments");
  Label* label = Label::createWithTTF(config, text, static_cast<TextHAlignment>(alignment), width);
  args.rval().set(label ? jsb_jsval_for_native<Label>(cx, label) : JS::NullValue());
  return true;
}

bool js_engine2d_Label_setTTFConfig(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Label* self = thisNative<Label>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "js_engine2d_Label_setTTFConfig : Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "js_engine2d_Label_setTTFConfig : wrong number of arguments");
  TTFConfig config;
  // The same lifetime rule as in createWithTTF applies: config points into custom until
  // setTTFConfig returns.
  std::string custom;
  if (!args[0].isObject() || !jsval_to_TTFConfig(cx, args[0], &config, &custom))
    return JSB_BINDING_ERROR(cx, "js_engine2d_Label_setTTFConfig : Error processing arguments");
  self->setTTFConfig(config);
  args.rval().setUndefined();
  return true;
}
