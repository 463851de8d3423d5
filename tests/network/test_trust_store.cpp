// The one store of TLS authorities that the HTTP client and the WebSocket client share, through
// the real host against loopback TLS servers the test starts: a Node.js `ws` server and an
// openssl s_server, both with one self-signed certificate given through SSL_CERT_FILE. The
// thread-sanitizer build runs it too: the handshakes start at once, right after the read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Certificate.h"
#include "engine/http/HttpClient.h"
#include "engine/network/TrustStore.h"
#include "manual/network/XMLHTTPRequest.h"
#include "manual/network/jsb_websocket.h"
#include "manual/xhr_test_server.h"
#include "network/network_test_support.h"
#include "platform/base_tempdir.h"

using engine2d::network::TrustStore;
using nettest::NodeServer;

namespace {

class TrustStoreTest : public NetworkTest {
 protected:
  void SetUp() override {
    registerAndStart({jsb_register_websocket_manual, jsb_register_xmlhttprequest_manual});
    ASSERT_TRUE(testcert::makeSelfSigned(dir / "cert.pem", dir / "key.pem"));
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    NetworkTest::TearDown();
    EXPECT_EQ(jsb_websocket_live_count(), 0u);
  }
  // Starts two wss:// sockets and two https:// requests in one script turn; each socket sends
  // one message and closes once its echo is back.
  void startFour(const std::string& wssPort, int httpsPort) {
    run("events = []; var sockets = [0, 1].map(function (i) {"
        "  var ws = new WebSocket('wss://127.0.0.1:" + wssPort + "/echo');"
        "  ws.onopen = function () { ws.send('hi ' + i); };"
        "  ws.onmessage = function (e) { events.push(e.data); ws.close(); };"
        "  ws.onerror = function () { events.push('ws error'); };"
        "  ws.onclose = function () { events.push('close'); };"
        "  return ws; });"
        "var requests = [0, 1].map(function () {"
        "  var x = new XMLHttpRequest();"
        "  x.onload = function () { events.push('load ' + x.status); };"
        "  x.onerror = function () { events.push('xhr error'); };"
        "  x.open('GET', 'https://127.0.0.1:" + std::to_string(httpsPort) + "/'); x.send();"
        "  return x; });");
  }
  std::string sortedEvents() { return str("events.slice().sort().join('|')"); }

  TempDir dir;
};

// The four handshakes at once, right after the store was read for a certificate no handshake has
// checked yet: each server is trusted through the one store, read once for both clients.
TEST_F(TrustStoreTest, HandshakesOfBothClientsAtOnceShareTheStoreReadOnce) {
  NodeServer wss("ws_server.js", {"tls", dir / "cert.pem", dir / "key.pem"});
  ASSERT_FALSE(wss.port().empty());
  xhrtest::TlsServer https(dir / "cert.pem", dir / "key.pem");
  ASSERT_NE(https.port(), 0);
  engine2d::network::HttpClient::destroyInstance();  // the next client starts with the variable set
  const std::size_t reads = TrustStore::readCount();
  setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  startFour(wss.port(), https.port());
  unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "6"; }, 120)) << sortedEvents();
  EXPECT_TRUE(framesUntil([&] { return str("String(events.length)") == "6" && jsb_websocket_live_count() == 0; }));
  EXPECT_EQ(sortedEvents(), "close|close|hi 0|hi 1|load 200|load 200");
  EXPECT_EQ(TrustStore::readCount(), reads + 1);
  // Clients that start later with the same variables share that store too.
  EXPECT_EQ(TrustStore::current(), TrustStore::current());
}

// Clients that start after the variables changed read the authorities anew, once, and trust
// what those name: with the test certificate gone from them, both refuse their servers.
TEST_F(TrustStoreTest, ClientsStartedAfterTheVariablesChangedReadTheAuthoritiesAnew) {
  NodeServer wss("ws_server.js", {"tls", dir / "cert.pem", dir / "key.pem"});
  ASSERT_FALSE(wss.port().empty());
  xhrtest::TlsServer https(dir / "cert.pem", dir / "key.pem");
  ASSERT_NE(https.port(), 0);
  setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  std::shared_ptr<TrustStore> trusting = TrustStore::current();
  ASSERT_NE(trusting->wait(), nullptr);
  unsetenv("SSL_CERT_FILE");
  engine2d::network::HttpClient::destroyInstance();
  const std::size_t reads = TrustStore::readCount();
  startFour(wss.port(), https.port());
  ASSERT_TRUE(framesUntil([&] { return str("String(events.length)") == "6"; }, 120)) << sortedEvents();
  EXPECT_EQ(sortedEvents(), "close|close|ws error|ws error|xhr error|xhr error");
  EXPECT_EQ(TrustStore::readCount(), reads + 1);
  EXPECT_NE(TrustStore::current(), trusting);
}

}  // namespace
