// Conversions of containers and typed arrays on the real host with the core classes bound, and
// the bounds that keep cyclic, deep and huge sparse input from crashing the client.
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <js/experimental/TypedData.h>

#include "engine/Log.h"
#include "engine/Math3D.h"
#include "engine/Node.h"
#include "manual/js_container_conversions.h"
#include "manual/js_value_conversions.h"
#include "manual/proxies_test_support.h"

namespace {

using namespace engine2d;

// An engine object without a script class.
class Unbound : public Ref {};

// Fixture on top of BoundHostTest that publishes a retained Node as the script global `node` and
// turns native containers and variant values into text, so each conversion's result can be
// compared with one expected string.
class ContainerConversionTest : public BoundHostTest {
 protected:
  // The base SetUp runs first because `cx` and `setGlobal` come from it. The node is retained so
  // it outlives autorelease drains such as `PoolManager::drain` in the cyclic test; TearDown
  // balances that retain.
  void SetUp() override {
    BoundHostTest::SetUp();
    node = Node::create();
    node->retain();
    // ASSERT stops the test here if the node has no script object, since every case that names
    // `node` would otherwise fail with an unrelated message.
    JS::RootedValue nodeValue(cx, jsb_jsval_for_native<Node>(cx, node));
    ASSERT_TRUE(nodeValue.isObject());
    setGlobal("node", nodeValue);
  }
  void TearDown() override {
    // Released before the base teardown so the node goes while the host still exists.
    node->release();
    BoundHostTest::TearDown();
  }

  // The message left pending ("" for none), cleared.
  std::string takeMessage() {
    // Returns "" when nothing is pending, which is why the tests compare against "" to mean "no
    // error".
    if (!JS_IsExceptionPending(cx)) return "";
    JS::RootedValue exception(cx);
    EXPECT_TRUE(JS_GetPendingException(cx, &exception));
    JS_ClearPendingException(cx);
    // The exception goes through a global so script can read it: an Error gives its `.message`,
    // and any other thrown value, such as a bare string, is stringified whole.
    setGlobal("caught", exception);
    return evalString("String(caught && caught.message !== undefined ? caught.message : caught)");
  }
  std::string json(JS::HandleValue v) {
    setGlobal("made", v);
    // JSON.stringify(undefined) yields undefined rather than text, so that case is spelled out as
    // 'undefined'.
    return evalString("made === undefined ? 'undefined' : JSON.stringify(made)");
  }

  // Text of an engine object: boxes with a type letter, containers in brackets.
  std::string describe(Ref* object) {
    // A null element prints "null". The fixture's node is matched by identity before any type
    // check, so it prints as "node".
    if (!object) return "null";
    if (object == node) return "node";
    // Each box type gets its own marker, so a __Double 1 prints "d1" and an __Integer 1 prints
    // "i1". Any type not listed here, such as __Float, falls through to "?".
    if (auto* s = dynamic_cast<__String*>(object)) return "'" + s->getString() + "'";
    if (auto* d = dynamic_cast<__Double*>(object)) return "d" + num(d->getValue());
    if (auto* i = dynamic_cast<__Integer*>(object)) return "i" + std::to_string(i->getValue());
    if (auto* b = dynamic_cast<__Bool*>(object)) return b->getValue() ? "true" : "false";
    if (auto* a = dynamic_cast<__Array*>(object)) {
      std::string out = "[";
      // `out.size() > 1` is true once something follows the opening bracket. For two elements the
      // text grows "[" then "['a'" then "['a',i3", and "]" is added at the end.
      for (Ref* e : *a) out += (out.size() > 1 ? "," : "") + describe(e);
      return out + "]";
    }
    if (auto* dict = dynamic_cast<__Dictionary*>(object)) {
      std::string out = "{";
      // Unlike the Value maps below, a __Dictionary is not sorted here, so expected strings depend
      // on the dictionary's own iteration order.
      for (const DictElement& e : *dict) out += (out.size() > 1 ? "," : "") + e.getStrKey() + ":" + describe(e.getObject());
      return out + "}";
    }
    return "?";
  }
  static std::string num(double d) {
    char text[32];
    // %g keeps at most six significant digits and drops trailing zeros: 2.5 gives "2.5" and 3.0
    // gives "3".
    std::snprintf(text, sizeof text, "%g", d);
    return text;
  }
  static std::string describe(const Value& v) {
    switch (v.getType()) {
      case Value::Type::NONE: return "none";
      case Value::Type::DOUBLE: return "d" + num(v.asDouble());
      case Value::Type::INTEGER: return "i" + std::to_string(v.asInt());
      case Value::Type::BOOLEAN: return v.asBool() ? "true" : "false";
      case Value::Type::STRING: return "'" + v.asString() + "'";
      case Value::Type::VECTOR: return describe(v.asValueVector());
      case Value::Type::MAP: {
        // Sorted, so the text does not depend on the hash order.
        std::map<std::string, std::string> sorted;
        for (const auto& e : v.asValueMap()) sorted[e.first] = describe(e.second);
        std::string out = "{";
        for (const auto& e : sorted) out += (out.size() > 1 ? "," : "") + e.first + ":" + e.second;
        return out + "}";
      }
      // Integer keys sort numerically, so -3 comes before 2, giving "{-3:true,2:'x',9:'old'}".
      case Value::Type::INT_KEY_MAP: {
        std::map<int, std::string> sorted;
        for (const auto& e : v.asIntKeyMap()) sorted[e.first] = describe(e.second);
        std::string out = "{";
        for (const auto& e : sorted) out += (out.size() > 1 ? "," : "") + std::to_string(e.first) + ":" + e.second;
        return out + "}";
      }
      default: return "?";
    }
  }
  // Used both for whole vectors and, through the VECTOR case, for nested ones.
  static std::string describe(const ValueVector& v) {
    std::string out = "[";
    for (const Value& e : v) out += (out.size() > 1 ? "," : "") + describe(e);
    return out + "]";
  }

  Node* node = nullptr;
};

// Native to script: strings, numbers and bools become primitives, dictionaries become objects, and
// the node becomes its script object.
TEST_F(ContainerConversionTest, EngineContainersToScript) {
  __Array* arr = __Array::create();
  arr->addObject(__String::create("a"));
  arr->addObject(__Integer::create(3));
  arr->addObject(__Bool::create(false));
  arr->addObject(__Double::create(2.5));
  arr->addObject(__Float::create(1.5f));
  __Dictionary* inner = __Dictionary::create();
  inner->setObject(__String::create("v"), "k");
  // An entry stored under an integer key. The expected JSON shows only the string keys "k" and
  // "café", so this entry is left out.
  inner->setObject(__String::create("skipped"), static_cast<intptr_t>(7));
  inner->setObject(__String::create("w"), "caf\xc3\xa9");
  arr->addObject(inner);
  __Array* nested = __Array::create();
  nested->addObject(__Integer::create(-1));
  arr->addObject(nested);
  arr->addObject(node);
  // The expectation below shows this slot as a present own element holding undefined (`8 in
  // made`), not as a hole.
  arr->addObject(makeAutoreleased<Unbound>());  // no script class: undefined

  JS::RootedValue v(cx, ccarray_to_jsval(cx, arr));
  setGlobal("made", v);
  // The slice stops at index 7 so the node and the undefined slot stay out of the JSON. __Float
  // 1.5 comes out as the number 1.5.
  EXPECT_EQ(evalString("JSON.stringify(made.slice(0, 7))"), R"(["a",3,false,2.5,1.5,{"k":"v","café":"w"},[-1]])");
  EXPECT_TRUE(evalBool("made[7] === node && made.length === 9 && made[8] === undefined && 8 in made"));

  // A null array converts to an empty array and a null dictionary to `{}`, not to null.
  JS::RootedValue empty(cx, ccarray_to_jsval(cx, nullptr));
  EXPECT_EQ(json(empty), "[]");
  JS::RootedValue dict(cx, ccdictionary_to_jsval(cx, inner));
  EXPECT_EQ(json(dict), R"({"k":"v","café":"w"})");
  dict = ccdictionary_to_jsval(cx, nullptr);
  EXPECT_EQ(json(dict), "{}");
}

// Each expression goes through both the array and the dictionary conversion. "false" means the
// call returned false, and "null" means it returned true with a null dictionary.
TEST_F(ContainerConversionTest, ScriptToEngineContainers) {
  struct Case {
    const char* expression;
    const char* array;       // jsval_to_ccarray
    const char* dictionary;  // jsval_to_ccdictionary
  } cases[] = {
      {"['a', 1, true, null, undefined, [2, []], {k: 'v', 3: 'x'}, {}, node]",
       "['a',d1,true,[d2,[]],{k:'v'},node]", "null"},
      {"[]", "[]", "null"},
      {"({})", "false", "null"},
      {"({a: 1, 5: 2, b: {c: [false]}, n: node, u: undefined})", "false", "{a:d1,b:{c:[false]},n:node}"},
      {"null", "false", "null"},
      {"undefined", "false", "null"},
      {"5", "false", "false"},
      {"'ab'", "false", "false"},
      {"node", "false", "null"},
  };
  for (const Case& c : cases) {
    JS::RootedValue v(cx, evalValue(c.expression));
    __Array* arr = nullptr;
    EXPECT_EQ(jsval_to_ccarray(cx, v, &arr) ? describe(arr) : "false", c.array) << c.expression;
    // Preset to a real dictionary, so a "null" result shows that the conversion replaced the
    // pointer rather than leaving it.
    __Dictionary* dict = __Dictionary::create();
    EXPECT_EQ(jsval_to_ccdictionary(cx, v, &dict) ? describe(dict) : "false", c.dictionary) << c.expression;
    // Even the refused cases must leave no exception pending.
    EXPECT_EQ(takeMessage(), "") << c.expression;
  }

  // The argument-list form differs from the array form. The expected "[i2,'x',node,i-3]" shows 2.7
  // truncated to an __Integer, and the boolean and the empty object dropped.
  JS::RootedValueVector args(cx);
  ASSERT_TRUE(args.append(JS::DoubleValue(2.7)));
  ASSERT_TRUE(args.append(evalValue("'x'")));
  ASSERT_TRUE(args.append(JS::BooleanValue(true)));
  ASSERT_TRUE(args.append(evalValue("node")));
  ASSERT_TRUE(args.append(evalValue("({})")));
  ASSERT_TRUE(args.append(JS::Int32Value(-3)));
  __Array* arr = nullptr;
  ASSERT_TRUE(jsval_args_to_ccarray(cx, args.begin(), args.length(), &arr));
  EXPECT_EQ(describe(arr), "[i2,'x',node,i-3]");
}

// Variant values to script. An object-valued ValueMap comes out as an Array carrying named
// properties with length 0.
TEST_F(ContainerConversionTest, VariantValuesToScript) {
  ValueMap map{{"k", Value(1)}, {"", Value(2)}};
  // Key 2 gives length 3 with index 0 a hole, and key -3 becomes the string property '-3'.
  ValueMapIntKey intKeys{{2, Value("x")}, {-3, Value(true)}};
  ValueVector vector{Value(1), Value(2.5f), Value(0.25), Value(true), Value("caf\xc3\xa9"), Value(),
                     Value(static_cast<unsigned char>(7)), Value(ValueVector{Value(-1)}), Value(ValueMap{{"m", Value(0)}})};
  struct Case {
    std::function<JS::Value()> make;
    const char* check;  // a script expression on `made` that must be true
  } cases[] = {
      {[&] { return ccvalue_to_jsval(cx, Value(7)); }, "made === 7"},
      {[&] { return ccvalue_to_jsval(cx, Value("s")); }, "made === 's'"},
      {[&] { return ccvalue_to_jsval(cx, Value()); }, "made === null"},
      {[&] { return ccvalue_to_jsval(cx, Value(static_cast<unsigned char>(7))); }, "made === null"},
      {[&] { return ccvalue_to_jsval(cx, Value(map)); }, "Array.isArray(made) && made.length === 0 && made.k === 1 && Object.keys(made).join() === 'k'"},
      {[&] { return ccvaluemap_to_jsval(cx, map); }, "Array.isArray(made) && made.length === 0 && made.k === 1"},
      {[&] { return ccvaluemapintkey_to_jsval(cx, intKeys); },
       "Array.isArray(made) && made.length === 3 && made[2] === 'x' && made['-3'] === true && !(0 in made)"},
      {[&] { return ccvaluevector_to_jsval(cx, vector); },
       "JSON.stringify(made.slice(0, 5)) === '[1,2.5,0.25,true,\"café\"]' && made.length === 9 &&"
       " 5 in made && made[5] === undefined && made[6] === undefined && made[7][0] === -1 &&"
       " Array.isArray(made[8]) && made[8].m === 0"},
      {[&] { return ccvaluevector_to_jsval(cx, {}); }, "Array.isArray(made) && made.length === 0"},
  };
  // Each value is built fresh inside the loop, so the rooted result is set as a global before the
  // check runs.
  for (const Case& c : cases) {
    JS::RootedValue v(cx, c.make());
    setGlobal("made", v);
    EXPECT_TRUE(evalBool(c.check)) << c.check;
  }
}

// Each converter starts from a non-empty output, so the expectations show whether a conversion
// replaces, appends or merges.
TEST_F(ContainerConversionTest, ScriptToVariantValues) {
  using Convert = std::function<std::string(JS::HandleValue)>;
  const Convert value = [&](JS::HandleValue v) {
    Value out("old");
    // On success `out` is printed even if untouched, so 'old' in an expectation means the call
    // returned true and left the value alone.
    return jsval_to_ccvalue(cx, v, &out) ? describe(out) : "false";
  };
  const Convert vector = [&](JS::HandleValue v) {
    ValueVector out{Value("old")};
    // On failure the output is still printed after "false:", to show it was not changed.
    return jsval_to_ccvaluevector(cx, v, &out) ? describe(out) : "false:" + describe(out);
  };
  const Convert map = [&](JS::HandleValue v) {
    ValueMap out{{"a", Value("old")}};
    return jsval_to_ccvaluemap(cx, v, &out) ? describe(Value(out)) : "false";
  };
  const Convert intMap = [&](JS::HandleValue v) {
    ValueMapIntKey out{{9, Value("old")}};
    return jsval_to_ccvaluemapintkey(cx, v, &out) ? describe(Value(out)) : "false";
  };
  struct Case {
    const Convert* fn;
    const char* expression;
    const char* expected;
  } cases[] = {
      {&value, "null", "'old'"},
      {&value, "undefined", "'old'"},
      {&value, "[1, 'x']", "[d1,'x']"},
      {&value, "({a: {b: [true, null]}, 1: 2})", "{a:{b:[true]}}"},
      {&value, "3", "d3"},
      {&value, "false", "false"},
      {&value, "Symbol()", "'old'"},
      {&vector, "[1, [2], {}, null, 'y']", "['old',d1,[d2],{},'y']"},
      {&vector, "[, 1]", "['old',d1]"},
      {&vector, "({0: 1, length: 1})", "false:['old']"},
      {&map, "({a: 1, b: 'x', c: null, 7: 1})", "{a:'old',b:'x'}"},
      {&map, "null", "{a:'old'}"},
      {&map, "5", "false"},
      {&intMap, "({2: 'x', '-3': true, abc: 1, '1.5': 2, ' 4': 3, '+5': 4, '99999999999': 5, 9: 'new'})",
       "{-3:true,2:'x',9:'old'}"},
      {&intMap, "[7, 8]", "{0:d7,1:d8,9:'old'}"},
  };
  for (const Case& c : cases) {
    JS::RootedValue v(cx, evalValue(c.expression));
    EXPECT_EQ((*c.fn)(v), c.expected) << c.expression;
    // No case, including the refused number 5, may leave an exception behind.
    EXPECT_EQ(takeMessage(), "") << c.expression;
  }

  // The integer-key map goes there and back.
  ValueMapIntKey keys{{2, Value("x")}, {-3, Value(1.5)}, {0, Value(false)}};
  // -3 goes out as a string property and 0 and 2 as indices. All three come back as integer keys.
  JS::RootedValue v(cx, ccvaluemapintkey_to_jsval(cx, keys));
  ValueMapIntKey back;
  ASSERT_TRUE(jsval_to_ccvaluemapintkey(cx, v, &back));
  EXPECT_EQ(describe(Value(back)), "{-3:d1.5,0:false,2:'x'}");

  JS::RootedValueVector args(cx);
  ASSERT_TRUE(args.append(JS::Int32Value(1)));
  ASSERT_TRUE(args.append(evalValue("[2, 'z']")));
  ASSERT_TRUE(args.append(JS::NullValue()));
  ASSERT_TRUE(args.append(evalValue("({q: true})")));
  ValueVector out;
  // Here a null argument is dropped and numbers come back as doubles (d1), unlike the integer
  // boxes from jsval_args_to_ccarray.
  ASSERT_TRUE(jsval_args_to_ccvaluevector(cx, args.begin(), args.length(), &out));
  EXPECT_EQ(describe(out), "[d1,[d2,'z'],{q:true}]");
}

TEST_F(ContainerConversionTest, StandardVectorsAndPoints) {
  struct Case {
    const char* expression;
    const char* ints;
    const char* strings;
    // Both messages are joined by '|', int conversion first. An empty side means no exception.
    const char* message;  // of the int conversion, then of the string one
  } cases[] = {
      {"[1, 2.9, -2.9]", "7,1,2,-2", "false:7", "|not supported type in array"},
      {"[1, '2']", "false:7,1", "false:7", "not supported type in array|not supported type in array"},
      {"['a', 'caf\xc3\xa9']", "false:7", "7,a,caf\xc3\xa9", "not supported type in array|"},
      {"[NaN, 3e9, -Infinity]", "7,-2147483648,-2147483648,-2147483648", "false:7", "|not supported type in array"},
      {"[]", "7", "7", "|"},
      {"5", "false:7", "false:7", "|"},
      {"({length: 2})", "false:7", "false:7", "|"},
  };
  for (const Case& c : cases) {
    JS::RootedValue v(cx, evalValue(c.expression));
    std::vector<int> ints{7};
    bool ok = jsval_to_std_vector_int(cx, v, &ints);
    std::string intText = ok ? "" : "false:";
    for (std::size_t i = 0; i < ints.size(); ++i) intText += (i ? "," : "") + std::to_string(ints[i]);
    // Taking the message between the two conversions clears it, so each message is tied to the
    // conversion that raised it.
    std::string message = takeMessage() + "|";
    std::vector<std::string> strings{"7"};
    ok = jsval_to_std_vector_string(cx, v, &strings);
    std::string stringText = ok ? "" : "false:";
    for (std::size_t i = 0; i < strings.size(); ++i) stringText += (i ? "," : "") + strings[i];
    message += takeMessage();
    EXPECT_EQ(intText, c.ints) << c.expression;
    EXPECT_EQ(stringText, c.strings) << c.expression;
    EXPECT_EQ(message, c.message) << c.expression;
  }

  JS::RootedValue v(cx, std_vector_int_to_jsval(cx, {3, -1, INT_MAX}));
  EXPECT_EQ(json(v), "[3,-1,2147483647]");
  // Floats are written as ints: 0.5 gives 0, 2.25 gives 2, -1.75 gives -1, and NaN gives
  // -2147483648.
  v = std_vector_float_to_jsval(cx, {0.5f, 2.25f, -1.75f, NAN});
  EXPECT_EQ(json(v), "[0,2,-1,-2147483648]");
  // The embedded NUL survives as 'b\0c'. The byte 0xff is not valid UTF-8, and that slot comes out
  // as null.
  v = std_vector_string_to_jsval(cx, {"a", std::string("b\0c", 3), "\xff"});
  setGlobal("made", v);
  EXPECT_TRUE(evalBool("made.length === 3 && made[0] === 'a' && made[1] === 'b\\0c' && made[2] === null"));
  v = std_vector_int_to_jsval(cx, {});
  EXPECT_EQ(json(v), "[]");

  struct PointCase {
    const char* expression;
    const char* expected;
  } points[] = {
      {"[{x: 1, y: 2}, {x: '3', y: 4.5}]", "2: 1,2 3,4.5"},
      {"[{x: 1, y: 2}, 5]", "false"},
      {"[]", "0:"},
      {"({0: {x: 1, y: 2}, length: 1})", "false"},
  };
  for (const PointCase& c : points) {
    JS::RootedValue pv(cx, evalValue(c.expression));
    Vec2* out = nullptr;
    int count = -1;
    std::string got = "false";
    // On success the caller owns `out` and frees it with delete[]. Even for zero points the
    // expectation is a non-null buffer.
    if (jsval_to_ccarray_of_vector2(cx, pv, &out, &count)) {
      got = std::to_string(count) + ":";
      for (int i = 0; i < count; ++i) got += " " + num(out[i].x) + "," + num(out[i].y);
      EXPECT_NE(out, nullptr);
      delete[] out;
    } else {
      // On failure neither output is written, so the -1 and null sentinels survive.
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(count, -1);
    }
    EXPECT_EQ(got, c.expected) << c.expression;
    EXPECT_EQ(takeMessage(), "") << c.expression;
  }
}

TEST_F(ContainerConversionTest, TypedArraysHandOutTheirOwnStorage) {
  // The capture keeps the logged error text out of the test output; the same text is checked
  // through takeMessage.
  engine2d::LogCapture quiet;  // the messages are logged before they are raised
  using Scalar = JS::Scalar::Type;
  struct Case {
    const char* expression;
    Scalar expected;
    const char* result;  // count and the first element, or the message
  } cases[] = {
      {"new Uint8Array([1, 2, 3])", Scalar::Uint8, "3 first 1"},
      {"new Int16Array([-2, 5])", Scalar::Int16, "2 first -2"},
      {"new Uint32Array([4000000000])", Scalar::Uint32, "1 first 4000000000"},
      {"new Float32Array([1.5, 2])", Scalar::Float32, "2 first 1.5"},
      {"new Uint8Array(2)", Scalar::Float32, "TypedArray type different than expected type"},
      {"new Float64Array(2)", Scalar::Float64, "Unsupported typedarray type"},
      {"new Uint8ClampedArray(2)", Scalar::Uint8Clamped, "Unsupported typedarray type"},
      {"[1.5, '2', -3.5]", Scalar::Float32, "3 first 1.5"},
      {"[1.9, -2.9]", Scalar::Int32, "2 first 1"},
      {"[-1]", Scalar::Uint32, "1 first 4294967295"},
      {"[1]", Scalar::Uint8, "Unsupported typedarray type"},
      {"[]", Scalar::Uint8, "0 null"},
      {"({})", Scalar::Float32, "Object shall be a TypedArray or Sequence"},
      {"new DataView(new ArrayBuffer(4))", Scalar::Uint8, "Object shall be a TypedArray or Sequence"},
      {"null", Scalar::Float32, "Error converting value to object"},
      {"undefined", Scalar::Float32, "Error converting value to object"},
  };
  for (const Case& c : cases) {
    JS::RootedValue v(cx, evalValue(c.expression));
    // Sentinels that show whether the call wrote its outputs.
    GLsizei count = -1;
    GLvoid* data = nullptr;
    std::string got;
    if (JSB_jsval_typedarray_to_dataptr(cx, v, &count, &data, c.expected)) {
      got = std::to_string(count);
      if (!data) {
        got += " null";
      } else {
        // The first element is read with the type that was asked for, since `data` carries no type
        // of its own.
        switch (c.expected) {
          case Scalar::Uint8: got += " first " + std::to_string(*static_cast<uint8_t*>(data)); break;
          case Scalar::Int16: got += " first " + std::to_string(*static_cast<int16_t*>(data)); break;
          case Scalar::Int32: got += " first " + std::to_string(*static_cast<int32_t*>(data)); break;
          case Scalar::Uint32: got += " first " + std::to_string(*static_cast<uint32_t*>(data)); break;
          case Scalar::Float32: got += " first " + num(*static_cast<float*>(data)); break;
          default: got += " ?";
        }
      }
      EXPECT_EQ(takeMessage(), "") << c.expression;
    } else {
      // A refusal must leave its message pending; it is read and cleared here.
      got = takeMessage();
    }
    EXPECT_EQ(got, c.result) << c.expression;
  }

  // No copy: a write through the pointer is seen by the script.
  JS::RootedValue bytes(cx, evalValue("var shared = new Uint8Array([1, 2, 3]); shared"));
  GLsizei count = 0;
  GLvoid* data = nullptr;
  ASSERT_TRUE(JSB_jsval_typedarray_to_dataptr(cx, bytes, &count, &data, Scalar::Uint8));
  // The byte is changed through the returned pointer, and the script sees 42 at index 1.
  static_cast<uint8_t*>(data)[1] = 42;
  EXPECT_EQ(evalInt("shared[1]"), 42);

  // Any view, sized in bytes.
  struct ViewCase {
    const char* expression;
    const char* result;
  } views[] = {
      {"new Int16Array(4)", "8"},
      {"new DataView(new ArrayBuffer(6), 2)", "4"},
      {"new Float64Array(new ArrayBuffer(32), 8, 2)", "16"},
      {"[1, 2]", "Not an ArrayBufferView object"},
      {"null", "Error converting value to object"},
  };
  for (const ViewCase& c : views) {
    JS::RootedValue v(cx, evalValue(c.expression));
    GLsizei n = -1;
    GLvoid* p = nullptr;
    EXPECT_EQ(JSB_get_arraybufferview_dataptr(cx, v, &n, &p) ? std::to_string(n) : takeMessage(), c.result)
        << c.expression;
  }
}

// Cyclic, too deep and huge sparse input: a clear error, no crash, no endless walk.
TEST_F(ContainerConversionTest, CyclicDeepAndHugeInputIsRefused) {
  using Convert = std::function<bool(JS::HandleValue)>;
  // Each converter throws its result away; only the return value and the pending message are
  // checked.
  const Convert toArray = [&](JS::HandleValue v) { __Array* a = nullptr; return jsval_to_ccarray(cx, v, &a); };
  const Convert toDict = [&](JS::HandleValue v) { __Dictionary* d = nullptr; return jsval_to_ccdictionary(cx, v, &d); };
  const Convert toValue = [&](JS::HandleValue v) { Value out; return jsval_to_ccvalue(cx, v, &out); };
  const Convert toVector = [&](JS::HandleValue v) { ValueVector out; return jsval_to_ccvaluevector(cx, v, &out); };
  const Convert toMap = [&](JS::HandleValue v) { ValueMap out; return jsval_to_ccvaluemap(cx, v, &out); };
  const Convert toIntMap = [&](JS::HandleValue v) { ValueMapIntKey out; return jsval_to_ccvaluemapintkey(cx, v, &out); };
  const Convert toInts = [&](JS::HandleValue v) { std::vector<int> out; return jsval_to_std_vector_int(cx, v, &out); };
  const Convert toStrings = [&](JS::HandleValue v) { std::vector<std::string> out; return jsval_to_std_vector_string(cx, v, &out); };
  const Convert toPoints = [&](JS::HandleValue v) {
    Vec2* p = nullptr;
    int n = 0;
    bool ok = jsval_to_ccarray_of_vector2(cx, v, &p, &n);
    // delete[] on null does nothing, so this is correct whether or not the call allocated.
    delete[] p;
    return ok;
  };
  const Convert toFloats = [&](JS::HandleValue v) {
    GLsizei n = 0;
    GLvoid* p = nullptr;
    return JSB_jsval_typedarray_to_dataptr(cx, v, &n, &p, JS::Scalar::Float32);
  };
  // Cycles are reported with this depth message, so a cyclic walk stops at the depth bound.
  const char* const deep = "containers nested deeper than 64 levels";
  const char* const huge = "array length 4000000000 exceeds the limit of 1048576";
  const char* const cyclicArray = "var a = [1]; a.push(a); a";
  const char* const cyclicObject = "var o = {k: 1}; o.self = o; o";
  const char* const mixedCycle = "var m = {list: []}; m.list.push(m); m";
  // A length of 4e9 with no elements still exceeds the 1048576 limit, and the message quotes the
  // real length.
  const char* const sparse = "var s = []; s.length = 4e9; s";
  // The length limit also applies to an array nested inside an object inside an array.
  const char* const sparseInside = "[{list: (function () { var t = []; t.length = 4e9; return t; })()}]";
  // 65 levels convert; one more is refused.
  const char* const deepest = "var d = []; for (var i = 0; i < 64; i++) d = [d]; d";
  const char* const tooDeep = "var e = []; for (var i = 0; i < 65; i++) e = [e]; e";
  struct Case {
    const Convert* fn;
    const char* expression;
    const char* message;  // "" when it converts
  } cases[] = {
      {&toArray, cyclicArray, deep},   {&toValue, cyclicArray, deep},   {&toVector, cyclicArray, deep},
      {&toDict, cyclicObject, deep},   {&toMap, cyclicObject, deep},    {&toIntMap, "({1: (function () { var o = {}; o.self = o; return o; })()})", deep},
      {&toValue, cyclicObject, deep},  {&toDict, mixedCycle, deep},    {&toValue, mixedCycle, deep},
      {&toArray, deepest, ""},         {&toValue, deepest, ""},         {&toArray, tooDeep, deep},
      {&toValue, tooDeep, deep},       {&toVector, tooDeep, deep},
      {&toArray, sparse, huge},        {&toValue, sparse, huge},        {&toVector, sparse, huge},
      {&toInts, sparse, huge},         {&toStrings, sparse, huge},      {&toPoints, sparse, huge},
      {&toFloats, sparse, huge},       {&toArray, sparseInside, huge},  {&toValue, sparseInside, huge},
  };
  for (const Case& c : cases) {
    JS::RootedValue v(cx, evalValue(c.expression));
    const bool ok = (*c.fn)(v);
    // A case should convert exactly when its expected message is empty.
    EXPECT_EQ(ok, c.message[0] == '\0') << c.expression;
    EXPECT_EQ(takeMessage(), c.message) << c.expression;
  }
  // Refused conversions may leave partly built autoreleased containers. Draining frees them here,
  // and the node survives because the fixture retained it.
  engine2d::PoolManager::drain();  // what the refused conversions made so far goes

  // A native array that holds itself, and nesting past the bound, give null and a log line.
  engine2d::LogCapture log;
  __Array* self = __Array::create();
  self->addObject(__Integer::create(1));
  // The array now contains itself, so converting it never reaches a bottom.
  self->addObject(self);
  JS::RootedValue v(cx, ccarray_to_jsval(cx, self));
  // Native to script does not throw. It gives null and logs, as checked by the two log lines
  // below.
  EXPECT_TRUE(v.isNull());
  // Emptying the array drops its reference to itself, so its count can reach zero and it can be
  // freed.
  self->removeAllObjects();  // breaks the cycle so the array can go
  Value nested(ValueVector{});
  // 70 wraps put the nesting past the 64-level bound.
  for (int i = 0; i < 70; ++i) nested = Value(ValueVector{nested});
  v = ccvalue_to_jsval(cx, nested);
  EXPECT_TRUE(v.isNull());
  EXPECT_FALSE(JS_IsExceptionPending(cx));
  EXPECT_EQ(log.count(), 2u);
  EXPECT_TRUE(log.contains("containers nested deeper than 64 levels"));
}

}  // namespace

namespace {

// A shrinking full GC from script, so a getter can move everything mid-conversion.
bool collectEverything(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::PrepareForFullGC(cx);
  JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
  args.rval().setUndefined();
  return true;
}

// Getters call gc() part way through each conversion. The strings are built by concatenation, so
// they exist only at run time rather than as literals in the source.
TEST_F(ContainerConversionTest, ConversionsHoldTheirValuesThroughAMovingGc) {
  JS::RootedObject global(cx, core->getGlobalObject());
  // Defined on the core's global so the getters in the expressions below can call it.
  ASSERT_TRUE(JS_DefineFunction(cx, global, "gc", collectEverything, 0, 0));
  const char* const object =
      "({a: {b: [1, 'x' + 1]}, get c() { gc(); return {d: 'y' + 2}; }, e: 'z' + 3,"
      "  get f() { gc(); return [true]; }})";

  JS::RootedValue v(cx, evalValue(object));
  ValueMap map;
  ASSERT_TRUE(jsval_to_ccvaluemap(cx, v, &map));
  // Values read before and after the collections must all survive intact, c and f included.
  EXPECT_EQ(describe(Value(map)), "{a:{b:[d1,'x1']},c:{d:'y2'},e:'z3',f:[true]}");

  v = evalValue(object);
  __Dictionary* dict = nullptr;
  ASSERT_TRUE(jsval_to_ccdictionary(cx, v, &dict));
  EXPECT_EQ(describe(dict), "{a:{b:[d1,'x1']},c:{d:'y2'},e:'z3',f:[true]}");

  // Index 3 is an enumerable getter, so the array conversion reads through it, and the object at
  // index 1 has a getter of its own.
  v = evalValue("var g = ['a' + 1, {get k() { gc(); return 'v' + 2; }}, ['n' + 3]];"
                "Object.defineProperty(g, 3, {get() { gc(); return 'last' + 4; }, enumerable: true}); g");
  __Array* arr = nullptr;
  ASSERT_TRUE(jsval_to_ccarray(cx, v, &arr));
  EXPECT_EQ(describe(arr), "['a1',{k:'v2'},['n3'],'last4']");

  // Index 1 is a non-enumerable getter, and the string conversion still reads it by index, giving
  // two strings.
  v = evalValue("var h = ['p' + 1]; Object.defineProperty(h, 1, {get() { gc(); return 'q' + 2; }}); h");
  std::vector<std::string> strings;
  ASSERT_TRUE(jsval_to_std_vector_string(cx, v, &strings));
  EXPECT_EQ(strings, (std::vector<std::string>{"p1", "q2"}));

  // Getters on xAxis and extentY collect between the reads of the other fields.
  v = evalValue(
      "({center: {x: 1, y: 2, z: 3}, get xAxis() { gc(); return {x: 1, y: 0, z: 0}; },"
      " yAxis: {x: 0, y: 1, z: 0}, zAxis: {x: 0, y: 0, z: 1}, extents: {x: 4, y: 5, z: 6},"
      " extentX: {x: 4, y: 0, z: 0}, get extentY() { gc(); return {x: 0, y: 5, z: 0}; },"
      " extentZ: {x: 0, y: 0, z: 6}})");
  OBB box;
  // Only a few fields are checked, chosen from both before and after the getters ran.
  ASSERT_TRUE(jsval_to_obb(cx, v, &box));
  EXPECT_EQ(box._center.z, 3.f);
  EXPECT_EQ(box._yAxis.y, 1.f);
  EXPECT_EQ(box._extentZ.z, 6.f);

  // fontSize and strokeStyle run gc() between reads of the name and the fill colour.
  v = evalValue("({fontName: 'F' + 1, get fontSize() { gc(); return 20; }, fillStyle: {r: 1, g: 2, b: 3},"
                " strokeEnabled: true, get strokeStyle() { gc(); return {r: 7, g: 8, b: 9}; }})");
  FontDefinition font;
  ASSERT_TRUE(jsval_to_FontDefinition(cx, v, &font));
  EXPECT_EQ(font._fontName, "F1");
  EXPECT_EQ(font._fontSize, 20);
  EXPECT_EQ(font._fontFillColor, Color3B(1, 2, 3));
  EXPECT_EQ(font._stroke._strokeColor, Color3B(7, 8, 9));
}

}  // namespace
