/*
 * Runs parse_go_duration over two tables: texts it must read, with their exact nanoseconds, and
 * texts it must refuse with nullopt. Both tables sit close to the int64 limits, because the parser
 * adds up an unsigned magnitude and applies the sign last. The negative side reaches one
 * nanosecond further than the positive one.
 */
#include "internal/base/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tarvo::base {
namespace {

using std::chrono::nanoseconds;

TEST(ParseGoDuration, ReadsEveryUnitSignAndFractionForm) {
  constexpr int64_t kMs = 1'000'000, kS = 1'000'000'000, kM = 60 * kS, kH = 60 * kM;
  struct Case {
    std::string in;
    int64_t want;
  };
  // The fraction 0.1 with 20 more zeros stops growing at 10^18 with scale 10^19, since a further
  // digit would pass 2^63; 10^18 / 10^19 of an hour is still six minutes.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"5s", 5 * kS},
      {"+5s", 5 * kS},
      {"-5s", -5 * kS},
      {"300ms", 300 * kMs},
      {"72h", 72 * kH},
      {"-1.5h", -(kH + 30 * kM)},
      {"2h45m", 2 * kH + 45 * kM},
      {"1h2m3.5s", kH + 2 * kM + 3 * kS + 500 * kMs},
      {"5.s", 5 * kS},
      {".5s", 500 * kMs},
      {"1.004s", kS + 4 * kMs},
      {"100.00100s", 100 * kS + kMs},
      {"10ns", 10},
      {"11us", 11'000},
      {"12\u00b5s", 12'000},
      {"12\u03bcs", 12'000},
      {"10.5s4m", 4 * kM + 10 * kS + 500 * kMs},
      {"1h2m3s4ms5us6ns", kH + 2 * kM + 3 * kS + 4 * kMs + 5'006},
      {"0.3333333333333333333h", 20 * kM},
      // fraction digits beyond 63 bits are dropped, not an error
      {"0.100000000000000000000h", 6 * kM},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"9223372036854775.807us", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775.808us", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    auto got = parse_go_duration(c.in);
    // Stops the test here, since reading an empty optional on the next line would be undefined.
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, nanoseconds(c.want)) << c.in;
  }
}

TEST(ParseGoDuration, RefusesMalformedTextsAndOverflow) {
  // Each text fails for its own reason: "5s3" ends in a number without a unit, "1e3s" has the
  // unknown unit "e", and "9223372036854ms775us808ns" has terms that fit singly but add up to
  // 2^63, one too many without a minus sign.
  for (const std::string in : {"",
                               "3",
                               "-",
                               "+",
                               "s",
                               ".",
                               "-.",
                               ".s",
                               "+.s",
                               "1d",
                               "1.5",
                               "5s3",
                               "1h ",
                               " 1h",
                               "1e3s",
                               "1S",
                               "\x85\x85",
                               "\xff"
                               "ff",
                               "00",
                               "9223372036854775808ns",
                               "9223372036854775.808us",
                               "9223372036854ms775us808ns",
                               "-9223372036854775809ns",
                               "3000000h",
                               "99999999999999999999ns"}) {
    EXPECT_EQ(parse_go_duration(in), std::nullopt) << in;
  }
}

}  // namespace
}  // namespace tarvo::base
