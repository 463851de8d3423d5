#pragma once
// The accept loop the raw HTTP test servers share: a socket listening on 127.0.0.1 at a port the
// system picks, and a thread that hands each connection to the server, then closes it. One
// connection at a time is enough: the clients close each after its answer.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "common/LoopbackSocket.h"

namespace looptest {

class AcceptLoop {
 public:
  // Declare the loop as the server's last member: it then stops before what `serve` uses goes.
  AcceptLoop(std::function<void(int)> serve, int backlog = 16, bool reuseAddress = false) : _serve(std::move(serve)) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (reuseAddress) {
      int on = 1;
      setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    _port = bindLoopback(_listen);
    ::listen(_listen, backlog);
    _thread = std::thread([this] { run(); });
  }
  ~AcceptLoop() {
    _stop = true;
    _thread.join();
    ::close(_listen);
  }
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  std::uint16_t port() const { return _port; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
  // Set once the server is going away; long answers give up on it.
  bool stopping() const { return _stop; }

 private:
  void run() {
    while (!_stop) {
      pollfd fd{_listen, POLLIN, 0};
      if (::poll(&fd, 1, 20) != 1) continue;
      int conn = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      _serve(conn);
      ::close(conn);
    }
  }

  std::function<void(int)> _serve;
  int _listen = -1;
  std::uint16_t _port = 0;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

}  // namespace looptest
