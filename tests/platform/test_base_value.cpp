/*
 * Checks how engine2d::Value reads each held kind (int, byte, float, double, bool, string, none,
 * vector) as int, double, bool, string, float and byte. It also checks that a copy shares no
 * nested storage with its source, and that assigning or moving a value from one of its own
 * elements works. Finally it checks that container accessors on another held type answer empty
 * containers when const and convert the value when mutable, and that equality compares the held
 * type as well as the content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/Value.h"

using engine2d::Value;
using engine2d::ValueMap;
using engine2d::ValueMapIntKey;
using engine2d::ValueVector;

namespace {

// Each row names a value and what every scalar reader must answer. For example, -2.9 reads as int
// -2 because the conversion truncates toward zero, and 1e300 clamps to INT_MAX rather than
// overflowing.
TEST(BaseValue, ScalarReadingsAcrossTypes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* label;
    Value value;
    int asInt;
    double asDouble;
    bool asBool;
    std::string asString;
  } cases[] = {
      {"int", Value(-3), -3, -3.0, true, "-3"},
      {"byte", Value(static_cast<unsigned char>(200)), 200, 200.0, true, "200"},
      {"float", Value(1.5f), 1, 1.5, true, "1.5"},
      {"double", Value(0.1), 0, 0.1, true, "0.1"},
      {"negative fraction truncates", Value(-2.9), -2, -2.9, true, "-2.9"},
      {"huge double saturates", Value(1e300), 2147483647, 1e300, true, "1e+300"},
      {"huge negative saturates", Value(-1e300), -2147483647 - 1, -1e300, true, "-1e+300"},
      {"nan reads as 0", Value(nan), 0, nan, true, "nan"},
      {"true", Value(true), 1, 1.0, true, "true"},
      {"false", Value(false), 0, 0.0, false, "false"},
      {"numeric string", Value("12.5"), 12, 12.5, true, "12.5"},
      {"string false", Value("false"), 0, 0.0, false, "false"},
      {"empty string", Value(""), 0, 0.0, false, ""},
      {"none", Value(), 0, 0.0, false, ""},
      {"vector", Value(ValueVector{Value(1)}), 0, 0.0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.asInt(), c.asInt);
    // NaN never equals itself, so the NaN row is checked with isnan instead of an equality.
    if (std::isnan(c.asDouble))
      EXPECT_TRUE(std::isnan(c.value.asDouble()));
    else
      EXPECT_DOUBLE_EQ(c.value.asDouble(), c.asDouble);
    EXPECT_EQ(c.value.asBool(), c.asBool);
    EXPECT_EQ(c.value.asString(), c.asString);
  }
  // A double past float's range becomes infinity as a float, while the int reader clamps it.
  EXPECT_EQ(Value(1e300).asFloat(), std::numeric_limits<float>::infinity());
  // Bytes clamp to 0..255: -5 gives 0 and 300 gives 255.
  EXPECT_EQ(Value(-5).asByte(), 0);
  EXPECT_EQ(Value(300).asByte(), 255);
}

TEST(BaseValue, CopiesAreDeepAndSelfElementAssignmentIsSafe) {
  ValueMap inner{{"k", Value(1)}};
  Value original(ValueVector{Value("x"), Value(inner)});
  Value copy = original;
  // Writing into the copy's nested map must leave the original's entry at 1, so the copy cannot
  // share the inner map.
  copy.asValueVector()[1].asValueMap()["k"] = Value(2);
  EXPECT_EQ(original.asValueVector()[1].asValueMap().at("k").asInt(), 1);
  EXPECT_NE(copy, original);

  // Assigning a value one of its own elements must not read freed storage.
  Value nested(ValueVector{Value(ValueVector{Value(7)})});
  // The result is the inner vector that holds 7. The move form below goes one level further and
  // leaves the plain integer 7.
  nested = nested.asValueVector()[0];
  ASSERT_EQ(nested.getType(), Value::Type::VECTOR);
  EXPECT_EQ(nested.asValueVector()[0].asInt(), 7);
  nested = std::move(nested.asValueVector()[0]);
  EXPECT_EQ(nested, Value(7));

  Value moved = std::move(copy);
  // A moved-from Value reads as null.
  EXPECT_TRUE(copy.isNull());
  EXPECT_EQ(moved.getType(), Value::Type::VECTOR);
}

TEST(BaseValue, ContainerAccessOnAnotherType) {
  const Value number(3);
  // Const accessors on a non-container answer empty containers and leave the type INTEGER, as the
  // check below confirms.
  EXPECT_TRUE(number.asValueVector().empty());
  EXPECT_TRUE(number.asValueMap().empty());
  EXPECT_TRUE(number.asIntKeyMap().empty());
  EXPECT_EQ(number.getType(), Value::Type::INTEGER);

  Value text("s");
  text.asIntKeyMap()[-3] = Value("v");  // the mutable form turns it into a map
  EXPECT_EQ(text.getType(), Value::Type::INT_KEY_MAP);
  EXPECT_EQ(text.asIntKeyMap().at(-3).asString(), "v");
  EXPECT_NE(Value(1), Value(1.0));  // equality includes the type
}

}  // namespace
