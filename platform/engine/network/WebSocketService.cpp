#include "engine/network/WebSocketService.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/Director.h"
#include "engine/network/WebSocketConnector.h"

namespace engine2d {
namespace network {

namespace wsdetail {

std::atomic<std::size_t> gMaxMessageSize{WebSocket::kDefaultMaxMessageSize};
std::atomic<std::size_t> gLiveConnections{0};
std::atomic<std::size_t> gQueuedIncomingBytes{0};
std::atomic<std::size_t> gIncomingQueueBytes{WebSocket::kDefaultIncomingQueueBytes};
std::atomic<std::size_t> gIncomingQueueMessages{WebSocket::kDefaultIncomingQueueMessages};

namespace {
// How long a close frame may wait for a peer that does not read before the connection is dropped.
constexpr auto kCloseWait = std::chrono::seconds(5);
constexpr std::size_t kReadChunk = 64u << 10;
// What one serve reads from one connection before the others get their turn.
constexpr std::size_t kReadPerServe = 1u << 20;
// Control frames served per connection and turn: a peer flooding pings holds no frame back.
constexpr std::size_t kControlFramesPerTurn = 256;
// Sent messages a peer has not taken yet; past this the peer is treated as gone.
constexpr std::size_t kMaxUnsentBytes = 64u << 20;
// What a connection's send buffer keeps for the next messages once everything is out.
constexpr std::size_t kKeptSendBytes = 256u << 10;
}  // namespace

Service& Service::instance() {
  static Service* service = [] {
    WebSocket::initTlsLibrary();
    return new Service;  // never destroyed: connections may end during exit
  }();
  return *service;
}

void Service::attach() {
  Scheduler* current = Director::getInstance()->getScheduler();
  if (current == _scheduler) return;
  if (_scheduler) {
    _scheduler->removeSockets(this);
    _scheduler->release();
  }
  _scheduler = current;
  if (_scheduler) {
    _scheduler->retain();
    _scheduler->addSockets(this);
  }
}

void Service::adopt(const std::shared_ptr<Connection>& conn, Upgrade* upgrade) {
  attach();
  if (!upgrade || conn->cancelled.load()) {
    finish(conn, true);  // a deleted socket has nobody to tell
    return;
  }
  conn->fd = upgrade->fd;
  conn->ssl = upgrade->ssl;
  upgrade->fd = -1;
  upgrade->ssl = nullptr;
  _live.push_back(conn);
  Connection::open(conn->owner, upgrade->protocol);
  // The open handler may have closed or deleted the socket, or sent.
  if (conn->finished) return;
  if (!upgrade->early.empty()) {
    conn->carry = std::move(upgrade->early);
    startTurn(*conn);
    parse(conn);
    if (conn->finished) return;
    answerPing(conn);
  }
  flush(conn);
}

void Service::dropDeleted(const std::shared_ptr<Connection>& conn) {
  conn->cancelled = true;
  dropIncoming(conn);
  if (conn->fd < 0 && !conn->finished) Connectors::instance().giveUp(conn);
  if (conn->fd < 0 || conn->finished) return;  // still connecting, or over
  // Unsent messages are dropped unless one is under way: partly out, or held by TLS for the
  // retry of a write, which must pass the same bytes again. Then our close frame. What is
  // left is written while the peer takes it, within the close's wait; nothing waits for the
  // peer's answer, and no notification follows.
  if (!conn->closeSent) {
    if (conn->outAt == 0 && !conn->tlsWriteHeld) {
      conn->out.clear();
      conn->pongEnd = 0;
    }
    queueClose(*conn, wsframes::kCloseNormal, nullptr);
  }
  writeOut(conn);
}

void Service::send(const std::shared_ptr<Connection>& conn, uint8_t opcode, const unsigned char* bytes, std::size_t len) {
  if (conn->fd < 0 || conn->closeSent) return;
  queueFrame(*conn, opcode, bytes, len);
  flush(conn);
}

void Service::close(const std::shared_ptr<Connection>& conn) {
  if (conn->fd < 0 && !conn->finished) {
    // No handshake to close yet: the attempt is given up.
    conn->cancelled = true;
    Connectors::instance().giveUp(conn);
    return;
  }
  // From now on no message reaches the script, also none that is queued already.
  conn->closing = true;
  dropIncoming(conn);
  if (conn->fd < 0 || conn->closeSent) return;
  queueClose(*conn, wsframes::kCloseNormal, nullptr);
  flush(conn);
}

Clock::time_point Service::watch(std::vector<pollfd>& fds) {
  Clock::time_point due = Clock::time_point::max();
  _watched = _live;
  for (const std::shared_ptr<Connection>& conn : _watched) {
    short events = 0;
    const bool spent = budgetSpent(*conn);
    const bool reading = !conn->rxPaused && !spent;
    if (conn->parseHeld && !spent && !conn->rxPaused) due = Clock::now();  // a new turn: what was kept comes first
    if (reading || conn->writeWaitsForRead) events |= POLLIN;
    if (conn->outAt < conn->out.size() || conn->readWaitsForWrite) events |= POLLOUT;
    fds.push_back(pollfd{conn->fd, events, 0});
    due = std::min(due, conn->closeBy);
    // TLS may hold decrypted bytes that no descriptor announces (without read-ahead, records not
    // yet taken stay in the socket, where the poll sees them).
    if (reading && conn->ssl && SSL_pending(conn->ssl) > 0) due = Clock::now();
  }
  return due;
}

void Service::serve(const pollfd* fds, std::size_t count) {
  // The connections watched, in the order watch() listed them (finish() may drop some from
  // _live; this list holds them until the end). Nothing here runs script, so no watch() comes
  // in between, and the list keeps its capacity for the next wait.
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < _watched.size() && i < count; ++i) {
    const std::shared_ptr<Connection>& conn = _watched[i];
    if (conn->finished) continue;
    const short revents = fds[i].revents;
    const bool readWaited = conn->readWaitsForWrite;
    if (!conn->finished && (revents & (POLLOUT | POLLERR))) writeOut(conn);
    if (!conn->finished && ((revents & (POLLIN | POLLHUP | POLLERR)) || (readWaited && (revents & POLLOUT)) ||
                            (conn->ssl && SSL_pending(conn->ssl) > 0) || conn->parseHeld) &&
        !budgetSpent(*conn))
      readIn(conn);
    if (!conn->finished && conn->closeBy <= now) finish(conn, false);
  }
  _watched.clear();
}

void Service::dropIncoming(const std::shared_ptr<Connection>& conn) {
  std::deque<Connection::Incoming>& queue = conn->incoming;
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->kind == Connection::Incoming::kMessage) {
      gQueuedIncomingBytes -= it->bytes.size();
      it = queue.erase(it);
    } else {
      ++it;
    }
  }
  conn->incomingBytes = 0;
  conn->incomingMessages = 0;
  resume(conn);  // the peer's close is still to be read
}

void Service::resume(const std::shared_ptr<Connection>& conn) {
  if (conn->finished || !conn->rxPaused) return;
  conn->rxPaused = false;
  // Bytes received before the pause come first.
  if (!conn->carry.empty()) parse(conn);
}

void Service::queueFrame(Connection& c, uint8_t opcode, const unsigned char* bytes, std::size_t len) {
  if (c.outAt == c.out.size()) {
    c.out.clear();
    c.outAt = 0;
    c.pongEnd = 0;
  }
  wsframes::appendFrame(c.out, opcode, bytes, len);
}

void Service::queueClose(Connection& c, uint16_t code, const char* reason) {
  unsigned char payload[2 + 64];
  const std::size_t n = wsframes::closePayload(code, reason, payload);
  queueFrame(c, wsframes::kClose, payload, n);
  c.closeSent = true;
  c.pongDue = false;  // nothing may follow the close
  c.closeBy = Clock::now() + kCloseWait;
}

void Service::fail(const std::shared_ptr<Connection>& conn, uint16_t code, const char* reason) {
  conn->errorPending = true;
  if (!conn->closeSent) {
    conn->out.erase(0, conn->outAt);
    conn->pongEnd = conn->pongEnd > conn->outAt ? conn->pongEnd - conn->outAt : 0;
    conn->outAt = 0;
    queueClose(*conn, code, reason);
  }
  writeOut(conn);
  finish(conn, true);
}

void Service::flush(const std::shared_ptr<Connection>& conn) {
  if (conn->outAt < conn->out.size()) writeOut(conn);
  if (!conn->finished && conn->out.size() - conn->outAt + conn->pongsOwed > kMaxUnsentBytes) {
    conn->errorPending = true;
    finish(conn, true);
  }
}

bool Service::tlsWaits(Connection& c, bool reading) {
  const int error = SSL_get_error(c.ssl, 0);
  if (error == (reading ? SSL_ERROR_WANT_READ : SSL_ERROR_WANT_WRITE)) return true;
  if (error != (reading ? SSL_ERROR_WANT_WRITE : SSL_ERROR_WANT_READ)) return false;
  (reading ? c.readWaitsForWrite : c.writeWaitsForRead) = true;
  return true;
}

void Service::writeOut(const std::shared_ptr<Connection>& conn) {
  conn->readWaitsForWrite = false;
  if (conn->pongDue && conn->pongEnd <= conn->outAt) queuePong(*conn);
  while (conn->outAt < conn->out.size()) {
    const char* data = conn->out.data() + conn->outAt;
    const std::size_t left = conn->out.size() - conn->outAt;
    std::size_t wrote = 0;
    if (conn->ssl) {
      conn->writeWaitsForRead = false;
      if (SSL_write_ex(conn->ssl, data, left, &wrote) != 1) {
        conn->tlsWriteHeld = true;
        if (!tlsWaits(*conn, false)) finish(conn, true);
        return;
      }
      conn->tlsWriteHeld = false;
    } else {
      const ssize_t n = ::send(conn->fd, data, left, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        finish(conn, true);
        return;
      }
      wrote = static_cast<std::size_t>(n);
    }
    conn->outAt += wrote;
    // The peer has taken the pong queued last: the one due now goes behind what is queued.
    if (conn->pongDue && conn->pongEnd <= conn->outAt) queuePong(*conn);
  }
  conn->out.clear();
  conn->outAt = 0;
  conn->pongEnd = 0;
  conn->pongsOwed = 0;
  // A burst of large sends keeps no memory once it is out.
  if (conn->out.capacity() > kKeptSendBytes) std::string().swap(conn->out);
  if (conn->closeSent) finish(conn, false);
}

void Service::readIn(const std::shared_ptr<Connection>& conn) {
  // Engine thread only: one buffer serves every connection.
  static unsigned char into[kReadChunk];
  std::size_t total = 0;
  const bool writeWaited = conn->writeWaitsForRead;
  conn->writeWaitsForRead = false;
  startTurn(*conn);
  if (conn->parseHeld) {
    // What the last turn's budget left unparsed comes before anything new.
    conn->parseHeld = false;
    parse(conn);
  }
  while (!conn->finished && !conn->rxPaused && !conn->parseHeld && total < kReadPerServe) {
    std::size_t got = 0;
    if (conn->ssl) {
      if (SSL_read_ex(conn->ssl, into, kReadChunk, &got) != 1) {
        if (tlsWaits(*conn, true)) break;
        finish(conn, false);  // the peer went
        return;
      }
    } else {
      const ssize_t n = recv(conn->fd, into, kReadChunk, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      if (n <= 0) {
        finish(conn, false);  // the peer went
        return;
      }
      got = static_cast<std::size_t>(n);
    }
    total += got;
    // A short read took what the socket held: the next one would only say so.
    const bool drained = got < kReadChunk && !conn->ssl;
    std::vector<unsigned char>& carry = conn->carry;
    if (carry.empty()) {
      // Parsed where it was read; only a cut frame's start is kept.
      const std::size_t used = parse(conn, into, got);
      if (!conn->finished) carry.assign(into + used, into + got);
    } else {
      carry.insert(carry.end(), into, into + got);
      parse(conn);
    }
    if (drained) break;
  }
  if (conn->finished) return;
  answerPing(conn);
  if (writeWaited && !conn->finished) writeOut(conn);
}

void Service::startTurn(Connection& c) {
  const unsigned int turn = Director::getInstance()->getTotalFrames();
  if (c.turn == turn && c.controlLeft != 0) return;
  if (c.turn != turn) c.controlLeft = kControlFramesPerTurn;
  c.turn = turn;
}

bool Service::budgetSpent(const Connection& c) {
  return c.controlLeft == 0 && c.turn == Director::getInstance()->getTotalFrames();
}

void Service::queuePong(Connection& c) {
  queueFrame(c, wsframes::kPong, reinterpret_cast<const unsigned char*>(c.pongPayload.data()), c.pongPayload.size());
  c.pongEnd = c.out.size();
  c.pongDue = false;
}

void Service::answerPing(const std::shared_ptr<Connection>& conn) {
  if (!conn->pongDue || conn->closeSent) return;
  if (conn->pongEnd <= conn->outAt) queuePong(*conn);
  flush(conn);
}

void Service::parse(const std::shared_ptr<Connection>& conn) {
  const std::size_t used = parse(conn, conn->carry.data(), conn->carry.size());
  if (!conn->finished) conn->carry.erase(conn->carry.begin(), conn->carry.begin() + static_cast<std::ptrdiff_t>(used));
}

// What the parser finds goes to the connection: faults end it, control frames are answered,
// messages are queued for the script.
class Service::Parsing final : public wsframes::FrameParser::Sink {
 public:
  Parsing(Service& service, const std::shared_ptr<Connection>& conn) : _service(service), _conn(conn) {}
  bool stopped() const override { return _conn->finished || _conn->rxPaused || _conn->parseHeld; }
  void fault(uint16_t code, const char* reason) override { _service.fail(_conn, code, reason); }
  bool control(uint8_t opcode, const std::string& payload) override {
    return _service.controlFrame(_conn, opcode, payload);
  }
  void message(std::vector<char>& bytes, bool binary) override {
    if (!_conn->owner || _conn->closing) return;  // nobody is to get it
    Connection::Incoming item;
    item.bytes = std::move(bytes);
    item.binary = binary;
    Connection::enqueue(_conn, std::move(item));
  }

 private:
  Service& _service;
  const std::shared_ptr<Connection>& _conn;
};

std::size_t Service::parse(const std::shared_ptr<Connection>& conn, const unsigned char* b, std::size_t size) {
  Parsing sink(*this, conn);
  return conn->parser.parse(b, size, gMaxMessageSize.load(), sink);
}

bool Service::controlFrame(const std::shared_ptr<Connection>& conn, uint8_t opcode, const std::string& control) {
  Connection& c = *conn;
  // Each control frame spends the turn's budget; once it is spent the rest waits for the next.
  if (c.controlLeft > 0 && --c.controlLeft == 0) c.parseHeld = true;
  if (opcode == wsframes::kPing) {
    if (!c.closeSent) {
      // Answered after the read, by one pong for the latest ping; one still unsent makes this
      // one's answer wait, and what it would have cost counts as unsent.
      if (c.pongEnd > c.outAt) c.pongsOwed += 6 + control.size();
      c.pongPayload.assign(control);
      c.pongDue = true;
    }
    return true;
  }
  if (opcode == wsframes::kPong) return true;
  // The peer's close: a status needs two bytes.
  if (control.size() == 1) {
    fail(conn, wsframes::kCloseProtocolError, "protocol error");
    return false;
  }
  if (!c.closeSent) {
    const uint16_t code = control.size() >= 2 ? static_cast<uint16_t>((uint8_t(control[0]) << 8) | uint8_t(control[1]))
                                                : uint16_t{wsframes::kCloseNormal};
    queueClose(c, code, nullptr);
    writeOut(conn);
  }
  if (!c.finished) finish(conn, false);
  return false;
}

void Service::finish(const std::shared_ptr<Connection>& conn, bool error) {
  if (conn->finished) return;
  conn->finished = true;
  gLiveConnections--;
  _live.erase(std::remove(_live.begin(), _live.end(), conn), _live.end());
  if (conn->ssl) {
    SSL_free(conn->ssl);
    conn->ssl = nullptr;
  }
  if (conn->fd >= 0) {
    ::close(conn->fd);
    conn->fd = -1;
  }
  conn->out.clear();
  conn->out.shrink_to_fit();
  conn->carry.clear();
  conn->carry.shrink_to_fit();
  conn->parser.release();
  if (!conn->owner) return;
  if (error || conn->errorPending) {
    Connection::Incoming item;
    item.kind = Connection::Incoming::kError;
    Connection::enqueue(conn, std::move(item));
  }
  Connection::Incoming item;
  item.kind = Connection::Incoming::kClose;
  Connection::enqueue(conn, std::move(item));
}
}  // namespace wsdetail

using namespace wsdetail;

WebSocket::Connection::~Connection() {
  if (ssl) SSL_free(ssl);
  if (fd >= 0) ::close(fd);
}

void WebSocket::Connection::enqueue(const std::shared_ptr<Connection>& conn, Incoming item) {
  if (item.kind == Incoming::kMessage) {
    conn->incomingBytes += item.bytes.size();
    conn->incomingMessages++;
    gQueuedIncomingBytes += item.bytes.size();
  }
  conn->incoming.push_back(std::move(item));
  if (!conn->rxPaused && (conn->incomingBytes >= gIncomingQueueBytes.load() ||
                          conn->incomingMessages >= gIncomingQueueMessages.load())) {
    conn->rxPaused = true;
  }
  if (conn->drainPosted) return;
  conn->drainPosted = true;
  Director::getInstance()->getScheduler()->performFunctionInEngineThread([conn] { drain(conn); });
}

void WebSocket::Connection::drain(const std::shared_ptr<Connection>& conn) {
  Scheduler* scheduler = Director::getInstance()->getScheduler();
  const std::size_t count = conn->incoming.size();
  for (std::size_t i = 0; i < count && !conn->incoming.empty(); ++i) {
    if (i > 0 && !scheduler->frameBudgetLeft()) break;
    Incoming item = std::move(conn->incoming.front());
    conn->incoming.pop_front();
    if (item.kind == Incoming::kMessage) {
      conn->incomingBytes -= item.bytes.size();
      conn->incomingMessages--;
      gQueuedIncomingBytes -= item.bytes.size();
    }
    // Reading starts again once half the queue is free, not after every message.
    if (conn->rxPaused && conn->incomingBytes <= gIncomingQueueBytes.load() / 2 &&
        conn->incomingMessages <= gIncomingQueueMessages.load() / 2) {
      Service::instance().resume(conn);
    }
    WebSocket* ws = conn->owner;
    if (!ws) continue;  // deleted: what is left is let go of
    switch (item.kind) {
      case Incoming::kMessage: {
        const std::size_t size = item.bytes.size();
        item.bytes.push_back('\0');
        Data data;
        data.bytes = item.bytes.data();
        data.len = static_cast<std::ptrdiff_t>(size);
        data.issued = data.len;
        data.isBinary = item.binary;
        ws->deliverMessage(data);
        break;
      }
      case Incoming::kError:
        ws->deliverError(ErrorCode::CONNECTION_FAILURE);
        break;
      case Incoming::kClose:
        ws->deliverClose();
        break;
    }
  }
  conn->drainPosted = !conn->incoming.empty();
  if (conn->drainPosted) scheduler->performFunctionInEngineThread([conn] { drain(conn); });
}

}  // namespace network
}  // namespace engine2d
