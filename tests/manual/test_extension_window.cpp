// Extension views and remote images in a real window: a drag scrolls a scroll view and reaches
// its delegate, two touches zoom it, a click touches a table cell, and jsb.loadRemoteImg fetches
// pictures (and refuses everything else) from a loopback server the test runs; WebSocket
// connections to a host that never answers hold no thread a texture load needs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>  // getpid

#include "bindings/jsb_engine2d_renderer.h"
#include "engine/renderer/Image.h"
#include "engine/Director.h"
#include "engine/WorkerPool.h"
#include "engine/renderer/TextureCache.h"
#include "manual/extension_image_server.h"
#include "manual/extension_test_support.h"
#include "manual/network/jsb_websocket.h"
#include "manual/window_test_support.h"
#include "engine/network/HostShares.h"
#include "engine/network/RemoteImages.h"
#include "engine/network/WebSocket.h"
#include "network/name_server.h"
#include "network/node_server.h"

namespace {

const char* const kWindowName = "extension window";

class ExtensionWindowTest : public ScriptWindowTest {
 protected:
  ExtensionWindowTest() : ScriptWindowTest(kWindowName) {}
  void SetUp() override {
    if (std::getenv("DISPLAY")) jsb::useDrawingClasses();
    ScriptWindowTest::SetUp();
    if (IsSkipped()) return;
    registerExtension(cx, core);
    evalValue(kMessageHelper);
  }
  // Runs frames until the condition holds (or a generous deadline passes).
  bool framesUntil(const std::string& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!evalBool(condition.c_str())) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      director->mainLoop();
    }
    return true;
  }
  // A press at (x, y), a move to (x2, y2) in steps, and a release, until the condition holds.
  void dragUntil(int x, int y, int x2, int y2, const std::string& condition) {
    const std::string id = findWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(placeWindow(id), 0);
    const std::string at = " mousemove --window " + id + " ";
    for (int attempt = 0; attempt < 3 && !evalBool(condition.c_str()); ++attempt) {
      std::string command = "timeout 10 xdotool windowraise " + id + " windowfocus " + id + at + std::to_string(x) +
                            " " + std::to_string(y) + " mousedown 1";
      for (int step = 1; step <= 4 && (x2 != x || y2 != y); ++step)
        command += " sleep 0.05" + at + std::to_string(x + (x2 - x) * step / 4) + " " +
                   std::to_string(y + (y2 - y) * step / 4);
      command += " sleep 0.05 mouseup 1";
      ASSERT_EQ(std::system(command.c_str()), 0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!evalBool(condition.c_str()) && std::chrono::steady_clock::now() < deadline) director->mainLoop();
    }
  }
  void touches(engine2d::EventTouch::EventCode code, float x0, float y0, float x1, float y1) {
    auto* view = director->getOpenGLView();
    intptr_t ids[2] = {0, 1};
    float xs[2] = {x0, x1}, ys[2] = {y0, y1};
    switch (code) {
      case engine2d::EventTouch::EventCode::BEGAN: view->handleTouchesBegin(2, ids, xs, ys); break;
      case engine2d::EventTouch::EventCode::MOVED: view->handleTouchesMove(2, ids, xs, ys); break;
      default: view->handleTouchesEnd(2, ids, xs, ys); break;
    }
  }
};

// The scroll view covers x 60..260, y 70..170 of the window (GL y from the bottom).
TEST_F(ExtensionWindowTest, DragsScrollAndPinchesZoomThroughTheDelegate) {
  evalValue("var calls = []; var v = cc.ScrollView.create({width: 200, height: 100}); v.setPosition(60, 70);"
            "v.setContentSize({width: 600, height: 100}); v.setDirection(0); scene.addChild(v);"
            "v.setDelegate({scrollViewDidScroll: function (view) { if (view === v) calls.push(view.getContentOffset().x); },"
            "  scrollViewDidZoom: function (view) { calls.push('zoom:' + view.getZoomScale()); }});");
  dragUntil(240, 120, 100, 120, "calls.length > 0 && calls[calls.length - 1] <= -100");
  EXPECT_TRUE(evalBool("calls.length > 1 && calls.every(function (x) { return typeof x === 'number'; })"));
  EXPECT_TRUE(evalBool("v.getContentOffset().y === 0 && v.getContentOffset().x <= -100"));
  // Two touches moving apart zoom in.
  evalValue("calls = []; v.setMaxScale(3);");
  touches(engine2d::EventTouch::EventCode::BEGAN, 140, 120, 180, 120);
  touches(engine2d::EventTouch::EventCode::MOVED, 120, 120, 200, 120);
  touches(engine2d::EventTouch::EventCode::ENDED, 120, 120, 200, 120);
  EXPECT_EQ(evalString("calls.filter(function (c) { return typeof c === 'string'; }).join()"), "zoom:2");
}

// Three 40-point cells, top-down, in a table at x 110..210, y 60..180 of the window.
TEST_F(ExtensionWindowTest, AClickTouchesTheCellUnderIt) {
  evalValue("var seen = [];"
            "var t = cc.TableView.create({numberOfCellsInTableView: function () { return 3; },"
            "  cellSizeForTable: function () { return {width: 100, height: 40}; },"
            "  tableCellAtIndex: function (t, i) { return t.dequeueCell() || new cc.TableViewCell(); }},"
            "  {width: 100, height: 120});"
            "t.setVerticalFillOrder(0); t.setPosition(110, 60); scene.addChild(t);"
            "function note(kind) { return function (table, cell) { seen.push(kind + ':' + (table === t) + ':' + cell.getIdx()); }; }"
            "t.setDelegate({tableCellTouched: note('touched'), tableCellHighlight: note('high'),"
            "  tableCellUnhighlight: note('low')});");
  // Window y 60 from the top is GL y 180: the top cell (index 0) spans GL y 140..180.
  dragUntil(160, 70, 160, 70, "seen.length >= 3");
  EXPECT_EQ(evalString("seen.join()"), "high:true:0,low:true:0,touched:true:0");
}

// ---------------------------------------------------------------------------------------------

class RemoteImageTest : public ExtensionWindowTest {
 protected:
  void SetUp() override {
    ExtensionWindowTest::SetUp();
    if (IsSkipped()) return;
    dir = std::filesystem::temp_directory_path() /
          ("remote_image_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // A 4 x 2 picture, written by the engine's own encoder.
    unsigned char pixels[4 * 2 * 4];
    for (std::size_t i = 0; i < sizeof pixels; ++i) pixels[i] = static_cast<unsigned char>(i * 7);
    auto* image = new engine2d::Image();
    ASSERT_TRUE(image->initWithRawData(pixels, sizeof pixels, 4, 2, 8));
    const std::string file = (dir / "p.png").string();
    ASSERT_TRUE(image->saveToFile(file, false));
    image->release();
    std::ifstream in(file, std::ios::binary);
    server.reset(new imagetest::Server(std::string(std::istreambuf_iterator<char>(in), {})));
    evalValue("var results = {}; function load(key, url) {"
              "  jsb.loadRemoteImg(url, function (ok, tex) { results[key] = [ok, tex === null ? 'null' :"
              "    tex === undefined ? 'none' : (tex instanceof cc.Texture2D) + ' ' + tex.getPixelsWide() + 'x' +"
              "    tex.getPixelsHigh(), arguments.length].join(':'); texOf[key] = tex; }); }"
              "var texOf = {};");
  }
  void TearDown() override {
    if (!director) return;
    // Every request has come back before the fixture goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (jsbextension::remoteImageRequestCount() > 0 && std::chrono::steady_clock::now() < deadline)
      director->mainLoop();
    EXPECT_EQ(jsbextension::remoteImageRequestCount(), 0u);
    server.reset();
    ExtensionWindowTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  std::string url(const std::string& path) { return server->url(path); }
  void load(const std::string& key, const std::string& target) {
    evalValue(("load('" + key + "', '" + target + "');").c_str());
  }

  std::filesystem::path dir;
  std::unique_ptr<imagetest::Server> server;
};

// One GET a picture, whatever the server's HEAD would say: pictures without a length, chunked,
// or whose HEAD has no length or is refused load; a body past the size bound fails, announced or
// not, without being read whole.
TEST_F(RemoteImageTest, PicturesBecomeTexturesAndEverythingElseFails) {
  struct Row {
    const char* path;
    const char* result;  // ok:texture:argument count
  };
  const Row rows[] = {
      {"/img.png", "true:true 4x2:2"},     {"/nolength", "true:true 4x2:2"},  {"/chunked", "true:true 4x2:2"},
      {"/headnolength", "true:true 4x2:2"}, {"/headrefused", "true:true 4x2:2"}, {"/garbage", "false:null:2"},
      {"/missing", "false:none:1"},         {"/huge", "false:none:1"},          {"/endless", "false:none:1"},
      {"/liar", "false:null:2"},  // cut at the length it announced: no picture
  };
  const std::size_t count = sizeof rows / sizeof rows[0];
  for (const Row& row : rows) load(row.path, url(row.path));
  load("ftp", "ftp://127.0.0.1/img.png");
  ASSERT_TRUE(framesUntil("Object.keys(results).length === " + std::to_string(count + 1)))
      << evalString("JSON.stringify(results)") << ScriptingCore::getScriptLog();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(evalString((std::string("results['") + row.path + "']").c_str()), row.result);
    EXPECT_EQ(engine2d::TextureCache::getInstance()->getTextureForKey(url(row.path)) != nullptr,
              std::string(row.result).rfind("true", 0) == 0);
  }
  EXPECT_EQ(evalString("results.ftp"), "false:none:1");
  // One request a picture, a GET.
  std::vector<std::string> requests = server->requests();
  std::sort(requests.begin(), requests.end());
  std::vector<std::string> expected;
  for (const Row& row : rows) expected.push_back(std::string("GET ") + row.path);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(requests, expected);
  // The bound held: the unannounced body was cut past 16 MiB (the connection's buffers hold a few
  // MiB more), the announced one at its first bytes, long before 16 MiB.
  const double endless = server->streamed(false) / 1048576.0, huge = server->streamed(true) / 1048576.0;
  std::printf("[ bound    ] the server sent %.1f MiB of the endless body, %.1f MiB of the announced one\n", endless, huge);
  EXPECT_GE(endless, 16.0);
  EXPECT_LT(endless, 40.0);
  EXPECT_LT(huge, 16.0);
}

TEST_F(RemoteImageTest, CachedPicturesCompleteLaterWithoutTheNetwork) {
  load("first", url("/img2.png"));
  load("second", url("/img2.png"));  // both fetch; the second finds the first's texture
  ASSERT_TRUE(framesUntil("'first' in results && 'second' in results"));
  EXPECT_TRUE(evalBool("texOf.first === texOf.second && results.first === 'true:true 4x2:2'"));
  const std::size_t asked = server->requests().size();
  evalValue(("var returned = false; load('cached', '" + url("/img2.png") + "'); returned = 'cached' in results;").c_str());
  EXPECT_FALSE(evalBool("returned"));  // never called back before the native returned
  ASSERT_TRUE(framesUntil("'cached' in results"));
  EXPECT_TRUE(evalBool("texOf.cached === texOf.first"));
  EXPECT_EQ(server->requests().size(), asked);
  // No callback: the request still completes into the cache. An anonymous callback nobody holds is
  // still called.
  evalValue(("jsb.loadRemoteImg('" + url("/img3.png") + "', null);").c_str());
  evalValue(("var late = false; jsb.loadRemoteImg('" + url("/img.png") + "', function (ok) { late = ok; });").c_str());
  shrinkingGC();
  ASSERT_TRUE(framesUntil("late === true"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!engine2d::TextureCache::getInstance()->getTextureForKey(url("/img3.png")) &&
         std::chrono::steady_clock::now() < deadline)
    director->mainLoop();
  EXPECT_NE(engine2d::TextureCache::getInstance()->getTextureForKey(url("/img3.png")), nullptr);
  EXPECT_EQ(evalString("message(function () { jsb.loadRemoteImg('x'); })"),
            "js_load_remote_image : wrong number of arguments");
}

// A restart ends the downloads under way: the one held by the server (which never lets it go)
// is stopped and joined, completes without calling or caching anything, and its request is
// released on the engine thread. Requests of the new runtime download again.
TEST_F(RemoteImageTest, ARestartEndsTheDownloadsUnderWay) {
  evalValue(("jsb.loadRemoteImg('" + url("/slow") + "', function () { throw new Error('must not run'); });").c_str());
  const std::size_t roots = scripthost::namedRootCount();
  EXPECT_GE(roots, 2u);
  realm.reset();
  core->shutdownScriptRuntime();
  core->startScriptRuntime();
  cx = core->getContext();
  ASSERT_NE(cx, nullptr);
  realm.emplace(cx, core->getGlobalObject());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (jsbextension::remoteImageRequestCount() > 0 && std::chrono::steady_clock::now() < deadline)
    director->mainLoop();
  EXPECT_EQ(jsbextension::remoteImageRequestCount(), 0u);
  EXPECT_EQ(engine2d::TextureCache::getInstance()->getTextureForKey(url("/slow")), nullptr);
  EXPECT_EQ(std::string(ScriptingCore::getScriptLog()).find("must not run"), std::string::npos);
  server->releaseSlow();  // the server answers one connection at a time
  registerExtension(cx, core);
  evalValue(("var after = null; jsb.loadRemoteImg('" + url("/img.png") + "', function (ok) { after = ok; });").c_str());
  ASSERT_TRUE(framesUntil("after === true"));
}

// Hostile calls: each is a catchable error, or a request that ends through its callback (or,
// with a callback that cannot be called, through the script error reporter); none takes the
// client down, and every request is released.
TEST_F(RemoteImageTest, HostileCallsFailCleanly) {
  struct Row {
    std::string call;
    const char* thrown;  // the message caught, or "none"
  };
  const std::string picture = url("/img.png");
  const Row rows[] = {
      // the URL conversion takes strings and numbers only: an object's toString is never called
      {"jsb.loadRemoteImg({toString: function () { throw new Error('no text'); }}, function () {})",
       "Error processing arguments"},
      {"jsb.loadRemoteImg(Symbol('s'), function () {})", "Error processing arguments"},
      {"jsb.loadRemoteImg('" + picture + "')", "js_load_remote_image : wrong number of arguments"},
      {"jsb.loadRemoteImg('" + picture + "', function () {}, 3)", "js_load_remote_image : wrong number of arguments"},
      // a callback that is no function: the call after the transfer fails, and is only reported
      {"jsb.loadRemoteImg('" + url("/pic-hostile1") + "', 5)", "none"},
      {"jsb.loadRemoteImg('" + url("/pic-hostile2") + "', function () { throw new Error('late'); })", "none"},
      {"jsb.loadRemoteImg('http://[::1', function (ok) { hostile.push('bad url:' + ok); })", "none"},
      {"jsb.loadRemoteImg('" + url("/pic\\u0000x") + "', function (ok) { hostile.push('zero:' + ok); })", "none"},
      {"jsb.loadRemoteImg('http://127.0.0.1:1/' + 'x'.repeat(1 << 20), function (ok) { hostile.push('long:' + ok); })",
       "none"},
      // another class's object as this; a callback that asks again from inside its call
      {"jsb.loadRemoteImg.call(cc.Node.create(), '" + picture +
           "', function (ok) { hostile.push('node this:' + ok + ':' + (this === globalThis));"
           " jsb.loadRemoteImg('" + picture + "', function (ok) { hostile.push('again:' + ok); }); })",
       "none"},
  };
  evalValue("var hostile = [];");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call.substr(0, 200));
    EXPECT_EQ(evalString(("message(function () { " + row.call + "; })").c_str()), row.thrown);
  }
  ASSERT_TRUE(framesUntil("hostile.length === 5")) << evalString("hostile.join()");
  EXPECT_EQ(evalString("hostile.slice().sort().join()"),
            "again:true,bad url:false,long:false,node this:true:true,zero:false");
  // TearDown waits for every request to be released.
}

// Four pictures from a host that accepts and never answers, then twenty from a healthy one: the
// twenty all call back while the four still wait (each holds only itself), and the four fail
// once the host lets their connections go.
TEST_F(RemoteImageTest, ASilentHostHoldsOnlyItsOwnRequests) {
  imagetest::SilentPeer silent;
  evalValue("var order = []; function loadInOrder(key, url) {"
            "  jsb.loadRemoteImg(url, function (ok) { order.push(key + ':' + ok); }); }");
  for (int i = 0; i < 4; ++i)
    evalValue(("loadInOrder('silent', '" + silent.url("/pic" + std::to_string(i) + ".png") + "');").c_str());
  for (int i = 0; i < 20; ++i)
    evalValue(("loadInOrder('healthy', '" + url("/pic" + std::to_string(i) + ".png") + "');").c_str());
  ASSERT_TRUE(framesUntil("order.length >= 20")) << evalString("order.join()");
  EXPECT_EQ(evalString("order.slice(0, 20).join()"), evalString("Array(20).fill('healthy:true').join()"));
  EXPECT_EQ(evalString("String(order.length)"), "20");  // none of the four yet
  // And all four are connected, waiting (the peer's thread takes them in its own time).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (silent.accepted() < 4u && std::chrono::steady_clock::now() < deadline) director->mainLoop();
  EXPECT_EQ(silent.accepted(), 4u);
  EXPECT_EQ(evalString("String(order.length)"), "20");
  silent.close();
  ASSERT_TRUE(framesUntil("order.length === 24"));
  EXPECT_EQ(evalString("order.slice(20).join()"), "silent:false,silent:false,silent:false,silent:false");
}

// One server behind two names and its address is one host for pictures too: six loads through
// each, and the server holds six connections while the other twelve wait their turn. A picture
// through a name comes from the address its lookup found.
TEST_F(RemoteImageTest, OneServerBehindSeveralNamesHoldsOneShare) {
  imagetest::SilentPeer silent;
  const std::string base = silent.url("");
  const std::string port = base.substr(base.rfind(':') + 1);
  nettest::AnsweringNameServer dns({{"a.test", {"127.0.0.1"}}, {"b.test", {"127.0.0.1"}}, {"pictures.test", {"127.0.0.1"}}});
  ASSERT_TRUE(dns.listening());
  engine2d::network::WebSocket::setNameServersForChecks(dns.address());
  struct Reset {
    ~Reset() { engine2d::network::WebSocket::setNameServersForChecks(""); }
  } reset;
  const std::size_t share = engine2d::network::HostShares::Limits().perHost;
  evalValue("var order = []; function loadInOrder(key, url) {"
            "  jsb.loadRemoteImg(url, function (ok) { order.push(key + ':' + ok); }); }");
  for (const char* host : {"a.test", "b.test", "127.0.0.1"})
    for (std::size_t i = 0; i < share; ++i)
      evalValue(("loadInOrder('silent', 'http://" + std::string(host) + ":" + port + "/pic" + std::to_string(i) + "');").c_str());
  auto& images = engine2d::network::RemoteImages::instance();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((silent.accepted() < share || images.waitingCount() < 2 * share) && std::chrono::steady_clock::now() < deadline)
    director->mainLoop();
  for (int frame = 0; frame < 20; ++frame) director->mainLoop();
  EXPECT_EQ(silent.accepted(), share);
  EXPECT_EQ(images.waitingCount(), 2 * share);
  std::string named = url("/img.png");
  named.replace(named.find("127.0.0.1"), 9, "pictures.test");
  load("named", named);
  load("no such name", "http://missing.test:" + port + "/pic.png");
  ASSERT_TRUE(framesUntil("'named' in results && 'no such name' in results"));
  EXPECT_EQ(evalString("results.named"), "true:true 4x2:2");
  EXPECT_EQ(evalString("results['no such name']"), "false:none:1");
  silent.close();
  ASSERT_TRUE(framesUntil("order.length === " + std::to_string(3 * share))) << evalString("order.join()");
}

// One socket more than the pool has threads for short work, each connecting to a host that
// accepts and never answers: all of them connect at once, and a texture loaded meanwhile comes
// back while they still wait (before any socket's error or close); a close then ends them all.
TEST_F(RemoteImageTest, ConnectingSocketsHoldNoThreadATextureLoadNeeds) {
  JS::RootedObject global(cx, core->getGlobalObject());
  jsb_register_websocket_manual(cx, global);
  imagetest::SilentPeer silent;
  const std::size_t sockets = engine2d::Director::getInstance()->getWorkerPool()->limits().threads + 1;
  const std::string target = "ws" + silent.url("/").substr(std::string("http").size());
  evalValue(("var order = [], all = []; for (var i = 0; i < " + std::to_string(sockets) +
             "; i++) { var ws = new WebSocket('" + target +
             "'); ws.onerror = function () { order.push('error'); };"
             " ws.onclose = function () { order.push('close'); }; all.push(ws); }")
                .c_str());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (silent.accepted() < sockets && std::chrono::steady_clock::now() < deadline) director->mainLoop();
  ASSERT_EQ(silent.accepted(), sockets);

  bool called = false;
  std::string eventsAtCallback;
  engine2d::Texture2D* texture = nullptr;
  engine2d::TextureCache::getInstance()->addImageAsync((dir / "p.png").string(), [&](engine2d::Texture2D* t) {
    called = true;
    texture = t;
    eventsAtCallback = evalString("order.join()") + "|" +
                       evalString("String(all.filter(function (ws) { return ws.readyState === 0; }).length)");
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!called && std::chrono::steady_clock::now() < until) director->mainLoop();
  ASSERT_TRUE(called);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getPixelsWide(), 4);
  EXPECT_EQ(eventsAtCallback, "|" + std::to_string(sockets));  // no event yet, every socket connecting

  evalValue("all.forEach(function (ws) { ws.close(); });");
  ASSERT_TRUE(framesUntil("order.length === " + std::to_string(2 * sockets))) << evalString("order.join()");
  EXPECT_EQ(evalString("String(order.filter(function (e) { return e === 'close'; }).length)"), std::to_string(sockets));
}

// Forty silent and forty trickling requests of each kind (pictures, sockets) to one host that never
// finishes an answer, then twenty pictures and twenty sockets for healthy hosts: the stalled host
// holds only its share of each (six), and every healthy request completes before any stalled one
// does, well within its deadline.
TEST_F(RemoteImageTest, AStalledHostHoldsOnlyItsShareOfPicturesAndConnects) {
  JS::RootedObject global(cx, core->getGlobalObject());
  jsb_register_websocket_manual(cx, global);
  imagetest::SilentPeer stalled(true);
  nettest::NodeServer echo("ws_server.js");
  ASSERT_FALSE(echo.port().empty());
  const std::size_t share = engine2d::network::HostShares::Limits().perHost;
  evalValue("var order = [], sockets = [], began = 0, took = [];"
            "function note(key) { order.push(key); if (key.indexOf('healthy') === 0) took.push(Date.now() - began); }"
            "function picture(key, url) { jsb.loadRemoteImg(url, function (ok) { note(key + ':' + ok); }); }"
            "function socket(key, url) { var ws = new WebSocket(url); sockets.push(ws);"
            "  ws.onopen = function () { note(key + ':open'); ws.close(); };"
            "  ws.onclose = function () { if (key !== 'healthy-ws') note(key + ':close'); }; }");
  const std::string stalledWs = "ws" + stalled.url("/").substr(std::string("http").size());
  for (int i = 0; i < 80; ++i) {
    evalValue(("picture('stalled-img', '" + stalled.url("/pic" + std::to_string(i)) + "');").c_str());
    evalValue(("socket('stalled-ws', '" + stalledWs + "');").c_str());
  }
  // The host holds its share of each kind, and no more, however long it is given.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stalled.accepted() < 2 * share && std::chrono::steady_clock::now() < deadline) director->mainLoop();
  for (int frame = 0; frame < 20; ++frame) director->mainLoop();
  EXPECT_EQ(stalled.accepted(), 2 * share);

  evalValue("began = Date.now();");
  for (int i = 0; i < 20; ++i) {
    evalValue(("picture('healthy-img', '" + url("/pic" + std::to_string(i) + ".png") + "');").c_str());
    evalValue(("socket('healthy-ws', 'ws://127.0.0.1:" + echo.port() + "/echo');").c_str());
  }
  ASSERT_TRUE(framesUntil("took.length >= 40")) << evalString("order.join()");
  EXPECT_EQ(evalString("order.slice(0, 40).filter(function (k) { return k.indexOf('healthy') === 0; }).length + ''"), "40")
      << evalString("order.join()");
  EXPECT_EQ(evalString("order.slice(0, 40).filter(function (k) { return k === 'healthy-img:true' || k === 'healthy-ws:open'; }).length + ''"),
            "40");
  const double slowest = std::atof(evalString("String(Math.max.apply(null, took))").c_str()) / 1000;
  std::printf("[ shares   ] the slowest of the 40 healthy requests took %.3f s\n", slowest);
  EXPECT_LT(slowest, 5.0);  // generous for a loaded machine; unshared, they waited 20 s and more

  // The host lets go: every stalled request ends.
  stalled.close();
  ASSERT_TRUE(framesUntil("order.length >= 200")) << evalString("order.join()");
  EXPECT_EQ(evalString("order.filter(function (k) { return k === 'stalled-img:false'; }).length + ''"), "80");
  EXPECT_EQ(evalString("order.filter(function (k) { return k === 'stalled-ws:close'; }).length + ''"), "80");
}

// The transfers at once and the line behind them are bounded: past both a request fails at once
// (its callback still comes after the native returned); the line moves on as transfers end.
TEST_F(RemoteImageTest, TheLineOfWaitingRequestsIsBounded) {
  // Put back however the test ends, so a failed assertion leaves no small bounds to the next tests.
  struct RestoreLimits {
    jsbextension::RemoteImageLimits saved = jsbextension::remoteImageLimits();
    ~RestoreLimits() { jsbextension::setRemoteImageLimits(saved); }
  } restore;
  jsbextension::setRemoteImageLimits({2, 3});
  imagetest::SilentPeer silent;
  evalValue("var order = []; function loadInOrder(key, url) {"
            "  jsb.loadRemoteImg(url, function (ok) { order.push(key + ':' + ok); }); }");
  for (int i = 0; i < 8; ++i)
    evalValue(("loadInOrder('s" + std::to_string(i) + "', '" + silent.url("/pic" + std::to_string(i)) + "');").c_str());
  EXPECT_EQ(evalString("String(order.length)"), "0");
  ASSERT_TRUE(framesUntil("order.length === 3"));
  EXPECT_EQ(evalString("order.join()"), "s5:false,s6:false,s7:false");  // past the line: refused
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (silent.accepted() < 2 && std::chrono::steady_clock::now() < deadline) director->mainLoop();
  EXPECT_EQ(silent.accepted(), 2u);
  for (int frame = 0; frame < 10; ++frame) director->mainLoop();
  EXPECT_EQ(silent.accepted(), 2u);  // the three in line wait for a transfer
  EXPECT_EQ(evalString("String(order.length)"), "3");
  // The host lets go: the two fail, the three in line take their turn there and fail too; then
  // healthy pictures pass through the same small line.
  silent.close();
  ASSERT_TRUE(framesUntil("order.length === 8"));
  EXPECT_EQ(evalString("order.slice(3).sort().join()"), "s0:false,s1:false,s2:false,s3:false,s4:false");
  for (int i = 0; i < 5; ++i) load("p" + std::to_string(i), url("/pic" + std::to_string(i)));
  ASSERT_TRUE(framesUntil("Object.keys(results).length === 5"));
  EXPECT_EQ(evalString("Object.keys(results).map(function (k) { return results[k]; }).join()"),
            evalString("Array(5).fill('true:true 4x2:2').join()"));
}

}  // namespace
