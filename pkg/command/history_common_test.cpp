/*
 * Checks humanBytes around its unit limits and parseAge on accepted and refused texts, each
 * through a table of inputs and expected results.
 */
#include "pkg/command/history_common.h"

#include <gtest/gtest.h>

namespace tarvo::command {
namespace {

TEST(HumanBytes, UnitBoundaries) {
  // 1536 and 2560 are both exact halves, 1.5 and 2.5 KB, so together they tell rounding to even
  // from rounding up.
  const std::pair<int64_t, std::string_view> cases[] = {
      {0, "0 B"},          {1023, "1023 B"},      {1024, "1 KB"},          {1536, "2 KB"},
      {2560, "2 KB"},      {1048575, "1024 KB"},  {1048576, "1.0 MB"},     {5 * 1048576 + 104858, "5.1 MB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(humanBytes(bytes), want) << bytes;
}

TEST(ParseAge, DayCountsAndDurations) {
  using std::chrono::hours;
  using std::chrono::minutes;
  // "1.5h" shows that fractions are accepted in durations, though day counts must be whole.
  const std::pair<std::string_view, std::optional<std::chrono::nanoseconds>> cases[] = {
      {"90d", hours(90 * 24)},
      {"0d", hours(0)},
      {"+2d", hours(48)},
      {"720h", hours(720)},
      {"1.5h", minutes(90)},
      {"-5d", std::nullopt},
      {"d", std::nullopt},
      {"yesterday", std::nullopt},
      {"5 d", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseAge(text), want) << text;
}

}  // namespace
}  // namespace tarvo::command
