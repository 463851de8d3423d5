#pragma once
// The lookup tables of the physics bindings' bookkeeping (handle to script object, handle to script
// number): open addressing over one array of key and value pairs, probed in a line from a
// multiplicative hash. A collision callback looks handles up several times for every contact of
// every step; in a table of chained nodes each of those lookups is a division and two or three
// cache misses (the bucket, then nodes spread over the heap), here one slot read, usually in a
// line already cached. Keys are pointers or numbers, never 0 (the empty slot); values are plain
// data that the table copies when it grows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

namespace cpjsb {

template <class K, class V>
class FlatMap {
  static_assert(std::is_trivially_copyable<K>::value && std::is_trivially_copyable<V>::value, "slots are copied as bytes");

 public:
  FlatMap() = default;
  ~FlatMap() { clear(); }
  FlatMap(const FlatMap&) = delete;
  FlatMap& operator=(const FlatMap&) = delete;

  std::size_t size() const { return _size; }
  bool empty() const { return _size == 0; }

  V* find(K key) const {
    if (!_slots || !key) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & _mask) {
      Slot& s = _slots[i];
      if (s.key == key) return &s.value;
      if (!s.key) return nullptr;
    }
  }

  // The value of the key, made from `value` when the key is new; second: whether it was new.
  struct Placed {
    V* value;
    bool added;
  };
  Placed insert(K key, const V& value) {
    if (V* v = find(key)) return {v, false};
    if ((_size + 1) * 2 > capacity()) grow();
    Slot* s = place(key, value);
    ++_size;
    return {&s->value, true};
  }

  bool erase(K key) {
    if (!_slots || !key) return false;
    std::size_t i = home(key);
    for (;; i = (i + 1) & _mask) {
      if (_slots[i].key == key) break;
      if (!_slots[i].key) return false;
    }
    // Backward shift: each later slot of the run whose home lies at or before the hole moves into
    // it, so no lookup meets an empty slot before its key.
    for (std::size_t j = (i + 1) & _mask; _slots[j].key; j = (j + 1) & _mask) {
      const std::size_t h = home(_slots[j].key);
      const bool between = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (!between) {
        _slots[i] = _slots[j];
        i = j;
      }
    }
    _slots[i].key = K{};
    --_size;
    return true;
  }

  // f(key, value&) for every entry; the table must not change meanwhile.
  template <class F>
  void forEach(F f) const {
    for (std::size_t i = 0; _slots && i <= _mask; ++i)
      if (_slots[i].key) f(_slots[i].key, _slots[i].value);
  }

  // Removes the entries for which pred(key, value&) is true; pred sees every entry once.
  template <class Pred>
  void eraseIf(Pred pred) {
    if (!_slots) return;
    Slot* old = _slots;
    const std::size_t oldCapacity = capacity();
    bool any = false;
    for (std::size_t i = 0; i < oldCapacity; ++i)
      if (old[i].key && pred(old[i].key, old[i].value)) {
        old[i].key = K{};
        any = true;
      }
    if (!any) return;
    // Emptied slots would cut the runs behind them: the survivors are placed again.
    _slots = allocate(oldCapacity);
    _size = 0;
    for (std::size_t i = 0; i < oldCapacity; ++i)
      if (old[i].key) {
        place(old[i].key, old[i].value);
        ++_size;
      }
    std::free(old);
  }

  void clear() {
    std::free(_slots);
    _slots = nullptr;
    _mask = 0;
    _shift = 64;
    _size = 0;
  }

 private:
  struct Slot {
    K key;
    V value;
  };

  std::size_t capacity() const { return _slots ? _mask + 1 : 0; }
  std::size_t home(K key) const {
    std::uint64_t bits;
    if constexpr (std::is_pointer<K>::value) bits = reinterpret_cast<std::uintptr_t>(key);
    else bits = static_cast<std::uint64_t>(key);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> _shift);
  }
  static Slot* allocate(std::size_t count) {
    // Running out of memory in the bookkeeping ends the process, as the tables always have.
    void* p = std::calloc(count, sizeof(Slot));
    if (!p) std::exit(-1);
    return static_cast<Slot*>(p);
  }
  Slot* place(K key, const V& value) {
    std::size_t i = home(key);
    while (_slots[i].key) i = (i + 1) & _mask;
    _slots[i].key = key;
    _slots[i].value = value;
    return &_slots[i];
  }
  void grow() {
    Slot* old = _slots;
    const std::size_t oldCapacity = capacity();
    const std::size_t next = oldCapacity ? oldCapacity * 2 : 16;
    _slots = allocate(next);
    _mask = next - 1;
    _shift = 64;
    for (std::size_t c = next; c > 1; c >>= 1) --_shift;
    for (std::size_t i = 0; i < oldCapacity; ++i)
      if (old[i].key) place(old[i].key, old[i].value);
    std::free(old);
  }

  Slot* _slots = nullptr;
  std::size_t _mask = 0;
  unsigned _shift = 64;
  std::size_t _size = 0;
};

}  // namespace cpjsb
