// The line in which each host holds at most its share: which requests start, in which order,
// which wait and which are refused, also when a start leaves or enters at once.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/network/HostShares.h"

using engine2d::network::HostShares;

namespace {

// A line whose starts are logged as "host#n" in the order they ran.
struct Line {
  explicit Line(HostShares::Limits limits) : shares(limits) {}
  HostShares::Id enter(const std::string& host) {
    const std::string name = host + "#" + std::to_string(++counts[host]);
    return shares.enter(host, [this, name](HostShares::Id id) {
      started.push_back(name);
      ids[name] = id;
    });
  }
  std::string log() const {
    std::string text;
    for (const std::string& s : started) text += (text.empty() ? "" : ",") + s;
    return text;
  }
  HostShares shares;
  std::vector<std::string> started;
  std::map<std::string, int> counts;
  std::map<std::string, HostShares::Id> ids;
};

TEST(HostShares, AHostHoldsOnlyItsShareAndOthersTakeTheRest) {
  Line line({4, 2, 100});
  for (int i = 0; i < 5; ++i) line.enter("slow:80");
  EXPECT_EQ(line.log(), "slow:80#1,slow:80#2");  // its share, however many it asked for
  line.enter("a:80");
  line.enter("b:80");
  line.enter("a:80");  // the overall bound: waits
  EXPECT_EQ(line.log(), "slow:80#1,slow:80#2,a:80#1,b:80#1");
  EXPECT_EQ(line.shares.runningCount(), 4u);
  EXPECT_EQ(line.shares.waitingCount(), 4u);
  EXPECT_EQ(line.shares.runningFor("slow:80"), 2u);
  // b ends: the oldest request whose host has room is a's second, not slow's third.
  line.shares.leave(line.ids["b:80#1"]);
  EXPECT_EQ(line.started.back(), "a:80#2");
  // A slow request ends: its host's next takes its place, in the order they came.
  line.shares.leave(line.ids["slow:80#1"]);
  EXPECT_EQ(line.started.back(), "slow:80#3");
  EXPECT_EQ(line.shares.runningFor("slow:80"), 2u);
  EXPECT_EQ(line.shares.waitingCount(), 2u);
}

TEST(HostShares, EveryCaseOfTheLine) {
  struct Row {
    const char* name;
    HostShares::Limits limits;
    void (*steps)(Line& line);
    const char* started;
    std::size_t running, waiting;
  };
  const Row rows[] = {
      {"past the waiting bound a request is refused and never starts", {1, 1, 2},
       [](Line& l) {
         l.enter("h:1");
         l.enter("h:1");
         l.enter("h:1");
         EXPECT_EQ(l.enter("h:1"), 0u);
         l.shares.leave(l.ids["h:1#1"]);
         l.shares.leave(l.ids["h:1#2"]);
         l.shares.leave(l.ids["h:1#3"]);
       },
       "h:1#1,h:1#2,h:1#3", 0, 0},
      {"a request given up while waiting never starts, and frees its place", {1, 1, 1},
       [](Line& l) {
         l.enter("h:1");
         const HostShares::Id waiting = l.enter("h:1");
         EXPECT_TRUE(l.shares.isWaiting(waiting));
         l.shares.leave(waiting);
         EXPECT_NE(l.enter("h:1"), 0u);  // the line has room again
         l.shares.leave(l.ids["h:1#1"]);
       },
       "h:1#1,h:1#3", 1, 0},
      {"host names are told apart without case, ports apart", {8, 1, 8},
       [](Line& l) {
         l.enter(HostShares::hostKey("Example.ORG", 80));
         l.enter(HostShares::hostKey("example.org", 80));
         l.enter(HostShares::hostKey("example.org", 81));
       },
       "example.org:80#1,example.org:81#1", 2, 1},
      {"dropped waiting requests never start", {1, 1, 8},
       [](Line& l) {
         l.enter("h:1");
         l.enter("h:1");
         l.enter("g:1");
         EXPECT_EQ(l.shares.dropWaiting().size(), 2u);
         l.shares.leave(l.ids["h:1#1"]);
       },
       "h:1#1", 0, 0},
      {"raised bounds start what waits, in order", {1, 1, 8},
       [](Line& l) {
         l.enter("h:1");
         l.enter("g:1");
         l.enter("h:1");
         l.shares.setLimits({8, 2, 8});
       },
       "h:1#1,g:1#1,h:1#2", 3, 0},
      {"unknown and repeated ids are ignored", {2, 2, 2},
       [](Line& l) {
         l.enter("h:1");
         l.shares.leave(0);
         l.shares.leave(12345);
         l.shares.leave(l.ids["h:1#1"]);
         l.shares.leave(l.ids["h:1#1"]);
       },
       "h:1#1", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Line line(row.limits);
    row.steps(line);
    EXPECT_EQ(line.log(), row.started);
    EXPECT_EQ(line.shares.runningCount(), row.running);
    EXPECT_EQ(line.shares.waitingCount(), row.waiting);
  }
}

// A start that fails at once leaves inside its own start (a refused transfer), and one that makes
// another request enters inside it: the line stays whole and keeps its order.
TEST(HostShares, StartsThatLeaveOrEnterAtOnceKeepTheLineWhole) {
  HostShares shares({2, 2, 16});
  std::vector<int> started;
  std::map<int, HostShares::Id> idOf;
  // Every third request fails as it starts.
  for (int n = 1; n <= 9; ++n) {
    shares.enter("h:1", [&, n](HostShares::Id id) {
      started.push_back(n);
      idOf[n] = id;
      if (n % 3 == 0) shares.leave(id);
    });
  }
  EXPECT_EQ(started, (std::vector<int>{1, 2}));
  EXPECT_EQ(shares.waitingCount(), 7u);
  // A request that enters another as it starts.
  HostShares::Id ids[2] = {};
  shares.enter("g:1", [&](HostShares::Id id) {
    ids[0] = id;
    shares.enter("g:1", [&](HostShares::Id inner) { ids[1] = inner; });
  });
  EXPECT_EQ(ids[0], 0u);  // the overall bound holds: it waits
  shares.setLimits({4, 2, 16});
  EXPECT_NE(ids[0], 0u);
  EXPECT_NE(ids[1], 0u);  // entered inside a start, and started in the same round
  EXPECT_EQ(shares.runningCount(), 4u);
  // 1 ends: 3 takes its place and fails at once, so 4 takes it.
  shares.leave(idOf[1]);
  EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(shares.runningCount(), 4u);
  EXPECT_EQ(shares.runningFor("h:1"), 2u);
  EXPECT_EQ(shares.waitingCount(), 5u);
  // 2 and 4 end: 5 and 6 start, 6 fails at once, 7 starts.
  shares.leave(idOf[2]);
  shares.leave(idOf[4]);
  EXPECT_EQ(started, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(shares.runningFor("h:1"), 2u);
  EXPECT_EQ(shares.waitingCount(), 2u);
}

}  // namespace
