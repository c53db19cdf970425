// The conditionals whose directives split a construct, read from the text.
#include "internal/extractors/tsutil/conditionals.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarvo::tsutil {
namespace {

// The texts the ranges leave out, in order.
std::vector<std::string> LeftOut(const std::string& src, bool verbatim) {
  std::vector<std::pair<uint32_t, uint32_t>> bytes;
  SplittingConditionals(src, bytes, {.verbatim_strings = verbatim});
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
    EXPECT_EQ(LeftOut(s.src, s.verbatim), s.leftOut);
  }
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
