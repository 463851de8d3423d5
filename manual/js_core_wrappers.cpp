/*
 * Keeps script callbacks alive and reachable from engine objects. JSCallbackWrapper roots a
 * function, a this value and an extra value for as long as the wrapper lives. JSScheduleWrapper
 * builds on it as the scheduler's target and calls back into script in the global's realm on each
 * tick. Two file-wide tables record schedule wrappers: one is keyed by the owning script object
 * and one by the called function, and each entry roots its key and holds an array of wrappers.
 * JSTouchDelegate ties a script object to engine touch listeners and sits in a registry, and a
 * context-closing hook empties both tables and the registry.
 */
#include "manual/js_core_wrappers.h"

#include <algorithm>
#include <cstring>

#include <js/CompilationAndEvaluation.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>

#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "manual/ScriptingCore.h"
#include "manual/ScriptingCore_events.h"
#include "manual/js_proxies.h"
#include "manual/js_schedule_targets.h"

// ---- callback wrapper ----

JSCallbackWrapper::JSCallbackWrapper()
    : _functionValue(JS::UndefinedValue()), _thisValue(JS::UndefinedValue()), _extraValue(JS::UndefinedValue()) {}

// All three slots are unrooted unconditionally, including slots that were never bound.
JSCallbackWrapper::~JSCallbackWrapper() {
  scripthost::removeValueRoot(&_functionValue);
  scripthost::removeValueRoot(&_thisValue);
  scripthost::removeValueRoot(&_extraValue);
}

// The slot is assigned before it is rooted, so the root covers the new value; it stays rooted
// until the destructor.
void JSCallbackWrapper::bindFunctionValue(JS::HandleValue value) {
  _functionValue = value;
  scripthost::addNamedValueRoot(&_functionValue, "JSCallbackWrapper_callback_func");
}

void JSCallbackWrapper::bindThisValue(JS::HandleValue value) {
  _thisValue = value;
  scripthost::addNamedValueRoot(&_thisValue, "JSCallbackWrapper_callback_this");
}

void JSCallbackWrapper::setExtraValue(JS::HandleValue value) {
  _extraValue = value;
  scripthost::addNamedValueRoot(&_extraValue, "JSCallbackWrapper_callback_extra");
}

// ---- schedule tables ----

namespace {

// One key's wrappers. The key is rooted: the wrappers hold the same object through their values
// anyway, and a rooted slot is kept current when the collector moves the object.
struct ScheduleTableEntry {
  // findEntry compares this field by identity. addToTable roots it under the table's name, and it
  // stays rooted until freeEntry unroots it.
  JS::Heap<JSObject*> key;
  // Created in addToTable, then emptied and released in freeEntry; the entry owns it.
  engine2d::__Array* wrappers = nullptr;
};
using ScheduleTable = std::vector<ScheduleTableEntry*>;  // insertion order

// Keyed by the script object that a schedule belongs to; read through targetsForJSObject.
ScheduleTable g_targetTable;
// Keyed by the function that a schedule calls, or by the this object for update schedules that
// have no function (see addTargetForFunction).
ScheduleTable g_functionTable;

// Linear search in insertion order. A null key never matches, and addToTable refuses null keys, so
// null never gets an entry.
ScheduleTableEntry* findEntry(ScheduleTable& table, JSObject* key) {
  if (!key) return nullptr;
  for (ScheduleTableEntry* entry : table)
    if (entry->key == key) return entry;
  return nullptr;
}

// A null key or null wrapper is ignored. The first wrapper for a key creates the entry, roots its
// key under rootName and appends the entry to the end of the table; later wrappers only join the
// entry's array.
void addToTable(ScheduleTable& table, JSObject* key, JSScheduleWrapper* wrapper, const char* rootName) {
  if (!key || !wrapper) return;
  ScheduleTableEntry* entry = findEntry(table, key);
  if (!entry) {
    entry = new ScheduleTableEntry;
    entry->wrappers = new engine2d::__Array();
    entry->key = key;
    // The root points at the entry's own field. The table stores pointers, so growing the vector
    // never moves the rooted slot.
    scripthost::addNamedObjectRoot(&entry->key, rootName);
    table.push_back(entry);
  }
  entry->wrappers->addObject(wrapper);
}

// Does not touch any table. Callers take the entry out first: eraseEntry,
// removeAllTargetsForJSObject and removeAllTargets all do this.
void freeEntry(ScheduleTableEntry* entry) {
  scripthost::removeObjectRoot(&entry->key);
  engine2d::__Array* wrappers = entry->wrappers;
  delete entry;
  // Releasing may destroy wrappers, whose destructors touch nothing of this entry.
  wrappers->removeAllObjects();
  wrappers->release();
}

void eraseEntry(ScheduleTable& table, ScheduleTableEntry* entry) {
  // Erase-remove drops every occurrence of the pointer. The entry is then freed, so the caller
  // must not use it afterwards.
  table.erase(std::remove(table.begin(), table.end(), entry), table.end());
  freeEntry(entry);
}

// Removes one wrapper from the entry (releasing it); an emptied entry leaves its table.
void removeFromEntry(ScheduleTable& table, ScheduleTableEntry* entry, engine2d::Ref* wrapper) {
  wrapper->retain();  // the other table may still need it after this array lets go
  entry->wrappers->removeObject(wrapper);
  // An emptied entry is freed here. A caller that loops over an entry's wrappers therefore has to
  // stop after the last one.
  if (entry->wrappers->count() == 0) eraseEntry(table, entry);
  // Balances the retain above. This can be the wrapper's last reference, in which case its
  // destructor runs and unschedules it from every scheduler it recorded.
  wrapper->release();
}

}  // namespace

// Unschedules the wrapper from every scheduler recorded by scheduledOn and releases each one.
// After that, the base destructor unroots the callback values.
JSScheduleWrapper::~JSScheduleWrapper() {
  for (engine2d::Scheduler* scheduler : _schedulers) {
    scheduler->unscheduleAllForTarget(this);
    scheduler->release();
  }
  if (_pureScriptTarget) scripthost::removeObjectRoot(&_pureScriptTarget);
}

void JSScheduleWrapper::scheduledOn(engine2d::Scheduler* scheduler) {
  // Null and duplicate schedulers are ignored, so each recorded scheduler is retained once here
  // and released once in the destructor.
  if (!scheduler || std::find(_schedulers.begin(), _schedulers.end(), scheduler) != _schedulers.end()) return;
  scheduler->retain();
  _schedulers.push_back(scheduler);
}

void JSScheduleWrapper::bindPureScriptTarget(JSObject* obj) {
  _pureScriptTarget = obj;
  scripthost::addNamedObjectRoot(&_pureScriptTarget, "Pure JS target");
}

// Returns without a call when there is no context or global, or when no function was bound. If the
// this value is not an object, the function is called with a null this.
void JSScheduleWrapper::onScheduleTick(float dt) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  JSObject* global = core->getGlobalObject();
  if (!cx || !global) return;
  JSAutoRealm realm(cx, global);
  JS::RootedValue fn(cx, functionValue());
  if (fn.isNullOrUndefined()) return;
  JS::RootedObject self(cx, thisValue().isObject() ? &thisValue().toObject() : nullptr);
  JS::RootedValue arg(cx, JS::DoubleValue(dt));
  JS::RootedValue ignored(cx);
  // Keep the wrapper alive through a tick that unschedules itself.
  retain();
  // A failed call with a pending exception is reported and the tick returns normally; the call's
  // result is discarded.
  if (!JS_CallFunctionValue(cx, self, fn, JS::HandleValueArray(arg), &ignored) && JS_IsExceptionPending(cx))
    ScriptingCore::reportPendingException(cx);
  release();
}

// The owner's "update" is looked up through callOwnerFunction on each tick, so a script that
// replaces the method sees the change on the next frame.
void JSScheduleWrapper::update(float dt) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JSAutoRealm realm(cx, core->getGlobalObject());
  JS::RootedValue owner(cx, thisValue());
  JS::RootedValue arg(cx, JS::DoubleValue(dt));
  // The same guard as in onScheduleTick, against an update that unschedules its own wrapper.
  retain();
  core->callOwnerFunction(owner, "update", JS::HandleValueArray(arg));
  release();
}

// The array belongs to the table and stays valid only until its entry is freed. Callers that may
// remove wrappers while walking it copy it first, as forEachWrapper does.
engine2d::__Array* JSScheduleWrapper::targetsForJSObject(JSObject* obj) {
  ScheduleTableEntry* entry = findEntry(g_targetTable, obj);
  return entry ? entry->wrappers : nullptr;
}

engine2d::__Array* JSScheduleWrapper::targetsForFunction(JSObject* fn) {
  ScheduleTableEntry* entry = findEntry(g_functionTable, fn);
  return entry ? entry->wrappers : nullptr;
}

void JSScheduleWrapper::addTargetForJSObject(JSObject* obj, JSScheduleWrapper* wrapper) {
  addToTable(g_targetTable, obj, wrapper, "JSScheduleWrapper_target");
}

void JSScheduleWrapper::addTargetForFunction(JS::HandleValue fn, JSScheduleWrapper* wrapper) {
  // An update schedule of a target without "update" has no function: key it by the target.
  JSObject* key = fn.isObject() ? &fn.toObject() : nullptr;
  // If fn is undefined and the this value is an object, that object becomes the key. If neither is
  // an object, the null key makes addToTable drop the wrapper.
  if (!key && wrapper && wrapper->thisValue().isObject()) key = &wrapper->thisValue().toObject();
  addToTable(g_functionTable, key, wrapper, "JSScheduleWrapper_function");
}

// The wrapper is retained across both removals because the first removal may drop its last array
// reference. Only the first function-table entry that holds it is changed; the loop then stops,
// since removeFromEntry may have freed that entry and reshaped the table.
void JSScheduleWrapper::removeTargetForJSObject(JSObject* obj, JSScheduleWrapper* wrapper) {
  if (!wrapper) return;
  wrapper->retain();
  if (ScheduleTableEntry* entry = findEntry(g_targetTable, obj)) {
    if (entry->wrappers->containsObject(wrapper)) removeFromEntry(g_targetTable, entry, wrapper);
  }
  for (ScheduleTableEntry* entry : g_functionTable) {
    if (entry->wrappers->containsObject(wrapper)) {
      removeFromEntry(g_functionTable, entry, wrapper);
      break;
    }
  }
  wrapper->release();
}

// Detaches the object's entry, strips each of its wrappers from every function-table entry, then
// frees the detached entry, which releases the wrappers. Example: object A owns w1 and w2,
// function entry F holds w1 and w3, and G holds w2. F loses w1 and keeps w3, while G loses w2,
// becomes empty and is erased.
void JSScheduleWrapper::removeAllTargetsForJSObject(JSObject* obj) {
  ScheduleTableEntry* target = findEntry(g_targetTable, obj);
  if (!target) return;
  g_targetTable.erase(std::remove(g_targetTable.begin(), g_targetTable.end(), target), g_targetTable.end());
  ScheduleTable functions = g_functionTable;  // entries may leave while we walk
  for (ScheduleTableEntry* entry : functions) {
    // The matches are collected first, so the array is not changed while it is being iterated.
    std::vector<engine2d::Ref*> collected;
    for (engine2d::Ref* w : *entry->wrappers)
      if (target->wrappers->containsObject(w)) collected.push_back(w);
    for (std::size_t i = 0; i < collected.size(); ++i) {
      // Checked before the call, because after the call the entry may already be freed.
      bool last = entry->wrappers->count() == 1;
      removeFromEntry(g_functionTable, entry, collected[i]);
      if (last) break;  // the entry is gone
    }
  }
  freeEntry(target);
}

// Removes every non-update schedule, and every update schedule whose priority is at least
// minPriority. Example with minPriority 0: an update at -1 stays, an update at 0 goes, and all
// tick schedules go. The function table is walked first, so the target table still holds the
// wrappers while they leave it.
void JSScheduleWrapper::removeAllTargetsForMinPriority(int minPriority) {
  for (ScheduleTable* table : {&g_functionTable, &g_targetTable}) {
    // Copied because removeFromEntry can erase entries from the live table.
    ScheduleTable entries = *table;
    for (ScheduleTableEntry* entry : entries) {
      std::vector<engine2d::Ref*> doomed;
      for (engine2d::Ref* ref : *entry->wrappers) {
        // Only JSScheduleWrapper objects are ever added to these tables (addToTable takes that
        // type), so the cast matches what was stored.
        auto* w = static_cast<JSScheduleWrapper*>(ref);
        if (!w->isUpdateSchedule() || w->priority() >= minPriority) doomed.push_back(w);
      }
      for (engine2d::Ref* w : doomed) {
        bool last = entry->wrappers->count() == 1;
        removeFromEntry(*table, entry, w);
        if (last) break;
      }
    }
  }
}

// Each table is swapped empty before its entries are freed, so the tables are already empty while
// the releases run wrapper destructors. Nothing is unscheduled here directly; a freed wrapper
// unschedules itself from the schedulers it recorded.
void JSScheduleWrapper::removeAllTargets() {
  for (ScheduleTable* table : {&g_functionTable, &g_targetTable}) {
    ScheduleTable entries;
    entries.swap(*table);
    for (ScheduleTableEntry* entry : entries) freeEntry(entry);
  }
}

std::size_t JSScheduleWrapper::targetEntryCount() { return g_targetTable.size(); }
std::size_t JSScheduleWrapper::functionEntryCount() { return g_functionTable.size(); }

// ---- touch delegate ----

namespace {
// Delegates are kept in registration order and found by their bound script object, not by the obj
// that was passed to registerDelegate.
std::vector<JSTouchDelegate*> g_delegates;
engine2d::EventDispatcher* dispatcher() { return engine2d::Director::getInstance()->getEventDispatcher(); }
}  // namespace

JSTouchDelegate::~JSTouchDelegate() {
  if (_rooted) scripthost::removeObjectRoot(&_scriptObject);
}

// Rebinding unroots the old slot first, so the slot is never rooted twice. Binding null leaves it
// unrooted.
void JSTouchDelegate::bindScriptObject(JSObject* obj) {
  if (_rooted) scripthost::removeObjectRoot(&_scriptObject);
  _scriptObject = obj;
  // Always rooted: the registry finds the delegate by this slot, which must follow the object
  // when the collector moves it (an object with a native is rooted by its proxy anyway).
  _rooted = obj != nullptr;
  if (_rooted) scripthost::addNamedObjectRoot(&_scriptObject, "JSB_TouchDelegateTarget, target");
}

// Replaces any earlier all-at-once listener. The lambdas capture this without retaining it, so
// removeListeners has to remove the listener before the delegate goes away.
void JSTouchDelegate::installAllAtOnceListener(int priority) {
  if (_allAtOnceListener) dispatcher()->removeEventListener(_allAtOnceListener);
  auto* listener = engine2d::EventListenerTouchAllAtOnce::create();
  listener->onTouchesBegan = [this](const std::vector<engine2d::Touch*>& t, engine2d::Event* e) { forwardTouchesBegan(t, e); };
  listener->onTouchesMoved = [this](const std::vector<engine2d::Touch*>& t, engine2d::Event* e) { forwardTouchesMoved(t, e); };
  listener->onTouchesEnded = [this](const std::vector<engine2d::Touch*>& t, engine2d::Event* e) { forwardTouchesEnded(t, e); };
  listener->onTouchesCancelled = [this](const std::vector<engine2d::Touch*>& t, engine2d::Event* e) { forwardTouchesCancelled(t, e); };
  dispatcher()->addEventListenerWithFixedPriority(listener, priority);
  _allAtOnceListener = listener;
}

// Follows the same replacement rule as installAllAtOnceListener. The two listener kinds are
// independent, so a delegate can hold one of each.
void JSTouchDelegate::installOneByOneListener(int priority, bool swallow) {
  if (_oneByOneListener) dispatcher()->removeEventListener(_oneByOneListener);
  auto* listener = engine2d::EventListenerTouchOneByOne::create();
  listener->setSwallowTouches(swallow);
  listener->onTouchBegan = [this](engine2d::Touch* t, engine2d::Event* e) { return forwardTouchBegan(t, e); };
  listener->onTouchMoved = [this](engine2d::Touch* t, engine2d::Event* e) { forwardTouchMoved(t, e); };
  listener->onTouchEnded = [this](engine2d::Touch* t, engine2d::Event* e) { forwardTouchEnded(t, e); };
  listener->onTouchCancelled = [this](engine2d::Touch* t, engine2d::Event* e) { forwardTouchCancelled(t, e); };
  dispatcher()->addEventListenerWithFixedPriority(listener, priority);
  _oneByOneListener = listener;
}

// Without a context the touch is declined. It is claimed only when the handler yields exactly
// true; any other value, including a truthy non-boolean, declines it.
bool JSTouchDelegate::forwardTouchBegan(engine2d::Touch* touch, engine2d::Event*) {
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  if (!cx) return false;
  JS::RootedValue result(cx);
  scripthost::dispatchTouchToObject(engine2d::kTouchActionBegan, touch, _scriptObject, &result);
  return result.isBoolean() && result.toBoolean();
}
void JSTouchDelegate::forwardTouchMoved(engine2d::Touch* touch, engine2d::Event*) {
  scripthost::dispatchTouchToObject(engine2d::kTouchActionMoved, touch, _scriptObject);
}
void JSTouchDelegate::forwardTouchEnded(engine2d::Touch* touch, engine2d::Event*) {
  scripthost::dispatchTouchToObject(engine2d::kTouchActionEnded, touch, _scriptObject);
}
void JSTouchDelegate::forwardTouchCancelled(engine2d::Touch* touch, engine2d::Event*) {
  scripthost::dispatchTouchToObject(engine2d::kTouchActionCancelled, touch, _scriptObject);
}
void JSTouchDelegate::forwardTouchesBegan(const std::vector<engine2d::Touch*>& touches, engine2d::Event*) {
  scripthost::dispatchTouchesToObject(engine2d::kTouchActionBegan, touches, _scriptObject);
}
void JSTouchDelegate::forwardTouchesMoved(const std::vector<engine2d::Touch*>& touches, engine2d::Event*) {
  scripthost::dispatchTouchesToObject(engine2d::kTouchActionMoved, touches, _scriptObject);
}
void JSTouchDelegate::forwardTouchesEnded(const std::vector<engine2d::Touch*>& touches, engine2d::Event*) {
  scripthost::dispatchTouchesToObject(engine2d::kTouchActionEnded, touches, _scriptObject);
}
void JSTouchDelegate::forwardTouchesCancelled(const std::vector<engine2d::Touch*>& touches, engine2d::Event*) {
  scripthost::dispatchTouchesToObject(engine2d::kTouchActionCancelled, touches, _scriptObject);
}

// Ends the delegate's use. After unrooting and removing both listeners it drops a reference, which
// may destroy it. It does not leave g_delegates itself; unregisterDelegate and closeCallbacks take
// it out first.
void JSTouchDelegate::removeListeners() {
  if (_rooted) {
    scripthost::removeObjectRoot(&_scriptObject);
    _rooted = false;
  }
  if (_allAtOnceListener) dispatcher()->removeEventListener(_allAtOnceListener);
  if (_oneByOneListener) dispatcher()->removeEventListener(_oneByOneListener);
  _allAtOnceListener = nullptr;
  _oneByOneListener = nullptr;
  release();
}

// Any delegate already found for obj is unregistered and released first. The new delegate is then
// appended as given.
void JSTouchDelegate::registerDelegate(JSObject* obj, JSTouchDelegate* delegate) {
  unregisterDelegate(obj);
  g_delegates.push_back(delegate);
}

void JSTouchDelegate::unregisterDelegate(JSObject* obj) {
  JSTouchDelegate* found = delegateFor(obj);
  if (!found) return;
  // Taken out of the registry before removeListeners, because that call may free it.
  g_delegates.erase(std::remove(g_delegates.begin(), g_delegates.end(), found), g_delegates.end());
  found->removeListeners();
}

// Compares the rooted slot, which is kept current when the collector moves the object.
JSTouchDelegate* JSTouchDelegate::delegateFor(JSObject* obj) {
  if (!obj) return nullptr;
  for (JSTouchDelegate* d : g_delegates)
    if (d->_scriptObject == obj) return d;
  return nullptr;
}

std::size_t JSTouchDelegate::delegateCount() { return g_delegates.size(); }

// ---- context close ----

namespace {
// Script callbacks must not outlive their context: every schedule and delegate goes with it.
void closeCallbacks(JSContext*) {
  // When nothing is registered, closing does no scheduler or table work.
  if (g_targetTable.empty() && g_functionTable.empty() && g_delegates.empty()) return;
  // Nodes take the director's scheduler; a wrapper's node may already be gone, so it is not
  // asked for its own.
  engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler();
  for (ScheduleTableEntry* entry : g_targetTable) {
    for (engine2d::Ref* w : *entry->wrappers)
      if (scheduler && w) scheduler->unscheduleAllForTarget(w);
  }
  // Frees both tables. Wrappers that lose their last reference also unschedule themselves from the
  // schedulers they recorded.
  JSScheduleWrapper::removeAllTargets();
  std::vector<JSTouchDelegate*> delegates;
  // The registry is swapped empty first, so g_delegates is already clear while removeListeners
  // releases each delegate.
  delegates.swap(g_delegates);
  for (JSTouchDelegate* d : delegates) d->removeListeners();
}
// The lambda ignores its hooks argument and installs closeCallbacks through addContextClosingHook.
const scripthost::HostPartRegistrar g_registrar([](scripthost::HostHooks&) {
  scripthost::addContextClosingHook(&closeCallbacks);
});
}  // namespace

// ---- a script object's schedules ----

namespace {

// Applies op to each wrapper of obj using the given scheduler. It walks a copy of the array
// because op may remove wrappers. With stopAtNull set, a null element ends the walk; otherwise
// null elements are skipped.
void forEachWrapper(JSObject* obj, bool stopAtNull, void (*op)(engine2d::Scheduler*, engine2d::Ref*),
                    engine2d::Scheduler* scheduler) {
  engine2d::__Array* wrappers = JSScheduleWrapper::targetsForJSObject(obj);
  if (!wrappers || !scheduler) return;
  std::vector<engine2d::Ref*> copy(wrappers->begin(), wrappers->end());
  for (engine2d::Ref* w : copy) {
    if (!w) {
      if (stopAtNull) break;
      continue;
    }
    op(scheduler, w);
  }
}

}  // namespace

namespace scripthost {

void resumeScriptSchedules(JSObject* obj, engine2d::Scheduler* s) {
  forEachWrapper(obj, false, [](engine2d::Scheduler* sc, engine2d::Ref* w) { sc->resumeTarget(w); }, s);
}
void pauseScriptSchedules(JSObject* obj, engine2d::Scheduler* s) {
  forEachWrapper(obj, false, [](engine2d::Scheduler* sc, engine2d::Ref* w) { sc->pauseTarget(w); }, s);
}
void removeScriptSchedules(JSObject* obj, engine2d::Scheduler* s) {
  forEachWrapper(obj, true, [](engine2d::Scheduler* sc, engine2d::Ref* w) { sc->unscheduleAllForTarget(w); }, s);
  // Runs after unscheduling, so the wrappers are still held by the tables while the scheduler lets
  // go of them.
  JSScheduleWrapper::removeAllTargetsForJSObject(obj);
}

}  // namespace scripthost

// ---- namespaces and anonymous scripts ----

bool getOrCreateNamespaceObject(JSContext* cx, JS::HandleObject parent, const char* name,
                                JS::MutableHandleObject out) {
  JS::RootedValue value(cx);
  // Example: if parent.ui is undefined, a new plain object is stored there and returned. If it is
  // 5 or null, an error is thrown and false is returned, because null is neither an object nor
  // undefined.
  if (!JS_GetProperty(cx, parent, name, &value)) return false;
  if (value.isObject()) {
    out.set(&value.toObject());
    return true;
  }
  if (!value.isUndefined())
    return scripthost::throwError(cx, "'%s' is not an object", name);
  JS::RootedObject created(cx, JS_NewPlainObject(cx));
  if (!created) return false;
  JS::RootedValue v(cx, JS::ObjectValue(*created));
  if (!JS_SetProperty(cx, parent, name, v)) return false;
  out.set(created);
  return true;
}

JS::Value evaluateAnonymousScript(JSContext* cx, JS::HandleObject global, const char* source) {
  if (!cx || !global || !source) return JS::UndefinedValue();
  JSAutoRealm realm(cx, global);
  JS::CompileOptions options(cx);
  options.setFileAndLine("(string)", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue out(cx);
  if (!text.init(cx, source, std::strlen(source), JS::SourceOwnership::Borrowed) ||
      !JS::Evaluate(cx, options, text, &out)) {
    // A failure without a pending exception also returns undefined, but nothing is reported.
    if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
    return JS::UndefinedValue();
  }
  return out;
}
