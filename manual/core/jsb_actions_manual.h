#pragma once
// Hand-written action natives and cc.CallFunc: defined on the bound action classes by the core
// registration (jsb_register_core_manual).
#include <jsapi.h>

void jsb_register_actions_manual(JSContext* cx, JS::HandleObject cc);
