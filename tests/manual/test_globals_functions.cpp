/*
 * Drives the global natives that scripts see through a live script context, checking their return
 * values, thrown messages, binding-error records, property attributes, script log, script-made GC
 * roots, proxy lookups and file inclusion. Each fixture builds on HostTest, which starts the
 * runtime and enters the global's realm. Globals first restores the global natives when an earlier
 * shutdown has emptied the registration list. Most checks are tables of script sources passed
 * through outcome, which turns a result, a thrown error or a silent stop into one string that can
 * be compared directly.
 */
#include <js/Conversions.h>
#include <js/Exception.h>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "manual/ScriptingCore_globals.h"
#include "manual/js_proxies.h"
#include "manual/host_test_support.h"
#include "platform/base_tempdir.h"

namespace {

// Fixture for the global natives. It keeps no state of its own beyond the context and realm that
// HostTest provides.
class Globals : public HostTest {
 protected:
  // A shutdown empties the registration list; a restart puts the global functions back first.
  void SetUp() override {
    // initRegister has to run before HostTest::SetUp starts the runtime, because registration
    // callbacks run at start. The empty check stops the natives from being added a second time
    // while the list still holds them, since duplicates are kept and run again.
    if (ScriptingCore::getInstance()->getRegistrationCallbacks().empty()) ScriptingCore::getInstance()->initRegister();
    HostTest::SetUp();
  }
  // What a script call gives: its result as text, "throws: <message>" for a raised error, or
  // "stops" for a failure without an exception (the calling script simply ends).
  std::string outcome(const char* source) {
    // Rooted so the result survives any collection started while it is converted to text below.
    JS::RootedValue v(cx);
    if (!eval(source, &v)) {
      // A false return with no pending exception is an uncatchable stop, so there is no error
      // value to read.
      if (!JS_IsExceptionPending(cx)) return "stops";
      JS::RootedValue error(cx);
      JS_GetPendingException(cx, &error);
      // Cleared so this error cannot leak into the evaluation of the next table row.
      JS_ClearPendingException(cx);
      // ToString can fail, for example when an error object's toString throws. The text is then
      // null and the message becomes "?".
      JS::RootedString text(cx, JS::ToString(cx, error));
      JS::UniqueChars chars = text ? JS_EncodeStringToUTF8(cx, text) : nullptr;
      return std::string("throws: ") + (chars ? chars.get() : "?");
    }
    // The success path uses the same conversion. An undefined result gives "undefined" and the
    // number 1 gives "1".
    JS::RootedString text(cx, JS::ToString(cx, v));
    JS::UniqueChars chars = text ? JS_EncodeStringToUTF8(cx, text) : nullptr;
    return chars ? chars.get() : "?";
  }
};

// Each row pairs a script source with its exact outcome text. Argument-count errors come in three
// message shapes depending on the native, so every shape is pinned by at least one row.
TEST_F(Globals, CallsAndTheirMessages) {
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"require()", "undefined"},
      {"executeScript()", "undefined"},
      {"__jsc__.executeScript()", "undefined"},
      {"require('x.js', 'debugger')", "throws: Error: Invalid global object: debugger"},
      {"log()", "undefined"},
      {"log('quiet', 2)", "undefined"},
      {"forceGC()", "undefined"},
      {"__jsc__.garbageCollect()", "undefined"},
      {"__jsc__.dumpRoot()", "undefined"},
      {"__getOS()", "Linux"},
      {"__getOS(1)", "throws: Error: Invalid number of arguments in __getOS"},
      {"__getPlatform()", "1"},
      {"__getPlatform(1)", "throws: Error: Invalid number of arguments in __getPlatform"},
      {"__getVersion()", "Engine2D v3.6.1"},
      {"__getVersion(1)", "throws: Error: Invalid number of arguments in __getVersion"},
      {"__restartVM(1)", "throws: Error: Invalid number of arguments: 1. Expecting: 0"},
      {"__cleanScript()", "throws: Error: Invalid number of arguments in JSB_cleanScript"},
      {"__cleanScript('a.js', 'b.js')", "throws: Error: Invalid number of arguments in JSB_cleanScript"},
      {"__cleanScript(null)", "throws: Error: Error js file in clean script"},
      {"__cleanScript(5)", "throws: Error: Error js file in clean script"},
      {"__cleanScript('never-loaded.js')", "undefined"},
      {"__isObjectValid()", "throws: Error: Invalid number of arguments: 0. Expecting: 1"},
      {"__isObjectValid({}, 1)", "throws: Error: Invalid number of arguments: 2. Expecting: 1"},
      {"__isObjectValid({})", "false"},
      {"__isObjectValid(7)", "false"},
      // A failing native leaves an exception the script can catch.
      {"__jsc__.addGCRootObject()", "throws: Error: addGCRootObject : wrong number of arguments: 0, was expecting 1"},
      {"__jsc__.addGCRootObject({}, {})", "throws: Error: addGCRootObject : wrong number of arguments: 2, was expecting 1"},
      {"__jsc__.removeGCRootObject(1, 2)", "throws: Error: removeGCRootObject : wrong number of arguments: 2, was expecting 1"},
      {"__jsc__.removeGCRootObject()", "throws: Error: removeGCRootObject : wrong number of arguments: 0, was expecting 1"},
      {"__jsc__.removeGCRootObject(null)", "undefined"},
      {"try { __getOS(1) } catch (e) { 'caught' }", "caught"},
  };
  // The source is streamed after a mismatch so the failure report names the failing row.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.call), c.expected) << c.call;
}

// Script-facing errors must never reach the engine log. Only the natives that use the binding
// convention (__restartVM with arguments, __cleanScript with a non-string) write a new
// binding-error record. The others throw without touching the record.
TEST_F(Globals, OnlyTheTwoBindingErrorsKeepTheBindingRecordAndNothingIsLogged) {
  struct Case {
    const char* call;
    const char* logged;  // null: nothing logged
  } cases[] = {
      {"__restartVM(1)", "Function: JSB_core_restartVM"},
      {"__cleanScript(5)", "Function: JSB_cleanScript"},
      {"__cleanScript()", nullptr},
      {"__getOS(1)", nullptr},
      {"__isObjectValid()", nullptr},
      {"log('to the buffer only')", nullptr},
  };
  for (const Case& c : cases) {
    engine2d::LogCapture capture;
    // The serial is read before the call because a changed serial, not the function name, proves a
    // new record. An earlier row may have left the same name behind.
    const unsigned long long before = scripthost::lastBindingError().serial;
    outcome(c.call);
    // Nothing is printed for an error the script is handed; the binding convention's record
    // names the native.
    EXPECT_EQ(capture.count(), 0u) << c.call << capture.text();
    const scripthost::BindingErrorRecord& record = scripthost::lastBindingError();
    if (c.logged) {
      EXPECT_NE(record.serial, before) << c.call;
      EXPECT_EQ("Function: " + record.function, c.logged) << c.call;
    } else {
      // An unchanged serial shows these natives threw directly. For example, __cleanScript's
      // argument-count check does not write a record, while its file-type check does.
      EXPECT_EQ(record.serial, before) << c.call;
    }
  }
}

// Each row names an owner object, a property and the flag letters its descriptor should give. An
// empty string means not enumerable, not writable and not configurable.
TEST_F(Globals, PropertyAttributes) {
  // "e" enumerable, "w" writable, "c" configurable: all are read-only and permanent.
  struct Case {
    const char* owner;
    const char* name;
    const char* flags;
  } cases[] = {
      {"this", "require", ""},          {"this", "log", ""},
      {"this", "executeScript", ""},    {"this", "forceGC", ""},
      {"this", "__getPlatform", ""},    {"this", "__getOS", ""},
      {"this", "__getVersion", ""},     {"this", "__restartVM", "e"},
      {"this", "__cleanScript", ""},    {"this", "__isObjectValid", ""},
      {"__jsc__", "garbageCollect", "e"}, {"__jsc__", "dumpRoot", "e"},
      {"__jsc__", "addGCRootObject", "e"}, {"__jsc__", "removeGCRootObject", "e"},
      {"__jsc__", "executeScript", "e"},
  };
  for (const Case& c : cases) {
    // The probe turns a descriptor into letters such as "e". When the property is absent it gives
    // "missing", so an undefined native fails visibly instead of matching "".
    std::string source = std::string("(function(d){ return d ? (d.enumerable?'e':'') + (d.writable?'w':'') + "
                                     "(d.configurable?'c':'') : 'missing'; })(Object.getOwnPropertyDescriptor(") +
                         c.owner + ", '" + c.name + "'))";
    EXPECT_EQ(evalString(source.c_str()), c.flags) << c.owner << "." << c.name;
  }
  // Object.keys lists properties in definition order, so this also pins the order in which the
  // __jsc__ natives are defined. Only enumerable properties appear.
  EXPECT_EQ(evalString("Object.keys(__jsc__).join()"),
            "garbageCollect,dumpRoot,addGCRootObject,removeGCRootObject,executeScript");
  // Packs three arities into one number. require 1, log 0 and __isObjectValid 1 give 1*100 + 0*10
  // + 1 = 101. Each length must stay below 10 for the digits not to run into each other.
  EXPECT_EQ(evalInt("require.length * 100 + log.length * 10 + __isObjectValid.length"), 101);
}

// Calling registerCoreNatives on a global that already has cc and __jsc__ must keep the existing
// cc object. __jsc__ must be replaced by a new object that holds the natives.
TEST_F(Globals, AnExistingCcStaysAndJscIsMadeAnew) {
  EXPECT_EQ(evalString("typeof cc + typeof __jsc__"), "objectobject");
  // A fresh global whose `cc` and `__jsc__` an earlier module made.
  JS::RootedObject other(cx, core->makeGlobalObject(cx, false));
  ASSERT_TRUE(other);
  // Enters the new global so the evaluations and the registration below act on it rather than on
  // the fixture's global.
  JSAutoRealm otherRealm(cx, other);
  evalValue("var cc = { marker: 5 }; var __jsc__ = { marker: 6 };");
  registerCoreNatives(cx, other);
  ASSERT_FALSE(JS_IsExceptionPending(cx));
  // "5" shows cc kept its marker. "undefined" for __jsc__.marker shows __jsc__ was replaced, and
  // "function" shows the new object holds the natives.
  EXPECT_EQ(evalString("'' + cc.marker + typeof __jsc__.marker + typeof __jsc__.addGCRootObject"),
            "5undefinedfunction");
}

// The script log keeps only the text of the last log call's first argument, converted through
// toString. Extra arguments are ignored, and a printf-style %s in that text is stored as written,
// not expanded.
TEST_F(Globals, LogWritesTheFirstArgumentToTheScriptLog) {
  outcome("log('first line')");
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "first line");
  outcome("log()");  // writes nothing
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "first line");
  outcome("log({ toString: function() { return 'from %s object'; } }, 'ignored')");
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "from %s object");
  // A throwing toString makes log itself throw the conversion's error, and nothing is written.
  EXPECT_EQ(outcome("log({ toString: function() { throw new Error('no text'); } })"), "throws: Error: no text");
}

// Each addGCRootObject adds one script GC root and one named root. removeGCRootObject matches by
// object identity, so removing a new {} that was never rooted changes neither count.
TEST_F(Globals, RootsMadeByScriptsFollowTheirObjectsAndEnd) {
  const std::size_t before = scripthost::namedRootCount();
  evalValue("var kept = { n: 1 }; __jsc__.addGCRootObject(kept); __jsc__.addGCRootObject({ n: 2 });");
  EXPECT_EQ(scriptGCRootCount(), 2u);
  EXPECT_EQ(scripthost::namedRootCount(), before + 2);
  fullGC();  // moves the nursery objects: the remove still has to find its cell
  evalValue("__jsc__.removeGCRootObject(kept); __jsc__.removeGCRootObject({});");
  EXPECT_EQ(scriptGCRootCount(), 1u);
  EXPECT_EQ(scripthost::namedRootCount(), before + 1);
  fullGC();
  // The one left is released with its context (TearDown checks that no named root remains).
  realm.reset();
  core->shutdownScriptRuntime();
  EXPECT_EQ(scriptGCRootCount(), 0u);
  // Shutdown empties the registration list, so initRegister has to restore the globals before the
  // restart. cx and the realm are then refreshed because the old context pointer is gone.
  core->initRegister();
  core->startScriptRuntime();
  cx = core->getContext();
  realm.emplace(cx, core->getGlobalObject());
}

// __isObjectValid answers true only while the proxy table maps the object to a record whose native
// pointer is non-null. An unmapped object and a record with a null native both give false.
TEST_F(Globals, IsObjectValidFollowsTheProxyTable) {
  int native = 0;
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  JS::RootedValue v(cx, JS::ObjectValue(*obj));
  // Exposed as a global so every script below passes the same object.
  ASSERT_TRUE(JS_SetProperty(cx, core->getGlobalHandle(), "probe", v));
  EXPECT_EQ(outcome("__isObjectValid(probe)"), "false");
  // The local int serves only as the native side of the proxy. Its address is used as a key and is
  // never read.
  JSProxyEntry* jsProxy = newProxy(&native, obj);
  EXPECT_EQ(outcome("__isObjectValid(probe)"), "true");
  jsProxy->ptr = nullptr;  // a record whose native is gone
  EXPECT_EQ(outcome("__isObjectValid(probe)"), "false");
  // The pointer is put back before removal so the native-side lookup uses the same value the proxy
  // was made with.
  jsProxy->ptr = &native;
  removeProxy(findProxyForNative(&native), jsProxy);
  EXPECT_EQ(outcome("__isObjectValid(probe)"), "false");
}

// require, __jsc__.executeScript and executeScript all run files found through FileUtils' search
// paths, and they run them in the caller's global. That is why one counter in inc.js is shared.
TEST_F(Globals, ExecuteScriptRunsFilesInTheCallersGlobal) {
  TempDir dir;
  // On the first run the counter starts at 0, and each later run adds 1. Three runs give 1, 2, 3.
  dir.write("inc.js", "var included = (typeof included == 'number' ? included : 0) + 1;");
  dir.write("bad.js", "throw new Error('bad include');");
  engine2d::FileUtils::getInstance()->setSearchPaths({dir.path()});
  EXPECT_EQ(outcome("require('inc.js'); __jsc__.executeScript('inc.js'); executeScript('inc.js'); included"), "3");
  // A script that fails throws its error into the caller, which stops there unless it catches it.
  engine2d::LogCapture capture;
  // The included file's error becomes the caller's exception, so the rest of the caller (var
  // after) never runs.
  EXPECT_EQ(outcome("require('bad.js'); var after = 1;"), "throws: Error: bad include");
  EXPECT_EQ(evalString("typeof after"), "undefined");
  EXPECT_EQ(capture.count(), 0u) << capture.text();  // the caller has the error: nothing is printed
  // A file not found on any search path throws a message that names the file.
  EXPECT_EQ(outcome("require('missing.js')"), "throws: Error: require: script file missing: missing.js");
  // The caller catches it and goes on.
  EXPECT_EQ(outcome("var caught = ''; try { require('missing.js'); } catch (e) { caught = 'caught'; } caught"), "caught");
  // Search paths are process-wide state. Clearing them keeps later tests from finding files in
  // this temporary directory.
  engine2d::FileUtils::getInstance()->setSearchPaths({});
}

}  // namespace
