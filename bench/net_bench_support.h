#pragma once
// What the network benchmarks share: servers in a child process of their own (so the process's
// CPU time is the client's alone), the process's CPU time, and a background load that keeps
// every core busy at normal priority for the "loaded" rows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace netbench {

// CPU time of every thread of this process (children not included), in seconds.
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One spinning child process per core while the object lives: what a machine busy with other
// work looks like to the client. The children die with the benchmark even if it is killed.
class BackgroundLoad {
 public:
  explicit BackgroundLoad(bool on) {
    if (!on) return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) _children.push_back(pid);
    }
  }
  ~BackgroundLoad() {
    for (pid_t pid : _children) kill(pid, SIGKILL);
    for (pid_t pid : _children) waitpid(pid, nullptr, 0);
  }
  BackgroundLoad(const BackgroundLoad&) = delete;
  BackgroundLoad& operator=(const BackgroundLoad&) = delete;

 private:
  std::vector<pid_t> _children;
};

// A server in a child process: `serve` runs there with a descriptor to print "PORT <n>\n" on;
// the child ends when this object closes its input. Either a function (run after fork) or a
// program (exec'd, printing on its standard output, reading its standard input).
class ChildServer {
 public:
  explicit ChildServer(const std::function<void(int out)>& serve) { start(serve, nullptr); }
  explicit ChildServer(const char* program) { start(nullptr, program); }
  ~ChildServer() {
    if (_in >= 0) close(_in);
    if (_pid > 0) {
      // It exits once its input ends; a stuck one is stopped after a generous while.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (waitpid(_pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          kill(_pid, SIGKILL);
          waitpid(_pid, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (_out >= 0) close(_out);
  }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  int port() const { return _port; }

  // For a function server: blocks until the parent closes the child's input, then ends the
  // child at once (its server's threads need no orderly end).
  [[noreturn]] static void waitForParent() {
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    _exit(0);
  }

 private:
  void start(const std::function<void(int)>& serve, const char* program) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    _pid = fork();
    if (_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(in[0], 0);
      dup2(out[1], 1);
      // A forked server runs without exec, so close-on-exec does not act: its copy of the write
      // end of its own input would keep that input from ever ending.
      close(in[1]);
      close(out[0]);
      if (program) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
      }
      serve(1);
      _exit(0);
    }
    close(out[1]);
    close(in[0]);
    _out = out[0];
    _in = in[1];
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (_pid > 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{_out, POLLIN, 0};
      if (::poll(&fd, 1, 100) != 1) continue;
      char c;
      if (::read(_out, &c, 1) != 1) break;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line.rfind("PORT ", 0) == 0) _port = std::stoi(line.substr(5));
      break;
    }
  }

  pid_t _pid = -1;
  int _in = -1;
  int _out = -1;
  int _port = 0;
};

}  // namespace netbench
