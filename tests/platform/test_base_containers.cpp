/*
 * Tests the engine's reference-counted containers (__Array, __Dictionary, Vector and Map) by
 * storing Probe objects in them and checking reference counts and the shared destroyed counter
 * after each add, insert, replace, remove, copy and move. Each probe starts with one reference
 * held by the test, which the test releases once a container holds its own, so destroyed shows
 * exactly when a container lets go. The fixture drains the autorelease pool before and after each
 * test, so objects autoreleased by create() in one test are never released during another.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/Containers.h"
#include "engine/Map.h"
#include "engine/Vector.h"
#include "platform/base_probe.h"

using namespace engine2d;

namespace {

class BaseContainers : public ::testing::Test {
 protected:
  void SetUp() override { PoolManager::drain(); }
  void TearDown() override { PoolManager::drain(); }
  Probe* probe() { return new Probe(&destroyed); }
  int destroyed = 0;
};

TEST_F(BaseContainers, ArrayRetainsWhileHeldAndReleasesOnEveryWayOut) {
  Probe* a = probe();
  Probe* b = probe();
  Probe* c = probe();
  Probe* d = probe();
  __Array* array = __Array::createWithCapacity(2);
  // The retain is balanced by the release at the end, so the array stays alive across the checks
  // no matter when the pool drains.
  array->retain();
  array->addObject(a);
  array->addObject(b);
  // Inserting at 0 shifts a and b up, so the order becomes c, a, b, and the append below adds d at
  // index 3; that is why b is found at index 2.
  array->insertObject(c, 0);
  array->insertObject(d, 99);  // past the end appends
  array->addObject(nullptr);   // never stored
  // From here on, only the array's references keep the probes alive, so each later rise in
  // destroyed comes from the array dropping one.
  for (Probe* p : {a, b, c, d}) p->release();
  EXPECT_EQ(destroyed, 0);
  ASSERT_EQ(array->count(), 4);
  EXPECT_EQ(array->getObjectAtIndex(0), c);
  EXPECT_EQ(array->getObjectAtIndex(3), d);
  EXPECT_EQ(array->getObjectAtIndex(4), nullptr);
  EXPECT_EQ(array->getObjectAtIndex(-1), nullptr);
  EXPECT_EQ(array->getIndexOfObject(b), 2);

  // removeObject releases by default, and c was held only by the array, so it dies at once.
  array->removeObject(c);
  EXPECT_EQ(destroyed, 1);
  array->removeObject(a, false);  // the caller now owns the array's reference
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(array->containsObject(a));
  a->release();
  EXPECT_EQ(destroyed, 2);
  array->removeObject(a);  // no longer held: nothing happens
  // Index 7 is past the end of the two remaining entries (b, d), so the array is unchanged.
  array->removeObjectAtIndex(7);
  EXPECT_EQ(array->count(), 2);

  array->release();  // the last reference: the array releases what it holds
  PoolManager::drain();
  // b and d are released when the array goes, taking the count from 2 to 4.
  EXPECT_EQ(destroyed, 4);
}

TEST_F(BaseContainers, ArrayHoldingOneObjectTwiceHoldsTwoReferences) {
  Probe* a = probe();
  __Array* array = __Array::create();
  array->addObject(a);
  array->addObject(a);
  // One reference from creation plus one per add: the array keeps a reference for each slot,
  // duplicates included.
  EXPECT_EQ(a->getReferenceCount(), 3u);
  // Only one of the two slots is removed, and only its reference is dropped.
  array->removeObject(a);
  EXPECT_EQ(array->count(), 1);
  EXPECT_EQ(a->getReferenceCount(), 2u);
  array->removeAllObjects();
  EXPECT_EQ(a->getReferenceCount(), 1u);
  a->release();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(BaseContainers, DictionaryKeepsInsertionOrderAndReplacesInPlace) {
  __Dictionary* dict = __Dictionary::create();
  Probe* first = probe();
  Probe* second = probe();
  Probe* byInt = probe();
  dict->setObject(first, "k");
  dict->setObject(byInt, intptr_t(5));
  dict->setObject(second, "other");
  // A null object is not stored, so the count stays at 3.
  dict->setObject(nullptr, "none");
  EXPECT_EQ(dict->count(), 3u);
  // String and integer keys are separate: "5" is not 5.
  EXPECT_EQ(dict->objectForKey(intptr_t(5)), byInt);
  EXPECT_EQ(dict->objectForKey("5"), nullptr);

  // The same object stored again under its own key stays alive.
  dict->setObject(first, "k");
  // The count is 2, the test's plus the dictionary's: storing the same object again neither adds a
  // second reference nor drops the one held.
  EXPECT_EQ(first->getReferenceCount(), 2u);

  // A new object under "k" releases the old one and keeps the slot's place.
  Probe* replacement = probe();
  dict->setObject(replacement, "k");
  // first now has only the test's reference left, so this release destroys it and destroyed
  // becomes 1.
  first->release();
  replacement->release();
  EXPECT_EQ(destroyed, 1);
  std::string walk;
  // Entries are walked in insertion order; "k" keeps its first place although its object was
  // replaced.
  for (const DictElement& e : *dict)
    walk += e.hasStrKey() ? e.getStrKey() + "," : std::to_string(e.getIntKey()) + ",";
  EXPECT_EQ(walk, "k,5,other,");
  EXPECT_EQ(dict->objectForKey("k"), replacement);

  // Keys come back boxed as __String or __Integer, in the same order as the walk.
  __Array* keys = dict->allKeys();
  ASSERT_EQ(keys->count(), 3);
  EXPECT_EQ(static_cast<__String*>(keys->getObjectAtIndex(0))->getString(), "k");
  EXPECT_EQ(static_cast<__Integer*>(keys->getObjectAtIndex(1))->getValue(), 5);

  dict->removeObjectForKey(intptr_t(5));
  byInt->release();
  second->release();
  // byInt was removed and then released, so it dies; second is still held by the dictionary, so
  // the count is 2.
  EXPECT_EQ(destroyed, 2);
  dict->removeObjectForKey("missing");
  PoolManager::drain();  // the dictionary goes and releases the rest
  // Draining destroys the autoreleased dictionary, which releases replacement and second, bringing
  // the count to 4.
  EXPECT_EQ(destroyed, 4);
}

TEST_F(BaseContainers, NestedContainersAreFoundByDynamicType) {
  __Array* array = __Array::create();
  array->addObject(__String::create("a"));
  array->addObject(__Integer::create(3));
  array->addObject(__Bool::create(false));
  array->addObject(__Double::create(2.5));
  array->addObject(__Float::create(0.5f));
  __Dictionary* inner = __Dictionary::create();
  inner->setObject(array, "list");
  Ref* asRef = inner->objectForKey("list");
  // The stored value comes back as Ref*, and dynamic_cast recovers its concrete type; the cast to
  // the wrong container yields null.
  auto* back = dynamic_cast<__Array*>(asRef);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(dynamic_cast<__Dictionary*>(asRef), nullptr);
  EXPECT_STREQ(dynamic_cast<__String*>(back->getObjectAtIndex(0))->getCString(), "a");
  EXPECT_EQ(dynamic_cast<__Integer*>(back->getObjectAtIndex(1))->getValue(), 3);
  EXPECT_FALSE(dynamic_cast<__Bool*>(back->getObjectAtIndex(2))->getValue());
  EXPECT_EQ(dynamic_cast<__Double*>(back->getObjectAtIndex(3))->getValue(), 2.5);
  EXPECT_EQ(dynamic_cast<__Float*>(back->getObjectAtIndex(4))->getValue(), 0.5f);
}

TEST_F(BaseContainers, StringReadings) {
  // Among these cases, intValue reads a leading integer and clamps text beyond the int range, so
  // "-7.9x" gives -7 and the 14-digit values give INT_MAX and INT_MIN, while doubleValue keeps the
  // full value; boolValue is false only for "", "0" and "false", and any other text, "abc"
  // included, is true.
  struct Case {
    const char* text;
    int asInt;
    double asDouble;
    bool asBool;
  } cases[] = {
      {"42", 42, 42.0, true},          {"-7.9x", -7, -7.9, true},
      {"", 0, 0.0, false},             {"0", 0, 0.0, false},
      {"false", 0, 0.0, false},        {"abc", 0, 0.0, true},
      {"99999999999999", 2147483647, 99999999999999.0, true},
      {"-99999999999999", -2147483647 - 1, -99999999999999.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    __String* s = __String::create(c.text);
    EXPECT_EQ(s->intValue(), c.asInt);
    EXPECT_DOUBLE_EQ(s->doubleValue(), c.asDouble);
    EXPECT_EQ(s->boolValue(), c.asBool);
  }
  const unsigned char bytes[] = {'a', 0, 'b'};
  // createWithData takes the byte count as given, so the embedded zero byte does not cut the
  // length short.
  EXPECT_EQ(__String::createWithData(bytes, 3)->length(), 3u);
  EXPECT_EQ(__String::createWithFormat("%s-%d", "n", 7)->getString(), "n-7");
  EXPECT_TRUE(__String::create("x")->isEqual(__String::create("x")));
  // isEqual compares types as well as values: a string never equals an integer.
  EXPECT_FALSE(__String::create("1")->isEqual(__Integer::create(1)));
}

TEST_F(BaseContainers, VectorHoldsAReferencePerElementAndPerCopy) {
  Probe* a = probe();
  Probe* b = probe();
  {
    Vector<Probe*> list;
    list.pushBack(a);
    list.pushBack(b);
    // A null pointer is not appended, so the size stays at 2.
    list.pushBack(nullptr);
    a->release();
    b->release();
    ASSERT_EQ(list.size(), 2);
    {
      Vector<Probe*> copy = list;
      EXPECT_EQ(a->getReferenceCount(), 2u);
      // The two elements of copy are appended to itself, giving four; a gains one reference per
      // slot it fills, 1 from the list, 1 from the copy, 1 from the self-append, so 3.
      copy.pushBack(copy);  // appending itself doubles the list
      EXPECT_EQ(copy.size(), 4);
      EXPECT_EQ(a->getReferenceCount(), 3u);
    }
    // Destroying the copy returns all of its references, leaving a with the list's one.
    EXPECT_EQ(a->getReferenceCount(), 1u);

    list.replace(0, a);  // the same object in its own slot stays alive
    EXPECT_EQ(destroyed, 0);
    list.insert(1, a);
    // With true, every slot holding a is erased, the replaced one and the inserted one, and their
    // references are dropped, so a dies.
    list.eraseObject(a, true);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.at(0), b);
    // at(1) is past the single remaining element, so it yields null.
    EXPECT_EQ(list.at(1), nullptr);

    Vector<Probe*> moved = std::move(list);
    // Moving hands over the references without retaining, so list is left empty and b's count
    // stays at 1.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(b->getReferenceCount(), 1u);
    Probe* c = probe();
    moved.pushBack(c);
    c->release();
    // Erasing b drops its only reference, so it dies; c is released when moved leaves scope, which
    // makes 3.
    moved.erase(0);
    EXPECT_EQ(destroyed, 2);
  }
  EXPECT_EQ(destroyed, 3);
}

TEST_F(BaseContainers, MapHoldsAReferencePerEntryAndPerCopy) {
  Probe* a = probe();
  Probe* b = probe();
  {
    Map<std::string, Probe*> map;
    map.insert("a", a);
    map.insert("b", b);
    // A null value is not inserted, so the size stays at 2.
    map.insert("none", nullptr);
    a->release();
    b->release();
    EXPECT_EQ(map.size(), 2u);
    map.insert("a", a);  // the same object again under its key
    EXPECT_EQ(a->getReferenceCount(), 1u);
    {
      Map<std::string, Probe*> copy(map);
      EXPECT_EQ(a->getReferenceCount(), 2u);
      // Replacing "b" in the copy drops only the copy's reference to b, leaving map's, while a
      // gains one and is now held under two keys of the copy.
      copy.insert("b", a);  // replacing releases the old entry of the copy only
      EXPECT_EQ(b->getReferenceCount(), 1u);
      EXPECT_EQ(copy.keys(a).size(), 2u);
    }
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(map.at("missing"), nullptr);
    // erase returns how many entries it removed; b was held only by map, so it dies, and a second
    // erase finds nothing.
    EXPECT_EQ(map.erase("b"), 1u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(map.erase("b"), 0u);
  }
  EXPECT_EQ(destroyed, 2);
}

// An object may hold a list of its own kind; dropping the root releases the whole tree.
class Tree : public Ref {
 public:
  explicit Tree(int* destroyed) : _destroyed(destroyed) {}
  ~Tree() override { ++*_destroyed; }
  Vector<Tree*> children;

 private:
  int* _destroyed;
};

// Five objects: root, two children and one grandchild under each; each is held only by its
// parent's Vector, so releasing the root destroys the whole tree.
TEST_F(BaseContainers, VectorOfOwnKindReleasesTheTree) {
  auto* root = new Tree(&destroyed);
  for (int i = 0; i < 2; ++i) {
    auto* child = new Tree(&destroyed);
    child->children.pushBack(new Tree(&destroyed));
    child->children.at(0)->release();
    root->children.pushBack(child);
    child->release();
  }
  EXPECT_EQ(destroyed, 0);
  root->release();
  EXPECT_EQ(destroyed, 5);
}

}  // namespace
