// The WebSocket client's name lookups on their own: addresses are taken as they are, names of the
// hosts file answer at once, hostile names end without harm, a lookup whose name server never
// answers is dropped at any moment, leaving nothing behind, and names with thousands of addresses
// (answered over TCP) are found whole, in the server's order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/network/NameResolver.h"
#include "network/name_server.h"
#include "network/silent_peer.h"

using engine2d::network::wsdetail::NameLookup;

namespace {

// Serves the lookup until it is over or `slices` slices of 50 ms passed; whether it is over.
bool serve(NameLookup& lookup, int slices) {
  for (int i = 0; i < slices; ++i) {
    if (lookup.wait(std::chrono::milliseconds(50))) return true;
  }
  return false;
}

std::string text(const NameLookup::Address& a) {
  char out[INET6_ADDRSTRLEN] = {};
  if (a.address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a.address);
    inet_ntop(AF_INET, &v4->sin_addr, out, sizeof out);
    return std::string(out) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a.address);
  inet_ntop(AF_INET6, &v6->sin6_addr, out, sizeof out);
  return "[" + std::string(out) + "]:" + std::to_string(ntohs(v6->sin6_port));
}

// Every lookup here asks a name server that never answers: only addresses and the hosts file can.
struct NameLookupTest : ::testing::Test {
  nettest::SilentNameServer server;
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    NameLookup::setNameServers(server.address());
  }
  void TearDown() override { NameLookup::setNameServers(""); }
};

TEST_F(NameLookupTest, AddressesAndHostsFileNamesAnswerAtOnce) {
  struct Row {
    const char* name;
    const char* first;  // the first address found
  };
  const Row rows[] = {
      {"127.0.0.1", "127.0.0.1:8080"},
      {"::1", "[::1]:8080"},
      {"localhost", nullptr},  // the hosts file's: 127.0.0.1 or ::1, whichever it lists first
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NameLookup lookup(row.name, 8080);
    ASSERT_TRUE(serve(lookup, 1));  // within its first slice: no name server was waited for
    ASSERT_FALSE(lookup.found().empty());
    if (row.first) {
      EXPECT_EQ(text(lookup.found()[0]), row.first);
    } else {
      const std::string first = text(lookup.found()[0]);
      EXPECT_TRUE(first == "127.0.0.1:8080" || first == "[::1]:8080") << first;
    }
  }
  EXPECT_EQ(server.queries(), 0u);
}

// Hostile and unanswered names: each either ends with nothing found or is still waiting when it
// is dropped; either way it ends without harm (the sanitizer build runs this table).
TEST_F(NameLookupTest, HostileAndUnansweredNamesEndWithoutHarm) {
  const std::string rows[] = {
      "never-answered.test",
      std::string(300, 'x'),
      std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(200, 'c'),
      "a..b",
      ".",
      "name with spaces",
      std::string("zero\0byte", 9),
      "\xff\xfe\xfd",
      "256.256.256.256",
      "[::1]",
      "%",
  };
  for (const std::string& name : rows) {
    SCOPED_TRACE(name.substr(0, 40));
    NameLookup lookup(name, 80);
    if (serve(lookup, 4)) {
      EXPECT_TRUE(lookup.found().empty());
    }
  }
  // Dropped while its queries wait for the name server: nothing waits for it.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    NameLookup lookup("never-answered.test", 80);
    EXPECT_FALSE(lookup.wait(std::chrono::milliseconds(1)));
  }
  EXPECT_GT(server.queries(), 0u);
  std::printf("[ lookups  ] 50 dropped unanswered lookups took %.3f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// Names with one to 4,000 addresses from a name server that answers: past what one UDP reply holds
// the resolver is sent to TCP, and every address comes, in the order the server gave them.
TEST(NameLookupAnswered, EveryAddressOfANameComesInTheServersOrder) {
  std::map<std::string, std::vector<std::string>> names;
  const std::size_t counts[] = {1, 30, 1000, 4000};
  for (std::size_t count : counts) {
    std::vector<std::string>& addresses = names["many" + std::to_string(count) + ".test"];
    for (std::size_t i = 0; i < count; ++i)
      addresses.push_back("127." + std::to_string(1 + i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                          std::to_string(1 + i % 250));
  }
  nettest::AnsweringNameServer server(names);
  ASSERT_TRUE(server.listening());
  NameLookup::setNameServers(server.address());
  for (std::size_t count : counts) {
    SCOPED_TRACE(count);
    const std::string name = "many" + std::to_string(count) + ".test";
    const auto start = std::chrono::steady_clock::now();
    NameLookup lookup(name, 8080);
    ASSERT_TRUE(serve(lookup, 400));  // 20 s: far more than a loopback server takes
    std::printf("[ lookups  ] %zu addresses in %.3f s\n", lookup.found().size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ASSERT_EQ(lookup.found().size(), count);
    for (std::size_t i = 0; i < count; i += count / 7 + 1) EXPECT_EQ(text(lookup.found()[i]), names[name][i] + ":8080");
    EXPECT_EQ(text(lookup.found().back()), names[name].back() + ":8080");
  }
  EXPECT_GT(server.truncated(), 0u);
  EXPECT_GT(server.tcpQueries(), 0u);
  NameLookup::setNameServers("");
}

}  // namespace
