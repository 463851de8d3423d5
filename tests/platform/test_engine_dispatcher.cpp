// Event dispatcher delivery: custom events, priorities, touch claims and swallowing, mouse,
// keyboard and focus events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/Event.h"
#include "engine/EventDispatcher.h"
#include "engine/EventListener.h"
#include "engine/Node.h"
#include "engine/Touch.h"
#include "test_engine_support.h"

using namespace engine2d;

namespace {

// Each test gets its own dispatcher, so listener counts start at zero. Tests that need the scene
// graph use the Director's dispatcher instead, and resetDirector clears that one.
class EngineDispatcher : public testing::Test {
 protected:
  void SetUp() override { dispatcher = new EventDispatcher(); }
  void TearDown() override {
    dispatcher->release();
    enginetest::resetDirector();
  }
  EventDispatcher* dispatcher = nullptr;
};

// Three listeners share game_on_hide. The second stops propagation, so the third never runs.
// game_on_show is dispatched without data, so its listener logs "show", and nobody_listens reaches
// no one.
TEST_F(EngineDispatcher, CustomEventsCarryUserDataAndStopPropagation) {
  std::vector<std::string> log;
  int payload = 7;
  auto* first = dispatcher->addCustomEventListener("game_on_hide", [&](EventCustom* e) {
    // The user data is a void pointer; this cast holds only because the dispatch below passes
    // &payload.
    log.push_back("first:" + e->getEventName() + ":" + std::to_string(*static_cast<int*>(e->getUserData())));
  });
  dispatcher->addCustomEventListener("game_on_hide", [&](EventCustom* e) {
    log.push_back("second");
    e->stopPropagation();
  });
  dispatcher->addCustomEventListener("game_on_hide", [&](EventCustom*) { log.push_back("third"); });
  dispatcher->addCustomEventListener("game_on_show", [&](EventCustom* e) {
    log.push_back(e->getUserData() ? "show-with-data" : "show");
  });
  dispatcher->dispatchCustomEvent("game_on_hide", &payload);
  dispatcher->dispatchCustomEvent("game_on_show");
  dispatcher->dispatchCustomEvent("nobody_listens");
  EXPECT_EQ(log, (std::vector<std::string>{"first:game_on_hide:7", "second", "show"}));

  // Removal accepts null and unknown listeners; removing by name drops every listener of it.
  dispatcher->removeEventListener(nullptr);
  dispatcher->removeEventListener(first);
  // The second removal of the same listener changes nothing, so the count goes from four to three
  // and stays there.
  dispatcher->removeEventListener(first);
  EXPECT_EQ(dispatcher->listenerCount(), 3u);
  // This drops both remaining game_on_hide listeners at once, while the game_on_show listener
  // stays.
  dispatcher->removeCustomEventListeners("game_on_hide");
  EXPECT_FALSE(dispatcher->hasEventListener("game_on_hide"));
  EXPECT_TRUE(dispatcher->hasEventListener("game_on_show"));
  // A custom event whose name is a built-in listener id reaches no built-in listener.
  auto* mouse = EventListenerMouse::create();
  mouse->onMouseDown = [&](Event*) { log.push_back("mouse"); };
  dispatcher->addEventListenerWithFixedPriority(mouse, 1);
  // The log stays at three entries: the mouse listener is not called by a custom event, even one
  // sharing its id.
  dispatcher->dispatchCustomEvent(mouse->getListenerId());
  EXPECT_EQ(log.size(), 3u);
}

// Each add here is refused: a one-by-one listener without onTouchBegan, fixed priority 0,
// scene-graph priority with a null node, and a null listener. The count therefore stays zero.
TEST_F(EngineDispatcher, RefusesBadListenersAndReleasesWhatItDrops) {
  auto* noBegan = EventListenerTouchOneByOne::create();
  dispatcher->addEventListenerWithFixedPriority(noBegan, 1);  // no onTouchBegan: not available
  auto* custom = EventListenerCustom::create("e", [](EventCustom*) {});
  dispatcher->addEventListenerWithFixedPriority(custom, 0);  // 0 is the scene graph's
  dispatcher->addEventListenerWithSceneGraphPriority(custom, nullptr);
  dispatcher->addEventListenerWithFixedPriority(nullptr, 1);
  EXPECT_EQ(dispatcher->listenerCount(), 0u);

  // The extra reference keeps custom alive across the drain, so its reference count can still be
  // read afterwards.
  custom->retain();
  dispatcher->addEventListenerWithFixedPriority(custom, 2);
  dispatcher->addEventListenerWithFixedPriority(custom, 3);  // already added
  EXPECT_EQ(dispatcher->listenerCount(), 1u);
  PoolManager::drain();
  // The drain removed the autorelease reference, leaving exactly ours and the dispatcher's.
  EXPECT_EQ(custom->getReferenceCount(), 2u);  // ours and the dispatcher's
  dispatcher->removeAllEventListeners();
  EXPECT_EQ(custom->getReferenceCount(), 1u);
  EXPECT_FALSE(custom->isRegistered());
  custom->release();
}

// Delivery order: negative fixed priorities first, then scene-graph listeners from the front-most
// node back, then positive fixed priorities in ascending order. Here front (z 1) comes before back
// (z 0), and behind (z -1 under back) comes after back. That gives fixed-5, front, back, behind,
// fixed+1, fixed+3.
TEST_F(EngineDispatcher, FixedPrioritiesAroundSceneGraphFrontMostFirst) {
  Director* director = Director::getInstance();
  EventDispatcher* d = director->getEventDispatcher();
  Scene* scene = Scene::create();
  Node* back = Node::create();
  Node* front = Node::create();
  Node* behind = Node::create();  // negative z: drawn before its parent
  scene->addChild(back, 0);
  scene->addChild(front, 1);
  back->addChild(behind, -1);
  director->runWithScene(scene);
  // One main loop makes the scene the running one; listeners of nodes outside the running scene do
  // not receive events, as the later checks show.
  director->mainLoop();
  ASSERT_EQ(director->getRunningScene(), scene);

  std::vector<std::string> order;
  auto add = [&](const std::string& name, Node* node, int priority) {
    auto* l = EventListenerCustom::create("e", [&order, name](EventCustom*) { order.push_back(name); });
    if (node) d->addEventListenerWithSceneGraphPriority(l, node);
    else d->addEventListenerWithFixedPriority(l, priority);
  };
  add("fixed+3", nullptr, 3);
  add("back", back, 0);
  add("fixed-5", nullptr, -5);
  add("behind", behind, 0);
  add("front", front, 0);
  add("fixed+1", nullptr, 1);
  d->dispatchCustomEvent("e");
  EXPECT_EQ(order, (std::vector<std::string>{"fixed-5", "front", "back", "behind", "fixed+1", "fixed+3"}));

  // A node that leaves the running scene pauses its listeners; on return they resume.
  order.clear();
  // The retain keeps front alive while it is out of the tree, so it can be added back below.
  front->retain();
  scene->removeChild(front, false);
  d->dispatchCustomEvent("e");
  // front's listener stays registered but is skipped while its node is outside the running scene.
  EXPECT_EQ(order, (std::vector<std::string>{"fixed-5", "back", "behind", "fixed+1", "fixed+3"}));
  order.clear();
  scene->addChild(front, 1);
  front->release();
  d->dispatchCustomEvent("e");
  EXPECT_EQ(order.size(), 6u);

  // A listener of a node that is not running is paused from the start; a freed node's
  // listeners are removed.
  Node* loose = Node::create();
  auto* l = EventListenerCustom::create("e", [&order](EventCustom*) { order.push_back("loose"); });
  d->addEventListenerWithSceneGraphPriority(l, loose);
  // loose was never added to the running scene, so its listener starts paused.
  EXPECT_TRUE(l->isPaused());
  const std::size_t before = d->listenerCount();
  PoolManager::drain();  // frees `loose`
  EXPECT_EQ(d->listenerCount(), before - 1);
}

// One-by-one listeners described by a row of this table, in priority order.
struct TouchListenerSpec {
  const char* name;
  bool claims;
  bool swallows;
};

struct TouchCase {
  const char* name;
  std::vector<TouchListenerSpec> listeners;
  // An all-at-once entry records its phase and the number of touches it received.
  std::vector<std::string> expected;  // "listener:phase" in delivery order; "all:phase:count"
};

class EngineTouchDelivery : public EngineDispatcher, public testing::WithParamInterface<TouchCase> {};

TEST_P(EngineTouchDelivery, ClaimsAndSwallowing) {
  const TouchCase& c = GetParam();
  std::vector<std::string> log;
  // Priorities -10, -9 and so on deliver the one-by-one listeners in table order; the all-at-once
  // listener at 100 comes after all of them.
  int priority = -10;
  for (const TouchListenerSpec& spec : c.listeners) {
    auto* l = EventListenerTouchOneByOne::create();
    std::string name = spec.name;
    bool claims = spec.claims;
    l->setSwallowTouches(spec.swallows);
    // name and claims are captured by value because the spec they come from is a loop variable.
    l->onTouchBegan = [&log, name, claims](Touch*, Event*) { log.push_back(name + ":began"); return claims; };
    l->onTouchMoved = [&log, name](Touch*, Event*) { log.push_back(name + ":moved"); };
    l->onTouchEnded = [&log, name](Touch*, Event*) { log.push_back(name + ":ended"); };
    dispatcher->addEventListenerWithFixedPriority(l, priority++);
  }
  auto* all = EventListenerTouchAllAtOnce::create();
  auto phase = [&log](const char* p) {
    // p points at a string literal, so capturing the pointer stays valid for the listener's life.
    return [&log, p](const std::vector<Touch*>& touches, Event*) {
      log.push_back(std::string("all:") + p + ":" + std::to_string(touches.size()));
    };
  };
  all->onTouchesBegan = phase("began");
  all->onTouchesMoved = phase("moved");
  all->onTouchesEnded = phase("ended");
  dispatcher->addEventListenerWithFixedPriority(all, 100);

  Touch* touch = new Touch();
  touch->setTouchInfo(0, 10.f, 10.f);
  // The same touch goes through began, moved and ended as three separate events.
  for (auto code : {EventTouch::EventCode::BEGAN, EventTouch::EventCode::MOVED, EventTouch::EventCode::ENDED}) {
    EventTouch event;
    event.setEventCode(code);
    event.setTouches({touch});
    dispatcher->dispatchEvent(&event);
  }
  touch->release();
  EXPECT_EQ(log, c.expected);
}

// SwallowingClaimerHidesTheTouch: a claims and swallows, so neither b nor the all-at-once listener
// sees anything. ClaimWithoutSwallowGoesOn: b and the all-at-once listener still see began, but b
// gets no moves or ends because it did not claim. OnlyClaimersSeeMovesAndEnds: a swallows yet
// refused, so b still sees began; b claims and swallows, which hides every phase from the
// all-at-once listener. NobodyClaims: every phase reaches the all-at-once listener.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineTouchDelivery,
    testing::Values(
        TouchCase{"SwallowingClaimerHidesTheTouch",
                  {{"a", true, true}, {"b", true, false}},
                  {"a:began", "a:moved", "a:ended"}},
        TouchCase{"ClaimWithoutSwallowGoesOn",
                  {{"a", true, false}, {"b", false, false}},
                  {"a:began", "b:began", "all:began:1", "a:moved", "all:moved:1", "a:ended", "all:ended:1"}},
        TouchCase{"OnlyClaimersSeeMovesAndEnds",
                  {{"a", false, true}, {"b", true, true}},
                  {"a:began", "b:began", "b:moved", "b:ended"}},
        TouchCase{"NobodyClaims",
                  {{"a", false, false}},
                  {"a:began", "all:began:1", "all:moved:1", "all:ended:1"}}),
    [](const testing::TestParamInfo<TouchCase>& info) { return std::string(info.param.name); });

// During the first began, first removes second, adds late and removes itself. Only first runs in
// that event. The ended event then reaches nobody, and the next began reaches late alone.
TEST_F(EngineDispatcher, ListenersChangedDuringDispatchWaitForTheNextEvent) {
  std::vector<std::string> log;
  auto* second = EventListenerTouchOneByOne::create();
  second->onTouchBegan = [&](Touch*, Event*) { log.push_back("second"); return false; };
  auto* late = EventListenerTouchOneByOne::create();
  late->onTouchBegan = [&](Touch*, Event*) { log.push_back("late"); return false; };
  // late is added only inside first's callback, so this reference keeps it alive through the drain
  // below.
  late->retain();
  auto* first = EventListenerTouchOneByOne::create();
  first->onTouchBegan = [&](Touch*, Event*) {
    log.push_back("first");
    dispatcher->removeEventListener(second);
    dispatcher->addEventListenerWithFixedPriority(late, 5);
    // Removing the listener being called is safe too; it finishes its call.
    dispatcher->removeEventListener(first);
    return true;
  };
  dispatcher->addEventListenerWithFixedPriority(first, 1);
  dispatcher->addEventListenerWithFixedPriority(second, 2);
  // After the drain, the reference counts checked at the end are exactly the test's and the
  // dispatcher's.
  PoolManager::drain();

  Touch* touch = new Touch();
  touch->setTouchInfo(3, 1.f, 1.f);
  EventTouch began;
  // No event code is set here; the test expects this event to act as a began phase, as its log
  // shows.
  began.setTouches({touch});
  dispatcher->dispatchEvent(&began);
  EXPECT_EQ(log, (std::vector<std::string>{"first"}));
  // `first` claimed the touch but is gone: its end goes nowhere.
  EventTouch ended;
  ended.setEventCode(EventTouch::EventCode::ENDED);
  ended.setTouches({touch});
  dispatcher->dispatchEvent(&ended);
  dispatcher->dispatchEvent(&began);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "late"}));
  EXPECT_EQ(dispatcher->listenerCount(), 1u);
  // One reference is ours and the other is the dispatcher's, which added late during dispatch.
  EXPECT_EQ(late->getReferenceCount(), 2u);
  touch->release();
  late->release();
}

TEST_F(EngineDispatcher, MouseKeyboardAndFocusReachTheirCallbacks) {
  std::vector<std::string> log;
  auto* mouse = EventListenerMouse::create();
  auto record = [&log](const char* name) {
    return [&log, name](Event* e) {
      auto* m = static_cast<EventMouse*>(e);
      // Logs the numeric event type, which the expected log gives as 1 to 4 for down, up, move and
      // scroll.
      log.push_back(std::string(name) + ":" + std::to_string(static_cast<int>(m->getMouseEventType())));
    };
  };
  mouse->onMouseDown = record("down");
  mouse->onMouseUp = record("up");
  mouse->onMouseMove = record("move");
  mouse->onMouseScroll = record("scroll");
  dispatcher->addEventListenerWithFixedPriority(mouse, 1);
  for (auto type : {EventMouse::MouseEventType::MOUSE_DOWN, EventMouse::MouseEventType::MOUSE_UP,
                    EventMouse::MouseEventType::MOUSE_MOVE, EventMouse::MouseEventType::MOUSE_SCROLL}) {
    EventMouse event(type);
    dispatcher->dispatchEvent(&event);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"down:1", "up:2", "move:3", "scroll:4"}));

  log.clear();
  auto* keys = EventListenerKeyboard::create();
  keys->onKeyPressed = [&](EventKeyboard::KeyCode k, Event*) { log.push_back("pressed:" + std::to_string(static_cast<int>(k))); };
  keys->onKeyReleased = [&](EventKeyboard::KeyCode k, Event*) { log.push_back("released:" + std::to_string(static_cast<int>(k))); };
  dispatcher->addEventListenerWithFixedPriority(keys, 1);
  EventKeyboard press(EventKeyboard::KeyCode::KEY_A, true);
  EventKeyboard release(EventKeyboard::KeyCode::KEY_ESCAPE, false);
  dispatcher->dispatchEvent(&press);
  dispatcher->dispatchEvent(&release);
  // The expected numbers are the integer values of KEY_A (65) and KEY_ESCAPE (27).
  EXPECT_EQ(log, (std::vector<std::string>{"pressed:65", "released:27"}));

  auto* focus = EventListenerFocus::create();
  std::vector<std::pair<ui::Widget*, ui::Widget*>> changes;
  // The listener is expected to receive the widget that lost focus and the one that gained it, in
  // that order.
  focus->onFocusChanged = [&](ui::Widget* lost, ui::Widget* got) { changes.emplace_back(lost, got); };
  dispatcher->addEventListenerWithFixedPriority(focus, 1);
  auto* widget = reinterpret_cast<ui::Widget*>(&changes);  // only compared, never used
  EventFocus gained(nullptr, widget);
  dispatcher->dispatchEvent(&gained);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, nullptr);
  EXPECT_EQ(changes[0].second, widget);

  // A disabled listener or dispatcher delivers nothing.
  keys->setEnabled(false);
  dispatcher->dispatchEvent(&press);
  keys->setEnabled(true);
  // With the dispatcher disabled, even the re-enabled key listener gets nothing, so the log stays
  // at the two entries from before.
  dispatcher->setEnabled(false);
  dispatcher->dispatchEvent(&press);
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
