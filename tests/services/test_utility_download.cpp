// The engine's HTTP client and KWutil.downloadFile against a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/http/HttpClient.h"
#include "services/kwutil_test_support.h"
#include "services/utility_test_support.h"

using engine2d::network::HttpClient;
using engine2d::network::HttpRequest;
using engine2d::network::HttpResponse;
namespace fs = std::filesystem;

namespace {

// Filled only by the completion callback in fetch: done is the flag pumpUntil waits on, and
// onEngineThread records whether the callback ran on the thread that called fetch.
struct Outcome {
  bool done = false;
  bool succeed = false;
  long code = 0;
  std::string body;
  bool onEngineThread = false;
};

// Sends a GET through the shared client and runs frames until its completion ran.
Outcome fetch(const std::string& url) {
  Outcome outcome;
  // The calling thread stands for the engine thread because pumpUntil runs the scheduler updates
  // on it, and those updates deliver completions.
  const std::thread::id engine = std::this_thread::get_id();
  auto* request = new HttpRequest();
  request->setUrl(url);
  request->setRequestType(HttpRequest::Type::GET);
  // The callback writes into the local outcome by reference, so fetch has to wait for it before
  // returning the copy.
  request->setResponseCallback([&outcome, engine](HttpClient*, HttpResponse* response) {
    outcome.done = true;
    outcome.succeed = response->isSucceed();
    outcome.code = response->getResponseCode();
    // Copying from begin to end keeps every byte, so the zero bytes inside binaryBody survive the
    // later comparison.
    outcome.body.assign(response->getResponseData()->begin(), response->getResponseData()->end());
    outcome.onEngineThread = std::this_thread::get_id() == engine;
  });
  HttpClient::getInstance()->send(request);
  // After send the test never touches the request again; only the callback sees the response.
  request->release();
  // If no completion arrives within pumpUntil's 10 s bound, the failure names the URL and the
  // outcome comes back with done still false.
  EXPECT_TRUE(utiltest::pumpUntil([&] { return outcome.done; })) << url;
  return outcome;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(HttpClientTest, CompletesEachOutcomeOnTheEngineThread) {
  utiltest::HttpServer server;
  // succeed means the transfer finished, not that the status was 2xx: /missing succeeds with 404,
  // /cut fails yet keeps the 200 of its status line, and a refused port or a file or ftp URL fails
  // with code 0.
  struct Case {
    std::string url;
    bool succeed;
    long code;
    std::string body;
  } cases[] = {
      {server.url("/ok"), true, 200, utiltest::binaryBody()},
      {server.url("/missing"), true, 404, "not found"},
      {server.url("/cut"), false, 200, ""},
      {"http://127.0.0.1:" + std::to_string(utiltest::closedPort()) + "/ok", false, 0, ""},
      {"file:///etc/hostname", false, 0, ""},
      {"ftp://127.0.0.1/x", false, 0, ""},
  };
  for (const Case& c : cases) {
    Outcome outcome = fetch(c.url);
    EXPECT_TRUE(outcome.onEngineThread) << c.url;
    EXPECT_EQ(outcome.succeed, c.succeed) << c.url;
    EXPECT_EQ(outcome.code, c.code) << c.url;
    // Bodies are compared only for finished transfers; a failed one's body is not checked.
    if (c.succeed) {
      EXPECT_EQ(outcome.body, c.body) << c.url;
    }
  }
}

TEST(HttpClientTest, CompletionsAfterTheirClientIsGoneLeaveTheNextClientsCountAlone) {
  // The next client usually gets the freed client's address: only a count of its own may move.
  utiltest::HttpServer server;
  int completed = 0;
  for (int i = 0; i < 3; ++i) {
    auto* request = new HttpRequest();
    request->setUrl(server.url("/ok"));
    request->setRequestType(HttpRequest::Type::GET);
    request->setResponseCallback([&completed](HttpClient*, HttpResponse*) { ++completed; });
    HttpClient::getInstance()->send(request);
    request->release();
  }
  HttpClient::destroyInstance();  // their completions wait for the engine thread
  HttpClient* next = HttpClient::getInstance();
  // The three stale completions are only delivered by the frames pumped here, after the new
  // instance already exists.
  ASSERT_TRUE(utiltest::pumpUntil([&] { return completed == 3; }));
  // A zero count both after the stale completions and after a fetch of its own shows the old
  // callbacks did not decrement the new client's count.
  EXPECT_EQ(next->getPendingCount(), 0u);
  Outcome outcome = fetch(server.url("/ok"));
  EXPECT_TRUE(outcome.succeed);
  EXPECT_EQ(next->getPendingCount(), 0u);
}

TEST(HttpClientTest, ReadTimeOutEndsAStalledTransfer) {
  // A server that accepts and never answers.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes the handshake for a listening socket, so the client connects but never
  // receives a byte.
  ASSERT_EQ(::listen(s, 2), 0);
  socklen_t size = sizeof address;
  // The zeroed address asked bind for port 0, so the system chose a free port, which getsockname
  // reads back.
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  HttpClient* client = HttpClient::getInstance();
  // The earlier read timeout is restored after the fetch so later tests sharing the instance keep
  // it.
  const int before = client->getTimeoutForRead();
  client->setTimeoutForRead(1);
  Outcome outcome = fetch("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
  client->setTimeoutForRead(before);
  ::close(s);
  // done shows the client ended the stalled transfer itself within pumpUntil's 10 s bound.
  EXPECT_TRUE(outcome.done);
  EXPECT_FALSE(outcome.succeed);
}

class DownloadTest : public CardScriptTest {
 protected:
  void SetUp() override {
    CardScriptTest::SetUp();
    // The process id keeps parallel runs apart, and remove_all clears a leftover of an interrupted
    // run.
    dir = fs::temp_directory_path() / ("kwutil-download-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    CardScriptTest::TearDown();
  }
  // Runs the script's download, then frames until the client has run every completion (a
  // request sent behind it too, which also proves the client still answers).
  std::string download(const fs::path& target, const std::string& url) {
    // Target and URL are placed inside single-quoted script literals, so neither may contain a
    // quote; the result is the script's value as text.
    std::string result = run("new KWutil().downloadFile('" + target.string() + "', '" + url + "')");
    fetch(server.url("/fence"));
    EXPECT_TRUE(utiltest::pumpUntil([] { return HttpClient::getInstance()->getPendingCount() == 0; })) << url;
    return result;
  }

  utiltest::HttpServer server;
  fs::path dir;
};

TEST_F(DownloadTest, OnlyACompleteOkResponseReplacesTheFile) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(utiltest::closedPort()) + "/ok";
  struct Case {
    std::string url;
    std::string expected;
  } cases[] = {
      {server.url("/missing"), "old"},
      {server.url("/cut"), "old"},
      {closed, "old"},
      {"ftp://127.0.0.1/ok", "old"},
      {server.url("/ok"), utiltest::binaryBody()},
  };
  for (const Case& c : cases) {
    const fs::path target = dir / "file.bin";
    // Each case first rewrites the file to "old", so a refused download must leave exactly those
    // three bytes.
    std::ofstream(target, std::ios::binary) << "old";
    // downloadFile gives "0" in every case; only the file's contents tell success from refusal.
    EXPECT_EQ(download(target, c.url), "0") << c.url;
    EXPECT_EQ(readFile(target), c.expected) << c.url;
    // No temporary file stays beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << c.url;
  }
}

TEST_F(DownloadTest, CreatesNewFilesAndRefusesPathsTheRecordCannotHold) {
  const fs::path fresh = dir / "fresh.bin";
  EXPECT_EQ(download(fresh, server.url("/ok")), "0");
  EXPECT_EQ(readFile(fresh), utiltest::binaryBody());

  // 254 bytes fit; 255 do not.
  const std::string prefix = (dir / "").string();
  // The prefix ends with a separator, so the full paths are exactly 254 and 255 characters; with a
  // 26-character prefix, fits appends 228 'a's.
  const fs::path fits = prefix + std::string(254 - prefix.size(), 'a');
  const fs::path tooLong = prefix + std::string(255 - prefix.size(), 'b');
  EXPECT_EQ(download(fits, server.url("/ok")), "0");
  EXPECT_EQ(download(tooLong, server.url("/ok")), "0");
  EXPECT_EQ(readFile(fits), utiltest::binaryBody());
  EXPECT_FALSE(fs::exists(tooLong));

  // A zero character in the path: refused whole, never written as the text before it.
  EXPECT_EQ(download(prefix + "victim.txt\\0.x", server.url("/ok")), "0");
  // In the script "\\0" is the escape for a zero character, so neither the full name nor the text
  // before the zero may appear.
  EXPECT_FALSE(fs::exists(dir / "victim.txt"));

  // A folder that does not exist is not created.
  const fs::path nested = dir / "missing" / "x.bin";
  EXPECT_EQ(download(nested, server.url("/ok")), "0");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(DownloadTest, ScriptErrors) {
  // Too few arguments give the invalid-call message; a this that is not a KWutil gives the
  // invalid-object message.
  EXPECT_EQ(run("new KWutil().downloadFile('a')"), "throws: invalid call: KWutil::downloadFile");
  EXPECT_EQ(run("KWutil.prototype.downloadFile.call({}, 'a', 'b')"),
            "throws: Invalid object call for function downloadFile");
}
