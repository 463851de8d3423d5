// `sys.localStorage` through the real host, on a SQLite file in a temporary folder.
#include <gtest/gtest.h>

#include <string>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/storage/LocalStorage.h"
#include "manual/host_test_support.h"
#include "manual/localstorage/js_bindings_system_functions.h"
#include "platform/base_tempdir.h"
#include "platform/storage_child.h"

namespace {

class LocalStorageScriptTest : public HostTest {
 protected:
  void SetUp() override {
    savedWritable = engine2d::FileUtils::getInstance()->getWritablePath();
    const char* shared = storagetest::childSetting("CC_STORAGE_DIR");
    engine2d::FileUtils::getInstance()->setWritablePath(shared ? shared : dir.path());
    HostTest::SetUp();
    registerStorage();
  }
  void TearDown() override {
    HostTest::TearDown();
    EXPECT_FALSE(engine2d::localStorageIsOpen());  // the shutdown closed the store
    engine2d::FileUtils::getInstance()->setWritablePath(savedWritable);
  }
  void registerStorage() {
    JS::RootedObject global(cx, core->getGlobalObject());
    jsb_register_localstorage_manual(cx, global);
    ASSERT_FALSE(JS_IsExceptionPending(cx));
  }
  // Shuts the runtime down and starts it again, as a restart does.
  void restart() {
    realm.reset();
    core->shutdownScriptRuntime();
    EXPECT_FALSE(engine2d::localStorageIsOpen());
    core->startScriptRuntime();
    cx = core->getContext();
    realm.emplace(cx, core->getGlobalObject());
    registerStorage();
  }
  // JSON of the value, or "throws: <message>".
  std::string run(const std::string& source) {
    const std::string wrapped = "(function(){ try { return JSON.stringify((function(){ return " + source +
                                "; })()); } catch (e) { return 'throws: ' + e.message; } })()";
    return evalString(wrapped.c_str());
  }

  TempDir dir;
  std::string savedWritable;
};

}  // namespace

TEST_F(LocalStorageScriptTest, ValuesRoundTripAcrossARestartOfTheContext) {
  struct Case {
    const char* set;       // script that stores
    const char* get;       // script that reads back
    const char* expected;  // JSON of the value read
  } cases[] = {
      {"sys.localStorage.setItem('k', 'v')", "sys.localStorage.getItem('k')", "\"v\""},
      {"sys.localStorage.setItem('it\\'s \"q\"', '%s%n')", "sys.localStorage.getItem('it\\'s \"q\"')", "\"%s%n\""},
      {"sys.localStorage.setItem('\\u4e2d\\u{1F0A1}', '\\u00e9')", "sys.localStorage.getItem('\\u4e2d\\u{1F0A1}')",
       "\"é\""},
      // Numbers are stored as their text.
      {"sys.localStorage.setItem(7, 1.5)", "sys.localStorage.getItem('7')", "\"1.5\""},
      {"sys.localStorage.setItem('n', 42)", "typeof sys.localStorage.getItem('n')", "\"string\""},
      // Zero characters are part of keys and values.
      {"sys.localStorage.setItem('z\\0tail', 'x\\0y')", "sys.localStorage.getItem('z\\0tail') === 'x\\0y' && sys.localStorage.getItem('z')", "null"},
      {"sys.localStorage.setItem('gone', 'x'), sys.localStorage.removeItem('gone')",
       "sys.localStorage.getItem('gone')", "null"},
      {"undefined", "sys.localStorage.getItem('never set')", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.set), run("undefined")) << c.set;
  restart();
  for (const Case& c : cases) EXPECT_EQ(run(c.get), c.expected) << c.get;
  EXPECT_EQ(run("sys.localStorage.clear()"), run("undefined"));
  EXPECT_EQ(run("sys.localStorage.getItem('k')"), "null");
}

TEST_F(LocalStorageScriptTest, WrongArgumentsFailAndStoreNothing) {
  engine2d::LogCapture log;
  struct Case {
    const char* source;
    const char* expected;
    const char* function;  // named in the error line
  } cases[] = {
      {"sys.localStorage.setItem('b', true)", "throws: Error processing arguments", "JSB_localStorageSetItem"},
      {"sys.localStorage.setItem(null, 'v')", "throws: Error processing arguments", "JSB_localStorageSetItem"},
      {"sys.localStorage.getItem({})", "throws: Error processing arguments", "JSB_localStorageGetItem"},
      {"sys.localStorage.removeItem(undefined)", "throws: Error processing arguments", "JSB_localStorageRemoveItem"},
      {"sys.localStorage.getItem('a', 'b')", "throws: Invalid number of arguments", "JSB_localStorageGetItem"},
      {"sys.localStorage.setItem('a')", "throws: Invalid number of arguments", "JSB_localStorageSetItem"},
      {"sys.localStorage.removeItem()", "throws: Invalid number of arguments", "JSB_localStorageRemoveItem"},
      {"sys.localStorage.clear(1)", "throws: Invalid number of arguments", "JSB_localStorageClear"},
  };
  for (const Case& c : cases) {
    const unsigned long long before = scripthost::lastBindingError().serial;
    EXPECT_EQ(run(c.source), c.expected) << c.source;
    if (scripthost::lastBindingError().serial != before) {
      EXPECT_EQ(scripthost::lastBindingError().function, c.function) << c.source;
    }
  }
  EXPECT_EQ(log.count(), 0u) << log.text();  // the script has each error: nothing is printed
  EXPECT_EQ(run("sys.localStorage.getItem('b')"), "null");
  EXPECT_EQ(run("sys.localStorage.getItem('null')"), "null");
}

// The store keeps UTF-8: a key or value with a lone surrogate has no form there and is refused,
// so no two keys share a row and nothing reads back changed.
TEST_F(LocalStorageScriptTest, TextThatIsNotValidUnicodeIsRefused) {
  engine2d::LogCapture log;
  ASSERT_EQ(run("sys.localStorage.setItem('\\uFFFD', 'replacement row')"), run("undefined"));
  const std::string badKey = "throws: Error processing arguments: the key is not valid Unicode";
  const std::string badValue = "throws: Error processing arguments: the value is not valid Unicode";
  struct Case {
    const char* source;
    std::string expected;
  } cases[] = {
      {"sys.localStorage.setItem('\\uD800', 'v')", badKey},
      {"sys.localStorage.setItem('a\\uDC00b', 'v')", badKey},
      {"sys.localStorage.setItem('\\uDC00\\uD800', 'v')", badKey},  // a pair the wrong way round
      {"sys.localStorage.setItem('k', 'x\\uD83D')", badValue},       // cut after a high half
      {"sys.localStorage.setItem('\\uD800', true)", badKey},
      {"sys.localStorage.getItem('\\uD800')", badKey},
      {"sys.localStorage.getItem('\\uDFFF' + 'x'.repeat(40))", badKey},  // a rope
      {"sys.localStorage.removeItem('\\uD800')", badKey},
      // Whole pairs and other text are kept as they are.
      {"sys.localStorage.setItem('\\uD83C\\uDCA1', '\\uD83D\\uDE00'),"
       " sys.localStorage.getItem('\\u{1F0A1}') === '\\u{1F600}'", "true"},
      {"sys.localStorage.setItem('\\u4e2d', '\\uFFFD\\u00e9'), sys.localStorage.getItem('\\u4e2d')",
       "\"\uFFFD\u00e9\""},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
  EXPECT_EQ(scripthost::lastBindingError().function, "JSB_localStorageRemoveItem");
  EXPECT_EQ(run("sys.localStorage.getItem('\\uFFFD')"), "\"replacement row\"");  // no refused write landed on it
  EXPECT_EQ(run("sys.localStorage.getItem('k')"), "null");
}

TEST_F(LocalStorageScriptTest, RegistrationReplacesAScriptsOwnSysAndDefinesFixedFunctions) {
  evalValue("var sys = {mine: 1};");
  registerStorage();
  EXPECT_EQ(run("sys.mine"), run("undefined"));
  EXPECT_EQ(run("[sys.localStorage.getItem.length, sys.localStorage.setItem.length, "
                "sys.localStorage.removeItem.length, sys.localStorage.clear.length]"),
            "[1,2,1,0]");
  EXPECT_EQ(run("(function(){ var d = Object.getOwnPropertyDescriptor(sys.localStorage, 'setItem');"
                " return [d.enumerable, d.writable, d.configurable]; })()"),
            "[true,false,false]");
}

// The second process of the test below: writes through its own host, then ends. Suites named
// *Child are started only by their parent test, never listed on their own.
class LocalStorageScriptChild : public LocalStorageScriptTest {};
TEST_F(LocalStorageScriptChild, Writes) {
  if (!storagetest::childSetting("CC_STORAGE_DIR")) GTEST_SKIP() << "run by DataSurvivesAReopenOfTheProcess";
  EXPECT_EQ(run("sys.localStorage.setItem('from child', 'kept')"), run("undefined"));
  EXPECT_EQ(run("sys.localStorage.getItem('from parent')"), "\"seen\"");
}

TEST_F(LocalStorageScriptTest, DataSurvivesAReopenOfTheProcess) {
  EXPECT_EQ(run("sys.localStorage.setItem('from parent', 'seen')"), run("undefined"));
  pid_t child = storagetest::spawnSelf("LocalStorageScriptChild.Writes", {"CC_STORAGE_DIR=" + dir.path()});
  EXPECT_EQ(storagetest::waitChild(child), 0);
  EXPECT_EQ(run("sys.localStorage.getItem('from child')"), "\"kept\"");
}
