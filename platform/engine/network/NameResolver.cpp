/*
 * Resolves one host name to socket addresses with c-ares, driven by the caller's polling instead
 * of a thread. The constructor answers a literal IPv4 or IPv6 address itself. Otherwise it opens a
 * channel using the name servers last set through setNameServers() and starts an ares_getaddrinfo
 * query. answered() collects the results and marks the lookup over, while each wait() polls the
 * channel's sockets for one slice and lets c-ares process what is ready. Static helpers format
 * addresses as text and as host keys.
 */
#include "engine/network/NameResolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace engine2d {
namespace network {
namespace wsdetail {

namespace {

std::mutex gServersMutex;
// Copied under the mutex by each constructor, so a change applies only to lookups made after it.
std::string gServers;  // under gServersMutex

bool libraryReady() {
  // The static local runs ares_library_init once, on the first lookup that needs a channel; if it
  // fails, every later name lookup in the process ends at once with nothing found.
  static const bool ready = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
  return ready;
}

}  // namespace

bool NameLookup::isAddress(const std::string& name) {
  // Sized for IPv6, the larger of the two forms; only the return values are used.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

std::string NameLookup::numeric(const Address& a) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.address)->sin6_addr, text, sizeof text);
  } else {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.address)->sin_addr, text, sizeof text);
  }
  return text;
}

std::string NameLookup::reached(const Address& a) {
  if (a.address.ss_family == AF_INET6)
    return "[" + numeric(a) + "]:" + std::to_string(ntohs(reinterpret_cast<const sockaddr_in6*>(&a.address)->sin6_port));
  return numeric(a) + ":" + std::to_string(ntohs(reinterpret_cast<const sockaddr_in*>(&a.address)->sin_port));
}

void NameLookup::setNameServers(const std::string& servers) {
  std::lock_guard<std::mutex> lock(gServersMutex);
  gServers = servers;
}

void NameLookup::readEnvironmentOnce() {
  static const bool read = [] {
    if (const char* servers = std::getenv("CARDCLIENT_NAME_SERVERS")) setNameServers(servers);
    return true;
  }();
  (void)read;
}

NameLookup::NameLookup(const std::string& name, int port) {
  // An address is no name: taken as it is (the resolver would ask its servers for an IPv4 one).
  Address literal{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&literal.address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&literal.address);
  // The port goes in network byte order; literal.size stays 0 when neither form parses, and that
  // is what selects the resolver path.
  if (inet_pton(AF_INET, name.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    literal.size = sizeof *v4;
  } else if (inet_pton(AF_INET6, name.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    literal.size = sizeof *v6;
  }
  if (literal.size != 0) {
    _found.push_back(literal);
    _over = true;
    return;
  }
  if (!libraryReady()) {
    _over = true;
    return;
  }
  std::string servers;
  {
    std::lock_guard<std::mutex> lock(gServersMutex);
    servers = gServers;
  }
  ares_options options{};
  if (ares_init_options(&_channel, &options, 0) != ARES_SUCCESS ||
      (!servers.empty() && ares_set_servers_ports_csv(_channel, servers.c_str()) != ARES_SUCCESS)) {
    _over = true;
    return;
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // ARES_AI_NUMERICSERV makes c-ares read the service as a port number rather than a service name.
  hints.ai_flags = ARES_AI_NUMERICSERV;
  // Answers from the hosts file call back inside this call.
  ares_getaddrinfo(_channel, name.c_str(), std::to_string(port).c_str(), &hints, &NameLookup::answered, this);
}

NameLookup::~NameLookup() {
  if (_channel) ares_destroy(_channel);  // a query under way calls back once more, and ends
}

void NameLookup::answered(void* self, int status, int, ares_addrinfo* result) {
  auto* lookup = static_cast<NameLookup*>(self);
  lookup->_over = true;
  if (status == ARES_SUCCESS && result) {
    for (const ares_addrinfo_node* node = result->nodes; node; node = node->ai_next) {
      Address found{};
      // Entries with no length, or longer than sockaddr_storage, are skipped rather than copied.
      if (node->ai_addrlen <= 0 || static_cast<std::size_t>(node->ai_addrlen) > sizeof found.address) continue;
      std::memcpy(&found.address, node->ai_addr, static_cast<std::size_t>(node->ai_addrlen));
      found.size = static_cast<socklen_t>(node->ai_addrlen);
      lookup->_found.push_back(found);
    }
  }
  if (result) ares_freeaddrinfo(result);
}

bool NameLookup::wait(std::chrono::milliseconds slice) {
  if (_over) return true;
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int bits = ares_getsock(_channel, sockets, ARES_GETSOCK_MAXNUM);
  pollfd fds[ARES_GETSOCK_MAXNUM];
  nfds_t count = 0;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    short events = 0;
    if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
    if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
    if (!events) continue;
    fds[count++] = pollfd{sockets[i], events, 0};
  }
  // No longer than the resolver's own next time-out, so its retries keep their times.
  timeval most{static_cast<time_t>(slice.count() / 1000), static_cast<suseconds_t>((slice.count() % 1000) * 1000)};
  timeval next{};
  const timeval* due = ares_timeout(_channel, &most, &next);
  // Microseconds are rounded up, so 1500 µs polls for 2 ms and a timeout under a millisecond does
  // not become a zero-length poll.
  const int ms = static_cast<int>(due->tv_sec * 1000 + (due->tv_usec + 999) / 1000);
  const int ready = ::poll(fds, count, ms);
  if (ready > 0) {
    for (nfds_t i = 0; i < count && !_over; ++i) {
      if (!fds[i].revents) continue;
      // Errors and hang-ups are passed as readable, so c-ares reads the socket and sees the
      // failure.
      const bool in = fds[i].revents & (POLLIN | POLLERR | POLLHUP);
      const bool out = fds[i].revents & POLLOUT;
      ares_process_fd(_channel, in ? fds[i].fd : ARES_SOCKET_BAD, out ? fds[i].fd : ARES_SOCKET_BAD);
    }
  } else {
    ares_process_fd(_channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // the time-outs due
  }
  return _over;
}

}  // namespace wsdetail
}  // namespace network
}  // namespace engine2d
