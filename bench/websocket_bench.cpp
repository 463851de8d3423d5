// Echo round trips of 1 KiB text messages over loopback to a WebSocket echo server in plain C
// (bench/ws_echo_server.c, in a process of its own so the process's CPU time is the client's):
// from a script through the WebSocket class, timed from the script's send to its onmessage,
// against a plain C client on a blocking socket (the floor, bench/ws_raw_client.c).
//
// Rows with loaded:1 run with every core kept busy by spinning processes at normal priority.
// cpu_us_per_echo: CPU time of every thread of the process per echo.
//
// BM_ScriptEcho1KiB runs the application's own frame loop (Application::run), so the echo takes
// the real path: the engine thread waits for the socket between frames and the loop has to get
// to the message. BM_ScriptEcho1KiBFramesBackToBack runs frames without pause instead: what the
// binding and the hand-over cost when the loop never waits.
//
// The script rows also run the floor in the same run: phases of about 100 ms each, the script's
// echoes and then the plain C client's on a connection of its own, from the same thread (floor_us;
// x_floor is the script's mean over the floor's). A loaded machine's state drifts from one row to
// the next, so rows run apart compare what the machine did as much as what the client does; the
// phases are long because a burst of loopback round trips on a virtual machine runs faster for
// its first few milliseconds than sustained traffic does. The floor's time and CPU time are left
// out of the script's own figures.
//
// Every row prints the tail beside the mean: median_us, p99_us and worst_us of the echoes and
// over_tail (echoes above twice the median plus a millisecond), and for the script rows the
// floor's own (floor_median_us, floor_p99_us, floor_worst_us, floor_over_tail) from the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "bench/net_bench_support.h"
#include "bench/script_bench_support.h"
#include "bench/ws_raw_client.h"
#include "manual/ScriptingCore.h"
#include "manual/network/jsb_websocket.h"

namespace {

using benchsupport::evaluate;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessageSize = 1024;
constexpr auto kPhase = std::chrono::milliseconds(100);

// The benchmark that the script's natives report to.
struct EchoRun {
  benchmark::State* state = nullptr;
  Clock::time_point sentAt;
  double cpuBefore = 0;
  double cpuAfter = 0;
  double scriptSeconds = 0;  // the iterations' times, summed
  // The floor run beside the script.
  int floorFd = -1;  // connected before the script starts
  Clock::time_point phaseStart;  // of the script's phase now running
  double floorSeconds = 0;
  double floorCpu = 0;
  int64_t floorEchoes = 0;
  std::vector<double> scriptTimes, floorTimes;  // each echo's, in seconds
  bool inIteration = false;
  bool failed = false;
  bool done = false;
};
EchoRun* gRun = nullptr;

// One phase of the floor, kPhase long like each of the script's.
void runFloorPhase(EchoRun& run) {
  unsigned char message[kMessageSize];
  std::memset(message, 'x', sizeof message);
  const double cpu = netbench::processCpuSeconds();
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  while (now - start < kPhase) {
    if (ws_raw_echo(run.floorFd, message, sizeof message) != 0) {
      run.failed = run.done = true;
      break;
    }
    ++run.floorEchoes;
    const Clock::time_point before = now;
    now = Clock::now();
    run.floorTimes.push_back(std::chrono::duration<double>(now - before).count());
  }
  run.floorSeconds += std::chrono::duration<double>(now - start).count();
  run.floorCpu += netbench::processCpuSeconds() - cpu;
  run.phaseStart = Clock::now();
}

// sent(): the script is about to send; the iteration's clock starts.
bool js_sent(JSContext*, unsigned argc, JS::Value* vp) {
  gRun->sentAt = Clock::now();
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

// next(): called from onopen and from onmessage; ends the running iteration (its time is from the
// send to this call) and answers whether another one follows.
bool js_next(JSContext*, unsigned argc, JS::Value* vp) {
  EchoRun& run = *gRun;
  if (run.inIteration) {
    const double seconds = std::chrono::duration<double>(Clock::now() - run.sentAt).count();
    run.state->SetIterationTime(seconds);
    run.scriptSeconds += seconds;
    run.scriptTimes.push_back(seconds);
    if (Clock::now() - run.phaseStart >= kPhase) runFloorPhase(run);
  } else {
    run.cpuBefore = netbench::processCpuSeconds();
    run.phaseStart = Clock::now();
  }
  run.inIteration = !run.done && run.state->KeepRunning();
  if (!run.inIteration) {
    run.done = true;
    run.cpuAfter = netbench::processCpuSeconds();
  }
  JS::CallArgsFromVp(argc, vp).rval().setBoolean(run.inIteration);
  return true;
}

bool js_failed(JSContext*, unsigned argc, JS::Value* vp) {
  gRun->failed = true;
  gRun->done = true;
  JS::CallArgsFromVp(argc, vp).rval().setUndefined();
  return true;
}

// Starts the host and the script's echo loop: each echo sends the next message at once.
bool startEchoScript(int port) {
  ScriptingCore* core = ScriptingCore::getInstance();
  core->addRegistrationCallback(jsb_register_websocket_manual);
  core->startScriptRuntime();
  JSContext* cx = core->getContext();
  JSAutoRealm realm(cx, core->getGlobalObject());
  JS_DefineFunction(cx, core->getGlobalHandle(), "sent", js_sent, 0, 0);
  JS_DefineFunction(cx, core->getGlobalHandle(), "next", js_next, 0, 0);
  JS_DefineFunction(cx, core->getGlobalHandle(), "failed", js_failed, 0, 0);
  std::string source = "var message = 'x'.repeat(" + std::to_string(kMessageSize) +
                       "); var ws = new WebSocket('ws://127.0.0.1:" + std::to_string(port) +
                       "/echo');"
                       "var finished = false;"
                       "function again(data) { if (next()) { sent(); ws.send(data); } else { finished = true; ws.close(); } }"
                       "ws.onopen = function () { again(message); };"
                       "ws.onmessage = function (e) { again(e.data); };"
                       "ws.onclose = function () { if (!finished) failed(); };";
  return evaluate(cx, source);
}

void stopEchoScript() {
  ScriptingCore* core = ScriptingCore::getInstance();
  core->shutdownScriptRuntime();
}

// The application whose run loop carries the echoes; it ends the director once the benchmark has
// its iterations (or the connection failed).
class EchoApp : public engine2d::Application {
 public:
  bool launch() override {
    engine2d::Director* director = engine2d::Director::getInstance();
    director->startAnimation();  // an earlier run's end stopped it
    director->getScheduler()->schedule(
        [director](float) {
          if (gRun->done) director->end();
        },
        this, 0.0f, false, "echo-end");
    return true;
  }
  void pauseGame() override {}
  void resumeGame() override {}
};

void setCpuCounter(benchmark::State& state, double seconds) {
  state.counters["cpu_us_per_echo"] = seconds * 1e6 / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

// Runs the script's echo loop against the echo server, driving frames with `drive` until done.
template <typename Drive>
void scriptEcho(benchmark::State& state, Drive drive) {
  netbench::ChildServer server(CC_WS_ECHO_SERVER);
  if (!server.port()) return state.SkipWithError("the echo server did not start");
  netbench::BackgroundLoad load(state.range(0) != 0);
  EchoRun run;
  run.state = &state;
  run.floorFd = ws_raw_connect(server.port());
  if (run.floorFd < 0) return state.SkipWithError("no connection for the floor");
  gRun = &run;
  if (!startEchoScript(server.port())) {
    close(run.floorFd);
    return state.SkipWithError("script failed");
  }
  drive(run);
  if (run.failed) state.SkipWithError("connection lost");
  setCpuCounter(state, run.cpuAfter - run.cpuBefore - run.floorCpu);
  if (run.floorEchoes > 0 && state.iterations() > 0) {
    const double floorMean = run.floorSeconds / static_cast<double>(run.floorEchoes);
    state.counters["floor_us"] = floorMean * 1e6;
    state.counters["x_floor"] = run.scriptSeconds / static_cast<double>(state.iterations()) / floorMean;
  }
  netbench::reportTail(state, "", run.scriptTimes);
  netbench::reportTail(state, "floor_", run.floorTimes);
  state.SetItemsProcessed(state.iterations());
  stopEchoScript();
  close(run.floorFd);
  gRun = nullptr;
}

void BM_ScriptEcho1KiB(benchmark::State& state) {
  scriptEcho(state, [](EchoRun&) {
    EchoApp app;
    app.run();
  });
}
BENCHMARK(BM_ScriptEcho1KiB)->UseManualTime()->ArgName("loaded")->Arg(0)->Arg(1);

void BM_ScriptEcho1KiBFramesBackToBack(benchmark::State& state) {
  scriptEcho(state, [](EchoRun& run) {
    engine2d::Director* director = engine2d::Director::getInstance();
    director->startAnimation();
    while (!run.done) director->mainLoop();
  });
}
BENCHMARK(BM_ScriptEcho1KiBFramesBackToBack)->UseManualTime()->ArgName("loaded")->Arg(0)->Arg(1);

// The floor: a plain C client on a blocking socket, one send and the echo read back whole.
void BM_RawCEcho1KiB(benchmark::State& state) {
  netbench::ChildServer server(CC_WS_ECHO_SERVER);
  if (!server.port()) return state.SkipWithError("the echo server did not start");
  netbench::BackgroundLoad load(state.range(0) != 0);
  const int fd = ws_raw_connect(server.port());
  if (fd < 0) return state.SkipWithError("no connection");
  unsigned char message[kMessageSize];
  std::memset(message, 'x', sizeof message);
  std::vector<double> times;
  const double cpuBefore = netbench::processCpuSeconds();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (ws_raw_echo(fd, message, sizeof message) != 0) {
      state.SkipWithError("echo failed");
      break;
    }
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  setCpuCounter(state, netbench::processCpuSeconds() - cpuBefore);
  netbench::reportTail(state, "", times);
  state.SetItemsProcessed(state.iterations());
  close(fd);
}
BENCHMARK(BM_RawCEcho1KiB)->UseRealTime()->ArgName("loaded")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
