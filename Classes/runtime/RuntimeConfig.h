#pragma once
// Start-up configuration read once from "config.json" on the engine's search paths: window size
// and name, entry script, orientation and window flags, development ports and the simulator's
// named screen sizes. Anything the file does not set keeps its built-in default. A file that cannot
// be used, every value left out and every key the client does not know (with the known key
// closest to it) are reported on standard error with the file's path.
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "engine/Types.h"

struct ScreenSizePreset {
  std::string title;
  int width = 0;
  int height = 0;
};

class RuntimeConfig {
 public:
  // Created and loaded on the first call; engine thread only.
  static RuntimeConfig* getInstance();
  // Deletes the instance; the next getInstance() loads the file again.
  static void destroyInstance();

  engine2d::Size getViewSize() const { return _viewSize; }
  std::string getViewName() const { return _viewName; }
  std::string getEntryScript() const { return _entryScript; }
  // Where the entry script's name came from, for messages: "init_cfg.entry in PATH" or "the
  // default of init_cfg.entry".
  std::string getEntryScriptOrigin() const;
  bool isLandscape() const { return _isLandscape; }
  bool isWindowTop() const { return _isWindowTop; }
  int getConsolePort() const { return _consolePort; }
  int getUploadPort() const { return _uploadPort; }
  int getDebugPort() const { return _debugPort; }
  unsigned int getScreenSizePresetCount() const { return static_cast<unsigned int>(_presets.size()); }
  // Throws std::out_of_range ("invalid vector<T> subscript") at or past the count.
  ScreenSizePreset getScreenSizePreset(unsigned int index) const;
  const rapidjson::Document& getDocument() const { return _document; }
  // Where config.json was found; "" when no search path holds one.
  const std::string& getFilePath() const { return _path; }

 private:
  RuntimeConfig() = default;
  void loadFromFile(const std::string& fileName);
  void readInitConfig(const rapidjson::Value& init);
  void readPresets(const rapidjson::Value& presets);
  // One warning for each member of `object` that is none of `candidates`, naming the candidate
  // closest to it by edit distance. A candidate may name a key of another section
  // ("init_cfg.width"): it is suggested, never taken as a key here.
  void reportUnknownKeys(const rapidjson::Value& object, const std::string& prefix,
                         const std::vector<std::string>& candidates) const;
  // "cardclient: config error: WHERE: WHY (every setting keeps its default)".
  void fileError(const std::string& where, const std::string& why) const;
  // "cardclient: config warning: PATH: KEY ignored: WHY".
  void ignored(const std::string& key, const std::string& why) const;

  std::vector<ScreenSizePreset> _presets;
  static constexpr unsigned kMaxViewSide = 16384;
  static constexpr int kMaxPort = 65535;
  engine2d::Size _viewSize{960.f, 640.f};
  std::string _viewName = "quelim";
  std::string _entryScript = "main.js";
  bool _entryFromFile = false;
  bool _isLandscape = true;
  bool _isWindowTop = false;
  int _consolePort = 6050;
  int _uploadPort = 6060;
  int _debugPort = 5086;
  rapidjson::Document _document;
  std::string _path;
};
