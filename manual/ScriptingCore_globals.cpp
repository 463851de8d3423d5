// The global script functions of every runtime (see ScriptingCore_globals.h).
#include "manual/ScriptingCore_globals.h"

#include <cstdio>
#include <string>
#include <vector>

#include <js/CharacterEncoding.h>  // JS_EncodeStringToUTF8
#include <js/Conversions.h>        // JS::ToString
#include <js/GCAPI.h>              // JS_GC
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <jsfriendapi.h>  // JS_GetObjectFunction

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Version.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_proxies.h"

namespace {

// Attribute sets of the definitions: 7 enumerable, read-only, permanent; 6 without enumerable.
constexpr unsigned kVisible = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;
constexpr unsigned kHidden = JSPROP_READONLY | JSPROP_PERMANENT;

// The value as UTF-8 through the engine's string conversion; false leaves an exception pending
// (or none, for a conversion that gave no string).
bool toUtf8(JSContext* cx, JS::HandleValue value, std::string* out) {
  // Strings are used as they are; any other value goes through JS::ToString, which may run the
  // value's own toString and throw, so log(42) prints "42" while a throwing toString makes toUtf8
  // fail.
  JS::RootedString str(cx, value.isString() ? value.toString() : JS::ToString(cx, value));
  if (!str) return false;
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
  if (!chars) return false;
  // The bytes are copied before `chars` frees its buffer when the function returns.
  out->assign(chars.get());
  return true;
}

// Root cells of addGCRootObject, one per call. The cells are traced (and so follow moving
// objects); a remove compares against what they hold now. They end with the context.
std::vector<JS::Heap<JSObject*>*>& rootCells() {
  // The vector is heap-allocated and never destroyed, so it still exists for a closing hook that
  // runs late; releaseRootCells empties it instead.
  static auto* cells = new std::vector<JS::Heap<JSObject*>*>();
  return *cells;
}

// This is the context-closing hook: each cell is unrooted and freed, so scriptGCRootCount answers
// 0 afterwards.
void releaseRootCells(JSContext*) {
  for (JS::Heap<JSObject*>* cell : rootCells()) {
    // The cell is unrooted while it still exists, and only then deleted.
    scripthost::removeObjectRoot(cell);
    delete cell;
  }
  rootCells().clear();
}

bool log(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // log() with no argument prints nothing and still answers undefined.
  if (args.length() > 0) {
    std::string text;
    if (toUtf8(cx, args[0], &text)) {
      // The text goes in as the %s argument, so a '%' typed by the script is printed as it is and
      // not read as a format directive.
      ScriptingCore::formatScriptLog("%s", text.c_str());
    } else if (JS_IsExceptionPending(cx)) {
      return false;  // the message's own toString threw: the script sees that
    }
  }
  args.rval().setUndefined();
  return true;
}

// mozjs-102: the result slot starts out holding the callee; the natives that answer nothing set
// undefined so scripts do not get the function back.
bool forceGC(JSContext* cx, unsigned argc, JS::Value* vp) {
  // A full collection; the traced root cells may come out holding new addresses.
  JS_GC(cx, JS::GCReason::API);
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

// dumpRoot only answers undefined.
bool dumpRoot(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

bool addGCRootObject(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // A failure always leaves an exception, so the calling script can catch it.
  if (args.length() != 1)
    return scripthost::throwError(cx, "addGCRootObject : wrong number of arguments: %d, was expecting %d",
                                  static_cast<int>(args.length()), 1);
  // The result is set first, so both logging exits below answer undefined.
  args.rval().setUndefined();
  // A non-object argument, such as 5, becomes null and only logs.
  JSObject* obj = args[0].isObject() ? &args[0].toObject() : nullptr;
  if (!obj) {
    // Nothing to hold: the engine refuses a root of no object.
    ScriptingCore::formatScriptLog("something went wrong when setting an object to the root");
    return true;
  }
  auto* cell = new JS::Heap<JSObject*>(obj);
  scripthost::addNamedObjectRoot(cell, "from-js");
  // The root is checked after adding it; when it did not take, the cell is freed and nothing is
  // recorded.
  if (!scripthost::isRooted(cell)) {
    delete cell;
    ScriptingCore::formatScriptLog("something went wrong when setting an object to the root");
    return true;
  }
  // Each call adds its own cell, even for an object already held: adding one object twice needs
  // two removes to release it.
  rootCells().push_back(cell);
  return true;
}

bool removeGCRootObject(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1)
    return scripthost::throwError(cx, "removeGCRootObject : wrong number of arguments: %d, was expecting %d",
                                  static_cast<int>(args.length()), 1);
  args.rval().setUndefined();
  JSObject* obj = args[0].isObject() ? &args[0].toObject() : nullptr;
  // A non-object, or an object never added, leaves everything unchanged and answers undefined
  // without error.
  if (!obj) return true;
  auto& cells = rootCells();
  for (auto it = cells.begin(); it != cells.end(); ++it) {
    if ((*it)->unbarrieredGet() != obj) continue;
    scripthost::removeObjectRoot(*it);
    delete *it;
    // Erasing invalidates the iterator, so the loop stops at once; only the first matching cell
    // goes.
    cells.erase(it);
    break;
  }
  return true;
}

bool noArguments(JSContext* cx, const JS::CallArgs& args, const char* name) {
  // Any argument at all throws, and the callers return false so the script sees the exception.
  if (args.length() == 0) return true;
  scripthost::throwError(cx, "Invalid number of arguments in %s", name);
  return false;
}

bool getPlatform(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!noArguments(cx, args, "__getPlatform")) return false;
  engine2d::Application* app = engine2d::Application::getInstance();
  // Without an Application instance the build's own platform answers, so the query works before
  // the application exists; the script gets the enum's numeric value.
  engine2d::Platform platform = app ? app->getTargetPlatform() : engine2d::Application::platformOfThisBuild();
  args.rval().setInt32(static_cast<int32_t>(platform));
  return true;
}

bool getOS(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!noArguments(cx, args, "__getOS")) return false;
  // The system the client runs on, as the game scripts branch on it.
  engine2d::Application* app = engine2d::Application::getInstance();
  const engine2d::Platform platform = app ? app->getTargetPlatform() : engine2d::Application::platformOfThisBuild();
  // Every value other than the Windows and Mac ones reports "Linux".
  const char* name = platform == engine2d::Platform::OS_WINDOWS ? "Windows"
                     : platform == engine2d::Platform::OS_MAC   ? "OS X"
                                                                : "Linux";
  // A pinned atom stays alive with the runtime, so the answer needs no rooting here.
  JSString* os = JS_AtomizeAndPinString(cx, name);
  if (!os) return false;
  args.rval().setString(os);
  return true;
}

bool getVersion(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!noArguments(cx, args, "__getVersion")) return false;
  char version[256];
  // snprintf copies at most 255 characters and always ends the text, so a longer version string is
  // cut short.
  std::snprintf(version, sizeof version, "%s", engine2d::engine2dVersion());
  JSString* text = JS_AtomizeAndPinString(cx, version);
  if (!text) return false;
  args.rval().setString(text);
  return true;
}

bool isObjectValid(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1)
    return scripthost::throwError(cx, "Invalid number of arguments: %d. Expecting: 1", static_cast<int>(args.length()));
  // True only for an object that has a script-to-native record whose native pointer is still set;
  // non-objects and unbound objects answer false.
  JSProxyEntry* proxy = args[0].isObject() ? findProxyForJSObject(&args[0].toObject()) : nullptr;
  args.rval().setBoolean(proxy && proxy->ptr);
  return true;
}

void install(scripthost::HostHooks& hooks) {
  // The core natives are given to the host, and the root cells are tied to context closing.
  hooks.coreNatives = &registerCoreNatives;
  scripthost::addContextClosingHook(&releaseRootCells);
}
const scripthost::HostPartRegistrar registrar(&install);

}  // namespace

bool executeScript(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // executeScript() with no path does nothing and answers undefined.
  if (args.length() == 0) {
    args.rval().setUndefined();
    return true;
  }
  std::string path;
  if (!toUtf8(cx, args[0], &path)) return false;
  // Errors name the function the script called: require, or executeScript.
  std::string caller = "executeScript";
  // The callee's name is the one it was defined under, so a call through `require` reports
  // "require".
  if (JSFunction* self = JS_GetObjectFunction(&args.callee()))
    if (JSString* id = JS_GetFunctionId(self)) {
      JS::RootedValue name(cx, JS::StringValue(id));
      if (!toUtf8(cx, name, &caller)) return false;
    }
  ScriptingCore* core = ScriptingCore::getInstance();
  // Only a string second argument selects the debug global; its text just names that global in the
  // error. Any other call runs the file in the caller's current global.
  if (args.length() == 2 && args[1].isString()) {
    JS::RootedObject debugGlobal(cx, core->getDebugGlobal());
    if (!debugGlobal) {
      std::string name;
      if (!toUtf8(cx, args[1], &name)) return false;
      return scripthost::throwError(cx, "Invalid global object: %s", name.c_str());
    }
    args.rval().setUndefined();
    // The script gets undefined, not the file's value, whether or not the file succeeds.
    return core->executeScriptFile(caller.c_str(), path.c_str(), debugGlobal, cx);
  }
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  args.rval().setUndefined();
  // A file that fails leaves its error for the calling script, which may catch it.
  return core->executeScriptFile(caller.c_str(), path.c_str(), global, cx);
}

bool JSB_core_restartVM(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0)
    return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments: %d. Expecting: 0", static_cast<int>(args.length()));
  // The director replaces the runtime at the end of the frame, never under this native.
  requestDirectorRestart();
  args.rval().setUndefined();
  return true;
}

bool JSB_cleanScript(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1) return scripthost::throwError(cx, "Invalid number of arguments in JSB_cleanScript");
  // Exactly one argument, and it must be a string: a number here throws instead of being
  // converted.
  if (!args[0].isString()) return SCRIPTHOST_BINDING_ERROR(cx, "Error js file in clean script");
  std::string path;
  if (!toUtf8(cx, args[0], &path)) return false;
  // The path goes to the core's cleanScript as the script gave it.
  ScriptingCore::getInstance()->cleanScript(path.c_str());
  args.rval().setUndefined();
  return true;
}

void requestDirectorRestart() { engine2d::Director::getInstance()->restart(); }

// Successful adds minus removes since the last context closed.
std::size_t scriptGCRootCount() { return rootCells().size(); }

void registerCoreNatives(JSContext* cx, JS::HandleObject global) {
  JS::RootedValue ccValue(cx);
  // A failed lookup leaves its exception and ends the registration; an existing `cc` is kept, with
  // whatever it already holds.
  if (!JS_GetProperty(cx, global, "cc", &ccValue)) return;
  // Only an undefined `cc` is replaced; a `cc` holding null or a number is left as it is.
  if (ccValue.isUndefined()) {
    JS::RootedObject cc(cx, JS_NewPlainObject(cx));
    if (!cc) return;
    ccValue.setObject(*cc);
    if (!JS_SetProperty(cx, global, "cc", ccValue)) return;
  }

  // `__jsc__` gets a new plain object at each registration, replacing the one from before.
  JS::RootedObject jsc(cx, JS_NewPlainObject(cx));
  if (!jsc) return;
  JS::RootedValue jscValue(cx, JS::ObjectValue(*jsc));
  if (!JS_SetProperty(cx, global, "__jsc__", jscValue)) return;

  static const JSFunctionSpec jscFunctions[] = {
      SCRIPTHOST_FN("garbageCollect", forceGC, 0, kVisible),
      SCRIPTHOST_FN("dumpRoot", dumpRoot, 0, kVisible),
      SCRIPTHOST_FN("addGCRootObject", addGCRootObject, 1, kVisible),
      SCRIPTHOST_FN("removeGCRootObject", removeGCRootObject, 1, kVisible),
      SCRIPTHOST_FN("executeScript", executeScript, 1, kVisible),
      JS_FS_END,
  };
  // `require` and both `executeScript` entries share one native and differ only in name, which
  // executeScript reads from its callee; `__restartVM` is the one global entry defined as
  // enumerable.
  static const JSFunctionSpec globalFunctions[] = {
      SCRIPTHOST_FN("require", executeScript, 1, kHidden),
      SCRIPTHOST_FN("log", log, 0, kHidden),
      SCRIPTHOST_FN("executeScript", executeScript, 1, kHidden),
      SCRIPTHOST_FN("forceGC", forceGC, 0, kHidden),
      SCRIPTHOST_FN("__getPlatform", getPlatform, 0, kHidden),
      SCRIPTHOST_FN("__getOS", getOS, 0, kHidden),
      SCRIPTHOST_FN("__getVersion", getVersion, 0, kHidden),
      SCRIPTHOST_FN("__restartVM", JSB_core_restartVM, 0, kVisible),
      SCRIPTHOST_FN("__cleanScript", JSB_cleanScript, 1, kHidden),
      SCRIPTHOST_FN("__isObjectValid", isObjectValid, 1, kHidden),
      JS_FS_END,
  };
  // If defining the `__jsc__` functions fails, the global ones are never defined; the function
  // returns nothing, so no failure reaches its caller.
  if (!JS_DefineFunctions(cx, jsc, jscFunctions)) return;
  JS_DefineFunctions(cx, global, globalFunctions);
}
