// The core registration from scripts: every definition on its owner with its length and
// attributes, cc.math and console, cc.EventKeyboard, the touch list of cc.EventTouch,
// garbageCollect and retain/release.
#include <set>
#include <sstream>

#include "bindings/jsb_engine2d_renderer.h"
#include "engine/Event.h"
#include "engine/Log.h"
#include "engine/Touch.h"
#include "manual/core/jsb_core_manual.h"
#include "manual/core_natives_test_support.h"

namespace {

// With the drawing classes bound, as the client binds them, every row has its owner.
class RegistrationTest : public CoreNativesTest {
 protected:
  // The drawing classes are bound before the base SetUp runs the registration, so every owner
  // named in kRows exists when its definitions are made.
  void SetUp() override {
    jsb::useDrawingClasses();
    CoreNativesTest::SetUp();
  }
};

// Owner, name, length, attributes (5 enumerable and permanent, 6 read-only and permanent,
// 4 permanent only), one line per definition in the order they are made.
const char* kRows = R"(
[['cc.PlistParser','getInstance',0,6],['cc.PlistParser.prototype','parse',1,6],
 ['cc.Label','createWithTTF',4,6],['cc.Label.prototype','setTTFConfig',1,5],
 ['cc.NodeGrid.prototype','setGrid',1,5],
 ['cc.Node.prototype','retain',0,5],['cc.Node.prototype','release',0,5],
 ['cc.Node.prototype','onEnter',0,5],['cc.Node.prototype','onExit',0,5],
 ['cc.Node.prototype','onEnterTransitionDidFinish',0,5],['cc.Node.prototype','onExitTransitionDidStart',0,5],
 ['cc.Node.prototype','schedule',1,5],['cc.Node.prototype','scheduleOnce',1,5],
 ['cc.Node.prototype','scheduleUpdateWithPriority',1,5],['cc.Node.prototype','unscheduleUpdate',0,5],
 ['cc.Node.prototype','scheduleUpdate',0,5],['cc.Node.prototype','unschedule',1,5],
 ['cc.Node.prototype','unscheduleAllCallbacks',0,5],['cc.Node.prototype','setPosition',1,5],
 ['cc.Node.prototype','setContentSize',1,5],['cc.Node.prototype','setAnchorPoint',1,5],
 ['cc.Node.prototype','setColor',1,5],['cc.Node.prototype','pause',0,5],['cc.Node.prototype','resume',0,5],
 ['cc.Node.prototype','convertToWorldSpace',0,5],['cc.Node.prototype','convertToWorldSpaceAR',0,5],
 ['cc.Node.prototype','setAdditionalTransform',1,5],
 ['cc.EventListener.prototype','retain',0,5],['cc.EventListener.prototype','release',0,5],
 ['cc.Touch.prototype','retain',0,5],['cc.Touch.prototype','release',0,5],
 ['cc.EventTouch.prototype','getTouches',0,5],['cc.EventTouch.prototype','setTouches',0,5],
 ['cc.GLProgram.prototype','retain',0,5],['cc.GLProgram.prototype','release',0,5],
 ['cc.GLProgram.prototype','setUniformLocationF32',1,5],['cc.GLProgram.prototype','getProgram',1,5],
 ['cc.GLProgramState.prototype','setVertexAttribPointer',6,5],['cc.GLProgramState.prototype','setUniformVec4',2,5],
 ['cc.Component.prototype','onEnter',0,5],['cc.Component.prototype','onExit',0,5],
 ['cc.Scheduler.prototype','retain',0,5],['cc.Scheduler.prototype','release',0,5],
 ['cc.Scheduler.prototype','resumeTarget',1,5],['cc.Scheduler.prototype','pauseTarget',1,5],
 ['cc.Scheduler.prototype','scheduleUpdateForTarget',1,5],['cc.Scheduler.prototype','unscheduleUpdate',1,5],
 ['cc.Scheduler.prototype','schedule',2,5],['cc.Scheduler.prototype','scheduleCallbackForTarget',2,5],
 ['cc.Scheduler.prototype','unschedule',2,5],['cc.Scheduler.prototype','unscheduleCallbackForTarget',2,5],
 ['cc.Scheduler.prototype','unscheduleAllForTarget',1,5],['cc.Scheduler.prototype','unscheduleAllCallbacks',1,5],
 ['cc.Scheduler.prototype','unscheduleAllCallbacksWithMinPriority',1,5],['cc.Scheduler.prototype','isTargetPaused',1,5],
 ['cc.ActionManager.prototype','retain',0,5],['cc.ActionManager.prototype','release',0,5],
 ['cc.TMXLayer.prototype','getTileFlagsAt',2,5],
 ['cc.DrawNode.prototype','drawPoly',4,5],['cc.Texture2D.prototype','setTexParameters',4,5],
 ['cc.Menu.prototype','alignItemsInRows',1,5],['cc.Menu.prototype','alignItemsInColumns',1,5],
 ['cc.Layer.prototype','init',0,5],
 ['cc.FileUtils.prototype','setSearchResolutionsOrder',1,4],['cc.FileUtils.prototype','setSearchPaths',1,4],
 ['cc.FileUtils.prototype','getSearchPaths',0,4],['cc.FileUtils.prototype','getSearchResolutionsOrder',0,4],
 ['cc.FileUtils.prototype','createDictionaryWithContentsOfFile',1,5],['cc.FileUtils.prototype','getDataFromFile',1,5],
 ['cc.EventListenerTouchOneByOne','create',0,6],['cc.EventListenerTouchAllAtOnce','create',0,6],
 ['cc.EventListenerMouse','create',0,6],['cc.EventListenerKeyboard','create',0,6],
 ['cc.EventListenerFocus','create',0,6],
 ['cc.BezierBy','create',2,6],['cc.BezierBy.prototype','initWithDuration',2,5],
 ['cc.BezierTo','create',2,6],['cc.BezierTo.prototype','initWithDuration',2,5],
 ['cc.CardinalSplineBy','create',2,6],['cc.CardinalSplineTo','create',2,6],
 ['cc.CardinalSplineTo.prototype','initWithDuration',3,5],
 ['cc.CatmullRomBy','create',2,6],['cc.CatmullRomBy.prototype','initWithDuration',2,5],
 ['cc.CatmullRomTo','create',2,6],['cc.CatmullRomTo.prototype','initWithDuration',2,5],
 ['cc.Sprite.prototype','textureLoaded',0,5],['cc.SpriteBatchNode.prototype','getDescendants',0,5],
 ['cc.Action.prototype','retain',0,5],['cc.Action.prototype','release',0,5],
 ['cc.Animation.prototype','retain',0,5],['cc.Animation.prototype','release',0,5],
 ['cc.SpriteFrame.prototype','retain',0,5],['cc.SpriteFrame.prototype','release',0,5],
 ['cc.MenuItem.prototype','setCallback',2,5],
 ['cc.TMXLayer.prototype','getTileFlagsAt',2,5],['cc.TMXLayer.prototype','getTiles',0,5],
 ['cc.ActionInterval.prototype','repeat',1,5],['cc.ActionInterval.prototype','repeatForever',0,5],
 ['cc.ActionInterval.prototype','_speed',1,5],['cc.ActionInterval.prototype','easing',0,5],
 ['cc.RenderTexture.prototype','saveToFile',4,5],
 ['cc.Menu','_create',0,6],['cc.MenuItem','create',1,6],['cc.MenuItemSprite','create',1,6],
 ['cc.MenuItemLabel','create',1,6],['cc.MenuItemAtlasFont','create',1,6],['cc.MenuItemFont','create',1,6],
 ['cc.MenuItemToggle','_create',1,6],
 ['cc.Sequence','create',0,6],['cc.Spawn','create',0,6],
 ['cc.Scene.prototype','init',0,5],['cc.LayerMultiplex','create',0,6],
 ['cc.CallFunc','create',1,6],['cc.CallFunc.prototype','initWithFunction',1,5],
 ['cc.GLProgram','create',1,6],['cc.GLProgram','createWithString',1,6],
 ['this','garbageCollect',1,6],
 ['cc.Camera.prototype','unproject',1,5],['cc.Camera.prototype','isVisibleInFrustum',1,5],
 ['cc.ClippingNode.prototype','init',0,5],
 ['cc','glEnableVertexAttribs',1,6],['cc','pAdd',1,6],['cc','pDistanceSQ',1,6],['cc','pDistance',1,6],
 ['cc','pSub',0,6],['cc','pNeg',0,6],['cc','pMult',0,6],['cc','pMidpoint',0,6],['cc','pDot',0,6],
 ['cc','pCross',0,6],['cc','pPerp',0,6],['cc','pRPerp',0,6],['cc','pProject',0,6],['cc','pRotate',0,6],
 ['cc','pNormalize',0,6],['cc','pClamp',2,6],['cc','pLengthSQ',1,6],['cc','pLength',1,6],
 ['cc','registerTargetedDelegate',1,6],['cc','registerStandardDelegate',1,6],['cc','unregisterTouchDelegate',1,6],
 ['cc.math','obbGetCorners',1,6],['cc.math','obbIntersectsObb',1,6],['cc.math','rayIntersectsObb',1,6],
 ['cc.math','mat4CreateTranslation',1,6],['cc.math','mat4CreateRotation',1,6],['cc.math','mat4Multiply',2,6],
 ['cc.math','mat4MultiplyVec3',2,6],['cc.math','quatMultiply',2,6],
 ['console','log',1,6]]
)";

// Every row lands on its owner with its length and attributes.
TEST_F(RegistrationTest, EveryDefinitionOnItsOwnerWithLengthAndAttributes) {
  // The native count and the script's row count both have to be 150; kRows lists
  // cc.TMXLayer.prototype.getTileFlagsAt twice because it is defined twice.
  EXPECT_EQ(jsb_core_manual_definition_count(), 150u);
  // The script walks each owner's dotted path from globalThis, with 'this' standing for the global
  // itself, and an owner it cannot reach goes into `missing` under its name without '.prototype'.
  // It then packs the descriptor into the same code as the rows: enumerable gives 1, not writable
  // 2, not configurable 4. A writable, enumerable, permanent function gives 1|0|4 = 5. The result
  // reads "rows|bad|missing".
  const std::string check = std::string("var rows = ") + kRows + R"(;
    var bad = [], missing = {};
    rows.forEach(function (r) {
      var owner = r[0] === 'this' ? globalThis : r[0].split('.').reduce(function (o, k) {
        return o === undefined ? undefined : o[k];
      }, globalThis);
      if (owner === undefined) { missing[r[0].replace('.prototype', '')] = true; return; }
      var d = Object.getOwnPropertyDescriptor(owner, r[1]);
      if (!d || typeof d.value !== 'function') { bad.push(r[0] + '.' + r[1] + ' absent'); return; }
      var attrs = (d.enumerable ? 1 : 0) | (d.writable ? 0 : 2) | (d.configurable ? 0 : 4);
      if (d.value.length !== r[2] || attrs !== r[3])
        bad.push(r[0] + '.' + r[1] + ' ' + d.value.length + '/' + attrs);
    });
    rows.length + '|' + bad.join(',') + '|' + Object.keys(missing).sort().join(',');
  )";
  // "150||" means all 150 rows were checked, none had a wrong length or wrong attributes, and no
  // owner was missing.
  EXPECT_EQ(evalString(check.c_str()), "150||");
}

TEST_F(RegistrationTest, NamespacesAreReusedAndConsoleLogCounts) {
  EXPECT_TRUE(evalBool("typeof cc.math === 'object' && typeof console === 'object'"));
  // A second run on the same global extends the objects it finds.
  evalValue("cc.math.mine = 1; console.mine = 2;");
  // Running the registration a second time on the same global has to keep cc.math and console and
  // add to them; the markers set just above prove the old objects are still in place.
  JS::RootedObject global(cx, core->getGlobalObject());
  jsb_register_core_manual(cx, global);
  EXPECT_TRUE(evalBool("cc.math.mine === 1 && console.mine === 2 && typeof cc.math.quatMultiply === 'function'"));

  // console.log takes exactly one argument: both two arguments and none are refused with the same
  // message.
  EXPECT_EQ(errorOf("console.log('a', 'b')"), "js_console_log : wrong number of arguments");
  EXPECT_EQ(errorOf("console.log()"), "js_console_log : wrong number of arguments");
  {
    // The capture is scoped so that it holds only this call's output, "5" and its newline.
    engine2d::LogCapture log;
    EXPECT_EQ(errorOf("console.log(5)"), "no error");
    EXPECT_EQ(log.text(), "5\n");
  }
  engine2d::LogCapture log;
  // A Symbol cannot be turned into text, so the argument fails to convert and lastBindingError
  // names the native that raised it.
  EXPECT_EQ(errorOf("console.log(Symbol('s'))"), "js_console_log : Error processing arguments");
  EXPECT_EQ(scripthost::lastBindingError().function, "js_console_log");
  EXPECT_EQ(log.count(), 0u) << log.text();  // the script has the error: nothing is printed
}

TEST_F(RegistrationTest, GarbageCollectAndRetainRelease) {
  // garbageCollect accepts any number of arguments, although its length is 1.
  EXPECT_EQ(errorOf("garbageCollect(); garbageCollect(1, 2)"), "no error");
  engine2d::Node* node = nodeOf("var n = cc.Node.create(); n");
  ASSERT_NE(node, nullptr);
  // The count is compared to its value before the script calls, so references taken at creation do
  // not matter: two retains and one release leave one more than before.
  const unsigned before = node->getReferenceCount();
  evalValue("n.retain(); n.retain(); n.release();");
  EXPECT_EQ(node->getReferenceCount(), before + 1);
  // This gives back the one retain still held, so the node ends with the count it had at the
  // start.
  evalValue("n.release();");
  // The retain and release messages end with a full stop, unlike the textureLoaded and
  // getDescendants messages.
  EXPECT_EQ(errorOf("cc.Node.prototype.retain.call({})"), "Invalid Native Object.");
  EXPECT_EQ(errorOf("cc.Scheduler.prototype.release.call(5)"), "Invalid Native Object.");
}

// A script's release gives back only what that script retained: the references of a parent, a
// running action or the director stay, so the object is still there for its owner.
TEST_F(RegistrationTest, ReleaseWithoutRetainLeavesTheOwnersReference) {
  // Each row makes `o` with a different owner: a parent node, a node running the action, and the
  // director for the scheduler and the action manager.
  struct Row {
    const char* setup;  // makes `o`, owned by the engine once the pool drains
    const char* owned;  // true while the owner still reaches o
  };
  const Row rows[] = {
      {"var p = new cc.Node(); scene.addChild(p); var o = new cc.Node(); p.addChild(o);",
       "p.getChildrenCount() === 1 && p.getChildren()[0] === o && o.getParent() === p"},
      {"var t = new cc.Node(); scene.addChild(t); var o = cc.MoveBy.create(50, {x: 1, y: 1}); t.runAction(o);",
       "t.getNumberOfRunningActions() === 1"},
      {"var o = cc.director.getScheduler();", "o === cc.director.getScheduler()"},
      {"var o = cc.director.getActionManager();", "o.getNumberOfRunningActions() >= 0"},
  };
  for (const Row& row : rows) {
    evalValue(row.setup);
    // Draining the pool drops the references taken at creation, so the owner's reference is the
    // only one left to protect.
    engine2d::PoolManager::drain();
    JS::RootedValue o(cx, evalValue("o"));
    // The native is looked up again after the releases, to show the wrapper still points at the
    // same object and that it was not freed.
    engine2d::Ref* native = jsb::nativeOf<engine2d::Ref>(&o.toObject());
    ASSERT_NE(native, nullptr) << row.setup;
    const unsigned before = native->getReferenceCount();
    // Unmatched: ignored. Matched: undone, then the extra one ignored again.
    EXPECT_EQ(errorOf("o.release(); o.release();"), "no error") << row.setup;
    ASSERT_EQ(jsb::nativeOf<engine2d::Ref>(&o.toObject()), native) << row.setup;
    EXPECT_EQ(native->getReferenceCount(), before) << row.setup;
    // The two retains are matched by the first two releases; the third finds nothing the script
    // retained and is ignored, so the count returns to `before`.
    EXPECT_EQ(errorOf("o.retain(); o.retain(); o.release(); o.release(); o.release();"), "no error") << row.setup;
    EXPECT_EQ(native->getReferenceCount(), before) << row.setup;
    // The owner still reaches `o` afterwards, so the releases did not take away its reference.
    EXPECT_TRUE(evalBool(row.owned)) << row.setup;
  }
  // This detaches the parent and the action target that the rows added to the scene and clears the
  // globals that still point at them.
  evalValue("p.removeFromParent(); t.stopAllActions(); t.removeFromParent(); p = t = o = null;");
}

// The lifecycle natives raise their message, with its full stop, for a `this` without a native of
// their class.
TEST_F(RegistrationTest, LifecycleNativesRefuseOtherThis) {
  // The cases cover a plain object, a scheduler (a native of another class), an object with Node's
  // prototype but no native, a number, and a Node handed to a Component native.
  const char* const calls[] = {
      "cc.Node.prototype.onEnter.call({})",
      "cc.Node.prototype.onExit.call(cc.director.getScheduler())",
      "cc.Node.prototype.onEnterTransitionDidFinish.call(Object.create(cc.Node.prototype))",
      "cc.Node.prototype.onExitTransitionDidStart.call(5)",
      "cc.Component.prototype.onEnter.call(new cc.Node())",
      "cc.Component.prototype.onExit.call({})",
  };
  for (const char* call : calls) EXPECT_EQ(errorOf(call), "Invalid Native Object.") << call;
}

// scheduleUpdate reads the node's "update", which a getter can make run script that frees the node.
TEST_F(RegistrationTest, ScheduleUpdateWhoseUpdateGetterFreesTheNode) {
  // The getter removes every child of p, and after the drain p is v's only owner, so reading
  // `update` frees the node that scheduleUpdate is working on.
  evalValue("var p = new cc.Node(); scene.addChild(p); var v = new cc.Node(); p.addChild(v);"
            "Object.defineProperty(v, 'update', {get: function () { p.removeAllChildren(); return function () {}; }});");
  engine2d::PoolManager::drain();  // p is v's only owner
  // scheduleUpdate checks its native again after reading `update` and refuses the freed node; this
  // message has no full stop.
  EXPECT_EQ(errorOf("v.scheduleUpdate()"), "Invalid Native Object");
  evalValue("p.removeFromParent(); p = v = null;");
}

TEST_F(RegistrationTest, EventKeyboardAsksParseKeyCode) {
  EXPECT_TRUE(evalBool("Object.getPrototypeOf(cc.EventKeyboard.prototype) === cc.Event.prototype"));
  // With no global parseKeyCode defined yet, the key name cannot be turned into a code and the
  // constructor fails.
  EXPECT_EQ(errorOf("new cc.EventKeyboard('a', true)"),
            "js_engine2d_EventKeyboard_constructor : Error processing arguments");
  // parseKeyCode answers 65 for 'a' and the string 'x' for anything else, so any other key name
  // fails to convert, as 'b' does below.
  evalValue("var asked = []; function parseKeyCode(name, pressed) { asked.push(name); return name === 'a' ? 65 : 'x'; }");
  JS::RootedValue event(cx, evalValue("var k = new cc.EventKeyboard('a', true); k"));
  ASSERT_TRUE(event.isObject());
  auto* keyboard = jsb_native_for_jsval<engine2d::EventKeyboard>(event);
  ASSERT_NE(keyboard, nullptr);
  EXPECT_EQ(static_cast<int>(keyboard->getKeyCode()), 65);
  EXPECT_TRUE(keyboard->isPressed());
  // parseKeyCode was asked exactly once, with 'a', and the object is marked as native-backed and
  // is a cc.Event.
  EXPECT_TRUE(evalBool("k.__nativeObj === true && k instanceof cc.Event && asked.join() === 'a'"));
  EXPECT_EQ(errorOf("new cc.EventKeyboard('b')"), "js_engine2d_EventKeyboard_constructor : Error processing arguments");
  // Without the second argument the event is made as not pressed; parseKeyCode is asked 'a' again.
  JS::RootedValue released(cx, evalValue("new cc.EventKeyboard('a')"));
  EXPECT_FALSE(jsb_native_for_jsval<engine2d::EventKeyboard>(released)->isPressed());
}

TEST_F(RegistrationTest, EventTouchListsTouches) {
  // The event and the two touches are made here with new and released at the end of the test.
  auto* touchEvent = new engine2d::EventTouch();
  engine2d::EventTouch& event = *touchEvent;
  auto* first = new engine2d::Touch();
  auto* second = new engine2d::Touch();
  first->setTouchInfo(1, 10.f, 20.f);
  second->setTouchInfo(2, 30.f, 40.f);
  // The event starts with the first touch only, so getTouches should list a single touch with ID
  // 1.
  event.setTouches({first});
  // The event is handed to the script as an engine2d::Event, yet the script sees it as a
  // cc.EventTouch.
  JS::RootedValue e(cx, jsb_jsval_for_native<engine2d::Event>(cx, touchEvent));
  JS::RootedValue t(cx, jsb_jsval_for_native<engine2d::Touch>(cx, second));
  setGlobal("ev", e);
  setGlobal("second", t);
  EXPECT_TRUE(evalBool("ev instanceof cc.EventTouch"));
  EXPECT_EQ(evalInt("var ts = ev.getTouches(); ts.length === 1 ? ts[0].getID() : -1"), 1);
  EXPECT_EQ(errorOf("ev.getTouches(1)"),
            "js_engine2d_EventTouch_getTouches : wrong number of arguments: 1, was expecting 0");
  // A plain object among the touches is skipped.
  evalValue("ev.setTouches([{}, second, 7, ts[0]])");
  // Of [{}, second, 7, ts[0]], the plain object and the number are skipped, which leaves second
  // and then first, in their order in the array.
  ASSERT_EQ(event.getTouches().size(), 2u);
  EXPECT_EQ(event.getTouches()[0], second);
  EXPECT_EQ(event.getTouches()[1], first);
  EXPECT_EQ(errorOf("ev.setTouches()"),
            "js_engine2d_EventTouch_setTouches : wrong number of arguments: 0, was expecting 1");
  // Not an array: refused with an error, and the touches stay.
  EXPECT_EQ(errorOf("ev.setTouches(second)"), "js_engine2d_EventTouch_setTouches : Error processing arguments");
  EXPECT_EQ(errorOf("ev.setTouches('ab')"), "js_engine2d_EventTouch_setTouches : Error processing arguments");
  // Both refused calls left the two touches from the last accepted setTouches in place.
  EXPECT_EQ(event.getTouches().size(), 2u);
  EXPECT_EQ(errorOf("cc.EventTouch.prototype.getTouches.call(second)"),
            "js_engine2d_EventTouch_getTouches : Invalid Native Object");
  // The script's references are cleared before the natives are released.
  evalValue("ev = undefined; second = undefined; ts = undefined;");
  // The event's list is emptied before the event and both touches made here are released.
  event.setTouches({});
  touchEvent->release();
  first->release();
  second->release();
}

}  // namespace
