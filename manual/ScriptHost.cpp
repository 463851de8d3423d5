/*
 * Keeps the host's shared registries and its error path for natives. Hook lists, the named-root
 * table, the binding-error record and the host hooks all live in heap objects that are never
 * freed, so static initialisers and exit-time shutdown can reach them in any order. Roots are
 * stored as untyped slot pointers tagged with a kind, which tracing and release use to cast each
 * slot back. reportBindingError records where an error came from, raises it once and keeps the
 * raised object rooted, so bindingErrorFunction can later match that same object and give the
 * native's script name from scriptNameOfNative. In CC_SANITIZE builds defineFunction routes
 * run-time natives through checkedCall, which aborts when a native fails with nothing pending.
 */
#include "manual/ScriptHost.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <jsfriendapi.h>         // js::DefineFunctionWithReserved, js::GetFunctionNativeReserved
#include <js/Class.h>
#include <js/PropertyAndElement.h>  // JS_DefineFunction
#include <js/Object.h>      // JS::GetClass, JS::GetReservedSlot
#include <js/TracingAPI.h>  // JS::TraceEdge

#include "engine/Log.h"

namespace scripthost {
namespace {

// Made on first use and never destroyed: registrars run during static initialisation in any
// order, and the exit-time shutdown runs the hooks after static destructors have started.
template <typename Hook>
std::vector<Hook>& hookList() {
  static auto* list = new std::vector<Hook>();
  return *list;
}

// Null hooks are ignored and a pointer already in the list is not added again. The list is chosen
// by the Hook type, so each hook signature gets its own list.
template <typename Hook>
void addUnique(Hook hook) {
  auto& list = hookList<Hook>();
  if (hook && std::find(list.begin(), list.end(), hook) == list.end()) list.push_back(hook);
}

// PlainHook is used by two lists; tag them apart.
struct BeginsTag {};
struct EndedTag {};
// Each Tag instantiates its own function-local static, so the begins and ended lists stay separate
// although both hold PlainHook.
template <typename Tag>
std::vector<PlainHook>& plainList() {
  static auto* list = new std::vector<PlainHook>();
  return *list;
}
template <typename Tag>
void addPlain(PlainHook hook) {
  auto& list = plainList<Tag>();
  if (hook && std::find(list.begin(), list.end(), hook) == list.end()) list.push_back(hook);
}
template <typename Tag>
void runPlain() {
  // Copy: a hook may add another.
  std::vector<PlainHook> list = plainList<Tag>();
  for (PlainHook hook : list) hook();
}

enum class RootKind { kObject, kValue, kString };
// The kind tells traceNamedRoots and releaseAllNamedRoots which Heap type to cast the untyped key
// back to. Only the name pointer is stored, so the string must outlive the registration.
struct RootEntry {
  RootKind kind;
  const char* name;
};

std::unordered_map<const void*, RootEntry>& roots() {
  static auto* table = new std::unordered_map<const void*, RootEntry>();
  return *table;
}

void addRoot(const void* slot, RootKind kind, const char* name) {
  if (!slot) return;
  // Registering a slot again overwrites its kind and name instead of adding a second entry. A null
  // name is traced as "named root".
  roots()[slot] = RootEntry{kind, name ? name : "named root"};
}

// Formats into a 1024-byte stack buffer first. When vsnprintf reports n >= 1024, the string is
// sized n+1 for the terminator, formatted again with the original args, then trimmed to n. For a
// 1500-character message the string is sized 1501, then trimmed to 1500. A negative n (an encoding
// error) gives false.
bool formatInto(std::string& out, const char* format, va_list args) {
  char buffer[1024];
  va_list copy;
  // vsnprintf consumes the va_list, and args is needed again for the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) < sizeof buffer) {
    out.assign(buffer, static_cast<std::size_t>(n));
  } else {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
  }
  return true;
}

// Empty fields and serial 0 until the first binding error.
BindingErrorRecord& bindingErrorRecord() {
  static auto* record = new BindingErrorRecord();
  return *record;
}
// The error object the latest binding error raised, rooted until the context's end (it is no
// holder's named root: it belongs to no script object).
JS::PersistentRooted<JS::Value>* g_bindingException = nullptr;
std::string g_raisedBy;  // the script name of the native that raised it, or ""
// Runs as a context-closing hook, so the rooted value is destroyed while its context still exists.
void forgetBindingException(JSContext*) {
  delete g_bindingException;
  g_bindingException = nullptr;
}
// An undefined value allocates nothing when nothing is kept yet. Once allocated, any value
// overwrites, and undefined clears the kept object so later identity checks fail. After
// forgetBindingException, the next call allocates again and re-adds the hook, which addUnique
// keeps as one entry.
void keepBindingException(JSContext* cx, const JS::Value& value) {
  if (!g_bindingException) {
    if (value.isUndefined()) return;
    g_bindingException = new JS::PersistentRooted<JS::Value>(cx, value);
    addContextClosingHook(forgetBindingException);
    return;
  }
  g_bindingException->set(value);
}

// The message goes in as a %s argument, so percent signs in it are not read as format directives.
// An already pending exception wins: nothing new is raised.
void raise(JSContext* cx, const std::string& message) {
  if (!cx || JS_IsExceptionPending(cx)) return;
  JS_ReportErrorUTF8(cx, "%s", message.c_str());
}

}  // namespace

HostHooks& hooks() {
  static auto* instance = new HostHooks();
  return *instance;
}

void addShutdownBeginsHook(PlainHook hook) { addPlain<BeginsTag>(hook); }
void addShutdownEndedHook(PlainHook hook) { addPlain<EndedTag>(hook); }
void addContextClosingHook(ContextHook hook) { addUnique(hook); }
void runShutdownBeginsHooks() { runPlain<BeginsTag>(); }
void runShutdownEndedHooks() { runPlain<EndedTag>(); }
// Iterates a copy, so a hook that registers another (keepBindingException does) leaves the loop
// intact. The new hook first runs on the next closing.
void runContextClosingHooks(JSContext* cx) {
  std::vector<ContextHook> list = hookList<ContextHook>();
  for (ContextHook hook : list) hook(cx);
}

void addNamedObjectRoot(JS::Heap<JSObject*>* slot, const char* name) { addRoot(slot, RootKind::kObject, name); }
void addNamedValueRoot(JS::Heap<JS::Value>* slot, const char* name) { addRoot(slot, RootKind::kValue, name); }
void addNamedStringRoot(JS::Heap<JSString*>* slot, const char* name) { addRoot(slot, RootKind::kString, name); }
void removeObjectRoot(JS::Heap<JSObject*>* slot) { roots().erase(slot); }
void removeValueRoot(JS::Heap<JS::Value>* slot) { roots().erase(slot); }
void removeStringRoot(JS::Heap<JSString*>* slot) { roots().erase(slot); }
bool isRooted(const void* slot) { return roots().count(slot) != 0; }
std::size_t namedRootCount() { return roots().size(); }

// TraceEdge on a Heap slot lets the collector update the slot if it moves the thing it points to.
void traceNamedRoots(JSTracer* trc) {
  for (auto& [slot, entry] : roots()) {
    void* p = const_cast<void*>(slot);
    switch (entry.kind) {
      case RootKind::kObject:
        JS::TraceEdge(trc, static_cast<JS::Heap<JSObject*>*>(p), entry.name);
        break;
      case RootKind::kValue:
        JS::TraceEdge(trc, static_cast<JS::Heap<JS::Value>*>(p), entry.name);
        break;
      case RootKind::kString:
        JS::TraceEdge(trc, static_cast<JS::Heap<JSString*>*>(p), entry.name);
        break;
    }
  }
}

void releaseAllNamedRoots() {
  // Take the table first: clearing a slot must not find itself still registered.
  std::unordered_map<const void*, RootEntry> table;
  table.swap(roots());
  for (auto& [slot, entry] : table) {
    void* p = const_cast<void*>(slot);
    switch (entry.kind) {
      case RootKind::kObject:
        static_cast<JS::Heap<JSObject*>*>(p)->set(nullptr);
        break;
      case RootKind::kValue:
        static_cast<JS::Heap<JS::Value>*>(p)->set(JS::UndefinedValue());
        break;
      case RootKind::kString:
        static_cast<JS::Heap<JSString*>*>(p)->set(nullptr);
        break;
    }
  }
}

// Reads slot 0 only for a native class that reserves it. Any value other than a double, including
// undefined, gives null.
void* getPrivate(JSObject* obj) {
  if (!obj) return nullptr;
  const JSClass* clasp = JS::GetClass(obj);
  if (!clasp->isNativeObject() || JSCLASS_RESERVED_SLOTS(clasp) <= kPrivateSlot) return nullptr;
  const JS::Value& v = JS::GetReservedSlot(obj, kPrivateSlot);
  // Slot 0 holds a PrivateValue (stored as a double) or undefined.
  return v.isDouble() ? v.toPrivate() : nullptr;
}

// A null native stores undefined, so getPrivate then returns null.
bool setPrivate(JSObject* obj, void* native) {
  if (!obj) return false;
  const JSClass* clasp = JS::GetClass(obj);
  if (!clasp->isNativeObject() || JSCLASS_RESERVED_SLOTS(clasp) <= kPrivateSlot) return false;
  JS::SetReservedSlot(obj, kPrivateSlot, native ? JS::PrivateValue(native) : JS::UndefinedValue());
  return true;
}

bool throwError(JSContext* cx, const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  bool ok = formatInto(message, format, args);
  va_end(args);
  // A format the C library refuses still raises: a false return must leave an error.
  raise(cx, ok ? message : std::string(format));
  return false;
}

// The source file is stripped of its extension. A pending exception that is the very object kept
// from an earlier binding error counts as a nested report: only the script name is filled in, and
// neither the record nor the serial changes. Otherwise the record is replaced and its serial
// incremented. A foreign pending exception clears the kept object, so that exception is never
// attributed to a native. Failing both, the message is raised and the new exception kept.
bool reportBindingError(JSContext* cx, const char* file, int line, const char* function,
                        const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  bool ok = formatInto(message, format, args);
  va_end(args);
  // The source file as the repository names it, without its extension ("manual/core/x").
  std::string source = file ? file : "";
  // ".cpp" is tried before ".h", so "x.h.cpp" becomes "x". A name that is only the extension is
  // left whole.
  for (const char* extension : {".cpp", ".h"}) {
    const std::size_t n = std::strlen(extension);
    if (source.size() > n && source.compare(source.size() - n, n, extension) == 0) source.resize(source.size() - n);
  }
  if (!ok) message = format;
  if (cx && JS_IsExceptionPending(cx) && g_bindingException) {
    // A binding error already raised below this one (a conversion's) is the one that names the
    // place: it stays the record.
    JS::RootedValue pending(cx);
    const JS::Value& raised = g_bindingException->get();
    if (JS_GetPendingException(cx, &pending) && pending.isObject() && raised.isObject() &&
        &pending.toObject() == &raised.toObject()) {
      // A conversion has no script name; the native that called it has.
      if (g_raisedBy.empty()) g_raisedBy = scriptNameOfNative(function ? function : "");
      return false;
    }
  }
  BindingErrorRecord& record = bindingErrorRecord();
  record = BindingErrorRecord{source, line, function ? function : "", message, record.serial + 1};
  if (!cx) return false;
  if (JS_IsExceptionPending(cx)) {
    // The script's own error (a conversion ran its valueOf) stays, and stays its own.
    keepBindingException(cx, JS::UndefinedValue());
    return false;
  }
  raise(cx, message);
  JS::RootedValue raised(cx);
  if (JS_GetPendingException(cx, &raised)) {
    keepBindingException(cx, raised);
    g_raisedBy = scriptNameOfNative(record.function);
  }
  return false;
}

const BindingErrorRecord& lastBindingError() { return bindingErrorRecord(); }

// Matches by object identity. A primitive exception, or any object other than the kept one, gives
// "".
std::string bindingErrorFunction(JS::HandleValue exception) {
  if (!g_bindingException) return "";
  const JS::Value& raised = g_bindingException->get();
  if (!exception.isObject() || !raised.isObject() || &raised.toObject() != &exception.toObject()) return "";
  return g_raisedBy;
}

// Traced cases: "JSB_cpSpace_step" leaves "Space_step", which member turns into "cp.Space.step".
// "JSB_cpRecenterPoly" has no underscore and becomes "cp.recenterPoly".
// "js_engine2d_CCNode_setTag" drops "CC" and becomes "cc.Node.setTag". "A::b" becomes "A.b".
std::string scriptNameOfNative(const std::string& function) {
  auto identifier = [](const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$') return false;
    return true;
  };
  auto lowerFirst = [](std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
  };
  // "Class_method" under a namespace: "ns.Class.method" ("new ns.Class" for its constructor).
  auto member = [&](const std::string& ns, const std::string& rest) -> std::string {
    const std::size_t bar = rest.find('_');
    // Splits at the first underscore, so "Space_step_x" gives the method "step_x". An underscore
    // at the start or at the end rejects the name.
    if (bar == std::string::npos || bar == 0 || bar + 1 >= rest.size()) return "";
    const std::string cls = rest.substr(0, bar), method = rest.substr(bar + 1);
    if (!identifier(cls) || !identifier(method) || !std::isupper(static_cast<unsigned char>(cls[0]))) return "";
    if (method == "constructor") return "new " + ns + "." + cls;
    return ns + "." + cls + "." + method;
  };
  auto startsWith = [&](const char* prefix) { return function.rfind(prefix, 0) == 0; };
  // A dotted name without "::" is returned unchanged, without the identifier checks the other
  // forms get.
  if (function.find('.') != std::string::npos && function.find("::") == std::string::npos) return function;
  if (const std::size_t colons = function.find("::"); colons != std::string::npos) {
    const std::string cls = function.substr(0, colons), method = function.substr(colons + 2);
    return identifier(cls) && identifier(method) ? cls + "." + method : "";
  }
  if (startsWith("JSB_cp")) {
    const std::string rest = function.substr(6);
    if (rest.find('_') != std::string::npos) return member("cp", rest);
    return identifier(rest) && std::isupper(static_cast<unsigned char>(rest[0])) ? "cp." + lowerFirst(rest) : "";
  }
  if (startsWith("JSB_localStorage")) {
    const std::string rest = function.substr(16);
    return identifier(rest) && rest.find('_') == std::string::npos ? "sys.localStorage." + lowerFirst(rest) : "";
  }
  if (startsWith("JSB_gl")) {
    const std::string rest = function.substr(6);
    return identifier(rest) && rest.find('_') == std::string::npos ? "gl." + lowerFirst(rest) : "";
  }
  if (startsWith("js_engine2d_")) {
    std::string rest = function.substr(12);
    // The generated names keep the engine's old class prefix: CCNode is cc.Node.
    if (rest.size() > 2 && rest[0] == 'C' && rest[1] == 'C' && std::isupper(static_cast<unsigned char>(rest[2])))
      rest.erase(0, 2);
    return member("cc", rest);
  }
  return "";
}

namespace {
// Written by setScriptsTerminated and read by checkedCall and checkedNative before they abort.
bool g_scriptsTerminated = false;
}  // namespace
void setScriptsTerminated(bool terminated) { g_scriptsTerminated = terminated; }
bool scriptsTerminated() { return g_scriptsTerminated; }

// The name comes from the function's display id, and "(unknown native)" stands when there is none
// or it cannot be encoded. _Exit ends the process with status 134 if raising SIGABRT returns.
void abortOnSilentFailure(JSContext* cx, JS::HandleObject callee) {
  std::string name = "(unknown native)";
  if (JSFunction* fn = callee ? JS_GetObjectFunction(callee) : nullptr) {
    JS::RootedString id(cx, JS_GetFunctionDisplayId(fn));
    if (id) {
      if (JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, id)) name = chars.get();
    }
  }
  std::fprintf(stderr, "cardclient: native %s returned false with no exception pending: the calling script ends "
                       "with nothing to catch\n", name.c_str());
  std::fflush(stderr);
  // Raised, not abort(): the engine library replaces abort() with a deliberate crash whose
  // report would bury the line above.
  std::raise(SIGABRT);
  std::_Exit(134);
}

namespace {
// A native defined at run time whose return is checked: the function keeps the native in its
// second reserved slot (the first is left to report records).
constexpr std::size_t kCheckedSlot = 1;
// The real native is the pointer defineFunction stored in reserved slot 1. A slot that holds no
// double raises a script error instead of calling through it. The native gets the same argc and
// vp, so its result lands where this call's would.
[[maybe_unused]] bool checkedCall(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject callee(cx, &args.callee());
  const JS::Value& slot = js::GetFunctionNativeReserved(callee, kCheckedSlot);
  if (!slot.isDouble()) return throwError(cx, "Invalid native function");
  auto native = reinterpret_cast<JSNative>(slot.toPrivate());
  if (native(cx, argc, vp)) return true;
  if (!JS_IsExceptionPending(cx) && !scriptsTerminated()) abortOnSilentFailure(cx, callee);
  return false;
}
}  // namespace

// A null object or native raises an error naming the function. Under CC_SANITIZE the defined
// function's own native is checkedCall, and the real pointer is stored in its reserved slot
// afterwards. Otherwise this is a plain JS_DefineFunction.
bool defineFunction(JSContext* cx, JS::HandleObject obj, const char* name, JSNative native, unsigned nargs,
                    unsigned attrs) {
  if (!obj || !native) return throwError(cx, "%s: nothing to define", name ? name : "(unnamed)");
#if defined(CC_SANITIZE)
  JSFunction* fn = js::DefineFunctionWithReserved(cx, obj, name, &checkedCall, nargs, attrs);
  if (!fn) return false;
  js::SetFunctionNativeReserved(JS_GetFunctionObject(fn), kCheckedSlot,
                                JS::PrivateValue(reinterpret_cast<void*>(native)));
  return true;
#else
  return JS_DefineFunction(cx, obj, name, native, nargs, attrs) != nullptr;
#endif
}

// A null table defines nothing and returns true, and the loop ends at the first nameless entry. A
// symbol name or an entry with no native op raises an error. Entries defined before a failure stay
// defined.
bool defineFunctions(JSContext* cx, JS::HandleObject obj, const JSFunctionSpec* specs) {
  for (const JSFunctionSpec* spec = specs; spec && spec->name; ++spec) {
    if (spec->name.isSymbol() || !spec->call.op)
      return throwError(cx, "defineFunctions: only named natives can be defined");
    if (!defineFunction(cx, obj, spec->name.string(), spec->call.op, spec->nargs, spec->flags)) return false;
  }
  return true;
}

}  // namespace scripthost
