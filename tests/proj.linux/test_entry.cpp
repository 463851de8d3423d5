#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/SingleInstance.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

extern char** environ;

namespace {

// The process ids that hold a flock on `path`, read from /proc/locks (looking does not take the
// lock, so it cannot disturb a client that is just starting).
std::vector<pid_t> lockHolders(const std::string& path) {
  std::vector<pid_t> pids;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return pids;
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:567 0 EOF"
    if (line.find("FLOCK") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string id, kind, mode, access, device;
    pid_t pid = 0;
    fields >> id >> kind >> mode >> access >> pid >> device;
    if (device.size() >= inode.size() && device.compare(device.size() - inode.size(), inode.size(), inode) == 0)
      pids.push_back(pid);
  }
  return pids;
}

struct ClientRun {
  bool exited = false;       // ended on its own with an exit code
  int exitCode = -1;
  bool keptRunning = false;  // passed the guard (holds the lock) and went on running; then killed
  std::string output;
};

// Runs the real client in `cwd` with XDG_RUNTIME_DIR set to `runtimeDir`. A client that holds
// the lock and still runs 2 s later is a started client (whatever its body goes on to do) and is
// killed, unless `untilExit` asks to wait for a client that ends itself (a loaded machine may
// take longer than 2 s to get there). Every wait is bounded.
ClientRun runClient(const std::string& cwd, const std::string& runtimeDir, bool untilExit = false) {
  ClientRun run;
  ClientProcess client(runtimeDir, "", cwd, {}, /*withStderr=*/false);
  if (client.pid() <= 0) return run;
  const std::string lockPath = runtimeDir + "/tarsepddz";
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  Clock::time_point sawLock{};
  for (;;) {
    if (client.exited()) {
      run.exited = client.exitCode() >= 0;
      run.exitCode = client.exitCode() >= 0 ? client.exitCode() : -1;
      break;
    }
    auto now = Clock::now();
    if (sawLock == Clock::time_point{}) {
      for (pid_t holder : lockHolders(lockPath))
        if (holder == client.pid()) sawLock = now;
    }
    bool started = !untilExit && sawLock != Clock::time_point{} && now - sawLock > std::chrono::seconds(2);
    if (started || now > deadline) {
      run.keptRunning = started;
      break;  // the client is killed when it goes out of scope
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.output = client.output();
  return run;
}

// A start that got past the guard: the minimal entry reads the configuration, logs it and exits
// 0; a client with a run loop keeps running with the lock held.
::testing::AssertionResult startedNormally(const ClientRun& run) {
  if (run.keptRunning) return ::testing::AssertionSuccess();
  if (run.exited && run.exitCode == 0 && run.output.find("view \"probe\"") != std::string::npos)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exited " << run.exited << " code " << run.exitCode
                                       << " output: " << run.output;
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
    // The client runs until its window closes or a script ends the director.
    dir.write("game/start.js", "cc.director.end();");
  }
  TempDir dir;
  std::string runtimeDir;
  std::string game() const { return dir / "game"; }
};

TEST_F(Entry, LoneStartGetsPastTheGuard) {
  ClientRun run = runClient(game(), runtimeDir);
  EXPECT_TRUE(startedNormally(run));
  if (run.exited) {  // the minimal entry: it read this folder's configuration
    EXPECT_NE(run.output.find("view \"probe\" 960x640, entry script \"start.js\""), std::string::npos)
        << run.output;
  }
  EXPECT_FALSE(lockIsHeld(runtimeDir + "/tarsepddz"));  // gone with the process
}

TEST_F(Entry, SecondStartExitsZeroAtOnceAndLeavesTheFirstAlone) {
  Holder first(runtimeDir, false);
  ASSERT_TRUE(first.locked());
  ClientRun second = runClient(game(), runtimeDir);
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.output, "");  // it left before reading the configuration
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(lockIsHeld(runtimeDir + "/tarsepddz"));
  EXPECT_TRUE(first.stop());

  // With the first gone a new start runs normally.
  EXPECT_TRUE(startedNormally(runClient(game(), runtimeDir)));
}

TEST_F(Entry, OtherSessionsDoNotBlockEachOther) {
  std::string otherRuntime = dir / "run2";
  ::mkdir(otherRuntime.c_str(), 0700);
  Holder first(otherRuntime, false);
  ASSERT_TRUE(first.locked());
  EXPECT_TRUE(startedNormally(runClient(game(), runtimeDir)));
}

TEST_F(Entry, ProgramsStartedByTheHolderDoNotInheritTheLock) {
  Holder first(runtimeDir, true);  // took the lock, then became /bin/sleep
  ASSERT_TRUE(first.locked());
  ASSERT_TRUE(first.running());
  // The kernel closes the descriptor a moment after the new program's name shows; an inherited
  // one would keep the lock for the whole sleep.
  bool held = true;
  for (int i = 0; i < 100 && held; ++i) {
    held = lockIsHeld(runtimeDir + "/tarsepddz");
    if (held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(held);
  EXPECT_TRUE(startedNormally(runClient(game(), runtimeDir)));
}

TEST_F(Entry, RunsTheGameFolderItIsStartedIn) {
  // No configuration: the default entry script, after the boot script, with the global functions.
  dir.write("plain/script/jsb_boot.js", "var booted = 'yes';");
  dir.write("plain/main.js",
            "cc.log('main.js: booted ' + booted + ' on ' + __getOS() + ', typeof require ' + typeof require);"
            "cc.director.end();");
  ClientRun run = runClient(dir / "plain", runtimeDir, /*untilExit=*/true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("view \"quelim\" 960x640, entry script \"main.js\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("main.js: booted yes on Windows, typeof require function"), std::string::npos)
      << run.output;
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
