#pragma once
// The fishing game's spawn tables: tracks, scripts, lineups and random swatches, read from packed
// little-endian data files under a root folder that the scripts choose.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct TrackPoint {
  int16_t x = 0;
  int16_t y = 0;
  float angle = 0.0f;
};

struct TrackInfo {
  std::vector<TrackPoint> points;
};

struct ScriptFish {
  int32_t appearFrame = 0;
  uint16_t trackId = 0;
  uint16_t fishType = 0;
  int16_t x = 0;
  int16_t y = 0;
};

struct LineupScript {
  int16_t scriptId = 0;
  int32_t appearFrame = 0;
  int32_t mainId = 0;
};

struct LineupSection {
  int32_t startFrame = 0;
  int32_t endFrame = 0;
  std::vector<LineupScript> scripts;
};

struct RandSwatchFish {
  int16_t fishType = 0;
  uint16_t trackId = 0;
  uint16_t scriptId = 0;
  uint16_t fishGroupTrackId = 0;
  int32_t appearFrame = 0;
  int32_t fishMainId = 0;
};

class PvFishScript_AUTO {
 public:
  using RandSwatchTable = std::unordered_map<uint8_t, std::vector<RandSwatchFish>>;
  using TrackTable = std::unordered_map<uint16_t, TrackInfo>;
  using ScriptTable = std::unordered_map<uint16_t, std::vector<ScriptFish>>;
  using LineupTable = std::unordered_map<uint16_t, std::vector<LineupSection>>;

  PvFishScript_AUTO() = default;
  PvFishScript_AUTO(const PvFishScript_AUTO&) = delete;
  PvFishScript_AUTO& operator=(const PvFishScript_AUTO&) = delete;

  // Used as given: no separator is added between it and the folder names.
  void SetRootFolderPath(const std::string& path) { _rootFolderPath = path; }
  const std::string& GetRootFolderPath() const { return _rootFolderPath; }

  // The lineup, track and script tables are read only while empty.
  void LoadFishLineupInfo();
  void LoadNormalTrack();
  void LoadFishScriptInfo();
  // Always replaces the random-swatch table with the contents of file `number`.
  void LoadFishRandSwatch(int number);

  void ReleaseLineupInfo() { _lineups.clear(); }
  void ReleaseNormalTrack() { _tracks.clear(); }
  void ReleaseScriptInfo() { _scripts.clear(); }
  void ReleaseFishRandSwatch() { _randSwatches.clear(); }

  const RandSwatchTable& randSwatches() const { return _randSwatches; }
  const TrackTable& tracks() const { return _tracks; }
  const ScriptTable& scripts() const { return _scripts; }
  const LineupTable& lineups() const { return _lineups; }

  // The paths the loaders read, built from the current root folder path.
  std::string lineupPath() const;
  std::string trackPath() const;
  std::string scriptPath() const;
  std::string randSwatchPath(int number) const;

 private:
  RandSwatchTable _randSwatches;
  TrackTable _tracks;
  ScriptTable _scripts;
  LineupTable _lineups;
  std::string _rootFolderPath;
};
