#pragma once
// The engine's Socket.IO client: Socket.IO 5 over Engine.IO 4 on the WebSocket transport
// (engine/network/WebSocket.h). One client per URL, kept in a cache while it is connecting or
// connected; one that is disconnecting or closing has left it already. Everything, the
// delegate's notifications included, runs on the engine thread.
//
// Payloads cross as JSON text on the wire, as follows:
//  - emit(name, payload) sends the event [name, payload] with the payload as a JSON string, so
//    the server's handler receives exactly the text it was given; send(text) is emit("message",
//    text).
//  - An event from the server hands its arguments to the delegate as text: nothing ("") for no
//    argument; a string argument as that string; any other single argument as its JSON text
//    ('{"a":1}', '42', 'null'); several arguments as the JSON text of their array.
//  - "message" events go to handleMessage, every other name to dispatchEventToScript.
// Packets the client cannot read (bad JSON, unknown types, binary attachments, other
// namespaces) are dropped; a bad open packet or a connection error ends the connection.
#include <chrono>
#include <deque>
#include <string>

#include "engine/Ref.h"
#include "engine/network/WebSocket.h"

namespace engine2d {
namespace network {

class SIOClient;

class SocketIO {
 public:
  class SIODelegate {
   public:
    virtual ~SIODelegate() {}
    virtual void handleConnect(SIOClient* client) = 0;
    virtual void handleMessage(SIOClient* client, const std::string& data) = 0;
    // The last notification of a client: it touches its delegate no more afterwards, so the
    // delegate may be deleted from inside. The client has left the cache by then.
    virtual void handleClose(SIOClient* client) = 0;
    virtual void handleError(SIOClient* client, const std::string& data) = 0;
    virtual void dispatchEventToScript(SIOClient* client, const std::string& eventName, const std::string& data) {
      (void)client;
      (void)eventName;
      (void)data;
    }
  };

  // The cached client of the URL (which keeps the delegate it was made with), else a new one
  // connecting with this delegate. URLs: http(s)://host:port[/namespace][?query] or
  // ws(s)://...; null for any other form.
  static SIOClient* connect(const std::string& uri, SIODelegate& delegate);
  // Clients in the cache (for checks).
  static std::size_t clientCount();
};

class SIOClient : public Ref {
 public:
  enum class State { CONNECTING, CONNECTED, DISCONNECTED };

  // Sent once connected; queued in order until then.
  void send(const std::string& text);
  void emit(const std::string& eventName, const std::string& payload);
  // Leaves the namespace and closes the connection; handleClose follows.
  void disconnect();

  void setTag(const std::string& tag) { _tag = tag; }
  const std::string& getTag() const { return _tag; }
  SocketIO::SIODelegate* getDelegate() const { return _delegate; }
  // Null detaches the delegate: no further notifications.
  void setDelegate(SocketIO::SIODelegate* delegate) { _delegate = delegate; }
  State getState() const { return _state; }
  const std::string& getUri() const { return _uri; }

  ~SIOClient() override;

 private:
  friend class SocketIO;
  class Transport;
  SIOClient(const std::string& uri, const std::string& nsp, SocketIO::SIODelegate& delegate);
  bool start(const std::string& wsUrl);

  void onOpen();
  void onText(const std::string& packet);
  void onSocketPacket(const std::string& packet);
  void onTransportClosed();
  void sendPacket(const std::string& packet);
  void leaveCache();
  void checkPing(float dt);
  void resetPingDeadline();

  std::string _uri;
  std::string _nsp;
  std::string _tag;
  SocketIO::SIODelegate* _delegate;
  State _state = State::CONNECTING;
  WebSocket* _ws = nullptr;
  Transport* _transport = nullptr;
  bool _engineOpen = false;
  bool _closed = false;
  bool _errorReported = false;
  std::deque<std::string> _pending;  // socket packets waiting for the namespace connection
  std::chrono::milliseconds _pingInterval{25000};
  std::chrono::milliseconds _pingTimeout{20000};
  std::chrono::steady_clock::time_point _pingDeadline;
};

}  // namespace network
}  // namespace engine2d
