#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base_tempdir.h"
#include "proj.linux/client_console_test_support.h"
#include "proj.linux/client_process_test_support.h"
#include "runtime/listen_test_support.h"
#include "runtime/upload_test_support.h"

namespace {

// The real client in a game folder of its own, with its own lock and data folders.
class Client : public ClientProcess {
 public:
  Client(const TempDir& dir, bool dev)
      : ClientProcess(dir, dir / "game", dev ? std::vector<std::string>{"--dev"} : std::vector<std::string>{}, false) {}
  bool waitForOutput(const std::string& text, int seconds = 60) { return ClientProcess::waitForOutput(text, seconds); }
  int waitExit(int seconds = 60) { return ClientProcess::waitExit(seconds); }
};

class DevMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(dir.path().c_str(), 0700);
    consolePort = freePort();
    uploadPort = freePort();
    debugPort = freePort();
    dir.write("game/config.json", "{\"init_cfg\":{\"name\":\"probe\",\"width\":480,\"height\":320,\"entry\":\"main.js\","
                                  "\"consolePort\":" + std::to_string(consolePort) +
                                      ",\"uploadPort\":" + std::to_string(uploadPort) +
                                      ",\"debugPort\":" + std::to_string(debugPort) + "}}");
  }
  TempDir dir;
  int consolePort = 0, uploadPort = 0, debugPort = 0;
};

TEST_F(DevMode, ToolUploadsMainStartsItAndShutsTheClientDown) {
  Client client(dir, true);
  ASSERT_GT(client.pid(), 0);
  ASSERT_TRUE(client.waitForOutput("Console: listening on  127.0.0.1 : " + std::to_string(uploadPort)))
      << client.output();
  ASSERT_TRUE(client.waitForOutput("Console: command channel on  127.0.0.1 : " + std::to_string(consolePort)));
  for (const TcpListener& listener : listenersOf(client.pid())) EXPECT_EQ(listener.address, "127.0.0.1");
  EXPECT_GE(listenersOf(client.pid()).size(), 2u);

  int upload = connectLoopback(uploadPort);
  ASSERT_GE(upload, 0);
  Chunk chunk;
  chunk.path = "main.js";
  chunk.payload = "cc.log('uploaded main ran ' + (6 * 7));";
  std::string frame = chunkFrame(chunk);
  ASSERT_TRUE(runtime::writeAll(upload, frame.data(), frame.size()));
  Result result;
  ASSERT_TRUE(readResult(upload, &result));
  EXPECT_EQ(result, (Result{"main.js", 0, 0}));

  int console = connectLoopback(consolePort);
  ASSERT_GE(console, 0);
  EXPECT_EQ(consoleRequest(console, R"({"cmd":"start-logic","seq":1})"), R"({"cmd":"start-logic","seq":1,"code":0})");
  EXPECT_TRUE(client.waitForOutput("uploaded main ran 42")) << client.output();
  EXPECT_EQ(consoleRequest(console, R"({"cmd":"getfileinfo"})"), R"({"cmd":"getfileinfo","body":{"main.js":"1700000000"},"code":0})");
  EXPECT_EQ(consoleRequest(console, R"({"cmd":"shutdownapp","seq":"end"})"), R"({"cmd":"shutdownapp","seq":"end"})");
  EXPECT_EQ(client.waitExit(), 0) << client.output();
  ::close(console);
  ::close(upload);
  // The file information was saved at shut-down.
  std::ifstream info(dir.path() + "/data/cardclient/debugruntime//fileinfo_debug.json");
  std::string text;
  std::getline(info, text);
  EXPECT_EQ(text, "{\"main.js\":\"1700000000\"}");
}

// The sample game as it ships, started both ways: without the switch at once, under --dev from the
// wait screen by the console's "start-logic". Either way its scene is the one that runs (its
// schedule ticks) and nothing complains about a scene already running.
TEST_F(DevMode, TheSampleGameRunsWithAndWithoutTheSwitch) {
  const std::string sample = std::string(CC_SOURCE_DIR) + "/samples/game/";
  for (const char* file : {"main.js", "script/jsb_boot.js"}) {
    const std::string text = readFile(sample + file);
    ASSERT_FALSE(text.empty()) << file;
    dir.write(std::string("game/") + file, text);
  }
  for (bool dev : {false, true}) {
    SCOPED_TRACE(dev ? "--dev" : "without the switch");
    Client client(dir, dev);
    ASSERT_GT(client.pid(), 0);
    if (dev) {
      ASSERT_TRUE(client.waitForOutput("Console: command channel on  127.0.0.1 : " + std::to_string(consolePort)))
          << client.output();
      int console = connectLoopback(consolePort);
      ASSERT_GE(console, 0);
      EXPECT_EQ(consoleRequest(console, R"({"cmd":"start-logic"})"), R"({"cmd":"start-logic","code":0})");
      ::close(console);
    }
    EXPECT_TRUE(client.waitForOutput("sample: tick 1")) << client.output();
    // Standard error says it, where a scene that is already running would be reported.
    EXPECT_EQ(client.errorOutput().find("already running"), std::string::npos) << client.errorOutput();
  }
}

TEST_F(DevMode, WithoutTheSwitchNothingListens) {
  dir.write("game/main.js",
            "var scene = new cc.Scene(), frames = 0;\n"
            "scene.schedule(function () { if (++frames == 30) console.log('probe: frame 30'); }, 0);\n"
            "cc.director.runWithScene(scene);\n");
  Client client(dir, false);
  ASSERT_GT(client.pid(), 0);
  // Thirty frames in, the client has long been as it stays; still nothing of it listens.
  ASSERT_TRUE(client.waitForOutput("probe: frame 30")) << client.output();
  EXPECT_TRUE(listenersOf(client.pid()).empty());
  for (int port : {consolePort, uploadPort, debugPort}) {
    int fd = connectLoopback(port, 1);
    EXPECT_LT(fd, 0) << port;
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
