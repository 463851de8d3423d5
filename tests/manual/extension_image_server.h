#pragma once
// A raw HTTP server on 127.0.0.1 (port 0) for the remote-image tests: answers HEAD and GET with
// fixed bodies and headers per path, can hold "/slow" until the test lets it go, and records the
// requests it read ("HEAD /path", "GET /path").
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/LoopbackServer.h"

namespace imagetest {

class Server {
 public:
  explicit Server(std::string png) : _png(std::move(png)) {}
  std::string url(const std::string& path) const { return _loop.url(path); }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
  }
  void releaseSlow() { _slowReleased = true; }

 private:
  void serve(int conn) {
    std::string head;
    char chunk[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd in{conn, POLLIN, 0};
      if (::poll(&in, 1, 5000) != 1) break;
      ssize_t got = ::recv(conn, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      head.append(chunk, static_cast<std::size_t>(got));
    }
    const std::size_t space = head.find(' ');
    const std::size_t space2 = head.find(' ', space + 1);
    if (space != std::string::npos && space2 != std::string::npos) {
      const std::string method = head.substr(0, space);
      const std::string path = head.substr(space + 1, space2 - space - 1);
      {
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(method + " " + path);
      }
      send(conn, answer(method == "HEAD", path));
    }
  }

  static void send(int conn, const std::string& out) {
    std::size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = ::send(conn, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::string answer(bool head, const std::string& path) {
    auto reply = [head](const std::string& status, const std::string& body, std::size_t announced) {
      return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(announced) +
             "\r\nConnection: close\r\n\r\n" + (head ? std::string() : body);
    };
    if (path == "/img.png" || path == "/img2.png" || path == "/img3.png") return reply("200 OK", _png, _png.size());
    if (path == "/garbage") return reply("200 OK", "this is not a picture", 21);
    if (path == "/missing") return reply("404 Not Found", "not found", 9);
    if (path == "/huge") return reply("200 OK", "", 1L << 30);  // HEAD only: more than a picture may be
    // The size announced first is smaller than the body sent afterwards.
    if (path == "/liar") return head ? reply("200 OK", "", 10) : reply("200 OK", _png, _png.size());
    if (path == "/nolength")
      return std::string("HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n") + (head ? "" : _png);
    if (path == "/slow") {
      while (!_slowReleased && !_loop.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return reply("200 OK", _png, _png.size());
    }
    return reply("404 Not Found", "", 0);
  }

  std::string _png;
  std::atomic<bool> _slowReleased{false};
  std::mutex _mutex;
  std::vector<std::string> _requests;
  looptest::AcceptLoop _loop{[this](int conn) { serve(conn); }};
};

}  // namespace imagetest
