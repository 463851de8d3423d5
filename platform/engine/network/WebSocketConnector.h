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
#include "engine/network/WebSocket.h"

namespace engine2d {
namespace network {
namespace wsdetail {

using Connection = WebSocket::Connection;

extern std::atomic<WebSocket::NameLookup> gNameLookup;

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

// The connectors of the sockets being connected, each an attempt on the engine's worker pool.
class Connectors {
 public:
  static Connectors& instance();

  // Engine thread: starts connecting; the result reaches the service's adopt() on the engine
  // thread (the failure of an attempt the pool refuses or a join cancels, too).
  void start(const std::shared_ptr<Connection>& conn);
  // Engine thread: waits for the attempts of sockets that were deleted or closed while connecting
  // (at the end of the process: all, each told to give up first) to end their work; each notices
  // within one wait slice. One still at work after `bound` is left to the pool's join. At the end
  // of the process a result is thrown away, calling into nothing of the engine's.
  void endConnectors(bool processEnds, std::chrono::milliseconds bound);

 private:
  struct Attempt;
  struct Entry {
    std::shared_ptr<Connection> conn;
    WorkerPool::Task task;
    bool workEnded = false;  // the attempt's work returned (its result is on its way)
  };

  // Pool thread: the attempt's work returned.
  void workEnded(const std::shared_ptr<Connection>& conn);
  // Engine thread: the attempt is over; false when the process is ending.
  bool forget(const std::shared_ptr<Connection>& conn);
  // Engine thread: the attempt's result goes to the service.
  void handOver(Attempt& attempt);

  std::mutex _mutex;
  std::condition_variable _workEnded;
  std::list<Entry> _entries;
  bool _engineGone = false;  // the process is ending: nothing is handed over any more
};

}  // namespace wsdetail
}  // namespace network
}  // namespace engine2d
