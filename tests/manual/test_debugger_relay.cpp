// The script debugger over loopback: a real TCP client talks to a small debugger script of our
// own through the real host, the server thread and the frame scheduler.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <js/Conversions.h>  // JS::ToString

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "manual/js_debugger.h"
#include "tests/manual/host_test_support.h"
#include "common/RealLoop.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

const char* const kDebuggerScript = R"JS(
var received = [];
var inputBytes = 0;
var busyBytes = 0;
var prepared = null;
var paused = [];
function _prepareDebugger(main) {
  prepared = main;
  var dbg = new Debugger(main);
  dbg.onDebuggerStatement = function (frame) { paused.push(frame.eval("where").return); };
}
function processInput(text) {
  if (text.charAt(0) === "b") {
    busyBytes += text.length;  // each piece takes 3 ms of script time
    var until = Date.now() + 3;
    while (Date.now() < until) {}
    return;
  }
  if (text.charAt(0) === "i") {
    inputBytes += text.length;  // bulk input is counted, not kept
    return;
  }
  received.push(text);
  if (text.indexOf("echo:") === 0) {
    _bufferWrite(text.substring(5));
  } else if (text === "nest") {
    _bufferWrite("in" + _getEventLoopNestLevel() + ";");
    var level = _enterNestedEventLoop();
    _bufferWrite("out" + level + "/" + _getEventLoopNestLevel() + ";");
  } else if (text === "exit") {
    _bufferWrite("exit" + _getEventLoopNestLevel() + ";");
    _exitNestedEventLoop();
  } else if (text.indexOf("flood:") === 0) {
    // Numbered 64 KiB pieces, so order and loss show.
    for (var i = 0, n = parseInt(text.substring(6)); i < n; i++) _bufferWrite((i + ";").padEnd(65536, "z"));
    _bufferWrite("flood done");
  } else if (text === "two") {
    _bufferWrite("a", "b");
    _bufferWrite(42);
    _bufferWrite("two done");
  }
}
)JS";

// A blocking loopback client; every read waits at most kTimeout.
class Client {
 public:
  explicit Client(int port) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return;
      ::close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Client() { close(); }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // All of it: a blocking send that a signal interrupts returns part of it.
  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads until the text received so far ends with `until`, while `pump` keeps the game going.
  std::string readUntil(const std::string& until, const std::function<void()>& pump) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (got_.size() >= until.size() && got_.compare(got_.size() - until.size(), until.size(), until) == 0)
        break;
      pump();
      // What has arrived is taken whole before the next frame: a frame per small read made a
      // flood of megabytes thousands of frames long under the sanitizers.
      pollfd p{fd_, POLLIN, 0};
      bool ended = false;
      for (int wait = 5; ::poll(&p, 1, wait) > 0; wait = 0) {
        char buf[1 << 16];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
          ended = true;
          break;
        }
        got_.append(buf, static_cast<std::size_t>(n));
        if (got_.size() >= until.size() && got_.compare(got_.size() - until.size(), until.size(), until) == 0)
          break;
      }
      if (ended) break;
    }
    std::string out;
    out.swap(got_);
    return out;
  }

 private:
  int fd_ = -1;
  std::string got_;
};

// A running host whose only search path is a fresh game folder.
class GameFolderTest : public HostTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/debugger_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    files = engine2d::FileUtils::getInstance();
    savedPaths = files->getSearchPaths();
    files->setSearchPaths({dir + "/"});
    files->purgeCachedEntries();
    HostTest::SetUp();
  }
  void TearDown() override {
    realm.reset();
    HostTest::TearDown();
    files->setSearchPaths(savedPaths);
    files->purgeCachedEntries();
    fs::remove_all(dir);
  }
  // Puts the debugger's script (kDebuggerScript) into the game folder.
  void writeDebuggerScript() {
    fs::create_directories(dir + "/script");
    std::ofstream(dir + "/script/jsb_debugger.js") << kDebuggerScript;
    files->purgeCachedEntries();
  }

  // Restarts the runtime as the client does and enters the new global.
  void restartRuntime() {
    realm.reset();
    scripthost::hooks().relaunch = [this] { core->startScriptRuntime(); };
    core->restartVM();
    scripthost::hooks().relaunch = nullptr;
    cx = core->getContext();
    ASSERT_NE(cx, nullptr);
    realm.emplace(cx, core->getGlobalObject());
  }

  std::string dir;
  engine2d::FileUtils* files = nullptr;
  std::vector<std::string> savedPaths;
};

class DebuggerTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    if (HasFatalFailure()) return;
    writeDebuggerScript();
    startDebugger();
  }
  void TearDown() override {
    client.reset();
    GameFolderTest::TearDown();
  }

  // Starts the debugger in the running context (port 0: any free loopback port) and connects.
  void startDebugger() {
    evalValue("var mainMarker = 42");
    core->startDebugger(0);
    ASSERT_NE(core->getDebugGlobal(), nullptr);
    ASSERT_NE(debuggerListenPort(), 0);
    connect();
  }
  void connect() {
    client.reset();
    client = std::make_unique<Client>(debuggerListenPort());
    ASSERT_TRUE(client->ok());
    waitForReceived(receivedCount() + 1);  // "connected"
  }

  // One frame of the game: the scheduler runs the debugger's per-frame update.
  static void frame() { engine2d::Director::getInstance()->getScheduler()->update(0.016f); }

  // Evaluates in the debug global's realm.
  std::string debugEval(const char* source) {
    JS::RootedObject debugGlobal(cx, core->getDebugGlobal());
    if (!debugGlobal) return "<no debug global>";
    JSAutoRealm debugRealm(cx, debugGlobal);
    JS::RootedValue v(cx);
    if (!eval(source, &v)) {
      JS_ClearPendingException(cx);
      return "<threw>";
    }
    JS::RootedString s(cx, JS::ToString(cx, v));
    JS::UniqueChars chars = s ? JS_EncodeStringToUTF8(cx, s) : nullptr;
    return chars ? chars.get() : "<no text>";
  }
  int receivedCount() { return std::stoi(debugEval("received.length")); }
  void waitForReceived(int count) {
    auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (receivedCount() < count && std::chrono::steady_clock::now() < deadline) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(receivedCount(), count);
  }
  std::string exchange(const std::string& message, const std::string& until) {
    EXPECT_TRUE(client->send(message));
    return client->readUntil(until, &DebuggerTest::frame);
  }

  std::unique_ptr<Client> client;
};

TEST_F(DebuggerTest, DebugGlobalIsItsOwnRealmWithDebuggerAndMainGlobal) {
  EXPECT_EQ(debugEval("typeof Debugger"), "function");
  EXPECT_EQ(debugEval("prepared.mainMarker"), "42");
  // A Debugger accepts only a global of another compartment as debuggee.
  EXPECT_EQ(debugEval("new Debugger(prepared).getDebuggees().length"), "1");
  EXPECT_EQ(debugEval("typeof _bufferWrite + typeof _enterNestedEventLoop"), "functionfunction");
  // "log" is the main global's own function.
  debugEval("log('from the debugger')");
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "from the debugger");
  // The relay functions cannot be replaced by the script; the main global has none of them.
  EXPECT_EQ(debugEval("_bufferWrite = 1; delete _exitNestedEventLoop; typeof _bufferWrite + typeof _exitNestedEventLoop"),
            "functionfunction");
  EXPECT_EQ(evalString("typeof _bufferWrite"), "undefined");
}

TEST_F(DebuggerTest, DebuggerHooksRunOnTheMainGlobalAndPromiseJobsStillRun) {
  evalValue("var where = 'in game'; var settled = 0; Promise.resolve(5).then(v => { settled = v; debugger; });");
  EXPECT_EQ(evalInt("settled"), 0);
  frame();
  EXPECT_EQ(evalInt("settled"), 5);
  EXPECT_EQ(debugEval("paused.join()"), "in game");
}

// Nothing outside the machine can attach: an address of this host other than loopback refuses.
TEST_F(DebuggerTest, ListensOnLoopbackOnly) {
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  in_addr other{};
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    other = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
    found = (ntohl(other.s_addr) >> 24) != 127;
  }
  freeifaddrs(list);
  if (!found) GTEST_SKIP() << "no address other than loopback";
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(debuggerListenPort()));
  addr.sin_addr = other;
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST_F(DebuggerTest, ConnectedComesBeforeDataAndChunksArePassedOn) {
  EXPECT_EQ(debugEval("received[received.length - 1]"), "connected");
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"hello", "hello"},
      {std::string(1024, 'x'), std::string(1024, 'x')},     // a full chunk, whole
      {std::string("abc\0def", 7), "abc"},                   // cut at its zero byte
      {std::string(1024, 'y').replace(1023, 1, 1, '\0'), std::string(1023, 'y')},
  };
  for (const Case& c : cases) {
    const int before = receivedCount();
    ASSERT_TRUE(client->send(c.bytes));
    waitForReceived(before + 1);
    EXPECT_EQ(debugEval("received[received.length - 1]"), c.expected) << c.expected.size();
  }
}

TEST_F(DebuggerTest, BufferWriteReachesTheClient) {
  EXPECT_EQ(exchange("echo:hi there", "hi there"), "hi there");
  // Two arguments send nothing; a non-string sends the empty text.
  EXPECT_EQ(exchange("two", "two done"), "two done");
}

TEST_F(DebuggerTest, NestedLoopRunsUntilExitAndExitAtLevelZeroAnswersZero) {
  EXPECT_EQ(debugEval("_exitNestedEventLoop()"), "0");
  EXPECT_EQ(debugEval("_getEventLoopNestLevel()"), "0");
  // The nested loop is entered from inside a frame and blocks it; the client, on its own thread,
  // sees the loop begin and ends it from there.
  ASSERT_TRUE(client->send("nest"));
  std::string seen;
  std::atomic<bool> done{false};
  std::thread peer([&] {
    seen = client->readUntil("in0;", [] {});
    client->send("exit");
    seen += client->readUntil("out0/0;", [] {});
    done = true;
  });
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!done && std::chrono::steady_clock::now() < deadline) frame();
  peer.join();
  EXPECT_EQ(seen, "in0;exit1;out0/0;");
  EXPECT_EQ(debugEval("_getEventLoopNestLevel()"), "0");
}

TEST_F(DebuggerTest, ReconnectingGetsConnectedAgainAndNoStaleOutput) {
  const int port = debuggerListenPort();
  client->close();
  // With no client the write is dropped, not kept for the next one.
  EXPECT_EQ(debugEval("_bufferWrite('stale'); 'ok'"), "ok");
  connect();
  EXPECT_EQ(debugEval("received[received.length - 1]"), "connected");
  EXPECT_EQ(exchange("echo:fresh", "fresh"), "fresh");
  EXPECT_EQ(debuggerListenPort(), port);
}

TEST_F(DebuggerTest, SecondStartOpensNoSecondListener) {
  const int port = debuggerListenPort();
  const int listeners = debuggerListenerCount();
  JSObject* debugGlobal = core->getDebugGlobal();
  core->startDebugger(0);
  EXPECT_EQ(core->getDebugGlobal(), debugGlobal);
  EXPECT_EQ(debuggerListenPort(), port);
  EXPECT_EQ(debuggerListenerCount(), listeners);
}

TEST_F(DebuggerTest, RestartDropsTheDebugGlobalAndAStartAfterItReusesTheServer) {
  const int port = debuggerListenPort();
  const int listeners = debuggerListenerCount();
  // Each restart comes with a run of queued input on its way, which reaches no debugger (frames
  // tick before the next start) or the next one (none do).
  for (const int framesWhileDown : {20, 0}) {
    SCOPED_TRACE(framesWhileDown);
    constexpr std::size_t kPieces = 16;  // 3 ms each: more than one frame's budget
    const std::string busy(kPieces * 1024, 'b');
    debugEval("busyBytes = 0");
    ASSERT_TRUE(client->send(busy));
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (debuggerQueuedInputBytes() < kPieces * debuggerInputCost(1024) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_GE(debuggerQueuedInputBytes(), kPieces * debuggerInputCost(1024));
    frame();
    const std::size_t busyBefore = std::stoul(debugEval("busyBytes"));
    ASSERT_GT(busyBefore, 0u);                  // a run took some
    ASSERT_GT(debuggerQueuedInputBytes(), 0u);  // and handed itself over for the rest

    restartRuntime();
    if (HasFatalFailure()) return;
    EXPECT_EQ(core->getDebugGlobal(), nullptr);
    // Input arriving while no debugger runs, and frames ticking: the replaced run loop is gone
    // from the scheduler and nothing reaches a dead global.
    ASSERT_TRUE(client->send("echo:while down"));
    for (int i = 0; i < framesWhileDown; ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    evalValue("var mainMarker = 7");
    core->startDebugger(0);
    ASSERT_NE(core->getDebugGlobal(), nullptr);
    EXPECT_EQ(debuggerListenPort(), port);
    EXPECT_EQ(debuggerListenerCount(), listeners);
    EXPECT_EQ(debugEval("prepared.mainMarker"), "7");
    // The same client is still attached and now talks to the new debugger script, which gets all
    // the input the old one left.
    EXPECT_EQ(client->readUntil("while down", &DebuggerTest::frame), "while down");
    EXPECT_EQ(busyBefore + std::stoul(debugEval("busyBytes")), busy.size());
    EXPECT_EQ(exchange("echo:after restart", "after restart"), "after restart");
  }
}

// What a client has not read waits for it, up to a bound, without holding a frame: a client that
// reads late gets every piece whole and in order; past the bound it is dropped with a log line,
// its stream ends, and the next client is served.
TEST_F(DebuggerTest, AClientThatDoesNotReadNeverHoldsAFrame) {
  // The text the debugger script's flood sends: numbered 64 KiB pieces, then "flood done". Only
  // the first `upTo` bytes are made, so the 64 MiB flood is never built whole.
  auto pieces = [](int count, std::size_t upTo) {
    std::string all;
    for (int i = 0; i < count && all.size() < upTo; ++i) {
      std::string piece = std::to_string(i) + ";";
      piece.resize(65536, 'z');
      all += piece;
    }
    all += "flood done";
    if (all.size() > upTo) all.resize(upTo);
    return all;
  };
  constexpr std::size_t kWhole = static_cast<std::size_t>(-1);
  engine2d::LogCapture log;
  // 8 MiB, far past what the socket holds, while the client reads nothing.
  int before = receivedCount();
  ASSERT_TRUE(client->send("flood:128"));
  waitForReceived(before + 1);
  EXPECT_GT(debuggerUnreadOutputBytes(), 0u);
  const std::string late = client->readUntil("flood done", &DebuggerTest::frame);
  EXPECT_TRUE(late == pieces(128, kWhole)) << late.size();
  EXPECT_EQ(debuggerUnreadOutputBytes(), 0u);
  EXPECT_EQ(log.count(), 0u) << log.text();

  // 64 MiB: the client is dropped once its unread output would pass the bound.
  before = receivedCount();
  ASSERT_TRUE(client->send("flood:1024"));
  waitForReceived(before + 1);
  EXPECT_TRUE(log.contains("Debugger: client dropped: the output it has not read would pass 16777216 bytes"))
      << log.text();
  EXPECT_EQ(debuggerUnreadOutputBytes(), 0u);
  const std::string cut = client->readUntil("<never sent>", &DebuggerTest::frame);
  EXPECT_LT(cut.size(), 1024u * 65536u);
  EXPECT_TRUE(cut == pieces(1024, cut.size())) << cut.size();
  connect();
  EXPECT_EQ(exchange("echo:next one", "next one"), "next one");
}

// Input the engine thread has not taken waits up to a bound, then the server reads no more until
// frames take some: a flooding client fills its socket, not the game's memory, and nothing of it
// is lost.
TEST_F(DebuggerTest, FloodedInputWaitsInTheSocketPastTheBound) {
  constexpr std::size_t kFlood = 4 * kDebuggerMaxQueuedInput;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    const std::string block(1u << 20, 'i');
    for (std::size_t done = 0; done < kFlood; done += block.size()) client->send(block);
    sent = true;
  });
  // No frame runs meanwhile: the queue fills to the bound and stays within it.
  std::size_t most = 0;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < deadline && !sent && most < kDebuggerMaxQueuedInput) {
    most = std::max(most, debuggerQueuedInputBytes());
    std::this_thread::yield();
  }
  EXPECT_GE(most, kDebuggerMaxQueuedInput);
  for (int i = 0; i < 1000 && !sent; ++i) {
    most = std::max(most, debuggerQueuedInputBytes());
    std::this_thread::yield();
  }
  EXPECT_LT(most, kDebuggerMaxQueuedInput + debuggerInputCost(1024));
  // Frames take it, and the rest comes in.
  while (std::chrono::steady_clock::now() < deadline + kTimeout && debugEval("inputBytes") != std::to_string(kFlood))
    frame();
  sender.join();
  EXPECT_EQ(debugEval("inputBytes"), std::to_string(kFlood));
  EXPECT_EQ(debuggerQueuedInputBytes(), 0u);
  EXPECT_EQ(exchange("echo:still here", "still here"), "still here");
}

// Many short pieces fill the queue as surely as a few long ones: this client's text is cut by a
// zero byte every four bytes, so however a read falls, what it passes on is at most three bytes;
// each piece held costs at least its queue entry, so the queue reaches the bound after a bounded
// number of pieces and the server then reads no more while no frame runs.
TEST_F(DebuggerTest, ShortPiecesAreBoundedByTheirCountToo) {
  // A small bound: at three bytes and an entry a read, 16 MiB would take half a million reads.
  constexpr std::size_t kBound = 256u << 10;
  setDebuggerMaxQueuedInput(kBound);
  struct Restore {
    ~Restore() { setDebuggerMaxQueuedInput(kDebuggerMaxQueuedInput); }
  } restore;
  std::string block;
  while (block.size() < 1024) block.append("iii\0", 4);  // counted by the script, not kept
  // One block at a time, each read whole: the pieces held are charged their entries.
  constexpr std::size_t kCounted = 256;
  for (std::size_t i = 1; i <= kCounted; ++i) {
    const std::size_t before = debuggerQueuedInputBytes();
    ASSERT_TRUE(client->send(block));
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (debuggerQueuedInputBytes() == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_GT(debuggerQueuedInputBytes(), before) << i;
  }
  EXPECT_GE(debuggerQueuedInputBytes(), kCounted * debuggerInputCost(0));

  // Then a flood, where reads need not fall on the blocks (one that starts at a zero byte passes
  // nothing on).
  std::string burst;
  for (int i = 0; i < 64; ++i) burst += block;
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop && client->send(burst)) {
    }
  });
  // No frame runs meanwhile: the queue reaches the bound and stays within it.
  std::size_t most = 0;
  const auto deadline = std::chrono::steady_clock::now() + 4 * kTimeout;
  while (std::chrono::steady_clock::now() < deadline && most < kBound) {
    most = std::max(most, debuggerQueuedInputBytes());
    std::this_thread::yield();
  }
  EXPECT_GE(most, kBound);
  for (int i = 0; i < 1000; ++i) {
    most = std::max(most, debuggerQueuedInputBytes());
    std::this_thread::yield();
  }
  EXPECT_LT(most, kBound + debuggerInputCost(1024));
  stop = true;
  ::shutdown(client->fd(), SHUT_RDWR);  // ends a send that waits for room
  sender.join();
  // Frames take it all, and the next client is served. (A message of this client could share a
  // read with the zero bytes before it, which would cut it away.)
  client->close();
  connect();
  EXPECT_EQ(debuggerQueuedInputBytes(), 0u);
  EXPECT_EQ(exchange("echo:still here", "still here"), "still here");
}

// The real run loop (no window) with a thousand pieces of input waiting, each taking 3 ms of
// script time: frames keep coming while they run, and every piece is handled.
TEST_F(DebuggerTest, QueuedInputDoesNotStopFrames) {
  constexpr std::size_t kPieces = 1000;
  const std::string piece(1024, 'b');  // no zero byte: however the reads cut it, each part starts with 'b'
  std::string all;
  for (std::size_t i = 0; i < kPieces; ++i) all += piece;
  ASSERT_TRUE(client->send(all));
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (debuggerQueuedInputBytes() < kPieces * debuggerInputCost(piece.size()) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_GE(debuggerQueuedInputBytes(), kPieces * debuggerInputCost(piece.size()));

  const std::string total = std::to_string(all.size());
  testloop::RealLoop loop([&] { return debugEval("busyBytes") == total; }, 120);
  testloop::expectFramesKeepTheirPace(loop);  // three seconds of input
  EXPECT_EQ(debugEval("busyBytes"), total);
  EXPECT_EQ(debuggerQueuedInputBytes(), 0u);
}

// The server's owner stops it: the thread is joined, the client's stream ends and the port is
// closed; a start after the next restart opens a listener again.
// The process's socket listening on the loopback port, or -1.
int listenerFor(int port) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0 && addr.sin_family == AF_INET &&
        ntohs(addr.sin_port) == port)
      return fd;
  }
  return -1;
}

// A connection to the port that is at once closed: reset (SO_LINGER 0) or closed the usual way.
void connectAndClose(int port, bool reset) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && reset) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  ::close(fd);
}

// Runs the call on a thread of its own and waits for it with a generous deadline; a call that
// does not return ends the test program, as its thread cannot be joined.
void returnsInTime(const char* what, std::function<void()> call) {
  std::packaged_task<void()> task(std::move(call));
  std::future<void> returned = task.get_future();
  std::thread thread(std::move(task));
  if (returned.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << what << " hangs";
    std::_Exit(1);
  }
  thread.join();
}

// Connections gone before the server's accept takes them change nothing: peers that reset right
// after their connect, and connections that another accepter on the same listening socket takes
// between the server's poll and its accept, so that the server finds nothing there. The next
// client is served as ever, and the stop joins the server at once.
TEST_F(DebuggerTest, AConnectionGoneBeforeItsAcceptChangesNothing) {
  const int port = debuggerListenPort();
  client.reset();
  for (int peer = 0; peer < 20; ++peer) connectAndClose(port, true);
  connect();
  if (HasFatalFailure()) return;
  EXPECT_EQ(exchange("echo:still here", "still here"), "still here");
  client.reset();

  // The listening socket does not block: an accept after the poll may find nothing.
  const int listener = listenerFor(port);
  ASSERT_GE(listener, 0);
  EXPECT_TRUE(::fcntl(listener, F_GETFL) & O_NONBLOCK);
  // The other accepter polls the same socket and takes what it can, racing the server for each
  // connection: when it wins, the server's poll has said "ready" for nothing.
  std::atomic<bool> done{false};
  std::thread accepter([&] {
    while (!done) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 5) != 1) continue;
      const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) ::close(conn);
    }
  });
  for (int round = 0; round < 30; ++round) connectAndClose(port, round % 2 == 0);
  done = true;
  connectAndClose(port, false);  // ends an accept the other accepter may be waiting in
  returnsInTime("the other accepter", [&] { accepter.join(); });
  returnsInTime("the server's stop", &stopDebuggerServer);
  EXPECT_FALSE(debuggerServerRunning());
}

TEST_F(DebuggerTest, StoppingTheServerJoinsItAndClosesItsSockets) {
  const int port = debuggerListenPort();
  const auto start = std::chrono::steady_clock::now();
  stopDebuggerServer();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(debuggerServerRunning());
  EXPECT_EQ(debuggerListenPort(), 0);
  EXPECT_EQ(client->readUntil("<never sent>", [] {}), "");
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  EXPECT_EQ(debugEval("_bufferWrite('to nobody'); 'ok'"), "ok");

  restartRuntime();
  if (HasFatalFailure()) return;
  startDebugger();
  EXPECT_TRUE(debuggerServerRunning());
  EXPECT_EQ(exchange("echo:again", "again"), "again");
}

}  // namespace

namespace {

// A game folder without the debugger's script: the debugger stays off and says why, once in the
// process however often the runtime starts it; with the script it starts as usual.
class DebuggerWithoutScript : public GameFolderTest {};

TEST_F(DebuggerWithoutScript, StaysOffAndSaysSoOnce) {
  // The listener is the process's: a debugger test run earlier in this process left it open
  // (0 and 0 when this test has the process to itself). Staying off opens none.
  const int portBefore = debuggerListenPort();
  const int listenersBefore = debuggerListenerCount();
  testing::internal::CaptureStderr();
  core->startDebugger(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cardclient: script debugger off: the game folder has no script/jsb_debugger.js\n");
  EXPECT_EQ(core->getDebugGlobal(), nullptr);
  EXPECT_EQ(debuggerListenPort(), portBefore);
  EXPECT_EQ(debuggerListenerCount(), listenersBefore);

  // Every start of a runtime starts the debugger again: no second line.
  for (int start = 0; start < 2; ++start) {
    restartRuntime();
    if (HasFatalFailure()) return;
    testing::internal::CaptureStderr();
    core->startDebugger(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(core->getDebugGlobal(), nullptr);
  }

  // The script arrives (an upload, say): the next start turns the debugger on.
  writeDebuggerScript();
  testing::internal::CaptureStderr();
  core->startDebugger(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(core->getDebugGlobal(), nullptr);
  EXPECT_NE(debuggerListenPort(), 0);
}

}  // namespace
