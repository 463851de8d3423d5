// The skeleton classes; the runtime's records that their methods answer cross as the plain
// objects of the skeleton conversions.
#include "bindings/jsb_engine2d_spine.h"

#include "bindings/jsb_binder.h"
#include "engine/spine/SkeletonRenderer.h"
#include "manual/spine/jsb_spine_conversions.h"

namespace jsb {

// A record's conversion answers null for a null record, and null with an exception pending
// when it fails.
template <class R, JS::Value (*Convert)(JSContext*, R*)>
struct RecordToJS {
  // Convert is the skeleton conversion for R. The result counts as success unless it is null while
  // an exception is pending, so a null record, which converts to null with nothing pending, passes
  // through as null.
  static bool convert(JSContext* cx, R* v, JS::MutableHandleValue out) {
    out.set(Convert(cx, v));
    return !out.isNull() || !JS_IsExceptionPending(cx);
  }
};
// With these specializations, a bound method that answers one of these record pointers, such as
// getSkeleton or getState, hands the script a plain object rather than a wrapped native.
template <>
struct ToJS<spEvent*> : RecordToJS<spEvent, &spine_event_to_jsval> {};
template <>
struct ToJS<spSkeleton*> : RecordToJS<spSkeleton, &spine_skeleton_to_jsval> {};
template <>
struct ToJS<spAnimationState*> : RecordToJS<spAnimationState, &spine_animation_state_to_jsval> {};

}  // namespace jsb

namespace {

using namespace spine;
using jsb::overload;

bool registerSkeletons(JSContext* cx, JS::HandleObject sp) {
  // createWithFile is overloaded, so each form is pinned with overload<>. The WithScale forms take
  // a third float after the two strings.
  constexpr auto rendererWithScale =
      overload<SkeletonRenderer*(const std::string&, const std::string&, float)>(&SkeletonRenderer::createWithFile);
  constexpr auto renderer =
      overload<SkeletonRenderer*(const std::string&, const std::string&)>(&SkeletonRenderer::createWithFile);
  constexpr auto animationWithScale =
      overload<SkeletonAnimation*(const std::string&, const std::string&, float)>(&SkeletonAnimation::createWithFile);
  constexpr auto animation =
      overload<SkeletonAnimation*(const std::string&, const std::string&)>(&SkeletonAnimation::createWithFile);
  // create and createWithFile are two names for the same pair of constructors: two strings, or two
  // strings and a float. SkeletonAnimation is registered after SkeletonRenderer, the base it
  // names. Its clearTrack takes either no argument or an int. The && chain stops at the first
  // failure.
  return jsb::Class<SkeletonRenderer, engine2d::Node>(cx, sp, "Skeleton")
             .statics<renderer, rendererWithScale>("create")
             .statics<renderer, rendererWithScale>("createWithFile")
             .method<&SkeletonRenderer::getSkeleton>("getSkeleton")
             .method<&SkeletonRenderer::updateWorldTransform>("updateWorldTransform")
             .method<&SkeletonRenderer::setToSetupPose>("setToSetupPose")
             .method<&SkeletonRenderer::setBonesToSetupPose>("setBonesToSetupPose")
             .method<&SkeletonRenderer::setSlotsToSetupPose>("setSlotsToSetupPose")
             .method<&SkeletonRenderer::setAttachment>("setAttachment")
             .method<&SkeletonRenderer::setDebugBonesEnabled>("setDebugBonesEnabled")
             .method<&SkeletonRenderer::getDebugBonesEnabled>("getDebugBonesEnabled")
             .method<&SkeletonRenderer::setDebugSlotsEnabled>("setDebugSlotsEnabled")
             .method<&SkeletonRenderer::getDebugSlotsEnabled>("getDebugSlotsEnabled")
             .method<&SkeletonRenderer::setTimeScale>("setTimeScale")
             .method<&SkeletonRenderer::getTimeScale>("getTimeScale")
             .ok() &&
         jsb::Class<SkeletonAnimation, SkeletonRenderer>(cx, sp, "SkeletonAnimation")
             .statics<animation, animationWithScale>("create")
             .statics<animation, animationWithScale>("createWithFile")
             .method<&SkeletonAnimation::getState>("getState")
             .method<&SkeletonAnimation::setMix>("setMix")
             .method<&SkeletonAnimation::clearTracks>("clearTracks")
             .method<overload<void()>(&SkeletonAnimation::clearTrack), overload<void(int)>(&SkeletonAnimation::clearTrack)>(
                 "clearTrack")
             .method<&SkeletonAnimation::setStartListener>("setStartListener")
             .method<&SkeletonAnimation::setEndListener>("setEndListener")
             .method<&SkeletonAnimation::setCompleteListener>("setCompleteListener")
             .method<&SkeletonAnimation::setEventListener>("setEventListener")
             .ok();
}

}  // namespace

// Fetches the sp namespace object from the global, then registers both classes in it.
void register_all_engine2d_spine(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject sp(cx, jsb::getNamespace(cx, global, "sp"));
  // Any failure, whether in getting the namespace or in registering a class, is reported here as
  // the pending exception, since the function returns nothing its caller could check.
  if (!sp || !registerSkeletons(cx, sp)) ScriptingCore::reportPendingException(cx);
}
