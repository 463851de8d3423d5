#pragma once
// `sys.localStorage` for the scripts: getItem, setItem, removeItem and clear over the engine's
// local storage.
#include <jsapi.h>

// Replaces the global `sys` with a new object holding `localStorage`, and opens the engine's
// store. The host closes the store when its runtime shuts down.
void jsb_register_localstorage_manual(JSContext* cx, JS::HandleObject global);
