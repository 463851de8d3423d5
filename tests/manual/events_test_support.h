#pragma once
// Fixture of the event and scheduling tests: the host with the core classes and the hand-written
// core natives, a running scene, and frames driven by the test.
#include "bindings/jsb_class_registry.h"
#include "bindings/jsb_engine2d_core.h"
#include "engine/Director.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "manual/js_core_wrappers.h"
#include "manual/core/jsb_core_manual.h"
#include "manual/proxies_test_support.h"

class EventsTest : public BoundHostTest {
 protected:
  void SetUp() override {
    engine2d::ScriptEngineManager::getInstance()->setScriptEngine(ScriptingCore::getInstance());
    ScriptingCore::getInstance()->addRegistrationCallback(register_all_engine2d);
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_core_manual);
    HostTest::SetUp();
    director = engine2d::Director::getInstance();
    evalValue("var scene = cc.Scene.create(); cc.director.runWithScene(scene);");
    director->mainLoop();  // the scene enters
  }
  void TearDown() override {
    director->end();
    director->mainLoop();
    engine2d::PoolManager::drain();
    EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
    EXPECT_EQ(JSScheduleWrapper::functionEntryCount(), 0u);
    BoundHostTest::TearDown();
    EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
    EXPECT_EQ(JSTouchDelegate::delegateCount(), 0u);
  }
  // One scheduler step of a fixed length, then the end of the frame.
  void frames(int count, float dt = 0.25f) {
    for (int i = 0; i < count; ++i) {
      director->getScheduler()->update(dt);
      engine2d::PoolManager::drain();
    }
  }
  int evalInt(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    EXPECT_TRUE(v.isInt32()) << source;
    return v.isInt32() ? v.toInt32() : -1;
  }
  engine2d::Node* nodeOf(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    return v.isObject() ? jsb::nativeOf<engine2d::Node>(&v.toObject()) : nullptr;
  }

  engine2d::Director* director = nullptr;
};
