#include "engine/http/HttpClient.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <type_traits>

#include "engine/Director.h"
#include "engine/HeapPolicy.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"
#include "engine/network/TrustStore.h"

namespace engine2d {
namespace network {

HttpRequest::~HttpRequest() {
  if (_target) _target->release();
}

void HttpRequest::setResponseCallback(Ref* target, SEL_HttpResponse selector) {
  if (target) target->retain();
  if (_target) _target->release();
  _target = target;
  _selector = selector;
}

const BlockAllocator& BlockAllocator::c() {
  static const BlockAllocator allocator{[](std::size_t bytes) { return std::malloc(bytes); },
                                        [](void* block, std::size_t bytes) { return std::realloc(block, bytes); },
                                        [](void* block) { std::free(block); }};
  return allocator;
}

HttpResponse::HttpResponse(HttpRequest* request) : _request(request) {
  if (_request) _request->retain();
}

HttpResponse::~HttpResponse() {
  if (_request) _request->release();
}

namespace {

std::mutex gInstanceMutex;
HttpClient* gInstance = nullptr;
std::uint64_t gGenerations = 0;  // under gInstanceMutex

bool schemeAllowed(const std::string& url) {
  auto starts = [&](const char* prefix) { return strncasecmp(url.c_str(), prefix, std::strlen(prefix)) == 0; };
  return starts("http://") || starts("https://");
}

// Where the received bytes of one kind go, and how many may be kept.
template <class Buffer>
struct Sink {
  Buffer* bytes;
  std::size_t limit;  // 0: none
  CURL* curl = nullptr;  // set for a body: its announced length sizes the buffer once
  bool overflowed = false;
  bool sized = false;
  bool failed = false;  // no memory for the bytes
  std::uintptr_t prefaulted = 0;  // a body's block is backed by pages up to here
};

// A body's block is mostly fresh memory until the script engine's first collections give blocks
// back, and a fault a page as the bytes land cost more than the copy itself; the kernel backs a
// run of pages in one call instead. Ahead of the bytes by this much at most, so that a peer that
// announces far more than it sends makes no more memory resident than a fault a page would.
constexpr std::size_t kPrefaultAhead = 256u << 10;
std::atomic<bool> gPrefaultRefused{false};  // a kernel without it says so once

#ifdef MADV_POPULATE_WRITE
// Whether every page of [from, to) (whole pages) is backed already; false when the kernel cannot
// say. Asked a stretch at a time: one write of a transfer can bring more than kPrefaultAhead.
bool allBacked(std::uintptr_t from, std::uintptr_t to, std::uintptr_t page) {
  unsigned char resident[64];
  while (from < to) {
    const std::uintptr_t end = std::min(to, from + sizeof resident * page);
    if (mincore(reinterpret_cast<void*>(from), end - from, resident) != 0) return false;
    if (!std::all_of(resident, resident + (end - from) / page, [](unsigned char r) { return (r & 1) != 0; }))
      return false;
    from = end;
  }
  return true;
}
#endif

// The pages under [at, at + n) of a block, and those ahead of them to kPrefaultAhead within
// [block, block + capacity), backed before the bytes are written there.
void prefault(std::uintptr_t* prefaulted, const char* block, std::size_t capacity, std::size_t at, std::size_t n) {
#ifdef MADV_POPULATE_WRITE
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t need = begin + at + n;
  if (need <= *prefaulted || gPrefaultRefused.load(std::memory_order_relaxed)) return;
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Whole pages only: a page the block shares with a neighbour is already backed or faults once.
  const std::uintptr_t from = (std::max(*prefaulted, begin + at) + page - 1) & ~(page - 1);
  const std::uintptr_t to = std::min(begin + capacity, std::max(need, begin + at + kPrefaultAhead)) & ~(page - 1);
  *prefaulted = std::max(need, to);
  if (to <= from) return;
  // A block given back by a collection is already backed, and asking again costs a walk of its
  // pages: only a run with a page not yet backed is asked for (the walk that says so is cheaper).
  if (allBacked(from, to, page)) return;
  if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
    gPrefaultRefused.store(true, std::memory_order_relaxed);
#else
  (void)prefaulted, (void)block, (void)capacity, (void)at, (void)n;
#endif
}

bool appendTo(std::vector<char>* into, const char* data, std::size_t n, std::uintptr_t*) {
  into->insert(into->end(), data, data + n);
  return true;
}
bool appendTo(ResponseData* into, const char* data, std::size_t n, std::uintptr_t* prefaulted) {
  // Only a block that will not move: one that grows as it comes is reallocated, elsewhere.
  if (into->size() + n <= into->capacity()) prefault(prefaulted, into->data(), into->capacity(), into->size(), n);
  return into->append(data, n);
}

constexpr std::size_t kMaxIdleHandles = 8;
// What one read of a transfer's socket may bring. With libcurl's 16 KiB a body of 256 KiB took 17
// reads, each with its own poll, progress check and write callback (about a tenth of a request's
// CPU); the socket usually holds all of it by then. The buffer is the handle's, kept with it, and
// only as much of it is touched as a read brings.
constexpr long kReceiveBufferBytes = 512L << 10;
// The longest wait while transfers run: a request cancelled from another thread is noticed this soon.
constexpr long kCancelPollMs = 100;

}  // namespace

void* HttpClient::trustStore() {
  // Never waits: TLS transfers start once the read has ended (see startOrAwaitTrust); one that
  // meets it under way, or not yet begun, after a redirect waits for it, queued (see finish).
  takeTrust();
  return _trust && _trust->isReady() ? _trust->wait() : nullptr;
}

// No store taken yet: no TLS transfer has started, so none waits.
bool HttpClient::trustReady() const { return !_trust || _trust->isReady(); }

void HttpClient::takeTrust() {
  if (!_trust) _trust = TrustStore::current(_trustPaths);
}

namespace {
bool needsTrust(const std::string& url) { return strncasecmp(url.c_str(), "https://", 8) == 0; }
}  // namespace

struct HttpTransfer {
  HttpClient* client;
  HttpRequest* request;
  HttpResponse* response;
  CURL* curl;
  curl_slist* headers = nullptr;
  Sink<ResponseData> body;
  Sink<std::vector<char>> header;
  char error[CURL_ERROR_SIZE] = {};
  bool noAuthorities = false;  // a TLS set-up found no store of authorities
  curl_slist* addresses = nullptr;  // the request's own addresses for its host, if it has them

  static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<HttpTransfer*>(user);
    return transfer->client->_stop.load() || transfer->request->isCancelled() ? 1 : 0;
  }

  // False when the body announces more than the bound: it fails before its first byte is kept.
  static bool sizeBody(Sink<ResponseData>* sink) {
    sink->sized = true;
    // One buffer of the announced size, filled in place. The peer's figure is trusted only up to
    // the limit (or a fixed bound).
    constexpr std::size_t kMaxReserve = 64u << 20;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK || announced <= 0)
      return true;
    if (sink->limit && static_cast<std::uint64_t>(announced) > sink->limit) return false;
    std::size_t want = static_cast<std::size_t>(std::min<curl_off_t>(announced, kMaxReserve));
    if (sink->limit) want = std::min(want, sink->limit);
    (void)sink->bytes->reserve(want);  // without it the body grows as it comes
    return true;
  }

  template <class Buffer>
  static size_t append(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink<Buffer>*>(user);
    const std::size_t n = size * count;
    if (sink->limit && n > sink->limit - std::min(sink->limit, sink->bytes->size())) {
      sink->overflowed = true;
      return 0;  // makes libcurl end the transfer with a write error
    }
    if constexpr (std::is_same_v<Buffer, ResponseData>) {
      if (!sink->sized && !sizeBody(sink)) {
        sink->overflowed = true;
        return 0;
      }
    }
    if (!appendTo(sink->bytes, data, n, &sink->prefaulted)) {
      sink->failed = true;
      return 0;
    }
    return n;
  }
};

// Every TLS connection checks its server against the one store of authorities the process shares
// (with the WebSocket client too): reading the system's bundle takes tens of milliseconds, which
// for each new connection held the frame.
namespace {
CURLcode shareTrustStore(CURL* curl, void* sslContext, void* user) {
  auto* store = static_cast<X509_STORE*>(static_cast<HttpClient*>(user)->trustStore());
  if (!store) {
    HttpTransfer* transfer = nullptr;
    curl_easy_getinfo(curl, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
    if (transfer) transfer->noAuthorities = true;
    return CURLE_SSL_CACERT_BADFILE;
  }
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
  return CURLE_OK;
}
}  // namespace

HttpClient* HttpClient::getInstance() {
  std::lock_guard<std::mutex> lock(gInstanceMutex);
  if (!gInstance) gInstance = new HttpClient();
  return gInstance;
}

void HttpClient::destroyInstance() {
  HttpClient* client;
  {
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    client = gInstance;
    gInstance = nullptr;
  }
  delete client;
}

HttpClient::HttpClient() : _generation(++gGenerations), _engineThread(std::this_thread::get_id()) {
  static std::once_flag curlInit;
  std::call_once(curlInit, [] {
    // Before libcurl sets the TLS library up: only the first set-up decides, and the TLS library's
    // own clean-up at exit must not run while threads of the WebSocket connections still use it.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    keepLargeBlocksInTheHeap();  // before the first body
  });
  _multi = curl_multi_init();
  // As many connections as the remote pictures' shares may hold at once (a host's 6 for each of
  // many hosts that stall), beside the scripts' requests; more wait inside libcurl for a free one.
  curl_multi_setopt(_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 256L);
  _scheduler = Director::getInstance()->getScheduler();
  _scheduler->retain();
  _scheduler->setPoller(this);
  _trustPaths = TrustStore::currentPaths();
}

HttpClient::~HttpClient() {
  _stop = true;
  if (_scheduler->getPoller() == this) _scheduler->setPoller(nullptr);
  _scheduler->release();
  while (!_running.empty()) finish(_running.back(), CURLE_ABORTED_BY_CALLBACK);
  // Requests never started still get their failed completion.
  std::vector<HttpRequest*> unstarted;
  for (const auto& [request, since] : _awaitingTrust) unstarted.push_back(request);
  unstarted.insert(unstarted.end(), _queue.begin(), _queue.end());
  for (HttpRequest* request : unstarted) {
    auto* response = new HttpResponse(request);
    response->setErrorBuffer("client stopped");
    request->release();
    complete(response);
  }
  for (void* handle : _idleHandles) curl_easy_cleanup(static_cast<CURL*>(handle));
  curl_multi_cleanup(_multi);
  _trust.reset();  // connections hold references of their own to the store
}

void HttpClient::send(HttpRequest* request) {
  if (!request) return;
  request->retain();
  ++_pending;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _queue.push_back(request);
    _queued.store(true, std::memory_order_release);
  }
  if (std::this_thread::get_id() != _engineThread) {
    wake();  // the engine thread may be waiting in the poll
    return;
  }
  // The director's scheduler can be replaced: the transfers follow it.
  Scheduler* current = Director::getInstance()->getScheduler();
  if (current != _scheduler) {
    if (_scheduler->getPoller() == this) _scheduler->setPoller(nullptr);
    _scheduler->release();
    _scheduler = current;
    _scheduler->retain();
    _scheduler->setPoller(this);
  }
  // Started at once: the request goes out before the engine thread waits for its answer.
  serve();
}

void HttpClient::wake() { curl_multi_wakeup(_multi); }

void HttpClient::startOrAwaitTrust(HttpRequest* request, std::chrono::steady_clock::time_point since) {
  if (needsTrust(request->getUrl())) {
    takeTrust();
    if (!trustReady()) {
      _awaitingTrust.emplace_back(request, since);
      return;
    }
  }
  start(request);
}

void HttpClient::failForTrust(HttpRequest* request) {
  const std::string why = _trust ? _trust->unreadableText() : std::string("no TLS authorities");
  if (!_unreadableReported) {
    _unreadableReported = true;  // once: a game that retries would fill the log
    log("HttpClient: cannot fetch %s: %s", request->getUrl().c_str(), why.c_str());
  }
  auto* response = new HttpResponse(request);
  request->release();
  response->setErrorBuffer(why);
  complete(response);
}

void HttpClient::serve() {
  CURLM* multi = static_cast<CURLM*>(_multi);
  const auto now = std::chrono::steady_clock::now();
  // https:// requests wait for the authorities' read, which runs off this thread, for the store's
  // bound at most; the read's end (its completion) ends the poll's wait. Plain ones never wait.
  if (!_awaitingTrust.empty()) {
    std::deque<std::pair<HttpRequest*, std::chrono::steady_clock::time_point>> waiting;
    waiting.swap(_awaitingTrust);
    const bool ready = trustReady();
    for (const auto& [request, since] : waiting) {
      if (ready || request->isCancelled()) {
        start(request);  // a cancelled one completes at once
      } else if (now - since >= TrustStore::kWaitBound) {
        failForTrust(request);
      } else {
        _awaitingTrust.emplace_back(request, since);
      }
    }
  }
  if (_queued.load(std::memory_order_acquire)) {
    std::deque<HttpRequest*> incoming;
    {
      std::lock_guard<std::mutex> lock(_mutex);
      incoming.swap(_queue);
      _queued.store(false, std::memory_order_relaxed);
    }
    for (HttpRequest* request : incoming) startOrAwaitTrust(request, now);
  }
  if (_running.empty()) return;
  int active = 0;
  curl_multi_perform(multi, &active);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    HttpTransfer* transfer = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
    if (transfer) finish(transfer, message->data.result);
  }
  // A cancelled transfer that libcurl is not busy with would otherwise wait for its next event.
  std::vector<HttpTransfer*> cancelled;
  for (HttpTransfer* transfer : _running)
    if (transfer->request->isCancelled()) cancelled.push_back(transfer);
  for (HttpTransfer* transfer : cancelled) finish(transfer, CURLE_ABORTED_BY_CALLBACK);
}

bool HttpClient::serveBeforeWait() const {
  if (_queued.load(std::memory_order_acquire)) return true;
  if (!_awaitingTrust.empty()) {
    if (trustReady() || std::chrono::steady_clock::now() - _awaitingTrust.front().second >= TrustStore::kWaitBound)
      return true;
    for (const auto& [request, since] : _awaitingTrust)
      if (request->isCancelled()) return true;
  }
  for (const HttpTransfer* transfer : _running)
    if (transfer->request->isCancelled()) return true;
  return false;
}

void HttpClient::poll(std::chrono::steady_clock::time_point until, pollfd* also, std::size_t count) {
  // Before a wait, serving finds only new requests and cancellations: what the sockets bring, and
  // libcurl's own timers, end the wait at once and are served after it. A transfer's sockets were
  // served when it last moved (a request is written as it is sent), so serving them again here
  // would read nothing, a system call a request for nothing.
  if (until <= std::chrono::steady_clock::now() || serveBeforeWait()) serve();
  const auto now = std::chrono::steady_clock::now();
  if (until <= now) {
    if (count) (void)::poll(also, count, 0);
    return;
  }
  // Whole milliseconds, rounded up: waiting less would spin through the last one.
  long wait = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
  if (!_running.empty()) {
    long due = -1;
    curl_multi_timeout(static_cast<CURLM*>(_multi), &due);
    if (due >= 0) wait = std::min(wait, due);
    wait = std::min(wait, kCancelPollMs);
  }
  if (!_awaitingTrust.empty()) {
    // The first waiting request's bound; a cancellation is noticed as for running transfers.
    const auto bound = _awaitingTrust.front().second + TrustStore::kWaitBound;
    const long due = bound <= now ? 0 : static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(bound - now).count());
    wait = std::min({wait, due, kCancelPollMs});
  }
  // The scheduler's other sockets wait in the same poll (engine thread only, so one list serves).
  static std::vector<curl_waitfd> alsoWatched;
  alsoWatched.resize(count);
  for (std::size_t i = 0; i < count; ++i) alsoWatched[i] = curl_waitfd{also[i].fd, also[i].events, 0};
  // Also with nothing running: a send or handed work from another thread wakes the poll.
  curl_multi_poll(static_cast<CURLM*>(_multi), alsoWatched.data(), static_cast<unsigned>(count),
                  static_cast<int>(wait), nullptr);
  for (std::size_t i = 0; i < count; ++i) also[i].revents = alsoWatched[i].revents;
  // The completions served now are run before the next wait: waking that wait for them would
  // cost a write, a poll that returns at once and the reads that empty the wake-up again.
  _scheduler->pollerWaitEnded();
  serve();
}

void HttpClient::start(HttpRequest* request) {
  auto* response = new HttpResponse(request);
  request->release();  // the response holds it now
  const std::string& url = request->getUrl();
  auto fail = [&](const char* why) {
    response->setErrorBuffer(why);
    complete(response);
  };
  if (!schemeAllowed(url)) return fail("only http and https URLs are fetched");
  if (request->getRequestType() == HttpRequest::Type::UNKNOWN) return fail("unsupported request type");
  if (request->isCancelled()) return fail("cancelled");
  CURL* curl = nullptr;
  if (!_idleHandles.empty()) {
    curl = static_cast<CURL*>(_idleHandles.back());
    _idleHandles.pop_back();
    curl_easy_reset(curl);
  } else {
    curl = curl_easy_init();
  }
  if (!curl) return fail("cannot start a transfer");

  response->getResponseData()->setAllocator(request->getResponseDataAllocator());
  auto* transfer = new HttpTransfer{this, request, response, curl, nullptr,
                                    Sink<ResponseData>{response->getResponseData(), request->getResponseDataLimit(), curl},
                                    Sink<std::vector<char>>{response->getResponseHeader(), request->getResponseHeaderLimit()}};
  for (const std::string& line : request->getHeaders()) transfer->headers = curl_slist_append(transfer->headers, line.c_str());
  if (!request->getAddresses().empty()) {
    // "+" ages the entry out of libcurl's cache as a lookup of its own would.
    std::string entry = "+" + request->getAddressesHost() + ":" + std::to_string(request->getAddressesPort()) + ":";
    for (std::size_t i = 0; i < request->getAddresses().size(); ++i) {
      const std::string& address = request->getAddresses()[i];
      entry += (i ? "," : "") + (address.find(':') != std::string::npos ? "[" + address + "]" : address);
    }
    transfer->addresses = curl_slist_append(nullptr, entry.c_str());
  }

  curl_easy_setopt(curl, CURLOPT_PRIVATE, transfer);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer->error);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(_connectTimeout.load()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max(1, _lowSpeedLimit.load())));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(_readTimeout.load()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, transfer->headers);
  if (transfer->addresses) curl_easy_setopt(curl, CURLOPT_RESOLVE, transfer->addresses);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpTransfer::append<ResponseData>);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer->body);
  // Every header line as received, status lines included (one per response of a redirect).
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpTransfer::append<std::vector<char>>);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer->header);
  // The shared store replaces the files libcurl would otherwise read for every new connection.
  if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &shareTrustStore) == CURLE_OK) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, transfer);
  switch (request->getRequestType()) {
    case HttpRequest::Type::POST:
    case HttpRequest::Type::PUT:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // Never a null pointer: libcurl would then read the body from standard input.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request->getRequestDataSize() ? request->getRequestData() : "");
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->getRequestDataSize()));
      if (request->getRequestType() == HttpRequest::Type::PUT) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
      break;
    case HttpRequest::Type::DELETE:
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case HttpRequest::Type::HEAD:
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
      break;
    default:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
  }
  if (curl_multi_add_handle(static_cast<CURLM*>(_multi), curl) != CURLM_OK) {
    curl_slist_free_all(transfer->headers);
    curl_slist_free_all(transfer->addresses);
    curl_easy_cleanup(curl);
    delete transfer;
    return fail("cannot start a transfer");
  }
  _running.push_back(transfer);
}

void HttpClient::finish(HttpTransfer* transfer, int result) {
  const auto code = static_cast<CURLcode>(result);
  CURL* curl = transfer->curl;
  HttpRequest* request = transfer->request;
  HttpResponse* response = transfer->response;
  // A redirect reached https:// while the authorities' read was under way: a request that may be
  // sent again starts over once the read has ended, waiting for it as one sent to https:// does.
  const HttpRequest::Type type = request->getRequestType();
  const bool again = transfer->noAuthorities && code != CURLE_OK && !trustReady() && !_stop && !request->isCancelled() &&
                     (type == HttpRequest::Type::GET || type == HttpRequest::Type::HEAD);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response->setResponseCode(status);
  if (code == CURLE_OK) {
    response->setSucceed(true);
    response->getResponseData()->fit();
  } else if (transfer->body.overflowed || transfer->header.overflowed) {
    response->setErrorBuffer(transfer->body.overflowed ? "response body over the bound" : "response header over the bound");
  } else if (transfer->body.failed || transfer->header.failed) {
    response->setErrorBuffer("out of memory for the response");
  } else if (code == CURLE_ABORTED_BY_CALLBACK && request->isCancelled()) {
    response->setErrorBuffer("cancelled");
  } else if (code == CURLE_ABORTED_BY_CALLBACK && _stop) {
    response->setErrorBuffer("client stopped");
  } else if (transfer->noAuthorities && _trust) {
    response->setErrorBuffer(_trust->unreadableText());
  } else {
    response->setErrorBuffer(transfer->error[0] ? transfer->error : curl_easy_strerror(code));
  }
  if (code != CURLE_OK) response->setSucceed(false);
  curl_multi_remove_handle(static_cast<CURLM*>(_multi), curl);
  curl_slist_free_all(transfer->headers);
  curl_slist_free_all(transfer->addresses);
  // The connection stays in the multi handle's cache; the handle itself is kept for the next
  // request, its buffers already grown.
  if (_idleHandles.size() < kMaxIdleHandles) {
    _idleHandles.push_back(curl);
  } else {
    curl_easy_cleanup(curl);
  }
  _running.erase(std::find(_running.begin(), _running.end(), transfer));
  delete transfer;
  if (again) {
    request->retain();  // the response let go of it
    response->release();
    _awaitingTrust.emplace_back(request, std::chrono::steady_clock::now());
    return;
  }
  complete(response);
}

void HttpClient::complete(HttpResponse* response) {
  const std::uint64_t generation = _generation;
  Director::getInstance()->getScheduler()->performFunctionInEngineThread([response, generation] {
    HttpClient* client;  // the client may have been destroyed since the transfer ended
    {
      std::lock_guard<std::mutex> lock(gInstanceMutex);
      client = gInstance;
    }
    HttpRequest* request = response->getHttpRequest();
    if (request->getCallback()) {
      request->getCallback()(client, response);
    } else if (request->getTarget() && request->getSelector()) {
      (request->getTarget()->*request->getSelector())(client, response);
    }
    response->release();
    // The same address may belong to a later client by now: only the sender's own count drops.
    if (client && client->_generation == generation) --client->_pending;
  });
}

}  // namespace network
}  // namespace engine2d
