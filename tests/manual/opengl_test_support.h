#pragma once
// Fixture of the `gl` tests: a running host with the GL namespace registered, and the text of
// the last script error.
#include <string>

#include <js/Exception.h>  // JS::StealPendingExceptionStack

#include "manual/host_test_support.h"
#include "manual/opengl/jsb_opengl_manual.h"

class GLHostTest : public HostTest {
 protected:
  void SetUp() override {
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_opengl_manual);
    HostTest::SetUp();
  }

  bool evalBool(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    EXPECT_TRUE(v.isBoolean()) << source;
    return v.isBoolean() && v.toBoolean();
  }

  // Runs source that is expected to throw; the thrown error's message, or "<no error>".
  std::string errorOf(const char* source) {
    JS::RootedValue v(cx);
    if (eval(source, &v)) return "<no error>";
    JS::RootedValue exception(cx);
    if (!JS_GetPendingException(cx, &exception)) return "<no exception>";
    JS_ClearPendingException(cx);
    if (!exception.isObject()) return "<not an object>";
    JS::RootedObject error(cx, &exception.toObject());
    JS::RootedValue message(cx);
    if (!JS_GetProperty(cx, error, "message", &message) || !message.isString()) return "<no message>";
    JS::RootedString s(cx, message.toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
    return chars ? chars.get() : "";
  }
};
