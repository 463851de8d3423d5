/*
 * Binds the core of the script `cc` namespace: cc.log, the Node, Scene and Layer classes with
 * their create statics, the engine-made Scheduler, EventDispatcher, Event and Touch classes, and
 * cc.director's functions. register_all_cocos2dx does these steps in order and returns at the
 * first one that fails. Each native reads its JS::CallArgs and finds engine objects through the
 * natives behind the script objects passed in. It then calls the engine and hands engine objects
 * back with jsb_jsval_for_native; the director natives all act on Director::getInstance().
 */
#include "bindings/jsb_cocos2dx_core.h"

#include <string>

#include <js/Conversions.h>         // JS::ToString
#include <js/PropertyAndElement.h>  // JS_DefineFunctions

#include "bindings/jsb_class_registry.h"
#include "engine/Director.h"
#include "engine/Event.h"
#include "engine/EventDispatcher.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "engine/Touch.h"
#include "manual/js_manual_conversions.h"

namespace {

using cocos2d::Node;

// cc.log(...): the arguments' string forms joined by spaces, one engine log line.
bool js_cc_log(JSContext* cx, unsigned argc, JS::Value* vp) {
  // The arguments are converted with ToString and joined by single spaces, so cc.log("x", 1, true)
  // logs "x 1 true".
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string line;
  for (unsigned i = 0; i < args.length(); ++i) {
    // ToString can throw, for example on a Symbol or on an object whose toString throws. Nothing
    // is then logged and false is returned with the exception pending.
    JS::RootedString text(cx, JS::ToString(cx, args[i]));
    if (!text) return false;
    JSStringWrapper utf8(text, cx);
    if (i) line += ' ';
    line += utf8.get();
  }
  // The line goes through "%s", so a % inside the text is never read as a format directive.
  cocos2d::log("%s", line.c_str());
  args.rval().setUndefined();
  return true;
}

// Only an exact count passes; anything else throws and returns false.
bool expectArgs(JSContext* cx, const JS::CallArgs& args, unsigned count) {
  if (args.length() == count) return true;
  return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), count);
}

// node.addChild(child[, localZOrder[, tag]])
bool js_Node_addChild(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* self = jsb::thisNativeAs<Node>(cx, args);
  if (!self) return false;
  // Takes one to three arguments: the child, then an optional z order and tag.
  if (args.length() < 1 || args.length() > 3)
    return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), 1);
  Node* child = args[0].isObject() ? jsb::nativeOf<Node>(&args[0].toObject()) : nullptr;
  if (!child) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  // A missing z order or tag keeps the child's current value. For example, addChild(c, 5) sets z
  // order 5 and leaves c's tag as it is.
  int zOrder = child->getLocalZOrder();
  int tag = child->getTag();
  if (args.length() >= 2 && !jsval_to_int32(cx, args[1], &zOrder))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (args.length() == 3 && !jsval_to_int32(cx, args[2], &tag))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  // Only with three arguments is the tag passed on; otherwise the two-argument addChild is used.
  if (args.length() == 3) {
    self->addChild(child, zOrder, tag);
  } else {
    self->addChild(child, zOrder);
  }
  args.rval().setUndefined();
  return true;
}

// In these tables the number is the script function's length, and each table ends with JS_FS_END
// as JS_DefineFunctions requires.
const JSFunctionSpec g_nodeFunctions[] = {
    JS_FN("addChild", js_Node_addChild, 1, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSFunctionSpec g_nodeStatics[] = {
    JS_FN("create", jsb::createNative<Node>, 0, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSFunctionSpec g_sceneStatics[] = {
    JS_FN("create", jsb::createNative<cocos2d::Scene>, 0, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FS_END,
};
const JSFunctionSpec g_layerStatics[] = {
    JS_FN("create", jsb::createNative<cocos2d::Layer>, 0, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FS_END,
};

bool js_director_getScheduler(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!expectArgs(cx, args, 0)) return false;
  args.rval().set(jsb_jsval_for_native<cocos2d::Scheduler>(cx, cocos2d::Director::getInstance()->getScheduler()));
  return true;
}

bool js_director_getEventDispatcher(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!expectArgs(cx, args, 0)) return false;
  args.rval().set(jsb_jsval_for_native<cocos2d::EventDispatcher>(
      cx, cocos2d::Director::getInstance()->getEventDispatcher()));
  return true;
}

bool js_director_getRunningScene(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!expectArgs(cx, args, 0)) return false;
  args.rval().set(jsb_jsval_for_native<cocos2d::Scene>(cx, cocos2d::Director::getInstance()->getRunningScene()));
  return true;
}

bool js_director_runWithScene(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!expectArgs(cx, args, 1)) return false;
  // The argument must be a script object with a Scene native; anything else is a binding error.
  auto* scene = args[0].isObject() ? jsb::nativeOf<cocos2d::Scene>(&args[0].toObject()) : nullptr;
  if (!scene) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  cocos2d::Director::getInstance()->runWithScene(scene);
  args.rval().setUndefined();
  return true;
}

bool js_director_end(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!expectArgs(cx, args, 0)) return false;
  cocos2d::Director::getInstance()->end();
  args.rval().setUndefined();
  return true;
}

const JSFunctionSpec g_directorFunctions[] = {
    JS_FN("getScheduler", js_director_getScheduler, 0, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FN("getEventDispatcher", js_director_getEventDispatcher, 0, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FN("getRunningScene", js_director_getRunningScene, 0, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FN("runWithScene", js_director_runWithScene, 1, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FN("end", js_director_end, 0, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FS_END,
};

const JSFunctionSpec g_ccFunctions[] = {
    JS_FN("log", js_cc_log, 1, JSPROP_PERMANENT | JSPROP_ENUMERATE),
    JS_FS_END,
};

// Node is registered first because Scene and Layer name it as their base class. Any failure
// returns false at once and skips the rest.
bool registerClasses(JSContext* cx, JS::HandleObject cc) {
  jsb::ClassSpec node;
  node.name = "Node";
  node.constructor = jsb::constructWithCreate<Node>;
  node.functions = g_nodeFunctions;
  node.staticFunctions = g_nodeStatics;
  if (!jsb::registerClass<Node>(cx, cc, node)) return false;

  jsb::ClassSpec scene;
  scene.name = "Scene";
  scene.constructor = jsb::constructWithCreate<cocos2d::Scene>;
  scene.staticFunctions = g_sceneStatics;
  if (!jsb::registerClass<cocos2d::Scene, Node>(cx, cc, scene)) return false;

  jsb::ClassSpec layer;
  layer.name = "Layer";
  layer.constructor = jsb::constructWithCreate<cocos2d::Layer>;
  layer.staticFunctions = g_layerStatics;
  if (!jsb::registerClass<cocos2d::Layer, Node>(cx, cc, layer)) return false;

  // Engine-made objects that scripts receive from the director and the event dispatch.
  jsb::ClassSpec scheduler;
  scheduler.name = "Scheduler";
  if (!jsb::registerClass<cocos2d::Scheduler>(cx, cc, scheduler)) return false;
  jsb::ClassSpec dispatcher;
  dispatcher.name = "EventDispatcher";
  if (!jsb::registerClass<cocos2d::EventDispatcher>(cx, cc, dispatcher)) return false;
  jsb::ClassSpec event;
  event.name = "Event";
  if (!jsb::registerClass<cocos2d::Event>(cx, cc, event)) return false;
  jsb::ClassSpec touch;
  touch.name = "Touch";
  // registerClass returns a pointer, and null means the class could not be made.
  return jsb::registerClass<cocos2d::Touch>(cx, cc, touch) != nullptr;
}

}  // namespace

void register_all_cocos2dx(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject cc(cx, jsb::getNamespace(cx, global, "cc"));
  if (!cc) return;
  // cc.log is defined before any class, so it exists even when class registration fails.
  if (!JS_DefineFunctions(cx, cc, g_ccFunctions)) return;
  if (!registerClasses(cx, cc)) return;
  // cc.director is a namespace object under cc from getNamespace, not a Director instance; its
  // functions reach the singleton themselves.
  JS::RootedObject director(cx, jsb::getNamespace(cx, cc, "director"));
  if (!director) return;
  JS_DefineFunctions(cx, director, g_directorFunctions);
}
