#pragma once
// A request from the engine thread to the network worker, run and freed by the worker.
#include <cstdint>
#include <string>

namespace kwnet {

class NetChannel;

constexpr uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

struct NetCommand {
  static constexpr uint32_t kConnect = fourCharCode("conn");
  static constexpr uint32_t kClose = fourCharCode("clos");
  // Host names longer than this are refused at connect time (reported as unresolvable).
  static constexpr std::size_t kMaxHostLength = 63;

  uint32_t tag = 0;
  NetChannel* channel = nullptr;
  std::string host;  // "conn" only
  int port = 0;      // "conn" only
  int id = 0;        // "conn" only
  // "conn" only: the channel's count of queued frames when the request was made. The frames
  // before it belong to the closed (or the previous) connection and are dropped, not sent.
  uint64_t framesBefore = 0;
};

// The port text as the C library's atoi reads it (leading blanks, sign, digits; 0 when there are
// none), without atoi's undefined overflow: out-of-range values keep their low 32 bits.
int portFromText(const std::string& text);

}  // namespace kwnet
