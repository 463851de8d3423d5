#pragma once
// The engine's text console as the development runtime uses it: a TCP line server (loopback
// unless told otherwise) whose lines "<command> <arguments>" call the command's callback on the
// console's own thread with the client's connection number and the argument text. Connection
// numbers are never reused within a process, so a late reply cannot reach a newer client that
// happens to get the same socket descriptor. The connections it keeps open at once are bounded.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "os/PendingSend.h"

class RuntimeConsole {
 public:
  struct Command {
    std::string name;
    std::string help;
    std::function<void(int connection, const std::string& arguments)> callback;
  };

  // Longest line a client may send; a longer one drops that client.
  static constexpr std::size_t kMaxLine = 4u << 20;
  // Most reply bytes a connection may have waiting for its peer to read them; a peer that lets
  // more pile up is dropped.
  static constexpr std::size_t kDefaultMaxQueuedBytes = 16u << 20;
  // Most connections open at once; a peer past it is accepted and closed at once, with a log line
  // (a development tool keeps one or two).
  static constexpr std::size_t kDefaultMaxConnections = 8;

  RuntimeConsole() = default;
  ~RuntimeConsole();
  RuntimeConsole(const RuntimeConsole&) = delete;
  RuntimeConsole& operator=(const RuntimeConsole&) = delete;

  // Replaces a command of the same name.
  void addCommand(const Command& command);
  bool hasCommand(const std::string& name);

  // Starts the console thread on `port` (0: any free port). False when it already listens or no
  // socket could be bound.
  bool listenOnTCP(int port, const std::string& host = "127.0.0.1");
  int port() const { return _port; }
  // Why the last listenOnTCP failed, in the system's words; empty after one that succeeded.
  const std::string& listenFailure() const { return _listenFailure; }
  bool isListening() const { return _thread.joinable(); }
  // Closes every connection and joins the thread.
  void stop();

  // Queues all bytes for the connection; the console thread writes them in order as the peer
  // reads, so the caller never waits on the peer. False when the connection is not open, or when
  // the bytes would take its queue past the bound: the connection is then dropped.
  bool sendTo(int connection, const void* data, std::size_t size);
  // Bytes queued for the connection and not written yet (0 when it is not open).
  std::size_t queuedBytes(int connection);
  bool hasConnection(int connection);
  // Closes the connection from the console thread; no further line of it reaches a command, also
  // none that came in the same read.
  void dropConnection(int connection);
  // Applies to every connection from the next send on.
  void setMaxQueuedBytes(std::size_t bytes) { _maxQueuedBytes = bytes; }
  // Applies to the next peers that connect.
  void setMaxConnections(std::size_t count) { _maxConnections = count; }
  // Connections open now (dropped ones until the console thread has closed them).
  std::size_t connectionCount();

 private:
  struct Outgoing {
    int socket = -1;
    os::PendingSend pending;  // queued reply bytes
    bool dropped = false;   // past the bound or by a command: the console thread closes it
    // Marks it for closing; what was queued for it goes at once.
    void markDropped() {
      dropped = true;
      pending.clear();
    }
  };

  void run();
  void wake();
  void handleLine(int connection, const std::string& line);

  int _listenSocket = -1;
  int _wakePipe[2] = {-1, -1};
  int _port = 0;
  std::string _listenFailure;
  std::thread _thread;
  std::mutex _commandsMutex;
  std::map<std::string, Command> _commands;
  std::atomic<bool> _stopping{false};
  std::atomic<std::size_t> _maxQueuedBytes{kDefaultMaxQueuedBytes};
  std::atomic<std::size_t> _maxConnections{kDefaultMaxConnections};
  std::mutex _clientsMutex;  // guards _clients; never held across a blocking call
  std::map<int, Outgoing> _clients;  // connection number -> socket and its queued replies
};
