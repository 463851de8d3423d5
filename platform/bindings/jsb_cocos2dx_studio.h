#pragma once
// The `ccs` armature, timeline and layout-action classes.
#include <jsapi.h>

void register_all_cocos2dx_studio(JSContext* cx, JS::HandleObject global);
