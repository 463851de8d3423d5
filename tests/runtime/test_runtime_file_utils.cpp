// The file-utilities script class as the development runtime registers it when the engine
// bindings have not: `cc.FileUtils`, its one object `jsb.fileUtils`, and the runtime's
// search-path natives on its prototype, all used from script through the real host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "Classes/runtime/FileServer.h"
#include "Classes/runtime/Runtime.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "engine/FileUtils.h"
#include "manual/ScriptingCore.h"
#include "platform/base_tempdir.h"
#include "runtime/runtime_eval_test_support.h"

namespace {

// A fixture that runs a script runtime with only the runtime's file-utilities registration, over a
// temporary game folder holding a config and res/card.png.
class RuntimeFileUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    game.write("config.json", "{\"init_cfg\":{\"entry\":\"main.js\"}}");
    game.write("res/card.png", "not really a picture");
    // FileUtils is one shared instance, so every path set here outlives the test unless TearDown
    // resets it.
    files = engine2d::FileUtils::getInstance();
    files->setDefaultResourceRootPath(game.path());
    files->setWritablePath(game.path() + "/writable/");
    files->setSearchPaths({});
    RuntimeConfig::destroyInstance();
    setProjectFolder(game.path() + "/project/");
    ScriptingCore* core = ScriptingCore::getInstance();
    // The registration callback is added before startScriptRuntime, so cc.FileUtils exists when
    // the first script runs.
    core->addRegistrationCallback(registerRuntimeFileUtils);
    core->startScriptRuntime();
    // The upload folder is read only after the runtime has started; it is the prefix of every
    // upload copy expected below.
    upload = FileServer::instance()->writePath();
  }
  // TearDown stops the script runtime first, then drops the file server and config, and empties
  // the shared search paths for the next test.
  void TearDown() override {
    ScriptingCore::getInstance()->shutdownScriptRuntime();
    FileServer::releaseInstance();
    RuntimeConfig::destroyInstance();
    files->setSearchPaths({});
  }
  // A throw comes back as its message, which is what the error rows compare against.
  std::string eval(const std::string& source) { return evalInHost(source); }

  TempDir game;
  engine2d::FileUtils* files = nullptr;
  // Given the writes below, this is the game's writable/debugruntime/ folder.
  std::string upload;
};

TEST_F(RuntimeFileUtils, ScriptsReachTheFileUtilitiesAndTheRuntimeSearchPaths) {
  // One object, reached both ways, of a class scripts cannot construct.
  EXPECT_EQ(eval("[typeof cc.FileUtils, jsb.fileUtils instanceof cc.FileUtils,"
                 " cc.FileUtils.getInstance() === jsb.fileUtils].join()"),
            "function,true,true");
  // Because scripts cannot construct the class, jsb.fileUtils and getInstance are the only ways to
  // reach the object.
  EXPECT_EQ(eval("try { new cc.FileUtils(); 'made' } catch (e) { e.message }"), "Illegal constructor");

  // The runtime's natives replace the engine's: a relative path gains the upload folder's and the
  // project folder's copies, uploaded files first.
  EXPECT_EQ(eval("jsb.fileUtils.addSearchPath('res', true); jsb.fileUtils.getSearchPaths().slice(0, 2).join('|')"),
            upload + "res/|" + game.path() + "/project/res/");
  // So an upload of the same name wins over the game's own file.
  game.write("project/res/card.png", "the project's");
  // Only the project copy exists so far, so the lookup falls through to the project folder's res.
  EXPECT_EQ(eval("jsb.fileUtils.fullPathForFilename('card.png')"), game.path() + "/project/res/card.png");
  game.write("writable/debugruntime/res/card.png", "uploaded");
  // The earlier lookup of card.png is cached; without the purge, the new upload copy would not be
  // found.
  files->purgeCachedEntries();
  EXPECT_EQ(eval("jsb.fileUtils.fullPathForFilename('card.png')"), upload + "res/card.png");
  // For set, the order differs from add: the given paths come first, with 'res' made absolute
  // under the resource root, then the project copy, then the upload copy.
  EXPECT_EQ(eval("jsb.fileUtils.setSearchPaths(['res', '/abs/']); jsb.fileUtils.getSearchPaths().slice(0, 4).join('|')"),
            game.path() + "/res/|/abs/|" + game.path() + "/project/res/|" + upload + "res/");
  // Set paths keep the given ones first.
  files->purgeCachedEntries();
  // card.png is now found under the game's own res folder, written in SetUp; none.png exists
  // nowhere.
  EXPECT_EQ(eval("[jsb.fileUtils.isFileExist('card.png'), jsb.fileUtils.isFileExist('none.png')].join()"),
            "true,false");
  // The game's copy now wins over both the project and upload copies, because set puts the given
  // paths first.
  EXPECT_EQ(eval("jsb.fileUtils.fullPathForFilename('card.png')"), game.path() + "/res/card.png");
  EXPECT_EQ(eval("jsb.fileUtils.getWritablePath()"), game.path() + "/writable/");
}

// Every wrong call must throw the binding's message, and none may change the engine's search
// paths.
TEST_F(RuntimeFileUtils, WrongCallsRaiseTheBindingErrors) {
  struct Row {
    const char* call;
    const char* message;
  } rows[] = {
      {"jsb.fileUtils.getSearchPaths(1)", "wrong number of arguments: 1, was expecting 0"},
      {"jsb.fileUtils.isFileExist()", "wrong number of arguments: 0, was expecting 1"},
      {"jsb.fileUtils.fullPathForFilename.call({}, 'a')", "Invalid Native Object"},
      {"cc.FileUtils.prototype.getSearchPaths()", "Invalid Native Object"},
      {"jsb.fileUtils.addSearchPath.call(cc.FileUtils.prototype, 'a')",
       "engine2d_FileUtils_addSearchPath : Invalid Native Object"},
      {"jsb.fileUtils.addSearchPath('a', true, 3)",
       "engine2d_FileUtils_addSearchPath : wrong number of arguments: 3, was expecting 1"},
      {"jsb.fileUtils.setSearchPaths('notalist')", "js_engine2d_FileUtils_setSearchPaths : Error processing arguments"},
  };
  const std::vector<std::string> before = files->getSearchPaths();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_EQ(eval(std::string("try { ") + row.call + "; 'no error' } catch (e) { e.message }"), row.message);
  }
  EXPECT_EQ(files->getSearchPaths(), before);
}

// After a shutdown, the callback is added again before the restart. Without the front flag,
// addSearchPath appends, so the last two entries are the upload copy and then the project copy.
TEST_F(RuntimeFileUtils, ARestartedRuntimeRegistersTheClassAgain) {
  ScriptingCore* core = ScriptingCore::getInstance();
  core->shutdownScriptRuntime();
  core->addRegistrationCallback(registerRuntimeFileUtils);
  core->startScriptRuntime();
  EXPECT_EQ(eval("jsb.fileUtils.addSearchPath('img'); jsb.fileUtils.getSearchPaths().slice(-2).join('|')"),
            upload + "img/|" + game.path() + "/project/img/");
}

}  // namespace
