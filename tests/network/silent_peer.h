#pragma once
// A peer on 127.0.0.1 that takes TCP connections and never says a word: a WebSocket client
// connecting to it waits for a TLS or upgrade reply that does not come.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace nettest {

class SilentPeer {
 public:
  SilentPeer() {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(_fd, 64) != 0 ||
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    _port = ntohs(address.sin_port);
  }
  ~SilentPeer() {
    dropAll();
    if (_fd >= 0) ::close(_fd);
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  bool listening() const { return _port != 0; }
  std::string port() const { return std::to_string(_port); }
  // Takes connections until `count` are held; false after `within`.
  bool acceptAll(std::size_t count, std::chrono::milliseconds within = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (_accepted.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{_fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) _accepted.push_back(fd);
    }
    return _accepted.size() >= count;
  }
  // Closes the connections it holds: their clients see the end of the stream.
  void dropAll() {
    for (int fd : _accepted) ::close(fd);
    _accepted.clear();
  }

 private:
  int _fd = -1;
  int _port = 0;
  std::vector<int> _accepted;
};

// A name server on 127.0.0.1 (UDP) that reads every query and answers none: a resolver pointed at
// it waits until its own time-outs, or until its owner gives up. Queries are read on demand.
class SilentNameServer {
 public:
  SilentNameServer() {
    _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    _port = ntohs(address.sin_port);
  }
  ~SilentNameServer() {
    if (_fd >= 0) ::close(_fd);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  bool listening() const { return _port != 0; }
  // As a resolver's server list takes it.
  std::string address() const { return "127.0.0.1:" + std::to_string(_port); }
  // The queries that came so far (each read and dropped).
  std::size_t queries() {
    char buffer[512];
    while (::recv(_fd, buffer, sizeof buffer, 0) >= 0) ++_queries;
    return _queries;
  }

 private:
  int _fd = -1;
  int _port = 0;
  std::size_t _queries = 0;
};

}  // namespace nettest
