// Point and matrix math natives from scripts against hand-computed values.
#include "manual/core_natives_test_support.h"

namespace {

using MathNativesTest = CoreNativesTest;

// Each case is run as one script expression, and either its String value or the message of any
// error it throws is compared, so argument checks share the table with results. Worked numbers:
// pDot (1,2)·(3,4) = 3 + 8 = 11; pProject of (1,1) onto (2,0) is 2/4 of (2,0), giving 1,0; pRotate
// of (1,2) by (0,1) is (1·0 − 2·1, 1·1 + 2·0) = -2,1.
TEST_F(MathNativesTest, ResultsAndErrorsMatchHandComputedValues) {
  // The helpers round to three decimals so tiny rounding differences leave the compared text
  // unchanged. m formats a slice of a 16-number matrix array, and box(cx) builds an oriented box
  // centred at (cx, 0, 0) with half-sizes 1, 2 and 3 along the world axes.
  evalValue(
      "function r(v) { return Math.round(v * 1000) / 1000; }"
      "function p(v) { return r(v.x) + ',' + r(v.y); }"
      "function v3(v) { return r(v.x) + ',' + r(v.y) + ',' + r(v.z); }"
      "function q(v) { return r(v.x) + ',' + r(v.y) + ',' + r(v.z) + ',' + r(v.w); }"
      "function m(a, from, to) { return a.slice(from, to).map(r).join(); }"
      "function box(cx) { return {center: {x: cx, y: 0, z: 0}, xAxis: {x: 1, y: 0, z: 0}, yAxis: {x: 0, y: 1, z: 0},"
      "  zAxis: {x: 0, y: 0, z: 1}, extents: {x: 1, y: 2, z: 3}, extentX: {x: 1, y: 0, z: 0},"
      "  extentY: {x: 0, y: 2, z: 0}, extentZ: {x: 0, y: 0, z: 3}}; }"
      "var T = cc.math.mat4CreateTranslation;");
  const struct {
    const char* expression;
    // Matrix rows read a column-major layout with the translation in elements 12 to 14.
    // T(1,2,3)·T(4,5,6) gives 5,7,9, and a scale of 2 on the left gives 2,2,2. mat4MultiplyVec3
    // drops the 9s of the translation, giving 2,3,4. The quaternion with z and w of √½ maps the x
    // axis onto y, so the first column is 0,1,0,0.
    const char* expected;
  } cases[] = {
      {"p(cc.pAdd({x: 1, y: 2}, {x: 3, y: 4}))", "4,6"},
      {"p(cc.pSub({x: 1, y: 2}, {x: 3, y: 4}))", "-2,-2"},
      {"p(cc.pNeg({x: 1, y: -2}))", "-1,2"},
      {"p(cc.pMult({x: 1, y: 2}, '3'))", "3,6"},
      {"p(cc.pMidpoint({x: 0, y: 0}, {x: 4, y: 2}))", "2,1"},
      {"cc.pDot({x: 1, y: 2}, {x: 3, y: 4})", "11"},
      {"cc.pCross({x: 1, y: 0}, {x: 0, y: 1})", "1"},
      {"cc.pCross({x: 0, y: 1}, {x: 1, y: 0})", "-1"},
      {"p(cc.pPerp({x: 1, y: 2}))", "-2,1"},
      {"p(cc.pRPerp({x: 1, y: 2}))", "2,-1"},
      {"p(cc.pProject({x: 1, y: 1}, {x: 2, y: 0}))", "1,0"},
      {"p(cc.pRotate({x: 1, y: 2}, {x: 0, y: 1}))", "-2,1"},
      {"p(cc.pNormalize({x: 3, y: 4}))", "0.6,0.8"},
      {"p(cc.pNormalize({x: 0, y: 0}))", "0,0"},
      {"p(cc.pClamp({x: 5, y: -5}, {x: 0, y: 0}, {x: 2, y: 2}))", "2,0"},
      {"cc.pLengthSQ({x: 3, y: 4})", "25"},
      {"cc.pLength({x: 3, y: 4})", "5"},
      {"cc.pDistance({x: 1, y: 1}, {x: 4, y: 5})", "5"},
      {"cc.pDistanceSQ({x: 1, y: 1}, {x: 4, y: 5})", "25"},
      {"cc.pLength({x: 1})", "NaN"},
      // A point without y converts with y NaN.
      {"p(cc.pAdd({x: 1}, {x: 1, y: 1}))", "2,NaN"},
      {"cc.pAdd({x: 1, y: 1}, {x: 1, y: 1}, {x: 1, y: 1})", "wrong number of arguments: 3, was expecting 2"},
      {"cc.pClamp({x: 1, y: 1}, {x: 1, y: 1})", "wrong number of arguments: 2, was expecting 3"},
      {"cc.pNeg()", "wrong number of arguments: 0, was expecting 1"},
      {"cc.pAdd(5, {x: 1, y: 1})", "Error processing arguments"},
      {"m(T({x: 1, y: 2, z: 3}), 12, 16)", "1,2,3,1"},
      {"m(T({x: 1, y: 2, z: 3}), 0, 12)", "1,0,0,0,0,1,0,0,0,0,1,0"},
      {"T({x: 1, y: NaN, z: 0})", "Error processing arguments"},
      {"m(cc.math.mat4Multiply(T({x: 1, y: 2, z: 3}), T({x: 4, y: 5, z: 6})), 12, 15)", "5,7,9"},
      // a on the left: the scale applies to b's translation.
      {"m(cc.math.mat4Multiply([2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1], T({x: 1, y: 1, z: 1})), 12, 15)", "2,2,2"},
      {"cc.math.mat4Multiply([1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0], T({x: 1, y: 1, z: 1}))",
       "array length error: 15, was expecting 16"},
      {"v3(cc.math.mat4MultiplyVec3([2,0,0,0, 0,3,0,0, 0,0,4,0, 9,9,9,1], {x: 1, y: 1, z: 1}))", "2,3,4"},
      {"m(cc.math.mat4CreateRotation({x: 0, y: 0, z: Math.SQRT1_2, w: Math.SQRT1_2}), 0, 6)", "0,1,0,0,-1,0"},
      {"cc.math.mat4CreateRotation({x: 0, y: 0, z: 0})", "Error processing arguments"},
      {"q(cc.math.quatMultiply({x: 1, y: 0, z: 0, w: 0}, {x: 0, y: 1, z: 0, w: 0}))", "0,0,1,0"},
      {"q(cc.math.quatMultiply({x: 0, y: 0, z: 0, w: 1}, {x: 0.5, y: 0.5, z: 0.5, w: 0.5}))", "0.5,0.5,0.5,0.5"},
      {"(function () { var c = cc.math.obbGetCorners(box(0)); return c.length + ':' + v3(c[0]); })()", "8:-1,2,3"},
      {"cc.math.obbGetCorners({})", "Error processing arguments"},
      {"cc.math.obbIntersectsObb(box(0), box(1.5))", "true"},
      {"cc.math.obbIntersectsObb(box(0), box(10))", "false"},
      {"cc.math.rayIntersectsObb({origin: {x: -10, y: 0, z: 0}, direction: {x: 1, y: 0, z: 0}}, box(0))", "true"},
      {"cc.math.rayIntersectsObb({origin: {x: -10, y: 0, z: 0}, direction: {x: 0, y: 1, z: 0}}, box(0))", "false"},
      {"cc.math.rayIntersectsObb(box(0))", "wrong number of arguments: 1, was expecting 2"},
  };
  for (const auto& c : cases) {
    // The catch turns a thrown error into its message, so one comparison covers both kinds of
    // case.
    const std::string source = "(function () { try { return String(" + std::string(c.expression) +
                               "); } catch (e) { return String(e.message); } })()";
    // Streaming the expression names the failing case in the report.
    EXPECT_EQ(evalString(source.c_str()), c.expected) << c.expression;
  }
  // After all cases, no exception may remain pending: every throw must have been caught by the
  // script wrapper.
  EXPECT_FALSE(JS_IsExceptionPending(cx));
}

}  // namespace
