#pragma once
// Reference-counted base of every engine object.
#include <atomic>
#include <cstddef>

namespace engine2d {

class Ref;
// Called from ~Ref so the script host can drop the script object tied to a dying native.
using RefDestroyHook = void (*)(Ref*);
void setRefDestroyHook(RefDestroyHook hook);

// The count may be changed from any thread: worker threads (HTTP, sockets, image loading) take
// and drop references to objects the engine thread holds too. The pool is the engine thread's.
class Ref {
 public:
  virtual ~Ref();

  void retain();
  void release();       // deletes the object when the count reaches 0
  Ref* autorelease();   // released when the current pool drains (end of frame)
  unsigned int getReferenceCount() const { return _referenceCount.load(std::memory_order_relaxed); }

 protected:
  Ref();
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

 private:
  std::atomic<unsigned int> _referenceCount;
};

// Holds one reference for a scope, across calls that may drop the last other one (stopping
// actions, removing children, running callbacks), so the object is freed, if at all, only when
// the scope ends. An object already being destroyed (count 0) is left alone.
class KeepAlive {
 public:
  explicit KeepAlive(Ref* object) : _object(object && object->getReferenceCount() > 0 ? object : nullptr) {
    if (_object) _object->retain();
  }
  ~KeepAlive() {
    if (_object) _object->release();
  }
  KeepAlive(const KeepAlive&) = delete;
  KeepAlive& operator=(const KeepAlive&) = delete;

 private:
  Ref* _object;
};

// Objects handed to autorelease() are released once per entry when the pool drains. The director
// drains it at the end of every frame; tests drain it by hand.
class PoolManager {
 public:
  static void addObject(Ref* object);
  static void drain();
  static bool isInPool(const Ref* object);
  static std::size_t size();
};

// Convenience used by create() factories: new T, autoreleased, or null.
template <typename T, typename... Args>
T* makeAutoreleased(Args&&... args) {
  T* object = new T(static_cast<Args&&>(args)...);
  object->autorelease();
  return object;
}

}  // namespace engine2d
