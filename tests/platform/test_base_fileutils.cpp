/*
 * Tests FileUtils, a singleton that each test destroys and recreates with the test's temporary
 * folder as its default resource root. The tests check how relative names resolve across search
 * paths and resolution folders, with the root tried last, and that remembered lookups are dropped
 * when the paths change or the file disappears. They also cover what lookups and reads of missing
 * files, folders and absolute paths return, that bytes are read and written exactly, which files
 * reads refuse, and where the writable path comes from.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/FileUtils.h"
#include "platform/base_tempdir.h"

using engine2d::Data;
using engine2d::FileUtils;

namespace {

// Every test starts from a fresh instance rooted in its own folder.
class BaseFileUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    // Destroying first ensures no search paths or remembered lookups from an earlier test carry
    // over into this one.
    FileUtils::destroyInstance();
    files = FileUtils::getInstance();
    files->setDefaultResourceRootPath(dir.path());
  }
  void TearDown() override { FileUtils::destroyInstance(); }
  TempDir dir;
  FileUtils* files = nullptr;
};

TEST_F(BaseFileUtils, DefaultRootIsTheWorkingFolderAtFirstUse) {
  // The fixture's instance is destroyed so that getInstance runs again after the chdir; the
  // working folder then becomes the default root, with a trailing slash.
  FileUtils::destroyInstance();
  char* before = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  dir.write("config.json", "{}");
  FileUtils* fresh = FileUtils::getInstance();
  EXPECT_EQ(fresh->getDefaultResourceRootPath(), dir.path() + "/");
  EXPECT_EQ(fresh->fullPathForFilename("config.json"), dir / "config.json");
  // The working folder is restored before the buffer from getcwd is freed, so later tests run from
  // where they started.
  ASSERT_EQ(::chdir(before), 0);
  std::free(before);
}

TEST_F(BaseFileUtils, SearchPathsThenResolutionsInOrderRootLast) {
  dir.write("a/hd/img.png", "a-hd");
  dir.write("a/img.png", "a");
  dir.write("b/img.png", "b");
  dir.write("b/only-b.txt", "ob");
  dir.write("root.txt", "r");
  dir.write("a/sub/deep.txt", "d");

  // "a" is joined to the root and dir / "b" is used as is; the root is then appended as the last
  // entry, giving three.
  files->setSearchPaths({"a", dir / "b"});  // relative under the root, or absolute
  ASSERT_EQ(files->getSearchPaths().size(), 3u);
  EXPECT_EQ(files->getSearchPaths().back(), dir.path() + "/");  // the root is kept, last
  // a comes before b, so its img.png wins; names found in neither fall through to the root.
  EXPECT_EQ(files->fullPathForFilename("img.png"), dir / "a/img.png");
  EXPECT_EQ(files->fullPathForFilename("only-b.txt"), dir / "b/only-b.txt");
  EXPECT_EQ(files->fullPathForFilename("root.txt"), dir / "root.txt");
  EXPECT_EQ(files->fullPathForFilename("sub/deep.txt"), dir / "a/sub/deep.txt");

  // Resolutions are tried inside each search path before the next path; the folder itself stays
  // the last resort even when the order does not name it.
  files->setSearchResolutionsOrder({"hd"});
  // With the order {"hd"}, a/hd is tried before a itself, and both before b.
  EXPECT_EQ(files->fullPathForFilename("img.png"), dir / "a/hd/img.png");
  EXPECT_EQ(files->fullPathForFilename("only-b.txt"), dir / "b/only-b.txt");

  files->setSearchPaths({"a"});
  // true puts b at the front, and the answer for img.png remembered from a is no longer used.
  files->addSearchPath("b", true);
  ASSERT_EQ(files->getSearchPaths().size(), 3u);
  EXPECT_EQ(files->getSearchPaths().front(), dir / "b/");
  EXPECT_EQ(files->fullPathForFilename("img.png"), dir / "b/img.png");  // earlier lookup forgotten
  // The absolute form of the relative "a" already added counts as the same path, so no entry is
  // added.
  files->addSearchPath(dir / "a");  // already present: no duplicate
  EXPECT_EQ(files->getSearchPaths().size(), 3u);
}

TEST_F(BaseFileUtils, LookupsOfMissingFoldersAndAbsolutePaths) {
  dir.write("folder/file.txt", "x");
  // Both a missing name and an empty name resolve to an empty string.
  EXPECT_EQ(files->fullPathForFilename("nothing.txt"), "");
  EXPECT_EQ(files->fullPathForFilename(""), "");
  EXPECT_FALSE(files->isFileExist("folder"));  // a folder is not a file
  EXPECT_TRUE(files->isDirectoryExist("folder"));
  EXPECT_TRUE(files->isFileExist("folder/file.txt"));
  EXPECT_TRUE(files->isFileExist(dir / "folder/file.txt"));
  EXPECT_FALSE(files->isFileExist(dir / "folder/none.txt"));
  // An absolute name is returned unchanged even though no such file exists.
  EXPECT_EQ(files->fullPathForFilename(dir / "given"), dir / "given");  // absolute: as given
  EXPECT_TRUE(files->getStringFromFile("folder").empty());
  EXPECT_TRUE(files->getDataFromFile(dir / "folder").isNull());
  EXPECT_TRUE(files->getDataFromFile("nothing.txt").isNull());
}

TEST_F(BaseFileUtils, RemembersLookupsButNotFilesThatWentAway) {
  dir.write("a/f.txt", "first");
  dir.write("f.txt", "root");
  files->setSearchPaths({"a"});
  EXPECT_EQ(files->getStringFromFile("f.txt"), "first");
  ASSERT_EQ(std::remove((dir / "a/f.txt").c_str()), 0);
  // The remembered path no longer exists, so the lookup runs again and finds the copy in the root.
  EXPECT_EQ(files->getStringFromFile("f.txt"), "root");
}

TEST_F(BaseFileUtils, ReadsAndWritesExactBytes) {
  // The length is given explicitly so the string keeps its embedded zero bytes, 13 in all.
  const std::string bytes("\x00\x01zero\x00\xff tail", 13);
  dir.write("bin.dat", bytes);
  Data data = files->getDataFromFile("bin.dat");
  ASSERT_EQ(data.getSize(), bytes.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.getBytes()), data.getSize()), bytes);
  EXPECT_EQ(files->getStringFromFile("bin.dat"), bytes);

  ASSERT_TRUE(files->writeStringToFile("text", dir / "out.txt"));
  EXPECT_EQ(files->getStringFromFile("out.txt"), "text");
  ASSERT_TRUE(files->writeDataToFile(data, dir / "out.dat"));
  EXPECT_EQ(files->getStringFromFile("out.dat"), bytes);
  // Writing empty Data still creates the file and reports success.
  ASSERT_TRUE(files->writeDataToFile(Data(), dir / "empty.dat"));
  EXPECT_TRUE(files->isFileExist("empty.dat"));
  EXPECT_FALSE(files->writeStringToFile("x", dir / "no/such/folder/f.txt"));
  EXPECT_FALSE(files->writeStringToFile("x", "/dev/full"));  // the failure shows on close
}

// Only regular files up to the bound are read: a device, a FIFO (which would block the open), a
// folder or a larger file read as nothing, at once.
TEST_F(BaseFileUtils, ReadsOnlyRegularFilesUpToTheBound) {
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.write("large.bin", "x");
  // The file is grown to one byte past kMaxFileSize without writing its contents, just enough to
  // exceed the bound.
  ASSERT_EQ(::truncate(large.c_str(), static_cast<off_t>(FileUtils::kMaxFileSize) + 1), 0);
  for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/urandom"), fifo, large, dir.path()}) {
    EXPECT_TRUE(files->getDataFromFile(path).isNull()) << path;
    EXPECT_EQ(files->getStringFromFile(path), "") << path;
  }
  // A small regular file is still read normally after all the refusals above.
  EXPECT_EQ(files->getStringFromFile(dir.write("small.txt", "kept")), "kept");
}

TEST_F(BaseFileUtils, WritablePathFollowsXdgDataHomeOrHomeOrTheOverride) {
  // Both variables are saved here and restored at the end, so later tests see the environment as
  // it was.
  const char* savedXdg = std::getenv("XDG_DATA_HOME");
  const char* savedHome = std::getenv("HOME");
  std::string xdg = savedXdg ? savedXdg : "", home = savedHome ? savedHome : "";

  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // The writable path is XDG_DATA_HOME with cardclient/ appended, and the folder is created.
  EXPECT_EQ(files->getWritablePath(), dir / "data/cardclient/");
  EXPECT_TRUE(files->isDirectoryExist(dir / "data/cardclient"));

  // A relative XDG_DATA_HOME does not count.
  ::setenv("XDG_DATA_HOME", "relative", 1);
  ::setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_EQ(files->getWritablePath(), dir / "home/.local/share/cardclient/");

  // An explicit path takes precedence over the environment; a trailing slash is added and the
  // folder is created.
  files->setWritablePath(dir / "chosen");
  EXPECT_EQ(files->getWritablePath(), dir / "chosen/");
  EXPECT_TRUE(files->isDirectoryExist(dir / "chosen"));

  if (savedXdg) ::setenv("XDG_DATA_HOME", xdg.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
  if (savedHome) ::setenv("HOME", home.c_str(), 1); else ::unsetenv("HOME");
}

}  // namespace
