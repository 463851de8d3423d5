#include "Classes/services/NetClient.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace kwnet {

namespace {
const uint8_t kOk[2] = {'o', 'k'};
constexpr std::size_t kReceiveChunk = 65536;
// The room channel reads until the socket would block, but no more than this many chunks per
// pass, so a flooding room server cannot starve the dispatch channel or the command list.
constexpr int kRoomChunksPerPass = 16;
constexpr int kDispatchChunksPerPass = 1;
// The worker's wait per pass when it has nothing to do. Sockets, queued commands and queued
// frames wake it earlier.
constexpr int kIdleWaitMs = 2;
// Accounted per event beside its payload, so empty frames also count against the backlog.
constexpr std::size_t kEventCost = 64;

bool wouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == EINPROGRESS;
}
}  // namespace

NetClient::NetClient() : NetClient(Options()) {}

NetClient::NetClient(Options options)
    : _options(std::move(options)),
      _dispatch(*this, kDispatchChannelId),
      _room(*this, kRoomChannelId),
      _channels{&_dispatch, &_room} {
  for (auto& slot : _slots) slot.store(0);
  for (NetChannel* channel : _channels) channel->setKeepAliveInterval(_options.keepAliveInterval);
  _wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // without it the idle wait still bounds
  _worker = std::thread([this] { workerLoop(); });
}

NetClient::~NetClient() {
  stop();
  if (_wakeFd >= 0) ::close(_wakeFd);
}

void NetClient::stop() {
  _stopping.store(true);
  wake();
  if (_worker.joinable()) _worker.join();
}

void NetClient::wake() {
  if (_wakeFd < 0) return;
  uint64_t one = 1;
  ssize_t ignored = ::write(_wakeFd, &one, sizeof one);
  (void)ignored;  // a full counter already wakes the worker
}

void NetClient::queueCommand(NetCommand command) {
  {
    std::lock_guard<std::mutex> lock(_commandMutex);
    _commandList.push_back(std::move(command));
  }
  wake();
}

void NetClient::open_dispatch(const std::string& host, const std::string& port) {
  queueCommand({NetCommand::kConnect, &_dispatch, host, portFromText(port), kDispatchChannelId,
                _dispatch.markOpenRequest()});
}

void NetClient::open_room(const std::string& host, const std::string& port) {
  queueCommand({NetCommand::kConnect, &_room, host, portFromText(port), kRoomChannelId,
                _room.markOpenRequest()});
}

void NetClient::close_dispatch() { queueCommand({NetCommand::kClose, &_dispatch, {}, 0, 0, 0}); }
void NetClient::close_room() { queueCommand({NetCommand::kClose, &_room, {}, 0, 0, 0}); }

void NetClient::queueDispatchFrame(const uint8_t* bytes, std::size_t count) {
  _dispatch.queueFrame(bytes, count);
  wake();
}

void NetClient::queueRoomFrame(const uint8_t* bytes, std::size_t count) {
  _room.queueFrame(bytes, count);
  wake();
}

bool NetClient::setRoomKeepAlive(const uint8_t* bytes, std::size_t count) {
  return _room.setKeepAlive(bytes, count);
}

void NetClient::setSlotToken(int slot, uint64_t token) {
  if (slot >= 0 && slot < kSlotCount) _slots[slot].store(token, std::memory_order_release);
}

uint64_t NetClient::slotToken(int slot) const {
  if (slot < 0 || slot >= kSlotCount) return 0;
  return _slots[slot].load(std::memory_order_acquire);
}

void NetClient::postEvent(int slot, const uint8_t* bytes, std::size_t count) {
  NetEvent event;
  event.slot = slot;
  event.token = slotToken(slot);
  if (count > 0) {
    event.block.reset(new uint8_t[count]);
    std::memcpy(event.block.get(), bytes, count);
    event.data = event.block.get();
    event.size = count;
  }
  event.cost = count + kEventCost;
  std::lock_guard<std::mutex> lock(_eventMutex);
  _eventList.push_back(std::move(event));
  _eventBacklog.fetch_add(count + kEventCost, std::memory_order_relaxed);
  _eventCount.fetch_add(1, std::memory_order_release);
}

NetClient::PumpResult NetClient::pumpOneEvent(const Deliver& deliver) {
  if (_delivery.empty()) {
    // The pump runs every frame and usually finds nothing: look before taking the lock. When
    // there is something, take the whole list at once, so the worker and the pump meet on the
    // lock once per burst rather than once per event.
    if (_eventCount.load(std::memory_order_acquire) == 0) return PumpResult::kEmpty;
    std::lock_guard<std::mutex> lock(_eventMutex);
    _delivery.swap(_eventList);
  }
  if (_delivery.empty()) return PumpResult::kEmpty;
  NetEvent event = std::move(_delivery.front());
  _delivery.pop_front();
  _eventCount.fetch_sub(1, std::memory_order_relaxed);
  _eventBacklog.fetch_sub(event.cost, std::memory_order_relaxed);
  if (!deliver || event.token == 0) return PumpResult::kDiscarded;
  uint64_t current[kSlotCount];
  for (int slot = 0; slot < kSlotCount; ++slot) {
    current[slot] = slotToken(slot);
    if (current[slot] == event.token) {
      deliver(slot, event.data, event.size);
      return PumpResult::kDelivered;
    }
  }
  std::printf("KWnet: event dropped, its callback %" PRIu64 " is no longer set; slots:", event.token);
  for (uint64_t token : current) std::printf(" %" PRIu64, token);
  std::printf("\n");
  std::fflush(stdout);
  return PumpResult::kStale;
}

std::size_t NetClient::queuedEvents() const {
  return _eventCount.load(std::memory_order_acquire);
}

bool NetClient::backlogFull() const {
  return _eventBacklog.load(std::memory_order_relaxed) > _options.eventBacklogLimit;
}

void NetClient::workerLoop() {
  while (!_stopping.load()) {
    bool ranCommand = runCommand();
    NetClock::time_point now = NetClock::now();
    for (NetChannel* channel : _channels) channel->serviceQueue(now);
    // With a command or a queued frame left for the next pass, only look; otherwise wait. Bytes
    // pending in a send buffer are waited for as write readiness instead of a busy retry.
    bool moreWork = ranCommand;
    for (NetChannel* channel : _channels) moreWork = moreWork || channel->hasSendableFrame();
    pollChannels(moreWork ? 0 : kIdleWaitMs);
  }
}

bool NetClient::runCommand() {
  NetCommand command;
  {
    std::lock_guard<std::mutex> lock(_commandMutex);
    if (_commandList.empty()) return false;
    command = std::move(_commandList.front());
    _commandList.pop_front();
  }
  if (command.tag == NetCommand::kClose) {
    command.channel->close();
  } else if (command.tag == NetCommand::kConnect) {
    command.channel->dropFramesQueuedBefore(command.framesBefore);
    command.channel->connect(command.host, command.port, command.id);
  }
  return true;
}

void NetClient::pollChannels(int timeoutMs) {
  pollfd fds[3];
  NetChannel* owners[3] = {nullptr, nullptr, nullptr};
  nfds_t count = 0;
  if (_wakeFd >= 0) fds[count++] = {_wakeFd, POLLIN, 0};
  bool holdReads = backlogFull();
  for (NetChannel* channel : _channels) {
    if (channel->state() == NetChannel::kIdle) continue;
    if (channel->socket() < 0) {
      channel->setState(NetChannel::kIdle);
      continue;
    }
    short events = 0;
    if (channel->state() == NetChannel::kConnecting) {
      events = POLLIN | POLLOUT;
    } else {
      if (!holdReads) events |= POLLIN;
      if (channel->pending() > 0) events |= POLLOUT;
    }
    owners[count] = channel;
    fds[count++] = {channel->socket(), events, 0};
  }
  int ready = ::poll(fds, count, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) return;
    for (nfds_t i = 0; i < count; ++i) {
      if (owners[i] != nullptr) owners[i]->close();
    }
    return;
  }
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (owners[i] == nullptr) {
      uint64_t drained;
      ssize_t ignored = ::read(_wakeFd, &drained, sizeof drained);
      (void)ignored;
      continue;
    }
    onReady(*owners[i], fds[i].revents);
  }
}

void NetClient::onReady(NetChannel& channel, short revents) {
  if (revents & POLLNVAL) {
    channel.close();
    return;
  }
  if (channel.state() == NetChannel::kConnecting) {
    // Linux reports a refused connect as writable (with an error flagged): only a socket without
    // a pending error has opened.
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(channel.socket(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0 && (revents & (POLLIN | POLLOUT))) {
      postOpen(channel);  // no read on the pass that opens the channel
    } else {
      channel.close();
    }
    return;
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    // A hang-up or an error is read out: the receive sees the end or the error and closes.
    receive(channel, channel.id() == kRoomChannelId ? kRoomChunksPerPass : kDispatchChunksPerPass);
  } else if ((revents & POLLOUT) && channel.pending() >= 1) {
    channel.flush();
  }
}

void NetClient::postOpen(NetChannel& channel) {
  channel.markOpened(NetClock::now());
  if (channel.id() == kRoomChannelId && _options.onRoomOpen) _options.onRoomOpen();
  postEvent(channel.openSlot(), kOk, sizeof kOk);
}

void NetClient::receive(NetChannel& channel, int maxChunks) {
  for (int chunk = 0; chunk < maxChunks && channel.socket() >= 0; ++chunk) {
    ByteQueue& queue = channel.receiveBuffer();
    uint8_t* tail = queue.reserveTail(kReceiveChunk);
    ssize_t received = ::recv(channel.socket(), tail, kReceiveChunk, MSG_DONTWAIT);
    if (received > 0) {
      queue.commit(static_cast<std::size_t>(received));
      if (!cutFrames(channel)) {
        channel.close();
        return;
      }
      continue;
    }
    if (received < 0 && wouldBlock(errno)) return;
    channel.close();  // the peer closed (0) or the receive failed
    return;
  }
}

bool NetClient::cutFrames(NetChannel& channel) {
  ByteQueue& queue = channel.receiveBuffer();
  const uint8_t* bytes = queue.data();
  const std::size_t size = queue.size();
  std::size_t cursor = 0;
  std::size_t total = 0;
  bool sound = true;
  _cut.clear();
  while (size - cursor >= kFrameHeaderSize) {
    uint32_t length;
    std::memcpy(&length, bytes + cursor, sizeof length);
    if (length > kMaxIncomingPayload) {
      sound = false;
      break;
    }
    // 64-bit sum: a length near 2^32 must not wrap the bound check.
    if (static_cast<uint64_t>(size - cursor) < kFrameHeaderSize + static_cast<uint64_t>(length)) {
      break;
    }
    _cut.emplace_back(cursor + kFrameHeaderSize, length);
    total += length;
    cursor += kFrameHeaderSize + length;
  }
  bool detached = false;
  if (!_cut.empty()) {
    std::unique_ptr<uint8_t[]> block;
    std::size_t blockCost = 0;
    const uint8_t* base = nullptr;  // payload offsets count from here
    if (total >= queue.capacity() / 2) {
      // The frames fill most of the storage: hand it to the events and keep only the tail.
      base = bytes;
      block = queue.detach(cursor, kReceiveChunk, &blockCost);
      detached = true;
    } else if (total > 0) {
      block.reset(new uint8_t[total]);
      blockCost = total;
      uint8_t* copy = block.get();
      for (auto& [offset, length] : _cut) {
        std::memcpy(copy, bytes + offset, length);
        offset = static_cast<std::size_t>(copy - block.get());
        copy += length;
      }
      base = block.get();
    }
    const int slot = channel.dataSlot();
    const uint64_t token = slotToken(slot);  // the callback is fixed when the frame is cut
    std::lock_guard<std::mutex> lock(_eventMutex);
    for (const auto& [offset, length] : _cut) {
      _eventList.push_back(
          NetEvent{slot, token, nullptr, length > 0 ? base + offset : nullptr, length, kEventCost});
    }
    _eventList.back().block = std::move(block);
    _eventList.back().cost += blockCost;
    _eventBacklog.fetch_add(blockCost + _cut.size() * kEventCost, std::memory_order_relaxed);
    _eventCount.fetch_add(_cut.size(), std::memory_order_release);
  }
  if (!detached) queue.consume(cursor);
  return sound;
}

}  // namespace kwnet
