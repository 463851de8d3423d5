/*
 * Starts the game client: launch opens a window sized from the runtime configuration, adds the
 * binding modules to the script core, starts the script runtime, runs the boot script and then the
 * configured entry script. When no view exists yet and either the entry script cannot be looked up
 * or the folder has neither a configuration file path nor the boot script, the scripts still run
 * so their own messages appear, but launch returns false before any window is made. The pause,
 * resume and notify operations forward the window's hiding and showing to the scripts as custom
 * events. Pause and resume also stop or restart the frame animation and pause or resume the simple
 * audio engine's music and effects.
 */
#include "Classes/AppDelegate.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Classes/AppRegistrations.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/ScriptEngine.h"
#include "engine/SimpleAudioEngine.h"
#include "manual/ScriptingCore.h"

namespace {

// Looked up through FileUtils, so the search paths decide where it is found; it runs before the
// entry script on both launch paths.
constexpr const char* kBootScript = "script/jsb_boot.js";

// The same test as reportIfNotInGameFolder, without the message: true when the configuration has a
// file path or the boot script is found.
bool inGameFolder() {
  return !RuntimeConfig::getInstance()->getFilePath().empty() ||
         engine2d::FileUtils::getInstance()->isFileExist(kBootScript);
}

// A custom event with no user data, sent through the director's dispatcher; scripts listen for it
// by its name.
void dispatchToScripts(const char* eventName) {
  engine2d::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(eventName, nullptr);
}

}  // namespace

bool reportIfNotInGameFolder() {
  if (!RuntimeConfig::getInstance()->getFilePath().empty()) return false;
  if (engine2d::FileUtils::getInstance()->isFileExist(kBootScript)) return false;
  // With a null buffer and size 0, getcwd allocates a buffer as long as the path, which free
  // releases below; on failure it returns null and the message shows "(unknown folder)".
  char* folder = ::getcwd(nullptr, 0);
  std::fprintf(stderr,
               "cardclient: no config.json and no %s in %s, the folder the client runs in: "
               "start the client in the game folder\n",
               kBootScript, folder ? folder : "(unknown folder)");
  std::free(folder);
  return true;
}

AppDelegate::~AppDelegate() {
  engine2d::ScriptEngineManager::destroyInstance();
  RuntimeConfig::destroyInstance();
}

bool AppDelegate::launch() {
  engine2d::Director* director = engine2d::Director::getInstance();
  RuntimeConfig* config = RuntimeConfig::getInstance();
  ScriptingCore* core = ScriptingCore::getInstance();
  // No game here, or no entry script to start it: the start scripts' messages say what is wrong,
  // then the client ends with a failure a launcher sees, and no window is opened for nothing.
  const bool noEntryScript = engine2d::FileUtils::getInstance()->lookUp(config->getEntryScript()).fullPath.empty();
  // With a view already set this early exit is never taken, so the launch always goes on to the
  // full start.
  if (!director->getOpenGLView() && (noEntryScript || !inGameFolder())) {
    for (const AppRegistration& module : appRegistrations()) core->addRegistrationCallback(module.callback);
    core->startScriptRuntime();
    reportIfNotInGameFolder();
    // On this path the core is never handed to the ScriptEngineManager, unlike the full start
    // below.
    core->runStartScript(kBootScript);
    core->runStartScript(config->getEntryScript(), config->getEntryScriptOrigin());
    return false;
  }
  if (!director->getOpenGLView()) {
    const engine2d::Size size = config->getViewSize();
    const std::string name = config->getViewName();
    engine2d::log("cardclient: view \"%s\" %.0fx%.0f, entry script \"%s\"", name.c_str(),
                 static_cast<double>(size.width), static_cast<double>(size.height),
                 config->getEntryScript().c_str());
    engine2d::GLViewImpl* view =
        engine2d::GLViewImpl::createWithRect(name, engine2d::Rect(0.f, 0.f, size.width, size.height), 1.0f);
    if (view) {
      director->setOpenGLView(view);
    } else {
      // The game still runs its scripts; it just has nothing to draw on.
      engine2d::log("cardclient: the game window could not be opened");
    }
  }
  // 60 frames a second, about 0.0167 seconds between frames.
  director->setAnimationInterval(1.0 / 60);

  // The callbacks are added in appRegistrations order before the runtime starts, since later
  // modules rely on what earlier ones made.
  for (const AppRegistration& module : appRegistrations()) core->addRegistrationCallback(module.callback);
  core->startScriptRuntime();
  reportIfNotInGameFolder();
  core->runStartScript(kBootScript);
  // Set after the boot script and before the entry script, so only the entry script runs with the
  // core installed as the script engine.
  engine2d::ScriptEngineManager::getInstance()->setScriptEngine(core);
  core->runStartScript(config->getEntryScript(), config->getEntryScriptOrigin());
  return true;
}

void AppDelegate::pauseGame() {
  engine2d::Director::getInstance()->stopAnimation();
  dispatchToScripts("game_on_hide");
  audio::SimpleAudioEngine* sound = audio::SimpleAudioEngine::getInstance();
  sound->pauseBackgroundMusic();
  sound->pauseAllEffects();
}

// Unlike pauseGame, leaves the animation and the sound as they are.
void AppDelegate::notifyHidden() { dispatchToScripts("game_on_hide"); }

void AppDelegate::notifyShown() { dispatchToScripts("game_on_show"); }

void AppDelegate::resumeGame() {
  engine2d::Director::getInstance()->startAnimation();
  dispatchToScripts("game_on_show");
  audio::SimpleAudioEngine* sound = audio::SimpleAudioEngine::getInstance();
  sound->resumeBackgroundMusic();
  sound->resumeAllEffects();
}

void AppDelegate::configureGLContext() {
  engine2d::GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
  engine2d::GLView::setGLContextAttrs(attrs);
}
