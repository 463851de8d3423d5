/*
 * Implements the skeleton nodes on top of the runtime functions. A renderer reads skeleton data
 * from an asset, owns that data and one skeleton built from it, and forwards pose, bone, slot and
 * attachment calls to the skeleton. The animated node adds an animation-state data and a state
 * built from the same skeleton data, and routes the state's single listener to its own four
 * listeners. Each scheduled update advances the skeleton clock and the tracks, applies the tracks,
 * then recomputes world transforms. Calls that can run listeners hold a KeepAlive on the node for
 * their whole length.
 */
#include "engine/spine/SkeletonRenderer.h"

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace spine {

namespace {

// Listeners run inside the calls that change tracks and may drop the last reference to the
// node; it then goes at the end of the frame, not under the call.
struct KeepAlive {
  // The retain is matched by an autorelease rather than a release, so the raised count lasts until
  // the pool drains; a listener that drops every other reference cannot delete the node while the
  // call is still running on it.
  explicit KeepAlive(engine2d::Ref* ref) : ref(ref) { ref->retain(); }
  ~KeepAlive() { ref->autorelease(); }
  engine2d::Ref* ref;
};

}  // namespace

// The skeleton points into the data through its bones and slots, so it is disposed first. The
// subclass destructor runs before this one and disposes the animation state, which also refers to
// this data.
SkeletonRenderer::~SkeletonRenderer() {
  spSkeleton_dispose(_skeleton);
  spSkeletonData_dispose(_data);
}

// A file that cannot be read returns null here. A file that is read but fails to parse is reported
// with the parser's first error and the lookup result. Scale multiplies bone lengths, bone
// positions and translate keyframes.
spSkeletonData* SkeletonRenderer::readFile(const std::string& skeletonDataFile, float scale) {
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
  std::vector<unsigned char> bytes;
  engine2d::FileLookup where;
  if (!files->readAsset("skeleton", skeletonDataFile, &bytes, &where)) return nullptr;
  std::string error;
  spSkeletonData* data = spSkeletonData_readJson(std::string(bytes.begin(), bytes.end()), scale, &error);
  if (!data) engine2d::reportAssetFailure("skeleton", skeletonDataFile, where, engine2d::AssetFault::CannotDecode, error);
  return data;
}

// spSkeleton_create leaves the new skeleton in its setup pose with world transforms already
// computed, so the node is posed before its first update.
void SkeletonRenderer::initialize(spSkeletonData* data) {
  _data = data;
  _skeleton = spSkeleton_create(data);
}

// A null data passes straight through, so a failed read in createWithFile yields a null node. The
// returned node is autoreleased, and the caller must retain it to keep it.
SkeletonRenderer* SkeletonRenderer::createWithData(spSkeletonData* data) {
  if (!data) return nullptr;
  auto* node = new SkeletonRenderer();
  node->initialize(data);
  node->autorelease();
  return node;
}

// The atlas file name is unused because nothing is drawn.
SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonDataFile, const std::string&,
                                                   float scale) {
  return createWithData(readFile(skeletonDataFile, scale));
}

SkeletonRenderer* SkeletonRenderer::createWithFile(const std::string& skeletonDataFile,
                                                   const std::string& atlasFile) {
  return createWithFile(skeletonDataFile, atlasFile, 1);
}

void SkeletonRenderer::updateWorldTransform() { spSkeleton_updateWorldTransform(_skeleton); }
// Only the local pose is reset. World transforms keep their old values until updateWorldTransform
// or the next animation update runs.
void SkeletonRenderer::setToSetupPose() { spSkeleton_setToSetupPose(_skeleton); }
void SkeletonRenderer::setBonesToSetupPose() { spSkeleton_setBonesToSetupPose(_skeleton); }
void SkeletonRenderer::setSlotsToSetupPose() { spSkeleton_setSlotsToSetupPose(_skeleton); }

// Null for an unknown name. The lookup is a linear scan by name.
spBone* SkeletonRenderer::findBone(const std::string& boneName) const {
  return spSkeleton_findBone(_skeleton, boneName.c_str());
}

spSlot* SkeletonRenderer::findSlot(const std::string& slotName) const {
  return spSkeleton_findSlot(_skeleton, slotName.c_str());
}

// Null when either the slot or the attachment name is unknown.
spAttachment* SkeletonRenderer::getAttachment(const std::string& slotName, const std::string& attachmentName) const {
  return spSkeleton_getAttachmentForSlotName(_skeleton, slotName.c_str(), attachmentName.c_str());
}

// False when the slot is unknown, or when that slot has no attachment of the name; the slot is
// unchanged then. c_str() is never null, so this call never clears a slot.
bool SkeletonRenderer::setAttachment(const std::string& slotName, const std::string& attachmentName) {
  return spSkeleton_setAttachment(_skeleton, slotName.c_str(), attachmentName.c_str());
}

// ---------------------------------------------------------------------------------------------

SkeletonAnimation::~SkeletonAnimation() {
  // The state refers to the state data, so it goes first. Both refer to _data, which the base
  // destructor frees afterwards.
  spAnimationState_dispose(_state);
  spAnimationStateData_dispose(_stateData);
}

// The base initialize must run first, because the state data is built from _data. The listener
// captures this, which holds only because the state is owned and disposed by this node.
void SkeletonAnimation::initialize(spSkeletonData* data) {
  SkeletonRenderer::initialize(data);
  _stateData = spAnimationStateData_create(data);
  _state = spAnimationState_create(_stateData);
  _state->listener = [this](spAnimationState*, int trackIndex, spEventType type, spEvent* event, int loopCount) {
    onTrackEvent(trackIndex, type, event, loopCount);
  };
  scheduleUpdate();  // paused until the node runs
}

SkeletonAnimation* SkeletonAnimation::createWithData(spSkeletonData* data) {
  if (!data) return nullptr;
  auto* node = new SkeletonAnimation();
  node->initialize(data);
  node->autorelease();
  return node;
}

SkeletonAnimation* SkeletonAnimation::createWithFile(const std::string& skeletonDataFile, const std::string&,
                                                     float scale) {
  return createWithData(readFile(skeletonDataFile, scale));
}

SkeletonAnimation* SkeletonAnimation::createWithFile(const std::string& skeletonDataFile,
                                                     const std::string& atlasFile) {
  return createWithFile(skeletonDataFile, atlasFile, 1);
}

// Track changes inside update and apply run listeners, hence the KeepAlive. The time scale applies
// twice: here, then again inside the state by its own scale and each entry's. Example: _timeScale
// 2 and delta 0.016 give 0.032 of track time. Update must run before apply, because update
// switches queued entries in, and apply poses from whatever is current.
void SkeletonAnimation::update(float delta) {
  KeepAlive keep(this);
  delta *= _timeScale;
  spSkeleton_update(_skeleton, delta);
  spAnimationState_update(_state, delta);
  spAnimationState_apply(_state, _skeleton);
  spSkeleton_updateWorldTransform(_skeleton);
}

// The event pointer belongs to the skeleton data, so it stays valid as long as the node. loopCount
// is meaningful only for SP_ANIMATION_COMPLETE.
void SkeletonAnimation::onTrackEvent(int trackIndex, spEventType type, spEvent* event, int loopCount) {
  // Copies: a listener may replace itself while it runs.
  switch (type) {
    case SP_ANIMATION_START:
      if (StartListener listener = _startListener) listener(trackIndex);
      break;
    case SP_ANIMATION_END:
      if (EndListener listener = _endListener) listener(trackIndex);
      break;
    case SP_ANIMATION_COMPLETE:
      if (CompleteListener listener = _completeListener) listener(trackIndex, loopCount);
      break;
    case SP_ANIMATION_EVENT:
      if (EventListener listener = _eventListener) listener(trackIndex, event);
      break;
  }
}

// Both names must exist; otherwise the call is logged and nothing changes. Setting the same pair
// again overwrites the earlier duration.
void SkeletonAnimation::setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration) {
  spAnimation* from = spSkeletonData_findAnimation(_data, fromAnimation.c_str());
  spAnimation* to = spSkeletonData_findAnimation(_data, toAnimation.c_str());
  if (!from || !to) {
    engine2d::log("spine: no mix between %s and %s: animation not found", fromAnimation.c_str(), toAnimation.c_str());
    return;
  }
  spAnimationStateData_setMix(_stateData, from, to, duration);
}

// The state reports END for the replaced entry and then START for the new one before this call
// returns. Null is also returned when the track index is outside 0 to 255.
spTrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop) {
  spAnimation* animation = spSkeletonData_findAnimation(_data, name.c_str());
  if (!animation) {
    engine2d::log("spine: animation not found: %s", name.c_str());
    return nullptr;
  }
  KeepAlive keep(this);
  return spAnimationState_setAnimation(_state, trackIndex, animation, loop ? 1 : 0);
}

// Unlike setAnimation, no listener runs inside this call, so no KeepAlive is needed. On an empty
// track the entry becomes current at once, and no START is reported for it.
spTrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop, float delay) {
  spAnimation* animation = spSkeletonData_findAnimation(_data, name.c_str());
  if (!animation) {
    engine2d::log("spine: animation not found: %s", name.c_str());
    return nullptr;
  }
  return spAnimationState_addAnimation(_state, trackIndex, animation, loop ? 1 : 0, delay);
}

// Null for a track index never used, or for an empty track.
spTrackEntry* SkeletonAnimation::getCurrent(int trackIndex) const {
  return spAnimationState_getCurrent(_state, trackIndex);
}

// Reports END once for each track that held an entry.
void SkeletonAnimation::clearTracks() {
  KeepAlive keep(this);
  spAnimationState_clearTracks(_state);
}

// Out-of-range or empty tracks are ignored and report nothing.
void SkeletonAnimation::clearTrack(int trackIndex) {
  KeepAlive keep(this);
  spAnimationState_clearTrack(_state, trackIndex);
}

}  // namespace spine
