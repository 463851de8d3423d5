// The one store of TLS authorities that the HTTP client and the WebSocket client share, through
// the real host against loopback TLS servers the test starts: a Node.js `ws` server and an
// openssl s_server, both with one self-signed certificate given through SSL_CERT_FILE. The
// thread-sanitizer build runs it too: the handshakes start at once, right after the read, and the
// tests change the variables between clients' starts (only the engine thread reads them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Certificate.h"
#include "common/FileText.h"
#include "common/LoopbackServer.h"
#include "engine/Director.h"
#include "engine/WorkerPool.h"
#include "engine/http/HttpClient.h"
#include "engine/http/HttpRequest.h"
#include "engine/http/HttpResponse.h"
#include "engine/network/TrustStore.h"
#include "manual/network/XMLHTTPRequest.h"
#include "manual/network/jsb_websocket.h"
#include "manual/xhr_test_server.h"
#include "network/network_test_support.h"
#include "platform/base_tempdir.h"

using engine2d::network::TrustStore;
using nettest::NodeServer;

namespace {

class TrustStoreTest : public NetworkTest {
 protected:
  void SetUp() override {
    registerAndStart({jsb_register_websocket_manual, jsb_register_xmlhttprequest_manual});
    ASSERT_TRUE(testcert::makeSelfSigned(dir / "cert.pem", dir / "key.pem"));
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    NetworkTest::TearDown();
    EXPECT_EQ(jsb_websocket_live_count(), 0u);
  }
  // Starts two wss:// sockets and two https:// requests in one script turn; each socket sends
  // one message and closes once its echo is back.
  void startFour(const std::string& wssPort, int httpsPort) {
    run("events = []; var sockets = [0, 1].map(function (i) {"
        "  var ws = new WebSocket('wss://127.0.0.1:" + wssPort + "/echo');"
        "  ws.onopen = function () { ws.send('hi ' + i); };"
        "  ws.onmessage = function (e) { events.push(e.data); ws.close(); };"
        "  ws.onerror = function () { events.push('ws error'); };"
        "  ws.onclose = function () { events.push('close'); };"
        "  return ws; });"
        "var requests = [0, 1].map(function () {"
        "  var x = new XMLHttpRequest();"
        "  x.onload = function () { events.push('load ' + x.status); };"
        "  x.onerror = function () { events.push('xhr error'); };"
        "  x.open('GET', 'https://127.0.0.1:" + std::to_string(httpsPort) + "/'); x.send();"
        "  return x; });");
  }
  std::string sortedEvents() { return str("events.slice().sort().join('|')"); }

  TempDir dir;
};

// The four handshakes at once, right after the store was read for a certificate no handshake has
// checked yet: each server is trusted through the one store, read once for both clients.
TEST_F(TrustStoreTest, HandshakesOfBothClientsAtOnceShareTheStoreReadOnce) {
  NodeServer wss("ws_server.js", {"tls", dir / "cert.pem", dir / "key.pem"});
  ASSERT_FALSE(wss.port().empty());
  xhrtest::TlsServer https(dir / "cert.pem", dir / "key.pem");
  ASSERT_NE(https.port(), 0);
  engine2d::network::HttpClient::destroyInstance();  // the next client starts with the variable set
  const std::size_t reads = TrustStore::readCount();
  setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  startFour(wss.port(), https.port());
  setenv("SSL_CERT_FILE", (dir / "elsewhere.pem").c_str(), 1);  // changed while the read is under way
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "6"; }, 120)) << sortedEvents();
  EXPECT_TRUE(framesUntil([&] { return str("String(events.length)") == "6" && jsb_websocket_live_count() == 0; }));
  EXPECT_EQ(sortedEvents(), "close|close|hi 0|hi 1|load 200|load 200");
  EXPECT_EQ(TrustStore::readCount(), reads + 1);
  // Clients that start later with the same variables share that store too.
  EXPECT_EQ(TrustStore::current(), TrustStore::current());
}

// Clients that start after the variables changed read the authorities anew, once, and trust
// what those name: with the test certificate gone from them, both refuse their servers.
TEST_F(TrustStoreTest, ClientsStartedAfterTheVariablesChangedReadTheAuthoritiesAnew) {
  NodeServer wss("ws_server.js", {"tls", dir / "cert.pem", dir / "key.pem"});
  ASSERT_FALSE(wss.port().empty());
  xhrtest::TlsServer https(dir / "cert.pem", dir / "key.pem");
  ASSERT_NE(https.port(), 0);
  setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  std::shared_ptr<TrustStore> trusting = TrustStore::current();
  ASSERT_NE(trusting->wait(), nullptr);
  unsetenv("SSL_CERT_FILE");
  engine2d::network::HttpClient::destroyInstance();
  const std::size_t reads = TrustStore::readCount();
  startFour(wss.port(), https.port());
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "6"; }, 120)) << sortedEvents();
  EXPECT_EQ(sortedEvents(), "close|close|ws error|ws error|xhr error|xhr error");
  EXPECT_EQ(TrustStore::readCount(), reads + 1);
  EXPECT_NE(TrustStore::current(), trusting);
}

// The short work of the pool, held at a gate: the read of the authorities waits behind it, as
// behind image decodes. Opened by the test, or by a watchdog thread after a generous deadline, so
// an engine thread that blocks on the read fails the test instead of hanging it.
class HeldPool {
 public:
  HeldPool() {
    engine2d::WorkerPool* pool = engine2d::Director::getInstance()->getWorkerPool();
    const std::size_t threads = pool->limits().threads;
    for (std::size_t i = 0; i < threads; ++i)
      _tasks.push_back(pool->post(
          [this](const engine2d::WorkerPool::Token& token) {
            std::unique_lock<std::mutex> lock(_mutex);
            ++_held;
            _changed.notify_all();
            _changed.wait(lock, [&] { return _open || token.isCancelled(); });
          },
          nullptr));
    std::unique_lock<std::mutex> lock(_mutex);
    _allHeld = _changed.wait_for(lock, std::chrono::seconds(60), [&] { return _held == threads; });
    _watchdog = std::thread([this] {
      std::unique_lock<std::mutex> lock(_mutex);
      if (!_changed.wait_for(lock, std::chrono::seconds(30), [&] { return _open; })) {
        _openedByWatchdog = true;
        _open = true;
        _changed.notify_all();
      }
    });
  }
  ~HeldPool() {
    open();
    _watchdog.join();
    for (const auto& task : _tasks) task.cancel();
  }
  bool allHeld() const { return _allHeld; }
  void open() {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = true;
    _changed.notify_all();
  }
  bool openedByWatchdog() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _openedByWatchdog;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  std::size_t _held = 0;
  bool _open = false, _openedByWatchdog = false, _allHeld = false;
  std::vector<engine2d::WorkerPool::Task> _tasks;
  std::thread _watchdog;
};

// The read waits behind other work; meanwhile the variables change and frames go on. The clients
// that started before the change get the authorities as they were at their start, without a frame
// waiting for the read; clients started after the change get the ones the variables name now.
TEST_F(TrustStoreTest, AReadHeldBehindOtherWorkTakesTheVariablesOfTheStartAndHoldsNoFrame) {
  NodeServer wss("ws_server.js", {"tls", dir / "cert.pem", dir / "key.pem"});
  ASSERT_FALSE(wss.port().empty());
  xhrtest::TlsServer https(dir / "cert.pem", dir / "key.pem");
  ASSERT_NE(https.port(), 0);
  const std::size_t reads = TrustStore::readCount();
  {
    HeldPool held;
    ASSERT_TRUE(held.allHeld());
    engine2d::network::HttpClient::destroyInstance();  // the next client starts with the variable set
    setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
    startFour(wss.port(), https.port());
    setenv("SSL_CERT_FILE", (dir / "elsewhere.pem").c_str(), 1);
    // Frames run while the read cannot: none of them waits for it (a frame that did would wait
    // for the watchdog).
    for (int frames = 0; frames < 20; ++frames) frame();
    EXPECT_FALSE(held.openedByWatchdog()) << "a frame waited for the authorities' read";
    EXPECT_EQ(str("String(events.length)"), "0");
    EXPECT_EQ(TrustStore::readCount(), reads);
    held.open();
    ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "6"; }, 120)) << sortedEvents();
  }
  EXPECT_EQ(sortedEvents(), "close|close|hi 0|hi 1|load 200|load 200");
  EXPECT_EQ(TrustStore::readCount(), reads + 1);
  // Started after the change: the file named now does not exist, so nothing is trusted.
  engine2d::network::HttpClient::destroyInstance();
  startFour(wss.port(), https.port());
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "6"; }, 120)) << sortedEvents();
  EXPECT_EQ(sortedEvents(), "close|close|ws error|ws error|xhr error|xhr error");
  EXPECT_EQ(TrustStore::readCount(), reads + 2);
}

// A file of authorities that never finishes reading (a FIFO nothing writes to): frames go on, a
// plain http:// request completes while the read is stuck, and an https:// request and a wss://
// socket each fail after the bound, the request saying which authorities could not be read and
// from where. The test lets the read end afterwards (a writer opens the FIFO and closes it).
TEST_F(TrustStoreTest, AReadThatNeverEndsHoldsOnlyTlsAndFailsItSayingWhy) {
  const std::string fifo = dir / "never.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  xhrtest::Server http;
  xhrtest::Server tlsTarget;  // serves one connection at a time: the socket's would hold the plain one
  engine2d::network::HttpClient::destroyInstance();  // the next client starts with the variable set
  setenv("SSL_CERT_FILE", fifo.c_str(), 1);
  const std::string secure = "https" + tlsTarget.url("/").substr(4);
  run("events = [];"
      "var ws = new WebSocket('wss" + tlsTarget.url("/").substr(4) + "');"
      "ws.onopen = function () { events.push('ws open'); };"
      "ws.onerror = function () { events.push('ws error'); };"
      "var x = new XMLHttpRequest();"
      "x.onload = function () { events.push('https load'); };"
      "x.onerror = function () { events.push('https error'); };"
      "x.open('GET', '" + secure + "'); x.send();"
      "var y = new XMLHttpRequest();"
      "y.onload = function () { events.push('plain ' + y.status); };"
      "y.onerror = function () { events.push('plain error'); };"
      "y.open('GET', '" + http.url("/text") + "'); y.send();");
  std::string error;
  bool done = false;
  auto* request = new engine2d::network::HttpRequest();
  request->setUrl(secure);
  request->setRequestType(engine2d::network::HttpRequest::Type::GET);
  request->setResponseCallback([&](engine2d::network::HttpClient*, engine2d::network::HttpResponse* response) {
    error = response->getErrorBuffer();
    done = true;
  });
  engine2d::network::HttpClient::getInstance()->send(request);
  request->release();
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") != "0"; })) << str("events.join('|')");
  EXPECT_EQ(str("events.join('|')"), "plain 200") << "a plain request waited for the authorities";
  ASSERT_TRUE(framesUntil([&] { return done && str("String(events.length)") == "3"; })) << str("events.join('|')");
  EXPECT_EQ(str("events.slice().sort().join('|')"), "https error|plain 200|ws error");
  EXPECT_EQ(error.rfind("the TLS authorities could not be read from " + fifo + " and the folder ", 0), 0u) << error;
  EXPECT_EQ(TrustStore::current()->isReady(), false);  // still stuck: nothing above waited for it
  // A TLS set-up off the engine thread (as a socket's) gives up by itself after the bound.
  std::atomic<bool> waited{false};
  X509_STORE* got = nullptr;
  std::thread setUp([&, store = TrustStore::current()] {
    got = store->wait();
    waited = true;
  });
  EXPECT_TRUE(framesUntil([&] { return waited.load(); }, 60)) << "the wait for the read has no bound";
  EXPECT_FALSE(TrustStore::current()->isReady());
  // The read ends: a writer comes and goes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int writer = -1;
  while ((writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(writer, 0);
  if (writer >= 0) ::close(writer);
  setUp.join();
  EXPECT_EQ(got, nullptr);
  EXPECT_TRUE(framesUntil([&] { return TrustStore::current()->isReady(); }));
}

// Reads a request's head (to the empty line) from a test server's connection.
bool readHead(int conn) {
  std::string head;
  char chunk[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{conn, POLLIN, 0};
    if (::poll(&p, 1, 30000) != 1) return false;
    const ssize_t got = ::recv(conn, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    head.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// A redirect from http:// to https:// that meets the read under way: the GET waits for the read
// and starts over once it has ended (its first hop asked again), and loads.
TEST_F(TrustStoreTest, ARedirectToHttpsDuringTheReadWaitsForItAndStartsOver) {
  xhrtest::TlsServer https(dir / "cert.pem", dir / "key.pem");
  ASSERT_NE(https.port(), 0);
  // Where the first redirect leads: a peer that sees the client come and go, sending nothing
  // (the client's TLS set-up finds no authorities yet).
  std::atomic<int> comeAndGone{0};
  looptest::AcceptLoop early([&](int conn) {
    char byte;
    pollfd p{conn, POLLIN, 0};
    while (::poll(&p, 1, 30000) == 1 && ::recv(conn, &byte, 1, 0) > 0) {
    }
    ++comeAndGone;
  });
  std::atomic<int> asked{0};
  looptest::AcceptLoop redirector([&](int conn) {
    if (!readHead(conn)) return;
    const std::string to =
        ++asked == 1 ? "https://127.0.0.1:" + std::to_string(early.port()) + "/" : https.url("/");
    const std::string answer = "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
  });
  const std::string fifo = dir / "later.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  engine2d::network::HttpClient::destroyInstance();  // the next client starts with the variable set
  setenv("SSL_CERT_FILE", fifo.c_str(), 1);
  run("events = []; var x = new XMLHttpRequest();"
      "x.onload = function () { events.push('load ' + x.status); };"
      "x.onerror = function () { events.push('error'); };"
      "x.open('GET', '" + redirector.url("/") + "'); x.send();");
  ASSERT_TRUE(framesUntil([&] { return comeAndGone.load() == 1; }));
  frame();
  EXPECT_EQ(str("events.join('|')"), "") << "the redirect did not wait for the read";
  // The read ends, with the test's certificate.
  {
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string pem = testfile::readFile(dir / "cert.pem");
    EXPECT_EQ(::write(writer, pem.data(), pem.size()), static_cast<ssize_t>(pem.size()));
    ::close(writer);
  }
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "1"; })) << str("events.join('|')");
  EXPECT_EQ(str("events.join('|')"), "load 200");
  EXPECT_EQ(asked.load(), 2);
}

// A client that fetches only http:// never reads the authorities; its first https:// request
// reads the ones the variables named as the client started, once, and is trusted through them.
TEST_F(TrustStoreTest, OnlyTheFirstTlsSetUpReadsTheAuthorities) {
  xhrtest::Server http;
  xhrtest::TlsServer https(dir / "cert.pem", dir / "key.pem");
  ASSERT_NE(https.port(), 0);
  engine2d::network::HttpClient::destroyInstance();  // the next client starts with the variable set
  const std::size_t reads = TrustStore::readCount();
  setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  auto fetch = [&](const std::string& url) {
    run("events = []; var x = new XMLHttpRequest();"
        "x.onload = function () { events.push('load ' + x.status); };"
        "x.onerror = function () { events.push('error'); };"
        "x.open('GET', '" + url + "'); x.send();");
    EXPECT_TRUE(framesUntil([&] { return str("String(events.length)") == "1"; }, 120)) << str("events.join('|')");
    return str("events.join('|')");
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(http.url("/text")), "load 200");
  EXPECT_EQ(TrustStore::readCount(), reads) << "plain http:// requests read the authorities";
  unsetenv("SSL_CERT_FILE");  // the client keeps what it read as it started
  EXPECT_EQ(fetch(https.url("/")), "load 200");
  EXPECT_EQ(fetch(https.url("/")), "load 200");
  EXPECT_EQ(TrustStore::readCount(), reads + 1);
}

// The read goes ahead of the loads queued before it: with the pool's one short-work thread held,
// a load is queued and then a client's first https:// request comes; once the thread is free, the
// read runs first.
TEST_F(TrustStoreTest, TheReadGoesAheadOfTheLoadsQueuedBeforeIt) {
  engine2d::WorkerPool* pool = engine2d::Director::getInstance()->getWorkerPool();
  const engine2d::WorkerPool::Limits limits = pool->limits();
  engine2d::WorkerPool::Limits one = limits;
  one.threads = 1;
  pool->setLimits(one);
  pool->join();  // the threads past the new bound end
  const std::size_t reads = TrustStore::readCount();
  std::atomic<std::size_t> readsSeenByTheLoad{0};
  std::atomic<bool> loaded{false};
  bool answered = false;
  {
    HeldPool held;
    ASSERT_TRUE(held.allHeld());
    ASSERT_TRUE(pool->post(
        [&](const engine2d::WorkerPool::Token&) {
          readsSeenByTheLoad = TrustStore::readCount();
          loaded = true;
        },
        nullptr));
    engine2d::network::HttpClient::destroyInstance();
    setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
    // Its first TLS set-up posts the read; nothing listens there, so it then fails.
    auto* request = new engine2d::network::HttpRequest();
    request->setUrl("https://127.0.0.1:1/");
    request->setRequestType(engine2d::network::HttpRequest::Type::GET);
    request->setResponseCallback([&](engine2d::network::HttpClient*, engine2d::network::HttpResponse*) { answered = true; });
    engine2d::network::HttpClient::getInstance()->send(request);
    request->release();
    held.open();
    EXPECT_TRUE(framesUntil([&] { return loaded.load() && answered && TrustStore::current()->isReady(); }));
    EXPECT_FALSE(held.openedByWatchdog());
  }
  pool->setLimits(limits);
  EXPECT_EQ(readsSeenByTheLoad.load(), reads + 1) << "the load queued first ran before the read";
}

}  // namespace
