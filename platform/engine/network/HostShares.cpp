/*
 * Keeps, for each host, a count of running requests and a queue of waiting ones, plus a set
 * `_ready` that orders hosts with room of their own by the id of their oldest waiting request. Ids
 * come from one counter, so a smaller id is an older request. enter(), leave() and setLimits()
 * call refresh() after changing a host so its `_ready` entry matches. They then call
 * startWaiting(), which fills free room from the smallest id in `_ready`. A host entry is erased
 * once it has nothing running or waiting.
 */
#include "engine/network/HostShares.h"

#include <cctype>

namespace engine2d {
namespace network {

std::string HostShares::hostKey(const std::string& host, int port) {
  std::string key;
  key.reserve(host.size() + 6);
  // Each byte is lowercased, so "Example.COM" with port 443 gives "example.com:443".
  for (char c : host) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return key + ":" + std::to_string(port);
}

HostShares::Id HostShares::enter(const std::string& host, Start start) {
  // operator[] creates an empty Host for a new key; the early return on a full line removes it
  // again through forgetIfIdle().
  Host& h = _hosts[host];
  // Older requests with room of their own are started first (only inside a round of starts can
  // they still wait while there is room).
  if (h.waiting.empty() && hasRoom(h) && _ready.empty()) {
    const Id id = _next++;
    ++h.running;
    _running.emplace(id, host);
    refresh(host, h);
    start(id);
    return id;
  }
  // The bound counts the waiting requests of all hosts; 0 is never issued as an id, because
  // `_next` starts at 1.
  if (_waitingIds.size() >= _limits.waiting) {
    forgetIfIdle(host);
    return 0;
  }
  const Id id = _next++;
  h.waiting.push_back(Waiting{id, std::move(start)});
  _waitingIds.emplace(id, host);
  refresh(host, h);
  // Older ready requests start before this one, and this one may start here too, so start() can
  // run before enter() returns.
  startWaiting();
  return id;
}

void HostShares::leave(Id id) {
  auto running = _running.find(id);
  if (running != _running.end()) {
    const std::string key = std::move(running->second);
    _running.erase(running);
    Host& h = _hosts[key];
    --h.running;
    refresh(key, h);
    forgetIfIdle(key);
    startWaiting();
    return;
  }
  auto waiting = _waitingIds.find(id);
  if (waiting == _waitingIds.end()) return;
  const std::string key = std::move(waiting->second);
  _waitingIds.erase(waiting);
  Host& h = _hosts[key];
  for (auto it = h.waiting.begin(); it != h.waiting.end(); ++it) {
    if (it->id == id) {
      h.waiting.erase(it);
      break;
    }
  }
  refresh(key, h);
  forgetIfIdle(key);
}

std::deque<HostShares::Id> HostShares::dropWaiting() {
  std::deque<Id> ids;
  for (const auto& entry : _waitingIds) ids.push_back(entry.first);  // ids grow in the order they came
  _waitingIds.clear();
  _ready.clear();
  for (auto it = _hosts.begin(); it != _hosts.end();) {
    it->second.waiting.clear();
    it->second.readyId = 0;
    it = it->second.running == 0 ? _hosts.erase(it) : std::next(it);
  }
  return ids;
}

std::size_t HostShares::runningFor(const std::string& host) const {
  auto it = _hosts.find(host);
  return it == _hosts.end() ? 0 : it->second.running;
}

void HostShares::setLimits(const Limits& limits) {
  _limits = limits;
  for (auto& entry : _hosts) refresh(entry.first, entry.second);
  startWaiting();
}

void HostShares::startWaiting() {
  if (_starting) return;
  _starting = true;
  // Each round takes the host whose front id is smallest, so across hosts the oldest request
  // starts first. `_starting` turns a nested call from start() into a no-op, and this loop picks
  // up whatever that call queued.
  while (_running.size() < _limits.running && !_ready.empty()) {
    const std::string key = _ready.begin()->second;
    Host& h = _hosts[key];
    Waiting next = std::move(h.waiting.front());
    h.waiting.pop_front();
    _waitingIds.erase(next.id);
    ++h.running;
    _running.emplace(next.id, key);
    refresh(key, h);
    next.start(next.id);  // may enter or leave: the loop looks at the line afresh
  }
  _starting = false;
}

void HostShares::refresh(const std::string& key, Host& host) {
  // The set is keyed by the front id, which changes whenever the front is popped, so the entry is
  // removed and re-added. For example, a host with waiting ids 7 and 9 and one request running
  // moves from (7, key) to (9, key) once 7 starts, since two running is still under six.
  if (host.readyId != 0) _ready.erase({host.readyId, key});
  host.readyId = 0;
  if (!host.waiting.empty() && host.running < _limits.perHost) {
    host.readyId = host.waiting.front().id;
    _ready.emplace(host.readyId, key);
  }
}

void HostShares::forgetIfIdle(const std::string& key) {
  auto it = _hosts.find(key);
  if (it != _hosts.end() && it->second.running == 0 && it->second.waiting.empty()) _hosts.erase(it);
}

}  // namespace network
}  // namespace engine2d
