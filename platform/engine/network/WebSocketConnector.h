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
#include <thread>
#include <vector>

#include <openssl/types.h>

#include "engine/network/WebSocket.h"

namespace engine2d {
class Scheduler;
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

// The connectors of the sockets being connected, one thread each.
class Connectors {
 public:
  static Connectors& instance();

  // The scheduler that results are handed to (the engine thread's; it can be replaced).
  void setScheduler(Scheduler* scheduler);
  // Starts connecting; the result reaches the service's adopt() on the engine thread.
  void start(const std::shared_ptr<Connection>& conn);
  // Engine thread: the connectors of sockets that were deleted or closed while connecting (at
  // the end of the process: all, each told to give up first) are joined; each notices within one
  // wait slice. One that does not end within `bound` is left to end on its own; at the end of
  // the process its result is then thrown away on its own thread, and it calls into nothing of
  // the engine's.
  void endConnectors(bool processEnds, std::chrono::milliseconds bound);
  // Engine thread: joins the connector of `conn`, which has handed over and is ending.
  void reap(const std::shared_ptr<Connection>& conn);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<Connection> conn;
    bool ended = false;      // the thread is past its hand-over
    bool abandoned = false;  // detached: nobody joins it, it removes its entry itself
  };

  // Connector thread, its last step: the result goes to the engine thread, unless the process
  // is ending (then `upgrade` closes here, on this thread).
  void handOver(const std::shared_ptr<Connection>& conn, std::shared_ptr<Upgrade> upgrade);

  // Guards the workers and the scheduler they hand over to, against the connector threads.
  std::mutex _workersMutex;
  std::condition_variable _workerEnded;
  std::list<Worker> _workers;
  bool _engineGone = false;  // the process is ending: nothing is handed over any more
  Scheduler* _scheduler = nullptr;  // retained
};

}  // namespace wsdetail
}  // namespace network
}  // namespace engine2d
