// Node tree, life-cycle notifications to the script host, node schedules, components, the
// script host manager and the director's frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Application.h"
#include "engine/Director.h"
#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/ScriptEngine.h"
#include "engine/SimpleAudioEngine.h"
#include "engine/Types.h"
#include "test_engine_support.h"

using namespace engine2d;
using enginetest::RecordedEvent;
using enginetest::RecordingHost;

namespace {

// Tests in this fixture check what the script host is told through `host`, which keeps each
// notification as a RecordedEvent and each dying object in `unbound`.
class EngineNodeTree : public enginetest::RecordingHostTest {
 protected:
  // A running scene with no recorded events yet.
  Scene* runScene() {
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    // runWithScene only queues the scene; this one frame enters it, and clearing the events
    // afterwards means each test's expectations start empty instead of with the scene's own entry.
    Director::getInstance()->mainLoop();
    host->events.clear();
    return scene;
  }
  // Builds the event a node notification is expected to record, so expected lists read as node and
  // action pairs.
  RecordedEvent node(Node* n, int action) { return {kScriptEventNode, n, action}; }
};

TEST_F(EngineNodeTree, EnterExitAndCleanupNotifyTheHostInTreeOrder) {
  Scene* scene = runScene();
  Node* parent = Node::create();
  Node* child = Node::create();
  parent->addChild(child);
  EXPECT_TRUE(host->events.empty());  // nothing is running yet

  // Adding under a running scene enters the whole subtree: every onEnter goes out, parent before
  // child, before any onEnterTransitionDidFinish.
  scene->addChild(parent);
  EXPECT_TRUE(parent->isRunning());
  EXPECT_TRUE(child->isRunning());
  EXPECT_EQ(host->events, (std::vector<RecordedEvent>{
                              node(parent, kNodeOnEnter), node(child, kNodeOnEnter),
                              node(parent, kNodeOnEnterTransitionDidFinish), node(child, kNodeOnEnterTransitionDidFinish)}));

  host->events.clear();
  // The test's own reference keeps parent alive through both removals. It dies only when this
  // reference and the pool's are both gone, after the release and the drain below.
  parent->retain();
  scene->removeChild(parent, true);
  EXPECT_FALSE(parent->isRunning());
  EXPECT_FALSE(child->isRunning());
  EXPECT_EQ(parent->getParent(), nullptr);
  // Leaving is sent in three passes over the subtree: every exit-transition start, then every
  // onExit, then every clean-up, each parent before its child.
  EXPECT_EQ(host->events, (std::vector<RecordedEvent>{
                              node(parent, kNodeOnExitTransitionDidStart), node(child, kNodeOnExitTransitionDidStart),
                              node(parent, kNodeOnExit), node(child, kNodeOnExit),
                              node(parent, kNodeOnCleanup), node(child, kNodeOnCleanup)}));

  // Removing without clean-up sends no clean-up event.
  scene->addChild(parent);
  host->events.clear();
  scene->removeChild(parent, false);
  // Four events: the two exit-transition starts and the two onExit events, with no clean-up pass.
  EXPECT_EQ(host->events.size(), 4u);
  EXPECT_EQ(host->events.back(), node(child, kNodeOnExit));

  // A dying node is reported to the host.
  host->unbound.clear();
  parent->release();
  PoolManager::drain();
  EXPECT_EQ(host->unbound.size(), 2u);  // parent, then the child it held
  EXPECT_EQ(host->unbound.front(), parent);
}

TEST_F(EngineNodeTree, EngineFlagSuppressesOneEchoAndHandledEventsSkipTheEnginePart) {
  Scene* scene = runScene();
  Node* parent = Node::create();
  Node* child = Node::create();
  parent->addChild(child);

  // The script's own onEnter calls the engine's: that call is not echoed back, the flag is
  // cleared, and the children are still told.
  host->flag = true;
  scene->addChild(parent);
  EXPECT_FALSE(host->flag);
  EXPECT_TRUE(parent->isRunning());
  // The parent's own onEnter is not reported, so the first recorded event belongs to the child.
  EXPECT_EQ(host->events.front(), node(child, kNodeOnEnter));

  // A host whose handler ran answers 1: that handler did the engine part (or chose not to).
  scene->removeChild(parent, false);
  host->events.clear();
  // The host now reports that its handler ran for the parent's onEnter. The engine then skips its
  // part, so the parent never starts running and its child is never told.
  host->handled.push_back({parent, kNodeOnEnter});
  scene->addChild(parent);
  EXPECT_FALSE(parent->isRunning());
  EXPECT_FALSE(child->isRunning());
  EXPECT_EQ(host->events.front(), node(parent, kNodeOnEnter));
}

TEST_F(EngineNodeTree, TreeRulesAndOwnership) {
  Node* a = Node::create();
  Node* b = Node::create();
  Node* c = Node::create();
  // b gets tag 7 and c gets the name "leaf", so the lookups below can find them.
  a->addChild(b, 0, 7);
  b->addChild(c, 0, std::string("leaf"));
  EXPECT_EQ(b->getReferenceCount(), 2u);  // pool and parent

  // Refused: null, itself, a child that has a parent, an ancestor.
  a->addChild(nullptr);
  a->addChild(a);
  // Refused because c already has b as its parent.
  a->addChild(c);
  // Refused because a is an ancestor of c, and adding it would make a cycle.
  c->addChild(a);
  EXPECT_EQ(a->getChildrenCount(), 1u);
  EXPECT_EQ(c->getChildrenCount(), 0u);
  EXPECT_EQ(a->getChildByTag(7), b);
  EXPECT_EQ(b->getChildByName("leaf"), c);
  EXPECT_EQ(a->getChildByTag(99), nullptr);

  // Draw order: z, then order of addition.
  Node* front = Node::create();
  Node* back = Node::create();
  a->addChild(front, 5);
  a->addChild(back, -5);
  a->sortAllChildren();
  // The expected order follows z: back at -5, b at 0, front at 5.
  EXPECT_EQ(a->getChildren(), (std::vector<Node*>{back, b, front}));
  // Changing z alone does not reorder anything. The children only move after sortAllChildren runs
  // again.
  front->setLocalZOrder(-10);
  a->sortAllChildren();
  EXPECT_EQ(a->getChildren().front(), front);

  a->removeChildByTag(7);
  EXPECT_EQ(b->getParent(), nullptr);
  // Only the pool's reference is left once the parent has let go of b.
  EXPECT_EQ(b->getReferenceCount(), 1u);
  a->removeAllChildren();
  EXPECT_EQ(a->getChildrenCount(), 0u);

  // The user object is retained and released.
  Node* user = Node::create();
  a->setUserObject(user);
  EXPECT_EQ(user->getReferenceCount(), 2u);
  a->setUserObject(nullptr);
  EXPECT_EQ(user->getReferenceCount(), 1u);
  // Releases the pool's references on the nodes created above.
  PoolManager::drain();
}

struct SiblingRemover : Node {
  static SiblingRemover* create() { return makeAutoreleased<SiblingRemover>(); }
  // Enters normally first. Then, while the tree is still entering, it detaches `victim` if it is
  // still attached, so a second enter changes nothing.
  void onEnter() override {
    Node::onEnter();
    if (victim && victim->getParent()) victim->removeFromParent();
  }
  Node* victim = nullptr;
};

TEST_F(EngineNodeTree, HandlersMayRemoveSiblingsWhileTheTreeEnters) {
  Scene* scene = runScene();
  Node* parent = Node::create();
  auto* remover = SiblingRemover::create();
  Node* victim = Node::create();
  remover->victim = victim;
  parent->addChild(remover);
  parent->addChild(victim);
  // The remover comes before the victim, so the victim is taken out in the middle of the parent's
  // pass over its children. The victim must then be skipped rather than entered.
  scene->addChild(parent);
  EXPECT_EQ(parent->getChildrenCount(), 1u);
  EXPECT_FALSE(victim->isRunning());
}

TEST_F(EngineNodeTree, NodeSchedulesFollowTheRunningState) {
  Scheduler* scheduler = Director::getInstance()->getScheduler();
  Scene* scene = runScene();
  Node* n = Node::create();
  n->retain();
  int ticks = 0;
  n->schedule([&](float) { ++ticks; }, "tick");
  // A schedule made before the node runs starts paused, so the update below ticks nothing.
  EXPECT_TRUE(scheduler->isTargetPaused(n));  // not running yet
  scheduler->update(0.1f);
  EXPECT_EQ(ticks, 0);

  scene->addChild(n);
  scheduler->update(0.1f);
  EXPECT_EQ(ticks, 1);
  // Pausing the node stops its ticks until resume.
  n->pause();
  scheduler->update(0.1f);
  EXPECT_EQ(ticks, 1);
  n->resume();
  scheduler->update(0.1f);
  EXPECT_EQ(ticks, 2);

  // Leaving pauses; clean-up removes the node's schedules.
  scene->removeChild(n, false);
  scheduler->update(0.1f);
  EXPECT_EQ(ticks, 2);
  // Leaving without clean-up only pauses the schedule; it is still registered.
  EXPECT_TRUE(n->isScheduled("tick"));
  n->cleanup();
  EXPECT_FALSE(n->isScheduled("tick"));
  n->release();
  EXPECT_EQ(scheduler->scheduleCount(), 0u);
}

// A node that counts its update calls, so the test can see when the scheduler drives update.
struct Counter : Node {
  static Counter* create() { return makeAutoreleased<Counter>(); }
  void update(float dt) override {
    Node::update(dt);
    ++updates;
  }
  int updates = 0;
};

TEST_F(EngineNodeTree, UpdatesAndComponentsAreDrivenEveryFrame) {
  Scheduler* scheduler = Director::getInstance()->getScheduler();
  Scene* scene = runScene();
  auto* n = Counter::create();
  scene->addChild(n);
  // Once scheduled, update is called from each scheduler update.
  n->scheduleUpdate();
  scheduler->update(0.1f);
  EXPECT_EQ(n->updates, 1);

  host->events.clear();
  Component* component = Component::create();
  component->setName("brain");
  ASSERT_TRUE(n->addComponent(component));
  EXPECT_EQ(component->getOwner(), n);
  EXPECT_EQ(n->getComponent("brain"), component);
  Component* twin = Component::create();
  twin->setName("brain");
  EXPECT_FALSE(n->addComponent(twin));
  // By the end of this update the host has seen the component enter and then update once. The
  // refused twin added no events.
  scheduler->update(0.1f);
  const RecordedEvent enter{kScriptEventComponent, component, kComponentOnEnter};
  const RecordedEvent update{kScriptEventComponent, component, kComponentOnUpdate};
  const RecordedEvent exit{kScriptEventComponent, component, kComponentOnExit};
  EXPECT_EQ(host->events, (std::vector<RecordedEvent>{enter, update}));

  host->events.clear();
  EXPECT_TRUE(n->removeComponent("brain"));
  // A second removal finds nothing, returns false and sends no exit event.
  EXPECT_FALSE(n->removeComponent("brain"));
  EXPECT_EQ(host->events, (std::vector<RecordedEvent>{exit}));
  n->unscheduleUpdate();
  scheduler->update(0.1f);
  // Still 2, from the two updates before unscheduleUpdate; the last update adds none.
  EXPECT_EQ(n->updates, 2);
}

TEST(EngineScriptEngineManager, OwnsOneHostAndReportsDyingObjects) {
  bool firstDestroyed = false, secondDestroyed = false;
  // Each host sets its flag when it is deleted, so the test can see when the manager deletes it.
  auto* first = new RecordingHost(&firstDestroyed);
  auto* manager = ScriptEngineManager::getInstance();
  manager->setScriptEngine(first);
  manager->setScriptEngine(first);  // the same host again: kept, not deleted
  EXPECT_FALSE(firstDestroyed);
  EXPECT_EQ(manager->getScriptEngine(), first);

  Node* n = Node::create();
  // Draining kills the node, and the installed host gets it in `unbound`.
  PoolManager::drain();
  ASSERT_EQ(first->unbound.size(), 1u);
  EXPECT_EQ(first->unbound[0], n);

  auto* second = new RecordingHost(&secondDestroyed);
  // Installing a different host deletes the one it replaces.
  manager->setScriptEngine(second);
  EXPECT_TRUE(firstDestroyed);

  // The call returns 0, and the current host records exactly one restart event.
  EXPECT_EQ(ScriptEngineManager::sendRestartEventToScript(), 0);
  ASSERT_EQ(second->events.size(), 1u);
  EXPECT_EQ(second->events[0].type, kScriptEventRestart);

  // Destroying the manager deletes the host it holds.
  ScriptEngineManager::destroyInstance();
  EXPECT_TRUE(secondDestroyed);
  // With no host, dying objects and life-cycle events go nowhere.
  Node::create();
  PoolManager::drain();
  EXPECT_EQ(ScriptEngineManager::sendRestartEventToScript(), 0);
}

TEST_F(EngineNodeTree, DirectorSwitchesScenesEndsAndRestarts) {
  Director* director = Director::getInstance();
  Scheduler* scheduler = director->getScheduler();
  Scene* first = Scene::create();
  director->runWithScene(first);
  EXPECT_EQ(director->getRunningScene(), nullptr);  // enters at the next frame
  director->mainLoop();
  EXPECT_EQ(director->getRunningScene(), first);
  EXPECT_TRUE(first->isRunning());

  // The frame drains the autorelease pool.
  Node::create();
  EXPECT_GT(PoolManager::size(), 0u);
  director->mainLoop();
  EXPECT_EQ(PoolManager::size(), 0u);

  // Retained so the first scene outlives the replacement, which lets the test check its events and
  // reference count.
  first->retain();
  Scene* second = Scene::create();
  director->replaceScene(second);
  host->events.clear();
  director->mainLoop();
  EXPECT_EQ(director->getRunningScene(), second);
  EXPECT_FALSE(first->isRunning());
  EXPECT_EQ(host->events[0], node(first, kNodeOnExitTransitionDidStart));
  // The first scene gets its exit-transition start, then (after one event between them) its
  // clean-up.
  EXPECT_EQ(host->events[2], node(first, kNodeOnCleanup));
  // Only the test's own reference is left; the director and the pool have both let go.
  EXPECT_EQ(first->getReferenceCount(), 1u);
  first->release();

  // Restart: at the end of the frame the scene and every schedule go, then the host restarts.
  int ticks = 0;
  int target = 0;
  // `target` is only a key that owns the schedule.
  scheduler->schedule([&](float) { ++ticks; }, &target, 0.f, false, "k");
  director->restart();
  // Restart is deferred: the scene keeps running until the end of the next frame.
  EXPECT_EQ(director->getRunningScene(), second);
  host->events.clear();
  director->mainLoop();
  EXPECT_EQ(director->getRunningScene(), nullptr);
  EXPECT_EQ(scheduler->scheduleCount(), 0u);
  ASSERT_FALSE(host->events.empty());
  EXPECT_EQ(host->events.back().type, kScriptEventRestart);

  // Stopped animation: frames tick nothing.
  scheduler->schedule([&](float) { ++ticks; }, &target, 0.f, false, "k");
  director->stopAnimation();
  director->mainLoop();
  // Zero also shows that the restart removed the schedule made before it.
  EXPECT_EQ(ticks, 0);
  director->startAnimation();
  director->mainLoop();
  EXPECT_EQ(ticks, 1);

  director->end();
  // end is deferred as well: the director reports ended only after the next frame, and that frame
  // also drops every schedule.
  EXPECT_FALSE(director->isEnded());
  director->mainLoop();
  EXPECT_TRUE(director->isEnded());
  EXPECT_EQ(scheduler->scheduleCount(), 0u);
}

// A placeholder scene (the development mode's wait screen) gives way to the game's first scene,
// waiting or running, once; any other first scene refuses a second, changing nothing, even in the
// frame the first was given.
TEST_F(EngineNodeTree, RunWithSceneReplacesOnlyAPlaceholderScene) {
  Director* director = Director::getInstance();
  for (bool entered : {false, true}) {
    SCOPED_TRACE(entered ? "the placeholder runs" : "the placeholder waits for its frame");
    Scene* wait = Scene::create();
    wait->retain();
    EXPECT_TRUE(director->runWithScene(wait));
    director->setPlaceholderScene(wait);
    if (entered) director->mainLoop();
    Scene* game = Scene::create();
    // The placeholder gives way whether it is still waiting or already running.
    EXPECT_TRUE(director->runWithScene(game));
    // A second first scene before the next frame finds the game's, not the placeholder.
    EXPECT_FALSE(director->runWithScene(Scene::create()));
    director->mainLoop();
    EXPECT_EQ(director->getRunningScene(), game);
    EXPECT_FALSE(wait->isRunning());
    EXPECT_EQ(wait->getReferenceCount(), 1u);  // the director let go of it
    wait->release();
    // The game's scene is no placeholder: a second first scene is refused.
    Scene* second = Scene::create();
    EXPECT_FALSE(director->runWithScene(second));
    director->mainLoop();
    EXPECT_EQ(director->getRunningScene(), game);
    director->end();
    // Ending and running one frame clears the director, so the next pass starts with no scene.
    director->mainLoop();
  }
  // A placeholder replaced by replaceScene is forgotten with it.
  Scene* wait = Scene::create();
  director->runWithScene(wait);
  director->setPlaceholderScene(wait);
  director->mainLoop();
  Scene* game = Scene::create();
  director->replaceScene(game);
  director->mainLoop();
  // The placeholder was forgotten when replaceScene took it away, so this first scene is refused.
  EXPECT_FALSE(director->runWithScene(Scene::create()));
  director->mainLoop();
  EXPECT_EQ(director->getRunningScene(), game);
  director->end();
  director->mainLoop();
}

// Runs a real scene headless: launch builds it, a scheduled callback ends the director.
class CountingApp : public Application {
 public:
  bool launch() override {
    launched = true;
    Director* director = Director::getInstance();
    director->setAnimationInterval(interval);
    Scene* scene = Scene::create();
    // The scene's callback ends the director on the fifth frame; the loop then stops at its next
    // frame.
    scene->schedule([this, director](float) {
      if (++frames == 5) director->end();
    }, "frames");
    director->runWithScene(scene);
    // Returning false makes run return 1 without running frames, as the last check of the next
    // test shows.
    return launchResult;
  }
  void pauseGame() override {}
  void resumeGame() override {}
  // True only if the GL context was configured before launch had run.
  void configureGLContext() override { configured = !launched; }

  double interval = 0.02;
  bool launchResult = true;
  bool launched = false;
  bool configured = false;
  int frames = 0;
};

TEST_F(EngineNodeTree, ApplicationRunsPacedFramesUntilTheDirectorEnds) {
  CountingApp app;
  EXPECT_EQ(Application::getInstance(), &app);
  // Five frames span four intervals, so at least 4 × 0.02 = 0.08 s must pass before run returns.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(app.run(), 0);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(app.configured);  // before launch
  EXPECT_EQ(app.frames, 5);
  EXPECT_DOUBLE_EQ(app.getAnimationInterval(), 0.02);
  // Frames are paced, never run back to back.
  EXPECT_GE(elapsed, 4 * 0.02);
  // The ended director no longer has a running scene.
  EXPECT_EQ(Director::getInstance()->getRunningScene(), nullptr);

  CountingApp failing;
  failing.launchResult = false;
  EXPECT_EQ(failing.run(), 1);
}

class BackgroundApp : public Application {
 public:
  bool launch() override { return true; }
  void pauseGame() override { log.push_back("pause"); }
  void resumeGame() override { log.push_back("resume"); }
  std::vector<std::string> log;
};

TEST(EngineApplication, IconifyingPausesOnceAndRestoringResumes) {
  BackgroundApp app;
  // Repeated states are ignored. The sequence true, true, false, false, true gives one pause, one
  // resume and one more pause.
  for (bool iconified : {true, true, false, false, true}) app.onWindowIconified(iconified);
  EXPECT_EQ(app.log, (std::vector<std::string>{"pause", "resume", "pause"}));
  EXPECT_EQ(app.getTargetPlatform(), Platform::OS_LINUX);
}

TEST(EngineSimpleAudioEngine, PauseAndResumeAreObservable) {
  auto* sound = audio::SimpleAudioEngine::getInstance();
  sound->playBackgroundMusic("bgm.mp3", true);
  const unsigned int a = sound->playEffect("a.wav");
  const unsigned int b = sound->playEffect("b.wav", true);
  EXPECT_NE(a, b);
  // A null path plays nothing and gives id 0.
  EXPECT_EQ(sound->playEffect(nullptr), 0u);
  sound->pauseBackgroundMusic();
  sound->pauseAllEffects();
  EXPECT_FALSE(sound->isBackgroundMusicPlaying());
  EXPECT_TRUE(sound->isBackgroundMusicPaused());
  EXPECT_TRUE(sound->isEffectPaused(a) && sound->isEffectPaused(b));
  sound->resumeBackgroundMusic();
  // Only a is resumed; b stays paused from pauseAllEffects.
  sound->resumeEffect(a);
  EXPECT_TRUE(sound->isBackgroundMusicPlaying());
  EXPECT_TRUE(sound->isEffectPlaying(a));
  EXPECT_TRUE(sound->isEffectPaused(b));
  sound->stopEffect(a);
  EXPECT_FALSE(sound->isEffectPlaying(a));
  sound->setEffectsVolume(3.f);
  // The volume is clamped, so 3 is stored as 1.
  EXPECT_EQ(sound->getEffectsVolume(), 1.f);
  audio::SimpleAudioEngine::end();
}

TEST(EngineValueTypes, ArithmeticAndConversions) {
  Vec2 v(3.f, 4.f);
  EXPECT_EQ(v.length(), 5.f);
  EXPECT_EQ(v + Vec2(1.f, 1.f), Vec2(4.f, 5.f));
  EXPECT_EQ(v * 2.f, Vec2(6.f, 8.f));
  EXPECT_EQ(v.dot(Vec2(1.f, 0.f)), 3.f);
  // For (3, 4) × (1, 0): 3·0 − 4·1 = −4.
  EXPECT_EQ(v.cross(Vec2(1.f, 0.f)), -4.f);
  EXPECT_TRUE(v.getNormalized().fuzzyEquals(Vec2(0.6f, 0.8f), 1e-6f));
  // A zero vector is returned unchanged instead of being divided by its zero length.
  EXPECT_EQ(Vec2::ZERO.getNormalized(), Vec2::ZERO);  // no division by zero

  const Rect r(10.f, 20.f, 30.f, 40.f);
  // With origin (10, 20) and size (30, 40): maxX = 10 + 30 = 40, and midY = 20 + 40/2 = 40.
  EXPECT_EQ(r.getMaxX(), 40.f);
  EXPECT_EQ(r.getMidY(), 40.f);
  EXPECT_TRUE(r.containsPoint(Vec2(10.f, 60.f)));  // edges belong to the rectangle
  EXPECT_FALSE(r.containsPoint(Vec2(9.9f, 30.f)));
  // Touching only at the corner (40, 60) counts as intersecting.
  EXPECT_TRUE(r.intersectsRect(Rect(40.f, 60.f, 5.f, 5.f)));
  EXPECT_FALSE(r.intersectsRect(Rect(41.f, 0.f, 5.f, 5.f)));
  // The union spans from (0, 0) to the far corner (40, 60).
  EXPECT_EQ(r.unionWithRect(Rect(0.f, 0.f, 1.f, 1.f)), Rect(0.f, 0.f, 40.f, 60.f));

  // Each channel is clamped and scaled to 255: 1.5 gives 255, −1 gives 0, and 0.5 gives 127.5,
  // which becomes 128.
  EXPECT_EQ(Color4B(Color4F(1.5f, -1.f, 0.5f, 1.f)), Color4B(255, 0, 128, 255));
  // The conversion to three channels drops alpha.
  EXPECT_EQ(Color3B(Color4B(1, 2, 3, 4)), Color3B(1, 2, 3));
  EXPECT_EQ(Color4F(Color3B::WHITE), Color4F::WHITE);
}

}  // namespace
