/*
 * Pins the exact text the formatting helpers produce and the instants the RFC 3339 reader accepts.
 * Most tests walk a local table of inputs and wanted results and compare whole strings, so a
 * changed digit, escape or zero fails. The tables share no state and their rows can stand in any
 * order. The time tests build their instants with one small helper, which lets formatting and
 * parsing be checked against plain counts of seconds since 1970.
 */
#include "internal/base/format.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

using namespace std::chrono;

TEST(Quote, EscapesAsTheQuoteVerbDoes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"\"Fran & Freddie's Diner\t\xE2\x98\xBA\"", R"("\"Fran & Freddie's Diner\t☺\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      // Bytes that are not UTF-8: a stray byte, a cut-off sequence, an
      // overlong form, an encoded surrogate.
      {"a\xffz", R"("a\xffz")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      // Printable runes stay, U+FFFD included.
      {"日本語 é \xef\xbf\xbd \xf0\x9f\x98\x80", "\"日本語 é \xef\xbf\xbd \xf0\x9f\x98\x80\""},
      // Not printable: C1 control, spaces other than ASCII, format
      // characters, separators, private use, unassigned.
      {"\xc2\x85", R"("\u0085")"},
      {"\xc2\xa0|\xe3\x80\x80", R"("\u00a0|\u3000")"},
      {"\xc2\xad|\xe2\x80\x8b|\xef\xbb\xbf", R"("\u00ad|\u200b|\ufeff")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"\xee\x80\x80", R"("\ue000")"},
      {"\xf4\x8f\xbf\xbf|\xf3\xa0\x80\x81", R"("\U0010ffff|\U000e0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

// A name printed into a log, a terminal, a CI log or a document can never
// start a line, move the cursor or leave invalid UTF-8 behind.
TEST(PrintableText, EscapesControlsAndMakesInvalidBytesReplacementCharacters) {
  // The C1 row is split into two literals because a hex escape takes every hex digit after it:
  // joined, \x9B would swallow the 2. In the last but one row FF and the cut-off C3 each become
  // their own U+FFFD, and the parenthesis after them must survive.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"src/app.ts", "src/app.ts"},
      {"caf\xC3\xA9 \"q\" a\\b", "caf\xC3\xA9 \"q\" a\\b"},  // quotes and backslashes stay
      {"app/broken\n::error file=x.py::INJECTED", "app/broken\\n::error file=x.py::INJECTED"},
      {"\x1b]0;TITLE\a.py", "\\x1b]0;TITLE\\a.py"},
      {"a\tb\r\x7f", "a\\tb\\r\\x7f"},
      {"\xC2\x9B"
       "2J",
       "\\u009b2J"},                                      // a C1 control
      {"evil\xE2\x80\xAEtxt.exe", "evil\\u202etxt.exe"},  // a right-to-left override
      {"bad\xFF\xC3(", "bad\xEF\xBF\xBD\xEF\xBF\xBD("},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.in), c.want) << quote(c.in);
  // Only the tab is spared by the flag; the line feed in the same text is still escaped.
  EXPECT_EQ(printable_text("a\tb\n", true), "a\tb\\n");
}

// The mark is not counted in the limit: "abcd" with 3 gives three bytes of text plus the three of
// "…". When the first rune alone is too long, as four bytes are for a limit of 3, the mark is all
// that remains.
TEST(Clip, CutsAtMostMaxBytesNeverInsideARuneAndMarksTheCut) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  } cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"ab\xe2\x98\xba", 4, "ab…"},  // the three bytes of ☺ do not fit whole
      {"ab\xe2\x98\xba", 5, "ab☺"},
      {"\xf0\x9f\x98\x80z", 3, "…"},
      {"a\xffz", 2, "a\xff…"},  // a stray byte is cut as a byte
  };
  for (const auto& c : cases) EXPECT_EQ(clip(c.in, c.max), c.want) << c.in << " " << c.max;
  // The cut comes before the quoting, so the limit counts raw bytes: the first 8 are "aws_acce",
  // and the line feed further on is never reached. The mark is printable and so passes through the
  // quoting unescaped.
  EXPECT_EQ(quote_clipped("aws_access_key_id = AKIA\nsecret", 8), "\"aws_acce…\"");
}

// The surrogate and 0x110000 are given as numbers because no character literal may name them.
TEST(QuoteRune, SingleQuotesOneRuneWithTheSameEscapes) {
  struct Case {
    char32_t in;
    std::string want;
  } cases[] = {
      {U'a', "'a'"},
      {U'\u2265', "'\u2265'"},
      {U'"', "'\"'"},  // only the quote mark in use is escaped
      {U'\'', R"('\'')"},
      {U'\\', R"('\\')"},
      {U'\t', R"('\t')"},
      {0, R"('\x00')"},
      {0x7F, R"('\x7f')"},
      {0x200B, R"('\u200b')"},
      {0xE0001, R"('\U000e0001')"},
      {0xD800, "'\xef\xbf\xbd'"},  // not a rune: the replacement character
      {0x110000, "'\xef\xbf\xbd'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_rune(c.in), c.want) << c.want;
}

// The rows sit on both sides of each switch: 123456 has decimal exponent 5 and stays plain, 1e6
// has 6 and does not; 0.0001 has -4 and stays plain, 0.00001 has -5 and does not. The exponent has
// at least two digits. Comparing text also tells -0 from 0, which compare equal as numbers.
TEST(FormatFloatV, ShortestDigitsWithExponentOutsideMinus4To5) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {3.0, "3"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {100000.0, "100000"},
      {123456.0, "123456"},
      {1e6, "1e+06"},
      {1.5e6, "1.5e+06"},
      {1234567.0, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {1e21, "1e+21"},
      {-1e100, "-1e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float_v(c.in), c.want) << c.want;
}

// The longest results are built by repetition. The largest double has 17 significant digits and
// 292 zeros, 309 digits in all; 5e-324 has 323 zeros after the point and its 5 in place 324.
TEST(FormatFloatPlain, ShortestDigitsNeverWithAnExponent) {
  struct Case {
    double in;
    std::string want;
  } cases[] = {
      {0.5, "0.5"},
      {2.0, "2"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e6, "1000000"},
      {1e21, "1000000000000000000000"},
      {1e23, "1" + std::string(23, '0')},  // the shortest digits, not the exact expansion
      {1e-7, "0.0000001"},
      {123456789.125, "123456789.125"},
      {1.0 / 3.0, "0.3333333333333333"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {std::numeric_limits<double>::infinity(), "+Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float_plain(c.in), c.want) << c.want;
}

// Once hours appear, minutes and seconds are written even when zero, as in "3h0m0s". The smallest
// span has a magnitude one larger than the largest, hence the last digits 808 against 807, so it
// cannot be negated in the same signed type.
TEST(FormatDuration, SpanText) {
  struct Case {
    nanoseconds in;
    const char* want;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1500ns, "1.5\xc2\xb5s"},
      {1ms, "1ms"},
      {850250us, "850.25ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {3250ms, "3.25s"},
      {60s, "1m0s"},
      {62500ms, "1m2.5s"},
      {3h, "3h0m0s"},
      {1h + 1min + 1s + 1ns, "1h1m1.000000001s"},
      {-1500ms, "-1.5s"},
      {-1ns, "-1ns"},
      {nanoseconds::max(), "2562047h47m16.854775807s"},
      {nanoseconds::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(c.in), c.want) << c.want;
}

// The cast is explicit because system_clock may tick more coarsely than a nanosecond, and such a
// narrowing does not convert by itself.
system_clock::time_point at(seconds s, nanoseconds extra = 0ns) {
  return system_clock::time_point(duration_cast<system_clock::duration>(s + extra));
}

TEST(Rfc3339, FormatsUtcWholeSecondsTruncated) {
  EXPECT_EQ(format_rfc3339_utc(at(0s)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(format_rfc3339_utc(at(1738324800s, 999999999ns)), "2025-01-31T12:00:00Z");
  // Minus one second plus 500 ms is half a second before 1970. Truncation must go to the earlier
  // second, 23:59:59; cutting toward zero would give 00:00:00 of the next day.
  EXPECT_EQ(format_rfc3339_utc(at(-1s, 500ms)), "1969-12-31T23:59:59Z");
  EXPECT_EQ(format_rfc3339_utc(at(951782400s)), "2000-02-29T00:00:00Z");
}

// An offset is subtracted to reach UTC: 14:30 at +02:30 and 07:00 at -05:00 are both 12:00Z. Of
// twelve fraction digits the first nine count.
TEST(Rfc3339, ParsesZonesAndFractions) {
  struct Case {
    const char* in;
    system_clock::time_point want;
  } cases[] = {
      {"2025-01-31T12:00:00Z", at(1738324800s)},
      {"2025-01-31T14:30:00+02:30", at(1738324800s)},
      {"2025-01-31T07:00:00-05:00", at(1738324800s)},
      {"2025-01-31T12:00:00.5Z", at(1738324800s, 500ms)},
      {"2025-01-31T12:00:00.123456789123Z", at(1738324800s, 123456789ns)},
      {"2024-02-29T00:00:00Z", at(1709164800s)},
  };
  for (const auto& c : cases) {
    auto got = parse_rfc3339(c.in);
    // The assertion ends the test at the first row that fails to parse, since the next line would
    // otherwise dereference an empty optional.
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

// The year 9999 is well formed and refused for its range alone: a 64-bit count of nanoseconds from
// 1970 ends in 2262. "+025" fills the four places of a year but holds a sign, which a lenient
// number reader would take.
TEST(Rfc3339, RejectsMalformedAndOutOfRange) {
  for (const char* in : {"", "2025-01-31", "2025-01-31T12:00:00", "2025-01-31 12:00:00Z",
                         "2025-01-31t12:00:00Z", "2025-1-31T12:00:00Z", "2025-13-01T00:00:00Z",
                         "2023-02-29T00:00:00Z", "2025-01-31T24:00:00Z", "2025-01-31T12:60:00Z",
                         "2025-01-31T12:00:60Z", "2025-01-31T12:00:00.Z", "2025-01-31T12:00:00+2:00",
                         "2025-01-31T12:00:00+02:00x", "2025-01-31T12:00:00+24:00", "2025-01-31T12:00:00z",
                         "9999-01-01T00:00:00Z", "+025-01-31T12:00:00Z"}) {
    EXPECT_FALSE(parse_rfc3339(in).has_value()) << in;
  }
}

}  // namespace
}  // namespace tarvo::base

namespace tarvo::base {
namespace {

// The map is given with b before a, so the row fails if keys keep their written order. Null shows
// as "<nil>" inside a list too, and an empty list as "[]". Texts are not quoted, so the form
// cannot be read back: a list holding the one text "a b" would look like the list of two.
TEST(FormatValue, WritesTheDefaultTextForm) {
  struct Case {
    Value v;
    std::string want;
  };
  const Case cases[] = {
      {Value(), "<nil>"},
      {Value("x y"), "x y"},
      {Value(-12), "-12"},
      {Value(true), "true"},
      {Value(1500000.0), "1.5e+06"},
      {Value(0.5), "0.5"},
      {Value(StringList{"a", "b"}), "[a b]"},
      {Value(ValueList{Value(1), Value("z"), Value()}), "[1 z <nil>]"},
      {Value(ValueMap{{"b", Value(2)}, {"a", Value(ValueList{})}}), "map[a:[] b:2]"},
      {Value(StringMap{{"k", "v"}}), "map[k:v]"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_value(c.v), c.want);
}

}  // namespace
}  // namespace tarvo::base
