// A click in a real window reaches a script's touch delegate through the frame loop.
#include <chrono>
#include <cstdlib>
#include <string>

#include "manual/window_test_support.h"

namespace {

class WindowEventsTest : public ScriptWindowTest {
 protected:
  WindowEventsTest() : ScriptWindowTest("script touch window") {}
};

TEST_F(WindowEventsTest, ClickReachesScriptDelegate) {
  evalValue(
      "var seen = []; var target = { onTouchBegan: function (t) { "
      "  seen.push('began'); return true; }, onTouchEnded: function () { seen.push('ended'); } };"
      "cc.registerTargetedDelegate(1, true, target);");
  const std::string id = findWindow();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(placeWindow(id), 0);
  // Up to three clicks are tried, stopping once a whole began,ended pair has arrived; seen is
  // emptied before each click so a half pair from an earlier one never counts.
  for (int attempt = 0; attempt < 3 && evalString("seen.join()") != "began,ended"; ++attempt) {
    evalValue("seen = [];");
    // The window is raised and focused before the click at 100, 60 inside it, so the press lands
    // there; timeout bounds each xdotool run at 10 seconds.
    ASSERT_EQ(std::system(("timeout 10 xdotool windowraise " + id + " windowfocus " + id + " mousemove --window " +
                           id + " 100 60 click 1").c_str()),
              0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Each mainLoop call runs one frame; the loop stops on the full pair or after 20 seconds.
    while (evalString("seen.join()") != "began,ended" && std::chrono::steady_clock::now() < deadline)
      director->mainLoop();
  }
  EXPECT_EQ(evalString("seen.join()"), "began,ended");
  // Unregistering leaves no delegate behind after the test.
  evalValue("cc.unregisterTouchDelegate(target);");
}

}  // namespace
