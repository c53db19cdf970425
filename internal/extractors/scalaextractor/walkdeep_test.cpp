// Extreme but legal input, and bytes that are no Scala at all: nesting and
// operator chains far deeper than a walk on the call stack could follow
// each cost an entry of the walk's own stack, and every level still counts.
//
// The grammar's parse time grows with the square of the nesting for most
// shapes (nested blocks, ifs, lambdas, loops, classes: about 4 s at 10,000
// levels); nested parentheses around logical operators and string
// concatenations stay linear, so they carry the 50,000 levels and the
// 200,000 terms, and loops and types nest 2,000 deep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "internal/extractors/scalaextractor/testutil.h"
#include "internal/facts/testing.h"

namespace tarvo::scalaextractor {
namespace {

using ::testing::ElementsAre;
using testutil::Find;
using testutil::Int;
using testutil::Strings;
using testutil::Targets;
using tsutil::testing::Repeated;

fileWalk deepWalk(std::string_view src) { return testutil::WalkFacts(src, "src/A.scala"); }

const facts::Fact& deepSymbol(const fileWalk& r, std::string_view name) {
  return testutil::ExpectFact(r.facts, "symbol", name);
}

TEST(ScalaDeep, FiftyThousandNestedLevels) {
  constexpr int kDepth = 50000;
  const fileWalk r = deepWalk("object O {\n  def m(): Boolean = " + Repeated("(\"a\" == \"b\" && ", kDepth) +
                              "inner()" + Repeated(")", kDepth) + "\n  def after(): Unit = tail()\n}\n");
  const facts::Fact& m = deepSymbol(r, "src.O.m");
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("inner"));
  EXPECT_EQ(Int(m, "cyclomatic"), kDepth + 1);
  EXPECT_EQ(m.Prop("loop_count"), nullptr);
  EXPECT_THAT(Targets(deepSymbol(r, "src.O.after"), "calls"), ElementsAre("tail"));
}

TEST(ScalaDeep, ALongConcatenation) {
  // A left-deep chain of 200,000 terms with a call at its deepest point and
  // one at its top, in a method and in a member value.
  const std::string terms = "audit()" + Repeated(" + \"a\"", 200000) + " + top()";
  const fileWalk r = deepWalk("object O {\n  def m(): String = { val s = " + terms + "; s }\n  val all = " + terms +
                              "\n  def after(): Unit = ()\n}\n");
  EXPECT_THAT(Targets(deepSymbol(r, "src.O.s"), "calls"), ElementsAre("audit", "top"));
  EXPECT_EQ(Int(deepSymbol(r, "src.O.m"), "cyclomatic"), 1);
  EXPECT_THAT(Targets(deepSymbol(r, "src.O.all"), "calls"), ElementsAre("audit", "top"));
  EXPECT_NE(Find(r.facts, "symbol", "src.O.after"), nullptr);
}

TEST(ScalaDeep, NestedLoopsAndTypesCloseEveryLevel) {
  constexpr int kLoops = 2000;
  const fileWalk loops =
      deepWalk("object O {\n  def m(): Unit = " + Repeated("(\"ab\".map(c => ", kLoops) + "inner()" +
               Repeated("))", kLoops) + "\n  def after(): Unit = for (x <- xs) yield step(x)\n}\n");
  const facts::Fact& m = deepSymbol(loops, "src.O.m");
  EXPECT_EQ(Int(m, "loop_count"), kLoops);
  EXPECT_EQ(Int(m, "loop_depth"), kLoops);
  EXPECT_EQ(Int(m, "scaling_loop_depth"), kLoops);
  EXPECT_EQ(Int(m, "cyclomatic"), kLoops + 1);
  EXPECT_THAT(Strings(m, "calls_in_scaling_loop"), ElementsAre("inner"));
  // The depths went back to zero: the next method starts clean.
  const facts::Fact& after = deepSymbol(loops, "src.O.after");
  EXPECT_EQ(Int(after, "loop_depth"), 1);
  EXPECT_EQ(Int(after, "scaling_loop_depth"), 0);

  constexpr int kTypes = 2000;
  const fileWalk types = deepWalk(Repeated("class C { ", kTypes) + "def f(): Unit = g()" + Repeated(" }", kTypes) +
                                  "\nobject Last { def h(): Unit = this.h() }\n");
  std::string inner = "src";
  for (int i = 0; i < kTypes; ++i) inner += ".C";
  const facts::Fact& f = deepSymbol(types, inner + ".f");
  EXPECT_THAT(Targets(f, "calls"), ElementsAre("g"));
  EXPECT_EQ(f.PropString("receiver").view(), "C");
  // Every stack was popped: the next object is named from the directory and
  // its own members only.
  EXPECT_THAT(Targets(deepSymbol(types, "src.Last.h"), "calls"), ElementsAre("src.Last.h"));
}

TEST(ScalaDeep, BytesThatAreNoScalaNeverCrashTheWalk) {
  constexpr char kNul[] = "object O { def m() = f()\0 g() }\nclass After\n";
  std::string junk;
  for (int i = 0; i < 20000; ++i) junk += static_cast<char>((i * 7919 + 13) % 256);
  const std::string inputs[] = {
      junk,
      std::string("object O { def m() = f(\"\xff\xfe\xc3\") }\n"),
      std::string(kNul, sizeof(kNul) - 1),
      std::string("class A { def f( = { val (a, = 1 ; new ; for (x <- ) yield ; while ( }\nclass B\n"),
      "\xef\xbb\xbfpackage p\nimport a.{\n",
  };
  for (const std::string& src : inputs) {
    const fileWalk r = deepWalk(src);
    for (const facts::Fact& f : r.facts) EXPECT_FALSE(f.name.view().empty());
  }
  // What stands before a NUL byte keeps its facts.
  const fileWalk nul = deepWalk(inputs[2]);
  EXPECT_THAT(Targets(deepSymbol(nul, "src.O.m"), "calls"), ::testing::Contains("f"));
}

}  // namespace
}  // namespace tarvo::scalaextractor
