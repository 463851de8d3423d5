#include "engine/network/WebSocket.h"

#include <fcntl.h>
#include <libwebsockets.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "engine/Director.h"
#include "engine/Scheduler.h"

namespace engine2d {
namespace network {

namespace {
std::atomic<std::size_t> gMaxMessageSize{WebSocket::kDefaultMaxMessageSize};
std::atomic<std::size_t> gLiveConnections{0};
std::atomic<std::size_t> gQueuedIncomingBytes{0};
std::atomic<std::size_t> gIncomingQueueBytes{WebSocket::kDefaultIncomingQueueBytes};
std::atomic<std::size_t> gIncomingQueueMessages{WebSocket::kDefaultIncomingQueueMessages};
const char kProtocolName[] = "cc-websocket";
}  // namespace

// What the service thread and the engine thread share about one socket. The service thread owns
// the wsi side, the engine thread `owner`; the fields under `mutex` cross between them.
struct WebSocket::Connection {
  WebSocket* owner = nullptr;  // engine thread only; null once the socket is deleted

  // Fixed by init().
  std::string address, path, host, protocols;
  int port = 0;
  bool tls = false;

  // Guarded by the service's mutex.
  std::deque<std::vector<unsigned char>> outgoing;  // LWS_PRE bytes of headroom, then the payload
  std::deque<bool> outgoingBinary;
  bool closeRequested = false;
  bool detached = false;
  // What the service thread received and the engine thread has not delivered yet, in order;
  // the close (and its error) come last through the same queue.
  struct Incoming {
    enum Kind { kMessage, kError, kClose } kind = kMessage;
    std::vector<char> bytes;
    bool binary = false;
  };
  std::deque<Incoming> incoming;
  std::size_t incomingBytes = 0;
  std::size_t incomingMessages = 0;
  bool drainPosted = false;      // a drain is on its way to the engine thread
  bool rxPaused = false;         // the service thread stopped reading: the queue was full
  bool resumeRequested = false;  // the engine thread made room: the service thread reads again

  // Service thread only.
  lws* wsi = nullptr;
  bool established = false;
  bool finished = false;
  bool errorPending = false;
  bool tooBig = false;  // an incoming message passed the bound: close with 1009
  std::vector<char> rx;
  bool rxBinary = false;

  // Each runs the notification on the engine thread, if the socket still exists then.
  template <class F>
  static void post(const std::shared_ptr<Connection>& conn, F&& f) {
    Director::getInstance()->getScheduler()->performFunctionInEngineThread([conn, f]() mutable {
      if (conn->owner) f(conn->owner);
    });
  }
  static void postOpen(const std::shared_ptr<Connection>& conn, const std::string& protocol) {
    post(conn, [protocol](WebSocket* ws) { ws->deliverOpen(protocol); });
  }
  static void postError(const std::shared_ptr<Connection>& conn) {
    post(conn, [](WebSocket* ws) { ws->deliverError(ErrorCode::CONNECTION_FAILURE); });
  }
  static void postClose(const std::shared_ptr<Connection>& conn) {
    post(conn, [](WebSocket* ws) { ws->deliverClose(); });
  }

  // Service thread: appends to the queue and makes sure a drain is on its way. True when the
  // queue is full and the service thread should stop reading.
  static bool enqueue(const std::shared_ptr<Connection>& conn, Incoming item);
  // Engine thread: delivers what was queued when it started, one message at a time while the
  // frame's budget lasts (at least one), and reposts itself for the rest: a flood of slow
  // handlers holds no frame back, and the messages keep their order in the queue.
  static void drain(const std::shared_ptr<Connection>& conn);
};

namespace {

using Connection = WebSocket::Connection;
class Service;
std::atomic<Service*> gService{nullptr};

// The process's one libwebsockets context and its service thread, made on first use.
class Service {
 public:
  static Service& instance() {
    static Service service;
    return service;
  }

  void start(const std::shared_ptr<Connection>& conn) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _toConnect.push_back(conn);
    }
    wake();
  }
  // The connection has news for the service thread (outgoing data, a close request).
  void poke(const std::shared_ptr<Connection>& conn) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _poked.push_back(conn);
    }
    wake();
  }
  std::mutex& mutex() { return _mutex; }

 private:
  Service() {
    gService = this;  // the callbacks start before instance() returns
    _thread = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(_mutex);
    _startedCv.wait(lock, [this] { return _started; });
  }
  ~Service() {
    _stop = true;
    {
      std::lock_guard<std::mutex> lock(_contextMutex);
      if (_context) lws_cancel_service(_context);
    }
    if (_thread.joinable()) _thread.join();
    if (_wakeRead >= 0) close(_wakeRead);
    if (_wakeWrite >= 0) close(_wakeWrite);
  }

  // The service thread is woken through a pipe it watches among its sockets: a pipe's wake-up
  // lets the kernel run the woken thread on the waker's core, where the library's own
  // cancellation (an eventfd) wakes an idle core, which on a virtual machine costs many times
  // the hand-over itself. One byte stays in the pipe until the service thread takes the news.
  void wake() {
    if (_wakeAdopted.load(std::memory_order_acquire)) {
      if (!_wakePending.exchange(true)) {
        const char byte = 1;
        if (write(_wakeWrite, &byte, 1) == 1) return;
        _wakePending = false;
      } else {
        return;
      }
    }
    std::lock_guard<std::mutex> lock(_contextMutex);
    if (_context) lws_cancel_service(_context);
  }

  // Service thread: the commands handed over since the last wake-up.
  void takeCommands() {
    std::vector<std::shared_ptr<Connection>> toConnect, poked;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      toConnect.swap(_toConnect);
      poked.swap(_poked);
    }
    for (auto& conn : toConnect) connect(conn);
    for (auto& conn : poked) serve(conn);
  }

  void adoptWakePipe(lws_context* context) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    _wakeRead = fds[0];
    _wakeWrite = fds[1];
    lws_vhost* vhost = lws_get_vhost_by_name(context, "default");
    lws_sock_file_fd_type fd;
    fd.filefd = _wakeRead;
    // Without it the library's cancellation wakes the thread instead.
    if (vhost && lws_adopt_descriptor_vhost(vhost, LWS_ADOPT_RAW_FILE_DESC, fd, kProtocolName, nullptr))
      _wakeAdopted.store(true, std::memory_order_release);
  }

  static int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    return gService.load()->handle(wsi, reason, user, in, len);
  }

  void run() {
    lws_set_log_level(LLL_ERR, nullptr);
    static const lws_protocols protocols[] = {
        {kProtocolName, &Service::callback, 0, 0, 0, nullptr, 0},
        {nullptr, nullptr, 0, 0, 0, nullptr, 0},
    };
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    info.options = LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    lws_context* context = lws_create_context(&info);
    if (context) adoptWakePipe(context);
    {
      std::lock_guard<std::mutex> lock(_contextMutex);
      _context = context;
    }
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _started = true;
    }
    _startedCv.notify_all();
    while (context && !_stop) lws_service(context, 0);
    {
      std::lock_guard<std::mutex> lock(_contextMutex);
      _context = nullptr;
    }
    if (context) lws_context_destroy(context);
  }

  Connection* find(void* user) {
    auto it = _live.find(static_cast<Connection*>(user));
    return it == _live.end() ? nullptr : it->first;
  }

  // The last notifications of a connection: error (when one is owed) and close, once.
  void finish(Connection* c, bool error) {
    auto it = _live.find(c);
    if (it == _live.end()) return;
    std::shared_ptr<Connection> conn = it->second;
    _live.erase(it);
    gLiveConnections--;
    conn->finished = true;
    conn->wsi = nullptr;
    conn->rx.clear();
    conn->rx.shrink_to_fit();
    if (error || conn->errorPending) {
      Connection::Incoming item;
      item.kind = Connection::Incoming::kError;
      Connection::enqueue(conn, std::move(item));
    }
    Connection::Incoming item;
    item.kind = Connection::Incoming::kClose;
    Connection::enqueue(conn, std::move(item));
  }

  void connect(const std::shared_ptr<Connection>& conn) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      if (conn->detached) return;  // deleted before it got here: nobody to tell
    }
    _live.emplace(conn.get(), conn);
    gLiveConnections++;
    lws_client_connect_info info;
    std::memset(&info, 0, sizeof info);
    info.context = _context;
    info.address = conn->address.c_str();
    info.port = conn->port;
    info.path = conn->path.c_str();
    info.host = conn->host.c_str();
    info.origin = conn->host.c_str();
    info.protocol = conn->protocols.empty() ? nullptr : conn->protocols.c_str();
    info.local_protocol_name = kProtocolName;
    info.ietf_version_or_minus_one = -1;
    info.userdata = conn.get();
    info.ssl_connection = conn->tls ? LCCSCF_USE_SSL : 0;
    // The error callback may run before this returns; a failure without it is finished here.
    lws* wsi = lws_client_connect_via_info(&info);
    if (!wsi) {
      finish(conn.get(), true);
    } else if (!conn->finished) {
      conn->wsi = wsi;
    }
  }

  void serve(const std::shared_ptr<Connection>& conn) {
    if (conn->finished || !conn->wsi) return;
    bool closing, resume;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      closing = conn->closeRequested;
      resume = conn->resumeRequested;
      conn->resumeRequested = false;
      if (resume) conn->rxPaused = false;
    }
    if (resume) lws_rx_flow_control(conn->wsi, 1);
    if (!conn->established) {
      // No handshake to close yet: drop the connection attempt.
      if (closing) lws_set_timeout(conn->wsi, static_cast<pending_timeout>(1), LWS_TO_KILL_ASYNC);
      return;
    }
    lws_callback_on_writable(conn->wsi);
  }

  int handle(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    switch (reason) {
      case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
        takeCommands();
        return 0;
      case LWS_CALLBACK_RAW_RX_FILE: {
        // Emptied first, then cleared, then the commands are taken: a byte is written only while
        // the flag is clear, so none can be read here unnoticed, and a later command writes again.
        char bytes[64];
        while (read(_wakeRead, bytes, sizeof bytes) > 0) {
        }
        _wakePending = false;
        takeCommands();
        return 0;
      }
      case LWS_CALLBACK_CLIENT_CONNECTION_ERROR: {
        if (Connection* c = find(user)) finish(c, true);
        return 0;
      }
      case LWS_CALLBACK_CLIENT_ESTABLISHED: {
        Connection* c = find(user);
        if (!c) return -1;
        c->wsi = wsi;
        c->established = true;
        char chosen[256] = {};
        if (lws_hdr_copy(wsi, chosen, sizeof chosen, WSI_TOKEN_PROTOCOL) < 0) chosen[0] = 0;
        std::string protocol(chosen);
        std::shared_ptr<Connection> conn = _live[c];
        Connection::postOpen(conn, protocol);
        bool closing;
        {
          std::lock_guard<std::mutex> lock(_mutex);
          closing = c->closeRequested;
        }
        if (closing) lws_callback_on_writable(wsi);
        return 0;
      }
      case LWS_CALLBACK_CLIENT_RECEIVE: {
        Connection* c = find(user);
        if (!c) return -1;
        if (c->tooBig) return 0;  // closing: nothing more is kept
        if (lws_is_first_fragment(wsi)) {
          c->rx.clear();
          c->rxBinary = lws_frame_is_binary(wsi) != 0;
        }
        // The frame header announces what is still to come: refuse before buffering past the bound.
        std::size_t announced = c->rx.size() + len + lws_remaining_packet_payload(wsi);
        if (announced > gMaxMessageSize.load()) {
          // Closed from the writable callback: a close from inside the receive callback
          // corrupts the library's own buffers in this version.
          c->tooBig = true;
          c->errorPending = true;
          c->rx.clear();
          c->rx.shrink_to_fit();
          lws_callback_on_writable(wsi);
          return 0;
        }
        const char* bytes = static_cast<const char*>(in);
        c->rx.insert(c->rx.end(), bytes, bytes + len);
        if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
          Connection::Incoming item;
          item.bytes = std::move(c->rx);
          item.binary = c->rxBinary;
          c->rx = std::vector<char>();
          // A full queue stops reading from the socket until the engine thread catches up: the
          // peer is held back by the connection's own flow control, and nothing is dropped.
          if (Connection::enqueue(_live[c], std::move(item))) lws_rx_flow_control(wsi, 0);
        }
        return 0;
      }
      case LWS_CALLBACK_CLIENT_WRITEABLE: {
        Connection* c = find(user);
        if (!c) return -1;
        if (c->tooBig) {
          static const char kReason[] = "message too big";
          lws_close_reason(wsi, LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE,
                           reinterpret_cast<unsigned char*>(const_cast<char*>(kReason)), sizeof kReason - 1);
          return -1;
        }
        std::vector<unsigned char> message;
        bool binary = false, more = false, closing = false, have = false;
        {
          std::lock_guard<std::mutex> lock(_mutex);
          if (!c->outgoing.empty()) {
            message = std::move(c->outgoing.front());
            binary = c->outgoingBinary.front();
            c->outgoing.pop_front();
            c->outgoingBinary.pop_front();
            have = true;
          }
          more = !c->outgoing.empty();
          closing = c->closeRequested;
        }
        if (have) {
          std::size_t size = message.size() - LWS_PRE;
          int n = lws_write(wsi, message.data() + LWS_PRE, size, binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT);
          if (n < static_cast<int>(size)) {
            c->errorPending = true;
            return -1;
          }
          if (more || closing) lws_callback_on_writable(wsi);
          return 0;
        }
        if (closing) {
          lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
          return -1;
        }
        return 0;
      }
      case LWS_CALLBACK_CLIENT_CLOSED:
      case LWS_CALLBACK_WSI_DESTROY: {
        if (Connection* c = find(user)) finish(c, false);
        return 0;
      }
      default:
        return 0;
    }
  }

  std::mutex _mutex;  // the command lists and every connection's shared fields
  std::condition_variable _startedCv;
  bool _started = false;
  std::vector<std::shared_ptr<Connection>> _toConnect;
  std::vector<std::shared_ptr<Connection>> _poked;
  std::mutex _contextMutex;
  lws_context* _context = nullptr;
  int _wakeRead = -1;
  int _wakeWrite = -1;
  std::atomic<bool> _wakeAdopted{false};
  std::atomic<bool> _wakePending{false};
  std::atomic<bool> _stop{false};
  std::unordered_map<Connection*, std::shared_ptr<Connection>> _live;  // service thread only
  std::thread _thread;
};

}  // namespace

bool WebSocket::Connection::enqueue(const std::shared_ptr<Connection>& conn, Incoming item) {
  bool post = false, pause = false;
  {
    std::lock_guard<std::mutex> lock(Service::instance().mutex());
    if (item.kind == Incoming::kMessage) {
      conn->incomingBytes += item.bytes.size();
      conn->incomingMessages++;
      gQueuedIncomingBytes += item.bytes.size();
    }
    conn->incoming.push_back(std::move(item));
    post = !conn->drainPosted;
    conn->drainPosted = true;
    if (!conn->rxPaused && (conn->incomingBytes >= gIncomingQueueBytes.load() ||
                            conn->incomingMessages >= gIncomingQueueMessages.load())) {
      conn->rxPaused = true;
      pause = true;
    }
  }
  if (post) {
    Director::getInstance()->getScheduler()->performFunctionInEngineThread([conn] { drain(conn); });
  }
  return pause;
}

void WebSocket::Connection::drain(const std::shared_ptr<Connection>& conn) {
  std::mutex& mutex = Service::instance().mutex();
  Scheduler* scheduler = Director::getInstance()->getScheduler();
  std::size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex);
    count = conn->incoming.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && !scheduler->frameBudgetLeft()) break;
    Incoming item;
    bool resume = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (conn->incoming.empty()) break;
      item = std::move(conn->incoming.front());
      conn->incoming.pop_front();
      if (item.kind == Incoming::kMessage) {
        conn->incomingBytes -= item.bytes.size();
        conn->incomingMessages--;
        gQueuedIncomingBytes -= item.bytes.size();
      }
      // Reading starts again once half the queue is free, not after every message.
      if (conn->rxPaused && !conn->resumeRequested && conn->incomingBytes <= gIncomingQueueBytes.load() / 2 &&
          conn->incomingMessages <= gIncomingQueueMessages.load() / 2) {
        conn->resumeRequested = true;
        resume = true;
      }
    }
    if (resume) Service::instance().poke(conn);
    WebSocket* ws = conn->owner;
    if (!ws) continue;  // deleted: what is left is let go of
    switch (item.kind) {
      case Incoming::kMessage: {
        std::size_t size = item.bytes.size();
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
  bool again;
  {
    std::lock_guard<std::mutex> lock(mutex);
    again = !conn->incoming.empty();
    conn->drainPosted = again;
  }
  if (again) scheduler->performFunctionInEngineThread([conn] { drain(conn); });
}

namespace {

bool parseUrl(const std::string& url, Connection& conn) {
  std::vector<char> buffer(url.begin(), url.end());
  buffer.push_back('\0');
  const char* scheme = nullptr;
  const char* address = nullptr;
  const char* path = nullptr;
  int port = 0;
  if (lws_parse_uri(buffer.data(), &scheme, &address, &port, &path) != 0) return false;
  if (strcasecmp(scheme, "wss") == 0) {
    conn.tls = true;
  } else if (strcasecmp(scheme, "ws") != 0) {
    return false;
  }
  if (!*address || port <= 0 || port > 65535) return false;
  conn.address = address;
  conn.port = port;
  conn.path = std::string("/") + path;
  bool defaultPort = (conn.tls && port == 443) || (!conn.tls && port == 80);
  conn.host = defaultPort ? conn.address : conn.address + ":" + std::to_string(port);
  return true;
}

}  // namespace

WebSocket::WebSocket() = default;

WebSocket::~WebSocket() {
  if (!_connection) return;
  _connection->owner = nullptr;
  {
    std::lock_guard<std::mutex> lock(Service::instance().mutex());
    _connection->detached = true;
    _connection->closeRequested = true;
    _connection->outgoing.clear();
    _connection->outgoingBinary.clear();
  }
  Service::instance().poke(_connection);
}

bool WebSocket::init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols) {
  if (_connection) return false;
  _delegate = &delegate;
  _url = url;
  _connection = std::make_shared<Connection>();
  _connection->owner = this;
  if (protocols) {
    for (const std::string& p : *protocols) {
      if (!_connection->protocols.empty()) _connection->protocols += ", ";
      _connection->protocols += p;
    }
  }
  if (!parseUrl(url, *_connection)) {
    // Refused before any connection: the error and the close still arrive, later.
    std::shared_ptr<Connection> conn = _connection;
    Connection::postError(conn);
    Connection::postClose(conn);
    return false;
  }
  Service::instance().start(_connection);
  return true;
}

void WebSocket::send(const std::string& message) {
  queue(reinterpret_cast<const unsigned char*>(message.data()), message.size(), false);
}

void WebSocket::send(const unsigned char* binaryMsg, unsigned int len) { queue(binaryMsg, len, true); }

void WebSocket::queue(const unsigned char* bytes, std::size_t len, bool binary) {
  if (_state != State::OPEN || !_connection) return;
  std::vector<unsigned char> message(LWS_PRE + len);
  if (len) std::memcpy(message.data() + LWS_PRE, bytes, len);
  {
    std::lock_guard<std::mutex> lock(Service::instance().mutex());
    _connection->outgoing.push_back(std::move(message));
    _connection->outgoingBinary.push_back(binary);
  }
  Service::instance().poke(_connection);
}

void WebSocket::close() {
  if (!_connection || _state == State::CLOSING || _state == State::CLOSED) return;
  _state = State::CLOSING;
  {
    std::lock_guard<std::mutex> lock(Service::instance().mutex());
    _connection->closeRequested = true;
  }
  Service::instance().poke(_connection);
}

void WebSocket::deliverOpen(const std::string& protocol) {
  if (_state == State::CLOSED) return;
  if (_state == State::CONNECTING) _state = State::OPEN;
  _protocol = protocol;
  _delegate->onOpen(this);
}

void WebSocket::deliverMessage(Data& data) {
  if (_state == State::CLOSED) return;
  _delegate->onMessage(this, data);
}

void WebSocket::deliverError(ErrorCode code) {
  if (_closeDelivered) return;
  _delegate->onError(this, code);
}

void WebSocket::deliverClose() {
  if (_closeDelivered) return;
  _closeDelivered = true;
  _state = State::CLOSED;
  // Last statement: the delegate may delete this socket here.
  _delegate->onClose(this);
}

void WebSocket::setMaxMessageSize(std::size_t bytes) { gMaxMessageSize = bytes; }
std::size_t WebSocket::getMaxMessageSize() { return gMaxMessageSize.load(); }
std::size_t WebSocket::liveConnectionCount() { return gLiveConnections.load(); }
std::size_t WebSocket::queuedIncomingBytes() { return gQueuedIncomingBytes.load(); }
void WebSocket::setIncomingQueueBounds(std::size_t bytes, std::size_t messages) {
  gIncomingQueueBytes = bytes ? bytes : 1;
  gIncomingQueueMessages = messages ? messages : 1;
}

}  // namespace network
}  // namespace engine2d
