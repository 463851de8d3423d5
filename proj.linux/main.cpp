// Process entry: one client per user session, then the application's run loop.
#include "Classes/AppDelegate.h"
#include "os/SingleInstance.h"

int main() {
  // A second start leaves at once, before any window or engine object exists. When no lock can be
  // taken at all the client starts without the guard.
  if (os::acquireSingleInstanceLock() == os::InstanceLock::AlreadyRunning) return 0;

  int exitCode;
  {
    AppDelegate app;
    exitCode = cocos2d::Application::getInstance()->run();
  }
  return exitCode;
}
