// The game window on a real X server (Xvfb in CI): size and title as requested, pointer and key
// input from the window reaching listeners, and a whole run of frames through the run loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ShellOutput.h"
#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/GLView.h"
#include "engine/Node.h"
#include "engine/Touch.h"
#include "test_engine_support.h"

using namespace engine2d;

namespace {

using testshell::run;

// The X window id of the window titled exactly `title`, or "" after a bounded wait.
std::string findWindow(const std::string& title) {
  return run("timeout 10 xdotool search --sync --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
}

class EngineWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    GLView::setGLContextAttrs(attrs);
  }
  void TearDown() override { enginetest::resetDirector(); }
};

TEST_F(EngineWindow, SizeTitleAndDesignResolutionFollowTheRequest) {
  GLViewImpl* view = GLViewImpl::createWithRect("engine window size", Rect(0.f, 0.f, 320.f, 240.f), 1.f);
  ASSERT_NE(view, nullptr);
  Director::getInstance()->setOpenGLView(view);
  EXPECT_TRUE(view->isOpenGLReady());
  EXPECT_EQ(view->getWindowSize(), Size(320.f, 240.f));
  EXPECT_EQ(view->getFrameSize(), Size(320.f, 240.f));
  EXPECT_EQ(Director::getInstance()->getWinSize(), Size(320.f, 240.f));
  EXPECT_EQ(GLView::getGLContextAttrs().stencilBits, 8);

  const std::string id = findWindow("engine window size");
  ASSERT_FALSE(id.empty());
  const std::string geometry = run("xdotool getwindowgeometry " + id);
  EXPECT_NE(geometry.find("Geometry: 320x240"), std::string::npos) << geometry;

  // A design area twice the frame, shown whole: half scale, no border; then cropped.
  view->setDesignResolutionSize(640.f, 480.f, ResolutionPolicy::SHOW_ALL);
  EXPECT_EQ(view->getScaleX(), 0.5f);
  EXPECT_EQ(Director::getInstance()->getVisibleSize(), Size(640.f, 480.f));
  // Pointer input is scaled into the design area: frame (100, 60) is view (200, 120), GL (200, 360).
  std::vector<std::string> log;
  auto* all = EventListenerTouchAllAtOnce::create();
  all->onTouchesBegan = [&](const std::vector<Touch*>& ts, Event*) {
    for (Touch* t : ts)
      log.push_back("began " + std::to_string(t->getID()) + " " + std::to_string(int(t->getLocation().x)) + "," +
                    std::to_string(int(t->getLocation().y)));
  };
  all->onTouchesEnded = [&](const std::vector<Touch*>& ts, Event*) { log.push_back("ended " + std::to_string(ts.size())); };
  Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(all, 1);
  intptr_t ids[2] = {4, 9};
  float xs[2] = {100.f, 0.f}, ys[2] = {60.f, 240.f};
  view->handleTouchesBegin(2, ids, xs, ys);
  view->handleTouchesBegin(1, ids, xs, ys);  // already down: ignored
  intptr_t unknown[1] = {77};
  view->handleTouchesEnd(1, unknown, xs, ys);  // never began: ignored
  view->handleTouchesEnd(2, ids, xs, ys);
  EXPECT_EQ(log, (std::vector<std::string>{"began 4 200,360", "began 9 0,0", "ended 2"}));

  view->setDesignResolutionSize(640.f, 240.f, ResolutionPolicy::NO_BORDER);
  EXPECT_EQ(view->getScaleX(), 1.f);
  EXPECT_EQ(view->getVisibleSize(), Size(320.f, 240.f));
  EXPECT_EQ(view->getVisibleOrigin(), Vec2(160.f, 0.f));

  // A zoomed window is larger on screen; its frame stays in design units.
  GLViewImpl* zoomed = GLViewImpl::createWithRect("engine window zoomed", Rect(0.f, 0.f, 200.f, 100.f), 1.5f);
  ASSERT_NE(zoomed, nullptr);
  EXPECT_EQ(zoomed->getWindowSize(), Size(300.f, 150.f));
  EXPECT_EQ(zoomed->getFrameSize(), Size(200.f, 100.f));
  EXPECT_EQ(GLViewImpl::createWithRect("bad", Rect(0.f, 0.f, 0.f, 10.f), 1.f), nullptr);
}

TEST_F(EngineWindow, ClickAndKeyFromTheWindowReachListeners) {
  Director* director = Director::getInstance();
  GLViewImpl* view = GLViewImpl::createWithRect("engine window input", Rect(0.f, 0.f, 320.f, 240.f), 1.f);
  ASSERT_NE(view, nullptr);
  director->setOpenGLView(view);
  director->setClearColor(Color4F(0.f, 0.5f, 0.f, 1.f));
  director->runWithScene(Scene::create());

  std::vector<std::string> log;
  Vec2 began, ended;
  auto* touches = EventListenerTouchOneByOne::create();
  touches->onTouchBegan = [&](Touch* t, Event*) { began = t->getLocation(); log.push_back("began"); return true; };
  touches->onTouchEnded = [&](Touch* t, Event*) { ended = t->getLocation(); log.push_back("ended"); };
  director->getEventDispatcher()->addEventListenerWithFixedPriority(touches, -1);
  auto* mouse = EventListenerMouse::create();
  mouse->onMouseDown = [&](Event* e) {
    auto* m = static_cast<EventMouse*>(e);
    if (m->getMouseButton() == EventMouse::MouseButton::BUTTON_LEFT) log.push_back("mouse-down");
  };
  director->getEventDispatcher()->addEventListenerWithFixedPriority(mouse, 1);
  auto* keys = EventListenerKeyboard::create();
  keys->onKeyPressed = [&](EventKeyboard::KeyCode k, Event*) {
    if (k == EventKeyboard::KeyCode::KEY_A) log.push_back("key-a");
  };
  director->getEventDispatcher()->addEventListenerWithFixedPriority(keys, 1);

  director->mainLoop();
  const std::string id = findWindow("engine window input");
  ASSERT_FALSE(id.empty());
  // Other tests may have windows on the same server at the origin: move this one clear of them
  // and on top, then click inside it. A click lost to a window opened meanwhile is sent again.
  ASSERT_EQ(std::system(("timeout 10 xdotool windowmove --sync " + id + " 900 700 windowraise " + id).c_str()), 0);
  for (int attempt = 0; attempt < 3 && log.size() < 4; ++attempt) {
    log.clear();
    ASSERT_EQ(std::system(("xdotool windowraise " + id + " windowfocus " + id + " mousemove --window " + id +
                           " 100 60 click 1 key a").c_str()),
              0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log.size() < 4 && std::chrono::steady_clock::now() < deadline) director->mainLoop();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"began", "mouse-down", "ended", "key-a"}));
  // Window (100, 60) from the top-left is GL (100, 180) from the bottom-left.
  EXPECT_EQ(began, Vec2(100.f, 180.f));
  EXPECT_EQ(ended, Vec2(100.f, 180.f));
}

// A whole client-like run: launch opens the window and the scene, a scheduled callback sends a
// custom event each frame, and the fifth frame ends the director.
class WindowApp : public Application {
 public:
  bool launch() override {
    Director* director = Director::getInstance();
    if (!director->getOpenGLView())
      director->setOpenGLView(GLViewImpl::createWithRect("engine window app", Rect(0.f, 0.f, 240.f, 160.f), 1.f));
    director->setAnimationInterval(1.0 / 60);
    director->getEventDispatcher()->addCustomEventListener("tick", [this](EventCustom*) { ++customEvents; });
    Scene* scene = Scene::create();
    scene->schedule([this, director](float) {
      director->getEventDispatcher()->dispatchCustomEvent("tick");
      if (++frames == 5) director->end();
    }, "frames");
    director->runWithScene(scene);
    return director->getOpenGLView() != nullptr;
  }
  void pauseGame() override {}
  void resumeGame() override {}
  int frames = 0;
  int customEvents = 0;
};

TEST_F(EngineWindow, RunLoopRunsFramesOfARealSceneInARealWindow) {
  WindowApp app;
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(app.frames, 5);
  EXPECT_EQ(app.customEvents, 5);
  // The end closed the window.
  EXPECT_EQ(Director::getInstance()->getOpenGLView(), nullptr);
  EXPECT_EQ(run("xdotool search --name '^engine window app$' 2>/dev/null"), "");
}

}  // namespace
