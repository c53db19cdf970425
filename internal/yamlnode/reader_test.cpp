/*
 * Checks the path from YAML text to decoded values or an exact error message. The bound and
 * repeated-name tests mostly go through WalkText, which visits the whole tree by recursion; the
 * record tests go through DecodeSample, which fills a Sample by way of SampleDecoder. Both helpers
 * use Decode, which makes a new Reader per call, so counts do not carry over between documents.
 */
#include "internal/yamlnode/reader.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::yamlnode {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Visits every value of a node the way a free-form reader would.
void WalkEverything(Reader& reader, const YAML::Node& n, const Key& key) {
  if (n.IsSequence()) {
    // The key handed to the callback lives in ForEachItem's frame, which stays open during the
    // recursion, so the parent pointers that Path follows remain valid.
    reader.ForEachItem(n, key, [&](const YAML::Node& item, const Key& at) { WalkEverything(reader, item, at); });
  } else if (n.IsMap()) {
    reader.ForEachEntry(n, key, [&](std::string_view, const YAML::Node& value, const Key& at) {
      WalkEverything(reader, value, at);
    });
  }
}

base::Status WalkText(std::string_view text, Limits limits = {}) {
  return Decode(
      text, [](Reader& reader, const YAML::Node& root) { WalkEverything(reader, root, Key()); }, limits);
}

// Nine levels of ten aliases each stand for a billion values in a file of a
// few hundred bytes.
std::string AliasBomb() {
  std::string text = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'i'; ++level) {
    const std::string prev = std::string("*") + static_cast<char>(level - 1);
    text += std::string(1, level) + ": &" + level + " [" + prev;
    for (int k = 1; k < 10; ++k) text += ", " + prev;
    text += "]\n";
  }
  return text;
}

// The count at the failure: 12,345 with e itself, then seven d's of 11,111 (90,122), e[7] and
// eight c's of 1,111 (99,011), e[7][8] and eight b's of 111 (99,900), e[7][8][8] and nine a's of
// 11 (100,000). The tenth a is value 100,001.
TEST(ReaderBounds, AnAliasBombFailsQuicklyNamingTheKeyAndLine) {
  auto st = WalkText(AliasBomb());
  ASSERT_FALSE(st.ok());
  // a to d hold 12,344 values; e's walk passes the bound within its own
  // expansion, on the line that spells out a's items.
  EXPECT_EQ(st.error().message(), "line 1: e[7][8][8][9]: more than 100000 values (through aliases?)");
}

TEST(ReaderBounds, DepthAndValueBoundsAreInclusive) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(WalkText(nested(200)).ok());
  auto deep = WalkText(nested(201));
  ASSERT_FALSE(deep.ok());
  std::string path;
  for (int i = 0; i < 200; ++i) path += "[0]";  // the 201st list is the 200th one's first item
  EXPECT_EQ(deep.error().message(), "line 1: " + path + ": nested more than 200 levels deep");

  // The limits are three values and ten levels. The root list itself is not counted, only its
  // items, so three items fit and the fourth, [3], fails.
  EXPECT_TRUE(WalkText("[a, b, c]", Limits{3, 10}).ok());
  auto many = WalkText("[a, b, c, d]", Limits{3, 10});
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().message(), "line 1: [3]: more than 3 values (through aliases?)");
}

// The bound belongs to the document, not to one walk over it.
TEST(ReaderBounds, EveryWalkOfADocumentSharesTheBound) {
  auto st = Decode(
      "a: [1, 2]\nb: [3, 4]\n",
      [](Reader& reader, const YAML::Node& root) {
        // The nodes handed in directly are not counted, only what is inside them: 1 and 2 under a,
        // 3 under b, then 4 is the fourth value and fails at b[1].
        WalkEverything(reader, root["a"], Key("a"));
        WalkEverything(reader, root["b"], Key("b"));
      },
      Limits{3, 10});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "line 2: b[1]: more than 3 values (through aliases?)");
}

// Parse gets through the cycle because its search for the last scalar enters a collection only
// once. The walk has no such memory: the root is level 1, web is level 2, and each self adds one
// level and one value, so depth runs out long before the value bound.
TEST(ReaderBounds, ANodeThatContainsItselfStopsAtTheDepthBound) {
  auto st = WalkText("web: &a {self: *a}\n");
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().message(), StartsWith("line 1: web.self.self.self"));
  EXPECT_THAT(st.error().message(), HasSubstr(": nested more than 200 levels deep"));
}

TEST(ReaderEntries, ANameGivenTwiceIsRefusedInSmallAndLargeMaps) {
  std::string large = "top:\n";
  // Forty names exceed the 16 that SeenNames searches linearly, so k3 is first stored in the small
  // array and must still be found, with its line, after the move to the hash.
  for (int i = 0; i < 40; ++i) large += "  k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  large += "  k3: again\n";  // line 42; k3 is on line 5
  struct Case {
    std::string text, want;
  } cases[] = {
      {"a: 1\nb: 2\na: 3\n", "line 3: a: given twice (first on line 1)"},
      {"outer:\n  - {x: 1, y: 2, x: 3}\n", "line 2: outer[0].x: given twice (first on line 2)"},
      {"? ~\n: 1\n'': 2\n", "line 3: given twice (first on line 1)"},  // a null name is the empty text
      {large, "line 42: top.k3: given twice (first on line 5)"},
      {"? [a]\n: b\n", "line 1: a key must be a text, got a list"},
  };
  for (const Case& c : cases) {
    auto st = WalkText(c.text);
    ASSERT_FALSE(st.ok()) << c.text;
    EXPECT_EQ(st.error().message(), c.want);
  }
  // The same name in two maps is no repeat.
  EXPECT_TRUE(WalkText("a: {x: 1}\nb: {x: 1}\n").ok());
  // Cuts off the repeated k3 line, leaving 40 distinct names that must pass.
  EXPECT_TRUE(WalkText(large.substr(0, large.rfind("  k3"))).ok());
}

TEST(ReaderKeys, PathsJoinNamesAndItems) {
  const Key root;
  const Key prefixed("intent.web");
  // Each parent is a named variable because a child only points to it; a temporary here would be
  // gone before Path walks the chain.
  const Key rules = prefixed.Child("rules");
  const Key first = rules.Item(0);
  EXPECT_EQ(root.Path(), "");
  EXPECT_EQ(root.Item(2).Path(), "[2]");
  EXPECT_EQ(root.Child("output").Child("dir").Path(), "output.dir");
  EXPECT_EQ(first.Child("max_members").Path(), "intent.web.rules[0].max_members");
  EXPECT_EQ(first.Item(3).Path(), "intent.web.rules[0][3]");
}

TEST(ReaderDecode, SyntaxErrorsCarryLineAndColumn) {
  auto st = WalkText("a:\n  - b\n  - [c\n");
  ASSERT_FALSE(st.ok());
  // Only the shape is checked, as the rest of the message comes from yaml-cpp.
  EXPECT_THAT(st.error().message(), StartsWith("line "));
  EXPECT_THAT(st.error().message(), HasSubstr(", column "));
}

// The reported column is where the node starts, so a tag or anchor before the quote moves it left
// of the quote, and a byte order mark is not counted. Escaped and doubled quotes must not pass for
// the closing one.
TEST(ReaderParse, EveryUnterminatedQuotedScalarIsAnError) {
  struct Case {
    std::string text;
    std::string want;  // the message, "" when the document parses
  } cases[] = {
      {"dir: \"outq\n", "line 1, column 6: unterminated quoted scalar: no closing \" before the end of the document"},
      {"dir: 'outq\nignore:\n  - a\n",
       "line 1, column 6: unterminated quoted scalar: no closing ' before the end of the document"},
      {"ignore:\n  - \"a\n  - b\nx: 1\n",
       "line 2, column 5: unterminated quoted scalar: no closing \" before the end of the document"},
      {"? \"key\n", "line 1, column 3: unterminated quoted scalar: no closing \" before the end of the document"},
      {"x: !!str &a \"abc\n\n", "line 1, column 4: unterminated quoted scalar: no closing \" before the end of the document"},
      {"\xEF\xBB\xBFx: \"a\\\"b\n", "line 1, column 4: unterminated quoted scalar: no closing \" before the end of the document"},
      {"x: 'it''s\n", "line 1, column 4: unterminated quoted scalar: no closing ' before the end of the document"},
      {"x: \"abc", "line 1, column 8: illegal EOF in scalar"},  // the reader's own error, without a line break
      // Closed ones, over several lines or with escaped quotes, still parse.
      {"x: \"multi\n  line\"\n", ""},
      {"x: 'it''s'\ny: \"a\\\"b\"\n", ""},
      {"a: &x \"v\"\nb: *x\n", ""},
      {"x: |\n  \"open\n", ""},
      {"x: plain \"text\n", ""},
  };
  for (const Case& c : cases) {
    auto root = Parse(c.text);
    if (c.want.empty()) {
      EXPECT_TRUE(root.ok()) << c.text << " -> " << root.error().message();
    } else {
      ASSERT_FALSE(root.ok()) << c.text;
      EXPECT_EQ(root.error().message(), c.want) << c.text;
    }
  }
}

// A record family over the shared readers: absent, null and empty stay
// apart, and the scalar readers refuse what they cannot read exactly.
struct Sample {
  // Non-empty defaults let the tests tell a field left alone from one overwritten with an empty or
  // zero value.
  std::string text = "keep";
  int64_t count = 7;
  std::optional<bool> flag;
  std::vector<std::string> list = {"default"};
  std::map<std::string, int64_t> sizes;
};

// The Read overload for Sample would hide the inherited ones without the using declaration, and
// the field readers made by F could then not find those for texts, numbers and lists.
class SampleDecoder : public Decoder<SampleDecoder> {
 public:
  using Decoder::Decoder;
  using Decoder::Read;
  void Read(const YAML::Node& n, const Key& key, Sample& out) {
    ReadFields(n, key,
               {F("text", out.text), F("count", out.count), F("flag", out.flag), F("list", out.list),
                F("sizes", out.sizes)});
  }
};

base::Result<Sample> DecodeSample(std::string_view text) {
  Sample s;
  auto st = Decode(text, [&s](Reader& reader, const YAML::Node& root) { SampleDecoder(reader).Read(root, Key(), s); });
  if (!st) return st.error();
  return s;
}

TEST(ReaderDecoder, NullKeepsScalarsAndClearsListsAndOptionals) {
  // An unknown key is ignored, and fields without a key keep their defaults.
  auto absent = DecodeSample("other: 1\n");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->text, "keep");
  EXPECT_EQ(absent->list, std::vector<std::string>{"default"});

  auto nulls = DecodeSample("text:\ncount: ~\nflag:\nlist:\nsizes: ~\n");
  ASSERT_TRUE(nulls.ok()) << nulls.error().message();
  EXPECT_EQ(nulls->text, "keep");
  EXPECT_EQ(nulls->count, 7);
  EXPECT_FALSE(nulls->flag.has_value());
  EXPECT_TRUE(nulls->list.empty());

  // The quoted '' is an empty text, not null, so it replaces "keep". The list is replaced whole,
  // so "default" is gone.
  auto given = DecodeSample("text: ''\ncount: 0x10\nflag: false\nlist: [a, b]\nsizes: {x: 1, y: -2}\n");
  ASSERT_TRUE(given.ok()) << given.error().message();
  EXPECT_EQ(given->text, "");
  EXPECT_EQ(given->count, 16);
  EXPECT_EQ(given->flag, false);
  EXPECT_EQ(given->list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(given->sizes, (std::map<std::string, int64_t>{{"x", 1}, {"y", -2}}));
}

// Quoting makes '5' a text. 9223372036854775808 is one more than int64_t can hold. The !!bool tag
// lets True be considered, but only the exact spellings true and false are accepted. For a wrong
// root the path is empty, so the message names only the line.
TEST(ReaderDecoder, WrongKindsNameTheKey) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"count: '5'\n", "line 1: count: expected an integer, got \"5\""},
      {"count: 2.0\n", "line 1: count: expected an integer, got \"2.0\""},
      {"count: 9223372036854775808\n", "line 1: count: expected an integer, got \"9223372036854775808\""},
      {"flag: yes\n", "line 1: flag: expected true or false, got \"yes\""},
      {"flag: !!bool True\n", "line 1: flag: expected true or false, got \"True\""},
      {"text: {a: 1}\n", "line 1: text: expected a text, got a map"},
      {"list: a\n", "line 1: list: expected a list, got \"a\""},
      {"list: [[a]]\n", "line 1: list[0]: expected a text, got a list"},
      {"sizes:\n  x: 1\n  y: many\n", "line 3: sizes.y: expected an integer, got \"many\""},
      {"[a]\n", "line 1: expected a map, got a list"},
  };
  for (const Case& c : cases) {
    auto s = DecodeSample(c.text);
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error().message(), c.want);
  }
}

}  // namespace
}  // namespace tarvo::yamlnode
