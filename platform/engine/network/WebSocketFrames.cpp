/*
 * Builds and parses client-side WebSocket frames and computes the handshake's accept value.
 * Outgoing frames are complete, unfragmented and masked with keys drawn from a shared random pool.
 * FrameParser::parse is a resumable state machine: its fields keep a frame or message cut short so
 * the next call continues it. It hands the Sink whole control frames and messages, and stops when
 * the sink says so.
 */
#include "engine/network/WebSocketFrames.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace engine2d {
namespace network {
namespace wsframes {

namespace {

// Appended to the client's key before SHA-1, as RFC 6455 specifies for the accept value.
const char kAcceptMagic[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// A frame's masking key, from the kernel's generator drawn 256 bytes at a time (engine thread).
void maskingKey(unsigned char key[4]) {
  static unsigned char pool[256];
  static std::size_t left = 0;
  // Keys are taken from the pool's end downward, so `left` counts the unused bytes at the front;
  // 256 bytes give 64 keys per refill.
  if (left < 4) {
    randomBytes(pool, sizeof pool);
    left = sizeof pool;
  }
  left -= 4;
  std::memcpy(key, pool + left, 4);
}

}  // namespace

void randomBytes(unsigned char* out, std::size_t n) {
  while (n) {
    // getrandom may return fewer bytes than asked, so the loop advances and repeats until n is
    // zero, retrying on EINTR.
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No kernel source: OpenSSL's generator instead.
      if (RAND_bytes(out, static_cast<int>(n)) != 1) std::memset(out, 0x5a, n);
      return;
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

std::string base64(const unsigned char* bytes, std::size_t n) {
  // The extra byte is for the NUL that EVP_EncodeBlock writes: a 20-byte digest needs 4*(22/3)+1 =
  // 29 bytes, trimmed to the 28 characters returned.
  std::string text(4 * ((n + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), bytes, static_cast<int>(n));
  text.resize(static_cast<std::size_t>(std::max(0, written)));
  return text;
}

std::string expectedAccept(const std::string& key) {
  const std::string magic = key + kAcceptMagic;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(magic.data()), magic.size(), digest);
  return base64(digest, sizeof digest);
}

void appendFrame(std::string& out, uint8_t opcode, const unsigned char* bytes, std::size_t len) {
  unsigned char head[14];
  std::size_t n = 0;
  // FIN is always set and the length byte always carries the mask bit.
  head[n++] = static_cast<unsigned char>(0x80 | opcode);
  if (len < 126) {
    head[n++] = static_cast<unsigned char>(0x80 | len);
  } else if (len < 65536) {
    head[n++] = 0x80 | 126;
    head[n++] = static_cast<unsigned char>(len >> 8);
    head[n++] = static_cast<unsigned char>(len);
  } else {
    head[n++] = 0x80 | 127;
    for (int shift = 56; shift >= 0; shift -= 8) head[n++] = static_cast<unsigned char>(uint64_t(len) >> shift);
  }
  unsigned char mask[4];
  maskingKey(mask);
  std::memcpy(head + n, mask, 4);
  n += 4;
  const std::size_t at = out.size() + n;
  out.append(reinterpret_cast<const char*>(head), n);
  out.resize(at + len);
  // Masked eight bytes at a time.
  uint64_t wide;
  unsigned char m8[8] = {mask[0], mask[1], mask[2], mask[3], mask[0], mask[1], mask[2], mask[3]};
  std::memcpy(&wide, m8, 8);
  char* to = &out[at];
  std::size_t i = 0;
  // The key repeats every 4 bytes and i steps by 8, so each 8-byte word stays aligned with it; the
  // tail loop continues the same pattern.
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    word ^= wide;
    std::memcpy(to + i, &word, 8);
  }
  for (; i < len; ++i) to[i] = static_cast<char>(bytes[i] ^ mask[i & 3]);
}

std::size_t closePayload(uint16_t code, const char* reason, unsigned char out[2 + 64]) {
  std::size_t n = 0;
  out[n++] = static_cast<unsigned char>(code >> 8);
  out[n++] = static_cast<unsigned char>(code);
  if (reason) {
    // A 64-byte limit keeps the close payload within the 125 bytes allowed for a control frame.
    const std::size_t len = std::min<std::size_t>(std::strlen(reason), 64);
    std::memcpy(out + n, reason, len);
    n += len;
  }
  return n;
}

std::size_t FrameParser::parse(const unsigned char* b, std::size_t size, std::size_t maxMessage, Sink& sink) {
  std::size_t at = 0;
  while (!sink.stopped()) {
    if (!_inFrame) {
      // An incomplete header stays unconsumed; the returned offset tells the caller to keep those
      // bytes.
      if (size - at < 2) break;
      const uint8_t b0 = b[at], b1 = b[at + 1];
      _fin = (b0 & 0x80) != 0;
      _opcode = b0 & 0x0F;
      const bool control = _opcode >= kClose;
      const bool known = _opcode <= kBinary || (_opcode >= kClose && _opcode <= kPong);
      // Servers do not mask; control frames are whole and short; a continuation continues.
      if ((b0 & 0x70) || !known || (b1 & 0x80) || (control && (!_fin || (b1 & 0x7F) > 125)) ||
          (_opcode == kContinuation && !_inMessage) || ((_opcode == kText || _opcode == kBinary) && _inMessage)) {
        sink.fault(kCloseProtocolError, "protocol error");
        return at;
      }
      const uint8_t len7 = b1 & 0x7F;
      const std::size_t headSize = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0);
      if (size - at < headSize) break;
      uint64_t len = len7;
      if (len7 == 126) {
        len = (uint64_t(b[at + 2]) << 8) | b[at + 3];
      } else if (len7 == 127) {
        len = 0;
        for (int k = 0; k < 8; ++k) len = (len << 8) | b[at + 2 + k];
      }
      at += headSize;
      if (!control) {
        // Refused on what the header announces, before the payload is kept.
        const std::size_t kept = _opcode == kContinuation ? _message.size() : 0;
        // Written this way so that adding kept and len cannot overflow, since len is already known
        // not to exceed maxMessage.
        if (len > maxMessage || kept > maxMessage - len) {
          sink.fault(kCloseTooBig, "message too big");
          return at;
        }
        if (_opcode != kContinuation) {
          _message.clear();
          _messageBinary = _opcode == kBinary;
          _inMessage = true;
        }
      } else {
        _control.clear();
      }
      _frameLeft = len;
      _inFrame = true;
    }
    // A frame split across calls takes only what is here; `_frameLeft` carries the remainder to
    // the next call.
    const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(_frameLeft, size - at));
    if (_opcode >= kClose) {
      _control.append(reinterpret_cast<const char*>(b + at), take);
    } else {
      // The message's last bytes: room for the terminator its delivery appends, so that costs
      // no second block and copy.
      if (_fin && take == _frameLeft) _message.reserve(_message.size() + take + 1);
      _message.insert(_message.end(), b + at, b + at + take);
    }
    at += take;
    _frameLeft -= take;
    if (_frameLeft > 0) break;
    _inFrame = false;
    if (_opcode >= kClose) {
      // When the sink returns false, parsing stops at once and the rest stays unparsed.
      if (!sink.control(_opcode, _control)) return at;
    } else if (_fin) {
      _inMessage = false;
      sink.message(_message, _messageBinary);
      _message.clear();  // a message the sink took leaves nothing; one it dropped keeps its room
    }
  }
  return at;
}

}  // namespace wsframes
}  // namespace network
}  // namespace engine2d
