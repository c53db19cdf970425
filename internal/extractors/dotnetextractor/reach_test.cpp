// Loop-element reach: which expressions are reached through a name bound
// to an enclosing loop's element, and which names an iteration pattern binds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/dotnetextractor/testutil.h"

namespace tarvo::dotnetextractor {
namespace {

using testutil::FirstOfKind;
using testutil::ParseCs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A name counts only when its scope has amortizes set, so reachBound skips the names of a scope
// built with false even when they match.
csLoopScope scopeOf(std::initializer_list<const char*> names, bool amortizes) {
  csLoopScope s;
  for (const char* n : names) s.add(n);
  s.amortizes = amortizes;
  return s;
}

// The initializer of the snippet's first local declaration.
TSNode initializerOf(const testutil::ParsedCs& p) {
  TSNode d = FirstOfKind(p, "variable_declarator");
  // The value follows the declared name as a plain named child, so the last one is taken: for r =
  // o.Lines that is index 1 of 2.
  return ts_node_named_child(d, ts_node_named_child_count(d) - 1);
}

TEST(CsReach, ExpressionsReachedThroughAnElement) {
  // o is an outer loop's element; k belongs to a constant loop.
  const std::vector<csLoopScope> scopes{scopeOf({"o"}, true), scopeOf({"k"}, false)};
  // Steps are applied from the innermost out. For byId[o].Find(id) the walk stores an AND with
  // false, then an OR with true, and ends at byId, which is unbound: false || true gives true,
  // then true && false gives false.
  const std::pair<const char*, bool> cases[] = {
      {"o", true},
      {"o.Lines", true},
      {"o.GetLines()", true},
      {"o.Lines.Where(l => l.Paid)", true},
      {"o.Lines.OfType<Line>()", true},
      {"o.Lines.Select(l => l.Id).OrderBy(x => x)", true},
      {"o.Lines.Where<Line>(l => l.Paid)", false},  // type arguments: no match
      {"o.Find(id)", false},
      {"repo.Load(o.Id)", false},
      {"Load(o)", false},
      {"byId[o]", true},
      {"byId[o].Items", true},
      {"byId[o.Id]", false},
      {"byId[x]", false},
      {"o.Lines[0]", true},
      {"o.Find(id)[o]", true},     // the subscript decides after the receiver failed
      {"byId[o].Find(id)", false},  // a call with arguments outside the filters
      {"await o.LoadLinesAsync()", true},
      {"(o.Lines)", true},
      {"o.Lines!", true},
      {"o.Lines ?? empty", true},
      {"empty ?? o.Lines", false},
      {"o.Lines + more", false},
      {"o?.Lines", true},
      {"k.Parts", false},  // bound by a constant loop
      {"x.Lines", false},
      {"new List<int>()", false},
  };
  for (auto [expr, want] : cases) {
    // Nodes point into the parsed tree, so p has to outlive the call that walks them.
    auto p = ParseCs(std::string("class C { void M() { var r = ") + expr + "; } }");
    EXPECT_EQ(csReachedThroughElement(initializerOf(p), p.source, scopes), want) << expr;
  }
  auto p = ParseCs("class C { void M() { var r = o.Lines; } }");
  // Without scopes the function returns false before walking, even for an expression that would
  // otherwise match.
  EXPECT_FALSE(csReachedThroughElement(initializerOf(p), p.source, {}));
  EXPECT_FALSE(csReachedThroughElement(TSNode{}, p.source, scopes));
}

// Member accesses nest to the left, one level per .A, so a walk recursing per level could exhaust
// the stack; the loop only reassigns node.
TEST(CsReach, LongChainsDoNotRecurse) {
  std::string expr = "o";
  for (int i = 0; i < 50000; ++i) expr += ".A";
  auto p = ParseCs("class C { void M() { var r = " + expr + "; } }");
  EXPECT_TRUE(csReachedThroughElement(initializerOf(p), p.source, {scopeOf({"o"}, true)}));

  // Parentheses go through the first-child branch instead of the member-access one, so the second
  // chain covers another path.
  auto q = ParseCs("class C { void M() { var r = " + std::string(20000, '(') + "o.Lines" + std::string(20000, ')') +
                   "; } }");
  EXPECT_TRUE(csReachedThroughElement(initializerOf(q), q.source, {scopeOf({"o"}, true)}));
}

TEST(CsReach, IterationPatternsBindTheirNames) {
  struct row {
    const char* loop;
    std::vector<std::string> names;
  };
  // The _ rows expect no name although csBindIdentifiers does not test for it; int and string stay
  // out because only identifier nodes are collected.
  const row rows[] = {
      {"foreach (var o in orders) { }", {"o"}},
      {"foreach (var (k, v) in pairs) { }", {"k", "v"}},
      {"foreach (var ((a, b), c) in triples) { }", {"a", "b", "c"}},
      {"foreach (var _ in xs) { }", {}},
      {"foreach (var (k, _) in pairs) { }", {"k"}},
      {"foreach ((int k, string v) in pairs) { }", {"k", "v"}},
  };
  for (const row& r : rows) {
    auto p = ParseCs(std::string("class C { void M() { ") + r.loop + " } }");
    TSNode loop = FirstOfKind(p, "foreach_statement");
    csLoopScope scope;
    // Only the left field is passed, which keeps the collection's name, such as orders, out of the
    // scope.
    csBindIdentifiers(csField(loop, "left"), p.source, scope);
    EXPECT_EQ(StringList(scope.vars.begin(), scope.vars.end()), r.names) << r.loop;
  }
  csLoopScope scope;
  // A null pattern returns before the source is read, so empty text is fine here.
  csBindIdentifiers(TSNode{}, "", scope);
  EXPECT_THAT(scope.vars, IsEmpty());
}

}  // namespace
}  // namespace tarvo::dotnetextractor
