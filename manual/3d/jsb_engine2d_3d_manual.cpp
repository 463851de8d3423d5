/*
 * Adds hand-written script natives for 3D classes beside the bound ones: Sprite3D.createAsync,
 * Terrain.create, and getAABB, getMeshVertexAttribute and setTexParameters on their prototypes,
 * plus the TerrainData and DetailMap converters. jsb_register_3d_manual installs them read-only
 * and permanent, on objects that the jsb namespace and the type registry already hold, and skips
 * any that are absent. createAsync wraps the script callback and its parameter. completeAsync
 * later calls that callback with the loaded sprite's script object, but only if the context
 * generation captured at the call still matches. Terrain.create runs its argument through
 * jsval_to_TerrainData, which reads each detail map through jsval_to_DetailMap.
 */
#include "manual/3d/jsb_engine2d_3d_manual.h"

#include <algorithm>
#include <memory>
#include <string>

#include <js/Array.h>
#include <js/Conversions.h>  // JS::ToNumber

#include "bindings/jsb_binder.h"
#include "engine/Log.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"

using namespace engine2d;

namespace {

// The callback parameter of one createAsync call, rooted while the load holds it. The load's
// callable owns it, so a load that is dropped without completing frees it too.
struct RootedCallbackParam {
  // Registers the address of value as a named root, so the parameter stays alive and traced while
  // a load holds it. Because the root is tied to that address, the holder is reached only through
  // the shared_ptr made in createAsync.
  RootedCallbackParam(JSContext* cx, JS::HandleValue v) : context(cx), value(v) {
    scripthost::addNamedValueRoot(&value, "RootedCallbackParam");
  }
  // Unregisters the same address when the last copy of the shared_ptr goes away.
  ~RootedCallbackParam() { scripthost::removeValueRoot(&value); }
  JSContext* context;
  JS::Heap<JS::Value> value;
};

// Called by the load's callable with the raw holder pointer that was given to
// Sprite3D::createAsync; the callable's own shared_ptr copy keeps that holder alive for the call.
void completeAsync(const std::shared_ptr<JSFunctionWrapper>& wrapper, std::uint64_t generation, Sprite3D* sprite,
                   void* param) {
  auto* holder = static_cast<RootedCallbackParam*>(param);
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  // A load that completes after the runtime was shut down or restarted calls nothing.
  if (!cx || !core->getGlobalObject() || core->getContextGeneration() != generation) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  // Enters the main global's realm before any value is made for the call.
  JSAutoRealm realm(cx, global);
  JS::RootedValueArray<2> argv(cx);
  // The first argument is the sprite's script object when a proxy is returned for it, null when
  // that proxy has no object, and undefined when the load gave no sprite or no proxy was returned.
  if (JSProxyEntry* proxy = sprite ? jsb_proxy_for_native<Sprite3D>(cx, sprite) : nullptr) {
    argv[0].set(proxy->obj ? JS::ObjectValue(*proxy->obj) : JS::NullValue());
  } else {
    argv[0].setUndefined();
  }
  // A null param gives undefined.
  argv[1].set(holder ? holder->value.get() : JS::UndefinedValue());
  JS::RootedValue result(cx);
  // The wrapper calls with the target given at createAsync; a throwing callback is reported here,
  // because there is no caller left to return the error to.
  if (!wrapper->call(2, argv.begin(), &result)) ScriptingCore::reportPendingException(cx);
}

// Accepts (model, callback, target, param) or (model, texture, callback, target[, param]); at is
// the index of the callback. ("m.c3b", cb, t, p) gives textured false, at 1 and param args[3].
// ("m.c3b", "t.png", cb, t) gives at 2 and param undefined, since 4 < 4 fails. Five arguments
// always take the textured form, with param args[4].
bool js_engine2d_Sprite3D_createAsync(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 4 && argc != 5) return scripthost::throwError(cx, "wrong number of arguments");
  std::string model, texture;
  (void)jsval_to_std_string(cx, args[0], &model);
  // (model, texture, callback, target) is the textured form without its parameter: a string
  // second argument is the texture, whatever the count.
  const bool textured = argc == 5 || args[1].isString();
  if (textured) (void)jsval_to_std_string(cx, args[1], &texture);
  const unsigned at = textured ? 2 : 1;
  JS::HandleValue callback = args[at];
  JS::HandleValue target = args[at + 1];
  if (!callback.isObject() || !JS_ObjectIsFunction(&callback.toObject()))
    return scripthost::throwError(cx, "jsb.Sprite3D.createAsync: argument %u (callback) is not a function", at + 1);
  // The target may be an object or null/undefined; null and undefined reach the wrapper as a null
  // object.
  if (!target.isObject() && !target.isNullOrUndefined()) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  auto wrapper = std::make_shared<JSFunctionWrapper>(cx, target.isObject() ? &target.toObject() : nullptr, callback);
  auto holder = std::make_shared<RootedCallbackParam>(cx, at + 2 < argc ? args[at + 2] : JS::UndefinedHandleValue);
  // Captured now so that completeAsync can tell whether the context it finds is the one this call
  // ran in.
  const std::uint64_t generation = ScriptingCore::getInstance()->getContextGeneration();
  // The holder goes with the callable, once the completion has run (or the load was dropped).
  auto done = [wrapper, holder, generation](Sprite3D* sprite, void* param) {
    completeAsync(wrapper, generation, sprite, param);
  };
  if (textured) {
    Sprite3D::createAsync(model, texture, done, holder.get());
  } else {
    Sprite3D::createAsync(model, done, holder.get());
  }
  // The sprite reaches script only through the callback; the call itself returns undefined.
  args.rval().setUndefined();
  return true;
}

// Thin wrapper over JS_GetProperty; a missing property yields undefined and still succeeds.
bool readProperty(JSContext* cx, JS::HandleObject obj, const char* name, JS::MutableHandleValue out) {
  return JS_GetProperty(cx, obj, name, out);
}

// Takes (data) or (data, crackFixedType). crackFixedType defaults to INCREASE_LOWER and is cast to
// the enum as given.
bool js_engine2d_Terrain_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1 && argc != 2) return scripthost::throwError(cx, "wrong number of arguments");
  Terrain::TerrainData data;
  std::string alphaMap;
  // alphaMap is the storage that data.alphaMap points into, so it lives in this frame and stays
  // alive across Terrain::create.
  bool ok = jsval_to_TerrainData(cx, args[0], &data, &alphaMap);
  int32_t crackFixedType = static_cast<int32_t>(Terrain::CrackFixedType::INCREASE_LOWER);
  // The second argument is converted only when it is present and the record converted.
  if (ok && argc == 2) ok = jsval_to_int32(cx, args[1], &crackFixedType);
  if (!ok) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  // The terrain copies the record and its alpha-map text: nothing is left to free.
  Terrain* terrain = Terrain::create(data, static_cast<Terrain::CrackFixedType>(crackFixedType));
  args.rval().set(jsb_jsval_for_native<Terrain>(cx, terrain));
  return true;
}

// Returns the sprite's bounding box as {min, max}, each converted by vector3_to_jsval; both
// properties are enumerable and cannot be deleted.
bool js_engine2d_Sprite3D_getAABB(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* sprite = args.thisv().isObject() ? jsb::nativeOf<Sprite3D>(&args.thisv().toObject()) : nullptr;
  if (!sprite) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 0) return scripthost::throwError(cx, "wrong number of arguments");
  const AABB box = sprite->getAABB();
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  // A failed allocation returns false with the engine's exception left pending.
  if (!obj) return false;
  JS::RootedValue min(cx, vector3_to_jsval(cx, box._min));
  JS::RootedValue max(cx, vector3_to_jsval(cx, box._max));
  if (!JS_DefineProperty(cx, obj, "min", min, JSPROP_ENUMERATE | JSPROP_PERMANENT) ||
      !JS_DefineProperty(cx, obj, "max", max, JSPROP_ENUMERATE | JSPROP_PERMANENT))
    return JSB_BINDING_ERROR(cx, "Error processing arguments");
  args.rval().setObject(*obj);
  return true;
}

bool js_engine2d_Mesh_getMeshVertexAttribute(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* mesh = args.thisv().isObject() ? jsb::nativeOf<Mesh>(&args.thisv().toObject()) : nullptr;
  if (!mesh) return JSB_BINDING_ERROR(cx, "js_engine2d_3d_Mesh_getMeshVertexAttribute : Invalid Native Object");
  if (argc != 1)
    return scripthost::throwError(
        cx, "js_engine2d_3d_Mesh_getMeshVertexAttribute : wrong number of arguments: %d, was expecting %d", argc, 1);
  int32_t index = 0;
  if (!jsval_to_int32(cx, args[0], &index))
    return JSB_BINDING_ERROR(cx, "js_engine2d_3d_Mesh_getMeshVertexAttribute : Error processing arguments");
  // The index goes to Mesh::getMeshVertexAttribute as converted, and the result is turned into a
  // script value by meshVertexAttrib_to_jsval.
  args.rval().set(meshVertexAttrib_to_jsval(cx, mesh->getMeshVertexAttribute(index)));
  return true;
}

// Takes four unsigned integers in TexParams field order.
bool js_engine2d_CCTextureCube_setTexParameters(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* cube = args.thisv().isObject() ? jsb::nativeOf<TextureCube>(&args.thisv().toObject()) : nullptr;
  if (!cube) return scripthost::throwError(cx, "Invalid Native Object");
  if (argc != 4) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 4);
  uint32_t values[4] = {0, 0, 0, 0};
  bool ok = true;
  // Every argument is converted even after one fails, because the conversion is written before &&
  // ok. For example, a bad second argument still leaves values[2] and values[3] read before the
  // call is rejected.
  for (unsigned i = 0; i < 4; ++i) ok = jsval_to_uint32(cx, args[i], &values[i]) && ok;
  if (!ok) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  cube->setTexParameters(TextureCube::TexParams{values[0], values[1], values[2], values[3]});
  args.rval().setUndefined();
  return true;
}

// Read-only and permanent: scripts can neither overwrite nor delete the natives defined with these
// flags.
constexpr unsigned kAttrs = JSPROP_READONLY | JSPROP_PERMANENT;

// Returns parent[name] when it is an object, else null. A null parent, a failed lookup (whose
// exception stays pending) and a non-object value all give null. Callers root the result at once.
JSObject* objectProperty(JSContext* cx, JS::HandleObject parent, const char* name) {
  JS::RootedValue v(cx);
  if (!parent || !JS_GetProperty(cx, parent, name, &v) || !v.isObject()) return nullptr;
  return &v.toObject();
}

// Finds the prototype registered for T by its typeid name and defines the native there; a type
// that was never registered, or that has no prototype, is skipped without error.
template <class T>
void defineOnPrototype(JSContext* cx, const char* name, JSNative native, unsigned nargs) {
  JSTypeClass* type = jsb_find_type_class(typeid(T).name());
  if (!type || !type->proto) return;
  JS::RootedObject proto(cx, type->proto);
  scripthost::defineHeldFunction(cx, proto, name, native, nargs, kAttrs);
}

}  // namespace

bool jsval_to_DetailMap(JSContext* cx, JS::HandleValue v, Terrain::DetailMap* out) {
  if (!v.isObject()) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  JS::RootedObject obj(cx, &v.toObject());
  JS::RootedValue file(cx), size(cx);
  std::string fileText;
  double sizeNumber = 0;
  if (!readProperty(cx, obj, "file", &file) || !readProperty(cx, obj, "size", &size) ||
      !jsval_to_std_string(cx, file, &fileText) || !JS::ToNumber(cx, size, &sizeNumber))
    return JSB_BINDING_ERROR(cx, "Error processing arguments");
  out->file = fileText;
  out->size = scripthost::narrowToFloat(sizeNumber);
  return true;
}

// Every field is read and converted before anything is written, so a failed conversion leaves *out
// and *alphaMapStorage as they were.
bool jsval_to_TerrainData(JSContext* cx, JS::HandleValue v, Terrain::TerrainData* out, std::string* alphaMapStorage) {
  if (!v.isObject()) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  JS::RootedObject obj(cx, &v.toObject());
  JS::RootedValue heightMap(cx), alphaMap(cx), chunkSize(cx), mapHeight(cx), mapScale(cx), detailMap(cx);
  std::string heightText, alphaText;
  Size chunk;
  double scale = 0, height = 0;
  const bool ok = readProperty(cx, obj, "heightMap", &heightMap) && readProperty(cx, obj, "alphaMap", &alphaMap) &&
                  readProperty(cx, obj, "chunkSize", &chunkSize) && readProperty(cx, obj, "mapHeight", &mapHeight) &&
                  readProperty(cx, obj, "mapScale", &mapScale) && readProperty(cx, obj, "detailMap", &detailMap) &&
                  jsval_to_std_string(cx, heightMap, &heightText) && jsval_to_std_string(cx, alphaMap, &alphaText) &&
                  jsval_to_ccsize(cx, chunkSize, &chunk) && JS::ToNumber(cx, mapScale, &scale) &&
                  JS::ToNumber(cx, mapHeight, &height);
  if (!ok) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  *alphaMapStorage = alphaText;
  out->heightMap = heightText;
  out->alphaMap = alphaMapStorage->c_str();
  out->chunkSize = chunk;
  out->mapHeight = scripthost::narrowToFloat(height);
  out->mapScale = scripthost::narrowToFloat(scale);
  // skirtHeightRatio is not read from the script; it is always set to 1.
  out->skirtHeightRatio = 1.f;
  uint32_t length = 0;
  JS::RootedObject details(cx, detailMap.isObject() ? &detailMap.toObject() : nullptr);
  // A missing or non-array detailMap, or a failed length read, means no detail maps rather than an
  // error; the clear drops any exception that the length read left.
  if (!details || !JS::GetArrayLength(cx, details, &length)) {
    JS_ClearPendingException(cx);
    length = 0;
  }
  // The record has four slots: further detail maps are left out.
  if (length > static_cast<uint32_t>(Terrain::kMaxDetailMaps)) {
    // For example, an array longer than kMaxDetailMaps gives this log and is cut to
    // kMaxDetailMaps; the extra elements are never read.
    engine2d::log("jsval_to_TerrainData: %u detail maps, only the first %d are used", length, Terrain::kMaxDetailMaps);
    length = Terrain::kMaxDetailMaps;
  }
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    // Reset first, so a failed element leaves a default map rather than whatever out held before.
    out->detailMaps[i] = Terrain::DetailMap();
    // An element that does not convert is logged and keeps the default detail map; the record
    // is still taken, so its error must not stay pending.
    if (!JS_GetElement(cx, details, i, &element) || !jsval_to_DetailMap(cx, element, &out->detailMaps[i]))
      JS_ClearPendingException(cx);
  }
  // Counts converted and defaulted elements alike, so it equals the clamped array length.
  out->detailMapCount = static_cast<int>(length);
  return true;
}

// Installs the natives on the jsb namespace. createAsync and Terrain.create go only onto Sprite3D
// and Terrain objects that jsb already holds, while the prototype methods need the types' registry
// entries.
void jsb_register_3d_manual(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject ns(cx);
  if (!getOrCreateNamespaceObject(cx, global, "jsb", &ns)) {
    ScriptingCore::reportPendingException(cx);
    return;
  }
  JS::RootedObject sprite(cx, objectProperty(cx, ns, "Sprite3D"));
  if (sprite) scripthost::defineHeldFunction(cx, sprite, "createAsync", js_engine2d_Sprite3D_createAsync, 4, kAttrs);
  JS::RootedObject terrain(cx, objectProperty(cx, ns, "Terrain"));
  if (terrain) scripthost::defineHeldFunction(cx, terrain, "create", js_engine2d_Terrain_create, 2, kAttrs);
  defineOnPrototype<Sprite3D>(cx, "getAABB", js_engine2d_Sprite3D_getAABB, 0);
  defineOnPrototype<Mesh>(cx, "getMeshVertexAttribute", js_engine2d_Mesh_getMeshVertexAttribute, 1);
  defineOnPrototype<TextureCube>(cx, "setTexParameters", js_engine2d_CCTextureCube_setTexParameters, 4);
  // Reports once, at the end, any exception left by the lookups and definitions above, none of
  // which stops the rest.
  ScriptingCore::reportPendingException(cx);
}
