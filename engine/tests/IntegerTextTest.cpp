/*
 * Runs engine::ParseInteger over a table of texts and compares each result with the expected
 * 32-bit value, or with an empty optional where the text must be refused.
 */
#include "util/IntegerText.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// An empty value means that parsing must fail, which keeps failure apart from a valid 0.
struct IntegerCase {
  const char* text;
  std::optional<std::int32_t> value;
};

TEST(IntegerText, FollowsTheTableComponentsRules) {
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
  // Hexadecimal digits fill a 32-bit pattern, so $FFFFFFFF is -1, and leading zeros do not count
  // towards overflow.
  const IntegerCase cases[] = {
      // Decimal, with leading spaces and a sign.
      {"0", 0},
      {"501", 501},
      {"02134", 2134},
      {"   42", 42},
      {"+7", 7},
      {"-42", -42},
      {"  -0042", -42},
      {"-0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"000000000002147483647", 2147483647},
      // Hexadecimal in place of the sign, either case.
      {"$1F", 31},
      {"x1f", 31},
      {"X1F", 31},
      {"0x10", 16},
      {"0XfF", 255},
      {"  $10", 16},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$000000001", 1},
      // Failures.
      {"", std::nullopt},
      {"     ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"42 ", std::nullopt},
      {"4 2", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$1G", std::nullopt},
      {"$100000000", std::nullopt},
      {"-$10", std::nullopt},
      {"$-1", std::nullopt},
      {"0x+1", std::nullopt},
      {"+0x10", std::nullopt},
      {"\t42", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const IntegerCase& c : cases)
    EXPECT_EQ(engine::ParseInteger(c.text), c.value) << "text: '" << c.text << "'";
}

}  // namespace
