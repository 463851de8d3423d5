#pragma once
// Hand-written `jsb` 3D natives: `jsb.Sprite3D.createAsync`, `jsb.Terrain.create`, and
// getAABB, getMeshVertexAttribute and setTexParameters on the sprite, mesh and cube prototypes.
#include <jsapi.h>

#include "engine/3d/CC3D.h"

// The terrain description and a detail-map description of a script (logged and raised when they
// do not convert; the output is then untouched). At most four detail maps are taken; the record's
// alpha-map text points into *alphaMapStorage, which must outlive the record's use.
bool jsval_to_TerrainData(JSContext* cx, JS::HandleValue v, engine2d::Terrain::TerrainData* out,
                          std::string* alphaMapStorage);
bool jsval_to_DetailMap(JSContext* cx, JS::HandleValue v, engine2d::Terrain::DetailMap* out);

void jsb_register_3d_manual(JSContext* cx, JS::HandleObject global);
