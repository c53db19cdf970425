/*
 * Checks the two steps that decide a header's language. The first three tests scan literal text
 * and look at the clues it yields: whether it holds C++-only constructs, whether it uses C
 * linkage, and which includes it names. The last test fills those clues by hand, so it checks
 * settling apart from scanning. Settling joins the file list, starting languages and clues by
 * index, and needs the path index built from the same list first.
 */
#include "internal/extractors/cppextractor/headerlang.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::cppextractor {
namespace {

// A construct counts only if a C compiler could also read it. Under `__cplusplus && X` it never
// does, so the header stays C; under `__cplusplus || X` a C build with X set would meet it, so the
// header must be C++.
TEST(HeaderLanguageClues, ConstructsOnlyCppHasAtFileOrNamespaceScope) {
  struct Case {
    const char* name;
    std::string text;
    bool cppOnly;
  };
  // The false rows hold the same keywords in places where C allows them: `int class;` is a member
  // name and `unsigned public : 1` a bit-field, not an access label. In the row with a function
  // head in both branches, counting both heads would give two opening braces against one closing,
  // leaving the template at depth 1 instead of file scope.
  const std::vector<Case> cases = {
      {"namespace", "namespace fmt { inline namespace v11 {\nint f();\n} }\n", true},
      {"anonymous namespace", "namespace {\nint f();\n}\n", true},
      {"namespace alias", "namespace fs = std::filesystem;\n", true},
      {"class with export macro and base", "class FMT_API format_error : public std::runtime_error {\n};\n", true},
      {"class forward declaration", "class Handle;\nint use(Handle* h);\n", true},
      {"enum class", "enum class Color : unsigned char { red };\n", true},
      {"template", "template <typename T>\nstruct box;\n", true},
      {"access label in a struct", "struct S {\n public:\n  int x;\n};\n", true},
      {"using namespace", "using namespace std;\n", true},
      {"alias declaration", "using size_type = unsigned long;\n", true},
      {"extern C++", "extern \"C++\" {\nint f(int);\n}\n", true},
      {"standard header without extension", "#include <vector>\nint f(void);\n", true},
      {"a .hpp included", "#include \"detail/impl.hpp\"\n", true},
      {"after digit separators", "enum { big = 1'000'000 }; namespace n {}\n", true},
      // The first branch of a conditional is followed: the open braces of
      // the #else branch do not hide the template after it.
      {"after a function head in both branches",
       "#if WIDE\nvoid put(long v) {\n#else\nvoid put(int v) {\n#endif\n}\ntemplate <class T> struct X;\n", true},
      {"plain C", "typedef struct point { int x, y; } point;\nint point_add(point *a, const point *b);\n", false},
      {"C header with an extern C guard",
       "#ifdef __cplusplus\nextern \"C\" {\n#endif\nint f(void);\n#ifdef __cplusplus\n}\n#endif\n", false},
      {"C++ only where only a C++ compiler reads",
       "#ifdef __cplusplus\n#include <cstddef>\nextern \"C\" {\n#endif\nint f(void);\n#ifdef __cplusplus\n}\n"
       "template <class T> T id(T v) { return v; }\n#endif\n",
       false},
      {"a conjunction with __cplusplus is read by C++ only",
       "#if defined __cplusplus && (__GNUC__ > 4 || defined __clang__)\nnamespace std_ext {}\n#endif\n", false},
      {"a disjunction with __cplusplus is read by C too",
       "#if defined(__cplusplus) || defined(WITH_CLASSES)\nclass Shape {};\n#endif\n", true},
      {"the #else of a C-only branch is read by C++ only",
       "#if !defined(__cplusplus)\ntypedef int bool_t;\n#else\nnamespace c {}\n#endif\n", false},
      {"C names that are C++ keywords",
       "struct node { int class; char *namespace; struct class *template; };\n"
       "int f(struct node *p) { return p->class + (p->namespace < 0); }\nint private_x;\n",
       false},
      {"keywords in comments and literals",
       "/* namespace x { */\n// class X {\nconst char *s = \"template <T>\";\nchar c = '{';\nint public_;\n", false},
      {"a bit-field named public", "struct flags { unsigned public : 1; };\n", false},
  };
  for (const Case& c : cases) {
    // The expectation below does not stop the loop, so the trace tells which rows failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanLanguageClues(c.text).cppOnly, c.cppOnly);
  }
}

TEST(HeaderLanguageClues, IncludesAndCLinkage) {
  // Three of the six include-like lines count. The macro include has no literal path, and the
  // other two sit inside a comment and a string.
  const languageClues got = scanLanguageClues(
      "#include \"lib/x.h\" // the widget\n"
      "  #  include <lib/y.h>\n"
      "extern \"C\" {\n"
      "#include \"c.h\"\n"
      "}\n"
      "#include MACRO_HEADER\n"
      "/* #include \"commented.h\" */\n"
      "const char *s = \"#include \\\"quoted.h\\\"\";\n");
  // Asserted rather than expected, because the indexing below would run past the end of a shorter
  // vector.
  ASSERT_EQ(got.includes.size(), 3u);
  EXPECT_EQ(got.includes[0].text, "lib/x.h");
  EXPECT_FALSE(got.includes[0].angle);
  EXPECT_FALSE(got.includes[0].cLinkage);
  EXPECT_EQ(got.includes[1].text, "lib/y.h");
  EXPECT_TRUE(got.includes[1].angle);
  EXPECT_EQ(got.includes[2].text, "c.h");
  // Linkage is recorded per include: this one stands between the braces of the `extern "C"` block,
  // the first two before it.
  EXPECT_TRUE(got.includes[2].cLinkage);
  EXPECT_TRUE(got.cLinkage);
  // An `extern "C"` block alone is no C++-only clue, even without a `__cplusplus` guard.
  EXPECT_FALSE(got.cppOnly);
  EXPECT_FALSE(scanLanguageClues("int extern_c;\n").cLinkage);
  // The declarations macros of C headers stand for extern "C" blocks.
  for (const char* text : {"__BEGIN_DECLS\n#include <bits/types.h>\nint f(void);\n__END_DECLS\n#include \"after.h\"\n",
                           "G_BEGIN_DECLS\n#include <bits/types.h>\nint f(void);\nG_END_DECLS\n#include \"after.h\"\n"}) {
    SCOPED_TRACE(text);
    const languageClues decls = scanLanguageClues(text);
    EXPECT_TRUE(decls.cLinkage);
    ASSERT_EQ(decls.includes.size(), 2u);
    EXPECT_TRUE(decls.includes[0].cLinkage);
    // The end macro closes the region, so an include after it has ordinary linkage again.
    EXPECT_FALSE(decls.includes[1].cLinkage);
  }
}

// Odd text ends the scan cleanly: unterminated comments and literals, stray
// closing braces, an #else or #endif without its #if, deep nesting.
TEST(HeaderLanguageClues, OddTextNeverFails) {
  // The results are dropped, since only returning matters here. The 100000 open braces would
  // strain a scanner that recursed once per brace.
  for (const std::string& text : {std::string("/* open"), std::string("\"open\nnamespace a {}"),
                                  std::string("R\"x(raw"), std::string("}}}#endif\n#else\nclass A {};"),
                                  std::string(100000, '{') + "class A {};", std::string("#include \""),
                                  std::string("\\"), std::string("'")}) {
    (void)scanLanguageClues(text);
  }
  EXPECT_TRUE(scanLanguageClues("\"open\nnamespace a {}").cppOnly) << "a literal ends at its line";
  EXPECT_FALSE(scanLanguageClues("R\"x(namespace a {})x\";\n").cppOnly) << "a raw string hides its text";
}

// A C++ includer turns a header into C++ unless the include stands in a C linkage block or the
// header declares C linkage itself.
TEST(HeaderLanguageSettle, IncludedByCppUnlessCLinkage) {
  const std::vector<std::string> parsed = {"src/a.cc",           "include/lib/x.h", "include/lib/detail.h",
                                           "include/lib/guard.h", "include/lib/wrap.h", "c/only.h",
                                           "c/main.c",            "include/lib/cls.h"};
  std::vector<languageClues> clues(parsed.size());
  // The flags after each text are angle, then C linkage. `lib/wrap.h` therefore stays C because of
  // how it is included, and `missing.h` matches no parsed file and changes nothing.
  clues[0].includes = {{"lib/x.h", false, false}, {"lib/guard.h", true, false}, {"lib/wrap.h", false, true},
                       {"missing.h", false, false}};
  // `src/a.cc` does not include `detail.h`, so its expected "cpp" can come only through `x.h`,
  // which itself starts as C.
  clues[1].includes = {{"detail.h", false, false}};
  clues[3].cLinkage = true;
  // This include does name `c/only.h`, but its includer is C, so the header stays C.
  clues[6].includes = {{"../c/only.h", false, false}};
  clues[7].cppOnly = true;
  std::vector<std::string> langs = {"cpp", "c", "c", "c", "c", "c", "c", "c"};
  headerPathIndex headers = buildHeaderPathIndex(parsed);
  EXPECT_THAT(settleLanguages(parsed, langs, clues, headers),
              ::testing::ElementsAre("cpp", "cpp", "cpp", "c", "c", "c", "c", "cpp"));
}

}  // namespace
}  // namespace tarvo::cppextractor
