#pragma once
// One running client per user session: an exclusive advisory lock on a per-user file, held by an
// open descriptor until the process ends. The descriptor is close-on-exec, so programs the client
// starts do not keep the lock alive.
#include <string>

namespace os {

enum class InstanceLock {
  Acquired,        // this process is the one instance; the lock stays held until it exits
  AlreadyRunning,  // another process of this user holds the lock
  Unavailable,     // no lock file could be used; start-up goes on without the guard
};

// "$XDG_RUNTIME_DIR/<name>" when that variable names an absolute directory; otherwise the file
// <name> in a folder only this user can use, "/tmp/cardclient-<uid>" (created when missing).
std::string singleInstanceLockPath(const std::string& name);

// Tries once, without waiting. A second call in a process that already holds the lock answers
// Acquired again.
InstanceLock acquireSingleInstanceLock(const std::string& name = "tarsepddz");

// Lets the lock go before the process has ended: its exit may still wait (for a bounded moment) on
// work it leaves behind, and a new start need not be refused meanwhile. Nothing when not held.
void releaseSingleInstanceLock(const std::string& name = "tarsepddz");

}  // namespace os
