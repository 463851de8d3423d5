// Broken spaces (chipmunk failed a check inside them) give their memory back without chipmunk's
// help once nothing points into them: their members are cut off and freed with their script
// objects, and spaces that share objects with others are left alone and counted.
#include <malloc.h>  // malloc_usable_size

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <chipmunk/chipmunk_structs.h>  // the lists and pointers a cut-off object lets go of

#include "manual/ScriptHost.h"
#include "manual/chipmunk/js_bindings_chipmunk_internal.h"
#include "manual/chipmunk/js_bindings_chipmunk_tables.h"
#include "physics/cp_compat.h"

namespace cpjsb {

namespace {
struct Member {
  void* handle;
  CpKind kind;
};
bool isMemberKind(CpKind kind) { return kind == CpKind::Body || kind == CpKind::Shape || kind == CpKind::Constraint; }
// The space a body, shape or joint is in, or null.
cpSpace* spaceOfMember(void* handle, CpKind kind) {
  switch (kind) {
    case CpKind::Body: return cpBodyGetSpace(static_cast<cpBody*>(handle));
    case CpKind::Shape: return cpShapeGetSpace(static_cast<cpShape*>(handle));
    case CpKind::Constraint: return cpConstraintGetSpace(static_cast<cpConstraint*>(handle));
    default: return nullptr;
  }
}
}  // namespace

namespace {
// Bodies, shapes and joints of a broken space that was freed while scripts still held them: cut
// off from it (they point at no space, body, shape or joint), broken for good, and freed with
// their script objects.
std::unordered_set<void*>& orphans() {
  static auto* s = new std::unordered_set<void*>();
  return *s;
}
// Members of broken spaces whose script objects went before their space, kept until it goes.
std::unordered_map<cpSpace*, std::vector<Member>>& parked() {
  static auto* m = new std::unordered_map<cpSpace*, std::vector<Member>>();
  return *m;
}
// Broken spaces left alone: tried again when a new context starts, as what they shared with
// others may have gone with the old one.
std::unordered_set<cpSpace*>& leftSpaces() {
  static auto* s = new std::unordered_set<cpSpace*>();
  return *s;
}
}  // namespace
std::size_t bytesOf(void* handle, CpKind kind) {
  return kind == CpKind::Space ? cpcompat::spaceMemory(static_cast<cpSpace*>(handle)) : malloc_usable_size(handle);
}
namespace {
void freeMemberMemory(void* handle, CpKind kind) {
  switch (kind) {
    case CpKind::Body: {
      auto* body = static_cast<cpBody*>(handle);
      detachFrom(body);
      cpBodyFree(body);
      break;
    }
    case CpKind::Shape: cpShapeFree(static_cast<cpShape*>(handle)); break;
    case CpKind::Constraint: cpConstraintFree(static_cast<cpConstraint*>(handle)); break;
    default: break;
  }
}
// What the member points at in chipmunk's structures goes: nothing reads it through there again.
void cutOff(void* handle, CpKind kind) {
  switch (kind) {
    case CpKind::Body: {
      auto* body = static_cast<cpBody*>(handle);
      body->space = nullptr;
      body->shapeList = nullptr;
      body->constraintList = nullptr;
      body->arbiterList = nullptr;
      body->sleeping.root = nullptr;
      body->sleeping.next = nullptr;
      break;
    }
    case CpKind::Shape: {
      auto* shape = static_cast<cpShape*>(handle);
      shape->space = nullptr;
      shape->body = nullptr;
      shape->next = shape->prev = nullptr;
      break;
    }
    case CpKind::Constraint: {
      auto* joint = static_cast<cpConstraint*>(handle);
      joint->space = nullptr;
      joint->a = joint->b = nullptr;
      joint->next_a = joint->next_b = nullptr;
      break;
    }
    default: break;
  }
}
// True when the space's bodies, shapes and joints point at nothing outside it: the bodies of its
// shapes and joints are in it (or are its static body), and its bodies list only its own shapes
// and joints. chipmunk's lists are read, never changed.
bool selfContained(cpSpace* space, const std::vector<Member>& members, const std::vector<Member>& strays) {
  cpBody* staticBody = cpSpaceGetStaticBody(space);
  auto inside = [&](cpBody* b) {
    if (!b || b == staticBody || cpBodyGetSpace(b) == space) return true;
    for (const Member& m : strays)
      if (m.handle == b) return true;
    return false;
  };
  struct Lists {
    cpSpace* space;
    bool ok;
  };
  auto listsInside = [&](cpBody* b) {
    Lists lists{space, true};
    cpBodyEachShape(b, [](cpBody*, cpShape* s, void* d) {
      auto* l = static_cast<Lists*>(d);
      l->ok = l->ok && cpShapeGetSpace(s) == l->space;
    }, &lists);
    cpBodyEachConstraint(b, [](cpBody*, cpConstraint* c, void* d) {
      auto* l = static_cast<Lists*>(d);
      l->ok = l->ok && cpConstraintGetSpace(c) == l->space;
    }, &lists);
    return lists.ok;
  };
  for (const Member& m : members) {
    bool ok = true;
    switch (m.kind) {
      case CpKind::Body: ok = listsInside(static_cast<cpBody*>(m.handle)); break;
      case CpKind::Shape: ok = inside(cpShapeGetBody(static_cast<cpShape*>(m.handle))); break;
      case CpKind::Constraint: {
        auto* joint = static_cast<cpConstraint*>(m.handle);
        ok = inside(cpConstraintGetBodyA(joint)) && inside(cpConstraintGetBodyB(joint));
        break;
      }
      default: break;
    }
    if (!ok) return false;
  }
  return listsInside(staticBody);
}
// chipmunk copies the contacts of a sleeping body's arbiters into blocks of their own and gives
// them back when the body wakes: a broken space's sleepers still hold theirs. Found through the
// bodies' contact lists, whose arbiters live in the space's buffers (a list that leads outside
// them is not followed).
bool insideBuffers(const cpSpace* space, const void* p) {
  const cpArray* buffers = space->allocatedBuffers;
  for (int i = 0; buffers && i < buffers->num; ++i) {
    const auto* b = static_cast<const char*>(buffers->arr[i]);
    if (p >= b && p < b + CP_BUFFER_BYTES) return true;
  }
  return false;
}
void freeSavedContacts(cpSpace* space, const std::vector<Member>& members) {
  std::unordered_set<void*> saved;
  auto walk = [&](cpBody* body) {
    std::size_t steps = 0;
    for (cpArbiter* arb = body ? body->arbiterList : nullptr; arb && insideBuffers(space, arb) && steps < (1u << 20); ++steps) {
      if (arb->contacts && arb->count > 0 && !insideBuffers(space, arb->contacts)) saved.insert(arb->contacts);
      arb = arb->body_a == body ? arb->thread_a.next : arb->thread_b.next;
    }
  };
  for (const Member& m : members)
    if (m.kind == CpKind::Body) walk(static_cast<cpBody*>(m.handle));
  walk(cpSpaceGetStaticBody(space));
  for (void* block : saved) cpfree(block);
}
void markOne(void* handle) {
  cpguard::Culprits one;
  one.add(handle);
  cpguard::markBroken(one);
}
}  // namespace

void retireBrokenSpace(cpSpace* space) {
  forgetMembers(space);
  // Those that scripts still reach (their numbers are live), and those whose script objects went.
  std::vector<Member> live;
  // (Its static body is part of its memory and goes with it.)
  cpBody* staticBody = cpSpaceGetStaticBody(space);
  ids().forEach([&](uint32_t, const IdEntry& entry) {
    if (isMemberKind(entry.kind) && entry.handle != staticBody && !orphans().count(entry.handle) &&
        spaceOfMember(entry.handle, entry.kind) == space)
      live.push_back({entry.handle, entry.kind});
  });
  std::vector<Member> gone;
  if (auto it = parked().find(space); it != parked().end()) {
    gone = std::move(it->second);
    parked().erase(it);
  }
  std::vector<Member> all = live;
  all.insert(all.end(), gone.begin(), gone.end());
  // Bodies in no space that were left alone when their script objects went, because shapes or
  // joints of this space were still on them: nothing else uses them, and they go with it.
  std::vector<Member> strays;
  auto addStray = [&](cpBody* b) {
    if (!b || b == staticBody || cpBodyGetSpace(b) || !cpguard::isAbandoned(b) || orphans().count(b)) return;
    for (const Member& m : strays)
      if (m.handle == b) return;
    strays.push_back({b, CpKind::Body});
  };
  for (const Member& m : all) {
    if (m.kind == CpKind::Shape) addStray(cpShapeGetBody(static_cast<cpShape*>(m.handle)));
    if (m.kind == CpKind::Constraint) {
      addStray(cpConstraintGetBodyA(static_cast<cpConstraint*>(m.handle)));
      addStray(cpConstraintGetBodyB(static_cast<cpConstraint*>(m.handle)));
    }
  }
  all.insert(all.end(), strays.begin(), strays.end());
  if (!selfContained(space, all, strays)) {
    if (leftSpaces().insert(space).second) cpguard::abandon(space, bytesOf(space, CpKind::Space));
    for (const Member& m : gone) cpguard::abandon(m.handle, bytesOf(m.handle, m.kind));
    parked()[space] = std::move(gone);
    return;
  }
  // The live shapes and joints let go of their bodies now, as if they were freed.
  for (const Member& m : live)
    if (m.kind == CpKind::Shape || m.kind == CpKind::Constraint) releaseBodies(m.handle, m.kind);
  freeSavedContacts(space, all);
  for (const Member& m : all) cutOff(m.handle, m.kind);
  forgetStaticBody(space);
  dropPending(space);
  forgetStrayAnswer(space);
  cpcompat::freeSpaceMemory(space);
  membershipChanged();
  cpguard::forgetBroken(space);
  if (leftSpaces().erase(space)) cpguard::released(space);
  gone.insert(gone.end(), strays.begin(), strays.end());
  for (const Member& m : gone) {
    cpguard::forgetBroken(m.handle);
    cpguard::released(m.handle);
    freeMemberMemory(m.handle, m.kind);
  }
  for (const Member& m : live) {
    markOne(m.handle);
    orphans().insert(m.handle);
    cpguard::abandon(m.handle, bytesOf(m.handle, m.kind));
  }
}

void retireBroken(void* handle, CpKind kind) {
  if (orphans().erase(handle)) {
    cpguard::forgetBroken(handle);
    cpguard::released(handle);
    freeMemberMemory(handle, kind);
    return;
  }
  if (kind == CpKind::Space) return retireBrokenSpace(static_cast<cpSpace*>(handle));
  if (isMemberKind(kind)) {
    cpSpace* space = spaceOfMember(handle, kind);
    if (space && cpguard::isBroken(space)) {
      // A space left alone already counts what it keeps.
      if (leftSpaces().count(space)) cpguard::abandon(handle, bytesOf(handle, kind));
      parked()[space].push_back({handle, kind});
      return;
    }
  }
  cpguard::abandon(handle, bytesOf(handle, kind));
}

bool freeOrphan(void* handle, CpKind kind) {
  if (!orphans().count(handle) || jsb_find_jsobject_for_handle(handle)) return false;
  jsb_forget_handle(handle);
  if (kind == CpKind::Body) dropBodyUserData(static_cast<cpBody*>(handle));
  retireBroken(handle, kind);
  return true;
}

void retryLeftSpaces() {
  std::vector<cpSpace*> spaces(leftSpaces().begin(), leftSpaces().end());
  for (cpSpace* space : spaces) retireBrokenSpace(space);
}

bool creationRefused(JSContext* cx, const char* function) {
  if (!creationBlocked()) return false;
  scripthost::reportBindingError(cx, __FILE__, __LINE__, function,
                                 "%s : No physics object is made: broken physics objects that could not be freed hold %zu KiB, "
                                 "more than the %zu KiB allowed (spaces chipmunk failed a check in, whose objects are shared with "
                                 "other spaces or still held by scripts)",
                                 function, cpguard::abandonedBytes() >> 10, kBrokenMemoryBound >> 10);
  return true;
}

}  // namespace cpjsb
