// The `cc` action classes and the action manager.
#include "bindings/jsb_binder.h"
#include "bindings/jsb_engine2d_classes.h"
#include "engine/ActionCatmullRom.h"
#include "engine/ActionEase.h"
#include "engine/ActionInstant.h"
#include "engine/ActionInterval.h"
#include "engine/ActionManager.h"
#include "engine/Director.h"
#include "engine/Node.h"

namespace jsb {

namespace {

using namespace engine2d;

// Easing classes of one shape: (action), (action, rate) or (action[, period]).
template <class T>
bool ease(JSContext* cx, JS::HandleObject cc, const char* name) {
  // Names the one-argument signature through overload<T*(ActionInterval*)>, so the right create is
  // picked even when T has several. The class hangs under ActionEase.
  return Class<T, ActionEase>(cx, cc, name).template statics<overload<T*(ActionInterval*)>(&T::create)>("create").ok();
}
// Rate easings hang under EaseRateAction. `&T::create` is taken without naming a signature, which
// only compiles while T has a single create.
template <class T>
bool easeRate(JSContext* cx, JS::HandleObject cc, const char* name) {
  // The script's create receives whatever parameters that single engine create declares, since the
  // signature comes from the member pointer itself.
  return Class<T, EaseRateAction>(cx, cc, name).template statics<&T::create>("create").ok();
}
// Elastic easings list both the one- and the two-argument create under the single script name
// "create", so the period can be left out.
template <class T>
bool easeElastic(JSContext* cx, JS::HandleObject cc, const char* name) {
  return Class<T, EaseElastic>(cx, cc, name)
      .template statics<overload<T*(ActionInterval*)>(&T::create), overload<T*(ActionInterval*, float)>(&T::create)>(
          "create")
      .ok();
}

// The engine's running-action count is narrowed to unsigned int for the script-side number.
unsigned int actionCount(ActionManager* self) { return static_cast<unsigned int>(self->getNumberOfRunningActions()); }
// Counts only the actions the manager holds for the given target.
unsigned int actionCountIn(ActionManager* self, Node* target) {
  return static_cast<unsigned int>(self->getNumberOfRunningActionsInTarget(target));
}
// Node's count narrows to int, while the manager's wrappers narrow to unsigned int.
int nodeActionCount(Node* self) { return static_cast<int>(self->getNumberOfRunningActions()); }
// Looks up the director singleton's manager on every call instead of caching it, so a manager
// swapped on the director is seen at once.
ActionManager* directorActionManager() { return Director::getInstance()->getActionManager(); }

}  // namespace

// The header says a false result leaves an exception pending. register_all_engine2d calls this
// after registerClasses and registerDirector, and it ends by adding action methods to Node and
// `cc.director`.
bool registerActionClasses(JSContext* cx, JS::HandleObject cc) {
  // Every Class<T, Base> here names a base that appears earlier in the chain, for example Action
  // before FiniteTimeAction before ActionInterval. Sequence, Spawn, the Bezier and spline classes
  // get no create here.
  bool ok = Class<Action>(cx, cc, "Action")
                .method<&Action::getTag>("getTag")
                .method<&Action::setTag>("setTag")
                .method<&Action::getTarget>("getTarget")
                .method<&Action::getOriginalTarget>("getOriginalTarget")
                .method<&Action::isDone>("isDone")
                .method<&Action::startWithTarget>("startWithTarget")
                .method<&Action::stop>("stop")
                .method<&Action::step>("step")
                .method<&Action::update>("update")
                .ok() &&
            Class<FiniteTimeAction, Action>(cx, cc, "FiniteTimeAction")
                .method<&FiniteTimeAction::getDuration>("getDuration")
                .method<&FiniteTimeAction::setDuration>("setDuration")
                .ok() &&
            Class<ActionInterval, FiniteTimeAction>(cx, cc, "ActionInterval")
                .method<&ActionInterval::getElapsed>("getElapsed")
                .ok() &&
            Class<ActionInstant, FiniteTimeAction>(cx, cc, "ActionInstant").ok() &&
            Class<Speed, Action>(cx, cc, "Speed")
                .statics<&Speed::create>("create")
                .method<&Speed::getSpeed>("getSpeed")
                .method<&Speed::setSpeed>("setSpeed")
                .method<&Speed::getInnerAction>("getInnerAction")
                .ok() &&
            Class<Sequence, ActionInterval>(cx, cc, "Sequence").ok() &&
            Class<Spawn, ActionInterval>(cx, cc, "Spawn").ok() &&
            Class<Repeat, ActionInterval>(cx, cc, "Repeat")
                .statics<&Repeat::create>("create")
                .method<&Repeat::getTimes>("getTimes")
                .method<&Repeat::getInnerAction>("getInnerAction")
                .ok() &&
            Class<RepeatForever, ActionInterval>(cx, cc, "RepeatForever")
                .statics<&RepeatForever::create>("create")
                .method<&RepeatForever::getInnerAction>("getInnerAction")
                .ok() &&
            Class<DelayTime, ActionInterval>(cx, cc, "DelayTime").statics<&DelayTime::create>("create").ok() &&
            Class<MoveBy, ActionInterval>(cx, cc, "MoveBy").statics<&MoveBy::create>("create").ok() &&
            Class<MoveTo, MoveBy>(cx, cc, "MoveTo").statics<&MoveTo::create>("create").ok() &&
            Class<ScaleTo, ActionInterval>(cx, cc, "ScaleTo")
                .statics<overload<ScaleTo*(float, float)>(&ScaleTo::create),
                         overload<ScaleTo*(float, float, float)>(&ScaleTo::create)>("create")
                .ok() &&
            Class<ScaleBy, ScaleTo>(cx, cc, "ScaleBy")
                .statics<overload<ScaleBy*(float, float)>(&ScaleBy::create),
                         overload<ScaleBy*(float, float, float)>(&ScaleBy::create)>("create")
                .ok() &&
            Class<RotateTo, ActionInterval>(cx, cc, "RotateTo").statics<&RotateTo::create>("create").ok() &&
            Class<RotateBy, ActionInterval>(cx, cc, "RotateBy").statics<&RotateBy::create>("create").ok() &&
            Class<FadeTo, ActionInterval>(cx, cc, "FadeTo").statics<&FadeTo::create>("create").ok() &&
            Class<FadeIn, FadeTo>(cx, cc, "FadeIn").statics<&FadeIn::create>("create").ok() &&
            Class<FadeOut, FadeTo>(cx, cc, "FadeOut").statics<&FadeOut::create>("create").ok() &&
            Class<Show, ActionInstant>(cx, cc, "Show").statics<&Show::create>("create").ok() &&
            Class<Hide, ActionInstant>(cx, cc, "Hide").statics<&Hide::create>("create").ok() &&
            // Scripts' cc.CallFunc is the engine's node-taking function call; its creators are
            // hand-written (they take script functions).
            Class<CallFuncN, ActionInstant>(cx, cc, "CallFunc").ok() &&
            Class<BezierBy, ActionInterval>(cx, cc, "BezierBy").ok() &&
            Class<BezierTo, BezierBy>(cx, cc, "BezierTo").ok() &&
            Class<CardinalSplineTo, ActionInterval>(cx, cc, "CardinalSplineTo")
                .method<&CardinalSplineTo::getTension>("getTension")
                .ok() &&
            Class<CardinalSplineBy, CardinalSplineTo>(cx, cc, "CardinalSplineBy").ok() &&
            Class<CatmullRomTo, CardinalSplineTo>(cx, cc, "CatmullRomTo").ok() &&
            Class<CatmullRomBy, CardinalSplineBy>(cx, cc, "CatmullRomBy").ok() &&
            Class<ActionEase, ActionInterval>(cx, cc, "ActionEase")
                .method<&ActionEase::getInnerAction>("getInnerAction")
                .ok() &&
            Class<EaseRateAction, ActionEase>(cx, cc, "EaseRateAction")
                .method<&EaseRateAction::getRate>("getRate")
                .method<&EaseRateAction::setRate>("setRate")
                .ok() &&
            Class<EaseElastic, ActionEase>(cx, cc, "EaseElastic")
                .method<&EaseElastic::getPeriod>("getPeriod")
                .method<&EaseElastic::setPeriod>("setPeriod")
                .ok() &&
            easeRate<EaseIn>(cx, cc, "EaseIn") && easeRate<EaseOut>(cx, cc, "EaseOut") &&
            easeRate<EaseInOut>(cx, cc, "EaseInOut") && ease<EaseExponentialIn>(cx, cc, "EaseExponentialIn") &&
            ease<EaseExponentialOut>(cx, cc, "EaseExponentialOut") &&
            ease<EaseExponentialInOut>(cx, cc, "EaseExponentialInOut") && ease<EaseSineIn>(cx, cc, "EaseSineIn") &&
            ease<EaseSineOut>(cx, cc, "EaseSineOut") && ease<EaseSineInOut>(cx, cc, "EaseSineInOut") &&
            easeElastic<EaseElasticIn>(cx, cc, "EaseElasticIn") &&
            easeElastic<EaseElasticOut>(cx, cc, "EaseElasticOut") &&
            easeElastic<EaseElasticInOut>(cx, cc, "EaseElasticInOut") && ease<EaseBounceIn>(cx, cc, "EaseBounceIn") &&
            ease<EaseBounceOut>(cx, cc, "EaseBounceOut") && ease<EaseBounceInOut>(cx, cc, "EaseBounceInOut") &&
            ease<EaseBackIn>(cx, cc, "EaseBackIn") && ease<EaseBackOut>(cx, cc, "EaseBackOut") &&
            ease<EaseBackInOut>(cx, cc, "EaseBackInOut") &&
            Class<EaseBezierAction, ActionEase>(cx, cc, "EaseBezierAction")
                .statics<&EaseBezierAction::create>("create")
                .method<&EaseBezierAction::setBezierParamer>("setBezierParamer")
                .ok() &&
            ease<EaseQuadraticActionIn>(cx, cc, "EaseQuadraticActionIn") &&
            ease<EaseQuadraticActionOut>(cx, cc, "EaseQuadraticActionOut") &&
            ease<EaseQuadraticActionInOut>(cx, cc, "EaseQuadraticActionInOut") &&
            ease<EaseQuarticActionIn>(cx, cc, "EaseQuarticActionIn") &&
            ease<EaseQuarticActionOut>(cx, cc, "EaseQuarticActionOut") &&
            ease<EaseQuarticActionInOut>(cx, cc, "EaseQuarticActionInOut") &&
            ease<EaseQuinticActionIn>(cx, cc, "EaseQuinticActionIn") &&
            ease<EaseQuinticActionOut>(cx, cc, "EaseQuinticActionOut") &&
            ease<EaseQuinticActionInOut>(cx, cc, "EaseQuinticActionInOut") &&
            ease<EaseCircleActionIn>(cx, cc, "EaseCircleActionIn") &&
            ease<EaseCircleActionOut>(cx, cc, "EaseCircleActionOut") &&
            ease<EaseCircleActionInOut>(cx, cc, "EaseCircleActionInOut") &&
            ease<EaseCubicActionIn>(cx, cc, "EaseCubicActionIn") &&
            ease<EaseCubicActionOut>(cx, cc, "EaseCubicActionOut") &&
            ease<EaseCubicActionInOut>(cx, cc, "EaseCubicActionInOut");
  // Stops before the manager and the Node methods when any action or easing class failed, so a
  // half-built action group never gains them.
  if (!ok) return false;

  // The two count methods go through the narrowing wrappers above but keep the engine's script
  // names.
  ok = Class<ActionManager>(cx, cc, "ActionManager")
           .method<&ActionManager::addAction>("addAction")
           .method<&ActionManager::removeAction>("removeAction")
           .method<&ActionManager::removeActionByTag>("removeActionByTag")
           .method<&ActionManager::removeAllActionsFromTarget>("removeAllActionsFromTarget")
           .method<&ActionManager::removeAllActions>("removeAllActions")
           .method<&ActionManager::getActionByTag>("getActionByTag")
           .method<&actionCountIn>("getNumberOfRunningActionsInTarget")
           .method<&actionCount>("getNumberOfRunningActions")
           .method<&ActionManager::pauseTarget>("pauseTarget")
           .method<&ActionManager::resumeTarget>("resumeTarget")
           .method<&ActionManager::isTargetPaused>("isTargetPaused")
           .ok();
  // A failed manager class also leaves `cc.director` and Node without their action methods.
  if (!ok) return false;

  // The node's action methods.
  JS::RootedObject director(cx, getNamespace(cx, cc, "director"));
  // A null director namespace ends registration with false. Director's getActionManager always
  // reaches the singleton's manager, while Node's returns the node's own, which setActionManager
  // can replace.
  return director &&
         Object(cx, director, "Director").function<&directorActionManager>("getActionManager").ok() &&
         Class<Node>(cx, cc, "Node")
             .method<&Node::runAction>("runAction")
             .method<&Node::stopAction>("stopAction")
             .method<&Node::stopActionByTag>("stopActionByTag")
             .method<&Node::stopAllActions>("stopAllActions")
             .method<&Node::getActionByTag>("getActionByTag")
             .method<&nodeActionCount>("getNumberOfRunningActions")
             .method<&Node::getActionManager>("getActionManager")
             .method<&Node::setActionManager>("setActionManager")
             .ok();
}

}  // namespace jsb
