#pragma once
// Module-level facilities of the script host that every binding shares: the extension points the
// other host parts fill, the named-root registry, the private slot, and raising script errors.
// docs/script-host.md describes how bindings use them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <jsapi.h>
#include <js/CallArgs.h>     // JS::CallArgsFromVp
#include <js/PropertySpec.h>  // JS_FN, JS_PSG, JS_PSGS
#include <js/RootingAPI.h>    // JS::Heap

namespace engine2d {
class Ref;
struct EngineScriptEvent;
}  // namespace engine2d

namespace scripthost {

// The longest script array any conversion walks: a longer one is refused before anything is
// allocated (a sparse array may claim a length of four billion).
constexpr std::uint32_t kMaxArrayLength = 1u << 20;

// A registration callback: defines a module's classes and functions on the global object.
using RegisterCallback = void (*)(JSContext* cx, JS::HandleObject global);
// Called while the context is alive, right before it is destroyed.
using ContextHook = void (*)(JSContext* cx);
using PlainHook = void (*)();

// Extension points of ScriptingCore. Each slot belongs to one host part, which fills it from a
// HostPartRegistrar in its own .cpp file; an empty slot gives the documented "nothing" answer.
struct HostHooks {
  // Native-object proxies: ScriptingCore::unbindNativeObject forwards here; the lookup gives the
  // script object that stands for a native (callProxyFunctionWithObject), or null.
  void (*unbindNativeObject)(engine2d::Ref* native) = nullptr;
  JSObject* (*scriptObjectForNative)(void* native) = nullptr;
  // Event dispatch: ScriptingCore::dispatchScriptEvent (restart, type 11, is handled by the host
  // itself when this is empty) and ScriptingCore::parseConfig.
  int (*dispatchScriptEvent)(engine2d::EngineScriptEvent* event) = nullptr;
  bool (*parseConfig)(int type, const std::string& text) = nullptr;
  // Global script functions: always the first registration callback.
  RegisterCallback coreNatives = nullptr;
  // Debugger: the run loop's per-frame update drains its queue.
  void (*runLoopUpdate)(float dt) = nullptr;
  // restartVM relaunches through this; empty means "call the application's launch()".
  std::function<void()> relaunch;
};
HostHooks& hooks();

// Life-cycle lists. Adding the same function twice keeps one entry.
//  - shutdown begins: first step of shutdownScriptRuntime (engine storage closes here);
//  - context closing: before every context is destroyed (shutdown, and a start that replaces a
//    running context); each hook releases every root and proxy it holds;
//  - shutdown ended: after the context is gone (free native records such as type-map entries).
void addShutdownBeginsHook(PlainHook hook);
void addContextClosingHook(ContextHook hook);
void addShutdownEndedHook(PlainHook hook);
void runShutdownBeginsHooks();
void runContextClosingHooks(JSContext* cx);
void runShutdownEndedHooks();

// Runs install(hooks()) during static initialisation. The host library is linked whole, so a
// registrar at namespace scope in any host .cpp file always runs.
struct HostPartRegistrar {
  explicit HostPartRegistrar(void (*install)(HostHooks& hooks)) { install(hooks()); }
};

// Named roots. mozjs-102: AddNamedObjectRoot/AddNamedValueRoot are gone; a slot registered here
// is traced from the host's extra-roots tracer under its name until it is removed, or until the
// context closes: then every slot is cleared (objects to null, values to undefined) and forgotten,
// so a holder that outlives its context never touches a dead heap. The slot must not move while
// registered. Removing a slot that is not registered does nothing.
void addNamedObjectRoot(JS::Heap<JSObject*>* slot, const char* name);
void addNamedValueRoot(JS::Heap<JS::Value>* slot, const char* name);
void addNamedStringRoot(JS::Heap<JSString*>* slot, const char* name);
void removeObjectRoot(JS::Heap<JSObject*>* slot);
void removeValueRoot(JS::Heap<JS::Value>* slot);
void removeStringRoot(JS::Heap<JSString*>* slot);
bool isRooted(const void* slot);
std::size_t namedRootCount();
void traceNamedRoots(JSTracer* trc);
void releaseAllNamedRoots();

// Private slot: a class with native data declares at least one reserved slot
// (JSCLASS_HAS_RESERVED_SLOTS(1)) and keeps the native pointer in slot 0 as a PrivateValue.
// mozjs-102: replaces JSCLASS_HAS_PRIVATE with JS_SetPrivate/JS_GetPrivate.
constexpr std::size_t kPrivateSlot = 0;
// Null when the object's class has no reserved slot or the slot holds no pointer.
void* getPrivate(JSObject* obj);
// False (nothing written) when the object's class has no reserved slot.
bool setPrivate(JSObject* obj, void* native);

// Raises a script error with the formatted text unless an exception is already pending; always
// returns false so natives can `return throwError(cx, ...)`.
bool throwError(JSContext* cx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The bindings' error convention: raises the message unless an exception is pending, and returns
// false. Nothing is printed here: a script that catches the error has dealt with it, and one that
// does not gets it reported once, on standard error, with the native's script name
// (bindingErrorFunction). Where it was raised is kept for tests (lastBindingError).
bool reportBindingError(JSContext* cx, const char* file, int line, const char* function,
                        const char* format, ...) __attribute__((format(printf, 5, 6)));
struct BindingErrorRecord {
  std::string file;      // the source file as the repository names it, without its extension
  int line = 0;
  std::string function;  // as the native reported it
  std::string message;
  unsigned long long serial = 0;  // counts the binding errors raised so far
};
// The latest binding error raised (or kept out because an exception was pending); empty before.
const BindingErrorRecord& lastBindingError();
// The script name of the native that raised `exception` through reportBindingError
// ("cp.recenterPoly"), or "" when another raised it or the native's script name is unknown.
std::string bindingErrorFunction(JS::HandleValue exception);
// The script name of a native from the name it reports under: "cp.Space.step" and
// "PvSoundManager_AUTO::PlayEffect" (PvSoundManager_AUTO.PlayEffect) as they are, and the
// binding families' C++ names: JSB_cpRecenterPoly (cp.recenterPoly), JSB_cpSpace_step
// (cp.Space.step), JSB_glDrawArrays (gl.drawArrays), js_engine2d_Node_setTag (cc.Node.setTag),
// JSB_localStorageSetItem (sys.localStorage.setItem).
// "" for a name of no such form (a conversion helper), never a C++ name.
std::string scriptNameOfNative(const std::string& function);

// A native that returns false with no exception pending ends the calling script with nothing a
// try/catch can see. Sanitizer builds (CC_SANITIZE) check every native's return on the common
// paths (the binder, held functions, the tables below): such a return is reported on standard
// error, naming the native, and the process aborts, so every test that makes the call fails.
// Release builds call the native directly.
// Once the window's close has ended a script that held the engine thread, natives whose callbacks
// were ended with it return false with nothing pending: that is no fault of theirs.
void setScriptsTerminated(bool terminated);
bool scriptsTerminated();
// Reports the silent failure of the function object `callee` and aborts.
[[noreturn]] void abortOnSilentFailure(JSContext* cx, JS::HandleObject callee);
#if defined(CC_SANITIZE)
template <JSNative F>
bool checkedNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  // The callee slot becomes the result slot during the call: keep the function first.
  JS::RootedObject callee(cx, &JS::CallArgsFromVp(argc, vp).callee());
  if (F(cx, argc, vp)) return true;
  if (!JS_IsExceptionPending(cx) && !scriptsTerminated()) abortOnSilentFailure(cx, callee);
  return false;
}
template <JSNative F>
constexpr JSNative checked = &checkedNative<F>;
#else
template <JSNative F>
constexpr JSNative checked = F;
#endif
// Defines a native whose function pointer is known only at run time (a registration loop); in
// sanitizer builds its return is checked as above. False (exception pending) when it fails.
[[nodiscard]] bool defineFunction(JSContext* cx, JS::HandleObject obj, const char* name, JSNative native,
                                  unsigned nargs, unsigned attrs);
// The same for each native entry of a table built at run time (ends at JS_FS_END).
[[nodiscard]] bool defineFunctions(JSContext* cx, JS::HandleObject obj, const JSFunctionSpec* specs);

}  // namespace scripthost

// Function and accessor table entries whose natives' returns are checked (see checked above).
#define SCRIPTHOST_FN(name, call, nargs, flags) JS_FN(name, ::scripthost::checked<call>, nargs, flags)
#define SCRIPTHOST_PSG(name, getter, flags) JS_PSG(name, ::scripthost::checked<getter>, flags)
#define SCRIPTHOST_PSGS(name, getter, setter, flags) \
  JS_PSGS(name, ::scripthost::checked<getter>, ::scripthost::checked<setter>, flags)

#define SCRIPTHOST_BINDING_ERROR(cx, ...) \
  ::scripthost::reportBindingError((cx), __FILE__, __LINE__, __func__, __VA_ARGS__)
