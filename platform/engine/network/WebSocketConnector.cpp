#include "engine/network/WebSocketConnector.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "engine/WorkerPool.h"
#include "engine/network/NameResolver.h"
#include "engine/network/TrustStore.h"
#include "engine/network/WebSocketFrames.h"
#include "engine/network/WebSocketService.h"

namespace engine2d {
namespace network {
namespace wsdetail {

namespace {

using wsframes::base64;
using wsframes::expectedAccept;
using wsframes::randomBytes;

// Name resolution, the connection, TLS and the upgrade together.
constexpr auto kConnectTimeout = std::chrono::seconds(20);
constexpr std::size_t kMaxHandshakeReply = 16u << 10;
// A name's addresses are tried one after another, the next while the last still waits once this
// has passed (as RFC 8305 has it), so an address that never answers costs only this much.
constexpr auto kNextAddressAfter = std::chrono::milliseconds(250);
// Connections being tried at once: the deadline ends the attempt long before more would start.
constexpr std::size_t kMostTries = 100;

// A pool thread goes by the name of the work it runs, and by its own again afterwards.
class ThreadName {
 public:
  explicit ThreadName(const char* name) {
    if (pthread_getname_np(pthread_self(), _previous, sizeof _previous) != 0) _previous[0] = '\0';
    pthread_setname_np(pthread_self(), name);
  }
  ~ThreadName() { pthread_setname_np(pthread_self(), _previous); }
  ThreadName(const ThreadName&) = delete;
  ThreadName& operator=(const ThreadName&) = delete;

 private:
  char _previous[16];
};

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

// The blocking steps of the connector thread, each bounded by the deadline and given up when the
// socket is deleted.
class Connector {
 public:
  Connector(const std::shared_ptr<Connection>& conn, const WorkerPool::Token& token,
            const std::vector<NameLookup::Address>& addresses, Clock::time_point deadline)
      : _conn(conn), _token(token), _addresses(addresses), _deadline(deadline) {}

  std::unique_ptr<Upgrade> run() {
    if (givenUp()) return nullptr;  // waited in the pool's queue meanwhile
    auto upgrade = std::make_unique<Upgrade>();
    _up = upgrade.get();
    if (!connectTcp() || (_conn->tls && !startTls()) || !sendRequest() || !readReply()) return nullptr;
    return upgrade;
  }

 private:
  // Waits for the descriptor in slices, so a deletion is noticed soon.
  // The socket was deleted or closed, or the pool is being joined.
  bool givenUp() const { return _conn->cancelled.load() || _token.isCancelled(); }

  bool waitFor(short events) {
    for (;;) {
      if (givenUp()) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(_deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{_up->fd, events, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  // Connects to the first of the addresses that answers: each in turn, the next as soon as the
  // last fails or once it has waited kNextAddressAfter, the earlier ones still waited for. The
  // first that connects is kept, the others closed.
  bool connectTcp() {
    std::vector<pollfd> tries;
    std::size_t next = 0;
    Clock::time_point nextAt = Clock::now();
    auto dropAll = [&] {
      for (const pollfd& t : tries) close(t.fd);
      tries.clear();
    };
    while (!givenUp()) {
      const Clock::time_point now = Clock::now();
      if (now >= _deadline) break;
      if (next < _addresses.size() && tries.size() < kMostTries && now >= nextAt) {
        const NameLookup::Address& ai = _addresses[next++];
        nextAt = now + kNextAddressAfter;
        const int fd = socket(ai.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
          nextAt = now;
          continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&ai.address), ai.size) == 0) {
          dropAll();
          _up->fd = fd;
          return true;
        }
        if (errno == EINPROGRESS) {
          tries.push_back(pollfd{fd, POLLOUT, 0});
        } else {
          close(fd);
          nextAt = now;  // refused at once: the next goes now
        }
        continue;
      }
      if (tries.empty()) {
        if (next >= _addresses.size()) break;  // every address failed
        continue;
      }
      auto wait = std::min<Clock::duration>(_deadline - now, std::chrono::milliseconds(50));
      if (next < _addresses.size() && tries.size() < kMostTries)
        wait = std::max<Clock::duration>(Clock::duration::zero(), std::min<Clock::duration>(wait, nextAt - now));
      const int n = ::poll(tries.data(), tries.size(),
                           static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
      if (n < 0 && errno != EINTR) break;
      for (std::size_t i = 0; n > 0 && i < tries.size();) {
        if (tries[i].revents == 0) {
          ++i;
          continue;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(tries[i].fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
          const int fd = tries[i].fd;
          tries.erase(tries.begin() + static_cast<std::ptrdiff_t>(i));
          dropAll();
          _up->fd = fd;
          return true;
        }
        close(tries[i].fd);
        tries.erase(tries.begin() + static_cast<std::ptrdiff_t>(i));
        nextAt = Clock::now();  // failed: the next goes now
      }
    }
    dropAll();
    return false;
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
    // The store the socket took as it started; its read may still be under way.
    TrustStore* trust = _conn->trust.get();
    if (!trust || !trust->wait([this] { return givenUp() || Clock::now() >= _deadline; })) return false;
    SSL_CTX* ctx = trust->clientContext();
    if (!ctx) return false;
    _up->ssl = SSL_new(ctx);  // with a reference of its own to the context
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
  const WorkerPool::Token& _token;
  const std::vector<NameLookup::Address>& _addresses;
  Clock::time_point _deadline;
  Upgrade* _up = nullptr;
  std::string _key;
};

// The addresses of the socket's host, looked up in slices like every other step: a lookup is
// dropped at once at a close, a deletion or the deadline (then none are found).
std::vector<NameLookup::Address> resolve(const Connection& conn, const WorkerPool::Token& token,
                                         Clock::time_point deadline) {
  NameLookup lookup(conn.address, conn.port);
  for (;;) {
    if (conn.cancelled.load() || token.isCancelled()) return {};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    if (lookup.wait(std::chrono::milliseconds(std::min<long long>(left, 50)))) return lookup.found();
  }
}

}  // namespace

Upgrade::~Upgrade() {
  if (ssl) SSL_free(ssl);
  if (fd >= 0) close(fd);
}

Connectors& Connectors::instance() {
  static Connectors* connectors = new Connectors;  // never destroyed: an attempt may end during exit
  return *connectors;
}

// One attempt's work and its result.
struct Connectors::Attempt {
  std::shared_ptr<Connection> conn;
  std::shared_ptr<const std::vector<NameLookup::Address>> addresses;
  std::chrono::milliseconds budget{};
  std::unique_ptr<Upgrade> upgrade;
};

void Connectors::start(const std::shared_ptr<Connection>& conn) {
  gLiveConnections++;
  NameLookup::readEnvironmentOnce();
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _entries.emplace_back();
    _entries.back().conn = conn;
  }
  // The line runs as many attempts at once as the pool has threads for them, and lines up as
  // many as the pool would queue.
  const WorkerPool::Limits pool = Director::getInstance()->getWorkerPool()->limits();
  HostShares::Limits limits = _shares.limits();
  if (limits.running != pool.waitsOnPeerThreads || limits.waiting != pool.waitsOnPeerQueued) {
    limits.running = pool.waitsOnPeerThreads;
    limits.waiting = pool.waitsOnPeerQueued;
    _shares.setLimits(limits);
  }
  // An address is its own answer; a name is looked up first, off the engine thread.
  if (NameLookup::isAddress(conn->address)) {
    NameLookup literal(conn->address, conn->port);
    return enterLine(conn, literal.found(), kConnectTimeout);
  }
  lookUp(conn);
}

void Connectors::lookUp(const std::shared_ptr<Connection>& conn) {
  struct Found {
    std::vector<NameLookup::Address> addresses;
    Clock::duration took{};
  };
  auto found = std::make_shared<Found>();
  ++_lookups;
  WorkerPool::Task task = Director::getInstance()->getWorkerPool()->post(
      [conn, found](const WorkerPool::Token& token) {
        {
          ThreadName named("ws connect");  // the attempt's first step
          const Clock::time_point start = Clock::now();
          found->addresses = resolve(*conn, token, start + kConnectTimeout);
          found->took = Clock::now() - start;
        }
        Connectors::instance().workEnded(conn);
      },
      // The addresses decide the host whose share the attempt waits for; none (or a lookup given
      // up, cancelled or refused) fails like a refused connection.
      [conn, found](WorkerPool::Outcome outcome) {
        Connectors& connectors = Connectors::instance();
        --connectors._lookups;
        if (outcome == WorkerPool::Outcome::kRan && !found->addresses.empty() && !conn->cancelled.load()) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kConnectTimeout - found->took);
          connectors.enterLine(conn, found->addresses, std::max(left, std::chrono::milliseconds(1)));
        } else if (connectors.forget(conn)) {
          Service::instance().finish(conn, true);
        }
      },
      WorkerPool::Kind::kWaitsOnPeer);  // a silent name server holds it until the deadline
  std::lock_guard<std::mutex> lock(_mutex);
  for (Entry& entry : _entries) {
    if (entry.conn == conn) entry.task = task;
  }
}

void Connectors::enterLine(const std::shared_ptr<Connection>& conn, const std::vector<NameLookup::Address>& addresses,
                           std::chrono::milliseconds budget) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    for (Entry& entry : _entries) {
      if (entry.conn != conn) continue;
      entry.addresses = std::make_shared<const std::vector<NameLookup::Address>>(addresses);
      entry.budget = budget;
    }
  }
  // The host is what the first address reaches: names of one server share its share.
  const std::string host = addresses.empty() ? HostShares::hostKey(conn->address, conn->port) : NameLookup::reached(addresses[0]);
  const HostShares::Id share = _shares.enter(host, [this, conn](HostShares::Id id) {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      for (Entry& entry : _entries) {
        if (entry.conn == conn) entry.share = id;
      }
    }
    post(conn);
  });
  if (share != 0 && _shares.isWaiting(share)) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (Entry& entry : _entries) {
      if (entry.conn == conn) entry.share = share;
    }
  } else if (share == 0) {
    // The line is full: the attempt fails like a refused connection.
    if (forget(conn)) Service::instance().finish(conn, true);
  }
}

void Connectors::post(const std::shared_ptr<Connection>& conn) {
  auto attempt = std::make_shared<Attempt>();
  attempt->conn = conn;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    for (Entry& entry : _entries) {
      if (entry.conn != conn) continue;
      attempt->addresses = entry.addresses;
      attempt->budget = entry.budget;
      entry.workEnded = false;  // before the work can end
    }
  }
  if (!attempt->addresses) attempt->addresses = std::make_shared<const std::vector<NameLookup::Address>>();
  WorkerPool::Task task = Director::getInstance()->getWorkerPool()->post(
      [attempt](const WorkerPool::Token& token) {
        {
          ThreadName named("ws connect");
          attempt->upgrade = Connector(attempt->conn, token, *attempt->addresses, Clock::now() + attempt->budget).run();
        }
        Connectors::instance().workEnded(attempt->conn);
      },
      // The one place the attempt ends: its place in the line goes to the next in turn, and one
      // cancelled by a join, or refused, fails like a refused connection.
      [attempt](WorkerPool::Outcome outcome) {
        Connectors& connectors = Connectors::instance();
        connectors.leaveLine(attempt->conn);
        if (outcome == WorkerPool::Outcome::kRan) {
          connectors.handOver(*attempt);
        } else if (connectors.forget(attempt->conn)) {
          Service::instance().finish(attempt->conn, true);
        }
      },
      WorkerPool::Kind::kWaitsOnPeer);  // a silent peer holds it for up to 20 s: not short work's threads
  std::lock_guard<std::mutex> lock(_mutex);
  for (Entry& entry : _entries) {
    if (entry.conn == conn) entry.task = task;
  }
}

void Connectors::giveUp(const std::shared_ptr<Connection>& conn) {
  HostShares::Id share = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    for (Entry& entry : _entries) {
      if (entry.conn == conn) share = entry.share;
    }
  }
  if (share == 0 || !_shares.isWaiting(share)) return;  // running: it notices on its own
  _shares.leave(share);
  if (forget(conn)) Service::instance().finish(conn, true);
}

void Connectors::leaveLine(const std::shared_ptr<Connection>& conn) {
  HostShares::Id share = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    for (Entry& entry : _entries) {
      if (entry.conn == conn) std::swap(share, entry.share);
    }
  }
  _shares.leave(share);  // may start the next attempt in line
}

void Connectors::workEnded(const std::shared_ptr<Connection>& conn) {
  std::lock_guard<std::mutex> lock(_mutex);
  for (Entry& entry : _entries) {
    if (entry.conn == conn) entry.workEnded = true;
  }
  _workEnded.notify_all();
}

bool Connectors::forget(const std::shared_ptr<Connection>& conn) {
  std::lock_guard<std::mutex> lock(_mutex);
  _entries.remove_if([&](const Entry& entry) { return entry.conn == conn; });
  _workEnded.notify_all();
  return !_engineGone;
}

void Connectors::handOver(Attempt& attempt) {
  // At the end of the process the connection closes with the attempt, calling into nothing.
  if (forget(attempt.conn)) Service::instance().adopt(attempt.conn, attempt.upgrade.get());
}

void Connectors::endConnectors(bool processEnds, std::chrono::milliseconds bound) {
  if (processEnds) {
    // Attempts waiting for their turn never start.
    for (HostShares::Id share : _shares.dropWaiting()) {
      std::lock_guard<std::mutex> lock(_mutex);
      _entries.remove_if([&](const Entry& entry) { return entry.share == share; });
    }
  }
  std::unique_lock<std::mutex> lock(_mutex);
  if (processEnds) {
    _engineGone = true;
    for (Entry& entry : _entries) {
      entry.conn->cancelled = true;
      entry.task.cancel();
    }
  }
  // Those still at work past the bound are the pool's to join, at the restart or the end.
  _workEnded.wait_until(lock, Clock::now() + bound, [this] {
    return std::none_of(_entries.begin(), _entries.end(),
                        [](const Entry& e) { return e.conn->cancelled.load() && !e.workEnded; });
  });
}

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


}  // namespace wsdetail
}  // namespace network
}  // namespace engine2d
