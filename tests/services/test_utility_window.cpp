// KWutil's screen size and clipboard against the real window system (Xvfb).
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <vector>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "services/kwutil_test_support.h"
#include "services/utility_test_support.h"

using namespace engine2d;

namespace {

// Reads all of the pipe's output, including stderr only when the line redirects it; the exit
// status is discarded and popen failure gives an empty string.
std::string command(const std::string& line) {
  std::string out;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return out;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

class UtilityWindowTest : public CardScriptTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    CardScriptTest::SetUp();
  }
  void TearDown() override {
    // gtest still runs TearDown after SetUp skipped, so the same check keeps it off the director
    // and off a base that was never set up.
    if (!std::getenv("DISPLAY")) return;
    auto* director = Director::getInstance();
    director->end();
    // A loop runs after end so the ending is handled inside this test, before the pool is drained.
    director->mainLoop();
    PoolManager::drain();
    CardScriptTest::TearDown();
  }
  GLViewImpl* openWindow() {
    // 64 by 48 at scale 1 is the size the screenshot test checks pixel by pixel.
    GLViewImpl* view = GLViewImpl::createWithRect("utility window", Rect(0.f, 0.f, 64.f, 48.f), 1.f);
    if (view) Director::getInstance()->setOpenGLView(view);
    return view;
  }
  // What another client reads from the clipboard; the window answers while frames run.
  std::string clipboard() {
    // xclip runs on its own thread because this process's window owns the clipboard and answers
    // only while events are polled here; timeout 5 bounds a hung read, and 2>&1 puts any error
    // text into the compared result.
    auto reader = std::async(std::launch::async, [] { return command("timeout 5 xclip -o -selection clipboard 2>&1"); });
    // The pump's result is ignored: if the reader is still busy, get blocks until timeout ends
    // xclip.
    utiltest::pumpUntil([&] {
      glfwPollEvents();
      return reader.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    });
    return reader.get();
  }
};

TEST_F(UtilityWindowTest, ScreenSizeIsThePrimaryMonitorsWhateverTheArguments) {
  // xdpyinfo reports the X screen, which Xvfb makes the one monitor.
  const std::string info = command("xdpyinfo | grep dimensions");
  int w = 0, h = 0;
  // The leading space skips any whitespace before "dimensions:", and both numbers must be read.
  ASSERT_EQ(std::sscanf(info.c_str(), " dimensions: %dx%d", &w, &h), 2) << info;
  for (const char* args : {"", "1, 'x', {}"}) {
    EXPECT_EQ(run(std::string("new KWutil().getwin32width(") + args + ")"), std::to_string(w));
    EXPECT_EQ(run(std::string("new KWutil().getwin32height(") + args + ")"), std::to_string(h));
  }
}

TEST_F(UtilityWindowTest, CopiedTextIsReadBackAsUtf8) {
  // Without a window the copy is refused with "0"; once one is open each copy gives "1".
  EXPECT_EQ(run("new KWutil().copyToClipboard('no window')"), "0");
  ASSERT_NE(openWindow(), nullptr);
  struct Case {
    const char* script;
    std::string expected;
  } cases[] = {
      {"'room 1234'", "room 1234"},
      {"'\\u65b0\\u623f\\u95f4 \\u00e9'", "\xe6\x96\xb0\xe6\x88\xbf\xe9\x97\xb4 \xc3\xa9"},
      {"42", "42"},
      {"''", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string("new KWutil().copyToClipboard(") + c.script + ")"), "1") << c.script;
    EXPECT_EQ(clipboard(), c.expected) << c.script;
  }
  EXPECT_EQ(run("new KWutil().copyToClipboard()"), "throws: invalid call: KWutil::copyToClipboard");
}

// Pixels of a PNG file, RGB rows top-down; empty when it cannot be read.
std::vector<unsigned char> readPng(const std::string& path, int* width, int* height) {
  // The version field must be set before libpng's simplified reader is started.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE is taken after the format is set to RGB, so the buffer holds three bytes per
  // pixel.
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means packed rows stored top-down.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

TEST_F(UtilityWindowTest, ScreenshotIsTheDrawnFrameTopDown) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kwutil-shot-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The trailing slash lets the relative name 'shot.png' land inside dir.
  FileUtils::getInstance()->setWritablePath(dir.string() + "/");

  // Without a window nothing is written.
  EXPECT_EQ(run("new KWutil().shotScreen('none.png')"), "0");
  Director::getInstance()->startAnimation();
  // A frame runs before the check so a capture deferred to drawing would already have written
  // none.png.
  Director::getInstance()->mainLoop();
  EXPECT_FALSE(fs::exists(dir / "none.png"));

  GLViewImpl* view = openWindow();
  ASSERT_NE(view, nullptr);
  // The next frame gets a top half of blue and a bottom half of red (GL rows count from the
  // bottom), drawn after the director's clear and before the captures read it.
  Director::getInstance()->runAfterNextDraw([] {
    // Scissoring is off so the red clear fills all 64 by 48 pixels; the scissor box from y 24 with
    // height 24 is the top half in GL's bottom-up rows.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 24, 64, 24);
    glClearColor(0.f, 0.f, 1.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  });

  const fs::path absolute = dir / "absolute.png";
  // Both captures are requested before the frame that draws, and one file uses a relative name,
  // the other an absolute one.
  EXPECT_EQ(run("new KWutil().shotScreen('shot.png')"), "0");
  EXPECT_EQ(run("new KWutil().shotScreen('" + absolute.string() + "')"), "0");
  Director::getInstance()->startAnimation();  // an earlier test may have ended the director
  Director::getInstance()->mainLoop();
  for (const fs::path& file : {dir / "shot.png", absolute}) {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels = readPng(file.string(), &width, &height);
    ASSERT_EQ(pixels.size(), 64u * 48u * 3u) << file;
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    auto pixel = [&](int x, int y) {
      // Rows are packed at width times 3 bytes: pixel(10, 2) starts at (2 * 64 + 10) * 3 = 414.
      const unsigned char* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      return std::vector<int>{p[0], p[1], p[2]};
    };
    // Row 2 near the top is blue and row 45 near the bottom is red, which shows the file stores
    // rows top-down.
    EXPECT_EQ(pixel(10, 2), (std::vector<int>{0, 0, 255})) << file;
    EXPECT_EQ(pixel(10, 45), (std::vector<int>{255, 0, 0})) << file;
  }
  EXPECT_EQ(run("new KWutil().shotScreen()"), "throws: invalid call: KWutil::shotScreen");
  FileUtils::getInstance()->setWritablePath("");
  fs::remove_all(dir);
}

}  // namespace
