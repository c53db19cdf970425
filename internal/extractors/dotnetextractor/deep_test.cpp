// Extreme but legal input through the whole-file extraction: nesting and
// lengths that would overflow a walk on the call stack, and generated
// classes with tens of thousands of calls, which must stay one relation per
// target.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "internal/extractors/dotnetextractor/walker.h"
#include "internal/extractors/tsutil/nesting.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using facts::testing::FactLines;
using facts::testing::FindFact;

FactVec deepExtract(const std::string& src) { return extractFileASTFull(src, "src/A.cs").first; }

// "P0.P1.…" with n parts.
std::string deepDotted(std::string_view prefix, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += '.';
    out += prefix;
    out += std::to_string(i);
  }
  return out;
}

int64_t deepInt(const facts::Fact& f, std::string_view key) {
  const base::Value* v = f.Prop(key);
  return v != nullptr && v->as_int() != nullptr ? *v->as_int() : -1;
}

// Parentheses and concatenations around calls, lambdas inside lambdas and
// loops inside loops: each level is a frame of the walk's own stack, and
// the metrics still count every level.
TEST(CsDeep, NestedExpressionsLambdasAndLoops) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  {
    const int depth = 100000;
    std::string src = "class C { void Audit() {} int M() { return ";
    src.append(depth, '(');
    src += "Audit() ?? 1";
    src.append(depth, ')');
    src += "; } }\n";
    FactVec facts = deepExtract(src);
    const facts::Fact* m = FindFact(facts, "symbol", "src.C.M");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->HasRelation("calls", "src.C.Audit"));
    EXPECT_EQ(deepInt(*m, "cyclomatic"), 2);
  }
  {
    // A left-deep chain of 200,000 binary expressions, with a call at its
    // deepest point and one at its top.
    const int terms = 200000;
    std::string src = "class C { string Audit() => \"\"; string Log() => \"\"; string M() { return Audit()";
    src.reserve(src.size() + terms * 6);
    for (int i = 1; i < terms; ++i) src += " + \"a\"";
    src += " + Log(); } }\n";
    FactVec facts = deepExtract(src);
    const facts::Fact* m = FindFact(facts, "symbol", "src.C.M");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->HasRelation("calls", "src.C.Audit"));
    EXPECT_TRUE(m->HasRelation("calls", "src.C.Log"));
    EXPECT_EQ(deepInt(*m, "cyclomatic"), 1);
  }
  {
    const int depth = 20000;
    std::string src = "class C { void Audit() {} void Run(System.Action a) {} void M() { ";
    for (int i = 0; i < depth; ++i) src += "Run(() => ";
    src += "Audit()";
    src.append(depth, ')');
    src += "; } }\n";
    FactVec facts = deepExtract(src);
    const facts::Fact* m = FindFact(facts, "symbol", "src.C.M");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->HasRelation("calls", "src.C.Audit"));
    EXPECT_TRUE(m->HasRelation("calls", "src.C.Run"));
  }
  {
    const int depth = 5000;
    std::string src = "class C { void Audit() {} void M(int[] xs) { ";
    for (int i = 0; i < depth; ++i) src += "foreach (var x" + std::to_string(i) + " in xs) { ";
    src += "Audit(); ";
    src.append(static_cast<size_t>(depth) * 2, '}');
    src += " }\n";
    FactVec facts = deepExtract(src);
    const facts::Fact* m = FindFact(facts, "symbol", "src.C.M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(deepInt(*m, "loop_depth"), depth);
    EXPECT_EQ(deepInt(*m, "loop_count"), depth);
    const base::Value* inLoop = m->Prop("calls_in_loop");
    ASSERT_NE(inLoop, nullptr);
    ASSERT_NE(inLoop->as_string_list(), nullptr);
    EXPECT_THAT(*inLoop->as_string_list(), ::testing::ElementsAre(base::Str("src.C.Audit")));
  }
  {
    // A member-access chain of 50,000 links ending in a call.
    const int links = 50000;
    std::string src = "class C { void M() { a";
    for (int i = 0; i < links; ++i) src += ".b";
    src += ".Run(); } }\n";
    FactVec facts = deepExtract(src);
    EXPECT_NE(FindFact(facts, "symbol", "src.C.M"), nullptr);
  }
}

// Types nested 5,000 deep: one symbol each, the innermost with the whole
// chain as its full name.
TEST(CsDeep, TypesNestedFiveThousandDeep) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  const int depth = 5000;
  std::string src = "namespace App;\n";
  for (int i = 0; i < depth; ++i) src += "public class T" + std::to_string(i) + " {\n";
  src += "public void M() {}\n";
  src.append(depth, '}');
  src += "\n";
  FactVec facts = deepExtract(src);
  int classes = 0;
  for (const facts::Fact& f : facts) {
    if (f.kind == "symbol" && f.PropString("symbol_kind") == "class") ++classes;
  }
  EXPECT_EQ(classes, depth);
  const std::string chain = deepDotted("T", depth);
  const facts::Fact* inner = FindFact(facts, "symbol", "src." + chain);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->PropString("fqn").view(), "App." + chain);
  const facts::Fact* m = FindFact(facts, "symbol", "src." + chain + ".M");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->PropString("receiver").view(), chain);
}

// A qualified name of 10,000 parts in a using directive, a namespace, a base
// type and a field type: names are built by a loop over the chain.
TEST(CsDeep, DottedNamesOfTenThousandParts) {
  const int parts = 10000;
  const std::string used = deepDotted("U", parts);
  const std::string ns = deepDotted("N", parts);
  const std::string base = deepDotted("B", parts);
  std::string src = "using " + used + ";\nusing static " + used + ";\n";
  src += "namespace " + ns + " {\n";
  src += "public class C : " + base + " {\n  private " + base + " inner;\n  public C(" + base +
         " b) { inner = b; }\n}\n}\n";
  FactVec facts = deepExtract(src);
  const facts::Fact* dep = FindFact(facts, "dependency", "src -> " + used);
  ASSERT_NE(dep, nullptr) << "no using dependency";
  EXPECT_EQ(dep->PropString("import").view(), used);
  const facts::Fact* c = FindFact(facts, "symbol", "src.C");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->PropString("fqn").view(), ns + ".C");
  EXPECT_EQ(c->PropString("namespace").view(), ns);
  bool baseSeen = false;
  for (const facts::Relation& r : c->Rels()) baseSeen = baseSeen || r.target == base;
  EXPECT_TRUE(baseSeen) << FactLines({*c});
}

// A generated class: 20,000 distinct calls and 20,000 repeats of one call
// give one relation per target, in first-seen order.
TEST(CsDeep, ManyCallsGiveOneRelationPerTarget) {
  const int n = 20000;
  std::string src = "class C {\n";
  for (int i = 0; i < n; ++i) src += "void F" + std::to_string(i) + "() {}\n";
  src += "void G() {}\nvoid M() {\n";
  for (int i = 0; i < n; ++i) src += "F" + std::to_string(i) + "(); G();\n";
  src += "}\n}\n";
  FactVec facts = deepExtract(src);
  const facts::Fact* m = FindFact(facts, "symbol", "src.C.M");
  ASSERT_NE(m, nullptr);
  std::set<std::string> targets;
  size_t calls = 0;
  std::string first, second;
  for (const facts::Relation& r : m->Rels()) {
    if (r.kind != "calls") continue;
    ++calls;
    targets.insert(r.target.str());
    if (calls == 1) first = r.target.str();
    if (calls == 2) second = r.target.str();
  }
  EXPECT_EQ(calls, static_cast<size_t>(n) + 1);
  EXPECT_EQ(targets.size(), calls) << "a target is repeated";
  EXPECT_EQ(first, "src.C.F0");
  EXPECT_EQ(second, "src.C.G");
}

}  // namespace
}  // namespace tarvo::dotnetextractor
