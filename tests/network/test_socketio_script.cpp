// The script class SocketIO on the real host against a Node.js `socket.io` server and a raw
// WebSocket server on 127.0.0.1; frames of the real director deliver the events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/ScriptEngine.h"
#include "engine/network/SocketIO.h"
#include "engine/network/WebSocket.h"
#include "manual/network/jsb_socketio.h"
#include "manual/network/jsb_websocket.h"
#include "network/network_test_support.h"

using nettest::NodeServer;
using nettest::RawWebSocketServer;

namespace {

// Every callback made with `logger(name)` logs "name:data" into `events` (data as JSON).
const char* kPrelude = R"(
  var events = [];
  function logger(name) { return function (d) { events.push(name + ':' + JSON.stringify(d)); }; }
)";

class SocketIOTest : public NetworkTest {
 protected:
  void SetUp() override {
    registerAndStart({jsb_register_socketio_manual});
    run(kPrelude);
  }
  void TearDown() override {
    NetworkTest::TearDown();
    // Clients the context left behind finish their close in later frames.
    EXPECT_TRUE(framesUntil([] { return engine2d::network::SocketIO::clientCount() == 0; }));
    EXPECT_EQ(jsb_socketio_delegate_count(), 0u);
  }
  std::string url(NodeServer& server, const std::string& path = "") { return "http://127.0.0.1:" + server.port() + path; }
  std::string eventsText() { return str("events.join('|')"); }
  bool hasEvent(const std::string& event) {
    return framesUntil([&] { return str("String(events.indexOf(" + jsonQuote(event) + ") >= 0)") == "true"; });
  }
  static std::string jsonQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    return out + "'";
  }
  // Connects `s` to the server and waits for its connect event.
  void connect(const std::string& u) {
    run("var s = SocketIO.connect('" + u + "'); s.on('connect', logger('connect'));"
        "s.on('disconnect', logger('disconnect')); s.on('error', logger('error'));");
    ASSERT_TRUE(hasEvent("connect:null")) << eventsText();
  }
};

TEST_F(SocketIOTest, OneUrlGivesOneClientAndOneDelegate) {
  NodeServer server("sio_server.js");
  ASSERT_FALSE(server.port().empty());
  connect(url(server));
  EXPECT_EQ(str("String(SocketIO.connect('" + url(server) + "') === s)"), "true");
  EXPECT_EQ(str("String(SocketIO.connect('" + url(server) + "', {forceNew: true}) === s)"), "true");
  // The delegates made by the calls that found the client are gone.
  EXPECT_EQ(jsb_socketio_delegate_count(), 1u);
  run("var r = SocketIO.connect('" + url(server, "/room") + "'); r.on('connect', logger('room'));");
  EXPECT_TRUE(hasEvent("room:null"));
  EXPECT_EQ(str("String(r !== s && r instanceof SocketIO)"), "true");
  EXPECT_TRUE(framesUntil([&] { return server.hasLine("CONNECT /room"); }));
  EXPECT_EQ(jsb_socketio_delegate_count(), 2u);
  EXPECT_EQ(str("String(SocketIO.connect('ftp://127.0.0.1/'))"), "null");
  EXPECT_EQ(jsb_socketio_delegate_count(), 2u);
  run("s.disconnect(); r.disconnect();");
  ASSERT_TRUE(hasEvent("disconnect:null"));
  EXPECT_TRUE(framesUntil([] { return jsb_socketio_delegate_count() == 0; }));
}

TEST_F(SocketIOTest, OnReplacesTheCallbackOfANameAndChains) {
  NodeServer server("sio_server.js");
  connect(url(server));
  EXPECT_EQ(str("String(s.on('echo', logger('first')).on('echo', logger('second')) === s)"), "true");
  run("s.emit('echo', 'one');");
  ASSERT_TRUE(hasEvent("second:\"one\""));
  EXPECT_EQ(eventsText().find("first"), std::string::npos);
  // The callback runs with the socket as `this`; reserved slot 0 holds the latest callback.
  run("s.on('echo', function (d) { events.push('this:' + (this === s)); }); s.emit('echo', 'two');");
  ASSERT_TRUE(hasEvent("this:true"));
  run("s.disconnect();");
  ASSERT_TRUE(hasEvent("disconnect:null"));
}

TEST_F(SocketIOTest, NamedEventsCrossBothWaysAsJsonText) {
  NodeServer server("sio_server.js");
  connect(url(server));
  run("['echo', 'object', 'number', 'nothing', 'many', 'message'].forEach(function (n) { s.on(n, logger(n)); });");
  struct Row {
    const char* call;        // what the script does
    const char* serverLine;  // what the server's handler received
    const char* event;       // what reached the script
  };
  const Row rows[] = {
      {"s.emit('echo', 'hi')", "EVENT echo [\"hi\"]", "echo:\"hi\""},
      {"s.emit('echo', 5)", "EVENT echo [\"5\"]", "echo:\"5\""},
      {"s.emit('echo', '{\"k\":[1]}')", "EVENT echo [\"{\\\"k\\\":[1]}\"]", "echo:\"{\\\"k\\\":[1]}\""},
      {"s.emit('echo', 'quote \" and \\\\ and \\u4e16')", "EVENT echo [\"quote \\\" and \\\\ and \u4e16\"]",
       "echo:\"quote \\\" and \\\\ and \u4e16\""},
      {"s.emit('shape', '')", "EVENT shape [\"\"]", "object:\"{\\\"a\\\":1,\\\"b\\\":[2,\\\"three\\\"]}\""},
      {"0", nullptr, "number:\"42\""},
      {"0", nullptr, "nothing:null"},
      {"s.emit('many', 'x')", "EVENT many [\"x\"]", "many:\"[\\\"x\\\",2,{\\\"y\\\":true}]\""},
      {"s.send('hello')", "EVENT message [\"hello\"]", "message:\"got hello\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    run(row.call);
    if (row.serverLine) {
      EXPECT_TRUE(framesUntil([&] { return server.hasLine(row.serverLine); })) << row.serverLine;
    }
    EXPECT_TRUE(hasEvent(row.event)) << eventsText();
  }
  run("s.disconnect();");
  ASSERT_TRUE(hasEvent("disconnect:null"));
  EXPECT_TRUE(framesUntil([&] { return server.hasLine("DISCONNECT client namespace disconnect"); }));
}

// Events that wait whole in the transport's queue before the real loop starts, with a callback
// that takes 3 ms: every one arrives in order, and frames keep coming meanwhile. Three seconds of
// callbacks held in one turn would be a gap thirty times the one allowed; on a machine with a
// spinning process on every core the engine thread gets a twentieth of a core or less, so the
// loop's deadline for them all is generous.
TEST_F(SocketIOTest, AFloodOfEventsWithASlowCallbackArrivesInOrderWhileFramesGoOn) {
  constexpr int kEvents = 1000;
  NodeServer server("sio_server.js");
  connect(url(server));
  run("var next = 0, wrong = 0;"
      "s.on('flood', function (d) {"
      "  if (d !== String(next)) wrong++;"
      "  next++;"
      "  var until = Date.now() + 3;"
      "  while (Date.now() < until) {}"
      "});"
      "s.emit('flood', '" + std::to_string(kEvents) + "');");
  // The request goes out with the next frames; the events then pile up with no frame running.
  ASSERT_TRUE(framesUntil([&] { return server.hasLine("EVENT flood [\"" + std::to_string(kEvents) + "\"]"); }));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!server.hasLine("FLOOD DONE") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(server.hasLine("FLOOD DONE"));
  nettest::RealLoop loop([&] { return str("String(next)") == std::to_string(kEvents); }, 240);
  testloop::expectFramesKeepTheirPace(loop);
  EXPECT_EQ(str("String(next)"), std::to_string(kEvents));
  EXPECT_EQ(str("String(wrong)"), "0");
  run("s.disconnect();");
  ASSERT_TRUE(hasEvent("disconnect:null"));
}

TEST_F(SocketIOTest, PingsKeepTheConnectionPastTheServersTimeOut) {
  // A ping every half second. Both ends drop the connection when a ping or its pong is later than
  // the time-out; on a loaded machine either process can be held up for seconds, so the time-out
  // is long, and the run outlasts interval plus time-out so that only answered pings keep it open.
  constexpr int kIntervalMs = 500;
  constexpr int kTimeOutMs = 8000;
  NodeServer server("sio_server.js", {std::to_string(kIntervalMs), std::to_string(kTimeOutMs)});
  connect(url(server));
  framesFor(std::chrono::milliseconds(kIntervalMs + kTimeOutMs + 2000));
  EXPECT_EQ(eventsText(), "connect:null");
  for (const std::string& line : server.lines()) EXPECT_EQ(line.rfind("DISCONNECT", 0), std::string::npos) << line;
  run("s.on('echo', logger('echo')); s.emit('echo', 'still here');");
  EXPECT_TRUE(hasEvent("echo:\"still here\""));
  run("s.disconnect();");
  ASSERT_TRUE(hasEvent("disconnect:null"));
}

TEST_F(SocketIOTest, TheServerClosingEndsTheClientAndLaterCallsRaise) {
  NodeServer server("sio_server.js");
  connect(url(server));
  run("s.emit('bye', '');");
  ASSERT_TRUE(hasEvent("disconnect:null"));
  EXPECT_TRUE(framesUntil([&] { return server.hasLine("DISCONNECT server namespace disconnect"); }));
  // Disconnecting again does nothing, as closing a closed WebSocket does; any other call says
  // which call it was and that the client has ended.
  const struct {
    const char* call;
    const char* raised;
  } calls[] = {{"s.disconnect()", "no error"},
               {"s.emit('echo', 'x')", "SocketIO.emit: this SocketIO has ended (it disconnected)"},
               {"s.send('x')", "SocketIO.send: this SocketIO has ended (it disconnected)"},
               {"s.on('echo', function () {})", "SocketIO.on: this SocketIO has ended (it disconnected)"},
               {"s.tag", "SocketIO.tag: this SocketIO has ended (it disconnected)"},
               {"s.tag = 'x'", "SocketIO.tag: this SocketIO has ended (it disconnected)"}};
  for (const auto& call : calls) {
    SCOPED_TRACE(call.call);
    EXPECT_EQ(raised(call.call), call.raised);
  }
  EXPECT_EQ(jsb_socketio_delegate_count(), 0u);
  // The URL gets a new client.
  run("events = []; var s2 = SocketIO.connect('" + url(server) + "'); s2.on('connect', logger('again'));");
  EXPECT_TRUE(hasEvent("again:null"));
  EXPECT_EQ(str("String(s2 !== s)"), "true");
  run("s2.disconnect();");
  EXPECT_TRUE(framesUntil([] { return jsb_socketio_delegate_count() == 0; }));
  fullGC();
}

TEST_F(SocketIOTest, AClientLeftConnectedGoesWithTheContext) {
  NodeServer server("sio_server.js");
  connect(url(server));
  EXPECT_EQ(jsb_socketio_delegate_count(), 1u);
  realm.reset();
  core->shutdownScriptRuntime();
  // Its delegate and callbacks went with the context; the client leaves the server.
  EXPECT_EQ(jsb_socketio_delegate_count(), 0u);
  EXPECT_TRUE(framesUntil([&] { return server.hasLine("DISCONNECT client namespace disconnect"); }));
  EXPECT_TRUE(framesUntil([] { return engine2d::network::SocketIO::clientCount() == 0; }));
  core->startScriptRuntime();
  realm.emplace(cx = core->getContext(), core->getGlobalObject());
}

TEST_F(SocketIOTest, AnUnreachableServerGivesErrorThenDisconnect) {
  run("var s = SocketIO.connect('http://127.0.0.1:" + nettest::closedPort() +
      "'); s.on('error', logger('error')); s.on('disconnect', logger('disconnect'));");
  ASSERT_TRUE(hasEvent("disconnect:null"));
  EXPECT_EQ(eventsText(), "error:\"connection failed\"|disconnect:null");
  EXPECT_EQ(raised("s.emit('a', 'b')"), "SocketIO.emit: this SocketIO has ended (it disconnected)");
  EXPECT_EQ(raised("s.disconnect()"), "no error");
}

TEST_F(SocketIOTest, WrongCallsRaiseTheirMessages) {
  NodeServer server("sio_server.js");
  connect(url(server));
  struct Row {
    const char* call;
    const char* message;
  };
  const Row rows[] = {
      {"new SocketIO()", "SocketIO isn't meant to be instantiated, use SocketIO.connect() instead"},
      {"new SocketIO('http://a')", "SocketIO isn't meant to be instantiated, use SocketIO.connect() instead"},
      {"SocketIO.connect()", "JSB SocketIO.connect: Wrong number of arguments"},
      {"SocketIO.connect('a', {}, 3)", "JSB SocketIO.connect: Wrong number of arguments"},
      {"SocketIO.connect({})", "Error processing arguments"},
      {"SocketIO.close(1)", "JSB SocketIO.close: Wrong number of arguments"},
      {"s.send()", "Wrong number of arguments"},
      {"s.send({})", "Error processing arguments"},
      {"s.emit('a')", "JSB SocketIO.emit: Wrong number of arguments"},
      {"s.emit('a', {})", "Error processing arguments"},
      {"s.emit({}, 'a')", "Error processing arguments"},
      {"s.disconnect(1)", "JSB SocketIO.disconnect: Wrong number of arguments"},
      {"s.on('a')", "JSB SocketIO.on: Wrong number of arguments"},
      {"SocketIO.prototype.emit.call({}, 'a', 'b')", "Invalid Native Object"},
      {"SocketIO.prototype.tag", "Invalid Native Object"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(raised(row.call), row.message);
  }
  EXPECT_EQ(str("String(SocketIO.close())"), "undefined");
  EXPECT_EQ(str("s.tag = 'table 7'; s.tag"), "table 7");
  EXPECT_EQ(str("s.tag = 12; s.tag"), "12");
  EXPECT_EQ(str("s.tag = {}; JSON.stringify(s.tag)"), "\"\"");
  EXPECT_EQ(str("var p = Object.getOwnPropertyDescriptor(SocketIO.prototype, 'tag');"
                "[typeof p.get, typeof p.set, p.enumerable, p.configurable, SocketIO.prototype.emit.length,"
                " SocketIO.prototype.on.length, SocketIO.connect.length].join()"),
            "function,function,true,false,2,2,1");
  run("s.disconnect();");
  ASSERT_TRUE(hasEvent("disconnect:null"));
}

// `__restartVM()` replaces the runtime between frames, as in the client: the new runtime gets the
// same registrations and the prelude again.
class SocketIORestartTest : public SocketIOTest {
 protected:
  void SetUp() override {
    SocketIOTest::SetUp();
    engine2d::ScriptEngineManager::getInstance()->setScriptEngine(core);
    scripthost::hooks().relaunch = [this] {
      core->addRegistrationCallback(jsb_register_socketio_manual);
      core->startScriptRuntime();
    };
  }
  void TearDown() override {
    scripthost::hooks().relaunch = nullptr;
    SocketIOTest::TearDown();
  }
  // Asks for the restart from the script and runs the frame that carries it out.
  void restartFromScript(const std::string& before) {
    run(before + " __restartVM();");
    realm.reset();
    frame();
    cx = core->getContext();
    ASSERT_NE(cx, nullptr);
    realm.emplace(cx, core->getGlobalObject());
    run(kPrelude);
  }
};

// A restart while a client of the old runtime still connects or closes: the old client keeps
// nothing the new runtime reaches (the URL cache gives it a client of its own, whose callbacks
// work), the old one finishes on its own, and the next restart and the end find nothing freed.
TEST_F(SocketIORestartTest, ARestartWhileAClientConnectsOrClosesLeavesTheUrlToTheNewRuntime) {
  NodeServer server("sio_server.js");
  ASSERT_FALSE(server.port().empty());
  struct Row {
    const char* name;
    bool connectFirst;       // the old client gets its connect event before the restart
    const char* beforeRestart;  // run in the same script as the restart
  };
  const Row rows[] = {
      {"connecting", false, "var old = SocketIO.connect(U); old.on('connect', logger('old'));"},
      {"closing", true, "s.disconnect();"},
      {"connected", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string u = url(server);
    run("var U = '" + u + "';");
    if (row.connectFirst) connect(u);
    restartFromScript(row.beforeRestart);
    EXPECT_EQ(jsb_socketio_delegate_count(), 0u);
    run("var s = SocketIO.connect('" + u + "'); s.on('connect', logger('connect'));"
        "s.on('echo', logger('echo'));");
    ASSERT_TRUE(hasEvent("connect:null")) << eventsText();
    run("s.emit('echo', 'again');");
    ASSERT_TRUE(hasEvent("echo:\"again\"")) << eventsText();
    // The old client is gone by itself; the new one is the URL's only client.
    EXPECT_TRUE(framesUntil([] { return engine2d::network::SocketIO::clientCount() == 1; }));
    EXPECT_EQ(jsb_socketio_delegate_count(), 1u);
    // Replaced again while the new client is connected: nothing of it outlives its runtime.
    restartFromScript("");
    EXPECT_TRUE(framesUntil([] { return engine2d::network::SocketIO::clientCount() == 0; }));
    EXPECT_TRUE(framesUntil([] { return engine2d::network::WebSocket::liveConnectionCount() == 0; }));
  }
}

// A raw server speaks the protocol by hand and slips hostile packets in between good ones.
class SocketIORawTest : public SocketIOTest {
 protected:
  // Connects `s` through the open packet and the namespace connect.
  void open(RawWebSocketServer& server, const std::string& openPacket =
                                            "0{\"sid\":\"x\",\"upgrades\":[],\"pingInterval\":25000,\"pingTimeout\":20000}") {
    run("var s = SocketIO.connect('http://127.0.0.1:" + server.port() +
        "'); ['connect', 'disconnect', 'error', 'ok', 'message'].forEach(function (n) { s.on(n, logger(n)); });");
    ASSERT_TRUE(server.handshake());
    EXPECT_EQ(server.request().rfind("GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\n", 0), 0u)
        << server.request();
    openSent = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.sendText(openPacket));
  }
  void expectClientPacket(RawWebSocketServer& server, const std::string& expected) {
    // Frames arrive only while the engine runs: read on a thread of its own.
    std::string payload;
    int opcode = 0;
    std::atomic<bool> got{false};
    std::thread reader([&] { got = server.readFrame(&opcode, &payload); });
    framesUntil([&] { return got.load(); }, 30);
    reader.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(payload, expected);
  }
  // When the open packet went out: the client's heartbeat deadline counts from its arrival.
  std::chrono::steady_clock::time_point openSent;
};

TEST_F(SocketIORawTest, MalformedPacketsAreDroppedAndTheConnectionGoesOn) {
  RawWebSocketServer server;
  open(server);
  expectClientPacket(server, "40");
  ASSERT_TRUE(server.sendText("40{\"sid\":\"y\"}"));
  ASSERT_TRUE(hasEvent("connect:null"));
  const std::string packets[] = {
      "", "4", "42", "42[", "42{}", "42[]", "42[1,2]", "42[\"ok\"", "42[\"ok\",]", "42[\"ok\",\"x\"]trailing",
      "42/other,[\"ok\",\"elsewhere\"]", "42/", "451-[\"ok\",{\"_placeholder\":true,\"num\":0}]", "43[\"ok\"]",
      "49zzz", "9", "0{\"pingInterval\":1,\"pingTimeout\":1}", "5", "6", "3", "\xff\xfe",
      "42[\"ok\",\"\xc3\"]", "42" + std::string(100000, '['), "42[\"ok\"," + std::string(50000, '{') + "]",
      "4" + std::string(70000, '2'),
  };
  for (const std::string& packet : packets) ASSERT_TRUE(server.sendText(packet));
  // A bare binary frame too: attachments are not read.
  ASSERT_TRUE(server.sendBytes(RawWebSocketServer::frame(0x82, "\x04" "42")));
  ASSERT_TRUE(server.sendText("42[\"ok\",\"fine\"]"));
  ASSERT_TRUE(hasEvent("ok:\"fine\""));
  // Only the good packet reached the script (the "\xc3" text is not UTF-8: its data is null).
  EXPECT_EQ(eventsText(), "connect:null|ok:null|ok:\"fine\"");
  // A ping is still answered.
  ASSERT_TRUE(server.sendText("2"));
  expectClientPacket(server, "3");
  server.closeConnection();
  ASSERT_TRUE(hasEvent("disconnect:null"));
}

TEST_F(SocketIORawTest, ABadOpenPacketEndsTheConnection) {
  const std::string packets[] = {"0{bad json", "0[]", "0{\"pingInterval\":\"x\",\"pingTimeout\":1}", "0"};
  for (const std::string& packet : packets) {
    SCOPED_TRACE(packet);
    RawWebSocketServer server;
    run("events = [];");
    open(server, packet);
    ASSERT_TRUE(hasEvent("disconnect:null")) << eventsText();
    EXPECT_EQ(eventsText(), "error:\"bad open packet\"|disconnect:null");
  }
}

TEST_F(SocketIORawTest, ARefusedNamespaceReportsTheServersMessage) {
  RawWebSocketServer server;
  open(server);
  expectClientPacket(server, "40");
  ASSERT_TRUE(server.sendText("44{\"message\":\"not allowed\"}"));
  ASSERT_TRUE(hasEvent("disconnect:null"));
  EXPECT_EQ(eventsText(), "error:\"not allowed\"|disconnect:null");
}

TEST_F(SocketIORawTest, AServerThatStopsPingingIsLeftAfterItsTimeOut) {
  RawWebSocketServer server;
  open(server, "0{\"sid\":\"x\",\"upgrades\":[],\"pingInterval\":200,\"pingTimeout\":200}");
  expectClientPacket(server, "40");
  ASSERT_TRUE(server.sendText("40"));
  ASSERT_TRUE(hasEvent("connect:null"));
  ASSERT_TRUE(hasEvent("disconnect:null"));
  // The client waits the interval and the time-out from the open packet, however long the
  // namespace connect took, and not a moment less.
  EXPECT_GE(std::chrono::steady_clock::now() - openSent, std::chrono::milliseconds(400));
}

// Both network classes on one host: a native of one class never serves as the other's `this`.
class NetworkClassesTest : public SocketIOTest {
 protected:
  void SetUp() override {
    registerAndStart({jsb_register_websocket_manual, jsb_register_socketio_manual});
    run(kPrelude);
  }
  void TearDown() override {
    SocketIOTest::TearDown();
    EXPECT_EQ(jsb_websocket_live_count(), 0u);
  }
};

TEST_F(NetworkClassesTest, AThisOfTheOtherClassIsNoNativeObject) {
  NodeServer sio("sio_server.js");
  NodeServer ws("ws_server.js");
  ASSERT_FALSE(sio.port().empty());
  ASSERT_FALSE(ws.port().empty());
  run("var s = SocketIO.connect('http://127.0.0.1:" + sio.port() + "'); s.on('connect', logger('connect'));"
      "s.on('disconnect', logger('disconnect'));"
      "var w = new WebSocket('ws://127.0.0.1:" + ws.port() + "/echo');"
      "w.onopen = logger('open'); w.onmessage = function (e) { events.push('message:' + e.data); };"
      "w.onclose = logger('close');"
      "var readyState = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'readyState').get;"
      "var tag = Object.getOwnPropertyDescriptor(SocketIO.prototype, 'tag');");
  ASSERT_TRUE(framesUntil([&] {
    return str("String(events.indexOf('connect:null') >= 0 && events.some(function (e) { return e.startsWith('open'); }))") ==
           "true";
  })) << eventsText();
  const char* calls[] = {
      "WebSocket.prototype.send.call(s, 'x')",
      "WebSocket.prototype.close.call(s)",
      "readyState.call(s)",
      "SocketIO.prototype.send.call(w, 'x')",
      "SocketIO.prototype.emit.call(w, 'a', 'b')",
      "SocketIO.prototype.disconnect.call(w)",
      "SocketIO.prototype.on.call(w, 'a', function () {})",
      "tag.get.call(w)",
      "tag.set.call(w, 'x')",
      "WebSocket.prototype.send.call(SocketIO.prototype, 'x')",
      "SocketIO.prototype.emit.call(WebSocket.prototype, 'a', 'b')",
  };
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    EXPECT_EQ(raised(call), "Invalid Native Object");
  }
  // Both still work on their own objects.
  run("w.send('still'); s.disconnect();");
  ASSERT_TRUE(framesUntil([&] { return str("String(events.indexOf('message:still') >= 0)") == "true"; }));
  ASSERT_TRUE(hasEvent("disconnect:null"));
  run("w.close();");
  ASSERT_TRUE(framesUntil([] { return jsb_websocket_live_count() == 0; }));
}

}  // namespace
