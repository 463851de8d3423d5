// Iteration and queries of `cp`, and the tables that define the natives of post-step work and
// body user data (js_bindings_chipmunk_held.cpp), of polygons (js_bindings_chipmunk_polygons.cpp),
// and, by calls into their own files, of membership and arbiters.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <js/PropertyAndElement.h>
#include <js/Conversions.h>
#include <js/GCVector.h>  // JS::RootedVector

#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_values.h"
#include "physics/cp_compat.h"

namespace cpjsb {

namespace {

bool scriptForbidden() { return JS::RuntimeHeapIsBusy(); }

// ---- iteration and callback queries -------------------------------------------------------------
struct Holder {
  JSContext* cx;
  JS::HandleValue fn;
};

// Calls the function with a null this on the given arguments; its result and failure are left
// alone so the iteration goes on.
void callHolder(Holder* h, const JS::HandleValueArray& argv) {
  if (scriptForbidden() || callbacksEnded()) return;
  JSObject* global = ScriptingCore::getInstance()->getGlobalObject();
  if (!global) return;
  JSAutoRealm realm(h->cx, global);
  JS::RootedValue rval(h->cx);
  JS::AutoSaveExceptionState saved(h->cx);
  CallbackScope inCallback;
  if (!JS_CallFunctionValue(h->cx, nullptr, h->fn, argv, &rval)) {
    // An error is the function's own and the walk goes on; a termination ends it.
    noteCallbackFailure(h->cx);
    JS_ClearPendingException(h->cx);
  }
}

void callWithObject(void* handle, void* data) {
  JSObject* obj = jsb_find_jsobject_for_handle(handle);
  if (!obj) return;  // only objects a script has seen are reported
  auto* h = static_cast<Holder*>(data);
  JS::RootedValue v(h->cx, JS::ObjectValue(*obj));
  callHolder(h, JS::HandleValueArray(v));
}

// The iterators and query callbacks run inside chipmunk: once the script's frames and the call's
// roots are gone, a call the script made that broke the space ends chipmunk's walk too.
void reportThenLeave(void* handle, void* d) {
  callWithObject(handle, d);
  cpguard::leaveIfBroken();
}
void JSB_cpSpace_eachShape_iterator(cpShape* s, void* d) { reportThenLeave(s, d); }
void JSB_cpSpace_eachBody_iterator(cpBody* b, void* d) { reportThenLeave(b, d); }
void JSB_cpSpace_eachConstraint_iterator(cpConstraint* c, void* d) { reportThenLeave(c, d); }
void JSB_cpBody_eachShape_iterator(cpBody*, cpShape* s, void* d) { reportThenLeave(s, d); }
void JSB_cpBody_eachConstraint_iterator(cpBody*, cpConstraint* c, void* d) { reportThenLeave(c, d); }
void reportArbiter(cpArbiter* a, void* d) {
  ArbiterScope scope(a);
  callWithObject(a, d);
}
void JSB_cpBody_eachArbiter_iterator(cpBody*, cpArbiter* a, void* d) {
  reportArbiter(a, d);
  cpguard::leaveIfBroken();
}

template <class T, void (*Each)(T*, void*)>
bool eachNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  T* h;
  if (!thisHandle(cx, args, &h)) return false;
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  Holder holder{cx, args[0]};
  if (!guarded(cx, Callee{args, true}, culpritsOf(h, HandleKind<T>::value), [&] { Each(h, &holder); }))
    return false;
  // What the function asked runs now that the walk let go of the spaces.
  if constexpr (std::is_same<T, cpSpace>::value) runPending(h);
  else runAllPending();
  if (endedCall()) return false;
  // The callbacks' own errors are cleared as they go: one pending here is a walk's out of memory.
  if (JS_IsExceptionPending(cx)) return false;
  args.rval().setUndefined();
  return true;
}
void spaceEachShape(cpSpace* s, void* d) { cpSpaceEachShape(s, JSB_cpSpace_eachShape_iterator, d); }
void spaceEachBody(cpSpace* s, void* d) { cpSpaceEachBody(s, JSB_cpSpace_eachBody_iterator, d); }
void spaceEachConstraint(cpSpace* s, void* d) { cpSpaceEachConstraint(s, JSB_cpSpace_eachConstraint_iterator, d); }
// chipmunk walks a body's lists (filled only while the body's shapes and joints are in a space)
// with nothing held: the function could take out and free what comes next. Every space the body,
// its shapes and its joints are in is locked for the walk, as chipmunk's own space walks do, and
// kept alive by its script object: a body taken out of its space keeps its shapes and joints in
// theirs.
}  // namespace
}  // namespace cpjsb
// chipmunk's own lock of a space, which its private header declares without C linkage.
extern "C" {
void cpSpaceLock(cpSpace* space);
void cpSpaceUnlock(cpSpace* space, cpBool runPostStep);
}
namespace cpjsb {
namespace {
using Spaces = std::vector<cpSpace*>;
void addSpace(Spaces* spaces, cpSpace* space) {
  if (space && std::find(spaces->begin(), spaces->end(), space) == spaces->end()) spaces->push_back(space);
}
void addShapeSpace(cpBody*, cpShape* shape, void* spaces) { addSpace(static_cast<Spaces*>(spaces), cpShapeGetSpace(shape)); }
void addConstraintSpace(cpBody*, cpConstraint* c, void* spaces) {
  addSpace(static_cast<Spaces*>(spaces), cpConstraintGetSpace(c));
}
// The walk has a recovery point of its own below the roots it holds; when chipmunk failed a check
// there, the failure goes on to the native's recovery point once those roots are gone: false then.
template <class Walk>
bool lockedWalk(cpBody* b, Walk walk) {
  Spaces spaces;
  addSpace(&spaces, cpBodyGetSpace(b));
  cpBodyEachShape(b, addShapeSpace, &spaces);
  cpBodyEachConstraint(b, addConstraintSpace, &spaces);
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  JS::RootedVector<JSObject*> keep(cx);
  for (cpSpace* space : spaces) {
    if (JSObject* obj = jsb_find_jsobject_for_handle(space)) {
      // No memory to hold them: no walk, and the native fails with the engine's error (pending).
      if (!keep.append(obj)) {
        if (!JS_IsExceptionPending(cx)) JS_ReportOutOfMemory(cx);
        return true;
      }
    }
  }
  cpguard::Culprits culprits = culpritsOf(b, CpKind::Body);
  for (cpSpace* space : spaces) culprits.add(space);
  return cpguard::contain(culprits, [&] {
    for (cpSpace* space : spaces) cpSpaceLock(space);
    walk();
    for (cpSpace* space : spaces) cpSpaceUnlock(space, cpFalse);
  });
}
[[noreturn]] void passOnFailure() {
  cpguard::RecoveryPoint* point = cpguard::t_innermost;
  CPGUARD_LONGJMP(point->env);
}
void bodyEachShape(cpBody* b, void* d) {
  if (!lockedWalk(b, [&] { cpBodyEachShape(b, JSB_cpBody_eachShape_iterator, d); })) passOnFailure();
}
void bodyEachConstraint(cpBody* b, void* d) {
  if (!lockedWalk(b, [&] { cpBodyEachConstraint(b, JSB_cpBody_eachConstraint_iterator, d); })) passOnFailure();
}
void bodyEachArbiter(cpBody* b, void* d) {
  if (!lockedWalk(b, [&] { cpBodyEachArbiter(b, JSB_cpBody_eachArbiter_iterator, d); })) passOnFailure();
}

void JSB_cpSpace_pointQuery_callback(cpShape* shape, void* d) { reportThenLeave(shape, d); }
void reportNearest(cpShape* shape, cpFloat distance, cpVect point, void* d) {
  JSObject* obj = jsb_find_jsobject_for_handle(shape);
  if (!obj) return;
  auto* h = static_cast<Holder*>(d);
  JS::RootedValueArray<3> argv(h->cx);
  argv[0].setObject(*obj);
  argv[1].setNumber(JS::CanonicalizeNaN(distance));
  argv[2].set(cpVect_to_jsval(h->cx, point));
  callHolder(h, argv);
}
void JSB_cpSpace_nearestPointQuery_callback(cpShape* shape, cpFloat distance, cpVect point, void* d) {
  reportNearest(shape, distance, point, d);
  cpguard::leaveIfBroken();
}
void reportSegment(cpShape* shape, cpFloat t, cpVect n, void* d) {
  JSObject* obj = jsb_find_jsobject_for_handle(shape);
  if (!obj) return;
  auto* h = static_cast<Holder*>(d);
  JS::RootedValueArray<3> argv(h->cx);
  argv[0].setObject(*obj);
  argv[1].setNumber(JS::CanonicalizeNaN(t));
  argv[2].set(cpVect_to_jsval(h->cx, n));
  callHolder(h, argv);
}
void JSB_cpSpace_segmentQuery_callback(cpShape* shape, cpFloat t, cpVect n, void* d) {
  reportSegment(shape, t, n, d);
  cpguard::leaveIfBroken();
}

bool filterArgs(JSContext* cx, const JS::CallArgs& args, unsigned at, unsigned* layers, int* group) {
  uint32_t l;
  const bool okL = jsval_to_uint32(cx, args[at], &l);
  const bool okG = jsval_to_int(cx, args[at + 1], group);
  *layers = l;
  return okL && okG;
}

// A query over an area read from the first argument (a point or a box), calling back for every
// shape it finds. Errors name the native that was called.
template <class Area, bool (*readArea)(JSContext*, JS::HandleValue, Area*),
          void (*query)(cpSpace*, Area, unsigned int, int, cpcompat::PointQueryFunc, void*)>
bool areaQuery(JSContext* cx, unsigned argc, JS::Value* vp, const char* function) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  if (argc != 4) return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Invalid number of arguments");
  Area area;
  unsigned layers;
  int group;
  const bool okA = readArea(cx, args[0], &area);
  if (!filterArgs(cx, args, 1, &layers, &group) || !okA)
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, function, "Error processing arguments");
  if (!stillUsable(cx, function, space, CpKind::Space)) return false;
  Holder holder{cx, args[3]};
  if (!contained(cx, function, culpritsOf(space, CpKind::Space),
                 [&] { query(space, area, layers, group, JSB_cpSpace_pointQuery_callback, &holder); }))
    return false;
  runPending(space);
  if (endedCall()) return false;
  args.rval().setUndefined();
  return true;
}

bool JSB_cpSpace_pointQuery(JSContext* cx, unsigned argc, JS::Value* vp) {
  return areaQuery<cpVect, jsval_to_cpVect, cpcompat::pointQuery>(cx, argc, vp, __func__);
}

bool JSB_cpSpace_bbQuery(JSContext* cx, unsigned argc, JS::Value* vp) {
  return areaQuery<cpBB, jsval_to_cpBB, cpcompat::bbQuery>(cx, argc, vp, __func__);
}

bool JSB_cpSpace_nearestPointQuery(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  if (argc != 5) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpVect p;
  double maxDistance;
  unsigned layers;
  int group;
  const bool okP = jsval_to_cpVect(cx, args[0], &p);
  const bool okD = JS::ToNumber(cx, args[1], &maxDistance);
  if (!filterArgs(cx, args, 2, &layers, &group) || !okP || !okD) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (!stillUsable(cx, __func__, space, CpKind::Space)) return false;
  Holder holder{cx, args[4]};
  if (!contained(cx, __func__, culpritsOf(space, CpKind::Space), [&] {
        cpcompat::nearestPointQuery(space, p, maxDistance, layers, group, JSB_cpSpace_nearestPointQuery_callback, &holder);
      }))
    return false;
  runPending(space);
  if (endedCall()) return false;
  args.rval().setUndefined();
  return true;
}

bool JSB_cpSpace_segmentQuery(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  if (argc != 5) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpVect a, b;
  unsigned layers;
  int group;
  const bool okA = jsval_to_cpVect(cx, args[0], &a);
  const bool okB = jsval_to_cpVect(cx, args[1], &b);
  if (!filterArgs(cx, args, 2, &layers, &group) || !okA || !okB) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (!stillUsable(cx, __func__, space, CpKind::Space)) return false;
  Holder holder{cx, args[4]};
  if (!contained(cx, __func__, culpritsOf(space, CpKind::Space),
                 [&] { cpcompat::segmentQuery(space, a, b, layers, group, JSB_cpSpace_segmentQuery_callback, &holder); }))
    return false;
  runPending(space);
  if (endedCall()) return false;
  args.rval().setUndefined();
  return true;
}

// ---- single-result queries ------------------------------------------------------------------------
// The query results hold chipmunk 7's structures; their "shape" reads only the table, so a shape
// freed since the query gives null instead of a wrapper around freed memory.
JS::Value shapeObjectOf(const cpShape* shape) {
  JSObject* obj = shape ? jsb_find_jsobject_for_handle(const_cast<cpShape*>(shape)) : nullptr;
  return obj ? JS::ObjectValue(*obj) : JS::NullValue();
}

// The answer of a first-hit or nearest query: null when nothing was found, else a script object
// that owns the filled record.
template <class Info, class Class, class Query>
bool answerQueryInfo(JSContext* cx, const JS::CallArgs& args, const Class& clasp, cpSpace* space, Query query) {
  constexpr CpKind kind = HandleKind<Info>::value;
  // Called once the arguments are read.
  const Callee callee{args, true};
  if (!stillUsable(cx, callee, space, CpKind::Space)) return false;
  auto* info = static_cast<Info*>(std::calloc(1, sizeof(Info)));
  if (!info) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  bool found = false;
  if (!contained(cx, callee, culpritsOf(space, CpKind::Space), [&] { found = query(info) != nullptr; })) {
    std::free(info);
    return false;
  }
  if (!found) {
    std::free(info);
    args.rval().setNull();
    return true;
  }
  JSObject* obj = newOwned(cx, clasp, info, kind);
  if (!obj) {
    jsb_forget_handle(info);
    std::free(info);
    return false;
  }
  args.rval().setObject(*obj);
  return true;
}

bool JSB_cpSpace_segmentQueryFirst(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  cpVect a, b;
  unsigned layers;
  int group;
  const bool okA = jsval_to_cpVect(cx, args.get(0), &a);
  const bool okB = jsval_to_cpVect(cx, args.get(1), &b);
  uint32_t l = 0;
  const bool okL = jsval_to_uint32(cx, args.get(2), &l);
  const bool okG = jsval_to_int(cx, args.get(3), &group);
  layers = l;
  if (!okA || !okB || !okL || !okG) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  return answerQueryInfo<cpSegmentQueryInfo>(cx, args, kSegmentQueryInfo, space, [&](cpSegmentQueryInfo* info) {
    return cpcompat::segmentQueryFirst(space, a, b, layers, group, info);
  });
}

bool JSB_cpSpace_nearestPointQueryNearest(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  cpVect p;
  double maxDistance;
  int group;
  uint32_t layers = 0;
  const bool okP = jsval_to_cpVect(cx, args.get(0), &p);
  const bool okD = JS::ToNumber(cx, args.get(1), &maxDistance);
  const bool okL = jsval_to_uint32(cx, args.get(2), &layers);
  const bool okG = jsval_to_int(cx, args.get(3), &group);
  if (!okP || !okD || !okL || !okG) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  return answerQueryInfo<cpPointQueryInfo>(cx, args, kNearestPointQueryInfo, space, [&](cpPointQueryInfo* info) {
    return cpcompat::nearestPointQueryNearest(space, p, maxDistance, layers, group, info);
  });
}

template <class T, JS::Value (*Get)(JSContext*, T*)>
bool infoGetter(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  T* info = nullptr;
  if (!thisHandle(cx, args, &info)) return false;
  args.rval().set(Get(cx, info));
  return true;
}
JS::Value segShape(JSContext*, cpSegmentQueryInfo* i) { return shapeObjectOf(i->shape); }
JS::Value segT(JSContext*, cpSegmentQueryInfo* i) { return JS::NumberValue(JS::CanonicalizeNaN(i->alpha)); }
JS::Value segN(JSContext* cx, cpSegmentQueryInfo* i) { return cpVect_to_jsval(cx, i->normal); }
JS::Value nearShape(JSContext*, cpPointQueryInfo* i) { return shapeObjectOf(i->shape); }
JS::Value nearP(JSContext* cx, cpPointQueryInfo* i) { return cpVect_to_jsval(cx, i->point); }
JS::Value nearD(JSContext*, cpPointQueryInfo* i) { return JS::NumberValue(JS::CanonicalizeNaN(i->distance)); }

// hitPoint(start, end) and hitDist(start, end) of a segment query result.
template <bool kPoint>
bool segHit(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSegmentQueryInfo* info = nullptr;
  if (!thisHandle(cx, args, &info)) return false;
  if (argc != 2) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpVect a, b;
  const bool okA = jsval_to_cpVect(cx, args[0], &a);
  const bool okB = jsval_to_cpVect(cx, args[1], &b);
  if (!okA || !okB) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (!stillUsable(cx, Callee{args, true}, info, CpKind::SegmentQueryInfo)) return false;
  if (kPoint) args.rval().set(cpVect_to_jsval(cx, cpvlerp(a, b, info->alpha)));
  else args.rval().setNumber(JS::CanonicalizeNaN(cpvdist(a, b) * info->alpha));
  return true;
}

}  // namespace

void defineNativeMethods(JSContext* cx) {
  static const JSFunctionSpec space[] = {
      SCRIPTHOST_FN("addPostStepCallback", JSB_cpSpace_addPostStepCallback, 1, kAttrs),
      SCRIPTHOST_FN("pointQuery", JSB_cpSpace_pointQuery, 4, kAttrs),
      SCRIPTHOST_FN("bbQuery", JSB_cpSpace_bbQuery, 4, kAttrs),
      SCRIPTHOST_FN("nearestPointQuery", JSB_cpSpace_nearestPointQuery, 5, kAttrs),
      SCRIPTHOST_FN("segmentQuery", JSB_cpSpace_segmentQuery, 5, kAttrs),
      JS_FS_END};
  static const JSFunctionSpec spaceExtra[] = {
      SCRIPTHOST_FN("segmentQueryFirst", JSB_cpSpace_segmentQueryFirst, 4, kAttrs),
      SCRIPTHOST_FN("nearestPointQueryNearest", JSB_cpSpace_nearestPointQueryNearest, 4, kAttrs),
      SCRIPTHOST_FN("eachShape", (eachNative<cpSpace, spaceEachShape>), 1, kAttrs),
      SCRIPTHOST_FN("eachBody", (eachNative<cpSpace, spaceEachBody>), 1, kAttrs),
      SCRIPTHOST_FN("eachConstraint", (eachNative<cpSpace, spaceEachConstraint>), 1, kAttrs),
      JS_FS_END};
  static const JSFunctionSpec body[] = {
      SCRIPTHOST_FN("eachShape", (eachNative<cpBody, bodyEachShape>), 1, kAttrs),
      SCRIPTHOST_FN("eachConstraint", (eachNative<cpBody, bodyEachConstraint>), 1, kAttrs),
      SCRIPTHOST_FN("eachArbiter", (eachNative<cpBody, bodyEachArbiter>), 1, kAttrs),
      SCRIPTHOST_FN("getUserData", JSB_cpBody_getUserData, 0, kAttrs),
      SCRIPTHOST_FN("setUserData", JSB_cpBody_setUserData, 1, kAttrs),
      JS_FS_END};
  static const JSFunctionSpec segInfo[] = {
      SCRIPTHOST_FN("hitPoint", segHit<true>, 2, kAttrs),
      SCRIPTHOST_FN("hitDist", segHit<false>, 2, kAttrs),
      JS_FS_END};
  static const JSPropertySpec segProps[] = {
      SCRIPTHOST_PSG("shape", (infoGetter<cpSegmentQueryInfo, segShape>), JSPROP_ENUMERATE | JSPROP_PERMANENT),
      SCRIPTHOST_PSG("t", (infoGetter<cpSegmentQueryInfo, segT>), JSPROP_ENUMERATE | JSPROP_PERMANENT),
      SCRIPTHOST_PSG("n", (infoGetter<cpSegmentQueryInfo, segN>), JSPROP_ENUMERATE | JSPROP_PERMANENT),
      JS_PS_END};
  static const JSPropertySpec nearProps[] = {
      SCRIPTHOST_PSG("shape", (infoGetter<cpPointQueryInfo, nearShape>), JSPROP_ENUMERATE | JSPROP_PERMANENT),
      SCRIPTHOST_PSG("p", (infoGetter<cpPointQueryInfo, nearP>), JSPROP_ENUMERATE | JSPROP_PERMANENT),
      SCRIPTHOST_PSG("d", (infoGetter<cpPointQueryInfo, nearD>), JSPROP_ENUMERATE | JSPROP_PERMANENT),
      JS_PS_END};
  JS::RootedObject proto(cx, protoOf(kSpace));
  // The space's membership methods first, as they have always been listed.
  if (proto) JS_DefineFunctions(cx, proto, kMembershipMethods);
  if (proto) JS_DefineFunctions(cx, proto, space);
  if (proto) JS_DefineFunctions(cx, proto, spaceExtra);
  proto = protoOf(kBody);
  if (proto) JS_DefineFunctions(cx, proto, body);
  defineArbiterMethods(cx);
  proto = protoOf(kSegmentQueryInfo);
  if (proto) {
    JS_DefineFunctions(cx, proto, segInfo);
    JS_DefineProperties(cx, proto, segProps);
  }
  proto = protoOf(kNearestPointQueryInfo);
  if (proto) JS_DefineProperties(cx, proto, nearProps);
  scripthost::addContextClosingHook(&closeHeldValues);
}

const JSFunctionSpec kNativeFunctions[] = {
    SCRIPTHOST_FN("bodyGetUserData", JSB_cpBodyGetUserData, 1, kAttrs),
    SCRIPTHOST_FN("bodySetUserData", JSB_cpBodySetUserData, 2, kAttrs),
    SCRIPTHOST_FN("areaForPoly", JSB_cpAreaForPoly, 1, kAttrs),
    SCRIPTHOST_FN("momentForPoly", JSB_cpMomentForPoly, 3, kAttrs),
    SCRIPTHOST_FN("centroidForPoly", JSB_cpCentroidForPoly, 1, kAttrs),
    SCRIPTHOST_FN("recenterPoly", JSB_cpRecenterPoly, 1, kAttrs),
    JS_FS_END};

}  // namespace cpjsb
