#pragma once
// The host's event dispatch to script handlers (manual/ScriptingCore_events.cpp): the handler
// calls of the listeners and delegates, and the life-cycle natives that script overrides are
// compared with.
#include <vector>

#include <jsapi.h>

namespace engine2d {
class Event;
class Touch;
namespace ui {
class Widget;
}
}  // namespace engine2d

namespace scripthost {

// Handler calls for the listeners and delegates. Each runs in the host global's realm, reports a
// thrown exception, and removes the touch and event proxies made for the call.
bool dispatchTouchEvent(void* listener, int action, engine2d::Touch* touch, engine2d::Event* event,
                        JS::MutableHandleValue result);
bool dispatchTouchEvent(void* listener, int action, engine2d::Touch* touch, engine2d::Event* event);
bool dispatchTouchesEvent(void* listener, int action, const std::vector<engine2d::Touch*>& touches,
                          engine2d::Event* event, JS::MutableHandleValue result);
bool dispatchTouchesEvent(void* listener, int action, const std::vector<engine2d::Touch*>& touches,
                          engine2d::Event* event);
bool dispatchMouseEvent(void* listener, int action, engine2d::Event* event, JS::MutableHandleValue result);
bool dispatchMouseEvent(void* listener, int action, engine2d::Event* event);
bool dispatchKeyboardEvent(void* listener, int keyCode, bool pressed, engine2d::Event* event);
bool dispatchFocusEvent(void* listener, engine2d::ui::Widget* lost, engine2d::ui::Widget* gained);
bool dispatchTouchToObject(int action, engine2d::Touch* touch, JSObject* obj);
bool dispatchTouchToObject(int action, engine2d::Touch* touch, JSObject* obj, JS::MutableHandleValue result);
bool dispatchTouchesToObject(int action, const std::vector<engine2d::Touch*>& touches, JSObject* obj);

// True when the object's property is a function other than the given native.
bool isScriptOverride(JSContext* cx, JS::HandleObject obj, const char* name, JSNative native);
// The natives that onEnter and its kin overrides are compared with (installed on cc.Node and
// cc.Component by the core registration).
struct LifecycleNatives {
  JSNative nodeOnEnter = nullptr;
  JSNative nodeOnExit = nullptr;
  JSNative nodeOnEnterTransitionDidFinish = nullptr;
  JSNative nodeOnExitTransitionDidStart = nullptr;
  JSNative componentOnEnter = nullptr;
  JSNative componentOnExit = nullptr;
  JSNative componentUpdate = nullptr;
};
LifecycleNatives& lifecycleNatives();

}  // namespace scripthost
