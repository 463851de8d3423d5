// A click in a real window reaches a script's touch delegate through the frame loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/GLView.h"
#include "manual/events_test_support.h"

namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

class WindowEventsTest : public EventsTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    cocos2d::GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    cocos2d::GLView::setGLContextAttrs(attrs);
    cocos2d::Director::getInstance()->setOpenGLView(
        cocos2d::GLViewImpl::createWithRect("script touch window", cocos2d::Rect(0.f, 0.f, 320.f, 240.f), 1.f));
    EventsTest::SetUp();
  }
  void TearDown() override {
    if (director) EventsTest::TearDown();
  }
};

TEST_F(WindowEventsTest, ClickReachesScriptDelegate) {
  evalValue(
      "var seen = []; var target = { onTouchBegan: function (t) { "
      "  seen.push('began'); return true; }, onTouchEnded: function () { seen.push('ended'); } };"
      "cc.registerTargetedDelegate(1, true, target);");
  director->mainLoop();
  const std::string id =
      run("timeout 10 xdotool search --sync --onlyvisible --name '^script touch window$' 2>/dev/null | head -n 1");
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(std::system(("timeout 10 xdotool windowmove --sync " + id + " 600 500 windowraise " + id).c_str()), 0);
  for (int attempt = 0; attempt < 3 && evalString("seen.join()") != "began,ended"; ++attempt) {
    evalValue("seen = [];");
    ASSERT_EQ(std::system(("timeout 10 xdotool windowraise " + id + " windowfocus " + id + " mousemove --window " +
                           id + " 100 60 click 1").c_str()),
              0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (evalString("seen.join()") != "began,ended" && std::chrono::steady_clock::now() < deadline)
      director->mainLoop();
  }
  EXPECT_EQ(evalString("seen.join()"), "began,ended");
  evalValue("cc.unregisterTouchDelegate(target);");
}

}  // namespace
