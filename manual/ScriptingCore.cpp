#include "manual/ScriptingCore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <js/BuildId.h>  // JS::SetProcessBuildIdOp
#include <js/CallAndConstruct.h>
#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Context.h>
#include <js/Debug.h>  // JS_DefineDebuggerObject
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Object.h>
#include <js/Principals.h>
#include <js/Promise.h>  // JS::SetPromiseRejectionTrackerCallback, JS::GetPromiseResult, JS::GetPromiseID
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SavedFrameAPI.h>  // JS::GetSavedFrameSource and its kin
#include <js/SourceText.h>
#include <js/Stack.h>     // JS_SetNativeStackQuota
#include <js/Warnings.h>  // JS::SetWarningReporter
#include <jsfriendapi.h>  // js::UseInternalJobQueues, js::RunJobs

#include "engine/WorkerPool.h"
#include "engine/Log.h"
#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Scheduler.h"

// Defined by the script loader.
void traceCompiledScripts(JSTracer* trc);
void clearCompiledScripts();

namespace {

ScriptingCore* g_instance = nullptr;
// Made on first use and never destroyed: registrars may add before main, the exit-time shutdown
// empties it after static destructors have started.
std::vector<scripthost::RegisterCallback>& registrationList() {
  static auto* list = new std::vector<scripthost::RegisterCallback>();
  return *list;
}

constexpr std::size_t kScriptLogSize = 16385;
char* g_scriptLog = nullptr;

// The runtime's trusted principals and every global's. Never destroyed: the count starts at 1.
struct HostPrincipals final : JSPrincipals {
  HostPrincipals() { refcount = 1; }
  bool write(JSContext*, JSStructuredCloneWriter*) override { return false; }
  bool isSystemOrAddonPrincipal() override { return true; }
};
HostPrincipals g_principals;

// Where the latest code compiled from a string (eval, the Function constructor) was handed over.
// The compiler names such code's syntax errors after the calling file with the line inside the
// string, a wrong line of a real file; the report is renamed the way the engine names the code
// at run time ("main.js line 5 > eval"). Engine thread only.
struct DynamicCodeCaller {
  std::string file;  // the calling script's file name, as the compiler's report gives it
  unsigned line = 0;
  const char* kind = nullptr;  // null: nothing recorded
};
DynamicCodeCaller g_dynamicCaller;

// The engine builds a Function constructor's text as "function anonymous(" and its kin.
bool startsWith(JSContext* cx, JS::HandleString text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (!text || JS_GetStringLength(text) < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t c = 0;
    if (!JS_GetStringCharAt(cx, text, i, &c) || c != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

const char* dynamicCodeKind(JSContext* cx, JS::HandleString code) {
  static const struct {
    const char* prefix;
    const char* kind;
  } kFunctionTexts[] = {{"function anonymous(", "Function"},
                        {"function* anonymous(", "GeneratorFunction"},
                        {"async function anonymous(", "AsyncFunction"},
                        {"async function* anonymous(", "AsyncGenerator"}};
  for (const auto& text : kFunctionTexts)
    if (startsWith(cx, code, text.prefix)) return text.kind;
  return "eval";
}

// Scripts may evaluate code from strings; the caller of each is kept for the error path.
bool allowSecurityCheck(JSContext* cx, JS::RuntimeCode, JS::HandleString code) {
  g_dynamicCaller.kind = nullptr;
  JS::AutoFilename file;
  unsigned line = 0;
  if (JS::DescribeScriptedCaller(cx, &file, &line) && file.get()) {
    g_dynamicCaller.file = file.get();
    g_dynamicCaller.line = line;
    g_dynamicCaller.kind = dynamicCodeKind(cx, code);
  }
  return true;
}
const JSSecurityCallbacks g_securityCallbacks = {allowSecurityCheck, nullptr};

void globalClassFinalize(JS::GCContext*, JSObject*) {}

// mozjs-102: the older interface's property/delete/convert stubs are gone; the standard-class
// resolve hooks and the global trace hook remain.
const JSClassOps g_globalClassOps = {
    nullptr,                         // addProperty
    nullptr,                         // delProperty
    nullptr,                         // enumerate
    JS_NewEnumerateStandardClasses,  // newEnumerate
    JS_ResolveStandardClass,         // resolve
    JS_MayResolveStandardClass,      // mayResolve
    globalClassFinalize,             // finalize
    nullptr,                         // call
    nullptr,                         // construct
    JS_GlobalObjectTraceHook,        // trace
};
const JSClass g_globalClass = {"global", JSCLASS_GLOBAL_FLAGS | JSCLASS_FOREGROUND_FINALIZE,
                               &g_globalClassOps, nullptr, nullptr, nullptr};

// Bytecode is only valid for the engine library that wrote it.
bool hostBuildId(JS::BuildIdCharVector* buildId) {
  std::string id = std::string("cardclient-jsc/") + JS_GetImplementationVersion();
  return buildId->append(id.data(), id.size());
}

bool g_engineInitialised = false;
bool g_engineShutDown = false;

void stopWatchdog();

void shutDownEngineAtExit() {
  stopWatchdog();
  if (g_instance) g_instance->shutdownScriptRuntime();
  if (g_engineInitialised && !g_engineShutDown) {
    g_engineShutDown = true;
    JS_ShutDown();
  }
}

// JS_Init once per process; JS_ShutDown only when the process exits.
bool ensureEngineInitialised() {
  if (g_engineInitialised) return !g_engineShutDown;
  JS::SetProcessBuildIdOp(hostBuildId);
  if (!JS_Init()) return false;
  g_engineInitialised = true;
  std::atexit(shutDownEngineAtExit);
  return true;
}

void traceHostRoots(JSTracer* trc, void*) {
  scripthost::traceNamedRoots(trc);
  traceCompiledScripts(trc);
}

void reportWarning(JSContext* cx, JSErrorReport* report) {
  // The engine's word on a script the window's close ended ("terminated by timeout") is not the
  // game's: the close was asked for.
  if (scripthost::scriptsTerminated()) return;
  ScriptingCore::scriptErrorReporter(cx, report->message().c_str(), report);
}

// A null handle for the times when no global exists.
JSObject* const g_nullObject = nullptr;

// The application registers the modules again and starts a new runtime.
void relaunchApplication() {
  if (engine2d::Application* app = engine2d::Application::getInstance()) app->launch();
}

// Promise reactions wait in the context's job queue; they run after each top-level script and once
// a frame, as a browser runs them after each task.
char g_jobsTarget;  // the scheduler's key for the per-frame drain

void flushRepeatCounts(bool all);
void forgetRepeatCounts();

void runPendingJobs(JSContext* cx) {
  if (!cx) return;
  ScriptingCore::runJobsAndReportRejections(cx);
  // The counts of repeated reports come out once their second has passed, also when the repeats
  // have stopped.
  flushRepeatCounts(false);
}

// Promises rejected with no handler yet, in the order they were rejected, found by the engine's
// promise id: the engine says when one gets a handler, and what is left when a turn ends is
// reported. A script may reject and handle many promises in one turn: each is added and dropped in
// constant time. Emptied before the context goes.
struct Rejections {
  std::list<std::pair<std::uint64_t, JS::PersistentRootedObject>> inOrder;
  std::unordered_map<std::uint64_t, decltype(inOrder)::iterator> byId;
};
Rejections& unhandledRejections() {
  static auto* rejections = new Rejections();
  return *rejections;
}

void trackRejection(JSContext* cx, bool, JS::HandleObject promise, JS::PromiseRejectionHandlingState state, void*) {
  Rejections& rejections = unhandledRejections();
  const std::uint64_t id = JS::GetPromiseID(promise);
  if (state == JS::PromiseRejectionHandlingState::Unhandled) {
    if (rejections.byId.count(id)) return;
    rejections.inOrder.emplace_back(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple(cx, promise));
    rejections.byId.emplace(id, std::prev(rejections.inOrder.end()));
    return;
  }
  auto found = rejections.byId.find(id);
  if (found == rejections.byId.end()) return;
  rejections.inOrder.erase(found->second);
  rejections.byId.erase(found);
}

// ---- A script that holds the engine thread ----
// The frame loop counts its turns (Application::loopTurns). A watchdog thread sees the count stand
// still while the engine thread runs one script for long and asks the engine to interrupt it; the
// interrupt runs on the engine thread, inside the script, where it takes the window's events
// (kept queued: every other event reaches the game after the script returns, in order) so that a
// close ends the script and then the client, and where, once the loop
// has stood still for kStuckReported, it writes one line naming the place the script is at.
constexpr auto kWatchdogTick = std::chrono::milliseconds(100);
constexpr auto kStuckAsked = std::chrono::milliseconds(500);
constexpr auto kStuckReported = std::chrono::seconds(10);
using WatchClock = std::chrono::steady_clock;

struct Watchdog {
  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
  bool stop = false;
  JSContext* cx = nullptr;  // the context to interrupt; set and cleared by the engine thread
  // Set by the watchdog before it asks: the loop turn that stands still, and since when.
  std::atomic<std::uint64_t> stuckTurn{0};
  std::atomic<std::int64_t> stuckSinceNs{0};
  std::uint64_t reportedTurn = 0;  // engine thread: the turn the long-held line was written for
};
Watchdog& watchdog() {
  static auto* dog = new Watchdog();  // never destroyed: its thread is joined at exit
  return *dog;
}

void watchdogLoop() {
  Watchdog& dog = watchdog();
  std::uint64_t lastTurn = 0;
  WatchClock::time_point lastChange = WatchClock::now();
  std::unique_lock<std::mutex> lock(dog.mutex);
  while (!dog.stop) {
    dog.wake.wait_for(lock, kWatchdogTick);
    if (dog.stop) break;
    const std::uint64_t turn = engine2d::Application::loopTurns();
    const WatchClock::time_point now = WatchClock::now();
    if (turn != lastTurn || turn == 0) {  // the loop goes on (or has not started)
      lastTurn = turn;
      lastChange = now;
      continue;
    }
    if (!dog.cx || now - lastChange < kStuckAsked) continue;
    dog.stuckSinceNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(lastChange.time_since_epoch()).count());
    dog.stuckTurn.store(turn);
    JS_RequestInterruptCallback(dog.cx);  // may be called from any thread
  }
}

void stopWatchdog() {
  Watchdog& dog = watchdog();
  {
    std::lock_guard<std::mutex> lock(dog.mutex);
    dog.stop = true;
    dog.cx = nullptr;
  }
  dog.wake.notify_all();
  if (dog.thread.joinable()) dog.thread.join();
}

void watchContext(JSContext* cx) {
  Watchdog& dog = watchdog();
  std::lock_guard<std::mutex> lock(dog.mutex);
  dog.cx = cx;
  if (cx && !dog.thread.joinable() && !dog.stop) dog.thread = std::thread(watchdogLoop);
}

std::string stackTextOf(JSContext* cx, JS::HandleObject stack);

// One line: "FILE:LINE:COLUMN (stack: f@FILE:LINE:COLUMN < @FILE:LINE:COLUMN)".
std::string whereTheScriptIs(JSContext* cx) {
  JS::RootedObject stack(cx);
  if (!JS::CaptureCurrentStack(cx, &stack, JS::StackCapture(JS::MaxFrames(16))) || !stack) {
    JS_ClearPendingException(cx);
    return "an unknown place";
  }
  std::string frames = stackTextOf(cx, stack), joined, top;
  for (std::size_t at = 0; at < frames.size();) {
    std::size_t end = frames.find('\n', at);
    if (end == std::string::npos) end = frames.size();
    std::string frame = frames.substr(at, end - at);
    frame.erase(0, frame.find_first_not_of(' '));
    if (top.empty()) top = frame.substr(frame.rfind('@') + 1);
    joined += (joined.empty() ? "" : " < ") + frame;
    at = end + 1;
  }
  return top.empty() ? "an unknown place" : top + " (stack: " + joined + ")";
}

bool onInterrupt(JSContext* cx) {
  Watchdog& dog = watchdog();
  const std::uint64_t turn = engine2d::Application::loopTurns();
  if (turn != dog.stuckTurn.load()) return true;  // asked for a turn that has ended since
  if (engine2d::GLView* view = engine2d::Director::getInstance()->getOpenGLView()) {
    view->pollEventsHoldingInput();
    if (view->windowShouldClose()) {
      // Ends the script with nothing to catch; the loop then sees the close and ends the client.
      scripthost::setScriptsTerminated(true);
      return false;
    }
  }
  const WatchClock::time_point since{std::chrono::duration_cast<WatchClock::duration>(
      std::chrono::nanoseconds(dog.stuckSinceNs.load()))};
  if (dog.reportedTurn != turn && WatchClock::now() - since >= kStuckReported) {
    dog.reportedTurn = turn;
    const std::string where = whereTheScriptIs(cx);
    std::fprintf(stderr,
                 "cardclient: a script has held the engine thread for over %lld s, at %s; closing the window "
                 "ends it\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStuckReported).count()),
                 where.c_str());
    std::fflush(stderr);
  }
  return true;
}

}  // namespace

SimpleRunLoop::~SimpleRunLoop() = default;

void SimpleRunLoop::update(float dt) {
  if (auto update = scripthost::hooks().runLoopUpdate) update(dt);
}

ScriptingCore* ScriptingCore::getInstance() {
  if (!g_instance) g_instance = new ScriptingCore();
  return g_instance;
}

ScriptingCore::ScriptingCore() {
  if (scripthost::RegisterCallback core = scripthost::hooks().coreNatives) addRegistrationCallback(core);
  _runLoop = new SimpleRunLoop();
}

ScriptingCore::~ScriptingCore() {
  shutdownScriptRuntime();
  if (_runLoop) _runLoop->release();
  _runLoop = nullptr;
  if (g_instance == this) g_instance = nullptr;
}

void ScriptingCore::unbindNativeObject(engine2d::Ref* native) {
  if (auto unbind = scripthost::hooks().unbindNativeObject) unbind(native);
}

int ScriptingCore::dispatchScriptEvent(engine2d::EngineScriptEvent* event) {
  if (auto dispatch = scripthost::hooks().dispatchScriptEvent) return dispatch(event);
  if (event && event->type == engine2d::kScriptEventRestart) {
    restartVM();
    return 1;
  }
  return 0;
}

bool ScriptingCore::parseConfig(int type, const std::string& text) {
  if (auto parse = scripthost::hooks().parseConfig) return parse(type, text);
  return false;
}

JS::HandleObject ScriptingCore::getGlobalHandle() const {
  if (_global) return *_global;
  return JS::HandleObject::fromMarkedLocation(&g_nullObject);
}

void ScriptingCore::addRegistrationCallback(scripthost::RegisterCallback callback) {
  registrationList().push_back(callback);
}

const std::vector<scripthost::RegisterCallback>& ScriptingCore::getRegistrationCallbacks() const {
  return registrationList();
}

void ScriptingCore::setDebugGlobal(JSObject* global) {
  _debugGlobal.reset();
  if (global && _cx) _debugGlobal.emplace(_cx, global);
}

void ScriptingCore::closeContext() {
  if (!_cx) return;
  JSContext* cx = _cx;
  if (JS_IsExceptionPending(cx)) reportPendingException(cx);
  flushRepeatCounts(true);
  forgetRepeatCounts();
  engine2d::Director* director = engine2d::Director::getInstance();
  if (engine2d::Scheduler* scheduler = director->getScheduler()) scheduler->unscheduleUpdate(&g_jobsTarget);
  // The runtime's background work ends with it: no completion of it reaches the next runtime, and
  // what the forgotten tasks hold is released while the heap still exists.
  director->getWorkerPool()->join();
  // Everything that roots script things lets go while the heap still exists.
  scripthost::runContextClosingHooks(cx);
  clearCompiledScripts();
  unhandledRejections().byId.clear();
  unhandledRejections().inOrder.clear();
  _debugGlobal.reset();
  _global.reset();
  scripthost::releaseAllNamedRoots();
  JS_RemoveExtraGCRootsTracer(cx, traceHostRoots, nullptr);
  watchContext(nullptr);  // before the context goes: the watchdog asks nothing of a dead one
  JS_DestroyContext(cx);
  _cx = nullptr;
  _rt = nullptr;
}

void ScriptingCore::startScriptRuntime() {
  closeContext();
  if (!ensureEngineInitialised()) return;

  // mozjs-102: runtime and context are one object; the heap limit is a GC parameter.
  JSContext* cx = JS_NewContext(0x800000);
  if (!cx) {
    engine2d::log("ScriptingCore: could not create the script context");
    return;
  }
  JS_SetGCParameter(cx, JSGC_MAX_BYTES, 0xffffffff);
  JS_SetGCParameter(cx, JSGC_MAX_NURSERY_BYTES, 0x1000000);
  // A collection asked for one zone collects that zone alone (else every zone, atoms included).
  JS_SetGCParameter(cx, JSGC_PER_ZONE_GC_ENABLED, 1);
  // A game's heap is small: a collection's work shared out over a helper thread a core took
  // longer than the work, as the collection waited for them to wake (half a millisecond or more
  // in one collection of seven on a virtual machine), so one helper takes what it hands off.
  JS_SetGCParameter(cx, JSGC_MAX_HELPER_THREADS, 1);
  JS_SetTrustedPrincipals(cx, &g_principals);
  JS_SetSecurityCallbacks(cx, &g_securityCallbacks);
  JS_SetNativeStackQuota(cx, 500000);
  JS::SetPromiseRejectionTrackerCallback(cx, trackRejection, nullptr);
  // mozjs-102: an embedding without a job queue crashes on the first promise reaction (and a
  // Debugger saves and restores the queue around its hooks); it must precede the self-hosted code.
  if (!js::UseInternalJobQueues(cx)) {
    engine2d::log("ScriptingCore: could not create the script job queue");
    JS_DestroyContext(cx);
    return;
  }
  if (!JS::InitSelfHostedCode(cx)) {
    engine2d::log("ScriptingCore: could not initialise the script engine");
    JS_DestroyContext(cx);
    return;
  }
  JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_ION_ENABLE, 1);
  JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_BASELINE_ENABLE, 1);
  JS::SetWarningReporter(cx, reportWarning);
  if (!JS_AddExtraGCRootsTracer(cx, traceHostRoots, nullptr)) {
    JS_DestroyContext(cx);
    return;
  }
  _cx = cx;
  _rt = JS_GetRuntime(cx);
  ++_generation;
  if (JS_AddInterruptCallback(cx, onInterrupt)) watchContext(cx);

  JS::RootedObject global(cx, makeGlobalObject(cx, false));
  if (!global) {
    engine2d::log("ScriptingCore: could not create the global object");
    JS_ClearPendingException(cx);
    return;
  }
  _global.emplace(cx, global);

  if (engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler())
    scheduler->schedulePerFrame([](float) { runPendingJobs(ScriptingCore::getInstance()->getContext()); },
                                &g_jobsTarget, 0, false);

  JSAutoRealm realm(cx, global);
  // Copy: a callback may append to the list; the appended ones run at the next start.
  std::vector<scripthost::RegisterCallback> callbacks = registrationList();
  for (scripthost::RegisterCallback callback : callbacks) {
    if (!callback) continue;
    callback(cx, global);
    if (JS_IsExceptionPending(cx)) reportPendingException(cx);
  }
}

JSObject* ScriptingCore::makeGlobalObject(JSContext* cx, bool withDebugger) {
  JS::RealmOptions options;
  JS::RootedObject global(cx, JS_NewGlobalObject(cx, &g_globalClass, &g_principals,
                                                 JS::DontFireOnNewGlobalHook, options));
  if (!global) return nullptr;
  {
    JSAutoRealm realm(cx, global);
    if (!JS::InitRealmStandardClasses(cx)) return nullptr;
    if (!JS_InitReflectParse(cx, global)) JS_ClearPendingException(cx);
    if (withDebugger && !JS_DefineDebuggerObject(cx, global)) return nullptr;
  }
  JS_FireOnNewGlobalObject(cx, global);
  return global;
}

void ScriptingCore::shutdownScriptRuntime() {
  scripthost::runShutdownBeginsHooks();
  closeContext();
  // JS_ShutDown waits for the process exit: the engine cannot be initialised twice.
  std::free(g_scriptLog);
  g_scriptLog = nullptr;
  scripthost::runShutdownEndedHooks();
  clearCompiledScripts();
  registrationList().clear();
}

void ScriptingCore::initRegister() {
  if (scripthost::RegisterCallback core = scripthost::hooks().coreNatives) addRegistrationCallback(core);
  if (_runLoop) _runLoop->release();
  _runLoop = new SimpleRunLoop();
}

void ScriptingCore::restartVM() {
  shutdownScriptRuntime();
  initRegister();
  if (scripthost::hooks().relaunch) {
    scripthost::hooks().relaunch();
  } else {
    relaunchApplication();
  }
}

bool ScriptingCore::evalString(const char* source, JS::Value*, const char*, JSContext* cx,
                               JSObject* global) {
  if (!source) return false;
  if (!cx) cx = _cx;
  if (!cx) return false;
  JS::RootedObject target(cx, global ? global : getGlobalObject());
  if (!target) return false;
  JSAutoRealm realm(cx, target);
  JS::CompileOptions options(cx);
  options.setFileAndLine("ScriptingCore::evalString", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue result(cx);
  bool ok = text.init(cx, source, std::strlen(source), JS::SourceOwnership::Borrowed) &&
            JS::Evaluate(cx, options, text, &result);
  if (!ok) reportPendingException(cx);
  runPendingJobs(cx);
  return ok;
}

bool ScriptingCore::callOwnerFunction(JS::HandleValue owner, const char* name,
                                      const JS::HandleValueArray& args, JS::MutableHandleValue result) {
  JSContext* cx = _cx;
  if (!cx || !name || !owner.isObject()) return false;
  JS::RootedObject obj(cx, &owner.toObject());
  JSAutoRealm realm(cx, obj);
  bool found = false;
  if (!JS_HasProperty(cx, obj, name, &found) || !found) {
    if (JS_IsExceptionPending(cx)) reportPendingException(cx);
    return false;
  }
  JS::RootedValue function(cx);
  if (!JS_GetProperty(cx, obj, name, &function)) {
    reportPendingException(cx);
    return false;
  }
  if (function.isUndefined()) return false;
  bool ok = JS_CallFunctionName(cx, obj, name, args, result);
  if (!ok) reportPendingException(cx);
  return ok;
}

bool ScriptingCore::callOwnerFunction(JS::HandleValue owner, const char* name,
                                      const JS::HandleValueArray& args) {
  if (!_cx) return false;
  JS::RootedValue scratch(_cx);
  return callOwnerFunction(owner, name, args, &scratch);
}

bool ScriptingCore::callOwnerFunction(JS::HandleValue owner, const char* name, unsigned argc,
                                      JS::Value* argv) {
  if (!_cx) return false;
  JS::RootedValue scratch(_cx);
  return callOwnerFunction(owner, name, argc, argv, &scratch);
}

bool ScriptingCore::callOwnerFunction(JS::HandleValue owner, const char* name, unsigned argc,
                                      JS::Value* argv, JS::MutableHandleValue result) {
  if (argc && !argv) return false;
  return callOwnerFunction(owner, name, JS::HandleValueArray::fromMarkedLocation(argc, argv), result);
}

void ScriptingCore::callFunctionValue(JS::HandleValue thisValue, JS::HandleValue function,
                                      const JS::HandleValueArray& args, JS::MutableHandleValue result) {
  JSContext* cx = _cx;
  if (!cx || !_global) return;
  if (function.isNullOrUndefined() && thisValue.isNullOrUndefined()) return;
  JSAutoRealm realm(cx, *_global);
  JS::RootedObject thisObj(cx, thisValue.isObject() ? &thisValue.toObject() : nullptr);
  if (!JS_CallFunctionValue(cx, thisObj, function, args, result)) reportPendingException(cx);
}

void ScriptingCore::callFunctionValue(JS::HandleValue thisValue, JS::HandleValue function) {
  if (!_cx) return;
  JS::RootedValue scratch(_cx);
  callFunctionValue(thisValue, function, JS::HandleValueArray::empty(), &scratch);
}

bool ScriptingCore::callProxyFunctionWithObject(void* native, const char* name, JS::HandleObject arg) {
  JSContext* cx = _cx;
  auto lookup = scripthost::hooks().scriptObjectForNative;
  if (!cx || !native || !lookup) return false;
  JSObject* script = lookup(native);
  if (!script) return false;
  JS::RootedValue owner(cx, JS::ObjectValue(*script));
  JS::RootedValue argument(cx, arg ? JS::ObjectValue(*arg) : JS::NullValue());
  JS::RootedValue result(cx);
  if (!callOwnerFunction(owner, name, JS::HandleValueArray(argument), &result)) return false;
  return result.isBoolean() && result.toBoolean();
}

namespace {
bool slotInRange(JS::HandleObject obj, std::uint32_t index) {
  if (!obj) return false;
  const JSClass* clasp = JS::GetClass(obj);
  return clasp->isNativeObject() && index < JSCLASS_RESERVED_SLOTS(clasp);
}
}  // namespace

bool ScriptingCore::getReservedSlot(JS::HandleObject obj, std::uint32_t index, JS::MutableHandleValue out) {
  if (!slotInRange(obj, index)) return false;
  out.set(JS::GetReservedSlot(obj, index));
  return true;
}

bool ScriptingCore::storeReservedSlot(JS::HandleObject obj, std::uint32_t index, JS::HandleValue value) {
  if (!slotInRange(obj, index)) return false;
  JS::SetReservedSlot(obj, index, value);
  return true;
}

bool ScriptingCore::storeReservedSlot(std::uint32_t index, JS::HandleObject obj, JS::HandleValue value) {
  // Bound-checked as well: writing past the class's slots corrupts the object.
  return storeReservedSlot(obj, index, value);
}

namespace {

// The engine makes its strings of file names (a stack frame's source, an error's fileName) by
// widening each byte to a character: Latin-1 gives the name's bytes back as they were passed in,
// where UTF-8 would encode a non-ASCII name a second time.
std::string fileNameOf(JSContext* cx, JSString* source) {
  if (!source) return std::string();
  JS::UniqueChars bytes = JS_EncodeStringToLatin1(cx, source);
  if (!bytes) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  return bytes.get();
}

std::string utf8Of(JSContext* cx, JSString* text) {
  if (!text) return std::string();
  JS::RootedString rooted(cx, text);
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, rooted);
  if (!chars) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  return chars.get();
}

// The stack of a throw in the engine's own form ("cause*name@file:line:column", one frame a
// line), but with file names as they were passed in.
std::string stackTextOf(JSContext* cx, JS::HandleObject stack) {
  constexpr auto kSkip = JS::SavedFrameSelfHosted::Exclude;
  std::string text;
  JS::RootedObject frame(cx, stack);
  JS::RootedString source(cx), name(cx), cause(cx);
  while (frame) {
    std::uint32_t line = 0, column = 0;
    if (JS::GetSavedFrameSource(cx, nullptr, frame, &source, kSkip) != JS::SavedFrameResult::Ok) break;
    (void)JS::GetSavedFrameLine(cx, nullptr, frame, &line, kSkip);
    (void)JS::GetSavedFrameColumn(cx, nullptr, frame, &column, kSkip);
    (void)JS::GetSavedFrameFunctionDisplayName(cx, nullptr, frame, &name, kSkip);
    (void)JS::GetSavedFrameAsyncCause(cx, nullptr, frame, &cause, kSkip);
    text += "    ";
    if (cause) text += utf8Of(cx, cause) + "*";
    // A frame without a column (0) is shown at the line's first.
    text += utf8Of(cx, name) + "@" + fileNameOf(cx, source) + ":" + std::to_string(line) + ":" +
            std::to_string(std::max<std::uint32_t>(1, column)) + "\n";
    JS::RootedObject next(cx);
    (void)JS::GetSavedFrameParent(cx, nullptr, frame, &next, kSkip);
    if (!next) (void)JS::GetSavedFrameAsyncParent(cx, nullptr, frame, &next, kSkip);
    frame = next;
  }
  return text;
}

// A syntax error in code compiled from a string (eval, the Function constructor): the compiler
// names the calling file with the line inside the string. The name the engine gives that code at
// run time instead ("/game/main.js line 5 > eval"), or "" for any other report. The error's own
// stack starts at the caller (also when it is thrown again elsewhere): a compile error made while
// the file it names runs is code from a string of that file. The recorded caller, when it is
// that one, tells eval from the Function constructor.
std::string dynamicCodeFileOf(JSContext* cx, const JSErrorReport* report, JS::HandleValue exception) {
  if (!report || !report->filename || !report->linebuf() || !exception.isObject()) return std::string();
  JS::RootedObject error(cx, &exception.toObject());
  JS::RootedObject stack(cx, JS::ExceptionStackOrNull(error));
  if (!stack) return std::string();
  JS::RootedString source(cx);
  std::uint32_t line = 0;
  constexpr auto kSkip = JS::SavedFrameSelfHosted::Exclude;
  if (JS::GetSavedFrameSource(cx, nullptr, stack, &source, kSkip) != JS::SavedFrameResult::Ok ||
      JS::GetSavedFrameLine(cx, nullptr, stack, &line, kSkip) != JS::SavedFrameResult::Ok)
    return std::string();
  const std::string file = report->filename;
  if (!source || fileNameOf(cx, source) != file) return std::string();
  const DynamicCodeCaller& caller = g_dynamicCaller;
  const char* kind = caller.kind && caller.file == file && caller.line == line ? caller.kind : "eval";
  return file + " line " + std::to_string(line) + " > " + kind;
}

// The first script failure since the last clear, for a tool asking why a run failed.
std::string g_lastFailure;

void noteFailure(const std::string& text) {
  if (g_lastFailure.empty()) g_lastFailure = text;
}

// The same report from the same place (a per-frame callback that throws every frame) is written
// in full once; its repeats are counted and the count written at most once a second, so the game's
// own lines are not drowned. The table keeps at most kPlacesKept reports: a report new to a full
// table takes the place of the one quiet longest when that one has been quiet for kQuietPlace
// (its count written first); while every kept place keeps reporting, reports from further places
// are written in full at most once a second and otherwise counted together, so memory and lines
// stay bounded however many places throw. Engine thread only.
using ReportClock = std::chrono::steady_clock;
constexpr auto kRepeatInterval = std::chrono::seconds(1);
constexpr auto kQuietPlace = std::chrono::seconds(60);
constexpr std::size_t kPlacesKept = 256;
struct Repeats {
  ReportClock::time_point shown;  // when its report or count was last written
  ReportClock::time_point seen;   // when it was last reported
  std::uint64_t unshown = 0;
  std::list<const std::string*>::iterator age;  // its place in quietOrder
};
struct RepeatTable {
  std::unordered_map<std::string, Repeats> byLine;
  std::list<const std::string*> quietOrder;  // the longest quiet first
  // Reports of the places the full table had no room for.
  ReportClock::time_point othersShown{};
  std::uint64_t othersUnshown = 0;
  // No count is due before this (a count is due a second after its line was last written).
  ReportClock::time_point nextDue = ReportClock::time_point::max();
};
RepeatTable& repeatedReports() {
  static auto* table = new RepeatTable();
  return *table;
}

void writeRepeatCount(const std::string& line, std::uint64_t count) {
  std::fprintf(stderr, "%s (and %llu more times)\n", line.c_str(), static_cast<unsigned long long>(count));
}

void writeOthersCount(std::uint64_t count) {
  std::fprintf(stderr,
               "cardclient: script error: and %llu more reports from other places, not shown (%zu other places "
               "are reporting)\n",
               static_cast<unsigned long long>(count), kPlacesKept);
}

void noteDue(RepeatTable& table, ReportClock::time_point shown) {
  table.nextDue = std::min(table.nextDue, shown + kRepeatInterval);
}

// Writes the counts whose second has passed (or every count, with `all`).
void flushRepeatCounts(bool all) {
  RepeatTable& table = repeatedReports();
  const ReportClock::time_point now = ReportClock::now();
  if (!all && now < table.nextDue) return;
  table.nextDue = ReportClock::time_point::max();
  for (auto& [line, repeats] : table.byLine) {
    if (repeats.unshown == 0) continue;
    if (!all && now - repeats.shown < kRepeatInterval) {
      noteDue(table, repeats.shown);
      continue;
    }
    writeRepeatCount(line, repeats.unshown);
    repeats.unshown = 0;
    repeats.shown = now;
  }
  if (table.othersUnshown > 0) {
    if (all || now - table.othersShown >= kRepeatInterval) {
      writeOthersCount(table.othersUnshown);
      table.othersUnshown = 0;
      table.othersShown = now;
    } else {
      noteDue(table, table.othersShown);
    }
  }
}

void forgetRepeatCounts() {
  RepeatTable& table = repeatedReports();
  table.byLine.clear();
  table.quietOrder.clear();
  table.othersShown = {};
  table.othersUnshown = 0;
  table.nextDue = ReportClock::time_point::max();
}

int g_fullReports = 0;  // FullReports alive

// Whether the report whose first line is `line` is written in full: the first time, yes; after
// that it is counted.
bool firstOfItsKind(const std::string& line) {
  if (g_fullReports > 0) return true;
  RepeatTable& table = repeatedReports();
  const ReportClock::time_point now = ReportClock::now();
  auto found = table.byLine.find(line);
  if (found != table.byLine.end()) {
    Repeats& repeats = found->second;
    if (repeats.unshown++ == 0) noteDue(table, repeats.shown);
    repeats.seen = now;
    table.quietOrder.splice(table.quietOrder.end(), table.quietOrder, repeats.age);
    flushRepeatCounts(false);
    return false;
  }
  if (table.byLine.size() >= kPlacesKept) {
    auto quietest = table.byLine.find(*table.quietOrder.front());
    if (now - quietest->second.seen < kQuietPlace) {
      // Every kept place is still reporting: this one is written now and then, else counted.
      if (table.othersShown != ReportClock::time_point{} && now - table.othersShown < kRepeatInterval) {
        if (table.othersUnshown++ == 0) noteDue(table, table.othersShown);
        flushRepeatCounts(false);
        return false;
      }
      table.othersShown = now;
      return true;
    }
    if (quietest->second.unshown > 0) writeRepeatCount(quietest->first, quietest->second.unshown);
    table.quietOrder.pop_front();
    table.byLine.erase(quietest);
  }
  auto [entry, inserted] = table.byLine.emplace(line, Repeats{now, now, 0, {}});
  (void)inserted;
  entry->second.age = table.quietOrder.insert(table.quietOrder.end(), &entry->first);
  return true;
}

// The script log keeps only the latest report; standard error keeps every one where a developer
// sees it, as file:line:column counted from 1 (a repeat of the same report is counted, above). The
// compiler's reports (the only ones that carry the offending source line) count columns from 0, the
// engine's run-time reports from 1. A compile error at the start of an empty last line (the end of a
// file that ends in a newline) carries no source line and column 0: that is column 1. `stack` goes
// under the line.
void writeErrorReport(const char* message, const JSErrorReport* report, const char* fileName,
                      const std::string& stack = std::string()) {
  const char* file = fileName ? fileName : report && report->filename ? report->filename : nullptr;
  ScriptingCore::formatScriptLog("%s:%u:%s\n", file ? file : "<no filename=\"filename\">",
                                 report ? report->lineno : 0u, message ? message : "");
  const bool warning = report && report->isWarning();
  std::string place;
  if (file && file[0]) {
    const unsigned column = std::max(1u, report->column + (report->linebuf() ? 1u : 0u));
    place = std::string(file) + ":" + std::to_string(report->lineno) + ":" + std::to_string(column) + ": ";
  }
  // No script location (a native callback failing outside any script): the message alone.
  const std::string text = place + (message ? message : "");
  if (!warning) noteFailure(text);
  const std::string line = std::string("cardclient: script ") + (warning ? "warning" : "error") + ": " + text;
  if (!firstOfItsKind(line)) return;
  std::fprintf(stderr, "%s\n%s", line.c_str(), stack.c_str());
}

// A message longer than a person reads on a terminal line or two is cut there, at a whole UTF-8
// character, and says that it was cut and how long it was.
constexpr std::size_t kMessageShown = 1000;

std::string cutMessage(std::string message) {
  if (message.size() <= kMessageShown) return message;
  std::size_t cut = kMessageShown;
  while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
  const std::size_t whole = message.size();
  message.resize(cut);
  message += "... (cut: " + std::to_string(whole) + " bytes in all)";
  return message;
}

// Whether the error text ("Error: cp.Space.step : ...") already starts its message with the
// native's name: once is enough.
bool namesFunctionFirst(const std::string& text, const std::string& function) {
  const std::size_t colon = text.find(": ");
  const std::size_t start = colon == std::string::npos ? 0 : colon + 2;
  if (text.compare(start, function.size(), function) != 0) return false;
  const std::size_t after = start + function.size();
  return text.compare(after, 1, ":") == 0 || text.compare(after, 2, " :") == 0;
}

// Writes the report of a thrown (or rejected) value with the stack it was made at; `prefix` goes
// before the message. Building the report runs script (toString), and may leave an error pending.
void reportExceptionStack(JSContext* cx, JS::ExceptionStack& stack, const char* prefix) {
  JS::ErrorReportBuilder builder(cx);
  if (!builder.init(cx, stack, JS::ErrorReportBuilder::WithSideEffects)) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedObject savedStack(cx, stack.stack());
  const std::string dynamicFile = dynamicCodeFileOf(cx, builder.report(), stack.exception());
  const char* text = builder.toStringResult().c_str();
  std::string message = text ? text : "";
  if (prefix) {
    // A value that is no error object reads "uncaught exception: VALUE"; once is enough.
    static const std::string kUncaught = "uncaught exception: ";
    if (message.rfind(kUncaught, 0) == 0) message.erase(0, kUncaught.size());
    message = prefix + message;
  }
  // An error a native raised names that native as scripts call it.
  const std::string function = scripthost::bindingErrorFunction(stack.exception());
  if (!function.empty() && !namesFunctionFirst(message, function)) message = function + ": " + message;
  message = cutMessage(std::move(message));
  // The stack of the throw, under the error line.
  const std::string frames = savedStack ? stackTextOf(cx, savedStack) : std::string();
  writeErrorReport(message.c_str(), builder.report(), dynamicFile.empty() ? nullptr : dynamicFile.c_str(), frames);
}

// The rejections of one turn reported in full; the rest are counted on one line, so a script that
// leaves a million of them writes a screenful, not a million reports.
constexpr std::size_t kRejectionsReported = 10;

// Each promise left rejected with no handler: its reason, at the stack of the error it holds, or
// else where it was rejected. Rejections made while these are reported wait for the next turn.
void reportUnhandledRejections(JSContext* cx) {
  Rejections& rejections = unhandledRejections();
  decltype(rejections.inOrder) due;
  due.swap(rejections.inOrder);
  rejections.byId.clear();
  std::size_t reported = 0;
  std::size_t unreported = 0;
  while (!due.empty()) {
    JS::RootedObject promise(cx, due.front().second.get());
    due.pop_front();
    if (!promise) continue;
    if (reported == kRejectionsReported) {
      ++unreported;
      continue;
    }
    ++reported;
    JSAutoRealm realm(cx, promise);
    JS::RootedValue reason(cx, JS::GetPromiseResult(promise));
    JS::RootedObject stack(cx);
    if (reason.isObject()) {
      JS::RootedObject error(cx, &reason.toObject());
      stack = JS::ExceptionStackOrNull(error);
    }
    if (!stack) stack = JS::GetPromiseResolutionSite(promise);
    JS::ExceptionStack exception(cx, reason, stack);
    reportExceptionStack(cx, exception, "unhandled promise rejection: ");
    JS_ClearPendingException(cx);
  }
  if (unreported > 0) {
    const std::string line = "and " + std::to_string(unreported) + " more unhandled promise rejection" +
                             (unreported == 1 ? "" : "s") + " in the same turn, not shown";
    writeErrorReport(line.c_str(), nullptr, nullptr);
  }
}

}  // namespace

ScriptingCore::FullReports::FullReports() { ++g_fullReports; }
ScriptingCore::FullReports::~FullReports() { --g_fullReports; }

const std::string& ScriptingCore::lastFailure() { return g_lastFailure; }
void ScriptingCore::clearLastFailure() { g_lastFailure.clear(); }
void ScriptingCore::noteScriptFailure(const std::string& text) { noteFailure(text); }
void ScriptingCore::flushRepeatedReports() { flushRepeatCounts(true); }

void ScriptingCore::runJobsAndReportRejections(JSContext* cx) {
  if (!cx) return;
  js::RunJobs(cx);
  if (JS_IsExceptionPending(cx)) reportPendingException(cx);
  if (!unhandledRejections().inOrder.empty()) reportUnhandledRejections(cx);
}

void ScriptingCore::reportPendingException(JSContext* cx) {
  if (!cx || !JS_IsExceptionPending(cx)) return;
  // Building the report runs script (toString): it needs a realm. Outside every realm (an error
  // left pending at shutdown) enter the global's, or drop the error when there is none.
  mozilla::Maybe<JSAutoRealm> realm;
  if (!JS::GetCurrentRealmOrNull(cx)) {
    JSObject* global = g_instance && g_instance->_cx == cx ? g_instance->getGlobalObject() : nullptr;
    if (!global) {
      JS_ClearPendingException(cx);
      return;
    }
    realm.emplace(cx, global);
  }
  JS::ExceptionStack stack(cx);
  if (!JS::StealPendingExceptionStack(cx, &stack)) {
    JS_ClearPendingException(cx);
    return;
  }
  reportExceptionStack(cx, stack, nullptr);
  // Converting the exception to text may itself have thrown.
  JS_ClearPendingException(cx);
}

void ScriptingCore::scriptErrorReporter(JSContext*, const char* message, JSErrorReport* report) {
  writeErrorReport(message, report, nullptr);
}

int ScriptingCore::formatScriptLog(const char* format, ...) {
  if (!g_scriptLog) {
    g_scriptLog = static_cast<char*>(std::calloc(kScriptLogSize, 1));
    if (!g_scriptLog) return 0;
  }
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(g_scriptLog, kScriptLogSize - 1, format, args);
  va_end(args);
  return n;
}

const char* ScriptingCore::getScriptLog() { return g_scriptLog ? g_scriptLog : ""; }

void ScriptingCore::printJSValue(JS::HandleValue value) {
  JSContext* cx = _cx;
  if (value.isNull()) {
    formatScriptLog("val : (JSVAL_IS_NULL(val)");
  } else if (value.isBoolean() && !value.toBoolean()) {
    formatScriptLog("val : (return value is false");
  } else if (value.isNumber()) {
    formatScriptLog("val : return number =\n%f", value.toNumber());
  } else if (value.isString() && cx) {
    JS::RootedString str(cx, value.toString());
    JS::UniqueChars text = JS_EncodeStringToUTF8(cx, str);
    if (text) {
      formatScriptLog("val : return string =\n%s\n", text.get());
    } else {
      JS_ClearPendingException(cx);
      formatScriptLog("val : return string is NULL");
    }
  }
}
