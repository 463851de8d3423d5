// What a team that ships a game meets after its first evening, through the real client: a game's
// own helper named like a client global, a physics sprite made with `new`, a seat given too many
// cards, messages that name the client's internals or a native twice, a callback that throws from
// hundreds of places every frame, and the wait screen's line for an entry script that fails. Real
// client processes in folders of their own, their output read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture/CaptureScreen.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_console_test_support.h"
#include "proj.linux/client_process_test_support.h"
#include "runtime/listen_test_support.h"
#include "runtime/upload_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

void writeGame(const TempDir& dir, const std::string& folder, const std::string& main,
               const std::string& initExtra = "\"width\": 480, \"height\": 320") {
  dir.write(folder + "/config.json", "{\"init_cfg\": {\"name\": \"pitfalls\", " + initExtra + ", \"entry\": \"main.js\"}}");
  dir.write(folder + "/script/jsb_boot.js", "");
  dir.write(folder + "/main.js", main);
}

const std::string kClientGlobalMessage =
    " is a global of the client (read-only), which a game cannot declare; give the game's own another name";

// One row per pitfall a script meets inside a running game: each line the script prints is checked.
TEST(ClientPitfalls, TheGameIsToldWhatItMetInItsOwnWords) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  TempDir dir;
  // A 6x4 picture for the physics sprites.
  dir.write("game/res/.keep", "");
  std::vector<unsigned char> pixels(6 * 4 * 4, 200);
  ASSERT_TRUE(engine2d::utils::writePng(dir / "game/res/ball.png", 6, 4, pixels.data(), true));
  // Scripts that declare a client global, each required by the game; and one that only uses the
  // names where they are no global's.
  dir.write("game/lib/function.js", "var functionRan = true;\n\nfunction log(s) { console.log(s); }\n");
  dir.write("game/lib/var.js", "var varRan = true,\n  forceGC = function () {};\n");
  dir.write("game/lib/block.js", "if (true) {\n  for (var __restartVM in {}) {}\n}\n");
  dir.write("game/lib/class.js", "class __isObjectValid {}\n");
  dir.write("game/lib/other.js",
            "function f() { var log = 1; return log; }\nvar o = {log: f(), require: 2};\n"
            "function g(garbageCollect) { return garbageCollect; }\nvar otherRan = o.log + g(1);\n");
  struct Row {
    const char* call;      // a script expression
    std::string printed;   // what `row N: ` is followed by (its start, with `prefix`)
    bool prefix = false;
  } rows[] = {
      // A game's own helper named like a client global: refused at its declaration, and the
      // client's global stays.
      {"at(function () { require('lib/function.js'); })", "function log: log" + kClientGlobalMessage + " at function.js:3:10"},
      {"at(function () { require('lib/function.js'); })", "function log: log" + kClientGlobalMessage + " at function.js:3:10"},
      {"typeof functionRan + ' ' + log('x')", "undefined undefined"},
      {"at(function () { require('lib/var.js'); })", "var forceGC: forceGC" + kClientGlobalMessage + " at var.js:2:3"},
      {"at(function () { require('lib/block.js'); })",
       "var __restartVM: __restartVM" + kClientGlobalMessage + " at block.js:2:12"},
      {"at(function () { require('lib/class.js'); })",
       "class __isObjectValid: __isObjectValid" + kClientGlobalMessage + " at class.js:1:7"},
      {"at(function () { require('lib/other.js'); }) + ' ' + otherRan", "ran 2"},
      // new cc.PhysicsSprite(file) is cc.PhysicsSprite.create(file).
      {"JSON.stringify(new cc.PhysicsSprite('res/ball.png').getContentSize())", "{\"width\":6,\"height\":4}"},
      {"JSON.stringify(cc.PhysicsSprite.create('res/ball.png').getContentSize())", "{\"width\":6,\"height\":4}"},
      {"new cc.PhysicsSprite('res/ball.png') instanceof cc.PhysicsSprite", "true"},
      {"(function (b) { return (b instanceof Ball) + ' ' + b.getContentSize().width; })(new Ball('res/ball.png', 7))",
       "true 6"},
      {"JSON.stringify(new cc.PhysicsSprite().getContentSize())", "{\"width\":0,\"height\":0}"},
      {"cc.PhysicsSprite.create('res/none.png')", "null"},
      {"new cc.PhysicsSprite('res/none.png')",
       "threw: new PhysicsSprite(\"res/none.png\"): cannot load image \"res/none.png\" (looked for ", true},
      {"new cc.PhysicsSprite(5)", "threw: new PhysicsSprite(5): cannot load image \"5\" (looked for ", true},
      // A seat holds at most 20 cards.
      {"u.ddz_SetUserCard(0, thirty)",
       "threw: invalid call: KWutil::ddz_SetUserCard: argument 2 (cards) holds 30 cards, more than the 20 of a hand; "
       "expects (seat: 0-2, cards: array of card bytes)"},
      {"u.ddz_SetUserCard(0, thirty.slice(0, 20))", "1"},
      // Messages name what the script called, not the client's internals.
      {"new XMLHttpRequest().send({})", "threw: XMLHttpRequest.send: the body must be a string, an ArrayBuffer or a view"},
      {"new XMLHttpRequest().setRequestHeader('a')",
       "threw: XMLHttpRequest.setRequestHeader: a name and a value are expected"},
      {"new XMLHttpRequest().getResponseHeader()", "threw: XMLHttpRequest.getResponseHeader: a name is expected"},
      {"new XMLHttpRequest().getResponseHeader(5)", "threw: XMLHttpRequest.getResponseHeader: the name must be a string"},
      {"cp.recenterPoly([0, 0, 1, 0, 1, 1])", "threw: cp.recenterPoly : recenterPoly is not supported"},
      {"cp.bodyGetUserData({})", "threw: cp.bodyGetUserData : Error processing arguments"},
  };
  std::string main =
      "var u = new KWutil();"
      "var thirty = []; for (var i = 0; i < 30; ++i) thirty.push(0x01 + (i % 13) + 0x10 * (i % 4));"
      "class Ball extends cc.PhysicsSprite {};"
      "var scene = cc.Scene.create(); cc.director.runWithScene(scene);"
      "function at(f) { try { f(); return 'ran'; } catch (e) {"
      "  return e.message + ' at ' + e.fileName.slice(e.fileName.lastIndexOf('/') + 1) + ':' + e.lineNumber + ':' +"
      "    e.columnNumber; } }\n";
  main += rowCallsScript(rows);
  // Uncaught, a native's error names the native once.
  main +=
      "var space = new cp.Space(); space.addBody(new cp.Body(1, 0));\n"
      "scene.scheduleOnce(function () { space.step(1 / 60); }, 0);\n"
      "scene.scheduleOnce(function () { cp.recenterPoly([0, 0, 1, 0, 1, 1]); }, 0);\n"
      "scene.scheduleOnce(function () { cc.Node.prototype.setTag.call({}, 1); }, 0);\n"
      "scene.scheduleOnce(function () { cc.director.end(); }, 0.2);\n";
  writeGame(dir, "game", main);
  const FinishedClient done = runClientToEnd(dir, "game", "rows");
  ASSERT_EQ(done.code, 0) << done.out << done.err;
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const std::string printed = lineAfter(done.out, "row " + std::to_string(i) + ": ");
    if (rows[i].prefix)
      EXPECT_EQ(printed.substr(0, rows[i].printed.size()), rows[i].printed) << rows[i].call << "\n" << done.out;
    else
      EXPECT_EQ(printed, rows[i].printed) << rows[i].call << "\n" << done.out;
  }
  const std::string game = dir / "game";
  const struct {
    std::string message;  // the end of the report's line
    std::string native;   // named once in it
  } uncaught[] = {
      {": Error: cp.Space.step : The step is refused: body ", "cp.Space.step"},
      {": Error: cp.recenterPoly : recenterPoly is not supported", "cp.recenterPoly"},
      {": cc.Node.setTag: Error: Invalid Native Object", "cc.Node.setTag"},
  };
  for (const auto& report : uncaught) {
    std::string reported;
    for (const std::string& line : linesOf(done.err))
      if (line.find(report.message) != std::string::npos) reported = line;
    ASSERT_FALSE(reported.empty()) << report.message << "\n" << done.err;
    EXPECT_EQ(reported.rfind("cardclient: script error: " + game + "/main.js:", 0), 0u) << reported;
    EXPECT_EQ(countOf(reported, report.native), 1u) << reported;
  }
  for (const char* internal : {"MinXmlHttpRequest", "JSB_cp"})
    EXPECT_EQ(done.out.find(internal) + done.err.find(internal), 2 * std::string::npos) << internal;
}

// The entry script that declares a client global at its top does not start, and says where.
TEST(ClientPitfalls, AnEntryScriptThatTakesAClientGlobalSaysWhereItDoes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const struct {
    const char* label;
    std::string main;
    std::string place;    // line:column of the declaration
    std::string message;  // what follows "TypeError: "
  } cases[] = {
      {"a function", "console.log('started');\n\nfunction log(s) { console.log(s); }\n", "3:10",
       "function log: log" + kClientGlobalMessage},
      {"a var", "console.log('started');\nvar a = 1, log = function (s) {};\n", "2:12", "var log: log" + kClientGlobalMessage},
      {"a let", "let require = 5;\n", "1:5", "let require: require" + kClientGlobalMessage},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.label);
    TempDir dir;
    writeGame(dir, "game", entry.main + "cc.director.end();\n");
    ClientProcess client(dir, dir / "game", {}, false);
    const std::string stopped = "cardclient: script \"main.js\" did not run\n";
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (client.errorOutput().find(stopped) == std::string::npos && Clock::now() < deadline && !client.exited())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.errorOutput(), "cardclient: script error: " + (dir / "game") + "/main.js:" + entry.place +
                                        ": TypeError: " + entry.message + "\n" + stopped);
    EXPECT_EQ(client.output().find("started"), std::string::npos) << client.output();
  }
}

// 260 places throwing every frame: each is written in full once, its repeats counted at most
// once a second, and the places past the table's 256 counted together, so the lines stay a few
// hundred a second, not one a throw; and every throw is accounted for.
TEST(ClientPitfalls, ErrorsFromManyPlacesStayAFewLines) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  constexpr int kPlaces = 260;
  constexpr int kFrames = 240;
  TempDir dir;
  std::string main =
      "var scene = cc.Scene.create(); cc.director.runWithScene(scene);\n"
      "var thrown = 0, frames = 0, stop = false;\n";
  for (int i = 0; i < kPlaces; ++i)
    main += "scene.schedule(function () { if (stop) return; ++thrown; throw new Error('boom'); }, 0);\n";
  main += "scene.schedule(function () { if (++frames === " + std::to_string(kFrames) +
          ") stop = true; else if (frames === " + std::to_string(kFrames + 2) +
          ") { console.log('thrown ' + thrown); cc.director.end(); } }, 0);\n";
  writeGame(dir, "game", main);
  const FinishedClient done = runClientToEnd(dir, "game", "places");
  ASSERT_EQ(done.code, 0) << done.out << done.err.substr(0, 4000);
  const long thrown = std::atol(lineAfter(done.out, "thrown ").c_str());
  ASSERT_GE(thrown, static_cast<long>(kPlaces) * (kFrames - 2)) << done.out;
  long reports = 0, fullLines = 0, lines = 0;
  const std::string counted = " more times)";
  const std::string others = "cardclient: script error: and ";
  for (const std::string& line : linesOf(done.err)) {
    ++lines;
    if (line.rfind(others, 0) == 0) {
      EXPECT_NE(line.find(" more reports from other places, not shown (256 other places are reporting)"),
                std::string::npos)
          << line;
      reports += std::atol(line.c_str() + others.size());
    } else if (line.size() > counted.size() && line.compare(line.size() - counted.size(), counted.size(), counted) == 0) {
      const std::size_t and_ = line.rfind(" (and ");
      ASSERT_NE(and_, std::string::npos) << line;
      reports += std::atol(line.c_str() + and_ + 6);
    } else if (line.rfind("cardclient: script error: ", 0) == 0) {
      ++fullLines;
      ++reports;
    }
  }
  EXPECT_EQ(reports, thrown) << "every throw is written or counted";
  // Each place once in full, a few more from the places past the table (one a second), and the
  // counts at most once a second for each place.
  const double seconds = done.seconds + 2;
  EXPECT_GE(fullLines, kPlaces - 4);
  EXPECT_LE(fullLines, kPlaces + seconds);
  EXPECT_LE(lines, 3 * (kPlaces + seconds) + seconds * (kPlaces + 1)) << done.seconds << " s";
  // One line or more for every throw would be far more (a throw's full report is two lines).
  EXPECT_LT(lines, thrown) << done.seconds << " s";
}

// The wait screen (development mode) names the entry script that failed by its own name, line and
// column, in lines that stay inside the window and clear of the play button.
TEST(ClientPitfalls, TheWaitScreenShowsWhereTheEntryScriptFailedInsideTheWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const struct {
    const char* window;
    bool landscape;
  } windows[] = {{"\"width\": 480, \"height\": 320", true},
                 {"\"width\": 960, \"height\": 640", true},
                 {"\"width\": 640, \"height\": 960, \"isLandscape\": false", false}};
  std::string longWords;
  for (int i = 0; i < 40; ++i) longWords += "word" + std::to_string(i) + " ";
  // The script reads the screen it failed over, once the failure is shown.
  const std::string main =
      "var probe = {};\n"
      "cc.director.getScheduler().scheduleCallbackForTarget(probe, function () {\n"
      "  var scene = cc.director.getRunningScene(), wait = scene && scene.getChildren()[0];\n"
      "  var status = wait && wait.getChildByName('status'), play = wait && wait.getChildByName('play');\n"
      "  if (!status || !play || status.getString().indexOf('Error') < 0) return;\n"
      "  console.log('box-status ' + JSON.stringify(status.getBoundingBox()));\n"
      "  console.log('box-play ' + JSON.stringify(play.getBoundingBox()));\n"
      "  console.log('box-window ' + JSON.stringify(cc.director.getVisibleSize()));\n"
      "  console.log('box-text ' + status.getString().replace(/\\n/g, ' '));\n"
      "  cc.director.end();\n"
      "}, 0.05);\n"
      "throw new Error('" + longWords + "');\n";
  for (const auto& window : windows) {
    SCOPED_TRACE(window.window);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    const int consolePort = freePort();
    writeGame(dir, "game", main,
              std::string(window.window) + ", \"consolePort\": " + std::to_string(consolePort) +
                  ", \"uploadPort\": " + std::to_string(freePort()) + ", \"debugPort\": " + std::to_string(freePort()));
    ClientProcess client(dir, dir / "game", {"--dev"}, false);
    ASSERT_TRUE(client.waitForOutput("Console: command channel on ", 120)) << client.output();
    const int console = connectLoopback(consolePort);
    ASSERT_GE(console, 0);
    (void)consoleRequest(console, R"({"cmd":"start-logic"})");
    ASSERT_EQ(client.waitExit(120), 0) << client.output() << client.errorOutput();
    ::close(console);
    const std::string out = client.output();
    const std::string text = lineAfter(out, "box-text ");
    EXPECT_EQ(text.rfind("main.js:12:7: Error: word0 word1 ", 0), 0u) << out;
    double sx, sy, sw, sh, px, py, pw, ph, ww, wh;
    ASSERT_EQ(std::sscanf(lineAfter(out, "box-status ").c_str(), "{\"x\":%lf,\"y\":%lf,\"width\":%lf,\"height\":%lf}", &sx,
                          &sy, &sw, &sh), 4) << out;
    ASSERT_EQ(std::sscanf(lineAfter(out, "box-play ").c_str(), "{\"x\":%lf,\"y\":%lf,\"width\":%lf,\"height\":%lf}", &px,
                          &py, &pw, &ph), 4) << out;
    ASSERT_EQ(std::sscanf(lineAfter(out, "box-window ").c_str(), "{\"width\":%lf,\"height\":%lf}", &ww, &wh), 2) << out;
    // Wrapped: several lines, inside the window, and clear of the play button.
    EXPECT_GT(sh, 60.0) << out;
    EXPECT_GE(sx, 0.0);
    EXPECT_GE(sy, 0.0);
    EXPECT_LE(sx + sw, ww) << out;
    EXPECT_LE(sy + sh, wh) << out;
    const bool apart = sx + sw <= px || px + pw <= sx || sy + sh <= py || py + ph <= sy;
    EXPECT_TRUE(apart) << out;
  }
}

}  // namespace
