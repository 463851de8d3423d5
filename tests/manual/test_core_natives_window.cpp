// The sprite and batch-node natives on real textures, in a real window.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>  // getpid

#include "bindings/jsb_engine2d_renderer.h"
#include "engine/GLView.h"
#include "engine/capture/CaptureScreen.h"
#include "manual/core_natives_test_support.h"

namespace {

class SpriteNativesTest : public CoreNativesTest {
 protected:
  void SetUp() override {
    // The skip comes first, so without an X server neither the GL view, the base fixture nor the
    // temporary folder is made.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    jsb::useDrawingClasses();
    engine2d::Director::getInstance()->setOpenGLView(
        engine2d::GLViewImpl::createWithRect("sprite natives", engine2d::Rect(0.f, 0.f, 64.f, 64.f), 1.f));
    CoreNativesTest::SetUp();
    // The process id in the folder name keeps test processes that run at once out of each other's
    // files.
    dir = std::filesystem::temp_directory_path() / ("sprite_natives_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    // A SetUp skipped for want of a display set up nothing here, so there is nothing to tear down.
    if (!director) return;
    CoreNativesTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
};

TEST_F(SpriteNativesTest, TextureLoadedAndDescendants) {
  // Two by two RGBA pixels at four bytes each: red, green, blue and white, 16 bytes in all.
  const unsigned char px[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const std::string png = (dir / "quad.png").string();
  ASSERT_TRUE(engine2d::utils::writePng(png, 2, 2, px, true));
  evalValue(("var s = cc.Sprite.create('" + png + "'); var t = cc.Sprite.create('" + png + "');").c_str());
  // textureLoaded ignores extra arguments: called with (1, 2) it still answers true.
  EXPECT_TRUE(evalBool("s.textureLoaded() === true && s.textureLoaded(1, 2) === true"));
  // The message for a `this` that is a plain Node carries no function name, unlike the
  // getDescendants messages below.
  EXPECT_EQ(errorOf("cc.Sprite.prototype.textureLoaded.call(cc.Node.create())"), "Invalid Native Object");
  EXPECT_TRUE(evalBool("var b = cc.SpriteBatchNode.createWithTexture(s.getTexture());"
                       "var empty = b.getDescendants(); Array.isArray(empty) && empty.length === 0"));
  // The children come back in the order they were added, and each call builds a new array, so two
  // calls never return the same object.
  EXPECT_TRUE(evalBool("b.addChild(s); b.addChild(t); var d = b.getDescendants();"
                       "d.length === 2 && d[0] === s && d[1] === t && d !== b.getDescendants()"));
  EXPECT_EQ(errorOf("b.getDescendants(1)"),
            "js_engine2d_SpriteBatchNode_getDescendants : wrong number of arguments: 1, was expecting 0");
  EXPECT_EQ(errorOf("cc.SpriteBatchNode.prototype.getDescendants.call(s)"),
            "js_engine2d_SpriteBatchNode_getDescendants : Invalid Native Object");
}

}  // namespace
