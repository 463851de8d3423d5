/*
 * Keeps one error record per bound native and attaches it to the script function objects.
 * nativeInfo interns a NativeInfo per (repository-relative file, line, name) in a table that lives
 * for the process. defineFunction and defineProperty store that pointer in reserved slot 0 of each
 * function they create. During a call, infoOf reads the slot back so argumentsError and thisError
 * can name the registration's file, line and native.
 */
#include "bindings/jsb_binder.h"

#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include <jsfriendapi.h>            // js::DefineFunctionWithReserved, js::GetFunctionNativeReserved
#include <js/PropertyAndElement.h>  // JS_DefineProperty

namespace jsb {
namespace detail {

namespace {

// This file's path ends in kSelf; what stands before it is the repository's top folder.
constexpr const char kSelf[] = "bindings/jsb_binder.cpp";

std::size_t rootLength() {
  // Computed once. For example, a __FILE__ of "/src/game/bindings/jsb_binder.cpp" gives 10, the
  // length of "/src/game/"; when __FILE__ does not end in kSelf it gives 0, and paths are then
  // left whole.
  static const std::size_t length = [] {
    const std::size_t full = std::strlen(__FILE__);
    const std::size_t tail = sizeof(kSelf) - 1;
    if (full < tail || std::strcmp(__FILE__ + full - tail, kSelf) != 0) return std::size_t{0};
    return full - tail;
  }();
  return length;
}

using InfoKey = std::tuple<std::string, unsigned, std::string>;
std::map<InfoKey, std::unique_ptr<NativeInfo>>& infos() {
  // Allocated and not deleted, so the records outlive static destruction while function slots
  // still point at them.
  static auto* table = new std::map<InfoKey, std::unique_ptr<NativeInfo>>();
  return *table;
}

// Answered for callees that carry no record.
const NativeInfo kUnknown{"bindings/jsb_binder.cpp", 0, "unknown native"};

}  // namespace

const char* repoRelative(const char* file) {
  const std::size_t root = rootLength();
  // Strips only a prefix equal to this file's own root; other paths pass through unchanged, and
  // null becomes an empty string.
  if (!file || root == 0 || std::strncmp(file, __FILE__, root) != 0) return file ? file : "";
  return file + root;
}

const NativeInfo* nativeInfo(const char* file, unsigned line, const std::string& function) {
  const char* relative = repoRelative(file);
  InfoKey key{relative, line, function};
  auto& table = infos();
  auto it = table.find(key);
  // A registration that runs again gets the same pointer, so slots set earlier stay valid.
  if (it != table.end()) return it->second.get();
  // The file text is a literal of the registering translation unit; it lives for the process.
  auto record = std::make_unique<NativeInfo>(NativeInfo{relative, line, function});
  const NativeInfo* kept = record.get();
  // The unique_ptr keeps the record's address fixed however the map rebalances.
  table.emplace(std::move(key), std::move(record));
  return kept;
}

const NativeInfo* infoOf(const JS::CallArgs& args) {
  JSObject& callee = args.callee();
  if (!JS_ObjectIsFunction(&callee)) return &kUnknown;
  const JS::Value& slot = js::GetFunctionNativeReserved(&callee, 0);
  // An unset slot falls back to kUnknown instead of reading a pointer.
  return slot.isUndefined() ? &kUnknown : static_cast<const NativeInfo*>(slot.toPrivate());
}

bool argumentsError(JSContext* cx, const JS::CallArgs& args) {
  const NativeInfo* info = infoOf(args);
  return scripthost::reportBindingError(cx, info->file, static_cast<int>(info->line), info->function.c_str(),
                                        "Error processing arguments");
}

bool thisError(JSContext* cx, const JS::CallArgs& args) {
  const NativeInfo* info = infoOf(args);
  return scripthost::reportBindingError(cx, info->file, static_cast<int>(info->line), info->function.c_str(),
                                        "Invalid Native Object");
}

bool countError(JSContext* cx, const JS::CallArgs& args, unsigned expected) {
  // Reports only the counts; expected is the smallest arity of the overloads.
  return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), expected);
}

bool defineFunction(JSContext* cx, JS::HandleObject obj, const char* name, JSNative native, unsigned nargs,
                    unsigned attrs, const NativeInfo* info) {
  if (!obj) return false;
  JSFunction* fn = js::DefineFunctionWithReserved(cx, obj, name, native, nargs, attrs);
  if (!fn) return false;
  // Slot 0 is the one infoOf reads.
  js::SetFunctionNativeReserved(JS_GetFunctionObject(fn), 0, JS::PrivateValue(const_cast<NativeInfo*>(info)));
  return true;
}

bool defineProperty(JSContext* cx, JS::HandleObject obj, const char* name, JSNative getter, JSNative setter,
                    const NativeInfo* info) {
  if (!obj) return false;
  JS::RootedObject getterObj(cx);
  JS::RootedObject setterObj(cx);
  JSFunction* get = js::NewFunctionWithReserved(cx, getter, 0, 0, name);
  if (!get) return false;
  getterObj = JS_GetFunctionObject(get);
  js::SetFunctionNativeReserved(getterObj, 0, JS::PrivateValue(const_cast<NativeInfo*>(info)));
  // Without a setter, setterObj stays null and the property is getter-only.
  if (setter) {
    JSFunction* set = js::NewFunctionWithReserved(cx, setter, 1, 0, name);
    if (!set) return false;
    setterObj = JS_GetFunctionObject(set);
    js::SetFunctionNativeReserved(setterObj, 0, JS::PrivateValue(const_cast<NativeInfo*>(info)));
  }
  return JS_DefineProperty(cx, obj, name, getterObj, setterObj, JSPROP_ENUMERATE | JSPROP_PERMANENT);
}

// For example, ("js_engine2d", "Node", "setVisible") gives "js_engine2d_Node_setVisible"; an empty
// className gives "js_engine2d_setVisible".
std::string nativeName(const char* prefix, const char* className, const char* name) {
  std::string out(prefix ? prefix : "");
  if (className && *className) {
    out += '_';
    out += className;
  }
  out += '_';
  out += name;
  return out;
}

}  // namespace detail
}  // namespace jsb
