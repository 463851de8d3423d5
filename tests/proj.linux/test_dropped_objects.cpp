// What a script drops goes: objects of every class a game makes and forgets in numbers (a rules
// object per hand, script-drawn nodes) give their memory back after a collection. The real client
// runs each row twice: once to bring its heaps to the size the row needs, then again; the
// resident memory after the second round's collection must not have grown by more than a small
// part of what the objects would keep if they were never freed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

namespace {

struct Row {
  const char* name;
  int count;             // objects made (and dropped) in one frame
  const char* make;      // a script statement that makes one object and drops it
  double keptMiB;        // what `count` objects keep when they are never freed (measured, about)
};

// What each row kept when its objects were never freed; a row passes with less than a quarter.
const Row kRows[] = {
    {"rules object", 100000, "new KWutil();", 47},
    {"rules object after a robot search", 150,
     "var u = new KWutil(); for (var s = 0; s < 3; ++s) u.ddz_SetUserCard(s, deal.slice(17 * s, 17 * s + 17));"
     " u.ddz_SetBanker(0); u.ddz_SearchOutCardEx(u.ddz_SortCardList(deal.slice(0, 17), 0), [], -1, 0);",
     71},
    {"Guan Dan rules object", 20000, "new JSBUtil4GuanDan();", 44},
    {"Guan Dan rules object after a deal and a lead", 10000,
     "var g = new JSBUtil4GuanDan(); var d = g.GetCardList(3, 3, 1, 0, -1).data;"
     " g.PlayCardActive(d.slice(0, 27), 27, 27, 27, 27);",
     45},
    {"fishing data object", 100000, "new PvFishScript_AUTO();", 46},
    {"sound manager", 100000, "new PvSoundManager_AUTO();", 28},
    {"script-drawn node from create", 100000, "cc.GLNode.create();", 61},
    // Always went with the frame: the row shows the test passes where nothing is kept.
    {"script-drawn node from new", 100000, "new cc.GLNode();", 40},
};

// The game: for row i it makes the row's objects in one frame, collects in the next, prints
// "warm i" and waits for the file go-i; then makes them again, collects, prints "done i" and waits
// for next-i.
std::string gameScript() {
  std::string rows;
  for (const Row& row : kRows)
    rows += "{n: " + std::to_string(row.count) + ", make: function () { " + row.make + " }},";
  return "var deal = new KWutil().ddz_RandCardList();"
         "var rows = [" + rows + "];"
         "var scene = cc.Scene.create(); cc.director.runWithScene(scene);"
         "var row = 0, phase = 0;"
         "function exists(name) { return cc.FileUtils.getInstance().isFileExist(name); }"
         "scene.schedule(function () {"
         "  if (row >= rows.length) { console.log('all rows'); cc.director.end(); return; }"
         "  var r = rows[row];"
         "  if (phase === 0 || phase === 3) { for (var i = 0; i < r.n; ++i) r.make(); ++phase; return; }"
         "  if (phase === 1 || phase === 4) { garbageCollect(); garbageCollect();"
         "    console.log((phase === 1 ? 'warm ' : 'done ') + row); ++phase; return; }"
         "  if (phase === 2 && exists('go-' + row)) { phase = 3; return; }"
         "  if (phase === 5 && exists('next-' + row)) { ++row; phase = 0; }"
         "}, 0);";
}

TEST(DroppedObjects, GiveTheirMemoryBackAfterACollection) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__)
  // Freed blocks would wait in the sanitizer's quarantine instead of being reused, and its allocator
  // gives free memory back to the system when it likes: the resident size would fall between two
  // readings and a row's own making would then seem to keep what it only took back.
  std::string options = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  ::setenv("ASAN_OPTIONS",
           (options + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=-1")
               .c_str(),
           1);
#endif
  TempDir dir;
  dir.write("game/config.json",
            R"({"init_cfg": {"name": "dropped", "width": 480, "height": 320, "entry": "main.js"}})");
  dir.write("game/script/jsb_boot.js", "");
  dir.write("game/main.js", gameScript());
  ::mkdir((dir / "run").c_str(), 0700);
  ClientProcess client(dir / "run", dir / "data", dir / "game", {}, /*withStderr=*/false);
  for (std::size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    const std::string n = std::to_string(i);
    ASSERT_TRUE(client.waitForOutput("warm " + n + "\n", 120)) << client.output() << client.errorOutput();
    const double before = residentMiB(client.pid());
    dir.write("game/go-" + n, "");
    ASSERT_TRUE(client.waitForOutput("done " + n + "\n", 120)) << client.output() << client.errorOutput();
    const double after = residentMiB(client.pid());
    dir.write("game/next-" + n, "");
    std::printf("%s: %d made and dropped, resident %.1f -> %.1f MiB\n", row.name, row.count, before, after);
    EXPECT_LT(after - before, row.keptMiB / 4)
        << row.count << " of them dropped and collected still keep " << after - before << " MiB";
  }
  EXPECT_EQ(client.waitExit(120), 0) << client.output() << client.errorOutput();
}

}  // namespace
