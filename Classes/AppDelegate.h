#pragma once
// The program as the engine's application sees it: launch opens the window, starts the script
// host and runs the game's scripts; the other operations follow the window to the background and
// back.
#include "engine/Application.h"

class AppDelegate : public engine2d::Application {
 public:
  AppDelegate() = default;
  // Drops the script host, then the start-up configuration.
  ~AppDelegate() override;

  // Runs at start-up and again after every script restart. Always true: a boot or entry script
  // that fails is logged and the frame loop goes on.
  bool launch() override;
  // Stops the animation, tells the scripts "game_on_hide", pauses music and effects.
  void pauseGame() override;
  // Only the "game_on_hide" / "game_on_show" events.
  void notifyHidden() override;
  void notifyShown() override;
  // Starts the animation, tells the scripts "game_on_show", resumes music and effects.
  void resumeGame() override;
  // 8-bit colour and alpha, 24-bit depth, 8-bit stencil.
  void configureGLContext() override;
};

// A start in a folder that holds neither config.json nor script/jsb_boot.js on the search paths
// says so on standard error, with the folder the client runs in; true when it did.
bool reportIfNotInGameFolder();
