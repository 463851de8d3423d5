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

// The body of one response: one block, sized once from the announced length where there is one
// and written once as the bytes arrive. The block comes from the request's allocator (the C
// allocator unless the request names another): a script engine that names its own can take the
// block over as a buffer of its own (release) with no copy.
class ResponseData {
 public:
  ResponseData() = default;
  ~ResponseData() { clear(); }
  ResponseData(ResponseData&& other) noexcept { swap(other); }
  ResponseData& operator=(ResponseData&& other) noexcept {
    swap(other);
    return *this;
  }
  ResponseData(const ResponseData&) = delete;
  ResponseData& operator=(const ResponseData&) = delete;

  // Before the first byte: where the block comes from (null: the C allocator). The allocator
  // must outlive the block.
  void setAllocator(const BlockAllocator* allocator) {
    if (!_bytes) _allocator = allocator ? allocator : &BlockAllocator::c();
  }
  const BlockAllocator& allocator() const { return *_allocator; }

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
    void* grown = _bytes ? _allocator->reallocate(_bytes, bytes) : _allocator->allocate(bytes);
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
  // Gives back what was reserved beyond the bytes (a body that grew as it came, or shorter than
  // announced); the block stays where it is when the allocator cannot shrink it.
  void fit() {
    if (!_bytes || _size == _capacity || _size == 0) return;
    if (void* fitted = _allocator->reallocate(_bytes, _size)) {
      _bytes = static_cast<char*>(fitted);
      _capacity = _size;
    }
  }
  // The block (or null) becomes the caller's, to free with the allocator's free; this is empty
  // afterwards.
  char* release() {
    char* bytes = _bytes;
    _bytes = nullptr;
    _size = _capacity = 0;
    return bytes;
  }
  void clear() {
    if (_bytes) _allocator->free(_bytes);
    _bytes = nullptr;
    _size = _capacity = 0;
  }
  void swap(ResponseData& other) noexcept {
    std::swap(_bytes, other._bytes);
    std::swap(_size, other._size);
    std::swap(_capacity, other._capacity);
    std::swap(_allocator, other._allocator);
  }

 private:
  char* _bytes = nullptr;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
  const BlockAllocator* _allocator = &BlockAllocator::c();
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
