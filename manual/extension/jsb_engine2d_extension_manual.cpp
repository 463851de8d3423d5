#include "manual/extension/jsb_engine2d_extension_manual.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bindings/jsb_binder.h"
#include "engine/Containers.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "engine/extension/AssetsManager.h"
#include "engine/extension/Control.h"
#include "engine/WorkerPool.h"
#include "engine/extension/TableView.h"
#include "engine/network/RemoteImages.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "manual/ScriptingCore.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"

using namespace engine2d;
using namespace engine2d::extension;

namespace {

const char* const kDelegateKey = "TableViewDelegate";
const char* const kDataSourceKey = "TableViewDataSource";
// Where a scroll-view delegate of a table view (or any user object found on a node) is kept.
const char* const kScrollDelegateKey = "ScrollViewDelegate";

bool bindingError(JSContext* cx, int line, const char* function, const char* message) {
  return scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), line, function, "%s", message);
}

// The engine object of class T behind `this` (computed for a primitive), or null.
template <class T>
T* nativeThis(JSContext* cx, const JS::CallArgs& args) {
  JS::RootedObject obj(cx);
  if (args.thisv().isObject()) {
    obj = &args.thisv().toObject();
  } else if (!args.computeThis(cx, &obj)) {
    return nullptr;
  }
  return obj ? jsb_native_for_jsobject<T>(obj) : nullptr;
}

JSObject* objectArg(JS::HandleValue v) { return v.isObject() ? &v.toObject() : nullptr; }

JS::Value scriptObjectOf(Ref* native) {
  JSProxyEntry* proxy = findProxyForNative(scripthost::nativeKey(native));
  return proxy && proxy->obj ? JS::ObjectValue(*proxy->obj) : JS::NullValue();
}

// A script object held by a bridge, rooted under the given name for as long as the bridge holds
// it, whatever its kind: an object with a native loses that native's root when the native goes,
// while the engine may still call the bridge.
class HeldObject {
 public:
  ~HeldObject() { clear(); }
  void bind(JSObject* obj, const char* rootName) {
    clear();
    if (!obj) return;
    _obj = obj;
    scripthost::addNamedObjectRoot(&_obj, rootName);
  }
  JSObject* get() const { return _obj.get(); }
  void clear() {
    if (_obj) scripthost::removeObjectRoot(&_obj);
    _obj = nullptr;
  }

 private:
  JS::Heap<JSObject*> _obj;  // rooted while set
};

// callOwnerFunction on the delegate with the script objects of the natives (null when one has
// none); nothing when a native has no proxy entry or the delegate lacks the method.
void callDelegate(JSObject* delegate, const char* name, Ref* first, Ref* second = nullptr) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !delegate) return;
  if (!findProxyForNative(scripthost::nativeKey(first))) return;
  if (second && !findProxyForNative(scripthost::nativeKey(second))) return;
  JS::RootedValue owner(cx, JS::ObjectValue(*delegate));
  JS::RootedValueArray<2> argv(cx);
  argv[0].set(scriptObjectOf(first));
  if (second) argv[1].set(scriptObjectOf(second));
  core->callOwnerFunction(owner, name, JS::HandleValueArray::subarray(argv, 0, second ? 2 : 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bridges.

class JSB_ScrollViewDelegate : public Ref, public ScrollViewDelegate {
 public:
  void bindScriptDelegate(JSObject* obj) { _scriptDelegate.bind(obj, "TableViewDelegate"); }
  void scrollViewDidScroll(ScrollView* view) override { callDelegate(_scriptDelegate.get(), "scrollViewDidScroll", view); }
  void scrollViewDidZoom(ScrollView* view) override { callDelegate(_scriptDelegate.get(), "scrollViewDidZoom", view); }

 private:
  HeldObject _scriptDelegate;
};

class JSB_TableViewDelegate : public Ref, public TableViewDelegate {
 public:
  void bindScriptDelegate(JSObject* obj) { _scriptDelegate.bind(obj, "TableViewDelegate"); }
  void scrollViewDidScroll(ScrollView* view) override { callDelegate(_scriptDelegate.get(), "scrollViewDidScroll", view); }
  void scrollViewDidZoom(ScrollView* view) override { callDelegate(_scriptDelegate.get(), "scrollViewDidZoom", view); }
  void tableCellTouched(TableView* table, TableViewCell* cell) override { cellCall("tableCellTouched", table, cell); }
  void tableCellHighlight(TableView* table, TableViewCell* cell) override { cellCall("tableCellHighlight", table, cell); }
  void tableCellUnhighlight(TableView* table, TableViewCell* cell) override {
    cellCall("tableCellUnhighlight", table, cell);
  }
  void tableCellWillRecycle(TableView* table, TableViewCell* cell) override {
    cellCall("tableCellWillRecycle", table, cell);
  }

 private:
  void cellCall(const char* name, TableView* table, TableViewCell* cell) {
    if (cell) callDelegate(_scriptDelegate.get(), name, table, cell);
  }
  HeldObject _scriptDelegate;
};

class JSB_TableViewDataSource : public Ref, public TableViewDataSource {
 public:
  void bindScriptDataSource(JSObject* obj) { _scriptDataSource.bind(obj, "TableViewDataSource"); }

  Size tableCellSizeForIndex(TableView* table, ssize_t idx) override {
    ScriptingCore* core = ScriptingCore::getInstance();
    JSContext* cx = core->getContext();
    if (!cx || !core->getGlobalObject()) return Size::ZERO;
    JS::RootedValue result(cx);
    bool answered = callWithTableAndIndex(table, idx, "tableCellSizeForIndex", &result);
    if (!answered) answered = callWithTable(table, "cellSizeForTable", &result);
    if (!answered) return Size::ZERO;
    JS::RootedObject global(cx, core->getGlobalObject());
    JSAutoRealm realm(cx, global);
    Size size;
    if (!jsval_to_ccsize(cx, result, &size)) {
      if (JS_IsExceptionPending(cx)) JS_ClearPendingException(cx);
      return Size::ZERO;
    }
    return size;
  }

  TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override {
    JSContext* cx = ScriptingCore::getInstance()->getContext();
    if (!cx) return nullptr;
    JS::RootedValue result(cx);
    if (!callWithTableAndIndex(table, idx, "tableCellAtIndex", &result)) return nullptr;
    // Typed: an object of another engine class must not pass for a cell.
    TableViewCell* cell = jsb_native_for_jsval<TableViewCell>(result);
    if (!cell) {
      scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), __LINE__,
                                     "JSB_TableViewDataSource::tableCellAtIndex", "Invalid Native Object");
      // Raised inside an engine call: reported here, so no exception is left for the caller.
      ScriptingCore::reportPendingException(cx);
    }
    return cell;
  }

  ssize_t numberOfCellsInTableView(TableView* table) override {
    JSContext* cx = ScriptingCore::getInstance()->getContext();
    if (!cx) return 0;
    JS::RootedValue result(cx);
    if (!callWithTable(table, "numberOfCellsInTableView", &result)) return 0;
    int count = 0;
    if (!jsval_to_int_storing(cx, result, &count)) count = 0;
    if (JS_IsExceptionPending(cx)) JS_ClearPendingException(cx);
    return count;
  }

 private:
  // Calls the data source's method with (table's script object, index); false when the table
  // has no proxy entry or the method is missing, or the call fails.
  bool callWithTableAndIndex(TableView* table, ssize_t idx, const char* name, JS::MutableHandleValue result) {
    return call(table, name, true, idx, result, false);
  }
  // The same with the table alone; true once the call has been made, whatever its outcome.
  bool callWithTable(TableView* table, const char* name, JS::MutableHandleValue result) {
    return call(table, name, false, 0, result, true);
  }
  bool call(TableView* table, const char* name, bool withIndex, ssize_t idx, JS::MutableHandleValue result,
            bool madeIsEnough) {
    JSContext* cx = ScriptingCore::getInstance()->getContext();
    JSObject* source = _scriptDataSource.get();
    if (!cx || !source) return false;
    if (!findProxyForNative(scripthost::nativeKey(table))) return false;
    JS::RootedObject obj(cx, source);
    JSAutoRealm realm(cx, obj);
    bool found = false;
    JS::RootedValue function(cx);
    if (!JS_HasProperty(cx, obj, name, &found) || !found || !JS_GetProperty(cx, obj, name, &function) ||
        function.isUndefined()) {
      if (JS_IsExceptionPending(cx)) ScriptingCore::reportPendingException(cx);
      return false;
    }
    JS::RootedValueArray<2> argv(cx);
    argv[0].set(scriptObjectOf(table));
    argv[1].setNumber(static_cast<double>(idx));
    const bool ok = JS_CallFunctionValue(cx, obj, function, JS::HandleValueArray::subarray(argv, 0, withIndex ? 2 : 1),
                                         result);
    if (!ok) {
      ScriptingCore::reportPendingException(cx);
      result.setUndefined();
    }
    return ok || madeIsEnough;
  }

  HeldObject _scriptDataSource;
};

class JSB_ControlButtonTarget;

namespace {
// Every target made and not removed, in creation order. Plain pointers: a target erases itself
// when it is destroyed.
std::vector<JSB_ControlButtonTarget*> g_targets;
}  // namespace

class JSB_ControlButtonTarget : public Ref {
 public:
  explicit JSB_ControlButtonTarget(Control* control) : _control(control) {}
  ~JSB_ControlButtonTarget() override { unlist(); }

  void bindTargetObject(JSObject* obj) { _targetObject.bind(obj, "JSB_ControlButtonTarget, target"); }
  void bindFunctionObject(JSObject* obj) { _callbackObject.bind(obj, "JSB_ControlButtonTarget, func"); }
  void setEventType(int events) { _eventType = events; }

  // A target of this control for the same script target, function and mask.
  bool matches(const Control* control, const JSObject* target, const JSObject* callback, int events) const {
    return _control == control && _targetObject.get() == target && _callbackObject.get() == callback &&
           _eventType == events;
  }
  void unlist() { g_targets.erase(std::remove(g_targets.begin(), g_targets.end(), this), g_targets.end()); }

  void onEvent(Ref* sender, Control::EventType event) {
    ScriptingCore* core = ScriptingCore::getInstance();
    JSContext* cx = core->getContext();
    if (!cx) return;
    if (!findProxyForNative(scripthost::nativeKey(sender))) {
      log("Failed to get proxy for control button");
      return;
    }
    // The function may remove this target: keep it for the call.
    retain();
    JSObject* target = _targetObject.get();
    JSObject* callback = _callbackObject.get();
    JS::RootedValue thisValue(cx, target ? JS::ObjectValue(*target) : JS::NullValue());
    JS::RootedValue function(cx, callback ? JS::ObjectValue(*callback) : JS::NullValue());
    JS::RootedValueArray<2> argv(cx);
    argv[0].set(scriptObjectOf(sender));
    argv[1].setInt32(static_cast<int>(event));
    JS::RootedValue result(cx);
    core->callFunctionValue(thisValue, function, argv, &result);
    release();
  }

 private:
  HeldObject _callbackObject;
  int _eventType = 1;
  HeldObject _targetObject;
  Control* _control;  // holds this target in its user-object array, so it outlives it
};

namespace {

// ---------------------------------------------------------------------------------------------
// Delegates and data sources.

// The table's user dictionary, made (and set) when the table has none. A user object of another
// kind (a scroll-view delegate set on the table) is kept in the new dictionary, as the view
// still points at it.
__Dictionary* tableDictionary(TableView* table) {
  Ref* user = table->getUserObject();
  if (auto* dict = dynamic_cast<__Dictionary*>(user)) return dict;
  auto* dict = __Dictionary::create();
  if (user) dict->setObject(user, kScrollDelegateKey);
  table->setUserObject(dict);
  return dict;
}

// Gives the table its new delegate or data source (install) and keeps it in the table's
// dictionary under key, dropping the caller's reference. The table calls the new one before the
// old one goes with its dictionary entry.
template <class Install>
void keepInTable(TableView* table, Ref* held, const char* key, Install install) {
  __Dictionary* dict = tableDictionary(table);
  dict->retain();
  install();
  dict->setObject(held, key);
  dict->release();
  held->release();
}

bool js_engine2d_extension_ScrollView_setDelegate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* view = nativeThis<ScrollView>(cx, args);
  if (!view) return bindingError(cx, __LINE__, __func__, "Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  auto* delegate = new JSB_ScrollViewDelegate();
  delegate->bindScriptDelegate(objectArg(args[0]));
  // A table view's user object is its dictionary: replacing it would destroy the data source and
  // table delegate the table still calls.
  if (auto* dict = dynamic_cast<__Dictionary*>(view->getUserObject())) {
    dict->setObject(delegate, kScrollDelegateKey);
  } else {
    view->setUserObject(delegate);
  }
  view->setDelegate(delegate);
  delegate->release();
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_extension_TableView_setDelegate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* table = nativeThis<TableView>(cx, args);
  if (!table) return bindingError(cx, __LINE__, __func__, "Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  auto* delegate = new JSB_TableViewDelegate();
  delegate->bindScriptDelegate(objectArg(args[0]));
  keepInTable(table, delegate, kDelegateKey, [&] { table->setDelegate(delegate); });
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_extension_TableView_setDataSource(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* table = nativeThis<TableView>(cx, args);
  if (!table) return bindingError(cx, __LINE__, __func__, "Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments");
  auto* source = new JSB_TableViewDataSource();
  source->bindScriptDataSource(objectArg(args[0]));
  keepInTable(table, source, kDataSourceKey, [&] { table->setDataSource(source); });
  args.rval().setUndefined();
  return true;
}

// The shared steps of cc.TableView.create and _init once the table has its data source: size,
// container, first load, and the user dictionary. False (reported) when the container or size
// check fails; the table then forgets the data source, which goes.
bool finishTable(JSContext* cx, const JS::CallArgs& args, TableView* table, JSB_TableViewDataSource* source,
                 bool sizeOk, const Size& size, const char* function) {
  if (args.length() == 2) {
    table->initWithViewSize(sizeOk ? size : Size::ZERO, nullptr);
  } else {
    JS::RootedValue third(cx, args[2]);
    Node* container = jsb_native_for_jsval<Node>(third);
    const char* problem = !container ? "Invalid Native Object" : !sizeOk ? "Error processing arguments" : nullptr;
    if (problem) {
      if (table->getDataSource() == source) table->setDataSource(nullptr);
      source->release();
      return bindingError(cx, __LINE__, function, problem);
    }
    table->initWithViewSize(size, container);
  }
  source->retain();  // the load's script calls may replace the data source
  table->reloadData();
  // The table's existing dictionary is kept: it may hold a delegate the table still calls.
  __Dictionary* dict = tableDictionary(table);
  if (table->getDataSource() == source) dict->setObject(source, kDataSourceKey);
  source->release();
  source->release();
  return true;
}

bool readTableArgs(JSContext* cx, const JS::CallArgs& args, JSB_TableViewDataSource** source, Size* size,
                   bool* sizeOk) {
  *source = new JSB_TableViewDataSource();
  (*source)->bindScriptDataSource(objectArg(args[0]));
  *sizeOk = jsval_to_ccsize(cx, args[1], size);
  if (!*sizeOk) {
    *size = Size::ZERO;
    if (JS_IsExceptionPending(cx)) JS_ClearPendingException(cx);
  }
  return true;
}

bool js_engine2d_extension_TableView_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 2 && argc != 3) return scripthost::throwError(cx, "wrong number of arguments");
  JSB_TableViewDataSource* source = nullptr;
  Size size;
  bool sizeOk = false;
  readTableArgs(cx, args, &source, &size, &sizeOk);
  auto* table = new TableView();
  table->autorelease();
  table->setDataSource(source);
  JSProxyEntry* proxy = jsb_proxy_for_native<TableView>(cx, table);
  JS::RootedValue result(cx, proxy && proxy->obj ? JS::ObjectValue(*proxy->obj) : JS::NullValue());
  if (!finishTable(cx, args, table, source, sizeOk, size, __func__)) return false;
  args.rval().set(result);
  return true;
}

bool js_engine2d_extension_TableView_init(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* table = nativeThis<TableView>(cx, args);
  if (!table) return bindingError(cx, __LINE__, __func__, "Invalid Native Object");
  if (argc != 2 && argc != 3) return scripthost::throwError(cx, "wrong number of arguments");
  JSB_TableViewDataSource* source = new JSB_TableViewDataSource();
  source->bindScriptDataSource(objectArg(args[0]));
  // The old source stays in the dictionary (alive) until the new one replaces it there.
  table->setDataSource(source);
  Size size;
  bool sizeOk = jsval_to_ccsize(cx, args[1], &size);
  if (!sizeOk) {
    size = Size::ZERO;
    if (JS_IsExceptionPending(cx)) JS_ClearPendingException(cx);
  }
  if (!finishTable(cx, args, table, source, sizeOk, size, __func__)) return false;
  args.rval().setUndefined();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Control targets.

bool readControlArgs(JSContext* cx, const JS::CallArgs& args, Control** control, int* events, const char* function) {
  *control = nativeThis<Control>(cx, args);
  if (!*control) return bindingError(cx, __LINE__, function, "Invalid Native Object");
  if (args.length() != 3)
    return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), 3);
  int32_t mask = 0;
  if (!jsval_to_int32(cx, args[2], &mask)) return bindingError(cx, __LINE__, function, "Error processing control event");
  *events = mask;
  return true;
}

JSB_ControlButtonTarget* findTarget(Control* control, JSObject* target, JSObject* callback, int events) {
  for (JSB_ControlButtonTarget* candidate : g_targets)
    if (candidate->matches(control, target, callback, events)) return candidate;
  return nullptr;
}

bool js_engine2d_extension_Control_addTargetWithActionForControlEvents(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Control* control = nullptr;
  int events = 0;
  if (!readControlArgs(cx, args, &control, &events, __func__)) return false;
  JSObject* targetObj = objectArg(args[0]);
  JSObject* callbackObj = objectArg(args[1]);
  args.rval().setUndefined();
  // Once per control, target, function and mask.
  if (findTarget(control, targetObj, callbackObj, events)) return true;
  auto* target = new JSB_ControlButtonTarget(control);
  target->bindTargetObject(targetObj);
  target->bindFunctionObject(callbackObj);
  target->setEventType(events);
  auto* array = dynamic_cast<__Array*>(control->getUserObject());
  if (!array) {
    array = __Array::create();
    // Whatever the control held before stays alive with the targets.
    if (control->getUserObject()) array->addObject(control->getUserObject());
    control->setUserObject(array);
  }
  array->addObject(target);
  target->release();
  control->addTargetWithActionForControlEvents(
      target, static_cast<Control::Handler>(&JSB_ControlButtonTarget::onEvent), static_cast<Control::EventType>(events));
  g_targets.push_back(target);
  return true;
}

bool js_engine2d_extension_Control_removeTargetWithActionForControlEvents(JSContext* cx, unsigned argc,
                                                                          JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Control* control = nullptr;
  int events = 0;
  if (!readControlArgs(cx, args, &control, &events, __func__)) return false;
  JSB_ControlButtonTarget* target = findTarget(control, objectArg(args[0]), objectArg(args[1]), events);
  // Nothing registered for these: the engine is not asked, as a null target would make it drop
  // every script target of the events.
  if (!target) return true;
  target->unlist();
  control->removeTargetWithActionForControlEvents(
      target, static_cast<Control::Handler>(&JSB_ControlButtonTarget::onEvent), static_cast<Control::EventType>(events));
  return true;
}

// ---------------------------------------------------------------------------------------------
// retain and release of the asset classes. A release undoes one script retain only: the engine
// (or the autorelease pool) owns the other references, and releasing those from script would
// destroy an object the engine still uses. The counts are the ones every engine class shares.
template <class T>
bool js_retain(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  T* native = nativeThis<T>(cx, args);
  if (!native) return scripthost::throwError(cx, "Invalid Native Object.");
  jsb::scriptRetain(native);
  return true;
}

template <class T>
bool js_release(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  T* native = nativeThis<T>(cx, args);
  if (!native) return scripthost::throwError(cx, "Invalid Native Object.");
  if (!jsb::scriptRelease(native)) log("release without a matching retain ignored");
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Remote images: the engine's loader does the transfers, the decoding and the texture; a request
// here holds the script's callback and `this` (rooted) until the loader is done with it.

class RemoteImageRequest;

namespace {
// Requests made under the running context. Engine thread only; emptied when the context closes,
// so a request completing after a shutdown or restart calls nothing (and the loader caches
// nothing for it).
std::unordered_set<RemoteImageRequest*> g_liveRequests;
std::size_t g_requestCount = 0;  // engine thread only
}  // namespace

class RemoteImageRequest : protected Ref {
 public:
  RemoteImageRequest(JS::HandleObject thisObject, const std::string& url, JS::HandleValue callback) : _url(url) {
    _callbackValue = callback;
    _thisObject = thisObject;
    scripthost::addNamedValueRoot(&_callbackValue, "RemoteImageRequest, callback");
    scripthost::addNamedObjectRoot(&_thisObject, "RemoteImageRequest, this");
    g_liveRequests.insert(this);
    ++g_requestCount;
  }
  ~RemoteImageRequest() override {
    scripthost::removeValueRoot(&_callbackValue);
    scripthost::removeObjectRoot(&_thisObject);
    g_liveRequests.erase(this);
    --g_requestCount;
  }

  // Engine thread. The loader's completion owns the request: run or dropped unrun, it lets go of
  // it on this thread.
  void start() {
    struct Owned {
      RemoteImageRequest* request;
      ~Owned() { request->release(); }
    };
    std::shared_ptr<Owned> owned(new Owned{this});  // made in place: a temporary would release
    network::RemoteImages::instance().load(
        _url, [owned](network::RemoteImages::Outcome outcome, Texture2D* texture) {
          RemoteImageRequest* request = owned->request;
          if (!g_liveRequests.count(request)) return;  // made under a context that is gone
          if (outcome == network::RemoteImages::Outcome::kFailed) {
            request->handleDownloadError();
          } else {
            request->handleDownloadSuccess(texture);
          }
        });
  }

 private:
  void handleDownloadSuccess(Texture2D* texture) {
    ScriptingCore* core = ScriptingCore::getInstance();
    JSContext* cx = core->getContext();
    if (!cx || !core->getGlobalObject()) return;
    JS::RootedObject global(cx, core->getGlobalObject());
    JS::RootedObject scope(cx, _thisObject ? _thisObject.get() : global.get());
    JSAutoRealm realm(cx, scope);
    JS::RootedValueArray<2> argv(cx);
    argv[0].setBoolean(texture != nullptr);
    argv[1].set(texture ? jsb_jsval_for_native<Texture2D>(cx, texture) : JS::NullValue());
    callBack(cx, global, argv);
  }

  void handleDownloadError() {
    ScriptingCore* core = ScriptingCore::getInstance();
    JSContext* cx = core->getContext();
    if (!cx || !core->getGlobalObject()) return;
    JS::RootedObject global(cx, core->getGlobalObject());
    JS::RootedObject scope(cx, _thisObject ? _thisObject.get() : global.get());
    JSAutoRealm realm(cx, scope);
    JS::RootedValueArray<1> argv(cx);
    argv[0].setBoolean(false);
    callBack(cx, global, argv);
  }

  void callBack(JSContext* cx, JS::HandleObject global, const JS::HandleValueArray& args) {
    if (_callbackValue.get().isNull()) return;
    JS::RootedValue callback(cx, _callbackValue);
    JS::RootedValue result(cx);
    if (!JS_CallFunctionValue(cx, global, callback, args, &result)) ScriptingCore::reportPendingException(cx);
  }

  std::string _url;
  JS::Heap<JS::Value> _callbackValue;
  JS::Heap<JSObject*> _thisObject;
};

namespace {

bool js_load_remote_image(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 2) return scripthost::throwError(cx, "js_load_remote_image : wrong number of arguments");
  std::string url;
  if (!jsval_to_std_string(cx, args[0], &url)) return bindingError(cx, __LINE__, __func__, "Error processing arguments");
  JS::RootedObject thisObj(cx);
  if (args.thisv().isObject()) {
    thisObj = &args.thisv().toObject();
  } else if (!args.computeThis(cx, &thisObj)) {
    return false;
  }
  auto* request = new RemoteImageRequest(thisObj, url, args[1]);
  request->start();
  args.rval().setUndefined();
  return true;
}

void forgetRequests(JSContext*) {
  // The loads end with the context; each request still completes, and calls nothing.
  g_liveRequests.clear();
  network::RemoteImages::instance().cancelAll();
}

template <class T>
void defineOn(JSContext* cx, const char* name, JSNative native, unsigned nargs) {
  if (!JS_IsExceptionPending(cx)) jsb::defineOnBoundClass<T>(cx, true, name, native, nargs);
}

}  // namespace

namespace jsbextension {
std::size_t remoteImageRequestCount() { return g_requestCount; }
RemoteImageLimits remoteImageLimits() {
  const network::RemoteImages::Limits limits = network::RemoteImages::instance().limits();
  return RemoteImageLimits{limits.transfers, limits.waiting, limits.perHost};
}
void setRemoteImageLimits(const RemoteImageLimits& limits) {
  network::RemoteImages::instance().setLimits({limits.transfers, limits.perHost, limits.waiting});
}
std::size_t controlTargetCount() { return g_targets.size(); }
}  // namespace jsbextension

void jsb_register_extension_manual(JSContext* cx, JS::HandleObject global) {
  scripthost::addContextClosingHook(&forgetRequests);
  JS::RootedObject cc(cx);
  if (!getOrCreateNamespaceObject(cx, global, "cc", &cc)) return;
  defineOn<AssetsManager>(cx, "retain", &js_retain<AssetsManager>, 0);
  defineOn<AssetsManager>(cx, "release", &js_release<AssetsManager>, 0);
  defineOn<Manifest>(cx, "retain", &js_retain<Manifest>, 0);
  defineOn<Manifest>(cx, "release", &js_release<Manifest>, 0);
  defineOn<ScrollView>(cx, "setDelegate", &js_engine2d_extension_ScrollView_setDelegate, 1);
  defineOn<TableView>(cx, "setDelegate", &js_engine2d_extension_TableView_setDelegate, 1);
  defineOn<TableView>(cx, "setDataSource", &js_engine2d_extension_TableView_setDataSource, 1);
  defineOn<TableView>(cx, "_init", &js_engine2d_extension_TableView_init, 1);
  defineOn<Control>(cx, "addTargetWithActionForControlEvents",
                    &js_engine2d_extension_Control_addTargetWithActionForControlEvents, 3);
  defineOn<Control>(cx, "removeTargetWithActionForControlEvents",
                    &js_engine2d_extension_Control_removeTargetWithActionForControlEvents, 3);
  JS::RootedValue tableClass(cx);
  if (JS_GetProperty(cx, cc, "TableView", &tableClass) && tableClass.isObject()) {
    JS::RootedObject ctor(cx, &tableClass.toObject());
    scripthost::defineHeldFunction(cx, ctor, "create", &js_engine2d_extension_TableView_create, 3, jsb::kStaticAttrs);
  }
  JS::RootedObject jsbNamespace(cx);
  if (!getOrCreateNamespaceObject(cx, global, "jsb", &jsbNamespace)) return;
  scripthost::defineHeldFunction(cx, jsbNamespace, "loadRemoteImg", &js_load_remote_image, 2, jsb::kStaticAttrs);
}
