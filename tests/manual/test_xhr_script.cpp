// XMLHttpRequest through the real host and the engine's HTTP client, against a raw server on
// 127.0.0.1, with the frame loop driven by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/Director.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/http/HttpClient.h"
#include "manual/host_test_support.h"
#include "manual/network/XMLHTTPRequest.h"
#include "manual/xhr_test_server.h"

namespace {

const char* kPrelude = R"(
var events = [];
function track(x, tag) {
  tag = tag || '';
  ['loadstart', 'abort', 'error', 'load', 'loadend', 'timeout', 'readystatechange'].forEach(function (n) {
    x['on' + n] = function () { events.push(tag + n + ':' + x.readyState); };
  });
  return x;
}
function request(method, url, body) {
  var x = track(new XMLHttpRequest());
  x.open(method, url);
  if (body === undefined) x.send(); else x.send(body);
  return x;
}
)";

class XhrTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    jsb_register_xmlhttprequest_manual(cx, global);
    ASSERT_FALSE(JS_IsExceptionPending(cx));
    evalValue(kPrelude);
  }
  void TearDown() override {
    evalValue("events = []; track = request = null;");
    fence();  // every transfer of the test has completed
    fullGC();
    HostTest::TearDown();
    EXPECT_EQ(MinXmlHttpRequest::liveCount(), 0u);
  }

  // JSON of the value, or "throws: <message>".
  std::string js(const std::string& source) {
    const std::string wrapped = "(function(){ try { return JSON.stringify((function(){ return " + source +
                                "; })()); } catch (e) { return 'throws: ' + e.message; } })()";
    return evalString(wrapped.c_str());
  }
  // One engine frame of `dt` seconds: scheduler (time-outs, completions), then the pool.
  void frame(float dt = 0.f) {
    engine2d::Director::getInstance()->getScheduler()->update(dt);
    engine2d::PoolManager::drain();
  }
  // Frames until the script condition holds (20 s at most).
  bool pumpUntil(const std::string& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (js(condition) != "true") {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Frames until the condition holds (20 s at most).
  bool framesUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // A last request through the server, then frames until the client has run every completion.
  void fence() {
    evalValue(("var fenceDone = false, f = new XMLHttpRequest(); f.onloadend = function () { fenceDone = true; };"
               "f.open('GET', '" + server.url("/fence") + "'); f.send(); f = null;").c_str());
    EXPECT_TRUE(pumpUntil("fenceDone"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine2d::network::HttpClient::getInstance()->getPendingCount() != 0 &&
           std::chrono::steady_clock::now() < deadline) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(engine2d::network::HttpClient::getInstance()->getPendingCount(), 0u);
  }
  std::string url(const std::string& path) { return server.url(path); }
  // Sends one request from script and waits for its loadend.
  std::string fetch(const std::string& setup) {
    evalValue(("var x = track(new XMLHttpRequest()); x.onloadend = function () { events.push('loadend:' + x.readyState);"
               " x.ended = true; }; " + setup).c_str());
    EXPECT_TRUE(pumpUntil("!!x.ended")) << setup << " script log: " << ScriptingCore::getScriptLog();
    return js("events");
  }

  xhrtest::Server server{MinXmlHttpRequest::kMaxResponseBytes + 1};
};

}  // namespace

TEST_F(XhrTest, EventOrderAndStateForEveryOutcome) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(xhrtest::refusedPort()) + "/";
  struct Case {
    std::string method;
    std::string url;
    std::string events;
    int status;
    std::string statusText;
  } cases[] = {
      {"GET", url("/text"), R"(["loadstart:1","readystatechange:4","load:4","loadend:4"])", 200, "200 OK"},
      {"GET", url("/missing"), R"(["loadstart:1","readystatechange:4","load:4","loadend:4"])", 404, "404 Not"},
      {"GET", url("/short-status"), R"(["loadstart:1","readystatechange:4","load:4","loadend:4"])", 299, "299 "},
      // Failures reach readyState 4 and keep the error, then loadend, order.
      {"GET", refused, R"(["loadstart:1","error:4","loadend:4"])", 0, ""},
      {"GET", url("/close"), R"(["loadstart:1","error:4","loadend:4"])", 0, ""},
      {"GET", url("/cut"), R"(["loadstart:1","error:4","loadend:4"])", 0, ""},
      {"GET", url("/big"), R"(["loadstart:1","error:4","loadend:4"])", 0, ""},
      {"GET", "ftp://127.0.0.1/x", R"(["loadstart:1","error:4","loadend:4"])", 0, ""},
      // The fifth request type (any other method text) is sent nowhere and fails.
      {"Post", url("/echo"), R"(["loadstart:1","error:4","loadend:4"])", 0, ""},
      {"PATCH", url("/echo"), R"(["loadstart:1","error:4","loadend:4"])", 0, ""},
  };
  for (const Case& c : cases) {
    evalValue("events = [];");
    const std::size_t before = server.receivedCount();
    EXPECT_EQ(fetch("x.open('" + c.method + "', '" + c.url + "'); x.send();"), c.events) << c.url;
    EXPECT_EQ(js("[x.status, x.statusText, x.readyState]"),
              "[" + std::to_string(c.status) + ",\"" + c.statusText + "\",4]")
        << c.url;
    if (c.method == "Post" || c.method == "PATCH") {
      EXPECT_EQ(server.receivedCount(), before) << c.method;
    }
  }
}

TEST_F(XhrTest, BodyIsSentOnlyForTheExactPostAndPutSpellings) {
  struct Case {
    const char* method;
    const char* send;
    std::string received;  // method and body the server saw
  } cases[] = {
      {"POST", "x.send('a=1')", "POST a=1"},
      {"post", "x.send('a=1')", "POST a=1"},
      {"PUT", "x.send(new Uint8Array([65, 0, 66]).subarray(1))", std::string("PUT \0B", 6)},
      {"put", "x.send(new Uint8Array([67, 68]).buffer)", "PUT CD"},
      {"GET", "x.send('dropped')", "GET "},
      {"DELETE", "x.send('dropped')", "DELETE "},
      {"POST", "x.send()", "POST "},
      {"POST", "x.send('a', 'b')", "POST "},
      {"POST", "x.send(null)", "POST "},
      {"PUT", "x.send(undefined)", "PUT "},
  };
  for (const Case& c : cases) {
    evalValue("events = [];");
    const std::size_t before = server.receivedCount();
    fetch(std::string("x.open('") + c.method + "', '" + url("/echo") + "'); " + c.send + ";");
    ASSERT_EQ(server.receivedCount(), before + 1) << c.method << " " << c.send;
    const xhrtest::Received r = server.received().back();
    EXPECT_EQ(r.method + " " + r.body, c.received) << c.method << " " << c.send;
    EXPECT_EQ(js("x.getResponseHeader('x-method')"), std::string("\"") + r.method + "\"");
  }
}

TEST_F(XhrTest, WrongArgumentsRaiseCatchableErrorsAndSendNothing) {
  const std::string badBody = "throws: MinXmlHttpRequest::send: the body must be a string, an ArrayBuffer or a view";
  struct Case {
    const char* call;
    std::string error;
  } cases[] = {
      {"x.send(5)", badBody},
      {"x.send(true)", badBody},
      {"x.send({})", badBody},
      {"x.send(function () {})", badBody},
      {"x.setRequestHeader('only-name')", "throws: invalid call: MinXmlHttpRequest::setRequestHeader"},
      {"x.setRequestHeader()", "throws: invalid call: MinXmlHttpRequest::setRequestHeader"},
      {"x.getResponseHeader(5)", "throws: MinXmlHttpRequest::getResponseHeader: the name must be a string"},
      {"x.getResponseHeader()", "throws: invalid call: MinXmlHttpRequest::getResponseHeader"},
  };
  for (const Case& c : cases) {
    evalValue(("var x = track(new XMLHttpRequest()); x.open('POST', '" + url("/echo") + "'); events = [];").c_str());
    EXPECT_EQ(js(c.call), c.error) << c.call;
    EXPECT_EQ(js("events"), "[]") << c.call;
  }
  fence();
  EXPECT_EQ(server.receivedCount(), 1u);  // only the fence
}

TEST_F(XhrTest, RequestHeadersJoinRepeatsAndRefuseLineBreaks) {
  evalValue(("var x = new XMLHttpRequest(); x.open('GET', '" + url("/echo") + "');"
             "x.setRequestHeader('X-A', 1); x.setRequestHeader('X-A', '2'); x.setRequestHeader('x-a', 'own');")
                .c_str());
  EXPECT_EQ(js("x.setRequestHeader('X-B', 'v\\r\\nX-Evil: 1')"), "throws: Invalid header: line break");
  EXPECT_EQ(js("x.setRequestHeader('X-C\\nX-Evil', 'v')"), "throws: Invalid header: line break");
  EXPECT_EQ(js("x.setRequestHeader('X-D', 'a\\rb')"), "throws: Invalid header: line break");
  evalValue("x.onloadend = function () { x.ended = true; }; x.send();");
  ASSERT_TRUE(pumpUntil("!!x.ended"));
  ASSERT_EQ(server.receivedCount(), 1u);
  const std::string head = server.received().back().head;
  EXPECT_NE(head.find("\r\nX-A: 1,2\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nx-a: own\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Evil"), std::string::npos) << head;
  EXPECT_EQ(head.find("X-B"), std::string::npos) << head;
}

TEST_F(XhrTest, ResponseHeadersAndTypedResponses) {
  evalValue("var y = new XMLHttpRequest();");
  EXPECT_EQ(js("y.getAllResponseHeaders()"), "\"\"");
  EXPECT_EQ(js("[y.response, y.responseText, y.responseXML, y.readyState]"), "[\"\",\"\",null,0]");

  fetch("x.responseType = 'arraybuffer'; x.open('GET', '" + url("/text") + "'); x.send();");
  // Line breaks are not part of the texts; the later of two equal names wins.
  EXPECT_EQ(js("x.getResponseHeader('CONTENT-TYPE')"), "\"text/html\"");
  EXPECT_EQ(js("x.getResponseHeader('x-dup')"), "\"b\"");
  EXPECT_EQ(js("x.getResponseHeader('x-absent') === undefined"), "true");
  EXPECT_EQ(js("x.getAllResponseHeaders().split('\\n').sort()"),
            R"(["","connection: close","content-length: 11","content-type: text/html","x-dup: b"])");
  EXPECT_EQ(js("x.responseType"), "\"\"");
  EXPECT_EQ(js("[x.response instanceof ArrayBuffer, x.response.byteLength, new Uint8Array(x.response)[6]]"),
            "[true,11,119]");
  EXPECT_EQ(js("x.responseText"), "\"hello\"");  // up to the zero byte
  // Every read gives a buffer of its own: what a script writes into one shows nowhere else.
  EXPECT_EQ(js("x.response === x.response"), "false");

  struct Case {
    std::string setup;
    std::string response;
  } cases[] = {
      {"x.open('GET', '" + url("/data/config.json") + "'); x.send();", R"({"a":[1,2]})"},
      {"x.open('GET', '" + url("/bad.json") + "'); x.send();", R"("{oops")"},
      {"x.open('GET', '" + url("/a.JSON") + "'); x.send();", R"("{\"a\":1}")"},
      {"x.responseType = 'json'; x.open('GET', '" + url("/a.JSON") + "'); x.send();", R"({"a":1})"},
      {"x.responseType = 'text'; x.open('GET', '" + url("/text") + "'); x.send();", R"("hello")"},
      // The URL ".json" is only five bytes: it keeps the text type ("" after the failure).
      {"x.open('GET', '.json'); x.send();", R"("")"},
      {"x.open('GET', 'x.json'); x.send();", "null"},
  };
  for (const Case& c : cases) {
    fetch(c.setup);
    EXPECT_EQ(js("x.response"), c.response) << c.setup;
  }

  // Read during the events, every form of the body can still be read afterwards, each buffer a
  // new one.
  struct Kept {
    std::string setup;
    std::string after;
    std::string expected;
  } kept[] = {
      {"x.responseType = 'arraybuffer'; x.onload = function () { x.first = x.response; }; x.open('GET', '" +
           url("/text") + "'); x.send();",
       "[x.response !== x.first, x.response.byteLength, x.responseText, (x.responseType = 'text', x.response)]",
       R"([true,11,"hello","hello"])"},
      {"x.onload = function () { x.first = x.responseText; }; x.open('POST', '" + url("/echo") +
           "'); x.send('abc');",
       "[x.responseText, (x.responseType = 'arraybuffer', Array.from(new Uint8Array(x.response)))]",
       R"(["abc",[97,98,99]])"},
  };
  for (const Kept& c : kept) {
    evalValue("x = null;");
    fetch(c.setup);
    EXPECT_EQ(js(c.after), c.expected) << c.setup;
  }
}

TEST_F(XhrTest, AFailedLaterRequestKeepsTheEarlierBody) {
  fetch("x.open('GET', '" + url("/echo") + "'); x.send();");
  evalValue(("x.ended = false; x.open('POST', '" + url("/echo") + "'); x.send('first'); ").c_str());
  ASSERT_TRUE(pumpUntil("!!x.ended"));
  EXPECT_EQ(js("x.responseText"), "\"first\"");
  evalValue(("x.ended = false; x.responseType = 'arraybuffer'; x.open('GET', 'http://127.0.0.1:" +
             std::to_string(xhrtest::refusedPort()) + "/'); x.send();")
                .c_str());
  ASSERT_TRUE(pumpUntil("!!x.ended"));
  EXPECT_EQ(js("[x.responseText, x.response, x.status, x.readyState]"), R"(["first",null,0,4])");
}

TEST_F(XhrTest, TimeOutFiresOnTheFrameThatReachesItAndTheLateCompletionIsIgnored) {
  evalValue(("var x = request('GET', '" + url("/slow") + "'); x.timeout = 1000; x.open('GET', '" + url("/slow") +
             "'); events = []; x.send();")
                .c_str());
  // 0.25 s frames: the fourth reaches one second.
  for (int i = 0; i < 3; ++i) frame(0.25f);
  EXPECT_EQ(js("events"), R"(["loadstart:1"])");
  frame(0.25f);
  // The callback runs before the state goes back to 0.
  EXPECT_EQ(js("events"), R"(["loadstart:1","timeout:1"])");
  EXPECT_EQ(js("x.readyState"), "0");
  for (int i = 0; i < 8; ++i) frame(0.25f);
  // The server holds "/slow" for 30 s: the fence gets through only because the transfer was
  // stopped.
  fence();
  EXPECT_EQ(js("events"), R"(["loadstart:1","timeout:1"])");
}

TEST_F(XhrTest, AbortStopsTheTimerAndTheTransfer) {
  evalValue(("var x = track(new XMLHttpRequest()); x.timeout = 500; x.open('GET', '" + url("/slow") +
             "'); x.send(); x.abort();")
                .c_str());
  EXPECT_EQ(js("[events, x.readyState]"), R"([["loadstart:1","abort:0"],0])");
  for (int i = 0; i < 8; ++i) frame(0.25f);
  fence();
  EXPECT_EQ(js("events"), R"(["loadstart:1","abort:0"])");  // no time-out, no completion
  // abort on an idle object still reports.
  evalValue("events = []; var idle = track(new XMLHttpRequest()); idle.abort();");
  EXPECT_EQ(js("events"), R"(["abort:0"])");
}

TEST_F(XhrTest, ObjectsLiveWhileInFlightAndAreCollectedAfterTheirLastEvent) {
  fullGC();
  const std::size_t roots = scripthost::namedRootCount();
  // Idle objects whose callbacks refer back to them are still collected.
  evalValue("for (var i = 0; i < 50; ++i) track(new XMLHttpRequest()).open('GET', 'http://127.0.0.1/');");
  fullGC();
  EXPECT_EQ(MinXmlHttpRequest::liveCount(), 0u);
  EXPECT_EQ(scripthost::namedRootCount(), roots);

  // A request nobody refers to survives collections until its completion has run.
  evalValue(("(function () { var r = new XMLHttpRequest(); r.onload = function () { events.push('late:' + "
             "r.responseText); }; r.open('GET', '" + url("/delay") + "'); r.send(); })();")
                .c_str());
  EXPECT_EQ(scripthost::namedRootCount(), roots + 1);
  for (int i = 0; i < 5; ++i) {
    fullGC();
    frame();
  }
  ASSERT_TRUE(pumpUntil("events.length == 1"));
  EXPECT_EQ(js("events"), R"(["late:late"])");
  EXPECT_EQ(scripthost::namedRootCount(), roots);
  fullGC();
  EXPECT_EQ(MinXmlHttpRequest::liveCount(), 0u);
}

TEST_F(XhrTest, TheNativeStaysValidAfterTheFrameEnds) {
  evalValue("var keep = new XMLHttpRequest();");
  engine2d::PoolManager::drain();
  fullGC();
  EXPECT_EQ(MinXmlHttpRequest::liveCount(), 1u);
  EXPECT_EQ(js("keep.open('GET', '" + url("/fence") + "'), keep.readyState"), "1");
}

TEST_F(XhrTest, PropertiesAndScriptErrors) {
  evalValue("var p = new XMLHttpRequest(); var f = function () {};");
  struct Case {
    std::string source;
    std::string expected;
  } cases[] = {
      {"p.onload", "null"},
      {"(p.onload = f, p.onload = null, p.onload === f)", "true"},
      {"(p.timeout = 1500, p.timeout)", "\"1500\""},
      {"(p.timeout = 'soon', p.timeout)", "\"0\""},
      {"[p.withCredentials, (p.withCredentials = 0, p.withCredentials), (p.withCredentials = null, "
       "p.withCredentials)]",
       "[true,false,false]"},
      {"(p.responseType = 'arraybuffer', p.responseType)", "\"\""},
      {"p.responseType = 5", "throws: Invalid response type"},
      {"p.open('GET')", "throws: invalid call: MinXmlHttpRequest::open"},
      {"XMLHttpRequest.prototype.open.call({}, 'GET', 'u')", "throws: Invalid object call for function open"},
      {"XMLHttpRequest.prototype.send.call(5)", "throws: Invalid object call for function send"},
      {"Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'status').get.call({})",
       "throws: Invalid getter call for property status"},
      {"Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'onload').set.call({}, f)",
       "throws: Invalid setter call for property onload"},
      {"XMLHttpRequest.prototype.readyState", "throws: Invalid getter call for property readyState"},
      {"Object.keys(XMLHttpRequest.prototype).join()",
       "\"onloadstart,onabort,onerror,onload,onloadend,ontimeout,onreadystatechange,responseType,"
       "withCredentials,timeout,readyState,status,statusText,responseText,responseXML,response,open,abort,send,"
       "setRequestHeader,getAllResponseHeaders,getResponseHeader,overrideMimeType\""},
      {"p.overrideMimeType('text/plain') === undefined", "true"},
      {"(p.open('GET', 'u', false), p.readyState)", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(js(c.source), c.expected) << c.source;
}

TEST_F(XhrTest, ARestartForgetsRequestsInFlight) {
  evalValue(("var x = request('GET', '" + url("/slow") + "'); x.timeout = 100000;").c_str());
  EXPECT_EQ(MinXmlHttpRequest::liveCount(), 1u);
  realm.reset();
  core->shutdownScriptRuntime();
  core->startScriptRuntime();
  cx = core->getContext();
  realm.emplace(cx, core->getGlobalObject());
  JS::RootedObject global(cx, core->getGlobalObject());
  jsb_register_xmlhttprequest_manual(cx, global);
  evalValue(kPrelude);
  fence();  // the cancelled completion arrived and called nothing
  fullGC();
  EXPECT_EQ(MinXmlHttpRequest::liveCount(), 0u);
  EXPECT_EQ(js("events"), "[]");
}

// Restores the client's slow-transfer bounds when a test has narrowed them.
struct ReadBounds {
  ReadBounds(int seconds, int bytesPerSecond)
      : client(engine2d::network::HttpClient::getInstance()),
        seconds(client->getTimeoutForRead()),
        bytesPerSecond(client->getLowSpeedLimit()) {
    client->setTimeoutForRead(seconds);
    client->setLowSpeedLimit(bytesPerSecond);
  }
  ~ReadBounds() {
    client->setTimeoutForRead(seconds);
    client->setLowSpeedLimit(bytesPerSecond);
  }
  engine2d::network::HttpClient* client;
  int seconds;
  int bytesPerSecond;
};

TEST_F(XhrTest, ASlowPeerDoesNotHoldBackOtherRequests) {
  xhrtest::ThreadedServer slow;
  evalValue(("var s = track(new XMLHttpRequest(), 'slow-'); s.open('GET', '" + slow.url("/drip-body") + "'); s.send();")
                .c_str());
  ASSERT_TRUE(framesUntil([&] { return slow.dripping() > 0; }));
  evalValue(("var q = track(new XMLHttpRequest(), 'quick-'); q.onload = function () { q.done = true; };"
             "q.open('GET', '" + url("/fence") + "'); q.send();")
                .c_str());
  EXPECT_TRUE(pumpUntil("!!q.done"));
  EXPECT_EQ(js("[q.responseText, events.filter(function (e) { return /^slow-/.test(e); })]"),
            R"(["fence",["slow-loadstart:1"]])");
  evalValue("s.abort();");
}

TEST_F(XhrTest, ATransferThatTricklesEndsWithAnErrorWithoutATimeOut) {
  ReadBounds bounds(1, 64);
  xhrtest::ThreadedServer slow;
  for (const char* path : {"/drip-head", "/drip-body"}) {
    evalValue("events = [];");
    fetch("x.open('GET', '" + slow.url(path) + "'); x.send();");
    EXPECT_EQ(js("[events, x.status]"), R"([["loadstart:1","error:4","loadend:4"],0])") << path;
  }
}

TEST_F(XhrTest, RequestsToOneHostShareAConnection) {
  xhrtest::ThreadedServer keepAlive;
  for (int i = 0; i < 3; ++i) {
    fetch("x.open('GET', '" + keepAlive.url("/quick") + "'); x.send();");
    EXPECT_EQ(js("x.responseText"), "\"quick\"");
  }
  EXPECT_EQ(keepAlive.requests(), 3);
  EXPECT_EQ(keepAlive.connections(), 1);
}

TEST_F(XhrTest, LargeBodiesFetchedInALoopDoNotPileUp) {
  xhrtest::ThreadedServer server;
  fullGC();
  std::size_t most = 0;
  for (int i = 0; i < 48; ++i) {
    fetch("x.responseType = 'arraybuffer'; x.onload = function () { x.size = x.response.byteLength; };"
          " x.open('GET', '" + server.url("/mib") + "'); x.send();");
    ASSERT_EQ(js("x.size"), "1048576");
    most = std::max(most, MinXmlHttpRequest::liveCount());
  }
  // Each finished request is garbage once the next one replaces it; the collector has to see
  // what their bodies cost and run before dozens of megabytes are held.
  EXPECT_LE(most, 24u);
}
