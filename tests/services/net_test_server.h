#pragma once
// A one-connection TCP server on 127.0.0.1 for the network tests. Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/LoopbackSocket.h"

namespace nettest {

// Every wait for the client's side is bounded by this; only a failing test reaches it, so it is
// long enough for a loaded machine.
constexpr int kWaitMs = 20000;

class TestServer {
 public:
  explicit TestServer(int receiveBuffer = 0, int backlog = 4) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Inherited by the accepted socket; set before listen so the window starts small.
    if (receiveBuffer > 0) setsockopt(_listen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(int));
    _port = looptest::bindLoopback(_listen);
    ::listen(_listen, backlog);
  }
  ~TestServer() {
    closeConnection();
    for (int fd : _fillers) ::close(fd);
    if (_listen >= 0) ::close(_listen);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string port() const { return std::to_string(_port); }
  int connection() const { return _conn; }

  // Takes the client's connection (never one of holdConnects()'s own).
  bool accept(int timeoutMs = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      pollfd fd{_listen, POLLIN, 0};
      if (::poll(&fd, 1, remaining(deadline)) != 1) return false;
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      _conn = ::accept4(_listen, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (_conn < 0) return false;
      bool own = false;
      for (int filler : _fillers) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        own = own || (::getsockname(filler, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_port == peer.sin_port);
      }
      if (!own) return true;
      ::close(_conn);
      _conn = -1;
    }
  }
  // With a backlog of 0: connections of its own fill the queue of those not accepted yet, so the
  // system drops a client's first packets and its connect waits (sending them again) until the
  // server accepts; accept() passes over its own.
  bool holdConnects() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // One fills a backlog of 0; a second would itself wait, and take the place the client's next
    // try needs once the server accepts.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    _fillers.push_back(fd);
    pollfd first{_fillers[0], POLLOUT, 0};
    return ::poll(&first, 1, kWaitMs) == 1;
  }

  bool sendAll(const void* data, std::size_t size, int timeoutMs = kWaitMs) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
      pollfd fd{_conn, POLLOUT, 0};
      if (::poll(&fd, 1, remaining(deadline)) != 1) return false;
      ssize_t sent = ::send(_conn, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (sent <= 0) return false;
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  static std::vector<uint8_t> frame(const std::vector<uint8_t>& payload) {
    uint32_t length = static_cast<uint32_t>(payload.size());
    const uint8_t* head = reinterpret_cast<const uint8_t*>(&length);
    std::vector<uint8_t> bytes(head, head + 4);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
  }
  bool sendFrame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes = frame(payload);
    return sendAll(bytes.data(), bytes.size());
  }

  // Reads until count bytes arrived, the peer closed or the time ran out.
  std::vector<uint8_t> read(std::size_t count, int timeoutMs = kWaitMs) {
    std::vector<uint8_t> bytes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t chunk[65536];
    _eof = false;
    while (bytes.size() < count) {
      pollfd fd{_conn, POLLIN, 0};
      if (::poll(&fd, 1, remaining(deadline)) != 1) break;
      std::size_t want = std::min(sizeof chunk, count - bytes.size());
      ssize_t got = ::recv(_conn, chunk, want, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        _eof = true;
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
  }
  // True when the peer closed within the time; bytes arriving meanwhile are counted.
  bool waitEnd(int timeoutMs, std::size_t* extraBytes = nullptr) {
    std::vector<uint8_t> rest = read(SIZE_MAX, timeoutMs);
    if (extraBytes != nullptr) *extraBytes = rest.size();
    return _eof;
  }

  void closeConnection() {
    if (_conn >= 0) ::close(_conn);
    _conn = -1;
  }
  void resetConnection() {
    linger hard{1, 0};
    setsockopt(_conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    closeConnection();
  }

 private:
  static int remaining(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

  int _listen = -1;
  std::vector<int> _fillers;  // holdConnects()'s own connections
  int _conn = -1;
  int _port = 0;
  bool _eof = false;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline std::string closedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  const std::uint16_t port = looptest::bindLoopback(s);
  ::close(s);
  return std::to_string(port);
}

}  // namespace nettest
