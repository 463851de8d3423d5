#include "os/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace os {
namespace {
bool isDirectory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// /tmp is shared: a folder or link that another user planted under our name is refused.
bool isPrivateDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0077) == 0;
}

std::mutex g_heldMutex;
std::unordered_map<std::string, int> g_held;  // lock path -> descriptor, never closed

// The folder of the lock file; `shared` when it lies in /tmp and must be checked as ours.
struct LockFolder {
  std::string path;
  bool shared;
};

LockFolder lockFolder() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir && runtimeDir[0] == '/' && isDirectory(runtimeDir)) {
    std::string dir = runtimeDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return {dir, false};
  }
  return {"/tmp/cardclient-" + std::to_string(::getuid()), true};
}
}  // namespace

std::string singleInstanceLockPath(const std::string& name) { return lockFolder().path + "/" + name; }

InstanceLock acquireSingleInstanceLock(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return InstanceLock::Unavailable;
  LockFolder folder = lockFolder();
  if (folder.shared) {
    ::mkdir(folder.path.c_str(), 0700);
    if (!isPrivateDirectory(folder.path)) return InstanceLock::Unavailable;
  }
  std::string path = folder.path + "/" + name;

  std::lock_guard<std::mutex> guard(g_heldMutex);
  if (g_held.count(path)) return InstanceLock::Acquired;

  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLock::Unavailable;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? InstanceLock::AlreadyRunning : InstanceLock::Unavailable;
  }
  // Deliberately kept open: closing the descriptor would drop the lock.
  g_held.emplace(path, fd);
  return InstanceLock::Acquired;
}

void releaseSingleInstanceLock(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return;
  const std::string path = lockFolder().path + "/" + name;
  std::lock_guard<std::mutex> guard(g_heldMutex);
  auto held = g_held.find(path);
  if (held == g_held.end()) return;
  ::close(held->second);  // the lock goes with the descriptor
  g_held.erase(held);
}

}  // namespace os
