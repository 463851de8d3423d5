#pragma once
// The connecting side of the WebSocket client: a socket's URL taken apart, and the connector that
// resolves the name, connects, does TLS and the upgrade off the engine thread, then hands the
// upgraded connection to the engine thread. Internal to the client.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "engine/WorkerPool.h"
#include "engine/network/HostShares.h"
#include "engine/network/NameResolver.h"
#include "engine/network/WebSocket.h"

namespace engine2d {
namespace network {
namespace wsdetail {

using Connection = WebSocket::Connection;

// ws://host[:port][/path] and wss://; an IPv6 host in brackets. Fills the connection's address,
// port, path, host and TLS flag; false for a URL that cannot be used.
bool parseUrl(const std::string& url, Connection& conn);

// The connector's result: the upgraded connection, or nothing. Closed unless taken.
struct Upgrade {
  int fd = -1;
  SSL* ssl = nullptr;
  std::string protocol;
  std::vector<unsigned char> early;  // frames the server sent right behind its reply
  ~Upgrade();
};

// The connectors of the sockets being connected, each an attempt on the engine's worker pool: a
// name is looked up first, then the attempt waits for its host's share. A host is what the
// attempt reaches, the first address found and the port (so one server behind several names is
// one host, and every port its own); it holds at most its share of the attempts running at once,
// the rest wait for their turn in a line, so a host that never answers holds only its own sockets.
class Connectors {
 public:
  static Connectors& instance();

  // Engine thread: starts connecting; the result reaches the service's adopt() on the engine
  // thread (the failure of an attempt the pool refuses or a join cancels, too).
  void start(const std::shared_ptr<Connection>& conn);
  // Engine thread: the socket was closed or deleted while connecting. An attempt still waiting
  // for its turn ends here (its connection finishes at once); a running one notices soon.
  void giveUp(const std::shared_ptr<Connection>& conn);
  // For checks: attempts running (looking up or connecting) and waiting for their turn.
  std::size_t runningCount() const { return _shares.runningCount() + _lookups; }
  std::size_t waitingCount() const { return _shares.waitingCount(); }
  // Engine thread: waits for the attempts of sockets that were deleted or closed while connecting
  // (at the end of the process: all, each told to give up first) to end their work; each notices
  // within one wait slice. One still at work after `bound` is left to the pool's join. At the end
  // of the process a result is thrown away, calling into nothing of the engine's.
  void endConnectors(bool processEnds, std::chrono::milliseconds bound);

 private:
  struct Attempt;
  struct Entry {
    std::shared_ptr<Connection> conn;
    WorkerPool::Task task;     // its lookup, then its connect
    bool workEnded = false;    // the task's work returned (its result is on its way)
    HostShares::Id share = 0;  // its place in the line (engine thread)
    std::shared_ptr<const std::vector<NameLookup::Address>> addresses;  // once looked up
    std::chrono::milliseconds budget{};  // what the lookup left of the deadline
  };

  // Pool thread: the attempt's work returned.
  void workEnded(const std::shared_ptr<Connection>& conn);
  // Engine thread: the attempt is over; false when the process is ending.
  bool forget(const std::shared_ptr<Connection>& conn);
  // Engine thread: the attempt's result goes to the service.
  void handOver(Attempt& attempt);
  // Engine thread: the name is looked up on the pool.
  void lookUp(const std::shared_ptr<Connection>& conn);
  // Engine thread: with its addresses, the attempt waits for its host's share.
  void enterLine(const std::shared_ptr<Connection>& conn, const std::vector<NameLookup::Address>& addresses,
                 std::chrono::milliseconds budget);
  // Engine thread: the attempt's turn came; it goes to the pool.
  void post(const std::shared_ptr<Connection>& conn);
  // Engine thread: the attempt's place in the line goes to the next in turn.
  void leaveLine(const std::shared_ptr<Connection>& conn);

  std::mutex _mutex;
  std::condition_variable _workEnded;
  std::list<Entry> _entries;
  bool _engineGone = false;  // the process is ending: nothing is handed over any more
  HostShares _shares;  // engine thread
  std::size_t _lookups = 0;  // lookups under way, engine thread
};

}  // namespace wsdetail
}  // namespace network
}  // namespace engine2d
