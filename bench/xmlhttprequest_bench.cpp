// A 1 MiB GET over loopback through XMLHttpRequest from script (engine frames pumped until its
// load event), against libcurl fetching the same URL on its own.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <js/CompilationAndEvaluation.h>
#include <js/PropertyAndElement.h>  // JS_GetProperty
#include <js/SourceText.h>

#include "engine/Director.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "bench/script_bench_support.h"
#include "manual/ScriptingCore.h"
#include "manual/network/XMLHTTPRequest.h"
#include "common/LoopbackServer.h"

namespace {

using benchsupport::evaluate;

// Answers every connection with the same 1 MiB body, then closes it.
class MebibyteServer {
 public:
  MebibyteServer() : _reply(mebibyteReply()) {}
  std::string url() const { return _loop.url("/mib"); }

 private:
  static std::string mebibyteReply() {
    const std::string body(1 << 20, 'm');
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  void serve(int conn) {
    char head[4096];
    std::string got;
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(conn, head, sizeof head, 0);
      if (n <= 0) break;
      got.append(head, static_cast<std::size_t>(n));
    }
    std::size_t sent = 0;
    while (sent < _reply.size()) {
      ssize_t n = ::send(conn, _reply.data() + sent, _reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  const std::string _reply;
  looptest::AcceptLoop _loop{[this](int conn) { serve(conn); }};
};


void BM_XhrGet1MiB(benchmark::State& state) {
  MebibyteServer server;
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler();
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedObject global(cx, core->getGlobalObject());
    jsb_register_xmlhttprequest_manual(cx, global);
    JS::RootedValue fn(cx);
    if (!evaluate(cx,
                  "var done = false, size = 0; (function () { done = false; var x = new XMLHttpRequest();"
                  " x.responseType = 'arraybuffer'; x.onload = function () { size = x.response.byteLength; };"
                  " x.onloadend = function () { done = true; }; x.open('GET', '" + server.url() + "'); x.send(); })",
                  &fn)) {
      state.SkipWithError("script failed");
    }
    JS::RootedValue rval(cx);
    JS::RootedValue done(cx);
    for (auto _ : state) {
      if (!JS_CallFunctionValue(cx, nullptr, fn, JS::HandleValueArray::empty(), &rval)) {
        state.SkipWithError("call failed");
        break;
      }
      do {
        scheduler->update(0.f);
        engine2d::PoolManager::drain();
        JS_GetProperty(cx, global, "done", &done);
        // A frame loop waits between frames; spinning would take the core the transfer needs.
        if (!done.isTrue()) std::this_thread::sleep_for(std::chrono::microseconds(50));
      } while (!done.isTrue());
    }
    JS::RootedValue size(cx);
    JS_GetProperty(cx, global, "size", &size);
    if (!size.isInt32() || size.toInt32() != (1 << 20)) state.SkipWithError("wrong body size");
  }
  core->shutdownScriptRuntime();
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_XhrGet1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

size_t append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::vector<char>*>(user)->insert(static_cast<std::vector<char>*>(user)->end(), data,
                                                data + size * count);
  return size * count;
}

void BM_CurlGet1MiB(benchmark::State& state) {
  MebibyteServer server;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  for (auto _ : state) {
    std::vector<char> body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, server.url().c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl) != CURLE_OK || body.size() != (1u << 20)) state.SkipWithError("transfer failed");
    curl_easy_cleanup(curl);
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_CurlGet1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
