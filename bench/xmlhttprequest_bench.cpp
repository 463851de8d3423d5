// GETs over loopback through XMLHttpRequest from script, timed from the script's call of send()
// to the end of its load callback with the application's own run loop delivering completions,
// one request after another on one kept connection, against libcurl
// fetching the same URL on its own. Both keep their connection to the server open; the server
// is a plain C program in a child process (bench/xhr_bench_server.c), so the process's CPU time
// is the client's. The script reads a byte of every page of each response (and its last), the
// floor every byte of each body it fetched. Every request's time is kept: median_us, p99_us and worst_us stand beside the
// mean (the row's time), the floor's too (floor_median_us, floor_p99_us, floor_worst_us), and
// over_tail counts the script's requests above twice their median plus a millisecond
// (floor_over_tail the floor's), and says what each of them met (floor_over_tail_stalled and the
// rest say the same of the floor's fetches, whose thread fetches alone and collects nothing):
//   over_tail_stalled    a thread of the benchmark that only sleeps and wakes was held up by a
//                        millisecond or more meanwhile: the machine stalled, not the client alone
//   over_tail_preempted  otherwise, the system took the engine thread's core for something else
//                        (an involuntary context switch): on a loaded machine, the other work
//   over_tail_collected  otherwise, a collection of the script engine ran inside it
//   over_tail_fresh      otherwise, the engine thread took 64 page faults or more (fresh memory)
//   over_tail_waited     otherwise, the engine thread's own CPU time stayed within the bound: it
//                        waited the rest (for the server, or the script engine's helper threads)
//   over_tail_other      none of these: the engine thread's own work passed the bound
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
// BM_XhrFrames: frames of the application's run loop at 60 a second, each sending two requests
// that open a connection of their own, first to the http server and then to its TLS twin (the
// same server's "tls" mode, a self-signed certificate trusted through SSL_CERT_FILE): the frame
// intervals' median, p99, worst and over_tail for each, and https_x_http, the ratio of their
// means.
//
// Counters: cpu_us_per_request (CPU time of every thread of the process per request, the script
// engine's helpers included; floor_cpu_us_per_request the floor's), faults_per_response (minor and major
// page faults per request; floor_faults_per_request the floor's), and for rows of 200 requests or
// more rss_growth_MiB (resident memory after the 200th timed request less after the 10th) and
// rss_growth_KiB_per_request, the same per request. The cold rows (BM_XhrCold, below) measure a
// fresh process's first requests.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <js/CompilationAndEvaluation.h>
#include <js/GCAPI.h>  // JSGC_MAJOR_GC_NUMBER, JSGC_MINOR_GC_NUMBER
#include <js/PropertyAndElement.h>  // JS_DefineFunction
#include <js/SourceText.h>

#include "engine/Application.h"
#include "engine/Director.h"
#include "bench/net_bench_support.h"
#include "bench/script_bench_support.h"
#include "manual/ScriptingCore.h"
#include "engine/Scheduler.h"
#include "engine/http/HttpClient.h"
#include "manual/network/XMLHTTPRequest.h"

namespace {

using benchsupport::evaluate;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;
// The script reads one byte of every page of a body (and its last byte), the floor every byte: a
// body that is only measured, never read, would hide what its memory costs at first touch.
constexpr std::size_t kReadStride = 4096;

// The C keep-alive server ("/kib" answers 1 KiB, "/mib" 1 MiB, "/close" 1 KiB and closes) in a
// child process; with a certificate and key, its TLS twin.
class BenchServer {
 public:
  BenchServer() : _child(CC_XHR_BENCH_SERVER), _scheme("http") {}
  BenchServer(const std::string& cert, const std::string& key)
      : _child(CC_XHR_BENCH_SERVER, {"tls", cert, key}), _scheme("https") {}
  std::string url(const char* path) const {
    return _scheme + "://127.0.0.1:" + std::to_string(_child.port()) + path;
  }
  bool up() const { return _child.port() != 0; }

 private:
  netbench::ChildServer _child;
  std::string _scheme;
};

long pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// The engine thread's page faults, involuntary context switches and CPU time so far.
struct ThreadCounts {
  long faults = 0;
  long preempted = 0;
  double cpuSeconds = 0;
};
ThreadCounts threadCounts() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  // rusage for the faults and switches alone; the CPU time from the thread's clock, as rusage's
  // times are counted in scheduler ticks, too coarse for a request of a millisecond.
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  return ThreadCounts{usage.ru_minflt + usage.ru_majflt, usage.ru_nivcsw,
                      static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9};
}

using Clock = std::chrono::steady_clock;

// A thread that sleeps a millisecond at a time and notes every wake-up a millisecond or more
// late: spans in which the machine held back a thread that asks for almost
// nothing, so a slow request inside one says the host stalled, not the client.
class StallWatcher {
 public:
  StallWatcher() : _thread([this] { watch(); }) {}
  ~StallWatcher() {
    _stop = true;
    _thread.join();
  }
  StallWatcher(const StallWatcher&) = delete;
  StallWatcher& operator=(const StallWatcher&) = delete;

  // Whether a stall noted so far overlaps [from, to].
  bool stalledWithin(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& [begin, end] : _stalls)
      if (begin < to && end > from) return true;
    return false;
  }

 private:
  void watch() {
    Clock::time_point last = Clock::now();
    while (!_stop) {
      // Shorter sleeps would catch shorter stalls, but their wake-ups slow the client measured.
      const timespec period{0, 1000000};
      nanosleep(&period, nullptr);
      const Clock::time_point now = Clock::now();
      if (now - last >= std::chrono::milliseconds(2)) {
        std::lock_guard<std::mutex> lock(_mutex);
        _stalls.emplace_back(last, now);
      }
      last = now;
    }
  }

  std::atomic<bool> _stop{false};
  std::mutex _mutex;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> _stalls;
  std::thread _thread;
};

// What a timed request met, beside its time.
struct Met {
  Clock::time_point start, end;
  bool collected = false;  // a collection ran (of the whole heap or of the young objects)
  long faults = 0;  // the engine thread's page faults
  bool preempted = false;  // the engine thread was switched out against its will
  double cpuSeconds = 0;  // the engine thread's
};

// Counts the requests over the tail by what they met (see the top of this file).
void reportOverTail(benchmark::State& state, const std::string& prefix, const std::vector<double>& seconds,
                    const std::vector<Met>& met, StallWatcher& watcher) {
  const netbench::Tail tail = netbench::tailOf(seconds);
  long stalled = 0, preempted = 0, collected = 0, fresh = 0, waited = 0, other = 0;
  const double bound = 2 * tail.median + 1e-3;
  for (std::size_t i = 0; i < seconds.size() && i < met.size(); ++i) {
    if (seconds[i] <= bound) continue;
    if (watcher.stalledWithin(met[i].start, met[i].end)) {
      ++stalled;
    } else if (met[i].preempted) {
      ++preempted;
    } else if (met[i].collected) {
      ++collected;
    } else if (met[i].faults >= 64) {
      ++fresh;
    } else if (met[i].cpuSeconds <= bound) {
      ++waited;
    } else {
      ++other;
    }
  }
  state.counters[prefix + "over_tail_stalled"] = static_cast<double>(stalled);
  state.counters[prefix + "over_tail_preempted"] = static_cast<double>(preempted);
  if (prefix.empty()) state.counters["over_tail_collected"] = static_cast<double>(collected);
  state.counters[prefix + "over_tail_fresh"] = static_cast<double>(fresh);
  state.counters[prefix + "over_tail_waited"] = static_cast<double>(waited);
  state.counters[prefix + "over_tail_other"] = static_cast<double>(other);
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

// libcurl alone: one handle per request made at once, kept (so are their connections), each
// body into a buffer used again; several at once run in one multi handle.
class CurlFloor {
 public:
  explicit CurlFloor(const std::string& url, int parallel = 1) : _bodies(static_cast<std::size_t>(parallel)) {
    globalInit();
    for (std::vector<char>& body : _bodies) {
      CURL* curl = curl_easy_init();
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
      // The receive buffer the client's transfers use: with libcurl's default of 16 KiB a body of
      // 256 KiB takes 17 reads, and the floor would be slower than libcurl can be.
      curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L << 10);
      _curls.push_back(curl);
    }
    if (parallel > 1) _multi = curl_multi_init();
  }
  ~CurlFloor() {
    for (CURL* curl : _curls) curl_easy_cleanup(curl);
    if (_multi) curl_multi_cleanup(_multi);
  }
  CurlFloor(const CurlFloor&) = delete;
  CurlFloor& operator=(const CurlFloor&) = delete;

  // One request on each handle, all at once; true when every body came whole.
  bool fetch(std::size_t bytes, int = 1) {
    for (std::vector<char>& body : _bodies) body.clear();
    if (!_multi) return curl_easy_perform(_curls[0]) == CURLE_OK && _bodies[0].size() == bytes && read();
    for (CURL* curl : _curls) curl_multi_add_handle(_multi, curl);
    int running = 1;
    while (running) {
      if (curl_multi_perform(_multi, &running) != CURLM_OK) break;
      if (running) curl_multi_poll(_multi, nullptr, 0, 1000, nullptr);
    }
    bool ok = true;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(_multi, &left))
      if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) ok = false;
    for (CURL* curl : _curls) curl_multi_remove_handle(_multi, curl);
    for (const std::vector<char>& body : _bodies) ok = ok && body.size() == bytes;
    return ok && read();
  }

 private:
  // Reads every byte of the bodies, as fast as plain code can (eight at a time): a client that
  // uses what it fetched.
  bool read() {
    std::uint64_t sum = 0;
    for (const std::vector<char>& body : _bodies) {
      std::size_t i = 0;
      for (; i + 8 <= body.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, body.data() + i, 8);
        sum += word;
      }
      for (; i < body.size(); ++i) sum += static_cast<unsigned char>(body[i]);
    }
    benchmark::DoNotOptimize(sum);
    return true;
  }
  static void globalInit() { static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; (void)done; }

  std::vector<std::vector<char>> _bodies;
  std::vector<CURL*> _curls;
  CURLM* _multi = nullptr;
};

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
  std::vector<double> samples;  // each timed request's wall time
  std::vector<Met> met;  // what each of them met
  JSContext* cx = nullptr;
  uint32_t collectionsAtStart = 0;  // of either kind, at the start of the request under way
  ThreadCounts countsAtStart;
  std::vector<double> floorSamples;
  std::vector<Met> floorMet;  // what each of the floor's fetches met
  int parallel = 1;  // requests an iteration makes at once
  Clock::time_point requestStart;
  // The floor fetched beside the script.
  CurlFloor* floor = nullptr;
  std::size_t bytes = 0;
  Clock::time_point phaseStart;  // of the script's phase now running
  double floorSeconds = 0;
  double floorCpu = 0;
  long floorFaults = 0;
  long floorFetches = 0;
  bool sent = false;  // the iteration under way has called send()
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
    const Clock::time_point before = now;
    const ThreadCounts countsBefore = threadCounts();
    if (!gRun.floor->fetch(gRun.bytes, gRun.parallel)) {
      gRun.failed = true;
      break;
    }
    ++gRun.floorFetches;
    now = Clock::now();
    gRun.floorSamples.push_back(std::chrono::duration<double>(now - before).count());
    const ThreadCounts counts = threadCounts();
    gRun.floorMet.push_back(Met{before, now, false, counts.faults - countsBefore.faults,
                                counts.preempted != countsBefore.preempted,
                                counts.cpuSeconds - countsBefore.cpuSeconds});
  }
  gRun.floorSeconds += std::chrono::duration<double>(now - start).count();
  gRun.floorCpu += netbench::processCpuSeconds() - cpu;
  gRun.floorFaults += pageFaults() - faults;
  gRun.state->ResumeTiming();
  gRun.phaseStart = Clock::now();
}

uint32_t collections() {
  return JS_GetGCParameter(gRun.cx, JSGC_MAJOR_GC_NUMBER) + JS_GetGCParameter(gRun.cx, JSGC_MINOR_GC_NUMBER);
}

// The request timed from now on.
void startRequest() {
  gRun.collectionsAtStart = collections();
  gRun.countsAtStart = threadCounts();
  gRun.requestStart = Clock::now();
}

// benchSent(): the script is about to call send(); the first of an iteration starts its time.
bool benchSent(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (!gRun.sent) {
    gRun.sent = true;
    startRequest();
  }
  args.rval().setUndefined();
  return true;
}

// benchNext(): ends the iteration that is running (at the end of its last load callback) and
// says whether another starts.
bool benchNext(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  gRun.sent = false;
  if (gRun.warmUp > 0) {
    if (--gRun.warmUp == 0) {
      gRun.faultsBefore = pageFaults();
      gRun.cpuBefore = netbench::processCpuSeconds();
      gRun.state->ResumeTiming();
      startRequest();
      gRun.phaseStart = gRun.requestStart;
    }
    args.rval().setBoolean(!gRun.failed);
    return true;
  }
  ++gRun.requests;
  const Clock::time_point end = Clock::now();
  const double took = std::chrono::duration<double>(end - gRun.requestStart).count();
  gRun.scriptSeconds += took;
  gRun.samples.push_back(took);
  const ThreadCounts counts = threadCounts();
  gRun.met.push_back(Met{gRun.requestStart, end, collections() != gRun.collectionsAtStart,
                         counts.faults - gRun.countsAtStart.faults, counts.preempted != gRun.countsAtStart.preempted,
                         counts.cpuSeconds - gRun.countsAtStart.cpuSeconds});
  if (gRun.requests == 10) gRun.residentAfterTen = residentMiB();
  if (gRun.requests == 200) gRun.residentAfter200 = residentMiB();
  if (Clock::now() - gRun.phaseStart >= kPhase) fetchFloorPhase();
  const bool more = !gRun.failed && gRun.state->KeepRunning();
  startRequest();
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

// The script of a row: fetchOnce() makes `parallel` requests at once, each GET of `url` read as
// `responseType`; the last load callback to end calls NEXT() and, while it says so, starts the
// next iteration. SENT() is called just before each send(), FAIL() on anything else than a body
// of `bytes` bytes. A string response is read a character a page, a buffer a byte a page, and
// both their last.
std::string rowScript(const std::string& url, const char* responseType, std::size_t bytes, int parallel,
                      const char* sent, const char* next, const char* fail) {
  const std::string stride = std::to_string(kReadStride);
  return std::string("var size = 0, left = 0, sum = 0; function read(r) { var n = size, i;"
                     " if (typeof r === 'string') { for (i = 0; i < n; i += ") + stride +
         ") sum += r.charCodeAt(i); if (n) sum += r.charCodeAt(n - 1); } else { var a = new Uint8Array(r);"
         " for (i = 0; i < n; i += " + stride + ") sum += a[i]; if (n) sum += a[n - 1]; } }"
         " function fetchOnce() { left = " + std::to_string(parallel) +
         "; for (var i = 0; i < " + std::to_string(parallel) + "; ++i) fetchOne(); }"
         " function fetchOne() { var x = new XMLHttpRequest(); x.responseType = '" + responseType +
         "'; x.onload = function () { var r = x.response; size = typeof r === 'string' ? r.length :"
         " r.byteLength; read(r); if (size !== " + std::to_string(bytes) + ") " + fail + "(); else if (--left === 0 && " +
         next + "()) fetchOnce(); };"
         " x.onerror = " + fail + "; x.open('GET', '" + url + "'); " + sent + "(); x.send(); }";
}

// The script runtime started with XMLHttpRequest and a row's own natives defined on its global.
struct RowNative {
  const char* name;
  JSNative call;
};
JSContext* startXhrScripts(std::initializer_list<RowNative> natives) {
  ScriptingCore* core = ScriptingCore::getInstance();
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  JSAutoRealm realm(cx, core->getGlobalObject());
  JS::RootedObject global(cx, core->getGlobalObject());
  jsb_register_xmlhttprequest_manual(cx, global);
  for (const RowNative& native : natives) JS_DefineFunction(cx, global, native.name, native.call, 0, 0);
  return cx;
}

// One request after another from script, each started in the previous one's load callback; the
// application's run loop delivers the completions.
// Paced: the application's run loop, one frame per animation interval. Back to back: frames of
// the same director with no wait between them, which shows what the request costs beyond the
// frame pacing.
enum class Frames { Paced, BackToBack };

void runXhr(benchmark::State& state, const char* path, const char* responseType, std::size_t bytes,
            Frames frames = Frames::Paced, int warmUp = 0, bool loaded = false, int parallel = 1) {
  BenchServer server;
  netbench::BackgroundLoad load(loaded);
  StallWatcher watcher;
  const std::string url = server.url(path);
  CurlFloor floor(url, parallel);
  BenchApp app;
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = startXhrScripts({{"benchNext", benchNext}, {"benchFail", benchFail}, {"benchSent", benchSent}});
  gRun = Run{};
  gRun.state = &state;
  gRun.warmUp = warmUp;
  gRun.floor = &floor;
  gRun.bytes = bytes;
  gRun.parallel = parallel;
  gRun.cx = cx;
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    const std::string source = rowScript(url, responseType, bytes, parallel, "benchSent", "benchNext", "benchFail");
    if (!evaluate(cx, source)) state.SkipWithError("script failed");
    gRun.faultsBefore = pageFaults();
    gRun.cpuBefore = netbench::processCpuSeconds();
    engine2d::Director::getInstance()->startAnimation();
    if (state.KeepRunning()) {
      if (warmUp > 0) state.PauseTiming();
      startRequest();
      gRun.phaseStart = gRun.requestStart;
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
      state.counters["floor_cpu_us_per_request"] = gRun.floorCpu * 1e6 / static_cast<double>(gRun.floorFetches);
      state.counters["x_floor"] = gRun.scriptSeconds / requests / floorMean;
    }
    if (gRun.floorFetches > 0)
      state.counters["floor_faults_per_request"] =
          static_cast<double>(gRun.floorFaults) / static_cast<double>(gRun.floorFetches);
    if (gRun.requests >= 200) {
      state.counters["rss_growth_MiB"] = gRun.residentAfter200 - gRun.residentAfterTen;
      state.counters["rss_growth_KiB_per_request"] = (gRun.residentAfter200 - gRun.residentAfterTen) * 1024 / 190;
    }
    netbench::reportTail(state, "", gRun.samples);
    reportOverTail(state, "", gRun.samples, gRun.met, watcher);
    netbench::reportTail(state, "floor_", gRun.floorSamples);
    reportOverTail(state, "floor_", gRun.floorSamples, gRun.floorMet, watcher);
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
  std::vector<double> samples;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!floor.fetch(bytes)) state.SkipWithError("transfer failed");
    samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  netbench::reportTail(state, "", samples);
  state.counters["cpu_us_per_request"] = (netbench::processCpuSeconds() - cpuBefore) * 1e6 /
                                         static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["faults_per_response"] =
      static_cast<double>(pageFaults() - faultsBefore) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// 2,000 requests after 10 untimed ones: the first request waits for the connection and the
// authorities' read, which on a loaded machine took most of a second, and a row timed by its
// first iterations alone then ended after that one.
void BM_XhrGet1KiB(benchmark::State& state) {
  runXhr(state, "/kib", "text", kKiB, Frames::Paced, 10, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1KiB)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(2000)->ArgName("loaded")->Arg(0)->Arg(1);

void BM_XhrGet1KiBBackToBack(benchmark::State& state) {
  runXhr(state, "/kib", "text", kKiB, Frames::BackToBack, 0, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1KiBBackToBack)->Unit(benchmark::kMicrosecond)->UseRealTime()->ArgName("loaded")->Arg(0)->Arg(1);

void BM_CurlGet1KiB(benchmark::State& state) { runCurl(state, "/kib", kKiB, state.range(0) != 0); }
BENCHMARK(BM_CurlGet1KiB)->Unit(benchmark::kMicrosecond)->UseRealTime()->ArgName("loaded")->Arg(0)->Arg(1);

// Array buffer responses of every size around the one where memory policies used to change
// (256 KiB), and up to 8 MiB, the script reading a byte of every page. 1,000 requests exactly: on
// a loaded machine a shorter run is at the mercy of a few bad time slices.
// Each row first makes untimed requests for 64 MiB of bodies (32 at least). A process's first two
// collection periods of response garbage (about 32 MiB) take fresh pages from the system, about 9
// faults a response over 1,000 of 256 KiB; later ones reuse the pages the collector gave back. The
// heap outlives a row, so without the warm-up whichever row ran first paid that once for all and
// looked slower than its neighbours (one byte less than 256 KiB seemed a cliff: it was only first).
int arrayBufferWarmUp(std::size_t bytes) {
  return static_cast<int>(std::max<std::size_t>(32, (64 * kMiB) / bytes));
}
void BM_XhrGetArrayBuffer(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string path = "/bytes/" + std::to_string(bytes);
  runXhr(state, path.c_str(), "arraybuffer", bytes, Frames::Paced, arrayBufferWarmUp(bytes), state.range(1) != 0);
}
void arrayBufferRows(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bytes", "loaded"});
  for (int loaded : {0, 1})
    for (long bytes : {256L * 1024 - 1, 256L * 1024, 1024L * 1024, 8L * 1024 * 1024}) b->Args({bytes, loaded});
}
BENCHMARK(BM_XhrGetArrayBuffer)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(arrayBufferRows)->Iterations(1000);

// The same 1 MiB once the first responses' memory has come back through a collection.
void BM_XhrGet1MiBWarm(benchmark::State& state) {
  runXhr(state, "/mib", "arraybuffer", kMiB, Frames::Paced, 32, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1MiBWarm)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1000)->ArgName("loaded")->Arg(0)->Arg(1);

void BM_XhrGet1MiBBackToBack(benchmark::State& state) {
  runXhr(state, "/mib", "arraybuffer", kMiB, Frames::BackToBack, 0, state.range(0) != 0);
}
BENCHMARK(BM_XhrGet1MiBBackToBack)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1000)->ArgName("loaded")->Arg(0)->Arg(1);

// Bodies read as text (`response` of the text type) in the load callback, with the same warm-up
// as the array buffer rows.
void BM_XhrGetText(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string path = "/bytes/" + std::to_string(bytes);
  runXhr(state, path.c_str(), "text", bytes, Frames::Paced, arrayBufferWarmUp(bytes), state.range(1) != 0);
}
void textRows(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bytes", "loaded"});
  for (int loaded : {0, 1})
    for (long bytes : {256L * 1024, 1024L * 1024, 8L * 1024 * 1024}) b->Args({bytes, loaded});
}
BENCHMARK(BM_XhrGetText)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(textRows)->Iterations(1000);

// ---- Cold rows ----
//
// BM_XhrCold: what a process's first requests cost. Each repeat starts a fresh process of this
// program for the script (the client's run loop, a new script runtime and HTTP client) and then
// one for libcurl alone, alternately, kColdRepeats of each in each placement (below), all against
// one server; in each, 10 untimed requests and then the first 200 timed, one after another on one
// keep-alive connection.
// The script's time runs from its call of send() to the end of its load callback. Counters beside
// the time (mean, median_us, p99_us, worst_us; floor_ the same for libcurl; x_floor the means'
// ratio): cpu_us_per_request (every thread of the process), faults_per_request (minor and
// major), rss_growth_KiB_per_request (resident memory after the last timed request less after
// the 10th untimed, over 200) and rss_after_200_MiB (resident memory after the last), each the
// floor's too. type 0 reads text, 1 array buffers.
//
// Where the processes run decides much of what a loopback request costs on this kind of virtual
// machine: a client on the server's core hands each request to it within its own time slice, one
// on another core wakes it (and is woken) across cores, and which of the two a fresh process gets
// is the system's choice, made anew for each. A 1 KiB request took about 30 us on the server's core
// and 100 us on another, for libcurl and the script alike, while a body of 8 MiB comes faster
// across cores, where the server writes as the client reads. So the server is held on one core and
// each pair of fresh processes (the script's, then libcurl's) on that core or on another, kColdRepeats
// pairs of each: the row's figures are those of the placement in which libcurl was faster, both
// sides placed alike; x_floor_same_core and x_floor_other_core give each placement's ratio, and
// floor_other_core says which one the row's figures are (1: the other core).
constexpr int kColdRepeats = 3;
constexpr int kColdUntimed = 10;
constexpr int kColdTimed = 200;

// What one fresh process measured.
struct ColdResult {
  std::vector<double> seconds;  // each timed request's
  double cpuSeconds = 0;
  long faults = 0;
  double residentBefore = 0, residentAfter = 0;  // MiB, after the untimed and the timed requests
  bool ok = false;
};

// In the fresh process: prints "COLD <cpu s> <faults> <RSS before> <RSS after> <seconds...>".
void printCold(const ColdResult& r) {
  std::printf("COLD %.9f %ld %.6f %.6f", r.cpuSeconds, r.faults, r.residentBefore, r.residentAfter);
  for (double t : r.seconds) std::printf(" %.9f", t);
  std::printf("\n");
  std::fflush(stdout);
}

struct ColdScriptRun {
  int made = 0;  // requests whose load callback ended
  Clock::time_point sent;
  bool timing = false;
  double cpuStart = 0;
  long faultsStart = 0;
  bool failed = false;
  ColdResult result;
};
ColdScriptRun* gCold = nullptr;

bool coldSent(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  gCold->sent = Clock::now();
  args.rval().setUndefined();
  return true;
}

bool coldNext(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ColdScriptRun& r = *gCold;
  const Clock::time_point end = Clock::now();
  ++r.made;
  if (r.made > kColdUntimed) r.result.seconds.push_back(std::chrono::duration<double>(end - r.sent).count());
  if (r.made == kColdUntimed) {
    r.result.residentBefore = residentMiB();
    r.cpuStart = netbench::processCpuSeconds();
    r.faultsStart = pageFaults();
  }
  const bool more = r.made < kColdUntimed + kColdTimed;
  if (!more) {
    r.result.cpuSeconds = netbench::processCpuSeconds() - r.cpuStart;
    r.result.faults = pageFaults() - r.faultsStart;
    r.result.residentAfter = residentMiB();
    engine2d::Director::getInstance()->end();
  }
  args.rval().setBoolean(more);
  return true;
}

bool coldFail(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  gCold->failed = true;
  engine2d::Director::getInstance()->end();
  args.rval().setUndefined();
  return true;
}

int coldScriptChild(const std::string& url, const char* responseType, std::size_t bytes) {
  ColdScriptRun run;
  gCold = &run;
  BenchApp app;
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = startXhrScripts({{"coldSent", coldSent}, {"coldNext", coldNext}, {"coldFail", coldFail}});
  {
    JSAutoRealm realm(cx, core->getGlobalObject());
    if (!evaluate(cx, rowScript(url, responseType, bytes, 1, "coldSent", "coldNext", "coldFail"))) return 1;
    engine2d::Director::getInstance()->startAnimation();
    evaluate(cx, "fetchOnce();");
    app.run();
  }
  run.result.ok = !run.failed && run.made == kColdUntimed + kColdTimed;
  if (run.result.ok) printCold(run.result);
  core->shutdownScriptRuntime();
  gCold = nullptr;
  return run.result.ok ? 0 : 1;
}

int coldCurlChild(const std::string& url, std::size_t bytes) {
  CurlFloor floor(url);
  ColdResult r;
  double cpuStart = 0;
  long faultsStart = 0;
  for (int i = 0; i < kColdUntimed + kColdTimed; ++i) {
    if (i == kColdUntimed) {
      r.residentBefore = residentMiB();
      cpuStart = netbench::processCpuSeconds();
      faultsStart = pageFaults();
    }
    const Clock::time_point start = Clock::now();
    if (!floor.fetch(bytes)) return 1;
    if (i >= kColdUntimed) r.seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  r.cpuSeconds = netbench::processCpuSeconds() - cpuStart;
  r.faults = pageFaults() - faultsStart;
  r.residentAfter = residentMiB();
  printCold(r);
  return 0;
}

// "--cold-child=script,TYPE,BYTES,URL" or "--cold-child=curl,-,BYTES,URL".
int coldChild(const std::string& spec) {
  const std::size_t a = spec.find(','), b = spec.find(',', a + 1), c = spec.find(',', b + 1);
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return 2;
  const std::string kind = spec.substr(0, a), type = spec.substr(a + 1, b - a - 1);
  const auto bytes = static_cast<std::size_t>(std::strtoull(spec.c_str() + b + 1, nullptr, 10));
  const std::string url = spec.substr(c + 1);
  if (kind == "curl") return coldCurlChild(url, bytes);
  return coldScriptChild(url, type == "arraybuffer" ? "arraybuffer" : "text", bytes);
}

// Runs `start` with the calling thread held on `core` (none when negative), so that what it
// spawns starts there and stays; the thread's own cores come back after.
template <class Start>
void onCore(int core, Start start) {
  cpu_set_t before;
  CPU_ZERO(&before);
  const bool held = core >= 0 && sched_getaffinity(0, sizeof before, &before) == 0;
  if (held) {
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(core, &only);
    (void)sched_setaffinity(0, sizeof only, &only);
  }
  start();
  if (held) (void)sched_setaffinity(0, sizeof before, &before);
}

// Runs this program as a fresh process on `core` measuring `spec`; false when it failed.
bool runColdChild(const std::string& spec, int core, ColdResult* out) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = 0;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::string flag = "--cold-child=" + spec;
  char* argv[] = {self, &flag[0], nullptr};
  pid_t pid = -1;
  bool spawned = false;
  onCore(core, [&] { spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ) == 0; });
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string text;
  char chunk[65536];
  for (ssize_t got; spawned && (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  int status = 1;
  if (spawned) waitpid(pid, &status, 0);
  // The script's own lines ("[XMLHttpRequest] GET ...") come before the result.
  const std::size_t at = text.find("COLD ");
  if (!spawned || status != 0 || at == std::string::npos) return false;
  const char* p = text.c_str() + at + 5;
  char* end = nullptr;
  out->cpuSeconds = std::strtod(p, &end);
  out->faults = std::strtol(end, &end, 10);
  out->residentBefore = std::strtod(end, &end);
  out->residentAfter = std::strtod(end, &end);
  for (;;) {
    char* next = nullptr;
    const double t = std::strtod(end, &next);
    if (next == end) break;
    out->seconds.push_back(t);
    end = next;
  }
  out->ok = out->seconds.size() == static_cast<std::size_t>(kColdTimed);
  return out->ok;
}

void BM_XhrCold(benchmark::State& state) {
  const bool text = state.range(0) == 0;
  const auto bytes = static_cast<std::size_t>(state.range(1));
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int serverCore = std::max(0, sched_getcpu());
  const int placements[2] = {serverCore, cores > 1 ? (serverCore + cores / 2) % cores : serverCore};
  std::optional<BenchServer> server;
  onCore(serverCore, [&] { server.emplace(); });
  netbench::BackgroundLoad load(state.range(2) != 0);
  const std::string url = server->url(("/bytes/" + std::to_string(bytes)).c_str());
  const std::string size = std::to_string(bytes);
  // [0] on the server's core, [1] on the other.
  std::vector<ColdResult> script[2], floor[2];
  for (int p = 0; p < 2; ++p) script[p].resize(kColdRepeats), floor[p].resize(kColdRepeats);
  int chosen = 0;
  for (auto _ : state) {
    for (int i = 0; i < kColdRepeats; ++i) {
      for (int p = 0; p < 2; ++p) {
        if (!runColdChild(std::string("script,") + (text ? "text," : "arraybuffer,") + size + "," + url, placements[p],
                          &script[p][i]) ||
            !runColdChild("curl,-," + size + "," + url, placements[p], &floor[p][i])) {
          state.SkipWithError("a cold run failed");
          return;
        }
      }
    }
    auto mean = [](const std::vector<ColdResult>& runs) {
      double sum = 0, n = 0;
      for (const ColdResult& r : runs)
        for (double t : r.seconds) sum += t, ++n;
      return n > 0 ? sum / n : 0;
    };
    double scriptMean[2], floorMean[2];
    for (int p = 0; p < 2; ++p) scriptMean[p] = mean(script[p]), floorMean[p] = mean(floor[p]);
    chosen = floorMean[1] < floorMean[0] ? 1 : 0;
    if (floorMean[0] > 0) state.counters["x_floor_same_core"] = scriptMean[0] / floorMean[0];
    if (floorMean[1] > 0) state.counters["x_floor_other_core"] = scriptMean[1] / floorMean[1];
    state.SetIterationTime(scriptMean[chosen]);
  }
  state.counters["floor_other_core"] = chosen;
  auto report = [&](const std::string& prefix, const std::vector<ColdResult>& runs) {
    std::vector<double> all;
    double cpu = 0, faults = 0, growth = 0, after = 0;
    for (const ColdResult& r : runs) {
      all.insert(all.end(), r.seconds.begin(), r.seconds.end());
      cpu += r.cpuSeconds;
      faults += static_cast<double>(r.faults);
      growth += r.residentAfter - r.residentBefore;
      after += r.residentAfter;
    }
    const double requests = static_cast<double>(all.size());
    double total = 0;
    for (double t : all) total += t;
    state.counters[prefix + "mean_us"] = total / requests * 1e6;
    netbench::reportTail(state, prefix, all);
    state.counters[prefix + "cpu_us_per_request"] = cpu / requests * 1e6;
    state.counters[prefix + "faults_per_request"] = faults / requests;
    state.counters[prefix + "rss_growth_KiB_per_request"] = growth * 1024 / requests;
    state.counters[prefix + "rss_after_200_MiB"] = after / static_cast<double>(runs.size());
    return total / requests;
  };
  const double scriptMean = report("", script[chosen]);
  const double floorMean = report("floor_", floor[chosen]);
  if (floorMean > 0) state.counters["x_floor"] = scriptMean / floorMean;
}
void coldRows(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "bytes", "loaded"});
  for (int loaded : {0, 1}) {
    b->Args({0, 1024, loaded});
    for (int type : {1, 0})
      for (long bytes : {256L * 1024, 1024L * 1024, 8L * 1024 * 1024}) b->Args({type, bytes, loaded});
  }
}
BENCHMARK(BM_XhrCold)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(1)->Apply(coldRows);

// 16 requests at once, each iteration one batch, against libcurl making the same 16 at once in
// one multi handle.
void BM_XhrGet1KiBParallel16(benchmark::State& state) {
  runXhr(state, "/kib", "text", kKiB, Frames::Paced, 0, state.range(0) != 0, 16);
}
BENCHMARK(BM_XhrGet1KiBParallel16)->Unit(benchmark::kMicrosecond)->UseRealTime()->ArgName("loaded")->Arg(0)->Arg(1);

void BM_CurlGet1MiB(benchmark::State& state) { runCurl(state, "/mib", kMiB, state.range(0) != 0); }
BENCHMARK(BM_CurlGet1MiB)->Unit(benchmark::kMicrosecond)->UseRealTime()->ArgName("loaded")->Arg(0)->Arg(1);

// A reference row without a goal: what one body's block costs where the machine backs its pages
// for the first time (a fresh mapping, backed in one call as the client backs a block, then filled
// from a buffer in the cache), against filling a block already backed, as libcurl alone refills its
// one buffer. Until the script engine's first collections give blocks back, each response of a
// fresh process lands in memory of the first kind.
void BM_FreshBlockReference(benchmark::State& state) {
  constexpr int kBlocks = 64;
  const auto bytes = static_cast<std::size_t>(state.range(0));
  netbench::BackgroundLoad load(state.range(1) != 0);
  std::vector<char> source(bytes, 'm'), reused(bytes, 0);
  std::vector<double> fresh, backed;
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; ++i) {
      const Clock::time_point t0 = Clock::now();
      void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) return state.SkipWithError("no memory");
#ifdef MADV_POPULATE_WRITE
      (void)madvise(block, bytes, MADV_POPULATE_WRITE);
#endif
      std::memcpy(block, source.data(), bytes);
      benchmark::DoNotOptimize(block);
      const Clock::time_point t1 = Clock::now();
      std::memcpy(reused.data(), source.data(), bytes);
      benchmark::DoNotOptimize(reused.data());
      const Clock::time_point t2 = Clock::now();
      munmap(block, bytes);
      fresh.push_back(std::chrono::duration<double>(t1 - t0).count());
      backed.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
  }
  const auto mean = [](const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size()) * 1e6;
  };
  state.counters["fresh_mean_us"] = mean(fresh);
  netbench::reportTail(state, "fresh_", fresh);
  state.counters["backed_mean_us"] = mean(backed);
  netbench::reportTail(state, "backed_", backed);
  if (mean(backed) > 0) state.counters["x_backed"] = mean(fresh) / mean(backed);
  state.SetLabel(std::string(state.range(1) ? "loaded; " : "quiet; ") + "reference: a fresh block against a backed one");
}
BENCHMARK(BM_FreshBlockReference)
    ->ArgNames({"bytes", "loaded"})
    ->Args({256 * kKiB, 0})
    ->Args({kMiB, 0})
    ->Args({8 * kMiB, 0})
    ->Args({256 * kKiB, 1})
    ->Args({kMiB, 1})
    ->Args({8 * kMiB, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Frames of the run loop, two requests on new connections each: first to the http server, then
// to the https one.
struct FramesRun {
  static constexpr int kFrames = 240;  // of each kind
  std::vector<double> http, https;  // frame intervals
  Clock::time_point last;
  int frame = 0;
  long loads = 0;
  bool failed = false;
  std::string httpUrl, httpsUrl;
};
FramesRun* gFrames = nullptr;

bool framesLoaded(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  ++gFrames->loads;
  args.rval().setUndefined();
  return true;
}

bool framesFailed(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  gFrames->failed = true;
  engine2d::Director::getInstance()->end();
  args.rval().setUndefined();
  return true;
}

void BM_XhrFrames(benchmark::State& state) {
  char folder[] = "/tmp/xhr-bench-XXXXXX";
  if (!mkdtemp(folder)) return state.SkipWithError("no temp folder");
  const std::string cert = std::string(folder) + "/cert.pem", key = std::string(folder) + "/key.pem";
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                           "subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return state.SkipWithError("no certificate");
  {
    BenchServer http;
    BenchServer https(cert, key);
    if (!http.up() || !https.up()) return state.SkipWithError("no server");
    netbench::BackgroundLoad load(state.range(0) != 0);
    // A client of its own: it reads the authorities, this certificate among them, at its first
    // TLS connection.
    engine2d::network::HttpClient::destroyInstance();
    setenv("SSL_CERT_FILE", cert.c_str(), 1);
    FramesRun run;
    run.httpUrl = http.url("/close");
    run.httpsUrl = https.url("/close");
    gFrames = &run;
    BenchApp app;
    ScriptingCore* core = ScriptingCore::getInstance();
    JSContext* cx = startXhrScripts({{"framesLoaded", framesLoaded}, {"framesFailed", framesFailed}});
    {
      JSAutoRealm realm(cx, core->getGlobalObject());
      evaluate(cx,
               "function two(url) { for (var i = 0; i < 2; ++i) { var x = new XMLHttpRequest();"
               " x.onload = function () { framesLoaded(); }; x.onerror = function () { framesFailed(); };"
               " x.open('GET', url); x.send(); } }");
      engine2d::Director* director = engine2d::Director::getInstance();
      director->getScheduler()->schedule(
          [cx](float) {
            FramesRun& r = *gFrames;
            const Clock::time_point now = Clock::now();
            if (r.frame > 0) {
              const double gap = std::chrono::duration<double>(now - r.last).count();
              (r.frame <= FramesRun::kFrames ? r.http : r.https).push_back(gap);
            }
            r.last = now;
            ++r.frame;
            if (r.frame > 2 * FramesRun::kFrames) {
              engine2d::Director::getInstance()->end();
              return;
            }
            const std::string& url = r.frame <= FramesRun::kFrames ? r.httpUrl : r.httpsUrl;
            evaluate(cx, "two('" + url + "');");
          },
          &run, 0.f, false, "frames");
      director->setAnimationInterval(1.0 / 60);
      director->startAnimation();
      for (auto _ : state) app.run();
      director->getScheduler()->unscheduleAllForTarget(&run);
    }
    core->shutdownScriptRuntime();
    engine2d::network::HttpClient::destroyInstance();
    unsetenv("SSL_CERT_FILE");
    gFrames = nullptr;
    if (run.failed) state.SkipWithError("a request failed");
    netbench::reportTail(state, "http_frame_", run.http, 1e3, "_ms");
    netbench::reportTail(state, "https_frame_", run.https, 1e3, "_ms");
    auto mean = [](const std::vector<double>& v) {
      double sum = 0;
      for (double x : v) sum += x;
      return v.empty() ? 0 : sum / static_cast<double>(v.size());
    };
    state.counters["http_frame_mean_ms"] = mean(run.http) * 1e3;
    state.counters["https_frame_mean_ms"] = mean(run.https) * 1e3;
    if (mean(run.http) > 0) state.counters["https_x_http"] = mean(run.https) / mean(run.http);
    state.counters["loads"] = static_cast<double>(run.loads);
  }
  std::remove(cert.c_str());
  std::remove(key.c_str());
  rmdir(folder);
}
BENCHMARK(BM_XhrFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->ArgName("loaded")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  // A cold row's fresh process measures and prints, and runs no benchmark.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--cold-child=", 13) == 0) return coldChild(argv[i] + 13);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
