/*
 * Pins the encoder's output as whole strings rather than parsed values, so one changed blank or
 * digit fails. Numbers and strings are tested through the free functions that append to a buffer,
 * and JsonWriter is then driven through complete documents in both styles. One table of escape
 * cases serves two tests: one encodes each case alone, the other buries it between plain runs of
 * differing lengths.
 */
#include "internal/base/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarvo::base {
namespace {

TEST(JsonNumber, ShortestTextInPlainOrExponentForm) {
  struct Case {
    double x;
    const char* want;
  };
  // Both ends of the plain range are tested on either side: 0.000001 stays plain while the next
  // double below it takes an exponent, and 1e21 takes an exponent while the next double below it
  // is written out in full.
  const Case cases[] = {
      {1500000, "1500000"},
      {0.25, "0.25"},
      {3.0, "3"},
      {0, "0"},
      {-0.0, "-0"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      // Shortest digits padded with zeros, not the exact binary value
      // 123456789012345683968.
      {123456789012345680000.0, "123456789012345680000"},
      {1.5e-7, "1.5e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1e-7, "1e-7"},
      {1e-10, "1e-10"},
      {0.000001, "0.000001"},
      {std::nextafter(1e-6, 0.0), "9.999999999999997e-7"},
      {std::nextafter(1e21, 0.0), "999999999999999900000"},
      {123456789.125, "123456789.125"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {1.2345e25, "1.2345e+25"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_json_number(c.x), c.want) << c.want;
}

TEST(JsonNumber, Float32ShortestAtItsOwnPrecision) {
  struct Case {
    float x;
    const char* want;
  };
  // Widening to double first would show digits the float never had: 0.1f would print as
  // 0.10000000149011612 instead of 0.1.
  const Case cases[] = {
      {0.1f, "0.1"},
      {16777216.0f, "16777216"},
      {1e21f, "1e+21"},
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e+38"},
  };
  for (const auto& c : cases) {
    std::string s;
    ASSERT_TRUE(append_json_number(s, c.x));
    EXPECT_EQ(s, c.want);
  }
}

TEST(JsonWriter, RefusesNotANumberAndInfinitiesKeepingTheFirstError) {
  struct Case {
    double x;
    const char* want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {inf, "json: unsupported value: +Inf"},
      {-inf, "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    w.number(1.0);
    EXPECT_TRUE(w.ok());
    w.number(c.x);
    // A second refused value, reached through a dynamic Value, must not replace the first error:
    // in the +Inf row the message still names +Inf, not NaN.
    w.value(Value(std::numeric_limits<float>::quiet_NaN()));
    // Calls after a failure stay allowed, so a caller can finish its nesting and check ok() once
    // at the end.
    w.end_array();
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.error().message(), c.want);
  }
  EXPECT_EQ(format_json_number(inf), "");
  // A refused float must leave the buffer untouched, since the free function has no error state
  // beyond its return value.
  std::string s;
  EXPECT_FALSE(append_json_number(s, -std::numeric_limits<float>::infinity()));
  EXPECT_EQ(s, "");
}

// The input is a std::string because one case holds a zero byte; the expected text can be a plain
// C string, as a zero byte is always escaped in it.
struct EscapeCase {
  std::string in;
  const char* want;
};

const std::vector<EscapeCase>& EscapeCases() {
  static const std::vector<EscapeCase> cases = {
    {"plain text", R"("plain text")"},
    {"", R"("")"},
    {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
    {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
    {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
    {"\x7f/", "\"\x7f/\""},
    {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
    {"\xe2\x80\xa8|\xe2\x80\xa9", R"("\u2028|\u2029")"},
    {"\xe2\x80\xa7", "\"\xe2\x80\xa7\""},                  // U+2027 stays
    {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
    {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                  // a real U+FFFD stays
    {"\xff", R"("\ufffd")"},
    {"a\x80z", R"("a\ufffdz")"},                           // stray continuation
    {"\xc0\xaf", R"("\ufffd\ufffd")"},                     // overlong '/'
    {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},           // overlong, 3 bytes
    {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},           // encoded surrogate
    {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"}, // above U+10FFFF
    {"\xe2\x82", R"("\ufffd\ufffd")"},                     // cut short at the end
    {"x\xf0\x9f\x98", R"("x\ufffd\ufffd\ufffd")"},
    {"\xe2\x82z", R"("\ufffd\ufffdz")"},
  };
  return cases;
}

TEST(JsonString, EscapesExactly) {
  for (const auto& c : EscapeCases()) {
    // Starting from a filled buffer shows that the text is appended and what was there is kept.
    std::string out = "prefix:";
    append_json_string(out, c.in);
    EXPECT_EQ(out, std::string("prefix:") + c.want) << c.want;
  }
}

// Long texts are scanned many bytes at a time: a byte to escape is found
// wherever it falls in a block, and the plain run before it is measured.
TEST(JsonString, EscapesAnywhereInLongTexts) {
  for (const auto& c : EscapeCases()) {
    const std::string_view want(c.want);
    // Drops the outer quotes, so the expected escape can be set between the plain runs; each
    // expected text has both quotes, so size() - 2 cannot wrap.
    const std::string_view inner = want.substr(1, want.size() - 2);
    // The lengths lie around multiples of sixteen, so the case starts just before, on and just
    // after a block edge.
    for (size_t at : {0, 1, 15, 16, 17, 31, 32, 40}) {
      // The tail of 37 bytes leaves whole blocks after the case as well as a remainder. Its ASCII
      // letters cannot complete a sequence that the case cuts short, so such a case stays
      // malformed here too.
      const std::string before(at, 'a'), after(37, 'b');
      std::string out;
      append_json_string(out, before + c.in + after);
      EXPECT_EQ(out, "\"" + before + std::string(inner) + after + "\"") << c.want << " at " << at;
      // Measured from the start, the run ends where it ends in the short text.
      const size_t run = json_plain_prefix(c.in);
      // A case that is plain throughout lets the run go on through the tail: "plain text" at 15
      // gives 15 + 10 + 37 = 62. One with an escape stops it: "a<b>&c" at 15 gives 15 + 1 = 16.
      EXPECT_EQ(json_plain_prefix(before + c.in + after),
                at + run + (run == c.in.size() ? after.size() : 0))
          << c.want << " at " << at;
    }
  }
}

// Short texts and the rest after the last whole block of sixteen bytes are
// tested in overlapping loads: a byte to escape is found at every position
// of texts of every length, and a plain text is plain to its last byte.
TEST(JsonString, PlainRunOfTextsOfEveryLength) {
  // The blank and 0x7f are the lowest and highest ASCII bytes that need no escape, so a range
  // check that is off by one fails here. The 63 bytes cover the longest length tested, 40.
  const std::string plain = " ~\x7f" + std::string(60, 'a');
  for (size_t n = 0; n <= 40; ++n) {
    const std::string text = plain.substr(0, n);
    EXPECT_EQ(json_plain_prefix(text), n) << n;
    for (size_t at = 0; at < n; ++at) {
      for (char special : {'"', '\\', '<', '>', '&', '\x1f', '\0', '\x80', '\xff'}) {
        // A fresh copy for each byte keeps exactly one special byte in the text, so the run can
        // only end at that position.
        std::string t = text;
        t[at] = special;
        EXPECT_EQ(json_plain_prefix(t), at) << "length " << n << ", byte " << int(special) << " at " << at;
      }
    }
  }
}

// A record as a fact line is written: fixed key order, members left out when
// empty, maps in key order.
void write_record(JsonWriter& w, const ValueMap& props, int line) {
  w.begin_object();
  // An empty text is still written by field(), whereas the empty "file" below is left out by
  // field_omitempty().
  w.field("kind", "");
  w.field("name", std::string("app.main"));
  w.field_omitempty("file", "");
  w.field_omitempty("line", line);
  w.field_omitempty("informational", false);
  w.field_omitempty("confidence", 0.0);
  w.field_omitempty("props", props);
  w.key("tags");
  w.value(StringList{"a", "b"});
  w.field("id", std::string_view("26e7"));
  w.end_object();
}

TEST(JsonWriter, CompactRecordsAndDynamicValues) {
  // The keys are given out of order on purpose, here and in "names", to show that the output
  // follows byte order and not insertion order.
  ValueMap props{
      {"zeta", Value(int64_t{2})},
      {"alpha", Value(2.5)},
      {"list", Value(ValueList{Value(), Value(true), Value("x<y")})},
      {"absent_map", Value(std::shared_ptr<const ValueMap>())},
      {"absent_list", Value(std::shared_ptr<const StringList>())},
      {"empty_list", Value(ValueList{})},
      {"empty_map", Value(StringMap{})},
      {"names", Value(StringMap{{"b", "2"}, {"a", "1"}})},
  };
  std::string out;
  JsonWriter w(out);
  write_record(w, props, 9);
  // The line feed goes straight into the buffer, past the writer. The same writer can then start a
  // second record, because at depth 0 it puts no comma between values.
  out.push_back('\n');
  write_record(w, {}, 0);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(out,
            R"({"kind":"","name":"app.main","line":9,"props":{"absent_list":null,"absent_map":null,)"
            R"("alpha":2.5,"empty_list":[],"empty_map":{},"list":[null,true,"x\u003cy"],)"
            R"("names":{"a":"1","b":"2"},"zeta":2},"tags":["a","b"],"id":"26e7"})"
            "\n"
            R"({"kind":"","name":"app.main","tags":["a","b"],"id":"26e7"})");
}

TEST(JsonWriter, IndentedPutsEachMemberOnItsOwnLine) {
  std::string out;
  JsonWriter w(out, JsonStyle::Indented);
  w.begin_array();
  w.begin_object();
  w.field("title", "t");
  w.key("evidence");
  // Closing an array that received no items adds no line break, which is what makes it [] and not
  // a bracket on each of two lines.
  w.begin_array();
  w.end_array();
  w.key("metrics");
  w.value(ValueMap{{"n", Value(1)}, {"m", Value(ValueMap{})}});
  w.key("actions");
  w.value(StringList{"a", "b"});
  w.key("none");
  w.null();
  w.end_object();
  // A value after a closed object needs a comma although the object's own last member was the
  // latest item; close() marks the surrounding array as having items.
  w.integer(-7);
  w.end_array();
  EXPECT_EQ(out,
            "[\n"
            "  {\n"
            "    \"title\": \"t\",\n"
            "    \"evidence\": [],\n"
            "    \"metrics\": {\n"
            "      \"m\": {},\n"
            "      \"n\": 1\n"
            "    },\n"
            "    \"actions\": [\n"
            "      \"a\",\n"
            "      \"b\"\n"
            "    ],\n"
            "    \"none\": null\n"
            "  },\n"
            "  -7\n"
            "]");
}

}  // namespace
}  // namespace tarvo::base
