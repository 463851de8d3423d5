#pragma once
// Ordered list of engine objects that holds one reference to each element (also for every copy of
// the list). Null elements are never stored.
#include <sys/types.h>  // ssize_t

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Ref.h"

namespace engine2d {

template <class T>
class Vector {
 public:
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  Vector() = default;
  explicit Vector(ssize_t capacity) { reserve(capacity); }
  Vector(std::initializer_list<T> list) {
    for (T object : list) pushBack(object);
  }
  Vector(const Vector& other) : _data(other._data) { retainAll(); }
  Vector(Vector&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
  // Checked here rather than at class scope, so a class may hold a Vector of its own kind.
  ~Vector() {
    static_assert(std::is_pointer<T>::value && std::is_convertible<T, const Ref*>::value,
                  "Vector holds pointers to Ref-derived objects");
    clear();
  }

  Vector& operator=(const Vector& other) {
    if (this != &other) {
      Vector copy(other);
      swap(copy);
    }
    return *this;
  }
  Vector& operator=(Vector&& other) noexcept {
    if (this != &other) {
      Vector taken(std::move(other));
      swap(taken);
    }
    return *this;
  }

  void reserve(ssize_t capacity) {
    if (capacity > 0) _data.reserve(static_cast<std::size_t>(capacity));
  }
  ssize_t capacity() const { return static_cast<ssize_t>(_data.capacity()); }
  ssize_t size() const { return static_cast<ssize_t>(_data.size()); }
  bool empty() const { return _data.empty(); }

  // -1 when the object is not held.
  ssize_t getIndex(T object) const {
    auto it = std::find(_data.begin(), _data.end(), object);
    return it == _data.end() ? -1 : static_cast<ssize_t>(it - _data.begin());
  }
  const_iterator find(T object) const { return std::find(_data.begin(), _data.end(), object); }
  iterator find(T object) { return std::find(_data.begin(), _data.end(), object); }
  bool contains(T object) const { return find(object) != _data.end(); }

  // Null for an index out of range.
  T at(ssize_t index) const {
    return index >= 0 && index < size() ? _data[static_cast<std::size_t>(index)] : nullptr;
  }
  T front() const { return _data.empty() ? nullptr : _data.front(); }
  T back() const { return _data.empty() ? nullptr : _data.back(); }

  bool equals(const Vector& other) const { return _data == other._data; }

  void pushBack(T object) {
    if (!object) return;
    object->retain();
    _data.push_back(object);
  }
  void pushBack(const Vector& other) {
    // Copy first: `other` may be this vector.
    std::vector<T> added = other._data;
    for (T object : added) pushBack(object);
  }
  void insert(ssize_t index, T object) {
    if (!object) return;
    object->retain();
    if (index < 0) index = 0;
    if (index >= size())
      _data.push_back(object);
    else
      _data.insert(_data.begin() + index, object);
  }
  void popBack() {
    if (_data.empty()) return;
    T last = _data.back();
    _data.pop_back();
    last->release();
  }
  // Removes the first occurrence (or every one) of the object.
  void eraseObject(T object, bool removeAll = false) {
    for (auto it = _data.begin(); it != _data.end();) {
      if (*it == object) {
        it = _data.erase(it);
        object->release();
        if (!removeAll) return;
      } else {
        ++it;
      }
    }
  }
  iterator erase(iterator position) {
    T object = *position;
    auto next = _data.erase(position);
    object->release();
    return next;
  }
  void erase(ssize_t index) {
    if (index >= 0 && index < size()) erase(_data.begin() + index);
  }
  void replace(ssize_t index, T object) {
    if (!object || index < 0 || index >= size()) return;
    object->retain();  // before the release: it may be the element being replaced
    T old = _data[static_cast<std::size_t>(index)];
    _data[static_cast<std::size_t>(index)] = object;
    old->release();
  }
  void clear() {
    std::vector<T> leaving;
    leaving.swap(_data);
    for (T object : leaving) object->release();
  }
  void swap(Vector& other) noexcept { _data.swap(other._data); }
  void reverse() { std::reverse(_data.begin(), _data.end()); }
  void shrinkToFit() { _data.shrink_to_fit(); }

  iterator begin() { return _data.begin(); }
  iterator end() { return _data.end(); }
  const_iterator begin() const { return _data.begin(); }
  const_iterator end() const { return _data.end(); }

 private:
  void retainAll() {
    for (T object : _data) object->retain();
  }

  std::vector<T> _data;
};

}  // namespace engine2d
