// Objects of the node tree across calls that may free them or their children: nodes held only by
// their running actions, menu items whose children go, scroll view containers that would contain
// their own view, and menu layouts with counts that do not fit an int's arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include "engine/ActionInterval.h"
#include "engine/ActionManager.h"
#include "engine/Director.h"
#include "engine/Menu.h"
#include "engine/MenuItem.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "engine/SpriteLabelStandIn.h"
#include "engine/extension/ScrollView.h"
#include "test_engine_support.h"

using namespace engine2d;

namespace {

class EngineLifetime : public enginetest::RecordingHostTest {
 protected:
  bool freed(Ref* object) const {
    return std::find(host->unbound.begin(), host->unbound.end(), object) != host->unbound.end();
  }
};

// Each row leaves a node held by nothing but its running action, then calls what stops that
// action: the call must finish on a live object, and the object goes when it returns.
TEST_F(EngineLifetime, NodesHeldOnlyByTheirActionsOutliveTheCallThatStopsThem) {
  struct Row {
    const char* name;
    std::function<Node*()> make;   // runs an action on the new node
    std::function<void(Node*)> call;
  };
  auto zooming = [] {
    MenuItemFont* item = MenuItemFont::create("Deal");
    item->selected();  // starts the zoom
    return item;
  };
  auto moving = [] {
    Node* node = Node::create();
    node->runAction(MoveBy::create(1.f, Vec2(10.f, 0.f)));
    return node;
  };
  const Row rows[] = {
      {"label item unselected", zooming, [](Node* n) { static_cast<MenuItem*>(n)->unselected(); }},
      {"label item selected again", zooming, [](Node* n) { static_cast<MenuItem*>(n)->selected(); }},
      {"label item activated", zooming, [](Node* n) { static_cast<MenuItem*>(n)->activate(); }},
      {"clean-up", moving, [](Node* n) { n->cleanup(); }},
      {"new action manager", moving,
       [](Node* n) {
         auto* manager = new ActionManager(Director::getInstance()->getScheduler());
         n->setActionManager(manager);
         manager->release();
       }},
  };
  for (const Row& row : rows) {
    host->unbound.clear();  // addresses are reused
    Node* node = row.make();
    PoolManager::drain();
    ASSERT_FALSE(freed(node)) << row.name;
    // Only the action manager and the action (as target and original target) hold it.
    ASSERT_EQ(node->getReferenceCount(), 3u) << row.name;
    row.call(node);
    PoolManager::drain();
    // Whatever the call started anew (a zoom back) still holds it; stopping that frees it.
    if (!freed(node)) {
      Director::getInstance()->getActionManager()->removeAllActionsFromTarget(node);
      PoolManager::drain();
    }
    EXPECT_TRUE(freed(node)) << row.name;
  }
}

// Members that point at children let go when the child goes, however it is removed; later
// calls then find no child instead of freed memory.
TEST_F(EngineLifetime, MenuItemsForgetChildrenThatWereRemoved) {
  struct Row {
    const char* name;
    std::function<void(MenuItem*)> remove;
  };
  const Row rows[] = {
      {"all children", [](MenuItem* item) { item->removeAllChildren(); }},
      {"child from its parent", [](MenuItem* item) { item->getChildren().front()->removeFromParent(); }},
      {"child by tag", [](MenuItem* item) { item->removeChildByTag(item->getChildren().front()->getTag()); }},
  };
  for (const Row& row : rows) {
    host->unbound.clear();
    MenuItemFont* font = MenuItemFont::create("Deal");
    font->retain();
    Node* label = font->getLabel();
    label->setTag(5);
    row.remove(font);
    PoolManager::drain();
    EXPECT_TRUE(freed(label)) << row.name;
    EXPECT_EQ(font->getLabel(), nullptr) << row.name;
    font->setEnabled(false);
    font->setEnabled(true);
    EXPECT_EQ(font->getString(), "") << row.name;
    font->setString("Again");
    font->setLabel(Label::createWithSystemFont("New", "", 10.f));
    EXPECT_EQ(font->getString(), "New") << row.name;
    font->release();

    MenuItemSprite* sprite = MenuItemSprite::create(Sprite::create(), Sprite::create(), Sprite::create());
    sprite->retain();
    for (Node* child : sprite->getChildren()) child->setTag(5);
    while (!sprite->getChildren().empty()) row.remove(sprite);
    PoolManager::drain();
    EXPECT_EQ(sprite->getNormalImage(), nullptr) << row.name;
    EXPECT_EQ(sprite->getSelectedImage(), nullptr) << row.name;
    EXPECT_EQ(sprite->getDisabledImage(), nullptr) << row.name;
    sprite->setEnabled(false);
    sprite->selected();
    sprite->unselected();
    sprite->setEnabled(true);
    sprite->release();
  }

  // A node that cannot become the item's child (the item itself, an ancestor) is not taken as
  // its label or image.
  Menu* menu = Menu::create();
  MenuItemFont* item = MenuItemFont::create("Deal");
  MenuItemSprite* images = MenuItemSprite::create(Sprite::create(), Sprite::create());
  menu->addChild(item);
  menu->addChild(images);
  Node* label = item->getLabel();
  for (Node* refused : std::vector<Node*>{menu, item}) {
    item->setLabel(refused);
    EXPECT_EQ(item->getLabel(), label);
    images->setDisabledImage(refused);
    EXPECT_EQ(images->getDisabledImage(), nullptr);
  }
  MenuItemToggle* toggle = MenuItemToggle::create();
  menu->addChild(toggle);
  toggle->addSubItem(toggle);
  EXPECT_TRUE(toggle->getSubItems().empty());
  PoolManager::drain();
}

// A container that leads back to its own view would make sizing recurse without end: refused,
// and the view keeps the container it had.
TEST_F(EngineLifetime, ScrollViewsRefuseContainersThatContainThem) {
  using extension::ScrollView;
  struct Row {
    const char* name;
    // Builds the case; answers the view to give the container and the container.
    std::function<std::pair<ScrollView*, Node*>()> make;
  };
  const Row rows[] = {
      {"itself", [] {
         ScrollView* view = ScrollView::create();
         return std::make_pair(view, static_cast<Node*>(view));
       }},
      {"its parent", [] {
         Node* parent = Node::create();
         ScrollView* view = ScrollView::create();
         parent->addChild(view);
         return std::make_pair(view, parent);
       }},
      {"a view it contains", [] {
         ScrollView* outer = ScrollView::create();
         ScrollView* inner = ScrollView::create();
         outer->setContainer(inner);
         return std::make_pair(inner, static_cast<Node*>(outer));
       }},
      {"a view two containers down", [] {
         ScrollView* outer = ScrollView::create();
         ScrollView* middle = ScrollView::create();
         ScrollView* inner = ScrollView::create();
         outer->setContainer(middle);
         middle->setContainer(inner);
         return std::make_pair(inner, static_cast<Node*>(outer));
       }},
      {"a view holding it while it sits elsewhere", [] {
         Node* parent = Node::create();
         ScrollView* holder = ScrollView::create();
         ScrollView* view = ScrollView::create();
         parent->addChild(view);
         holder->setContainer(view);  // taken, though it stays with its parent
         return std::make_pair(view, static_cast<Node*>(holder));
       }},
  };
  for (const Row& row : rows) {
    auto [view, container] = row.make();
    Node* before = view->getContainer();
    view->setContainer(container);
    EXPECT_EQ(view->getContainer(), before) << row.name;
    EXPECT_FALSE(view->initWithViewSize(Size(10.f, 10.f), container)) << row.name;
    view->setContentSize(Size(300.f, 400.f));
    EXPECT_EQ(view->getContainer()->getContentSize().height, 400.f) << row.name;
    PoolManager::drain();
  }
}

// Counts too large for the layout's arithmetic leave the items where they are.
TEST_F(EngineLifetime, MenuLayoutsRefuseCountsBeyondTheirArithmetic) {
  struct Row {
    const char* name;
    ValueVector counts;
    bool rows;
  };
  const Row rows[] = {
      {"columns of INT_MAX", {Value(INT_MAX)}, false},
      {"rows of INT_MAX", {Value(INT_MAX)}, true},
      {"columns above the bound", {Value(Menu::kMaxAlignCount + 1)}, false},
      {"huge double", {Value(1e300), Value(1)}, false},
  };
  for (const Row& row : rows) {
    Menu* menu = Menu::create();
    for (int i = 0; i < 2; ++i) {
      MenuItem* item = MenuItem::create();
      item->setContentSize(Size(20.f, 1e30f));  // sizes past an int too
      item->setPosition(3.f, 4.f);
      menu->addChild(item);
    }
    if (row.rows) menu->alignItemsInRowsWithArray(row.counts);
    else menu->alignItemsInColumnsWithArray(row.counts);
    for (Node* item : menu->getChildren()) EXPECT_EQ(item->getPosition(), Vec2(3.f, 4.f)) << row.name;
    PoolManager::drain();
  }
  // Counts within bounds still lay out, whatever the sizes.
  Menu* menu = Menu::create();
  for (float height : {1e30f, -1e30f, 10.f}) {
    MenuItem* item = MenuItem::create();
    item->setContentSize(Size(20.f, height));
    menu->addChild(item);
  }
  menu->alignItemsInRowsWithArray({Value(3)});
  menu->alignItemsInColumnsWithArray({Value(Menu::kMaxAlignCount)});
  EXPECT_NE(menu->getChildren().front()->getPosition(), Vec2(0.f, 0.f));
  PoolManager::drain();
}

}  // namespace
