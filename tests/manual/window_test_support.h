#pragma once
// A bound script host with a real 320 x 240 window on the X server, found, placed and clicked
// with xdotool.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/GLView.h"
#include "common/ShellOutput.h"
#include "manual/events_test_support.h"

namespace windowtest {

using testshell::run;

}  // namespace windowtest

class ScriptWindowTest : public EventsTest {
 protected:
  explicit ScriptWindowTest(const char* title) : title_(title) {}
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    engine2d::GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    engine2d::GLView::setGLContextAttrs(attrs);
    engine2d::Director::getInstance()->setOpenGLView(
        engine2d::GLViewImpl::createWithRect(title_, engine2d::Rect(0.f, 0.f, 320.f, 240.f), 1.f));
    EventsTest::SetUp();
  }
  void TearDown() override {
    if (director) EventsTest::TearDown();
  }
  // The window's X id once a frame has run; empty when it is not found.
  std::string findWindow() {
    director->mainLoop();
    return windowtest::run(std::string("timeout 10 xdotool search --sync --onlyvisible --name '^") + title_ +
                           "$' 2>/dev/null | head -n 1");
  }
  // Moves the window to a fixed place and raises it; the command's exit status.
  static int placeWindow(const std::string& id) {
    return std::system(("timeout 10 xdotool windowmove --sync " + id + " 600 500 windowraise " + id).c_str());
  }

 private:
  const char* title_;
};
