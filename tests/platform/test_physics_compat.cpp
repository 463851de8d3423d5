// The adapter's older call shapes on chipmunk 7, each difference checked against the library, and
// the containment of chipmunk's failed checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <chipmunk/chipmunk_structs.h>  // the sizes of bodies and shapes

#include "physics/cp_compat.h"
#include "physics/cp_guard.h"

// chipmunk's own lock of a space, which its private header declares without C linkage.
extern "C" {
void cpSpaceLock(cpSpace* space);
void cpSpaceUnlock(cpSpace* space, cpBool runPostStep);
}

namespace {

struct Space {
  Space() : space(cpSpaceNew()) {}
  ~Space() {
    cpSpaceEachShape(space, [](cpShape* s, void* v) { static_cast<std::vector<cpShape*>*>(v)->push_back(s); }, &shapes);
    for (cpShape* s : shapes) {
      cpSpaceRemoveShape(space, s);
      cpShapeFree(s);
    }
    for (cpBody* b : bodies) {
      if (cpBodyGetSpace(b)) cpSpaceRemoveBody(space, b);
      cpBodyFree(b);
    }
    cpSpaceFree(space);
  }
  cpBody* body(cpVect at) {
    cpBody* b = cpSpaceAddBody(space, cpBodyNew(1, cpMomentForCircle(1, 0, 10, cpvzero)));
    cpBodySetPosition(b, at);
    bodies.push_back(b);
    return b;
  }
  cpShape* circle(cpBody* b, cpCollisionType type, cpFloat r = 10) {
    cpShape* s = cpSpaceAddShape(space, cpCircleShapeNew(b, r, cpvzero));
    cpShapeSetCollisionType(s, type);
    return s;
  }
  cpSpace* space;
  std::vector<cpBody*> bodies;
  std::vector<cpShape*> shapes;
};

struct Counts {
  int begin = 0, pre = 0, post = 0, separate = 0, wildcard = 0;
};

// chipmunk's failed checks return to the innermost recovery point: the program goes on, the
// culprits are broken, and a callback's own point catches what its calls fail.
TEST(PhysicsGuard, FailedChecksReturnToTheInnermostRecoveryPoint) {
  cpSpace* space = cpSpaceNew();
  cpBody* stray = cpBodyNew(1, 1);
  cpguard::Culprits culprits;
  culprits.add(space);
  EXPECT_FALSE(cpguard::isBroken(space));
  EXPECT_FALSE(cpguard::contain(culprits, [&] { cpSpaceRemoveBody(space, stray); }));
  EXPECT_NE(std::string(cpguard::failure()).find("Cannot remove a body that was not added to the space"), std::string::npos)
      << cpguard::failure();
  EXPECT_NE(std::string(cpguard::failure()).find("cpSpace.c:"), std::string::npos);
  EXPECT_TRUE(cpguard::isBroken(space));
  cpguard::abandon(space);  // broken: never freed

  // A post-step callback (run as the space unlocks, as at a step's end) makes a failing call under
  // its own point; the outer point then takes chipmunk's whole call back, as its space is broken.
  struct Nested {
    cpBody* stray;
    bool innerFailed = false;
    bool innerReturned = false;
    cpguard::Culprits culprits;
  } nested{stray, false, false, {}};
  cpSpace* stepping = cpSpaceNew();
  nested.culprits.add(stepping);
  cpBody* moving = cpSpaceAddBody(stepping, cpBodyNew(1, 1));
  struct Callback {
    static void run(cpSpace* s, void*, void* data) {
      auto* n = static_cast<Nested*>(data);
      n->innerFailed = !cpguard::contain(n->culprits, [&] { cpSpaceRemoveBody(s, n->stray); });
      n->innerReturned = true;
      cpguard::leaveIfBroken();
      ADD_FAILURE() << "the broken step went on";
    }
  };
  bool stepped = false;
  const bool ok = cpguard::contain(nested.culprits, [&] {
    cpSpaceLock(stepping);
    cpSpaceAddPostStepCallback(stepping, Callback::run, &nested, &nested);
    cpSpaceUnlock(stepping, cpTrue);
    stepped = true;
  });
  EXPECT_FALSE(ok);
  EXPECT_FALSE(stepped);
  EXPECT_TRUE(nested.innerFailed);
  EXPECT_TRUE(nested.innerReturned);
  EXPECT_TRUE(cpguard::isBroken(stepping));
  cpguard::abandon(stepping);
  cpguard::abandon(moving);

  // Outside any recovery point nothing is broken by a good call, and warnings let the call go on.
  cpSpace* other = cpSpaceNew();
  testing::internal::CaptureStderr();
  cpSpaceAddPostStepCallback(other, [](cpSpace*, void*, void*) {}, nullptr, nullptr);  // unlocked: a warning only
  const std::string warned = testing::internal::GetCapturedStderr();
  EXPECT_NE(warned.find("chipmunk warning: Adding a post-step callback when the space is not locked"), std::string::npos) << warned;
  EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1);
  EXPECT_FALSE(cpguard::isBroken(other));
  cpBodyFree(stray);
  cpSpaceFree(other);
}

// A contained call that throws (memory running out in a walk's callback) leaves no recovery point
// behind: the next failed check returns to the point still alive. Its culprits are broken, all of
// them, however many the call names.
TEST(PhysicsGuard, AThrowingCallRestoresThePointAndEveryCulpritIsBroken) {
  ASSERT_EQ(cpguard::t_innermost, nullptr);
  std::vector<cpSpace*> spaces;
  cpguard::Culprits many;
  for (int i = 0; i < 12; ++i) {
    spaces.push_back(cpSpaceNew());
    many.add(spaces.back());
  }
  many.add(spaces[3]);
  EXPECT_EQ(many.count, 12);
  const std::size_t failures = cpguard::failureCount();
  EXPECT_FALSE(cpguard::contain(many, [&] { throw std::bad_alloc(); }));
  EXPECT_EQ(cpguard::t_innermost, nullptr);
  EXPECT_EQ(cpguard::failureCount(), failures + 1);
  EXPECT_NE(std::string(cpguard::failure()).find("C++ exception"), std::string::npos) << cpguard::failure();
  for (cpSpace* space : spaces) EXPECT_TRUE(cpguard::isBroken(space));

  // Inside an outer point: the inner throw hands the point back to the outer one, where the next
  // failed check lands.
  cpSpace* outerSpace = cpSpaceNew();
  cpBody* stray = cpBodyNew(1, 1);
  cpguard::Culprits outer, inner;
  outer.add(outerSpace);
  inner.add(spaces[0]);
  bool innerResult = true, after = false;
  EXPECT_FALSE(cpguard::contain(outer, [&] {
    innerResult = cpguard::contain(inner, [&] { throw std::runtime_error("no memory"); });
    cpSpaceRemoveBody(outerSpace, stray);  // a failed check
    after = true;
  }));
  EXPECT_FALSE(innerResult);
  EXPECT_FALSE(after);
  EXPECT_EQ(cpguard::t_innermost, nullptr);
  EXPECT_TRUE(cpguard::isBroken(outerSpace));
  EXPECT_NE(std::string(cpguard::failure()).find("Cannot remove a body that was not added"), std::string::npos);

  // Broken spaces give their own memory back (the sanitizer build finds any block left).
  for (cpSpace* space : spaces) {
    cpguard::forgetBroken(space);
    cpcompat::freeSpaceMemory(space);
  }
  cpguard::forgetBroken(outerSpace);
  cpcompat::freeSpaceMemory(outerSpace);
  cpBodyFree(stray);
}

// A space whose step failed a check halfway (a body's motion overflowed while contacts and their
// buffers were live) is freed without asking chipmunk about its bodies and shapes: they are filled
// with a pattern first, so a walk that reads them follows pointers to nowhere and one that writes
// them changes the pattern; their bytes come back only to free them.
TEST(PhysicsGuard, ABrokenSpaceIsFreedWithoutWalkingIt) {
  cpSpace* space = cpSpaceNew();
  cpSpaceSetGravity(space, cpv(0, -100));
  std::vector<cpBody*> bodies;
  std::vector<cpShape*> shapes;
  for (int i = 0; i < 20; ++i) {
    bodies.push_back(cpSpaceAddBody(space, cpBodyNew(1, 1)));
    cpBodySetPosition(bodies.back(), cpv(i * 1.5, 0));
    shapes.push_back(cpSpaceAddShape(space, cpCircleShapeNew(bodies.back(), 1, cpvzero)));
  }
  shapes.push_back(cpSpaceAddShape(space, cpSegmentShapeNew(cpSpaceGetStaticBody(space), cpv(-50, -1), cpv(50, -1), 0)));
  for (int i = 0; i < 10; ++i) cpSpaceStep(space, 1.0 / 60);
  cpSpaceAddPostStepCallback(space, [](cpSpace*, void*, void*) {}, &bodies, nullptr);  // pending, never run
  cpBodySetVelocity(bodies.back(), cpv(1e308, 0));
  cpguard::Culprits culprits;
  culprits.add(space);
  EXPECT_GE(cpcompat::spaceMemory(space), sizeof(void*));
  testing::internal::CaptureStderr();  // the post-step warning
  EXPECT_FALSE(cpguard::contain(culprits, [&] { cpSpaceStep(space, 10); }));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(cpguard::isBroken(space));

  struct Poisoned {
    void* object;
    std::size_t size;
    std::vector<unsigned char> saved;
  };
  std::vector<Poisoned> poisoned;
  auto poison = [&](void* object, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(object);
    poisoned.push_back({object, size, std::vector<unsigned char>(bytes, bytes + size)});
    std::memset(object, 0xA5, size);
  };
  for (cpBody* b : bodies) poison(b, sizeof(cpBody));
  for (std::size_t i = 0; i + 1 < shapes.size(); ++i) poison(shapes[i], sizeof(cpCircleShape));
  poison(shapes.back(), sizeof(cpSegmentShape));

  cpguard::forgetBroken(space);
  cpcompat::freeSpaceMemory(space);
  for (Poisoned& p : poisoned) {
    const auto* bytes = static_cast<const unsigned char*>(p.object);
    EXPECT_TRUE(std::all_of(bytes, bytes + p.size, [](unsigned char c) { return c == 0xA5; })) << "an object was written to";
    std::memcpy(p.object, p.saved.data(), p.size);
  }
  // The static body was part of the space's memory: the segment on it points at nothing now.
  cpShapeFree(shapes.back());
  shapes.pop_back();
  for (cpShape* s : shapes) cpShapeFree(s);
  for (cpBody* b : bodies) cpBodyFree(b);
}

}  // namespace

TEST(PhysicsCompat, PairHandlerRunsAndRemovalFallsBackToTheDefaultHandler) {
  Space w;
  cpBody* a = w.body(cpv(0, 0));
  cpBody* b = w.body(cpv(15, 0));
  w.circle(a, 1);
  w.circle(b, 2);
  Counts pair, fallback;
  cpcompat::addCollisionHandler(
      w.space, 1, 2, [](cpArbiter*, cpSpace*, void* d) -> cpBool { ++static_cast<Counts*>(d)->begin; return cpTrue; },
      [](cpArbiter*, cpSpace*, void* d) -> cpBool { ++static_cast<Counts*>(d)->pre; return cpTrue; },
      [](cpArbiter*, cpSpace*, void* d) { ++static_cast<Counts*>(d)->post; }, nullptr, &pair);
  cpcompat::setDefaultCollisionHandler(
      w.space, [](cpArbiter*, cpSpace*, void* d) -> cpBool { ++static_cast<Counts*>(d)->wildcard; return cpTrue; },
      nullptr, nullptr, nullptr, &fallback);
  cpSpaceStep(w.space, 1.0 / 60);
  EXPECT_EQ(pair.begin, 1);
  EXPECT_EQ(pair.pre, 1);
  EXPECT_EQ(pair.post, 1);
  EXPECT_EQ(fallback.wildcard, 0);  // the pair's own begin does not call the wildcards

  cpcompat::removeCollisionHandler(w.space, 1, 2);
  cpBodySetPosition(b, cpv(100, 0));  // separate, then touch again
  cpSpaceStep(w.space, 1.0 / 60);
  cpBodySetPosition(b, cpv(15, 0));
  cpSpaceStep(w.space, 1.0 / 60);
  EXPECT_EQ(pair.begin, 1);
  EXPECT_GE(fallback.wildcard, 1);  // the removed pair's default reaches the default handler
}

// A pair handler's missing phase defers to the default handler while older contacts, made when the
// space had no handlers, are still live: those contacts go on being solved and then separate
// without reaching a wildcard handler they were never given.
TEST(PhysicsCompat, MissingPhasesOfAPairLeaveOlderContactsAlone) {
  Space w;
  cpShape* ground = cpSpaceAddShape(w.space, cpSegmentShapeNew(cpSpaceGetStaticBody(w.space), cpv(-100, 0), cpv(100, 0), 0));
  cpShapeSetCollisionType(ground, 1);
  cpSpaceSetGravity(w.space, cpv(0, -100));
  w.circle(w.body(cpv(0, 5)), 2, 5);
  cpBody* other = w.body(cpv(50, 5));
  w.circle(other, 3, 5);
  for (int i = 0; i < 60; ++i) cpSpaceStep(w.space, 1.0 / 60);
  cpcompat::addCollisionHandler(w.space, 1, 2, [](cpArbiter*, cpSpace*, void*) -> cpBool { return cpTrue; }, nullptr,
                                nullptr, nullptr, nullptr);
  cpSpaceStep(w.space, 1.0 / 60);
  cpBodySetPosition(other, cpv(500, 500));
  for (int i = 0; i < 5; ++i) cpSpaceStep(w.space, 1.0 / 60);
  EXPECT_GT(cpBodyGetPosition(other).y, 400);
}

TEST(PhysicsCompat, QueriesFilterByGroupAndLayers) {
  Space w;
  cpShape* s = w.circle(w.body(cpv(0, 0)), 0);
  cpShapeSetFilter(s, cpcompat::filterFrom(0x2, 7));
  struct Case {
    unsigned layers;
    int group;
    int hits;
  } cases[] = {{0x2, 0, 1}, {0x1, 0, 0}, {0x2, 7, 0}, {~0u, 3, 1}};
  for (const Case& c : cases) {
    int hits = 0;
    cpcompat::pointQuery(w.space, cpv(1, 1), c.layers, c.group, [](cpShape*, void* d) { ++*static_cast<int*>(d); }, &hits);
    EXPECT_EQ(hits, c.hits) << c.layers << " " << c.group;
  }
  cpSegmentQueryInfo info{};
  EXPECT_EQ(cpcompat::segmentQueryFirst(w.space, cpv(-50, 0), cpv(50, 0), ~0u, 0, &info), s);
  EXPECT_NEAR(info.alpha, 0.4, 1e-9);
  cpPointQueryInfo nearest{};
  EXPECT_EQ(cpcompat::nearestPointQueryNearest(w.space, cpv(20, 0), 15, ~0u, 0, &nearest), s);
  EXPECT_NEAR(nearest.distance, 10, 1e-9);
  int segmentHits = 0;
  cpcompat::segmentQuery(w.space, cpv(-50, 0), cpv(50, 0), ~0u, 0,
                         [](cpShape*, cpFloat t, cpVect n, void* d) {
                           EXPECT_NEAR(t, 0.4, 1e-9);
                           EXPECT_NEAR(n.x, -1, 1e-9);
                           ++*static_cast<int*>(d);
                         },
                         &segmentHits);
  EXPECT_EQ(segmentHits, 1);
}

TEST(PhysicsCompat, StaticShapesPolygonsAndAreaSign) {
  Space w;
  cpShape* ground = cpcompat::addStaticShape(
      w.space, cpSegmentShapeNew(cpSpaceGetStaticBody(w.space), cpv(-100, 0), cpv(100, 0), 0));
  EXPECT_TRUE(cpSpaceContainsShape(w.space, ground));
  EXPECT_EQ(cpBodyGetType(cpShapeGetBody(ground)), CP_BODY_TYPE_STATIC);

  const cpVect ccw[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const cpVect cw[] = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  EXPECT_DOUBLE_EQ(cpAreaForPoly(4, ccw, 0), 4);  // chipmunk 7: counter-clockwise is positive
  EXPECT_DOUBLE_EQ(cpcompat::areaForPoly(4, cw), 4);
  EXPECT_DOUBLE_EQ(cpcompat::areaForPoly(4, ccw), -4);

  cpBody* body = w.body(cpv(0, 0));
  cpShape* poly = cpcompat::polyShapeNew(body, 4, ccw, cpv(10, 0));
  cpShapeCacheBB(poly);
  const cpBB bb = cpShapeGetBB(poly);
  EXPECT_DOUBLE_EQ(bb.l, 10);
  EXPECT_DOUBLE_EQ(bb.r, 12);
  EXPECT_DOUBLE_EQ(cpPolyShapeGetRadius(poly), 0);
  const cpVect c = cpcompat::centroidForPoly(4, ccw);
  EXPECT_DOUBLE_EQ(c.x, 1);
  EXPECT_DOUBLE_EQ(c.y, 1);
  cpShapeFree(poly);
}

TEST(PhysicsCompat, InfiniteMassAndMomentResistForceAndTorque) {
  cpBody* body = cpcompat::bodyNew(INFINITY, INFINITY);
  EXPECT_EQ(cpBodyGetMass(body), INFINITY);
  EXPECT_EQ(cpBodyGetMoment(body), INFINITY);
  // chipmunk 7 reads an infinite mass as a kinematic body: moved by its velocity only.
  EXPECT_EQ(cpBodyGetType(body), CP_BODY_TYPE_KINEMATIC);
  cpBodySetForce(body, cpv(100, 0));
  cpBodySetTorque(body, 100);
  cpBodyUpdateVelocity(body, cpvzero, 1, 1);
  EXPECT_EQ(cpBodyGetVelocity(body).x, 0);
  EXPECT_EQ(cpBodyGetAngularVelocity(body), 0);
  cpBodyFree(body);
}
