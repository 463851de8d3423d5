/*
 * Reads the real user's login name from the password database and the hardware address of the
 * first usable network adapter as text. Each function returns an empty string on any failure, and
 * adapterAddressText builds its text with hardwareAddressText.
 */
#include "os/NetInfo.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>  // sockaddr_ll
#include <net/if.h>           // IFF_UP, IFF_LOOPBACK
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace os {

std::string currentUserName() {
  // sysconf gives -1 when the system sets no size, so the first try then uses 1024 bytes.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 1024;
  // Entries with long fields need a larger buffer; give up past 1 MiB.
  for (; size <= (1u << 20); size *= 2) {
    std::vector<char> buffer(size);
    passwd entry{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small for this entry; the loop doubles the size and tries
    // again.
    if (rc == ERANGE) continue;
    if (rc != 0 || found == nullptr || found->pw_name == nullptr) return std::string();
    return std::string(found->pw_name);
  }
  return std::string();
}

std::string hardwareAddressText(const unsigned char* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Each byte becomes two digits, high nibble first, so the bytes 0x0A and 0xFF give "0A-FF".
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string adapterAddressText() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::string();
  std::string text;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // Only AF_PACKET entries carry a link-layer address; entries of other families, or with no
    // address, are skipped.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_halen != 6) continue;
    bool allZero = true;
    for (int i = 0; i < 6; ++i) allZero = allZero && link->sll_addr[i] == 0;
    if (allZero) continue;
    text = hardwareAddressText(link->sll_addr, 6);
    break;
  }
  // The list is freed after a successful getifaddrs on every path, including the break after a
  // match.
  freeifaddrs(list);
  return text;
}

}  // namespace os
