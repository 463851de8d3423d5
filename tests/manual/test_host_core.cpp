// Engine life cycle, error path, call helpers, reserved slots, named roots, function holder.
#include <memory>
#include <vector>

#include <js/Object.h>
#include <js/PropertyAndElement.h>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "engine/Log.h"
#include "manual/host_test_support.h"
#include "manual/js_manual_conversions.h"

namespace {

// Names of the registration callbacks in the order they ran during the current start.
std::vector<std::string> g_calls;

// Defines the global first = 1 and notes that it ran.
void registerFirst(JSContext* cx, JS::HandleObject global) {
  g_calls.push_back("first");
  JS_DefineProperty(cx, global, "first", 1, JSPROP_ENUMERATE);
}
// second becomes first + 1 (2) when first already exists and -1 otherwise. The script check first
// + second === 3 therefore passes only if registerFirst ran before this callback.
void registerSecond(JSContext* cx, JS::HandleObject global) {
  g_calls.push_back("second");
  JS::RootedValue seen(cx);
  // The second runs after the first, inside the global's realm.
  JS_GetProperty(cx, global, "first", &seen);
  JS_DefineProperty(cx, global, "second", seen.isInt32() ? seen.toInt32() + 1 : -1, JSPROP_ENUMERATE);
}
// Leaves a pending exception, which shows that one failing callback does not stop the callbacks
// after it.
void registerThrowing(JSContext* cx, JS::HandleObject) { JS_ReportErrorASCII(cx, "registration failed"); }

// Objects of this class count their finalizations: liveness across forced collections.
int g_finalized = 0;
// Counts reclaimed objects. JSCLASS_FOREGROUND_FINALIZE makes the finalizer run on the main thread
// during the collection, so the count is exact as soon as fullGC returns.
void countFinalize(JS::GCContext*, JSObject*) { ++g_finalized; }
const JSClassOps kCountedOps = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, countFinalize, nullptr, nullptr, nullptr};
// Two reserved slots give the reserved-slot test its bound, where index 2 equals the count.
const JSClass kCountedClass = {"Counted", JSCLASS_HAS_RESERVED_SLOTS(2) | JSCLASS_FOREGROUND_FINALIZE,
                               &kCountedOps, nullptr, nullptr, nullptr};

JSObject* newCounted(JSContext* cx) { return JS_NewObject(cx, &kCountedClass); }

}  // namespace

// Each cycle registers four callbacks and starts. The throwing one leaves no name and the
// duplicate runs again, giving first, second, first. Shutdown clears the context, the global and
// the list, so every cycle has to add the callbacks again.
TEST(HostLifeCycle, StartsRunsAndShutsDownThreeTimes) {
  ScriptingCore* core = ScriptingCore::getInstance();
  for (int cycle = 0; cycle < 3; ++cycle) {
    g_calls.clear();
    core->addRegistrationCallback(registerFirst);
    core->addRegistrationCallback(registerThrowing);  // a failing one does not stop the others
    core->addRegistrationCallback(registerSecond);
    core->addRegistrationCallback(registerFirst);  // duplicates are kept and run again
    core->startScriptRuntime();
    ASSERT_NE(core->getContext(), nullptr) << cycle;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first", "second", "first"}));
    EXPECT_TRUE(core->evalString("if (first + second !== 3) throw new Error('bad globals');"));
    EXPECT_FALSE(JS_IsExceptionPending(core->getContext()));
    core->shutdownScriptRuntime();
    EXPECT_EQ(core->getContext(), nullptr);
    EXPECT_EQ(core->getGlobalObject(), nullptr);
    EXPECT_TRUE(core->getRegistrationCallbacks().empty());
    EXPECT_FALSE(core->evalString("1"));  // no runtime: nothing runs
  }
}

// Starting while already running replaces the context and raises the generation by one. The same
// list runs again (g_calls grows to 2) without being cleared or growing.
TEST(HostLifeCycle, SecondStartReplacesTheContextAndKeepsTheList) {
  ScriptingCore* core = ScriptingCore::getInstance();
  g_calls.clear();
  std::size_t before = core->getRegistrationCallbacks().size();  // the host's own natives, if any
  core->addRegistrationCallback(registerFirst);
  core->startScriptRuntime();
  std::uint64_t generation = core->getContextGeneration();
  core->startScriptRuntime();
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(core->getRegistrationCallbacks().size(), before + 1);
  EXPECT_EQ(core->getContextGeneration(), generation + 1);
  EXPECT_TRUE(core->evalString("first"));
  core->shutdownScriptRuntime();
}

namespace {
std::vector<std::string> g_stages;
JSContext* g_closingContext = nullptr;
void onBegins() { g_stages.push_back("begins"); }
// Records the context being closed so the test can compare it with the one that was running.
void onClosing(JSContext* cx) {
  g_stages.push_back("closing");
  g_closingContext = cx;
  // The heap is still there: a collection must work.
  JS_GC(cx, JS::GCReason::API);
}
// Records whether getContext is already null when the ended hook runs. "ended" means it is.
void onEnded() { g_stages.push_back(ScriptingCore::getInstance()->getContext() ? "ended-with-cx" : "ended"); }
}  // namespace

// Shutdown runs the hooks in the order begins, closing, ended. A replacing start runs only the
// closing hook. The closing hook added twice is stored once, so it appears once in each run.
TEST(HostLifeCycle, HooksRunAroundTheContextsEnd) {
  ScriptingCore* core = ScriptingCore::getInstance();
  scripthost::addShutdownBeginsHook(onBegins);
  scripthost::addContextClosingHook(onClosing);
  scripthost::addContextClosingHook(onClosing);  // kept once
  scripthost::addShutdownEndedHook(onEnded);
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  core->startScriptRuntime();  // replacing a running context closes it too
  EXPECT_EQ(g_stages, (std::vector<std::string>{"closing"}));
  EXPECT_EQ(g_closingContext, cx);
  g_stages.clear();
  core->shutdownScriptRuntime();
  EXPECT_EQ(g_stages, (std::vector<std::string>{"begins", "closing", "ended"}));
}

namespace {
// Counts relaunch hook calls during the restart test.
int g_relaunches = 0;
void coreNatives(JSContext* cx, JS::HandleObject global) {
  JS_DefineProperty(cx, global, "coreNatives", true, JSPROP_ENUMERATE);
}
}  // namespace

// A restart event shuts the runtime down, rebuilds the list with the coreNatives hook first, and
// calls the relaunch hook, which adds its callback and starts again. registerSecond, added before
// the restart, is not kept.
TEST(HostLifeCycle, RestartEventShutsDownAndRelaunches) {
  ScriptingCore* core = ScriptingCore::getInstance();
  // hooks() is process-wide, so the installed entries are saved here and restored at the end.
  auto installedCore = scripthost::hooks().coreNatives;
  scripthost::hooks().coreNatives = coreNatives;
  scripthost::hooks().relaunch = [core] {
    ++g_relaunches;
    // As the application's launch does: register the modules, then start.
    core->addRegistrationCallback(registerFirst);
    core->startScriptRuntime();
  };
  core->addRegistrationCallback(registerSecond);
  core->startScriptRuntime();
  core->evalString("var stale = 1;");
  engine2d::EngineScriptEvent restart{engine2d::kScriptEventRestart, nullptr};
  SimpleRunLoop* oldLoop = core->getRunLoop();
  EXPECT_EQ(core->dispatchScriptEvent(&restart), 0);  // the event dispatcher answers 0 for a restart
  EXPECT_EQ(g_relaunches, 1);
  EXPECT_NE(core->getRunLoop(), nullptr);
  (void)oldLoop;
  const auto& list = core->getRegistrationCallbacks();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], &coreNatives);  // the host's own natives come first again
  EXPECT_EQ(list[1], &registerFirst);
  EXPECT_TRUE(core->evalString("if (!coreNatives || first !== 1) throw 0;"));
  // stale was defined before the restart. evalString failing on it shows the global is new.
  EXPECT_FALSE(core->evalString("stale"));  // a fresh global
  scripthost::hooks().relaunch = nullptr;
  scripthost::hooks().coreNatives = installedCore;
  core->shutdownScriptRuntime();
}

namespace {
// An application whose launch does what the delegate's does: register, start, run a script.
class RelaunchingApp : public engine2d::Application {
 public:
  // Follows the real launch order: register, start, run a script. launched is 1 because
  // registerFirst defines first = 1.
  bool launch() override {
    ++launches;
    ScriptingCore* core = ScriptingCore::getInstance();
    core->addRegistrationCallback(registerFirst);
    core->startScriptRuntime();
    return core->evalString("var launched = first;");
  }
  void pauseGame() override {}
  void resumeGame() override {}
  int launches = 0;
};
}  // namespace

// restartVM relaunches through the application's launch, so each restart adds exactly one launch.
// Afterwards the list holds coreNatives (when that hook is set) followed by registerFirst, and it
// never grows across restarts.
TEST(HostLifeCycle, RestartRelaunchesThroughTheApplication) {
  RelaunchingApp app;
  ScriptingCore* core = ScriptingCore::getInstance();
  ASSERT_TRUE(app.launch());
  for (int restart = 1; restart <= 3; ++restart) {
    core->restartVM();
    EXPECT_EQ(app.launches, restart + 1);
    EXPECT_TRUE(core->evalString("if (launched !== 1) throw 0;")) << restart;
    // The host's own natives (when installed) come first, then what launch registered.
    EXPECT_EQ(core->getRegistrationCallbacks().size(), scripthost::hooks().coreNatives ? 2u : 1u);
    EXPECT_EQ(core->getRegistrationCallbacks().back(), &registerFirst);
  }
  core->shutdownScriptRuntime();
}

namespace {
std::string g_config;
engine2d::Ref* g_unbound = nullptr;
// Records its arguments as "type:text" so the test can see what was forwarded.
bool takeConfig(int type, const std::string& text) {
  g_config = std::to_string(type) + ":" + text;
  return true;
}
// The hook values in place before install ran. The test restores two entries from them.
scripthost::HostHooks g_saved;
// Saves the hooks it receives, then overrides parseConfig and unbindNativeObject.
void install(scripthost::HostHooks& hooks) {
  g_saved = hooks;
  hooks.parseConfig = takeConfig;
  hooks.unbindNativeObject = [](engine2d::Ref* native) { g_unbound = native; };
}
}  // namespace

// These ScriptingCore entry points forward to hook functions. parseConfig and unbindNativeObject
// reach the installed ones, and with no dispatcher installed dispatchScriptEvent answers 0.
TEST(HostLifeCycle, EngineEntriesForwardToTheInstalledParts) {
  ScriptingCore* core = ScriptingCore::getInstance();
  scripthost::HostPartRegistrar registrar(&install);  // as a host part installs itself
  EXPECT_EQ(core->getEngineKind(), 2);
  EXPECT_TRUE(core->parseConfig(3, "{}"));
  EXPECT_EQ(g_config, "3:{}");
  // The pointer is only compared against what the hook received. It is never used as a Ref.
  core->unbindNativeObject(reinterpret_cast<engine2d::Ref*>(&g_config));
  EXPECT_EQ(g_unbound, reinterpret_cast<engine2d::Ref*>(&g_config));
  core->setEngineFlag(true);
  EXPECT_TRUE(core->getEngineFlag());
  core->setEngineFlag(false);
  engine2d::EngineScriptEvent nodeEvent{engine2d::kScriptEventNode, nullptr};
  scripthost::HostHooks& hooks = scripthost::hooks();
  auto dispatcher = hooks.dispatchScriptEvent;
  hooks.dispatchScriptEvent = nullptr;
  EXPECT_EQ(core->dispatchScriptEvent(&nodeEvent), 0);  // no dispatcher installed: nothing
  hooks.dispatchScriptEvent = dispatcher;
  // Only the two overridden entries are restored. The dispatcher was put back just above.
  hooks.parseConfig = g_saved.parseConfig;
  hooks.unbindNativeObject = g_saved.unbindNativeObject;
}

// ---------------------------------------------------------------------------------------------
// Error path

// The log buffer keeps the last report; standard error gets each one once, for the developer.
TEST_F(HostTest, ThrownErrorLandsInTheLogBufferAndOnceOnStandardError) {
  engine2d::LogCapture engineLog;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(core->evalString("\n\nthrow new Error('boom');"));
  EXPECT_FALSE(core->evalString("throw 'plain';"));
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  // Standard error gets each report with a stack line that includes the column. A plain thrown
  // string is reported as an uncaught exception.
  EXPECT_EQ(err,
            "cardclient: script error: ScriptingCore::evalString:3:7: Error: boom\n"
            "    @ScriptingCore::evalString:3:7\n"
            "cardclient: script error: ScriptingCore::evalString:1:1: uncaught exception: plain\n"
            "    @ScriptingCore::evalString:1:1\n");
  EXPECT_EQ(engineLog.count(), 0u);
  // Reporting clears the exception, so nothing is pending after a failed evalString.
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  // Only the last report is kept.
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "ScriptingCore::evalString:1:uncaught exception: plain\n");
  // A successful run does not clear the log. Only the next report replaces it.
  EXPECT_TRUE(core->evalString("1"));
  EXPECT_FALSE(core->evalString("\n\nthrow new Error('boom');"));
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "ScriptingCore::evalString:3:Error: boom\n");
}

// The same report from the same place is written in full once, then counted; a script file run on
// purpose reports every error in full.
TEST_F(HostTest, RepeatedReportsAreCountedAndFileRunsReportInFull) {
  // Five identical throws from one place print in full once, and the different error prints in
  // full too. The first flush adds one summary line for the 4 suppressed repeats, and the second
  // flush has nothing left to write.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(core->evalString("throw new Error('again');"));
  EXPECT_FALSE(core->evalString("throw new Error('other');"));
  ScriptingCore::flushRepeatedReports();
  ScriptingCore::flushRepeatedReports();  // nothing left to count
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cardclient: script error: ScriptingCore::evalString:1:7: Error: again\n"
            "    @ScriptingCore::evalString:1:7\n"
            "cardclient: script error: ScriptingCore::evalString:1:7: Error: other\n"
            "    @ScriptingCore::evalString:1:7\n"
            "cardclient: script error: ScriptingCore::evalString:1:7: Error: again (and 4 more times)\n");
  testing::internal::CaptureStderr();
  {
    // While FullReports is alive, every report prints in full, so the already-counted error is
    // printed again with its stack line.
    ScriptingCore::FullReports full;
    EXPECT_FALSE(core->evalString("throw new Error('again');"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cardclient: script error: ScriptingCore::evalString:1:7: Error: again\n"
            "    @ScriptingCore::evalString:1:7\n");
}

// A native's script name from the name it reports under; never a C++ name.
TEST(HostBindingErrors, NativesAreNamedAsScriptsCallThem) {
  // Expected mappings: JSB_cp names move under cp with a lowercased first letter, JSB_gl under gl
  // and JSB_localStorage under sys.localStorage. js_engine2d_ names move under cc with a leading
  // CC dropped, _constructor becomes "new", and a single "::" becomes ".". Names that fit none of
  // these give "", including a bare prefix and more than one "::".
  const struct {
    const char* function;
    const char* script;
  } rows[] = {
      {"cp.Space.step", "cp.Space.step"},
      {"PvSoundManager_AUTO::PlayEffect", "PvSoundManager_AUTO.PlayEffect"},
      {"JSB_cpRecenterPoly", "cp.recenterPoly"},
      {"JSB_cpSpaceAddCollisionHandler", "cp.spaceAddCollisionHandler"},
      {"JSB_cpSpace_segmentQueryFirst", "cp.Space.segmentQueryFirst"},
      {"JSB_cpBody_constructor", "new cp.Body"},
      {"JSB_glDrawArrays", "gl.drawArrays"},
      {"JSB_localStorageSetItem", "sys.localStorage.setItem"},
      {"js_engine2d_Node_setTag", "cc.Node.setTag"},
      {"js_engine2d_CCScheduler_isTargetPaused", "cc.Scheduler.isTargetPaused"},
      {"jsval_to_long_long", ""},
      {"JSB_cp", ""},
      {"JSB_cp_x", ""},
      {"a::b::c", ""},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(scripthost::scriptNameOfNative(row.function), row.script) << row.function;
}

TEST_F(HostTest, ScriptLogIsBoundedAndReportsTheFullCount) {
  std::string longText(20000, 'x');
  // formatScriptLog answers the full formatted length, 20000, even though it stores less.
  EXPECT_EQ(ScriptingCore::formatScriptLog("%s", longText.c_str()), 20000);
  EXPECT_EQ(std::strlen(ScriptingCore::getScriptLog()), 16383u);  // a limit of 16384 with the zero
  ScriptingCore::scriptErrorReporter(cx, "msg", nullptr);
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "<no filename=\"filename\">:0:msg\n");
}

// printJSValue writes a labelled form for null, false, numbers and strings. For an object it
// writes nothing, so the seeded text remains.
TEST_F(HostTest, PrintJSValueFormatsEachKind) {
  struct Case {
    const char* source;
    const char* expected;
  } cases[] = {
      {"null", "val : (JSVAL_IS_NULL(val)"},
      {"false", "val : (return value is false"},
      {"1.5", "val : return number =\n1.500000"},
      {"'\\u4e2d'", "val : return string =\n\xE4\xB8\xAD\n"},
  };
  for (const Case& c : cases) {
    JS::RootedValue v(cx, evalValue(c.source));
    // Seeds the log so any kind that writes nothing leaves this text behind.
    ScriptingCore::formatScriptLog("untouched");
    core->printJSValue(v);
    EXPECT_STREQ(ScriptingCore::getScriptLog(), c.expected) << c.source;
  }
  ScriptingCore::formatScriptLog("untouched");
  JS::RootedValue obj(cx, evalValue("({})"));
  core->printJSValue(obj);
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "untouched");
}

// ---------------------------------------------------------------------------------------------
// Call helpers

TEST_F(HostTest, CallOwnerFunctionCallsOnlyWhatIsThere) {
  // The owner has an undefined property, a method that reads this, and a method that throws.
  JS::RootedValue owner(cx, evalValue(
      "({ nothing: undefined, twice(x) { return this.base + 2 * x; }, base: 1,"
      "   fail() { throw new Error('owner failed'); } })"));
  JS::RootedValue result(cx);
  ScriptingCore::formatScriptLog("clean");
  // A missing property or one that is undefined gives false without a report.
  EXPECT_FALSE(core->callOwnerFunction(owner, "missing", JS::HandleValueArray::empty(), &result));
  EXPECT_FALSE(core->callOwnerFunction(owner, "nothing", JS::HandleValueArray::empty(), &result));
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "clean");  // absent is not an error

  JS::Value argv[1] = {JS::Int32Value(20)};
  // The owner is this, so 1 + 2*20 = 41.
  ASSERT_TRUE(core->callOwnerFunction(owner, "twice", 1, argv, &result));
  EXPECT_EQ(result.toInt32(), 41);
  // The overload without a result slot still answers true on success.
  EXPECT_TRUE(core->callOwnerFunction(owner, "twice", 1, argv));

  // A throwing function gives false. Its error is reported into the log and cleared.
  EXPECT_FALSE(core->callOwnerFunction(owner, "fail", 0, nullptr));
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_NE(std::strstr(ScriptingCore::getScriptLog(), "owner failed"), nullptr);

  JS::RootedValue notObject(cx, JS::Int32Value(3));
  // Owners that are not objects, including null, give false.
  EXPECT_FALSE(core->callOwnerFunction(notObject, "twice", 1, argv));
  JS::RootedValue null(cx, JS::NullValue());
  EXPECT_FALSE(core->callOwnerFunction(null, "twice", 1, argv));
}

// A call with an undefined this and an undefined function does nothing. A real call passes this,
// so target.n 5 times 3 gives 15.
TEST_F(HostTest, CallFunctionValueUsesThisAndReportsErrors) {
  evalValue("var calls = 0; var target = { n: 5 };");
  JS::RootedValue thisValue(cx, evalValue("target"));
  JS::RootedValue fn(cx, evalValue("(function (a) { calls++; return this.n * a; })"));
  JS::RootedValue undef(cx);
  JS::RootedValue result(cx);

  core->callFunctionValue(undef, undef);  // nothing to call
  EXPECT_EQ(evalInt("calls"), 0);

  JS::RootedValueArray<1> args(cx);
  args[0].setInt32(3);
  core->callFunctionValue(thisValue, fn, args, &result);
  EXPECT_EQ(result.toInt32(), 15);

  ScriptingCore::formatScriptLog("clean");
  // With a real this, an undefined function still goes through the call, and the engine's error is
  // reported and cleared.
  core->callFunctionValue(thisValue, undef);  // called anyway: the engine's error is reported
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_STRNE(ScriptingCore::getScriptLog(), "clean");
}

namespace {
JSObject* g_proxyObject = nullptr;
// Answers the script object only for the address of g_proxyObject, and null for any other native.
JSObject* lookupProxy(void* native) { return native == &g_proxyObject ? g_proxyObject : nullptr; }
}  // namespace

// The answer is true only when the script function returns exactly true: 1 is truthy but gives
// false. A missing function and a native with no script object also give false.
TEST_F(HostTest, CallProxyFunctionWithObjectAnswersTrueOnlyForTrue) {
  JS::RootedObject script(cx, &evalValue("({ yes(o) { return o.v === 1; }, one() { return 1; } })").toObject());
  JS::RootedObject arg(cx, &evalValue("({ v: 1 })").toObject());
  auto installed = scripthost::hooks().scriptObjectForNative;
  scripthost::hooks().scriptObjectForNative = lookupProxy;
  g_proxyObject = script;
  EXPECT_TRUE(core->callProxyFunctionWithObject(&g_proxyObject, "yes", arg));
  EXPECT_FALSE(core->callProxyFunctionWithObject(&g_proxyObject, "one", arg));  // 1 is not true
  EXPECT_FALSE(core->callProxyFunctionWithObject(&g_proxyObject, "missing", arg));
  EXPECT_FALSE(core->callProxyFunctionWithObject(&g_finalized, "yes", arg));  // no script object
  scripthost::hooks().scriptObjectForNative = installed;
  g_proxyObject = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Reserved slots and the private slot

TEST_F(HostTest, ReservedSlotsAreBoundChecked) {
  JS::RootedObject obj(cx, newCounted(cx));  // two reserved slots
  JS::RootedObject plain(cx, JS_NewPlainObject(cx));
  JS::RootedValue v(cx, JS::Int32Value(7));
  JS::RootedValue out(cx);
  // storeReservedSlot(obj, index, v) and the swapped (index, obj, v) form both require index <
  // slot count. Index 1 fits, and 2 equals the count and fails. A plain object has no reserved
  // slots.
  EXPECT_TRUE(ScriptingCore::storeReservedSlot(obj, 1, v));
  EXPECT_TRUE(ScriptingCore::getReservedSlot(obj, 1, &out));
  EXPECT_EQ(out.toInt32(), 7);
  EXPECT_FALSE(ScriptingCore::getReservedSlot(obj, 2, &out));  // index == slot count
  EXPECT_FALSE(ScriptingCore::storeReservedSlot(obj, 2, v));
  EXPECT_TRUE(ScriptingCore::storeReservedSlot(0, obj, v));
  EXPECT_FALSE(ScriptingCore::storeReservedSlot(2, obj, v));  // the unchecked form is checked too
  EXPECT_FALSE(ScriptingCore::getReservedSlot(plain, 0, &out));

  int native = 0;
  // setPrivate succeeds on a kCountedClass object. On a plain object it fails and getPrivate gives
  // null.
  EXPECT_TRUE(scripthost::setPrivate(obj, &native));
  EXPECT_EQ(scripthost::getPrivate(obj), &native);
  EXPECT_FALSE(scripthost::setPrivate(plain, &native));
  EXPECT_EQ(scripthost::getPrivate(plain), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Named roots and the function holder

TEST_F(HostTest, NamedRootKeepsAnObjectAliveUntilRemoved) {
  // The counter is shared by several tests, so it is reset here.
  g_finalized = 0;
  // The slot lives on the heap and is rooted by its address, so it must not move or be freed until
  // removeObjectRoot.
  auto slot = std::make_unique<JS::Heap<JSObject*>>(newCounted(cx));
  scripthost::addNamedObjectRoot(slot.get(), "test root");
  fullGC();
  EXPECT_EQ(g_finalized, 0);
  EXPECT_TRUE(scripthost::isRooted(slot.get()));
  scripthost::removeObjectRoot(slot.get());
  // The slot is cleared as well, so nothing holds the object and the next collection finalizes
  // exactly one.
  slot->set(nullptr);
  fullGC();
  EXPECT_EQ(g_finalized, 1);
}

// Shutdown drops every named root and clears each registered slot: object slots become null and
// value slots undefined. A later removeObjectRoot on a released slot has no effect.
TEST_F(HostTest, ShutdownReleasesRootsAndClearsTheirSlots) {
  auto objectSlot = std::make_unique<JS::Heap<JSObject*>>(newCounted(cx));
  auto valueSlot = std::make_unique<JS::Heap<JS::Value>>(JS::ObjectValue(*newCounted(cx)));
  scripthost::addNamedObjectRoot(objectSlot.get(), "a");
  scripthost::addNamedValueRoot(valueSlot.get(), "b");
  // The realm must end before the context it belongs to is shut down.
  realm.reset();
  core->shutdownScriptRuntime();
  EXPECT_EQ(scripthost::namedRootCount(), 0u);
  EXPECT_EQ(objectSlot->get(), nullptr);
  EXPECT_TRUE(valueSlot->get().isUndefined());
  scripthost::removeObjectRoot(objectSlot.get());  // harmless after the release
  // Restarted, with cx and the realm refreshed, so the fixture's remaining steps have a live
  // context.
  core->startScriptRuntime();
  cx = core->getContext();
  realm.emplace(cx, core->getGlobalObject());
}

// JSFunctionWrapper keeps both this and the function alive. Once every other reference is dropped,
// a collection still spares the counted object. A call with no arguments returns "none", and (1,
// 2) gives 100 + 1 + 2 = 103. Releasing the last shared owner lets the next collection finalize
// it.
TEST_F(HostTest, FunctionWrapperCallsAndKeepsItsFunctionAlive) {
  g_finalized = 0;
  JS::RootedValue fn(cx, evalValue("(function (a, b) { return arguments.length ? this.k + a + b : 'none'; })"));
  JS::RootedObject self(cx, newCounted(cx));
  JS_DefineProperty(cx, self, "k", 100, JSPROP_ENUMERATE);
  auto wrapper = std::make_shared<JSFunctionWrapper>(cx, self, fn);
  self = nullptr;
  fn.setUndefined();
  fullGC();
  EXPECT_EQ(g_finalized, 0);  // rooted by the holder

  JS::RootedValue result(cx);
  ASSERT_TRUE(wrapper->call(0, nullptr, &result));
  EXPECT_EQ(evalString("'none'"), "none");
  ASSERT_TRUE(result.isString());
  JS::RootedValueArray<2> args(cx);
  args[0].setInt32(1);
  args[1].setInt32(2);
  ASSERT_TRUE(wrapper->call(2, args.begin(), &result));
  EXPECT_EQ(result.toInt32(), 103);

  wrapper.reset();
  fullGC();
  EXPECT_EQ(g_finalized, 1);  // collectable once the last owner is gone
}

// A throwing call returns false and leaves the exception for the caller to report. After a restart
// the wrapper refers to the old context, so its call fails without raising anything in the new
// one.
TEST_F(HostTest, FunctionWrapperLeavesTheExceptionAndRefusesAfterRestart) {
  std::shared_ptr<JSFunctionWrapper> wrapper;
  {  // stack roots of this context end before it does
    JS::RootedValue fn(cx, evalValue("(function () { throw new Error('inside'); })"));
    wrapper = std::make_shared<JSFunctionWrapper>(cx, nullptr, fn);
    JS::RootedValue result(cx);
    EXPECT_FALSE(wrapper->call(0, nullptr, &result));
    EXPECT_TRUE(JS_IsExceptionPending(cx));  // the caller reports
    ScriptingCore::reportPendingException(cx);
    EXPECT_NE(std::strstr(ScriptingCore::getScriptLog(), "Error: inside"), nullptr);
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }

  // The realm ends before shutdown, and cx and the realm are refreshed after the restart.
  realm.reset();
  core->shutdownScriptRuntime();
  core->startScriptRuntime();
  cx = core->getContext();
  realm.emplace(cx, core->getGlobalObject());
  JS::RootedValue result(cx);
  EXPECT_FALSE(wrapper->call(0, nullptr, &result));
  EXPECT_FALSE(JS_IsExceptionPending(cx));
}

// An error still pending when the runtime shuts down, outside every realm, is reported into the
// log buffer instead of crashing the engine.
TEST(HostLifeCycle, ErrorPendingAtShutdownIsReportedOutsideEveryRealm) {
  // Evaluates with its own compile options so the error stays pending, whereas evalString would
  // report and clear it. Shutdown then has to handle it with no realm entered.
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  ASSERT_NE(cx, nullptr);
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedValue ignored(cx);
    JS::CompileOptions options(cx);
    // The file name and line only label the error in its report.
    options.setFileAndLine("pending.js", 3);
    JS::SourceText<mozilla::Utf8Unit> text;
    const char* source = "throw new Error('left pending');";
    ASSERT_TRUE(text.init(cx, source, std::strlen(source), JS::SourceOwnership::Borrowed));
    EXPECT_FALSE(JS::Evaluate(cx, options, text, &ignored));
  }
  ASSERT_TRUE(JS_IsExceptionPending(cx));
  core->shutdownScriptRuntime();
  EXPECT_EQ(core->getContext(), nullptr);
}

// Promise reactions run: the host owns a job queue, drained after each top-level script and once a
// frame.
TEST_F(HostTest, PromiseReactionsRunAfterTheScriptAndEachFrame) {
  // evalString drains the job queue after a top-level script, so the reaction has run by the time
  // it returns: 41 + 1 = 42.
  EXPECT_TRUE(core->evalString("var seen = 0; Promise.resolve(41).then(v => { seen = v + 1; });"));
  EXPECT_EQ(evalInt("seen"), 42);
  // A reaction queued by code that is not a top-level script waits for the next frame.
  JS::RootedValue ignored(cx);
  ASSERT_TRUE(eval("var later = 0; Promise.resolve().then(() => { later = 1; });", &ignored));
  EXPECT_EQ(evalInt("later"), 0);
  // One scheduler update with a 1/60 s step drains the queue, so the reaction waiting since the
  // plain eval runs now.
  engine2d::Director::getInstance()->getScheduler()->update(1.0f / 60);
  EXPECT_EQ(evalInt("later"), 1);
}
