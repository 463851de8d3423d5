#pragma once
// A raw HTTP server on 127.0.0.1 (port 0) for the remote-image tests: answers HEAD and GET with
// fixed bodies and headers per path (the picture at "/img.png", "/img2.png", "/img3.png" and
// every path starting "/pic"), streams bodies larger than a picture may be ("/huge", "/endless"),
// can hold "/slow" until the test lets it go, and records the requests it read ("HEAD /path",
// "GET /path"). Beside it a peer that accepts connections and
// never answers them.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <utility>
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
  // Bytes of the oversized body sent so far ("/huge" when announced, else "/endless").
  std::size_t streamed(bool announced) const { return _streamed[announced ? 1 : 0].load(); }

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
      if (method == "GET" && (path == "/huge" || path == "/endless")) return stream(conn, path == "/huge");
      send(conn, answer(method == "HEAD", path));
    }
  }

  // A body far larger than a picture may be, announced (1 GiB) or not: bytes until the client
  // stops reading or goes (at most 64 MiB, so a client without a bound still ends).
  void stream(int conn, bool announced) {
    send(conn, announced ? "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\nConnection: close\r\n\r\n"
                         : "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n");
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t sent = 0; sent < (64u << 20) && !_loop.stopping(); sent += chunk.size()) {
      pollfd out{conn, POLLOUT, 0};
      if (::poll(&out, 1, 5000) != 1 || ::send(conn, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
      _streamed[announced ? 1 : 0] += chunk.size();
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
    if (path == "/img.png" || path == "/img2.png" || path == "/img3.png" || path.rfind("/pic", 0) == 0)
      return reply("200 OK", _png, _png.size());
    if (path == "/garbage") return reply("200 OK", "this is not a picture", 21);
    if (path == "/missing") return reply("404 Not Found", "not found", 9);
    // The picture's HEAD has no length (a picture made as it is asked for), or is refused.
    if (path == "/headnolength")
      return head ? std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") : reply("200 OK", _png, _png.size());
    if (path == "/headrefused") return head ? reply("405 Method Not Allowed", "", 0) : reply("200 OK", _png, _png.size());
    if (path == "/chunked") {
      if (head) return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
      char size[16];
      std::snprintf(size, sizeof size, "%zx", _png.size());
      return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + std::string(size) +
             "\r\n" + _png + "\r\n0\r\n\r\n";
    }
    // The size announced is smaller than the body sent.
    if (path == "/liar") return reply("200 OK", _png, 10);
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
  std::atomic<std::size_t> _streamed[2] = {{0}, {0}};
  std::mutex _mutex;
  std::vector<std::string> _requests;
  looptest::AcceptLoop _loop{[this](int conn) { serve(conn); }};
};

// Accepts every connection on 127.0.0.1 and reads nothing, until closed: then every connection it
// holds is closed. Silent, or with `trickleEveryOther` every second connection gets the start of
// an answer that never ends, one byte every 200 ms (an HTTP status line and endless header, which
// also serves as a WebSocket upgrade reply that never ends).
class SilentPeer {
 public:
  explicit SilentPeer(bool trickleEveryOther = false) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    _port = looptest::bindLoopback(_listen);
    ::listen(_listen, 64);
    _thread = std::thread([this, trickleEveryOther] {
      static const std::string kTrickle = "HTTP/1.1 200 OK\r\nX-Slow: ";
      auto nextTrickle = std::chrono::steady_clock::now();
      while (!_stop) {
        pollfd fd{_listen, POLLIN, 0};
        if (::poll(&fd, 1, 20) == 1) {
          int conn = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
          if (conn >= 0) {
            std::lock_guard<std::mutex> lock(_mutex);
            if (trickleEveryOther && _held.size() % 2 == 1) _trickling.push_back({conn, 0});
            _held.push_back(conn);
          }
        }
        if (std::chrono::steady_clock::now() < nextTrickle) continue;
        nextTrickle += std::chrono::milliseconds(200);
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto& t : _trickling) {
          const char byte = t.second < kTrickle.size() ? kTrickle[t.second] : 'a';
          if (::send(t.first, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++t.second;
        }
      }
    });
  }
  ~SilentPeer() { close(); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(_port) + path; }
  std::size_t accepted() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _held.size();
  }
  void close() {
    if (!_thread.joinable()) return;
    _stop = true;
    _thread.join();
    ::close(_listen);
    for (int conn : _held) ::close(conn);
  }

 private:
  int _listen = -1;
  std::uint16_t _port = 0;
  std::atomic<bool> _stop{false};
  std::mutex _mutex;
  std::vector<int> _held;
  std::vector<std::pair<int, std::size_t>> _trickling;  // connection, bytes sent
  std::thread _thread;
};

}  // namespace imagetest
