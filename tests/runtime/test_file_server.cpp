/*
 * Drives an upload server end to end over loopback TCP. Each test starts a FileServer on a fresh
 * temporary folder, sends it chunk frames built with the upload test helpers, reads back the
 * per-file answers, and then inspects what landed on disk. The scenario table pairs each list of
 * frames with the answers and files it should produce. UploadScenarios replays every row against a
 * new server, because a server serves only its first client. The remaining tests cover the
 * server's record of upload times, shutdown while its threads are blocked, truncated frames, the
 * path rules, folder creation and the loopback-only bind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Classes/runtime/FileServer.h"
#include "common/FileText.h"
#include "engine/Director.h"
#include "engine/Scheduler.h"
#include "platform/base_tempdir.h"
#include "runtime/listen_test_support.h"
#include "runtime/upload_test_support.h"

namespace {

// Uses lstat, so a symlink counts as present even when its target does not exist; the check is for
// a directory entry, not for a readable file.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

using testfile::readFile;

// One expected state of the upload folder after a scenario; content is compared only when present
// is true.
struct FileCheck {
  std::string path;  // relative to the upload folder
  bool present;
  std::string content;
};

// One row of the upload table. Each expected result is a path, a status and an errno or zlib code,
// and the results are read back in the order listed. Files are checked only after the server
// reports idle.
struct Scenario {
  const char* name;
  std::vector<std::string> frames;  // sent in order, then the test waits for `results`
  std::vector<Result> results;
  std::vector<FileCheck> files;
  std::vector<std::string> prepare = {};  // upload-folder folders to make first ("d/") or "link:name"
  bool serverCloses = false;              // the server ends the connection after the results
};

std::string frame(Chunk c) { return chunkFrame(c); }

// Builds a plain chunk. index and count number the chunks of one file from 1, so the defaults
// describe a file sent whole.
Chunk file(const std::string& path, const std::string& payload, int index = 1, int count = 1) {
  Chunk c;
  c.path = path;
  c.payload = payload;
  c.index = index;
  c.count = count;
  return c;
}

// Deflates raw into the payload while rawSize announces the inflated size separately, so a row can
// announce a size that does not match the data.
Chunk compressed(const std::string& path, const std::string& raw, std::uint64_t rawSize) {
  Chunk c = file(path, deflateBytes(raw));
  c.compressed = true;
  c.rawSize = rawSize;
  return c;
}

// Status codes as the expected answers use them: 0 for written, 1 for a refused frame after which
// the server closes, 2 for an inflate failure with the zlib code, 3 for a refused path or a file
// that cannot be opened, and 4 for a failed write.
std::vector<Scenario> scenarios() {
  // Large enough that the single payload cannot be taken in by one receive.
  const std::string big(300000, 'b');
  Chunk noMtime = file("t.txt", "x");
  noMtime.withMtime = false;
  // The announced size is one past the cap and no payload bytes follow, so the server can refuse
  // on the header alone.
  Chunk tooBig = file("huge.bin", "");
  tooBig.announcedSize = kMaxUploadPayload + 1;
  // The announced inflated size is one past the cap; the expected Z_MEM_ERROR answer shows the
  // chunk is refused before inflation starts.
  Chunk rawTooBig = compressed("r.bin", "abc", kMaxUploadRawSize + 1);
  // Flagged as compressed but carrying plain text, so inflation fails with Z_DATA_ERROR.
  Chunk notZlib = file("n.bin", "plainly not zlib");
  notZlib.compressed = true;
  notZlib.rawSize = 100;
  // A frame whose header bytes do not parse; its expected answer still names the path p.
  std::string malformed = runtime::encodeFrame(std::string("\x0a\x01p\x10\x01", 5), 1);
  // In the small.js row, an announced 4 bytes cannot hold 10 inflated ones, so zlib stops with
  // Z_BUF_ERROR and no file is left. The second chunk then draws no answer, and next.js is still
  // answered, which shows the dropped frame was consumed whole. In the refused-paths row, neither
  // newdir nor a may appear as a folder.
  return {
      {"one file in one chunk", {frame(file("main.js", "cc.log(1);"))}, {{"main.js", 0, 0}},
       {{"main.js", true, "cc.log(1);"}}},
      {"an empty first chunk truncates the file",
       {frame(file("e.txt", "old text")), frame(file("e.txt", ""))},
       {{"e.txt", 0, 0}, {"e.txt", 0, 0}},
       {{"e.txt", true, ""}}},
      {"three chunks are answered once, after the first",
       {frame(file("s/p.js", "one,", 1, 3)), frame(file("s/p.js", "two,", 2, 3)), frame(file("s/p.js", "three", 3, 3)),
        frame(file("done.txt", "d"))},
       {{"s/p.js", 0, 0}, {"done.txt", 0, 0}},
       {{"s/p.js", true, "one,two,three"}}},
      {"folders on the way are made", {frame(file("a/b/c/d.png", "png"))}, {{"a/b/c/d.png", 0, 0}},
       {{"a/b/c/d.png", true, "png"}}},
      {"a large chunk crosses the receive buffer", {frame(file("big.bin", big))}, {{"big.bin", 0, 0}},
       {{"big.bin", true, big}}},
      {"a compressed chunk is inflated", {frame(compressed("z.js", "var x = 1; var x = 1;", 21))}, {{"z.js", 0, 0}},
       {{"z.js", true, "var x = 1; var x = 1;"}}},
      {"a raw size too small fails inflation and the stream stays in step",
       {frame(compressed("small.js", "0123456789", 4)), frame(file("small.js", "later", 2, 2)),
        frame(file("next.js", "n"))},
       {{"small.js", 2, Z_BUF_ERROR}, {"next.js", 0, 0}},
       {{"small.js", false, ""}, {"next.js", true, "n"}}},
      {"data that is no zlib stream", {frame(notZlib)}, {{"n.bin", 2, Z_DATA_ERROR}}, {{"n.bin", false, ""}}},
      {"a raw size above the cap is refused before inflating", {frame(rawTooBig), frame(file("ok.js", "k"))},
       {{"r.bin", 2, Z_MEM_ERROR}, {"ok.js", 0, 0}},
       {{"r.bin", false, ""}}},
      {"refused paths write nothing and make no folder",
       {frame(file("/tmp/abs.txt", "x")), frame(file("../up.txt", "x")), frame(file("newdir/../x.txt", "x")),
        frame(file("./dot.txt", "x")), frame(file("a//b.txt", "x")), frame(file("trail/", "x")),
        frame(file(std::string("nul\0.txt", 8), "x")), frame(file("fine.txt", "f"))},
       {{"/tmp/abs.txt", 3, EACCES},
        {"../up.txt", 3, EACCES},
        {"newdir/../x.txt", 3, EACCES},
        {"./dot.txt", 3, EACCES},
        {"a//b.txt", 3, EACCES},
        {"trail/", 3, EACCES},
        {std::string("nul\0.txt", 8), 3, EACCES},
        {"fine.txt", 0, 0}},
       {{"newdir", false, ""}, {"a", false, ""}, {"x.txt", false, ""}, {"fine.txt", true, "f"}}},
      {"a first chunk that cannot be opened drops its later chunks until another file starts",
       {frame(file("isdir", "1", 1, 3)), frame(file("isdir", "2", 2, 3)), frame(file("isdir", "3", 3, 3)),
        frame(file("other.txt", "o"))},
       {{"isdir", 3, EISDIR}, {"other.txt", 0, 0}},
       {{"other.txt", true, "o"}},
       {"isdir/"}},
      {"a full disk answers the write error", {frame(file("full.bin", "bytes")), frame(file("after.txt", "a"))},
       {{"full.bin", 4, ENOSPC}, {"after.txt", 0, 0}},
       {{"after.txt", true, "a"}},
       {"link:full.bin"}},
      {"a header without mtime records 0", {frame(noMtime)}, {{"t.txt", 0, 0}}, {{"t.txt", true, "x"}}},
      {"blocks of twelve bytes that are not the magic are skipped",
       {std::string("garbage-12b!") + frame(file("g.txt", "g"))},
       {{"g.txt", 0, 0}},
       {{"g.txt", true, "g"}}},
      {"an oversized payload is refused and the connection closed", {frame(tooBig)},
       {{"huge.bin", 1, EFBIG}}, {{"huge.bin", false, ""}}, {}, true},
      {"a header that does not parse answers status 1 with its path, then closes", {malformed},
       {{"p", 1, EPROTO}}, {{"p", false, ""}}, {}, true},
  };
}

// One server on its own temporary folder. It listens on port 0 so the system picks a free port,
// which port() then reports.
class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<FileServer>(dir.path() + "/");
    ASSERT_TRUE(server->listen(0));
    ASSERT_GT(server->port(), 0);
  }
  // client stays -1 when a test never connected, so only a real socket is closed.
  void TearDown() override {
    server->shutdown();
    if (client >= 0) ::close(client);
  }
  // Appends a path from the tables to the server's write path, which ends in a slash.
  std::string uploaded(const std::string& relative) const { return server->writePath() + relative; }

  TempDir dir;
  std::unique_ptr<FileServer> server;
  int client = -1;
};

TEST_F(FileServerTest, UploadScenarios) {
  // One server per scenario: it serves the first client only.
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.name);
    // Drops the previous scenario's server and connection before a new server starts on a new
    // folder.
    server->shutdown();
    if (client >= 0) ::close(client);
    TempDir folder;
    server = std::make_unique<FileServer>(folder.path() + "/");
    ASSERT_TRUE(server->listen(0));
    // The write path must exist before the prepare steps create folders or symlinks inside it.
    ASSERT_TRUE(makeDirectories(server->writePath()));
    for (const std::string& step : s.prepare) {
      // A link:name step points name at /dev/full, where every write fails with ENOSPC. Any other
      // step is a folder, such as isdir/, which makes opening the file isdir fail with EISDIR.
      if (step.rfind("link:", 0) == 0) {
        ASSERT_EQ(::symlink("/dev/full", uploaded(step.substr(5)).c_str()), 0);
      } else {
        ASSERT_TRUE(makeDirectories(uploaded(step)));
      }
    }
    client = connectLoopback(server->port());
    ASSERT_GE(client, 0);
    // All frames are sent before any answer is read; the answers are then matched one by one, in
    // order.
    for (const std::string& f : s.frames) ASSERT_TRUE(runtime::writeAll(client, f.data(), f.size()));
    for (const Result& expected : s.results) {
      Result got;
      ASSERT_TRUE(readResult(client, &got)) << "waiting for " << expected;
      EXPECT_EQ(got, expected);
    }
    // The disk is inspected only after waitIdle reports the server idle.
    ASSERT_TRUE(server->waitIdle(30));
    for (const FileCheck& check : s.files) {
      EXPECT_EQ(exists(uploaded(check.path)), check.present) << check.path;
      if (check.present) {
        EXPECT_EQ(readFile(uploaded(check.path)), check.content) << check.path;
      }
    }
    // Checked for every scenario: no up.txt may appear at the temporary folder's root, and
    // newdir/../x.txt must not have made x.txt in the write path.
    EXPECT_FALSE(exists(folder.path() + "/up.txt"));
    EXPECT_FALSE(exists(server->writePath() + "x.txt"));
    // A recv that returns 0 bytes after the answers means the server closed the connection in
    // order.
    if (s.serverCloses) {
      char byte;
      EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the server closes the connection";
    }
  }
}

TEST_F(FileServerTest, FirstChunksRecordTheirTimesAndTheRecordSurvivesARestart) {
  client = connectLoopback(server->port());
  Chunk a = file("a.js", "a", 1, 2);
  // The largest 64-bit value, to show the time is kept digit for digit.
  a.mtime = 18446744073709551615ull;
  // a.js arrives in two chunks and b.js in one. Only first chunks are answered, hence the two
  // reads.
  for (const std::string& f : {frame(a), frame(file("a.js", "b", 2, 2)), frame(file("b.js", "b"))})
    ASSERT_TRUE(runtime::writeAll(client, f.data(), f.size()));
  Result got;
  ASSERT_TRUE(readResult(client, &got));
  ASSERT_TRUE(readResult(client, &got));
  // Each time is stored as a decimal string; b.js carries the chunk helper's default time.
  // currentUploadName gives the file started last.
  EXPECT_EQ(server->fileInfoText(), "{\"a.js\":\"18446744073709551615\",\"b.js\":\"1700000000\"}");
  EXPECT_EQ(server->currentUploadName(), "b.js");

  // The record is saved whole through a temporary file and read back by the next server.
  ASSERT_TRUE(server->saveFileInfo());
  EXPECT_EQ(readFile(server->fileInfoPath()), server->fileInfoText());
  EXPECT_FALSE(exists(server->fileInfoPath() + ".tmp"));
  // Erasing never.js, a name never recorded, must be harmless; after the erase the saved record
  // holds only b.js.
  server->eraseFileInfo("a.js");
  server->eraseFileInfo("never.js");
  ASSERT_TRUE(server->saveFileInfo());
  // A fresh server on the same folder reads the saved record back through loadFileInfo.
  FileServer next(dir.path() + "/");
  next.loadFileInfo();
  EXPECT_EQ(next.fileInfoText(), "{\"b.js\":\"1700000000\"}");
  next.shutdown();
}

TEST_F(FileServerTest, BrokenRecordsGiveAnEmptyRecordAndShutdownSavesAndUnschedules) {
  engine2d::Scheduler* scheduler = engine2d::Director::getInstance()->getScheduler();
  // Nested past the bound of every JSON reader: written back as it is, it would run the stack out.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // Each text is broken in its own way: not JSON, JSON that is not an object, cut off, empty, or
  // too deep. Every one must load as the empty record.
  for (const std::string& text :
       {std::string("not json"), std::string("[1,2]"), std::string("{\"a\":"), std::string(), deep}) {
    FileServer loaded(dir.path() + "/");
    ASSERT_TRUE(makeDirectories(loaded.writePath()));
    std::ofstream(loaded.fileInfoPath()) << text;
    loaded.loadFileInfo();
    // substr keeps the 200000-bracket text out of the failure message.
    EXPECT_EQ(loaded.fileInfoText(), "{}") << text.substr(0, 20);
    // Loading schedules a fileinfo job on the engine scheduler keyed to this server, and shutdown
    // must remove it.
    EXPECT_TRUE(scheduler->isScheduled("fileinfo", &loaded));
    // The k entry with time 7 exists only in memory, so finding it in the file proves the save at
    // shutdown.
    loaded.recordFileInfo("k", 7);
    loaded.shutdown();
    EXPECT_FALSE(scheduler->isScheduled("fileinfo", &loaded));
    EXPECT_EQ(readFile(loaded.fileInfoPath()), "{\"k\":\"7\"}") << "saved once more at shutdown";
  }
}

TEST_F(FileServerTest, ShutdownJoinsThreadsBlockedInAcceptOrReceive) {
  // Blocked in accept: the fixture's server has no client.
  server->shutdown();
  // Blocked in a receive, in the middle of a payload.
  server = std::make_unique<FileServer>(dir.path() + "/");
  ASSERT_TRUE(server->listen(0));
  client = connectLoopback(server->port());
  // The header announces 100 bytes but only 10 follow, which leaves the receiving thread waiting
  // mid-payload when shutdown is called.
  Chunk partial = file("slow.bin", "");
  partial.announcedSize = 100;
  std::string f = frame(partial) + "0123456789";
  ASSERT_TRUE(runtime::writeAll(client, f.data(), f.size()));
  server->shutdown();
  server->shutdown();  // twice is harmless
  // The half-received chunk must leave no file behind.
  EXPECT_FALSE(exists(uploaded("slow.bin")));
}

TEST_F(FileServerTest, ATruncatedFrameEndsTheConnectionWithoutWriting) {
  client = connectLoopback(server->port());
  Chunk partial = file("cut.bin", "");
  // 50 bytes are announced and 10 sent, then the client closes its writing side, so the server
  // meets end of stream inside the payload.
  partial.announcedSize = 50;
  std::string f = frame(partial) + "0123456789";
  ASSERT_TRUE(runtime::writeAll(client, f.data(), f.size()));
  ::shutdown(client, SHUT_WR);
  char byte;
  // recv returning 0 shows the server closed the connection without answering.
  EXPECT_EQ(::recv(client, &byte, 1, 0), 0);
  ASSERT_TRUE(server->waitIdle(30));
  EXPECT_FALSE(exists(uploaded("cut.bin")));
  // Only the first client is served.
  int second = connectLoopback(server->port(), 1);
  if (second >= 0) {
    f = frame(file("second.txt", "s"));
    runtime::writeAll(second, f.data(), f.size());
    Result got;
    EXPECT_FALSE(readResult(second, &got));
    ::close(second);
  }
}

TEST(UploadPaths, LexicalCheckFolderAndDirectories) {
  struct Row {
    std::string path;
    bool safe;
  } rows[] = {{"main.js", true},  {"res/a/b.png", true}, {"..a/b..", true},  {"", false},
              {"/abs", false},    {"..", false},         {"a/../b", false},  {".", false},
              {"a/./b", false},   {"a//b", false},       {"a/", false},      {std::string("a\0b", 3), false}};
  // ..a/b.. passes because only whole components . and .. are refused. Empty components from a
  // double or trailing slash fail, as do absolute and empty paths and an embedded NUL.
  for (const Row& row : rows) EXPECT_EQ(isSafeUploadPath(row.path), row.safe) << row.path;

  // The upload folder is debugruntime/ under the given root, with backslashes turned into forward
  // slashes.
  EXPECT_EQ(uploadFolderFor("/home/u/data/"), "/home/u/data/debugruntime/");
  EXPECT_EQ(uploadFolderFor("C:\\w\\"), "C:/w/debugruntime/");

  TempDir dir;
  EXPECT_TRUE(makeDirectories(dir / "one/two/three"));
  struct stat st;
  EXPECT_EQ(::stat((dir / "one/two/three").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A single 300-byte component is longer than the 255-byte name limit of common Linux file
  // systems, so creating it fails with ENAMETOOLONG. errno is cleared first so the check reads the
  // value makeDirectories left.
  std::string longPath = dir.path() + "/" + std::string(300, 'd');
  errno = 0;
  EXPECT_FALSE(makeDirectories(longPath));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(UploadListen, BindsLoopbackOnly) {
  TempDir dir;
  FileServer server(dir.path() + "/");
  ASSERT_TRUE(server.listen(0));
  // Lists the TCP listeners this process owns. The only one must be the server's, bound to
  // 127.0.0.1.
  std::vector<TcpListener> mine = listenersOf(::getpid());
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].address, "127.0.0.1");
  EXPECT_EQ(mine[0].port, server.port());
  // The same port is taken: a second server on it fails and starts no thread.
  FileServer other(dir.path() + "/");
  // Binding a port already taken fails, and shutdown on a server that never listened must still
  // return.
  EXPECT_FALSE(other.listen(server.port()));
  other.shutdown();
  server.shutdown();
}

}  // namespace
