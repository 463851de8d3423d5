#pragma once
// The script class "WebSocket": browser-shaped WebSocket connections for the game scripts over
// the engine's WebSocket client. Events reach the script object's onopen, onmessage, onerror and
// onclose methods on the engine thread.
#include <cstddef>

#include <jsapi.h>

#include "engine/network/WebSocket.h"

// Turns the engine socket's notifications into calls of the script object's methods, and after
// the close lets go of the socket, its proxy records and the script object's root.
class JSB_WebSocketDelegate : public engine2d::network::WebSocket::Delegate {
 public:
  void onOpen(engine2d::network::WebSocket* ws) override;
  void onMessage(engine2d::network::WebSocket* ws, const engine2d::network::WebSocket::Data& data) override;
  void onClose(engine2d::network::WebSocket* ws) override;
  void onError(engine2d::network::WebSocket* ws, const engine2d::network::WebSocket::ErrorCode& error) override;
};

void jsb_register_websocket_manual(JSContext* cx, JS::HandleObject global);

// Sockets made by scripts that have not closed yet (each with its delegate), for checks.
std::size_t jsb_websocket_live_count();
