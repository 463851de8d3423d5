#pragma once
// Script class "PvFishScript_AUTO": the fishing data tables as objects of flat number arrays.
#include <jsapi.h>

// Registration callback for the script host's start-up list.
void jsb_register_PvFishScript_AUTO(JSContext* cx, JS::HandleObject global);
