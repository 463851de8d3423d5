// In a real window: the layout arithmetic of menus against the window's size, a click that
// activates a menu item's script callback, a click that reaches a listener added through
// cc.eventManager, and font items drawing their text.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/Fonts.h"
#include "engine/MenuItem.h"
#include "engine/renderer/Label.h"
#include "manual/window_test_support.h"
#include "platform/base_tempdir.h"

namespace {

class MenuWindowTest : public ScriptWindowTest {
 protected:
  MenuWindowTest() : ScriptWindowTest("script menu window") {}
  void SetUp() override {
    ScriptWindowTest::SetUp();
    if (IsSkipped()) return;
    evalValue("cc.eventManager = cc.director.getEventDispatcher();");
  }
  // Clicks at a point of the window (view coordinates) until the script's condition holds.
  void clickUntil(int x, int y, const char* condition) {
    const std::string id = findWindow();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(placeWindow(id), 0);
    for (int attempt = 0; attempt < 3 && !evalBool(condition); ++attempt) {
      ASSERT_EQ(std::system(("timeout 10 xdotool windowraise " + id + " windowfocus " + id + " mousemove --window " +
                             id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1")
                                .c_str()),
                0);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!evalBool(condition) && std::chrono::steady_clock::now() < deadline) director->mainLoop();
    }
  }
};

// Three items of 40 x 20 in a 320 x 240 window.
TEST_F(MenuWindowTest, LayoutFollowsTheEngineArithmetic) {
  evalValue(
      "var items = [0, 1, 2].map(function () { var i = cc.MenuItem.create(function () {});"
      "  i.setContentSize({width: 40, height: 20}); return i; });"
      "var menu = cc.Menu._create(items[0], items[1], items[2]);"
      "function where() { return items.map(function (i) {"
      "  return Math.round(i.getPositionX() * 1000) / 1000 + ':' + i.getPositionY(); }).join(' '); }");
  EXPECT_EQ(evalString("JSON.stringify(menu.getPosition())"), "{\"x\":160,\"y\":120}");
  EXPECT_EQ(evalString("menu.alignItemsInColumns(2, 1); where()"), "-53.333:12 53.333:12 0:-13");
  EXPECT_EQ(evalString("menu.alignItemsInRows(2, 1); where()"), "-25:-75 -25:-105 20:-100");
  EXPECT_EQ(evalString("menu.alignItemsVertically(); where()"), "0:25 0:0 0:-25");
  EXPECT_EQ(evalString("menu.alignItemsHorizontally(); where()"), "-45:0 0:0 45:0");
}

TEST_F(MenuWindowTest, ClickActivatesAMenuItem) {
  evalValue(
      "var clicked = []; var item = cc.MenuItemFont.create('Play');"
      "item.setContentSize({width: 60, height: 30});"
      "item.setCallback(function (sender) { clicked.push(sender === item, this.name); }, {name: 'owner'});"
      "var menu = cc.Menu._create(item); scene.addChild(menu);");
  // The item sits at the menu's centre: the middle of the window.
  clickUntil(160, 120, "clicked.length > 0");
  EXPECT_EQ(evalString("clicked.join()"), "true,owner");
  EXPECT_FALSE(evalBool("item.isSelected()"));
}

TEST_F(MenuWindowTest, ClickReachesAListenerAddedThroughTheEventManager) {
  evalValue(
      "var seen = []; var node = new cc.Node(); scene.addChild(node);"
      "var l = cc.EventListenerTouchOneByOne.create();"
      "l.onTouchBegan = function (touch) { var p = touch.getLocation(); seen.push('began ' + p.x + ',' + p.y);"
      "  return true; };"
      "l.onTouchEnded = function () { seen.push('ended'); };"
      "cc.eventManager.addEventListenerWithSceneGraphPriority(l, node);");
  clickUntil(40, 200, "seen.indexOf('ended') >= 0");
  EXPECT_EQ(evalString("seen.join()"), "began 40,40,ended");
  evalValue("cc.eventManager.removeEventListener(l);");
}

// With a GL context font items draw their text with a TrueType label. A script's font name that
// cannot be opened gives way to the font the client installs instead of leaving the item blank.
TEST_F(MenuWindowTest, FontItemsDrawTheirTextInAFontThatOpens) {
  using engine2d::MenuItemFont;
  const std::string installed = engine2d::kDefaultFontFile;
  ASSERT_TRUE(std::filesystem::is_regular_file(installed)) << installed;
  TempDir dir;
  const std::string notAFont = dir.write("font.ttf", "not a font at all");
  const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
  struct Row {
    std::string named;
    std::string drawnWith;
  };
  const Row rows[] = {
      {installed, installed}, {"Arial", installed}, {"", installed}, {dir / "missing.ttf", installed},
      {notAFont, installed},  {bold, std::filesystem::is_regular_file(bold) ? bold : installed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.named);
    MenuItemFont::setFontName(row.named);
    MenuItemFont* item = MenuItemFont::create("Deal again");
    ASSERT_NE(item, nullptr);
    auto* label = dynamic_cast<engine2d::Label*>(item->getLabel());
    ASSERT_NE(label, nullptr) << "the item's text is a drawn label";
    EXPECT_EQ(label->getTTFConfig().fontFilePath, row.drawnWith);
    EXPECT_EQ(label->getString(), "Deal again");
    EXPECT_GT(item->getContentSize().width, 0.f);
    EXPECT_GT(item->getContentSize().height, 0.f);
  }
  // From a script, with the text changed afterwards: the drawn label and the item's size follow.
  EXPECT_EQ(evalString("cc.MenuItemFont.setFontName('Arial'); var f = cc.MenuItemFont.create('Go');"
                       "var w = f.getContentSize().width; f.setString('Go again');"
                       "f.getString() + ':' + (f.getContentSize().width > w) + ':' + (w > 0)"),
            "Go again:true:true");
  MenuItemFont::setFontName(installed);
}

}  // namespace
