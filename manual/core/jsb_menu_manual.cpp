// Menu items made from scripts: the creators keep the callback and its `this` in the item's
// reserved slots 0 and 1, setCallback gives the engine a callable of a script function, and
// menus are made from any number of items and laid out by rows or columns.
#include "manual/core/jsb_menu_manual.h"

#include <memory>

#include <js/CallAndConstruct.h>  // JS::IsCallable
#include <js/PropertyAndElement.h>

#include "bindings/jsb_binder.h"
#include "engine/Menu.h"
#include "engine/MenuItem.h"
#include "manual/ScriptingCore.h"
#include "manual/js_container_conversions.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"

namespace {

using namespace engine2d;


// The engine object of class T behind a value (checked before any cast), or null.
template <class T>
T* nativeOfValue(JS::HandleValue v) {
  // Numbers, strings, null and undefined give null without nativeOf being called, so callers can
  // treat every non-object argument as an invalid native object.
  return v.isObject() ? jsb::nativeOf<T>(&v.toObject()) : nullptr;
}

// An undefined value is skipped rather than stored, so a slot keeps whatever it already held. Slot
// 0 holds the callback and slot 1 holds its `this`.
void storeMenuItemCallback(JS::HandleObject obj, JS::HandleValue callback, JS::HandleValue thisValue) {
  if (!callback.isUndefined()) ScriptingCore::storeReservedSlot(0, obj, callback);
  if (!thisValue.isUndefined()) ScriptingCore::storeReservedSlot(1, obj, thisValue);
}

// The item's script object (made on first request) with the callback and this stored on it.
template <class T>
bool answerItem(JSContext* cx, const JS::CallArgs& args, T* item, JS::HandleValue callback, JS::HandleValue thisValue) {
  // Answers null rather than throwing if the engine returned no item or the item has no script
  // object. In that case nothing is stored.
  JSProxyEntry* proxy = item ? jsb_proxy_for_native<T>(cx, item) : nullptr;
  if (!proxy || !proxy->obj) {
    args.rval().setNull();
    return true;
  }
  JS::RootedObject obj(cx, proxy->obj);
  storeMenuItemCallback(obj, callback, thisValue);
  args.rval().setObject(*obj);
  return true;
}

}  // namespace

// The first argument is the callback. `this` is taken only when there are exactly two arguments.
// With three, the third is ignored and no `this` is stored.
bool js_engine2d_CCMenuItem_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc == 0) return scripthost::throwError(cx, "wrong number of arguments");
  JS::RootedValue thisValue(cx, argc == 2 ? args[1] : JS::UndefinedValue());
  return answerItem(cx, args, MenuItem::create(), args[0], thisValue);
}

namespace {

// The callback and this of the creators whose first argument is the item's content.
void trailingCallback(const JS::CallArgs& args, JS::MutableHandleValue callback, JS::MutableHandleValue thisValue) {
  // Two arguments give a callback only, three give a callback and `this`. Callers refuse more than
  // three before calling this.
  if (args.length() >= 2) callback.set(args[1]);
  if (args.length() == 3) thisValue.set(args[2]);
}

}  // namespace

bool js_engine2d_CCMenuItemFont_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc < 1 || argc > 3)
    return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d or %d or %d", argc, 1, 2, 3);
  JSStringWrapper text(args[0], cx);
  JS::RootedValue callback(cx), thisValue(cx);
  trailingCallback(args, &callback, &thisValue);
  return answerItem(cx, args, MenuItemFont::create(text.get()), callback, thisValue);
}


bool js_engine2d_CCMenuItemLabel_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc < 1 || argc > 3)
    return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d or %d or %d", argc, 1, 2, 3);
  Node* label = nativeOfValue<Node>(args[0]);
  if (!label) return scripthost::throwError(cx, "Invalid Native Object");
  JS::RootedValue callback(cx), thisValue(cx);
  trailingCallback(args, &callback, &thisValue);
  return answerItem(cx, args, MenuItemLabel::create(label), callback, thisValue);
}


// The arguments are text, character map, width, height and start, with an optional callback sixth
// and `this` seventh. Any arguments after the seventh are ignored.
bool js_engine2d_CCMenuItemAtlasFont_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc < 5) return scripthost::throwError(cx, "wrong number of arguments");
  JSStringWrapper text(args[0], cx);
  JSStringWrapper charMap(args[1], cx);
  int32_t width, height, start;
  if (!jsval_to_int32(cx, args[2], &width) || !jsval_to_int32(cx, args[3], &height) ||
      !jsval_to_int32(cx, args[4], &start))
    return JSB_BINDING_ERROR(cx, "Error processing arguments");
  JS::RootedValue callback(cx), thisValue(cx);
  if (argc >= 6) callback.set(args[5]);
  if (argc == 7) thisValue.set(args[6]);
  // start arrives as an int32 and is narrowed to char, so only values in char range keep their
  // number.
  return answerItem(cx, args,
                    MenuItemAtlasFont::create(text.get(), charMap.get(), width, height, static_cast<char>(start)),
                    callback, thisValue);
}


// The third argument is either the callback or the disabled image. For (normal, selected, fn,
// obj), fn is the callback and obj is `this`. For (normal, selected, disabled, fn, obj), the
// callback moves to the fourth place.
bool js_engine2d_CCMenuItemSprite_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc < 2 || argc > 5) return scripthost::throwError(cx, "Invalid number of arguments. Expecting: 2 <= args <= 5");
  // Images are nodes: an object of any other class is refused before any cast.
  Node* normal = nativeOfValue<Node>(args[0]);
  Node* selected = nativeOfValue<Node>(args[1]);
  if (!normal || !selected) return scripthost::throwError(cx, "Invalid Native Object");
  Node* disabled = nullptr;
  JS::RootedValue callback(cx), thisValue(cx);
  if (argc >= 3) {
    if (args[2].isObject() && JS_ObjectIsFunction(&args[2].toObject())) {
      callback.set(args[2]);
      if (argc == 4) thisValue.set(args[3]);
    } else {
      disabled = nativeOfValue<Node>(args[2]);
      if (!disabled) return scripthost::throwError(cx, "Invalid Native Object");
      if (argc >= 4) callback.set(args[3]);
      if (argc == 5) thisValue.set(args[4]);
    }
  }
  return answerItem(cx, args, MenuItemSprite::create(normal, selected, disabled), callback, thisValue);
}


// Every argument must be a menu item and is added in order. No callback is stored on the toggle
// here.
bool js_engine2d_CCMenuItemToggle_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc == 0) return scripthost::throwError(cx, "wrong number of arguments");
  MenuItemToggle* toggle = MenuItemToggle::create();
  for (unsigned i = 0; i < argc; ++i) {
    MenuItem* item = nativeOfValue<MenuItem>(args[i]);
    if (!item) return scripthost::throwError(cx, "Invalid Native Object");
    toggle->addSubItem(item);
  }
  // Selects the first sub-item once they are all added, so a new toggle shows its first item.
  toggle->setSelectedIndex(0);
  args.rval().set(jsb_jsval_for_native<MenuItemToggle>(cx, toggle));
  return true;
}


// With no arguments the menu is empty. Otherwise every argument is checked before the menu is
// made, so one bad argument throws and no menu is created. A null menu reaches the script as null.
bool js_engine2d_CCMenu_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Menu* menu = nullptr;
  if (argc == 0) {
    menu = Menu::create();
  } else {
    Vector<MenuItem*> items;
    for (unsigned i = 0; i < argc; ++i) {
      MenuItem* item = nativeOfValue<MenuItem>(args[i]);
      if (!item) return scripthost::throwError(cx, "Invalid Native Object");
      items.pushBack(item);
    }
    menu = Menu::createWithArray(items);
  }
  args.rval().set(menu ? jsb_jsval_for_native<Menu>(cx, menu) : JS::NullValue());
  return true;
}

namespace {

// Shared body of both align natives. The template argument picks the Menu member to call. `this`
// must be a Menu. Every argument becomes one entry of the ValueVector passed to that member, so
// alignItemsInColumns(3, 2) passes two entries. A failed conversion throws with the native's name.
template <void (Menu::*Align)(const ValueVector&)>
bool alignItems(JSContext* cx, unsigned argc, JS::Value* vp, const char* failure) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue self(cx, args.thisv());
  Menu* menu = nativeOfValue<Menu>(self);
  if (!menu) return scripthost::throwError(cx, "Invalid Native Object");
  ValueVector counts;
  if (!jsval_args_to_ccvaluevector(cx, args.array(), argc, &counts)) return scripthost::throwError(cx, "%s", failure);
  (menu->*Align)(counts);
  args.rval().setUndefined();
  return true;
}

}  // namespace

bool js_engine2d_CCMenu_alignItemsInColumns(JSContext* cx, unsigned argc, JS::Value* vp) {
  return alignItems<&Menu::alignItemsInColumnsWithArray>(cx, argc, vp, "Error in js_engine2d_CCMenu_alignItemsInColumns");
}


bool js_engine2d_CCMenu_alignItemsInRows(JSContext* cx, unsigned argc, JS::Value* vp) {
  return alignItems<&Menu::alignItemsInRowsWithArray>(cx, argc, vp, "Error in js_engine2d_CCMenu_alignItemsInRows");
}


// `this` must be a menu item, and that is checked before the argument count. Any first argument
// that is not a function clears the callback by installing an empty MenuCallback.
bool js_engine2d_MenuItem_setCallback(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue self(cx, args.thisv());
  MenuItem* item = nativeOfValue<MenuItem>(self);
  if (!item) return JSB_BINDING_ERROR(cx, "js_engine2d_MenuItem_setCallback : Invalid Native Object");
  if (argc < 1 || argc > 2)
    return scripthost::throwError(cx, "js_engine2d_MenuItem_setCallback : wrong number of arguments: %d, was expecting %d",
                                  argc, 1);
  if (!args[0].isObject() || !JS_ObjectIsFunction(&args[0].toObject())) {
    item->setCallback(MenuCallback());
    args.rval().setUndefined();
    return true;
  }
  // A second argument that is an object becomes `this`. Otherwise the item's own script object is
  // used, which is an object because nativeOfValue succeeded on it.
  JSObject* thisObject = argc == 2 && args[1].isObject() ? &args[1].toObject() : &self.toObject();
  // Kept in a shared_ptr so every copy the engine makes of the lambda calls the same wrapper.
  auto wrapper = std::make_shared<JSFunctionWrapper>(cx, thisObject, args[0]);
  // Runs later, from the engine. It looks up the context and global at that moment and does
  // nothing if either is gone. It enters the global's realm before making any script value, passes
  // the sender's script object (or null), and reports a pending exception from a failed call
  // instead of leaving it pending.
  item->setCallback([wrapper](Ref* sender) {
    ScriptingCore* core = ScriptingCore::getInstance();
    JSContext* c = core->getContext();
    if (!c || !core->getGlobalObject()) return;
    JS::RootedObject global(c, core->getGlobalObject());
    JSAutoRealm realm(c, global);
    JS::RootedValueArray<1> argv(c);
    argv[0].set(sender ? jsb_jsval_for_native<Ref>(c, sender) : JS::NullValue());
    JS::RootedValue result(c);
    if (!wrapper->call(1, argv.begin(), &result) && JS_IsExceptionPending(c)) ScriptingCore::reportPendingException(c);
  });
  args.rval().setUndefined();
  return true;
}
