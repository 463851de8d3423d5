#pragma once
// The engine's reference-counted boxes and containers. Containers hold one reference to each
// object they store and drop it when the object leaves them or the container dies.
#include <sys/types.h>  // ssize_t

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Ref.h"

namespace engine2d {

class __String : public Ref {
 public:
  static __String* create(const std::string& text);
  static __String* createWithData(const unsigned char* bytes, std::size_t length);
  static __String* createWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

  const char* getCString() const { return _string.c_str(); }
  const std::string& getString() const { return _string; }
  std::size_t length() const { return _string.size(); }
  // Leading number of the text, 0 when there is none (out-of-range values saturate).
  int intValue() const;
  double doubleValue() const;
  float floatValue() const { return static_cast<float>(doubleValue()); }
  // False for "", "0" and "false"; true otherwise.
  bool boolValue() const;
  int compare(const char* text) const { return _string.compare(text ? text : ""); }
  bool isEqual(const Ref* other) const;

  explicit __String(std::string text) : _string(std::move(text)) {}

 private:
  std::string _string;
};

class __Integer : public Ref {
 public:
  static __Integer* create(int value);
  explicit __Integer(int value) : _value(value) {}
  int getValue() const { return _value; }

 private:
  int _value;
};

class __Float : public Ref {
 public:
  static __Float* create(float value);
  explicit __Float(float value) : _value(value) {}
  float getValue() const { return _value; }

 private:
  float _value;
};

class __Double : public Ref {
 public:
  static __Double* create(double value);
  explicit __Double(double value) : _value(value) {}
  double getValue() const { return _value; }

 private:
  double _value;
};

class __Bool : public Ref {
 public:
  static __Bool* create(bool value);
  explicit __Bool(bool value) : _value(value) {}
  bool getValue() const { return _value; }

 private:
  bool _value;
};

// Ordered list of objects. Null objects are never stored, so every slot holds an object.
class __Array : public Ref {
 public:
  static __Array* create();
  static __Array* createWithCapacity(ssize_t capacity);

  __Array() = default;
  ~__Array() override;

  ssize_t count() const { return static_cast<ssize_t>(_objects.size()); }
  ssize_t capacity() const { return static_cast<ssize_t>(_objects.capacity()); }
  // Null for an index out of range.
  Ref* getObjectAtIndex(ssize_t index) const;
  Ref* getLastObject() const { return _objects.empty() ? nullptr : _objects.back(); }
  // -1 when the object is not stored.
  ssize_t getIndexOfObject(const Ref* object) const;
  bool containsObject(const Ref* object) const { return getIndexOfObject(object) >= 0; }

  void addObject(Ref* object);
  void insertObject(Ref* object, ssize_t index);  // index past the end appends
  // Removes the first occurrence; releases it unless `releaseObject` is false (the caller then
  // owns the reference the array held).
  void removeObject(Ref* object, bool releaseObject = true);
  void removeObjectAtIndex(ssize_t index, bool releaseObject = true);
  void removeLastObject(bool releaseObject = true);
  void removeAllObjects();

  using const_iterator = std::vector<Ref*>::const_iterator;
  const_iterator begin() const { return _objects.begin(); }
  const_iterator end() const { return _objects.end(); }

 private:
  std::vector<Ref*> _objects;
};

class __Dictionary;

// One entry of a dictionary: a string key (empty for integer-keyed entries) or an integer key.
class DictElement {
 public:
  const std::string& getStrKey() const { return _strKey; }
  intptr_t getIntKey() const { return _intKey; }
  bool hasStrKey() const { return _hasStrKey; }
  Ref* getObject() const { return _object; }

 private:
  friend class __Dictionary;
  std::string _strKey;
  intptr_t _intKey = 0;
  bool _hasStrKey = false;
  Ref* _object = nullptr;
};

// Objects under string or integer keys, walked in insertion order. Storing under a key that is
// already present replaces (and releases) the old object in place.
class __Dictionary : public Ref {
 public:
  static __Dictionary* create();

  __Dictionary() = default;
  ~__Dictionary() override;

  unsigned int count() const { return static_cast<unsigned int>(_elements.size()); }

  void setObject(Ref* object, const std::string& key);
  void setObject(Ref* object, intptr_t key);
  Ref* objectForKey(const std::string& key) const;
  Ref* objectForKey(intptr_t key) const;
  void removeObjectForKey(const std::string& key);
  void removeObjectForKey(intptr_t key);
  void removeAllObjects();
  // Keys in insertion order: __String for string keys, __Integer for integer keys. Autoreleased.
  __Array* allKeys() const;

  using const_iterator = std::list<DictElement>::const_iterator;
  const_iterator begin() const { return _elements.begin(); }
  const_iterator end() const { return _elements.end(); }

 private:
  using Slot = std::list<DictElement>::iterator;
  void store(Ref* object, Slot slot);
  void erase(Slot slot);

  std::list<DictElement> _elements;
  std::unordered_map<std::string, Slot> _byString;
  std::unordered_map<intptr_t, Slot> _byInt;
};

}  // namespace engine2d
