// Loop classes from syntax, constant iterables and constant-bounded
// receivers, element reach through the loop scopes, the names loops and
// lambdas bind, reactive contexts and declared return types.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/kotlinextractor/testutil.h"
#include "internal/extractors/kotlinextractor/walker.h"

namespace tarvo::kotlinextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One expression parsed as the initialiser of a local value.
struct loopsExpr {
  // The node is only a handle into a syntax tree and carries no text of its own, so the parse
  // stays beside it: tests pass e.node together with e.parsed.source, and both must live as long
  // as the node is read.
  testutil::ParsedKotlin parsed;
  TSNode node{};
};

// Wraps the expression as "val probe = <expr>" inside a function and hands back the node of the
// initialiser, so the predicates under test see a bare expression in the shape the grammar gives
// it within real code.
loopsExpr loopsParseExpr(std::string_view expr) {
  loopsExpr e{testutil::ParseInFunction("val probe = " + std::string(expr)), {}};
  const TSNode property = testutil::FirstOfKind(e.parsed.root, "property_declaration");
  // Tree-sitter returns a tree even for broken input. Without this check a misspelt snippet could
  // satisfy a case that expects false merely because it did not parse.
  EXPECT_FALSE(ts_node_has_error(e.parsed.root)) << expr;
  // The initialiser follows the declared name, so it is the last named child of the property.
  e.node = lastNamedChild(property);
  return e;
}

// Parses one loop and classifies it. The kinds are tried in a fixed order, not by position: a
// snippet holding both a for and a while would be judged by its for, so each case keeps to a
// single loop.
kotlinLoopClass loopsClassOf(std::string_view loop) {
  const testutil::ParsedKotlin p = testutil::ParseInFunction(loop);
  EXPECT_FALSE(ts_node_has_error(p.root)) << loop;
  for (const char* kind : {"for_statement", "while_statement", "do_while_statement"}) {
    const TSNode n = testutil::FirstOfKind(p.root, kind);
    if (!ts_node_is_null(n)) return kotlinSyntacticLoopClass(n, p.source);
  }
  // The value returned below equals what many cases expect, so the failure has to be recorded here
  // for a snippet without a loop to be noticed.
  ADD_FAILURE() << "no loop in " << loop;
  return kotlinLoopClass::loopScales;
}

// Builds a scope by hand, without parsing a loop, so the reach tests choose the bound names and
// the amortizing flag directly.
kotlinLoopScope loopsScope(std::vector<std::string> vars, bool amortizes = true) {
  kotlinLoopScope s;
  s.vars = std::move(vars);
  s.amortizes = amortizes;
  return s;
}

// In these cases a for loop is constant or scales, and only a while or do-while on a literal true
// repeats. Every part of a range counts: "0 until 10 step 2" is constant, while "0 until 10 step
// n" scales because of its step alone. A spread makes the size unknown, so listOf(1, 2).sorted()
// is constant but listOf(*items) scales.
TEST(KotlinLoops, SyntacticLoopClasses) {
  const struct {
    const char* loop;
    kotlinLoopClass cls;
  } cases[] = {
      {"for (i in 0 until 10) {}", kotlinLoopClass::loopConstant},
      {"for (i in 10 downTo 0 step 2) {}", kotlinLoopClass::loopConstant},
      {"for (i in 0 until 10 step 2 step 3) {}", kotlinLoopClass::loopConstant},
      {"for (i in 1..5) {}", kotlinLoopClass::loopConstant},
      {"for (i in 0..<8) {}", kotlinLoopClass::loopConstant},
      {"for (i in 1..5 step 2) {}", kotlinLoopClass::loopConstant},
      {"for (d in DAYS) {}", kotlinLoopClass::loopConstant},
      {"for (d in DAYS step 2) {}", kotlinLoopClass::loopConstant},
      {"for (d in Limits.DAYS) {}", kotlinLoopClass::loopConstant},
      {"for (x in listOf(1, 2).sorted()) {}", kotlinLoopClass::loopConstant},
      {"for (x in DAYS.reversed().withIndex()) {}", kotlinLoopClass::loopConstant},
      {"for (x in emptyList<Int>()) {}", kotlinLoopClass::loopConstant},
      {"for (x in arrayOf()) {}", kotlinLoopClass::loopConstant},
      {"for (x in mutableListOf(a, b)) g(x)", kotlinLoopClass::loopConstant},
      {"for ((k, v) in mapOf(1 to 2)) {}", kotlinLoopClass::loopConstant},
      {"for (i in 0 until n) {}", kotlinLoopClass::loopScales},
      {"for (i in n downTo 0) {}", kotlinLoopClass::loopScales},
      {"for (i in 0 until 10 step n) {}", kotlinLoopClass::loopScales},
      {"for (i in 1..n) {}", kotlinLoopClass::loopScales},
      {"for (i in -1..5) {}", kotlinLoopClass::loopScales},
      {"for (x in items) {}", kotlinLoopClass::loopScales},
      {"for (x in items.sorted()) {}", kotlinLoopClass::loopScales},
      {"for (x in listOf(*items)) {}", kotlinLoopClass::loopScales},
      {"for (x in Limits.days) {}", kotlinLoopClass::loopScales},
      {"for (x in Max) {}", kotlinLoopClass::loopScales},
      {"for (x in DAYS.filter { it > 1 }) {}", kotlinLoopClass::loopScales},
      {"while (true) {}", kotlinLoopClass::loopRepeats},
      {"while ((true)) {}", kotlinLoopClass::loopRepeats},
      {"while (running) {}", kotlinLoopClass::loopScales},
      {"while (true && running) {}", kotlinLoopClass::loopScales},
      {"do {} while (true)", kotlinLoopClass::loopRepeats},
      {"do {} while ((true))", kotlinLoopClass::loopRepeats},
      {"do {} while (false)", kotlinLoopClass::loopScales},
      {"do {} while (more())", kotlinLoopClass::loopScales},
  };
  for (const auto& c : cases) EXPECT_EQ(loopsClassOf(c.loop), c.cls) << c.loop;
}

// The collection must be found behind a destructured pair as well as behind a plain variable. A
// null node is accepted too: it yields a null collection and counts as neither a constant iterable
// nor a constant receiver.
TEST(KotlinLoops, TheIteratedExpressionOfAFor) {
  const testutil::ParsedKotlin p = testutil::ParseInFunction("for ((k, v) in pairs) {}\nfor (x in xs) g(x)\n");
  const std::vector<TSNode> loops = testutil::AllOfKind(p.root, "for_statement");
  // Fatal on purpose, since the lines below index both loops.
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_EQ(kotlinText(kotlinForCollection(loops[0]), p.source), "pairs");
  EXPECT_EQ(kotlinText(kotlinForCollection(loops[1]), p.source), "xs");
  EXPECT_TRUE(ts_node_is_null(kotlinForCollection(TSNode{})));
  EXPECT_FALSE(kotlinConstantIterable(TSNode{}, p.source));
  EXPECT_FALSE(kotlinConstantBoundReceiver(TSNode{}, p.source));
}

TEST(KotlinLoops, ConstantBoundedReceivers) {
  const struct {
    const char* expr;
    bool constant;
  } cases[] = {
      {"DAYS", true},
      {"RETRY2", true},
      {"MAX_ITEMS", true},
      {"_", false},
      {"Max", false},
      {"days", false},
      {"Limits.DAYS", true},
      {"limits.DAYS", true},
      {"Limits.days", false},
      {"DAYS.sorted()", true},
      {"DAYS.asSequence().distinct().toList()", true},
      {"DAYS.take(3)", false},
      {"listOf(1, 2, 3).sorted()", true},
      {"setOf(a, b)", true},
      {"listOf(*items)", false},
      {"listOf(a, *items)", false},
      {"buildList { add(1) }", false},
      {"items.toList()", false},
      {"42", false},
  };
  for (const auto& c : cases) {
    const loopsExpr e = loopsParseExpr(c.expr);
    EXPECT_EQ(kotlinConstantBoundReceiver(e.node, e.parsed.source), c.constant) << c.expr;
  }
}

// Suffixed and hexadecimal integers count as literals, characters and floating-point numbers do
// not. The operator matters as well: "0 shl 2" has two integer operands, yet shl builds no range.
TEST(KotlinLoops, ConstantIterablesNeedIntegerLiterals) {
  const struct {
    const char* expr;
    bool constant;
  } cases[] = {
      {"0 until 10", true}, {"0 until n", false},         {"0 until 10L", true},  {"0x0 until 0xFF", true},
      {"1..10", true},      {"1..n", false},              {"0..<8", true},        {"'a'..'z'", false},
      {"0 until 10 step 2", true}, {"0 until 10 step 2.0", false}, {"0 shl 2", false},
  };
  for (const auto& c : cases) {
    const loopsExpr e = loopsParseExpr(c.expr);
    EXPECT_EQ(kotlinConstantIterable(e.node, e.parsed.source), c.constant) << c.expr;
  }
}

// Reach follows the receiver side of an expression down to a bound name. For order.lines.first()
// that is order; for load(order) the element is just an argument, so nothing is reached. Lookups
// are the exception: an index or a get, getValue or getOrDefault keyed by the element counts, but
// find does not. The index must itself lead to the element, so matrix[row] passes and matrix[row +
// 1] fails. Of an elvis only the left side is followed.
TEST(KotlinLoops, ReachedThroughTheElementOfAnAmortizingScope) {
  // Neither "it" nor "other" is bound here, which is why it.lines and other.lines are not reached.
  const std::vector<kotlinLoopScope> scopes = {loopsScope({"order", "row"})};
  const struct {
    const char* expr;
    bool reached;
  } cases[] = {
      {"order", true},
      {"order.lines", true},
      {"order.lines.first()", true},
      {"(order).items", true},
      {"order!!.items", true},
      {"-order.total", true},
      {"order.items[0]", true},
      {"matrix[row]", true},
      {"matrix[other]", false},
      {"matrix[row + 1]", false},
      {"order.lines ?: fallback", true},
      {"fallback ?: order.lines", false},
      {"order.total + 1", false},
      {"lookup.getValue(order.id)", true},
      {"cache.get(order.id).items", true},
      {"cache.getOrDefault(order.id, empty)", true},
      {"cache.get(id)", false},
      {"cache.find(order.id)", false},
      {"cache.get()", false},
      {"order.items.sortedBy { it.rank }", true},
      {"order.items.sortedWith(byRank)", true},
      {"order.items.filterIsInstance<Line>()", true},
      {"order.lines.take(3)", false},
      {"order.lines.map { it.id }", true},
      {"load(order)", false},
      {"other.lines", false},
      {"it.lines", false},
  };
  for (const auto& c : cases) {
    const loopsExpr e = loopsParseExpr(c.expr);
    EXPECT_EQ(kotlinReachedThroughElement(e.node, e.parsed.source, scopes), c.reached) << c.expr;
  }
}

// Each of the three refusals removes one condition: a scope on the stack, a scope that amortizes,
// and a node to look at.
TEST(KotlinLoops, NothingIsReachedOutsideAnAmortizingScope) {
  const loopsExpr e = loopsParseExpr("order.lines");
  EXPECT_FALSE(kotlinReachedThroughElement(e.node, e.parsed.source, {}));
  EXPECT_FALSE(kotlinReachedThroughElement(e.node, e.parsed.source, {loopsScope({"order"}, false)}));
  EXPECT_FALSE(kotlinReachedThroughElement(TSNode{}, e.parsed.source, {loopsScope({"order"})}));
  // Any scope of the stack will do, not only the innermost.
  EXPECT_TRUE(kotlinReachedThroughElement(e.node, e.parsed.source,
                                          {loopsScope({"order"}), loopsScope({"x"}, false), loopsScope({})}));
}

// Destructured names are flattened in written order and an underscore binds nothing. The flag
// given to either function is expected back as the scope's amortizes.
TEST(KotlinLoops, TheNamesLoopsAndLambdasBind) {
  const testutil::ParsedKotlin p = testutil::ParseInFunction(
      "for ((k, v) in pairs) {}\n"
      "for ((i, _) in xs.withIndex()) {}\n"
      "for (x in xs) {}\n"
      "xs.forEach { }\n"
      "xs.forEach { (a, b), c -> }\n"
      "xs.forEach { _ -> }\n"
      "xs.forEach { e: Int -> }\n");
  const std::vector<TSNode> fors = testutil::AllOfKind(p.root, "for_statement");
  ASSERT_EQ(fors.size(), 3u);
  EXPECT_THAT(kotlinForScope(fors[0], p.source, true).vars, ElementsAre("k", "v"));
  EXPECT_THAT(kotlinForScope(fors[1], p.source, true).vars, ElementsAre("i"));
  const kotlinLoopScope plain = kotlinForScope(fors[2], p.source, false);
  EXPECT_THAT(plain.vars, ElementsAre("x"));
  EXPECT_FALSE(plain.amortizes);
  const std::vector<TSNode> lambdas = testutil::AllOfKind(p.root, "lambda_literal");
  ASSERT_EQ(lambdas.size(), 4u);
  // A lambda without a parameter list binds the implicit "it".
  const kotlinLoopScope it = kotlinLambdaScope(lambdas[0], p.source, true);
  EXPECT_THAT(it.vars, ElementsAre("it"));
  EXPECT_TRUE(it.amortizes);
  EXPECT_THAT(kotlinLambdaScope(lambdas[1], p.source, true).vars, ElementsAre("a", "b", "c"));
  // An explicit parameter list, even one holding only an underscore, rules out the implicit "it",
  // so the scope stays empty.
  EXPECT_THAT(kotlinLambdaScope(lambdas[2], p.source, true).vars, IsEmpty());
  EXPECT_THAT(kotlinLambdaScope(lambdas[3], p.source, true).vars, ElementsAre("e"));
}

// One scope gathers the names of three declarations. The type in "val d: Int" adds no name, and
// the underscore in the destructuring is skipped.
TEST(KotlinLoops, DeclarationsBindTheirFirstIdentifier) {
  const testutil::ParsedKotlin p = testutil::ParseInFunction("val (a, _, c) = t\nval d: Int = 1\nval e = f\n");
  kotlinLoopScope scope;
  for (const TSNode property : testutil::AllOfKind(p.root, "property_declaration")) {
    // Every named child is passed, initialisers included, so the binder itself has to tell a
    // declaration from an expression.
    for (const TSNode c : kotlinNamedChildren(property)) kotlinBindDeclared(c, p.source, scope);
  }
  // The initialisers bind nothing; a name is added once.
  kotlinBindDeclared(testutil::FirstOfKind(p.root, "variable_declaration"), p.source, scope);
  // The match is exact in order and count, so a second "a" or a stray "t" would fail it.
  EXPECT_THAT(scope.vars, ElementsAre("a", "c", "d", "e"));
  EXPECT_TRUE(scope.has("d"));
  EXPECT_FALSE(scope.has("f"));
}

// Either the return type or the body is enough: List<User> is not reactive until its body calls
// collect(sink). A type name must match whole, with or without type arguments, so Flow and
// Flow<User> count but FlowCollector<X> and Singleton do not. In the body, collect with a
// parenthesis counts and collect with a trailing lambda does not.
TEST(KotlinLoops, ReactiveContexts) {
  const struct {
    const char* returnType;
    const char* body;
    bool reactive;
  } cases[] = {
      {"Flow<User>", "", true},
      {"Single<Order>", "", true},
      {"Observable<X>", "", true},
      {"Maybe<X>", "", true},
      {"Flowable<X>", "", true},
      {"Completable", "", true},
      {"Single", "", true},
      {"Flow", "", true},
      {"Maybe", "", true},
      // Completable is a bare prefix: whatever follows it counts.
      {"CompletableFuture<X>", "", true},
      {"FlowCollector<X>", "", false},
      {"Singleton", "", false},
      {"List<User>", "", false},
      {"", "", false},
      {"List<User>", "{ users.collect(sink) }", true},
      {"", "{ api.load().subscribeOn(io) }", true},
      {"", "{ source.stateIn(scope) }", true},
      {"", "{ flow.collect { show(it) } }", false},
      {"", "{ users.map { it.name } }", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detectReactiveContext(c.returnType, c.body), c.reactive) << c.returnType << " " << c.body;
  }
}

// The type is returned as written, nullable mark included, and is empty when none is declared, as
// for "fun f() = 1". Parameter types, the receiver Foo and the where clause must not be mistaken
// for it.
TEST(KotlinLoops, DeclaredReturnTypes) {
  const testutil::ParsedKotlin p = testutil::ParseKotlin(
      "fun a(): Flow<User> = flow\n"
      "fun b() {}\n"
      "fun <T> c(x: T): List<T> where T : Any { return x }\n"
      "fun Foo.d(): Int = 1\n"
      "suspend fun e(): Single<Int>? = null\n"
      "fun f() = 1\n");
  const std::vector<TSNode> fns = testutil::AllOfKind(p.root, "function_declaration");
  ASSERT_EQ(fns.size(), 6u);
  // Paired with the functions by position, so a function added to the source needs its entry at
  // the same place here and a new count above.
  const char* want[] = {"Flow<User>", "", "List<T>", "Int", "Single<Int>?", ""};
  for (size_t i = 0; i < fns.size(); ++i) EXPECT_EQ(kotlinReturnType(fns[i], p.source), want[i]) << i;
}

}  // namespace
}  // namespace tarvo::kotlinextractor
