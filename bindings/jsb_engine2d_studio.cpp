// The `ccs` classes; their callbacks, JSON input, vertex and easing arrays and the data objects'
// fields are bound by hand (manual/studio).
#include "bindings/jsb_engine2d_studio.h"

#include "bindings/jsb_binder.h"
#include "engine/studio/ActionManagerEx.h"
#include "engine/studio/ActionTimeline.h"
#include "engine/studio/Armature.h"
#include "manual/studio/jsb_engine2d_studio_manual.h"

namespace jsb {
// Animation infos cross as {name, startIndex, endIndex}.
template <>
struct FromJS<studio::timeline::AnimationInfo> {
  // canConvert only checks that the value is an object. Whether it carries name, startIndex and
  // endIndex is left to jsval_to_animationInfo in convert.
  static bool canConvert(JS::HandleValue v) { return v.isObject(); }
  static bool convert(JSContext* cx, JS::HandleValue v, studio::timeline::AnimationInfo* out) {
    return jsval_to_animationInfo(cx, v, out);
  }
};
template <>
struct ToJS<studio::timeline::AnimationInfo> {
  // This lets bound methods answer an AnimationInfo as a plain object.
  static bool convert(JSContext* cx, const studio::timeline::AnimationInfo& v, JS::MutableHandleValue out) {
    out.set(animationInfo_to_jsval(cx, v));
    return true;
  }
};
}  // namespace jsb

namespace {

using namespace studio;
using engine2d::Node;
using jsb::Class;
using jsb::overload;

// Free functions for the engine's default arguments.
void playMovement(ArmatureAnimation* animation, const std::string& name) { animation->play(name); }
// Paired with playMovement under the name play. One argument uses the engine's defaults, while
// three arguments pass durationTo and loop through unchanged.
void playMovementLoop(ArmatureAnimation* animation, const std::string& name, int durationTo, int loop) {
  animation->play(name, durationTo, loop);
}
// Armature.create takes a name or nothing; the empty form goes to the engine's no-argument create.
Armature* createArmature(const std::string& name) { return Armature::create(name); }
Armature* createEmptyArmature() { return Armature::create(); }
// Scripts pass only the config string, and the bool from the engine call is the script's result.
bool addArmatureFile(ArmatureDataManager* manager, const std::string& config) {
  return manager->addArmatureFileInfo(config);
}
ActionObject* actionByName(ActionManagerEx* manager, const std::string& file, const std::string& name) {
  // The engine takes C strings. The c_str() pointers stay valid for the whole call because file
  // and name outlive it.
  return manager->getActionByName(file.c_str(), name.c_str());
}
// Uses the same C-string handoff as actionByName and answers the count the manager reports for
// file.
int actionCount(ActionManagerEx* manager, const std::string& file) { return manager->getActionCount(file.c_str()); }

// Registers the data classes. BoneData and FrameData come after BaseData, the base they name. Each
// && stops at the first failure, so later classes stay unregistered and false is returned.
bool registerData(JSContext* cx, JS::HandleObject ccs) {
  // Every data class gets a static create. ArmatureDataManager instead offers getInstance, and its
  // addArmatureFileInfo runs through addArmatureFile.
  return Class<BaseData>(cx, ccs, "BaseData").statics<&BaseData::create>("create").ok() &&
         Class<BoneData, BaseData>(cx, ccs, "BoneData").statics<&BoneData::create>("create").ok() &&
         Class<FrameData, BaseData>(cx, ccs, "FrameData").statics<&FrameData::create>("create").ok() &&
         Class<ArmatureData>(cx, ccs, "ArmatureData")
             .statics<&ArmatureData::create>("create")
             .method<&ArmatureData::addBoneData>("addBoneData")
             .method<&ArmatureData::getBoneData>("getBoneData")
             .ok() &&
         Class<MovementBoneData>(cx, ccs, "MovementBoneData")
             .statics<&MovementBoneData::create>("create")
             .method<&MovementBoneData::addFrameData>("addFrameData")
             .ok() &&
         Class<MovementData>(cx, ccs, "MovementData")
             .statics<&MovementData::create>("create")
             .method<&MovementData::addMovementBoneData>("addMovementBoneData")
             .method<&MovementData::getMovementBoneData>("getMovementBoneData")
             .ok() &&
         Class<AnimationData>(cx, ccs, "AnimationData")
             .statics<&AnimationData::create>("create")
             .method<&AnimationData::addMovement>("addMovement")
             .method<&AnimationData::getMovement>("getMovement")
             .method<&AnimationData::getMovementCount>("getMovementCount")
             .ok() &&
         Class<ContourData>(cx, ccs, "ContourData")
             .statics<&ContourData::create>("create")
             .method<&ContourData::addVertex>("addVertex")
             .ok() &&
         Class<TextureData>(cx, ccs, "TextureData")
             .statics<&TextureData::create>("create")
             .method<&TextureData::addContourData>("addContourData")
             .method<&TextureData::getContourData>("getContourData")
             .ok() &&
         Class<ArmatureDataManager>(cx, ccs, "ArmatureDataManager")
             .statics<&ArmatureDataManager::getInstance>("getInstance")
             .method<&addArmatureFile>("addArmatureFileInfo")
             .method<&ArmatureDataManager::getArmatureData>("getArmatureData")
             .method<&ArmatureDataManager::getAnimationData>("getAnimationData")
             .method<&ArmatureDataManager::getTextureData>("getTextureData")
             .method<&ArmatureDataManager::addAnimationData>("addAnimationData")
             .method<&ArmatureDataManager::addTextureData>("addTextureData")
             .method<&ArmatureDataManager::removeAnimationData>("removeAnimationData")
             .ok();
}

// Registers the armature classes. Armature comes last, after Bone and ArmatureAnimation, which its
// getBone and getAnimation return.
bool registerArmature(JSContext* cx, JS::HandleObject ccs) {
  // ColliderBody and ArmatureAnimation have no base class here, while Bone and Armature derive
  // from Node.
  return Class<ColliderBody>(cx, ccs, "ColliderBody")
             .statics<&ColliderBody::create>("create")
             .method<&ColliderBody::getContourData>("getContourData")
             .method<&ColliderBody::updateTransform>("updateTransform")
             .ok() &&
         Class<Bone, Node>(cx, ccs, "Bone")
             .method<&Bone::getArmature>("getArmature")
             .method<&Bone::getBoneData>("getBoneData")
             .method<&Bone::getColliderBodies>("getColliderBodies")
             .ok() &&
         Class<ArmatureAnimation>(cx, ccs, "ArmatureAnimation")
             .method<&playMovement, &playMovementLoop>("play")
             .method<&ArmatureAnimation::stop>("stop")
             .method<&ArmatureAnimation::pause>("pause")
             .method<&ArmatureAnimation::resume>("resume")
             .method<&ArmatureAnimation::isPlaying>("isPlaying")
             .method<&ArmatureAnimation::isComplete>("isComplete")
             .method<&ArmatureAnimation::getCurrentMovementID>("getCurrentMovementID")
             .method<&ArmatureAnimation::getCurrentFrameIndex>("getCurrentFrameIndex")
             .method<&ArmatureAnimation::setSpeedScale>("setSpeedScale")
             .method<&ArmatureAnimation::getSpeedScale>("getSpeedScale")
             .method<&ArmatureAnimation::getMovementCount>("getMovementCount")
             .method<&ArmatureAnimation::getAnimationData>("getAnimationData")
             .method<&ArmatureAnimation::setAnimationData>("setAnimationData")
             .ok() &&
         Class<Armature, Node>(cx, ccs, "Armature")
             .statics<&createEmptyArmature, &createArmature>("create")
             .method<&Armature::getAnimation>("getAnimation")
             .method<&Armature::getBone>("getBone")
             .method<&Armature::getArmatureName>("getArmatureName")
             .method<&Armature::getArmatureData>("getArmatureData")
             .ok();
}

// The C++ ActionManagerEx appears to scripts as ccs.ActionManager. Its getActionByName and
// getActionCount go through the C-string wrappers above.
bool registerTimeline(JSContext* cx, JS::HandleObject ccs) {
  // ActionTimeline names engine2d::Action as its base. IsAnimationInfoExists keeps the engine's
  // capitalised name as the script name.
  return Class<ActionObject>(cx, ccs, "ActionObject")
             .method<&ActionObject::getName>("getName")
             .method<&ActionObject::getLoop>("getLoop")
             .method<&ActionObject::getUnitTime>("getUnitTime")
             .method<&ActionObject::getActionNode>("getActionNode")
             .ok() &&
         Class<ActionManagerEx>(cx, ccs, "ActionManager")
             .statics<&ActionManagerEx::getInstance>("getInstance")
             .method<&actionByName>("getActionByName")
             .method<&actionCount>("getActionCount")
             .method<&ActionManagerEx::releaseActions>("releaseActions")
             .ok() &&
         Class<timeline::Frame>(cx, ccs, "Frame")
             .statics<&timeline::Frame::create>("create")
             .method<&timeline::Frame::setFrameIndex>("setFrameIndex")
             .method<&timeline::Frame::getFrameIndex>("getFrameIndex")
             .method<&timeline::Frame::setTween>("setTween")
             .method<&timeline::Frame::isTween>("isTween")
             .method<&timeline::Frame::getTweenPercent>("getTweenPercent")
             .ok() &&
         Class<timeline::ActionTimeline, engine2d::Action>(cx, ccs, "ActionTimeline")
             .statics<&timeline::ActionTimeline::create>("create")
             .method<&timeline::ActionTimeline::setDuration>("setDuration")
             .method<&timeline::ActionTimeline::getDuration>("getDuration")
             .method<&timeline::ActionTimeline::gotoFrameAndPlay>("gotoFrameAndPlay")
             .method<&timeline::ActionTimeline::gotoFrameAndPause>("gotoFrameAndPause")
             .method<&timeline::ActionTimeline::isPlaying>("isPlaying")
             .method<&timeline::ActionTimeline::getCurrentFrame>("getCurrentFrame")
             .method<&timeline::ActionTimeline::setTimeSpeed>("setTimeSpeed")
             .method<&timeline::ActionTimeline::addAnimationInfo>("addAnimationInfo")
             .method<&timeline::ActionTimeline::removeAnimationInfo>("removeAnimationInfo")
             .method<&timeline::ActionTimeline::IsAnimationInfoExists>("IsAnimationInfoExists")
             .method<&timeline::ActionTimeline::getAnimationInfo>("getAnimationInfo")
             .method<&timeline::ActionTimeline::play>("play")
             .ok();
}

}  // namespace

// Fetches ccs from the global, then registers the data, armature and timeline classes in that
// order.
void register_all_engine2d_studio(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject ccs(cx, jsb::getNamespace(cx, global, "ccs"));
  // The || chain stops at the first failing step, so the later groups stay unregistered. The
  // pending exception is reported here because the function returns nothing.
  if (!ccs || !registerData(cx, ccs) || !registerArmature(cx, ccs) || !registerTimeline(cx, ccs))
    ScriptingCore::reportPendingException(cx);
}
