#pragma once
// The outcome of one request: status, headers, body, or the transfer's error text.
#include <cstddef>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "engine/http/BodyRegion.h"
#include "engine/http/HttpRequest.h"

namespace engine2d {
namespace network {

// The length of the run of ASCII without a zero byte at the start of the n bytes at s, found by
// reading alone.
std::size_t plainAsciiRun(const unsigned char* s, std::size_t n);

// Copies n bytes past the cache where the processor can, for blocks too large to stay in it, and
// says whether every byte is ASCII and none is zero.
bool copyPastCache(char* to, const char* from, std::size_t n);

// Body bytes in one block from the C allocator: whoever takes the block over (release) frees it
// with free(), so a script engine can adopt it without a copy. Or, for a body to be read as bytes,
// in a region (BodyRegion) whose views the reads hand out; it is left for a block when the bytes
// outgrow it or are taken over.
class ResponseData {
 public:
  ResponseData() = default;
  ~ResponseData() { dropStorage(); }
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
  // The region the bytes are in, or null for a block of the C allocator.
  BodyRegion* region() const { return _region; }
  // Takes over the region (owned by the caller until now) in place of the block held; empty data
  // only.
  void useRegion(BodyRegion* region) {
    dropStorage();
    _region = region;
    _bytes = region->data();
    _size = 0;
    _capacity = region->capacity();
  }
  // False when the memory cannot be had; the bytes held stay.
  bool reserve(std::size_t bytes) {
    if (bytes <= _capacity) return true;
    if (_region && !leaveRegion(bytes)) return false;
    if (bytes <= _capacity) return true;
    void* grown = std::realloc(_bytes, bytes);
    if (!grown) return false;
    _bytes = static_cast<char*>(grown);
    _capacity = bytes;
    return true;
  }
  // Room for n more bytes at the end, counted as held, for the caller to fill; null when the
  // memory cannot be had.
  char* grow(std::size_t n) {
    if (n > _capacity - _size && !reserve(std::max(_size + n, _capacity * 2))) return nullptr;
    char* at = _bytes + _size;
    _size += n;
    return at;
  }
  bool append(const char* bytes, std::size_t n) {
    char* at = grow(n);
    if (!at) return false;
    if (n) std::memcpy(at, bytes, n);
    return true;
  }
  // Takes over an empty block of `capacity` bytes from the C allocator in place of the block held.
  void adopt(char* bytes, std::size_t capacity) {
    dropStorage();
    _bytes = bytes;
    _size = 0;
    _capacity = bytes ? capacity : 0;
  }
  void clear() { _size = 0; }
  // The block cut to the bytes held (kept as it is when the allocator cannot).
  void shrinkToFit() {
    if (!_size || _size == _capacity || _region) return;
    if (void* cut = std::realloc(_bytes, _size)) {
      _bytes = static_cast<char*>(cut);
      _capacity = _size;
    }
  }
  // The block (or null) becomes the caller's, to free with free(); this is empty afterwards.
  char* release() {
    if (_region && !leaveRegion(_size)) return nullptr;
    char* bytes = _bytes;
    _bytes = nullptr;
    _size = _capacity = 0;
    return bytes;
  }
  void swap(ResponseData& other) noexcept {
    std::swap(_region, other._region);
    std::swap(_bytes, other._bytes);
    std::swap(_size, other._size);
    std::swap(_capacity, other._capacity);
  }

 private:
  void dropStorage() {
    if (_region) {
      _region->release();
      _region = nullptr;
    } else {
      std::free(_bytes);
    }
    _bytes = nullptr;
  }
  // The bytes held move to a block of the C allocator of at least `bytes`.
  bool leaveRegion(std::size_t bytes) {
    const std::size_t capacity = std::max<std::size_t>({bytes, _size, 1});
    auto* block = static_cast<char*>(std::malloc(capacity));
    if (!block) return false;
    if (_size) std::memcpy(block, _bytes, _size);
    _region->release();
    _region = nullptr;
    _bytes = block;
    _capacity = capacity;
    return true;
  }

  BodyRegion* _region = nullptr;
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
  // Every byte of the body is ASCII and none is zero (so is an empty body): found as the bytes
  // arrived, while they were still in the cache.
  bool isBodyPlainAscii() const { return _plainAscii; }

  void setSucceed(bool succeed) { _succeed = succeed; }
  void setResponseCode(long code) { _code = code; }
  void setErrorBuffer(const std::string& error) { _error = error; }
  void setBodyPlainAscii(bool plain) { _plainAscii = plain; }

 private:
  HttpRequest* _request;
  bool _succeed = false;
  long _code = 0;
  bool _plainAscii = false;
  ResponseData _data;
  std::vector<char> _header;
  std::string _error;
};

}  // namespace network
}  // namespace engine2d
