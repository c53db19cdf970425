// Extreme but legal input: lambdas, loops, functions, classes, operator
// chains, receiver chains and lookups nested deeper than a walk on the call
// stack could follow. Each level is an entry of the walk's own stack, and
// the facts and metrics still count every level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/kotlinextractor/testutil.h"
#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/extractors/tsutil/nesting.h"
#include "internal/facts/testing.h"

namespace tarvo::kotlinextractor {
namespace {

using ::testing::ElementsAre;
using testutil::Find;
using testutil::Int;
using testutil::Ints;
using testutil::Strings;
using testutil::Targets;
using tsutil::testing::Repeated;

kotlinFileFacts deepExtract(std::string_view src) { return testutil::FileFacts(src, "src/A.kt"); }

const facts::Fact& deepSymbol(const kotlinFileFacts& r, std::string_view name) {
  return facts::testing::ExpectFact(r.facts, "symbol", name);
}


TEST(KotlinDeep, FiftyThousandNestedLambdas) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  constexpr int kDepth = 50000;
  // Plain lambdas: deferred code, no loops, the innermost call still found.
  const kotlinFileFacts plain = deepExtract("fun m() {\n" + Repeated("run { ", kDepth) + "inner()" +
                                            Repeated(" }", kDepth) + "\n}\nfun after() { tail() }\n");
  const facts::Fact& m = deepSymbol(plain, "src.m");
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("src.inner"));
  EXPECT_EQ(Int(m, "cyclomatic"), 1);
  EXPECT_EQ(m.Prop("loop_count"), nullptr);
  EXPECT_THAT(Targets(deepSymbol(plain, "src.after"), "calls"), ElementsAre("src.tail"));

  // Collection lambdas: each level is a loop inside the one around it.
  // Each receiver is looked for in every scope around it, so this depth
  // is kept smaller.
  constexpr int kLoopDepth = 20000;
  const kotlinFileFacts loops = deepExtract("fun m(xs: List<Int>) {\n" + Repeated("xs.forEach { ", kLoopDepth) +
                                            "inner()" + Repeated(" }", kLoopDepth) + "\n}\n");
  const facts::Fact& l = deepSymbol(loops, "src.m");
  EXPECT_EQ(Int(l, "loop_count"), kLoopDepth);
  EXPECT_EQ(Int(l, "loop_depth"), kLoopDepth);
  EXPECT_EQ(Int(l, "scaling_loop_depth"), kLoopDepth);
  EXPECT_EQ(Int(l, "cyclomatic"), kLoopDepth + 1);
  EXPECT_THAT(Strings(l, "calls_in_loop"), ElementsAre("xs.forEach", "src.inner"));
  EXPECT_THAT(Ints(l, "calls_in_scaling_loop_depth"), ElementsAre(kLoopDepth - 1, kLoopDepth));
}

TEST(KotlinDeep, ALongConcatenation) {
  // A left-deep chain of 200,000 terms with an own call at its deepest point
  // and one at its top, in a function and in a top-level property.
  const std::string terms = "audit()" + Repeated(" + \"a\"", 200000) + " + top()";
  const kotlinFileFacts r = deepExtract("fun m() { val s = " + terms + " }\nval all = " + terms +
                                        "\nfun after() {}\n");
  EXPECT_THAT(Targets(deepSymbol(r, "src.m"), "calls"), ElementsAre("src.audit", "src.top"));
  EXPECT_EQ(Int(deepSymbol(r, "src.m"), "cyclomatic"), 1);
  EXPECT_THAT(Targets(deepSymbol(r, "src.all"), "calls"), ElementsAre("src.audit", "src.top"));
  EXPECT_NE(Find(r.facts, "symbol", "src.after"), nullptr);

  // Every operator of a long condition is a decision.
  const kotlinFileFacts cond = deepExtract("fun m(x: Boolean) { val b = x" + Repeated(" && x", 100000) +
                                           " ?: x }\n");
  EXPECT_EQ(Int(deepSymbol(cond, "src.m"), "cyclomatic"), 100002);
}

TEST(KotlinDeep, NestedLoopsFunctionsAndClasses) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  constexpr int kLoops = 20000;
  const kotlinFileFacts loops = deepExtract("fun m(xs: List<Int>) {\n" + Repeated("for (x in xs) { ", kLoops) +
                                            "a.b()" + Repeated(" }", kLoops) + "\n}\n");
  const facts::Fact& m = deepSymbol(loops, "src.m");
  EXPECT_EQ(Int(m, "loop_depth"), kLoops);
  EXPECT_EQ(Int(m, "scaling_loop_depth"), kLoops);
  EXPECT_THAT(Ints(m, "calls_in_scaling_loop_depth"), ElementsAre(kLoops));

  // Local functions are named after the classes around them alone: each
  // level is its own function with its own metrics. Each function's body
  // text is searched for reactive markers, the nested ones included, so
  // this depth is kept smaller.
  constexpr int kFunctions = 3000;
  const kotlinFileFacts fns = deepExtract(Repeated("fun f(n: Int) { if (n > 0) g()\n", kFunctions) +
                                          Repeated(" }", kFunctions) + "\n");
  size_t count = 0;
  for (const facts::Fact& f : fns.facts) {
    if (f.kind != "symbol") continue;
    ++count;
    EXPECT_EQ(f.name, "src.f");
    EXPECT_EQ(Int(f, "cyclomatic"), 2);
  }
  EXPECT_EQ(count, static_cast<size_t>(kFunctions));

  constexpr int kClasses = 2000;
  const kotlinFileFacts classes =
      deepExtract(Repeated("class C { ", kClasses) + "fun f() { this.f() }" + Repeated(" }", kClasses) + "\n");
  std::string inner = "src";
  for (int i = 0; i < kClasses; ++i) inner += ".C";
  const facts::Fact& f = deepSymbol(classes, inner + ".f");
  EXPECT_EQ(f.PropString("receiver"), "C");
  EXPECT_THAT(Targets(f, "calls"), ElementsAre(inner + ".f", "f"));
}

TEST(KotlinDeep, DeepReceiverChainsAndLookupsForElementReach) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  constexpr int kDepth = 50000;
  const auto inner = [](const std::string& iterable) {
    return deepExtract("fun m(orders: List<Order>) {\n for (o in orders) { for (l in " + iterable +
                       ") { a.b() } }\n}\n");
  };
  // A long navigation chain from the element repeats without scaling.
  const kotlinFileFacts nav = inner("o" + Repeated(".x", kDepth));
  EXPECT_EQ(Int(deepSymbol(nav, "src.m"), "scaling_loop_depth"), 1);
  // So does a lookup keyed by the element, nested many times.
  const kotlinFileFacts lookups = inner(Repeated("cache.get(", kDepth) + "o.id" + Repeated(")", kDepth));
  EXPECT_EQ(Int(deepSymbol(lookups, "src.m"), "scaling_loop_depth"), 1);
  // A chain that starts elsewhere scales.
  const kotlinFileFacts other = inner("p" + Repeated(".x", kDepth));
  EXPECT_EQ(Int(deepSymbol(other, "src.m"), "scaling_loop_depth"), 2);
  const kotlinFileFacts elvis = inner(Repeated("(", kDepth) + "o.x" + Repeated(" ?: y)", kDepth));
  EXPECT_EQ(Int(deepSymbol(elvis, "src.m"), "scaling_loop_depth"), 1);

  // A long chain of order-preserving views over a constant is constant.
  const kotlinFileFacts views = deepExtract("fun m() {\n for (d in DAYS" + Repeated(".sorted()", kDepth) +
                                            ") { a.b() }\n}\n");
  const facts::Fact& v = deepSymbol(views, "src.m");
  EXPECT_EQ(Int(v, "scaling_loop_depth"), 0);
  EXPECT_THAT(Strings(v, "calls_in_scaling_loop"), ElementsAre());
  const kotlinFileFacts steps = deepExtract("fun m() {\n for (i in 0 until 10" + Repeated(" step 2", kDepth) +
                                            ") { a.b() }\n}\n");
  EXPECT_EQ(Int(deepSymbol(steps, "src.m"), "scaling_loop_depth"), 0);
}

TEST(KotlinDeep, DeepParenthesesAndTheFirstIdentifierBelowThem) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  constexpr int kDepth = 50000;
  // A deeply parenthesised initialiser: the first identifier is the
  // declared name, whatever lies below.
  const kotlinFileFacts r = deepExtract("val deep = " + Repeated("(", kDepth) + "seed()" + Repeated(")", kDepth) +
                                        "\n");
  EXPECT_THAT(Targets(deepSymbol(r, "src.deep"), "calls"), ElementsAre("src.seed"));
  const testutil::ParsedKotlin p = testutil::ParseKotlin(Repeated("(", kDepth) + "leaf" + Repeated(")", kDepth));
  EXPECT_EQ(kotlinText(findFirstIdentifier(p.root), p.source), "leaf");
}

}  // namespace
}  // namespace tarvo::kotlinextractor
