// The network channels end to end: a real worker, real sockets, servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Classes/services/NetClient.h"
#include "services/net_test_server.h"

using kwnet::NetClient;
using nettest::TestServer;
using Bytes = std::vector<uint8_t>;

namespace {

const Bytes kOk = {'o', 'k'};

struct Delivered {
  int slot;
  Bytes payload;
  bool operator==(const Delivered& other) const {
    return slot == other.slot && payload == other.payload;
  }
};

std::ostream& operator<<(std::ostream& out, const Delivered& event) {
  return out << "{slot " << event.slot << ", " << event.payload.size() << " bytes}";
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes pattern(std::size_t size, unsigned seed = 7) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
  return bytes;
}

// One client with a distinct token in every slot; the test thread plays the engine thread.
class NetTest : public ::testing::Test {
 protected:
  explicit NetTest(NetClient::Options options = {}) : client(std::move(options)) {
    for (int slot = 0; slot < kwnet::kSlotCount; ++slot) client.setSlotToken(slot, slot + 100);
  }

  NetClient::Deliver recorder() {
    return [this](int slot, const uint8_t* bytes, std::size_t size) {
      events.push_back({slot, Bytes(bytes, bytes + size)});
    };
  }

  // Pumps until count events were delivered (or the time is up); true when they were.
  bool pumpUntil(std::size_t count, int timeoutMs = nettest::kWaitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    NetClient::Deliver deliver = recorder();
    while (events.size() < count) {
      if (client.pumpOneEvent(deliver) == NetClient::PumpResult::kEmpty) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }
  // Waits, without pumping, until the worker has queued count events; true when it has.
  bool queuedUntil(std::size_t count, int timeoutMs = nettest::kWaitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (client.queuedEvents() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Pumps everything that arrives within the time.
  void pumpFor(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    NetClient::Deliver deliver = recorder();
    while (std::chrono::steady_clock::now() < deadline) {
      if (client.pumpOneEvent(deliver) == NetClient::PumpResult::kEmpty)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Opens the room channel to the server and waits for its close and open events.
  void openRoom(TestServer& server) {
    client.open_room("127.0.0.1", server.port());
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(pumpUntil(events.size() + 2));
    ASSERT_EQ(events[events.size() - 2], (Delivered{kwnet::kOnCloseRoom, kOk}));
    ASSERT_EQ(events.back(), (Delivered{kwnet::kOnOpenRoom, kOk}));
    events.clear();
  }

  NetClient client;
  std::vector<Delivered> events;
};

// ---- Both channels: open, data, close --------------------------------------------------------

struct ChannelCase {
  const char* name;
  bool room;
};

class NetChannelLifecycle : public NetTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(NetChannelLifecycle, OpenPostsCloseThenOpenThenDataThenCloseOnRequest) {
  const bool room = GetParam().room;
  const int open = room ? kwnet::kOnOpenRoom : kwnet::kOnOpenDispatch;
  const int data = room ? kwnet::kOnDataRoom : kwnet::kOnDataDispatch;
  const int close = room ? kwnet::kOnCloseRoom : kwnet::kOnCloseDispatch;
  auto status = [&] { return room ? client.roomStatus() : client.dispatchStatus(); };

  TestServer server;
  EXPECT_EQ(status(), 1);
  if (room) {
    client.open_room("localhost", server.port());  // a name, resolved
  } else {
    // Only the low 16 bits of the port reach the socket address.
    client.open_dispatch("127.0.0.1", std::to_string(std::stoi(server.port()) + 65536));
  }
  ASSERT_TRUE(server.accept());
  ASSERT_TRUE(pumpUntil(2));
  EXPECT_EQ(events[0], (Delivered{close, kOk}));
  EXPECT_EQ(events[1], (Delivered{open, kOk}));
  EXPECT_EQ(status(), 3);
  if (room) {
    EXPECT_EQ(client.roomAddress(), "127.0.0.1");
  }

  ASSERT_TRUE(server.sendFrame(text("hello")));
  ASSERT_TRUE(pumpUntil(3));
  EXPECT_EQ(events[2], (Delivered{data, text("hello")}));

  if (room) {
    client.close_room();
    client.close_room();  // closing a closed channel still reports
  } else {
    client.close_dispatch();
    client.close_dispatch();
  }
  ASSERT_TRUE(pumpUntil(5));
  EXPECT_EQ(events[3], (Delivered{close, kOk}));
  EXPECT_EQ(events[4], (Delivered{close, kOk}));
  EXPECT_EQ(status(), 1);
  EXPECT_TRUE(server.waitEnd(nettest::kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Channels, NetChannelLifecycle,
                         ::testing::Values(ChannelCase{"Dispatch", false}, ChannelCase{"Room", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Outgoing frames --------------------------------------------------------------------------

TEST_F(NetTest, OutgoingFramesCarryTheLengthThenThePayloadUpTo8188Bytes) {
  TestServer server;
  openRoom(server);
  Bytes expected;
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{8188}}) {
    Bytes payload = pattern(size, static_cast<unsigned>(size));
    client.queueRoomFrame(payload.data(), payload.size());
    Bytes wire = TestServer::frame(payload);
    expected.insert(expected.end(), wire.begin(), wire.end());
  }
  Bytes got = server.read(expected.size());
  ASSERT_EQ(got.size(), 4u + 0 + 4 + 3 + 4 + 8188);
  const uint8_t head[] = {0, 0, 0, 0, 3, 0, 0, 0};  // little-endian length fields
  EXPECT_EQ(0, std::memcmp(got.data(), head, 4));
  EXPECT_EQ(0, std::memcmp(got.data() + 4, head + 4, 4));
  EXPECT_EQ(got, expected);

  // One byte more no longer fits a frame: the channel closes and nothing is sent.
  Bytes tooLong = pattern(8189);
  client.queueRoomFrame(tooLong.data(), tooLong.size());
  ASSERT_TRUE(pumpUntil(1));
  EXPECT_EQ(events[0], (Delivered{kwnet::kOnCloseRoom, kOk}));
  std::size_t extra = 1;
  EXPECT_TRUE(server.waitEnd(nettest::kWaitMs, &extra));
  EXPECT_EQ(extra, 0u);
  EXPECT_EQ(client.roomStatus(), 1);
}

// A frame queued on a closed channel is dropped, whether the worker reaches it before the open
// request or the open request comes first: it never goes out on the connection opened after it.
struct EarlyFrameCase {
  const char* name;
  bool pauseBeforeOpen;
};

class NetEarlyFrame : public NetTest, public ::testing::WithParamInterface<EarlyFrameCase> {};

TEST_P(NetEarlyFrame, FramesQueuedWhileConnectingGoOutAfterTheOpenAndWhileClosedAreDropped) {
  const bool pauseBeforeOpen = GetParam().pauseBeforeOpen;
  Bytes early = text("early");
  client.queueRoomFrame(early.data(), early.size());  // closed
  if (pauseBeforeOpen) pumpFor(50);                    // the worker may drop it first
  TestServer server;
  client.open_room("127.0.0.1", server.port());
  Bytes queued = text("queued");
  client.queueRoomFrame(queued.data(), queued.size());  // connecting: goes out once open
  ASSERT_TRUE(server.accept());
  Bytes wire = TestServer::frame(queued);
  EXPECT_EQ(server.read(wire.size()), wire);
  EXPECT_TRUE(server.read(1, 100).empty());
}

INSTANTIATE_TEST_SUITE_P(OpenRequest, NetEarlyFrame,
                         ::testing::Values(EarlyFrameCase{"RightAfterTheFrame", false},
                                           EarlyFrameCase{"AfterTheWorkerRan", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetTest, FramesQueuedBeforeAReopenNeverReachTheNewConnection) {
  TestServer first;
  openRoom(first);
  // Many frames, so that most are still queued when the open request reaches the worker.
  for (int i = 0; i < 200; ++i) {
    Bytes old = pattern(1000, static_cast<unsigned>(i));
    client.queueRoomFrame(old.data(), old.size());
  }
  TestServer second;
  client.open_room("127.0.0.1", second.port());
  Bytes fresh = text("fresh");
  client.queueRoomFrame(fresh.data(), fresh.size());
  ASSERT_TRUE(second.accept());
  Bytes wire = TestServer::frame(fresh);
  EXPECT_EQ(second.read(wire.size()), wire);
  EXPECT_TRUE(second.read(1, 100).empty());
}

TEST_F(NetTest, QueuedFramesArriveInOrderAfterTheServerResumesReading) {
  TestServer server(16 * 1024);
  openRoom(server);
  constexpr int kFrames = 2000;
  Bytes expected;
  for (int i = 0; i < kFrames; ++i) {
    Bytes payload = pattern(kwnet::kMaxOutgoingPayload, static_cast<unsigned>(i));
    std::memcpy(payload.data(), &i, sizeof i);
    client.queueRoomFrame(payload.data(), payload.size());
    Bytes wire = TestServer::frame(payload);
    expected.insert(expected.end(), wire.begin(), wire.end());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server is not reading
  EXPECT_EQ(client.roomStatus(), 3);
  Bytes got = server.read(expected.size(), 20000);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  pumpFor(20);
  EXPECT_TRUE(events.empty());
}

// ---- Incoming frames --------------------------------------------------------------------------

TEST_F(NetTest, IncomingBytesAreCutIntoFramesWhateverTheSegments) {
  TestServer server;
  openRoom(server);

  Bytes two = TestServer::frame(text("one"));
  Bytes second = TestServer::frame(text("two"));
  two.insert(two.end(), second.begin(), second.end());
  ASSERT_TRUE(server.sendAll(two.data(), two.size()));  // two frames in one write
  ASSERT_TRUE(pumpUntil(2));
  EXPECT_EQ(events[0], (Delivered{kwnet::kOnDataRoom, text("one")}));
  EXPECT_EQ(events[1], (Delivered{kwnet::kOnDataRoom, text("two")}));

  Bytes split = TestServer::frame(text("split frame"));
  ASSERT_TRUE(server.sendAll(split.data(), 3));  // not even a whole length field
  pumpFor(100);
  EXPECT_EQ(events.size(), 2u);
  ASSERT_TRUE(server.sendAll(split.data() + 3, 5));
  pumpFor(100);
  EXPECT_EQ(events.size(), 2u);
  ASSERT_TRUE(server.sendAll(split.data() + 8, split.size() - 8));
  ASSERT_TRUE(pumpUntil(3));
  EXPECT_EQ(events[2], (Delivered{kwnet::kOnDataRoom, text("split frame")}));

  ASSERT_TRUE(server.sendFrame({}));
  ASSERT_TRUE(pumpUntil(4));
  EXPECT_EQ(events[3], (Delivered{kwnet::kOnDataRoom, {}}));
  pumpFor(20);
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(NetTest, LargeFramesUpToTheBoundArriveByteExact) {
  TestServer server;
  openRoom(server);
  for (std::size_t size : {std::size_t{1} << 20, std::size_t{kwnet::kMaxIncomingPayload}}) {
    Bytes payload = pattern(size, static_cast<unsigned>(size >> 10));
    std::thread writer([&] { server.sendFrame(payload); });
    // 16 MiB through the thread sanitizer beside busy cores takes tens of seconds.
    bool arrived = pumpUntil(1, 120000);
    writer.join();
    ASSERT_TRUE(arrived) << size;
    EXPECT_EQ(events[0].slot, kwnet::kOnDataRoom);
    EXPECT_TRUE(events[0].payload == payload) << size;
    events.clear();
  }
  EXPECT_EQ(client.roomStatus(), 3);
}

TEST_F(NetTest, ALengthOverTheBoundClosesTheChannelAtOnce) {
  for (uint32_t length : {0xFFFFFFFFu, 0xFFFFFFFCu, 0x80000000u,
                          static_cast<uint32_t>(kwnet::kMaxIncomingPayload + 1)}) {
    SCOPED_TRACE(length);
    TestServer server;
    openRoom(server);
    // A good frame ahead of the hostile header still arrives; nothing behind it does.
    Bytes bytes = TestServer::frame(text("fine"));
    uint8_t header[4];
    std::memcpy(header, &length, 4);
    bytes.insert(bytes.end(), header, header + 4);
    bytes.insert(bytes.end(), 64, 0xAB);
    ASSERT_TRUE(server.sendAll(bytes.data(), bytes.size()));
    ASSERT_TRUE(pumpUntil(2));
    EXPECT_EQ(events[0], (Delivered{kwnet::kOnDataRoom, text("fine")}));
    EXPECT_EQ(events[1], (Delivered{kwnet::kOnCloseRoom, kOk}));
    EXPECT_EQ(client.roomStatus(), 1);
    EXPECT_TRUE(server.waitEnd(nettest::kWaitMs));
    events.clear();
  }
}

// ---- Failures ---------------------------------------------------------------------------------

TEST_F(NetTest, UnreachableOrUnresolvableHostsCloseTwiceAndNeverOpen) {
  struct Case {
    std::string host;
    std::string port;
  };
  const Case cases[] = {
      {"127.0.0.1", nettest::closedPort()},  // refused
      {"", "80"},                            // no host
      {std::string(64, 'a'), "80"},          // longer than a host field holds
      {"255.255.255.255", "80"},             // broadcast
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    client.open_room(c.host, c.port);
    ASSERT_TRUE(pumpUntil(2));
    pumpFor(50);
    EXPECT_EQ(events, (std::vector<Delivered>{{kwnet::kOnCloseRoom, kOk}, {kwnet::kOnCloseRoom, kOk}}));
    EXPECT_EQ(client.roomStatus(), 1);
    events.clear();
  }
}

TEST_F(NetTest, PeerCloseAndResetCloseTheChannel) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    TestServer server;
    openRoom(server);
    // Half a frame is waiting when the peer goes: it is discarded, not delivered.
    Bytes partial = TestServer::frame(text("never whole"));
    ASSERT_TRUE(server.sendAll(partial.data(), 6));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reset ? server.resetConnection() : server.closeConnection();
    ASSERT_TRUE(pumpUntil(1));
    pumpFor(30);
    EXPECT_EQ(events, (std::vector<Delivered>{{kwnet::kOnCloseRoom, kOk}}));
    EXPECT_EQ(client.roomStatus(), 1);
    events.clear();
  }
}

TEST_F(NetTest, SendingAfterThePeerClosedClosesTheChannelAndTheProcessLives) {
  TestServer server;
  openRoom(server);
  server.resetConnection();
  Bytes payload = pattern(1000);
  for (int i = 0; i < 50; ++i) {
    client.queueRoomFrame(payload.data(), payload.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(pumpUntil(1));
  EXPECT_EQ(events[0], (Delivered{kwnet::kOnCloseRoom, kOk}));
  EXPECT_EQ(client.roomStatus(), 1);
}

// ---- Keep-alive -------------------------------------------------------------------------------

class NetKeepAliveTest : public NetTest {
 protected:
  static NetClient::Options shortInterval() {
    NetClient::Options options;
    options.keepAliveInterval = std::chrono::milliseconds(kIntervalMs);
    return options;
  }
  NetKeepAliveTest() : NetTest(shortInterval()) {}
  // Long enough that a loaded machine's scheduling delays (a beat read late, the next one on
  // time) stay well inside half an interval.
  static constexpr int kIntervalMs = 1000;
};

TEST_F(NetKeepAliveTest, KeepAliveGoesOutOnceAnIntervalAfterTheOpenOnAnIdleChannel) {
  Bytes beat = text("beat");
  EXPECT_TRUE(client.setRoomKeepAlive(beat.data(), beat.size()));
  Bytes other = text("other");
  EXPECT_FALSE(client.setRoomKeepAlive(other.data(), other.size()));  // the first one stays
  // Closed for two intervals: nothing is due at the open.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kIntervalMs));
  TestServer server;
  // Taken before the request: the worker opens the channel later, and a beat is read no sooner
  // than it was sent, so these bounds hold however late either thread runs.
  auto requested = std::chrono::steady_clock::now();
  openRoom(server);

  Bytes wire = TestServer::frame(beat);
  EXPECT_EQ(server.read(wire.size(), 3 * kIntervalMs), wire);
  EXPECT_GE(std::chrono::steady_clock::now() - requested, std::chrono::milliseconds(kIntervalMs));
  // Once per interval, not more: the second beat comes two intervals after the open at the soonest.
  EXPECT_EQ(server.read(wire.size(), 3 * kIntervalMs), wire);
  EXPECT_GE(std::chrono::steady_clock::now() - requested, std::chrono::milliseconds(2 * kIntervalMs));
}

TEST_F(NetKeepAliveTest, KeepAliveWaitsWhileFramesAreQueued) {
  // Far more than the socket buffers hold, queued while the channel connects (the server holds
  // the connect back until then): the list is full from the open on and stays so for several
  // intervals while the server reads nothing, so no keep-alive can slip in between the frames; it
  // may only follow the last one. Queued after the open instead, a loaded machine can take this
  // thread away long enough for the list to run empty on the way, where a keep-alive rightly goes.
  constexpr int kFrames = 1500;
  std::vector<Bytes> payloads;
  Bytes expected;
  for (int i = 0; i < kFrames; ++i) {
    payloads.push_back(pattern(kwnet::kMaxOutgoingPayload, static_cast<unsigned>(i)));
    Bytes wire = TestServer::frame(payloads.back());
    expected.insert(expected.end(), wire.begin(), wire.end());
  }
  TestServer server(16 * 1024, 0);
  ASSERT_TRUE(server.holdConnects());
  Bytes beat = text("beat");
  client.setRoomKeepAlive(beat.data(), beat.size());
  client.open_room("127.0.0.1", server.port());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nettest::kWaitMs);
  while (client.roomStatus() != 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(client.roomStatus(), 2);  // connecting
  for (const Bytes& payload : payloads) client.queueRoomFrame(payload.data(), payload.size());
  EXPECT_EQ(client.roomStatus(), 2);  // still: every frame was queued before the open
  // Once the server takes connections again the client's next try gets through (a second or
  // more later: its retries come further apart).
  ASSERT_TRUE(server.accept(120000));
  ASSERT_TRUE(pumpUntil(2, 60000));
  EXPECT_EQ(events[0], (Delivered{kwnet::kOnCloseRoom, kOk}));
  EXPECT_EQ(events[1], (Delivered{kwnet::kOnOpenRoom, kOk}));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * kIntervalMs));
  Bytes got = server.read(expected.size(), 60000);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// ---- The event list ---------------------------------------------------------------------------

TEST_F(NetTest, EventsNameTheirCallbackByTheTokenHeldWhenTheyWereMade) {
  TestServer server;
  openRoom(server);
  ASSERT_TRUE(server.sendFrame(text("for 103")));
  ASSERT_TRUE(queuedUntil(1));

  // The slot was given a new callback: the queued frame is dropped with a diagnostic line.
  client.setSlotToken(kwnet::kOnDataRoom, 900);
  testing::internal::CaptureStdout();
  EXPECT_EQ(client.pumpOneEvent(recorder()), NetClient::PumpResult::kStale);
  std::string line = testing::internal::GetCapturedStdout();
  EXPECT_NE(line.find("103"), std::string::npos) << line;
  EXPECT_NE(line.find("900"), std::string::npos) << line;

  // Frames cut after the change reach the new callback.
  ASSERT_TRUE(server.sendFrame(text("for 900")));
  ASSERT_TRUE(pumpUntil(1));
  EXPECT_EQ(events[0], (Delivered{kwnet::kOnDataRoom, text("for 900")}));

  // One object in two slots shares a token: moving it keeps its events deliverable.
  ASSERT_TRUE(server.sendFrame(text("moved")));
  ASSERT_TRUE(queuedUntil(1));
  client.setSlotToken(kwnet::kOnErrorRoom, 900);
  client.setSlotToken(kwnet::kOnDataRoom, 0);
  ASSERT_TRUE(pumpUntil(2));
  EXPECT_EQ(events[1], (Delivered{kwnet::kOnErrorRoom, text("moved")}));

  // An empty slot: its events go silently; without a deliver function every event goes.
  ASSERT_TRUE(server.sendFrame(text("nobody")));
  ASSERT_TRUE(server.sendFrame(text("no script object")));
  ASSERT_TRUE(queuedUntil(2));
  testing::internal::CaptureStdout();
  EXPECT_EQ(client.pumpOneEvent(recorder()), NetClient::PumpResult::kDiscarded);
  client.setSlotToken(kwnet::kOnDataRoom, 900);
  EXPECT_EQ(client.pumpOneEvent(nullptr), NetClient::PumpResult::kDiscarded);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(client.pumpOneEvent(recorder()), NetClient::PumpResult::kEmpty);
  EXPECT_EQ(events.size(), 2u);
}

class NetBacklogTest : public NetTest {
 protected:
  static NetClient::Options smallBacklog() {
    NetClient::Options options;
    options.eventBacklogLimit = 256 * 1024;
    return options;
  }
  NetBacklogTest() : NetTest(smallBacklog()) {}
};

TEST_F(NetBacklogTest, AFloodWaitsInTheSocketNotInMemoryAndIsDeliveredWhole) {
  TestServer server;
  openRoom(server);
  constexpr int kFrames = 8000;  // about 12 MiB of frames of mixed sizes, far over the limit
  auto sizeOf = [](int i) { return static_cast<std::size_t>(4 + (i * 7919) % 3000); };
  std::thread writer([&] {
    for (int i = 0; i < kFrames; ++i) {
      Bytes payload = pattern(sizeOf(i), static_cast<unsigned>(i));
      std::memcpy(payload.data(), &i, sizeof i);
      if (!server.sendFrame(payload)) return;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Nobody pumps: the worker stopped reading near the limit (one pass may overshoot it).
  EXPECT_LT(client.queuedEvents(), 256u + 16u * 64u);
  ASSERT_TRUE(pumpUntil(kFrames, 120000));
  writer.join();
  for (int i = 0; i < kFrames; ++i) {  // in order and byte-exact across every receive boundary
    Bytes payload = pattern(sizeOf(i), static_cast<unsigned>(i));
    std::memcpy(payload.data(), &i, sizeof i);
    ASSERT_TRUE(events[i].payload == payload) << i;
  }
}

TEST_F(NetBacklogTest, AFloodingRoomServerDoesNotStarveTheDispatchChannel) {
  TestServer room;
  TestServer dispatch;
  openRoom(room);
  client.open_dispatch("127.0.0.1", dispatch.port());
  ASSERT_TRUE(dispatch.accept());
  // Empty frames: cutting them is far slower than writing them, so the room socket never runs dry
  // while the flood lasts.
  std::atomic<bool> flooding{true};
  std::atomic<bool> floodOver{false};
  std::thread writer([&] {
    Bytes wire(1 << 20, 0);
    for (int i = 0; i < 32 && flooding.load(); ++i) {
      if (!room.sendAll(wire.data(), wire.size(), 20000)) break;
    }
    floodOver.store(true);
  });
  std::size_t roomFrames = 0;
  bool seen = false;
  bool seenDuringFlood = false;
  NetClient::Deliver deliver = [&](int slot, const uint8_t* bytes, std::size_t size) {
    if (slot == kwnet::kOnDataRoom) ++roomFrames;
    if (slot == kwnet::kOnDataDispatch && Bytes(bytes, bytes + size) == text("through")) {
      seen = true;
      seenDuringFlood = !floodOver.load();
    }
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool sent = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    // Once the flood is in full swing, the dispatch server speaks.
    if (!sent && roomFrames >= 1000) sent = dispatch.sendFrame(text("through"));
    if (client.pumpOneEvent(deliver) == NetClient::PumpResult::kEmpty)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  flooding.store(false);
  // The writer may be in the middle of a megabyte that only goes once the events are pumped.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!floodOver.load() && std::chrono::steady_clock::now() < deadline) {
    if (client.pumpOneEvent(deliver) == NetClient::PumpResult::kEmpty)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  writer.join();
  EXPECT_TRUE(sent);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(seenDuringFlood);
}

class NetRoomOpenHookTest : public NetTest {
 protected:
  static NetClient::Options withHook(NetRoomOpenHookTest* test) {
    NetClient::Options options;
    options.onRoomOpen = [test] {
      test->calls.fetch_add(1);
      test->queuedAtCall.store(test->client.queuedEvents());
    };
    return options;
  }
  NetRoomOpenHookTest() : NetTest(withHook(this)) {}
  std::atomic<int> calls{0};
  std::atomic<std::size_t> queuedAtCall{0};
};

TEST_F(NetRoomOpenHookTest, RunsOncePerRoomOpenBeforeItsOpenEvent) {
  TestServer dispatch;
  client.open_dispatch("127.0.0.1", dispatch.port());
  ASSERT_TRUE(dispatch.accept());
  ASSERT_TRUE(pumpUntil(2));
  EXPECT_EQ(calls.load(), 0);

  TestServer room;
  client.open_room("127.0.0.1", room.port());
  ASSERT_TRUE(room.accept());
  ASSERT_TRUE(queuedUntil(2));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(queuedAtCall.load(), 1u);  // the close event of the request, not yet the open event
}

TEST(NetClientStop, StopsPromptlyWithOpenChannelsAndQueuedWork) {
  TestServer server(16 * 1024);
  auto client = std::make_unique<NetClient>();
  client->open_room("127.0.0.1", server.port());
  ASSERT_TRUE(server.accept());
  Bytes payload = pattern(8000);
  for (int i = 0; i < 500; ++i) client->queueRoomFrame(payload.data(), payload.size());
  client->open_dispatch("127.0.0.1", nettest::closedPort());
  auto started = std::chrono::steady_clock::now();
  client.reset();
  // Not a speed measure: a worker stuck on a socket or the queue would take far longer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(server.waitEnd(nettest::kWaitMs));  // the socket went with the client
}

TEST(NetPortText, ReadsLikeAtoiWithoutOverflow) {
  const std::pair<const char*, int> cases[] = {
      {"8080", 8080}, {"  443x", 443}, {"+21", 21}, {"-1", -1}, {"", 0}, {"port", 0},
      {"4294967297", 1},  // keeps the low 32 bits
      {"99999999999999999999999", -1},
  };
  for (const auto& [input, port] : cases) EXPECT_EQ(kwnet::portFromText(input), port) << input;
}

}  // namespace
