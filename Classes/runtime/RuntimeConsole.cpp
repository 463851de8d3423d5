/*
 * Runs the console's line server on one background thread started by listenOnTCP. Other threads
 * never touch a socket: sendTo and dropConnection only change _clients under _clientsMutex and
 * write to the wake pipe, and run writes or closes on its next pass. run also keeps its own
 * socket-to-client map holding each unfinished line. stop joins the thread before it closes the
 * pipe and listening socket that run polls.
 */
#include "Classes/runtime/RuntimeConsole.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "Classes/runtime/UploadFrame.h"
#include "engine/Log.h"

namespace {
// Numbers start at 1 and only grow, shared by every console in the process; the atomic increment
// keeps two consoles accepting at once from handing out the same number.
std::atomic<int> g_nextConnection{1};
}  // namespace

RuntimeConsole::~RuntimeConsole() { stop(); }

void RuntimeConsole::addCommand(const Command& command) {
  std::lock_guard<std::mutex> lock(_commandsMutex);
  _commands[command.name] = command;
}

bool RuntimeConsole::hasCommand(const std::string& name) {
  std::lock_guard<std::mutex> lock(_commandsMutex);
  return _commands.count(name) != 0;
}

bool RuntimeConsole::listenOnTCP(int port, const std::string& host) {
  if (_thread.joinable()) return false;
  _listenFailure.clear();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(port);
  // An empty host passes null, so AI_PASSIVE yields the wildcard address; AI_NUMERICSERV keeps the
  // port text from being looked up as a service name.
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &addresses);
  if (rc != 0) {
    engine2d::log("Console: getaddrinfo error for %s: %s", service.c_str(), gai_strerror(rc));
    _listenFailure = gai_strerror(rc);
    return false;
  }
  int fd = -1;
  int error = 0;  // the reason of the last socket, bind or listen that failed
  for (addrinfo* a = addresses; a; a = a->ai_next) {
    int candidate = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (candidate < 0) {
      error = errno;
      continue;
    }
    int one = 1;
    ::setsockopt(candidate, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(candidate, a->ai_addr, a->ai_addrlen) == 0 && ::listen(candidate, 8) == 0) {
      fd = candidate;
      break;
    }
    error = errno;
    ::close(candidate);
  }
  ::freeaddrinfo(addresses);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  // getsockname gives the port really bound, which differs from `port` when it is 0. In the
  // failure text errno is taken only when a socket was made, since then getsockname or pipe2
  // failed; otherwise the last loop error stands, or EADDRNOTAVAIL when none was recorded.
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      ::pipe2(_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (fd >= 0) error = errno;
    engine2d::log("Console: could not listen on port %d", port);
    _listenFailure = std::strerror(error ? error : EADDRNOTAVAIL);
    if (fd >= 0) ::close(fd);
    return false;
  }
  _listenSocket = fd;
  _port = ntohs(bound.sin_port);
  char text[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);
  engine2d::log("Console: command channel on  %s : %d", text, _port);
  _stopping = false;
  // Reset here so a console that was stopped can listen again.
  _thread = std::thread(&RuntimeConsole::run, this);
  return true;
}

void RuntimeConsole::wake() {
  // The pipe never blocks: when it is full, a wake-up is already on its way.
  char byte = 0;
  while (::write(_wakePipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

void RuntimeConsole::stop() {
  if (!_thread.joinable()) return;
  _stopping = true;
  // The wake-up ends the thread's endless poll; joining before the closes below keeps run from
  // polling descriptors that are already closed.
  wake();
  _thread.join();
  ::close(_wakePipe[0]);
  ::close(_wakePipe[1]);
  _wakePipe[0] = _wakePipe[1] = -1;
  ::close(_listenSocket);
  _listenSocket = -1;
  _port = 0;
}

bool RuntimeConsole::sendTo(int connection, const void* data, std::size_t size) {
  // The wake-up goes out under the lock: while the connection is listed, the thread runs and
  // its pipe is open.
  std::lock_guard<std::mutex> lock(_clientsMutex);
  auto it = _clients.find(connection);
  if (it == _clients.end() || it->second.dropped) return false;
  Outgoing& out = it->second;
  // Example: with the 16 MiB default, 10 MiB unsent and a 7 MiB send, 17 MiB is past the bound, so
  // none of it is queued and the queue is cleared.
  const bool queued = out.pending.unsent() + size <= _maxQueuedBytes.load();
  if (queued) {
    out.pending.append(data, size);
  } else {
    out.markDropped();
  }
  wake();
  return queued;
}

std::size_t RuntimeConsole::queuedBytes(int connection) {
  std::lock_guard<std::mutex> lock(_clientsMutex);
  auto it = _clients.find(connection);
  return it == _clients.end() ? 0 : it->second.pending.unsent();
}

std::size_t RuntimeConsole::connectionCount() {
  std::lock_guard<std::mutex> lock(_clientsMutex);
  return _clients.size();
}

bool RuntimeConsole::hasConnection(int connection) {
  std::lock_guard<std::mutex> lock(_clientsMutex);
  auto it = _clients.find(connection);
  return it != _clients.end() && !it->second.dropped;
}

void RuntimeConsole::dropConnection(int connection) {
  std::lock_guard<std::mutex> lock(_clientsMutex);
  auto it = _clients.find(connection);
  if (it == _clients.end() || it->second.dropped) return;
  it->second.markDropped();
  wake();
}

void RuntimeConsole::run() {
  struct Client {
    int connection;
    std::string pending;  // text of the unfinished line
  };
  std::map<int, Client> clients;  // socket -> client
  // Called without _clientsMutex held, since it takes the lock itself and std::mutex is not
  // recursive; that is why dropped sockets are gathered first and closed after the lock below is
  // released.
  auto drop = [&](int socket) {
    std::lock_guard<std::mutex> lock(_clientsMutex);
    _clients.erase(clients[socket].connection);
    clients.erase(socket);
    ::close(socket);
  };
  while (!_stopping) {
    // Rebuilt on each pass: index 0 is the wake pipe, 1 the listening socket, clients from index
    // 2, which the loops below rely on. POLLOUT is asked only while replies wait, or poll would
    // return at once for every writable socket.
    std::vector<pollfd> fds{{_wakePipe[0], POLLIN, 0}, {_listenSocket, POLLIN, 0}};
    std::vector<int> droppedSockets;
    {
      std::lock_guard<std::mutex> lock(_clientsMutex);
      for (auto& entry : clients) {
        auto it = _clients.find(entry.second.connection);
        if (it == _clients.end()) continue;
        if (it->second.dropped) {
          droppedSockets.push_back(entry.first);
          continue;
        }
        short events = POLLIN;
        if (!it->second.pending.empty()) events |= POLLOUT;
        fds.push_back({entry.first, events, 0});
      }
    }
    for (int socket : droppedSockets) drop(socket);
    // With no timeout only the wake pipe brings the thread back for sends, drops and stop; any
    // error other than EINTR ends the thread.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      char drain[256];
      // The pipe is non-blocking, so reading until it is empty folds any number of wake-ups into
      // one pass.
      while (::read(_wakePipe[0], drain, sizeof drain) > 0) {
      }
      if (_stopping) break;
    }
    if (fds[1].revents & POLLIN) {
      int client = ::accept4(_listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0 && clients.size() >= _maxConnections.load()) {
        // The line first: a peer that sees the connection end finds it logged.
        engine2d::log("Console: a peer was refused: %zu connections are open, the most the console takes",
                      clients.size());
        ::close(client);
      } else if (client >= 0) {
        const int connection = g_nextConnection++;
        std::lock_guard<std::mutex> lock(_clientsMutex);
        Outgoing out;
        out.socket = client;
        _clients[connection] = std::move(out);
        clients[client] = Client{connection, std::string()};
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      const short revents = fds[i].revents;
      if (!revents) continue;
      const int client = fds[i].fd;
      if (revents & POLLOUT) {
        bool broken;
        {
          std::lock_guard<std::mutex> lock(_clientsMutex);
          auto it = _clients.find(clients[client].connection);
          // A connection missing from _clients is not counted as broken; a failed flush drops the
          // client before its input is read.
          broken = it != _clients.end() && !it->second.pending.flush(it->second.socket);
        }
        if (broken) {
          drop(client);
          continue;
        }
      }
      if (!(revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[65536];
      ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
      // An interrupted recv leaves the socket to the next poll; 0 bytes means the peer closed.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        drop(client);
        continue;
      }
      std::string& text = clients[client].pending;
      const int connection = clients[client].connection;
      text.append(chunk, static_cast<std::size_t>(got));
      std::size_t start = 0, end;
      // Example: "a\r\nb\nc" handles lines "a" and "b" and keeps "c" for the next read.
      while ((end = text.find('\n', start)) != std::string::npos) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        handleLine(connection, line);
        if (!hasConnection(connection)) break;  // its command dropped it: the rest goes unread
      }
      text.erase(0, start);
      // Only the unfinished tail is measured: a client past kMaxLine (4 MiB) without a newline is
      // dropped.
      if (text.size() > kMaxLine) drop(client);
    }
  }
  // Every socket still listed is closed and the map cleared, so connectionCount reads 0 once the
  // thread has ended.
  std::lock_guard<std::mutex> lock(_clientsMutex);
  for (auto& entry : _clients) ::close(entry.second.socket);
  _clients.clear();
}

// Splits at the first run of spaces or tabs: "  load  a b " gives name "load" and arguments "a b
// ", trailing blank kept. A blank line or an unknown name does nothing.
void RuntimeConsole::handleLine(int connection, const std::string& line) {
  std::size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string::npos) return;
  std::size_t nameEnd = line.find_first_of(" \t", begin);
  std::string name = line.substr(begin, nameEnd == std::string::npos ? std::string::npos : nameEnd - begin);
  std::string arguments;
  if (nameEnd != std::string::npos) {
    std::size_t argsBegin = line.find_first_not_of(" \t", nameEnd);
    if (argsBegin != std::string::npos) arguments = line.substr(argsBegin);
  }
  // The callback is copied and called after the lock is released, so a command may call addCommand
  // or hasCommand without deadlocking.
  std::function<void(int, const std::string&)> callback;
  {
    std::lock_guard<std::mutex> lock(_commandsMutex);
    auto it = _commands.find(name);
    if (it != _commands.end()) callback = it->second.callback;
  }
  if (callback) callback(connection, arguments);
}
