// Script loading from source and from ".jsc", the compiled-script cache and its keys.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "manual/host_test_support.h"

namespace fs = std::filesystem;

namespace {

class LoaderTest : public HostTest {
 protected:
  void SetUp() override {
    // Every runtime of the client has the global functions (require among them); a shutdown
    // empties the list.
    if (ScriptingCore::getInstance()->getRegistrationCallbacks().empty()) ScriptingCore::getInstance()->initRegister();
    HostTest::SetUp();
    char pattern[] = "/tmp/host_loader_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    files = engine2d::FileUtils::getInstance();
    savedPaths = files->getSearchPaths();
    savedResolutions = files->getSearchResolutionsOrder();
    files->setSearchPaths({dir + "/"});
    files->purgeCachedEntries();
  }
  void TearDown() override {
    files->setSearchPaths(savedPaths);
    files->setSearchResolutionsOrder(savedResolutions);
    files->purgeCachedEntries();
    fs::remove_all(dir);
    HostTest::TearDown();
  }

  void write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(dir + "/" + name).parent_path());
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    files->purgeCachedEntries();
  }
  void writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    write(name, std::string(bytes.begin(), bytes.end()));
  }
  std::vector<std::uint8_t> encode(const std::string& source) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(ScriptingCore::encodeBytecode(cx, source, "encoded.js", &out));
    return out;
  }
  bool run(const char* path) { return core->runScriptFile(path); }

  std::string dir;
  engine2d::FileUtils* files = nullptr;
  std::vector<std::string> savedPaths;
  std::vector<std::string> savedResolutions;
};

}  // namespace

TEST(StripExtension, CutsOnlyTheLastComponentsExtension) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"game.js", "game"},
      {"script/jsb_boot.js", "script/jsb_boot"},
      {"boot", "boot"},
      {".hidden", ".hidden"},
      {"dir/.hidden", "dir/.hidden"},
      {"res.v2/boot", "res.v2/boot"},  // the folder's dot is not an extension
      {"a.b/c.js", "a.b/c"},
      {"x.tar.gz", "x.tar"},
      {"dir/file.", "dir/file"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptingCore::stripExtension(c.path), c.expected) << c.path;
}

TEST_F(LoaderTest, SourceIsCompiledOnceAndCachedUnderItsFullPath) {
  write("game.js", "var runs = (typeof runs === 'number' ? runs : 0) + 1;");
  ASSERT_TRUE(run("game.js"));
  auto& cache = core->getCompiledScripts();
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.begin()->first, dir + "/game.js");
  write("game.js", "var runs = 100;");  // the second run executes the cached script
  ASSERT_TRUE(run("game.js"));
  EXPECT_EQ(evalInt("runs"), 2);
}

TEST_F(LoaderTest, BytecodeBesideTheSourceWinsAndIsCachedUnderItsOwnKey) {
  write("game.js", "var which = 'source';");
  writeBytes("game.jsc", encode("var which = 'bytecode'; function f(a) { return a * 2; } var twice = f(21);"));
  ASSERT_TRUE(run("game.js"));
  EXPECT_EQ(evalString("which"), "bytecode");
  EXPECT_EQ(evalInt("twice"), 42);
  EXPECT_EQ(evalInt("f(5)"), 10);  // a lazy function compiles from the source the file carries
  EXPECT_EQ(evalString("f.toString()"), "function f(a) { return a * 2; }");
  auto& cache = core->getCompiledScripts();
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.begin()->first, "game.jsc");
  EXPECT_NE(core->findCompiledScript("game.js"), nullptr);
}

TEST_F(LoaderTest, PathWithoutExtensionLooksForItsJscFirst) {
  writeBytes("boot.jsc", encode("var booted = 'yes';"));
  ASSERT_TRUE(run("boot"));
  EXPECT_EQ(evalString("booted"), "yes");
  writeBytes(".hidden.jsc", encode("var hidden = 1;"));
  ASSERT_TRUE(run(".hidden"));
  EXPECT_EQ(evalInt("hidden"), 1);
}

TEST_F(LoaderTest, BytecodeThatDoesNotDecodeFallsBackToTheSource) {
  std::vector<std::uint8_t> good = encode("var which = 'bytecode';");
  ASSERT_GT(good.size(), 64u);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 24)});
  cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 7)});
  std::vector<std::uint8_t> flipped = good;
  flipped[good.size() / 2] ^= 0x40;
  cases.push_back({"flipped payload byte", flipped});
  std::vector<std::uint8_t> magic = good;
  magic[0] = 'X';
  cases.push_back({"wrong magic", magic});
  std::vector<std::uint8_t> version = good;
  version[4] = 9;
  cases.push_back({"wrong version", version});
  std::vector<std::uint8_t> text(good.size(), 'a');
  cases.push_back({"not bytecode", text});

  write("game.js", "var which = 'source';");
  for (const Case& c : cases) {
    core->cleanScript("game.js");
    writeBytes("game.jsc", c.bytes);
    evalValue("var which = 'none';");
    ASSERT_TRUE(run("game.js")) << c.name;
    EXPECT_EQ(evalString("which"), "source") << c.name;
    EXPECT_FALSE(JS_IsExceptionPending(cx)) << c.name;
  }
}

TEST_F(LoaderTest, CleanScriptMakesTheNextRunReadTheFileAgain) {
  write("game.js", "var version = 1;");
  ASSERT_TRUE(run("game.js"));
  write("game.js", "var version = 2;");
  ASSERT_TRUE(run("game.js"));
  EXPECT_EQ(evalInt("version"), 1);  // cached
  core->cleanScript("game.js");
  EXPECT_EQ(core->findCompiledScript("game.js"), nullptr);
  ASSERT_TRUE(run("game.js"));
  EXPECT_EQ(evalInt("version"), 2);

  writeBytes("game.jsc", encode("var version = 3;"));
  core->cleanScript("game.js");
  ASSERT_TRUE(run("game.js"));
  EXPECT_EQ(evalInt("version"), 3);
  core->cleanScript("game.js");  // the bytecode key goes too
  EXPECT_TRUE(core->getCompiledScripts().empty());
  core->cleanScript("never-loaded.js");
}

TEST_F(LoaderTest, SyntaxErrorCachesNothingAndIsReported) {
  write("broken.js", "var ok = 1;\nvar = ;\n");
  engine2d::LogCapture engineLog;
  EXPECT_FALSE(run("broken.js"));
  EXPECT_TRUE(core->getCompiledScripts().empty());
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  std::string expectedPrefix = dir + "/broken.js:2:SyntaxError";
  EXPECT_EQ(std::string(ScriptingCore::getScriptLog()).rfind(expectedPrefix, 0), 0u)
      << ScriptingCore::getScriptLog();
  EXPECT_EQ(engineLog.count(), 0u);
  write("broken.js", "var ok = 2;");
  ASSERT_TRUE(run("broken.js"));
  EXPECT_EQ(evalInt("ok"), 2);
}

TEST_F(LoaderTest, RunTimeErrorIsLoggedAndReported) {
  write("throws.js", "var before = 1;\nnull.boom;\n");
  engine2d::LogCapture engineLog;
  EXPECT_FALSE(run("throws.js"));
  EXPECT_EQ(engineLog.count(), 0u) << engineLog.text();  // the error's own report says it, on standard error
  EXPECT_EQ(std::string(ScriptingCore::getScriptLog()).rfind(dir + "/throws.js:2:TypeError", 0), 0u)
      << ScriptingCore::getScriptLog();
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_EQ(core->getCompiledScripts().size(), 1u);  // it compiled: it stays cached
}

TEST_F(LoaderTest, MissingFileFailsSilently) {
  engine2d::LogCapture engineLog;
  ScriptingCore::formatScriptLog("clean");
  EXPECT_FALSE(run("nowhere.js"));
  EXPECT_FALSE(core->runScriptFile(nullptr, core->getGlobalHandle()));
  EXPECT_EQ(engineLog.count(), 0u);
  EXPECT_STREQ(ScriptingCore::getScriptLog(), "clean");
}

// Besides the script log (which keeps only the latest report), every reported script error goes
// once to standard error with its file, line, column and message, and the stack of a throw; a
// missing or unreadable script file says so.
TEST_F(LoaderTest, EveryScriptErrorGoesOnceToStandardError) {
  ASSERT_EQ(::mkfifo((dir + "/fifo.js").c_str(), 0600), 0);
  write("broken.js", "var ok = 1;\nvar = ;\n");
  write("throws.js", "function inner() { throw new Error('boom'); }\n  inner();\n");
  struct Case {
    const char* path;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"broken.js", {"cardclient: script error: " + dir + "/broken.js:2:", ": SyntaxError: "}},
      {"throws.js", {"cardclient: script error: " + dir + "/throws.js:1:26: Error: boom\n", "inner@", "throws.js:2:3"}},
      {"nowhere.js", {"cardclient: script file missing: nowhere.js\n"}},
      {"/dev/zero", {"cardclient: script file is not a regular file (a device): /dev/zero\n"}},
      {"fifo", {"cardclient: script file is not a regular file (a FIFO): " + dir + "/fifo.js\n"}},
      // Found through the search paths, not missing.
      {"folder.js", {"cardclient: script file is not a regular file (a folder): folder.js, found as " + dir +
                     "/folder.js\n"}},
      // Found under a resolution folder of the search path.
      {"deep.js", {"cardclient: script file is not a regular file (a folder): deep.js, found as " + dir +
                   "/hd/deep.js\n"}},
  };
  fs::create_directories(dir + "/folder.js");
  fs::create_directories(dir + "/hd/deep.js");
  files->setSearchResolutionsOrder({"hd"});
  for (const Case& c : cases) {
    const std::string path = std::string(c.path) == "fifo" ? dir + "/fifo.js" : c.path;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run(path.c_str())) << c.path;
    std::string err = testing::internal::GetCapturedStderr();
    for (const std::string& part : c.expected) EXPECT_NE(err.find(part), std::string::npos) << c.path << ": " << err;
    std::size_t lines = 0;
    for (std::size_t at = err.find("cardclient: script"); at != std::string::npos; at = err.find("cardclient: script", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << c.path << ": " << err;
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }
}

TEST_F(LoaderTest, CachedScriptsSurviveCompactingCollections) {
  write("a.js", "var hits = (typeof hits === 'number' ? hits : 0) + 1;");
  writeBytes("b.jsc", encode("var bytecodeHits = (typeof bytecodeHits === 'number' ? bytecodeHits : 0) + 1;"));
  ASSERT_TRUE(run("a.js"));
  ASSERT_TRUE(run("b.js"));
  for (int i = 0; i < 3; ++i) {
    JS::PrepareForFullGC(cx);
    JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
    ASSERT_TRUE(run("a.js"));
    ASSERT_TRUE(run("b.js"));
  }
  EXPECT_EQ(evalInt("hits"), 4);
  EXPECT_EQ(evalInt("bytecodeHits"), 4);
}

TEST_F(LoaderTest, EachGlobalHasItsOwnCache) {
  write("g.js", "var mark = (typeof mark === 'number' ? mark : 0) + 1;");
  JS::RootedObject other(cx, core->makeGlobalObject(cx, false));
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(core->runScriptFile("g.js", other, cx));
  ASSERT_TRUE(core->runScriptFile("g.js", other, cx));
  EXPECT_EQ(core->findCompiledScript("g.js"), nullptr);  // the host global has not loaded it
  ASSERT_TRUE(run("g.js"));
  EXPECT_EQ(evalInt("mark"), 1);
  JS::RootedValue mark(cx);
  {
    JSAutoRealm inOther(cx, other);
    ASSERT_TRUE(JS_GetProperty(cx, other, "mark", &mark));
  }
  EXPECT_EQ(mark.toInt32(), 2);
  core->cleanScript("g.js");
  EXPECT_EQ(core->findCompiledScript("g.js", other), nullptr);
}

TEST_F(LoaderTest, ShutdownEmptiesTheCache) {
  write("game.js", "var loaded = 1;");
  ASSERT_TRUE(run("game.js"));
  realm.reset();
  core->shutdownScriptRuntime();
  EXPECT_TRUE(core->getCompiledScripts().empty());
  core->startScriptRuntime();
  cx = core->getContext();
  realm.emplace(cx, core->getGlobalObject());
  EXPECT_TRUE(core->getCompiledScripts().empty());
  write("game.js", "var loaded = 2;");
  ASSERT_TRUE(run("game.js"));  // read again after the restart
  EXPECT_EQ(evalInt("loaded"), 2);
}

// Every error line gives file:line:column counted from 1, whichever part of the engine made the
// report; an error with no script location gives the message alone.
TEST_F(LoaderTest, ErrorPositionsCountFromOneEverywhere) {
  write("syntax.js", "var ok = 1;\n  var x = (;\n");  // the ';' is the 12th character
  write("throws.js", "var ok = 1;\n    throw new Error('boom');\n");
  write("runtime.js", "\n  null.x;\n");
  write("eof.js", "var ok = 1;\nfoo(\n");  // the end comes at the start of line 3
  write("callbacks.js",
        "var located = function () {\n"
        "      throw new TypeError('late');\n"
        "};\n"
        "var unlocated = JSON.parse.bind(null, '{');\n");
  ASSERT_TRUE(run("callbacks.js"));
  struct Case {
    const char* what;  // a script file to run, or the global function to call back
    bool callback;
    std::string expected;  // the error line
  };
  const Case cases[] = {
      {"syntax.js", false, "cardclient: script error: " + dir + "/syntax.js:2:12: SyntaxError: "},
      {"throws.js", false, "cardclient: script error: " + dir + "/throws.js:2:11: Error: boom\n"},
      {"runtime.js", false, "cardclient: script error: " + dir + "/runtime.js:2:3: TypeError: null has no properties\n"},
      {"eof.js", false, "cardclient: script error: " + dir + "/eof.js:3:1: SyntaxError: expected expression, got end of script\n"},
      {"located", true, "cardclient: script error: " + dir + "/callbacks.js:2:13: TypeError: late\n"},
      {"unlocated", true, "cardclient: script error: SyntaxError: JSON.parse: "},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    if (c.callback) {
      JS::RootedValue function(cx, evalValue(c.what));
      core->callFunctionValue(JS::UndefinedHandleValue, function);
    } else {
      EXPECT_FALSE(run(c.what)) << c.what;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.substr(0, c.expected.size()), c.expected) << c.what;
    EXPECT_EQ(err.find("filename"), std::string::npos) << c.what << ": " << err;
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }
}

namespace {

// Standard error of running the path through the loader, as a top-level start script is run.
std::string stderrOfRun(ScriptingCore* core, const char* path) {
  testing::internal::CaptureStderr();
  core->runScriptFile(path);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

// The stack under an error line names each file as the error line does: the engine's own stack
// text had a UTF-8 folder name encoded a second time. Function names stay as they are written.
TEST_F(LoaderTest, StackLinesNameANonAsciiGameFolderAsTheErrorLineDoes) {
  const std::string game = dir + "/gam\xc3\xa9 \xe6\xb8\xb8\xe6\x88\x8f";
  write("gam\xc3\xa9 \xe6\xb8\xb8\xe6\x88\x8f/lib.js",
        "function fun\xc3\xa7\xc3\xa3o() { throw new Error('boom'); }\n");
  write("gam\xc3\xa9 \xe6\xb8\xb8\xe6\x88\x8f/main.js",
        "require('lib.js');\n"
        "function later() { return Promise.resolve().then(function settle() { fun\xc3\xa7\xc3\xa3o(); }); }\n"
        "fun\xc3\xa7\xc3\xa3o();\n");
  files->setSearchPaths({game + "/"});
  EXPECT_EQ(stderrOfRun(core, "main.js"),
            "cardclient: script error: " + game + "/lib.js:1:27: Error: boom\n"
            "    fun\xc3\xa7\xc3\xa3o@" + game + "/lib.js:1:27\n"
            "    @" + game + "/main.js:3:1\n");
}

// A syntax error in code compiled from a string names the calling file and line and the kind of
// code, as the engine names that code at run time; never a line of the calling file it is not on.
TEST_F(LoaderTest, SyntaxErrorsInCodeFromStringsNameTheCallerAndTheCode) {
  struct Case {
    const char* label;
    std::string source;    // main.js
    std::string expected;  // the error line
  };
  const std::string main = dir + "/main.js";
  const Case cases[] = {
      {"eval", "// a comment\nvar x = 1;\neval('1 +* 2');\n",
       "cardclient: script error: " + main + " line 3 > eval:1:4: SyntaxError: expected expression, got '*'\n"},
      {"second line of the code", "\n  eval('var a;\\n  a +* 1');\n",
       "cardclient: script error: " + main + " line 2 > eval:2:6: SyntaxError: expected expression, got '*'\n"},
      {"indirect eval", "var e = eval;\ne('1 +* 2');\n",
       "cardclient: script error: " + main + " line 2 > eval:1:4: SyntaxError: expected expression, got '*'\n"},
      {"eval in eval", "eval(\"eval('1 +* 2')\");\n",
       "cardclient: script error: " + main +
           " line 1 > eval line 1 > eval:1:4: SyntaxError: expected expression, got '*'\n"},
      {"Function", "// one\nnew Function('a', 'return a +* 1');\n",
       "cardclient: script error: " + main + " line 2 > Function:3:11: SyntaxError: expected expression, got '*'\n"},
      {"eval in a function", "function f() {\n  eval('1 +* 2');\n}\nf();\n",
       "cardclient: script error: " + main + " line 2 > eval:1:4: SyntaxError: expected expression, got '*'\n"},
      // Caught and thrown again from elsewhere, it still names the eval.
      {"rethrown", "var saved;\ntry { eval('1 +* 2'); } catch (e) { saved = e; }\nthrow saved;\n",
       "cardclient: script error: " + main + " line 2 > eval:1:4: SyntaxError: expected expression, got '*'\n"},
      {"rethrown after another eval",
       "var saved;\ntry { eval('1 +* 2'); } catch (e) { saved = e; }\neval('1');\nthrow saved;\n",
       "cardclient: script error: " + main + " line 2 > eval:1:4: SyntaxError: expected expression, got '*'\n"},
      // A run-time error inside eval'd code has the engine's own name already.
      {"run-time error in eval", "\neval('\\n null.x');\n",
       "cardclient: script error: " + main + " line 2 > eval:2:2: TypeError: null has no properties\n"},
      // The file's own syntax error keeps the file's line.
      {"syntax error of the file", "eval('1');\nvar = 2;\n",
       "cardclient: script error: " + main + ":2:5: SyntaxError: missing variable name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core->cleanScript("main.js");
    write("main.js", c.source);
    const std::string err = stderrOfRun(core, "main.js");
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), c.expected) << err;
    // The script log has the same place: "FILE:LINE:MESSAGE".
    const std::string rest = c.expected.substr(std::strlen("cardclient: script error: "));
    const std::size_t message = rest.find(": ");
    const std::string place = rest.substr(0, message);
    EXPECT_EQ(ScriptingCore::getScriptLog(), place.substr(0, place.rfind(':')) + ":" + rest.substr(message + 2));
  }
}

// require and executeScript of a file that is missing, cannot be read, does not compile or
// throws: the calling script gets an error it can catch, naming the file and why; uncaught, it is
// reported once with its place, and the caller ran up to the call.
TEST_F(LoaderTest, RequireOfAMissingOrBrokenFileIsACatchableErrorNamingTheFile) {
  ASSERT_EQ(::mkfifo((dir + "/fifo.js").c_str(), 0600), 0);
  write("broken.js", "var ok = 1;\nvar = ;\n");
  write("throws.js", "function inner() { throw new Error('lib broke'); }\ninner();\n");
  const std::string main = dir + "/main.js";
  // Uncaught, the error's place is the call's: line 3, at its opening parenthesis.
  const std::string at = main + ":3:";
  fs::create_directories(dir + "/folder.js");
  const std::string fifo = "script file is not a regular file (a FIFO): ";
  const std::string folder = "script file is not a regular file (a folder): folder.js, found as " + dir + "/folder.js";
  struct Case {
    std::string call;
    std::string caught;  // the error the calling script catches: "Name: message @ file:line"
    std::string uncaught;  // standard error when nothing catches it
  };
  const Case cases[] = {
      {"require('lib.js')", "Error: require: script file missing: lib.js @ " + main + ":3",
       "cardclient: script error: " + at + "@: Error: require: script file missing: lib.js\n    @" + at + "@\n"},
      {"executeScript('lib.js')", "Error: executeScript: script file missing: lib.js @ " + main + ":3",
       "cardclient: script error: " + at + "@: Error: executeScript: script file missing: lib.js\n    @" + at + "@\n"},
      {"__jsc__.executeScript('lib.js')", "Error: executeScript: script file missing: lib.js @ " + main + ":3",
       // A method call's place is its name's.
       "cardclient: script error: " + at + "9: Error: executeScript: script file missing: lib.js\n    @" + at + "9\n"},
      {"require('" + dir + "/fifo.js')",
       "Error: require: " + fifo + dir + "/fifo.js @ " + main + ":3",
       "cardclient: script error: " + at + "@: Error: require: " + fifo + dir + "/fifo.js\n    @" + at + "@\n"},
      {"require('folder.js')", "Error: require: " + folder + " @ " + main + ":3",
       "cardclient: script error: " + at + "@: Error: require: " + folder + "\n    @" + at + "@\n"},
      {"require('broken.js')", "SyntaxError: missing variable name @ " + dir + "/broken.js:2",
       "cardclient: script error: " + dir + "/broken.js:2:5: SyntaxError: missing variable name\n    @" + at + "@\n"},
      {"require('throws.js')", "Error: lib broke @ " + dir + "/throws.js:1",
       "cardclient: script error: " + dir + "/throws.js:1:26: Error: lib broke\n    inner@" + dir +
           "/throws.js:1:26\n    @" + dir + "/throws.js:2:1\n    @" + at + "@\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Caught: the caller goes on.
    core->cleanScript("main.js");
    write("main.js", std::string("var before = 1, after, caught;\ntry {\n") + c.call +
                         ";\n} catch (e) { caught = e + ' @ ' + e.fileName + ':' + e.lineNumber; }\nafter = 1;\n");
    EXPECT_EQ(stderrOfRun(core, "main.js"), "");
    EXPECT_EQ(evalString("caught"), c.caught);
    EXPECT_EQ(evalInt("after"), 1);
    // Uncaught: reported once, where it happened; the caller ran up to the call.
    core->cleanScript("main.js");
    write("main.js", std::string("var before = 2, after = 0;\n\n") + c.call + ";\nafter = 2;\n");
    std::string uncaught = c.uncaught;
    for (std::size_t mark; (mark = uncaught.find(":3:@")) != std::string::npos;)
      uncaught.replace(mark, 4, ":3:" + std::to_string(c.call.find('(') + 1));
    EXPECT_EQ(stderrOfRun(core, "main.js"), uncaught);
    EXPECT_EQ(evalInt("before"), 2);
    EXPECT_EQ(evalInt("after"), 0);
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }
}

// A promise rejected with no handler when the turn of script ends is reported once, as any other
// script error: its place, its reason and the stack of the error it holds (or where it was
// rejected). One handled later in the same turn, even from a reaction, is not reported.
TEST_F(LoaderTest, UnhandledRejectionsAreReportedOnceWithTheirPlace) {
  const std::string main = dir + "/main.js";
  const std::string error = "cardclient: script error: " + main;
  struct Case {
    const char* label;
    std::string source;    // main.js
    std::string expected;  // standard error
  };
  const Case cases[] = {
      {"Promise.reject of an error", "Promise.reject(new Error('boom'));\n",
       error + ":1:16: unhandled promise rejection: Error: boom\n    @" + main + ":1:16\n"},
      {"Promise.reject of a plain value", "\n  Promise.reject('plain');\n",
       error + ":2:11: unhandled promise rejection: plain\n    @" + main + ":2:11\n"},
      {"a then callback that throws",
       "Promise.resolve().then(function thrower() {\n  throw new TypeError('in then');\n});\n",
       error + ":2:9: unhandled promise rejection: TypeError: in then\n    thrower@" + main + ":2:9\n"},
      {"an async function that throws after await",
       "async function later() {\n  await 0;\n  throw new Error('after await');\n}\nlater();\n",
       error + ":3:9: unhandled promise rejection: Error: after await\n    later@" + main + ":3:9\n    @" + main +
           ":5:1\n"},
      {"two, in the order they were rejected", "Promise.reject(new Error('one'));\nPromise.reject(new Error('two'));\n",
       error + ":1:16: unhandled promise rejection: Error: one\n    @" + main + ":1:16\n" + error +
           ":2:16: unhandled promise rejection: Error: two\n    @" + main + ":2:16\n"},
      {"handled at once", "Promise.reject(new Error('x')).catch(function () {});\n", ""},
      {"handled later in the same turn",
       "var p = Promise.reject(new Error('x'));\nPromise.resolve().then(function () { p.catch(function () {}); });\n", ""},
      {"many rejected, then each handled",
       "var all = [];\nfor (var i = 0; i < 100000; ++i) all.push(Promise.reject(i));\n"
       "all.forEach(function (p) { p.catch(function () {}); });\n",
       ""},
      {"an async function whose caller catches",
       "async function f() { await 0; throw new Error('x'); }\nf().catch(function () {});\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    core->cleanScript("main.js");
    write("main.js", c.source);
    EXPECT_EQ(stderrOfRun(core, "main.js"), c.expected);
    // Reported once: the next turns say nothing more.
    testing::internal::CaptureStderr();
    ScriptingCore::runJobsAndReportRejections(cx);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }

  // Hostile reasons: the report runs their script (toString, a getter, a Proxy) and whatever it
  // throws or rejects goes no further than the one report.
  const char* hostile[] = {
      "Promise.reject({toString() { throw new Error('no text'); }});\n",
      "Promise.reject(new Proxy({}, {get() { throw new Error('trap'); }}));\n",
      "Promise.reject({toString() { Promise.reject(1); return 'again'; }});\n",
      "var e = new Error('x'); Object.defineProperty(e, 'message', {get() { throw e; }}); Promise.reject(e);\n",
  };
  for (const char* source : hostile) {
    SCOPED_TRACE(source);
    core->cleanScript("main.js");
    write("main.js", source);
    const std::string err = stderrOfRun(core, "main.js");
    std::size_t reports = 0;
    for (std::size_t at = err.find("cardclient: script error: "); at != std::string::npos;
         at = err.find("cardclient: script error: ", at + 1))
      ++reports;
    EXPECT_EQ(reports, 1u) << err;
    EXPECT_FALSE(JS_IsExceptionPending(cx));
    // What the report itself rejected is the next turn's.
    testing::internal::CaptureStderr();
    ScriptingCore::runJobsAndReportRejections(cx);
    ScriptingCore::runJobsAndReportRejections(cx);
    const std::string later = testing::internal::GetCapturedStderr();
    EXPECT_LE(later.size(), 400u) << later;
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }

  // A rejection made in a callback from native code is reported when that turn's jobs have run.
  write("late.js", "var reject = function () {\n  Promise.reject(new RangeError('late'));\n};\n");
  ASSERT_TRUE(run("late.js"));
  JS::RootedValue reject(cx, evalValue("reject"));
  testing::internal::CaptureStderr();
  core->callFunctionValue(JS::UndefinedHandleValue, reject);
  ScriptingCore::runJobsAndReportRejections(cx);
  ScriptingCore::runJobsAndReportRejections(cx);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "cardclient: script error: " + dir +
                                                         "/late.js:2:18: unhandled promise rejection: RangeError: late\n"
                                                         "    reject@" + dir + "/late.js:2:18\n");
}
