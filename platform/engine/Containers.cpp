/*
 * Provides reference-counted boxes for strings and numbers, an ordered array and a dictionary.
 * Each `create` returns an autoreleased object. The array keeps retained pointers in a vector. The
 * dictionary keeps its entries in a list, so it walks them in insertion order, and two hash maps
 * (one for string keys, one for integer keys) point into that list for lookup. Every removal takes
 * the object out of its container before releasing it.
 */
#include "engine/Containers.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace engine2d {

__String* __String::create(const std::string& text) { return makeAutoreleased<__String>(text); }

__String* __String::createWithData(const unsigned char* bytes, std::size_t length) {
  std::string text;
  // A null pointer or a zero length gives an empty string.
  if (bytes && length) text.assign(reinterpret_cast<const char*>(bytes), length);
  return makeAutoreleased<__String>(std::move(text));
}

__String* __String::createWithFormat(const char* format, ...) {
  std::string text;
  if (format) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The first call only measures, and it uses up `args`, so the copy feeds the second call. For
    // example, `"%d"` with 42 gives `needed` 2: the buffer is sized 3 for the terminator, then cut
    // back to 2. A zero or negative result leaves the text empty.
    int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed > 0) {
      text.resize(static_cast<std::size_t>(needed) + 1);
      std::vsnprintf(&text[0], text.size(), format, again);
      text.resize(static_cast<std::size_t>(needed));
    }
    va_end(again);
  }
  return makeAutoreleased<__String>(std::move(text));
}

int __String::intValue() const {
  // `strtol` reads the leading digits and returns 0 when there are none. Values outside `int` are
  // clamped, so "3000000000" gives `INT_MAX`.
  long value = std::strtol(_string.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double __String::doubleValue() const { return std::strtod(_string.c_str(), nullptr); }

// The comparison is exact: "False" or " 0" count as true.
bool __String::boolValue() const { return !(_string.empty() || _string == "0" || _string == "false"); }

bool __String::isEqual(const Ref* other) const {
  // Only another `__String` with the same text is equal; a different box type gives false.
  auto text = dynamic_cast<const __String*>(other);
  return text && text->_string == _string;
}

__Integer* __Integer::create(int value) { return makeAutoreleased<__Integer>(value); }
__Float* __Float::create(float value) { return makeAutoreleased<__Float>(value); }
__Double* __Double::create(double value) { return makeAutoreleased<__Double>(value); }
__Bool* __Bool::create(bool value) { return makeAutoreleased<__Bool>(value); }

// ---- __Array ----

__Array* __Array::create() { return makeAutoreleased<__Array>(); }

__Array* __Array::createWithCapacity(ssize_t capacity) {
  __Array* array = create();
  if (capacity > 0) array->_objects.reserve(static_cast<std::size_t>(capacity));
  return array;
}

__Array::~__Array() { removeAllObjects(); }

Ref* __Array::getObjectAtIndex(ssize_t index) const {
  // Out-of-range indexes, negative ones included, give null.
  if (index < 0 || index >= count()) return nullptr;
  return _objects[static_cast<std::size_t>(index)];
}

ssize_t __Array::getIndexOfObject(const Ref* object) const {
  for (std::size_t i = 0; i < _objects.size(); ++i)
    if (_objects[i] == object) return static_cast<ssize_t>(i);
  return -1;
}

void __Array::addObject(Ref* object) {
  if (!object) return;
  object->retain();
  _objects.push_back(object);
}

// A negative index inserts at the front. For example, with count 3, index -2 puts the object first
// and index 7 appends it.
void __Array::insertObject(Ref* object, ssize_t index) {
  if (!object) return;
  object->retain();
  if (index < 0) index = 0;
  if (index >= count())
    _objects.push_back(object);
  else
    _objects.insert(_objects.begin() + index, object);
}

void __Array::removeObject(Ref* object, bool releaseObject) {
  // An object not stored gives -1, which `removeObjectAtIndex` ignores.
  removeObjectAtIndex(getIndexOfObject(object), releaseObject);
}

void __Array::removeObjectAtIndex(ssize_t index, bool releaseObject) {
  if (index < 0 || index >= count()) return;
  Ref* object = _objects[static_cast<std::size_t>(index)];
  // Out of the list before the release: a destructor run by it may look at this array.
  _objects.erase(_objects.begin() + index);
  if (releaseObject) object->release();
}

// On an empty array the index is -1, so nothing happens.
void __Array::removeLastObject(bool releaseObject) { removeObjectAtIndex(count() - 1, releaseObject); }

void __Array::removeAllObjects() {
  std::vector<Ref*> leaving;
  // The array is already empty when the releases run, so code run when an object is destroyed sees
  // no stale entries.
  leaving.swap(_objects);
  for (Ref* object : leaving) object->release();
}

// ---- __Dictionary ----

__Dictionary* __Dictionary::create() { return makeAutoreleased<__Dictionary>(); }

__Dictionary::~__Dictionary() { removeAllObjects(); }

void __Dictionary::store(Ref* object, Slot slot) {
  // Retain first: the new object may be the one already stored.
  object->retain();
  // Storing the same object again raises its count from 1 to 2, then the release brings it back to
  // 1.
  Ref* old = slot->_object;
  slot->_object = object;
  if (old) old->release();
}

void __Dictionary::setObject(Ref* object, const std::string& key) {
  if (!object) return;
  auto found = _byString.find(key);
  // An existing key keeps its place in the walk order; only the object changes.
  if (found != _byString.end()) return store(object, found->second);
  DictElement element;
  element._strKey = key;
  element._hasStrKey = true;
  // List iterators stay valid when other entries are inserted or erased, so the two maps can hold
  // them.
  Slot slot = _elements.insert(_elements.end(), element);
  _byString.emplace(key, slot);
  store(object, slot);
}

void __Dictionary::setObject(Ref* object, intptr_t key) {
  if (!object) return;
  auto found = _byInt.find(key);
  if (found != _byInt.end()) return store(object, found->second);
  DictElement element;
  element._intKey = key;
  Slot slot = _elements.insert(_elements.end(), element);
  _byInt.emplace(key, slot);
  store(object, slot);
}

Ref* __Dictionary::objectForKey(const std::string& key) const {
  auto found = _byString.find(key);
  return found == _byString.end() ? nullptr : found->second->_object;
}

Ref* __Dictionary::objectForKey(intptr_t key) const {
  auto found = _byInt.find(key);
  return found == _byInt.end() ? nullptr : found->second->_object;
}

void __Dictionary::erase(Slot slot) {
  Ref* object = slot->_object;
  // String and integer keys live in separate maps, so "1" and 1 are distinct entries.
  if (slot->_hasStrKey)
    _byString.erase(slot->_strKey);
  else
    _byInt.erase(slot->_intKey);
  _elements.erase(slot);
  // Released only after the entry is out of the list and its map.
  object->release();
}

void __Dictionary::removeObjectForKey(const std::string& key) {
  auto found = _byString.find(key);
  if (found != _byString.end()) erase(found->second);
}

void __Dictionary::removeObjectForKey(intptr_t key) {
  auto found = _byInt.find(key);
  if (found != _byInt.end()) erase(found->second);
}

void __Dictionary::removeAllObjects() {
  std::list<DictElement> leaving;
  // All indexes are emptied before any release, so a destructor that looks at this dictionary
  // finds it empty.
  leaving.swap(_elements);
  _byString.clear();
  _byInt.clear();
  for (const DictElement& element : leaving) element._object->release();
}

__Array* __Dictionary::allKeys() const {
  __Array* keys = __Array::createWithCapacity(static_cast<ssize_t>(_elements.size()));
  for (const DictElement& element : _elements) {
    if (element._hasStrKey)
      keys->addObject(__String::create(element._strKey));
    else
      keys->addObject(__Integer::create(static_cast<int>(element._intKey)));
  }
  return keys;
}

}  // namespace engine2d
