// GETs over loopback through XMLHttpRequest from script, timed from the script's call to its
// load callback with the application's own run loop delivering completions, against libcurl
// fetching the same URL on its own. Both keep their connection to the server open; the server
// runs in a child process (bench/xhr_bench_server.cpp), so the process's CPU time is the
// client's.
//
// Rows with the argument loaded:1 run with every core kept busy by spinning processes at normal
// priority (netbench::BackgroundLoad), loaded:0 on a quiet machine.
//
// The script rows also fetch the same URL with libcurl alone in the same run: phases of about
// 100 ms each, the script's requests and then the floor's fetches from the same thread with the
// benchmark's clock paused (floor_us; x_floor is the script's mean over the floor's). A loaded
// machine's state drifts from one row to the next, so rows run apart compare what the machine did
// as much as what the client does. The phases are long because on this kind of virtual machine a
// burst of loopback round trips runs several times faster for its first few milliseconds than
// sustained traffic does, and the script's requests are sustained. The floor's CPU time and page
// faults are left out of the script's own counters.
//
// Counters: cpu_us_per_request (CPU time of every thread of the process per request, the script
// engine's helpers included), faults_per_response (minor and major
// page faults per request), and for the 1 MiB request rss_growth_MiB: resident memory after the
// 200th request less after the 10th.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <js/CompilationAndEvaluation.h>
#include <js/PropertyAndElement.h>  // JS_DefineFunction
#include <js/SourceText.h>

#include "engine/Application.h"
#include "engine/Director.h"
#include "bench/net_bench_support.h"
#include "bench/script_bench_support.h"
#include "manual/ScriptingCore.h"
#include "manual/network/XMLHTTPRequest.h"

namespace {

using benchsupport::evaluate;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// The tests' keep-alive server ("/kib" answers 1 KiB, "/mib" 1 MiB, one thread per connection)
// in a child process.
class BenchServer {
 public:
  BenchServer() : _child(CC_XHR_BENCH_SERVER) {}
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(_child.port()) + path; }

 private:
  netbench::ChildServer _child;
};

long pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

double residentMiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The run loop of the client, with nothing to launch: the script drives the requests.
class BenchApp : public engine2d::Application {
 public:
  bool launch() override { return true; }
  void pauseGame() override {}
  void resumeGame() override {}
};

size_t append(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::vector<char>*>(user);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

// libcurl alone: one handle kept (so is its connection), the body into one buffer used again.
class CurlFloor {
 public:
  explicit CurlFloor(const std::string& url) : _curl((globalInit(), curl_easy_init())) {
    curl_easy_setopt(_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(_curl, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(_curl, CURLOPT_WRITEDATA, &_body);
  }
  ~CurlFloor() { curl_easy_cleanup(_curl); }
  CurlFloor(const CurlFloor&) = delete;
  CurlFloor& operator=(const CurlFloor&) = delete;

  bool fetch(std::size_t bytes) {
    _body.clear();
    return curl_easy_perform(_curl) == CURLE_OK && _body.size() == bytes;
  }

 private:
  static void globalInit() { static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; (void)done; }

  CURL* _curl;
  std::vector<char> _body;
};

using Clock = std::chrono::steady_clock;

// What the script's natives report to; one benchmark at a time.
struct Run {
  benchmark::State* state = nullptr;
  int warmUp = 0;  // requests still to make before the timed ones
  long faultsBefore = 0;
  long requests = 0;
  double cpuBefore = 0;
  double cpuAfter = 0;
  double residentAfterTen = 0;
  double residentAfter200 = 0;
  double scriptSeconds = 0;  // the timed requests' wall time, summed
  Clock::time_point requestStart;
  // The floor fetched beside the script.
  CurlFloor* floor = nullptr;
  std::size_t bytes = 0;
  Clock::time_point phaseStart;  // of the script's phase now running
  double floorSeconds = 0;
  double floorCpu = 0;
  long floorFaults = 0;
  long floorFetches = 0;
  bool failed = false;
  bool done = false;
};
Run gRun;

constexpr auto kPhase = std::chrono::milliseconds(100);

// One phase of the floor, kPhase long like each of the script's.
void fetchFloorPhase() {
  gRun.state->PauseTiming();
  const double cpu = netbench::processCpuSeconds();
  const long faults = pageFaults();
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  while (now - start < kPhase) {
    if (!gRun.floor->fetch(gRun.bytes)) {
      gRun.failed = true;
      break;
    }
    ++gRun.floorFetches;
    now = Clock::now();
  }
  gRun.floorSeconds += std::chrono::duration<double>(now - start).count();
  gRun.floorCpu += netbench::processCpuSeconds() - cpu;
  gRun.floorFaults += pageFaults() - faults;
  gRun.state->ResumeTiming();
  gRun.phaseStart = Clock::now();
}

// benchNext(): ends the iteration that is running and says whether another starts.
bool benchNext(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (gRun.warmUp > 0) {
    if (--gRun.warmUp == 0) {
      gRun.faultsBefore = pageFaults();
      gRun.cpuBefore = netbench::processCpuSeconds();
      gRun.state->ResumeTiming();
      gRun.requestStart = gRun.phaseStart = Clock::now();
    }
    args.rval().setBoolean(!gRun.failed);
    return true;
  }
  ++gRun.requests;
  gRun.scriptSeconds += std::chrono::duration<double>(Clock::now() - gRun.requestStart).count();
  if (gRun.requests == 10) gRun.residentAfterTen = residentMiB();
  if (gRun.requests == 200) gRun.residentAfter200 = residentMiB();
  if (Clock::now() - gRun.phaseStart >= kPhase) fetchFloorPhase();
  const bool more = !gRun.failed && gRun.state->KeepRunning();
  gRun.requestStart = Clock::now();
  if (!more) {
    gRun.cpuAfter = netbench::processCpuSeconds();
    gRun.done = true;
    engine2d::Director::getInstance()->end();
  }
  args.rval().setBoolean(more);
  return true;
}

bool benchFail(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  gRun.failed = true;
  gRun.done = true;
  engine2d::Director::getInstance()->end();
  args.rval().setUndefined();
  return true;
}

// One request after another from script, each started in the previous one's load callback; the
// application's run loop delivers the completions.
// Paced: the application's run loop, one frame per animation interval. Back to back: frames of
// the same director with no wait between them, which shows what the request costs beyond the
// frame pacing.
enum class Frames { Paced, BackToBack };

void runXhr(benchmark::State& state, const char* path, const char* responseType, std::size_t bytes,
            Frames frames = Frames::Paced, int warmUp = 0, bool loaded = false) {
  BenchServer server;
  netbench::BackgroundLoad load(loaded);
  const std::string url = server.url(path);
  CurlFloor floor(url);
  BenchApp app;
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  gRun = Run{};
  gRun.state = &state;
  gRun.warmUp = warmUp;
  gRun.floor = &floor;
  gRun.bytes = bytes;
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    JS::RootedObject global(cx, core->getGlobalObject());
    jsb_register_xmlhttprequest_manual(cx, global);
    JS_DefineFunction(cx, global, "benchNext", benchNext, 0, 0);
    JS_DefineFunction(cx, global, "benchFail", benchFail, 0, 0);
    const std::string source =
        std::string("var size = 0; function fetchOnce() { var x = new XMLHttpRequest(); x.responseType = '") +
        responseType +
        "'; x.onload = function () { size = x.responseType === '' && typeof x.response === 'string' ?"
        " x.response.length : x.response.byteLength; if (size !== " + std::to_string(bytes) +
        ") benchFail(); else if (benchNext()) fetchOnce(); };"
        " x.onerror = benchFail; x.open('GET', '" + url + "'); x.send(); }";
    if (!evaluate(cx, source)) state.SkipWithError("script failed");
    gRun.faultsBefore = pageFaults();
    gRun.cpuBefore = netbench::processCpuSeconds();
    engine2d::Director::getInstance()->startAnimation();
    if (state.KeepRunning()) {
      if (warmUp > 0) state.PauseTiming();
      gRun.requestStart = gRun.phaseStart = Clock::now();
      evaluate(cx, "fetchOnce();");
      if (frames == Frames::Paced) {
        app.run();
      } else {
        engine2d::Director* director = engine2d::Director::getInstance();
        while (!gRun.done) {
          director->mainLoop();
          // No yield: on a loaded machine a yield gives the core away for a whole time slice.
        }
        director->mainLoop();  // the end the last callback asked for
      }
    }
    if (gRun.failed) state.SkipWithError("request failed");
    const double requests = static_cast<double>(std::max<long>(1, gRun.requests));
    const long faults = pageFaults() - gRun.faultsBefore - gRun.floorFaults;
    state.counters["faults_per_response"] = static_cast<double>(faults) / requests;
    state.counters["cpu_us_per_request"] = (gRun.cpuAfter - gRun.cpuBefore - gRun.floorCpu) * 1e6 / requests;
    if (gRun.floorFetches > 0 && gRun.requests > 0) {
      const double floorMean = gRun.floorSeconds / static_cast<double>(gRun.floorFetches);
      state.counters["floor_us"] = floorMean * 1e6;
      state.counters["x_floor"] = gRun.scriptSeconds / requests / floorMean;
    }
    if (gRun.requests >= 200) state.counters["rss_growth_MiB"] = gRun.residentAfter200 - gRun.residentAfterTen;
  }
  core->shutdownScriptRuntime();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// libcurl alone, in a row of its own.
void runCurl(benchmark::State& state, const char* path, std::size_t bytes, bool loaded = false) {
  BenchServer server;
  netbench::BackgroundLoad load(loaded);
  CurlFloor floor(server.url(path));
  const long faultsBefore = pageFaults();
  const double cpuBefore = netbench::processCpuSeconds();
  for (auto _ : state) {
    if (!floor.fetch(bytes)) state.SkipWithError("transfer failed");
  }
  state.counters["cpu_us_per_request"] = (netbench::processCpuSeconds() - cpuBefore) * 1e6 /
                                         static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["faults_per_response"] =
      static_cast<double>(pageFaults() - faultsBefore) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_XhrGet1KiB(benchmark::State& state) {
  runXhr(state, "/kib", "text", kKiB, Frames::Paced, 0, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1KiB)->Unit(benchmark::kMicrosecond)->UseRealTime()->ArgName("loaded")->Arg(0)->Arg(1);

void BM_XhrGet1KiBBackToBack(benchmark::State& state) {
  runXhr(state, "/kib", "text", kKiB, Frames::BackToBack, 0, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1KiBBackToBack)->Unit(benchmark::kMicrosecond)->UseRealTime()->ArgName("loaded")->Arg(0)->Arg(1);

void BM_CurlGet1KiB(benchmark::State& state) { runCurl(state, "/kib", kKiB, state.range(0) != 0); }
BENCHMARK(BM_CurlGet1KiB)->Unit(benchmark::kMicrosecond)->UseRealTime()->ArgName("loaded")->Arg(0)->Arg(1);

// 1,000 requests exactly: on a loaded machine a shorter run is at the mercy of a few bad time
// slices.
void BM_XhrGet1MiB(benchmark::State& state) {
  runXhr(state, "/mib", "arraybuffer", kMiB, Frames::Paced, 0, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1000)->ArgName("loaded")->Arg(0)->Arg(1);

// The same once the client's body blocks have been reused: the first requests of a process fill
// fresh memory until the first collection gives their blocks back.
void BM_XhrGet1MiBWarm(benchmark::State& state) {
  runXhr(state, "/mib", "arraybuffer", kMiB, Frames::Paced, 32, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1MiBWarm)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1000)->ArgName("loaded")->Arg(0)->Arg(1);

void BM_XhrGet1MiBBackToBack(benchmark::State& state) {
  runXhr(state, "/mib", "arraybuffer", kMiB, Frames::BackToBack, 0, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1MiBBackToBack)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1000)->ArgName("loaded")->Arg(0)->Arg(1);

// The same body read as text (responseText) in the load callback.
void BM_XhrGet1MiBText(benchmark::State& state) {
  runXhr(state, "/mib", "text", kMiB, Frames::Paced, 0, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1MiBText)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1000)->ArgName("loaded")->Arg(0)->Arg(1);

void BM_CurlGet1MiB(benchmark::State& state) { runCurl(state, "/mib", kMiB, state.range(0) != 0); }
BENCHMARK(BM_CurlGet1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime()->ArgName("loaded")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
