// Chinese text in every kind of text node, drawn in a real window: labels in a font without Chinese
// glyphs, menu items in the default font and in a font named by its family, the text and the
// placeholder of edit boxes and text fields. Each draws "斗地主" as three different shapes; a
// font's missing-glyph box would draw the same shape three times.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bindings/jsb_engine2d_renderer.h"
#include "bindings/jsb_engine2d_ui.h"
#include "engine/TextInput.h"
#include "manual/ui/jsb_engine2d_ui_manual.h"
#include "manual/window_test_support.h"

namespace {

constexpr int kWide = 320, kHigh = 240;

// The lit pixels of a rectangle of the frame, as a mask cut to their bounding box.
struct Ink {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<bool> mask;
  int count = 0;
  bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && mask[y * w + x]; }
};

// How unlike two shapes are: the pixels lit in one of them only, over those lit in either, with
// the shapes' boxes put on one another. Identical boxes give about 0; different glyphs 0.3 and more.
double unlike(const Ink& a, const Ink& b) {
  int either = 0, one = 0;
  for (int y = 0; y < std::max(a.h, b.h); ++y)
    for (int x = 0; x < std::max(a.w, b.w); ++x) {
      const bool p = a.at(x, y), q = b.at(x, y);
      either += p || q;
      one += p != q;
    }
  return either ? static_cast<double>(one) / either : 0.0;
}

class TextFallbackWindowTest : public ScriptWindowTest {
 protected:
  TextFallbackWindowTest() : ScriptWindowTest("text fallback window") {}
  void SetUp() override {
    jsb::useDrawingClasses();  // cc.Label is the drawn TrueType label
    ScriptWindowTest::SetUp();
    if (IsSkipped()) return;
    JS::RootedObject global(cx, core->getGlobalObject());
    register_all_engine2d_ui(cx, global);
    jsb_register_ui_manual(cx, global);
    evalValue(
        "var DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';"
        "function show(n) { n.setPosition(160, 120); scene.addChild(n); return n; }"
        "function widget(w) { w.setContentSize({width: 240, height: 60}); return show(w); }");
  }
  void screenshot() {
    pixels.assign(kWide * kHigh * 4, 0);
    bool read = false;
    director->runAfterNextDraw([this, &read] {
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, kWide, kHigh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      read = glGetError() == GL_NO_ERROR;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!read && std::chrono::steady_clock::now() < deadline) director->mainLoop();
    ASSERT_TRUE(read);
  }
  bool lit(int x, int y) const {
    const unsigned char* p = pixels.data() + (static_cast<std::size_t>(y) * kWide + x) * 4;
    return std::max({p[0], p[1], p[2]}) > 80;
  }
  Ink inkIn(int x0, int x1) const {
    int left = kWide, right = -1, bottom = kHigh, top = -1;
    for (int y = 0; y < kHigh; ++y)
      for (int x = x0; x < x1; ++x)
        if (lit(x, y)) {
          left = std::min(left, x), right = std::max(right, x);
          bottom = std::min(bottom, y), top = std::max(top, y);
        }
    Ink ink;
    if (right < 0) return ink;
    ink.x0 = left, ink.y0 = bottom, ink.w = right - left + 1, ink.h = top - bottom + 1;
    ink.mask.assign(static_cast<std::size_t>(ink.w) * ink.h, false);
    for (int y = 0; y < ink.h; ++y)
      for (int x = 0; x < ink.w; ++x)
        if (lit(left + x, bottom + y)) {
          ink.mask[y * ink.w + x] = true;
          ++ink.count;
        }
    return ink;
  }
  // The frame's ink in three equal parts of its width: one character each, for a text of three
  // characters of one advance.
  std::vector<Ink> thirds() const {
    const Ink all = inkIn(0, kWide);
    std::vector<Ink> parts;
    for (int i = 0; i < 3; ++i)
      parts.push_back(inkIn(all.x0 + all.w * i / 3, all.x0 + all.w * (i + 1) / 3));
    return parts;
  }
  double leastUnlike(const std::vector<Ink>& parts) const {
    return std::min({unlike(parts[0], parts[1]), unlike(parts[1], parts[2]), unlike(parts[0], parts[2])});
  }

  std::vector<unsigned char> pixels;
};

TEST_F(TextFallbackWindowTest, EveryTextNodeDrawsChineseFromAFontThatHasIt) {
  // The method first: a character that no font has draws the label font's box three times.
  evalValue("show(cc.Label.createWithTTF('\\uDBFF\\uDFFD\\uDBFF\\uDFFD\\uDBFF\\uDFFD', DEJAVU, 32));");
  screenshot();
  const std::vector<Ink> boxes = thirds();
  for (const Ink& box : boxes) ASSERT_GT(box.count, 30) << "the font draws a box for what it lacks";
  ASSERT_LT(leastUnlike(boxes), 0.1) << "three boxes are one shape";

  struct Row {
    const char* node;   // makes and shows the node
    const char* typed;  // typed into it afterwards, when not null
  };
  const Row rows[] = {
      {"show(cc.Label.createWithTTF('斗地主', DEJAVU, 32));", nullptr},
      {"show(cc.Label.createWithTTF({fontFilePath: DEJAVU, fontSize: 28, outlineSize: 0, glyphs: 0,"
       "  customGlyphs: '', distanceFieldEnable: false}, '斗地主'));",
       nullptr},
      {"var l = show(cc.Label.createWithTTF('x', DEJAVU, 32)); l.setString('斗地主');", nullptr},
      {"show(cc.Menu._create(cc.MenuItemFont.create('斗地主')));", nullptr},
      {"cc.MenuItemFont.setFontName('Arial'); show(cc.Menu._create(cc.MenuItemFont.create('斗地主')));"
       "cc.MenuItemFont.setFontName(DEJAVU);",
       nullptr},
      {"widget(ccui.EditBox.create()).setText('斗地主');", nullptr},
      {"widget(ccui.EditBox.create()).setPlaceHolder('斗地主');", nullptr},
      {"widget(ccui.EditBox.create()).openKeyboard();", "斗地主"},
      {"widget(ccui.TextField.create()).setString('斗地主');", nullptr},
      {"widget(ccui.TextField.create()).setPlaceHolder('斗地主');", nullptr},
      {"widget(ccui.TextField.create()).attachWithIME();", "斗地主"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    evalValue("scene.removeAllChildren();");
    evalValue(row.node);
    if (row.typed) engine2d::TextInput::insertText(row.typed);
    screenshot();
    const std::vector<Ink> glyphs = thirds();
    for (const Ink& glyph : glyphs) EXPECT_GT(glyph.count, 30);
    EXPECT_GT(leastUnlike(glyphs), 0.3) << "three characters drawn as one shape";
    // Not the box either.
    for (const Ink& glyph : glyphs) EXPECT_GT(unlike(glyph, boxes[0]), 0.3);
    if (row.typed) engine2d::TextInput::detach(engine2d::TextInput::attached());
  }
}

}  // namespace
