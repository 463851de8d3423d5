#pragma once
// The engine's HTTP client: requests run one after another on a worker thread (libcurl); each
// completion is handed to the engine thread and runs at the end of a scheduler update.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/http/HttpRequest.h"
#include "engine/http/HttpResponse.h"

namespace engine2d {
namespace network {

class HttpClient {
 public:
  static HttpClient* getInstance();
  // Stops the worker (a running transfer is aborted; its completion reports the failure).
  static void destroyInstance();

  // Retains the request until its completion has run. Only http and https URLs with a known
  // request type are fetched; others complete at once as failed.
  void send(HttpRequest* request);

  // Seconds to establish a connection, and the longest time without receiving any byte.
  void setTimeoutForConnect(int seconds) { _connectTimeout = seconds; }
  int getTimeoutForConnect() const { return _connectTimeout; }
  void setTimeoutForRead(int seconds) { _readTimeout = seconds; }
  int getTimeoutForRead() const { return _readTimeout; }

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

 private:
  HttpClient();
  ~HttpClient();
  void run();
  HttpResponse* perform(HttpRequest* request);
  void complete(HttpResponse* response);

  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<HttpRequest*> _queue;
  std::atomic<bool> _stop{false};
  std::atomic<int> _connectTimeout{30};
  std::atomic<int> _readTimeout{60};
  std::thread _worker;
  friend struct HttpTransfer;
};

}  // namespace network
}  // namespace engine2d
