// Edit box delegates from scripts: the four calls by method name, the checks of setDelegate, and
// replacing a delegate (also from inside its own call) with the liveness of both objects.
#include <string>

#include "bindings/jsb_engine2d_ui.h"
#include "engine/ui/UIEditBox.h"
#include "manual/events_test_support.h"
#include "manual/ui/jsb_engine2d_ui_manual.h"

namespace {

class EditBoxTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    register_all_engine2d_ui(cx, global);
    jsb_register_ui_manual(cx, global);
    evalValue("var seen = []; var eb = ccui.EditBox.create({width: 100, height: 30}); scene.addChild(eb);"
              "function message(f) { try { f(); return 'none'; } catch (e) { return String(e.message || e); } }");
  }
  void TearDown() override {
    evalValue("scene.removeAllChildren(); eb = null;");
    engine2d::PoolManager::drain();
    shrinkingGC();
    EXPECT_EQ(JSB_EditBoxDelegate::liveCount(), 0u);
    EventsTest::TearDown();
  }
  // The engine's text input: a click begins editing, then typing, a deletion and return.
  void type(const char* text, bool deleteOne = false, bool pressReturn = false) {
    JS::RootedValue v(cx, evalValue("eb"));
    auto* box = jsb::nativeOf<engine2d::ui::EditBox>(&v.toObject());
    ASSERT_NE(box, nullptr);
    box->openKeyboard();
    box->insertText(text);
    if (deleteOne) box->deleteBackward();
    if (pressReturn) box->sendReturn();
  }
};

TEST_F(EditBoxTest, DelegateMethodsReceiveTheBoxAndItsText) {
  evalValue("eb.setDelegate({"
            " editBoxEditingDidBegin: function (b) { seen.push('begin:' + (b === eb)); },"
            " editBoxEditingDidEnd: function (b) { seen.push('end:' + (b === eb)); },"
            " editBoxTextChanged: function (b, text) { seen.push('changed:' + (b === eb) + ':' + text); },"
            " editBoxReturn: function (b) { seen.push('return:' + (b === eb) + ':' + this.tag); }, tag: 't' });");
  type("ab", true, true);
  EXPECT_EQ(evalString("seen.join()"),
            "begin:true,changed:true:ab,changed:true:a,end:true,return:true:t");
  // Only some methods: the others receive nothing and raise nothing.
  evalValue("seen = []; eb.setDelegate({ editBoxTextChanged: function (b, text) { seen.push(text); } });");
  type("c", false, true);
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_EQ(evalString("seen.join() + ':' + eb.getText()"), "ac:ac");
}

TEST_F(EditBoxTest, SetDelegateChecksItsCall) {
  EXPECT_EQ(evalString("message(function () { eb.setDelegate({}, {}); })"),
            "wrong number of arguments: 2, was expecting 1");
  EXPECT_EQ(evalString("message(function () { eb.setDelegate(); })"), "wrong number of arguments: 0, was expecting 1");
  EXPECT_EQ(evalString("message(function () { eb.setDelegate(5); })"), "Error processing arguments");
  EXPECT_EQ(evalString("message(function () { eb.setDelegate.call(ccui.Widget.create(), {}); })"),
            "Invalid Native Object");
  EXPECT_EQ(JSB_EditBoxDelegate::liveCount(), 0u);
}

// A delegate object that no script holds lives while it is the delegate (its method is still
// called after a forced GC); one that replaces itself from inside its own call is let go, with
// its root, only after that call.
TEST_F(EditBoxTest, ReplacedDelegatesAreReleasedSafely) {
  const std::size_t rootsBefore = scripthost::namedRootCount();
  // Made outside the first delegate's scope, so the second does not keep the first reachable.
  evalValue("function replace() {"
            "  eb.setDelegate({ editBoxTextChanged: function (b, text) { seen.push('second:' + text); } }); }");
  {
    JS::RootedValue d(cx, evalValue(
        "(function () { var d = { editBoxTextChanged: function (b, text) {"
        "  seen.push('first:' + text); replace();"
        "  seen.push('still:' + (this === d)); } };"
        " eb.setDelegate(d); return d; })()"));
    ASSERT_TRUE(d.isObject());
  }
  evalValue("0");
  engine2d::PoolManager::drain();
  shrinkingGC();
  EXPECT_EQ(scripthost::namedRootCount(), rootsBefore + 1);  // rooted by its native delegate
  EXPECT_EQ(JSB_EditBoxDelegate::liveCount(), 1u);
  type("x");
  EXPECT_EQ(evalString("seen.join()"), "first:x,still:true");
  EXPECT_EQ(JSB_EditBoxDelegate::liveCount(), 1u);  // the first went once its call returned
  EXPECT_EQ(scripthost::namedRootCount(), rootsBefore + 1);  // the second's root only
  shrinkingGC();
  type("y");
  EXPECT_EQ(evalString("seen.join()"), "first:x,still:true,second:xy");
}

// A delegate with a native of its own (a node) stays rooted by the box, not only by its native:
// once the node's native is gone and nothing in script holds the object, collections (moving
// ones too) leave it alive and the box still calls it.
TEST_F(EditBoxTest, ANodeDelegateOutlivesItsNativeWhileTheBoxKeepsIt) {
  const std::size_t rootsBefore = scripthost::namedRootCount();
  evalValue("(function () { var n = new cc.Node(); n.mark = 7;"
            " n.editBoxTextChanged = function (b, text) { seen.push(this.mark + ':' + text + ':' + (b === eb)); };"
            " n.editBoxReturn = function () { seen.push('return'); };"
            " eb.setDelegate(n); })();");
  engine2d::PoolManager::drain();  // the node's only owner was the pool: its native goes
  for (int i = 0; i < 3; ++i) {
    fullGC();
    shrinkingGC();
  }
  EXPECT_EQ(scripthost::namedRootCount(), rootsBefore + 1);  // the box's root on the delegate
  type("hi", false, true);
  EXPECT_EQ(evalString("seen.join()"), "7:hi:true,return");
  // Replaced by a plain object: the node's root goes with its delegate.
  evalValue("eb.setDelegate({});");
  EXPECT_EQ(scripthost::namedRootCount(), rootsBefore + 1);
}

}  // namespace

namespace {

// Ending editing from the delegate's own calls ends it once: closeKeyboard inside
// editBoxEditingDidEnd (after return, a click elsewhere, or closeKeyboard itself) and inside
// editBoxReturn calls nothing again and raises nothing.
TEST_F(EditBoxTest, ClosingTheKeyboardFromTheDelegateEndsEditingOnce) {
  evalValue("eb.setDelegate({"
            " editBoxEditingDidBegin: function (b) { seen.push('begin'); },"
            " editBoxEditingDidEnd: function (b) { seen.push('end'); b.closeKeyboard(); b.closeKeyboard(); },"
            " editBoxReturn: function (b) { seen.push('return'); b.closeKeyboard(); } });");
  JS::RootedValue v(cx, evalValue("eb"));
  auto* box = jsb::nativeOf<engine2d::ui::EditBox>(&v.toObject());
  ASSERT_NE(box, nullptr);
  type("a", false, true);
  EXPECT_FALSE(box->isEditing());
  EXPECT_EQ(evalString("seen.join()"), "begin,end,return");
  // A click elsewhere ends editing through the text input.
  evalValue("seen = [];");
  box->openKeyboard();
  engine2d::TextInput::pressAt(engine2d::Vec2(-1000.f, -1000.f));
  EXPECT_FALSE(box->isEditing());
  EXPECT_EQ(evalString("seen.join()"), "begin,end");
  // The script's own closeKeyboard.
  evalValue("seen = []; eb.openKeyboard(); eb.closeKeyboard(); eb.closeKeyboard();");
  EXPECT_EQ(evalString("seen.join() + ':' + eb.isEditing()"), "begin,end:false");
  EXPECT_FALSE(JS_IsExceptionPending(cx));
}

}  // namespace
