// The runtime's search-path natives over the file-utilities class of the engine bindings, after
// the core registration has defined its own (permanent) search-path functions on it.
#include <gtest/gtest.h>

#include <string>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "Classes/runtime/FileServer.h"
#include "Classes/runtime/Runtime.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "bindings/jsb_engine2d_core.h"
#include "bindings/jsb_engine2d_renderer.h"
#include "engine/FileUtils.h"
#include "manual/ScriptingCore.h"
#include "manual/core/jsb_core_manual.h"
#include "platform/base_tempdir.h"
#include "runtime/runtime_eval_test_support.h"

namespace {

// A throw shows as its message, which no expected value matches.
std::string eval(const std::string& source) { return evalInHost(source); }

TEST(RuntimeFileUtilsOverTheEngineClass, TheRuntimesNativesWinAndKeepTheCoreAttributes) {
  TempDir game;
  engine2d::FileUtils* files = engine2d::FileUtils::getInstance();
  files->setDefaultResourceRootPath(game.path());
  files->setWritablePath(game.path() + "/writable/");
  files->setSearchPaths({});
  RuntimeConfig::destroyInstance();
  setProjectFolder(game.path() + "/project/");
  jsb::useDrawingClasses();
  ScriptingCore* core = ScriptingCore::getInstance();
  core->addRegistrationCallback(register_all_engine2d);
  core->addRegistrationCallback(jsb_register_core_manual);
  core->addRegistrationCallback(registerRuntimeFileUtils);
  core->startScriptRuntime();
  const std::string upload = FileServer::instance()->writePath();

  // Still permanent and not enumerable, as the core registration made them, but the runtime's:
  // a relative path gains the upload and project copies, uploaded files first.
  EXPECT_EQ(eval("var d = Object.getOwnPropertyDescriptor(cc.FileUtils.prototype, 'setSearchPaths');"
                 "[d.enumerable, d.configurable, d.writable].join()"),
            "false,false,true");
  EXPECT_EQ(eval("var fu = cc.FileUtils.getInstance(); fu.setSearchPaths(['res']); fu.getSearchPaths().slice(0, 3).join('|')"),
            game.path() + "/res/|" + game.path() + "/project/res/|" + upload + "res/");
  EXPECT_EQ(eval("fu.addSearchPath('img', true); fu.getSearchPaths().slice(0, 2).join('|')"),
            upload + "img/|" + game.path() + "/project/img/");

  core->shutdownScriptRuntime();
  FileServer::releaseInstance();
  RuntimeConfig::destroyInstance();
  files->setSearchPaths({});
}

}  // namespace
