// The physics namespace `cp`: its classes, their finalizers and hand-written constructors, and
// its registration. Handle records and numbers, arbiter links, membership and the reclamation of
// broken spaces are files of their own.
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_tables.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <chipmunk/chipmunk_structs.h>  // an arbiter's user data
#include <js/PropertyAndElement.h>
#include <js/PropertySpec.h>
#include <js/Conversions.h>
#include <js/Object.h>  // JS::GetClass

#include "engine/Log.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_values.h"
#include "manual/js_manual_conversions.h"
#include "physics/cp_compat.h"

// ---- classes ---------------------------------------------------------------------------------
namespace cpjsb {

std::string calleeName(JSContext* cx, const JS::CallArgs& args, bool method) {
  std::string name = "cp.";
  if (method && args.thisv().isObject()) name += std::string(JS::GetClass(&args.thisv().toObject())->name) + ".";
  // The callee is this native's own function object: a plain lookup, no script runs.
  JSFunction* fn = JS_ValueToFunction(cx, args.calleev());
  JS::RootedString id(cx, fn ? JS_GetFunctionId(fn) : nullptr);
  JS::UniqueChars chars = id ? JS_EncodeStringToUTF8(cx, id) : nullptr;
  return name + (chars ? chars.get() : "?");
}

// ---- containment --------------------------------------------------------------------------------
// Only plain field reads of chipmunk's structures: nothing here can fail a check.
void addCulprits(cpguard::Culprits* c, void* handle, CpKind kind) {
  if (!handle) return;
  auto bodySpaceOr = [&](cpBody* b) {
    if (cpSpace* s = b ? cpBodyGetSpace(b) : nullptr) c->add(s);
  };
  switch (kind) {
    case CpKind::Space: c->add(handle); break;
    case CpKind::Body: {
      cpSpace* s = cpBodyGetSpace(static_cast<cpBody*>(handle));
      c->add(s ? static_cast<void*>(s) : handle);
      break;
    }
    case CpKind::Shape: {
      auto* shape = static_cast<cpShape*>(handle);
      cpSpace* s = cpShapeGetSpace(shape);
      c->add(s ? static_cast<void*>(s) : handle);
      bodySpaceOr(cpShapeGetBody(shape));
      break;
    }
    case CpKind::Constraint: {
      auto* joint = static_cast<cpConstraint*>(handle);
      cpSpace* s = cpConstraintGetSpace(joint);
      c->add(s ? static_cast<void*>(s) : handle);
      bodySpaceOr(cpConstraintGetBodyA(joint));
      bodySpaceOr(cpConstraintGetBodyB(joint));
      break;
    }
    case CpKind::Arbiter: {
      cpBody *a, *b;
      cpArbiterGetBodies(static_cast<cpArbiter*>(handle), &a, &b);
      bodySpaceOr(a);
      bodySpaceOr(b);
      break;
    }
    default: break;
  }
}

bool tainted(void* handle, CpKind kind) {
  if (!handle) return false;
  if (cpguard::isBroken(handle)) return true;
  auto body = [](cpBody* b) { return b && (cpguard::isBroken(b) || cpguard::isBroken(cpBodyGetSpace(b))); };
  switch (kind) {
    case CpKind::Space: return false;
    case CpKind::Body: return body(static_cast<cpBody*>(handle));
    case CpKind::Shape: {
      auto* shape = static_cast<cpShape*>(handle);
      return cpguard::isBroken(cpShapeGetSpace(shape)) || body(cpShapeGetBody(shape));
    }
    case CpKind::Constraint: {
      auto* joint = static_cast<cpConstraint*>(handle);
      return cpguard::isBroken(cpConstraintGetSpace(joint)) || body(cpConstraintGetBodyA(joint)) ||
             body(cpConstraintGetBodyB(joint));
    }
    case CpKind::Arbiter: {
      cpBody *a, *b;
      cpArbiterGetBodies(static_cast<cpArbiter*>(handle), &a, &b);
      return body(a) || body(b);
    }
    default: return false;
  }
}

bool brokenError(JSContext* cx, const char* function) {
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, function,
                                        "%s : The physics object is broken: chipmunk failed a check in its space (or on it) earlier, "
                                        "and it takes no more calls",
                                        function);
}

bool freedError(JSContext* cx, const char* function) {
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, function,
                                        "%s : Invalid physics handle: the object was freed while the call's arguments were read",
                                        function);
}

bool failureError(JSContext* cx, const char* function) {
  return scripthost::reportBindingError(cx, __FILE__, __LINE__, function,
                                        "%s : chipmunk failed a check: %s. The space is broken: it takes no more calls", function,
                                        cpguard::failure());
}

namespace {

void finalizeOwned(JSObject* obj, CpKind kind);

void finalizeBase(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::QueryInfo); }
void finalizeConstraint(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Constraint); }
void finalizeArbiter(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Arbiter); }
void finalizeSpace(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Space); }
void finalizeBody(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Body); }
void finalizeShape(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::Shape); }
void finalizeQuery(JS::GCContext*, JSObject* obj) { finalizeOwned(obj, CpKind::QueryInfo); }

#define CP_CLASS_OPS(name, fin) \
  const JSClassOps name##Ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, fin, nullptr, nullptr, nullptr};
CP_CLASS_OPS(base, finalizeBase)
CP_CLASS_OPS(constraint, finalizeConstraint)
CP_CLASS_OPS(arbiter, finalizeArbiter)
CP_CLASS_OPS(space, finalizeSpace)
CP_CLASS_OPS(body, finalizeBody)
CP_CLASS_OPS(shape, finalizeShape)
CP_CLASS_OPS(query, finalizeQuery)
#undef CP_CLASS_OPS

// Slot 0: the record (the private data); slots 1 and 2, written only by the handle records' file:
// the same record, and whether its handle was numbered when last asked, so a setter's `this` is
// known as a live physics object of its kind without a lookup.
constexpr unsigned kClassFlags = JSCLASS_HAS_RESERVED_SLOTS(3) | JSCLASS_FOREGROUND_FINALIZE;

struct ClassRow {
  const char* name;
  int parent;  // row index, -1 for none
  const JSClassOps* ops;
  CpKind kind;
};
// The creation order of `cp`; a class's prototype inherits from its parent row's prototype.
const ClassRow kRows[] = {
    {"Base", -1, &baseOps, CpKind::QueryInfo},
    {"Constraint", 0, &constraintOps, CpKind::Constraint},
    {"GrooveJoint", 1, &constraintOps, CpKind::Constraint},
    {"SimpleMotor", 1, &constraintOps, CpKind::Constraint},
    {"PivotJoint", 1, &constraintOps, CpKind::Constraint},
    {"PinJoint", 1, &constraintOps, CpKind::Constraint},
    {"SlideJoint", 1, &constraintOps, CpKind::Constraint},
    {"GearJoint", 1, &constraintOps, CpKind::Constraint},
    {"DampedRotarySpring", 1, &constraintOps, CpKind::Constraint},
    {"DampedSpring", 1, &constraintOps, CpKind::Constraint},
    {"RatchetJoint", 1, &constraintOps, CpKind::Constraint},
    {"RotaryLimitJoint", 1, &constraintOps, CpKind::Constraint},
    {"Arbiter", 0, &arbiterOps, CpKind::Arbiter},
    {"Space", 0, &spaceOps, CpKind::Space},
    {"Body", 0, &bodyOps, CpKind::Body},
    {"Shape", 0, &shapeOps, CpKind::Shape},
    {"CircleShape", 15, &shapeOps, CpKind::Shape},
    {"SegmentShape", 15, &shapeOps, CpKind::Shape},
    {"PolyShape", 15, &shapeOps, CpKind::Shape},
    {"SegmentQueryInfo", -1, &queryOps, CpKind::QueryInfo},
    {"NearestPointQueryInfo", -1, &queryOps, CpKind::QueryInfo},
    {"SplittingPlane", -1, &queryOps, CpKind::QueryInfo},
};
static_assert(sizeof kRows / sizeof kRows[0] == kRowCount, "one row per class");

JS::PersistentRooted<JSObject*>* g_protos[kRowCount];

}  // namespace

JSClass g_classes[kRowCount];

JSObject* protoOf(int row) { return g_protos[row] ? g_protos[row]->get() : nullptr; }

JS::Value wrap(JSContext* cx, void* handle, int row) {
  if (!handle) return JS::NullValue();
  auto* arb = static_cast<cpArbiter*>(handle);
  if (row == kArbiter) {
    if (JSObject* obj = linkedArbiterObject(arb)) return JS::ObjectValue(*obj);
  } else if (JSObject* obj = jsb_find_jsobject_for_handle(handle)) {
    // Seen before (a member's body, asked for on every contact): no new object, no rooting.
    return JS::ObjectValue(*obj);
  }
  JS::RootedObject proto(cx, protoOf(row));
  JS::Value v = c_class_to_jsval(cx, handle, proto, &g_classes[row], g_classes[row].name);
  if (row == kArbiter)
    if (TableEntry* entry = tableEntryOf(handle)) linkArbiter(arb, entry);
  return v;
}

namespace {

const char* kindName(CpKind kind) {
  switch (kind) {
    case CpKind::Space: return "space";
    case CpKind::Body: return "body";
    case CpKind::Shape: return "shape";
    case CpKind::Constraint: return "joint";
    default: return "object";
  }
}

// A failed check while an object is freed (in a finalizer or at exit) has no script to tell: it
// is logged, and the object is left alone.
void leftAlone(void* handle, CpKind kind) {
  engine2d::log("cp: chipmunk failed a check while a %s was freed: %s; the %s is left alone", kindName(kind),
                cpguard::failure(), kindName(kind));
  cpguard::abandon(handle, bytesOf(handle, kind));
}

// Takes the object out of its space and frees it, under recovery points; a broken one (or one of
// a broken space) is retired instead: freed without chipmunk when nothing points into it, else
// kept until its space goes or is left alone for good.
void freeOwned(void* handle, CpKind kind) {
  // Query results and arbiters are in no space: what the spaces hold stays as it was.
  const bool member = kind == CpKind::Space || kind == CpKind::Body || kind == CpKind::Shape || kind == CpKind::Constraint;
  if (member) membershipChanged();
  // Freed or left alone, the shape or joint is gone for scripts: its bodies may go after it. (A
  // body freed before it, at context shutdown, let go of it then: see detachFrom.)
  if (kind == CpKind::Shape || kind == CpKind::Constraint) releaseBodies(handle, kind);
  // A space left alone below loses its kept answer too (freeEmptiedSpace forgets it again).
  if (kind == CpKind::Space) forgetStrayAnswer(static_cast<cpSpace*>(handle));
  if (tainted(handle, kind)) return retireBroken(handle, kind);
  cpguard::Culprits culprits = culpritsOf(handle, kind);
  switch (kind) {
    case CpKind::Space: {
      auto* space = static_cast<cpSpace*>(handle);
      if (!emptySpace(space) || !freeEmptiedSpace(space)) leftAlone(handle, kind);
      break;
    }
    case CpKind::Body: {
      // A body collected while a space still reaches it (only at context shutdown: a space's
      // members and the body's shapes and joints keep it alive otherwise) takes its shapes and
      // joints out of their spaces, and then leaves its own, so no space reaches freed memory.
      auto* body = static_cast<cpBody*>(handle);
      std::vector<cpShape*> shapes;
      std::vector<cpConstraint*> joints;
      bool ok = cpguard::contain(culprits, [&] {
        cpBodyEachShape(body, [](cpBody*, cpShape* s, void* d) { static_cast<std::vector<cpShape*>*>(d)->push_back(s); }, &shapes);
        cpBodyEachConstraint(body, [](cpBody*, cpConstraint* c, void* d) { static_cast<std::vector<cpConstraint*>*>(d)->push_back(c); }, &joints);
      });
      for (cpShape* s : shapes) addCulprits(&culprits, s, CpKind::Shape);
      for (cpConstraint* c : joints) addCulprits(&culprits, c, CpKind::Constraint);
      // A shape or joint of the body still in a broken space keeps the body there for good.
      for (int i = 0; i < culprits.count; ++i)
        if (cpguard::isBroken(culprits.at(i))) {
          cpguard::abandon(body, bytesOf(body, CpKind::Body));
          return;
        }
      for (cpConstraint* c : joints)
        if (cpSpace* space = cpConstraintGetSpace(c); ok && space && !cpSpaceIsLocked(space))
          ok = cpguard::contain(culprits, [&] { cpSpaceRemoveConstraint(space, c); });
      for (cpShape* s : shapes)
        if (cpSpace* space = cpShapeGetSpace(s); ok && space && !cpSpaceIsLocked(space))
          ok = cpguard::contain(culprits, [&] { cpSpaceRemoveShape(space, s); });
      if (cpSpace* space = cpBodyGetSpace(body); ok && space && !cpSpaceIsLocked(space))
        ok = cpguard::contain(culprits, [&] { cpSpaceRemoveBody(space, body); });
      // Shapes and joints hold their bodies, so only once a context's holds are dropped do some
      // still point at this one: those of the function interface outlive the context.
      if (ok) detachFrom(body);
      if (!ok || !cpguard::contain(culprits, [&] { cpBodyFree(body); })) leftAlone(handle, kind);
      break;
    }
    case CpKind::Shape: {
      auto* shape = static_cast<cpShape*>(handle);
      const bool ok = cpguard::contain(culprits, [&] {
        if (cpSpace* space = cpShapeGetSpace(shape); space && !cpSpaceIsLocked(space)) cpSpaceRemoveShape(space, shape);
        cpShapeFree(shape);
      });
      if (!ok) leftAlone(handle, kind);
      break;
    }
    case CpKind::Constraint: {
      auto* c = static_cast<cpConstraint*>(handle);
      const bool ok = cpguard::contain(culprits, [&] {
        if (cpSpace* space = cpConstraintGetSpace(c); space && !cpSpaceIsLocked(space)) cpSpaceRemoveConstraint(space, c);
        cpConstraintFree(c);
      });
      if (!ok) leftAlone(handle, kind);
      break;
    }
    case CpKind::QueryInfo:
    case CpKind::SegmentQueryInfo:
    case CpKind::PointQueryInfo:
    case CpKind::Arbiter:
      std::free(handle);
      break;
  }
}

void finalizeOwned(JSObject* obj, CpKind kind) {
  JSB_HandleRecord* record = jsb_get_handle_record(obj);
  if (!record) return;
  void* handle = record->handle;
  // The collector may have dropped this object's entry already; another object's entry stays.
  JSObject* found = jsb_find_jsobject_for_handle(handle);
  const bool identity = !found || found == obj;
  if (found == obj) jsb_remove_jsobject_for_handle(handle);
  if (kind == CpKind::Space && identity) dropCollisionHandlers(static_cast<cpSpace*>(handle), record->flags == 0);
  // What the space still had to run after a step goes with it, unrun.
  if (kind == CpKind::Space && identity && record->flags == 0) dropPending(static_cast<cpSpace*>(handle));
  if (kind == CpKind::Body && identity) dropBodyUserData(static_cast<cpBody*>(handle));
  if (record->flags == 0) {
    jsb_forget_handle(handle);
    freeOwned(handle, kind);
  }
  jsb_free_handle_record(obj);
}

}  // namespace

namespace {

// ---- cp.Base -----------------------------------------------------------------------------------
bool JSB_cpBase_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid arguments. Expecting 1");
  uint32_t id;
  if (!toId(cx, args[0], &id)) return SCRIPTHOST_BINDING_ERROR(cx, "Error converting arguments for JSB_cpBase_constructor");
  // A number names only a live physics object: anything else would be a pointer made up by a script.
  void* handle = jsb_handle_for_id_any(id);
  if (!handle) return SCRIPTHOST_BINDING_ERROR(cx, "Unknown physics handle %u", id);
  JS::RootedObject proto(cx, protoOf(kBase));
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &g_classes[kBase], proto));
  if (!obj) { args.rval().setNull(); return true; }
  jsb_set_handle_record(obj, handle, 1);
  jsb_add_jsobject_for_handle(obj, handle);
  args.rval().setObject(*obj);
  return true;
}

bool JSB_cpBase_getHandle(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  void* handle = nullptr;
  if (!thisHandle(cx, args, &handle)) return false;
  if (argc) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  // An arbiter's number is given here if the report has none yet.
  const HandleId* known = idsByHandle().find(handle);
  args.rval().setInt32(static_cast<int32_t>(known ? known->id : jsb_known_handle_id(handle, CpKind::Arbiter)));
  return true;
}

bool JSB_cpBase_setHandle(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.thisv().isObject()) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  uint32_t id;
  if (!toId(cx, args[0], &id)) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid parsing arguments");
  void* handle = jsb_handle_for_id_any(id);
  if (!handle) return SCRIPTHOST_BINDING_ERROR(cx, "Unknown physics handle %u", id);
  JS::RootedObject self(cx, &args.thisv().toObject());
  if (JSB_HandleRecord* r = jsb_get_handle_record(self)) {
    if (jsb_find_jsobject_for_handle(r->handle) == self) jsb_remove_jsobject_for_handle(r->handle);
    jsb_free_handle_record(self);
  }
  if (!jsb_get_handle_record(self) && !scripthost::setPrivate(self, nullptr))
    return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
  jsb_set_handle_record(self, handle, 1);
  jsb_add_jsobject_for_handle(self, handle);
  args.rval().setUndefined();
  return true;
}

// ---- object interface -------------------------------------------------------------------------
}  // namespace

JSObject* newOwned(JSContext* cx, int row, void* handle, CpKind kind) {
  JS::RootedObject proto(cx, protoOf(row));
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, &g_classes[row], proto));
  if (!obj) return nullptr;
  jsb_handle_id(handle, kind);
  jsb_set_handle_record(obj, handle, 0);
  jsb_add_jsobject_for_handle(obj, handle);
  if (kind == CpKind::Shape || kind == CpKind::Constraint) keepBodies(handle, kind);
  return obj;
}

namespace {

bool JSB_cpSpace_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  if (creationRefused(cx, "cp.Space")) return false;
  cpSpace* space = nullptr;
  if (!guarded(cx, "cp.Space", {}, [&] { space = cpSpaceNew(); })) return false;
  JSObject* obj = newOwned(cx, kSpace, space, CpKind::Space);
  if (!obj) { cpSpaceFree(space); jsb_forget_handle(space); return false; }
  args.rval().setObject(*obj);
  return true;
}

bool JSB_cpBody_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 2) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  double mass, moment;
  if (!JS::ToNumber(cx, args[0], &mass) || !JS::ToNumber(cx, args[1], &moment))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (!inDomain(cx, "cp.Body", cpdomain::Value::NewMass, mass) || !inDomain(cx, "cp.Body", cpdomain::Value::NewMoment, moment))
    return false;
  if (creationRefused(cx, "cp.Body")) return false;
  const bool isStatic = std::isinf(mass) && mass > 0 && std::isinf(moment) && moment > 0;
  cpBody* body = nullptr;
  if (!guarded(cx, "cp.Body", {}, [&] { body = isStatic ? cpBodyNewStatic() : cpcompat::bodyNew(mass, moment); }))
    return false;
  JSObject* obj = newOwned(cx, kBody, body, CpKind::Body);
  if (!obj) { cpBodyFree(body); jsb_forget_handle(body); return false; }
  // A static body made here is owned too: nothing else would ever free it.
  args.rval().setObject(*obj);
  return true;
}

bool JSB_cpCircleShape_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 3) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  void* body = nullptr;
  double radius;
  cpVect offset;
  if (!jsval_to_c_class(cx, args[0], &body) || !JS::ToNumber(cx, args[1], &radius) || !jsval_to_cpVect(cx, args[2], &offset))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  if (!jsb_known_handle_id(body, CpKind::Body))
    return SCRIPTHOST_BINDING_ERROR(cx, "Not a body");
  if (!inDomain(cx, "cp.CircleShape", cpdomain::Value::Radius, radius) ||
      !inDomain(cx, "cp.CircleShape", cpdomain::Value::Offset, offset))
    return false;
  if (taintedFast(body, CpKind::Body)) return brokenError(cx, "cp.CircleShape");
  if (creationRefused(cx, "cp.CircleShape")) return false;
  cpShape* shape = nullptr;
  if (!guarded(cx, "cp.CircleShape", culpritsOf(body, CpKind::Body),
               [&] { shape = cpCircleShapeNew(static_cast<cpBody*>(body), radius, offset); }))
    return false;
  JSObject* obj = newOwned(cx, kCircle, shape, CpKind::Shape);
  if (!obj) { cpShapeFree(shape); jsb_forget_handle(shape); return false; }
  args.rval().setObject(*obj);
  return true;
}

bool JSB_cpPolyShape_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 3) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  void* body = nullptr;
  cpVect* verts = nullptr;
  int count = 0;
  cpVect offset;
  const bool okBody = jsval_to_c_class(cx, args[0], &body);
  const bool okVerts = jsval_to_array_of_cpvect(cx, args[1], &verts, &count);
  const bool okOffset = jsval_to_cpVect(cx, args[2], &offset);
  // chipmunk cannot build a polygon without vertices.
  if (!okBody || !okVerts || !okOffset || count < 1 || !jsb_known_handle_id(body, CpKind::Body)) {
    if (okVerts) std::free(verts);
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  }
  bool inside = inDomain(cx, "cp.PolyShape", cpdomain::Value::Offset, offset);
  for (int i = 0; inside && i < count; ++i) inside = inDomain(cx, "cp.PolyShape", cpdomain::Value::Vertex, verts[i]);
  if (!inside) {
    std::free(verts);
    return false;
  }
  if (taintedFast(body, CpKind::Body)) {
    std::free(verts);
    return brokenError(cx, "cp.PolyShape");
  }
  // chipmunk builds the hull in a stack buffer of the vertex count and recurses up to once per
  // vertex: a long array would overrun the engine thread's stack.
  if (creationRefused(cx, "cp.PolyShape")) {
    std::free(verts);
    return false;
  }
  constexpr int kMaxPolyVerts = 4096;
  if (count > kMaxPolyVerts) {
    std::free(verts);
    return scripthost::reportBindingError(cx, __FILE__, __LINE__, "cp.PolyShape",
                                          "cp.PolyShape : A polygon has at most 4096 vertices");
  }
  cpShape* shape = nullptr;
  const bool made = guarded(cx, "cp.PolyShape", culpritsOf(body, CpKind::Body),
                            [&] { shape = cpcompat::polyShapeNew(static_cast<cpBody*>(body), count, verts, offset); });
  std::free(verts);
  if (!made) return false;
  JSObject* obj = newOwned(cx, kPoly, shape, CpKind::Shape);
  if (!obj) { cpShapeFree(shape); jsb_forget_handle(shape); return false; }
  args.rval().setObject(*obj);
  return true;
}

const JSFunctionSpec kBaseMethods[] = {SCRIPTHOST_FN("getHandle", JSB_cpBase_getHandle, 0, kAttrs),
                                       SCRIPTHOST_FN("setHandle", JSB_cpBase_setHandle, 1, kAttrs), JS_FS_END};
bool noConstructor(JSContext* cx, unsigned, JS::Value*) {
  return SCRIPTHOST_BINDING_ERROR(cx, "This class has no constructor");
}

void closingProtos(JSContext*) {
  for (auto*& p : g_protos) {
    delete p;
    p = nullptr;
  }
}

}  // namespace
}  // namespace cpjsb

void jsb_register_chipmunk_manual(JSContext* cx, JS::HandleObject global) {
  using namespace cpjsb;
  JS::RootedObject cp(cx, JS_NewPlainObject(cx));
  if (!cp) return;
  JS_SetProperty(cx, global, "cp", JS::RootedValue(cx, JS::ObjectValue(*cp)));
  scripthost::addContextClosingHook(&closingProtos);
  scripthost::addContextClosingHook(&closingKept);
  traceKeptIn(cx);
  preparePointForms(cx);
  closingProtos(cx);
  // The context before this one is gone with its objects: broken spaces that shared some of them
  // may be freed now.
  retryLeftSpaces();
  for (int i = 0; i < kRowCount; ++i) {
    const ClassRow& row = kRows[i];
    g_classes[i] = JSClass{row.name, kClassFlags, row.ops, nullptr, nullptr, nullptr};
    JSNative ctor = scripthost::checked<noConstructor>;
    const JSFunctionSpec* methods = nullptr;
    unsigned nargs = 0;
    switch (i) {
      case kBase: ctor = scripthost::checked<JSB_cpBase_constructor>; methods = kBaseMethods; break;
      case kSpace: ctor = scripthost::checked<JSB_cpSpace_constructor>; break;
      case kBody: ctor = scripthost::checked<JSB_cpBody_constructor>; nargs = 2; break;
      case kCircle: ctor = scripthost::checked<JSB_cpCircleShape_constructor>; nargs = 3; break;
      case kPoly: ctor = scripthost::checked<JSB_cpPolyShape_constructor>; nargs = 3; break;
      default:
        if (JSNative generated = generatedConstructor(i, &nargs)) ctor = generated;
        break;
    }
    JS::RootedObject parent(cx, row.parent >= 0 ? protoOf(row.parent) : nullptr);
    JSObject* proto = JS_InitClass(cx, cp, parent, &g_classes[i], ctor, nargs, nullptr, methods, nullptr, nullptr);
    g_protos[i] = proto ? new JS::PersistentRooted<JSObject*>(cx, proto) : nullptr;
  }
  // The members of the function table (their checks shared with the function interface), then
  // the hand-written ones.
  defineGeneratedMembers(cx);
  JS::RootedObject spaceProto(cx, protoOf(kSpace));
  if (spaceProto) defineCollisionMethods(cx, spaceProto);
  defineNativeMethods(cx);
  // Built at run time: defined one by one, so their returns are checked too.
  if (!scripthost::defineFunctions(cx, cp, generatedFunctions())) return;
  JS_DefineFunctions(cx, cp, kCollisionFunctions);
  JS_DefineFunctions(cx, cp, kArbiterFunctions);
  JS_DefineFunctions(cx, cp, kNativeFunctions);
  registerPhysicsNodes(cx, global);
}
