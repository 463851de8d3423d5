#pragma once
// Engine nodes over chipmunk: a sprite that follows a body's position and angle every frame, and
// a draw node that draws the shapes of a space. Neither owns its chipmunk object: before each use
// they ask the handle check whether the object is still alive, so one freed meanwhile is never
// reached.
#include <vector>

#include <chipmunk/chipmunk.h>

#include "engine/renderer/DrawNode.h"
#include "engine/renderer/Sprite.h"

namespace engine2d {
namespace extension {

enum class PhysicsHandleKind { Body, Space };
// True when the handle is a live chipmunk object of that kind. Without a check every handle is
// taken as alive.
using PhysicsHandleCheck = bool (*)(void* handle, PhysicsHandleKind kind);
void setPhysicsHandleCheck(PhysicsHandleCheck check);

class PhysicsSprite : public Sprite {
 public:
  static PhysicsSprite* create();
  static PhysicsSprite* create(const std::string& filename);
  static PhysicsSprite* create(const std::string& filename, const Rect& rect);
  static PhysicsSprite* createWithSpriteFrame(SpriteFrame* frame);
  static PhysicsSprite* createWithSpriteFrameName(const std::string& name);

  cpBody* getCPBody() const;  // null when none is set or it has been freed
  void setCPBody(cpBody* body);
  bool isIgnoreBodyRotation() const { return _ignoreBodyRotation; }
  void setIgnoreBodyRotation(bool ignore) { _ignoreBodyRotation = ignore; }
  // Its transform comes from the body, which may move at any time.
  virtual bool isDirty() const { return true; }

  // With a body, the position and rotation are the body's: setting them moves the body. A value
  // that is not finite (chipmunk would stop on it at once, or in the next step) changes nothing,
  // nor does any value while the body's own motion is not finite; refusal() says why until the
  // next setter call, and kChipmunkFailed when chipmunk failed a check moving the body (its space
  // is broken then).
  void setPosition(const Vec2& position) override;
  void setRotation(float degrees) override;
  const char* refusal() const { return _refusal; }
  static const char kChipmunkFailed[];
  // Takes the body's position and angle (degrees clockwise from the body's counter-clockwise
  // radians).
  void syncFromBody();
  void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

 protected:
  PhysicsSprite() = default;

 private:
  bool moveBody(cpBody* body, cpVect position, cpFloat angle, bool turn);
  cpBody* _body = nullptr;
  bool _ignoreBodyRotation = false;
  const char* _refusal = nullptr;
};

class PhysicsDebugNode : public DrawNode {
 public:
  static PhysicsDebugNode* create(cpSpace* space);
  cpSpace* getSpace() const;  // null when none is set or it has been freed
  void setSpace(cpSpace* space) { _space = space; }
  // Redraws the space's shapes (circles, segments, polygons), then draws as a draw node.
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
  void drawSpace();

 protected:
  PhysicsDebugNode() = default;

 private:
  // The vertices of the polygon being drawn: a member, so nothing with a destructor lives in the
  // drawing callback that chipmunk calls.
  std::vector<Vec2> _verts;
  cpSpace* _space = nullptr;
};

}  // namespace extension
}  // namespace engine2d
