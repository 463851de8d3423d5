// Hand-written natives of render textures (saving with the argument forms scripts use and a
// completion callback), cameras (frustum test, unprojection), draw nodes (polygons from a
// script array) and tile layers (tile flags, the whole tile array).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <js/Array.h>
#include <js/String.h>  // JS_EnsureLinearString, JS::GetLinearStringCharAt
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/experimental/TypedData.h>

#include "bindings/jsb_binder.h"
#include "engine/renderer/Camera.h"
#include "engine/renderer/DrawNode.h"
#include "engine/renderer/RenderTexture.h"
#include "engine/renderer/TMXLayer.h"
#include "manual/ScriptingCore.h"
#include "manual/core/jsb_assets_manual.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"

namespace {

using namespace engine2d;

// Unlike the node natives' helper, this checks that `this` is an object before asking the binder.
// A primitive `this` therefore gives null and the caller's invalid-object error.
template <class T>
T* thisNative(const JS::CallArgs& args) {
  return args.thisv().isObject() ? jsb::nativeOf<T>(&args.thisv().toObject()) : nullptr;
}

using SaveCallback = std::function<void(RenderTexture*, const std::string&)>;

// The script function called once the file is written, with (render texture, path) and the
// render texture's script object as `this`. The wrapper lives as long as the engine keeps the
// callback.
SaveCallback saveCallback(JSContext* cx, JS::HandleObject self, JS::HandleValue function) {
  // Any value that is not a function gives an empty std::function.
  if (!function.isObject() || !JS_ObjectIsFunction(&function.toObject())) return nullptr;
  // The wrapper is held by a shared_ptr because std::function copies its target. Every copy of the
  // lambda then shares one wrapper, which is freed with the last copy.
  std::shared_ptr<JSFunctionWrapper> wrapper(new JSFunctionWrapper(cx, self, function));
  return [wrapper](RenderTexture* texture, const std::string& path) {
    // The context of the call, not of the save: the host may have restarted in between (the
    // wrapper then calls nothing).
    ScriptingCore* core = ScriptingCore::getInstance();
    JSContext* cx = core->getContext();
    // With no context or global, the callback returns without calling script.
    if (!cx || !core->getGlobalObject()) return;
    JS::RootedObject global(cx, core->getGlobalObject());
    // Enters the global's realm before creating the argument values.
    JSAutoRealm realm(cx, global);
    JS::RootedValueArray<2> argv(cx);
    // A null texture is passed to the script as null rather than as a wrapper.
    argv[0].set(texture ? jsb_jsval_for_native<RenderTexture>(cx, texture) : JS::NullValue());
    argv[1].set(std_string_to_jsval(cx, path));
    JS::RootedValue result(cx);
    // Only a failure that left an exception pending is reported. The function's return value is
    // not used.
    if (!wrapper->call(2, argv.begin(), &result) && JS_IsExceptionPending(cx))
      ScriptingCore::reportPendingException(cx);
  };
}

// A file name as its code units spell it: a lone surrogate becomes its own three bytes (which
// are no UTF-8, so the save refuses the name) instead of U+FFFD, which would let "\ud800.png"
// and "\ufffd.png" overwrite one file.
bool fileNameOf(JSContext* cx, JS::HandleValue value, std::string* out) {
  // Values that are not strings go through the ordinary string conversion. Only actual strings get
  // the code-unit walk below.
  if (!value.isString()) return jsval_to_std_string(cx, value, out);
  JS::RootedString text(cx, value.toString());
  // The string is made linear so that its units can be read by index; null means this failed.
  JSLinearString* linear = JS_EnsureLinearString(cx, text);
  if (!linear) return false;
  const std::size_t length = JS::GetLinearStringLength(linear);
  out->clear();
  // Encodes one code point as standard UTF-8, one to four bytes. Example: U+00E9 gives 0xC3 0xA9.
  auto put = [out](uint32_t c) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t unit = JS::GetLinearStringCharAt(linear, i);
    // A high surrogate followed by a low one is joined into one code point. The i + 1 < length
    // test keeps the second read in range.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
      const char16_t low = JS::GetLinearStringCharAt(linear, i + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // written as four bytes.
        put(0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Any other unit, lone surrogates included, is encoded as its own value.
    put(unit);
  }
  return true;
}

}  // namespace

// Takes one to four arguments: a name, then a format or an is-RGBA flag, a flag, and a callback,
// in the combinations below. Returns the engine's result as a boolean.
bool js_engine2d_RenderTexture_saveToFile(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  RenderTexture* self = thisNative<RenderTexture>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "js_engine2d_RenderTexture_saveToFile : Invalid Native Object");
  const char* countMessage = "js_engine2d_RenderTexture_saveToFile : wrong number of arguments";
  if (argc < 1 || argc > 4) return scripthost::throwError(cx, "%s", countMessage);
  std::string name;
  // A name that cannot be converted is reported with the same count message.
  if (!fileNameOf(cx, args[0], &name)) return scripthost::throwError(cx, "%s", countMessage);
  // The rooted `this` becomes the callback's `this` in each form that takes a callback.
  JS::RootedObject thisObj(cx, &args.thisv().toObject());
  bool saved = false;
  // Name only: the name is passed with true as the second argument.
  if (argc == 1) {
    saved = self->saveToFile(name, true);
  } else if (argc == 2 && args[1].isObject() && JS_ObjectIsFunction(&args[1].toObject())) {
    // (name, callback): saved as RGBA, and the callback is called, as the three- and four-argument
    // forms call theirs.
    saved = self->saveToFile(name, true, saveCallback(cx, thisObj, args[1]));
  } else {
    // The second argument is tried as an int32 format. If the conversion fails, any exception it
    // left is cleared and the argument is read as a flag instead.
    int32_t format = 0;
    const bool isFormat = jsval_to_int32(cx, args[1], &format);
    if (!isFormat) JS_ClearPendingException(cx);
    // The cast has no range check. imageFormat is used only on paths where isFormat is true.
    const auto imageFormat = static_cast<Image::Format>(format);
    if (argc == 2) {
      // Two arguments: a format saves with true as the flag; otherwise the argument's truthiness
      // is the flag.
      saved = isFormat ? self->saveToFile(name, imageFormat, true) : self->saveToFile(name, JS::ToBoolean(args[1]));
    } else if (argc == 3) {
      // Checks whether the third argument is a function, to decide between the callback forms and
      // the format-and-flag form.
      const bool functionLast = args[2].isObject() && JS_ObjectIsFunction(&args[2].toObject());
      if (!isFormat) {
        saved = self->saveToFile(name, JS::ToBoolean(args[1]), saveCallback(cx, thisObj, args[2]));
      } else if (functionLast && args[1].isBoolean()) {
        // (name, is-RGBA flag, callback): a flag is not a format, and the callback is kept.
        saved = self->saveToFile(name, args[1].toBoolean(), saveCallback(cx, thisObj, args[2]));
      } else if (functionLast) {
        // (name, format, callback): saved as RGBA, the callback kept.
        saved = self->saveToFile(name, imageFormat, true, saveCallback(cx, thisObj, args[2]));
      } else {
        // Three arguments with a format and no callback last: the third argument's truthiness is
        // the flag.
        saved = self->saveToFile(name, imageFormat, JS::ToBoolean(args[2]));
      }
    } else {
      // Four arguments need a numeric format; otherwise the count message is thrown.
      if (!isFormat) return scripthost::throwError(cx, "%s", countMessage);
      // Four arguments: name, format, flag taken from the third argument's truthiness, and a
      // callback from the fourth.
      saved = self->saveToFile(name, imageFormat, JS::ToBoolean(args[2]), saveCallback(cx, thisObj, args[3]));
    }
  }
  args.rval().setBoolean(saved);
  return true;
}

// Expects one object whose min and max properties are vectors. Builds an axis-aligned box from
// them and returns the camera's visibility test as a boolean.
bool js_engine2d_Camera_isVisibleInFrustum(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Camera* self = thisNative<Camera>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "js_engine2d_Camera_isVisibleInFrustum : Invalid Native Object");
  if (argc != 1)
    return scripthost::throwError(
        cx, "js_engine2d_Camera_isVisibleInFrustum : wrong number of arguments: %d, was expecting %d", argc, 1);
  Vec3 min, max;
  bool ok = args[0].isObject();
  if (ok) {
    JS::RootedObject box(cx, &args[0].toObject());
    JS::RootedValue minValue(cx), maxValue(cx);
    // The chain stops at the first failure, so later properties are neither read nor converted.
    ok = JS_GetProperty(cx, box, "min", &minValue) && JS_GetProperty(cx, box, "max", &maxValue) &&
         jsval_to_vector3(cx, minValue, &min) && jsval_to_vector3(cx, maxValue, &max);
  }
  if (!ok) return JSB_BINDING_ERROR(cx, "js_engine2d_Camera_isVisibleInFrustum : Error processing arguments");
  const AABB aabb(min, max);
  args.rval().setBoolean(self->isVisibleInFrustum(&aabb));
  return true;
}

// With two arguments, a viewport size and a source point go to the overload that writes into
// result. With one argument, the point goes to the overload that returns it. Either way, the
// result is returned as a vector value.
bool js_engine2d_Camera_unproject(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Camera* self = thisNative<Camera>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "js_engine2d_Camera_unproject : Invalid Native Object");
  Vec3 source, result;
  if (argc == 2) {
    Size viewport;
    if (!jsval_to_ccsize(cx, args[0], &viewport) || !jsval_to_vector3(cx, args[1], &source))
      return JSB_BINDING_ERROR(cx, "js_engine2d_Camera_unproject : Error processing arguments");
    self->unproject(viewport, &source, &result);
  } else if (argc == 1) {
    if (!jsval_to_vector3(cx, args[0], &source))
      return JSB_BINDING_ERROR(cx, "js_engine2d_Camera_unproject : Error processing arguments");
    result = self->unproject(source);
  } else {
    return scripthost::throwError(cx, "js_engine2d_Camera_unproject : wrong number of arguments: %d, was expecting %d",
                                  argc, 2);
  }
  args.rval().set(vector3_to_jsval(cx, result));
  return true;
}

bool js_engine2d_CCDrawNode_drawPolygon(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  DrawNode* self = thisNative<DrawNode>(args);
  if (!self) return scripthost::throwError(cx, "Invalid Native Object");
  if (argc != 4) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 4);
  JS::RootedObject array(cx);
  bool isArray = false;
  // JS_ValueToObject also boxes primitives, so it is the IsArrayObject test that rejects them.
  if (!JS_ValueToObject(cx, args[0], &array) || !array || !JS::IsArrayObject(cx, array, &isArray) || !isArray)
    return JSB_BINDING_ERROR(cx, "Vertex should be anArray object");
  Color4F fill, border;
  double width;
  if (!jsval_to_cccolor4f(cx, args[1], &fill) || !JS::ToNumber(cx, args[2], &width) ||
      !jsval_to_cccolor4f(cx, args[3], &border))
    return JSB_BINDING_ERROR(cx, "Error parsing arguments");
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  // The buffer grows with the points actually read: a claimed length (a sparse array, or one
  // whose length was set by hand) never decides how much is allocated.
  std::vector<Vec2> points;
  // The reserve is capped at 1024. Example: a length of 10 reserves 10, while a length of
  // 1,000,000 reserves 1024 and the vector grows only as points are pushed.
  points.reserve(length < 1024u ? length : 1024u);
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    // A failed element read or conversion stops the call before any drawing happens.
    if (!JS_GetElement(cx, array, i, &element)) return JSB_BINDING_ERROR(cx, "JS_GetElement fails.");
    Vec2 point;
    if (!jsval_to_vector2(cx, element, &point)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
    points.push_back(point);
  }
  // An empty array passes nullptr and a count of 0.
  self->drawPolygon(points.empty() ? nullptr : points.data(), static_cast<int>(points.size()), fill,
                    scripthost::narrowToFloat(width), border);
  args.rval().setUndefined();
  return true;
}

// Takes one position. A position that fails to convert is replaced by (0, 0), with its exception
// cleared, so such calls still return a flags number.
bool js_engine2d_TMXLayer_getTileFlagsAt(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  TMXLayer* self = thisNative<TMXLayer>(args);
  if (!self) return scripthost::throwError(cx, "Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments");
  Vec2 position;
  if (!jsval_to_vector2(cx, args[0], &position)) {
    JS_ClearPendingException(cx);
    position = Vec2(0.f, 0.f);
  }
  // Zero-initialised, so the result is 0 whenever getTileGIDAt sets no flags.
  TMXTileFlags flags = static_cast<TMXTileFlags>(0);
  self->getTileGIDAt(position, &flags);  // a position outside the layer gives no flags
  args.rval().set(uint32_to_jsval(cx, static_cast<uint32_t>(flags)));
  return true;
}

// Same native under the second script name; all behaviour is shared.
bool js_engine2d_CCTMXLayer_getTileFlagsAt(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_engine2d_TMXLayer_getTileFlagsAt(cx, argc, vp);
}

// Takes no arguments. Returns a Uint32Array copy of the layer's tile values, holding width times
// height entries capped at the tile count.
bool js_engine2d_CCTMXLayer_getTiles(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  TMXLayer* self = thisNative<TMXLayer>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 0) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 0);
  const Size size = self->getLayerSize();
  // Example: a 10 by 8 layer gives 80 entries; if the layer holds 60 tiles, the next line lowers
  // the count to 60.
  std::size_t count = static_cast<std::size_t>(size.width * size.height);
  // Never more than the layer holds.
  if (count > self->getTileCount()) count = self->getTileCount();
  JS::RootedObject array(cx, JS_NewUint32Array(cx, count));
  if (!array) {
    // An allocation failure's pending exception is replaced by a plain script error.
    JS_ClearPendingException(cx);
    return scripthost::throwError(cx, "Can't allocate enough memory.");
  }
  // An empty layer skips the data access and returns a zero-length array.
  if (count > 0) {
    // No collection may run while the raw data pointer is held. The copy reads count values from
    // the layer's tile buffer.
    JS::AutoCheckCannotGC nogc;
    bool shared = false;
    uint32_t* data = JS_GetUint32ArrayData(array, &shared, nogc);
    std::memcpy(data, self->getTiles(), count * sizeof(uint32_t));
  }
  args.rval().setObject(*array);
  return true;
}
