// The development runtime's wait screen drawn in a real window (Xvfb in CI): its embedded
// pictures and labels are read back from the frame with glReadPixels.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Classes/runtime/ConnectWaitLayer.h"
#include "Classes/runtime/Runtime.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "Classes/runtime/WaitPictures.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Label.h"
#include "engine/renderer/TextureCache.h"
#include "manual/ScriptingCore.h"
#include "platform/base_tempdir.h"
#include "platform/test_engine_support.h"

using namespace engine2d;

namespace {

struct RGB {
  int r, g, b;
};
std::ostream& operator<<(std::ostream& os, const RGB& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

bool near(const RGB& got, const RGB& want, int tolerance) {
  return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.b - want.b) <= tolerance;
}

TEST(WaitPictures, EmbeddedPicturesDecodeToTheirSizes) {
  struct Row {
    waitpictures::Picture picture;
    int width, height;
    bool alpha;
  } rows[] = {
      {waitpictures::landscapeBackground(), 1280, 800, false},
      {waitpictures::portraitBackground(), 800, 1280, false},
      {waitpictures::playButton(), 452, 544, true},
      {waitpictures::shine(), 452, 544, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    // A palette PNG: colour type 3 in the header.
    ASSERT_GT(row.picture.size, 26u);
    EXPECT_EQ(row.picture.data[25], 3);
    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageData(row.picture.data, row.picture.size));
    EXPECT_EQ(image->getWidth(), row.width);
    EXPECT_EQ(image->getHeight(), row.height);
    EXPECT_EQ(image->hasAlpha(), row.alpha);
    image->release();
  }
}

class WaitScreenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    FileUtils* files = FileUtils::getInstance();
    files->setDefaultResourceRootPath(dir.path());
    files->setSearchPaths({});
    files->setWritablePath(dir.path() + "/writable/");
    RuntimeConfig::destroyInstance();
  }
  void TearDown() override {
    if (!std::getenv("DISPLAY")) return;
    enginetest::resetDirector();
    TextureCache::getInstance()->removeAllTextures();
    RuntimeConfig::destroyInstance();
  }

  // A window of the given size showing the wait screen; half the design size in each direction.
  void show(bool landscape, int width, int height) {
    dir.write("config.json", std::string("{\"init_cfg\":{\"isLandscape\":") + (landscape ? "true" : "false") + "}}");
    GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(attrs);
    GLViewImpl* view = GLViewImpl::createWithRect("wait screen", Rect(0.f, 0.f, static_cast<float>(width),
                                                                     static_cast<float>(height)), 1.f);
    ASSERT_NE(view, nullptr);
    Director::getInstance()->setOpenGLView(view);
    Director::getInstance()->setClearColor(Color4F(0.f, 0.f, 0.f, 1.f));
    _width = width;
    _height = height;
    Scene* scene = Scene::create();
    layer = new ConnectWaitLayer();
    layer->autorelease();
    scene->addChild(layer);
    Director::getInstance()->runWithScene(scene);
  }

  // Draws frames until one has been read back, or a generous deadline passes.
  bool frame() {
    bool read = false;
    pixels.assign(static_cast<std::size_t>(_width) * _height * 4, 0);
    Director::getInstance()->runAfterNextDraw([this, &read] {
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      read = glGetError() == GL_NO_ERROR;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!read && std::chrono::steady_clock::now() < deadline) {
      Director::getInstance()->mainLoop();
      if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return read;
  }
  // The pixel at a point of the design area (window pixels are half as many).
  RGB design(float x, float y) const {
    const int wx = static_cast<int>(x / 2.f), wy = static_cast<int>(y / 2.f);
    const unsigned char* p = pixels.data() + (static_cast<std::size_t>(wy) * _width + wx) * 4;
    return RGB{p[0], p[1], p[2]};
  }
  // Bright (text) pixels inside a design-area rectangle.
  int brightIn(const Rect& r) const {
    int count = 0;
    for (float y = r.getMinY(); y < r.getMaxY(); y += 2.f)
      for (float x = r.getMinX(); x < r.getMaxX(); x += 2.f) {
        const RGB c = design(x, y);
        if (c.r > 180 && c.g > 180 && c.b > 180) ++count;
      }
    return count;
  }
  // The background's dark blues, from (18, 32, 64) at the top to (40, 80, 134) at the bottom.
  static bool isBackground(const RGB& c) { return c.b >= 60 && c.b > c.r + 30 && c.b > c.g + 20 && c.r < 60; }

  TempDir dir;
  ConnectWaitLayer* layer = nullptr;
  std::vector<unsigned char> pixels;
  int _width = 0, _height = 0;
};

TEST_F(WaitScreenWindow, LandscapeShowsBackgroundButtonAndLabels) {
  show(true, 640, 400);
  ASSERT_TRUE(frame());
  // The three pictures became textures under their keys.
  for (const char* key : {"play_background", "play_enable", "shine"})
    EXPECT_NE(TextureCache::getInstance()->getTextureForKey(key), nullptr) << key;

  // The background fills the window away from the button and the text.
  for (const Vec2& p : {Vec2(20, 300), Vec2(1250, 780), Vec2(640, 20), Vec2(1200, 300)})
    EXPECT_TRUE(isBackground(design(p.x, p.y))) << p.x << "," << p.y << " " << design(p.x, p.y);
  // The play button at (902, 400): its white triangle in the middle, the green disc to its left;
  // the shine starts transparent.
  EXPECT_TRUE(near(design(902, 400), RGB{255, 255, 255}, 8)) << design(902, 400);
  const RGB disc = design(782, 400);
  EXPECT_TRUE(near(disc, RGB{36, 160, 84}, 10)) << disc;

  // The status line's text lies in its box, which starts 72 from the left edge; nothing bright
  // lies left of it.
  Label* status = layer->statusLabel();
  ASSERT_NE(status, nullptr);
  // No debugger listens here: the line does not say it waits for one.
  EXPECT_EQ(status->getString(), kWaitStatusDebuggerOffText);
  const Rect box = status->getBoundingBox();
  EXPECT_FLOAT_EQ(box.getMinX(), 72.f);
  EXPECT_FLOAT_EQ(box.getMinY(), 528.f);
  EXPECT_GT(box.size.width, 300.f);
  EXPECT_GT(brightIn(box), 40);
  EXPECT_EQ(brightIn(Rect(0, box.getMinY(), 70, box.size.height)), 0);

  // The version lines end at the visible area's right edge (their width cut to an integer).
  Node* version = layer->getChildByName("version");
  ASSERT_NE(version, nullptr);
  const Rect versionBox = version->getBoundingBox();
  EXPECT_NEAR(versionBox.getMaxX(), 1280.f, 1.f);
  EXPECT_FLOAT_EQ(versionBox.getMinY(), 0.f);
  EXPECT_GT(brightIn(versionBox), 20);
  Node* ip = layer->getChildByName("ip");
  ASSERT_NE(ip, nullptr);
  EXPECT_GT(brightIn(ip->getBoundingBox()), 20);
}

TEST_F(WaitScreenWindow, PortraitPlacesTheButtonAndTheShineFadesIn) {
  show(false, 400, 640);
  ASSERT_TRUE(frame());
  EXPECT_EQ(Director::getInstance()->getOpenGLView()->getDesignResolutionSize(), Size(800, 1280));
  EXPECT_TRUE(near(design(400, 500), RGB{255, 255, 255}, 8)) << design(400, 500);
  const RGB disc = design(280, 500);
  EXPECT_TRUE(near(disc, RGB{36, 160, 84}, 10)) << disc;
  EXPECT_TRUE(isBackground(design(400, 1000))) << design(400, 1000);

  // Around the button the shine beneath it glows once its fade has begun (after its 0.4 s wait).
  const RGB before = design(400, 690);
  EXPECT_TRUE(isBackground(before)) << before;
  Node* shine = layer->getChildByName("shine");
  ASSERT_NE(shine, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (shine->getOpacity() < 150 && std::chrono::steady_clock::now() < deadline) {
    Director::getInstance()->mainLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(shine->getOpacity(), 150);
  ASSERT_TRUE(frame());
  const RGB lit = design(400, 690);
  EXPECT_GT(lit.r, before.r + 15) << lit << " over " << before;
  EXPECT_TRUE(near(design(280, 500), disc, 3)) << "the button itself stays as it was";
}

// An entry script that cannot start leaves the wait screen up, saying why: a missing file, a
// syntax error, a throw; a good one starts and says nothing there.
TEST_F(WaitScreenWindow, AnEntryScriptThatFailsIsNamedOnTheStatusLine) {
  show(true, 640, 400);
  ASSERT_TRUE(frame());
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  struct Row {
    const char* label;
    const char* main;  // null: no file
    std::string failure;  // as the console tells it
    std::string status;   // as the wait screen shows it: the script's own name first
  } rows[] = {
      {"missing", nullptr, "script file missing: main.js", "script file missing: main.js"},
      {"syntax error", "var x = ;\n", dir.path() + "/main.js:1:9: SyntaxError: expected expression, got ';'",
       "main.js:1:9: SyntaxError: expected expression, got ';'"},
      {"throw", "var y = 1;\nthrow new Error('no start');\n", dir.path() + "/main.js:2:7: Error: no start",
       "main.js:2:7: Error: no start"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    core->cleanScript("main.js");
    if (row.main) dir.write("main.js", row.main);
    EXPECT_FALSE(runEntryScript());
    EXPECT_EQ(entryScriptFailure(), row.failure);
    ASSERT_NE(layer->statusLabel(), nullptr);
    EXPECT_EQ(layer->statusLabel()->getString(), row.status);
    EXPECT_EQ(layer->statusText(), row.status);
  }
  core->cleanScript("main.js");
  dir.write("main.js", "var started = true;\n");
  EXPECT_TRUE(runEntryScript());
  EXPECT_EQ(entryScriptFailure(), "");
  core->shutdownScriptRuntime();
}

}  // namespace
