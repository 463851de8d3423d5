#include "manual/core/jsb_core_manual.h"

#include <cfloat>
#include <cmath>
#include <string>

#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include "bindings/jsb_class_registry.h"
#include "manual/core/jsb_actions_manual.h"
#include "manual/core/jsb_menu_manual.h"
#include "manual/core/jsb_plist_manual.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "manual/ScriptingCore.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

namespace {

using cocos2d::Node;
using cocos2d::Scheduler;

constexpr unsigned kRepeatForever = 4294967294u;

bool wrongCount(JSContext* cx, const JS::CallArgs& args, unsigned expected) {
  return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), expected);
}

// The native behind `this`, or a raised "Invalid Native Object" (logged first when asked). Used
// through THIS_AS, so that a logged line names the native that failed, not this helper.
template <class T>
T* thisAs(JSContext* cx, const JS::CallArgs& args, bool log, const char* function, int line) {
  T* native = jsb_native_for_jsval<T>(args.thisv());
  if (!native) {
    if (log) scripthost::reportBindingError(cx, __FILE__, line, function, "Invalid Native Object");
    else scripthost::throwError(cx, "Invalid Native Object");
  }
  return native;
}
#define THIS_AS(T, log) thisAs<T>(cx, args, (log), __func__, __LINE__)

bool toFloat(JSContext* cx, JS::HandleValue v, float* out) {
  double d;
  if (!JS::ToNumber(cx, v, &d)) return false;
  if (std::isnan(d)) *out = NAN;
  else if (d > FLT_MAX) *out = INFINITY;
  else if (d < -FLT_MAX) *out = -INFINITY;
  else *out = static_cast<float>(d);
  return true;
}

// In the native itself, so that the logged line names it.
#define BAD_ARGS() SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments")

// Every tick calls the callback: anything else would fail (and be reported) on every frame.
bool isFunction(JS::HandleValue v) { return v.isObject() && JS_ObjectIsFunction(&v.toObject()); }

bool hasNative(JSObject* obj) { return findProxyForJSObject(obj) != nullptr; }

// The first wrapper of the target whose callback is exactly the value; null when none.
JSScheduleWrapper* findWrapper(JSObject* target, JS::HandleValue callback) {
  cocos2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target);
  if (!wrappers) return nullptr;
  for (cocos2d::Ref* ref : *wrappers) {
    if (!ref) break;
    auto* w = static_cast<JSScheduleWrapper*>(ref);
    if (!w->isUpdateSchedule() && w->functionValue().get() == callback.get()) return w;
  }
  return nullptr;
}

// The target's update wrapper. One per target, whatever its "update" was when it was made, so a
// replaced update never runs twice per frame.
JSScheduleWrapper* findUpdateWrapper(JSObject* target) {
  cocos2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target);
  if (!wrappers) return nullptr;
  for (cocos2d::Ref* ref : *wrappers) {
    auto* w = static_cast<JSScheduleWrapper*>(ref);
    if (w && w->isUpdateSchedule()) return w;
  }
  return nullptr;
}

JSScheduleWrapper* makeWrapper(JS::HandleObject target, JS::HandleValue callback, cocos2d::Ref* nativeTarget,
                               bool update, bool pure) {
  auto* w = new JSScheduleWrapper();
  w->autorelease();
  JS::RootedValue self(JS::RootingContext::get(ScriptingCore::getInstance()->getContext()), JS::ObjectValue(*target));
  w->bindThisValue(self);
  w->bindFunctionValue(callback);
  w->setTarget(nativeTarget);
  w->setUpdateSchedule(update);
  if (pure) w->bindPureScriptTarget(target);
  JSScheduleWrapper::addTargetForFunction(callback, w);
  JSScheduleWrapper::addTargetForJSObject(target, w);
  return w;
}

// The value of the target's "update" (undefined when absent). False when reading failed.
bool readUpdate(JSContext* cx, JS::HandleObject target, JS::MutableHandleValue out) {
  bool found = false;
  if (!JS_HasProperty(cx, target, "update", &found)) return false;
  if (found && !JS_GetProperty(cx, target, "update", out)) return false;
  return true;
}

void scheduleUpdateWrapper(Scheduler* scheduler, JSScheduleWrapper* w, int priority, bool paused) {
  w->scheduledOn(scheduler);
  scheduler->schedulePerFrame([w](float dt) { w->update(dt); }, w, priority, paused);
}

// ---- cc.Node ----

bool js_CCNode_schedule(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, false);
  if (!node) return false;
  if (args.length() == 0) return scripthost::throwError(cx, "wrong number of arguments");
  if (!isFunction(args[0])) return BAD_ARGS();
  float interval = 0.f, delay = 0.f;
  uint32_t repeat = 0;
  if (args.length() >= 2 && args.length() <= 4 && !toFloat(cx, args[1], &interval)) return BAD_ARGS();
  if (args.length() >= 3 && args.length() <= 4 && !jsval_to_uint32(cx, args[2], &repeat)) return BAD_ARGS();
  if (args.length() == 4 && !toFloat(cx, args[3], &delay)) return BAD_ARGS();
  JS::RootedObject self(cx, &args.thisv().toObject());
  JSScheduleWrapper* w = findWrapper(self, args[0]);
  if (!w) w = makeWrapper(self, args[0], node, false, false);
  Scheduler* scheduler = node->getScheduler();
  w->scheduledOn(scheduler);
  bool paused = !node->isRunning();
  auto tick = CC_SCHEDULE_SELECTOR(JSScheduleWrapper::onScheduleTick);
  switch (args.length()) {
    case 1: scheduler->schedule(tick, w, 0.f, paused); break;
    case 2: scheduler->schedule(tick, w, interval, paused); break;
    case 3: scheduler->schedule(tick, w, interval, repeat, 0.f, paused); break;
    case 4: scheduler->schedule(tick, w, interval, repeat, delay, paused); break;
    default: break;  // registered, not scheduled
  }
  args.rval().setUndefined();
  return true;
}

bool js_CCNode_scheduleOnce(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, false);
  if (!node) return false;
  if (args.length() == 0) return scripthost::throwError(cx, "wrong number of arguments");
  if (!isFunction(args[0])) return BAD_ARGS();
  float delay = 0.f;
  if (args.length() >= 2 && !toFloat(cx, args[1], &delay)) return BAD_ARGS();
  JS::RootedObject self(cx, &args.thisv().toObject());
  JSScheduleWrapper* w = findWrapper(self, args[0]);
  if (!w) w = makeWrapper(self, args[0], node, false, false);
  w->scheduledOn(node->getScheduler());
  node->getScheduler()->schedule(CC_SCHEDULE_SELECTOR(JSScheduleWrapper::onScheduleTick), w, 0.f, 0, delay,
                                 !node->isRunning());
  args.rval().setUndefined();
  return true;
}

bool js_CCNode_unschedule(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, true);
  if (!node) return false;
  args.rval().setUndefined();
  if (args.length() != 1 || !args[0].isObject()) return true;
  cocos2d::__Array* wrappers = JSScheduleWrapper::targetsForFunction(&args[0].toObject());
  if (!wrappers) return true;
  for (cocos2d::Ref* ref : *wrappers) {
    if (!ref) break;
    auto* w = static_cast<JSScheduleWrapper*>(ref);
    if (w->target() == node && !w->isUpdateSchedule()) {
      node->getScheduler()->unschedule(CC_SCHEDULE_SELECTOR(JSScheduleWrapper::onScheduleTick), w);
      JSScheduleWrapper::removeTargetForJSObject(&args.thisv().toObject(), w);
      break;
    }
  }
  return true;
}

bool nodeScheduleUpdate(JSContext* cx, const JS::CallArgs& args, Node* node, const int* priority) {
  JS::RootedObject self(cx, &args.thisv().toObject());
  JS::RootedValue update(cx);
  args.rval().setUndefined();
  if (!readUpdate(cx, self, &update)) {
    if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
    return true;
  }
  JSScheduleWrapper* w = findUpdateWrapper(self);
  if (!w) w = makeWrapper(self, update, node, true, false);
  // The wrapper's priority is the one the engine holds it under, so a removal by priority takes
  // both or neither.
  w->setPriority(priority ? *priority : 0);
  scheduleUpdateWrapper(node->getScheduler(), w, w->priority(), !node->isRunning());
  return true;
}

bool js_cocos2dx_CCNode_scheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, true);
  if (!node) return false;
  if (args.length() != 0) return wrongCount(cx, args, 0);
  return nodeScheduleUpdate(cx, args, node, nullptr);
}

bool js_cocos2dx_CCNode_scheduleUpdateWithPriority(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, true);
  if (!node) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  int32_t priority;
  if (!jsval_to_int32(cx, args[0], &priority)) return BAD_ARGS();
  return nodeScheduleUpdate(cx, args, node, &priority);
}

bool js_CCNode_unscheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, false);
  if (!node) return false;
  if (args.length() != 0) return wrongCount(cx, args, 0);
  node->unscheduleUpdate();
  JSObject* self = &args.thisv().toObject();
  if (JSScheduleWrapper* w = findUpdateWrapper(self)) {
    node->getScheduler()->unscheduleUpdate(w);
    JSScheduleWrapper::removeTargetForJSObject(self, w);
  }
  args.rval().setUndefined();
  return true;
}

void unscheduleAllWrappers(Scheduler* scheduler, JSObject* target) {
  cocos2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target);
  if (!wrappers) return;
  for (cocos2d::Ref* w : *wrappers)
    if (w) scheduler->unscheduleAllForTarget(w);
  JSScheduleWrapper::removeAllTargetsForJSObject(target);
}

bool js_CCNode_unscheduleAllCallbacks(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, false);
  if (!node) return false;
  if (args.length() != 0) return wrongCount(cx, args, 0);
  node->unscheduleAllCallbacks();
  unscheduleAllWrappers(node->getScheduler(), &args.thisv().toObject());
  args.rval().setUndefined();
  return true;
}

// Life-cycle natives: the script called the engine's own step (usually from its override), so
// the engine must not echo the event back to it.
template <void (Node::*Step)()>
bool js_Node_lifecycle(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, false);
  if (!node) return false;
  ScriptingCore::getInstance()->setEngineFlag(true);
  (node->*Step)();
  ScriptingCore::getInstance()->setEngineFlag(false);
  args.rval().setUndefined();
  return true;
}

template <void (cocos2d::Component::*Step)()>
bool js_Component_lifecycle(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* component = THIS_AS(cocos2d::Component, false);
  if (!component) return false;
  ScriptingCore::getInstance()->setEngineFlag(true);
  (component->*Step)();
  ScriptingCore::getInstance()->setEngineFlag(false);
  args.rval().setUndefined();
  return true;
}

bool js_Component_update(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* component = THIS_AS(cocos2d::Component, false);
  if (!component) return false;
  float dt = 0.f;
  if (args.length() >= 1 && !toFloat(cx, args[0], &dt)) return BAD_ARGS();
  ScriptingCore::getInstance()->setEngineFlag(true);
  component->update(dt);
  ScriptingCore::getInstance()->setEngineFlag(false);
  args.rval().setUndefined();
  return true;
}

// ---- cc.Scheduler ----

// A target argument must be an object; the native raises the error when it is not.
bool targetArg(JS::HandleValue v, JS::MutableHandleObject out) {
  if (!v.isObject()) return false;
  out.set(&v.toObject());
  return true;
}

// The engine target of keyed script schedules. A script object's address changes when the
// collector moves it, so the engine is given a stable stand-in: the native behind the object,
// or a token kept (with the object rooted) until every schedule is cleared or the context closes.
struct KeyedTarget {
  JS::Heap<JSObject*> obj;
};
std::vector<KeyedTarget*> g_keyedTargets;

void* keyedTargetFor(JSObject* obj, bool create) {
  if (JSProxyEntry* proxy = findProxyForJSObject(obj)) return proxy->ptr;
  for (KeyedTarget* t : g_keyedTargets)
    if (t->obj == obj) return t;
  if (!create) return nullptr;
  auto* t = new KeyedTarget;
  t->obj = obj;
  scripthost::addNamedObjectRoot(&t->obj, "keyed schedule target");
  g_keyedTargets.push_back(t);
  return t;
}

void clearKeyedTargets(JSContext* = nullptr) {
  for (KeyedTarget* t : g_keyedTargets) {
    scripthost::removeObjectRoot(&t->obj);
    delete t;
  }
  g_keyedTargets.clear();
}

bool js_CCScheduler_schedule(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() < 2) return scripthost::throwError(cx, "wrong number of arguments");
  if (!isFunction(args[0])) return BAD_ARGS();
  JS::RootedObject target(cx);
  if (!targetArg(args[1], &target)) return BAD_ARGS();
  float interval = 0.f, delay = 0.f;
  uint32_t repeat = kRepeatForever;
  bool paused = false;
  std::string key;
  if (args.length() > 2 && !toFloat(cx, args[2], &interval)) return BAD_ARGS();
  if (args.length() > 3 && !jsval_to_uint32(cx, args[3], &repeat)) return BAD_ARGS();
  if (args.length() > 4 && !toFloat(cx, args[4], &delay)) return BAD_ARGS();
  if (args.length() > 5) paused = JS::ToBoolean(args[5]);
  if (args.length() > 6 && !jsval_to_std_string(cx, args[6], &key))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing argument: key");
  auto fn = std::make_shared<JSFunctionWrapper>(cx, target, args[0]);
  scheduler->schedule(
      [fn](float dt) {
        ScriptingCore* core = ScriptingCore::getInstance();
        JSContext* c = core->getContext();
        if (!c || !core->getGlobalObject()) return;
        JSAutoRealm realm(c, core->getGlobalObject());
        JS::RootedValue arg(c, JS::DoubleValue(dt));
        JS::RootedValue ignored(c);
        if (!fn->call(1, arg.address(), &ignored) && JS_IsExceptionPending(c))
          ScriptingCore::reportPendingException(c);
      },
      keyedTargetFor(target, true), interval, repeat, delay, paused, key);
  args.rval().setUndefined();
  return true;
}

bool js_CCScheduler_scheduleCallbackForTarget(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() < 2) return scripthost::throwError(cx, "wrong number of arguments");
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  if (!isFunction(args[1])) return BAD_ARGS();
  float interval = 0.f, delay = 0.f;
  uint32_t repeat = kRepeatForever;
  bool paused = false;
  if (args.length() > 2 && !toFloat(cx, args[2], &interval)) return BAD_ARGS();
  if (args.length() > 3 && !jsval_to_uint32(cx, args[3], &repeat)) return BAD_ARGS();
  if (args.length() > 4 && !toFloat(cx, args[4], &delay)) return BAD_ARGS();
  if (args.length() > 5) paused = JS::ToBoolean(args[5]);
  JSScheduleWrapper* w = findWrapper(target, args[1]);
  if (!w) w = makeWrapper(target, args[1], nullptr, false, !hasNative(target));
  w->scheduledOn(scheduler);
  scheduler->schedule(CC_SCHEDULE_SELECTOR(JSScheduleWrapper::onScheduleTick), w, interval, repeat, delay, paused);
  args.rval().setUndefined();
  return true;
}

bool js_CCScheduler_scheduleUpdateForTarget(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() < 1) return scripthost::throwError(cx, "wrong number of arguments");
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  int32_t priority = 0;
  bool paused = false;
  if (args.length() > 1 && !jsval_to_int32(cx, args[1], &priority)) return BAD_ARGS();
  if (args.length() > 2) paused = JS::ToBoolean(args[2]);
  JS::RootedValue update(cx);
  args.rval().setUndefined();
  if (!readUpdate(cx, target, &update)) {
    if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
    return true;
  }
  JSScheduleWrapper* w = findUpdateWrapper(target);
  if (!w) w = makeWrapper(target, update, nullptr, true, !hasNative(target));
  w->setPriority(priority);
  scheduleUpdateWrapper(scheduler, w, priority, paused);
  return true;
}

bool js_CCScheduler_unscheduleCallbackForTarget(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() != 2) return wrongCount(cx, args, 2);
  args.rval().setUndefined();
  if (args[0].isString()) {
    std::string key;
    if (!jsval_to_std_string(cx, args[0], &key)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing argument: key");
    JS::RootedObject target(cx);
    if (!targetArg(args[1], &target)) return BAD_ARGS();
    if (void* engineTarget = keyedTargetFor(target, false)) scheduler->unschedule(key, engineTarget);
    return true;
  }
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  if (JSScheduleWrapper* w = findWrapper(target, args[1])) {
    scheduler->unschedule(CC_SCHEDULE_SELECTOR(JSScheduleWrapper::onScheduleTick), w);
    JSScheduleWrapper::removeTargetForJSObject(target, w);
  }
  return true;
}

bool js_CCScheduler_unscheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  if (JSScheduleWrapper* w = findUpdateWrapper(target)) {
    scheduler->unscheduleUpdate(w);
    JSScheduleWrapper::removeTargetForJSObject(target, w);
  }
  args.rval().setUndefined();
  return true;
}

bool js_CCScheduler_unscheduleAllForTarget(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  // The target's wrappers only: its keyed schedules and a node's own engine schedules stay.
  unscheduleAllWrappers(scheduler, target);
  args.rval().setUndefined();
  return true;
}

bool js_cocos2dx_CCScheduler_unscheduleAll(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, true);
  if (!scheduler) return false;
  if (args.length() != 0) return wrongCount(cx, args, 0);
  scheduler->unscheduleAll();
  JSScheduleWrapper::removeAllTargets();
  clearKeyedTargets();
  args.rval().setUndefined();
  return true;
}

bool js_cocos2dx_CCScheduler_unscheduleAllCallbacksWithMinPriority(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, true);
  if (!scheduler) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  int32_t minimum;
  if (!jsval_to_int32(cx, args[0], &minimum)) return BAD_ARGS();
  scheduler->unscheduleAllWithMinPriority(minimum);
  JSScheduleWrapper::removeAllTargetsForMinPriority(minimum);
  args.rval().setUndefined();
  return true;
}

template <bool Pause>
bool js_CCScheduler_pauseOrResume(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  if (cocos2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target)) {
    for (cocos2d::Ref* w : *wrappers) {
      if (!w) continue;
      if (Pause) scheduler->pauseTarget(w);
      else scheduler->resumeTarget(w);
    }
  }
  args.rval().setUndefined();
  return true;
}

bool js_cocos2dx_CCScheduler_isTargetPaused(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, true);
  if (!scheduler) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  bool paused = false;
  if (cocos2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target)) {
    for (cocos2d::Ref* w : *wrappers) {
      if (w) {
        paused = scheduler->isTargetPaused(w);
        break;
      }
    }
  }
  args.rval().setBoolean(paused);
  return true;
}

// ---- touch delegates ----

bool js_cc_registerTargetedDelegate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 3) return wrongCount(cx, args, 3);
  int32_t priority;
  if (!jsval_to_int32(cx, args[0], &priority) || !args[2].isObject()) return BAD_ARGS();
  bool swallow = JS::ToBoolean(args[1]);
  JS::RootedObject obj(cx, &args[2].toObject());
  auto* delegate = new JSTouchDelegate();
  delegate->installOneByOneListener(priority, swallow);
  delegate->bindScriptObject(obj);
  JSTouchDelegate::registerDelegate(obj, delegate);
  args.rval().setUndefined();
  return true;
}

bool js_cc_registerStandardDelegate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1 && args.length() != 2) return wrongCount(cx, args, 2);
  int32_t priority = 1;
  if (!args[0].isObject() || (args.length() == 2 && !jsval_to_int32(cx, args[1], &priority))) return BAD_ARGS();
  JS::RootedObject obj(cx, &args[0].toObject());
  auto* delegate = new JSTouchDelegate();
  delegate->installAllAtOnceListener(priority);
  delegate->bindScriptObject(obj);
  JSTouchDelegate::registerDelegate(obj, delegate);
  args.rval().setUndefined();
  return true;
}

bool js_cc_unregisterTouchDelegate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1) return wrongCount(cx, args, 1);
  if (args[0].isObject()) JSTouchDelegate::unregisterDelegate(&args[0].toObject());
  args.rval().setUndefined();
  return true;
}

// ---- listener creators ----

// A touch-began handler claims the touch by a truthy result (the script's own truth rules:
// booleans as themselves, numbers other than 0 and NaN, non-empty strings, objects).
bool claims(JS::HandleValue result) { return JS::ToBoolean(result); }

template <class T>
bool answerListener(JSContext* cx, const JS::CallArgs& args, T* listener) {
  args.rval().set(jsb_jsval_for_native<T>(cx, listener));
  return true;
}

bool js_EventListenerTouchOneByOne_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0) return wrongCount(cx, args, 0);
  auto* l = cocos2d::EventListenerTouchOneByOne::create();
  l->onTouchBegan = [l](cocos2d::Touch* t, cocos2d::Event* e) {
    JSContext* c = ScriptingCore::getInstance()->getContext();
    if (!c) return false;
    JS::RootedValue result(c);
    if (!scripthost::dispatchTouchEvent(l, cocos2d::kTouchActionBegan, t, e, &result)) return false;
    return claims(result);
  };
  l->onTouchMoved = [l](cocos2d::Touch* t, cocos2d::Event* e) { scripthost::dispatchTouchEvent(l, 1, t, e); };
  l->onTouchEnded = [l](cocos2d::Touch* t, cocos2d::Event* e) { scripthost::dispatchTouchEvent(l, 2, t, e); };
  l->onTouchCancelled = [l](cocos2d::Touch* t, cocos2d::Event* e) { scripthost::dispatchTouchEvent(l, 3, t, e); };
  return answerListener(cx, args, l);
}

bool js_EventListenerTouchAllAtOnce_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0) return wrongCount(cx, args, 0);
  auto* l = cocos2d::EventListenerTouchAllAtOnce::create();
  using Touches = std::vector<cocos2d::Touch*>;
  l->onTouchesBegan = [l](const Touches& t, cocos2d::Event* e) { scripthost::dispatchTouchesEvent(l, 0, t, e); };
  l->onTouchesMoved = [l](const Touches& t, cocos2d::Event* e) { scripthost::dispatchTouchesEvent(l, 1, t, e); };
  l->onTouchesEnded = [l](const Touches& t, cocos2d::Event* e) { scripthost::dispatchTouchesEvent(l, 2, t, e); };
  l->onTouchesCancelled = [l](const Touches& t, cocos2d::Event* e) { scripthost::dispatchTouchesEvent(l, 3, t, e); };
  return answerListener(cx, args, l);
}

bool js_EventListenerMouse_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0) return wrongCount(cx, args, 0);
  auto* l = cocos2d::EventListenerMouse::create();
  l->onMouseDown = [l](cocos2d::Event* e) { scripthost::dispatchMouseEvent(l, 1, e); };
  l->onMouseUp = [l](cocos2d::Event* e) { scripthost::dispatchMouseEvent(l, 2, e); };
  l->onMouseMove = [l](cocos2d::Event* e) { scripthost::dispatchMouseEvent(l, 3, e); };
  l->onMouseScroll = [l](cocos2d::Event* e) { scripthost::dispatchMouseEvent(l, 4, e); };
  return answerListener(cx, args, l);
}

bool js_EventListenerKeyboard_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0) return wrongCount(cx, args, 0);
  auto* l = cocos2d::EventListenerKeyboard::create();
  l->onKeyPressed = [l](cocos2d::EventKeyboard::KeyCode code, cocos2d::Event* e) {
    scripthost::dispatchKeyboardEvent(l, static_cast<int>(code), true, e);
  };
  l->onKeyReleased = [l](cocos2d::EventKeyboard::KeyCode code, cocos2d::Event* e) {
    scripthost::dispatchKeyboardEvent(l, static_cast<int>(code), false, e);
  };
  return answerListener(cx, args, l);
}

bool js_EventListenerFocus_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0) return wrongCount(cx, args, 0);
  auto* l = cocos2d::EventListenerFocus::create();
  l->onFocusChanged = [l](cocos2d::ui::Widget* lost, cocos2d::ui::Widget* gained) {
    scripthost::dispatchFocusEvent(l, lost, gained);
  };
  return answerListener(cx, args, l);
}

constexpr unsigned kFlags = JSPROP_PERMANENT | JSPROP_ENUMERATE;

const JSFunctionSpec g_nodeFunctions[] = {
    JS_FN("schedule", js_CCNode_schedule, 1, kFlags),
    JS_FN("scheduleOnce", js_CCNode_scheduleOnce, 1, kFlags),
    JS_FN("unschedule", js_CCNode_unschedule, 1, kFlags),
    JS_FN("scheduleUpdate", js_cocos2dx_CCNode_scheduleUpdate, 0, kFlags),
    JS_FN("scheduleUpdateWithPriority", js_cocos2dx_CCNode_scheduleUpdateWithPriority, 1, kFlags),
    JS_FN("unscheduleUpdate", js_CCNode_unscheduleUpdate, 0, kFlags),
    JS_FN("unscheduleAllCallbacks", js_CCNode_unscheduleAllCallbacks, 0, kFlags),
    JS_FN("onEnter", js_Node_lifecycle<&Node::onEnter>, 0, kFlags),
    JS_FN("onExit", js_Node_lifecycle<&Node::onExit>, 0, kFlags),
    JS_FN("onEnterTransitionDidFinish", js_Node_lifecycle<&Node::onEnterTransitionDidFinish>, 0, kFlags),
    JS_FN("onExitTransitionDidStart", js_Node_lifecycle<&Node::onExitTransitionDidStart>, 0, kFlags),
    JS_FS_END,
};

const JSFunctionSpec g_componentFunctions[] = {
    JS_FN("onEnter", js_Component_lifecycle<&cocos2d::Component::onEnter>, 0, kFlags),
    JS_FN("onExit", js_Component_lifecycle<&cocos2d::Component::onExit>, 0, kFlags),
    JS_FN("update", js_Component_update, 1, kFlags),
    JS_FS_END,
};

const JSFunctionSpec g_schedulerFunctions[] = {
    JS_FN("schedule", js_CCScheduler_schedule, 2, kFlags),
    JS_FN("scheduleCallbackForTarget", js_CCScheduler_scheduleCallbackForTarget, 2, kFlags),
    JS_FN("scheduleUpdateForTarget", js_CCScheduler_scheduleUpdateForTarget, 1, kFlags),
    JS_FN("unschedule", js_CCScheduler_unscheduleCallbackForTarget, 2, kFlags),
    JS_FN("unscheduleCallbackForTarget", js_CCScheduler_unscheduleCallbackForTarget, 2, kFlags),
    JS_FN("unscheduleUpdate", js_CCScheduler_unscheduleUpdate, 1, kFlags),
    JS_FN("unscheduleAllForTarget", js_CCScheduler_unscheduleAllForTarget, 1, kFlags),
    JS_FN("unscheduleAllCallbacks", js_cocos2dx_CCScheduler_unscheduleAll, 0, kFlags),
    JS_FN("unscheduleAllCallbacksWithMinPriority", js_cocos2dx_CCScheduler_unscheduleAllCallbacksWithMinPriority, 1,
          kFlags),
    JS_FN("pauseTarget", js_CCScheduler_pauseOrResume<true>, 1, kFlags),
    JS_FN("resumeTarget", js_CCScheduler_pauseOrResume<false>, 1, kFlags),
    JS_FN("isTargetPaused", js_cocos2dx_CCScheduler_isTargetPaused, 1, kFlags),
    JS_FS_END,
};

const JSFunctionSpec g_ccFunctions[] = {
    JS_FN("registerTargetedDelegate", js_cc_registerTargetedDelegate, 3, kFlags),
    JS_FN("registerStandardDelegate", js_cc_registerStandardDelegate, 1, kFlags),
    JS_FN("unregisterTouchDelegate", js_cc_unregisterTouchDelegate, 1, kFlags),
    JS_FS_END,
};

#define CREATE_STATICS(name, fn)                                                 \
  const JSFunctionSpec name[] = {JS_FN("create", fn, 0, kFlags), JS_FS_END};
CREATE_STATICS(g_oneByOneStatics, js_EventListenerTouchOneByOne_create)
CREATE_STATICS(g_allAtOnceStatics, js_EventListenerTouchAllAtOnce_create)
CREATE_STATICS(g_mouseStatics, js_EventListenerMouse_create)
CREATE_STATICS(g_keyboardStatics, js_EventListenerKeyboard_create)
CREATE_STATICS(g_focusStatics, js_EventListenerFocus_create)
#undef CREATE_STATICS

// Defines the functions on the prototype of an already registered class; false when the class
// is not registered (nothing to extend).
template <class T>
bool extendPrototype(JSContext* cx, const JSFunctionSpec* functions) {
  JSTypeClass* type = jsb_find_type_class(typeid(T).name());
  if (!type || !type->proto) return false;
  JS::RootedObject proto(cx, type->proto);
  return JS_DefineFunctions(cx, proto, functions);
}

template <class T, class Parent>
bool registerListener(JSContext* cx, JS::HandleObject cc, const char* name, const JSFunctionSpec* statics) {
  jsb::ClassSpec spec;
  spec.name = name;
  spec.constructor = jsb::illegalConstructor;
  spec.staticFunctions = statics;
  return jsb::registerClass<T, Parent>(cx, cc, spec) != nullptr;
}

bool registerAll(JSContext* cx, JS::HandleObject global) {
  scripthost::addContextClosingHook([](JSContext*) {
    // Keyed schedules call script: they go with the context.
    if (g_keyedTargets.empty()) return;
    cocos2d::Scheduler* scheduler = cocos2d::Director::getInstance()->getScheduler();
    for (KeyedTarget* t : g_keyedTargets) scheduler->unscheduleAllForTarget(t);
    clearKeyedTargets();
  });
  JS::RootedObject cc(cx);
  if (!getOrCreateNamespaceObject(cx, global, "cc", &cc)) return false;
  jsb_register_plist_manual(cx, cc);
  if (!JS_DefineFunctions(cx, cc, g_ccFunctions)) return false;
  extendPrototype<Node>(cx, g_nodeFunctions);
  extendPrototype<Scheduler>(cx, g_schedulerFunctions);

  if (!jsb_find_type_class(typeid(cocos2d::Component).name())) {
    jsb::ClassSpec component;
    component.name = "Component";
    component.constructor = jsb::constructWithCreate<cocos2d::Component>;
    if (!jsb::registerClass<cocos2d::Component>(cx, cc, component)) return false;
  }
  extendPrototype<cocos2d::Component>(cx, g_componentFunctions);

  if (!jsb_find_type_class(typeid(cocos2d::EventListener).name())) {
    jsb::ClassSpec base;
    base.name = "EventListener";
    base.constructor = jsb::illegalConstructor;
    if (!jsb::registerClass<cocos2d::EventListener>(cx, cc, base)) return false;
  }
  using cocos2d::EventListener;
  if (!registerListener<cocos2d::EventListenerTouchOneByOne, EventListener>(cx, cc, "EventListenerTouchOneByOne",
                                                                           g_oneByOneStatics) ||
      !registerListener<cocos2d::EventListenerTouchAllAtOnce, EventListener>(cx, cc, "EventListenerTouchAllAtOnce",
                                                                            g_allAtOnceStatics) ||
      !registerListener<cocos2d::EventListenerMouse, EventListener>(cx, cc, "EventListenerMouse", g_mouseStatics) ||
      !registerListener<cocos2d::EventListenerKeyboard, EventListener>(cx, cc, "EventListenerKeyboard",
                                                                      g_keyboardStatics) ||
      !registerListener<cocos2d::EventListenerFocus, EventListener>(cx, cc, "EventListenerFocus", g_focusStatics))
    return false;

  scripthost::LifecycleNatives& natives = scripthost::lifecycleNatives();
  natives.nodeOnEnter = js_Node_lifecycle<&Node::onEnter>;
  natives.nodeOnExit = js_Node_lifecycle<&Node::onExit>;
  natives.nodeOnEnterTransitionDidFinish = js_Node_lifecycle<&Node::onEnterTransitionDidFinish>;
  natives.nodeOnExitTransitionDidStart = js_Node_lifecycle<&Node::onExitTransitionDidStart>;
  natives.componentOnEnter = js_Component_lifecycle<&cocos2d::Component::onEnter>;
  natives.componentOnExit = js_Component_lifecycle<&cocos2d::Component::onExit>;
  natives.componentUpdate = js_Component_update;
  jsb_register_actions_manual(cx, cc);
  jsb_register_menu_manual(cx, cc);
  return true;
}

}  // namespace

void jsb_register_core_manual(JSContext* cx, JS::HandleObject global) {
  if (!registerAll(cx, global) && JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
}
