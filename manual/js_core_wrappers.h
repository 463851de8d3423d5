#pragma once
// Script callbacks held by engine objects: the callback wrapper, the schedule wrapper with its
// two tables (by owning script object and by called function), the touch delegate, and the
// namespace helpers of the registrations. The host's event dispatch to script handlers is in
// manual/ScriptingCore_events.h.
#include <vector>

#include <jsapi.h>
#include <js/RootingAPI.h>

#include "engine/Containers.h"
#include "engine/Ref.h"

namespace engine2d {
class Event;
class EventListenerTouchAllAtOnce;
class EventListenerTouchOneByOne;
class Scheduler;
class Touch;
namespace ui {
class Widget;
}
}  // namespace engine2d

// A script function and the value it is called on, rooted while the wrapper lives. Callers read
// the values back and make the call themselves.
class JSCallbackWrapper : public engine2d::Ref {
 public:
  JSCallbackWrapper();
  ~JSCallbackWrapper() override;
  void bindFunctionValue(JS::HandleValue value);
  void bindThisValue(JS::HandleValue value);
  void setExtraValue(JS::HandleValue value);
  const JS::Heap<JS::Value>& functionValue() const { return _functionValue; }
  const JS::Heap<JS::Value>& thisValue() const { return _thisValue; }
  const JS::Heap<JS::Value>& extraValue() const { return _extraValue; }

 private:
  JS::Heap<JS::Value> _functionValue;
  JS::Heap<JS::Value> _thisValue;
  JS::Heap<JS::Value> _extraValue;
};

// The engine's schedule target of one script schedule; its tick calls the script.
class JSScheduleWrapper : public JSCallbackWrapper {
 public:
  JSScheduleWrapper() = default;
  ~JSScheduleWrapper() override;

  engine2d::Ref* target() const { return _target; }
  void setTarget(engine2d::Ref* target) { _target = target; }
  int priority() const { return _priority; }
  void setPriority(int priority) { _priority = priority; }
  bool isUpdateSchedule() const { return _isUpdateSchedule; }
  void setUpdateSchedule(bool update) { _isUpdateSchedule = update; }
  JSObject* pureScriptTarget() const { return _pureScriptTarget; }
  // Records a scheduler that holds the wrapper as a target (retained): the wrapper unschedules
  // itself there before it is freed, so no scheduler entry ever outlives it.
  void scheduledOn(engine2d::Scheduler* scheduler);
  // Roots a target that has no native behind it for as long as the wrapper lives.
  void bindPureScriptTarget(JSObject* obj);

  // Tick schedules: calls the function on the this object with the delta time.
  void onScheduleTick(float dt);
  // Update schedules: calls the this value's current "update" with the delta time.
  void update(float dt);

  // Tables. Arrays are owned by the tables; null when the key has no entry.
  static engine2d::__Array* targetsForJSObject(JSObject* obj);
  static engine2d::__Array* targetsForFunction(JSObject* fn);
  static void addTargetForJSObject(JSObject* obj, JSScheduleWrapper* wrapper);
  static void addTargetForFunction(JS::HandleValue fn, JSScheduleWrapper* wrapper);
  static void removeTargetForJSObject(JSObject* obj, JSScheduleWrapper* wrapper);
  static void removeAllTargetsForJSObject(JSObject* obj);
  static void removeAllTargetsForMinPriority(int minPriority);
  static void removeAllTargets();
  // Entries of each table, for checks.
  static std::size_t targetEntryCount();
  static std::size_t functionEntryCount();

 private:
  engine2d::Ref* _target = nullptr;
  std::vector<engine2d::Scheduler*> _schedulers;
  JS::Heap<JSObject*> _pureScriptTarget;
  int _priority = 0;
  bool _isUpdateSchedule = false;
};

// A script object registered for touches: owns the engine listener that forwards each phase to
// the object's handlers.
class JSTouchDelegate : public engine2d::Ref {
 public:
  JSTouchDelegate() = default;
  ~JSTouchDelegate() override;
  void bindScriptObject(JSObject* obj);
  JSObject* scriptObject() const { return _scriptObject; }
  void installAllAtOnceListener(int priority);
  void installOneByOneListener(int priority, bool swallow);
  bool forwardTouchBegan(engine2d::Touch* touch, engine2d::Event* event);
  void forwardTouchMoved(engine2d::Touch* touch, engine2d::Event* event);
  void forwardTouchEnded(engine2d::Touch* touch, engine2d::Event* event);
  void forwardTouchCancelled(engine2d::Touch* touch, engine2d::Event* event);
  void forwardTouchesBegan(const std::vector<engine2d::Touch*>& touches, engine2d::Event* event);
  void forwardTouchesMoved(const std::vector<engine2d::Touch*>& touches, engine2d::Event* event);
  void forwardTouchesEnded(const std::vector<engine2d::Touch*>& touches, engine2d::Event* event);
  void forwardTouchesCancelled(const std::vector<engine2d::Touch*>& touches, engine2d::Event* event);
  // Unroots the object, uninstalls both listeners and releases the delegate.
  void removeListeners();

  // The registry (script object → delegate). Registering an object again replaces (and
  // removes) its earlier delegate, so every installed listener can be removed.
  static void registerDelegate(JSObject* obj, JSTouchDelegate* delegate);
  static void unregisterDelegate(JSObject* obj);
  static JSTouchDelegate* delegateFor(JSObject* obj);
  static std::size_t delegateCount();

 private:
  JS::Heap<JSObject*> _scriptObject;
  bool _rooted = false;
  engine2d::EventListenerTouchOneByOne* _oneByOneListener = nullptr;
  engine2d::EventListenerTouchAllAtOnce* _allAtOnceListener = nullptr;
};

// The property of that name on parent; a new plain object stored there when it is undefined.
// False (exception pending) when the property cannot be read or holds a non-object.
bool getOrCreateNamespaceObject(JSContext* cx, JS::HandleObject parent, const char* name,
                                JS::MutableHandleObject out);
// The completion value of the text run in the global's realm; undefined when it fails (the
// error goes to the script log).
JS::Value evaluateAnonymousScript(JSContext* cx, JS::HandleObject global, const char* source);
