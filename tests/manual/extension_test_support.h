#pragma once
// The extension classes and their hand-written natives on top of the event fixture.
#include "bindings/jsb_engine2d_extension.h"
#include "manual/events_test_support.h"
#include "manual/extension/jsb_engine2d_extension_manual.h"

inline void registerExtension(JSContext* cx, ScriptingCore* core) {
  JS::RootedObject global(cx, core->getGlobalObject());
  register_all_engine2d_extension(cx, global);
  jsb_register_extension_manual(cx, global);
}

// The message a script function throws ("none" when it returns).
constexpr const char* kMessageHelper =
    "function message(f) { try { f(); return 'none'; } catch (e) { return String(e.message || e); } }";
