// Every prototype function and accessor of every engine script class, bound or hand-written,
// called with hostile `this` values (nothing, a plain object, the bare prototype, an object of
// another class, a game object, an object whose native is gone) and, on objects of its own
// class, with arguments whose conversion runs script that frees the native, or of the wrong
// kind or count. Each call must end in a catchable error or a result, never in a crash or an
// uncatchable failure.
#include <string>
#include <vector>

#include <js/Array.h>
#include <js/PropertyAndElement.h>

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
#include "manual/js_manual_conversions.h"
#include "manual/window_test_support.h"

namespace {

// Natives whose valid calls reach outside the test (files in the working folder), and retain,
// whose reference the script must give back itself.
const char* const kSkipped = "saveToFile,retain";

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
    static bool listed = false;
    if (!listed) {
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
      listed = true;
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

}  // namespace
