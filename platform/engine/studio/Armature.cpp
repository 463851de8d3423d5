/*
 * Builds an armature node from the data manager's armature data: one Bone child per bone name,
 * each placed by its bone data and given collider bodies from the texture data of the same name.
 * The armature schedules its update on enter. Each update first moves the collider vertices by
 * their bones, then steps its ArmatureAnimation. The animation advances through the current
 * movement, queues frame and movement events while stepping, and delivers them only afterwards
 * through copies of its callbacks. The armature owns the animation and releases it on destruction;
 * the animation holds only a plain pointer back.
 */
#include "engine/studio/Armature.h"

#include <cmath>

namespace studio {

namespace {
constexpr float kFramesPerSecond = 60.f;
}

// ---------------------------------------------------------------------------------------------
ColliderBody* ColliderBody::create(ContourData* contourData) {
  auto* body = new ColliderBody();
  body->_contourData = contourData;
  if (contourData) {
    contourData->retain();
    // Starts with the raw contour vertices, so the list holds points before the first
    // updateTransform.
    body->_calculatedVertexList = contourData->vertexList;
  }
  body->autorelease();
  return body;
}

ColliderBody::~ColliderBody() {
  if (_contourData) _contourData->release();
}

// Scales then translates each contour vertex. Rotation and pivot play no part. A body without
// contour data ends with an empty list.
void ColliderBody::updateTransform(const engine2d::Vec2& position, float scaleX, float scaleY) {
  _calculatedVertexList.clear();
  if (!_contourData) return;
  for (const engine2d::Vec2& v : _contourData->vertexList)
    _calculatedVertexList.emplace_back(v.x * scaleX + position.x, v.y * scaleY + position.y);
}

// ---------------------------------------------------------------------------------------------
Bone* Bone::create(const std::string& name) {
  auto* bone = new Bone();
  bone->setName(name);
  bone->autorelease();
  return bone;
}

Bone::~Bone() {
  if (_boneData) _boneData->release();
}

// Retains before releasing, so passing the current data again keeps it alive. Null data keeps the
// node's current position, scale and z order.
void Bone::setBoneData(BoneData* data) {
  if (data) data->retain();
  if (_boneData) _boneData->release();
  _boneData = data;
  if (data) {
    setPosition(data->x, data->y);
    setScaleX(data->scaleX);
    setScaleY(data->scaleY);
    setLocalZOrder(data->zOrder);
  }
}

// ---------------------------------------------------------------------------------------------
ArmatureAnimation* ArmatureAnimation::create(Armature* armature) {
  auto* animation = new ArmatureAnimation();
  animation->_armature = armature;
  animation->autorelease();
  return animation;
}

ArmatureAnimation::~ArmatureAnimation() {
  if (_userObject) _userObject->release();
  if (_animationData) _animationData->release();
  if (_movement) _movement->release();
}

void ArmatureAnimation::setUserObject(engine2d::Ref* object) {
  if (object) object->retain();
  if (_userObject) _userObject->release();
  _userObject = object;
}

void ArmatureAnimation::setAnimationData(AnimationData* data) {
  if (data) data->retain();
  if (_animationData) _animationData->release();
  _animationData = data;
}

void ArmatureAnimation::play(const std::string& movementName, int, int loop) {
  MovementData* movement = _animationData ? _animationData->getMovement(movementName) : nullptr;
  if (!movement) return;
  movement->retain();
  if (_movement) _movement->release();
  _movement = movement;
  _movementID = movementName;
  _currentFrame = 0.f;
  // A negative loop takes the movement's own flag; zero forces once and a positive value forces a
  // loop.
  _loop = loop < 0 ? movement->loop : loop > 0;
  _playing = true;
  _paused = false;
  _complete = false;
  // Clearing _started makes the next update send START and the frame-0 events again, even when the
  // same movement is restarted.
  _started = false;
}

void ArmatureAnimation::playWithIndex(int index, int durationTo, int loop) {
  // Out-of-range or negative indexes do nothing, like an unknown movement name.
  if (!_animationData || index < 0 || static_cast<std::size_t>(index) >= _animationData->movementNames.size()) return;
  play(_animationData->movementNames[static_cast<std::size_t>(index)], durationTo, loop);
}

void ArmatureAnimation::stop() {
  _playing = false;
  _paused = false;
}

void ArmatureAnimation::collectFrameEvents(float from, float to) {
  if (!_movement || !_armature) return;
  // Every event of one step carries the same current frame: the truncated end of the collected
  // span.
  const int current = static_cast<int>(to);
  for (const auto& entry : _movement->movBoneDataDic) {
    Bone* bone = _armature->getBone(entry.first);
    if (!bone) continue;
    for (FrameData* frame : entry.second->frameList) {
      if (frame->strEvent.empty()) continue;
      const float at = static_cast<float>(frame->frameID);
      // The half-open span (from, to] makes a key frame fire once, even when a step ends exactly
      // on it.
      if (at > from && at <= to) _frameEvents.push_back({bone, frame->strEvent, frame->frameID, current});
    }
  }
}

void ArmatureAnimation::update(float dt) {
  if (!_playing || _paused || !_movement) return;
  // The matching release comes after delivery, so the object stays valid until its callbacks have
  // returned.
  retain();  // a callback may let the armature go
  if (!_started) {
    _started = true;
    _movementEvents.push_back({START, _movementID});
    // The span (-1, 0] picks up events on frame 0, which the later span (0, to] skips.
    collectFrameEvents(-1.f, 0.f);
  }
  const float duration = static_cast<float>(_movement->duration);
  const float advance = dt * kFramesPerSecond * _speedScale * _movement->scale;
  float from = _currentFrame;
  // Zero, negative or non-finite advances leave the frame in place, and the span checks still run.
  float to = _currentFrame + (std::isfinite(advance) && advance > 0.f ? advance : 0.f);
  // A duration of zero or less never reaches the end: the movement just keeps advancing and never
  // completes.
  if (duration <= 0.f || to < duration) {
    collectFrameEvents(from, to);
    _currentFrame = to;
  } else if (_loop) {
    // Every pass through the end is one loop.
    while (to >= duration) {
      collectFrameEvents(from, duration);
      _movementEvents.push_back({LOOP_COMPLETE, _movementID});
      to -= duration;
      // After a wrap the span starts below zero, so frame 0 of the next pass fires too.
      from = -1.f;
    }
    collectFrameEvents(from, to);
    _currentFrame = to;
  } else {
    // A one-shot clamps to the last frame, fires the events up to it, stops, and queues COMPLETE.
    // The same example ends at frame 30.
    collectFrameEvents(from, duration);
    _currentFrame = duration;
    _playing = false;
    _complete = true;
    _movementEvents.push_back({COMPLETE, _movementID});
  }
  deliver();
  release();
}

void ArmatureAnimation::deliver() {
  std::vector<FrameEvent> frames;
  // Swapping empties the queues before any callback runs, so events raised by a callback, such as
  // a new play, wait for the next update instead of being delivered in this loop.
  frames.swap(_frameEvents);
  std::vector<MovementEvent> movements;
  movements.swap(_movementEvents);
  for (const FrameEvent& e : frames) {
    // A copy: the callback may replace the animation's own.
    FrameCallback callback = _frameCallback;
    if (callback) callback(e.bone, e.name, e.originFrame, e.currentFrame);
  }
  for (const MovementEvent& e : movements) {
    // Movement events come after every frame event of the same step, in the order they were
    // queued.
    MovementCallback callback = _movementCallback;
    if (callback) callback(_armature, e.type, e.movementID);
  }
}

// ---------------------------------------------------------------------------------------------
Armature* Armature::create(const std::string& name) {
  auto* armature = new Armature();
  armature->initWithName(name);
  armature->autorelease();
  return armature;
}

Armature* Armature::create() { return create(std::string()); }

Armature::~Armature() {
  if (_animation) _animation->release();
  if (_armatureData) _armatureData->release();
}

bool Armature::initWithName(const std::string& name) {
  _armatureName = name;
  // create gives an autoreleased animation; the retain keeps it for the armature's lifetime and is
  // matched in the destructor.
  _animation = ArmatureAnimation::create(this);
  _animation->retain();
  ArmatureDataManager* manager = ArmatureDataManager::getInstance();
  _armatureData = manager->getArmatureData(name);
  if (_armatureData) {
    _armatureData->retain();
    // Bones are made in the data's bone-name order, kept in _bones and also added as children. An
    // unknown armature name makes no bones.
    for (const std::string& boneName : _armatureData->boneNames) {
      Bone* bone = Bone::create(boneName);
      bone->setArmature(this);
      bone->setBoneData(_armatureData->getBoneData(boneName));
      if (TextureData* texture = manager->getTextureData(boneName))
        for (ContourData* contour : texture->contourDataList) bone->addColliderBody(ColliderBody::create(contour));
      _bones.pushBack(bone);
      addChild(bone);
    }
  }
  // Unknown animation data gives a null pointer, so play does nothing.
  _animation->setAnimationData(manager->getAnimationData(name));
  return true;
}

Bone* Armature::getBone(const std::string& name) const {
  for (Bone* bone : _bones)
    if (bone->getName() == name) return bone;
  return nullptr;
}

void Armature::onEnter() {
  Node::onEnter();
  // The update runs only while the node is on stage. onExit unschedules it before the base class
  // runs.
  scheduleUpdate();
}

void Armature::onExit() {
  unscheduleUpdate();
  Node::onExit();
}

void Armature::update(float dt) {
  retain();  // a callback may remove the armature; its bones stay valid for the frame
  // Colliders take the bones' current transforms before the animation steps, so callbacks see
  // bodies placed for this frame.
  for (Bone* bone : _bones)
    for (ColliderBody* body : bone->getColliderBodies())
      body->updateTransform(bone->getPosition(), bone->getScaleX(), bone->getScaleY());
  _animation->update(dt);
  release();
}

}  // namespace studio
