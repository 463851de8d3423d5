// The real client beside 3 and beside 8 hosts that take every connection and never answer, each
// given 6 WebSockets and 6 remote pictures: then 5 WebSockets and 5 pictures for healthy hosts
// each complete at once, since a silent host holds only its own share of each kind. The times are
// printed; the bound asserted is generous (a shared total of 16 held them 20 to 60 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "manual/extension_image_server.h"
#include "network/node_server.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

namespace {

// A 2 x 2 picture.
const char kPicture[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x06\x00"
    "\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x84\x41\x08\x0c\x01"
    "\x45\xcc\x07\xf9\xca\x27\x19\xcf\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

constexpr int kPerSilentHost = 6;  // of each kind: a host's whole share
constexpr int kHealthy = 5;        // of each kind

class SilentHostsClient : public ::testing::TestWithParam<int> {};

TEST_P(SilentHostsClient, HealthyWebSocketsAndPicturesCompleteAtOnce) {
  const int hosts = GetParam();
  std::vector<std::unique_ptr<imagetest::SilentPeer>> silent;
  std::string ports;
  for (int i = 0; i < hosts; ++i) {
    silent.emplace_back(new imagetest::SilentPeer);
    const std::string url = silent.back()->url("");
    ports += (i ? "," : "") + url.substr(url.rfind(':') + 1);
  }
  nettest::NodeServer echo("ws_server.js");
  ASSERT_FALSE(echo.port().empty());
  imagetest::Server pictures(std::string(kPicture, sizeof kPicture - 1));

  TempDir dir;
  dir.write("game/config.json", R"({"init_cfg": {"name": "silenthosts", "entry": "main.js"}})");
  dir.write("game/main.js",
            "var scene = cc.Scene.create();\n"
            "cc.director.runWithScene(scene);\n"
            "var held = [], left = " + std::to_string(2 * kHealthy) + ";\n"
            "[" + ports + "].forEach(function (port) {\n"
            "  for (var i = 0; i < " + std::to_string(kPerSilentHost) + "; i++) {\n"
            "    held.push(new WebSocket('ws://127.0.0.1:' + port + '/'));\n"
            "    jsb.loadRemoteImg('http://127.0.0.1:' + port + '/pic' + i + '.png', function (ok) {\n"
            "      console.log('SILENT picture ' + ok); });\n"
            "  }\n"
            "});\n"
            "function done(line) {\n"
            "  console.log(line);\n"
            "  if (--left === 0) { console.log('ALL DONE'); cc.director.end(); }\n"
            "}\n"
            // On the next turn, with every silent request under way and holding its share.
            "scene.scheduleOnce(function () {\n"
            "  for (var i = 0; i < " + std::to_string(kHealthy) + "; i++) (function (i) {\n"
            "    var began = Date.now();\n"
            "    var ws = new WebSocket('ws://127.0.0.1:" + echo.port() + "/echo');\n"
            "    held.push(ws);\n"
            "    ws.onopen = function () { done('HEALTHY websocket ' + i + ' true ' + (Date.now() - began)); ws.close(); };\n"
            "    ws.onerror = function () { done('HEALTHY websocket ' + i + ' false ' + (Date.now() - began)); };\n"
            "    var asked = Date.now();\n"
            "    jsb.loadRemoteImg('" + pictures.url("/pic-healthy") + "' + i + '.png', function (ok) {\n"
            "      done('HEALTHY picture ' + i + ' ' + ok + ' ' + (Date.now() - asked)); });\n"
            "  })(i);\n"
            "}, 0);\n");
  ClientProcess client(dir, dir / "game", {}, true);
  ASSERT_GT(client.pid(), 0);
  ASSERT_TRUE(client.waitForOutput("ALL DONE", 120)) << client.output();
  EXPECT_EQ(client.waitExit(60), 0) << client.output();

  std::istringstream lines(client.output());
  std::string line;
  int seen = 0;
  double slowest = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("HEALTHY ", 0) != 0) continue;
    std::istringstream words(line.substr(8));
    std::string kind, ok;
    int index = 0;
    double ms = 0;
    words >> kind >> index >> ok >> ms;
    std::printf("[ healthy  ] beside %d silent hosts: %s %d took %.0f ms\n", hosts, kind.c_str(), index, ms);
    EXPECT_EQ(ok, "true") << line;
    EXPECT_LT(ms, 10000) << line;  // generous for a loaded machine
    slowest = std::max(slowest, ms);
    ++seen;
  }
  std::printf("[ healthy  ] beside %d silent hosts the slowest took %.0f ms\n", hosts, slowest);
  EXPECT_EQ(seen, 2 * kHealthy) << client.output();
  EXPECT_EQ(client.output().find("SILENT picture"), std::string::npos);  // none ended meanwhile
  // Every silent request had connected and was waiting: the shares were really held.
  for (auto& peer : silent) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (peer->accepted() < std::size_t(2 * kPerSilentHost) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(peer->accepted(), std::size_t(2 * kPerSilentHost));
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, SilentHostsClient, ::testing::Values(3, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "SilentHosts"; });

}  // namespace
