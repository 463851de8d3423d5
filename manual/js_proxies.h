#pragma once
// Native objects and their script objects: the two proxy tables that tie a native pointer to its
// script object both ways, the type map that knows which script class and prototype a bound
// native class gets, and the templates that get or make the script object of a native.
//
// Every pair is two records with the same two pointers, one per table. The native-to-script
// records trace their object; a script-to-native record's object is rooted by whoever made the
// pair (scripthost::addNamedObjectRoot on its `obj` field) and kept current across moving GCs
// either way. All of it runs on the engine thread.
#include <cstddef>
#include <string>
#include <typeinfo>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <jsapi.h>
#include <js/Array.h>  // JS::IsArrayObject, JS::GetArrayLength
#include <js/Object.h>  // JS::GetClass
#include <js/PropertyAndElement.h>  // JS_GetElement
#include <js/RootingAPI.h>

#include "engine/Ref.h"
#include "engine/Vector.h"
#include "manual/ScriptHost.h"  // kMaxArrayLength

namespace engine2d {
class Event;
class Node;
class Scene;
class Touch;
}  // namespace engine2d

// What a record's native pointer is. Script objects of the game's classes sit in the same tables
// as the engine's, so a native is cast to an engine type only when its record says it is one.
enum class JSProxyKind : unsigned char {
  kOther,  // not an engine object (game classes): read only by its own class, through its slot
  kRef,    // an engine object: `ptr` is its engine2d::Ref address
};

// One record of a pair. Allocated by newProxy, freed by removeProxy or clearProxyTables; the
// record never moves, so its `obj` field can be registered as a named root.
struct JSProxyEntry {
  void* ptr = nullptr;            // the native object
  JS::Heap<JSObject*> obj;        // the script object
  JSProxyKind kind = JSProxyKind::kOther;
};

// Native-to-script record of the native, or null (also while the table is empty).
JSProxyEntry* findProxyForNative(void* native);
// Script-to-native record of the script object, or null.
JSProxyEntry* findProxyForJSObject(JSObject* obj);

// Typed lookups: every native that reads the native behind a script object (its this or an
// argument) goes through these, never through a cast of `ptr`.
// The engine object behind a script object; null when the object has no record or its native
// is not an engine object.
engine2d::Ref* jsb_ref_for_jsobject(JSObject* obj);
// The same when that engine object is a T (or derives from it); null otherwise.
template <class T>
T* jsb_native_for_jsobject(JSObject* obj) {
  static_assert(std::is_base_of<engine2d::Ref, T>::value, "typed lookups are for engine objects");
  engine2d::Ref* ref = jsb_ref_for_jsobject(obj);
  return ref ? dynamic_cast<T*>(ref) : nullptr;
}
template <class T>
T* jsb_native_for_jsval(JS::HandleValue v) {
  return v.isObject() ? jsb_native_for_jsobject<T>(&v.toObject()) : nullptr;
}

// Records a pair and returns its script-to-native record. A pair that already holds the native
// or the script object is replaced (unrooted and removed) first, so one native never has two
// records and a reused address never finds another object's record. Roots nothing. The Ref form
// marks the native as an engine object; the untyped form as another kind of native.
JSProxyEntry* newProxy(void* native, JSObject* obj);
JSProxyEntry* newProxy(engine2d::Ref* native, JSObject* obj);
JSProxyEntry* newProxy(void* native, JSObject* obj, JSProxyKind kind);
// One more script object for a native that may have some already (a class whose constructor
// hands the one native to every object it makes). Each object gets its own script-to-native
// record and keeps it; the native keeps a single native-to-script record, which names the newest
// object. Unbinding the native removes the records of all its objects. Roots nothing.
JSProxyEntry* addProxyObject(void* native, JSObject* obj, JSProxyKind kind);
// A script object of one of the game's classes: `native` in its private slot, tied to it in the
// proxy tables and rooted under `rootName` until the context closes. Null when the object cannot
// be made (an exception is pending); the native then stays the caller's.
JSObject* newRootedGameObject(JSContext* cx, const JSClass* clasp, JS::HandleObject proto, void* native,
                              const char* rootName);
// A script object of one of the game's classes that owns its native: `native` in its private slot
// and nothing else (no proxy record, no root), so the object goes when the script drops it, and
// its class's finalizer frees the native. `nativeBytes` (what the native holds, about) is told to
// the collector, so dropped objects are collected as their native memory grows; the finalizer
// calls releaseOwnedNativeMemory with the same count. Null when the object cannot be made (an
// exception is pending); the native then stays the caller's.
JSObject* newOwningGameObject(JSContext* cx, const JSClass* clasp, JS::HandleObject proto, void* native,
                              std::size_t nativeBytes);
void releaseOwnedNativeMemory(JSObject* obj, std::size_t nativeBytes);
// Removes each given record from its table and frees it; either may be null. Does not unroot.
void removeProxy(JSProxyEntry* nativeProxy, JSProxyEntry* jsProxy);
// Unroots and removes the pair of the native; nothing when it has none.
void removeProxyForNative(JSContext* cx, void* native);
// Unroots and frees every record, then drops both tables.
void clearProxyTables(JSContext* cx);

// What the tables hold, for diagnostics and tests. A table exists only while it holds records.
struct ProxyTableStats {
  bool nativeTableAllocated;
  bool scriptTableAllocated;
  std::size_t nativeRecords;
  std::size_t scriptRecords;
};
ProxyTableStats proxyTableStats();

// A bound native class: its script class (owned by the type map), prototype and the prototype of
// its base class (or null). The prototypes are traced while the context lives.
struct JSTypeClass {
  JSClass* jsclass = nullptr;
  JS::Heap<JSObject*> proto;
  JS::Heap<JSObject*> parentProto;
};
// Set in the flags of every class made for an engine (Ref-derived) class: the proxy tables also
// hold natives of other kinds, so a native is read as a Ref only behind an object of such a class.
constexpr uint32_t kEngineClassFlag = JSCLASS_USERBIT1;
// Keyed by the compiler's type name (typeid(T).name()). The map owns its records and their
// JSClass blocks. It is emptied when the context closes: its prototypes die with the context.
using JSTypeMap = std::unordered_map<std::string, JSTypeClass*>;
JSTypeMap& jsb_type_map();
// The record of a type name, or null.
JSTypeClass* jsb_find_type_class(const char* typeName);
// Inserts a record under the type name unless the name is present; returns the record that is
// in the map. The map takes the JSClass block (allocated with calloc) when it keeps the new
// record, and frees it when the name was already present.
JSTypeClass* jsb_register_type_class(const char* typeName, JSClass* jsclass, JSObject* proto,
                                     JSObject* parentProto);

// The record registered for the object's dynamic type, else for T, else null. A T without
// virtual functions tries only T's name.
template <class T>
JSTypeClass* jsb_class_for_native(T* native) {
  if constexpr (std::is_polymorphic<T>::value) {
    if (native) {
      if (JSTypeClass* dynamicClass = jsb_find_type_class(typeid(*native).name())) return dynamicClass;
    }
  }
  return jsb_find_type_class(typeid(T).name());
}

namespace scripthost {
// The key of a native in the tables. An engine object is keyed by its Ref address, the pointer
// the engine reports when it releases the object, whatever the static type at hand.
template <class T>
void* nativeKey(T* native) {
  if constexpr (std::is_base_of<engine2d::Ref, T>::value) {
    return static_cast<void*>(static_cast<engine2d::Ref*>(native));
  } else {
    return static_cast<void*>(native);
  }
}

// Makes an object of the type record inside the host global's realm, records the pair, roots
// the new script-to-native record's object and stores the native in the object's private slot
// (when its class has one; an engine object's Ref address). Null when the object cannot be made.
JSProxyEntry* makeBoundProxy(JSContext* cx, void* native, JSTypeClass* typeClass,
                             JSProxyKind kind = JSProxyKind::kRef);
}  // namespace scripthost

// The record of the native's script object, made (and rooted) on first request. Null for a null
// native or when no class is registered for it.
template <class T>
JSProxyEntry* jsb_proxy_for_native(JSContext* cx, T* native) {
  if (!native) return nullptr;
  void* key = scripthost::nativeKey(native);
  if (JSProxyEntry* existing = findProxyForNative(key)) return existing;
  JSTypeClass* typeClass = jsb_class_for_native<T>(native);
  if (!typeClass) return nullptr;
  return scripthost::makeBoundProxy(
      cx, key, typeClass, std::is_base_of<engine2d::Ref, T>::value ? JSProxyKind::kRef : JSProxyKind::kOther);
}

// The native's script object as a value; null when it has none.
template <class T>
JS::Value jsb_jsval_for_native(JSContext* cx, T* native) {
  JSProxyEntry* proxy = jsb_proxy_for_native<T>(cx, native);
  if (!proxy || !proxy->obj) return JS::NullValue();
  return JS::ObjectValue(*proxy->obj);
}

// Appends the natives behind the elements of a script array (each retained once by the vector).
// Elements that cannot be read, have no native or whose native is not a T are skipped. False
// when the value is not an array; false with an error raised past the host's array bound (a
// sparse array may claim billions of elements).
template <class T>
bool jsval_to_native_vector(JSContext* cx, JS::HandleValue v, engine2d::Vector<T>* ret) {
  static_assert(std::is_pointer<T>::value &&
                    std::is_base_of<engine2d::Ref, std::remove_pointer_t<T>>::value,
                "vectors hold engine objects");
  if (!v.isObject()) return false;
  JS::RootedObject array(cx, &v.toObject());
  bool isArray = false;
  if (!JS::IsArrayObject(cx, array, &isArray) || !isArray) {
    if (JS_IsExceptionPending(cx)) JS_ClearPendingException(cx);
    return false;
  }
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  if (length > scripthost::kMaxArrayLength)
    return scripthost::throwError(cx, "array length %u exceeds the limit of %u", length, scripthost::kMaxArrayLength);
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, array, i, &element)) {
      JS_ClearPendingException(cx);
      continue;
    }
    // Checked: an object of another class in the array must not pass for a T.
    if (T native = jsb_native_for_jsval<std::remove_pointer_t<T>>(element)) ret->pushBack(native);
  }
  return true;
}

namespace scripthost {
// A reference on the engine natives behind a call's `this` and behind its object arguments, held
// for the length of the call. Converting an argument can run script (valueOf, a getter, a Proxy)
// and so can the engine call itself; either may drop the last other owner of a native that the
// call has already read. Objects that are not engine objects are passed over. A call none of
// whose arguments is an object holds nothing: converting numbers, strings and the like runs no
// script. `self`, when given, is the native already found behind `this`.
class CallHold {
 public:
  explicit CallHold(const JS::CallArgs& args, engine2d::Ref* self = nullptr);
  ~CallHold();
  CallHold(const CallHold&) = delete;
  CallHold& operator=(const CallHold&) = delete;

 private:
  void hold(const JS::Value& v);
  void keep(engine2d::Ref* native);
  static constexpr std::size_t kInline = 6;
  engine2d::Ref* _inline[kInline];
  std::size_t _count = 0;
  std::vector<engine2d::Ref*> _more;
};

// Defines a hand-written native that runs under a CallHold. The function keeps `info` (may be
// null) in its first reserved slot, where the binder reads its report record, and the native in
// the second. Null when the definition failed.
JSFunction* defineHeldFunction(JSContext* cx, JS::HandleObject obj, const char* name, JSNative native,
                               unsigned nargs, unsigned attrs, void* info = nullptr);
// The same as a new function object that is not defined anywhere yet (an accessor's getter or
// setter).
JSFunction* newHeldFunction(JSContext* cx, const char* name, JSNative native, unsigned nargs, void* info = nullptr);
// Whether the function object runs the native, directly or as a held function.
bool isNativeFunction(JSObject* fn, JSNative native);
}  // namespace scripthost

// The instances for the engine classes every host part uses are compiled once, in the host.
extern template JSTypeClass* jsb_class_for_native<engine2d::Ref>(engine2d::Ref*);
extern template JSProxyEntry* jsb_proxy_for_native<engine2d::Ref>(JSContext*, engine2d::Ref*);
extern template JSTypeClass* jsb_class_for_native<engine2d::Node>(engine2d::Node*);
extern template JSProxyEntry* jsb_proxy_for_native<engine2d::Node>(JSContext*, engine2d::Node*);
extern template JSTypeClass* jsb_class_for_native<engine2d::Scene>(engine2d::Scene*);
extern template JSProxyEntry* jsb_proxy_for_native<engine2d::Scene>(JSContext*, engine2d::Scene*);
extern template JSTypeClass* jsb_class_for_native<engine2d::Event>(engine2d::Event*);
extern template JSProxyEntry* jsb_proxy_for_native<engine2d::Event>(JSContext*, engine2d::Event*);
extern template JS::Value jsb_jsval_for_native<engine2d::Event>(JSContext*, engine2d::Event*);
extern template JSTypeClass* jsb_class_for_native<engine2d::Touch>(engine2d::Touch*);
extern template JSProxyEntry* jsb_proxy_for_native<engine2d::Touch>(JSContext*, engine2d::Touch*);
extern template JS::Value jsb_jsval_for_native<engine2d::Touch>(JSContext*, engine2d::Touch*);
