// The shader, texture, label and render-texture natives from scripts with the real GL context
// of a window: uniforms and attributes as GL and the program state hold them, sampler
// parameters as GL reports them, labels with their TTF configuration, and render textures
// saved to real PNG files with their callbacks.
#include <GL/glew.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>  // getpid

#include "bindings/jsb_engine2d_renderer.h"
#include "engine/GLView.h"
#include "engine/capture/CaptureScreen.h"
#include "engine/renderer/Image.h"
#include "manual/assets_natives_test_support.h"
#include "manual/events_test_support.h"

namespace {

namespace fs = std::filesystem;

// A system TTF font; the label test passes it to scripts as the global FONT, so the tests need
// this file installed.
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// CC_MVPMatrix is not declared in this source, so linking relies on the engine adding it;
// a_position is the attribute the vertex-attribute test points into a buffer.
const char* kVertex =
    "attribute vec4 a_position; void main() { gl_Position = CC_MVPMatrix * a_position; }";
// One vec4 and one float uniform, so the uniform test can check a four-number and a one-number
// setter through glGetUniformfv.
const char* kFragment = "uniform vec4 u_color; uniform float u_gain; void main() { gl_FragColor = u_color * u_gain; }";

// Holds an engine object for the length of a test (the scripts here have no retain).
class Held {
 public:
  // A null ref is tolerated, which matters because native() returns nullptr for non-objects; the
  // retain keeps the object alive through pool drains and frames.
  explicit Held(engine2d::Ref* ref) : _ref(ref) {
    if (_ref) _ref->retain();
  }
  ~Held() {
    if (_ref) _ref->release();
  }
  // A copy would release the same reference twice, so copying is deleted.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  engine2d::Ref* _ref;
};

// Opens a 320 x 240 window with its GL context before the base fixture's SetUp, so script natives
// run against real GL; each test also gets a writable directory of its own, removed in teardown,
// and the shader sources as globals.
class AssetWindowTest : public EventsTest {
 protected:
  void SetUp() override {
    // Skips rather than fails when there is no X display to open the window on.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    jsb::useDrawingClasses();
    engine2d::GLContextAttrs attrs{8, 8, 8, 8, 24, 8};
    engine2d::GLView::setGLContextAttrs(attrs);
    // The window comes before EventsTest::SetUp, after which cx and the global object are used;
    // its size is what the camera test reads back as the win size.
    engine2d::Director::getInstance()->setOpenGLView(
        engine2d::GLViewImpl::createWithRect("asset natives", engine2d::Rect(0.f, 0.f, 320.f, 240.f), 1.f));
    EventsTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    assetstest::expectAssetNativesRegistered(cx, global);
    // The directory name joins the process id and the test name, so parallel runs and successive
    // tests do not share files.
    dir = fs::temp_directory_path() / ("asset_window_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    savedWritable = engine2d::FileUtils::getInstance()->getWritablePath();
    // Relative names given to saveToFile, such as 'a.png', land in this directory, which is where
    // the save test looks for them.
    engine2d::FileUtils::getInstance()->setWritablePath(dir.string() + "/");
    setShaders();
  }
  void TearDown() override {
    // A skipped SetUp leaves director unset; nothing was created then, so teardown returns at
    // once.
    if (!director) return;
    // The test's GL buffer is deleted before the base teardown runs.
    if (buffer) glDeleteBuffers(1, &buffer);
    EventsTest::TearDown();
    // Restores the writable path before the directory it pointed to is removed.
    engine2d::FileUtils::getInstance()->setWritablePath(savedWritable);
    fs::remove_all(dir);
  }
  void setShaders() {
    JS::RootedValue v(cx, JS::StringValue(JS_NewStringCopyZ(cx, kVertex)));
    setGlobal("VS", v);
    v.setString(JS_NewStringCopyZ(cx, kFragment));
    setGlobal("FS", v);
  }
  // Wraps the source in try/catch so a native's failure comes back as its message, or 'no error'
  // when nothing threw; a thrown value without a message gives "undefined".
  std::string thrown(const std::string& source) {
    return evalString(("try { " + source + "; 'no error' } catch (e) { String(e && e.message) }").c_str());
  }
  template <class T>
  T* native(const char* source) {
    // Evaluates the script and maps its object to the native it wraps; null, undefined or any
    // non-object result gives nullptr.
    JS::RootedValue v(cx, evalValue(source));
    return v.isObject() ? jsb::nativeOf<T>(&v.toObject()) : nullptr;
  }
  // Frames until the condition holds; false after a generous deadline.
  template <class F>
  bool frameUntil(F condition) {
    // Each mainLoop call runs one frame; the 30-second wall-clock bound keeps a condition that
    // never holds from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      director->mainLoop();
    }
    return true;
  }

  fs::path dir;
  std::string savedWritable;
  GLuint buffer = 0;
};

TEST_F(AssetWindowTest, ProgramUniformsByLocationAndStateUniformsByNameOrLocation) {
  evalValue("var p = cc.GLProgram.createWithString(VS, FS);"
            "var color = p.getUniformLocation('u_color'), gain = p.getUniformLocation('u_gain');");
  auto* program = native<engine2d::GLProgram>("p");
  ASSERT_NE(program, nullptr);
  Held hold(program);
  // The script's program id must equal the native's GL program name.
  EXPECT_EQ(evalValue("p.getProgram()").toNumber(), static_cast<double>(program->getProgram()));
  // A program name of 0 means the shaders did not build; the log is printed then.
  ASSERT_NE(program->getProgram(), 0u) << program->getProgramLog();
  const int color = evalInt("color"), gain = evalInt("gain");
  ASSERT_GE(color, 0);
  ASSERT_GE(gain, 0);

  // The count of numbers picks the GL call; other counts set nothing and succeed.
  evalValue("p.setUniformLocationF32(color, 0.25, 0.5, 0.75, 1); p.setUniformLocationF32(gain, 2);"
            "p.setUniformLocationF32(gain); p.setUniformLocationF32(gain, 9, 9, 9, 9, 9);");
  // Zeroed so unread slots stay 0: for u_gain, glGetUniformfv writes one float only.
  GLfloat values[4] = {};
  glGetUniformfv(program->getProgram(), color, values);
  EXPECT_FLOAT_EQ(values[0], 0.25f);
  EXPECT_FLOAT_EQ(values[2], 0.75f);
  glGetUniformfv(program->getProgram(), gain, values);
  EXPECT_FLOAT_EQ(values[0], 2.f);
  // A string location fails argument conversion rather than naming a uniform.
  EXPECT_EQ(thrown("p.setUniformLocationF32('abc', 1)"), "Error processing arguments");
  EXPECT_EQ(thrown("cc.GLProgram.createWithString(VS)"), "wrong number of arguments: 1, was expecting 2");

  evalValue("var st = cc.GLProgramState.create(p);");
  auto* state = native<engine2d::GLProgramState>("st");
  ASSERT_NE(state, nullptr);
  Held holdState(state);
  engine2d::Vec4 v;
  evalValue("st.setUniformVec4('u_color', {x: 1, y: 2, z: 3, w: 4});");
  ASSERT_TRUE(state->getUniformVec4("u_color", &v));
  EXPECT_FLOAT_EQ(v.w, 4.f);
  // A number is the uniform's location, not a name made of its digits.
  evalValue("st.setUniformVec4(color, {x: 5, y: 6, z: 7, w: 8});");
  ASSERT_TRUE(state->getUniformVec4(color, &v));
  EXPECT_FLOAT_EQ(v.x, 5.f);
  // The call with a number stored nothing under the name spelled by its digits, e.g. "3" when
  // color is 3.
  EXPECT_FALSE(state->getUniformVec4(std::to_string(color), &v));
  // true converts to location 1, which the getter by location 1 then finds.
  evalValue("st.setUniformVec4(true, {x: 9, y: 9, z: 9, w: 9});");
  EXPECT_TRUE(state->getUniformVec4(1, &v));
  EXPECT_EQ(thrown("st.setUniformVec4('u_color', {x: 1, y: 2, z: NaN, w: 4})"),
            "js_engine2d_GLProgramState_setUniformVec4 : wrong number of arguments: 2, was expecting 2");
  EXPECT_EQ(thrown("st.setUniformVec4('u_color')"),
            "js_engine2d_GLProgramState_setUniformVec4 : wrong number of arguments: 1, was expecting 2");
  // With a GLProgram as this, the state's setter refuses the object before using it.
  EXPECT_EQ(thrown("cc.GLProgramState.prototype.setUniformVec4.call(p, 'u_color', {x: 1, y: 2, z: 3, w: 4})"),
            "js_engine2d_GLProgramState_setUniformVec4 : Invalid Native Object");
}

TEST_F(AssetWindowTest, ProgramsFromTextsAreReleasedWithTheFrame) {
  // Nothing holds the program but the frame's pool: it goes when the frame ends.
  evalValue("var loose = cc.GLProgram.createWithString(VS, FS); var held = cc.GLProgram.createWithString(VS, FS);");
  // Only 'held' is retained here; 'loose' keeps just the single reference that the pool owns.
  Held hold(native<engine2d::GLProgram>("held"));
  EXPECT_EQ(native<engine2d::GLProgram>("loose")->getReferenceCount(), 1u);
  // Draining the pool stands for a frame's end: loose's count goes from 1 to 0, and its script
  // object then refuses calls.
  engine2d::PoolManager::drain();
  EXPECT_EQ(thrown("loose.getProgram()"), "Invalid Native Object");
  EXPECT_GT(evalValue("held.getProgram()").toNumber(), 0.0);
  // Shader files that are not there: a program that cannot draw, no error.
  EXPECT_EQ(evalValue("cc.GLProgram.create('/nonexistent.vsh', '/nonexistent.fsh').getProgram()").toNumber(), 0.0);
}

TEST_F(AssetWindowTest, VertexAttributeOffsetsCountOnlyInABoundBuffer) {
  evalValue("var st = cc.GLProgramState.create(cc.GLProgram.createWithString(VS, FS));");
  auto* state = native<engine2d::GLProgramState>("st");
  ASSERT_NE(state, nullptr);
  Held hold(state);
  // With no array buffer bound, the offset 4096 would be taken as a client memory address, so the
  // native refuses it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // Without a buffer the number would be read as an address.
  EXPECT_EQ(thrown("st.setVertexAttribPointer('a_position', 2, 0x1406, 0, 8, 4096)"),
            "js_engine2d_GLProgramState_setVertexAttribPointer : Error processing arguments");
  // The refused call leaves no attribute recorded under the name.
  EXPECT_EQ(state->getVertexAttrib("a_position"), nullptr);

  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const float quad[8] = {0, 0, 10, 0, 10, 10, 0, 10};
  // Eight floats (four 2D points, 32 bytes) fill the buffer that the next call points into at byte
  // offset 8.
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  evalValue("st.setVertexAttribPointer('a_position', 2, 0x1406, 0, 8, 8)");
  const auto* attrib = state->getVertexAttrib("a_position");
  ASSERT_NE(attrib, nullptr);
  EXPECT_EQ(attrib->buffer, buffer);
  // The offset is kept as the raw number 8 in the pointer field, next to the buffer that was bound
  // when the call was made.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(attrib->pointer), 8u);
  EXPECT_EQ(attrib->size, 2);
  EXPECT_EQ(attrib->stride, 8);
  // A negative offset is refused even with a buffer bound.
  EXPECT_EQ(thrown("st.setVertexAttribPointer('a_position', 2, 0x1406, 0, 8, -8)"),
            "js_engine2d_GLProgramState_setVertexAttribPointer : Error processing arguments");
  EXPECT_EQ(thrown("st.setVertexAttribPointer('a_position', 2, 0x1406, 0, 8)"),
            "js_engine2d_GLProgramState_setVertexAttribPointer : wrong number of arguments: 5, was expecting 6");
  // Applied with another buffer bound, the attribute still points into its own.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // With no buffer bound, applying the attributes must rebind the attribute's own buffer, which
  // GL's per-attribute binding then reports.
  state->applyAttributes();
  GLint pointed = 0;
  const int location = state->getGLProgram()->getAttribLocation("a_position");
  ASSERT_GE(location, 0);
  glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &pointed);
  EXPECT_EQ(static_cast<GLuint>(pointed), buffer);
  evalValue("cc.glEnableVertexAttribs(0);");
  EXPECT_EQ(thrown("cc.glEnableVertexAttribs('all')"), "Error processing arguments");
  EXPECT_EQ(thrown("cc.glEnableVertexAttribs()"), "wrong number of arguments: 0, was expecting 1");
}

TEST_F(AssetWindowTest, CameraUnprojectWithOneArgumentUsesTheDesignArea) {
  // The one-argument unproject maps over this window's area, which must be the 320 x 240 of SetUp.
  const engine2d::Size win = director->getWinSize();
  ASSERT_FLOAT_EQ(win.width, 320.f);
  ASSERT_FLOAT_EQ(win.height, 240.f);
  // Orthographic 100 x 50 from the origin, near 1: screen (80, 60) of 320 x 240 is world
  // (100 * 80 / 320, 50 - 50 * 60 / 240) on the near plane.
  EXPECT_EQ(evalString("var cam = cc.Camera.createOrthographic(100, 50, 1, 101);"
                       "var a = cam.unproject({x: 80, y: 60, z: 0});"
                       "[a.x, a.y, a.z].map(function (n) { return n.toFixed(3); }).join(' ')"),
            "25.000 37.500 -1.000");
}

TEST_F(AssetWindowTest, TextureParametersReachGL) {
  // Sixteen bytes, four per pixel, for the 2 x 2 image written with alpha.
  const unsigned char px[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const std::string png = (dir / "t.png").string();
  ASSERT_TRUE(engine2d::utils::writePng(png, 2, 2, px, true));
  evalValue(("var tex = cc.textureCache.addImage('" + png + "');").c_str());
  auto* texture = native<engine2d::Texture2D>("tex");
  ASSERT_NE(texture, nullptr);
  // The first, third and fourth values are checked below as the min filter, wrap S and wrap T that
  // GL reports.
  evalValue("tex.setTexParameters(0x2600, 0x2600, 0x812F, 0x2901);");
  // Binding the texture's name makes the glGetTexParameteriv queries read this texture's state.
  glBindTexture(GL_TEXTURE_2D, texture->getName());
  GLint minFilter = 0, wrapS = 0, wrapT = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
  EXPECT_EQ(minFilter, GL_NEAREST);
  EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(wrapT, GL_REPEAT);
  EXPECT_EQ(thrown("tex.setTexParameters(1, 2, 3)"), "wrong number of arguments: 3, was expecting 4");
  EXPECT_EQ(thrown("tex.setTexParameters(1, 2, 3, NaN)"), "Error processing arguments");
  EXPECT_EQ(thrown("cc.Texture2D.prototype.setTexParameters.call({}, 1, 2, 3, 4)"), "Invalid Native Object");
}

TEST_F(AssetWindowTest, LabelsFromTTFConfigurationsWithAndWithoutOptionalFields) {
  JS::RootedValue font(cx, JS::StringValue(JS_NewStringCopyZ(cx, kFont)));
  setGlobal("FONT", font);
  // cfg builds a full configuration and applies overrides; an override of undefined deletes the
  // key, so rows can test a missing field.
  evalValue("function cfg(extra) { var c = {fontFilePath: FONT, fontSize: 20, outlineSize: 0, glyphs: 0,"
            "  customGlyphs: '', distanceFieldEnable: false};"
            "  for (var k in extra) { if (extra[k] === undefined) delete c[k]; else c[k] = extra[k]; } return c; }");
  struct Case {
    const char* config;
    float size;
    int glyphs;
    const char* custom;
    int outline;
    bool distance;
  };
  // A custom glyph string survives only with a non-zero glyphs value, a size of 24.9 becomes 24, a
  // truthy 1 enables distance fields, and missing keys leave glyphs at INT32_MIN.
  const Case cases[] = {
      {"cfg({})", 20.f, 0, "", 0, false},
      {"cfg({glyphs: 3, customGlyphs: 'abc'})", 20.f, 3, "abc", 0, false},
      {"cfg({glyphs: 0, customGlyphs: 'abc'})", 20.f, 0, "", 0, false},
      {"cfg({glyphs: 3, customGlyphs: ''})", 20.f, 3, "", 0, false},
      {"cfg({fontSize: 24.9, outlineSize: 2, distanceFieldEnable: 1})", 24.f, 0, "", 2, true},
      {"cfg({outlineSize: undefined, glyphs: undefined, distanceFieldEnable: undefined})", 20.f, INT32_MIN, "",
       0, false},  // a negative outline is none
  };
  for (const Case& c : cases) {
    const std::string source = std::string("cc.Label.createWithTTF(") + c.config + ", 'abc')";
    auto* label = native<engine2d::Label>(source.c_str());
    ASSERT_NE(label, nullptr) << c.config;
    const engine2d::TTFConfig& config = label->getTTFConfig();
    EXPECT_FLOAT_EQ(config.fontSize, c.size) << c.config;
    EXPECT_EQ(static_cast<int>(config.glyphs), c.glyphs) << c.config;
    EXPECT_EQ(label->getCustomGlyphs(), c.custom) << c.config;
    EXPECT_EQ(config.outlineSize, c.outline) << c.config;
    EXPECT_EQ(config.distanceFieldEnabled, c.distance) << c.config;
  }
  // Without "customGlyphs" (or "fontFilePath") the configuration does not convert.
  EXPECT_EQ(thrown("cc.Label.createWithTTF(cfg({customGlyphs: undefined}), 'x')"),
            "js_engine2d_Label_createWithTTF : Error processing arguments");
  EXPECT_EQ(thrown("cc.Label.createWithTTF(cfg({fontFilePath: undefined}), 'x')"),
            "js_engine2d_Label_createWithTTF : Error processing arguments");
  // Without "fontSize" the size is -2147483648: the engine makes no label.
  EXPECT_TRUE(evalBool("cc.Label.createWithTTF(cfg({fontSize: undefined}), 'x') === null"));
  EXPECT_EQ(thrown("cc.Label.createWithTTF(cfg({}), 'x', 0, 10, 5)"),
            "js_engine2d_Label_createWithTTF : wrong number of arguments");
  EXPECT_EQ(thrown("cc.Label.createWithTTF(cfg({}), 'x', 'left')"),
            "js_engine2d_Label_createWithTTF : Error processing arguments");
  // Fewer than two arguments: a catchable error, like too many.
  EXPECT_EQ(thrown("cc.Label.createWithTTF(cfg({}))"),
            "js_engine2d_Label_createWithTTF : wrong number of arguments");
  EXPECT_EQ(thrown("cc.Label.createWithTTF()"), "js_engine2d_Label_createWithTTF : wrong number of arguments");

  // The third and fourth arguments are the horizontal alignment (1, read back as CENTER) and the
  // maximum line width (50).
  auto* aligned = native<engine2d::Label>("var l = cc.Label.createWithTTF(cfg({}), 'one two three', 1, 50); l");
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(aligned->getHorizontalAlignment(), engine2d::TextHAlignment::CENTER);
  EXPECT_FLOAT_EQ(aligned->getMaxLineWidth(), 50.f);
  // The text-first form of the game's scripts.
  EXPECT_EQ(native<engine2d::Label>("cc.Label.createWithTTF('x', FONT, 12)")->getTTFConfig().fontSize, 12.f);

  // setTTFConfig changes size and custom glyphs on the existing label, read back through the same
  // pointer.
  evalValue("l.setTTFConfig(cfg({fontSize: 30, glyphs: 3, customGlyphs: 'one'}));");
  EXPECT_FLOAT_EQ(aligned->getTTFConfig().fontSize, 30.f);
  EXPECT_EQ(aligned->getCustomGlyphs(), "one");
  EXPECT_EQ(thrown("l.setTTFConfig('big')"), "js_engine2d_Label_setTTFConfig : Error processing arguments");
  EXPECT_EQ(thrown("l.setTTFConfig()"), "js_engine2d_Label_setTTFConfig : wrong number of arguments");
  EXPECT_EQ(thrown("cc.Label.prototype.setTTFConfig.call({}, cfg({}))"),
            "js_engine2d_Label_setTTFConfig : Invalid Native Object");
}

TEST_F(AssetWindowTest, RenderTextureSavesInEveryArgumentFormAndCallsBack) {
  // The callback records whether this and its first argument are rt, and the path, so each row
  // checks all three.
  evalValue("var rt = cc.RenderTexture.create(8, 8); rt.clear(1, 0, 0, 1);"
            "var calls = []; function cb(tex, path) { calls.push([this === rt, tex === rt, path]); }");
  // Held so the render texture survives the pool drains of the frames run below.
  Held hold(native<engine2d::RenderTexture>("rt"));
  struct Form {
    const char* call;
    const char* file;
    bool saved;
    bool callback;
    bool alpha;
  };
  // In these rows a falsy second value other than 0 (NaN, false), or false as the third, drops
  // alpha; 0 is refused; a trailing function is called back.
  const Form forms[] = {
      {"rt.saveToFile('a.png')", "a.png", true, false, true},
      {"rt.saveToFile('b.png', 1)", "b.png", true, false, true},
      {"rt.saveToFile('c.png', true)", "c.png", true, false, true},
      {"rt.saveToFile('d.png', 'yes')", "d.png", true, false, true},
      {"rt.saveToFile('cb.png', cb)", "cb.png", true, true, true},  // a callback second is called too
      {"rt.saveToFile('e.png', NaN)", "e.png", true, false, false},
      {"rt.saveToFile('f.png', 1, false)", "f.png", true, false, false},
      {"rt.saveToFile('g.png', 'yes', cb)", "g.png", true, true, true},
      {"rt.saveToFile('h.png', true, cb)", "h.png", true, true, true},
      {"rt.saveToFile('i.png', false, cb)", "i.png", true, true, false},
      {"rt.saveToFile('j.png', 1, cb)", "j.png", true, true, true},
      {"rt.saveToFile('k.png', 1, false, cb)", "k.png", true, true, false},
      {"rt.saveToFile('l.png', 0)", "l.png", false, false, true},  // format 0 is JPEG: not written
  };
  int expectedCalls = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.call);
    evalValue("calls = [];");
    // saveToFile answers whether the save was started; rows answering false write nothing and skip
    // the file checks.
    EXPECT_EQ(evalBool(form.call), form.saved);
    if (!form.saved) continue;
    const fs::path file = dir / form.file;
    // The file and the callback appear only as frames run, so both are awaited before any check.
    ASSERT_TRUE(frameUntil([&] { return fs::exists(file) && (!form.callback || evalInt("calls.length") == 1); }));
    // Three more frames would show a second call if the callback had been queued twice.
    for (int i = 0; i < 3; ++i) director->mainLoop();  // a callback given once runs once
    expectedCalls = form.callback ? 1 : 0;
    EXPECT_EQ(evalInt("calls.length"), expectedCalls);
    if (form.callback) {
      // this and the texture argument are rt, and the path is the full path in the writable
      // directory.
      EXPECT_EQ(evalString("calls[0].join(' ')"), "true true " + file.string());
    }
    engine2d::Image image;
    ASSERT_TRUE(image.initWithImageFile(file.string()));
    EXPECT_EQ(image.getWidth(), 8);
    EXPECT_EQ(image.hasAlpha(), form.alpha);
    ASSERT_GE(image.getDataLen(), 3u);
    // rt was cleared to (1, 0, 0, 1), so the first pixel's red byte is 255 and its green byte is 0
    // in the file.
    EXPECT_EQ(image.getData()[0], 255);
    EXPECT_EQ(image.getData()[1], 0);
  }
  // Five arguments, and a non-number in the format's place with four, come back as argument-count
  // errors.
  EXPECT_EQ(thrown("rt.saveToFile('m.png', 1, true, cb, 5)"),
            "js_engine2d_RenderTexture_saveToFile : wrong number of arguments");
  EXPECT_EQ(thrown("rt.saveToFile('m.png', 'x', true, cb)"),
            "js_engine2d_RenderTexture_saveToFile : wrong number of arguments");
  EXPECT_EQ(thrown("rt.saveToFile({})"), "js_engine2d_RenderTexture_saveToFile : wrong number of arguments");
  EXPECT_EQ(thrown("cc.RenderTexture.prototype.saveToFile.call({}, 'x.png')"),
            "js_engine2d_RenderTexture_saveToFile : Invalid Native Object");

  // A callback that throws is reported; the frame goes on and nothing stays pending.
  evalValue("var after = false; rt.saveToFile('n.png', 'yes', function () { after = true; throw new Error('boom'); });");
  // The throwing callback must run (setting after) and leave no exception pending on the context.
  ASSERT_TRUE(frameUntil([&] { return evalBool("after"); }));
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  // One more frame checks that the loop goes on after the reported error.
  director->mainLoop();
}

}  // namespace
