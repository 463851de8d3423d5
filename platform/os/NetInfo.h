#pragma once
// Facts about the machine that the network class reports to scripts: who is logged on, and the
// hardware address of the network adapter.
#include <cstddef>
#include <string>

namespace os {

// Login name of the process's real user from the password database; "" when there is no entry.
std::string currentUserName();

// Hardware address of the first interface that is up, is not loopback and has a non-zero 6-byte
// address, as upper-case hex pairs joined by '-' ("02-AB-CD-EF-01-23"); "" when there is none.
std::string adapterAddressText();

// The text form above for any address bytes (empty bytes give "").
std::string hardwareAddressText(const unsigned char* bytes, std::size_t count);

}  // namespace os
