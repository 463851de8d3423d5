// The `gl` object without a window: what registration defines, the argument checks that come
// before any OpenGL call, and how the extension text is split.
#include <string>

#include <js/CallAndConstruct.h>

#include "manual/opengl_test_support.h"

namespace {

const char* g_extensions = nullptr;
const char* injectedExtensions() { return g_extensions; }

class GLNamespaceTest : public GLHostTest {
 protected:
  void TearDown() override {
    jsb_opengl_set_extension_source(nullptr);
    GLHostTest::TearDown();
  }
};

TEST_F(GLNamespaceTest, DefinesEveryFunctionReadOnlyAndPermanent) {
  EXPECT_EQ(evalInt("Object.keys(gl).filter(function (k) { return typeof gl[k] === 'function'; }).length"), 127);
  EXPECT_EQ(evalString("Object.keys(gl).slice(0, 3).join()"), "getSupportedExtensions,activeTexture,_attachShader");
  EXPECT_EQ(evalString("var d = Object.getOwnPropertyDescriptor(gl, 'bufferData');"
                       "[d.enumerable, d.writable, d.configurable, gl.bufferData.length].join()"),
            "true,false,false,4");
  // Advertised lengths are the table's, not what the hand-written functions take.
  EXPECT_EQ(evalInt("gl._createTexture.length"), 2);
  EXPECT_EQ(evalInt("gl._getActiveUniform.length"), 7);
  EXPECT_EQ(evalString("Object.keys(gl).filter(function (k) { return typeof gl[k] === 'function'; }).pop()"),
            "viewport");
}

TEST_F(GLNamespaceTest, DefinesTheConstants) {
  EXPECT_EQ(evalInt("gl.TRIANGLES"), 0x0004);
  EXPECT_EQ(evalInt("gl.COLOR_BUFFER_BIT"), 0x4000);
  EXPECT_EQ(evalInt("gl.FLOAT_MAT4"), 0x8B5C);
  EXPECT_EQ(evalInt("gl.ARRAY_BUFFER"), 0x8892);
  EXPECT_EQ(evalInt("gl.TEXTURE31 - gl.TEXTURE0"), 31);
  EXPECT_EQ(evalInt("gl.TRIANGLES = 99; gl.TRIANGLES"), 0x0004);
}

TEST_F(GLNamespaceTest, ReplacesAnEarlierGl) {
  // A second registration on the same global makes a new object.
  evalValue("var before = gl;");
  JS::RootedObject global(cx, core->getGlobalObject());
  jsb_register_opengl_manual(cx, global);
  EXPECT_EQ(evalString("String(before !== gl && typeof gl.clear)"), "function");
}

// Count and conversion checks come before GL is asked for anything.
TEST_F(GLNamespaceTest, ArgumentChecksOfHandWrittenFunctions) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"gl._createTexture(1)", "Invalid number of arguments"},
      {"gl._createBuffer(1, 2)", "Invalid number of arguments"},
      {"gl._deleteBuffer()", "Invalid number of arguments"},
      {"gl._deleteBuffer(1, 2)", "Invalid number of arguments"},
      {"gl._deleteBuffer('not a number')", "Error processing arguments"},
      {"gl._deleteTexture(NaN)", "Error processing arguments"},
      {"gl._getActiveAttrib(1)", "Invalid number of arguments"},
      {"gl._getProgramInfoLog()", "Invalid number of arguments"},
      {"gl._getShaderSource('x')", "Error processing arguments"},
      {"gl._getShaderParameter(1)", "Invalid number of arguments"},
      {"gl._shaderSource(1)", "Invalid number of arguments"},
      {"gl.getTexParameter(1)", "JSB_glGetTexParameterfv: Invalid number of arguments"},
      {"gl.getTexParameter('a', 1)", "JSB_glGetTexParameterfv: Error processing arguments"},
      {"gl._getUniform(1)", "JSB_glGetUniformfv: Invalid number of arguments"},
      {"gl._getUniform(1, 'b')", "JSB_glGetUniformfv: Error processing arguments"},
      {"gl.getSupportedExtensions(1)", "Invalid number of arguments"},
      // The table's glue takes exactly its advertised count.
      {"gl.clearColor(0, 0, 0)", "Invalid number of arguments"},
      {"gl.bufferData(1, 2, null)", "Invalid number of arguments"},
      {"gl.uniform3fv(0, 1)", "Invalid number of arguments"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.source), c.message) << c.source;
}

TEST_F(GLNamespaceTest, ExtensionSplittingTable) {
  jsb_opengl_set_extension_source(&injectedExtensions);
  struct Case {
    const char* text;
    const char* joined;  // elements joined by '|'
    int count;
  };
  const Case cases[] = {
      {"GL_A GL_B GL_C ", "GL_A|GL_B|GL_C", 3},        // a last separator adds no empty element
      {"GL_A GL_B GL_C", "GL_A|GL_B|GL_C", 3},
      {"GL_A, GL_B", "GL_A| GL_B", 2},                 // after ", " the name keeps the space
      {"GL_A,GL_B", "GL_A|GL_B", 2},
      {"GL_A  GL_B", "GL_A| GL_B", 2},
      {"GL_A,,GL_B", "GL_A|,GL_B", 2},
      {"GL_A", "GL_A", 1},
      {"", "", 1},                                     // the end of the text ends one element
      {" GL_A", "|GL_A", 2},
      {"GL_A x", "GL_A|x", 2},
      {"GL_A x ", "GL_A|x", 2},
      {"GL_A ,", "GL_A|,", 2},                         // the byte after a separator is a name byte
  };
  for (const Case& c : cases) {
    g_extensions = c.text;
    EXPECT_EQ(evalInt("gl.getSupportedExtensions().length"), c.count) << '"' << c.text << '"';
    EXPECT_EQ(evalString("gl.getSupportedExtensions().join('|')"), c.joined) << '"' << c.text << '"';
  }
  g_extensions = nullptr;  // the driver gives none
  EXPECT_EQ(evalString("JSON.stringify(gl.getSupportedExtensions())"), "[]");
}


// Every `gl` function called with no, too many and wrong arguments of its advertised count: each
// call gives a result or an error the script catches (the sanitizer build ends the process,
// naming the native, on a failure with nothing pending). Without a context no call reaches GL.
TEST_F(GLNamespaceTest, EveryFunctionAnswersHostileArgumentsCatchably) {
  const int32_t cases = evalInt(R"JS(
    var throwing = {valueOf: function () { throw new Error('from valueOf'); },
                    toString: function () { throw new Error('from toString'); }};
    var kinds = ['x', NaN, null, undefined, {}, [], throwing, new Float32Array(1), -1, 1e300];
    var cases = [];
    Object.keys(gl).forEach(function (key) {
      var fn = gl[key];
      if (typeof fn !== 'function') return;
      var n = fn.length;
      cases.push({fn: fn, args: [], label: key + ' no arguments'});
      var many = []; for (var i = 0; i < n + 3; ++i) many.push(1);
      cases.push({fn: fn, args: many, label: key + ' too many'});
      kinds.forEach(function (kind, k) {
        var args = []; for (var i = 0; i < n; ++i) args.push(kind);
        cases.push({fn: fn, args: args, label: key + ' kind#' + k});
      });
    });
    function runCase(i) {
      try { cases[i].fn.apply(gl, cases[i].args); } catch (e) {}
      return true;
    }
    cases.length
  )JS");
  ASSERT_GT(cases, 1000);
  JS::RootedObject global(cx, core->getGlobalObject());
  JS::RootedValue result(cx);
  std::string uncatchable;
  for (int32_t i = 0; i < cases; ++i) {
    JS::RootedValueArray<1> argv(cx);
    argv[0].setInt32(i);
    if (JS_CallFunctionName(cx, global, "runCase", argv, &result)) continue;
    JS_ClearPendingException(cx);
    uncatchable += evalString(("cases[" + std::to_string(i) + "].label").c_str()) + "\n";
  }
  EXPECT_EQ(uncatchable, "");
}

}  // namespace
