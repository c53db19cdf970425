/*
 * Checks the text form of Timestamp in both directions: round trips with offsets, fractions, the
 * zero time, refused texts and the local zone.
 */
#include "pkg/status/timestamp.h"

#include <gtest/gtest.h>

namespace tarvo::status {
namespace {

TEST(Timestamp, TextRoundTripsWithItsOffset) {
  struct Case {
    const char* text;
    const char* clock;  // the wall clock in the stored offset
  };
  // The middle cases pair a fraction with a positive and a negative offset; the clock text drops
  // the fraction.
  const Case cases[] = {
      {"2025-03-07T14:05:09Z", "2025-03-07 14:05:09"},
      {"2025-03-07T14:05:09.5+01:00", "2025-03-07 14:05:09"},
      {"2025-03-07T00:30:00.123456789-05:30", "2025-03-07 00:30:00"},
      {"1999-12-31T23:59:59.000000001Z", "1999-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    const auto t = ParseTimestamp(c.text);
    ASSERT_TRUE(t && t->set()) << c.text;
    EXPECT_EQ(FormatTimestamp(*t), c.text);
    EXPECT_EQ(FormatClockTime(*t), c.clock) << c.text;
  }
  // The offset changes the text, not the instant.
  EXPECT_EQ(ParseTimestamp("2025-03-07T14:05:09+01:00")->at, ParseTimestamp("2025-03-07T13:05:09Z")->at);
}

TEST(Timestamp, TrailingZerosOfTheFractionAreDroppedAndExtraDigitsIgnored) {
  EXPECT_EQ(FormatTimestamp(*ParseTimestamp("2025-01-02T03:04:05.250000Z")), "2025-01-02T03:04:05.25Z");
  EXPECT_EQ(FormatTimestamp(*ParseTimestamp("2025-01-02T03:04:05.0Z")), "2025-01-02T03:04:05Z");
  EXPECT_EQ(FormatTimestamp(*ParseTimestamp("2025-01-02T03:04:05.1234567891Z")), "2025-01-02T03:04:05.123456789Z");
}

TEST(Timestamp, TheZeroTimeIsUnsetBothWays) {
  EXPECT_EQ(FormatTimestamp(Timestamp{}), "0001-01-01T00:00:00Z");
  const auto zero = ParseTimestamp("0001-01-01T00:00:00Z");
  // Parsing succeeds and yields an unset instant, unlike malformed text, which yields no Timestamp
  // at all.
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->set());
}

TEST(Timestamp, MalformedTextIsRefused) {
  // February 30 has well-formed digits and fails only the calendar check. The text without a zone
  // has 19 characters, one too few; +0100 lacks the colon, and Zjunk goes on after the zone.
  for (const char* bad : {"", "2025-03-07", "2025-03-07 14:05:09Z", "2025-02-30T00:00:00Z",
                          "2025-03-07T24:00:00Z", "2025-03-07T14:05:09", "2025-03-07T14:05:09.Z",
                          "2025-03-07T14:05:09+0100", "2025-03-07T14:05:09Zjunk"}) {
    EXPECT_FALSE(ParseTimestamp(bad)) << bad;
  }
}

TEST(Timestamp, LocalCarriesTheZoneOffsetOfItsInstant) {
  const auto now = Timestamp::Clock::now();
  const Timestamp t = Timestamp::Local(now);
  EXPECT_EQ(t.at, now);
  // Equality is exact because the text keeps nine fractional digits.
  EXPECT_EQ(ParseTimestamp(FormatTimestamp(t))->at, now);
}

}  // namespace
}  // namespace tarvo::status
