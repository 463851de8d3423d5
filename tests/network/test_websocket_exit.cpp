// The real client ends, by the game's cc.director.end() or by its window being closed, while
// eight wss:// sockets wait for a TLS reply from a peer that took the connections and never
// answers: it exits cleanly every time. Its connector threads end before the exit handlers run
// (they tore the TLS library down under them), and none hands anything to the engine after it
// is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>

#include "common/ShellOutput.h"
#include "network/silent_peer.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"
// Last: its macros (Status, None) would rename what the headers above declare.
#include "proj.linux/window_close_test_support.h"

using nettest::SilentNameServer;
using nettest::SilentPeer;

namespace {

struct Ending {
  const char* name;
  bool byWindow;  // else the script ends the director
  int runs;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class WebSocketExit : public ::testing::TestWithParam<Ending> {};

TEST_P(WebSocketExit, TheClientEndsCleanlyWhileWssSocketsWaitForAReply) {
  const Ending& ending = GetParam();
  for (int run = 0; run < ending.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    SilentPeer peer;     // four of the eight wss:// sockets (one host takes only a share)
    SilentPeer peer2;    // the other four
    SilentPeer control;  // one ws:// socket: its connection's end tells the script to end
    ASSERT_TRUE(peer.listening() && peer2.listening() && control.listening());
    TempDir dir;
    dir.write("game/config.json", R"({"init_cfg": {"name": "wsexit", "entry": "main.js"}})");
    dir.write("game/main.js",
              "var sockets = [];\n"
              "for (var i = 0; i < 4; i++) sockets.push(new WebSocket('wss://127.0.0.1:" + peer.port() + "/'));\n"
              "for (var i = 0; i < 4; i++) sockets.push(new WebSocket('wss://127.0.0.1:" + peer2.port() + "/'));\n"
              "var control = new WebSocket('ws://127.0.0.1:" + control.port() + "/');\n"
              "control.onclose = function () { cc.director.end(); };\n");
    ClientProcess client(dir, dir / "game", {}, true);
    ASSERT_GT(client.pid(), 0);
    ASSERT_TRUE(peer.acceptAll(4) && peer2.acceptAll(4)) << client.output();
    ASSERT_TRUE(control.acceptAll(1)) << client.output();
    if (ending.byWindow) {
      const std::string id = testshell::run("timeout 60 xdotool search --sync --onlyvisible --name '^wsexit$' 2>/dev/null | head -n 1");
      ASSERT_FALSE(id.empty()) << client.output();
      ASSERT_TRUE(askToClose(id));
    } else {
      control.dropAll();
    }
    EXPECT_EQ(client.waitExit(60), 0) << client.output();
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, WebSocketExit,
                         ::testing::Values(Ending{"DirectorEnd", false, 5}, Ending{"WindowClosed", true, 3}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// The real client ends while eight sockets wait for name lookups that the name server never
// answers (CARDCLIENT_NAME_SERVERS points the client at a silent one): the exit does not wait for
// them, the process ends soon and lets go of its single-instance lock, and the next start runs.
TEST(WebSocketExitLookups, AnExitWithLookupsThatNeverReturnEndsSoonAndTheNextStartRuns) {
  SilentNameServer names;
  SilentPeer control;  // one ws:// socket by address: its connection's end tells the script to end
  ASSERT_TRUE(names.listening() && control.listening());
  TempDir dir;
  dir.write("game/config.json", R"({"init_cfg": {"name": "wslookups", "entry": "main.js"}})");
  dir.write("game/main.js",
            "var sockets = [];\n"
            "for (var i = 0; i < 8; i++) sockets.push(new WebSocket('ws://host' + (i % 2) + '.never-answered.test:9/'));\n"
            "var control = new WebSocket('ws://127.0.0.1:" + control.port() + "/');\n"
            "control.onclose = function () { cc.director.end(); };\n");
  dir.write("again/config.json", R"({"init_cfg": {"name": "wsagain", "entry": "main.js"}})");
  dir.write("again/main.js", "console.log('started again'); cc.director.end();\n");
  // The client copies this process's environment as it starts.
  setenv("CARDCLIENT_NAME_SERVERS", names.address().c_str(), 1);
  ClientProcess client(dir, dir / "game", {}, true);
  unsetenv("CARDCLIENT_NAME_SERVERS");
  ASSERT_GT(client.pid(), 0);
  ASSERT_TRUE(control.acceptAll(1)) << client.output();
  // Every lookup is under way: both names were asked for (A and AAAA each).
  const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (names.queries() < 4 && std::chrono::steady_clock::now() < asked)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GE(names.queries(), 4u) << client.output();
  const auto ending = std::chrono::steady_clock::now();
  control.dropAll();
  ASSERT_EQ(client.waitExit(60), 0) << client.output();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - ending).count();
  std::printf("[ exit     ] the client ended %.2f s after it was told to\n", took);
  // Far below the 20 s a connector may take on its own: the exit waited for no lookup.
  EXPECT_LT(took, 10.0) << client.output();

  ClientProcess again(dir, dir / "again", {}, true);
  ASSERT_GT(again.pid(), 0);
  EXPECT_EQ(again.waitExit(60), 0) << again.output();
  EXPECT_NE(again.output().find("started again"), std::string::npos) << again.output();
}

}  // namespace
