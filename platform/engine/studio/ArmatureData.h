#pragma once
// The armature library's plain data: bone and frame data, movements and their per-bone frame
// lists, animations, contours and textures, and the data manager that loads armature description
// files. The description format is JSON:
//
//   {"armatures": [{"name": "hero", "bones": [{"name": "body", "parent": ""}]}],
//    "animations": [{"name": "hero", "movements": [{"name": "walk", "duration": 8, "loop": true,
//        "scale": 1, "bones": [{"name": "body", "frames": [{"index": 0, "x": 0, "event": "step"}]}]}]}],
//    "textures": [{"name": "body", "width": 10, "height": 20, "pivotX": 0.5, "pivotY": 0.5,
//        "contours": [[{"x": 0, "y": 0}, {"x": 10, "y": 0}, {"x": 10, "y": 20}]]}]}
#include <map>
#include <string>
#include <vector>

#include "engine/Map.h"
#include "engine/Math3D.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/Vector.h"
#include "engine/WorkerPool.h"

namespace studio {

class BaseData : public engine2d::Ref {
 public:
  static BaseData* create();
  float x = 0.f;
  float y = 0.f;
  int zOrder = 0;
  float skewX = 0.f;
  float skewY = 0.f;
  float scaleX = 1.f;
  float scaleY = 1.f;
  float tweenRotate = 0.f;
  bool isUseColorInfo = false;
  int a = 255;
  int r = 255;
  int g = 255;
  int b = 255;
};

class BoneData : public BaseData {
 public:
  static BoneData* create();
  std::string name;
  std::string parentName;
};

// One key frame of a bone; a non-empty strEvent is fired when the timeline reaches frameID.
class FrameData : public BaseData {
 public:
  static FrameData* create();
  int frameID = 0;
  int duration = 1;
  int tweenEasing = 0;
  std::string strEvent;
};

class ArmatureData : public engine2d::Ref {
 public:
  static ArmatureData* create();
  void addBoneData(BoneData* bone);
  BoneData* getBoneData(const std::string& boneName) const { return boneDataDic.at(boneName); }
  std::string name;
  engine2d::Map<std::string, BoneData*> boneDataDic;
  std::vector<std::string> boneNames;  // in the order of the file
};

class MovementBoneData : public engine2d::Ref {
 public:
  static MovementBoneData* create();
  void addFrameData(FrameData* frame) { frameList.pushBack(frame); }
  std::string name;
  int duration = 0;
  engine2d::Vector<FrameData*> frameList;
};

class MovementData : public engine2d::Ref {
 public:
  static MovementData* create();
  void addMovementBoneData(MovementBoneData* bone);
  MovementBoneData* getMovementBoneData(const std::string& boneName) const { return movBoneDataDic.at(boneName); }
  std::string name;
  int duration = 0;
  float scale = 1.f;
  int durationTo = 0;
  int durationTween = 0;
  bool loop = true;
  int tweenEasing = 0;
  engine2d::Map<std::string, MovementBoneData*> movBoneDataDic;
};

class AnimationData : public engine2d::Ref {
 public:
  static AnimationData* create();
  void addMovement(MovementData* movement);
  MovementData* getMovement(const std::string& movementName) const { return movementDataDic.at(movementName); }
  ssize_t getMovementCount() const { return static_cast<ssize_t>(movementDataDic.size()); }
  std::string name;
  engine2d::Map<std::string, MovementData*> movementDataDic;
  std::vector<std::string> movementNames;
};

class ContourData : public engine2d::Ref {
 public:
  static ContourData* create();
  void addVertex(const engine2d::Vec2& vertex) { vertexList.push_back(vertex); }
  std::vector<engine2d::Vec2> vertexList;
};

class TextureData : public engine2d::Ref {
 public:
  static TextureData* create();
  void addContourData(ContourData* contour) { contourDataList.pushBack(contour); }
  ContourData* getContourData(int index) const { return contourDataList.at(index); }
  std::string name;
  float width = 0.f;
  float height = 0.f;
  float pivotX = 0.5f;
  float pivotY = 0.5f;
  engine2d::Vector<ContourData*> contourDataList;
};

// Holds every armature, animation and texture loaded from description files. The asynchronous
// load reads the file on the engine's worker pool, adds the data on the engine thread in the order
// the loads were asked for and calls the target's selector there with the share of queued loads
// that are done (0 to 1); the target is retained from the request until that call, and only the
// engine thread touches it. A join of the pool (a restart, the end) forgets the loads under way:
// their targets are released uncalled.
class ArmatureDataManager : public engine2d::Ref {
 public:
  static ArmatureDataManager* getInstance();
  static void destroyInstance();

  // False when the file cannot be read or is not a description.
  bool addArmatureFileInfo(const std::string& configFilePath);
  void addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                           const std::string& configFilePath);
  void addArmatureFileInfoAsync(const std::string& configFilePath, engine2d::Ref* target,
                                engine2d::ScheduleSelector selector);
  void addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                const std::string& configFilePath, engine2d::Ref* target,
                                engine2d::ScheduleSelector selector);

  void addArmatureData(const std::string& id, ArmatureData* data) { _armatureDatas.insert(id, data); }
  void addAnimationData(const std::string& id, AnimationData* data) { _animationDatas.insert(id, data); }
  void addTextureData(const std::string& id, TextureData* data) { _textureDatas.insert(id, data); }
  ArmatureData* getArmatureData(const std::string& id) const { return _armatureDatas.at(id); }
  AnimationData* getAnimationData(const std::string& id) const { return _animationDatas.at(id); }
  TextureData* getTextureData(const std::string& id) const { return _textureDatas.at(id); }
  void removeArmatureData(const std::string& id) { _armatureDatas.erase(id); }
  void removeAnimationData(const std::string& id) { _animationDatas.erase(id); }
  void removeTextureData(const std::string& id) { _textureDatas.erase(id); }
  // Loads still waiting for their progress call.
  int pendingAsyncLoads() const { return static_cast<int>(_pending.size()); }
  // Engine thread: cancels the loads under way; their targets are released uncalled. The
  // runtime's shut-down calls it, so no callback of a runtime reaches the next one.
  void cancelAsyncLoads();
  // The same for the instance, if there is one: none is made only to cancel nothing.
  static void cancelAsyncLoadsIfAny();

 private:
  ArmatureDataManager();
  ~ArmatureDataManager() override;
  // Adds what the text describes; false when it is no description.
  bool addDescription(const std::string& text);
  // Engine thread: the load's completion (empty text when the file could not be read); the loads
  // done are delivered in the order they were asked for.
  void asyncDone(unsigned long id, std::string text);
  // Engine thread: the load's task was cancelled; its target is released uncalled.
  void forgetLoad(unsigned long id);

  engine2d::Map<std::string, ArmatureData*> _armatureDatas;
  engine2d::Map<std::string, AnimationData*> _animationDatas;
  engine2d::Map<std::string, TextureData*> _textureDatas;
  int _asyncTotal = 0;  // loads asked since none was pending; the pending ones are not done
  struct PendingLoad {
    engine2d::Ref* target = nullptr;  // retained
    engine2d::ScheduleSelector selector = nullptr;
    engine2d::WorkerPool::Task task;
    bool read = false;  // the file has been read (text holds it); waits for the loads before it
    std::string text;
  };
  std::map<unsigned long, PendingLoad> _pending;  // engine thread only, by load number
  unsigned long _nextLoad = 0;
  const unsigned long _serial;  // tells this manager's completions from a later one's
};

}  // namespace studio
