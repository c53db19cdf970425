// The body walk: calls, accesses and instantiations with their targets,
// receivers typed from the parameters in scope, and the metrics of a
// function: decisions, loops and whether they scale, the calls made in
// loops, self-recursion and direct IO.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/scalaextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testutil::Flag;
using testutil::Int;
using testutil::Strings;
using testutil::Targets;

fileWalk bodyWalk(std::string_view src) { return testutil::WalkFacts(src, "src/A.scala"); }

const facts::Fact& bodySymbol(const fileWalk& r, std::string_view name) {
  return testutil::ExpectFact(r.facts, "symbol", name);
}

bool bodyHas(const facts::Fact& f, std::string_view key) { return f.Prop(key) != nullptr; }

// The method m of object O whose body is the given lines, indented under it
// (the grammar reads a lambda's lines by their indentation).
fileWalk bodyOfMethod(std::string_view params, std::string_view body) {
  std::string src = "object O {\n  def m(" + std::string(params) + ") = {\n";
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    src += "    ";
    src += body.substr(start, end - start);
    src += '\n';
    start = end + 1;
  }
  return bodyWalk(src + "  }\n}\n");
}

TEST(ScalaBody, AMapWithALambdaIsAScalingLoopOverTheTypedCallInside) {
  const fileWalk r = bodyWalk(
      "package com.acme.svc\n"
      "import com.acme.repo.Repo\n"
      "class Svc(repo: Repo) {\n"
      "  def run(): Unit = {\n"
      "    val ids = List(1, 2)\n"
      "    ids.map(id => repo.load(id))\n"
      "  }\n"
      "}\n");
  const facts::Fact& run = bodySymbol(r, "src.Svc.run");
  EXPECT_THAT(Targets(run, "calls"), ElementsAre("map", "com.acme.repo.Repo.load"));
  EXPECT_EQ(Int(run, "loop_count"), 1);
  EXPECT_EQ(Int(run, "loop_depth"), 1);
  EXPECT_EQ(Int(run, "scaling_loop_depth"), 1);
  EXPECT_THAT(Strings(run, "calls_in_loop"), ElementsAre("com.acme.repo.Repo.load"));
  EXPECT_THAT(Strings(run, "calls_in_scaling_loop"), ElementsAre("com.acme.repo.Repo.load"));
  EXPECT_EQ(Int(run, "cyclomatic"), 2);
  EXPECT_FALSE(bodyHas(run, "recursive_self"));
  EXPECT_FALSE(bodyHas(run, "io_direct"));
}

TEST(ScalaBody, WhichCallsAreLoopsAndWhichScale) {
  const struct {
    const char* body;
    int loops;         // loop_count; 0: no loop props at all
    int scalingDepth;  // scaling_loop_depth
  } cases[] = {
      {"xs.foreach { x => work(x) }", 1, 1},
      {"xs.filter(x => work(x))", 1, 1},
      {"xs.map { case (k, v) => work(k) }", 1, 1},
      {"xs.map({ case (k, v) => work(k) })", 1, 1},
      {"xs.map[Int] { x => work(x) }", 1, 1},
      {"xs.foldLeft(0)((acc, x) => acc + work(x))", 1, 1},
      // A receiver that yields at most one element does not scale.
      {"xs.headOption.foreach { x => work(x) }", 1, 0},
      {"xs.find(p).map(x => work(x))", 1, 0},
      {"Some(x).map(y => work(y))", 1, 0},
      {"opt.get.foreach { x => work(x) }", 1, 0},
      // Monadic operations loop without scaling.
      {"xs.flatMap(x => work(x))", 1, 0},
      {"xs.traverse(x => work(x))", 1, 0},
      // Scope operations and wrapper types are no loops, whatever the block.
      {"Future { work(x) }", 0, 0},
      {"blocking { work(x) }", 0, 0},
      {"opt.getOrElse { work(x) }", 0, 0},
      {"Try { work(x) }", 0, 0},
      {"lock.synchronized { work(x) }", 0, 0},
      // No block, no loop; nor a name outside the tables.
      {"xs.foreach(println)", 0, 0},
      {"xs.map(work)", 0, 0},
      {"retry { work(x) }", 0, 0},
      {"xs foreach { x => work(x) }", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const fileWalk r = bodyOfMethod("", c.body);
    const facts::Fact& m = bodySymbol(r, "src.O.m");
    if (c.loops == 0) {
      EXPECT_FALSE(bodyHas(m, "loop_count"));
      EXPECT_FALSE(bodyHas(m, "calls_in_scaling_loop"));
      EXPECT_EQ(Int(m, "cyclomatic"), 1);
      continue;
    }
    EXPECT_EQ(Int(m, "loop_count"), c.loops);
    EXPECT_EQ(Int(m, "loop_depth"), 1);
    EXPECT_EQ(Int(m, "scaling_loop_depth"), c.scalingDepth);
    EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("work"));
    if (c.scalingDepth > 0) {
      EXPECT_THAT(Strings(m, "calls_in_scaling_loop"), ElementsAre("work"));
    } else {
      ASSERT_TRUE(bodyHas(m, "calls_in_scaling_loop"));
      EXPECT_THAT(Strings(m, "calls_in_scaling_loop"), IsEmpty());
    }
  }
}

TEST(ScalaBody, ForComprehensions) {
  // With yield the loop does not scale; generators run outside the loop.
  const fileWalk yield = bodyOfMethod("", "for (x <- load(); y <- more(x) if keep(y)) yield emit(y)");
  const facts::Fact& y = bodySymbol(yield, "src.O.m");
  EXPECT_EQ(Int(y, "loop_count"), 1);
  EXPECT_EQ(Int(y, "scaling_loop_depth"), 0);
  EXPECT_THAT(Strings(y, "calls_in_loop"), ElementsAre("emit"));
  EXPECT_THAT(Strings(y, "calls_in_scaling_loop"), IsEmpty());
  EXPECT_THAT(Targets(y, "calls"), ElementsAre("load", "more", "keep", "emit"));
  // The for and its guard.
  EXPECT_EQ(Int(y, "cyclomatic"), 3);

  const fileWalk plain = bodyOfMethod("", "for { x <- load() } { emit(x); for (z <- x) inner(z) }");
  const facts::Fact& p = bodySymbol(plain, "src.O.m");
  EXPECT_EQ(Int(p, "loop_count"), 2);
  EXPECT_EQ(Int(p, "loop_depth"), 2);
  EXPECT_EQ(Int(p, "scaling_loop_depth"), 2);
  EXPECT_THAT(Strings(p, "calls_in_loop"), ElementsAre("emit", "inner"));
  EXPECT_THAT(Strings(p, "calls_in_scaling_loop"), ElementsAre("emit", "inner"));
}

TEST(ScalaBody, DecisionsAndWhileLoops) {
  const fileWalk r = bodyOfMethod("x: Int",
                                  "if (x > 0 && x < 9 || x == 42) a() else b()\n"
                                  "x match { case 1 if ok() => c(); case _ => d() }\n"
                                  "while (more()) { step() }\n"
                                  "do { again() } while (x > 0)\n"
                                  "val s = x + 1");
  const facts::Fact& m = bodySymbol(r, "src.O.m");
  // if, &&, ||, two cases, a guard, while, do-while.
  EXPECT_EQ(Int(m, "cyclomatic"), 9);
  EXPECT_EQ(Int(m, "loop_count"), 2);
  EXPECT_EQ(Int(m, "loop_depth"), 1);
  EXPECT_EQ(Int(m, "scaling_loop_depth"), 1);
  // The condition is inside the loop.
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("more", "step", "again"));
}

TEST(ScalaBody, LoopListsHoldEachTargetOnceAndOnlyCallsMadeInLoops) {
  const fileWalk r = bodyOfMethod("xs: List[Int]",
                                  "before()\n"
                                  "xs.foreach { x => f(x); f(x); g(x); xs.size; Option(x); m.getOrElse(x, 0) }\n"
                                  "for (x <- xs) yield f(x)\n"
                                  "after()");
  const facts::Fact& m = bodySymbol(r, "src.O.m");
  EXPECT_THAT(Targets(m, "calls"),
              ElementsAre("before", "List.foreach", "f", "g", "List.size", "Option", "getOrElse", "after"));
  // Accesses, wrapper calls and scope operations are no loop calls.
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("f", "g"));
  EXPECT_THAT(Strings(m, "calls_in_scaling_loop"), ElementsAre("f", "g"));
  EXPECT_EQ(Int(m, "loop_count"), 2);
}

TEST(ScalaBody, AMethodWithoutLoopsCarriesOnlyItsCyclomatic) {
  const fileWalk r = bodyWalk(
      "object O {\n"
      "  def plain(): Int = work()\n"
      "  def idle(n: Int): Unit = { var i = 0; while (i < n) { i += 1 } }\n"
      "}\n");
  const facts::Fact& plain = bodySymbol(r, "src.O.plain");
  EXPECT_EQ(Int(plain, "cyclomatic"), 1);
  for (const char* key : {"loop_count", "loop_depth", "scaling_loop_depth", "calls_in_loop", "calls_in_scaling_loop",
                          "recursive_self", "io_direct"}) {
    EXPECT_FALSE(bodyHas(plain, key)) << key;
  }
  const facts::Fact& idle = bodySymbol(r, "src.O.idle");
  EXPECT_EQ(Int(idle, "loop_count"), 1);
  EXPECT_FALSE(bodyHas(idle, "calls_in_loop"));
  ASSERT_TRUE(bodyHas(idle, "calls_in_scaling_loop"));
  EXPECT_THAT(Strings(idle, "calls_in_scaling_loop"), IsEmpty());
}

TEST(ScalaBody, LoopsOutsideFunctionsCountNowhere) {
  const fileWalk r = bodyWalk(
      "object Boot {\n"
      "  while (pending()) { drain() }\n"
      "  val all = xs.map(x => conv(x))\n"
      "  def later(): Int = 1\n"
      "}\n");
  const facts::Fact& boot = bodySymbol(r, "src.Boot");
  EXPECT_THAT(Targets(boot, "calls"), ElementsAre("pending", "drain"));
  EXPECT_FALSE(bodyHas(boot, "loop_count"));
  EXPECT_FALSE(bodyHas(boot, "cyclomatic"));
  EXPECT_FALSE(bodyHas(bodySymbol(r, "src.Boot.all"), "loop_count"));
  const facts::Fact& later = bodySymbol(r, "src.Boot.later");
  EXPECT_EQ(Int(later, "cyclomatic"), 1);
  EXPECT_FALSE(bodyHas(later, "loop_count"));
}

TEST(ScalaBody, NestedFunctionsKeepMetricsOfTheirOwn) {
  const fileWalk r = bodyOfMethod("xs: List[Int]",
                                  "xs.foreach { x =>\n"
                                  "  def helper(y: Int): Int = { if (y > 0) inner(y) else 0 }\n"
                                  "  outer(helper(x))\n"
                                  "}\n"
                                  "last()");
  const facts::Fact& m = bodySymbol(r, "src.O.m");
  EXPECT_EQ(Int(m, "cyclomatic"), 2);
  EXPECT_EQ(Int(m, "loop_count"), 1);
  // A local function is no member of the type: its calls keep the bare
  // name.
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("outer", "helper"));
  const facts::Fact& helper = bodySymbol(r, "src.O.helper");
  EXPECT_EQ(Int(helper, "cyclomatic"), 2);
  // The loop around it is the outer function's.
  EXPECT_FALSE(bodyHas(helper, "loop_count"));
  EXPECT_THAT(Targets(helper, "calls"), ElementsAre("inner"));
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("List.foreach", "outer", "helper", "last"));
}

TEST(ScalaBody, CapitalisedCallsInstantiateUnlessTheyAreWrappers) {
  const fileWalk r = bodyWalk(
      "import com.acme.model.Order\n"
      "object O {\n"
      "  def m() = {\n"
      "    Order(1)\n"
      "    Point(1, 2)\n"
      "    List[Int](3)\n"
      "    Some(4)\n"
      "    Right(5)\n"
      "    Factory.make(6)\n"
      "    new Widget(7)\n"
      "    new com.acme.ui.Panel\n"
      "    new Box[Order](seed()) { def extra = open() }\n"
      "    new Order with Audited\n"
      "  }\n"
      "}\n");
  const facts::Fact& m = bodySymbol(r, "src.O.m");
  EXPECT_THAT(Targets(m, "instantiates"),
              ElementsAre("com.acme.model.Order", "Point", "List", "Widget", "com.acme.ui.Panel", "Box"));
  // Wrapper types are calls to their bare names; an object's member is a
  // call on the object.
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("Some", "Right", "Factory.make", "seed"));
  // An anonymous class body's members are walked as declarations.
  EXPECT_THAT(Targets(bodySymbol(r, "src.O.extra"), "calls"), ElementsAre("open"));
}

TEST(ScalaBody, RecursionIsACallOfTheFunctionsOwnNameOnNoReceiverOrThis) {
  const struct {
    const char* body;
    bool recursive;
  } cases[] = {
      {"if (n > 0) loop(n - 1) else 0", true},
      {"this.loop(n - 1)", true},
      {"self.loop(n - 1)", true},
      {"other.loop(n - 1)", false},
      {"Other.loop(n - 1)", false},
      {"loops(n)", false},
      {"xs.map(x => loop(x))", true},
  };
  for (const auto& c : cases) {
    const fileWalk r = bodyWalk(std::string("class K {\n  def loop(n: Int): Int = ") + c.body + "\n}\n");
    const facts::Fact& loop = bodySymbol(r, "src.K.loop");
    EXPECT_EQ(Flag(loop, "recursive_self"), c.recursive) << c.body;
    EXPECT_EQ(bodyHas(loop, "recursive_self"), c.recursive) << c.body;
  }
}

TEST(ScalaBody, DirectIOFromItsMethodsAndItsReceivers) {
  const struct {
    const char* body;
    bool io;
  } cases[] = {
      {"db.run(q)", true},
      {"session.execute(q)", true},
      {"stmt.executeQuery(sql)", true},
      {"executeUpdate(sql)", true},
      {"Files.readAllLines(p)", true},
      {"db.run(q)(ec)", true},
      {"runner.run(q)", false},
      {"db.close()", false},
      {"db.run", false},
      {"self.db.run(q)", false},
      {"query(db)", false},
  };
  for (const auto& c : cases) {
    const fileWalk r = bodyOfMethod("", c.body);
    const facts::Fact& m = bodySymbol(r, "src.O.m");
    EXPECT_EQ(Flag(m, "io_direct"), c.io) << c.body;
    EXPECT_EQ(bodyHas(m, "io_direct"), c.io) << c.body;
  }
}

TEST(ScalaBody, ReceiversAreTypedFromTheParametersInScope) {
  const fileWalk r = bodyWalk(
      "import com.acme.repo.Repo\n"
      "import com.acme.util.Clock\n"
      "class Svc(repo: Repo, name: String, lazyRepo: => Repo, items: List[Repo]) {\n"
      "  def helper(): Int = 1\n"
      "  def run(repo: Cache, f: Int => Int): Unit = {\n"
      "    repo.get(1)\n"
      "    name.trim()\n"
      "    lazyRepo.load()\n"
      "    items.head()\n"
      "    f.apply(2)\n"
      "    Clock.now()\n"
      "    this.helper()\n"
      "    helper()\n"
      "    this.missing()\n"
      "    unknown.call()\n"
      "    repo.cached\n"
      "  }\n"
      "  def other(): Unit = repo.save(name.size)\n"
      "}\n");
  // The innermost scope decides; a by-name or function type gives no entry;
  // members of the enclosing type are qualified, other bare names stay bare.
  EXPECT_THAT(Targets(bodySymbol(r, "src.Svc.run"), "calls"),
              ElementsAre("Cache.get", "String.trim", "load", "List.head", "apply", "com.acme.util.Clock.now",
                          "src.Svc.helper", "missing", "call", "Cache.cached"));
  // The function's scope is gone after it: the class parameter types again.
  EXPECT_THAT(Targets(bodySymbol(r, "src.Svc.other"), "calls"), ElementsAre("com.acme.repo.Repo.save", "String.size"));
}

// Guice's constructor annotation in Play controllers: the grammar reads the
// parameter list as the annotation's arguments, and the parameters still
// type their receivers.
TEST(ScalaBody, ParametersAfterAConstructorAnnotationTypeTheirReceivers) {
  for (const char* head : {"class Users @Inject() (cc: ControllerComponents, service: UserService)",
                           "class Users @Inject()(cc: ControllerComponents, service: UserService)",
                           "class Users(cc: ControllerComponents, service: UserService)"}) {
    SCOPED_TRACE(head);
    const fileWalk r = bodyWalk("import com.acme.svc.UserService\n" + std::string(head) +
                                " extends AbstractController(cc) {\n  def show(id: Long) = service.find(id)\n}\n");
    EXPECT_THAT(Targets(bodySymbol(r, "src.Users.show"), "calls"), ElementsAre("com.acme.svc.UserService.find"));
  }
}

TEST(ScalaBody, GenericCallsWalkTheirReceiverOnceOutsideTheLoop) {
  const fileWalk r = bodyOfMethod("", "source().map[Int] { x => work(x) }.filter[Int](y => keep(y))");
  const facts::Fact& m = bodySymbol(r, "src.O.m");
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("filter", "map", "source", "work", "keep"));
  EXPECT_EQ(Int(m, "loop_count"), 2);
  EXPECT_EQ(Int(m, "loop_depth"), 1);
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("work", "keep"));
}

TEST(ScalaBody, RelationsBelongToTheInnermostOwnerAndAreNotRepeated) {
  const fileWalk r = bodyWalk(
      "top()\n"
      "object O {\n"
      "  init()\n"
      "  val v = conf.value\n"
      "  def m(): Unit = { go(); go(); conf.value; Conf.value }\n"
      "}\n");
  // A call with no owner around it is dropped.
  for (const facts::Fact& f : r.facts) EXPECT_THAT(Targets(f, "calls"), ::testing::Not(::testing::Contains("top")));
  EXPECT_THAT(Targets(bodySymbol(r, "src.O"), "calls"), ElementsAre("init"));
  EXPECT_THAT(Targets(bodySymbol(r, "src.O.v"), "calls"), ElementsAre("value"));
  EXPECT_THAT(Targets(bodySymbol(r, "src.O.m"), "calls"), ElementsAre("go", "value", "Conf.value"));
}

TEST(ScalaBody, AnOwnerWithManyRelationsStillKeepsEachOnce) {
  std::string body;
  for (int i = 0; i < 100; ++i) body += "f" + std::to_string(i) + "(); ";
  for (int i = 0; i < 100; ++i) body += "f" + std::to_string(i) + "(); new T" + std::to_string(i % 7) + "(); ";
  const fileWalk r = bodyOfMethod("", body);
  const facts::Fact& m = bodySymbol(r, "src.O.m");
  EXPECT_EQ(Targets(m, "calls").size(), 100u);
  EXPECT_EQ(Targets(m, "instantiates").size(), 7u);
}

}  // namespace
}  // namespace tarvo::scalaextractor
