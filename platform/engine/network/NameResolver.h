#pragma once
// Host-name lookups of the WebSocket client, made with c-ares: asynchronous, so the connector's
// own wait loop drives a lookup in slices beside its other steps and can drop it at any moment
// (its socket was closed or deleted, its deadline passed, the process ends); nothing of a lookup
// outlives its owner, and no thread waits inside the C library. Names of the hosts file answer
// at once. Internal to the client.
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct ares_addrinfo;
struct ares_channeldata;

namespace engine2d {
namespace network {
namespace wsdetail {

class NameLookup {
 public:
  // Starts looking up the addresses of `name` for TCP `port` (any thread).
  NameLookup(const std::string& name, int port);
  // A lookup under way ends here, at once.
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  // Serves the lookup for at most `slice`; true once it is over (found or failed).
  bool wait(std::chrono::milliseconds slice);
  struct Address {
    sockaddr_storage address;
    socklen_t size;
  };
  // Once over: the addresses in the resolver's order; empty when the name has none.
  const std::vector<Address>& found() const { return _found; }

  // Whether `name` is an IPv4 or IPv6 address (without brackets): its lookup answers at once.
  static bool isAddress(const std::string& name);
  // The address as text: "127.0.0.1", "::1".
  static std::string numeric(const Address& address);
  // The host an address and port reach, as the lines of requests share them out:
  // "127.0.0.1:80", "[::1]:443".
  static std::string reached(const Address& address);

  // The name servers every later lookup asks, as "address:port" separated by commas; empty
  // means the system's (resolv.conf). Any thread.
  static void setNameServers(const std::string& servers);
  // Engine thread, before the first lookup: takes the name servers from CARDCLIENT_NAME_SERVERS
  // when it is set (a check's resolver; read once).
  static void readEnvironmentOnce();

 private:
  static void answered(void* self, int status, int timeouts, ares_addrinfo* result);

  ares_channeldata* _channel = nullptr;
  std::vector<Address> _found;
  bool _over = false;
};

}  // namespace wsdetail
}  // namespace network
}  // namespace engine2d
