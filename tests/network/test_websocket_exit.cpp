// The real client ends, by the game's cc.director.end() or by its window being closed, while
// eight wss:// sockets wait for a TLS reply from a peer that took the connections and never
// answers: it exits cleanly every time. Its connector threads end before the exit handlers run
// (they tore the TLS library down under them), and none hands anything to the engine after it
// is gone.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "common/ShellOutput.h"
#include "network/silent_peer.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

using nettest::SilentPeer;

namespace {

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
bool askToClose(const std::string& windowId) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window window = std::stoul(windowId);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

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
    SilentPeer peer;     // the eight wss:// sockets
    SilentPeer control;  // one ws:// socket: its connection's end tells the script to end
    ASSERT_TRUE(peer.listening() && control.listening());
    TempDir dir;
    dir.write("game/config.json", R"({"init_cfg": {"name": "wsexit", "entry": "main.js"}})");
    dir.write("game/main.js",
              "var sockets = [];\n"
              "for (var i = 0; i < 8; i++) sockets.push(new WebSocket('wss://127.0.0.1:" + peer.port() + "/'));\n"
              "var control = new WebSocket('ws://127.0.0.1:" + control.port() + "/');\n"
              "control.onclose = function () { cc.director.end(); };\n");
    ClientProcess client(dir, dir / "game", {}, true);
    ASSERT_GT(client.pid(), 0);
    ASSERT_TRUE(peer.acceptAll(8)) << client.output();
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

}  // namespace
