#pragma once
// Timeline animation: key frames with easing parameters, and the timeline action that plays a
// frame range (60 frames a second) on its node, with named ranges (animation infos).
#include <map>
#include <string>
#include <vector>

#include "engine/Action.h"

namespace studio {
namespace timeline {

class Frame : public engine2d::Ref {
 public:
  static Frame* create();
  void setFrameIndex(unsigned int index) { _frameIndex = index; }
  unsigned int getFrameIndex() const { return _frameIndex; }
  void setTween(bool tween) { _tween = tween; }
  bool isTween() const { return _tween; }
  void setTweenType(int type) { _tweenType = type; }
  int getTweenType() const { return _tweenType; }
  void setEasingParams(const std::vector<float>& params) { _easingParams = params; }
  const std::vector<float>& getEasingParams() const { return _easingParams; }
  // The eased share of the way to the next frame: with four parameters a cubic Bezier curve
  // through (0, 0), (p0, p1), (p2, p3) and (1, 1) (its y at t = percent); else linear.
  float getTweenPercent(float percent) const;

  Frame() = default;

 private:
  unsigned int _frameIndex = 0;
  bool _tween = true;
  int _tweenType = 0;
  std::vector<float> _easingParams;
};

struct AnimationInfo {
  AnimationInfo() = default;
  AnimationInfo(const std::string& otherName, int otherStartIndex, int otherEndIndex)
      : name(otherName), startIndex(otherStartIndex), endIndex(otherEndIndex) {}
  std::string name;
  int startIndex = 0;
  int endIndex = 0;
};

class ActionTimeline : public engine2d::Action {
 public:
  static ActionTimeline* create();

  void setDuration(int duration) { _duration = duration; }
  int getDuration() const { return _duration; }
  void gotoFrameAndPlay(int startIndex, int endIndex, bool loop);
  void gotoFrameAndPause(int startIndex);
  void pause() { _playing = false; }
  void resume() { _playing = true; }
  bool isPlaying() const { return _playing; }
  int getCurrentFrame() const { return static_cast<int>(_currentFrame); }
  int getStartFrame() const { return _startFrame; }
  int getEndFrame() const { return _endFrame; }
  void setTimeSpeed(float speed) { _timeSpeed = speed; }
  float getTimeSpeed() const { return _timeSpeed; }

  void addAnimationInfo(const AnimationInfo& info) { _animationInfos[info.name] = info; }
  void removeAnimationInfo(const std::string& name) { _animationInfos.erase(name); }
  bool IsAnimationInfoExists(const std::string& name) const { return _animationInfos.count(name) != 0; }
  // An empty record for an unknown name.
  AnimationInfo getAnimationInfo(const std::string& name) const;
  // Plays the range of the named info; nothing for an unknown name.
  void play(const std::string& name, bool loop);

  bool isDone() const override { return false; }
  void step(float dt) override;

  ActionTimeline() = default;

 private:
  int _duration = 0;
  int _startFrame = 0;
  int _endFrame = 0;
  float _currentFrame = 0.f;
  float _timeSpeed = 1.f;
  bool _playing = false;
  bool _loop = false;
  std::map<std::string, AnimationInfo> _animationInfos;
};

}  // namespace timeline
}  // namespace studio
