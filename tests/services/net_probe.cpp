// Prints the adapter address text, so a test can read it from inside a network namespace.
#include <cstdio>

#include "os/NetInfo.h"

int main() {
  std::printf("[%s]\n", os::adapterAddressText().c_str());
  return 0;
}
