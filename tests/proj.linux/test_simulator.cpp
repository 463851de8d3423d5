#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/runtime/ConnectWaitLayer.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "common/ShellOutput.h"
#include "engine/Director.h"
#include "engine/Event.h"
#include "engine/FileUtils.h"
#include "os/SingleInstance.h"
#include "platform/base_tempdir.h"
#include "proj.linux/SimulatorWindow.h"

#include <GLFW/glfw3.h>

namespace {

using namespace simulator;

std::vector<ScreenSizePreset> presets() { return {{"A", 1280, 800}, {"B", 640, 1136}}; }

TEST(SimulatorMenu, ModelHasThePresetsOnTopOfView) {
  std::vector<MenuPopup> menu = buildMenu(presets());
  struct Row {
    const char* popup;
    std::vector<int> ids;  // 0: separator
  } rows[] = {
      {"&File", {0, kExit}},
      {"&View", {30001, 30002, 0, kPortrait, kLandscape, 0, kZoom100, kZoom75, kZoom50, kZoom25}},
      {"&Control", {kRestart, kKeepOnTop}},
      {"&Help", {kAbout}},
  };
  ASSERT_EQ(menu.size(), 4u);
  for (std::size_t p = 0; p < 4; ++p) {
    EXPECT_EQ(menu[p].title, rows[p].popup);
    std::vector<int> ids;
    for (const MenuItem& item : menu[p].items) ids.push_back(item.id);
    EXPECT_EQ(ids, rows[p].ids) << rows[p].popup;
  }
  EXPECT_EQ(menu[1].items[0].text, "A");
  EXPECT_EQ(menu[1].items[1].text, "B");
  EXPECT_EQ(menu[2].items[0].text, "Restart(F5)");
  EXPECT_EQ(menu[1].items[6].text, "&Actual(100%)");
}

class SimulatorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game.write("config.json",
               "{\"init_cfg\":{\"isLandscape\":true,\"name\":\"sim\",\"width\":960,\"height\":640},"
               "\"simulator_screen_size\":[{\"title\":\"A\",\"width\":1280,\"height\":800},"
               "{\"title\":\"B\",\"width\":640,\"height\":1136}]}");
    engine2d::FileUtils::getInstance()->setDefaultResourceRootPath(game.path());
    RuntimeConfig::destroyInstance();
    sim = Simulator::getInstance();
    ASSERT_NE(sim->createSimulatorView("sim", 960, 640, true, 1.0f), nullptr);
    sim->createViewMenu();
  }
  void TearDown() override {
    Simulator::destroyInstance();
    RuntimeConfig::destroyInstance();
  }
  std::vector<int> checked() const {
    std::vector<int> ids;
    for (const MenuPopup& popup : sim->menu())
      for (const MenuItem& item : popup.items)
        if (item.checked) ids.push_back(item.id);
    return ids;
  }
  TempDir game;
  Simulator* sim = nullptr;
};

TEST_F(SimulatorWindowTest, CommandsChangeFrameZoomAndCheckMarks) {
  engine2d::GLView* view = sim->view();
  struct Row {
    int command;
    bool handled;
    float frameW, frameH;
    std::vector<int> checked;
  } rows[] = {
      {30001, true, 1280, 800, {30001, kLandscape, kZoom100}},
      {kPortrait, true, 800, 1280, {30001, kPortrait, kZoom100}},
      {kPortrait, true, 800, 1280, {30001, kPortrait, kZoom100}},
      {kZoom50, true, 800, 1280, {30001, kPortrait, kZoom50}},
      // A preset written narrow side first is applied as written and never matches the check,
      // which compares its width with the frame's larger side.
      {30002, true, 1136, 640, {kPortrait, kZoom50}},
      {kLandscape, true, 640, 1136, {kLandscape, kZoom50}},
      {kKeepOnTop, true, 640, 1136, {kLandscape, kZoom50, kKeepOnTop}},
      {30003, false, 640, 1136, {kLandscape, kZoom50, kKeepOnTop}},
      {kZoom100, true, 640, 1136, {kLandscape, kZoom100, kKeepOnTop}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(sim->dispatchCommand(row.command), row.handled);
    EXPECT_FLOAT_EQ(view->getFrameSize().width, row.frameW);
    EXPECT_FLOAT_EQ(view->getFrameSize().height, row.frameH);
    std::vector<int> expected = row.checked;
    std::sort(expected.begin(), expected.end());
    std::vector<int> got = checked();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
  auto* simView = dynamic_cast<SimulatorView*>(view);
  ASSERT_NE(simView, nullptr);
  EXPECT_TRUE(simView->isTopMost());
  sim->dispatchCommand(kKeepOnTop);
  EXPECT_FALSE(simView->isTopMost());

  // A zoom that is none of the four steps checks none of them.
  simView->setFrameZoomFactor(0.6f);
  sim->updateMenu();
  for (int id : {kZoom100, kZoom75, kZoom50, kZoom25}) EXPECT_FALSE(sim->findItem(id)->checked);

  EXPECT_TRUE(sim->dispatchCommand(kAbout));
  EXPECT_EQ(sim->aboutShown(), 1);
  EXPECT_FALSE(view->windowShouldClose());
  EXPECT_TRUE(sim->dispatchCommand(kExit));
  EXPECT_TRUE(view->windowShouldClose());
}

// Pumps the window's events until the window system reports the size (10 s at most).
bool windowReaches(engine2d::GLViewImpl* view, int width, int height) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    view->pollEvents();
    const engine2d::Size size = view->getWindowSize();
    if (static_cast<int>(size.width) == width && static_cast<int>(size.height) == height) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The wait screen's design resolutions in every window shape, on a 1280 x 1024 screen: the window
// fits on the screen with the frame's shape (scaled down where the frame is taller or wider than
// the screen), and what the scene is laid out in (getWinSize) is what shows, the whole frame. A
// window the window system resizes takes the frame with it.
TEST(SimulatorWindowShapes, TheDesignSizeAndTheWindowAgreeInEveryShape) {
  TempDir game;
  game.write("config.json", "{\"init_cfg\":{\"isLandscape\":false,\"width\":1280,\"height\":960}}");
  engine2d::FileUtils::getInstance()->setDefaultResourceRootPath(game.path());
  RuntimeConfig::destroyInstance();
  Simulator* sim = Simulator::getInstance();
  auto* view = dynamic_cast<engine2d::GLViewImpl*>(sim->createSimulatorView("shapes", 1280, 960, false, 1.0f));
  ASSERT_NE(view, nullptr);
  int x = 0, y = 0, screenWidth = 0, screenHeight = 0;
  glfwGetMonitorWorkarea(glfwGetPrimaryMonitor(), &x, &y, &screenWidth, &screenHeight);
  ASSERT_EQ(screenWidth, 1280);
  ASSERT_EQ(screenHeight, 1024);
  using Policy = engine2d::ResolutionPolicy;
  struct Shape {
    float frameWidth, frameHeight;
    bool portraitDesign;  // 800 x 1280 at fixed height, else 1280 x 800 stretched
    int windowWidth, windowHeight;
    float winWidth, winHeight;
  } shapes[] = {
      // "isLandscape": false with a 1280 x 960 size: taller than the screen.
      {960, 1280, true, 768, 1024, 960, 1280},
      {640, 960, true, 640, 960, 854, 1280},
      // A landscape-shaped window under the portrait design.
      {960, 640, true, 960, 640, 1920, 1280},
      {1280, 800, false, 1280, 800, 1280, 800},
      {2560, 800, false, 1280, 400, 1280, 800},
  };
  engine2d::Director* director = engine2d::Director::getInstance();
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(std::to_string(static_cast<int>(shape.frameWidth)) + "x" + std::to_string(static_cast<int>(shape.frameHeight)));
    view->setFrameSize(shape.frameWidth, shape.frameHeight);
    if (shape.portraitDesign)
      view->setDesignResolutionSize(800, 1280, Policy::FIXED_HEIGHT);
    else
      view->setDesignResolutionSize(1280, 800, Policy::EXACT_FIT);
    EXPECT_TRUE(windowReaches(view, shape.windowWidth, shape.windowHeight))
        << view->getWindowSize().width << "x" << view->getWindowSize().height;
    EXPECT_FLOAT_EQ(view->getFrameSize().width, shape.frameWidth);
    EXPECT_FLOAT_EQ(view->getFrameSize().height, shape.frameHeight);
    EXPECT_FLOAT_EQ(view->getFrameZoomFactor(), 1.f);  // the zoom asked for stays
    const engine2d::Size win = director->getWinSize();
    EXPECT_FLOAT_EQ(win.width, shape.winWidth);
    EXPECT_FLOAT_EQ(win.height, shape.winHeight);
    EXPECT_EQ(director->getVisibleSize(), win);
    // The scene covers the frame, no more and no less.
    const engine2d::Rect& area = view->getViewPortRect();
    EXPECT_NEAR(area.origin.x, 0.f, 0.5f);
    EXPECT_NEAR(area.origin.y, 0.f, 0.5f);
    EXPECT_NEAR(area.size.width, shape.frameWidth, 1.f);
    EXPECT_NEAR(area.size.height, shape.frameHeight, 1.f);
  }
  // The window system gives the window another size: the frame, and the width the fixed-height
  // design takes from it, follow.
  view->setFrameSize(640, 960);
  view->setDesignResolutionSize(800, 1280, Policy::FIXED_HEIGHT);
  ASSERT_TRUE(windowReaches(view, 640, 960));
  glfwSetWindowSize(view->getWindow(), 600, 1000);
  ASSERT_TRUE(windowReaches(view, 600, 1000));
  // The frame follows when the window system's event comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (view->getFrameSize().width != 600.f && std::chrono::steady_clock::now() < deadline) {
    view->pollEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FLOAT_EQ(view->getFrameSize().width, 600);
  EXPECT_FLOAT_EQ(view->getFrameSize().height, 1000);
  EXPECT_FLOAT_EQ(director->getWinSize().height, 1280);
  EXPECT_FLOAT_EQ(director->getWinSize().width, 768);
  Simulator::destroyInstance();
  RuntimeConfig::destroyInstance();
}

// Whether another process can take the lock file now (flock(1) asks without waiting).
std::string lockStateSeenByAnotherProcess(const std::string& lockPath) {
  return testshell::run("flock -n '" + lockPath + "' true && echo free || echo held");
}

TEST_F(SimulatorWindowTest, RelaunchFreesTheLockStartsTheSameCommandLineAndEndsWithMinusOne) {
  TempDir runtimeDir;
  ::chmod(runtimeDir.path().c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtimeDir.path().c_str(), 1);
  ASSERT_EQ(os::acquireSingleInstanceLock(), os::InstanceLock::Acquired);
  const std::string lockPath = os::singleInstanceLockPath("tarsepddz");
  ASSERT_EQ(lockStateSeenByAnotherProcess(lockPath), "held");

  // A program that cannot start: the lock is taken back and the process goes on.
  int exitCode = 0;
  bool hookRan = false;
  sim->setExit([&](int code) { exitCode = code; });
  sim->setBeforeExit([&] { hookRan = true; });
  sim->setExecutable("/nonexistent/cardclient");
  sim->relaunch();
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(hookRan);
  EXPECT_EQ(lockStateSeenByAnotherProcess(lockPath), "held");

  // The new process finds the lock free and gets the same arguments.
  const std::string out = runtimeDir / "out.txt";
  sim->setExecutable("/bin/sh");
  sim->setCommandLine({"sh", "-c", "flock -n \"$0\" echo \"$1\" > \"$2\"", lockPath, "--dev", out});
  EXPECT_TRUE(sim->dispatchKey(static_cast<int>(engine2d::EventKeyboard::KeyCode::KEY_F5)));
  EXPECT_EQ(exitCode, -1);
  EXPECT_TRUE(hookRan);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text.empty() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(out);
    std::getline(in, text);
    if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(text, "--dev");
  EXPECT_FALSE(sim->dispatchKey(static_cast<int>(engine2d::EventKeyboard::KeyCode::KEY_F4)));
}

}  // namespace
