// Pairs survive moving collections: nursery promotion and a shrinking (compacting) full GC.
#include <vector>

#include "engine/Node.h"
#include "manual/proxies_test_support.h"

namespace {

using engine2d::Node;

class ProxyGCTest : public BoundHostTest {};

TEST_F(ProxyGCTest, LookupsHitAfterObjectsMove) {
  constexpr int kCount = 300;
  std::vector<Node*> nodes;
  std::vector<JSObject*> before;
  JS::RootedObject kept(cx, JS::NewArrayObject(cx, 0));
  ASSERT_NE(kept, nullptr);
  for (int i = 0; i < kCount; ++i) {
    // Garbage between the bound objects leaves holes for the compaction to close.
    evalValue("[{}, {}, {}, [1, 2, 3]]");
    Node* node = Node::create();
    JSProxyEntry* proxy = jsb_proxy_for_native<Node>(cx, node);
    ASSERT_NE(proxy, nullptr);
    nodes.push_back(node);
    before.push_back(proxy->obj.get());
    if (i % 2 == 0) {
      JS::RootedObject obj(cx, proxy->obj);
      ASSERT_TRUE(JS_SetElement(cx, kept, static_cast<uint32_t>(i / 2), obj));
    }
  }
  // A pair nobody roots is still held through its native-to-script record.
  int unrooted = 0;
  newProxy(&unrooted, JS_NewPlainObject(cx));

  fullGC();
  shrinkingGC();

  int moved = 0;
  for (int i = 0; i < kCount; ++i) {
    JSProxyEntry* nativeRecord = findProxyForNative(nodes[i]);
    ASSERT_NE(nativeRecord, nullptr);
    if (nativeRecord->obj.get() != before[i]) ++moved;
    JSProxyEntry* scriptRecord = findProxyForJSObject(nativeRecord->obj);
    ASSERT_NE(scriptRecord, nullptr) << i;
    EXPECT_EQ(scriptRecord->ptr, nodes[i]);
    EXPECT_EQ(scriptRecord->obj.get(), nativeRecord->obj.get());
    EXPECT_EQ(scripthost::getPrivate(scriptRecord->obj), nodes[i]);
  }
  EXPECT_GT(moved, 0) << "the collections moved no bound object";
  // Objects read back from the script side find their natives.
  for (int i = 0; i < kCount / 2; ++i) {
    JS::RootedValue element(cx);
    ASSERT_TRUE(JS_GetElement(cx, kept, static_cast<uint32_t>(i), &element));
    JSProxyEntry* record = findProxyForJSObject(&element.toObject());
    ASSERT_NE(record, nullptr) << i;
    EXPECT_EQ(record->ptr, nodes[2 * i]);
  }
  JSProxyEntry* plain = findProxyForNative(&unrooted);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(findProxyForJSObject(plain->obj), nullptr);
  EXPECT_EQ(findProxyForJSObject(plain->obj)->ptr, &unrooted);
  removeProxyForNative(cx, &unrooted);
}

// A script-to-native record whose object nobody holds any more is not looked up by a stale
// address, and its owner can still remove it.
TEST_F(ProxyGCTest, CollectedUnrootedRecordStaysRemovable) {
  int native = 0;
  JSProxyEntry* scriptRecord = newProxy(&native, JS_NewPlainObject(cx));
  removeProxy(findProxyForNative(&native), nullptr);
  EXPECT_EQ(proxyTableStats().scriptRecords, 1u);
  fullGC();
  shrinkingGC();
  EXPECT_EQ(scriptRecord->obj.get(), nullptr);
  // Fresh objects may take the old address; none of them is mistaken for the dead one.
  for (int i = 0; i < 100; ++i) {
    JS::RootedObject fresh(cx, JS_NewPlainObject(cx));
    EXPECT_EQ(findProxyForJSObject(fresh), nullptr);
  }
  EXPECT_EQ(proxyTableStats().scriptRecords, 1u);
  removeProxy(nullptr, scriptRecord);
  EXPECT_FALSE(proxyTableStats().scriptTableAllocated);
}

}  // namespace
