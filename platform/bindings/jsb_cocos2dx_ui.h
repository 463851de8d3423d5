#pragma once
// The `ccui` widget classes.
#include <jsapi.h>

void register_all_cocos2dx_ui(JSContext* cx, JS::HandleObject global);
