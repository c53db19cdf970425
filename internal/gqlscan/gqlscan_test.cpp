/*
 * Checks the scanner from the outside in: heads found by OperationHeads, fields and end offsets
 * from scanSelectionSet, then the small steps on their own. Two helpers reduce results to plain
 * strings, and rootFields chains the two scans as a caller would. Expected offsets are bytes of
 * the unescaped text, not of the C++ literal.
 */
#include "internal/gqlscan/gqlscan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tarvo::gqlscan {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The keywords of the heads found in text.
std::vector<std::string> keywords(std::string_view text) {
  std::vector<std::string> out;
  for (const OperationHead& h : OperationHeads(text)) {
    out.emplace_back(text.substr(h.keyword_start, h.keyword_end - h.keyword_start));
  }
  return out;
}

// The root fields of the first operation of text.
std::vector<std::string> rootFields(std::string_view text) {
  std::vector<OperationHead> heads = OperationHeads(text);
  if (heads.empty()) return {};
  std::vector<std::string> out;
  // The text is cut at the body start, so the scan begins at offset 0 of the remainder.
  for (std::string_view f : scanSelectionSet(text.substr(heads[0].body_start), 0, true).fields) out.emplace_back(f);
  return out;
}

TEST(OperationHeads, HeaderWithVariablesAndDirectives) {
  // The ")" inside the default value must not close the variable list. Two leading blanks put the
  // five-letter keyword at bytes 2 to 7, while the line still starts at 0.
  const std::string text = "  query GetUser($id: ID!, $f: String = \"a)b\") @cached(ttl: 60) { user }";
  std::vector<OperationHead> heads = OperationHeads(text);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0], (OperationHead{0, text.find('{') + 1, 2, 7}));
}

TEST(OperationHeads, AnonymousAndMultiLineHeaders) {
  EXPECT_THAT(keywords("mutation {\n  a\n}"), ElementsAre("mutation"));
  const std::string text = "x\nquery\n{ a }";
  std::vector<OperationHead> heads = OperationHeads(text);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].line_start, 2u);
  EXPECT_EQ(heads[0].keyword_start, 2u);
  EXPECT_EQ(heads[0].body_start, text.find('{') + 1);
  EXPECT_THAT(keywords("subscription OnEvent @live {\n e }"), ElementsAre("subscription"));
}

TEST(OperationHeads, TextsThatAreNoHead) {
  // The texts fail at different steps: letter case, a longer word, a stray colon, another keyword,
  // a leading comma, a directive without a name, unclosed parentheses, a comment, and a missing
  // "{".
  for (const char* text : {"Query Foo {", "queryFoo {", "query: {", "fragment F on User {", ", query {",
                           "query Foo @ {", "query Foo($a: Int {", "query Foo @d(x: 1 {", "# query X {", "query Foo"}) {
    EXPECT_THAT(OperationHeads(text), IsEmpty()) << text;
  }
  // The second operation is not the first word of its line, so it is not reported.
  EXPECT_THAT(keywords("query A { a } query B { b }"), ElementsAre("query"));
}

TEST(OperationHeads, BlockStringsHideHeads) {
  EXPECT_THAT(keywords("\"\"\"\nquery X {\n\"\"\"\nquery Y { y }"), ElementsAre("query"));
  EXPECT_EQ(rootFields("\"\"\"\nquery X { x }\n\"\"\"\nquery Y { y }"), std::vector<std::string>{"y"});
  // A block string opened on the keyword's own line does not hide that head.
  EXPECT_THAT(keywords("query X { f(s: \"\"\"\nquery Y { }"), ElementsAre("query"));
  // One backslash escapes the quotes; two escape each other.
  EXPECT_THAT(keywords("\"\"\"\n\\\"\"\"\nquery Y { y }"), IsEmpty());
  EXPECT_THAT(keywords("\"\"\"\n\\\\\"\"\"\nquery Y { y }"), ElementsAre("query"));
  // An unclosed block string hides every later line.
  EXPECT_THAT(keywords("\"\"\"\nquery A { a }\nquery B { b }"), IsEmpty());
}

TEST(ScanSelectionSet, RootFieldsOnly) {
  // The quoted "}" in the arguments closes nothing, the alias b gives way to c, and neither the
  // spread nor the two fragment bodies add a field.
  EXPECT_EQ(rootFields("query { a b: c d(x: \"}\") @include(if: $f) { e } ...F ... on T { g } "
                       "... @skip(if: true) { k } \"str\" h }"),
            (std::vector<std::string>{"a", "c", "d", "h"}));
  EXPECT_EQ(rootFields("query {\n  ...UserFields\n  posts { id }\n}"), std::vector<std::string>{"posts"});
  EXPECT_EQ(rootFields("query { ${fragmentText} user { id } }"), std::vector<std::string>{"user"});
  // The inner "{" takes the depth to 2 and the quoted "}" is skipped, so the interpolation ends at
  // its third unquoted closing step, the last "}" before user.
  EXPECT_EQ(rootFields("query { ${ x({ \"}\": 1 }) } user { id } }"), std::vector<std::string>{"user"});
  EXPECT_EQ(rootFields("query { a # b\n c, a }"), (std::vector<std::string>{"a", "c", "a"}));
}

TEST(ScanSelectionSet, EndOffsets) {
  // The "}" at byte 6 closes the nested set and the one at byte 8 closes the outer set, giving 9.
  std::string_view text = "a { b } }rest";
  SelectionScan scan = scanSelectionSet(text, 0, true);
  EXPECT_THAT(scan.fields, ElementsAre("a"));
  EXPECT_EQ(scan.end, text.find("rest"));

  SelectionScan alias = scanSelectionSet("a: }", 0, true);
  EXPECT_THAT(alias.fields, IsEmpty());
  EXPECT_EQ(alias.end, 4u);

  SelectionScan unclosed = scanSelectionSet("a { b", 0, true);
  EXPECT_THAT(unclosed.fields, ElementsAre("a"));
  // Only a lower bound is checked, since an unclosed set may end at or past the text's end.
  EXPECT_GE(unclosed.end, 5u);

  EXPECT_THAT(scanSelectionSet("a b }", 0, false).fields, IsEmpty());
}

// Selection sets nest without a limit; the scan must not use the call
// stack for them.
TEST(ScanSelectionSet, DeepNestingNeedsNoRecursion) {
  const size_t depth = 200000;
  std::string text = "root ";
  for (size_t i = 0; i < depth; ++i) text += "f { ";
  for (size_t i = 0; i < depth; ++i) text += "} ";
  text += "} tail";
  SelectionScan scan = scanSelectionSet(text, 0, true);
  // Only the first "f" lies at level 0; the others are nested in it. The end is five bytes short
  // of the size because " tail" follows the last brace.
  EXPECT_THAT(scan.fields, ElementsAre("root", "f"));
  EXPECT_EQ(scan.end, text.size() - 5);
}

TEST(ScanPieces, StringsAndDelimitedRegions) {
  EXPECT_EQ(skipString("\"a\\\"b\" x", 0), 6u);
  // The quotes at byte 6 follow one backslash and do not close; those at byte 11 do, giving 14.
  EXPECT_EQ(skipString("\"\"\"a \\\"\"\" b\"\"\" x", 0), 14u);
  EXPECT_EQ(skipString("\"\"\"never closed", 0), 15u);
  // The "(" in the string and the ")" in the comment are ignored, so the ")" at byte 14 closes the
  // region.
  EXPECT_EQ(skipDelimited("(a, \"(\" # )\n b) x", 0, '(', ')'), std::make_pair(size_t{15}, true));
  EXPECT_EQ(skipDelimited("(a", 0, '(', ')'), std::make_pair(size_t{2}, false));
  EXPECT_EQ(skipDelimited("x", 0, '(', ')'), std::make_pair(size_t{0}, false));
  EXPECT_EQ(scanName("_a1 b", 0), 3u);
  EXPECT_EQ(scanName("1a", 0), 0u);
  // The lone "@" at byte 14 is passed over and the scan stops on "c" at 16.
  EXPECT_EQ(skipDirectives("  @a @b(x: 1) @ c", 0), 16u);
}

}  // namespace
}  // namespace tarvo::gqlscan
