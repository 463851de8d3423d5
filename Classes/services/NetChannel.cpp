/*
 * Implements the receive ByteQueue and the NetChannel connection. The engine thread wraps payloads
 * in length-prefixed frames and pushes them onto a mutex-guarded list. The worker moves one frame
 * at a time into a fixed send buffer and drains it with non-blocking sends. Each open request
 * records how many frames were queued before it, so the worker discards the older ones when it
 * runs the request. Frames queued after the request wait until it has run. Each close() posts the
 * channel's close event through the owning client, including the close inside createSocket().
 */
#include "Classes/services/NetChannel.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Classes/services/NetClient.h"
#include "Classes/services/NetCommand.h"

namespace kwnet {

namespace {
// The payload of the open and close events.
const uint8_t kOk[2] = {'o', 'k'};

// EINTR is treated like would-block, so the operation is retried on a later poll pass instead of
// closing the channel.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// IPv4 only. Hosts that are empty or too long for the command's host field are refused without a
// lookup, as is the broadcast address.
bool resolveHost(const std::string& host, in_addr* out) {
  // A dotted IPv4 literal is parsed directly. Any other name goes through getaddrinfo, and its
  // first result is used.
  if (host.empty() || host.size() > NetCommand::kMaxHostLength) return false;
  if (inet_pton(AF_INET, host.c_str(), out) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  return out->s_addr != INADDR_NONE;
}
}  // namespace

// Text with no number gives 0. For example, "70000" becomes 70000 here, and connect's 16-bit mask
// then turns it into port 4464.
int portFromText(const std::string& text) {
  // What glibc's atoi does, (int) strtol, with the narrowing made well defined.
  long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(static_cast<uint32_t>(value));
}

// Three cases. If the room behind _end suffices, nothing moves. If dropping consumed head bytes
// frees enough, the held bytes slide to the front. Otherwise the storage grows by doubling. For
// example, capacity 65536 holding 1000 bytes, asked for 65536, grows to 131072. Pointers from
// data() are invalidated whenever bytes move.
uint8_t* ByteQueue::reserveTail(std::size_t count) {
  if (_capacity - _end >= count) return _storage.get() + _end;
  std::size_t held = size();
  if (_begin > 0 && _capacity - held >= count) {
    std::memmove(_storage.get(), _storage.get() + _begin, held);
  } else {
    std::size_t capacity = _capacity == 0 ? count : _capacity;
    while (capacity - held < count) capacity *= 2;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (held > 0) std::memcpy(grown.get(), _storage.get() + _begin, held);
    _storage = std::move(grown);
    _capacity = capacity;
  }
  _begin = 0;
  _end = held;
  return _storage.get() + _end;
}

// Once everything is consumed, the indices reset so the next reserve sees the whole storage
// without moving anything.
void ByteQueue::consume(std::size_t count) {
  _begin += count;
  if (_begin == _end) {
    _begin = _end = 0;
    // Give back what one large frame needed; the usual chunk-sized storage stays.
    if (_capacity > (1u << 20)) clear();
  }
}

// keep must not exceed size(). The returned block is the old storage and still holds the cut
// frames. For example, with size 100, keep 90 and room 65536, the new storage is 65546 bytes,
// holding the last 10.
std::unique_ptr<uint8_t[]> ByteQueue::detach(std::size_t keep, std::size_t room,
                                             std::size_t* capacity) {
  std::size_t tail = size() - keep;
  std::unique_ptr<uint8_t[]> fresh(new uint8_t[tail + room]);
  if (tail > 0) std::memcpy(fresh.get(), data() + keep, tail);
  *capacity = _capacity;
  std::unique_ptr<uint8_t[]> old = std::move(_storage);
  _storage = std::move(fresh);
  _capacity = tail + room;
  _begin = 0;
  _end = tail;
  return old;
}

void ByteQueue::clear() {
  _storage.reset();
  _capacity = _begin = _end = 0;
}

NetChannel::NetChannel(NetClient& owner, int id)
    : _owner(owner), _id(id), _lastKeepAliveCheck(NetClock::now()) {}

NetChannel::~NetChannel() {
  if (_socket >= 0) ::close(_socket);
}

// The engine thread reads the address while the worker writes it during connect, hence the lock.
std::string NetChannel::resolvedAddress() const {
  std::lock_guard<std::mutex> lock(_addressMutex);
  return _resolvedAddress;
}

void NetChannel::setResolvedAddress(const std::string& address) {
  std::lock_guard<std::mutex> lock(_addressMutex);
  _resolvedAddress = address;
}

// The room id selects the room slots, and every other id selects the dispatch slots.
int NetChannel::openSlot() const { return _id == kRoomChannelId ? kOnOpenRoom : kOnOpenDispatch; }
int NetChannel::dataSlot() const { return _id == kRoomChannelId ? kOnDataRoom : kOnDataDispatch; }
int NetChannel::closeSlot() const {
  return _id == kRoomChannelId ? kOnCloseRoom : kOnCloseDispatch;
}

// For count 10, the frame is 14 bytes: the count in host byte order, then the payload.
void NetChannel::queueFrame(const uint8_t* bytes, std::size_t count) {
  // Longer frames cannot be framed; they would be refused by append anyway. Queue a frame that
  // append refuses (closing the channel) without copying gigabytes.
  std::vector<uint8_t> frame;
  if (count > kMaxOutgoingPayload) {
    frame.resize(kMaxOutgoingFrame + 1);
  } else {
    frame.resize(kFrameHeaderSize + count);
    uint32_t length = static_cast<uint32_t>(count);
    std::memcpy(frame.data(), &length, sizeof length);
    if (count > 0) std::memcpy(frame.data() + kFrameHeaderSize, bytes, count);
  }
  // The frame is built before taking the lock, so the worker waits only for the push.
  std::lock_guard<std::mutex> lock(_sendMutex);
  _sendList.push_back(std::move(frame));
  ++_framesQueued;
}

// With several opens outstanding, _heldFrom tracks the newest, so frames queued after the last
// request wait until every pending open has run.
uint64_t NetChannel::markOpenRequest() {
  std::lock_guard<std::mutex> lock(_sendMutex);
  ++_opensWaiting;
  _heldFrom = _framesQueued;
  return _framesQueued;
}

// For example, with 5 frames queued, 2 taken and mark 5, three frames are popped. Decrementing
// _opensWaiting releases the hold once no opens remain.
void NetChannel::dropFramesQueuedBefore(uint64_t mark) {
  std::lock_guard<std::mutex> lock(_sendMutex);
  while (_framesTaken < mark && !_sendList.empty()) {
    _sendList.pop_front();
    ++_framesTaken;
  }
  if (_opensWaiting > 0) --_opensWaiting;
}

// The frame at the front has index _framesTaken, so it is held once that index reaches the newest
// open's mark.
bool NetChannel::frontHeld() const { return _opensWaiting > 0 && _framesTaken >= _heldFrom; }

// Framed the same way as queueFrame. Only the first frame is kept, and every later call returns
// false.
bool NetChannel::setKeepAlive(const uint8_t* bytes, std::size_t count) {
  std::vector<uint8_t> frame;
  if (count > kMaxOutgoingPayload) {
    frame.resize(kMaxOutgoingFrame + 1);
  } else {
    frame.resize(kFrameHeaderSize + count);
    uint32_t length = static_cast<uint32_t>(count);
    std::memcpy(frame.data(), &length, sizeof length);
    if (count > 0) std::memcpy(frame.data() + kFrameHeaderSize, bytes, count);
  }
  std::lock_guard<std::mutex> lock(_sendMutex);
  if (!_keepAlive.empty()) return false;
  _keepAlive = std::move(frame);
  return true;
}

void NetChannel::setKeepAliveInterval(std::chrono::milliseconds interval) {
  std::lock_guard<std::mutex> lock(_sendMutex);
  _keepAliveInterval = interval;
}

// createSocket closes any earlier connection first, so a reopen posts a close event. The resolved
// address is stored before the socket is checked.
bool NetChannel::connect(const std::string& host, int port, int id) {
  createSocket();
  _host = host;
  _port = port;
  _id = id;

  in_addr address{};
  if (!resolveHost(host, &address)) {
    close();
    return false;
  }
  char text[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &address, text, sizeof text);
  setResolvedAddress(text);

  if (_socket < 0) {
    close();
    return false;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  // Only the low 16 bits of the port are used.
  target.sin_port = htons(static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu));
  target.sin_addr = address;
  int rc = ::connect(_socket, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  // A connect that completes at once is treated as under way: the next poll finds it writable
  // and posts the open event like any other.
  if (rc == 0 || errno == EINPROGRESS || errno == EINTR) {
    setState(kConnecting);
  } else {
    close();
    return false;
  }
  // The send buffer starts empty on the new connection.
  _pending = 0;
  return true;
}

// The socket is non-blocking, so connect() returns EINPROGRESS and completion is detected by
// polling for writability.
void NetChannel::createSocket() {
  close();  // every open request posts the channel's close event first
  setState(kIdle);
  _sendBuffer.fill(0);
  _socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (_socket < 0) close();
}

// Clearing the receive buffer drops any partial incoming frame. The send list is left untouched,
// so queued frames outlive the close.
void NetChannel::close() {
  _receive.clear();
  if (_socket >= 0) ::close(_socket);
  _socket = -1;
  setState(kIdle);
  _pending = 0;
  // Posted last, so a close callback that asks for the status already reads "closed".
  _owner.postEvent(closeSlot(), kOk, sizeof kOk);
}

// Empty input and a closed socket are refused. When the bytes do not fit, one flush is tried
// first. For example, with 8000 bytes pending and 300 arriving, a flush that sends 200 leaves room
// for all 300.
bool NetChannel::append(const uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr || count == 0 || _socket < 0) return false;
  if (_pending + count > kMaxOutgoingFrame) {
    flush();
    if (_pending + count > kMaxOutgoingFrame) {
      close();
      return false;
    }
  }
  std::memcpy(_sendBuffer.data() + _pending, bytes, count);
  _pending += count;
  return true;
}

// A partial send shifts the unsent rest to the front. A zero-byte or would-block send keeps the
// bytes for the next POLLOUT. MSG_NOSIGNAL turns a broken pipe into an error instead of a signal.
bool NetChannel::flush() {
  if (_socket < 0) return false;
  if (_pending < 1) return true;
  ssize_t sent = ::send(_socket, _sendBuffer.data(), _pending, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent > 0) {
    std::size_t k = static_cast<std::size_t>(sent);
    std::memmove(_sendBuffer.data(), _sendBuffer.data() + k, _pending - k);
    _pending -= k;
    return true;
  }
  if (sent < 0 && !wouldBlock(errno)) {
    close();
    return false;
  }
  return true;
}

// The keep-alive goes out only while the list is empty and the channel is connected, at most once
// per interval.
void NetChannel::serviceQueue(NetClock::time_point now) {
  std::unique_lock<std::mutex> lock(_sendMutex);
  if (_sendList.empty()) {
    if (now - _lastKeepAliveCheck >= _keepAliveInterval) {
      _lastKeepAliveCheck = now;
      if (!_keepAlive.empty() && state() == kConnected) append(_keepAlive.data(), _keepAlive.size());
    }
    return;
  }
  if (_pending != 0) return;  // one frame at a time enters the send buffer, and only when empty
  // Frames from the newest open's mark on wait until that open request has run.
  if (frontHeld()) return;
  std::vector<uint8_t> frame = std::move(_sendList.front());
  _sendList.pop_front();
  ++_framesTaken;
  // The lock is released before append, which may close the channel and post an event through the
  // owner.
  lock.unlock();
  append(frame.data(), frame.size());  // a refused frame is dropped
}

void NetChannel::markOpened(NetClock::time_point now) {
  setState(kConnected);
  std::lock_guard<std::mutex> lock(_sendMutex);
  _lastKeepAliveCheck = now;  // the first keep-alive goes one interval after the open
}

// _pending is read without the lock, since only the worker changes it.
bool NetChannel::hasSendableFrame() {
  if (_pending != 0) return false;
  std::lock_guard<std::mutex> lock(_sendMutex);
  return !_sendList.empty() && !frontHeld();
}

}  // namespace kwnet
