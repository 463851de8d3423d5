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

#include "common/TextLines.h"
#include "os/SingleInstance.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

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
    for (int i = 0; i < 400 && !exited; ++i) {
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
    for (int i = 0; i < 400; ++i) {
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


// The real client's run with its standard output and standard error kept apart, in files of
// their own. A client that has not ended once `until` shows on its standard error (or at the
// deadline) is killed.
struct SeparateRun {
  bool ended = false;  // ended on its own
  int exitCode = -1;
  std::string out, err;
};

// A client started with its output kept apart; `tag` names its runtime folder and output files, so
// runs of one test with tags of their own can run at once.
struct SeparateChild {
  pid_t pid = -1;
  std::string outPath, errPath;
};

SeparateChild startClientApart(const TempDir& dir, const std::string& folder, const std::string& tag = "apart") {
  SeparateChild child;
  const std::string runtimeDir = dir / ("run-" + tag);
  ::mkdir(runtimeDir.c_str(), 0700);
  child.outPath = dir / ("stdout-" + tag + ".txt");
  child.errPath = dir / ("stderr-" + tag + ".txt");
  std::vector<std::string> env = clientEnvironment(runtimeDir, dir / ("data-" + tag));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const std::string binary = std::string(CC_BINARY_DIR) + "/cardclient";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, child.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, child.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};
  if (posix_spawn(&child.pid, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Waits for the client to end, or for `until` on its standard error, or for a deadline generous
// enough for a sanitizer build on a loaded machine; a client still running then is killed.
SeparateRun finishClientApart(const SeparateChild& child, const std::string& until = "") {
  SeparateRun run;
  if (child.pid < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  int status = 0;
  for (;;) {
    if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
      run.ended = WIFEXITED(status);
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    const bool seen = !until.empty() && readFile(child.errPath).find(until) != std::string::npos;
    if (seen || std::chrono::steady_clock::now() > deadline) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.out = readFile(child.outPath);
  run.err = readFile(child.errPath);
  return run;
}

SeparateRun runClientApart(const TempDir& dir, const std::string& folder, const std::string& until = "") {
  return finishClientApart(startClientApart(dir, folder), until);
}

using testtext::linesOf;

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
  for (int i = 0; i < 400 && held; ++i) {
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
  EXPECT_NE(run.output.find("main.js: booted yes on Linux, typeof require function"), std::string::npos)
      << run.output;
}

// What the client says about its configuration goes to standard error, with the file's path and,
// for text that is not JSON, the parser's line and column; the game then runs with the defaults
// for what was left out.
TEST_F(Entry, ConfigurationProblemsGoToStandardErrorWithTheirPlace) {
  struct Case {
    const char* label;
    const char* json;  // null: config.json is a folder
    std::vector<std::string> errors;
    std::string engineLine;  // standard output's one line about it: the engine log's, for a parse error
  };
  // Every case has a game folder of its own (conf-N), so the clients run at once.
  auto configOf = [&](std::size_t n) { return dir / ("conf-" + std::to_string(n) + "/config.json"); };
  auto warning = [&](std::size_t n) { return "cardclient: config warning: " + configOf(n) + ": "; };
  const std::string keeps = " (every setting keeps its default)";
  const Case cases[] = {
      {"valid", R"({"init_cfg": {"name": "probe", "width": 800, "height": 600}})", {}, ""},
      {"not JSON", "{\n  \"init_cfg\": {\n    \"width\": 1280\n    \"height\": 720\n  }\n}\n",
       {"cardclient: config error: " + configOf(1) + ":4:5: Missing a comma or '}' after an object member." + keeps},
       "read json file " + configOf(1) + " failed because of Missing a comma or '}' after an object member.\n"},
      {"empty", "", {"cardclient: config error: " + configOf(2) + ": the file is empty" + keeps}, ""},
      {"an array", R"([{"init_cfg": {}}])",
       {"cardclient: config error: " + configOf(3) + ": an object was expected at the top, found an array" + keeps}, ""},
      {"a folder", nullptr, {"cardclient: config error: " + configOf(4) + ": a folder, not a file" + keeps}, ""},
      {"keys of the wrong type", R"({"init_cfg": {"width": "800", "height": 600, "name": 5, "debugPort": 0}})",
       {warning(5) + "init_cfg.width ignored: a whole number from 1 to 16384 was expected, found \"800\"; the window stays 960x640",
        warning(5) + "init_cfg.height ignored: init_cfg.width was ignored; the window stays 960x640",
        warning(5) + "init_cfg.name ignored: a string was expected, found 5; the window name stays \"quelim\"",
        warning(5) + "init_cfg.debugPort ignored: 0 is outside 1..65535; the port stays 5086"},
       ""},
  };
  std::vector<SeparateChild> children;
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const std::string folder = "conf-" + std::to_string(n);
    dir.write(folder + "/script/jsb_boot.js", "");
    dir.write(folder + "/main.js", "cc.director.end();");
    if (cases[n].json)
      dir.write(folder + "/config.json", cases[n].json);
    else
      ::mkdir(configOf(n).c_str(), 0700);
    children.push_back(startClientApart(dir, dir / folder, folder));
  }
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.label);
    SeparateRun run = finishClientApart(children[n]);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(linesOf(run.err), c.errors) << run.err;
    // Nothing else of it on standard output.
    std::string out = run.out;
    if (!c.engineLine.empty()) {
      const std::size_t line = out.find(c.engineLine);
      ASSERT_NE(line, std::string::npos) << out;
      out.erase(line, c.engineLine.size());
    }
    EXPECT_EQ(out.find("config"), std::string::npos) << run.out;
  }
}

// Started in a folder that is no game folder, the client says which folder that is, and ends with
// a failure (a launcher sees it) without opening a window.
TEST_F(Entry, OutsideAGameFolderItSaysWhereItRunsAndExitsWithAFailure) {
  ::mkdir((dir / "elsewhere").c_str(), 0700);
  const std::string lastLine = "cardclient: script \"main.js\" did not run";
  SeparateRun run = runClientApart(dir, dir / "elsewhere");
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(linesOf(run.err),
            (std::vector<std::string>{"cardclient: no config.json and no script/jsb_boot.js in " + (dir / "elsewhere") +
                                          ", the folder the client runs in: start the client in the game folder",
                                      "cardclient: script file missing: script/jsb_boot.js",
                                      "cardclient: script \"script/jsb_boot.js\" did not run",
                                      "cardclient: script file missing: main.js (the default of init_cfg.entry; "
                                      "looked for " + (dir / "elsewhere/main.js") + ")",
                                      lastLine}))
      << run.err;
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
