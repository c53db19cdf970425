// The route recognisers' patterns are long and dense; a slip while copying
// one (a lost backslash, a doubled quote) changes what it matches without
// any compile error. Each must keep its exact length and compile in RE2.
#include "internal/extractors/tsextractor/route_patterns.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "internal/extractors/tsextractor/text_match.h"

namespace tarvo::tsextractor::routes {
namespace {

using namespace patterns;

// One row of the table below. The name serves the failure messages, and bytes is the length the
// pattern must have; a pattern is checked only through its row.
struct PatternCase {
  const char* name;
  std::string_view pattern;
  size_t bytes;
};

TEST(RoutePatterns, EachHasItsExactLengthAndCompiles) {
  // The lengths count the bytes between the raw string's delimiters, where a backslash is one
  // byte. For exportClassPattern, "export class " is 13 and the group after it 5, which makes 18.
  // A deliberate change to a pattern has to change its number here too.
  const PatternCase cases[] = {
      {"serverAppPattern", serverAppPattern, 107},
      {"serverAppRequirePattern", serverAppRequirePattern, 113},
      {"routerPattern", routerPattern, 105},
      {"routerRequirePattern", routerRequirePattern, 108},
      {"mountPattern", mountPattern, 95},
      {"serverRoutePattern", serverRoutePattern, 127},
      {"factoryMountPattern", factoryMountPattern, 105},
      {"bareMountPattern", bareMountPattern, 62},
      {"bareFactoryMountPattern", bareFactoryMountPattern, 65},
      {"exportedRouterPattern", exportedRouterPattern, 97},
      {"chainedUseArgsPattern", chainedUseArgsPattern, 82},
      {"exportDefaultPattern", exportDefaultPattern, 42},
      {"moduleExportsPattern", moduleExportsPattern, 51},
      {"exportVarPattern", exportVarPattern, 47},
      {"exportFunctionPattern", exportFunctionPattern, 51},
      {"exportListPattern", exportListPattern, 20},
      {"exportsMemberPattern", exportsMemberPattern, 77},
      {"importDefaultPattern", importDefaultPattern, 76},
      {"importListPattern", importListPattern, 46},
      {"requireDefaultPattern", requireDefaultPattern, 83},
      {"requireListPattern", requireListPattern, 71},
      {"functionHeadPattern", functionHeadPattern, 130},
      {"returnIdentifierPattern", returnIdentifierPattern, 32},
      {"literalDeclPattern", literalDeclPattern, 99},
      {"reassignmentPattern", reassignmentPattern, 35},
      {"fetchLiteralPattern", fetchLiteralPattern, 87},
      {"fetchIdentifierPattern", fetchIdentifierPattern, 79},
      {"optionsMethodPattern", optionsMethodPattern, 32},
      {"openapiFetchCallPattern", openapiFetchCallPattern, 86},
      {"verbCallPattern", verbCallPattern, 89},
      {"templateTailCallPattern", templateTailCallPattern, 74},
      {"urlLiteralPattern", urlLiteralPattern, 45},
      {"urlIdentifierPattern", urlIdentifierPattern, 37},
      {"typeOrMethodPattern", typeOrMethodPattern, 43},
      {"requestOptionKeysPattern", requestOptionKeysPattern, 67},
      {"literalMethodArgPattern", literalMethodArgPattern, 25},
      {"conditionalMethodArgPattern", conditionalMethodArgPattern, 55},
      {"typeBlockHeadPattern", typeBlockHeadPattern, 96},
      {"baseLiteralPattern", baseLiteralPattern, 70},
      {"protobufServiceCommentPattern", protobufServiceCommentPattern, 41},
      {"protobufRpcCommentPattern", protobufRpcCommentPattern, 42},
      {"serviceTypePattern", serviceTypePattern, 56},
      {"methodNamePattern", methodNamePattern, 15},
      {"typeNamePattern", typeNamePattern, 22},
      {"exportClassPattern", exportClassPattern, 18},
      {"exportConstPattern", exportConstPattern, 20},
      {"methodPathPattern", methodPathPattern, 55},
      {"stubNewPattern", stubNewPattern, 76},
      {"stubTypedPattern", stubTypedPattern, 25},
      {"createClientPattern", createClientPattern, 84},
      {"memberCallPattern", memberCallPattern, 17},
      {"inlineNewCallPattern", inlineNewCallPattern, 42},
      {"apiCommentPattern", apiCommentPattern, 18},
      {"pathKeyPattern", pathKeyPattern, 18},
      {"operationVerbPattern", operationVerbPattern, 69},
  };
  for (const PatternCase& c : cases) {
    // The length catches slips that still compile: without its backslash, \w+ becomes w+, a valid
    // expression that matches nothing but the letter w, and the pattern is one byte short.
    EXPECT_EQ(c.pattern.size(), c.bytes) << c.name;
    // Compiled with the options the recognisers use, since options decide both what RE2 accepts
    // and what the pattern matches.
    RE2 re(c.pattern, textOptions());
    EXPECT_TRUE(re.ok()) << c.name << ": " << re.error();
    // The added one is group 0, the whole match. serverRoutePattern captures the receiver, the
    // verb and three quote forms, so it needs six slots. A pattern with more groups than ReMatch
    // holds must raise kMaxGroups first.
    EXPECT_LE(1 + re.NumberOfCapturingGroups(), ReMatch::kMaxGroups) << c.name;
  }
}

// Bytes that are not UTF-8 are characters like any other: a path literal
// holding one still matches as a whole, and offsets stay byte offsets.
TEST(RoutePatterns, MatchBytesThatAreNotUTF8) {
  RE2 re(serverRoutePattern, textOptions());
  // The hex escape ends at the slash, which is no hex digit; a digit or a letter from a to f
  // straight after it would be read as part of the escape.
  std::string src = "app.get('/caf\xe9/x', h)";
  std::vector<std::string> paths;
  // Groups 3, 4 and 5 are the double-quoted, single-quoted and backtick forms of the path. At most
  // one of them is filled, here group 4.
  forEachMatch(re, src, [&](const ReMatch& m) { paths.emplace_back(m.firstNonEmpty({3, 4, 5})); });
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], "/caf\xe9/x");
}

TEST(LineIndex, CountsLineFeedsBeforeTheOffset) {
  LineIndex lines("a\nbc\n\nd");
  EXPECT_EQ(lines.lineAt(0), 1);
  EXPECT_EQ(lines.lineAt(1), 1);  // the line feed itself ends line 1
  EXPECT_EQ(lines.lineAt(2), 2);
  EXPECT_EQ(lines.lineAt(5), 3);
  EXPECT_EQ(lines.lineAt(6), 4);
}

}  // namespace
}  // namespace tarvo::tsextractor::routes
