// The keywords the declaration walk reads as modifier texts: each must be a
// token of the pinned grammar and come out of a declaration as one
// "modifier" node of exactly that text, or the flags and visibility built on
// them would silently never be set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/dotnetextractor/kinds_test.h"
#include "internal/extractors/dotnetextractor/testutil.h"

namespace tarvo::dotnetextractor {
namespace {

using ::testing::ElementsAreArray;

TEST(CsKinds, ModifierKeywords) {
  kindcheck::ExpectCsKinds({"modifier", "implicit_type"}, {},
                           {"public", "private", "protected", "internal", "file", "static", "abstract", "sealed",
                            "partial", "virtual", "override", "async", "readonly", "const", "required", "this",
                            "var", "~"});
  struct Case {
    const char* src;
    const char* kind;  // the first node of this kind is read
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"public static partial class A {}", "class_declaration", {"partial", "public", "static"}},
      {"internal sealed class A {}", "class_declaration", {"internal", "sealed"}},
      {"file abstract class A {}", "class_declaration", {"abstract", "file"}},
      {"class A { protected virtual void M() {} }", "method_declaration", {"protected", "virtual"}},
      {"class A { private override async void M() {} }", "method_declaration", {"async", "override", "private"}},
      {"class A { private readonly int x; }", "field_declaration", {"private", "readonly"}},
      {"class A { const int X = 1; }", "field_declaration", {"const"}},
      {"class A { public required string Name { get; init; } }", "property_declaration", {"public", "required"}},
      {"static class A { public static void M(this string s) {} }", "parameter", {"this"}},
  };
  for (const Case& c : cases) {
    testutil::ParsedCs parsed = testutil::ParseCs(c.src);
    TSNode node = testutil::FirstOfKind(parsed, c.kind);
    ASSERT_FALSE(ts_node_is_null(node)) << c.src;
    const StringSet got = modifierSet(node, parsed.source);
    EXPECT_THAT(std::vector<std::string>(got.begin(), got.end()), ElementsAreArray(c.want)) << c.src;
  }
}

}  // namespace
}  // namespace tarvo::dotnetextractor
