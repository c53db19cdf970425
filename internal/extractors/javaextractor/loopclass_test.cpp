// Loop classes from syntax alone, on parsed snippets: which loops scale
// with data, which repeat without scaling and which constants bound; and
// the small readers of conditions, iterables, calls and declarations.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/extractors/javaextractor/testutil.h"
#include "internal/extractors/javaextractor/walker.h"

namespace tarvo::javaextractor {
namespace {

using testutil::FirstOfKind;
using testutil::ParseJava;
using testutil::ParsedJava;

// Turns the class into a word so that a failed row prints "scales" or "constant" instead of a bare
// enum value. The switch has no default, which lets a compiler warn about an enumerator left
// without a name.
const char* loopclassName(javaLoopClass c) {
  switch (c) {
    case javaLoopClass::loopScales: return "scales";
    case javaLoopClass::loopConstant: return "constant";
    case javaLoopClass::loopRepeats: return "repeats";
  }
  return "?";
}

// Each row goes through the whole classifier, so the helpers are tested here in combination and
// alone in the tests below. For "int i = first; i < 10" the condition is constant but the start is
// not, and since both are needed the loop scales.
TEST(JavaLoopClass, SyntacticClassOfEachLoopShape) {
  const struct {
    const char* loop;
    javaLoopClass want;
  } cases[] = {
      // Counted loops: constant only with a constant comparison and start.
      {"for (int i = 0; i < 10; i++) {}", javaLoopClass::loopConstant},
      {"for (int i = 0; i < MAX_RETRIES; i++) {}", javaLoopClass::loopConstant},
      {"for (int i = START; i <= 10; i++) {}", javaLoopClass::loopConstant},
      {"for (int i = Limits.FIRST; i < Limits.LAST; i++) {}", javaLoopClass::loopConstant},
      {"for (i = 0; i != 0x10; i++) {}", javaLoopClass::loopConstant},
      {"for (int i = 10; i >= 0b1; i--) {}", javaLoopClass::loopConstant},
      {"for (int i = 0; i < n; i++) {}", javaLoopClass::loopScales},
      {"for (int i = 0; i < list.size(); i++) {}", javaLoopClass::loopScales},
      {"for (int i = first; i < 10; i++) {}", javaLoopClass::loopScales},
      {"for (int i = 0, j = 0; i < 10; i++) {}", javaLoopClass::loopScales},
      {"for (; i < 10; i++) {}", javaLoopClass::loopScales},
      // "==" is no comparison here, and a compound condition never constant.
      {"for (int i = 0; i == 10; i++) {}", javaLoopClass::loopScales},
      {"for (int i = 0; i < 10 && ok; i++) {}", javaLoopClass::loopScales},
      {"for (;;) {}", javaLoopClass::loopRepeats},
      {"for (int i = 0; ; i++) {}", javaLoopClass::loopRepeats},
      // Enhanced for: constant over constant iterables only.
      {"for (String s : List.of(a, b)) {}", javaLoopClass::loopConstant},
      {"for (String s : Set.of(a)) {}", javaLoopClass::loopConstant},
      {"for (String s : Arrays.asList(a, b)) {}", javaLoopClass::loopConstant},
      {"for (Status s : Status.values()) {}", javaLoopClass::loopConstant},
      {"for (int v : new int[] {1, 2}) {}", javaLoopClass::loopConstant},
      {"for (String s : DEFAULT_ITEMS) {}", javaLoopClass::loopConstant},
      {"for (String s : Defaults.DEFAULT_ITEMS) {}", javaLoopClass::loopConstant},
      {"for (String s : items) {}", javaLoopClass::loopScales},
      {"for (String s : this.items) {}", javaLoopClass::loopScales},
      {"for (String s : java.util.List.of(a)) {}", javaLoopClass::loopScales},
      {"for (String s : ImmutableList.of(a)) {}", javaLoopClass::loopScales},
      {"for (Status s : STATUS.values()) {}", javaLoopClass::loopScales},
      {"for (Status s : Status.values(x)) {}", javaLoopClass::loopScales},
      {"for (int v : new int[n]) {}", javaLoopClass::loopScales},
      // While and do: only a literal true repeats.
      {"while (true) {}", javaLoopClass::loopRepeats},
      {"while ( true ) {}", javaLoopClass::loopRepeats},
      {"do {} while (true);", javaLoopClass::loopRepeats},
      {"while ((true)) {}", javaLoopClass::loopScales},
      {"while (running) {}", javaLoopClass::loopScales},
      {"do {} while (it.hasNext());", javaLoopClass::loopScales},
  };
  for (const auto& c : cases) {
    const ParsedJava parsed = testutil::ParseInMethod(c.loop);
    const TSNode loop = testutil::FirstLoop(parsed);
    // A null node would fall through to the classifier's last return, loopScales, so without this
    // stop a snippet in which no loop was found would pass every row that expects that class.
    ASSERT_FALSE(ts_node_is_null(loop)) << c.loop;
    // The nodes hold byte offsets into parsed.source, so that text must be passed and not c.loop.
    EXPECT_STREQ(loopclassName(javaSyntacticLoopClass(loop, parsed.source)), loopclassName(c.want)) << c.loop;
  }
  // Any other node is taken to scale.
  const ParsedJava other = testutil::ParseInMethod("x = 1;");
  EXPECT_EQ(javaSyntacticLoopClass(FirstOfKind(other, "expression_statement"), other.source),
            javaLoopClass::loopScales);
}

// The two predicates nest: whatever scales also repeats, while an endless loop repeats without
// scaling. A constant loop is neither, so code that asks only whether a loop repeats leaves
// constant loops out.
TEST(JavaLoopClass, ClassPredicates) {
  EXPECT_TRUE(scales(javaLoopClass::loopScales));
  EXPECT_FALSE(scales(javaLoopClass::loopRepeats));
  EXPECT_FALSE(scales(javaLoopClass::loopConstant));
  EXPECT_TRUE(repeats(javaLoopClass::loopScales));
  EXPECT_TRUE(repeats(javaLoopClass::loopRepeats));
  EXPECT_FALSE(repeats(javaLoopClass::loopConstant));
}

// A row is true only when a comparison token and a constant operand meet in the same expression.
// "i + 10" has the constant without the comparison, "i < n" the comparison without the constant.
// "i < Max" fails because mixed case is not screaming snake, and "(i < 10)" because the outer node
// is the parenthesised one, which is not unwrapped.
TEST(JavaLoopClass, ConstantConditionNeedsABinaryComparisonWithAConstant) {
  const struct {
    const char* condition;
    bool want;
  } cases[] = {
      {"i < 10", true},        {"10 > i", true},          {"i <= MAX", true},     {"i >= Cfg.MIN_SIZE", true},
      {"i != 07", true},       {"i < n", false},          {"i == 10", false},     {"i < 10 && j < 10", false},
      {"i < Max", false},      {"i < cfg.max", false},    {"i + 10", false},      {"!done", false},
      {"(i < 10)", false},
  };
  for (const auto& c : cases) {
    // As the initialiser of a declaration, the condition can be fetched through the value field as
    // exactly the node under test, with no loop around it.
    const ParsedJava parsed = testutil::ParseInMethod("boolean b = " + std::string(c.condition) + ";");
    const TSNode decl = FirstOfKind(parsed, "variable_declarator");
    const TSNode value = javaField(decl, javaF().value);
    EXPECT_EQ(javaConstantForCondition(value, parsed.source), c.want) << c.condition;
  }
  // A null node, which a missing field yields, must give false and not fail.
  EXPECT_FALSE(javaConstantForCondition(TSNode{}, ""));
}

// Covers both forms of initialiser: "i = LIMIT" is an assignment, whose right side is read, and
// "int i = 0" a declaration, whose declarator's value is read. "int i = 0, j = 0" is false
// although both values are constant, since a second declarator after one with a value rules the
// loop out. A call such as f() is no constant operand.
TEST(JavaLoopClass, ConstantStartReadsTheFirstInitialiser) {
  const struct {
    const char* loop;
    bool want;
  } cases[] = {
      {"for (int i = 0; i < 10; i++) {}", true},
      {"for (i = LIMIT; i < 10; i++) {}", true},
      {"for (int i = Cfg.START; i < 10; i++) {}", true},
      {"for (int i = start; i < 10; i++) {}", false},
      {"for (int i = f(); i < 10; i++) {}", false},
      {"for (int i = 0, j = 0; i < 10; i++) {}", false},
      {"for (; i < 10; i++) {}", false},
  };
  for (const auto& c : cases) {
    const ParsedJava parsed = testutil::ParseInMethod(c.loop);
    EXPECT_EQ(javaForStartsAtConstant(testutil::FirstLoop(parsed), parsed.source), c.want) << c.loop;
  }
}

// The condition field of a while loop includes its parentheses, so the text here is "(  true  )".
// Removing them leaves "  true  ", which is why the function trims a second time before comparing.
TEST(JavaLoopClass, TrueConditionIgnoresOneLayerOfParentheses) {
  EXPECT_FALSE(javaIsTrueCondition(TSNode{}, ""));
  const ParsedJava parsed = testutil::ParseInMethod("while (  true  ) {}");
  EXPECT_TRUE(javaIsTrueCondition(javaField(testutil::FirstLoop(parsed), javaF().condition), parsed.source));
}

// A name needs an ASCII capital first, no dot, and a lower-case letter somewhere. "S1x" passes on
// its last letter, "_Status" fails on its first character, and "Status.Kind" fails on the dot
// although both parts look like types.
TEST(JavaLoopClass, TypeLikeNames) {
  const struct {
    const char* name;
    bool want;
  } cases[] = {
      {"Status", true}, {"HTTPStatus", true}, {"S1x", true},     {"STATUS", false}, {"URL", false},
      {"status", false}, {"a.Status", false}, {"Status.Kind", false}, {"", false}, {"_Status", false},
  };
  for (const auto& c : cases) EXPECT_EQ(javaTypeName(c.name), c.want) << c.name;
}

// Two conditions have to hold: a listed operation name and a lambda among the arguments. submit
// has the lambda but not the name, and forEach(handler) the name but not the lambda. The bare
// forEach row shows that no receiver is needed.
TEST(JavaLoopClass, StreamLambdaIsTheFirstLambdaArgumentOfAStreamOperation) {
  const struct {
    const char* call;
    bool lambda;
  } cases[] = {
      {"items.forEach(x -> f(x));", true},
      {"items.stream().map((a) -> a.id());", true},
      {"items.removeIf(x -> x == null);", true},
      {"items.reduce(0, (a, b) -> a + b);", true},
      {"items.forEach(this::handle);", false},
      {"items.forEach(handler);", false},
      {"items.submit(() -> run());", false},
      {"forEach(x -> f(x));", true},
  };
  for (const auto& c : cases) {
    const ParsedJava parsed = testutil::ParseInMethod(c.call);
    // In "items.stream().map(...)" the map call encloses the stream call, so pre-order reaches map
    // first, and that is the call holding the lambda.
    const TSNode call = FirstOfKind(parsed, "method_invocation");
    EXPECT_EQ(!ts_node_is_null(javaStreamLambda(call, parsed.source)), c.lambda) << c.call;
  }
  // With two lambdas a null check could not tell which one came back, so the text of the node is
  // compared.
  const ParsedJava two = testutil::ParseInMethod("items.reduce(x -> x, y -> y);");
  const TSNode lambda = javaStreamLambda(FirstOfKind(two, "method_invocation"), two.source);
  EXPECT_EQ(javaText(lambda, two.source), "x -> x");
}

// ITEMS is bounded by its spelling alone and List.of(a, b) by its elements being written out. The
// bare forEach has no object field, so the iterable check gets a null node and returns false.
TEST(JavaLoopClass, StreamReceiverBoundedByAConstantIterable) {
  const struct {
    const char* call;
    bool want;
  } cases[] = {
      {"List.of(a, b).forEach(x -> f(x));", true},
      {"ITEMS.forEach(x -> f(x));", true},
      {"items.forEach(x -> f(x));", false},
      {"forEach(x -> f(x));", false},
  };
  for (const auto& c : cases) {
    const ParsedJava parsed = testutil::ParseInMethod(c.call);
    // The outermost invocation is the first in pre-order.
    EXPECT_EQ(javaStreamReceiverBounded(FirstOfKind(parsed, "method_invocation"), parsed.source), c.want) << c.call;
  }
}

// In "f(a && b) + 1" the outer node's own operator is "+", and the "&&" belongs to a node inside
// the argument list, so the answer is false. A walk that visits every node can therefore count
// each operator once, at its own node.
TEST(JavaLoopClass, BooleanOperatorsAreDirectChildrenOnly) {
  const struct {
    const char* expr;
    bool want;
  } cases[] = {
      {"a && b", true}, {"a || b", true}, {"a & b", false}, {"a == b", false}, {"f(a && b) + 1", false},
  };
  for (const auto& c : cases) {
    // Placing the expression on the right of an assignment makes its top node available through
    // the right field.
    const ParsedJava parsed = testutil::ParseInMethod("x = " + std::string(c.expr) + ";");
    const TSNode assignment = FirstOfKind(parsed, "assignment_expression");
    EXPECT_EQ(javaBooleanOp(javaField(assignment, javaF().right)), c.want) << c.expr;
  }
}

// Arguments are counted at the top level of the call: o.f(a, g(b, c), 3) has three, as g and its
// own two arguments make up one.
TEST(JavaLoopClass, ArgumentAndParameterCounts) {
  const struct {
    const char* call;
    int want;
  } calls[] = {{"f();", 0}, {"f(a);", 1}, {"o.f(a, g(b, c), 3);", 3}};
  for (const auto& c : calls) {
    const ParsedJava parsed = testutil::ParseInMethod(c.call);
    EXPECT_EQ(javaArgCount(FirstOfKind(parsed, "method_invocation")), c.want) << c.call;
  }
  // A null call counts as having no arguments.
  EXPECT_EQ(javaArgCount(TSNode{}), 0);

  const struct {
    const char* member;
    int want;
  } decls[] = {
      {"void m() {}", 0},
      {"void m(int a, String b) {}", 2},
      {"void m(int a, String... rest) {}", 2},
      {"T(int a) {}", 1},
  };
  for (const auto& d : decls) {
    const ParsedJava parsed = ParseJava("class T { " + std::string(d.member) + " }");
    // "T(int a) {}" has no return type and parses as a constructor, so that row finds no method
    // and needs the second lookup.
    TSNode decl = FirstOfKind(parsed, "method_declaration");
    if (ts_node_is_null(decl)) decl = FirstOfKind(parsed, "constructor_declaration");
    // Stops a row whose member did not parse, since the row expecting 0 could otherwise pass with
    // no declaration read.
    ASSERT_FALSE(ts_node_is_null(decl)) << d.member;
    EXPECT_EQ(javaParamCount(decl), d.want) << d.member;
  }
}

}  // namespace
}  // namespace tarvo::javaextractor
