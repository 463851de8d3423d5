// The sample game run by the real client under Xvfb: after the deal, the engine's screen capture
// shows the dealt hand's cards on the green table and the button's text, and no script failed.
#include "cc_build_paths.h"
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The real client started in `folder`, its standard output and error read together.
class Client : public ClientProcess {
 public:
  Client(const TempDir& dir, const std::string& folder) : ClientProcess(dir, folder, {}, true) {}
  bool waitForOutput(const std::string& text, int seconds = 120) { return ClientProcess::waitForOutput(text, seconds); }
};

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

TEST(SampleGame, CaptureAfterTheDealShowsTheHandOnTheTable) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  TempDir dir;
  const std::string sample = std::string(CC_SOURCE_DIR) + "/samples/game/";
  for (const char* file : {"config.json", "main.js", "script/jsb_boot.js"})
    dir.write(std::string("game/") + file, readFile(sample + file));
  const std::string capture = dir / "table.png";
  // The game's own entry script runs unchanged; a wrapper around it asks for the capture once
  // every card of the hand has reached its place in the row.
  dir.write("game/capture_main.js",
            "require('main.js');\n"
            "var captureAsked = false;\n"
            "layer.schedule(function () {\n"
            "  if (captureAsked || cards.length === 0) return;\n"
            "  for (var i = 0; i < cards.length; ++i) {\n"
            "    var p = cards[i].getPosition();\n"
            "    if (Math.abs(p.x - (130 + 40 * i)) > 0.5 || Math.abs(p.y - 140) > 0.5) return;\n"
            "  }\n"
            "  captureAsked = true;\n"
            "  new KWutil().shotScreen('" + capture + "');\n"
            "  cc.trace('capture: asked after the deal of ' + cards.length + ' cards');\n"
            "}, 0.05);\n");
  std::string config = readFile(sample + "config.json");
  const std::string entry = "\"entry\": \"main.js\"";
  const std::size_t at = config.find(entry);
  ASSERT_NE(at, std::string::npos) << "the sample's configuration names its entry script";
  config.replace(at, entry.size(), "\"entry\": \"capture_main.js\"");
  dir.write("game/config.json", config);

  Client client(dir, dir / "game");
  ASSERT_GT(client.pid(), 0);
  ASSERT_TRUE(client.waitForOutput("capture: asked after the deal of 17 cards")) << client.output();
  Frame frame;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!readPng(capture, &frame) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(frame.width, 0) << "no capture written\n" << client.output();
  ASSERT_EQ(frame.width, 960);
  ASSERT_EQ(frame.height, 640);

  // The table around the hand.
  for (auto [x, y] : {std::pair<int, int>{40, 40}, {900, 60}, {40, 600}, {900, 300}})
    EXPECT_TRUE(isTable(frame.at(x, y))) << x << "," << y;
  // Each of the 17 cards: a white face, 40 x 60 from (130 + 40 i, 140), its corners inside
  // the border white, and something drawn on it (its value) that is neither face nor table.
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    const int left = 130 + 40 * i, bottom = 140;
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
  // Below and above the row, the table again.
  EXPECT_TRUE(isTable(frame.at(300, 120)));
  EXPECT_TRUE(isTable(frame.at(300, 220)));
  // The "Deal again" button: its text, white on the table, in a band centred on the menu at
  // (480, 560), both sides of the centre drawn; the table around the band.
  int left = 0, right = 0;
  for (int y = 540; y < 580; ++y)
    for (int x = 360; x < 600; ++x)
      if (isCardFace(frame.at(x, y))) ++(x < 480 ? left : right);
  EXPECT_GT(left, 80) << "the button's text left of its centre";
  EXPECT_GT(right, 80) << "the button's text right of its centre";
  for (auto [x, y] : {std::pair<int, int>{340, 560}, {620, 560}, {480, 530}, {480, 590}})
    EXPECT_TRUE(isTable(frame.at(x, y))) << x << "," << y;
  EXPECT_EQ(client.output().find("script error"), std::string::npos) << client.output();
}

}  // namespace
