#pragma once
// Declarative binding of engine classes: one line binds one engine method, static function or
// property, and the native behind it is instantiated from the member-function pointer.
//
//   jsb::Class<engine2d::MoveBy, engine2d::ActionInterval>(cx, cc, "MoveBy")
//       .statics<&engine2d::MoveBy::create>("create")
//       .method<&engine2d::Node::setVisible>("setVisible")
//       .property<&engine2d::Node::getTag, &engine2d::Node::setTag>("tag");
//
// Arguments and results cross through one trait per C++ type (FromJS<T> / ToJS<T>) built on the
// host's conversions; a new type is one trait, and every bound method gains it. Several functions
// under one name are overloads: the one whose arity matches the call is taken, and where arities
// tie, the first whose arguments all pass canConvert. Every bound native reports in the same
// way: a call with no matching arity raises "wrong number of arguments: %d, was expecting %d"
// (the smallest arity), an argument that does not convert logs the binding error line with the
// registration's file and line and the native's name and raises "Error processing arguments",
// and a `this` without an engine object of the class logs and raises "Invalid Native Object".
// The natives behind `this` and behind the object arguments are held for the length of the call
// (CallHold), so script run by a conversion cannot free one that the call has already read.
// Overloaded C++ names are picked with jsb::overload<Signature>(&T::name).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <jsapi.h>
#include <js/Array.h>  // JS::NewArrayObject
#include <js/Conversions.h>  // JS::ToBoolean
#include <js/RootingAPI.h>

#include "bindings/jsb_class_registry.h"
#include "engine/Ref.h"
#include "engine/Types.h"
#include "engine/Vector.h"
#include "manual/js_manual_conversions.h"
#include "manual/ScriptingCore.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"

namespace jsb {

// Picks one function of an overloaded name: jsb::overload<void(float, float)>(&Node::setPosition),
// jsb::overload<int() const>(&Node::getTag).
template <class Sig, class C>
constexpr Sig C::*overload(Sig C::*member) {
  return member;
}
template <class Sig>
constexpr Sig* overload(Sig* function) {
  return function;
}

// ---------------------------------------------------------------------------------------------
// Conversion traits. FromJS<T>::canConvert only looks at the value's shape (used to choose
// between overloads of one arity); convert does the full conversion and may fail.
template <class T, class Enable = void>
struct FromJS;
template <class T, class Enable = void>
struct ToJS;

template <>
struct FromJS<bool> {
  static bool canConvert(JS::HandleValue v) { return v.isBoolean(); }
  static bool convert(JSContext*, JS::HandleValue v, bool* out) {
    *out = JS::ToBoolean(v);
    return true;
  }
};
template <class T>
struct FromJS<T, std::enable_if_t<std::is_integral<T>::value && std::is_signed<T>::value>> {
  static bool canConvert(JS::HandleValue v) { return v.isNumber(); }
  static bool convert(JSContext* cx, JS::HandleValue v, T* out) {
    int32_t n;
    if (!jsval_to_int32(cx, v, &n)) return false;
    *out = static_cast<T>(n);
    return true;
  }
};
template <class T>
struct FromJS<T, std::enable_if_t<std::is_integral<T>::value && std::is_unsigned<T>::value &&
                                  !std::is_same<T, bool>::value>> {
  static bool canConvert(JS::HandleValue v) { return v.isNumber(); }
  static bool convert(JSContext* cx, JS::HandleValue v, T* out) {
    uint32_t n;
    if (!jsval_to_uint32(cx, v, &n)) return false;
    *out = static_cast<T>(n);
    return true;
  }
};
template <class T>
struct FromJS<T, std::enable_if_t<std::is_floating_point<T>::value>> {
  static bool canConvert(JS::HandleValue v) { return v.isNumber(); }
  static bool convert(JSContext* cx, JS::HandleValue v, T* out) {
    double d;
    if (!scripthost::toNumberRule(cx, v, &d)) return false;
    if constexpr (std::is_same<T, float>::value) {
      *out = scripthost::narrowToFloat(d);
    } else {
      *out = static_cast<T>(d);
    }
    return true;
  }
};
template <>
struct FromJS<std::string> {
  static bool canConvert(JS::HandleValue v) { return v.isString(); }
  static bool convert(JSContext* cx, JS::HandleValue v, std::string* out) { return jsval_to_std_string(cx, v, out); }
};
// A file name: only a string is one. A number or an object is never made into a name, so
// new cc.Sprite(5) is refused rather than loading a file "5".
struct FileName {
  std::string path;
};
template <>
struct FromJS<FileName> {
  static bool canConvert(JS::HandleValue v) { return v.isString(); }
  static bool convert(JSContext* cx, JS::HandleValue v, FileName* out) {
    return v.isString() && jsval_to_std_string(cx, v, &out->path);
  }
};
template <>
struct FromJS<engine2d::Vec2> {
  static bool canConvert(JS::HandleValue v) { return v.isObject(); }
  static bool convert(JSContext* cx, JS::HandleValue v, engine2d::Vec2* out) { return jsval_to_ccpoint(cx, v, out); }
};
template <>
struct FromJS<engine2d::Size> {
  static bool canConvert(JS::HandleValue v) { return v.isObject(); }
  static bool convert(JSContext* cx, JS::HandleValue v, engine2d::Size* out) { return jsval_to_ccsize(cx, v, out); }
};
template <>
struct FromJS<engine2d::Rect> {
  static bool canConvert(JS::HandleValue v) { return v.isObject(); }
  static bool convert(JSContext* cx, JS::HandleValue v, engine2d::Rect* out) { return jsval_to_ccrect(cx, v, out); }
};
template <>
struct FromJS<engine2d::Color3B> {
  static bool canConvert(JS::HandleValue v) { return v.isObject(); }
  static bool convert(JSContext* cx, JS::HandleValue v, engine2d::Color3B* out) {
    return jsval_to_cccolor3b(cx, v, out);
  }
};
// An engine object: the value must be a script object of an engine class whose native is a T.
// Null and undefined are refused: engine methods take their objects for granted.
template <class T>
struct FromJS<T*, std::enable_if_t<std::is_base_of<engine2d::Ref, T>::value>> {
  static bool canConvert(JS::HandleValue v) { return v.isObject() && nativeOf<T>(&v.toObject()); }
  static bool convert(JSContext*, JS::HandleValue v, T** out) {
    T* native = v.isObject() ? nativeOf<T>(&v.toObject()) : nullptr;
    if (!native) return false;
    *out = native;
    return true;
  }
};
// An array of engine objects of one class; elements of other kinds are refused.
template <class T>
struct FromJS<engine2d::Vector<T*>> {
  static bool canConvert(JS::HandleValue v) { return v.isObject(); }
  static bool convert(JSContext* cx, JS::HandleValue v, engine2d::Vector<T*>* out);
};

template <>
struct ToJS<bool> {
  static bool convert(JSContext*, bool v, JS::MutableHandleValue out) {
    out.setBoolean(v);
    return true;
  }
};
template <class T>
struct ToJS<T, std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value>> {
  static bool convert(JSContext*, T v, JS::MutableHandleValue out) {
    out.setNumber(static_cast<double>(v));
    return true;
  }
};
template <class T>
struct ToJS<T, std::enable_if_t<std::is_floating_point<T>::value>> {
  static bool convert(JSContext*, T v, JS::MutableHandleValue out) {
    out.setNumber(static_cast<double>(v));
    return true;
  }
};
template <>
struct ToJS<std::string> {
  static bool convert(JSContext* cx, const std::string& v, JS::MutableHandleValue out) {
    out.set(std_string_to_jsval(cx, v));
    return true;
  }
};
template <>
struct ToJS<engine2d::Vec2> {
  static bool convert(JSContext* cx, const engine2d::Vec2& v, JS::MutableHandleValue out) {
    out.set(ccpoint_to_jsval(cx, v));
    return true;
  }
};
template <>
struct ToJS<engine2d::Size> {
  static bool convert(JSContext* cx, const engine2d::Size& v, JS::MutableHandleValue out) {
    out.set(ccsize_to_jsval(cx, v));
    return true;
  }
};
template <>
struct ToJS<engine2d::Rect> {
  static bool convert(JSContext* cx, const engine2d::Rect& v, JS::MutableHandleValue out) {
    out.set(ccrect_to_jsval(cx, v));
    return true;
  }
};
template <>
struct ToJS<engine2d::Color3B> {
  static bool convert(JSContext* cx, const engine2d::Color3B& v, JS::MutableHandleValue out) {
    out.set(cccolor3b_to_jsval(cx, v));
    return true;
  }
};
// An engine object gives its script object (made on first request); null gives null.
template <class T>
struct ToJS<T*, std::enable_if_t<std::is_base_of<engine2d::Ref, T>::value>> {
  static bool convert(JSContext* cx, T* v, JS::MutableHandleValue out) {
    out.set(jsb_jsval_for_native<T>(cx, v));
    return true;
  }
};
template <class T>
struct ToJS<std::vector<T*>, std::enable_if_t<std::is_base_of<engine2d::Ref, T>::value>> {
  static bool convert(JSContext* cx, const std::vector<T*>& v, JS::MutableHandleValue out) {
    JS::RootedObject array(cx, JS::NewArrayObject(cx, v.size()));
    if (!array) return false;
    JS::RootedValue element(cx);
    for (std::size_t i = 0; i < v.size(); ++i) {
      element = jsb_jsval_for_native<T>(cx, v[i]);
      if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element)) return false;
    }
    out.setObject(*array);
    return true;
  }
};
template <class T>
struct ToJS<engine2d::Vector<T*>> {
  static bool convert(JSContext* cx, const engine2d::Vector<T*>& v, JS::MutableHandleValue out) {
    std::vector<T*> plain(v.begin(), v.end());
    return ToJS<std::vector<T*>>::convert(cx, plain, out);
  }
};

// A bound function that cannot do what it was asked (a file that does not load) throws this once
// its arguments are converted; the call raises the text as a catchable script error. Thrown only
// by the bound function itself, never through script or engine frames.
struct ScriptError {
  std::string message;
};

// ---------------------------------------------------------------------------------------------
// What a bound native knows about itself, for its error lines: the registration's source file
// (relative to the repository), its line, and the native's name. Kept in the function object's
// reserved slot, read only on an error path.
struct NativeInfo {
  const char* file;
  unsigned line;
  std::string function;
};

namespace detail {

// The path below the repository's top folder (as it is when the path is outside it).
const char* repoRelative(const char* file);
// One record per (file, line, name): registrations that run again reuse theirs.
const NativeInfo* nativeInfo(const char* file, unsigned line, const std::string& function);
const NativeInfo* infoOf(const JS::CallArgs& args);

// The three failures of every bound native (all return false).
bool argumentsError(JSContext* cx, const JS::CallArgs& args);
bool thisError(JSContext* cx, const JS::CallArgs& args);
bool countError(JSContext* cx, const JS::CallArgs& args, unsigned expected);

// A hand-written native under a CallHold, carrying info.
inline bool defineHeld(JSContext* cx, JS::HandleObject obj, const char* name, JSNative native, unsigned nargs,
                       unsigned attrs, const NativeInfo* info) {
  return scripthost::defineHeldFunction(cx, obj, name, native, nargs, attrs, const_cast<NativeInfo*>(info)) !=
         nullptr;
}
// Defines a function object carrying info under name on obj.
bool defineFunction(JSContext* cx, JS::HandleObject obj, const char* name, JSNative native, unsigned nargs,
                    unsigned attrs, const NativeInfo* info);
bool defineProperty(JSContext* cx, JS::HandleObject obj, const char* name, JSNative getter, JSNative setter,
                    const NativeInfo* info);

template <class T>
using Stored = std::remove_cv_t<std::remove_reference_t<T>>;

// Shape of a bound function: a member function (this = its class), or a free function.
template <class F>
struct Signature;
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using Result = R;
  using Self = C;
  using Args = std::tuple<Stored<A>...>;
  static constexpr bool member = true;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Self = void;
  using Args = std::tuple<Stored<A>...>;
  static constexpr bool member = false;
};

template <class Tuple, std::size_t... I>
bool canConvertAll(const JS::CallArgs& args, std::index_sequence<I...>) {
  (void)args;
  return (FromJS<std::tuple_element_t<I, Tuple>>::canConvert(args[I]) && ...);
}
template <class Tuple, std::size_t... I>
bool convertAll(JSContext* cx, const JS::CallArgs& args, Tuple& values, std::index_sequence<I...>) {
  (void)cx;
  (void)args;
  (void)values;
  return (FromJS<std::tuple_element_t<I, Tuple>>::convert(cx, args[I], &std::get<I>(values)) && ...);
}

// A function called as a method takes `this` (Self*) first; a free one bound as a method takes
// its first parameter as `this`. Statics take only the arguments.
template <auto F>
struct Bound {
  using Sig = Signature<decltype(F)>;
  using AllArgs = typename Sig::Args;
  using Result = typename Sig::Result;
  static constexpr std::size_t allArity = std::tuple_size<AllArgs>::value;

  template <class Self, class Tuple, std::size_t... I>
  static Result apply(Self* self, Tuple& values, std::index_sequence<I...>) {
    if constexpr (Sig::member) {
      return (self->*F)(std::get<I>(values)...);
    } else if constexpr (std::is_void<Self>::value) {
      return F(std::get<I>(values)...);
    } else {
      return F(self, std::get<I>(values)...);
    }
  }
};

// The argument list of F when its `this` comes from SelfMode: 0 = static (all parameters are
// arguments), 1 = method (a free function's first parameter is `this`).
template <class Tuple>
struct DropFirst {
  using type = std::tuple<>;
};
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using type = std::tuple<Rest...>;
};

template <auto F, bool AsMethod>
struct ArgList {
  using Sig = Signature<decltype(F)>;
  using type = std::conditional_t<AsMethod && !Sig::member, typename DropFirst<typename Sig::Args>::type,
                                  typename Sig::Args>;
  static constexpr unsigned arity = static_cast<unsigned>(std::tuple_size<type>::value);
};

template <class R>
bool setResult(JSContext* cx, const JS::CallArgs& args, R&& value) {
  return ToJS<Stored<R>>::convert(cx, value, args.rval());
}

// Converts the arguments and calls F; the result goes to rval.
template <auto F, bool AsMethod, class Self>
bool invoke(JSContext* cx, const JS::CallArgs& args, Self* self) {
  using List = ArgList<F, AsMethod>;
  using Tuple = typename List::type;
  using Index = std::make_index_sequence<std::tuple_size<Tuple>::value>;
  Tuple values{};
  if (!convertAll<Tuple>(cx, args, values, Index{})) return argumentsError(cx, args);
  using Result = typename Bound<F>::Result;
  try {
    if constexpr (std::is_void<Result>::value) {
      Bound<F>::apply(self, values, Index{});
      args.rval().setUndefined();
      return true;
    } else {
      return setResult(cx, args, Bound<F>::apply(self, values, Index{}));
    }
  } catch (const ScriptError& error) {
    return scripthost::throwError(cx, "%s", error.message.c_str());
  }
}

template <auto F, bool AsMethod>
bool accepts(const JS::CallArgs& args) {
  using Tuple = typename ArgList<F, AsMethod>::type;
  return canConvertAll<Tuple>(args, std::make_index_sequence<std::tuple_size<Tuple>::value>{});
}

// Picks the overload for the call and runs it.
template <bool AsMethod, class Self, auto... Fs>
bool dispatch(JSContext* cx, const JS::CallArgs& args, Self* self) {
  const unsigned argc = args.length();
  const unsigned matching = ((ArgList<Fs, AsMethod>::arity == argc ? 1u : 0u) + ...);
  bool done = false;
  bool ok = false;
  if (matching > 1) {
    ((!done && ArgList<Fs, AsMethod>::arity == argc && accepts<Fs, AsMethod>(args)
          ? (done = true, ok = invoke<Fs, AsMethod>(cx, args, self))
          : false),
     ...);
  }
  // One candidate, or none of several accepted the shapes: the first of the arity converts (and
  // reports what does not).
  ((!done && ArgList<Fs, AsMethod>::arity == argc ? (done = true, ok = invoke<Fs, AsMethod>(cx, args, self))
                                                  : false),
   ...);
  if (done) return ok;
  unsigned fewest = ~0u;
  ((fewest = ArgList<Fs, AsMethod>::arity < fewest ? ArgList<Fs, AsMethod>::arity : fewest), ...);
  return countError(cx, args, fewest);
}

template <auto F, auto... Rest>
struct FirstOf {
  static constexpr auto value = F;
};

// The class whose native `this` must be for a method (the member's class, or the first
// parameter's pointee of a free function).
template <auto F>
struct SelfOf {
  using Sig = Signature<decltype(F)>;
  template <class Tuple>
  struct FirstArg {
    using type = void;
  };
  template <class First, class... Rest>
  struct FirstArg<std::tuple<First, Rest...>> {
    using type = std::remove_pointer_t<First>;
  };
  using type = std::conditional_t<Sig::member, typename Sig::Self, typename FirstArg<typename Sig::Args>::type>;
};

template <class T>
T* thisOf(const JS::CallArgs& args) {
  return args.thisv().isObject() ? nativeOf<T>(&args.thisv().toObject()) : nullptr;
}

template <auto... Fs>
bool methodNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  using Self = typename SelfOf<FirstOf<Fs...>::value>::type;
  static_assert((std::is_same<Self, typename SelfOf<Fs>::type>::value && ...),
                "overloads of one method share their class");
  Self* self = thisOf<Self>(args);
  if (!self) return hasEnded(cx, args) ? endedError(cx, args) : thisError(cx, args);
  scripthost::CallHold hold(args, self);
  return dispatch<true, Self, Fs...>(cx, args, self);
}

// How many leading arguments one form takes: the most that some form of their arity accepts by
// shape; all of them when none does (the call then reports what does not fit).
template <auto... Fs>
unsigned acceptedCount(const JS::CallArgs& args) {
  for (unsigned k = args.length();; --k) {
    if (((ArgList<Fs, false>::arity == k && accepts<Fs, false>(args)) || ...)) return k;
    if (k == 0) break;
  }
  return args.length();
}

template <auto... Fs>
bool staticNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  // The create of a script subclass's `new`: the subclass's own arguments follow the base's.
  if (takeForwardedCall(&JS::CallArgsFromVp(argc, vp).callee()))
    argc = acceptedCount<Fs...>(JS::CallArgsFromVp(argc, vp));
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  scripthost::CallHold hold(args);
  return dispatch<false, void, Fs...>(cx, args, nullptr);
}

// A member function called on a fixed instance (a singleton such as the director).
template <auto Instance, auto... Fs>
bool instanceNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* self = Instance();
  using Self = std::remove_pointer_t<decltype(self)>;
  engine2d::Ref* held = nullptr;
  if constexpr (std::is_base_of<engine2d::Ref, Self>::value) held = self;
  scripthost::CallHold hold(args, held);
  return dispatch<true, Self, Fs...>(cx, args, self);
}

template <auto Get>
bool getterNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  using Self = typename SelfOf<Get>::type;
  Self* self = thisOf<Self>(args);
  if (!self) return hasEnded(cx, args) ? endedError(cx, args) : thisError(cx, args);
  return invoke<Get, true>(cx, args, self);
}

template <auto Set>
bool setterNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  using Self = typename SelfOf<Set>::type;
  Self* self = thisOf<Self>(args);
  if (!self) return hasEnded(cx, args) ? endedError(cx, args) : thisError(cx, args);
  if (args.length() != 1) return countError(cx, args, 1);
  scripthost::CallHold hold(args, self);
  return invoke<Set, true>(cx, args, self);
}

template <auto... Fs>
constexpr unsigned fewestArgs(bool asMethod) {
  unsigned fewest = ~0u;
  ((fewest = (asMethod ? ArgList<Fs, true>::arity : ArgList<Fs, false>::arity) < fewest
                 ? (asMethod ? ArgList<Fs, true>::arity : ArgList<Fs, false>::arity)
                 : fewest),
   ...);
  return fewest;
}

template <class T, class = void>
struct HasPlainCreate : std::false_type {};
template <class T>
struct HasPlainCreate<T, std::void_t<decltype(T::create())>>
    : std::is_convertible<decltype(T::create()), T*> {};

// The function name of the error lines: <prefix>_<Class>_<name>.
std::string nativeName(const char* prefix, const char* className, const char* name);

}  // namespace detail

// Attributes of the definitions: prototype functions enumerable and permanent, static functions
// read-only and permanent.
constexpr unsigned kMethodAttrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;
constexpr unsigned kStaticAttrs = JSPROP_READONLY | JSPROP_PERMANENT;

// A hand-written native added to a class already bound here: on its prototype, or on its
// constructor; it runs under a CallHold. False when the class is not bound (nothing to extend)
// or the definition failed.
template <class T>
bool defineOnBoundClass(JSContext* cx, bool onPrototype, const char* name, JSNative native, unsigned nargs) {
  JSTypeClass* type = jsb_find_type_class(typeid(T).name());
  if (!type || !type->proto) return false;
  JS::RootedObject proto(cx, type->proto);
  if (onPrototype) return scripthost::defineHeldFunction(cx, proto, name, native, nargs, kMethodAttrs) != nullptr;
  JS::RootedValue ctor(cx);
  if (!JS_GetProperty(cx, proto, "constructor", &ctor) || !ctor.isObject()) return false;
  JS::RootedObject ctorObj(cx, &ctor.toObject());
  return scripthost::defineHeldFunction(cx, ctorObj, name, native, nargs, kStaticAttrs) != nullptr;
}

// Binds onto a plain object (a namespace such as `cc`, or `cc.director`): free functions, and
// members called on a fixed instance.
class Object {
 public:
  Object(JSContext* cx, JS::HandleObject obj, const char* scriptName, const char* prefix = "js_engine2d")
      : _cx(cx), _obj(cx, obj), _name(scriptName), _prefix(prefix), _ok(obj != nullptr) {}

  template <auto... Fs>
  Object& function(const char* name, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    if (_ok)
      _ok = detail::defineFunction(_cx, _obj, name, scripthost::checked<&detail::staticNative<Fs...>>,
                                   detail::fewestArgs<Fs...>(false), kStaticAttrs, info(name, file, line));
    return *this;
  }
  // Members of the instance that Instance() answers.
  template <auto Instance, auto... Fs>
  Object& instanceMethod(const char* name, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    if (_ok)
      _ok = detail::defineFunction(_cx, _obj, name, scripthost::checked<&detail::instanceNative<Instance, Fs...>>,
                                   detail::fewestArgs<Fs...>(true), kStaticAttrs, info(name, file, line));
    return *this;
  }
  // A hand-written native with the same report record as the bound ones.
  Object& native(const char* name, JSNative native, unsigned nargs, const char* file = __builtin_FILE(),
                 unsigned line = __builtin_LINE()) {
    if (_ok) _ok = detail::defineHeld(_cx, _obj, name, native, nargs, kStaticAttrs, info(name, file, line));
    return *this;
  }
  bool ok() const { return _ok; }
  JSObject* get() const { return _obj; }

 private:
  const NativeInfo* info(const char* name, const char* file, unsigned line) {
    return detail::nativeInfo(file, line, detail::nativeName(_prefix, _name, name));
  }
  JSContext* _cx;
  JS::RootedObject _obj;
  const char* _name;
  const char* _prefix;
  bool _ok;
};

// Registers (through registerClass) the script class of T under `name` on the namespace, with
// Parent's prototype as its prototype's prototype, and binds onto it. Its constructor with
// arguments is its static create with them (new cc.Sprite(file), new cc.MoveBy(1, point)); without,
// T::create() for a class that makes one so (new cc.Node()). A class with no create at all is
// made by the engine only.
// A failed step (pending exception) leaves ok() false and makes the later steps do nothing.
template <class T, class Parent = void>
class Class {
 public:
  Class(JSContext* cx, JS::HandleObject ns, const char* name, const char* prefix = "js_engine2d")
      : _cx(cx), _proto(cx), _ctor(cx), _name(name), _prefix(prefix) {
    static_assert(std::is_base_of<engine2d::Ref, T>::value, "bound classes are engine classes");
    ClassSpec spec;
    spec.name = name;
    if constexpr (detail::HasPlainCreate<T>::value && !std::is_abstract<T>::value) {
      spec.constructor = scripthost::checked<&constructWithCreate<T>>;
    } else {
      spec.constructor = scripthost::checked<&constructOnlyThroughCreate<T>>;
    }
    _type = registerClass<T, Parent>(cx, ns, spec);
    _ok = _type != nullptr;
    if (!_ok) return;
    _proto = _type->proto;
    JS::RootedValue ctor(cx);
    _ok = JS_GetProperty(cx, _proto, "constructor", &ctor) && ctor.isObject();
    if (_ok) _ctor = &ctor.toObject();
  }

  template <auto... Fs>
  Class& method(const char* name, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    if (_ok)
      _ok = detail::defineFunction(_cx, _proto, name, scripthost::checked<&detail::methodNative<Fs...>>,
                                   detail::fewestArgs<Fs...>(true), kMethodAttrs, info(name, file, line));
    return *this;
  }
  template <auto... Fs>
  Class& statics(const char* name, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    if (_ok)
      _ok = detail::defineFunction(_cx, _ctor, name, scripthost::checked<&detail::staticNative<Fs...>>,
                                   detail::fewestArgs<Fs...>(false), kStaticAttrs, info(name, file, line));
    return *this;
  }
  // An accessor property on the prototype (enumerable, permanent); Set may be nullptr.
  template <auto Get, auto Set = nullptr>
  Class& property(const char* name, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    if (!_ok) return *this;
    JSNative setter = nullptr;
    if constexpr (!std::is_same<decltype(Set), std::nullptr_t>::value)
      setter = scripthost::checked<&detail::setterNative<Set>>;
    _ok = detail::defineProperty(_cx, _proto, name, scripthost::checked<&detail::getterNative<Get>>, setter,
                                 info(name, file, line));
    return *this;
  }
  // A hand-written native on the prototype, with the same report record.
  Class& native(const char* name, JSNative native, unsigned nargs, const char* file = __builtin_FILE(),
                unsigned line = __builtin_LINE()) {
    if (_ok) _ok = detail::defineHeld(_cx, _proto, name, native, nargs, kMethodAttrs, info(name, file, line));
    return *this;
  }
  Class& staticNative(const char* name, JSNative native, unsigned nargs, const char* file = __builtin_FILE(),
                      unsigned line = __builtin_LINE()) {
    if (_ok) _ok = detail::defineHeld(_cx, _ctor, name, native, nargs, kStaticAttrs, info(name, file, line));
    return *this;
  }

  bool ok() const { return _ok; }
  JSTypeClass* type() const { return _type; }
  JSObject* prototype() const { return _proto; }
  JSObject* constructor() const { return _ctor; }

 private:
  const NativeInfo* info(const char* name, const char* file, unsigned line) {
    return detail::nativeInfo(file, line, detail::nativeName(_prefix, _name, name));
  }
  JSContext* _cx;
  JS::RootedObject _proto;
  JS::RootedObject _ctor;
  const char* _name;
  const char* _prefix;
  JSTypeClass* _type = nullptr;
  bool _ok = false;
};

// A script function as an engine callback (no result): held by a JSFunctionWrapper that lives
// as long as the last copy of the callable; called with this = null, inside the host global's
// realm, with the arguments' script forms. An exception it leaves is reported there: nothing on
// the script side can catch it.
namespace detail {
template <class... A>
void callScript(JSFunctionWrapper& wrapper, A... values);
}  // namespace detail

template <class... A>
struct FromJS<std::function<void(A...)>> {
  static bool canConvert(JS::HandleValue v) { return v.isObject() && JS_ObjectIsFunction(&v.toObject()); }
  static bool convert(JSContext* cx, JS::HandleValue v, std::function<void(A...)>* out) {
    if (!canConvert(v)) return false;
    auto wrapper = std::make_shared<JSFunctionWrapper>(cx, nullptr, v);
    *out = [wrapper](A... values) { detail::callScript<A...>(*wrapper, values...); };
    return true;
  }
};

namespace detail {
template <class... A>
void callScript(JSFunctionWrapper& wrapper, A... values) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  JS::RootedValueArray<sizeof...(A) + 1> argv(cx);
  std::size_t i = 0;
  JS::RootedValue converted(cx);
  bool ok = true;
  ((ok = ok && ToJS<Stored<A>>::convert(cx, values, &converted), argv[i++].set(converted)), ...);
  (void)i;
  JS::RootedValue result(cx);
  if (!ok || !wrapper.call(static_cast<uint32_t>(sizeof...(A)), argv.begin(), &result))
    ScriptingCore::reportPendingException(cx);
}
}  // namespace detail

template <class T>
bool FromJS<engine2d::Vector<T*>>::convert(JSContext* cx, JS::HandleValue v, engine2d::Vector<T*>* out) {
  if (!v.isObject()) return false;
  JS::RootedObject array(cx, &v.toObject());
  bool isArray = false;
  if (!JS::IsArrayObject(cx, array, &isArray)) return false;
  if (!isArray) return false;
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  if (length > scripthost::kMaxArrayLength) return false;
  JS::RootedValue element(cx);
  engine2d::Vector<T*> collected;
  for (uint32_t i = 0; i < length; ++i) {
    if (!JS_GetElement(cx, array, i, &element)) return false;
    T* native = element.isObject() ? nativeOf<T>(&element.toObject()) : nullptr;
    if (!native) return false;
    collected.pushBack(native);
  }
  *out = std::move(collected);
  return true;
}

}  // namespace jsb

// The binding error line of a hand-written native, naming its file relative to the repository.
#define JSB_BINDING_ERROR(cx, ...)                                                                     \
  ::scripthost::reportBindingError((cx), ::jsb::detail::repoRelative(__FILE__), __LINE__, __func__, \
                                   __VA_ARGS__)
