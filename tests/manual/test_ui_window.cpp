// Widgets in a real window: every listener kind in both calling styles fired by real clicks and
// drags, typing into the text inputs, clicks that end their editing, the text and placeholder they
// draw, replacement of listeners, failures of the natives, and layout margins.
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bindings/jsb_engine2d_ui.h"
#include "engine/TextInput.h"
#include "manual/window_test_support.h"
#include "manual/ui/jsb_engine2d_ui_manual.h"

namespace {

const char* const kWindowName = "script widget window";

class UiWindowTest : public ScriptWindowTest {
 protected:
  UiWindowTest() : ScriptWindowTest(kWindowName) {}
  void SetUp() override {
    ScriptWindowTest::SetUp();
    if (IsSkipped()) return;
    JS::RootedObject global(cx, core->getGlobalObject());
    register_all_engine2d_ui(cx, global);
    jsb_register_ui_manual(cx, global);
    // A 100 x 60 widget in the middle of the window: view x 110..210, y 90..150.
    evalValue(
        "var seen = []; function note(e) { if (seen[seen.length - 1] !== e) seen.push(e); }"
        "function place(w) { w.setContentSize({width: 100, height: 60}); w.setPosition(160, 120);"
        "  scene.addChild(w); return w; }"
        "function message(f) { try { f(); return 'none'; } catch (e) { return String(e.message || e); } }");
  }
  std::string windowId() {
    const std::string id = findWindow();
    EXPECT_FALSE(id.empty());
    if (!id.empty()) {
      EXPECT_EQ(placeWindow(id), 0);
    }
    return id;
  }
  // Presses at (x, y) and releases at (x2, y) (a click when x2 == x) until the condition holds.
  void gestureUntil(int x, int y, int x2, const std::string& condition) {
    const std::string id = windowId();
    if (id.empty()) return;
    const std::string at = " mousemove --window " + id + " ";
    for (int attempt = 0; attempt < 3 && !evalBool(condition.c_str()); ++attempt) {
      std::string command = "timeout 10 xdotool windowraise " + id + " windowfocus " + id + at + std::to_string(x) +
                            " " + std::to_string(y) + " mousedown 1";
      if (x2 != x) command += " sleep 0.1" + at + std::to_string((x + x2) / 2) + " " + std::to_string(y) +
                              " sleep 0.1" + at + std::to_string(x2) + " " + std::to_string(y) + " sleep 0.1";
      command += " mouseup 1";
      ASSERT_EQ(std::system(command.c_str()), 0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!evalBool(condition.c_str()) && std::chrono::steady_clock::now() < deadline) director->mainLoop();
    }
  }
  // Real keys typed into the window, then frames until the condition holds.
  void typeUntil(const std::string& keys, const std::string& condition) {
    const std::string id = windowId();
    if (id.empty()) return;
    // One command, so nothing else takes the focus between the keys.
    ASSERT_EQ(std::system(("timeout 20 xdotool windowfocus --sync " + id + " key --delay 40 " + keys).c_str()), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!evalBool(condition.c_str()) && std::chrono::steady_clock::now() < deadline) director->mainLoop();
  }
  // Draws a frame and reads the window back (rows bottom-up, as GL counts).
  void screenshot() {
    pixels.assign(320 * 240 * 4, 0);
    bool read = false;
    director->runAfterNextDraw([this, &read] {
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadBuffer(GL_BACK);
      glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      read = glGetError() == GL_NO_ERROR;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!read && std::chrono::steady_clock::now() < deadline) director->mainLoop();
    ASSERT_TRUE(read);
  }
  // Pixels of the last screenshot in a rectangle (GL coordinates) that are white (the text's
  // colour), those of the placeholder's grey (or a white glyph's softened edge), and the others
  // that are not the black background.
  struct Lit {
    int white = 0, grey = 0, other = 0;
    int lit() const { return white + grey + other; }
  };
  Lit litIn(int x0, int y0, int x1, int y1) const {
    Lit lit;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const unsigned char* p = pixels.data() + (static_cast<std::size_t>(y) * 320 + x) * 4;
        if (p[0] > 240 && p[1] > 240 && p[2] > 240) ++lit.white;
        else if (p[0] >= 150 && p[0] <= 170 && p[1] >= 150 && p[1] <= 170 && p[2] >= 150 && p[2] <= 170) ++lit.grey;
        else if (p[0] > 8 || p[1] > 8 || p[2] > 8) ++lit.other;
      }
    return lit;
  }
  std::vector<unsigned char> pixels;
  // Whether the script's `w` is the text input that has the keyboard.
  bool hasKeyboard() {
    auto* input = dynamic_cast<engine2d::TextInputDelegate*>(nodeOf("w"));
    return input && engine2d::TextInput::attached() == input;
  }

  // The engine's own touch dispatch, from view coordinates.
  void touch(engine2d::EventTouch::EventCode code, float x, float y) {
    auto* view = director->getOpenGLView();
    intptr_t id = 0;
    float xs[1] = {x}, ys[1] = {y};
    switch (code) {
      case engine2d::EventTouch::EventCode::BEGAN: view->handleTouchesBegin(1, &id, xs, ys); break;
      case engine2d::EventTouch::EventCode::MOVED: view->handleTouchesMove(1, &id, xs, ys); break;
      case engine2d::EventTouch::EventCode::ENDED: view->handleTouchesEnd(1, &id, xs, ys); break;
      default: view->handleTouchesCancel(1, &id, xs, ys); break;
    }
  }
  void tap(float x, float y) {
    touch(engine2d::EventTouch::EventCode::BEGAN, x, y);
    touch(engine2d::EventTouch::EventCode::ENDED, x, y);
  }
};

struct ListenerRow {
  const char* make;      // makes and places `w`
  const char* add;       // the listener native
  int pressX, releaseX;  // the gesture, along y = 120
  const char* events;    // event type values received, in order
};

// Six listener kinds (page turns: DragsTurnPages), each in the function style (this = the widget) and the target style
// (this = the target); the sender is the widget in both.
TEST_F(UiWindowTest, EveryListenerKindInBothStylesFiresFromRealInput) {
  const ListenerRow rows[] = {
      {"var w = place(ccui.Widget.create()); w.setTouchEnabled(true);", "addTouchEventListener", 160, 160, "0,2"},
      {"var w = place(ccui.CheckBox.create());", "addEventListener", 160, 160, "0"},
      {"var w = place(ccui.Slider.create());", "addEventListener", 185, 185, "0"},
      {"var w = place(ccui.TextField.create());", "addEventListener", 160, 160, "0"},
      {"var w = place(ccui.ScrollView.create());", "addEventListener", 160, 190, "4"},
      {"var w = place(ccui.ListView.create()); var item = ccui.Widget.create();"
       "item.setContentSize({width: 100, height: 60}); item.setPosition(50, 30); w.pushBackCustomItem(item);",
       "addEventListener", 160, 160, "0,1"},
  };
  for (const ListenerRow& row : rows) {
    for (bool targetStyle : {false, true}) {
      SCOPED_TRACE(std::string(row.make) + (targetStyle ? " target style" : " function style"));
      evalValue("seen = [];");
      evalValue(row.make);
      evalValue((std::string("var owner = {name: 'owner'}; w.") + row.add +
                 "(function (sender, type) { note((this === " + (targetStyle ? "owner" : "w") +
                 ") + ':' + (sender === w) + ':' + type); }" + (targetStyle ? ", owner" : "") + ");")
                    .c_str());
      const std::string expected = std::string(row.events);
      std::string want;
      for (char c : expected) want += c == ',' ? std::string(",") : std::string("true:true:") + c;
      gestureUntil(row.pressX, 120, row.releaseX, "seen.length >= " + std::to_string((expected.size() + 1) / 2));
      EXPECT_EQ(evalString("seen.join()"), want);
      evalValue("w.removeFromParent();");
    }
  }
  evalValue("var s = place(ccui.Slider.create()); s.addEventListener(function () {});");
  gestureUntil(185, 120, 185, "s.getPercent() !== 0");
  EXPECT_EQ(evalInt("s.getPercent()"), 75);
}

// Real typing reaches the text inputs: a click attaches the edit box or the text field to the
// keyboard, typed characters are inserted, Backspace deletes one and Return ends the editing, each
// step reported to the script.
TEST_F(UiWindowTest, TypingReachesTheTextInputs) {
  struct Row {
    const char* make;    // makes and places `w`, reporting into `seen`
    const char* began;   // what the click reports
    const char* events;  // everything reported once Return is pressed
    const char* text;    // the input's text afterwards
  };
  const Row rows[] = {
      {"var w = place(ccui.EditBox.create({width: 100, height: 60})); w.setDelegate({"
       " editBoxEditingDidBegin: function (b) { seen.push('begin:' + (b === w)); },"
       " editBoxTextChanged: function (b, text) { seen.push('changed:' + text); },"
       " editBoxEditingDidEnd: function (b) { seen.push('end:' + (b === w)); },"
       " editBoxReturn: function (b) { seen.push('return:' + (b === w)); } });"
       "function text() { return w.getText(); }",
       "begin:true", "begin:true,changed:H,changed:Hi,changed:H,changed:Ho,changed:Ho!,end:true,return:true", "Ho!"},
      {"var w = place(ccui.TextField.create());"
       "w.addEventListener(function (s, type) { seen.push(type + ':' + s.getString()); });"
       "function text() { return w.getString(); }",
       "0:", "0:,2:H,2:Hi,3:H,2:Ho,2:Ho!,1:Ho!", "Ho!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.make);
    evalValue("seen = [];");
    evalValue(row.make);
    gestureUntil(160, 120, 160, std::string("seen.join() === '") + row.began + "'");
    ASSERT_EQ(evalString("seen.join()"), row.began);
    const std::string id = windowId();
    ASSERT_FALSE(id.empty());
    // One command, so nothing else takes the focus between the keys.
    ASSERT_EQ(std::system(("timeout 20 xdotool windowfocus --sync " + id +
                           " key --delay 40 H i BackSpace o exclam Return")
                              .c_str()),
              0);
    const std::string done = std::string("seen.join() === '") + row.events + "'";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!evalBool(done.c_str()) && std::chrono::steady_clock::now() < deadline) director->mainLoop();
    EXPECT_EQ(evalString("seen.join()"), row.events);
    EXPECT_EQ(evalString("text()"), row.text);
    evalValue("w.removeFromParent();");
  }
}

// One input has the keyboard at a time: clicking a second one ends the first one's editing, and
// what is typed then reaches only the second.
TEST_F(UiWindowTest, ClickingAnotherInputTakesTheKeyboard) {
  evalValue("var box = place(ccui.EditBox.create({width: 100, height: 60})); box.setPositionX(60);"
            "box.setDelegate({ editBoxEditingDidBegin: function () { seen.push('begin'); },"
            " editBoxTextChanged: function (b, text) { seen.push('changed:' + text); },"
            " editBoxEditingDidEnd: function () { seen.push('end'); } });"
            "var field = place(ccui.TextField.create()); field.setPositionX(260);"
            "field.addEventListener(function (s, type) { seen.push(type + ':' + s.getString()); });");
  gestureUntil(60, 120, 60, "seen.join() === 'begin'");
  gestureUntil(260, 120, 260, "seen.join() === 'begin,end,0:'");
  ASSERT_EQ(evalString("seen.join()"), "begin,end,0:");
  const std::string id = windowId();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(std::system(("timeout 20 xdotool windowfocus --sync " + id + " key --delay 40 x").c_str()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!evalBool("seen.length > 3") && std::chrono::steady_clock::now() < deadline) director->mainLoop();
  EXPECT_EQ(evalString("seen.join() + '/' + box.getText() + '/' + field.getString()"), "begin,end,0:,2:x//x");
  evalValue("box.removeFromParent(); field.removeFromParent();");
}

struct InputRow {
  const char* make;      // makes and places `w` (view x 110..210, y 90..150), reporting into `seen`
  const char* editing;   // the script's own view of whether it is editing, where it has one
  const char* began;     // what a click on it reports
  const char* typedA;    // everything reported once "a" is typed
  const char* ended;     // ... once a click elsewhere ends the editing
  const char* attach;    // the script's way to give it the keyboard
  const char* endEvent;  // what the end of editing reports while its text is empty
};

const InputRow kInputRows[] = {
    {"var w = place(ccui.EditBox.create({width: 100, height: 60})); w.setDelegate({"
     " editBoxEditingDidBegin: function (b) { seen.push('begin:' + (b === w)); },"
     " editBoxTextChanged: function (b, text) { seen.push('changed:' + text); },"
     " editBoxEditingDidEnd: function (b) { seen.push('end:' + (b === w)); },"
     " editBoxReturn: function (b) { seen.push('return'); } });"
     "function text() { return w.getText(); }",
     "w.isEditing()", "begin:true", "begin:true,changed:a", "begin:true,changed:a,end:true", "w.openKeyboard()",
     "end:true"},
    {"var w = place(ccui.TextField.create());"
     "w.addEventListener(function (s, type) { seen.push(type + ':' + s.getString()); });"
     "function text() { return w.getString(); }",
     nullptr, "0:", "0:,2:a", "0:,2:a,1:a", "w.attachWithIME()", "1:"},
};

// Which presses (the engine's own touch dispatch) end the editing: any that misses the input as
// it is shown, including every press while the input or an ancestor is hidden or off the scene.
TEST_F(UiWindowTest, PressesOffTheShownInputEndItsEditing) {
  struct Press {
    const char* what;
    const char* before;  // run once the input has the keyboard
    float x, y;          // view point of the press
    bool keeps;          // the input keeps the keyboard
  };
  const Press presses[] = {
      {"in the middle", "", 160, 120, true},
      {"just inside a corner", "", 209, 91, true},
      {"just right of it", "", 212, 120, false},
      {"just above it", "", 160, 88, false},
      {"far off", "", 10, 230, false},
      {"on it, moved", "w.setPosition(60, 60);", 60, 180, true},
      {"where it was before it moved", "w.setPosition(60, 60);", 160, 120, false},
      {"on it, hidden", "w.setVisible(false);", 160, 120, false},
      {"on it, its parent hidden",
       "var holder = cc.Node.create(); scene.addChild(holder); w.removeFromParent(); holder.addChild(w);"
       "holder.setVisible(false);",
       160, 120, false},
      {"on where it was, off the scene", "w.removeFromParent();", 160, 120, false},
  };
  for (const InputRow& row : kInputRows) {
    for (const Press& press : presses) {
      SCOPED_TRACE(std::string(row.make) + " / " + press.what);
      evalValue("seen = [];");
      evalValue(row.make);
      evalValue(row.attach);
      ASSERT_TRUE(hasKeyboard());
      evalValue(press.before);
      evalValue("seen = [];");
      touch(engine2d::EventTouch::EventCode::BEGAN, press.x, press.y);
      EXPECT_EQ(hasKeyboard(), press.keeps);
      EXPECT_EQ(evalString("seen.join()"), press.keeps ? "" : row.endEvent);
      touch(engine2d::EventTouch::EventCode::ENDED, press.x, press.y);
      EXPECT_EQ(hasKeyboard(), press.keeps);
      evalValue("w.removeFromParent(); if (typeof holder !== 'undefined') { holder.removeFromParent(); }");
      tap(1, 1);  // off the scene, it loses the keyboard to any press
      EXPECT_FALSE(hasKeyboard());
    }
  }
}

// A click anywhere but on the input that has the keyboard ends its editing with the events of the
// end of editing, before the click reaches what it lands on; keys typed afterwards go nowhere, and
// a click on the input again gives it the keyboard back.
TEST_F(UiWindowTest, ClickingElsewhereEndsTheEditing) {
  struct Elsewhere {
    const char* what;
    const char* make;  // what the click lands on, if anything
    int x, y;          // window point of the click
    const char* after;  // reported after the end of editing
  };
  const Elsewhere places[] = {
      {"the empty window", "", 40, 40, ""},
      {"a check box, which takes the touch",
       "var c = ccui.CheckBox.create(); c.setContentSize({width: 60, height: 40}); c.setPosition(50, 40);"
       "scene.addChild(c); c.addEventListener(function (s, t) { seen.push('check:' + t); });",
       50, 200, ",check:0"},
  };
  for (const InputRow& row : kInputRows) {
    for (const Elsewhere& place : places) {
      SCOPED_TRACE(std::string(row.make) + " / " + place.what);
      evalValue("seen = [];");
      evalValue(row.make);
      evalValue(place.make);
      gestureUntil(160, 120, 160, std::string("seen.join() === '") + row.began + "'");
      ASSERT_EQ(evalString("seen.join()"), row.began);
      typeUntil("a", std::string("seen.join() === '") + row.typedA + "'");
      ASSERT_EQ(evalString("seen.join()"), row.typedA);
      const std::string ended = std::string(row.ended) + place.after;
      gestureUntil(place.x, place.y, place.x, "seen.join() === '" + ended + "'");
      EXPECT_EQ(evalString("seen.join()"), ended);
      EXPECT_FALSE(hasKeyboard());
      if (row.editing) {
        EXPECT_FALSE(evalBool(row.editing));
      }
      // "x" reaches nothing; after a click on the input again "b" reaches it.
      typeUntil("x", "true");
      gestureUntil(160, 120, 160, "seen.length > " + std::to_string(std::count(ended.begin(), ended.end(), ',') + 1));
      EXPECT_TRUE(hasKeyboard());
      if (row.editing) {
        EXPECT_TRUE(evalBool(row.editing));
      }
      typeUntil("b", "text() === 'ab'");
      EXPECT_EQ(evalString("text()"), "ab");
      EXPECT_TRUE(evalBool("seen.join().indexOf('x') < 0")) << evalString("seen.join()");
      evalValue("w.removeFromParent(); if (typeof c !== 'undefined') { c.removeFromParent(); c = undefined; }");
    }
  }
}

// An input shows its placeholder in grey while its text is empty and its text in white once it
// has some, typed or set, left-aligned inside its area; with neither, nothing is drawn.
TEST_F(UiWindowTest, TextInputsDrawTheirTextOrTheirPlaceholder) {
  for (const InputRow& row : kInputRows) {
    SCOPED_TRACE(row.make);
    evalValue("seen = [];");
    evalValue(row.make);
    screenshot();
    EXPECT_EQ(litIn(0, 0, 320, 240).white + litIn(0, 0, 320, 240).grey, 0) << "no text, no placeholder";
    evalValue("w.setPlaceHolder('Your name');");
    screenshot();
    Lit lit = litIn(110, 90, 210, 150);
    EXPECT_GT(lit.grey, 40) << "the placeholder";
    EXPECT_EQ(lit.white, 0);
    EXPECT_EQ(litIn(0, 0, 110, 240).grey + litIn(0, 150, 320, 240).grey + litIn(0, 0, 320, 90).grey, 0)
        << "the placeholder starts at the input's left edge and stays on its height";
    // Real keys: the typed text replaces the placeholder.
    gestureUntil(160, 120, 160, std::string("seen.join() === '") + row.began + "'");
    typeUntil("H i", "text() === 'Hi'");
    ASSERT_EQ(evalString("text()"), "Hi");
    screenshot();
    lit = litIn(110, 90, 210, 150);
    EXPECT_GT(lit.white, 40) << "the typed text";
    // "Hi" ends well before the box's middle; the wider placeholder would not.
    EXPECT_EQ(litIn(160, 90, 210, 150).lit(), 0) << "the placeholder is not drawn behind the text";
    EXPECT_EQ(litIn(0, 0, 110, 240).white + litIn(0, 150, 320, 240).white + litIn(0, 0, 320, 90).white, 0);
    const int typedWhite = lit.white;
    // Deleting it all brings the placeholder back, while the input still has the keyboard.
    typeUntil("BackSpace BackSpace", "text() === ''");
    ASSERT_TRUE(hasKeyboard());
    screenshot();
    lit = litIn(110, 90, 210, 150);
    EXPECT_GT(lit.grey, 40);
    EXPECT_EQ(lit.white, 0);
    // Text set by the script is drawn the same way; a longer text lights more.
    evalValue(std::string(row.make).find("EditBox") != std::string::npos ? "w.setText('Hi there')"
                                                                         : "w.setString('Hi there')");
    screenshot();
    lit = litIn(110, 90, 210, 150);
    EXPECT_GT(lit.white, typedWhite);
    // Hidden, it draws nothing.
    evalValue("w.setVisible(false);");
    screenshot();
    EXPECT_EQ(litIn(0, 0, 320, 240).white + litIn(0, 0, 320, 240).grey, 0);
    evalValue("w.removeFromParent();");
  }
}

// A click on a check box toggles it each time and reports the new state.
TEST_F(UiWindowTest, ClicksToggleACheckBox) {
  evalValue("var c = place(ccui.CheckBox.create()); c.addEventListener(function (s, t) { seen.push(t); });");
  tap(160, 120);
  tap(160, 120);
  tap(20, 20);  // outside its content size
  EXPECT_EQ(evalString("seen.join() + '/' + c.isSelected()"), "0,1/false");
}

TEST_F(UiWindowTest, ReplacingAListenerReleasesTheOldOne) {
  evalValue("var c = place(ccui.CheckBox.create()); var calls = [];"
            "c.addEventListener(function () { calls.push('f'); }, {});");
  EXPECT_EQ(JSStudioEventListenerWrapper::liveCount(), 1u);
  evalValue("c.addEventListener(function () { calls.push('g'); }, {});");
  engine2d::PoolManager::drain();
  EXPECT_EQ(JSStudioEventListenerWrapper::liveCount(), 1u);  // the first wrapper and its roots are gone
  tap(160, 120);
  EXPECT_EQ(evalString("calls.join()"), "g");
  evalValue("c.addEventListener(function () { calls.push('h'); }); c.addEventListener(function () { calls.push('k'); });");
  tap(160, 120);
  EXPECT_EQ(evalString("calls.join()"), "g,k,g");  // the function style first
  evalValue("c.removeFromParent(); c = null;");
  director->mainLoop();
  engine2d::PoolManager::drain();
  shrinkingGC();
  engine2d::PoolManager::drain();
}

// A listener that throws leaves nothing pending for the engine's next script call.
TEST_F(UiWindowTest, ThrowingListenersAreReportedAndCleared) {
  evalValue("var w = place(ccui.Widget.create()); w.setTouchEnabled(true); var c = place(ccui.CheckBox.create());"
            "c.addEventListener(function () { seen.push('c'); throw new Error('boom'); }, {});"
            "w.addTouchEventListener(function () { throw new Error('bang'); });");
  tap(160, 120);
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  evalValue("c.removeFromParent(); w.addTouchEventListener(null, {});");
  tap(160, 120);  // a null function with a target does nothing
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  tap(160, 120);
  EXPECT_EQ(evalString("seen.join()"), "c");
}

// A listener that removes its widget, when nothing else holds it, leaves the native call that
// fired it on a live widget; the widget is freed once the call returns.
TEST_F(UiWindowTest, ListenersMayRemoveTheirOwnWidget) {
  struct Row {
    const char* make;  // makes and places `w`, its listener removing it
    const char* fire;
  };
  const Row rows[] = {
      {"w = place(ccui.TextField.create()); w.addEventListener(function () { seen.push('t'); w.removeFromParent(); });",
       "w.attachWithIME()"},
      {"w = place(ccui.TextField.create()); w.attachWithIME();"
       "w.addEventListener(function () { seen.push('i'); w.removeFromParent(); });",
       "w.insertText('x')"},
  };
  evalValue("var w;");
  for (const Row& row : rows) {
    evalValue(row.make);
    director->mainLoop();  // the frame ends: only the scene holds the widget
    evalValue(row.fire);
    EXPECT_FALSE(JS_IsExceptionPending(cx)) << row.fire;
    EXPECT_EQ(evalString("message(function () { w.isVisible(); })"),
              "TextField.isVisible: this TextField has ended (its native object was released)")
        << row.fire;
  }
  EXPECT_EQ(evalString("seen.join()"), "t,i");
}

TEST_F(UiWindowTest, NativesRefuseWrongCountsAndForeignThis) {
  evalValue("var c = ccui.CheckBox.create(); var w = ccui.Widget.create(); var p = ccui.LayoutParameter.create();");
  EXPECT_EQ(evalString("message(function () { c.addEventListener(); })"), "Invalid number of arguments");
  EXPECT_EQ(evalString("message(function () { c.addEventListener(function () {}, {}, 3); })"),
            "Invalid number of arguments");
  EXPECT_EQ(evalString("message(function () { ccui.CheckBox.prototype.addEventListener.call(w, function () {}); })"),
            "Invalid Native Object");
  EXPECT_EQ(evalString("message(function () { ccui.Widget.prototype.addTouchEventListener.call({}, null); })"),
            "Invalid Native Object");
  EXPECT_EQ(evalString("message(function () { p.getMargin(1); })"), "Invalid number of arguments");
  EXPECT_EQ(evalString("message(function () { p.setMargin(1, 2); })"), "Invalid number of arguments");
  EXPECT_EQ(evalString("message(function () { ccui.LayoutParameter.prototype.getMargin.call(c); })"),
            "Invalid Native Object");
}

TEST_F(UiWindowTest, MarginsCrossAsObjects) {
  evalValue("var p = ccui.LayoutParameter.create();"
            "function m() { var g = p.getMargin(); return [g.left, g.top, g.right, g.bottom].join(); }");
  EXPECT_EQ(evalString("p.setMargin({left: 5}); m()"), "5,0,0,0");
  EXPECT_EQ(evalString("p.setMargin(1, 2, 3, 4); m()"), "1,2,3,4");
  EXPECT_EQ(evalString("p.setMargin({left: 0.5, top: '2', right: -1, bottom: 1e3}); m()"), "0.5,2,-1,1000");
  EXPECT_EQ(evalString("var d = Object.getOwnPropertyDescriptor(p.getMargin(), 'top');"
                       "d.enumerable + ',' + d.configurable + ',' + Object.keys(p.getMargin()).join()"),
            "true,false,left,top,right,bottom");
  // Not an object: a catchable error naming the native, and the margin stays.
  EXPECT_EQ(evalString("message(function () { p.setMargin(7); })"),
            "js_engine2d_LayoutParameter_setMargin : Error processing arguments");
  EXPECT_EQ(evalString("m()"), "0.5,2,-1,1000");
  EXPECT_EQ(evalString("var w = ccui.Widget.create(); w.setLayoutParameter(p); "
                       "var g = w.getLayoutParameter().getMargin(); g.left + ',' + g.bottom"),
            "0.5,1000");
}

}  // namespace
namespace {
// A horizontal drag of more than a quarter of the width turns the page; a shorter one does not.
TEST_F(UiWindowTest, DragsTurnPages) {
  evalValue("var v = place(ccui.PageView.create()); v.addPage(ccui.Widget.create()); v.addPage(ccui.Widget.create());"
            "v.addEventListener(function (s, t) { seen.push(t + ':' + v.getCurrentPageIndex()); });");
  touch(engine2d::EventTouch::EventCode::BEGAN, 200, 120);
  touch(engine2d::EventTouch::EventCode::MOVED, 190, 120);
  touch(engine2d::EventTouch::EventCode::ENDED, 180, 120);
  touch(engine2d::EventTouch::EventCode::BEGAN, 200, 120);
  touch(engine2d::EventTouch::EventCode::MOVED, 160, 120);
  touch(engine2d::EventTouch::EventCode::ENDED, 120, 120);
  EXPECT_EQ(evalString("seen.join() + '/' + v.getCurrentPageIndex()"), "0:1/1");
}
}  // namespace
