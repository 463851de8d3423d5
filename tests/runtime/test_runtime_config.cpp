/*
 * Checks how RuntimeConfig reads config.json through the engine's file utilities. Each
 * parameterized case writes its text into a fresh folder, recreates both singletons, and compares
 * every getter, the standard-error lines and the engine log with an Expected record. Expected's
 * defaults are the values the client keeps when no file exists. The cases cover valid settings,
 * bad values that keep their defaults with one warning each, unknown keys with a suggested key,
 * parse errors with line and column, and texts built at run time because they are too long or too
 * deep to write inline. Separate tests cover an out-of-range preset index, loading once per
 * instance, a folder named config.json, and the search paths.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Classes/runtime/RuntimeConfig.h"
#include "common/TextLines.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "platform/base_tempdir.h"

namespace {

// Holds the values the client keeps when config.json is absent, as the no file case expects; each
// row changes only the fields it needs.
struct Expected {
  float width = 960, height = 640;
  std::string name = "quelim", entry = "main.js";
  bool landscape = true, windowTop = false;
  int consolePort = 6050, uploadPort = 6060, debugPort = 5086;
  std::vector<std::string> presets;  // "title:width:height" in file order
  // Standard error, line by line: "W:" stands for "cardclient: config warning: PATH: ", "E:" for
  // "cardclient: config error: PATH", "; 960x640" for "; the window stays 960x640" and a final
  // "%" for " (every setting keeps its default)".
  std::vector<std::string> errors;
  // The engine log: only a file that does not parse is logged there, as "read json file PATH
  // failed because of WHY"; WHY stands here.
  std::string parseLog;
};

// Lets a table row start from the defaults and change a few fields in a captureless lambda, which
// converts to this function pointer.
Expected with(void (*change)(Expected&)) {
  Expected e;
  change(e);
  return e;
}

// json is a raw pointer, so any text built at run time must outlive the whole test run; allCases
// keeps those texts in statics.
struct Case {
  const char* label;
  const char* json;  // null: no config.json at all
  Expected expected;
};

// Parameters print as their label (the deep texts are far too long to show).
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

// Opens init_cfg with depth brackets; when closed is true it also closes them and the outer
// object. With a depth of 200000, the open form is 13 characters of prefix followed by 200000
// brackets.
std::string nested(int depth, bool closed) {
  std::string text = "{\"init_cfg\": " + std::string(depth, '[');
  if (closed) text += std::string(depth, ']') + "}";
  return text;
}

class RuntimeConfigFile : public ::testing::TestWithParam<Case> {
 protected:
  // Both singletons are destroyed so that no later test sees this test's root folder or its loaded
  // config.
  void TearDown() override {
    RuntimeConfig::destroyInstance();
    engine2d::FileUtils::destroyInstance();
  }

  // Points the file utilities at a fresh folder holding `json` as config.json and loads it.
  RuntimeConfig* load(const char* json) {
    // Both singletons are dropped before the root is set, so the new root applies and getInstance
    // reads the file anew.
    RuntimeConfig::destroyInstance();
    engine2d::FileUtils::destroyInstance();
    engine2d::FileUtils::getInstance()->setDefaultResourceRootPath(dir.path());
    // path is set only when a file is written; the W: and E: expansions use it.
    if (json) path = dir.write("config.json", json);
    return RuntimeConfig::getInstance();
  }

  TempDir dir;
  std::string path;
};

TEST_P(RuntimeConfigFile, ReadsWhatIsValidAndKeepsDefaultsForTheRest) {
  const Case& c = GetParam();
  // The log capture starts before loading, so a parse failure logged during getInstance is
  // counted.
  engine2d::LogCapture log;
  // Standard error is captured only around the load, so every compared line comes from reading the
  // file.
  testing::internal::CaptureStderr();
  RuntimeConfig* config = load(c.json);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::vector<std::string> errorLines = testtext::linesOf(err);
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
  // Flattens the presets to title:width:height strings in index order so the whole list is
  // compared at once.
  for (unsigned i = 0; i < config->getScreenSizePresetCount(); ++i) {
    ScreenSizePreset p = config->getScreenSizePreset(i);
    presets.push_back(p.title + ":" + std::to_string(p.width) + ":" + std::to_string(p.height));
  }
  EXPECT_EQ(presets, e.presets);

  std::vector<std::string> expectedErrors;
  // Expands the shorthand. For example, "E::1:2: Invalid value.%" becomes "cardclient: config
  // error: " + path + ":1:2: Invalid value. (every setting keeps its default)". E: adds no
  // separator, so every E: line supplies its own colon.
  for (std::string line : e.errors) {
    if (line.rfind("W:", 0) == 0) line.replace(0, 2, "cardclient: config warning: " + path + ": ");
    if (line.rfind("E:", 0) == 0) line.replace(0, 2, "cardclient: config error: " + path);
    const std::size_t size = line.find("; 960x640");
    if (size != std::string::npos) line.replace(size, 9, "; the window stays 960x640");
    if (!line.empty() && line.back() == '%') line.replace(line.size() - 1, 1, " (every setting keeps its default)");
    expectedErrors.push_back(line);
  }
  EXPECT_EQ(errorLines, expectedErrors);
  // Only a file that fails to parse reaches the engine log; every other case must leave it empty.
  if (e.parseLog.empty()) {
    EXPECT_EQ(log.count(), 0u) << log.text();
  } else {
    EXPECT_EQ(log.count(), 1u) << log.text();
    EXPECT_TRUE(log.contains("read json file " + path + " failed because of " + e.parseLog)) << log.text();
  }
}

// Row order matters: allCases fills in the last row, deeply nested, by position. With isLandscape
// true, the longer side becomes the width, so 640x960 reads back as 960x640 and 1x16384 as
// 16384x1.
const Case kCases[] = {
    {"no file", nullptr, {}},
    {"empty file", "", with([](Expected& e) { e.errors = {"E:: the file is empty%"}; })},
    {"all fields", R"({"init_cfg": {"width": 1280, "height": 720, "name": "Game", "entry": "src/app.js",
        "isLandscape": false, "isWindowTop": true, "consolePort": 7001, "uploadPort": 7002,
        "debugPort": 7003}})",
     with([](Expected& e) {
       // Every init_cfg key is known and valid here, so no warning appears and all values apply.
       e.width = 1280, e.height = 720, e.name = "Game", e.entry = "src/app.js", e.landscape = false,
       e.windowTop = true, e.consolePort = 7001, e.uploadPort = 7002, e.debugPort = 7003;
     })},
    {"portrait size is swapped", R"({"init_cfg": {"width": 640, "height": 960}})", {}},
    {"square size", R"({"init_cfg": {"width": 500, "height": 500}})",
     with([](Expected& e) { e.width = 500, e.height = 500; })},
    {"width alone", R"({"init_cfg": {"width": 1280}})",
     with([](Expected& e) {
       // Width and height are taken together or not at all, so a lone width warns and the window
       // keeps 960x640.
       e.errors = {"W:init_cfg.width ignored: the size needs init_cfg.height as well; 960x640"};
     })},
    {"ports below 1", R"({"init_cfg": {"consolePort": 0, "debugPort": -5, "uploadPort": 7000}})",
     with([](Expected& e) {
       // Each port outside 1..65535 warns on its own, while the valid uploadPort still applies.
       e.uploadPort = 7000;
       e.errors = {"W:init_cfg.consolePort ignored: 0 is outside 1..65535; the port stays 6050",
                   "W:init_cfg.debugPort ignored: -5 is outside 1..65535; the port stays 5086"};
     })},
    // 70000 would wrap to port 4464.
    {"ports above 65535", R"({"init_cfg": {"consolePort": 70000, "debugPort": 65536, "uploadPort": 65535}})",
     with([](Expected& e) {
       // 65536 is one past the largest port, and 65535 itself is accepted.
       e.uploadPort = 65535;
       e.errors = {"W:init_cfg.consolePort ignored: 70000 is outside 1..65535; the port stays 6050",
                   "W:init_cfg.debugPort ignored: 65536 is outside 1..65535; the port stays 5086"};
     })},
    {"ports at the bounds", R"({"init_cfg": {"consolePort": 1, "debugPort": 65535}})",
     with([](Expected& e) { e.consolePort = 1, e.debugPort = 65535; })},
    {"landscape 1 is no boolean", R"({"init_cfg": {"isLandscape": 1}})",
     with([](Expected& e) {
       // Flags accept only JSON booleans, so 1 is refused rather than read as true.
       e.errors = {"W:init_cfg.isLandscape ignored: true or false was expected, found 1; it stays true"};
     })},
    {"landscape false", R"({"init_cfg": {"isLandscape": false}})",
     with([](Expected& e) { e.landscape = false; })},
    {"numeric name", R"({"init_cfg": {"name": 5}})",
     with([](Expected& e) {
       // Text settings accept only JSON strings; the number 5 is not turned into "5".
       e.errors = {"W:init_cfg.name ignored: a string was expected, found 5; the window name stays \"quelim\""};
     })},
    {"presets skip one without title",
     R"({"simulator_screen_size": [{"title": "A", "width": 1, "height": 2},
        {"width": 3, "height": 4}, {"title": "C", "width": 600, "height": 900}]})",
     with([](Expected& e) {
       // A preset without a title is dropped, and the ones around it keep their order.
       e.presets = {"A:1:2", "C:600:900"};
       e.errors = {"W:simulator_screen_size[1] ignored: it has no title"};
     })},
    {"not json", "this is not json", with([](Expected& e) {
       // A parse error puts line and column after the path, and is the only kind of failure also
       // written to the engine log.
       e.errors = {"E::1:2: Invalid value.%"};
       e.parseLog = "Invalid value.";
     })},
    {"truncated", R"({"init_cfg": {"width": 1280, "name": "x")",
     with([](Expected& e) {
       // The text is 40 characters long and ends inside the object, so the error sits at column
       // 41, just past the end.
       e.errors = {"E::1:41: Missing a comma or '}' after an object member.%"};
       e.parseLog = "Missing a comma or '}' after an object member.";
     })},
    // Values of the wrong type keep their defaults.
    {"string width", R"({"init_cfg": {"width": "1280", "height": 720}})",
     with([](Expected& e) {
       // When one side of the size is refused, the other is ignored too, with a warning that names
       // the refused side.
       e.errors = {"W:init_cfg.width ignored: a whole number from 1 to 16384 was expected, found \"1280\"; 960x640",
                   "W:init_cfg.height ignored: init_cfg.width was ignored; 960x640"};
     })},
    {"fractional width", R"({"init_cfg": {"width": 1280.5, "height": 720}})",
     with([](Expected& e) {
       e.errors = {"W:init_cfg.width ignored: a whole number from 1 to 16384 was expected, found 1280.5; 960x640",
                   "W:init_cfg.height ignored: init_cfg.width was ignored; 960x640"};
     })},
    {"negative height", R"({"init_cfg": {"width": 1280, "height": -720}})",
     with([](Expected& e) {
       // The width line still comes first, even though height is the bad value.
       e.errors = {"W:init_cfg.width ignored: init_cfg.height was ignored; 960x640",
                   "W:init_cfg.height ignored: a whole number from 1 to 16384 was expected, found -720; 960x640"};
     })},
    {"width beyond 32 bits", R"({"init_cfg": {"width": 4294967296, "height": 720}})",
     with([](Expected& e) {
       // 4294967296 is 2^32, one past the 32-bit unsigned range, so it is reported as not a whole
       // number. The 2^31 and 2^32 - 1 rows below do fit, and fail the 1..16384 check instead.
       e.errors = {"W:init_cfg.width ignored: a whole number from 1 to 16384 was expected, found 4294967296; 960x640",
                   "W:init_cfg.height ignored: init_cfg.width was ignored; 960x640"};
     })},
    // Sizes outside 1..16384 would overflow the window library or the GL driver.
    {"width 2^31", R"({"init_cfg": {"width": 2147483648, "height": 720}})",
     with([](Expected& e) {
       e.errors = {"W:init_cfg.width ignored: 2147483648 is outside 1..16384; 960x640",
                   "W:init_cfg.height ignored: init_cfg.width was ignored; 960x640"};
     })},
    {"height 2^32 - 1", R"({"init_cfg": {"width": 1280, "height": 4294967295}})",
     with([](Expected& e) {
       // 4294967295 is the largest 32-bit unsigned value; it still reads as a number and then
       // fails the range check.
       e.errors = {"W:init_cfg.width ignored: init_cfg.height was ignored; 960x640",
                   "W:init_cfg.height ignored: 4294967295 is outside 1..16384; 960x640"};
     })},
    {"32767 square", R"({"init_cfg": {"width": 32767, "height": 32767}})",
     with([](Expected& e) {
       // Both sides fail the range check, so each reports its own value instead of naming the
       // other side.
       e.errors = {"W:init_cfg.width ignored: 32767 is outside 1..16384; 960x640",
                   "W:init_cfg.height ignored: 32767 is outside 1..16384; 960x640"};
     })},
    {"one past the largest", R"({"init_cfg": {"width": 16385, "height": 720}})",
     with([](Expected& e) {
       // 16385 is one past the largest side allowed.
       e.errors = {"W:init_cfg.width ignored: 16385 is outside 1..16384; 960x640",
                   "W:init_cfg.height ignored: init_cfg.width was ignored; 960x640"};
     })},
    {"zero height", R"({"init_cfg": {"width": 1280, "height": 0}})",
     with([](Expected& e) {
       // Zero reads as a whole number and fails the range check, whereas -720 above fails as not a
       // whole number.
       e.errors = {"W:init_cfg.width ignored: init_cfg.height was ignored; 960x640",
                   "W:init_cfg.height ignored: 0 is outside 1..16384; 960x640"};
     })},
    {"largest and smallest", R"({"init_cfg": {"width": 1, "height": 16384}})",
     with([](Expected& e) { e.width = 16384, e.height = 1; })},
    {"wrong-typed ports",
     R"({"init_cfg": {"consolePort": "7000", "debugPort": 7000.5, "uploadPort": 3000000000}})",
      with([](Expected& e) {
        // Ports are read within a signed 32-bit range. 3000000000 is above 2147483647, so it fails
        // as not a whole number, while 70000 fits and fails only the 1..65535 check.
        e.errors = {"W:init_cfg.consolePort ignored: a whole number was expected, found \"7000\"; the port stays 6050",
                    "W:init_cfg.debugPort ignored: a whole number was expected, found 7000.5; the port stays 5086",
                    "W:init_cfg.uploadPort ignored: a whole number was expected, found 3000000000; the port stays 6060"};
      })},
    {"negative fractional port", R"({"init_cfg": {"consolePort": -3.5, "debugPort": null}})",
     with([](Expected& e) {
       // null is refused as a wrong type, and the port keeps its default.
       e.errors = {"W:init_cfg.consolePort ignored: a whole number was expected, found -3.5; the port stays 6050",
                   "W:init_cfg.debugPort ignored: a whole number was expected, found null; the port stays 5086"};
     })},
    {"wrong-typed flags and texts",
     R"({"init_cfg": {"isWindowTop": "true", "isLandscape": null, "entry": ["a.js"], "name": {}}})",
     with([](Expected& e) {
       // Warnings follow the reader's fixed key order (name, isLandscape, entry, isWindowTop), not
       // the order of the keys in the file.
       e.errors = {"W:init_cfg.name ignored: a string was expected, found an object; the window name stays \"quelim\"",
                   "W:init_cfg.isLandscape ignored: true or false was expected, found null; it stays true",
                   "W:init_cfg.entry ignored: a string was expected, found an array; the entry script stays \"main.js\"",
                   "W:init_cfg.isWindowTop ignored: true or false was expected, found \"true\"; it stays false"};
     })},
    {"init_cfg not an object", R"({"init_cfg": [1, 2], "simulator_screen_size": {"title": "A"}})",
     with([](Expected& e) {
       // A wrong-typed section drops everything in it. The bad simulator_screen_size gets its own
       // warning and leaves the preset list empty.
       e.errors = {"W:init_cfg ignored: an object was expected, found an array; the window, the entry script and the ports keep their defaults",
                   "W:simulator_screen_size ignored: an array was expected, found an object"};
     })},
    {"root is an array", R"([{"init_cfg": {"width": 1280, "height": 720}}])",
     with([](Expected& e) {
       // A root that is not an object is an error, not a warning, and nothing inside it is read.
       e.errors = {"E:: an object was expected at the top, found an array%"};
     })},
    {"root is a number", "42",
     with([](Expected& e) {
       e.errors = {"E:: an object was expected at the top, found 42%"};
     })},
    {"wrong-typed presets",
     R"({"simulator_screen_size": [5, "x", null, [1], {"title": 5, "width": 1, "height": 2},
        {"title": "W", "width": "1", "height": 2}, {"title": "F", "width": 1.5, "height": 2},
        {"title": "N", "width": -4, "height": 3}]})",
     with([](Expected& e) {
       // N is the only entry that is an object with a string title and whole-number sizes, so it
       // alone is kept.
       e.presets = {"N:-4:3"};
       e.errors = {"W:simulator_screen_size[0] ignored: an object with title, width and height was expected, found 5",
                   "W:simulator_screen_size[1] ignored: an object with title, width and height was expected, found \"x\"",
                   "W:simulator_screen_size[2] ignored: an object with title, width and height was expected, found null",
                   "W:simulator_screen_size[3] ignored: an object with title, width and height was expected, found an array",
                   "W:simulator_screen_size[4] ignored: its title must be a string, found 5",
                   "W:simulator_screen_size[5] ignored: its width must be a whole number, found \"1\"",
                   "W:simulator_screen_size[6] ignored: its width must be a whole number, found 1.5"};
     })},
    // Keys the client does not know: one warning each, with the known key closest to it; the rest
    // still counts.
    {"misspelled keys",
     R"({"init_cgf": {"width": 800, "height": 600}, "init_cfg": {"entery": "a.js", "widht": 800, "name": "n",
        "IsLandscape": false}})",
     with([](Expected& e) {
       // init_cgf is unknown, so its width and height are never read, while name inside init_cfg
       // still applies. Key matching is case-sensitive, as IsLandscape shows.
       e.name = "n";
       e.errors = {"W:init_cgf ignored: unknown key; the closest known key is init_cfg",
                   "W:init_cfg.entery ignored: unknown key; the closest known key is init_cfg.entry",
                   "W:init_cfg.widht ignored: unknown key; the closest known key is init_cfg.width",
                   "W:init_cfg.IsLandscape ignored: unknown key; the closest known key is init_cfg.isLandscape"};
     })},
    {"settings outside their section",
     R"({"width": 800, "entry": "a.js", "simulator_screen_sise": [], "init_cfg": {"init_cfg": {}}})",
     with([](Expected& e) {
       // Known keys count only in their own section, so width and entry warn at the top level, and
       // an init_cfg nested inside init_cfg is unknown there.
       e.errors = {"W:width ignored: unknown key; the closest known key is init_cfg.width",
                   "W:entry ignored: unknown key; the closest known key is init_cfg.entry",
                   "W:simulator_screen_sise ignored: unknown key; the closest known key is simulator_screen_size",
                   "W:init_cfg.init_cfg ignored: unknown key; the closest known key is init_cfg.entry"};
     })},
    {"unknown key in a preset",
     R"({"simulator_screen_size": [{"title": "A", "width": 1, "height": 2, "heigth": 3}]})",
     with([](Expected& e) {
       // An unknown key inside a preset warns with the preset's index but does not drop the
       // preset.
       e.presets = {"A:1:2"};
       e.errors = {"W:simulator_screen_size[0].heigth ignored: unknown key; the closest known key is "
                   "simulator_screen_size[0].height"};
     })},
    // A key cannot start a line of its own; a long one is cut.
    {"keys with a line break and of 100000 bytes", nullptr,
     with([](Expected& e) {
       // The line break inside the key is printed as backslash and n, and the 100000 a's shrink to
       // 40 followed by three dots.
       e.errors = {"W:init_cfg.na\\nme ignored: unknown key; the closest known key is init_cfg.name",
                   "W:init_cfg." + std::string(40, 'a') + "... ignored: unknown key; the closest known key is "
                   "init_cfg.isLandscape"};
     })},  // text set below
    {"many unknown keys", nullptr,
     with([](Expected& e) {
       // The text has 25 unknown keys, x0 to x24. The first 20 warn one by one and the remaining 5
       // share one summary line.
       for (int i = 0; i < 20; ++i)
         e.errors.push_back("W:init_cfg.x" + std::to_string(i) +
                            " ignored: unknown key; the closest known key is init_cfg.name");
       e.errors.push_back("W:5 more unknown keys in init_cfg ignored");
     })},  // text set below
    // Columns count characters, not bytes; long texts are cut in the messages.
    {"error after wide characters", "{\"init_cfg\": {\"name\": \"\xe6\xb8\xb8\xe6\x88\x8f\" x}}",
     with([](Expected& e) {
       // The stray x is the 28th character; counting bytes would put it further right, because the
       // name holds multi-byte characters.
       e.errors = {"E::1:28: Missing a comma or '}' after an object member.%"};
       e.parseLog = "Missing a comma or '}' after an object member.";
     })},
    {"long text cut at a whole character",
     "{\"init_cfg\": {\"entry\": 1, \"name\": [], \"isWindowTop\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xe6\xb8\xb8" "bbbbbbbbbb\"}}",
     with([](Expected& e) {
       // The 37 a's are kept, and the cut falls before the multi-byte character that follows
       // rather than inside it.
       e.errors = {"W:init_cfg.name ignored: a string was expected, found an array; the window name stays \"quelim\"",
                   "W:init_cfg.entry ignored: a string was expected, found 1; the entry script stays \"main.js\"",
                   "W:init_cfg.isWindowTop ignored: true or false was expected, found \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...; it stays false"};
     })},
    {"deeply nested", nullptr, with([](Expected& e) { e.errors = {"W:init_cfg ignored: an object was expected, found an array; the window, the entry script and the ports keep their defaults"}; })},  // text set below
};

// Builds the run-time texts once, into statics, because each Case only points at its text and the
// parameters are used for the whole run.
std::vector<Case> allCases() {
  static const std::string deep = nested(200000, true);
  static const std::string deepOpen = nested(200000, false);
  static const std::string oddKeys =
      "{\"init_cfg\": {\"na\\nme\": 1, \"" + std::string(100000, 'a') + "\": 2}}";
  static const std::string manyKeys = [] {
    std::string text = "{\"init_cfg\": {";
    // Puts a comma before every key except the first, so the 25 keys form valid JSON.
    for (int i = 0; i < 25; ++i) text += (i ? ", \"x" : "\"x") + std::to_string(i) + "\": 0";
    return text + "}}";
  }();
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  for (Case& c : cases) {
    // Rows with a null json are filled in by label here, except deeply nested, which is filled in
    // by position below.
    if (std::string(c.label) == "keys with a line break and of 100000 bytes") c.json = oddKeys.c_str();
    if (std::string(c.label) == "many unknown keys") c.json = manyKeys.c_str();
  }
  cases.back().json = deep.c_str();
  // The text is 13 characters of prefix plus 200000 brackets, so the parser runs out of input at
  // column 200014.
  cases.push_back({"deeply nested and unterminated", deepOpen.c_str(),
                   with([](Expected& e) {
                     e.errors = {"E::1:200014: Invalid value.%"};
                     e.parseLog = "Invalid value.";
                   })});
  return cases;
}

// Test names may hold only letters, digits and underscores, so every other character of the label
// becomes an underscore.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeConfigFile, ::testing::ValuesIn(allCases()), caseName);

// Reuses the fixture's load and TearDown for plain tests that take no parameter.
class RuntimeConfigLife : public RuntimeConfigFile {};

TEST_F(RuntimeConfigLife, PresetIndexPastTheEndThrows) {
  RuntimeConfig* config = load(R"({"simulator_screen_size": [{"title": "A", "width": 1, "height": 2}]})");
  ASSERT_EQ(config->getScreenSizePresetCount(), 1u);
  try {
    // Index 1 is one past the only preset, so the call must throw std::out_of_range with exactly
    // this message.
    config->getScreenSizePreset(1);
    FAIL() << "no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "invalid vector<T> subscript");
  }
}

TEST_F(RuntimeConfigLife, LoadsOnceAndAgainAfterDestroy) {
  RuntimeConfig* config = load(R"({"init_cfg": {"name": "first"}})");
  // The file is rewritten while the first instance lives. getInstance keeps returning the cached
  // instance and its values until destroyInstance forces a new read.
  dir.write("config.json", R"({"init_cfg": {"name": "second"}})");
  EXPECT_EQ(RuntimeConfig::getInstance(), config);
  EXPECT_EQ(config->getViewName(), "first");  // no reload while the instance lives
  EXPECT_TRUE(config->getDocument().IsObject());
  RuntimeConfig::destroyInstance();
  EXPECT_EQ(RuntimeConfig::getInstance()->getViewName(), "second");
}

// The file utilities find regular files only; a folder of that name is said to be one.
TEST_F(RuntimeConfigLife, AFolderNamedConfigJsonIsReportedAndTheDefaultsStay) {
  // load(nullptr) writes no file, so the folder stays where config.json is looked for; getFilePath
  // then stays empty.
  ASSERT_EQ(::mkdir((dir / "config.json").c_str(), 0700), 0);
  testing::internal::CaptureStderr();
  RuntimeConfig* config = load(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cardclient: config error: " + (dir / "config.json") +
                ": a folder, not a file (every setting keeps its default)\n");
  EXPECT_EQ(config->getViewName(), "quelim");
  EXPECT_EQ(config->getFilePath(), "");
}

TEST_F(RuntimeConfigLife, FoundThroughTheSearchPaths) {
  // The file exists only under res/, so it is found once res is a search path, and getFilePath
  // reports the full path where it was found.
  dir.write("res/config.json", R"({"init_cfg": {"entry": "res.js"}})");
  RuntimeConfig::destroyInstance();
  engine2d::FileUtils::destroyInstance();
  // Both singletons are recreated so the new root and the search path apply before RuntimeConfig
  // loads.
  auto files = engine2d::FileUtils::getInstance();
  files->setDefaultResourceRootPath(dir.path());
  files->setSearchPaths({"res"});
  EXPECT_EQ(RuntimeConfig::getInstance()->getEntryScript(), "res.js");
  EXPECT_EQ(RuntimeConfig::getInstance()->getFilePath(), dir / "res/config.json");
}

}  // namespace
