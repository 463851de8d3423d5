#include "manual/spine/jsb_engine2d_spine_manual.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <js/Conversions.h>  // JS::ToBoolean, JS::ToNumber

#include "bindings/jsb_binder.h"
#include "engine/Log.h"
#include "engine/spine/SkeletonRenderer.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_value_conversions.h"
#include "manual/spine/jsb_spine_conversions.h"

using spine::SkeletonAnimation;
using spine::SkeletonRenderer;

namespace {

// The node behind `this` (computed first when it is not an object). False only when computing
// `this` failed; *node is null when no node of class T stands behind it.
template <class T>
bool thisNode(JSContext* cx, const JS::CallArgs& args, T** node) {
  *node = nullptr;
  JS::RootedObject self(cx);
  if (args.thisv().isObject()) {
    self = &args.thisv().toObject();
  } else if (!args.computeThis(cx, &self)) {
    return false;
  }
  *node = self ? jsb::nativeOf<T>(self) : nullptr;
  return true;
}

bool wrongCount(JSContext* cx, unsigned argc, int expected) {
  return scripthost::throwError(cx, "wrong number of arguments: %d, was expecting %d", argc, expected);
}

// A conversion's object, or null; a conversion that failed has left its exception pending.
bool answer(JSContext* cx, const JS::CallArgs& args, JS::Value value) {
  args.rval().set(value);
  return !value.isNull() || !JS_IsExceptionPending(cx);
}

// The debug switches read the argument without converting it: its 32-bit payload tested against
// zero, as the engine's 32-bit value layout gives it. Kept to that meaning on the 64-bit layout,
// where a pointer's low 32 bits may be zero: booleans and integers by their value, null and
// undefined off, objects, strings, symbols and big integers on (a pointer is never null), and
// a double by the low 32 bits of its IEEE form (so 0.5, whose low bits are all zero, is off).
bool debugFlag(const JS::Value& v) {
  if (v.isBoolean()) return v.toBoolean();
  if (v.isInt32()) return v.toInt32() != 0;
  if (v.isNullOrUndefined()) return false;
  if (v.isDouble()) {
    const double d = v.toDouble();
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return static_cast<std::uint32_t>(bits) != 0;
  }
  return true;
}

// The renderer behind `this`, or false with the error raised; errors name the native that was
// called, as its own lines would.
bool rendererOf(JSContext* cx, const JS::CallArgs& args, const char* function, SkeletonRenderer** node) {
  if (!thisNode(cx, args, node)) return false;
  if (!*node)
    return scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), __LINE__, function,
                                          "Invalid Native Object");
  return true;
}

// A record of the skeleton looked up by name, as a snapshot object or null.
template <class Record, Record* (SkeletonRenderer::*find)(const std::string&) const,
          JS::Value (*toJsval)(JSContext*, Record*)>
bool findByName(JSContext* cx, unsigned argc, JS::Value* vp, const char* function) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SkeletonRenderer* node;
  if (!rendererOf(cx, args, function, &node)) return false;
  if (argc != 1) return wrongCount(cx, argc, 1);
  std::string name;
  if (!jsval_to_std_string(cx, args[0], &name))
    return scripthost::reportBindingError(cx, jsb::detail::repoRelative(__FILE__), __LINE__, function,
                                          "Error processing arguments");
  Record* record = (node->*find)(name);
  return answer(cx, args, record ? toJsval(cx, record) : JS::NullValue());
}

template <void (SkeletonRenderer::*setEnabled)(bool)>
bool setDebugSwitch(JSContext* cx, unsigned argc, JS::Value* vp, const char* function) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SkeletonRenderer* node;
  if (!rendererOf(cx, args, function, &node)) return false;
  if (argc != 1) return wrongCount(cx, argc, 1);
  (node->*setEnabled)(debugFlag(args[0]));
  args.rval().setUndefined();
  return true;
}

bool jsb_engine2d_spine_findBone(JSContext* cx, unsigned argc, JS::Value* vp) {
  return findByName<spBone, &SkeletonRenderer::findBone, spine_bone_to_jsval>(cx, argc, vp, __func__);
}

bool jsb_engine2d_spine_findSlot(JSContext* cx, unsigned argc, JS::Value* vp) {
  return findByName<spSlot, &SkeletonRenderer::findSlot, spine_slot_to_jsval>(cx, argc, vp, __func__);
}

bool jsb_engine2d_spine_setDebugBones(JSContext* cx, unsigned argc, JS::Value* vp) {
  return setDebugSwitch<&SkeletonRenderer::setDebugBonesEnabled>(cx, argc, vp, __func__);
}

bool jsb_engine2d_spine_setDebugSolots(JSContext* cx, unsigned argc, JS::Value* vp) {
  return setDebugSwitch<&SkeletonRenderer::setDebugSlotsEnabled>(cx, argc, vp, __func__);
}

bool jsb_engine2d_spine_getAttachment(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SkeletonRenderer* node;
  if (!thisNode(cx, args, &node)) return false;
  if (!node) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 2) return wrongCount(cx, argc, 2);
  std::string slotName, attachmentName;
  if (!jsval_to_std_string(cx, args[0], &slotName) || !jsval_to_std_string(cx, args[1], &attachmentName))
    return JSB_BINDING_ERROR(cx, "Error processing arguments");
  spAttachment* attachment = node->getAttachment(slotName, attachmentName);
  return answer(cx, args, attachment ? spine_attachment_to_jsval(cx, attachment) : JS::NullValue());
}

bool jsb_engine2d_spine_getCurrent(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SkeletonAnimation* node;
  if (!thisNode(cx, args, &node)) return false;
  if (!node) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc > 1) return wrongCount(cx, argc, 1);
  int32_t trackIndex = 0;
  if (argc == 1 && !jsval_to_int32(cx, args[0], &trackIndex))
    return JSB_BINDING_ERROR(cx, "Error processing arguments");
  spTrackEntry* entry = node->getCurrent(trackIndex);
  return answer(cx, args, entry ? spine_track_entry_to_jsval(cx, entry) : JS::NullValue());
}

bool jsb_engine2d_spine_setAnimation(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SkeletonAnimation* node;
  if (!thisNode(cx, args, &node)) return false;
  if (!node) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  if (argc != 3) return wrongCount(cx, argc, 3);
  int32_t trackIndex = 0;
  std::string name;
  bool ok = jsval_to_int32(cx, args[0], &trackIndex);
  ok = jsval_to_std_string(cx, args[1], &name) && ok;
  const bool loop = JS::ToBoolean(args[2]);
  if (!ok) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  spTrackEntry* entry = node->setAnimation(trackIndex, name, loop);
  return answer(cx, args, entry ? spine_track_entry_to_jsval(cx, entry) : JS::NullValue());
}

bool jsb_engine2d_spine_addAnimation(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  SkeletonAnimation* node;
  if (!thisNode(cx, args, &node)) return false;
  if (!node) return JSB_BINDING_ERROR(cx, "Invalid Native Object");
  // The delay may be left out; the message shows the full count.
  if (argc != 3 && argc != 4) return wrongCount(cx, argc, 4);
  int32_t trackIndex = 0;
  std::string name;
  bool ok = jsval_to_int32(cx, args[0], &trackIndex);
  ok = jsval_to_std_string(cx, args[1], &name) && ok;
  const bool loop = JS::ToBoolean(args[2]);
  double delay = 0;
  if (argc == 4) ok = JS::ToNumber(cx, args[3], &delay) && ok;
  if (!ok) return JSB_BINDING_ERROR(cx, "Error processing arguments");
  spTrackEntry* entry = node->addAnimation(trackIndex, name, loop, scripthost::narrowToFloat(delay));
  return answer(cx, args, entry ? spine_track_entry_to_jsval(cx, entry) : JS::NullValue());
}

}  // namespace

void jsb_register_spine_manual(JSContext* cx, JS::HandleObject) {
  struct Row {
    bool animated;
    const char* name;
    JSNative native;
    unsigned nargs;
  };
  const Row rows[] = {
      {false, "findBone", &jsb_engine2d_spine_findBone, 1},
      {false, "findSlot", &jsb_engine2d_spine_findSlot, 1},
      {false, "setDebugBones", &jsb_engine2d_spine_setDebugBones, 1},
      {false, "setDebugSolots", &jsb_engine2d_spine_setDebugSolots, 1},
      {false, "getAttachment", &jsb_engine2d_spine_getAttachment, 1},
      {true, "getCurrent", &jsb_engine2d_spine_getCurrent, 1},
      {true, "setAnimation", &jsb_engine2d_spine_setAnimation, 3},
      {true, "addAnimation", &jsb_engine2d_spine_addAnimation, 4},
  };
  for (const Row& row : rows) {
    const bool defined = row.animated
                             ? jsb::defineOnBoundClass<SkeletonAnimation>(cx, true, row.name, row.native, row.nargs)
                             : jsb::defineOnBoundClass<SkeletonRenderer>(cx, true, row.name, row.native, row.nargs);
    if (!defined) {
      if (JS_IsExceptionPending(cx)) {
        ScriptingCore::reportPendingException(cx);
      } else {
        engine2d::log("jsb_register_spine_manual: sp classes are not registered; %s left out", row.name);
      }
    }
  }
}
