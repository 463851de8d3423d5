#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base_tempdir.h"
#include "runtime/listen_test_support.h"
#include "runtime/upload_test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The real client in a game folder of its own, with its own lock and data folders.
class Client {
 public:
  Client(const TempDir& dir, bool dev) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + dir.path());
    env.push_back("XDG_DATA_HOME=" + dir.path() + "/data");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const std::string binary = std::string(CC_BINARY_DIR) + "/cardclient";
    const std::string game = dir / "game";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, game.c_str());
    std::string devFlag = "--dev";
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    if (dev) argv.push_back(&devFlag[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&_pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    _out = out[0];
    ::fcntl(_out, F_SETFL, O_NONBLOCK);
  }
  ~Client() {
    if (_pid > 0 && !_exited) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) ::close(_out);
  }
  pid_t pid() const { return _pid; }
  // Waits until the output holds `text`; false at the deadline or when the client ended first.
  bool waitForOutput(const std::string& text, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      drain();
      if (_output.find(text) != std::string::npos) return true;
      if (_exited) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits for the client to end; its exit code, or -1000 when it did not end in time.
  int waitExit(int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      drain();
      if (_exited) return _exitCode;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1000;
  }
  const std::string& output() {
    drain();
    return _output;
  }

 private:
  void drain() {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(_out, buffer, sizeof buffer)) > 0) _output.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    if (!_exited && _pid > 0 && ::waitpid(_pid, &status, WNOHANG) == _pid) {
      _exited = true;
      _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
  }
  pid_t _pid = -1;
  int _out = -1;
  bool _exited = false;
  int _exitCode = -1;
  std::string _output;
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
  // Sends a console request and reads one reply frame's text.
  static std::string request(int console, const std::string& json) {
    std::string line = "sendrequest " + json + "\n";
    if (!runtime::writeAll(console, line.data(), line.size())) return "<send failed>";
    std::string prefix;
    char c;
    while (runtime::readExact(console, &c, 1) && c != ':') prefix += c;
    if (prefix.size() < 2 || prefix[0] != '\x01') return "<no frame>";
    std::string reply(std::stoul(prefix.substr(1)), '\0');
    if (!runtime::readExact(console, &reply[0], reply.size())) return "<cut>";
    return reply;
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
  EXPECT_EQ(request(console, R"({"cmd":"start-logic","seq":1})"), R"({"cmd":"start-logic","seq":1,"code":0})");
  EXPECT_TRUE(client.waitForOutput("uploaded main ran 42")) << client.output();
  EXPECT_EQ(request(console, R"({"cmd":"getfileinfo"})"), R"({"cmd":"getfileinfo","body":{"main.js":"1700000000"},"code":0})");
  EXPECT_EQ(request(console, R"({"cmd":"shutdownapp","seq":"end"})"), R"({"cmd":"shutdownapp","seq":"end"})");
  EXPECT_EQ(client.waitExit(), 0) << client.output();
  ::close(console);
  ::close(upload);
  // The file information was saved at shut-down.
  std::ifstream info(dir.path() + "/data/cardclient/debugruntime//fileinfo_debug.json");
  std::string text;
  std::getline(info, text);
  EXPECT_EQ(text, "{\"main.js\":\"1700000000\"}");
}

TEST_F(DevMode, WithoutTheSwitchNothingListens) {
  Client client(dir, false);
  ASSERT_GT(client.pid(), 0);
  ASSERT_TRUE(client.waitForOutput("view \"probe\"")) << client.output();
  // A few frames later the client runs its loop; still nothing of it listens.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(listenersOf(client.pid()).empty());
  for (int port : {consolePort, uploadPort, debugPort}) {
    int fd = connectLoopback(port, 1);
    EXPECT_LT(fd, 0) << port;
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
