#pragma once
// A name server on 127.0.0.1 that answers: the IPv4 addresses the test gave a name, in the order
// given, over UDP while they fit its 512 bytes and otherwise with a truncated UDP reply that sends
// the resolver to TCP, where the whole answer comes (up to 4,000 addresses fit one message). Other
// names do not exist; a name has no IPv6 address. UDP and TCP share one port, as a resolver's
// server list names it. Runs on a thread of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

class AnsweringNameServer {
 public:
  // `names`: each name (lower case, without the final dot) and its addresses ("127.0.0.1").
  explicit AnsweringNameServer(std::map<std::string, std::vector<std::string>> names) : _names(std::move(names)) {
    // One port for both: the one the system gives the UDP socket, taken again if another TCP
    // socket (a connection of a test running beside this one) already holds it.
    for (int attempt = 0; attempt < 200 && !_port; ++attempt) {
      if (_udp >= 0) ::close(_udp);
      if (_tcp >= 0) ::close(_tcp);
      _udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      _tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      if (_udp < 0 || _tcp < 0 || ::bind(_udp, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
          ::getsockname(_udp, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        break;
      if (::bind(_tcp, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(_tcp, 16) == 0)
        _port = ntohs(address.sin_port);
    }
    if (_port) _thread = std::thread([this] { run(); });
  }
  ~AnsweringNameServer() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
    for (auto& conn : _conns) ::close(conn.fd);
    if (_udp >= 0) ::close(_udp);
    if (_tcp >= 0) ::close(_tcp);
  }
  AnsweringNameServer(const AnsweringNameServer&) = delete;
  AnsweringNameServer& operator=(const AnsweringNameServer&) = delete;

  bool listening() const { return _port != 0; }
  std::string address() const { return "127.0.0.1:" + std::to_string(_port); }
  std::size_t udpQueries() const { return _udpQueries.load(); }
  std::size_t tcpQueries() const { return _tcpQueries.load(); }
  std::size_t truncated() const { return _truncated.load(); }

 private:
  struct Conn {
    int fd;
    std::string in;
  };

  void run() {
    while (!_stop) {
      std::vector<pollfd> fds{{_udp, POLLIN, 0}, {_tcp, POLLIN, 0}};
      for (const Conn& conn : _conns) fds.push_back({conn.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents) serveUdp();
      if (fds[1].revents) {
        const int fd = ::accept4(_tcp, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) _conns.push_back(Conn{fd, {}});
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents && !serveTcp(_conns[i - 2])) {
          ::close(_conns[i - 2].fd);
          _conns[i - 2].fd = -1;
        }
      }
      for (auto it = _conns.begin(); it != _conns.end();) it = it->fd < 0 ? _conns.erase(it) : it + 1;
    }
  }

  void serveUdp() {
    unsigned char query[512];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n = ::recvfrom(_udp, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n <= 0) return;
    ++_udpQueries;
    std::string reply = answer(std::string(reinterpret_cast<char*>(query), static_cast<std::size_t>(n)), 512);
    if (!reply.empty())
      ::sendto(_udp, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
  }

  // Reads what came; answers each whole query (a 2-byte length, then the message). False when
  // the connection ended.
  bool serveTcp(Conn& conn) {
    char buffer[4096];
    const ssize_t n = ::recv(conn.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return n < 0 && errno == EAGAIN;
    conn.in.append(buffer, static_cast<std::size_t>(n));
    while (conn.in.size() >= 2) {
      const std::size_t length = (static_cast<unsigned char>(conn.in[0]) << 8) | static_cast<unsigned char>(conn.in[1]);
      if (conn.in.size() < 2 + length) break;
      ++_tcpQueries;
      const std::string reply = answer(conn.in.substr(2, length), 65535);
      conn.in.erase(0, 2 + length);
      if (reply.empty()) continue;
      std::string out;
      out.push_back(static_cast<char>(reply.size() >> 8));
      out.push_back(static_cast<char>(reply.size() & 0xff));
      out += reply;
      for (std::size_t at = 0; at < out.size();) {
        pollfd p{conn.fd, POLLOUT, 0};
        if (::poll(&p, 1, 5000) != 1) return false;
        const ssize_t sent = ::send(conn.fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += static_cast<std::size_t>(sent);
      }
    }
    return true;
  }

  // The reply to one query; truncated (header and question, TC set) past `room` bytes. Empty for
  // a message that is no query.
  std::string answer(const std::string& query, std::size_t room) {
    if (query.size() < 12) return "";
    std::size_t at = 12;
    std::string name;
    while (at < query.size() && query[at] != 0) {
      const std::size_t label = static_cast<unsigned char>(query[at]);
      if (label > 63 || at + 1 + label > query.size()) return "";
      if (!name.empty()) name += '.';
      for (std::size_t i = 0; i < label; ++i)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(query[at + 1 + i])));
      at += 1 + label;
    }
    if (at + 5 > query.size()) return "";
    const std::size_t questionEnd = at + 5;
    const int type = (static_cast<unsigned char>(query[at + 1]) << 8) | static_cast<unsigned char>(query[at + 2]);
    auto found = _names.find(name);
    std::string reply = query.substr(0, questionEnd);
    reply[2] = static_cast<char>(0x84 | (query[2] & 0x01));  // a response, authoritative, RD copied
    reply[3] = static_cast<char>(found == _names.end() ? 3 : 0);  // NXDOMAIN or no error
    reply[4] = 0;
    reply[5] = 1;  // one question
    std::size_t count = 0;
    if (found != _names.end() && type == 1) {
      for (const std::string& text : found->second) {
        in_addr address{};
        if (::inet_pton(AF_INET, text.c_str(), &address) != 1) continue;
        // The name by a pointer to the question's, A, IN, a minute, 4 bytes.
        const unsigned char record[12] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        reply.append(reinterpret_cast<const char*>(record), sizeof record);
        reply.append(reinterpret_cast<const char*>(&address), 4);
        ++count;
      }
    }
    if (reply.size() > room) {
      reply.resize(questionEnd);
      reply[2] = static_cast<char>(reply[2] | 0x02);  // TC
      count = 0;
      ++_truncated;
    }
    reply[6] = static_cast<char>(count >> 8);
    reply[7] = static_cast<char>(count & 0xff);
    for (int i = 8; i < 12; ++i) reply[i] = 0;
    return reply;
  }

  std::map<std::string, std::vector<std::string>> _names;
  int _udp = -1;
  int _tcp = -1;
  int _port = 0;
  std::vector<Conn> _conns;  // server thread only
  std::atomic<bool> _stop{false};
  std::atomic<std::size_t> _udpQueries{0}, _tcpQueries{0}, _truncated{0};
  std::thread _thread;
};

}  // namespace nettest
