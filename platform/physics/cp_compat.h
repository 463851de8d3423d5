#pragma once
// The physics interface the scripts were written against, on chipmunk 7. Where chipmunk 7 names
// or shapes a call differently (collision handlers as per-pair structures, shape filters instead
// of group and layers, polygons with a transform and radius, the area sign), the difference is
// absorbed here so the bindings keep the older calls' meaning.
#include <cstddef>

#include <chipmunk/chipmunk.h>

namespace cpcompat {

using BeginFunc = cpBool (*)(cpArbiter* arb, cpSpace* space, void* data);
using PreSolveFunc = cpBool (*)(cpArbiter* arb, cpSpace* space, void* data);
using PostSolveFunc = void (*)(cpArbiter* arb, cpSpace* space, void* data);
using SeparateFunc = void (*)(cpArbiter* arb, cpSpace* space, void* data);

// Installs the four functions of the pair (a, b); a null function defers to the space's default
// handler.
void addCollisionHandler(cpSpace* space, cpCollisionType a, cpCollisionType b, BeginFunc begin,
                         PreSolveFunc preSolve, PostSolveFunc postSolve, SeparateFunc separate,
                         void* data);
// Puts the pair's functions back to the defaults; chipmunk 7 keeps the structure itself.
void removeCollisionHandler(cpSpace* space, cpCollisionType a, cpCollisionType b);
// The handler for pairs that have none of their own.
void setDefaultCollisionHandler(cpSpace* space, BeginFunc begin, PreSolveFunc preSolve,
                                PostSolveFunc postSolve, SeparateFunc separate, void* data);

// group 0 collides with everything; a shape is reached when its layers share a bit with `layers`.
cpShapeFilter filterFrom(unsigned int layers, int group);

using PointQueryFunc = void (*)(cpShape* shape, void* data);
using NearestPointQueryFunc = void (*)(cpShape* shape, cpFloat distance, cpVect point, void* data);
using SegmentQueryFunc = void (*)(cpShape* shape, cpFloat t, cpVect n, void* data);
using BBQueryFunc = void (*)(cpShape* shape, void* data);

void pointQuery(cpSpace* space, cpVect point, unsigned int layers, int group, PointQueryFunc func,
                void* data);
void nearestPointQuery(cpSpace* space, cpVect point, cpFloat maxDistance, unsigned int layers,
                       int group, NearestPointQueryFunc func, void* data);
void segmentQuery(cpSpace* space, cpVect start, cpVect end, unsigned int layers, int group,
                  SegmentQueryFunc func, void* data);
void bbQuery(cpSpace* space, cpBB box, unsigned int layers, int group, BBQueryFunc func, void* data);
// First shape hit, or null; out is filled when given.
cpShape* segmentQueryFirst(cpSpace* space, cpVect start, cpVect end, unsigned int layers, int group,
                           cpSegmentQueryInfo* out);
cpShape* nearestPointQueryNearest(cpSpace* space, cpVect point, cpFloat maxDistance,
                                  unsigned int layers, int group, cpPointQueryInfo* out);

// A body of that mass and moment; an infinite mass or moment (which chipmunk 7 refuses to set)
// makes a body that forces do not move or turn, as the older interface allowed. chipmunk 7 counts
// a body of infinite mass as kinematic.
cpBody* bodyNew(cpFloat mass, cpFloat moment);

// Static shapes sit on the space's static body and are added like any other shape.
cpShape* addStaticShape(cpSpace* space, cpShape* shape);
void removeStaticShape(cpSpace* space, cpShape* shape);

// A polygon of `count` vertices moved by `offset`, with no rounding.
cpShape* polyShapeNew(cpBody* body, int count, const cpVect* verts, cpVect offset);
// Clockwise polygons have a positive area, counter-clockwise ones a negative area.
cpFloat areaForPoly(int count, const cpVect* verts);
cpFloat momentForPoly(cpFloat mass, int count, const cpVect* verts, cpVect offset);
cpVect centroidForPoly(int count, const cpVect* verts);

// Frees what a space holds of its own (indexes, lists, arbiters and contact buffers, pending
// post-step records, handlers) and the space itself, without asking chipmunk anything about its
// bodies, shapes and joints: for a space whose state chipmunk can no longer be trusted with (a
// check of chipmunk failed inside it). None of its objects may point into it afterwards.
void freeSpaceMemory(cpSpace* space);
// About how much memory the space holds of its own.
std::size_t spaceMemory(const cpSpace* space);

}  // namespace cpcompat
