// cc.GLNode in a real window: the script's draw runs inside the frame with the node's transform
// as the model-view matrix, and what it draws is in the frame.
#include <cstdlib>

#include <GL/glew.h>
#include <js/Conversions.h>  // JS::ToString


#include "bindings/jsb_class_registry.h"
#include "bindings/jsb_engine2d_core.h"
#include "bindings/jsb_engine2d_renderer.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Node.h"
#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#include "manual/opengl/GLNode.h"
#include "manual/opengl_test_support.h"
#include "manual/proxies_test_support.h"
#include "physics/PhysicsSprite.h"

namespace {

using engine2d::Director;
using engine2d::MATRIX_STACK_TYPE;

// [translation x, translation y, stack depth] of the model-view matrix at the time of the call.
bool modelView(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Director* director = Director::getInstance();
  const engine2d::Mat4& m = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
  JS::RootedValueArray<3> values(cx);
  values[0].setNumber(m.m[12]);
  values[1].setNumber(m.m[13]);
  values[2].setNumber(static_cast<double>(director->getMatrixStackDepth(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW)));
  JSObject* array = JS::NewArrayObject(cx, values);
  if (!array) return false;
  args.rval().setObject(*array);
  return true;
}

class GLNodeTest : public BoundHostTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    director = Director::getInstance();
    if (!director->getOpenGLView()) {
      engine2d::GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
      engine2d::GLView::setGLContextAttrs(attrs);
      director->setOpenGLView(
          engine2d::GLViewImpl::createWithRect("gl node window", engine2d::Rect(0.f, 0.f, 64.f, 64.f), 1.f));
    }
    ASSERT_NE(director->getOpenGLView(), nullptr);
    jsb::useDrawingClasses();  // cc.Sprite is the drawing engine's, as cc.PhysicsSprite's parent
    BoundHostTest::SetUp();
    // After the core classes, as the application registers it: cc.GLNode derives from cc.Node.
    JS::RootedObject global(cx, core->getGlobalObject());
    jsb_register_opengl_manual(cx, global);
    ASSERT_TRUE(JS_DefineFunction(cx, global, "__modelView", modelView, 0, 0));
    // The window and the director outlive a test; the scene is each test's own.
    evalValue(
        "var scene = cc.Scene.create();"
        "if (cc.director.getRunningScene()) cc.director.replaceScene(scene); else cc.director.runWithScene(scene);");
    director->mainLoop();  // the scene enters
  }
  void TearDown() override {
    if (!director) return;
    evalValue("scene = null;");
    director->replaceScene(engine2d::Scene::create());
    director->mainLoop();
    BoundHostTest::TearDown();
  }
  // The colour of a window pixel in the frame that is drawn next (origin bottom-left).
  std::string pixelOfNextFrame(int x, int y) {
    unsigned char px[4] = {0, 0, 0, 0};
    director->runAfterNextDraw([&] { glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px); });
    director->mainLoop();
    return std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
  }
  engine2d::Node* nodeOf(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    return v.isObject() ? jsb::nativeOf<engine2d::Node>(&v.toObject()) : nullptr;
  }
  std::string errorOf(const char* source) {
    JS::RootedValue v(cx);
    if (eval(source, &v)) return "<no error>";
    JS::RootedValue exception(cx);
    JS_GetPendingException(cx, &exception);
    JS_ClearPendingException(cx);
    JS::RootedString s(cx, exception.isObject() ? JS::ToString(cx, exception) : nullptr);
    JS::UniqueChars chars = s ? JS_EncodeStringToUTF8(cx, s) : nullptr;
    return chars ? chars.get() : "<no message>";
  }

  Director* director = nullptr;
};

const char* kQuad = R"JS(
  function quadDrawer(r, g, b) {
    var vs = '#version 120\nattribute vec2 a;\nvoid main() { gl_Position = vec4(a, 0.0, 1.0); }\n';
    var fs = '#version 120\nuniform vec4 c;\nvoid main() { gl_FragColor = c; }\n';
    var p = gl._createProgram();
    [[gl.VERTEX_SHADER, vs], [gl.FRAGMENT_SHADER, fs]].forEach(function (s) {
      var sh = gl._createShader(s[0]); gl._shaderSource(sh, s[1]); gl._compileShader(sh); gl._attachShader(p, sh);
    });
    gl._linkProgram(p);
    var buffer = gl._createBuffer();
    return function () {
      gl._useProgram(p);
      gl.uniform4f(gl._getUniformLocation(p, 'c'), r, g, b, 1);
      gl._bindBuffer(gl.ARRAY_BUFFER, buffer);
      var quad = new Float32Array([0, 0, 1, 0, 0, 1, 1, 1]);  // the top-right quarter
      gl.bufferData(gl.ARRAY_BUFFER, quad.byteLength, quad, gl.STATIC_DRAW);
      var at = gl._getAttribLocation(p, 'a');
      gl.enableVertexAttribArray(at);
      gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      gl.disableVertexAttribArray(at);
    };
  }
)JS";

TEST_F(GLNodeTest, DrawRunsInTheFrameWithTheNodeTransform) {
  evalValue(kQuad);
  evalValue(
      "var node = new cc.GLNode(); var quad = quadDrawer(0, 1, 0); var seen = [];"
      "node.draw = function () { seen.push(__modelView().join()); quad(); };"
      "scene.addChild(node);");
  nodeOf("node")->setPosition(12.f, 7.f);
  const std::string depthBefore = std::to_string(director->getMatrixStackDepth(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW));
  EXPECT_EQ(pixelOfNextFrame(48, 48), "0,255,0");  // the quad
  EXPECT_EQ(pixelOfNextFrame(16, 16), "0,0,0");    // the clear colour beside it
  const std::string inside = evalString("seen[0]");
  EXPECT_EQ(inside.substr(0, 5), "12,7,");
  EXPECT_NE(inside.substr(5), depthBefore);  // pushed for the call
  EXPECT_EQ(std::to_string(director->getMatrixStackDepth(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW)), depthBefore);
  EXPECT_EQ(evalInt("seen.length"), 2);
}

TEST_F(GLNodeTest, WithoutDrawOrOutsideTheSceneNothingIsCalled) {
  evalValue(
      "var bare = new cc.GLNode(); scene.addChild(bare);"
      "var calls = 0; var loose = cc.GLNode.create(); loose.draw = function () { ++calls; };");
  const std::size_t depth = director->getMatrixStackDepth(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
  EXPECT_EQ(pixelOfNextFrame(48, 48), "0,0,0");
  EXPECT_EQ(director->getMatrixStackDepth(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), depth);
  EXPECT_EQ(evalInt("calls"), 0);
  EXPECT_TRUE(evalBool("loose instanceof cc.GLNode && loose instanceof cc.Node"));
  // Nothing held the node from create: it ended with the frame, as one from new does.
  EXPECT_EQ(nodeOf("loose"), nullptr);
}

TEST_F(GLNodeTest, ConstructorCountAndScriptSubclassThroughCtor) {
  EXPECT_EQ(errorOf("new cc.GLNode(1)"), "Error: wrong number of arguments: 1, was expecting 0");
  evalValue(kQuad);
  // A script subclass's object, bound to its node by ctor, is that node for the engine's natives.
  evalValue("var sub = Object.create(cc.GLNode.prototype); sub.ctor(); sub.draw = quadDrawer(1, 0, 0);"
            "scene.addChild(sub);");
  EXPECT_NE(dynamic_cast<engine2d::GLNode*>(nodeOf("sub")), nullptr);
  EXPECT_EQ(pixelOfNextFrame(48, 48), "255,0,0");
}

// Subclassing in script: Object.create on the class's prototype, then ctor. The object is then a
// full engine node of its class; an object of a native class of its own is never taken for one.
TEST_F(GLNodeTest, ObjectsBoundByCtorAreNodesOfTheirClass) {
  JS::RootedObject global(cx, core->getGlobalObject());
  jsb_register_chipmunk_manual(cx, global);
  struct Case {
    const char* className;
    bool (*isOfClass)(engine2d::Node*);
  } cases[] = {
      {"cc.GLNode", [](engine2d::Node* n) { return dynamic_cast<engine2d::GLNode*>(n) != nullptr; }},
      {"cc.PhysicsSprite", [](engine2d::Node* n) { return dynamic_cast<engine2d::extension::PhysicsSprite*>(n) != nullptr; }},
  };
  for (const Case& c : cases) {
    const std::string source = std::string("var sub = Object.create(") + c.className + ".prototype); sub.ctor();"
                               "sub.setPosition(12, 7); scene.addChild(sub); var p = sub.getPosition();"
                               "[p.x, p.y, sub.getParent() === scene, scene.getChildren().indexOf(sub) >= 0].join()";
    EXPECT_EQ(evalString(source.c_str()), "12,7,true,true") << c.className;
    engine2d::Node* node = nodeOf("sub");
    ASSERT_NE(node, nullptr) << c.className;
    EXPECT_TRUE(c.isOfClass(node)) << c.className;
    EXPECT_EQ(node->getPosition().x, 12.f) << c.className;
    evalValue("scene.removeChild(sub); sub = null;");
  }
  // Without ctor the object has no node.
  EXPECT_EQ(errorOf("Object.create(cc.GLNode.prototype).getPosition()"), "Error: Invalid Native Object");
}

// A draw that removes a node whose command is still queued in the same frame: the removed node
// lives until its command has run, and is gone after the frame.
TEST_F(GLNodeTest, NodeRemovedByAnEarlierDrawStillDrawsThatFrame) {
  evalValue(
      "var first = new cc.GLNode(); var second = new cc.GLNode(); var secondCalls = 0; var drop = false;"
      "first.draw = function () { if (drop) { scene.removeChild(second); drop = false; } };"
      "second.draw = function () { ++secondCalls; };"
      "scene.addChild(first, 0); scene.addChild(second, 1);");
  pixelOfNextFrame(0, 0);  // both draw; the pool lets go of the nodes' first references
  ASSERT_EQ(evalInt("secondCalls"), 1);
  evalValue("drop = true;");
  pixelOfNextFrame(0, 0);
  EXPECT_EQ(evalInt("secondCalls"), 2);
  pixelOfNextFrame(0, 0);
  EXPECT_EQ(evalInt("secondCalls"), 2);
}

}  // namespace
