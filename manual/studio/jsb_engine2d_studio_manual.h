#pragma once
// Armature callbacks (movement and frame events, asynchronous load progress), layout actions from
// JSON text, collider vertices, frame easing parameters, the animation-info conversions and the
// fields of the animation data objects.
#include <cstddef>
#include <string>

#include <jsapi.h>

#include "engine/studio/ActionTimeline.h"
#include "engine/studio/Armature.h"
#include "manual/js_core_wrappers.h"

// Holds one armature callback: the function, and the object it is called on.
class JSArmatureWrapper : public JSCallbackWrapper {
 public:
  JSArmatureWrapper();
  ~JSArmatureWrapper() override;
  // Binds the this value; an object with no native behind it is rooted a second time, so it
  // lives as long as the wrapper.
  void bindTarget(JS::HandleValue value);
  void onMovementEvent(studio::Armature* armature, studio::MovementEventType type, const std::string& id);
  void onFrameEvent(studio::Bone* bone, const std::string& event, int originFrameIndex, int currentFrameIndex);
  void onAsyncLoadProgress(float percent);
  static std::size_t liveCount();

 private:
  void call(JS::HandleValueArray args);
  JS::Heap<JSObject*> _extraThis;
  bool _extraThisRoot = false;
};

// {name, startIndex, endIndex}; null when the object cannot be made.
JS::Value animationInfo_to_jsval(JSContext* cx, const studio::timeline::AnimationInfo& info);
// Fails for a non-object, a failed read or conversion, and an index that is NaN; indexes are
// truncated toward zero (the infinities and magnitudes from 2^31 on give INT32_MIN).
[[nodiscard]] bool jsval_to_animationInfo(JSContext* cx, JS::HandleValue v, studio::timeline::AnimationInfo* ret);

void jsb_register_studio_manual(JSContext* cx, JS::HandleObject global);
