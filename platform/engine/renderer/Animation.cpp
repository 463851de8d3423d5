/*
 * Builds autoreleased animations. createWithSpriteFrames starts from an empty one, appends each
 * frame through addSpriteFrame, then sets the delay per unit and loop count on it.
 */
#include "engine/renderer/Animation.h"

namespace engine2d {

Animation* Animation::create() {
  auto* animation = new Animation();
  animation->autorelease();
  return animation;
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delayPerUnit,
                                             unsigned int loops) {
  Animation* animation = create();
  // A null frame in the list is skipped, so getFrameCount can be below frames.size().
  for (SpriteFrame* frame : frames) animation->addSpriteFrame(frame);
  animation->_delayPerUnit = delayPerUnit;
  animation->_loops = loops;
  return animation;
}

void Animation::addSpriteFrame(SpriteFrame* frame) {
  if (frame) _frames.pushBack(frame);  // never a null entry
}

}  // namespace engine2d
