#pragma once
// The skeleton runtime's records as the skeleton nodes and their bindings read them: skeleton
// data (bones, slots, attachments, events, animations) read from a small JSON description, a
// posed skeleton, and the animation state whose tracks play animations, queue the next one and
// mix from the previous one. Plain records with public fields; the functions below own every
// allocation. Engine thread only.
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

struct spSkeletonData;
struct spAnimationState;

struct spBoneData {
  const char* name = nullptr;
  spBoneData* parent = nullptr;
  float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
  int inheritScale = 1, inheritRotation = 1;
};

struct spBone {
  spBoneData* data = nullptr;
  spBone* parent = nullptr;
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
  float m00 = 1, m01 = 0, worldX = 0, m10 = 0, m11 = 1, worldY = 0;
  float worldRotation = 0, worldScaleX = 1, worldScaleY = 1;
};

enum spAttachmentType { SP_ATTACHMENT_REGION, SP_ATTACHMENT_BOUNDING_BOX, SP_ATTACHMENT_MESH };

struct spAttachment {
  const char* name = nullptr;
  spAttachmentType type = SP_ATTACHMENT_REGION;
};

struct spSlotData {
  const char* name = nullptr;
  spBoneData* boneData = nullptr;
  const char* attachmentName = nullptr;  // null: the slot starts empty
  float r = 1, g = 1, b = 1, a = 1;
  int additiveBlending = 0;
};

struct spSlot {
  spSlotData* data = nullptr;
  spBone* bone = nullptr;
  float r = 1, g = 1, b = 1, a = 1;
  spAttachment* attachment = nullptr;
};

struct spEventData {
  const char* name = nullptr;
  int intValue = 0;
  float floatValue = 0;
  const char* stringValue = nullptr;
};

struct spEvent {
  spEventData* data = nullptr;
  int intValue = 0;
  float floatValue = 0;
  const char* stringValue = nullptr;
};

enum spTimelineType { SP_TIMELINE_SCALE, SP_TIMELINE_ROTATE, SP_TIMELINE_TRANSLATE, SP_TIMELINE_ATTACHMENT, SP_TIMELINE_EVENT };

// One keyframed property. Frames are sorted by time; what a frame holds depends on the type:
// rotate (angle in value1), translate and scale (value1, value2), attachment (the attachment's
// name, null to empty the slot), event (the event fired at that time).
struct spTimeline {
  struct Frame {
    float time = 0;
    float value1 = 0, value2 = 0;
    const char* name = nullptr;
    spEvent* event = nullptr;
  };
  spTimelineType type = SP_TIMELINE_ROTATE;
  int boneIndex = -1;  // rotate, translate, scale
  int slotIndex = -1;  // attachment
  std::vector<Frame> frames;
};

struct spAnimation {
  const char* name = nullptr;
  float duration = 0;
  int timelineCount = 0;
  spTimeline** timelines = nullptr;
};

struct spSkeletonData {
  int boneCount = 0;
  spBoneData** bones = nullptr;
  int slotCount = 0;
  spSlotData** slots = nullptr;
  int eventCount = 0;
  spEventData** events = nullptr;
  int animationCount = 0;
  spAnimation** animations = nullptr;

  // Ownership of everything above (the arrays point into these).
  struct Storage;
  std::unique_ptr<Storage> storage;
  spSkeletonData();
  ~spSkeletonData();
};

struct spSkeleton {
  spSkeletonData* data = nullptr;
  int boneCount = 0;
  spBone** bones = nullptr;
  spBone* root = nullptr;
  int slotCount = 0;
  spSlot** slots = nullptr;
  float r = 1, g = 1, b = 1, a = 1;
  float time = 0;
  int flipX = 0, flipY = 0;
  float x = 0, y = 0;
};

// A track entry: the animation a track plays. `next` is the entry queued after it; `previous`
// the entry this one mixes from while the mix lasts, and that entry's `next` names this one
// (the two are linked both ways until the mix ends).
struct spTrackEntry {
  spAnimationState* state = nullptr;
  spTrackEntry* next = nullptr;
  spTrackEntry* previous = nullptr;
  spAnimation* animation = nullptr;
  int loop = 0;
  float delay = 0, time = 0, lastTime = -1, endTime = 0, timeScale = 1;
  float mixTime = 0, mixDuration = 0;
};

// Mix durations between pairs of animations (0 when not set).
struct spAnimationStateData {
  spSkeletonData* skeletonData = nullptr;
  float defaultMix = 0;
  struct Mix {
    const spAnimation* from;
    const spAnimation* to;
    float duration;
  };
  std::vector<Mix> mixes;
};

enum spEventType { SP_ANIMATION_START, SP_ANIMATION_END, SP_ANIMATION_COMPLETE, SP_ANIMATION_EVENT };

// (state, track index, type, event for SP_ANIMATION_EVENT, loop count for SP_ANIMATION_COMPLETE)
using spAnimationStateListener = std::function<void(spAnimationState*, int, spEventType, spEvent*, int)>;

struct spAnimationState {
  spAnimationStateData* data = nullptr;
  float timeScale = 1;
  int trackCount = 0;
  spTrackEntry** tracks = nullptr;
  spAnimationStateListener listener;

  // Entries disposed while listeners run are freed once the outermost update or apply ends, so
  // that a listener that replaces or clears a track never frees an entry under the caller.
  int dispatching = 0;
  std::vector<spTrackEntry*> disposed;
  std::vector<spTrackEntry*> trackStorage;
};

// Skeleton data from the JSON description; null (with a reason in *error) when the text is not
// a valid description. Positions and lengths are multiplied by scale. The description:
//   "bones": [{"name", "parent" (an earlier bone), "length", "x", "y", "rotation", "scaleX",
//              "scaleY", "inheritScale", "inheritRotation"}]   (at least one; the first is the root)
//   "slots": [{"name", "bone", "attachment", "color" ("rrggbbaa"), "additive"}]
//   "attachments": {slot: {name: {"type": "region" | "boundingbox" | "mesh"}}}
//   "events": {name: {"int", "float", "string"}}
//   "animations": {name: {"bones": {bone: {"rotate": [{"time", "angle"}],
//                                          "translate" | "scale": [{"time", "x", "y"}]}},
//                         "slots": {slot: {"attachment": [{"time", "name"}]}},
//                         "events": [{"time", "name", "int", "float", "string"}]}}
// Keyframes are sorted by time; an animation lasts until its last keyframe.
spSkeletonData* spSkeletonData_readJson(const std::string& json, float scale, std::string* error);
void spSkeletonData_dispose(spSkeletonData* data);
spBoneData* spSkeletonData_findBone(const spSkeletonData* data, const char* name);
int spSkeletonData_findBoneIndex(const spSkeletonData* data, const char* name);
spSlotData* spSkeletonData_findSlot(const spSkeletonData* data, const char* name);
int spSkeletonData_findSlotIndex(const spSkeletonData* data, const char* name);
spEventData* spSkeletonData_findEvent(const spSkeletonData* data, const char* name);
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* data, const char* name);
// The attachment of that name for a slot; null when the slot or attachment is unknown.
spAttachment* spSkeletonData_getAttachment(const spSkeletonData* data, int slotIndex, const char* name);

spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* skeleton);
void spSkeleton_update(spSkeleton* skeleton, float delta);
void spSkeleton_updateWorldTransform(spSkeleton* skeleton);
void spSkeleton_setToSetupPose(spSkeleton* skeleton);
void spSkeleton_setBonesToSetupPose(spSkeleton* skeleton);
void spSkeleton_setSlotsToSetupPose(spSkeleton* skeleton);
spBone* spSkeleton_findBone(const spSkeleton* skeleton, const char* name);
spSlot* spSkeleton_findSlot(const spSkeleton* skeleton, const char* name);
spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* skeleton, const char* slotName,
                                                  const char* attachmentName);
// Sets (or, with a null name, empties) a slot's attachment; false when either is unknown.
bool spSkeleton_setAttachment(spSkeleton* skeleton, const char* slotName, const char* attachmentName);

// Poses the skeleton at `time` of the animation (events after lastTime up to time are appended),
// alpha 1 sets the pose, less mixes it with the current pose.
void spAnimation_apply(const spAnimation* animation, spSkeleton* skeleton, float lastTime, float time, int loop,
                       std::vector<spEvent*>* events, float alpha);

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData);
void spAnimationStateData_dispose(spAnimationStateData* data);
void spAnimationStateData_setMix(spAnimationStateData* data, const spAnimation* from, const spAnimation* to,
                                 float duration);
float spAnimationStateData_getMix(const spAnimationStateData* data, const spAnimation* from, const spAnimation* to);

spAnimationState* spAnimationState_create(spAnimationStateData* data);
void spAnimationState_dispose(spAnimationState* state);
// Advances every track's time; a queued entry whose delay has passed becomes current, and a
// track whose non-looping animation has ended is cleared.
void spAnimationState_update(spAnimationState* state, float delta);
// Poses the skeleton from every track and calls the listener for events and completions.
void spAnimationState_apply(spAnimationState* state, spSkeleton* skeleton);
void spAnimationState_clearTracks(spAnimationState* state);
void spAnimationState_clearTrack(spAnimationState* state, int trackIndex);
// The new current entry of the track (its queue is dropped); null for a negative track index.
spTrackEntry* spAnimationState_setAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, int loop);
// Queues the animation after the track's last entry; a delay of 0 or less is counted from the
// end of the entry before it (less the mix). Null for a negative track index.
spTrackEntry* spAnimationState_addAnimation(spAnimationState* state, int trackIndex, spAnimation* animation, int loop,
                                            float delay);
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* state, int trackIndex);
