#pragma once
// Delivers events to listeners. Order for every kind: fixed priorities below 0 (lowest first),
// then scene-graph listeners (front-most node first), then fixed priorities above 0. Listeners
// added during a dispatch wait for the next event; removed ones are released after it.
#include <functional>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/EventListener.h"
#include "engine/Ref.h"

namespace engine2d {

class Node;

class EventDispatcher : public Ref {
 public:
  EventDispatcher();
  ~EventDispatcher() override;

  // Both refuse a null, unavailable or already added listener, and a null node or fixed
  // priority 0 (that value means "by the scene graph"). The dispatcher retains what it adds.
  void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
  void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
  EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                              const std::function<void(EventCustom*)>& callback);

  // Null and unknown listeners are ignored.
  void removeEventListener(EventListener* listener);
  void removeEventListenersForType(EventListener::Type type);
  void removeEventListenersForTarget(Node* target, bool recursive = false);
  void removeCustomEventListeners(const std::string& customEventName);
  void removeAllEventListeners();

  void pauseEventListenersForTarget(Node* target, bool recursive = false);
  void resumeEventListenersForTarget(Node* target, bool recursive = false);

  void setPriority(EventListener* listener, int fixedPriority);
  void setEnabled(bool enabled) { _isEnabled = enabled; }
  bool isEnabled() const { return _isEnabled; }

  void dispatchEvent(Event* event);
  void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

  bool hasEventListener(const EventListener::ListenerID& listenerID) const;
  // Registered listeners, for checks.
  std::size_t listenerCount() const;

 private:
  bool addListener(EventListener* listener);
  std::vector<EventListener*> sortedListeners(EventListener::Type type, const EventListener::ListenerID& id) const;
  void dispatchToListeners(EventListener::Type type, const EventListener::ListenerID& id, Event* event);
  void dispatchTouchEvent(EventTouch* event);
  void removeWhere(const std::function<bool(EventListener*)>& predicate);
  void purgeRemoved();
  static bool usable(EventListener* listener);

  std::vector<EventListener*> _listeners;  // retained, in the order added
  int _inDispatch = 0;
  bool _needsPurge = false;
  bool _isEnabled = true;
};

}  // namespace engine2d
