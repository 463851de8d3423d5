#pragma once
// Hand-written core natives: script scheduling on cc.Node and cc.Scheduler, the node life-cycle
// natives, touch delegates and the event-listener creators.
#include <jsapi.h>

// Registration callback; runs after the core classes are registered.
void jsb_register_core_manual(JSContext* cx, JS::HandleObject global);
