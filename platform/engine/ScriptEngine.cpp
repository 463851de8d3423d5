/*
 * Keeps the installed script host in a process-wide manager that `getInstance` creates on first
 * use, and routes engine notifications to that host. While a host is installed, the Ref destroy
 * hook points at `reportDyingRef`, which asks the host to unbind each dying Ref. Node and
 * component life-cycle events are wrapped in a `NativeEventData` inside an `EngineScriptEvent` and
 * dispatched, unless the host's engine flag is set. Restart events carry no data and ignore that
 * flag.
 */
#include "engine/ScriptEngine.h"

#include "engine/Ref.h"

namespace engine2d {
namespace {
// Stays null until the first `getInstance`; `destroyInstance` nulls it again, so a later
// `getInstance` builds a fresh manager with no host.
ScriptEngineManager* g_manager = nullptr;

void reportDyingRef(Ref* object) {
  if (!g_manager) return;
  if (ScriptEngineProtocol* engine = g_manager->getScriptEngine()) engine->unbindNativeObject(object);
}

int sendLifeCycleEvent(int type, void* native, int action) {
  if (!g_manager || !native) return 0;
  ScriptEngineProtocol* engine = g_manager->getScriptEngine();
  if (!engine) return 0;
  // The flag suppresses only the next event: because it is cleared here, the following life-cycle
  // call dispatches normally.
  if (engine->getEngineFlag()) {
    // The script called the engine's own operation from its handler: one event, not an echo.
    engine->setEngineFlag(false);
    return 0;
  }
  // `action` is passed by the address of this function's parameter, so the pointer is valid only
  // while `dispatchScriptEvent` runs.
  NativeEventData data{native, &action};
  EngineScriptEvent event{type, &data};
  return engine->dispatchScriptEvent(&event);
}
}  // namespace

ScriptEngineManager* ScriptEngineManager::getInstance() {
  if (!g_manager) g_manager = new ScriptEngineManager();
  return g_manager;
}

void ScriptEngineManager::destroyInstance() {
  ScriptEngineManager* manager = g_manager;
  if (!manager) return;
  manager->removeScriptEngine();
  // Cleared before the delete, so the destructor's own `removeScriptEngine` finds no host left and
  // the host is deleted only once.
  g_manager = nullptr;
  delete manager;
}

ScriptEngineManager::~ScriptEngineManager() { removeScriptEngine(); }

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine) {
  // Without this check, reinstalling the current host would delete it in `removeScriptEngine` and
  // then keep the dangling pointer.
  if (engine == _scriptEngine) return;
  removeScriptEngine();
  _scriptEngine = engine;
  // Installing null only removes the old host; the hook stays unset.
  if (engine) setRefDestroyHook(&reportDyingRef);
}

void ScriptEngineManager::removeScriptEngine() {
  ScriptEngineProtocol* engine = _scriptEngine;
  if (!engine) return;
  // Unhook first: Refs released while the host tears itself down must not call back into it.
  setRefDestroyHook(nullptr);
  _scriptEngine = nullptr;
  delete engine;
}

int ScriptEngineManager::sendNodeEventToScript(Node* node, int action) {
  return sendLifeCycleEvent(kScriptEventNode, node, action);
}

int ScriptEngineManager::sendComponentEventToScript(Component* component, int action) {
  return sendLifeCycleEvent(kScriptEventComponent, component, action);
}

int ScriptEngineManager::sendRestartEventToScript() {
  if (!g_manager || !g_manager->getScriptEngine()) return 0;
  EngineScriptEvent event{kScriptEventRestart, nullptr};
  return g_manager->getScriptEngine()->dispatchScriptEvent(&event);
}

}  // namespace engine2d
