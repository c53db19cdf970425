/*
 * Checks the scalar readers with two tables, one for integers and one for floats. Each row gives a
 * text, whether it counts as a literal, and the value expected from parsing, so the recogniser and
 * the parser are held to the same input. A row with true and nullopt is the case where the two
 * differ: well spelled, but without a usable value.
 */
#include "internal/yamlnode/scalars.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvo::yamlnode {
namespace {

// The rows at both ends of the 64-bit range sit next to their first failing neighbours, which pins
// the extra step that only negative numbers have.
TEST(IntLiterals, SpellingAndRange) {
  struct Case {
    std::string text;
    bool literal;
    std::optional<int64_t> value;
  } cases[] = {
      {"0", true, 0},
      {"-12", true, -12},
      {"+7", true, 7},
      {"007", true, 7},
      {"0x1F", true, 31},
      {"0xff", true, 255},
      {"0o17", true, 15},
      {"-0x10", true, -16},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      // Spelled as integers, but 64 signed bits cannot hold them.
      {"9223372036854775808", true, std::nullopt},
      {"-9223372036854775809", true, std::nullopt},
      {"99999999999999999999", true, std::nullopt},
      {"0xFFFFFFFFFFFFFFFFFF", true, std::nullopt},
      // Not integers at all.
      {"", false, std::nullopt},
      {"-", false, std::nullopt},
      {"0x", false, std::nullopt},
      {"0o8", false, std::nullopt},
      {"0b101", false, std::nullopt},
      {"1_000", false, std::nullopt},
      {"1.0", false, std::nullopt},
      {"1e3", false, std::nullopt},
      {" 1", false, std::nullopt},
      {"--1", false, std::nullopt},
      {"many", false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The text is streamed into both checks, since a failure inside the loop would otherwise not
    // tell which row it came from.
    EXPECT_EQ(IsIntLiteral(c.text), c.literal) << c.text;
    EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
  }
}

// ".iNf" and "-.nan" mark the edges of the special words: mixed case outside the three known
// spellings is refused, and so is a sign before not-a-number.
TEST(FloatLiterals, SpellingAndRange) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string text;
    bool literal;
    std::optional<double> value;
  } cases[] = {
      {"0.5", true, 0.5},
      {"-2.5", true, -2.5},
      {"+.5", true, 0.5},
      {"1.", true, 1.0},
      {"5", true, 5.0},
      {"2e3", true, 2000.0},
      {"1.5E-7", true, 1.5e-7},
      {"1e+21", true, 1e21},
      {".inf", true, kInf},
      {"-.Inf", true, -kInf},
      {"+.INF", true, kInf},
      {"5e-324", true, 5e-324},
      // Literals no double holds, and not-a-number: spelled as floats, but
      // without a value.
      {"1e400", true, std::nullopt},
      {"-1e400", true, std::nullopt},
      {".nan", true, std::nullopt},
      {".NaN", true, std::nullopt},
      // Not floats.
      {"", false, std::nullopt},
      {".", false, std::nullopt},
      {"e5", false, std::nullopt},
      {"1e", false, std::nullopt},
      {"1e+", false, std::nullopt},
      {".iNf", false, std::nullopt},
      {"-.nan", false, std::nullopt},
      {"inf", false, std::nullopt},
      {"nan", false, std::nullopt},
      {"0x10", false, std::nullopt},
      {"1_0", false, std::nullopt},
      {"1.5.2", false, std::nullopt},
      {"most", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFloatLiteral(c.text), c.literal) << c.text;
    // Compared exactly, not within a tolerance: the parsed double must be the very one the
    // compiler makes of the same digits, down to the subnormal 5e-324.
    EXPECT_EQ(ParseFloat(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace tarvo::yamlnode
