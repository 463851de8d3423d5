#pragma once
// Script evaluation for the runtime tests that run the real host.
#include <string>

#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/PropertyAndElement.h>
#include <js/SourceText.h>

#include "manual/ScriptingCore.h"

// Evaluates in the host global; the thrown message or the completion value as text.
inline std::string evalInHost(const std::string& source) {
  JSContext* cx = ScriptingCore::getInstance()->getContext();
  JS::RootedObject global(cx, ScriptingCore::getInstance()->getGlobalObject());
  JSAutoRealm realm(cx, global);
  JS::CompileOptions options(cx);
  JS::SourceText<mozilla::Utf8Unit> text;
  JS::RootedValue result(cx);
  if (!text.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed) ||
      !JS::Evaluate(cx, options, text, &result)) {
    JS::RootedValue error(cx);
    JS_GetPendingException(cx, &error);
    JS_ClearPendingException(cx);
    result = error;
    if (error.isObject()) {
      JS::RootedObject errorObject(cx, &error.toObject());
      JS_GetProperty(cx, errorObject, "message", &result);
    }
  }
  JS::RootedString string(cx, JS::ToString(cx, result));
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, string);
  return chars ? chars.get() : "";
}
