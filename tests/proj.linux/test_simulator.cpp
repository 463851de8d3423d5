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
