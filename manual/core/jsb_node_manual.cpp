/*
 * Script-callable natives for nodes, layers, scenes, clipping nodes, grids, sprites and sprite
 * batch nodes. Each one finds the native object behind `this` through thisNative, checks the
 * argument count, converts arguments with the shared value converters, calls the engine method and
 * sets the script return value. A missing native or a wrong count throws a script error instead.
 * The position, anchor and size setters accept either one object or two numbers, through pointArgs
 * and sizeArgs. Pause and resume go through pauseOrResume, so the scheduler targets found for the
 * script object change state together with the node.
 */
#include "manual/core/jsb_node_manual.h"

#include <js/Array.h>  // JS::NewArrayObject, JS::IsArrayObject
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include "engine/LayerMultiplex.h"
#include "engine/Node.h"
#include "engine/NodeGrid.h"
#include "engine/Scheduler.h"
#include "engine/renderer/ClippingNode.h"
#include "engine/renderer/Sprite.h"
#include "manual/ScriptHost.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"

using engine2d::Node;
using engine2d::Size;
using engine2d::Vec2;

namespace {

// The node behind `this`, or null when the call's `this` has none.
template <class T>
T* thisNative(const JS::CallArgs& args) {
  // Every native below tests this result for null before touching the object; a null result is
  // what produces their "Invalid Native Object" error.
  return jsb_native_for_jsval<T>(args.thisv());
}

// Throws with the count received and the count expected. The prefix, empty by default, names the
// calling native. Callers return this helper's result straight to the engine.
bool wrongCount(JSContext* cx, unsigned argc, unsigned expected, const char* prefix = "") {
  return scripthost::throwError(cx, "%swrong number of arguments: %d, was expecting %d", prefix, argc, expected);
}

// Two separate numbers: the script's number conversion, narrowed to floats.
bool twoFloats(JSContext* cx, const JS::CallArgs& args, float* first, float* second) {
  // Both conversions follow the script's number rules, so the string "3" becomes 3. If either
  // conversion fails, an exception is left pending and false is returned before either output is
  // written. Callers must ensure that there are two arguments.
  double a, b;
  if (!JS::ToNumber(cx, args[0], &a) || !JS::ToNumber(cx, args[1], &b)) return false;
  *first = scripthost::narrowToFloat(a);
  *second = scripthost::narrowToFloat(b);
  return true;
}

// One argument is read as a point object; any other count is read as x and y. Callers allow only
// one or two arguments. Example: setPosition(10, 20) and setPosition({x:10, y:20}) both give (10,
// 20).
bool pointArgs(JSContext* cx, const JS::CallArgs& args, Vec2* out) {
  if (args.length() == 1) return jsval_to_vector2(cx, args[0], out);
  return twoFloats(cx, args, &out->x, &out->y);
}

// Same rule as pointArgs, for a size. Example: (100, 50) gives width 100 and height 50, as does
// one size object with those fields.
bool sizeArgs(JSContext* cx, const JS::CallArgs& args, Size* out) {
  if (args.length() == 1) return jsval_to_ccsize(cx, args[0], out);
  return twoFloats(cx, args, &out->width, &out->height);
}

// A script-schedule pass over the node's wrappers, then the node's own pause or resume.
void pauseOrResume(Node* node, JSObject* self, bool pause) {
  // The lookup is keyed by the script object, not by the node. A null result skips straight to the
  // node's own pause or resume.
  if (engine2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(self)) {
    for (engine2d::Ref* w : *wrappers) {
      // Null entries in the wrapper list are skipped instead of being passed to the scheduler.
      if (!w) continue;
      if (pause) node->getScheduler()->pauseTarget(w);
      else node->getScheduler()->resumeTarget(w);
    }
  }
  // This runs after the script-schedule pass, so both kinds of scheduled work change state in the
  // same call.
  if (pause) node->pause();
  else node->resume();
}

}  // namespace

// Two arguments are read as x and y, one as a point object; the converted point is passed to the
// node as it is.
bool js_engine2d_CCNode_setPosition(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = thisNative<Node>(args);
  if (!node) return scripthost::throwError(cx, "Invalid Native Object");
  // Checked before conversion because pointArgs reads args[1] whenever there is not exactly one
  // argument.
  if (argc != 1 && argc != 2) return wrongCount(cx, argc, 1);
  Vec2 position;
  if (!pointArgs(cx, args, &position)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  node->setPosition(position);
  args.rval().setUndefined();
  return true;
}

// Same forms as setPosition. Example: (0.5, 0.5) or {x:0.5, y:0.5} both set the anchor to the
// middle of the node.
bool js_engine2d_CCNode_setAnchorPoint(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = thisNative<Node>(args);
  if (!node) return scripthost::throwError(cx, "Invalid Native Object");
  if (argc != 1 && argc != 2) return wrongCount(cx, argc, 1);
  Vec2 anchor;
  if (!pointArgs(cx, args, &anchor)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  node->setAnchorPoint(anchor);
  args.rval().setUndefined();
  return true;
}

// One size object or a width and a height; the count is checked first because sizeArgs reads a
// second argument unless there is exactly one.
bool js_engine2d_CCNode_setContentSize(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = thisNative<Node>(args);
  if (!node) return scripthost::throwError(cx, "Invalid Native Object");
  if (argc != 1 && argc != 2) return wrongCount(cx, argc, 1);
  Size size;
  if (!sizeArgs(cx, args, &size)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  node->setContentSize(size);
  args.rval().setUndefined();
  return true;
}

// Takes exactly one color object, converted by jsval_to_cccolor3b. Each error message starts with
// this native's name.
bool js_engine2d_CCNode_setColor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = thisNative<Node>(args);
  if (!node) return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_Node_setColor : Invalid Native Object");
  if (argc != 1) return wrongCount(cx, argc, 1, "js_engine2d_Node_setColor : ");
  engine2d::Color3B color;
  if (!jsval_to_cccolor3b(cx, args[0], &color))
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_Node_setColor : Error processing arguments");
  node->setColor(color);
  args.rval().setUndefined();
  return true;
}

// Takes no arguments. Pauses the node and every non-null scheduler target found for its script
// object.
bool js_engine2d_CCNode_pause(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = thisNative<Node>(args);
  if (!node) return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_Node_pause : Invalid Native Object");
  if (argc != 0) return wrongCount(cx, argc, 0, "js_engine2d_Node_pause : ");
  // `this` is taken as an object here, relying on thisNative having found a node behind it just
  // above.
  pauseOrResume(node, &args.thisv().toObject(), true);
  args.rval().setUndefined();
  return true;
}

// The mirror image of pause: it resumes the found scheduler targets and then the node itself.
bool js_engine2d_CCNode_resume(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = thisNative<Node>(args);
  if (!node) return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_Node_resume : Invalid Native Object");
  if (argc != 0) return wrongCount(cx, argc, 0, "js_engine2d_Node_resume : ");
  pauseOrResume(node, &args.thisv().toObject(), false);
  args.rval().setUndefined();
  return true;
}

// Takes zero or one argument. With none, the default-constructed point is converted; with one, the
// argument is read by jsval_to_ccpoint. Returns the world-space point as a new vector value.
bool js_engine2d_CCNode_convertToWorldSpace(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = thisNative<Node>(args);
  if (!node) return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_CCNode_convertToWorldSpace : Invalid Native Object");
  if (argc > 1)
    return scripthost::throwError(
        cx, "js_engine2d_CCNode_convertToWorldSpace : wrong number of arguments: %d, was expecting 0 or 1", argc);
  Vec2 point;
  if (argc == 1 && !jsval_to_ccpoint(cx, args[0], &point))
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_CCNode_convertToWorldSpace : Error processing arguments");
  args.rval().set(vector2_to_jsval(cx, node->convertToWorldSpace(point)));
  return true;
}

// Same argument rules as convertToWorldSpace, but uses the node's anchor-relative conversion.
bool js_engine2d_CCNode_convertToWorldSpaceAR(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = thisNative<Node>(args);
  if (!node)
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_CCNode_convertToWorldSpaceAR : Invalid Native Object");
  if (argc > 1)
    return scripthost::throwError(
        cx, "js_engine2d_CCNode_convertToWorldSpaceAR : wrong number of arguments: %d, was expecting 0 or 1", argc);
  Vec2 point;
  if (argc == 1 && !jsval_to_ccpoint(cx, args[0], &point))
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_CCNode_convertToWorldSpaceAR : Error processing arguments");
  args.rval().set(vector2_to_jsval(cx, node->convertToWorldSpaceAR(point)));
  return true;
}

// Takes one argument: it is tried first as a 4x4 matrix and then as an affine transform object.
// Every other count, and any value that neither converter accepts, ends in the wrong-number error.
bool js_engine2d_Node_setAdditionalTransform(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = thisNative<Node>(args);
  if (!node)
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_Node_setAdditionalTransform : Invalid Native Object");
  if (argc == 1) {
    engine2d::Mat4 matrix;
    if (jsval_to_matrix(cx, args[0], &matrix)) {
      node->setAdditionalTransform(&matrix);
      args.rval().setUndefined();
      return true;
    }
    // An array that is not a matrix (wrong length, a non-number) is refused with the matrix
    // error: read as an affine transform it would set NaNs.
    if (JS_IsExceptionPending(cx)) return false;
    engine2d::AffineTransform affine;
    // Only objects are tried as affine transforms; primitives fall through to the error below.
    if (args[0].isObject() && jsval_to_ccaffinetransform(cx, args[0], &affine)) {
      node->setAdditionalTransform(affine);
      args.rval().setUndefined();
      return true;
    }
    // A converter error that is already pending reaches the script as it is, rather than being
    // replaced by the generic message.
    if (JS_IsExceptionPending(cx)) return false;
  }
  // Reached for every count other than one, and for a single argument that neither converter
  // accepted without throwing.
  return scripthost::throwError(cx, "js_engine2d_Node_setAdditionalTransform : wrong number of arguments");
}

// Accepts a grid object or null; null passes nullptr to the node. An object with no native grid
// behind it, or any other value such as undefined, is an error.
bool js_engine2d_NodeGrid_setGrid(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* node = thisNative<engine2d::NodeGrid>(args);
  if (!node) return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_NodeGrid_setGrid : Invalid Native Object");
  if (argc != 1) return wrongCount(cx, argc, 1, "js_engine2d_NodeGrid_setGrid : ");
  engine2d::GridBase* grid = nullptr;
  if (args[0].isObject()) {
    grid = jsb_native_for_jsval<engine2d::GridBase>(args[0]);
    if (!grid) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
  } else if (!args[0].isNull()) {
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_NodeGrid_setGrid : Error processing arguments");
  }
  node->setGrid(grid);
  args.rval().setUndefined();
  return true;
}

// Takes no arguments. Returns the layer's own init result to the script as a boolean.
bool js_engine2d_CCLayer_init(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* layer = thisNative<engine2d::Layer>(args);
  if (!layer) return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_CCLayer_init : Invalid Native Object");
  if (argc != 0) return wrongCount(cx, argc, 0, "js_engine2d_CCLayer_init : ");
  args.rval().setBoolean(layer->init());
  return true;
}

// Takes no arguments. Returns the scene's own init result as a boolean.
bool js_engine2d_CCScene_init(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* scene = thisNative<engine2d::Scene>(args);
  if (!scene) return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_Scene_init : Invalid Native Object");
  if (argc != 0) return wrongCount(cx, argc, 0, "js_engine2d_Scene_init : ");
  args.rval().setBoolean(scene->init());
  return true;
}

// With no argument, calls plain init. With one argument, the argument must be an object backed by
// a native node, which becomes the stencil. Either way, the init result is returned as a boolean.
bool js_engine2d_ClippingNode_init(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* clipper = thisNative<engine2d::ClippingNode>(args);
  if (!clipper) return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_ClippingNode_init : Invalid Native Object");
  if (argc == 0) {
    args.rval().setBoolean(clipper->init());
    return true;
  }
  if (argc != 1) return wrongCount(cx, argc, 1, "js_engine2d_ClippingNode_init : ");
  if (!args[0].isObject())
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_ClippingNode_init : Error processing arguments");
  Node* stencil = jsb_native_for_jsval<Node>(args[0]);
  if (!stencil) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
  args.rval().setBoolean(clipper->init(stencil));
  return true;
}

// Takes any number of arguments. Values with no native layer behind them are dropped, so create(a,
// 5, b) builds the multiplex from [a, b].
bool js_engine2d_CCLayerMultiplex_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  engine2d::Vector<engine2d::Layer*> layers;
  for (unsigned i = 0; i < argc; ++i) {
    // Only layers: another engine object here is left out like a value without a native.
    if (auto* layer = jsb_native_for_jsval<engine2d::Layer>(args[i])) layers.pushBack(layer);
  }
  engine2d::LayerMultiplex* multiplex = engine2d::LayerMultiplex::createWithArray(layers);
  // A null from createWithArray reaches the script as null, not as an error.
  args.rval().set(multiplex ? jsb_jsval_for_native<engine2d::LayerMultiplex>(cx, multiplex) : JS::NullValue());
  return true;
}

// Ignores its arguments; returns true only when the sprite currently has a texture.
bool js_engine2d_Sprite_textureLoaded(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* sprite = thisNative<engine2d::Sprite>(args);
  if (!sprite) return scripthost::throwError(cx, "Invalid Native Object");
  args.rval().setBoolean(sprite->getTexture() != nullptr);
  return true;
}

// Takes no arguments. Returns a new script array with one wrapper per descendant sprite, in the
// batch node's order.
bool js_engine2d_SpriteBatchNode_getDescendants(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* batch = thisNative<engine2d::SpriteBatchNode>(args);
  if (!batch)
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_SpriteBatchNode_getDescendants : Invalid Native Object");
  if (argc != 0) return wrongCount(cx, argc, 0, "js_engine2d_SpriteBatchNode_getDescendants : ");
  const std::vector<engine2d::Sprite*> descendants = batch->getDescendants();
  // The array is rooted because creating each wrapper below can allocate and run the collector.
  JS::RootedObject array(cx, JS::NewArrayObject(cx, descendants.size()));
  // A null array means creation failed; false is returned without throwing a new error.
  if (!array) return false;
  JS::RootedValue element(cx);
  for (std::size_t i = 0; i < descendants.size(); ++i) {
    element = jsb_jsval_for_native<engine2d::Sprite>(cx, descendants[i]);
    // The index fits in uint32_t because the array was created with this same length.
    if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element)) return false;
  }
  args.rval().setObject(*array);
  return true;
}
