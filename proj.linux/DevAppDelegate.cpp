/*
 * Starts the application in development mode. launch opens the simulator window and its menu only
 * when the director has no view yet, then sets up the runtime, adds each app registration's
 * callback to the script host and launches the runtime. The destructor shuts the runtime down
 * before it destroys the simulator singleton.
 */
#include "proj.linux/DevAppDelegate.h"

#include "Classes/AppDelegate.h"  // reportIfNotInGameFolder
#include "Classes/AppRegistrations.h"
#include "Classes/runtime/Runtime.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Log.h"
#include "manual/ScriptingCore.h"
#include "proj.linux/SimulatorWindow.h"

DevAppDelegate::~DevAppDelegate() {
  shutdownRuntime();
  simulator::Simulator::destroyInstance();
}

bool DevAppDelegate::launch() {
  engine2d::Director* director = engine2d::Director::getInstance();
  RuntimeConfig* config = RuntimeConfig::getInstance();
  simulator::Simulator* sim = simulator::Simulator::getInstance();
  if (!director->getOpenGLView()) {
    const engine2d::Size size = config->getViewSize();
    // A window that fails to open is only logged; launch still goes on and returns true.
    if (sim->createSimulatorView(config->getViewName(), size.width, size.height, config->isLandscape(), 1.0f))
      sim->createViewMenu();
    else
      engine2d::log("cardclient: the simulator window could not be opened");
  }
  director->setAnimationInterval(1.0 / 60);
  // A relaunch runs this hook once the new process has started, so this process shuts its runtime
  // down before it exits.
  sim->setBeforeExit([] { shutdownRuntime(); });

  // Every launch (a script restart drops the listeners): F5 restarts the process.
  engine2d::EventListenerKeyboard* keys = engine2d::EventListenerKeyboard::create();
  keys->onKeyReleased = [](engine2d::EventKeyboard::KeyCode key, engine2d::Event*) {
    simulator::Simulator::getInstance()->dispatchKey(static_cast<int>(key));
  };
  director->getEventDispatcher()->addEventListenerWithFixedPriority(keys, 1);

  setupRuntime();
  reportIfNotInGameFolder();
  ScriptingCore* core = ScriptingCore::getInstance();
  for (const AppRegistration& module : appRegistrations()) core->addRegistrationCallback(module.callback);
  launchRuntime();
  return true;
}
