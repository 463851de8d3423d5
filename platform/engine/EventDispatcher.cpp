/*
 * Keeps every added listener in one retained vector in the order added, and works out the delivery
 * order afresh for each dispatch as a copy. Callbacks may therefore add or remove listeners
 * without disturbing the loop that calls them. Removal only clears a listener's registered flag;
 * while a dispatch runs, the entry stays in place and is skipped, and the outermost dispatchEvent
 * erases and releases it on the way out. Scene-graph listeners are ranked by the running scene's
 * draw order at dispatch time. Touches pass first, one at a time, through one-by-one listeners
 * that may claim and swallow them; whatever is left goes to all-at-once listeners.
 */
#include "engine/EventDispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Touch.h"

namespace engine2d {
namespace {
// Draw order of the running scene: a node's children with a negative z come before it, the
// rest after it. Later in this order is nearer the viewer.
void collectDrawOrder(Node* node, std::unordered_map<Node*, int>& order) {
  // Children are sorted first so that the list is in z order, and each node gets the index at
  // which it is reached. For example, a scene with children A (z -1), B (z 0) and C (z 2) yields A
  // 0, scene 1, B 2, C 3.
  node->sortAllChildren();
  const auto& children = node->getChildren();
  std::size_t i = 0;
  for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) collectDrawOrder(children[i], order);
  order.emplace(node, static_cast<int>(order.size()));
  for (; i < children.size(); ++i) collectDrawOrder(children[i], order);
}

void forNodeTree(Node* node, bool recursive, const std::function<void(Node*)>& action) {
  action(node);
  if (!recursive) return;
  for (Node* child : node->getChildren()) forNodeTree(child, true, action);
}
}  // namespace

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
  // This also releases removed entries still waiting for a purge; clearing the flag lets a
  // listener that survives be added to another dispatcher.
  for (EventListener* listener : _listeners) {
    listener->_isRegistered = false;
    listener->release();
  }
}

bool EventDispatcher::addListener(EventListener* listener) {
  if (!listener) return false;
  // The flag lives on the listener, so a listener registered with any dispatcher is refused.
  if (listener->_isRegistered) {
    log("EventDispatcher: the listener is already added");
    return false;
  }
  if (!listener->checkAvailable()) {
    log("EventDispatcher: the listener has no callback for its events");
    return false;
  }
  listener->retain();
  listener->_isRegistered = true;
  _listeners.push_back(listener);
  return true;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
  if (!node) {
    log("EventDispatcher: a scene-graph listener needs a node");
    return;
  }
  if (!listener || listener->_isRegistered) {
    addListener(listener);  // logs the refusal
    return;
  }
  listener->_node = node;
  listener->_fixedPriority = 0;
  // A listener on a node that is not running starts paused; resumeEventListenersForTarget unpauses
  // it.
  listener->_paused = !node->isRunning();
  // Undo the binding if the listener has no usable callback.
  if (!addListener(listener)) listener->_node = nullptr;
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority) {
  if (fixedPriority == 0) {
    log("EventDispatcher: fixed priority 0 is reserved for scene-graph listeners");
    return;
  }
  if (!listener || listener->_isRegistered) {
    addListener(listener);
    return;
  }
  // Clears any earlier node binding, since sortedListeners treats every listener that has a node
  // as scene-graph, whatever its priority.
  listener->_node = nullptr;
  listener->_fixedPriority = fixedPriority;
  listener->_paused = false;
  addListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(
    const std::string& eventName, const std::function<void(EventCustom*)>& callback) {
  EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
  // Priority 1 puts it after every negative-priority and scene-graph listener; among equal
  // priorities the stable sort keeps the order in which they were added.
  addEventListenerWithFixedPriority(listener, 1);
  return listener;
}

void EventDispatcher::removeWhere(const std::function<bool(EventListener*)>& predicate) {
  bool removed = false;
  for (EventListener* listener : _listeners) {
    // Listeners already removed are skipped, so the predicate sees only registered ones and a
    // second removal changes nothing.
    if (listener->_isRegistered && predicate(listener)) {
      listener->_isRegistered = false;
      removed = true;
    }
  }
  if (!removed) return;
  _needsPurge = true;
  // Inside a dispatch the vector is left intact; dispatchEvent purges once the outermost dispatch
  // returns, and until then usable() skips the marked entries.
  if (_inDispatch == 0) purgeRemoved();
}

void EventDispatcher::purgeRemoved() {
  _needsPurge = false;
  std::vector<EventListener*> removed;
  // Stable, so survivors keep the order in which they were added, which the tie-breaking in
  // sortedListeners relies on.
  auto keep = std::stable_partition(_listeners.begin(), _listeners.end(),
                                    [](EventListener* l) { return l->_isRegistered; });
  removed.assign(keep, _listeners.end());
  _listeners.erase(keep, _listeners.end());
  for (EventListener* listener : removed) {
    listener->_node = nullptr;
    // Claims are dropped so that a one-by-one listener added again does not get MOVED or ENDED for
    // touches that began before.
    if (listener->_type == EventListener::Type::TOUCH_ONE_BY_ONE)
      static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches.clear();
    listener->release();
  }
}

void EventDispatcher::removeEventListener(EventListener* listener) {
  if (!listener) return;
  removeWhere([listener](EventListener* l) { return l == listener; });
}

void EventDispatcher::removeEventListenersForType(EventListener::Type type) {
  removeWhere([type](EventListener* l) { return l->_type == type; });
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive) {
  if (!target) return;
  forNodeTree(target, recursive, [this](Node* node) {
    removeWhere([node](EventListener* l) { return l->_node == node; });
  });
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName) {
  removeWhere([&customEventName](EventListener* l) {
    return l->_type == EventListener::Type::CUSTOM && l->_listenerID == customEventName;
  });
}

void EventDispatcher::removeAllEventListeners() {
  removeWhere([](EventListener*) { return true; });
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive) {
  if (!target) return;
  forNodeTree(target, recursive, [this](Node* node) {
    // Only listeners bound to the node are affected; paused listeners stay registered and still
    // count in listenerCount.
    for (EventListener* l : _listeners)
      if (l->_node == node) l->_paused = true;
  });
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive) {
  if (!target) return;
  forNodeTree(target, recursive, [this](Node* node) {
    for (EventListener* l : _listeners)
      if (l->_node == node) l->_paused = false;
  });
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority) {
  // Ignored for scene-graph listeners and for 0, so this never moves a listener into or out of the
  // scene-graph group; changing the sign moves it between the groups before and after the
  // scene-graph listeners.
  if (!listener || !listener->_isRegistered || listener->_node || fixedPriority == 0) return;
  listener->_fixedPriority = fixedPriority;
}

bool EventDispatcher::hasEventListener(const EventListener::ListenerID& listenerID) const {
  return std::any_of(_listeners.begin(), _listeners.end(), [&](EventListener* l) {
    return l->_isRegistered && l->_listenerID == listenerID;
  });
}

std::size_t EventDispatcher::listenerCount() const {
  return static_cast<std::size_t>(
      std::count_if(_listeners.begin(), _listeners.end(), [](EventListener* l) { return l->_isRegistered; }));
}

bool EventDispatcher::usable(EventListener* listener) {
  // Checked again right before each callback, so a listener removed, disabled or paused by an
  // earlier callback in the same dispatch is skipped.
  return listener->_isRegistered && listener->isEnabled() && !listener->_paused;
}

std::vector<EventListener*> EventDispatcher::sortedListeners(EventListener::Type type,
                                                             const EventListener::ListenerID& id) const {
  std::vector<EventListener*> below, graph, above;
  for (EventListener* l : _listeners) {
    if (!l->_isRegistered || l->_type != type || l->_listenerID != id) continue;
    if (l->_node) graph.push_back(l);
    else if (l->_fixedPriority < 0) below.push_back(l);
    else above.push_back(l);
  }
  auto byPriority = [](EventListener* a, EventListener* b) { return a->_fixedPriority < b->_fixedPriority; };
  std::stable_sort(below.begin(), below.end(), byPriority);
  std::stable_sort(above.begin(), above.end(), byPriority);
  // A single scene-graph listener needs no ranking, so the scene walk, which also sorts every
  // node's children, is skipped.
  if (graph.size() > 1) {
    std::unordered_map<Node*, int> order;
    if (Scene* scene = Director::getInstance()->getRunningScene()) collectDrawOrder(scene, order);
    auto rank = [&order](EventListener* l) {
      auto it = order.find(l->_node);
      // Nodes not in the running scene rank -1 and so come after every node that is in it; with no
      // running scene, all rank -1 and keep the order in which they were added.
      return it == order.end() ? -1 : it->second;
    };
    // A higher draw index comes first, so the front-most node is called first: ranks 3, 0 and 2
    // are visited as 3, 2, 0.
    std::stable_sort(graph.begin(), graph.end(),
                     [&](EventListener* a, EventListener* b) { return rank(a) > rank(b); });
  }
  std::vector<EventListener*> all;
  all.reserve(below.size() + graph.size() + above.size());
  all.insert(all.end(), below.begin(), below.end());
  all.insert(all.end(), graph.begin(), graph.end());
  all.insert(all.end(), above.begin(), above.end());
  return all;
}

void EventDispatcher::dispatchToListeners(EventListener::Type type, const EventListener::ListenerID& id,
                                          Event* event) {
  // Iterates a returned copy, so callbacks that add or remove listeners do not disturb this loop.
  for (EventListener* listener : sortedListeners(type, id)) {
    if (!usable(listener) || !listener->_onEvent) continue;
    event->setCurrentTarget(listener->_node);
    listener->_onEvent(event);
    if (event->isStopped()) break;
  }
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event) {
  const std::vector<EventListener*> oneByOne = sortedListeners(EventListener::Type::TOUCH_ONE_BY_ONE, EventListenerTouchOneByOne::LISTENER_ID);
  const std::vector<EventListener*> allAtOnce = sortedListeners(EventListener::Type::TOUCH_ALL_AT_ONCE, EventListenerTouchAllAtOnce::LISTENER_ID);
  if (oneByOne.empty() && allAtOnce.empty()) return;

  // Local copies: the outer loop walks the touches as received, while unswallowed shrinks as
  // listeners swallow them.
  const std::vector<Touch*> originalTouches = event->getTouches();
  std::vector<Touch*> unswallowed = originalTouches;
  const EventTouch::EventCode code = event->getEventCode();

  for (Touch* touch : originalTouches) {
    for (EventListener* base : oneByOne) {
      // A paused or disabled listener is skipped even for touches it claimed, and its claim stays.
      if (!usable(base)) continue;
      auto* listener = static_cast<EventListenerTouchOneByOne*>(base);
      event->setCurrentTarget(listener->_node);
      bool claimed = false;
      auto& claims = listener->_claimedTouches;
      if (code == EventTouch::EventCode::BEGAN) {
        if (listener->onTouchBegan) {
          claimed = listener->onTouchBegan(touch, event);
          if (claimed && listener->_isRegistered) claims.push_back(touch);
        }
      } else if (std::find(claims.begin(), claims.end(), touch) != claims.end()) {
        claimed = true;
        if (code == EventTouch::EventCode::MOVED) {
          if (listener->onTouchMoved) listener->onTouchMoved(touch, event);
        } else {
          // Forget the claim first: the callback may drop the listener or start a new touch.
          claims.erase(std::find(claims.begin(), claims.end(), touch));
          if (code == EventTouch::EventCode::ENDED) {
            if (listener->onTouchEnded) listener->onTouchEnded(touch, event);
          } else if (listener->onTouchCancelled) {
            listener->onTouchCancelled(touch, event);
          }
        }
      }
      // Stopping ends the whole touch dispatch: later touches and every all-at-once listener get
      // nothing.
      if (event->isStopped()) return;
      if (claimed && listener->_isRegistered && listener->isSwallowTouches()) {
        // For example, with touches t1 and t2 and a swallowing listener that claims t1, t1 reaches
        // no later one-by-one listener and all-at-once listeners get only t2. Each touch is erased
        // at most once, because of the break.
        unswallowed.erase(std::find(unswallowed.begin(), unswallowed.end(), touch));
        break;
      }
    }
  }

  if (unswallowed.empty()) return;
  for (EventListener* base : allAtOnce) {
    if (!usable(base)) continue;
    auto* listener = static_cast<EventListenerTouchAllAtOnce*>(base);
    event->setCurrentTarget(listener->_node);
    const std::function<void(const std::vector<Touch*>&, Event*)>* callback = nullptr;
    switch (code) {
      case EventTouch::EventCode::BEGAN: callback = &listener->onTouchesBegan; break;
      case EventTouch::EventCode::MOVED: callback = &listener->onTouchesMoved; break;
      case EventTouch::EventCode::ENDED: callback = &listener->onTouchesEnded; break;
      case EventTouch::EventCode::CANCELLED: callback = &listener->onTouchesCancelled; break;
    }
    if (callback && *callback) (*callback)(unswallowed, event);
    if (event->isStopped()) return;
  }
}

void EventDispatcher::dispatchEvent(Event* event) {
  if (!_isEnabled || !event) return;
  // Counts nesting: a callback that dispatches another event raises the count again, and removals
  // are purged only when it returns to 0.
  ++_inDispatch;
  retain();  // a listener may end the director and its dispatcher
  switch (event->getType()) {
    case Event::Type::TOUCH: dispatchTouchEvent(static_cast<EventTouch*>(event)); break;
    case Event::Type::CUSTOM: dispatchToListeners(EventListener::Type::CUSTOM, static_cast<EventCustom*>(event)->getEventName(), event); break;
    case Event::Type::MOUSE: dispatchToListeners(EventListener::Type::MOUSE, EventListenerMouse::LISTENER_ID, event); break;
    case Event::Type::KEYBOARD: dispatchToListeners(EventListener::Type::KEYBOARD, EventListenerKeyboard::LISTENER_ID, event); break;
    case Event::Type::FOCUS: dispatchToListeners(EventListener::Type::FOCUS, EventListenerFocus::LISTENER_ID, event); break;
    default: break;
  }
  event->setCurrentTarget(nullptr);
  if (--_inDispatch == 0 && _needsPurge) purgeRemoved();
  // This may free the dispatcher, so nothing after it touches members.
  release();
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData) {
  // The event lives on the stack for this call only; listeners must not keep the pointer.
  EventCustom event(eventName);
  event.setUserData(optionalUserData);
  dispatchEvent(&event);
}

}  // namespace engine2d
