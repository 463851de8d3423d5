// Widget listeners and layout margins. A one-argument listener hands the widget a callable that
// holds the script function (this = the widget's script object); a two-argument one hands it a
// wrapper as target, kept in the widget's "JSB_Callbacks" component so that the widget owns it
// and a later registration of the same kind releases it.
#include "manual/ui/jsb_engine2d_ui_manual.h"

#include <atomic>
#include <memory>
#include <typeinfo>

#include <js/Conversions.h>  // JS::ToBoolean, JS::ToNumber

#include "bindings/jsb_binder.h"
#include "engine/ui/UIWidget.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

using namespace engine2d;
using namespace engine2d::ui;

namespace {

// Counts of live JSStudioEventListenerWrapper and JSB_EditBoxDelegate objects. Each constructor
// adds one and each destructor takes one away, and liveCount reads the count; being atomic, a read
// never sees a half-written value.
std::atomic<std::size_t> liveWrappers{0};
std::atomic<std::size_t> liveEditBoxDelegates{0};

// The widget's own script object for `this`; null when it has no native widget of class W.
template <class W>
W* widgetOf(JSContext* cx, const JS::CallArgs& args, JS::MutableHandleObject thisObj) {
  // An object `this` is used as it stands. Any other `this` goes through computeThis, and if that
  // fails its exception stays pending and the function returns null.
  if (!args.thisv().isObject()) {
    if (!args.computeThis(cx, thisObj)) return nullptr;
  } else {
    thisObj.set(&args.thisv().toObject());
  }
  // Both a null thisObj and an object with no native of class W give null, which every caller
  // reports through invalidNative.
  return thisObj ? jsb::nativeOf<W>(thisObj) : nullptr;
}

// Reports "Invalid Native Object" with this file's path and the given native's name. __LINE__ is
// this line for every caller, so only the name tells which native failed.
bool invalidNative(JSContext* cx, const char* function) {
  return scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), __LINE__, function,
                                        "Invalid Native Object");
}

// The body of a function-style listener: (sender's script object, event type).
void callListener(JSFunctionWrapper& wrapper, Ref* sender, int type) {
  // Nothing is called when the scripting core has no context or no global; otherwise the call runs
  // inside the global's realm.
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  JS::RootedValueArray<2> argv(cx);
  // The sender goes in as its script object and the engine's event enum as a plain int, so a
  // listener receives (sender object, type number).
  argv[0].set(jsb_jsval_for_native<Ref>(cx, sender));
  argv[1].setInt32(type);
  JS::RootedValue result(cx);
  // A throwing listener is reported through reportPendingException; the engine's caller gets
  // nothing back either way.
  if (!wrapper.call(2, argv.begin(), &result)) ScriptingCore::reportPendingException(cx);
}

// One listener kind: its widget class, the engine's two registrations, the dictionary key and the
// native's name for the error line.
template <class W, class E, void (W::*Function)(const std::function<void(Ref*, E)>&),
          void (W::*Target)(Ref*, SEL_WidgetEvent)>
bool addListener(JSContext* cx, unsigned argc, JS::Value* vp, const char* key, const char* name) {
  // Shared by every listener kind below: it checks the native, then picks the registration form by
  // argument count.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject thisObj(cx);
  W* widget = widgetOf<W>(cx, args, &thisObj);
  if (!widget) return invalidNative(cx, name);
  // One argument: the function is wrapped with the widget's own script object as this. The
  // shared_ptr lets every copy the engine makes of the std::function use one wrapper, which is
  // freed with the last copy.
  if (argc == 1) {
    auto wrapper = std::make_shared<JSFunctionWrapper>(cx, thisObj, args[0]);
    (widget->*Function)([wrapper](Ref* sender, E type) { callListener(*wrapper, sender, static_cast<int>(type)); });
    args.rval().setUndefined();
    return true;
  }
  // Two arguments: (function, target). The wrapper itself becomes the engine's target, and
  // onWidgetEvent is its selector.
  if (argc == 2) {
    auto* wrapper = new JSStudioEventListenerWrapper();
    // autorelease gives up the creation reference when the pool drains, which leaves the
    // component's dictionary as the wrapper's owner.
    wrapper->autorelease();
    // One component per widget: it is made on the first two-argument registration and found again
    // afterwards by NAME.
    auto* component = dynamic_cast<CallbacksComponent*>(widget->getComponent(CallbacksComponent::NAME));
    if (!component) {
      component = new CallbacksComponent();
      component->autorelease();
      widget->addComponent(component);
    }
    // Each kind has its own key, so registering the same kind again overwrites only that kind's
    // entry. For example, a new slider listener replaces the old slider wrapper and leaves a touch
    // wrapper in place.
    component->callbacks()->setObject(wrapper, key);
    wrapper->bindFunctionValue(args[0]);
    wrapper->bindTarget(args[1]);
    (widget->*Target)(wrapper, static_cast<SEL_WidgetEvent>(&JSStudioEventListenerWrapper::onWidgetEvent));
    args.rval().setUndefined();
    return true;
  }
  // Any argument count other than one or two throws.
  return scripthost::throwError(cx, "Invalid number of arguments");
}

// The same member name is given twice. The template parameter types pick the std::function
// overload for Function and the (Ref*, SEL_WidgetEvent) overload for Target.
bool js_engine2d_UIWidget_addTouchEventListener(JSContext* cx, unsigned argc, JS::Value* vp) {
  return addListener<Widget, Widget::TouchEventType, &Widget::addTouchEventListener, &Widget::addTouchEventListener>(
      cx, argc, vp, "widgetTouchEvent", __func__);
}
bool js_engine2d_UICheckBox_addEventListener(JSContext* cx, unsigned argc, JS::Value* vp) {
  return addListener<CheckBox, CheckBox::EventType, &CheckBox::addEventListener, &CheckBox::addEventListenerCheckBox>(
      cx, argc, vp, "checkBoxEventListener", __func__);
}
bool js_engine2d_UISlider_addEventListener(JSContext* cx, unsigned argc, JS::Value* vp) {
  return addListener<Slider, Slider::EventType, &Slider::addEventListener, &Slider::addEventListenerSlider>(
      cx, argc, vp, "sliderEventListener", __func__);
}
bool js_engine2d_UITextField_addEventListener(JSContext* cx, unsigned argc, JS::Value* vp) {
  return addListener<TextField, TextField::EventType, &TextField::addEventListener,
                     &TextField::addEventListenerTextField>(cx, argc, vp, "textfieldEventListener", __func__);
}
bool js_engine2d_UIPageView_addEventListener(JSContext* cx, unsigned argc, JS::Value* vp) {
  return addListener<PageView, PageView::EventType, &PageView::addEventListener, &PageView::addEventListenerPageView>(
      cx, argc, vp, "pageViewEventListener", __func__);
}
bool js_engine2d_UIScrollView_addEventListener(JSContext* cx, unsigned argc, JS::Value* vp) {
  return addListener<ScrollView, ScrollView::EventType, &ScrollView::addEventListener,
                     &ScrollView::addEventListenerScrollView>(cx, argc, vp, "scrollViewEventListener", __func__);
}
bool js_engine2d_UIListView_addEventListener(JSContext* cx, unsigned argc, JS::Value* vp) {
  // The cast names the ListViewCallback overload among ListView's addEventListener overloads, so
  // Function binds to the right one.
  return addListener<ListView, ListView::EventType,
                     static_cast<void (ListView::*)(const ListView::ListViewCallback&)>(&ListView::addEventListener),
                     &ListView::addEventListenerListView>(cx, argc, vp, "listViewEventListener", __func__);
}

// Takes either {left, top, right, bottom} or four numbers in that order. For example,
// setMargin({left: 5, bottom: 2}) gives Margin(5, 0, 0, 2), and setMargin(1, 2, 3, 4) gives left
// 1, top 2, right 3, bottom 4.
bool js_engine2d_LayoutParameter_setMargin(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject thisObj(cx);
  // widgetOf only looks up this's LayoutParameter native here; no widget is involved.
  LayoutParameter* parameter = widgetOf<LayoutParameter>(cx, args, &thisObj);
  if (!parameter) return invalidNative(cx, __func__);
  double values[4] = {0, 0, 0, 0};
  if (argc == 1) {
    if (!args[0].isObject())
      return scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), __LINE__, __func__,
                                            "js_engine2d_LayoutParameter_setMargin : Error processing arguments");
    JS::RootedObject margin(cx, &args[0].toObject());
    static const char* const names[4] = {"left", "top", "right", "bottom"};
    JS::RootedValue v(cx);
    for (int i = 0; i < 4; ++i) {
      // A getter that throws, or a value ToNumber cannot convert, returns false with its exception
      // pending and leaves the margin unchanged.
      if (!JS_GetProperty(cx, margin, names[i], &v)) return false;
      if (v.isUndefined()) continue;  // a missing side counts as 0
      if (!JS::ToNumber(cx, v, &values[i])) return false;
    }
  } else if (argc == 4) {
    for (unsigned i = 0; i < 4; ++i)
      if (!JS::ToNumber(cx, args[i], &values[i])) return false;
  } else {
    return scripthost::throwError(cx, "Invalid number of arguments");
  }
  // The doubles are narrowed to float for Margin only after all four have converted.
  parameter->setMargin(Margin(static_cast<float>(values[0]), static_cast<float>(values[1]),
                              static_cast<float>(values[2]), static_cast<float>(values[3])));
  args.rval().setUndefined();
  return true;
}

// Each call builds a fresh plain object, so writing to it does not change the parameter; only
// setMargin does.
bool js_engine2d_LayoutParameter_getMargin(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject thisObj(cx);
  LayoutParameter* parameter = widgetOf<LayoutParameter>(cx, args, &thisObj);
  if (!parameter) return invalidNative(cx, __func__);
  if (argc != 0) return scripthost::throwError(cx, "Invalid number of arguments");
  JS::RootedObject margin(cx, JS_NewPlainObject(cx));
  if (!margin) return false;
  const Margin& m = parameter->getMargin();
  // Permanent properties cannot be deleted from the returned object, but they can still be
  // written.
  const unsigned attrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;
  if (!JS_DefineProperty(cx, margin, "left", static_cast<double>(m.left), attrs) ||
      !JS_DefineProperty(cx, margin, "top", static_cast<double>(m.top), attrs) ||
      !JS_DefineProperty(cx, margin, "right", static_cast<double>(m.right), attrs) ||
      !JS_DefineProperty(cx, margin, "bottom", static_cast<double>(m.bottom), attrs))
    return false;
  args.rval().setObject(*margin);
  return true;
}

bool js_engine2d_CCEditBox_setDelegate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject thisObj(cx);
  EditBox* editBox = widgetOf<EditBox>(cx, args, &thisObj);
  if (!editBox) return invalidNative(cx, __func__);
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  // Every delegate call is made on the object.
  if (!args[0].isObject())
    return scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), __LINE__, __func__,
                                          "Error processing arguments");
  // Each call makes a new delegate, even when the same script object is passed again.
  auto* delegate = new JSB_EditBoxDelegate();
  delegate->bindScriptDelegate(&args[0].toObject());
  editBox->setUserObject(delegate);
  // The box holds its own reference: a later setDelegate, even from inside one of this
  // delegate's calls, replaces the user object without freeing the delegate under the box.
  editBox->setDelegate(delegate);
  // Drops the reference taken by new, leaving the delegate to the holds the edit box keeps.
  delegate->release();
  args.rval().setUndefined();
  return true;
}

// Adds a native method to the prototype of T's registered script class, so every script object of
// T and its subclasses has it. nargs becomes the function's length.
template <class T>
void define(JSContext* cx, const char* name, JSNative native, unsigned nargs) {
  JSTypeClass* type = jsb_find_type_class(typeid(T).name());
  // A class that is not registered, or has no prototype, is skipped without any error.
  if (!type || !type->proto) return;
  JS::RootedObject proto(cx, type->proto);
  // A failed definition leaves the member out; the others still go in.
  if (!scripthost::defineHeldFunction(cx, proto, name, native, nargs, JSPROP_ENUMERATE | JSPROP_PERMANENT))
    JS_ClearPendingException(cx);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
const std::string CallbacksComponent::NAME = "JSB_Callbacks";

// Setting the name here is what lets getComponent(NAME) in addListener find this component on
// later registrations.
CallbacksComponent::CallbacksComponent() : _callbacks(new __Dictionary()) { setName(NAME); }

// Releases the dictionary made in the constructor; wrappers with no other holder go with it.
CallbacksComponent::~CallbacksComponent() { _callbacks->release(); }

JSStudioEventListenerWrapper::JSStudioEventListenerWrapper() { ++liveWrappers; }

JSStudioEventListenerWrapper::~JSStudioEventListenerWrapper() {
  // Removes the second root only when bindTarget added one.
  if (_extraThisRoot) scripthost::removeObjectRoot(&_extraThis);
  --liveWrappers;
}

std::size_t JSStudioEventListenerWrapper::liveCount() { return liveWrappers; }

void JSStudioEventListenerWrapper::bindTarget(JS::HandleValue value) {
  bindThisValue(value);
  // The root is added at most once per wrapper. It is added only for an object target that
  // findProxyForJSObject maps to no native; a primitive target, or a native's script object, is
  // bound without it.
  if (!_extraThisRoot && value.isObject() && !findProxyForJSObject(&value.toObject())) {
    _extraThis = &value.toObject();
    scripthost::addNamedObjectRoot(&_extraThis, "JSStudioEventListenerWrapper_this");
    _extraThisRoot = true;
  }
}

void JSStudioEventListenerWrapper::onWidgetEvent(Ref* sender, int type) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  // A target that is not an object gives the call a null `this`.
  JS::RootedObject thisObj(cx, thisValue().isObject() ? &thisValue().toObject() : nullptr);
  JS::RootedValueArray<2> argv(cx);
  argv[0].set(jsb_jsval_for_native<Ref>(cx, sender));
  argv[1].setInt32(type);
  JS::RootedValue fn(cx, functionValue());
  // With no bound function the event is dropped before anything is called.
  if (fn.isNullOrUndefined()) return;
  // Keep the wrapper while its function runs: the function may register a replacement.
  retain();
  JS::RootedValue result(cx);
  // An exception left here would stay pending into the engine's next script call.
  if (!JS_CallFunctionValue(cx, thisObj, fn, argv, &result)) ScriptingCore::reportPendingException(cx);
  release();
}

JSB_EditBoxDelegate::JSB_EditBoxDelegate() { ++liveEditBoxDelegates; }

JSB_EditBoxDelegate::~JSB_EditBoxDelegate() {
  if (_delegate) scripthost::removeObjectRoot(&_delegate);
  --liveEditBoxDelegates;
}

std::size_t JSB_EditBoxDelegate::liveCount() { return liveEditBoxDelegates; }

void JSB_EditBoxDelegate::bindScriptDelegate(JSObject* obj) {
  // The old slot is unrooted before it is overwritten, so at most one root ever covers _delegate.
  // Passing null leaves it unrooted, and call then does nothing.
  if (_delegate) scripthost::removeObjectRoot(&_delegate);
  _delegate = obj;
  // Rooted whatever its kind: a node's own root goes with its native, while the box may still
  // call the object; the root also keeps this slot current when the collector moves the object.
  if (obj) scripthost::addNamedObjectRoot(&_delegate, "EditBoxDelegate");
}

void JSB_EditBoxDelegate::call(EditBox* editBox, const char* name, const std::string* text) {
  // The edit box must have a script object through its proxy; that object becomes the method's
  // first argument.
  JSProxyEntry* proxy = findProxyForNative(static_cast<Ref*>(editBox));
  if (!proxy || !_delegate) return;
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  JS::RootedValueArray<2> argv(cx);
  argv[0].set(proxy->obj ? JS::ObjectValue(*proxy->obj) : JS::NullValue());
  // Only editBoxTextChanged passes text. For example, a text change to "ab" calls
  // delegate.editBoxTextChanged(boxObject, "ab"), while editBoxReturn passes just boxObject,
  // because subarray takes one value instead of two.
  if (text) argv[1].set(std_string_to_jsval(cx, *text));
  JS::RootedValue owner(cx, JS::ObjectValue(*_delegate));
  // A missing method calls nothing; the outcome is not the engine's concern.
  core->callOwnerFunction(owner, name, JS::HandleValueArray::subarray(argv, 0, text ? 2 : 1));
}

// Each of the four edit box events calls the script method of its own name through call.
void JSB_EditBoxDelegate::editBoxEditingDidBegin(EditBox* editBox) { call(editBox, "editBoxEditingDidBegin", nullptr); }
void JSB_EditBoxDelegate::editBoxEditingDidEnd(EditBox* editBox) { call(editBox, "editBoxEditingDidEnd", nullptr); }
void JSB_EditBoxDelegate::editBoxTextChanged(EditBox* editBox, const std::string& text) {
  call(editBox, "editBoxTextChanged", &text);
}
void JSB_EditBoxDelegate::editBoxReturn(EditBox* editBox) { call(editBox, "editBoxReturn", nullptr); }

// Puts the hand-written natives on the registered prototypes. The 2 given for each listener is the
// function length matching its two-argument form, and global is not used.
void jsb_register_ui_manual(JSContext* cx, JS::HandleObject global) {
  (void)global;
  define<Widget>(cx, "addTouchEventListener", js_engine2d_UIWidget_addTouchEventListener, 2);
  define<CheckBox>(cx, "addEventListener", js_engine2d_UICheckBox_addEventListener, 2);
  define<Slider>(cx, "addEventListener", js_engine2d_UISlider_addEventListener, 2);
  define<TextField>(cx, "addEventListener", js_engine2d_UITextField_addEventListener, 2);
  define<PageView>(cx, "addEventListener", js_engine2d_UIPageView_addEventListener, 2);
  define<ScrollView>(cx, "addEventListener", js_engine2d_UIScrollView_addEventListener, 2);
  define<ListView>(cx, "addEventListener", js_engine2d_UIListView_addEventListener, 2);
  define<LayoutParameter>(cx, "setMargin", js_engine2d_LayoutParameter_setMargin, 1);
  define<LayoutParameter>(cx, "getMargin", js_engine2d_LayoutParameter_getMargin, 0);
  define<EditBox>(cx, "setDelegate", js_engine2d_CCEditBox_setDelegate, 1);
}
