/*
 * Builds the script-side `cc` namespace for the core engine. It defines `cc.log`, the node, scene,
 * layer, scheduler, event, touch and node-kind classes, the `cc.director` object and the
 * PlistParser class, then hands off to the action and menu groups. register_all_engine2d runs
 * these steps in order. Each register function chains jsb::Class builders with `&&`, so the first
 * class that fails stops the rest. Small free functions bridge engine calls whose default
 * arguments, overloads or size types a member pointer cannot express, and several of them sit
 * beside the member function under one script name.
 */
#include "bindings/jsb_engine2d_core.h"

#include <string>

#include <js/Conversions.h>         // JS::ToString
#include <js/PropertyAndElement.h>  // JS_DefineFunctions

#include "bindings/jsb_binder.h"
#include "bindings/jsb_engine2d_classes.h"
#include "engine/Director.h"
#include "engine/Event.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/LayerMultiplex.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/NodeGrid.h"
#include "engine/Scheduler.h"
#include "engine/Touch.h"
#include "engine/renderer/ClippingNode.h"
#include "engine/renderer/Sprite.h"
#include "engine/renderer/Animation.h"
#include "engine/renderer/SpriteFrame.h"
#include "engine/renderer/Texture2D.h"
#include "engine/sax/SAXParser.h"
#include "manual/js_manual_conversions.h"

namespace {

using engine2d::Director;
using engine2d::Node;
using engine2d::Vec2;
using jsb::overload;

// cc.log(...): the arguments' string forms joined by spaces, one engine log line.
bool js_cc_log(JSContext* cx, unsigned argc, JS::Value* vp) {
  // Every argument goes through JS::ToString, so numbers, booleans and objects all log in their
  // string form. For example, cc.log("hp", 3, true) prints "hp 3 true".
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  std::string line;
  for (unsigned i = 0; i < args.length(); ++i) {
    // ToString can throw, for example on a Symbol. Returning false then keeps the pending
    // exception, and nothing from the partial line is logged.
    JS::RootedString text(cx, JS::ToString(cx, args[i]));
    if (!text) return false;
    JSStringWrapper utf8(text, cx);
    // A space goes before every argument except the first, so zero arguments log an empty line.
    if (i) line += ' ';
    line += utf8.get();
  }
  // Passing the text as a "%s" argument keeps any '%' in script text from being read as a format
  // directive.
  engine2d::log("%s", line.c_str());
  args.rval().setUndefined();
  return true;
}

// The engine's default arguments, which a member pointer does not carry.
void removeChild(Node* self, Node* child) { self->removeChild(child); }
void removeChildByTag(Node* self, int tag) { self->removeChildByTag(tag); }
void removeChildByName(Node* self, const std::string& name) { self->removeChildByName(name); }
void setPositionXY(Node* self, float x, float y) { self->setPosition(x, y); }

Director* director() { return Director::getInstance(); }

// The engine call refuses a second first scene by its result alone: a script gets an error it can
// catch instead of a scene that silently never shows.
bool js_director_runWithScene(JSContext* cx, unsigned argc, JS::Value* vp) {
  // Takes exactly one argument; any other count raises the binder's count error before conversion.
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() != 1) return jsb::detail::countError(cx, args, 1);
  engine2d::Scene* scene = nullptr;
  // A value that does not convert to a Scene raises the binder's arguments error, and the director
  // is not touched.
  if (!jsb::FromJS<engine2d::Scene*>::convert(cx, args[0], &scene)) return jsb::detail::argumentsError(cx, args);
  // The message points scripts to replaceScene, the call bound for swapping a running scene.
  if (!director()->runWithScene(scene))
    return scripthost::throwError(cx, "runWithScene: a scene is already running; use cc.director.replaceScene(scene)");
  // On success the script receives undefined.
  args.rval().setUndefined();
  return true;
}

using engine2d::EventDispatcher;
using engine2d::EventListener;

// Offered alongside the engine member under one script name, giving a one-argument form.
void removeListenersForTarget(EventDispatcher* self, Node* target) { self->removeEventListenersForTarget(target); }
// The listener kinds by their engine numbers; other numbers name no kind and remove nothing.
void removeListenersForType(EventDispatcher* self, int type) {
  // Inclusive range check from TOUCH_ONE_BY_ONE to CUSTOM on the int before it is cast to the
  // enum.
  if (type >= static_cast<int>(EventListener::Type::TOUCH_ONE_BY_ONE) &&
      type <= static_cast<int>(EventListener::Type::CUSTOM))
    self->removeEventListenersForType(static_cast<EventListener::Type>(type));
}
// Same pairing as the remove wrapper: a one-argument form beside the member function.
void pauseListenersForTarget(EventDispatcher* self, Node* target) { self->pauseEventListenersForTarget(target); }
// Resume mirrors pause, with the same one-argument form.
void resumeListenersForTarget(EventDispatcher* self, Node* target) { self->resumeEventListenersForTarget(target); }
// Dispatches by name only; the script passes no event object or user data through this form.
void dispatchCustomEvent(EventDispatcher* self, const std::string& name) { self->dispatchCustomEvent(name); }

// The dispatcher is what scripts know as cc.eventManager (set by the boot script).
bool registerEventDispatcher(JSContext* cx, JS::HandleObject cc) {
  // EventListener goes before EventListenerCustom, which names it as base. Both go before the
  // dispatcher, whose methods take listeners.
  return jsb::Class<EventListener>(cx, cc, "EventListener")
             .method<&EventListener::setEnabled>("setEnabled")
             .method<&EventListener::isEnabled>("isEnabled")
             .method<&EventListener::checkAvailable>("checkAvailable")
             .method<&EventListener::isRegistered>("isRegistered")
             .ok() &&
         jsb::Class<engine2d::EventListenerCustom, EventListener>(cx, cc, "EventListenerCustom").ok() &&
         jsb::Class<EventDispatcher>(cx, cc, "EventDispatcher")
             .method<&EventDispatcher::addEventListenerWithSceneGraphPriority>("addEventListenerWithSceneGraphPriority")
             .method<&EventDispatcher::addEventListenerWithFixedPriority>("addEventListenerWithFixedPriority")
             .method<&EventDispatcher::removeEventListener>("removeEventListener")
             .method<&removeListenersForTarget, &EventDispatcher::removeEventListenersForTarget>(
                 "removeEventListenersForTarget")
             .method<&removeListenersForType>("removeEventListenersForType")
             .method<&EventDispatcher::removeCustomEventListeners>("removeCustomEventListeners")
             .method<&EventDispatcher::removeAllEventListeners>("removeAllEventListeners")
             .method<&pauseListenersForTarget, &EventDispatcher::pauseEventListenersForTarget>(
                 "pauseEventListenersForTarget")
             .method<&resumeListenersForTarget, &EventDispatcher::resumeEventListenersForTarget>(
                 "resumeEventListenersForTarget")
             .method<&EventDispatcher::setPriority>("setPriority")
             .method<&dispatchCustomEvent>("dispatchCustomEvent")
             .method<&EventDispatcher::addCustomEventListener>("addCustomEventListener")
             // The script name of the same operation.
             .method<&EventDispatcher::addCustomEventListener>("addCustomListener")
             .method<&EventDispatcher::setEnabled>("setEnabled")
             .method<&EventDispatcher::isEnabled>("isEnabled")
             .ok();
}

// Listener kinds whose natives are hand-written (their create functions); scripts never
// construct them.
template <class T>
bool registerListenerKind(JSContext* cx, JS::HandleObject cc, const char* name) {
  // A hand-built ClassSpec is used instead of Class<> so that the constructor can be replaced.
  jsb::ClassSpec spec;
  spec.name = name;
  // A script `new` on these kinds lands in illegalConstructor, wrapped by scripthost::checked.
  spec.constructor = scripthost::checked<&jsb::illegalConstructor>;
  // registerClass yields null on failure, which becomes false for the && chain.
  return jsb::registerClass<T, EventListener>(cx, cc, spec) != nullptr;
}

bool registerListenerKinds(JSContext* cx, JS::HandleObject cc) {
  // Five kinds, all under EventListener; the first failure skips the rest.
  return registerListenerKind<engine2d::EventListenerTouchOneByOne>(cx, cc, "EventListenerTouchOneByOne") &&
         registerListenerKind<engine2d::EventListenerTouchAllAtOnce>(cx, cc, "EventListenerTouchAllAtOnce") &&
         registerListenerKind<engine2d::EventListenerMouse>(cx, cc, "EventListenerMouse") &&
         registerListenerKind<engine2d::EventListenerKeyboard>(cx, cc, "EventListenerKeyboard") &&
         registerListenerKind<engine2d::EventListenerFocus>(cx, cc, "EventListenerFocus");
}

// Wraps the grid's static create so it binds as a plain function taking a Size.
engine2d::GridBase* createGrid(const engine2d::Size& gridSize) { return engine2d::GridBase::create(gridSize); }
// Together with stencilClippingNode this gives `cc.ClippingNode.create` a zero- and a one-argument
// form.
engine2d::ClippingNode* plainClippingNode() { return engine2d::ClippingNode::create(); }
engine2d::ClippingNode* stencilClippingNode(Node* stencil) { return engine2d::ClippingNode::create(stencil); }
// A frameless animation; frames come later through addSpriteFrame.
engine2d::Animation* plainAnimation() { return engine2d::Animation::create(); }
// The engine's frame count narrows to int for scripts.
int animationFrameCount(engine2d::Animation* animation) { return static_cast<int>(animation->getFrameCount()); }

// jsb::FileName carries the script's file argument; only its path field reaches the engine.
engine2d::SpriteBatchNode* batchFromFile(const jsb::FileName& file) { return engine2d::SpriteBatchNode::create(file.path); }
// The capacity form is listed beside batchFromFile under the same create name.
engine2d::SpriteBatchNode* batchFromFileCapacity(const jsb::FileName& file, int capacity) {
  return engine2d::SpriteBatchNode::create(file.path, capacity);
}
// Bound as createWithTexture, apart from the file-based create.
engine2d::SpriteBatchNode* batchFromTexture(engine2d::Texture2D* texture) {
  return engine2d::SpriteBatchNode::createWithTexture(texture);
}
// Wraps switchTo as a plain two-parameter function for the binder.
void layerMultiplexSwitchTo(engine2d::LayerMultiplex* self, int n) { self->switchTo(n); }

// Node kinds whose special natives are hand-written (init, setGrid, create, getDescendants).
bool registerNodeKinds(JSContext* cx, JS::HandleObject cc) {
  using namespace engine2d;
  // GridBase comes before NodeGrid, whose getGrid returns it. LayerMultiplex needs Layer, which
  // registerClasses sets up before calling here.
  return jsb::Class<GridBase>(cx, cc, "GridBase")
             .statics<&createGrid>("create")
             .method<&GridBase::getGridSize>("getGridSize")
             .method<&GridBase::isActive>("isActive")
             .method<&GridBase::setActive>("setActive")
             .ok() &&
         jsb::Class<NodeGrid, Node>(cx, cc, "NodeGrid")
             .statics<&NodeGrid::create>("create")
             .method<&NodeGrid::getGrid>("getGrid")
             .ok() &&
         jsb::Class<LayerMultiplex, Layer>(cx, cc, "LayerMultiplex")
             .method<&layerMultiplexSwitchTo>("switchTo")
             .method<&LayerMultiplex::getEnabledLayer>("getEnabledLayer")
             .ok() &&
         jsb::Class<ClippingNode, Node>(cx, cc, "ClippingNode")
             .statics<&plainClippingNode, &stencilClippingNode>("create")
             .method<&ClippingNode::getStencil>("getStencil")
             .method<&ClippingNode::setStencil>("setStencil")
             .method<&ClippingNode::isInverted>("isInverted")
             .method<&ClippingNode::setInverted>("setInverted")
             .method<&ClippingNode::getAlphaThreshold>("getAlphaThreshold")
             .method<&ClippingNode::setAlphaThreshold>("setAlphaThreshold")
             .ok() &&
         jsb::Class<SpriteBatchNode, Node>(cx, cc, "SpriteBatchNode")
             .statics<&batchFromFile, &batchFromFileCapacity>("create")
             .statics<&batchFromTexture>("createWithTexture")
             .ok() &&
         jsb::Class<SpriteFrame>(cx, cc, "SpriteFrame").ok() &&
         jsb::Class<engine2d::Animation>(cx, cc, "Animation")
             .statics<&plainAnimation>("create")
             .method<&engine2d::Animation::addSpriteFrame>("addSpriteFrame")
             .method<&animationFrameCount>("getFrameCount")
             .method<&engine2d::Animation::getDelayPerUnit>("getDelayPerUnit")
             .method<&engine2d::Animation::setDelayPerUnit>("setDelayPerUnit")
             .method<&engine2d::Animation::getDuration>("getDuration")
             .ok() &&
         jsb::Class<Component>(cx, cc, "Component")
             .method<&Component::getName>("getName")
             .method<&Component::setName>("setName")
             .method<&Component::getOwner>("getOwner")
             .method<&Component::isEnabled>("isEnabled")
             .method<&Component::setEnabled>("setEnabled")
             .ok();
}

bool registerNode(JSContext* cx, JS::HandleObject cc) {
  // Four addChild overloads cover child alone, with z-order, with z-order and tag, and with
  // z-order and name. Script "ignoreAnchorPointForPosition" maps to the engine setter.
  return jsb::Class<Node>(cx, cc, "Node")
      .statics<&Node::create>("create")
      .method<overload<void(Node*)>(&Node::addChild), overload<void(Node*, int)>(&Node::addChild),
              overload<void(Node*, int, int)>(&Node::addChild),
              overload<void(Node*, int, const std::string&)>(&Node::addChild)>("addChild")
      .method<&removeChild, &Node::removeChild>("removeChild")
      .method<&removeChildByTag, &Node::removeChildByTag>("removeChildByTag")
      .method<&removeChildByName, &Node::removeChildByName>("removeChildByName")
      .method<&Node::removeAllChildren, &Node::removeAllChildrenWithCleanup>("removeAllChildren")
      .method<&Node::removeAllChildrenWithCleanup>("removeAllChildrenWithCleanup")
      .method<&Node::removeFromParent, &Node::removeFromParentAndCleanup>("removeFromParent")
      .method<&Node::removeFromParentAndCleanup>("removeFromParentAndCleanup")
      .method<&Node::getChildren>("getChildren")
      .method<&Node::getChildrenCount>("getChildrenCount")
      .method<&Node::getChildByTag>("getChildByTag")
      .method<&Node::getChildByName>("getChildByName")
      .method<&Node::getParent>("getParent")
      .method<&Node::isRunning>("isRunning")
      .method<&Node::cleanup>("cleanup")
      .method<overload<void(const Vec2&)>(&Node::setPosition), &setPositionXY>("setPosition")
      .method<&Node::getPosition>("getPosition")
      .method<&Node::setPositionX>("setPositionX")
      .method<&Node::getPositionX>("getPositionX")
      .method<&Node::setPositionY>("setPositionY")
      .method<&Node::getPositionY>("getPositionY")
      .method<&Node::setContentSize>("setContentSize")
      .method<&Node::getContentSize>("getContentSize")
      .method<&Node::setAnchorPoint>("setAnchorPoint")
      .method<&Node::getAnchorPoint>("getAnchorPoint")
      .method<&Node::setIgnoreAnchorPointForPosition>("ignoreAnchorPointForPosition")
      .method<overload<void(float)>(&Node::setScale), overload<void(float, float)>(&Node::setScale)>("setScale")
      .method<&Node::getScale>("getScale")
      .method<&Node::setScaleX>("setScaleX")
      .method<&Node::getScaleX>("getScaleX")
      .method<&Node::setScaleY>("setScaleY")
      .method<&Node::getScaleY>("getScaleY")
      .method<&Node::setRotation>("setRotation")
      .method<&Node::getRotation>("getRotation")
      .method<&Node::setOpacity>("setOpacity")
      .method<&Node::getOpacity>("getOpacity")
      .method<&Node::setColor>("setColor")
      .method<&Node::getColor>("getColor")
      .method<&Node::setVisible>("setVisible")
      .method<&Node::isVisible>("isVisible")
      .method<&Node::setLocalZOrder>("setLocalZOrder")
      .method<&Node::getLocalZOrder>("getLocalZOrder")
      .method<&Node::setTag>("setTag")
      .method<&Node::getTag>("getTag")
      .method<&Node::setName>("setName")
      .method<&Node::getName>("getName")
      .method<&Node::getBoundingBox>("getBoundingBox")
      .method<&Node::convertToNodeSpace>("convertToNodeSpace")
      .method<&Node::convertToNodeSpaceAR>("convertToNodeSpaceAR")
      .method<&Node::pause>("pause")
      .method<&Node::resume>("resume")
      .method<&Node::getScheduler>("getScheduler")
      .method<&Node::getEventDispatcher>("getEventDispatcher")
      .ok();
}

// Node comes first because Scene, Layer and the node kinds all name it as base. Each failure
// returns false at once.
bool registerClasses(JSContext* cx, JS::HandleObject cc) {
  if (!registerNode(cx, cc)) return false;
  // Scene and Layer each get only their engine create.
  if (!jsb::Class<engine2d::Scene, Node>(cx, cc, "Scene").statics<&engine2d::Scene::create>("create").ok())
    return false;
  if (!jsb::Class<engine2d::Layer, Node>(cx, cc, "Layer").statics<&engine2d::Layer::create>("create").ok())
    return false;
  // Engine-made objects that scripts receive from the director and the event dispatch.
  return jsb::Class<engine2d::Scheduler>(cx, cc, "Scheduler")
             .method<&engine2d::Scheduler::getTimeScale>("getTimeScale")
             .method<&engine2d::Scheduler::setTimeScale>("setTimeScale")
             .ok() &&
         registerEventDispatcher(cx, cc) && registerListenerKinds(cx, cc) &&
         jsb::Class<engine2d::Event>(cx, cc, "Event").ok() &&
         jsb::Class<engine2d::EventTouch, engine2d::Event>(cx, cc, "EventTouch").ok() &&
         jsb::Class<engine2d::EventCustom, engine2d::Event>(cx, cc, "EventCustom")
             .method<&engine2d::EventCustom::getEventName>("getEventName")
             .ok() &&
         jsb::Class<engine2d::Touch>(cx, cc, "Touch")
             .method<&engine2d::Touch::getID>("getID")
             .method<&engine2d::Touch::getLocation>("getLocation")
             .method<&engine2d::Touch::getPreviousLocation>("getPreviousLocation")
             .method<&engine2d::Touch::getStartLocation>("getStartLocation")
             .method<&engine2d::Touch::getDelta>("getDelta")
             .method<&engine2d::Touch::getLocationInView>("getLocationInView")
             .ok() &&
         registerNodeKinds(cx, cc);
}

// Every director function takes no receiver state. director() fetches the singleton on each call
// and the member is invoked on it.
bool registerDirector(JSContext* cx, JS::HandleObject cc) {
  // A null namespace object means the director cannot be built.
  JS::RootedObject object(cx, jsb::getNamespace(cx, cc, "director"));
  if (!object) return false;
  // runWithScene alone uses the hand-written native with arity 1, so its refusal becomes a script
  // error. The rest map straight to Director members.
  return jsb::Object(cx, object, "Director")
      .instanceMethod<&director, &Director::getScheduler>("getScheduler")
      .instanceMethod<&director, &Director::getEventDispatcher>("getEventDispatcher")
      .instanceMethod<&director, &Director::getRunningScene>("getRunningScene")
      .native("runWithScene", js_director_runWithScene, 1)
      .instanceMethod<&director, &Director::replaceScene>("replaceScene")
      .instanceMethod<&director, &Director::end>("end")
      .instanceMethod<&director, &Director::pause>("pause")
      .instanceMethod<&director, &Director::resume>("resume")
      .instanceMethod<&director, &Director::isPaused>("isPaused")
      .instanceMethod<&director, &Director::getWinSize>("getWinSize")
      .instanceMethod<&director, &Director::getVisibleSize>("getVisibleSize")
      .instanceMethod<&director, &Director::getVisibleOrigin>("getVisibleOrigin")
      .instanceMethod<&director, &Director::getTotalFrames>("getTotalFrames")
      .instanceMethod<&director, &Director::getDeltaTime>("getDeltaTime")
      .ok();
}

}  // namespace

// Each failing step returns at once, leaving later groups unregistered. Order: cc.log, core
// classes, director, PlistParser, actions, menus.
void register_all_engine2d(JSContext* cx, JS::HandleObject global) {
  JS::RootedObject cc(cx, jsb::getNamespace(cx, global, "cc"));
  if (!cc) return;
  // Static because JS_DefineFunctions reads the array; JS_FS_END ends it. JSPROP_PERMANENT keeps
  // scripts from deleting cc.log.
  static const JSFunctionSpec functions[] = {
      SCRIPTHOST_FN("log", js_cc_log, 1, JSPROP_PERMANENT | JSPROP_ENUMERATE),
      JS_FS_END,
  };
  if (!JS_DefineFunctions(cx, cc, functions)) return;
  if (!registerClasses(cx, cc) || !registerDirector(cx, cc)) return;
  // The property-list parser's script class (its functions are hand-written).
  if (!jsb::Class<engine2d::SAXParser>(cx, cc, "PlistParser").ok()) return;
  // Actions need Node and `cc.director` to exist, since they add methods to both.
  if (!jsb::registerActionClasses(cx, cc)) return;
  // Menu classes come last, and their result is not used because nothing follows.
  jsb::registerMenuClasses(cx, cc);
}
