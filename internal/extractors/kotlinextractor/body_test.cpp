// The body walk through the per-file step: decisions, loops of each class
// and the calls they hold, collection-operation lambdas and reactive
// contexts, plain lambdas that start their own count, the names left out
// of loop lists, own-method and this-calls, self-recursion, super, and the
// instantiations and member names every body records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/kotlinextractor/testutil.h"
#include "internal/extractors/kotlinextractor/walker.h"
#include "internal/facts/testing.h"

namespace tarvo::kotlinextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::Find;
using testutil::Flag;
using testutil::Int;
using testutil::Ints;
using testutil::Strings;
using testutil::Targets;

kotlinFileFacts bodyExtract(std::string_view src) { return testutil::FileFacts(src, "src/A.kt"); }

const facts::Fact& bodySymbol(const kotlinFileFacts& r, std::string_view name) {
  return facts::testing::ExpectFact(r.facts, "symbol", name);
}

// The statements as the body of fun m in src/A.kt.
std::string bodyInM(std::string_view statements) {
  return "fun m(xs: List<Int>, orders: List<Order>, items: List<Item>, n: Int) {\n" + std::string(statements) +
         "\n}\n";
}

struct bodyMetricCase {
  const char* body;
  int64_t cyclomatic;
  int64_t loopCount;     // -1: absent
  int64_t loopDepth;     // -1: absent
  int64_t scalingDepth;  // -1: absent
  std::vector<std::string> inLoop;
  std::vector<std::string> inScaling;
  std::vector<int64_t> depths;
};

void bodyExpectMetrics(const bodyMetricCase& c, const facts::Fact& m) {
  EXPECT_EQ(Int(m, "cyclomatic"), c.cyclomatic);
  EXPECT_EQ(Int(m, "loop_count"), c.loopCount);
  EXPECT_EQ(Int(m, "loop_depth"), c.loopDepth);
  EXPECT_EQ(Int(m, "scaling_loop_depth"), c.scalingDepth);
  EXPECT_EQ(Strings(m, "calls_in_loop"), c.inLoop);
  EXPECT_EQ(Strings(m, "calls_in_scaling_loop"), c.inScaling);
  EXPECT_EQ(Ints(m, "calls_in_scaling_loop_depth"), c.depths);
}

TEST(KotlinBody, MetricsOfDecisionsAndLoops) {
  const bodyMetricCase cases[] = {
      // The loop, the if and the && are decisions.
      {"for (x in xs) { if (x > 0 && x < 9) g(x) }", 4, 1, 1, 1, {"src.g"}, {"src.g"}, {1}},
      // A constant-bounded loop lists its calls in loops only.
      {"for (i in 0 until 10) { g() }", 2, 1, 1, 0, {"src.g"}, {}, {}},
      {"for (i in 10 downTo 0 step 2) { repo.save(i) }", 2, 1, 1, 0, {"repo.save"}, {}, {}},
      {"for (i in 0 until n) { g() }", 2, 1, 1, 1, {"src.g"}, {"src.g"}, {1}},
      // Endless loops repeat: listed as scaling, at depth 0.
      {"while (true) { queue.take() }", 2, 1, 1, 0, {"queue.take"}, {"queue.take"}, {0}},
      {"do { queue.take() } while (true)", 2, 1, 1, 0, {"queue.take"}, {"queue.take"}, {0}},
      {"while (running) { svc.poll() }", 2, 1, 1, 1, {"svc.poll"}, {"svc.poll"}, {1}},
      {"do { svc.poll() } while (more())", 2, 1, 1, 1, {"svc.poll", "src.more"}, {"svc.poll", "src.more"}, {1, 1}},
      // The iterated expression is outside the loop.
      {"for (o in repo.findAll()) { a.b(o) }", 2, 1, 1, 1, {"a.b"}, {"a.b"}, {1}},
      // Nested loops: over an element's part it repeats, over another
      // collection it scales.
      {"for (o in orders) { for (l in o.lines) { tax.charge(l) } }", 3, 2, 2, 1, {"tax.charge"}, {"tax.charge"},
       {1}},
      {"for (o in orders) { for (i in items) { tax.charge(i) } }", 3, 2, 2, 2, {"tax.charge"}, {"tax.charge"}, {2}},
      {"for (i in 0 until 3) { for (o in orders) { a.b() } }", 3, 2, 2, 1, {"a.b"}, {"a.b"}, {1}},
      {"for (o in orders) { for (i in 1..3) { a.b() } }", 3, 2, 2, 1, {"a.b"}, {"a.b"}, {1}},
      {"for (d in DAYS) { for (i in 0 until 3) { a.b() } }", 3, 2, 2, 0, {"a.b"}, {}, {}},
      // A call keeps the deepest scaling depth it was seen at.
      {"for (o in orders) { a.b()\n for (i in items) { a.b() } }", 3, 2, 2, 2, {"a.b"}, {"a.b"}, {2}},
      // An alias of an element is an element; another value is not.
      {"for (o in orders) { val lines = o.lines\n for (l in lines) { tax.charge(l) } }", 3, 2, 2, 1, {"tax.charge"},
       {"tax.charge"}, {1}},
      {"for (o in orders) { val lines = repo.lines()\n for (l in lines) { tax.charge(l) } }", 3, 2, 2, 2,
       {"repo.lines", "tax.charge"}, {"repo.lines", "tax.charge"}, {1, 2}},
      // Collection operations with a trailing lambda are loops.
      {"items.forEach { save(it) }", 2, 1, 1, 1, {"src.save"}, {"src.save"}, {1}},
      {"listOf(1, 2).forEach { a.b(it) }", 2, 1, 1, 0, {"a.b"}, {}, {}},
      {"orders.forEach { it.lines.forEach { tax.charge(it) } }", 3, 2, 2, 1, {"it.lines.forEach", "tax.charge"},
       {"it.lines.forEach", "tax.charge"}, {1, 1}},
      {"orders.forEach { o -> o.lines.forEach { l -> tax.charge(l) } }", 3, 2, 2, 1,
       {"o.lines.forEach", "tax.charge"}, {"o.lines.forEach", "tax.charge"}, {1, 1}},
      {"orders.forEach { o -> items.forEach { tax.charge(o, it) } }", 3, 2, 2, 2, {"items.forEach", "tax.charge"},
       {"items.forEach", "tax.charge"}, {1, 2}},
      {"for (o in orders) { o.lines.forEach { tax.charge(it) } }", 3, 2, 2, 1, {"o.lines.forEach", "tax.charge"},
       {"o.lines.forEach", "tax.charge"}, {1, 1}},
      // Arguments before the trailing lambda: the grammar nests the call in
      // a call that holds the lambda, and both read as one operation.
      {"items.fold(seed()) { acc, x -> acc + g(x) }", 2, 1, 1, 1, {"src.g"}, {"src.g"}, {1}},
      {"for (x in xs) { items.fold(0) { acc, y -> acc + g(y) } }", 3, 2, 2, 2, {"items.fold", "src.g"},
       {"items.fold", "src.g"}, {1, 2}},
      // An operation without a trailing lambda is no loop.
      {"items.forEach(::save)", 1, -1, -1, -1, {}, {}, {}},
      {"items.map({ g(it) })", 1, -1, -1, -1, {}, {}, {}},
      {"items.forEach(fun(x: Item) { g(x) })", 1, -1, -1, -1, {}, {}, {}},
      {"items.chunked { g(it) }", 1, -1, -1, -1, {}, {}, {}},
      // A plain lambda may run later: its calls are outside the loops
      // around it, and its own loops count from one again.
      {"for (x in xs) { run { g() } }", 2, 1, 1, 1, {}, {}, {}},
      {"for (x in xs) { button.setOnClick { g() } }", 2, 1, 1, 1, {"button.setOnClick"}, {"button.setOnClick"}, {1}},
      {"for (x in xs) { executor.submit { for (y in items) { a.b() } } }", 3, 2, 1, 1, {"executor.submit", "a.b"},
       {"executor.submit", "a.b"}, {1, 1}},
      {"for (o in orders) { run { for (l in o.lines) { a.b() } } }", 3, 2, 1, 1, {"a.b"}, {"a.b"}, {1}},
      {"with(items) { forEach { g(it) } }", 2, 1, 1, 1, {"src.g"}, {"src.g"}, {1}},
      // Decision points.
      {"when (n) { 1 -> a()\n 2 -> b()\n 3 -> c()\n else -> d() }", 5, -1, -1, -1, {}, {}, {}},
      {"val v = xs.firstOrNull() ?: 0", 2, -1, -1, -1, {}, {}, {}},
      {"if (n > 1 || n < -1 && n != 0) g() else if (n == 0) h()", 5, -1, -1, -1, {}, {}, {}},
      {"try { g() } catch (e: IllegalStateException) { h() } catch (e: Exception) { }", 3, -1, -1, -1, {}, {}, {}},
      {"val x = n + 1 * 2", 1, -1, -1, -1, {}, {}, {}},
  };
  for (const bodyMetricCase& c : cases) {
    SCOPED_TRACE(c.body);
    const kotlinFileFacts r = bodyExtract(bodyInM(c.body));
    bodyExpectMetrics(c, bodySymbol(r, "src.m"));
  }
}

TEST(KotlinBody, TheScalingListIsPresentAndEmptyBesideALoopList) {
  const kotlinFileFacts r = bodyExtract(bodyInM("for (i in 1..3) { g() }"));
  const facts::Fact& m = bodySymbol(r, "src.m");
  ASSERT_NE(m.Prop("calls_in_scaling_loop"), nullptr);
  ASSERT_NE(m.Prop("calls_in_scaling_loop_depth"), nullptr);
  EXPECT_THAT(Strings(m, "calls_in_scaling_loop"), IsEmpty());
  // Without loop calls, neither list is written.
  const kotlinFileFacts none = bodyExtract(bodyInM("for (i in 1..3) { }"));
  const facts::Fact& quiet = bodySymbol(none, "src.m");
  EXPECT_EQ(quiet.Prop("calls_in_loop"), nullptr);
  EXPECT_EQ(quiet.Prop("calls_in_scaling_loop"), nullptr);
  EXPECT_EQ(quiet.Prop("calls_in_scaling_loop_depth"), nullptr);
  EXPECT_EQ(Int(quiet, "scaling_loop_depth"), 0);
}

TEST(KotlinBody, ReactiveContextsTurnStreamOperatorsIntoOperators) {
  const struct {
    const char* src;
    int64_t loopCount;
  } cases[] = {
      {"fun m(xs: List<Int>): Flow<Int> = xs.map { g(it) }.asFlow()", -1},
      {"fun m(xs: List<Int>): Flow<Int> { xs.forEach { g(it) }\n return flow }", 1},
      {"fun m(xs: List<Int>): Single<Int> { xs.filter { ok(it) }\n xs.onEach { g(it) }\n return s }", -1},
      {"fun m(xs: List<Int>): Completable { xs.map { g(it) }\n return c }", -1},
      // A marker in the body is enough.
      {"fun m(xs: List<Int>) { xs.map { g(it) }.subscribeOn(io) }", -1},
      {"fun m(xs: List<Int>) { xs.map { g(it) } }", 1},
      // Operators outside the reactive table stay loops there too.
      {"fun m(xs: List<Int>): Flow<Int> { xs.sumOf { g(it) }\n return f }", 1},
  };
  for (const auto& c : cases) {
    const kotlinFileFacts r = bodyExtract(c.src);
    EXPECT_EQ(Int(bodySymbol(r, "src.m"), "loop_count"), c.loopCount) << c.src;
  }
}

TEST(KotlinBody, LoopListsLeaveOutTrivialMethodsAndBuiltins) {
  const kotlinFileFacts r = bodyExtract(bodyInM(
      "for (x in xs) {\n"
      "  x.toString(); name.trim(); list.add(x); map.keys; text.length\n"
      "  println(x); require(x > 0); User(x); Outer.Inner(x)\n"
      "  add(x)\n"
      "  repo.find(x)\n"
      "  save(x)\n"
      "  repo.find(x)\n"
      "}\n"));
  const facts::Fact& m = bodySymbol(r, "src.m");
  // Trivial names are left out only on a receiver: the bare add is the
  // directory's function.
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("src.add", "repo.find", "src.save"));
  EXPECT_THAT(Targets(m, "instantiates"), ElementsAre("User", "Inner"));
}

TEST(KotlinBody, UnqualifiedCallsResolveByTheInnermostClassTheImportsAndTheDirectory) {
  const kotlinFileFacts r = bodyExtract(
      "import org.lib.helper\n"
      "class Outer {\n"
      "  fun own() {}\n"
      "  fun m() { own(); helper(); println(); listOf(1); top(); companionFn() }\n"
      "  class Inner { fun n() { own() } }\n"
      "  companion object { fun companionFn() {} }\n"
      "}\n");
  EXPECT_THAT(Targets(bodySymbol(r, "src.Outer.m"), "calls"),
              ElementsAre("src.Outer.own", "src.top", "src.companionFn"));
  // The enclosing class's methods are not the inner class's.
  EXPECT_THAT(Targets(bodySymbol(r, "src.Outer.Inner.n"), "calls"), ElementsAre("src.own"));
}

TEST(KotlinBody, ThisCallsResolveOnlyToTheInnermostClassesMethods) {
  const kotlinFileFacts r = bodyExtract(
      "class C {\n"
      "  fun assist() {}\n"
      "  fun m(xs: List<Int>) {\n"
      "    this.assist()\n"
      "    this.other()\n"
      "    for (x in xs) { this.assist() }\n"
      "  }\n"
      "}\n");
  const facts::Fact& m = bodySymbol(r, "src.C.m");
  // The member names come from the navigation expressions.
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("src.C.assist", "assist", "other", "src.C.assist", "assist"));
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("src.C.assist"));
}

TEST(KotlinBody, NavigationAndCallableReferencesRecordMemberNames) {
  const kotlinFileFacts r = bodyExtract(bodyInM("repo.save(user)\nval n = user.name\nitems.map(::convert)\n"
                                                "items.map(Mapper::convert)"));
  EXPECT_THAT(Targets(bodySymbol(r, "src.m"), "calls"),
              ElementsAre("save", "name", "map", "convert", "map", "convert"));
}

TEST(KotlinBody, SelfRecursionByNameAndArity) {
  const struct {
    const char* src;
    const char* symbol;
    bool recursive;
  } cases[] = {
      {"fun fact(n: Int): Int = if (n < 2) 1 else n * fact(n - 1)", "src.fact", true},
      {"fun fact(n: Int): Int = fact(n = n - 1)", "src.fact", true},
      // A named argument the function does not have: another overload.
      {"fun fact(n: Int) { fact(n = 1, m = 2) }", "src.fact", false},
      {"fun fact(n: Int) { fact(m = 2) }", "src.fact", false},
      {"fun fact(n: Int) { fact(1, 2) }", "src.fact", false},
      {"fun fact(n: Int, m: Int = 0) { fact(1) }", "src.fact", false},
      {"fun tick() { tick() }", "src.tick", true},
      // A trailing lambda is not counted as an argument.
      {"fun each(f: () -> Unit) { each { } }", "src.each", false},
      {"class C { fun m(n: Int) { this.m(n - 1) } }", "src.C.m", true},
      {"class C { fun m(n: Int) { m(n - 1) } }", "src.C.m", true},
      {"class C { fun m(n: Int) { other.m(n - 1) } }", "src.C.m", false},
      // A call of super's method of the same name marks an override.
      {"class C : B() { override fun fact(n: Int): Int { super.fact(n)\n return fact(n) } }", "src.C.fact", false},
      {"class C : B() { override fun fact(n: Int): Int { super.other(n)\n return fact(n) } }", "src.C.fact", true},
  };
  for (const auto& c : cases) {
    const kotlinFileFacts r = bodyExtract(c.src);
    EXPECT_EQ(Flag(bodySymbol(r, c.symbol), "recursive_self"), c.recursive) << c.src;
  }
}

TEST(KotlinBody, NestedFunctionsMeasureThemselves) {
  const kotlinFileFacts r = bodyExtract(bodyInM(
      "for (x in xs) {\n"
      "  fun inner(y: Int) { if (y > 0) g(y) }\n"
      "  h()\n"
      "}\n"
      "if (n > 0) k()\n"));
  const facts::Fact& m = bodySymbol(r, "src.m");
  EXPECT_EQ(Int(m, "cyclomatic"), 3);
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("src.h"));
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("src.h", "src.k"));
  const facts::Fact& inner = bodySymbol(r, "src.inner");
  EXPECT_EQ(Int(inner, "cyclomatic"), 2);
  EXPECT_EQ(inner.Prop("loop_depth"), nullptr);
  EXPECT_EQ(inner.Prop("calls_in_loop"), nullptr);
  EXPECT_THAT(Targets(inner, "calls"), ElementsAre("src.g"));
}

TEST(KotlinBody, DeclarationsAmongAPlainLambdasStatementsArePlainCode) {
  const kotlinFileFacts r = bodyExtract(bodyInM(
      "run { fun local() { g() }\n class L }\n"
      "items.forEach { fun perItem() { h() } }\n"));
  EXPECT_EQ(Find(r.facts, "symbol", "src.local"), nullptr);
  EXPECT_EQ(Find(r.facts, "symbol", "src.L"), nullptr);
  EXPECT_THAT(Targets(bodySymbol(r, "src.m"), "calls"), ElementsAre("src.g", "forEach"));
  // A collection operation's lambda hands them to the declaration walk.
  EXPECT_THAT(Targets(bodySymbol(r, "src.perItem"), "calls"), ElementsAre("src.h"));
}

TEST(KotlinBody, ClassLevelCodeBelongsToTheClassWithoutMetrics) {
  const kotlinFileFacts r = bodyExtract(
      "class C {\n"
      "  init { load() }\n"
      "  constructor(x: Int) : this() { setup() }\n"
      "  val v get() = compute()\n"
      "  val w = items.map { convert(it) }\n"
      "}\n");
  const facts::Fact& c = bodySymbol(r, "src.C");
  EXPECT_THAT(Targets(c, "calls"), ElementsAre("src.load", "src.setup", "src.compute", "map", "src.convert"));
  EXPECT_EQ(c.Prop("cyclomatic"), nullptr);
  EXPECT_EQ(c.Prop("loop_count"), nullptr);
}

TEST(KotlinBody, DefaultValuesAreWalkedAfterTheBody) {
  const kotlinFileFacts r = bodyExtract("fun m(a: Int = first(), b: Int = second()) { body() }\n");
  EXPECT_THAT(Targets(bodySymbol(r, "src.m"), "calls"), ElementsAre("src.body", "src.first", "src.second"));
}

TEST(KotlinBody, EveryFunctionGetsACyclomaticValue) {
  const kotlinFileFacts r = bodyExtract("interface I { fun a()\n fun b(): Int }\nfun c() = 1\n");
  for (const char* name : {"src.I.a", "src.I.b", "src.c"}) EXPECT_EQ(Int(bodySymbol(r, name), "cyclomatic"), 1) << name;
}

}  // namespace
}  // namespace tarvo::kotlinextractor
