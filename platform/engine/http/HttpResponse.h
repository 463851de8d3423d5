#pragma once
// The outcome of one request: status, headers, body, or the transfer's error text.
#include <cstddef>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/http/HttpRequest.h"

namespace engine2d {
namespace network {

// The body of one response: one block from the C allocator, sized once from the announced length
// where there is one and written once as the bytes arrive. Whoever takes the block over
// (release) frees it with free(); so can a copy's taker (copyBlock), which is how a script
// engine adopts the bytes as its own buffer without copying them again.
class ResponseData {
 public:
  ResponseData() = default;
  ~ResponseData() { std::free(_bytes); }
  ResponseData(ResponseData&& other) noexcept { swap(other); }
  ResponseData& operator=(ResponseData&& other) noexcept {
    swap(other);
    return *this;
  }
  ResponseData(const ResponseData&) = delete;
  ResponseData& operator=(const ResponseData&) = delete;

  char* data() { return _bytes; }
  const char* data() const { return _bytes; }
  const char* begin() const { return _bytes; }
  const char* end() const { return _bytes ? _bytes + _size : _bytes; }
  std::size_t size() const { return _size; }
  std::size_t capacity() const { return _capacity; }
  bool empty() const { return _size == 0; }
  // False when the memory cannot be had; the bytes held stay.
  bool reserve(std::size_t bytes) {
    if (bytes <= _capacity) return true;
    void* grown = std::realloc(_bytes, bytes);
    if (!grown) return false;
    _bytes = static_cast<char*>(grown);
    _capacity = bytes;
    return true;
  }
  bool append(const char* bytes, std::size_t n) {
    if (n > _capacity - _size && !reserve(std::max(_size + n, _capacity * 2))) return false;
    if (n) std::memcpy(_bytes + _size, bytes, n);
    _size += n;
    return true;
  }
  // The block (or null) becomes the caller's, to free with free(); this is empty afterwards.
  char* release() {
    char* bytes = _bytes;
    _bytes = nullptr;
    _size = _capacity = 0;
    return bytes;
  }
  // A new block of the C allocator holding a copy of the bytes, the caller's to free with free();
  // null when empty or when the memory cannot be had.
  char* copyBlock() const;
  void swap(ResponseData& other) noexcept {
    std::swap(_bytes, other._bytes);
    std::swap(_size, other._size);
    std::swap(_capacity, other._capacity);
  }

 private:
  char* _bytes = nullptr;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
};

class HttpResponse : public Ref {
 public:
  // Retains the request.
  explicit HttpResponse(HttpRequest* request);
  ~HttpResponse() override;

  HttpRequest* getHttpRequest() const { return _request; }
  // True when the whole response arrived (whatever its status); false for a refused URL, a
  // failed connection, a time-out or a cut transfer.
  bool isSucceed() const { return _succeed; }
  long getResponseCode() const { return _code; }
  ResponseData* getResponseData() { return &_data; }
  std::vector<char>* getResponseHeader() { return &_header; }
  const char* getErrorBuffer() const { return _error.c_str(); }

  void setSucceed(bool succeed) { _succeed = succeed; }
  void setResponseCode(long code) { _code = code; }
  void setErrorBuffer(const std::string& error) { _error = error; }

 private:
  HttpRequest* _request;
  bool _succeed = false;
  long _code = 0;
  ResponseData _data;
  std::vector<char> _header;
  std::string _error;
};

}  // namespace network
}  // namespace engine2d
