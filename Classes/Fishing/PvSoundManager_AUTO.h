#pragma once
// Script class "PvSoundManager_AUTO": the fishing game's music and effects.
#include <jsapi.h>

// Registration callback for the script host's start-up list.
void jsb_register_PvSoundManager_AUTO(JSContext* cx, JS::HandleObject global);
