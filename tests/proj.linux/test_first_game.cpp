// The README's first game, as its "A first game" section gives it: its fenced blocks written to an
// empty folder, the real client started there on an X server of its own (as it stands, and under
// --dev from the wait screen), the button clicked through the server, and the window read back
// from the server before and after: the label's text changes and no script complains. The
// README is the first game's only copy.
#include "cc_build_paths.h"
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/LoopbackSocket.h"
#include "common/ShellOutput.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"
#include "runtime/listen_test_support.h"
// Last: its macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

using testshell::run;

struct Block {
  std::string file;  // the file the block is, named in backticks on the line before it
  std::string text;
};

// The fenced blocks of the section with this heading, up to the next heading of its level or
// above; false when there is no such heading.
bool sectionBlocks(const std::string& readme, const std::string& title, std::vector<Block>* blocks) {
  std::istringstream in(readme);
  std::string line, named;
  std::size_t level = 0;
  bool inBlock = false;
  const std::regex heading("^(#+)\\s+" + title + "\\s*$");
  static const std::regex fileName("`([^`]*\\.[a-z]+)`");
  while (std::getline(in, line)) {
    if (level == 0) {
      std::smatch m;
      if (std::regex_match(line, m, heading)) level = m[1].length();
      continue;
    }
    if (inBlock) {
      if (line.rfind("```", 0) == 0) inBlock = false;
      else blocks->back().text += line + "\n";
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      blocks->push_back(Block{named, ""});
      inBlock = true;
      continue;
    }
    const std::size_t hashes = line.find_first_not_of('#');
    if (hashes > 0 && hashes != std::string::npos && hashes <= level && line[hashes] == ' ') break;
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // The last file named on the nearest text line before a block names it.
    named.clear();
    for (std::sregex_iterator it(line.begin(), line.end(), fileName), end; it != end; ++it) named = (*it)[1];
  }
  return level > 0;
}

// A window's pixels as the X server holds them, rows top-down, 0xRRGGBB.
struct Shot {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;
  unsigned long at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

bool grab(Display* display, Window window, Shot* shot) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  shot->width = attributes.width;
  shot->height = attributes.height;
  shot->pixels.resize(static_cast<std::size_t>(shot->width) * shot->height);
  for (int y = 0; y < shot->height; ++y)
    for (int x = 0; x < shot->width; ++x)
      shot->pixels[static_cast<std::size_t>(y) * shot->width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
  XDestroyImage(image);
  return true;
}

// Runs of rows that hold anything but the background (the top-left pixel's colour), each with the
// columns it covers.
struct Band {
  int top = 0, bottom = 0, left = 0, right = 0;  // inclusive
};
std::vector<Band> bands(const Shot& shot) {
  std::vector<Band> found;
  if (shot.pixels.empty()) return found;
  const unsigned long background = shot.at(0, 0);
  bool open = false;
  for (int y = 0; y < shot.height; ++y) {
    int left = -1, right = -1;
    for (int x = 0; x < shot.width; ++x)
      if (shot.at(x, y) != background) {
        if (left < 0) left = x;
        right = x;
      }
    if (left < 0) {
      open = false;
      continue;
    }
    if (!open) found.push_back(Band{y, y, left, right});
    open = true;
    Band& band = found.back();
    band.bottom = y;
    band.left = std::min(band.left, left);
    band.right = std::max(band.right, right);
  }
  return found;
}

// Pixels that differ between two shots in a run of rows; -1 when the shots' sizes differ.
int differingPixels(const Shot& a, const Shot& b, int top, int bottom) {
  if (a.width != b.width || a.height != b.height) return -1;
  int count = 0;
  for (int y = std::max(0, top); y <= bottom && y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) count += a.at(x, y) != b.at(x, y);
  return count;
}

// Grabs again until two grabs a moment apart agree (a frame being put may be read half way).
void settle(Display* display, Window window, Shot* shot) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Shot again;
    if (!grab(display, window, &again)) continue;
    if (differingPixels(*shot, again, 0, shot->height - 1) == 0) return;
    *shot = again;
  }
}

// The first request of a console connection to the client's development mode, with its reply
// frame's text; empty when the client does not answer.
// A loopback connection to the port, tried until something listens there (60 s at most), whose
// receives give up after 60 s; -1 when nothing does.
int connectWhenListening(int port) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  int fd = looptest::connectLoopback(port, 60);
  while (fd < 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fd = looptest::connectLoopback(port, 60);
  }
  return fd;
}

std::string consoleRequest(int port, const std::string& json) {
  const int fd = connectWhenListening(port);
  if (fd < 0) return "";
  const std::string line = "sendrequest " + json + "\n";
  std::string reply;
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
    // 0x01, the length in decimal, ':', the text.
    std::string prefix;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1 && c != ':') prefix += c;
    if (prefix.size() >= 2 && prefix[0] == '\x01') {
      reply.resize(std::stoul(prefix.substr(1)));
      std::size_t got = 0;
      while (got < reply.size()) {
        const ssize_t n = ::recv(fd, &reply[got], reply.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      reply.resize(got);
    }
  }
  ::close(fd);
  return reply;
}

// The README's blocks as the game folder, run by the real client: as they stand, or in
// development mode, where the game starts from the wait screen by the console's "start-logic"
// (the README's main.js begins with runWithScene, which replaces the wait screen there).
void runTheFirstGame(bool dev) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  std::vector<Block> blocks;
  ASSERT_TRUE(sectionBlocks(readFile(std::string(CC_SOURCE_DIR) + "/README.md"), "A first game", &blocks))
      << "README.md has no section headed \"A first game\" with its three files";
  TempDir dir;
  bool hasConfig = false, hasMain = false;
  for (const Block& block : blocks) {
    SCOPED_TRACE(block.file);
    ASSERT_FALSE(block.file.empty()) << "a block of the section names no file on the line before it";
    dir.write("game/" + block.file, block.text);
    hasConfig |= block.file == "config.json";
    hasMain |= block.file == "main.js";
  }
  ASSERT_TRUE(hasConfig && hasMain) << "the section gives config.json and main.js";
  std::smatch name;
  const std::string config = readFile(dir / "game/config.json");
  ASSERT_TRUE(std::regex_search(config, name, std::regex("\"name\"\\s*:\\s*\"([^\"]+)\""))) << config;

  int consolePort = 0;
  if (dev) {
    // Ports of its own, beside the README's settings, so that clients of other tests do not meet.
    consolePort = freePort();
    std::string ports = "\"consolePort\": " + std::to_string(consolePort) + ", \"uploadPort\": " +
                        std::to_string(freePort()) + ", \"debugPort\": " + std::to_string(freePort()) + ", ";
    std::string withPorts = config;
    const std::size_t init = withPorts.find('{', withPorts.find("\"init_cfg\""));
    ASSERT_NE(init, std::string::npos) << config;
    withPorts.insert(init + 1, " " + ports);
    dir.write("game/config.json", withPorts);
  }

  ClientProcess client(dir, dir / "game", dev ? std::vector<std::string>{"--dev"} : std::vector<std::string>{}, true);
  ASSERT_GT(client.pid(), 0);
  if (dev) {
    EXPECT_EQ(consoleRequest(consolePort, R"({"cmd":"start-logic"})"), R"({"cmd":"start-logic","code":0})")
        << client.output();
  }
  const std::string id = run("timeout 60 xdotool search --sync --onlyvisible --name '^" + name[1].str() +
                             "$' 2>/dev/null | head -n 1");
  ASSERT_FALSE(id.empty()) << "no window named " << name[1] << "\n" << client.output();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(ignoreXErrors);  // a window that goes away fails the grab, not the test program
  const Window window = std::stoul(id);

  // The first frames: the label above and the button below.
  Shot before;
  std::vector<Band> shown;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while ((!grab(display, window, &before) || (shown = bands(before)).size() != 2) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(shown.size(), 2u) << "the label and the button\n" << client.output();
  settle(display, window, &before);
  ASSERT_EQ(bands(before).size(), 2u);
  const Band label = shown[0], button = shown[1];

  // A real click on the button's text; again if a click was lost before the window took input.
  const std::string click = "timeout 20 xdotool mousemove --sync --window " + id + " " +
                            std::to_string((button.left + button.right) / 2) + " " +
                            std::to_string((button.top + button.bottom) / 2) + " click 1";
  Shot after;
  int changed = 0;
  for (int attempt = 0; attempt < 3 && changed == 0; ++attempt) {
    ASSERT_EQ(std::system(click.c_str()), 0);
    deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      if (grab(display, window, &after) &&
          (changed = differingPixels(before, after, label.top - 10, label.bottom + 10)) > 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (changed > 0) settle(display, window, &after);
  changed = differingPixels(before, after, label.top - 10, label.bottom + 10);
  EXPECT_GT(changed, 100) << "the label's text changed\n" << client.output();
  // The button is still there, as it was.
  EXPECT_EQ(differingPixels(before, after, button.top, button.bottom), 0);
  XCloseDisplay(display);
  for (const char* complaint : {"script error", "script file missing", "did not run", "already running"})
    EXPECT_EQ(client.output().find(complaint), std::string::npos) << client.output();
}

TEST(FirstGame, TheReadmesGameRunsAndItsButtonChangesTheLabel) { runTheFirstGame(false); }

TEST(FirstGame, TheReadmesGameRunsUnderDevFromTheWaitScreen) { runTheFirstGame(true); }

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The edit-reload loop under --dev: the README's first game, with a schedule, an action and a
// listener of its own, started by "start-logic", then edited (another label, no button) and
// reloaded by the console's "reload". The window shows the edited game alone, and from the first
// tick of the edited game on nothing of the old one runs.
TEST(FirstGame, AnEditedGameReloadedFromTheConsoleReplacesTheOldOne) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  std::vector<Block> blocks;
  ASSERT_TRUE(sectionBlocks(readFile(std::string(CC_SOURCE_DIR) + "/README.md"), "A first game", &blocks));
  TempDir dir;
  std::string main;
  for (const Block& block : blocks) {
    if (block.file == "main.js") main = block.text;
    else if (block.file != "config.json") dir.write("game/" + block.file, block.text);
  }
  ASSERT_NE(main.find("runWithScene"), std::string::npos) << main;
  const int consolePort = freePort();
  dir.write("game/config.json", "{\"init_cfg\": {\"name\": \"reloaded game\", \"width\": 480, \"height\": 320, "
                                "\"entry\": \"main.js\", \"consolePort\": " + std::to_string(consolePort) +
                                    ", \"uploadPort\": " + std::to_string(freePort()) +
                                    ", \"debugPort\": " + std::to_string(freePort()) + "}}");
  const std::string events = "var events = cc.director.getEventDispatcher();\n";
  dir.write("game/main.js",
            main + events +
                "events.addCustomListener('probe', function () { console.log('old game: listener'); });\n"
                "scene.schedule(function () { console.log('old game: tick'); events.dispatchCustomEvent('probe'); }, 0);\n"
                "label.runAction(cc.RepeatForever.create(cc.Sequence.create(cc.DelayTime.create(0.02),\n"
                "    cc.CallFunc.create(function () { console.log('old game: action'); }))));\n");
  // The edit: another text, the button and its menu gone, a tick of its own that still sends the
  // old listener's event.
  std::string edited;
  {
    std::istringstream lines(main);
    for (std::string line; std::getline(lines, line);)
      if (line.find("button") == std::string::npos && line.find("menu") == std::string::npos) edited += line + "\n";
    const std::size_t hello = edited.find("\"Hello\"");
    ASSERT_NE(hello, std::string::npos) << main;
    edited.replace(hello, 7, "\"Edited and reloaded\"");
  }
  edited += events + "scene.schedule(function () { console.log('new game: tick'); events.dispatchCustomEvent('probe'); }, 0);\n";

  ClientProcess client(dir, dir / "game", {"--dev"}, true);
  ASSERT_GT(client.pid(), 0);
  EXPECT_EQ(consoleRequest(consolePort, R"({"cmd":"start-logic"})"), R"({"cmd":"start-logic","code":0})")
      << client.output();
  const std::string id =
      run("timeout 60 xdotool search --sync --onlyvisible --name '^reloaded game$' 2>/dev/null | head -n 1");
  ASSERT_FALSE(id.empty()) << client.output();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(ignoreXErrors);
  const Window window = std::stoul(id);
  for (const char* said : {"old game: tick", "old game: listener", "old game: action"})
    ASSERT_TRUE(client.waitForOutput(said, 60)) << said << "\n" << client.output();
  // The old game: its label and its button.
  Shot before;
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while ((!grab(display, window, &before) || bands(before).size() != 2) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  settle(display, window, &before);
  ASSERT_EQ(bands(before).size(), 2u) << client.output();

  dir.write("game/main.js", edited);
  EXPECT_EQ(consoleRequest(consolePort, R"({"cmd":"reload","seq":7})"), R"({"cmd":"reload","seq":7,"code":0})")
      << client.output();
  // The edited game: one label, where the old label was drawn otherwise.
  Shot after;
  deadline = Clock::now() + std::chrono::seconds(60);
  while ((!grab(display, window, &after) || bands(after).size() != 1) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  settle(display, window, &after);
  ASSERT_EQ(bands(after).size(), 1u) << client.output();
  const Band label = bands(before)[0];
  EXPECT_GT(differingPixels(before, after, label.top, label.bottom), 100);
  XCloseDisplay(display);

  // Many ticks of the new game later, nothing of the old one has run since its first.
  deadline = Clock::now() + std::chrono::seconds(60);
  while (countOf(client.output(), "new game: tick") < 30 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string output = client.output();
  ASSERT_GE(countOf(output, "new game: tick"), 30u) << output;
  const std::size_t firstNew = output.find("new game: tick");
  EXPECT_EQ(output.find("old game:", firstNew), std::string::npos) << output.substr(firstNew);
  for (const char* complaint : {"script error", "Invalid Native Object", "already running", "did not run"})
    EXPECT_EQ(output.find(complaint), std::string::npos) << complaint << "\n" << output;

  // A reload that names the entry script answers as the console's table says, also when the
  // edited file no longer runs.
  EXPECT_EQ(consoleRequest(consolePort, R"({"cmd":"reload","modulefiles":["main.js"]})"),
            R"({"cmd":"reload","body":{},"code":0})");
  dir.write("game/main.js", "throw new Error('edited badly');\n");
  // The broken edit answers a failure, with the script and its error.
  EXPECT_EQ(consoleRequest(consolePort, R"({"cmd":"reload","modulefiles":[]})"),
            R"({"cmd":"reload","body":{"main.js":1},"code":1,"error":{"main.js":")" + (dir / "game/main.js") +
                R"(:1:7: Error: edited badly"}})");
  EXPECT_TRUE(client.waitForOutput("Error: edited badly", 30)) << client.output();
  EXPECT_FALSE(client.exited()) << client.output();
}

}  // namespace

namespace {

// The blocks of "The API in practice": the files they name on their first line ("// file: PATH")
// and, in order, the rest as main.js; with what their comments say they print.
struct ApiGame {
  std::vector<Block> files;
  std::string main;
  std::vector<std::string> prints;
};

bool apiGame(ApiGame* game) {
  std::vector<Block> blocks;
  if (!sectionBlocks(readFile(std::string(CC_SOURCE_DIR) + "/README.md"), "The API in practice", &blocks)) return false;
  static const std::regex fileLine(R"(^// file: (\S+)\n)");
  static const std::regex printsComment(R"(// prints: (.*)$)");
  for (const Block& block : blocks) {
    std::smatch file;
    if (std::regex_search(block.text, file, fileLine)) {
      game->files.push_back(Block{file[1].str(), block.text});
    } else {
      game->main += block.text;
    }
    std::istringstream lines(block.text);
    for (std::string line; std::getline(lines, line);) {
      std::smatch said;
      if (std::regex_search(line, said, printsComment)) game->prints.push_back(said[1].str());
    }
  }
  return !game->main.empty();
}

// The README's first game: the text of its file `file`, empty when the section does not give it.
std::string firstGameFile(const std::string& file) {
  std::vector<Block> blocks;
  if (!sectionBlocks(readFile(std::string(CC_SOURCE_DIR) + "/README.md"), "A first game", &blocks)) return "";
  for (const Block& block : blocks)
    if (block.file == file) return block.text;
  return "";
}

// A game folder with the first game's config.json and boot script, and the examples.
void writeApiGame(const TempDir& dir, const ApiGame& game, const std::string& config) {
  dir.write("game/config.json", config);
  dir.write("game/script/jsb_boot.js", firstGameFile("script/jsb_boot.js"));
  for (const Block& file : game.files) dir.write("game/" + file.file, file.text);
  dir.write("game/main.js", game.main);
}

}  // namespace

// The examples run as one game in the real client, with a real click and real key presses
// through the X server: every text they say they print is printed, nothing complains, and Escape
// quits the game with exit code 0.
TEST(ApiInPractice, TheReadmesExamplesDoWhatTheySay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  ApiGame game;
  ASSERT_TRUE(apiGame(&game)) << "README.md has no section headed \"The API in practice\"";
  ASSERT_GE(game.prints.size(), 10u);
  TempDir dir;
  const std::string config = firstGameFile("config.json");
  ASSERT_FALSE(config.empty()) << "README.md's first game gives no config.json";
  writeApiGame(dir, game, config);
  std::smatch name;
  ASSERT_TRUE(std::regex_search(config, name, std::regex("\"name\"\\s*:\\s*\"([^\"]+)\""))) << config;

  ClientProcess client(dir, dir / "game", {}, true);
  ASSERT_GT(client.pid(), 0);
  const std::string id = run("timeout 60 xdotool search --sync --onlyvisible --name '^" + name[1].str() +
                             "$' 2>/dev/null | head -n 1");
  ASSERT_FALSE(id.empty()) << "no window named " << name[1] << "\n" << client.output();
  // The schedules have run: frames go, and the window takes input.
  ASSERT_TRUE(client.waitForOutput("ticked 3 times", 60)) << client.output();
  auto click = [&](int x, int y) {
    return "timeout 20 xdotool mousemove --sync --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
           " click 1";
  };
  ASSERT_EQ(std::system(click(240, 260).c_str()), 0);
  EXPECT_TRUE(client.waitForOutput("touch ended", 30)) << client.output();
  ASSERT_EQ(std::system(click(240, 60).c_str()), 0);
  EXPECT_TRUE(client.waitForOutput("text field clicked", 30)) << client.output();
  ASSERT_EQ(std::system(("timeout 20 xdotool key --window " + id + " a").c_str()), 0);
  EXPECT_TRUE(client.waitForOutput("key 65 down", 30)) << client.output();
  // Every text before Escape ends the game: what an action or a timer prints comes when the game's
  // own time gets there, which a loaded machine can hold back past the clicks and keys above.
  for (const std::string& text : game.prints) EXPECT_TRUE(client.waitForOutput(text + "\n", 60)) << text;
  ASSERT_EQ(std::system(("timeout 20 xdotool key --window " + id + " Escape").c_str()), 0);
  EXPECT_EQ(client.waitExit(60), 0) << client.output();
  for (const char* complaint : {"script error", "script file missing", "did not run", "THREW"})
    EXPECT_EQ(client.output().find(complaint), std::string::npos) << client.output();
}

// The section's script/jsb_debugger.js is enough for the debugger: under --dev a client on the
// debug port gets its answers.
TEST(ApiInPractice, TheReadmesDebuggerScriptAnswersItsClient) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  ApiGame game;
  ASSERT_TRUE(apiGame(&game));
  const int debugPort = freePort();
  TempDir dir;
  writeApiGame(dir, game,
               "{\"init_cfg\": {\"name\": \"debugger\", \"consolePort\": " + std::to_string(freePort()) +
                   ", \"uploadPort\": " + std::to_string(freePort()) + ", \"debugPort\": " +
                   std::to_string(debugPort) + "}}");
  ClientProcess client(dir, dir / "game", {"--dev"}, true);
  ASSERT_GT(client.pid(), 0);
  const int fd = connectWhenListening(debugPort);
  ASSERT_GE(fd, 0) << client.output();
  const std::string hello = "hello";
  ASSERT_EQ(::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hello.size()));
  std::string got;
  char chunk[256];
  const std::string expected = "echo connected\necho hello\n";
  while (got.size() < expected.size()) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(got, expected) << client.output();
  EXPECT_EQ(client.output().find("script debugger off"), std::string::npos) << client.output();
}

// A listening socket on 127.0.0.1 at a port the system picks, which it gives; -1 when none.
int listenLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  *port = fd >= 0 ? looptest::bindLoopback(fd) : 0;
  if (*port == 0 || ::listen(fd, 1) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The messages of a developer's usual mistakes, as the README's "Script errors and other messages"
// gives them, from the real client: each row's game folder (and what the test holds while the
// client starts), and the lines its standard error and its standard output must hold.
TEST(FirstHourMessages, EachMistakeIsReportedWhereItIs) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
  enum class Hold {
    kNothing,
    kPorts,  // something else listens on the three development ports
    kLock,   // a client already runs in this session
  };
  struct Row {
    const char* label;
    std::string config;             // config.json
    std::string main;               // main.js
    std::vector<std::string> err;   // lines of standard error
    std::vector<std::string> out;   // lines of standard output
    std::vector<std::string> args = {};
    Hold hold = Hold::kNothing;
    std::vector<std::string> never = {};  // texts neither stream holds
    int exitCode = 0;
  };
  // In the texts {game} stands for the game folder, {data} for the writable folder, {run} for the
  // folder of the single-instance lock, and {console}, {upload} and {debug} for the ports.
  const std::string config = R"({"init_cfg": {"name": "messages", "width": 320, "height": 240}})";
  const std::string end = "\n";
  const std::string warning = "cardclient: config warning: {game}/config.json: ";
  // Saves a render texture under the name, with a callback, and says what the save answered.
  auto save = [](const std::string& name) {
    return "var rt = cc.RenderTexture.create(8, 8);\n"
           "console.log('saved: ' + rt.saveToFile(" + name + ", 'yes', function () { console.log('called back'); }));\n";
  };
  const std::string longName(300, 'x');
  const std::string notSaved = "cardclient: cannot save render texture ";
  const Row rows[] = {
      {"a syntax error at the end of the file", config, "var ok = 1;\nfoo(\n",
       {"cardclient: script error: {game}/main.js:3:1: SyntaxError: expected expression, got end of script"}, {}},
      {"require of a folder", config, "try { require('lib'); } catch (e) { console.log(e.message); }" + end, {},
       {"require: script file is not a regular file (a folder): lib, found as {game}/lib"}},
      {"require of a FIFO", config, "try { require('pipe.js'); } catch (e) { console.log(e.message); }" + end, {},
       {"require: script file is not a regular file (a FIFO): pipe.js, found as {game}/pipe.js"}},
      {"a second runWithScene", config,
       "cc.director.runWithScene(cc.Scene.create());\n"
       "try { cc.director.runWithScene(cc.Scene.create()); } catch (e) { console.log(e.message); }" + end,
       {}, {"runWithScene: a scene is already running; use cc.director.replaceScene(scene)"}},
      {"an unhandled rejection", config, "\n  Promise.reject(new Error('boom'));" + end,
       {"cardclient: script error: {game}/main.js:2:18: unhandled promise rejection: Error: boom"}, {}},
      {"an async function that throws after await", config,
       "async function deal() {\n  await null;\n  throw new TypeError('no cards');\n}\ndeal();" + end,
       {"cardclient: script error: {game}/main.js:3:9: unhandled promise rejection: TypeError: no cards"}, {}},
      {"a port beyond 16 bits", R"({"init_cfg": {"name": "messages", "consolePort": 70000}})", "",
       {warning + "init_cfg.consolePort ignored: 70000 is outside 1..65535; the port stays 6050"}, {}},
      {"a config.json that does not parse", "{\"init_cfg\": ", "",
       {"cardclient: config error: {game}/config.json:1:14: Invalid value. (every setting keeps its default)"},
       {"read json file {game}/config.json failed because of Invalid value."}},
      {"a misspelled section", R"({"init_cgf": {"name": "messages", "width": 320, "height": 240}})", "",
       {warning + "init_cgf ignored: unknown key; the closest known key is init_cfg"}, {}},
      {"misspelled keys", R"({"init_cfg": {"name": "messages", "entery": "main.js", "widht": 320, "height": 240}})",
       "",
       {warning + "init_cfg.entery ignored: unknown key; the closest known key is init_cfg.entry",
        warning + "init_cfg.widht ignored: unknown key; the closest known key is init_cfg.width",
        warning + "init_cfg.height ignored: the size needs init_cfg.width as well; the window stays 960x640"},
       {}},
      {"an entry script that is not there", R"({"init_cfg": {"name": "messages", "entry": "src/main.js"}})", "",
       {"cardclient: script file missing: src/main.js (init_cfg.entry in {game}/config.json; looked for "
        "{game}/src/main.js)",
        "cardclient: script \"src/main.js\" did not run"},
       {}, {}, Hold::kNothing, {}, /*exitCode=*/1},
      {"a render texture saved into a folder that does not exist", config, save("'missing/shot.png'"),
       {notSaved + "\"missing/shot.png\" (at {data}/missing/shot.png): the folder {data}/missing does not exist"},
       {"saved: false"}, {}, Hold::kNothing, {"called back"}},
      {"a render texture saved under a name too long", config, save("'" + longName + ".png'"),
       {notSaved + "\"" + longName + ".png\" (at {data}/" + longName + ".png): a part of the name is longer than 255 bytes"},
       {"saved: false"}, {}, Hold::kNothing, {"called back"}},
      {"a render texture saved under an absolute name", config, save("'{game}/shot.png'"),
       {notSaved + "\"{game}/shot.png\": an absolute name; a render texture is saved inside the writable folder {data}/"},
       {"saved: false"}, {}, Hold::kNothing, {"called back"}},
      {"a render texture saved outside the writable folder", config, save("'../shot.png'"),
       {notSaved + "\"../shot.png\" (at {data}/../shot.png): a name with a \"..\" part; a render texture is saved "
                   "inside the writable folder {data}/"},
       {"saved: false"}, {}, Hold::kNothing, {"called back"}},
      {"a render texture name with a line break", config, save("'one\\ntwo/shot.png'"),
       {notSaved + "\"one\\ntwo/shot.png\" (at {data}/one\\ntwo/shot.png): the folder {data}/one\\ntwo does "
                   "not exist"},
       {"saved: false"}, {}, Hold::kNothing, {"called back"}},
      {"development ports in use",
       R"({"init_cfg": {"name": "messages", "consolePort": {console}, "uploadPort": {upload}, "debugPort": {debug}}})",
       "",
       {"cardclient: cannot listen on 127.0.0.1:{console} (init_cfg.consolePort): Address already in use; the "
        "console command channel is off",
        "cardclient: cannot listen on 127.0.0.1:{upload} (init_cfg.uploadPort): Address already in use; the upload "
        "server is off",
        "cardclient: cannot listen on 127.0.0.1:{debug} (init_cfg.debugPort): Address already in use; the script "
        "debugger is off"},
       {}, {"--dev"}, Hold::kPorts},
      // A name is printed with its control characters escaped: no forged line, nothing for the
      // terminal to act on.
      {"an image name with a line break, a bell and an escape", config,
       "cc.Sprite.create('a\\ncardclient: script error: forged\\x07\\x1b[2J.png');" + end,
       {"cardclient: cannot load image \"a\\ncardclient: script error: forged\\x07\\x1b[2J.png\" (looked for "
        "{game}/a\\ncardclient: script error: forged\\x07\\x1b[2J.png): missing"},
       {}, {}, Hold::kNothing, {"\ncardclient: script error: forged"}},
      {"a failed image says so once", config, "cc.Sprite.create('nothere.png');" + end,
       {"cardclient: cannot load image \"nothere.png\" (looked for {game}/nothere.png): missing"}, {}, {},
       Hold::kNothing, {"TextureCache: cannot load texture"}},
      {"a sprite constructed from a missing file", config,
       "try { new cc.Sprite('res/card.png'); } catch (e) { console.log(e.message); }" + end, {},
       {"new Sprite(\"res/card.png\"): cannot load image \"res/card.png\" (looked for {game}/res/card.png): missing"}},
      {"a sprite's texture set from a missing file", config,
       "var s = new cc.Sprite(); try { s.setTexture('res/back.png'); } catch (e) { console.log(e.message); }" + end,
       {},
       {"setTexture(\"res/back.png\"): cannot load image \"res/back.png\" (looked for {game}/res/back.png): missing"}},
      // As many as the sanitizer build makes in a few seconds; a million give the same lines.
      {"many rejections left unhandled in one turn", config,
       "for (var i = 0; i < 100000; ++i) Promise.reject(new Error('r' + i));" + end,
       {"cardclient: script error: and 99990 more unhandled promise rejections in the same turn, not shown"}, {}, {},
       Hold::kNothing, {"Error: r10\n"}},
      {"a rejection whose reason is 16 MiB of text", config, "Promise.reject('x'.repeat(16 << 20));" + end,
       {"unhandled promise rejection: " + std::string(971, 'x') + "... (cut: 16777245 bytes in all)"}, {}, {},
       Hold::kNothing, {std::string(1000, 'x')}},
      {"a second start", config, "", 
       {"cardclient: a client is already running in this session (it holds the lock tarsepddz in {run}); this "
        "start ends"},
       {}, {}, Hold::kLock},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    const std::string game = dir / "game";
    int held[3] = {-1, -1, -1}, ports[3] = {0, 0, 0};
    if (row.hold == Hold::kPorts) {
      for (int i = 0; i < 3; ++i) {
        held[i] = listenLoopback(&ports[i]);
        ASSERT_GE(held[i], 0);
      }
    }
    auto place = [&](std::string text) {
      const std::pair<std::string, std::string> names[] = {
          {"{game}", game},
          {"{data}", dir / "data/cardclient"},
          {"{run}", dir.path()},
          {"{console}", std::to_string(ports[0])},
          {"{upload}", std::to_string(ports[1])},
          {"{debug}", std::to_string(ports[2])}};
      for (const auto& [name, value] : names)
        for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
      return text;
    };
    dir.write("game/config.json", place(row.config));
    // Ends the game after the first frame, whatever the entry script does.
    dir.write("game/script/jsb_boot.js", "cc.director.end();\n");
    dir.write("game/script/jsb_debugger.js", "function processInput(text) {}\n");
    dir.write("game/main.js", place(row.main));
    ASSERT_EQ(::mkdir((game + "/lib").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((game + "/pipe.js").c_str(), 0600), 0);
    // A client of another game folder in the same session, running until the end of the row.
    std::unique_ptr<ClientProcess> first;
    if (row.hold == Hold::kLock) {
      dir.write("first/config.json", R"({"init_cfg": {"name": "first"}})");
      dir.write("first/main.js", "");
      first = std::make_unique<ClientProcess>(dir, dir / "first", std::vector<std::string>{}, true);
      ASSERT_TRUE(first->waitForOutput("view \"first\"", 60)) << first->output();
    }
    ClientProcess client(dir, game, row.args, false);
    ASSERT_GT(client.pid(), 0);
    EXPECT_EQ(client.waitExit(60), row.exitCode) << client.output() << client.errorOutput();
    for (const std::string& line : row.err)
      EXPECT_NE(client.errorOutput().find(place(line) + "\n"), std::string::npos)
          << place(line) << "\n" << client.errorOutput();
    for (const std::string& line : row.out)
      EXPECT_NE(client.output().find(place(line) + "\n"), std::string::npos) << place(line) << "\n" << client.output();
    for (const std::string& text : row.never)
      EXPECT_EQ((client.output() + client.errorOutput()).find(text), std::string::npos)
          << client.output() << client.errorOutput();
    // A second start leaves before it reads anything.
    if (row.hold == Hold::kLock) {
      EXPECT_EQ(client.output(), "");
      EXPECT_FALSE(first->exited());
    }
    for (int fd : held)
      if (fd >= 0) ::close(fd);
    for (char control : {'\x07', '\x1b'})
      EXPECT_EQ((client.output() + client.errorOutput()).find(control), std::string::npos);
  }
}
