#pragma once
// Skeleton nodes. A renderer holds one posed skeleton read from a JSON description and knows its
// bones, slots and attachments, and whether its debug drawing of bones and slots is on. The
// animated node adds an animation state whose tracks advance on the node's scheduler every
// frame while the node runs, and tells its listeners when an animation starts, ends, completes
// a loop or fires an event. Nothing is drawn: the atlas is not read.
#include <functional>
#include <string>

#include "engine/Node.h"
#include "engine/spine/spine.h"

namespace spine {

class SkeletonRenderer : public engine2d::Node {
 public:
  // Null when the description cannot be read or is not valid (the reason goes to the log).
  static SkeletonRenderer* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                          float scale);
  static SkeletonRenderer* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile);
  // Takes the data over (disposed with the node).
  static SkeletonRenderer* createWithData(spSkeletonData* data);

  spSkeleton* getSkeleton() const { return _skeleton; }
  void updateWorldTransform();
  void setToSetupPose();
  void setBonesToSetupPose();
  void setSlotsToSetupPose();

  spBone* findBone(const std::string& boneName) const;
  spSlot* findSlot(const std::string& slotName) const;
  spAttachment* getAttachment(const std::string& slotName, const std::string& attachmentName) const;
  bool setAttachment(const std::string& slotName, const std::string& attachmentName);

  void setDebugBonesEnabled(bool enabled) { _debugBones = enabled; }
  bool getDebugBonesEnabled() const { return _debugBones; }
  void setDebugSlotsEnabled(bool enabled) { _debugSlots = enabled; }
  bool getDebugSlotsEnabled() const { return _debugSlots; }

  void setTimeScale(float scale) { _timeScale = scale; }
  float getTimeScale() const { return _timeScale; }

 protected:
  SkeletonRenderer() = default;
  ~SkeletonRenderer() override;
  virtual void initialize(spSkeletonData* data);
  // The data read from the file, or null (logged).
  static spSkeletonData* readFile(const std::string& skeletonDataFile, float scale);

  spSkeletonData* _data = nullptr;
  spSkeleton* _skeleton = nullptr;
  float _timeScale = 1;
  bool _debugBones = false;
  bool _debugSlots = false;
};

class SkeletonAnimation : public SkeletonRenderer {
 public:
  using StartListener = std::function<void(int trackIndex)>;
  using EndListener = std::function<void(int trackIndex)>;
  using CompleteListener = std::function<void(int trackIndex, int loopCount)>;
  using EventListener = std::function<void(int trackIndex, spEvent* event)>;

  static SkeletonAnimation* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                           float scale);
  static SkeletonAnimation* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile);
  static SkeletonAnimation* createWithData(spSkeletonData* data);

  spAnimationState* getState() const { return _state; }
  void setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration);
  // Null when the skeleton has no animation of that name or the track index is refused.
  spTrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
  spTrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay);
  spTrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop) {
    return addAnimation(trackIndex, name, loop, 0);
  }
  spTrackEntry* getCurrent(int trackIndex) const;
  spTrackEntry* getCurrent() const { return getCurrent(0); }
  void clearTracks();
  void clearTrack(int trackIndex);
  void clearTrack() { clearTrack(0); }

  void setStartListener(const StartListener& listener) { _startListener = listener; }
  void setEndListener(const EndListener& listener) { _endListener = listener; }
  void setCompleteListener(const CompleteListener& listener) { _completeListener = listener; }
  void setEventListener(const EventListener& listener) { _eventListener = listener; }

  // One frame: the skeleton's clock and the tracks advance, the skeleton is posed from them.
  void update(float delta) override;

 protected:
  SkeletonAnimation() = default;
  ~SkeletonAnimation() override;
  void initialize(spSkeletonData* data) override;
  void onTrackEvent(int trackIndex, spEventType type, spEvent* event, int loopCount);

  spAnimationStateData* _stateData = nullptr;
  spAnimationState* _state = nullptr;
  StartListener _startListener;
  EndListener _endListener;
  CompleteListener _completeListener;
  EventListener _eventListener;
};

}  // namespace spine
