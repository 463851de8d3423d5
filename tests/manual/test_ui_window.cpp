// Widgets in a real window: every listener kind in both calling styles fired by real clicks and
// drags, typing into the text inputs, replacement of listeners, failures of the natives, and
// layout margins.
#include <chrono>
#include <cstdlib>
#include <string>

#include "bindings/jsb_engine2d_ui.h"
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
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!evalBool(condition.c_str()) && std::chrono::steady_clock::now() < deadline) director->mainLoop();
    }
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
    EXPECT_EQ(evalString("message(function () { w.isVisible(); })"), "Invalid Native Object") << row.fire;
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
