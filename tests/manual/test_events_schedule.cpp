// Script schedules on nodes and on the scheduler, on the director's scheduler and scene.
#include <string>

#include "engine/Log.h"
#include "manual/events_test_support.h"

namespace {

class ScheduleTest : public EventsTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The tables must find their script keys after the collector moved them.
  void maybeGC() {
    if (GetParam()) shrinkingGC();
  }
};

struct TickCase {
  const char* setup;  // runs with `node` (in the running scene), `obj` (plain), `n` and `f` defined
  int frames;         // of 0.25 s each
  int ticks;
  std::size_t targetEntries;  // after the setup
};

TEST_P(ScheduleTest, TickCounts) {
  const TickCase cases[] = {
      {"node.schedule(f)", 5, 5, 1},
      {"node.schedule(f, 0.5)", 5, 2, 1},
      {"node.schedule(f, 0, 2)", 5, 3, 1},
      {"node.schedule(f, 0, 1, 0.5)", 5, 2, 1},
      {"node.schedule(f, 0, 0, 0, 'more')", 5, 0, 1},
      {"node.scheduleOnce(f)", 5, 1, 1},
      {"node.scheduleOnce(f, 0.75)", 2, 0, 1},
      {"node.scheduleOnce(f, 0.75)", 5, 1, 1},
      {"node.update = f; node.scheduleUpdate()", 5, 5, 1},
      {"node.update = f; node.scheduleUpdateWithPriority(-3)", 4, 4, 1},
      {"node.scheduleUpdate()", 3, 0, 1},  // no update: a per-frame schedule that calls nothing
      {"sched.scheduleCallbackForTarget(obj, f)", 5, 5, 1},
      {"sched.scheduleCallbackForTarget(obj, f, 0.5, 0)", 5, 1, 1},
      {"obj.update = f; sched.scheduleUpdateForTarget(obj, 2)", 5, 5, 1},
      {"obj.update = f; sched.scheduleUpdateForTarget(obj, 0, true)", 5, 0, 1},
      {"sched.schedule(f, obj, 0, 2, 0, false, 'k')", 5, 3, 0},
      {"sched.schedule(f, obj)", 4, 4, 0},
  };
  for (const TickCase& c : cases) {
    std::string source =
        std::string("var n = 0; var f = function () { n++; }; var obj = {}; var sched = cc.director.getScheduler();"
                    "var node = new cc.Node(); scene.addChild(node);") +
        c.setup;
    evalValue(source.c_str());
    EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), c.targetEntries) << c.setup;
    maybeGC();
    frames(c.frames);
    EXPECT_EQ(evalInt("n"), c.ticks) << c.setup;
    evalValue("sched.unscheduleAllCallbacks(); obj = null; node = null;");
    EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u) << c.setup;
    EXPECT_EQ(JSScheduleWrapper::functionEntryCount(), 0u) << c.setup;
  }
}

// A node's script schedules stop while it is out of the scene and go with its clean-up.
TEST_P(ScheduleTest, SchedulesFollowTheNode) {
  engine2d::Node* node = nodeOf(
      "var n = 0; var node = new cc.Node(); node.schedule(function () { n++; }); node");
  ASSERT_NE(node, nullptr);
  node->retain();  // script objects do not own their natives
  auto* scene = director->getRunningScene();
  frames(2);
  EXPECT_EQ(evalInt("n"), 0);  // scheduled before it entered: paused
  scene->addChild(node);
  maybeGC();
  frames(2);
  EXPECT_EQ(evalInt("n"), 2);
  scene->removeChild(node, false);
  frames(2);
  EXPECT_EQ(evalInt("n"), 2);
  EXPECT_TRUE(evalBool("cc.director.getScheduler().isTargetPaused(node)"));
  scene->addChild(node);
  frames(1);
  EXPECT_EQ(evalInt("n"), 3);
  scene->removeChild(node, true);
  node->release();
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
  EXPECT_EQ(JSScheduleWrapper::functionEntryCount(), 0u);
  frames(1);
  EXPECT_EQ(evalInt("n"), 3);
}

TEST_P(ScheduleTest, UnscheduleForms) {
  evalValue(
      "var a = 0, b = 0, u = 0, s = 0;"
      "var f = function () { if (this === nodeA) a++; else b++; };"
      "var nodeA = new cc.Node(), nodeB = new cc.Node(); scene.addChild(nodeA); scene.addChild(nodeB);"
      "nodeA.schedule(f); nodeB.schedule(f); nodeB.update = function () { u++; }; nodeB.scheduleUpdate();"
      "var sched = cc.director.getScheduler(); var obj = {}; var g = function () { s++; };"
      "sched.scheduleCallbackForTarget(obj, g);");
  maybeGC();
  frames(1);
  EXPECT_EQ(evalInt("a * 1000 + b * 100 + u * 10 + s"), 1111);

  struct Step {
    const char* script;
    int expected;  // a*1000 + b*100 + u*10 + s after one more frame
  };
  const Step steps[] = {
      {"nodeB.unschedule(); nodeB.unschedule(f, 1);", 2222},  // wrong counts: nothing happens
      {"nodeB.unschedule(f);", 3233},                          // only B's wrapper goes
      {"nodeB.unscheduleUpdate();", 4234},
      {"sched.pauseTarget(obj);", 5234},
      {"sched.resumeTarget(obj);", 6235},
      {"sched.unschedule(obj, g);", 7235},
      {"nodeA.unscheduleAllCallbacks();", 7235},
  };
  for (const Step& step : steps) {
    evalValue(step.script);
    maybeGC();
    frames(1);
    EXPECT_EQ(evalInt("a * 1000 + b * 100 + u * 10 + s"), step.expected) << step.script;
  }
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
  EXPECT_FALSE(evalBool("sched.isTargetPaused(obj)"));
}

TEST_P(ScheduleTest, KeyedSchedulesAndPriorities) {
  evalValue(
      "var k = 0, lo = 0, hi = 0, t = 0; var sched = cc.director.getScheduler(); var obj = {};"
      "sched.schedule(function () { k++; }, obj, 0, 1000, 0, false, 'key');"
      "var low = { update: function () { lo++; } }, high = { update: function () { hi++; } };"
      "sched.scheduleUpdateForTarget(low, -5); sched.scheduleUpdateForTarget(high, 5);"
      "sched.scheduleCallbackForTarget(obj, function () { t++; });");
  maybeGC();
  frames(1);
  evalValue("sched.unschedule('key', obj);");
  frames(1);
  EXPECT_EQ(evalInt("k"), 1);
  evalValue("sched.unscheduleAllCallbacksWithMinPriority(0);");
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 1u);  // the negative update stays
  frames(1);
  EXPECT_EQ(evalInt("lo * 100 + hi * 10 + t"), 322);
  evalValue("sched.unscheduleAllForTarget(low);");
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
}

// An update wrapper's priority is always the one the engine holds it under, so a removal by
// priority takes the engine entry and the wrapper together: the wrapper is never freed while the
// engine still calls it, nor kept after the engine dropped it.
TEST_P(ScheduleTest, PriorityRemovalTakesWrapperAndEntryTogether) {
  struct Case {
    const char* schedules;
    int minimum;
    bool kept;
  };
  const Case cases[] = {
      {"node.scheduleUpdateWithPriority(5); node.scheduleUpdate();", 3, true},
      {"node.scheduleUpdateWithPriority(-5); node.scheduleUpdate();", 0, false},
      {"node.scheduleUpdate(); node.scheduleUpdateWithPriority(-5);", 0, true},
      {"node.scheduleUpdate(); node.scheduleUpdateWithPriority(5);", 3, false},
  };
  for (const Case& c : cases) {
    std::string source = std::string(
                             "var u = 0; var sched = cc.director.getScheduler(); var node = new cc.Node();"
                             "scene.addChild(node); node.update = function () { u++; };") +
                         c.schedules + "sched.unscheduleAllCallbacksWithMinPriority(" + std::to_string(c.minimum) +
                         ");";
    evalValue(source.c_str());
    maybeGC();
    frames(3);
    EXPECT_EQ(evalInt("u"), c.kept ? 3 : 0) << c.schedules;
    EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), c.kept ? 1u : 0u) << c.schedules;
    evalValue("node.unscheduleUpdate(); node = null;");
    frames(1);
  }
}

// A wrapper that the tables let go of while another scheduler still holds it leaves that
// scheduler first: the other scheduler never calls a freed wrapper.
TEST_P(ScheduleTest, FreedWrapperLeavesEveryScheduler) {
  auto* other = new engine2d::Scheduler();
  engine2d::Node* node = nodeOf(
      "var u = 0, t = 0; var node = new cc.Node(); scene.addChild(node); node");
  ASSERT_NE(node, nullptr);
  node->setScheduler(other);
  evalValue(
      "node.update = function () { u++; }; node.scheduleUpdate(); node.schedule(function () { t++; });"
      "cc.director.getScheduler().unscheduleAllCallbacks();");
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
  maybeGC();
  frames(1);
  for (int i = 0; i < 3; ++i) other->update(0.25f);
  EXPECT_EQ(evalInt("u * 10 + t"), 0);
  EXPECT_EQ(other->scheduleCount(), 0u);
  node->setScheduler(director->getScheduler());
  other->release();
}

// unscheduleAllForTarget stops the target's wrappers; its keyed schedules are not among them.
TEST_P(ScheduleTest, UnscheduleAllForTargetLeavesKeyedSchedules) {
  evalValue(
      "var k = 0, kn = 0, t = 0; var sched = cc.director.getScheduler(); var obj = {};"
      "var node = new cc.Node(); scene.addChild(node);"
      "sched.schedule(function () { k++; }, obj, 0, 1000, 0, false, 'key');"
      "sched.schedule(function () { kn++; }, node, 0, 1000, 0, false, 'key');"
      "sched.scheduleCallbackForTarget(obj, function () { t++; });"
      "node.schedule(function () { t++; });"
      "sched.unscheduleAllForTarget(obj); sched.unscheduleAllForTarget(node);");
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
  maybeGC();
  frames(2);
  EXPECT_EQ(evalInt("k * 100 + kn * 10 + t"), 220);
  evalValue("sched.unschedule('key', obj); sched.unschedule('key', node);");
  frames(1);
  EXPECT_EQ(evalInt("k * 100 + kn * 10 + t"), 220);
}

// One wrapper per (target, function), and one update wrapper per target: scheduling update
// again after replacing it does not run it twice per frame.
TEST_P(ScheduleTest, WrapperIdentity) {
  evalValue(
      "var n = 0, u1 = 0, u2 = 0; var f = function () { n++; };"
      "var node = new cc.Node(); scene.addChild(node); node.schedule(f); node.schedule(f, 0);"
      "node.update = function () { u1++; }; node.scheduleUpdate();");
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 1u);
  EXPECT_EQ(JSScheduleWrapper::functionEntryCount(), 2u);
  maybeGC();
  evalValue("node.update = function () { u2++; }; node.scheduleUpdate();");
  EXPECT_EQ(JSScheduleWrapper::functionEntryCount(), 2u);
  frames(2);
  EXPECT_EQ(evalInt("n * 100 + u1 * 10 + u2"), 202);
  evalValue("node.unschedule(f); node.unscheduleUpdate();");
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
  EXPECT_EQ(JSScheduleWrapper::functionEntryCount(), 0u);
}

// A plain object that only its schedule refers to stays alive while scheduled.
TEST_P(ScheduleTest, PlainTargetSurvivesCollection) {
  evalValue(
      "var hits = 0; cc.director.getScheduler().scheduleCallbackForTarget("
      "{ count: 0 }, function () { this.count++; hits = this.count; });");
  shrinkingGC();
  frames(3);
  EXPECT_EQ(evalInt("hits"), 3);
  evalValue("cc.director.getScheduler().unscheduleAllCallbacks()");
}

// A throwing tick is reported and cleared; the next native runs normally and the tick goes on.
TEST_P(ScheduleTest, ThrowingTickIsReported) {
  evalValue(
      "var n = 0; var node = new cc.Node(); scene.addChild(node);"
      "node.schedule(function () { n++; throw new Error('tick failed'); });");
  frames(2);
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_NE(std::string(ScriptingCore::getScriptLog()).find("tick failed"), std::string::npos);
  EXPECT_EQ(evalInt("n"), 2);
}

TEST_P(ScheduleTest, BadCallsRaise) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"node.schedule()", "wrong number of arguments"},
      {"node.scheduleOnce()", "wrong number of arguments"},
      {"node.scheduleUpdate(1)", "wrong number of arguments: 1, was expecting 0"},
      {"node.scheduleUpdateWithPriority()", "wrong number of arguments: 0, was expecting 1"},
      {"node.schedule(function () {}, Symbol())", "can't convert symbol to number"},  // kept pending
      {"cc.Node.prototype.schedule.call({}, function () {})", "Invalid Native Object"},
      {"cc.Node.prototype.unschedule.call({}, function () {})", "Invalid Native Object"},
      {"sched.schedule(function () {})", "wrong number of arguments"},
      {"sched.schedule(3, {})", "Error processing arguments"},
      {"sched.scheduleCallbackForTarget(1, function () {})", "Error processing arguments"},
      {"sched.unschedule({})", "wrong number of arguments: 1, was expecting 2"},
      {"sched.isTargetPaused()", "wrong number of arguments: 0, was expecting 1"},
      {"cc.Scheduler.prototype.pauseTarget.call({}, {})", "Invalid Native Object"},
      // A callback that is not a function would be called (and fail) on every frame.
      {"node.schedule(3)", "Error processing arguments"},
      {"node.schedule({}, 0.5)", "Error processing arguments"},
      {"node.schedule(new Array(4294967295))", "Error processing arguments"},
      {"node.scheduleOnce('f', 1)", "Error processing arguments"},
      {"sched.scheduleCallbackForTarget({}, [])", "Error processing arguments"},
      {"sched.scheduleCallbackForTarget({}, null, 1)", "Error processing arguments"},
  };
  evalValue("var node = new cc.Node(); var sched = cc.director.getScheduler();");
  for (const Case& c : cases) {
    std::string guarded = std::string("try { ") + c.call + "; 'passed' } catch (e) { e.message }";
    EXPECT_EQ(evalString(guarded.c_str()), c.message) << c.call;
  }
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Gc, ScheduleTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("AfterGC") : std::string("Plain");
                         });

}  // namespace

namespace {

// A logged binding error names the source file as the repository does and the native that
// failed, never a helper of it.
TEST_F(EventsTest, BindingErrorLinesNameTheNativeAndTheRepositoryFile) {
  struct Case {
    const char* call;
    const char* function;
  };
  const Case cases[] = {
      {"node.scheduleUpdateWithPriority(NaN)", "js_engine2d_CCNode_scheduleUpdateWithPriority"},
      {"cc.Node.prototype.unschedule.call({}, function () {})", "js_CCNode_unschedule"},
      {"sched.scheduleCallbackForTarget(1, function () {})", "js_CCScheduler_scheduleCallbackForTarget"},
      {"cc.Scheduler.prototype.isTargetPaused.call({}, {})", "js_engine2d_CCScheduler_isTargetPaused"},
  };
  evalValue("var node = new cc.Node(); var sched = cc.director.getScheduler();");
  for (const Case& c : cases) {
    engine2d::LogCapture log;
    const unsigned long long before = scripthost::lastBindingError().serial;
    std::string guarded = std::string("try { ") + c.call + "; 'passed' } catch (e) { 'raised' }";
    EXPECT_EQ(evalString(guarded.c_str()), "raised") << c.call;
    const scripthost::BindingErrorRecord& record = scripthost::lastBindingError();
    EXPECT_NE(record.serial, before) << c.call;
    EXPECT_EQ(record.file, "manual/core/jsb_core_manual") << c.call;
    EXPECT_EQ(record.function, c.function) << c.call;
    EXPECT_EQ(log.count(), 0u) << log.text();
  }
}

// Schedules and delegates made under one context never call into the next.
TEST_F(EventsTest, SchedulesGoWithTheContext) {
  evalValue(
      "var sched = cc.director.getScheduler(); var obj = {};"
      "sched.scheduleCallbackForTarget(obj, function () {});"
      "sched.schedule(function () {}, obj, 0, 1000, 0, false, 'key');"
      "var node = new cc.Node(); scene.addChild(node); node.schedule(function () {});"
      "cc.registerTargetedDelegate(1, false, { onTouchBegan: function () { return true; } });");
  const std::size_t before = director->getScheduler()->scheduleCount();
  EXPECT_GE(before, 3u);
  realm.reset();
  core->startScriptRuntime();
  cx = core->getContext();
  realm.emplace(cx, core->getGlobalObject());
  EXPECT_EQ(JSScheduleWrapper::targetEntryCount(), 0u);
  EXPECT_EQ(JSTouchDelegate::delegateCount(), 0u);
  EXPECT_EQ(director->getScheduler()->scheduleCount(), before - 3);
  frames(2);
  EXPECT_FALSE(JS_IsExceptionPending(cx));
}

}  // namespace
