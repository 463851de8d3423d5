/*
 * Chunk describes one piece of a file upload. chunkFrame turns its fields into a FileSendProtos
 * header, wraps that header with encodeFrame under protocol 1 and appends the payload bytes
 * unchanged, so a test can write the result straight to a socket. deflateBytes makes zlib payloads
 * for chunks marked compressed. readResult reads one reply back, a fixed head and then
 * headerLength bytes parsed as a result, into a Result that tests compare and print.
 */
#pragma once
// Builders of upload frames as the development tool sends them, and a loopback client for them.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Classes/runtime/UploadFrame.h"
#include "common/LoopbackSocket.h"

// The defaults describe a whole file sent as one chunk: index 1 of count 1, uncompressed, with an
// mtime.
struct Chunk {
  std::string path;
  int index = 1;
  int count = 1;
  std::string payload;
  bool compressed = false;
  std::uint64_t rawSize = 0;
  bool withMtime = true;
  std::uint64_t mtime = 1700000000;
  std::uint64_t announcedSize = UINT64_MAX;  // payload_size when not the payload's own
};

// compressBound gives the worst-case size; compress lowers size to the bytes it wrote, and the
// string is trimmed to that.
inline std::string deflateBytes(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

inline std::string chunkFrame(const Chunk& c) {
  runtime::FileSendProtos header;
  header.set_path(c.path);
  header.set_chunk_index(c.index);
  header.set_chunk_count(c.count);
  // For example, a three-byte payload with announcedSize 10 announces 10 while only 3 bytes follow
  // the header.
  header.set_payload_size(c.announcedSize != UINT64_MAX ? c.announcedSize : c.payload.size());
  header.set_compression(c.compressed ? runtime::FileSendProtos::ZLIB : runtime::FileSendProtos::NO_COMPRESS);
  if (c.withMtime) header.set_mtime(c.mtime);
  if (c.compressed) header.set_raw_size(c.rawSize);
  std::string bytes;
  header.SerializeToString(&bytes);
  return runtime::encodeFrame(bytes, 1) + c.payload;
}

using looptest::connectLoopback;

struct Result {
  std::string path;
  int status = -1;
  int error = 0;
  bool operator==(const Result& o) const { return path == o.path && status == o.status && error == o.error; }
};

inline std::ostream& operator<<(std::ostream& out, const Result& r) {
  return out << "{" << r.path << ", " << r.status << ", " << r.error << "}";
}

// Reads one result frame; false when none arrives (closed connection or time-out).
inline bool readResult(int fd, Result* result) {
  unsigned char head[runtime::kFrameHeadSize];
  if (!runtime::readExact(fd, head, sizeof head)) return false;
  runtime::FrameHead frame = runtime::decodeFrameHead(head);
  // Only protocol 2 frames carry results here; a head with any other protocol, or a wrong magic,
  // ends the read with false.
  if (!frame.magicMatches || frame.protocol != 2) return false;
  std::string bytes(frame.headerLength, '\0');
  if (!runtime::readExact(fd, &bytes[0], bytes.size())) return false;
  auto parsed = runtime::parseResult(bytes.data(), bytes.size());
  if (!parsed) return false;
  *result = {parsed->path(), static_cast<int>(parsed->status()), parsed->os_error()};
  return true;
}
