#pragma once
// Hashes and key derivation offered to the game scripts: the 64/32-bit fast hash, MD5, and the two
// server keys (fast hash of a + build constant + b). No script-engine dependency.
#include <cstddef>
#include <cstdint>
#include <string>

namespace keys {

uint64_t fasthash64(const void* buffer, std::size_t length, uint64_t seed);
uint32_t fasthash32(const void* buffer, std::size_t length, uint32_t seed);

// RFC 1321 message digest.
class MD5 {
 public:
  MD5();
  explicit MD5(const std::string& text) : MD5() {
    update(text.data(), text.size());
    finalize();
  }
  void update(const void* data, std::size_t length);
  void finalize();
  const unsigned char* digest() const { return _digest; }  // 16 bytes, valid after finalize()
  std::string hexdigest() const;                             // 32 lower-case hex digits

 private:
  void transform(const unsigned char block[64]);

  uint32_t _state[4];
  uint64_t _bitCount;
  unsigned char _buffer[64];
  unsigned char _digest[16];
  bool _finalized;
};

std::string md5Hex(const std::string& text);

// Decimal text of fasthash64(a + constant + b, seed 0), as the servers expect ("%llu").
std::string deriveKey(const std::string& a, const std::string& constant, const std::string& b);

// The build's constants (CMake cache variables CC_DISPATCH_KEY_CONSTANT, CC_LOGIN_KEY_CONSTANT).
const std::string& dispatchConstant();
const std::string& loginConstant();

inline std::string dispatchKey(const std::string& a, const std::string& b) {
  return deriveKey(a, dispatchConstant(), b);
}
inline std::string loginKey(const std::string& a, const std::string& b) { return deriveKey(a, loginConstant(), b); }

}  // namespace keys
