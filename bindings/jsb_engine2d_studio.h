#pragma once
// The `ccs` armature, timeline and layout-action classes.
#include <jsapi.h>

void register_all_engine2d_studio(JSContext* cx, JS::HandleObject global);
