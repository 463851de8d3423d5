/*
 * Implements the scene-graph node: a retained list of children ordered by z and arrival, the
 * enter, exit and cleanup life cycle, scheduling, actions, components, transforms between node,
 * parent and world space, and drawing. A node retains the Director's scheduler, event dispatcher
 * and action manager at construction and removes its entries from all three when destroyed.
 * Children are retained while in _children and are reported to the parent through onChildRemoved
 * when they leave. Life-cycle steps and drawing walk retained snapshots, since script handlers,
 * components and draw code may add, remove or free nodes on the way. Scene and Layer are
 * window-sized nodes whose position ignores the anchor.
 */
#include "engine/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/ActionManager.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Log.h"
#include "engine/ScriptEngine.h"
#include "engine/Touch.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace engine2d {
namespace {
// Stamped on each child when it is added or reordered; it breaks z-order ties, so children of
// equal z keep the order they arrived in.
unsigned int g_orderOfArrival = 0;

// Calls `action` on each child present when the walk starts and still a child when reached, so
// handlers may add or remove children on the way.
void forEachChild(Node* parent, const std::vector<Node*>& children, void (Node::*action)()) {
  // A copy, since handlers may change the children mid-walk; each entry is retained so a removed
  // child is not freed before the walk reaches it.
  std::vector<Node*> snapshot(children);
  for (Node* child : snapshot) child->retain();
  for (Node* child : snapshot)
    if (child->getParent() == parent) (child->*action)();
  for (Node* child : snapshot) child->release();
}
}  // namespace

Node::Node() {
  // A node can only be built once the Director exists; each service is retained here and released
  // in the destructor.
  Director* director = Director::getInstance();
  _scheduler = director->getScheduler();
  _scheduler->retain();
  _eventDispatcher = director->getEventDispatcher();
  _eventDispatcher->retain();
  _actionManager = director->getActionManager();
  _actionManager->retain();
}

Node::~Node() {
  // Children are released without exit or cleanup; only their parent link is cut, so they do not
  // point at this freed node.
  for (Node* child : _children) {
    child->_parent = nullptr;
    child->release();
  }
  _children.clear();
  removeAllComponents();
  if (_userObject) _userObject->release();
  if (_glProgramState) _glProgramState->release();
  // A node freed without clean-up must not leave the scheduler or dispatcher pointing at it.
  _scheduler->unscheduleAllForTarget(this);
  _eventDispatcher->removeEventListenersForTarget(this);
  _actionManager->removeAllActionsFromTarget(this);
  _scheduler->release();
  _eventDispatcher->release();
  _actionManager->release();
}

Node* Node::create() {
  Node* node = new Node();
  if (!node->init()) {
    delete node;
    return nullptr;
  }
  node->autorelease();
  return node;
}

// Keeps the child's own z order when none is given; a null child still reaches the checks in
// addChildHelper.
void Node::addChild(Node* child) { addChild(child, child ? child->_localZOrder : 0); }

void Node::addChild(Node* child, int localZOrder) {
  addChildHelper(child, localZOrder, INVALID_TAG, std::string(), false);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
  addChildHelper(child, localZOrder, tag, std::string(), true);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
  addChildHelper(child, localZOrder, INVALID_TAG, name, false);
  // The name is set only if the child was really added, since addChildHelper does not use it.
  if (child && child->_parent == this) child->_name = name;
}

void Node::addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag) {
  (void)name;
  // Each refusal is logged and leaves both nodes unchanged.
  if (!child || child == this) {
    log("Node::addChild: invalid child");
    return;
  }
  if (child->_parent) {
    log("Node::addChild: the child already has a parent");
    return;
  }
  // Walks up from this node: adding one of its ancestors would form a cycle in the tree.
  for (Node* up = _parent; up; up = up->_parent) {
    if (up == child) {
      log("Node::addChild: a node cannot become its own descendant");
      return;
    }
  }
  // Entering runs script handlers, which may drop the last other reference to either node.
  KeepAlive self(this);
  KeepAlive keepChild(child);
  // The parent's own reference, released when the child is detached or when this node is
  // destroyed.
  child->retain();
  _children.push_back(child);
  child->_localZOrder = localZOrder;
  // Pre-increment, so the first stamp is 1; reorderChild restamps too, moving the child behind
  // others of the same z.
  child->_orderOfArrival = ++g_orderOfArrival;
  // Sorting is put off until the next visit.
  _reorderChildDirty = true;
  if (setTag) child->_tag = tag;
  child->setParent(this);
  // A child added to a running node enters at once, and also finishes its transition if this node
  // already has.
  if (_running) {
    child->onEnter();
    if (_isTransitionFinished) child->onEnterTransitionDidFinish();
  }
}

void Node::detachChild(std::size_t index, bool cleanup) {
  Node* child = _children[index];
  // The handlers below may remove either node elsewhere and so drop its last other reference.
  KeepAlive self(this);
  KeepAlive keepChild(child);
  // Exit runs only for a running node, before the child leaves _children, so its handlers still
  // see it attached.
  if (_running) {
    child->onExitTransitionDidStart();
    child->onExit();
  }
  // Cleanup stops the child's actions and schedules; without it a detached child keeps them for a
  // later re-add.
  if (cleanup) child->cleanup();
  // The handlers above may have rearranged the children: find the child again.
  auto it = std::find(_children.begin(), _children.end(), child);
  // A handler already removed the child, so nothing is left to do here.
  if (it == _children.end()) return;
  // Unlink, erase, notify, then release last, so onChildRemoved still gets a live child.
  child->setParent(nullptr);
  _children.erase(it);
  onChildRemoved(child);
  child->release();
}

void Node::removeChild(Node* child, bool cleanup) {
  if (!child) return;
  auto it = std::find(_children.begin(), _children.end(), child);
  if (it != _children.end()) detachChild(static_cast<std::size_t>(it - _children.begin()), cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) {
  // INVALID_TAG is rejected rather than matched against untagged children.
  if (tag == INVALID_TAG) return;
  removeChild(getChildByTag(tag), cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
  if (name.empty()) return;
  removeChild(getChildByName(name), cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
  KeepAlive self(this);
  // A retained copy, since removing one child can run handlers that remove others.
  std::vector<Node*> children(_children);
  for (Node* child : children) child->retain();
  for (Node* child : children) removeChild(child, cleanup);
  for (Node* child : children) child->release();
}

void Node::removeFromParentAndCleanup(bool cleanup) {
  if (_parent) _parent->removeChild(this, cleanup);
}

Node* Node::getChildByTag(int tag) const {
  // Returns the first match in the current order; tags need not be unique.
  for (Node* child : _children)
    if (child->_tag == tag) return child;
  return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
  for (Node* child : _children)
    if (child->_name == name) return child;
  return nullptr;
}

void Node::sortAllChildren() {
  if (!_reorderChildDirty) return;
  // Orders by z, then by arrival stamp: z 0 with stamp 7 comes before z 0 with stamp 9, and z -1
  // before both.
  std::stable_sort(_children.begin(), _children.end(), [](Node* a, Node* b) {
    return a->_localZOrder < b->_localZOrder ||
           (a->_localZOrder == b->_localZOrder && a->_orderOfArrival < b->_orderOfArrival);
  });
  _reorderChildDirty = false;
}

void Node::reorderChild(Node* child, int localZOrder) {
  if (!child || child->_parent != this) return;
  child->_localZOrder = localZOrder;
  child->_orderOfArrival = ++g_orderOfArrival;
  _reorderChildDirty = true;
}

void Node::setLocalZOrder(int z) {
  // Inside a parent the change goes through reorderChild, so the parent re-sorts; without a parent
  // only the value changes.
  if (_parent) _parent->reorderChild(this, z);
  else _localZOrder = z;
}

// Each life-cycle step tells the script host first, whose handler may remove this node and drop
// its last reference: the node is held until the step ends.
void Node::onEnter() {
  KeepAlive self(this);
  // A script that handles the event ends the step: components, children and the running flag stay
  // as they were.
  if (ScriptEngineManager::sendNodeEventToScript(this, kNodeOnEnter)) return;
  _isTransitionFinished = false;
  std::vector<Component*> components(_components);
  for (Component* component : components) component->onEnter();
  forEachChild(this, _children, &Node::onEnter);
  // Running is set after the children enter; resume then restarts schedules, actions and listeners
  // that exit paused or that were added while stopped.
  _running = true;
  resume();
}

void Node::onEnterTransitionDidFinish() {
  KeepAlive self(this);
  if (ScriptEngineManager::sendNodeEventToScript(this, kNodeOnEnterTransitionDidFinish)) return;
  _isTransitionFinished = true;
  forEachChild(this, _children, &Node::onEnterTransitionDidFinish);
}

void Node::onExitTransitionDidStart() {
  KeepAlive self(this);
  if (ScriptEngineManager::sendNodeEventToScript(this, kNodeOnExitTransitionDidStart)) return;
  forEachChild(this, _children, &Node::onExitTransitionDidStart);
}

void Node::onExit() {
  KeepAlive self(this);
  if (ScriptEngineManager::sendNodeEventToScript(this, kNodeOnExit)) return;
  // Exit runs roughly the reverse of enter: pause first, then children, then components.
  pause();
  _running = false;
  forEachChild(this, _children, &Node::onExit);
  std::vector<Component*> components(_components);
  for (Component* component : components) component->onExit();
}

void Node::cleanup() {
  // Stopping the actions releases the action manager's hold on this node, maybe the last one.
  KeepAlive self(this);
  // Unlike the other steps, the script's result does not stop cleanup.
  ScriptEngineManager::sendNodeEventToScript(this, kNodeOnCleanup);
  stopAllActions();
  unscheduleAllCallbacks();
  forEachChild(this, _children, &Node::cleanup);
}

void Node::setScheduler(Scheduler* scheduler) {
  if (!scheduler || scheduler == _scheduler) return;
  // Callbacks on the old scheduler are dropped, not moved; the new one is retained before the old
  // one is released.
  _scheduler->unscheduleAllForTarget(this);
  scheduler->retain();
  _scheduler->release();
  _scheduler = scheduler;
}

void Node::setEventDispatcher(EventDispatcher* dispatcher) {
  if (!dispatcher || dispatcher == _eventDispatcher) return;
  // Listeners registered with the old dispatcher are removed, not carried over.
  _eventDispatcher->removeEventListenersForTarget(this);
  dispatcher->retain();
  _eventDispatcher->release();
  _eventDispatcher = dispatcher;
}

void Node::pause() {
  _scheduler->pauseTarget(this);
  _actionManager->pauseTarget(this);
  _eventDispatcher->pauseEventListenersForTarget(this);
}

void Node::resume() {
  _scheduler->resumeTarget(this);
  _actionManager->resumeTarget(this);
  _eventDispatcher->resumeEventListenersForTarget(this);
}

void Node::setActionManager(ActionManager* actionManager) {
  if (!actionManager || actionManager == _actionManager) return;
  KeepAlive self(this);
  // Actions on the old manager are stopped, not moved, and the node is held while that drops the
  // manager's hold on it.
  stopAllActions();
  actionManager->retain();
  _actionManager->release();
  _actionManager = actionManager;
}

Action* Node::runAction(Action* action) {
  if (!action) return nullptr;
  // Actions added to a node that is not running start paused and resume on enter.
  _actionManager->addAction(action, this, !_running);
  return action;
}

void Node::stopAllActions() { _actionManager->removeAllActionsFromTarget(this); }
void Node::stopAction(Action* action) { _actionManager->removeAction(action); }
void Node::stopActionByTag(int tag) { _actionManager->removeActionByTag(tag, this); }
Action* Node::getActionByTag(int tag) { return _actionManager->getActionByTag(tag, this); }
ssize_t Node::getNumberOfRunningActions() const {
  return static_cast<ssize_t>(_actionManager->getNumberOfRunningActionsInTarget(this));
}

void Node::update(float delta) {
  if (_components.empty()) return;
  KeepAlive self(this);
  std::vector<Component*> components(_components);
  for (Component* component : components) component->retain();
  for (Component* component : components)
    if (component->getOwner() == this && component->isEnabled()) component->update(delta);
  for (Component* component : components) component->release();
}

void Node::scheduleUpdateWithPriority(int priority) {
  // The lambda captures this; the destructor unschedules all of the node's callbacks before it is
  // freed.
  _scheduler->schedulePerFrame([this](float dt) { update(dt); }, this, priority, !_running);
}

void Node::unscheduleUpdate() { _scheduler->unscheduleUpdate(this); }

void Node::schedule(ScheduleSelector selector, float interval, unsigned int repeat, float delay) {
  _scheduler->schedule(selector, this, interval, repeat, delay, !_running);
}

void Node::unschedule(ScheduleSelector selector) { _scheduler->unschedule(selector, this); }

void Node::schedule(const std::function<void(float)>& callback, float interval, unsigned int repeat,
                    float delay, const std::string& key) {
  _scheduler->schedule(callback, this, interval, repeat, delay, !_running, key);
}

void Node::unschedule(const std::string& key) { _scheduler->unschedule(key, this); }

bool Node::isScheduled(ScheduleSelector selector) const {
  return _scheduler->isScheduled(selector, const_cast<Node*>(this));
}

bool Node::isScheduled(const std::string& key) const {
  return _scheduler->isScheduled(key, const_cast<Node*>(this));
}

void Node::unscheduleAllCallbacks() { _scheduler->unscheduleAllForTarget(this); }

void Node::setUserObject(Ref* object) {
  // Retains the new object before releasing the old, so setting the same object again does not
  // free it.
  if (object) object->retain();
  if (_userObject) _userObject->release();
  _userObject = object;
}

Vec2 Node::originInParent() const {
  Vec2 origin = _position;
  // With the anchor ignored, the position already is the lower-left corner; otherwise the scaled
  // anchor offset is subtracted: position (100, 50), anchor (0.5, 0.5), size 40×20 and scale 2
  // give (60, 30).
  if (!_ignoreAnchorPointForPosition) {
    origin.x -= _anchorPoint.x * _contentSize.width * _scaleX;
    origin.y -= _anchorPoint.y * _contentSize.height * _scaleY;
  }
  return origin;
}

Mat4 Node::getNodeToParentTransform() const {
  const Vec2 anchor(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height);
  float x = _position.x, y = _position.y;
  // Shifting by the anchor makes the translation below put the lower-left corner, not the anchor,
  // on the position.
  if (_ignoreAnchorPointForPosition) {
    x += anchor.x;
    y += anchor.y;
  }
  // Rotation is clockwise in degrees; skew leans the axes.
  const float radians = -_rotation * 3.14159265358979f / 180.f;
  const float c = std::cos(radians), s = std::sin(radians);
  const float tx = std::tan(_skewX * 3.14159265358979f / 180.f);
  const float ty = std::tan(_skewY * 3.14159265358979f / 180.f);
  // Linear part L = R * K * S, with K = [1 tx; ty 1] (columns: x axis, y axis).
  const float k00 = _scaleX, k10 = ty * _scaleX, k01 = tx * _scaleY, k11 = _scaleY;
  // Columns of L: with no skew, scale (2, 3) and rotation 90, c is about 0 and s about -1, giving
  // a 0, b -2, cc 3, d 0, so the x axis turns clockwise onto -y.
  const float a = c * k00 - s * k10, b = s * k00 + c * k10;
  const float cc = c * k01 - s * k11, d = s * k01 + c * k11;
  Mat4 m;
  m.m[0] = a;
  m.m[1] = b;
  m.m[4] = cc;
  m.m[5] = d;
  // Translation moves the anchor point onto the position.
  m.m[12] = x - (a * anchor.x + cc * anchor.y);
  m.m[13] = y - (b * anchor.x + d * anchor.y);
  // Multiplied on the right, so the additional transform acts in the node's own space before the
  // rest.
  if (_useAdditionalTransform) m = m * _additionalTransform;
  return m;
}

Mat4 Node::getNodeToWorldTransform() const {
  Mat4 m = getNodeToParentTransform();
  // Parents multiply on the left from the nearest up, so the root's transform is applied last.
  for (const Node* up = _parent; up; up = up->_parent) m = up->getNodeToParentTransform() * m;
  return m;
}

void Node::setAdditionalTransform(const Mat4* additional) {
  // A null matrix turns the additional transform off.
  _useAdditionalTransform = additional != nullptr;
  _additionalTransform = additional ? *additional : Mat4();
}

void Node::setAdditionalTransform(const AffineTransform& t) {
  Mat4 m;
  // The affine a, b, c and d fill the upper-left 2×2 block in column-major order, and tx and ty
  // the translation column.
  m.m[0] = t.a;
  m.m[1] = t.b;
  m.m[4] = t.c;
  m.m[5] = t.d;
  m.m[12] = t.tx;
  m.m[13] = t.ty;
  setAdditionalTransform(&m);
}

void Node::draw(Renderer*, const Mat4&, uint32_t) {}

void Node::setGLProgramState(GLProgramState* state) {
  // Returns early on the same state, so the release below cannot free the state being set.
  if (state == _glProgramState) return;
  if (state) state->retain();
  if (_glProgramState) _glProgramState->release();
  _glProgramState = state;
}

void Node::setGLProgram(GLProgram* program) {
  if (!program) return;
  // A state that already uses this program is kept rather than replaced.
  if (_glProgramState && _glProgramState->getGLProgram() == program) return;
  setGLProgramState(GLProgramState::create(program));
}

GLProgram* Node::getGLProgram() const { return _glProgramState ? _glProgramState->getGLProgram() : nullptr; }

void Node::visit() {
  Director* director = Director::getInstance();
  visit(director->getRenderer(), director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW), 0);
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  // A hidden node draws neither itself nor any child.
  if (!_visible || !renderer) return;
  // Draw code may remove this node from its parent.
  KeepAlive self(this);
  _modelViewTransform = parentTransform * getNodeToParentTransform();
  Director* director = Director::getInstance();
  // The director's model-view stack holds this node's matrix while it and its children draw, and
  // is popped at the end.
  director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
  director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
  sortAllChildren();
  // Draw code may add or remove children; walk a retained copy.
  std::vector<Node*> children(_children);
  for (Node* child : children) child->retain();
  std::size_t i = 0;
  // The children are sorted, so those with negative z come first and draw behind this node, and
  // the rest draw after it.
  for (; i < children.size() && children[i]->_localZOrder < 0; ++i)
    if (children[i]->_parent == this) children[i]->visit(renderer, _modelViewTransform, parentFlags);
  draw(renderer, _modelViewTransform, parentFlags);
  for (; i < children.size(); ++i)
    if (children[i]->_parent == this) children[i]->visit(renderer, _modelViewTransform, parentFlags);
  for (Node* child : children) child->release();
  director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

Rect Node::getBoundingBox() const {
  const Vec2 origin = originInParent();
  // Unlike the full transform, this ignores rotation and skew: an axis-aligned box from the origin
  // and the scaled size.
  return Rect(origin.x, origin.y, _contentSize.width * _scaleX, _contentSize.height * _scaleY);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
  // Through every node's full transform up the chain: position, anchor, scale, rotation, skew
  // and any additional transform.
  const Vec3 p = getNodeToWorldTransform().transformPoint(Vec3(nodePoint.x, nodePoint.y, 0.f));
  return Vec2(p.x, p.y);
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
  Mat4 worldToNode = getNodeToWorldTransform();
  // inverse() inverts in place and returns false when the matrix has no inverse.
  if (worldToNode.inverse()) {
    const Vec3 p = worldToNode.transformPoint(Vec3(worldPoint.x, worldPoint.y, 0.f));
    return Vec2(p.x, p.y);
  }
  // A node scaled to nothing: undo the offsets only, as if its zero scales were 1.
  Vec2 p = _parent ? _parent->convertToNodeSpace(worldPoint) : worldPoint;
  const Vec2 origin = originInParent();
  // Scales (2, 0) with origin (60, 30) map the parent point (80, 50) to (10, 20), the zero scale
  // counting as 1.
  const float sx = _scaleX != 0.f ? _scaleX : 1.f;
  const float sy = _scaleY != 0.f ? _scaleY : 1.f;
  return Vec2((p.x - origin.x) / sx, (p.y - origin.y) / sy);
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const {
  // The AR variants measure from the anchor: anchor (0.5, 0.5) on a 40×20 node turns node point
  // (0, 0) into (20, 10) before converting.
  const Vec2 anchorInPoints(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height);
  return convertToWorldSpace(nodePoint + anchorInPoints);
}

Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const {
  const Vec2 anchorInPoints(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height);
  return convertToNodeSpace(worldPoint) - anchorInPoints;
}

Vec2 Node::convertTouchToNodeSpace(Touch* touch) const {
  // A null touch gives the origin.
  return touch ? convertToNodeSpace(touch->getLocation()) : Vec2::ZERO;
}

bool Node::addComponent(Component* component) {
  // A component already owned by any node, this one included, is refused.
  if (!component || component->getOwner()) return false;
  // Unnamed components may repeat; a named one must be unique in this node.
  if (!component->getName().empty() && getComponent(component->getName())) {
    log("Node::addComponent: a component named %s already exists", component->getName().c_str());
    return false;
  }
  component->retain();
  _components.push_back(component);
  component->setOwner(this);
  component->onAdd();
  // Components are updated every frame through the node's own update.
  if (_components.size() == 1) scheduleUpdate();
  // A component added to a running node enters at once, after onAdd.
  if (_running) component->onEnter();
  return true;
}

Component* Node::getComponent(const std::string& name) const {
  for (Component* component : _components)
    if (component->getName() == name) return component;
  return nullptr;
}

bool Node::removeComponent(const std::string& name) {
  if (name.empty()) return false;
  return removeComponent(getComponent(name));
}

bool Node::removeComponent(Component* component) {
  auto it = std::find(_components.begin(), _components.end(), component);
  // A null or unknown component returns false without changes.
  if (!component || it == _components.end()) return false;
  // Erased first, then exit, remove and unowning, with the release last so the callbacks get a
  // live component.
  _components.erase(it);
  if (_running) component->onExit();
  component->onRemove();
  component->setOwner(nullptr);
  component->release();
  return true;
}

void Node::removeAllComponents() {
  while (!_components.empty()) removeComponent(_components.back());
}

// Scenes, like layers, take their position as the lower-left corner and are sized to the window at
// init.
Scene::Scene() { _ignoreAnchorPointForPosition = true; _anchorPoint = Vec2(0.5f, 0.5f); }

bool Scene::init() {
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

Scene* Scene::create() {
  Scene* scene = new Scene();
  if (!scene->init()) {
    delete scene;
    return nullptr;
  }
  scene->autorelease();
  return scene;
}

Layer::Layer() { _ignoreAnchorPointForPosition = true; _anchorPoint = Vec2(0.5f, 0.5f); }

bool Layer::init() {
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

Layer* Layer::create() {
  Layer* layer = new Layer();
  if (!layer->init()) {
    delete layer;
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

Component* Component::create() {
  Component* component = new Component();
  if (!component->init()) {
    delete component;
    return nullptr;
  }
  component->autorelease();
  return component;
}

// Component life-cycle hooks only forward the event to the script host.
void Component::onEnter() { ScriptEngineManager::sendComponentEventToScript(this, kComponentOnEnter); }
void Component::onExit() { ScriptEngineManager::sendComponentEventToScript(this, kComponentOnExit); }
void Component::update(float) { ScriptEngineManager::sendComponentEventToScript(this, kComponentOnUpdate); }

}  // namespace engine2d
