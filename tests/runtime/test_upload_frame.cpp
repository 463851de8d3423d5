/*
 * Tests the upload protocol helpers. Chunk headers serialise to fixed golden bytes and parse back
 * unchanged, and encodeResultFrame builds frames that begin with the 12-byte magic and a 4-byte
 * head. Frame heads are decoded and their magic is checked, and over-long messages cannot be
 * framed. Malformed or incomplete headers are refused, while whatever was read before the failure
 * is kept in an out-parameter. Socket-pair tests drive readExact and writeAll across two threads,
 * including a peer that has closed its end.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Classes/runtime/UploadFrame.h"

namespace {

// Each int is cast to char, so values above 127 keep their byte pattern in the string.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// This magic is 12 bytes; together with the 4 head bytes it gives the 16-byte offset at which a
// frame's message starts.
const std::string kHead = "RuntimeSend:";

struct HeaderGolden {
  const char* name;
  runtime::FileSendProtos header;
  std::string encoded;
};

// Sets every required field; compression arrives as an int and is cast to the enum, so rows can
// give it by number.
runtime::FileSendProtos header(const std::string& path, int index, int count, std::uint64_t size, int compression) {
  runtime::FileSendProtos h;
  h.set_path(path);
  h.set_chunk_index(index);
  h.set_chunk_count(count);
  h.set_payload_size(size);
  h.set_compression(static_cast<runtime::FileSendProtos::CompressionType>(compression));
  return h;
}

// One row sets only the required fields, and the other also sets every optional field.
std::vector<HeaderGolden> headerGoldens() {
  std::vector<HeaderGolden> rows;
  rows.push_back({"required fields only", header("a.js", 1, 1, 3, 0),
                  bytes({0x0a, 4, 'a', '.', 'j', 's', 0x10, 1, 0x18, 1, 0x20, 3, 0x28, 0})});
  runtime::FileSendProtos full = header("d/x", 2, 3, 300, 1);
  full.set_mtime(1700000000);
  full.set_aux_mode(runtime::FileSendProtos::AUX_SECOND);
  full.set_aux_text("t");
  full.set_raw_size(1000);
  rows.push_back({"every field, in field-number order", full,
                  bytes({0x0a, 3, 'd', '/', 'x', 0x10, 2, 0x18, 3, 0x20, 0xac, 0x02, 0x28, 1, 0x30, 0x80, 0xe2, 0xcf,
                         0xaa, 0x06, 0x38, 2, 0x42, 1, 't', 0x48, 0xe8, 0x07})});
  return rows;
}

// The parsed header is serialised again and must equal the golden bytes, so parsing drops no
// field.
TEST(UploadMessages, ChunkHeadersSerialiseToTheirGoldenBytesAndParseBack) {
  for (const HeaderGolden& row : headerGoldens()) {
    std::string encoded;
    ASSERT_TRUE(row.header.SerializeToString(&encoded)) << row.name;
    EXPECT_EQ(encoded, row.encoded) << row.name;
    auto parsed = runtime::parseChunkHeader(row.encoded.data(), row.encoded.size());
    ASSERT_TRUE(parsed.has_value()) << row.name;
    std::string again;
    parsed->SerializeToString(&again);
    EXPECT_EQ(again, row.encoded) << row.name;
  }
}

// Each frame is checked twice: encoding must match the golden bytes, and parsing the bytes after
// the 16-byte head must give back path, status and error.
TEST(UploadMessages, ResultFramesMatchTheirGoldenBytes) {
  struct Row {
    std::string path;
    int status, error;
    std::string frame;
  } rows[] = {
      {"a.js", 0, 0, kHead + bytes({2, 0, 10, 0, 0x0a, 4, 'a', '.', 'j', 's', 0x10, 0, 0x18, 0})},
      {"a.js", 3, 13, kHead + bytes({2, 0, 10, 0, 0x0a, 4, 'a', '.', 'j', 's', 0x10, 3, 0x18, 13})},
      // A negative int32 takes ten bytes on the wire.
      {"z", 2, -5,
       kHead + bytes({2, 0, 16, 0, 0x0a, 1, 'z', 0x10, 2, 0x18, 0xfb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                      0x01})},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(runtime::encodeResultFrame(row.path, row.status, row.error), row.frame) << row.path << row.status;
    auto parsed = runtime::parseResult(row.frame.data() + 16, row.frame.size() - 16);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->path(), row.path);
    EXPECT_EQ(parsed->status(), row.status);
    EXPECT_EQ(parsed->os_error(), row.error);
  }
}

// Both 16-bit head fields are read low byte first. A single changed character in the magic is
// enough to clear magicMatches.
TEST(UploadMessages, FrameHeadsDecodeLittleEndianAndCheckTheMagic) {
  const std::string head = kHead + bytes({0x34, 0x12, 0xff, 0x01});
  runtime::FrameHead decoded = runtime::decodeFrameHead(reinterpret_cast<const unsigned char*>(head.data()));
  EXPECT_TRUE(decoded.magicMatches);
  EXPECT_EQ(decoded.protocol, 0x1234);
  EXPECT_EQ(decoded.headerLength, 0x01ff);
  const std::string other = "RuntimeSend;" + bytes({2, 0, 0, 0});
  EXPECT_FALSE(runtime::decodeFrameHead(reinterpret_cast<const unsigned char*>(other.data())).magicMatches);

  // The frame's length field is 16 bits: a longer message cannot be framed.
  EXPECT_EQ(runtime::encodeFrame(std::string(65535, 'x')).size(), 16u + 65535u);
  EXPECT_TRUE(runtime::encodeFrame(std::string(65536, 'x')).empty());
  EXPECT_TRUE(runtime::encodeResultFrame(std::string(70000, 'p'), 0, 0).empty());
}

TEST(UploadMessages, ParsingKeepsFieldsBehindZeroBytesAndRefusesIncompleteHeaders) {
  // compression 0 encodes as 0x28 0x00: the fields behind that zero byte are still read.
  runtime::FileSendProtos h = header("a", 1, 1, 0, 0);
  h.set_mtime(5);
  h.set_raw_size(9);
  std::string encoded;
  h.SerializeToString(&encoded);
  auto parsed = runtime::parseChunkHeader(encoded.data(), encoded.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->mtime(), 5u);
  EXPECT_EQ(parsed->raw_size(), 9u);

  // An unknown field is skipped.
  std::string withUnknown = encoded + bytes({0x78, 0x07});
  EXPECT_TRUE(runtime::parseChunkHeader(withUnknown.data(), withUnknown.size()).has_value());

  // Each row must fail to parse. pathKnown tells whether the path had already been stored in
  // partial when parsing stopped.
  struct Row {
    const char* name;
    std::string encoded;
    bool pathKnown;
  } rows[] = {
      {"a required field missing", bytes({0x0a, 1, 'p', 0x10, 1, 0x18, 1, 0x20, 0}), true},
      {"compression out of range is dropped, so it is missing", bytes({0x0a, 1, 'p', 0x10, 1, 0x18, 1, 0x20, 0, 0x28, 7}),
       true},
      {"a length running past the end", bytes({0x0a, 9, 'p'}), false},
      {"a varint without its end", bytes({0x10, 0xff, 0xff}), false},
      {"nothing", std::string(), false},
  };
  for (const Row& row : rows) {
    runtime::FileSendProtos partial;
    EXPECT_FALSE(runtime::parseChunkHeader(row.encoded.data(), row.encoded.size(), &partial).has_value()) << row.name;
    EXPECT_EQ(partial.has_path(), row.pathKnown) << row.name;
    if (row.pathKnown) {
      EXPECT_EQ(partial.path(), "p") << row.name;
    }
  }
}

// A closed descriptor is set to -1 so that TearDown skips it rather than closing it twice.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  void TearDown() override {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int fds[2] = {-1, -1};
};

// The magic is written in three pieces, with yields between them, so the 12-byte read has to
// gather several writes. A zero-byte read succeeds at once, and once the writer has closed its
// end, a further read fails.
TEST_F(SocketPair, ReadExactGathersPiecesAndReportsAClosedPeer) {
  std::thread writer([this] {
    for (const char* piece : {"Run", "timeSe", "nd:"}) {
      ASSERT_TRUE(runtime::writeAll(fds[1], piece, std::strlen(piece)));
      std::this_thread::yield();
    }
    ::close(fds[1]);
    fds[1] = -1;
  });
  char buffer[12];
  EXPECT_TRUE(runtime::readExact(fds[0], buffer, 0));
  EXPECT_TRUE(runtime::readExact(fds[0], buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer, 12), kHead);
  writer.join();
  EXPECT_FALSE(runtime::readExact(fds[0], buffer, 1));
}

// The reader runs on its own thread because writing a frame this long could otherwise block until
// the other end drains the socket.
TEST_F(SocketPair, ALongResultIsSentWholeAndAClosedPeerFailsWithoutASignal) {
  const std::string path(1000, 'n');
  const std::string frame = runtime::encodeResultFrame(path, 0, 0);
  ASSERT_EQ(frame.size(), 16u + 1 + 2 + 1000 + 2 + 2);  // 1000 takes a two-byte length
  std::string got(frame.size(), '\0');
  std::thread reader([&] { EXPECT_TRUE(runtime::readExact(fds[0], &got[0], got.size())); });
  EXPECT_TRUE(runtime::writeAll(fds[1], frame.data(), frame.size()));
  reader.join();
  EXPECT_EQ(got, frame);

  ::close(fds[0]);
  fds[0] = -1;
  const std::string big(1 << 20, 'x');
  EXPECT_FALSE(runtime::writeAll(fds[1], big.data(), big.size()));  // EPIPE, and the test lives on
}

// The counter is already 1 before this test calls anything, and a further registerRuntimeProtos
// call leaves it at 1.
TEST(UploadMessages, RegistrationRunsOnceAtStartUp) {
  EXPECT_EQ(runtime::runtimeProtosRegistrations(), 1);
  runtime::registerRuntimeProtos();
  EXPECT_EQ(runtime::runtimeProtosRegistrations(), 1);
  EXPECT_EQ(runtime::FileSendProtos::default_instance().GetTypeName(), "runtime.FileSendProtos");
  EXPECT_EQ(runtime::FileSendComplete::default_instance().GetTypeName(), "runtime.FileSendComplete");
}

}  // namespace
