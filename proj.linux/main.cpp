// Process entry: one client per user session, then the start-up configuration.
#include "Classes/runtime/RuntimeConfig.h"
#include "engine/Log.h"
#include "os/SingleInstance.h"

int main() {
  // A second start leaves at once, before any window or engine object exists. When no lock can be
  // taken at all the client starts without the guard.
  if (os::acquireSingleInstanceLock() == os::InstanceLock::AlreadyRunning) return 0;

  RuntimeConfig* config = RuntimeConfig::getInstance();
  cocos2d::Size size = config->getViewSize();
  cocos2d::log("cardclient: view \"%s\" %.0fx%.0f, entry script \"%s\"", config->getViewName().c_str(),
               static_cast<double>(size.width), static_cast<double>(size.height),
               config->getEntryScript().c_str());
  RuntimeConfig::destroyInstance();
  return 0;
}
