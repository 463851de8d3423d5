#pragma once
// The global script functions every runtime starts with: `require`, `log`, `forceGC`, the platform
// and version queries, `__restartVM`, `__cleanScript`, `__isObjectValid`, and `__jsc__` with the
// root helpers. The host runs registerCoreNatives first at every start (ScriptHost.h's coreNatives).
#include <cstddef>

#include <jsapi.h>

// Registration callback: makes `cc` (when missing) and `__jsc__`, and defines the functions.
void registerCoreNatives(JSContext* cx, JS::HandleObject global);

// Asks the director to restart at the end of the frame, as `__restartVM` does.
void requestDirectorRestart();

// Root cells that `__jsc__.addGCRootObject` holds right now (they end with the context).
std::size_t scriptGCRootCount();

// The natives, for hosts that define them elsewhere.
bool executeScript(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_core_restartVM(JSContext* cx, unsigned argc, JS::Value* vp);
bool JSB_cleanScript(JSContext* cx, unsigned argc, JS::Value* vp);
