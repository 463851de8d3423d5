// Conversions of the engine's value types, both directions, on the real host.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/Log.h"
#include "engine/Math3D.h"
#include "manual/host_test_support.h"
#include "manual/js_value_conversions.h"

namespace {

using namespace engine2d;

// Uses %g, so values keep six significant digits and infinities and NaNs print in lowercase, which
// the expected strings below rely on: 3.4028235e38 prints as 3.40282e+38 and 1e300 read into a
// float prints as inf.
std::string num(double d) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", d);
  return text;
}
// Casts every argument to double and joins them with single spaces and no leading space, so
// nums(1, 2.5f) gives "1 2.5".
template <class... T>
std::string nums(T... d) {
  std::string out;
  for (double x : {static_cast<double>(d)...}) out += (out.empty() ? "" : " ") + num(x);
  return out;
}

std::string text(const Vec2& v) { return nums(v.x, v.y); }
std::string text(const Vec3& v) { return nums(v.x, v.y, v.z); }
std::string text(const Vec4& v) { return nums(v.x, v.y, v.z, v.w); }
std::string text(const Size& v) { return nums(v.width, v.height); }
std::string text(const Rect& v) { return nums(v.origin.x, v.origin.y, v.size.width, v.size.height); }
std::string text(const Color3B& v) { return nums(v.r, v.g, v.b); }
std::string text(const Color4B& v) { return nums(v.r, v.g, v.b, v.a); }
std::string text(const Color4F& v) { return nums(v.r, v.g, v.b, v.a); }
// Uses std::to_string instead of %g so that whole values such as 4294967295 print in full rather
// than as %g's rounded 4.29497e+09.
std::string text(const BlendFunc& v) { return std::to_string(v.src) + " " + std::to_string(v.dst); }
std::string text(const AffineTransform& v) { return nums(v.a, v.b, v.c, v.d, v.tx, v.ty); }
std::string text(const Acceleration& v) { return nums(v.x, v.y, v.z, v.timestamp); }
std::string text(const Quaternion& v) { return nums(v.x, v.y, v.z, v.w); }
// Parts are separated by " / " so that each vector of a Ray or OBB can be told apart inside one
// expected string.
std::string text(const Ray& v) { return text(v._origin) + " / " + text(v._direction); }
std::string text(const OBB& v) {
  return text(v._center) + " / " + text(v._xAxis) + " / " + text(v._yAxis) + " / " + text(v._zAxis) +
         " / " + text(v._extents) + " / " + text(v._extentX) + " / " + text(v._extentY) + " / " +
         text(v._extentZ);
}
// Prints every entry of m in storage order, so the expected strings list them as the array a
// script would pass.
std::string text(const Mat4& v) {
  std::string out;
  for (float f : v.m) out += (out.empty() ? "" : " ") + num(f);
  return out;
}
std::string text(int v) { return std::to_string(v); }
// Declared ahead of run so that run's unqualified call text(out) can find it; the definition comes
// after the tests.
std::string text(const FontDefinition& f);

// Failure: "false" with the result untouched, "false+written" when it was changed anyway.
template <class T>
std::string run(bool (*convert)(JSContext*, JS::HandleValue, T*), JSContext* cx, JS::HandleValue v,
                T start = T()) {
  T out = start;
  // Comparing the text forms of out and start tells a clean failure from one that wrote anyway.
  // For the matrix case with 'x' at index 3, entries 0 to 2 were already stored over the sevens,
  // so it yields "false+written:1 2 3 7 7 …".
  if (!convert(cx, v, &out)) return text(out) == text(start) ? "false" : "false+written:" + text(out);
  return text(out);
}

class ValueConversionTest : public HostTest {
 protected:
  using Convert = std::function<std::string(JSContext*, JS::HandleValue)>;
  // The answer of a conversion of a script expression, and the message it left pending.
  std::string convert(const Convert& fn, const char* expression) {
    // Rooted so that the evaluated value stays reachable by the garbage collector while the
    // conversion runs script, such as a throwing valueOf.
    JS::RootedValue v(cx, evalValue(expression));
    std::string answer = fn(cx, v);
    // The message is taken and the exception cleared after every conversion, so an exception from
    // one case cannot show up as the next case's message.
    message = takeMessage();
    return answer;
  }
  std::string takeMessage() {
    // An empty string means that nothing was pending; the Case tables use "" for that.
    if (!JS_IsExceptionPending(cx)) return "";
    JS::RootedValue exception(cx);
    EXPECT_TRUE(JS_GetPendingException(cx, &exception));
    JS_ClearPendingException(cx);
    JS::RootedObject global(cx, core->getGlobalObject());
    // The exception is put on the global as caught so that script can read it. A thrown Error
    // yields its message, as "boom" does, and any other thrown value falls back to String(caught).
    EXPECT_TRUE(JS_SetProperty(cx, global, "caught", exception));
    return evalString("String(caught && caught.message !== undefined ? caught.message : caught)");
  }
  // JSON text of a native-to-script result.
  std::string json(JS::HandleValue v) {
    JS::RootedObject global(cx, core->getGlobalObject());
    // Uses the same global-property route as takeMessage: the value is stored as made so that
    // JSON.stringify can serialize it.
    EXPECT_TRUE(JS_SetProperty(cx, global, "made", v));
    return evalString("JSON.stringify(made)");
  }
  // Set by each convert call and checked by the tests right after it.
  std::string message;
};

TEST_F(ValueConversionTest, ScriptObjectsToValueTypes) {
  engine2d::LogCapture quiet;  // "Not a valid JS object" is logged too
  Mat4 seven;
  // Fills every entry with 7 so that the matrix cases can see which entries a failed conversion
  // overwrote.
  for (float& f : seven.m) f = 7.f;
  const Convert point = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_ccpoint, c, v); };
  const Convert vec2 = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_vector2, c, v); };
  const Convert ccPoint = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_CCPoint, c, v); };
  const Convert vec3 = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_vector3, c, v); };
  const Convert vec4 = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_vector4, c, v); };
  const Convert size = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_ccsize, c, v); };
  const Convert rect = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_ccrect, c, v); };
  const Convert c3b = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_cccolor3b, c, v); };
  const Convert c4b = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_cccolor4b, c, v); };
  const Convert c4f = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_cccolor4f, c, v); };
  const Convert blend = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_blendfunc, c, v); };
  const Convert affine = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_ccaffinetransform, c, v); };
  const Convert accel = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_ccacceleration, c, v); };
  const Convert quat = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_quaternion, c, v); };
  // The only converter that starts from a non-default value; it captures seven by reference.
  const Convert matrix = [&](JSContext* c, JS::HandleValue v) { return run(jsval_to_matrix, c, v, seven); };
  const Convert obb = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_obb, c, v); };
  const Convert ray = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_ray, c, v); };
  const Convert alpha = [](JSContext* c, JS::HandleValue v) { return run(jsval_to_alpha, c, v); };
  // getColorFromJSObject returns a colour with no success flag, so only its text is compared. A
  // non-object becomes a null object handle.
  const Convert color = [](JSContext* c, JS::HandleValue v) {
    JS::RootedObject obj(c, v.isObject() ? &v.toObject() : nullptr);
    return text(getColorFromJSObject(c, obj));
  };
  // The single %s is the last extent's z, so one template gives both a complete box and one
  // holding a NaN.
  const char* const box =
      "({center: {x: 1, y: 2, z: 3}, xAxis: {x: 1, y: 0, z: 0}, yAxis: {x: 0, y: 1, z: 0},"
      " zAxis: {x: 0, y: 0, z: 1}, extents: {x: 4, y: 5, z: 6}, extentX: {x: 4, y: 0, z: 0},"
      " extentY: {x: 0, y: 5, z: 0}, extentZ: {x: 0, y: 0, z: %s}})";
  char fullBox[512], nanBox[512];
  std::snprintf(fullBox, sizeof fullBox, box, "6");
  std::snprintf(nanBox, sizeof nanBox, box, "NaN");

  // The byte colours expect wrap-around rather than clamping: r 256 gives 0, g -1 gives 255, and a
  // 300 gives 44 (300 − 256). Fractions truncate, so 127.9 gives 127. Colour4F divides by 255 with
  // no clamp, so 127 gives 0.498039 and 510 gives 2. Blend fields wrap modulo 2^32, so 4294967301
  // gives 5 and -1 gives 4294967295.
  struct Case {
    const Convert* fn;
    const char* expression;
    const char* expected;
    const char* message;  // left pending; "" for none
  } cases[] = {
      {&point, "({x: 1})", "1 nan", ""},
      {&point, "({x: '3', y: null})", "3 0", ""},
      {&point, "({x: 1.5, y: -2})", "1.5 -2", ""},
      {&point, "({x: 1e300, y: -3.5e38})", "inf -inf", ""},
      {&point, "({x: 3.4028235e38, y: -Infinity})", "3.40282e+38 -inf", ""},
      {&point, "5", "false", ""},
      {&vec2, "'abc'", "false", ""},
      {&vec2, "({x: { valueOf() { throw new Error('boom'); } }, y: 1})", "false", "boom"},
      {&ccPoint, "5", "nan nan", ""},
      {&ccPoint, "null", "false", "Not a valid JS object"},
      {&vec3, "({x: 1, y: 2})", "false", ""},
      {&vec3, "({x: 1, y: 2, z: '3'})", "1 2 3", ""},
      {&vec4, "({x: 1, y: 2, z: 3, w: 4})", "1 2 3 4", ""},
      {&vec4, "({x: 1, y: 2, z: 3})", "false", ""},
      {&size, "({width: '10', height: 20})", "10 20", ""},
      {&size, "({width: 10})", "10 nan", ""},
      {&rect, "({x: 1, y: 2, width: 3, height: 4})", "1 2 3 4", ""},
      {&rect, "[]", "nan nan nan nan", ""},
      {&c3b, "({r: 256, g: -1, b: 127.9})", "0 255 127", ""},
      {&c3b, "({r: 255.9, g: NaN, b: 1e10})", "255 0 0", ""},
      {&c4b, "({r: 1, g: 2, b: 3, a: 300})", "1 2 3 44", ""},
      {&c4b, "({r: 1, g: 2, b: 3})", "1 2 3 0", ""},
      {&c4f, "({r: 255, g: 127, b: 0, a: 255})", "1 0.498039 0 1", ""},
      {&c4f, "({r: 510, g: -255, b: 128, a: 0})", "2 -1 0.501961 0", ""},
      {&blend, "({src: 770, dst: 771})", "770 771", ""},
      {&blend, "({src: NaN, dst: -1})", "0 4294967295", ""},
      {&blend, "({src: 4294967301})", "5 0", ""},
      {&affine, "null", "false", ""},
      {&affine, "undefined", "false", ""},
      {&affine, "5", "nan nan nan nan nan nan", ""},
      {&affine, "({a: 1, b: 2, c: 3, d: 4, tx: 5, ty: 6})", "1 2 3 4 5 6", ""},
      {&accel, "({x: 0.1, y: 0.2, z: 0.3, timestamp: 12.5})", "0.1 0.2 0.3 12.5", ""},
      {&accel, "7", "false", ""},
      {&quat, "({x: 0, y: 0, z: 0.5, w: 1})", "0 0 0.5 1", ""},
      {&quat, "({x: 0, y: 0, z: 0})", "false", ""},
      {&matrix, "[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7.5, 1]", "1 0 0 0 0 1 0 0 0 0 1 0 5 6 7.5 1", ""},
      {&matrix, "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]", "false",
       "array length error: 15, was expecting 16"},
      {&matrix, "[1, 2, 3, 'x', 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]",
       "false+written:1 2 3 7 7 7 7 7 7 7 7 7 7 7 7 7", "not supported type in matrix"},
      {&matrix, "({length: 16})", "false", ""},
      {&matrix, "'0123456789abcdef'", "false", ""},
      {&obb, fullBox, "1 2 3 / 1 0 0 / 0 1 0 / 0 0 1 / 4 5 6 / 4 0 0 / 0 5 0 / 0 0 6", ""},
      {&obb, nanBox, "false", ""},
      {&obb, "({center: {x: 1, y: 2, z: 3}})", "false", ""},
      {&ray, "({origin: {x: 1, y: 2, z: 3}, direction: {x: 0, y: 0, z: 2}})", "1 2 3 / 0 0 1", ""},
      {&ray, "({origin: {x: 1, y: 2, z: 3}})", "false", ""},
      {&alpha, "({a: 7.9})", "7", ""},
      {&alpha, "({})", "false", ""},
      {&alpha, "Object.create({a: '12'})", "12", ""},
      {&color, "({r: 300, b: { valueOf() { throw 1; } }})", "44 0 0", ""},
  };
  // Runs the cases in table order on one context. Each expected text follows run's convention: the
  // value, "false", or "false+written:" followed by what was stored.
  for (const Case& c : cases) {
    // Streaming the expression tags a failure with the case that caused it.
    EXPECT_EQ(convert(*c.fn, c.expression), c.expected) << c.expression;
    EXPECT_EQ(message, c.message) << c.expression;
  }
}

TEST_F(ValueConversionTest, ValueTypesToPlainScriptObjects) {
  using Make = std::function<JS::Value(JSContext*)>;
  // A translation by (5, 6, 7.5). The expected JSON places these at indices 12 to 14, so the
  // translation occupies the last four entries of m.
  Mat4 moved = Mat4::createTranslation(Vec3(5.f, 6.f, 7.5f));
  // Each field set here must come back under the same name in the JSON.
  MeshVertexAttrib attrib;
  attrib.size = 3;
  attrib.type = 5126;
  attrib.vertexAttrib = 1;
  attrib.attribSizeBytes = 12;
  // The expected JSON keeps 0.1 and -0.2 exact, so these values must reach the script without
  // rounding to float.
  Acceleration acceleration{0.1, -0.2, 1.0, 12.25};
  // Each case's JSON is compared as one string, so the order of the properties is part of the
  // expectation.
  struct Case {
    Make make;
    const char* expected;
  } cases[] = {
      {[](JSContext* c) { return ccpoint_to_jsval(c, Vec2(1.5f, 2.f)); }, R"({"x":1.5,"y":2})"},
      {[](JSContext* c) { return vector2_to_jsval(c, Vec2(-1.f, 0.25f)); }, R"({"x":-1,"y":0.25})"},
      {[](JSContext* c) { return vector3_to_jsval(c, Vec3(1.f, 2.f, 3.f)); }, R"({"x":1,"y":2,"z":3})"},
      {[](JSContext* c) { return ccsize_to_jsval(c, Size(10.f, 20.f)); }, R"({"width":10,"height":20})"},
      {[](JSContext* c) { return ccrect_to_jsval(c, Rect(1.f, 2.f, 3.f, 4.f)); },
       R"({"x":1,"y":2,"width":3,"height":4})"},
      {[](JSContext* c) { return cccolor3b_to_jsval(c, Color3B(1, 2, 255)); }, R"({"r":1,"g":2,"b":255})"},
      {[](JSContext* c) { return cccolor4b_to_jsval(c, Color4B(1, 2, 3, 4)); }, R"({"r":1,"g":2,"b":3,"a":4})"},
      {[](JSContext* c) { return cccolor4f_to_jsval(c, Color4F(1.f, 0.5f, 0.f, 1.f)); },
       R"({"r":255,"g":127,"b":0,"a":255})"},
      {[](JSContext* c) { return blendfunc_to_jsval(c, BlendFunc::ALPHA_NON_PREMULTIPLIED); },
       R"({"src":770,"dst":771})"},
      {[](JSContext* c) { return blendfunc_to_jsval(c, BlendFunc{4294967295u, 0}); },
       R"({"src":4294967295,"dst":0})"},
      {[](JSContext* c) { return ccaffinetransform_to_jsval(c, __CCAffineTransformMake(1, 2, 3, 4, 5, 6)); },
       R"({"a":1,"b":2,"c":3,"d":4,"tx":5,"ty":6})"},
      {[&](JSContext* c) { return ccacceleration_to_jsval(c, acceleration); },
       R"({"x":0.1,"y":-0.2,"z":1,"timestamp":12.25})"},
      {[](JSContext* c) { return quaternion_to_jsval(c, Quaternion(0.f, 0.f, 0.5f, 1.f)); },
       R"({"x":0,"y":0,"z":0.5,"w":1})"},
      {[&](JSContext* c) { return meshVertexAttrib_to_jsval(c, attrib); },
       R"({"size":3,"type":5126,"vertexAttrib":1,"attribSizeBytes":12})"},
      {[&](JSContext* c) { return matrix_to_jsval(c, moved); }, "[1,0,0,0,0,1,0,0,0,0,1,0,5,6,7.5,1]"},
      {[](JSContext* c) { return int32_to_jsval(c, -7); }, "-7"},
  };
  for (const Case& c : cases) {
    // Rooted because json runs script, which may collect garbage.
    JS::RootedValue v(cx, c.make(cx));
    EXPECT_EQ(json(v), c.expected);
  }

  // Plain objects whose properties are enumerable, writable and permanent.
  JS::RootedValue point(cx, ccpoint_to_jsval(cx, Vec2(1.f, 2.f)));
  // The script checks four things: the prototype is Object.prototype; x is enumerable and writable
  // but not configurable; because of that, a sloppy-mode delete returns false; and assigning 9 to
  // y sticks.
  JS::RootedObject global(cx, core->getGlobalObject());
  ASSERT_TRUE(JS_SetProperty(cx, global, "made", point));
  EXPECT_EQ(evalString("var d = Object.getOwnPropertyDescriptor(made, 'x');"
                       "[Object.getPrototypeOf(made) === Object.prototype, d.enumerable, d.writable,"
                       " d.configurable, delete made.x, (made.y = 9, made.y)].join()"),
            "true,true,true,false,false,9");
}

TEST_F(ValueConversionTest, MadeInTheHostRealmWhenTheCallerHasNone) {
  // Leaves cx with no entered realm while the two values are made. The test expects both to be
  // usable after re-entering the global's realm, and json needs that realm to run its script.
  realm.reset();
  JS::RootedValue point(cx, ccpoint_to_jsval(cx, Vec2(1.f, 2.f)));
  JS::RootedValue accel(cx, ccacceleration_to_jsval(cx, Acceleration{1, 2, 3, 4}));
  realm.emplace(cx, core->getGlobalObject());
  EXPECT_EQ(json(point), R"({"x":1,"y":2})");
  EXPECT_EQ(json(accel), R"({"x":1,"y":2,"z":3,"timestamp":4})");
}

// Shadow and stroke parts are appended only when enabled, so a disabled effect never appears in an
// expected string, whatever its other fields hold.
std::string text(const FontDefinition& f) {
  std::string out = f._fontName + " " + std::to_string(f._fontSize) + " " +
                    std::to_string(static_cast<int>(f._alignment)) + " " +
                    std::to_string(static_cast<int>(f._vertAlignment)) + " fill " + text(f._fontFillColor) +
                    " dim " + text(f._dimensions);
  if (f._shadow._shadowEnabled)
    out += " shadow " + text(f._shadow._shadowOffset) + " " + nums(f._shadow._shadowBlur, f._shadow._shadowOpacity);
  if (f._stroke._strokeEnabled)
    out += " stroke " + text(f._stroke._strokeColor) + " " + num(f._stroke._strokeSize);
  return out;
}

TEST_F(ValueConversionTest, FontDefinitionFromScriptIsLenient) {
  engine2d::LogCapture quiet;
  // The caller's definition: dimensions 7x8 and both effects on, with odd values.
  FontDefinition start;
  start._fontName = "Old";
  start._dimensions = Size(7.f, 8.f);
  start._fontFillColor = Color3B(1, 1, 1);
  start._shadow = FontShadow{true, Size(9.f, 9.f), 9.f, 9.f};
  start._stroke = FontStroke{true, Color3B(9, 9, 9), 255, 9.f};
  // run starts from start, so a field the converter leaves alone would keep start's value. The
  // expectations show that only the dimensions survive (7 8), even when boundingWidth is given
  // without boundingHeight. Name, size, fill and effects are all reset to defaults such as Arial,
  // 32 and white.
  const Convert font = [&](JSContext* c, JS::HandleValue v) { return run(jsval_to_FontDefinition, c, v, start); };
  // The same case shape as the first test, minus fn, since every case here uses the font
  // converter.
  struct Case {
    const char* expression;
    const char* expected;
    const char* message;
  } cases[] = {
      {"({})", "Arial 32 0 0 fill 255 255 255 dim 7 8", ""},
      {"({fontName: '', fontSize: undefined})", "Arial 0 0 0 fill 255 255 255 dim 7 8", ""},
      {"({fontName: 5})", "Arial 32 0 0 fill 255 255 255 dim 7 8", ""},
      {"({fontName: 'Marker Felt', fontSize: '20.7', textAlign: 2, verticalAlign: 1,"
       " fillStyle: {r: 1, g: 258}, boundingWidth: 100, boundingHeight: 50})",
       "Marker Felt 20 2 1 fill 1 2 0 dim 100 50", ""},
      {"({fontSize: { valueOf() { throw 1; } }})", "Arial 0 0 0 fill 255 255 255 dim 7 8", ""},
      {"({boundingWidth: 100})", "Arial 32 0 0 fill 255 255 255 dim 7 8", ""},
      {"({shadowEnabled: true})", "Arial 32 0 0 fill 255 255 255 dim 7 8 shadow 5 5 1 1", ""},
      {"({shadowEnabled: 1, shadowOffsetX: 2, shadowOffsetY: -3, shadowBlur: 4, shadowOpacity: 0.5})",
       "Arial 32 0 0 fill 255 255 255 dim 7 8 shadow 2 -3 4 0.5", ""},
      {"({shadowEnabled: 'yes', shadowOffsetX: 2})", "Arial 32 0 0 fill 255 255 255 dim 7 8 shadow 5 5 1 1", ""},
      {"({shadowEnabled: 0, shadowBlur: 4})", "Arial 32 0 0 fill 255 255 255 dim 7 8", ""},
      {"({strokeEnabled: true})", "Arial 32 0 0 fill 255 255 255 dim 7 8 stroke 0 0 255 1", ""},
      {"({strokeEnabled: {}, strokeStyle: {r: 9, g: 8, b: 7}, lineWidth: 3})",
       "Arial 32 0 0 fill 255 255 255 dim 7 8 stroke 9 8 7 3", ""},
      {"({strokeEnabled: false, lineWidth: 3})", "Arial 32 0 0 fill 255 255 255 dim 7 8", ""},
      {"null", "false", "Not a valid JS object"},
      {"undefined", "false", "Not a valid JS object"},
      // A colour that is no object ends the conversion; what was read so far stays written.
      {"({fontSize: 10, fillStyle: null})", "false+written:Arial 10 0 0 fill 255 255 255 dim 7 8", ""},
      {"({strokeEnabled: true, strokeStyle: undefined})",
       "false+written:Arial 32 0 0 fill 255 255 255 dim 7 8 stroke 0 0 255 1", ""},
  };
  // Worked cases: fontSize '20.7' gives 20; fillStyle {r: 1, g: 258} gives 1 2 0, since 258 wraps
  // to 2 and the missing b reads 0. An enabled shadow with no other fields gets the offset 5 5,
  // blur 1 and opacity 1, and an enabled stroke gets 0 0 255 and size 1, not start's nines.
  for (const Case& c : cases) {
    EXPECT_EQ(convert(font, c.expression), c.expected) << c.expression;
    EXPECT_EQ(message, c.message) << c.expression;
  }
}

TEST_F(ValueConversionTest, FontDefinitionToScriptHasEveryProperty) {
  FontDefinition font;
  // A non-ASCII name given as UTF-8 bytes must appear as the same text in the JSON.
  font._fontName = "Caf\xc3\xa9";
  font._fontSize = 24;
  font._alignment = TextHAlignment::RIGHT;
  font._vertAlignment = TextVAlignment::BOTTOM;
  font._fontFillColor = Color3B(1, 2, 3);
  font._dimensions = Size(100.f, 50.5f);
  // The stroke colour and size are set while the stroke stays disabled, to show that they are
  // still emitted.
  font._stroke._strokeColor = Color3B(4, 5, 6);
  font._stroke._strokeSize = 2.f;
  // RIGHT and BOTTOM both appear as 2 in the JSON, as textAlign and verticalAlign.
  JS::RootedValue v(cx, FontDefinition_to_jsval(cx, font));
  // Shadow and stroke are off, and their properties are there all the same.
  EXPECT_EQ(json(v),
            R"({"fontName":"Café","fontSize":24,"textAlign":2,"verticalAlign":2,"fillStyle":{"r":1,"g":2,"b":3},)"
            R"("boundingWidth":100,"boundingHeight":50.5,"shadowEnabled":false,"shadowOffsetX":0,)"
            R"("shadowOffsetY":0,"shadowBlur":0,"shadowOpacity":0,"strokeEnabled":false,)"
            R"("strokeStyle":{"r":4,"g":5,"b":6},"lineWidth":2})");

  // And back: the script form reads as the same definition.
  font._shadow = FontShadow{true, Size(1.f, 2.f), 3.f, 0.5f};
  // Both effects are now on, so text prints their fields too, and the round trip must carry the
  // offset, blur, opacity, stroke colour and size.
  font._stroke._strokeEnabled = true;
  v = FontDefinition_to_jsval(cx, font);
  FontDefinition back;
  ASSERT_TRUE(jsval_to_FontDefinition(cx, v, &back));
  EXPECT_EQ(text(back), text(font));
}

TEST(Math3DTest, ArithmeticOfTheValueTypes) {
  // A quarter turn about z must carry unit x onto unit y, within 1e-6.
  const Quaternion quarterTurn(Vec3::UNIT_Z, static_cast<float>(M_PI / 2));
  const Vec3 turned = quarterTurn.rotate(Vec3::UNIT_X);
  EXPECT_NEAR(turned.x, 0.f, 1e-6f);
  EXPECT_NEAR(turned.y, 1.f, 1e-6f);
  // The rotation matrix built from the same quaternion must agree with rotate.
  const Vec3 viaMatrix = Mat4::createRotation(quarterTurn).transformPoint(Vec3::UNIT_X);
  EXPECT_NEAR(viaMatrix.x, 0.f, 1e-6f);
  EXPECT_NEAR(viaMatrix.y, 1.f, 1e-6f);

  // Translate then scale: the scale applies first to a point.
  const Mat4 m = Mat4::createTranslation(Vec3(1.f, 2.f, 3.f)) * Mat4::createScale(Vec3(2.f, 2.f, 2.f));
  // (1, 1, 1) is scaled to (2, 2, 2), then moved by (1, 2, 3) to give 3 4 5. transformVector skips
  // the translation, giving 2 2 2.
  EXPECT_EQ(text(m.transformPoint(Vec3(1.f, 1.f, 1.f))), "3 4 5");
  EXPECT_EQ(text(m.transformVector(Vec3(1.f, 1.f, 1.f))), "2 2 2");
  EXPECT_EQ(text(m.getInversed().transformPoint(Vec3(3.f, 4.f, 5.f))), "1 1 1");
  // A zero x scale has no inverse: inverse returns false and must leave the matrix as it was.
  Mat4 singular = Mat4::createScale(Vec3(0.f, 1.f, 1.f));
  EXPECT_FALSE(singular.inverse());
  EXPECT_EQ(text(singular), text(Mat4::createScale(Vec3(0.f, 1.f, 1.f))));

  const AffineTransform t = AffineTransformTranslate(AffineTransformScale(AffineTransform::IDENTITY, 2.f, 3.f), 1.f, 1.f);
  // The translation acts inside the scaled space: (1, 1) becomes (2, 2), and the scale by (2, 3)
  // then gives (4, 6).
  EXPECT_EQ(text(PointApplyAffineTransform(Vec2(1.f, 1.f), t)), "4 6");
  EXPECT_EQ(text(PointApplyAffineTransform(Vec2(4.f, 6.f), AffineTransformInvert(t))), "1 1");
  // The linear part has determinant 0, and the expectation is that inverting it returns the input
  // unchanged.
  const AffineTransform zero = __CCAffineTransformMake(0, 0, 0, 0, 1, 1);
  EXPECT_TRUE(AffineTransformEqualToTransform(AffineTransformInvert(zero), zero));

  const AABB box(Vec3(-1.f, -1.f, -1.f), Vec3(1.f, 1.f, 1.f));
  float distance = 0.f;
  // The direction has length 3, yet the hit at the face z = 1 is reported as distance 4, which is
  // 5 − 1 in world units.
  EXPECT_TRUE(Ray(Vec3(0.f, 0.f, 5.f), Vec3(0.f, 0.f, -3.f)).intersects(box, &distance));
  EXPECT_FLOAT_EQ(distance, 4.f);
  EXPECT_FALSE(Ray(Vec3(0.f, 0.f, 5.f), Vec3(0.f, 0.f, 1.f)).intersects(box));
  // Pointing away from the box misses it, and so does a ray offset to x = 3, outside the box's x
  // range.
  EXPECT_FALSE(Ray(Vec3(3.f, 0.f, 5.f), Vec3(0.f, 0.f, -1.f)).intersects(box));

  OBB turnedBox(box);
  // Turning 45° about z swings the corner (1, −1) to about (1.414, 0), so (1.3, 0, 0) lies inside.
  // (0.9, 0.9) maps back to about x' = 1.27 in the box's frame, beyond its extent of 1, so it lies
  // outside.
  turnedBox.transform(Mat4::createRotation(Quaternion(Vec3::UNIT_Z, static_cast<float>(M_PI / 4))));
  EXPECT_TRUE(turnedBox.containPoint(Vec3(1.3f, 0.f, 0.f)));   // a corner swung out along x
  EXPECT_FALSE(turnedBox.containPoint(Vec3(0.9f, 0.9f, 0.f)));  // a corner of the unturned box
  EXPECT_TRUE(turnedBox.intersects(OBB(box)));
  OBB farBox(AABB(Vec3(5.f, 5.f, 5.f), Vec3(6.f, 6.f, 6.f)));
  EXPECT_FALSE(turnedBox.intersects(farBox));
  // The ray along −x from x = 5 first meets the swung-out corner at x = √2, so the distance is 5 −
  // √2, about 3.586.
  EXPECT_TRUE(Ray(Vec3(5.f, 0.f, 0.f), Vec3(-1.f, 0.f, 0.f)).intersects(turnedBox, &distance));
  EXPECT_NEAR(distance, 5.f - std::sqrt(2.f), 1e-5f);

  AABB grown;
  // A default-constructed AABB counts as empty. updateMinMax then grows it to the componentwise
  // minimum and maximum of the two points.
  EXPECT_TRUE(grown.isEmpty());
  const Vec3 points[] = {Vec3(1.f, -2.f, 0.f), Vec3(-1.f, 3.f, 2.f)};
  grown.updateMinMax(points, 2);
  EXPECT_EQ(text(grown._min) + " / " + text(grown._max), "-1 -2 0 / 1 3 2");
  EXPECT_TRUE(grown.containPoint(Vec3(0.f, 0.f, 1.f)));
}

}  // namespace
