#pragma once
// The game window as a simulator of device screens (development mode): orientation, the
// configuration's screen-size presets, four zoom steps, keeping the window on top, restarting
// the process and closing. The window system has no menus here, so the menu is a model
// (identifiers, texts, check marks) and its commands reach one dispatcher, from keys (F5) or
// from tests.
#include <functional>
#include <string>
#include <vector>

#include "Classes/runtime/RuntimeConfig.h"
#include "engine/GLView.h"

namespace simulator {

enum CommandId : int {
  kExit = 32779,
  kPortrait = 32775,
  kLandscape = 32776,
  kAbout = 32778,
  kRestart = 32784,
  kZoom100 = 32785,
  kZoom75 = 32786,
  kZoom50 = 32787,
  kZoom25 = 32788,
  kKeepOnTop = 32793,
  kFirstPreset = 30001,
};

struct MenuItem {
  int id = 0;  // 0 for a separator
  std::string text;
  bool checked = false;
  bool separator() const { return id == 0; }
};

struct MenuPopup {
  std::string title;
  std::vector<MenuItem> items;
};

// "&File", "&View" (the presets on top), "&Control", "&Help".
std::vector<MenuPopup> buildMenu(const std::vector<ScreenSizePreset>& presets);

// A window whose frame zoom can change after it is made.
class SimulatorView : public engine2d::GLViewImpl {
 public:
  static SimulatorView* createWithRect(const std::string& name, const engine2d::Rect& rect, float zoom);
  // Resizes the window to the frame times the new factor.
  void setFrameZoomFactor(float zoom);
  void setTopMost(bool topMost);
  bool isTopMost() const;
};

class Simulator {
 public:
  static Simulator* getInstance();
  static void destroyInstance();

  // Creates the view once and gives it to the director. Null when no window opens.
  engine2d::GLView* createSimulatorView(const std::string& name, float width, float height, bool landscape,
                                       float zoom);
  // Inserts the presets of the configuration at the top of the View popup.
  void createViewMenu();

  // Runs the command; false when the identifier is none of the menu's (passed on untouched).
  bool dispatchCommand(int id);
  // F5 restarts; other keys are not the simulator's.
  bool dispatchKey(int keyCode);

  void selectScreenSizePreset(int id);
  void setOrientation(int id);
  void setZoom(int id);
  void relaunch();
  void showAboutDialog();
  void updateView();
  void updateMenu();

  const std::vector<MenuPopup>& menu() const { return _menu; }
  const MenuItem* findItem(int id) const;
  bool isLandscapeView() const { return _landscape; }
  bool windowTop() const { return _windowTop; }
  float frameWidth() const { return _frameWidth; }
  float frameHeight() const { return _frameHeight; }
  engine2d::GLView* view() const { return _view; }
  // Times the About box was asked for (there is no dialog system: it is logged).
  int aboutShown() const { return _aboutShown; }

  // The arguments a relaunch starts the new process with (main stores them).
  void setCommandLine(const std::vector<std::string>& arguments) { _arguments = arguments; }
  // Runs once the new process has started, before this one ends (shuts the runtime down).
  void setBeforeExit(std::function<void()> hook) { _beforeExit = std::move(hook); }
  // How this process ends after a relaunch (tests replace the exit).
  void setExit(std::function<void(int)> exitFn) { _exit = std::move(exitFn); }
  // The program started by a relaunch ("/proc/self/exe").
  void setExecutable(const std::string& path) { _executable = path; }

 private:
  Simulator() = default;
  MenuItem* item(int id);

  engine2d::GLView* _view = nullptr;
  bool _landscape = true;
  bool _windowTop = false;
  float _frameWidth = 0.f, _frameHeight = 0.f;
  std::vector<ScreenSizePreset> _presets;
  std::vector<MenuPopup> _menu;
  int _aboutShown = 0;
  std::vector<std::string> _arguments;
  std::string _executable = "/proc/self/exe";
  std::function<void()> _beforeExit;
  std::function<void(int)> _exit;
};

// Drops this process's single-instance lock so the next instance can take it; false when it
// holds none. retakeSingleInstanceLock takes it back (a relaunch that did not start).
bool releaseSingleInstanceLock();
bool retakeSingleInstanceLock();

}  // namespace simulator
