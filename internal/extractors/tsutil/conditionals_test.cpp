// The conditionals whose directives split a construct, read from the text.
#include "internal/extractors/tsutil/conditionals.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarvo::tsutil {
namespace {

// The texts the ranges leave out, in order.
std::vector<std::string> LeftOut(const std::string& src, const ConditionalSyntax& syntax) {
  std::vector<std::pair<uint32_t, uint32_t>> bytes;
  SplittingConditionals(src, bytes, syntax);
  std::vector<std::string> out;
  for (const auto& [from, to] : bytes) out.push_back(src.substr(from, to - from));
  return out;
}

TEST(SplittingConditionals, OnlyConditionalsInsideAConstructGo) {
  struct shape {
    const char* name;
    std::string src;
    std::vector<std::string> leftOut;
    bool verbatim = false;
  };
  const std::vector<shape> shapes = {
      {"head split", "class C {\n#if A\n  int P\n#else\n  long P\n#endif\n  { get; }\n}\n",
       {"#if A", "#else\n  long P\n#endif"}},
      {"whole members", "class C {\n#if A\n  void F() {}\n#else\n  void G();\n#endif\n}\n", {}},
      {"labels and commas",
       "switch (x) {\ncase 1:\n#if A\n  f(a,\n#endif\n  b);\ndefault:\n#if B\n  g();\n#endif\n}\n",
       {}},
      {"value after =", "string s =\n#if A\n  \"a\";\n#elif B\n  \"b\";\n#endif\n", {"#if A", "#elif B\n  \"b\";\n#endif"}},
      // A verbatim string's backslash escapes nothing, so its line ends the
      // statement, where a C string's escaped quote runs on; a comment's
      // text is no code.
      {"verbatim string", "string p = @\"C:\\\";\n#if A\nint x; // x =\n#endif\n", {}, true},
      {"escaped quote", "char* p = \"C:\\\";\n#if A\nint x;\n#endif\n", {"#if A", "#endif"}},
      {"unclosed", "int x =\n#if A\n 1;\n#else\n 2;\n", {"#if A"}},
  };
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(LeftOut(s.src, {.verbatim_strings = s.verbatim}), s.leftOut);
  }
}

// Where no grammar reads a directive inside a bracket or an initializer
// list, a "," or ")" there goes on the construct: a template's argument
// list written per limit, a call's arguments, a member initialised under a
// conditional, and an attribute that belongs to the declaration after the
// conditional. A "," in a braced list, or after brackets that closed, ends
// an item the grammar can place, and a shift or an arrow opens nothing.
TEST(SplittingConditionals, CommasAndParenthesesInsideOpenListsGoOnTheConstruct) {
  struct shape {
    const char* name;
    std::string src;
    std::vector<std::string> leftOut;
  };
  const std::vector<shape> shapes = {
      {"template arguments, nested",
       "template <typename A>\nstruct tuple<A, nil_t,\n#if LIMIT > 3\n    nil_t,\n#if LIMIT > 6\n    nil_t,\n#endif\n"
       "#else\n    void_t,\n#endif\n    nil_t\n> {\n  A a;\n};\n",
       {"#if LIMIT > 3", "#else\n    void_t,\n#endif", "#if LIMIT > 6", "#endif"}},
      {"call arguments", "void f() {\n  g(a,\n#ifdef B\n    b,\n#endif\n    c);\n}\n", {"#ifdef B", "#endif"}},
      {"braced list after a closed comparison",
       "int v[] = {\n  (a < b),\n#if A\n  1,\n#endif\n  2\n};\n", {}},
      {"a closed template argument list", "std::map<K, std::vector<V>> m, n,\n#if A\n  o;\n#endif\n", {}},
      {"shift and arrow", "int x = a << 2, y = p->q,\n#if A\n  z;\n#endif\n", {}},
      {"initializer list",
       "buf(const mutable_buffer& b) BOOST_NOEXCEPT\n  : data_(b.data()),\n    size_(b.size())\n#if DEBUG\n"
       "    , check_(b.check())\n#endif\n{\n}\n",
       {"#if DEBUG", "#endif"}},
      {"an attribute for the declaration after the conditional",
       "class file {\n#if defined(MSVC) \\\n  && (MSVC >= 1400)\n  __declspec(deprecated(\"always fails \"\n"
       "        \"before 8.1.\"))\n#endif\n  handle release();\n#ifdef GCC\n  __attribute__((cold))\n#endif\n  void g();\n};\n",
       {"#if defined(MSVC) \\\n  && (MSVC >= 1400)", "#endif"}},
      {"a condition's parenthesis, a body under a conditional",
       "void f() {\n  if (x)\n#if A\n    g();\n#else\n    h();\n#endif\n  k(c ? f(x) : y);\n}\n", {}},
  };
  for (const shape& s : shapes) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(LeftOut(s.src, {.bracketed_lists = true, .attributes = {"__declspec"}}), s.leftOut);
  }
}

// Code that begins with a token no construct begins with, right after a
// directive, goes on the construct before it, whatever that ended with: a
// trailing return type written only for the compiler. A syntax without
// such tokens reads the same text as before.
TEST(SplittingConditionals, CodeBeginningWithAContinuingTokenGoesOnTheConstruct) {
  const std::string src =
      "auto f(T t)\n#if !defined(DOC)\n  // the type\n  -> decltype(g(t))\n#endif\n{\n  return g(t);\n}\n"
      "int h(int x);\n#if A\nint p = q->r;\n#endif\n";
  EXPECT_EQ(LeftOut(src, {.bracketed_lists = true, .continuing_tokens = {"->"}}),
            (std::vector<std::string>{"#if !defined(DOC)", "#endif"}));
  EXPECT_EQ(LeftOut(src, {.bracketed_lists = true}), std::vector<std::string>{});
}

TEST(ConditionalDirectives, EveryDirectiveLineOfEachConditional) {
  const std::string src =
      "#ifndef G_H\n#define G_H\n"
      "#if defined A \\\n    || defined B\n int a;\n#elif C\n int c;\n#else\n int d;\n#endif\n"
      "/* #if X */ const char* s = \"#endif\";\n"
      "#endif\n"
      "#ifdef OPEN\n";
  std::vector<std::vector<std::string>> got;
  for (const auto& directives : ConditionalDirectives(src)) {
    std::vector<std::string> lines;
    for (const auto& [from, to] : directives) lines.push_back(src.substr(from, to - from));
    got.push_back(lines);
  }
  const std::vector<std::vector<std::string>> want = {
      {"#ifndef G_H", "#endif"},
      {"#if defined A \\\n    || defined B", "#elif C", "#else", "#endif"},
      {"#ifdef OPEN"},
  };
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tarvo::tsutil
