// The declarative binder through real scripts on the real host: overload choice, conversions
// both ways, the shared error texts and log line, definition attributes, and the type check of
// the natives behind `this` and behind arguments.
#include <string>

#include "bindings/jsb_binder.h"
#include "engine/Log.h"
#include "engine/Node.h"
#include "manual/proxies_test_support.h"

namespace {

using engine2d::Node;

class BinderTest : public BoundHostTest {
 protected:
  // Wraps a call in try/catch so its result always comes back as one string. That string is either
  // the value through String, or "threw: " plus the message, and an exception never escapes
  // evalString.
  std::string guarded(const std::string& call) {
    std::string source = "try { String(" + call + ") } catch (e) { 'threw: ' + e.message }";
    return evalString(source.c_str());
  }
};

// The binder chooses an overload first by argument count, then by argument shape. For setPosition
// that is two numbers or one point object; for setScale it is one scale or two.
TEST_F(BinderTest, OverloadsByCountThenShape) {
  evalValue("var n = new cc.Node(); var c = new cc.Node();");
  struct Row {
    const char* call;
    const char* result;
  };
  const Row rows[] = {
      {"(n.setPosition(3, 4), JSON.stringify(n.getPosition()))", "{\"x\":3,\"y\":4}"},
      {"(n.setPosition({x: 5, y: -1}), n.getPositionX() + ',' + n.getPositionY())", "5,-1"},
      {"(n.setScale(2), n.getScaleX() + ',' + n.getScaleY())", "2,2"},
      {"(n.setScale(2, 3), n.getScaleX() + ',' + n.getScaleY())", "2,3"},
      {"(n.addChild(c, 4, 'named'), c.getName() + ',' + c.getTag() + ',' + c.getLocalZOrder())", "named,-1,4"},
      {"n.getChildByName('named') === c", "true"},
      {"c.getParent() === n && n.getParent() === null", "true"},
      {"(n.setContentSize({width: 10, height: 20}), JSON.stringify(n.getContentSize()))",
       "{\"width\":10,\"height\":20}"},
      {"(n.setColor({r: 1, g: 2, b: 3}), JSON.stringify(n.getColor()))", "{\"r\":1,\"g\":2,\"b\":3}"},
      {"(n.setOpacity(128), n.getOpacity())", "128"},
      {"(n.setVisible(false), n.isVisible())", "false"},
      {"(n.setName('board'), n.getName())", "board"},
      {"n.getChildren().length === 1 && n.getChildren()[0] === c && n.getChildrenCount() === 1", "true"},
      {"(c.removeFromParent(), n.getChildrenCount())", "0"},
      {"cc.Node.create() instanceof cc.Node && cc.Scene.create() instanceof cc.Scene", "true"},
  };
  // The call text is streamed so that a failure names its row.
  for (const Row& row : rows) EXPECT_EQ(guarded(row.call), row.result) << row.call;
}

// Count mismatches throw without touching the binding error record. Conversion failures and wrong
// natives update the record with the source file they came from.
TEST_F(BinderTest, ErrorsShareTheirTexts) {
  evalValue("var n = new cc.Node();");
  struct Row {
    const char* call;
    const char* message;
    bool logged;
  };
  const Row rows[] = {
      {"n.setPosition()", "threw: wrong number of arguments: 0, was expecting 1", false},
      {"n.setPosition(1, 2, 3)", "threw: wrong number of arguments: 3, was expecting 1", false},
      {"n.getTag(1)", "threw: wrong number of arguments: 1, was expecting 0", false},
      {"cc.Node.create(1)", "threw: wrong number of arguments: 1, was expecting 0", false},
      {"n.setPosition('a')", "threw: Error processing arguments", true},
      {"n.setTag(NaN)", "threw: Error processing arguments", true},
      {"n.addChild(null)", "threw: Error processing arguments", true},
      {"n.addChild(cc.director.getScheduler())", "threw: Error processing arguments", true},
      {"cc.Node.prototype.setTag.call({}, 1)", "threw: Invalid Native Object", true},
      {"cc.Node.prototype.setTag.call(cc.director.getScheduler(), 1)", "threw: Invalid Native Object", true},
      {"cc.Node.prototype.setTag.call(Object.create(cc.Node.prototype), 1)", "threw: Invalid Native Object", true},
      {"cc.director.runWithScene(n)", "threw: Error processing arguments", true},
  };
  // A caught error prints nothing; the binding's convention keeps where it was raised.
  for (const Row& row : rows) {
    engine2d::LogCapture capture;
    // The serial is taken before the call so a record left by an earlier row cannot count as this
    // row's.
    const unsigned long long before = scripthost::lastBindingError().serial;
    EXPECT_EQ(guarded(row.call), row.message) << row.call;
    const scripthost::BindingErrorRecord& record = scripthost::lastBindingError();
    EXPECT_EQ(record.serial != before && record.file == "bindings/jsb_engine2d_core" && record.line > 0, row.logged)
        << row.call << "\n" << record.file;
    // LogCapture gathers lines logged during the row, and none is expected, even for errors that
    // set the record.
    EXPECT_EQ(capture.count(), 0u) << row.call << "\n" << capture.text();
  }
  // The record names the bound native itself, and a conversion's own exception is kept.
  EXPECT_EQ(guarded("n.setTag({valueOf() { throw new Error('own'); }})"), "threw: own");
  EXPECT_EQ(scripthost::lastBindingError().function, "js_engine2d_Node_setTag");
  EXPECT_EQ(scripthost::lastBindingError().message, "Error processing arguments");
}

// A native of the game's own classes sits in the proxy tables too, and is no engine object: a
// bound native must refuse it before any cast.
TEST_F(BinderTest, ObjectsOfOtherClassesAreRefused) {
  // Static so the class and the native value outlive the rooted object that points at them.
  static const JSClass gameClass = {"GameThing", JSCLASS_HAS_RESERVED_SLOTS(1), nullptr, nullptr, nullptr,
                                     nullptr};
  static int gameNative = 7;
  JSObject* thing = newRootedGameObject(cx, &gameClass, nullptr, &gameNative, "binder test thing");
  ASSERT_NE(thing, nullptr);
  setGlobal("thing", thing);
  evalValue("var n = new cc.Node();");
  EXPECT_EQ(guarded("cc.Node.prototype.setTag.call(thing, 1)"), "threw: Invalid Native Object");
  EXPECT_EQ(guarded("n.addChild(thing)"), "threw: Error processing arguments");
  EXPECT_EQ(guarded("cc.director.runWithScene(thing)"), "threw: Error processing arguments");
  // Asking this object for an engine Ref gives null rather than a cast pointer.
  EXPECT_EQ(jsb::nativeOf<engine2d::Ref>(thing), nullptr);
}

// Converting an argument runs script, which may free the object the call has already read
// (`this`, or an earlier argument) by removing it from its only owner: the call still ends well.
TEST_F(BinderTest, ConversionThatFreesTheObjectsOfTheCall) {
  struct Row {
    const char* call;    // p owns c (and nothing else does); q is another node
    const char* result;  // the call's value, then what is left of c
  };
  const Row rows[] = {
      {"c.setTag({valueOf() { p.removeAllChildren(); return 3; }})",
       "undefined|threw: Node.getParent: this Node has ended (its native object was released)"},
      {"c.setPosition({get x() { p.removeAllChildren(); return 1; }, y: 2})",
       "undefined|threw: Node.getParent: this Node has ended (its native object was released)"},
      {"c.setPosition(1, {valueOf() { p.removeChild(c); return 2; }})",
       "undefined|threw: Node.getParent: this Node has ended (its native object was released)"},
      {"c.addChild(q, {valueOf() { p.removeAllChildren(); return 1; }})",
       "undefined|threw: Node.getParent: this Node has ended (its native object was released)"},
      {"q.addChild(c, {valueOf() { p.removeAllChildren(); return 1; }})", "undefined|true"},
      {"q.addChild(c, {valueOf() { p.removeChild(c); return 1; }})", "undefined|true"},
  };
  // The test retains q across all rows and releases it only after removing its children.
  Node* q = Node::create();
  q->retain();
  for (const Row& row : rows) {
    // A fresh p for each row, held by the test, so that only c can be freed by the script.
    Node* p = Node::create();
    p->retain();
    // Clears any c that a previous row left under q.
    q->removeAllChildren();
    setGlobal("p", jsb_jsval_for_native<Node>(cx, p).toObjectOrNull());
    setGlobal("q", jsb_jsval_for_native<Node>(cx, q).toObjectOrNull());
    evalValue("var c = new cc.Node(); p.addChild(c);");
    // Draining the pool leaves p as c's only holder, so removing c from p frees it.
    engine2d::PoolManager::drain();  // p is c's only owner now
    std::string source = std::string("try { String(") + row.call + ") } catch (e) { 'threw: ' + e.message }";
    const std::string value = evalString(source.c_str());
    // The second part tells c's fate. It has ended in the rows where c is `this`. It is a child of
    // q in the q.addChild rows, since that call keeps c across the conversion that removes it from
    // p.
    EXPECT_EQ(value + "|" + guarded("c.getParent() === q"), row.result) << row.call;
    p->release();
  }
  q->removeAllChildren();
  q->release();
}

// Prototype methods are writable and enumerable but not configurable. create and the director's
// method are none of the three. length gives the arity the test expects.
TEST_F(BinderTest, DefinitionAttributesAndArity) {
  struct Row {
    const char* owner;
    const char* name;
    const char* expected;  // writable, enumerable, configurable, length
  };
  const Row rows[] = {
      {"cc.Node.prototype", "setPosition", "true,true,false,1"},
      {"cc.Node.prototype", "addChild", "true,true,false,1"},
      {"cc.Node.prototype", "getTag", "true,true,false,0"},
      {"cc.Node", "create", "false,false,false,0"},
      {"cc.director", "runWithScene", "false,false,false,1"},
  };
  for (const Row& row : rows) {
    std::string source = std::string("var d = Object.getOwnPropertyDescriptor(") + row.owner + ", '" + row.name +
                         "'); [d.writable, d.enumerable, d.configurable, d.value.length].join()";
    EXPECT_EQ(evalString(source.c_str()), row.expected) << row.owner << "." << row.name;
  }
}

TEST_F(BinderTest, PropertiesReadAndWriteThroughAccessors) {
  JS::RootedObject global(cx, core->getGlobalObject());
  JS::RootedObject cc(cx, jsb::getNamespace(cx, global, "cc"));
  // Adds a tag accessor with a getter and a setter, and a read-only childrenCount, to cc.Node's
  // prototype. ok() reports whether every definition succeeded.
  ASSERT_TRUE((jsb::Class<Node>(cx, cc, "Node")
                   .property<&Node::getTag, &Node::setTag>("tag")
                   .property<&Node::getChildrenCount>("childrenCount")
                   .ok()));
  evalValue("var n = new cc.Node();");
  EXPECT_EQ(guarded("(n.tag = 12, n.getTag() + ',' + n.tag + ',' + n.childrenCount)"),
            "12,12,0");
  EXPECT_EQ(guarded("Object.getOwnPropertyDescriptor(cc.Node.prototype, 'tag').enumerable"), "true");
  // The getter checks the native behind `this`, just as bound methods do.
  EXPECT_EQ(guarded("Object.getOwnPropertyDescriptor(cc.Node.prototype, 'tag').get.call({})"),
            "threw: Invalid Native Object");
  // The setter converts its value like a method argument and fails with the same text.
  EXPECT_EQ(guarded("n.tag = 'x'"), "threw: Error processing arguments");
}

}  // namespace
