#pragma once
// Which TCP sockets listen, read from /proc: by port, and by the process that holds them.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct TcpListener {
  std::string address;  // dotted IPv4
  int port = 0;
  unsigned long inode = 0;
};

// Every IPv4 socket in the LISTEN state of this network namespace.
inline std::vector<TcpListener> tcpListeners() {
  std::vector<TcpListener> result;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state != "0A") continue;
    const unsigned long address = std::strtoul(local.substr(0, 8).c_str(), nullptr, 16);  // host order of the bytes
    TcpListener listener;
    listener.address = std::to_string(address & 0xff) + "." + std::to_string((address >> 8) & 0xff) + "." +
                       std::to_string((address >> 16) & 0xff) + "." + std::to_string((address >> 24) & 0xff);
    listener.port = static_cast<int>(std::strtoul(local.substr(9).c_str(), nullptr, 16));
    listener.inode = inode;
    result.push_back(listener);
  }
  return result;
}

// The socket inodes that process `pid` holds open.
inline std::set<unsigned long> socketInodes(pid_t pid) {
  std::set<unsigned long> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return inodes;
  while (dirent* entry = ::readdir(dir)) {
    char target[256];
    ssize_t length = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    std::string text(target, static_cast<std::size_t>(length));
    if (text.rfind("socket:[", 0) == 0) inodes.insert(std::strtoul(text.c_str() + 8, nullptr, 10));
  }
  ::closedir(dir);
  return inodes;
}

// The listening sockets of process `pid`.
inline std::vector<TcpListener> listenersOf(pid_t pid) {
  std::vector<TcpListener> mine;
  const std::set<unsigned long> inodes = socketInodes(pid);
  for (const TcpListener& listener : tcpListeners())
    if (inodes.count(listener.inode)) mine.push_back(listener);
  return mine;
}

// A port on the loopback interface that nothing holds right now, below the range the kernel
// picks local ports of outgoing connections from: a port of that range, free when asked, can be
// taken by another test's connection before the client gets to bind it. Each process walks its
// own sequence (seeded by its pid), so tests running side by side seldom try the same ports.
inline int freePort() {
  // Binds `port` (0: one the kernel picks) and lets it go again: the port bound, or 0.
  auto bindAndClose = [](int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    return bound ? static_cast<int>(ntohs(address.sin_port)) : 0;
  };
  int ephemeralLow = 32768;
  if (std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range"); range) range >> ephemeralLow;
  constexpr int kLowest = 10000;
  static unsigned long next = static_cast<unsigned long>(::getpid());
  for (int attempt = 0; ephemeralLow > kLowest && attempt < 1000; ++attempt) {
    next = next * 6364136223846793005ul + 1442695040888963407ul;
    const int port = kLowest + static_cast<int>((next >> 33) % static_cast<unsigned long>(ephemeralLow - kLowest));
    if (bindAndClose(port)) return port;
  }
  return bindAndClose(0);  // no such range here
}
