// The core `cc` surface through real scripts on the real host.
#include <string>

#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "bindings/jsb_class_registry.h"
#include "manual/proxies_test_support.h"

namespace {

using engine2d::Node;

// The fixture adds nothing of its own; cx, core and the eval and setGlobal helpers used below are
// the ones BoundHostTest gives.
class BindingsTest : public BoundHostTest {};

TEST_F(BindingsTest, ClassesChainAndConstruct) {
  // Each entry is a script that must evaluate to true. Prototypes are checked both through new and
  // through create, and for a script class that extends a bound one.
  const char* truths[] = {
      "Object.getPrototypeOf(cc.Scene.prototype) === cc.Node.prototype",
      "Object.getPrototypeOf(cc.Layer.prototype) === cc.Node.prototype",
      "new cc.Node() instanceof cc.Node",
      "cc.Scene.create() instanceof cc.Node",
      "Object.getPrototypeOf(cc.Layer.create()) === cc.Layer.prototype",
      "class Board extends cc.Layer {}; var board = new Board(); board instanceof Board && board instanceof cc.Layer",
      "typeof cc.Scheduler === 'function' && typeof cc.EventDispatcher === 'function'",
      "typeof cc.Event === 'function' && typeof cc.Touch === 'function'",
  };
  // Streaming the script text into the failure message makes a failing entry name itself.
  for (const char* truth : truths) EXPECT_TRUE(evalBool(truth)) << truth;

  // A script-made node is an engine node of the right class, tied to its object.
  JS::RootedValue made(cx, evalValue("new Board()"));
  ASSERT_TRUE(made.isObject());
  Node* native = jsb::nativeOf<Node>(&made.toObject());
  ASSERT_NE(native, nullptr);
  // Board extends cc.Layer, so the engine object behind it must be an engine Layer, not just a
  // Node.
  EXPECT_NE(dynamic_cast<engine2d::Layer*>(native), nullptr);
  // The proxy lookup from the engine side must return the very script object that was made, so the
  // tie works in both directions.
  EXPECT_EQ(findProxyForNative(native)->obj.get(), &made.toObject());
}

// A constructor given arguments is the class's create with them, also for a class that has no
// object to make without them; what create refuses, the constructor refuses in the same words.
TEST_F(BindingsTest, ConstructorsWithArgumentsAreTheClassesCreate) {
  // Slide extends cc.MoveTo yet must also be an instance of cc.MoveBy, so MoveTo's prototype has
  // to chain to MoveBy's.
  const char* truths[] = {
      "var move = new cc.MoveBy(2, {x: 5, y: 0}); move instanceof cc.MoveBy && move.getDuration() === 2",
      "class Slide extends cc.MoveTo {}; var slide = new Slide(1, {x: 0, y: 3});"
      "slide instanceof Slide && slide instanceof cc.MoveBy && slide.getDuration() === 1",
      "new cc.Node() instanceof cc.Node",
  };
  for (const char* truth : truths) EXPECT_TRUE(evalBool(truth)) << truth;
  // Each row pairs a script with the exact message it must throw. Calls with the wrong number of
  // arguments report the counts, for example new cc.MoveBy(1) gives 1 against 2. Two strings pass
  // the count but fail conversion.
  const char* const refused[][2] = {
      {"new cc.MoveBy()", "wrong number of arguments: 0, was expecting 2"},
      {"new cc.MoveBy(1)", "wrong number of arguments: 1, was expecting 2"},
      {"new cc.MoveBy('x', 'y')", "Error processing arguments"},
      {"new cc.Node(5)", "wrong number of arguments: 1, was expecting 0"},
      {"new cc.Layer({}, {})", "wrong number of arguments: 2, was expecting 0"},
  };
  for (const auto& row : refused) {
    // The try turns the thrown message into the script's result. 'made' comes back only if
    // construction succeeded, and it matches no expected message.
    const std::string guarded = std::string("try { ") + row[0] + "; 'made' } catch (e) { e.message }";
    EXPECT_EQ(evalString(guarded.c_str()), row[1]) << row[0];
  }
}

TEST_F(BindingsTest, EngineOnlyClassesRefuseConstruction) {
  // These four are functions, as checked above, but new on any of them throws a message that names
  // the class.
  for (const char* name : {"Scheduler", "EventDispatcher", "Event", "Touch"}) {
    std::string guarded = std::string("try { new cc.") + name + "(); 'made' } catch (e) { e.message }";
    EXPECT_EQ(evalString(guarded.c_str()),
              std::string("Illegal constructor: cc.") + name + " objects come only from the engine")
        << name;
  }
  // Calling a constructor without new gives its own message, distinct from the engine-only
  // refusal.
  EXPECT_EQ(evalString("try { cc.Node(); 'made' } catch (e) { e.message }"), "Constructor requires 'new'");
}

// A second registration of a type keeps the first record; a base that is not registered yet is
// an error, not a class with a broken chain.
TEST_F(BindingsTest, RegistrationKeepsOneRecordPerType) {
  JS::RootedObject global(cx, core->getGlobalObject());
  JS::RootedObject ns(cx, jsb::getNamespace(cx, global, "probeNs"));
  ASSERT_NE(ns, nullptr);
  // Records are looked up by the C++ type's typeid name.
  JSTypeClass* node = jsb_find_type_class(typeid(Node).name());
  ASSERT_NE(node, nullptr);
  jsb::ClassSpec again;
  again.name = "NodeAgain";
  // Registering Node again under another name returns the existing record and defines no
  // NodeAgain.
  EXPECT_EQ(jsb::registerClass<Node>(cx, ns, again), node);
  EXPECT_TRUE(evalBool("probeNs.NodeAgain === undefined"));

  class Orphan : public engine2d::Layer {};
  class OrphanChild : public Orphan {};
  jsb::ClassSpec orphan;
  orphan.name = "OrphanChild";
  // Orphan was never registered, so its child's registration returns null and leaves a script
  // exception pending.
  EXPECT_EQ((jsb::registerClass<OrphanChild, Orphan>(cx, ns, orphan)), nullptr);
  ASSERT_TRUE(JS_IsExceptionPending(cx));
  // The pending exception is cleared so later evaluations in this test start clean.
  JS_ClearPendingException(cx);
  EXPECT_EQ(jsb_find_type_class(typeid(OrphanChild).name()), nullptr);

  JS::RootedValue number(cx, JS::Int32Value(3));
  setGlobal("notAnObject", number);
  // A global that holds a number cannot serve as a namespace, so the lookup returns null with an
  // exception.
  EXPECT_EQ(jsb::getNamespace(cx, global, "notAnObject"), nullptr);
  EXPECT_TRUE(JS_IsExceptionPending(cx));
  JS_ClearPendingException(cx);
  // Two lookups of one name give the same object, not a fresh namespace each time.
  EXPECT_EQ(jsb::getNamespace(cx, global, "cc"), jsb::getNamespace(cx, global, "cc"));
}

TEST_F(BindingsTest, AddChild) {
  JS::RootedValue parentValue(cx, evalValue("var parent = new cc.Node(); var child = cc.Layer.create(); "
                                            "parent.addChild(child, 3, 7); parent"));
  Node* parent = jsb::nativeOf<Node>(&parentValue.toObject());
  ASSERT_NE(parent, nullptr);
  ASSERT_EQ(parent->getChildrenCount(), 1u);
  Node* child = parent->getChildren()[0];
  EXPECT_EQ(child->getLocalZOrder(), 3);
  EXPECT_EQ(child->getTag(), 7);
  EXPECT_EQ(child->getParent(), parent);
  // Two arguments are also accepted and add a second child.
  evalValue("var other = cc.Node.create(); parent.addChild(other, -2)");
  EXPECT_EQ(parent->getChildrenCount(), 2u);

  struct Row {
    const char* call;
    const char* message;
  };
  // The first two rows are refused by count. The next three fail argument conversion: a plain
  // object, a number, or NaN as the z-order. The last three call addChild with a this that is not
  // a Node.
  const Row rows[] = {
      {"parent.addChild()", "wrong number of arguments: 0, was expecting 1"},
      {"parent.addChild(child, 1, 2, 3)", "wrong number of arguments: 4, was expecting 1"},
      {"parent.addChild({})", "Error processing arguments"},
      {"parent.addChild(5)", "Error processing arguments"},
      {"parent.addChild(new cc.Node(), NaN)", "Error processing arguments"},
      {"cc.Node.prototype.addChild.call({}, child)", "Invalid Native Object"},
      {"cc.Node.prototype.addChild.call(cc.director, child)", "Invalid Native Object"},
      {"cc.Node.prototype.addChild.call(cc.director.getScheduler(), child)", "Invalid Native Object"},
  };
  for (const Row& row : rows) {
    std::string guarded = std::string("try { ") + row.call + "; 'called' } catch (e) { e.message }";
    EXPECT_EQ(evalString(guarded.c_str()), row.message) << row.call;
  }
  // None of the refused calls added a child.
  EXPECT_EQ(parent->getChildrenCount(), 2u);
}

TEST_F(BindingsTest, LogWritesOneEngineLine) {
  engine2d::LogCapture capture;
  // Arguments are joined by spaces and objects use their toString, giving "score 12 x". An empty
  // cc.log() still writes an empty line.
  evalValue("cc.log('score', 12, {toString() { return 'x'; }}); cc.log()");
  EXPECT_EQ(capture.text(), "score 12 x\n\n");
  // A Symbol cannot become a string, so a TypeError is thrown and, as the count of 2 shows, no
  // line is written.
  EXPECT_EQ(evalString("try { cc.log(Symbol('s')); 'logged' } catch (e) { e.constructor.name }"), "TypeError");
  EXPECT_EQ(capture.count(), 2u);
}

TEST_F(BindingsTest, DirectorGivesEngineObjects) {
  engine2d::Director* director = engine2d::Director::getInstance();
  JS::RootedValue scheduler(cx, evalValue("cc.director.getScheduler()"));
  ASSERT_TRUE(scheduler.isObject());
  EXPECT_EQ(jsb::nativeOf<engine2d::Scheduler>(&scheduler.toObject()), director->getScheduler());
  // Repeated calls return the same script object for the one engine scheduler.
  EXPECT_TRUE(evalBool("cc.director.getScheduler() === cc.director.getScheduler()"));
  EXPECT_TRUE(evalBool("cc.director.getScheduler() instanceof cc.Scheduler"));
  JS::RootedValue dispatcher(cx, evalValue("cc.director.getEventDispatcher()"));
  ASSERT_TRUE(dispatcher.isObject());
  EXPECT_EQ(jsb::nativeOf<engine2d::EventDispatcher>(&dispatcher.toObject()), director->getEventDispatcher());

  EXPECT_TRUE(evalBool("cc.director.getRunningScene() === null"));
  // A Layer is not a Scene, so runWithScene refuses it during argument conversion.
  EXPECT_EQ(evalString("try { cc.director.runWithScene(new cc.Layer()); 'ran' } catch (e) { e.message }"),
            "Error processing arguments");
  EXPECT_EQ(evalString("try { cc.director.getScheduler(1); 'ran' } catch (e) { e.message }"),
            "wrong number of arguments: 1, was expecting 0");
  evalValue("var scene = new cc.Scene(); cc.director.runWithScene(scene)");
  // One engine frame runs before the running scene is checked.
  director->mainLoop();
  EXPECT_TRUE(evalBool("cc.director.getRunningScene() === scene"));

  evalValue("cc.director.end()");
  // After end, a frame leaves the director ended and with no running scene.
  director->mainLoop();
  EXPECT_TRUE(director->isEnded());
  EXPECT_TRUE(evalBool("cc.director.getRunningScene() === null"));
}

}  // namespace
