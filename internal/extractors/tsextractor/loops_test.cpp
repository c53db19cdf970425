/*
 * Parses short TypeScript snippets and checks the loop scopes and classifications computed from
 * them. Most tests run tables of snippets with their expected results, print the snippet on
 * failure, and find the node under test by its kind. Scopes are either built from a parsed loop,
 * callback or parameter list, or filled by hand where only the tracing of element roots is tested.
 * Two tests use chains of 20000 links to show that depth in the input does not become recursion
 * depth.
 */
#include "internal/extractors/tsextractor/loops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsextractor {
namespace {

using testing::ParsedTS;
using testing::ParseTS;
using testing::AllOfKind;
using testing::FirstOfKind;

// The first loop statement of the snippet, with the constant literal locals
// of the whole snippet.
struct LoopCase {
  const char* src;
  bool constant;
  bool infinite;
};

// The search goes by kind in the listed order, not by position, so each snippet should hold a
// single loop. With a while before a for, the for would be returned.
TSNode FirstLoop(const ParsedTS& p) {
  for (const char* kind : {"for_statement", "for_in_statement", "while_statement", "do_statement"}) {
    TSNode n = FirstOfKind(p, kind);
    if (!ts_node_is_null(n)) return n;
  }
  return TSNode{};
}

// The rows come in near pairs that differ in one condition, such as a bound of 10 against n, or
// steps with and without a later push. No row expects both flags, because for loops and while or
// do loops are judged by separate functions.
TEST(LoopClassification, ConstantAndInfiniteLoops) {
  const LoopCase cases[] = {
      {"for (let i = 0; i < 10; i++) {}", true, false},
      {"for (let i = 0; i < MAX; i++) {}", true, false},
      {"for (let i = 0; i <= Config.LIMIT * 2; i++) {}", true, false},
      {"for (let i = 10; 0 < i; i--) {}", true, false},
      {"for (let i = 0; i !== 10; i++) {}", true, false},
      {"for (let i = 0; i === 10; i++) {}", false, false},
      {"for (let i = 0; i == 10; i++) {}", false, false},
      {"for (let i = 0; i < n; i++) {}", false, false},
      {"for (let i = 0; i < arr.length; i++) {}", false, false},
      {"for (let i = 0; i < 10;) {}", false, false},
      {"for (let i = 0, j = 0; i < 10; i++) {}", false, false},
      {"for (i = 0; i < 10; i++) {}", false, false},
      {"for (;;) {}", false, false},
      {"for (const s of [\"a\", \"b\"]) {}", true, false},
      {"for (const k in {a: 1}) {}", true, false},
      {"for (const s of STEPS) {}", true, false},
      {"for (const v of Object.values(CONFIG)) {}", true, false},
      {"function f() { const steps = [\"a\"]; for (const s of steps) {} }", true, false},
      {"function f(x) { const steps = [\"a\"]; for (const s of steps) {} steps.push(x) }", false, false},
      {"function f(x) { const steps = [\"a\"]; for (const s of steps) { steps[0] = x } }", false, false},
      {"for (const s of steps) {}", false, false},
      {"while (true) {}", false, true},
      {"while (1) {}", false, true},
      {"do { } while (true)", false, true},
      {"while (0) {}", false, false},
      {"while ((true)) {}", false, false},
      {"while (!done) {}", false, false},
  };
  for (const LoopCase& c : cases) {
    ParsedTS p = ParseTS(c.src);
    TSNode loop = FirstLoop(p);
    ASSERT_FALSE(ts_node_is_null(loop)) << c.src;
    // Collected over the whole snippet and not just the loop, since the declaration stands before
    // the loop and a mutation may follow it.
    std::optional<NameSet> locals = tsConstLiteralLocals(*p.kinds, p.root, p.source);
    // Points into the optional above, which therefore has to outlive the three checks.
    const NameSet* l = locals ? &*locals : nullptr;
    EXPECT_EQ(tsLoopConstant(*p.kinds, loop, p.source, l), c.constant) << c.src;
    EXPECT_EQ(tsLoopInfinite(*p.kinds, loop, p.source), c.infinite) << c.src;
    // Bounded has no column of its own because it must equal the union of the other two.
    EXPECT_EQ(tsLoopBounded(*p.kinds, loop, p.source, l), c.constant || c.infinite) << c.src;
  }
}

TEST(LoopClassification, ConstantStyleNames) {
  // "A" has the right style here, yet tsConstantExpr would not take it as a bound, because that
  // function also asks for more than one character.
  for (const char* yes : {"MAX", "PAGE_SIZE", "V2", "A"}) EXPECT_TRUE(tsConstantStyle(yes)) << yes;
  for (const char* no : {"Max", "_", "42", "", "MAX-1"}) EXPECT_FALSE(tsConstantStyle(no)) << no;
}

TEST(LoopClassification, LongConstantChainsStayOffTheCallStack) {
  // Builds a sum of 20001 ones, which parses into binary expressions nested just as deeply.
  // tsConstantExpr must handle that with its own stack.
  std::string bound = "1";
  for (int i = 0; i < 20000; ++i) bound += " + 1";
  ParsedTS p = ParseTS("for (let i = 0; i < " + bound + "; i++) {}");
  EXPECT_TRUE(tsLoopConstant(*p.kinds, FirstLoop(p), p.source, nullptr));
}

// The names arrive as views into the parsed source, which is local to this function, so they are
// copied into strings before it returns.
std::vector<std::string> Bound(std::string_view src, std::string_view kind) {
  ParsedTS p = ParseTS(src);
  std::vector<std::string> names;
  tsBindPattern(*p.kinds, FirstOfKind(p, kind), p.source, [&](std::string_view n) { names.emplace_back(n); });
  return names;
}

TEST(LoopScopes, BindPatternNamesInSourceOrder) {
  using ::testing::ElementsAre;
  EXPECT_THAT(Bound("const { id, ...rest } = item", "object_pattern"), ElementsAre("id", "rest"));
  EXPECT_THAT(Bound("const [a = 1, b] = pair", "array_pattern"), ElementsAre("a", "b"));
  // The key is not a binding; only the name after the colon is.
  EXPECT_THAT(Bound("const { key: value } = o", "object_pattern"), ElementsAre("value"));
  // The pattern here is the whole parameter node, so the type annotation has to be skipped.
  EXPECT_THAT(Bound("function f(x: Foo) {}", "required_parameter"), ElementsAre("x"));
  // A default value binds nothing, in object patterns too.
  EXPECT_THAT(Bound("const { a = b, c } = o", "object_pattern"), ElementsAre("a", "c"));
}

TEST(LoopScopes, ParameterScopeIndexes) {
  ParsedTS p = ParseTS("function f(a, { b, c }, ...rest) {}");
  tsParamScopeResult r = tsParamScope(*p.kinds, FirstOfKind(p, "function_declaration"), p.source);
  EXPECT_EQ(r.index, (tsParamIndex{{"this", -1}, {"a", 0}, {"b", 1}, {"c", 1}, {"rest", 2}}));
  EXPECT_TRUE(r.scope.amortizes);
  // The set is sorted by name, not by position, which is why "this" comes last.
  EXPECT_THAT(r.scope.elems, ::testing::ElementsAre("a", "b", "c", "rest", "this"));

  // Without parentheses the parameter sits in a different field of the arrow function, so this
  // covers the other branch of tsParamScope.
  ParsedTS arrow = ParseTS("const g = x => x");
  EXPECT_EQ(tsParamScope(*arrow.kinds, FirstOfKind(arrow, "arrow_function"), arrow.source).index,
            (tsParamIndex{{"this", -1}, {"x", 0}}));
  // A null function still yields "this", so callers can use the result at the top level of a
  // program.
  EXPECT_EQ(tsParamScope(*arrow.kinds, TSNode{}, arrow.source).index, (tsParamIndex{{"this", -1}}));

  // A comment in the list is no parameter.
  ParsedTS commented = ParseTS("function f(/* first */ a, b) {}");
  EXPECT_EQ(tsParamScope(*commented.kinds, FirstOfKind(commented, "function_declaration"), commented.source).index,
            (tsParamIndex{{"this", -1}, {"a", 0}, {"b", 1}}));
}

TEST(LoopScopes, EnclosingFunctionIsTheNearestWithParameters) {
  ParsedTS p = ParseTS("function f(a) { const x = a.b }");
  TSNode member = FirstOfKind(p, "member_expression");
  TSNode fn = tsEnclosingFunction(*p.kinds, member);
  EXPECT_EQ(p.kinds->Of(fn), "function_declaration");
  // The root has no ancestors and no parameters of its own, so the search finds nothing.
  EXPECT_TRUE(ts_node_is_null(tsEnclosingFunction(*p.kinds, p.root)));

  // The leading call makes the path from the root choose between siblings, and the two nested
  // functions show that the inner one wins.
  ParsedTS nested = ParseTS("a(); function f(a) { return xs.map(x => x.y) }");
  TSNode inner = AllOfKind(nested, "member_expression").back();  // x.y
  EXPECT_EQ(nested.kinds->Of(tsEnclosingFunction(*nested.kinds, inner)), "arrow_function");
  ParsedTS wrapper = ParseTS("const A = memo((props) => props)");
  // The arrow function with parameters lies below the call, not above it, and so does not enclose
  // it.
  EXPECT_TRUE(ts_node_is_null(tsEnclosingFunction(*wrapper.kinds, FirstOfKind(wrapper, "call_expression"))));
}

TEST(LoopScopes, ForScopesBindElementsAndIndexes) {
  ParsedTS of = ParseTS("for (const [k, v] of m) {}");
  tsLoopScope s = tsForInScope(*of.kinds, FirstOfKind(of, "for_in_statement"), of.source, true);
  // Both names of a destructured entry count as elements, the key included, because the loop uses
  // "of".
  EXPECT_THAT(s.elems, ::testing::ElementsAre("k", "v"));
  EXPECT_TRUE(s.indexes.empty());
  ParsedTS in = ParseTS("for (const k in o) {}");
  s = tsForInScope(*in.kinds, FirstOfKind(in, "for_in_statement"), in.source, false);
  EXPECT_THAT(s.indexes, ::testing::ElementsAre("k"));
  // The caller's choice of amortizes is passed through; tsForScope takes no such argument and sets
  // it to true.
  EXPECT_FALSE(s.amortizes);
  ParsedTS counted = ParseTS("for (let i = 0; i < n; i++) {}");
  s = tsForScope(*counted.kinds, FirstOfKind(counted, "for_statement"), counted.source);
  EXPECT_THAT(s.indexes, ::testing::ElementsAre("i"));
  EXPECT_TRUE(s.amortizes);
}

struct CallbackCase {
  const char* src;
  // Compared with the contents of a set, so a row with several names must list them in sorted
  // order.
  std::vector<std::string> elems;
  std::vector<std::string> indexes;
};

TEST(LoopScopes, IterationCallbacksBindTheirElementParameter) {
  // The reduce rows show the shift by one: with three parameters the second is the element, while
  // a lone "acc" is the accumulator and binds nothing. The row with "_" finds a callback whose
  // scope stays empty.
  const CallbackCase cases[] = {
      {"items.reduce((acc, item, idx) => acc, 0)", {"item"}, {"idx"}},
      {"items.map(x => x)", {"x"}, {}},
      {"items.map(_ => 1)", {}, {}},
      {"items.reduce(acc => acc)", {}, {}},
      {"items.forEach(function (x, i) {})", {"x"}, {"i"}},
  };
  for (const CallbackCase& c : cases) {
    ParsedTS p = ParseTS(c.src);
    TSNode call = FirstOfKind(p, "call_expression");
    TSNode cb = tsIteratorCallback(*p.kinds, call, p.source);
    ASSERT_FALSE(ts_node_is_null(cb)) << c.src;
    // The element position comes from the call and the names from the callback, so both nodes are
    // needed.
    tsLoopScope s = tsCallbackScope(*p.kinds, cb, p.source, true, tsCallbackElementAt(*p.kinds, call, p.source));
    EXPECT_EQ(std::vector<std::string>(s.elems.begin(), s.elems.end()), c.elems) << c.src;
    EXPECT_EQ(std::vector<std::string>(s.indexes.begin(), s.indexes.end()), c.indexes) << c.src;
  }
  // The first call has a method that does not iterate, and the second is no method call at all; a
  // function argument alone is not enough.
  ParsedTS other = ParseTS("items.push(x => x); run(x => x)");
  for (TSNode call : AllOfKind(other, "call_expression")) {
    EXPECT_TRUE(ts_node_is_null(tsIteratorCallback(*other.kinds, call, other.source)));
  }
}

struct RootCase {
  const char* expr;
  const char* root;
};

// "i" is bound only as an index and "item" only as an element, so each row shows which set is
// consulted. For "cache.get(item)" cache has no root and the key supplies it, while "item.find(x
// => x)" finds item and then discards it.
TEST(LoopScopes, ElementRootsTraceValuesBackToTheElement) {
  // Scope as inside `for (let i = 0; i < rows.length; i++)` and
  // `for (const item of items)`.
  std::vector<tsLoopScope> scopes(2);
  scopes[0].amortizes = true;
  scopes[0].addIndex("i");
  scopes[1].amortizes = true;
  scopes[1].addElem("item");
  const RootCase cases[] = {
      {"rows[i]", "i"},
      {"rows[i].cells", "i"},
      {"item.children.filter(c => c)", "item"},
      {"item.getChildren()", "item"},
      {"item.find(x => x)", ""},
      {"cache.get(item)", "item"},
      {"(item as Foo)!", "item"},
      {"item.a ?? fallback", "item"},
      {"item.a + 1", ""},
      {"Object.values(item)", "item"},
      {"other", ""},
      {"other[j]", ""},
      {"cache.get(cache.get(item).x)", "item"},
  };
  for (const RootCase& c : cases) {
    // The added parentheses keep each row an expression when it stands as a statement.
    ParsedTS p = ParseTS(std::string("(") + c.expr + ");");
    TSNode stmt = ts_node_named_child(p.root, 0);
    // The first child of the statement is the added pair of parentheses, and its child is the
    // expression from the row.
    TSNode expr = ts_node_named_child(ts_node_named_child(stmt, 0), 0);  // inside the parentheses
    EXPECT_EQ(tsElementRoot(*p.kinds, expr, p.source, scopes), c.root) << c.expr;
  }
  // Scopes that do not amortize are never consulted.
  scopes[1].amortizes = false;
  ParsedTS p = ParseTS("item.x;");
  EXPECT_EQ(tsElementRoot(*p.kinds, FirstOfKind(p, "member_expression"), p.source, scopes), "");
}

TEST(LoopScopes, ElementRootOfLongChainsStaysOffTheCallStack) {
  std::vector<tsLoopScope> scopes(1);
  scopes[0].amortizes = true;
  scopes[0].addElem("item");
  std::string expr = "item";
  // Each call has an argument, so item survives only because "filter" is a listed method. Each
  // link leaves one waiting entry, which makes 20000 on the explicit stack.
  for (int i = 0; i < 20000; ++i) expr += ".filter(f)";
  // The 5000 parentheses add a second kind of depth, which has to be unwrapped by the same loop.
  expr = std::string(5000, '(') + expr + std::string(5000, ')');
  ParsedTS p = ParseTS("x = " + expr + ";");
  TSNode value = ts_node_child_by_field_name(FirstOfKind(p, "assignment_expression"), "right", 5);
  EXPECT_EQ(tsElementRoot(*p.kinds, value, p.source, scopes), "item");
}

TEST(LoopScopes, ForBoundRootReadsLengthOrSize) {
  std::vector<tsLoopScope> scopes(1);
  scopes[0].amortizes = true;
  scopes[0].addElem("o");
  // The second row puts the bound on the left, and the last two fail for different reasons:
  // "count" is not a recognised property, and "other" is not a bound name.
  for (auto [src, want] : {std::pair{"for (let i = 0; i < o.lines.length; i++) {}", "o"},
                           std::pair{"for (let i = 0; o.set.size > i; i++) {}", "o"},
                           std::pair{"for (let i = 0; i < o.count; i++) {}", ""},
                           std::pair{"for (let i = 0; i < other.length; i++) {}", ""}}) {
    ParsedTS p = ParseTS(src);
    EXPECT_EQ(tsForBoundRoot(*p.kinds, FirstOfKind(p, "for_statement"), p.source, scopes), want) << src;
  }
}

TEST(LoopScopes, ConstLiteralLocalsDropVisiblyMutatedNames) {
  // Each name tests one rule: c is dropped for its push, d is no const, e and g hold no literal,
  // and h is found although it is declared in a nested function.
  ParsedTS p = ParseTS(
      "function f(x) { const a = [1]; const b = {k: 1}; const c = [2]; let d = [3]; const e = make();"
      " c.push(x); const g = () => { const h = [] } }");
  std::optional<NameSet> locals = tsConstLiteralLocals(*p.kinds, FirstOfKind(p, "function_declaration"), p.source);
  ASSERT_TRUE(locals.has_value());
  EXPECT_THAT(*locals, ::testing::ElementsAre("a", "b", "h"));
  ParsedTS none = ParseTS("function f() { let a = [1] }");
  EXPECT_FALSE(tsConstLiteralLocals(*none.kinds, none.root, none.source).has_value());
  ParsedTS all_mutated = ParseTS("function f(x) { const a = [1]; a.length = 0 }");
  std::optional<NameSet> empty = tsConstLiteralLocals(*all_mutated.kinds, all_mutated.root, all_mutated.source);
  // An empty set is not the same as no result: here a literal local existed, but assigning its
  // length removed it.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(LoopScopes, IteratorReceiverBoundedByConstantIterables) {
  // No locals are passed, so the names must qualify by their style alone, as STEPS and CONFIG do
  // and items does not.
  for (auto [src, want] : {std::pair{"[1, 2].map(x => x)", true}, std::pair{"STEPS.forEach(s => s)", true},
                           std::pair{"Object.keys(CONFIG).map(k => k)", true}, std::pair{"items.map(x => x)", false},
                           std::pair{"(await load()).map(x => x)", false}}) {
    ParsedTS p = ParseTS(src);
    // The first call has to be the outer one: in "Object.keys(CONFIG).map(k => k)" the receiver
    // tested is "Object.keys(CONFIG)", not "Object".
    EXPECT_EQ(tsIteratorReceiverBounded(*p.kinds, FirstOfKind(p, "call_expression"), p.source, nullptr), want)
        << src;
  }
}

}  // namespace
}  // namespace tarvo::tsextractor
