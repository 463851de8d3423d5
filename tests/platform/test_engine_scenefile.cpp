// The scene-file reader without scripts: what a file gives, how selectors and assignments reach
// their resolvers, and timelines, empty ones included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/MenuItem.h"
#include "engine/Scheduler.h"
#include "engine/scenefile/SceneFileReader.h"
#include "platform/base_tempdir.h"

namespace {

using namespace engine2d;
using namespace scenefile;

// A document root that records what the reader asks of it.
class RecordingLayer : public Layer, public SceneFileSelectorResolver, public SceneFileMemberVariableAssigner {
 public:
  // The name is copied into a std::string before capture, because the handler runs later from
  // activate() and must not depend on the lifetime of the reader's char pointer.
  MenuHandler resolveMenuItemSelector(Ref*, const char* name) override {
    const std::string selector = name;
    return [this, selector](Ref*) { calls.push_back(selector); };
  }
  // No control appears in these scene files, so no control handler is ever needed here.
  ControlHandler resolveControlSelector(Ref*, const char*) override { return nullptr; }
  // Each assignment is recorded as "variable=node name", which lets the test check both which node
  // went to which variable and that only one assignment happened.
  bool assignMemberVariable(Ref*, const char* name, Node* node) override {
    assigned.push_back(std::string(name) + "=" + node->getName());
    return true;
  }
  std::vector<std::string> calls, assigned;
};

// Registered under the class name "Recording" so a file's root can be built as a RecordingLayer,
// which makes that root the resolver and assigner the reader reaches.
class RecordingLoader : public LayerLoader {
 protected:
  // The layer is autoreleased, so nothing keeps it alive beyond the pool unless the reader's tree
  // or a scene retains it; TearDown drains that pool.
  Node* createNode(Node*, SceneFileReader*) override {
    auto* layer = new RecordingLayer();
    layer->init();
    layer->autorelease();
    return layer;
  }
};

// Counts animation-completed callbacks so the test can check that each finished sequence fires
// exactly once.
class Completion : public Ref {
 public:
  void done() { ++count; }
  int count = 0;
};

class EngineSceneFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh default library per test, with the extra loader added, so loader state never carries
    // over between tests.
    library = NodeLoaderLibrary::newDefaultNodeLoaderLibrary();
    library->registerNodeLoader("Recording", new RecordingLoader());
    library->getNodeLoader("Recording")->release();  // the library holds it
    reader = new SceneFileReader(library);
  }
  // Releasing the reader before draining the pool lets objects that only the reader held be freed
  // in the same drain.
  void TearDown() override {
    reader->release();
    PoolManager::drain();
  }
  // Advances the shared scheduler, which drives the animation manager's updates; for example,
  // step(2, 0.5f) adds one second of animation time in two updates.
  void step(int count, float dt) {
    for (int i = 0; i < count; ++i) Director::getInstance()->getScheduler()->update(dt);
  }

  TempDir dir;
  NodeLoaderLibrary* library = nullptr;
  SceneFileReader* reader = nullptr;
};

// Each row must give no tree from both entry points, and its message fragment must appear either
// in the captured log or on standard error.
TEST_F(EngineSceneFileReaderTest, FilesThatGiveNoTree) {
  const struct {
    const char* name;
    const char* text;
    const char* logged;
  } rows[] = {
      // A file that is no scene file is reported on standard error, as every asset is.
      {"missing.json", nullptr, "): missing"},
      {"empty.json", "", "): cannot be decoded"},
      {"truncated.json", "{\"root\": {\"class\": \"Node\"", "): cannot be decoded"},
      {"noroot.json", "{\"sequences\": []}", "): cannot be decoded"},
      {"noclass.json", "{\"root\": {\"name\": \"x\"}}", "a node has no class"},
      {"unknown.json", "{\"root\": {\"class\": \"Nope\"}}", "no node loader for class \"Nope\""},
      {"badchild.json", "{\"root\": {\"class\": \"Node\", \"children\": [{\"class\": \"Nope\"}]}}", "Nope"},
      {"badsize.json", "{\"root\": {\"class\": \"Node\", \"contentSize\": [1]}}", "bad contentSize"},
      {"badselector.json", "{\"root\": {\"class\": \"Node\", \"selector\": \"go:\"}}", "no menu item"},
      {"badkeys.json", "{\"root\": {\"class\": \"Node\", \"timelines\": [{\"sequence\": \"s\", \"property\": \"x\","
                       " \"keyframes\": [[0]]}]}}", "bad keyframe"},
  };
  for (const auto& row : rows) {
    // A row without text is never written, which makes the read hit a missing file.
    if (row.text) dir.write(row.name, row.text);
    LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader->readNodeGraphFromFile(dir / row.name), nullptr) << row.name;
    EXPECT_EQ(reader->createSceneWithNodeGraphFromFile(dir / row.name), nullptr) << row.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.contains(row.logged) || err.find(row.logged) != std::string::npos)
        << row.name << ": " << log.text() << err;
  }
}

TEST_F(EngineSceneFileReaderTest, SelectorsAndAssignmentsGoToTheRoot) {
  dir.write("menu.json", R"({"root": {"class": "Recording", "name": "root", "children": [
      {"class": "Menu", "name": "menu", "memberVarAssignmentName": "theMenu", "children": [
        {"class": "MenuItem", "name": "a", "selector": "onA:"},
        {"class": "MenuItem", "name": "b", "selector": "onB:"}]}]}})");
  Node* root = reader->readNodeGraphFromFile(dir / "menu.json");
  auto* recording = dynamic_cast<RecordingLayer*>(root);
  ASSERT_NE(recording, nullptr);
  Node* menu = root->getChildByName("menu");
  ASSERT_NE(menu, nullptr);
  // Activating b before a means the expected order onB:, onA: can only appear if each item got its
  // own handler.
  dynamic_cast<MenuItem*>(menu->getChildByName("b"))->activate();
  dynamic_cast<MenuItem*>(menu->getChildByName("a"))->activate();
  EXPECT_EQ(recording->calls, (std::vector<std::string>{"onB:", "onA:"}));
  // Only the menu names a member variable, so exactly one assignment is expected.
  EXPECT_EQ(recording->assigned, (std::vector<std::string>{"theMenu=menu"}));
  // After a read, the root's user object is the reader's animation manager.
  EXPECT_EQ(root->getUserObject(), reader->getAnimationManager());

  // The scene variant wraps the same tree, and its one child must again be the RecordingLayer
  // root.
  Scene* scene = reader->createSceneWithNodeGraphFromFile(dir / "menu.json", nullptr, Size(10, 10));
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(scene->getChildrenCount(), 1u);
  EXPECT_NE(dynamic_cast<RecordingLayer*>(scene->getChildren()[0]), nullptr);
}

// Timelines without keyframes animate nothing and hold nothing up; a sequence of no length
// finishes on the next step.
TEST_F(EngineSceneFileReaderTest, TimelinesEmptyOnesIncluded) {
  // The last timeline names no property, and that alone makes the whole read fail.
  dir.write("anim.json", R"({"root": {"class": "Node", "children": [
      {"class": "Node", "name": "n", "position": [5, 6], "timelines": [
        {"sequence": "move", "property": "x", "keyframes": [[1, 30], [0, 10]]},
        {"sequence": "move", "property": "opacity", "keyframes": [[0, 0], [1, 400]]},
        {"sequence": "move", "property": "y"},
        {"sequence": "move", "property": "scale", "keyframes": []},
        {"sequence": "still", "property": "rotation", "keyframes": [[0, 45], [0, 90]]},
        {"sequence": "blank"}]}]},
    "sequences": [{"name": "move", "duration": 1}, {"name": "still", "duration": 0}, {"name": "blank"}]})");
  LogCapture log;
  Node* root = reader->readNodeGraphFromFile(dir / "anim.json");
  ASSERT_EQ(root, nullptr);  // the timeline without a property
  EXPECT_TRUE(log.contains("bad timeline")) << log.text();
  // The same document without the property-less timeline; the sequence "blank" is still declared
  // but now has no timelines.
  std::string text = R"({"root": {"class": "Node", "children": [
      {"class": "Node", "name": "n", "position": [5, 6], "timelines": [
        {"sequence": "move", "property": "x", "keyframes": [[1, 30], [0, 10]]},
        {"sequence": "move", "property": "opacity", "keyframes": [[0, 0], [1, 400]]},
        {"sequence": "move", "property": "y"},
        {"sequence": "move", "property": "scale", "keyframes": []},
        {"sequence": "still", "property": "rotation", "keyframes": [[0, 45], [0, 90]]}]}]},
    "sequences": [{"name": "move", "duration": 1}, {"name": "still", "duration": 0}, {"name": "blank"}]})";
  dir.write("anim.json", text);
  root = reader->readNodeGraphFromFile(dir / "anim.json");
  ASSERT_NE(root, nullptr);
  // Balanced by the release at the end of the test.
  root->retain();
  Node* n = root->getChildByName("n");
  SceneFileAnimationManager* manager = reader->getAnimationManager();
  ASSERT_NE(manager, nullptr);
  auto* completion = new Completion();
  manager->setAnimationCompletedCallback(completion, static_cast<SEL_CallFunc>(&Completion::done));
  completion->release();  // the manager holds it

  EXPECT_TRUE(manager->runAnimationsForSequenceNamed("move"));
  // Keyframes for x are given out of order; at 0.5 s the value 20 lies halfway between 10 at 0 and
  // 30 at 1, and opacity lies halfway from 0 to 400, giving 200. The empty timelines for y and
  // scale leave 6 and 1 unchanged.
  step(1, 0.5f);
  EXPECT_FLOAT_EQ(n->getPositionX(), 20.f);
  EXPECT_FLOAT_EQ(n->getPositionY(), 6.f);
  EXPECT_EQ(n->getOpacity(), 200);
  EXPECT_FLOAT_EQ(n->getScale(), 1.f);
  // At 1.1 s the sequence of duration 1 has ended: x holds its last keyframe, and opacity, which
  // would be 400, is held at 255.
  step(1, 0.6f);
  EXPECT_FLOAT_EQ(n->getPositionX(), 30.f);
  EXPECT_EQ(n->getOpacity(), 255);  // clamped to the property's range
  EXPECT_EQ(completion->count, 1);
  // Further steps past the end must not fire the callback again.
  step(2, 0.5f);
  EXPECT_EQ(completion->count, 1);

  // With two keyframes both at time 0, the later one, 90, is what remains, and a zero-length
  // sequence completes on a step of zero time.
  EXPECT_TRUE(manager->runAnimationsForSequenceNamed("still"));
  step(1, 0.f);
  EXPECT_FLOAT_EQ(n->getRotation(), 90.f);
  EXPECT_EQ(completion->count, 2);
  // A sequence that has no duration and no timelines still runs and completes on the next step.
  EXPECT_TRUE(manager->runAnimationsForSequenceNamed("blank"));
  step(1, 0.1f);
  EXPECT_EQ(completion->count, 3);
  // An unknown sequence name is refused, and the manager must then no longer be scheduled for
  // updates.
  EXPECT_FALSE(manager->runAnimationsForSequenceNamed("nothing"));
  EXPECT_EQ(Director::getInstance()->getScheduler()->isUpdateScheduled(manager), false);
  root->release();
}

}  // namespace
