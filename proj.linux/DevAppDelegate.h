#pragma once
// The application in development mode: the game window is the simulator window, and launch
// enters the development runtime (upload server, console channel, debugger, wait screen) in
// place of running the entry script at once.
#include "Classes/AppDelegate.h"

class DevAppDelegate : public AppDelegate {
 public:
  DevAppDelegate() = default;
  // Ends the runtime's channel and upload server before the script host goes.
  ~DevAppDelegate() override;

  bool launch() override;
};
