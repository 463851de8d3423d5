#pragma once
// The engine-thread side of the WebSocket client: each socket's connection once its upgrade is
// done, served in the engine thread's wait between frames with its other sockets, and the queue
// of what was received for the script. Internal to the client.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "engine/Scheduler.h"
#include "engine/network/WebSocket.h"
#include "engine/network/WebSocketFrames.h"

namespace engine2d {
namespace network {

class TrustStore;

namespace wsdetail {
using Clock = std::chrono::steady_clock;

extern std::atomic<std::size_t> gMaxMessageSize;
extern std::atomic<std::size_t> gLiveConnections;
extern std::atomic<std::size_t> gQueuedIncomingBytes;
extern std::atomic<std::size_t> gIncomingQueueBytes;
extern std::atomic<std::size_t> gIncomingQueueMessages;
}  // namespace wsdetail

// One socket's connection. The connector has it until the upgrade is done; from then on the
// engine thread serves it alone, in the same wait as its other sockets, so no thread stands
// between the script and the network.
struct WebSocket::Connection {
  WebSocket* owner = nullptr;  // null once the socket is deleted

  // Fixed by init().
  std::string address, path, host, protocols;
  int port = 0;
  bool tls = false;
  std::shared_ptr<TrustStore> trust;  // wss://: the authorities, taken as the socket starts

  // The socket was deleted, or closed while connecting: the connector gives up, and a connection
  // that comes anyway is dropped.
  std::atomic<bool> cancelled{false};

  // Engine thread, from the hand-over on.
  int fd = -1;  // from the hand-over until finished: the connection is served
  SSL* ssl = nullptr;
  bool finished = false;  // the last notifications are queued
  bool errorPending = false;
  bool closeSent = false;    // our close frame is queued: nothing may follow it
  bool closing = false;      // close() was called: no message reaches the script any more
  // TLS: a write did not complete and holds a record made of out's bytes from outAt on; its
  // retry must pass the same bytes.
  bool tlsWriteHeld = false;
  wsdetail::Clock::time_point closeBy = wsdetail::Clock::time_point::max();
  std::string out;  // frames not written yet, from outAt on
  std::size_t outAt = 0;
  bool writeWaitsForRead = false;  // TLS: a write that needs the peer's bytes first
  // Pings: one pong answers the most recent ping not answered yet (RFC 6455 allows it), so a
  // peer's pings cost one pending payload, not a frame each. `pongEnd` is where the pong queued
  // last ends in `out` (unsent while past outAt); the pongs its wait saved count against the
  // send bound as sent data would.
  std::string pongPayload;
  bool pongDue = false;
  std::size_t pongEnd = 0;
  std::size_t pongsOwed = 0;
  // The turn (frame) whose budget of control frames is being spent, and what is left of it; once
  // spent, the connection is read again the next turn, and what came is kept until then.
  unsigned int turn = 0;
  std::size_t controlLeft = 0;
  bool parseHeld = false;
  bool readWaitsForWrite = false;  // TLS: a read that needs to write first

  // Bytes received and not parsed yet, and the frame parser with the frame and message under way.
  std::vector<unsigned char> carry;
  wsframes::FrameParser parser;

  // What was received and the script has not been given yet, in order; the close (and its
  // error) come last through the same queue.
  struct Incoming {
    enum Kind { kMessage, kError, kClose } kind = kMessage;
    std::vector<char> bytes;
    bool binary = false;
  };
  std::deque<Incoming> incoming;
  std::size_t incomingBytes = 0;
  std::size_t incomingMessages = 0;
  bool drainPosted = false;
  bool rxPaused = false;  // the queue is full: the socket is not read until half of it is delivered

  ~Connection();

  static void open(WebSocket* ws, const std::string& protocol) { ws->deliverOpen(protocol); }

  // Appends to the queue and makes sure a drain is on its way; pauses reading when it is full.
  static void enqueue(const std::shared_ptr<Connection>& conn, Incoming item);
  // Delivers what was queued when it started, one message at a time while the frame's budget
  // lasts (at least one), and reposts itself for the rest: a flood of slow handlers holds no frame
  // back, and the messages keep their order in the queue.
  static void drain(const std::shared_ptr<Connection>& conn);
};

namespace wsdetail {

using Connection = WebSocket::Connection;
struct Upgrade;

// Every connection that the engine thread serves, watched in its wait between frames. Engine
// thread only.
class Service final : public EngineThreadSockets {
 public:
  static Service& instance();

  // Serves the connections through the director's current scheduler (it can be replaced).
  void attach();
  // The connector is done (`upgrade` null when it failed).
  void adopt(const std::shared_ptr<Connection>& conn, Upgrade* upgrade);
  // The socket is being deleted; its connection ends without notifications.
  void dropDeleted(const std::shared_ptr<Connection>& conn);
  void send(const std::shared_ptr<Connection>& conn, uint8_t opcode, const unsigned char* bytes, std::size_t len);
  // Our close frame after what was sent before it; the connection ends once it is out, as it
  // always has: the close notification follows at once, whatever the peer still sends.
  void close(const std::shared_ptr<Connection>& conn);
  // The messages queued for the script are let go of (a socket closed or deleted gets none of
  // them); its error and close stay queued.
  void dropIncoming(const std::shared_ptr<Connection>& conn);
  // The queue has room again.
  void resume(const std::shared_ptr<Connection>& conn);
  // The connection is over: its socket goes, and its last notifications (the error when `error`
  // or an earlier fault owes one, then the close) follow what was queued before them.
  void finish(const std::shared_ptr<Connection>& conn, bool error);

  Clock::time_point watch(std::vector<pollfd>& fds) override;
  void serve(const pollfd* fds, std::size_t count) override;

 private:
  class Parsing;

  static void queueFrame(Connection& c, uint8_t opcode, const unsigned char* bytes, std::size_t len);
  void queueClose(Connection& c, uint16_t code, const char* reason);
  // A fault of the peer's (a bad frame, an oversized message): our close frame with the reason
  // if it can go out at once, then the connection ends with an error, waiting for nothing.
  void fail(const std::shared_ptr<Connection>& conn, uint16_t code, const char* reason);
  void flush(const std::shared_ptr<Connection>& conn);
  // Whether a TLS read or write that did not complete waits for the socket (noting it when the
  // wait is the other way round) rather than ending the connection.
  static bool tlsWaits(Connection& c, bool reading);
  void writeOut(const std::shared_ptr<Connection>& conn);
  void readIn(const std::shared_ptr<Connection>& conn);
  // The bytes kept from before.
  void parse(const std::shared_ptr<Connection>& conn);
  // Takes whole frames out of the `size` bytes at `b`, stopping when the queue is full; the bytes
  // it used.
  std::size_t parse(const std::shared_ptr<Connection>& conn, const unsigned char* b, std::size_t size);
  // A whole control frame; false when the connection ended or failed.
  bool controlFrame(const std::shared_ptr<Connection>& conn, uint8_t opcode, const std::string& payload);
  // Queues the pong that is due, unless one queued before is still unsent; then writes.
  void answerPing(const std::shared_ptr<Connection>& conn);
  static void queuePong(Connection& c);
  // The turn's budget of control frames; whether it is spent for this turn.
  static void startTurn(Connection& c);
  static bool budgetSpent(const Connection& c);

  Scheduler* _scheduler = nullptr;  // retained: the one whose wait serves the connections
  std::vector<std::shared_ptr<Connection>> _live;
  std::vector<std::shared_ptr<Connection>> _watched;  // what the last watch() listed, in order
};

}  // namespace wsdetail
}  // namespace network
}  // namespace engine2d
