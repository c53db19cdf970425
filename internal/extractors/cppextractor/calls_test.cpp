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

// The relations the walk gives the function d.f (or d.S::f) of a snippet.
struct relationCase {
  std::string src;
  std::string lang;
  std::vector<std::string> calls, instantiates, candidates, receiverCalls;
};

void expectRelations(const std::vector<relationCase>& cases) {
  for (const relationCase& c : cases) {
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

TEST(CppCalls, RelationsByCalleeShape) {
  expectRelations({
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
      // Only the declarations of the body itself type a receiver: not those
      // of a lambda or a local class's method in it, whatever comes after.
      {"void f() { auto l = [] { Bar b; }; Foo a; a.run(); b.go(); }", "cpp", {}, {}, {}, {"Foo::run"}},
      {"void f() { struct L { void g() { Foo a; } }; if (x) { Bar b; b.go(); } a.run(); }", "cpp", {}, {}, {},
       {"Bar::go"}},
      {"void f() { (*fp)(x); table[i](x); new Foo(y); }", "cpp", {}, {}, {"d.x"}, {}},
      {"struct S { void step(); void f() { this->step(); step(); max(); } void max(); };", "cpp",
       {"d.S::step", "d.S::max"}, {}, {}, {}},
      {"void S::f() { step(); other(); }\nstruct S { void step(); };", "cpp", {"d.S::step", "d.other"}, {}, {}, {}},
      // A capitalised method of the enclosing class is called, not built.
      {"struct S { void Run(); void f() { Run(); Widget(); } };", "cpp", {"d.S::Run"}, {"Widget"}, {}, {}},
      // A qualified member names the class written, not the one around.
      {"struct S : Base { void f() { this->Base::f(); w.ns::W::g(); } };", "cpp", {"Base::f", "W::g"}, {}, {}, {}},
  });
}

// A parameter, a local or a file's own variable shadows every function and
// type of its name: passed, assigned or called it is neither a function's
// address nor a call; a name declared only later, or in a block that has
// ended, still is.
TEST(CppCalls, NamesInScopeShadowOtherDeclarations) {
  expectRelations({
      {"void f(void (*entry)(void *)) { spawn(entry); entry(0); }", "c", {"d.spawn"}, {}, {}, {}},
      {"static lock_t lock; void f(void) { enter(&lock); cb = lock; }", "c", {"d.enter"}, {}, {}, {}},
      {"void f(void) { handler_t h = pick(); run(h); int done(int); use(done); }", "c", {"d.pick", "d.run", "d.use"},
       {}, {"d.done"}, {}},
      {"template <class S> void f(S&& sndr) { emplace<int>(static_cast<S&&>(sndr), 1); }", "cpp", {"d.emplace"},
       {}, {}, {}},
      {"bool f(const string& option) { return lookup(option); }", "cpp", {"d.lookup"}, {}, {}, {}},
      {"auto f(R receiver) { return {std::move(receiver)}; }", "cpp", {}, {}, {}, {}},
      {"void f(Callback Notify) { Notify(1); }", "cpp", {}, {}, {}, {}},
      {"void f() { auto l = [](int e) { use(e); }; l(1); for (auto& cb : cbs) run(cb); }", "cpp",
       {"d.use", "d.run"}, {}, {}, {}},
      {"void f() { auto [a, b] = pair(); g(a, b); h([c = a] { k(c); }); }", "cpp", {"d.pair", "d.g", "d.h", "d.k"},
       {}, {}, {}},
      {"void f() { if (auto p = get()) use(p); use(p); try {} catch (E& e) { report(e); } report(e); }",
       "cpp", {"d.get", "d.use", "d.report"}, {}, {"d.p", "d.e"}, {}},
      {"void f() { std::for_each(a, b, [](int x) { use(x); }); use(x); }", "cpp", {"d.use"}, {}, {"d.a", "d.b", "d.x"},
       {}},
      // Before its declaration and outside its block the name is the function's.
      {"void f() { reg(on_event); { int on_event = 0; use(on_event); } use(on_event); }", "cpp", {"d.reg", "d.use"}, {},
       {"d.on_event"}, {}},
      {"void f() { reg(later); }\nint later = 0;", "cpp", {"d.reg"}, {}, {"d.later"}, {}},
      // A variable of another namespace, a method of the class around.
      {"namespace a { int v; }\nvoid f() { reg(v); }", "cpp", {"d.reg"}, {}, {"d.v"}, {}},
      {"int step;\nstruct S { void step(); void f() { reg(step); } };", "cpp", {"d.reg"}, {}, {"d.S::step"}, {}},
  });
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

// Overloads are one symbol: a call from one to another is no recursion,
// told by the argument count against the caller's parameters and the
// other overloads the file declares; a qualified call of a base's member
// is the base's.
TEST(CppCalls, SelfCallsReachingAnotherOverloadAreNoRecursion) {
  struct Case {
    std::string src, lang, name;
    std::vector<bool> recursive;  // each definition of the name, in order
  };
  const std::vector<Case> cases = {
      {"void write(const char* s) { write(s, strlen(s)); }\n"
       "void write(const char* s, size_t n) { if (n) write(s + 1, n - 1); }",
       "cpp", "d.write", {false, true}},
      {"void push(int v) { push(Value(v)); }\nvoid push(Value v) {}", "cpp", "d.push", {false, false}},
      {"int fact(int n) { return n ? n * fact(n - 1) : 1; }", "cpp", "d.fact", {true}},
      {"void logAt(int level, const char* fmt, ...) { logAt(level, \"x\"); }", "cpp", "d.logAt", {true}},
      {"void opt(int a, int b = 0) { opt(a); }", "cpp", "d.opt", {true}},
      // The defaults may be those of the class's declaration in a header.
      {"void S::skip(int a, int b) { skip(a); }", "cpp", "d.S::skip", {true}},
      {"void S::pos(int a) { pos(a, 0, 1); }\nvoid S::pos(int a, int b) { pos(a, b, 1); }", "cpp", "d.S::pos",
       {false, false}},
      {"struct S { void f(int); void f(std::string); };\nvoid S::f(int x) { f(std::to_string(x)); }", "cpp",
       "d.S::f", {false}},
      {"struct S { void f(int); };\nvoid S::f(int x) { this->f(x - 1); }", "cpp", "d.S::f", {true}},
      {"void emit(const std::string& s);\nvoid emit(const string& text) { emit(text.substr(1)); }", "cpp", "d.emit",
       {true}},
      {"struct S : Base { void start() { this->Base::start(); } };", "cpp", "d.S::start", {false}},
      {"int none(void) { return none(1); }\nint any() { return any(1); }\nint zero(void) { return zero(); }", "c",
       "d.none", {false}},
      {"int any() { return any(1); }", "c", "d.any", {true}},
      // C has no overloads, whatever a prototype's spelling.
      {"static void put(unsigned long h, int n);\nstatic void put(unsigned long int h, int n) { put(h, n - 1); }", "c",
       "d.put", {true}},
      {"void put(unsigned h);\nvoid put(unsigned int h) { put(h - 1); }", "cpp", "d.put", {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    std::vector<bool> got;
    for (const facts::Fact& f : walkBody(c.src, c.lang)) {
      if (f.kind == "symbol" && f.name == c.name && f.PropBool("has_body")) got.push_back(f.PropBool("recursive_self"));
    }
    EXPECT_EQ(got, c.recursive);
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
