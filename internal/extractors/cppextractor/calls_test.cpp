#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/facts/testing.h"

namespace tarvo::cppextractor {
namespace {

using facts::testing::Int;
using facts::testing::Ints;
using facts::testing::Strings;
using facts::testing::Targets;

// The facts of one snippet, with the function under test named f in the
// directory "d".
FactVec walkBody(std::string_view src, std::string_view lang = "cpp") {
  static const macroTable none;
  return extractFileAST(src, lang == "c" ? "d/x.c" : "d/x.cpp", lang, none);
}

TEST(CppCalls, LoopClassesAndCallsInLoops) {
  struct Case {
    std::string body;
    int64_t loopDepth, scalingDepth, cyclomatic;
    std::vector<std::string> inLoop, inScaling;
    std::vector<int64_t> depths;
  };
  const std::vector<Case> cases = {
      {"for (int i = 0; i < 10; ++i) g();", 1, 0, 2, {"d.g"}, {}, {}},
      {"for (int i = 0; i < n; ++i) g();", 1, 1, 2, {"d.g"}, {"d.g"}, {1}},
      {"for (int i = 0; i < MAX; ++i) g();", 1, 1, 2, {"d.g"}, {"d.g"}, {1}},
      {"for (int i = MAX; i > 0; --i) g();", 1, 0, 2, {"d.g"}, {}, {}},
      {"while (1) { g(); }", 1, 0, 2, {"d.g"}, {"d.g"}, {0}},
      {"while (g()) {}", 1, 1, 2, {"d.g"}, {"d.g"}, {1}},
      {"std::for_each(v.begin(), v.end(), [&](int x){ h(x); });", 1, 1, 2, {"d.h"}, {"d.h"}, {1}},
      {"for (int x : v) { auto l = [&]{ h(); }; }", 1, 1, 2, {}, {}, {}},
      {"for (int x : v) { for (int y : w) { k(); } }", 2, 2, 3, {"d.k"}, {"d.k"}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const FactVec facts = walkBody("void f() { " + c.body + " }");
    const facts::Fact& f = facts::testing::ExpectFact(facts, "symbol", "d.f");
    EXPECT_EQ(Int(f, "loop_depth"), c.loopDepth);
    EXPECT_EQ(Int(f, "scaling_loop_depth"), c.scalingDepth);
    EXPECT_EQ(Int(f, "loop_count"), c.loopDepth == 2 ? 2 : 1);
    EXPECT_EQ(Int(f, "cyclomatic"), c.cyclomatic);
    EXPECT_EQ(Strings(f, "calls_in_loop"), c.inLoop);
    if (c.inLoop.empty()) continue;
    EXPECT_EQ(Strings(f, "calls_in_scaling_loop"), c.inScaling);
    EXPECT_EQ(Ints(f, "calls_in_scaling_loop_depth"), c.depths);
  }
}

TEST(CppCalls, RelationsByCalleeShape) {
  struct Case {
    std::string src;
    std::string lang;
    std::vector<std::string> calls, instantiates, candidates, receiverCalls;
  };
  const std::vector<Case> cases = {
            // Identifier arguments are candidates whatever the callee.
      {"void f() { g(); g(); printf(s); free(&p); }", "c", {"d.g"}, {}, {"d.s", "d.p"}, {}},
      {"void f() { Foo(x); }", "c", {}, {}, {"d.x", "d.Foo"}, {}},
      {"void f() { Foo(x); T(x); }", "cpp", {}, {"Foo"}, {"d.x"}, {}},
      {"void f() { std::sort(a, b); a::b::c(); boost::detail::z(); }", "cpp", {"b::c"}, {}, {"d.a", "d.b"}, {}},
      {"void f(Widget& w) { w.draw(); }", "cpp", {}, {}, {}, {"Widget::draw"}},
      {"void f() { std::vector<Widget> v; v.size(); v.frob(); }", "cpp", {}, {}, {}, {}},
      {"void f() { Foo a; a.run(); }\nvoid g() { Bar a; a.run(); }", "cpp", {}, {}, {}, {"Foo::run"}},
      {"void f() { Foo a; Bar a; a.run(); }", "cpp", {}, {}, {}, {}},
      {"void f() { auto l = [] { Foo a; }; a.run(); }", "cpp", {}, {}, {}, {}},
      {"void f() { (*fp)(x); table[i](x); new Foo(y); }", "cpp", {}, {}, {"d.x"}, {}},
      {"struct S { void step(); void f() { this->step(); step(); max(); } void max(); };", "cpp",
       {"d.S::step", "d.S::max"}, {}, {}, {}},
      {"void S::f() { step(); other(); }\nstruct S { void step(); };", "cpp", {"d.S::step", "d.other"}, {}, {}, {}},
      // A capitalised method of the enclosing class is called, not built.
      {"struct S { void Run(); void f() { Run(); Widget(); } };", "cpp", {"d.S::Run"}, {"Widget"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    const FactVec facts = walkBody(c.src, c.lang);
    const facts::Fact* f = facts::testing::FindFact(facts, "symbol", "d.f");
    if (f == nullptr) f = facts::testing::FindFact(facts, "symbol", "d.S::f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Targets(*f, "calls"), c.calls);
    EXPECT_EQ(Targets(*f, "instantiates"), c.instantiates);
    EXPECT_EQ(Targets(*f, "func_ptr_candidate"), c.candidates);
    EXPECT_EQ(Targets(*f, "receiver_call_candidate"), c.receiverCalls);
  }
}

TEST(CppCalls, DecisionsRecursionIoAndNestedDefinitions) {
  const FactVec facts = walkBody(
      "int fact(int n) { if (a && b || c) {} return fact(n - 1) + ns::fact(n); }\n"
      "void io(FILE* f) { fread(buf, 1, n, f); }\n"
      "void member(File file) { file.fread(); }\n"
      "void outer() { inner_call();\n"
      "#ifdef X\n}\n#endif\nvoid nested() { for (;;) {} }\n",
      "c");
  const facts::Fact& fact = facts::testing::ExpectFact(facts, "symbol", "d.fact");
  EXPECT_EQ(Int(fact, "cyclomatic"), 4);
  EXPECT_TRUE(fact.PropBool("recursive_self"));
  EXPECT_TRUE(facts::testing::ExpectFact(facts, "symbol", "d.io").PropBool("io_direct"));
  EXPECT_FALSE(facts::testing::ExpectFact(facts, "symbol", "d.member").PropBool("io_direct"));
  const facts::Fact* nested = facts::testing::FindFact(facts, "symbol", "d.nested");
  if (nested != nullptr) {
    EXPECT_EQ(Int(*nested, "loop_count"), 1) << "its own metrics";
    EXPECT_EQ(facts::testing::ExpectFact(facts, "symbol", "d.outer").Prop("loop_count"), nullptr);
  }
}

TEST(CppCalls, DeepExpressionsWalkWithoutRecursion) {
  std::string sum = "int f() { return g()";
  for (int i = 0; i < 50000; ++i) sum += " + x";
  sum += "; }\n";
  const FactVec facts = walkBody(sum, "c");
  EXPECT_THAT(Targets(facts::testing::ExpectFact(facts, "symbol", "d.f"), "calls"), ::testing::ElementsAre("d.g"));
  std::string chain = "void f() {\n";
  for (int i = 0; i < 20000; ++i) chain += "if (a) { g(); } else ";
  chain += "{ Widget w; w.draw(); h(); }\n}\n";
  const FactVec deep = walkBody(chain, "c");
  const facts::Fact& f = facts::testing::ExpectFact(deep, "symbol", "d.f");
  EXPECT_EQ(Int(f, "cyclomatic"), 20001);
  EXPECT_THAT(Targets(f, "calls"), ::testing::ElementsAre("d.g", "d.h"));
  EXPECT_THAT(Targets(f, "receiver_call_candidate"), ::testing::ElementsAre("Widget::draw"));
}

}  // namespace
}  // namespace tarvo::cppextractor
