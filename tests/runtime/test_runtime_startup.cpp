/*
 * Tests the debug runtime's start-up pieces. The wait-for-debugger screen is covered through pure
 * layout functions: node roles, z orders, positions and textures in landscape and portrait, plus
 * the shine steps, status text and play-button hit test. The helpers that turn one search path
 * into its upload and project copies are tested directly. setupRuntime and shutdownRuntime are
 * tested with their loopback listeners and entry script. Before each test the RuntimeStartup
 * fixture writes a config naming two free ports and a main.js; each test starts and stops the
 * script runtime itself, and TearDown always shuts the runtime down and drops RuntimeConfig.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "Classes/runtime/ConnectWaitLayer.h"
#include "Classes/runtime/ConsoleCommand.h"
#include "Classes/runtime/FileServer.h"
#include "Classes/runtime/Runtime.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "Classes/runtime/RuntimeConsole.h"
#include "bindings/jsb_class_registry.h"
#include "engine/FileUtils.h"
#include "manual/ScriptingCore.h"
#include "manual/js_proxies.h"
#include "platform/base_tempdir.h"
#include "runtime/runtime_eval_test_support.h"
#include "runtime/listen_test_support.h"

namespace {

using engine2d::Rect;
using engine2d::Vec2;

// One expected wait-screen node, compared field by field against the layout's node at the same
// index.
struct NodeRow {
  const char* role;
  const char* text;
  int z;
  float x, y;
};

// The size check is an ASSERT so that indexing both vectors by i below stays in range; the trace
// names the role of any row that fails.
void expectLayout(const WaitScreenLayout& layout, const std::vector<NodeRow>& rows) {
  ASSERT_EQ(layout.nodes.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const WaitScreenNode& node = layout.nodes[i];
    SCOPED_TRACE(rows[i].role);
    EXPECT_EQ(node.role, rows[i].role);
    EXPECT_EQ(node.text, rows[i].text);
    EXPECT_EQ(node.zOrder, rows[i].z);
    EXPECT_FLOAT_EQ(node.position.x, rows[i].x);
    EXPECT_FLOAT_EQ(node.position.y, rows[i].y);
  }
}

// Positions follow the visible rectangle: landscape centres the background at 1280/2, 800/2 = 640,
// 400, and the version label sits at 1280 minus the width cut to 180, which is 1100.
TEST(WaitScreen, LandscapeAndPortraitLayouts) {
  // Landscape on an exact-fit 1280 x 800 design: the visible area is the design area.
  WaitScreenLayout landscape = connectWaitLayout(true, Rect(0, 0, 1280, 800), "192.168.1.20", 180.7f);
  EXPECT_EQ(landscape.designSize, engine2d::Size(1280, 800));
  EXPECT_EQ(landscape.policy, engine2d::ResolutionPolicy::EXACT_FIT);
  expectLayout(landscape, {
                              {"background", "", 9000, 640, 400},
                              {"ip", "IP: 192.168.1.20", 9001, 72, 600},
                              {"version", "runtimeVersion:1.6 \nengineVersion:Engine2D v3.6.1", 9002, 1100, 0},
                              {"status", "waiting for debugger to connect ...", 9003, 72, 528},
                              {"shine", "", 9998, 902, 400},
                              {"play", "", 9999, 902, 400},
                          });
  // Portrait, fixed height, with a visible area that starts off the origin.
  WaitScreenLayout portrait = connectWaitLayout(false, Rect(10, 20, 700, 1280), "", 100.f);
  EXPECT_EQ(portrait.designSize, engine2d::Size(800, 1280));
  EXPECT_EQ(portrait.policy, engine2d::ResolutionPolicy::FIXED_HEIGHT);
  expectLayout(portrait, {
                             {"background", "", 9000, 360, 660},
                             {"ip", "IP: ", 9001, 82, 1100},
                             {"version", "runtimeVersion:1.6 \nengineVersion:Engine2D v3.6.1", 9002, 610, 20},
                             {"status", "waiting for debugger to connect ...", 9003, 82, 1028},
                             {"shine", "", 9998, 400, 500},
                             {"play", "", 9999, 400, 500},
                         });
  const WaitScreenNode& background = portrait.nodes[0];
  EXPECT_EQ(background.textureKey, "play_background");
  EXPECT_EQ(background.size, engine2d::Size(800, 1280));
  EXPECT_EQ(portrait.nodes[4].opacity, 0);
  EXPECT_EQ(portrait.nodes[4].textureKey, "shine");
  EXPECT_EQ(portrait.nodes[5].textureKey, "play_enable");
  EXPECT_EQ(portrait.nodes[5].size, engine2d::Size(452, 544));
  EXPECT_EQ(portrait.nodes[1].fontSize, 72);
  EXPECT_EQ(portrait.nodes[2].fontSize, 24);
  EXPECT_EQ(portrait.nodes[3].fontSize, 36);
  // The version label's right edge (its width cut to an integer) meets the visible right edge.
  EXPECT_FLOAT_EQ(portrait.nodes[2].position.x + 100.f, 710.f);

  // A 64-byte buffer bounds the IP line.
  WaitScreenLayout longIp = connectWaitLayout(true, Rect(0, 0, 1280, 800), std::string(100, '9'), 0);
  EXPECT_EQ(longIp.nodes[1].text.size(), 63u);
}

// The six shine steps are checked in order by opacity and duration. An empty new status keeps the
// current text, and any other text replaces it. The hit test counts both corners of the button as
// inside, and a point one unit outside on either axis as outside.
TEST(WaitScreen, ShineStatusAndHitTest) {
  const std::vector<ShineStep>& steps = shineSequence();
  const int opacities[] = {-1, 200, 255, 200, 0, -1};
  const float seconds[] = {0.4f, 0.8f, 0.8f, 0.8f, 0.8f, 0.4f};
  ASSERT_EQ(steps.size(), 6u);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].opacity, opacities[i]);
    EXPECT_FLOAT_EQ(steps[i].seconds, seconds[i]);
  }
  EXPECT_EQ(nextStatusText(kWaitStatusText, ""), kWaitStatusText);
  EXPECT_EQ(nextStatusText(kWaitStatusText, "src/app.js"), "src/app.js");
  EXPECT_EQ(nextStatusText("src/app.js", ""), "src/app.js");
  const engine2d::Size button(452, 544);
  EXPECT_TRUE(playButtonHit(Vec2(0, 0), button));
  EXPECT_TRUE(playButtonHit(Vec2(452, 544), button));
  EXPECT_FALSE(playButtonHit(Vec2(-1, 10), button));
  EXPECT_FALSE(playButtonHit(Vec2(10, 545), button));
}

// For add, a relative path yields the upload copy and then the project copy, and an absolute path
// yields none. For set, the given list comes first, then project copies and then upload copies of
// the relative entries only. These helpers return the joined paths without adding a trailing
// slash.
TEST(RuntimeSearchPaths, NativesAddUploadFolderThenProjectFolder) {
  EXPECT_EQ(runtimeSearchPathsForAdd("res", "/w/debugruntime/", "/p/"),
            (std::vector<std::string>{"/w/debugruntime/res", "/p/res"}));
  EXPECT_TRUE(runtimeSearchPathsForAdd("/abs/res", "/w/", "/p/").empty());
  EXPECT_EQ(runtimeSearchPathsForSet({"src", "/abs"}, "/w/", "/p/"),
            (std::vector<std::string>{"src", "/abs", "/p/src", "/w/src"}));
}

// The fixture puts both free ports into config.json; main.js sets entryRan so that running the
// entry script can be seen from script.
class RuntimeStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    consolePort = freePort();
    uploadPort = freePort();
    game.write("config.json", "{\"init_cfg\":{\"entry\":\"main.js\",\"consolePort\":" + std::to_string(consolePort) +
                                  ",\"uploadPort\":" + std::to_string(uploadPort) + "}}");
    game.write("main.js", "var entryRan = true;");
    // FileUtils is one shared instance, so its root, writable path and search paths are reset here
    // before setupRuntime reads them.
    files = engine2d::FileUtils::getInstance();
    files->setDefaultResourceRootPath(game.path());
    files->setWritablePath(game.path() + "/writable/");
    files->setSearchPaths({});
    RuntimeConfig::destroyInstance();
  }
  // TearDown runs even when a test has already shut the runtime down, so shutdownRuntime is then
  // called a second time.
  void TearDown() override {
    shutdownRuntime();
    RuntimeConfig::destroyInstance();
  }
  std::string eval(const std::string& source) { return evalInHost(source); }

  TempDir game;
  engine2d::FileUtils* files = nullptr;
  int consolePort = 0, uploadPort = 0;
};

// setupRuntime sets the search paths in a fixed order: the upload folder, then the project folder
// two levels above the executable's directory, then the resource root.
TEST_F(RuntimeStartup, SetupPutsUploadsFirstAndListensOnLoopback) {
  setupRuntime();
  const std::string upload = game.path() + "/writable/debugruntime/";
  const std::string project = executableDirectory() + "/../../";
  EXPECT_EQ(projectFolder(), project);
  std::vector<std::string> paths = files->getSearchPaths();
  ASSERT_GE(paths.size(), 3u);
  EXPECT_EQ(paths[0], upload);
  EXPECT_EQ(paths[1], project);
  EXPECT_EQ(paths[2], game.path() + "/");

  std::vector<int> ports;
  // Every listener of this process must be bound to loopback. Both port lists are sorted so the
  // comparison does not depend on the order in which listenersOf reports them.
  for (const TcpListener& listener : listenersOf(::getpid())) {
    EXPECT_EQ(listener.address, "127.0.0.1");
    ports.push_back(listener.port);
  }
  std::sort(ports.begin(), ports.end());
  std::vector<int> expected{consolePort, uploadPort};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ports, expected);

  // An uploaded main.js takes the place of the game's own.
  game.write("writable/debugruntime/main.js", "var entryRan = 'uploaded';");
  // setupRuntime does not start the script runtime here; once it runs, main.js resolves through
  // the search paths, where the upload folder is first.
  ScriptingCore::getInstance()->startScriptRuntime();
  EXPECT_TRUE(runEntryScript());
  EXPECT_EQ(eval("entryRan"), "uploaded");
  ScriptingCore::getInstance()->shutdownScriptRuntime();

  // After shutdown no listener of this process remains and the console command instance is gone.
  shutdownRuntime();
  EXPECT_TRUE(listenersOf(::getpid()).empty());
  EXPECT_EQ(ConsoleCommand::existingInstance(), nullptr);
}

// A minimal FileUtils class, bound to the engine's instance, is exposed as the global fu. The
// runtime's natives are then registered over it, so only they can produce the results below.
TEST_F(RuntimeStartup, SearchPathNativesReplaceTheFileUtilitiesFunctions) {
  setProjectFolder("/project/");
  ScriptingCore* core = ScriptingCore::getInstance();
  // This lambda runs during startScriptRuntime. A failed ASSERT in it returns from the lambda
  // only, not from the test.
  core->addRegistrationCallback([](JSContext* cx, JS::HandleObject global) {
    // The generated bindings' file-utilities class, as far as these natives need it.
    jsb::ClassSpec spec;
    spec.name = "FileUtils";
    JSTypeClass* typeClass = jsb::registerClass(cx, global, typeid(engine2d::FileUtils).name(), nullptr, spec);
    ASSERT_NE(typeClass, nullptr);
    JSProxyEntry* proxy = scripthost::makeBoundProxy(cx, engine2d::FileUtils::getInstance(), typeClass);
    ASSERT_NE(proxy, nullptr);
    JS::RootedValue value(cx, JS::ObjectValue(*proxy->obj));
    JS_SetProperty(cx, global, "fu", value);
  });
  core->addRegistrationCallback(registerRuntimeFileUtils);
  core->startScriptRuntime();
  const std::string upload = FileServer::instance()->writePath();

  // In front or behind, the upload folder's copy stands before the project folder's.
  EXPECT_EQ(eval("fu.addSearchPath('res', true); 'ok'"), "ok");
  std::vector<std::string> paths = files->getSearchPaths();
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0], upload + "res/");
  EXPECT_EQ(paths[1], "/project/res/");
  // Without the flag, both copies are appended at the end in the same order.
  EXPECT_EQ(eval("fu.addSearchPath('img'); 'ok'"), "ok");
  paths = files->getSearchPaths();
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[paths.size() - 2], upload + "img/");
  EXPECT_EQ(paths.back(), "/project/img/");
  // An absolute path adds no entry at all, so the count stays the same.
  EXPECT_EQ(eval("fu.addSearchPath('/abs/res'); 'ok'"), "ok");
  EXPECT_EQ(files->getSearchPaths().size(), paths.size());

  // The given paths come first, with 'src' made absolute under the resource root, followed by the
  // project copy and then the upload copy.
  EXPECT_EQ(eval("fu.setSearchPaths(['src', '/abs/']); 'ok'"), "ok");
  paths = files->getSearchPaths();
  ASSERT_GE(paths.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 4),
            (std::vector<std::string>{game.path() + "/src/", "/abs/", "/project/src/", upload + "src/"}));

  // Each error message begins with the name of the native that raised it.
  EXPECT_EQ(eval("fu.addSearchPath()"), "engine2d_FileUtils_addSearchPath : wrong number of arguments: 0, was expecting 1");
  EXPECT_EQ(eval("fu.setSearchPaths([], 1)"),
            "js_engine2d_FileUtils_setSearchPaths : wrong number of arguments: 2, was expecting 1");
  EXPECT_EQ(eval("fu.addSearchPath.call({}, 'x')"), "engine2d_FileUtils_addSearchPath : Invalid Native Object");
  EXPECT_EQ(eval("fu.setSearchPaths.call(5, [])"), "js_engine2d_FileUtils_setSearchPaths : Invalid Native Object");
  // Defined on this minimal class, the runtime's addSearchPath is enumerable but not configurable,
  // and declares one argument.
  EXPECT_EQ(eval("var d = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(fu), 'addSearchPath');"
                 "[d.enumerable, d.configurable, fu.addSearchPath.length].join()"),
            "true,false,1");
  core->shutdownScriptRuntime();
}

}  // namespace
