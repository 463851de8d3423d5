// What the real client waits for, and for how long, each run in a game folder of its own: the TLS
// authorities named by SSL_CERT_FILE never finish reading (a FIFO nothing ever writes to), and
// input arrives while a script holds the engine thread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ShellOutput.h"
#include "manual/xhr_test_server.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"
#include "runtime/listen_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string config(const std::string& name) {
  return "{\"init_cfg\":{\"name\":\"" + name + "\",\"width\":320,\"height\":240}}";
}

// Where each text first stands in `text` (npos when missing).
std::vector<std::size_t> placesOf(const std::string& text, const std::vector<std::string>& needles) {
  std::vector<std::size_t> places;
  for (const std::string& needle : needles) places.push_back(text.find(needle));
  return places;
}

// An https:// request waits for the authorities for a bound and then fails, saying which could
// not be read; a plain http:// request sent after it completes first, without waiting; and the
// client exits after cc.director.end() with the read still stuck (the FIFO is never opened for
// writing, so an exit that waited for the read would never come).
TEST(ClientWaits, AnAuthoritiesReadThatNeverEndsHoldsOnlyHttpsAndNotTheExit) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0700);
  const std::string fifo = dir / "authorities.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  xhrtest::Server http;
  const std::string secure = "https://127.0.0.1:" + std::to_string(freePort()) + "/";
  dir.write("game/config.json", config("client waits"));
  dir.write("game/script/jsb_boot.js", "");
  dir.write("game/main.js",
            "var scene = cc.Scene.create(); cc.director.runWithScene(scene);\n"
            "var left = 2;\n"
            "function done(what) { console.log(what); if (--left === 0) { console.log('ending'); cc.director.end(); } }\n"
            "var secure = new XMLHttpRequest();\n"
            "secure.onload = function () { done('https loaded'); };\n"
            "secure.onerror = function () { done('https failed'); };\n"
            "secure.open('GET', '" + secure + "'); secure.send();\n"
            "var plain = new XMLHttpRequest();\n"
            "plain.onload = function () { done('plain ' + plain.status); };\n"
            "plain.onerror = function () { done('plain failed'); };\n"
            "plain.open('GET', '" + http.url("/text") + "'); plain.send();\n");
  const char* before = std::getenv("SSL_CERT_FILE");
  const std::string kept = before ? before : "";
  ::setenv("SSL_CERT_FILE", fifo.c_str(), 1);
  ClientProcess client(dir, dir / "game", {}, true);
  if (before) ::setenv("SSL_CERT_FILE", kept.c_str(), 1);
  else ::unsetenv("SSL_CERT_FILE");
  ASSERT_GT(client.pid(), 0);
  ASSERT_TRUE(client.waitForOutput("ending\n", 120)) << client.output();
  const auto ended = Clock::now();
  EXPECT_EQ(client.waitExit(60), 0) << "the exit waits for the read\n" << client.output();
  std::cout << "exit " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended).count()
            << " ms after the end was asked for\n";
  const std::string out = client.output();
  const std::vector<std::size_t> at = placesOf(out, {"plain 200\n", "https failed\n"});
  ASSERT_NE(at[0], std::string::npos) << out;
  ASSERT_NE(at[1], std::string::npos) << out;
  EXPECT_LT(at[0], at[1]) << "the plain request waited behind the https one\n" << out;
  EXPECT_NE(out.find("HttpClient: cannot fetch " + secure + ": the TLS authorities could not be read from " + fifo),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("https loaded"), std::string::npos) << out;
}

// A key and a mouse button released while a script holds the engine thread reach the game after
// the script returns, in the order they came, whether the script that runs long is the key's own
// listener (so the window system's callbacks must not be entered again from inside it) or a
// scheduled function. The script ends once it has seen the test's mark (written after the input
// was sent) and has run on a second past it, so the stuck-script interrupt takes the window's
// events during the stall.
TEST(ClientWaits, InputReleasedDuringALongScriptReachesTheGameAfterIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const struct {
    const char* label;
    const char* start;  // what the key listener does to start the stall
  } cases[] = {
      {"the key's listener runs long", "stall();"},
      {"a scheduled function runs long", "scene.scheduleOnce(stall, 0);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    const std::string mark = dir / "mark";
    dir.write("game/config.json", config("input held"));
    dir.write("game/script/jsb_boot.js", "");
    dir.write("game/main.js",
              std::string("var scene = cc.Scene.create(); cc.director.runWithScene(scene);\n"
                          "var events = cc.director.getEventDispatcher();\n"
                          "var files = cc.FileUtils.getInstance();\n"
                          "var ticks = 0;\n"
                          "scene.schedule(function tick() { if (++ticks === 3) { scene.unschedule(tick); console.log('ready'); } }, 0);\n"
                          "function stall() {\n"
                          "  console.log('stall begins');\n"
                          "  var until = Date.now() + 3000;\n"
                          "  while (Date.now() < until || !files.isFileExist('") +
                  mark +
                  "')) {}\n"
                  "  until = Date.now() + 1000;\n"
                  "  while (Date.now() < until) {}\n"
                  "  console.log('stall ends');\n"
                  "}\n"
                  "var stalled = false;\n"
                  "var keys = cc.EventListenerKeyboard.create();\n"
                  "keys._onKeyPressed = function (code) {\n"
                  "  if (code === 65 && !stalled) { stalled = true; console.log('key 65 down'); " +
                  c.start +
                  " }\n"
                  "};\n"
                  "keys._onKeyReleased = function (code) { console.log('key ' + code + ' up'); };\n"
                  "events.addEventListenerWithSceneGraphPriority(keys, scene);\n"
                  "var mouse = cc.EventListenerMouse.create();\n"
                  "mouse.onMouseDown = function () { if (stalled) console.log('mouse down'); };\n"
                  "mouse.onMouseUp = function () { if (stalled) { console.log('mouse up'); cc.director.end(); } };\n"
                  "events.addEventListenerWithSceneGraphPriority(mouse, scene);\n");
    ClientProcess client(dir, dir / "game", {}, true);
    ASSERT_GT(client.pid(), 0);
    const std::string id =
        testshell::run("timeout 60 xdotool search --sync --onlyvisible --name '^input held$' 2>/dev/null | head -n 1");
    ASSERT_FALSE(id.empty()) << client.output();
    ASSERT_TRUE(client.waitForOutput("ready\n", 60)) << client.output();
    const std::string window = " --window " + id + " ";
    ASSERT_EQ(std::system(("timeout 20 xdotool mousemove --sync" + window + "160 120").c_str()), 0);
    ASSERT_EQ(std::system(("timeout 20 xdotool keydown" + window + "a").c_str()), 0);
    ASSERT_TRUE(client.waitForOutput("stall begins\n", 60)) << client.output();
    // Sent while the script runs: the release of the key, then a click.
    ASSERT_EQ(std::system(("timeout 20 xdotool keyup" + window + "a").c_str()), 0);
    ASSERT_EQ(std::system("timeout 20 xdotool mousedown 1 mouseup 1"), 0);
    std::ofstream(mark) << "sent\n";
    ASSERT_TRUE(client.waitForOutput("stall ends\n", 120)) << client.output();
    EXPECT_EQ(client.waitExit(60), 0) << client.output();
    const std::string out = client.output();
    const std::vector<std::size_t> at = placesOf(out, {"stall ends\n", "key 65 up\n", "mouse down\n", "mouse up\n"});
    for (std::size_t i = 1; i < at.size(); ++i) {
      ASSERT_NE(at[i], std::string::npos) << "an event sent during the stall was lost\n" << out;
      EXPECT_LT(at[i - 1], at[i]) << out;
    }
  }
}

}  // namespace
