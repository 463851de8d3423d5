// Hand-written action natives: curve actions from arrays of points, sequences and spawns from an
// array or from arguments, the wrapping operations of cc.ActionInterval (easing, repeat,
// repeatForever, _speed) that make the same script object stand for the wrapper, and the
// script-function call action cc.CallFunc.
#include "manual/core/jsb_actions_manual.h"

#include <cmath>
#include <memory>

#include <js/CallAndConstruct.h>  // JS_CallFunctionValue
#include <js/Conversions.h>       // JS::ToNumber
#include <js/PropertyAndElement.h>

#include "bindings/jsb_binder.h"
#include "engine/ActionCatmullRom.h"
#include "engine/ActionEase.h"
#include "engine/ActionInstant.h"
#include "engine/ActionInterval.h"
#include "engine/Node.h"
#include "manual/ScriptingCore.h"
#include "manual/js_container_conversions.h"
#include "manual/js_core_wrappers.h"
#include "manual/js_proxies.h"
#include "manual/js_value_conversions.h"

namespace {

using namespace engine2d;


// The engine object of class T behind `this` (checked before any cast), or null.
template <class T>
T* thisNative(const JS::CallArgs& args) {
  // The isObject test comes first because toObject on a primitive `this` is not allowed; a
  // primitive `this` yields null, and each caller turns that into an "Invalid Native Object"
  // error.
  return args.thisv().isObject() ? jsb::nativeOf<T>(&args.thisv().toObject()) : nullptr;
}

// Always returns true. A null action from a failed create reaches script as the value null rather
// than as a thrown exception, so callers cannot tell a failed create apart from a null result.
template <class T>
bool answerAction(JSContext* cx, const JS::CallArgs& args, T* action) {
  args.rval().set(action ? jsb_jsval_for_native<T>(cx, action) : JS::NullValue());
  return true;
}

// The points of a script array; false (nothing pending of its own) when it is not one.
bool readPoints(JSContext* cx, JS::HandleValue v, std::unique_ptr<Vec2[]>* points, int* count) {
  // On failure, raw is never handed to the unique_ptr and *points keeps its old contents. On
  // success the unique_ptr owns the buffer from here on and frees it with delete[] when it goes
  // out of scope.
  Vec2* raw = nullptr;
  if (!jsval_to_ccarray_of_vector2(cx, v, &raw, count)) return false;
  points->reset(raw);
  return true;
}

PointArray* pointList(const std::unique_ptr<Vec2[]>& points, int count) {
  // Appends the points in array order. For example, three points [a, b, c] give a list whose
  // control points are a, b and c, in that order.
  PointArray* list = PointArray::create(count);
  for (int i = 0; i < count; ++i) list->addControlPoint(points[i]);
  return list;
}

// The three points of a Bezier configuration, from the first three of the array: the end from
// index 2, the control points from 0 and 1.
bool bezierConfig(JSContext* cx, JS::HandleValue v, ccBezierConfig* config) {
  std::unique_ptr<Vec2[]> points;
  int count = 0;
  // Points beyond the third are ignored. For example, [a, b, c, d] gives control points a and b
  // and end c, while d is unused. An array of two points fails like a non-array does.
  if (!readPoints(cx, v, &points, &count) || count < 3) return false;
  config->endPosition = points[2];
  config->controlPoint_1 = points[0];
  config->controlPoint_2 = points[1];
  return true;
}

// ---------------------------------------------------------------------------------------------
// Curve actions

template <class T>
bool js_BezierActions_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // The argument count is checked before any conversion, so a wrong count is reported even when
  // the arguments themselves would also fail to convert.
  if (argc != 2) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 2);
  double duration;
  // A false result from ToNumber already has its exception pending, so it is passed on unchanged
  // instead of being wrapped in a binding error.
  if (!JS::ToNumber(cx, args[0], &duration)) return false;
  ccBezierConfig config;
  if (!bezierConfig(cx, args[1], &config)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  return answerAction(cx, args, T::create(scripthost::narrowToFloat(duration), config));
}

template <class T>
bool js_BezierActions_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // `this` is checked before the argument count, so calling this on an object of another class
  // reports the invalid object first.
  T* self = thisNative<T>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "js_engine2d_Bezier_initWithDuration : Invalid Native Object");
  if (argc != 2)
    return scripthost::throwError(cx, "js_engine2d_BezierTo_initWithDuration : wrong number of arguments: %d, was expecting %d",
                                  argc, 2);
  double duration;
  ccBezierConfig config;
  if (!JS::ToNumber(cx, args[0], &duration) || !bezierConfig(cx, args[1], &config))
    return JSB_BINDING_ERROR(cx, "js_engine2d_Bezier_initWithDuration : Error processing arguments");
  // The script receives whatever initWithDuration returns, as a boolean. Conversion errors throw
  // instead of returning false.
  args.rval().setBoolean(self->initWithDuration(scripthost::narrowToFloat(duration), config));
  return true;
}

template <class T>
bool js_CardinalSplineActions_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 3) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 3);
  double duration, tension;
  std::unique_ptr<Vec2[]> points;
  int count = 0;
  // A path needs a point: an empty list would leave the spline nothing to follow.
  if (!JS::ToNumber(cx, args[0], &duration) || !readPoints(cx, args[1], &points, &count) || count < 1 ||
      !JS::ToNumber(cx, args[2], &tension))
    return JSB_BINDING_ERROR(cx, "Error processing arguments");
  return answerAction(cx, args,
                      T::create(scripthost::narrowToFloat(duration), pointList(points, count),
                                scripthost::narrowToFloat(tension)));
}

template <class T>
bool js_CatmullRomActions_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (argc != 2) return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, 2);
  double duration;
  std::unique_ptr<Vec2[]> points;
  int count = 0;
  // Same rule as the cardinal spline: at least one point is required, and a non-array or empty
  // array gives the same binding error.
  if (!JS::ToNumber(cx, args[0], &duration) || !readPoints(cx, args[1], &points, &count) || count < 1)
    return JSB_BINDING_ERROR(cx, "Error processing arguments");
  return answerAction(cx, args, T::create(scripthost::narrowToFloat(duration), pointList(points, count)));
}

template <class T>
bool js_CatmullRomActions_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  T* self = thisNative<T>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "js_engine2d_CatmullRom_initWithDuration : Invalid Native Object");
  if (argc != 2)
    return scripthost::throwError(cx, "js_engine2d_CatmullRom_initWithDuration : wrong number of arguments: %d, was expecting %d",
                                  argc, 2);
  double duration;
  std::unique_ptr<Vec2[]> points;
  int count = 0;
  if (!JS::ToNumber(cx, args[0], &duration) || !readPoints(cx, args[1], &points, &count) || count < 1)
    return JSB_BINDING_ERROR(cx, "js_engine2d_CatmullRom_initWithDuration : Error processing arguments");
  // pointList builds a fresh list on each call from the converted points. The unique_ptr buffer is
  // freed when this function returns.
  args.rval().setBoolean(self->initWithDuration(scripthost::narrowToFloat(duration), pointList(points, count)));
  return true;
}

}  // namespace

// Unlike the templated curve natives, this one sits outside the anonymous namespace and has
// external linkage. It follows the same order: `this`, then the count of three, then duration,
// points and tension.
bool js_engine2d_CardinalSplineTo_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* self = thisNative<CardinalSplineTo>(args);
  if (!self) return JSB_BINDING_ERROR(cx, "js_engine2d_CardinalSplineTo_initWithDuration : Invalid Native Object");
  if (argc != 3)
    return scripthost::throwError(
        cx, "js_engine2d_CardinalSplineTo_initWithDuration : wrong number of arguments: %d, was expecting %d", argc, 3);
  double duration, tension;
  std::unique_ptr<Vec2[]> points;
  int count = 0;
  if (!JS::ToNumber(cx, args[0], &duration) || !readPoints(cx, args[1], &points, &count) || count < 1 ||
      !JS::ToNumber(cx, args[2], &tension))
    return JSB_BINDING_ERROR(cx, "js_engine2d_CardinalSplineTo_initWithDuration : Error processing arguments");
  args.rval().setBoolean(self->initWithDuration(scripthost::narrowToFloat(duration), pointList(points, count),
                                                scripthost::narrowToFloat(tension)));
  return true;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Sequence and Spawn

// One array of actions (elements that are no actions are skipped), or one action per argument
// (each must be a finite-time action: an object of another class is refused before any cast).
bool collectActions(JSContext* cx, const JS::CallArgs& args, Vector<FiniteTimeAction*>* list) {
  // Calling with zero arguments throws before anything is looked at, so neither an empty Sequence
  // nor an empty Spawn can be built from script.
  if (args.length() == 0) return scripthost::throwError(cx, "wrong number of arguments");
  bool isArray = false;
  // Only a single object argument is tested for being an array. With two or more arguments, even
  // arrays are treated as separate actions and so fail the native lookup below.
  if (args.length() == 1 && args[0].isObject()) {
    JS::RootedObject first(cx, &args[0].toObject());
    // A false result from IsArrayObject leaves its exception pending, and that false is returned
    // as is.
    if (!JS::IsArrayObject(cx, first, &isArray)) return false;
  }
  if (isArray) {
    if (!jsval_to_native_vector(cx, args[0], list)) return JSB_BINDING_ERROR(cx, "Error processing arguments");
    return true;
  }
  // The loop stops at the first argument that is not a finite-time action. The partly filled list
  // is then discarded by the caller and no action is created.
  for (unsigned i = 0; i < args.length(); ++i) {
    auto* action = args[i].isObject() ? jsb::nativeOf<FiniteTimeAction>(&args[i].toObject()) : nullptr;
    if (!action) return scripthost::throwError(cx, "Invalid Native Object");
    list->pushBack(action);
  }
  return true;
}

}  // namespace

bool js_engine2d_CCSequence_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Vector<FiniteTimeAction*> list;
  // On failure the exception is already set by collectActions, so the caller just returns false.
  if (!collectActions(cx, args, &list)) return false;
  return answerAction(cx, args, Sequence::create(list));
}


bool js_engine2d_CCSpawn_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Vector<FiniteTimeAction*> list;
  // This takes the same argument forms as Sequence and differs only in the create call.
  if (!collectActions(cx, args, &list)) return false;
  return answerAction(cx, args, Spawn::create(list));
}

namespace {

// ---------------------------------------------------------------------------------------------
// Wrapping natives

// Makes `this` stand for the wrapper: the old pair is unrooted and removed, the new pair rooted
// under a name that says what the object now stands for.
bool rebind(JSContext* cx, const JS::CallArgs& args, Action* wrapper, const char* rootName) {
  // `this` is assumed to be an object here. Every caller has already passed the thisNative check,
  // which rejects primitive values.
  JS::RootedObject self(cx, &args.thisv().toObject());
  JSProxyEntry* jsProxy = findProxyForJSObject(self);
  // The old root is removed while the entry still exists, since it was registered at the address
  // of the entry's obj field. If `this` has no proxy entry, only the new pair is made.
  if (jsProxy) {
    void* oldNative = jsProxy->ptr;
    scripthost::removeObjectRoot(&jsProxy->obj);
    // The native-side entry is looked up from the old native pointer, and a null pointer passes
    // null for it.
    removeProxy(oldNative ? findProxyForNative(oldNative) : nullptr, jsProxy);
  }
  void* key = scripthost::nativeKey(wrapper);
  JSProxyEntry* proxy = newProxy(static_cast<engine2d::Ref*>(wrapper), self);
  scripthost::addNamedObjectRoot(&proxy->obj, rootName);
  // From now on, nativeOf on this object yields the wrapper. For example, a.repeat(2).speed(0.5)
  // first makes `a` stand for a Repeat, then for a Speed wrapping that Repeat.
  scripthost::setPrivate(self, key);
  // The same script object is returned, which lets the wrapping calls chain.
  args.rval().setObject(*self);
  return true;
}

// A number property of an easing descriptor. False when reading or converting raised (the
// exception is cleared: the descriptor is skipped); an absent property gives NaN.
bool descriptorNumber(JSContext* cx, JS::HandleObject descriptor, const char* name, double* out) {
  JS::RootedValue v(cx);
  if (!JS_GetProperty(cx, descriptor, name, &v) || !JS::ToNumber(cx, v, out)) {
    // The exception is cleared so that a bad descriptor never fails the whole easing call. Its
    // caller either skips the descriptor or treats the param as absent.
    JS_ClearPendingException(cx);
    return false;
  }
  return true;
}

}  // namespace

bool js_engine2d_ActionInterval_easing(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* action = thisNative<ActionInterval>(args);
  if (!action) return JSB_BINDING_ERROR(cx, "js_engine2d_ActionInterval_easing : Invalid Native Object");
  // Each accepted descriptor wraps the result of the previous one. easing(A, B) therefore gives
  // B(A(action)), and the outermost wrapper is what `this` stands for at the end.
  ActionInterval* current = action;
  JS::RootedObject descriptor(cx);
  for (unsigned i = 0; i < argc; ++i) {
    // Non-object arguments, such as numbers or undefined, are skipped without an error.
    if (!args[i].isObject()) continue;
    descriptor = &args[i].toObject();
    double tagNumber;
    if (!descriptorNumber(cx, descriptor, "tag", &tagNumber)) continue;
    double param = NAN;
    // A param that could not be read becomes NaN, the same as an absent one, so hasParam is false
    // in both cases.
    if (!descriptorNumber(cx, descriptor, "param", &param)) param = NAN;
    const bool hasParam = !std::isnan(param);
    // Only whole numbers from 0 to 33 are accepted. For example, a tag of 2.5, -1 or 40 skips the
    // descriptor silently, and a NaN tag fails both tests.
    if (!(tagNumber >= 0 && tagNumber <= 33) || tagNumber != std::floor(tagNumber)) continue;
    const int tag = static_cast<int>(tagNumber);
    const float rate = scripthost::narrowToFloat(param);
    // Elastic easings fall back to a period of 0.3 when no param is given. So {tag: 9} gives 0.3,
    // while {tag: 9, param: 0.5} gives 0.5.
    const float period = hasParam ? rate : 0.3f;
    ActionInterval* next = nullptr;
    bool failed = false;
    switch (tag) {
      // Tags 0 to 2 require a param. Without one, failed is set, no wrapper is made, and the throw
      // below is reached.
      case 0: failed = !hasParam; if (!failed) next = EaseIn::create(current, rate); break;
      case 1: failed = !hasParam; if (!failed) next = EaseOut::create(current, rate); break;
      case 2: failed = !hasParam; if (!failed) next = EaseInOut::create(current, rate); break;
      case 3: next = EaseExponentialIn::create(current); break;
      case 4: next = EaseExponentialOut::create(current); break;
      case 5: next = EaseExponentialInOut::create(current); break;
      case 6: next = EaseSineIn::create(current); break;
      case 7: next = EaseSineOut::create(current); break;
      case 8: next = EaseSineInOut::create(current); break;
      case 9: next = EaseElasticIn::create(current, period); break;
      case 10: next = EaseElasticOut::create(current, period); break;
      case 11: next = EaseElasticInOut::create(current, period); break;
      case 12: next = EaseBounceIn::create(current); break;
      case 13: next = EaseBounceOut::create(current); break;
      case 14: next = EaseBounceInOut::create(current); break;
      case 15: next = EaseBackIn::create(current); break;
      case 16: next = EaseBackOut::create(current); break;
      case 17: next = EaseBackInOut::create(current); break;
      case 18: {
        double p2, p3, p4;
        // If any of param2 to param4 is unreadable, the continue skips the whole descriptor (it
        // continues the loop, not the switch), and current stays unwrapped for this tag.
        if (!descriptorNumber(cx, descriptor, "param2", &p2) || !descriptorNumber(cx, descriptor, "param3", &p3) ||
            !descriptorNumber(cx, descriptor, "param4", &p4))
          continue;
        EaseBezierAction* bezier = EaseBezierAction::create(current);
        // param supplies the first of the four Bezier values. A null create leaves next null,
        // which the check below turns into the thrown error.
        if (bezier)
          bezier->setBezierParamer(rate, scripthost::narrowToFloat(p2), scripthost::narrowToFloat(p3),
                                   scripthost::narrowToFloat(p4));
        next = bezier;
        break;
      }
      case 19: next = EaseQuadraticActionIn::create(current); break;
      case 20: next = EaseQuadraticActionOut::create(current); break;
      case 21: next = EaseQuadraticActionInOut::create(current); break;
      case 22: next = EaseQuarticActionIn::create(current); break;
      case 23: next = EaseQuarticActionOut::create(current); break;
      case 24: next = EaseQuarticActionInOut::create(current); break;
      case 25: next = EaseQuinticActionIn::create(current); break;
      case 26: next = EaseQuinticActionOut::create(current); break;
      case 27: next = EaseQuinticActionInOut::create(current); break;
      case 28: next = EaseCircleActionIn::create(current); break;
      case 29: next = EaseCircleActionOut::create(current); break;
      case 30: next = EaseCircleActionInOut::create(current); break;
      case 31: next = EaseCubicActionIn::create(current); break;
      case 32: next = EaseCubicActionOut::create(current); break;
      case 33: next = EaseCubicActionInOut::create(current); break;
      default: break;
    }
    // Throwing here returns before rebind. `this` keeps standing for what it stood for before the
    // call, and the wrappers already built are never bound to it.
    if (failed || !next)
      return scripthost::throwError(
          cx, "js_engine2d_ActionInterval_easing : Invalid action: At least one action was expecting parameter");
    current = next;
  }
  // When no descriptor was used, current is still the original action. `this` is then re-proxied
  // to that same action, but under the easing root name.
  return rebind(cx, args, current, "engine2d::EaseAction");
}


bool js_engine2d_ActionInterval_repeat(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* action = thisNative<ActionInterval>(args);
  if (!action) return JSB_BINDING_ERROR(cx, "js_engine2d_ActionInterval_repeat : Invalid Native Object");
  if (argc != 1)
    return scripthost::throwError(cx, "js_engine2d_ActionInterval_repeat : wrong number of arguments: %d, was expecting %d",
                                  argc, 1);
  double number;
  // A conversion failure returns false with the exception from ToNumber still pending.
  if (!JS::ToNumber(cx, args[0], &number)) return false;
  // Truncated explicitly: NaN, the infinities and counts from 2^31 on give INT32_MIN, and so
  // the message below, instead of an undefined conversion.
  const int32_t times = scripthost::truncateToInt32(number);
  // Zero and negative counts are refused. For example, 2.9 truncates to 2 and repeats twice, while
  // 0.5 truncates to 0 and throws.
  if (times <= 0) return scripthost::throwError(cx, "js_engine2d_ActionInterval_repeat : Repeat times must be greater than 0");
  // The cast is exact because times is known to be positive at this point.
  return rebind(cx, args, Repeat::create(action, static_cast<unsigned int>(times)), "engine2d::Repeat");
}


bool js_engine2d_ActionInterval_repeatForever(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* action = thisNative<ActionInterval>(args);
  if (!action) return JSB_BINDING_ERROR(cx, "js_engine2d_ActionInterval_repeatForever : Invalid Native Object");
  if (argc != 0)
    return scripthost::throwError(
        cx, "js_engine2d_ActionInterval_repeatForever : wrong number of arguments: %d, was expecting %d", argc, 0);
  // RepeatForever takes no arguments and wraps the current action directly.
  return rebind(cx, args, RepeatForever::create(action), "engine2d::RepeatForever");
}


bool js_engine2d_ActionInterval_speed(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* action = thisNative<ActionInterval>(args);
  if (!action) return JSB_BINDING_ERROR(cx, "js_engine2d_ActionInterval_speed : Invalid Native Object");
  if (argc != 1)
    return scripthost::throwError(cx, "js_engine2d_ActionInterval_speed : wrong number of arguments: %d, was expecting %d",
                                  argc, 1);
  double speed;
  if (!JS::ToNumber(cx, args[0], &speed)) return false;
  // NaN passes every comparison: it would stall the action for ever.
  if (std::isnan(speed)) return scripthost::throwError(cx, "js_engine2d_ActionInterval_speed : Speed must be a number");
  // A speed of 0 passes both checks and is accepted. Only negative values and NaN are refused.
  if (speed < 0) return scripthost::throwError(cx, "js_engine2d_ActionInterval_speed : Speed must not be negative");
  return rebind(cx, args, Speed::create(action, scripthost::narrowToFloat(speed)), "engine2d::Speed");
}

namespace {

// ---------------------------------------------------------------------------------------------
// CallFunc

struct WrapperRelease {
  // The shared_ptr ends by calling release on the wrapper instead of deleting it. This runs once,
  // when the last copy of the callable that holds the wrapper goes away.
  void operator()(JSCallbackWrapper* wrapper) const { wrapper->release(); }
};
using SharedWrapper = std::shared_ptr<JSCallbackWrapper>;

SharedWrapper callbackWrapper(const JS::CallArgs& args) {
  SharedWrapper wrapper(new JSCallbackWrapper(), WrapperRelease());
  // The arguments are positional: the function first, then an optional `this`, then an optional
  // extra value. The optional ones are bound only when they were actually passed.
  wrapper->bindFunctionValue(args[0]);
  if (args.length() >= 2) wrapper->bindThisValue(args[1]);
  if (args.length() >= 3) wrapper->setExtraValue(args[2]);
  return wrapper;
}

// Calls the script function with the sender (and the extra value when one was given). The
// context is looked up at call time: the callable may outlive the context it was made under,
// whose roots are then cleared (the function reads as undefined and nothing is called).
std::function<void(Node*)> scriptCallable(SharedWrapper wrapper) {
  // The shared_ptr is captured by value, so every copy of the std::function keeps the same wrapper
  // alive.
  return [wrapper](Node* sender) {
    ScriptingCore* core = ScriptingCore::getInstance();
    JSContext* cx = core->getContext();
    // When no context or global object exists at call time, the callback does nothing.
    if (!cx || !core->getGlobalObject()) return;
    JS::RootedObject global(cx, core->getGlobalObject());
    JSAutoRealm realm(cx, global);
    JS::RootedValue function(cx, wrapper->functionValue());
    if (function.isUndefined()) return;
    JS::RootedValue thisValue(cx, wrapper->thisValue());
    // A `this` value that is not an object gives a null `this` object for the call.
    JS::RootedObject thisObject(cx, thisValue.isObject() ? &thisValue.toObject() : nullptr);
    JS::RootedValue result(cx);
    JS::RootedValueArray<2> argv(cx);
    unsigned count = 0;
    // A null sender calls the function with no arguments, which also drops the extra value. A
    // sender plus an extra value gives (senderObject, extra).
    if (sender) {
      argv[0].set(jsb_jsval_for_native<Node>(cx, sender));
      count = 1;
      if (!wrapper->extraValue().isUndefined()) {
        argv[1].set(wrapper->extraValue());
        count = 2;
      }
    }
    // Nothing on the script side can catch an exception of an action callback.
    if (!JS_CallFunctionValue(cx, thisObject, function, JS::HandleValueArray::subarray(argv, 0, count), &result))
      ScriptingCore::reportPendingException(cx);
  };
}

void storeCallbackSlots(JS::HandleObject obj, const JS::CallArgs& args) {
  // Slot 0 receives the function and slot 1 the `this` value. The extra value is kept only in the
  // wrapper, not in a slot.
  ScriptingCore::storeReservedSlot(0, obj, args[0]);
  if (args.length() >= 2) ScriptingCore::storeReservedSlot(1, obj, args[1]);
}

}  // namespace

bool js_engine2d_CallFunc_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Between one and three arguments are allowed: the function, plus optional `this` and extra
  // values.
  if (argc < 1 || argc > 3) return scripthost::throwError(cx, "Invalid number of arguments");
  CallFuncN* action = CallFuncN::create(scriptCallable(callbackWrapper(args)));
  JSProxyEntry* proxy = jsb_proxy_for_native<CallFuncN>(cx, action);
  // When the action has no script object, the script receives null and no slots are stored.
  if (!proxy || !proxy->obj) {
    args.rval().setNull();
    return true;
  }
  JS::RootedObject obj(cx, proxy->obj);
  // The slots are filled on the very object that is returned, which is the proxy object of this
  // action.
  storeCallbackSlots(obj, args);
  args.rval().setObject(*obj);
  return true;
}


bool js_engine2d_CallFunc_initWithFunction(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  auto* action = thisNative<CallFuncN>(args);
  if (!action) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc < 1 || argc > 3) return scripthost::throwError(cx, "Invalid number of arguments");
  // The action's callable is replaced by a new one with its own wrapper. The wrapper held by the
  // previous callable is released only when that callable is destroyed.
  action->initWithFunction(scriptCallable(callbackWrapper(args)));
  JS::RootedObject self(cx, &args.thisv().toObject());
  storeCallbackSlots(self, args);
  // Unlike the curve natives' initWithDuration, this returns undefined rather than a success flag.
  args.rval().setUndefined();
  return true;
}

// ---------------------------------------------------------------------------------------------

// One native per curve class, for the core registration table.
bool js_BezierBy_create(JSContext* cx, unsigned argc, JS::Value* vp) { return js_BezierActions_create<BezierBy>(cx, argc, vp); }
// Each exported name instantiates the shared template for one concrete class, so the By and To
// variants share all argument handling.
bool js_BezierBy_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_BezierActions_initWithDuration<BezierBy>(cx, argc, vp);
}
bool js_BezierTo_create(JSContext* cx, unsigned argc, JS::Value* vp) { return js_BezierActions_create<BezierTo>(cx, argc, vp); }
bool js_BezierTo_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_BezierActions_initWithDuration<BezierTo>(cx, argc, vp);
}
// The cardinal spline creators share one template. The To variant's initWithDuration is the
// separately exported function defined earlier.
bool js_CardinalSplineBy_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_CardinalSplineActions_create<CardinalSplineBy>(cx, argc, vp);
}
bool js_CardinalSplineTo_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_CardinalSplineActions_create<CardinalSplineTo>(cx, argc, vp);
}
// These creators require a duration and an array holding at least one point, and they answer with
// the new action or null.
bool js_CatmullRomBy_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_CatmullRomActions_create<CatmullRomBy>(cx, argc, vp);
}
bool js_CatmullRomBy_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_CatmullRomActions_initWithDuration<CatmullRomBy>(cx, argc, vp);
}
bool js_CatmullRomTo_create(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_CatmullRomActions_create<CatmullRomTo>(cx, argc, vp);
}
bool js_CatmullRomTo_initWithDuration(JSContext* cx, unsigned argc, JS::Value* vp) {
  return js_CatmullRomActions_initWithDuration<CatmullRomTo>(cx, argc, vp);
}
