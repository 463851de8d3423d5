#pragma once
// The engine's WebSocket client. A task on the engine's worker pool resolves the name
// (asynchronously, given up at once with its socket), connects, does TLS and the upgrade; one host
// holds at most six such tasks at once, the rest waiting for their turn, so a host that never
// answers holds only its own sockets. From then on the engine thread serves the connection in the
// same wait as its other sockets (between frames and once every update). The delegate's
// notifications run on the engine thread, between frames, in the order open, message..., then
// error and/or close. Every socket whose
// init() was called gets exactly one close notification, also when the connection never came up
// or the URL was refused, so whoever holds on to the socket until then can let go.
//
// A socket may be deleted at any time on the engine thread, also from inside its own onClose:
// no notification follows, and the connection ends with a close frame once what is under way
// is out (within a few seconds). No message is delivered after close().
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace engine2d {
namespace network {

class WebSocket {
 public:
  enum class State { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };
  enum class ErrorCode { TIME_OUT, CONNECTION_FAILURE, UNKNOWN };

  // One received message. `bytes` holds `len` bytes followed by a zero byte; it lives for the
  // onMessage call only.
  struct Data {
    char* bytes = nullptr;
    std::ptrdiff_t len = 0;
    std::ptrdiff_t issued = 0;
    bool isBinary = false;
  };

  class Delegate {
   public:
    virtual ~Delegate() {}
    virtual void onOpen(WebSocket* ws) = 0;
    virtual void onMessage(WebSocket* ws, const Data& data) = 0;
    virtual void onClose(WebSocket* ws) = 0;
    virtual void onError(WebSocket* ws, const ErrorCode& error) = 0;
  };

  WebSocket();
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Starts connecting to a ws:// or wss:// URL. The protocols are offered in the
  // Sec-WebSocket-Protocol header in the order given. wss:// checks the server's certificate
  // against the system's authorities and its name against the host.
  // False for a URL that cannot be used; the error and close notifications still follow. Once.
  bool init(Delegate& delegate, const std::string& url, const std::vector<std::string>* protocols = nullptr);

  // Queued and sent in order while the socket is open; dropped otherwise.
  void send(const std::string& message);
  void send(const unsigned char* binaryMsg, unsigned int len);
  // Starts the closing handshake; onClose follows.
  void close();
  void closeAsync() { close(); }

  State getReadyState() const { return _state; }
  const std::string& getUrl() const { return _url; }
  // The protocol the server chose ("" before the open or when it chose none).
  const std::string& getProtocol() const { return _protocol; }
  Delegate* getDelegate() const { return _delegate; }

  // Incoming messages longer than this close the connection with status 1009 (message too
  // big) before anything past the bound is buffered. Applies to messages received from then on.
  static void setMaxMessageSize(std::size_t bytes);
  static std::size_t getMaxMessageSize();
  static constexpr std::size_t kDefaultMaxMessageSize = 16u << 20;

  // Received messages wait for the engine thread in a queue per socket. Once it holds this many
  // bytes or messages, the engine thread stops reading from that socket (the peer is held back
  // by the connection's flow control) until the engine thread has delivered half of it; nothing
  // is dropped. A queue can pass the byte bound by the one message that filled it.
  static void setIncomingQueueBounds(std::size_t bytes, std::size_t messages);
  static constexpr std::size_t kDefaultIncomingQueueBytes = 4u << 20;
  static constexpr std::size_t kDefaultIncomingQueueMessages = 4096;
  // Bytes of received messages of all sockets waiting for the engine thread (for checks).
  static std::size_t queuedIncomingBytes();

  // Engine thread: waits for the connectors of the sockets that were deleted or closed while
  // connecting. A runtime that ends calls it once it has deleted its sockets, so none of their
  // work outlives it. Each notices within one wait slice (name lookups included); one still at
  // work after about a second is
  // left to the worker pool's join, at the restart or the end.
  static void joinGivenUpConnectors();
  // The same for every connector, each told to give up first: the end of the process.
  static void endAllConnectors();
  // Tells the TLS library not to free its state at the process's exit, where a thread of
  // another library may still be in it. Only the first initialisation of the library decides:
  // the process calls this first thing.
  static void initTlsLibrary();

  // The name servers later lookups ask ("address:port", comma separated), for checks only: a
  // resolver that never answers cannot be had from the system's on demand. Empty puts back the
  // system's (resolv.conf). A process started with CARDCLIENT_NAME_SERVERS set takes it from there.
  static void setNameServersForChecks(const std::string& servers);

  // For checks: connectors running, and those waiting for their turn because their host holds
  // its share already (or every connector thread is taken).
  static std::size_t connectingCount();
  static std::size_t waitingToConnectCount();

  // Sockets whose connection is still being made or served (for checks).
  static std::size_t liveConnectionCount();

  struct Connection;

 private:
  friend struct Connection;
  void queue(const unsigned char* bytes, std::size_t len, bool binary);
  void deliverOpen(const std::string& protocol);
  void deliverMessage(Data& data);
  void deliverError(ErrorCode code);
  void deliverClose();

  std::shared_ptr<Connection> _connection;
  Delegate* _delegate = nullptr;
  State _state = State::CONNECTING;
  std::string _url;
  std::string _protocol;
  bool _closeDelivered = false;
};

}  // namespace network
}  // namespace engine2d
