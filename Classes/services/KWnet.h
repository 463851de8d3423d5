#pragma once
// The script class `KWnet`: the scripts' handle on the process's one network object. It turns
// script values into NetClient calls, keeps the script objects of the eight callback slots, and
// delivers one worker event a frame to the callback that the event names.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <jsapi.h>
#include <js/RootingAPI.h>

#include "Classes/services/NetClient.h"
#include "engine/Ref.h"

class KWnet : public engine2d::Ref {
 public:
  // The process's network object, made by the first registration (null before it).
  static KWnet* getInstance();

  kwnet::NetClient& client() { return *_client; }

  // The per-frame pump: hands at most one event to its script callback.
  void update(float dt);

  // Slot values as scripts see them (null when empty) and the setter's rules: null keeps,
  // undefined empties, an object is stored; other values are ignored.
  JS::Value slotValue(int slot) const;
  void setSlot(int slot, JS::HandleValue value);

  const std::string& macAddress() const { return _macAddress; }
  const std::string& readMacAddress();

  // Roots a constructed script object for as long as the context lives.
  void keepScriptObject(JSObject* obj);

 private:
  friend void jsb_register_KWnet(JSContext* cx, JS::HandleObject global);
  KWnet();
  void schedulePump();
  static void onContextClosing(JSContext* cx);
  // The token of a callback: one per function for as long as it lives, whichever slot and how
  // often it is assigned, so events made for it reach it again when it is set back.
  uint64_t tokenFor(JSContext* cx, JS::HandleObject callback);

  std::unique_ptr<kwnet::NetClient> _client;
  JS::Heap<JSObject*> _slots[kwnet::kSlotCount];
  JS::Heap<JSObject*> _tokens;  // WeakMap: callback -> token
  std::vector<std::unique_ptr<JS::Heap<JSObject*>>> _scriptObjects;
  std::string _macAddress;
};

// Defines `KWnet` on the global object; the first call also makes the network object.
void jsb_register_KWnet(JSContext* cx, JS::HandleObject global);
