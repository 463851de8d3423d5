#pragma once
// The engine's variant value: nothing, a byte, a number, a boolean, a string, or a vector or map of
// further values. Held by value; copies are deep.
#include <string>
#include <unordered_map>
#include <vector>

namespace engine2d {

class Value;
using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

class Value {
 public:
  enum class Type { NONE = 0, BYTE, INTEGER, FLOAT, DOUBLE, BOOLEAN, STRING, VECTOR, MAP, INT_KEY_MAP };

  static const Value Null;

  Value() = default;
  explicit Value(unsigned char v) : _type(Type::BYTE) { _field.byteVal = v; }
  explicit Value(int v) : _type(Type::INTEGER) { _field.intVal = v; }
  explicit Value(float v) : _type(Type::FLOAT) { _field.floatVal = v; }
  explicit Value(double v) : _type(Type::DOUBLE) { _field.doubleVal = v; }
  explicit Value(bool v) : _type(Type::BOOLEAN) { _field.boolVal = v; }
  explicit Value(const char* v);
  explicit Value(const std::string& v);
  explicit Value(std::string&& v);
  explicit Value(const ValueVector& v);
  explicit Value(ValueVector&& v);
  explicit Value(const ValueMap& v);
  explicit Value(ValueMap&& v);
  explicit Value(const ValueMapIntKey& v);
  explicit Value(ValueMapIntKey&& v);

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value() { clear(); }

  Type getType() const { return _type; }
  bool isNull() const { return _type == Type::NONE; }
  void clear();

  // Scalar readings convert between the scalar types and strings; a number out of an integer's
  // range saturates and NaN gives 0. Containers and nothing read as 0, false or "".
  unsigned char asByte() const;
  int asInt() const;
  float asFloat() const;
  double asDouble() const;
  bool asBool() const;
  std::string asString() const;

  // The held container. On a value of another type the const forms give an empty container and
  // the mutable forms first turn the value into an empty container of the asked type.
  ValueVector& asValueVector();
  const ValueVector& asValueVector() const;
  ValueMap& asValueMap();
  const ValueMap& asValueMap() const;
  ValueMapIntKey& asIntKeyMap();
  const ValueMapIntKey& asIntKeyMap() const;

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  void copyFrom(const Value& other);
  void moveFrom(Value& other) noexcept;

  Type _type = Type::NONE;
  union Field {
    unsigned char byteVal;
    int intVal;
    float floatVal;
    double doubleVal;
    bool boolVal;
    std::string* strVal;
    ValueVector* vectorVal;
    ValueMap* mapVal;
    ValueMapIntKey* intKeyMapVal;
  } _field{};
};

}  // namespace engine2d
