// The proxy tables, the type map and the proxy templates, on the real host with the core classes.
#include <string>
#include <vector>

#include "engine/Director.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"
#include "engine/Vector.h"
#include "manual/proxies_test_support.h"

namespace {

using engine2d::Node;
using engine2d::Ref;

// A node class that has no script class of its own.
class PlainNode : public Node {
 public:
  static PlainNode* create() { return engine2d::makeAutoreleased<PlainNode>(); }
};

class ProxyTest : public BoundHostTest {};

// Which prototype a native gets: its dynamic type's first, then the template type's.
TEST_F(ProxyTest, ClassComesFromDynamicTypeThenTemplateType) {
  struct Row {
    const char* what;
    JSProxyEntry* (*proxy)(JSContext*);
    const char* expectedPrototype;  // null: no script object
  };
  const Row rows[] = {
      {"scene as Node", [](JSContext* c) { return jsb_proxy_for_native<Node>(c, engine2d::Scene::create()); },
       "cc.Scene.prototype"},
      {"scene as Ref", [](JSContext* c) { return jsb_proxy_for_native<Ref>(c, engine2d::Scene::create()); },
       "cc.Scene.prototype"},
      {"layer as Node", [](JSContext* c) { return jsb_proxy_for_native<Node>(c, engine2d::Layer::create()); },
       "cc.Layer.prototype"},
      {"unregistered subclass as Node",
       [](JSContext* c) { return jsb_proxy_for_native<Node>(c, PlainNode::create()); }, "cc.Node.prototype"},
      {"unregistered subclass as Ref",
       [](JSContext* c) { return jsb_proxy_for_native<Ref>(c, PlainNode::create()); }, nullptr},
      {"null native", [](JSContext* c) { return jsb_proxy_for_native<Node>(c, nullptr); }, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    JSProxyEntry* proxy = row.proxy(cx);
    if (!row.expectedPrototype) {
      EXPECT_EQ(proxy, nullptr);
      continue;
    }
    ASSERT_NE(proxy, nullptr);
    setGlobal("probe", proxy->obj.get());
    std::string check = std::string("Object.getPrototypeOf(probe) === ") + row.expectedPrototype;
    EXPECT_TRUE(evalBool(check.c_str()));
    EXPECT_EQ(scripthost::getPrivate(proxy->obj), proxy->ptr);
  }
  EXPECT_EQ(jsb_class_for_native<Ref>(PlainNode::create()), nullptr);
  EXPECT_EQ(jsb_class_for_native<Node>(PlainNode::create()), jsb_find_type_class(typeid(Node).name()));
}

TEST_F(ProxyTest, SecondRequestReturnsTheSamePair) {
  Node* node = Node::create();
  JSProxyEntry* first = jsb_proxy_for_native<Node>(cx, node);
  ASSERT_NE(first, nullptr);
  const std::size_t roots = scripthost::namedRootCount();
  JSProxyEntry* second = jsb_proxy_for_native<Node>(cx, node);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->obj.get(), first->obj.get());
  EXPECT_EQ(scripthost::namedRootCount(), roots);
  ProxyTableStats stats = proxyTableStats();
  EXPECT_EQ(stats.nativeRecords, 1u);
  EXPECT_EQ(stats.scriptRecords, 1u);
  JS::RootedValue value(cx, jsb_jsval_for_native<Node>(cx, node));
  ASSERT_TRUE(value.isObject());
  EXPECT_EQ(&value.toObject(), first->obj.get());
  EXPECT_EQ(findProxyForJSObject(first->obj)->ptr, node);
  EXPECT_EQ(findProxyForNative(node)->obj.get(), first->obj.get());
}

// The engine destroying a native drops its pair: nothing answers for the dead native, the
// object is no longer rooted and is collected, and a script still holding it gets an error.
TEST_F(ProxyTest, ReleasedNativeLosesItsScriptObject) {
  Node* node = Node::create();
  node->retain();
  engine2d::PoolManager::drain();  // the node now lives on this test's reference only
  const std::size_t rootsBefore = scripthost::namedRootCount();
  JSProxyEntry* proxy = jsb_proxy_for_native<Node>(cx, node);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(scripthost::namedRootCount(), rootsBefore + 1);
  WeakObserver observer(cx, proxy->obj);
  {
    JS::RootedObject obj(cx, proxy->obj);
    setGlobal("held", obj);
  }
  node->release();  // ~Ref reports to the installed host

  EXPECT_EQ(findProxyForNative(node), nullptr);
  EXPECT_EQ(scripthost::namedRootCount(), rootsBefore);
  EXPECT_FALSE(proxyTableStats().nativeTableAllocated);
  EXPECT_FALSE(proxyTableStats().scriptTableAllocated);
  EXPECT_EQ(findProxyForJSObject(observer.get()), nullptr);
  EXPECT_EQ(scripthost::getPrivate(observer.get()), nullptr);
  EXPECT_EQ(evalString("try { held.addChild(cc.Node.create()); 'called' } catch (e) { e.message }"),
            "Node.addChild: this Node has ended (its native object was released)");

  evalValue("held = undefined");
  fullGC();
  EXPECT_EQ(observer.get(), nullptr);
}

// The host finds a native's script object through the tables to call into it.
TEST_F(ProxyTest, HostCallsTheScriptObjectOfANative) {
  Node* node = Node::create();
  setGlobal("bound", jsb_proxy_for_native<Node>(cx, node)->obj.get());
  evalValue("bound.onPing = function (arg) { this.seen = arg.tag; return true; }");
  JS::RootedObject arg(cx, evalValue("({tag: 'ping'})").toObjectOrNull());
  EXPECT_TRUE(core->callProxyFunctionWithObject(node, "onPing", arg));
  EXPECT_EQ(evalString("bound.seen"), "ping");
  EXPECT_FALSE(core->callProxyFunctionWithObject(Node::create(), "onPing", arg));  // no script object
}

TEST_F(ProxyTest, RemoveProxyTakesEitherRecordAndFreesEmptyTables) {
  int native = 0;
  JS::RootedObject obj(cx, JS_NewPlainObject(cx));
  JSProxyEntry* scriptRecord = newProxy(&native, obj);
  JSProxyEntry* nativeRecord = findProxyForNative(&native);
  ASSERT_NE(nativeRecord, nullptr);
  ASSERT_EQ(findProxyForJSObject(obj), scriptRecord);

  removeProxy(nullptr, scriptRecord);
  EXPECT_EQ(findProxyForJSObject(obj), nullptr);
  EXPECT_EQ(findProxyForNative(&native), nativeRecord);
  EXPECT_FALSE(proxyTableStats().scriptTableAllocated);
  EXPECT_TRUE(proxyTableStats().nativeTableAllocated);

  removeProxy(nativeRecord, nullptr);
  EXPECT_EQ(findProxyForNative(&native), nullptr);
  EXPECT_FALSE(proxyTableStats().nativeTableAllocated);

  // A new pair builds new tables.
  JSProxyEntry* again = newProxy(&native, obj);
  EXPECT_EQ(findProxyForJSObject(obj), again);
  EXPECT_EQ(proxyTableStats().nativeRecords, 1u);
  removeProxyForNative(cx, &native);
  EXPECT_EQ(findProxyForJSObject(obj), nullptr);
  EXPECT_FALSE(proxyTableStats().scriptTableAllocated);
}

// Binding a bound native or a bound object again replaces the old pair (and its root) instead of
// leaving a second record behind.
TEST_F(ProxyTest, BindingAgainReplacesThePair) {
  int first = 0, second = 0;
  JS::RootedObject a(cx, JS_NewPlainObject(cx));
  JS::RootedObject b(cx, JS_NewPlainObject(cx));
  const std::size_t roots = scripthost::namedRootCount();
  scripthost::addNamedObjectRoot(&newProxy(&first, a)->obj, "test a");

  scripthost::addNamedObjectRoot(&newProxy(&first, b)->obj, "test b");
  EXPECT_EQ(findProxyForJSObject(a), nullptr);
  EXPECT_EQ(findProxyForNative(&first)->obj.get(), b.get());
  EXPECT_EQ(scripthost::namedRootCount(), roots + 1);  // a's root went with its pair

  newProxy(&second, b);
  EXPECT_EQ(findProxyForNative(&first), nullptr);
  EXPECT_EQ(findProxyForJSObject(b)->ptr, &second);
  EXPECT_EQ(scripthost::namedRootCount(), roots);
  const ProxyTableStats stats = proxyTableStats();
  EXPECT_EQ(stats.nativeRecords, 1u);
  EXPECT_EQ(stats.scriptRecords, 1u);
  removeProxyForNative(cx, &second);
}

TEST_F(ProxyTest, ScriptArrayToNativeVector) {
  Node* a = Node::create();
  Node* b = Node::create();
  setGlobal("a", jsb_proxy_for_native<Node>(cx, a)->obj.get());
  setGlobal("b", jsb_proxy_for_native<Node>(cx, b)->obj.get());
  // Bound, but not a node.
  setGlobal("scheduler", jsb_proxy_for_native<engine2d::Scheduler>(cx, engine2d::Director::getInstance()->getScheduler())->obj.get());
  struct Row {
    const char* source;
    bool ok;
    std::vector<Node*> natives;
  };
  const Row rows[] = {
      {"[a, {}, b]", true, {a, b}},
      {"[b, 1, null, 'a', a, a]", true, {b, a, a}},
      {"[scheduler, a]", true, {a}},
      {"[]", true, {}},
      {"[,,]", true, {}},
      {"({0: a, length: 1})", false, {}},
      {"5", false, {}},
      {"null", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const unsigned countA = a->getReferenceCount(), countB = b->getReferenceCount();
    JS::RootedValue value(cx, evalValue(row.source));
    engine2d::Vector<Node*> out;
    EXPECT_EQ(jsval_to_native_vector(cx, value, &out), row.ok);
    ASSERT_EQ(out.size(), static_cast<ssize_t>(row.natives.size()));
    unsigned expectA = countA, expectB = countB;
    for (std::size_t i = 0; i < row.natives.size(); ++i) {
      EXPECT_EQ(out.at(static_cast<ssize_t>(i)), row.natives[i]);
      (row.natives[i] == a ? expectA : expectB) += 1;
    }
    EXPECT_EQ(a->getReferenceCount(), expectA);
    EXPECT_EQ(b->getReferenceCount(), expectB);
    EXPECT_FALSE(JS_IsExceptionPending(cx));
  }
  // A sparse array claiming more elements than the host's bound is refused before the walk.
  JS::RootedValue huge(cx, evalValue("var h = [a]; h.length = 4294967295; h"));
  engine2d::Vector<Node*> out;
  EXPECT_FALSE(jsval_to_native_vector(cx, huge, &out));
  EXPECT_EQ(out.size(), 0);
  EXPECT_TRUE(JS_IsExceptionPending(cx));
  JS_ClearPendingException(cx);
}

// A native that hands itself to several script objects: one record per object, one native record
// naming the newest, typed lookups through each object, and all of them gone with the native.
TEST_F(ProxyTest, SeveralObjectsOfOneNative) {
  Node* node = Node::create();
  node->retain();
  JS::RootedObject a(cx, JS_NewPlainObject(cx)), b(cx, JS_NewPlainObject(cx)), c(cx, JS_NewPlainObject(cx));
  for (JSObject* obj : {a.get(), b.get(), c.get()}) addProxyObject(node, obj, JSProxyKind::kRef);
  addProxyObject(node, b, JSProxyKind::kRef);  // again: nothing new
  ProxyTableStats stats = proxyTableStats();
  EXPECT_EQ(stats.nativeRecords, 1u);
  EXPECT_EQ(stats.scriptRecords, 3u);
  EXPECT_EQ(findProxyForNative(node)->obj.get(), c.get());
  shrinkingGC();
  for (JSObject* obj : {a.get(), b.get(), c.get()}) EXPECT_EQ(jsb_native_for_jsobject<Node>(obj), node);
  // Not an engine object: never read as one.
  int plain = 0;
  JS::RootedObject d(cx, JS_NewPlainObject(cx));
  addProxyObject(&plain, d, JSProxyKind::kOther);
  EXPECT_EQ(jsb_ref_for_jsobject(d), nullptr);
  removeProxyForNative(cx, &plain);

  removeProxyForNative(cx, node);
  stats = proxyTableStats();
  EXPECT_EQ(stats.nativeRecords, 0u);
  EXPECT_EQ(stats.scriptRecords, 0u);
  for (JSObject* obj : {a.get(), b.get(), c.get()}) EXPECT_EQ(findProxyForJSObject(obj), nullptr);
  node->release();
}

// A restart closes the context: the type map is refilled by the new start's registrations, with
// the new global's prototypes, and the old pairs are gone.
TEST_F(ProxyTest, RestartRegistersFreshClasses) {
  Node* node = Node::create();
  node->retain();
  engine2d::PoolManager::drain();
  ASSERT_NE(jsb_proxy_for_native<Node>(cx, node), nullptr);
  realm.reset();
  core->addRegistrationCallback(register_all_engine2d);
  core->startScriptRuntime();
  cx = core->getContext();
  realm.emplace(cx, core->getGlobalObject());
  EXPECT_EQ(findProxyForNative(node), nullptr);

  JSProxyEntry* proxy = jsb_proxy_for_native<Node>(cx, node);
  ASSERT_NE(proxy, nullptr);
  setGlobal("probe", proxy->obj.get());
  EXPECT_TRUE(evalBool("Object.getPrototypeOf(probe) === cc.Node.prototype"));
  node->release();
  EXPECT_FALSE(proxyTableStats().nativeTableAllocated);
}

}  // namespace
