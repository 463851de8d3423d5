/*
 * Installs hand-written natives on the script side of the engine. jsb_register_core_manual walks
 * the g_definitions table and defines each row on a class constructor or prototype read from cc,
 * on cc itself, on the global object, on cc.math or on console. Rows whose owner is not bound are
 * left out. Script callbacks reach the engine scheduler through JSScheduleWrapper objects, indexed
 * both by script target and by callback function, so the schedule, unschedule, pause and query
 * natives find the same wrapper again; keyed schedules instead use the target's native or a rooted
 * KeyedTarget token as the engine target. The rest of the code creates event listeners that
 * forward to script dispatch, balances script retain and release, and defines cc.EventKeyboard as
 * its own class.
 */
#include "manual/core/jsb_core_manual.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include <js/Array.h>  // JS::NewArrayObject, JS::IsArrayObject
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>

#include "bindings/jsb_class_registry.h"
#include "manual/core/jsb_actions_manual.h"
#include "manual/core/jsb_assets_manual.h"
#include "manual/core/jsb_math_manual.h"
#include "manual/core/jsb_menu_manual.h"
#include "manual/core/jsb_node_manual.h"
#include "manual/core/jsb_plist_manual.h"
#include "engine/Director.h"
#include "engine/Event.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Node.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "engine/Touch.h"
#include "manual/ScriptingCore.h"
#include "manual/ScriptingCore_events.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

namespace {

using engine2d::Node;
using engine2d::Scheduler;

using engine2d::kRepeatForever;

// Raises the count error with the actual and the expected numbers; its result is what the calling
// native returns.
bool wrongCount(JSContext* cx, const JS::CallArgs& args, unsigned expected) {
  return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), expected);
}

// The native behind `this`, or a raised "Invalid Native Object" (logged first when asked). Used
// through THIS_AS, so that a logged line names the native that failed, not this helper.
template <class T>
T* thisAs(JSContext* cx, const JS::CallArgs& args, bool log, const char* function, int line) {
  // A null lookup is the only failure. The error is raised here, so callers just return false.
  T* native = jsb_native_for_jsval<T>(args.thisv());
  if (!native) {
    // With log set, the error is reported under this file and under the caller's function name and
    // line, which THIS_AS supplies from the call site.
    if (log) scripthost::reportBindingError(cx, __FILE__, line, function, "Invalid Native Object");
    else scripthost::throwError(cx, "Invalid Native Object");
  }
  return native;
}
// Expands inside a native body and uses its cx and args; __func__ and __LINE__ are those of that
// native.
#define THIS_AS(T, log) thisAs<T>(cx, args, (log), __func__, __LINE__)

// Narrows a script number to float: casting a double beyond the float range would be undefined, so
// such values saturate instead. Examples: 1.5 gives 1.5, 1e39 gives +infinity, -1e39 gives
// -infinity, and NaN stays NaN. It returns false only when ToNumber itself fails.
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
#define BAD_ARGS_MSG(message) SCRIPTHOST_BINDING_ERROR(cx, message)

// Every tick calls the callback: anything else would fail (and be reported) on every frame.
bool isFunction(JS::HandleValue v) { return v.isObject() && JS_ObjectIsFunction(&v.toObject()); }

// A target with a proxy has an engine native behind it. The scheduler natives mark the wrappers of
// all other targets as pure script targets.
bool hasNative(JSObject* obj) { return findProxyForJSObject(obj) != nullptr; }

// The first wrapper of the target whose callback is exactly the value; null when none.
JSScheduleWrapper* findWrapper(JSObject* target, JS::HandleValue callback) {
  // The wrappers indexed under the script object, or null when it has none.
  engine2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target);
  if (!wrappers) return nullptr;
  for (engine2d::Ref* ref : *wrappers) {
    // A null entry ends the search; entries after it are not looked at.
    if (!ref) break;
    auto* w = static_cast<JSScheduleWrapper*>(ref);
    // Update wrappers never match, so schedule and unschedule with a callback cannot pick up a
    // target's update schedule. Raw values are compared, so only the very same function object
    // matches, not an equal-looking closure.
    if (!w->isUpdateSchedule() && w->functionValue().get() == callback.get()) return w;
  }
  return nullptr;
}

// The target's update wrapper. One per target, whatever its "update" was when it was made, so a
// replaced update never runs twice per frame.
JSScheduleWrapper* findUpdateWrapper(JSObject* target) {
  // Unlike findWrapper, this skips null entries instead of ending the search at them.
  engine2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target);
  if (!wrappers) return nullptr;
  for (engine2d::Ref* ref : *wrappers) {
    auto* w = static_cast<JSScheduleWrapper*>(ref);
    if (w && w->isUpdateSchedule()) return w;
  }
  return nullptr;
}

// Creates an autoreleased wrapper that calls callback with this bound to target. It records the
// wrapper under both the function and the object, which is how findWrapper, findUpdateWrapper and
// the function lookup in Node.unschedule find it later.
JSScheduleWrapper* makeWrapper(JS::HandleObject target, JS::HandleValue callback, engine2d::Ref* nativeTarget,
                               bool update, bool pure) {
  auto* w = new JSScheduleWrapper();
  w->autorelease();
  // Rooted on the scripting core's own context, since makeWrapper takes no cx.
  JS::RootedValue self(JS::RootingContext::get(ScriptingCore::getInstance()->getContext()), JS::ObjectValue(*target));
  w->bindThisValue(self);
  w->bindFunctionValue(callback);
  // Null for the Scheduler natives' targets. Node.unschedule compares this value to the node to
  // pick out its own wrappers.
  w->setTarget(nativeTarget);
  w->setUpdateSchedule(update);
  // Set only when the caller found no native behind the target (hasNative false).
  if (pure) w->bindPureScriptTarget(target);
  JSScheduleWrapper::addTargetForFunction(callback, w);
  JSScheduleWrapper::addTargetForJSObject(target, w);
  return w;
}

// The value of the target's "update" (undefined when absent). False when reading failed.
bool readUpdate(JSContext* cx, JS::HandleObject target, JS::MutableHandleValue out) {
  // Checks HasProperty first, so an absent update leaves out as the caller initialized it
  // (undefined). A throwing getter makes either call return false.
  bool found = false;
  if (!JS_HasProperty(cx, target, "update", &found)) return false;
  if (found && !JS_GetProperty(cx, target, "update", out)) return false;
  return true;
}

// Records the scheduler on the wrapper, then schedules a per-frame call keyed by w. The lambda
// holds w as a raw pointer, and unscheduleUpdate(w) on the same scheduler is what removes it.
void scheduleUpdateWrapper(Scheduler* scheduler, JSScheduleWrapper* w, int priority, bool paused) {
  w->scheduledOn(scheduler);
  scheduler->schedulePerFrame([w](float dt) { w->update(dt); }, w, priority, paused);
}

// ---- cc.Node ----

bool js_CCNode_schedule(JSContext* cx, unsigned argc, JS::Value* vp) {
  // Accepted forms: (fn), (fn, interval), (fn, interval, repeat) and (fn, interval, repeat,
  // delay). The node reaches the engine only as the wrapper's recorded target.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // No log here: an invalid this raises without the file-and-line report.
  Node* node = THIS_AS(Node, false);
  if (!node) return false;
  if (args.length() == 0) return scripthost::throwError(cx, "wrong number of arguments");
  if (!isFunction(args[0])) return BAD_ARGS();
  float interval = 0.f, delay = 0.f;
  uint32_t repeat = 0;
  // Conversions run only for two to four arguments. With five or more, nothing converts, and the
  // switch default leaves the wrapper registered but not scheduled.
  if (args.length() >= 2 && args.length() <= 4 && !toFloat(cx, args[1], &interval)) return BAD_ARGS();
  if (args.length() >= 3 && args.length() <= 4 && !jsval_to_uint32(cx, args[2], &repeat)) return BAD_ARGS();
  if (args.length() == 4 && !toFloat(cx, args[3], &delay)) return BAD_ARGS();
  JS::RootedObject self(cx, &args.thisv().toObject());
  // Scheduling the same function on the same node again reuses its wrapper, so the engine sees the
  // same target and selector rather than a second pair.
  JSScheduleWrapper* w = findWrapper(self, args[0]);
  if (!w) w = makeWrapper(self, args[0], node, false, false);
  Scheduler* scheduler = node->getScheduler();
  w->scheduledOn(scheduler);
  // A node that is not running gets its schedules created paused.
  bool paused = !node->isRunning();
  auto tick = engine2d::scheduleSelector(&JSScheduleWrapper::onScheduleTick);
  switch (args.length()) {
    case 1: scheduler->schedule(tick, w, 0.f, paused); break;
    case 2: scheduler->schedule(tick, w, interval, paused); break;
    // Example: schedule(f, 0.5, 3) converts interval 0.5 and repeat 3, then schedules with delay
    // 0.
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
  // Only the second argument is read; any further arguments are ignored. Example: scheduleOnce(f,
  // 2) schedules one tick (repeat 0, interval 0) after a delay of 2.
  if (args.length() >= 2 && !toFloat(cx, args[1], &delay)) return BAD_ARGS();
  JS::RootedObject self(cx, &args.thisv().toObject());
  JSScheduleWrapper* w = findWrapper(self, args[0]);
  if (!w) w = makeWrapper(self, args[0], node, false, false);
  w->scheduledOn(node->getScheduler());
  node->getScheduler()->schedule(engine2d::scheduleSelector(&JSScheduleWrapper::onScheduleTick), w, 0.f, 0, delay,
                                 !node->isRunning());
  args.rval().setUndefined();
  return true;
}

bool js_CCNode_unschedule(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, true);
  if (!node) return false;
  args.rval().setUndefined();
  // Anything but exactly one object argument is a no-op that answers undefined.
  if (args.length() != 1 || !args[0].isObject()) return true;
  // The function index lists every wrapper that uses this function, on any target; the loop keeps
  // only this node's callback wrappers.
  engine2d::__Array* wrappers = JSScheduleWrapper::targetsForFunction(&args[0].toObject());
  if (!wrappers) return true;
  for (engine2d::Ref* ref : *wrappers) {
    // A null entry ends the walk.
    if (!ref) break;
    auto* w = static_cast<JSScheduleWrapper*>(ref);
    if (w->target() == node && !w->isUpdateSchedule()) {
      node->getScheduler()->unschedule(engine2d::scheduleSelector(&JSScheduleWrapper::onScheduleTick), w);
      JSScheduleWrapper::removeTargetForJSObject(&args.thisv().toObject(), w);
      // Only the first matching wrapper is unscheduled and dropped from the object index.
      break;
    }
  }
  return true;
}

// Shared body of scheduleUpdate and scheduleUpdateWithPriority; a null priority means 0.
bool nodeScheduleUpdate(JSContext* cx, const JS::CallArgs& args, Node* node, const int* priority) {
  JS::RootedObject self(cx, &args.thisv().toObject());
  JS::RootedValue update(cx);
  args.rval().setUndefined();
  // A failed read of update is reported and swallowed: the native still returns true, and nothing
  // is scheduled.
  if (!readUpdate(cx, self, &update)) {
    if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
    return true;
  }
  // "update" may be a getter, and its script may have freed the node.
  if (jsb_native_for_jsval<Node>(args.thisv()) != node) return scripthost::throwError(cx, "Invalid Native Object");
  JSScheduleWrapper* w = findUpdateWrapper(self);
  // A new wrapper takes the current value of update, which is undefined when the object has none.
  if (!w) w = makeWrapper(self, update, node, true, false);
  // The wrapper's priority is the one the engine holds it under, so a removal by priority takes
  // both or neither.
  w->setPriority(priority ? *priority : 0);
  scheduleUpdateWrapper(node->getScheduler(), w, w->priority(), !node->isRunning());
  return true;
}

bool js_engine2d_CCNode_scheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, true);
  if (!node) return false;
  if (args.length() != 0) return wrongCount(cx, args, 0);
  return nodeScheduleUpdate(cx, args, node, nullptr);
}

bool js_engine2d_CCNode_scheduleUpdateWithPriority(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, true);
  if (!node) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  int32_t priority;
  // The priority is converted before update is read, so a bad priority raises without touching the
  // script object.
  if (!jsval_to_int32(cx, args[0], &priority)) return BAD_ARGS();
  return nodeScheduleUpdate(cx, args, node, &priority);
}

bool js_CCNode_unscheduleUpdate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, false);
  if (!node) return false;
  if (args.length() != 0) return wrongCount(cx, args, 0);
  // Removes the node's own engine update first, then the script wrapper's per-frame call and its
  // entry in the object index.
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
  // Every wrapper of the target loses all its engine schedules, callbacks and update alike, before
  // the target's whole index entry is removed.
  engine2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target);
  if (!wrappers) return;
  // Here null entries are skipped rather than treated as the end.
  for (engine2d::Ref* w : *wrappers)
    if (w) scheduler->unscheduleAllForTarget(w);
  JSScheduleWrapper::removeAllTargetsForJSObject(target);
}

bool js_CCNode_unscheduleAllCallbacks(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = THIS_AS(Node, false);
  if (!node) return false;
  if (args.length() != 0) return wrongCount(cx, args, 0);
  // The node's own engine callbacks go first, then the script wrappers kept under its script
  // object.
  node->unscheduleAllCallbacks();
  unscheduleAllWrappers(node->getScheduler(), &args.thisv().toObject());
  args.rval().setUndefined();
  return true;
}

// Life-cycle natives: the script called the engine's own step (usually from its override), so
// the engine must not echo the event back to it.
template <void (Node::*Step)()>
bool js_Node_lifecycle(JSContext* cx, unsigned argc, JS::Value* vp) {
  // One native per step: the template argument picks onEnter, onExit or one of the two transition
  // steps. No argument count is checked.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Node* node = jsb_native_for_jsval<Node>(args.thisv());
  if (!node) return scripthost::throwError(cx, "Invalid Native Object.");
  // The flag stays set exactly while the step runs and is cleared as soon as it returns.
  ScriptingCore::getInstance()->setEngineFlag(true);
  (node->*Step)();
  ScriptingCore::getInstance()->setEngineFlag(false);
  args.rval().setUndefined();
  return true;
}

// The same pattern applied to components' onEnter and onExit.
template <void (engine2d::Component::*Step)()>
bool js_Component_lifecycle(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* component = jsb_native_for_jsval<engine2d::Component>(args.thisv());
  if (!component) return scripthost::throwError(cx, "Invalid Native Object.");
  ScriptingCore::getInstance()->setEngineFlag(true);
  (component->*Step)();
  ScriptingCore::getInstance()->setEngineFlag(false);
  args.rval().setUndefined();
  return true;
}

bool js_Component_update(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* component = THIS_AS(engine2d::Component, false);
  if (!component) return false;
  // dt is optional and defaults to 0; the engine flag wraps the update as in the life-cycle
  // natives.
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
  // Only objects are accepted; numbers, strings, null and undefined make the caller raise its
  // argument error.
  if (!v.isObject()) return false;
  out.set(&v.toObject());
  return true;
}

// The engine target of keyed script schedules. A script object's address changes when the
// collector moves it, so the engine is given a stable stand-in: the native behind the object,
// or a token kept (with the object rooted) until every schedule is cleared or the context closes.
struct KeyedTarget {
  // Rooted while the token sits in g_keyedTargets (see keyedTargetFor), so it holds the object's
  // current address for the comparison there.
  JS::Heap<JSObject*> obj;
};
// Owns every token. It is searched linearly and emptied only by clearKeyedTargets.
std::vector<KeyedTarget*> g_keyedTargets;

void* keyedTargetFor(JSObject* obj, bool create) {
  // An object with a native uses that native's pointer, so no token is ever made for it.
  if (JSProxyEntry* proxy = findProxyForJSObject(obj)) return proxy->ptr;
  for (KeyedTarget* t : g_keyedTargets)
    if (t->obj == obj) return t;
  // With create false, as when unscheduling, an unknown target gives null instead of a new rooted
  // token.
  if (!create) return nullptr;
  auto* t = new KeyedTarget;
  t->obj = obj;
  // The root keeps the object alive for as long as its schedules may call it.
  scripthost::addNamedObjectRoot(&t->obj, "keyed schedule target");
  g_keyedTargets.push_back(t);
  return t;
}

void clearKeyedTargets(JSContext* = nullptr) {
  // Unroots and frees every token. The token addresses are the engine targets of keyed schedules,
  // so both callers, unscheduleAll and the context-closing hook, remove those schedules first.
  for (KeyedTarget* t : g_keyedTargets) {
    scripthost::removeObjectRoot(&t->obj);
    delete t;
  }
  g_keyedTargets.clear();
}

// Arguments: (fn, target, interval, repeat, delay, paused, key). Unlike the wrapper path, the
// callback is held by a JSFunctionWrapper, and the schedule is identified by its key and engine
// target.
bool js_CCScheduler_schedule(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() < 2) return scripthost::throwError(cx, "wrong number of arguments");
  if (!isFunction(args[0])) return BAD_ARGS();
  JS::RootedObject target(cx);
  if (!targetArg(args[1], &target)) return BAD_ARGS();
  float interval = 0.f, delay = 0.f;
  // Defaults: repeat forever, interval 0, delay 0, not paused and an empty key.
  uint32_t repeat = kRepeatForever;
  bool paused = false;
  std::string key;
  if (args.length() > 2 && !toFloat(cx, args[2], &interval)) return BAD_ARGS();
  if (args.length() > 3 && !jsval_to_uint32(cx, args[3], &repeat)) return BAD_ARGS();
  if (args.length() > 4 && !toFloat(cx, args[4], &delay)) return BAD_ARGS();
  // paused follows script truthiness, so any non-falsy value pauses.
  if (args.length() > 5) paused = JS::ToBoolean(args[5]);
  if (args.length() > 6 && !jsval_to_std_string(cx, args[6], &key))
    return SCRIPTHOST_BINDING_ERROR(cx, "Error processing argument: key");
  // Shared, so every copy of the lambda that the scheduler keeps calls one wrapper.
  auto fn = std::make_shared<JSFunctionWrapper>(cx, target, args[0]);
  scheduler->schedule(
      [fn](float dt) {
        ScriptingCore* core = ScriptingCore::getInstance();
        JSContext* c = core->getContext();
        // Once the context or its global object is gone, a tick does nothing.
        if (!c || !core->getGlobalObject()) return;
        // Calls run in the global object's realm, whatever realm was entered when the tick
        // arrives.
        JSAutoRealm realm(c, core->getGlobalObject());
        JS::RootedValue arg(c, JS::DoubleValue(dt));
        JS::RootedValue ignored(c);
        // A throwing callback is reported here, since the tick has no script caller to hand the
        // exception to.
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
  // The argument order is target first, then the function, the reverse of schedule.
  if (!isFunction(args[1])) return BAD_ARGS();
  float interval = 0.f, delay = 0.f;
  uint32_t repeat = kRepeatForever;
  bool paused = false;
  if (args.length() > 2 && !toFloat(cx, args[2], &interval)) return BAD_ARGS();
  if (args.length() > 3 && !jsval_to_uint32(cx, args[3], &repeat)) return BAD_ARGS();
  if (args.length() > 4 && !toFloat(cx, args[4], &delay)) return BAD_ARGS();
  if (args.length() > 5) paused = JS::ToBoolean(args[5]);
  JSScheduleWrapper* w = findWrapper(target, args[1]);
  // No native target is recorded, and the wrapper is pure when the target has no native behind it.
  if (!w) w = makeWrapper(target, args[1], nullptr, false, !hasNative(target));
  w->scheduledOn(scheduler);
  scheduler->schedule(engine2d::scheduleSelector(&JSScheduleWrapper::onScheduleTick), w, interval, repeat, delay, paused);
  args.rval().setUndefined();
  return true;
}

bool js_CCScheduler_scheduleUpdateForTarget(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  // Arguments: (target, priority, paused); priority defaults to 0 and paused to false.
  if (args.length() < 1) return scripthost::throwError(cx, "wrong number of arguments");
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  int32_t priority = 0;
  bool paused = false;
  if (args.length() > 1 && !jsval_to_int32(cx, args[1], &priority)) return BAD_ARGS();
  if (args.length() > 2) paused = JS::ToBoolean(args[2]);
  JS::RootedValue update(cx);
  args.rval().setUndefined();
  // As in Node.scheduleUpdate, a failed read of update is reported, and the native succeeds
  // without scheduling anything.
  if (!readUpdate(cx, target, &update)) {
    if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
    return true;
  }
  JSScheduleWrapper* w = findUpdateWrapper(target);
  if (!w) w = makeWrapper(target, update, nullptr, true, !hasNative(target));
  w->setPriority(priority);
  // The engine priority and the wrapper's own priority are the same number, which the min-priority
  // removal below depends on.
  scheduleUpdateWrapper(scheduler, w, priority, paused);
  return true;
}

bool js_CCScheduler_unscheduleCallbackForTarget(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() != 2) return wrongCount(cx, args, 2);
  args.rval().setUndefined();
  // A string first argument selects the keyed form (key, target); any other first argument means
  // the form (target, fn).
  if (args[0].isString()) {
    std::string key;
    if (!jsval_to_std_string(cx, args[0], &key)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing argument: key");
    JS::RootedObject target(cx);
    if (!targetArg(args[1], &target)) return BAD_ARGS();
    // The lookup does not create, so unscheduling a target that never had a keyed schedule makes
    // no token. For a target with a native, the native itself is the engine target.
    if (void* engineTarget = keyedTargetFor(target, false)) scheduler->unschedule(key, engineTarget);
    return true;
  }
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  // Only the first callback wrapper of the target for that exact function is unscheduled.
  if (JSScheduleWrapper* w = findWrapper(target, args[1])) {
    scheduler->unschedule(engine2d::scheduleSelector(&JSScheduleWrapper::onScheduleTick), w);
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
  // Only the update wrapper is removed; the target's callback wrappers keep running.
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

bool js_engine2d_CCScheduler_unscheduleAll(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, true);
  if (!scheduler) return false;
  if (args.length() != 0) return wrongCount(cx, args, 0);
  // Engine schedules go first, then both wrapper indices, and only then the tokens, so no engine
  // schedule is left keyed on a freed token.
  scheduler->unscheduleAll();
  JSScheduleWrapper::removeAllTargets();
  clearKeyedTargets();
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_CCScheduler_unscheduleAllCallbacksWithMinPriority(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, true);
  if (!scheduler) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  int32_t minimum;
  if (!jsval_to_int32(cx, args[0], &minimum)) return BAD_ARGS();
  // The same minimum goes to the engine and to the wrapper index. The two stay in step only
  // because wrappers carry the priority they were scheduled with.
  scheduler->unscheduleAllWithMinPriority(minimum);
  JSScheduleWrapper::removeAllTargetsForMinPriority(minimum);
  args.rval().setUndefined();
  return true;
}

// One native per direction: Pause true pauses and false resumes. Only the target's wrappers are
// affected; its keyed schedules are not touched.
template <bool Pause>
bool js_CCScheduler_pauseOrResume(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, false);
  if (!scheduler) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  if (engine2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target)) {
    for (engine2d::Ref* w : *wrappers) {
      if (!w) continue;
      if (Pause) scheduler->pauseTarget(w);
      else scheduler->resumeTarget(w);
    }
  }
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_CCScheduler_isTargetPaused(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Scheduler* scheduler = THIS_AS(Scheduler, true);
  if (!scheduler) return false;
  if (args.length() != 1) return wrongCount(cx, args, 1);
  JS::RootedObject target(cx);
  if (!targetArg(args[0], &target)) return BAD_ARGS();
  bool paused = false;
  // Answers the state of the first non-null wrapper of the target, or false when it has none.
  // Keyed schedules are not consulted.
  if (engine2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(target)) {
    for (engine2d::Ref* w : *wrappers) {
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
  // Arguments: (priority, swallow, object). A one-by-one listener is installed, and the delegate
  // is registered under the script object.
  if (!jsval_to_int32(cx, args[0], &priority) || !args[2].isObject()) return BAD_ARGS();
  // swallow follows script truthiness.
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
  // Takes one or two arguments, (object[, priority]), with priority defaulting to 1; any other
  // count reports an expected count of 2.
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
  // A non-object argument is accepted and ignored.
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
  auto* l = engine2d::EventListenerTouchOneByOne::create();
  // Each handler captures the listener by pointer. The handlers are stored in that same listener,
  // so the pointer lives as long as they do.
  l->onTouchBegan = [l](engine2d::Touch* t, engine2d::Event* e) {
    JSContext* c = ScriptingCore::getInstance()->getContext();
    // Without a context, the touch is not claimed.
    if (!c) return false;
    JS::RootedValue result(c);
    // A failed dispatch also leaves the touch unclaimed; only a truthy result claims it.
    if (!scripthost::dispatchTouchEvent(l, engine2d::kTouchActionBegan, t, e, &result)) return false;
    return claims(result);
  };
  // Moved, ended and cancelled pass action codes 1, 2 and 3 and ignore any result, so only began
  // can claim a touch.
  l->onTouchMoved = [l](engine2d::Touch* t, engine2d::Event* e) { scripthost::dispatchTouchEvent(l, 1, t, e); };
  l->onTouchEnded = [l](engine2d::Touch* t, engine2d::Event* e) { scripthost::dispatchTouchEvent(l, 2, t, e); };
  l->onTouchCancelled = [l](engine2d::Touch* t, engine2d::Event* e) { scripthost::dispatchTouchEvent(l, 3, t, e); };
  return answerListener(cx, args, l);
}

bool js_EventListenerTouchAllAtOnce_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0) return wrongCount(cx, args, 0);
  auto* l = engine2d::EventListenerTouchAllAtOnce::create();
  using Touches = std::vector<engine2d::Touch*>;
  // The all-at-once handlers pass codes 0 to 3 in the order began, moved, ended, cancelled; there
  // is no result to claim with.
  l->onTouchesBegan = [l](const Touches& t, engine2d::Event* e) { scripthost::dispatchTouchesEvent(l, 0, t, e); };
  l->onTouchesMoved = [l](const Touches& t, engine2d::Event* e) { scripthost::dispatchTouchesEvent(l, 1, t, e); };
  l->onTouchesEnded = [l](const Touches& t, engine2d::Event* e) { scripthost::dispatchTouchesEvent(l, 2, t, e); };
  l->onTouchesCancelled = [l](const Touches& t, engine2d::Event* e) { scripthost::dispatchTouchesEvent(l, 3, t, e); };
  return answerListener(cx, args, l);
}

bool js_EventListenerMouse_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0) return wrongCount(cx, args, 0);
  auto* l = engine2d::EventListenerMouse::create();
  // Mouse actions are numbered 1 to 4 for down, up, move and scroll.
  l->onMouseDown = [l](engine2d::Event* e) { scripthost::dispatchMouseEvent(l, 1, e); };
  l->onMouseUp = [l](engine2d::Event* e) { scripthost::dispatchMouseEvent(l, 2, e); };
  l->onMouseMove = [l](engine2d::Event* e) { scripthost::dispatchMouseEvent(l, 3, e); };
  l->onMouseScroll = [l](engine2d::Event* e) { scripthost::dispatchMouseEvent(l, 4, e); };
  return answerListener(cx, args, l);
}

bool js_EventListenerKeyboard_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0) return wrongCount(cx, args, 0);
  auto* l = engine2d::EventListenerKeyboard::create();
  l->onKeyPressed = [l](engine2d::EventKeyboard::KeyCode code, engine2d::Event* e) {
    // The key code goes to the script as a plain integer, with true for a press and false for a
    // release.
    scripthost::dispatchKeyboardEvent(l, static_cast<int>(code), true, e);
  };
  l->onKeyReleased = [l](engine2d::EventKeyboard::KeyCode code, engine2d::Event* e) {
    scripthost::dispatchKeyboardEvent(l, static_cast<int>(code), false, e);
  };
  return answerListener(cx, args, l);
}

bool js_EventListenerFocus_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0) return wrongCount(cx, args, 0);
  auto* l = engine2d::EventListenerFocus::create();
  l->onFocusChanged = [l](engine2d::ui::Widget* lost, engine2d::ui::Widget* gained) {
    // The widget that lost focus is passed first, then the one that gained it.
    scripthost::dispatchFocusEvent(l, lost, gained);
  };
  return answerListener(cx, args, l);
}

// ---- retain / release ----

// A release gives back only what the script retained: the other references are the engine's (a
// parent, a running action, the autorelease pool), and dropping one would free an object that
// the engine still reaches.
bool js_engine2d_retain(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  engine2d::Ref* native = jsb_native_for_jsval<engine2d::Ref>(args.thisv());
  if (!native) return scripthost::throwError(cx, "Invalid Native Object.");
  jsb::scriptRetain(native);
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_release(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  engine2d::Ref* native = jsb_native_for_jsval<engine2d::Ref>(args.thisv());
  if (!native) return scripthost::throwError(cx, "Invalid Native Object.");
  // An unmatched release only logs; the reference count is left alone.
  if (!jsb::scriptRelease(native)) engine2d::log("release without a matching retain ignored");
  args.rval().setUndefined();
  return true;
}

// ---- console.log, garbageCollect ----

// Where the script console's errors say they come from.
constexpr const char* kSpecificsFile = "..\\manual\\engine2d_specifics";

bool js_console_log(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Takes exactly one argument, so console.log(a, b) raises instead of joining its arguments.
  if (argc != 1) return scripthost::throwError(cx, "js_console_log : wrong number of arguments");
  std::string text;
  if (!jsval_to_std_string(cx, args[0], &text))
    return scripthost::reportBindingError(cx, kSpecificsFile, __LINE__, "js_console_log",
                                          "js_console_log : Error processing arguments");
  // The text is passed as the argument to "%s", so a % in it is printed as is rather than read as
  // a format directive.
  engine2d::log("%s", text.c_str());
  args.rval().setUndefined();
  return true;
}

bool js_garbageCollect(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Runs a full collection at once; any arguments are ignored.
  JS_GC(cx);
  args.rval().setUndefined();
  return true;
}

// ---- cc.EventKeyboard ----

bool js_engine2d_EventKeyboard_constructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Builds cc.EventKeyboard by hand: the key code comes from the script function parseKeyCode,
  // then a script object of the registered class is tied to a new native event.
  ScriptingCore* core = ScriptingCore::getInstance();
  // Undefined when there is no global object yet.
  JS::RootedValue global(cx, core->getGlobalObject() ? JS::ObjectValue(*core->getGlobalObject()) : JS::UndefinedValue());
  JS::RootedValue code(cx);
  int32_t keyCode = 0;
  // The scripts name their keys; parseKeyCode turns a name into the engine's number.
  if (!core->callOwnerFunction(global, "parseKeyCode", JS::HandleValueArray(args), &code) ||
      !jsval_to_int32(cx, code, &keyCode))
    return SCRIPTHOST_BINDING_ERROR(cx, "js_engine2d_EventKeyboard_constructor : Error processing arguments");
  // The second argument, if any, sets pressed by truthiness; when it is absent, pressed is false.
  const bool pressed = argc > 1 && JS::ToBoolean(args[1]);
  // The class record is found by the C++ type name, the same key under which
  // jsb_register_EventKeyboard registers it.
  JSTypeClass* type = jsb_find_type_class(typeid(engine2d::EventKeyboard).name());
  if (!type) return scripthost::throwError(cx, "Class is not registered");
  JS::RootedObject proto(cx, type->proto);
  JS::RootedObject obj(cx, JS_NewObjectWithGivenProto(cx, type->jsclass, proto));
  if (!obj) return false;
  // The key code is the integer that parseKeyCode returned, cast to the engine's KeyCode as is.
  auto* event = new engine2d::EventKeyboard(static_cast<engine2d::EventKeyboard::KeyCode>(keyCode), pressed);
  event->autorelease();
  scripthost::setPrivate(obj, event);
  JSProxyEntry* proxy = newProxy(static_cast<engine2d::Ref*>(event), obj);
  // The proxy's object is rooted under the event's type name, so the script object stays alive
  // alongside its native.
  scripthost::addNamedObjectRoot(&proxy->obj, "engine2d::EventKeyboard");
  args.rval().setObject(*obj);
  return true;
}

// Getter for __nativeObj; it answers true for every object of the class.
bool js_EventKeyboard_nativeObj(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(true);
  return true;
}

// Does nothing, so the native is not released from the finalizer.
void js_EventKeyboard_finalize(JS::GCContext*, JSObject*) {}

// Only the finalize hook is set; every other class operation is left null.
const JSClassOps g_eventKeyboardOps = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, js_EventKeyboard_finalize, nullptr, nullptr, nullptr,
};

// Defines the __nativeObj getter as enumerable and permanent.
const JSPropertySpec g_eventKeyboardProperties[] = {
    SCRIPTHOST_PSG("__nativeObj", js_EventKeyboard_nativeObj, JSPROP_ENUMERATE | JSPROP_PERMANENT),
    JS_PS_END,
};

// ---- cc.EventTouch ----

bool js_engine2d_EventTouch_getTouches(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* event = jsb_native_for_jsval<engine2d::EventTouch>(args.thisv());
  if (!event) return BAD_ARGS_MSG("js_engine2d_EventTouch_getTouches : Invalid Native Object");
  if (argc != 0)
    return scripthost::throwError(
        cx, "js_engine2d_EventTouch_getTouches : wrong number of arguments: %d, was expecting %d", argc, 0);
  // Copied, so later changes to the event's list do not reach this array.
  const std::vector<engine2d::Touch*> touches = event->getTouches();
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  // If the array cannot be made, the answer is null rather than an error.
  if (!array) {
    args.rval().setNull();
    return true;
  }
  JS::RootedValue element(cx);
  for (std::size_t i = 0; i < touches.size(); ++i) {
    element = jsb_jsval_for_native<engine2d::Touch>(cx, touches[i]);
    // A failed store ends the loop, and the array built so far is answered.
    if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element)) break;
  }
  args.rval().setObject(*array);
  return true;
}

bool js_engine2d_EventTouch_setTouches(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* event = jsb_native_for_jsval<engine2d::EventTouch>(args.thisv());
  if (!event) return BAD_ARGS_MSG("js_engine2d_EventTouch_setTouches : Invalid Native Object");
  if (argc != 1)
    return scripthost::throwError(
        cx, "js_engine2d_EventTouch_setTouches : wrong number of arguments: %d, was expecting %d", argc, 1);
  bool isArray = false;
  // Only objects are asked whether they are arrays; a failed check returns false with its
  // exception pending.
  if (args[0].isObject()) {
    JS::RootedObject candidate(cx, &args[0].toObject());
    if (!JS::IsArrayObject(cx, candidate, &isArray)) return false;
  }
  // A failure must say why: the caller's touches were not set.
  if (!isArray) return BAD_ARGS_MSG("js_engine2d_EventTouch_setTouches : Error processing arguments");
  JS::RootedObject array(cx, &args[0].toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  std::vector<engine2d::Touch*> touches;
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    // A failed element read aborts the native and leaves the event's touches as they were.
    if (!JS_GetElement(cx, array, i, &element)) return false;
    // Elements without a touch behind them are skipped.
    if (auto* touch = jsb_native_for_jsval<engine2d::Touch>(element)) touches.push_back(touch);
  }
  // Example: [t1, 5, t2] passes {t1, t2} to setTouches, and [] passes an empty list.
  event->setTouches(touches);
  args.rval().setUndefined();
  return true;
}

// ---- the registration ----

// Attributes of the definitions.
constexpr unsigned kProtoAttrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;   // 5
// Read-only and permanent; used by every constructor row, every cc, global, cc.math and console
// row, and PlistParser.parse.
constexpr unsigned kStaticAttrs = JSPROP_READONLY | JSPROP_PERMANENT;   // 6
// Permanent only, neither enumerable nor read-only; used by the four FileUtils search-path
// methods.
constexpr unsigned kPermanentAttrs = JSPROP_PERMANENT;                  // 4

// Where a definition goes: a class's constructor (read from `cc`) or prototype, `cc` itself, the
// global object, `cc.math` or `console`.
enum class Owner { kConstructor, kPrototype, kCc, kGlobal, kMath, kConsole };

// One row of the table: where the function goes, under what name, which native, its declared
// length and its property attributes.
struct Definition {
  Owner owner;
  const char* className;  // under `cc`, for constructors and prototypes
  const char* name;
  JSNative native;
  // The function's script length; nothing checks it against the arguments the native actually
  // accepts.
  unsigned nargs;
  unsigned attrs;
};

// Constructor rows are read-only and permanent.
#define CTOR(cls, name, fn, n) {Owner::kConstructor, cls, name, fn, n, kStaticAttrs}
// Prototype rows are enumerable, permanent and writable, so script may assign over them.
#define PROTO(cls, name, fn, n) {Owner::kPrototype, cls, name, fn, n, kProtoAttrs}

using NodeStep = void (Node::*)();
using ComponentStep = void (engine2d::Component::*)();

// Every hand-written definition, in the order it is made. A later definition of a name replaces
// an earlier one on the same object (getTileFlagsAt below).
const Definition g_definitions[] = {
    CTOR("PlistParser", "getInstance", js_PlistParser_getInstance, 0),
    {Owner::kPrototype, "PlistParser", "parse", js_PlistParser_parse, 1, kStaticAttrs},
    CTOR("Label", "createWithTTF", js_engine2d_Label_createWithTTF, 4),
    PROTO("Label", "setTTFConfig", js_engine2d_Label_setTTFConfig, 1),
    PROTO("NodeGrid", "setGrid", js_engine2d_NodeGrid_setGrid, 1),
    PROTO("Node", "retain", js_engine2d_retain, 0),
    PROTO("Node", "release", js_engine2d_release, 0),
    PROTO("Node", "onEnter", js_Node_lifecycle<&Node::onEnter>, 0),
    PROTO("Node", "onExit", js_Node_lifecycle<&Node::onExit>, 0),
    PROTO("Node", "onEnterTransitionDidFinish", js_Node_lifecycle<&Node::onEnterTransitionDidFinish>, 0),
    PROTO("Node", "onExitTransitionDidStart", js_Node_lifecycle<&Node::onExitTransitionDidStart>, 0),
    PROTO("Node", "schedule", js_CCNode_schedule, 1),
    PROTO("Node", "scheduleOnce", js_CCNode_scheduleOnce, 1),
    PROTO("Node", "scheduleUpdateWithPriority", js_engine2d_CCNode_scheduleUpdateWithPriority, 1),
    PROTO("Node", "unscheduleUpdate", js_CCNode_unscheduleUpdate, 0),
    PROTO("Node", "scheduleUpdate", js_engine2d_CCNode_scheduleUpdate, 0),
    PROTO("Node", "unschedule", js_CCNode_unschedule, 1),
    PROTO("Node", "unscheduleAllCallbacks", js_CCNode_unscheduleAllCallbacks, 0),
    PROTO("Node", "setPosition", js_engine2d_CCNode_setPosition, 1),
    PROTO("Node", "setContentSize", js_engine2d_CCNode_setContentSize, 1),
    PROTO("Node", "setAnchorPoint", js_engine2d_CCNode_setAnchorPoint, 1),
    PROTO("Node", "setColor", js_engine2d_CCNode_setColor, 1),
    PROTO("Node", "pause", js_engine2d_CCNode_pause, 0),
    PROTO("Node", "resume", js_engine2d_CCNode_resume, 0),
    PROTO("Node", "convertToWorldSpace", js_engine2d_CCNode_convertToWorldSpace, 0),
    PROTO("Node", "convertToWorldSpaceAR", js_engine2d_CCNode_convertToWorldSpaceAR, 0),
    PROTO("Node", "setAdditionalTransform", js_engine2d_Node_setAdditionalTransform, 1),
    PROTO("EventListener", "retain", js_engine2d_retain, 0),
    PROTO("EventListener", "release", js_engine2d_release, 0),
    PROTO("Touch", "retain", js_engine2d_retain, 0),
    PROTO("Touch", "release", js_engine2d_release, 0),
    PROTO("EventTouch", "getTouches", js_engine2d_EventTouch_getTouches, 0),
    PROTO("EventTouch", "setTouches", js_engine2d_EventTouch_setTouches, 0),
    PROTO("GLProgram", "retain", js_engine2d_retain, 0),
    PROTO("GLProgram", "release", js_engine2d_release, 0),
    PROTO("GLProgram", "setUniformLocationF32", js_engine2d_CCGLProgram_setUniformLocationWith4f, 1),
    PROTO("GLProgram", "getProgram", js_engine2d_CCGLProgram_getProgram, 1),
    PROTO("GLProgramState", "setVertexAttribPointer", js_engine2d_GLProgramState_setVertexAttribPointer, 6),
    PROTO("GLProgramState", "setUniformVec4", js_engine2d_GLProgramState_setUniformVec4, 2),
    PROTO("Component", "onEnter", js_Component_lifecycle<&engine2d::Component::onEnter>, 0),
    PROTO("Component", "onExit", js_Component_lifecycle<&engine2d::Component::onExit>, 0),
    PROTO("Scheduler", "retain", js_engine2d_retain, 0),
    PROTO("Scheduler", "release", js_engine2d_release, 0),
    PROTO("Scheduler", "resumeTarget", js_CCScheduler_pauseOrResume<false>, 1),
    PROTO("Scheduler", "pauseTarget", js_CCScheduler_pauseOrResume<true>, 1),
    PROTO("Scheduler", "scheduleUpdateForTarget", js_CCScheduler_scheduleUpdateForTarget, 1),
    PROTO("Scheduler", "unscheduleUpdate", js_CCScheduler_unscheduleUpdate, 1),
    PROTO("Scheduler", "schedule", js_CCScheduler_schedule, 2),
    PROTO("Scheduler", "scheduleCallbackForTarget", js_CCScheduler_scheduleCallbackForTarget, 2),
    PROTO("Scheduler", "unschedule", js_CCScheduler_unscheduleCallbackForTarget, 2),
    PROTO("Scheduler", "unscheduleCallbackForTarget", js_CCScheduler_unscheduleCallbackForTarget, 2),
    PROTO("Scheduler", "unscheduleAllForTarget", js_CCScheduler_unscheduleAllForTarget, 1),
    PROTO("Scheduler", "unscheduleAllCallbacks", js_engine2d_CCScheduler_unscheduleAll, 1),
    PROTO("Scheduler", "unscheduleAllCallbacksWithMinPriority",
          js_engine2d_CCScheduler_unscheduleAllCallbacksWithMinPriority, 1),
    PROTO("Scheduler", "isTargetPaused", js_engine2d_CCScheduler_isTargetPaused, 1),
    PROTO("ActionManager", "retain", js_engine2d_retain, 0),
    PROTO("ActionManager", "release", js_engine2d_release, 0),
    PROTO("TMXLayer", "getTileFlagsAt", js_engine2d_CCTMXLayer_getTileFlagsAt, 1),
    PROTO("DrawNode", "drawPoly", js_engine2d_CCDrawNode_drawPolygon, 4),
    PROTO("Texture2D", "setTexParameters", js_engine2d_CCTexture2D_setTexParameters, 4),
    PROTO("Menu", "alignItemsInRows", js_engine2d_CCMenu_alignItemsInRows, 1),
    PROTO("Menu", "alignItemsInColumns", js_engine2d_CCMenu_alignItemsInColumns, 1),
    PROTO("Layer", "init", js_engine2d_CCLayer_init, 0),
    {Owner::kPrototype, "FileUtils", "setSearchResolutionsOrder", js_engine2d_CCFileUtils_setSearchResolutionsOrder, 1,
     kPermanentAttrs},
    {Owner::kPrototype, "FileUtils", "setSearchPaths", js_engine2d_CCFileUtils_setSearchPaths, 1, kPermanentAttrs},
    {Owner::kPrototype, "FileUtils", "getSearchPaths", js_engine2d_CCFileUtils_getSearchPaths, 0, kPermanentAttrs},
    {Owner::kPrototype, "FileUtils", "getSearchResolutionsOrder", js_engine2d_CCFileUtils_getSearchResolutionsOrder, 0,
     kPermanentAttrs},
    PROTO("FileUtils", "createDictionaryWithContentsOfFile", js_engine2d_FileUtils_createDictionaryWithContentsOfFile, 1),
    PROTO("FileUtils", "getDataFromFile", js_engine2d_CCFileUtils_getDataFromFile, 1),
    CTOR("EventListenerTouchOneByOne", "create", js_EventListenerTouchOneByOne_create, 0),
    CTOR("EventListenerTouchAllAtOnce", "create", js_EventListenerTouchAllAtOnce_create, 0),
    CTOR("EventListenerMouse", "create", js_EventListenerMouse_create, 0),
    CTOR("EventListenerKeyboard", "create", js_EventListenerKeyboard_create, 0),
    CTOR("EventListenerFocus", "create", js_EventListenerFocus_create, 0),
    CTOR("BezierBy", "create", js_BezierBy_create, 2),
    PROTO("BezierBy", "initWithDuration", js_BezierBy_initWithDuration, 2),
    CTOR("BezierTo", "create", js_BezierTo_create, 2),
    PROTO("BezierTo", "initWithDuration", js_BezierTo_initWithDuration, 2),
    CTOR("CardinalSplineBy", "create", js_CardinalSplineBy_create, 2),
    CTOR("CardinalSplineTo", "create", js_CardinalSplineTo_create, 2),
    PROTO("CardinalSplineTo", "initWithDuration", js_engine2d_CardinalSplineTo_initWithDuration, 3),
    CTOR("CatmullRomBy", "create", js_CatmullRomBy_create, 2),
    PROTO("CatmullRomBy", "initWithDuration", js_CatmullRomBy_initWithDuration, 2),
    CTOR("CatmullRomTo", "create", js_CatmullRomTo_create, 2),
    PROTO("CatmullRomTo", "initWithDuration", js_CatmullRomTo_initWithDuration, 2),
    PROTO("Sprite", "textureLoaded", js_engine2d_Sprite_textureLoaded, 0),
    PROTO("SpriteBatchNode", "getDescendants", js_engine2d_SpriteBatchNode_getDescendants, 0),
    PROTO("Action", "retain", js_engine2d_retain, 0),
    PROTO("Action", "release", js_engine2d_release, 0),
    PROTO("Animation", "retain", js_engine2d_retain, 0),
    PROTO("Animation", "release", js_engine2d_release, 0),
    PROTO("SpriteFrame", "retain", js_engine2d_retain, 0),
    PROTO("SpriteFrame", "release", js_engine2d_release, 0),
    PROTO("MenuItem", "setCallback", js_engine2d_MenuItem_setCallback, 2),
    PROTO("TMXLayer", "getTileFlagsAt", js_engine2d_TMXLayer_getTileFlagsAt, 2),
    PROTO("TMXLayer", "getTiles", js_engine2d_CCTMXLayer_getTiles, 0),
    PROTO("ActionInterval", "repeat", js_engine2d_ActionInterval_repeat, 1),
    PROTO("ActionInterval", "repeatForever", js_engine2d_ActionInterval_repeatForever, 0),
    PROTO("ActionInterval", "_speed", js_engine2d_ActionInterval_speed, 1),
    PROTO("ActionInterval", "easing", js_engine2d_ActionInterval_easing, 0),
    PROTO("RenderTexture", "saveToFile", js_engine2d_RenderTexture_saveToFile, 4),
    CTOR("Menu", "_create", js_engine2d_CCMenu_create, 0),
    CTOR("MenuItem", "create", js_engine2d_CCMenuItem_create, 1),
    CTOR("MenuItemSprite", "create", js_engine2d_CCMenuItemSprite_create, 1),
    CTOR("MenuItemLabel", "create", js_engine2d_CCMenuItemLabel_create, 1),
    CTOR("MenuItemAtlasFont", "create", js_engine2d_CCMenuItemAtlasFont_create, 1),
    CTOR("MenuItemFont", "create", js_engine2d_CCMenuItemFont_create, 1),
    CTOR("MenuItemToggle", "_create", js_engine2d_CCMenuItemToggle_create, 1),
    CTOR("Sequence", "create", js_engine2d_CCSequence_create, 0),
    CTOR("Spawn", "create", js_engine2d_CCSpawn_create, 0),
    PROTO("Scene", "init", js_engine2d_CCScene_init, 0),
    CTOR("LayerMultiplex", "create", js_engine2d_CCLayerMultiplex_create, 0),
    CTOR("CallFunc", "create", js_engine2d_CallFunc_create, 1),
    PROTO("CallFunc", "initWithFunction", js_engine2d_CallFunc_initWithFunction, 1),
    CTOR("GLProgram", "create", js_engine2d_GLProgram_create, 1),
    CTOR("GLProgram", "createWithString", js_engine2d_GLProgram_createWithString, 1),
    {Owner::kGlobal, nullptr, "garbageCollect", js_garbageCollect, 1, kStaticAttrs},
    PROTO("Camera", "unproject", js_engine2d_Camera_unproject, 1),
    PROTO("Camera", "isVisibleInFrustum", js_engine2d_Camera_isVisibleInFrustum, 1),
    PROTO("ClippingNode", "init", js_engine2d_ClippingNode_init, 0),
    {Owner::kCc, nullptr, "glEnableVertexAttribs", js_engine2d_ccGLEnableVertexAttribs, 1, kStaticAttrs},
    {Owner::kCc, nullptr, "pAdd", js_engine2d_ccpAdd, 1, kStaticAttrs},
    {Owner::kCc, nullptr, "pDistanceSQ", js_engine2d_ccpDistanceSQ, 1, kStaticAttrs},
    {Owner::kCc, nullptr, "pDistance", js_engine2d_ccpDistance, 1, kStaticAttrs},
    {Owner::kCc, nullptr, "pSub", js_engine2d_ccpSub, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pNeg", js_engine2d_ccpNeg, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pMult", js_engine2d_ccpMult, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pMidpoint", js_engine2d_ccpMidpoint, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pDot", js_engine2d_ccpDot, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pCross", js_engine2d_ccpCross, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pPerp", js_engine2d_ccpPerp, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pRPerp", js_engine2d_ccpRPerp, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pProject", js_engine2d_ccpProject, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pRotate", js_engine2d_ccpRotate, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pNormalize", js_engine2d_ccpNormalize, 0, kStaticAttrs},
    {Owner::kCc, nullptr, "pClamp", js_engine2d_ccpClamp, 2, kStaticAttrs},
    {Owner::kCc, nullptr, "pLengthSQ", js_engine2d_ccpLengthSQ, 1, kStaticAttrs},
    {Owner::kCc, nullptr, "pLength", js_engine2d_ccpLength, 1, kStaticAttrs},
    {Owner::kCc, nullptr, "registerTargetedDelegate", js_cc_registerTargetedDelegate, 1, kStaticAttrs},
    {Owner::kCc, nullptr, "registerStandardDelegate", js_cc_registerStandardDelegate, 1, kStaticAttrs},
    {Owner::kCc, nullptr, "unregisterTouchDelegate", js_cc_unregisterTouchDelegate, 1, kStaticAttrs},
    {Owner::kMath, nullptr, "obbGetCorners", js_engine2d_ccobbGetCorners, 1, kStaticAttrs},
    {Owner::kMath, nullptr, "obbIntersectsObb", js_engine2d_ccobbIntersects, 1, kStaticAttrs},
    {Owner::kMath, nullptr, "rayIntersectsObb", js_engine2d_ccrayIntersectsObb, 1, kStaticAttrs},
    {Owner::kMath, nullptr, "mat4CreateTranslation", js_engine2d_ccmat4CreateTranslation, 1, kStaticAttrs},
    {Owner::kMath, nullptr, "mat4CreateRotation", js_engine2d_ccmat4CreateRotation, 1, kStaticAttrs},
    {Owner::kMath, nullptr, "mat4Multiply", js_engine2d_ccmat4Multiply, 2, kStaticAttrs},
    {Owner::kMath, nullptr, "mat4MultiplyVec3", js_engine2d_ccmat4MultiplyVec3, 2, kStaticAttrs},
    {Owner::kMath, nullptr, "quatMultiply", js_engine2d_ccquatMultiply, 2, kStaticAttrs},
    {Owner::kConsole, nullptr, "log", js_console_log, 1, kStaticAttrs},
};

#undef CTOR
#undef PROTO

// The object a definition goes on; null when its class is not bound (the row is left out).
JSObject* ownerObject(JSContext* cx, const Definition& d, JS::HandleObject global, JS::HandleObject cc,
                      JS::HandleObject math, JS::HandleObject console) {
  // Fixed owners come straight from the arguments; constructor and prototype rows look up
  // cc[className] first.
  switch (d.owner) {
    case Owner::kCc: return cc;
    case Owner::kGlobal: return global;
    case Owner::kMath: return math;
    case Owner::kConsole: return console;
    case Owner::kConstructor:
    case Owner::kPrototype: break;
  }
  JS::RootedValue ctor(cx);
  // A class that is missing under cc, or is not an object there, leaves the row out. A throwing
  // lookup leaves its exception for the caller to clear.
  if (!JS_GetProperty(cx, cc, d.className, &ctor) || !ctor.isObject()) return nullptr;
  JS::RootedObject ctorObj(cx, &ctor.toObject());
  if (d.owner == Owner::kConstructor) return ctorObj;
  JS::RootedValue proto(cx);
  // Prototype rows also need the constructor's prototype to be an object.
  if (!JS_GetProperty(cx, ctorObj, "prototype", &proto) || !proto.isObject()) return nullptr;
  return &proto.toObject();
}

}  // namespace

// The number of rows, computed at compile time from the array size.
std::size_t jsb_core_manual_definition_count() { return sizeof(g_definitions) / sizeof(g_definitions[0]); }

void jsb_register_EventKeyboard(JSContext* cx, JS::HandleObject ns) {
  // Computed once; this is the key the constructor later uses to find the class.
  static const char* const typeName = typeid(engine2d::EventKeyboard).name();
  JSTypeClass* event = jsb_find_type_class(typeid(engine2d::Event).name());
  // Inherits from cc.Event's prototype when Event is registered; otherwise null is passed as the
  // parent prototype.
  JS::RootedObject parentProto(cx, event ? event->proto.get() : nullptr);
  JSTypeClass* existing = jsb_find_type_class(typeName);
  // A repeated registration reuses the recorded class. A first one allocates a zeroed JSClass, so
  // every hook not set below is null.
  JSClass* clasp = existing ? existing->jsclass : static_cast<JSClass*>(std::calloc(1, sizeof(JSClass)));
  if (!clasp) return;
  if (!existing) {
    clasp->name = "EventKeyboard";
    // Two reserved slots, the engine's class flag, and finalization on the main thread.
    clasp->flags = JSCLASS_HAS_RESERVED_SLOTS(2) | kEngineClassFlag | JSCLASS_FOREGROUND_FINALIZE;
    clasp->cOps = &g_eventKeyboardOps;
  }
  // The constructor is installed through scripthost::checked rather than raw.
  const JSNative constructor = scripthost::checked<&js_engine2d_EventKeyboard_constructor>;
  JS::RootedObject proto(cx, JS_InitClass(cx, ns, parentProto, clasp, constructor, 0,
                                          g_eventKeyboardProperties, nullptr, nullptr, nullptr));
  if (!proto) {
    // A newly allocated class is freed when init fails; a recorded class stays with its record.
    if (!existing) std::free(clasp);
    return;
  }
  // The class is recorded only the first time, so repeated registrations keep a single class
  // record.
  if (!existing) jsb_register_type_class(typeName, clasp, proto, parentProto);
}

void jsb_register_core_manual(JSContext* cx, JS::HandleObject global) {
  // The closing hook is added once per process, however many times registration runs.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    scripthost::addContextClosingHook([](JSContext*) {
      // Keyed schedules call script: they go with the context.
      if (g_keyedTargets.empty()) return;
      // Tokens are unscheduled from the director's scheduler before they are freed.
      engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler();
      for (KeyedTarget* t : g_keyedTargets) scheduler->unscheduleAllForTarget(t);
      clearKeyedTargets();
    });
  }
  // Publishes the life-cycle natives so that other scripting code can call the same engine steps
  // with the same engine-flag handling.
  scripthost::LifecycleNatives& natives = scripthost::lifecycleNatives();
  natives.nodeOnEnter = js_Node_lifecycle<&Node::onEnter>;
  natives.nodeOnExit = js_Node_lifecycle<&Node::onExit>;
  natives.nodeOnEnterTransitionDidFinish = js_Node_lifecycle<&Node::onEnterTransitionDidFinish>;
  natives.nodeOnExitTransitionDidStart = js_Node_lifecycle<&Node::onExitTransitionDidStart>;
  natives.componentOnEnter = js_Component_lifecycle<&engine2d::Component::onEnter>;
  natives.componentOnExit = js_Component_lifecycle<&engine2d::Component::onExit>;
  natives.componentUpdate = js_Component_update;

  JS::RootedObject cc(cx), math(cx), console(cx);
  // Without cc nothing can be defined, so the error is cleared and registration ends.
  if (!getOrCreateNamespaceObject(cx, global, "cc", &cc)) {
    JS_ClearPendingException(cx);
    return;
  }
  JS::RootedObject owner(cx);
  for (const Definition& d : g_definitions) {
    // cc.math is made on the first math row. If that fails, the loop stops and the remaining math
    // and console rows are left out.
    if (d.owner == Owner::kMath && !math && !getOrCreateNamespaceObject(cx, cc, "math", &math)) break;
    if (d.owner == Owner::kConsole && !console) {
      // EventKeyboard is registered on cc when the first console row is reached, after every cc
      // row. Its errors are cleared so the console rows still go ahead.
      jsb_register_EventKeyboard(cx, cc);
      JS_ClearPendingException(cx);
      // console goes on the global object; a failure to make it stops the loop.
      if (!getOrCreateNamespaceObject(cx, global, "console", &console)) break;
    }
    owner = ownerObject(cx, d, global, cc, math, console);
    // A row that cannot be defined leaves whatever the object had.
    if (!owner || !scripthost::defineHeldFunction(cx, owner, d.name, d.native, d.nargs, d.attrs))
      JS_ClearPendingException(cx);
  }
  // Registration leaves no pending exception behind for its caller.
  JS_ClearPendingException(cx);
}
