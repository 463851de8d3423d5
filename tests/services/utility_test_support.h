#pragma once
// A small HTTP server on 127.0.0.1 for the utility tests, and a bounded engine-frame pump.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/Director.h"
#include "engine/Scheduler.h"

#include "common/LoopbackServer.h"

namespace utiltest {

// Bytes of a body that a text-based copy would cut short.
inline std::string binaryBody() { return std::string("PK\0\x01\xff\0\0tail\0", 12); }

// Serves each connection by the request path: "/ok" 200 with binaryBody(), "/missing" 404,
// "/cut" a 200 whose body stops after 3 of 1000 announced bytes, anything else 200 "fence".
class HttpServer {
 public:
  std::string url(const std::string& path) const { return _loop.url(path); }

 private:
  static std::string readRequestPath(int conn) {
    std::string head;
    char chunk[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd fd{conn, POLLIN, 0};
      if (::poll(&fd, 1, 2000) != 1) break;
      ssize_t got = ::recv(conn, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      head.append(chunk, static_cast<std::size_t>(got));
    }
    std::size_t start = head.find(' ');
    std::size_t end = start == std::string::npos ? start : head.find(' ', start + 1);
    return end == std::string::npos ? "" : head.substr(start + 1, end - start - 1);
  }
  static void answer(int conn, const std::string& path) {
    std::string reply;
    if (path == "/ok") {
      reply = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n" + binaryBody();
    } else if (path == "/missing") {
      reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
    } else if (path == "/cut") {
      reply = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nabc";
    } else {
      reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfence";
    }
    ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
  }

  looptest::AcceptLoop _loop{[](int conn) { answer(conn, readRequestPath(conn)); }, 8, true};
};

// Runs engine frames (scheduler updates) until done() holds or 10 s passed.
inline bool pumpUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    engine2d::Director::getInstance()->getScheduler()->update(0.f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A port with nothing listening on it.
inline int closedPort() {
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

}  // namespace utiltest
