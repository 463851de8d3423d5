// Every prototype function and accessor of every engine script class, bound or hand-written,
// called with hostile `this` values (nothing, a plain object, the bare prototype, an object of
// another class, a game object, an object whose native is gone) and, on objects of its own
// class, with arguments whose conversion runs script that frees the native, or of the wrong
// kind or count. Each call must end in a catchable error or a result, never in a crash or an
// uncatchable failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <js/Array.h>
#include <js/PropertyAndElement.h>

#include "bindings/jsb_binder.h"
#include "bindings/jsb_engine2d_3d.h"
#include "bindings/jsb_engine2d_builder.h"
#include "bindings/jsb_engine2d_extension.h"
#include "bindings/jsb_engine2d_renderer.h"
#include "bindings/jsb_engine2d_spine.h"
#include "bindings/jsb_engine2d_studio.h"
#include "bindings/jsb_engine2d_ui.h"
#include "manual/3d/jsb_engine2d_3d_manual.h"
#include "manual/extension/jsb_engine2d_extension_manual.h"
#include "manual/opengl/jsb_opengl_manual.h"
#include "manual/scenefile/js_bindings_scenefile.h"
#include "manual/spine/jsb_engine2d_spine_manual.h"
#include "manual/studio/jsb_engine2d_studio_manual.h"
#include "manual/ui/jsb_engine2d_ui_manual.h"
#include "engine/FileUtils.h"
#include "manual/js_manual_conversions.h"
#include "manual/window_test_support.h"

namespace {

// Natives whose valid calls reach outside the test (files in the working folder), and retain,
// whose reference the script must give back itself.
const char* const kSkipped = "saveToFile,retain";

// Class functions left out of the sweep: the GL node's create hands the script a node it owns
// until it releases it.
const char* const kSkippedStatics = "GLNode.create";

// Natives that never read a native behind `this`: a getter that answers true, the GL node's ctor
// (it makes the native for its `this`), and the file utilities' functions on the one instance.
const char* const kThisFree = "EventKeyboard.__nativeObj,GLNode.ctor,FileUtils.getWritablePath";

// Builds `cases`: one record per call, {fn, self, args, label}. The natives of `doomed` objects
// go at the next drain of the pool; `killer(o)` makes an argument whose conversion frees o.
const char* const kBuildCases = R"JS(
var holder = new cc.Node(); scene.addChild(holder);
var dead = new cc.Node();
var listener = cc.EventListenerMouse.create(); listener.retain();
var other = new cc.Node(); holder.addChild(other);
var retained = [listener];
var cases = [];
var skipped = SKIPPED.split(',');
var thisFree = THIS_FREE.split(',');
var skippedStatics = SKIPPED_STATICS.split(',');
function killer(o) {
  var done = false;
  function kill() {
    if (done) return;
    done = true;
    if (o instanceof cc.Node) o.removeFromParent(); else if (typeof o.release === 'function') o.release();
  }
  return new Proxy({}, {
    get: function (t, k) { kill(); return (k === 'valueOf' || k === 'toString') ? function () { return 1; } : 1; },
    has: function () { kill(); return true; },
    getPrototypeOf: function () { kill(); return Object.prototype; }
  });
}
// A fresh object of the class that only the holder (a node) or the script (anything else that
// can be retained) owns once the pool drains; null when the class cannot be constructed.
function fresh(C) {
  var o;
  try { o = new C(); } catch (e) { return null; }
  if (!o || typeof o !== 'object') return null;
  if (o instanceof cc.Node) holder.addChild(o);
  else if (typeof o.retain === 'function') { o.retain(); retained.push(o); }
  return o;
}
var plain = {valueOf: function () { return 1; }};
var wrongKinds = [['x'], [null], [undefined], [{}], [[]], [plain, plain, plain, plain, plain]];
protos.forEach(function (entry) {
  var name = entry[0], proto = entry[1];
  var foreign = (proto === cc.Node.prototype || cc.Node.prototype.isPrototypeOf(proto)) ? listener : other;
  var selves = [undefined, 5, 'text', {}, Object.create(proto), dead, game, foreign];
  var C = proto.constructor;
  Object.getOwnPropertyNames(proto).forEach(function (key) {
    if (key === 'constructor' || skipped.indexOf(key) >= 0) return;
    var d = Object.getOwnPropertyDescriptor(proto, key);
    var fns = [];
    if (typeof d.value === 'function') fns.push(d.value);
    if (d.get) fns.push(d.get);
    if (d.set) fns.push(d.set);
    fns.forEach(function (fn) {
      var label = name + '.' + key;
      // Every `this` but the last (which may be of a base class) has no native of the class.
      selves.forEach(function (self, i) {
        var refused = i < selves.length - 1 && thisFree.indexOf(label) < 0;
        cases.push({fn: fn, self: self, args: [], label: label + ' this#' + i, refused: refused});
        cases.push({fn: fn, self: self, args: [plain, plain, plain], label: label + ' this#' + i + ' args',
                    refused: refused});
      });
      if (typeof C !== 'function') return;
      for (var n = 1; n <= 3; ++n) {
        var victim = fresh(C);
        if (!victim) return;
        var args = [];
        for (var j = 0; j < n; ++j) args.push(killer(victim));
        cases.push({fn: fn, self: victim, args: args, label: label + ' freed by argument ' + n});
      }
      var shared = fresh(C);
      wrongKinds.forEach(function (args, k) {
        cases.push({fn: fn, self: shared, args: args, label: label + ' wrong arguments #' + k});
      });
    });
  });
  // The class's own functions (create and the other statics), with no, too many and wrong
  // arguments.
  if (typeof C !== 'function') return;
  Object.getOwnPropertyNames(C).forEach(function (key) {
    if (skipped.indexOf(key) >= 0 || skippedStatics.indexOf(name + '.' + key) >= 0) return;
    var d = Object.getOwnPropertyDescriptor(C, key);
    if (typeof d.value !== 'function' || key === 'prototype') return;
    var label = name + '.' + key + ' (static)';
    cases.push({fn: d.value, self: C, args: [], label: label + ' no arguments'});
    cases.push({fn: d.value, self: C, args: [plain, plain, plain, plain, plain, plain, plain],
                label: label + ' too many arguments'});
    wrongKinds.forEach(function (args, k) {
      cases.push({fn: d.value, self: C, args: args, label: label + ' wrong arguments #' + k});
    });
  });
  // `new C(...)` with the same arguments: a constructor with arguments runs the class's create.
  function construct() { return Reflect.construct(C, Array.prototype.slice.call(arguments)); }
  var victim = fresh(C);
  var constructorArgs = wrongKinds.concat([[plain, plain, plain, plain, plain, plain, plain]]);
  if (victim) constructorArgs.push([killer(victim)], [killer(victim), killer(victim)]);
  constructorArgs.forEach(function (args, k) {
    cases.push({fn: construct, self: null, args: args, label: name + ' constructor arguments #' + k});
  });
});
cases.length
)JS";

const char* const kRunCase = R"JS(
// True unless a call that must be refused went through.
function runCase(i) {
  var c = cases[i];
  try { c.fn.apply(c.self, c.args); } catch (e) { return true; }
  return !c.refused;
}
)JS";

class HostileCallsTest : public ScriptWindowTest {
 protected:
  HostileCallsTest() : ScriptWindowTest("hostile calls") {}
  void SetUp() override {
    // Every test's host: shutting the previous one down emptied the registration list.
    {
      jsb::useDrawingClasses();
      ScriptingCore* host = ScriptingCore::getInstance();
      host->addRegistrationCallback(register_all_engine2d);
      host->addRegistrationCallback(jsb_register_core_manual);
      for (scripthost::RegisterCallback callback :
           {&register_all_engine2d_extension, &jsb_register_extension_manual, &jsb_register_opengl_manual,
            &register_all_engine2d_builder, &jsb_register_scenefile_manual, &register_all_engine2d_ui,
            &jsb_register_ui_manual, &register_all_engine2d_studio, &jsb_register_studio_manual,
            &register_all_engine2d_spine, &jsb_register_spine_manual, &register_all_engine2d_3d,
            &jsb_register_3d_manual})
        host->addRegistrationCallback(callback);
    }
    ScriptWindowTest::SetUp();
  }
};

TEST_F(HostileCallsTest, EveryEngineNativeFailsCatchably) {
  if (!director) return;
  // The prototypes of the engine classes, from the type map.
  JS::RootedObject protos(cx, JS::NewArrayObject(cx, 0));
  ASSERT_NE(protos, nullptr);
  uint32_t count = 0;
  for (auto& [typeName, record] : jsb_type_map()) {
    (void)typeName;
    if (!record->jsclass || !(record->jsclass->flags & kEngineClassFlag) || !record->proto) continue;
    JS::RootedObject entry(cx, JS::NewArrayObject(cx, 2));
    JS::RootedValue name(cx, std_string_to_jsval(cx, record->jsclass->name));
    JS::RootedValue proto(cx, JS::ObjectValue(*record->proto));
    ASSERT_TRUE(JS_SetElement(cx, entry, 0, name) && JS_SetElement(cx, entry, 1, proto));
    ASSERT_TRUE(JS_SetElement(cx, protos, count++, entry));
  }
  ASSERT_GT(count, 100u);
  setGlobal("protos", protos);
  static const JSClass gameClass = {"HostileGameThing", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr,
                                     nullptr};
  static int gameNative = 3;
  setGlobal("game", newRootedGameObject(cx, &gameClass, nullptr, &gameNative, "hostile test game object"));
  JS::RootedValue skipped(cx, std_string_to_jsval(cx, kSkipped));
  setGlobal("SKIPPED", skipped);
  JS::RootedValue thisFree(cx, std_string_to_jsval(cx, kThisFree));
  setGlobal("THIS_FREE", thisFree);
  JS::RootedValue skippedStatics(cx, std_string_to_jsval(cx, kSkippedStatics));
  setGlobal("SKIPPED_STATICS", skippedStatics);

  const int32_t cases = evalInt(kBuildCases);
  ASSERT_GT(cases, 1000);
  evalValue(kRunCase);
  engine2d::PoolManager::drain();  // `dead` loses its native; the victims keep their one owner

  std::vector<std::string> uncatchable;
  std::vector<std::string> unchecked;
  JS::RootedObject global(cx, core->getGlobalObject());
  JS::RootedValue result(cx);
  for (int32_t i = 0; i < cases; ++i) {
    JS::RootedValueArray<1> argv(cx);
    argv[0].setInt32(i);
    const std::string label = "cases[" + std::to_string(i) + "].label";
    if (JS_CallFunctionName(cx, global, "runCase", argv, &result)) {
      if (!result.isTrue()) unchecked.push_back(evalString(label.c_str()));
      continue;
    }
    const bool pending = JS_IsExceptionPending(cx);
    JS_ClearPendingException(cx);
    uncatchable.push_back(evalString(label.c_str()) + (pending ? " (exception escaped)" : ""));
  }
  EXPECT_TRUE(uncatchable.empty()) << uncatchable.size() << " uncatchable, first: " << uncatchable.front();
  std::string list;
  for (const std::string& label : unchecked) list += label + "\n";
  EXPECT_TRUE(unchecked.empty()) << unchecked.size() << " calls took a `this` of no native of their class:\n"
                                 << list;

  evalValue("retained.forEach(function (o) { try { o.release(); } catch (e) {} }); holder.removeFromParent();"
            "cases = retained = holder = other = listener = null;");
  engine2d::PoolManager::drain();
}

// Calls that used to end the calling script with nothing to catch: each now raises an error
// naming its native, and the object it was called on is left as it was.
TEST_F(HostileCallsTest, FailingNativesRaiseErrorsThatNameThem) {
  if (!director) return;
  evalValue("function message(f) { try { f(); return 'none'; } catch (e) { return String(e.message || e); } }"
            "var lp = ccui.LayoutParameter.create(); lp.setMargin(1, 2, 3, 4);"
            "var fr = ccs.Frame.create(); fr.setEasingParams([1, 2]);"
            "var cd = ccs.ContourData.create(); cd.vertextList = [{x: 1, y: 2}];"
            "var td = ccs.TextureData.create(); td.contourDataList = [cd];");
  struct Row {
    const char* call;
    const char* message;
  };
  const Row rows[] = {
      {"cc.Label.createWithTTF()", "js_engine2d_Label_createWithTTF : wrong number of arguments"},
      {"cc.Label.createWithTTF({fontFilePath: 'x', fontSize: 3})",
       "js_engine2d_Label_createWithTTF : wrong number of arguments"},
      {"lp.setMargin(5)", "js_engine2d_LayoutParameter_setMargin : Error processing arguments"},
      {"lp.setMargin('left')", "js_engine2d_LayoutParameter_setMargin : Error processing arguments"},
      {"lp.setMargin(null)", "js_engine2d_LayoutParameter_setMargin : Error processing arguments"},
      {"fr.setEasingParams(5)", "js_engine2d_studio_Frame_setEasingParams : Error processing arguments"},
      {"fr.setEasingParams({length: 1, 0: 2})",
       "js_engine2d_studio_Frame_setEasingParams : Error processing arguments"},
      {"fr.setEasingParams(undefined)", "js_engine2d_studio_Frame_setEasingParams : Error processing arguments"},
      {"cd.vertextList = 5", "js_set_ContourData_vertexList : Error processing arguments"},
      {"cd.vertextList = {0: {x: 3, y: 4}, length: 1}",
       "js_set_ContourData_vertexList : Error processing arguments"},
      {"td.contourDataList = 'cd'", "js_set_TextureData_contourDataList : Error processing arguments"},
      {"td.contourDataList = new Proxy({}, {})", "js_set_TextureData_contourDataList : Error processing arguments"},
  };
  for (const Row& row : rows) {
    const std::string source = std::string("message(function () { ") + row.call + "; })";
    EXPECT_EQ(evalString(source.c_str()), row.message) << row.call;
  }
  EXPECT_EQ(evalString("var m = lp.getMargin(); [m.left, m.top, m.right, m.bottom].join() + ':' +"
                       "fr.getEasingParams().join() + ':' + JSON.stringify(cd.vertextList) + ':' +"
                       "td.contourDataList.length"),
            "1,2,3,4:1,2:[{\"x\":1,\"y\":2}]:1");
  evalValue("lp = fr = cd = td = null;");
}

// Every reader of a file that a script names reads through the one bounded read: a device, a
// FIFO (which no one writes) or a file over the bound give the reader's "nothing" at once, never
// a hang, a blocked open or memory without end.
TEST_F(HostileCallsTest, ScriptNamedFilesThatAreNoBoundedRegularFileReadAsNothing) {
  if (!director) return;
  char dirTemplate[] = "/tmp/cardclient-readers-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string fifo = dir + "/pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir + "/large.json";
  {
    const int fd = ::open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(engine2d::FileUtils::kMaxFileSize) + 1), 0);
    ::close(fd);
  }
  EXPECT_EQ(engine2d::FileUtils::kMaxFileSize, std::size_t{16} << 20);
  // Each call's "nothing" is what it answers for a file that does not exist. P is the path.
  const char* const calls[] = {
      "ccs.ArmatureDataManager.getInstance().addArmatureFileInfo(P)",
      "ccs.ArmatureDataManager.getInstance().getAnimationData(P)",
      "cc.Label.createWithTTF({fontFilePath: P, fontSize: 12, outlineSize: 0, glyphs: 0, customGlyphs: '',"
      " distanceFieldEnable: false}, 'x')",
      "cc.textureCache.addImage(P)",
      "jsb.Sprite3D.create(P)",
      "sp.Skeleton.create(P, P)",
      "cc._Reader.create().load(P)",
      "JSON.stringify(cc.FileUtils.getInstance().createDictionaryWithContentsOfFile(P))",
      "JSON.stringify(cc.FileUtils.getInstance().getStringFromFile(P))",
  };
  auto answer = [&](const char* call, const std::string& file) {
    JS::RootedValue path(cx, std_string_to_jsval(cx, file));
    setGlobal("P", path);
    const std::string source = std::string("(function () { try { return String(") + call +
                               "); } catch (e) { return 'threw: ' + (e.message || e); } })()";
    return evalString(source.c_str());
  };
  for (const char* call : calls) {
    const std::string missing = answer(call, dir + "/missing.json");
    EXPECT_EQ(missing.rfind("threw", 0), std::string::npos) << call << ": " << missing;
    for (const std::string& file : {std::string("/dev/zero"), fifo, large})
      EXPECT_EQ(answer(call, file), missing) << call << " on " << file;
  }
  JS::RootedValue path(cx);
  // The asynchronous armature load reads on its own thread through the same bound: its progress
  // call comes, with nothing loaded.
  path = std_string_to_jsval(cx, "/dev/zero");
  setGlobal("P", path);
  evalValue("var progress = []; var target = {};"
            "ccs.ArmatureDataManager.getInstance().addArmatureFileInfoAsync(P, function (p) { progress.push(p); },"
            " target);");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (evalInt("progress.length") == 0 && std::chrono::steady_clock::now() < deadline) {
    director->mainLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(evalInt("progress.length"), 1);
  evalValue("progress = target = null;");
  ::unlink(fifo.c_str());
  ::unlink(large.c_str());
  ::rmdir(dir.c_str());
}

#if defined(CC_SANITIZE)
// The sanitizer build's return check: a native that fails with nothing pending, however it is
// defined, ends the process with a report naming it; one that raises is caught by the script.
bool silentFailure(JSContext*, unsigned, JS::Value*) { return false; }
bool raisingFailure(JSContext* cx, unsigned, JS::Value*) { return scripthost::throwError(cx, "raised"); }

class SilentFailureCheckTest : public HostTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HostTest::SetUp();
  }
  // Defines `name` on the global object the given way.
  void define(const std::string& how, const char* name, JSNative native) {
    JS::RootedObject global(cx, core->getGlobalObject());
    if (how == "held") {
      ASSERT_NE(scripthost::defineHeldFunction(cx, global, name, native, 0, 0), nullptr);
    } else if (how == "runtime") {
      ASSERT_TRUE(scripthost::defineFunction(cx, global, name, native, 0, 0));
    } else if (how == "binder") {
      ASSERT_TRUE(jsb::Object(cx, global, "Global").native(name, native, 0).ok());
    } else {
      // Table entries: the check is in the entry itself.
      static const JSFunctionSpec table[] = {SCRIPTHOST_FN("tableSilent", silentFailure, 0, 0),
                                             SCRIPTHOST_FN("tableRaising", raisingFailure, 0, 0), JS_FS_END};
      ASSERT_TRUE(JS_DefineFunctions(cx, global, table));
    }
  }
};

TEST_F(SilentFailureCheckTest, EveryDefinitionPathReportsASilentFailure) {
  for (const std::string how : {"held", "runtime", "binder", "table"}) {
    const std::string silent = how + "Silent";
    const std::string raising = how + "Raising";
    define(how, raising.c_str(), &raisingFailure);
    const std::string caught =
        "(function () { try { " + raising + "(); return 'none'; } catch (e) { return e.message; } })()";
    EXPECT_EQ(evalString(caught.c_str()), "raised") << how;
    const std::string call = "try { " + silent + "(); } catch (e) {}";
    EXPECT_DEATH(
        {
          define(how, silent.c_str(), &silentFailure);
          JS::RootedValue ignored(cx);
          (void)eval(call.c_str(), &ignored);
        },
        "native " + silent + " returned false with no exception pending")
        << how;
  }
}
#endif

}  // namespace
