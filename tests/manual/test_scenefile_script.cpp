// Scene files loaded from scripts: reader creation, node and scene files, owners, the callback
// node's selectors, the finished-animation callback and its checks on `this`.
#include <string>

#include "bindings/jsb_engine2d_builder.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/MenuItem.h"
#include "manual/scenefile/js_bindings_scenefile.h"
#include "manual/events_test_support.h"
#include "platform/base_tempdir.h"

namespace {

using namespace engine2d;

// Scene file for a 200 x 100 root. Its children's percentages are of that size: "50%" and "25%"
// put half at (100, 25), and "50%" makes it 100 wide. The empty class name gives the callback
// node, and the two selectors lose their colons to name onPress and onCancel.
const char* const kNodeFile = R"({
  "root": {"class": "", "name": "panel", "contentSize": [200, 100], "children": [
    {"class": "Node", "name": "half", "position": ["50%", "25%"], "contentSize": ["50%", 10]},
    {"class": "Menu", "name": "menu", "children": [
      {"class": "MenuItem", "name": "ok", "selector": "onPress:"},
      {"class": "MenuItem", "name": "cancel", "selector": "on:Cancel:"}]}]},
  "sequences": [{"name": "intro", "duration": 0.5}]
})";

// Only the x timeline has keyframes: 0 at 0 s and 100 at 0.5 s, so x is 50 at 0.25 s. The y
// timeline has no keyframes at all and rotation has an empty list, yet the intro sequence must
// still run to its end.
const char* const kAnimatedFile = R"({
  "root": {"class": "Layer", "name": "animated", "timelines": [
    {"sequence": "intro", "property": "x", "keyframes": [[0, 0], [0.5, 100]]},
    {"sequence": "intro", "property": "y"},
    {"sequence": "intro", "property": "rotation", "keyframes": []}]},
  "sequences": [{"name": "intro", "duration": 0.5}]
})";

// Loads scene files through the script reader. The files are written to a temporary directory that
// scripts reach through the global `dir`.
class SceneFileReaderScriptTest : public EventsTest {
 protected:
  // The builder classes need the context and global object that EventsTest::SetUp makes, so
  // registration comes after it.
  void SetUp() override {
    EventsTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    register_all_engine2d_builder(cx, global);
    jsb_register_scenefile_manual(cx, global);
    dir.write("panel.json", kNodeFile);
    dir.write("animated.json", kAnimatedFile);
    // A file whose name is only digits, so a script can load it by passing the number 42.
    dir.write("42", R"({"root": {"class": "Node", "name": "numbered"}})");
    // Truncated JSON, and below it a class with no node loader; the reader must give null for
    // both.
    dir.write("broken.json", R"({"root": {"class": "Node", )");
    dir.write("unknown.json", R"({"root": {"class": "Sprite9"}})");
    // The trailing slash lets scripts write dir + 'panel.json'. message() returns 'none' when
    // nothing is thrown, and `e.message || e` also covers a thrown value that has no message.
    const std::string prelude = "var dir = '" + dir.path() +
                                "/'; function message(f) { try { f(); return 'none'; }"
                                " catch (e) { return String(e.message || e); } }";
    evalValue(prelude.c_str());
  }

  TempDir dir;
};

// The colons of a selector name go, wherever they stand.
TEST(StripSelectorColon, RemovesEveryColon) {
  // The empty and the all-colon inputs both end as the empty string.
  const struct {
    const char* in;
    const char* out;
  } rows[] = {{"onPress:", "onPress"}, {"a:b:", "ab"}, {"", ""}, {":::", ""}, {"plain", "plain"}, {":x:y", "xy"}};
  for (const auto& row : rows) EXPECT_EQ(SceneFileScriptCallbackProxy::stripSelectorColon(row.in), row.out) << row.in;
}

TEST_F(SceneFileReaderScriptTest, ReadersLoadNodeAndSceneFiles) {
  // Each create call gives its own reader, so r1 and r2 differ.
  EXPECT_TRUE(evalBool("var r1 = cc._Reader.create(), r2 = cc._Reader.create();"
                       "r1 instanceof cc._Reader && r2 instanceof cc._Reader && r1 !== r2"));
  {
    // Captures the log while the scope lasts, so the failed loads below can be checked for the
    // message they write.
    LogCapture log;
    EXPECT_TRUE(evalBool("r1.load(dir + 'missing.json') === null"));
    // loadScene is reached on cc._Reader and is given its reader as `this` through call.
    EXPECT_TRUE(evalBool("cc._Reader.loadScene.call(r1, dir + 'missing.json') === null"));
    EXPECT_TRUE(evalBool("r1.load(dir + 'broken.json') === null"));
    EXPECT_TRUE(evalBool("r1.load(dir + 'unknown.json') === null"));
    EXPECT_TRUE(log.contains("no node loader for class \"Sprite9\"")) << log.text();
  }
  // The empty class name makes the callback node, a layer.
  evalValue("var panel = r1.load(dir + 'panel.json'); scene.addChild(panel);");
  EXPECT_TRUE(evalBool("panel instanceof cc.Layer && panel.getName() === 'panel'"));
  // The root's native is the callback proxy that the selector tests below use.
  EXPECT_NE(dynamic_cast<SceneFileScriptCallbackProxy*>(nodeOf("panel")), nullptr);
  Node* half = nodeOf("panel")->getChildByName("half");
  ASSERT_NE(half, nullptr);
  // Resolved against the 200 x 100 root: 50% of 200 is 100 and 25% of 100 is 25.
  EXPECT_FLOAT_EQ(half->getPositionX(), 100.f);
  EXPECT_FLOAT_EQ(half->getPositionY(), 25.f);
  EXPECT_FLOAT_EQ(half->getContentSize().width, 100.f);
  // The given size is what the root's percentages are of.
  dir.write("sized.json", R"({"root": {"class": "Node", "contentSize": ["10%", "50%"]}})");
  // The third argument is the size that the root's own percentages are of: 10% of 300 is 30 and
  // 50% of 40 is 20.
  evalValue("var sized = r1.load(dir + 'sized.json', null, {width: 300, height: 40});");
  EXPECT_FLOAT_EQ(nodeOf("sized")->getContentSize().width, 30.f);
  EXPECT_FLOAT_EQ(nodeOf("sized")->getContentSize().height, 20.f);
  // A scene file gives a scene around the tree; a number is a file name.
  EXPECT_TRUE(evalBool("var s = cc._Reader.loadScene.call(r2, dir + 'panel.json');"
                       "s instanceof cc.Scene && s.getChildren()[0].getName() === 'panel'"));
  // A node given as owner is accepted, unlike the plain object refused in the next test.
  EXPECT_TRUE(evalBool("cc._Reader.loadScene.call(r2, dir + 'panel.json', cc.Node.create()) instanceof cc.Scene"));
  FileUtils* files = FileUtils::getInstance();
  const std::vector<std::string> paths = files->getSearchPaths();
  // The temporary directory goes on the search path and the cache is purged, so the bare name "42"
  // resolves to the file written in SetUp.
  files->addSearchPath(dir.path() + "/", true);
  files->purgeCachedEntries();
  EXPECT_EQ(evalString("r2.load(42).getName()"), "numbered");
  // The previous search paths are put back and the cache purged again, so later tests see no trace
  // of this one.
  files->setSearchPaths(paths);
  files->purgeCachedEntries();
}

TEST_F(SceneFileReaderScriptTest, OwnersAndArgumentsAreChecked) {
  evalValue("var r = cc._Reader.create();");
  // A plain object as owner: the load goes on without one, the scene load refuses it.
  EXPECT_TRUE(evalBool("r.load(dir + 'panel.json', {}) instanceof cc.Layer"));
  EXPECT_EQ(evalString("message(function () { cc._Reader.loadScene.call(r, dir + 'panel.json', {}); })"),
            "Invalid Native Object");
  // A plain object as `this` and a missing reader are both refused before any file is read.
  EXPECT_EQ(evalString("message(function () { r.load.call({}, dir + 'panel.json'); })"), "Invalid Native Object");
  EXPECT_EQ(evalString("message(function () { cc._Reader.loadScene(dir + 'panel.json'); })"),
            "Invalid Native Object");
  EXPECT_EQ(evalString("message(function () { r.load(); })"), "wrong number of arguments: 0, was expecting 1");
  EXPECT_EQ(evalString("message(function () { r.load(1, 2, 3, 4); })"),
            "wrong number of arguments: 4, was expecting 1");
  // The log is checked at the end for silence: argument errors are reported only through the
  // thrown message and lastBindingError.
  LogCapture log;
  EXPECT_EQ(evalString("message(function () { r.load({}); })"), "Error processing arguments");
  // lastBindingError names the native function that refused the arguments.
  EXPECT_EQ(scripthost::lastBindingError().function, "js_engine2d_SceneFileReader_readNodeGraphFromFile");
  EXPECT_EQ(evalString("message(function () { cc._Reader.loadScene.call(r, dir + 'panel.json', cc.Node.create(), 5); })"),
            "Error processing arguments");
  EXPECT_EQ(scripthost::lastBindingError().function, "js_engine2d_SceneFileReader_createSceneWithNodeGraphFromFile");
  EXPECT_EQ(log.count(), 0u) << log.text();
}

// Each selector calls the owner's method it was resolved for, also when a later resolution
// replaced the node's latest name; the node's own handlers follow the latest name.
TEST_F(SceneFileReaderScriptTest, EachSelectorCallsItsOwnMethod) {
  // onPress records whether `this` is the object that the global `owner` names when the call is
  // made.
  evalValue("var calls = []; var owner = {onPress: function () { calls.push('press:' + (this === owner)); },"
            " onCancel: function () { calls.push('cancel'); }, ab: function () { calls.push('ab'); }};"
            "var panel = cc._Reader.create().load(dir + 'panel.json'); scene.addChild(panel);");
  auto* proxy = dynamic_cast<SceneFileScriptCallbackProxy*>(nodeOf("panel"));
  ASSERT_NE(proxy, nullptr);
  Node* menu = proxy->getChildByName("menu");
  ASSERT_NE(menu, nullptr);
  auto* ok = dynamic_cast<MenuItem*>(menu->getChildByName("ok"));
  auto* cancel = dynamic_cast<MenuItem*>(menu->getChildByName("cancel"));
  ASSERT_TRUE(ok && cancel);
  // The proxy has no owner yet, so activating the item calls nothing.
  ok->activate();  // no owner yet: nothing happens
  EXPECT_EQ(evalString("calls.join()"), "");
  JS::RootedValue owner(cx, evalValue("owner"));
  proxy->setJSOwner(owner);
  // `owner` now names a copy. The node still holds the first object, so the onPress call made
  // through the node reports false.
  evalValue("owner = {onPress: owner.onPress, onCancel: owner.onCancel, ab: owner.ab}; var keep = owner;");
  // Dropping the native root leaves the node's hold as the only thing keeping the first owner
  // alive through the GC.
  owner.setUndefined();
  fullGC();  // the node keeps its owner alive
  ok->activate();
  cancel->activate();
  EXPECT_EQ(evalString("calls.join()"), "press:false,cancel");
  // The callback name is the latest one resolved, here onCancel from the second item.
  EXPECT_EQ(proxy->getCallbackName(), "onCancel");
  evalValue("calls = [];");
  // onMenuItem ignores its sender and follows the latest name, so it calls onCancel. Resolving
  // "a:b:" then makes ab the latest, so the handler and both events that follow call ab.
  proxy->onMenuItem(ok);
  scenefile::ControlHandler control = proxy->resolveControlSelector(nullptr, "a:b:");
  control(nullptr, 1);
  proxy->onControlEvent(nullptr, 1);
  proxy->onMenuItem(nullptr);
  EXPECT_EQ(evalString("calls.join()"), "cancel,ab,ab,ab");
  // A handler that outlives its node calls nothing.
  evalValue("calls = []; panel.removeFromParent(); panel = null;");
  // Draining the pool and collecting frees the panel, so the handler kept from earlier must find
  // no node and call nothing.
  engine2d::PoolManager::drain();
  fullGC();
  control(nullptr, 1);
  EXPECT_EQ(evalString("calls.join()"), "");
}

TEST_F(SceneFileReaderScriptTest, FinishedAnimationCallsTheCallbackOnItsTarget) {
  // The target and the function exist only inside the closure, so after the GC below only the
  // manager can be holding them.
  evalValue("var r = cc._Reader.create(); var node = r.load(dir + 'animated.json'); scene.addChild(node);"
            "var mgr = r.getAnimationManager(); var done = [];"
            "(function () { var target = {name: 't'};"
            "  mgr.setCompletedAnimationCallback(target, function () { done.push(this.name + ':' + arguments.length); });"
            "})();");
  fullGC();  // the target and the function are held for the manager
  EXPECT_TRUE(evalBool("mgr.runAnimationsForSequenceNamed('intro')"));
  // One 0.25 s frame is halfway through the 0.5 s sequence, so x has gone from 0 to 50.
  frames(1, 0.25f);
  EXPECT_FLOAT_EQ(nodeOf("node")->getPositionX(), 50.f);
  EXPECT_EQ(evalString("done.join()"), "");
  frames(2, 0.25f);
  // The callback runs with the target as `this` and no arguments, which gives "t:0".
  EXPECT_EQ(evalString("done.join()"), "t:0");
  EXPECT_FLOAT_EQ(nodeOf("node")->getPositionX(), 100.f);
  EXPECT_EQ(evalString("mgr.getRunningSequenceName()"), "");
  // The manager's script object keeps both values in its callback slots.
  JS::RootedValue mgr(cx, evalValue("mgr"));
  JS::RootedObject mgrObj(cx, &mgr.toObject());
  // Slot 0 holds the target and slot 1 the function.
  EXPECT_TRUE(JS::GetReservedSlot(mgrObj, 0).isObject());
  EXPECT_TRUE(JS::GetReservedSlot(mgrObj, 1).isObject());
  // With the target alone the finished animation calls nothing.
  evalValue("mgr.setCompletedAnimationCallback({name: 'alone'}); mgr.runAnimationsForSequenceNamed('intro');");
  frames(3, 0.25f);
  EXPECT_EQ(evalString("done.join()"), "t:0");
  EXPECT_TRUE(JS::GetReservedSlot(mgrObj, 1).isUndefined());
}

// Without a manager behind `this` nothing is written to the object's slots.
TEST_F(SceneFileReaderScriptTest, CompletionCallbackNeedsAManager) {
  // The method is taken off the prototype so that it can be called with objects that are not
  // managers as `this`.
  evalValue("var set = cc.BuilderAnimationManager.prototype.setCompletedAnimationCallback;"
            "var n = cc.Node.create(); var f = function () {};");
  JS::RootedValue node(cx, evalValue("n"));
  JS::RootedObject nodeObj(cx, &node.toObject());
  // The slots are read now so that the checks at the end can show the refused calls wrote nothing.
  JS::RootedValue before0(cx, JS::GetReservedSlot(nodeObj, 0)), before1(cx, JS::GetReservedSlot(nodeObj, 1));
  EXPECT_EQ(evalString("message(function () { set.call(n, {}, f); })"), "Invalid Native Object");
  EXPECT_EQ(evalString("message(function () { set.call({}, {}, f); })"), "Invalid Native Object");
  EXPECT_EQ(evalString("message(function () { set.call(cc.director, {}, f); })"), "Invalid Native Object");
  // Loading with one reader and asking another for its manager throws nothing.
  EXPECT_EQ(evalString("message(function () { cc._Reader.create().load(dir + 'animated.json') && "
                       "cc._Reader.create().getAnimationManager(); })"),
            "none");
  EXPECT_EQ(evalString("message(function () { set.call(n); })"), "wrong number of arguments: 0, was expecting 1");
  EXPECT_EQ(JS::GetReservedSlot(nodeObj, 0), before0.get());
  EXPECT_EQ(JS::GetReservedSlot(nodeObj, 1), before1.get());
  // The node's empty name shows that its native object still works.
  EXPECT_TRUE(evalBool("n.getName() === ''"));  // the node's native is intact
}

}  // namespace
