// XMLHttpRequest through the real host and the engine's HTTP client, against a raw server on
// 127.0.0.1, with the frame loop driven by the test.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <js/ArrayBuffer.h>  // JS::GetArrayBufferData
#include <js/GCAPI.h>  // JS_GetGCParameter
#include <js/Object.h>  // JS::GetReservedSlot

#include "common/Certificate.h"
#include "common/LoopbackServer.h"
#include "engine/Director.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/http/HttpClient.h"
#include "manual/host_test_support.h"
#include "manual/network/XMLHTTPRequest.h"
#include "manual/xhr_test_server.h"
#include "platform/base_tempdir.h"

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
// FNV-1a of a buffer's bytes, as fnv() in the test computes it.
function fnv(buffer) {
  var b = new Uint8Array(buffer), h = 0x811c9dc5;
  for (var i = 0; i < b.length; ++i) h = Math.imul(h ^ b[i], 16777619) >>> 0;
  return h;
}
// The first 16 characters of a text, or of a parsed value's JSON.
function head(v) { return (typeof v === 'string' ? v : JSON.stringify(v)).slice(0, 16); }
function request(method, url, body) {
  var x = track(new XMLHttpRequest());
  x.open(method, url);
  if (body === undefined) x.send(); else x.send(body);
  return x;
}
)";

// The calling thread's page faults so far.
long threadFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

uint32_t fnv(const std::string& bytes) {
  uint32_t h = 0x811c9dc5u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

class XhrTest : public HostTest {
 protected:
  // Generous: a thread-sanitizer build beside busy cores takes seconds for a 16 MiB body.
  static constexpr std::chrono::seconds kDeadline{120};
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
  // Frames until the script condition holds (kDeadline at most).
  bool pumpUntil(const std::string& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (js(condition) != "true") {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Frames until the condition holds (kDeadline at most).
  bool framesUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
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
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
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
  const char* kFailed = R"(["loadstart:1","readystatechange:4","error:4","loadend:4"])";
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
      // Failures reach readyState 4 through the state change, then error and loadend, as a
      // browser orders them.
      {"GET", refused, kFailed, 0, ""},
      {"GET", url("/close"), kFailed, 0, ""},
      {"GET", url("/cut"), kFailed, 0, ""},
      {"GET", url("/lie-max"), kFailed, 0, ""},
      {"GET", url("/lie-negative"), kFailed, 0, ""},
      {"GET", url("/lie-16mib"), kFailed, 0, ""},
      {"GET", url("/bad-chunks"), kFailed, 0, ""},
      {"GET", url("/big"), kFailed, 0, ""},
      {"GET", "ftp://127.0.0.1/x", kFailed, 0, ""},
      // The fifth request type (any other method text) is sent nowhere and fails.
      {"Post", url("/echo"), kFailed, 0, ""},
      {"PATCH", url("/echo"), kFailed, 0, ""},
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
  // The common pattern alone (no onerror, no onloadend) sees every one of them end.
  for (const Case& c : cases) {
    evalValue(("var y = new XMLHttpRequest(); y.onreadystatechange = function () { if (y.readyState === 4)"
               " y.ended = [y.status, y.readyState]; }; y.open('" + c.method + "', '" + c.url + "'); y.send();")
                  .c_str());
    EXPECT_TRUE(pumpUntil("!!y.ended")) << c.url;
    EXPECT_EQ(js("y.ended"), "[" + std::to_string(c.status) + ",4]") << c.url;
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
  const std::string badBody = "throws: XMLHttpRequest.send: the body must be a string, an ArrayBuffer or a view";
  struct Case {
    const char* call;
    std::string error;
  } cases[] = {
      {"x.send(5)", badBody},
      {"x.send(true)", badBody},
      {"x.send({})", badBody},
      {"x.send(function () {})", badBody},
      {"x.setRequestHeader('only-name')", "throws: XMLHttpRequest.setRequestHeader: a name and a value are expected"},
      {"x.setRequestHeader()", "throws: XMLHttpRequest.setRequestHeader: a name and a value are expected"},
      {"x.getResponseHeader(5)", "throws: XMLHttpRequest.getResponseHeader: the name must be a string"},
      {"x.getResponseHeader()", "throws: XMLHttpRequest.getResponseHeader: a name is expected"},
  };
  for (const Case& c : cases) {
    evalValue(("var x = track(new XMLHttpRequest()); x.open('POST', '" + url("/echo") + "'); events = [];").c_str());
    EXPECT_EQ(js(c.call), c.error) << c.call;
    EXPECT_EQ(js("events"), "[]") << c.call;
  }
  fence();
  EXPECT_EQ(server.receivedCount(), 1u);  // only the fence
}

// Script that runs while open converts its arguments (a toString) may abort and send the very
// object, or throw: the throw reaches the caller and changes nothing, and the open that goes on
// ends whatever that script started, so only the request it opens is answered.
TEST_F(XhrTest, ScriptRunByOpensConversionsNeitherBreaksNorLeaksATransfer) {
  evalValue(("var x = track(new XMLHttpRequest()); x.open('GET', '" + url("/slow") + "'); x.send();").c_str());
  EXPECT_EQ(js("x.open({toString: function () { throw new Error('no method'); }}, 'http://127.0.0.1:1/')"),
            "throws: no method");
  EXPECT_EQ(js("x.readyState"), "1");
  evalValue(("events = []; x.open({toString: function () { x.abort(); x.send(); return 'GET'; }}, '" + url("/text") +
             "'); x.send();")
                .c_str());
  ASSERT_TRUE(pumpUntil("x.readyState === 4"));
  EXPECT_EQ(js("x.responseText"), R"("hello")");
  EXPECT_EQ(js("events.slice(-3)"), R"(["readystatechange:4","load:4","loadend:4"])");
  fence();  // the server holds "/slow": it gets through only because both of its transfers ended
  EXPECT_EQ(js("events.filter(function (e) { return /timeout|error/.test(e); })"), "[]");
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

// Every kind of body, short and long (a long one is decoded by other code than a short one),
// read as text and then as bytes, and the other way round.
TEST_F(XhrTest, TextOfEveryKindOfBody) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // script expression of the expected text
    bool valid;        // UTF-8 up to the first zero byte
  } cases[] = {
      {"ascii", "hello, world", "'hello, world'", true},
      {"utf-8", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "'h\\u00e9llo \\u20ac \\ud83d\\ude00'", true},
      {"one byte a character", "\xC3\xA9\xC3\xBF", "'\\u00e9\\u00ff'", true},
      {"runs", std::string(33, 'x') + "\xC3\xA9" + std::string(17, 'y') + "\xE2\x82\xAC" + std::string(40, 'z'),
       "'x'.repeat(33) + '\\u00e9' + 'y'.repeat(17) + '\\u20ac' + 'z'.repeat(40)", true},
      {"zero byte", std::string("hello\0world", 11), "'hello'", true},
      {"zero byte first", std::string("\0abc", 4), "''", true},
      {"not UTF-8 behind a zero byte", std::string("ok\0\xFF", 4), "'ok'", true},
      {"empty", "", "''", true},
      // Not UTF-8: the empty text, the bytes all there.
      {"overlong", "a\xC0\xAF", "''", false},
      {"lone continuation", "a\x80" "b", "''", false},
      {"surrogate", "\xED\xA0\x80", "''", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "''", false},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", "''", false},
      {"cut at the end", "ab\xE2\x82", "''", false},
      {"latin-1", "caf\xE9", "''", false},
  };
  const std::size_t pad = 70000;  // past the size from which texts get memory of their own
  for (const Case& c : cases) {
    for (bool longBody : {false, true}) {
      const std::string bytes = longBody ? std::string(pad, 'a') + c.bytes : c.bytes;
      const std::string text =
          longBody && c.valid ? "'a'.repeat(" + std::to_string(pad) + ") + (" + c.text + ")" : c.text;
      const std::string what = std::string(c.name) + (longBody ? " (long)" : "");
      const std::string digest = "[" + std::to_string(bytes.size()) + "," + std::to_string(fnv(bytes)) + "]";
      server.setBody("/body", bytes);
      // Text first: the bytes are made again afterwards.
      fetch("x.open('GET', '" + url("/body") + "'); x.send();");
      EXPECT_EQ(js("x.responseText === (" + text + ")"), "true") << what << ": " << js("head(x.responseText)");
      EXPECT_EQ(js("x.response === x.responseText"), "true") << what;
      EXPECT_EQ(js("(x.responseType = 'arraybuffer', [x.response.byteLength, fnv(x.response)])"), digest) << what;
      EXPECT_EQ(js("x.responseText === (" + text + ")"), "true") << what;
      // Bytes first.
      fetch("x.responseType = 'arraybuffer'; x.open('GET', '" + url("/body") + "'); x.send();");
      EXPECT_EQ(js("[x.response.byteLength, fnv(x.response)]"), digest) << what;
      EXPECT_EQ(js("x.responseText === (" + text + ")"), "true") << what;
      EXPECT_EQ(js("[x.response.byteLength, fnv(x.response)]"), digest) << what;
    }
  }
}

// Long bodies are scanned a vector at a time as they arrive: the first byte past ASCII, a zero
// byte or a byte that is not UTF-8 counts wherever it falls against the vectors and the reads,
// at the very start and at the very end, also in bodies large enough to be copied past the cache,
// and plain ASCII bodies of the sizes around the one from which texts get memory of their own read
// whole. Each is read as text, then as bytes made again from the text, then bytes first.
TEST_F(XhrTest, TextOfLongBodiesWhereverTheirFirstOtherByteFalls) {
  struct Mark {
    const char* name;
    std::string bytes;
    std::string text;  // script expression of what the text holds after the mark
    bool ends;         // the text ends at the mark
    bool valid;
  } marks[] = {
      {"past ASCII", "\xC3\xA9", "'\\u00e9'", false, true},
      {"zero byte", std::string("\0", 1), "''", true, true},
      {"not UTF-8", "\xFF", "''", false, false},
  };
  struct Body {
    std::string what;
    std::string bytes;
    std::string text;
  };
  std::vector<Body> bodies;
  const std::size_t base = 65536;  // a multiple of every vector width, past the own-memory size
  std::vector<std::pair<std::size_t, std::size_t>> places;  // bytes before the mark, after it
  for (std::size_t at : {0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 127})
    for (std::size_t after : {0, 1, 40}) places.emplace_back(base + at, after);
  // Early in a long body, around where the bytes arrive in separate reads.
  for (std::size_t before : {0, 1, 16383, 16384, 16385, 32768}) places.emplace_back(before, 70000);
  // Bodies past the size from which they are copied past the cache (256 KiB), the mark early and late.
  const std::size_t large = 5 * base;
  for (std::size_t at : {1, 33, 64})
    for (std::size_t after : {0, 40}) places.emplace_back(large + at, after);
  for (std::size_t before : {1, 16385}) places.emplace_back(before, large);
  for (const Mark& m : marks) {
    for (const auto& [before, after] : places) {
      std::string text = "'a'.repeat(" + std::to_string(before) + ")";
      if (!m.ends) text += " + " + m.text + " + 'b'.repeat(" + std::to_string(after) + ")";
      bodies.push_back({std::string(m.name) + " at " + std::to_string(before) + ", " + std::to_string(after) + " after",
                        std::string(before, 'a') + m.bytes + std::string(after, 'b'), m.valid ? text : "''"});
    }
  }
  for (std::size_t size : {65535, 65536, 65537, 65536 + 31, 65536 + 32, 65536 + 63, 65536 + 64, 1 << 20})
    bodies.push_back({"ASCII of " + std::to_string(size), std::string(size, 'c'),
                      "'c'.repeat(" + std::to_string(size) + ")"});
  for (const Body& b : bodies) {
    const std::string digest = "[" + std::to_string(b.bytes.size()) + "," + std::to_string(fnv(b.bytes)) + "]";
    server.setBody("/body", b.bytes);
    fetch("x.open('GET', '" + url("/body") + "'); x.send();");
    EXPECT_EQ(js("x.responseText === (" + b.text + ")"), "true") << b.what << ": " << js("x.responseText.length");
    EXPECT_EQ(js("(x.responseType = 'arraybuffer', [x.response.byteLength, fnv(x.response)])"), digest) << b.what;
    EXPECT_EQ(js("x.responseText === (" + b.text + ")"), "true") << b.what;
    fetch("x.responseType = 'arraybuffer'; x.open('GET', '" + url("/body") + "'); x.send();");
    EXPECT_EQ(js("[x.response.byteLength, fnv(x.response)]"), digest) << b.what;
    EXPECT_EQ(js("x.responseText === (" + b.text + ")"), "true") << b.what;
    EXPECT_EQ(js("[x.response.byteLength, fnv(x.response)]"), digest) << b.what;
  }
}

// A body with no announced length, ended by the peer closing: its block grows as the bytes
// come and is larger than the body at the end. Long ASCII, long with a character past ASCII, and
// long with a zero byte, each read whole as text and as bytes.
TEST_F(XhrTest, ABodyEndedByTheCloseReadsWhole) {
  std::mutex bodyMutex;
  std::string body;
  looptest::AcceptLoop peer([&](int conn) {
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd fd{conn, POLLIN, 0};
      if (::poll(&fd, 1, 5000) != 1) return;
      const ssize_t got = ::recv(conn, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      request.append(chunk, static_cast<std::size_t>(got));
    }
    std::string out = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
    {
      std::lock_guard<std::mutex> lock(bodyMutex);
      out += body;
    }
    for (std::size_t sent = 0; sent < out.size();) {
      const ssize_t put = ::send(conn, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) return;
      sent += static_cast<std::size_t>(put);
    }
  });
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {std::string(300000, 'a'), "'a'.repeat(300000)"},
      {std::string(300000, 'a') + "\xC3\xA9", "'a'.repeat(300000) + '\\u00e9'"},
      {std::string(200000, 'a') + std::string("\0", 1) + std::string(100000, 'b'), "'a'.repeat(200000)"},
  };
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(bodyMutex);
      body = c.bytes;
    }
    const std::string digest = "[" + std::to_string(c.bytes.size()) + "," + std::to_string(fnv(c.bytes)) + "]";
    fetch("x.open('GET', '" + peer.url("/") + "'); x.send();");
    EXPECT_EQ(js("[x.status, x.responseText === (" + c.text + ")]"), "[200,true]") << c.text;
    EXPECT_EQ(js("(x.responseType = 'arraybuffer', [x.response.byteLength, fnv(x.response)])"), digest) << c.text;
  }
}

// The first 16 characters of UTF-8 text, as a JSON string (what head() gives, through js()).
std::string headJson(const std::string& utf8) {
  std::size_t at = 0;
  for (int characters = 0; at < utf8.size() && characters < 16; ++characters) {
    const auto c = static_cast<unsigned char>(utf8[at]);
    at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  }
  std::string out = "\"";
  for (char c : utf8.substr(0, at)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The first buffer read of a body is the body's own block; every later read is a new buffer
// copied from the first as it is then. So what a script writes into the first shows in later
// buffers (as every read of a browser's gives that one buffer), what it writes into a later one
// shows nowhere else, and the text (and the JSON parsed from it), made once at its first read,
// never changes. Bodies short and long, of one-byte and of other characters.
TEST_F(XhrTest, LaterReadsCopyTheFirstBufferAndTheTextNeverChanges) {
  const std::string hello = "h\xC3\xA9llo \xE2\x82\xAC";  // héllo €
  const std::string json = "{\"s\":\"" + hello + "\"}";
  const std::string spaces(70000, ' ');
  const std::string large(300000, ' ');
  struct Case {
    std::string bytes;
    bool json;  // parses as JSON (before the write)
  } cases[] = {
      {hello, false}, {hello + spaces, false}, {hello + large, false},
      {json, true},   {json + spaces, true},   {json + large, true},
      {"plain " + large, false},  // a whole body of ASCII: the text takes the block
  };
  const char* reads =
      "[head(x.responseText), (x.responseType = 'json', head(x.response)),"
      " (x.responseType = 'arraybuffer', new Uint8Array(x.response)[0])]";
  for (const Case& c : cases) {
    std::string written = c.bytes;
    written[0] = 'X';
    for (bool textFirst : {false, true}) {
      server.setBody("/body", c.bytes);
      fetch(std::string("x.responseType = 'arraybuffer'; x.onload = function () {") +
            (textFirst ? " x.responseText;" : "") +
            " var a = new Uint8Array(x.response); a[0] = 88; x.written = a; x.seen = " + reads +
            "; }; x.open('GET', '" + url("/body") + "'); x.send();");
      // The text read first holds the body as it came; made after the write, it holds the write
      // (and no longer parses as JSON).
      const std::string text = textFirst ? c.bytes : written;
      const std::string parsed = textFirst && c.json ? headJson(json) : headJson(text);
      const std::string seen = "[" + headJson(text) + "," + parsed + ",88]";
      const std::string what = c.bytes.substr(0, 20) + (textFirst ? " (text read first)" : "");
      EXPECT_EQ(js("x.seen"), seen) << what;
      EXPECT_EQ(js(reads), seen) << what;  // a frame later
      EXPECT_EQ(js("[x.written[0], x.response !== x.response, x.response.byteLength, fnv(x.response)]"),
                "[88,true," + std::to_string(c.bytes.size()) + "," + std::to_string(fnv(written)) + "]")
          << what;
      // A write into a later buffer reaches nothing else.
      EXPECT_EQ(js("(new Uint8Array(x.response).fill(0), [fnv(x.response), new Uint8Array(x.written.buffer)[1]])"),
                "[" + std::to_string(fnv(written)) + "," + std::to_string(static_cast<unsigned char>(c.bytes[1])) + "]")
          << what;
    }
  }
}

// A body is written once: from the transfer into the block that the first buffer read of it
// takes over as its contents, with no copy between.
TEST_F(XhrTest, TheFirstBufferReadIsTheBlockTheBodyWasReceivedInto) {
  for (std::size_t size : {std::size_t{1}, std::size_t{5000}, std::size_t{1} << 20}) {
    server.setBody("/block", std::string(size, 'k') + "\xC3\xA9");
    fetch("x.responseType = 'arraybuffer'; x.open('GET', '" + url("/block") + "'); x.send();");
    JS::RootedValue x(cx, evalValue("x"));
    ASSERT_TRUE(x.isObject());
    const JS::Value companion = JS::GetReservedSlot(&x.toObject(), MinXmlHttpRequest::kCompanionSlot);
    ASSERT_TRUE(companion.isObject());
    auto* native = static_cast<MinXmlHttpRequest*>(scripthost::getPrivate(&companion.toObject()));
    ASSERT_NE(native, nullptr);
    const void* block = native->_responseBody.data();
    ASSERT_NE(block, nullptr) << size;
    // Sized once: the announced length, nothing beyond it.
    EXPECT_EQ(native->_responseBody.capacity(), size + 2) << size;
    JS::RootedValue first(cx, evalValue("x.kept = x.response"));
    ASSERT_TRUE(first.isObject());
    {
      JS::AutoCheckCannotGC nogc;
      bool shared = false;
      EXPECT_EQ(JS::GetArrayBufferData(&first.toObject(), &shared, nogc), block) << size;
    }
    EXPECT_EQ(native->_responseBody.data(), nullptr) << size;
    // The later reads and the text are still whole.
    EXPECT_EQ(js("[x.response.byteLength, x.responseText.length, x.responseText.charCodeAt(x.responseText.length - 1)]"),
              "[" + std::to_string(size + 2) + "," + std::to_string(size + 1) + ",233]");
    evalValue("x = null;");
    fullGC();
  }
}

// The lines of /proc/self/maps: the process's memory mappings.
std::size_t mappingCount() {
  std::size_t lines = 0;
  if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
    for (int c; (c = std::fgetc(maps)) != EOF;) lines += c == '\n';
    std::fclose(maps);
  }
  return lines;
}

// A script that keeps every buffer it reads meets the limits plain buffers meet and nothing
// sooner: reading `response` makes no mapping of its own, so 2,000 kept reads of one 256 KiB body
// grow the process's mappings no more than 2,000 ArrayBuffers of that size made by script do.
TEST_F(XhrTest, KeptResponseBuffersMakeNoMappingsOfTheirOwn) {
  constexpr int kReads = 2000;
  std::string body(256u << 10, 'q');
  for (std::size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + (i / 4096) % 26);
  server.setBody("/quarter", body);
  fetch("x.responseType = 'arraybuffer'; x.open('GET', '" + url("/quarter") + "'); x.send();");
  ASSERT_EQ(js("x.response.byteLength"), std::to_string(body.size()));
  evalValue("var kept = [], plain = [];");
  const std::size_t beforeReads = mappingCount();
  evalValue(("for (var i = 0; i < " + std::to_string(kReads) + "; ++i) kept.push(x.response);").c_str());
  const std::size_t reads = mappingCount() - beforeReads;
  // Every buffer is whole and its own: a write into one shows in no other.
  EXPECT_EQ(js("(new Uint8Array(kept[0])[4096] = 0, kept.every(function (b, i) { var a = new Uint8Array(b);"
               " return b.byteLength === 262144 && a[0] === 97 && a[262143] === 113 && (i === 0 || a[4096] === 98); }))"),
            "true");
  evalValue("kept = null;");
  fullGC();
  const std::size_t beforePlain = mappingCount();
  evalValue(("for (var i = 0; i < " + std::to_string(kReads) + "; ++i) plain.push(new ArrayBuffer(262144));").c_str());
  const std::size_t plainBuffers = mappingCount() - beforePlain;
  EXPECT_EQ(js("plain.length"), std::to_string(kReads));
  evalValue("plain = null;");
  fullGC();
#if defined(__SANITIZE_THREAD__)
  // The race checker's allocator maps each large block the C allocator hands out on its own
  // (those of the script's own buffers it places otherwise): its mappings say nothing of the
  // client's.
  (void)reads;
  (void)plainBuffers;
#else
  // A few more for the script heap's own chunks, which the reads' buffer objects fill.
  EXPECT_LE(reads, plainBuffers + 16) << "plain buffers: " << plainBuffers;
#if !defined(__SANITIZE_ADDRESS__)
  // The address sanitizer's allocator maps large blocks one by one, plain buffers' as well.
  EXPECT_LT(reads, static_cast<std::size_t>(kReads / 20));
#endif
#endif
}

// A body exactly at the bound is kept whole, as text and as bytes.
TEST_F(XhrTest, ABodyAtTheBoundIsReadWhole) {
  const std::size_t bound = MinXmlHttpRequest::kMaxResponseBytes;
  struct Case {
    std::string bytes;
    std::string text;  // [length, last character] of the text
  } cases[] = {
      {std::string(bound - 1, 'z') + "!", "[" + std::to_string(bound) + ",\"!\"]"},
      // Two bytes a character: half as many characters.
      {[&] {
         std::string b;
         for (std::size_t i = 0; i < bound / 2; ++i) b += "\xC3\xA9";
         return b;
       }(),
       "[" + std::to_string(bound / 2) + ",\"\xC3\xA9\"]"},
  };
  for (const Case& c : cases) {
    server.setBody("/bound", c.bytes);
    fetch("x.open('GET', '" + url("/bound") + "'); x.send();");
    EXPECT_EQ(js("[x.status, x.readyState]"), "[200,4]");
    EXPECT_EQ(js("[x.responseText.length, x.responseText.charAt(x.responseText.length - 1)]"), c.text);
    EXPECT_EQ(js("(x.responseType = 'arraybuffer', [x.response.byteLength, fnv(x.response)])"),
              "[" + std::to_string(bound) + "," + std::to_string(fnv(c.bytes)) + "]");
    evalValue("x = null;");
    fullGC();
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

// A send while a transfer runs starts a time-out of its own: the time the first one had run
// does not count towards the second.
TEST_F(XhrTest, ASecondSendStartsItsOwnTimeOut) {
  evalValue(("var x = track(new XMLHttpRequest()); x.timeout = 1000; x.open('GET', '" + url("/slow") +
             "'); x.send();")
                .c_str());
  for (int i = 0; i < 3; ++i) frame(0.25f);
  evalValue("events = []; x.send();");  // the same request again
  for (int i = 0; i < 3; ++i) frame(0.25f);
  EXPECT_EQ(js("events"), R"(["loadstart:1"])");
  frame(0.25f);
  EXPECT_EQ(js("events"), R"(["loadstart:1","timeout:1"])");
  fence();  // both transfers were stopped: the server's hold on "/slow" lets it through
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

// open() while a transfer runs ends that transfer: its load never reaches the script, nor does
// its time-out, whether the object is left opened or sent again; sent again, only the new
// request's answer arrives. Each first transfer is answered late ("/delay"), after the open.
TEST_F(XhrTest, OpenDuringATransferEndsIt) {
  struct Case {
    const char* then;  // after the second open
    const char* events;
    int readyState;
  } cases[] = {
      {"", R"(["loadstart:1"])", 1},
      // Without a time-out of its own: the frames below run well past the first one's.
      {"x.timeout = 0; x.send();", R"(["loadstart:1","loadstart:1","readystatechange:4","load:4","loadend:4"])", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.then);
    const std::size_t before = server.receivedCount();
    evalValue(("events = []; var x = track(new XMLHttpRequest()); x.timeout = 500; x.open('GET', '" + url("/delay") +
               "'); x.send();")
                  .c_str());
    ASSERT_TRUE(framesUntil([&] { return server.receivedCount() > before; }));  // the server holds it
    evalValue(("x.open('GET', '" + url("/text") + "'); " + c.then).c_str());
    // The late answer has come and gone by the fence (the server answers one connection at a
    // time), and frames well past the time-out have run.
    for (int i = 0; i < 4; ++i) frame(0.25f);
    fence();
    if (c.readyState == 4) {
      ASSERT_TRUE(pumpUntil("x.readyState === 4"));
    }
    EXPECT_EQ(js("events"), c.events);
    EXPECT_EQ(js("x.readyState"), std::to_string(c.readyState));
    if (c.readyState == 4) {
      EXPECT_EQ(js("x.responseText"), R"("hello")");  // "/text"'s body, read as text up to its zero byte
    }
  }
  // Left opened, the object still sends what it was opened for.
  evalValue(("events = []; x.open('GET', '" + url("/text") + "'); x.send();").c_str());
  ASSERT_TRUE(pumpUntil("x.readyState === 4"));
  EXPECT_EQ(js("events"), R"(["loadstart:1","readystatechange:4","load:4","loadend:4"])");
}

// https: every connection checks the server against one store of authorities, read as the client
// starts. A server whose certificate is among them (through SSL_CERT_FILE, read then) answers, also
// on later connections with the variable gone; a client made after that does not trust it, and its
// request fails.
TEST_F(XhrTest, TlsConnectionsShareTheAuthoritiesTheClientRead) {
  TempDir dir;
  ASSERT_TRUE(testcert::makeSelfSigned(dir / "cert.pem", dir / "key.pem"));
  xhrtest::TlsServer tls(dir / "cert.pem", dir / "key.pem");
  ASSERT_NE(tls.port(), 0);
  engine2d::network::HttpClient::destroyInstance();  // a client of its own, reading the store anew
  auto get = [&] {
    evalValue("events = [];");
    const std::string events = fetch("x.open('GET', '" + tls.url("/") + "'); x.send();");
    return events + " " + js("x.status");
  };
  const std::string loaded = R"(["loadstart:1","readystatechange:4","load:4","loadend:4"] 200)";
  setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
  EXPECT_EQ(get(), loaded);
  unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(get(), loaded);  // a new connection: the server closes each
  EXPECT_EQ(get(), loaded);
  engine2d::network::HttpClient::destroyInstance();
  EXPECT_EQ(get(), R"(["loadstart:1","readystatechange:4","error:4","loadend:4"] 0)");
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

// Garbage enough to fill the young generation many times over: the young collections it makes
// keep only what something still reaches.
constexpr const char* kChurn = "var sink; for (var i = 0; i < 200000; ++i) sink = {a: i}; sink = null;";

TEST_F(XhrTest, RequestObjectsThatDieYoungTakeTheirCallbacksAndTextsAlong) {
  // In flight across young collections: the object, its callbacks and its text move and still work.
  evalValue(("var moved = new XMLHttpRequest(), seen = ''; var load = function () { seen = moved.responseText; };"
             "moved.onload = load; moved.open('GET', '" + url("/delay") + "'); moved.send();").c_str());
  const uint32_t youngBefore = JS_GetGCParameter(cx, JSGC_MINOR_GC_NUMBER);
  evalValue(kChurn);
  EXPECT_GT(JS_GetGCParameter(cx, JSGC_MINOR_GC_NUMBER), youngBefore);
  ASSERT_TRUE(pumpUntil("seen !== ''"));
  EXPECT_EQ(js("[seen, moved.onload === load, moved.responseText === moved.responseText]"), R"(["late",true,true])");
  evalValue("moved = load = null;");

  // 300 requests one after another, each with a callback of its own that reads the text, then
  // dropped: what young collections keep of them afterwards is their small native companions,
  // not every callback and text that a dead request's native fields would hold on to.
  fullGC();
  const uint32_t full = JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER);
  const uint32_t heapBefore = JS_GetGCParameter(cx, JSGC_BYTES);
  constexpr int kRequests = 300;
  evalValue(("var left = " + std::to_string(kRequests) + ", left0 = left, read = 0, len = 0;"
             " function next() { var x = new XMLHttpRequest(); x.onload = function () {"
             " len = x.responseText.length; read += len;"
             " if (--left > 0) next(); }; x.open('GET', '" + url("/text") + "'); x.send(); } next();").c_str());
  // Read without compiling anything: a script per frame would grow the heap measured.
  JS::RootedObject global(cx, core->getGlobalObject());
  ASSERT_TRUE(framesUntil([&] {
    JS::RootedValue left(cx);
    return JS_GetProperty(cx, global, "left", &left) && left.isInt32() && left.toInt32() == 0;
  }));
  evalValue(kChurn);
  ASSERT_EQ(JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER), full) << "a full collection ran: nothing measured";
  const double perRequest = (static_cast<double>(JS_GetGCParameter(cx, JSGC_BYTES)) - heapBefore) / kRequests;
  EXPECT_LT(perRequest, 100.0);
  EXPECT_EQ(js("len > 0 && read === len * left0"), "true");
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
      // The prototype is of the class but has no native: neither its slots nor a native are reached.
      {"XMLHttpRequest.prototype.onload", "throws: Invalid getter call for property onload"},
      {"XMLHttpRequest.prototype.onload = f", "throws: Invalid setter call for property onload"},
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
    EXPECT_EQ(js("[events, x.status]"), R"([["loadstart:1","readystatechange:4","error:4","loadend:4"],0])") << path;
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

// The collector's count of whole collections, for scripts.
bool majorCollections(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setNumber(JS_GetGCParameter(cx, JSGC_MAJOR_GC_NUMBER));
  return true;
}

// Collections the script host asks for (reason API) that were not of one zone.
int gWholeHeapCollections = 0;
void countWholeHeapCollections(JSContext*, JS::GCProgress progress, const JS::GCDescription& desc) {
  if (progress == JS::GC_CYCLE_BEGIN && desc.reason_ == JS::GCReason::API && !desc.isZone_) ++gWholeHeapCollections;
}

TEST_F(XhrTest, ACollectionThatReadsMakeDueRunsWhenTheCallbackReturns) {
  xhrtest::ThreadedServer server;
  JS::RootedObject global(cx, core->getGlobalObject());
  ASSERT_TRUE(JS_DefineFunction(cx, global, "majorCollections", majorCollections, 0, 0));
  // Collections counted inside each load callback, and between one callback and the next.
  const std::string counted = " x.onload = function () { if (majorCollections() !== last) ++between;"
                              " var before = majorCollections(); x.size = READ;"
                              " if (majorCollections() !== before) ++inside; last = majorCollections(); };";
  for (const char* read : {"x.response.byteLength", "x.responseText.length"}) {
    fullGC();
    gWholeHeapCollections = 0;
    JS::GCSliceCallback previous = JS::SetGCSliceCallback(cx, countWholeHeapCollections);
    evalValue("var inside = 0, between = 0, last = majorCollections();");
    std::string setup = counted;
    setup.replace(setup.find("READ"), 4, read);
    if (std::string(read) == "x.response.byteLength") setup = "x.responseType = 'arraybuffer';" + setup;
    for (int i = 0; i < 40; ++i) {
      evalValue(("var x = new XMLHttpRequest(); x.onloadend = function () { x.ended = true; };" + setup +
                 " x.open('GET', '" + server.url("/mib") + "'); x.send();").c_str());
      // The events run from frames outside any realm, as the engine loop runs them.
      ASSERT_TRUE(framesUntil([&] {
        JS::LeaveRealm(cx, nullptr);
        frame();
        JS::EnterRealm(cx, global);
        return js("!!x.ended") == "true";
      })) << read;
      ASSERT_EQ(js("x.size"), "1048576") << read;
    }
    JS::SetGCSliceCallback(cx, previous);
    // 40 MiB read: the collections they made due ran between the callbacks, none inside one, and
    // each collected the script's zone alone.
    EXPECT_EQ(js("inside"), "0") << read;
    EXPECT_GE(std::stoi(js("between")), 2) << read;
    EXPECT_EQ(gWholeHeapCollections, 0) << read;
  }
}

// Once the buffers and texts of earlier responses were collected, a large body and the copy or
// text made of it go into memory whose pages are in already, which the collected values gave
// back to the C allocator: the engine thread writes no megabyte of fresh pages for each (256
// faults a megabyte).
TEST_F(XhrTest, LargeBodiesAreWrittenIntoMemoryWhosePagesAreIn) {
  xhrtest::ThreadedServer server;
  constexpr int kResponses = 3;
  struct Case {
    const char* what;
    std::string get;
  } cases[] = {
      {"bytes", "x.responseType = 'arraybuffer'; x.onload = function () { x.size = x.response.byteLength; };"},
      {"text", "x.onload = function () { x.size = x.responseText.length; };"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string get = c.get + " x.open('GET', '" + server.url("/mib") + "'); x.send();";
    for (int i = 0; i < kResponses; ++i) {
      fetch(get);
      ASSERT_EQ(js("x.size"), "1048576");
    }
    evalValue("x = null;");
    fullGC();
    const long before = threadFaults();
    for (int i = 0; i < kResponses; ++i) {
      fetch(get);
      ASSERT_EQ(js("x.size"), "1048576");
    }
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The race checker keeps a shadow four times the size of every byte written, fresh or not;
    // the address sanitizer's allocator holds freed memory back (its quarantine) rather than
    // handing it out again.
    (void)before;
#else
    EXPECT_LT(threadFaults() - before, kResponses * 128);
#endif
    evalValue("x = null;");
    fullGC();
  }
}

TEST_F(XhrTest, LargeBodiesFetchedInALoopDoNotPileUp) {
  xhrtest::ThreadedServer server;
  for (const char* read : {"x.responseType = 'arraybuffer'; x.onload = function () { x.size = x.response.byteLength; };",
                           "x.onload = function () { x.size = x.responseText.length; };"}) {
    fullGC();
    std::size_t most = 0;
    for (int i = 0; i < 48; ++i) {
      fetch(std::string(read) + " x.open('GET', '" + server.url("/mib") + "'); x.send();");
      ASSERT_EQ(js("x.size"), "1048576") << read;
      most = std::max(most, MinXmlHttpRequest::liveCount());
    }
    // Each finished request is garbage once the next one replaces it; the collector has to see
    // what their bodies cost and run before dozens of megabytes are held.
    EXPECT_LE(most, 24u) << read;
  }
}
