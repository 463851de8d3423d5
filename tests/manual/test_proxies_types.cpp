// A script object whose native is not an engine object (the fishing data class) or is a game
// object (the sound manager) passed where an engine object is expected: refused, never cast.
#include <string>

#include "Classes/Fishing/PvSoundManager_AUTO.h"
#include "Classes/Fishing/jsb_PvFishScript_AUTO.h"
#include "manual/events_test_support.h"
#include "manual/js_container_conversions.h"

namespace {

class ProxyTypes : public EventsTest {
 protected:
  void SetUp() override {
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_PvFishScript_AUTO);
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_PvSoundManager_AUTO);
    EventsTest::SetUp();
    evalValue(
        "var fish = new PvFishScript_AUTO(); var sound = new PvSoundManager_AUTO();"
        "var node = new cc.Node(); var sched = cc.director.getScheduler();");
  }
};

TEST_F(ProxyTypes, GameObjectsAreRefusedByEngineNatives) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"node.addChild(fish)", "Error processing arguments"},
      {"node.addChild(sound)", "Error processing arguments"},
      {"cc.director.runWithScene(fish)", "Error processing arguments"},
      {"cc.Node.prototype.addChild.call(fish, node)", "Invalid Native Object"},
      {"cc.Node.prototype.schedule.call(fish, function () {})", "Invalid Native Object"},
      {"cc.Node.prototype.scheduleUpdate.call(fish)", "Invalid Native Object"},
      {"cc.Node.prototype.onEnter.call(fish)", "Invalid Native Object."},
      {"cc.Node.prototype.unscheduleAllCallbacks.call(sound)", "Invalid Native Object"},
      {"cc.Scheduler.prototype.pauseTarget.call(fish, {})", "Invalid Native Object"},
      {"cc.Scheduler.prototype.schedule.call(fish, function () {}, {})", "Invalid Native Object"},
      {"cc.Component.prototype.onEnter.call(fish)", "Invalid Native Object."},
  };
  for (const Case& c : cases) {
    std::string guarded = std::string("try { ") + c.call + "; 'passed' } catch (e) { e.message }";
    EXPECT_EQ(evalString(guarded.c_str()), c.message) << c.call;
  }
  // The game objects still work as their own class.
  EXPECT_EQ(evalString("typeof fish.SetRootFolderPath"), "function");
}

// Container conversions take only engine objects as engine objects; a game object converts as
// the plain script object it also is (one without properties converts to nothing).
TEST_F(ProxyTypes, ContainerConversionsTakeOnlyEngineObjects) {
  JS::RootedValue list(cx, evalValue("[fish, node, sound]"));
  engine2d::__Array* array = nullptr;
  ASSERT_TRUE(jsval_to_ccarray(cx, list, &array));
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->count(), 1);
  engine2d::Node* native = nodeOf("node");
  EXPECT_EQ(array->getObjectAtIndex(0), static_cast<engine2d::Ref*>(native));

  JS::RootedValue fish(cx, evalValue("fish"));
  JS::RootedValue node(cx, evalValue("node"));
  JS::Value args[] = {fish, node};
  engine2d::__Array* fromArgs = nullptr;
  ASSERT_TRUE(jsval_args_to_ccarray(cx, args, 2, &fromArgs));
  ASSERT_EQ(fromArgs->count(), 1);
  EXPECT_EQ(fromArgs->getObjectAtIndex(0), static_cast<engine2d::Ref*>(native));

  engine2d::Vector<engine2d::Node*> nodes;
  ASSERT_TRUE(jsval_to_native_vector(cx, list, &nodes));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes.at(0), native);
  EXPECT_FALSE(JS_IsExceptionPending(cx));
}

}  // namespace
