// The polygon helpers of `cp`: area, moment and centroid of a list of vertices.
#include <cstdlib>

#include <js/Conversions.h>

#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_values.h"
#include "physics/cp_compat.h"

namespace cpjsb {

// ---- polygons ---------------------------------------------------------------------------------------------
bool JSB_cpAreaForPoly(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpVect* verts;
  int count;
  // On success the parser returns a heap array that this function owns; it is freed with std::free
  // once the area is computed, whether or not the guarded call succeeds.
  if (!jsval_to_array_of_cpvect(cx, args[0], &verts, &count)) return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing array");
  double area = 0;
  const bool ok = guarded(cx, "cp.areaForPoly", {}, [&] { area = cpcompat::areaForPoly(count, verts); });
  std::free(verts);
  if (!ok) return false;
  // A degenerate polygon can yield NaN, and SpiderMonkey requires NaN stored in a JS::Value to be
  // the canonical bit pattern.
  args.rval().setNumber(JS::CanonicalizeNaN(area));
  return true;
}
bool JSB_cpMomentForPoly(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 3) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  double mass;
  // These start at nullptr and 0 because all three conversions run even when an earlier one fails,
  // so the error path must know what exists.
  cpVect* verts = nullptr;
  int count = 0;
  cpVect offset;
  const bool okM = JS::ToNumber(cx, args[0], &mass);
  const bool okV = jsval_to_array_of_cpvect(cx, args[1], &verts, &count);
  const bool okO = jsval_to_cpVect(cx, args[2], &offset);
  if (!okM || !okV || !okO) {
    // The vertex array exists only when its own conversion succeeded, so a failed mass or offset
    // still frees it.
    if (okV) std::free(verts);
    return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing args");
  }
  double moment = 0;
  const bool ok = guarded(cx, "cp.momentForPoly", {}, [&] { moment = cpcompat::momentForPoly(mass, count, verts, offset); });
  // This is freed before the guard's result is checked, so neither outcome leaks the array.
  std::free(verts);
  if (!ok) return false;
  args.rval().setNumber(JS::CanonicalizeNaN(moment));
  return true;
}
bool JSB_cpCentroidForPoly(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpVect* verts;
  int count;
  if (!jsval_to_array_of_cpvect(cx, args[0], &verts, &count)) return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing args");
  // chipmunk asserts on polygons with no vertices.
  if (count < 1) {
    // An empty array was parsed successfully, so its buffer is still owned here and must be freed
    // before reporting.
    std::free(verts);
    return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing args");
  }
  cpVect c = cpvzero;
  const bool ok = guarded(cx, "cp.centroidForPoly", {}, [&] { c = cpcompat::centroidForPoly(count, verts); });
  std::free(verts);
  if (!ok) return false;
  // The centroid is returned as a JS vector, not a number like the other two helpers.
  args.rval().set(cpVect_to_jsval(cx, c));
  return true;
}
// Recentring is not offered: the call changes nothing and says so.
bool JSB_cpRecenterPoly(JSContext* cx, unsigned, JS::Value*) {
  return SCRIPTHOST_BINDING_ERROR(cx, "cp.recenterPoly : recenterPoly is not supported");
}

}  // namespace cpjsb
