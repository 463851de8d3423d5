// Echo round trips of 1 KiB text messages over loopback to the Node.js `ws` echo server: from a
// script through the WebSocket class (the engine thread running frames back to back), against a
// plain C client on the same library serving its own context on the benchmark thread.
#include <benchmark/benchmark.h>
#include <libwebsockets.h>

#include <atomic>
#include <cstring>
#include <string>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "engine/Director.h"
#include "bench/script_bench_support.h"
#include "manual/ScriptingCore.h"
#include "manual/network/jsb_websocket.h"
#include "network/node_server.h"

namespace {

using benchsupport::evaluate;

constexpr std::size_t kMessageSize = 1024;
std::atomic<long> gEchoes{0};

// Counts a round trip (the script calls it from onmessage).
bool js_tick(JSContext*, unsigned argc, JS::Value* vp) {
  gEchoes++;
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}


void BM_ScriptEcho1KiB(benchmark::State& state) {
  nettest::NodeServer server("ws_server.js");
  if (server.port().empty()) return state.SkipWithError("the echo server did not start");
  ScriptingCore* core = ScriptingCore::getInstance();
  core->addRegistrationCallback(jsb_register_websocket_manual);
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS_DefineFunction(cx, core->getGlobalHandle(), "tick", js_tick, 0, 0);
    std::string source = "var message = 'x'.repeat(" + std::to_string(kMessageSize) +
                         "); var ws = new WebSocket('ws://127.0.0.1:" + server.port() +
                         "/echo'); ws.onopen = function () { ws.send(message); tick(); };"
                         "ws.onmessage = function (e) { tick(); ws.send(e.data); };";
    if (!evaluate(cx, source)) return state.SkipWithError("script failed");
  }
  engine2d::Director* director = engine2d::Director::getInstance();
  gEchoes = 0;
  while (gEchoes.load() == 0) director->mainLoop();  // the open
  for (auto _ : state) {
    long target = gEchoes.load() + 1;
    while (gEchoes.load() < target) director->mainLoop();
  }
  state.SetItemsProcessed(state.iterations());
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    evaluate(cx, "ws.onmessage = null; ws.close();");
  }
  core->shutdownScriptRuntime();
}
BENCHMARK(BM_ScriptEcho1KiB)->UseRealTime();

struct CClient {
  bool open = false;
  bool failed = false;
  long echoes = 0;
  unsigned char buffer[LWS_PRE + kMessageSize];
};

int cCallback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t len) {
  auto* client = static_cast<CClient*>(lws_context_user(lws_get_context(wsi)));
  (void)in;
  (void)len;
  switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
      client->open = true;
      lws_callback_on_writable(wsi);
      break;
    case LWS_CALLBACK_CLIENT_RECEIVE:
      if (lws_is_final_fragment(wsi) && lws_remaining_packet_payload(wsi) == 0) {
        client->echoes++;
        lws_callback_on_writable(wsi);
      }
      break;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
      // The library masks the payload in place: refill it for every message.
      std::memset(client->buffer + LWS_PRE, 'x', kMessageSize);
      if (lws_write(wsi, client->buffer + LWS_PRE, kMessageSize, LWS_WRITE_TEXT) < static_cast<int>(kMessageSize))
        return -1;
      break;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED:
      client->failed = true;
      break;
    default:
      break;
  }
  return 0;
}

void BM_CEcho1KiB(benchmark::State& state) {
  nettest::NodeServer server("ws_server.js");
  if (server.port().empty()) return state.SkipWithError("the echo server did not start");
  CClient client;
  static const lws_protocols protocols[] = {{"bench", cCallback, 0, 0, 0, nullptr, 0}, {nullptr, nullptr, 0, 0, 0, nullptr, 0}};
  lws_set_log_level(LLL_ERR, nullptr);
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = protocols;
  info.gid = -1;
  info.uid = -1;
  info.user = &client;
  lws_context* context = lws_create_context(&info);
  lws_client_connect_info ci;
  std::memset(&ci, 0, sizeof ci);
  ci.context = context;
  ci.address = "127.0.0.1";
  ci.port = std::stoi(server.port());
  ci.path = "/echo";
  ci.host = "127.0.0.1";
  ci.origin = "127.0.0.1";
  ci.ietf_version_or_minus_one = -1;
  ci.local_protocol_name = "bench";
  if (!lws_client_connect_via_info(&ci)) {
    lws_context_destroy(context);
    return state.SkipWithError("no connection");
  }
  while (!client.open && !client.failed) lws_service(context, 0);
  for (auto _ : state) {
    long target = client.echoes + 1;
    while (client.echoes < target && !client.failed) lws_service(context, 0);
    if (client.failed) {
      state.SkipWithError("connection lost");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  lws_context_destroy(context);
}
BENCHMARK(BM_CEcho1KiB)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
