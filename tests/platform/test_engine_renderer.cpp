// Drawing through the real window (Xvfb in CI): what nodes draw is read back from the frame
// with glReadPixels, from render textures and from PNG files written by the engine.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <atomic>
#include <thread>
#include <vector>
#include <zlib.h>

#include <fcntl.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime has it; this compiler ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base_tempdir.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "engine/capture/CaptureScreen.h"
#include "engine/renderer/Camera.h"
#include "engine/renderer/ClippingNode.h"
#include "engine/renderer/DrawNode.h"
#include "engine/renderer/FontFace.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Label.h"
#include "engine/renderer/RenderTexture.h"
#include "engine/renderer/Sprite.h"
#include "engine/renderer/SpriteFrame.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "engine/renderer/GLStateCache.h"
#include "test_engine_support.h"

using namespace engine2d;

namespace {

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct RGBA {
  int r, g, b, a;
  bool operator==(const RGBA& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const RGBA& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Colour channels within a small tolerance (blending rounds).
::testing::AssertionResult near(const RGBA& got, const RGBA& want, int tolerance = 3) {
  if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
      std::abs(got.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got << ", want " << want;
}

// A 2x2 PNG: top row red, green; bottom row blue, white.
void writeQuadPng(const std::string& path) {
  const unsigned char px[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  ASSERT_TRUE(utils::writePng(path, 2, 2, px, true));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PNG signature, an IHDR chunk claiming the given size, and the start of an IDAT chunk
// with `tail` as its data.
std::string pngHeader(uint32_t w, uint32_t h, const std::string& tail) {
  auto be32 = [](uint32_t v) {
    std::string s(4, '\0');
    s[0] = static_cast<char>(v >> 24);
    s[1] = static_cast<char>(v >> 16);
    s[2] = static_cast<char>(v >> 8);
    s[3] = static_cast<char>(v);
    return s;
  };
  std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()));
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(static_cast<uint32_t>(crc)) +
         be32(static_cast<uint32_t>(tail.size())) + "IDAT" + tail;
}

class Renderer2D : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(attrs);
    view = GLViewImpl::createWithRect("renderer test", Rect(0.f, 0.f, 320.f, 240.f), 1.f);
    ASSERT_NE(view, nullptr);
    Director::getInstance()->setOpenGLView(view);
    Director::getInstance()->setClearColor(Color4F(0.f, 0.f, 0.f, 1.f));
    FileUtils::getInstance()->setWritablePath(dir.path() + "/");
    scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
  }
  void TearDown() override {
    enginetest::resetDirector();  // joins the worker pool: no load of this test outlives it
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    TextureCache::getInstance()->removeAllTextures();
  }

  // Draws one frame and reads it back (rows bottom-up, as GL counts).
  void frame() {
    pixels.assign(320 * 240 * 4, 0);
    Director::getInstance()->runAfterNextDraw([this] {
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    });
    Director::getInstance()->mainLoop();
  }
  RGBA at(int x, int y) const {
    const unsigned char* p = pixels.data() + (static_cast<std::size_t>(y) * 320 + x) * 4;
    return RGBA{p[0], p[1], p[2], p[3]};
  }
  bool lit(int x, int y) const {
    const RGBA c = at(x, y);
    return c.r + c.g + c.b > 30;
  }
  // Runs frames until `done` or a generous deadline.
  bool runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Director::getInstance()->mainLoop();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  Sprite* quadSprite() {
    writeQuadPng(dir / "quad.png");
    Sprite* sprite = Sprite::create(dir / "quad.png");
    if (sprite) sprite->getTexture()->setAliasTexParameters();
    return sprite;
  }

  TempDir dir;
  GLViewImpl* view = nullptr;
  Scene* scene = nullptr;
  std::vector<unsigned char> pixels;
};

TEST_F(Renderer2D, SpriteLandsWherePositionAnchorAndScaleSay) {
  Sprite* sprite = quadSprite();
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->getContentSize(), Size(2.f, 2.f));
  sprite->setAnchorPoint(Vec2(0.f, 0.f));
  sprite->setPosition(100.f, 80.f);
  sprite->setScale(10.f);
  scene->addChild(sprite);
  frame();
  // 20x20 pixels from (100, 80): the image's top row is at the top.
  EXPECT_TRUE(near(at(105, 95), {255, 0, 0, 255}));
  EXPECT_TRUE(near(at(115, 95), {0, 255, 0, 255}));
  EXPECT_TRUE(near(at(105, 85), {0, 0, 255, 255}));
  EXPECT_TRUE(near(at(115, 85), {255, 255, 255, 255}));
  for (auto [x, y] : {std::pair{99, 85}, {121, 85}, {105, 79}, {105, 101}}) EXPECT_FALSE(lit(x, y)) << x << "," << y;

  // Centred on its position, then turned a quarter clockwise: red moves to the top right.
  sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
  sprite->setPosition(200.f, 120.f);
  frame();
  EXPECT_TRUE(near(at(195, 125), {255, 0, 0, 255}));
  EXPECT_TRUE(near(at(205, 115), {255, 255, 255, 255}));
  EXPECT_FALSE(lit(189, 120));
  sprite->setRotation(90.f);
  frame();
  EXPECT_TRUE(near(at(205, 125), {255, 0, 0, 255}));
  EXPECT_TRUE(near(at(195, 115), {255, 255, 255, 255}));
  // Flipped on X (turn undone): green where red was.
  sprite->setRotation(0.f);
  sprite->setFlippedX(true);
  frame();
  EXPECT_TRUE(near(at(195, 125), {0, 255, 0, 255}));
  // A parent's transform applies to its children.
  sprite->setFlippedX(false);
  sprite->retain();
  sprite->removeFromParent();
  Node* parent = Node::create();
  parent->setPosition(50.f, 0.f);
  parent->addChild(sprite);
  sprite->release();
  scene->addChild(parent);
  frame();
  EXPECT_TRUE(near(at(245, 125), {255, 0, 0, 255}));
}

TEST_F(Renderer2D, SpriteColourOpacityAndBatching) {
  Sprite* first = quadSprite();
  ASSERT_NE(first, nullptr);
  first->setAnchorPoint(Vec2(0.f, 0.f));
  first->setScale(10.f);
  first->setPosition(10.f, 10.f);
  first->setColor(Color3B(255, 0, 0));  // white becomes red, green becomes black
  scene->addChild(first);
  for (int i = 0; i < 50; ++i) {
    Sprite* s = Sprite::createWithTexture(first->getTexture());
    s->setPosition(static_cast<float>(100 + i * 3), 200.f);
    scene->addChild(s);
  }
  Sprite* faded = Sprite::createWithTexture(first->getTexture());
  faded->setAnchorPoint(Vec2(0.f, 0.f));
  faded->setScale(10.f);
  faded->setPosition(50.f, 10.f);
  faded->setOpacity(128);
  scene->addChild(faded);
  frame();
  EXPECT_TRUE(near(at(25, 15), {255, 0, 0, 255}));
  EXPECT_TRUE(near(at(25, 25), {0, 0, 0, 255}));
  EXPECT_TRUE(near(at(55, 15), {0, 0, 128, 255}, 4));  // blue at half opacity
  // Sprites of one texture and program draw in one call.
  EXPECT_EQ(Director::getInstance()->getRenderer()->getDrawnBatches(), 1u);
}

// Joining draws across the ones they do not overlap, and drawing a first opaque full-window
// rectangle as a clear, leave every pixel as drawing each command in order leaves it. Each scene
// is drawn both ways and read back; the table-like one must also take far fewer draw calls.
TEST_F(Renderer2D, BatchesAcrossDrawsLeaveThePictureAsDrawnInOrder) {
  Sprite* sample = quadSprite();
  ASSERT_NE(sample, nullptr);
  Texture2D* texture = sample->getTexture();
  auto card = [&](Node* parent, float x, float y, const char* text, int z) {
    DrawNode* face = DrawNode::create();
    face->drawSolidRect(Vec2(0, 0), Vec2(40, 60), Color4F(1, 1, 1, 1));
    face->drawRect(Vec2(0, 0), Vec2(40, 60), Color4F(0.2f, 0.2f, 0.2f, 1));
    Label* label = Label::createWithTTF(text, kFont, 14);
    label->setColor(z % 2 ? Color3B(200, 0, 0) : Color3B(0, 0, 0));
    label->setPosition(20, 40);
    face->addChild(label);
    face->setPosition(x, y);
    parent->addChild(face, z);
  };
  struct Case {
    const char* name;
    Color4B layer;
    Size layerSize;
    float layerRotation;
    bool diamond;  // in place of the layer: an opaque diamond whose box covers the window
  };
  const Case cases[] = {
      {"an opaque layer over the window", Color4B(0, 96, 48, 255), Size(320, 240), 0.f, false},
      {"an opaque layer short of the window's right edge", Color4B(0, 96, 48, 255), Size(300, 240), 0.f, false},
      {"a translucent layer over the window", Color4B(0, 96, 48, 128), Size(320, 240), 0.f, false},
      {"an opaque layer turned, leaving corners", Color4B(0, 96, 48, 255), Size(320, 240), 10.f, false},
      {"an opaque diamond round the window", Color4B(0, 96, 48, 255), Size(320, 240), 0.f, true},
  };
  Renderer* renderer = Director::getInstance()->getRenderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene->removeAllChildren();
    Director::getInstance()->setClearColor(Color4F(0.5f, 0.f, 0.5f, 1.f));
    Node* table = Node::create();
    scene->addChild(table);
    if (c.diamond) {
      // A unit layer taken to corners at (160, -80), (360, 120), (160, 320) and (-40, 120).
      LayerColor* diamond = LayerColor::create(c.layer, 1.f, 1.f);
      AffineTransform t;
      t.a = 200.f; t.b = 200.f; t.c = -200.f; t.d = 200.f; t.tx = 160.f; t.ty = -80.f;
      diamond->setAdditionalTransform(t);
      table->addChild(diamond, -1);
    } else {
      LayerColor* layer = LayerColor::create(c.layer, c.layerSize.width, c.layerSize.height);
      layer->setRotation(c.layerRotation);
      table->addChild(layer, -1);
    }
    // A row of cards apart, then cards that overlap the label of the one before them.
    const char* texts[] = {"2S", "AH", "KC", "10S", "9H", "3D"};
    for (int i = 0; i < 6; ++i) card(table, static_cast<float>(10 + i * 45), 20.f, texts[i], i);
    for (int i = 0; i < 4; ++i) card(table, static_cast<float>(20 + i * 15), 110.f, texts[i], 10 + i);
    // Sprites of one texture between labels, one of them over a card's label.
    for (int i = 0; i < 4; ++i) {
      Sprite* s = Sprite::createWithTexture(texture);
      s->setScale(3.f);
      s->setPosition(static_cast<float>(200 + i * 25), static_cast<float>(150 + (i % 2) * 30));
      table->addChild(s, 20 + 2 * i);
      Label* l = Label::createWithTTF("x" + std::to_string(i), kFont, 18);
      l->setPosition(static_cast<float>(200 + i * 25), 215.f);
      table->addChild(l, 21 + 2 * i);
    }
    Sprite* over = Sprite::createWithTexture(texture);
    over->setScale(4.f);
    over->setPosition(31.f, 150.f);
    table->addChild(over, 40);

    renderer->setJoinAcross(false);
    frame();
    const std::vector<unsigned char> inOrder = pixels;
    const unsigned int inOrderBatches = renderer->getDrawnBatches();
    renderer->setJoinAcross(true);
    frame();
    std::size_t differing = 0, first = pixels.size();
    for (std::size_t i = 0; i < pixels.size(); ++i)
      if (pixels[i] != inOrder[i]) {
        ++differing;
        first = std::min(first, i);
      }
    EXPECT_EQ(differing, 0u) << "first at pixel " << first / 4 % 320 << "," << first / 4 / 320;
    EXPECT_LT(renderer->getDrawnBatches(), inOrderBatches);
    if (&c == &cases[0]) {
      EXPECT_LE(renderer->getDrawnBatches(), inOrderBatches / 2) << inOrderBatches;
    }
  }
  Director::getInstance()->setClearColor(Color4F(0.f, 0.f, 0.f, 1.f));
}

TEST_F(Renderer2D, LocalZOrderThenArrivalThenVisibility) {
  LayerColor* red = LayerColor::create(Color4B(255, 0, 0, 255), 100.f, 100.f);
  LayerColor* blue = LayerColor::create(Color4B(0, 0, 255, 255), 100.f, 100.f);
  LayerColor* green = LayerColor::create(Color4B(0, 255, 0, 255), 100.f, 100.f);
  blue->setPosition(50.f, 50.f);
  green->setPosition(100.f, 100.f);
  scene->addChild(red, 2);
  scene->addChild(blue, 1);
  scene->addChild(green, 1);
  frame();
  EXPECT_TRUE(near(at(75, 75), {255, 0, 0, 255}));     // red over blue: higher z
  EXPECT_TRUE(near(at(125, 125), {0, 255, 0, 255}));   // green over blue: later arrival
  EXPECT_TRUE(near(at(175, 175), {0, 255, 0, 255}));
  red->setVisible(false);
  green->setLocalZOrder(0);
  frame();
  EXPECT_TRUE(near(at(75, 75), {0, 0, 255, 255}));
  EXPECT_TRUE(near(at(125, 125), {0, 0, 255, 255}));
  // An invisible parent hides its children.
  blue->setVisible(false);
  green->addChild(LayerColor::create(Color4B(255, 255, 0, 255), 10.f, 10.f));
  frame();
  EXPECT_TRUE(near(at(105, 105), {255, 255, 0, 255}));
  green->setVisible(false);
  frame();
  EXPECT_FALSE(lit(105, 105));
  EXPECT_FALSE(lit(125, 125));
}

TEST_F(Renderer2D, LabelTextCoversItsBoxAndNothingOutside) {
  Label* label = Label::createWithTTF(TTFConfig(kFont, 32), "Hello", TextHAlignment::LEFT);
  ASSERT_NE(label, nullptr);
  label->setAnchorPoint(Vec2(0.f, 0.f));
  label->setPosition(40.f, 100.f);
  scene->addChild(label);
  frame();
  const Size size = label->getContentSize();
  ASSERT_GT(size.width, 40.f);
  ASSERT_GT(size.height, 20.f);
  int inside = 0, outside = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      if (!lit(x, y)) continue;
      const bool in = x >= 39 && x <= 41 + size.width && y >= 99 && y <= 101 + size.height;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);

  // Coloured text keeps its colour.
  label->setTextColor(Color4B(0, 255, 0, 255));
  frame();
  bool greenInk = false;
  for (int y = 100; y < 100 + size.height && !greenInk; ++y)
    for (int x = 40; x < 40 + size.width; ++x)
      if (at(x, y).g > 200 && at(x, y).r < 30) greenInk = true;
  EXPECT_TRUE(greenInk);
}

// A font with thousands of glyphs drawn fills more than one page of its atlas: text whose glyphs
// land on a later page draws exactly as it does from the first page of a fresh atlas.
TEST_F(Renderer2D, GlyphsOnALaterAtlasPageDrawAsOnTheFirst) {
  const char* cjk = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
  auto text = [](char32_t first, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      const char32_t c = first + static_cast<char32_t>(i);
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
      if (i % 10 == 9) out += "\n";
    }
    return out;
  };
  const std::string shown = text(0x6000, 20);
  auto addShown = [&] {
    Label* label = Label::createWithTTF(TTFConfig(cjk, 20), shown);
    ASSERT_NE(label, nullptr);
    label->setAnchorPoint(Vec2(0.f, 0.f));
    label->setPosition(20.f, 100.f);
    scene->addChild(label);
  };
  addShown();
  frame();
  const std::vector<unsigned char> alone = pixels;
  int ink = 0;
  for (std::size_t i = 0; i < alone.size(); i += 4) ink += alone[i] > 100;
  ASSERT_GT(ink, 400);
  // The first atlas goes with its label; then 700 other characters fill its first page first.
  scene->removeAllChildren();
  frame();
  Label* filler = Label::createWithTTF(TTFConfig(cjk, 20), text(0x4e00, 700));
  ASSERT_NE(filler, nullptr);
  filler->setPosition(-5000.f, -5000.f);
  scene->addChild(filler);
  addShown();
  frame();
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != alone[i];
  EXPECT_EQ(differing, 0u);
  // The filler draws from two pages, the shown text from the second: three commands, two joined.
  EXPECT_EQ(Director::getInstance()->getRenderer()->getDrawnBatches(), 2u);
}

TEST_F(Renderer2D, LabelWrapsAtTheMaximumLineWidthAndAligns) {
  Label* wrapped = Label::createWithTTF(TTFConfig(kFont, 20), "one two three four", TextHAlignment::LEFT, 80);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_GE(wrapped->getStringNumLines(), 3);
  EXPECT_LE(wrapped->getContentSize().width, 80.f);
  Label* single = Label::createWithTTF(TTFConfig(kFont, 20), "one two three four");
  EXPECT_EQ(single->getStringNumLines(), 1);
  Label* lines = Label::createWithTTF(TTFConfig(kFont, 20), "a\nb\nc");
  EXPECT_EQ(lines->getStringNumLines(), 3);

  // In a 300-wide box, right-aligned ink starts right of centred ink, which starts right of left.
  auto firstInkX = [this](TextHAlignment alignment) {
    scene->removeAllChildren();
    Label* label = Label::createWithTTF("abc", kFont, 20, Size(300.f, 40.f), alignment, TextVAlignment::CENTER);
    label->setAnchorPoint(Vec2(0.f, 0.f));
    label->setPosition(10.f, 100.f);
    scene->addChild(label);
    frame();
    for (int x = 0; x < 320; ++x)
      for (int y = 100; y < 140; ++y)
        if (lit(x, y)) return x;
    return -1;
  };
  const int left = firstInkX(TextHAlignment::LEFT), centre = firstInkX(TextHAlignment::CENTER),
            right = firstInkX(TextHAlignment::RIGHT);
  EXPECT_GE(left, 10);
  EXPECT_LT(left, 20);
  EXPECT_GT(centre, left + 100);
  EXPECT_GT(right, centre + 100);

  // Custom glyphs: characters outside the set are not drawn.
  TTFConfig custom(kFont, 20, GlyphCollection::CUSTOM, "ab");
  Label* only = Label::createWithTTF(custom, "xyz");
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->getCustomGlyphs(), "ab");
  scene->removeAllChildren();
  only->setPosition(160.f, 120.f);
  scene->addChild(only);
  frame();
  int litCount = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) litCount += lit(x, y);
  EXPECT_EQ(litCount, 0);

  // A font that cannot be opened or a bad size gives no label; a font's failure says why on
  // standard error.
  LogCapture log;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Label::createWithTTF(TTFConfig(dir / "missing.ttf", 20), "x"), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cardclient: cannot load font \"" + dir / "missing.ttf" + "\""), std::string::npos) << err;
  EXPECT_NE(err.find("): missing"), std::string::npos) << err;
  EXPECT_EQ(Label::createWithTTF(TTFConfig(kFont, -3), "x"), nullptr);
  EXPECT_TRUE(log.contains("font size -3 cannot be used")) << log.text();
}

// Chinese text in the system's Chinese font collections, each larger than the 16 MiB bound of
// whole-file reads: the characters draw inside the label's box, and every size and outline of a
// collection reads from one open file.
TEST_F(Renderer2D, LabelsDrawChineseInTheLargeFontCollections) {
  const char* collections[] = {"/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
                               "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"};
  auto openCount = [](const std::string& path) {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      char link[4096];
      const std::string proc = "/proc/self/fd/" + std::to_string(fd);
      const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
      if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == path) ++count;
    }
    return count;
  };
  for (const char* font : collections) {
    SCOPED_TRACE(font);
    struct stat st;
    ASSERT_EQ(::stat(font, &st), 0) << "scripts/setup installs it";
    EXPECT_GT(static_cast<std::size_t>(st.st_size), FileUtils::kMaxFileSize);
    scene->removeAllChildren();
    Label* label = Label::createWithTTF("\u6597\u5730\u4E3B", font, 36);  // "斗地主"
    ASSERT_NE(label, nullptr);
    const Size size = label->getContentSize();
    EXPECT_GT(size.width, 90.f);  // three wide characters
    EXPECT_GT(size.height, 30.f);
    label->setAnchorPoint(Vec2(0.f, 0.f));
    label->setPosition(20.f, 100.f);
    scene->addChild(label);
    Label* outlined = Label::createWithTTF(TTFConfig(font, 20, GlyphCollection::DYNAMIC, nullptr, false, 2), "\u6597");
    ASSERT_NE(outlined, nullptr);
    outlined->setPosition(260.f, 40.f);
    scene->addChild(outlined);
    frame();
    // Ink inside the box in each third (each character), none outside either label.
    int thirds[3] = {0, 0, 0}, outside = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 240; ++x) {
        if (!lit(x, y)) continue;
        if (x >= 19 && x <= 21 + size.width && y >= 99 && y <= 101 + size.height)
          ++thirds[std::min(2, static_cast<int>((x - 19) * 3 / (size.width + 2)))];
        else
          ++outside;
      }
    for (int part : thirds) EXPECT_GT(part, 50);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(openCount(font), 1);
  }
}

// The open font file is read where its tables are: a file cut short under a live label makes the
// characters not yet loaded fail to load (they draw nothing), never a crash. That holds for a
// character whose bytes lie beside those of the glyphs already loaded (in the blocks the face
// keeps of what it read) as well as for one far from them.
TEST_F(Renderer2D, AFontFileCutShortWhileInUseLoadsNoMoreGlyphs) {
  const std::string font = dir.write("cut.ttf", readFile(kFont));
  Label* first = Label::createWithTTF(TTFConfig(font, 24), "AB");
  ASSERT_NE(first, nullptr);
  const float width = first->getContentSize().width;
  EXPECT_GT(width, 20.f);
  // Before the cut, the next letter loads from the file as the first two did.
  Label* before = Label::createWithTTF(TTFConfig(font, 25), "C");
  ASSERT_NE(before, nullptr);
  EXPECT_GT(before->getContentSize().width, 10.f);
  ASSERT_EQ(::truncate(font.c_str(), 200), 0);
  scene->addChild(first);
  for (const char* text : {"C", "xyz"}) {
    SCOPED_TRACE(text);
    Label* later = Label::createWithTTF(TTFConfig(font, 24), text);  // the same face: not opened again
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->getContentSize().width, 0.f);
    scene->addChild(later);
  }
  first->setString("BA");  // glyphs already loaded still draw
  EXPECT_EQ(first->getContentSize().width, width);
  frame();
}

// The descriptors of this process that are open on font files (those of the system and the
// test's own copies and links).
int openFontFiles(const std::string& ownDir) {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    const std::string target(link, static_cast<std::size_t>(n));
    if (target.rfind("/usr/share/fonts/", 0) == 0 || target.rfind(ownDir + "/", 0) == 0) ++count;
  }
  return count;
}

// How many of the process's descriptors read this file.
int descriptorsOf(const std::string& file) {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    char link[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == file) ++count;
  }
  return count;
}

// Bytes the allocator has handed out and not had back (the GL driver's textures among them):
// the sanitizers' own count under their builds, whose shadow memory makes the resident size no
// measure.
long heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
#endif
}

// With the usual limit of 1,024 descriptors, 1,000 labels of 1,000 paths (links to 50 copies of a
// font, and other spellings of one path) open one face per file and keep a few descriptors open
// in all: files, images and other fonts still open. A face whose descriptor was closed opens its
// file again for the glyphs it has not drawn yet.
TEST_F(Renderer2D, FontFacesAreSharedByFileAndKeepFewDescriptorsOpen) {
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit limit = saved;
  limit.rlim_cur = std::min<rlim_t>(saved.rlim_max, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  struct Restore {
    rlimit was;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &was); }
  } restore{saved};

  const std::string font = readFile(kFont);
  constexpr int kCopies = 50, kLabels = 1000;
  for (int i = 0; i < kCopies; ++i) dir.write("copy" + std::to_string(i) + ".ttf", font);
  std::vector<Label*> labels;
  for (int i = 0; i < kLabels; ++i) {
    std::string path = dir / ("link" + std::to_string(i) + ".ttf");
    ASSERT_EQ(::symlink((dir / ("copy" + std::to_string(i % kCopies) + ".ttf")).c_str(), path.c_str()), 0);
    if (i % 3 == 1) path = dir.path() + "/./link" + std::to_string(i) + ".ttf";
    if (i % 3 == 2) path = dir.path() + "//link" + std::to_string(i) + ".ttf";
    Label* label = Label::createWithTTF(TTFConfig(path, 20), "A" + std::to_string(i));
    ASSERT_NE(label, nullptr) << path;
    label->setPosition(static_cast<float>(i % 300), static_cast<float>(i % 200));
    scene->addChild(label);
    labels.push_back(label);
  }
  frame();
  EXPECT_LE(openFontFiles(dir.path()), FontFace::kMaxOpenFiles);
  const int devNull = ::open("/dev/null", O_RDONLY);
  EXPECT_GE(devNull, 0) << std::strerror(errno);
  if (devNull >= 0) ::close(devNull);
  EXPECT_NE(quadSprite(), nullptr);
  EXPECT_NE(Label::createWithTTF(TTFConfig("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 20), "x"), nullptr);

  // The first face's descriptor went long ago; its new glyphs still come from its file.
  const float before = labels[0]->getContentSize().width;
  labels[0]->setString("A0 xyz");
  EXPECT_GT(labels[0]->getContentSize().width, before + 20.f);
  // Labels of one file share its glyphs: a character drawn through one link is not loaded again
  // through another. With the file gone (every link to it dangles), a label of another link still
  // lays out the glyphs the first one drew; a face of its own would have none to draw.
  ASSERT_EQ(::unlink((dir / "copy0.ttf").c_str()), 0);
  labels[kCopies]->setString("A0 xyz");
  EXPECT_EQ(labels[kCopies]->getContentSize().width, labels[0]->getContentSize().width);

  EXPECT_LE(openFontFiles(dir.path()), FontFace::kMaxOpenFiles);

  // A file replaced while its face had no descriptor is not read as the face's file: its labels
  // draw no new glyphs, and the path now names a file of its own (which is no font).
  const std::string replaced = dir / "copy1.ttf";
  ASSERT_EQ(::rename(dir.write("garbage.ttf", std::string(4096, 'x')).c_str(), replaced.c_str()), 0);
  const float kept = labels[1]->getContentSize().width;
  labels[1]->setString("A1 xyz");
  EXPECT_EQ(labels[1]->getContentSize().width, kept);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Label::createWithTTF(TTFConfig(dir / "link1.ttf", 20), "x"), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot be decoded"), std::string::npos) << err;
}

// A face found by two paths opens again through whichever still names its file: the first path
// (a link) removed while the descriptor was closed, the face still draws new glyphs through the
// second; with both gone it draws none (and the label keeps the ones it has).
TEST_F(Renderer2D, AFaceOpensAgainThroughAnyPathThatStillNamesItsFile) {
  const std::string font = readFile(kFont);
  const std::string real = dir.write("real.ttf", font), link = dir / "link.ttf";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  Label* first = Label::createWithTTF(TTFConfig(link, 20), "A");
  Label* second = Label::createWithTTF(TTFConfig(real, 20), "B");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  scene->addChild(first);
  scene->addChild(second);
  // As many other files as descriptors stay open: the face's own is closed.
  for (int i = 0; i < FontFace::kMaxOpenFiles; ++i)
    ASSERT_NE(Label::createWithTTF(TTFConfig(dir.write("other" + std::to_string(i) + ".ttf", font), 20), "C"), nullptr);
  frame();
  ASSERT_EQ(descriptorsOf(real), 0) << "the face's descriptor is still open";
  ASSERT_EQ(::unlink(link.c_str()), 0);

  const float before = first->getContentSize().width;
  first->setString("A xyz");
  EXPECT_GT(first->getContentSize().width, before + 20.f) << "no new glyphs through the path left";
  frame();
  EXPECT_EQ(descriptorsOf(real), 1);

  for (int i = 0; i < FontFace::kMaxOpenFiles; ++i)
    ASSERT_NE(Label::createWithTTF(TTFConfig(dir / ("other" + std::to_string(i) + ".ttf"), 20), "D"), nullptr);
  ASSERT_EQ(descriptorsOf(real), 0);
  ASSERT_EQ(::rename(real.c_str(), (dir / "moved.ttf").c_str()), 0);
  const float kept = second->getContentSize().width;
  second->setString("Bqrs");
  EXPECT_EQ(second->getContentSize().width, kept) << "no path names the file any more";
}

// Characters the label's font lacks, of every kind a text can bring: each label is made and drawn,
// those a system font has take its glyphs, and the others draw as the font draws what it lacks.
// More distinct characters than answers are kept still find their fonts once the first answers
// have gone.
TEST_F(Renderer2D, CharactersTheFontLacksFindTheirFontOrNone) {
  struct Row {
    const char* what;
    std::string text;
    bool drawn;  // a system font has it
    int count;   // characters
  };
  const Row rows[] = {
      {"Chinese", "\xe6\x96\x97", true, 1},
      {"Korean", "\xea\xb0\x80", true, 1},
      {"a private-use character no font has", "\xf4\x8f\xbf\xbd", false, 1},
      {"a lone surrogate", "\xed\xa0\x80", false, 1},
      {"past the last character", "\xf4\x90\x80\x80", false, 1},
      {"the largest four-byte value", "\xf7\xbf\xbf\xbf", false, 1},
      {"controls", std::string("\x01\x1b\x7f\xc2\x80", 5), false, 4},
      {"a combining mark alone", "\xcc\x81", false, 1},
  };
  const float box = Label::createWithTTF(TTFConfig(kFont, 20), "\xf4\x8f\xbf\xbd")->getContentSize().width;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Label* label = Label::createWithTTF(TTFConfig(kFont, 20), row.text);
    ASSERT_NE(label, nullptr);
    scene->addChild(label);
    frame();
    if (row.drawn) {
      EXPECT_GT(label->getContentSize().width, box + 2.f) << "a CJK glyph is about as wide as the size";
    } else {
      EXPECT_LE(label->getContentSize().width, static_cast<float>(row.count) * box + 1.f);
    }
    label->removeFromParent();
  }

  // One atlas draws more distinct characters than answers are kept; another size then asks for
  // the first of them again, long evicted, and still finds the font that has it.
  std::string many;
  for (char32_t c = 0x4e00; c < 0x4e00 + FontFace::kMaxAnswers + 500; ++c) {
    many += static_cast<char>(0xe0 | (c >> 12));
    many += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    many += static_cast<char>(0x80 | (c & 0x3f));
    if ((c & 63) == 63) many += "\n";
  }
  Label* all = Label::createWithTTF(TTFConfig(kFont, 6), many);
  ASSERT_NE(all, nullptr);
  Label* again = Label::createWithTTF(TTFConfig(kFont, 21), "\xe4\xb8\x80");
  ASSERT_NE(again, nullptr);
  EXPECT_GT(again->getContentSize().width, 15.f);
}

// What a font, size and outline keep grows with the glyphs drawn: 500 of them with two glyphs each
// stay far below the megabytes that one full-size atlas apiece would take (about 1 GiB).
TEST_F(Renderer2D, GlyphAtlasesGrowWithTheGlyphsDrawn) {
  ASSERT_NE(Label::createWithTTF(TTFConfig(kFont, 12, GlyphCollection::DYNAMIC, nullptr, false, 1), "ab"), nullptr);
  frame();
  const long start = heapInUse();
  for (int size = 10; size < 110; ++size)
    for (int outline = 0; outline < 5; ++outline) {
      Label* label = Label::createWithTTF(TTFConfig(kFont, static_cast<float>(size), GlyphCollection::DYNAMIC,
                                                    nullptr, false, outline),
                                          "ab");
      ASSERT_NE(label, nullptr);
      scene->addChild(label);
    }
  frame();
  const long grown = heapInUse() - start;
  EXPECT_LT(grown, 150l << 20) << grown;

  // An atlas grows past its first side for many glyphs and for large ones; glyphs placed before
  // it grew still draw where they belong.
  scene->removeAllChildren();
  Label* many = Label::createWithTTF(TTFConfig(kFont, 24), "a");
  ASSERT_NE(many, nullptr);
  many->setAnchorPoint(Vec2(0.f, 0.f));
  many->setPosition(10.f, 200.f);
  scene->addChild(many);
  std::string all;
  for (char c = '!'; c <= '~'; ++c) all += c;
  Label* other = Label::createWithTTF(TTFConfig(kFont, 24), all);  // the same atlas, grown meanwhile
  ASSERT_NE(other, nullptr);
  frame();
  int ink = 0;
  for (int y = 195; y < 240; ++y)
    for (int x = 5; x < 40; ++x) ink += lit(x, y);
  EXPECT_GT(ink, 40) << "the first glyph after the atlas grew";
  Label* huge = Label::createWithTTF(TTFConfig(kFont, 1024), "x");
  ASSERT_NE(huge, nullptr);
  EXPECT_GT(huge->getContentSize().width, 400.f);
  LogCapture log;
  for (float size : {1025.f, 1e9f, std::nanf("")}) EXPECT_EQ(Label::createWithTTF(TTFConfig(kFont, size), "x"), nullptr);
  EXPECT_TRUE(log.contains("font size 1025 cannot be used")) << log.text();
}

// Characters the label's font lacks come from a system font that has them, outlines too; a
// character that no font has draws as the label's font draws it.
TEST_F(Renderer2D, CharactersAFontLacksComeFromAFontThatHasThem) {
  Label* latin = Label::createWithTTF(TTFConfig(kFont, 32), "\u6597\u5730\u4E3B");  // "斗地主" in DejaVu Sans
  ASSERT_NE(latin, nullptr);
  EXPECT_GT(latin->getContentSize().width, 80.f);  // three wide characters, not three boxes
  Label* outlined = Label::createWithTTF(TTFConfig(kFont, 32, GlyphCollection::DYNAMIC, nullptr, false, 3), "\u6597");
  ASSERT_NE(outlined, nullptr);
  outlined->enableOutline(Color4B(255, 0, 0, 255));
  outlined->setTextColor(Color4B(0, 0, 255, 255));
  outlined->setAnchorPoint(Vec2(0.f, 0.f));
  outlined->setPosition(100.f, 100.f);
  scene->addChild(outlined);
  frame();
  int red = 0, blue = 0;
  for (int y = 90; y < 150; ++y)
    for (int x = 90; x < 150; ++x) {
      red += at(x, y).r > 200 && at(x, y).b < 60;
      blue += at(x, y).b > 200 && at(x, y).r < 60;
    }
  EXPECT_GT(red, 50);
  EXPECT_GT(blue, 50);
  Label* nowhere = Label::createWithTTF(TTFConfig(kFont, 32), "\U0010FFFD");
  ASSERT_NE(nowhere, nullptr);
  EXPECT_GT(nowhere->getContentSize().width, 10.f);  // the font's box
}

TEST_F(Renderer2D, DrawNodePolygonFillBorderSegmentAndDot) {
  DrawNode* draw = DrawNode::create();
  const Vec2 square[4] = {Vec2(50, 50), Vec2(150, 50), Vec2(150, 150), Vec2(50, 150)};
  draw->drawPolygon(square, 4, Color4F(0.f, 1.f, 0.f, 1.f), 3.f, Color4F(1.f, 0.f, 0.f, 1.f));
  draw->drawDot(Vec2(250, 60), 10.f, Color4F(0.f, 0.f, 1.f, 1.f));
  draw->drawSegment(Vec2(200, 200), Vec2(300, 200), 4.f, Color4F(1.f, 1.f, 0.f, 1.f));
  scene->addChild(draw);
  frame();
  EXPECT_TRUE(near(at(100, 100), {0, 255, 0, 255}));
  EXPECT_TRUE(near(at(100, 50), {255, 0, 0, 255}));   // on the border
  EXPECT_TRUE(near(at(100, 148), {255, 0, 0, 255}));  // border inside the edge
  EXPECT_FALSE(lit(100, 45));
  EXPECT_TRUE(near(at(250, 60), {0, 0, 255, 255}));
  EXPECT_FALSE(lit(250, 75));
  EXPECT_TRUE(near(at(250, 200), {255, 255, 0, 255}));
  EXPECT_FALSE(lit(250, 210));
  draw->clear();
  frame();
  EXPECT_FALSE(lit(100, 100));
}

TEST_F(Renderer2D, RenderTextureSavesAPngThatReadsBack) {
  RenderTexture* rt = RenderTexture::create(64, 32);
  ASSERT_NE(rt, nullptr);
  DrawNode* shape = DrawNode::create();
  shape->drawSolidRect(Vec2(0, 0), Vec2(32, 32), Color4F(1.f, 0.f, 0.f, 1.f));
  shape->retain();
  rt->beginWithClear(0.f, 0.f, 1.f, 1.f);
  shape->visit();
  rt->end();
  std::string savedPath;
  bool existedInCallback = false;
  RenderTexture* calledWith = nullptr;
  ASSERT_TRUE(rt->saveToFile("rt.png", true, [&](RenderTexture* which, const std::string& path) {
    calledWith = which;
    savedPath = path;
    existedInCallback = std::ifstream(path).good();
  }));
  // The render texture shows on screen too, bottom-left at its origin.
  rt->setPosition(100.f, 100.f);
  rt->setAnchorPoint(Vec2(0.f, 0.f));
  scene->addChild(rt);
  ASSERT_TRUE(runUntil([&] { return !savedPath.empty(); }));
  shape->release();
  EXPECT_EQ(calledWith, rt);
  EXPECT_EQ(savedPath, dir / "rt.png");
  EXPECT_TRUE(existedInCallback);

  Image* image = new Image();
  ASSERT_TRUE(image->initWithImageFile(savedPath));
  EXPECT_EQ(image->getWidth(), 64);
  EXPECT_EQ(image->getHeight(), 32);
  ASSERT_EQ(image->getRenderFormat(), Texture2D::PixelFormat::RGBA8888);
  const unsigned char* p = image->getData();
  EXPECT_EQ(p[(10 * 64 + 10) * 4 + 0], 255);  // left half red
  EXPECT_EQ(p[(10 * 64 + 10) * 4 + 2], 0);
  EXPECT_EQ(p[(10 * 64 + 50) * 4 + 2], 255);  // right half the clear colour
  EXPECT_EQ(p[(10 * 64 + 50) * 4 + 0], 0);
  image->release();

  frame();
  EXPECT_TRUE(near(at(110, 110), {255, 0, 0, 255}));
  EXPECT_TRUE(near(at(150, 110), {0, 0, 255, 255}));
  EXPECT_FALSE(lit(170, 110));

  // Only PNG is written; each refusal is one line on standard error, as every other one is.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rt->saveToFile("rt.jpg"));
  EXPECT_FALSE(rt->saveToFile("rt.png", Image::Format::JPG));
  EXPECT_FALSE(rt->saveToFile(""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cardclient: cannot save render texture \"rt.jpg\": only PNG files are written; the name must end in "
            "\".png\"\n"
            "cardclient: cannot save render texture \"rt.png\": image format 0 is not written; only PNG (1)\n"
            "cardclient: cannot save render texture \"\": no file name\n");
}

// A name the render texture cannot save under is refused at once: false, nothing written, no
// callback, and one line on standard error with the path and why. A write that fails when the
// frame comes (its folder went meanwhile) says so the same way, and calls nothing back either.
TEST_F(Renderer2D, RenderTextureRefusesNamesItCannotSaveUnderAndSaysWhy) {
  RenderTexture* rt = RenderTexture::create(8, 8);
  ASSERT_NE(rt, nullptr);
  rt->retain();
  const std::string writable = dir.path() + "/";
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  dir.write("plain", "");
  const std::string longPart(256, 'n');
  const std::string inside = "a render texture is saved inside the writable folder " + writable;
  const std::string noLink = "a render texture is saved only inside the writable folder " + writable +
                             ", where no link is followed";
  TempDir outside;
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "out").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "in").c_str()), 0);
  ASSERT_EQ(::symlink("..", (dir / "real/in").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "leaf.png").c_str(), (dir / "leaf.png").c_str()), 0);
  struct Case {
    std::string name;
    std::string line;  // what standard error says after "cardclient: cannot save render texture "
  };
  const Case cases[] = {
      {"", "\"\": no file name"},
      {dir / "outside.png", "\"" + (dir / "outside.png") + "\": an absolute name; " + inside},
      {"../outside.png", "\"../outside.png\" (at " + writable + "../outside.png): a name with a \"..\" part; " + inside},
      {"a/../b.png", "\"a/../b.png\" (at " + writable + "a/../b.png): a name with a \"..\" part; " + inside},
      {"none/x.png", "\"none/x.png\" (at " + writable + "none/x.png): the folder " + writable + "none does not exist"},
      {"plain/x.png", "\"plain/x.png\" (at " + writable + "plain/x.png): " + writable + "plain is not a folder"},
      {longPart + ".png",
       "\"" + longPart + ".png\" (at " + writable + longPart + ".png): a part of the name is longer than 255 bytes"},
      {std::string("x\0.png", 6), "\"x\\x00.png\" (at " + writable + "x\\x00.png): a name with a NUL character"},
      {"file.png/", "\"file.png/\" (at " + writable + "file.png/): the name ends in \"/\""},
      {"pipe.png",
       "\"pipe.png\" (at " + writable + "pipe.png): something that is not a regular file has that name (a FIFO)"},
      {"bell\a/x.png", "\"bell\\x07/x.png\" (at " + writable + "bell\\x07/x.png): the folder " + writable +
                           "bell\\x07 does not exist"},
      // Links are not followed, wherever they lead: the check is on what each part is.
      {"out/x.png", "\"out/x.png\" (at " + writable + "out/x.png): " + writable + "out is a symbolic link; " + noLink},
      {"in/x.png", "\"in/x.png\" (at " + writable + "in/x.png): " + writable + "in is a symbolic link; " + noLink},
      {"real/in/x.png",
       "\"real/in/x.png\" (at " + writable + "real/in/x.png): " + writable + "real/in is a symbolic link; " + noLink},
      {"leaf.png", "\"leaf.png\" (at " + writable + "leaf.png): something that is not a regular file has that name "
                   "(a symbolic link)"},
      // A lone surrogate reaches here as bytes that are no UTF-8; a C1 control is escaped.
      {"\xed\xa0\x80.png", "\"\\xed\\xa0\\x80.png\" (at " + writable +
                              "\\xed\\xa0\\x80.png): a name that is not valid Unicode"},
      {"\xc2\x9b/x.png", "\"\\u009b/x.png\" (at " + writable + "\\u009b/x.png): the folder " + writable +
                          "\\u009b does not exist"},
  };
  bool called = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    // The format given, so that names without ".png" reach the checks too.
    const bool saved =
        rt->saveToFile(c.name, Image::Format::PNG, true, [&](RenderTexture*, const std::string&) { called = true; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved);
    EXPECT_EQ(err.rfind("cardclient: cannot save render texture " + c.line, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  frame();
  frame();
  EXPECT_FALSE(called);
  EXPECT_FALSE(std::ifstream(dir / "outside.png").good());
  EXPECT_FALSE(std::ifstream(dir.path() + "/../outside.png").good());
  EXPECT_FALSE(std::ifstream(outside / "x.png").good());
  EXPECT_FALSE(std::ifstream(outside / "leaf.png").good());
  EXPECT_FALSE(std::ifstream(dir / "real/x.png").good());

  // The folder is there when asked and gone when the frame writes.
  ASSERT_EQ(::mkdir((dir / "later").c_str(), 0700), 0);
  ASSERT_TRUE(rt->saveToFile("later/x.png", true, [&](RenderTexture*, const std::string&) { called = true; }));
  ASSERT_EQ(::rmdir((dir / "later").c_str()), 0);
  testing::internal::CaptureStderr();
  frame();
  frame();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "cardclient: cannot save render texture \"later/x.png\" (at " + writable +
                     "later/x.png): the folder " + writable + "later does not exist\n");
  EXPECT_FALSE(called);

  // A link put in place of a folder between the save and its frame is not followed either.
  ASSERT_EQ(::mkdir((dir / "swap").c_str(), 0700), 0);
  ASSERT_TRUE(rt->saveToFile("swap/x.png", true, [&](RenderTexture*, const std::string&) { called = true; }));
  ASSERT_EQ(::rmdir((dir / "swap").c_str()), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "swap").c_str()), 0);
  testing::internal::CaptureStderr();
  frame();
  frame();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cardclient: cannot save render texture \"swap/x.png\" (at " +
                                                        writable + "swap/x.png): " + writable +
                                                        "swap is a symbolic link; " + noLink + "\n");
  EXPECT_FALSE(std::ifstream(outside / "x.png").good());
  EXPECT_FALSE(called);
  rt->release();
}

TEST_F(Renderer2D, ShaderCompileErrorIsReportedWithItsLog) {
  LogCapture log;
  GLProgram* broken = GLProgram::createWithByteArrays(
      "attribute vec4 a_position; void main() { gl_Position = CC_MVPMatrix * a_position; }",
      "void main() { gl_FragColor = vec4(1.0) + undefined_name; }");
  EXPECT_EQ(broken, nullptr);
  EXPECT_TRUE(log.contains("Failed to compile fragment shader"));
  EXPECT_TRUE(log.contains("undefined_name")) << log.text();
  auto* program = new GLProgram();
  EXPECT_FALSE(program->initWithByteArrays("void main() { gl_Position = vec4(0.0); }", "not glsl at all"));
  EXPECT_FALSE(program->getFragmentShaderLog().empty());
  EXPECT_EQ(program->getProgram(), 0u);
  program->use();  // an unusable program does nothing
  program->release();

  // A script-given program with its own uniform draws a sprite in that uniform's colour.
  GLProgram* tint = GLProgram::createWithByteArrays(
      "attribute vec4 a_position; attribute vec2 a_texCoord; varying vec2 v_uv;\n"
      "void main() { gl_Position = CC_MVPMatrix * a_position; v_uv = a_texCoord; }",
      "uniform vec4 u_tint; varying vec2 v_uv;\n"
      "void main() { gl_FragColor = u_tint * texture2D(CC_Texture0, v_uv).a; }");
  ASSERT_NE(tint, nullptr);
  EXPECT_NE(tint->getProgram(), 0u);
  Sprite* sprite = quadSprite();
  ASSERT_NE(sprite, nullptr);
  GLProgramState* state = GLProgramState::create(tint);
  state->setUniformVec4("u_tint", Vec4(1.f, 0.f, 1.f, 1.f));
  sprite->setGLProgramState(state);
  sprite->setScale(10.f);
  sprite->setPosition(160.f, 120.f);
  scene->addChild(sprite);
  frame();
  EXPECT_TRUE(near(at(155, 125), {255, 0, 255, 255}));
  EXPECT_TRUE(near(at(165, 115), {255, 0, 255, 255}));

  // Vertex attribute slots are enabled exactly as asked.
  GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_TEX_COORD);
  GLint on = 0;
  glGetVertexAttribiv(VERTEX_ATTRIB_COLOR, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  EXPECT_EQ(on, 0);
  glGetVertexAttribiv(VERTEX_ATTRIB_TEX_COORD, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  EXPECT_EQ(on, 1);
}

TEST_F(Renderer2D, MissingCorruptAndOversizedImagesGiveNoTexture) {
  writeQuadPng(dir / "good.png");
  const std::string good = readFile(dir / "good.png");
  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"garbage.png", "this is not an image at all", "not a PNG file"},
      {"truncated.png", good.substr(0, good.size() / 2), "PNG error"},
      {"huge.png", pngHeader(100000, 100000, std::string(64, '\0')), "refused"},
      // Within the side limit, but far more pixels than 64 bytes can hold.
      {"claims.png", pngHeader(8000, 8000, std::string(64, '\0')), "refused"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    dir.write(c.name, c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(TextureCache::getInstance()->addImage(dir / c.name), nullptr) << c.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("(at " + dir / c.name + "): cannot be decoded: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.logged), std::string::npos) << c.name << ": " << err;
    // One line says so: the standard-error line above, not a second one in the log.
    EXPECT_FALSE(log.contains("cannot load texture")) << c.name;
  }
  LogCapture log;
  testing::internal::CaptureStderr();
  EXPECT_EQ(Sprite::create(dir / "missing.png"), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cardclient: cannot load image \"" + dir / "missing.png" + "\""), std::string::npos) << err;
  // Bigger than GL takes.
  const int side = GL::maxTextureSize();
  ASSERT_GT(side, 0);
  auto* texture = new Texture2D();
  const unsigned char pixel[4] = {0, 0, 0, 0};
  EXPECT_FALSE(texture->initWithData(pixel, sizeof pixel, Texture2D::PixelFormat::RGBA8888, side + 1, 1, Size(1, 1)));
  EXPECT_TRUE(log.contains("refused"));
  texture->release();
}

TEST_F(Renderer2D, TextureCacheKeepsOneTexturePerFileAndLoadsAsync) {
  writeQuadPng(dir / "quad.png");
  Texture2D* a = TextureCache::getInstance()->addImage(dir / "quad.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(TextureCache::getInstance()->addImage(dir / "quad.png"), a);
  EXPECT_TRUE(a->hasPremultipliedAlpha());
  EXPECT_EQ(a->getPixelFormat(), Texture2D::PixelFormat::RGBA8888);
  // setTexParameters reaches GL.
  a->setTexParameters(Texture2D::TexParams{GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_CLAMP_TO_EDGE});
  GLint wrap = 0;
  glBindTexture(GL_TEXTURE_2D, a->getName());
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(wrap, GL_REPEAT);
  GL::invalidateStateCache();

  writeQuadPng(dir / "other.png");
  const auto engineThread = std::this_thread::get_id();
  Texture2D* loaded = nullptr;
  bool called = false, missingCalled = false, onEngineThread = false;
  TextureCache::getInstance()->addImageAsync(dir / "other.png", [&](Texture2D* t) {
    called = true;
    loaded = t;
    onEngineThread = std::this_thread::get_id() == engineThread;
  });
  Texture2D* missing = reinterpret_cast<Texture2D*>(1);
  TextureCache::getInstance()->addImageAsync(dir / "nothing.png", [&](Texture2D* t) {
    missingCalled = true;
    missing = t;
  });
  ASSERT_TRUE(runUntil([&] { return called && missingCalled; }));
  EXPECT_TRUE(onEngineThread);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded, TextureCache::getInstance()->addImage(dir / "other.png"));
  EXPECT_EQ(missing, nullptr);

  // Other pixel formats come from the same image.
  Image* image = new Image();
  ASSERT_TRUE(image->initWithImageFile(dir / "quad.png"));
  for (auto format : {Texture2D::PixelFormat::RGB565, Texture2D::PixelFormat::A8, Texture2D::PixelFormat::AI88,
                      Texture2D::PixelFormat::RGBA4444, Texture2D::PixelFormat::RGB888}) {
    auto* t = new Texture2D();
    EXPECT_TRUE(t->initWithImage(image, format));
    EXPECT_EQ(t->getPixelFormat(), format);
    t->release();
  }
  image->release();
}

// Every decoded image is released on the engine thread, whichever thread drops the hand-over
// last; stopping forgets the loads under way at once and calls nothing after.
TEST_F(Renderer2D, AsyncLoadsReleaseTheirImagesOnTheEngineThreadAndStopJoins) {
  static std::atomic<int> offThread{0};
  static std::thread::id engineThread;
  engineThread = std::this_thread::get_id();
  offThread = 0;
  setRefDestroyHook([](Ref*) {
    if (std::this_thread::get_id() != engineThread) ++offThread;
  });
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) writeQuadPng(dir / ("many" + std::to_string(i) + ".png"));
  int called = 0;
  for (int i = 0; i < kFiles; ++i)
    TextureCache::getInstance()->addImageAsync(dir / ("many" + std::to_string(i) + ".png"), [&](Texture2D* t) {
      EXPECT_NE(t, nullptr);
      ++called;
    });
  EXPECT_TRUE(runUntil([&] { return called == kFiles; }));

  int late = 0;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < kFiles; ++i)
      TextureCache::getInstance()->addImageAsync(dir / "quad.png", [&](Texture2D*) { ++late; });
  TextureCache::getInstance()->stopAsyncLoads();
  EXPECT_EQ(TextureCache::getInstance()->pendingAsyncLoads(), 0u);
  const int lateAtStop = late;
  for (int frame = 0; frame < 20; ++frame) Director::getInstance()->getScheduler()->update(0.016f);
  EXPECT_EQ(late, lateAtStop);
  setRefDestroyHook(nullptr);
  EXPECT_EQ(offThread.load(), 0);
}

TEST_F(Renderer2D, SpriteSheetFramesDrawTheirRectangles) {
  // 4x2: left half red, right half green.
  const unsigned char px[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                              255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  ASSERT_TRUE(utils::writePng(dir / "sheet.png", 4, 2, px, true));
  dir.write("sheet.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
            "<key>frames</key><dict>\n"
            "<key>red.png</key><dict><key>frame</key><string>{{0,0},{2,2}}</string>"
            "<key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
            "<key>sourceSize</key><string>{2,2}</string></dict>\n"
            "<key>green.png</key><dict><key>frame</key><string>{{2,0},{2,2}}</string>"
            "<key>offset</key><string>{0,0}</string><key>rotated</key><false/>"
            "<key>sourceSize</key><string>{2,2}</string></dict>\n"
            "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
            "<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>\n");
  SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir / "sheet.plist");
  EXPECT_EQ(SpriteFrameCache::getInstance()->getSpriteFrameCount(), 2u);
  Sprite* green = Sprite::createWithSpriteFrameName("green.png");
  ASSERT_NE(green, nullptr);
  green->getTexture()->setAliasTexParameters();
  green->setScale(10.f);
  green->setPosition(100.f, 100.f);
  scene->addChild(green);
  frame();
  EXPECT_TRUE(near(at(95, 95), {0, 255, 0, 255}));
  EXPECT_TRUE(near(at(105, 105), {0, 255, 0, 255}));
  green->setSpriteFrame("red.png");
  frame();
  EXPECT_TRUE(near(at(100, 100), {255, 0, 0, 255}));
  // A malformed sheet adds nothing.
  LogCapture log;
  dir.write("bad.plist", "<plist><dict><key>frames</key><dict>");
  SpriteFrameCache::getInstance()->addSpriteFramesWithFile(dir / "bad.plist");
  EXPECT_EQ(SpriteFrameCache::getInstance()->getSpriteFrameCount(), 2u);
  EXPECT_TRUE(log.contains("cannot"));
  // A batch node takes sprites of its texture only, and lists them.
  SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(green->getTexture());
  batch->addChild(Sprite::createWithSpriteFrameName("red.png"));
  batch->addChild(Sprite::create(), 0, 5);
  EXPECT_EQ(batch->getDescendants().size(), 1u);
  EXPECT_TRUE(log.contains("another texture"));
}

TEST_F(Renderer2D, ClippingNodeShowsChildrenOnlyInsideItsStencil) {
  DrawNode* stencil = DrawNode::create();
  stencil->drawSolidRect(Vec2(100, 100), Vec2(200, 200), Color4F(1.f, 1.f, 1.f, 1.f));
  ClippingNode* clip = ClippingNode::create(stencil);
  clip->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 320.f, 240.f));
  scene->addChild(clip);
  frame();
  EXPECT_TRUE(near(at(150, 150), {255, 0, 0, 255}));
  EXPECT_FALSE(lit(50, 50));
  EXPECT_FALSE(lit(250, 150));
  clip->setInverted(true);
  frame();
  EXPECT_FALSE(lit(150, 150));
  EXPECT_TRUE(near(at(50, 50), {255, 0, 0, 255}));
  // Drawing after the clipping node is not clipped.
  clip->setInverted(false);
  scene->addChild(LayerColor::create(Color4B(0, 0, 255, 255), 20.f, 20.f));
  frame();
  EXPECT_TRUE(near(at(10, 10), {0, 0, 255, 255}));
}

TEST_F(Renderer2D, CustomCommandRunsInOrderWithTheNodeTransformOnTheStack) {
  struct GLDrawNode : public Node {
    CustomCommand command;
    Mat4 seen;
    std::size_t depthBefore = 0, depthAfter = 0;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t) override {
      command.init(_globalZOrder);
      command.func = [this, transform] {
        Director* d = Director::getInstance();
        depthBefore = d->getMatrixStackDepth(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        d->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        d->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
        seen = d->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        // Raw GL through a built-in program: a green triangle in node space.
        GLProgram* p = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
        p->use();
        p->setUniformsForBuiltins();
        GL::enableVertexAttribs(VERTEX_ATTRIB_FLAG_POSITION | VERTEX_ATTRIB_FLAG_COLOR);
        const float pos[] = {0, 0, 40, 0, 0, 40};
        const unsigned char col[] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
        glVertexAttribPointer(VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, 0, pos);
        glVertexAttribPointer(VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, col);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        d->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        depthAfter = d->getMatrixStackDepth(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
      };
      renderer->addCommand(&command);
    }
  };
  auto* node = new GLDrawNode();
  node->autorelease();
  node->setPosition(60.f, 30.f);
  // A layer drawn after it covers part of it: order is kept around custom commands.
  LayerColor* over = LayerColor::create(Color4B(255, 0, 0, 255), 10.f, 10.f);
  over->setPosition(60.f, 30.f);
  scene->addChild(node);
  scene->addChild(over);
  frame();
  EXPECT_EQ(node->seen, node->getNodeToWorldTransform());
  EXPECT_EQ(node->depthAfter, node->depthBefore);
  EXPECT_TRUE(near(at(75, 45), {0, 255, 0, 255}));
  EXPECT_TRUE(near(at(65, 35), {255, 0, 0, 255}));
  EXPECT_FALSE(lit(95, 65));
}

TEST_F(Renderer2D, ScreenCaptureHoldsTheDrawnFrame) {
  scene->addChild(LayerColor::create(Color4B(0, 255, 0, 255), 50.f, 50.f));
  bool done = false, ok = false;
  std::string file;
  utils::captureScreen(
      [&](bool succeed, const std::string& path) {
        done = true;
        ok = succeed;
        file = path;
      },
      "shot.png");
  ASSERT_TRUE(runUntil([&] { return done; }));
  ASSERT_TRUE(ok);
  Image* image = new Image();
  ASSERT_TRUE(image->initWithImageFile(file));
  ASSERT_EQ(image->getRenderFormat(), Texture2D::PixelFormat::RGB888);
  const unsigned char* p = image->getData();
  const std::size_t bottomLeft = (static_cast<std::size_t>(image->getHeight() - 10) * image->getWidth() + 10) * 3;
  EXPECT_EQ(p[bottomLeft + 1], 255);
  EXPECT_EQ(p[bottomLeft + 0], 0);
  const std::size_t topRight = (10 * static_cast<std::size_t>(image->getWidth()) + 300) * 3;
  EXPECT_EQ(p[topRight + 1], 0);
  image->release();
}

TEST_F(Renderer2D, CameraUnprojectsAndTestsTheFrustum) {
  Camera* camera = Camera::create();
  // The centre of the screen on the near plane lies on the line of sight.
  const Vec3 nearPoint = camera->unproject(Vec3(160.f, 120.f, 0.f));
  const Vec3 farPoint = camera->unproject(Vec3(160.f, 120.f, 1.f));
  EXPECT_NEAR(nearPoint.x, 160.f, 0.01f);
  EXPECT_NEAR(nearPoint.y, 120.f, 0.01f);
  EXPECT_NEAR(farPoint.x, 160.f, 0.1f);
  EXPECT_GT(nearPoint.z, farPoint.z);
  // A point of the design plane projects back where it was.
  const Vec2 screen = camera->project(Vec3(40.f, 200.f, 0.f));
  EXPECT_NEAR(screen.x, 40.f, 0.5f);
  EXPECT_NEAR(screen.y, 40.f, 0.5f);
  Vec3 out;
  const Vec3 src(screen.x, screen.y, 0.5f);
  camera->unproject(Size(320.f, 240.f), &src, &out);
  EXPECT_TRUE(out.z < camera->getPosition3D().z);

  const AABB inView(Vec3(100.f, 100.f, -10.f), Vec3(120.f, 120.f, 10.f));
  const AABB behind(Vec3(100.f, 100.f, 5000.f), Vec3(120.f, 120.f, 5010.f));
  const AABB aside(Vec3(5000.f, 100.f, -1.f), Vec3(5010.f, 120.f, 1.f));
  EXPECT_TRUE(camera->isVisibleInFrustum(&inView));
  EXPECT_FALSE(camera->isVisibleInFrustum(&behind));
  EXPECT_FALSE(camera->isVisibleInFrustum(&aside));
  EXPECT_FALSE(camera->isVisibleInFrustum(nullptr));

  Camera* ortho = Camera::createOrthographic(320.f, 240.f, -100.f, 100.f);
  const Vec3 corner = ortho->unproject(Vec3(0.f, 240.f, 0.5f));
  EXPECT_NEAR(corner.x, 0.f, 0.01f);
  EXPECT_NEAR(corner.y, 0.f, 0.01f);
}

}  // namespace
