// The user name and the adapter address, read from the real system.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "os/NetInfo.h"

namespace {

TEST(NetInfo, UserNameComesFromThePasswordDatabase) {
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(os::currentUserName(), entry->pw_name);
}

TEST(NetInfo, HardwareAddressTextIsUpperCaseHexPairs) {
  const unsigned char address[6] = {0x02, 0xAB, 0xcd, 0x0F, 0x00, 0x9e};
  EXPECT_EQ(os::hardwareAddressText(address, 6), "02-AB-CD-0F-00-9E");
  EXPECT_EQ(os::hardwareAddressText(address, 0), "");
}

// Runs a shell command; gives its standard output, or nullopt-like false when it failed.
bool run(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return status == 0;
}

// A network namespace of our own, deleted whatever the test does.
class Namespace {
 public:
  Namespace() : _name("ccnet" + std::to_string(getpid())) {
    run("ip netns del " + _name);  // a leftover of an interrupted run
    _made = run("ip netns add " + _name);
  }
  ~Namespace() {
    if (_made) run("ip netns del " + _name);
  }
  bool made() const { return _made; }
  bool ip(const std::string& args) { return run("ip -n " + _name + " " + args); }
  std::string probe() {
    std::string out;
    if (!run("ip netns exec " + _name + " " NET_PROBE_PATH, &out)) return "(probe failed)";
    return out;
  }

 private:
  std::string _name;
  bool _made = false;
};

TEST(NetInfo, AdapterAddressIsTheFirstUpNonLoopbackInterfaceWithAnAddress) {
  Namespace ns;
  if (!ns.made()) GTEST_SKIP() << "network namespaces cannot be created here";
  // Only loopback, and it is up: no adapter.
  ASSERT_TRUE(ns.ip("link set lo up"));
  EXPECT_EQ(ns.probe(), "[]\n");
  // A veth pair with known addresses; while both ends are down there is still no adapter.
  ASSERT_TRUE(ns.ip("link add cca type veth peer name ccb"));
  ASSERT_TRUE(ns.ip("link set cca address 02:ab:cd:ef:01:23"));
  ASSERT_TRUE(ns.ip("link set ccb address 02:00:00:00:00:42"));
  EXPECT_EQ(ns.probe(), "[]\n");
  // Up counts, not carrier: with the peer down the link has no carrier but is up.
  ASSERT_TRUE(ns.ip("link set cca up"));
  EXPECT_EQ(ns.probe(), "[02-AB-CD-EF-01-23]\n");
}

}  // namespace
