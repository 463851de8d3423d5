// Receive rate of the network worker against a plain blocking receive loop, and the worker's CPU
// use while idle.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Classes/services/NetClient.h"

namespace {

// Accepts one connection and writes the same block of frames into it until stopped.
class FloodServer {
 public:
  explicit FloodServer(std::size_t payloadSize, bool flood = true) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(_listen, 1);
    socklen_t size = sizeof address;
    getsockname(_listen, reinterpret_cast<sockaddr*>(&address), &size);
    _port = ntohs(address.sin_port);
    // About 256 KiB of whole frames per write.
    std::size_t frames = std::max<std::size_t>(1, (256 * 1024) / (payloadSize + 4));
    for (std::size_t i = 0; i < frames; ++i) {
      uint32_t length = static_cast<uint32_t>(payloadSize);
      const uint8_t* head = reinterpret_cast<const uint8_t*>(&length);
      _block.insert(_block.end(), head, head + 4);
      _block.insert(_block.end(), payloadSize, static_cast<uint8_t>(i));
    }
    _thread = std::thread([this, flood] { run(flood); });
  }
  ~FloodServer() {
    _stop.store(true);
    _thread.join();
    if (_conn >= 0) ::close(_conn);
    ::close(_listen);
  }
  std::string port() const { return std::to_string(_port); }

 private:
  void run(bool flood) {
    pollfd fd{_listen, POLLIN, 0};
    while (!_stop.load() && ::poll(&fd, 1, 50) != 1) {
    }
    if (_stop.load()) return;
    _conn = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
    std::size_t offset = 0;
    while (!_stop.load() && flood) {
      pollfd out{_conn, POLLOUT, 0};
      if (::poll(&out, 1, 50) != 1) continue;
      ssize_t sent = ::send(_conn, _block.data() + offset, _block.size() - offset,
                            MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (sent <= 0) return;
      offset = (offset + static_cast<std::size_t>(sent)) % _block.size();
    }
    while (!_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  int _listen = -1;
  int _conn = -1;
  int _port = 0;
  std::vector<uint8_t> _block;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

bool openRoom(kwnet::NetClient& client, const std::string& port) {
  client.open_room("127.0.0.1", port);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (client.roomStatus() != 3) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Frames from the server through the worker into the event list, popped as fast as they come.
void BM_WorkerIntoEventQueue(benchmark::State& state) {
  const std::size_t payload = static_cast<std::size_t>(state.range(0));
  FloodServer server(payload);
  kwnet::NetClient client;
  client.setSlotToken(kwnet::kOnDataRoom, 1);
  if (!openRoom(client, server.port())) {
    state.SkipWithError("room channel did not open");
    return;
  }
  std::size_t bytes = 0;
  kwnet::NetClient::Deliver deliver = [&](int, const uint8_t*, std::size_t size) { bytes += size; };
  for (auto _ : state) {
    // Yield while the list is empty: the engine thread would not spin on it either, and a
    // spinning consumer takes a core from the worker on a busy machine.
    while (client.pumpOneEvent(deliver) != kwnet::NetClient::PumpResult::kDelivered) {
      std::this_thread::yield();
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  client.stop();
}
BENCHMARK(BM_WorkerIntoEventQueue)->Arg(1024)->Arg(8192)->UseRealTime();

// The same server read by one blocking socket: receive 64 KiB chunks and cut frames in place.
void BM_PlainBlockingReceive(benchmark::State& state) {
  const std::size_t payload = static_cast<std::size_t>(state.range(0));
  FloodServer server(payload);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(server.port())));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("connect failed");
    ::close(fd);
    return;
  }
  std::vector<uint8_t> buffer(1 << 20);
  std::size_t held = 0;
  std::size_t cursor = 0;
  std::size_t frames = 0;  // cut but not yet counted by an iteration
  for (auto _ : state) {
    while (frames == 0) {
      if (buffer.size() - held < 65536) {
        std::memmove(buffer.data(), buffer.data() + cursor, held - cursor);
        held -= cursor;
        cursor = 0;
      }
      ssize_t got = ::recv(fd, buffer.data() + held, 65536, 0);
      if (got <= 0) {
        state.SkipWithError("receive failed");
        break;
      }
      held += static_cast<std::size_t>(got);
      while (held - cursor >= 4) {
        uint32_t length;
        std::memcpy(&length, buffer.data() + cursor, 4);
        if (held - cursor < 4 + static_cast<uint64_t>(length)) break;
        benchmark::DoNotOptimize(buffer.data() + cursor + 4);
        cursor += 4 + length;
        ++frames;
      }
    }
    if (frames > 0) --frames;
  }
  state.SetItemsProcessed(state.iterations());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}
BENCHMARK(BM_PlainBlockingReceive)->Arg(1024)->Arg(8192)->UseRealTime();

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU share of one core spent while the benchmark thread sleeps for the given time.
double cpuShareWhileSleeping(std::chrono::milliseconds span) {
  double before = processCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return (processCpuSeconds() - before) / wall * 100.0;
}

// The worker with both channels idle (arg 0) or the room channel connected to a quiet server (1).
void BM_WorkerIdleCpu(benchmark::State& state) {
  FloodServer server(16, /*flood=*/false);
  kwnet::NetClient client;
  if (state.range(0) == 1 && !openRoom(client, server.port())) {
    state.SkipWithError("room channel did not open");
    return;
  }
  double share = 0;
  for (auto _ : state) share = cpuShareWhileSleeping(std::chrono::seconds(1));
  state.counters["cpu_percent"] = share;
  client.stop();
}
BENCHMARK(BM_WorkerIdleCpu)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

// Reference: a bare thread sleeping 2 ms then polling a socket for 20 microseconds, forever.
void BM_ReferenceSleepPollCpu(benchmark::State& state) {
  std::atomic<bool> stop{false};
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  std::thread sleeper([&] {
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pollfd fd{fds[0], POLLIN, 0};
      timespec wait{0, 20000};
      ppoll(&fd, 1, &wait, nullptr);
    }
  });
  double share = 0;
  for (auto _ : state) share = cpuShareWhileSleeping(std::chrono::seconds(1));
  state.counters["cpu_percent"] = share;
  stop.store(true);
  sleeper.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_ReferenceSleepPollCpu)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
