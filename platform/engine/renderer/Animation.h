#pragma once
// A list of sprite frames with a delay per frame unit and a loop count: what an animate action
// plays. Frames are retained by the animation.
#include "engine/Ref.h"
#include "engine/Vector.h"
#include "engine/renderer/SpriteFrame.h"

namespace engine2d {

class Animation : public Ref {
 public:
  static Animation* create();
  static Animation* createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delayPerUnit = 0.f,
                                           unsigned int loops = 1);

  void addSpriteFrame(SpriteFrame* frame);
  const Vector<SpriteFrame*>& getFrames() const { return _frames; }
  ssize_t getFrameCount() const { return _frames.size(); }
  float getDelayPerUnit() const { return _delayPerUnit; }
  void setDelayPerUnit(float delay) { _delayPerUnit = delay; }
  unsigned int getLoops() const { return _loops; }
  void setLoops(unsigned int loops) { _loops = loops; }
  // One unit per frame.
  float getTotalDelayUnits() const { return static_cast<float>(_frames.size()); }
  float getDuration() const { return getTotalDelayUnits() * _delayPerUnit; }

 private:
  Vector<SpriteFrame*> _frames;
  float _delayPerUnit = 0.f;
  unsigned int _loops = 1;
};

}  // namespace engine2d
