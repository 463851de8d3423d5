// The sample game run by the real client under Xvfb, started at once in its own window and from
// the development wait screen (whose design size differs): after the deal, the engine's screen
// capture shows the table filling the window with the dealt hand's cards centred on it and the
// button's text above them, and no script failed.
#include "cc_build_paths.h"
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"
#include "runtime/listen_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Frame {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows top-down
  // The pixel at a point in GL coordinates (origin at the bottom left).
  const unsigned char* at(int x, int y) const {
    return rgb.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
  }
};

// Reads a complete PNG file; false while it is missing or not fully written.
bool readPng(const std::string& path, Frame* frame) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  frame->width = static_cast<int>(image.width);
  frame->height = static_cast<int>(image.height);
  frame->rgb.swap(pixels);
  return true;
}

// The sample's table colour and its card faces.
bool isTable(const unsigned char* p) {
  return std::abs(p[0] - 0) <= 4 && std::abs(p[1] - 96) <= 4 && std::abs(p[2] - 48) <= 4;
}
bool isCardFace(const unsigned char* p) { return p[0] > 220 && p[1] > 220 && p[2] > 220; }

// Sends one console request ("sendrequest <json>") and answers the reply frame's text, or what
// went wrong.
std::string consoleRequest(int port, const std::string& json) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "<no connection>";
  }
  timeval timeout{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const std::string line = "sendrequest " + json + "\n";
  std::string reply = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())
                          ? ""
                          : "<send failed>";
  // A frame: "\x01" LENGTH ":" TEXT.
  std::string prefix;
  char c = 0;
  while (reply.empty() && ::recv(fd, &c, 1, 0) == 1 && c != ':') prefix += c;
  if (reply.empty() && (prefix.size() < 2 || prefix[0] != '\x01')) reply = "<no frame>";
  if (reply.empty()) {
    std::string text(std::stoul(prefix.substr(1)), '\0');
    std::size_t got = 0;
    ssize_t n = 0;
    while (got < text.size() && (n = ::recv(fd, &text[got], text.size() - got, 0)) > 0)
      got += static_cast<std::size_t>(n);
    reply = got == text.size() ? text : "<cut>";
  }
  ::close(fd);
  return reply;
}

// Replaces the one occurrence of `from` in `text`; false when it is not there.
bool replaceOnce(std::string* text, const std::string& from, const std::string& to) {
  const std::size_t at = text->find(from);
  if (at == std::string::npos) return false;
  text->replace(at, from.size(), to);
  return true;
}

struct Start {
  const char* how;
  int windowWidth, windowHeight;  // the configuration's window
  bool dev;                       // started from the wait screen by the console's "start-logic"
  int width, height;              // the size the game lays its table out in (the capture's)
};

void PrintTo(const Start& start, std::ostream* out) { *out << start.how; }

class SampleGame : public ::testing::TestWithParam<Start> {};

// The game's own entry script runs unchanged; a wrapper around it asks for the capture once every
// card of the hand has reached its place in the row, and the test checks those places itself.
TEST_P(SampleGame, CaptureAfterTheDealShowsTheHandCentredOnTheTable) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  const Start& start = GetParam();
  TempDir dir;
  const std::string sample = std::string(CC_SOURCE_DIR) + "/samples/game/";
  for (const char* file : {"config.json", "main.js", "script/jsb_boot.js"})
    dir.write(std::string("game/") + file, readFile(sample + file));
  const std::string capture = dir / "table.png";
  dir.write("game/capture_main.js",
            "require('main.js');\n"
            "var captureAsked = false;\n"
            "layer.schedule(function () {\n"
            "  if (captureAsked || cards.length === 0) return;\n"
            "  for (var i = 0; i < cards.length; ++i) {\n"
            "    var p = cards[i].getPosition();\n"
            "    if (Math.abs(p.x - (handLeft + 40 * i)) > 0.5 || Math.abs(p.y - handBottom) > 0.5) return;\n"
            "  }\n"
            "  captureAsked = true;\n"
            "  new KWutil().shotScreen('" + capture + "');\n"
            "  cc.trace('capture: asked after the deal of ' + cards.length + ' cards');\n"
            "}, 0.05);\n");
  std::string config = readFile(sample + "config.json");
  ASSERT_TRUE(replaceOnce(&config, "\"entry\": \"main.js\"", "\"entry\": \"capture_main.js\""))
      << "the sample's configuration names its entry script";
  ASSERT_TRUE(replaceOnce(&config, "\"width\": 960", "\"width\": " + std::to_string(start.windowWidth)));
  ASSERT_TRUE(replaceOnce(&config, "\"height\": 640", "\"height\": " + std::to_string(start.windowHeight)));
  const int consolePort = freePort();
  ASSERT_TRUE(replaceOnce(&config, "\"consolePort\": 6050", "\"consolePort\": " + std::to_string(consolePort)));
  ASSERT_TRUE(replaceOnce(&config, "\"uploadPort\": 6060", "\"uploadPort\": " + std::to_string(freePort())));
  ASSERT_TRUE(replaceOnce(&config, "\"debugPort\": 5086", "\"debugPort\": " + std::to_string(freePort())));
  dir.write("game/config.json", config);

  ClientProcess client(dir, dir / "game", start.dev ? std::vector<std::string>{"--dev"} : std::vector<std::string>{},
                       true);
  ASSERT_GT(client.pid(), 0);
  if (start.dev) {
    ASSERT_TRUE(client.waitForOutput("Console: command channel on  127.0.0.1 : " + std::to_string(consolePort), 120))
        << client.output();
    EXPECT_EQ(consoleRequest(consolePort, R"({"cmd":"start-logic"})"), R"({"cmd":"start-logic","code":0})");
  }
  ASSERT_TRUE(client.waitForOutput("capture: asked after the deal of 17 cards", 120)) << client.output();
  Frame frame;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!readPng(capture, &frame) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(frame.width, 0) << "no capture written\n" << client.output();
  ASSERT_EQ(frame.width, start.width);
  ASSERT_EQ(frame.height, start.height);
  const int w = start.width, h = start.height, cx = w / 2, cy = h / 2;

  // The table fills the window: its corners and edges.
  for (auto [x, y] : {std::pair<int, int>{5, 5}, {w - 6, 5}, {5, h - 6}, {w - 6, h - 6}, {cx, h - 6}, {w - 6, cy}})
    EXPECT_TRUE(isTable(frame.at(x, y))) << x << "," << y;
  // Each of the 17 cards: a white face, 40 x 60, the row centred on the window from (cx - 340,
  // cy - 180), its corners inside the border white, and something drawn on it (its value) that is
  // neither face nor table.
  const int rowLeft = cx - 340, bottom = cy - 180;
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    const int left = rowLeft + 40 * i;
    EXPECT_TRUE(isCardFace(frame.at(left + 4, bottom + 4)));
    EXPECT_TRUE(isCardFace(frame.at(left + 36, bottom + 56)));
    EXPECT_FALSE(isTable(frame.at(left + 20, bottom + 30)));
    int marked = 0;
    for (int y = bottom + 30; y < bottom + 52; ++y)
      for (int x = left + 6; x < left + 34; ++x) {
        const unsigned char* p = frame.at(x, y);
        if (!isCardFace(p) && !isTable(p)) ++marked;
      }
    EXPECT_GT(marked, 5) << "the card's value is drawn on its face";
  }
  // Left and right of the row, below and above it, the table again.
  for (auto [x, y] : {std::pair<int, int>{rowLeft - 10, bottom + 30}, {rowLeft + 690, bottom + 30},
                      {cx - 180, bottom - 20}, {cx - 180, bottom + 80}})
    EXPECT_TRUE(isTable(frame.at(x, y))) << x << "," << y;
  // The "Deal again" button: its text, white on the table, in a band centred on the menu at
  // (cx, cy + 240), both sides of the centre drawn; the table around the band.
  int left = 0, right = 0;
  for (int y = cy + 220; y < cy + 260; ++y)
    for (int x = cx - 120; x < cx + 120; ++x)
      if (isCardFace(frame.at(x, y))) ++(x < cx ? left : right);
  EXPECT_GT(left, 80) << "the button's text left of its centre";
  EXPECT_GT(right, 80) << "the button's text right of its centre";
  for (auto [x, y] : {std::pair<int, int>{cx - 140, cy + 240}, {cx + 140, cy + 240}, {cx, cy + 210}, {cx, cy + 270}})
    EXPECT_TRUE(isTable(frame.at(x, y))) << x << "," << y;
  EXPECT_EQ(client.output().find("script error"), std::string::npos) << client.output();
}

// At once in the configured 960 x 640 window; under --dev from the wait screen, whose 1280 x 800
// design size the game then lays out in (the window made as large, so design units are pixels).
INSTANTIATE_TEST_SUITE_P(Starts, SampleGame,
                         ::testing::Values(Start{"at once", 960, 640, false, 960, 640},
                                           Start{"from the wait screen", 1280, 800, true, 1280, 800}),
                         [](const ::testing::TestParamInfo<Start>& info) {
                           return info.param.dev ? std::string("FromTheWaitScreen") : std::string("AtOnce");
                         });

}  // namespace
