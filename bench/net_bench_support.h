#pragma once
// What the network benchmarks share: servers in a child process of their own (so the process's
// CPU time is the client's alone), the process's CPU time, a background load that keeps every
// core busy at normal priority for the "loaded" rows, and the tail of a row's times.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>  // environ

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// One spinning process per core (the busy_core program, built with the benchmarks) while the
// object lives: what a machine busy with other work looks like to the client. They die with the
// benchmark even if it is killed.
class BackgroundLoad {
 public:
  explicit BackgroundLoad(bool on) {
    if (!on) return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string parent = std::to_string(getpid());
    for (unsigned i = 0; i < cores; ++i) {
      char* argv[] = {const_cast<char*>(CC_BENCH_BUSY_CORE), const_cast<char*>(parent.c_str()), nullptr};
      pid_t pid = -1;
      if (posix_spawn(&pid, CC_BENCH_BUSY_CORE, nullptr, nullptr, argv, environ) == 0) _children.push_back(pid);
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

// A server program in a child process of its own: it prints "PORT <n>\n" on its standard output
// and ends when its standard input does, which this object closes.
//
// Children are spawned, never forked: a forked child shares this process's pages until it
// exits, so every page the client writes afterwards is copied first, a cost the client does
// not have in a game.
class ChildServer {
 public:
  explicit ChildServer(const char* program, std::vector<std::string> args = {}) { start(program, std::move(args)); }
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

 private:
  void start(const char* program, std::vector<std::string> args) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies; the originals close at the exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&_pid, program, &actions, nullptr, argv.data(), environ) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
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

// Median, p99 and worst of a set of times, and how many lie above twice the median plus 1 ms.
struct Tail {
  double median = 0, p99 = 0, worst = 0;
  long over = 0;
};
inline Tail tailOf(std::vector<double> seconds) {
  Tail tail;
  if (seconds.empty()) return tail;
  std::sort(seconds.begin(), seconds.end());
  auto at = [&](double q) { return seconds[std::min(seconds.size() - 1, static_cast<std::size_t>(q * static_cast<double>(seconds.size())))]; };
  tail.median = at(0.5);
  tail.p99 = at(0.99);
  tail.worst = seconds.back();
  for (double s : seconds) tail.over += s > 2 * tail.median + 1e-3;
  return tail;
}
// The tail of `seconds` as counters: PREFIXmedian, p99 and worst in `unit`, and PREFIXover_tail.
inline void reportTail(benchmark::State& state, const std::string& prefix, const std::vector<double>& seconds, double scale = 1e6,
                const char* unit = "_us") {
  const Tail tail = tailOf(seconds);
  state.counters[prefix + "median" + unit] = tail.median * scale;
  state.counters[prefix + "p99" + unit] = tail.p99 * scale;
  state.counters[prefix + "worst" + unit] = tail.worst * scale;
  state.counters[prefix + "over_tail"] = static_cast<double>(tail.over);
}

}  // namespace netbench
