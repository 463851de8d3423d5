#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <js/CallAndConstruct.h>
#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/SourceText.h>

#include "Classes/AppDelegate.h"
#include "Classes/AppRegistrations.h"
#include "Classes/runtime/RuntimeConfig.h"
#include "common/TextLines.h"
#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/ScriptEngine.h"
#include "engine/SimpleAudioEngine.h"
#include "manual/ScriptHost.h"
#include "manual/ScriptingCore.h"
#include "platform/base_tempdir.h"

namespace {

// The binding modules in the one order they may be registered in.
const char* const kModuleOrder[] = {
    "register_all_engine2d", "jsb_register_core_manual", "jsb_register_localstorage_manual",
    "register_all_engine2d_extension", "jsb_register_extension_manual", "jsb_register_chipmunk_manual",
    "jsb_register_opengl_manual", "register_all_engine2d_builder", "jsb_register_scenefile_manual",
    "register_all_engine2d_ui", "jsb_register_ui_manual", "register_all_engine2d_studio",
    "jsb_register_studio_manual", "register_all_engine2d_spine", "jsb_register_spine_manual",
    "jsb_register_xmlhttprequest_manual", "jsb_register_websocket_manual", "jsb_register_socketio_manual",
    "register_all_engine2d_3d", "jsb_register_3d_manual", "register_all_engine2d_3d_extension",
    "jsb_register_KWutil", "jsb_register_KWnet", "jsb_register_JSBUtil4GuanDan",
    "jsb_register_PvFishScript_AUTO", "jsb_register_PvSoundManager_AUTO",
};

// Evaluates in the running global and gives the result's string form ("<error>" on failure).
std::string evalText(const char* source) {
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  if (!cx || !core->getGlobalObject()) return "<no runtime>";
  JSAutoRealm realm(cx, core->getGlobalObject());
  JS::CompileOptions options(cx);
  options.setFileAndLine("probe", 1);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue v(cx);
  if (!text.init(cx, source, std::strlen(source), JS::SourceOwnership::Borrowed) ||
      !JS::Evaluate(cx, options, text, &v)) {
    JS_ClearPendingException(cx);
    return "<error>";
  }
  JS::RootedString s(cx, JS::ToString(cx, v));
  JS::UniqueChars chars = s ? JS_EncodeStringToUTF8(cx, s) : nullptr;
  return chars ? chars.get() : "<error>";
}

// Sounds go to a mixer that plays nowhere: probing the machine's sound systems (none on a test
// machine) once hung SDL's audio shutdown under the thread sanitizer, and no test here listens.
const bool kSilentMixer = ::setenv("SDL_AUDIODRIVER", "dummy", 1) == 0;

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each script records that it ran in the global `order`.
    dir.write("script/jsb_boot.js", "var order = ['boot'];");
    dir.write("main.js", "order.push('main');");
    engine2d::FileUtils::getInstance()->setSearchPaths({dir.path()});
  }
  void TearDown() override {
    delete app;
    engine2d::FileUtils::getInstance()->setSearchPaths({});
    // The next launch in this process opens its own window from its own configuration.
    engine2d::Director* director = engine2d::Director::getInstance();
    if (engine2d::GLView* view = director->getOpenGLView()) {
      view->end();
      director->setOpenGLView(nullptr);
    }
  }
  AppDelegate& launch() {
    if (!app) app = new AppDelegate();
    EXPECT_TRUE(app->launch());
    return *app;
  }
  TempDir dir;
  AppDelegate* app = nullptr;
};

TEST_F(Launch, RegistersTheModulesInOrderAndRunsBootBeforeEntryAlsoAfterARestart) {
  dir.write("config.json", R"({"init_cfg": {"name": "order probe", "width": 400, "height": 300}})");
  launch();
  ScriptingCore* core = ScriptingCore::getInstance();
  EXPECT_EQ(evalText("order.join()"), "boot,main");
  EXPECT_EQ(engine2d::ScriptEngineManager::getInstance()->getScriptEngine(), core);
  EXPECT_DOUBLE_EQ(engine2d::Director::getInstance()->getAnimationInterval(), 1.0 / 60);

  // The global functions first, then the built modules in their fixed order.
  const std::vector<AppRegistration>& modules = appRegistrations();
  std::vector<scripthost::RegisterCallback> expected{scripthost::hooks().coreNatives};
  std::size_t position = 0;
  for (const AppRegistration& module : modules) {
    while (position < std::size(kModuleOrder) && std::string(kModuleOrder[position]) != module.name) ++position;
    EXPECT_LT(position, std::size(kModuleOrder)) << module.name << " is out of order or unknown";
    EXPECT_NE(module.callback, nullptr) << module.name;
    expected.push_back(module.callback);
  }
  ASSERT_FALSE(modules.empty());
  EXPECT_STREQ(modules.front().name, "register_all_engine2d");
  EXPECT_EQ(core->getRegistrationCallbacks(), expected);
  EXPECT_EQ(evalText("typeof cc.director.end + typeof __getOS"), "functionfunction");

  engine2d::GLView* view = engine2d::Director::getInstance()->getOpenGLView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getViewName(), "order probe");
  EXPECT_EQ(view->getFrameSize().width, 400.f);
  EXPECT_EQ(view->getFrameSize().height, 300.f);

  // A script asks for a restart: nothing happens under it; the end of the frame restarts.
  const std::uint64_t generation = core->getContextGeneration();
  EXPECT_EQ(evalText("order.push('asked'); __restartVM(); order.join()"), "boot,main,asked");
  EXPECT_EQ(core->getContextGeneration(), generation);
  engine2d::Director::getInstance()->mainLoop();
  EXPECT_EQ(core->getContextGeneration(), generation + 1);
  EXPECT_EQ(evalText("order.join()"), "boot,main");
  EXPECT_EQ(core->getRegistrationCallbacks(), expected);
  EXPECT_EQ(engine2d::Director::getInstance()->getOpenGLView(), view);  // no second window
  EXPECT_EQ(evalText("typeof cc.director.end"), "function");
}

TEST_F(Launch, WithoutConfigurationTheDefaultWindowRunsMainJs) {
  engine2d::LogCapture capture;
  launch();
  EXPECT_EQ(evalText("order.join()"), "boot,main");
  engine2d::GLView* view = engine2d::Director::getInstance()->getOpenGLView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->getViewName(), "quelim");
  EXPECT_EQ(view->getFrameSize().width, 960.f);
  EXPECT_EQ(view->getFrameSize().height, 640.f);
  EXPECT_TRUE(capture.contains("view \"quelim\" 960x640, entry script \"main.js\"")) << capture.text();
  // The delegate's attributes are the ones windows are made with.
  app->configureGLContext();
  engine2d::GLContextAttrs attrs = engine2d::GLView::getGLContextAttrs();
  EXPECT_EQ((std::vector<int>{attrs.redBits, attrs.greenBits, attrs.blueBits, attrs.alphaBits, attrs.depthBits,
                              attrs.stencilBits}),
            (std::vector<int>{8, 8, 8, 8, 24, 8}));
}

// Standard error says why a start script failed and how far it got; the entry still runs after a
// boot script that failed.
TEST_F(Launch, AStartScriptThatFailsIsVisibleAndTheEntryStillRuns) {
  const std::string boot = dir / "script/jsb_boot.js";
  const std::string main = dir / "main.js";
  char* cwd = ::getcwd(nullptr, 0);
  const std::string folder = cwd ? cwd : "";
  std::free(cwd);
  struct Case {
    const char* label;
    const char* boot;   // null: no boot script
    const char* entry;  // appended to main.js after its first line
    std::vector<std::string> errors;  // standard error
    const char* order;  // what ran
    bool config = true;  // a config.json in the folder
  } cases[] = {
      {"boot missing", nullptr, "",
       {"cardclient: script file missing: script/jsb_boot.js", "cardclient: script \"script/jsb_boot.js\" did not run"},
       "main"},
      // Neither the configuration nor the boot script: not the game folder, most likely.
      {"boot and config.json missing", nullptr, "",
       {"cardclient: no config.json and no script/jsb_boot.js in " + folder +
            ", the folder the client runs in: start the client in the game folder",
        "cardclient: script file missing: script/jsb_boot.js", "cardclient: script \"script/jsb_boot.js\" did not run"},
       "main", false},
      {"boot throws", "throw new Error('boot broke');", "",
       {"cardclient: script error: " + boot + ":1:7: Error: boot broke", "    @" + boot + ":1:7",
        "cardclient: script \"script/jsb_boot.js\" stopped at an uncaught error"},
       "main"},
      {"boot syntax error", "var = ;", "",
       {"cardclient: script error: " + boot + ":1:5: SyntaxError: missing variable name",
        "cardclient: script \"script/jsb_boot.js\" did not run"},
       "main"},
      // The entry ran up to the require of a file that is not there.
      {"entry requires a missing file", "", "require('lib.js');\norder.push('after');",
       {"cardclient: script error: " + main + ":2:8: Error: require: script file missing: lib.js", "    @" + main + ":2:8",
        "cardclient: script \"main.js\" stopped at an uncaught error"},
       "main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.boot) {
      dir.write("script/jsb_boot.js", c.boot);
    } else {
      std::remove(boot.c_str());
    }
    dir.write("main.js", std::string("var order = (typeof order == 'undefined' ? [] : order); order.push('main');\n") +
                             c.entry);
    if (c.config)
      dir.write("config.json", "{}");
    else
      std::remove((dir / "config.json").c_str());
    RuntimeConfig::destroyInstance();
    engine2d::FileUtils::getInstance()->purgeCachedEntries();
    // Each launch starts from an empty list, as after a restart.
    ScriptingCore::getInstance()->shutdownScriptRuntime();
    ScriptingCore::getInstance()->initRegister();
    testing::internal::CaptureStderr();
    launch();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testtext::linesOf(err), c.errors);
    EXPECT_EQ(evalText("order.join()"), c.order);
  }
}

// The natives of the game's and the services' script classes and of the global functions, called
// with hostile `this` values and arguments of the wrong kind and count. Each call must give a
// result or an error the script catches; the sanitizer build also ends the process, naming the
// native, on a failure with nothing to catch. Natives whose calls reach the network, the
// clipboard, the screen or the working folder are called only with a `this` of no native.
const char* const kServiceCases = R"JS(
var cases = [];
var plain = {valueOf: function () { return 1; }, toString: function () { return 'p'; }};
var throwing = {valueOf: function () { throw new Error('from valueOf'); },
                toString: function () { throw new Error('from toString'); }};
var long = []; for (var i = 0; i < 300; ++i) long.push(i & 0x3f);
var argSets = [[], ['x'], [null], [undefined], [{}], [[]], [throwing], [long],
               [long, 1, 2, 3, long, 5, 6, 7, 8], [plain, plain, plain, plain, plain, plain, plain, plain, plain, plain]];
var targets = [
  // [label, holder, instance or null, names called only with hostile `this`]
  ['KWnet', KWnet.prototype, new KWnet(), 'open_dispatch,open_room'],
  ['KWutil', KWutil.prototype, new KWutil(), 'downloadFile,copyToClipboard,shotScreen'],
  ['JSBUtil4GuanDan', JSBUtil4GuanDan.prototype, new JSBUtil4GuanDan(), ''],
  ['PvFishScript_AUTO', PvFishScript_AUTO.prototype, new PvFishScript_AUTO(), ''],
  ['PvSoundManager_AUTO', PvSoundManager_AUTO.prototype, new PvSoundManager_AUTO(), ''],
  ['XMLHttpRequest', XMLHttpRequest.prototype, new XMLHttpRequest(), 'open,send'],
  ['WebSocket', WebSocket.prototype, null, ''],
  ['SocketIO', SocketIO.prototype, null, ''],
  ['localStorage', sys.localStorage, sys.localStorage, 'setItem,clear'],
  ['__jsc__', __jsc__, __jsc__, 'garbageCollect'],
  ['global', {log: log, require: require, executeScript: executeScript, __getPlatform: __getPlatform,
              __getOS: __getOS, __getVersion: __getVersion, __cleanScript: __cleanScript,
              __isObjectValid: __isObjectValid}, this, '']
];
var other = new KWutil();
targets.forEach(function (t) {
  var label = t[0], holder = t[1], instance = t[2], hostileOnly = t[3].split(',');
  var selves = [undefined, 5, 'text', {}, Object.create(holder), t[0] === 'KWutil' ? new KWnet() : other];
  Object.getOwnPropertyNames(holder).forEach(function (key) {
    if (key === 'constructor') return;
    var d = Object.getOwnPropertyDescriptor(holder, key);
    var fns = [];
    if (typeof d.value === 'function') fns.push(d.value);
    if (d.get) fns.push(d.get);
    if (d.set) fns.push(d.set);
    fns.forEach(function (fn) {
      var name = label + '.' + key;
      // The global functions and the plain objects' functions take no native from `this`.
      if (label !== 'global' && label !== '__jsc__' && label !== 'localStorage') {
        selves.forEach(function (self, i) {
          cases.push({fn: fn, self: self, args: [], label: name + ' this#' + i});
          cases.push({fn: fn, self: self, args: [plain, plain], label: name + ' this#' + i + ' args'});
        });
      }
      if (!instance || hostileOnly.indexOf(key) >= 0) return;
      argSets.forEach(function (args, k) {
        cases.push({fn: fn, self: instance, args: args, label: name + ' arguments#' + k});
      });
    });
  });
});
function runCase(i) {
  var c = cases[i];
  try { c.fn.apply(c.self, c.args); } catch (e) {}
  return true;
}
cases.length
)JS";

TEST_F(Launch, EveryServiceAndGameNativeAnswersHostileCallsCatchably) {
  launch();
  ScriptingCore* core = ScriptingCore::getInstance();
  JSContext* cx = core->getContext();
  ASSERT_NE(cx, nullptr);
  const int cases = std::atoi(evalText(kServiceCases).c_str());
  ASSERT_GT(cases, 500) << evalText(kServiceCases);
  JSAutoRealm realm(cx, core->getGlobalObject());
  JS::RootedObject global(cx, core->getGlobalObject());
  JS::RootedValue result(cx);
  std::vector<std::string> uncatchable;
  for (int i = 0; i < cases; ++i) {
    JS::RootedValueArray<1> argv(cx);
    argv[0].setInt32(i);
    if (JS_CallFunctionName(cx, global, "runCase", argv, &result)) continue;
    JS_ClearPendingException(cx);
    uncatchable.push_back(evalText(("cases[" + std::to_string(i) + "].label").c_str()));
  }
  std::string list;
  for (const std::string& label : uncatchable) list += label + "\n";
  EXPECT_TRUE(uncatchable.empty()) << uncatchable.size() << " calls ended with nothing to catch:\n" << list;
  // Each kind of object still works after the sweep.
  EXPECT_EQ(evalText("typeof new KWnet().get_room_Status() + typeof new KWutil().md5('a') +"
                     "typeof sys.localStorage.getItem('none')"),
            "stringstringobject");
}

TEST(Background, PauseAndResumeTouchAnimationAndSoundTheNotificationsOnlyTellTheScripts) {
  AppDelegate app;
  engine2d::Director* director = engine2d::Director::getInstance();
  std::vector<std::string> events;
  engine2d::EventDispatcher* dispatcher = director->getEventDispatcher();
  for (const char* name : {"game_on_hide", "game_on_show"})
    dispatcher->addCustomEventListener(name, [&events](engine2d::EventCustom* e) {
      events.push_back(e->getEventName() + (e->getUserData() ? "+data" : ""));
    });
  audio::SimpleAudioEngine* sound = audio::SimpleAudioEngine::getInstance();
  sound->playBackgroundMusic("music.mp3", true);
  unsigned int effect = sound->playEffect("click.wav", true);
  director->startAnimation();

  struct Step {
    void (AppDelegate::*operation)();
    const char* event;
    bool animating;
    bool soundPaused;
  } steps[] = {
      {&AppDelegate::notifyHidden, "game_on_hide", true, false},
      {&AppDelegate::notifyShown, "game_on_show", true, false},
      {&AppDelegate::pauseGame, "game_on_hide", false, true},
      {&AppDelegate::notifyShown, "game_on_show", false, true},
      {&AppDelegate::resumeGame, "game_on_show", true, false},
  };
  for (const Step& step : steps) {
    events.clear();
    (app.*step.operation)();
    SCOPED_TRACE(step.event);
    EXPECT_EQ(events, std::vector<std::string>{step.event});
    EXPECT_EQ(director->isAnimating(), step.animating);
    EXPECT_EQ(sound->isBackgroundMusicPaused(), step.soundPaused);
    EXPECT_EQ(sound->isEffectPaused(effect), step.soundPaused);
  }
  dispatcher->removeAllEventListeners();
}

}  // namespace
