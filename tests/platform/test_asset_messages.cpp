// What a game developer sees when an asset cannot be loaded: one line on standard error naming the
// file asked for, where it was looked for and why, for every kind of asset the engine loads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "base_tempdir.h"
#include "engine/AudioEngine.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Scheduler.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/Label.h"
#include "engine/renderer/TextureCache.h"
#include "engine/scenefile/SceneFileReader.h"
#include "engine/spine/SkeletonRenderer.h"
#include "engine/studio/ArmatureData.h"
#include "test_engine_support.h"

using namespace engine2d;

namespace {

// The lines on standard error while `run` runs.
std::string stderrOf(const std::function<void()>& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class AssetMessages : public testing::Test {
 protected:
  void SetUp() override {
    // Labels need a GL context for their shader; sounds a mixer that plays nowhere.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    view = GLViewImpl::createWithRect("asset messages", Rect(0.f, 0.f, 64.f, 64.f), 1.f);
    ASSERT_NE(view, nullptr);
    Director::getInstance()->setOpenGLView(view);
    saved = FileUtils::getInstance()->getSearchPaths();
    FileUtils::getInstance()->setSearchPaths({dir.path() + "/"});
  }
  void TearDown() override {
    FileUtils::getInstance()->setSearchPaths(saved);
    experimental::AudioEngine::end();
    enginetest::resetDirector();  // joins the worker pool
  }

  TempDir dir;
  GLView* view = nullptr;
  std::vector<std::string> saved;
};

TEST_F(AssetMessages, EveryKindAndReasonIsOneLineOnStandardError) {
  struct Kind {
    const char* kind;
    const char* ext;
    std::function<bool(const std::string&)> loads;  // true when the asset was loaded
  };
  auto* reader = new scenefile::SceneFileReader(scenefile::NodeLoaderLibrary::newDefaultNodeLoaderLibrary());
  const std::vector<Kind> kinds = {
      {"font", ".ttf", [](const std::string& name) { return Label::createWithTTF(TTFConfig(name, 20), "x") != nullptr; }},
      {"image", ".png",
       [](const std::string& name) {
         auto* image = new Image();
         const bool ok = image->initWithImageFile(name);
         image->release();
         return ok;
       }},
      {"sound", ".wav",
       [](const std::string& name) {
         return experimental::AudioEngine::play2d(name) != experimental::AudioEngine::INVALID_AUDIO_ID;
       }},
      {"armature", ".json",
       [](const std::string& name) { return studio::ArmatureDataManager::getInstance()->addArmatureFileInfo(name); }},
      {"skeleton", ".json", [](const std::string& name) { return spine::SkeletonRenderer::createWithFile(name, "") != nullptr; }},
      {"scene file", ".json", [reader](const std::string& name) { return reader->readNodeGraphFromFile(name) != nullptr; }},
      {"property list", ".plist",
       [](const std::string& name) { return !FileUtils::getInstance()->getValueMapFromFile(name).empty(); }},
  };
  // The same garbage that no loader decodes, whole or in a file past the 16 MiB read bound.
  const std::string garbage = "this is no asset of any kind\n";
  dir.write("garbage.bin", garbage);
  ASSERT_EQ(::mkdir((dir / "folder.bin").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
  dir.write("large.bin", garbage);
  ASSERT_EQ(::truncate((dir / "large.bin").c_str(), (std::int64_t{17} << 20)), 0);

  for (const Kind& k : kinds) {
    struct Row {
      std::string name, where, why;
    };
    const std::vector<Row> rows = {
        {std::string("missing") + k.ext, "looked for " + dir.path() + "/missing" + k.ext, "missing"},
        {"folder.bin", "at " + dir.path() + "/folder.bin", "not a regular file"},
        {"fifo.bin", "at " + dir.path() + "/fifo.bin", "not a regular file"},
        // A font is read where its tables are, never whole: only a decoder says no to it.
        {"large.bin", "at " + dir.path() + "/large.bin",
         std::string(k.kind) == "font" ? "cannot be decoded" : "too large (at most 16 MiB): 17825792 bytes"},
        {"garbage.bin", "at " + dir.path() + "/garbage.bin", "cannot be decoded"},
        {dir / "absent" + k.ext, "looked for " + dir.path() + "/absent" + k.ext, "missing"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(k.kind) + " " + row.name);
      bool loaded = true;
      const std::string err = stderrOf([&] { loaded = k.loads(row.name); });
      EXPECT_FALSE(loaded);
      const std::string head = std::string("cardclient: cannot load ") + k.kind + " \"" + row.name + "\" (";
      EXPECT_EQ(countOf(err, "cardclient: cannot load"), 1u) << err;
      EXPECT_NE(err.find(head + row.where), std::string::npos) << err;
      EXPECT_NE(err.find("): " + row.why), std::string::npos) << err;
    }
  }
  reader->release();
}

// The asynchronous armature and image loads report a name that finds no regular file when it is
// asked (the search paths are the engine thread's); the armature load reports a regular file it
// cannot read (one past the read bound) from its loading thread.
TEST_F(AssetMessages, AssetsLoadedAsynchronouslyAreReportedToo) {
  struct Progress : Ref {
    void done(float) { ++count; }
    std::atomic<int> count{0};
  };
  auto* progress = new Progress();
  ASSERT_EQ(::mkdir((dir / "folder.json").c_str(), 0755), 0);
  dir.write("large.json", "{}");
  ASSERT_EQ(::truncate((dir / "large.json").c_str(), (std::int64_t{17} << 20)), 0);
  bool finished = false;
  const std::string err = stderrOf([&] {
    auto* manager = studio::ArmatureDataManager::getInstance();
    manager->addArmatureFileInfoAsync("nowhere.json", progress, scheduleSelector(&Progress::done));
    manager->addArmatureFileInfoAsync("folder.json", progress, scheduleSelector(&Progress::done));
    manager->addArmatureFileInfoAsync("large.json", progress, scheduleSelector(&Progress::done));
    TextureCache::getInstance()->addImageAsync("nowhere.png", [progress](Texture2D* texture) {
      if (!texture) progress->done(0.f);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (progress->count < 4 && std::chrono::steady_clock::now() < deadline) {
      Director::getInstance()->getScheduler()->update(0.f);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    finished = progress->count == 4;
  });
  progress->release();
  // Joins the loading threads (both have handed back their results).
  studio::ArmatureDataManager::destroyInstance();
  ASSERT_TRUE(finished);
  EXPECT_NE(err.find("cardclient: cannot load armature \"nowhere.json\" (looked for " + dir.path() +
                     "/nowhere.json"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("cardclient: cannot load armature \"folder.json\" (at " + dir.path() +
                     "/folder.json): not a regular file"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("cardclient: cannot load armature \"large.json\" (at " + dir.path() +
                     "/large.json): too large (at most 16 MiB): 17825792 bytes"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("cardclient: cannot load image \"nowhere.png\" (looked for " + dir.path() + "/nowhere.png"),
            std::string::npos)
      << err;
  EXPECT_EQ(countOf(err, "cardclient: cannot load"), 4u) << err;
}

TEST(AssetFailureLine, NamesThePlacesTriedAndCapsALongList) {
  FileLookup where;
  for (int i = 0; i < 9; ++i) where.tried.push_back("/p" + std::to_string(i) + "/a.png");
  EXPECT_EQ(assetFailureLine("image", "a.png", where, AssetFault::Missing),
            "cardclient: cannot load image \"a.png\" (looked for /p0/a.png, /p1/a.png, /p2/a.png, /p3/a.png, "
            "/p4/a.png, /p5/a.png and 3 more): missing");
  FileLookup found;
  found.fullPath = "/g/a.png";
  found.regular = true;
  EXPECT_EQ(assetFailureLine("sound", "a.ogg", found, AssetFault::Unreadable, "Permission denied"),
            "cardclient: cannot load sound \"a.ogg\" (at /g/a.png): cannot be read: Permission denied");
  EXPECT_EQ(assetFailureLine("font", "", FileLookup(), AssetFault::Missing),
            "cardclient: cannot load font \"\" (no file name): missing");
}

// Names, paths and reasons come from outside: whatever they hold, the line stays one line and
// sends the terminal nothing but text. UTF-8 text stays as it is.
TEST(AssetFailureLine, ControlCharactersAndBytesThatAreNoTextAreEscaped) {
  struct Row {
    std::string name, shown;
  } rows[] = {
      {"a\nb.png", "a\\nb.png"},
      {"a\r\tb.png", "a\\r\\tb.png"},
      {"bell\x07.png", "bell\\x07.png"},
      {"\x1b[2J\x1b]0;title\x07.png", "\\x1b[2J\\x1b]0;title\\x07.png"},
      {std::string("nul\0.png", 8), "nul\\x00.png"},
      {"del\x7f.png", "del\\x7f.png"},
      {"c1\xc2\x9b" "2J.png", "c1\\u009b2J.png"},           // U+009B, the one-character CSI
      {"raw\x9b" "2J.png", "raw\\x9b2J.png"},                // a lone continuation byte
      {"cut\xe6\x96.png", "cut\\xe6\\x96.png"},           // a sequence that stops short
      {"over\xe0\x80\xaf.png", "over\\xe0\\x80\\xaf.png"},  // an overlong '/'
      {"sur\xed\xa0\x80.png", "sur\\xed\\xa0\\x80.png"},    // a surrogate
      {"\xe6\x96\x97\xe5\x9c\xb0\xe4\xb8\xbb.png", "\xe6\x96\x97\xe5\x9c\xb0\xe4\xb8\xbb.png"},  // 斗地主
      {"\xf0\x9f\x83\x8f.png", "\xf0\x9f\x83\x8f.png"},  // a playing-card joker, four bytes
      {"nbsp\xc2\xa0.png", "nbsp\xc2\xa0.png"},
      {"back\\slash.png", "back\\slash.png"},
  };
  for (const Row& row : rows) {
    FileLookup where;
    where.tried = {"/g/" + row.name};
    EXPECT_EQ(assetFailureLine("image", row.name, where, AssetFault::CannotDecode, "bad \n" + row.name),
              "cardclient: cannot load image \"" + row.shown + "\" (looked for /g/" + row.shown +
                  "): cannot be decoded: bad \\n" + row.shown)
        << row.shown;
  }
}

}  // namespace
