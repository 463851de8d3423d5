#pragma once
// The 3D classes under `jsb`: Sprite3D, Mesh, TextureCube and Terrain.
#include <jsapi.h>

void register_all_engine2d_3d(JSContext* cx, JS::HandleObject global);
