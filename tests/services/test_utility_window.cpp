// KWutil's screen size and clipboard against the real window system (Xvfb).
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "services/kwutil_test_support.h"
#include "services/utility_test_support.h"

using namespace cocos2d;

namespace {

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
    if (!std::getenv("DISPLAY")) return;
    auto* director = Director::getInstance();
    director->end();
    director->mainLoop();
    PoolManager::drain();
    CardScriptTest::TearDown();
  }
  GLViewImpl* openWindow() {
    GLViewImpl* view = GLViewImpl::createWithRect("utility window", Rect(0.f, 0.f, 64.f, 48.f), 1.f);
    if (view) Director::getInstance()->setOpenGLView(view);
    return view;
  }
  // What another client reads from the clipboard; the window answers while frames run.
  std::string clipboard() {
    auto reader = std::async(std::launch::async, [] { return command("timeout 5 xclip -o -selection clipboard 2>&1"); });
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
  ASSERT_EQ(std::sscanf(info.c_str(), " dimensions: %dx%d", &w, &h), 2) << info;
  for (const char* args : {"", "1, 'x', {}"}) {
    EXPECT_EQ(run(std::string("new KWutil().getwin32width(") + args + ")"), std::to_string(w));
    EXPECT_EQ(run(std::string("new KWutil().getwin32height(") + args + ")"), std::to_string(h));
  }
}

TEST_F(UtilityWindowTest, CopiedTextIsReadBackAsUtf8) {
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

}  // namespace
