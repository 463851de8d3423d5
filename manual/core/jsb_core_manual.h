#pragma once
// The core registration: every hand-written native of the `cc` classes, `cc`, `cc.math`, the
// global object and `console`, defined from one table in a fixed order, plus the natives no other
// file owns (script scheduling on cc.Node and cc.Scheduler, life cycle, retain and release,
// touch delegates, event-listener creators, console.log, garbageCollect, cc.EventKeyboard and the
// touch list of cc.EventTouch).
#include <cstddef>

#include <jsapi.h>

// Registration callback; runs after the core classes are registered.
void jsb_register_core_manual(JSContext* cx, JS::HandleObject global);
// The script class "EventKeyboard" under ns; constructing one asks the global parseKeyCode for
// the key's number.
void jsb_register_EventKeyboard(JSContext* cx, JS::HandleObject ns);
// How many definitions the registration makes (its table's rows).
std::size_t jsb_core_manual_definition_count();
