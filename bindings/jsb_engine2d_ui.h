#pragma once
// The `ccui` widget classes.
#include <jsapi.h>

void register_all_engine2d_ui(JSContext* cx, JS::HandleObject global);
