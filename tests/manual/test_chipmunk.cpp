// `cp` from scripts: handle identity across GC, a falling body, refused handles, class tree.
#include <string>

#include "manual/chipmunk/js_bindings_chipmunk_manual.h"
#include "manual/host_test_support.h"

namespace {

class ChipmunkTest : public HostTest {
 protected:
  void SetUp() override {
    ScriptingCore::getInstance()->addRegistrationCallback(jsb_register_chipmunk_manual);
    HostTest::SetUp();
  }
  void shrinkingGC() { JS::PrepareForFullGC(cx); JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API); }
  std::string error(const char* source) {
    JS::RootedValue v(cx);
    if (eval(source, &v)) return "<no error>";
    JS::RootedValue exn(cx);
    if (!JS_GetPendingException(cx, &exn)) return "<uncatchable>";
    JS_ClearPendingException(cx);
    JS::RootedString s(cx, JS::ToString(cx, exn));
    JS::UniqueChars chars = s ? JS_EncodeStringToUTF8(cx, s) : nullptr;
    return chars ? chars.get() : "";
  }
};

TEST_F(ChipmunkTest, WrappedHandleKeepsItsObjectThenRewrapsAfterCollection) {
  evalValue("var space = new cp.Space(); var body = new cp.Body(1, 1); space.addBody(body);"
            "var b = new cp.Base(body.getHandle()); b.mark = 7;");
  // The body is reached through the table; one script object per handle, moves followed.
  shrinkingGC();
  EXPECT_EQ(evalInt("b.getHandle() === body.getHandle() ? 1 : 0"), 1);
  EXPECT_EQ(evalInt("body.getPos().x === 0 ? 1 : 0"), 1);
  JS::RootedValue bodyValue(cx, evalValue("body"));
  void* handle = nullptr;
  ASSERT_TRUE(jsval_to_c_class(cx, bodyValue, &handle));
  JS::RootedObject proto(cx);
  JS::RootedValue again(cx, c_class_to_jsval(cx, handle, proto, nullptr, "cpBody"));
  EXPECT_EQ(again.toObjectOrNull(), bodyValue.toObjectOrNull());

  // A wrapper made on demand is not kept: after collection the handle gets a new object.
  evalValue("var sid = cp.spaceNew();");
  void* spaceHandle = jsb_handle_for_id(static_cast<uint32_t>(evalInt("sid")), CpKind::Space);
  ASSERT_NE(spaceHandle, nullptr);
  JS::RootedObject spaceProto(cx, &evalValue("cp.Space.prototype").toObject());
  JS::RootedValue wrapped(cx, c_class_to_jsval(cx, spaceHandle, spaceProto, JS::GetClass(&bodyValue.toObject()), "cpSpace"));
  ASSERT_TRUE(wrapped.isObject());
  const std::size_t before = jsb_handle_table_size();
  JSB_HandleRecord* record = nullptr;
  ASSERT_TRUE(jsval_to_c_class(cx, wrapped, &handle, &record));
  EXPECT_EQ(handle, spaceHandle);
  EXPECT_EQ(record->flags, 1);
  wrapped.setUndefined();
  fullGC();
  shrinkingGC();
  EXPECT_EQ(jsb_handle_table_size(), before - 1);
  EXPECT_EQ(evalInt("var w2 = new cp.Base(sid); w2.mark === undefined && w2.getHandle() === sid ? 1 : 0"), 1);
  // A number still wrapped by a script object is not freed through the function interface.
  EXPECT_NE(error("cp.spaceFree(sid)").find("belongs to a script object"), std::string::npos);
  evalValue("w2 = null;");
  fullGC();
  evalValue("cp.spaceFree(sid);");
}

TEST_F(ChipmunkTest, FallingBodyFollowsTheClosedFormThroughBothInterfaces) {
  // Position first with the velocity before the step: after n steps y = g dt^2 n (n - 1) / 2.
  const int n = 120;
  const double dt = 1.0 / 60, g = -100;
  const double expected = g * dt * dt * n * (n - 1) / 2;
  evalValue("var space = new cp.Space(); space.setGravity({x: 0, y: -100});"
            "var body = space.addBody(new cp.Body(1, 1));"
            "for (var i = 0; i < 120; ++i) space.step(1 / 60);");
  JS::RootedValue y(cx, evalValue("body.getPos().y"));
  EXPECT_NEAR(y.toNumber(), expected, 1e-9);
  evalValue("var s = cp.spaceNew(); cp.spaceSetGravity(s, {x: 0, y: -100});"
            "var b = cp.spaceAddBody(s, cp.bodyNew(1, 1));"
            "for (var i = 0; i < 120; ++i) cp.spaceStep(s, 1 / 60);");
  y = evalValue("cp.bodyGetPos(b).y");
  EXPECT_NEAR(y.toNumber(), expected, 1e-9);
  evalValue("cp.spaceRemoveBody(s, b); cp.bodyFree(b); cp.spaceFree(s);");
}

TEST_F(ChipmunkTest, ScriptNumbersNameOnlyLivePhysicsObjectsOfTheirKind) {
  evalValue("var space = new cp.Space(); var sid = space.getHandle();"
            "var freed = cp.bodyNew(1, 1); cp.bodyFree(freed);"
            "var stray = {}; var circle = new cp.CircleShape(new cp.Body(1, 1), 5, {x: 0, y: 0});");
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
      {"cp.spaceStep(123456, 1)", "Invalid physics handle 123456"},
      {"new cp.Base(987654)", "Unknown physics handle 987654"},
      {"space.setHandle(987654)", "Unknown physics handle 987654"},
      {"cp.bodyGetPos(freed)", "Invalid physics handle"},
      {"new cp.Base(freed)", "Unknown physics handle"},
      {"cp.bodyGetPos(sid)", "Invalid physics handle"},  // a space is no body
      {"cp.spaceStep(circle.getHandle(), 1)", "Invalid physics handle"},
      {"space.addBody(stray)", "Not a physics object"},
      {"space.addBody(circle)", "Error processing arguments"},
      {"space.removeBody(new cp.Body(1, 1))", "Not in the space"},
      {"var bb = space.addBody(new cp.Body(1, 1)); space.addBody(bb)", "Already in the space"},
      {"cp.Space.prototype.step.call({}, 1)", "Invalid private object"},
      {"new cp.Base()", "Invalid arguments. Expecting 1"},
  };
  for (const Case& c : cases) EXPECT_NE(error(c.source).find(c.message), std::string::npos) << c.source << " → " << error(c.source);
}

TEST_F(ChipmunkTest, ClassTreeAndPolygonHelpers) {
  EXPECT_EQ(evalInt("Object.getPrototypeOf(cp.Body.prototype) === cp.Base.prototype &&"
                    "Object.getPrototypeOf(cp.CircleShape.prototype) === cp.Shape.prototype &&"
                    "Object.getPrototypeOf(cp.DampedSpring.prototype) === cp.Constraint.prototype &&"
                    "Object.getPrototypeOf(cp.SegmentQueryInfo.prototype) === Object.prototype ? 1 : 0"),
            1);
  EXPECT_EQ(evalString("Object.getOwnPropertyNames(cp).slice(0, 5).join()"), "Base,Constraint,GrooveJoint,SimpleMotor,PivotJoint");
  EXPECT_EQ(evalInt("cp.areaForPoly([0, 0, 0, 2, 2, 2, 2, 0])"), 4);
  EXPECT_NE(error("cp.areaForPoly([1, 2, 3])").find("Array lenght should be even"), std::string::npos);
  EXPECT_EQ(error("cp.recenterPoly([])"), "<uncatchable>");
  EXPECT_EQ(evalInt("var p = new cp.PolyShape(new cp.Body(1, 1), [0, 0, 0, 2, 2, 2, 2, 0], {x: 1, y: 0});"
                    "p instanceof cp.Shape ? 1 : 0"),
            1);
}

}  // namespace
