#include "manual/localstorage/js_bindings_system_functions.h"

#include <string>

#include <js/PropertyAndElement.h>  // JS_DefineProperty
#include <js/String.h>              // JS::GetTwoByteLinearStringChars

#include "engine/storage/LocalStorage.h"
#include "manual/ScriptHost.h"
#include "manual/js_manual_conversions.h"

namespace {

constexpr unsigned kFunctionAttrs = JSPROP_ENUMERATE | JSPROP_READONLY | JSPROP_PERMANENT;

void closeStore() { engine2d::localStorageFree(); }

// Each native's own name is what its error lines report.
#define LS_CHECK_COUNT(N) \
  if (args.length() != (N)) return SCRIPTHOST_BINDING_ERROR(cx, "Invalid number of arguments")

enum class Text { kOk, kNotText, kNotUnicode };

// True when the two-byte text has no lone surrogate.
bool wellFormed(const char16_t* chars, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = chars[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    if (c > 0xDBFF || i + 1 == length || chars[i + 1] < 0xDC00 || chars[i + 1] > 0xDFFF) return false;
    ++i;  // a whole pair
  }
  return true;
}

// A key or value for the store: a string or a number. The store keeps UTF-8, and a string with
// a lone surrogate has no UTF-8 form: converted, it would come back with U+FFFD in its place, so
// two different keys would share one row and a value would read back changed. Such text is
// refused instead.
Text textOf(JSContext* cx, JS::HandleValue v, std::string* out) {
  if (v.isString()) {
    JSLinearString* linear = JS_EnsureLinearString(cx, v.toString());
    if (!linear) {
      JS_ClearPendingException(cx);
      return Text::kNotText;
    }
    if (!JS::LinearStringHasLatin1Chars(linear)) {
      JS::AutoCheckCannotGC nogc;
      if (!wellFormed(JS::GetTwoByteLinearStringChars(nogc, linear), JS::GetLinearStringLength(linear)))
        return Text::kNotUnicode;
    }
  }
  return jsval_to_std_string(cx, v, out) ? Text::kOk : Text::kNotText;
}

// The failure of a key or value (`what`) that was refused.
#define LS_REFUSE(result, what)                                                                   \
  SCRIPTHOST_BINDING_ERROR(cx, "%s",                                                             \
                           (result) == Text::kNotUnicode                                         \
                               ? "Error processing arguments: the " what " is not valid Unicode" \
                               : "Error processing arguments")

bool JSB_localStorageGetItem(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  LS_CHECK_COUNT(1);
  std::string key;
  if (const Text k = textOf(cx, args[0], &key); k != Text::kOk) return LS_REFUSE(k, "key");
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
  const Text k = textOf(cx, args[0], &key);
  const Text v = textOf(cx, args[1], &value);
  if (k != Text::kOk) return LS_REFUSE(k, "key");
  if (v != Text::kOk) return LS_REFUSE(v, "value");
  engine2d::localStorageSetItem(key, value);
  args.rval().setUndefined();
  return true;
}

bool JSB_localStorageRemoveItem(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  LS_CHECK_COUNT(1);
  std::string key;
  if (const Text k = textOf(cx, args[0], &key); k != Text::kOk) return LS_REFUSE(k, "key");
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
      !scripthost::defineFunction(cx, storage, "getItem", JSB_localStorageGetItem, 1, kFunctionAttrs) ||
      !scripthost::defineFunction(cx, storage, "removeItem", JSB_localStorageRemoveItem, 1, kFunctionAttrs) ||
      !scripthost::defineFunction(cx, storage, "setItem", JSB_localStorageSetItem, 2, kFunctionAttrs) ||
      !scripthost::defineFunction(cx, storage, "clear", JSB_localStorageClear, 0, kFunctionAttrs)) {
    return;  // the registration list reports what is pending
  }
  engine2d::localStorageInit("");
  scripthost::addShutdownBeginsHook(&closeStore);
}
