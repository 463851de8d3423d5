// The network script class on the real host: scripts drive both channels to servers on
// 127.0.0.1 while the test runs frames of the real director. Every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Classes/services/KWnet.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "manual/host_test_support.h"
#include "manual/js_proxies.h"
#include "os/NetInfo.h"
#include "services/net_test_server.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nettest::TestServer;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads one length-prefixed frame (the payload), or "<none>" when none came in time.
std::string readFrame(TestServer& server, int timeoutMs = 3000) {
  Bytes head = server.read(4, timeoutMs);
  if (head.size() != 4) return "<none>";
  uint32_t length;
  std::memcpy(&length, head.data(), 4);
  Bytes body = server.read(length, timeoutMs);
  if (body.size() != length) return "<cut>";
  return std::string(body.begin(), body.end());
}

// Script helpers: every callback logs "name:payload" into `events`.
const char* kPrelude = R"(
  var events = [];
  function text(buf) { return String.fromCharCode.apply(null, new Uint8Array(buf)); }
  function logger(name) { return function (buf) { events.push(name + ":" + text(buf)); }; }
)";

class KWnetTest : public HostTest {
 protected:
  void SetUp() override {
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_KWnet);
    HostTest::SetUp();
    ASSERT_NE(KWnet::getInstance(), nullptr);
    // The network object lives for the whole process: start every test from closed channels and
    // an empty event list (no script object yet, so the pump discards what is left). Each close
    // request posts a close event from the worker: wait for both before settling, or a late one
    // would reach the callbacks the test sets.
    const std::size_t queued = net().queuedEvents();
    net().close_dispatch();
    net().close_room();
    ASSERT_TRUE(eventsQueued(queued + 2));
    settle();
    run(kPrelude);
  }

  kwnet::NetClient& net() { return KWnet::getInstance()->client(); }

  void frame() { engine2d::Director::getInstance()->mainLoop(); }

  // Runs frames until the condition holds or a generous deadline (a loaded machine) passes.
  bool framesUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Waits (without running frames) until the worker has posted `count` undelivered events.
  bool eventsQueued(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (net().queuedEvents() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return net().queuedEvents() >= count;
  }
  void settle() {
    int quiet = 0;
    framesUntil([&] {
      bool idle = net().queuedEvents() == 0 && net().roomStatus() == 1 && net().dispatchStatus() == 1;
      quiet = idle ? quiet + 1 : 0;
      return quiet > 20;
    });
  }

  void run(const std::string& source) {
    JS::RootedValue v(cx);
    ASSERT_TRUE(eval(source.c_str(), &v)) << source;
  }
  std::string events() { return evalString("events.join('|')"); }
  bool waitEvents(const std::string& expected) {
    return framesUntil([&] { return events() == expected; });
  }

  // Opens the room channel of `net` (a script variable) to the server and waits for its open.
  void openRoomRaw(TestServer& server) {
    run("net.open_room('127.0.0.1', '" + server.port() + "')");
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(framesUntil([&] { return net().roomStatus() == 3; }));
  }
  // The same, and the channel's close and open events are delivered before it returns: the open
  // goes to a marker that then gives the slot back to the script's own callback.
  void openRoom(TestServer& server) {
    run("var keptOpen = net.on_open_room, opened = false; net.on_open_room = function () { opened = true; };");
    openRoomRaw(server);
    ASSERT_TRUE(framesUntil([&] { return evalString("String(opened)") == "true"; }));
    run("net.on_open_room = keptOpen === null ? undefined : keptOpen;");
  }
};

TEST_F(KWnetTest, StatusAndMachineFactsAsScriptsSeeThem) {
  run("var net = new KWnet();");
  EXPECT_EQ(evalString("typeof net.get_room_Status() + ':' + net.get_room_Status()"), "string:1");
  EXPECT_EQ(evalString("net.get_dispatch_Status()"), "1");
  // The address is read by the first call in the process; the property shows "" until then.
  static bool firstRun = true;
  if (firstRun) {
    EXPECT_EQ(KWnet::getInstance()->macAddress(), "");
  }
  firstRun = false;
  EXPECT_EQ(evalString("net.network_card_mac_address"), KWnet::getInstance()->macAddress());
  const std::string mac = os::adapterAddressText();
  EXPECT_EQ(evalString("net.get_network_card_mac_address()"), mac);
  EXPECT_EQ(evalString("net.network_card_mac_address"), mac);
  EXPECT_EQ(evalString("net.get_pc_username()"), os::currentUserName());
  // The read-only property ignores assignment (non-strict script).
  EXPECT_EQ(evalString("net.network_card_mac_address = 'x'; net.network_card_mac_address"), mac);
  // Every slot starts empty and every name is an enumerable prototype member.
  EXPECT_EQ(evalString(R"(
    var names = [];
    for (var k in KWnet.prototype) names.push(k);
    ['on_open_dispach','on_open_room','on_data_dispatch','on_data_room','on_error_dispatch',
     'on_error_room','on_close_dispatch','on_close_room'].map(function (n) {
       return names.indexOf(n) >= 0 && net[n] === null; }).join(',') + ' ' + names.length)"),
            "true,true,true,true,true,true,true,true 21");
}

TEST_F(KWnetTest, WrongThisRaisesTheMessageOfTheMember) {
  struct Row {
    const char* call;
    const char* message;
  };
  const Row rows[] = {
      {"KWnet.prototype.get_room_Status.call({})", "Invalid object call for function get_room_Status"},
      {"KWnet.prototype.send_room.call(1, 'x')", "Invalid object call for function send_room"},
      {"KWnet.prototype.open_dispatch('h', 'p')", "Invalid object call for function open_dispatch"},
      {"KWnet.prototype.close_room.call(null)", "Invalid object call for function close_room"},
      {"Object.getOwnPropertyDescriptor(KWnet.prototype, 'on_data_room').get.call({})",
       "Invalid getter call for property on_data_room"},
      {"KWnet.prototype.on_open_dispach = function () {}", "Invalid setter call for property on_open_dispach"},
      {"KWnet.prototype.network_card_mac_address", "Invalid getter call for property network_card_mac_address"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    std::string source = std::string("(function () { try { ") + row.call +
                         "; return 'no error'; } catch (e) { return e.message; } })()";
    EXPECT_EQ(evalString(source.c_str()), row.message);
  }
}

TEST_F(KWnetTest, OpenWithAWrongCountIsLoggedAndQueuesNothing) {
  TestServer server;
  run("var net = new KWnet(); net.on_close_room = logger('close'); net.on_close_dispatch = logger('close');");
  run("net.open_room('127.0.0.1'); var after = 'went on';");
  EXPECT_NE(std::string(ScriptingCore::getScriptLog()).find("invalid call open_room: KWnet::open_room"),
            std::string::npos);
  run("net.open_dispatch('127.0.0.1', '" + server.port() + "', 3)");
  EXPECT_NE(std::string(ScriptingCore::getScriptLog()).find("invalid call open_dispatch: KWnet::open_dispatch"),
            std::string::npos);
  EXPECT_EQ(evalString("after"), "went on");
  EXPECT_FALSE(server.accept(200));
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(events(), "");
  EXPECT_EQ(evalString("net.get_room_Status() + net.get_dispatch_Status()"), "11");
}

TEST_F(KWnetTest, RoomChannelReportsCloseThenOpenThenDataOneEventAFrame) {
  TestServer server;
  run("var net = new KWnet(); net.on_open_room = logger('open'); net.on_close_room = logger('close');"
      "net.on_data_room = logger('data');");
  openRoomRaw(server);
  ASSERT_TRUE(waitEvents("close:ok|open:ok"));
  EXPECT_EQ(evalString("net.get_room_Status()"), "3");
  EXPECT_EQ(evalString("net.get_ip_fromroomsocket()"), "127.0.0.1");

  // Two frames in one write: both are queued, each frame of the engine delivers one.
  Bytes both = TestServer::frame(bytesOf("one"));
  Bytes second = TestServer::frame(bytesOf("two"));
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_TRUE(server.sendAll(both.data(), both.size()));
  ASSERT_TRUE(eventsQueued(2));
  frame();
  EXPECT_EQ(events(), "close:ok|open:ok|data:one");
  frame();
  EXPECT_EQ(events(), "close:ok|open:ok|data:one|data:two");

  // The callback runs with a null this, so a non-strict function sees the global object.
  run("net.on_data_room = function (buf) { events.push(this === globalThis ? 'global' : 'other'); };");
  ASSERT_TRUE(server.sendFrame(bytesOf("x")));
  ASSERT_TRUE(waitEvents("close:ok|open:ok|data:one|data:two|global"));

  run("net.close_room()");
  ASSERT_TRUE(waitEvents("close:ok|open:ok|data:one|data:two|global|close:ok"));
  EXPECT_EQ(evalString("net.get_room_Status()"), "1");
}

// Dropping every schedule (as a director restart does) stops the pump; the room channel's next
// open has the engine thread schedule it again.
TEST_F(KWnetTest, RoomOpenRenewsTheDroppedPump) {
  TestServer server;
  run("var net = new KWnet(); net.on_open_room = logger('open'); net.on_data_room = logger('data');");
  engine2d::Director::getInstance()->getScheduler()->unscheduleAll();
  run("net.open_room('127.0.0.1', '" + server.port() + "')");
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.sendFrame(bytesOf("after")));
  ASSERT_TRUE(waitEvents("open:ok|data:after"));
}

TEST_F(KWnetTest, DispatchChannelCarriesFramesBothWays) {
  TestServer server;
  run("var net = new KWnet(); net.on_open_dispach = logger('open'); net.on_data_dispatch = logger('data');");
  run("net.open_dispatch('127.0.0.1', " + server.port() + ")");  // a number port goes through ToString
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(waitEvents("open:ok"));
  EXPECT_EQ(evalString("net.get_dispatch_Status()"), "3");
  run("net.send_dispatch('login')");
  EXPECT_EQ(readFrame(server), "login");
  ASSERT_TRUE(server.sendFrame(bytesOf("welcome")));
  ASSERT_TRUE(waitEvents("open:ok|data:welcome"));
}

TEST_F(KWnetTest, SendTakesStringsBuffersAndViews) {
  TestServer server;
  run("var net = new KWnet();");
  openRoom(server);
  struct Row {
    const char* data;
    std::string expected;
  };
  const Row rows[] = {
      {"'abc'", "abc"},
      {"''", ""},
      {"'ab\\0cd'", "ab"},                 // up to the first zero character
      {"'\\u00e9'", "\xc3\xa9"},           // UTF-8
      {"new Uint8Array([65, 66]).buffer", "AB"},
      {"new ArrayBuffer(0)", ""},
      {"new Uint8Array([1, 2, 67, 68, 69, 6], 0).subarray(2, 5)", "CDE"},
      {"new Uint8Array(new Uint8Array([0, 0, 70, 71, 72, 0, 0]).buffer, 2, 3)", "FGH"},
      {"new DataView(new Uint8Array([0, 73, 74]).buffer, 1)", "IJ"},
      {"new Uint16Array([0x4c4b])", "KL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data);
    run(std::string("net.send_room(") + row.data + ")");
    EXPECT_EQ(readFrame(server), row.expected);
  }
}

// An outgoing frame of 8,192 bytes with its length field is the largest a server takes; a larger
// one closes the channel, and the script hears of it through its close callback.
TEST_F(KWnetTest, AnOversizedFrameClosesTheRoomChannel) {
  TestServer server;
  run("var net = new KWnet(); net.on_close_room = logger('close');");
  openRoom(server);
  run("events = []; net.send_room(new Uint8Array(8188).fill(66))");
  EXPECT_EQ(readFrame(server), std::string(8188, 'B'));
  run("net.send_room(new ArrayBuffer(8189))");
  ASSERT_TRUE(waitEvents("close:ok"));
  EXPECT_EQ(evalString("net.get_room_Status()"), "1");
  EXPECT_TRUE(server.waitEnd(nettest::kWaitMs));
}

// Unusable data fails with an error the script can catch, and sends nothing.
TEST_F(KWnetTest, UnusableDataRaisesACatchableErrorAndSendsNothing) {
  TestServer server;
  run("var net = new KWnet();");
  openRoom(server);
  struct Case {
    const char* call;
    const char* native;
  } failing[] = {{"net.send_room(42)", "send_room"},          {"net.send_room(true)", "send_room"},
                 {"net.send_room(null)", "send_room"},        {"net.send_room(undefined)", "send_room"},
                 {"net.send_room({})", "send_room"},          {"net.send_room([1, 2])", "send_room"},
                 {"net.send_dispatch(7)", "send_dispatch"},   {"net.send_dispatch({})", "send_dispatch"},
                 {"net.set_room_keeplive(null)", "set_room_keeplive"}};
  for (const Case& c : failing) {
    SCOPED_TRACE(c.call);
    std::string guarded = std::string("try { ") + c.call + "; 'passed' } catch (e) { e.message }";
    EXPECT_EQ(evalString(guarded.c_str()), std::string(c.native) +
                                               " : Error processing arguments: data must be a string, an "
                                               "ArrayBuffer or an ArrayBufferView");
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }
  // A wrong count is ignored silently and the call succeeds.
  run("net.send_room(); net.send_room('a', 'b'); net.set_room_keeplive(); net.send_room('end')");
  EXPECT_EQ(readFrame(server), "end");
}

TEST_F(KWnetTest, NullKeepsUndefinedEmptiesOtherValuesAreIgnored) {
  TestServer server;
  run("var net = new KWnet(); var f = logger('f'); net.on_data_room = f;");
  run("net.on_data_room = null");
  EXPECT_EQ(evalString("String(net.on_data_room === f)"), "true");
  run("net.on_data_room = 5; net.on_data_room = 'text'; net.on_data_room = true;");
  EXPECT_EQ(evalString("String(net.on_data_room === f)"), "true");
  openRoom(server);
  ASSERT_TRUE(server.sendFrame(bytesOf("kept")));
  ASSERT_TRUE(waitEvents("f:kept"));

  run("net.on_data_room = undefined");
  EXPECT_EQ(evalString("String(net.on_data_room)"), "null");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(server.sendFrame(bytesOf("lost")));
  ASSERT_TRUE(eventsQueued(1));
  ASSERT_TRUE(framesUntil([&] { return net().queuedEvents() == 0; }));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // dropped silently
  EXPECT_EQ(events(), "f:kept");
}

TEST_F(KWnetTest, ReassigningDropsQueuedFramesAndLaterFramesReachTheNewCallback) {
  TestServer server;
  run("var net = new KWnet(); net.on_data_room = logger('old');");
  openRoom(server);
  for (const char* payload : {"a", "b"}) ASSERT_TRUE(server.sendFrame(bytesOf(payload)));
  ASSERT_TRUE(eventsQueued(2));
  run("net.on_data_room = logger('new');");
  testing::internal::CaptureStdout();
  frame();
  frame();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("no longer set"), std::string::npos) << out;
  EXPECT_EQ(events(), "");
  ASSERT_TRUE(server.sendFrame(bytesOf("c")));
  ASSERT_TRUE(waitEvents("new:c"));
}

// One function in two slots: replacing it in one slot leaves the events named by the other.
TEST_F(KWnetTest, AnObjectInTwoSlotsKeepsItsEventsWhileOneSlotHoldsIt) {
  TestServer server;
  run("var net = new KWnet(); var f = logger('f'); net.on_open_room = f; net.on_data_room = f;");
  openRoomRaw(server);
  ASSERT_TRUE(waitEvents("f:ok"));
  ASSERT_TRUE(server.sendFrame(bytesOf("d")));
  ASSERT_TRUE(eventsQueued(1));
  run("net.on_open_room = logger('g');");
  ASSERT_TRUE(waitEvents("f:ok|f:d"));
}

// Events belong to a function, not to one assignment of it: a slot set to another function and
// back (here from inside a delivery) still delivers what was queued for the first.
TEST_F(KWnetTest, ASlotSetBackToItsFunctionKeepsItsQueuedEvents) {
  TestServer server;
  run("var net = new KWnet(); var g = logger('g');"
      "var f = function (buf) { events.push('f:' + text(buf)); net.on_data_room = g; net.on_data_room = f; };"
      "net.on_data_room = f;");
  openRoom(server);
  for (const char* payload : {"a", "b", "c"}) ASSERT_TRUE(server.sendFrame(bytesOf(payload)));
  ASSERT_TRUE(eventsQueued(3));
  ASSERT_TRUE(waitEvents("f:a|f:b|f:c"));
  ASSERT_TRUE(server.sendFrame(bytesOf("d")));
  ASSERT_TRUE(eventsQueued(1));
  run("net.on_data_room = g; net.on_open_room = g; net.on_data_room = f;");
  ASSERT_TRUE(waitEvents("f:a|f:b|f:c|f:d"));
}

// Every construction gives one more script object for the one network object: all of them keep
// working, share the slots, and the proxy tables keep one record per object.
TEST_F(KWnetTest, EveryConstructedObjectKeepsWorking) {
  TestServer server;
  run("var a = new KWnet(); var f = logger('f'); a.on_data_room = f; var b = new KWnet(); var c = new KWnet();");
  EXPECT_EQ(evalString("try { a.get_room_Status() + b.get_room_Status() + String(c.on_data_room === f) }"
                       " catch (e) { e.message }"),
            "11true");
  fullGC();
  EXPECT_EQ(evalString("try { a.on_open_room = f; String(b.on_open_room === f) } catch (e) { e.message }"), "true");
  for (const char* name : {"a", "b", "c"}) {
    JS::RootedValue v(cx, evalValue(name));
    JSProxyEntry* record = findProxyForJSObject(&v.toObject());
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->ptr, static_cast<void*>(KWnet::getInstance())) << name;
  }
  JS::RootedValue newest(cx, evalValue("c"));
  ASSERT_NE(findProxyForNative(KWnet::getInstance()), nullptr);
  EXPECT_EQ(findProxyForNative(KWnet::getInstance())->obj.get(), &newest.toObject());
  run("var net = a;");
  openRoom(server);
  ASSERT_TRUE(server.sendFrame(bytesOf("x")));
  ASSERT_TRUE(waitEvents("f:x"));
}

TEST_F(KWnetTest, EventsBeforeAnyScriptObjectAreDiscarded) {
  TestServer server;
  kwnet::NetClient& client = net();
  client.open_room("127.0.0.1", server.port());
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(server.sendFrame(bytesOf("early")));
  ASSERT_TRUE(eventsQueued(3));  // close, open, data
  ASSERT_TRUE(framesUntil([&] { return client.queuedEvents() == 0; }));
  run("var net = new KWnet(); net.on_data_room = logger('data'); net.on_open_room = logger('open');");
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(events(), "");
  ASSERT_TRUE(server.sendFrame(bytesOf("late")));
  ASSERT_TRUE(waitEvents("data:late"));
}

TEST_F(KWnetTest, ObjectsShareTheSlotsAndSurviveCollection) {
  TestServer server;
  run("var f = logger('f'); (function () { var a = new KWnet(); a.on_data_room = f; })();"
      "var b = new KWnet();");
  fullGC();
  EXPECT_EQ(evalString("String(b.on_data_room === f)"), "true");
  // A stored object that is not a function fails when called; the failure is logged and the
  // pump carries on with the next callback.
  run("b.on_data_room = {}; b.on_open_room = logger('open');");
  run("var net = b;");
  openRoom(server);
  ASSERT_TRUE(server.sendFrame(bytesOf("x")));
  ASSERT_TRUE(eventsQueued(1));
  ASSERT_TRUE(framesUntil([&] { return net().queuedEvents() == 0; }));
  EXPECT_NE(std::string(ScriptingCore::getScriptLog()).find("not a function"), std::string::npos)
      << ScriptingCore::getScriptLog();
  EXPECT_EQ(events(), "");
  // The marker gave the open slot back to the script's callback.
  EXPECT_EQ(evalString("String(b.on_open_room === keptOpen)"), "true");
}

// A restart of the script engine keeps the network object but forgets the old callbacks.
TEST_F(KWnetTest, RestartEmptiesTheSlots) {
  run("var net = new KWnet(); net.on_data_room = logger('d');");
  realm.reset();
  core->shutdownScriptRuntime();
  EXPECT_EQ(scripthost::namedRootCount(), 0u);
  core->addRegistrationCallback(jsb_register_KWnet);
  core->startScriptRuntime();
  cx = core->getContext();
  realm.emplace(cx, core->getGlobalObject());
  run(kPrelude);
  EXPECT_EQ(evalString("var net = new KWnet(); String(net.on_data_room)"), "null");
  for (int slot = 0; slot < kwnet::kSlotCount; ++slot) EXPECT_EQ(net().slotToken(slot), 0u);
}

}  // namespace
