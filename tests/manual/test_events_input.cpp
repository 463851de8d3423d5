// Life-cycle and input events reaching script handlers; namespace helpers.
#include <string>

#include "engine/Event.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Touch.h"
#include "manual/ScriptingCore_events.h"
#include "manual/events_test_support.h"

namespace {

using engine2d::EventTouch;

// Fixture that owns every Touch made by newTouch and releases them after each test.
class InputTest : public EventsTest {
 protected:
  void TearDown() override {
    // Each touch is released exactly once here, balancing its new; the list is cleared before the
    // base teardown.
    for (engine2d::Touch* t : touches) t->release();
    touches.clear();
    EventsTest::TearDown();
  }
  // Every touch sits at (10, 20); only the id differs, so each case can use a fresh touch.
  engine2d::Touch* newTouch(int id) {
    auto* touch = new engine2d::Touch();
    touch->setTouchInfo(id, 10.f, 20.f);
    touches.push_back(touch);
    return touch;
  }
  // Wraps a single touch in an EventTouch with the given phase and sends it through the director's
  // dispatcher.
  void dispatch(EventTouch::EventCode code, engine2d::Touch* touch) {
    EventTouch event;
    event.setEventCode(code);
    event.setTouches({touch});
    director->getEventDispatcher()->dispatchEvent(&event);
  }
  // Adds the listener made by a script to the dispatcher.
  engine2d::EventListener* addListener(const char* source, int priority, bool swallow = false) {
    JS::RootedValue v(cx, evalValue(source));
    // A script result that is not an object yields nullptr, and then nothing is added to the
    // dispatcher.
    auto* listener = v.isObject() ? jsb::nativeOf<engine2d::EventListener>(&v.toObject()) : nullptr;
    // Swallowing is set only on one-by-one touch listeners; other listener kinds are added without
    // it.
    if (auto* one = dynamic_cast<engine2d::EventListenerTouchOneByOne*>(listener)) one->setSwallowTouches(swallow);
    if (listener) director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, priority);
    return listener;
  }
  std::vector<engine2d::Touch*> touches;
};

// onEnter and kin reach a script only when it overrides them; schedules resume either way.
TEST_F(InputTest, LifecycleOnlyWhenOverridden) {
  // Plain overrides nothing; Custom overrides three life-cycle methods, and its
  // onEnterTransitionDidFinish does not call super.
  evalValue(
      "var events = [];"
      "class Plain extends cc.Node {}"
      "class Custom extends cc.Node {"
      "  onEnter() { events.push('enter:' + arguments[0]); super.onEnter(); }"
      "  onExit() { events.push('exit'); super.onExit(); }"
      "  onEnterTransitionDidFinish() { events.push('finish'); }"
      "}"
      "var plain = new Plain(), custom = new Custom(), n = 0;"
      "plain.schedule(function () { n++; });");
  engine2d::Node* plain = nodeOf("plain");
  engine2d::Node* custom = nodeOf("custom");
  ASSERT_TRUE(plain && custom);
  plain->retain();  // script objects do not own their natives
  custom->retain();
  auto* scene = director->getRunningScene();
  // Adding to the running scene runs onEnter; Custom records 'enter:' with its first argument,
  // which the expected log shows as 1.
  scene->addChild(plain);
  scene->addChild(custom);
  EXPECT_TRUE(plain->isRunning());
  EXPECT_TRUE(custom->isRunning());  // the override called the engine's own step
  // One frame fires plain's schedule once, although Plain overrides no life-cycle method.
  frames(1);
  EXPECT_EQ(evalInt("n"), 1);
  // A direct call adds a second 'finish', so the log holds one from entering the scene and one
  // from here.
  custom->onEnterTransitionDidFinish();
  scene->removeChild(custom, true);
  EXPECT_FALSE(custom->isRunning());
  // The script log is appended to the failure message to show script errors.
  EXPECT_EQ(evalString("events.join()"), "enter:1,finish,finish,exit") << ScriptingCore::getScriptLog();

  // A component's script object gets its overrides too.
  JS::RootedValue comp(cx, evalValue(
      "var c = new cc.Component(); c.onEnter = function () { events.push('c-enter'); };"
      "c.onExit = function () { events.push('c-exit'); }; c"));
  auto* component = jsb::nativeOf<engine2d::Component>(&comp.toObject());
  ASSERT_NE(component, nullptr);
  component->setName("c");
  plain->addComponent(component);
  // Removing without cleanup and re-adding makes the component log c-exit and c-enter after the
  // c-enter it logged when added to the running node; plain itself logs nothing because it has no
  // overrides.
  scene->removeChild(plain, false);
  scene->addChild(plain);
  EXPECT_EQ(evalString("events.join()"), "enter:1,finish,finish,exit,c-enter,c-exit,c-enter");
  // These releases balance the retains taken before the nodes were added.
  plain->release();
  custom->release();
}

struct BeganCase {
  const char* kind;    // "listener" (one-by-one) or "delegate"
  const char* result;  // what onTouchBegan returns
  // Whether MOVED and ENDED should reach the handlers after BEGAN.
  bool claims;
};

// Whether a began result claims the touch (later phases reach the handler only then).
TEST_F(InputTest, BeganResultsClaim) {
  // One-by-one listeners claim by script truthiness (true, 1, {}, 0.5 and 'yes' claim; false, 0,
  // NaN, '', null and undefined do not), while a delegate claims only when it returns true.
  const BeganCase cases[] = {
      {"listener", "true", true},        {"listener", "false", false},
      {"listener", "undefined", false},  {"listener", "null", false},
      {"listener", "1", true},           {"listener", "0", false},
      {"listener", "({})", true},        {"listener", "0.5", true},
      {"listener", "NaN", false},        {"listener", "'yes'", true},
      {"listener", "''", false},         {"delegate", "true", true},
      {"delegate", "({})", false},       {"delegate", "1", false},
      {"delegate", "undefined", false},
  };
  // Incremented per case so every case dispatches a touch with a new id.
  int id = 0;
  for (const BeganCase& c : cases) {
    // The result expression is spliced into source, so the case "0.5" produces the handler body
    // return 0.5;.
    std::string handlers = std::string("var moved = 0, ended = 0; var h = { onTouchBegan: function () { return ") +
                           c.result +
                           "; }, onTouchMoved: function () { moved++; }, onTouchEnded: function () { ended++; } };";
    evalValue(handlers.c_str());
    engine2d::EventListener* listener = nullptr;
    if (std::string(c.kind) == "listener") {
      listener = addListener(
          "var l = cc.EventListenerTouchOneByOne.create(); l.onTouchBegan = h.onTouchBegan;"
          "l.onTouchMoved = h.onTouchMoved; l.onTouchEnded = h.onTouchEnded; l",
          1);
      ASSERT_NE(listener, nullptr);
    } else {
      // Delegate registered with priority 1 and swallowing on.
      evalValue("cc.registerTargetedDelegate(1, true, h)");
    }
    engine2d::Touch* touch = newTouch(++id);
    dispatch(EventTouch::EventCode::BEGAN, touch);
    dispatch(EventTouch::EventCode::MOVED, touch);
    dispatch(EventTouch::EventCode::ENDED, touch);
    // Both counters in one number: a claimed touch gives 1 * 10 + 1 = 11, an unclaimed one 0, and
    // a claim where only ENDED arrived would show 1.
    EXPECT_EQ(evalInt("moved * 10 + ended"), c.claims ? 11 : 0) << c.kind << " " << c.result;
    // Each case's handler is removed before the next so cases do not see one another; the zero
    // delegate count after the loop confirms every unregister.
    if (listener) director->getEventDispatcher()->removeEventListener(listener);
    else evalValue("cc.unregisterTouchDelegate(h)");
  }
  EXPECT_EQ(JSTouchDelegate::delegateCount(), 0u);
}

// Priorities order the handlers; a swallowing claim stops the touch.
TEST_F(InputTest, PrioritiesAndSwallowing) {
  // second is registered before first to show the order follows priority, 1 before 2, with the
  // standard delegate receiving the array of touches after both.
  evalValue(
      "var order = [];"
      "var first = { onTouchBegan: function () { order.push('first'); return true; } };"
      "var second = { onTouchBegan: function () { order.push('second'); return true; } };"
      "var all = { onTouchesBegan: function (ts) { order.push('all:' + ts.length); } };"
      "cc.registerTargetedDelegate(2, false, second); cc.registerTargetedDelegate(1, false, first);"
      "cc.registerStandardDelegate(all);");
  dispatch(EventTouch::EventCode::BEGAN, newTouch(1));
  EXPECT_EQ(evalString("order.join()"), "first,second,all:1");
  // Registering again replaces the earlier delegate: now swallowing, and unregistering removes it.
  evalValue("order = []; cc.registerTargetedDelegate(1, true, first);");
  // Still three delegates, so registering first again replaced its entry instead of adding one.
  EXPECT_EQ(JSTouchDelegate::delegateCount(), 3u);
  dispatch(EventTouch::EventCode::BEGAN, newTouch(2));
  // first now swallows its claimed touch, so neither second nor the standard delegate sees it.
  EXPECT_EQ(evalString("order.join()"), "first");
  // The second call passes an object that was never registered, and the dispatch that follows
  // still shows second and all.
  evalValue("order = []; cc.unregisterTouchDelegate(first); cc.unregisterTouchDelegate({});");
  dispatch(EventTouch::EventCode::BEGAN, newTouch(3));
  EXPECT_EQ(evalString("order.join()"), "second,all:1");
  evalValue("cc.unregisterTouchDelegate(second); cc.unregisterTouchDelegate(all);");
  // Once every delegate is unregistered the dispatcher holds no listeners.
  EXPECT_EQ(director->getEventDispatcher()->listenerCount(), 0u);
  shrinkingGC();
}

// Touch and event objects get script objects only for the call; one made before stays.
TEST_F(InputTest, TransientProxies) {
  engine2d::Touch* kept = newTouch(1);
  // kept gets its script object before any dispatch and is exposed to scripts as keptTouch.
  JS::RootedValue keptValue(cx, jsb_jsval_for_native(cx, kept));
  setGlobal("keptTouch", keptValue);
  engine2d::Touch* fresh = newTouch(2);
  addListener(
      "var seen = []; var l = cc.EventListenerTouchOneByOne.create();"
      "l.onTouchBegan = function (t, e) { seen.push(t === keptTouch, e instanceof cc.Event); return false; }; l",
      1);
  dispatch(EventTouch::EventCode::BEGAN, kept);
  dispatch(EventTouch::EventCode::BEGAN, fresh);
  // Pairs per dispatch: kept arrives as keptTouch, fresh arrives as another object, and both
  // events are cc.Event instances.
  EXPECT_EQ(evalString("seen.join()"), "true,true,false,true");
  EXPECT_NE(findProxyForNative(kept), nullptr);
  // No script object for fresh remains after its dispatch, while the one made for kept stays.
  EXPECT_EQ(findProxyForNative(fresh), nullptr);
  // The listener added above is tracked nowhere else, so all listeners are removed here.
  director->getEventDispatcher()->removeAllEventListeners();
}

TEST_F(InputTest, MouseKeyboardAndFocusHandlers) {
  evalValue(
      "var calls = [];"
      "var mouse = cc.EventListenerMouse.create();"
      "['onMouseDown', 'onMouseUp', 'onMouseMove', 'onMouseScroll'].forEach(function (name) {"
      "  mouse[name] = function (e) { calls.push(name + ':' + (e instanceof cc.Event)); }; });"
      "var keys = cc.EventListenerKeyboard.create();"
      "keys._onKeyPressed = function (code, e) { calls.push('down:' + code); };"
      "keys._onKeyReleased = function (code, e) { calls.push('up:' + code); };"
      "var focus = cc.EventListenerFocus.create();"
      "focus.onFocusChanged = function (lost, got) { calls.push('focus:' + lost + ':' + got); };");
  auto* mouse = dynamic_cast<engine2d::EventListenerMouse*>(
      jsb::nativeOf<engine2d::EventListener>(&evalValue("mouse").toObject()));
  auto* keys = dynamic_cast<engine2d::EventListenerKeyboard*>(
      jsb::nativeOf<engine2d::EventListener>(&evalValue("keys").toObject()));
  auto* focus = dynamic_cast<engine2d::EventListenerFocus*>(
      jsb::nativeOf<engine2d::EventListener>(&evalValue("focus").toObject()));
  ASSERT_TRUE(mouse && keys && focus);
  engine2d::EventMouse down(engine2d::EventMouse::MouseEventType::MOUSE_DOWN);
  // The callbacks are called directly on the native listeners, and the same MOUSE_DOWN event is
  // handed to all four mouse callbacks.
  mouse->onMouseDown(&down);
  mouse->onMouseUp(&down);
  mouse->onMouseMove(&down);
  mouse->onMouseScroll(&down);
  // No script object is kept for the stack event after the calls.
  EXPECT_EQ(findProxyForNative(&down), nullptr);
  engine2d::EventKeyboard key(engine2d::EventKeyboard::KeyCode::KEY_A, true);
  keys->onKeyPressed(engine2d::EventKeyboard::KeyCode::KEY_A, &key);
  keys->onKeyReleased(engine2d::EventKeyboard::KeyCode::KEY_A, &key);
  // Null widgets reach the script as null, giving 'focus:null:null'.
  focus->onFocusChanged(nullptr, nullptr);
  // The key code is taken from the enum so the expected text matches what the script receives
  // without spelling out the number.
  const int a = static_cast<int>(engine2d::EventKeyboard::KeyCode::KEY_A);
  EXPECT_EQ(evalString("calls.join()"), "onMouseDown:true,onMouseUp:true,onMouseMove:true,onMouseScroll:true,down:" +
                                            std::to_string(a) + ",up:" + std::to_string(a) + ",focus:null:null");

  // A keyboard listener without a script object is not dispatched to.
  auto* bare = engine2d::EventListenerKeyboard::create();
  // bare is created natively and has no script object, so dispatch returns false.
  EXPECT_FALSE(scripthost::dispatchKeyboardEvent(bare, a, true, &key));
  // The script-side create takes no arguments and rejects one.
  EXPECT_EQ(evalString("try { cc.EventListenerMouse.create(1); 'made' } catch (e) { e.message }"),
            "wrong number of arguments: 1, was expecting 0");
}

TEST_F(InputTest, EngineEventsWithoutHandlers) {
  // An action outside the table, and events for natives without script objects, call nothing.
  evalValue("var l = cc.EventListenerTouchOneByOne.create(); var hit = 0; l.onTouchBegan = function () { hit++; };");
  auto* listener = jsb::nativeOf<engine2d::EventListener>(&evalValue("l").toObject());
  engine2d::Touch* touch = newTouch(1);
  engine2d::TouchEventData data{7, listener, touch, nullptr};
  engine2d::EngineScriptEvent event{engine2d::kScriptEventTouch, &data};
  // The same data is dispatched twice with only the action changed, so the 0 and then 1 isolate
  // the action check; 1 means a script handler ran.
  EXPECT_EQ(core->dispatchScriptEvent(&event), 0);
  data.action = engine2d::kTouchActionBegan;
  EXPECT_EQ(core->dispatchScriptEvent(&event), 1);
  EXPECT_EQ(evalInt("hit"), 1);
  // A node created natively has no script object, so its onEnter event returns 0.
  auto* orphan = engine2d::Node::create();
  int action = engine2d::kNodeOnEnter;
  engine2d::NativeEventData nodeData{orphan, &action};
  engine2d::EngineScriptEvent nodeEvent{engine2d::kScriptEventNode, &nodeData};
  EXPECT_EQ(core->dispatchScriptEvent(&nodeEvent), 0);
  // A null event also returns 0.
  EXPECT_EQ(core->dispatchScriptEvent(nullptr), 0);
}

TEST_F(InputTest, NamespacesAndAnonymousScripts) {
  JS::RootedObject global(cx, core->getGlobalObject());
  JS::RootedObject first(cx), second(cx), existing(cx);
  // Asking twice for the same name yields the same object, an existing namespace such as cc is
  // returned as is, and a global holding a non-object makes the call fail.
  ASSERT_TRUE(getOrCreateNamespaceObject(cx, global, "probe", &first));
  ASSERT_TRUE(getOrCreateNamespaceObject(cx, global, "probe", &second));
  EXPECT_EQ(first.get(), second.get());
  ASSERT_TRUE(getOrCreateNamespaceObject(cx, global, "cc", &existing));
  EXPECT_EQ(&evalValue("cc").toObject(), existing.get());
  evalValue("var notObject = 3;");
  EXPECT_FALSE(getOrCreateNamespaceObject(cx, global, "notObject", &first));
  // Cleared in case the failed call left an exception pending.
  JS_ClearPendingException(cx);

  // The script's completion value is returned, here the cc.Node constructor itself.
  JS::RootedValue v(cx, evaluateAnonymousScript(cx, global, "(function () { return cc.Node; })()"));
  EXPECT_TRUE(v.isObject() && &v.toObject() == &evalValue("cc.Node").toObject());
  // A syntax error yields undefined with no pending exception, and the error is written to the
  // script log under the source name "(string)".
  v = evaluateAnonymousScript(cx, global, "this is not a script");
  EXPECT_TRUE(v.isUndefined());
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_NE(std::string(ScriptingCore::getScriptLog()).find("(string)"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(InputTest, ParseConfigReachesTheScript) {
  // Without a global __onParseConfig the call returns false.
  EXPECT_FALSE(core->parseConfig(1, "{}"));  // no handler
  evalValue("var got = ''; function __onParseConfig(type, text) { got = type + ':' + text; }");
  // With a handler, it receives the type and the text and the call returns true.
  EXPECT_TRUE(core->parseConfig(2, "{\"a\":1}"));
  EXPECT_EQ(evalString("got"), "2:{\"a\":1}");
  evalValue("__onParseConfig = function () { throw new Error('bad config'); };");
  // A throwing handler makes the call return false without leaving an exception pending.
  EXPECT_FALSE(core->parseConfig(3, ""));
  EXPECT_FALSE(JS_IsExceptionPending(cx));
}

// A wrapper roots what it holds exactly while it lives, however often it is bound.
TEST_F(InputTest, CallbackWrapperRoots) {
  // Named roots counted before any wrapper exists, to compare against.
  const std::size_t before = scripthost::namedRootCount();
  {
    // A wrapper that was never bound adds no root and its this value is undefined.
    auto* unbound = new JSCallbackWrapper();
    EXPECT_TRUE(unbound->thisValue().get().isUndefined());
    unbound->release();
  }
  EXPECT_EQ(scripthost::namedRootCount(), before);
  auto* w = new JSCallbackWrapper();
  JS::RootedValue first(cx, evalValue("(function first() {})"));
  JS::RootedValue second(cx, evalValue("(function second() {})"));
  w->bindFunctionValue(first);
  w->bindFunctionValue(second);
  w->setExtraValue(first);
  // Binding twice replaces the function root instead of adding another, so the bound function and
  // the extra value make exactly two.
  EXPECT_EQ(scripthost::namedRootCount(), before + 2);
  first.setUndefined();
  second.setUndefined();
  // With the local roots cleared and a shrinking collection run, only the wrapper's own roots keep
  // the functions alive; the name confirms the later binding is held.
  shrinkingGC();
  JS::RootedValue held(cx, w->functionValue());
  setGlobal("held", held);
  EXPECT_EQ(evalString("held.name"), "second");
  w->release();
  // Releasing the wrapper drops both of its roots.
  EXPECT_EQ(scripthost::namedRootCount(), before);
}

}  // namespace
