#include "bridge/typed_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sorvel::bridge;

namespace {

const Value::Dict sample{
    {"s", Value("12")},
    {"empty", Value("")},
    {"n", Value(2.0)},
    {"half", Value(2.5)},
    {"t", Value(true)},
    {"null", Value()},
    {"a", Value(Value::Array{Value(1.0)})},
    {"d", Value(Value::Dict{})},
};

}  // namespace

TEST(TypedRead, OnlyTheExpectedKindCounts) {
  struct Case {
    const char* key;
    const char* string;  // nullptr: missing
    std::optional<double> number;
    std::optional<std::int64_t> integer;
  };
  const Case cases[] = {
      {"s", "12", std::nullopt, std::nullopt},  // digits in a string are not a number
      {"empty", "", std::nullopt, std::nullopt},
      {"n", nullptr, 2.0, 2},
      {"half", nullptr, 2.5, std::nullopt},
      {"t", nullptr, std::nullopt, std::nullopt},  // a boolean is no number
      {"null", nullptr, std::nullopt, std::nullopt},
      {"a", nullptr, std::nullopt, std::nullopt},
      {"d", nullptr, std::nullopt, std::nullopt},
      {"absent", nullptr, std::nullopt, std::nullopt},
      {"N", nullptr, std::nullopt, std::nullopt},  // keys match case-sensitively
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string* s = readString(sample, c.key);
    if (c.string) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(*s, c.string);
    } else {
      EXPECT_EQ(s, nullptr);
    }
    EXPECT_EQ(readNumber(sample, c.key), c.number);
    EXPECT_EQ(readInteger(sample, c.key), c.integer);
  }
}

TEST(TypedRead, IntegerMustEqualASigned64BitValueExactly) {
  constexpr double two63 = 9223372036854775808.0;
  const double belowTwo63 = std::nextafter(two63, 0.0);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double number;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {2.0, 2},
      {0.0, 0},
      {-0.0, 0},
      {-7.0, -7},
      {2.5, std::nullopt},
      {-0.5, std::nullopt},
      {1e-300, std::nullopt},
      {two63, std::nullopt},
      {-two63, std::numeric_limits<std::int64_t>::min()},
      {belowTwo63, static_cast<std::int64_t>(belowTwo63)},
      {std::nextafter(-two63, -inf), std::nullopt},
      {1e300, std::nullopt},
      {inf, std::nullopt},
      {-inf, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(exactInt64(c.number), c.expected);
    EXPECT_EQ(readInteger(Value::Dict{{"k", Value(c.number)}}, "k"), c.expected);
  }
  EXPECT_EQ(exactInt64(belowTwo63), std::int64_t{9223372036854774784});
}
