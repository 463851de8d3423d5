#pragma once
// A line of requests to network hosts in which each host holds at most its share: a few of one
// host's requests run at once, more of all hosts together, and the rest wait in turn. A host that
// never answers or trickles holds only its own share, so requests for other hosts never wait
// behind it, however many of its requests are stalled. Requests to one host keep their order;
// between hosts, the one that has waited longest starts first. Engine thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace engine2d {
namespace network {

class HostShares {
 public:
  struct Limits {
    // A browser's figures: room for the shares of 42 hosts that all stall, beside the rest.
    std::size_t running = 256;  // requests under way at once, all hosts together
    std::size_t perHost = 6;    // of which one host's
    std::size_t waiting = 1024; // requests waiting for their turn, all hosts together
  };
  using Id = std::uint64_t;  // 0: none
  using Start = std::function<void(Id id)>;  // told its own id before anything else runs

  explicit HostShares(const Limits& limits) : _limits(limits) {}
  HostShares() : HostShares(Limits()) {}
  HostShares(const HostShares&) = delete;
  HostShares& operator=(const HostShares&) = delete;

  // "name:port" for a host name or address (case does not matter in names) and its port.
  static std::string hostKey(const std::string& host, int port);

  // Starts the request at once (start() runs before this returns) or lines it up for its turn;
  // 0 when the line is full, and start() never runs. The request holds its place until leave().
  Id enter(const std::string& host, Start start);
  // The request is over (it ran) or given up (it waited): its place goes to the next in turn,
  // whose start() runs before this returns. Unknown ids are ignored.
  void leave(Id id);
  // Gives up every waiting request; their start() never runs. The ids, in the order they came.
  std::deque<Id> dropWaiting();

  bool isWaiting(Id id) const { return _waitingIds.count(id) != 0; }
  std::size_t runningCount() const { return _running.size(); }
  std::size_t waitingCount() const { return _waitingIds.size(); }
  std::size_t runningFor(const std::string& host) const;
  Limits limits() const { return _limits; }
  // For the next requests; lowered bounds let the running ones end on their own.
  void setLimits(const Limits& limits);

 private:
  struct Waiting {
    Id id;
    Start start;
  };
  struct Host {
    std::size_t running = 0;
    std::deque<Waiting> waiting;
    Id readyId = 0;  // its entry in _ready, 0 when it has none
  };
  // Starts waiting requests while there is room; a start() that enters or leaves in turn does
  // not start a second round inside the first.
  void startWaiting();
  bool hasRoom(const Host& host) const {
    return _running.size() < _limits.running && host.running < _limits.perHost;
  }
  // Puts the host's entry in _ready right after its share or its first waiting request changed.
  void refresh(const std::string& key, Host& host);
  void forgetIfIdle(const std::string& key);

  Limits _limits;
  Id _next = 1;
  std::map<std::string, Host> _hosts;
  std::map<Id, std::string> _running;     // running requests and their host
  std::map<Id, std::string> _waitingIds;  // waiting requests and their host
  // Hosts with room of their own and requests waiting, by the id of their first (the oldest).
  std::set<std::pair<Id, std::string>> _ready;
  bool _starting = false;
};

}  // namespace network
}  // namespace engine2d
