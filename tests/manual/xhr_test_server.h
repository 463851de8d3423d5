#pragma once
// A raw HTTP server on 127.0.0.1 (port 0) for the XMLHttpRequest tests: each path gives a fixed
// byte-exact answer, so status lines, duplicate headers, zero bytes, delays and abrupt closes
// are under the test's control; a test can give a path a body of its own (setBody). Every
// request it read is recorded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/LoopbackServer.h"
#include "common/LoopbackSocket.h"

namespace xhrtest {

struct Received {
  std::string method;
  std::string path;
  std::string head;  // request line and header lines, as sent
  std::string body;
};

// Bytes of a body that text handling would cut: a zero byte in the middle.
inline std::string zeroBody() { return std::string("hello\0world", 11); }

class Server {
 public:
  // Body of "/big": `bigBytes` bytes.
  explicit Server(std::size_t bigBytes = 0) : _bigBytes(bigBytes) {}
  std::string url(const std::string& path) const { return _loop.url(path); }
  std::vector<Received> received() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _received;
  }
  std::size_t receivedCount() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _received.size();
  }
  // From now on `path` answers exactly these body bytes.
  void setBody(const std::string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(_mutex);
    _bodies[path] = bytes;
  }

 private:
  void serve(int conn) {
    Received request;
    if (read(conn, &request)) {
      {
        std::lock_guard<std::mutex> lock(_mutex);
        _received.push_back(request);
      }
      answer(conn, request);
    }
  }

  static bool read(int conn, Received* out) {
    std::string data;
    char chunk[4096];
    auto more = [&] {
      pollfd fd{conn, POLLIN, 0};
      if (::poll(&fd, 1, 5000) != 1) return false;
      ssize_t got = ::recv(conn, chunk, sizeof chunk, 0);
      if (got <= 0) return false;
      data.append(chunk, static_cast<std::size_t>(got));
      return true;
    };
    std::size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos)
      if (!more()) return false;
    out->head = data.substr(0, end + 2);
    std::size_t length = 0;
    std::size_t at = out->head.find("Content-Length: ");
    if (at != std::string::npos) length = std::strtoul(out->head.c_str() + at + 16, nullptr, 10);
    while (data.size() < end + 4 + length)
      if (!more()) break;
    out->body = data.substr(end + 4, length);
    std::size_t space = out->head.find(' ');
    std::size_t space2 = out->head.find(' ', space + 1);
    out->method = out->head.substr(0, space);
    out->path = out->head.substr(space + 1, space2 - space - 1);
    return true;
  }

  static std::string reply(const std::string& statusLine, const std::string& headers, const std::string& body) {
    return statusLine + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

  void answer(int conn, const Received& request) {
    const std::string& path = request.path;
    std::string out;
    bool set = false;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      auto it = _bodies.find(path);
      set = it != _bodies.end();
      if (set) out = reply("HTTP/1.1 200 OK", "", it->second);
    }
    if (set) {
      // the body the test gave this path
    } else if (path == "/text") {
      out = reply("HTTP/1.1 200 OK", "Content-Type: text/html\r\nX-Dup: a\r\nX-Dup: b\r\n", zeroBody());
    } else if (path == "/data/config.json") {
      out = reply("HTTP/1.1 200 OK", "", "{\"a\":[1,2]}");
    } else if (path == "/bad.json") {
      out = reply("HTTP/1.1 200 OK", "", "{oops");
    } else if (path == "/a.JSON") {
      out = reply("HTTP/1.1 200 OK", "", "{\"a\":1}");
    } else if (path == "/missing") {
      out = reply("HTTP/1.1 404 Not Found", "", "not found");
    } else if (path == "/short-status") {
      out = reply("HTTP/1.1 299", "", "x");
    } else if (path == "/echo") {
      out = reply("HTTP/1.1 200 OK", "X-Method: " + request.method + "\r\n", request.body);
    } else if (path == "/cut") {
      out = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nabc";
    } else if (path == "/lie-max") {
      // Lengths that lie, each followed by a few bytes and the close.
      out = "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\nConnection: close\r\n\r\nabc";
    } else if (path == "/lie-negative") {
      out = "HTTP/1.1 200 OK\r\nContent-Length: -1\r\nConnection: close\r\n\r\nabc";
    } else if (path == "/lie-16mib") {
      out = "HTTP/1.1 200 OK\r\nContent-Length: 16777216\r\nConnection: close\r\n\r\nabc";
    } else if (path == "/bad-chunks") {
      out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\nzz\r\nxyz\r\n";
    } else if (path == "/close") {
      return;  // closed without a byte
    } else if (path == "/big") {
      out = reply("HTTP/1.1 200 OK", "", std::string(_bigBytes, 'b'));
    } else if (path == "/delay") {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      out = reply("HTTP/1.1 200 OK", "", "late");
    } else if (path == "/slow") {
      // Holds the connection (up to 30 s) until the client goes away.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!_loop.stopping() && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{conn, POLLIN, 0};
        if (::poll(&fd, 1, 20) == 1) {
          char c;
          if (::recv(conn, &c, 1, 0) <= 0) return;
        }
      }
      out = reply("HTTP/1.1 200 OK", "", "slow");
    } else {
      out = reply("HTTP/1.1 200 OK", "", "fence");
    }
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(conn, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::size_t _bigBytes;
  std::mutex _mutex;
  std::vector<Received> _received;
  std::map<std::string, std::string> _bodies;
  looptest::AcceptLoop _loop{[this](int conn) { serve(conn); }};
};

// A server on 127.0.0.1 that serves every connection on a thread of its own and keeps it open
// for further requests (HTTP/1.1 keep-alive), so slow answers and reused connections can be
// watched side by side. Paths: "/drip-head" and "/drip-body" trickle the status line or the
// body at two bytes a second (for up to a minute); "/mib" answers 1 MiB and "/kib" 1 KiB (the
// benchmark's bodies); anything else answers "quick" at once.
class ThreadedServer {
 public:
  ThreadedServer() {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    _port = looptest::bindLoopback(_listen);
    ::listen(_listen, 16);
    _accepter = std::thread([this] { acceptLoop(); });
  }
  ~ThreadedServer() {
    _stop = true;
    _accepter.join();
    for (std::thread& t : _connections) t.join();
    ::close(_listen);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
  int connections() const { return _connectionCount; }
  int requests() const { return _requestCount; }
  // Connections now trickling bytes.
  int dripping() const { return _dripping; }

 private:
  void acceptLoop() {
    while (!_stop) {
      pollfd fd{_listen, POLLIN, 0};
      if (::poll(&fd, 1, 20) != 1) continue;
      int conn = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      ++_connectionCount;
      _connections.emplace_back([this, conn] {
        serve(conn);
        ::close(conn);
      });
    }
  }
  bool sendAll(int conn, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(conn, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  void drip(int conn, const std::string& bytes) {
    ++_dripping;
    bool ok = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t i = 0; ok && i < bytes.size() && std::chrono::steady_clock::now() < deadline; ++i) {
      ok = sendAll(conn, bytes.substr(i, 1));
      // Half a second between bytes, ended early when the client goes away.
      const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (ok && std::chrono::steady_clock::now() < next) {
        pollfd fd{conn, POLLIN, 0};
        if (::poll(&fd, 1, 20) == 1) {
          char c;
          ok = ::recv(conn, &c, 1, 0) > 0;
        }
        if (_stop) ok = false;
      }
    }
    --_dripping;
  }
  void serve(int conn) {
    std::string data;
    char chunk[4096];
    while (!_stop) {
      std::size_t end = data.find("\r\n\r\n");
      if (end == std::string::npos) {
        pollfd fd{conn, POLLIN, 0};
        if (::poll(&fd, 1, 20) != 1) continue;
        ssize_t got = ::recv(conn, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        data.append(chunk, static_cast<std::size_t>(got));
        continue;
      }
      const std::string head = data.substr(0, end);
      data.erase(0, end + 4);
      ++_requestCount;
      const std::string path = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
      const std::string body(100, 'd');
      if (path == "/drip-head") {
        drip(conn, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
        return;
      }
      if (path == "/drip-body") {
        if (sendAll(conn, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"))
          drip(conn, body);
        return;
      }
      if (path == "/mib" || path == "/kib") {
        if (!sendAll(conn, path == "/mib" ? _mib : _kib)) return;
        continue;
      }
      if (!sendAll(conn, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nquick")) return;
    }
  }

  static std::string reply(std::size_t bytes, char fill) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n" + std::string(bytes, fill);
  }

  const std::string _mib = reply(1u << 20, 'm');
  const std::string _kib = reply(1u << 10, 'k');
  int _listen = -1;
  std::uint16_t _port = 0;
  std::atomic<bool> _stop{false};
  std::atomic<int> _connectionCount{0};
  std::atomic<int> _requestCount{0};
  std::atomic<int> _dripping{0};
  std::vector<std::thread> _connections;  // the accept thread's own
  std::thread _accepter;
};

// A TLS server on 127.0.0.1 (port 0): OpenSSL's own test server with the given certificate and key,
// answering every GET with a status page and closing the connection, so each request makes a
// handshake of its own. Stopped when the object goes.
class TlsServer {
 public:
  TlsServer(const std::string& cert, const std::string& key) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> args = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-www"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    if (posix_spawnp(&_pid, "openssl", &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // "ACCEPT 127.0.0.1:<port>" once it listens.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (_pid > 0 && std::chrono::steady_clock::now() < deadline) {
      const std::size_t at = text.find("ACCEPT 127.0.0.1:");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        _port = std::atoi(text.c_str() + at + 17);
        break;
      }
      pollfd fd{out[0], POLLIN, 0};
      if (::poll(&fd, 1, 100) != 1) continue;
      char chunk[256];
      const ssize_t got = ::read(out[0], chunk, sizeof chunk);
      if (got <= 0) break;
      text.append(chunk, static_cast<std::size_t>(got));
    }
    _out = out[0];
  }
  ~TlsServer() {
    if (_pid > 0) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) ::close(_out);
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  int port() const { return _port; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(_port) + path; }

 private:
  pid_t _pid = -1;
  int _out = -1;  // its output, left unread past the port: it writes little per connection
  int _port = 0;
};

// A port with nothing listening on it.
inline int refusedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(s);
  return ntohs(address.sin_port);
}

}  // namespace xhrtest
