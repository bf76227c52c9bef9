#pragma once

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace sorvel::bridge {

// What the page posts to the bridge, after conversion from the engine's values.
class Value {
 public:
  using Array = std::vector<Value>;
  using Dict = std::map<std::string, Value, std::less<>>;
  enum class Kind { Null, Boolean, Number, String, Array, Dict };

  Value() = default;
  explicit Value(bool b) : data_(b) {}
  explicit Value(double d) : data_(d) {}
  explicit Value(std::string s) : data_(std::move(s)) {}
  explicit Value(const char* s) : data_(std::string(s)) {}
  explicit Value(Array a) : data_(std::move(a)) {}
  explicit Value(Dict d) : data_(std::move(d)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNull() const { return kind() == Kind::Null; }

  // Each returns nullptr when the value holds another kind.
  const bool* boolean() const { return std::get_if<bool>(&data_); }
  const double* number() const { return std::get_if<double>(&data_); }
  const std::string* string() const { return std::get_if<std::string>(&data_); }
  const Array* array() const { return std::get_if<Array>(&data_); }
  const Dict* dict() const { return std::get_if<Dict>(&data_); }
  // For taking large strings out of a message instead of copying them.
  std::string* string() { return std::get_if<std::string>(&data_); }
  Dict* dict() { return std::get_if<Dict>(&data_); }

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, double, std::string, Array, Dict> data_;
};

}  // namespace sorvel::bridge
