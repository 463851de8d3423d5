#pragma once
// Start-up and shut-down of the development runtime, entered only when the client is started in
// development mode: search paths that put uploaded files first, the console channel with the
// upload server, scripting with the debugger, and the wait screen.
#include <string>
#include <vector>

#include <jsapi.h>

#include "engine/Types.h"
#include "engine/Version.h"

// Upload folder, project folder, then the earlier search paths; starts the console channel.
void setupRuntime();
// Starts scripting with the runtime's search-path natives, runs the boot script, starts the
// debugger and shows the wait screen.
void launchRuntime();
// Releases the console channel, then shuts the upload server down.
void shutdownRuntime();

// Makes the script host the engine's script engine and runs the configured entry script.
bool runEntryScript();
// Why the latest runEntryScript failed (its first error, "FILE:LINE:COLUMN: MESSAGE", or why the
// file could not be read); "" after one that ran.
const std::string& entryScriptFailure();
const char* runtimeVersion();
constexpr const char* kEngineVersionText = engine2d::engine2dVersion();
// Absolute folder of the executable; empty when it cannot be read.
std::string executableDirectory();
// Dotted text of the first IPv4 address of the host's name; empty when a step fails.
std::string localIPv4Address();
// Asks the game window to close; the run loop then ends as for any closed window.
void closeMainWindow();

// The executable's folder followed by "/../../" (set by setupRuntime).
const std::string& projectFolder();
void setProjectFolder(const std::string& folder);

// The search-path lists the two natives build (pure, for tests and the natives).
std::vector<std::string> runtimeSearchPathsForAdd(const std::string& path, const std::string& uploadFolder,
                                                  const std::string& project);
std::vector<std::string> runtimeSearchPathsForSet(const std::vector<std::string>& paths,
                                                  const std::string& uploadFolder, const std::string& project);

// Registration callback: replaces addSearchPath and setSearchPaths on the prototype of the
// engine's file-utilities script class. When the engine bindings have not registered that class,
// it registers it first: `cc.FileUtils` with the file utilities as `jsb.fileUtils`.
void registerRuntimeFileUtils(JSContext* cx, JS::HandleObject global);
bool runtime_FileUtils_addSearchPath(JSContext* cx, unsigned argc, JS::Value* vp);
bool runtime_FileUtils_setSearchPaths(JSContext* cx, unsigned argc, JS::Value* vp);

// Points of the GL view's visible rectangle; each getter refreshes the rectangle first.
class VisibleArea {
 public:
  static void refresh();
  static engine2d::Rect getVisibleRect();
  static engine2d::Vec2 left();
  static engine2d::Vec2 right();
  static engine2d::Vec2 top();
  static engine2d::Vec2 bottom();
  static engine2d::Vec2 center();
  static engine2d::Vec2 leftTop();
  static engine2d::Vec2 rightTop();
  static engine2d::Vec2 leftBottom();
  static engine2d::Vec2 rightBottom();

 private:
  static engine2d::Rect s_visibleRect;
};
