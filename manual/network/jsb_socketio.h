#pragma once
// The script class "SocketIO": Socket.IO clients for the game scripts over the engine's client.
// SocketIO.connect(url) answers the client's script object (the same one for every connect that
// reaches the same client); on(name, fn) registers the callback of an event name; send, emit and
// disconnect talk to the server. See engine/network/SocketIO.h for how payloads cross as JSON.
#include <cstddef>
#include <string>
#include <unordered_map>

#include <jsapi.h>
#include <js/RootingAPI.h>

#include "engine/Ref.h"
#include "engine/network/SocketIO.h"

// One entry of a delegate's event table: the script callback, rooted while the entry lives.
class JSB_SIOEvent : public engine2d::Ref {
 public:
  JSB_SIOEvent() = default;
  ~JSB_SIOEvent() override;
  JSB_SIOEvent(const JSB_SIOEvent&) = delete;
  JSB_SIOEvent& operator=(const JSB_SIOEvent&) = delete;
  void setJSCallback(JS::HandleValue callback);
  const JS::Heap<JS::Value>& getJSCallback() const { return _callback; }

 private:
  JS::Heap<JS::Value> _callback;
};

// Receives one client's notifications and calls the script callback registered for each.
class JSB_SocketIODelegate : public engine2d::network::SocketIO::SIODelegate {
 public:
  JSB_SocketIODelegate();
  ~JSB_SocketIODelegate() override;
  void handleConnect(engine2d::network::SIOClient* client) override;
  void handleMessage(engine2d::network::SIOClient* client, const std::string& data) override;
  void handleClose(engine2d::network::SIOClient* client) override;
  void handleError(engine2d::network::SIOClient* client, const std::string& data) override;
  void dispatchEventToScript(engine2d::network::SIOClient* client, const std::string& eventName,
                             const std::string& data) override;
  // Replaces the entry of that name.
  void addEvent(const std::string& eventName, JS::HandleValue callback);
  std::size_t eventCount() const { return _eventTable.size(); }

 private:
  // Heap entries: each roots its callback at its own address.
  std::unordered_map<std::string, JSB_SIOEvent*> _eventTable;
};

void jsb_register_socketio_manual(JSContext* cx, JS::HandleObject global);

// Delegates alive (for checks): one per client that has not closed.
std::size_t jsb_socketio_delegate_count();
