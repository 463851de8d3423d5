/*
 * Builds physics sprites and debug nodes and routes their chipmunk access through a replaceable
 * liveness check. A sprite's setters first test the value against the chipmunk domain, then move
 * the body under a recovery point, and only then change the sprite itself. Every visit copies the
 * body's pose back into the sprite. The debug node clears and redraws the space's shapes on each
 * draw, also under a recovery point.
 */
#include "physics/PhysicsSprite.h"

#include <cmath>
#include <new>
#include <vector>

#include <chipmunk/chipmunk_structs.h>

#include "engine/Log.h"
#include "physics/cp_domain.h"
#include "physics/cp_guard.h"
#include "engine/renderer/SpriteFrame.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace engine2d {
namespace extension {
namespace {

PhysicsHandleCheck g_check = nullptr;
// A null handle is never alive; with no check registered, any non-null handle is taken as alive.
bool alive(void* handle, PhysicsHandleKind kind) { return handle && (!g_check || g_check(handle, kind)); }

template <class T>
T* finish(T* node, bool ok) {
  if (!ok) {
    node->release();
    return nullptr;
  }
  node->autorelease();
  return node;
}

// Radians to degrees: pi/2 radians times kDegrees gives 90.
constexpr float kDegrees = 180.0f / static_cast<float>(M_PI);

}  // namespace

void setPhysicsHandleCheck(PhysicsHandleCheck check) { g_check = check; }

PhysicsSprite* PhysicsSprite::create() {
  auto* s = new PhysicsSprite();
  return finish(s, s->init());
}

PhysicsSprite* PhysicsSprite::create(const std::string& filename) {
  auto* s = new PhysicsSprite();
  return finish(s, s->initWithFile(filename));
}

PhysicsSprite* PhysicsSprite::create(const std::string& filename, const Rect& rect) {
  auto* s = new PhysicsSprite();
  Texture2D* texture = TextureCache::getInstance()->addImage(filename);
  // A missing texture fails the creation without calling initWithTexture.
  return finish(s, texture && s->initWithTexture(texture, rect, false));
}

PhysicsSprite* PhysicsSprite::createWithSpriteFrame(SpriteFrame* frame) {
  if (!frame) return nullptr;
  auto* s = new PhysicsSprite();
  const bool ok = s->init();
  // The frame is applied only after a successful init.
  if (ok) s->setSpriteFrame(frame);
  return finish(s, ok);
}

PhysicsSprite* PhysicsSprite::createWithSpriteFrameName(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (!frame) {
    log("PhysicsSprite: no sprite frame named %s", name.c_str());
    return nullptr;
  }
  return createWithSpriteFrame(frame);
}

cpBody* PhysicsSprite::getCPBody() const { return alive(_body, PhysicsHandleKind::Body) ? _body : nullptr; }

void PhysicsSprite::setCPBody(cpBody* body) {
  // The body is stored as given and the sprite takes its pose at once; a null or dead body leaves
  // the sprite where it is.
  _body = body;
  syncFromBody();
}

const char PhysicsSprite::kChipmunkFailed[] = "chipmunk failed a check";

// chipmunk checks the whole body after each change: the body must be sound before it, and the
// change runs under a recovery point all the same (a failed check leaves the body's space broken).
bool PhysicsSprite::moveBody(cpBody* body, cpVect position, cpFloat angle, bool turn) {
  if (!cpdomain::bodySound(body)) {
    _refusal = "The body's motion is not finite: it takes no change until it is mended";
    return false;
  }
  cpguard::Culprits culprits;
  cpSpace* space = cpBodyGetSpace(body);
  // The space is named as the culprit when the body belongs to one, since a failed check breaks
  // the space; a free body is named itself.
  culprits.add(space ? static_cast<void*>(space) : body);
  const bool ok = cpguard::contain(culprits, [&] {
    // Only one of the two values is applied, chosen by turn; the other argument is ignored.
    if (turn) cpBodySetAngle(body, angle);
    else cpBodySetPosition(body, position);
  });
  if (!ok) {
    log("PhysicsSprite: chipmunk failed a check: %s", cpguard::failure());
    _refusal = kChipmunkFailed;
  }
  return ok;
}

void PhysicsSprite::setPosition(const Vec2& position) {
  // Cleared first, so refusal() reports only this call's outcome.
  _refusal = nullptr;
  if (!cpdomain::admits(cpdomain::Value::Position, cpv(position.x, position.y))) {
    _refusal = cpdomain::refusal(cpdomain::Value::Position);
    return;
  }
  cpBody* body = getCPBody();
  // When moving the body fails, the sprite keeps its old position; with no live body the sprite
  // alone moves.
  if (body && !moveBody(body, cpv(position.x, position.y), 0, false)) return;
  Sprite::setPosition(position);
}

void PhysicsSprite::setRotation(float degrees) {
  _refusal = nullptr;
  if (!cpdomain::admits(cpdomain::Value::Angle, degrees)) {
    _refusal = cpdomain::refusal(cpdomain::Value::Angle);
    return;
  }
  cpBody* body = getCPBody();
  // Clockwise degrees become counter-clockwise radians: 90 becomes -pi/2. With the body's rotation
  // ignored, only the sprite turns.
  if (body && !_ignoreBodyRotation && !moveBody(body, cpvzero, -degrees / kDegrees, true)) return;
  Sprite::setRotation(degrees);
}

void PhysicsSprite::syncFromBody() {
  cpBody* body = getCPBody();
  if (!body) return;
  const cpVect p = cpBodyGetPosition(body);
  Sprite::setPosition(Vec2(static_cast<float>(p.x), static_cast<float>(p.y)));
  // The reverse of setRotation: a body angle of -pi/2 gives 90 degrees.
  if (!_ignoreBodyRotation) Sprite::setRotation(-static_cast<float>(cpBodyGetAngle(body)) * kDegrees);
}

void PhysicsSprite::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  // Syncing before drawing makes each frame show the body's current pose.
  syncFromBody();
  Sprite::visit(renderer, parentTransform, parentFlags);
}

PhysicsDebugNode* PhysicsDebugNode::create(cpSpace* space) {
  // Allocation failure gives null; the space is not checked here, and a null or dead one later
  // draws nothing.
  auto* node = new (std::nothrow) PhysicsDebugNode();
  if (!node) return nullptr;
  node->_space = space;
  node->autorelease();
  return node;
}

cpSpace* PhysicsDebugNode::getSpace() const { return alive(_space, PhysicsHandleKind::Space) ? _space : nullptr; }

void PhysicsDebugNode::drawSpace() {
  // Clearing before the liveness check means a freed space leaves the node empty rather than
  // showing stale shapes.
  clear();
  cpSpace* space = getSpace();
  if (!space) return;
  cpguard::Culprits culprits;
  culprits.add(space);
  const bool drawn = cpguard::contain(culprits, [&] { cpSpaceEachShape(
      space,
      [](cpShape* shape, void* data) {
        auto* self = static_cast<PhysicsDebugNode*>(data);
        const Color4F fill(1.0f, 0.0f, 0.0f, 0.5f);
        const Color4F line(0.0f, 0.0f, 1.0f, 1.0f);
        cpBody* body = cpShapeGetBody(shape);
        // The shape's class type picks the drawing; shapes of any other type are skipped.
        switch (shape->klass->type) {
          case CP_CIRCLE_SHAPE: {
            const cpVect c = cpBodyLocalToWorld(body, cpCircleShapeGetOffset(shape));
            const float r = static_cast<float>(cpCircleShapeGetRadius(shape));
            const Vec2 centre(static_cast<float>(c.x), static_cast<float>(c.y));
            self->drawDot(centre, r, fill);
            const cpVect rot = cpBodyGetRotation(body);
            // A radius line along the body's rotation vector shows the circle's angle.
            self->drawSegment(centre, Vec2(centre.x + r * static_cast<float>(rot.x), centre.y + r * static_cast<float>(rot.y)), 1.0f, line);
            break;
          }
          case CP_SEGMENT_SHAPE: {
            const cpVect a = cpBodyLocalToWorld(body, cpSegmentShapeGetA(shape));
            const cpVect b = cpBodyLocalToWorld(body, cpSegmentShapeGetB(shape));
            // Thin segments are drawn at least one unit wide, so a zero radius still shows.
            const float r = std::max(1.0f, static_cast<float>(cpSegmentShapeGetRadius(shape)));
            self->drawSegment(Vec2(static_cast<float>(a.x), static_cast<float>(a.y)),
                              Vec2(static_cast<float>(b.x), static_cast<float>(b.y)), r, line);
            break;
          }
          case CP_POLY_SHAPE: {
            std::vector<Vec2>& verts = self->_verts;
            verts.clear();
            const int count = cpPolyShapeGetCount(shape);
            for (int i = 0; i < count; ++i) {
              const cpVect v = cpBodyLocalToWorld(body, cpPolyShapeGetVert(shape, i));
              verts.emplace_back(static_cast<float>(v.x), static_cast<float>(v.y));
            }
            // The vertex count is passed as read, matching the vector just filled.
            self->drawPolygon(verts.data(), count, fill, 1.0f, line);
            break;
          }
          default:
            break;
        }
      },
      this); });
  // Shapes drawn before a failed check stay in the node.
  if (!drawn) log("PhysicsDebugNode: chipmunk failed a check: %s", cpguard::failure());
}

void PhysicsDebugNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  drawSpace();
  DrawNode::draw(renderer, transform, flags);
}

}  // namespace extension
}  // namespace engine2d
