// Armatures and timelines from scripts: movement and frame callbacks over a small armature played
// by the scheduler, asynchronous loads, layout actions from JSON text, easing parameters,
// collider vertices, animation infos, and the fields of the animation data objects.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "bindings/jsb_engine2d_studio.h"
#include "engine/studio/ActionManagerEx.h"
#include "engine/Log.h"
#include "engine/Director.h"
#include "engine/WorkerPool.h"
#include "engine/studio/ArmatureData.h"
#include "manual/studio/jsb_engine2d_studio_manual.h"
#include "manual/events_test_support.h"
#include "platform/base_tempdir.h"

namespace {

// Two bones; "walk" plays once over 30 frames, "run" loops over 20. At 0.25 s a step the
// timeline advances 15 frames.
const char* const kHero = R"({
  "armatures": [{"name": "hero", "bones": [{"name": "body", "x": 3, "y": 4}, {"name": "arm", "parent": "body"}]}],
  "animations": [{"name": "hero", "movements": [
    {"name": "walk", "duration": 30, "loop": false, "bones": [
      {"name": "body", "frames": [{"index": 0, "event": "lift"}, {"index": 10, "event": "step"}, {"index": 20, "event": "land"}]}]},
    {"name": "run", "duration": 20, "loop": true, "bones": [
      {"name": "arm", "frames": [{"index": 5, "event": "swing"}]}]}]}],
  "textures": [{"name": "body", "width": 10, "height": 20,
    "contours": [[{"x": 0, "y": 0}, {"x": 10, "y": 0}, {"x": 10, "y": 20}]]}]
})";

class StudioTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    register_all_engine2d_studio(cx, global);
    jsb_register_studio_manual(cx, global);
    const std::string hero = dir.write("hero.json", kHero);
    std::string villain = kHero;
    for (std::size_t at = villain.find("\"hero\""); at != std::string::npos; at = villain.find("\"hero\"", at))
      villain.replace(at, 6, "\"villain\"");
    dir.write("villain.json", villain);
    evalValue(("var heroFile = '" + hero + "'; var dir = '" + dir.path() + "';").c_str());
    evalValue(
        "var seen = [];"
        "function message(f) { try { f(); return 'none'; } catch (e) { return String(e.message || e); } }"
        "var manager = ccs.ArmatureDataManager.getInstance(); manager.addArmatureFileInfo(heroFile);"
        "function hero() { var a = ccs.Armature.create('hero'); scene.addChild(a); return a; }");
  }
  void TearDown() override {
    evalValue("scene.removeAllChildren();");
    engine2d::PoolManager::drain();
    studio::ArmatureDataManager::destroyInstance();
    studio::ActionManagerEx::destroyInstance();
    EventsTest::TearDown();
  }
  // Steps the scheduler until the condition holds (or a generous deadline passes).
  bool pumpUntil(const char* condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!evalBool(condition)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frames(1, 0.f);
    }
    return true;
  }
  TempDir dir;
};

struct CallbackRow {
  const char* setup;     // given the armature `a` and its animation `anim`
  const char* movement;  // played
  int steps;
  const char* expected;  // seen entries
};

TEST_F(StudioTest, MovementAndFrameCallbacksFollowTheTimeline) {
  const CallbackRow rows[] = {
      // function and this object: (armature, event type, movement id)
      {"var o = {}; anim.setMovementEventCallFunc(function (arm, type, id) {"
       " seen.push((this === o) + ':' + (arm === a) + ':' + type + ':' + id); }, o);",
       "walk", 3, "true:true:0:walk,true:true:1:walk"},
      // a function alone runs with a null this
      {"anim.setMovementEventCallFunc(function (arm, type, id) { 'use strict'; seen.push(this + ':' + type); });",
       "walk", 2, "null:0,null:1"},
      // a looping movement reports each pass
      {"anim.setMovementEventCallFunc(function (arm, type, id) { seen.push(type + ':' + id); });",
       "run", 3, "0:run,2:run,2:run"},
      // frame events: (bone, event, origin frame, current frame)
      {"anim.setFrameEventCallFunc(function (bone, ev, origin, current) {"
       " seen.push(bone.getName() + ':' + ev + ':' + origin + ':' + current + ':' + (bone === a.getBone(bone.getName()))); });",
       "walk", 3, "body:lift:0:0:true,body:step:10:15:true,body:land:20:30:true"},
      {"anim.setFrameEventCallFunc(function (bone, ev) { seen.push(ev); });", "run", 3, "swing,swing,swing"},
      // null clears the callback
      {"anim.setFrameEventCallFunc(function (bone, ev) { seen.push(ev); }); anim.setFrameEventCallFunc(null);"
       "anim.setMovementEventCallFunc(function () { seen.push('m'); }); anim.setMovementEventCallFunc(null, {}, 3);",
       "walk", 3, ""},
      // a second registration replaces the first
      {"anim.setFrameEventCallFunc(function (b, ev) { seen.push('f:' + ev); });"
       "anim.setFrameEventCallFunc(function (b, ev) { seen.push('g:' + ev); });",
       "walk", 1, "g:lift,g:step"},
  };
  for (const CallbackRow& row : rows) {
    SCOPED_TRACE(row.setup);
    evalValue("seen = []; var a = hero(); var anim = a.getAnimation();");
    evalValue(row.setup);
    evalValue((std::string("anim.play('") + row.movement + "');").c_str());
    frames(row.steps);
    EXPECT_EQ(evalString("seen.join()"), row.expected);
    evalValue("a.removeFromParent();");
  }
}

// A callback that replaces itself while more events of the same frame wait: the old wrapper
// lives until the engine is done with it, and the rest of the frame goes to the new function.
TEST_F(StudioTest, ACallbackThatReplacesItselfStaysValid) {
  evalValue("var a = hero(); var anim = a.getAnimation();"
            "anim.setMovementEventCallFunc(function (arm, type) { seen.push('f' + type);"
            "  anim.setMovementEventCallFunc(function (arm, type) { seen.push('g' + type); }); });"
            "anim.setSpeedScale(3); anim.play('walk');");  // START and COMPLETE in one step
  engine2d::PoolManager::drain();
  EXPECT_EQ(JSArmatureWrapper::liveCount(), 1u);
  frames(1);
  shrinkingGC();
  EXPECT_EQ(evalString("seen.join()"), "f0,g1");
  EXPECT_EQ(JSArmatureWrapper::liveCount(), 1u);  // only the replacement is left
  evalValue("a.removeFromParent(); a = anim = null;");
  frames(1);
  shrinkingGC();
  EXPECT_EQ(JSArmatureWrapper::liveCount(), 0u);
}

TEST_F(StudioTest, CallbackNativesRefuseBadCallsAndForeignThis) {
  evalValue("var a = hero(); var anim = a.getAnimation();");
  EXPECT_EQ(evalString("message(function () { anim.setMovementEventCallFunc(); })"), "Invalid number of arguments");
  EXPECT_EQ(evalString("message(function () { anim.setFrameEventCallFunc(function () {}, {}, 3); })"),
            "Invalid number of arguments");
  EXPECT_EQ(evalString("message(function () { anim.setFrameEventCallFunc.call(a, function () {}); })"),
            "Invalid Native Object");
  EXPECT_EQ(evalString("message(function () { manager.addArmatureFileInfoAsync(heroFile, function () {}, {}, 1); })"),
            "Invalid number of arguments");
  EXPECT_EQ(evalString("message(function () { manager.addArmatureFileInfoAsync.call(anim, heroFile, function () {}, {}); })"),
            "Invalid Native Object");
  EXPECT_EQ(JSArmatureWrapper::liveCount(), 0u);
}

// The load retains its target until its progress call, across pool drains and GCs.
TEST_F(StudioTest, AsyncLoadsReportProgressToTheirKeptTargets) {
  evalValue("var got = [];"
            "manager.addArmatureFileInfoAsync(dir + '/villain.json', function (p) { got.push(this.name + ':' + p); },"
            "  {name: 'one'});"
            "manager.addArmatureFileInfoAsync('x.png', 'x.plist', dir + '/missing.json',"
            "  function (p) { got.push(this.name + ':' + p); }, {name: 'two'});");
  engine2d::PoolManager::drain();
  shrinkingGC();
  EXPECT_EQ(JSArmatureWrapper::liveCount(), 2u);
  ASSERT_TRUE(pumpUntil("got.length == 2"));
  // Each load reports the share of queued loads done when it finished.
  EXPECT_EQ(evalString("got.map(function (g) { return g.split(':')[1]; }).join()"), "0.5,1");
  EXPECT_EQ(evalString("got.map(function (g) { return g.split(':')[0]; }).sort().join()"), "one,two");
  EXPECT_TRUE(evalBool("manager.getAnimationData('villain') !== null && ccs.Armature.create('villain').getBone('arm') !== null"));
  engine2d::PoolManager::drain();
  EXPECT_EQ(JSArmatureWrapper::liveCount(), 0u);
}

// Thread stacks the process still maps: a thread that ended without a join keeps its stack.
std::size_t mappedRegions() {
  std::ifstream maps("/proc/self/maps");
  std::size_t lines = 0;
  for (std::string line; std::getline(maps, line);) ++lines;
  return lines;
}

// Loads a frame for many frames: the worker pool's few threads serve them all, so no stack of an
// ended thread stays behind (each load once left one, until the process ran out of them and ended
// in std::terminate).
TEST_F(StudioTest, ManyAsyncLoadsLeaveNoThreadBehind) {
  studio::ArmatureDataManager* native = studio::ArmatureDataManager::getInstance();
  evalValue("var done = 0; function load() { for (var i = 0; i < 5; i++)"
            " manager.addArmatureFileInfoAsync(heroFile, function () { done++; }, {}); }");
  evalValue("load()");
  ASSERT_TRUE(pumpUntil("done == 5"));  // the first thread's own mappings are made
  const std::size_t before = mappedRegions();
  constexpr int kFrames = 200;
  for (int frame = 0; frame < kFrames; ++frame) {
    evalValue("load()");
    frames(1, 0.f);
  }
  ASSERT_TRUE(pumpUntil("done == 5 * 201"));
  EXPECT_EQ(native->pendingAsyncLoads(), 0);
  engine2d::WorkerPool* pool = engine2d::Director::getInstance()->getWorkerPool();
  EXPECT_LE(pool->threadCount(), pool->limits().threads);
  // A thousand loads; an ended thread left unjoined keeps two regions (stack and guard).
  EXPECT_LT(mappedRegions(), before + 100) << before;
  engine2d::PoolManager::drain();
  EXPECT_EQ(JSArmatureWrapper::liveCount(), 0u);
}

// A restart ends the loads its runtime started: the worker pool is joined at once, their targets
// are let go on the engine thread without a call, and a load of the next runtime counts afresh.
TEST_F(StudioTest, ARestartEndsTheLoadsOfItsRuntime) {
  studio::ArmatureDataManager* native = studio::ArmatureDataManager::getInstance();
  evalValue("var got = []; for (var i = 0; i < 200; i++)"
            " manager.addArmatureFileInfoAsync(heroFile, function (p) { got.push(p); }, {});");
  engine2d::PoolManager::drain();
  EXPECT_EQ(JSArmatureWrapper::liveCount(), 200u);
  EXPECT_EQ(native->pendingAsyncLoads(), 200);

  realm.reset();
  scripthost::hooks().relaunch = [this] {
    core->addRegistrationCallback(register_all_engine2d);
    core->addRegistrationCallback(jsb_register_core_manual);
    core->startScriptRuntime();
  };
  const auto start = std::chrono::steady_clock::now();
  core->restartVM();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  scripthost::hooks().relaunch = nullptr;
  cx = core->getContext();
  ASSERT_NE(cx, nullptr);
  realm.emplace(cx, core->getGlobalObject());
  EXPECT_EQ(engine2d::Director::getInstance()->getWorkerPool()->threadCount(), 0u);
  EXPECT_EQ(native->pendingAsyncLoads(), 0);
  EXPECT_EQ(JSArmatureWrapper::liveCount(), 0u);

  JS::RootedObject global(cx, core->getGlobalObject());
  register_all_engine2d_studio(cx, global);
  jsb_register_studio_manual(cx, global);
  evalValue(("var dir = '" + dir.path() + "'; var scene = cc.Scene.create(); cc.director.replaceScene(scene);"
             "var manager = ccs.ArmatureDataManager.getInstance(); var got = [];"
             "manager.addArmatureFileInfoAsync(dir + '/villain.json', function (p) { got.push(p); }, {});")
                .c_str());
  director->mainLoop();
  ASSERT_TRUE(pumpUntil("got.length == 1"));
  frames(20, 0.f);  // the loads of the old runtime are gone for good
  EXPECT_EQ(evalString("got.join()"), "1");
}

// A pool thread that cannot start (no address space left for its stack) fails the load as an
// unreadable file does, with a log line: the progress still comes, and the client goes on. In a
// child process whose address space is capped just above what it uses; the sanitizers' own
// reservations do not fit under such a cap.
TEST(ArmatureLoaderThread, AThreadThatCannotStartFailsTheLoadInsteadOfEndingTheClient) {
#if defined(CC_SANITIZE) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the cap leaves";
#else
  struct Target : engine2d::Ref {
    float progress = -1.f;
    void onProgress(float percent) { progress = percent; }
  };
  TempDir dir;
  const std::string file = dir.write("hero.json", kHero);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    engine2d::LogCapture log;
    auto* target = new Target();
    std::size_t used = 0;
    {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) used = std::stoul(line.substr(7)) * 1024;
    }
    // Room for the calls below, not for an 8 MiB thread stack.
    rlimit cap{used + (2u << 20), used + (2u << 20)};
    if (used == 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(2);
    studio::ArmatureDataManager::getInstance()->addArmatureFileInfoAsync(
        file, target, engine2d::scheduleSelector(&Target::onProgress));
    for (int frame = 0; frame < 10 && target->progress < 0.f; ++frame)
      engine2d::Director::getInstance()->getScheduler()->update(0.016f);
    const bool said = log.contains("WorkerPool: a thread could not start") &&
                      log.contains("ArmatureDataManager: cannot load " + file + ": the worker pool refused the load");
    ::_exit(target->progress == 1.f && said ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(StudioTest, LayoutActionsTakeOnlyWellFormedJson) {
  evalValue("var am = ccs.ActionManager.getInstance(); var root = cc.Node.create();"
            "var good = '{\"actionlist\": [{\"name\": \"show\", \"loop\": true}, {\"name\": \"hide\", \"unittime\": 0.5}]}';");
  EXPECT_EQ(evalString("am.initWithDictionaryEx('ui.json', good, root); am.getActionCount('ui.json') + ':' +"
                       "am.getActionByName('ui.json', 'show').getLoop() + ':' + am.getActionByName('ui.json', 'hide').getUnitTime()"
                       "+ ':' + (am.getActionByName('ui.json', 'show').getActionNode() === root)"),
            "2:true:0.5:true");
  const std::string prefix = "js_engine2d_studio_ActionManagerEx_initWithDictionaryEx : ";
  struct Row {
    const char* call;
    std::string expected;
  };
  const Row rows[] = {
      {"am.initWithDictionaryEx('ui.json', '{\"actionlist\": [', root)", prefix + "Error processing arguments"},
      {"am.initWithDictionaryEx('ui.json', good, 5)", prefix + "Error processing arguments"},
      {"am.initWithDictionaryEx('ui.json', good, {})", "Invalid Native Object"},
      {"am.initWithDictionaryEx('ui.json', {}, root)", prefix + "Error processing arguments"},
      {"am.initWithDictionaryEx('ui.json', good)", prefix + "wrong number of arguments: 2, was expecting 3"},
      {"am.initWithDictionaryEx.call(root, 'ui.json', good, root)", prefix + "Invalid Native Object"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(evalString(("message(function () { " + std::string(row.call) + "; })").c_str()), row.expected)
        << row.call;
  }
  EXPECT_EQ(evalInt("am.getActionCount('ui.json')"), 2);  // nothing above reached the engine
  EXPECT_EQ(evalString("am.initWithDictionaryEx('ui.json', '[1, 2]', root); String(am.getActionCount('ui.json'))"), "0");
}

TEST_F(StudioTest, FramesCollidersAndAnimationInfosCrossAsArrays) {
  struct Row {
    const char* source;
    const char* expected;
  };
  const Row rows[] = {
      {"var f = ccs.Frame.create(); JSON.stringify(f.getEasingParams())", "[]"},
      {"f.setEasingParams([0.25, '0.5', 1, 2]); f.getEasingParams().join()", "0.25,0.5,1,2"},
      {"message(function () { f.getEasingParams(1); })", "wrong number of arguments: 1, was expecting 0"},
      {"message(function () { f.setEasingParams(); })", "wrong number of arguments: 0, was expecting 1"},
      {"message(function () { f.setEasingParams.call(cc.Node.create(), []); })", "Invalid Native Object"},
      {"f.getEasingParams().join()", "0.25,0.5,1,2"},
      {"var t = ccs.ActionTimeline.create(); var n = cc.Node.create(); scene.addChild(n); n.runAction(t);"
       "t.addAnimationInfo({name: 'run', startIndex: 2.9, endIndex: 10});"
       "var i = t.getAnimationInfo('run'); [i.name, i.startIndex, i.endIndex].join()", "run,2,10"},
      {"t.addAnimationInfo({name: 'far', startIndex: -Infinity, endIndex: 1e12}); var i = t.getAnimationInfo('far');"
       "[i.startIndex, i.endIndex].join()", "-2147483648,-2147483648"},
      {"message(function () { t.addAnimationInfo({name: 'bad', startIndex: 'x', endIndex: 1}); })",
       "Error processing arguments"},
      {"message(function () { t.addAnimationInfo({startIndex: 1, endIndex: 2}); })", "Error processing arguments"},
      {"t.IsAnimationInfoExists('bad') + ':' + Object.keys(t.getAnimationInfo('run')).join()",
       "false:name,startIndex,endIndex"},
      {"var a = hero(); var body = a.getBone('body').getColliderBodies()[0];"
       "JSON.stringify(body.getCalculatedVertexList())", "[{\"x\":0,\"y\":0},{\"x\":10,\"y\":0},{\"x\":10,\"y\":20}]"},
      {"message(function () { body.getCalculatedVertexList(1); })", "wrong number of arguments: 1, was expecting 0"},
  };
  for (const Row& row : rows) EXPECT_EQ(evalString(row.source), row.expected) << row.source;
  // A non-array raises a catchable error naming the native and keeps the parameters.
  for (const char* value : {"5", "'x'", "{}", "{length: 2}", "null", "new Proxy({}, {})"})
    EXPECT_EQ(evalString((std::string("message(function () { f.setEasingParams(") + value + "); })").c_str()),
              "js_engine2d_studio_Frame_setEasingParams : Error processing arguments")
        << value;
  EXPECT_EQ(evalString("f.getEasingParams().join()"), "0.25,0.5,1,2");
  // After a frame the collider follows its bone (at 3, 4).
  frames(1);
  EXPECT_EQ(evalString("JSON.stringify(body.getCalculatedVertexList()[2])"), "{\"x\":13,\"y\":24}");
  // The timeline plays a named range on its node.
  evalValue("t.play('run', false);");
  frames(1, 0.05f);
  EXPECT_EQ(evalInt("t.getCurrentFrame()"), 5);
  frames(2);
  EXPECT_EQ(evalString("t.getCurrentFrame() + ':' + t.isPlaying()"), "10:false");
}

// Every field of the data objects, read and written through the prototypes' accessors.
TEST_F(StudioTest, DataFieldsReadAndWriteTheNativeObjects) {
  evalValue("var bd = ccs.BaseData.create(), md = ccs.MovementData.create(), ad = ccs.AnimationData.create(),"
            "  cd = ccs.ContourData.create(), td = ccs.TextureData.create();"
            "function roundTrip(o, p, v) { o[p] = v; return String(o[p]); }");
  struct Row {
    const char* object;
    const char* property;
    const char* value;
    const char* expected;
  };
  const Row rows[] = {
      {"bd", "x", "3", "3"},           {"bd", "x", "2.75", "2.75"},   {"bd", "y", "-1.5", "-1.5"},
      {"bd", "zOrder", "7.9", "7"},    {"bd", "zOrder", "-7.9", "-7"}, {"bd", "zOrder", "NaN", "-2147483648"},
      {"bd", "zOrder", "Infinity", "-2147483648"}, {"bd", "skewX", "1e40", "Infinity"},
      {"bd", "skewY", "'4'", "4"},     {"bd", "scaleX", "0.5", "0.5"}, {"bd", "scaleY", "2", "2"},
      {"bd", "tweenRotate", "0.1", "0.10000000149011612"},
      {"bd", "isUseColorInfo", "true", "true"}, {"bd", "isUseColorInfo", "1", "false"},
      {"bd", "a", "128", "128"},       {"bd", "r", "1", "1"},          {"bd", "g", "2.5", "2"},
      {"bd", "b", "3e9", "-2147483648"},
      {"ad", "name", "'hero'", "hero"}, {"ad", "name", "12", "12"},
      {"md", "name", "'walk'", "walk"}, {"md", "duration", "30", "30"}, {"md", "scale", "1.5", "1.5"},
      {"md", "durationTo", "4", "4"},  {"md", "durationTween", "5", "5"}, {"md", "loop", "true", "true"},
      {"md", "loop", "false", "false"}, {"md", "tweenEasing", "-3", "-3"},
      {"td", "name", "'body'", "body"}, {"td", "width", "10", "10"},   {"td", "height", "20.5", "20.5"},
      {"td", "pivotX", "0.25", "0.25"}, {"td", "pivotY", "1", "1"},
  };
  for (const Row& row : rows) {
    const std::string source = std::string("roundTrip(") + row.object + ", '" + row.property + "', " + row.value + ")";
    EXPECT_EQ(evalString(source.c_str()), row.expected) << source;
  }
  // A write goes to its own field only.
  EXPECT_EQ(evalString("bd.y = 9; bd.zOrder = 7; [bd.x, bd.y, bd.zOrder].join()"), "2.75,9,7");
  EXPECT_EQ(evalString("var d = Object.getOwnPropertyDescriptor(ccs.MovementData.prototype, 'loop');"
                       "d.enumerable + ':' + d.configurable + ':' + typeof d.get + ':' + typeof d.set + ':' +"
                       "Object.getOwnPropertyNames(md).length"),
            "true:false:function:function:0");

  struct Message {
    const char* source;
    const char* expected;
  };
  const Message messages[] = {
      {"message(function () { ad.name = {}; })", "js_set_AnimationData_name : Error processing arguments"},
      {"message(function () { ad.movementNames = 5; })",
       "js_set_AnimationData_movementNames : Error processing arguments."},
      {"message(function () { ad.movementDataDic = 5; })",
       "js_set_AnimationData_movementDataDic: the js value is not an object."},
      {"message(function () { ad.movementDataDic = {walk: 5}; })",
       "js_set_AnimationData_movementDataDic : Error processing arguments."},
      {"message(function () { ad.movementDataDic = {walk: bd}; })",
       "js_set_AnimationData_movementDataDic : Invalid Native Object."},
      {"message(function () { td.contourDataList = [cd, 3]; })",
       "js_set_TextureData_contourDataList : Error processing arguments"},
      {"message(function () { td.contourDataList = [cd, bd]; })", "Invalid Native Object"},
      {"message(function () { return ccs.BaseData.prototype.x; })", "js_get_BaseData_x : Invalid native object."},
      {"message(function () { ccs.ContourData.prototype.vertextList = []; })",
       "js_set_ContourData_vertexList : Invalid native object."},
      // another class's object behind the property: the type check refuses it
      {"message(function () { return Object.getOwnPropertyDescriptor(ccs.BaseData.prototype, 'zOrder').get.call(md); })",
       "js_get_BaseData_zOrder : Invalid native object."},
  };
  for (const Message& m : messages) EXPECT_EQ(evalString(m.source), m.expected) << m.source;

  // Containers.
  evalValue("var m1 = ccs.MovementData.create(), m2 = ccs.MovementData.create(); m1.name = 'walk'; m2.name = 'run';");
  EXPECT_EQ(evalString("ad.movementNames = ['walk', 'run']; ad.movementNames.join()"), "walk,run");
  EXPECT_EQ(evalString("ad.movementDataDic = {walk: m1, run: m2}; var d = ad.movementDataDic;"
                       "Object.keys(d).sort().join() + ':' + (d.walk === m1) + ':' + (d.run === m2) + ':' +"
                       "ad.getMovementCount()"),
            "run,walk:true:true:2");
  JS::RootedValue ignored(cx);
  EXPECT_FALSE(eval("ad.movementDataDic = null; ad.movementDataDic = undefined; ad.movementDataDic = {walk: 5};", &ignored));
  JS_ClearPendingException(cx);
  EXPECT_EQ(evalString("Object.keys(ad.movementDataDic).sort().join()"), "run,walk");  // unchanged by the failures
  // A movement named "__proto__" is an own property, not the prototype of the answer.
  EXPECT_EQ(evalString("var p = ccs.MovementData.create(); p.name = '__proto__'; ad.addMovement(p);"
                       "var d = ad.movementDataDic; (Object.getPrototypeOf(d) === Object.prototype) + ':' +"
                       "(Object.getOwnPropertyDescriptor(d, '__proto__').value === p)"),
            "true:true");
  EXPECT_EQ(evalString("cd.vertextList = [{x: 1, y: 2}, 5, {x: 3, y: 4}]; JSON.stringify(cd.vertextList)"),
            "[{\"x\":1,\"y\":2},{\"x\":3,\"y\":4}]");
  // Not an array: a catchable error naming the setter, and the list stays.
  for (const char* value : {"7", "'ab'", "{length: 1, 0: {x: 1, y: 1}}", "null"}) {
    EXPECT_EQ(evalString((std::string("message(function () { cd.vertextList = ") + value + "; })").c_str()),
              "js_set_ContourData_vertexList : Error processing arguments")
        << value;
    EXPECT_EQ(evalString((std::string("message(function () { td.contourDataList = ") + value + "; })").c_str()),
              "js_set_TextureData_contourDataList : Error processing arguments")
        << value;
  }
  EXPECT_EQ(evalInt("cd.vertextList.length"), 2);
  EXPECT_EQ(evalString("var c2 = ccs.ContourData.create(); td.contourDataList = [cd, c2];"
                       "var l = td.contourDataList; l.length + ':' + (l[0] === cd) + ':' + (l[1] === c2)"),
            "2:true:true");
  EXPECT_EQ(evalString("message(function () { td.contourDataList = [c2, 3]; }) + ':' + td.contourDataList.length + ':' +"
                       "(td.contourDataList[0] === cd)"),
            "js_set_TextureData_contourDataList : Error processing arguments:2:true");
  // The containers keep their elements alive after the scripts let them go.
  evalValue("manager.addAnimationData('kept', ad); manager.addTextureData('kept', td); m1 = m2 = c2 = null;");
  engine2d::PoolManager::drain();
  shrinkingGC();
  EXPECT_EQ(evalString("ad.movementDataDic.walk.name + ':' + td.contourDataList[1].vertextList.length"), "walk:0");
  // A released native: the object stays, its fields are gone.
  evalValue("var lone = ccs.BaseData.create();");
  engine2d::PoolManager::drain();
  EXPECT_EQ(evalString("message(function () { return lone.x; })"), "js_get_BaseData_x : Invalid native object.");
}

}  // namespace
