/*
 * Feeds the same texts to parse_json and to a JsonDocParser followed by to_value, and expects
 * equal values or the very same error message from both. The texts reach the fast simdjson path as
 * well as the exact reader behind it, so a difference between the two routes shows as a failure
 * that names the reader. The later tests decode a sample record through decode_field and check
 * what nulls, type mismatches and integer limits do to its fields. An element is valid only until
 * its parser takes the next text, so each one is converted or decoded at once.
 */
#include "internal/base/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "internal/base/json_simd.h"
#include "internal/base/json_writer.h"

namespace tarvo::base {
namespace {

std::string to_json(const Value& v) {
  std::string out;
  JsonWriter w(out);
  w.value(v);
  return out;
}

// Both ways into a Value: parse_json, and a record reader's parser with
// to_value.
const std::pair<const char*, std::function<Result<Value>(std::string_view)>> kReaders[] = {
    {"parse_json", parse_json},
    {"JsonDocParser",
     [](std::string_view text) -> Result<Value> {
       // The element points into p, which dies with this call, so it has to become a Value before
       // the lambda returns.
       JsonDocParser p;
       auto doc = p.parse(text);
       if (!doc) return doc.error();
       return to_value(*doc);
     }},
};

TEST(JsonReader, RoundTripsNestedValuesWithNumbersAsFloats) {
  const Value written(ValueMap{
      {"n", Value(2)},
      {"x", Value(-2.5)},
      {"s", Value("a<b \xf0\x9f\x98\x80")},
      {"list", Value(ValueList{Value(), Value(true), Value(false), Value(ValueList{})})},
      {"names", Value(StringList{"a", "b"})},
      {"map", Value(ValueMap{{"deep", Value(ValueMap{{"k", Value(int64_t{1} << 53)}})}})},
  });
  // Differs from written where reading loses a type: the Int 2 comes back as the Float 2.0 and the
  // StringList as a ValueList. 2^53 = 9007199254740992 is exact as a double, so its digits survive
  // the trip.
  const Value want(ValueMap{
      {"n", Value(2.0)},
      {"x", Value(-2.5)},
      {"s", Value("a<b \xf0\x9f\x98\x80")},
      {"list", Value(ValueList{Value(), Value(true), Value(false), Value(ValueList{})})},
      {"names", Value(ValueList{Value("a"), Value("b")})},
      {"map", Value(ValueMap{{"deep", Value(ValueMap{{"k", Value(9007199254740992.0)}})}})},
  });
  const std::string text = to_json(written);
  for (const auto& [name, read] : kReaders) {
    auto got = read(text);
    ASSERT_TRUE(got) << name << ": " << got.error().message();
    EXPECT_EQ(*got, want) << name;
    // Floats read back from integers are written the same way again.
    EXPECT_EQ(to_json(*got), text) << name;
  }
}

TEST(JsonReader, RepeatedKeyLastWins) {
  for (const auto& [name, read] : kReaders) {
    // "a" repeats with another type and with "b" in between, and "c" repeats one level down: the
    // later value replaces the earlier one whole, with no merging.
    auto got = read(R"({"a":1,"b":{"c":1,"c":"x"},"a":[true]})");
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, Value(ValueMap{{"a", Value(ValueList{Value(true)})},
                                   {"b", Value(ValueMap{{"c", Value("x")}})}}))
        << name;
  }
}


// A large object is sorted in bulk rather than member by member: its
// members still come out in key order, and of a repeated key the last wins.
TEST(JsonReader, LargeObjectInDescendingOrderKeepsOrderAndLastRepeat) {
  // 100 descending keys and a second k50 make 101 members, well past the 32 up to which
  // to_value_map inserts in document order, so this takes its sorting branch.
  std::string text = "{";
  ValueMap want;
  for (int i = 99; i >= 0; --i) {
    const std::string key = "k" + std::to_string(i);
    text += "\"" + key + "\":" + std::to_string(i) + ",";
    want.set(key, Value(static_cast<double>(i)));
  }
  text += "\"k50\":\"last\"}";
  // Replaces the 50.0 set in the loop, as the reader must do for the repeat at the end of the
  // text.
  want.set("k50", Value("last"));
  for (const auto& [name, read] : kReaders) {
    auto got = read(text);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, Value(want)) << name;
    // The writer walks a map in its own order, so equal text also proves that the members are
    // ordered alike.
    EXPECT_EQ(to_json(*got), to_json(Value(want))) << name;
  }
}
TEST(JsonReader, DecodesStringsToUtf8) {
  struct Case {
    std::string json;
    std::string want;
  };
  const Case cases[] = {
      {R"("a\u003cb\u0026")", "a<b&"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u2028")", "\xc3\xa9\xe2\x80\xa8"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"\"\xf0\x9f\x98\x80\"", "\xf0\x9f\x98\x80"},
      // Lone surrogates and bytes that are not UTF-8 stand for U+FFFD.
      {R"("\ud800")", "\xef\xbf\xbd"},
      {R"("\udc00x")", "\xef\xbf\xbdx"},
      {R"("\ud83d\u0041")", "\xef\xbf\xbd" "A"},
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"\"a\xff\xe2\x82\"", "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    for (const auto& [name, read] : kReaders) {
      auto got = read(c.json);
      ASSERT_TRUE(got) << name << " " << c.json << ": " << got.error().message();
      EXPECT_EQ(*got, Value(c.want)) << name << " " << c.json;
    }
  }
}

TEST(JsonReader, ReadsNumbersBeyondSixtyFourBitIntegers) {
  struct Case {
    const char* json;
    double want;
  };
  // 18446744073709551615 still fits simdjson's unsigned type and is only rounded to a double in
  // to_value, while 20000000000000000000 and -9223372036854775809 (one below the 64-bit minimum)
  // fit no 64-bit integer and need the exact reader. 1e-400 underflows to zero and is not an
  // error.
  const Case cases[] = {
      {"20000000000000000000", 2e19},  // how the float 2e19 is written
      {"-9223372036854775809", -9223372036854775809.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"18446744073709551615", 18446744073709551615.0},
      {"1e-400", 0.0},
      {"1.5E3", 1500.0},
  };
  for (const auto& c : cases) {
    for (const auto& [name, read] : kReaders) {
      auto got = read(c.json);
      ASSERT_TRUE(got) << name << " " << c.json << ": " << got.error().message();
      EXPECT_EQ(*got, Value(c.want)) << name << " " << c.json;
    }
  }
}

TEST(JsonReader, KeepsTheSignOfNegativeZero) {
  // Besides the bare -0 the list holds spellings that are floats already, -0.0 and the
  // underflowing -1e-400, whose sign must survive too.
  for (const char* json : {"-0", "[1,-0]", R"({"a": -0 })", "-1e-400", "-0.0"}) {
    for (const auto& [name, read] : kReaders) {
      auto got = read(json);
      ASSERT_TRUE(got) << name << " " << json;
      const Value* v = &*got;
      // Finds the zero in each shape: the last element of the list, the member "a" of the object,
      // or else the top-level value itself.
      if (auto l = v->as_list()) v = &l->back();
      if (auto m = v->as_map()) v = m->find("a");
      ASSERT_NE(v->as_float(), nullptr) << name << " " << json;
      // -0.0 == 0.0 holds for floats, so comparing values would not notice a lost sign; only the
      // sign bit tells.
      EXPECT_TRUE(std::signbit(*v->as_float())) << name << " " << json;
    }
  }
}

TEST(JsonReader, ErrorsNameTheCauseAndOffset) {
  struct Case {
    std::string json;
    const char* want;
  };
  // Offsets count bytes from 0: in {"a":1,} the closing brace is byte 7. With 10001 opening
  // brackets the one at offset 10000 is the first beyond the limit of 10000 levels. The byte ff is
  // shown as the character U+00FF, so that the message itself stays valid UTF-8.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"  [1, 2", "unexpected end of JSON input"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string at offset 7"},
      {"[1,]", "invalid character ']' looking for beginning of value at offset 3"},
      {R"({"a" 1})", "invalid character '1' after object key at offset 5"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair at offset 7"},
      {"[1 2]", "invalid character '2' after array element at offset 3"},
      {"{} x", "invalid character 'x' after top-level value at offset 3"},
      {"01", "invalid character '1' after top-level value at offset 1"},
      {"-x", "invalid character 'x' in numeric literal at offset 1"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal at offset 2"},
      {"1e+", "unexpected end of JSON input"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u') at offset 2"},
      {"'a'", R"(invalid character '\'' looking for beginning of value at offset 0)"},
      {"\"a\x01\"", R"(invalid character '\x01' in string literal at offset 2)"},
      {"\"a\tb\"", R"(invalid character '\t' in string literal at offset 2)"},
      {R"("\x")", "invalid character 'x' in string escape code at offset 2"},
      {R"("\u12g4")", R"(invalid character 'g' in \u hexadecimal character escape at offset 5)"},
      {"\xff", "invalid character '\xc3\xbf' looking for beginning of value at offset 0"},
      {"[1e400]", "json: cannot unmarshal number 1e400 into a 64-bit float"},
      // A syntax error anywhere wins over a number out of range.
      {"[1e400,]", "invalid character ']' looking for beginning of value at offset 7"},
      {std::string(10001, '['), "invalid character '[' exceeded max depth at offset 10000"},
  };
  for (const auto& c : cases) {
    for (const auto& [name, read] : kReaders) {
      auto got = read(c.json);
      ASSERT_FALSE(got) << name << " " << c.json;
      // The whole message is compared, so the JsonDocParser route must pass on the exact reader's
      // error without a prefix of its own.
      EXPECT_EQ(got.error().message(), c.want) << name << " " << c.json;
    }
  }
}

// 5000 levels lie between simdjson's default depth limit of 1024 and the exact reader's 10000.
// Only parse_json is tried: JsonDocParser hands the normalized text back to simdjson, where the
// same depth limit applies again.
TEST(JsonReader, TakesNestingDeeperThanSimdjsonDoes) {
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  auto got = parse_json(deep);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(to_json(*got), deep);
}

TEST(JsonDocParser, ParsesInPlaceOrFromACopyAlike) {
  JsonDocParser p;
  std::string buf = R"({"a":[1,"x"]}{"garbage")";
  // The document is the first 13 bytes of buf; the rest stands for whatever follows a record in a
  // reader's buffer and must not be read as part of it.
  const size_t len = 13;
  const std::string want = R"({"a":[1,"x"]})";
  // A buffer with spare bytes is read where it lies; without them, copied.
  for (size_t capacity : {len, buf.size(), len + kJsonPadding}) {
    // Makes the claimed capacity real: the last round says len + kJsonPadding bytes are readable,
    // more than buf holds at first. The max keeps the buffer from shrinking in the first round,
    // which would cut off the trailing garbage.
    buf.resize(std::max(buf.size(), capacity));
    auto doc = p.parse(buf.data(), len, capacity);
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ(to_json(to_value(*doc)), want);
  }
}

// A record as a reader would decode it, with the members it knows.
struct Record {
  // Starting values such as "unset", -1 and the "old" entries let a test tell a field left alone
  // from one that was written or emptied.
  std::string name = "unset";
  Str file;
  int line = -1;
  int64_t big = -1;
  bool flag = false;
  double score = -1;
  Value extra;
  ValueMap props{{"old", Value(1)}};
  StringList tags{"old"};
};

// Stops at the first member that fails, so r may then hold the fields decoded before it.
Status decode_record(JsonDocParser& p, std::string_view text, Record& r) {
  auto doc = p.parse(text);
  if (!doc) return doc.error();
  simdjson::dom::object obj;
  // get() returns an error code, which is true when the document is not an object.
  if (doc->get(obj)) return Error("not an object");
  for (auto [key, value] : obj) {
    // Starts out as success, so a member that matches no name passes the check below and is
    // skipped.
    Status st;
    if (key == "name") st = decode_field(value, key, r.name);
    if (key == "file") st = decode_field(value, key, r.file);
    if (key == "line") st = decode_field(value, key, r.line);
    if (key == "big") st = decode_field(value, key, r.big);
    if (key == "flag") st = decode_field(value, key, r.flag);
    if (key == "score") st = decode_field(value, key, r.score);
    if (key == "extra") st = decode_field(value, key, r.extra);
    if (key == "props") st = decode_field(value, key, r.props);
    if (key == "tags") st = decode_field(value, key, r.tags);
    // Checked within the loop because st is new for each member; a later success would otherwise
    // hide the error.
    if (!st) return st;
  }
  return {};
}

TEST(JsonDocParser, DecodesTypedRecordFields) {
  JsonDocParser p;
  Record r;
  // The -0 in props sends the whole record through normalize_json, so the other fields here are
  // decoded from the rewritten text as well. The value of big is the smallest 64-bit integer and
  // must not turn into a float on the way.
  ASSERT_TRUE(decode_record(p,
                            R"({"name":"n","file":"f.go","line":9,"big":-9223372036854775808,)"
                            R"("flag":true,"score":2,"extra":[1],"props":{"k":-0},)"
                            R"("tags":["a",null],"unknown":{"x":1}})",
                            r));
  EXPECT_EQ(r.name, "n");
  EXPECT_EQ(r.file, "f.go");
  EXPECT_EQ(r.line, 9);
  EXPECT_EQ(r.big, INT64_MIN);
  EXPECT_TRUE(r.flag);
  // Written as the integer 2: a double field takes integer literals too.
  EXPECT_EQ(r.score, 2.0);
  EXPECT_EQ(r.extra, Value(ValueList{Value(1.0)}));
  ASSERT_EQ(r.props.size(), 1u);
  EXPECT_TRUE(std::signbit(*r.props.find("k")->as_float()));
  EXPECT_EQ(r.tags, (StringList{"a", ""}));

  // Null leaves scalars as they are and empties containers.
  Record n;
  ASSERT_TRUE(decode_record(
      p, R"({"name":null,"line":null,"flag":null,"extra":null,"props":null,"tags":null})", n));
  EXPECT_EQ(n.name, "unset");
  EXPECT_EQ(n.line, -1);
  EXPECT_TRUE(n.extra.is_null());
  // Both containers began with an "old" entry, so being empty shows that null cleared them.
  EXPECT_TRUE(n.props.empty());
  EXPECT_TRUE(n.tags.empty());

  // "-0" reaches an integer field through the exact reader as 0.
  Record z;
  ASSERT_TRUE(decode_record(p, R"({"line":-0})", z));
  // The field began at -1, so 0 shows that it was written, not skipped like a null.
  EXPECT_EQ(z.line, 0);
}

TEST(JsonDocParser, TypeErrorsNameTheField) {
  struct Case {
    const char* json;
    const char* want;
  };
  // 3000000000 fits 64 bits and fails only at the int range check; 9223372036854775808 is one past
  // the signed 64-bit maximum. For tags the message names the kind of the offending element, an
  // object, and not that of the array around it.
  const Case cases[] = {
      {R"({"name":3})", "json: cannot unmarshal number 3 into field name of type string"},
      {R"({"line":"9"})", "json: cannot unmarshal string into field line of type integer"},
      {R"({"line":1.5})", "json: cannot unmarshal number 1.5 into field line of type integer"},
      {R"({"line":3000000000})",
       "json: cannot unmarshal number 3000000000 into field line of type integer"},
      {R"({"big":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field big of type integer"},
      {R"({"flag":1})", "json: cannot unmarshal number 1 into field flag of type boolean"},
      {R"({"score":true})", "json: cannot unmarshal bool into field score of type number"},
      {R"({"props":[]})", "json: cannot unmarshal array into field props of type object"},
      {R"({"tags":["a",{}]})",
       "json: cannot unmarshal object into field tags of type array of strings"},
  };
  JsonDocParser p;
  for (const auto& c : cases) {
    // A new record for each case, while the parser is reused: a failed decode must not disturb the
    // next parse.
    Record r;
    Status st = decode_record(p, c.json, r);
    ASSERT_FALSE(st) << c.json;
    EXPECT_EQ(st.error().message(), c.want);
  }
}

}  // namespace
}  // namespace tarvo::base
