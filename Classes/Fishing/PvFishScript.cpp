/*
 * Loads the fishing game's spawn tables from packed binary files. Each file starts with a 32-bit
 * record count; loadFile then hands the bounded Reader to a per-table lambda that reads one record
 * and stores it in a PvFishScript_AUTO table keyed by the record's id. Loading stops at the first
 * record that cannot be read whole, and the records already stored stay. The lineup, track and
 * script loaders return at once when their table already holds entries, while the swatch loader
 * always clears its table first. Each path is the root folder path, a folder name and a file name
 * joined with nothing between them.
 */
#include "Classes/Fishing/PvFishScript.h"

#include <cstring>

#include "engine/Data.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace {

// Bounded little-endian reader over a file's bytes: every read fails once the data ends, so a
// truncated file or a count larger than the file stops the loader instead of running past it.
class Reader {
 public:
  // A null byte pointer counts as no data, so every read on it fails.
  Reader(const unsigned char* bytes, std::size_t size) : _p(bytes), _left(bytes ? size : 0) {}

  std::size_t left() const { return _left; }

  bool u8(uint8_t& v) { return take(&v, 1); }
  bool u16(uint16_t& v) {
    unsigned char b[2];
    if (!take(b, 2)) return false;
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool u32(uint32_t& v) {
    unsigned char b[4];
    if (!take(b, 4)) return false;
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
        (static_cast<uint32_t>(b[3]) << 24);
    return true;
  }
  bool i16(int16_t& v) {
    uint16_t u;
    if (!u16(u)) return false;
    // Reinterprets the 16 bits as two's complement, so 0xFFFF gives -1.
    v = static_cast<int16_t>(u);
    return true;
  }
  bool i32(int32_t& v) {
    uint32_t u;
    if (!u32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool f32(float& v) {
    uint32_t u;
    if (!u32(u)) return false;
    // The four bytes are taken as the bit pattern of an IEEE float; memcpy avoids aliasing the
    // integer as a float.
    std::memcpy(&v, &u, sizeof v);
    return true;
  }
  bool skip(std::size_t n) {
    // A failed skip leaves the position unchanged.
    if (n > _left) return false;
    _p += n;
    _left -= n;
    return true;
  }

 private:
  bool take(void* out, std::size_t n) {
    // Nothing is consumed when too few bytes remain, so a failed read leaves the position
    // unchanged.
    if (n > _left) return false;
    std::memcpy(out, _p, n);
    _p += n;
    _left -= n;
    return true;
  }
  const unsigned char* _p;
  std::size_t _left;
};

// Reserve no more than the bytes present can hold, so a hostile count allocates nothing large.
template <class T>
void reserveBounded(std::vector<T>& v, uint64_t count, const Reader& r, std::size_t entryBytes) {
  // For example 65535 track points, 8 bytes each, with 80 bytes left: fit is 10, so only 10 are
  // reserved.
  uint64_t fit = r.left() / entryBytes;
  v.reserve(static_cast<std::size_t>(count < fit ? count : fit));
}

// Reads the file and hands each record to `readRecord` until the count is reached or a record
// cannot be read whole; what was complete stays in the table.
template <class F>
void loadFile(const std::string& path, F readRecord) {
  engine2d::Data data = engine2d::FileUtils::getInstance()->getDataFromFile(path);
  if (data.isNull()) {
    engine2d::log("PvFishScript_AUTO: cannot read %s", path.c_str());
    return;
  }
  Reader r(data.getBytes(), data.getSize());
  int32_t count;
  // A file shorter than four bytes loads nothing.
  if (!r.i32(count)) {
    engine2d::log("PvFishScript_AUTO: %s ends early", path.c_str());
    return;
  }
  // A negative count runs no iterations, so nothing is loaded.
  for (int32_t i = 0; i < count; ++i) {
    if (!readRecord(r)) {
      engine2d::log("PvFishScript_AUTO: %s ends early", path.c_str());
      return;
    }
  }
}

bool readLineupScript(Reader& r, LineupScript& s) {
  // Twelve bytes: a 16-bit id, two skipped bytes, then two 32-bit values.
  return r.i16(s.scriptId) && r.skip(2) && r.i32(s.appearFrame) && r.i32(s.mainId);
}

bool readLineupSection(Reader& r, LineupSection& section) {
  uint8_t rawCount;
  if (!r.i32(section.startFrame) || !r.i32(section.endFrame) || !r.u8(rawCount)) return false;
  // The count byte is signed: 0x05 gives 5 scripts, while 200 becomes -56 and, like 0, gives a
  // section with no scripts.
  int count = static_cast<int8_t>(rawCount);
  // Frames already read stay in the section, and no script bytes are consumed.
  if (count <= 0) return true;
  section.scripts.resize(static_cast<std::size_t>(count));
  for (LineupScript& s : section.scripts)
    if (!readLineupScript(r, s)) return false;
  return true;
}

}  // namespace

std::string PvFishScript_AUTO::lineupPath() const { return _rootFolderPath + "Lineup/" + "Lineup.bytes"; }
std::string PvFishScript_AUTO::trackPath() const { return _rootFolderPath + "Track/" + "TrackNormal.bytes"; }
std::string PvFishScript_AUTO::scriptPath() const { return _rootFolderPath + "Script/" + "Script.bytes"; }
std::string PvFishScript_AUTO::randSwatchPath(int number) const {
  return _rootFolderPath + "RandSwatch/" + "RandSwatch_" + std::to_string(number) + ".bytes";
}

void PvFishScript_AUTO::LoadFishLineupInfo() {
  if (!_lineups.empty()) return;
  loadFile(lineupPath(), [this](Reader& r) {
    uint16_t id, sectionCount;
    if (!r.u16(id) || !r.u16(sectionCount)) return false;
    // A record with id 0 or no sections adds nothing to the table.
    if (id == 0 || sectionCount == 0) return true;
    std::vector<LineupSection> sections;
    // Nine bytes is the smallest possible section: two 32-bit frames and the count byte.
    reserveBounded(sections, sectionCount, r, 9);
    for (uint16_t i = 0; i < sectionCount; ++i) {
      LineupSection section;
      if (!readLineupSection(r, section)) return false;
      sections.push_back(std::move(section));
    }
    _lineups[id] = std::move(sections);  // a later record of the same id replaces the earlier
    return true;
  });
}

void PvFishScript_AUTO::LoadNormalTrack() {
  if (!_tracks.empty()) return;
  loadFile(trackPath(), [this](Reader& r) {
    uint16_t id, pointCount;
    if (!r.u16(id) || !r.u16(pointCount)) return false;
    if (id == 0 || pointCount == 0) return true;
    TrackInfo track;
    // Each point takes 8 bytes: two 16-bit coordinates and a 32-bit angle.
    reserveBounded(track.points, pointCount, r, 8);
    for (uint16_t i = 0; i < pointCount; ++i) {
      TrackPoint p;
      // A point cut short by the file's end drops the whole track, not just that point.
      if (!r.i16(p.x) || !r.i16(p.y) || !r.f32(p.angle)) return false;
      track.points.push_back(p);
    }
    _tracks.emplace(id, std::move(track));  // the first record of an id stays
    return true;
  });
}

void PvFishScript_AUTO::LoadFishScriptInfo() {
  if (!_scripts.empty()) return;
  loadFile(scriptPath(), [this](Reader& r) {
    uint16_t id, fishCount;
    if (!r.u16(id) || !r.u16(fishCount)) return false;
    if (id == 0 || fishCount == 0) return true;
    std::vector<ScriptFish> fish;
    // Each fish takes 12 bytes: a 32-bit frame, two 16-bit ids and two 16-bit coordinates.
    reserveBounded(fish, fishCount, r, 12);
    for (uint16_t i = 0; i < fishCount; ++i) {
      ScriptFish f;
      if (!r.i32(f.appearFrame) || !r.u16(f.trackId) || !r.u16(f.fishType) || !r.i16(f.x) || !r.i16(f.y))
        return false;
      fish.push_back(f);
    }
    // Like tracks, the first record of an id stays; a later duplicate is read and dropped.
    _scripts.emplace(id, std::move(fish));
    return true;
  });
}

void PvFishScript_AUTO::LoadFishRandSwatch(int number) {
  ReleaseFishRandSwatch();
  loadFile(randSwatchPath(number), [this](Reader& r) {
    int32_t id, fishCount;
    if (!r.i32(id) || !r.i32(fishCount)) return false;
    // Unlike the other files, id and count here are signed 32-bit, and values below 1 add nothing.
    if (id <= 0 || fishCount <= 0) return true;
    // A count whose entries cannot all be present ends the file without reading them one by one.
    if (static_cast<uint64_t>(fishCount) * 16u > r.left()) return false;
    std::vector<RandSwatchFish> fish;
    fish.reserve(static_cast<std::size_t>(fishCount));
    for (int32_t i = 0; i < fishCount; ++i) {
      RandSwatchFish f;
      if (!r.i16(f.fishType) || !r.u16(f.trackId) || !r.u16(f.scriptId) || !r.u16(f.fishGroupTrackId) ||
          !r.i32(f.appearFrame) || !r.i32(f.fishMainId))
        return false;
      fish.push_back(f);
    }
    // Only the low byte of the id is kept: id 300 (0x12C) becomes key 44 (0x2C). Ids that share a
    // low byte collide, and emplace keeps the first.
    _randSwatches.emplace(static_cast<uint8_t>(static_cast<uint32_t>(id) & 0xFFu), std::move(fish));
    return true;
  });
}
