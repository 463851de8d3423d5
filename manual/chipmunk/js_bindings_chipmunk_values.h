#pragma once
// Physics values in script form: a point {x, y}, a box {l, b, r, t}, a polygon as a flat array
// x0, y0, x1, y1, ...
#include <jsapi.h>
#include <js/shadow/Object.h>

#include <chipmunk/chipmunk.h>

[[nodiscard]] bool jsval_to_cpVect(JSContext* cx, JS::HandleValue v, cpVect* out);
JS::Value cpVect_to_jsval(JSContext* cx, cpVect p);
[[nodiscard]] bool jsval_to_cpBB(JSContext* cx, JS::HandleValue v, cpBB* out);
JS::Value cpBB_to_jsval(JSContext* cx, cpBB box);
// On success *verts is a malloc'd buffer of *count points that the caller frees.
[[nodiscard]] bool jsval_to_array_of_cpvect(JSContext* cx, JS::HandleValue v, cpVect** verts, int* count);

// The two forms a point usually comes in, a literal {x: .., y: ..} and a point a physics native
// made: an object of the same shape as one of them has the same two data properties in the same
// slots (x in the first, y in the second), so its numbers are read from there without a lookup by
// name, and without running script. The forms are made once per context (preparePointForms) and
// checked to hold x and y there; an object of any other shape is read by name.
void preparePointForms(JSContext* cx);
namespace cpvalues {
extern JSObject* const* g_pointForms[2];
}
// A point of a known form whose fields are numbers: true with the point, else false (read it by
// name). Reads nothing else and calls nothing.
inline bool quickPoint(const JS::Value& v, cpVect* out) {
  if (!v.isObject()) return false;
  const auto* obj = reinterpret_cast<const JS::shadow::Object*>(&v.toObject());
  for (JSObject* const* form : cpvalues::g_pointForms) {
    const JSObject* f = *form;
    if (!f || reinterpret_cast<const JS::shadow::Object*>(f)->shape != obj->shape) continue;
    const JS::Value* slots = obj->fixedSlots();
    if (!slots[0].isNumber() || !slots[1].isNumber()) return false;
    *out = cpv(slots[0].toNumber(), slots[1].toNumber());
    return true;
  }
  return false;
}
