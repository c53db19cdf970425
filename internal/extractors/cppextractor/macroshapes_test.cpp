/*
 * Runs small sources through the extractor and checks which names end up as function-pointer
 * candidates, and on which fact. File-level shapes are read from the module fact of directory d,
 * an initializer's names from the symbol it initializes. Macros must be collected into a table
 * before extraction, since calls are expanded from that table. The last test calls the text
 * helpers directly, without parsing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/facts/testing.h"

namespace tarvo::cppextractor {
namespace {

using facts::testing::Targets;

// The function-pointer candidates of the file's module fact, with the
// file's own definitions as the macro table.
std::vector<std::string> moduleCandidates(std::string_view src, std::string_view lang = "c", bool withMacros = true) {
  macroTable macros;
  // Without this step the table stays empty, and a macro call in the source is handled as a call
  // to an unknown name.
  if (withMacros) collectMacros(src, macros);
  const FactVec facts = extractFileAST(src, lang == "c" ? "d/x.c" : "d/x.cpp", lang, macros);
  const facts::Fact* m = facts::testing::FindFact(facts, "module", "d");
  // A file without a module fact and one whose module fact has no candidates both give an empty
  // list.
  return m == nullptr ? std::vector<std::string>{} : Targets(*m, "func_ptr_candidate");
}

TEST(CppMacroShapes, FileLevelShapesGiveCandidates) {
  struct Case {
    std::string src;
    std::vector<std::string> want;
    bool withMacros = true;
  };
  // In a #define body a name counts only before "(" or after a plain "=". So CB's my_callback is
  // passed over, and in T the names after "==", "+=" and ">=" are too, while P yields fn through
  // the "&". REGISTER's own body gives register_handler; on_start comes from the call and is found
  // even without the definition. DEFAULT_HANDLER is dropped for being all capitals.
  const std::vector<Case> cases = {
      {"#define REGISTER(fn) register_handler(#fn, fn)\nREGISTER(on_start);\n", {"d.register_handler", "d.on_start"}},
      {"REGISTER(on_start);\n", {"d.on_start"}, false},
      {"#define START() engine_start()\n", {"d.engine_start"}},
      {"#define CB my_callback\n", {}},
      {"#define SET_CB(x) cb = my_callback\n", {"d.my_callback"}},
      {"#define T(a, b, n, x, limit) (a == b) + (n += step) + (x >= limit)\n", {}},
      {"#define P(p, fn) p = &fn; p=fn2\n", {"d.fn", "d.fn2"}},
      {"handler(DEFAULT_HANDLER);\n", {}},
      {"handler(buf, &cb);\n", {"d.buf", "d.cb"}},
      {"INIT(ops.read = my_read);\n", {"d.my_read"}},
      {"{ run_detached(); }\n", {"d.run_detached"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(moduleCandidates(c.src, "c", c.withMacros), c.want);
  }
}

TEST(CppMacroShapes, MacroDeclarationsExpandInsteadOfDeclaring) {
  const std::string src =
      "#define DEFINE_LIST(name) struct list name = { .push = name##_push }\nDEFINE_LIST(pending);\n";
  macroTable macros;
  collectMacros(src, macros);
  const FactVec facts = extractFileAST(src, "d/x.c", "c", macros);
  EXPECT_THAT(facts::testing::NamesOf(facts, "symbol"), ::testing::IsEmpty());
  const facts::Fact* m = facts::testing::FindFact(facts, "module", "d");
  ASSERT_NE(m, nullptr);
  // Pasting name##_push with pending for name makes pending_push, a word found nowhere in the
  // source.
  EXPECT_THAT(Targets(*m, "func_ptr_candidate"), ::testing::Contains("d.pending_push"));
  // Without the macro there is nothing to expand.
  const FactVec plain = extractFileAST(src.substr(src.find('\n') + 1), "d/x.c", "c", macroTable{});
  const facts::Fact* pm = facts::testing::FindFact(plain, "module", "d");
  if (pm != nullptr)
    EXPECT_THAT(Targets(*pm, "func_ptr_candidate"), ::testing::Not(::testing::Contains("d.pending_push")));
}

TEST(CppMacroShapes, InitializersAndTemplateDefaults) {
  const FactVec facts = extractFileAST(
      "static const struct ops o = { .open = my_open, .close = &my_close, .n = 3, .name = \"x\" };\n"
      "template <int (*F)(int) = default_fn> struct H {};\n",
      "d/x.cpp", "cpp", macroTable{});
  // The designators .open and .close, the number and the string yield nothing, and the "&" before
  // my_close is stripped. These names belong to o, while the template default below goes to the
  // module.
  EXPECT_THAT(Targets(facts::testing::ExpectFact(facts, "symbol", "d.o"), "func_ptr_candidate"),
              ::testing::ElementsAre("d.my_open", "d.my_close"));
  const facts::Fact* m = facts::testing::FindFact(facts, "module", "d");
  ASSERT_NE(m, nullptr);
  EXPECT_THAT(Targets(*m, "func_ptr_candidate"), ::testing::ElementsAre("d.default_fn"));
}

TEST(CppMacroShapes, NameTests) {
  struct Case {
    std::string s;
    bool want;
  };
  // At least one capital is required, so "_1" fails although digits and underscores are allowed.
  // "ÉTÉ" passes because whole code points are tested, not bytes.
  for (const Case& c : std::vector<Case>{{"MAX_SIZE", true},
                                         {"X", true},
                                         {"X509", true},
                                         {"ÉTÉ", true},
                                         {"_1", false},
                                         {"Foo", false},
                                         {"max", false},
                                         {"", false}}) {
    EXPECT_EQ(isAllCapsConst(c.s), c.want) << c.s;
  }
  // Keywords are not filtered, so "if" is kept for the "(" after it. h follows "==" and is
  // skipped, k is reached through the "&", and in 2nd the scan starts at n, as a digit cannot
  // begin a name.
  EXPECT_THAT(macroFuncRefIdents("if (x) f (1); y = g; z == h; w = &k; 2nd()"),
              ::testing::ElementsAre("if", "f", "g", "k", "nd"));
  // With "=" as the very first character, nothing before it could make it a compound operator.
  EXPECT_TRUE(precededByAssign("=f", 1));
  EXPECT_FALSE(precededByAssign("f", 0));
}

}  // namespace
}  // namespace tarvo::cppextractor
