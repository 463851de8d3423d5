// The script class WebSocket on the real host against a Node.js `ws` server and a raw server on
// 127.0.0.1; frames of the real director deliver the events. Every wait is bounded.
#include <gtest/gtest.h>

#include <dirent.h>
#include <netdb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "common/Certificate.h"
#include "engine/WorkerPool.h"
#include "engine/network/HostShares.h"
#include "manual/network/jsb_websocket.h"
#include "network/name_server.h"
#include "network/network_test_support.h"
#include "network/silent_peer.h"
#include "platform/base_tempdir.h"

using engine2d::network::WebSocket;
using nettest::NodeServer;
using nettest::RawWebSocketServer;
using nettest::SilentNameServer;
using nettest::SilentPeer;

namespace {

// Script helpers: every event of a socket is logged into `log` as "type[:data]".
const char* kPrelude = R"(
  var events = [];
  function show(d) {
    if (d instanceof ArrayBuffer) return 'buf[' + Array.prototype.join.call(new Uint8Array(d), ',') + ']';
    return typeof d === 'string' ? JSON.stringify(d) : String(d);
  }
  function watch(ws) {
    ws.onopen = function (e) { events.push(e.type + '@' + ws.readyState); };
    ws.onmessage = function (e) { events.push(e.type + ':' + show(e.data)); };
    ws.onerror = function (e) { events.push(e.type); };
    ws.onclose = function (e) { events.push(e.type + '@' + ws.readyState); };
    return ws;
  }
)";

class WebSocketTest : public NetworkTest {
 protected:
  void SetUp() override {
    registerAndStart({jsb_register_websocket_manual});
    run(kPrelude);
    baseRoots = scripthost::namedRootCount();
  }
  void TearDown() override {
    WebSocket::setMaxMessageSize(WebSocket::kDefaultMaxMessageSize);
    WebSocket::setIncomingQueueBounds(WebSocket::kDefaultIncomingQueueBytes, WebSocket::kDefaultIncomingQueueMessages);
    NetworkTest::TearDown();
    EXPECT_EQ(jsb_websocket_live_count(), 0u);
  }
  std::string url(NodeServer& server, const std::string& path) { return "ws://127.0.0.1:" + server.port() + path; }
  std::string logText() { return str("events.join('|')"); }
  bool logEndsWith(const std::string& tail) {
    return framesUntil([&] {
      std::string text = logText();
      return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    });
  }
  // The status of the client's close frame, read while frames run: the engine thread serves the
  // connection only then.
  int closeCodeWhileFramesRun(RawWebSocketServer& server) {
    auto code = std::async(std::launch::async, [&] { return server.readCloseCode(); });
    framesUntil([&] { return code.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return code.get();
  }
  // The server's side of the handshake while frames run: a name's lookup hands its addresses to
  // the engine thread, which lines the attempt up for its host.
  bool handshakeWhileFramesRun(RawWebSocketServer& server, int timeoutMs = 30000) {
    auto done = std::async(std::launch::async, [&] { return server.handshake(timeoutMs); });
    framesUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return done.get();
  }
  // A self-signed certificate for 127.0.0.1 and its key: cert.pem and key.pem in the folder.
  static bool makeCertificate(TempDir& dir) { return testcert::makeSelfSigned(dir / "cert.pem", dir / "key.pem"); }
  // Everything of the closed socket is gone: its proxy records, its root, its delegate.
  void expectReleased() {
    EXPECT_EQ(scripthost::namedRootCount(), baseRoots);
    EXPECT_EQ(jsb_websocket_live_count(), 0u);
  }

  std::size_t baseRoots = 0;
};

TEST_F(WebSocketTest, ProtocolsGoInTheOrderGivenAndTheUrlStaysAsPassed) {
  NodeServer server("ws_server.js");
  ASSERT_FALSE(server.port().empty());
  struct Row {
    const char* protocols;  // the second constructor argument, or null for none
    const char* header;     // Sec-WebSocket-Protocol as the server saw it
  };
  const Row rows[] = {
      {nullptr, ""},
      {"['chat', 'superchat']", "chat, superchat"},
      {"['b', 'a', 'c']", "b, a, c"},
      {"'solo'", "solo"},
      {"7", ""},
      {"[]", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.protocols ? row.protocols : "(none)");
    run("events = []; var u = '" + url(server, "/info?x=1") + "'; var ws = watch(new WebSocket(u" +
        (row.protocols ? std::string(", ") + row.protocols : "") + "));");
    ASSERT_TRUE(framesUntil([&] { return logText().find("message:") != std::string::npos; })) << logText();
    EXPECT_EQ(str("JSON.parse(JSON.parse(events[1].slice(8))).protocols"), row.header);
    EXPECT_EQ(str("JSON.parse(JSON.parse(events[1].slice(8))).path"), "/info?x=1");
    EXPECT_EQ(str("String(ws.URL === u) + ',' + JSON.stringify(ws.protocol)"), "true,\"\"");
    // Both are read-only and permanent.
    EXPECT_EQ(str("ws.URL = 'x'; delete ws.protocol; ws.URL + '|' + ws.protocol"), std::string(str("u")) + "|");
    run("ws.close();");
    ASSERT_TRUE(logEndsWith("close@3"));
  }
  expectReleased();
}

TEST_F(WebSocketTest, TextAndBinaryMessagesComeBackAsSent) {
  NodeServer server("ws_server.js");
  run("var ws = watch(new WebSocket('" + url(server, "/echo") + "')); var state0 = ws.readyState;");
  ASSERT_TRUE(logEndsWith("open@1"));
  EXPECT_EQ(str("String(state0)"), "0");
  struct Row {
    const char* data;
    const char* received;
  };
  const Row rows[] = {
      {"''", "message:\"\""},
      {"'h\\u00e9llo \\u4e16\\u754c'", "message:\"h\u00e9llo \u4e16\u754c\""},
      {"new Uint8Array([1, 2, 255]).buffer", "message:buf[1,2,255]"},
      {"new Uint8Array([9, 8, 7, 6]).subarray(1, 3)", "message:buf[8,7]"},
      {"new Uint16Array([258])", "message:buf[2,1]"},
      {"'x'.repeat(70000)", nullptr},  // a long text: compared below
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data);
    run(std::string("events = []; ws.send(") + row.data + ");");
    ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "1"; }));
    if (row.received) {
      EXPECT_EQ(logText(), row.received);
    } else {
      EXPECT_EQ(str("String(events[0] === 'message:' + JSON.stringify('x'.repeat(70000)))"), "true");
    }
  }
  // Several sends in one frame arrive in order.
  run("events = []; for (var i = 0; i < 50; i++) ws.send('m' + i);");
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "50"; }));
  EXPECT_EQ(str("events[0] + events[49]"), "message:\"m0\"message:\"m49\"");
  run("ws.close(); var closing = ws.readyState;");
  EXPECT_EQ(str("String(closing)"), "2");
  ASSERT_TRUE(logEndsWith("close@3"));
  EXPECT_TRUE(framesUntil([&] { return server.hasLine("CLOSE /echo 1000"); }));
  expectReleased();
}

TEST_F(WebSocketTest, TextIsCutAtTheFirstZeroByteAndBinaryComesWhole) {
  NodeServer server("ws_server.js");
  run("var ws = watch(new WebSocket('" + url(server, "/nul") + "'));");
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "3"; }));
  EXPECT_EQ(logText(), "open@1|message:\"ab\"|message:buf[97,0,98]");
  run("ws.close();");
  ASSERT_TRUE(logEndsWith("close@3"));
}

TEST_F(WebSocketTest, MessagesOverTheBoundCloseWith1009) {
  NodeServer server("ws_server.js");
  WebSocket::setMaxMessageSize(64 * 1024);
  struct Row {
    int size;
    const char* log;
    const char* serverLine;
  };
  const Row rows[] = {
      {64 * 1024, "open@1|message:65536", nullptr},
      {64 * 1024 + 1, "open@1|error|close@3", "CLOSE /size 1009"},
      {8 << 20, "open@1|error|close@3", "CLOSE /size 1009"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    run("events = []; var ws = new WebSocket('" + url(server, "/size?n=" + std::to_string(row.size)) +
        "'); watch(ws); ws.onmessage = function (e) { events.push('message:' + e.data.byteLength); };");
    ASSERT_TRUE(logEndsWith(row.serverLine ? "close@3" : "message:65536")) << logText();
    EXPECT_EQ(logText(), row.log);
    if (row.serverLine) EXPECT_TRUE(framesUntil([&] { return server.hasLine(row.serverLine); }));
    else run("ws.close();");
    ASSERT_TRUE(logEndsWith("close@3"));
  }
  expectReleased();
}

TEST_F(WebSocketTest, AFloodingPeerIsHeldBackAndEveryMessageArrivesInOrder) {
  const std::size_t bound = 1u << 20;
  WebSocket::setIncomingQueueBounds(bound, 4096);
  struct Row {
    int count;
    int size;
  };
  // 64 MiB each: far more than the queue and the connection's buffers hold together.
  const Row rows[] = {{4096, 16 * 1024}, {256, 256 * 1024}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    NodeServer server("ws_server.js");  // its own, so its lines are this row's
    const std::string path = "/flood?n=" + std::to_string(row.count) + "&size=" + std::to_string(row.size);
    run("events = []; var next = 0, wrong = 0;"
        "var ws = watch(new WebSocket('" + url(server, path) + "'));"
        "ws.onmessage = function (e) {"
        "  if (parseInt(e.data, 10) !== next || e.data.length !== " + std::to_string(row.size) + ") wrong++;"
        "  next++;"
        "};");
    ASSERT_TRUE(logEndsWith("open@1"));
    // No frames run: the engine thread takes nothing, and the peer must come to a halt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!server.hasLine("FLOOD HELD /flood") && !server.hasLine("FLOOD DONE /flood") &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(server.hasLine("FLOOD HELD /flood"));
    EXPECT_FALSE(server.hasLine("FLOOD DONE /flood"));
    std::size_t most = WebSocket::queuedIncomingBytes();
    EXPECT_LE(most, bound + row.size);
    // Frames deliver it all, in order, the queue staying within its bound meanwhile; however slowly
    // a loaded machine delivers, as long as messages keep coming.
    const std::string all = std::to_string(row.count);
    ASSERT_TRUE(framesWhileProgressing(
        [&] {
          most = std::max(most, WebSocket::queuedIncomingBytes());
          return str("String(next)") == all;
        },
        [&] { return str("String(next)"); }))
        << str("String(next)");
    EXPECT_EQ(str("String(wrong)"), "0");
    EXPECT_LE(most, bound + row.size);
    // The server says so after its last send, which the client may have read first.
    EXPECT_TRUE(framesUntil([&] { return server.hasLine("FLOOD DONE /flood"); }));
    run("ws.close();");
    ASSERT_TRUE(logEndsWith("close@3"));
    EXPECT_EQ(WebSocket::queuedIncomingBytes(), 0u);
  }
  expectReleased();
}

// A flood that waits whole in the socket's queue before the real loop starts, with an onmessage
// that takes 3 ms: every message arrives in order, and frames keep coming meanwhile (the old
// drain handed all of it over as one job: six seconds without a frame).
TEST_F(WebSocketTest, AFloodWithASlowHandlerArrivesInOrderWhileFramesGoOn) {
  constexpr int kMessages = 2000;
  NodeServer server("ws_server.js");
  run("events = []; var next = 0, wrong = 0;"
      "var ws = watch(new WebSocket('" + url(server, "/flood?n=" + std::to_string(kMessages) + "&size=64") + "'));"
      "ws.onmessage = function (e) {"
      "  if (parseInt(e.data, 10) !== next) wrong++;"
      "  next++;"
      "  var until = Date.now() + 3;"
      "  while (Date.now() < until) {}"
      "};");
  ASSERT_TRUE(logEndsWith("open@1"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!server.hasLine("FLOOD DONE /flood") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(server.hasLine("FLOOD DONE /flood"));
  nettest::RealLoop loop([&] { return str("String(next)") == std::to_string(kMessages); }, 120);
  testloop::expectFramesKeepTheirPace(loop);  // six seconds of handlers
  EXPECT_EQ(str("String(next)"), std::to_string(kMessages));
  EXPECT_EQ(str("String(wrong)"), "0");
  run("ws.close();");
  ASSERT_TRUE(logEndsWith("close@3"));
  expectReleased();
}

TEST_F(WebSocketTest, AFrameAnnouncingTooMuchIsRefusedBeforeItsPayloadArrives) {
  WebSocket::setMaxMessageSize(1 << 20);
  RawWebSocketServer server;
  run("var ws = watch(new WebSocket('ws://127.0.0.1:" + server.port() + "/'));");
  ASSERT_TRUE(server.handshake());
  ASSERT_TRUE(logEndsWith("open@1"));
  // A binary frame header announcing 1 GiB, and only 16 KiB of it.
  std::vector<uint8_t> head{0x82, 127, 0, 0, 0, 0, 0x40, 0, 0, 0};
  head.resize(head.size() + 16 * 1024, 'a');
  ASSERT_TRUE(server.sendBytes(head));
  EXPECT_EQ(closeCodeWhileFramesRun(server), 1009);
  server.closeConnection();
  ASSERT_TRUE(logEndsWith("error|close@3"));
  expectReleased();
}

TEST_F(WebSocketTest, FragmentsTogetherOverTheBoundAreRefused) {
  WebSocket::setMaxMessageSize(1 << 20);
  RawWebSocketServer server;
  run("var ws = watch(new WebSocket('ws://127.0.0.1:" + server.port() + "/'));");
  ASSERT_TRUE(server.handshake());
  ASSERT_TRUE(logEndsWith("open@1"));
  // One whole fragmented message under the bound, then one that passes it in its second part.
  const std::string part(600 * 1024, 'f');
  ASSERT_TRUE(server.sendBytes(RawWebSocketServer::frame(0x01, part.substr(0, 300 * 1024))));
  ASSERT_TRUE(server.sendBytes(RawWebSocketServer::frame(0x80, part.substr(0, 300 * 1024))));
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "2"; }));
  EXPECT_EQ(str("String(events[1] === 'message:' + JSON.stringify('f'.repeat(600 * 1024)))"), "true");
  ASSERT_TRUE(server.sendBytes(RawWebSocketServer::frame(0x01, part)));
  ASSERT_TRUE(server.sendBytes(RawWebSocketServer::frame(0x80, part)));
  EXPECT_EQ(closeCodeWhileFramesRun(server), 1009);
  server.closeConnection();
  ASSERT_TRUE(logEndsWith("error|close@3"));
  EXPECT_EQ(str("String(events.length)"), "4");
  expectReleased();
}

// A socket that has closed is what a browser's closed socket is: close and send do nothing and
// readyState answers CLOSED (3); objects that never had a socket are refused.
TEST_F(WebSocketTest, CallsAfterTheCloseDoWhatABrowserDoes) {
  NodeServer server("ws_server.js");
  run("var ws = watch(new WebSocket('" + url(server, "/bye") + "'));");
  ASSERT_TRUE(logEndsWith("open@1|close@3"));
  expectReleased();
  const struct {
    const char* call;
    const char* value;
  } calls[] = {{"ws.send('x')", "undefined"},
               {"ws.send(new Uint8Array([1, 2]))", "undefined"},
               {"ws.close()", "undefined"},
               {"ws.readyState", "3"},
               {"Object.getOwnPropertyDescriptor(WebSocket.prototype, 'readyState').get.call(ws)", "3"}};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.call);
    EXPECT_EQ(raised(call.call), "no error");
    EXPECT_EQ(str(std::string("String(") + call.call + ")"), call.value);
  }
  EXPECT_EQ(logText(), "open@1|close@3");  // and nothing more is fired
  // Objects that never had a socket are refused.
  EXPECT_EQ(raised("WebSocket.prototype.send.call({}, 'x')"), "Invalid Native Object");
  EXPECT_EQ(raised("WebSocket.prototype.close.call({})"), "Invalid Native Object");
  EXPECT_EQ(raised("WebSocket.prototype.readyState"), "Invalid Native Object");
  fullGC();
}

// As in a browser, closing a socket that is closed does nothing inside its own close handler,
// whichever way the socket came to close, and also from its error handler before that.
TEST_F(WebSocketTest, ClosingInsideItsOwnCloseHandlerDoesNothing) {
  NodeServer server("ws_server.js");
  struct Case {
    std::string what;
    std::string url;
    std::string onopen;  // run in the open handler
    std::string log;
  } cases[] = {
      {"the server closed", url(server, "/bye"), "", "open@1|close@3|closed again@3"},
      {"the script closed", url(server, "/echo"), "ws.close();", "open@1|close@3|closed again@3"},
      {"the connection failed", "ws://127.0.0.1:" + nettest::closedPort() + "/", "",
       "error|error closed@2|close@3|closed again@3"},
      {"a refused URL", "http://127.0.0.1/", "", "error|error closed@2|close@3|closed again@3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run("events = []; var ws = new WebSocket('" + c.url + "');"
        "ws.onopen = function (e) { events.push(e.type + '@' + ws.readyState); " + c.onopen + " };"
        "ws.onerror = function (e) { events.push(e.type); ws.close(); events.push('error closed@' + ws.readyState); };"
        "ws.onclose = function (e) { events.push(e.type + '@' + ws.readyState);"
        "  this.close(); ws.close(); events.push('closed again@' + ws.readyState); };");
    ASSERT_TRUE(logEndsWith("closed again@3")) << logText();
    EXPECT_EQ(logText(), c.log);
    expectReleased();
    EXPECT_EQ(raised("ws.close()"), "no error");  // once the handler is over too
  }
}

TEST_F(WebSocketTest, AFailedConnectionReportsErrorThenCloseAndKeepsNothing) {
  const std::string urls[] = {
      "ws://127.0.0.1:" + nettest::closedPort() + "/",
      "wss://127.0.0.1:" + nettest::closedPort() + "/",
      "http://127.0.0.1/",   // not a WebSocket URL
      "ws://",               // no host
      "ws://127.0.0.1:99999/",
      "ws://127.0.0.1:/",
      "ws://[::1/",
      "ws://user@127.0.0.1/",
      "ws://127.0.0.1/a b",
  };
  for (const std::string& u : urls) {
    SCOPED_TRACE(u);
    run("events = []; var ws = watch(new WebSocket('" + u + "'));");
    ASSERT_TRUE(logEndsWith("close@3")) << logText();
    EXPECT_EQ(logText(), "error|close@3");
    expectReleased();
  }
}

TEST_F(WebSocketTest, ASocketLeftOpenGoesWithTheContext) {
  NodeServer server("ws_server.js");
  run("var ws = watch(new WebSocket('" + url(server, "/echo") + "'));");
  ASSERT_TRUE(logEndsWith("open@1"));
  EXPECT_EQ(jsb_websocket_live_count(), 1u);
  realm.reset();
  core->shutdownScriptRuntime();
  EXPECT_EQ(jsb_websocket_live_count(), 0u);
  EXPECT_TRUE(framesUntil([&] { return server.hasLine("CLOSE /echo 1000"); }));
  EXPECT_TRUE(framesUntil([&] { return WebSocket::liveConnectionCount() == 0; }));
  core->startScriptRuntime();
  realm.emplace(cx = core->getContext(), core->getGlobalObject());
}

TEST_F(WebSocketTest, ASelfSignedServerCertificateIsRefused) {
  TempDir dir;
  ASSERT_TRUE(makeCertificate(dir));
  NodeServer server("ws_server.js", {"tls", dir / "cert.pem", dir / "key.pem"});
  ASSERT_FALSE(server.port().empty());
  run("var ws = watch(new WebSocket('wss://127.0.0.1:" + server.port() + "/echo'));");
  ASSERT_TRUE(logEndsWith("close@3"));
  EXPECT_EQ(logText(), "error|close@3");
  // The client broke the handshake off over the certificate; no connection came through.
  bool alert = false;
  ASSERT_TRUE(framesUntil([&] {
    for (const std::string& line : server.lines()) alert = alert || line.rfind("TLS ERROR", 0) == 0;
    return alert;
  }));
  for (const std::string& line : server.lines()) {
    EXPECT_NE(line, "TLS CONNECTION");
    if (line.rfind("TLS ERROR", 0) == 0) {
      EXPECT_NE(line.find("alert"), std::string::npos) << line;
    }
  }
  expectReleased();
}

// The same server with its certificate among the authorities the system trusts: messages go both
// ways over TLS, long ones too.
TEST_F(WebSocketTest, AServerCertificateTheSystemTrustsCarriesMessages) {
  TempDir dir;
  ASSERT_TRUE(makeCertificate(dir));
  NodeServer server("ws_server.js", {"tls", dir / "cert.pem", dir / "key.pem"});
  ASSERT_FALSE(server.port().empty());
  setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  run("events = []; var ws = watch(new WebSocket('wss://127.0.0.1:" + server.port() + "/echo'));");
  ASSERT_TRUE(logEndsWith("open@1")) << logText();
  unsetenv("SSL_CERT_FILE");
  run("events = []; ws.send('hi'); ws.send('y'.repeat(300000)); ws.send(new Uint8Array([7, 8]).buffer);");
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "3"; })) << logText();
  EXPECT_EQ(str("events[0]"), "message:\"hi\"");
  EXPECT_EQ(str("String(events[1] === 'message:' + JSON.stringify('y'.repeat(300000)))"), "true");
  EXPECT_EQ(str("events[2]"), "message:buf[7,8]");
  run("ws.close();");
  ASSERT_TRUE(logEndsWith("close@3"));
  EXPECT_TRUE(framesUntil([&] { return server.hasLine("CLOSE /echo 1000"); }));
  expectReleased();
}

TEST_F(WebSocketTest, TheStateConstantsAreReadOnly) {
  EXPECT_EQ(str("[WebSocket.CONNECTING, WebSocket.OPEN, WebSocket.CLOSING, WebSocket.CLOSED].join()"), "0,1,2,3");
  EXPECT_EQ(str("WebSocket.OPEN = 7; delete WebSocket.OPEN; String(WebSocket.OPEN)"), "1");
  EXPECT_EQ(raised("(function () { 'use strict'; WebSocket.OPEN = 7; })()"), "\"OPEN\" is read-only");
  EXPECT_EQ(str("var d = Object.getOwnPropertyDescriptor(WebSocket, 'CLOSED');"
                "[d.value, d.enumerable, d.writable, d.configurable].join()"),
            "3,true,false,false");
  EXPECT_EQ(str("var p = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'readyState');"
                "[typeof p.get, typeof p.set, p.enumerable, p.configurable, WebSocket.prototype.send.length,"
                " WebSocket.prototype.close.length, WebSocket.length].join()"),
            "function,undefined,true,false,1,0,0");
}

TEST_F(WebSocketTest, WrongArgumentsRaiseTheirMessages) {
  NodeServer server("ws_server.js");
  run("var ws = watch(new WebSocket('" + url(server, "/echo") + "'));");
  ASSERT_TRUE(logEndsWith("open@1"));
  struct Row {
    const char* call;
    const char* message;
  };
  const Row rows[] = {
      {"new WebSocket()", "wrong number of arguments: 0, was expecting 1"},
      {"new WebSocket('ws://a', [], 3)", "wrong number of arguments: 3, was expecting 1"},
      {"new WebSocket({})", "Error processing arguments"},
      {"new WebSocket('ws://a', {})", "Object must be an array"},
      {"new WebSocket('ws://a', [{}])", "Error processing arguments"},
      {"ws.send()", "wrong number of arguments: 0, was expecting 1"},
      {"ws.send('a', 'b')", "wrong number of arguments: 2, was expecting 1"},
      {"ws.close(1000)", "wrong number of arguments: 1, was expecting 0"},
      {"ws.send(5)", "data type to be sent is unsupported."},
      {"ws.send(true)", "data type to be sent is unsupported."},
      {"ws.send(null)", "data type to be sent is unsupported."},
      {"ws.send({})", "data type to be sent is unsupported."},
      {"ws.send(new ArrayBuffer(0))", "data type to be sent is unsupported."},
      {"ws.send(new Uint8Array(0))", "data type to be sent is unsupported."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(raised(row.call), row.message);
  }
  // Nothing of the refused sends went out: the next message is the first echo.
  run("events = []; ws.send('after');");
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "1"; }));
  EXPECT_EQ(logText(), "message:\"after\"");
  run("ws.close();");
  ASSERT_TRUE(logEndsWith("close@3"));
}

TEST_F(WebSocketTest, HostileFramesEndTheConnectionWithoutHarm) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {"reserved opcode", {0x83, 1, 'x'}},
      {"reserved bits", {0xF1, 1, 'x'}},
      {"continuation without a start", {0x80, 1, 'x'}},
      {"fragmented control frame", {0x09, 1, 'x'}},
      {"oversized control frame", RawWebSocketServer::frame(0x89, std::string(200, 'p'))},
      {"cut frame", {0x81, 126, 0x10, 0x00, 'a', 'b'}},
      {"close with a one-byte reason", {0x88, 1, 3}},
      {"masked frame from the server", {0x81, 0x81, 1, 2, 3, 4, 'x'}},
      {"length with its top bit set", {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 1, 'x'}},
      {"a new message inside a fragmented one", {0x01, 1, 'a', 0x81, 1, 'b'}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawWebSocketServer server;
    run("events = []; var ws = watch(new WebSocket('ws://127.0.0.1:" + server.port() + "/'));");
    ASSERT_TRUE(server.handshake());
    ASSERT_TRUE(logEndsWith("open@1"));
    ASSERT_TRUE(server.sendBytes(row.bytes));
    // The cut frame never completes: the server then goes away.
    if (std::string(row.name) == "cut frame") server.closeConnection();
    ASSERT_TRUE(logEndsWith("close@3")) << logText();
    EXPECT_EQ(logText().find("message"), std::string::npos);
    expectReleased();
  }
}

}  // namespace

namespace {

TEST_F(WebSocketTest, UpgradeRepliesAreCheckedBeforeTheOpen) {
  struct Row {
    const char* name;
    std::function<std::string(const std::string&)> reply;
    const char* log;
  };
  auto reply = [](const std::string& status, const std::string& headers) {
    return [status, headers](const std::string& accept) {
      std::string text = headers;
      const std::string mark = "ACCEPT";
      const std::size_t at = text.find(mark);
      if (at != std::string::npos) text.replace(at, mark.size(), accept);
      return status + "\r\n" + text + "\r\n";
    };
  };
  const std::string good = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ACCEPT\r\n";
  const Row rows[] = {
      {"names and tokens in any case", reply("HTTP/1.1 101 Switching Protocols",
                                             "upgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\nsec-websocket-accept:ACCEPT\r\n"),
       "open@1"},
      {"a wrong accept value", reply("HTTP/1.1 101 Switching Protocols",
                                     "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: x\r\n"),
       "error|close@3"},
      {"no accept value", reply("HTTP/1.1 101 Switching Protocols", "Upgrade: websocket\r\nConnection: Upgrade\r\n"),
       "error|close@3"},
      {"status 200", reply("HTTP/1.1 200 OK", good), "error|close@3"},
      {"no upgrade header", reply("HTTP/1.1 101 Switching Protocols", "Connection: Upgrade\r\nSec-WebSocket-Accept: ACCEPT\r\n"),
       "error|close@3"},
      {"connection without upgrade", reply("HTTP/1.1 101 Switching Protocols",
                                           "Upgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Accept: ACCEPT\r\n"),
       "error|close@3"},
      {"a reply that never ends", [](const std::string&) { return "HTTP/1.1 101 Switching Protocols\r\nX: " + std::string(20000, 'y'); },
       "error|close@3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawWebSocketServer server;
    run("events = []; var ws = watch(new WebSocket('ws://127.0.0.1:" + server.port() + "/'));");
    ASSERT_TRUE(server.handshakeReplying(row.reply));
    ASSERT_TRUE(logEndsWith(row.log == std::string("open@1") ? "open@1" : "close@3")) << logText();
    EXPECT_EQ(logText(), row.log);
    if (std::string(row.log) == "open@1") {
      run("ws.close();");
      ASSERT_TRUE(logEndsWith("close@3"));
    }
    expectReleased();
  }
}

// What a server sends right behind its reply, pings between the parts of a message, and a close
// of the server's: each is served while frames run, and nothing waits for the script.
TEST_F(WebSocketTest, FramesBehindTheReplyPingsAndTheServersCloseAreServed) {
  RawWebSocketServer server;
  run("events = []; var ws = watch(new WebSocket('ws://127.0.0.1:" + server.port() + "/'));");
  const std::string early(reinterpret_cast<const char*>(RawWebSocketServer::frame(0x81, "early").data()), 7);
  ASSERT_TRUE(server.handshakeReplying([&](const std::string& accept) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n\r\n" + early;
  }));
  ASSERT_TRUE(logEndsWith("message:\"early\"")) << logText();
  EXPECT_EQ(logText(), "open@1|message:\"early\"");
  // The first part, a ping, the last part: the pong carries the ping's bytes.
  std::vector<uint8_t> bytes = RawWebSocketServer::frame(0x01, "he");
  for (uint8_t b : RawWebSocketServer::frame(0x89, "abc")) bytes.push_back(b);
  for (uint8_t b : RawWebSocketServer::frame(0x80, "llo")) bytes.push_back(b);
  ASSERT_TRUE(server.sendBytes(bytes));
  int opcode = 0;
  std::string payload;
  auto pong = std::async(std::launch::async, [&] { return server.readFrame(&opcode, &payload); });
  ASSERT_TRUE(framesUntil([&] { return pong.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  ASSERT_TRUE(pong.get());
  EXPECT_EQ(opcode, 0xA);
  EXPECT_EQ(payload, "abc");
  ASSERT_TRUE(logEndsWith("message:\"hello\""));
  // The server's close is answered with its status, and the socket closes without an error.
  ASSERT_TRUE(server.sendBytes(RawWebSocketServer::frame(0x88, std::string("\x0f\xa0", 2))));
  EXPECT_EQ(closeCodeWhileFramesRun(server), 4000);
  ASSERT_TRUE(logEndsWith("close@3"));
  EXPECT_EQ(logText(), "open@1|message:\"early\"|message:\"hello\"|close@3");
  expectReleased();
}

TEST_F(WebSocketTest, ClosingBeforeTheOpenGivesUpTheAttempt) {
  RawWebSocketServer server;
  run("events = []; var ws = watch(new WebSocket('ws://127.0.0.1:" + server.port() + "/')); ws.close();"
      "var closing = ws.readyState;");
  EXPECT_EQ(str("String(closing)"), "2");
  // Whether or not the request got through, no open follows.
  (void)server.handshake(2000);
  ASSERT_TRUE(logEndsWith("close@3")) << logText();
  EXPECT_EQ(logText(), "error|close@3");
  expectReleased();
}

// A socket deleted while its connector waits for an upgrade reply that never comes: the
// connector gives up long before the attempt's own 20 s bound, and nothing of it is left.
TEST_F(WebSocketTest, ASocketGoneWhileItsUpgradeIsAwaitedLetsItsConnectorGo) {
  RawWebSocketServer server;
  run("var ws = watch(new WebSocket('ws://127.0.0.1:" + server.port() + "/'));");
  ASSERT_TRUE(server.handshakeReplying([](const std::string&) { return std::string(); }));
  EXPECT_EQ(WebSocket::liveConnectionCount(), 1u);
  realm.reset();
  core->shutdownScriptRuntime();
  EXPECT_EQ(jsb_websocket_live_count(), 0u);
  EXPECT_TRUE(framesUntil([&] { return WebSocket::liveConnectionCount() == 0; }, 10));
  core->startScriptRuntime();
  realm.emplace(cx = core->getContext(), core->getGlobalObject());
}

// As in a browser: once close() is called no message event comes, neither of those already
// queued for the script nor of those still arriving before the peer's close.
TEST_F(WebSocketTest, NoMessageReachesTheScriptAfterClose) {
  struct Row {
    const char* name;
    const char* onmessage;  // the handler; `stop()` closes
    bool closeBetweenFrames;  // else the handler closes at the first message
  };
  const Row rows[] = {
      {"close() inside onmessage", "events.push('message'); ws.close();", false},
      {"close() between frames", "events.push('message');", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NodeServer server("ws_server.js");  // its own: the last row's flood may still keep a server busy
    // Far more than the connection's buffers and the queue hold: the flood is still under way
    // when close() comes, however the machine's load spaces the frames.
    run("events = []; var ws = watch(new WebSocket('" + url(server, "/flood?n=1000000&size=64") + "'));"
        "ws.onmessage = function (e) { " + row.onmessage + " };");
    if (row.closeBetweenFrames) {
      ASSERT_TRUE(until("events.length >= 2")) << logText();
      run("ws.close(); var seen = events.length;");
    }
    ASSERT_TRUE(logEndsWith("close@3")) << logText().substr(0, 200);
    if (row.closeBetweenFrames) {
      EXPECT_EQ(str("String(events.length - seen)"), "1");
    } else {
      EXPECT_EQ(logText(), "open@1|message|close@3");
    }
    expectReleased();
  }
}

// Threads of this process with the given name (as /proc lists them).
std::size_t threadsNamed(const std::string& name) {
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::FILE* file = std::fopen(("/proc/self/task/" + std::string(entry->d_name) + "/comm").c_str(), "r");
      if (!file) continue;
      char text[64] = {};
      if (std::fgets(text, sizeof text, file) && std::string(text) == name + "\n") ++count;
      std::fclose(file);
    }
    closedir(tasks);
  }
  return count;
}

// Eight wss:// sockets whose peer takes the connection and never answers the TLS hello: as many
// connect at once as one host's share allows (six), the others wait their turn; a close gives
// each attempt up within a wait slice (one still waiting for its turn at once), and a runtime that
// ends waits for their connectors before it is gone (also the ones whose sockets it deletes).
TEST_F(WebSocketTest, ConnectorsWaitingForATlsReplyEndWithACloseOrTheirRuntime) {
  struct Row {
    const char* name;
    bool endRuntime;  // else the script closes every socket
  };
  const Row rows[] = {{"close()", false}, {"the runtime ends", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SilentPeer peer;
    ASSERT_TRUE(peer.listening());
    run("events = []; var all = []; for (var i = 0; i < 8; i++) all.push(watch(new WebSocket('wss://127.0.0.1:" +
        peer.port() + "/')));");
    const std::size_t atOnce =
        std::min<std::size_t>({8, engine2d::Director::getInstance()->getWorkerPool()->limits().waitsOnPeerThreads,
                               engine2d::network::HostShares::Limits().perHost});
    ASSERT_TRUE(peer.acceptAll(atOnce));
    ASSERT_TRUE(framesUntil([&] { return threadsNamed("ws connect") == atOnce; }));
    if (!row.endRuntime) {
      run("all.forEach(function (ws) { ws.close(); });");
      // Far inside the attempt's own 20 s bound.
      ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "16"; }, 10)) << logText();
      EXPECT_EQ(str("events.filter(function (e) { return e === 'close@3'; }).length + ''"), "8");
      EXPECT_TRUE(framesUntil([] { return threadsNamed("ws connect") == 0; }, 10));
      expectReleased();
    } else {
      realm.reset();
      core->shutdownScriptRuntime();
      EXPECT_EQ(threadsNamed("ws connect"), 0u);  // joined on the way out
      EXPECT_TRUE(framesUntil([&] { return WebSocket::liveConnectionCount() == 0; }, 10));
      core->addRegistrationCallback(jsb_register_websocket_manual);
      core->startScriptRuntime();
      realm.emplace(cx = core->getContext(), core->getGlobalObject());
      run(kPrelude);
    }
    EXPECT_TRUE(framesUntil([&] { return WebSocket::liveConnectionCount() == 0; }, 10));
  }
}

// Points the client's name lookups at a name server that never answers, and back at the
// system's however the test ends.
struct UnansweredNames {
  SilentNameServer server;
  UnansweredNames() { WebSocket::setNameServersForChecks(server.address()); }
  ~UnansweredNames() { WebSocket::setNameServersForChecks(""); }
};
// Not in any hosts file: only the name server could answer.
const char* kUnansweredName = "never-answered.test";

// A close or the end of the runtime while the name server never answers: the attempt ends at
// once, its lookup with it, and no thread is left waiting for the resolver.
TEST_F(WebSocketTest, ALookupThatNeverEndsHoldsNeitherACloseNorTheEndOfTheRuntime) {
  RawWebSocketServer server;
  {
    UnansweredNames names;
    ASSERT_TRUE(names.server.listening());
    struct Row {
      const char* name;
      bool endRuntime;  // else the script closes the socket
    };
    const Row rows[] = {{"close()", false}, {"the runtime ends", true}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const std::size_t asked = names.server.queries();
      run("events = []; var ws = watch(new WebSocket('ws://" + std::string(kUnansweredName) + ":" + server.port() + "/'));");
      // The lookup is under way: its query reached the name server.
      ASSERT_TRUE(framesUntil([&] { return names.server.queries() > asked; }));
      EXPECT_EQ(threadsNamed("ws connect"), 1u);
      if (!row.endRuntime) {
        run("ws.close();");
        ASSERT_TRUE(logEndsWith("close@3")) << logText();
        EXPECT_EQ(logText(), "error|close@3");
        EXPECT_TRUE(framesUntil([] { return threadsNamed("ws connect") == 0; }, 10));
        expectReleased();
      } else {
        realm.reset();
        core->shutdownScriptRuntime();
        EXPECT_EQ(threadsNamed("ws connect"), 0u);  // the lookup ended with its connector
        core->addRegistrationCallback(jsb_register_websocket_manual);
        core->startScriptRuntime();
        realm.emplace(cx = core->getContext(), core->getGlobalObject());
        run(kPrelude);
      }
      EXPECT_TRUE(framesUntil([&] { return WebSocket::liveConnectionCount() == 0; }, 10));
    }
  }
  // The system's resolver again: a name of the hosts file connects.
  run("events = []; var ws = watch(new WebSocket('ws://localhost:" + server.port() + "/'));");
  ASSERT_TRUE(handshakeWhileFramesRun(server));
  ASSERT_TRUE(logEndsWith("open@1")) << logText();
  run("ws.close();");
  ASSERT_TRUE(logEndsWith("close@3"));
}

std::size_t processThreads() {
  std::size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// A script that reconnects 200 times to a name the name server never answers, each attempt
// closed while its lookup waits: every attempt ends with its error and close, no thread is added
// per attempt, nothing of the given-up attempts waits in a queue, and then a name of the hosts
// file connects at once (before the unanswered name's share could have let it in).
TEST_F(WebSocketTest, TwoHundredReconnectsToAnUnansweredNameLeaveAHostsFileNameToConnectAtOnce) {
  RawWebSocketServer server;
  UnansweredNames names;
  ASSERT_TRUE(names.server.listening());
  engine2d::WorkerPool* pool = engine2d::Director::getInstance()->getWorkerPool();
  const std::size_t most = processThreads() + pool->limits().waitsOnPeerThreads;
  constexpr int kAttempts = 200;
  run("var closes = 0; function reconnect() {"
      "  var ws = new WebSocket('ws://" + std::string(kUnansweredName) + ":" + server.port() + "/');"
      "  ws.onerror = function () { events.push('error'); };"
      "  ws.onclose = function () { events.push('close'); closes++; };"
      "  return ws; }"
      "var current = reconnect();");
  for (int i = 1; i <= kAttempts; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(framesUntil([] { return WebSocket::connectingCount() == 1; }));
    run("current.close(); current = " + std::string(i < kAttempts ? "reconnect()" : "null") + ";");
    EXPECT_LE(processThreads(), most);
    // The one given up, still noticing it, and the new one: no given-up attempt piles up.
    EXPECT_LE(WebSocket::connectingCount() + WebSocket::waitingToConnectCount(), 2u);
  }
  ASSERT_TRUE(framesUntil([&] { return str("String(closes)") == std::to_string(kAttempts); })) << logText();
  EXPECT_EQ(str("String(events.filter(function (e) { return e === 'error'; }).length)"), std::to_string(kAttempts));
  EXPECT_GT(names.server.queries(), 0u);  // the lookups did ask the name server

  run("events = []; var ws = watch(new WebSocket('ws://localhost:" + server.port() + "/'));");
  EXPECT_EQ(WebSocket::waitingToConnectCount(), 0u);
  ASSERT_TRUE(handshakeWhileFramesRun(server, 10000));
  ASSERT_TRUE(logEndsWith("open@1")) << logText();
  run("ws.close();");
  ASSERT_TRUE(logEndsWith("close@3"));
  EXPECT_TRUE(framesUntil([&] { return WebSocket::liveConnectionCount() == 0; }, 10));
  expectReleased();
}

// A listener on 127.0.0.2 at `port` whose queue of connections is full: the system drops every
// further connection's first packet, so a client connecting there waits without an answer.
class UnansweringListener {
 public:
  explicit UnansweringListener(const std::string& port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_listen < 0 || ::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listen, 0) != 0)
      return;
    // Fill the queue (a backlog of 0 holds one); never accepted.
    for (int i = 0; i < 2; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      _fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the handshakes complete
    _ready = true;
  }
  ~UnansweringListener() {
    for (int fd : _fillers) ::close(fd);
    if (_listen >= 0) ::close(_listen);
  }
  bool ready() const { return _ready; }

 private:
  int _listen = -1;
  std::vector<int> _fillers;
  bool _ready = false;
};

// A name with 1, 1,000 or 4,000 addresses (past 30 the name server answers over TCP): the socket
// connects to the first that answers, within its bound, whether the server's address comes first
// or last behind one that never answers and thousands that refuse.
TEST_F(WebSocketTest, ANameWithThousandsOfAddressesConnectsToTheFirstThatAnswers) {
  RawWebSocketServer server;
  UnansweringListener silent(server.port());
  ASSERT_TRUE(silent.ready());
  struct Row {
    const char* name;
    std::size_t count;
    bool serverFirst;
  };
  const Row rows[] = {{"one.test", 1, true},       {"first1000.test", 1000, true}, {"first4000.test", 4000, true},
                      {"last1000.test", 1000, false}, {"last4000.test", 4000, false}};
  std::map<std::string, std::vector<std::string>> names;
  for (const Row& row : rows) {
    std::vector<std::string>& addresses = names[row.name];
    if (row.serverFirst) addresses.push_back("127.0.0.1");
    else addresses.push_back("127.0.0.2");  // never answers
    // Loopback addresses nothing listens on: each refuses at once.
    for (std::size_t i = addresses.size(); i + (row.serverFirst ? 0 : 1) < row.count; ++i)
      addresses.push_back("127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250));
    if (!row.serverFirst) addresses.push_back("127.0.0.1");
  }
  nettest::AnsweringNameServer dns(names);
  ASSERT_TRUE(dns.listening());
  WebSocket::setNameServersForChecks(dns.address());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto start = std::chrono::steady_clock::now();
    run("events = []; var ws = watch(new WebSocket('ws://" + std::string(row.name) + ":" + server.port() + "/'));");
    ASSERT_TRUE(handshakeWhileFramesRun(server));
    ASSERT_TRUE(logEndsWith("open@1")) << logText();
    std::printf("[ connect  ] %s: open after %.3f s\n", row.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    run("ws.close();");
    ASSERT_TRUE(logEndsWith("close@3"));
    server.closeConnection();
  }
  WebSocket::setNameServersForChecks("");
  EXPECT_GT(dns.truncated(), 0u);
  EXPECT_GT(dns.tcpQueries(), 0u);
  expectReleased();
}

// One server behind two names and its address is one host: six sockets through each, and the
// server holds six connections, the other twelve waiting their turn.
TEST_F(WebSocketTest, OneServerBehindSeveralNamesHoldsOneShare) {
  SilentPeer peer;
  ASSERT_TRUE(peer.listening());
  nettest::AnsweringNameServer dns({{"a.test", {"127.0.0.1"}}, {"b.test", {"127.0.0.1"}}});
  ASSERT_TRUE(dns.listening());
  WebSocket::setNameServersForChecks(dns.address());
  const std::size_t share = engine2d::network::HostShares::Limits().perHost;
  run("events = []; var all = []; ['a.test', 'b.test', '127.0.0.1'].forEach(function (host) {"
      "  for (var i = 0; i < " + std::to_string(share) + "; i++) all.push(watch(new WebSocket('ws://' + host + ':" +
      peer.port() + "/'))); });");
  ASSERT_TRUE(framesUntil([&] { return WebSocket::waitingToConnectCount() == 2 * share; })) << WebSocket::connectingCount();
  ASSERT_TRUE(peer.acceptAll(share));
  framesFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(peer.acceptAll(share + 1, std::chrono::milliseconds(200)));  // no more than its share
  EXPECT_EQ(WebSocket::connectingCount(), share);
  EXPECT_EQ(WebSocket::waitingToConnectCount(), 2 * share);
  WebSocket::setNameServersForChecks("");
  run("all.forEach(function (ws) { ws.close(); });");
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == std::to_string(6 * share); })) << logText();
  expectReleased();
}

// Four peers that flood pings (empty ones, with a text message after every thousand) and never
// read: the engine thread answers them within each turn's budget, so every frame's own CPU time
// stays under 16 ms (scaled for the sanitizer builds, whose code runs several times slower) while
// messages still arrive from each; the pongs owed wait as one per socket.
TEST_F(WebSocketTest, FourPingFloodingPeersHoldNoFrameBack) {
  constexpr int kPeers = 4;
  std::vector<std::unique_ptr<RawWebSocketServer>> servers;
  run("events = []; var ticks = [0, 0, 0, 0], all = [];");
  for (int i = 0; i < kPeers; ++i) {
    servers.emplace_back(new RawWebSocketServer);
    run("(function (k) { var ws = watch(new WebSocket('ws://127.0.0.1:" + servers.back()->port() +
        "/')); ws.onmessage = function () { ticks[k]++; }; all.push(ws); })(" + std::to_string(i) + ");");
  }
  for (auto& server : servers) ASSERT_TRUE(server->handshake());
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "4"; })) << logText();

  std::vector<uint8_t> burst;
  for (int i = 0; i < 1000; ++i) {
    burst.push_back(0x89);
    burst.push_back(0x00);
  }
  for (uint8_t b : RawWebSocketServer::frame(0x81, "tick")) burst.push_back(b);
  std::atomic<bool> stop{false};
  std::vector<std::thread> floods;
  for (auto& server : servers) {
    RawWebSocketServer* peer = server.get();
    floods.emplace_back([peer, &burst, &stop] {
      while (!stop && peer->sendBytes(burst)) {
      }
    });
  }
  nettest::RealLoop loop([] { return false; }, 3);
  loop.runAndMeasure();
  std::vector<double> gaps = testloop::gapsBetween(loop.frameCpu);
  const double worst = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
  std::printf("[ frames   ] %zu frames, the longest took %.2f ms of the engine thread's time\n", loop.frames.size(),
              worst * 1000);
  EXPECT_GE(loop.frames.size(), 30u);
#if defined(__SANITIZE_THREAD__)
  constexpr double kSlower = 10;
#elif defined(__SANITIZE_ADDRESS__)
  constexpr double kSlower = 4;
#else
  constexpr double kSlower = 1;
#endif
  // A budget that failed would hold a frame for as long as the floods last (seconds).
  EXPECT_LT(worst, 0.016 * kSlower);
  // Every peer was served meanwhile.
  EXPECT_EQ(str("String(ticks.filter(function (t) { return t > 0; }).length)"), "4") << str("ticks.join()");

  stop = true;
  for (auto& server : servers) ::shutdown(server->connection(), SHUT_RDWR);
  for (std::thread& flood : floods) flood.join();
  run("all.forEach(function (ws) { ws.close(); });");
  ASSERT_TRUE(framesUntil([&] { return str("String(events.filter(function (e) { return e === 'close@3'; }).length)") == "4"; }))
      << logText();
  expectReleased();
}

// A wss:// socket deleted while TLS holds a record of its messages for a write's retry (the peer
// reads nothing for now): the retry gets the same bytes, the rest and the close frame follow once
// the peer reads again, and the peer sees whole records, whole frames and the close.
TEST_F(WebSocketTest, ASocketDeletedWhileATlsWriteWaitsEndsWithWholeRecordsAndItsClose) {
  TempDir dir;
  ASSERT_TRUE(makeCertificate(dir));
  NodeServer server("ws_server.js", {"tls", dir / "cert.pem", dir / "key.pem"});
  ASSERT_FALSE(server.port().empty());
  setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  run("events = []; var ws = watch(new WebSocket('wss://127.0.0.1:" + server.port() + "/stall'));");
  ASSERT_TRUE(logEndsWith("open@1")) << logText();
  unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(framesUntil([&] { return server.hasLine("STALLED /stall"); }));
  // One record a message: far more than the connection's buffers hold.
  run("var chunk = 'c'.repeat(1000); for (var i = 0; i < 16000; i++) ws.send(chunk);");
  realm.reset();
  core->shutdownScriptRuntime();  // deletes the socket
  ASSERT_TRUE(server.tell("RESUME"));
  auto ended = [&] {
    for (const std::string& line : server.lines()) {
      if (line.rfind("RECEIVED /stall", 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(framesUntil(ended));
  EXPECT_TRUE(server.hasLine("CLOSE /stall 1000"));
  for (const std::string& line : server.lines()) EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
  EXPECT_TRUE(framesUntil([&] { return WebSocket::liveConnectionCount() == 0; }));
  core->startScriptRuntime();
  realm.emplace(cx = core->getContext(), core->getGlobalObject());
}

// A peer that never reads: what waits for it is bounded, and the socket ends with an error.
TEST_F(WebSocketTest, APeerThatNeverReadsIsLeftOnceTooMuchWaitsForIt) {
  RawWebSocketServer server;
  run("events = []; var ws = watch(new WebSocket('ws://127.0.0.1:" + server.port() + "/'));");
  ASSERT_TRUE(server.handshake());
  ASSERT_TRUE(logEndsWith("open@1"));
  run("var big = 'm'.repeat(1 << 20); for (var i = 0; i < 80 && ws.readyState === 1; i++) ws.send(big);");
  ASSERT_TRUE(logEndsWith("close@3")) << logText();
  EXPECT_EQ(logText(), "open@1|error|close@3");
  expectReleased();
}

}  // namespace
