/*
 * Tests the PvFishScript_AUTO loaders that read the lineup, track, script and random-swatch binary
 * tables from files below a root folder into maps. Each test lays out a file's bytes with
 * LeWriter, stores them in the fixture's TempDir with dir.write, calls a Load method and inspects
 * the table through its accessor. Release empties a table, and the tests pair it with Load to
 * force a fresh read. Later tests feed repeated ids, bad counts and cut-off files, and check which
 * complete records survive.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Classes/Fishing/PvFishScript.h"
#include "engine/FileUtils.h"
#include "Fishing/fishing_writer.h"
#include "platform/base_tempdir.h"

namespace {

class FishData : public ::testing::Test {
 protected:
  // The root is put in front of the table paths with no separator added, so the trailing slash is
  // what places the files inside the temporary folder.
  void SetUp() override { fish.SetRootFolderPath(dir.path() + "/"); }
  TempDir dir;
  PvFishScript_AUTO fish;
};

// Appends one track record: u16 id, u16 point count taken from the list, then i16 x, i16 y and f32
// angle for each point. The file's leading i32 record count is not written here, so callers write
// it first. The writer is returned so calls can chain.
LeWriter& trackRecord(LeWriter& w, uint16_t id, std::initializer_list<TrackPoint> points) {
  w.u16(id).u16(static_cast<uint16_t>(points.size()));
  for (const TrackPoint& p : points) w.i16(p.x).i16(p.y).f32(p.angle);
  return w;
}

TEST_F(FishData, PathsUseTheRootAsGiven) {
  struct Case { std::string root; std::string lineup, track, script, swatch3, swatchNeg; };
  // Each root is joined to the fixed subpaths exactly as given, so "fish" yields
  // "fishLineup/Lineup.bytes", and a negative swatch number keeps its sign, as in RandSwatch_-2.
  const Case cases[] = {
      {"fish/", "fish/Lineup/Lineup.bytes", "fish/Track/TrackNormal.bytes", "fish/Script/Script.bytes",
       "fish/RandSwatch/RandSwatch_3.bytes", "fish/RandSwatch/RandSwatch_-2.bytes"},
      {"fish", "fishLineup/Lineup.bytes", "fishTrack/TrackNormal.bytes", "fishScript/Script.bytes",
       "fishRandSwatch/RandSwatch_3.bytes", "fishRandSwatch/RandSwatch_-2.bytes"},
      {"", "Lineup/Lineup.bytes", "Track/TrackNormal.bytes", "Script/Script.bytes", "RandSwatch/RandSwatch_3.bytes",
       "RandSwatch/RandSwatch_-2.bytes"},
  };
  for (const Case& c : cases) {
    fish.SetRootFolderPath(c.root);
    EXPECT_EQ(fish.lineupPath(), c.lineup);
    EXPECT_EQ(fish.trackPath(), c.track);
    EXPECT_EQ(fish.scriptPath(), c.script);
    EXPECT_EQ(fish.randSwatchPath(3), c.swatch3);
    EXPECT_EQ(fish.randSwatchPath(-2), c.swatchNeg);
  }
}

// A relative root is found through the engine's FileUtils search paths, here with the temporary
// folder added to them.
TEST_F(FishData, RelativeRootResolvesThroughSearchPaths) {
  LeWriter w;
  w.i32(1);
  trackRecord(w, 7, {{1, 2, 3.0f}});
  dir.write("fish/Track/TrackNormal.bytes", w.bytes());
  auto* fu = engine2d::FileUtils::getInstance();
  auto saved = fu->getSearchPaths();
  fu->addSearchPath(dir.path() + "/", true);
  fish.SetRootFolderPath("fish/");
  fish.LoadNormalTrack();
  // The search paths are restored and the cache purged before the assertion, because a failing
  // ASSERT returns at once and would leave the temporary folder visible to later tests.
  fu->setSearchPaths(saved);
  fu->purgeCachedEntries();
  ASSERT_EQ(fish.tracks().count(7), 1u);
}

// Lineup layout: an i32 record count. Each lineup has a u16 id and a u16 section count. Each
// section has an i32 startFrame, an i32 endFrame and a u8 script count read as signed, so 0xFF
// means -1. Each script has an i16 scriptId, two skipped bytes, an i32 appearFrame and an i32
// mainId.
TEST_F(FishData, LineupRecordsSectionsAndEntries) {
  LeWriter w;
  w.i32(4);
  w.u16(0).u16(2);                           // id 0: header only, nothing stored
  w.u16(5).u16(2);                           // lineup 5, two sections
  w.i32(10).i32(20).u8(2);                   //   section with two scripts
  w.i16(-1).u16(0xBEEF).i32(11).i32(100);    //     scriptId 0xFFFF, bytes 2..3 ignored
  w.i16(9).u16(0x1234).i32(12).i32(101);
  w.i32(30).i32(40).u8(0xFF);                //   count -1: no entries
  w.u16(6).u16(1).i32(1).i32(2).u8(0);       // lineup 6, one empty section
  w.u16(5).u16(1).i32(7).i32(8).u8(1).i16(3).u16(0).i32(4).i32(5);  // lineup 5 again: replaces
  dir.write("Lineup/Lineup.bytes", w.bytes());

  fish.LoadFishLineupInfo();
  const auto& t = fish.lineups();
  // Only ids 5 and 6 are stored. The id 0 record is consumed without its sections, and the second
  // lineup 5 replaces the first, so its only section starts at frame 7.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.count(0), 0u);
  const auto& five = t.at(5);
  ASSERT_EQ(five.size(), 1u);
  EXPECT_EQ(five[0].startFrame, 7);
  ASSERT_EQ(five[0].scripts.size(), 1u);
  EXPECT_EQ(five[0].scripts[0].scriptId, 3);
  ASSERT_EQ(t.at(6).size(), 1u);
  EXPECT_TRUE(t.at(6)[0].scripts.empty());

  // The first lineup 5, seen alone, keeps both entries, the ignored bytes and the -1 count.
  LeWriter one;
  one.i32(1).u16(5).u16(2).i32(10).i32(20).u8(2);
  one.i16(-1).u16(0xBEEF).i32(11).i32(100).i16(9).u16(0x1234).i32(12).i32(101);
  one.i32(30).i32(40).u8(0xFF);
  dir.write("Lineup/Lineup.bytes", one.bytes());
  fish.ReleaseLineupInfo();
  fish.LoadFishLineupInfo();
  const auto& s = fish.lineups().at(5);
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(s[0].scripts.size(), 2u);
  EXPECT_EQ(s[0].scripts[0].scriptId, -1);
  EXPECT_EQ(s[0].scripts[0].appearFrame, 11);
  EXPECT_EQ(s[0].scripts[0].mainId, 100);
  EXPECT_EQ(s[0].scripts[1].scriptId, 9);
  EXPECT_EQ(s[1].startFrame, 30);
  EXPECT_EQ(s[1].endFrame, 40);
  EXPECT_TRUE(s[1].scripts.empty());
}

// The empty id 4 track and the repeated id 3 are dropped, leaving ids 3 and 0xFFFF with the first
// record's two points for id 3.
TEST_F(FishData, TrackAndScriptKeepFirstOfDuplicateIds) {
  LeWriter t;
  t.i32(4);
  trackRecord(t, 3, {{1, -2, -90.75f}, {3, 4, 0.5f}});
  t.u16(4).u16(0);  // no points: header only
  trackRecord(t, 3, {{9, 9, 9.0f}});
  trackRecord(t, 0xFFFF, {{-5, 6, 7.0f}});
  dir.write("Track/TrackNormal.bytes", t.bytes());
  fish.LoadNormalTrack();
  ASSERT_EQ(fish.tracks().size(), 2u);
  const auto& pts = fish.tracks().at(3).points;
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0].x, 1);
  EXPECT_EQ(pts[0].y, -2);
  EXPECT_FLOAT_EQ(pts[0].angle, -90.75f);
  EXPECT_EQ(fish.tracks().at(0xFFFF).points.at(0).x, -5);

  LeWriter s;
  s.i32(3);
  // Script layout per record: u16 id, u16 fish count, then per fish i32 appearFrame, u16 trackId,
  // u16 fishType, i16 x and i16 y. The repeated 0xFFFF keeps only its first record.
  s.u16(0xFFFF).u16(1).i32(-7).u16(8).u16(0xFFFE).i16(-3).i16(4);
  s.u16(0).u16(1);  // id 0: header only
  s.u16(0xFFFF).u16(1).i32(1).u16(1).u16(1).i16(1).i16(1);
  dir.write("Script/Script.bytes", s.bytes());
  fish.LoadFishScriptInfo();
  ASSERT_EQ(fish.scripts().size(), 1u);
  const ScriptFish& f = fish.scripts().at(0xFFFF).at(0);
  EXPECT_EQ(f.appearFrame, -7);
  EXPECT_EQ(f.trackId, 8);
  EXPECT_EQ(f.fishType, 0xFFFE);
  EXPECT_EQ(f.x, -3);
  EXPECT_EQ(f.y, 4);
}

// Swatch layout: an i32 record count, then per record an i32 id and an i32 entry count, then per
// entry i16 fishType, u16 trackId, u16 scriptId, u16 fishGroupTrackId, i32 appearFrame and i32
// fishMainId. The key is the id's low byte: 257 gives 1, 256 gives 0 and 258 gives 2.
TEST_F(FishData, SwatchKeyIsLowByteOfPositiveId) {
  LeWriter w;
  w.i32(6);
  auto entry = [&](int16_t type) { w.i16(type).u16(2).u16(3).u16(4).i32(5).i32(6); };
  w.i32(257).i32(1); entry(-9);   // key 1
  w.i32(1).i32(1); entry(10);     // key 1 again: consumed and dropped
  w.i32(256).i32(1); entry(11);   // key 0
  w.i32(-255).i32(1);             // negative id: header only
  w.i32(7).i32(0);                // no entries: header only
  w.i32(258).i32(2); entry(12); entry(13);
  dir.write("RandSwatch/RandSwatch_3.bytes", w.bytes());
  fish.LoadFishRandSwatch(3);
  const auto& t = fish.randSwatches();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.at(1).at(0).fishType, -9);
  EXPECT_EQ(t.at(0).at(0).fishType, 11);
  ASSERT_EQ(t.at(2).size(), 2u);
  const RandSwatchFish& f = t.at(2)[1];
  EXPECT_EQ(f.fishType, 13);
  EXPECT_EQ(f.trackId, 2);
  EXPECT_EQ(f.scriptId, 3);
  EXPECT_EQ(f.fishGroupTrackId, 4);
  EXPECT_EQ(f.appearFrame, 5);
  EXPECT_EQ(f.fishMainId, 6);
}

TEST_F(FishData, LoadRulesPerTable) {
  LeWriter a, b;
  a.i32(1);
  trackRecord(a, 1, {{1, 1, 1.0f}});
  b.i32(1);
  trackRecord(b, 2, {{2, 2, 2.0f}});
  dir.write("Track/TrackNormal.bytes", a.bytes());
  fish.LoadNormalTrack();
  dir.write("Track/TrackNormal.bytes", b.bytes());
  fish.LoadNormalTrack();  // table not empty: not read again
  EXPECT_EQ(fish.tracks().count(1), 1u);
  // Releasing empties the table, which is what lets the next load pick up the second file's id 2
  // in place of id 1.
  fish.ReleaseNormalTrack();
  EXPECT_TRUE(fish.tracks().empty());
  fish.LoadNormalTrack();
  EXPECT_EQ(fish.tracks().count(2), 1u);
  EXPECT_EQ(fish.tracks().count(1), 0u);

  // A file with nothing stored leaves the table empty, so the next request reads again.
  for (int32_t count : {0, -5}) {
    LeWriter e;
    e.i32(count);
    dir.write("Script/Script.bytes", e.bytes());
    fish.LoadFishScriptInfo();
    EXPECT_TRUE(fish.scripts().empty());
  }
  LeWriter s;
  s.i32(1).u16(4).u16(1).i32(1).u16(1).u16(1).i16(1).i16(1);
  dir.write("Script/Script.bytes", s.bytes());
  fish.LoadFishScriptInfo();
  EXPECT_EQ(fish.scripts().count(4), 1u);

  // Every swatch load replaces the previous file's swatches.
  auto swatch = [](int32_t id) {
    LeWriter w;
    // One swatch record with the given id and one entry. Ids 30 and 40 are below 256, so each is
    // its own key.
    w.i32(1).i32(id).i32(1).i16(1).u16(1).u16(1).u16(1).i32(1).i32(1);
    return w.bytes();
  };
  dir.write("RandSwatch/RandSwatch_3.bytes", swatch(30));
  dir.write("RandSwatch/RandSwatch_4.bytes", swatch(40));
  fish.LoadFishRandSwatch(3);
  fish.LoadFishRandSwatch(4);
  ASSERT_EQ(fish.randSwatches().size(), 1u);
  EXPECT_EQ(fish.randSwatches().count(40), 1u);
  fish.LoadFishRandSwatch(5);  // missing file: empty table
  EXPECT_TRUE(fish.randSwatches().empty());
}

// Outside files: each stops with the records that were complete, quickly and without a large
// allocation (the sanitizer run would report a huge reserve or an overread).
TEST_F(FishData, HostileFilesKeepCompleteRecords) {
  LeWriter good;
  trackRecord(good, 1, {{1, 1, 1.0f}});

  struct Case { const char* name; std::string bytes; std::size_t tracks; };
  std::vector<Case> cases;
  cases.push_back({"empty file", "", 0});
  cases.push_back({"short count", std::string("\x01\x00", 2), 0});
  { LeWriter w; w.i32(INT_MAX); cases.push_back({"huge count, no data", w.bytes(), 0}); }
  { LeWriter w; w.i32(INT_MAX); trackRecord(w, 1, {{1, 1, 1.0f}}); cases.push_back({"huge count, one record", w.bytes(), 1}); }
  {
    LeWriter w;
    w.i32(2);
    trackRecord(w, 1, {{1, 1, 1.0f}});
    // Track 2 claims 65535 points but only three follow, so the whole record is dropped and track
    // 1 alone remains.
    w.u16(2).u16(65535).i16(1).i16(1).f32(1).i16(2).i16(2).f32(2).i16(3).i16(3).f32(3);
    cases.push_back({"track claims 65535 points with 3", w.bytes(), 1});
  }
  { LeWriter w; w.i32(2); trackRecord(w, 1, {{1, 1, 1.0f}}); trackRecord(w, 2, {{2, 2, 2.0f}});
    cases.push_back({"last point cut short", w.truncated(1), 1}); }
  { LeWriter w; w.i32(2); trackRecord(w, 1, {{1, 1, 1.0f}}); w.u16(2);
    cases.push_back({"header cut short", w.bytes(), 1}); }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("Track/TrackNormal.bytes", c.bytes);
    // Each case is released first so it starts from an empty table; otherwise a table that still
    // held records would not be read again.
    fish.ReleaseNormalTrack();
    fish.LoadNormalTrack();
    EXPECT_EQ(fish.tracks().size(), c.tracks);
    if (c.tracks) {
      EXPECT_EQ(fish.tracks().at(1).points.size(), 1u);
    }
  }

  // Swatch counts whose byte size overflows 32 bits, or that exceed the data.
  for (int32_t count : {INT_MAX, 0x10000001, 0x40000000, 2}) {
    SCOPED_TRACE(count);
    LeWriter w;
    // The record count is 3 but only two records follow: id 9 is complete, and id 10 carries the
    // count under test.
    w.i32(3).i32(9).i32(1).i16(1).u16(1).u16(1).u16(1).i32(1).i32(1);
    w.i32(10).i32(count).i16(1).u16(1).u16(1).u16(1).i32(1).i32(1);
    dir.write("RandSwatch/RandSwatch_1.bytes", w.bytes());
    fish.LoadFishRandSwatch(1);
    ASSERT_EQ(fish.randSwatches().size(), 1u);
    EXPECT_EQ(fish.randSwatches().count(9), 1u);
  }

  // Lineups: a truncated section drops its lineup; a lineup read whole before it stays, and a
  // replacement cut short leaves the earlier record in place.
  LeWriter l;
  l.i32(3);
  // Lineup 1 is complete. The second lineup 1 stops right after its scriptId, so it cannot replace
  // the first, and the third record never appears.
  l.u16(1).u16(1).i32(1).i32(2).u8(1).i16(5).u16(0).i32(6).i32(7);
  l.u16(1).u16(1).i32(8).i32(9).u8(1).i16(5);
  dir.write("Lineup/Lineup.bytes", l.bytes());
  fish.LoadFishLineupInfo();
  ASSERT_EQ(fish.lineups().size(), 1u);
  EXPECT_EQ(fish.lineups().at(1).at(0).startFrame, 1);
  LeWriter l2;
  // Lineup 3 claims 65535 sections, and its first section claims 0x7F scripts with no bytes after
  // them, so nothing is stored.
  l2.i32(1).u16(3).u16(65535).i32(1).i32(2).u8(0x7F);
  dir.write("Lineup/Lineup.bytes", l2.bytes());
  fish.ReleaseLineupInfo();
  fish.LoadFishLineupInfo();
  EXPECT_TRUE(fish.lineups().empty());
}

}  // namespace
