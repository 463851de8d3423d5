// cc.eventManager from scripts: listeners made by the creators added by fixed and scene-graph
// priority, removed again, custom events with script callbacks, and the argument checks.
#include <string>

#include "engine/Event.h"
#include "engine/EventDispatcher.h"
#include "engine/Touch.h"
#include "manual/events_test_support.h"

namespace {

using engine2d::EventTouch;

// Fixture that runs every test against the director's own dispatcher, so what scripts register
// through cc.eventManager can be checked natively with listenerCount.
class EventManagerTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    // The base SetUp must run first because the script context and director used here come from
    // it; the alias makes cc.eventManager and director->getEventDispatcher() the same dispatcher.
    evalValue("cc.eventManager = cc.director.getEventDispatcher();");
  }
  void TearDown() override {
    // Listeners are cleared while the script engine still exists, before the base teardown runs.
    evalValue("cc.eventManager.removeAllEventListeners()");
    EventsTest::TearDown();
  }
  // Turns a call into a comparable string: its result converted with String, or 'threw: ' plus the
  // error message, so an error such as 'Error processing arguments' becomes 'threw: Error
  // processing arguments' instead of escaping evaluation.
  std::string guarded(const std::string& call) {
    std::string source = "try { String(" + call + ") } catch (e) { 'threw: ' + e.message }";
    return evalString(source.c_str());
  }
  // Sends one touch with id 1 at (x, y) as a BEGAN event and then an ENDED event, sharing one
  // Touch between both; the final release balances the new.
  void touch(float x, float y) {
    engine2d::Touch* t = new engine2d::Touch();
    t->setTouchInfo(1, x, y);
    for (auto code : {EventTouch::EventCode::BEGAN, EventTouch::EventCode::ENDED}) {
      EventTouch event;
      event.setEventCode(code);
      event.setTouches({t});
      director->getEventDispatcher()->dispatchEvent(&event);
    }
    t->release();
  }
};

TEST_F(EventManagerTest, ScriptListenersComeAndGo) {
  evalValue(
      "var seen = []; var node = new cc.Node(); scene.addChild(node);"
      "var fixed = cc.EventListenerTouchOneByOne.create();"
      "fixed.onTouchBegan = function () { seen.push('fixed'); return false; };"
      "var graph = cc.EventListenerTouchOneByOne.create();"
      "graph.onTouchBegan = function () { seen.push('graph'); return false; };"
      "cc.eventManager.addEventListenerWithFixedPriority(fixed, -1);"
      "cc.eventManager.addEventListenerWithSceneGraphPriority(graph, node);");
  EXPECT_TRUE(evalBool("fixed.isRegistered() && graph.isRegistered()"));
  touch(5, 5);
  // The fixed listener has priority -1, and it is recorded before the scene-graph listener.
  EXPECT_EQ(evalString("seen.join()"), "fixed,graph");
  evalValue("seen = []; node.pause();");
  touch(5, 5);
  EXPECT_EQ(evalString("seen.join()"), "fixed");  // scene-graph listeners pause with their node
  // After resuming the node, removing only the fixed listener must leave the scene-graph one
  // firing.
  evalValue("seen = []; node.resume(); cc.eventManager.removeEventListener(fixed);");
  touch(5, 5);
  EXPECT_EQ(evalString("seen.join()"), "graph");
  // This drops the listener bound to node; with fixed already gone nothing remains, which the
  // native count of zero confirms.
  evalValue("seen = []; cc.eventManager.removeEventListenersForTarget(node);");
  touch(5, 5);
  EXPECT_EQ(evalString("seen.join()"), "");
  EXPECT_EQ(director->getEventDispatcher()->listenerCount(), 0u);
}

TEST_F(EventManagerTest, CustomEventsReachScriptCallbacks) {
  evalValue(
      "var got = []; var l = cc.eventManager.addCustomListener('ready', function (e) {"
      "  got.push(e.getEventName(), e instanceof cc.EventCustom); });"
      "cc.eventManager.addCustomEventListener('boom', function () { throw new Error('in listener'); });"
      "cc.eventManager.dispatchCustomEvent('ready'); cc.eventManager.dispatchCustomEvent('boom');"
      "cc.eventManager.dispatchCustomEvent('other');");
  // The 'boom' listener throws, yet no exception is left pending after dispatch; 'other' has no
  // listener and dispatching it records nothing.
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_EQ(evalString("got.join()"), "ready,true");
  EXPECT_TRUE(evalBool("l instanceof cc.EventListenerCustom"));
  // Removing the 'ready' listeners means the second dispatch appends nothing, so got keeps only
  // the first entry.
  evalValue("cc.eventManager.removeCustomEventListeners('ready'); cc.eventManager.dispatchCustomEvent('ready');");
  EXPECT_EQ(evalString("got.join()"), "ready,true");
  // After these two calls, the second with 99, the dispatcher holds no listeners at all.
  evalValue("cc.eventManager.removeEventListenersForType(8); cc.eventManager.removeEventListenersForType(99);");
  EXPECT_EQ(director->getEventDispatcher()->listenerCount(), 0u);
}

// Each row pairs a malformed call with its exact outcome: a wrong argument count names the given
// and expected counts, a wrong argument type gives 'Error processing arguments', and a this that
// is not a dispatcher gives 'Invalid Native Object'.
TEST_F(EventManagerTest, ArgumentsAreChecked) {
  evalValue("var node = new cc.Node(); var l = cc.EventListenerTouchOneByOne.create();");
  struct Row {
    const char* call;
    const char* result;
  };
  const Row rows[] = {
      {"cc.eventManager.addEventListenerWithSceneGraphPriority(l)", "threw: wrong number of arguments: 1, was expecting 2"},
      {"cc.eventManager.addEventListenerWithSceneGraphPriority(l, {})", "threw: Error processing arguments"},
      {"cc.eventManager.addEventListenerWithSceneGraphPriority(node, node)", "threw: Error processing arguments"},
      {"cc.eventManager.addEventListenerWithFixedPriority(l, 'high')", "threw: Error processing arguments"},
      {"cc.eventManager.addCustomListener('x', 5)", "threw: Error processing arguments"},
      {"cc.eventManager.removeEventListener(null)", "threw: Error processing arguments"},
      {"cc.eventManager.dispatchCustomEvent()", "threw: wrong number of arguments: 0, was expecting 1"},
      {"cc.EventDispatcher.prototype.dispatchCustomEvent.call(node, 'x')", "threw: Invalid Native Object"},
  };
  // The call text is streamed into the failure message so a failing row can be told apart.
  for (const Row& row : rows) EXPECT_EQ(guarded(row.call), row.result) << row.call;
}

}  // namespace
