// The drawing classes from scripts, in a real window: what a script creates reaches the pixels
// its position, anchor and scale give.
#include <GL/glew.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>  // getpid

#include "bindings/jsb_engine2d_renderer.h"
#include "engine/GLView.h"
#include "engine/capture/CaptureScreen.h"
#include "engine/renderer/SpriteFrame.h"
#include "manual/js_manual_conversions.h"
#include "manual/js_proxies.h"
#include "manual/events_test_support.h"

namespace {

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class DrawingScriptTest : public EventsTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    jsb::useDrawingClasses();
    engine2d::GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    engine2d::GLView::setGLContextAttrs(attrs);
    engine2d::Director::getInstance()->setOpenGLView(
        engine2d::GLViewImpl::createWithRect("script drawing", engine2d::Rect(0.f, 0.f, 320.f, 240.f), 1.f));
    engine2d::Director::getInstance()->setClearColor(engine2d::Color4F(0.f, 0.f, 0.f, 1.f));
    EventsTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("drawing_script_" + std::to_string(getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (!director) return;
    EventsTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  // Draws one frame and reads it back (rows bottom-up, as GL counts).
  void frame() {
    pixels.assign(320 * 240 * 4, 0);
    director->runAfterNextDraw([this] {
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    });
    director->mainLoop();
  }
  std::string at(int x, int y) const {
    const unsigned char* p = pixels.data() + (static_cast<std::size_t>(y) * 320 + x) * 4;
    auto level = [](unsigned char c) { return c > 200 ? '1' : c < 50 ? '0' : '?'; };
    return {level(p[0]), level(p[1]), level(p[2])};
  }

  std::filesystem::path dir;
  std::vector<unsigned char> pixels;
};

TEST_F(DrawingScriptTest, SpriteLayerAndShapesLandAtTheirPixels) {
  // A 2x2 PNG: top row red, green; bottom row blue, white.
  const unsigned char px[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const std::string png = (dir / "quad.png").string();
  ASSERT_TRUE(engine2d::utils::writePng(png, 2, 2, px, true));
  evalValue(("var s = cc.Sprite.create('" + png + "'); s.setPosition(100, 80); s.setScale(10);"
             "scene.addChild(s, 2);"
             "var layer = cc.LayerColor.create({r: 0, g: 0, b: 255}, 40, 30); layer.setPosition(200, 20);"
             "scene.addChild(layer, 1);"
             "var d = cc.DrawNode.create(); d.drawSolidRect({x: 250, y: 150}, {x: 290, y: 200}, {r: 255, g: 255, b: 0});"
             "d.drawDot({x: 40, y: 200}, 10, {r: 0, g: 255, b: 0}); scene.addChild(d, 3);")
                .c_str());
  EXPECT_EQ(evalInt("s.getTexture().getPixelsWide()"), 2);
  frame();
  // The 20 x 20 sprite is centred on (100, 80): its texture's top row is drawn above.
  EXPECT_EQ(at(95, 85), "100");
  EXPECT_EQ(at(105, 85), "010");
  EXPECT_EQ(at(95, 75), "001");
  EXPECT_EQ(at(105, 75), "111");
  EXPECT_EQ(at(100, 95), "000");
  EXPECT_EQ(at(220, 35), "001");   // the layer
  EXPECT_EQ(at(245, 35), "000");
  EXPECT_EQ(at(270, 175), "110");  // the rectangle
  EXPECT_EQ(at(40, 200), "010");   // the dot
  EXPECT_EQ(at(40, 215), "000");

  // Tint, flip and a texture rectangle change what the same sprite draws.
  evalValue("s.setFlippedX(true); s.setTextureRect({x: 0, y: 0, width: 2, height: 1}); s.setColor({r: 255, g: 0, b: 0});");
  EXPECT_TRUE(evalBool("s.isFlippedX()"));
  frame();
  EXPECT_EQ(at(95, 80), "000");   // the green texel, flipped left and tinted red out
  EXPECT_EQ(at(105, 80), "100");  // the red texel
  EXPECT_EQ(at(100, 71), "000");  // one texel high now: 10 pixels
}

TEST_F(DrawingScriptTest, TtfLabelDrawsItsTextAndAMissingFontGivesNull) {
  evalValue((std::string("var l = cc.Label.createWithTTF('HH', '") + kFont + "', 40);"
             "l.setPosition(160, 120); scene.addChild(l);")
                .c_str());
  EXPECT_EQ(evalString("l.getString()"), "HH");
  evalValue("l.setString('WW')");
  EXPECT_EQ(evalString("l.getString()"), "WW");
  EXPECT_GT(evalInt("Math.round(l.getContentSize().width)"), 20);
  frame();
  int lit = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (at(x, y) == "111") {
        ++lit;
        EXPECT_TRUE(std::abs(x - 160) < 60 && std::abs(y - 120) < 40) << x << "," << y;
      }
  EXPECT_GT(lit, 30);
  EXPECT_TRUE(evalBool("cc.Label.createWithTTF('x', '/nonexistent/font.ttf', 12) === null"));
  EXPECT_TRUE(evalBool("cc.Sprite.create('/nonexistent/card.png') === null"));
  EXPECT_TRUE(evalBool("cc.textureCache.addImage('/nonexistent/card.png') === null"));
}

// Every form that create takes is a form of the constructor, and draws the same: a file, a file
// and a rectangle, a sprite frame and a frame's name; a script subclass of the class too. A form
// that makes nothing throws, naming what it was given and why; setTexture takes a file as well.
TEST_F(DrawingScriptTest, ConstructorsTakeTheFormsOfCreate) {
  // A 2x2 PNG: top row red, green; bottom row blue, white.
  const unsigned char px[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const std::string png = (dir / "quad.png").string();
  ASSERT_TRUE(engine2d::utils::writePng(png, 2, 2, px, true));
  const unsigned char green[] = {0, 255, 0, 255};
  const std::string greenPng = (dir / "green.png").string();
  ASSERT_TRUE(engine2d::utils::writePng(greenPng, 1, 1, green, true));
  // The top-right texel as a frame, in the cache under "card" and given to the script as `frame`.
  engine2d::SpriteFrame* card = engine2d::SpriteFrame::create(png, engine2d::Rect(1.f, 0.f, 1.f, 1.f));
  ASSERT_NE(card, nullptr);
  engine2d::SpriteFrameCache::getInstance()->addSpriteFrame(card, "card");
  JS::RootedValue frameValue(cx, jsb_jsval_for_native<engine2d::SpriteFrame>(cx, card));
  setGlobal("frame", frameValue);
  JS::RootedValue pngValue(cx, std_string_to_jsval(cx, png));
  setGlobal("png", pngValue);
  evalValue("class Card extends cc.Sprite { constructor(file) { super(file); this.kind = 'card'; } }");
  struct Row {
    const char* made;  // a script expression giving a sprite
    int width, height;  // its content size
    const char* centre;  // the colour it draws at its centre, scaled up 10 times
  } rows[] = {
      {"new cc.Sprite(png)", 2, 2, nullptr},
      {"new cc.Sprite(png, {x: 0, y: 1, width: 1, height: 1})", 1, 1, "001"},
      {"new cc.Sprite(frame)", 1, 1, "010"},
      {"new cc.Sprite('#card')", 1, 1, "010"},
      {"cc.Sprite.create(frame)", 1, 1, "010"},
      {"cc.Sprite.create('#card')", 1, 1, "010"},
      {"new Card(png)", 2, 2, nullptr},
      {"new cc.LayerColor({r: 255, g: 0, b: 0}, 3, 2)", 3, 2, "100"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.made);
    evalValue((std::string("var s = ") + row.made + "; s.setPosition(160, 120); s.setScale(10);"
                                                     "s.setAnchorPoint({x: 0.5, y: 0.5}); scene.addChild(s);")
                  .c_str());
    EXPECT_EQ(evalInt("Math.round(s.getContentSize().width)"), row.width);
    EXPECT_EQ(evalInt("Math.round(s.getContentSize().height)"), row.height);
    frame();
    if (row.centre) {
      EXPECT_EQ(at(160, 120), row.centre);
    } else {
      // The whole 2x2 image: red top left, white bottom right.
      EXPECT_EQ(at(155, 125), "100");
      EXPECT_EQ(at(165, 115), "111");
    }
    evalValue("s.removeFromParent();");
  }
  EXPECT_TRUE(evalBool("var c = new Card(png); c instanceof Card && c instanceof cc.Sprite && c.kind === 'card'"));

  // A file for setTexture: the sprite draws it; one that does not load throws and leaves the
  // texture as it was.
  evalValue(("var t = new cc.Sprite(png); t.setPosition(160, 120); t.setScale(10); scene.addChild(t);"
             "t.setTexture('" + greenPng + "');")
                .c_str());
  frame();
  EXPECT_EQ(at(160, 120), "010");
  EXPECT_EQ(evalString("function message(f) { try { f(); return 'none'; } catch (e) { return String(e.message); } }"
                       "message(function () { t.setTexture('/nonexistent/back.png'); })"),
            "setTexture(\"/nonexistent/back.png\"): cannot load image \"/nonexistent/back.png\" (looked for "
            "/nonexistent/back.png): missing");
  EXPECT_TRUE(evalBool("t.getTexture().getPixelsWide() === 1"));

  struct Refused {
    const char* call;
    const char* message;
  } refused[] = {
      {"new cc.Sprite('/nonexistent/card.png')",
       "new Sprite(\"/nonexistent/card.png\"): cannot load image \"/nonexistent/card.png\" (looked for "
       "/nonexistent/card.png): missing"},
      {"new cc.Sprite('#nothere')", "new Sprite(\"#nothere\"): no sprite frame named \"nothere\" in the sprite-frame cache"},
      {"new Card('/nonexistent/card.png')",
       "new Sprite(\"/nonexistent/card.png\"): cannot load image \"/nonexistent/card.png\" (looked for "
       "/nonexistent/card.png): missing"},
      {"new cc.Sprite(png, 5)", "Error processing arguments"},
      {"new cc.Sprite(1, 2, 3)", "wrong number of arguments: 3, was expecting 0"},
      {"new cc.Sprite('/nonexistent/a\\nb.png', {x: 0, y: 0, width: 1, height: 1})",
       "new Sprite(\"/nonexistent/a\\nb.png\", an object): cannot load image \"/nonexistent/a\\nb.png\" "
       "(looked for /nonexistent/a\\nb.png): missing"},
      {"cc.Sprite(png)", "Constructor requires 'new'"},
  };
  for (const Refused& row : refused) {
    const std::string call = std::string("message(function () { ") + row.call + "; })";
    EXPECT_EQ(evalString(call.c_str()), row.message) << row.call;
  }
  evalValue("t.removeFromParent(); s = t = c = null;");
  engine2d::SpriteFrameCache::getInstance()->removeSpriteFrameByName("card");
}

// `new` as WebIDL chooses: trailing undefined arguments are dropped; a script subclass builds its
// base from the leading arguments the base's create accepts and keeps the rest; a class made by a
// factory constructs through it; a file is a string only; a sprite made empty shows a texture
// set on it whole.
TEST_F(DrawingScriptTest, ConstructorsTakeWhatSubclassesPass) {
  const std::string png = (dir / "card.png").string();
  const unsigned char pixels[] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  ASSERT_TRUE(engine2d::utils::writePng(png, 2, 2, pixels, true));
  JS::RootedValue pngValue(cx, std_string_to_jsval(cx, png));
  setGlobal("png", pngValue);
  JS::RootedValue fontValue(cx, std_string_to_jsval(cx, kFont));
  setGlobal("font", fontValue);
  evalValue(
      "class Card extends cc.Node {};"
      "class Held extends cc.Node { constructor(f) { super(f); this.f = f; } };"
      "class Back extends cc.Sprite {};"
      "class Title extends cc.Label { constructor(t) { super(t, font, 20); this.kind = 'title'; } };"
      "function size(n) { var s = n.getContentSize(); return Math.round(s.width) + 'x' + Math.round(s.height); }"
      "function made(f) { try { return String(f()); } catch (e) { return 'threw: ' + e.message; } }");
  struct Row {
    const char* call;
    const char* result;
  } rows[] = {
      {"new cc.Node(undefined) instanceof cc.Node", "true"},
      {"new cc.Node(undefined, undefined).getChildrenCount()", "0"},
      {"(c => c instanceof Card && c instanceof cc.Node)(new Card(5))", "true"},
      {"(c => c instanceof Card)(new Card('a', {}, 7))", "true"},
      {"(h => h instanceof Held && h.f === undefined)(new Held())", "true"},
      {"new Held(3).f", "3"},
      {"size(new cc.Sprite(png, undefined))", "2x2"},
      {"size(new Back(png))", "2x2"},
      {"(b => b instanceof Back && size(b))(new Back(png, 7))", "2x2"},
      {"size(new Back(5))", "0x0"},
      {"size(new Back(png, {x: 0, y: 0, width: 1, height: 2}))", "1x2"},
      {"(s => (s.setTexture(png), size(s)))(new cc.Sprite())", "2x2"},
      {"(s => (s.setTexture(cc.textureCache.addImage(png)), size(s)))(new cc.Sprite())", "2x2"},
      {"(s => (s.setTexture(png), size(s)))(new cc.Sprite(png, {x: 0, y: 0, width: 1, height: 1}))", "1x1"},
      {"new cc.Label('Hi', font, 20).getString()", "Hi"},
      {"(t => t instanceof Title && t instanceof cc.Label && t.kind + ' ' + t.getString())(new Title('T'))",
       "title T"},
      // Refused, naming what to do.
      {"new cc.Sprite(5)", "threw: Error processing arguments"},
      {"new cc.Sprite({})", "threw: Error processing arguments"},
      {"new cc.Node(5)", "threw: wrong number of arguments: 1, was expecting 0"},
      {"new cc.Label()",
       "threw: new cc.Label(): cc.Label is made with cc.Label.createWithTTF, whose arguments new takes too"},
      {"new cc.Label(undefined)",
       "threw: new cc.Label(): cc.Label is made with cc.Label.createWithTTF, whose arguments new takes too"},
  };
  for (const Row& row : rows) {
    const std::string call = std::string("made(function () { return ") + row.call + "; })";
    EXPECT_EQ(evalString(call.c_str()), row.result) << row.call;
  }
}

}  // namespace
