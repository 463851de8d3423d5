#pragma once
// The generated core bindings' stand-in: the `cc` namespace with the engine classes the host
// and the game folders use (Node, Scene, Layer, Scheduler, EventDispatcher, the listener kinds,
// Event, EventTouch, Touch, the grid, multiplex, clipping and batch nodes, Component),
// `cc.log` and `cc.director`.
#include <jsapi.h>

// Registration callback; the application delegate's list runs it first.
void register_all_engine2d(JSContext* cx, JS::HandleObject global);
