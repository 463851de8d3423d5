#pragma once
// The scene-file reader classes: `cc._Reader` and `cc.BuilderAnimationManager`.
#include <jsapi.h>

void register_all_engine2d_builder(JSContext* cx, JS::HandleObject global);
