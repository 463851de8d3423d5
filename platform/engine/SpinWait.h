#pragma once
// A short busy wait before a blocking one. Waking a thread that sleeps costs tens of microseconds
// on a virtual machine; when an answer is due within about that long (a reply from a server on
// this machine, the request a callback sends right after its reply), checking for it a little
// first is faster, and the bound keeps the cost small when it does not come.
#include <chrono>

namespace engine2d {

constexpr std::chrono::microseconds kSpinBeforeSleep{100};

// Checks `ready` until it holds or `until` passes; says whether it held.
template <class Ready>
bool spinUntil(Ready ready, std::chrono::steady_clock::time_point until) {
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return true;
}

}  // namespace engine2d
