#include "engine/Application.h"

#include <chrono>
#include <thread>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"

namespace engine2d {
namespace {
Application* g_application = nullptr;
}

Application::Application() {
  if (g_application) log("Application: a second application object replaces the first");
  g_application = this;
}

Application::~Application() {
  if (g_application == this) g_application = nullptr;
}

Application* Application::getInstance() { return g_application; }

void Application::setAnimationInterval(double interval) {
  // Non-positive or absurd intervals would spin or stall the loop.
  if (interval > 0.0 && interval < 10.0) _animationInterval = interval;
}

LanguageType Application::getCurrentLanguage() { return LanguageType::CHINESE; }
const char* Application::getCurrentLanguageCode() { return "zh"; }
Platform Application::getTargetPlatform() { return Platform::OS_WINDOWS; }
bool Application::openURL(const std::string& url) {
  (void)url;
  return false;
}

void Application::onWindowIconified(bool iconified) {
  if (iconified && !_paused) {
    _paused = true;
    pauseGame();
  } else if (!iconified && _paused) {
    _paused = false;
    resumeGame();
  }
}

int Application::run() {
  configureGLContext();
  Director* director = Director::getInstance();
  director->_ended = false;
  if (!launch()) return 1;

  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now();
  while (!director->isEnded()) {
    GLView* view = director->getOpenGLView();
    if (view && view->windowShouldClose()) break;
    director->mainLoop();
    // Stopped animation does not poll inside the frame; input still has to arrive.
    if (GLView* current = director->getOpenGLView()) current->pollEvents();

    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_animationInterval));
    deadline += interval;
    const auto now = Clock::now();
    if (deadline < now - interval) deadline = now;  // fell behind: do not race to catch up
    std::this_thread::sleep_until(deadline);
  }
  if (!director->isEnded()) {
    // The window was closed: the same clean-up as an end requested by the game.
    director->end();
    director->mainLoop();
  }
  return 0;
}

}  // namespace engine2d
