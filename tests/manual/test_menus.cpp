// Menu items and menus made from scripts: the creators' argument shapes with the slots they
// write, setCallback, and the checks on every argument.
#include <cstdio>
#include <filesystem>
#include <string>
#include <typeinfo>

#include <unistd.h>  // getpid

#include "engine/Menu.h"
#include "engine/MenuItem.h"
#include "engine/SpriteLabelStandIn.h"
#include "manual/events_test_support.h"
#include "manual/js_manual_conversions.h"

namespace {

using namespace engine2d;

// Every test starts with the script globals cb, tgt, three sprites and two menu items. cb and tgt
// are the identities that slotName looks for.
class MenusTest : public EventsTest {
 protected:
  void SetUp() override {
    EventsTest::SetUp();
    evalValue(
        "var cb = function () {}, tgt = {};"
        "var s1 = cc.Sprite.create(), s2 = cc.Sprite.create(), s3 = cc.Sprite.create();"
        "var i1 = cc.MenuItem.create(cb), i2 = cc.MenuItem.create(cb);");
  }
  // The call is evaluated as a try statement, so the completion value is either the String of the
  // call's result or "threw: " plus the error message. Results and errors are then compared as the
  // same kind of text.
  std::string guarded(const std::string& call) {
    std::string source = "try { String(" + call + ") } catch (e) { 'threw: ' + e.message }";
    return evalString(source.c_str());
  }
  // "cb", "tgt" or "-" for what a reserved slot holds.
  std::string slotName(JS::HandleObject obj, int slot) {
    // The slot is read straight off the script object rather than through a getter, so the test
    // sees exactly what the creator stored.
    JS::RootedValue v(cx, JS::GetReservedSlot(obj, slot));
    // cb and tgt are read again on each call, because they are global variables that a test could
    // reassign.
    JS::RootedValue cb(cx, evalValue("cb")), tgt(cx, evalValue("tgt"));
    if (v == cb) return "cb";
    // Any other value means a creator stored something the rows do not expect.
    if (v == tgt) return "tgt";
    // Slot 0 also keeps the native's address (a private value) until a callback is written.
    return v.isUndefined() || v.isDouble() ? "-" : "other";
  }
};

// Each row creates an item or menu and checks two things: the exact class of the native, and what
// reserved slots 0 and 1 hold. The rows show that extra trailing arguments keep the callback but
// drop the target. For example, MenuItem.create(cb, tgt, 3) gives cb,- and
// MenuItemSprite.create(s1, s2, cb, tgt, 9) gives cb,-.
TEST_F(MenusTest, CreatorsTakeTheirArgumentShapes) {
  struct Row {
    const char* call;
    bool (*isExpected)(Ref*);
    const char* slots;  // slot 0, slot 1
  };
// The typeid check makes each row exact. A MenuItemFont passes the dynamic_cast to MenuItem but
// fails the MenuItem row.
#define KIND(T) [](Ref* r) { return dynamic_cast<T*>(r) != nullptr && typeid(*r) == typeid(T); }
  const Row rows[] = {
      {"cc.MenuItem.create(cb)", KIND(MenuItem), "cb,-"},
      {"cc.MenuItem.create(cb, tgt)", KIND(MenuItem), "cb,tgt"},
      {"cc.MenuItem.create(cb, tgt, 3)", KIND(MenuItem), "cb,-"},
      {"cc.MenuItemFont.create('Go')", KIND(MenuItemFont), "-,-"},
      {"cc.MenuItemFont.create('Go', undefined)", KIND(MenuItemFont), "-,-"},
      {"cc.MenuItemFont.create('Go', cb, tgt)", KIND(MenuItemFont), "cb,tgt"},
      {"cc.MenuItemLabel.create(cc.Label.createWithSystemFont('L', 'Arial', 10), cb)", KIND(MenuItemLabel), "cb,-"},
      {"cc.MenuItemAtlasFont.create('12', 'digits.png', 10, 20, 48, cb, tgt)", KIND(MenuItemAtlasFont), "cb,tgt"},
      {"cc.MenuItemAtlasFont.create('12', 'digits.png', 10, 20, 48)", KIND(MenuItemAtlasFont), "-,-"},
      {"cc.MenuItemSprite.create(s1, s2, cb, tgt, 9)", KIND(MenuItemSprite), "cb,-"},
      {"cc.MenuItemSprite.create(s1, s2, cb, tgt)", KIND(MenuItemSprite), "cb,tgt"},
      {"cc.MenuItemSprite.create(s1, s2, s3, cb, tgt)", KIND(MenuItemSprite), "cb,tgt"},
      {"cc.MenuItemSprite.create(s1, s2)", KIND(MenuItemSprite), "-,-"},
      {"cc.MenuItemToggle._create(i1, i2)", KIND(MenuItemToggle), "-,-"},
      {"cc.Menu._create(i1, i2)", KIND(Menu), "-,-"},
      {"cc.Menu._create()", KIND(Menu), "-,-"},
  };
#undef KIND
  // Sprites and items are recreated before every row, because a creator that adopts them as
  // children would otherwise meet nodes that already have a parent.
  for (const Row& row : rows) {
    // Fresh images and items for each row: a node has one parent.
    evalValue("s1 = cc.Sprite.create(); s2 = cc.Sprite.create(); s3 = cc.Sprite.create();"
              "i1 = cc.MenuItem.create(cb); i2 = cc.MenuItem.create(cb);");
    JS::RootedValue made(cx, evalValue(row.call));
    ASSERT_TRUE(made.isObject()) << row.call;
    JS::RootedObject obj(cx, &made.toObject());
    // nativeOf gives the engine object behind the script wrapper, and the row's predicate checks
    // its exact class.
    EXPECT_TRUE(row.isExpected(jsb::nativeOf<Ref>(obj))) << row.call;
    // The two slots are joined as "slot0,slot1" to match the row's text, for example "cb,tgt".
    EXPECT_EQ(slotName(obj, 0) + "," + slotName(obj, 1), row.slots) << row.call;
  }
  EXPECT_EQ(guarded("cc.MenuItemFont.create('Go').getString()"), "Go");
  // Three characters of a 10 by 20 atlas cell give a content size of 30 by 20.
  EXPECT_EQ(guarded("JSON.stringify(cc.MenuItemAtlasFont.create('123', 'd.png', 10, 20, 48).getContentSize())"),
            "{\"width\":30,\"height\":20}");
  // With three images, the third is the disabled one and the first stays the normal one.
  evalValue("var sp = cc.MenuItemSprite.create(s1, s2, s3);");
  EXPECT_EQ(guarded("sp.getDisabledImage() === s3 && sp.getNormalImage() === s1"), "true");
  // A toggle starts at index 0 on its first item, and activate moves it on to index 1.
  evalValue("i1 = cc.MenuItem.create(cb); i2 = cc.MenuItem.create(cb); var t = cc.MenuItemToggle._create(i1, i2);");
  EXPECT_EQ(guarded("t.getSelectedIndex() + ',' + (t.getSelectedItem() === i1) + ',' + (t.activate(), "
                    "t.getSelectedIndex())"),
            "0,true,1");
  // Fresh items are needed again, because the toggle has just adopted i1 and i2 as its children.
  evalValue("i1 = cc.MenuItem.create(cb); i2 = cc.MenuItem.create(cb);");
  evalValue("var m = cc.Menu._create(i1, i2);");
  // The menu adopts both items, so each item's parent is the menu.
  EXPECT_EQ(guarded("m.getChildrenCount() + ',' + (i1.getParent() === m)"), "2,true");
}

// Each row is compared through guarded. Objects of the wrong class, including plain objects,
// actions, the scheduler and null, must be refused with a message before any native is used. Rows
// run in order, and the later rows reuse the menu stored in m.
TEST_F(MenusTest, ArgumentsAreCheckedBeforeAnyCast) {
  struct Row {
    const char* call;
    const char* result;
  };
  // m is declared here so the rows below can assign the menu and use it afterwards.
  evalValue("var m;");
  const Row rows[] = {
      {"cc.MenuItem.create()", "threw: wrong number of arguments"},
      {"cc.MenuItemFont.create()", "threw: wrong number of arguments: 0, was expecting 1 or 2 or 3"},
      {"cc.MenuItemLabel.create(s1, cb, tgt, 4)", "threw: wrong number of arguments: 4, was expecting 1 or 2 or 3"},
      {"cc.MenuItemLabel.create({})", "threw: Invalid Native Object"},
      {"cc.MenuItemSprite.create(s1)", "threw: Invalid number of arguments. Expecting: 2 <= args <= 5"},
      {"cc.MenuItemSprite.create(s1, s2, null)", "threw: Invalid Native Object"},
      {"cc.MenuItemSprite.create(s1, cc.MoveBy.create(1, {x: 0, y: 0}))", "threw: Invalid Native Object"},
      {"cc.MenuItemSprite.create(s1, cc.director.getScheduler())", "threw: Invalid Native Object"},
      {"cc.MenuItemAtlasFont.create('1', 'f', 1, 2)", "threw: wrong number of arguments"},
      {"cc.MenuItemAtlasFont.create('1', 'f', 'a', 2, 3)", "threw: Error processing arguments"},
      {"cc.MenuItemToggle._create()", "threw: wrong number of arguments"},
      {"cc.MenuItemToggle._create(s1)", "threw: Invalid Native Object"},
      {"cc.Menu._create(i1, 5)", "threw: Invalid Native Object"},
      {"cc.Menu._create(i1, s1)", "threw: Invalid Native Object"},
      {"cc.Menu.prototype.alignItemsInRows.call({}, 1)", "threw: Invalid Native Object"},
      {"i1.setCallback()", "threw: js_engine2d_MenuItem_setCallback : wrong number of arguments: 0, was expecting 1"},
      {"cc.MenuItem.prototype.setCallback.call(s1, cb)", "threw: js_engine2d_MenuItem_setCallback : Invalid Native Object"},
      // Counts that do not fit the items leave the layout alone.
      {"(m = cc.Menu._create(cc.MenuItem.create(cb), cc.MenuItem.create(cb)))", "[object Object]"},
      {"m.alignItemsInColumns(1)", "undefined"},
      {"m.alignItemsInRows(0, 2)", "undefined"},
      {"m.alignItemsInColumns(NaN, 2)", "undefined"},
      {"m.alignItemsInRows()", "undefined"},
      // Counts past the layout's integer arithmetic are refused the same way.
      {"m.alignItemsInColumns(2147483647)", "undefined"},
      {"m.alignItemsInRows(2147483647)", "undefined"},
      {"m.alignItemsInColumns(1e300, 1)", "undefined"},
      {"m.getChildren().map(function (c) { return c.getPositionX() + ':' + c.getPositionY(); }).join()",
       "0:0,0:0"},
  };
  // The last row shows that none of the refused align calls moved the two items from 0:0.
  for (const Row& row : rows) EXPECT_EQ(guarded(row.call), row.result) << row.call;
}

// Steps run in order; a null step ends the frame (the autorelease pool drains). Items and
// labels that lose their last holder on the way are freed natives afterwards.
TEST_F(MenusTest, HostileCallsNeverReachFreedItemsOrLabels) {
  // A step either holds a script call and the text guarded must return for it, or is a pair of
  // nulls that stands for the end of a frame.
  struct Step {
    const char* call;
    const char* result;
  };
  // li is retained so it outlives the frame ends, which lets later steps still call it after its
  // label has gone. zoom is selected so that it starts with its zoom running.
  evalValue(
      "var lab = cc.Label.createWithSystemFont('L', 'Arial', 10), li = cc.MenuItemLabel.create(lab, cb);"
      "li.retain(); var zoom = cc.MenuItemFont.create('Z'); zoom.selected();");
  const Step steps[] = {
      // A `this` of another class.
      {"cc.MenuItemLabel.prototype.getString.call(cc.MenuItem.create(cb))", "threw: Invalid Native Object"},
      {"cc.MenuItemLabel.prototype.setString.call(cc.Menu._create(), 'x')", "threw: Invalid Native Object"},
      {"cc.Menu.prototype.alignItemsInColumns.call(cc.MenuItem.create(cb), 1)", "threw: Invalid Native Object"},
      // The label leaves its item: the item forgets it, and the label is freed with the frame.
      {"(li.removeAllChildren(), li.getString() + ':' + (li.getLabel() === null))", ":true"},
      {"(li.setEnabled(false), li.setString('x'), li.setEnabled(true), li.isEnabled())", "true"},
      // Hostile labels: the item itself, or the menu it sits in.
      {"(li.setLabel(li), li.getLabel() === null)", "true"},
      {"(m = cc.Menu._create(li), li.setLabel(m), li.getLabel() === null)", "true"},
      {nullptr, nullptr},
      {"lab.getString()", "threw: Label.getString: this Label has ended (its native object was released)"},
      {"li.getString()", ""},
      // The zooming item is held only by its zoom now: stopping it must not free it mid-call.
      {"(zoom.unselected(), zoom.isSelected())", "false"},
      {"(zoom.selected(), zoom.isSelected())", "true"},
      {"zoom.activate()", "undefined"},
      {nullptr, nullptr},
      {"zoom.isEnabled()", "threw: MenuItemFont.isEnabled: this MenuItemFont has ended (its native object was released)"},
      {"(li.removeFromParent(), li.release())", "undefined"},
  };
  // m is declared for the steps that build a menu around li.
  evalValue("var m;");
  for (const Step& step : steps) {
    // A null step runs one frame with a zero time step, which drains the autorelease pool.
    if (!step.call) {
      frames(1, 0.f);
      continue;
    }
    // At this point the steps expect released objects to report "has ended" rather than touching
    // freed memory.
    EXPECT_EQ(guarded(step.call), step.result) << step.call;
  }
}

// The expected text "true:true,true" comes from only the first two callbacks. The throwing
// callback is swallowed, null clears the callback, and a disabled item's activate calls nothing.
TEST_F(MenusTest, SetCallbackCallsWithTheItemAndItsThis) {
  evalValue(
      "var seen = []; var item = cc.MenuItemFont.create('Go');"
      "item.setCallback(function (sender) { seen.push((this === item) + ':' + (sender === item)); });"
      "item.activate();"
      "item.setCallback(function () { seen.push(this === tgt); }, tgt); item.activate();"
      "item.setCallback(function () { throw new Error('in menu callback'); }); item.activate();"
      "item.setCallback(null); item.activate();"
      "item.setCallback(function () { seen.push('disabled'); }); item.setEnabled(false); item.activate();");
  // The error thrown inside the callback must not remain pending after activate returns.
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_EQ(evalString("seen.join()"), "true:true,true");
}

// A default naming a font that no machine has would leave every font item without its text.
TEST_F(MenusTest, FontItemsStartWithAFontTheClientInstalls) {
  // The default font name is a file path, and it must name a regular file on this machine.
  const std::string font = evalString("cc.MenuItemFont.getFontName()");
  EXPECT_TRUE(std::filesystem::is_regular_file(font)) << font;
  auto* label = dynamic_cast<standin::Label*>(MenuItemFont::create("Go")->getLabel());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->getSystemFontName(), font);
}

// The file holds only a PNG header, and the item's size is expected to come from that header
// alone. The directory name carries the process id so that concurrent runs use separate files.
TEST_F(MenusTest, ImageItemsReadTheirImageSize) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("menus_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string png = (dir / "button.png").string();
  {
    // Signature and IHDR of a 30 x 10 image: what the sizes come from.
    const unsigned char header[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0,    0,   0,   30,  0,    0,    0,    10};
    FILE* f = std::fopen(png.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(header, 1, sizeof header, f);
    std::fclose(f);
  }
  JS::RootedValue path(cx);
  // The path is passed as a script string under the global name png.
  path.set(std_string_to_jsval(cx, png));
  setGlobal("png", path);
  EXPECT_EQ(guarded("JSON.stringify(cc.MenuItemImage.create(png, png).getContentSize())"),
            "{\"width\":30,\"height\":10}");
  // A missing selected image makes the creator return null rather than throw, just as a sprite
  // does.
  EXPECT_EQ(guarded("cc.MenuItemImage.create(png, png + '.missing')"), "null");
  EXPECT_EQ(guarded("cc.Sprite.create(png + '.missing')"), "null");
  // The temporary directory is removed with everything in it.
  std::filesystem::remove_all(dir);
}

}  // namespace
