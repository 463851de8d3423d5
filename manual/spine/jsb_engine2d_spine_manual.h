#pragma once
// Hand-written natives of the skeleton nodes: bone, slot and attachment lookups, the debug
// drawing switches, and reading, setting and queueing the animation of a track. Registered after
// the `sp` classes, onto their prototypes.
#include <jsapi.h>

void jsb_register_spine_manual(JSContext* cx, JS::HandleObject global);
