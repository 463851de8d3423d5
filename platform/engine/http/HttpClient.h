#pragma once
// The engine's HTTP client: every transfer runs at once (libcurl's multi interface) on the engine
// thread, which serves their sockets while it waits between frames and once in every scheduler
// update, keeping connections to a host open for the next request. No other thread touches a
// transfer, so a request costs no hand-over between threads; each completion runs on the engine
// thread between frames (handed to the scheduler like other threads' work, in order).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Scheduler.h"
#include "engine/http/HttpRequest.h"
#include "engine/http/HttpResponse.h"
#include "engine/network/TrustStore.h"

namespace engine2d {
namespace network {

class HttpClient : private EngineThreadPoller {
 public:
  // Engine thread (the client serves its transfers there).
  static HttpClient* getInstance();
  // Aborts every transfer (each completion reports the failure, later, on the engine thread).
  static void destroyInstance();

  // Retains the request until its completion has run. Only http and https URLs with a known
  // request type are fetched; others complete as failed. Any thread: the engine thread starts
  // the transfer when it next serves the client.
  void send(HttpRequest* request);

  // Seconds to establish a connection.
  void setTimeoutForConnect(int seconds) { _connectTimeout = seconds; }
  int getTimeoutForConnect() const { return _connectTimeout; }
  // A transfer that stays below the low-speed limit (bytes per second) for the read time-out
  // (seconds) fails, whether or not any byte arrives: a peer that trickles bytes must not hold a
  // transfer open for as long as it likes. The defaults leave a very slow network plenty.
  void setTimeoutForRead(int seconds) { _readTimeout = seconds; }
  int getTimeoutForRead() const { return _readTimeout; }
  void setLowSpeedLimit(int bytesPerSecond) { _lowSpeedLimit = bytesPerSecond; }
  int getLowSpeedLimit() const { return _lowSpeedLimit; }

  // Requests sent whose completion has not run yet.
  std::size_t getPendingCount() const { return _pending.load(); }

  // Engine thread: the authorities every TLS connection checks its server against (an OpenSSL
  // X509_STORE), the store shared with the WebSocket client for the variables the client read as
  // it started, taken (and its read posted) at the first TLS set-up; null while their read is
  // under way or when it made none. Plain http:// transfers never wait for it, nor make it read;
  // an https:// one waits for it (off the engine thread, queued here) for the store's bound at
  // most, then fails saying which authorities could not be read.
  void* trustStore();

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

 private:
  HttpClient();
  ~HttpClient() override;
  void poll(std::chrono::steady_clock::time_point until, pollfd* also, std::size_t count) override;
  void wake() override;
  void serve();
  void start(HttpRequest* request);
  void finish(struct HttpTransfer* transfer, int code);
  void complete(HttpResponse* response);
  bool serveBeforeWait() const;  // a new request or a cancelled transfer waits to be served
  bool trustReady() const;       // the authorities' read is done: TLS transfers may start
  void takeTrust();              // the store for _trustPaths, once
  void startOrAwaitTrust(HttpRequest* request, std::chrono::steady_clock::time_point since);
  void failForTrust(HttpRequest* request);

  std::mutex _mutex;
  std::deque<HttpRequest*> _queue;
  std::atomic<bool> _queued{false};  // !_queue.empty(), readable without the lock
  std::atomic<bool> _stop{false};
  // Which client a completion belongs to: a later client may get the same address.
  std::uint64_t _generation;
  std::thread::id _engineThread;
  Scheduler* _scheduler = nullptr;  // retained: the one whose wait serves the transfers
  std::atomic<int> _connectTimeout{30};
  std::atomic<int> _readTimeout{60};
  std::atomic<int> _lowSpeedLimit{64};
  std::atomic<std::size_t> _pending{0};
  void* _multi = nullptr;  // libcurl multi handle, engine thread only
  // What the TLS authorities are, as the client started, and their store, taken at the first TLS
  // set-up (its read goes on off the engine thread): reading them costs tens of milliseconds of a
  // core, which a client that fetches only http:// never needs.
  TrustStore::Paths _trustPaths;
  std::shared_ptr<TrustStore> _trust;
  // Engine thread: https:// requests waiting for the authorities' read, in order, each with the
  // time it began to wait.
  std::deque<std::pair<HttpRequest*, std::chrono::steady_clock::time_point>> _awaitingTrust;
  bool _unreadableReported = false;
  std::vector<void*> _idleHandles;  // easy handles kept for reuse
  std::vector<struct HttpTransfer*> _running;
  friend struct HttpTransfer;
};

}  // namespace network
}  // namespace engine2d
