/*
 * Stores the bytes in a vector. An empty buffer counts as null, and `getBytes` then returns null,
 * so size zero and null are one state. `copy` duplicates the caller's bytes, while `fastSet` takes
 * over a vector by move.
 */
#pragma once
// A byte buffer owned by value (what the file utilities hand back).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine2d {

class Data {
 public:
  static const Data Null;

  Data() = default;
  Data(const unsigned char* bytes, std::size_t size) { copy(bytes, size); }

  unsigned char* getBytes() { return _bytes.empty() ? nullptr : _bytes.data(); }
  const unsigned char* getBytes() const { return _bytes.empty() ? nullptr : _bytes.data(); }
  std::size_t getSize() const { return _bytes.size(); }
  bool isNull() const { return _bytes.empty(); }

  void copy(const unsigned char* bytes, std::size_t size) { _bytes.assign(bytes, bytes + size); }
  void fastSet(std::vector<unsigned char>&& bytes) { _bytes = std::move(bytes); }
  void clear() { _bytes.clear(); }

 private:
  std::vector<unsigned char> _bytes;
};

}  // namespace engine2d
