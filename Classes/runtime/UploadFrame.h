#pragma once
// The upload wire format: a 16-byte frame head ("RuntimeSend:", protocol number, header length,
// both 16-bit little-endian), one serialised message, then (tool to client only) the chunk's
// payload. The codec is pure; readExact/writeAll are the socket side.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Classes/runtime/Protos.pb.h"

namespace runtime {

constexpr char kFrameMagic[] = "RuntimeSend:";
constexpr std::size_t kFrameMagicSize = 12;
constexpr std::size_t kFrameHeadSize = 16;
constexpr std::uint16_t kClientProtocol = 2;

// Statuses of FileSendComplete.
enum UploadStatus : int {
  kUploadOk = 0,
  kUploadReceiveFailed = 1,
  kUploadInflateFailed = 2,
  kUploadOpenFailed = 3,
  kUploadWriteFailed = 4,
};

struct FrameHead {
  bool magicMatches = false;
  std::uint16_t protocol = 0;
  std::uint16_t headerLength = 0;
};

// Reads the 16 head bytes.
FrameHead decodeFrameHead(const unsigned char* head);

// Head plus message; empty when the message is longer than the 16-bit length field allows.
std::string encodeFrame(const std::string& message, std::uint16_t protocol = kClientProtocol);

// A result frame with all three fields present; empty when it cannot be framed.
std::string encodeResultFrame(const std::string& path, int status, int osError);

// Parses exactly `size` bytes as a chunk header. Empty when the bytes are no complete header
// (a malformed encoding or a required field missing); `partial` then receives the fields of a
// well-formed encoding that lacks a required field, and nothing for a malformed one.
std::optional<FileSendProtos> parseChunkHeader(const void* data, std::size_t size,
                                               FileSendProtos* partial = nullptr);
std::optional<FileSendComplete> parseResult(const void* data, std::size_t size);

// Receives exactly `count` bytes; false on an error or a closed connection (what did arrive is
// in `buffer`). A count of 0 succeeds at once. Interrupted calls are repeated.
bool readExact(int socket, void* buffer, std::size_t count);
// Sends all `count` bytes; false on an error (a closed peer raises no signal).
bool writeAll(int socket, const void* buffer, std::size_t count);

// Checks the library version against the generated code, makes the default instances and
// arranges their deletion at the library's shut-down. Later calls do nothing.
void registerRuntimeProtos();
// How many times registerRuntimeProtos did its work (1 after start-up).
int runtimeProtosRegistrations();

}  // namespace runtime
