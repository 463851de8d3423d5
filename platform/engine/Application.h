#pragma once
// The program's application object: one per process. run() calls the delegate's launch and then
// runs frames until the window closes or the director ends.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace engine2d {

enum class LanguageType {
  ENGLISH = 0,
  CHINESE,
  FRENCH,
  ITALIAN,
  GERMAN,
  SPANISH,
  DUTCH,
  RUSSIAN,
  KOREAN,
  JAPANESE,
  HUNGARIAN,
  PORTUGUESE,
  ARABIC,
  NORWEGIAN,
  POLISH,
  TURKISH,
  UKRAINIAN,
  ROMANIAN,
  BULGARIAN,
};

// The platform the client runs on; scripts read it to tell one desktop from another.
enum class Platform {
  OS_WINDOWS = 0,
  OS_LINUX = 1,
  OS_MAC = 2,
  OS_ANDROID = 3,
  OS_IPHONE = 4,
  OS_IPAD = 5,
};

class Application {
 public:
  Application();
  virtual ~Application();

  // Called once by run() before the first frame (and again by a script restart). False ends run().
  virtual bool launch() = 0;
  // The program went to the background / came back (stop or start the animation and sound).
  virtual void pauseGame() = 0;
  // Lighter notifications: the window was hidden / shown without pausing.
  virtual void notifyHidden() {}
  virtual void notifyShown() {}
  virtual void resumeGame() = 0;
  // Frame pacing of the run loop, in seconds.
  virtual void setAnimationInterval(double interval);
  // Called before the window is made, to fix the GL context attributes.
  virtual void configureGLContext() {}
  virtual LanguageType getCurrentLanguage();
  virtual const char* getCurrentLanguageCode();
  virtual Platform getTargetPlatform();
  // The platform this build was compiled for (what getTargetPlatform answers).
  static constexpr Platform platformOfThisBuild() {
#if defined(_WIN32)
    return Platform::OS_WINDOWS;
#elif defined(__APPLE__)
    return Platform::OS_MAC;
#else
    return Platform::OS_LINUX;
#endif
  }
  virtual bool openURL(const std::string& url);

  static Application* getInstance();

  // The run loop. Returns the process exit code. Between frames it runs the work handed over to
  // the engine thread (Scheduler::performFunctionInEngineThread) as soon as it comes, until the
  // next frame's deadline (Scheduler::frameBudgetLeft); the rest waits for the next turn.
  int run();

  double getAnimationInterval() const { return _animationInterval; }

  // Counts the run loop's turns (the launch, a frame, a wait between frames, a piece of handed
  // work); 0 until run() starts. Another thread reads it to tell a loop that goes on from one held by a script.
  static std::uint64_t loopTurns() { return s_loopTurns.load(std::memory_order_relaxed); }
  // Window focus changes (from the game window): lost focus pauses the game, regained resumes it.
  void onWindowIconified(bool iconified);

 private:
  void waitForNextFrame(std::chrono::steady_clock::time_point deadline);

  static std::atomic<std::uint64_t> s_loopTurns;
  double _animationInterval = 1.0 / 60.0;
  bool _paused = false;
};

}  // namespace engine2d
