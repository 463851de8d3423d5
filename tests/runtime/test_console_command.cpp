#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>  // clock_gettime
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <chrono>
#include <thread>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <js/Conversions.h>

#include "Classes/runtime/ConsoleCommand.h"
#include "Classes/runtime/FileServer.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "Classes/runtime/RuntimeConsole.h"
#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "common/RealLoop.h"
#include "platform/base_tempdir.h"
#include "runtime/upload_test_support.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

using FrameLoop = testloop::RealLoop;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game.write("config.json", "{\"init_cfg\":{\"entry\":\"main.js\"}}");
    game.write("main.js", "var starts = (typeof starts === 'number' ? starts : 0) + 1;");
    game.write("bad.js", "this is not a script");
    game.write("other.js", "var other = 1;");
    engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
    files->setDefaultResourceRootPath(game.path());
    files->setWritablePath(game.path() + "/writable/");
    RuntimeConfig::destroyInstance();
    core = ScriptingCore::getInstance();
    core->startScriptRuntime();
    // A restart starts the next runtime as the application would (there is none here).
    scripthost::hooks().relaunch = [this] { core->startScriptRuntime(); };
    channel = ConsoleCommand::instance();
    channel->start(0, 0);
    ASSERT_GT(channel->console()->port(), 0);
    ASSERT_GT(channel->fileServer()->port(), 0);
    client = connectLoopback(channel->console()->port());
    ASSERT_GE(client, 0);
  }
  void TearDown() override {
    if (client >= 0) ::close(client);
    ConsoleCommand::releaseInstance();
    FileServer::instance()->shutdown();
    FileServer::releaseInstance();
    core->shutdownScriptRuntime();
    scripthost::hooks().relaunch = nullptr;
    RuntimeConfig::destroyInstance();
  }

  // Sends one console line and runs engine frames until one whole reply frame is in; returns
  // the reply text, or "<none>" when none came within the deadline. The deadline is wide: a
  // megabyte-deep request under the thread sanitizer on a busy machine takes most of a minute.
  std::string request(const std::string& json, double seconds = 180) {
    std::string line = "sendrequest " + json + "\n";
    EXPECT_TRUE(runtime::writeAll(client, line.data(), line.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      engine2d::Director::getInstance()->getScheduler()->update(0.016f);
      char chunk[4096];
      ssize_t got = ::recv(client, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) pending.append(chunk, static_cast<std::size_t>(got));
      std::size_t colon = pending.find(':');
      if (!pending.empty() && pending[0] == '\x01' && colon != std::string::npos) {
        std::size_t length = std::stoul(pending.substr(1, colon - 1));
        if (pending.size() >= colon + 1 + length) {
          std::string reply = pending.substr(colon + 1, length);
          framesSeen.push_back(pending.substr(0, colon + 1));
          pending.erase(0, colon + 1 + length);
          return reply;
        }
      }
      if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "<none>";
  }

  int32_t globalInt(const char* name) {
    JS::RootedObject global(core->getContext(), core->getGlobalObject());
    JSAutoRealm realm(core->getContext(), global);
    JS::RootedValue value(core->getContext());
    if (!JS_GetProperty(core->getContext(), global, name, &value) || !value.isInt32()) return -1;
    return value.toInt32();
  }

  TempDir game;
  ScriptingCore* core = nullptr;
  ConsoleCommand* channel = nullptr;
  int client = -1;
  std::string pending;
  std::vector<std::string> framesSeen;
};

TEST_F(ConsoleTest, RequestsAndTheirReplyTexts) {
  struct Row {
    const char* request;
    const char* reply;
  } rows[] = {
      {R"({"cmd":"getversion","seq":1})", R"({"cmd":"getversion","seq":1,"body":{"version":"1.6"},"code":0})"},
      {R"({"seq":"s-2","cmd":"unknown"})", R"({"cmd":"unknown","seq":"s-2"})"},
      {R"({"cmd":"usewritablepath","seq":{"a":[1,2.5,null,true]}})",
       R"({"cmd":"usewritablepath","seq":{"a":[1,2.5,null,true]},"code":0})"},
      {R"({"cmd":"getEntryfile"})", R"({"cmd":"getEntryfile","body":{"entryfile":"main.js"},"code":0})"},
      {R"({"cmd":"getplatform"})", R"({"cmd":"getplatform","body":{"platform":"UNKNOW"},"code":0})"},
      {R"({"cmd":"start-logic","seq":3})", R"({"cmd":"start-logic","seq":3,"code":0})"},
      {R"({"cmd":"reload"})", R"({"cmd":"reload","code":0})"},
      {R"({"cmd":"reload","modulefiles":[]})", R"({"cmd":"reload","body":{},"code":0})"},
      {R"({"cmd":"reload","modulefiles":["bad.js",7,"other.js","missing.js"]})",
       R"({"cmd":"reload","body":{"bad.js":1,"missing.js":1},"code":0})"},
      {R"({"cmd":"reload","modulefiles":"main.js"})", R"({"cmd":"reload","body":{},"code":0})"},
      {R"({"cmd":"precompile","modulefiles":["other.js"]})", R"({"cmd":"precompile","code":0})"},
      {R"({"cmd":"clearcompile"})", R"({"cmd":"clearcompile","code":0})"},
      {R"({"cmd":"remove","files":["nothere.js"]})", R"({"cmd":"remove","body":{"nothere.js":1},"code":0})"},
      {R"({"cmd":"remove"})", R"({"cmd":"remove","code":0})"},
      {R"({"cmd":"Getversion"})", R"({"cmd":"Getversion"})"},
  };
  for (const Row& row : rows) EXPECT_EQ(request(row.request), row.reply) << row.request;
  // The last reload of the entry script started it in a new runtime, without other.js's global.
  EXPECT_EQ(globalInt("starts"), 1);
  EXPECT_EQ(globalInt("other"), -1);
}

// A reload of the entry script (by its name, its full path, or by default) reads the file as it is
// now and runs it in a new runtime; a reload of another script runs it in the runtime there is.
TEST_F(ConsoleTest, AReloadOfTheEntryScriptStartsTheEditedFileInANewRuntime) {
  EXPECT_EQ(request(R"({"cmd":"start-logic"})"), R"({"cmd":"start-logic","code":0})");
  EXPECT_EQ(request(R"({"cmd":"reload","modulefiles":["other.js"]})"), R"({"cmd":"reload","body":{},"code":0})");
  EXPECT_EQ(globalInt("other"), 1);
  EXPECT_EQ(globalInt("starts"), 1);
  game.write("main.js", "var starts = (typeof starts === 'number' ? starts : 0) + 10;");
  struct Row {
    std::string request, reply;
  } rows[] = {
      {R"({"cmd":"reload"})", R"({"cmd":"reload","code":0})"},
      {R"({"cmd":"reload","modulefiles":["main.js"]})", R"({"cmd":"reload","body":{},"code":0})"},
      {R"({"cmd":"reload","modulefiles":[")" + game.path() + R"(/main.js"]})", R"({"cmd":"reload","body":{},"code":0})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(request(row.request), row.reply) << row.request;
    EXPECT_EQ(globalInt("starts"), 10) << row.request;
    EXPECT_EQ(globalInt("other"), -1) << row.request;
  }
  // An entry script that no longer runs is named in the body, the reply's code says it failed and
  // why, and the runtime is a new one.
  game.write("main.js", "var starts = 20; throw new Error('edited badly');");
  EXPECT_EQ(request(R"({"cmd":"reload","modulefiles":[]})"),
            R"({"cmd":"reload","body":{"main.js":1},"code":1,"error":{"main.js":")" + game.path() +
                R"(/main.js:1:24: Error: edited badly"}})");
  EXPECT_EQ(globalInt("starts"), 20);
  EXPECT_EQ(request(R"({"cmd":"reload"})"),
            R"({"cmd":"reload","code":1,"error":{"main.js":")" + game.path() + R"(/main.js:1:24: Error: edited badly"}})");
}

TEST_F(ConsoleTest, RequestsThatAreNoCommandGetNoReply) {
  std::string deep(100000, '[');
  const std::string noReply[] = {"not json", "[1,2]", R"({"seq":1})", R"({"cmd":5})", "", deep, R"({"cmd":"x")"};
  for (const std::string& text : noReply) {
    std::string line = "sendrequest " + text + "\n";
    ASSERT_TRUE(runtime::writeAll(client, line.data(), line.size()));
  }
  // Requests are answered in order: the first reply is the one of the valid request.
  EXPECT_EQ(request(R"({"cmd":"getversion"})"), R"({"cmd":"getversion","body":{"version":"1.6"},"code":0})");
}

TEST_F(ConsoleTest, ADeeplyNestedSeqComesBackAsItCame) {
  auto nested = [](const std::string& open, const std::string& inner, const std::string& close, std::size_t depth) {
    std::string text;
    text.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  const std::string seqs[] = {
      nested("[", "1", "]", 1000000),
      nested("{\"a\":", "null", "}", 300000),
      nested("[{\"k\":", "[18446744073709551615,-9223372036854775808,2.5,\"s\",false,true,null,{},[]]", "}]", 3),
  };
  for (const std::string& seq : seqs) {
    const std::string expected = "{\"cmd\":\"nested\",\"seq\":" + seq + "}";
    const std::string reply = request(expected);
    EXPECT_TRUE(reply == expected) << reply.substr(0, 200);
  }
}

TEST_F(ConsoleTest, APeerThatNeverReadsIsDroppedAndOthersAreStillAnswered) {
  channel->console()->setMaxQueuedBytes(4u << 20);
  // The requests all wait before the engine thread runs: this peer is dropped for its replies.
  channel->setMaxUnreadRequestBytes(64u << 20);
  int idle = connectLoopback(channel->console()->port());
  ASSERT_GE(idle, 0);
  // Sixteen requests whose replies echo 1 MiB each; the peer never reads them.
  const std::string line = "sendrequest {\"cmd\":\"x\",\"seq\":\"" + std::string(1u << 20, 'q') + "\"}\n";
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(runtime::writeAll(idle, line.data(), line.size()));
  // The frames that run those requests go on to answer the other client.
  EXPECT_EQ(request(R"({"cmd":"getversion"})"), R"({"cmd":"getversion","body":{"version":"1.6"},"code":0})");
  // The idle peer went past the bound: after what was written before, its stream ends.
  std::size_t received = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    engine2d::Director::getInstance()->getScheduler()->update(0.016f);
    pollfd fd{idle, POLLIN, 0};
    ::poll(&fd, 1, 50);
    char chunk[65536];
    ssize_t got = ::recv(idle, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) received += static_cast<std::size_t>(got);
    else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended = true;
  }
  EXPECT_TRUE(ended);
  EXPECT_LT(received, 16 * line.size());
  ::close(idle);
}

// Peers that flood requests while the engine thread runs none: each is dropped, with a log
// line, once its waiting requests would pass the bound, and what it had waiting is let go; the
// bytes held stay within the bound meanwhile, and the other client is still answered. Requests
// with no text at all are bounded too: each still takes an entry.
struct FloodLine {
  const char* name;
  std::string line;
};
void PrintTo(const FloodLine& flood, std::ostream* out) { *out << flood.name; }
class ConsoleFloodTest : public ConsoleTest, public ::testing::WithParamInterface<FloodLine> {};

TEST_P(ConsoleFloodTest, AFloodingPeerIsDroppedAtTheBoundAndOthersAreStillServed) {
  constexpr std::size_t kBound = 256u << 10;
  channel->setMaxUnreadRequestBytes(kBound);
  engine2d::LogCapture log;
  const std::string line = GetParam().line;
  std::string burst;
  while (burst.size() < 64000) burst += line;
  constexpr int kFlooders = 4;
  std::size_t most = 0;
  for (int f = 0; f < kFlooders; ++f) {
    SCOPED_TRACE(f);
    int flooder = connectLoopback(channel->console()->port());
    ASSERT_GE(flooder, 0);
    timeval timeout{30, 0};
    ::setsockopt(flooder, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Far past the bound, unless the stream breaks first: the console closed it.
    bool broken = false;
    for (std::size_t sent = 0; !broken && sent < (64u << 20);) {
      ssize_t n = ::send(flooder, burst.data(), burst.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) broken = true;
      else sent += static_cast<std::size_t>(n);
      most = std::max(most, channel->unreadRequestBytes());
    }
    EXPECT_TRUE(broken);
    ::close(flooder);
  }
  EXPECT_LE(most, kBound);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (log.count() < kFlooders && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(log.count(), static_cast<std::size_t>(kFlooders)) << log.text();
  EXPECT_TRUE(log.contains("dropped: its requests waiting to be handled would pass 262144 bytes")) << log.text();
  EXPECT_EQ(channel->unreadRequestBytes(), 0u);  // the dropped peers' requests are gone
  EXPECT_EQ(request(R"({"cmd":"getversion"})"), R"({"cmd":"getversion","body":{"version":"1.6"},"code":0})");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleFloodTest,
    ::testing::Values(
        FloodLine{"Long", "sendrequest {\"cmd\":\"getversion\",\"seq\":\"" + std::string(1000, 'q') + "\"}\n"},
        FloodLine{"Bare", "sendrequest\n"}, FloodLine{"BareWithSpace", "sendrequest \n"}),
    [](const ::testing::TestParamInfo<FloodLine>& info) { return std::string(info.param.name); });

// The real run loop (no window) with two peers' requests waiting, each taking 3 ms (the entry
// script's own time): frames keep coming while they run, and every request is answered in order.
TEST_F(ConsoleTest, ARequestFloodDoesNotStopFrames) {
  game.write("main.js",
             "var starts = (typeof starts === 'number' ? starts : 0) + 1;"
             "var until = Date.now() + 3; while (Date.now() < until) {}");
  constexpr int kPerPeer = 1000;
  int other = connectLoopback(channel->console()->port());
  ASSERT_GE(other, 0);
  std::size_t bytes = 0;
  for (int peer : {client, other}) {
    std::string lines;
    for (int i = 0; i < kPerPeer; ++i) {
      const std::string json = "{\"cmd\":\"start-logic\",\"seq\":" + std::to_string(i) + "}";
      lines += "sendrequest " + json + "\n";
      bytes += ConsoleCommand::requestCost(json.size());
    }
    ASSERT_TRUE(runtime::writeAll(peer, lines.data(), lines.size()));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (channel->unreadRequestBytes() < bytes && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(channel->unreadRequestBytes(), bytes);

  FrameLoop loop([&] { return globalInt("starts") == 2 * kPerPeer; }, 120);
  testloop::expectFramesKeepTheirPace(loop);  // six seconds of requests
  EXPECT_EQ(globalInt("starts"), 2 * kPerPeer);
  for (int peer : {client, other}) {
    std::string expected, got;
    for (int i = 0; i < kPerPeer; ++i)
      expected += consoleReplyFrame("{\"cmd\":\"start-logic\",\"seq\":" + std::to_string(i) + ",\"code\":0}");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < until) {
      pollfd fd{peer, POLLIN, 0};
      ::poll(&fd, 1, 100);
      char chunk[65536];
      ssize_t n = ::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
      else if (n == 0) break;
    }
    EXPECT_TRUE(got == expected) << got.substr(0, 200);
  }
  ::close(other);
}

TEST_F(ConsoleTest, ReplyLengthCountsBytesOfTheUtf8Text) {
  EXPECT_EQ(request("{\"cmd\":\"\xc3\xa9t\xc3\xa9\"}"), "{\"cmd\":\"\xc3\xa9t\xc3\xa9\"}");
  ASSERT_EQ(framesSeen.size(), 1u);
  EXPECT_EQ(framesSeen[0], "\x01" "15:");  // 13 characters
}

TEST_F(ConsoleTest, FailingEntryScriptAnswersCodeOne) {
  game.write("main.js", "syntax error here (");
  EXPECT_EQ(request(R"({"cmd":"start-logic"})"), R"({"cmd":"start-logic","code":1})");
}

TEST_F(ConsoleTest, UploadedFilesAreListedAndRemovedInsideTheUploadFolderOnly) {
  FileServer* server = channel->fileServer();
  int upload = connectLoopback(server->port());
  ASSERT_GE(upload, 0);
  Chunk chunk;
  chunk.path = "src/up.js";
  chunk.payload = "var up = 1;";
  chunk.mtime = 42;
  std::string frame = chunkFrame(chunk);
  ASSERT_TRUE(runtime::writeAll(upload, frame.data(), frame.size()));
  Result result;
  ASSERT_TRUE(readResult(upload, &result));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(request(R"({"cmd":"getfileinfo"})"), R"({"cmd":"getfileinfo","body":{"src/up.js":"42"},"code":0})");

  // A file beside the upload folder that a name with ".." would reach.
  game.write("writable/keep.js", "keep");
  EXPECT_EQ(request(R"({"cmd":"remove","files":["../keep.js","/etc/hostname","src/up.js"]})"),
            R"({"cmd":"remove","body":{"../keep.js":2,"/etc/hostname":2},"code":0})");
  EXPECT_TRUE(exists(game / "writable/keep.js"));
  EXPECT_FALSE(exists(server->writePath() + "src/up.js"));
  EXPECT_EQ(request(R"({"cmd":"getfileinfo"})"), R"({"cmd":"getfileinfo","body":{},"code":0})");
  ::close(upload);
}

TEST_F(ConsoleTest, ClearCompileEmptiesTheCacheAndRepliesGoOnlyToOpenConnections) {
  core->compileScriptFile("other.js");
  ASSERT_FALSE(core->getCompiledScripts().empty());
  EXPECT_EQ(request(R"({"cmd":"clearcompile","modulefiles":[]})"), R"({"cmd":"clearcompile","code":0})");
  EXPECT_TRUE(core->getCompiledScripts().empty());

  // A request whose connection closed before its reply: the reply is dropped, nothing else breaks.
  std::string line = "sendrequest {\"cmd\":\"getversion\"}\n";
  ASSERT_TRUE(runtime::writeAll(client, line.data(), line.size()));
  ::close(client);
  client = connectLoopback(channel->console()->port());
  EXPECT_EQ(request(R"({"cmd":"getIP"})").rfind(R"({"cmd":"getIP","body":{"IP":")", 0), 0u);
}

TEST_F(ConsoleTest, APostedRequestAfterReleaseIsDropped) {
  // Queued by the console thread under the connection's own number; the channel goes before
  // the engine thread runs the queue.
  const std::string line = "sendrequest {\"cmd\":\"getversion\"}\n";
  ASSERT_TRUE(runtime::writeAll(client, line.data(), line.size()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (channel->unreadRequestBytes() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(channel->unreadRequestBytes(), 0u);
  ConsoleCommand::releaseInstance();
  engine2d::Director::getInstance()->getScheduler()->update(0.016f);  // runs the posted call: no instance
  char byte;
  EXPECT_LE(::recv(client, &byte, 1, MSG_DONTWAIT), 0);
  channel = ConsoleCommand::instance();  // for TearDown
}

// Runs engine frames until `bytes` have come in on the peer, or its stream ended; what came.
std::string readWhileFramesRun(int peer, std::size_t bytes, bool* ended = nullptr) {
  std::string got;
  if (ended) *ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got.size() < bytes && std::chrono::steady_clock::now() < deadline) {
    engine2d::Director::getInstance()->getScheduler()->update(0.016f);
    pollfd fd{peer, POLLIN, 0};
    ::poll(&fd, 1, 10);
    char chunk[65536];
    ssize_t n = ::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      if (ended) *ended = true;
      break;
    }
  }
  return got;
}

template <class Condition>
bool waitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return condition();
}

// Past the bound of open connections a peer is refused with a log line, the open ones are still
// served, and a place that a closing peer frees takes the next one.
TEST_F(ConsoleTest, ConnectionsPastTheBoundAreRefusedAndTheOthersServed) {
  RuntimeConsole* console = channel->console();
  engine2d::LogCapture log;
  std::vector<int> peers;
  for (std::size_t i = 1; i < RuntimeConsole::kDefaultMaxConnections; ++i) {
    peers.push_back(connectLoopback(console->port()));
    ASSERT_GE(peers.back(), 0);
  }
  ASSERT_TRUE(waitFor([&] { return console->connectionCount() == RuntimeConsole::kDefaultMaxConnections; }));
  int refused = connectLoopback(console->port());
  ASSERT_GE(refused, 0);
  bool ended = false;
  EXPECT_EQ(readWhileFramesRun(refused, 1, &ended), "");
  EXPECT_TRUE(ended);
  ::close(refused);
  EXPECT_TRUE(log.contains("Console: a peer was refused: 8 connections are open, the most the console takes"))
      << log.text();
  EXPECT_EQ(console->connectionCount(), RuntimeConsole::kDefaultMaxConnections);
  EXPECT_EQ(request(R"({"cmd":"getversion"})"), R"({"cmd":"getversion","body":{"version":"1.6"},"code":0})");

  ::close(peers.front());
  peers.erase(peers.begin());
  ASSERT_TRUE(waitFor([&] { return console->connectionCount() < RuntimeConsole::kDefaultMaxConnections; }));
  int next = connectLoopback(console->port());
  ASSERT_GE(next, 0);
  const std::string line = "sendrequest {\"cmd\":\"getversion\",\"seq\":1}\n";
  ASSERT_TRUE(runtime::writeAll(next, line.data(), line.size()));
  const std::string reply = consoleReplyFrame(R"({"cmd":"getversion","seq":1,"body":{"version":"1.6"},"code":0})");
  EXPECT_EQ(readWhileFramesRun(next, reply.size()), reply);
  ::close(next);
  for (int peer : peers) ::close(peer);
}

// Peers that each stay under their own bound but together would pass the bound of every
// connection's waiting requests: the one with the most waiting is dropped, with a log line, the
// bytes held never pass the bound, and the others, the small client among them, are answered.
TEST_F(ConsoleTest, RequestsOfAllConnectionsTogetherAreBounded) {
  constexpr std::size_t kOwnBound = 256u << 10, kTotalBound = 512u << 10;
  channel->setMaxUnreadRequestBytes(kOwnBound);
  channel->setMaxTotalUnreadRequestBytes(kTotalBound);
  engine2d::LogCapture log;
  const std::string small = R"({"cmd":"getversion","seq":"small"})";
  const std::string smallLine = "sendrequest " + small + "\n";
  ASSERT_TRUE(runtime::writeAll(client, smallLine.data(), smallLine.size()));
  ASSERT_TRUE(waitFor([&] { return channel->unreadRequestBytes() == ConsoleCommand::requestCost(small.size()); }));

  const std::string seq(1000, 'q');
  const std::string json = "{\"cmd\":\"getversion\",\"seq\":\"" + seq + "\"}";
  constexpr int kRequests = 200;  // about 209 KiB a peer: under its own bound
  const std::size_t cost = ConsoleCommand::requestCost(json.size());
  std::string burst;
  for (int i = 0; i < kRequests; ++i) burst += "sendrequest " + json + "\n";
  std::vector<int> peers;
  std::size_t most = 0;
  for (int f = 0; f < 3; ++f) {
    const std::size_t before = channel->unreadRequestBytes();
    peers.push_back(connectLoopback(channel->console()->port()));
    ASSERT_GE(peers.back(), 0);
    ASSERT_TRUE(runtime::writeAll(peers.back(), burst.data(), burst.size()));
    // Until all of it waits, or the third peer has pushed the first one out.
    ASSERT_TRUE(waitFor([&] {
      most = std::max(most, channel->unreadRequestBytes());
      return channel->unreadRequestBytes() == before + kRequests * cost ||
             (f == 2 && log.count() == 1 &&
              channel->unreadRequestBytes() == ConsoleCommand::requestCost(small.size()) + 2 * kRequests * cost);
    })) << f << " " << channel->unreadRequestBytes();
  }
  EXPECT_LE(most, kTotalBound);
  EXPECT_EQ(log.count(), 1u) << log.text();
  EXPECT_TRUE(log.contains("dropped: the requests of every connection waiting to be handled would pass 524288 bytes"))
      << log.text();
  bool ended = false;
  readWhileFramesRun(peers[0], 1u << 30, &ended);
  EXPECT_TRUE(ended);

  // The small request is answered first, then the two peers that stayed get every reply.
  EXPECT_EQ(request(R"({"cmd":"getversion"})"), R"({"cmd":"getversion","seq":"small","body":{"version":"1.6"},"code":0})");
  std::string replies;
  for (int i = 0; i < kRequests; ++i)
    replies += consoleReplyFrame("{\"cmd\":\"getversion\",\"seq\":\"" + seq + "\",\"body\":{\"version\":\"1.6\"},\"code\":0}");
  for (int p = 1; p < 3; ++p) EXPECT_TRUE(readWhileFramesRun(peers[p], replies.size()) == replies) << p;
  for (int peer : peers) ::close(peer);
}

TEST(RuntimeConsoleTest, RepliesWaitForAPeerThatDoesNotReadAndArriveWholeInOrder) {
  RuntimeConsole console;
  std::atomic<int> connection{0};
  console.addCommand({"hello", "", [&connection](int c, const std::string&) { connection = c; }});
  ASSERT_TRUE(console.listenOnTCP(0));
  int peer = connectLoopback(console.port());
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(runtime::writeAll(peer, "hello\n", 6));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (connection == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_NE(connection, 0);
  // Far more than the socket buffers take while the peer does not read: every send returns at
  // once, queued.
  const int kReplies = 12;
  for (int i = 0; i < kReplies; ++i) {
    const std::string reply(1u << 20, static_cast<char>('a' + i));
    EXPECT_TRUE(console.sendTo(connection, reply.data(), reply.size())) << i;
  }
  EXPECT_GT(console.queuedBytes(connection), 0u);
  std::string got;
  while (got.size() < kReplies * (1u << 20) && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{peer, POLLIN, 0};
    ::poll(&fd, 1, 100);
    char chunk[65536];
    ssize_t n = ::recv(peer, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
    else if (n == 0) break;
  }
  ASSERT_EQ(got.size(), kReplies * (1u << 20));
  for (int i = 0; i < kReplies; ++i)
    EXPECT_EQ(got.compare(i * (1u << 20), 1u << 20, std::string(1u << 20, static_cast<char>('a' + i))), 0) << i;
  EXPECT_EQ(console.queuedBytes(connection), 0u);
  EXPECT_TRUE(console.hasConnection(connection));
  ::close(peer);
  console.stop();
}

}  // namespace
