/*
 * Implements a 64-bit fast hash with a 32-bit fold, an incremental MD5, and the server key
 * derivation, which hashes a, a build constant and b with the fast hash and renders the result as
 * decimal text. Multi-byte input words are read little-endian on every host, so a given input
 * hashes the same on any machine. An MD5 object collects partial blocks in its buffer across
 * update() calls. finalize() pads, appends the length and writes the digest, and hexdigest() reads
 * that digest. The build must define both key constants, or compilation stops.
 */
#include "Classes/services/KeysHashes.h"

#include <cstdio>
#include <cstring>

#ifndef CC_DISPATCH_KEY_CONSTANT
#error "CC_DISPATCH_KEY_CONSTANT must be set by the build"
#endif
#ifndef CC_LOGIN_KEY_CONSTANT
#error "CC_LOGIN_KEY_CONSTANT must be set by the build"
#endif

namespace keys {
namespace {

// Applied to every 8-byte word, to the packed tail and to the final state, so every input bit
// reaches every output bit.
inline uint64_t mix(uint64_t h) {
  h ^= h >> 23;
  h *= 0x2127599bf4325c37ULL;
  h ^= h >> 47;
  return h;
}

// memcpy avoids unaligned loads, and the swap on big-endian hosts keeps the word value, and so the
// hash, identical across byte orders.
inline uint64_t load64le(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline uint32_t load32le(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

}  // namespace

// The length is folded into the starting state, so "ab" and "ab\0" hash differently even though
// both tails pack to the same word. For length 11, the loop handles bytes 0 to 7 and the tail
// handles bytes 8 to 10.
uint64_t fasthash64(const void* buffer, std::size_t length, uint64_t seed) {
  const uint64_t m = 0x880355f21e6d1965ULL;
  const unsigned char* pos = static_cast<const unsigned char*>(buffer);
  const unsigned char* end = pos + (length / 8) * 8;
  uint64_t h = seed ^ (static_cast<uint64_t>(length) * m);
  for (; pos != end; pos += 8) {
    h ^= mix(load64le(pos));
    h *= m;
  }
  // length & 7 is length % 8. The tail bytes are packed little-endian, as load64le would read them
  // from a zero-padded word.
  std::size_t rest = length & 7;
  if (rest) {
    uint64_t v = 0;
    // Tail bytes are unsigned: bytes of 0x80 and above must not sign-extend.
    for (std::size_t i = 0; i < rest; ++i) v |= static_cast<uint64_t>(pos[i]) << (8 * i);
    h ^= mix(v);
    h *= m;
  }
  return mix(h);
}

uint32_t fasthash32(const void* buffer, std::size_t length, uint32_t seed) {
  uint64_t h = fasthash64(buffer, length, seed);
  // Subtracting the high half folds all 64 bits into the low 32 that the cast keeps. The 32-bit
  // seed is widened to 64 bits on entry.
  return static_cast<uint32_t>(h - (h >> 32));
}

// ---- MD5 (RFC 1321) ----

#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to three statements, so each use stands as a statement on its own line.
#define MD5_STEP(f, a, b, c, d, x, t, s)      \
  (a) += f((b), (c), (d)) + (x) + (t);        \
  (a) = ((a) << (s)) | ((a) >> (32 - (s))); \
  (a) += (b)

// The state starts at MD5's initial chaining values, with no bits counted and the buffer and
// digest zeroed.
MD5::MD5() : _state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, _bitCount(0), _buffer{}, _digest{}, _finalized(false) {}

// Sixteen little-endian message words go through four rounds of sixteen steps. Each round has its
// own mixing function, word order and rotations. The round's output is added into the running
// state.
void MD5::transform(const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load32le(block + 4 * i);
  uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];

  MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

  MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
  MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
  MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
  MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
  MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
  MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
  MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

  MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

  MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

  _state[0] += a;
  _state[1] += b;
  _state[2] += c;
  _state[3] += d;
}

#undef MD5_STEP
#undef MD5_I
#undef MD5_H
#undef MD5_G
#undef MD5_F

// Calls after finalize() are ignored. For example, with 10 bytes buffered and 70 arriving, take =
// 54 fills and transforms the buffer, no full block remains, and the last 16 bytes are buffered.
void MD5::update(const void* data, std::size_t length) {
  if (_finalized || length == 0) return;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  // This must be read before _bitCount grows, because it is the number of bytes already waiting in
  // the buffer.
  std::size_t used = static_cast<std::size_t>((_bitCount >> 3) & 63);
  _bitCount += static_cast<uint64_t>(length) << 3;
  if (used) {
    std::size_t take = 64 - used;
    if (length < take) {
      std::memcpy(_buffer + used, in, length);
      return;
    }
    std::memcpy(_buffer + used, in, take);
    transform(_buffer);
    in += take;
    length -= take;
  }
  // Whole blocks are transformed straight from the input without passing through the buffer.
  for (; length >= 64; in += 64, length -= 64) transform(in);
  if (length) std::memcpy(_buffer, in, length);
}

void MD5::finalize() {
  if (_finalized) return;
  unsigned char lengthBytes[8];
  // The message length is captured little-endian before the padding updates add to _bitCount.
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<unsigned char>(_bitCount >> (8 * i));
  std::size_t used = static_cast<std::size_t>((_bitCount >> 3) & 63);
  static const unsigned char padding[64] = {0x80};
  // The padding brings the buffered count to 56, leaving 8 bytes for the length. With 55 bytes
  // buffered, only the 0x80 byte is added. With 60 buffered, 60 bytes are added, and the length
  // lands in a second block.
  std::size_t padLength = used < 56 ? 56 - used : 120 - used;
  update(padding, padLength);
  update(lengthBytes, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) _digest[4 * i + j] = static_cast<unsigned char>(_state[i] >> (8 * j));
  // The flag is set only after the two updates, since update() does nothing once it is set.
  _finalized = true;
}

// Before finalize() this yields 32 '0' digits, because _digest starts zeroed.
std::string MD5::hexdigest() const {
  static const char hex[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[2 * i] = hex[_digest[i] >> 4];
    out[2 * i + 1] = hex[_digest[i] & 15];
  }
  return out;
}

std::string md5Hex(const std::string& text) { return MD5(text).hexdigest(); }

// The parts are joined with no separator. The decimal text has no leading zeros, and at most 20
// digits plus the terminator fit in the 24-byte buffer.
std::string deriveKey(const std::string& a, const std::string& constant, const std::string& b) {
  std::string keyText;
  keyText.reserve(a.size() + constant.size() + b.size());
  keyText += a;
  keyText += constant;
  keyText += b;
  char decimal[24];
  std::snprintf(decimal, sizeof decimal, "%llu",
                static_cast<unsigned long long>(fasthash64(keyText.data(), keyText.size(), 0)));
  return decimal;
}

// A function-local static is built on the first call, and C++11 makes that initialization
// thread-safe.
const std::string& dispatchConstant() {
  static const std::string value = CC_DISPATCH_KEY_CONSTANT;
  return value;
}

const std::string& loginConstant() {
  static const std::string value = CC_LOGIN_KEY_CONSTANT;
  return value;
}

}  // namespace keys
