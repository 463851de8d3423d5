#pragma once
// Containment of chipmunk's failed checks. chipmunk reports every failed assertion through
// cpMessage and then aborts; this file's cpMessage (which takes the library's place, the library
// calling it through the dynamic linker) returns instead to the innermost recovery point that a
// caller set with `contain`. What chipmunk was working on is then in an unknown state: the
// objects the caller named are marked broken for good, never to be passed to chipmunk again, and
// never freed (their memory is let go on purpose and stays reachable).
//
// Between a recovery point and chipmunk there must be no object with a destructor and no script
// frame: a callback that chipmunk calls and that holds such objects or runs script makes its own
// chipmunk calls under recovery points of its own, and leaves through `leaveIfBroken` once those
// objects are gone.
#include <csetjmp>
#include <cstddef>

namespace cpguard {

// The objects a call works on: a space, or a body, shape or joint in no space.
struct Culprits {
  static constexpr int kMax = 8;
  void* handles[kMax] = {};
  int count = 0;
  void add(void* h) {
    if (!h) return;
    for (int i = 0; i < count; ++i)
      if (handles[i] == h) return;
    if (count < kMax) handles[count++] = h;
  }
};

struct RecoveryPoint {
  sigjmp_buf env;
  RecoveryPoint* outer;
  const Culprits* culprits;
};

// The innermost recovery point of this thread, or null.
RecoveryPoint*& innermost();
void markBroken(const Culprits& culprits);
// The number of objects ever marked broken: while it is 0 nothing needs looking up.
extern std::size_t g_brokenCount;
bool isBrokenSlow(const void* handle);
inline bool isBroken(const void* handle) { return g_brokenCount != 0 && handle && isBrokenSlow(handle); }
// Memory that is never to be freed stays reachable through here.
void abandon(void* memory);
// The text of the last failed check: chipmunk's message, its condition and place.
const char* failure();
// Failed checks so far, in this process.
std::size_t failureCount();

// Runs f (calls into chipmunk) under a recovery point. False when chipmunk failed a check: the
// culprits are then broken and failure() says what failed.
template <class F>
[[gnu::noinline]] bool contain(const Culprits& culprits, F&& f) {
  RecoveryPoint point;
  point.outer = innermost();
  point.culprits = &culprits;
  innermost() = &point;
  if (sigsetjmp(point.env, 0) == 0) {
    f();
    innermost() = point.outer;
    return true;
  }
  innermost() = point.outer;
  markBroken(culprits);
  return false;
}

// For a callback that chipmunk called under a recovery point: when a call it made broke one of
// that point's culprits, chipmunk's own call is abandoned too (its state is no longer trusted).
// To be called with no object that has a destructor alive in the callback.
void leaveIfBroken();

}  // namespace cpguard
