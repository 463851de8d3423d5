#include "engine/network/WebSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/Director.h"
#include "engine/Scheduler.h"

namespace engine2d {
namespace network {

namespace {
using Clock = std::chrono::steady_clock;

std::atomic<std::size_t> gMaxMessageSize{WebSocket::kDefaultMaxMessageSize};
std::atomic<std::size_t> gLiveConnections{0};
std::atomic<std::size_t> gQueuedIncomingBytes{0};
std::atomic<std::size_t> gIncomingQueueBytes{WebSocket::kDefaultIncomingQueueBytes};
std::atomic<std::size_t> gIncomingQueueMessages{WebSocket::kDefaultIncomingQueueMessages};
std::atomic<WebSocket::NameLookup> gNameLookup{&::getaddrinfo};

// Name resolution, the connection, TLS and the upgrade together.
constexpr auto kConnectTimeout = std::chrono::seconds(20);
// How long a close frame may wait for a peer that does not read before the connection is dropped.
constexpr auto kCloseWait = std::chrono::seconds(5);
// How long an end of the runtime or of the process waits for connector threads that were told to
// give up; each notices within one wait slice (50 ms) of its current step.
constexpr auto kConnectorEndBound = std::chrono::milliseconds(1000);
constexpr std::size_t kMaxHandshakeReply = 16u << 10;
constexpr std::size_t kReadChunk = 64u << 10;
// What one serve reads from one connection before the others get their turn.
constexpr std::size_t kReadPerServe = 1u << 20;
// Sent messages a peer has not taken yet; past this the peer is treated as gone.
constexpr std::size_t kMaxUnsentBytes = 64u << 20;
// What a connection's send buffer keeps for the next messages once everything is out.
constexpr std::size_t kKeptSendBytes = 256u << 10;
const char kAcceptMagic[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

enum : uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };
enum : uint16_t { kCloseNormal = 1000, kCloseProtocolError = 1002, kCloseTooBig = 1009 };

void randomBytes(unsigned char* out, std::size_t n) {
  while (n) {
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No kernel source: OpenSSL's generator instead.
      if (RAND_bytes(out, static_cast<int>(n)) != 1) std::memset(out, 0x5a, n);
      return;
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

// A frame's masking key, from the kernel's generator drawn 256 bytes at a time (engine thread).
void maskingKey(unsigned char key[4]) {
  static unsigned char pool[256];
  static std::size_t left = 0;
  if (left < 4) {
    randomBytes(pool, sizeof pool);
    left = sizeof pool;
  }
  left -= 4;
  std::memcpy(key, pool + left, 4);
}

std::string base64(const unsigned char* bytes, std::size_t n) {
  std::string text(4 * ((n + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytes, static_cast<int>(n));
  text.resize(static_cast<std::size_t>(std::max(0, written)));
  return text;
}

std::string expectedAccept(const std::string& key) {
  const std::string magic = key + kAcceptMagic;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(magic.data()), magic.size(), digest);
  return base64(digest, sizeof digest);
}

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE on a connection the peer reset:
// this one sends with MSG_NOSIGNAL.
int bioWrite(BIO* bio, const char* data, int len) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = send(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<std::size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int len) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = recv(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<std::size_t>(len), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

BIO_METHOD* socketMethod() {
  static BIO_METHOD* method = [] {
    // The socket method's own control (the descriptor, flushes), with our reads and writes.
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "nosignal socket");
    const BIO_METHOD* base = BIO_s_socket();
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(m, BIO_meth_get_create(base));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    return m;
  }();
  return method;
}

// Checks the server's certificate against the system's authorities.
SSL_CTX* newTlsContext() {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return ctx;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(ctx);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return ctx;
}

// The TLS context that every connection starts from, shared: loading the system's authorities
// parses the whole bundle, which takes long (seconds under a sanitizer on a busy machine) and
// cannot be cut short. It is loaded on a thread of its own, which a connector waits for in
// slices like for every other step, so a connector told to give up goes at once and the load
// ends on its own (it holds nothing else). Loaded again when SSL_CERT_FILE or SSL_CERT_DIR name
// other authorities than those it was loaded from.
class SharedTlsContext {
 public:
  static SharedTlsContext& instance() {
    static SharedTlsContext* shared = new SharedTlsContext;  // never destroyed: a load may run at exit
    return *shared;
  }

  // A reference to the context (SSL_CTX_free it), or null when none can be made or `givenUp`
  // says so first.
  template <class GivenUp>
  SSL_CTX* get(GivenUp givenUp) {
    const std::string key = authorities();
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      if (_loaded && _key == key) {
        if (!_ctx) {
          _loaded = false;  // the next connection tries again
          return nullptr;
        }
        SSL_CTX_up_ref(_ctx);
        return _ctx;
      }
      if (!_loading && !startLoad(key)) return nullptr;
      if (givenUp()) return nullptr;
      _done.wait_for(lock, std::chrono::milliseconds(50));
    }
  }

 private:
  static std::string authorities() {
    const char* file = std::getenv("SSL_CERT_FILE");
    const char* dir = std::getenv("SSL_CERT_DIR");
    return std::string(file ? file : "") + '\n' + (dir ? dir : "");
  }

  // Under the lock.
  bool startLoad(const std::string& key) {
    try {
      std::thread([this, key] {
        pthread_setname_np(pthread_self(), "ws tls load");
        SSL_CTX* made = newTlsContext();
        std::lock_guard<std::mutex> lock(_mutex);
        if (_ctx) SSL_CTX_free(_ctx);
        _ctx = made;
        _key = key;
        _loaded = true;
        _loading = false;
        _done.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    _loading = true;
    return true;
  }

  std::mutex _mutex;
  std::condition_variable _done;
  SSL_CTX* _ctx = nullptr;
  std::string _key;  // the authorities _ctx was loaded from
  bool _loaded = false;
  bool _loading = false;
};

bool isIpLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool headerHasToken(const std::string& value, const char* token) {
  std::size_t at = 0;
  const std::size_t n = std::strlen(token);
  while (at <= value.size()) {
    std::size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    std::size_t b = at, e = end;
    while (b < e && (value[b] == ' ' || value[b] == '\t')) ++b;
    while (e > b && (value[e - 1] == ' ' || value[e - 1] == '\t')) --e;
    if (e - b == n && strncasecmp(value.data() + b, token, n) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

// One socket's connection. The connector thread has it until the upgrade is done; from then on
// the engine thread serves it alone, in the same wait as its other sockets, so no thread stands
// between the script and the network.
struct WebSocket::Connection {
  WebSocket* owner = nullptr;  // null once the socket is deleted

  // Fixed by init().
  std::string address, path, host, protocols;
  int port = 0;
  bool tls = false;

  // The socket was deleted, or closed while connecting: the connector gives up, and a connection
  // that comes anyway is dropped.
  std::atomic<bool> cancelled{false};

  // Engine thread, from the hand-over on.
  int fd = -1;  // from the hand-over until finished: the connection is served
  SSL* ssl = nullptr;
  bool finished = false;  // the last notifications are queued
  bool errorPending = false;
  bool closeSent = false;    // our close frame is queued: nothing may follow it
  bool closing = false;      // close() was called: no message reaches the script any more
  // TLS: a write did not complete and holds a record made of out's bytes from outAt on; its
  // retry must pass the same bytes.
  bool tlsWriteHeld = false;
  Clock::time_point closeBy = Clock::time_point::max();
  std::string out;  // frames not written yet, from outAt on
  std::size_t outAt = 0;
  bool writeWaitsForRead = false;  // TLS: a write that needs the peer's bytes first
  bool readWaitsForWrite = false;  // TLS: a read that needs to write first

  // The frame parser: bytes received and not parsed yet, the frame under way, the message.
  std::vector<unsigned char> carry;
  bool inFrame = false;
  uint8_t opcode = 0;
  bool fin = false;
  uint64_t frameLeft = 0;
  std::string control;
  std::vector<char> message;
  bool messageBinary = false;
  bool inMessage = false;

  // What was received and the script has not been given yet, in order; the close (and its
  // error) come last through the same queue.
  struct Incoming {
    enum Kind { kMessage, kError, kClose } kind = kMessage;
    std::vector<char> bytes;
    bool binary = false;
  };
  std::deque<Incoming> incoming;
  std::size_t incomingBytes = 0;
  std::size_t incomingMessages = 0;
  bool drainPosted = false;
  bool rxPaused = false;  // the queue is full: the socket is not read until half of it is delivered

  ~Connection() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  static void open(WebSocket* ws, const std::string& protocol) { ws->deliverOpen(protocol); }

  // Appends to the queue and makes sure a drain is on its way; pauses reading when it is full.
  static void enqueue(const std::shared_ptr<Connection>& conn, Incoming item);
  // Delivers what was queued when it started, one message at a time while the frame's budget
  // lasts (at least one), and reposts itself for the rest: a flood of slow handlers holds no frame
  // back, and the messages keep their order in the queue.
  static void drain(const std::shared_ptr<Connection>& conn);
};

namespace {

using Connection = WebSocket::Connection;

// The connector's result: the upgraded connection, or nothing. Closed unless taken.
struct Upgrade {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string protocol;
  std::vector<unsigned char> early;  // frames the server sent right behind its reply
  ~Upgrade() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) close(fd);
  }
};

// The blocking steps of the connector thread, each bounded by the deadline and given up when the
// socket is deleted.
class Connector {
 public:
  explicit Connector(const std::shared_ptr<Connection>& conn)
      : _conn(conn), _deadline(Clock::now() + kConnectTimeout) {}

  std::unique_ptr<Upgrade> run() {
    auto upgrade = std::make_unique<Upgrade>();
    _up = upgrade.get();
    if (!connectTcp() || (_conn->tls && !startTls()) || !sendRequest() || !readReply()) return nullptr;
    return upgrade;
  }

 private:
  // Waits for the descriptor in slices, so a deletion is noticed soon.
  bool waitFor(short events) {
    for (;;) {
      if (_conn->cancelled.load()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(_deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{_up->fd, events, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  // The addresses of the host. An address literal is read at once; a name is looked up on a
  // thread of its own, which this one waits for in slices like every other step: a lookup that
  // hangs is left behind at a close, a deletion or the deadline, and ends on its own later,
  // holding nothing but its share of the lookup.
  struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    addrinfo* found = nullptr;
    ~Lookup() {
      if (found) freeaddrinfo(found);
    }
  };

  addrinfo* lookUp(const std::string& port, std::shared_ptr<Lookup>& keep) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(_conn->address.c_str(), port.c_str(), &hints, &found) == 0) {
      keep = std::make_shared<Lookup>();
      keep->found = found;
      return found;
    }
    auto lookup = std::make_shared<Lookup>();
    std::thread resolver;
    try {
      resolver = std::thread([lookup, name = _conn->address, port] {
        pthread_setname_np(pthread_self(), "ws lookup");
        addrinfo wanted{};
        wanted.ai_family = AF_UNSPEC;
        wanted.ai_socktype = SOCK_STREAM;
        wanted.ai_flags = AI_NUMERICSERV;
        addrinfo* result = nullptr;
        if (gNameLookup.load()(name.c_str(), port.c_str(), &wanted, &result) != 0) result = nullptr;
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->found = result;
        lookup->finished = true;
        lookup->done.notify_all();
      });
    } catch (const std::system_error&) {
      return nullptr;  // no thread to be had: the attempt fails
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->finished && !_conn->cancelled.load() && Clock::now() < _deadline)
      lookup->done.wait_for(lock, std::chrono::milliseconds(50));
    if (!lookup->finished) {
      lock.unlock();
      resolver.detach();
      return nullptr;
    }
    lock.unlock();
    resolver.join();
    keep = lookup;
    return lookup->found;
  }

  bool connectTcp() {
    std::shared_ptr<Lookup> keep;
    addrinfo* found = lookUp(std::to_string(_conn->port), keep);
    if (!found) return false;
    bool connected = false;
    for (addrinfo* ai = found; ai && !connected; ai = ai->ai_next) {
      int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
      if (fd < 0) continue;
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      _up->fd = fd;
      if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        connected = true;
      } else if (errno == EINPROGRESS && waitFor(POLLOUT)) {
        int error = 0;
        socklen_t size = sizeof error;
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
      }
      if (!connected) {
        close(fd);
        _up->fd = -1;
      }
    }
    return connected;
  }

  // Runs one TLS step until it is done; false on a failure or at the deadline.
  template <class Step>
  bool tlsStep(Step step) {
    for (;;) {
      const int n = step();
      if (n > 0) return true;
      const int error = SSL_get_error(_up->ssl, n);
      if (error == SSL_ERROR_WANT_READ) {
        if (!waitFor(POLLIN)) return false;
      } else if (error == SSL_ERROR_WANT_WRITE) {
        if (!waitFor(POLLOUT)) return false;
      } else {
        return false;
      }
    }
  }

  bool startTls() {
    SSL_CTX* ctx = SharedTlsContext::instance().get(
        [this] { return _conn->cancelled.load() || Clock::now() >= _deadline; });
    if (!ctx) return false;
    _up->ssl = SSL_new(ctx);
    SSL_CTX_free(ctx);  // the connection holds its own reference
    if (!_up->ssl) return false;
    BIO* bio = BIO_new(socketMethod());
    if (!bio) return false;
    BIO_set_fd(bio, _up->fd, BIO_NOCLOSE);
    SSL_set_bio(_up->ssl, bio, bio);
    const std::string& name = _conn->address;
    if (isIpLiteral(name)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(_up->ssl), name.c_str());
    } else {
      SSL_set_tlsext_host_name(_up->ssl, name.c_str());
      SSL_set1_host(_up->ssl, name.c_str());
    }
    if (!tlsStep([&] { return SSL_connect(_up->ssl); })) return false;
    return SSL_get_verify_result(_up->ssl) == X509_V_OK;
  }

  bool writeAll(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      if (_up->ssl) {
        std::size_t wrote = 0;
        if (!tlsStep([&] { return SSL_write_ex(_up->ssl, bytes.data() + at, bytes.size() - at, &wrote); }))
          return false;
        at += wrote;
        continue;
      }
      const ssize_t n = send(_up->fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!waitFor(POLLOUT)) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  // Some bytes into `into`; 0 when the connection ended or failed.
  std::size_t readSome(char* into, std::size_t room) {
    for (;;) {
      if (_up->ssl) {
        std::size_t got = 0;
        if (!tlsStep([&] { return SSL_read_ex(_up->ssl, into, room, &got); })) return 0;
        return got;
      }
      const ssize_t n = recv(_up->fd, into, room, 0);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!waitFor(POLLIN)) return 0;
        continue;
      }
      return 0;
    }
  }

  bool sendRequest() {
    unsigned char nonce[16];
    randomBytes(nonce, sizeof nonce);
    _key = base64(nonce, sizeof nonce);
    std::string request = "GET " + _conn->path + " HTTP/1.1\r\nHost: " + _conn->host +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + _key +
                          "\r\nOrigin: " + _conn->host + "\r\nSec-WebSocket-Version: 13\r\n";
    if (!_conn->protocols.empty()) request += "Sec-WebSocket-Protocol: " + _conn->protocols + "\r\n";
    request += "\r\n";
    return writeAll(request);
  }

  bool readReply() {
    std::string reply;
    std::size_t end = std::string::npos;
    char buffer[4096];
    while (end == std::string::npos) {
      if (reply.size() >= kMaxHandshakeReply) return false;
      const std::size_t got = readSome(buffer, std::min(sizeof buffer, kMaxHandshakeReply - reply.size()));
      if (got == 0) return false;
      const std::size_t from = reply.size() < 3 ? 0 : reply.size() - 3;
      reply.append(buffer, got);
      end = reply.find("\r\n\r\n", from);
    }
    _up->early.assign(reply.begin() + static_cast<std::ptrdiff_t>(end + 4), reply.end());
    reply.resize(end + 2);
    if (reply.compare(0, 13, "HTTP/1.1 101 ") != 0 && reply.compare(0, 14, "HTTP/1.1 101\r\n") != 0) return false;
    bool upgrade = false, connection = false, accepted = false;
    std::size_t at = reply.find("\r\n") + 2;
    while (at < reply.size()) {
      const std::size_t lineEnd = reply.find("\r\n", at);
      const std::string line = reply.substr(at, lineEnd - at);
      at = lineEnd + 2;
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string name = line.substr(0, colon);
      std::size_t v = colon + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      std::size_t e = line.size();
      while (e > v && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
      const std::string value = line.substr(v, e - v);
      if (strcasecmp(name.c_str(), "Upgrade") == 0) {
        upgrade = strcasecmp(value.c_str(), "websocket") == 0;
      } else if (strcasecmp(name.c_str(), "Connection") == 0) {
        connection = headerHasToken(value, "upgrade");
      } else if (strcasecmp(name.c_str(), "Sec-WebSocket-Accept") == 0) {
        accepted = value == expectedAccept(_key);
      } else if (strcasecmp(name.c_str(), "Sec-WebSocket-Protocol") == 0) {
        _up->protocol = value;
      }
    }
    return upgrade && connection && accepted;
  }

  std::shared_ptr<Connection> _conn;
  Clock::time_point _deadline;
  Upgrade* _up = nullptr;
  std::string _key;
};

// Every connection that the engine thread serves, watched in its wait between frames.
class Service final : public EngineThreadSockets {
 public:
  static Service& instance() {
    static Service* service = [] {
      WebSocket::initTlsLibrary();
      return new Service;  // never destroyed: connections may end during exit
    }();
    return *service;
  }

  // Serves the connections through the director's current scheduler (it can be replaced).
  void attach() {
    Scheduler* current = Director::getInstance()->getScheduler();
    if (current == _scheduler) return;
    std::lock_guard<std::mutex> lock(_workersMutex);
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

  void start(const std::shared_ptr<Connection>& conn) {
    gLiveConnections++;
    std::lock_guard<std::mutex> lock(_workersMutex);
    _workers.emplace_back();
    Worker& worker = _workers.back();
    worker.conn = conn;
    try {
      worker.thread = std::thread([this, conn] {
        pthread_setname_np(pthread_self(), "ws connect");
        std::shared_ptr<Upgrade> upgrade(Connector(conn).run());
        handOver(conn, std::move(upgrade));
      });
    } catch (const std::system_error&) {
      _workers.pop_back();
      // No thread to be had: the attempt fails like a refused connection.
      Director::getInstance()->getScheduler()->performFunctionInEngineThread(
          [conn] { Service::instance().adopt(conn, nullptr); });
    }
  }

  // Engine thread: the connectors of sockets that were deleted or closed while connecting (at
  // the end of the process: all, each told to give up first) are joined; each notices within one
  // wait slice. One that does not end within `bound` is left to end on its own; at the end of
  // the process its result is then thrown away on its own thread, and it calls into nothing of
  // the engine's.
  void endConnectors(bool processEnds, std::chrono::milliseconds bound) {
    std::vector<std::thread> ended;
    {
      std::unique_lock<std::mutex> lock(_workersMutex);
      if (processEnds) {
        _engineGone = true;
        for (Worker& worker : _workers) worker.conn->cancelled = true;
      }
      auto running = [this] {
        return std::any_of(_workers.begin(), _workers.end(), [](const Worker& w) {
          return w.conn->cancelled.load() && !w.ended && !w.abandoned;
        });
      };
      const auto deadline = Clock::now() + bound;
      while (running() && _workerEnded.wait_until(lock, deadline) != std::cv_status::timeout) {
      }
      for (auto it = _workers.begin(); it != _workers.end();) {
        auto next = std::next(it);
        if (it->conn->cancelled.load() && !it->abandoned) {
          if (it->ended) {
            ended.push_back(std::move(it->thread));
            _workers.erase(it);
          } else {
            // Stays listed, so its end finds its entry and removes it.
            it->abandoned = true;
            it->thread.detach();
          }
        }
        it = next;
      }
    }
    for (std::thread& thread : ended) thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<Connection> conn;
    bool ended = false;      // the thread is past its hand-over
    bool abandoned = false;  // detached: nobody joins it, it removes its entry itself
  };

  // Connector thread, its last step: the result goes to the engine thread, unless the process
  // is ending (then `upgrade` closes here, on this thread).
  void handOver(const std::shared_ptr<Connection>& conn, std::shared_ptr<Upgrade> upgrade) {
    std::lock_guard<std::mutex> lock(_workersMutex);
    if (!_engineGone && _scheduler) {
      _scheduler->performFunctionInEngineThread([conn, upgrade] { Service::instance().adopt(conn, upgrade.get()); });
    }
    for (auto it = _workers.begin(); it != _workers.end(); ++it) {
      if (it->conn != conn) continue;
      if (it->abandoned) {
        _workers.erase(it);  // its thread is detached: nobody else removes the entry
      } else {
        it->ended = true;
        _workerEnded.notify_all();
      }
      break;
    }
  }

  // Engine thread: joins the connector of `conn`, which has handed over and is ending.
  void reap(const std::shared_ptr<Connection>& conn) {
    std::thread thread;
    {
      std::lock_guard<std::mutex> lock(_workersMutex);
      for (auto it = _workers.begin(); it != _workers.end(); ++it) {
        if (it->conn != conn || it->abandoned) continue;
        thread = std::move(it->thread);
        _workers.erase(it);
        break;
      }
    }
    if (thread.joinable()) thread.join();
  }

 public:
  // Engine thread: the connector is done (`upgrade` null when it failed).
  void adopt(const std::shared_ptr<Connection>& conn, Upgrade* upgrade) {
    reap(conn);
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
      parse(conn);
    }
    flush(conn);
  }

  // Engine thread: the socket is being deleted; its connection ends without notifications.
  void dropDeleted(const std::shared_ptr<Connection>& conn) {
    conn->cancelled = true;
    dropIncoming(conn);
    if (conn->fd < 0 || conn->finished) return;  // still connecting, or over
    // Unsent messages are dropped unless one is under way: partly out, or held by TLS for the
    // retry of a write, which must pass the same bytes again. Then our close frame. What is
    // left is written while the peer takes it, within the close's wait; nothing waits for the
    // peer's answer, and no notification follows.
    if (!conn->closeSent) {
      if (conn->outAt == 0 && !conn->tlsWriteHeld) conn->out.clear();
      queueClose(*conn, kCloseNormal, nullptr);
    }
    writeOut(conn);
  }

  void send(const std::shared_ptr<Connection>& conn, uint8_t opcode, const unsigned char* bytes, std::size_t len) {
    if (conn->fd < 0 || conn->closeSent) return;
    queueFrame(*conn, opcode, bytes, len);
    flush(conn);
  }

  // Our close frame after what was sent before it; the connection ends once it is out, as it
  // always has: the close notification follows at once, whatever the peer still sends.
  void close(const std::shared_ptr<Connection>& conn) {
    if (conn->fd < 0 && !conn->finished) {
      // No handshake to close yet: the attempt is given up.
      conn->cancelled = true;
      return;
    }
    // From now on no message reaches the script, also none that is queued already.
    conn->closing = true;
    dropIncoming(conn);
    if (conn->fd < 0 || conn->closeSent) return;
    queueClose(*conn, kCloseNormal, nullptr);
    flush(conn);
  }

  Clock::time_point watch(std::vector<pollfd>& fds) override {
    Clock::time_point due = Clock::time_point::max();
    _watched = _live;
    for (const std::shared_ptr<Connection>& conn : _watched) {
      short events = 0;
      const bool reading = !conn->rxPaused;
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

  void serve(const pollfd* fds, std::size_t count) override {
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
                              (conn->ssl && SSL_pending(conn->ssl) > 0)))
        readIn(conn);
      if (!conn->finished && conn->closeBy <= now) finish(conn, false);
    }
    _watched.clear();
  }

  // Engine thread: the messages queued for the script are let go of (a socket closed or
  // deleted gets none of them); its error and close stay queued.
  void dropIncoming(const std::shared_ptr<Connection>& conn) {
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

  // Engine thread: the queue has room again.
  void resume(const std::shared_ptr<Connection>& conn) {
    if (conn->finished || !conn->rxPaused) return;
    conn->rxPaused = false;
    // Bytes received before the pause come first.
    if (!conn->carry.empty()) parse(conn);
  }

 private:
  static void queueFrame(Connection& c, uint8_t opcode, const unsigned char* bytes, std::size_t len) {
    unsigned char head[14];
    std::size_t n = 0;
    head[n++] = static_cast<unsigned char>(0x80 | opcode);
    if (len < 126) {
      head[n++] = static_cast<unsigned char>(0x80 | len);
    } else if (len < 65536) {
      head[n++] = 0x80 | 126;
      head[n++] = static_cast<unsigned char>(len >> 8);
      head[n++] = static_cast<unsigned char>(len);
    } else {
      head[n++] = 0x80 | 127;
      for (int shift = 56; shift >= 0; shift -= 8) head[n++] = static_cast<unsigned char>(uint64_t(len) >> shift);
    }
    unsigned char mask[4];
    maskingKey(mask);
    std::memcpy(head + n, mask, 4);
    n += 4;
    if (c.outAt == c.out.size()) {
      c.out.clear();
      c.outAt = 0;
    }
    const std::size_t at = c.out.size() + n;
    c.out.append(reinterpret_cast<const char*>(head), n);
    c.out.resize(at + len);
    // Masked eight bytes at a time.
    uint64_t wide;
    unsigned char m8[8] = {mask[0], mask[1], mask[2], mask[3], mask[0], mask[1], mask[2], mask[3]};
    std::memcpy(&wide, m8, 8);
    char* to = &c.out[at];
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      word ^= wide;
      std::memcpy(to + i, &word, 8);
    }
    for (; i < len; ++i) to[i] = static_cast<char>(bytes[i] ^ mask[i & 3]);
  }

  void queueClose(Connection& c, uint16_t code, const char* reason) {
    unsigned char payload[2 + 64];
    std::size_t n = 0;
    payload[n++] = static_cast<unsigned char>(code >> 8);
    payload[n++] = static_cast<unsigned char>(code);
    if (reason) {
      const std::size_t len = std::min<std::size_t>(std::strlen(reason), 64);
      std::memcpy(payload + n, reason, len);
      n += len;
    }
    queueFrame(c, kClose, payload, n);
    c.closeSent = true;
    c.closeBy = Clock::now() + kCloseWait;
  }

  // A fault of the peer's (a bad frame, an oversized message): our close frame with the reason
  // if it can go out at once, then the connection ends with an error, waiting for nothing.
  void fail(const std::shared_ptr<Connection>& conn, uint16_t code, const char* reason) {
    conn->errorPending = true;
    if (!conn->closeSent) {
      conn->out.erase(0, conn->outAt);
      conn->outAt = 0;
      queueClose(*conn, code, reason);
    }
    writeOut(conn);
    finish(conn, true);
  }

  void flush(const std::shared_ptr<Connection>& conn) {
    if (conn->outAt < conn->out.size()) writeOut(conn);
    if (!conn->finished && conn->out.size() - conn->outAt > kMaxUnsentBytes) {
      conn->errorPending = true;
      finish(conn, true);
    }
  }

  // Whether a TLS read or write that did not complete waits for the socket (noting it when the
  // wait is the other way round) rather than ending the connection.
  static bool tlsWaits(Connection& c, bool reading) {
    const int error = SSL_get_error(c.ssl, 0);
    if (error == (reading ? SSL_ERROR_WANT_READ : SSL_ERROR_WANT_WRITE)) return true;
    if (error != (reading ? SSL_ERROR_WANT_WRITE : SSL_ERROR_WANT_READ)) return false;
    (reading ? c.readWaitsForWrite : c.writeWaitsForRead) = true;
    return true;
  }

  void writeOut(const std::shared_ptr<Connection>& conn) {
    conn->readWaitsForWrite = false;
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
    }
    conn->out.clear();
    conn->outAt = 0;
    // A burst of large sends keeps no memory once it is out.
    if (conn->out.capacity() > kKeptSendBytes) std::string().swap(conn->out);
    if (conn->closeSent) finish(conn, false);
  }

  void readIn(const std::shared_ptr<Connection>& conn) {
    // Engine thread only: one buffer serves every connection.
    static unsigned char into[kReadChunk];
    std::size_t total = 0;
    const bool writeWaited = conn->writeWaitsForRead;
    conn->writeWaitsForRead = false;
    while (!conn->finished && !conn->rxPaused && total < kReadPerServe) {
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
    if (writeWaited && !conn->finished) writeOut(conn);
  }

  // The bytes kept from before.
  void parse(const std::shared_ptr<Connection>& conn) {
    const std::size_t used = parse(conn, conn->carry.data(), conn->carry.size());
    if (!conn->finished) conn->carry.erase(conn->carry.begin(), conn->carry.begin() + static_cast<std::ptrdiff_t>(used));
  }

  // Takes whole frames out of the `size` bytes at `b`, stopping when the queue is full; the bytes
  // it used.
  std::size_t parse(const std::shared_ptr<Connection>& conn, const unsigned char* b, std::size_t size) {
    Connection& c = *conn;
    std::size_t at = 0;
    while (!c.finished && !c.rxPaused) {
      if (!c.inFrame) {
        if (size - at < 2) break;
        const uint8_t b0 = b[at], b1 = b[at + 1];
        c.fin = (b0 & 0x80) != 0;
        c.opcode = b0 & 0x0F;
        const bool control = c.opcode >= kClose;
        const bool known = c.opcode <= kBinary || (c.opcode >= kClose && c.opcode <= kPong);
        // Servers do not mask; control frames are whole and short; a continuation continues.
        if ((b0 & 0x70) || !known || (b1 & 0x80) || (control && (!c.fin || (b1 & 0x7F) > 125)) ||
            (c.opcode == kContinuation && !c.inMessage) || ((c.opcode == kText || c.opcode == kBinary) && c.inMessage)) {
          fail(conn, kCloseProtocolError, "protocol error");
          return at;
        }
        const uint8_t len7 = b1 & 0x7F;
        const std::size_t headSize = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0);
        if (size - at < headSize) break;
        uint64_t len = len7;
        if (len7 == 126) {
          len = (uint64_t(b[at + 2]) << 8) | b[at + 3];
        } else if (len7 == 127) {
          len = 0;
          for (int k = 0; k < 8; ++k) len = (len << 8) | b[at + 2 + k];
        }
        at += headSize;
        if (!control) {
          // Refused on what the header announces, before the payload is kept.
          const std::size_t kept = c.opcode == kContinuation ? c.message.size() : 0;
          const std::size_t most = gMaxMessageSize.load();
          if (len > most || kept > most - len) {
            fail(conn, kCloseTooBig, "message too big");
            return at;
          }
          if (c.opcode != kContinuation) {
            c.message.clear();
            c.messageBinary = c.opcode == kBinary;
            c.inMessage = true;
          }
        } else {
          c.control.clear();
        }
        c.frameLeft = len;
        c.inFrame = true;
      }
      const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(c.frameLeft, size - at));
      if (c.opcode >= kClose) {
        c.control.append(reinterpret_cast<const char*>(b + at), take);
      } else {
        // The message's last bytes: room for the terminator its delivery appends, so that costs
        // no second block and copy.
        if (c.fin && take == c.frameLeft) c.message.reserve(c.message.size() + take + 1);
        c.message.insert(c.message.end(), b + at, b + at + take);
      }
      at += take;
      c.frameLeft -= take;
      if (c.frameLeft > 0) break;
      c.inFrame = false;
      if (c.opcode >= kClose) {
        if (!controlFrame(conn)) return at;
      } else if (c.fin) {
        c.inMessage = false;
        if (!c.owner || c.closing) {
          c.message.clear();  // nobody is to get it
          continue;
        }
        Connection::Incoming item;
        item.bytes = std::move(c.message);
        item.binary = c.messageBinary;
        c.message = std::vector<char>();
        Connection::enqueue(conn, std::move(item));
      }
    }
    return at;
  }

  // A whole control frame; false when the connection ended or failed.
  bool controlFrame(const std::shared_ptr<Connection>& conn) {
    Connection& c = *conn;
    if (c.opcode == kPing) {
      if (!c.closeSent) {
        queueFrame(c, kPong, reinterpret_cast<const unsigned char*>(c.control.data()), c.control.size());
        flush(conn);
      }
      return !c.finished;
    }
    if (c.opcode == kPong) return true;
    // The peer's close: a status needs two bytes.
    if (c.control.size() == 1) {
      fail(conn, kCloseProtocolError, "protocol error");
      return false;
    }
    if (!c.closeSent) {
      const uint16_t code = c.control.size() >= 2 ? static_cast<uint16_t>((uint8_t(c.control[0]) << 8) | uint8_t(c.control[1]))
                                                  : uint16_t{kCloseNormal};
      queueClose(c, code, nullptr);
      writeOut(conn);
    }
    if (!c.finished) finish(conn, false);
    return false;
  }

 public:
  // The connection is over: its socket goes, and its last notifications (the error when `error`
  // or an earlier fault owes one, then the close) follow what was queued before them.
  void finish(const std::shared_ptr<Connection>& conn, bool error) {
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
    conn->message.clear();
    conn->message.shrink_to_fit();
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

 private:
  // Guards the workers and the scheduler they hand over to, against the connector threads.
  std::mutex _workersMutex;
  std::condition_variable _workerEnded;
  std::list<Worker> _workers;
  bool _engineGone = false;  // the process is ending: nothing is handed over any more
  Scheduler* _scheduler = nullptr;
  std::vector<std::shared_ptr<Connection>> _live;
  std::vector<std::shared_ptr<Connection>> _watched;  // what the last watch() listed, in order
};

}  // namespace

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

namespace {

// ws://host[:port][/path] and wss://; an IPv6 host in brackets.
bool parseUrl(const std::string& url, Connection& conn) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const std::string name = url.substr(0, scheme);
  if (strcasecmp(name.c_str(), "wss") == 0) {
    conn.tls = true;
  } else if (strcasecmp(name.c_str(), "ws") != 0) {
    return false;
  }
  const std::size_t start = scheme + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  const std::string authority = url.substr(start, end - start);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  std::string address, portText;
  if (authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    address = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      portText = authority.substr(close + 2);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    address = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (address.empty() || address.find_first_of(" \t\r\n") != std::string::npos) return false;
  int port = conn.tls ? 443 : 80;
  if (!portText.empty() || authority.back() == ':') {
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
      return false;
    port = std::stoi(portText);
  }
  if (port <= 0 || port > 65535) return false;
  std::string path = url.substr(end);
  if (path.find_first_of(" \t\r\n") != std::string::npos) return false;
  const std::size_t fragment = path.find('#');
  if (fragment != std::string::npos) path.resize(fragment);
  if (path.empty() || path[0] != '/') path = "/" + path;
  conn.address = address;
  conn.port = port;
  conn.path = path;
  const std::string hostName = authority[0] == '[' ? "[" + address + "]" : address;
  const bool defaultPort = (conn.tls && port == 443) || (!conn.tls && port == 80);
  conn.host = defaultPort ? hostName : hostName + ":" + std::to_string(port);
  return true;
}

}  // namespace

WebSocket::WebSocket() = default;

WebSocket::~WebSocket() {
  if (!_connection) return;
  _connection->owner = nullptr;
  Service::instance().dropDeleted(_connection);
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
  Service::instance().attach();
  // A protocol list that would break the request line is refused like a bad URL.
  if (!parseUrl(url, *_connection) || _connection->protocols.find_first_of("\r\n") != std::string::npos) {
    // Refused before any connection: the error and the close still arrive, later.
    gLiveConnections++;
    std::shared_ptr<Connection> conn = _connection;
    Director::getInstance()->getScheduler()->performFunctionInEngineThread(
        [conn] { Service::instance().finish(conn, true); });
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
  Service::instance().send(_connection, static_cast<uint8_t>(binary ? kBinary : kText), bytes, len);
}

void WebSocket::close() {
  if (!_connection || _state == State::CLOSING || _state == State::CLOSED) return;
  _state = State::CLOSING;
  Service::instance().close(_connection);
}

void WebSocket::deliverOpen(const std::string& protocol) {
  if (_state == State::CLOSED) return;
  if (_state == State::CONNECTING) _state = State::OPEN;
  _protocol = protocol;
  _delegate->onOpen(this);
}

void WebSocket::deliverMessage(Data& data) {
  // As in a browser: messages only while open, none after close().
  if (_state != State::OPEN) return;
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

void WebSocket::initTlsLibrary() {
  // Only the first initialisation in the process decides; later ones keep its choice.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

void WebSocket::setNameLookupForChecks(NameLookup lookup) { gNameLookup = lookup ? lookup : &::getaddrinfo; }

void WebSocket::joinGivenUpConnectors() { Service::instance().endConnectors(false, kConnectorEndBound); }

void WebSocket::endAllConnectors() { Service::instance().endConnectors(true, kConnectorEndBound); }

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
