// The real client started as a child process for end-to-end tests: its own lock and data folders
// under a temporary folder, its output gathered from a non-blocking pipe.
#pragma once

#include "cc_build_paths.h"
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/FileText.h"
#include "platform/base_tempdir.h"

extern char** environ;

using testfile::readFile;

// A process's resident memory in MiB, -1 when it cannot be read.
inline double residentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return -1;
}

// True when some process holds the lock file (probed with a descriptor of our own).
inline bool lockIsHeld(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// The text after `key` up to the end of its line in `output`; empty when it is not there.
inline std::string lineAfter(const std::string& output, const std::string& key) {
  const std::size_t at = output.find(key);
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + key.size();
  return output.substr(start, output.find('\n', start) - start);
}

// Script lines that run each row's `call` expression in turn and print "row N: " with what it
// gives, or "threw: " and the error's message; a test reads them back with lineAfter.
template <class Row, std::size_t N>
std::string rowCallsScript(const Row (&rows)[N]) {
  std::string script =
      "function row(n, f) { var r; try { r = String(f()); } catch (e) { r = 'threw: ' + e.message; }"
      "  console.log('row ' + n + ': ' + r); }\n";
  for (std::size_t i = 0; i < N; ++i)
    script += "row(" + std::to_string(i) + ", function () { return " + rows[i].call + "; });\n";
  return script;
}

// This process's environment with the client's lock folder set to `runtimeDir` and, unless
// `dataHome` is empty, its data folder to `dataHome`.
inline std::vector<std::string> clientEnvironment(const std::string& runtimeDir, const std::string& dataHome) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
    if (!dataHome.empty() && entry.rfind("XDG_DATA_HOME=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  if (!dataHome.empty()) env.push_back("XDG_DATA_HOME=" + dataHome);
  return env;
}

class ClientProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the client in `folder` with `args` after the binary; standard error joins the output
  // when `withStderr` is set, and is gathered apart (errorOutput) when not. Its lock and data
  // folders lie under `dir`, so the single-instance guard sees no other client.
  ClientProcess(const TempDir& dir, const std::string& folder, const std::vector<std::string>& args, bool withStderr)
      : ClientProcess(dir.path(), dir.path() + "/data", folder, args, withStderr) {}
  // The same with the lock folder given; an empty `dataHome` keeps the inherited data folder.
  ClientProcess(const std::string& runtimeDir, const std::string& dataHome, const std::string& folder,
                const std::vector<std::string>& args, bool withStderr) {
    int out[2], err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (!withStderr && ::pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    std::vector<std::string> env = clientEnvironment(runtimeDir, dataHome);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const std::string binary = std::string(CC_BINARY_DIR) + "/cardclient";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, withStderr ? out[1] : err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> words(args);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (auto& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&_pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) _pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    _out = out[0];
    ::fcntl(_out, F_SETFL, O_NONBLOCK);
    if (err[1] >= 0) {
      ::close(err[1]);
      _err = err[0];
      ::fcntl(_err, F_SETFL, O_NONBLOCK);
    }
  }
  ~ClientProcess() {
    if (_pid > 0 && !_exited) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, nullptr, 0);
    }
    if (_out >= 0) ::close(_out);
    if (_err >= 0) ::close(_err);
  }
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t pid() const { return _pid; }
  // Whether the client has ended, and how: its exit code, or -2 when a signal ended it.
  bool exited() {
    drain();
    return _exited;
  }
  int exitCode() const { return _exitCode; }
  // Waits until the output holds `text`; false at the deadline or when the client ended first.
  bool waitForOutput(const std::string& text, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      drain();
      if (_output.find(text) != std::string::npos) return true;
      if (_exited) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits for the client to end; its exit code, or -1000 when it did not end in time.
  int waitExit(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      drain();
      if (_exited) return _exitCode;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1000;
  }
  const std::string& output() {
    drain();
    return _output;
  }
  // Standard error, when it was not joined to the output.
  const std::string& errorOutput() {
    drain();
    return _errorOutput;
  }

 private:
  void drain() {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(_out, buffer, sizeof buffer)) > 0) _output.append(buffer, static_cast<std::size_t>(got));
    if (_err >= 0)
      while ((got = ::read(_err, buffer, sizeof buffer)) > 0) _errorOutput.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    if (!_exited && _pid > 0 && ::waitpid(_pid, &status, WNOHANG) == _pid) {
      _exited = true;
      _exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
  }
  pid_t _pid = -1;
  int _out = -1, _err = -1;
  bool _exited = false;
  int _exitCode = -1;
  std::string _output, _errorOutput;
};

// A client run to its end: its exit status (-1000 if it did not end), what it wrote, and how long
// it ran.
struct FinishedClient {
  int code = -1000;
  std::string out, err;
  double seconds = 0;
};

// Runs one client in dir/FOLDER to its end, at most four minutes; its lock folder dir/run-NAME and
// its data folder dir/data.
inline FinishedClient runClientToEnd(const TempDir& dir, const std::string& folder, const std::string& name) {
  const std::string runtime = dir / ("run-" + name);
  ::mkdir(runtime.c_str(), 0700);
  const auto start = ClientProcess::Clock::now();
  ClientProcess client(runtime, dir / "data", dir / folder, {}, /*withStderr=*/false);
  FinishedClient done;
  done.code = client.waitExit(240);
  done.seconds = std::chrono::duration<double>(ClientProcess::Clock::now() - start).count();
  done.out = client.output();
  done.err = client.errorOutput();
  return done;
}
