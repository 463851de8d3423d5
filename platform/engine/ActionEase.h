/*
 * An easing wraps one interval action and, on each update, passes the progress through a curve
 * before handing it to that action. ActionEase holds the wrapped action and does the pass-through.
 * EaseRateAction and EaseElastic each add one tuning value. Three macros stamp out the concrete
 * classes, each binding one tweenfunc curve in its ease. EaseBezierAction instead feeds four
 * stored values to a cubic curve. Constructors are protected, so instances come from each class's
 * static create.
 */
#pragma once
// Easing: an action that runs its inner action with its progress bent by a curve. The curves are
// the engine's tween functions (tweenfunc), given here for t in 0..1.
#include "engine/ActionInterval.h"

namespace engine2d {

namespace tweenfunc {
float easeIn(float t, float rate);
float easeOut(float t, float rate);
float easeInOut(float t, float rate);
float expoEaseIn(float t);
float expoEaseOut(float t);
float expoEaseInOut(float t);
float sineEaseIn(float t);
float sineEaseOut(float t);
float sineEaseInOut(float t);
float elasticEaseIn(float t, float period);
float elasticEaseOut(float t, float period);
float elasticEaseInOut(float t, float period);
float bounceEaseIn(float t);
float bounceEaseOut(float t);
float bounceEaseInOut(float t);
float backEaseIn(float t);
float backEaseOut(float t);
float backEaseInOut(float t);
// Takes the four curve values a, b, c, d and then the progress t. EaseBezierAction passes its
// _p0.._p3 here in that order.
float bezieratFunction(float a, float b, float c, float d, float t);
float quadraticIn(float t);
float quadraticOut(float t);
float quadraticInOut(float t);
float quartEaseIn(float t);
float quartEaseOut(float t);
float quartEaseInOut(float t);
float quintEaseIn(float t);
float quintEaseOut(float t);
float quintEaseInOut(float t);
float circEaseIn(float t);
float circEaseOut(float t);
float circEaseInOut(float t);
float cubicEaseIn(float t);
float cubicEaseOut(float t);
float cubicEaseInOut(float t);
}  // namespace tweenfunc

// Subclasses only supply ease. The progress an outer driver gives update goes through ease and
// then straight to the wrapped action's update.
class ActionEase : public ActionInterval {
 public:
  ActionInterval* getInnerAction() const { return _inner; }
  void startWithTarget(Node* target) override;
  void stop() override;
  // Nothing before the easing has started on a target.
  void update(float t) override {
    // Whatever ease returns is forwarded unclamped. For example, a curve giving 0.25 at t = 0.5
    // makes the inner action apply 0.25. Because _inner is dereferenced whenever a target is set,
    // it must be non-null before the easing starts on a target.
    if (_target) _inner->update(ease(t));
  }
  // The curve at t.
  virtual float ease(float t) const = 0;

 protected:
  // Protected, so only subclasses can construct. The concrete classes do it inside their create
  // functions.
  ActionEase() = default;
  ~ActionEase() override;
  bool initWithAction(ActionInterval* action);
  // The wrapped action. It stays null until set, and update relies on it being set once _target
  // is.
  ActionInterval* _inner = nullptr;
};

// Base for the curves that take a rate as their second argument.
class EaseRateAction : public ActionEase {
 public:
  float getRate() const { return _rate; }
  // The new rate is read by ease at the next update, so it can be changed while the action runs.
  void setRate(float rate) { _rate = rate; }

 protected:
  EaseRateAction() = default;
  // Stays 0 until set. The rate classes' ease passes it unchanged as the curve's rate.
  float _rate = 0.f;
};

class EaseElastic : public ActionEase {
 public:
  float getPeriod() const { return _period; }
  void setPeriod(float period) { _period = period; }

 protected:
  EaseElastic() = default;
  // An elastic easing whose period is never set runs with 0.3.
  float _period = 0.3f;
};

// Defines a class whose ease calls tweenfunc::CURVE(t, _rate). The rate reaches the curve only
// through the inherited _rate field.
#define ENGINE2D_EASE_RATE_CLASS(NAME, CURVE)                                   \
  class NAME : public EaseRateAction {                                    \
   public:                                                                \
    static NAME* create(ActionInterval* action, float rate);              \
    float ease(float t) const override { return tweenfunc::CURVE(t, _rate); } \
                                                                          \
   protected:                                                             \
    NAME() = default;                                                     \
  };
// Declares two create overloads: one with a period and one without. Either way, ease reads the
// period from _period at every update.
#define ENGINE2D_EASE_ELASTIC_CLASS(NAME, CURVE)                                  \
  class NAME : public EaseElastic {                                         \
   public:                                                                  \
    static NAME* create(ActionInterval* action);                            \
    static NAME* create(ActionInterval* action, float period);              \
    float ease(float t) const override { return tweenfunc::CURVE(t, _period); } \
                                                                            \
   protected:                                                               \
    NAME() = default;                                                       \
  };
// For curves that take only t; the class adds no state of its own.
#define ENGINE2D_EASE_CLASS(NAME, CURVE)                                      \
  class NAME : public ActionEase {                                      \
   public:                                                              \
    static NAME* create(ActionInterval* action);                        \
    float ease(float t) const override { return tweenfunc::CURVE(t); }  \
                                                                        \
   protected:                                                           \
    NAME() = default;                                                   \
  };

// Each line below expands into one complete class. The macros are undefined right after, so they
// cannot be used beyond this header.
ENGINE2D_EASE_RATE_CLASS(EaseIn, easeIn)
ENGINE2D_EASE_RATE_CLASS(EaseOut, easeOut)
ENGINE2D_EASE_RATE_CLASS(EaseInOut, easeInOut)
ENGINE2D_EASE_CLASS(EaseExponentialIn, expoEaseIn)
ENGINE2D_EASE_CLASS(EaseExponentialOut, expoEaseOut)
ENGINE2D_EASE_CLASS(EaseExponentialInOut, expoEaseInOut)
ENGINE2D_EASE_CLASS(EaseSineIn, sineEaseIn)
ENGINE2D_EASE_CLASS(EaseSineOut, sineEaseOut)
ENGINE2D_EASE_CLASS(EaseSineInOut, sineEaseInOut)
ENGINE2D_EASE_ELASTIC_CLASS(EaseElasticIn, elasticEaseIn)
ENGINE2D_EASE_ELASTIC_CLASS(EaseElasticOut, elasticEaseOut)
ENGINE2D_EASE_ELASTIC_CLASS(EaseElasticInOut, elasticEaseInOut)
ENGINE2D_EASE_CLASS(EaseBounceIn, bounceEaseIn)
ENGINE2D_EASE_CLASS(EaseBounceOut, bounceEaseOut)
ENGINE2D_EASE_CLASS(EaseBounceInOut, bounceEaseInOut)
ENGINE2D_EASE_CLASS(EaseBackIn, backEaseIn)
ENGINE2D_EASE_CLASS(EaseBackOut, backEaseOut)
ENGINE2D_EASE_CLASS(EaseBackInOut, backEaseInOut)
ENGINE2D_EASE_CLASS(EaseQuadraticActionIn, quadraticIn)
ENGINE2D_EASE_CLASS(EaseQuadraticActionOut, quadraticOut)
ENGINE2D_EASE_CLASS(EaseQuadraticActionInOut, quadraticInOut)
ENGINE2D_EASE_CLASS(EaseQuarticActionIn, quartEaseIn)
ENGINE2D_EASE_CLASS(EaseQuarticActionOut, quartEaseOut)
ENGINE2D_EASE_CLASS(EaseQuarticActionInOut, quartEaseInOut)
ENGINE2D_EASE_CLASS(EaseQuinticActionIn, quintEaseIn)
ENGINE2D_EASE_CLASS(EaseQuinticActionOut, quintEaseOut)
ENGINE2D_EASE_CLASS(EaseQuinticActionInOut, quintEaseInOut)
ENGINE2D_EASE_CLASS(EaseCircleActionIn, circEaseIn)
ENGINE2D_EASE_CLASS(EaseCircleActionOut, circEaseOut)
ENGINE2D_EASE_CLASS(EaseCircleActionInOut, circEaseInOut)
ENGINE2D_EASE_CLASS(EaseCubicActionIn, cubicEaseIn)
ENGINE2D_EASE_CLASS(EaseCubicActionOut, cubicEaseOut)
ENGINE2D_EASE_CLASS(EaseCubicActionInOut, cubicEaseInOut)

#undef ENGINE2D_EASE_RATE_CLASS
#undef ENGINE2D_EASE_ELASTIC_CLASS
#undef ENGINE2D_EASE_CLASS

// A cubic Bezier curve of the progress through four values (the first and last are usually 0
// and 1).
class EaseBezierAction : public ActionEase {
 public:
  static EaseBezierAction* create(ActionInterval* action);
  // The engine's own spelling.
  void setBezierParamer(float p0, float p1, float p2, float p3);
  // Every update reads the four stored values, so a later setBezierParamer changes the curve at
  // once.
  float ease(float t) const override { return tweenfunc::bezieratFunction(_p0, _p1, _p2, _p3, t); }
  // Indices 0, 1 and 2 select _p0, _p1 and _p2. Any other index, including negative ones and those
  // above 3, returns _p3.
  float getParam(int index) const { return index == 0 ? _p0 : index == 1 ? _p1 : index == 2 ? _p2 : _p3; }

 protected:
  EaseBezierAction() = default;
  // All four start at 0 and change only through setBezierParamer.
  float _p0 = 0.f, _p1 = 0.f, _p2 = 0.f, _p3 = 0.f;
};

}  // namespace engine2d
