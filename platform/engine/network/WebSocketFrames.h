#pragma once
// The WebSocket frame codec of the client side: frames out (masked, as a client must), frames in
// from the server taken apart into messages and control frames, and the handshake's key and
// accept values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine2d {
namespace network {
namespace wsframes {

enum : uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };
enum : uint16_t { kCloseNormal = 1000, kCloseProtocolError = 1002, kCloseTooBig = 1009 };

// n bytes from the kernel's generator (OpenSSL's when the kernel has none).
void randomBytes(unsigned char* out, std::size_t n);
std::string base64(const unsigned char* bytes, std::size_t n);
// The Sec-WebSocket-Accept value a server answers the key with.
std::string expectedAccept(const std::string& key);

// Appends one whole masked frame of `len` payload bytes to `out` (engine thread: the masking keys
// come from one pool).
void appendFrame(std::string& out, uint8_t opcode, const unsigned char* bytes, std::size_t len);
// The payload of a close frame: the status, then at most 64 bytes of the reason (if any); its size.
std::size_t closePayload(uint16_t code, const char* reason, unsigned char out[2 + 64]);

// Takes the server's frames apart, whatever pieces the bytes come in.
class FrameParser {
 public:
  // Where the parts go.
  struct Sink {
    // Parsing stops before the next frame (the connection ended, or its queue is full).
    virtual bool stopped() const = 0;
    // The peer broke the protocol (or sent a message over the bound); nothing more is parsed.
    virtual void fault(uint16_t code, const char* reason) = 0;
    // A whole control frame; false when parsing is to stop.
    virtual bool control(uint8_t opcode, const std::string& payload) = 0;
    // A whole message; the sink may take the bytes.
    virtual void message(std::vector<char>& bytes, bool binary) = 0;

   protected:
    ~Sink() = default;
  };

  // Takes whole frames out of the `size` bytes at `b` (messages up to `maxMessage` bytes), stopping
  // when the sink says so; the bytes it used. A frame cut at the end is kept as far as it came.
  std::size_t parse(const unsigned char* b, std::size_t size, std::size_t maxMessage, Sink& sink);
  // Lets go of the message under way and its memory.
  void release() {
    _message.clear();
    _message.shrink_to_fit();
  }

 private:
  bool _inFrame = false;
  uint8_t _opcode = 0;
  bool _fin = false;
  uint64_t _frameLeft = 0;
  std::string _control;
  std::vector<char> _message;
  bool _messageBinary = false;
  bool _inMessage = false;
};

}  // namespace wsframes
}  // namespace network
}  // namespace engine2d
