// Node, layer and scene natives from scripts: the setters' argument forms, world-space
// conversions through a rotated and scaled parent with additional transforms, pause and resume
// over script schedules, the grid setter, init of layers, scenes and clipping nodes, and the
// multiplexing layer.
#include <cmath>

#include "engine/Scheduler.h"
#include "manual/core_natives_test_support.h"

namespace {

using NodeNativesTest = CoreNativesTest;

// What the statements leave (the expression's text) or the message they raise.
struct Case {
  // statements run first. result is then evaluated, and expected is its String, or the message of
  // any error either part throws. An empty statements string leaves just the result.
  const char* statements;
  const char* result;
  const char* expected;
};

// The two-number forms convert each argument with script number conversion: '2.5' becomes 2.5,
// true becomes 1 and 'abc' becomes NaN. A single bare number is refused with "Error processing
// arguments". A `this` that is not a native node is refused before use.
TEST_F(NodeNativesTest, SetterArgumentForms) {
  evalValue("var n = cc.Node.create();"
            "function p(v) { return v.x + ',' + v.y; } function s(v) { return v.width + ',' + v.height; }"
            "function c(v) { return v.r + ',' + v.g + ',' + v.b; }");
  const Case cases[] = {
      {"n.setPosition({x: 10, y: 20})", "p(n.getPosition())", "10,20"},
      {"n.setPosition(11, 21)", "p(n.getPosition())", "11,21"},
      {"n.setPosition('2.5', true)", "p(n.getPosition())", "2.5,1"},
      {"n.setPosition('abc', 2)", "p(n.getPosition())", "NaN,2"},
      {"n.setPosition(1, 2, 3)", "''", "wrong number of arguments: 3, was expecting 1"},
      {"n.setPosition()", "''", "wrong number of arguments: 0, was expecting 1"},
      {"n.setPosition(5)", "''", "Error processing arguments"},
      {"cc.Node.prototype.setPosition.call({}, 1, 2)", "''", "Invalid Native Object"},
      {"n.setAnchorPoint({x: 0.5, y: 1})", "p(n.getAnchorPoint())", "0.5,1"},
      {"n.setAnchorPoint(0.25, 0.75)", "p(n.getAnchorPoint())", "0.25,0.75"},
      {"n.setAnchorPoint(1, 2, 3)", "''", "wrong number of arguments: 3, was expecting 1"},
      {"n.setContentSize({width: 30, height: 40})", "s(n.getContentSize())", "30,40"},
      {"n.setContentSize(31, 41)", "s(n.getContentSize())", "31,41"},
      {"n.setContentSize('x')", "''", "Error processing arguments"},
      {"n.setColor({r: 1, g: 2, b: 3})", "c(n.getColor())", "1,2,3"},
      {"n.setColor(1, 2)", "''", "js_engine2d_Node_setColor : wrong number of arguments: 2, was expecting 1"},
      {"n.setColor(null)", "''", "js_engine2d_Node_setColor : Error processing arguments"},
      {"cc.Node.prototype.setColor.call(5, {r: 1, g: 2, b: 3})", "''",
       "js_engine2d_Node_setColor : Invalid Native Object"},
  };
  for (const Case& c : cases) {
    // The statements and result are placed in one function whose catch returns the message, so
    // setter errors compare like values.
    const std::string source = "(function () { try { " + std::string(c.statements) + "; return String(" +
                               c.result + "); } catch (e) { return String(e.message); } })()";
    EXPECT_EQ(evalString(source.c_str()), c.expected) << c.statements;
  }
}

// Steps in order; a null step ends the frame, so nodes that nothing holds are freed natives
// afterwards. Handlers and calls that drop a node's last reference leave the running native on a
// live node.
TEST_F(NodeNativesTest, HostileCallsNeverReachAFreedNode) {
  // A step holds a function body and its expected text, or it is a null pair that ends a frame.
  struct Step {
    const char* call;
    const char* result;
  };
  // p's only holder is the scene. c's onExit removes p from the scene once, so removing c from p
  // drops p's last reference while p's own removeChild is still running. The once flag stops a
  // second removal when onExit runs again.
  evalValue(
      "var p = new cc.Node(), c = new cc.Node(), lone = new cc.Node(), mover = new cc.Node(), once = true;"
      "scene.addChild(p); p.addChild(c); mover.runAction(cc.MoveBy.create(1, {x: 1, y: 0}));"
      // Leaving its parent, the child takes the parent out of the scene: its last holder.
      "c.onExit = function () { if (once) { once = false; scene.removeChild(p); }"
      "  cc.Node.prototype.onExit.call(this); };"
      "function tried(f) { try { return String(f()); } catch (e) { return 'threw: ' + e.message; } }");
  const Step steps[] = {
      {"cc.Node.prototype.cleanup.call(cc.MoveBy.create(1, {x: 0, y: 0}))", "threw: Invalid Native Object"},
      {"cc.Node.prototype.removeChild.call({}, p)", "threw: Invalid Native Object"},
      {"var a = new cc.Node(), b = new cc.Node(); a.addChild(b); b.addChild(a); return a.getParent()", "null"},
      {"p.addChild(p); return p.getChildrenCount()", "1"},
      {nullptr, nullptr},
      {"return lone.getPositionX()", "threw: Node.getPositionX: this Node has ended (its native object was released)"},
      // Held only by its action: clean-up stops it and must finish before the node goes.
      {"mover.cleanup(); return 'done'", "done"},
      {"return mover.getTag()", "threw: Node.getTag: this Node has ended (its native object was released)"},
      {"p.removeChild(c); return 'done'", "done"},
      {"return p.getTag()", "threw: Node.getTag: this Node has ended (its native object was released)"},
      {"return c.getTag()", "threw: Node.getTag: this Node has ended (its native object was released)"},
      {"return scene.getChildrenCount()", "0"},
  };
  for (const Step& step : steps) {
    // A null step runs one frame with a zero time step, and the nodes nothing holds are released.
    if (!step.call) {
      frames(1, 0.f);
      continue;
    }
    // Wrapping each step as a function body lets it use return, and tried turns a throw into
    // "threw: " plus the message.
    const std::string source = std::string("tried(function () { ") + step.call + "; })";
    EXPECT_EQ(evalString(source.c_str()), step.result) << step.call;
  }
}

// Worked number: the child's lower-left corner sits at (10 − 2, 0 − 3) = (8, −3) in the parent.
// The parent maps that to (2·(−3) + 100, 50 − 2·8) = (94, 34). Its anchor point (2, 3) maps to
// (10, 0) in the parent, giving (100, 30).
TEST_F(NodeNativesTest, WorldSpaceThroughRotatedScaledParentAndAdditionalTransforms) {
  // The parent turns its children a quarter clockwise and doubles them: (x, y) -> (2y + 100, 50 - 2x).
  evalValue("var parent = cc.Node.create(); parent.setPosition(100, 50); parent.setScale(2); parent.setRotation(90);"
            "var child = cc.Node.create(); child.setContentSize(4, 6); child.setAnchorPoint(0.5, 0.5);"
            "child.setPosition(10, 0); parent.addChild(child);"
            "function r(v) { return Math.round(v * 1000) / 1000; }"
            "function p(v) { return r(v.x) + ',' + r(v.y); }");
  // With the affine form, (8, −3) is shifted to (13, 2), giving (104, 24). The matrix form shifts
  // it to (8, 7) instead, giving (114, 34). The child's scale of 3 turns its point (1, 0) into (3,
  // 0), then (11, −3) in the parent, then (11, 7) after the shift, giving (114, 28).
  const Case cases[] = {
      {"", "p(child.convertToWorldSpace())", "94,34"},
      {"", "p(child.convertToWorldSpace({x: 1, y: 0}))", "94,32"},
      {"", "p(child.convertToWorldSpaceAR())", "100,30"},
      {"", "p(child.convertToWorldSpaceAR({x: 1, y: 0}))", "100,28"},
      {"", "p(parent.convertToWorldSpace({x: 3, y: 4}))", "108,44"},
      {"child.convertToWorldSpace(1, 2)", "''",
       "js_engine2d_CCNode_convertToWorldSpace : wrong number of arguments: 2, was expecting 0 or 1"},
      {"child.convertToWorldSpaceAR(1, 2)", "''",
       "js_engine2d_CCNode_convertToWorldSpaceAR : wrong number of arguments: 2, was expecting 0 or 1"},
      {"child.convertToWorldSpace(null)", "''", "js_engine2d_CCNode_convertToWorldSpace : Error processing arguments"},
      // The affine form: the parent's children move by (5, 5) in its own space first.
      {"parent.setAdditionalTransform({a: 1, b: 0, c: 0, d: 1, tx: 5, ty: 5})", "p(child.convertToWorldSpace())",
       "104,24"},
      // The matrix form replaces it: (0, 10).
      {"parent.setAdditionalTransform([1,0,0,0, 0,1,0,0, 0,0,1,0, 0,10,0,1])", "p(child.convertToWorldSpace())",
       "114,34"},
      // The child's own: scaled by 3 about its origin.
      {"child.setAdditionalTransform([3,0,0,0, 0,3,0,0, 0,0,1,0, 0,0,0,1])",
       "p(child.convertToWorldSpace({x: 1, y: 0}))", "114,28"},
      {"child.setAdditionalTransform('abc')", "''", "js_engine2d_Node_setAdditionalTransform : wrong number of arguments"},
      {"child.setAdditionalTransform()", "''", "js_engine2d_Node_setAdditionalTransform : wrong number of arguments"},
      {"child.setAdditionalTransform({}, {})", "''",
       "js_engine2d_Node_setAdditionalTransform : wrong number of arguments"},
      {"cc.Node.prototype.setAdditionalTransform.call({}, [])", "''",
       "js_engine2d_Node_setAdditionalTransform : Invalid Native Object"},
  };
  for (const Case& c : cases) {
    const std::string source = "(function () { try { " + std::string(c.statements) + "; return String(" +
                               c.result + "); } catch (e) { return String(e.message); } })()";
    // Both the statements and the result are streamed, because several cases share an empty
    // statements part.
    EXPECT_EQ(evalString(source.c_str()), c.expected) << c.statements << " / " << c.result;
  }
}

// Fifteen numbers are no matrix: refused with the matrix error, the transform left as it was
// (read as an affine transform they would have set NaNs).
TEST_F(NodeNativesTest, AdditionalTransformOfFifteenNumbersIsRefused) {
  // nodeOf evaluates the script and returns the native node behind its value, so the C++ side can
  // read its transform.
  engine2d::Node* node = nodeOf("var n = cc.Node.create(); n.setPosition(3, 4); n");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(errorOf("n.setAdditionalTransform([1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0])"),
            "array length error: 15, was expecting 16");
  EXPECT_EQ(errorOf("n.setAdditionalTransform([1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,'x'])"), "not supported type in matrix");
  // The transform must still be the plain translation (3, 4) with no NaN element, so both refused
  // calls left it untouched.
  const engine2d::Mat4 m = node->getNodeToParentTransform();
  for (float v : m.m) EXPECT_FALSE(std::isnan(v));
  EXPECT_FLOAT_EQ(m.m[12], 3.f);
  EXPECT_FLOAT_EQ(m.m[13], 4.f);
  EXPECT_FALSE(JS_IsExceptionPending(cx));
}

// Interval 0 makes the script schedule fire once per frame, so two frames give 2 ticks. pause must
// stop both that schedule and the node's native update, and one frame after resume adds exactly
// one tick.
TEST_F(NodeNativesTest, PauseAndResumeCoverScriptSchedules) {
  engine2d::Node* node = nodeOf("var ticks = 0; var n = cc.Node.create(); scene.addChild(n);"
                               "n.schedule(function () { ticks++; }, 0); n");
  ASSERT_NE(node, nullptr);
  // This gives the node a native schedule of its own, in addition to the script one, so
  // isTargetPaused is checked for the node as a target.
  node->scheduleUpdate();  // a native schedule of the node itself
  engine2d::Scheduler* scheduler = director->getScheduler();
  frames(2);
  EXPECT_EQ(evalInt("ticks"), 2);
  evalValue("n.pause()");
  EXPECT_TRUE(evalBool("cc.director.getScheduler().isTargetPaused(n)"));
  EXPECT_TRUE(scheduler->isTargetPaused(node));
  frames(2);
  EXPECT_EQ(evalInt("ticks"), 2);
  evalValue("n.resume()");
  EXPECT_FALSE(evalBool("cc.director.getScheduler().isTargetPaused(n)"));
  EXPECT_FALSE(scheduler->isTargetPaused(node));
  frames(1);
  EXPECT_EQ(evalInt("ticks"), 3);
  // Without script schedules only the node itself.
  engine2d::Node* plain = nodeOf("var m = cc.Node.create(); scene.addChild(m); m");
  ASSERT_NE(plain, nullptr);
  plain->scheduleUpdate();
  evalValue("m.pause()");
  EXPECT_TRUE(scheduler->isTargetPaused(plain));
  EXPECT_EQ(errorOf("n.pause(1)"), "js_engine2d_Node_pause : wrong number of arguments: 1, was expecting 0");
  EXPECT_EQ(errorOf("n.resume(1)"), "js_engine2d_Node_resume : wrong number of arguments: 1, was expecting 0");
  EXPECT_EQ(errorOf("cc.Node.prototype.pause.call({})"), "js_engine2d_Node_pause : Invalid Native Object");
  // The schedule and nodes are removed so nothing ticks after the test ends.
  evalValue("n.unscheduleAllCallbacks(); n.removeFromParent(); m.removeFromParent();");
}

TEST_F(NodeNativesTest, GridInitAndMultiplex) {
  // Names assigned without var become script globals, so later rows reuse g, ng, clip, st and mux.
  // setGrid takes null to clear the grid. A number or undefined fails conversion, while an object
  // of the wrong class is an invalid native object. LayerMultiplex keeps only layers and shows one
  // child at a time, so the count stays 1 after switchTo.
  const Case cases[] = {
      {"g = cc.GridBase.create({width: 2, height: 3}); ng = cc.NodeGrid.create(); ng.setGrid(g)",
       "ng.getGrid() === g", "true"},
      {"ng.setGrid(null)", "ng.getGrid()", "null"},
      {"ng.setGrid(5)", "''", "js_engine2d_NodeGrid_setGrid : Error processing arguments"},
      {"ng.setGrid(undefined)", "''", "js_engine2d_NodeGrid_setGrid : Error processing arguments"},
      {"ng.setGrid({})", "''", "Invalid Native Object"},
      {"ng.setGrid(cc.Node.create())", "''", "Invalid Native Object"},
      {"ng.setGrid()", "''", "js_engine2d_NodeGrid_setGrid : wrong number of arguments: 0, was expecting 1"},
      {"cc.NodeGrid.prototype.setGrid.call(cc.Node.create(), null)", "''",
       "js_engine2d_NodeGrid_setGrid : Invalid Native Object"},
      {"", "cc.Layer.create().init()", "true"},
      {"cc.Layer.create().init(1)", "''", "js_engine2d_CCLayer_init : wrong number of arguments: 1, was expecting 0"},
      {"cc.Layer.prototype.init.call(cc.Node.create())", "''", "js_engine2d_CCLayer_init : Invalid Native Object"},
      {"", "cc.Scene.create().init()", "true"},
      {"cc.Scene.create().init(1)", "''", "js_engine2d_Scene_init : wrong number of arguments: 1, was expecting 0"},
      {"cc.Scene.prototype.init.call({})", "''", "js_engine2d_Scene_init : Invalid Native Object"},
      {"clip = cc.ClippingNode.create(); st = cc.Node.create()", "clip.init(st) && clip.getStencil() === st",
       "true"},
      {"", "clip.init() && clip.getStencil()", "null"},
      {"clip.init(null)", "''", "js_engine2d_ClippingNode_init : Error processing arguments"},
      {"clip.init({})", "''", "Invalid Native Object"},
      {"clip.init(st, st)", "''", "js_engine2d_ClippingNode_init : wrong number of arguments: 2, was expecting 1"},
      {"cc.ClippingNode.prototype.init.call(st)", "''", "js_engine2d_ClippingNode_init : Invalid Native Object"},
      // Layers only: the number and the plain node are left out.
      {"l1 = cc.Layer.create(); l2 = cc.Layer.create();"
       "mux = cc.LayerMultiplex.create(l1, 5, cc.Node.create(), l2)",
       "mux.getChildrenCount() + ':' + (mux.getChildren()[0] === l1)", "1:true"},
      {"mux.switchTo(1)", "mux.getChildrenCount() + ':' + (mux.getChildren()[0] === l2)", "1:true"},
      {"", "cc.LayerMultiplex.create().getChildrenCount()", "0"},
  };
  for (const Case& c : cases) {
    const std::string source = "(function () { try { " + std::string(c.statements) + "; return String(" +
                               c.result + "); } catch (e) { return String(e.message); } })()";
    // A failing row reports both the statements and the result expression.
    EXPECT_EQ(evalString(source.c_str()), c.expected) << c.statements << " / " << c.result;
  }
}

}  // namespace
