#pragma once
// The engine's text console as the development runtime uses it: a TCP line server (loopback
// unless told otherwise) whose lines "<command> <arguments>" call the command's callback on the
// console's own thread with the client's connection number and the argument text. Connection
// numbers are never reused within a process, so a late reply cannot reach a newer client that
// happens to get the same socket descriptor.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class RuntimeConsole {
 public:
  struct Command {
    std::string name;
    std::string help;
    std::function<void(int connection, const std::string& arguments)> callback;
  };

  // Longest line a client may send; a longer one drops that client.
  static constexpr std::size_t kMaxLine = 4u << 20;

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
  bool isListening() const { return _thread.joinable(); }
  // Closes every connection and joins the thread.
  void stop();

  // Sends all bytes on the connection when it is still open; each send waits at most the
  // connection's send time-out. False otherwise.
  bool sendTo(int connection, const void* data, std::size_t size);

 private:
  void run();
  void handleLine(int connection, const std::string& line);

  int _listenSocket = -1;
  int _wakePipe[2] = {-1, -1};
  int _port = 0;
  std::thread _thread;
  std::mutex _commandsMutex;
  std::map<std::string, Command> _commands;
  std::mutex _clientsMutex;  // guards _clients; held while a reply is sent
  std::map<int, int> _clients;  // connection number -> socket
};
