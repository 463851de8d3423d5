/*
 * Adapts chipmunk 7 to an older physics calling convention. Collision handlers are set by filling
 * chipmunk's per-pair handler structures, and any function left null is replaced. A pair's null
 * function becomes a forwarder to the space's default handler, and the default's own null
 * functions become an accepting or empty function. Each query turns layers and group into a shape
 * filter and hands the caller's function to a thunk through a QueryData on the stack. Body and
 * polygon helpers absorb infinite mass or moment, the polygon transform and the area sign, and
 * freeSpaceMemory releases a space's own storage without touching its bodies, shapes or joints.
 */
#include "physics/cp_compat.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include <chipmunk/chipmunk_structs.h>

// chipmunk's own containers, which its private header declares without C linkage.
extern "C" {
void cpArrayFree(cpArray* arr);
void cpArrayFreeEach(cpArray* arr, void (*freeFunc)(void*));
void cpHashSetFree(cpHashSet* set);
void cpHashSetEach(cpHashSet* set, void (*func)(void* elt, void* data), void* data);
}

namespace cpcompat {
namespace {

// A pair without functions of its own behaves as pairs with no handler: the space's default
// handler decides. It is read as it stands: asking chipmunk for it (cpSpaceAddDefaultCollisionHandler)
// in the middle of a step would install chipmunk's wildcard default, whose phases then reach the
// wildcard handlers of arbiters made before it, which have none (null).
cpBool defaultBegin(cpArbiter* arb, cpSpace* space, cpDataPointer) {
  // Each forwarder reads space->defaultHandler when it runs, so a later setDefaultCollisionHandler
  // also reaches pairs installed before it.
  cpCollisionHandler* h = &space->defaultHandler;
  return h->beginFunc(arb, space, h->userData);
}
cpBool defaultPreSolve(cpArbiter* arb, cpSpace* space, cpDataPointer) {
  cpCollisionHandler* h = &space->defaultHandler;
  return h->preSolveFunc(arb, space, h->userData);
}
void defaultPostSolve(cpArbiter* arb, cpSpace* space, cpDataPointer) {
  cpCollisionHandler* h = &space->defaultHandler;
  h->postSolveFunc(arb, space, h->userData);
}
void defaultSeparate(cpArbiter* arb, cpSpace* space, cpDataPointer) {
  cpCollisionHandler* h = &space->defaultHandler;
  h->separateFunc(arb, space, h->userData);
}

// Fill-ins for the default handler, so the forwarders above, which call its functions without
// checking them, always have a function to call once setDefaultCollisionHandler has run.
cpBool alwaysTrue(cpArbiter*, cpSpace*, cpDataPointer) { return cpTrue; }
void nothing(cpArbiter*, cpSpace*, cpDataPointer) {}

// The caller's function, erased to void*, and its data. It lives on the querying function's stack
// for the length of the chipmunk query, and each thunk casts func back to the one function type
// that its query stored.
struct QueryData {
  void* func;
  void* data;
};

// chipmunk passes the point, distance and gradient, and the older point query reports only the
// shape.
void pointThunk(cpShape* shape, cpVect, cpFloat, cpVect, void* d) {
  auto* q = static_cast<QueryData*>(d);
  reinterpret_cast<PointQueryFunc>(q->func)(shape, q->data);
}
// Reorders chipmunk's arguments into the older order: the shape, then the distance, then the
// nearest point on the shape.
void nearestThunk(cpShape* shape, cpVect point, cpFloat distance, cpVect, void* d) {
  auto* q = static_cast<QueryData*>(d);
  reinterpret_cast<NearestPointQueryFunc>(q->func)(shape, distance, point, q->data);
}
// Passes the hit fraction t and the surface normal, and drops the hit point.
void segmentThunk(cpShape* shape, cpVect, cpVect n, cpFloat t, void* d) {
  auto* q = static_cast<QueryData*>(d);
  reinterpret_cast<SegmentQueryFunc>(q->func)(shape, t, n, q->data);
}
void bbThunk(cpShape* shape, void* d) {
  auto* q = static_cast<QueryData*>(d);
  reinterpret_cast<BBQueryFunc>(q->func)(shape, q->data);
}

}  // namespace

void addCollisionHandler(cpSpace* space, cpCollisionType a, cpCollisionType b, BeginFunc begin,
                         PreSolveFunc preSolve, PostSolveFunc postSolve, SeparateFunc separate,
                         void* data) {
  // Returns the pair's existing handler if there is one, otherwise a new one.
  cpCollisionHandler* h = cpSpaceAddCollisionHandler(space, a, b);
  // chipmunk keeps one handler per unordered pair and hands back the one made for (b, a): the
  // newest installation's order is the one its arbiters report their shapes in. The pair's hash
  // does not depend on the order, and every step takes an arbiter's order from its handler anew.
  if (h->typeA != a) {
    static_assert(offsetof(cpCollisionHandler, typeB) == offsetof(cpCollisionHandler, typeA) + sizeof(cpCollisionType),
                  "the two types lie side by side");
    const cpCollisionType types[2] = {a, b};
    // chipmunk declares both type fields const, so they are written as raw bytes in one copy,
    // which the static_assert makes cover both fields. For example, installing (2, 1) after (1, 2)
    // finds typeA 1, which is not 2, and rewrites the fields as {2, 1}.
    std::memcpy(reinterpret_cast<unsigned char*>(h) + offsetof(cpCollisionHandler, typeA), types, sizeof types);
  }
  // A null function forwards to the default handler and does not stay null.
  h->beginFunc = begin ? begin : defaultBegin;
  h->preSolveFunc = preSolve ? preSolve : defaultPreSolve;
  h->postSolveFunc = postSolve ? postSolve : defaultPostSolve;
  h->separateFunc = separate ? separate : defaultSeparate;
  h->userData = data;
}

void removeCollisionHandler(cpSpace* space, cpCollisionType a, cpCollisionType b) {
  // Removing the pair reinstalls the forwarders with null data, and the handler structure stays in
  // the space.
  addCollisionHandler(space, a, b, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void setDefaultCollisionHandler(cpSpace* space, BeginFunc begin, PreSolveFunc preSolve,
                                PostSolveFunc postSolve, SeparateFunc separate, void* data) {
  cpCollisionHandler* h = cpSpaceAddDefaultCollisionHandler(space);
  // When no function is given, begin and preSolve accept the collision and the other two do
  // nothing.
  h->beginFunc = begin ? begin : alwaysTrue;
  h->preSolveFunc = preSolve ? preSolve : alwaysTrue;
  h->postSolveFunc = postSolve ? postSolve : nothing;
  h->separateFunc = separate ? separate : nothing;
  h->userData = data;
}

cpShapeFilter filterFrom(unsigned int layers, int group) {
  // The layers serve as both the categories and the mask. A query with layers 0b0101 reaches a
  // shape with layers 0b0100 because they share a bit, while group 0 excludes no shape.
  return cpShapeFilterNew(static_cast<cpGroup>(group), layers, layers);
}

void pointQuery(cpSpace* space, cpVect point, unsigned int layers, int group, PointQueryFunc func,
                void* data) {
  QueryData q{reinterpret_cast<void*>(func), data};
  // A radius of 0 means only shapes that contain the point are reported.
  cpSpacePointQuery(space, point, 0.0, filterFrom(layers, group), pointThunk, &q);
}

void nearestPointQuery(cpSpace* space, cpVect point, cpFloat maxDistance, unsigned int layers,
                       int group, NearestPointQueryFunc func, void* data) {
  QueryData q{reinterpret_cast<void*>(func), data};
  cpSpacePointQuery(space, point, maxDistance, filterFrom(layers, group), nearestThunk, &q);
}

void segmentQuery(cpSpace* space, cpVect start, cpVect end, unsigned int layers, int group,
                  SegmentQueryFunc func, void* data) {
  QueryData q{reinterpret_cast<void*>(func), data};
  // A radius of 0 queries a segment with no thickness.
  cpSpaceSegmentQuery(space, start, end, 0.0, filterFrom(layers, group), segmentThunk, &q);
}

void bbQuery(cpSpace* space, cpBB box, unsigned int layers, int group, BBQueryFunc func, void* data) {
  QueryData q{reinterpret_cast<void*>(func), data};
  cpSpaceBBQuery(space, box, filterFrom(layers, group), bbThunk, &q);
}

cpShape* segmentQueryFirst(cpSpace* space, cpVect start, cpVect end, unsigned int layers, int group,
                           cpSegmentQueryInfo* out) {
  return cpSpaceSegmentQueryFirst(space, start, end, 0.0, filterFrom(layers, group), out);
}

cpShape* nearestPointQueryNearest(cpSpace* space, cpVect point, cpFloat maxDistance,
                                  unsigned int layers, int group, cpPointQueryInfo* out) {
  return cpSpacePointQueryNearest(space, point, maxDistance, filterFrom(layers, group), out);
}

cpBody* bodyNew(cpFloat mass, cpFloat moment) {
  // The comparisons fail for negative values, NaN and Infinity, so each of these counts as not
  // finite. For example, a mass of -2 or INFINITY builds the body with mass 1, which is then
  // replaced by an infinite mass.
  const bool finiteMass = mass >= 0 && mass < INFINITY;
  const bool finiteMoment = moment >= 0 && moment < INFINITY;
  cpBody* body = cpBodyNew(finiteMass ? mass : 1, finiteMoment ? moment : 1);
  if (!finiteMass) {
    // The fields are written directly because chipmunk's setter refuses an infinite mass. An
    // inverse of 0 makes forces produce no motion.
    body->m = INFINITY;
    body->m_inv = 0;
  }
  if (!finiteMoment) {
    body->i = INFINITY;
    body->i_inv = 0;
  }
  return body;
}

cpShape* addStaticShape(cpSpace* space, cpShape* shape) { return cpSpaceAddShape(space, shape); }
void removeStaticShape(cpSpace* space, cpShape* shape) { cpSpaceRemoveShape(space, shape); }

cpShape* polyShapeNew(cpBody* body, int count, const cpVect* verts, cpVect offset) {
  return cpPolyShapeNew(body, count, verts, cpTransformTranslate(offset), 0.0);
}

// chipmunk gives counter-clockwise polygons a positive area, so negating the result makes
// clockwise polygons positive.
cpFloat areaForPoly(int count, const cpVect* verts) { return -cpAreaForPoly(count, verts, 0.0); }

cpFloat momentForPoly(cpFloat mass, int count, const cpVect* verts, cpVect offset) {
  return cpMomentForPoly(mass, count, verts, offset, 0.0);
}

cpVect centroidForPoly(int count, const cpVect* verts) { return cpCentroidForPoly(count, verts); }

// What cpSpaceDestroy frees, less its first step: it wakes every body of the space, which walks the
// bodies' sleeping groups and contact lists.
void freeSpaceMemory(cpSpace* space) {
  // A null space is accepted and does nothing.
  if (!space) return;
  cpSpatialIndexFree(space->staticShapes);
  cpSpatialIndexFree(space->dynamicShapes);
  cpArrayFree(space->dynamicBodies);
  cpArrayFree(space->staticBodies);
  cpArrayFree(space->sleepingComponents);
  cpArrayFree(space->rousedBodies);
  cpArrayFree(space->constraints);
  cpHashSetFree(space->cachedArbiters);
  cpArrayFree(space->arbiters);
  cpArrayFree(space->pooledArbiters);
  // Contact buffers and post-step records are separate allocations, so each is freed before the
  // array that lists it.
  if (space->allocatedBuffers) cpArrayFreeEach(space->allocatedBuffers, cpfree);
  cpArrayFree(space->allocatedBuffers);
  if (space->postStepCallbacks) cpArrayFreeEach(space->postStepCallbacks, cpfree);
  cpArrayFree(space->postStepCallbacks);
  // Each handler is a separate allocation held in the set, so it is freed before the set.
  if (space->collisionHandlers) cpHashSetEach(space->collisionHandlers, [](void* handler, void*) { cpfree(handler); }, nullptr);
  cpHashSetFree(space->collisionHandlers);
  cpfree(space);
}

std::size_t spaceMemory(const cpSpace* space) {
  // Counts only the space structure and its contact buffers, and a null space counts as having 0
  // buffers. For example, 3 buffers give sizeof(cpSpace) + 3 * CP_BUFFER_BYTES.
  const std::size_t buffers = space && space->allocatedBuffers ? static_cast<std::size_t>(space->allocatedBuffers->num) : 0;
  return sizeof(cpSpace) + buffers * CP_BUFFER_BYTES;
}

}  // namespace cpcompat
