#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/value.hpp"

namespace sorvel::bridge {

// Reads one argument of a message. A value of another kind counts as missing:
// nothing is converted or parsed.
const std::string* readString(const Value::Dict& dict, std::string_view key);
std::optional<double> readNumber(const Value::Dict& dict, std::string_view key);
// Only numbers that equal a signed 64-bit integer exactly (2.0 yes, 2.5 or 2^63 no).
std::optional<std::int64_t> readInteger(const Value::Dict& dict, std::string_view key);

// The conversion readInteger applies to a number.
std::optional<std::int64_t> exactInt64(double number);

}  // namespace sorvel::bridge
