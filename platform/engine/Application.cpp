#include "engine/Application.h"

#include <chrono>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"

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

std::atomic<std::uint64_t> Application::s_loopTurns{0};

Application* Application::getInstance() { return g_application; }

void Application::setAnimationInterval(double interval) {
  // Non-positive or absurd intervals would spin or stall the loop.
  if (interval > 0.0 && interval < 10.0) _animationInterval = interval;
}

LanguageType Application::getCurrentLanguage() { return LanguageType::CHINESE; }
const char* Application::getCurrentLanguageCode() { return "zh"; }
Platform Application::getTargetPlatform() { return platformOfThisBuild(); }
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

// Sleeps until the frame's deadline, waking for work handed over from other threads (network
// completions, console requests) and running it at once, here on the engine thread and in the
// order it came. Frames keep their pace: handed work draws nothing. The deadline is the handed
// work's budget: a run stops there (a job carrying many messages stops between two of them) and
// the frame is drawn; what is left goes first at the next turn, so a flood cannot hold frames
// back. An end or a restart needs no pacing: once asked for (by a frame or by handed work), it is
// carried out at once.
void Application::waitForNextFrame(std::chrono::steady_clock::time_point deadline) {
  Director* director = Director::getInstance();
  auto endingOrRestarting = [director] {
    return director->_ended || director->_purgeNextLoop || director->_restartNextLoop;
  };
  while (!endingOrRestarting() && std::chrono::steady_clock::now() < deadline) {
    Scheduler* scheduler = director->getScheduler();
    if (!scheduler->waitForFunctions(deadline)) return;
    scheduler->runHandedFunctions(deadline);
    s_loopTurns.fetch_add(1, std::memory_order_relaxed);
  }
}

int Application::run() {
  configureGLContext();
  Director* director = Director::getInstance();
  director->_ended = false;
  // The launch runs the start scripts: a turn of its own, so a start script that never returns is
  // seen like any other.
  s_loopTurns.fetch_add(1, std::memory_order_relaxed);
  if (!launch()) return 1;

  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now();
  while (!director->isEnded()) {
    s_loopTurns.fetch_add(1, std::memory_order_relaxed);
    GLView* view = director->getOpenGLView();
    if (view && view->windowShouldClose()) break;
    director->mainLoop();
    // Stopped animation does not poll inside the frame; input still has to arrive.
    if (GLView* current = director->getOpenGLView()) current->pollEvents();

    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(_animationInterval));
    deadline += interval;
    const auto now = Clock::now();
    if (deadline < now - interval) deadline = now;  // fell behind: do not race to catch up
    waitForNextFrame(deadline);
  }
  if (!director->isEnded()) {
    // The window was closed: the same clean-up as an end requested by the game.
    director->end();
    director->mainLoop();
  }
  return 0;
}

}  // namespace engine2d
