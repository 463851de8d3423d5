// The `gl` calls on a real window's OpenGL context: names, shaders and programs, uniforms set and
// read back, drawing read back with readPixels, and the storage checks that keep a script from
// making GL read or write past what it handed in.
#include <cstdlib>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "manual/opengl_test_support.h"

namespace {

// Shared script helpers, evaluated again for each test. shader() and program() do no status
// checks, so a failed compile or link is seen only through the parameter and log queries. errors()
// calls getError until it answers 0 and joins every code it drained with commas, so "" means GL
// has nothing pending.
const char* kHelpers = R"JS(
function shader(type, source) {
  var s = gl._createShader(type);
  gl._shaderSource(s, source);
  gl._compileShader(s);
  return s;
}
function program(vertex, fragment) {
  var p = gl._createProgram();
  gl._attachShader(p, shader(gl.VERTEX_SHADER, vertex));
  gl._attachShader(p, shader(gl.FRAGMENT_SHADER, fragment));
  gl._linkProgram(p);
  return p;
}
var plainVertex = '#version 120\nattribute vec2 a_position;\n' +
    'void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n';
var noInputVertex = '#version 120\nvoid main() { gl_Position = vec4(0.0); }\n';
function errors() { var e, all = []; while ((e = gl.getError()) !== 0) all.push(e); return all.join(); }
)JS";

class GLWindowTest : public GLHostTest {
 protected:
  // Runs once per suite and makes the 64 by 64 window only when the director has no view yet.
  // Without DISPLAY it returns quietly, and SetUp then skips each test instead of failing it.
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    engine2d::Director* director = engine2d::Director::getInstance();
    if (director->getOpenGLView()) return;
    engine2d::GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    engine2d::GLView::setGLContextAttrs(attrs);
    director->setOpenGLView(
        engine2d::GLViewImpl::createWithRect("gl namespace window", engine2d::Rect(0.f, 0.f, 64.f, 64.f), 1.f));
  }
  // The ASSERT comes before GLHostTest::SetUp so a missing window stops the test before any script
  // runs. The helpers are evaluated after it because evalValue needs the context it sets up.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    ASSERT_NE(engine2d::Director::getInstance()->getOpenGLView(), nullptr) << "no window";
    GLHostTest::SetUp();
    evalValue(kHelpers);
    // Drained here so that the check in TearDown charges each test only with the GL errors its own
    // calls raised.
    evalValue("errors()");  // whatever the window's own set-up left behind
  }
  // A test skipped in SetUp never ran GLHostTest::SetUp, so the guard keeps TearDown from
  // evaluating script without a context. Any test that provokes a GL error on purpose must drain
  // it itself (see the errors() calls below), or this check fails it.
  void TearDown() override {
    if (core && cx) {
      EXPECT_EQ(evalString("errors()"), "");
      GLHostTest::TearDown();
    }
  }
};

// Each kind makes two names, binds only the first and then deletes both. The bind is what lets the
// is-query answer true for a buffer, texture or renderbuffer name. The framebuffer is unbound at
// once so later drawing goes to the window again.
TEST_F(GLWindowTest, CreatesAndDeletesNames) {
  EXPECT_EQ(evalString(R"JS(
    var kinds = [
      ['_createBuffer', '_deleteBuffer', 'isBuffer', function (n) { gl._bindBuffer(gl.ARRAY_BUFFER, n); }],
      ['_createTexture', '_deleteTexture', 'isTexture', function (n) { gl._bindTexture(gl.TEXTURE_2D, n); }],
      ['_createFramebuffer', '_deleteFramebuffer', 'isFramebuffer',
       function (n) { gl._bindFramebuffer(gl.FRAMEBUFFER, n); gl._bindFramebuffer(gl.FRAMEBUFFER, 0); }],
      ['_createRenderbuffer', '_deleteRenderbuffer', 'isRenderbuffer',
       function (n) { gl._bindRenderbuffer(gl.RENDERBUFFER, n); }]];
    kinds.map(function (k) {
      var a = gl[k[0]](), b = gl[k[0]]();
      k[3](a);
      var live = gl[k[2]](a);
      gl[k[1]](a);
      gl[k[1]](b);
      return [typeof a, a > 0, a !== b, live, gl[k[2]](a)].join(' ');
    }).join(';'))JS"),
            "number true true true false;number true true true false;"
            "number true true true false;number true true true false");
}

// A fresh shader has neither log nor source, and both queries answer the empty text rather than
// throwing.
TEST_F(GLWindowTest, ShaderSourceCompileLogAndParameters) {
  evalValue("var s = gl._createShader(gl.VERTEX_SHADER);");
  EXPECT_EQ(evalString("gl._getShaderInfoLog(s)"), "");  // no log yet
  EXPECT_EQ(evalString("gl._getShaderSource(s)"), "");
  evalValue("gl._shaderSource(s, plainVertex); gl._compileShader(s);");
  EXPECT_EQ(evalBool("gl._getShaderSource(s) === plainVertex"), true);
  EXPECT_EQ(evalInt("gl._getShaderParameter(s, gl.COMPILE_STATUS)"), 1);
  EXPECT_EQ(evalInt("gl._getShaderParameter(s, gl.SHADER_TYPE)"), 0x8B31);
  // The length GL reports counts the terminating null, hence the script length plus 1.
  EXPECT_EQ(evalInt("gl._getShaderParameter(s, gl.SHADER_SOURCE_LENGTH)"), evalInt("plainVertex.length + 1"));

  // The source uses an undeclared function, so compiling it fails and leaves a non-empty log.
  evalValue("var bad = shader(gl.FRAGMENT_SHADER, 'void main() { undefinedThing(); }');");
  EXPECT_EQ(evalInt("gl._getShaderParameter(bad, gl.COMPILE_STATUS)"), 0);
  EXPECT_EQ(evalBool("gl._getShaderInfoLog(bad).length > 0"), true);

  evalValue("var p = program(plainVertex, 'void main() { gl_FragColor = vec4(1.0); }');");
  EXPECT_EQ(evalInt("gl._getProgramParameter(p, gl.LINK_STATUS)"), 1);
  EXPECT_EQ(evalInt("gl._getProgramParameter(p, gl.ATTACHED_SHADERS)"), 2);
  EXPECT_EQ(evalString("var shaders = gl._getAttachedShaders(p);"
                       "[shaders.length, shaders.every(function (s) { return gl.isShader(s); })].join()"),
            "2,true");
  // Linking a program whose only shader failed to compile must fail and leave a program log.
  evalValue("var q = gl._createProgram(); gl._attachShader(q, bad); gl._linkProgram(q);");
  EXPECT_EQ(evalInt("gl._getProgramParameter(q, gl.LINK_STATUS)"), 0);
  EXPECT_EQ(evalBool("gl._getProgramInfoLog(q).length > 0"), true);

  // Text queries on a name GL does not know give the empty text (GL reports the name).
  EXPECT_EQ(evalString("[gl._getShaderInfoLog(99999), gl._getShaderSource(99999), "
                       "gl._getProgramInfoLog(99999)].join('|') + ':' + (errors() !== '')"),
            "||:true");
  // A parameter that answers three values (the compute work-group size) is read into room for
  // them; on a program without a compute shader GL refuses it and the answer stays 0.
  EXPECT_EQ(evalInt("gl._getProgramParameter(p, 0x8267)"), 0);
  // Drains the error from the refused query right away, so it is neither mixed with the next check
  // nor left for TearDown.
  EXPECT_EQ(evalString("errors()"), "1282");
  // For an unknown program the list comes back empty, and the error GL raises is read in the same
  // expression.
  EXPECT_EQ(evalString("gl._getAttachedShaders(99999).length + ':' + errors()"), "0:1281");
}

TEST_F(GLWindowTest, ActiveAttributesAndUniforms) {
  evalValue(
      "var p = program(plainVertex, '#version 120\\nuniform vec4 u_aVeryLongUniformNameIndeed;\\n"
      "void main() { gl_FragColor = u_aVeryLongUniformNameIndeed; }\\n');");
  // a_position is the program's only attribute, so index 0 must be it.
  EXPECT_EQ(evalString("var a = gl._getActiveAttrib(p, 0); [a.name, a.size, a.type].join()"), "a_position,1,35664");
  // The uniform's name is longer than every attribute name: it comes back whole.
  EXPECT_EQ(evalString("var u = gl._getActiveUniform(p, 0); [u.name, u.size, u.type].join()"),
            "u_aVeryLongUniformNameIndeed,1,35666");
  // The key order shows the result object gets size, then type, then name.
  EXPECT_EQ(evalString("Object.keys(u).join()"), "size,type,name");
  // A program without attributes reports a longest name of 0; an index past the end leaves the
  // outputs as they started.
  evalValue("var bare = program(noInputVertex, 'void main() { gl_FragColor = vec4(1.0); }');");
  EXPECT_EQ(evalInt("gl._getProgramParameter(bare, gl.ACTIVE_ATTRIBUTE_MAX_LENGTH)"), 0);
  // The index is past the end because bare has no attributes. The -1 values are what the outputs
  // held before the call, and GL's error for the index is drained on the next line.
  EXPECT_EQ(evalString("var none = gl._getActiveAttrib(bare, 0); [none.name, none.size, none.type].join()"),
            ",-1,-1");
  EXPECT_EQ(evalString("errors()"), "1281");
}

// Every uniform type set through the script calls and read back by location. The float array in
// front makes uniform locations and uniform indices differ.
TEST_F(GLWindowTest, UniformOfEachTypeSetAndReadBack) {
  // Each uniform feeds gl_FragColor, so the linker keeps all of them active. seq(n, from) counts
  // up in halves: seq(4, 10) gives 10, 10.5, 11, 11.5, the uM2 line of the table. read() names the
  // typed-array class of the answer so float and integer results can be told apart.
  evalValue(R"JS(
    var fragment = '#version 120\n' +
      'uniform float uArr[3]; uniform float uF; uniform vec2 uV2; uniform vec3 uV3; uniform vec4 uV4;\n' +
      'uniform mat2 uM2; uniform mat3 uM3; uniform mat4 uM4;\n' +
      'uniform int uI; uniform ivec2 uI2; uniform ivec3 uI3; uniform ivec4 uI4; uniform bool uB;\n' +
      'uniform sampler2D uS;\n' +
      'void main() {\n' +
      '  float s = uArr[0] + uArr[1] + uArr[2] + uF + dot(uV2, vec2(1.0)) + dot(uV3, vec3(1.0)) +\n' +
      '    dot(uV4, vec4(1.0)) + dot(uM2 * vec2(1.0), vec2(1.0)) + dot(uM3 * vec3(1.0), vec3(1.0)) +\n' +
      '    dot(uM4 * vec4(1.0), vec4(1.0)) + float(uI) + float(uI2.x + uI2.y) +\n' +
      '    float(uI3.x + uI3.y + uI3.z) + float(uI4.x + uI4.y + uI4.z + uI4.w) + (uB ? 1.0 : 0.0) +\n' +
      '    texture2D(uS, vec2(0.5)).r;\n' +
      '  gl_FragColor = vec4(s);\n' +
      '}\n';
    var p = program(plainVertex, fragment);
    gl._useProgram(p);
    function loc(name) { return gl._getUniformLocation(p, name); }
    function seq(n, from) { var a = []; for (var i = 0; i < n; ++i) a.push(from + i * 0.5); return a; }
    gl.uniform1fv(loc('uArr'), 3, new Float32Array([0.25, 0.5, 0.75]));
    gl.uniform1f(loc('uF'), 1.5);
    gl.uniform2f(loc('uV2'), 2, 2.5);
    gl.uniform3fv(loc('uV3'), 1, [3, 3.5, 4]);
    gl.uniform4f(loc('uV4'), 4.5, 5, 5.5, 6);
    gl.uniformMatrix2fv(loc('uM2'), 1, false, new Float32Array(seq(4, 10)));
    gl.uniformMatrix3fv(loc('uM3'), 1, false, new Float32Array(seq(9, 20)));
    gl.uniformMatrix4fv(loc('uM4'), 1, false, new Float32Array(seq(16, 30)));
    gl.uniform1i(loc('uI'), 7);
    gl.uniform2iv(loc('uI2'), 1, new Int32Array([8, 9]));
    gl.uniform3i(loc('uI3'), -10, 11, 12);
    gl.uniform4iv(loc('uI4'), 1, [13, 14, 15, 16]);
    gl.uniform1i(loc('uB'), 1);
    function read(name) {
      var v = gl._getUniform(p, loc(name));
      return v.constructor.name + '[' + Array.prototype.join.call(v) + ']';
    }
  )JS");
  struct Case {
    const char* uniform;
    const char* expected;
  };
  const Case cases[] = {
      {"uArr[0]", "Float32Array[0.25]"},
      {"uArr[2]", "Float32Array[0.75]"},
      {"uF", "Float32Array[1.5]"},
      {"uV2", "Float32Array[2,2.5]"},
      {"uV3", "Float32Array[3,3.5,4]"},
      {"uV4", "Float32Array[4.5,5,5.5,6]"},
      {"uM2", "Float32Array[10,10.5,11,11.5]"},
      {"uM3", "Float32Array[20,20.5,21,21.5,22,22.5,23,23.5,24]"},
      {"uM4", "Float32Array[30,30.5,31,31.5,32,32.5,33,33.5,34,34.5,35,35.5,36,36.5,37,37.5]"},
      // Integer uniforms answer their first component only.
      {"uI", "Int32Array[7]"},
      {"uI2", "Int32Array[8]"},
      {"uI3", "Int32Array[-10]"},
      {"uI4", "Int32Array[13]"},
  };
  // The case this guards: GL numbers uniforms and their locations differently here.
  EXPECT_TRUE(evalBool("var differ = false;"
                       "for (var i = 0; i < gl._getProgramParameter(p, gl.ACTIVE_UNIFORMS); ++i)"
                       "  if (loc(gl._getActiveUniform(p, i).name) !== i) differ = true;"
                       "differ"));
  // Each case reads back through the location from _getUniformLocation, never through a uniform
  // index.
  for (const Case& c : cases) {
    const std::string source = std::string("read('") + c.uniform + "')";
    EXPECT_EQ(evalString(source.c_str()), c.expected) << c.uniform;
  }
  // A bool, a sampler, a location no uniform has and -1 all end in the same error, not in a read
  // from GL.
  EXPECT_EQ(errorOf("gl._getUniform(p, loc('uB'))"), "JSB_glGetUniformfv: Uniform Type not supported");
  EXPECT_EQ(errorOf("gl._getUniform(p, loc('uS'))"), "JSB_glGetUniformfv: Uniform Type not supported");
  EXPECT_EQ(errorOf("gl._getUniform(p, 9999)"), "JSB_glGetUniformfv: Uniform Type not supported");
  EXPECT_EQ(errorOf("gl._getUniform(p, -1)"), "JSB_glGetUniformfv: Uniform Type not supported");
}

// A script cannot hand GL less storage than the call reads or writes; the same call with enough
// storage goes through.
TEST_F(GLWindowTest, ShortTypedArraysAreRefused) {
  // The texture is given 4 by 4 RGBA storage with a null pointer, so the texSubImage2D cases have
  // storage to write into. The bound buffer is the target of the bufferData cases.
  evalValue(R"JS(
    var p = program(plainVertex, '#version 120\nuniform vec3 u3; uniform ivec4 i4; uniform mat4 m4;\n' +
        'void main() { gl_FragColor = vec4(u3, float(i4.x)) + m4[0]; }\n');
    gl._useProgram(p);
    var u3 = gl._getUniformLocation(p, 'u3'), i4 = gl._getUniformLocation(p, 'i4');
    var m4 = gl._getUniformLocation(p, 'm4');
    var buffer = gl._createBuffer(); gl._bindBuffer(gl.ARRAY_BUFFER, buffer);
    var texture = gl._createTexture(); gl._bindTexture(gl.TEXTURE_2D, texture);
    gl._texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  )JS");
  struct Case {
    const char* refused;
    const char* message;
    const char* accepted;
  };
  // bufferSubData counts the view's 8 bytes, not the 16 of its ArrayBuffer. Its accepted call,
  // offset 4 plus 12 bytes, fits only because the accepted bufferData just before gave the buffer
  // 16 bytes. With 5-6-5 pixels a 2 by 2 image has rows of 4 bytes, so 8 bytes are needed and a
  // Uint16Array(3) holds 6. Two RGBA float pixels per row take 32 bytes, so two rows need 64, and
  // 15 floats hold 60.
  const Case cases[] = {
      {"gl.bufferData(gl.ARRAY_BUFFER, 16, new Uint8Array(8), gl.STATIC_DRAW)", "Array too short: 16 bytes needed, 8 given",
       "gl.bufferData(gl.ARRAY_BUFFER, 16, new Float32Array(4), gl.STATIC_DRAW)"},
      {"gl.bufferSubData(gl.ARRAY_BUFFER, 0, 12, new Uint8Array(new ArrayBuffer(16), 8))",
       "Array too short: 12 bytes needed, 8 given", "gl.bufferSubData(gl.ARRAY_BUFFER, 4, 12, new Uint8Array(12))"},
      {"gl.uniform3fv(u3, 2, new Float32Array(5))", "Array too short: 6 elements needed, 5 given",
       "gl.uniform3fv(u3, 1, new Float32Array(3))"},
      {"gl.uniform3fv(u3, 1, [1, 2])", "Array too short: 3 elements needed, 2 given", "gl.uniform3fv(u3, 1, [1, 2, 3])"},
      {"gl.uniform4iv(i4, 1, new Int32Array(3))", "Array too short: 4 elements needed, 3 given",
       "gl.uniform4iv(i4, 1, new Int32Array(4))"},
      {"gl.uniformMatrix4fv(m4, 1, false, new Float32Array(15))", "Array too short: 16 elements needed, 15 given",
       "gl.uniformMatrix4fv(m4, 1, false, new Float32Array(16))"},
      {"gl.vertexAttrib4fv(1, new Float32Array(3))", "Array too short: 4 elements needed, 3 given",
       "gl.vertexAttrib4fv(1, new Float32Array(4))"},
      {"gl._texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(63))",
       "Array too short: 64 bytes needed, 63 given",
       "gl._texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(64))"},
      {"gl._texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 2, 2, gl.RGBA, gl.FLOAT, new Float32Array(15))",
       "Array too short: 64 bytes needed, 60 given",
       "gl._texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 2, 2, gl.RGBA, gl.FLOAT, new Float32Array(16))"},
      {"gl._texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 2, 2, gl.RGB, gl.UNSIGNED_SHORT_5_6_5, new Uint16Array(3))",
       "Array too short: 8 bytes needed, 6 given",
       "gl._texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 2, 2, gl.RGB, gl.UNSIGNED_SHORT_5_6_5, new Uint16Array(4))"},
      {"gl.readPixels(0, 0, 4, 4, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(63))",
       "Array too short: 64 bytes needed, 63 given",
       "gl.readPixels(0, 0, 4, 4, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(64))"},
      {"gl.compressedTexSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 4, 4, 0x83F1, 32, new Uint8Array(16))",
       "Array too short: 32 bytes needed, 16 given", nullptr},
      {"gl.compressedTexImage2D(gl.TEXTURE_2D, 0, 0x83F1, 4, 4, 0, 8, new Uint8Array(4))",
       "Array too short: 8 bytes needed, 4 given", nullptr},
  };
  // The accepted call runs after the refused one and must leave no GL error. This shows the check
  // asks for no more than the call needs. The compressed cases have no accepted call.
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(c.refused), c.message) << c.refused;
    if (c.accepted) {
      EXPECT_EQ(evalString((std::string(c.accepted) + "; errors()").c_str()), "") << c.accepted;
    }
  }
  // The element type of the array is checked as well as its length, and a plain array is refused
  // where an ArrayBufferView is required, though uniform3fv takes one.
  EXPECT_EQ(errorOf("gl.uniform3fv(u3, 1, new Int32Array(3))"), "TypedArray type different than expected type");
  EXPECT_EQ(errorOf("gl.bufferData(gl.ARRAY_BUFFER, 4, [1, 2, 3, 4], gl.STATIC_DRAW)"), "Not an ArrayBufferView object");
  EXPECT_EQ(errorOf("gl._texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, 0x1234, new Uint8Array(64))"),
            "Unsupported pixel format 0x1908 or type 0x1234");
}

// Row padding and the desktop-only row length, skipped rows and skipped pixels all widen what GL
// reads or writes.
TEST_F(GLWindowTest, PixelStorageSettingsCountTowardsTheSize) {
  // Binds a texture so the texImage2D cases have a target.
  evalValue("var texture = gl._createTexture(); gl._bindTexture(gl.TEXTURE_2D, texture);");
  struct Case {
    const char* settings;
    const char* call;  // with the size of the array to hand in as N
    int needed;
  };
  // Worked sizes. 3 by 3 RGB rows of 9 bytes padded to 16 give 16 + 16 + 9 = 41, because the last
  // row is not padded. Rows of 10 RGBA pixels are 40 bytes, so 3 * 40 + 16 = 136. Skipping 2 rows
  // of 16 bytes and 3 pixels of 4 bytes adds 44 to the image's 64, giving 108. A row length of 8
  // for packing gives 24-byte rows: 24 plus the last row's 9 bytes is 33.
  const Case cases[] = {
      // 3 x 3 RGB bytes: rows of 9 bytes padded to 16.
      {"gl.pixelStorei(gl.UNPACK_ALIGNMENT, 8)",
       "gl._texImage2D(gl.TEXTURE_2D, 0, gl.RGB, 3, 3, 0, gl.RGB, gl.UNSIGNED_BYTE, new Uint8Array(N))", 41},
      // Rows of 10 pixels of which 4 are used.
      {"gl.pixelStorei(0x0CF2, 10)",
       "gl._texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(N))", 136},
      // Two rows and three pixels skipped before the image.
      {"gl.pixelStorei(0x0CF3, 2); gl.pixelStorei(0x0CF4, 3)",
       "gl._texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 4, 4, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(N))", 108},
      {"gl.pixelStorei(gl.PACK_ALIGNMENT, 4); gl.pixelStorei(0x0D02, 8)",
       "gl.readPixels(0, 0, 3, 2, gl.RGB, gl.UNSIGNED_BYTE, new Uint8Array(N))", 33},
  };
  // Puts every pixel-storage setting the cases touch back to its default before each case and
  // after the loop, so no case and no later test inherits a skip or a padding.
  const char* reset =
      "gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4); gl.pixelStorei(gl.PACK_ALIGNMENT, 4);"
      "[0x0CF2, 0x0CF3, 0x0CF4, 0x0D02, 0x0D03, 0x0D04].forEach(function (p) { gl.pixelStorei(p, 0); });";
  for (const Case& c : cases) {
    evalValue(reset);
    evalValue(c.settings);
    const std::string call(c.call);
    // errorOf receives the short call with "var " in front, which declares N. The full call then
    // only assigns it, and its errors() must come back empty.
    const std::string shortCall = "N = " + std::to_string(c.needed - 1) + "; " + call;
    const std::string fullCall = "N = " + std::to_string(c.needed) + "; " + call + "; errors()";
    EXPECT_EQ(errorOf(("var " + shortCall).c_str()),
              "Array too short: " + std::to_string(c.needed) + " bytes needed, " + std::to_string(c.needed - 1) +
                  " given")
        << c.call;
    EXPECT_EQ(evalString(fullCall.c_str()), "") << c.call;
  }
  evalValue(reset);
}

// With no buffer bound, the last argument would be taken as a client memory address. The calls are
// refused before GL can read from one.
TEST_F(GLWindowTest, RawOffsetsNeedBufferObjects) {
  evalValue("gl._bindBuffer(gl.ARRAY_BUFFER, 0); gl._bindBuffer(gl.ELEMENT_ARRAY_BUFFER, 0);");
  EXPECT_EQ(errorOf("gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 4096)"), "No array buffer is bound");
  EXPECT_EQ(errorOf("gl.drawElements(gl.TRIANGLES, 3, gl.UNSIGNED_SHORT, 4096)"), "No element array buffer is bound");
  // An enabled array that never got a buffer would be read from client address 0.
  evalValue("gl.enableVertexAttribArray(3);");
  EXPECT_EQ(errorOf("gl.drawArrays(gl.TRIANGLES, 0, 3)"), "An enabled vertex attribute array has no buffer");
  // Disabled again so later draws do not meet the same refusal.
  evalValue("gl.disableVertexAttribArray(3);");
}

TEST_F(GLWindowTest, TextureParameterQueries) {
  evalValue(
      "var t = gl._createTexture(); gl._bindTexture(gl.TEXTURE_2D, t);"
      "gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);");
  // The query answers the filter set just above.
  EXPECT_EQ(evalInt("gl.getTexParameter(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER)"), 0x2600);
  // The border colour answers four values; the first is the result.
  EXPECT_EQ(evalInt("gl.getTexParameter(gl.TEXTURE_2D, 0x1004)"), 0);
}

// A quad drawn through buffers, a program and drawArrays lands where the script put it.
TEST_F(GLWindowTest, DrawsAndReadsPixelsBack) {
  // The window is cleared to blue, and the quad spans clip x from -1 to 0, that is pixels 0 to 31
  // of the 64-pixel viewport. So x 10 reads green and x 50 keeps the clear colour.
  EXPECT_EQ(evalString(R"JS(
    var p = program(plainVertex, '#version 120\nuniform vec4 u_color;\n' +
        'void main() { gl_FragColor = u_color; }\n');
    gl.viewport(0, 0, 64, 64);
    gl.clearColor(0, 0, 1, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl._useProgram(p);
    gl.uniform4f(gl._getUniformLocation(p, 'u_color'), 0, 1, 0, 1);
    var b = gl._createBuffer();
    gl._bindBuffer(gl.ARRAY_BUFFER, b);
    var quad = new Float32Array([-1, -1, 0, -1, -1, 1, 0, 1]);  // the left half
    gl.bufferData(gl.ARRAY_BUFFER, quad.byteLength, quad, gl.STATIC_DRAW);
    var at = gl._getAttribLocation(p, 'a_position');
    gl.enableVertexAttribArray(at);
    gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.disableVertexAttribArray(at);
    function pixel(x, y) {
      var px = new Uint8Array(4);
      gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      return Array.prototype.join.call(px);
    }
    pixel(10, 32) + ' ' + pixel(50, 32);
  )JS"),
            "0,255,0,255 0,0,255,255");
}

TEST_F(GLWindowTest, ContextExtensionsAreSplit) {
  // The real driver's text: every element is a name (no empty ones, no separators inside).
  EXPECT_EQ(evalBool("var e = gl.getSupportedExtensions(); e.length > 10 && "
                     "e.every(function (n) { return /^GL_\\w+$/.test(n); })"),
            true);
}

}  // namespace
