/*
 * Implements the development-mode simulator around one process-wide instance. createSimulatorView
 * reads the configuration's presets, stores the frame as its long and short sides and hands a new
 * view to the director; createViewMenu then rebuilds the menu model with those presets on top.
 * Menu commands and the F5 key go through dispatchCommand and dispatchKey to handlers that change
 * orientation, zoom, preset or the on-top flag. These end in updateView, which resizes the frame
 * and then has updateMenu set every check mark again. relaunch spawns the same program and hands
 * the single-instance lock over to it.
 */
#include "proj.linux/SimulatorWindow.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <GLFW/glfw3.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Classes/runtime/Runtime.h"
#include "engine/Director.h"
#include "engine/Event.h"
#include "engine/Log.h"
#include "os/SingleInstance.h"

extern char** environ;

namespace simulator {
namespace {

Simulator* g_instance = nullptr;
// Must name the lock that main takes: lockDescriptor compares each open descriptor's target with
// this lock's path and finds nothing otherwise.
constexpr const char* kLockName = "tarsepddz";
// Set only by a successful release and reset to -1 by every retake, so a retake with no release
// before it returns false.
int g_releasedLock = -1;  // descriptor whose lock a relaunch dropped

// The descriptor of this process that holds the single-instance lock file, or -1.
int lockDescriptor() {
  // Lists /proc/self/fd and reads each entry's link target. It returns the first descriptor whose
  // target equals the lock path, and -1 when none matches or the listing cannot be opened.
  const std::string lockPath = os::singleInstanceLockPath(kLockName);
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Only names that are wholly a number count: "." and ".." leave end at the start of the name
    // and are skipped.
    if (end == entry->d_name || *end) continue;
    char target[PATH_MAX];
    std::string link = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    // The descriptor that opendir holds for the listing is left out. readlink adds no terminator,
    // so the target is compared by its returned length.
    if (std::string(target, static_cast<std::size_t>(length)) == lockPath && fd != ::dirfd(dir)) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

bool releaseSingleInstanceLock() {
  int fd = lockDescriptor();
  // Unlocking keeps the descriptor open, which is what lets retakeSingleInstanceLock lock the same
  // file again through it.
  if (fd < 0 || ::flock(fd, LOCK_UN) != 0) return false;
  g_releasedLock = fd;
  return true;
}

bool retakeSingleInstanceLock() {
  if (g_releasedLock < 0) return false;
  int rc;
  do {
    // Non-blocking: when the new process already holds the lock this fails at once instead of
    // waiting. Only an interrupted call is tried again.
    rc = ::flock(g_releasedLock, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  g_releasedLock = -1;
  return rc == 0;
}

// The menu resource "IDR_MENU_ENGINE": its popups, with the presets on top of "&View".
std::vector<MenuPopup> buildMenu(const std::vector<ScreenSizePreset>& presets) {
  std::vector<MenuPopup> menu{
      {"&File", {{0, ""}, {kExit, "E&xit"}}},
      {"&View",
       {{0, ""},
        {kPortrait, "&Portrait"},
        {kLandscape, "&Landscape"},
        {0, ""},
        {kZoom100, "&Actual(100%)"},
        {kZoom75, "Zoom Out(75%)"},
        {kZoom50, "Zoom Out(50%)"},
        {kZoom25, "Zoom Out(25%)"}}},
      {"&Control", {{kRestart, "Restart(F5)"}, {kKeepOnTop, "Keep Window Top"}}},
      {"&Help", {{kAbout, "&About ..."}}},
  };
  std::vector<MenuItem>& view = menu[1].items;
  // Walks the presets from last to first, inserting each at the front, so they end up in
  // configured order above the separator. For presets A and B, B goes in first and A in front of
  // it, giving A (kFirstPreset) then B (kFirstPreset + 1).
  for (std::size_t i = presets.size(); i-- > 0;)
    view.insert(view.begin(), MenuItem{kFirstPreset + static_cast<int>(i), presets[i].title});
  return menu;
}

SimulatorView* SimulatorView::createWithRect(const std::string& name, const engine2d::Rect& rect, float zoom) {
  auto* view = new SimulatorView();
  if (!view->initWithRect(name, rect, zoom)) {
    view->release();
    return nullptr;
  }
  view->autorelease();
  return view;
}

void SimulatorView::setFrameZoomFactor(float zoom) {
  _frameZoomFactor = zoom;
  setFrameSize(_frameSize.width, _frameSize.height);
}

void SimulatorView::setTopMost(bool topMost) {
  if (GLFWwindow* window = getWindow()) glfwSetWindowAttrib(window, GLFW_FLOATING, topMost ? GLFW_TRUE : GLFW_FALSE);
}

bool SimulatorView::isTopMost() const {
  GLFWwindow* window = getWindow();
  return window && glfwGetWindowAttrib(window, GLFW_FLOATING) == GLFW_TRUE;
}

Simulator* Simulator::getInstance() {
  if (!g_instance) g_instance = new Simulator();
  return g_instance;
}

void Simulator::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

engine2d::GLView* Simulator::createSimulatorView(const std::string& name, float width, float height, bool landscape,
                                                float zoom) {
  // A second call returns the existing view and ignores every argument.
  if (_view) return _view;
  RuntimeConfig* config = RuntimeConfig::getInstance();
  _presets.clear();
  for (unsigned int i = 0; i < config->getScreenSizePresetCount(); ++i) _presets.push_back(config->getScreenSizePreset(i));
  // The first menu has no presets; createViewMenu rebuilds it from _presets, which stay stored
  // here.
  _menu = buildMenu({});
  _landscape = landscape;
  // Kept as long and short sides whatever order they are given in: 640 by 960 stores 960 and 640.
  // The orientation then decides which of them becomes the window's width.
  _frameWidth = std::max(width, height);
  _frameHeight = std::min(width, height);
  const engine2d::Rect rect = landscape ? engine2d::Rect(0, 0, _frameWidth, _frameHeight)
                                       : engine2d::Rect(0, 0, _frameHeight, _frameWidth);
  _windowTop = config->isWindowTop();
  SimulatorView* view = SimulatorView::createWithRect(name, rect, zoom);
  if (!view) return nullptr;
  _view = view;
  engine2d::Director::getInstance()->setOpenGLView(view);
  view->setTopMost(_windowTop);
  return view;
}

void Simulator::createViewMenu() {
  _menu = buildMenu(_presets);
  updateMenu();
}

MenuItem* Simulator::item(int id) {
  for (MenuPopup& popup : _menu)
    for (MenuItem& entry : popup.items)
      if (entry.id == id) return &entry;
  return nullptr;
}

const MenuItem* Simulator::findItem(int id) const { return const_cast<Simulator*>(this)->item(id); }

bool Simulator::dispatchCommand(int id) {
  switch (id) {
    case kPortrait:
    case kLandscape:
      setOrientation(id);
      return true;
    case kAbout:
      showAboutDialog();
      return true;
    case kExit:
      closeMainWindow();
      return true;
    case kRestart:
      relaunch();
      return true;
    case kZoom100:
    case kZoom75:
    case kZoom50:
    case kZoom25:
      setZoom(id);
      return true;
    case kKeepOnTop:
      _windowTop = !_windowTop;
      updateView();
      return true;
    default:
      break;
  }
  // An id not handled above is a preset when it lies from kFirstPreset up to kFirstPreset plus the
  // preset count minus one. Anything else returns false so the caller can pass it on.
  if (id >= kFirstPreset && id < kFirstPreset + static_cast<int>(_presets.size())) {
    selectScreenSizePreset(id);
    return true;
  }
  return false;
}

bool Simulator::dispatchKey(int keyCode) {
  if (keyCode != static_cast<int>(engine2d::EventKeyboard::KeyCode::KEY_F5)) return false;
  relaunch();
  return true;
}

void Simulator::selectScreenSizePreset(int id) {
  const int index = id - kFirstPreset;
  if (index < 0 || index >= static_cast<int>(_presets.size())) return;
  // As configured, not reordered: the orientation turns it when the view is updated.
  _frameWidth = static_cast<float>(_presets[static_cast<std::size_t>(index)].width);
  _frameHeight = static_cast<float>(_presets[static_cast<std::size_t>(index)].height);
  updateView();
}

void Simulator::setOrientation(int id) {
  const bool landscape = id == kLandscape;
  // An unknown id, or the orientation already shown, changes nothing and skips updateView.
  if ((id != kPortrait && id != kLandscape) || landscape == _landscape) return;
  _landscape = landscape;
  updateView();
}

void Simulator::setZoom(int id) {
  float zoom = 1.0f;
  switch (id) {
    case kZoom75: zoom = 0.75f; break;
    case kZoom50: zoom = 0.5f; break;
    case kZoom25: zoom = 0.25f; break;
    default: break;
  }
  // Only a SimulatorView can change its zoom; any other view still gets updateView.
  if (auto* view = dynamic_cast<SimulatorView*>(_view)) view->setFrameZoomFactor(zoom);
  updateView();
}

void Simulator::showAboutDialog() {
  ++_aboutShown;
  engine2d::log("About Simulator: Engine2D-Simulator");
}

void Simulator::relaunch() {
  std::vector<std::string> arguments = _arguments;
  if (arguments.empty()) arguments.push_back(_executable);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  // The new process must find the lock free, or it would take itself for a second instance.
  const bool released = releaseSingleInstanceLock();
  pid_t pid;
  if (posix_spawn(&pid, _executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    if (released) retakeSingleInstanceLock();
    engine2d::log("Simulator: could not restart \"%s\"", _executable.c_str());
    return;
  }
  if (_beforeExit) _beforeExit();
  // _exit skips stdio's flushing, so buffered output is written here first.
  std::fflush(nullptr);
  // A stored exit function, set by tests, is given -1. Otherwise ::_exit ends the process at once,
  // without exit handlers or destructors, with status 255, the low eight bits of -1.
  if (_exit)
    _exit(-1);
  else
    ::_exit(255);  // exit code -1
}

void Simulator::updateView() {
  if (_view) {
    // The design size and policy are read before the frame changes and set again with the same
    // values after it; an UNKNOWN policy is not set again.
    const engine2d::Size design = _view->getDesignResolutionSize();
    const engine2d::ResolutionPolicy policy = _view->getResolutionPolicy();
    if (_landscape)
      _view->setFrameSize(_frameWidth, _frameHeight);
    else
      _view->setFrameSize(_frameHeight, _frameWidth);
    if (policy != engine2d::ResolutionPolicy::UNKNOWN)
      _view->setDesignResolutionSize(design.width, design.height, policy);
  }
  updateMenu();
}

void Simulator::updateMenu() {
  if (MenuItem* portrait = item(kPortrait)) portrait->checked = !_landscape;
  if (MenuItem* landscape = item(kLandscape)) landscape->checked = _landscape;
  if (auto* view = dynamic_cast<SimulatorView*>(_view)) view->setTopMost(_windowTop);
  if (MenuItem* top = item(kKeepOnTop)) top->checked = _windowTop;
  int frameW = 0, frameH = 0;
  if (_view) {
    const engine2d::Size frame = _view->getFrameSize();
    // Compared as long and short sides against each preset's width and height as configured, so a
    // 960 by 640 preset shows checked for a 640 by 960 frame too.
    frameW = static_cast<int>(std::max(frame.width, frame.height));
    frameH = static_cast<int>(std::min(frame.width, frame.height));
  }
  for (std::size_t i = 0; i < _presets.size(); ++i) {
    if (MenuItem* preset = item(kFirstPreset + static_cast<int>(i)))
      preset->checked = _presets[i].width == frameW && _presets[i].height == frameH;
  }
  // The zoom factor is cut to whole percent, so 0.75 gives 75 and marks kZoom75; without a view,
  // 100% is marked.
  const int percent = _view ? static_cast<int>(_view->getFrameZoomFactor() * 100.f) : 100;
  const int zoomIds[] = {kZoom100, kZoom75, kZoom50, kZoom25};
  const int zoomPercents[] = {100, 75, 50, 25};
  for (int i = 0; i < 4; ++i)
    if (MenuItem* zoom = item(zoomIds[i])) zoom->checked = percent == zoomPercents[i];
}

}  // namespace simulator
