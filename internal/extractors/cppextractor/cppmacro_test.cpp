/*
 * Checks the macro support from the directive line up to the finished expansion. Source text goes
 * through collectMacros into a macroTable, which expandCall or expandTokens then reads, and
 * results are compared as joined token text. The parsing, merging and lexing steps underneath also
 * have tests of their own, so a failure there points at the step and not only at a wrong
 * expansion. The last tests hold the expander to its limits on depth and on tokens per invocation.
 */
#include "internal/extractors/cppextractor/cppmacro.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::cppextractor {
namespace {

// Puts nothing between tokens, so each blank in an expected string must come from a blank the
// token list itself carries.
std::string joined(const tokenList& ts) {
  std::string out;
  for (const token& t : ts) out += t.text;
  return out;
}

macroTable tableOf(std::string_view src) {
  macroTable t;
  collectMacros(src, t);
  return t;
}

TEST(CppMacroDefine, ParsesObjectAndFunctionLikeForms) {
  struct Case {
    std::string line;
    bool ok;
    std::string name;
    // nullopt means object-like, while an empty vector means function-like without named
    // parameters. `F (x) x` is the first kind because of the blank before "(", and `G()` is the
    // second.
    std::optional<std::vector<std::string>> params;
    bool variadic;
    // The variadic parameter is named here and left out of params: "__VA_ARGS__" for a plain
    // "...", "args" for `args...`.
    std::string variadicName;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"#define F (x) x", true, "F", std::nullopt, false, "", "(x) x"},
      {"#define F(x) x", true, "F", std::vector<std::string>{"x"}, false, "", "x"},
      {"#define EMPTY", true, "EMPTY", std::nullopt, false, "", ""},
      {"#define G() g()", true, "G", std::vector<std::string>{}, false, "", "g()"},
      {"  #  define LOG(fmt, ...) printf(fmt, __VA_ARGS__)", true, "LOG", std::vector<std::string>{"fmt"}, true,
       "__VA_ARGS__", "printf(fmt, __VA_ARGS__)"},
      {"#define V(args...) f(args)", true, "V", std::vector<std::string>{}, true, "args", "f(args)"},
      {"#define", false, "", std::nullopt, false, "", ""},
      {"#defineX 1", false, "", std::nullopt, false, "", ""},
      {"#define 1X", false, "", std::nullopt, false, "", ""},
      {"#define H(a", false, "", std::nullopt, false, "", ""},
      {"#include <x.h>", false, "", std::nullopt, false, "", ""},
      // A comment is a blank, inside a literal it is text.
      {"#define O_CREAT 0x0200 /* not fcntl */", true, "O_CREAT", std::nullopt, false, "", "0x0200"},
      {"#define E(a /* x */) f(a) // g(a)", true, "E", std::vector<std::string>{"a"}, false, "", "f(a)"},
      {"#define S \"/* kept */\" x/**/y", true, "S", std::nullopt, false, "", "\"/* kept */\" x y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = parseDefine(c.line);
    // Must be an ASSERT: the checks below dereference got, which is empty when parsing failed.
    ASSERT_EQ(got.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->def.params, c.params);
    EXPECT_EQ(got->def.variadic, c.variadic);
    EXPECT_EQ(got->def.variadicName, c.variadicName);
    EXPECT_EQ(got->def.body, c.body);
  }
}

TEST(CppMacroCollect, JoinsContinuationsCountsInactiveBlocksLaterWins) {
  // OFF sits under `#if 0` and is still collected, as conditions are not evaluated. The first
  // lines end in CRLF, so a backslash before "\r\n" has to continue a line just as one before "\n"
  // does.
  const macroTable t = tableOf(
      "#if 0\r\n#define OFF 1\r\n#endif\r\n"
      "#define LONG(a) one \\\r\n two \\\n three\n"
      "int x = 1; \\\n#define HIDDEN 2\n"
      "#define TWICE 1\n#define TWICE 2\n");
  ASSERT_TRUE(t.contains("OFF"));
  ASSERT_TRUE(t.contains("LONG"));
  // Each continuation turns into one blank. With the blank before the backslash and the one that
  // starts the next line, that makes three.
  EXPECT_EQ(t.at("LONG").body, "one   two   three");
  EXPECT_FALSE(t.contains("HIDDEN")) << "a continued code line is skipped whole";
  EXPECT_EQ(t.at("TWICE").body, "2");
}

TEST(CppMacroCollect, DefinitionsThatDifferAreAmbiguousAndLinesKept) {
  // SAME is repeated with an equal body and stays plain. The two bodies of F differ, and the
  // #undef between them does not reset that.
  macroTable t = tableOf("#define SAME 1\n#define SAME 1\n#define F(n) n\n#undef F\n#define F(n) n##f\n");
  EXPECT_FALSE(t.at("SAME").ambiguous);
  EXPECT_TRUE(t.at("F").ambiguous);
  EXPECT_EQ(t.at("F").body, "n##f");
  // Merging another file's tables: the same definition stays plain, a
  // different one, or one already ambiguous, does not.
  const auto objectLike = [](std::string body) {
    // params stays unset, which makes the definition object-like.
    macroDef d;
    d.body = std::move(body);
    return d;
  };
  addDefinition(t, "SAME", objectLike("1"));
  EXPECT_FALSE(t.at("SAME").ambiguous);
  addDefinition(t, "SAME", objectLike("2"));
  EXPECT_TRUE(t.at("SAME").ambiguous);
  // Equal to the definition now stored, yet the mark from the earlier clash with "1" has to
  // survive.
  addDefinition(t, "SAME", objectLike("2"));
  EXPECT_TRUE(t.at("SAME").ambiguous) << "once ambiguous, always";
  EXPECT_FALSE(t.at("SAME").functionLikeSomewhere);
  macroTable e = tableOf("#define E(name) name##32\n");
  // An object-like definition on top of a function-like one: only the last is stored, so the two
  // "somewhere" flags are what still tells that both forms occurred.
  addDefinition(e, "E", objectLike("2"));
  EXPECT_TRUE(e.at("E").ambiguous);
  EXPECT_FALSE(e.at("E").params.has_value()) << "the last one is kept";
  EXPECT_TRUE(e.at("E").functionLikeSomewhere);
  EXPECT_TRUE(e.at("E").objectLikeSomewhere);
  EXPECT_FALSE(t.at("F").objectLikeSomewhere) << "F took arguments each time";

  // Only #define and #undef are reported, so `int a;` and the #include give no entry. Lines count
  // from 1, and a continued directive has the number of its first line.
  const std::vector<lineDirective> lines =
      collectLineDirectives("int a;\n#define LONG(x) \\\n  x\n#undef LONG\n  # define B 2\n#include <x.h>\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].line, 2);
  EXPECT_EQ(lines[0].name, "LONG");
  ASSERT_TRUE(lines[0].def.has_value());
  EXPECT_EQ(lines[0].def->body, "x");
  EXPECT_EQ(lines[1].line, 4) << "after the continued line";
  EXPECT_EQ(lines[1].name, "LONG");
  // An #undef carries a name but no definition, which is how the two directives are told apart.
  EXPECT_FALSE(lines[1].def.has_value());
  EXPECT_EQ(lines[2].line, 5);
  EXPECT_EQ(lines[2].name, "B");
}

TEST(CppMacroLex, KindsOfTokens) {
  // Blanks are tokens too. "##" is a single token but "->" is two, and a signed exponent is split:
  // `1e+5` gives "1e", "+", "5", while `1.5e3` stays whole.
  const tokenList ts = lex("a->b \"s\\\"x\" 1.5e3 1e+5 ## #");
  std::vector<std::pair<tokKind, std::string>> got;
  for (const token& t : ts) got.emplace_back(t.kind, t.text);
  using K = tokKind;
  const std::vector<std::pair<tokKind, std::string>> want = {
      {K::tokIdent, "a"}, {K::tokPunct, "-"},           {K::tokPunct, ">"}, {K::tokIdent, "b"},
      {K::tokSpace, " "}, {K::tokString, "\"s\\\"x\""}, {K::tokSpace, " "}, {K::tokNumber, "1.5e3"},
      {K::tokSpace, " "}, {K::tokNumber, "1e"},         {K::tokPunct, "+"}, {K::tokNumber, "5"},
      {K::tokSpace, " "}, {K::tokPunct, "##"},          {K::tokSpace, " "}, {K::tokPunct, "#"},
  };
  EXPECT_EQ(got, want);
  // Leading digits are skipped, not taken as part of a number token, so 0x1F yields "x1F" and 2nd
  // yields "nd".
  EXPECT_EQ(allIdents("f(0x1F, 2nd)"), (std::vector<std::string>{"f", "x1F", "nd"}));
}

TEST(CppMacroExpand, InvocationsExpandAsWritten) {
  std::string chain;
  // Forty links are more than the nesting limit lets through, so C1 stops because of depth and not
  // because C41 has no definition.
  for (int i = 1; i <= 40; ++i) chain += "#define C" + std::to_string(i) + "(x) C" + std::to_string(i + 1) + "(x)\n";
  const macroTable t = tableOf(
      "#define LOG(fmt, ...) printf(fmt, __VA_ARGS__)\n"
      "#define V(args...) f(args)\n"
      "#define STR(x) #x\n"
      "#define CAT(a, b) a ## b\n"
      "#define EMPTYCAT(b) CAT(, b)\n"
      "#define ABC(a, b, c) a ## b ## c\n"
      "#define NOCALL(x) x NOCALL\n"
      "#define foo foo\n#define A B\n#define B A\n"
      "#define SELF(x) foo A\n" +
      chain);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string want;
  };
  // Variadic arguments are joined by a bare comma, "#" shrinks a run of blanks to one, and an
  // empty argument pastes as nothing. NOCALL without a "(" after it is no call. In SELF, foo names
  // itself and A leads through B back to A, so both stay as they are.
  const std::vector<Case> cases = {
      {"LOG", {"s", "a", "b"}, "printf(s, a,b)"},
      {"V", {"p", "q"}, "f(p,q)"},
      {"STR", {"a  +  b"}, "\"a + b\""},
      {"CAT", {"foo", "bar"}, "foobar"},
      {"EMPTYCAT", {"bar"}, "bar"},
      {"ABC", {"a", "b", "c"}, "abc"},
      {"NOCALL", {"y"}, "y NOCALL"},
      {"SELF", {""}, "foo A"},
      // Nested expansions stop after 32 levels: the replacement reached at
      // depth 33 is left as it stands.
      {"C1", {"z"}, "C34(z)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = expandCall(c.name, c.args, t);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(joined(*got), c.want);
  }
  const tokenList str = *expandCall("STR", {"a  +  b"}, t);
  ASSERT_EQ(str.size(), 1u);
  EXPECT_EQ(str[0].kind, tokKind::tokString);
  EXPECT_EQ(expandCall("foo", {}, t), std::nullopt) << "object-like";
  EXPECT_EQ(expandCall("MISSING", {}, t), std::nullopt);
}

// A preprocessor expands an argument before it replaces a parameter that
// no "#" or "##" takes, so a macro passed on to a pasting one pastes what
// it stands for.
TEST(CppMacroExpand, ArgumentsExpandedFirst) {
  const macroTable t = tableOf(
      "#define CAT(a, b) CAT1(a, b)\n#define CAT1(a, b) a##b\n#define TABLE idx\n#define STR(x) #x\n"
      "#define XSTR(x) STR(x)\n#define V(...) CAT1(__VA_ARGS__)\n#define EMPTY\n");
  struct Case {
    std::string call;
    std::string asWritten, expandedFirst;
  };
  // CAT only hands its arguments on, so expanding first turns TABLE into idx before CAT1 pastes
  // it. Called directly, CAT1 has its parameters next to "##" and pastes TABLE in both modes, just
  // as STR quotes it unexpanded.
  const std::vector<Case> cases = {
      {"CAT(TABLE, _get)", "TABLE_get", "idx_get"},
      {"CAT1(TABLE, _get)", "TABLE_get", "TABLE_get"},
      {"XSTR(TABLE)", "\"TABLE\"", "\"idx\""},
      {"STR(TABLE)", "\"TABLE\"", "\"TABLE\""},
      {"V(TABLE, _x)", "TABLE_x", "idx_x"},
      {"CAT(EMPTY, b)", "EMPTYb", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    for (const auto mode : {argumentExpansion::asWritten, argumentExpansion::expandedFirst}) {
      // Fresh for each mode, so that one run's spending cannot cut the other short.
      expansionBudget budget;
      const tokenList got = expandTokens(lex(c.call), t, nameSet{}, 0, budget, mode);
      EXPECT_EQ(joined(got), mode == argumentExpansion::asWritten ? c.asWritten : c.expandedFirst);
    }
  }
}

// Each level doubles its argument: without one budget for the whole
// invocation this grows to 2^32 tokens.
TEST(CppMacroExpand, DoublingChainStopsAtTheCallBudget) {
  std::string src;
  for (int i = 1; i <= 40; ++i) {
    src += "#define F" + std::to_string(i) + "(x) F" + std::to_string(i + 1) + "(x x)\n";
  }
  const macroTable t = tableOf(src);
  auto got = expandCall("F1", {"a"}, t);
  ASSERT_TRUE(got.has_value());
  // Every level may keep what it had when the budget ran out: bounded by
  // the levels times the budget, far from 2^32.
  EXPECT_LE(got->size(), static_cast<size_t>(kMacroMaxDepth + 1) * kMacroCallBudget);
  // Running out of budget still yields a partial result, neither nullopt nor an empty list.
  EXPECT_FALSE(got->empty());
  // Within the budget nothing changes: four levels give 16 copies.
  const macroTable small =
      tableOf("#define D1(x) D2(x x)\n#define D2(x) D3(x x)\n#define D3(x) D4(x x)\n#define D4(x) [x x]\n");
  // D1 passes on 2 copies, D2 4 and D3 8, and the body of D4 writes its argument twice, which
  // makes 16.
  EXPECT_EQ(joined(*expandCall("D1", {"a"}, small)), "[a a a a a a a a a a a a a a a a]");
}

}  // namespace
}  // namespace tarvo::cppextractor
