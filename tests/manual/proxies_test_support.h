#pragma once
// Fixture of the proxy and binding tests: a running host with the core `cc` classes registered,
// the engine reporting dying natives to it, and a weak observer of one script object.
#include <js/GCAPI.h>  // JS_AddWeakPointerZonesCallback

#include "bindings/jsb_engine2d_core.h"
#include "engine/Ref.h"
#include "engine/ScriptEngine.h"
#include "manual/host_test_support.h"
#include "manual/js_proxies.h"

class BoundHostTest : public HostTest {
 protected:
  void SetUp() override {
    // Installed once for the whole process: removing it would delete the host singleton.
    engine2d::ScriptEngineManager::getInstance()->setScriptEngine(ScriptingCore::getInstance());
    ScriptingCore::getInstance()->addRegistrationCallback(register_all_engine2d);
    HostTest::SetUp();
  }
  void TearDown() override {
    engine2d::PoolManager::drain();
    HostTest::TearDown();
    const ProxyTableStats stats = proxyTableStats();
    EXPECT_FALSE(stats.nativeTableAllocated);
    EXPECT_FALSE(stats.scriptTableAllocated);
    EXPECT_TRUE(jsb_type_map().empty());
  }

  // Sets a global property for the scripts of a test.
  void setGlobal(const char* name, JS::HandleValue value) {
    JS::RootedObject global(cx, core->getGlobalObject());
    ASSERT_TRUE(JS_SetProperty(cx, global, name, value));
  }
  void setGlobal(const char* name, JSObject* obj) {
    JS::RootedValue v(cx, obj ? JS::ObjectValue(*obj) : JS::NullValue());
    setGlobal(name, v);
  }
  bool evalBool(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    EXPECT_TRUE(v.isBoolean()) << source;
    return v.isBoolean() && v.toBoolean();
  }
  void shrinkingGC() {
    JS::PrepareForFullGC(cx);
    JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
  }
};

// Follows one object through GCs without keeping it alive; null once it is collected.
class WeakObserver {
 public:
  WeakObserver(JSContext* cx, JSObject* obj) : _cx(cx), _obj(obj) {
    JS_AddWeakPointerZonesCallback(cx, &update, this);
  }
  ~WeakObserver() { JS_RemoveWeakPointerZonesCallback(_cx, &update); }
  JSObject* get() const { return _obj.unbarrieredGet(); }

 private:
  static void update(JSTracer* trc, void* data) {
    JS_UpdateWeakPointerAfterGC(trc, &static_cast<WeakObserver*>(data)->_obj);
  }
  JSContext* _cx;
  JS::Heap<JSObject*> _obj;
};
