#pragma once
// Physics values in script form: a point {x, y}, a box {l, b, r, t}, a polygon as a flat array
// x0, y0, x1, y1, ...
#include <jsapi.h>

#include <chipmunk/chipmunk.h>

[[nodiscard]] bool jsval_to_cpVect(JSContext* cx, JS::HandleValue v, cpVect* out);
JS::Value cpVect_to_jsval(JSContext* cx, cpVect p);
[[nodiscard]] bool jsval_to_cpBB(JSContext* cx, JS::HandleValue v, cpBB* out);
JS::Value cpBB_to_jsval(JSContext* cx, cpBB box);
// On success *verts is a malloc'd buffer of *count points that the caller frees.
[[nodiscard]] bool jsval_to_array_of_cpvect(JSContext* cx, JS::HandleValue v, cpVect** verts, int* count);
