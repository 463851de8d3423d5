#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "os/SingleInstance.h"
#include "platform/base_tempdir.h"

extern char** environ;

namespace {

struct ClientRun {
  int exitCode = -1;  // -1: did not exit normally within the bound
  std::string output;
};

// Runs the real client in `cwd` with XDG_RUNTIME_DIR set to `runtimeDir`; waits at most 30 s.
ClientRun runClient(const std::string& cwd, const std::string& runtimeDir) {
  ClientRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(*e);
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  const std::string binary = std::string(CC_BINARY_DIR) + "/cardclient";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  pid_t pid;
  int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return run;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char buffer[4096];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;  // the client closed its output: it has ended
      run.output.append(buffer, static_cast<size_t>(got));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && std::chrono::steady_clock::now() <= deadline) run.exitCode = WEXITSTATUS(status);
  return run;
}

// A second process that takes the lock through the same guard and holds it until told to end
// (`exec` set: replaces itself by a long sleep right after taking the lock instead).
class Holder {
 public:
  Holder(const std::string& runtimeDir, bool exec) : _exec(exec) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) return;
    _pid = ::fork();
    if (_pid == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
      char verdict = os::acquireSingleInstanceLock() == os::InstanceLock::Acquired ? 'A' : 'X';
      if (::write(ready[1], &verdict, 1) != 1) ::_exit(3);
      if (exec) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(4);
      }
      char byte;
      ssize_t got = ::read(done[0], &byte, 1);  // returns when the test closes its end
      ::_exit(got == 0 ? 0 : 5);
    }
    ::close(ready[1]);
    ::close(done[0]);
    _done = done[1];
    char verdict = 0;
    pollfd p{ready[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) > 0 && ::read(ready[0], &verdict, 1) == 1) _locked = verdict == 'A';
    ::close(ready[0]);
    if (exec) waitForExec();
  }
  ~Holder() { stop(); }

  bool locked() const { return _locked; }
  bool running() const { return _pid > 0 && ::waitpid(_pid, nullptr, WNOHANG) == 0; }
  // Ends the holder; true when it ended on its own with exit code 0 (for the non-exec form).
  bool stop() {
    if (_pid <= 0) return false;
    if (_done >= 0) ::close(_done);
    _done = -1;
    if (_exec) ::kill(_pid, SIGKILL);  // the sleeping form does not end by itself
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 200 && !exited; ++i) {
      exited = ::waitpid(_pid, &status, WNOHANG) == _pid;
      if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!exited) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, &status, 0);
    }
    _pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  // The holder has become the sleep program once its command name says so (bounded wait).
  void waitForExec() const {
    const std::string comm = "/proc/" + std::to_string(_pid) + "/comm";
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(comm);
      std::string name;
      if (std::getline(in, name) && name == "sleep") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  bool _exec;
  pid_t _pid = -1;
  int _done = -1;
  bool _locked = false;
};

// True when some process holds the lock file (probed with a descriptor of our own).
bool lockIsHeld(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    runtimeDir = dir / "run";
    ::mkdir(runtimeDir.c_str(), 0700);
    dir.write("game/config.json", R"({"init_cfg": {"name": "probe", "entry": "start.js"}})");
  }
  TempDir dir;
  std::string runtimeDir;
  std::string game() const { return dir / "game"; }
};

TEST_F(Entry, LoneStartReadsTheConfigurationAndExitsZero) {
  ClientRun run = runClient(game(), runtimeDir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("view \"probe\" 960x640, entry script \"start.js\""), std::string::npos)
      << run.output;
  EXPECT_FALSE(lockIsHeld(runtimeDir + "/tarsepddz"));  // gone with the process
}

TEST_F(Entry, SecondStartExitsZeroAtOnceAndLeavesTheFirstAlone) {
  Holder first(runtimeDir, false);
  ASSERT_TRUE(first.locked());
  ClientRun second = runClient(game(), runtimeDir);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.output, "");  // it left before reading the configuration
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(lockIsHeld(runtimeDir + "/tarsepddz"));
  EXPECT_TRUE(first.stop());

  // With the first gone a new start runs normally.
  ClientRun third = runClient(game(), runtimeDir);
  EXPECT_EQ(third.exitCode, 0);
  EXPECT_NE(third.output.find("view \"probe\""), std::string::npos) << third.output;
}

TEST_F(Entry, OtherSessionsDoNotBlockEachOther) {
  std::string otherRuntime = dir / "run2";
  ::mkdir(otherRuntime.c_str(), 0700);
  Holder first(otherRuntime, false);
  ASSERT_TRUE(first.locked());
  ClientRun run = runClient(game(), runtimeDir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("view \"probe\""), std::string::npos) << run.output;
}

TEST_F(Entry, ProgramsStartedByTheHolderDoNotInheritTheLock) {
  Holder first(runtimeDir, true);  // took the lock, then became /bin/sleep
  ASSERT_TRUE(first.locked());
  ASSERT_TRUE(first.running());
  EXPECT_FALSE(lockIsHeld(runtimeDir + "/tarsepddz"));
  ClientRun run = runClient(game(), runtimeDir);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("view \"probe\""), std::string::npos) << run.output;
}

TEST(SingleInstancePath, RuntimeFolderOrPerUserFallback) {
  TempDir dir;
  const std::string fallback = "/tmp/cardclient-" + std::to_string(::getuid()) + "/tarsepddz";
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string savedValue = saved ? saved : "";
  const std::string trailing = dir.path() + "/";
  struct Case {
    const char* label;
    const char* value;  // null: unset
    std::string expected;
  } cases[] = {
      {"runtime folder", dir.path().c_str(), dir / "tarsepddz"},
      {"trailing slash", trailing.c_str(), dir / "tarsepddz"},
      {"unset", nullptr, fallback},
      {"empty", "", fallback},
      {"relative", "run", fallback},
      {"missing folder", "/nonexistent/runtime", fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.value)
      ::setenv("XDG_RUNTIME_DIR", c.value, 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(os::singleInstanceLockPath("tarsepddz"), c.expected);
  }

  // In one process a second acquisition answers Acquired; a bad name cannot be used.
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  EXPECT_EQ(os::acquireSingleInstanceLock("lock-test"), os::InstanceLock::Acquired);
  EXPECT_EQ(os::acquireSingleInstanceLock("lock-test"), os::InstanceLock::Acquired);
  EXPECT_TRUE(lockIsHeld(dir / "lock-test"));
  EXPECT_EQ(os::acquireSingleInstanceLock("../escape"), os::InstanceLock::Unavailable);
  EXPECT_EQ(os::acquireSingleInstanceLock(""), os::InstanceLock::Unavailable);

  if (saved) ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
