// The script values chipmunk holds for a script: the functions a space calls after its step, and
// each body's user data. Each holder roots its value until chipmunk is done with it, its body or
// space goes, or the context closes.
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <chipmunk/chipmunk_structs.h>  // a space's pending post-step callbacks

#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"

namespace cpjsb {

namespace {

bool scriptForbidden() { return JS::RuntimeHeapIsBusy(); }

// ---- post-step work ---------------------------------------------------------------------------------
// The function waits in its space's queue with the changes asked inside the step, in one order.
struct PostStep {
  JSContext* cx;
  JS::Heap<JSObject*> fn;
  ~PostStep() { scripthost::removeObjectRoot(&fn); }
};

void runPostStep(PostStep* p) {
  if (scriptForbidden() || !p->fn || callbacksEnded()) return;
  JSObject* global = ScriptingCore::getInstance()->getGlobalObject();
  if (!global) return;
  JSAutoRealm realm(p->cx, global);
  JS::RootedValue fval(p->cx, JS::ObjectValue(*p->fn));
  JS::RootedValue rval(p->cx);
  JS::AutoSaveExceptionState saved(p->cx);
  CallbackScope inCallback;
  if (!JS_CallFunctionValue(p->cx, nullptr, fval, JS::HandleValueArray::empty(), &rval)) {
    noteCallbackFailure(p->cx);
    JS_ClearPendingException(p->cx);
  }
}

}  // namespace

bool JSB_cpSpace_addPostStepCallback(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  if (!args[0].isObject() || !JS::IsCallable(&args[0].toObject())) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  auto p = std::make_shared<PostStep>();
  p->cx = cx;
  p->fn = &args[0].toObject();
  scripthost::addNamedObjectRoot(&p->fn, "cpSpace post-step callback");
  // Outside a step it waits for the end of the next step or query, as chipmunk's own do.
  deferChange(space, [p] { runPostStep(p.get()); }, {});
  args.rval().setUndefined();
  return true;
}

// ---- body user data -----------------------------------------------------------------------------------
namespace {
struct UserData {
  JS::Heap<JSObject*> obj;
};
std::unordered_map<cpBody*, std::unique_ptr<UserData>>& userData() {
  static auto* m = new std::unordered_map<cpBody*, std::unique_ptr<UserData>>();
  return *m;
}

JS::Value getUserData(cpBody* body) {
  auto it = userData().find(body);
  return it != userData().end() && it->second->obj ? JS::ObjectValue(*it->second->obj) : JS::NullValue();
}

bool setUserData(JSContext* cx, JS::HandleValue value, cpBody* body) {
  JS::RootedObject obj(cx);
  if (!JS_ValueToObject(cx, value, &obj)) return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing arguments");
  dropBodyUserData(body);
  if (obj) {
    auto holder = std::make_unique<UserData>();
    holder->obj = obj;
    scripthost::addNamedObjectRoot(&holder->obj, "cpBody user data");
    cpBodySetUserData(body, holder.get());
    userData()[body] = std::move(holder);
  }
  // chipmunk's setter wakes the body: a change of its space, through the gate.
  if (cpSpace* space = lockedSpaceOf(body, CpKind::Body)) {
    deferChange(space, [body] {
      if (!jsb_known_handle_id(body, CpKind::Body) || taintedFast(body, CpKind::Body) || lockedSpaceOf(body, CpKind::Body)) return;
      cpguard::contain(culpritsOf(body, CpKind::Body), [&] { cpBodyActivate(body); });
    }, {body});
    return true;
  }
  return guarded(cx, "cp.Body.setUserData", culpritsOf(body, CpKind::Body), [&] { cpBodyActivate(body); });
}

}  // namespace

bool JSB_cpBody_getUserData(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.thisv().isObject()) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
  if (argc) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpBody* body;
  if (!thisHandle(cx, args, &body)) return false;
  args.rval().set(getUserData(body));
  return true;
}
bool JSB_cpBody_setUserData(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.thisv().isObject()) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid jsthis object");
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpBody* body;
  if (!thisHandle(cx, args, &body) || !setUserData(cx, args[0], body)) return false;
  args.rval().setUndefined();
  return true;
}
bool JSB_cpBodyGetUserData(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpBody* body;
  if (!argHandle<CpKind::Body>(cx, args[0], &body)) return SCRIPTHOST_BINDING_ERROR(cx, "JSB_cpBodyGetUserData : Error processing arguments");
  args.rval().set(getUserData(body));
  return true;
}
bool JSB_cpBodySetUserData(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 2) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  cpBody* body;
  if (!argHandle<CpKind::Body>(cx, args[0], &body)) return SCRIPTHOST_BINDING_ERROR(cx, "Error parsing arguments");
  if (taintedFast(body, CpKind::Body)) return brokenError(cx, "cp.bodySetUserData");
  if (!setUserData(cx, args[1], body)) return false;
  args.rval().setUndefined();
  return true;
}

// The holders go with the context, their roots first: a root left behind would name freed memory
// when the host clears or traces its roots.
void closeHeldValues(JSContext* cx) {
  closePending(cx);
  for (auto& [body, holder] : userData()) {
    scripthost::removeObjectRoot(&holder->obj);
    cpBodySetUserData(body, nullptr);
  }
  userData().clear();
}

void dropBodyUserData(cpBody* body) {
  auto it = userData().find(body);
  if (it == userData().end()) return;
  scripthost::removeObjectRoot(&it->second->obj);
  cpBodySetUserData(body, nullptr);
  userData().erase(it);
}

}  // namespace cpjsb
