#pragma once
// Containment of chipmunk's failed checks. chipmunk reports every failed assertion through
// cpMessage and then aborts; this file's cpMessage (which takes the library's place, the library
// calling it through the dynamic linker) returns instead to the innermost recovery point that a
// caller set with `contain`. What chipmunk was working on is then in an unknown state: the
// objects the caller named are marked broken for good, never to be passed to chipmunk again. Their
// memory is freed only without chipmunk's help, by a caller that knows nothing points into it any
// more (forgetBroken then); until then it is abandoned: kept reachable and counted.
//
// Between a recovery point and chipmunk there must be no object with a destructor and no script
// frame: a callback that chipmunk calls and that holds such objects or runs script makes its own
// chipmunk calls under recovery points of its own, and leaves through `leaveIfBroken` once those
// objects are gone.
#include <csetjmp>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

namespace cpguard {

// The objects a call works on: a space, or a body, shape or joint in no space. None is ever
// dropped: past the first few they are kept on the heap (only a walk over a body whose shapes lie
// in many spaces names that many).
struct Culprits {
  static constexpr int kInline = 8;
  // Only the first `count` entries are ever read: a call's usual one or two culprits cost no
  // clearing of the rest, and the heap list is made only past kInline.
  void* inlineHandles[kInline];
  std::unique_ptr<std::vector<void*>> more;
  int count = 0;
  Culprits() = default;
  explicit Culprits(void* one) : count(one ? 1 : 0) { inlineHandles[0] = one; }
  Culprits(Culprits&& other) noexcept : more(std::move(other.more)), count(other.count) {
    for (int i = 0; i < count && i < kInline; ++i) inlineHandles[i] = other.inlineHandles[i];
  }
  void* at(int i) const { return i < kInline ? inlineHandles[i] : (*more)[static_cast<std::size_t>(i - kInline)]; }
  void add(void* h) {
    if (!h) return;
    for (int i = 0; i < count; ++i)
      if (at(i) == h) return;
    if (count < kInline) {
      inlineHandles[count] = h;
    } else {
      if (!more) more = std::make_unique<std::vector<void*>>();
      more->push_back(h);
    }
    ++count;
  }
};

// The jump back to a recovery point. Outside the sanitizer builds it is the compiler's own
// setjmp, which keeps only the frame, stack and return address (the function that sets it saves
// every register its caller relies on in its own frame): a setter's call sets one, and the C
// library's, which saves all registers and mangles them, cost more than the rest of the
// containment. The sanitizers must see every jump that skips frames, so their builds keep the
// library's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CPGUARD_LIBRARY_JUMPS 1
#endif
struct JumpBuffer {
#ifdef CPGUARD_LIBRARY_JUMPS
  sigjmp_buf env;
#else
  void* env[5];
#endif
};
#ifdef CPGUARD_LIBRARY_JUMPS
#define CPGUARD_SETJMP(buffer) sigsetjmp((buffer).env, 0)
#define CPGUARD_LONGJMP(buffer) siglongjmp((buffer).env, 1)
#else
#define CPGUARD_SETJMP(buffer) __builtin_setjmp((buffer).env)
#define CPGUARD_LONGJMP(buffer) __builtin_longjmp((buffer).env, 1)
#endif

struct RecoveryPoint {
  JumpBuffer env;
  RecoveryPoint* outer;
  const Culprits* culprits;
};

// The innermost recovery point of this thread, or null.
inline thread_local RecoveryPoint* t_innermost = nullptr;
void markBroken(const Culprits& culprits);
// The number of objects ever marked broken: while it is 0 nothing needs looking up.
extern std::size_t g_brokenCount;
bool isBrokenSlow(const void* handle);
inline bool isBroken(const void* handle) { return g_brokenCount != 0 && handle && isBrokenSlow(handle); }
// The object is freed after all (its broken space went, and nothing reaches it any more): it is
// no longer broken, and its address may be handed out again.
void forgetBroken(const void* handle);
// The number of objects marked broken now.
std::size_t brokenCount();
// Memory that is never to be freed stays reachable through here; `bytes` is what it holds, as
// near as the caller knows. released() takes it back off when it is freed after all.
void abandon(void* memory, std::size_t bytes = 0);
void released(void* memory);
bool isAbandoned(const void* memory);
// What abandoned memory holds now, and how many blocks.
std::size_t abandonedBytes();
std::size_t abandonedCount();
// The text of the last failed check: chipmunk's message, its condition and place.
const char* failure();
// Failed checks so far, in this process.
std::size_t failureCount();

// Records a failure that was no failed check of chipmunk's (the contained call threw).
void failedWith(const char* what);

// Runs f (calls into chipmunk) under a recovery point. False when chipmunk failed a check: the
// culprits are then broken and failure() says what failed. A C++ exception out of f (memory
// running out in a walk's callback) is a failure too: what chipmunk was in the middle of is as
// unknown, and the recovery point must not outlive this frame.
template <class F>
[[gnu::noinline]] bool contain(const Culprits& culprits, F&& f) {
  RecoveryPoint*& top = t_innermost;
  RecoveryPoint point;
  point.outer = top;
  point.culprits = &culprits;
  top = &point;
  if (CPGUARD_SETJMP(point.env) == 0) {
    try {
      f();
    } catch (const std::exception& e) {
      top = point.outer;
      failedWith(e.what());
      markBroken(culprits);
      return false;
    } catch (...) {
      top = point.outer;
      failedWith("an exception");
      markBroken(culprits);
      return false;
    }
    top = point.outer;
    return true;
  }
  top = point.outer;
  markBroken(culprits);
  return false;
}

// True while a recovery point of this thread names the object: a call on it is running further
// up the stack (a step whose callback runs script), whatever state chipmunk left it in.
bool inUse(const void* handle);

// For a callback that chipmunk called under a recovery point: when a call it made broke one of
// that point's culprits, chipmunk's own call is abandoned too (its state is no longer trusted).
// To be called with no object that has a destructor alive in the callback.
void leaveIfBroken();

}  // namespace cpguard
