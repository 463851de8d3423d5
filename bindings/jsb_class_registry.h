#pragma once
// The one way a native engine class becomes a script class: a script class of its own, a
// prototype chained to the base class's prototype, a constructor under a namespace object, and a
// type-map record under typeid(T).name() so the proxy templates give its natives that class.
// The natives behind `this` and behind arguments are read through the proxy tables, with a
// type check, so an object whose native was released, or an object of another class, is refused.
#include <string>
#include <typeinfo>
#include <type_traits>

#include <jsapi.h>
#include <js/RootingAPI.h>

#include "engine/Ref.h"
#include "manual/js_proxies.h"

namespace jsb {

// What a registration defines besides the class itself. Null tables are allowed; a null
// constructor gives a class that scripts cannot construct (its natives come from the engine).
struct ClassSpec {
  const char* name = nullptr;  // script name; must outlive the process (a literal)
  JSNative constructor = nullptr;
  unsigned constructorArgs = 0;
  const JSPropertySpec* properties = nullptr;
  const JSFunctionSpec* functions = nullptr;
  const JSPropertySpec* staticProperties = nullptr;
  const JSFunctionSpec* staticFunctions = nullptr;
};

// The object stored under `name` on parent, made as a plain object when absent. Null (with an
// exception pending) on failure or when the property holds something that is not an object.
JSObject* getNamespace(JSContext* cx, JS::HandleObject parent, const char* name);

// Registers the class under typeName, its prototype inheriting from the prototype recorded for
// parentTypeName (null: a root class). A name already in the type map is left as it is and its
// record returned. Null, with an exception pending, when the parent is not registered or the
// engine refuses the class.
JSTypeClass* registerClass(JSContext* cx, JS::HandleObject ns, const char* typeName,
                           const char* parentTypeName, const ClassSpec& spec);

template <class T, class Parent = void>
JSTypeClass* registerClass(JSContext* cx, JS::HandleObject ns, const ClassSpec& spec) {
  static_assert(std::is_void<Parent>::value || std::is_base_of<Parent, T>::value,
                "a script class inherits from the class of a native base");
  const char* parentName = nullptr;
  if constexpr (!std::is_void<Parent>::value) parentName = typeid(Parent).name();
  return registerClass(cx, ns, typeid(T).name(), parentName, spec);
}

// Ties a native to a script object made by a constructor: private slot, pair, root.
void bindConstructed(JSContext* cx, JS::HandleObject obj, engine2d::Ref* native);

// Whether objects of the class are made for engine (Ref-derived) natives: only registerClass
// makes such classes. The proxy tables also hold natives of other kinds (the game's own
// classes), which must never be taken for a Ref.
inline bool isEngineClass(const JSClass* clasp) { return clasp && (clasp->flags & kEngineClassFlag); }

// The engine object behind a script object of an engine class; null for any other object and
// for one whose native was released.
engine2d::Ref* engineNative(JSObject* obj);

// The native behind a script object when it is a T (or derives from it); otherwise null.
template <class T>
T* nativeOf(JSObject* obj) {
  static_assert(std::is_base_of<engine2d::Ref, T>::value, "bound natives are engine objects");
  engine2d::Ref* native = engineNative(obj);
  if constexpr (std::is_same<T, engine2d::Ref>::value) {
    return native;
  } else {
    return native ? dynamic_cast<T*>(native) : nullptr;
  }
}

// Whether `this` is an object of an engine class whose native has ended (was released: a node of
// a scene that was replaced, say), as opposed to an object that never had one of the class.
bool hasEnded(JSContext* cx, const JS::CallArgs& args);
// Raises "CLASS.METHOD: this CLASS has ended (its native object was released)"; always false.
bool endedError(JSContext* cx, const JS::CallArgs& args);

// The native behind `this`; raises "Invalid Native Object" (or the ended error) and gives null
// when there is none.
engine2d::Ref* thisNative(JSContext* cx, const JS::CallArgs& args);
template <class T>
T* thisNativeAs(JSContext* cx, const JS::CallArgs& args) {
  engine2d::Ref* native = thisNative(cx, args);
  if (!native) return nullptr;
  T* typed = dynamic_cast<T*>(native);
  if (!typed) scripthost::throwError(cx, "Invalid Native Object");
  return typed;
}

// Says why the create being run gives nothing (a sprite frame name that names no frame), for the
// constructor's error; a file that fails to load says so itself.
void noteWhyNothing(const std::string& why);

namespace detail {
// Builds a new object of the class from T::create(), with new.target's prototype.
using PlainConstruct = bool (*)(JSContext* cx, const JS::CallArgs& args);

// `new C(arguments...)`, as WebIDL chooses: trailing undefined arguments are dropped first, so
// `new C(undefined)` and `super(f)` with f left out are `new C()`.
// - No arguments left: `plain` (T::create()) when the class has one.
// - Otherwise C.create with them, its result taking new.target's prototype (a script subclass).
//   A script subclass (new.target is not C) forwards its own arguments too (the default derived
//   constructor forwards all): the base is built from the longest leading run of them that one
//   form of create accepts, and the rest are the subclass's. A subclass of a class whose only
//   constructor is the plain one is built plainly.
// - A class with no create is made through its one create... factory (cc.Label.createWithTTF),
//   and without arguments, or with several factories, the error names them.
// A create that gives nothing throws, naming the arguments and, where a file failed to load, the
// file and why. False with an exception pending.
bool constructThroughCreate(JSContext* cx, const JS::CallArgs& args, const JSTypeClass* typeClass,
                            bool (*isInstance)(JSObject*), PlainConstruct plain);
template <class T>
bool isNativeOf(JSObject* obj);
template <class T>
bool constructPlain(JSContext* cx, const JS::CallArgs& args);
// Set by `new` of a script subclass around its call of the base's create (`create`); that create
// takes it (clearing it) as it starts, and then uses only the arguments one of its forms
// accepts. Another function called meanwhile (by script the create runs) does not take it.
bool takeForwardedCall(JSObject* callee);
}  // namespace detail

// Constructor of a class whose native comes from T::create() (see constructThroughCreate).
template <class T>
bool constructWithCreate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.isConstructing()) return scripthost::throwError(cx, "Constructor requires 'new'");
  JSTypeClass* typeClass = jsb_find_type_class(typeid(T).name());
  if (!typeClass) return scripthost::throwError(cx, "Class is not registered");
  return detail::constructThroughCreate(cx, args, typeClass, &detail::isNativeOf<T>, &detail::constructPlain<T>);
}

template <class T>
bool detail::constructPlain(JSContext* cx, const JS::CallArgs& args) {
  JSTypeClass* typeClass = jsb_find_type_class(typeid(T).name());
  if (!typeClass) return scripthost::throwError(cx, "Class is not registered");
  JS::RootedObject obj(cx, JS_NewObjectForConstructor(cx, typeClass->jsclass, args));
  if (!obj) return false;
  T* native = T::create();
  if (!native) return scripthost::throwError(cx, "Error creating the native object");
  bindConstructed(cx, obj, native);
  args.rval().setObject(*obj);
  return true;
}

template <class T>
bool detail::isNativeOf(JSObject* obj) {
  return nativeOf<T>(obj) != nullptr;
}

// Constructor of a class whose natives need arguments (cc.MoveBy): `new C(...)` is C.create(...);
// a class without a static create is made through its factory, or by the engine only.
template <class T>
bool constructOnlyThroughCreate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!args.isConstructing()) return scripthost::throwError(cx, "Constructor requires 'new'");
  JSTypeClass* typeClass = jsb_find_type_class(typeid(T).name());
  if (!typeClass) return scripthost::throwError(cx, "Class is not registered");
  return detail::constructThroughCreate(cx, args, typeClass, &detail::isNativeOf<T>, nullptr);
}

// Static create(): the native from T::create() and its script object.
template <class T>
bool createNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 0)
    return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", args.length(), 0);
  T* native = T::create();
  if (!native) return scripthost::throwError(cx, "Error creating the native object");
  args.rval().set(jsb_jsval_for_native<T>(cx, native));
  return true;
}

// Constructor of a class that scripts only receive from the engine.
bool illegalConstructor(JSContext* cx, unsigned argc, JS::Value* vp);

// The references a script takes with `retain` and gives back with `release`, counted per native.
// A release without a retain of the script's own is refused (false): the other references belong
// to the engine (a parent, a running action, the autorelease pool), and dropping one of them would
// free an object the engine still uses. The counts are forgotten when the context closes.
void scriptRetain(engine2d::Ref* native);
bool scriptRelease(engine2d::Ref* native);

}  // namespace jsb
