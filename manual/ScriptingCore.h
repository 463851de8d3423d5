#pragma once
// The one script engine of the program: context, global object, registration list, script
// loading and its compiled-script cache, error reporting and the call helpers. Other host parts
// (proxies, event dispatch, global functions, debugger) add to it through manual/ScriptHost.h.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <jsapi.h>
#include <js/RootingAPI.h>
#include <mozilla/Maybe.h>

#include "engine/Ref.h"
#include "engine/ScriptEngine.h"
#include "manual/ScriptHost.h"

struct JSErrorReport;

// Drives the debugger's message queue once per frame (when the debugger runs).
class SimpleRunLoop : public engine2d::Ref {
 public:
  ~SimpleRunLoop() override;
  void update(float dt);
};

// Compiled scripts of one global object, keyed as loadScript documents. The host traces them.
using CompiledScriptMap = std::unordered_map<std::string, JS::Heap<JSScript*>>;

class ScriptingCore : public engine2d::ScriptEngineProtocol {
 public:
  static ScriptingCore* getInstance();
  ~ScriptingCore() override;

  // Engine interface.
  int getEngineKind() override { return 2; }
  void unbindNativeObject(engine2d::Ref* native) override;
  int dispatchScriptEvent(engine2d::EngineScriptEvent* event) override;
  void setEngineFlag(bool value) override { _engineFlag = value; }
  bool getEngineFlag() override { return _engineFlag; }
  bool parseConfig(int type, const std::string& text) override;

  JSContext* getContext() const { return _cx; }
  JSRuntime* getRuntime() const { return _rt; }
  // A handle of the global object; it holds null before the first start and after a shutdown.
  JS::HandleObject getGlobalHandle() const;
  JSObject* getGlobalObject() const { return _global ? _global->get() : nullptr; }
  JSObject* getDebugGlobal() const { return _debugGlobal ? _debugGlobal->get() : nullptr; }
  SimpleRunLoop* getRunLoop() const { return _runLoop; }
  // Incremented by every start: holders made under one context refuse to run under the next.
  std::uint64_t getContextGeneration() const { return _generation; }

  void addRegistrationCallback(scripthost::RegisterCallback callback);
  const std::vector<scripthost::RegisterCallback>& getRegistrationCallbacks() const;

  void startScriptRuntime();
  void shutdownScriptRuntime();
  void restartVM();
  void initRegister();
  // The debugger part installs its own global here (and clears it with null).
  void setDebugGlobal(JSObject* global);
  // Starts the script debugger on a loopback port (manual/ScriptingCore_debugger.cpp).
  void startDebugger(int port);

  // New global object of the "global" class, in its own realm, or null.
  JSObject* makeGlobalObject(JSContext* cx, bool withDebugger);

  // Script loading and the compiled-script cache.
  void compileScriptFile(const char* path, JSObject* global = nullptr, JSContext* cx = nullptr);
  JSScript* findCompiledScript(const char* path);
  JSScript* findCompiledScript(const char* path, JSObject* global);
  bool runScriptFile(const char* path, JS::HandleObject global, JSContext* cx = nullptr);
  bool runScriptFile(const std::string& path);
  // runScriptFile, with what named the script for the report of a missing file (see runStartScript).
  bool runScriptFileNamedBy(const char* path, JS::HandleObject global, JSContext* cx, const std::string& origin);
  // A start script (the boot script, the entry script): on failure, after the loader's own report,
  // one line on standard error says how far it got ("did not run" or "stopped at an uncaught error").
  // `origin`, when given, says what named the script (a setting) and goes in the report of a
  // missing file, with the places looked at.
  bool runStartScript(const std::string& path, const std::string& origin = std::string());
  // The same for a native that a script called (require, executeScript): on failure the error
  // stays pending for the calling script to catch, the file's own (a syntax error, a throw) or one
  // naming `caller` and the file that is missing or cannot be read.
  [[nodiscard]] bool executeScriptFile(const char* caller, const char* path, JS::HandleObject global,
                                       JSContext* cx = nullptr);
  void cleanScript(const char* path);
  CompiledScriptMap& getCompiledScripts();
  static std::string stripExtension(const std::string& path);
  // This build's ".jsc" form of a source text; the same options the loader decodes with.
  static bool encodeBytecode(JSContext* cx, const std::string& source, const char* filename,
                             std::vector<std::uint8_t>* out);

  // Evaluates source text in the global's realm; outVal and filename are ignored.
  bool evalString(const char* source, JS::Value* outVal = nullptr, const char* filename = nullptr,
                  JSContext* cx = nullptr, JSObject* global = nullptr);

  // Call helpers. Each reports a pending exception to the script log and clears it.
  bool callOwnerFunction(JS::HandleValue owner, const char* name, const JS::HandleValueArray& args,
                         JS::MutableHandleValue result);
  bool callOwnerFunction(JS::HandleValue owner, const char* name, const JS::HandleValueArray& args);
  bool callOwnerFunction(JS::HandleValue owner, const char* name, unsigned argc, JS::Value* argv);
  bool callOwnerFunction(JS::HandleValue owner, const char* name, unsigned argc, JS::Value* argv,
                         JS::MutableHandleValue result);
  void callFunctionValue(JS::HandleValue thisValue, JS::HandleValue function,
                         const JS::HandleValueArray& args, JS::MutableHandleValue result);
  void callFunctionValue(JS::HandleValue thisValue, JS::HandleValue function);
  bool callProxyFunctionWithObject(void* native, const char* name, JS::HandleObject arg);

  // Reserved slots, bound-checked against the object's class (non-native objects refuse).
  static bool getReservedSlot(JS::HandleObject obj, std::uint32_t index, JS::MutableHandleValue out);
  static bool storeReservedSlot(JS::HandleObject obj, std::uint32_t index, JS::HandleValue value);
  static bool storeReservedSlot(std::uint32_t index, JS::HandleObject obj, JS::HandleValue value);

  // Error path. Each script error lands in the script log buffer (the latest only) and on standard
  // error as "cardclient: script error: FILE:LINE:COLUMN: MESSAGE", with the stack of a throw.
  static void reportPendingException(JSContext* cx);
  // Runs the promise reactions waiting in the job queue, reports what they left pending, then
  // reports each promise still rejected with no handler, once, as a script error. Called where a
  // turn of script ends (after a top-level script, once a frame), so a rejection handled later in
  // the same turn is not reported.
  static void runJobsAndReportRejections(JSContext* cx);
  static void scriptErrorReporter(JSContext* cx, const char* message, JSErrorReport* report);
  static int formatScriptLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // The first script failure reported since clearLastFailure: an error's "FILE:LINE:COLUMN:
  // MESSAGE" (or the message alone), or why a script file could not be loaded. "" when none.
  static const std::string& lastFailure();
  static void clearLastFailure();
  static void noteScriptFailure(const std::string& text);
  // Writes the counts of repeated reports not written yet (the same report from the same place is
  // written in full once, then counted once a second).
  static void flushRepeatedReports();
  // While one lives, every report is written in full: a script file run on purpose (a start, a
  // reload, a test) reports each of its errors; the folding is for the callbacks that repeat.
  struct FullReports {
    FullReports();
    ~FullReports();
  };
  // The last text written to the script log buffer ("" when it is not allocated).
  static const char* getScriptLog();
  void printJSValue(JS::HandleValue value);

 private:
  ScriptingCore();
  void closeContext();

  JSRuntime* _rt = nullptr;
  JSContext* _cx = nullptr;
  // mozjs-102: persistent roots must go before the context does; closeContext resets both.
  mozilla::Maybe<JS::PersistentRootedObject> _global;
  mozilla::Maybe<JS::PersistentRootedObject> _debugGlobal;
  SimpleRunLoop* _runLoop = nullptr;
  bool _engineFlag = false;
  std::uint64_t _generation = 0;
};
