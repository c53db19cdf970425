#include "internal/extractors/tsutil/nesting.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/grammars/grammars.h"

namespace tarvo::tsutil {
namespace {

using testing::Repeated;
using Bytes = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr int kLimit = static_cast<int>(kMaxNestingDepth);

std::string deep() { return Repeated("(", kLimit) + "(x)" + Repeated(")", kLimit); }

Bytes RangeBytes(std::string_view src) {
  Bytes out;
  for (const TSRange& r : TooDeepRanges(src)) out.emplace_back(r.start_byte, r.end_byte);
  return out;
}

// src with every line wrapped after 40 bytes, as a file written to pass a
// line-length guard would be.
std::string Wrapped(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += text;
    if (i % 40 == 39) out += '\n';
  }
  return out;
}

TEST(TooDeepRanges, LeaveOutTheConstructThatNestsTooDeepFromItsLine) {
  const std::string deep = Repeated("(", kLimit);
  const std::string statement = "  y = " + Wrapped("(", 1500) + "1" + Wrapped(")", 1500) + ";\n";
  const std::string function = "void f() {\n" + statement + "}\nint g;\n";
  const std::string unclosed = "void f() {\n" + Repeated("  foo(1, [2,\n", 600) + "}\nint g;\n";
  struct Case {
    const char* what;
    std::string src;
    Bytes want;
  };
  const std::vector<Case> cases = {
      {"nothing", "", {}},
      {"at the limit", Repeated("[", kLimit) + Repeated("]", kLimit), {}},
      // Line 1 holds it: from the line's start to the bracket that closes it.
      {"one line past it", "a\nx(" + deep + Repeated(")", kLimit + 1) + "\nb\n", {{2, 2 * kLimit + 5}}},
      {"unclosed", "a\n" + deep + "{abc\nmore\n", {{2, kLimit + 12}}},
      {"every kind counts alike", Repeated("([{", kLimit / 3) + "((((", {{0, kLimit + 3}}},
      {"twice", "a\n" + deep + "(b)" + Repeated(")", kLimit) + "\nc\n" + deep + "(d)" + Repeated(")", kLimit) + "\n",
       {{2, 2 * kLimit + 5}, {2 * kLimit + 8, 4 * kLimit + 11}}},
      // The statement wrapped over many lines goes from its first line to
      // its last; the function around it stays.
      {"a statement over lines", function,
       {{static_cast<uint32_t>(function.find("  y")), static_cast<uint32_t>(function.find(";\n}") + 1)}}},
      // Lines that each leave brackets open: from the first of them to the end.
      {"lines of unclosed calls", unclosed, {{11, static_cast<uint32_t>(unclosed.size())}}},
      {"in a string", "\"" + deep + "(\"", {}},
      {"in a character literal", Repeated("'(' ", kLimit + 1), {}},
      {"in a line comment", "// " + deep + "(\n", {}},
      {"in a # comment", "# " + deep + "(\n", {}},
      {"in a block comment", "/* " + deep + "\n(*/", {}},
      {"escaped", Repeated("\\(", kLimit + 1), {}},
      {"a string ends with its line", "\"" + deep + "\n(" + deep, {{kLimit + 2, 2 * kLimit + 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(RangeBytes(c.src), c.want) << c.what;
}

TEST(TooDeepRanges, GiveTheRowAndColumnOfEachEnd) {
  const std::string src = "a\nb(" + deep() + ")c\nd\n";
  const std::vector<TSRange> ranges = TooDeepRanges(src);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].start_point.row, 1u);
  EXPECT_EQ(ranges[0].start_point.column, 0u);
  EXPECT_EQ(ranges[0].end_point.row, 1u);
  EXPECT_EQ(ranges[0].end_point.column, ranges[0].end_byte - ranges[0].start_byte);
  EXPECT_EQ(src[ranges[0].end_byte], 'c');
}

TEST(TooDeepRanges, FollowTheLimitInForce) {
  const std::string src = Repeated("(", 10) + Repeated(")", 10);
  EXPECT_TRUE(TooDeepRanges(src).empty());
  const ScopedNestingLimit low(5);
  EXPECT_EQ(RangeBytes(src), (Bytes{{0, 20}}));
}

// Code nested thousands of levels deep (machine-made or hostile) is read
// to the limit; what comes after it is read as usual, and the file is
// noted with the line where it went too deep.
TEST(ParseNesting, CodeNestedTooDeepIsLeftOutAndTheRestRead) {
  const std::string src = "def a():\n    return 1\n\nx = " + Repeated("(\n", 20'000) + "1" + Repeated(")", 20'000) +
                          "\n\ndef b():\n    return 2\n";
  for (const ParsedSource& tree : {Parse(grammars::python(), src), ParseContained(grammars::python(), src)}) {
    ASSERT_TRUE(tree.ok());
    ASSERT_TRUE(tree.too_deep());
    EXPECT_EQ(*tree.too_deep(), static_cast<uint32_t>(3 + kLimit));
    EXPECT_TRUE(tree.damaged());
    std::vector<std::string> functions;
    Preorder(tree.root(), [&](TSNode n) {
      if (std::string_view(ts_node_type(n)) == "function_definition") {
        functions.push_back(Text(ts_node_child_by_field_name(n, "name", 4), src));
      }
      return Visit::kDescend;
    });
    EXPECT_EQ(functions, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(DamageOf(tree).too_deep_line, static_cast<uint32_t>(4 + kLimit));
  }
  // A file that nests no deeper is parsed as it is.
  const ParsedSource plain = Parse(grammars::python(), "x = ((1))\n");
  EXPECT_FALSE(plain.too_deep());
  EXPECT_FALSE(plain.damaged());
}

}  // namespace
}  // namespace tarvo::tsutil
