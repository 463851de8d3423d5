#include "physics/cp_guard.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace cpguard {
namespace {

char g_failure[512] = "";
std::size_t g_failures = 0;

// Held through pointers that are never freed, so what they list stays reachable to the end.
std::unordered_set<const void*>& broken() {
  static auto* s = new std::unordered_set<const void*>();
  return *s;
}
std::unordered_map<void*, std::size_t>& abandoned() {
  static auto* m = new std::unordered_map<void*, std::size_t>();
  return *m;
}
std::size_t g_abandonedBytes = 0;

const char* baseName(const char* path) {
  const char* slash = path ? std::strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : (path ? path : "?");
}

}  // namespace

std::size_t g_brokenCount = 0;

void markBroken(const Culprits& culprits) {
  for (int i = 0; i < culprits.count; ++i)
    if (broken().insert(culprits.at(i)).second) ++g_brokenCount;
}

void forgetBroken(const void* handle) {
  if (broken().erase(handle)) --g_brokenCount;
}
std::size_t brokenCount() { return g_brokenCount; }

bool isBrokenSlow(const void* handle) { return broken().count(handle) != 0; }

void abandon(void* memory, std::size_t bytes) {
  if (!memory) return;
  auto [it, added] = abandoned().try_emplace(memory, bytes);
  if (added) g_abandonedBytes += bytes;
}
void released(void* memory) {
  auto it = abandoned().find(memory);
  if (it == abandoned().end()) return;
  g_abandonedBytes -= it->second;
  abandoned().erase(it);
}
bool isAbandoned(const void* memory) { return abandoned().count(const_cast<void*>(memory)) != 0; }
std::size_t abandonedBytes() { return g_abandonedBytes; }
std::size_t abandonedCount() { return abandoned().size(); }

void failedWith(const char* what) {
  std::snprintf(g_failure, sizeof g_failure, "the call ended with a C++ exception (%s)", what ? what : "?");
  ++g_failures;
}

const char* failure() { return g_failure; }
std::size_t failureCount() { return g_failures; }

bool inUse(const void* handle) {
  for (RecoveryPoint* point = t_innermost; point; point = point->outer)
    if (point->culprits)
      for (int i = 0; i < point->culprits->count; ++i)
        if (point->culprits->at(i) == handle) return true;
  return false;
}

void leaveIfBroken() {
  RecoveryPoint* point = t_innermost;
  if (!point || g_brokenCount == 0 || !point->culprits) return;
  for (int i = 0; i < point->culprits->count; ++i)
    if (isBrokenSlow(point->culprits->at(i))) CPGUARD_LONGJMP(point->env);
}

}  // namespace cpguard

// chipmunk's report of a failed check (isError 1, after which it aborts) or of a warning. It is
// called from inside chipmunk only, with nothing of ours between it and the recovery point but
// chipmunk's own frames, so it formats into static storage and jumps.
extern "C" void cpMessage(const char* condition, const char* file, int line, int isError, int isHardError,
                          const char* message, ...) {
  (void)isHardError;
  char text[384];
  va_list args;
  va_start(args, message);
  std::vsnprintf(text, sizeof text, message ? message : "", args);
  va_end(args);
  if (!isError) {
    std::fprintf(stderr, "chipmunk warning: %s (%s, %s:%d)\n", text, condition ? condition : "", cpguard::baseName(file), line);
    return;
  }
  std::snprintf(cpguard::g_failure, sizeof cpguard::g_failure, "%s (%s, %s:%d)", text, condition ? condition : "",
                cpguard::baseName(file), line);
  ++cpguard::g_failures;
  if (cpguard::RecoveryPoint* point = cpguard::t_innermost) CPGUARD_LONGJMP(point->env);
  // No physics call is inside chipmunk: nothing can be given back, and chipmunk ends the process.
  std::fprintf(stderr, "chipmunk failed a check outside any physics call: %s\n", cpguard::g_failure);
}
