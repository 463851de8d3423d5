// Table views, scroll views and control targets driven from scripts: what reloadData asks the
// data source, cell reuse, delegate calls and their roots, the target table, and the natives'
// failures.
#include <string>

#include "engine/extension/Control.h"
#include "engine/extension/TableView.h"
#include "manual/ScriptHost.h"
#include "manual/extension_test_support.h"

namespace {

using engine2d::extension::TableView;

class ExtensionTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    registerExtension(cx, core);
    evalValue(kMessageHelper);
    evalValue(
        "var asked = [], made = 0, recycled = [];"
        "function cellFor(t, i) { asked.push(i); var c = t.dequeueCell();"
        "  if (!c) { c = new cc.TableViewCell(); ++made; } return c; }");
  }
  TableView* tableOf(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    return v.isObject() ? jsb::nativeOf<TableView>(&v.toObject()) : nullptr;
  }
};

struct SourceRow {
  const char* source;  // a data source object literal
  int cells;           // what reloadData counted
  int height;          // the container's height: the sum of the cell heights
  int inSight;         // cells asked for: those in the 45 points at the top of the column
};

TEST_F(ExtensionTest, ReloadDataTakesCountsAndSizesFromTheDataSource) {
  const SourceRow rows[] = {
      {"{numberOfCellsInTableView: function () { return 5; },"
       " tableCellSizeForIndex: function (t, i) { return {width: 100, height: 10 + 10 * i}; }, tableCellAtIndex: cellFor}",
       5, 150, 1},
      {"{numberOfCellsInTableView: function () { return 3; },"
       " cellSizeForTable: function () { return {width: 100, height: 20}; }, tableCellAtIndex: cellFor}",
       3, 60, 3},
      {"{numberOfCellsInTableView: function () { return 4; }, tableCellAtIndex: cellFor}", 4, 0, 1},
      {"{numberOfCellsInTableView: function () { return 2; }, tableCellSizeForIndex: function () { return 5; },"
       " tableCellAtIndex: cellFor}",
       2, 0, 1},
      {"{numberOfCellsInTableView: function () { return '7'; },"
       " cellSizeForTable: function () { return {width: 1, height: 10}; }, tableCellAtIndex: cellFor}",
       7, 70, 5},
      {"{numberOfCellsInTableView: function () { return {}; }, tableCellAtIndex: cellFor}", 0, 0, 0},
      {"{numberOfCellsInTableView: function () { throw new Error('no count'); }, tableCellAtIndex: cellFor}", 0, 0, 0},
      {"{}", 0, 0, 0},
  };
  for (const SourceRow& row : rows) {
    SCOPED_TRACE(row.source);
    TableView* table =
        tableOf((std::string("var t = cc.TableView.create(") + row.source + ", {width: 100, height: 45}); t").c_str());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->numberOfCells(), row.cells);
    EXPECT_EQ(evalInt("t.getContainer().getContentSize().height | 0"), row.height);
    EXPECT_EQ(table->usedCellCount(), row.inSight);
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }
}

TEST_F(ExtensionTest, OnlyCellsInSightAreAskedForAndRecycledCellsAreReused) {
  TableView* table = tableOf(
      "var t = cc.TableView.create({numberOfCellsInTableView: function () { return 5; },"
      "  tableCellSizeForIndex: function (t, i) { return {width: 100, height: 10 + 10 * i}; },"
      "  tableCellAtIndex: cellFor}, {width: 100, height: 45});"
      "t.setDelegate({tableCellWillRecycle: function (table, cell) { recycled.push(cell.getIdx()); },"
      "  tableCellTouched: function () {}});"
      "t");
  ASSERT_NE(table, nullptr);
  // Bottom-up: the top of the column (the last cell) shows first.
  EXPECT_EQ(evalString("asked.join()"), "4");
  evalValue("asked = []; t.setVerticalFillOrder(0);");  // top-down: cells 0..2 fill the 45 points
  EXPECT_EQ(evalString("asked.join() + '/' + recycled.join() + '/' + made"), "0,1,2/4/3");
  evalValue("asked = []; recycled = []; t.setContentOffset({x: 0, y: 0});");  // the bottom end
  EXPECT_EQ(evalString("asked.join() + '/' + recycled.join() + '/' + made"), "4/0,1,2/3");
  EXPECT_EQ(table->usedCellCount(), 1);
  EXPECT_EQ(table->freeCellCount(), 2);
  EXPECT_EQ(evalInt("t.cellAtIndex(4).getIdx()"), 4);
  EXPECT_EQ(evalInt("t.cellAtIndex(4).getPosition().y | 0"), 0);
  evalValue("asked = []; t.reloadData();");
  EXPECT_EQ(evalString("asked.join() + '/' + made"), "0,1,2/3");  // the offset goes back to the start
}

TEST_F(ExtensionTest, ACellThatIsNoEngineCellIsRefused) {
  TableView* table = tableOf(
      "var t = cc.TableView.create({numberOfCellsInTableView: function () { return 2; },"
      "  cellSizeForTable: function () { return {width: 10, height: 10}; },"
      "  tableCellAtIndex: function () { return {}; }}, {width: 10, height: 20}); t");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->usedCellCount(), 0);
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_NE(std::string(ScriptingCore::getScriptLog()).find("Invalid Native Object"), std::string::npos);
  evalValue("t.setDataSource({numberOfCellsInTableView: function () { return 1; },"
            "  cellSizeForTable: function () { return {width: 10, height: 10}; },"
            "  tableCellAtIndex: function () { return cc.Node.create(); }}); t.reloadData();");
  EXPECT_EQ(table->usedCellCount(), 0);  // a node of another class is no cell either
}

TEST_F(ExtensionTest, ScrollAndZoomReachTheDelegateItsMethodsAndRoots) {
  evalValue("var calls = []; var v = cc.ScrollView.create({width: 50, height: 50}); scene.addChild(v);");
  const std::size_t roots = scripthost::namedRootCount();
  evalValue("v.setContentSize({width: 200, height: 200});"
            "v.setDelegate({scrollViewDidScroll: function (view) { calls.push('scroll:' + (view === v)); },"
            "  scrollViewDidZoom: function (view) { calls.push('zoom:' + (view === v)); }});"
            "v.setContentOffset({x: -20, y: -30}); v.setZoomScale(1.5);");
  EXPECT_EQ(evalString("calls.join()"), "scroll:true,zoom:true,scroll:true");
  EXPECT_EQ(scripthost::namedRootCount(), roots + 1);  // a plain object is rooted by its bridge
  // A delegate without the zoom method is not called for zooms; a node's own script object is
  // rooted by the bridge too (its proxy's root goes with its native) and is still found after a
  // moving collection.
  evalValue("calls = []; var n = cc.Node.create(); n.scrollViewDidScroll = function () { calls.push('node'); };"
            "v.setDelegate(n); v.setZoomScale(1);");
  EXPECT_EQ(scripthost::namedRootCount(), roots + 2);  // the first delegate's root went; n's proxy and bridge came
  shrinkingGC();
  evalValue("v.setContentOffset({x: -1, y: -1});");
  EXPECT_EQ(evalString("calls.join()"), "node,node");
  EXPECT_EQ(evalString("message(function () { v.setDelegate(); })"), "wrong number of arguments: 0, was expecting 1");
  EXPECT_EQ(evalString("message(function () { cc.ScrollView.prototype.setDelegate.call({}, {}); })"),
            "Invalid Native Object");
}

// Script objects the engine keeps to call later (a scroll delegate, a table's data source, a
// control's target) stay rooted by what keeps them, whatever their kind: nodes whose natives are
// gone, held by nothing else in script, still answer after collections that move them.
TEST_F(ExtensionTest, NodesKeptAsDelegatesDataSourcesAndTargetsOutliveTheirNatives) {
  evalValue("var calls = []; var v = cc.ScrollView.create({width: 50, height: 50}); scene.addChild(v);"
            "v.setContentSize({width: 200, height: 200});"
            "var c = cc.Control.create(); scene.addChild(c);"
            "var t = cc.TableView.create({numberOfCellsInTableView: function () { return 0; }},"
            " {width: 100, height: 45}); scene.addChild(t);"
            "(function () {"
            "  var d = new cc.Node(); d.mark = 'delegate';"
            "  d.scrollViewDidScroll = function () { calls.push(this.mark); }; v.setDelegate(d);"
            "  var s = new cc.Node(); s.mark = 'source';"
            "  s.numberOfCellsInTableView = function () { calls.push(this.mark); return 0; }; t.setDataSource(s);"
            "  var o = new cc.Node(); o.mark = 'target';"
            "  c.addTargetWithActionForControlEvents(o, function () { calls.push(this.mark); }, 1);"
            "})();");
  engine2d::PoolManager::drain();  // the three nodes' natives go: only the pool owned them
  for (int i = 0; i < 3; ++i) {
    fullGC();
    shrinkingGC();
  }
  evalValue("v.setContentOffset({x: -5, y: -5}); t.reloadData(); c.sendActionsForControlEvents(1);");
  EXPECT_EQ(evalString("calls.join()"), "delegate,source,target");
  EXPECT_FALSE(JS_IsExceptionPending(cx));
}

// Containers that would contain their own view are refused (sizing would recurse without end),
// with the other hostile calls on a scroll view.
TEST_F(ExtensionTest, ScrollViewsRefuseHostileContainersAndThis) {
  struct Row {
    const char* call;
    const char* result;
  };
  evalValue(
      "var v = cc.ScrollView.create({width: 50, height: 50}), c = v.getContainer();"
      "var w = cc.ScrollView.create({width: 50, height: 50}); w.setContainer(v);"
      "function tried(f) { try { return String(f()); } catch (e) { return 'threw: ' + e.message; } }");
  const Row rows[] = {
      {"v.setContainer(v); return v.getContainer() === c", "true"},
      {"v.setContainer(w); return v.getContainer() === c", "true"},
      {"var p = new cc.Node(); p.addChild(w); v.setContainer(p); return v.getContainer() === c", "true"},
      {"return v.initWithViewSize({width: 5, height: 5}, w)", "false"},
      {"v.setContentSize({width: 30, height: 40}); return c.getContentSize().height", "40"},
      {"w.setContentSize({width: 30, height: 60}); return c.getContentSize().height", "60"},
      {"v.setContainer(5)", "threw: Error processing arguments"},
      {"cc.ScrollView.prototype.setContainer.call(new cc.Node(), new cc.Node())", "threw: Invalid Native Object"},
      {"cc.ScrollView.prototype.setContentSize.call(cc.MoveBy.create(1, {x: 0, y: 0}), {width: 1, height: 1})",
       "threw: Invalid Native Object"},
  };
  for (const Row& row : rows) {
    const std::string source = std::string("tried(function () { ") + row.call + "; })";
    EXPECT_EQ(evalString(source.c_str()), row.result) << row.call;
  }
}

TEST_F(ExtensionTest, TableConstructionChecksItsArguments) {
  evalValue("var ds = {numberOfCellsInTableView: function () { return 0; }};");
  EXPECT_EQ(evalString("message(function () { cc.TableView.create(ds); })"), "wrong number of arguments");
  EXPECT_EQ(evalString("var z = cc.TableView.create(ds, 'wide'); z.getViewSize().width + ',' + z.getViewSize().height"),
            "0,0");
  EXPECT_EQ(evalString("message(function () { cc.TableView.create(ds, 'wide', cc.Node.create()); })"),
            "Error processing arguments");
  EXPECT_EQ(evalString("message(function () { cc.TableView.create(ds, {width: 1, height: 1}, {}); })"),
            "Invalid Native Object");
  EXPECT_EQ(evalString("message(function () { z.setDataSource(); })"), "wrong number of arguments");
  EXPECT_EQ(evalString("message(function () { z.setDelegate(1, 2); })"), "wrong number of arguments: 2, was expecting 1");
  EXPECT_EQ(evalString("message(function () { cc.TableView.prototype._init.call(cc.Node.create(), ds, {}); })"),
            "Invalid Native Object");
  EXPECT_EQ(evalString("var c = cc.Node.create(); var w = cc.TableView.create(ds, {width: 7, height: 8}, c);"
                       "(w.getContainer() === c) + ',' + w.getViewSize().width"),
            "true,7");
  // A failed construction leaves a table that still works (it has no data source).
  EXPECT_EQ(evalString("var f = new cc.TableView(); message(function () { f._init(ds, {width: 1, height: 1}, 5); })"),
            "Invalid Native Object");
  evalValue("f.reloadData();");
}

// _init (and create on a table that had a delegate) keeps the delegate the table still calls.
TEST_F(ExtensionTest, InitKeepsTheDelegateTheTableStillCalls) {
  evalValue("var seen = []; var t = cc.TableView.create({numberOfCellsInTableView: function () { return 0; }},"
            "  {width: 10, height: 10}); scene.addChild(t);"
            "t.setDelegate({scrollViewDidScroll: function () { seen.push('d'); }, tableCellTouched: function () {}});"
            "t._init({numberOfCellsInTableView: function () { return 3; },"
            "  cellSizeForTable: function () { return {width: 10, height: 10}; }, tableCellAtIndex: cellFor},"
            "  {width: 10, height: 10});");
  engine2d::PoolManager::drain();
  evalValue("seen = []; t.setContentOffset({x: 0, y: -5});");
  EXPECT_EQ(evalString("seen.join() + '/' + t.cellAtIndex(1).getIdx()"), "d/1");
  // A scroll-view delegate set on a table leaves its data source in place.
  evalValue("cc.ScrollView.prototype.setDelegate.call(t, {scrollViewDidScroll: function () { seen.push('s'); }});");
  engine2d::PoolManager::drain();
  evalValue("seen = []; asked = []; t.reloadData(); t.setContentOffset({x: 0, y: -10});");
  EXPECT_EQ(evalString("seen.join() + '/' + asked.join()"), "s,s/2,1");
}

TEST_F(ExtensionTest, ControlTargetsAreKeptPerControlTargetFunctionAndMask) {
  evalValue(
      "var c1 = cc.Control.create(), c2 = cc.Control.create(), owner = {}, fired = [];"
      "function name(s) { return s === c1 ? 'c1' : s === c2 ? 'c2' : '?'; }"
      "function f(sender, e) { fired.push((this === owner) + ':' + name(sender) + ':' + e); }"
      "function g(sender, e) { fired.push('g:' + name(sender) + ':' + e); }"
      "function fire(c, e) { fired = []; c.sendActionsForControlEvents(e); return fired.join(); }");
  struct Step {
    const char* script;
    std::size_t targets;
    const char* fired;  // fire(...) after the step
    const char* fire;
  };
  const Step steps[] = {
      {"c1.addTargetWithActionForControlEvents(owner, f, 1);", 1, "true:c1:1", "fire(c1, 1)"},
      {"c1.addTargetWithActionForControlEvents(owner, f, 1);", 1, "true:c1:1", "fire(c1, 1)"},
      {"c1.addTargetWithActionForControlEvents(owner, f, 33);", 2, "true:c1:1,true:c1:1", "fire(c1, 1)"},
      // The same target and function on another control is that control's own target.
      {"c2.addTargetWithActionForControlEvents(owner, f, 1);", 3, "true:c2:1", "fire(c2, 1)"},
      {"c1.addTargetWithActionForControlEvents(owner, g, 1);", 4, "true:c1:1,true:c1:1,g:c1:1", "fire(c1, 1)"},
      // Removing what was never added (or what another control holds) changes nothing.
      {"c1.removeTargetWithActionForControlEvents(owner, function () {}, 1);", 4, "true:c1:1,true:c1:1,g:c1:1",
       "fire(c1, 1)"},
      {"c2.removeTargetWithActionForControlEvents(owner, f, 33);", 4, "true:c2:1", "fire(c2, 1)"},
      {"c1.removeTargetWithActionForControlEvents(owner, f, 1);", 3, "true:c1:1,g:c1:1", "fire(c1, 1)"},
      {"c1.removeTargetWithActionForControlEvents(owner, f, 33);", 2, "", "fire(c1, 32)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.script);
    evalValue(step.script);
    EXPECT_EQ(jsbextension::controlTargetCount(), step.targets);
    EXPECT_EQ(evalString(step.fire), step.fired);
  }
  EXPECT_EQ(evalString("message(function () { c1.addTargetWithActionForControlEvents(owner, f); })"),
            "wrong number of arguments: 2, was expecting 3");
  EXPECT_EQ(evalString("message(function () { cc.Control.prototype.removeTargetWithActionForControlEvents.call("
                       "cc.Node.create(), owner, f, 1); })"),
            "Invalid Native Object");
  // A target removing itself while its event runs.
  evalValue("c2.addTargetWithActionForControlEvents(owner, function () {"
            "  c2.removeTargetWithActionForControlEvents(owner, f, 1); fired.push('x'); }, 2);");
  EXPECT_EQ(evalString("fire(c2, 3)"), "true:c2:1,x");
  EXPECT_EQ(evalString("fire(c2, 3)"), "x");
  evalValue("c1 = c2 = null;");
  engine2d::PoolManager::drain();
  shrinkingGC();
  EXPECT_EQ(jsbextension::controlTargetCount(), 0u);  // targets go with their controls
}

TEST_F(ExtensionTest, AssetObjectsRetainAndReleaseFromScript) {
  evalValue("var m = cc.AssetsManager.create('project.manifest', '/tmp/x'); var l = m.getLocalManifest();");
  EXPECT_EQ(evalString("m.retain(); m.retain(); l.retain(); m.getReferenceCount() + ',' + l.getReferenceCount()"),
            "3,2");
  engine2d::PoolManager::drain();  // the creation's reference
  EXPECT_EQ(evalString("m.release(); l.release(); m.getReferenceCount() + ',' + l.getReferenceCount()"), "1,1");
  EXPECT_EQ(evalString("l.getManifestFileUrl() + ',' + m.getStoragePath()"), "project.manifest,/tmp/x");
  EXPECT_EQ(evalString("m.release(); message(function () { m.getStoragePath(); })"),
            "AssetsManager.getStoragePath: this AssetsManager has ended (its native object was released)");
  // A release that no retain matches would destroy what the pool still holds: it is ignored.
  EXPECT_EQ(evalString("var n = cc.AssetsManager.create('a', 'b'); n.release(); n.release(); '' + n.getReferenceCount()"),
            "1");
  engine2d::PoolManager::drain();
  EXPECT_EQ(evalString("message(function () { cc.Manifest.prototype.retain.call(cc.Node.create()); })"),
            "Invalid Native Object.");
}

}  // namespace
