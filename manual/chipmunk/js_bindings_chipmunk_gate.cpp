// The one gate every change of a space or of what is in it passes: while chipmunk holds the space
// (its step, a query or a walk, and the script those run) the change waits in the space's queue,
// in the order asked, and runs once chipmunk lets go of the space; otherwise it runs at once. The
// scripts' post-step functions wait in the same queue, so they and the changes keep one order.
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include <js/Object.h>  // JS::GetClass

#include "manual/ScriptingCore.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_tables.h"

namespace cpjsb {
namespace {

struct Pending {
  Change apply;
  Held held;
};
// What a space has to run, oldest at `head`. Emptied by its run and then reused: a step that
// queues a change on every contact allocates nothing once its queue has grown to that size.
struct Queue {
  std::vector<Pending> items;
  std::size_t head = 0;
  bool empty() const { return head == items.size(); }
  // The entries not run yet, taken out (the queue is left empty).
  std::vector<Pending> takeRest() {
    std::vector<Pending> rest;
    rest.reserve(items.size() - head);
    for (std::size_t i = head; i < items.size(); ++i) rest.push_back(std::move(items[i]));
    items.clear();
    head = 0;
    return rest;
  }
};
std::unordered_map<const cpSpace*, Queue>& queues() {
  static auto* m = new std::unordered_map<const cpSpace*, Queue>();
  return *m;
}
std::unordered_set<const cpSpace*>& draining() {
  static auto* s = new std::unordered_set<const cpSpace*>();
  return *s;
}
int g_stepDepth = 0;
int g_callbackDepth = 0;

void releaseHeld(const Pending& p) {
  for (int i = 0; i < p.held.count; ++i) releasePending(p.held.handles[i]);
}

}  // namespace

void deferChange(const cpSpace* space, Change apply, const Held& held) {
  for (int i = 0; i < held.count; ++i) keepPending(held.handles[i]);
  queues()[space].items.push_back(Pending{std::move(apply), held});
}

const std::string* cachedCalleeName(JSContext* cx, const JS::CallArgs& args, bool method, const void* native) {
  static auto* names = new std::map<std::pair<const void*, const JSClass*>, std::string>();
  // A collision function asks the same change on every contact: the last name found is asked first.
  static std::pair<const void*, const JSClass*> lastKey{nullptr, nullptr};
  static const std::string* lastName = nullptr;
  const JSClass* clasp = method && args.thisv().isObject() ? JS::GetClass(&args.thisv().toObject()) : nullptr;
  const std::pair<const void*, const JSClass*> key{native, clasp};
  if (lastName && key == lastKey) return lastName;
  auto [it, added] = names->try_emplace(key);
  if (added) it->second = calleeName(cx, args, method);
  lastKey = key;
  lastName = &it->second;  // the map's nodes stay where they are
  return lastName;
}

bool hasPending(const cpSpace* space) {
  auto it = queues().find(space);
  return it != queues().end() && !it->second.empty();
}

void runPending(cpSpace* space) {
  // Asked first: a space freed by an earlier change has no queue left, and is not read.
  if (!hasPending(space) || draining().count(space) || cpSpaceIsLocked(space)) return;
  draining().insert(space);
  ++g_stepDepth;
  for (;;) {
    if (g_callbacksEnded || cpguard::isBroken(space)) break;
    auto it = queues().find(space);
    if (it == queues().end() || it->second.empty()) break;
    Queue& q = it->second;
    // Taken out before it runs: what it queues goes behind it, in a queue that may grow.
    Pending p = std::move(q.items[q.head]);
    if (++q.head == q.items.size()) {
      q.items.clear();
      q.head = 0;
    }
    p.apply();
    releaseHeld(p);
  }
  --g_stepDepth;
  draining().erase(space);
  // A space broken on the way runs nothing more: what it still had to do goes with it.
  if (cpguard::isBroken(space)) dropPending(space);
}

void runAllPending() {
  std::vector<cpSpace*> spaces;
  for (auto& [space, q] : queues())
    if (!q.empty()) spaces.push_back(const_cast<cpSpace*>(space));
  for (cpSpace* space : spaces) runPending(space);
}

void dropPending(const cpSpace* space) {
  auto it = queues().find(space);
  if (it == queues().end()) return;
  std::vector<Pending> gone = it->second.takeRest();
  queues().erase(it);
  for (const Pending& p : gone) releaseHeld(p);
}

cpSpace* lockedSpaceOf(void* handle, CpKind kind) {
  auto locked = [](cpSpace* s) { return s && cpSpaceIsLocked(s) ? s : nullptr; };
  auto ofBody = [&](cpBody* b) { return b ? locked(cpBodyGetSpace(b)) : nullptr; };
  switch (kind) {
    case CpKind::Space: return locked(static_cast<cpSpace*>(handle));
    case CpKind::Body: return ofBody(static_cast<cpBody*>(handle));
    case CpKind::Shape: {
      auto* shape = static_cast<cpShape*>(handle);
      if (cpSpace* s = locked(cpShapeGetSpace(shape))) return s;
      return ofBody(cpShapeGetBody(shape));
    }
    case CpKind::Constraint: {
      auto* c = static_cast<cpConstraint*>(handle);
      if (cpSpace* s = locked(cpConstraintGetSpace(c))) return s;
      if (cpSpace* s = ofBody(cpConstraintGetBodyA(c))) return s;
      return ofBody(cpConstraintGetBodyB(c));
    }
    default: return nullptr;
  }
}

bool insideStep() { return g_stepDepth > 0; }
bool draining(const cpSpace* space) { return draining().count(space) != 0; }
StepScope::StepScope() { ++g_stepDepth; }
StepScope::~StepScope() { --g_stepDepth; }

void logDeferredRefusal(const std::string& function, const char* text) {
  engine2d::log("cp: %s (asked inside a step, run after it): %s", function.c_str(), text);
}

CallbackScope::CallbackScope() { ++g_callbackDepth; }
CallbackScope::~CallbackScope() { --g_callbackDepth; }
void noteCallbackFailure(JSContext* cx) {
  if (!JS_IsExceptionPending(cx)) g_callbacksEnded = true;
}
bool g_callbacksEnded = false;
bool endedCall() {
  if (!g_callbacksEnded) return false;
  // The termination has left chipmunk: once no callback is on the stack, script may run again.
  if (g_callbackDepth == 0) g_callbacksEnded = false;
  return true;
}

void closePending(JSContext*) {
  std::vector<const cpSpace*> spaces;
  for (auto& [space, q] : queues()) spaces.push_back(space);
  for (const cpSpace* space : spaces) dropPending(space);
  g_callbacksEnded = false;
}

}  // namespace cpjsb
