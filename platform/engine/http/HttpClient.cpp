#include "engine/http/HttpClient.h"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/Director.h"
#include "engine/Scheduler.h"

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

HttpResponse::HttpResponse(HttpRequest* request) : _request(request) {
  if (_request) _request->retain();
}

HttpResponse::~HttpResponse() {
  if (_request) _request->release();
}

namespace {

std::mutex gInstanceMutex;
HttpClient* gInstance = nullptr;

bool schemeAllowed(const std::string& url) {
  auto starts = [&](const char* prefix) { return strncasecmp(url.c_str(), prefix, std::strlen(prefix)) == 0; };
  return starts("http://") || starts("https://");
}

// Where the received bytes of one kind go, and how many may be kept.
struct Sink {
  std::vector<char>* bytes;
  std::size_t limit;  // 0: none
  CURL* curl = nullptr;  // set for a body: its announced length sizes the buffer once
  bool overflowed = false;
};

size_t appendBytes(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->limit && n > sink->limit - std::min(sink->limit, sink->bytes->size())) {
    sink->overflowed = true;
    return 0;  // makes libcurl end the transfer with a write error
  }
  if (sink->curl && sink->bytes->empty()) {
    // One allocation of the announced size instead of a doubling series: fresh pages are what a
    // large body costs. The peer's figure is trusted only up to the limit (or a fixed bound).
    constexpr std::size_t kMaxReserve = 64u << 20;
    curl_off_t announced = -1;
    if (curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0) {
      std::size_t want = static_cast<std::size_t>(std::min<curl_off_t>(announced, kMaxReserve));
      if (sink->limit) want = std::min(want, sink->limit);
      sink->bytes->reserve(want);
    }
  }
  sink->bytes->insert(sink->bytes->end(), data, data + n);
  return n;
}

}  // namespace

struct HttpTransfer {
  HttpClient* client;
  HttpRequest* request;
  static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<HttpTransfer*>(user);
    return transfer->client->_stop.load() || transfer->request->isCancelled() ? 1 : 0;
  }
};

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

HttpClient::HttpClient() {
  static std::once_flag curlInit;
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  _worker = std::thread([this] { run(); });
}

HttpClient::~HttpClient() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stop = true;
  }
  _wake.notify_all();
  if (_worker.joinable()) _worker.join();
  // Requests never started still get their failed completion.
  for (HttpRequest* request : _queue) {
    auto* response = new HttpResponse(request);
    response->setErrorBuffer("client stopped");
    request->release();
    complete(response);
  }
}

void HttpClient::send(HttpRequest* request) {
  if (!request) return;
  request->retain();
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _queue.push_back(request);
  }
  _wake.notify_one();
}

void HttpClient::run() {
  for (;;) {
    HttpRequest* request;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
      if (_stop) return;
      request = _queue.front();
      _queue.pop_front();
    }
    HttpResponse* response = perform(request);
    request->release();  // the response holds it now
    complete(response);
  }
}

HttpResponse* HttpClient::perform(HttpRequest* request) {
  auto* response = new HttpResponse(request);
  const std::string& url = request->getUrl();
  if (!schemeAllowed(url)) {
    response->setErrorBuffer("only http and https URLs are fetched");
    return response;
  }
  if (request->getRequestType() == HttpRequest::Type::UNKNOWN) {
    response->setErrorBuffer("unsupported request type");
    return response;
  }
  if (request->isCancelled()) {
    response->setErrorBuffer("cancelled");
    return response;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    response->setErrorBuffer("cannot start a transfer");
    return response;
  }
  char error[CURL_ERROR_SIZE] = {};
  curl_slist* headers = nullptr;
  for (const std::string& line : request->getHeaders()) headers = curl_slist_append(headers, line.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(_connectTimeout.load()));
  // A read time-out: the transfer fails when no byte arrives for that long.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(_readTimeout.load()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  Sink body{response->getResponseData(), request->getResponseDataLimit(), curl};
  Sink header{response->getResponseHeader(), request->getResponseHeaderLimit()};
  HttpTransfer transfer{this, request};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // Every header line as received, status lines included (one per response of a redirect).
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &appendBytes);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &header);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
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
    default:
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
      break;
  }

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response->setResponseCode(status);
  if (code == CURLE_OK) {
    response->setSucceed(true);
  } else if (body.overflowed || header.overflowed) {
    response->setErrorBuffer(body.overflowed ? "response body over the bound" : "response header over the bound");
  } else if (code == CURLE_ABORTED_BY_CALLBACK && request->isCancelled()) {
    response->setErrorBuffer("cancelled");
  } else {
    response->setErrorBuffer(error[0] ? error : curl_easy_strerror(code));
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return response;
}

void HttpClient::complete(HttpResponse* response) {
  Director::getInstance()->getScheduler()->performFunctionInEngineThread([response] {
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
  });
}

}  // namespace network
}  // namespace engine2d
