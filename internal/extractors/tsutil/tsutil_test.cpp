#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "internal/extractors/tsutil/arguments.h"
#include "internal/extractors/tsutil/contain.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/tsutil/parse.h"
#include "internal/extractors/tsutil/syntax_errors.h"
#include "internal/grammars/grammars.h"

namespace tarvo::tsutil {
namespace {


TEST(KindTable, HoldsOneNamePerSymbolAndNamesNodesLikeTreeSitter) {
  const TSLanguage* ts = grammars::typescript();
  const KindTable& kinds = KindsFor(ts);
  ASSERT_EQ(kinds.names.size(), ts_language_symbol_count(ts));

  const std::string src = "function f(a) { return a + 1; }\nconst g = () => f(2);\n";
  ParsedSource tree = Parse(ts, src);
  TSNode root = tree.root();
  // Every node of the tree, named or not, gets the name tree-sitter gives it.
  std::vector<TSNode> stack{root};
  int visited = 0;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    ++visited;
    EXPECT_EQ(kinds.Of(n), std::string_view(ts_node_type(n)));
    for (uint32_t i = 0; i < ts_node_child_count(n); ++i) stack.push_back(ts_node_child(n, i));
  }
  EXPECT_GT(visited, 20);
  EXPECT_EQ(kinds.Of(root), "program");
  EXPECT_EQ(kinds.Of(TSNode{}), "");
}

TEST(KindTable, ErrorNodeGetsTreeSitterName) {
  const KindTable& kinds = KindsFor(grammars::typescript());
  ParsedSource tree = Parse(grammars::typescript(), "function ( { ) ] let = = = ;;");
  TSNode root = tree.root();
  ASSERT_TRUE(ts_node_has_error(root));
  auto errors = QueryNodes("typescript", grammars::typescript(), "(ERROR) @e", root);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(kinds.Of(errors[0]), "ERROR");
  EXPECT_TRUE(kinds.Set({"ERROR"}).Has(errors[0]));
  EXPECT_FALSE(kinds.Set({"program"}).Has(errors[0]));
}

TEST(KindTable, SameTableForEveryCallerAndThread) {
  const TSLanguage* go = grammars::go();
  std::vector<const KindTable*> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&got, i, go] { got[i] = &KindsFor(go); });
  }
  for (auto& t : threads) t.join();
  for (const KindTable* t : got) EXPECT_EQ(t, &KindsFor(go));
  EXPECT_NE(&KindsFor(go), &KindsFor(grammars::python()));
}

TEST(KindSet, MatchesEveryNodeOfItsKindsAndNothingElse) {
  const TSLanguage* ts = grammars::typescript();
  const KindTable& kinds = KindsFor(ts);
  KindSet fns = kinds.Set({"function_declaration", "arrow_function", "no_such_kind"});
  const std::string src = "function f() {}\nconst g = () => 1;\nclass C { m() {} }\n";
  ParsedSource tree = Parse(ts, src);
  std::vector<TSNode> stack{tree.root()};
  int hits = 0;
  while (!stack.empty()) {
    TSNode n = stack.back();
    stack.pop_back();
    std::string_view kind = kinds.Of(n);
    EXPECT_EQ(fns.Has(n), kind == "function_declaration" || kind == "arrow_function") << kind;
    hits += fns.Has(n);
    for (uint32_t i = 0; i < ts_node_child_count(n); ++i) stack.push_back(ts_node_child(n, i));
  }
  EXPECT_EQ(hits, 2);
  EXPECT_FALSE(fns.Has(TSNode{}));
  EXPECT_TRUE(KindSet().empty());
  EXPECT_TRUE(kinds.Set({"no_such_kind"}).empty());
}

TEST(Text, CopiesTheNodeBytes) {
  const std::string src = "const answer = 42;\n";
  ParsedSource tree = Parse(grammars::typescript(), src);
  auto nums = QueryNodes("typescript", grammars::typescript(), "(number) @n", tree.root());
  ASSERT_EQ(nums.size(), 1u);
  EXPECT_EQ(Text(nums[0], src), "42");
  EXPECT_EQ(TextView(nums[0], src), "42");
  EXPECT_EQ(Text(TSNode{}, src), "");
}

// The child lists and stack pushes come from one cursor pass over a wide
// node; a stack walk takes the pushed children in source order, after what
// was pushed before them and whatever the entries are made of.
TEST(WithoutBackticks, UnquotesAWholeQuotedNameOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"`default`", "default"},          {"`reads a value`", "reads a value"}, {"plain", "plain"},
      {"``", "``"},                      {"`", "`"},                           {"`open", "`open"},
      {"a.`type`", "a.`type`"},          {"`a.b`", "`a.b`"},                   {"", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(WithoutBackticks(name), want) << name;
}

TEST(Children, ListsAndPushesEveryChildInSourceOrder) {
  const std::string src = "f(a, b, c);";
  ParsedSource tree = Parse(grammars::typescript(), src);
  auto args = QueryNodes("typescript", grammars::typescript(), "(arguments) @a", tree.root());
  ASSERT_EQ(args.size(), 1u);
  auto texts = [&](const std::vector<TSNode>& nodes) {
    std::vector<std::string> out;
    for (TSNode n : nodes) out.push_back(Text(n, src));
    return out;
  };
  EXPECT_EQ(texts(Children(args[0])), (std::vector<std::string>{"(", "a", ",", "b", ",", "c", ")"}));
  EXPECT_EQ(texts(NamedChildren(args[0])), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(Children(TSNode{}).empty());

  std::vector<TSNode> stack{tree.root()};
  PushNamedChildren(stack, args[0]);
  std::vector<std::string> popped;
  while (stack.size() > 1) {
    popped.push_back(Text(stack.back(), src));
    stack.pop_back();
  }
  EXPECT_EQ(popped, (std::vector<std::string>{"a", "b", "c"}));

  std::vector<std::pair<TSNode, int>> frames{{TSNode{}, 0}};
  PushChildren(frames, args[0], [](TSNode c) { return std::pair<TSNode, int>{c, 7}; });
  ASSERT_EQ(frames.size(), 8u);
  EXPECT_EQ(Text(frames.back().first, src), "(");
  EXPECT_EQ(Text(frames[1].first, src), ")");
  EXPECT_EQ(frames.back().second, 7);
  PushChildren(stack, TSNode{});
  EXPECT_EQ(stack.size(), 1u);
}

// A comment between two arguments is an extra node of every grammar: the
// argument readers must never count it.
TEST(Arguments, LeaveOutCommentsBetweenArgumentsInEveryGrammar) {
  struct Case {
    const char* language;
    const TSLanguage* grammar;
    const char* list_kind;
    std::string src;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"typescript", grammars::typescript(), "arguments", "f(/* a */ x, // b\n y);\n", {"x", "y"}},
      {"rust", grammars::rust(), "arguments", "fn m() { r.route(\"/k\", // c\n get(h)); }\n", {"\"/k\"", "get(h)"}},
      {"python", grammars::python(), "argument_list", "f(x,  # c\n  y)\n", {"x", "y"}},
      {"ruby", grammars::ruby(), "argument_list", "f(x, # c\n  y)\n", {"x", "y"}},
      {"java", grammars::java(), "argument_list", "class A { void m() { f(x, /* c */ y); } }\n", {"x", "y"}},
      {"go", grammars::go(), "argument_list", "package p\nfunc m() { f(x, /* c */ y) }\n", {"x", "y"}},
      {"php", grammars::php(), "arguments", "<?php f($x, /* c */ $y);\n", {"$x", "$y"}},
      {"cpp", grammars::cpp(), "argument_list", "void m() { f(x, /* c */ y); }\n", {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ParsedSource tree = Parse(c.grammar, c.src);
    ASSERT_TRUE(tree.ok());
    const std::string query = std::string("(") + c.list_kind + ") @args";
    auto lists = QueryNodes(c.language, c.grammar, query, tree.root());
    ASSERT_FALSE(lists.empty());
    const TSNode list = lists.front();  // the outer call's, before those nested in it
    std::vector<std::string> got;
    for (TSNode a : Arguments(list)) got.push_back(Text(a, c.src));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(Text(FirstArgument(list), c.src), c.want.front());
    EXPECT_GT(NamedChildren(list).size(), got.size());  // the comment is still a named child
  }
  EXPECT_TRUE(Arguments(TSNode{}).empty());
  EXPECT_TRUE(ts_node_is_null(FirstArgument(TSNode{})));
}

TEST(Parse, OwnsTheTreeAndRefusesWhatItCannotParse) {
  const std::string src = "package p\nobject O { def f = 1 }\n";
  ParsedSource parsed = Parse(grammars::scala(), src);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(std::string(ts_node_type(parsed.root())), "compilation_unit");
  EXPECT_EQ(ts_node_end_byte(parsed.root()), src.size());
  ParsedSource moved = std::move(parsed);
  EXPECT_TRUE(moved.ok());
  EXPECT_FALSE(parsed.ok());  // NOLINT(bugprone-use-after-move): a moved-from tree is empty
  EXPECT_TRUE(ts_node_is_null(parsed.root()));
  EXPECT_FALSE(Parse(nullptr, src).ok());
}

TEST(QueryNodes, CapturesInMatchOrder) {
  const std::string src = "f(1);\ng(2, 3);\n";
  ParsedSource tree = Parse(grammars::typescript(), src);
  TSNode root = tree.root();
  auto calls = QueryNodes("typescript", grammars::typescript(),
                          "(call_expression function: (identifier) @f arguments: (arguments) @a)", root);
  std::vector<std::string> texts;
  for (TSNode n : calls) texts.push_back(Text(n, src));
  EXPECT_EQ(texts, (std::vector<std::string>{"f", "(1)", "g", "(2, 3)"}));
}

TEST(QueryNodes, BadQueryAbsentRootOrLanguageGiveNothing) {
  const std::string src = "f(1);\n";
  ParsedSource tree = Parse(grammars::typescript(), src);
  TSNode root = tree.root();
  for (int i = 0; i < 2; ++i) {  // the failure is remembered, never an error
    EXPECT_TRUE(QueryNodes("typescript", grammars::typescript(), "(no_such_node) @x", root).empty());
    EXPECT_TRUE(QueryNodes("typescript", grammars::typescript(), "((call_expression", root).empty());
  }
  EXPECT_TRUE(QueryNodes("typescript", grammars::typescript(), "(call_expression) @c", TSNode{}).empty());
  EXPECT_TRUE(QueryNodes("typescript", nullptr, "(call_expression) @c", root).empty());
  // The language name is part of the key: the same text compiles for another grammar.
  ParsedSource go = Parse(grammars::go(), "package p\nfunc f() { g() }\n");
  EXPECT_EQ(QueryNodes("go", grammars::go(), "(call_expression) @c", go.root()).size(), 1u);
  EXPECT_EQ(QueryNodes("typescript", grammars::typescript(), "(call_expression) @c", root).size(), 1u);
}

TEST(QueryNodes, SharedAcrossThreads) {
  const std::string src = "a(); b(); c();\n";
  std::vector<size_t> counts(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < counts.size(); ++i) {
    threads.emplace_back([&, i] {
      ParsedSource tree = Parse(grammars::tsx(), src);
      counts[i] = QueryNodes("tsx", grammars::tsx(), "(call_expression) @c", tree.root()).size();
    });
  }
  for (auto& t : threads) t.join();
  for (size_t c : counts) EXPECT_EQ(c, 3u);
}

}  // namespace
}  // namespace tarvo::tsutil

namespace tarvo::tsutil {
namespace {

TEST(ParseWithout, ReadsTheSourceAsIfTheRangesWereNotThereKeepingPositions) {
  // An export macro in a class head makes the grammar read a function.
  const std::string src = "int x;\nclass EXPORT_API Status { int ok(); };\n";
  const ParsedSource whole = Parse(grammars::cpp(), src);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(std::string(ts_node_type(ts_node_named_child(whole.root(), 1))), "function_definition");

  const uint32_t at = static_cast<uint32_t>(src.find("EXPORT_API"));
  const uint32_t end = at + static_cast<uint32_t>(std::string_view("EXPORT_API").size());
  const TSRange macro{{1, at - 7}, {1, end - 7}, at, end};
  const ParsedSource without = ParseWithout(grammars::cpp(), src, std::span(&macro, 1));
  ASSERT_TRUE(without.ok());
  EXPECT_FALSE(ts_node_has_error(without.root()));
  const TSNode decl = ts_node_named_child(without.root(), 1);
  ASSERT_EQ(std::string(ts_node_type(decl)), "class_specifier");
  const TSNode name = ts_node_child_by_field_name(decl, "name", 4);
  EXPECT_EQ(Text(name, src), "Status");
  EXPECT_EQ(ts_node_start_point(name).row, 1u);
  EXPECT_EQ(ts_node_start_point(name).column, 17u);

  // Ranges out of order are refused, not parsed wrongly.
  const TSRange twice[] = {macro, macro};
  EXPECT_FALSE(ParseWithout(grammars::cpp(), src, twice).ok());
}

TEST(ParseWithout, ManyRangesLeaveOutEachOfThemWhereverTheLexerRestarts) {
  // A range at the start, one between every two declarations and one at the
  // end: each declaration still reads whole, on its own line, and nothing
  // of what was left out reaches the tree.
  std::string src;
  std::vector<std::pair<uint32_t, uint32_t>> bytes;
  constexpr int kDecls = 400;
  for (int i = 0; i < kDecls; ++i) {
    const uint32_t at = static_cast<uint32_t>(src.size());
    src += "@@ ))) {{ X_" + std::to_string(i) + "\n";
    bytes.emplace_back(at, static_cast<uint32_t>(src.size() - 1));
    src += "int f" + std::to_string(i) + "(int a, int b);\n";
  }
  bytes.emplace_back(static_cast<uint32_t>(src.size()), static_cast<uint32_t>(src.size() + 3));
  src += "@@@";
  const std::vector<TSRange> ranges = RangesOfBytes(src, bytes);
  const ParsedSource tree = ParseWithout(grammars::c(), src, ranges);
  ASSERT_TRUE(tree.ok());
  EXPECT_FALSE(ts_node_has_error(tree.root()));
  ASSERT_EQ(ts_node_named_child_count(tree.root()), static_cast<uint32_t>(kDecls));
  for (uint32_t i = 0; i < kDecls; ++i) {
    const TSNode decl = ts_node_named_child(tree.root(), i);
    EXPECT_EQ(std::string(ts_node_type(decl)), "declaration");
    EXPECT_EQ(ts_node_start_point(decl).row, 2 * i + 1);
    EXPECT_EQ(Text(decl, src), "int f" + std::to_string(i) + "(int a, int b);");
  }
}

// Every node of the tree with its bytes, one per line, in order.
std::string Layout(const ParsedSource& tree) {
  std::string out;
  Preorder(tree.root(), [&](TSNode n) {
    out += std::string(ts_node_type(n)) + (ts_node_is_missing(n) ? "!" : "") + " " +
           std::to_string(ts_node_start_byte(n)) + "-" + std::to_string(ts_node_end_byte(n)) + "\n";
    return Visit::kDescend;
  });
  return out;
}

// A tree parsed again from an earlier one without other ranges is the tree
// a fresh parse without them gives, node for node and byte for byte: more
// ranges left out, fewer, a token whose lexing looked into one, an error
// that stays around them, and code nested too deep beside them.
TEST(ParseWithoutReusing, GivesTheTreeOfAFreshParse) {
  const std::string deep = "int d = " + std::string(1200, '(') + "1" + std::string(1200, ')') + ";\n";
  const struct {
    const char* name;
    bool cpp;
    std::string src;
    std::vector<std::string> before, after;  // the words left out of each parse
  } cases[] = {
      {"a class head macro", true, "int x;\nclass EXPORT_API Status { int ok(); };\nint y;\n", {}, {"EXPORT_API"}},
      {"one more of two macros", true,
       "class A_API A { int a(); };\nint mid(int);\nclass B_API B { int b(); };\n", {"A_API"}, {"A_API", "B_API"}},
      {"a range given back", true, "class A_API A { int a(); };\nstruct B_API B { int b; };\n", {"A_API", "B_API"},
       {"B_API"}},
      {"lone macro lines with an error after them", false,
       "int a(void);\nLIB_BEGIN_DECLS\nint b(void);\nint c(void) { return ) ; }\nLIB_END_DECLS\nint e(void);\n",
       {}, {"LIB_BEGIN_DECLS", "LIB_END_DECLS"}},
      // The lexer read past "+" to tell it from "++" and "+=": without the
      // range the two signs are one token.
      {"a token read ahead into the range", false, "int x = a +MAC+ b;\nint y;\n", {}, {"MAC"}},
      {"beside code nested too deep", false, "MACRO_X int a(void);\n" + deep + "int b(void);\n", {},
       {"MACRO_X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TSLanguage* language = c.cpp ? grammars::cpp() : grammars::c();
    const auto ranges = [&](const std::vector<std::string>& words) {
      std::vector<std::pair<uint32_t, uint32_t>> bytes;
      for (const std::string& w : words) {
        const size_t at = c.src.find(w);
        bytes.emplace_back(static_cast<uint32_t>(at), static_cast<uint32_t>(at + w.size()));
      }
      return RangesOfBytes(c.src, bytes);
    };
    const std::vector<TSRange> before = ranges(c.before), after = ranges(c.after);
    const ParsedSource earlier = ParseWithout(language, c.src, before);
    const ParsedSource fresh = ParseWithout(language, c.src, after);
    const ParsedSource reused = ParseWithoutReusing(language, c.src, after, earlier, before);
    ASSERT_TRUE(reused.ok());
    EXPECT_EQ(Layout(reused), Layout(fresh));
    EXPECT_EQ(reused.too_deep(), fresh.too_deep());
  }
}

TEST(SyntaxErrorFiles, NamesTheFirstFilesWithErrorsOnceWhateverTheOrder) {
  const ParsedSource good = Parse(grammars::typescript(), "const a = 1;\n");
  const ParsedSource bad = Parse(grammars::typescript(), "const = = ;\n");
  const ParsedSource missing = Parse(grammars::typescript(), "f(1\n");
  ASSERT_TRUE(good.ok() && bad.ok() && missing.ok());

  SyntaxErrorFiles none;
  none.Note("a.ts", good.root());
  none.Note("absent.ts", TSNode{});
  EXPECT_EQ(none.count(), 0u);
  EXPECT_EQ(none.Message("ts-extractor"), "");

  // Noted from several threads, in any order, one file twice.
  SyntaxErrorFiles files;
  std::vector<std::thread> workers;
  for (const char* f : {"d.ts", "b.ts", "c.ts", "b.ts"}) {
    workers.emplace_back([&files, &bad, f] { files.Note(f, bad.root()); });
  }
  for (std::thread& t : workers) t.join();
  files.Note("a.ts", missing.root());
  files.Note("0.ts", good.root());
  EXPECT_EQ(files.count(), 4u);
  EXPECT_EQ(files.Message("ts-extractor"),
            "[ts-extractor] 4 file(s) parsed with syntax errors; declarations inside them may be missing: "
            "a.ts, b.ts, c.ts");
}

TEST(ParseContained, AMacroBodyOverLinesIsContainedOnce) {
  // The grammar leaves an error in a macro body whose continued lines hold a
  // comment; the body is one token lexed in step with the source, so the
  // file is contained once, not again in a second layout.
  const std::string src =
      "#define P \\\n  do { \\\n    /* one hour.  */ \\\n    x = 0; \\\n  } while (0)\nint g(void);\n";
  int readbacks = 0;
  const ParsedSource tree =
      ParseContained(grammars::c(), src, 1, [&](TSNode, std::vector<TSRange>&) { ++readbacks; });
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(readbacks, 1);
}

}  // namespace
}  // namespace tarvo::tsutil
