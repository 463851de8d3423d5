// The engine's local storage on a real SQLite file in a temporary folder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "engine/FileUtils.h"
#include "engine/storage/LocalStorage.h"
#include "platform/base_tempdir.h"
#include "platform/storage_child.h"

using namespace engine2d;

namespace {

std::string get(const std::string& key) {
  std::string value;
  return localStorageGetItem(key, &value) ? value : "<absent>";
}

// Runs one query on the file through a connection of its own; the first column of the first row.
std::string queryFile(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string out = "<error>";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      out = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

class LocalStorageTest : public ::testing::Test {
 protected:
  void TearDown() override { localStorageFree(); }
  TempDir dir;
};

}  // namespace

TEST_F(LocalStorageTest, KeysAndValuesRoundTripAsBytesAcrossReopen) {
  const std::string file = dir / "store.sqlite";
  ASSERT_TRUE(localStorageInit(file));
  const std::string cases[] = {
      "plain",
      "it's \"quoted\"",
      "100% %s %n %%",
      std::string("nul\0inside", 10),
      "\xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x82\xa1",
      "'); DROP TABLE data; --",
      "",
  };
  for (const std::string& key : cases) localStorageSetItem(key, "v:" + key);
  // Replacing keeps one value per key.
  localStorageSetItem("plain", "second");
  localStorageFree();
  EXPECT_EQ(get("plain"), "<absent>");  // closed: finds nothing

  ASSERT_TRUE(localStorageInit(file));
  for (const std::string& key : cases) {
    if (key == "plain") continue;
    EXPECT_EQ(get(key), "v:" + key) << key;
  }
  EXPECT_EQ(get("plain"), "second");
  EXPECT_EQ(get(std::string("nul", 3)), "<absent>");  // a zero byte does not end the key
  EXPECT_EQ(queryFile(file, "SELECT count(*) FROM data"), std::to_string(std::size(cases)));

  localStorageRemoveItem("it's \"quoted\"");
  EXPECT_EQ(get("it's \"quoted\""), "<absent>");
  localStorageClear();
  EXPECT_EQ(get("'); DROP TABLE data; --"), "<absent>");
  EXPECT_EQ(queryFile(file, "SELECT count(*) FROM data"), "0");
}

TEST_F(LocalStorageTest, EmptyPathUsesAnOwnerOnlyWalFileUnderTheWritablePath) {
  const std::string before = FileUtils::getInstance()->getWritablePath();
  FileUtils::getInstance()->setWritablePath(dir.path());
  const bool opened = localStorageInit("");
  FileUtils::getInstance()->setWritablePath(before);
  ASSERT_TRUE(opened);
  const std::string file = dir / "localStorage.sqlite";
  EXPECT_EQ(localStorageFilePath(), file);
  localStorageSetItem("k", "v");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(queryFile(file, "PRAGMA journal_mode"), "wal");
  // Opening again (a restart) closes the first connection and keeps the data.
  ASSERT_TRUE(localStorageInit(file));
  EXPECT_EQ(get("k"), "v");
}

TEST_F(LocalStorageTest, UnopenableFileLeavesTheStoreClosed) {
  EXPECT_FALSE(localStorageInit(dir / "missing/folder/store.sqlite"));
  EXPECT_FALSE(localStorageIsOpen());
  localStorageSetItem("k", "v");  // nothing to write to; no crash
  EXPECT_EQ(get("k"), "<absent>");
  // A file that is not a database is not taken over.
  const std::string junk = dir.write("junk.sqlite", std::string(4096, 'x'));
  EXPECT_FALSE(localStorageInit(junk));
  EXPECT_FALSE(localStorageIsOpen());
}

// A second process writing into the same file at the same time as this one.
TEST(LocalStorageChild, Writer) {
  const char* file = storagetest::childSetting("CC_STORAGE_FILE");
  const char* prefix = storagetest::childSetting("CC_STORAGE_PREFIX");
  if (!file || !prefix) GTEST_SKIP() << "run by TwoProcessesWritingOneFileLoseNothing";
  ASSERT_TRUE(localStorageInit(file));
  for (int i = 0; i < 400; ++i) {
    localStorageSetItem(std::string(prefix) + std::to_string(i), std::to_string(i));
    if (i % 50 == 0) localStorageSetItem("shared", prefix);
  }
  localStorageFree();
}

TEST_F(LocalStorageTest, TwoProcessesWritingOneFileLoseNothing) {
  const std::string file = dir / "shared.sqlite";
  ASSERT_TRUE(localStorageInit(file));
  pid_t a = storagetest::spawnSelf("LocalStorageChild.Writer", {"CC_STORAGE_FILE=" + file, "CC_STORAGE_PREFIX=a"});
  pid_t b = storagetest::spawnSelf("LocalStorageChild.Writer", {"CC_STORAGE_FILE=" + file, "CC_STORAGE_PREFIX=b"});
  for (int i = 0; i < 400; ++i) localStorageSetItem("c" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(storagetest::waitChild(a), 0);
  EXPECT_EQ(storagetest::waitChild(b), 0);
  for (const char* prefix : {"a", "b", "c"}) {
    for (int i = 0; i < 400; i += 37) EXPECT_EQ(get(prefix + std::to_string(i)), std::to_string(i)) << prefix << i;
  }
  localStorageFree();
  EXPECT_EQ(queryFile(file, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(queryFile(file, "SELECT count(*) FROM data"), std::to_string(3 * 400 + 1));
}
