// Hand-written `ccs` natives. Armature callbacks go through JSArmatureWrapper: movement and frame
// wrappers are kept in the animation's user object (a dictionary under "moveEvent" and
// "frameEvent"), and the engine's callable holds a reference of its own, so a wrapper that is
// replaced while the engine still calls it stays valid; the load-progress wrapper is held by the
// engine's asynchronous load until its call.
#include "manual/studio/jsb_engine2d_studio_manual.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

#include <js/Array.h>               // JS::NewArrayObject, JS::IsArrayObject, JS::GetArrayLength
#include <js/Conversions.h>         // JS::ToNumber
#include <js/PropertyAndElement.h>  // JS_DefineProperty, JS_GetElement, JS_Enumerate
#include <rapidjson/document.h>

#include "bindings/jsb_binder.h"
#include "engine/Containers.h"
#include "engine/JsonReading.h"
#include "engine/studio/ActionManagerEx.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "manual/js_container_conversions.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"

using namespace studio;
using engine2d::Ref;
using engine2d::Vec2;

namespace {

// Counts the wrappers that exist: the constructor adds one, the destructor takes one away, and
// liveCount reads the count. It is atomic so that a wrapper made on one thread and destroyed on
// another does not lose a count.
std::atomic<std::size_t> liveWrappers{0};

// This native reports under this fixed name, not under __func__, and the same name is also printed
// inside each of its messages.
constexpr const char kInitWithDictionaryEx[] = "js_engine2d_studio_ActionManagerEx_initWithDictionaryEx";

// The native of class T behind `this` (computed when it is no object, unless `direct`), with
// the binder's type check: an object of another class has no T behind it.
template <class T>
T* thisNative(JSContext* cx, const JS::CallArgs& args, bool direct = false) {
  // An object `this` goes straight to the type-checked lookup. When that lookup finds nothing, the
  // answer is null; computeThis is not tried as a second chance.
  if (args.thisv().isObject()) return jsb::nativeOf<T>(&args.thisv().toObject());
  // The Frame natives pass `direct`, so a primitive `this` is refused without being computed.
  if (direct) return nullptr;
  JS::RootedObject thisObj(cx);
  // The exception from a failed computeThis is cleared, so the caller's own "Invalid Native
  // Object" report is the one that reaches the script.
  if (!args.computeThis(cx, &thisObj) || !thisObj) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return jsb::nativeOf<T>(thisObj);
}

// Adds the file path (relative to the repository) and the line to the report. Callers return the
// macro's result as the native's own result.
#define STUDIO_ERROR(cx, function, ...) \
  ::scripthost::reportBindingError((cx), ::jsb::detail::repoRelative(__FILE__), __LINE__, (function), __VA_ARGS__)

// ---------------------------------------------------------------------------------------------
// Movement and frame callbacks.

using HeldWrapper = std::shared_ptr<JSArmatureWrapper>;
// Takes a single retain. The shared_ptr deleter releases it when the last copy goes, so however
// many times the engine copies the callable, the wrapper is released exactly once.
HeldWrapper hold(JSArmatureWrapper* wrapper) {
  wrapper->retain();
  return HeldWrapper(wrapper, [](JSArmatureWrapper* w) { w->release(); });
}

// `Movement` picks the movement or frame path at compile time. The accepted forms are (null) to
// clear, (fn) and (fn, target). `name` is the caller's __func__, used for the error report.
template <bool Movement>
bool setEventCallFunc(JSContext* cx, unsigned argc, JS::Value* vp, const char* name) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ArmatureAnimation* animation = thisNative<ArmatureAnimation>(cx, args);
  if (!animation) return STUDIO_ERROR(cx, name, "Invalid Native Object");
  // Checked before args[0] is read. The upper limit is checked only after the null case, so a call
  // like (null, x, y) still clears.
  if (argc == 0) return scripthost::throwError(cx, "Invalid number of arguments");
  // Clearing only resets the engine's callable. The wrapper stored under "moveEvent" or
  // "frameEvent" stays in the dictionary.
  if (args[0].isNull()) {
    if constexpr (Movement) {
      animation->setMovementEventCallFunc(nullptr);
    } else {
      animation->setFrameEventCallFunc(nullptr);
    }
    args.rval().setUndefined();
    return true;
  }
  if (argc > 2) return scripthost::throwError(cx, "Invalid number of arguments");
  // The autorelease balances the `new`. What keeps the wrapper alive is the dictionary entry and
  // the reference that hold() takes below.
  auto* wrapper = new JSArmatureWrapper();
  wrapper->autorelease();
  // A user object that is not a dictionary counts as missing: it is replaced by a new dictionary.
  auto* callbacks = dynamic_cast<engine2d::__Dictionary*>(animation->getUserObject());
  if (!callbacks) {
    callbacks = engine2d::__Dictionary::create();
    animation->setUserObject(callbacks);
  }
  // Each kind has one key, so setting a new movement callback replaces only the previous movement
  // wrapper. The frame entry is left as it is.
  callbacks->setObject(wrapper, Movement ? "moveEvent" : "frameEvent");
  wrapper->bindFunctionValue(args[0]);
  // With only a function given, the target is null, and call() then passes a null this.
  wrapper->bindTarget(argc == 2 ? args[1] : JS::NullHandleValue);
  // The callable keeps its own reference: a replacement (even from inside the callback, with
  // more events of the frame still to come) must not free the wrapper under the engine.
  HeldWrapper held = hold(wrapper);
  if constexpr (Movement) {
    // The lambda captures `held` by value, so every copy the engine makes shares the one retain.
    animation->setMovementEventCallFunc([held](Armature* armature, MovementEventType type, const std::string& id) {
      held->onMovementEvent(armature, type, id);
    });
  } else {
    animation->setFrameEventCallFunc([held](Bone* bone, const std::string& event, int origin, int current) {
      held->onFrameEvent(bone, event, origin, current);
    });
  }
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_ArmatureAnimation_setMovementEventCallFunc(JSContext* cx, unsigned argc, JS::Value* vp) {
  return setEventCallFunc<true>(cx, argc, vp, __func__);
}
bool js_engine2d_ArmatureAnimation_setFrameEventCallFunc(JSContext* cx, unsigned argc, JS::Value* vp) {
  return setEventCallFunc<false>(cx, argc, vp, __func__);
}

// A path argument: strings and numbers; anything else is an empty path.
std::string pathArgument(JSContext* cx, JS::HandleValue v) {
  std::string path;
  // A value that cannot be converted, such as an object whose toString throws, leaves no exception
  // behind. It becomes the empty path.
  if (!jsval_to_std_string(cx, v, &path)) {
    JS_ClearPendingException(cx);
    path.clear();
  }
  return path;
}

// Loads a runtime started end with it: their callbacks are the closing runtime's.
void cancelAsyncLoads(JSContext*) { ArmatureDataManager::cancelAsyncLoadsIfAny(); }

// The two argument forms are (config, fn, target) and (image, plist, config, fn, target). The
// function and target are always the last two. With argc 5, args[3] is the function and args[4] is
// the target.
bool jsb_Animation_addArmatureFileInfoAsyncCallFunc(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ArmatureDataManager* manager = thisNative<ArmatureDataManager>(cx, args);
  if (!manager) return STUDIO_ERROR(cx, __func__, "Invalid Native Object");
  if (argc != 3 && argc != 5) return scripthost::throwError(cx, "Invalid number of arguments");
  auto* wrapper = new JSArmatureWrapper();
  wrapper->autorelease();
  wrapper->bindFunctionValue(args[argc - 2]);
  wrapper->bindTarget(args[argc - 1]);
  // The engine calls onAsyncLoadProgress on the wrapper through this selector.
  const auto selector = engine2d::scheduleSelector(&JSArmatureWrapper::onAsyncLoadProgress);
  // The engine's load retains the wrapper until its progress call.
  if (argc == 3) {
    manager->addArmatureFileInfoAsync(pathArgument(cx, args[0]), wrapper, selector);
  } else {
    // Image and plist are converted into locals first. C++ does not fix the order in which call
    // arguments are evaluated, so this makes any script run by the conversions happen in the order
    // image, plist, config.
    const std::string image = pathArgument(cx, args[0]);
    const std::string plist = pathArgument(cx, args[1]);
    manager->addArmatureFileInfoAsync(image, plist, pathArgument(cx, args[2]), wrapper, selector);
  }
  args.rval().setUndefined();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Layout actions, collider vertices, easing parameters.

bool js_engine2d_studio_ActionManagerEx_initWithDictionaryEx(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ActionManagerEx* manager = thisNative<ActionManagerEx>(cx, args);
  if (!manager) return STUDIO_ERROR(cx, kInitWithDictionaryEx, "%s : Invalid Native Object", kInitWithDictionaryEx);
  if (argc != 3)
    return scripthost::throwError(cx, "%s : wrong number of arguments: %d, was expecting %d", kInitWithDictionaryEx,
                                  argc, 3);
  std::string fileName, text;
  // The second conversion runs even when the first one fails, because the call sits on the left of
  // `&&`. Any failure is cleared here and decided later.
  bool converted = jsval_to_std_string(cx, args[0], &fileName);
  converted = jsval_to_std_string(cx, args[1], &text) && converted;
  if (!converted) JS_ClearPendingException(cx);
  rapidjson::Document document;
  // Parsing happens before the third argument is checked, but its result is used only after the
  // root native has been found.
  const bool parsed = engine2d::parseJsonBounded(document, text.data(), text.size());
  // A third argument that is not an object is reported before a bad file name or bad text would
  // be.
  if (!args[2].isObject())
    return STUDIO_ERROR(cx, kInitWithDictionaryEx, "%s : Error processing arguments", kInitWithDictionaryEx);
  Ref* root = jsb::nativeOf<Ref>(&args[2].toObject());
  if (!root) return STUDIO_ERROR(cx, kInitWithDictionaryEx, "Invalid Native Object");
  // A text that is no JSON (or nests too deep) never reaches the engine: it would read a
  // half-built document.
  if (!converted || !parsed)
    return STUDIO_ERROR(cx, kInitWithDictionaryEx, "%s : Error processing arguments", kInitWithDictionaryEx);
  // This runs only when both strings converted, the text parsed, and the third argument has a
  // native Ref behind it.
  manager->initWithDictionary(fileName.c_str(), document, root);
  args.rval().setUndefined();
  return true;
}

bool js_engine2d_studio_ColliderBody_getCalculatedVertexList(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ColliderBody* body = thisNative<ColliderBody>(cx, args);
  if (!body) return STUDIO_ERROR(cx, __func__, "Invalid Native Object");
  if (argc != 0) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 0);
  const std::vector<Vec2> vertices = body->getCalculatedVertexList();
  // The array is made with its full length. If the loop stops early, the length stays
  // vertices.size(), and the indexes not filled are holes.
  JS::RootedObject array(cx, JS::NewArrayObject(cx, vertices.size()));
  if (!array) return false;
  // Each x and y is enumerable and cannot be deleted or redefined.
  const unsigned attrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;
  JS::RootedObject point(cx);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    // Every vertex gets a new object. The one rooted handle is reused, and it keeps the current
    // point alive while its properties are defined.
    point = JS_NewPlainObject(cx);
    if (!point || !JS_DefineProperty(cx, point, "x", static_cast<double>(vertices[i].x), attrs) ||
        !JS_DefineProperty(cx, point, "y", static_cast<double>(vertices[i].y), attrs) ||
        !JS_SetElement(cx, array, static_cast<uint32_t>(i), point)) {
      JS_ClearPendingException(cx);
      break;  // the array built so far
    }
  }
  args.rval().setObject(*array);
  return true;
}

bool js_engine2d_studio_Frame_getEasingParams(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // `direct` is true, so a primitive this is refused without being computed.
  auto* frame = thisNative<timeline::Frame>(cx, args, true);
  if (!frame) return STUDIO_ERROR(cx, __func__, "Invalid Native Object");
  if (argc != 0) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 0);
  const std::vector<float> params = frame->getEasingParams();
  JS::RootedObject array(cx, JS::NewArrayObject(cx, params.size()));
  if (!array) return false;
  JS::RootedValue element(cx);
  for (std::size_t i = 0; i < params.size(); ++i) {
    // The float is widened to a double. A NaN is made canonical, because a value must not carry
    // arbitrary NaN bits; 0.25f, for example, becomes exactly 0.25.
    element.setDouble(JS::CanonicalizeNaN(static_cast<double>(params[i])));
    // This differs from the vertex list: a failed store raises an error and returns no array.
    if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element))
      return STUDIO_ERROR(cx, __func__, "js_engine2d_studio_Frame_getEasingParams : Error processing arguments");
  }
  args.rval().setObject(*array);
  return true;
}

bool js_engine2d_studio_Frame_setEasingParams(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* frame = thisNative<timeline::Frame>(cx, args, true);
  if (!frame) return STUDIO_ERROR(cx, __func__, "Invalid Native Object");
  if (argc != 1) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 1);
  JS::RootedObject array(cx, args[0].isObject() ? &args[0].toObject() : nullptr);
  bool isArray = false;
  uint32_t length = 0;
  // A length above the host's maximum is refused before any element is read.
  if (!array || !JS::IsArrayObject(cx, array, &isArray) || !isArray || !JS::GetArrayLength(cx, array, &length) ||
      length > scripthost::kMaxArrayLength)
    return STUDIO_ERROR(cx, __func__, "js_engine2d_studio_Frame_setEasingParams : Error processing arguments");
  std::vector<float> params;
  JS::RootedValue element(cx);
  for (uint32_t i = 0; i < length; ++i) {
    double d = 0;
    // If any element fails to read or convert, the call ends there. The frame's parameters are set
    // only after the whole array has converted, so they stay as they were.
    if (!JS_GetElement(cx, array, i, &element) || !scripthost::toNumberRule(cx, element, &d))
      return STUDIO_ERROR(cx, __func__, "js_engine2d_studio_Frame_setEasingParams : Error processing arguments");
    // Each double is narrowed to float by the host's rule.
    params.push_back(scripthost::narrowToFloat(d));
  }
  frame->setEasingParams(params);
  args.rval().setUndefined();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Fields of the animation data objects. Each accessor function carries its own name (for its
// messages) in its reserved slot.

template <class M>
struct MemberOf;
// Splits a pointer-to-member type into its class and field type. For &MovementData::loop, Class is
// MovementData and Field is the type of loop.
template <class C, class F>
struct MemberOf<F C::*> {
  using Class = C;
  using Field = F;
};

// Reads the name stored in the info record attached to the accessor function being called.
const char* accessorName(const JS::CallArgs& args) { return jsb::detail::infoOf(args)->function.c_str(); }

// The data object behind the object the property is read on; raises "<name> : Invalid native
// object." when there is none (the prototype itself, a released native, another class).
template <class T>
T* dataObject(JSContext* cx, const JS::CallArgs& args) {
  // No computeThis here, so a primitive this has no data object.
  T* self = args.thisv().isObject() ? jsb::nativeOf<T>(&args.thisv().toObject()) : nullptr;
  // The error is raised here, and the caller answers false.
  if (!self) scripthost::throwError(cx, "%s : Invalid native object.", accessorName(args));
  return self;
}

// The same as STUDIO_ERROR, but given the accessor's name at run time.
#define ACCESSOR_ERROR(cx, name, ...) \
  ::scripthost::reportBindingError((cx), ::jsb::detail::repoRelative(__FILE__), __LINE__, (name), __VA_ARGS__)

// The script array a list field is set from, and its length (0 when it cannot be read). False,
// with "<accessor> : Error processing arguments" raised, when the value is no array.
bool arrayWithLength(JSContext* cx, JS::HandleValue v, const char* name, JS::MutableHandleObject array,
                     uint32_t* length) {
  // A failed array test is cleared and treated as "not an array".
  bool isArray = false;
  if (v.isObject()) {
    array.set(&v.toObject());
    if (!JS::IsArrayObject(cx, array, &isArray)) JS_ClearPendingException(cx);
  }
  if (!isArray) return ACCESSOR_ERROR(cx, name, "%s : Error processing arguments", name);
  *length = 0;
  // A length that cannot be read is cleared and becomes 0, so the field is set to an empty list.
  if (!JS::GetArrayLength(cx, array, length)) {
    JS_ClearPendingException(cx);
    *length = 0;
  }
  return true;
}

// M is a pointer to a data member. The if-constexpr chain picks the conversion from the field's
// type, and a field type outside the chain stops compilation at the static_assert.
template <auto M>
bool getField(JSContext* cx, unsigned argc, JS::Value* vp) {
  using C = typename MemberOf<decltype(M)>::Class;
  using F = typename MemberOf<decltype(M)>::Field;
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Read before the result is written: the result slot is the callee's.
  const char* name = accessorName(args);
  C* self = dataObject<C>(cx, args);
  if (!self) return false;
  // A reference: the field is read in place, not copied (the list and map branches make their own
  // copies).
  const F& field = self->*M;
  if constexpr (std::is_same<F, bool>::value) {
    args.rval().setBoolean(field);
  } else if constexpr (std::is_same<F, int>::value) {
    // An int field becomes an exact int32 value.
    args.rval().setInt32(field);
  } else if constexpr (std::is_same<F, float>::value) {
    args.rval().setDouble(JS::CanonicalizeNaN(static_cast<double>(field)));
  } else if constexpr (std::is_same<F, std::string>::value) {
    args.rval().set(std_string_to_jsval(cx, field));
    // A null value means the string could not be made, so it is reported.
    if (args.rval().isNull()) return ACCESSOR_ERROR(cx, name, "%s : Error processing arguments", name);
  } else if constexpr (std::is_same<F, std::vector<std::string>>::value) {
    args.rval().set(std_vector_string_to_jsval(cx, field));
    if (args.rval().isNull()) return ACCESSOR_ERROR(cx, name, "%s : Error processing arguments", name);
  } else if constexpr (std::is_same<F, std::vector<Vec2>>::value) {
    // The array grows from 0, so after a failed store its length is the number of points stored. A
    // failure at index 2 gives length 2.
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array) return false;
    JS::RootedValue element(cx);
    for (std::size_t i = 0; i < field.size(); ++i) {
      element = vector2_to_jsval(cx, field[i]);
      if (!JS_SetElement(cx, array, static_cast<uint32_t>(i), element)) {
        JS_ClearPendingException(cx);
        break;
      }
    }
    args.rval().setObject(*array);
  } else if constexpr (std::is_same<F, engine2d::Vector<ContourData*>>::value) {
    const engine2d::Vector<ContourData*> list = field;  // holds the elements while script runs
    JS::RootedObject array(cx, JS::NewArrayObject(cx, 0));
    if (!array) return false;
    JS::RootedValue element(cx);
    uint32_t i = 0;
    for (ContourData* contour : list) {
      // The value for each contour comes from jsb_jsval_for_native<ContourData>.
      element = jsb_jsval_for_native<ContourData>(cx, contour);
      if (!JS_SetElement(cx, array, i++, element)) {
        JS_ClearPendingException(cx);
        break;
      }
    }
    args.rval().setObject(*array);
  } else {
    static_assert(std::is_same<F, engine2d::Map<std::string, MovementData*>>::value, "an accessor kind");
    const engine2d::Map<std::string, MovementData*> copy = field;  // retains each movement
    JS::RootedObject dic(cx, JS_NewPlainObject(cx));
    if (!dic) return false;
    JS::RootedValue value(cx);
    JS::RootedValue key(cx);
    JS::RootedId id(cx);
    // Iterates the copy, so the elements stay retained even if a conversion runs script that
    // changes the field.
    for (const auto& entry : copy) {
      // A null movement anywhere ends the read with an error, even when other entries are fine.
      if (!entry.second) return ACCESSOR_ERROR(cx, name, "%s : Error processing arguments", name);
      // An empty name is skipped rather than defined as the "" property.
      if (entry.first.empty()) continue;
      value = jsb_jsval_for_native<MovementData>(cx, entry.second);
      key = std_string_to_jsval(cx, entry.first);
      // A key that cannot become a string is reported. It is not skipped.
      if (!key.isString()) return ACCESSOR_ERROR(cx, name, "%s : Error processing arguments", name);
      JS::RootedString keyString(cx, key.toString());
      // Defined, not assigned: a movement named "__proto__" must not become the prototype.
      if (!JS_StringToId(cx, keyString, &id) || !JS_DefinePropertyById(cx, dic, id, value, JSPROP_ENUMERATE))
        return false;
    }
    // Only entries with a non-null movement and a non-empty name appear in the result.
    args.rval().setObject(*dic);
  }
  return true;
}

// `v` is args.get(0), so a setter called with no argument sees undefined.
template <auto M>
bool setField(JSContext* cx, unsigned argc, JS::Value* vp) {
  using C = typename MemberOf<decltype(M)>::Class;
  using F = typename MemberOf<decltype(M)>::Field;
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Read before the result is written: the result slot is the callee's.
  const char* name = accessorName(args);
  C* self = dataObject<C>(cx, args);
  if (!self) return false;
  JS::RootedValue v(cx, args.get(0));
  if constexpr (std::is_same<F, bool>::value) {
    // Only the boolean true counts. Setting 1 or "yes" stores false.
    self->*M = v.isTrue();
  } else if constexpr (std::is_same<F, int>::value || std::is_same<F, float>::value) {
    double d = 0;
    // A failed conversion is returned as it is, and the field keeps its old value.
    if (!scripthost::toNumberRule(cx, v, &d)) return false;
    if constexpr (std::is_same<F, int>::value) {
      // The value is truncated toward zero, so -2.7 is stored as -2.
      self->*M = scripthost::truncateToInt32(d);  // NaN and the infinities have a fixed result
    } else {
      self->*M = scripthost::narrowToFloat(d);
    }
  } else if constexpr (std::is_same<F, std::string>::value) {
    std::string text;
    // A failed conversion leaves the string unchanged.
    if (!jsval_to_std_string(cx, v, &text))
      return ACCESSOR_ERROR(cx, name, "%s : Error processing arguments", name);
    self->*M = text;
  } else if constexpr (std::is_same<F, std::vector<std::string>>::value) {
    std::vector<std::string> names;
    // If the conversion fails, the names stay as they were. Only a complete list replaces them.
    if (!jsval_to_std_vector_string(cx, v, &names))
      return ACCESSOR_ERROR(cx, name, "js_set_AnimationData_movementNames : Error processing arguments.");
    (self->*M).clear();
    self->*M = std::move(names);
  } else if constexpr (std::is_same<F, std::vector<Vec2>>::value) {
    JS::RootedObject array(cx);
    uint32_t length = 0;
    if (!arrayWithLength(cx, v, name, &array, &length)) return false;
    std::vector<Vec2> points;
    JS::RootedValue element(cx);
    // Elements that fail to read or convert are skipped without an error. Setting [p0, "bad", p2]
    // stores two points.
    for (uint32_t i = 0; i < length; ++i) {
      Vec2 point;
      if (!JS_GetElement(cx, array, i, &element) || !jsval_to_ccpoint(cx, element, &point)) {
        JS_ClearPendingException(cx);
        continue;
      }
      points.push_back(point);
    }
    self->*M = std::move(points);
  } else if constexpr (std::is_same<F, engine2d::Vector<ContourData*>>::value) {
    JS::RootedObject array(cx);
    uint32_t length = 0;
    if (!arrayWithLength(cx, v, name, &array, &length)) return false;
    engine2d::Vector<ContourData*> gathered;  // retains while gathering
    JS::RootedValue element(cx);
    for (uint32_t i = 0; i < length; ++i) {
      // An element that cannot be read is skipped. A non-object or an object with no ContourData
      // behind it ends the call.
      if (!JS_GetElement(cx, array, i, &element)) {
        JS_ClearPendingException(cx);
        continue;
      }
      if (!element.isObject())
        return ACCESSOR_ERROR(cx, name, "js_set_TextureData_contourDataList : Error processing arguments");
      ContourData* contour = jsb::nativeOf<ContourData>(&element.toObject());
      if (!contour) return ACCESSOR_ERROR(cx, name, "Invalid Native Object");
      gathered.pushBack(contour);
    }
    // The field is assigned only after the whole array is gathered, so an error part-way leaves
    // the old list in place.
    self->*M = gathered;
  } else {
    static_assert(std::is_same<F, engine2d::Map<std::string, MovementData*>>::value, "an accessor kind");
    // Null and undefined do nothing: the dictionary keeps its entries.
    if (v.isNullOrUndefined()) {
      args.rval().setUndefined();
      return true;
    }
    if (!v.isObject())
      return ACCESSOR_ERROR(cx, name, "js_set_AnimationData_movementDataDic: the js value is not an object.");
    JS::RootedObject obj(cx, &v.toObject());
    // mozjs-102: the property iterator is gone; JS_Enumerate lists the same own enumerable ids.
    JS::Rooted<JS::IdVector> ids(cx, JS::IdVector(cx));
    // Lists only the object's own enumerable keys; inherited ones are not included.
    if (!JS_Enumerate(cx, obj, &ids))
      return ACCESSOR_ERROR(cx, name, "js_set_AnimationData_movementDataDic : Error processing arguments.");
    engine2d::Map<std::string, MovementData*> gathered;
    JS::RootedValue value(cx);
    JS::RootedValue keyValue(cx);
    for (std::size_t i = 0; i < ids.length(); ++i) {
      if (!ids[i].isString()) continue;  // indexes and symbols
      // The read can run a getter. Any value that is not an object ends the call with the field
      // unchanged.
      if (!JS_GetPropertyById(cx, obj, ids[i], &value) || !value.isObject())
        return ACCESSOR_ERROR(cx, name, "js_set_AnimationData_movementDataDic : Error processing arguments.");
      MovementData* movement = jsb::nativeOf<MovementData>(&value.toObject());
      if (!movement) return ACCESSOR_ERROR(cx, name, "js_set_AnimationData_movementDataDic : Invalid Native Object.");
      keyValue.setString(ids[i].toString());
      std::string key;
      if (!jsval_to_std_string(cx, keyValue, &key))
        return ACCESSOR_ERROR(cx, name, "js_set_AnimationData_movementDataDic : Error processing arguments.");
      gathered.insert(key, movement);
    }
    (self->*M).clear();
    self->*M = gathered;
  }
  args.rval().setUndefined();
  return true;
}

// One accessor property. className picks the prototype it is defined on, property is the name
// scripts use, and accessorSuffix builds the function names js_get_<Class>_<suffix> and
// js_set_<Class>_<suffix>.
struct AccessorRow {
  const char* className;
  const char* property;
  const char* accessorSuffix;  // the property's part of the accessor names
  JSNative getter;
  JSNative setter;
};

// Uses the field name as both the property and the suffix. FIELD(BaseData, x) gives "BaseData",
// "x", "x", getField<&BaseData::x>, setField<&BaseData::x>.
#define FIELD(Class, field) #Class, #field, #field, &getField<&Class::field>, &setField<&Class::field>

// Each row's getter and setter are instantiated for that exact member. The ContourData row is
// written out by hand, so its functions are named js_get_ContourData_vertexList and
// js_set_ContourData_vertexList while the property is "vertextList".
const AccessorRow kAccessors[] = {
    {FIELD(BaseData, x)},
    {FIELD(BaseData, y)},
    {FIELD(BaseData, zOrder)},
    {FIELD(BaseData, skewX)},
    {FIELD(BaseData, skewY)},
    {FIELD(BaseData, scaleX)},
    {FIELD(BaseData, scaleY)},
    {FIELD(BaseData, tweenRotate)},
    {FIELD(BaseData, isUseColorInfo)},
    {FIELD(BaseData, a)},
    {FIELD(BaseData, r)},
    {FIELD(BaseData, g)},
    {FIELD(BaseData, b)},
    {FIELD(AnimationData, name)},
    {FIELD(AnimationData, movementNames)},
    {FIELD(AnimationData, movementDataDic)},
    {FIELD(MovementData, name)},
    {FIELD(MovementData, duration)},
    {FIELD(MovementData, scale)},
    {FIELD(MovementData, durationTo)},
    {FIELD(MovementData, durationTween)},
    {FIELD(MovementData, loop)},
    {FIELD(MovementData, tweenEasing)},
    // Scripts know the contour's vertex list as "vertextList".
    {"ContourData", "vertextList", "vertexList", &getField<&ContourData::vertexList>,
     &setField<&ContourData::vertexList>},
    {FIELD(TextureData, contourDataList)},
    {FIELD(TextureData, name)},
    {FIELD(TextureData, width)},
    {FIELD(TextureData, height)},
    {FIELD(TextureData, pivotX)},
    {FIELD(TextureData, pivotY)},
};
#undef FIELD

// Maps a row's class name to its typeid name and looks up the bound type. An unknown name, or a
// class that has no bound type, gives null, and that row is skipped.
JSObject* prototypeOf(const char* className) {
  const char* typeName = nullptr;
  const std::string name(className);
  if (name == "BaseData") typeName = typeid(BaseData).name();
  if (name == "AnimationData") typeName = typeid(AnimationData).name();
  if (name == "MovementData") typeName = typeid(MovementData).name();
  if (name == "ContourData") typeName = typeid(ContourData).name();
  if (name == "TextureData") typeName = typeid(TextureData).name();
  JSTypeClass* type = typeName ? jsb_find_type_class(typeName) : nullptr;
  return type ? type->proto.get() : nullptr;
}

// Held for the call: a setter's conversion can run script that drops the data object's owner.
JSObject* accessorFunction(JSContext* cx, JSNative native, unsigned nargs, const std::string& name) {
  // The info record holds `name`; accessorName reads it back when the accessor runs.
  const jsb::NativeInfo* info = jsb::detail::nativeInfo(__FILE__, 0, name);
  JSFunction* fn = scripthost::newHeldFunction(cx, name.c_str(), native, nargs, const_cast<jsb::NativeInfo*>(info));
  return fn ? JS_GetFunctionObject(fn) : nullptr;
}

// Defines each row as a getter and setter pair on the prototype, so every instance reaches it
// through the chain. The getter is given length 0 and the setter length 1.
void defineAccessors(JSContext* cx) {
  for (const AccessorRow& row : kAccessors) {
    JS::RootedObject proto(cx, prototypeOf(row.className));
    if (!proto) continue;
    // For the loop row this is "MovementData_loop", which gives js_get_MovementData_loop and
    // js_set_MovementData_loop.
    const std::string suffix = std::string(row.className) + "_" + row.accessorSuffix;
    JS::RootedObject getter(cx, accessorFunction(cx, row.getter, 0, "js_get_" + suffix));
    JS::RootedObject setter(cx, accessorFunction(cx, row.setter, 1, "js_set_" + suffix));
    // A failed definition leaves the property out; the others still go in.
    if (!getter || !setter ||
        !JS_DefineProperty(cx, proto, row.property, getter, setter, JSPROP_ENUMERATE | JSPROP_PERMANENT))
      JS_ClearPendingException(cx);
  }
}

template <class T>
void define(JSContext* cx, const char* name, JSNative native, unsigned nargs) {
  // A failure is cleared, so a class that cannot take the native does not stop the others from
  // being registered.
  if (!jsb::defineOnBoundClass<T>(cx, true, name, native, nargs)) JS_ClearPendingException(cx);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
JSArmatureWrapper::JSArmatureWrapper() { ++liveWrappers; }

JSArmatureWrapper::~JSArmatureWrapper() {
  // Unrooted only when bindTarget added the root.
  if (_extraThisRoot) scripthost::removeObjectRoot(&_extraThis);
  --liveWrappers;
}

std::size_t JSArmatureWrapper::liveCount() { return liveWrappers; }

// The this value is always bound. The extra root is added only for an object with no proxy, and at
// most once for each wrapper.
void JSArmatureWrapper::bindTarget(JS::HandleValue value) {
  bindThisValue(value);
  if (!_extraThisRoot && value.isObject() && !findProxyForJSObject(&value.toObject())) {
    _extraThis = &value.toObject();
    scripthost::addNamedObjectRoot(&_extraThis, "JSArmatureWrapper_this");
    _extraThisRoot = true;
  }
}

void JSArmatureWrapper::call(JS::HandleValueArray argv) {
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  // A wrapper with no function bound does nothing.
  JS::RootedValue fn(cx, functionValue());
  if (fn.isUndefined()) return;
  // A this value that is not an object is passed as a null this.
  JS::RootedObject thisObj(cx, thisValue().isObject() ? &thisValue().toObject() : nullptr);
  JS::RootedValue result(cx);
  // Nothing on the script side can catch here: an exception left pending would surface in the
  // engine's next, unrelated script call.
  if (!JS_CallFunctionValue(cx, thisObj, fn, argv, &result)) ScriptingCore::reportPendingException(cx);
}

// The engine calls this from outside any realm. With no context or global, as after the script
// runtime has closed, the event is dropped; otherwise the global's realm is entered for the call.
void JSArmatureWrapper::onMovementEvent(Armature* armature, MovementEventType type, const std::string& id) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  JS::RootedValueArray<3> argv(cx);
  argv[0].set(jsb_jsval_for_native<Armature>(cx, armature));
  // The event type reaches the script as its integer value. The arguments are (armature, type,
  // movement id).
  argv[1].setInt32(static_cast<int32_t>(type));
  argv[2].set(std_string_to_jsval(cx, id));
  call(argv);
}

// The arguments are (bone, event name, origin frame index, current frame index), with the indexes
// as int32.
void JSArmatureWrapper::onFrameEvent(Bone* bone, const std::string& event, int originFrameIndex,
                                     int currentFrameIndex) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  JS::RootedValueArray<4> argv(cx);
  argv[0].set(jsb_jsval_for_native<Bone>(cx, bone));
  argv[1].set(std_string_to_jsval(cx, event));
  argv[2].setInt32(originFrameIndex);
  argv[3].setInt32(currentFrameIndex);
  call(argv);
}

// The percent is widened to a double and made canonical before it is passed as the only argument.
void JSArmatureWrapper::onAsyncLoadProgress(float percent) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return;
  JS::RootedObject global(cx, core->getGlobalObject());
  JSAutoRealm realm(cx, global);
  JS::RootedValueArray<1> argv(cx);
  argv[0].setDouble(JS::CanonicalizeNaN(static_cast<double>(percent)));
  call(argv);
}

// ---------------------------------------------------------------------------------------------
JS::Value animationInfo_to_jsval(JSContext* cx, const timeline::AnimationInfo& info) {
  // Enters the host's realm when no realm is current. If that fails, the answer is null.
  scripthost::HostRealmIfNone realm(cx);
  if (!realm.ok()) return JS::NullValue();
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  if (!obj) return JS::NullValue();
  JS::RootedValue name(cx, std_string_to_jsval(cx, info.name));
  const unsigned attrs = JSPROP_ENUMERATE | JSPROP_PERMANENT;
  // If any definition fails, the exception is cleared and the answer is null. A partly built
  // object is never returned.
  if (!JS_DefineProperty(cx, obj, "name", name, attrs) ||
      !JS_DefineProperty(cx, obj, "startIndex", info.startIndex, attrs) ||
      !JS_DefineProperty(cx, obj, "endIndex", info.endIndex, attrs)) {
    JS_ClearPendingException(cx);
    return JS::NullValue();
  }
  return JS::ObjectValue(*obj);
}

// All three properties are read before any conversion, and the indexes are converted before the
// name. For {name: "run", startIndex: "3.7", endIndex: 10}, startIndex becomes 3 and endIndex
// becomes 10.
bool jsval_to_animationInfo(JSContext* cx, JS::HandleValue v, timeline::AnimationInfo* ret) {
  if (!v.isObject()) return false;
  JS::RootedObject obj(cx, &v.toObject());
  JS::RootedValue name(cx), start(cx), end(cx);
  if (!JS_GetProperty(cx, obj, "name", &name) || !JS_GetProperty(cx, obj, "startIndex", &start) ||
      !JS_GetProperty(cx, obj, "endIndex", &end))
    return false;
  double startIndex = 0, endIndex = 0;
  if (!JS::ToNumber(cx, start, &startIndex) || !JS::ToNumber(cx, end, &endIndex)) return false;
  // NaN is refused here. Infinities pass this check and are then truncated.
  if (std::isnan(startIndex) || std::isnan(endIndex)) return false;
  std::string text;
  if (!jsval_to_std_string(cx, name, &text)) return false;
  // *ret is written only after every step has succeeded, so a failure leaves it untouched.
  ret->name = text;
  ret->startIndex = scripthost::truncateToInt32(startIndex);
  ret->endIndex = scripthost::truncateToInt32(endIndex);
  return true;
}

// `global` is not used. The natives go onto the bound classes first, then the data accessors. The
// closing hook is registered last, so pending asynchronous loads are cancelled when the context
// closes.
void jsb_register_studio_manual(JSContext* cx, JS::HandleObject global) {
  (void)global;
  define<ColliderBody>(cx, "getCalculatedVertexList", js_engine2d_studio_ColliderBody_getCalculatedVertexList, 0);
  define<ArmatureAnimation>(cx, "setMovementEventCallFunc", js_engine2d_ArmatureAnimation_setMovementEventCallFunc, 2);
  define<ArmatureAnimation>(cx, "setFrameEventCallFunc", js_engine2d_ArmatureAnimation_setFrameEventCallFunc, 2);
  // Its length is 3, although the five-argument form is also accepted.
  define<ArmatureDataManager>(cx, "addArmatureFileInfoAsync", jsb_Animation_addArmatureFileInfoAsyncCallFunc, 3);
  define<ActionManagerEx>(cx, "initWithDictionaryEx", js_engine2d_studio_ActionManagerEx_initWithDictionaryEx, 3);
  define<timeline::Frame>(cx, "setEasingParams", js_engine2d_studio_Frame_setEasingParams, 1);
  define<timeline::Frame>(cx, "getEasingParams", js_engine2d_studio_Frame_getEasingParams, 0);
  defineAccessors(cx);
  scripthost::addContextClosingHook(&cancelAsyncLoads);
}
