#include "internal/base/utf8.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

TEST(Utf8, DecodesValidRunesAndRejectsInvalidOneByteAtATime) {
  struct Case {
    std::string in;
    char32_t rune;
    std::size_t width;
  } cases[] = {
      {"", kRuneError, 0},
      {"a", 'a', 1},
      {"\xc3\xa9", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xef\xbf\xbd", kRuneError, 3},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\x80", kRuneError, 1},
      {"\xc1\xbf", kRuneError, 1},          // overlong
      {"\xe0\x9f\xbf", kRuneError, 1},      // overlong
      {"\xed\xbf\xbf", kRuneError, 1},      // surrogate
      {"\xf4\x90\x80\x80", kRuneError, 1},  // past U+10FFFF
      {"\xe2\x82", kRuneError, 1},          // cut off
      {"\xe2\x28\xa1", kRuneError, 1},      // bad continuation
  };
  for (const auto& c : cases) {
    const auto d = decode_rune(c.in);
    EXPECT_EQ(d.rune, c.rune) << testing::PrintToString(c.in);
    EXPECT_EQ(d.width, c.width) << testing::PrintToString(c.in);
  }
}

TEST(Utf8, EncodesEveryWidthAndReplacesNonRunes) {
  std::string out;
  for (char32_t r : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600'}) append_rune(out, r);
  EXPECT_EQ(out, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  out.clear();
  append_rune(out, 0xD800);
  append_rune(out, 0x110000);
  EXPECT_EQ(out, "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Utf8, TrimsUnicodeOrAsciiWhiteSpace) {
  struct Case {
    std::string_view in, unicode, ascii, unicodeStart;
  };
  const Case cases[] = {
      {"  a b \t\n", "a b", "a b", "a b \t\n"},
      {"\u00a0\u3000x\u2009", "x", "\u00a0\u3000x\u2009", "x\u2009"},
      {"\xff x \xfe", "\xff x \xfe", "\xff x \xfe", "\xff x \xfe"},  // invalid bytes are not white space
      {"\u200bx", "\u200bx", "\u200bx", "\u200bx"},                // zero width space is not white space
      {" \v\f\r ", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_space(c.in), c.unicode) << c.in;
    EXPECT_EQ(trim_space_start(c.in), c.unicodeStart) << c.in;
    EXPECT_EQ(trim_ascii_space(c.in), c.ascii) << c.in;
  }
}

TEST(Utf8, SplitsFieldsAtRunsOfUnicodeWhiteSpace) {
  using Fields = std::vector<std::string_view>;
  struct Case {
    std::string_view in;
    Fields want;
  };
  const Case cases[] = {
      {"  a.md\tstatus:accepted  x ", {"a.md", "status:accepted", "x"}},
      {"a\u3000b\u00a0c\u2028d", {"a", "b", "c", "d"}},
      {"a\u200bb", {"a\u200bb"}},           // zero width space is not white space
      {"\xff \xfe\x85", {"\xff", "\xfe\x85"}},  // nor are bytes that are not UTF-8
      {" \t\n ", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_space_fields(c.in), c.want) << c.in;
}

TEST(Utf8, MapsAsciiLettersOnlyToLowerOrUpperCase) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view in, lower, upper;
  };
  const Case cases[] = {
      {"GetUser", "getuser", "GETUSER"},
      {"@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},  // the bytes next to each letter range stay
      {"v1.2_x-Y/Z 9", "v1.2_x-y/z 9", "V1.2_X-Y/Z 9"},
      {"\xc3\x89t\xc3\xa9 \xff\xc0\xe1", "\xc3\x89t\xc3\xa9 \xff\xc0\xe1", "\xc3\x89T\xc3\xa9 \xff\xc0\xe1"},
      {"a\0B"sv, "a\0b"sv, "A\0B"sv},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_lower(c.in), c.lower) << testing::PrintToString(c.in);
    EXPECT_EQ(ascii_upper(c.in), c.upper) << testing::PrintToString(c.in);
  }
}

TEST(Utf8, TellsUpperSnakeCaseNames) {
  for (std::string_view yes : {"MAX_SIZE", "HTTP2", "A", "_X_", "K8S"}) EXPECT_TRUE(is_screaming_snake(yes)) << yes;
  for (std::string_view no : {"", "_", "123", "__9", "MaxSize", "MAX-SIZE", "MAX SIZE", "\xc3\x84"}) {
    EXPECT_FALSE(is_screaming_snake(no)) << no;
  }
}

TEST(Utf8, FindsAsciiNeedlesIgnoringLetterCaseAtTheOriginalOffsets) {
  using namespace std::string_view_literals;
  constexpr size_t npos = std::string_view::npos;
  struct Case {
    std::string_view hay, needle;
    size_t from, want;
  };
  const Case cases[] = {
      {"<SCRIPT lang=ts>", "<script", 0, 0},
      {"x <Script>", "<script", 0, 2},
      // A capital I with a dot lowers to one byte fewer, an invalid byte stays:
      // offsets after them are still those of the original bytes.
      {"<!-- \xc4\xb0 \xff --><script>", "<script", 0, 13},
      {"<script><script>", "<script", 1, 8},
      {"<scrip", "<script", 0, npos},
      {"abc", "", 1, 1},
      {"abc", "c", 3, npos},
      {"abc", "a", 9, npos},
      {"[@`{", "{", 0, 3},    // the bytes beside the letter ranges only match themselves
      {"@", "`", 0, npos},
      {"a\0B"sv, "\0b"sv, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_ifind(c.hay, c.needle, c.from), c.want) << testing::PrintToString(c.hay) << " " << c.needle;
  }
}

TEST(Utf8, TellsLettersDecimalDigitsAndMarks) {
  struct Case {
    char32_t r;
    bool letter, digit, mark;
  } cases[] = {
      {U'a', true, false, false},
      {U'Z', true, false, false},
      {U'7', false, true, false},
      {U'_', false, false, false},
      {0xAA, true, false, false},     // feminine ordinal: Lo
      {0x1C5, true, false, false},    // Dz with caron: Lt
      {0x2B0, true, false, false},    // modifier letter h: Lm
      {0x4E2D, true, false, false},   // inside the CJK block that the data gives as one range
      {0x31350, true, false, false},  // CJK extension H, new in 15.0
      {0x663, false, true, false},    // Arabic-Indic three
      {0x1D7CE, false, true, false},  // mathematical bold zero
      {0xB2, false, false, false},    // superscript two: No, not a decimal digit
      {0x216B, false, false, false},  // Roman numeral twelve: Nl
      {0x301, false, false, true},    // combining acute: Mn
      {0x903, false, false, true},    // Devanagari visarga: Mc
      {0x20DD, false, false, true},   // enclosing circle: Me
      {0x2265, false, false, false},  // greater-than or equal: Sm
      {0x200B, false, false, false},  // zero width space: Cf
      {0x378, false, false, false},   // unassigned
      {0x110000, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_letter_rune(c.r), c.letter) << std::hex << static_cast<uint32_t>(c.r);
    EXPECT_EQ(is_digit_rune(c.r), c.digit) << std::hex << static_cast<uint32_t>(c.r);
    EXPECT_EQ(is_mark_rune(c.r), c.mark) << std::hex << static_cast<uint32_t>(c.r);
  }
}

}  // namespace
}  // namespace tarvo::base
