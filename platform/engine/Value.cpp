/*
 * Implements the variant value: string and container payloads live on the heap behind the union's
 * pointer, scalars sit in the union itself. copyFrom makes a deep copy, moveFrom steals the
 * pointer and resets the source to NONE, and clear deletes the payload by type. Scalar readers
 * mostly go through asDouble and narrow it with saturate, and asString formats numbers with
 * numberText. The mutable container accessors turn the value into the asked container, while the
 * const ones fall back to shared empty statics.
 */
#include "engine/Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace engine2d {
namespace {
// Returned by the const container accessors when the type differs, so they can hand back a
// reference without allocating.
const ValueVector kEmptyVector;
const ValueMap kEmptyMap;
const ValueMapIntKey kEmptyIntKeyMap;

// Converting an out-of-range double to an integer is undefined: saturate instead, NaN gives 0.
template <typename Int>
Int saturate(double v) {
  if (std::isnan(v)) return 0;
  // For unsigned char the minimum is 0, so any negative gives 0; saturate<int>(3e9) gives the int
  // maximum, and 2.7 truncates toward zero to 2.
  if (v <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (v >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Shortest text that reads back as the same number ("0.1", not "0.10000000000000001").
std::string numberText(double v, int maxDigits) {
  char buffer[40];
  // For a double this tries 15, 16 and 17 digits: 0.1 prints "0.1" at 15, reads back equal and
  // stops; NaN stops at once because NaN never equals itself. If no width reads back equal, the
  // buffer keeps the widest text.
  for (int digits = maxDigits - 2; digits <= maxDigits; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    if (std::strtod(buffer, nullptr) == v || std::isnan(v)) break;
  }
  return buffer;
}
}  // namespace

// Default-constructed, so its type is NONE.
const Value Value::Null;

// A null pointer gives an empty string rather than reaching std::string with null.
Value::Value(const char* v) : _type(Type::STRING) { _field.strVal = new std::string(v ? v : ""); }
Value::Value(const std::string& v) : _type(Type::STRING) { _field.strVal = new std::string(v); }
Value::Value(std::string&& v) : _type(Type::STRING) { _field.strVal = new std::string(std::move(v)); }
Value::Value(const ValueVector& v) : _type(Type::VECTOR) { _field.vectorVal = new ValueVector(v); }
Value::Value(ValueVector&& v) : _type(Type::VECTOR) { _field.vectorVal = new ValueVector(std::move(v)); }
Value::Value(const ValueMap& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(v); }
Value::Value(ValueMap&& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(std::move(v)); }
Value::Value(const ValueMapIntKey& v) : _type(Type::INT_KEY_MAP) { _field.intKeyMapVal = new ValueMapIntKey(v); }
Value::Value(ValueMapIntKey&& v) : _type(Type::INT_KEY_MAP) {
  _field.intKeyMapVal = new ValueMapIntKey(std::move(v));
}

Value::Value(const Value& other) { copyFrom(other); }
Value::Value(Value&& other) noexcept { moveFrom(other); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);  // a value may be assigned one of its own elements
    // The old payload must be freed before moveFrom overwrites the pointer, or it would leak.
    clear();
    moveFrom(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // Taking other out first matters for the same reason as in the copy: it may live inside the
    // container that clear deletes.
    Value taken(std::move(other));
    clear();
    moveFrom(taken);
  }
  return *this;
}

void Value::copyFrom(const Value& other) {
  _type = other._type;
  switch (other._type) {
    case Type::STRING: _field.strVal = new std::string(*other._field.strVal); break;
    case Type::VECTOR: _field.vectorVal = new ValueVector(*other._field.vectorVal); break;
    case Type::MAP: _field.mapVal = new ValueMap(*other._field.mapVal); break;
    case Type::INT_KEY_MAP: _field.intKeyMapVal = new ValueMapIntKey(*other._field.intKeyMapVal); break;
    // Scalars and NONE copy the union as it stands.
    default: _field = other._field; break;
  }
}

// Expects this to hold no payload (freshly built or just cleared). The source is left NONE with a
// zeroed field so its destructor deletes nothing.
void Value::moveFrom(Value& other) noexcept {
  _type = other._type;
  _field = other._field;
  other._type = Type::NONE;
  other._field = Field{};
}

void Value::clear() {
  switch (_type) {
    case Type::STRING: delete _field.strVal; break;
    case Type::VECTOR: delete _field.vectorVal; break;
    case Type::MAP: delete _field.mapVal; break;
    case Type::INT_KEY_MAP: delete _field.intKeyMapVal; break;
    default: break;
  }
  _type = Type::NONE;
  _field = Field{};
}

double Value::asDouble() const {
  switch (_type) {
    case Type::BYTE: return _field.byteVal;
    case Type::INTEGER: return _field.intVal;
    case Type::FLOAT: return _field.floatVal;
    case Type::DOUBLE: return _field.doubleVal;
    case Type::BOOLEAN: return _field.boolVal ? 1.0 : 0.0;
    // strtod reads the leading number only: "3.5x" gives 3.5 and "abc" gives 0.
    case Type::STRING: return std::strtod(_field.strVal->c_str(), nullptr);
    default: return 0.0;
  }
}

int Value::asInt() const {
  switch (_type) {
    case Type::INTEGER: return _field.intVal;
    case Type::STRING: {
      // Base 10, so "12.9" gives 12; passing through saturate clamps a long beyond int's range.
      long v = std::strtol(_field.strVal->c_str(), nullptr, 10);
      return saturate<int>(static_cast<double>(v));
    }
    // Goes through asDouble: a DOUBLE of 1e10 gives the int maximum, NaN and containers give 0.
    default: return saturate<int>(asDouble());
  }
}

unsigned char Value::asByte() const {
  if (_type == Type::BYTE) return _field.byteVal;
  // An INTEGER of 300 gives 255 and -5 gives 0.
  return saturate<unsigned char>(asDouble());
}

float Value::asFloat() const {
  if (_type == Type::FLOAT) return _field.floatVal;
  double v = asDouble();
  // Beyond float range the conversion is undefined: clamp to infinity.
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

bool Value::asBool() const {
  switch (_type) {
    case Type::BOOLEAN: return _field.boolVal;
    case Type::STRING: {
      const std::string& s = *_field.strVal;
      // Only "", "0" and "false" read false; "False" or "0.0" read true.
      return !(s.empty() || s == "0" || s == "false");
    }
    // NaN compares unequal to 0.0, so a NaN number reads true.
    default: return asDouble() != 0.0;
  }
}

std::string Value::asString() const {
  switch (_type) {
    case Type::BYTE: return std::to_string(_field.byteVal);
    case Type::INTEGER: return std::to_string(_field.intVal);
    case Type::FLOAT: return numberText(_field.floatVal, 9);
    case Type::DOUBLE: return numberText(_field.doubleVal, 17);
    case Type::BOOLEAN: return _field.boolVal ? "true" : "false";
    case Type::STRING: return *_field.strVal;
    default: return "";
  }
}

ValueVector& Value::asValueVector() {
  // Any other payload is replaced, so a STRING "5" becomes an empty vector and its text is lost.
  if (_type != Type::VECTOR) *this = Value(ValueVector());
  return *_field.vectorVal;
}
const ValueVector& Value::asValueVector() const {
  return _type == Type::VECTOR ? *_field.vectorVal : kEmptyVector;
}

ValueMap& Value::asValueMap() {
  if (_type != Type::MAP) *this = Value(ValueMap());
  return *_field.mapVal;
}
const ValueMap& Value::asValueMap() const { return _type == Type::MAP ? *_field.mapVal : kEmptyMap; }

ValueMapIntKey& Value::asIntKeyMap() {
  if (_type != Type::INT_KEY_MAP) *this = Value(ValueMapIntKey());
  return *_field.intKeyMapVal;
}
const ValueMapIntKey& Value::asIntKeyMap() const {
  return _type == Type::INT_KEY_MAP ? *_field.intKeyMapVal : kEmptyIntKeyMap;
}

bool Value::operator==(const Value& other) const {
  // Types must match exactly: INTEGER 1 and DOUBLE 1.0 are unequal, and a NaN is unequal to
  // itself.
  if (_type != other._type) return false;
  switch (_type) {
    case Type::NONE: return true;
    case Type::BYTE: return _field.byteVal == other._field.byteVal;
    case Type::INTEGER: return _field.intVal == other._field.intVal;
    case Type::FLOAT: return _field.floatVal == other._field.floatVal;
    case Type::DOUBLE: return _field.doubleVal == other._field.doubleVal;
    case Type::BOOLEAN: return _field.boolVal == other._field.boolVal;
    case Type::STRING: return *_field.strVal == *other._field.strVal;
    case Type::VECTOR: return *_field.vectorVal == *other._field.vectorVal;
    case Type::MAP: return *_field.mapVal == *other._field.mapVal;
    case Type::INT_KEY_MAP: return *_field.intKeyMapVal == *other._field.intKeyMapVal;
  }
  // Reached only for a type value outside the listed enumerators.
  return false;
}

}  // namespace engine2d
