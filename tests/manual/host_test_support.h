/*
 * Starts the host's script runtime for each test, enters the realm of its global for the whole
 * test, and offers helpers that compile and run source there and read back the result. Derived
 * fixtures add their registration callbacks before calling SetUp. TearDown drains the pool, leaves
 * the realm and shuts the runtime down, then checks that the context is gone and that no named
 * roots are left.
 */
#pragma once
// Shared fixture of the host tests: a running host, script evaluation and GC helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <js/CompilationAndEvaluation.h>
#include <js/SourceText.h>

#include "engine/Ref.h"
#include "manual/ScriptingCore.h"

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core = ScriptingCore::getInstance();
    core->startScriptRuntime();
    cx = core->getContext();
    ASSERT_NE(cx, nullptr);
    ASSERT_NE(core->getGlobalObject(), nullptr);
    realm.emplace(cx, core->getGlobalObject());
  }
  void TearDown() override {
    engine2d::PoolManager::drain();  // the frame ends: autoreleased texts go
    // The realm is left while the context still exists; after shutdown, getContext is expected to
    // return null.
    realm.reset();
    core->shutdownScriptRuntime();
    EXPECT_EQ(core->getContext(), nullptr);
    EXPECT_EQ(scripthost::namedRootCount(), 0u);
  }

  // Evaluates source in the host global; the completion value lands in out.
  bool eval(const char* source, JS::MutableHandleValue out) {
    JS::CompileOptions options(cx);
    options.setFileAndLine("test", 1);
    // The text borrows source without copying it, so source must stay valid until Evaluate
    // returns.
    JS::SourceText<mozilla::Utf8Unit> text;
    return text.init(cx, source, std::strlen(source), JS::SourceOwnership::Borrowed) &&
           JS::Evaluate(cx, options, text, out);
  }
  JS::Value evalValue(const char* source) {
    JS::RootedValue v(cx);
    EXPECT_TRUE(eval(source, &v)) << source;
    return v;
  }
  int32_t evalInt(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    EXPECT_TRUE(v.isInt32()) << source;
    return v.isInt32() ? v.toInt32() : -1;
  }
  std::string evalString(const char* source) {
    JS::RootedValue v(cx, evalValue(source));
    if (!v.isString()) return "<not a string>";
    JS::RootedString s(cx, v.toString());
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
    return chars ? chars.get() : "";
  }
  void fullGC() { JS_GC(cx, JS::GCReason::API); }

  ScriptingCore* core = nullptr;
  JSContext* cx = nullptr;
  mozilla::Maybe<JSAutoRealm> realm;
};
