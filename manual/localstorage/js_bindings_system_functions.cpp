#include "manual/localstorage/js_bindings_system_functions.h"

#include <string>

#include <js/PropertyAndElement.h>  // JS_DefineFunction, JS_DefineProperty

#include "engine/storage/LocalStorage.h"
#include "manual/ScriptHost.h"
#include "manual/js_manual_conversions.h"

namespace {

constexpr unsigned kFunctionAttrs = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;

void closeStore() { engine2d::localStorageFree(); }

// Each native's own name is what its error lines report.
#define LS_CHECK_COUNT(N) \
  if (args.length() != (N)) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments")

bool JSB_localStorageGetItem(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  LS_CHECK_COUNT(1);
  std::string key;
  if (!jsval_to_std_string(cx, args[0], &key)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  std::string value;
  if (!engine2d::localStorageGetItem(key, &value)) {
    args.rval().setNull();
    return true;
  }
  args.rval().set(std_string_to_jsval(cx, value));
  return true;
}

bool JSB_localStorageSetItem(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  LS_CHECK_COUNT(2);
  std::string key;
  std::string value;
  const bool keyOk = jsval_to_std_string(cx, args[0], &key);
  const bool valueOk = jsval_to_std_string(cx, args[1], &value);
  if (!keyOk || !valueOk) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  engine2d::localStorageSetItem(key, value);
  args.rval().setUndefined();
  return true;
}

bool JSB_localStorageRemoveItem(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  LS_CHECK_COUNT(1);
  std::string key;
  if (!jsval_to_std_string(cx, args[0], &key)) return SCRIPTHOST_BINDING_ERROR(cx, "Error processing arguments");
  engine2d::localStorageRemoveItem(key);
  args.rval().setUndefined();
  return true;
}

bool JSB_localStorageClear(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  LS_CHECK_COUNT(0);
  engine2d::localStorageClear();
  args.rval().setUndefined();
  return true;
}

}  // namespace

void jsb_register_localstorage_manual(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject sys(cx, JS_NewPlainObject(cx));
  JS::RootedObject storage(cx, JS_NewPlainObject(cx));
  JS::RootedValue sysValue(cx, JS::ObjectOrNullValue(sys));
  // Set, not defined: a script's own `var sys` (a permanent global) is replaced as well.
  if (!sys || !storage || !JS_SetProperty(cx, global, "sys", sysValue) ||
      !JS_DefineProperty(cx, sys, "localStorage", storage, JSPROP_ENUMERATE) ||
      !JS_DefineFunction(cx, storage, "getItem", JSB_localStorageGetItem, 1, kFunctionAttrs) ||
      !JS_DefineFunction(cx, storage, "removeItem", JSB_localStorageRemoveItem, 1, kFunctionAttrs) ||
      !JS_DefineFunction(cx, storage, "setItem", JSB_localStorageSetItem, 2, kFunctionAttrs) ||
      !JS_DefineFunction(cx, storage, "clear", JSB_localStorageClear, 0, kFunctionAttrs)) {
    return;  // the registration list reports what is pending
  }
  engine2d::localStorageInit("");
  scripthost::addShutdownBeginsHook(&closeStore);
}
