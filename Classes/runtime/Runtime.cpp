/*
 * Sets up and runs the development runtime. setupRuntime puts the upload folder and the project
 * folder (two levels above the executable's folder) ahead of the existing search paths, starts the
 * console channel and reports any port that did not open. launchRuntime registers a callback that
 * replaces the script-side addSearchPath and setSearchPaths, creating `cc.FileUtils` when no such
 * class exists; it then starts scripting, the boot script and the debugger, and shows the wait
 * screen. Both natives read g_projectFolder and the upload server's write path, so until
 * setupRuntime runs they prefix relative paths with an empty project folder. runEntryScript keeps
 * the entry script's failure for entryScriptFailure and the wait screen.
 */
#include "Classes/runtime/Runtime.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "Classes/runtime/ConnectWaitLayer.h"
#include "Classes/runtime/ConsoleCommand.h"
#include "Classes/runtime/FileServer.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "Classes/runtime/RuntimeConsole.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/ScriptEngine.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_container_conversions.h"
#include "manual/js_debugger.h"  // debuggerListenPort
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

#include <js/Conversions.h>         // JS::ToBoolean
#include <js/PropertyAndElement.h>  // JS_GetOwnPropertyDescriptor

namespace {

// Written by setupRuntime or setProjectFolder; both search-path natives put it in front of
// relative paths.
std::string g_projectFolder;
// Makes a second setupRuntime do nothing until shutdownRuntime resets this flag.
bool g_setUp = false;

// Used on the project folder so every separator is '/': "C:\\a\\b" becomes "C:/a/b".
std::string forwardSlashes(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// An empty path counts as relative, so a native given "" adds the upload folder and the project
// folder themselves.
bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// One line on standard error for a development port that could not be opened, naming the
// setting that gave it, so a port in use is found in config.json.
void reportPortNotOpened(const char* key, int port, std::string why, const char* consequence) {
  // The listener may give no reason, so a generic one keeps the message complete.
  if (why.empty()) why = "it could not be opened";
  std::fprintf(stderr, "cardclient: cannot listen on 127.0.0.1:%d (init_cfg.%s): %s; %s\n", port, key, why.c_str(),
               consequence);
}

// The native file-utilities object behind `this`, or null.
engine2d::FileUtils* fileUtilsOf(JSContext* cx, const JS::CallArgs& args) {
  // `this` must be an object whose proxy entry points at the FileUtils singleton. Any other
  // object, even another proxied native, yields null, which callers report as "Invalid Native
  // Object".
  if (!args.thisv().isObject()) return nullptr;
  JSProxyEntry* proxy = findProxyForJSObject(&args.thisv().toObject());
  (void)cx;
  if (!proxy || proxy->ptr != engine2d::FileUtils::getInstance()) return nullptr;
  return static_cast<engine2d::FileUtils*>(proxy->ptr);
}

// ---- The engine's file-utilities script class ----
// Made here when the engine bindings have not registered it: `cc.FileUtils` (scripts cannot
// construct it), its one object, the engine's file utilities, as `jsb.fileUtils` and from
// `cc.FileUtils.getInstance()`. The file utilities are no engine object (no Ref), so the class
// carries no engine-class mark and its record is of the other kind.

void finalizeFileUtils(JS::GCContext*, JSObject*) {}
// Only the finalizer is set, and it does nothing, so collecting the script object leaves the
// singleton untouched.
const JSClassOps kFileUtilsOps = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, finalizeFileUtils,
                                  nullptr, nullptr, nullptr};

bool fileUtilsConstructor(JSContext* cx, unsigned, JS::Value*) {
  // Always throws: scripts reach the one object through getInstance or `jsb.fileUtils`.
  return scripthost::throwError(cx, "Illegal constructor");
}

// The file utilities' script object, made on first request.
JSObject* fileUtilsObject(JSContext* cx) {
  JSProxyEntry* proxy = jsb_proxy_for_native(cx, engine2d::FileUtils::getInstance());
  return proxy ? proxy->obj.get() : nullptr;
}

bool js_FileUtils_getInstance(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject* obj = fileUtilsObject(cx);
  if (!obj) return scripthost::throwError(cx, "the file utilities have no script object");
  args.rval().setObject(*obj);
  return true;
}

// Checks `this` and the argument count the way the engine's bound natives do.
engine2d::FileUtils* boundFileUtils(JSContext* cx, const JS::CallArgs& args, unsigned expected) {
  engine2d::FileUtils* files = fileUtilsOf(cx, args);
  if (!files) {
    SCRIPTHOST_BINDING_ERROR(cx, "Invalid Native Object");
    return nullptr;
  }
  // The count must match exactly, unlike addSearchPath, which takes one or two arguments.
  if (args.length() != expected) {
    scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), expected);
    return nullptr;
  }
  return files;
}

bool js_FileUtils_getSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  engine2d::FileUtils* files = boundFileUtils(cx, args, 0);
  if (!files) return false;
  JS::RootedValue paths(cx, std_vector_string_to_jsval(cx, files->getSearchPaths()));
  // A null or undefined result means the vector could not be converted, and it is reported as an
  // argument error.
  if (paths.isNullOrUndefined()) return scripthost::throwError(cx, "Error processing arguments");
  args.rval().set(paths);
  return true;
}

bool js_FileUtils_getWritablePath(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  engine2d::FileUtils* files = boundFileUtils(cx, args, 0);
  if (!files) return false;
  JSString* text = JS_NewStringCopyZ(cx, files->getWritablePath().c_str());
  if (!text) return false;
  args.rval().setString(text);
  return true;
}

// fullPathForFilename and isFileExist: one path in, through the search paths.
template <bool kExists>
bool js_FileUtils_lookUp(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  engine2d::FileUtils* files = boundFileUtils(cx, args, 1);
  if (!files) return false;
  std::string path;
  if (!jsval_to_std_string(cx, args[0], &path)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  // kExists is fixed per instantiation, and the two versions differ only here: true returns a
  // boolean, false returns the resolved full path as a string.
  if (kExists) {
    args.rval().setBoolean(files->isFileExist(path));
    return true;
  }
  JSString* text = JS_NewStringCopyZ(cx, files->fullPathForFilename(path).c_str());
  if (!text) return false;
  args.rval().setString(text);
  return true;
}

// An existing object property is reused, for example a `cc` made by the engine bindings; otherwise
// a new plain object is defined under the name. Returns null when getting or defining fails.
JSObject* namespaceObject(JSContext* cx, JS::HandleObject parent, const char* name) {
  JS::RootedValue existing(cx);
  if (!JS_GetProperty(cx, parent, name, &existing)) return nullptr;
  if (existing.isObject()) return &existing.toObject();
  JS::RootedObject ns(cx, JS_NewPlainObject(cx));
  if (!ns || !JS_DefineProperty(cx, parent, name, ns, JSPROP_ENUMERATE)) return nullptr;
  return ns;
}

// Builds the class on `cc` with four instance methods and a static getInstance, and records it in
// the type map under FileUtils's typeid name, where registerRuntimeFileUtils looks it up. It then
// exposes the singleton's object as `jsb.fileUtils`. Returns null on any failure.
JSTypeClass* registerFileUtilsClass(JSContext* cx, JS::HandleObject global) {
  static const JSFunctionSpec functions[] = {
      SCRIPTHOST_FN("getSearchPaths", js_FileUtils_getSearchPaths, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
      SCRIPTHOST_FN("getWritablePath", js_FileUtils_getWritablePath, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT),
      SCRIPTHOST_FN("fullPathForFilename", js_FileUtils_lookUp<false>, 1, JSPROP_ENUMERATE | JSPROP_PERMANENT),
      SCRIPTHOST_FN("isFileExist", js_FileUtils_lookUp<true>, 1, JSPROP_ENUMERATE | JSPROP_PERMANENT),
      JS_FS_END};
  static const JSFunctionSpec statics[] = {
      SCRIPTHOST_FN("getInstance", js_FileUtils_getInstance, 0, JSPROP_ENUMERATE | JSPROP_PERMANENT), JS_FS_END};
  JS::RootedObject cc(cx, namespaceObject(cx, global, "cc"));
  JS::RootedObject jsbNamespace(cx, namespaceObject(cx, global, "jsb"));
  if (!cc || !jsbNamespace) return nullptr;
  // The type map owns the class block (calloc'd) once it keeps the record.
  auto* jsclass = static_cast<JSClass*>(std::calloc(1, sizeof(JSClass)));
  if (!jsclass) return nullptr;
  jsclass->name = "FileUtils";
  jsclass->flags = JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE;
  jsclass->cOps = &kFileUtilsOps;
  JS::RootedObject proto(cx, JS_InitClass(cx, cc, nullptr, jsclass,
                                          scripthost::checked<fileUtilsConstructor>, 0, nullptr, functions,
                                          nullptr, statics));
  // No record has taken the class block yet, so it is freed here.
  if (!proto) {
    std::free(jsclass);
    return nullptr;
  }
  JSTypeClass* typeClass = jsb_register_type_class(typeid(engine2d::FileUtils).name(), jsclass, proto, nullptr);
  JS::RootedObject instance(cx, fileUtilsObject(cx));
  if (!instance || !JS_DefineProperty(cx, jsbNamespace, "fileUtils", instance, JSPROP_ENUMERATE | JSPROP_PERMANENT))
    return nullptr;
  return typeClass;
}

}  // namespace

engine2d::Rect VisibleArea::s_visibleRect;

const char* runtimeVersion() { return "1.6"; }

const std::string& projectFolder() { return g_projectFolder; }
void setProjectFolder(const std::string& folder) { g_projectFolder = folder; }

// readlink writes no terminator, so the returned length bounds the text, and everything from the
// last '/' on is cut. For example, "/opt/game/bin/client" becomes "/opt/game/bin".
std::string executableDirectory() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  std::string text(path, static_cast<std::size_t>(length));
  std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) return std::string();
  // A link directly under the root keeps "/" instead of becoming empty.
  text.resize(slash == 0 ? 1 : slash);
  return text;
}

std::string localIPv4Address() {
  char host[155];
  if (::gethostname(host, sizeof host) != 0) return std::string();
  // gethostname need not terminate a truncated name, so the last byte is forced to '\0'.
  host[sizeof host - 1] = '\0';
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &addresses) != 0 || !addresses) return std::string();
  char text[INET_ADDRSTRLEN] = "";
  // The AF_INET hint makes ai_addr a sockaddr_in. Only the first address in the list is used.
  const auto* address = reinterpret_cast<const sockaddr_in*>(addresses->ai_addr);
  bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
  ::freeaddrinfo(addresses);
  return ok ? std::string(text) : std::string();
}

void closeMainWindow() {
  if (engine2d::GLView* view = engine2d::Director::getInstance()->getOpenGLView()) view->end();
}

namespace {
std::string g_entryScriptFailure;
}  // namespace

const std::string& entryScriptFailure() { return g_entryScriptFailure; }

namespace {

// A failure as the wait screen shows it: a script named by its full path (the game folder's, the
// upload folder's) is named as the game names it, relative to the folder that holds it.
std::string shownFailure(const std::string& failure) {
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
  std::vector<std::string> folders = files->getSearchPaths();
  folders.push_back(files->getDefaultResourceRootPath());
  std::size_t longest = 0;
  // The longest matching folder wins. With the search paths "/g/" and "/g/up/", the failure
  // "/g/up/a.js:3:1: x" becomes "a.js:3:1: x".
  for (std::string folder : folders) {
    if (folder.empty()) continue;
    // The added slash keeps "/g" from matching a path under "/gx/".
    if (folder.back() != '/') folder += '/';
    if (folder.size() > longest && failure.compare(0, folder.size(), folder) == 0) longest = folder.size();
  }
  // When no folder matches, longest stays 0 and the failure is returned whole.
  return failure.substr(longest);
}

}  // namespace

bool runEntryScript() {
  ScriptingCore* core = ScriptingCore::getInstance();
  engine2d::ScriptEngineManager::getInstance()->setScriptEngine(core);
  RuntimeConfig* config = RuntimeConfig::getInstance();
  const std::string entry = config->getEntryScript();
  // Both records are cleared first so a message from an earlier run cannot survive a run that
  // succeeds.
  ScriptingCore::clearLastFailure();
  g_entryScriptFailure.clear();
  if (core->runScriptFileNamedBy(entry.c_str(), core->getGlobalHandle(), core->getContext(),
                                 config->getEntryScriptOrigin()))
    return true;
  // The failure kept here is the full one; only the wait screen gets the shortened form from
  // shownFailure.
  g_entryScriptFailure = ScriptingCore::lastFailure();
  // The fallback covers a failure that the script host did not record.
  if (g_entryScriptFailure.empty()) g_entryScriptFailure = "script \"" + entry + "\" did not run";
  // The wait screen stays, and says why: the script's own name, line and column first.
  if (ConnectWaitLayer* waiting = ConnectWaitLayer::current()) waiting->showStatus(shownFailure(g_entryScriptFailure));
  return false;
}

// With the path "res/", the upload folder "/up/" and the project "/p/", the result is {"/up/res/",
// "/p/res/"}. An absolute path yields no entries, so addSearchPath adds nothing for it.
std::vector<std::string> runtimeSearchPathsForAdd(const std::string& path, const std::string& uploadFolder,
                                                  const std::string& project) {
  if (isAbsolute(path)) return {};
  return {uploadFolder + path, project + path};
}

// The given paths come first, unchanged, then each relative one under the project, then each under
// the upload folder. For ["res/", "/abs/"] the result is ["res/", "/abs/", "/p/res/", "/up/res/"].
std::vector<std::string> runtimeSearchPathsForSet(const std::vector<std::string>& paths,
                                                  const std::string& uploadFolder, const std::string& project) {
  std::vector<std::string> result = paths;
  for (const std::string& path : paths)
    if (!isAbsolute(path)) result.push_back(project + path);
  for (const std::string& path : paths)
    if (!isAbsolute(path)) result.push_back(uploadFolder + path);
  return result;
}

void setupRuntime() {
  if (g_setUp) return;
  g_setUp = true;
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
  std::vector<std::string> paths = files->getSearchPaths();
  // Resolves to two levels above the executable's folder; the ".." parts are not collapsed.
  g_projectFolder = forwardSlashes(executableDirectory() + "/../../");
  // Uploaded files first, then the project's own, then what was there before.
  paths.insert(paths.begin(), g_projectFolder);
  paths.insert(paths.begin(), FileServer::instance()->writePath());
  files->setSearchPaths(paths);
  ConsoleCommand* channel = ConsoleCommand::instance();
  channel->start();
  RuntimeConfig* config = RuntimeConfig::getInstance();
  // A port of 0 means the listener did not open; the message names the configured port.
  if (channel->console()->port() == 0)
    reportPortNotOpened("consolePort", config->getConsolePort(), channel->console()->listenFailure(),
                        "the console command channel is off");
  // The upload server may be absent, and it is checked only when present.
  if (FileServer* server = channel->fileServer(); server && server->port() == 0)
    reportPortNotOpened("uploadPort", config->getUploadPort(), server->listenFailure(), "the upload server is off");
}

void launchRuntime() {
  ScriptingCore* core = ScriptingCore::getInstance();
  // registerRuntimeFileUtils runs as a registration callback, which gives it the context and the
  // global object it needs.
  core->addRegistrationCallback(registerRuntimeFileUtils);
  core->startScriptRuntime();
  core->runStartScript("script/jsb_boot.js");
  const int debugPort = RuntimeConfig::getInstance()->getDebugPort();
  core->startDebugger(debugPort);
  // A debugger without its script has said so already; one with it that found its port taken
  // says it here.
  if (core->getDebugGlobal() && debuggerListenPort() == 0)
    reportPortNotOpened("debugPort", debugPort, debuggerListenFailure(), "the script debugger is off");
  engine2d::ScriptEngineManager::getInstance()->setScriptEngine(core);
  engine2d::Scene* scene = engine2d::Scene::create();
  ConnectWaitLayer* layer = new ConnectWaitLayer();
  layer->autorelease();
  scene->addChild(layer);
  engine2d::Director* director = engine2d::Director::getInstance();
  // replaceScene is used when a scene is already running, and runWithScene otherwise.
  if (director->getRunningScene())
    director->replaceScene(scene);
  else
    director->runWithScene(scene);
  // A game started from the wait screen may begin with runWithScene, as it does without the
  // switch: its first scene replaces the wait screen.
  director->setPlaceholderScene(scene);
}

void shutdownRuntime() {
  // The console channel is released first, then the upload server. Clearing g_setUp lets
  // setupRuntime run again.
  ConsoleCommand::releaseInstance();
  FileServer::instance()->shutdown();
  FileServer::releaseInstance();
  g_setUp = false;
}

bool runtime_FileUtils_addSearchPath(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  engine2d::FileUtils* files = fileUtilsOf(cx, args);
  // Uses the same `this` check as the class's own natives.
  if (!files) return SCRIPTHOST_BINDING_ERROR(cx, "engine2d_FileUtils_addSearchPath : Invalid Native Object");
  if (argc != 1 && argc != 2)
    return scripthost::throwError(cx, "engine2d_FileUtils_addSearchPath : wrong number of arguments: %d, was expecting %d",
                                  argc, 1);
  std::string path;
  if (!jsval_to_std_string(cx, args[0], &path))
    return SCRIPTHOST_BINDING_ERROR(cx, "engine2d_FileUtils_addSearchPath : Error processing arguments");
  // The optional second argument is converted by JavaScript truthiness, so 1 or "x" inserts at the
  // front.
  const bool front = argc == 2 && JS::ToBoolean(args[1]);
  const std::string upload = FileServer::instance()->writePath();
  std::vector<std::string> entries = runtimeSearchPathsForAdd(path, upload, g_projectFolder);
  // Each front insertion goes before the one made just before it: inserting in reverse keeps the
  // upload folder ahead of the project folder, so uploaded files still win.
  if (front) std::reverse(entries.begin(), entries.end());
  for (const std::string& entry : entries) files->addSearchPath(entry, front);
  args.rval().setUndefined();
  return true;
}

bool runtime_FileUtils_setSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  engine2d::FileUtils* files = fileUtilsOf(cx, args);
  if (!files) return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_FileUtils_setSearchPaths : Invalid Native Object");
  if (argc != 1)
    return scripthost::throwError(
        cx, "js_engine2d_FileUtils_setSearchPaths : wrong number of arguments: %d, was expecting %d", argc, 1);
  std::vector<std::string> paths;
  if (!jsval_to_std_vector_string(cx, args[0], &paths))
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_FileUtils_setSearchPaths : Error processing arguments");
  // The whole list is replaced. The bare upload and project folders that setupRuntime added are
  // kept only if the script passes them.
  files->setSearchPaths(runtimeSearchPathsForSet(paths, FileServer::instance()->writePath(), g_projectFolder));
  args.rval().setUndefined();
  return true;
}

void registerRuntimeFileUtils(JSContext* cx, JS::HandleObject global) {
  JSTypeClass* typeClass = jsb_find_type_class(typeid(engine2d::FileUtils).name());
  // The class is built here only when the engine bindings have not registered one under
  // FileUtils's typeid name.
  if (!typeClass) typeClass = registerFileUtilsClass(cx, global);
  // Without a prototype there is nothing to replace, so any pending exception is reported and the
  // failure is logged.
  if (!typeClass || !typeClass->proto) {
    ScriptingCore::reportPendingException(cx);
    engine2d::log("runtime: no file-utilities script class; the search-path natives stay unset");
    return;
  }
  JS::RootedObject proto(cx, typeClass->proto);
  // The core registration may have made these permanent and not enumerable already; a permanent
  // property can take a new value but not a new enumerability, so keep the one it has.
  auto attrsFor = [&](const char* name) -> unsigned {
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
    if (JS_GetOwnPropertyDescriptor(cx, proto, name, &desc) && desc.isSome() && !desc->configurable() &&
        !desc->enumerable())
      return JSPROP_PERMANENT;
    // Clears any exception left by the descriptor lookup so that defineFunction does not start
    // with one pending.
    JS_ClearPendingException(cx);
    return JSPROP_ENUMERATE | JSPROP_PERMANENT;
  };
  // The natives replace whatever the class had under these names. If either definition fails, the
  // pending exception is reported and the failure is logged.
  if (!scripthost::defineFunction(cx, proto, "addSearchPath", runtime_FileUtils_addSearchPath, 1,
                                  attrsFor("addSearchPath")) ||
      !scripthost::defineFunction(cx, proto, "setSearchPaths", runtime_FileUtils_setSearchPaths, 1,
                                  attrsFor("setSearchPaths"))) {
    ScriptingCore::reportPendingException(cx);
    engine2d::log("runtime: the search-path natives could not be set");
  }
}

// Without a GL view the last rectangle stays, and before any view it is the default-constructed
// one.
void VisibleArea::refresh() {
  if (engine2d::GLView* view = engine2d::Director::getInstance()->getOpenGLView()) s_visibleRect = view->getVisibleRect();
}
engine2d::Rect VisibleArea::getVisibleRect() {
  refresh();
  return s_visibleRect;
}
// Each generated getter refreshes the rectangle and returns a point built from its origin (x, y)
// and size (w, h). w and h are cast to void because some points do not use them. For the origin
// (0,0) and the size 960x640: center is (480,320), left is (0,320) and rightTop is (960,640).
#define VISIBLE_POINT_FUNCTION(name, px, py)             \
  engine2d::Vec2 VisibleArea::name() {               \
    refresh();                                      \
    const engine2d::Rect& r = s_visibleRect;         \
    const float x = r.origin.x, y = r.origin.y;     \
    const float w = r.size.width, h = r.size.height; \
    (void)w;                                        \
    (void)h;                                        \
    return engine2d::Vec2(px, py);                   \
  }
VISIBLE_POINT_FUNCTION(left, x, y + h / 2)
VISIBLE_POINT_FUNCTION(right, x + w, y + h / 2)
VISIBLE_POINT_FUNCTION(top, x + w / 2, y + h)
VISIBLE_POINT_FUNCTION(bottom, x + w / 2, y)
VISIBLE_POINT_FUNCTION(center, x + w / 2, y + h / 2)
VISIBLE_POINT_FUNCTION(leftTop, x, y + h)
VISIBLE_POINT_FUNCTION(rightTop, x + w, y + h)
VISIBLE_POINT_FUNCTION(leftBottom, x, y)
VISIBLE_POINT_FUNCTION(rightBottom, x + w, y)
#undef VISIBLE_POINT_FUNCTION
