#pragma once
// Bytes queued for a peer on a socket, sent as the peer reads: nothing that waits on a slow reader
// ever blocks the thread that queues.
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace os {

struct PendingSend {
  std::string bytes;     // the first `sent` of them are already out
  std::size_t sent = 0;

  std::size_t unsent() const { return bytes.size() - sent; }
  bool empty() const { return sent == bytes.size(); }
  void append(const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); }
  void clear() {
    bytes = std::string();
    sent = 0;
  }

  // Sends what the socket takes now without blocking; false when the connection broke. The sent
  // front is dropped once it is large, so a peer that reads slowly does not keep it all.
  bool flush(int fd) {
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return false;
      }
      sent += static_cast<std::size_t>(n);
    }
    if (sent == bytes.size()) {
      bytes.clear();
      sent = 0;
    } else if (sent >= kCompactAfter) {
      bytes.erase(0, sent);
      sent = 0;
    }
    return true;
  }

 private:
  static constexpr std::size_t kCompactAfter = 1u << 20;
};

}  // namespace os
