// What the real client says, and where, when a game goes wrong: a table of games, each run by the
// client in a folder of its own. Standard output is the game's (console.log and the client's own
// lines); errors go to standard error, once; a reload that fails says so; a script that holds the
// engine thread is named and ends with the window; a start with nothing to run fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/ShellOutput.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_console_test_support.h"
#include "proj.linux/client_process_test_support.h"
#include "runtime/listen_test_support.h"
#include "runtime/upload_test_support.h"

// Last: its macros (Status, None) would rename what the headers above declare.
#include "proj.linux/window_close_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts matches of `needle` in `text`, overlapping ones included, since each search restarts one
// character past the last hit: "aa" is found twice in "aaa". An empty needle matches at every
// position, so it counts text.size() + 1.
std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The lines of `text` that hold `needle`.
std::vector<std::string> linesWith(const std::string& text, const std::string& needle) {
  // Splits on '\n' by hand: a final line with no newline is still checked, and a trailing newline
  // adds no empty line, because `at` then equals text.size() and the loop ends.
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.find(needle) != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// xdotool waits (--sync) for a visible window whose name is exactly `name`, and head keeps only
// the first id. timeout stops the wait after 60 s, and the callers treat an empty result as no
// window.
std::string windowNamed(const std::string& name) {
  return testshell::run("timeout 60 xdotool search --sync --onlyvisible --name '^" + name + "$' 2>/dev/null | head -n 1");
}

// One row of a table: what main.js holds, how the client is started, and what to check once it
// runs.
struct Game {
  const char* label;
  std::string main;      // main.js; no file when empty
  bool dev = false;      // started with --dev
  // Drives the running client and checks what it wrote; `game` is the game folder.
  std::function<void(ClientProcess& client, const std::string& game, int consolePort)> check;
};

// Each call to run() starts a separate client in a fresh TempDir, so no row sees another row's
// files or ports.
class HostMessages : public ::testing::Test {
 protected:
  // Lays out config.json, an empty jsb_boot.js and, if given, main.js. It then starts the client
  // in the game folder with --dev when asked and hands control to the row's check.
  void run(const Game& game) {
    SCOPED_TRACE(game.label);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    // Only the console port is kept, because checks connect to it. The upload and debug ports just
    // need to be free.
    const int consolePort = freePort();
    dir.write("game/config.json", std::string("{\"init_cfg\":{\"name\":\"host-messages\",\"width\":320,\"height\":240,") +
                                      "\"consolePort\":" + std::to_string(consolePort) +
                                      ",\"uploadPort\":" + std::to_string(freePort()) +
                                      ",\"debugPort\":" + std::to_string(freePort()) + "}}");
    dir.write("game/script/jsb_boot.js", "");
    // An empty `main` writes no main.js at all, which the "no entry script" row relies on.
    if (!game.main.empty()) dir.write("game/main.js", game.main);
    ClientProcess client(dir, dir / "game", game.dev ? std::vector<std::string>{"--dev"} : std::vector<std::string>{},
                         false);
    // ASSERT stops here if the client never started, so no check runs against a missing process.
    ASSERT_GT(client.pid(), 0);
    game.check(client, dir / "game", consolePort);
  }
};

// The scene every game below runs on.
const std::string kScene = "var scene = cc.Scene.create(); cc.director.runWithScene(scene);\n";

// Runs every row in order. A failing row is named by the SCOPED_TRACE in run().
TEST_F(HostMessages, EachGameSaysWhatWentWrongWhereItBelongs) {
  const Game games[] = {
      {"a caught error prints nothing",
       kScene +
           "try { cp.recenterPoly([0, 0, 1, 0, 1, 1]); } catch (e) { console.log('caught ' + e.message); }\n"
           "try { cc.Node.prototype.setTag.call({}, 1); } catch (e) { console.log('caught ' + e.message); }\n"
           "try { sys.localStorage.setItem('\\ud800', 'x'); } catch (e) {}\n"
           "console.log('game over'); cc.director.end();\n",
       false,
       [](ClientProcess& client, const std::string&, int) {
         // cc.director.end() ends the game, and caught errors must still leave an exit code of 0.
         EXPECT_EQ(client.waitExit(60), 0) << client.output();
         // Three errors are caught, but the localStorage catch logs nothing, so exactly two
         // "caught " lines are expected.
         EXPECT_EQ(countOf(client.output(), "caught "), 2u) << client.output();
         EXPECT_EQ(countOf(client.output(), "game over"), 1u) << client.output();
         // None of these markers may reach standard output for an error the script caught.
         for (const char* noise : {"jsb:", "ERROR", "Line:", "manual/", "evaluatedOK"})
           EXPECT_EQ(client.output().find(noise), std::string::npos) << noise << "\n" << client.output();
         EXPECT_EQ(client.errorOutput(), "");
       }},
      {"a repeated uncaught error is shown once, then counted",
       kScene +
           "scene.schedule(function () { cp.recenterPoly([0, 0, 1, 0, 1, 1]); }, 0);\n"
           "console.log('scheduled');\n",
       false,
       [](ClientProcess& client, const std::string& game, int) {
         // The count comes at most once a second: wait for two of them.
         const auto deadline = Clock::now() + std::chrono::seconds(60);
         // Polls until two count lines appear, the deadline passes or the client exits, whichever
         // comes first.
         while (linesWith(client.errorOutput(), "more times)").size() < 2 && Clock::now() < deadline && !client.exited())
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
         const std::string err = client.errorOutput();
         // The full report names the native as scripts call it, at the script's call.
         const std::vector<std::string> reports = linesWith(err, "cardclient: script error: ");
         ASSERT_FALSE(reports.empty()) << err;
         const std::string full = reports[0];
         EXPECT_EQ(full.rfind("cardclient: script error: " + game + "/main.js:2:", 0), 0u) << full;
         const std::string message = ": cp.recenterPoly: Error: JSB_cpRecenterPoly : recenterPoly is not supported";
         // Ends-with test. std::min keeps substr from throwing when the line is shorter than
         // `message`: the whole line is then compared, and the check fails.
         EXPECT_EQ(full.substr(full.size() - std::min(full.size(), message.size())), message) << full;
         // Searching with the trailing newline matches only the bare full line, since each count
         // line goes on with " (and " after the same text.
         EXPECT_EQ(countOf(err, full + "\n"), 1u) << err;
         const std::vector<std::string> counts = linesWith(err, "more times)");
         ASSERT_GE(counts.size(), 2u) << err;
         for (const std::string& line : counts) EXPECT_EQ(line.rfind(full + " (and ", 0), 0u) << line;
         // The full report comes first; every report line is the full one or a count.
         EXPECT_LT(err.find(full), err.find(counts[0])) << err;
         // Every "cardclient:" line on standard error is either the one full report or one of the
         // count lines.
         EXPECT_EQ(linesWith(err, "cardclient:").size(), 1 + counts.size()) << err;
         // A count stands for many frames, and standard output keeps only the game's lines.
         EXPECT_NE(counts[0].find("(and "), std::string::npos);
         EXPECT_EQ(client.output().find("jsb:"), std::string::npos) << client.output();
         EXPECT_EQ(client.output().find("recenterPoly"), std::string::npos) << client.output();
       }},
      {"a start script that throws is one report on standard error",
       "var a = 1;\nthrow new Error('broken start');\n", false,
       [](ClientProcess& client, const std::string& game, int) {
         // Waits until the client reports its view, so the start script has had its chance to run.
         ASSERT_TRUE(client.waitForOutput("view \"host-messages\"", 60)) << client.output();
         const auto deadline = Clock::now() + std::chrono::seconds(60);
         // No exit check here: the client stays up after the start script throws, so only the
         // message or the deadline ends the wait.
         while (client.errorOutput().find("stopped at an uncaught error") == std::string::npos && Clock::now() < deadline)
           std::this_thread::sleep_for(std::chrono::milliseconds(20));
         // The whole of standard error is compared. Column 7 is where `new` starts on "throw new
         // Error(...)", after the six characters of "throw ".
         EXPECT_EQ(client.errorOutput(), "cardclient: script error: " + game + "/main.js:2:7: Error: broken start\n    @" +
                                             game + "/main.js:2:7\ncardclient: script \"main.js\" stopped at an uncaught error\n");
         EXPECT_EQ(client.output().find("evaluatedOK"), std::string::npos) << client.output();
       }},
      {"no entry script ends the client with a failure", "", false,
       [](ClientProcess& client, const std::string& game, int) {
         // A missing main.js must end the client with exit code 1, not 0.
         EXPECT_EQ(client.waitExit(60), 1) << client.errorOutput();
         EXPECT_NE(client.errorOutput().find("cardclient: script file missing: main.js ("), std::string::npos)
             << game << "\n" << client.errorOutput();
         // The client must fail before it reports any view.
         EXPECT_EQ(client.output().find("view \""), std::string::npos) << "no window: " << client.output();
       }},
      {"the platform is the one it runs on",
       "console.log('on ' + __getOS() + ' ' + __getPlatform());\n", true,
       [](ClientProcess& client, const std::string&, int consolePort) {
         // --dev opens the console command channel. The test connects only after the client
         // reports it.
         ASSERT_TRUE(client.waitForOutput("Console: command channel on ", 60)) << client.output();
         const int console = connectLoopback(consolePort);
         ASSERT_GE(console, 0);
         EXPECT_EQ(consoleRequest(console, R"({"cmd":"getplatform"})"),
                   R"({"cmd":"getplatform","body":{"platform":"UNKNOW"},"code":0})");
         // The console.log line is waited for only after start-logic, which is the step that runs
         // main.js here.
         EXPECT_EQ(consoleRequest(console, R"({"cmd":"start-logic"})"), R"({"cmd":"start-logic","code":0})");
         EXPECT_TRUE(client.waitForOutput("on Linux 1", 60)) << client.output();
         ::close(console);
       }},
      {"a broken reload answers failure with the script and its error",
       "console.log('first edit');\n", true,
       [](ClientProcess& client, const std::string& game, int consolePort) {
         ASSERT_TRUE(client.waitForOutput("Console: command channel on ", 60)) << client.output();
         const int console = connectLoopback(consolePort);
         ASSERT_GE(console, 0);
         EXPECT_EQ(consoleRequest(console, R"({"cmd":"start-logic"})"), R"({"cmd":"start-logic","code":0})");
         const std::string main = game + "/main.js";
         struct Edit {
           const char* label;
           // Each edit is followed by both forms of reload, and both must report the same error
           // for main.js.
           const char* text;  // null: the file is removed
           std::string error;
         } edits[] = {
             {"syntax error", "var x = ;\n", main + ":1:9: SyntaxError: expected expression, got ';'"},
             {"throw at load", "var y = 1;\nthrow new Error('edited badly');\n", main + ":2:7: Error: edited badly"},
             {"no file", nullptr, "script file missing: main.js"},
         };
         for (const Edit& edit : edits) {
           SCOPED_TRACE(edit.label);
           // Either overwrites main.js in place or removes it, to exercise the missing-file
           // answer.
           if (edit.text)
             std::ofstream(main, std::ios::trunc) << edit.text;
           else
             ::unlink(main.c_str());
           // A reload carrying "seq" must echo it. A reload with "modulefiles" also lists each
           // module with 1 in "body".
           EXPECT_EQ(consoleRequest(console, R"({"cmd":"reload","seq":1})"),
                     R"({"cmd":"reload","seq":1,"code":1,"error":{"main.js":")" + edit.error + R"("}})");
           EXPECT_EQ(consoleRequest(console, R"({"cmd":"reload","modulefiles":["main.js"]})"),
                     R"({"cmd":"reload","body":{"main.js":1},"code":1,"error":{"main.js":")" + edit.error + R"("}})");
         }
         // A good edit answers success again.
         std::ofstream(main, std::ios::trunc) << "console.log('second edit');\n";
         // After a good edit the plain reload answers code 0 with no "error" field, and the new
         // script runs.
         EXPECT_EQ(consoleRequest(console, R"({"cmd":"reload"})"), R"({"cmd":"reload","code":0})");
         EXPECT_TRUE(client.waitForOutput("second edit", 60)) << client.output();
         ::close(console);
       }},
  };
  // Each row gets its own folder, ports and client through run().
  for (const Game& game : games) run(game);
}

// A script that never returns: the window's close still ends the client, at once; one held for
// over 10 s is named on standard error, once, with its file, line and stack.
TEST_F(HostMessages, AStuckScriptEndsWithTheWindowAndIsNamedAfterTenSeconds) {
  // The window has to exist to be found and closed, so the test needs an X display.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const std::string main = kScene +
                           "function spin() {\n"
                           "  console.log('spinning');\n"
                           "  while (true) {}\n"
                           "}\n"
                           "scene.scheduleOnce(function later() { spin(); }, 0.1);\n";
  // The report row waits past 10 s before closing. The other two close before the report can
  // appear and expect silence.
  const struct {
    const char* label;
    std::string main;
    bool waitForTheReport;
  } runs[] = {
      {"a callback, closed at once", main, false},
      {"a callback, closed after the report", main, true},
      {"the entry script itself, closed at once", "console.log('spinning');\nwhile (true) {}\n", false},
  };
  for (const auto& stuck : runs) {
    // The flag is copied into the lambda, because `stuck` is a loop variable.
    const bool waitForTheReport = stuck.waitForTheReport;
    const Game game{
        stuck.label, stuck.main, false,
        [waitForTheReport](ClientProcess& client, const std::string& folder, int) {
          ASSERT_TRUE(client.waitForOutput("spinning", 60)) << client.output();
          const std::string id = windowNamed("host-messages");
          ASSERT_FALSE(id.empty()) << client.output();
          const std::string held = "cardclient: a script has held the engine thread for over 10 s, at " + folder +
                                   "/main.js:4:";
          if (waitForTheReport) {
            // 90 s is well beyond the 10 s the report takes to appear.
            const auto deadline = Clock::now() + std::chrono::seconds(90);
            while (client.errorOutput().find(held) == std::string::npos && Clock::now() < deadline)
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          // The loop runs on; the close must reach it from inside the script.
          ASSERT_FALSE(client.exited());
          ASSERT_TRUE(askToClose(id));
          EXPECT_EQ(client.waitExit(60), 0) << client.errorOutput();
          const std::string err = client.errorOutput();
          if (waitForTheReport) {
            // The script stays stuck after the report, yet the report must appear only once.
            ASSERT_EQ(countOf(err, "held the engine thread"), 1u) << err;
            const std::vector<std::string> lines = linesWith(err, "held the engine thread");
            EXPECT_EQ(lines[0].rfind(held, 0), 0u) << lines[0];
            // The stack: spin, called from the scheduled function.
            EXPECT_NE(lines[0].find("(stack: spin@" + folder + "/main.js:4:"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(" < later@" + folder + "/main.js:6:"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("closing the window ends it"), std::string::npos) << lines[0];
            // The held-thread report is the only "cardclient:" line on standard error.
            EXPECT_EQ(linesWith(err, "cardclient:").size(), 1u) << err;
          } else {
            // Closed before 10 s, the client writes nothing at all to standard error.
            EXPECT_EQ(err, "");
          }
        }};
    run(game);
  }
}

// A script held inside a physics walk, query, post-step function or collision function ends with
// the window all the same: the callbacks pass the termination on, and a collision function ended
// that way is no script error.
TEST_F(HostMessages, AScriptStuckInAPhysicsCallbackEndsWithTheWindow) {
  // These runs also close a real window, so they need an X display.
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  // The ball's centre is at y 5 with radius 5, so its lowest point sits on the ground segment at y
  // 0, with gravity pulling it down. The collision types are 1 for the ground and 2 for the ball.
  const std::string world = kScene +
                            "var space = new cp.Space(); space.setGravity({x: 0, y: -100});\n"
                            "var ground = space.addStaticShape(new cp.SegmentShape(space.getStaticBody(), {x: -100, y: 0},"
                            " {x: 100, y: 0}, 0)); ground.setCollisionType(1);\n"
                            "var body = space.addBody(new cp.Body(1, 10)); body.setPos({x: 0, y: 5});\n"
                            "var ball = space.addShape(new cp.CircleShape(body, 5, {x: 0, y: 0})); ball.setCollisionType(2);\n"
                            "function spin() { for (;;) {} }\n";
  const struct {
    const char* label;
    // Each loop keeps calling into the physics code until the callback is entered. spin never
    // returns once it is.
    const char* loop;
  } stuck[] = {
      {"eachBody", "for (;;) space.eachBody(spin);"},
      {"eachShape", "for (;;) space.eachShape(spin);"},
      {"a body's eachShape", "for (;;) body.eachShape(spin);"},
      {"pointQuery", "for (;;) space.pointQuery({x: 0, y: 5}, 0xffffffff, 0, spin);"},
      {"a post-step function", "for (;;) { space.addPostStepCallback(spin); space.step(1 / 60); }"},
      {"a collision function", "space.addCollisionHandler(1, 2, null, spin, null, null); for (;;) space.step(1 / 60);"},
  };
  // Every callback kind gets its own client and window.
  for (const auto& s : stuck) {
    const Game game{
        s.label,
        world + "scene.scheduleOnce(function later() { console.log('spinning'); " + s.loop + " }, 0.1);\n", false,
        [](ClientProcess& client, const std::string&, int) {
          ASSERT_TRUE(client.waitForOutput("spinning", 60)) << client.output();
          const std::string id = windowNamed("host-messages");
          ASSERT_FALSE(id.empty()) << client.output();
          ASSERT_FALSE(client.exited());
          ASSERT_TRUE(askToClose(id));
          EXPECT_EQ(client.waitExit(60), 0) << client.errorOutput();
          // A collision function ended by the close must not be reported as a script error.
          EXPECT_EQ(client.errorOutput().find("script error"), std::string::npos) << client.errorOutput();
          // Neither output stream may mention the collision callback.
          EXPECT_EQ((client.output() + client.errorOutput()).find("collision callback"), std::string::npos) << client.output();
        }};
    // Runs this callback kind in a fresh folder with its own client.
    run(game);
  }
}

}  // namespace
