#pragma once
// One framed TCP connection to a game server. The engine thread only queues frames, sets the
// keep-alive frame and reads the state and address; everything else runs on the network worker.
//
// Wire frame, both directions: a 32-bit length in the machine's own byte order, then that many
// payload bytes. Outgoing frames are at most 8192 bytes including the length field.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kwnet {

class NetClient;

constexpr std::size_t kFrameHeaderSize = 4;
constexpr std::size_t kMaxOutgoingFrame = 8192;  // length field included
constexpr std::size_t kMaxOutgoingPayload = kMaxOutgoingFrame - kFrameHeaderSize;
// A peer announcing a longer incoming frame is hostile or broken: the channel closes.
constexpr uint64_t kMaxIncomingPayload = 16u * 1024u * 1024u;
constexpr int kDispatchChannelId = 1000;
constexpr int kRoomChannelId = 1001;

using NetClock = std::chrono::steady_clock;

// Received bytes that do not form a whole frame yet. Bytes are read straight into the tail and
// consumed from the head; the storage is compacted instead of erased from the front.
class ByteQueue {
 public:
  const uint8_t* data() const { return _storage.get() + _begin; }
  std::size_t size() const { return _end - _begin; }
  std::size_t capacity() const { return _capacity; }
  uint8_t* reserveTail(std::size_t count);  // room for count more bytes behind the held ones
  void commit(std::size_t count) { _end += count; }
  void consume(std::size_t count);
  void clear();
  // Hands the storage over: the first `keep` held bytes stay readable through the returned block
  // (its capacity in *capacity); the rest stays queued in new storage with room for `room` more.
  std::unique_ptr<uint8_t[]> detach(std::size_t keep, std::size_t room, std::size_t* capacity);

 private:
  std::unique_ptr<uint8_t[]> _storage;
  std::size_t _capacity = 0;
  std::size_t _begin = 0;
  std::size_t _end = 0;
};

class NetChannel {
 public:
  enum State : int { kIdle = 1, kConnecting = 2, kConnected = 3 };

  NetChannel(NetClient& owner, int id);
  ~NetChannel();
  NetChannel(const NetChannel&) = delete;
  NetChannel& operator=(const NetChannel&) = delete;

  int id() const { return _id; }
  int state() const { return _state.load(std::memory_order_acquire); }
  std::string resolvedAddress() const;

  // Engine thread.
  void queueFrame(const uint8_t* bytes, std::size_t count);
  // For an open request: how many frames were ever queued, which the request carries, so that the
  // worker drops the frames queued before it instead of sending them on the new connection. The
  // frames queued after it wait until the worker has run it: taken earlier, they would go out on
  // the connection it closes.
  uint64_t markOpenRequest();
  bool setKeepAlive(const uint8_t* bytes, std::size_t count);  // false when one is stored already
  void setKeepAliveInterval(std::chrono::milliseconds interval);

  // Worker thread.
  bool connect(const std::string& host, int port, int id);
  void createSocket();
  void close();
  bool append(const uint8_t* bytes, std::size_t count);
  bool flush();
  void serviceQueue(NetClock::time_point now);
  void dropFramesQueuedBefore(uint64_t mark);  // as an open request runs
  void markOpened(NetClock::time_point now);
  bool hasSendableFrame();  // a queued frame could enter the send buffer on the next pass
  std::size_t pending() const { return _pending; }
  int socket() const { return _socket; }
  void setState(State state) { _state.store(state, std::memory_order_release); }
  ByteQueue& receiveBuffer() { return _receive; }
  int openSlot() const;
  int dataSlot() const;
  int closeSlot() const;

 private:
  void setResolvedAddress(const std::string& address);
  bool frontHeld() const;  // under _sendMutex

  NetClient& _owner;
  int _id;
  std::string _host;
  int _port = 0;
  int _socket = -1;
  std::atomic<int> _state{kIdle};

  mutable std::mutex _addressMutex;
  std::string _resolvedAddress;

  // Guards _sendList, the frame counts and the hold, _keepAlive, _lastKeepAliveCheck and
  // _keepAliveInterval.
  std::mutex _sendMutex;
  std::deque<std::vector<uint8_t>> _sendList;
  uint64_t _framesQueued = 0;  // ever appended to _sendList
  uint64_t _framesTaken = 0;   // ever taken off it; the list holds the frames in between
  // Open requests the worker has not run yet, and the mark of the last: frames from it on wait.
  unsigned _opensWaiting = 0;
  uint64_t _heldFrom = 0;
  std::vector<uint8_t> _keepAlive;
  NetClock::time_point _lastKeepAliveCheck;
  NetClock::duration _keepAliveInterval = std::chrono::seconds(31);

  std::size_t _pending = 0;
  std::array<uint8_t, kMaxOutgoingFrame> _sendBuffer{};
  ByteQueue _receive;
};

}  // namespace kwnet
