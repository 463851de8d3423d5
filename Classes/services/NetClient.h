#pragma once
// The network object behind the script class: the dispatch and room channels, the one worker
// thread that does all their socket work, the command list the engine thread feeds it, and the
// event list it hands back. The script class is a thin layer on top: it turns script values into
// the calls below, keeps the script objects of the callback slots, and calls pumpOneEvent once a
// frame.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Classes/services/NetChannel.h"
#include "Classes/services/NetCommand.h"
#include "Classes/services/NetEvent.h"

namespace kwnet {

class NetClient {
 public:
  struct Options {
    std::chrono::milliseconds keepAliveInterval{31000};
    // While the undelivered events hold more than this (payload plus a fixed cost per event), the
    // worker stops reading, so a flooding server is held back by TCP instead of filling memory.
    std::size_t eventBacklogLimit = 64u * 1024u * 1024u;
    // Runs on the worker when the room channel opens, before its open event is posted. It must
    // only hand work over to the engine thread (the pump's registration is renewed there).
    std::function<void()> onRoomOpen;
  };

  enum class PumpResult { kEmpty, kDiscarded, kDelivered, kStale };
  // Called with the slot whose current token matches the event's, and the payload.
  using Deliver = std::function<void(int slot, const uint8_t* bytes, std::size_t size)>;

  NetClient();
  explicit NetClient(Options options);  // starts the worker
  ~NetClient();                         // stops the worker, then closes the sockets silently
  NetClient(const NetClient&) = delete;
  NetClient& operator=(const NetClient&) = delete;

  // Engine thread.
  void open_dispatch(const std::string& host, const std::string& port);
  void open_room(const std::string& host, const std::string& port);
  void close_dispatch();
  void close_room();
  void queueDispatchFrame(const uint8_t* bytes, std::size_t count);
  void queueRoomFrame(const uint8_t* bytes, std::size_t count);
  bool setRoomKeepAlive(const uint8_t* bytes, std::size_t count);
  int dispatchStatus() const { return _dispatch.state(); }
  int roomStatus() const { return _room.state(); }
  std::string roomAddress() const { return _room.resolvedAddress(); }

  // Slot tokens: 0 is empty. The script layer gives one object the same token in every slot it
  // holds, so comparing tokens is comparing the objects.
  void setSlotToken(int slot, uint64_t token);
  uint64_t slotToken(int slot) const;
  uint64_t newToken() { return _nextToken.fetch_add(1) + 1; }

  // Takes the first event off the list. Without a deliver function (no script object yet) the
  // event is discarded; an event made while its slot was empty is discarded silently; an event
  // whose token no slot holds any more is dropped with a diagnostic line on standard output.
  PumpResult pumpOneEvent(const Deliver& deliver);
  std::size_t queuedEvents() const;  // events not yet pumped; any thread

  // Orderly stop for process exit and tests; idempotent. Commands and frames still queued are
  // dropped.
  void stop();

  // Worker side, also used by the channels.
  void postEvent(int slot, const uint8_t* bytes, std::size_t count);

 private:
  void queueCommand(NetCommand command);
  void wake();
  void workerLoop();
  bool runCommand();
  void pollChannels(int timeoutMs);
  void onReady(NetChannel& channel, short revents);
  void receive(NetChannel& channel, int maxChunks);
  bool cutFrames(NetChannel& channel);  // false on a frame over the incoming bound
  void postOpen(NetChannel& channel);
  bool backlogFull() const;

  Options _options;
  NetChannel _dispatch;
  NetChannel _room;
  NetChannel* _channels[2];

  std::mutex _commandMutex;
  std::deque<NetCommand> _commandList;

  std::mutex _eventMutex;
  std::deque<NetEvent> _eventList;
  std::deque<NetEvent> _delivery;  // engine thread: events taken off the list, in order
  std::atomic<std::size_t> _eventCount{0};    // events not yet pumped, in both lists
  std::atomic<std::size_t> _eventBacklog{0};  // their payload plus a fixed cost per event

  std::atomic<uint64_t> _slots[kSlotCount];
  std::atomic<uint64_t> _nextToken{0};

  // Worker: the frames (offset, length) cut from one receive, posted under one lock.
  std::vector<std::pair<std::size_t, uint32_t>> _cut;

  int _wakeFd = -1;
  std::atomic<bool> _stopping{false};
  std::thread _worker;
};

}  // namespace kwnet
