#include "bridge/typed_read.hpp"

#include <cmath>

namespace sorvel::bridge {

namespace {

const Value* find(const Value::Dict& dict, std::string_view key) {
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : &it->second;
}

}  // namespace

const std::string* readString(const Value::Dict& dict, std::string_view key) {
  const Value* value = find(dict, key);
  return value ? value->string() : nullptr;
}

std::optional<double> readNumber(const Value::Dict& dict, std::string_view key) {
  const Value* value = find(dict, key);
  if (!value || !value->number()) return std::nullopt;
  return *value->number();
}

std::optional<std::int64_t> exactInt64(double number) {
  // 2^63 is exactly representable; every double below it and at or above -2^63
  // converts without overflow. NaN fails both comparisons.
  constexpr double limit = 9223372036854775808.0;
  if (!(number >= -limit && number < limit)) return std::nullopt;
  if (std::trunc(number) != number) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

std::optional<std::int64_t> readInteger(const Value::Dict& dict, std::string_view key) {
  auto number = readNumber(dict, key);
  if (!number) return std::nullopt;
  return exactInt64(*number);
}

}  // namespace sorvel::bridge
