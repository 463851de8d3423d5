#pragma once
// A running host with the card script classes registered; scripts evaluated against it.
#include <string>

#include "Classes/guandan/JSBUtil4GuanDan.h"
#include "Classes/services/KWutil.h"
#include "manual/host_test_support.h"

class CardScriptTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    JS::RootedObject global(cx, core->getGlobalObject());
    jsb_register_KWutil(cx, global);
    jsb_register_JSBUtil4GuanDan(cx, global);
    ASSERT_FALSE(JS_IsExceptionPending(cx));
  }

  // JSON text of the completion value, or "throws: <message>" when the script raises.
  std::string run(const std::string& source) {
    const std::string wrapped = "(function(){ try { return JSON.stringify((function(){ return " + source +
                                "; })()); } catch (e) { return 'throws: ' + (e && e.message !== undefined ? "
                                "e.message : String(e)); } })()";
    return evalString(wrapped.c_str());
  }
};
