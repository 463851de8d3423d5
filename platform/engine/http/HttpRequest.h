#pragma once
// One HTTP request of the engine's client: URL, method, headers, body and the completion.
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/Ref.h"

namespace engine2d {
namespace network {

class HttpClient;
class HttpResponse;

// Where a response body's block comes from (ResponseData).
struct BlockAllocator {
  void* (*allocate)(std::size_t bytes);
  void* (*reallocate)(void* block, std::size_t bytes);  // bytes > 0
  void (*free)(void* block);
  // malloc, realloc and free.
  static const BlockAllocator& c();
};

using HttpRequestCallback = std::function<void(HttpClient* client, HttpResponse* response)>;
using SEL_HttpResponse = void (Ref::*)(HttpClient* client, HttpResponse* response);
#define httpresponse_selector(_SELECTOR) static_cast<engine2d::network::SEL_HttpResponse>(&_SELECTOR)

class HttpRequest : public Ref {
 public:
  // UNKNOWN is sent nowhere: it completes as failed without a status. HEAD asks for the headers
  // alone (its body stays empty).
  enum class Type { GET, POST, PUT, DELETE, UNKNOWN, HEAD };

  HttpRequest() = default;
  ~HttpRequest() override;

  void setRequestType(Type type) { _type = type; }
  Type getRequestType() const { return _type; }
  void setUrl(const std::string& url) { _url = url; }
  const std::string& getUrl() const { return _url; }
  // The body (POST, PUT); a GET sends none but keeps the bytes for its completion to read.
  void setRequestData(const char* data, std::size_t size) { _data.assign(data, data + size); }
  const char* getRequestData() { return _data.data(); }
  std::size_t getRequestDataSize() const { return _data.size(); }
  void setTag(const std::string& tag) { _tag = tag; }
  const std::string& getTag() const { return _tag; }
  // Lines of the form "Name: value".
  void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
  const std::vector<std::string>& getHeaders() const { return _headers; }
  // The addresses (numeric, in the order to try) that the URL's host, `host` at `port`, is
  // reached at, looked up beforehand; none: the client looks the name up itself.
  void setAddresses(const std::string& host, int port, const std::vector<std::string>& addresses) {
    _addressesHost = host;
    _addressesPort = port;
    _addresses = addresses;
  }
  const std::vector<std::string>& getAddresses() const { return _addresses; }
  const std::string& getAddressesHost() const { return _addressesHost; }
  int getAddressesPort() const { return _addressesPort; }

  // Most body bytes (and, separately, header bytes) kept; a response with more fails at the
  // first byte past the bound and nothing beyond it is stored (a body announced larger fails at
  // its first byte). 0: no bound.
  void setResponseDataLimit(std::size_t bytes) { _dataLimit = bytes; }
  std::size_t getResponseDataLimit() const { return _dataLimit; }
  void setResponseHeaderLimit(std::size_t bytes) { _headerLimit = bytes; }
  std::size_t getResponseHeaderLimit() const { return _headerLimit; }
  // Where the response body's block comes from (null: the C allocator); it must outlive the
  // response.
  void setResponseDataAllocator(const BlockAllocator* allocator) { _dataAllocator = allocator; }
  const BlockAllocator* getResponseDataAllocator() const { return _dataAllocator; }

  // Any thread: a queued request completes as failed without being fetched; a running transfer
  // stops within a fraction of a second and completes as failed.
  void cancel() { _cancelled = true; }
  bool isCancelled() const { return _cancelled.load(); }

  void setResponseCallback(const HttpRequestCallback& callback) { _callback = callback; }
  // The target is retained until the request goes, so a pending completion never calls a
  // released object.
  void setResponseCallback(Ref* target, SEL_HttpResponse selector);
  const HttpRequestCallback& getCallback() const { return _callback; }
  Ref* getTarget() const { return _target; }
  SEL_HttpResponse getSelector() const { return _selector; }

 private:
  Type _type = Type::UNKNOWN;
  std::string _url;
  std::vector<char> _data;
  std::string _tag;
  std::vector<std::string> _headers;
  std::string _addressesHost;
  int _addressesPort = 0;
  std::vector<std::string> _addresses;
  HttpRequestCallback _callback;
  Ref* _target = nullptr;
  SEL_HttpResponse _selector = nullptr;
  std::size_t _dataLimit = 0;
  std::size_t _headerLimit = 0;
  const BlockAllocator* _dataAllocator = nullptr;
  std::atomic<bool> _cancelled{false};
};

}  // namespace network
}  // namespace engine2d
