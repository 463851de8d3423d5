#pragma once
// Runs this test binary again as a child process for one test case (a second process that opens
// the same store), with extra environment settings, and waits for it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace storagetest {

// Starts `/proc/self/exe --gtest_filter=<test>` with `env` ("NAME=value") added; returns its pid.
inline pid_t spawnSelf(const std::string& test, const std::vector<std::string>& env) {
  std::string exe(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", &exe[0], exe.size() - 1);
  exe.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv{&exe[0], &filter[0], nullptr};
  std::vector<std::string> vars(env);
  for (char** e = environ; *e; ++e) vars.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(&v[0]);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// The child's exit code, or -1 when it did not exit normally.
inline int waitChild(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline const char* childSetting(const char* name) { return std::getenv(name); }

}  // namespace storagetest
