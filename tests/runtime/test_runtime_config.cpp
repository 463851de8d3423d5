#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Classes/runtime/RuntimeConfig.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "platform/base_tempdir.h"

namespace {

struct Expected {
  float width = 960, height = 640;
  std::string name = "quelim", entry = "main.js";
  bool landscape = true, windowTop = false;
  int consolePort = 6050, uploadPort = 6060, debugPort = 5086;
  std::vector<std::string> presets;  // "title:width:height" in file order
  bool parseFailureLogged = false;
  bool sizeRefusedLogged = false;
};

Expected with(void (*change)(Expected&)) {
  Expected e;
  change(e);
  return e;
}

struct Case {
  const char* label;
  const char* json;  // null: no config.json at all
  Expected expected;
};

// Parameters print as their label (the deep texts are far too long to show).
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

std::string nested(int depth, bool closed) {
  std::string text = "{\"init_cfg\": " + std::string(depth, '[');
  if (closed) text += std::string(depth, ']') + "}";
  return text;
}

class RuntimeConfigFile : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    RuntimeConfig::destroyInstance();
    engine2d::FileUtils::destroyInstance();
  }

  // Points the file utilities at a fresh folder holding `json` as config.json and loads it.
  RuntimeConfig* load(const char* json) {
    RuntimeConfig::destroyInstance();
    engine2d::FileUtils::destroyInstance();
    engine2d::FileUtils::getInstance()->setDefaultResourceRootPath(dir.path());
    if (json) path = dir.write("config.json", json);
    return RuntimeConfig::getInstance();
  }

  TempDir dir;
  std::string path;
};

TEST_P(RuntimeConfigFile, ReadsWhatIsValidAndKeepsDefaultsForTheRest) {
  const Case& c = GetParam();
  engine2d::LogCapture log;
  RuntimeConfig* config = load(c.json);
  const Expected& e = c.expected;

  engine2d::Size size = config->getViewSize();
  EXPECT_EQ(size.width, e.width);
  EXPECT_EQ(size.height, e.height);
  EXPECT_EQ(config->getViewName(), e.name);
  EXPECT_EQ(config->getEntryScript(), e.entry);
  EXPECT_EQ(config->isLandscape(), e.landscape);
  EXPECT_EQ(config->isWindowTop(), e.windowTop);
  EXPECT_EQ(config->getConsolePort(), e.consolePort);
  EXPECT_EQ(config->getUploadPort(), e.uploadPort);
  EXPECT_EQ(config->getDebugPort(), e.debugPort);
  std::vector<std::string> presets;
  for (unsigned i = 0; i < config->getScreenSizePresetCount(); ++i) {
    ScreenSizePreset p = config->getScreenSizePreset(i);
    presets.push_back(p.title + ":" + std::to_string(p.width) + ":" + std::to_string(p.height));
  }
  EXPECT_EQ(presets, e.presets);

  if (e.sizeRefusedLogged) {
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(log.text().rfind("config.json: window size ", 0), 0u) << log.text();
  } else if (e.parseFailureLogged) {
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(log.text().rfind("read json file " + path + " failed because of ", 0), 0u) << log.text();
  } else {
    EXPECT_EQ(log.count(), 0u) << log.text();
  }
}

const Case kCases[] = {
    {"no file", nullptr, {}},
    {"empty file", "", {}},
    {"all fields", R"({"init_cfg": {"width": 1280, "height": 720, "name": "Game", "entry": "src/app.js",
        "isLandscape": false, "isWindowTop": true, "consolePort": 7001, "uploadPort": 7002,
        "debugPort": 7003}})",
     with([](Expected& e) {
       e.width = 1280, e.height = 720, e.name = "Game", e.entry = "src/app.js", e.landscape = false,
       e.windowTop = true, e.consolePort = 7001, e.uploadPort = 7002, e.debugPort = 7003;
     })},
    {"portrait size is swapped", R"({"init_cfg": {"width": 640, "height": 960}})", {}},
    {"square size", R"({"init_cfg": {"width": 500, "height": 500}})",
     with([](Expected& e) { e.width = 500, e.height = 500; })},
    {"width alone", R"({"init_cfg": {"width": 1280}})", {}},
    {"ports below 1", R"({"init_cfg": {"consolePort": 0, "debugPort": -5, "uploadPort": 7000}})",
     with([](Expected& e) { e.uploadPort = 7000; })},
    {"landscape 1 is no boolean", R"({"init_cfg": {"isLandscape": 1}})", {}},
    {"landscape false", R"({"init_cfg": {"isLandscape": false}})",
     with([](Expected& e) { e.landscape = false; })},
    {"numeric name", R"({"init_cfg": {"name": 5}})", {}},
    {"presets skip one without title",
     R"({"simulator_screen_size": [{"title": "A", "width": 1, "height": 2},
        {"width": 3, "height": 4}, {"title": "C", "width": 600, "height": 900}]})",
     with([](Expected& e) { e.presets = {"A:1:2", "C:600:900"}; })},
    {"not json", "this is not json", with([](Expected& e) { e.parseFailureLogged = true; })},
    {"truncated", R"({"init_cfg": {"width": 1280, "name": "x")",
     with([](Expected& e) { e.parseFailureLogged = true; })},
    // Values of the wrong type keep their defaults.
    {"string width", R"({"init_cfg": {"width": "1280", "height": 720}})", {}},
    {"fractional width", R"({"init_cfg": {"width": 1280.5, "height": 720}})", {}},
    {"negative height", R"({"init_cfg": {"width": 1280, "height": -720}})", {}},
    {"width beyond 32 bits", R"({"init_cfg": {"width": 4294967296, "height": 720}})", {}},
    // Sizes outside 1..16384 would overflow the window library or the GL driver.
    {"width 2^31", R"({"init_cfg": {"width": 2147483648, "height": 720}})", with([](Expected& e) { e.sizeRefusedLogged = true; })},
    {"height 2^32 - 1", R"({"init_cfg": {"width": 1280, "height": 4294967295}})", with([](Expected& e) { e.sizeRefusedLogged = true; })},
    {"32767 square", R"({"init_cfg": {"width": 32767, "height": 32767}})", with([](Expected& e) { e.sizeRefusedLogged = true; })},
    {"one past the largest", R"({"init_cfg": {"width": 16385, "height": 720}})", with([](Expected& e) { e.sizeRefusedLogged = true; })},
    {"zero height", R"({"init_cfg": {"width": 1280, "height": 0}})", with([](Expected& e) { e.sizeRefusedLogged = true; })},
    {"largest and smallest", R"({"init_cfg": {"width": 1, "height": 16384}})",
     with([](Expected& e) { e.width = 16384, e.height = 1; })},
    {"wrong-typed ports",
     R"({"init_cfg": {"consolePort": "7000", "debugPort": 7000.5, "uploadPort": 3000000000}})", {}},
    {"negative fractional port", R"({"init_cfg": {"consolePort": -3.5, "debugPort": null}})", {}},
    {"wrong-typed flags and texts",
     R"({"init_cfg": {"isWindowTop": "true", "isLandscape": null, "entry": ["a.js"], "name": {}}})", {}},
    {"init_cfg not an object", R"({"init_cfg": [1, 2], "simulator_screen_size": {"title": "A"}})", {}},
    {"root is an array", R"([{"init_cfg": {"width": 1280, "height": 720}}])", {}},
    {"root is a number", "42", {}},
    {"wrong-typed presets",
     R"({"simulator_screen_size": [5, "x", null, [1], {"title": 5, "width": 1, "height": 2},
        {"title": "W", "width": "1", "height": 2}, {"title": "F", "width": 1.5, "height": 2},
        {"title": "N", "width": -4, "height": 3}]})",
     with([](Expected& e) { e.presets = {"N:-4:3"}; })},
    {"deeply nested", nullptr, {}},  // text set below
};

std::vector<Case> allCases() {
  static const std::string deep = nested(200000, true);
  static const std::string deepOpen = nested(200000, false);
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  cases.back().json = deep.c_str();
  cases.push_back({"deeply nested and unterminated", deepOpen.c_str(),
                   with([](Expected& e) { e.parseFailureLogged = true; })});
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeConfigFile, ::testing::ValuesIn(allCases()), caseName);

class RuntimeConfigLife : public RuntimeConfigFile {};

TEST_F(RuntimeConfigLife, PresetIndexPastTheEndThrows) {
  RuntimeConfig* config = load(R"({"simulator_screen_size": [{"title": "A", "width": 1, "height": 2}]})");
  ASSERT_EQ(config->getScreenSizePresetCount(), 1u);
  try {
    config->getScreenSizePreset(1);
    FAIL() << "no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "invalid vector<T> subscript");
  }
}

TEST_F(RuntimeConfigLife, LoadsOnceAndAgainAfterDestroy) {
  RuntimeConfig* config = load(R"({"init_cfg": {"name": "first"}})");
  dir.write("config.json", R"({"init_cfg": {"name": "second"}})");
  EXPECT_EQ(RuntimeConfig::getInstance(), config);
  EXPECT_EQ(config->getViewName(), "first");  // no reload while the instance lives
  EXPECT_TRUE(config->getDocument().IsObject());
  RuntimeConfig::destroyInstance();
  EXPECT_EQ(RuntimeConfig::getInstance()->getViewName(), "second");
}

TEST_F(RuntimeConfigLife, FoundThroughTheSearchPaths) {
  dir.write("res/config.json", R"({"init_cfg": {"entry": "res.js"}})");
  RuntimeConfig::destroyInstance();
  engine2d::FileUtils::destroyInstance();
  auto files = engine2d::FileUtils::getInstance();
  files->setDefaultResourceRootPath(dir.path());
  files->setSearchPaths({"res"});
  EXPECT_EQ(RuntimeConfig::getInstance()->getEntryScript(), "res.js");
}

}  // namespace
