/*
 * Plays a frame range by turning elapsed seconds into fractional frames. gotoFrameAndPlay and play
 * (by a named range) set the range and start playback; step moves the current frame forward while
 * playing. At the end of the range, step either wraps back into the range or stops at the end
 * frame. Frame supplies the eased share of the way between key frames.
 */
#include "engine/studio/ActionTimeline.h"

#include <cmath>

namespace studio {
namespace timeline {

Frame* Frame::create() { return engine2d::makeAutoreleased<Frame>(); }

float Frame::getTweenPercent(float percent) const {
  if (_easingParams.size() != 4) return percent;
  const float p0 = _easingParams[0], p1 = _easingParams[1], p2 = _easingParams[2], p3 = _easingParams[3];
  (void)p0;
  (void)p2;
  const float t = percent, u = 1.f - percent;
  // Only the y control values (p1, p3) enter this y-of-Bezier formula. With p1 = 0 and p3 = 1 at
  // percent 0.5, the result is 3·0.25·0.5·0 + 3·0.5·0.25·1 + 0.125 = 0.5.
  return 3.f * u * u * t * p1 + 3.f * u * t * t * p3 + t * t * t;
}

ActionTimeline* ActionTimeline::create() { return engine2d::makeAutoreleased<ActionTimeline>(); }

void ActionTimeline::gotoFrameAndPlay(int startIndex, int endIndex, bool loop) {
  _startFrame = startIndex;
  _endFrame = endIndex;
  _currentFrame = static_cast<float>(startIndex);
  _loop = loop;
  _playing = true;
}

void ActionTimeline::gotoFrameAndPause(int startIndex) {
  // Only the current frame moves: the range and the loop flag stay as they were.
  _currentFrame = static_cast<float>(startIndex);
  _playing = false;
}

AnimationInfo ActionTimeline::getAnimationInfo(const std::string& name) const {
  auto found = _animationInfos.find(name);
  return found == _animationInfos.end() ? AnimationInfo() : found->second;
}

void ActionTimeline::play(const std::string& name, bool loop) {
  auto found = _animationInfos.find(name);
  if (found != _animationInfos.end()) gotoFrameAndPlay(found->second.startIndex, found->second.endIndex, loop);
}

void ActionTimeline::step(float dt) {
  if (!_playing) return;
  // At 60 frames a second, dt = 1/20 at speed 1 advances 3 frames.
  const float advance = dt * 60.f * _timeSpeed;
  // A zero, negative or non-finite speed or dt leaves the frame where it is, so a negative speed
  // never plays the range backwards.
  if (!std::isfinite(advance) || advance <= 0.f) return;
  _currentFrame += advance;
  const float end = static_cast<float>(_endFrame);
  if (_currentFrame < end) return;
  // Wraps only when the range has length. A loop with end at or before start is clamped and
  // stopped like a one-shot, which avoids fmod by zero.
  if (_loop && _endFrame > _startFrame) {
    const float length = static_cast<float>(_endFrame - _startFrame);
    // Carries the overshoot into the next pass. With start 0, end 30 and the frame reaching 31,
    // the frame becomes 0 + fmod(1, 30) = 1.
    _currentFrame = static_cast<float>(_startFrame) + std::fmod(_currentFrame - end, length);
  } else {
    _currentFrame = end;
    _playing = false;
  }
}

}  // namespace timeline
}  // namespace studio
