#pragma once
// Map from keys to engine objects that holds one reference to each stored object (also for every
// copy of the map). Null objects are never stored.
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Ref.h"

namespace engine2d {

template <class K, class V>
class Map {
  using Table = std::unordered_map<K, V>;

 public:
  using iterator = typename Table::iterator;
  using const_iterator = typename Table::const_iterator;

  Map() = default;
  Map(const Map& other) : _data(other._data) {
    for (auto& entry : _data) entry.second->retain();
  }
  Map(Map&& other) noexcept : _data(std::move(other._data)) { other._data.clear(); }
  // Checked here rather than at class scope, so a class may hold a Map of its own kind.
  ~Map() {
    static_assert(std::is_pointer<V>::value && std::is_convertible<V, const Ref*>::value,
                  "Map holds pointers to Ref-derived objects");
    clear();
  }

  Map& operator=(const Map& other) {
    if (this != &other) {
      Map copy(other);
      _data.swap(copy._data);
    }
    return *this;
  }
  Map& operator=(Map&& other) noexcept {
    if (this != &other) {
      Map taken(std::move(other));
      _data.swap(taken._data);
    }
    return *this;
  }

  std::size_t size() const { return _data.size(); }
  bool empty() const { return _data.empty(); }

  std::vector<K> keys() const {
    std::vector<K> result;
    result.reserve(_data.size());
    for (const auto& entry : _data) result.push_back(entry.first);
    return result;
  }
  std::vector<K> keys(V object) const {
    std::vector<K> result;
    for (const auto& entry : _data)
      if (entry.second == object) result.push_back(entry.first);
    return result;
  }

  // Stores the object under the key, releasing an object stored there before.
  void insert(const K& key, V object) {
    if (!object) return;
    object->retain();  // before any release: it may be the object already stored
    auto found = _data.find(key);
    if (found == _data.end()) {
      _data.emplace(key, object);
    } else {
      V old = found->second;
      found->second = object;
      old->release();
    }
  }

  // Null when the key is absent.
  V at(const K& key) const {
    auto found = _data.find(key);
    return found == _data.end() ? nullptr : found->second;
  }
  iterator find(const K& key) { return _data.find(key); }
  const_iterator find(const K& key) const { return _data.find(key); }

  iterator erase(const_iterator position) {
    V object = position->second;
    auto next = _data.erase(position);
    object->release();
    return next;
  }
  std::size_t erase(const K& key) {
    auto found = _data.find(key);
    if (found == _data.end()) return 0;
    erase(const_iterator(found));
    return 1;
  }
  void clear() {
    Table leaving;
    leaving.swap(_data);
    for (auto& entry : leaving) entry.second->release();
  }

  iterator begin() { return _data.begin(); }
  iterator end() { return _data.end(); }
  const_iterator begin() const { return _data.begin(); }
  const_iterator end() const { return _data.end(); }

 private:
  Table _data;
};

}  // namespace engine2d
