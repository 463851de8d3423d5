#pragma once
// A Node.js server script from tests/network/servers, started on 127.0.0.1 port 0 by the
// network tests and the WebSocket benchmark; it prints "PORT <n>" once listening.
#include "cc_build_paths.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace nettest {

// A Node.js server script from tests/network/servers, running while the object lives.
class NodeServer {
 public:
  explicit NodeServer(const std::string& script, const std::vector<std::string>& args = {}) {
    std::string path = std::string(CC_SOURCE_DIR) + "/tests/network/servers/" + script;
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
    _pid = fork();
    if (_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>("node"));
      argv.push_back(const_cast<char*>(path.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("node", argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    _out = out[0];
    _in = in[1];
    fcntl(_out, F_SETFL, O_NONBLOCK);
    // Generous: node starts slowly on a loaded machine.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (_port.empty() && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{_out, POLLIN, 0};
      ::poll(&fd, 1, 100);
      pump();
      for (const std::string& line : _lines)
        if (line.rfind("PORT ", 0) == 0) _port = line.substr(5);
      if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
        _pid = -1;
        break;
      }
    }
  }
  ~NodeServer() {
    if (_in >= 0) close(_in);  // the server exits when its input ends
    if (_pid > 0) {
      kill(_pid, SIGTERM);
      waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) close(_out);
  }
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  const std::string& port() const { return _port; }
  // A line for the server's standard input (the scripts that take commands say which).
  bool tell(const std::string& line) {
    const std::string text = line + "\n";
    return _in >= 0 && ::write(_in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Reads what the server printed so far into lines.
  void pump() {
    char buffer[4096];
    for (;;) {
      ssize_t got = ::read(_out, buffer, sizeof buffer);
      if (got <= 0) break;
      _partial.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t end;
    while ((end = _partial.find('\n')) != std::string::npos) {
      _lines.push_back(_partial.substr(0, end));
      _partial.erase(0, end + 1);
    }
  }
  bool hasLine(const std::string& line) {
    pump();
    for (const std::string& l : _lines)
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> lines() {
    pump();
    return _lines;
  }

 private:
  pid_t _pid = -1;
  int _out = -1;
  int _in = -1;
  std::string _port;
  std::string _partial;
  std::vector<std::string> _lines;
};

}  // namespace nettest
