// An evening of play, measured: the real client runs bench/long_play/main.js (robots against
// robots, a fresh rules object per hand, labels, actions, sprites and a script-drawn node changing
// every frame) while this program samples the client's resident memory and CPU time once a minute.
// It prints each minute's sample and the growth from minute 5 (from the middle of a run shorter
// than ten minutes) to the end, as measured and per hour.
//
// CI mode plays 3 minutes; the long mode plays as many as CC_PLAY_MINUTES says:
//   CC_PLAY_MINUTES=60 build/bench/long_play_bench
// Needs an X server (xvfb-run -a when there is none).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cc_build_paths.h"
#include "platform/base_tempdir.h"
#include "proj.linux/client_process_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 1x1 white PNG: the card sprites' image.
const unsigned char kCardPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xff, 0xff, 0x3f, 0x00, 0x05, 0xfe, 0x02, 0xfe, 0xdc,
    0xcc, 0x59, 0xe7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

// User and system CPU seconds of the process so far.
double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// The last "play: hands H turns T frames F" line the client printed.
struct Progress {
  long hands = 0, turns = 0, frames = 0;
};
Progress lastProgress(const std::string& output) {
  Progress p;
  const std::size_t at = output.rfind("play: hands ");
  if (at != std::string::npos)
    std::sscanf(output.c_str() + at, "play: hands %ld turns %ld frames %ld", &p.hands, &p.turns, &p.frames);
  return p;
}

struct Sample {
  double minute, rssMiB, cpuPercent;
  Progress progress;
};

void BM_EveningOfPlay(benchmark::State& state) {
  const char* setting = std::getenv("CC_PLAY_MINUTES");
  const int minutes = setting && std::atoi(setting) > 0 ? std::atoi(setting) : 3;
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X server (run under xvfb-run)");
    for (auto _ : state) {
    }
    return;
  }
  std::ifstream script(std::string(CC_SOURCE_DIR) + "/bench/long_play/main.js");
  const std::string main((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
  TempDir dir;
  dir.write("game/config.json",
            R"({"init_cfg": {"name": "evening", "width": 480, "height": 320, "entry": "main.js"}})");
  dir.write("game/script/jsb_boot.js", "");
  dir.write("game/main.js", main);
  dir.write("game/card.png", std::string(reinterpret_cast<const char*>(kCardPng), sizeof kCardPng));
  ::mkdir((dir / "run").c_str(), 0700);

  std::vector<Sample> samples;
  for (auto _ : state) {
    ClientProcess client(dir / "run", dir / "data", dir / "game", {}, /*withStderr=*/false);
    if (!client.waitForOutput("play: started", 120)) {
      state.SkipWithError(("the client did not start the table: " + client.output() + client.errorOutput()).c_str());
      break;
    }
    const Clock::time_point start = Clock::now();
    double lastCpu = cpuSeconds(client.pid());
    Clock::time_point lastAt = start;
    samples.push_back({0, residentMiB(client.pid()), 0, lastProgress(client.output())});
    std::fprintf(stderr, "minute 0: rss %.1f MiB\n", samples.back().rssMiB);
    for (int m = 1; m <= minutes; ++m) {
      const Clock::time_point due = start + std::chrono::minutes(m);
      while (Clock::now() < due && !client.exited()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (client.exited()) break;
      const Clock::time_point now = Clock::now();
      const double cpu = cpuSeconds(client.pid());
      const double wall = std::chrono::duration<double>(now - lastAt).count();
      Sample s{double(m), residentMiB(client.pid()), 100.0 * (cpu - lastCpu) / wall, lastProgress(client.output())};
      lastCpu = cpu;
      lastAt = now;
      samples.push_back(s);
      std::fprintf(stderr, "minute %d: rss %.1f MiB, cpu %.1f%% of a core, hands %ld, turns %ld, frames %ld\n", m,
                   s.rssMiB, s.cpuPercent, s.progress.hands, s.progress.turns, s.progress.frames);
    }
    if (client.exited()) {
      state.SkipWithError(("the client ended during play: " + client.output() + client.errorOutput()).c_str());
      break;
    }
    ::kill(client.pid(), SIGTERM);
    client.waitExit(60);
  }
  if (samples.size() < 2 || samples.size() != std::size_t(minutes) + 1) return;

  // Growth from minute 5 (the caches have filled by then) to the end, and the least-squares slope
  // over the same minutes.
  const std::size_t from = minutes >= 10 ? 5 : std::size_t(minutes) / 2;
  const Sample& first = samples[from];
  const Sample& last = samples.back();
  const double span = last.minute - first.minute;
  const double growth = last.rssMiB - first.rssMiB;
  double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0, cpuSum = 0, peak = 0;
  for (std::size_t i = from; i < samples.size(); ++i) {
    sx += samples[i].minute;
    sy += samples[i].rssMiB;
    sxx += samples[i].minute * samples[i].minute;
    sxy += samples[i].minute * samples[i].rssMiB;
    n += 1;
  }
  for (std::size_t i = 1; i < samples.size(); ++i) {
    cpuSum += samples[i].cpuPercent;
    if (samples[i].rssMiB > peak) peak = samples[i].rssMiB;
  }
  const double slope = n > 1 && (n * sxx - sx * sx) != 0 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;
  std::fprintf(stderr,
               "growth from minute %zu to minute %.0f: %+.2f MiB (%+.2f MiB per hour; least-squares slope %+.2f MiB "
               "per hour); rss %.1f -> %.1f MiB, peak %.1f MiB; %ld hands, %ld frames\n",
               from, last.minute, growth, growth * 60 / span, slope * 60, first.rssMiB, last.rssMiB, peak,
               last.progress.hands, last.progress.frames);
  state.counters["minutes"] = minutes;
  state.counters["from_minute"] = double(from);
  state.counters["rss_from_mib"] = first.rssMiB;
  state.counters["rss_end_mib"] = last.rssMiB;
  state.counters["rss_peak_mib"] = peak;
  state.counters["growth_mib"] = growth;
  state.counters["growth_mib_per_hour"] = growth * 60 / span;
  state.counters["slope_mib_per_hour"] = slope * 60;
  state.counters["cpu_percent_mean"] = cpuSum / double(samples.size() - 1);
  state.counters["hands"] = double(last.progress.hands);
  state.counters["fps"] = double(last.progress.frames - samples[0].progress.frames) / (last.minute * 60);
}
BENCHMARK(BM_EveningOfPlay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
