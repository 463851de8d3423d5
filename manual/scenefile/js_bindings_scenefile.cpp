/*
 * Connects the scene-file reader to scripts. `create` gives an autoreleased reader whose shared
 * loader library maps the empty class name to a loader of callback proxy layers. `loadScene` and
 * `load` parse a file and return the made node as its most specific bound script class. Each proxy
 * turns a selector name, colons removed, into a handler that calls the method of that name on its
 * script owner inside the global realm; a shared flag makes handlers that outlive the proxy do
 * nothing. The finished-animation callback binds a this value and function into an autoreleased
 * wrapper and also stores them in the manager object's reserved slots 0 and 1.
 */
#include "manual/scenefile/js_bindings_scenefile.h"

#include <new>
#include <typeinfo>

#include <js/CallAndConstruct.h>
#include <js/Conversions.h>  // JS::ToObject

#include "bindings/jsb_binder.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

using namespace engine2d;
using namespace scenefile;

// Undefined until setJSOwner runs, so callOwner returns at its object check and handlers fire into
// nothing.
SceneFileScriptCallbackProxy::SceneFileScriptCallbackProxy() { _owner.setUndefined(); }

SceneFileScriptCallbackProxy::~SceneFileScriptCallbackProxy() {
  *_alive = false;
  // Drops the root so the owner can be collected once the node is gone.
  scripthost::removeValueRoot(&_owner);
}

std::string SceneFileScriptCallbackProxy::stripSelectorColon(const std::string& name) {
  std::string stripped = name;
  // Searches again from the start after each erase, so "on:menu:" becomes "onmenu"; a name without
  // colons comes back unchanged.
  for (std::size_t at = stripped.find(':'); at != std::string::npos; at = stripped.find(':')) stripped.erase(at, 1);
  return stripped;
}

MenuHandler SceneFileScriptCallbackProxy::resolveMenuItemSelector(Ref*, const char* selectorName) {
  // A null selector becomes the empty name. The member is overwritten on every resolution, so
  // onMenuItem and onControlEvent always call the most recently resolved name.
  _callbackName = stripSelectorColon(selectorName ? selectorName : "");
  std::weak_ptr<bool> alive = _alive;
  // Copied into the lambda so each handler keeps its own name even after later resolutions change
  // _callbackName.
  const std::string name = _callbackName;
  return [this, alive, name](Ref*) {
    // The lock fails once the proxy's shared flag is destroyed, and the flag reads false once the
    // destructor has run; either way nothing is called.
    if (auto live = alive.lock(); live && *live) callOwner(name);
  };
}

ControlHandler SceneFileScriptCallbackProxy::resolveControlSelector(Ref*, const char* selectorName) {
  _callbackName = stripSelectorColon(selectorName ? selectorName : "");
  std::weak_ptr<bool> alive = _alive;
  const std::string name = _callbackName;
  return [this, alive, name](Ref*, unsigned int) {
    if (auto live = alive.lock(); live && *live) callOwner(name);
  };
}

bool SceneFileScriptCallbackProxy::assignMemberVariable(Ref*, const char*, Node*) { return true; }

void SceneFileScriptCallbackProxy::onMenuItem(Ref*) { callOwner(_callbackName); }

void SceneFileScriptCallbackProxy::onControlEvent(Ref*, unsigned int) { callOwner(_callbackName); }

void SceneFileScriptCallbackProxy::setJSOwner(JS::HandleValue owner) {
  _owner = owner;
  // The Heap value is only traced by the collector while it is registered as a root, which is what
  // keeps the owner alive for the node's lifetime.
  scripthost::addNamedValueRoot(&_owner, "SceneFileScriptCallbackProxy_owner");
}

void SceneFileScriptCallbackProxy::callOwner(const std::string& name) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  // Returns silently with no context, no global, or an owner that is not an object, including
  // before setJSOwner.
  if (!cx || !core->getGlobalObject() || !_owner.get().isObject()) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  // Copied into a rooted value because the script call may run a collection.
  JS::RootedValue owner(cx, _owner);
  core->callOwnerFunction(owner, name.c_str(), JS::HandleValueArray::empty());
  // Whatever the owner's method threw is reported here, as no script caller receives it.
  ScriptingCore::reportPendingException(cx);
}

JSLayerLoader* JSLayerLoader::loader() {
  auto* loader = new JSLayerLoader();
  // Autoreleased; whoever registers it must retain it to keep it past the current release pool.
  loader->autorelease();
  return loader;
}

Node* JSLayerLoader::createProxyNode() {
  // The non-throwing allocation gives null on failure. An init failure deletes directly because
  // autorelease has not been called yet.
  auto* node = new (std::nothrow) SceneFileScriptCallbackProxy();
  if (!node) return nullptr;
  if (!node->init()) {
    delete node;
    return nullptr;
  }
  node->autorelease();
  return node;
}

// Parent and reader are ignored; every node this loader makes is a fresh callback proxy.
Node* JSLayerLoader::createNode(Node*, SceneFileReader*) { return createProxyNode(); }

void JSSceneFileAnimationWrapper::onAnimationCompleted() {
  const JS::Value function = functionValue();
  const JS::Value thisValue = JSSceneFileAnimationWrapper::thisValue();
  if (function.isNullOrUndefined() || thisValue.isNullOrUndefined()) return;
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  JS::RootedValue fn(cx, function);
  JS::RootedValue self(cx, thisValue);
  // ToObject boxes a primitive this value; a failed conversion leaves thisObj null, which is
  // reported like a failed call.
  JS::RootedObject thisObj(cx, JS::ToObject(cx, self));
  JS::RootedValue result(cx);
  if (!thisObj || !JS_CallFunctionValue(cx, thisObj, fn, JS::HandleValueArray::empty(), &result))
    ScriptingCore::reportPendingException(cx);
}

// ---------------------------------------------------------------------------------------------

namespace {

SceneFileReader* readerOf(const JS::CallArgs& args) {
  return args.thisv().isObject() ? jsb::nativeOf<SceneFileReader>(&args.thisv().toObject()) : nullptr;
}

Ref* engineObjectOf(JS::HandleValue v) { return v.isObject() ? jsb::nativeOf<Ref>(&v.toObject()) : nullptr; }

// The script object of a node the reader made, of the most specific bound class.
JS::Value nodeValue(JSContext* cx, Node* node) {
  if (!node) return JS::NullValue();
  // Checked most specific first; a callback proxy, being a Layer, comes back as a Layer object.
  if (auto* scene = dynamic_cast<Scene*>(node)) return jsb_jsval_for_native<Scene>(cx, scene);
  if (auto* layer = dynamic_cast<Layer*>(node)) return jsb_jsval_for_native<Layer>(cx, layer);
  return jsb_jsval_for_native<Node>(cx, node);
}

bool countError(JSContext* cx, unsigned argc) {
  // The expected count is always given as 1, even where one to three arguments are accepted.
  return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
}

bool js_engine2d_SceneFileReader_createReader(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  NodeLoaderLibrary* library = NodeLoaderLibrary::getInstance();
  // Every call registers a new loader for the empty class name on the shared library before the
  // reader is made with it.
  library->registerNodeLoader("", JSLayerLoader::loader());
  auto* reader = new (std::nothrow) SceneFileReader(library);
  if (!reader) {
    // An allocation failure answers null without raising an error.
    args.rval().setNull();
    return true;
  }
  reader->autorelease();
  args.rval().set(jsb_jsval_for_native<SceneFileReader>(cx, reader));
  return true;
}

// The reader behind `this` and the file, owner and parent size that follow it (the last two
// optional). False with the error raised; conversion errors name the native that was called.
// An owner that is no engine object is an error where one is required, else it loads with none.
bool graphArgs(JSContext* cx, const JS::CallArgs& args, const char* function, bool ownerRequired,
               SceneFileReader** reader, std::string* file, Ref** owner, Size* size) {
  const unsigned argc = args.length();
  *reader = readerOf(args);
  if (!*reader) return scripthost::throwError(cx, "Invalid Native Object");
  if (argc < 1 || argc > 3) return countError(cx, argc);
  if (!jsval_to_std_string(cx, args[0], file))
    return scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), __LINE__, function,
                                          "Error processing arguments");
  // With one argument, owner and size keep the caller's initial values (null and a default Size).
  if (argc == 1) return true;
  *owner = engineObjectOf(args[1]);
  // With ownerRequired false, a non-object or unbound owner stays null and loading goes on without
  // one.
  if (!*owner && ownerRequired) return scripthost::throwError(cx, "Invalid Native Object");
  if (argc == 3 && !jsval_to_ccsize(cx, args[2], size))
    return scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), __LINE__, function,
                                          "Error processing arguments");
  return true;
}

bool js_engine2d_SceneFileReader_createSceneWithNodeGraphFromFile(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SceneFileReader* reader;
  std::string file;
  Ref* owner = nullptr;
  Size size;
  if (!graphArgs(cx, args, __func__, true, &reader, &file, &owner, &size)) return false;
  // The overload is chosen by argument count, so the reader's own defaults apply to what was left
  // out; ("a.file", obj) uses the two-argument form.
  Scene* scene = argc == 1   ? reader->createSceneWithNodeGraphFromFile(file)
                 : argc == 2 ? reader->createSceneWithNodeGraphFromFile(file, owner)
                             : reader->createSceneWithNodeGraphFromFile(file, owner, size);
  // A failed load returns null to the script rather than raising.
  args.rval().set(nodeValue(cx, scene));
  return true;
}

bool js_engine2d_SceneFileReader_readNodeGraphFromFile(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SceneFileReader* reader;
  std::string file;
  Ref* owner = nullptr;
  Size size;
  if (!graphArgs(cx, args, __func__, false, &reader, &file, &owner, &size)) return false;
  Node* node = argc == 1   ? reader->readNodeGraphFromFile(file)
               : argc == 2 ? reader->readNodeGraphFromFile(file, owner)
                           : reader->readNodeGraphFromFile(file, owner, size);
  args.rval().set(nodeValue(cx, node));
  return true;
}

bool js_engine2d_SceneFileAnimationManager_setCompletedAnimationCallback(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Only the this value is required; with one argument no function is bound, so
  // onAnimationCompleted returns without calling anything.
  if (argc < 1) return countError(cx, argc);
  // Only an engine object of the manager's class: its slots are the callback slots, and a
  // wrapper that no manager holds would call nothing.
  JS::RootedObject self(cx, args.thisv().isObject() ? &args.thisv().toObject() : nullptr);
  auto* manager = self ? jsb::nativeOf<SceneFileAnimationManager>(self) : nullptr;
  if (!manager) return scripthost::throwError(cx, "Invalid Native Object");
  auto* wrapper = new JSSceneFileAnimationWrapper();
  wrapper->autorelease();
  wrapper->bindThisValue(args[0]);
  if (argc >= 2) wrapper->bindFunctionValue(args[1]);
  // The manager calls back through the wrapper's member, which checks both bound values before
  // calling.
  manager->setAnimationCompletedCallback(wrapper, static_cast<SEL_CallFunc>(&JSSceneFileAnimationWrapper::onAnimationCompleted));
  JS::RootedValue callback(cx, argc >= 2 ? args[1] : JS::UndefinedValue());
  // Slot 0 holds the this value and slot 1 the function, or undefined when none was passed.
  ScriptingCore::storeReservedSlot(self, 0, args[0]);
  ScriptingCore::storeReservedSlot(self, 1, callback);
  return true;
}

// Defined functions can be neither reassigned nor deleted by scripts.
constexpr unsigned kAttrs = JSPROP_READONLY | JSPROP_PERMANENT;

// The object under `name` of parent, or null.
JSObject* objectProperty(JSContext* cx, JS::HandleObject parent, const char* name) {
  JS::RootedValue v(cx);
  // A null parent yields null, so a chain of lookups passes a missing link through without
  // separate checks.
  if (!parent || !JS_GetProperty(cx, parent, name, &v) || !v.isObject()) return nullptr;
  return &v.toObject();
}

}  // namespace

void jsb_register_scenefile_manual(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject cc(cx);
  // Without the `cc` namespace nothing can be attached, so the error is reported and registration
  // stops.
  if (!getOrCreateNamespaceObject(cx, global, "cc", &cc)) {
    ScriptingCore::reportPendingException(cx);
    return;
  }
  JS::RootedObject reader(cx, objectProperty(cx, cc, "_Reader"));
  if (reader) {
    // The number is the declared length of the script function, not a check on calls.
    scripthost::defineHeldFunction(cx, reader, "create", js_engine2d_SceneFileReader_createReader, 2, kAttrs);
    scripthost::defineHeldFunction(cx, reader, "loadScene", js_engine2d_SceneFileReader_createSceneWithNodeGraphFromFile,
                                   2, kAttrs);
    JS::RootedObject proto(cx, objectProperty(cx, reader, "prototype"));
    if (proto)
      scripthost::defineHeldFunction(cx, proto, "load", js_engine2d_SceneFileReader_readNodeGraphFromFile, 2, kAttrs);
  }
  JS::RootedObject manager(cx, objectProperty(cx, cc, "BuilderAnimationManager"));
  // A missing manager class makes this lookup null too, and the callback is left undefined.
  JS::RootedObject managerProto(cx, objectProperty(cx, manager, "prototype"));
  if (managerProto)
    scripthost::defineHeldFunction(cx, managerProto, "setCompletedAnimationCallback",
                                   js_engine2d_SceneFileAnimationManager_setCompletedAnimationCallback, 2, kAttrs);
  // Reports any exception left by lookups or definitions; one failed definition does not stop the
  // later ones.
  ScriptingCore::reportPendingException(cx);
}
