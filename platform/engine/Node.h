#pragma once
// The node tree: parent and retained children, running state and the life-cycle notifications
// (also sent to the installed script host), schedules and listeners tied to the node, user
// object and components.
#include <functional>
#include <string>
#include <vector>

#include "engine/Math3D.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/Types.h"

namespace engine2d {

class Action;
class ActionManager;
class Component;
class EventDispatcher;
class GLProgram;
class GLProgramState;
class Renderer;

class Node : public Ref {
 public:
  static constexpr int INVALID_TAG = -1;

  static Node* create();
  virtual bool init() { return true; }

  // Children. Adding a null child, the node itself or a child that already has a parent is
  // refused. A child added to a running node enters at once.
  virtual void addChild(Node* child);
  virtual void addChild(Node* child, int localZOrder);
  virtual void addChild(Node* child, int localZOrder, int tag);
  virtual void addChild(Node* child, int localZOrder, const std::string& name);
  virtual void removeChild(Node* child, bool cleanup = true);
  virtual void removeChildByTag(int tag, bool cleanup = true);
  virtual void removeChildByName(const std::string& name, bool cleanup = true);
  virtual void removeAllChildren() { removeAllChildrenWithCleanup(true); }
  virtual void removeAllChildrenWithCleanup(bool cleanup);
  virtual void removeFromParent() { removeFromParentAndCleanup(true); }
  virtual void removeFromParentAndCleanup(bool cleanup);
  const std::vector<Node*>& getChildren() const { return _children; }
  std::size_t getChildrenCount() const { return _children.size(); }
  Node* getChildByTag(int tag) const;
  Node* getChildByName(const std::string& name) const;
  Node* getParent() const { return _parent; }
  virtual void setParent(Node* parent) { _parent = parent; }
  // Children in draw order: local z order, then order of addition.
  void sortAllChildren();
  void reorderChild(Node* child, int localZOrder);

  // Life cycle. While the script host's engine flag is clear, each first tells the host; when
  // the host answers that its own handler ran (and did the engine's part itself), the engine's
  // part is skipped.
  virtual void onEnter();
  virtual void onEnterTransitionDidFinish();
  virtual void onExitTransitionDidStart();
  virtual void onExit();
  // Stops the node's schedules, tells the host, and cleans the children up.
  virtual void cleanup();
  bool isRunning() const { return _running; }

  // Schedules and listeners of this node.
  virtual void setScheduler(Scheduler* scheduler);
  Scheduler* getScheduler() const { return _scheduler; }
  virtual void setEventDispatcher(EventDispatcher* dispatcher);
  EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
  // Pauses or resumes this node's schedules and scene-graph listeners.
  virtual void pause();
  virtual void resume();
  virtual void update(float delta);
  void scheduleUpdate() { scheduleUpdateWithPriority(0); }
  void scheduleUpdateWithPriority(int priority);
  void unscheduleUpdate();
  void schedule(ScheduleSelector selector, float interval, unsigned int repeat, float delay);
  void schedule(ScheduleSelector selector, float interval) { schedule(selector, interval, kRepeatForever, 0.f); }
  void schedule(ScheduleSelector selector) { schedule(selector, 0.f, kRepeatForever, 0.f); }
  void scheduleOnce(ScheduleSelector selector, float delay) { schedule(selector, 0.f, 0, delay); }
  void unschedule(ScheduleSelector selector);
  void schedule(const std::function<void(float)>& callback, float interval, unsigned int repeat,
                float delay, const std::string& key);
  void schedule(const std::function<void(float)>& callback, float interval, const std::string& key) {
    schedule(callback, interval, kRepeatForever, 0.f, key);
  }
  void schedule(const std::function<void(float)>& callback, const std::string& key) {
    schedule(callback, 0.f, kRepeatForever, 0.f, key);
  }
  void scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key) {
    schedule(callback, 0.f, 0, delay, key);
  }
  void unschedule(const std::string& key);
  bool isScheduled(ScheduleSelector selector) const;
  bool isScheduled(const std::string& key) const;
  void unscheduleAllCallbacks();

  // Actions, run by the action manager (the director's): paused while the node is not running
  // or is paused, stopped by clean-up.
  virtual void setActionManager(ActionManager* actionManager);
  ActionManager* getActionManager() const { return _actionManager; }
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  Action* getActionByTag(int tag);
  ssize_t getNumberOfRunningActions() const;

  // Plain properties.
  virtual void setPosition(const Vec2& position) { _position = position; }
  void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
  const Vec2& getPosition() const { return _position; }
  virtual void setContentSize(const Size& size) { _contentSize = size; }
  const Size& getContentSize() const { return _contentSize; }
  virtual void setAnchorPoint(const Vec2& anchor) { _anchorPoint = anchor; }
  const Vec2& getAnchorPoint() const { return _anchorPoint; }
  void setIgnoreAnchorPointForPosition(bool ignore) { _ignoreAnchorPointForPosition = ignore; }
  bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }
  virtual void setScale(float scale) { _scaleX = _scaleY = scale; }
  void setScale(float scaleX, float scaleY) { _scaleX = scaleX; _scaleY = scaleY; }
  float getScale() const { return _scaleX; }
  void setPositionX(float x) { setPosition(Vec2(x, _position.y)); }
  void setPositionY(float y) { setPosition(Vec2(_position.x, y)); }
  float getPositionX() const { return _position.x; }
  float getPositionY() const { return _position.y; }
  virtual void setOpacity(uint8_t opacity) { _opacity = opacity; }
  uint8_t getOpacity() const { return _opacity; }
  virtual void setColor(const Color3B& color) { _color = color; }
  const Color3B& getColor() const { return _color; }
  void setScaleX(float scale) { _scaleX = scale; }
  void setScaleY(float scale) { _scaleY = scale; }
  float getScaleX() const { return _scaleX; }
  float getScaleY() const { return _scaleY; }
  virtual void setRotation(float degrees) { _rotation = degrees; }
  float getRotation() const { return _rotation; }
  virtual void setVisible(bool visible) { _visible = visible; }
  bool isVisible() const { return _visible; }
  virtual void setLocalZOrder(int z);
  int getLocalZOrder() const { return _localZOrder; }
  void setTag(int tag) { _tag = tag; }
  int getTag() const { return _tag; }
  void setName(const std::string& name) { _name = name; }
  const std::string& getName() const { return _name; }
  void setUserData(void* data) { _userData = data; }
  void* getUserData() const { return _userData; }
  // The node retains its user object.
  void setUserObject(Ref* object);
  Ref* getUserObject() const { return _userObject; }

  // Drawing. visit() skips an invisible node with its children; otherwise it computes the
  // node's transform (parent's times position, rotation, skew, scale about the anchor point),
  // puts it on the director's model-view stack, visits the children of negative local z,
  // draws the node, then visits the other children, in draw order.
  virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
  // Visits with the director's renderer and current model-view matrix as the parent's
  // transform (for drawing into a render texture between its begin and end).
  void visit();
  // Adds the node's own render commands; a plain node has none.
  virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
  // Degrees; positive skew X leans the top to the right.
  virtual void setSkewX(float degrees) { _skewX = degrees; }
  virtual void setSkewY(float degrees) { _skewY = degrees; }
  float getSkewX() const { return _skewX; }
  float getSkewY() const { return _skewY; }
  // Commands are run in order of global z; equal values keep the visit order.
  virtual void setGlobalZOrder(float z) { _globalZOrder = z; }
  float getGlobalZOrder() const { return _globalZOrder; }
  // The node's transform in its parent's space, with any additional transform after it.
  Mat4 getNodeToParentTransform() const;
  Mat4 getNodeToWorldTransform() const;
  void setAdditionalTransform(const Mat4* additional);
  void setAdditionalTransform(const AffineTransform& additional);
  // The model-view matrix of the node's last visit.
  const Mat4& getModelViewTransform() const { return _modelViewTransform; }
  // The program and uniform values the node draws with (retained); the drawing kinds set a
  // built-in one when they are made.
  virtual void setGLProgramState(GLProgramState* state);
  GLProgramState* getGLProgramState() const { return _glProgramState; }
  // A fresh state for the program.
  virtual void setGLProgram(GLProgram* program);
  GLProgram* getGLProgram() const;

  // Geometry: translation and scale (rotation is not applied).
  Rect getBoundingBox() const;
  Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
  Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
  Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
  Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
  Vec2 convertTouchToNodeSpace(class Touch* touch) const;

  // Components: named, retained; the node's update drives them.
  bool addComponent(Component* component);
  Component* getComponent(const std::string& name) const;
  bool removeComponent(const std::string& name);
  bool removeComponent(Component* component);
  void removeAllComponents();

 protected:
  Node();
  ~Node() override;
  // A child has just left the children (still alive): members that point at it let go here.
  virtual void onChildRemoved(Node* child) { (void)child; }

  Node* _parent = nullptr;
  std::vector<Node*> _children;
  int _localZOrder = 0;
  unsigned int _orderOfArrival = 0;
  bool _reorderChildDirty = false;
  int _tag = INVALID_TAG;
  std::string _name;
  bool _running = false;
  bool _isTransitionFinished = false;
  Vec2 _position;
  Size _contentSize;
  Vec2 _anchorPoint;
  bool _ignoreAnchorPointForPosition = false;
  float _scaleX = 1.f, _scaleY = 1.f;
  float _rotation = 0.f;
  bool _visible = true;
  uint8_t _opacity = 255;
  Color3B _color{255, 255, 255};
  void* _userData = nullptr;
  Ref* _userObject = nullptr;
  Scheduler* _scheduler = nullptr;
  EventDispatcher* _eventDispatcher = nullptr;
  ActionManager* _actionManager = nullptr;
  std::vector<Component*> _components;
  float _skewX = 0.f, _skewY = 0.f;
  float _globalZOrder = 0.f;
  bool _useAdditionalTransform = false;
  Mat4 _additionalTransform;
  Mat4 _modelViewTransform;
  GLProgramState* _glProgramState = nullptr;

 private:
  void addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
  void detachChild(std::size_t index, bool cleanup);
  // Position of this node's origin in its parent's space (anchor applied).
  Vec2 originInParent() const;
};

class Scene : public Node {
 public:
  static Scene* create();
  bool init() override;

 protected:
  Scene();
};

class Layer : public Node {
 public:
  static Layer* create();
  bool init() override;

 protected:
  Layer();
};

class Component : public Ref {
 public:
  static Component* create();
  virtual bool init() { return true; }

  const std::string& getName() const { return _name; }
  void setName(const std::string& name) { _name = name; }
  Node* getOwner() const { return _owner; }
  void setOwner(Node* owner) { _owner = owner; }
  bool isEnabled() const { return _enabled; }
  virtual void setEnabled(bool enabled) { _enabled = enabled; }

  // These tell the script host first, as the node's do.
  virtual void onEnter();
  virtual void onExit();
  virtual void update(float delta);
  virtual void onAdd() {}
  virtual void onRemove() {}

 protected:
  Component() = default;
  std::string _name;
  Node* _owner = nullptr;
  bool _enabled = true;
};

}  // namespace engine2d
