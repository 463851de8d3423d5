/*
 * Builds and reads upload frames: a 12-byte magic, two little-endian 16-bit fields for protocol
 * and message length, then a protobuf message, with parsers that reject incomplete messages and
 * socket helpers that loop until every byte has moved. A static object calls registerRuntimeProtos
 * during start-up, and the counter records that it ran.
 */
#include "Classes/runtime/UploadFrame.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include <google/protobuf/stubs/common.h>

namespace runtime {
namespace {

// Low byte first: bytes 0x02 0x00 read as 2.
std::uint16_t readLE16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void appendLE16(std::string* out, std::uint16_t value) {
  out->push_back(static_cast<char>(value & 0xff));
  out->push_back(static_cast<char>(value >> 8));
}

// Constant-initialized to 0 before any dynamic initialization, so the start-up registration below
// is counted rather than overwritten.
int g_registrations = 0;

// Runs at start-up in every process: the only piece of the development runtime that does.
struct ProtosRegistrar {
  ProtosRegistrar() { registerRuntimeProtos(); }
} g_registrar;

}  // namespace

// head must point at 16 readable bytes; a wrong magic is only reported, and the other fields are
// still read.
FrameHead decodeFrameHead(const unsigned char* head) {
  FrameHead result;
  result.magicMatches = std::memcmp(head, kFrameMagic, kFrameMagicSize) == 0;
  result.protocol = readLE16(head + 12);
  result.headerLength = readLE16(head + 14);
  return result;
}

std::string encodeFrame(const std::string& message, std::uint16_t protocol) {
  // Example: a 5-byte message gives a 21-byte frame whose bytes 14 and 15 are 05 00; 65536 bytes
  // would not fit the length field.
  if (message.size() > 0xffff) return std::string();
  std::string frame(kFrameMagic, kFrameMagicSize);
  appendLE16(&frame, protocol);
  appendLE16(&frame, static_cast<std::uint16_t>(message.size()));
  frame += message;
  return frame;
}

std::string encodeResultFrame(const std::string& path, int status, int osError) {
  FileSendComplete result;
  result.set_path(path);
  // An out-of-range status is sent as RECV_ERROR rather than as a value the enum does not hold.
  result.set_status(FileSendComplete::ResultType_IsValid(status)
                        ? static_cast<FileSendComplete::ResultType>(status)
                        : FileSendComplete::RECV_ERROR);
  result.set_os_error(osError);
  std::string bytes;
  if (!result.SerializeToString(&bytes)) return std::string();
  return encodeFrame(bytes);
}

std::optional<FileSendProtos> parseChunkHeader(const void* data, std::size_t size, FileSendProtos* partial) {
  FileSendProtos header;
  // The size check comes first because the parser takes an int length.
  bool parsed = size <= static_cast<std::size_t>(INT32_MAX) &&
                header.ParsePartialFromArray(data, static_cast<int>(size));
  if (parsed && header.IsInitialized()) return header;
  // Fields of a malformed encoding are not trusted; a well-formed one lacking a field is.
  if (partial) {
    if (parsed)
      *partial = header;
    else
      partial->Clear();
  }
  return std::nullopt;
}

std::optional<FileSendComplete> parseResult(const void* data, std::size_t size) {
  FileSendComplete result;
  if (size > static_cast<std::size_t>(INT32_MAX) || !result.ParsePartialFromArray(data, static_cast<int>(size)) ||
      !result.IsInitialized())
    return std::nullopt;
  return result;
}

bool readExact(int socket, void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t got = ::recv(socket, out + done, count - done, 0);
    if (got < 0 && errno == EINTR) continue;
    // A return of 0 means the peer closed before all count bytes came.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int socket, const void* buffer, std::size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t sent = ::send(socket, in + done, count - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

void registerRuntimeProtos() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  (void)FileSendProtos::default_instance();
  (void)FileSendComplete::default_instance();
  // The library deletes the default instances at its own shut-down.
  ++g_registrations;
}

int runtimeProtosRegistrations() { return g_registrations; }

}  // namespace runtime
