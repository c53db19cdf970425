// Extreme but legal input: expressions, blocks, loops, lambdas, receiver
// chains and annotation arrays nested deeper than a walk on the call stack
// could follow. Each level is a frame of the walk's own stack, and the
// facts and metrics still count every level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/javaextractor/testutil.h"
#include "internal/extractors/javaextractor/walker.h"
#include "internal/extractors/tsutil/nesting.h"
#include "internal/facts/testing.h"

namespace tarvo::javaextractor {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testutil::Int;
using testutil::Ints;
using testutil::Strings;
using testutil::Targets;
using tsutil::testing::Repeated;

// Members of class C in package com.acme, extracted as src/A.java.
javaFileFacts deepExtract(std::string_view members) {
  return testutil::FileFacts("package com.acme;\nclass C {\n" + std::string(members) + "\n}\n", "src/A.java");
}

const facts::Fact& deepSymbol(const javaFileFacts& r, std::string_view name) {
  return facts::testing::ExpectFact(r.facts, "symbol", name);
}


TEST(JavaDeep, LongConcatenationsAndConditions) {
  // A left-deep chain of 200,000 terms, with an own call at its deepest
  // point and one at its top.
  const javaFileFacts concat = deepExtract("String audit() { return \"\"; }\nString top() { return \"\"; }\n"
                                          "void m() { String s = audit()" +
                                          Repeated(" + \"a\"", 200000) + " + top(); }\nvoid after() {}");
  const facts::Fact& m = deepSymbol(concat, "src.C.m");
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("src.C.audit", "src.C.top"));
  EXPECT_EQ(Int(m, "cyclomatic"), 1);
  // The walk went on past the method.
  EXPECT_NE(testutil::Find(concat.facts, "symbol", "src.C.after"), nullptr);

  // Every operator of a long condition is a decision.
  const javaFileFacts cond = deepExtract("void m(boolean x) { boolean b = x" + Repeated(" && x", 100000) + "; }");
  EXPECT_EQ(Int(deepSymbol(cond, "src.C.m"), "cyclomatic"), 100001);
}

TEST(JavaDeep, NestedBlocks) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  const int depth = 50000;
  const javaFileFacts r = deepExtract("void audit() {}\nvoid m(List<Order> orders) {\n" + Repeated("{ ", depth) +
                                      "audit(); for (Order o : orders) { " + Repeated("{ ", depth) +
                                      "repo.save(o); if (o.ok()) audit(); " + Repeated("} ", depth) + "} " +
                                      Repeated("} ", depth) + "\n}\nvoid after() {}");
  const facts::Fact& m = deepSymbol(r, "src.C.m");
  EXPECT_THAT(Targets(m, "calls"), ElementsAre("src.C.audit", "src.C.audit"));
  EXPECT_EQ(Int(m, "cyclomatic"), 3);
  EXPECT_EQ(Int(m, "loop_depth"), 1);
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("repo.save", "o.ok", "src.C.audit"));
  EXPECT_THAT(Ints(m, "calls_in_scaling_loop_depth"), ElementsAre(1, 1, 1));
  EXPECT_NE(testutil::Find(r.facts, "symbol", "src.C.after"), nullptr);
}

TEST(JavaDeep, PageLoopWithADeepBody) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  // The batch-loop test walks the whole body on a stack of its own.
  const int depth = 50000;
  const javaFileFacts r = deepExtract("void m() { while (true) { page = repo.fetch(); if (page.isEmpty()) break; " +
                                      Repeated("{ ", depth) + "for (Order o : page) { h.go(o); }" +
                                      Repeated(" }", depth) + " } }");
  const facts::Fact& m = deepSymbol(r, "src.C.m");
  EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("repo.fetch", "h.go"));
  EXPECT_THAT(Strings(m, "calls_in_scaling_loop"), ElementsAre("h.go"));
  EXPECT_EQ(Int(m, "scaling_loop_depth"), 0);
}

TEST(JavaDeep, NestedLoopsAndLambdas) {
  // Nested past the depth a run reads: the walk itself is what is tested.
  const tsutil::ScopedNestingLimit unlimited(UINT32_MAX);
  {
    // Loops inside loops: each restores its counters and scope.
    const int depth = 3000;
    const javaFileFacts r =
        deepExtract("void m() { for (Item x : items) { " + Repeated("for (Item x : x.children()) { ", depth - 1) +
                    "svc.go(x); " + Repeated("} ", depth) + "svc.done(); }");
    const facts::Fact& m = deepSymbol(r, "src.C.m");
    EXPECT_EQ(Int(m, "loop_depth"), depth);
    EXPECT_EQ(Int(m, "loop_count"), depth);
    // Each inner loop runs over the outer element: only the outermost
    // scales.
    EXPECT_EQ(Int(m, "scaling_loop_depth"), 1);
    EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("x.children", "svc.go"));
  }
  {
    // Stream lambdas inside stream lambdas, each over its own element.
    const int depth = 3000;
    std::string body = "void m() { items";
    for (int i = 0; i < depth; ++i) body += ".forEach(x -> x";
    body += ".go()" + std::string(depth, ')') + "; }";
    const javaFileFacts r = deepExtract(body);
    const facts::Fact& m = deepSymbol(r, "src.C.m");
    EXPECT_EQ(Int(m, "loop_count"), depth);
    EXPECT_EQ(Int(m, "loop_depth"), depth);
    EXPECT_EQ(Int(m, "scaling_loop_depth"), 1);
    EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("x.go"));
  }
  {
    // Plain lambdas inside plain lambdas, with a loop at the bottom: each
    // lambda starts afresh, so the loop is at depth one.
    const int depth = 20000;
    const javaFileFacts r = deepExtract("void audit() {}\nvoid m() { Object f = " + Repeated("() -> ", depth) +
                                        "{ for (Item i : items) { audit(); } }; }");
    const facts::Fact& m = deepSymbol(r, "src.C.m");
    EXPECT_EQ(Int(m, "loop_depth"), 1);
    EXPECT_THAT(Strings(m, "calls_in_loop"), ElementsAre("src.C.audit"));
    EXPECT_THAT(Targets(m, "calls"), ElementsAre("src.C.audit"));
  }
}

TEST(JavaDeep, LongReceiverChainsAndNestedLookups) {
  const int depth = 100000;
  const std::vector<javaLoopScope> scopes = [] {
    javaLoopScope s;
    s.add("order");
    s.amortizes = true;
    return std::vector<javaLoopScope>{s};
  }();
  const auto reached = [&](const std::string& expr) {
    const testutil::ParsedJava parsed = testutil::ParseJava("class T { void m() { Object v = " + expr + "; } }");
    const TSNode value = javaField(testutil::FirstOfKind(parsed, "variable_declarator"), javaF().value);
    EXPECT_FALSE(ts_node_is_null(value));
    return javaReachedThroughElement(value, parsed.source, scopes);
  };
  EXPECT_TRUE(reached("order" + Repeated(".next()", depth)));
  EXPECT_FALSE(reached("order" + Repeated(".next()", depth) + ".get(0)"));
  EXPECT_TRUE(reached(Repeated("get(", depth) + "order" + std::string(depth, ')')));
  EXPECT_TRUE(reached(Repeated("m.get(", depth) + "order.parent()" + std::string(depth, ')') + ".children()"));
  EXPECT_FALSE(reached(Repeated("m.get(", depth) + "other" + std::string(depth, ')')));
  EXPECT_TRUE(reached(std::string(depth, '(') + "order" + std::string(depth, ')') + ".next()"));

  // The root of a long chain.
  const testutil::ParsedJava chain = testutil::ParseJava("class T { void m() { Object v = repo" +
                                                         Repeated(".next()", depth) + "; } }");
  const TSNode value = javaField(testutil::FirstOfKind(chain, "variable_declarator"), javaF().value);
  EXPECT_EQ(javaRoot(value, chain.source), "repo");
}

TEST(JavaDeep, LongChainsThroughTheWalk) {
  // A builder chain of 100,000 calls in a method, and a loop whose element
  // alias is reached through a long chain.
  const int depth = 100000;
  const javaFileFacts r = deepExtract("void m(Builder b, List<Order> orders) { b" + Repeated(".with(1)", depth) +
                                      ".build();\n for (Order o : orders) { Order c = o" +
                                      Repeated(".parent()", 1000) +
                                      "; for (Line l : c.lines()) { tax.apply(l); } } }");
  const facts::Fact& m = deepSymbol(r, "src.C.m");
  EXPECT_EQ(Int(m, "loop_depth"), 2);
  EXPECT_EQ(Int(m, "scaling_loop_depth"), 1);
  EXPECT_THAT(Strings(m, "calls_in_loop"), Contains("tax.apply"));
  // The innermost call of the chain is on the typed parameter.
  bool typed = false;
  for (const typedCallsOf& t : r.typed) {
    for (const typedCall& c : t.calls) typed = typed || (c.written == "b.with" && c.typ == "com.acme.Builder");
  }
  EXPECT_TRUE(typed);
}

TEST(JavaDeep, NestedAnnotationArrays) {
  const int depth = 50000;
  const testutil::ParsedJava parsed = testutil::ParseJava("@Tags(" + std::string(depth, '{') + "\"a\", \"b\"" +
                                                          std::string(depth, '}') + ") class T {}");
  const TSNode args = testutil::FirstOfKind(parsed, "annotation_argument_list");
  ASSERT_FALSE(ts_node_is_null(args));
  javaAnnotation a;
  parseAnnotationArgs(args, parsed.source, a);
  ASSERT_EQ(a.positional.size(), 1u);
  EXPECT_EQ(a.positional[0], "a,b");
}

}  // namespace
}  // namespace tarvo::javaextractor
