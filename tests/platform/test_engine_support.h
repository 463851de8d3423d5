#pragma once
// Shared pieces of the engine tests: a script host that records what the engine tells it, and a
// helper that returns the director to its idle state.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Director.h"
#include "engine/EventDispatcher.h"
#include "engine/Node.h"
#include "engine/Ref.h"
#include "engine/Scheduler.h"
#include "engine/ScriptEngine.h"

namespace enginetest {

struct RecordedEvent {
  int type;
  void* native;
  int action;
  bool operator==(const RecordedEvent& o) const { return type == o.type && native == o.native && action == o.action; }
};

class RecordingHost : public engine2d::ScriptEngineProtocol {
 public:
  explicit RecordingHost(bool* destroyed = nullptr) : _destroyed(destroyed) {}
  ~RecordingHost() override {
    if (_destroyed) *_destroyed = true;
  }
  int getEngineKind() override { return 2; }
  void unbindNativeObject(engine2d::Ref* native) override { unbound.push_back(native); }
  int dispatchScriptEvent(engine2d::EngineScriptEvent* event) override {
    if (!event) return 0;
    if (event->type == engine2d::kScriptEventNode || event->type == engine2d::kScriptEventComponent) {
      auto* data = static_cast<engine2d::NativeEventData*>(event->data);
      events.push_back({event->type, data->nativeObject, *data->action});
      for (auto& [native, action] : handled)
        if (native == data->nativeObject && action == *data->action) return 1;
      return 0;
    }
    events.push_back({event->type, nullptr, -1});
    return 0;
  }
  void setEngineFlag(bool value) override { flag = value; }
  bool getEngineFlag() override { return flag; }

  std::vector<RecordedEvent> events;
  std::vector<engine2d::Ref*> unbound;
  // (native, action) pairs this host answers 1 for, as a host whose script handler ran.
  std::vector<std::pair<void*, int>> handled;
  bool flag = false;

 private:
  bool* _destroyed;
};

// Ends the director (scenes, schedules, listeners, window) and drains the pool.
inline void resetDirector() {
  auto* director = engine2d::Director::getInstance();
  director->end();
  director->mainLoop();
  engine2d::PoolManager::drain();
}

// A test with a recording host installed as the script engine, and the director reset after.
class RecordingHostTest : public testing::Test {
 protected:
  void SetUp() override {
    host = new RecordingHost();
    engine2d::ScriptEngineManager::getInstance()->setScriptEngine(host);
  }
  void TearDown() override {
    resetDirector();
    engine2d::ScriptEngineManager::destroyInstance();
  }
  RecordingHost* host = nullptr;
};

}  // namespace enginetest
