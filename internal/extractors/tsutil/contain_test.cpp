#include "internal/extractors/tsutil/contain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/base/damaged_files.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/extractors/tsutil/testing.h"
#include "internal/grammars/grammars.h"

namespace tarvo::tsutil {
namespace {

// The names of the declarations of the kind in the tree, in order.
std::vector<std::string> Declared(const ParsedSource& tree, std::string_view src, std::string_view kind) {
  std::vector<std::string> out;
  Preorder(tree.root(), [&](TSNode n) {
    if (std::string_view(ts_node_type(n)) == kind) {
      out.push_back(Text(ts_node_child_by_field_name(n, "name", 4), src));
    }
    return Visit::kDescend;
  });
  return out;
}

std::vector<std::pair<uint32_t, uint32_t>> Cut(const ParsedSource& tree) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const ParsedSource::CutLines& c : tree.cut()) out.emplace_back(c.first, c.last);
  return out;
}

using Lines = std::vector<std::pair<uint32_t, uint32_t>>;

// Twenty thousand minus signs without an operand: the grammar's missing
// node lies as deep in the tree, with no bracket to limit it. Its place is
// read from the walk, not by asking the tree for each node's parent, which
// walks down from the root and, for a node that spans nothing, recurses as
// deep as the tree (a stack overflow of the whole run).
TEST(ParseContained, AnErrorDeepInTheTreeIsPlacedWithoutClimbingTheTree) {
  const std::string src = "fun a() {}\nfun g() {\n  val x = " + testing::Repeated("- ", 20'000) + "\n}\nfun h() {}\n";
  ParsedSource tree;
  testing::RunOnStack(size_t{256} << 10, [&] { tree = ParseContained(grammars::kotlin(), src); });
  ASSERT_TRUE(tree.ok());
  EXPECT_TRUE(tree.damaged());
  const std::vector<std::string> functions = Declared(tree, src, "function_declaration");
  EXPECT_EQ(functions.front(), "a");
  EXPECT_EQ(functions.back(), "h");
}

// Twenty thousand `} else if (a) {` in Scala: the parser keeps one version
// of its stack per way of reading the chain, merged into a chain of stack
// nodes as long as the file; releasing it once followed each node by a call
// of its own, as deep as the chain. It releases on a list now.
TEST(ParseContained, ALongElseIfChainIsReleasedWithoutRecursion) {
  const std::string src = "object A {\n  def f() = 1\n  def g() = {\nif (a) {\n" +
                          testing::Repeated("} else if (a) {\n", 20'000) + "}\n  }\n  def h() = 2\n}\n";
  std::vector<std::string> functions;
  testing::RunOnStack(size_t{256} << 10, [&] {
    const ParsedSource tree = ParseContained(grammars::scala(), src);
    if (tree.ok()) functions = Declared(tree, src, "function_definition");
  });
  EXPECT_EQ(functions, (std::vector<std::string>{"f", "g", "h"}));
}

TEST(ParseContained, CutsTheBrokenStatementAndKeepsEveryDeclaration) {
  // Unbalanced brackets in one body make the grammar swallow the rest of
  // the file; the line is cut, and every function reads, the broken one
  // with the rest of its body.
  const std::string src =
      "def first():\n"
      "    return 1\n"
      "\n"
      "def second():\n"
      "    x = 1\n"
      "    @@@ ))) {{\n"
      "    return x\n"
      "\n"
      "class C:\n"
      "    def a(self):\n"
      "        @@@ ))) {{\n"
      "\n"
      "    def b(self):\n"
      "        return 3\n";
  ASSERT_TRUE(ts_node_has_error(Parse(grammars::python(), src).root()));
  const ParsedSource tree = ParseContained(grammars::python(), src);
  ASSERT_TRUE(tree.ok());
  EXPECT_FALSE(ts_node_has_error(tree.root()));
  EXPECT_TRUE(tree.damaged());
  EXPECT_EQ(Cut(tree), (Lines{{5, 5}, {10, 10}}));
  EXPECT_EQ(Declared(tree, src, "function_definition"), (std::vector<std::string>{"first", "second", "a", "b"}));
  EXPECT_EQ(Declared(tree, src, "class_definition"), (std::vector<std::string>{"C"}));
}

// A contained parse whose read-back rounds reuse the tree before each of
// them ends with the tree and the cuts of one that parses every round
// afresh: a round before a cut and one after it, whose ranges the cut's
// lines sit beside.
TEST(ParseContained, ReadBackRoundsReusingTheirTreeEndAsFreshOnes) {
  const std::string src =
      "class A_API A {\n  int a();\n};\n"
      "int broken(int x) {\n  x = 1;\n  @@@ ))) {{\n  return x;\n}\n"
      "class B_API B {\n  int b();\n};\n"
      "int last(void);\n";
  // A_API first; B_API once the tree holds no error, which takes the cut.
  const auto readback = [&](TSNode root, std::vector<TSRange>& ranges) {
    std::vector<std::pair<uint32_t, uint32_t>> bytes;
    for (const std::string_view word : {"A_API", "B_API"}) {
      if (word == "B_API" && ts_node_has_error(root)) break;
      const uint32_t at = static_cast<uint32_t>(src.find(word));
      const bool had = std::any_of(ranges.begin(), ranges.end(), [&](const TSRange& r) { return r.start_byte == at; });
      if (!had) bytes.emplace_back(at, at + static_cast<uint32_t>(word.size()));
    }
    for (const TSRange& r : RangesOfBytes(src, bytes)) ranges.push_back(r);
  };
  const ParsedSource fresh = ParseContained(grammars::cpp(), src, 3, readback);
  const ParsedSource reused = ParseContained(grammars::cpp(), src, 3, readback, {.reuse_readback_trees = true});
  ASSERT_TRUE(fresh.ok());
  ASSERT_TRUE(reused.ok());
  EXPECT_EQ(Cut(fresh), (Lines{{5, 5}}));
  EXPECT_EQ(Cut(reused), Cut(fresh));
  EXPECT_EQ(Declared(reused, src, "class_specifier"), (std::vector<std::string>{"A", "B"}));
  char* a = ts_node_string(reused.root());
  char* b = ts_node_string(fresh.root());
  EXPECT_STREQ(a, b);
  free(a);
  free(b);
}

TEST(ParseContained, AnIntactFileIsParsedAsIs) {
  const std::string src = "fun a() = 1\nclass C {\n    fun b() {}\n}\n";
  const ParsedSource tree = ParseContained(grammars::kotlin(), src);
  const ParsedSource plain = Parse(grammars::kotlin(), src);
  EXPECT_FALSE(tree.damaged());
  EXPECT_TRUE(tree.cut().empty());
  char* a = ts_node_string(tree.root());
  char* b = ts_node_string(plain.root());
  EXPECT_STREQ(a, b);
  free(a);
  free(b);
}

// A cut is made only where it saves more than it costs: a small error the
// grammar recovers from in place, one that no cut of a declaration mends
// (a class never closed), or one whose error node holds whole members
// inside their type's body (they still read as its members) leaves the
// tree as the grammar gave it.
TEST(ParseContained, CutsNothingThatCostsMoreThanTheError) {
  const struct {
    const TSLanguage* language;
    std::string src;
  } cases[] = {
      {grammars::kotlin(), "fun before() {\n  list.forEach(fun(x) { show(x) })\n}\nclass K { fun g() {} }\n"},
      {grammars::kotlin(), "class C {\n    fun a() = 1\n\n    fun b() = 2\n\n    fun c() = 3\n"},
      {grammars::scala(),
       "object T {\n  def a(n: Int): Int = n;\n\n  def b(n: Int): Int = {\n    val x = n\n    x\n  }\n\n"
       "  def c = 3;\n\n  a(1);\n\nclass A(a: Int) {\n  def g = a;\n}\n}\n"},
  };
  for (const auto& c : cases) {
    const ParsedSource tree = ParseContained(c.language, c.src);
    EXPECT_TRUE(tree.cut().empty()) << c.src;
    EXPECT_TRUE(tree.damaged()) << c.src;
  }
}

// Errors in several members that no cut of one of them mends: widening to
// the type's inside would take the members that read whole, so no cut
// takes them and every member keeps its name.
TEST(ParseContained, NoCutTakesADeclarationThatReadWhole) {
  const std::string src =
      "object M1 {\n"
      "\n"
      "  def scale(x: Double, s: Stream[Double]): Stream[Double] =\n"
      "    s map { e: Double => e*x }\n"
      "\n"
      "  def partialSums(s: Stream[Double]): Stream[Double] =\n"
      "    Stream.cons(s.head, partialSums(s.tail) map (x => x + s.head));\n"
      "\n"
      "  def euler(s: Stream[Double]): Stream[Double] = {\n"
      "    val nm1 = s apply 0;\n"
      "    val n   = s apply 1;\n"
      "    val np1 = s apply 2;\n"
      "    Stream.cons(np1 - ((np1 - n)*(np1 - n) / (nm1 - 2*n + np1)),euler(s.tail))\n"
      "  };\n"
      "  def lnSummands(n: Double): Stream[Double] =\n"
      "    Stream.cons(1.0 / n, lnSummands(n + 1.0) map { x: Double => -x })\n"
      "\n"
      "  var ln0 = partialSums(lnSummands(1.0));\n"
      "  var ln1 = euler(ln0);\n"
      "  var ln2 = veryGood(ln0, euler);\n"
      "\n"
      "  def piSummands(n: Double): Stream[Double] =\n"
      "    Stream.cons(1.0 / n, piSummands(n + 2.0) map { x: Double => -x })\n"
      "\n"
      "  var pi0 = scale(4.0, partialSums(piSummands(1.0)));\n"
      "  var pi1 = euler(pi0);\n"
      "  var pi2 = veryGood(pi0, euler);\n"
      "\n"
      "}\n";
  const ParsedSource tree = ParseContained(grammars::scala(), src);
  for (const ParsedSource::CutLines& c : tree.cut()) EXPECT_LE(c.last - c.first, 2u) << c.first;
  EXPECT_EQ(Declared(tree, src, "function_definition"),
            (std::vector<std::string>{"scale", "partialSums", "euler", "lnSummands", "piSummands"}));
}

// Forty broken bodies, each swallowing what follows it: the rounds are
// bounded, and still every function keeps its name.
TEST(ParseContained, ManyErrorsInBoundedRounds) {
  std::string src;
  for (int i = 0; i < 40; ++i) {
    src += "fun f" + std::to_string(i) + "(): Int {\n    val x = 1\n    @@@ ))) {{\n    return x\n}\n\n";
  }
  const ParsedSource tree = ParseContained(grammars::kotlin(), src);
  EXPECT_FALSE(ts_node_has_error(tree.root()));
  EXPECT_EQ(Declared(tree, src, "function_declaration").size(), 40u);
  for (const ParsedSource::CutLines& c : tree.cut()) EXPECT_LE(c.last - c.first, 2u) << c.first;
}

// What a damaged parse lost reaches the engine's collector, file by file in
// byte order: the lines cut (1-based) and the error that stays.
TEST(ParseContained, WhatAFileLostIsReported) {
  const std::string cut = "fun a(): Int {\n    val x = 1\n    @@@ ))) {{\n    return x\n}\n\nfun b() = 2\n";
  const std::string open = "class C {\n    fun a() = 1\n\n    fun b() = 2\n";
  SyntaxErrorFiles files;
  files.Note("z.kt", ParseContained(grammars::kotlin(), open));
  files.Note("y.kt", ParseContained(grammars::kotlin(), cut));
  files.Note("x.kt", ParseContained(grammars::kotlin(), "fun c() = 3\n"));
  std::vector<base::DamagedFile> reported;
  {
    const base::CollectDamagedFiles collect(reported);
    ::testing::internal::CaptureStderr();
    files.Log("kotlin-extractor");
    ::testing::internal::GetCapturedStderr();
  }
  ::testing::internal::CaptureStderr();
  files.Log("kotlin-extractor");  // no collector open: nothing more
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].file, "y.kt");
  EXPECT_EQ(reported[0].left_out, (Lines{{3, 3}}));
  EXPECT_EQ(reported[0].error_line, 0u);
  EXPECT_EQ(reported[1].file, "z.kt");
  EXPECT_TRUE(reported[1].left_out.empty());
  EXPECT_EQ(reported[1].error_line, 4u);  // the missing "}" at the end
}

}  // namespace
}  // namespace tarvo::tsutil
