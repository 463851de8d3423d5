// Arbiters: reachable from scripts only while chipmunk is reporting them, and linked to their
// script objects for the collision callbacks' fast path.
#include <vector>

#include <chipmunk/chipmunk_structs.h>  // an arbiter's user data
#include <js/GCAPI.h>

#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_tables.h"

namespace cpjsb {
namespace {

// chipmunk recycles its arbiters, so an arbiter's script object and number reach it only while a
// callback reports it. Reports nest (a callback may step another space or walk a body's arbiters)
// a few deep at most: a short stack, innermost last, replaces the registry for them, so a report
// costs no table insertion and removal. An arbiter's number is given when a script first needs
// it and is shared by the reports of the same arbiter that enclose it; it dies with the last.
struct ActiveArbiter {
  void* arb;
  uint32_t id;
};
std::vector<ActiveArbiter>& activeArbiters() {
  static auto* v = [] {
    auto* a = new std::vector<ActiveArbiter>();
    a->reserve(16);
    return a;
  }();
  return *v;
}
ActiveArbiter* findActive(const void* arb) {
  std::vector<ActiveArbiter>& a = activeArbiters();
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i].arb == arb) return &a[i];
  return nullptr;
}

// A collision callback wraps the arbiter of every contact it reports, and a lookup in a table of
// every physics object is a read far from anything the step has touched. chipmunk hands the
// arbiter itself to the callback: its user data, which no script reaches, carries a link number
// into this short list of the arbiters' table entries. A number is believed only when its link
// names that very arbiter, so one left behind in an arbiter that chipmunk made again, or never
// set, costs a table lookup and nothing else; a link goes with its table entry. The link holds
// the entry's object itself (weakly, as the entry does), so the callback reads no entry either.
struct ArbiterLink {
  void* arb = nullptr;
  JS::Heap<JSObject*> obj;
};
// Never destroyed: a weak pointer's destructor reads the collector's memory, gone by then.
std::vector<ArbiterLink>& g_links = *new std::vector<ArbiterLink>();
std::vector<uint32_t>& g_freeLinks = *new std::vector<uint32_t>();

}  // namespace

void* reportedArbiterById(uint32_t id) {
  if (!id) return nullptr;
  for (const ActiveArbiter& a : activeArbiters())
    if (a.id == id) return a.arb;
  return nullptr;
}

uint32_t reportedArbiterNumber(const void* arb) {
  ActiveArbiter* active = findActive(arb);
  if (!active) return 0;
  if (!active->id) {
    const uint32_t id = takeNumber();
    for (ActiveArbiter& a : activeArbiters())
      if (a.arb == active->arb) a.id = id;
  }
  return active->id;
}

bool arbiterReported(const void* arb) { return findActive(arb) != nullptr; }
bool arbiterActive(cpArbiter* arb) { return findActive(arb) != nullptr; }

ArbiterScope::ArbiterScope(cpArbiter* a) : arb(a), depth(activeArbiters().size()) {
  const ActiveArbiter* outer = findActive(a);
  activeArbiters().push_back({a, outer ? outer->id : 0});
}
// Down to its own depth: nothing of a report outlives it, even one left by a jump.
ArbiterScope::~ArbiterScope() { activeArbiters().resize(depth); }

void dropLink(TableEntry* entry) {
  if (!entry->link) return;
  ArbiterLink& l = g_links[entry->link - 1];
  l.arb = nullptr;
  l.obj = nullptr;
  g_freeLinks.push_back(entry->link);
  entry->link = 0;
}

void linkArbiter(cpArbiter* arb, TableEntry* entry) {
  if (!entry->link) {
    if (g_freeLinks.empty()) {
      g_links.emplace_back();
      g_freeLinks.push_back(static_cast<uint32_t>(g_links.size()));
    }
    entry->link = g_freeLinks.back();
    g_freeLinks.pop_back();
    ArbiterLink& l = g_links[entry->link - 1];
    l.arb = arb;
    l.obj = entry->jsObject.unbarrieredGet();
  }
  arb->data = reinterpret_cast<cpDataPointer>(static_cast<std::uintptr_t>(entry->link));
}

JSObject* linkedArbiterObject(cpArbiter* arb) {
  const auto n = reinterpret_cast<std::uintptr_t>(arb->data);
  if (n && n <= g_links.size() && g_links[n - 1].arb == arb) return g_links[n - 1].obj.get();
  return nullptr;
}

void updateArbiterLinks(JSTracer* trc) {
  for (ArbiterLink& l : g_links)
    if (l.obj.unbarrieredGet()) JS_UpdateWeakPointerAfterGC(trc, &l.obj);
}

}  // namespace cpjsb
