// The syntactic loop classes and iterator calls, through small snippets.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/extractors/dotnetextractor/testutil.h"

namespace tarvo::dotnetextractor {
namespace {

using testutil::FirstOfKind;
using testutil::ParseCs;

// The negative rows cover each way to fail: no capital at all (_1, 123), a lowercase letter, a
// character outside the set, and the empty name.
TEST(CsLoopClass, ConstantShapedNames) {
  const std::pair<const char*, bool> cases[] = {
      {"MAX", true},  {"PAGE_SIZE", true}, {"N", true},   {"V2", true},   {"_A", true}, {"Max", false},
      {"_", false},   {"_1", false},       {"", false},   {"123", false}, {"MÄX", false}, {"A-B", false},
  };
  for (auto [name, want] : cases) EXPECT_EQ(isConstantShapedName(name), want) << name;
}

// The first loop statement of a method body.
TSNode firstLoop(const testutil::ParsedCs& p) {
  // Searches by kind in this order, not by position, so a snippet mixing kinds would give its for
  // loop first. The rows below hold one loop each.
  for (const char* kind : {"for_statement", "foreach_statement", "while_statement", "do_statement"}) {
    TSNode n = FirstOfKind(p, kind);
    if (!ts_node_is_null(n)) return n;
  }
  return TSNode{};
}

// A for loop is constant only when start and limit both are, so most scaling rows break just one
// of the two: i < n has a varying limit, i = start a varying start. A missing condition outranks a
// constant start, which makes int i = 0 with no condition unbounded.
TEST(CsLoopClass, SyntacticClassOfLoops) {
  using enum csLoopClass;
  const std::pair<const char*, csLoopClass> cases[] = {
      {"for (int i = 0; i < 10; i++) { }", constant},
      {"for (var i = START; i < MAX; i++) { }", constant},
      {"for (i = 0; i != N; i++) { }", constant},
      {"for (int i = 0, j = 2; i <= 10; i++) { }", constant},
      {"for (int i = 0; i < n; i++) { }", scaling},
      {"for (int i = 0; i < items.Count; i++) { }", scaling},
      {"for (int i = start; i < 10; i++) { }", scaling},
      {"for (int i = 0, j = n; i < 10; i++) { }", scaling},  // one declarator is not constant
      {"for (int i; i < 10; i++) { }", scaling},             // no initial value
      {"for (; i < 10; i++) { }", scaling},
      {"for (int i = 0; i; i++) { }", scaling},
      {"for (;;) { }", unbounded},
      {"for (int i = 0; ; i++) { }", unbounded},
      {"while (true) { }", unbounded},
      {"while ( true ) { }", unbounded},
      {"while ((true)) { }", scaling},
      {"while (!done) { }", scaling},
      {"do { } while (true);", unbounded},
      {"do { } while (1 == 1);", scaling},
      {"foreach (var x in new[] { 1, 2 }) { }", constant},
      {"foreach (var x in new int[] { 1, 2 }) { }", constant},
      {"foreach (var x in new List<int> { 1, 2 }) { }", scaling},
      {"foreach (var x in [1, 2]) { }", constant},
      {"foreach (var c in COLORS) { }", constant},
      {"foreach (var o in orders) { }", scaling},
      {"foreach (var o in Load()) { }", scaling},
      {"foreach (var i in Enumerable.Range(0, 10)) { }", scaling},
  };
  for (auto [loop, want] : cases) {
    // The parsed snippet stays in a local while its node is used, since the node points into the
    // tree.
    auto p = ParseCs(std::string("class C { void M() { ") + loop + " } }");
    TSNode node = firstLoop(p);
    ASSERT_FALSE(ts_node_is_null(node)) << loop;
    EXPECT_EQ(syntacticLoopClass(node, p.source), want) << loop;
  }
  // A node that is no loop falls through to scaling, and a null iterable counts as not constant.
  auto p = ParseCs("class C { void M() { x = 1; } }");
  EXPECT_EQ(syntacticLoopClass(FirstOfKind(p, "expression_statement"), p.source), csLoopClass::scaling);
  EXPECT_FALSE(constantIterable(TSNode{}, p.source));
}

// The two answers are independent. COLORS.Any has both a lambda and a bounded receiver, while
// Enumerable.Range(0, 10).Select has a lambda but a call as receiver, so it is not bounded. Save
// takes a lambda but is no iterator method, and Select<int> is matched without its type arguments.
TEST(CsLoopClass, IteratorCalls) {
  struct row {
    const char* call;
    const char* lambdaKind;  // "" when there is none
    bool bounded;
  };
  const row rows[] = {
      {"orders.Where(o => o.Paid)", "lambda_expression", false},
      {"orders.Where(IsPaid)", "", false},  // a method group
      {"orders.Save(o => o.Paid)", "", false},
      {"orders.Select<int>(o => 1)", "lambda_expression", false},
      {"orders.ForEach(delegate (Order o) { })", "anonymous_method_expression", false},
      {"orders.Aggregate(0, (a, o) => a)", "lambda_expression", false},
      {"Enumerable.Range(0, 10).Select(i => i)", "lambda_expression", false},
      {"new[] { a, b }.Select(x => x)", "lambda_expression", true},
      {"COLORS.Any(c => c == x)", "lambda_expression", true},
      {"Where(o => o.Paid)", "", false},
      {"orders.Count()", "", false},
  };
  for (const row& r : rows) {
    auto p = ParseCs(std::string("class C { void M() { var r = ") + r.call + "; } }");
    TSNode call = FirstOfKind(p, "variable_declarator");
    // Moves from the declarator of r to its last named child, which is the initial value and so
    // the call under test.
    call = ts_node_named_child(call, ts_node_named_child_count(call) - 1);
    // Guards the rows that expect no lambda: if the value were some other node, they would pass
    // without testing a call.
    ASSERT_EQ(csKind(call), "invocation_expression") << r.call;
    // A null node is expected to have the empty kind, which is how "" in a row stands for no
    // lambda.
    EXPECT_EQ(csKind(iteratorLambda(call, p.source)), r.lambdaKind) << r.call;
    EXPECT_EQ(iteratorReceiverBounded(call, p.source), r.bounded) << r.call;
  }
}

}  // namespace
}  // namespace tarvo::dotnetextractor
