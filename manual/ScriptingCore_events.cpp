// Engine and input events to script handlers: node and component life cycle (with the node's
// script schedules), touches, mouse, keyboard and focus.
#include "manual/ScriptingCore_events.h"

#include <js/Array.h>
#include <js/PropertyAndElement.h>

#include "engine/Event.h"
#include "engine/Node.h"
#include "engine/ScriptEngine.h"
#include "engine/Touch.h"
#include "manual/ScriptingCore.h"
#include "manual/js_proxies.h"
#include "manual/js_schedule_targets.h"

namespace scripthost {

// One shared LifecycleNatives, created on first call as a function-local static; every node and
// component dispatch reads the same instance, so entries stored in it apply to all later
// dispatches.
LifecycleNatives& lifecycleNatives() {
  static LifecycleNatives natives;
  return natives;
}

// Reports whether obj's property `name` is a script-side handler: true when the property holds an
// object that is not the given native, or any object when native is null. An undefined or
// primitive property gives false, and a failed lookup reports the pending exception and gives
// false. Example: if "onEnter" still holds natives.nodeOnEnter, the result is false and no call is
// made.
bool isScriptOverride(JSContext* cx, JS::HandleObject obj, const char* name, JSNative native) {
  JS::RootedValue value(cx);
  if (!JS_GetProperty(cx, obj, name, &value)) {
    ScriptingCore::reportPendingException(cx);
    return false;
  }
  if (!value.isObject()) return false;
  JSObject* fn = &value.toObject();
  return !(native && isNativeFunction(fn, native));
}

}  // namespace scripthost

namespace {

const char* touchEventName(int action) {
  static const char* const names[] = {"onTouchBegan", "onTouchMoved", "onTouchEnded", "onTouchCancelled"};
  // Actions 0 to 3 pick a name; any other action yields "", which callNamed rejects, so the
  // dispatch returns false instead of calling anything.
  return action >= 0 && action < 4 ? names[action] : "";
}
const char* touchesEventName(int action) {
  static const char* const names[] = {"onTouchesBegan", "onTouchesMoved", "onTouchesEnded", "onTouchesCancelled"};
  return action >= 0 && action < 4 ? names[action] : "";
}
const char* mouseEventName(int action) {
  // Slot 0 is empty, so action 0 behaves like an out-of-range action: no handler is called.
  // Example: action 3 gives "onMouseMove", while action 5 gives "".
  static const char* const names[] = {"", "onMouseDown", "onMouseUp", "onMouseMove", "onMouseScroll"};
  return action >= 0 && action < 5 ? names[action] : "";
}

// Runs the body inside the host global's realm; false when the host is not running.
template <class F>
bool inGlobal(F&& body) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  JSObject* global = core->getGlobalObject();
  // Without a context or a global there is no realm to enter, so the body is skipped and the
  // result is false.
  if (!cx || !global) return false;
  // The realm stays entered until inGlobal returns, so objects the body destroys, such as
  // TransientProxies, are also torn down inside it.
  JSAutoRealm realm(cx, global);
  return body(core, cx);
}

bool callNamed(ScriptingCore* core, JS::HandleObject owner, const char* name,
               const JS::HandleValueArray& args, JS::MutableHandleValue result) {
  // A null owner, a null name or an empty name fails before any script is touched; empty names
  // come from the event-name tables for unknown actions.
  if (!owner || !name || !*name) return false;
  JS::RootedValue ownerValue(core->getContext(), JS::ObjectValue(*owner));
  return core->callOwnerFunction(ownerValue, name, args, result);
}

// A null listener, or one with no proxy, gives null, and every caller then returns false.
JSObject* listenerObject(void* listener) {
  JSProxyEntry* proxy = listener ? findProxyForNative(listener) : nullptr;
  return proxy ? proxy->obj.get() : nullptr;
}

// Proxies that did not exist before the dispatch are removed after it.
class TransientProxies {
 public:
  explicit TransientProxies(JSContext* cx) : _cx(cx) {}
  template <class T>
  JS::Value valueFor(T* native) {
    if (!native) return JS::NullValue();
    void* key = scripthost::nativeKey(native);
    // Checking for an existing proxy before the lookup is what separates proxies made by this
    // dispatch from ones the script already holds, which must survive it.
    bool existed = findProxyForNative(key) != nullptr;
    JS::Value v = jsb_jsval_for_native<T>(_cx, native);
    // A null result means no proxy was made, so there is nothing to remove later.
    if (!existed && !v.isNull()) _made.push_back(key);
    return v;
  }
  ~TransientProxies() {
    // Removal happens after the handler call has returned, because the object is declared before
    // the call within the same body.
    for (void* key : _made) removeProxyForNative(_cx, key);
  }

 private:
  JSContext* _cx;
  std::vector<void*> _made;
};

int dispatchNodeEvent(ScriptingCore* core, JSContext* cx, engine2d::NativeEventData* data) {
  // Missing data, object or action means no event to deliver, reported as 0.
  if (!data || !data->nativeObject || !data->action) return 0;
  auto* node = static_cast<engine2d::Node*>(data->nativeObject);
  JSProxyEntry* proxy = findProxyForNative(scripthost::nativeKey(node));
  if (!proxy || !proxy->obj) return 0;
  JS::RootedObject obj(cx, proxy->obj);
  // Every lifecycle handler receives the single argument 1; its return value is ignored.
  JS::RootedValue one(cx, JS::Int32Value(1));
  JS::RootedValue ignored(cx);
  const scripthost::LifecycleNatives& natives = scripthost::lifecycleNatives();
  auto callIfOverridden = [&](const char* name, JSNative native) {
    if (!scripthost::isScriptOverride(cx, obj, name, native)) return false;
    return callNamed(core, obj, name, JS::HandleValueArray(one), &ignored);
  };
  bool ok = false;
  switch (*data->action) {
    case engine2d::kNodeOnEnter:
      // The handler runs first, then the schedules are resumed whether or not a script handler
      // existed.
      ok = callIfOverridden("onEnter", natives.nodeOnEnter);
      scripthost::resumeScriptSchedules(obj, node->getScheduler());
      break;
    case engine2d::kNodeOnExit:
      // For exit the handler also runs before the node's script schedules are paused.
      ok = callIfOverridden("onExit", natives.nodeOnExit);
      scripthost::pauseScriptSchedules(obj, node->getScheduler());
      break;
    case engine2d::kNodeOnEnterTransitionDidFinish:
      ok = callIfOverridden("onEnterTransitionDidFinish", natives.nodeOnEnterTransitionDidFinish);
      break;
    case engine2d::kNodeOnExitTransitionDidStart:
      ok = callIfOverridden("onExitTransitionDidStart", natives.nodeOnExitTransitionDidStart);
      break;
    case engine2d::kNodeOnCleanup:
      // Cleanup only removes the node's script schedules; no script handler is called and the
      // result is always 0.
      scripthost::removeScriptSchedules(obj, node->getScheduler());
      return 0;
    default:
      return 0;
  }
  // 1 only when a script override existed and the call succeeded; a node still using the native
  // method gives 0.
  return ok ? 1 : 0;
}

int dispatchComponentEvent(ScriptingCore* core, JSContext* cx, engine2d::NativeEventData* data) {
  if (!data || !data->nativeObject || !data->action) return 0;
  auto* component = static_cast<engine2d::Component*>(data->nativeObject);
  JSProxyEntry* proxy = findProxyForNative(scripthost::nativeKey(component));
  if (!proxy || !proxy->obj) return 0;
  JS::RootedObject obj(cx, proxy->obj);
  JS::RootedValue one(cx, JS::Int32Value(1));
  JS::RootedValue ignored(cx);
  const scripthost::LifecycleNatives& natives = scripthost::lifecycleNatives();
  auto callIfOverridden = [&](const char* name, JSNative native) {
    if (!scripthost::isScriptOverride(cx, obj, name, native)) return false;
    return callNamed(core, obj, name, JS::HandleValueArray(one), &ignored);
  };
  // A component has no scheduler of its own: its owner's, else the director's.
  engine2d::Node* owner = component->getOwner();
  // An ownerless component passes a null scheduler to the schedule helpers.
  engine2d::Scheduler* scheduler = owner ? owner->getScheduler() : nullptr;
  bool ok = false;
  switch (*data->action) {
    case engine2d::kComponentOnEnter:
      ok = callIfOverridden("onEnter", natives.componentOnEnter);
      scripthost::resumeScriptSchedules(obj, scheduler);
      break;
    case engine2d::kComponentOnExit:
      ok = callIfOverridden("onExit", natives.componentOnExit);
      scripthost::pauseScriptSchedules(obj, scheduler);
      break;
    case engine2d::kComponentOnUpdate:
      // The per-frame update uses the same override check, so a component without a script
      // "update" costs only a property lookup.
      ok = callIfOverridden("update", natives.componentUpdate);
      break;
    default:
      return 0;
  }
  return ok ? 1 : 0;
}

int dispatchEvent(engine2d::EngineScriptEvent* event) {
  if (!event) return 0;
  // Restart is handled before inGlobal and returns 0 without entering the global's realm.
  if (event->type == engine2d::kScriptEventRestart) {
    ScriptingCore::getInstance()->restartVM();
    return 0;
  }
  int answer = 0;
  // The body always returns true; the answer is carried in `answer`, which stays 0 when the host
  // is not running or the event type is unknown.
  inGlobal([&](ScriptingCore* core, JSContext* cx) {
    switch (event->type) {
      case engine2d::kScriptEventNode:
        answer = dispatchNodeEvent(core, cx, static_cast<engine2d::NativeEventData*>(event->data));
        break;
      case engine2d::kScriptEventTouch: {
        auto* d = static_cast<engine2d::TouchEventData*>(event->data);
        // Null event data counts as not handled (0).
        answer = d && scripthost::dispatchTouchEvent(d->nativeListener, d->action, d->touch, d->event) ? 1 : 0;
        break;
      }
      case engine2d::kScriptEventTouches: {
        auto* d = static_cast<engine2d::TouchesEventData*>(event->data);
        // A missing touch list counts as not handled, like missing data.
        answer = d && d->touches &&
                         scripthost::dispatchTouchesEvent(d->nativeListener, d->action, *d->touches, d->event)
                     ? 1
                     : 0;
        break;
      }
      case engine2d::kScriptEventComponent:
        answer = dispatchComponentEvent(core, cx, static_cast<engine2d::NativeEventData*>(event->data));
        break;
      default:
        break;
    }
    return true;
  });
  return answer;
}

// Calls the global's "__onParseConfig" with (type, text) and returns that call's success; it is
// false when the host is not running or the string cannot be made.
bool parseConfigText(int type, const std::string& text) {
  return inGlobal([&](ScriptingCore* core, JSContext* cx) {
    JS::RootedValue global(cx, JS::ObjectValue(*core->getGlobalObject()));
    JS::RootedValueArray<2> args(cx);
    args[0].setInt32(type);
    // The copy uses the explicit size, so exactly text.size() bytes are copied, whatever bytes the
    // text holds.
    JSString* str = JS_NewStringCopyN(cx, text.data(), text.size());
    if (!str) {
      ScriptingCore::reportPendingException(cx);
      return false;
    }
    args[1].setString(str);
    return core->callOwnerFunction(global, "__onParseConfig", args);
  });
}

// A namespace-scope constant, so it is constructed during static initialization; its lambda stores
// the two entry points above into the hooks it receives.
const scripthost::HostPartRegistrar g_registrar([](scripthost::HostHooks& h) {
  h.dispatchScriptEvent = &dispatchEvent;
  h.parseConfig = &parseConfigText;
});

// A script array of the touches' values; filling stops at the first failed store.
JSObject* touchArray(JSContext* cx, TransientProxies& proxies, const std::vector<engine2d::Touch*>& touches) {
  // The array starts empty and grows as elements are stored by index.
  JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
  if (!array) return nullptr;
  JS::RootedValue v(cx);
  for (std::size_t i = 0; i < touches.size(); ++i) {
    // A null touch becomes a null element, keeping indexes aligned with the vector.
    v = proxies.valueFor(touches[i]);
    if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), v)) {
      ScriptingCore::reportPendingException(cx);
      // The partly filled array is still returned after a failed store, so callers receive the
      // touches stored before the failure.
      break;
    }
  }
  return array;
}

}  // namespace

namespace scripthost {

bool dispatchTouchEvent(void* listener, int action, engine2d::Touch* touch, engine2d::Event* event,
                        JS::MutableHandleValue result) {
  // Calls listener[onTouch…](touch, event) and leaves the handler's return value in result; false
  // when no proxy, no host or an unknown action.
  return inGlobal([&](ScriptingCore* core, JSContext* cx) {
    TransientProxies proxies(cx);
    JS::RootedObject owner(cx, listenerObject(listener));
    if (!owner) return false;
    JS::RootedValueArray<2> args(cx);
    args[0].set(proxies.valueFor(touch));
    args[1].set(proxies.valueFor(event));
    return callNamed(core, owner, touchEventName(action), args, result);
  });
}

// Entry point without a result slot: the scratch value is rooted here, before inGlobal enters the
// realm, and a missing context gives false.
bool dispatchTouchEvent(void* listener, int action, engine2d::Touch* touch, engine2d::Event* event) {
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  if (!cx) return false;
  JS::RootedValue scratch(cx);
  return dispatchTouchEvent(listener, action, touch, event, &scratch);
}

bool dispatchTouchesEvent(void* listener, int action, const std::vector<engine2d::Touch*>& touches,
                          engine2d::Event* event, JS::MutableHandleValue result) {
  return inGlobal([&](ScriptingCore* core, JSContext* cx) {
    TransientProxies proxies(cx);
    // The array is built before the owner check, so its proxies are made even when the listener
    // has no script object; the destructor still removes them.
    JS::RootedObject array(cx, touchArray(cx, proxies, touches));
    JS::RootedObject owner(cx, listenerObject(listener));
    if (!owner || !array) return false;
    JS::RootedValueArray<2> args(cx);
    args[0].setObject(*array);
    args[1].set(proxies.valueFor(event));
    // The handler receives (array of touches, event).
    return callNamed(core, owner, touchesEventName(action), args, result);
  });
}

bool dispatchTouchesEvent(void* listener, int action, const std::vector<engine2d::Touch*>& touches,
                          engine2d::Event* event) {
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  if (!cx) return false;
  JS::RootedValue scratch(cx);
  return dispatchTouchesEvent(listener, action, touches, event, &scratch);
}

// Mouse handlers get only the event; the action picks the handler name.
bool dispatchMouseEvent(void* listener, int action, engine2d::Event* event, JS::MutableHandleValue result) {
  return inGlobal([&](ScriptingCore* core, JSContext* cx) {
    TransientProxies proxies(cx);
    JS::RootedObject owner(cx, listenerObject(listener));
    if (!owner) return false;
    JS::RootedValue arg(cx, proxies.valueFor(event));
    return callNamed(core, owner, mouseEventName(action), JS::HandleValueArray(arg), result);
  });
}

bool dispatchMouseEvent(void* listener, int action, engine2d::Event* event) {
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  if (!cx) return false;
  JS::RootedValue scratch(cx);
  return dispatchMouseEvent(listener, action, event, &scratch);
}

// The handler gets (keyCode, event); pressed selects "_onKeyPressed" versus "_onKeyReleased", and
// the handler's return value is discarded.
bool dispatchKeyboardEvent(void* listener, int keyCode, bool pressed, engine2d::Event* event) {
  return inGlobal([&](ScriptingCore* core, JSContext* cx) {
    JS::RootedObject owner(cx, listenerObject(listener));
    if (!owner) return false;
    TransientProxies proxies(cx);
    JS::RootedValueArray<2> args(cx);
    args[0].setInt32(keyCode);
    args[1].set(proxies.valueFor(event));
    JS::RootedValue ignored(cx);
    return callNamed(core, owner, pressed ? "_onKeyPressed" : "_onKeyReleased", args, &ignored);
  });
}

// Calls listener.onFocusChanged(lost, gained); either widget may be null.
bool dispatchFocusEvent(void* listener, engine2d::ui::Widget* lost, engine2d::ui::Widget* gained) {
  return inGlobal([&](ScriptingCore* core, JSContext* cx) {
    JS::RootedObject owner(cx, listenerObject(listener));
    if (!owner) return false;
    // Widgets keep their script objects; the widget classes are not bound here, so only an
    // existing script object is passed (null otherwise).
    auto widgetValue = [](engine2d::ui::Widget* widget) {
      JSProxyEntry* proxy = widget ? findProxyForNative(static_cast<void*>(widget)) : nullptr;
      return proxy && proxy->obj ? JS::ObjectValue(*proxy->obj) : JS::NullValue();
    };
    JS::RootedValueArray<2> args(cx);
    args[0].set(widgetValue(lost));
    args[1].set(widgetValue(gained));
    JS::RootedValue ignored(cx);
    return callNamed(core, owner, "onFocusChanged", args, &ignored);
  });
}

// Here the target is a script object given directly, not looked up from a native listener, and the
// handler gets only the touch.
bool dispatchTouchToObject(int action, engine2d::Touch* touch, JSObject* obj, JS::MutableHandleValue result) {
  inGlobal([&](ScriptingCore* core, JSContext* cx) {
    JS::RootedObject owner(cx, obj);
    TransientProxies proxies(cx);
    JS::RootedValue arg(cx, proxies.valueFor(touch));
    return callNamed(core, owner, touchEventName(action), JS::HandleValueArray(arg), result);
  });
  return true;
}

bool dispatchTouchToObject(int action, engine2d::Touch* touch, JSObject* obj) {
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  // Without a context this returns true, unlike the listener-based overloads, which return false.
  if (!cx) return true;
  JS::RootedValue scratch(cx);
  return dispatchTouchToObject(action, touch, obj, &scratch);
}

// Sends the touches as one array to obj's "onTouches…" handler, discarding the handler's return
// value.
bool dispatchTouchesToObject(int action, const std::vector<engine2d::Touch*>& touches, JSObject* obj) {
  inGlobal([&](ScriptingCore* core, JSContext* cx) {
    JS::RootedObject owner(cx, obj);
    TransientProxies proxies(cx);
    JS::RootedObject array(cx, touchArray(cx, proxies, touches));
    if (!array) return false;
    JS::RootedValue arg(cx, JS::ObjectValue(*array));
    JS::RootedValue ignored(cx);
    return callNamed(core, owner, touchesEventName(action), JS::HandleValueArray(arg), &ignored);
  });
  return true;
}

}  // namespace scripthost
