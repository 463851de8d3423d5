#pragma once
// Armatures: a node with one bone node per bone of its armature data, and an animation that
// plays the movements of its animation data on the armature's per-frame update. The timeline
// advances 60 frames a second (times the speed scale and the movement's scale); reaching a key
// frame that carries an event fires the frame event, and the start, the end and every loop of a
// movement fire movement events. Events are collected during the step and delivered after it.
#include <functional>
#include <string>
#include <vector>

#include "engine/Node.h"
#include "engine/Vector.h"
#include "engine/studio/ArmatureData.h"

namespace studio {

class Armature;

enum MovementEventType { START, COMPLETE, LOOP_COMPLETE };

// A contour of a bone's texture, placed by the bone: the calculated vertices are the contour's
// scaled by the bone's scale and moved by its position.
class ColliderBody : public engine2d::Ref {
 public:
  static ColliderBody* create(ContourData* contourData);
  ~ColliderBody() override;
  ContourData* getContourData() const { return _contourData; }
  void updateTransform(const engine2d::Vec2& position, float scaleX, float scaleY);
  const std::vector<engine2d::Vec2>& getCalculatedVertexList() const { return _calculatedVertexList; }

 private:
  ColliderBody() = default;
  ContourData* _contourData = nullptr;
  std::vector<engine2d::Vec2> _calculatedVertexList;
};

class Bone : public engine2d::Node {
 public:
  static Bone* create(const std::string& name);
  BoneData* getBoneData() const { return _boneData; }
  void setBoneData(BoneData* data);
  Armature* getArmature() const { return _armature; }
  void setArmature(Armature* armature) { _armature = armature; }
  void addColliderBody(ColliderBody* body) { _colliderBodies.pushBack(body); }
  const engine2d::Vector<ColliderBody*>& getColliderBodies() const { return _colliderBodies; }
  ~Bone() override;

 private:
  BoneData* _boneData = nullptr;
  Armature* _armature = nullptr;
  engine2d::Vector<ColliderBody*> _colliderBodies;
};

class ArmatureAnimation : public engine2d::Ref {
 public:
  using MovementCallback = std::function<void(Armature*, MovementEventType, const std::string&)>;
  using FrameCallback = std::function<void(Bone*, const std::string&, int, int)>;

  static ArmatureAnimation* create(Armature* armature);
  ~ArmatureAnimation() override;

  void setAnimationData(AnimationData* data);
  AnimationData* getAnimationData() const { return _animationData; }
  // durationTo is accepted for the engine's signature; loop < 0 takes the movement's own flag.
  void play(const std::string& movementName, int durationTo = -1, int loop = -1);
  void playWithIndex(int index, int durationTo = -1, int loop = -1);
  void stop();
  void pause() { _paused = true; }
  void resume() { _paused = false; }
  bool isPlaying() const { return _playing && !_paused; }
  bool isComplete() const { return _complete; }
  const std::string& getCurrentMovementID() const { return _movementID; }
  int getCurrentFrameIndex() const { return static_cast<int>(_currentFrame); }
  void setSpeedScale(float scale) { _speedScale = scale; }
  float getSpeedScale() const { return _speedScale; }
  ssize_t getMovementCount() const { return _animationData ? _animationData->getMovementCount() : 0; }

  void setMovementEventCallFunc(const MovementCallback& callback) { _movementCallback = callback; }
  void setFrameEventCallFunc(const FrameCallback& callback) { _frameCallback = callback; }
  virtual void setUserObject(engine2d::Ref* object);
  virtual engine2d::Ref* getUserObject() const { return _userObject; }

  void update(float dt);

 private:
  ArmatureAnimation() = default;
  struct FrameEvent {
    Bone* bone;
    std::string name;
    int originFrame;
    int currentFrame;
  };
  struct MovementEvent {
    MovementEventType type;
    std::string movementID;
  };
  // Frame events of key frames in (from, to]; from < 0 includes frame 0.
  void collectFrameEvents(float from, float to);
  void deliver();

  Armature* _armature = nullptr;  // the armature owns the animation
  AnimationData* _animationData = nullptr;
  MovementData* _movement = nullptr;
  std::string _movementID;
  float _currentFrame = 0.f;
  float _speedScale = 1.f;
  bool _loop = false;
  bool _playing = false;
  bool _paused = false;
  bool _complete = false;
  bool _started = false;
  MovementCallback _movementCallback;
  FrameCallback _frameCallback;
  engine2d::Ref* _userObject = nullptr;
  std::vector<FrameEvent> _frameEvents;
  std::vector<MovementEvent> _movementEvents;
};

class Armature : public engine2d::Node {
 public:
  // An armature of the data manager's armature and animation data of that name; an unknown
  // name gives an armature without bones or movements.
  static Armature* create(const std::string& name);
  static Armature* create();
  ~Armature() override;

  ArmatureAnimation* getAnimation() const { return _animation; }
  Bone* getBone(const std::string& name) const;
  const std::string& getArmatureName() const { return _armatureName; }
  ArmatureData* getArmatureData() const { return _armatureData; }

  void onEnter() override;
  void onExit() override;
  void update(float dt) override;

 private:
  Armature() = default;
  bool initWithName(const std::string& name);
  std::string _armatureName;
  ArmatureData* _armatureData = nullptr;
  ArmatureAnimation* _animation = nullptr;
  engine2d::Vector<Bone*> _bones;
};

}  // namespace studio
