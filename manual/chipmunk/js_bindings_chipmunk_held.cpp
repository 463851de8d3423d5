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
struct PostStep {
  JSContext* cx;
  JS::Heap<JSObject*> fn;
};
std::unordered_set<PostStep*>& pendingPostSteps() {
  static auto* s = new std::unordered_set<PostStep*>();
  return *s;
}

void JSB_cpSpace_addPostStepCallback_callback(cpSpace*, void* key, void*) {
  auto* p = static_cast<PostStep*>(key);
  if (!pendingPostSteps().erase(p)) return;
  if (!scriptForbidden() && p->fn) {
    if (JSObject* global = ScriptingCore::getInstance()->getGlobalObject()) {
      JSAutoRealm realm(p->cx, global);
      JS::RootedValue fval(p->cx, JS::ObjectValue(*p->fn));
      JS::RootedValue rval(p->cx);
      JS::AutoSaveExceptionState saved(p->cx);
      if (!JS_CallFunctionValue(p->cx, nullptr, fval, JS::HandleValueArray::empty(), &rval)) JS_ClearPendingException(p->cx);
    }
  }
  scripthost::removeObjectRoot(&p->fn);
  delete p;
  // chipmunk runs these from inside a step or query.
  cpguard::leaveIfBroken();
}

}  // namespace

bool JSB_cpSpace_addPostStepCallback(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  cpSpace* space;
  if (!thisHandle(cx, args, &space)) return false;
  if (argc != 1) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments");
  if (!args[0].isObject() || !JS::IsCallable(&args[0].toObject())) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  auto* p = new PostStep{cx, {}};
  p->fn = &args[0].toObject();
  scripthost::addNamedObjectRoot(&p->fn, "cpSpace post-step callback");
  pendingPostSteps().insert(p);
  if (!guarded(cx, "cp.Space.addPostStepCallback", culpritsOf(space, CpKind::Space),
               [&] { cpSpaceAddPostStepCallback(space, JSB_cpSpace_addPostStepCallback_callback, p, nullptr); }))
    return false;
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
  if (!argHandle<CpKind::Body>(cx, args[0], &body)) return SCRIPTHOST_BINDING_ERROR(cx, "cp.bodyGetUserData : Error processing arguments");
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
void closeHeldValues(JSContext*) {
  for (PostStep* p : pendingPostSteps()) {
    scripthost::removeObjectRoot(&p->fn);
    delete p;
  }
  pendingPostSteps().clear();
  for (auto& [body, holder] : userData()) {
    scripthost::removeObjectRoot(&holder->obj);
    cpBodySetUserData(body, nullptr);
  }
  userData().clear();
}

void dropPostSteps(cpSpace* space) {
  const cpArray* callbacks = space->postStepCallbacks;
  for (int i = 0; callbacks && i < callbacks->num; ++i) {
    auto* callback = static_cast<cpPostStepCallback*>(callbacks->arr[i]);
    if (callback->func != JSB_cpSpace_addPostStepCallback_callback) continue;
    auto* p = static_cast<PostStep*>(callback->key);
    if (!pendingPostSteps().erase(p)) continue;
    scripthost::removeObjectRoot(&p->fn);
    delete p;
    callback->func = nullptr;
  }
}

void dropBodyUserData(cpBody* body) {
  auto it = userData().find(body);
  if (it == userData().end()) return;
  scripthost::removeObjectRoot(&it->second->obj);
  cpBodySetUserData(body, nullptr);
  userData().erase(it);
}

}  // namespace cpjsb
