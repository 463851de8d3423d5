/*
 * Provides easing curves as plain functions of progress t from 0 to 1, and the wrapper actions
 * that apply an easing to an inner interval action. ActionEase copies the inner action's duration
 * at init and retains the inner action. It starts and stops the inner action together with itself,
 * passing on its own target. The macros generate each wrapper's create functions. These return
 * null for a null inner action, and otherwise set the rate or period after init.
 */
#include "engine/ActionEase.h"

#include <cmath>

namespace engine2d {

namespace tweenfunc {

namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = kPi / 2.f;
constexpr float kTwoPi = kPi * 2.f;

// Four parabolic arcs over successive ranges of t, each centred on its own range; t = 0 gives 0,
// and t = 1 gives 0.015625 + 0.984375 = 1.
float bounceTime(float t) {
  if (t < 1 / 2.75f) return 7.5625f * t * t;
  if (t < 2 / 2.75f) {
    t -= 1.5f / 2.75f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 2.5f / 2.75f) {
    t -= 2.25f / 2.75f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}
}  // namespace

// With rate 2 and t = 0.5, easeIn gives 0.25 and easeOut about 0.707.
float easeIn(float t, float rate) { return std::pow(t, rate); }
float easeOut(float t, float rate) { return std::pow(t, 1 / rate); }
float easeInOut(float t, float rate) {
  // Doubling t runs each half as a whole curve scaled by 0.5: rate 2 and t = 0.25 give 0.5 * 0.5^2
  // = 0.125.
  t *= 2;
  if (t < 1) return 0.5f * std::pow(t, rate);
  return 1.0f - 0.5f * std::pow(2 - t, rate);
}

float expoEaseIn(float t) { return t == 0 ? 0 : std::pow(2.f, 10 * (t - 1)) - 0.001f; }
// At t = 1 the formula would give 1 - 2^-10, so 1 is returned directly.
float expoEaseOut(float t) { return t == 1 ? 1 : -std::pow(2.f, -10 * t) + 1; }
float expoEaseInOut(float t) {
  // The ends are returned as they are, so progress starts at exactly 0 and finishes at exactly 1.
  if (t == 0 || t == 1) return t;
  if (t < 0.5f) return 0.5f * std::pow(2.f, 10 * (t * 2 - 1));
  return 0.5f * (-std::pow(2.f, -10 * (t * 2 - 1)) + 2);
}

float sineEaseIn(float t) { return -1 * std::cos(t * kHalfPi) + 1; }
float sineEaseOut(float t) { return std::sin(t * kHalfPi); }
float sineEaseInOut(float t) { return -0.5f * (std::cos(kPi * t) - 1); }

float elasticEaseIn(float t, float period) {
  // Both ends are returned exactly; between them, s = period / 4 shifts the sine's phase.
  if (t == 0 || t == 1) return t;
  const float s = period / 4;
  t = t - 1;
  return -std::pow(2.f, 10 * t) * std::sin((t - s) * kTwoPi / period);
}
float elasticEaseOut(float t, float period) {
  if (t == 0 || t == 1) return t;
  const float s = period / 4;
  return std::pow(2.f, -10 * t) * std::sin((t - s) * kTwoPi / period) + 1;
}
float elasticEaseInOut(float t, float period) {
  if (t == 0 || t == 1) return t;
  t = t * 2;
  // A zero period would divide by zero inside the sine, so it becomes 0.45.
  if (period == 0) period = 0.3f * 1.5f;
  const float s = period / 4;
  t = t - 1;
  if (t < 0) return -0.5f * std::pow(2.f, 10 * t) * std::sin((t - s) * kTwoPi / period);
  return std::pow(2.f, -10 * t) * std::sin((t - s) * kTwoPi / period) * 0.5f + 1;
}

// The bounce is run backwards: bounceEaseIn(t) = 1 - bounceEaseOut(1 - t).
float bounceEaseIn(float t) { return 1 - bounceTime(1 - t); }
float bounceEaseOut(float t) { return bounceTime(t); }
float bounceEaseInOut(float t) {
  // Each half is a whole bounce on doubled time, scaled into half the range; both halves meet at
  // 0.5 when t = 0.5.
  if (t < 0.5f) return (1 - bounceTime(1 - t * 2)) * 0.5f;
  return bounceTime(t * 2 - 1) * 0.5f + 0.5f;
}

float backEaseIn(float t) {
  const float overshoot = 1.70158f;
  // Dips below zero before rising: t = 0.2 gives about -0.046.
  return t * t * ((overshoot + 1) * t - overshoot);
}
float backEaseOut(float t) {
  const float overshoot = 1.70158f;
  // Mirrors backEaseIn, so it rises above 1 before settling at 1.
  t = t - 1;
  return t * t * ((overshoot + 1) * t + overshoot) + 1;
}
float backEaseInOut(float t) {
  // The in-out curve uses a larger overshoot than the one-sided curves.
  const float overshoot = 1.70158f * 1.525f;
  t = t * 2;
  if (t < 1) return (t * t * ((overshoot + 1) * t - overshoot)) / 2;
  t = t - 2;
  return (t * t * ((overshoot + 1) * t + overshoot)) / 2 + 1;
}

float bezieratFunction(float a, float b, float c, float d, float t) {
  // A one-dimensional cubic Bezier: t = 0 gives a, t = 1 gives d, and t = 0.5 gives (a + 3b + 3c +
  // d) / 8.
  return std::pow(1 - t, 3.f) * a + 3 * t * std::pow(1 - t, 2.f) * b + 3 * std::pow(t, 2.f) * (1 - t) * c +
         std::pow(t, 3.f) * d;
}

float quadraticIn(float t) { return t * t; }
// Equals 2t - t^2, so t = 0.5 gives 0.75.
float quadraticOut(float t) { return -t * (t - 2); }
float quadraticInOut(float t) {
  t = t * 2;
  if (t < 1) return t * t * 0.5f;
  // The second half's t, from 1 to 2, is moved down to 0 to 1; 0 gives 0.5 and 1 gives 1.
  --t;
  return -0.5f * (t * (t - 2) - 1);
}

float quartEaseIn(float t) { return t * t * t * t; }
float quartEaseOut(float t) {
  t -= 1;
  return -(t * t * t * t - 1);
}
float quartEaseInOut(float t) {
  t = t * 2;
  if (t < 1) return 0.5f * t * t * t * t;
  // In the second half, t - 2 lies from -1 to 0, so the curve climbs from 0.5 at the midpoint to 1
  // at the end.
  t -= 2;
  return -0.5f * (t * t * t * t - 2);
}

float quintEaseIn(float t) { return t * t * t * t * t; }
float quintEaseOut(float t) {
  t -= 1;
  return t * t * t * t * t + 1;
}
float quintEaseInOut(float t) {
  t = t * 2;
  if (t < 1) return 0.5f * t * t * t * t * t;
  t -= 2;
  return 0.5f * (t * t * t * t * t + 2);
}

// 1 - t^2 must not be negative, so a t outside -1 to 1 gives NaN.
float circEaseIn(float t) { return -1 * (std::sqrt(1 - t * t) - 1); }
float circEaseOut(float t) {
  t = t - 1;
  return std::sqrt(1 - t * t);
}
float circEaseInOut(float t) {
  t = t * 2;
  if (t < 1) return -0.5f * (std::sqrt(1 - t * t) - 1);
  t -= 2;
  return 0.5f * (std::sqrt(1 - t * t) + 1);
}

float cubicEaseIn(float t) { return t * t * t; }
float cubicEaseOut(float t) {
  t -= 1;
  return t * t * t + 1;
}
float cubicEaseInOut(float t) {
  t = t * 2;
  if (t < 1) return 0.5f * t * t * t;
  t -= 2;
  return 0.5f * (t * t * t + 2);
}

}  // namespace tweenfunc

bool ActionEase::initWithAction(ActionInterval* action) {
  if (!action) return false;
  // The duration is copied once here; a later change to the inner action's duration does not reach
  // the wrapper.
  initWithDuration(action->getDuration());
  action->retain();
  _inner = action;
  return true;
}

ActionEase::~ActionEase() {
  if (_inner) _inner->release();
}

void ActionEase::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // The base call sets _target first, so the inner action starts on the same node.
  _inner->startWithTarget(_target);
}

void ActionEase::stop() {
  _inner->stop();
  ActionInterval::stop();
}


#define ENGINE2D_EASE_CREATE(NAME)                          \
  NAME* NAME::create(ActionInterval* action) {        \
    if (!action) return nullptr;                      \
    NAME* ease = new NAME();                          \
    ease->initWithAction(action);                     \
    ease->autorelease();                              \
    return ease;                                      \
  }
#define ENGINE2D_EASE_RATE_CREATE(NAME)                                \
  NAME* NAME::create(ActionInterval* action, float rate) {       \
    if (!action) return nullptr;                                 \
    NAME* ease = new NAME();                                     \
    ease->initWithAction(action);                                \
    ease->_rate = rate;                                          \
    ease->autorelease();                                         \
    return ease;                                                 \
  }
// The one-argument create passes on a period of 0.3.
#define ENGINE2D_EASE_ELASTIC_CREATE(NAME)                                          \
  NAME* NAME::create(ActionInterval* action) { return create(action, 0.3f); } \
  NAME* NAME::create(ActionInterval* action, float period) {                  \
    if (!action) return nullptr;                                              \
    NAME* ease = new NAME();                                                  \
    ease->initWithAction(action);                                             \
    ease->_period = period;                                                   \
    ease->autorelease();                                                      \
    return ease;                                                              \
  }

ENGINE2D_EASE_RATE_CREATE(EaseIn)
ENGINE2D_EASE_RATE_CREATE(EaseOut)
ENGINE2D_EASE_RATE_CREATE(EaseInOut)
ENGINE2D_EASE_CREATE(EaseExponentialIn)
ENGINE2D_EASE_CREATE(EaseExponentialOut)
ENGINE2D_EASE_CREATE(EaseExponentialInOut)
ENGINE2D_EASE_CREATE(EaseSineIn)
ENGINE2D_EASE_CREATE(EaseSineOut)
ENGINE2D_EASE_CREATE(EaseSineInOut)
ENGINE2D_EASE_ELASTIC_CREATE(EaseElasticIn)
ENGINE2D_EASE_ELASTIC_CREATE(EaseElasticOut)
ENGINE2D_EASE_ELASTIC_CREATE(EaseElasticInOut)
ENGINE2D_EASE_CREATE(EaseBounceIn)
ENGINE2D_EASE_CREATE(EaseBounceOut)
ENGINE2D_EASE_CREATE(EaseBounceInOut)
ENGINE2D_EASE_CREATE(EaseBackIn)
ENGINE2D_EASE_CREATE(EaseBackOut)
ENGINE2D_EASE_CREATE(EaseBackInOut)
ENGINE2D_EASE_CREATE(EaseQuadraticActionIn)
ENGINE2D_EASE_CREATE(EaseQuadraticActionOut)
ENGINE2D_EASE_CREATE(EaseQuadraticActionInOut)
ENGINE2D_EASE_CREATE(EaseQuarticActionIn)
ENGINE2D_EASE_CREATE(EaseQuarticActionOut)
ENGINE2D_EASE_CREATE(EaseQuarticActionInOut)
ENGINE2D_EASE_CREATE(EaseQuinticActionIn)
ENGINE2D_EASE_CREATE(EaseQuinticActionOut)
ENGINE2D_EASE_CREATE(EaseQuinticActionInOut)
ENGINE2D_EASE_CREATE(EaseCircleActionIn)
ENGINE2D_EASE_CREATE(EaseCircleActionOut)
ENGINE2D_EASE_CREATE(EaseCircleActionInOut)
ENGINE2D_EASE_CREATE(EaseCubicActionIn)
ENGINE2D_EASE_CREATE(EaseCubicActionOut)
ENGINE2D_EASE_CREATE(EaseCubicActionInOut)
ENGINE2D_EASE_CREATE(EaseBezierAction)

void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3) {
  _p0 = p0;
  _p1 = p1;
  _p2 = p2;
  _p3 = p3;
}

}  // namespace engine2d
