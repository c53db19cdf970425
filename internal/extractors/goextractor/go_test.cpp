// The driver: detection, the parse checks, the line map, the order of the
// packages, cancellation, and that threads and the tree budget never change
// the facts.
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/goextractor/go.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/tsutil/childindex.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/facts/testing.h"

namespace tarvo::goextractor {
namespace {

using facts::testing::FactLines;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// ---------------------------------------------------------------------------
// The line map.

TEST(GoLineMap, DirectivesRenumberTheLinesAfterThem) {
  // A case names a source text, a marker to look up in it and the line the map must give for that
  // marker.
  struct Case {
    const char* name;
    std::string src;
    std::string marker;  // a text whose line is asked
    int line;
  };
  const std::vector<Case> cases = {
      {"no directive", "package p\n\nvar X = 1\n", "X", 3},
      {"line comment at column 1", "package p\n//line gen.y:100\nvar X = 1\nvar Y = 2\n", "Y", 101},
      {"line comment with a column", "package p\n//line gen.y:40:7\nvar X = 1\n", "X", 40},
      {"indented line comment is no directive", "package p\n  //line gen.y:100\nvar X = 1\n", "X", 3},
      {"block comment: the text after it", "package p\nvar /*line gen.y:50*/X = 1\nvar Y = 2\n", "Y", 51},
      {"no number is no directive", "package p\n//line gen.y\nvar X = 1\n", "X", 3},
      {"zero line is no directive", "package p\n//line gen.y:0\nvar X = 1\n", "X", 3},
      {"inside a string is no directive", "package p\nvar S = `\n//line gen.y:9\n`\nvar X = 1\n", "X", 5},
      {"a later directive wins", "package p\n//line a.y:10\n//line b.y:20\nvar X = 1\n", "X", 20},
  };
  const goPosTable pos;
  for (const Case& c : cases) {
    auto f = testutil::ParseGo(c.src);
    // The search starts at the first `var`, so that a marker is found in a declaration and not in
    // the package clause or in a directive above it. Without a `var` or the marker the result is
    // npos, which stops the test before it is used as a position.
    const size_t at = f->src.find(c.marker, f->src.find("var"));
    ASSERT_NE(at, std::string::npos) << c.name;
    EXPECT_EQ(pos.Line(*f, static_cast<goPos>(at)), c.line) << c.name;
  }
}

// Line numbers start at 1, so 0 is free to mean "no line". The byte offset 0 is the start of the
// file and must not be mistaken for a missing position; only kNoPos stands for that.
TEST(GoLineMap, OffsetZeroIsARealPositionAndNoPosHasNoLine) {
  auto f = testutil::ParseGo("package p\n");
  const goPosTable pos;
  EXPECT_EQ(pos.Line(*f, 0), 1);
  EXPECT_EQ(pos.Line(*f, kNoPos), 0);
}

// ---------------------------------------------------------------------------
// The parse checks.

TEST(GoParse, RejectsWhatGoRejectsWithThePosition) {
  struct Case {
    const char* name;
    const char* src;
    // Only a prefix is compared, so the rest of the message may change while the line, the column
    // and the kind of error may not.
    const char* error;  // "" when the file parses; else the expected prefix
  };
  const std::vector<Case> cases = {
      {"a Go file", "package p\n\nimport \"fmt\"\n\nfunc F() { fmt.Println() }\n", ""},
      {"comments before the package clause", "// Package p.\npackage p\n", ""},
      {"missing node", "package p\n\nfunc F() {\n  x := \n}\n", "4:7: missing"},
      {"error node", "package p\n\nfunc F() { ) }\n", "3:12: syntax error"},
      {"missing package clause", "func F() {}\n", "1:1: expected package clause"},
      {"empty file", "", "1:1: expected package clause"},
      {"statement at the top level", "package p\n\nx := 1\n", "3:1: non-declaration statement"},
  };
  for (const Case& c : cases) {
    auto f = parseGoFile("a.go", c.src);
    std::string err = goSyntaxError(*f);
    if (std::string_view(c.error).empty()) {
      EXPECT_EQ(err, "") << c.name;
    } else {
      EXPECT_THAT(err, ::testing::StartsWith(c.error)) << c.name;
    }
  }
}

// The flags that let the alias pass and the repository-wide indexes pass
// over files without parsing a dropped tree again: a file wrongly left
// unflagged would lose its facts only past the tree budget.
TEST(GoParse, FileFlagsFromImportsAndTypeDeclarations) {
  struct Case {
    const char* name;
    const char* src;
    bool router, grpc, types, alias;
  };
  // The flags may be true too often but not too seldom. The path written with an escape spells
  // `go`, which is neither kind of library, yet both import flags are set for it. A library's path
  // in a comment or in an ordinary string sets nothing, since only imports count. An alias sets
  // declaresTypes as well as declaresTypeAlias, while a defined type sets the first alone.
  const std::vector<Case> cases = {
      {"nothing", "package p\n\nimport \"fmt\"\n\nfunc F() { fmt.Println() }\n", false, false, false, false},
      {"gorilla/mux in a list, renamed", "package p\n\nimport (\n\t\"os\"\n\tr \"github.com/gorilla/mux\"\n)\n",
       true, false, false, false},
      {"chi with a major version", "package p\n\nimport \"github.com/go-chi/chi/v5\"\n", true, false, false, false},
      {"gRPC-Go subpackage, raw string", "package p\n\nimport `google.golang.org/grpc/codes`\n", false, true, false,
       false},
      {"Connect", "package p\n\nimport \"connectrpc.com/connect\"\n", false, true, false, false},
      {"old Connect", "package p\n\nimport \"github.com/bufbuild/connect-go\"\n", false, true, false, false},
      {"an escape counts for both", "package p\n\nimport \"\\x67o\"\n", true, true, false, false},
      {"the path only in a comment or string", "package p\n\n// gorilla/mux\nvar s = \"google.golang.org/grpc\"\n",
       false, false, false, false},
      {"a defined type", "package p\n\ntype T struct{}\n", false, false, true, false},
      {"an alias in a group", "package p\n\ntype (\n\tT int\n\t// U too.\n\tU = T\n)\n", false, false, true, true},
  };
  for (const Case& c : cases) {
    auto f = parseGoFile("a.go", c.src);
    // The flags are compared only for a file that parses, so a typing error in a case shows up
    // here and not as a wrong flag.
    ASSERT_EQ(goSyntaxError(*f), "") << c.name;
    EXPECT_EQ(f->importsRouterLib, c.router) << c.name;
    EXPECT_EQ(f->importsGRPCLib, c.grpc) << c.name;
    EXPECT_EQ(f->declaresTypes, c.types) << c.name;
    EXPECT_EQ(f->declaresTypeAlias, c.alias) << c.name;
  }
}

// The passes that read only declarations get a dropped tree parsed again
// without the function bodies: every top-level node must be the whole
// tree's, at its place, and a function's head its own; only the body is an
// empty block. A file that did not parse whole is parsed whole again.
// The extraction reads each file's children from a child index: every
// node's field look-ups, named children and field lists are then what the
// tree itself gives (hidden rules, inherited fields, comments among the
// children, a syntax error).
TEST(GoParse, AnIndexedTreeGivesTheFieldsAndChildrenOfTheTree) {
  // The first source mixes grouped names, type parameters, tags, an embedded field, type switches,
  // select and comments between list items. The second holds syntax errors, so that error and
  // missing nodes go through the index too.
  const std::vector<std::string> sources = {
      "package p\n\nimport (\n\t\"fmt\"\n\tx \"os\"\n)\n\ntype T[K comparable, V any] struct {\n\ta, b int // c\n"
      "\tm map[K]V `tag`\n\tfmt.Stringer\n}\n\nfunc (t *T[K, V]) M(a, b int, c ...string) (n int, err error) {\n"
      "\tswitch v := any(a).(type) {\n\tcase int, /* x */ string:\n\t\t_ = v\n\t}\n"
      "\tfor i, s := range c {\n\t\tfmt.Println(i, s, T[K, V]{a: 1}.a)\n\t}\n\tselect {\n\tcase q := <-ch:\n\t\t_ = q\n\t}\n"
      "\tgo func() { defer x.Exit(1) }()\n\treturn len(c), nil\n}\n\nvar (\n\tA, B = 1, \"s\"\n\tC int\n)\n",
      "package p\n\nfunc F() {\n\tx := \n}\n\nfunc G(a int { return }\n",
  };
  std::vector<std::string> fieldNames;
  // Tree-sitter numbers its fields from 1, with 0 meaning no field, so the loop starts at 1 and
  // includes the count itself.
  for (TSFieldId id = 1; id <= ts_language_field_count(goLanguage()); ++id) {
    fieldNames.emplace_back(ts_language_field_name_for_id(goLanguage(), id));
  }
  // Two absent nodes count as equal, because a field that a node lacks must be absent in both
  // readings. For nodes that exist the start byte is compared besides the identity, so an index
  // that returned the right node with a wrong position would fail.
  auto same = [](TSNode a, TSNode b) {
    return (ts_node_is_null(a) && ts_node_is_null(b)) || (ts_node_eq(a, b) && ts_node_start_byte(a) == ts_node_start_byte(b));
  };
  for (const std::string& src : sources) {
    auto f = parseGoFile("a.go", src);
    ASSERT_TRUE(f->tree);
    std::vector<TSNode> nodes;
    // The nodes are collected once and both readings use this one list, so entry i of each reading
    // belongs to the same node.
    tsutil::Preorder(f->root(), [&](TSNode n) {
      nodes.push_back(n);
      return tsutil::Visit::kDescend;
    });
    struct read {
      std::vector<TSNode> named;
      std::vector<TSNode> byField;          // goField for every field name
      std::vector<std::vector<TSNode>> lists;  // goFieldChildren likewise
    };
    // Nothing in this function chooses between tree and index. It makes the same calls both times,
    // and what differs is whether a ChildIndexScope is open when it runs.
    auto readAll = [&]() {
      std::vector<read> out;
      for (TSNode n : nodes) {
        read r;
        r.named = goNamedChildren(n);
        for (const std::string& name : fieldNames) {
          r.byField.push_back(goField(n, name));
          r.lists.push_back(goFieldChildren(n, name));
        }
        out.push_back(std::move(r));
      }
      return out;
    };
    // This reading has to come before the scope below is opened; made after it, the index would be
    // compared with itself.
    const std::vector<read> fromTree = readAll();
    const tsutil::ChildIndex index(f->root());
    // The scope puts the index into effect for the helper calls that follow, until the end of this
    // round of the loop. The index is declared before it and so outlives it.
    const tsutil::ChildIndexScope scope(index);
    const std::vector<read> fromIndex = readAll();
    ASSERT_EQ(fromIndex.size(), fromTree.size());
    size_t fieldsFound = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const read& a = fromIndex[i];
      const read& b = fromTree[i];
      // The sizes are asserted, not merely expected, because the loop below uses positions of the
      // first list to read the second. The same holds for the field lists further down.
      ASSERT_EQ(a.named.size(), b.named.size()) << ts_node_type(nodes[i]);
      for (size_t k = 0; k < a.named.size(); ++k) EXPECT_TRUE(same(a.named[k], b.named[k]));
      for (size_t k = 0; k < fieldNames.size(); ++k) {
        EXPECT_TRUE(same(a.byField[k], b.byField[k])) << ts_node_type(nodes[i]) << " " << fieldNames[k];
        // Agreement between the two readings would not show a mistake that both share, so the tree
        // reading is also held against tree-sitter's own look-up by name.
        EXPECT_TRUE(same(b.byField[k], ts_node_child_by_field_name(nodes[i], fieldNames[k].data(),
                                                                   static_cast<uint32_t>(fieldNames[k].size()))));
        fieldsFound += ts_node_is_null(a.byField[k]) ? 0 : 1;
        ASSERT_EQ(a.lists[k].size(), b.lists[k].size()) << ts_node_type(nodes[i]) << " " << fieldNames[k];
        for (size_t m = 0; m < a.lists[k].size(); ++m) EXPECT_TRUE(same(a.lists[k][m], b.lists[k][m]));
      }
    }
    // Most look-ups give an absent node on both sides, and those are equal whatever the helpers
    // do. The count makes sure that each source also compared fields that exist.
    EXPECT_GT(fieldsFound, 5u);
  }
}

TEST(GoParse, TheDeclarationsTreeIsTheWholeTreeWithoutItsFunctionBodies) {
  struct Case {
    const char* name;
    const char* src;
    bool whole;  // a file that did not parse whole: the whole tree again
  };
  // The bodies are chosen to mislead a plain count of braces: a `}` in a string, a `{` in a rune,
  // a raw string with a brace at the start of a line, and function literals within a body. The
  // literal that initialises V is not a function declaration, so its node must come out complete,
  // body included.
  const std::vector<Case> cases = {
      {"braces in strings, runes, raw strings and comments",
       "package p\n\nfunc F() {\n\ts := \"}\"\n\tr := '{'\n\tq := `}\n}`\n\t// }\n\t/* { */\n\t_, _, _ = s, r, q\n}\n\n"
       "type T struct{ A int }\n",
       false},
      {"nested literals, labels, methods with generic receivers",
       "package p\n\nimport \"fmt\"\n\ntype L[T any] struct{ v T }\n\n"
       "func (l *L[T]) Get() (T, error) {\nouter:\n\tfor {\n\t\tf := func() { if true { fmt.Println(\"{\") } }\n"
       "\t\tf()\n\t\tbreak outer\n\t}\n\treturn l.v, nil\n}\n\nvar V = func() int { return 1 }()\n",
       false},
      {"no body, an empty body, a body of a comment",
       "package p\n\nfunc asm(x int) int\n\nfunc E() {}\n\nfunc C() { /* nothing */ }\n\nconst K = 1\n", false},
      {"a syntax error", "package p\n\nfunc F() {\n\tx := \n}\n\nfunc G() { return }\n", true},
  };
  // The text tree-sitter gives for a node holds its structure but no positions, so the byte range
  // is put in front; a node of the right shape at a shifted place would then differ. The C string
  // is allocated for the caller, who has to free it.
  auto text = [](TSNode n) {
    char* s = ts_node_string(n);
    std::string out = std::to_string(ts_node_start_byte(n)) + "-" + std::to_string(ts_node_end_byte(n)) + " " + s;
    free(s);
    return out;
  };
  for (const Case& c : cases) {
    auto f = parseGoFile("a.go", c.src);
    ASSERT_EQ(goNotGoFile(*f), "") << c.name;
    // bodyInsides lists what may be blanked out. It is empty here only for the file with the
    // syntax error, and in that case the whole text is parsed again.
    EXPECT_EQ(f->bodyInsides.empty(), c.whole) << c.name;
    std::shared_ptr<TSTree> decls = parseGoDeclarations(*f);
    // The nodes read below point into this tree, so the shared pointer has to stay alive until the
    // end of the round.
    ASSERT_TRUE(decls) << c.name;
    // This turns a tree into a list of texts that must be equal for both trees. A function gives
    // each part of its head and then only the byte range of its body, since the contents differ on
    // purpose. Other declarations, and everything in a file that is parsed whole, give their full
    // text.
    auto heads = [&](TSNode root) {
      std::vector<std::string> out;
      for (TSNode d : tsutil::NamedChildren(root)) {
        std::string_view k = goKind(d);
        if (c.whole || (k != "function_declaration" && k != "method_declaration")) {
          out.push_back(text(d));
          continue;
        }
        TSNode body = goField(d, "body");
        for (TSNode part : tsutil::NamedChildren(d)) {
          // For a function without a body, such as `asm`, the body is a null node that equals no
          // part, so the whole head is listed and no body range follows.
          if (!ts_node_eq(part, body)) out.push_back(text(part));
        }
        if (!ts_node_is_null(body)) {
          out.push_back("body " + std::to_string(ts_node_start_byte(body)) + "-" +
                        std::to_string(ts_node_end_byte(body)));
        }
      }
      return out;
    };
    const TSNode root = ts_tree_root_node(decls.get());
    EXPECT_EQ(heads(root), heads(f->root())) << c.name;
    for (TSNode d : tsutil::NamedChildren(root)) {
      if (c.whole || (goKind(d) != "function_declaration" && goKind(d) != "method_declaration")) continue;
      TSNode body = goField(d, "body");
      if (!ts_node_is_null(body)) EXPECT_EQ(ts_node_named_child_count(body), 0u) << c.name;
    }
  }
}

// The bodies a file's tokens show are the bodies its whole tree holds, for
// every shape of a head that has braces or brackets of its own; tokens that
// do not close settle nothing.
TEST(GoParse, TheTokensShowTheBodiesTheTreeHolds) {
  // A result type such as `struct{ A int }` or `interface{ M() }` has braces of its own ahead of
  // the body, so the first `{` after `func` is not always the body's. The token scan must tell the
  // two apart without a tree.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"struct and interface results, a map of them, a func result",
       "package p\n\nfunc S() struct{ A int } { return struct{ A int }{} }\n\n"
       "func I() interface{ M() } { return nil }\n\nfunc M() map[string]struct{} { return nil }\n\n"
       "func F() func() { return func() {} }\n"},
      {"generic heads, receivers, heads over several lines",
       "package p\n\ntype L[T any] struct{ v T }\n\nfunc (l *L[T]) Get() (T, error) {\n\treturn l.v, nil\n}\n\n"
       "func Map[K comparable, V interface{ ~int }](m map[K]V,\n\tf func(V) V,\n) map[K]V {\n\treturn m\n}\n"},
      {"func literals at the top level, no body, explicit semicolons",
       "package p\n\nvar V = func() int { return 1 }()\n\nvar (\n\tW = func() {}\n)\n\nfunc asm(x int) int\n\n"
       "func A(); func B() { A() }\n\nfunc E() {}\n"},
      {"braces in strings, runes, raw strings and comments, ++ at a line end",
       "package p\n\nfunc F() {\n\ts := \"}{\\\"}\"\n\tr := '{'\n\tq := '\\''\n\tb := `}\n{`\n\t// }\n\t/* {\n*/\n"
       "\ti := 0\n\ti++\n\t_, _, _, _ = s, r, q, b\n}\n\n/* a comment\nover lines */ func G() { F() }\n"},
      {"a type after a body, labels, composite literals",
       "package p\n\nfunc H() {\nouter:\n\tfor _, x := range []struct{ n int }{{1}} {\n\t\tif x.n > 0 {\n"
       "\t\t\tbreak outer\n\t\t}\n\t}\n}\n\ntype T struct {\n\tA func() struct{}\n}\n"},
  };
  for (const auto& [name, src] : cases) {
    auto whole = parseGoFile("a.go", src);
    // The whole parse is the yardstick, so it has to be undamaged and must have found bodies
    // before the scan is compared with it.
    ASSERT_FALSE(whole->damage) << name;
    ASSERT_FALSE(whole->bodyInsides.empty()) << name;
    EXPECT_EQ(scanGoBodyInsides(src), whole->bodyInsides) << name;
    // The third argument asks for a declarations first reading. The package name must be known
    // from that reading alone.
    auto first = parseGoFile("a.go", src, true);
    EXPECT_TRUE(first->declarationsFirst) << name;
    EXPECT_EQ(first->packageRead, "p") << name;
    // The file now gets the tree of its full text, and the confirmation must find that it agrees
    // with what the declarations reading assumed. The order matters: the confirmation is asked
    // about a whole tree, not about the one without bodies.
    first->tree = parseGoTree(src);
    EXPECT_TRUE(goConfirmDeclarationsFirst(*first, {})) << name;
  }
  // In turn: a raw string, a body and a block comment that are never closed, a quoted string cut
  // off by the line end, and a `}` with nothing to close. The scan gives no answer for them, and
  // parseGoFile then falls back to an ordinary whole parse although declarations first was asked
  // for.
  for (const char* open : {"package p\n\nvar s = `\n", "package p\n\nfunc F() {\n", "package p\n\n/* x\n",
                           "package p\n\nfunc F() { x := \"}\n }\n", "package p\n\nfunc F() }\n"}) {
    EXPECT_EQ(scanGoBodyInsides(open), std::nullopt) << open;
    auto f = parseGoFile("a.go", open, true);
    EXPECT_FALSE(f->declarationsFirst) << open;
  }
}

// The shared child lists: comments (extras, allowed anywhere) are left
// out, and every node under a repeated field is found, not just the first.
TEST(GoTreeHelpers, NamedChildrenAndFieldChildren) {
  auto f = parseGoFile("a.go", "package p\n\nvar a, /* two */ b, c = 1, 2, 3\n");
  ASSERT_EQ(goSyntaxError(*f), "");
  std::vector<TSNode> top = goNamedChildren(f->root());
  // The two children are the package clause and the var declaration; the first child of the latter
  // is the spec that holds the names and the values.
  ASSERT_EQ(top.size(), 2u);
  TSNode spec = goNamedChildren(top[1]).at(0);
  std::vector<std::string> names;
  for (TSNode n : goFieldChildren(spec, "name")) names.emplace_back(goText(n, f->src));
  EXPECT_THAT(names, ::testing::ElementsAre("a", "b", "c"));
  // The three values sit under one expression_list node, whereas each name is a child of its own
  // under the repeated field `name`. Hence goField is enough for the values, but the names need
  // goFieldChildren.
  EXPECT_EQ(goKind(goField(spec, "value")), "expression_list");
  // An unknown field or a null node gives a null node or an empty list, so callers can chain these
  // helpers and test only the last result.
  EXPECT_TRUE(ts_node_is_null(goField(spec, "no_such_field")));
  EXPECT_TRUE(goFieldChildren(spec, "no_such_field").empty());
  EXPECT_TRUE(goNamedChildren(TSNode{}).empty());
}

// ---------------------------------------------------------------------------
// The fixed tables of the route, storage and messaging passes.

TEST(GoTables, SizesAndSQLPatterns) {
  EXPECT_EQ(goRouteVerbs.size(), 8u);
  // The order of the table is checked as well as its size: the catch-all `Any`, reported as ALL,
  // is the last entry.
  EXPECT_EQ(goRouteVerbs.back(), (std::pair<std::string_view, std::string_view>{"Any", "ALL"}));
  EXPECT_EQ(goKafkaProducerVerbs.size(), 4u);
  EXPECT_EQ(goKafkaConsumerVerbs.size(), 4u);
  const goSQLPatternTexts& p = goSQLPatterns();
  // RE2 reports a malformed pattern through ok() and does not throw, so each text is compiled here
  // once. Some of them, such as alterTable and fromEnd, are not matched against a statement below.
  for (std::string_view text : {p.lineComment, p.createTable, p.insert, p.update, p.deleteFrom, p.alterTable,
                                p.select, p.from, p.join, p.fromEnd}) {
    EXPECT_TRUE(RE2(text).ok()) << text;
  }
  struct Case {
    std::string_view pattern;
    const char* sql;
    const char* table;
  };
  // The table name must be captured without its quotes, be they backticks, double or single, and
  // keywords match in either case. In the first case `if not exists` has to be skipped, or `if`
  // would be taken for the table.
  const std::vector<Case> cases = {
      {p.createTable, "create table if not exists `users` (id int)", "users"},
      {p.insert, "INSERT INTO \"orders\" VALUES", "orders"},
      {p.update, "UPDATE items SET x = 1", "items"},
      {p.deleteFrom, "delete from 'carts'", "carts"},
      {p.from, "SELECT * FROM accounts WHERE id = 1", "accounts"},
      {p.join, "x JOIN roles ON", "roles"},
  };
  for (const Case& c : cases) {
    std::string table;
    // PartialMatch finds the pattern anywhere in the statement and stores its first group in
    // `table`, so each of these patterns needs the table name as its first group.
    EXPECT_TRUE(RE2::PartialMatch(c.sql, RE2(c.pattern), &table)) << c.sql;
    EXPECT_EQ(table, c.table) << c.sql;
  }
}

// ---------------------------------------------------------------------------
// The plug-in's answers on file names.

TEST(GoExtractorNames, DetectionAndOwnership) {
  GoExtractor x;
  EXPECT_EQ(x.Name(), "go");
  struct Case {
    std::vector<std::string> files;
    bool detected;
  };
  // Names are compared with their case, so `main.GO` and `GO.MOD` do not count. A `go.sum` alone
  // does not make a Go repository either, although the extractor owns that file, as the checks
  // below show.
  const std::vector<Case> cases = {
      {{"go.mod"}, true},
      {{"README.md", "deep/dir/x.go"}, true},
      {{"main.GO", "go.sum", "GO.MOD"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // The answer has to come from the list alone; the root given here is not a directory the test
    // has made.
    auto d = x.DetectFiles("/nowhere", c.files);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(*d, c.detected) << ::testing::PrintToString(c.files);
  }
  EXPECT_TRUE(x.OwnsFile("a/b.go"));
  EXPECT_TRUE(x.OwnsFile("sub/go.mod"));
  EXPECT_TRUE(x.OwnsFile("go.sum"));
  EXPECT_FALSE(x.OwnsFile("main.GO"));
  // The name `go.mod` must be the whole last part of the path, not just its ending.
  EXPECT_FALSE(x.OwnsFile("notgo.mod"));
}

// ---------------------------------------------------------------------------
// The pipeline over a repository on disk.

class GoDriverTest : public ::testing::Test {
 protected:
  // The stream is a temporary, so the file is flushed and closed when the statement ends and a run
  // started afterwards reads all of it. Writing a file does not add it to a run: each test passes
  // its own list.
  void Write(const std::string& rel, const std::string& body) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << body;
  }
  std::string Root() const { return root_.string(); }
  goRunResult Run(const plugin::FileList& files, goRunOptions options = {}) {
    return goExtract(base::Context::background(), Root(), files, options);
  }

  const base::TempTree tmp_{"go-driver"};
  // Members are initialised in the order they are declared, so tmp_ has to stay above root_, which
  // takes its path from it.
  const fs::path root_ = tmp_.path();
};

std::vector<std::string> ModuleNames(const FactVec& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) {
    if (f.kind == "module") out.push_back(std::string(f.name));
  }
  return out;
}

// The pointer leads into the caller's vector and is valid only as long as that vector is
// unchanged. It is null when no module has the name.
const facts::Fact* FindModule(const FactVec& facts, std::string_view name) {
  for (const facts::Fact& f : facts) {
    if (f.kind == "module" && f.name == name) return &f;
  }
  return nullptr;
}

TEST_F(GoDriverTest, OnlyGoModGivesNoFacts) {
  Write("go.mod", "module example.com/shop\n");
  GoExtractor x;
  // Detection says yes on `go.mod` alone, so an extraction without any Go source is an ordinary
  // case and must succeed with an empty list.
  ASSERT_TRUE(*x.DetectFiles(Root(), {"go.mod"}));
  auto r = x.Extract(base::Context::background(), Root(), {"go.mod"});
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(*r, IsEmpty());
}

TEST_F(GoDriverTest, UpperCaseSuffixTakesNoPart) {
  Write("main.GO", "package main\n");
  goRunResult r = Run({"main.GO"});
  EXPECT_FALSE(r.err);
  EXPECT_THAT(r.facts, IsEmpty());
}

TEST_F(GoDriverTest, ModuleFactsComeInByteOrderOfTheDirectories) {
  Write("go.mod", "module example.com/shop\n");
  for (std::string dir : {"a/b", "a-b", "b", "."}) Write(dir + "/x.go", "package p\n");
  // The list is out of order on purpose. By bytes `-` (0x2D) comes before `/` (0x2F), so `a-b`
  // precedes `a/b`, and `.` (0x2E) precedes every letter. The list does not name `go.mod`, yet the
  // module path is expected: it is read from the root directory.
  goRunResult r = Run({"a/b/x.go", "b/x.go", "a-b/x.go", "x.go"});
  ASSERT_FALSE(r.err);
  EXPECT_THAT(ModuleNames(r.facts), ElementsAre(".", "a-b", "a/b", "b"));
  const facts::Fact* root = FindModule(r.facts, ".");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->file, ".");
  EXPECT_EQ(root->line, 0);
  EXPECT_EQ(root->PropString("language"), "go");
  EXPECT_EQ(root->PropString("modulePath"), "example.com/shop");
  // Only the root module carries the module path; the others lack the property altogether.
  EXPECT_EQ(FindModule(r.facts, "a/b")->Prop("modulePath"), nullptr);
  EXPECT_THAT(FindModule(r.facts, "a/b")->Rels(), IsEmpty());
}

TEST_F(GoDriverTest, NoGoModMeansNoModulePath) {
  Write("x.go", "package main\n");
  goRunResult r = Run({"x.go"});
  ASSERT_EQ(ModuleNames(r.facts).size(), 1u);
  // The property must be absent, not present with an empty value.
  EXPECT_EQ(FindModule(r.facts, ".")->Prop("modulePath"), nullptr);
}

// An unreadable file or one that is not Go is logged and skipped; a file
// with a syntax error keeps what reads (its package clause names the
// package) and is counted among the files parsed with syntax errors.
TEST_F(GoDriverTest, BadFilesAreLoggedAndTheirPackageStillExtracted) {
  Write("a/bad.go", "package first\n\nfunc F( {\n");
  Write("a/good.go", "package second\n");
  Write("a/other.go", "package third\n");
  Write("c/only_bad.go", "func F() {}\n");
  ::testing::internal::CaptureStderr();
  // In `a` the first file cannot be read, so `bad.go` is the first in input order that names a
  // package, and `first` wins over the two later names. Directory `c` has no file with a package
  // clause and gives no module at all.
  goRunResult r = Run({"a/missing.go", "a/bad.go", "a/good.go", "a/other.go", "c/only_bad.go"});
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r.err);
  EXPECT_THAT(ModuleNames(r.facts), ElementsAre("a"));
  EXPECT_EQ(FindModule(r.facts, "a")->PropString("package"), "first");
  EXPECT_THAT(log, HasSubstr("[go-extractor] error reading a/missing.go: "));
  EXPECT_THAT(log, Not(HasSubstr("error parsing a/bad.go")));
  EXPECT_THAT(log, HasSubstr("[go-extractor] 1 file(s) parsed with syntax errors; "));
  EXPECT_THAT(log, HasSubstr("[go-extractor] error parsing c/only_bad.go: 1:1: expected package clause"));
  // The log lines keep the input order.
  EXPECT_LT(log.find("a/missing.go"), log.find("c/only_bad.go"));
}

TEST_F(GoDriverTest, CancelledBeforeTheStartGivesNoFacts) {
  Write("a/x.go", "package a\n");
  base::Context ctx = base::Context::background().child();
  ctx.cancel();
  goRunResult r = goExtract(ctx, Root(), {"a/x.go"}, {});
  ASSERT_TRUE(r.err);
  EXPECT_THAT(r.facts, IsEmpty());
}

TEST_F(GoDriverTest, CancelledBetweenPackagesKeepsTheEarlierOnes) {
  for (std::string dir : {"a", "b", "c"}) Write(dir + "/x.go", "package " + dir + "\n");
  base::Context ctx = base::Context::background().child();
  goRunOptions options;
  // With one thread everything runs on the calling thread, so the hook cancels at a known point.
  // The packages are taken in the order a, b, c whatever the list says: `a` is finished when the
  // hook for `b` cancels, and `b` and `c` give nothing.
  options.threads = 1;
  options.beforePackage = [&](std::string_view dir) {
    if (dir == "b") ctx.cancel();
  };
  goRunResult r = goExtract(ctx, Root(), {"c/x.go", "b/x.go", "a/x.go"}, options);
  ASSERT_TRUE(r.err);
  EXPECT_THAT(ModuleNames(r.facts), ElementsAre("a"));
  // Through the plug-in contract the cancellation is the error.
  GoExtractor x;
  // The context is still cancelled here. goExtract hands back the finished part along with the
  // error, whereas Extract can return only one of the two and returns the error.
  EXPECT_FALSE(x.Extract(ctx, Root(), {"a/x.go"}).ok());
}

// The driver reads the string values of the packages whose files import
// "net/http" only: a client's host comes from a sibling file that imports
// nothing, kept tree or not; a package without the import gives no client.
TEST_F(GoDriverTest, AClientsHostComesFromItsPackagesOtherFiles) {
  Write("svc/client.go",
        "package svc\n\nimport \"net/http\"\n\nfunc Orders() { http.Get(base + \"/orders\") }\n");
  Write("svc/config.go", "package svc\n\nconst base = \"https://api.example.com/v1\"\n");
  // This package has the same constant and a call of the same shape, but `web` is not net/http, so
  // a second client would mean that the import was not checked.
  Write("cli/main.go", "package cli\n\nimport \"example.com/web\"\n\nconst base = \"https://api.example.com\"\n\n"
                       "func Orders() { web.Get(base + \"/orders\") }\n");
  // The largest budget keeps every tree and 0 keeps none, so the constant is read once from a kept
  // tree and once from a file that has to be parsed again.
  for (size_t budget : {SIZE_MAX, size_t{0}}) {
    goRunOptions options;
    options.treeBudget = budget;
    goRunResult r = Run({"cli/main.go", "svc/client.go", "svc/config.go"}, options);
    ASSERT_FALSE(r.err);
    std::vector<const facts::Fact*> clients;
    for (const facts::Fact& f : r.facts) {
      if (f.kind == "route") clients.push_back(&f);
    }
    ASSERT_EQ(clients.size(), 1u) << budget;
    EXPECT_EQ(clients[0]->file, "svc/client.go");
    EXPECT_EQ(clients[0]->PropString("host"), "api.example.com");
  }
}

// A file read declarations first gives the facts of a file parsed whole;
// where its whole parse shows what its declarations did not (a syntax error
// inside a body), the run is read again whole and logs the parse once.
TEST_F(GoDriverTest, ReadingDeclarationsFirstNeverChangesTheFacts) {
  Write("go.mod", "module example.com/shop\n");
  Write("store/store.go",
        "package store\n\nimport \"database/sql\"\n\ntype Store struct{ db *sql.DB }\n\n"
        "func (s *Store) Save(q string) error { _, err := s.db.Exec(\"INSERT INTO t VALUES (1)\"); return err }\n\n"
        "func Open() (*Store, error) { return &Store{}, nil }\n");
  // The braces of the struct result, the one in the raw string and those of the type parameter's
  // constraint would mislead a careless search for the bodies. The alias gives the alias pass
  // something to resolve across packages.
  Write("api/api.go",
        "package api\n\nimport \"example.com/shop/store\"\n\ntype Item = store.Store\n\n"
        "func Handle(s *store.Store) struct{ N int } {\n\tvar f = func() { s.Save(`{`) }\n\tf()\n"
        "\treturn struct{ N int }{1}\n}\n\nfunc Pick[T interface{ ~int }](xs []T) T { return xs[0] }\n");
  // A router's file is parsed whole for the route index, and that tree is
  // the one its extraction reads.
  Write("api/routes.go",
        "package api\n\nimport \"github.com/gorilla/mux\"\n\n"
        "func Routes(r *mux.Router) { r.HandleFunc(\"/items\", list).Methods(\"GET\") }\n\nfunc list() {}\n");
  const plugin::FileList files = {"api/api.go", "api/routes.go", "store/store.go"};
  goRunOptions whole;
  // Declarations first applies only to files whose tree is dropped. With a budget of 0 that is
  // every file; with a larger one both runs could read kept trees and the comparison would show
  // nothing.
  whole.treeBudget = 0;
  whole.declarationsFirst = false;
  // Copied from the other options, so that the two runs differ in declarationsFirst alone.
  goRunOptions first = whole;
  first.declarationsFirst = true;
  const goRunResult expected = Run(files, whole);
  const goRunResult got = Run(files, first);
  EXPECT_FALSE(got.readAgain);
  // Two empty results would also be equal, so the facts of a method and of a route are looked for
  // first.
  EXPECT_THAT(FactLines(expected.facts), HasSubstr("\"name\":\"store.Store.Save\""));
  EXPECT_THAT(FactLines(expected.facts), HasSubstr("/items"));
  EXPECT_EQ(FactLines(got.facts), FactLines(expected.facts));

  // The damaged file is a router's too: the whole parse that shows the
  // damage is the route index's.
  Write("store/broken.go",
        "package store\n\nimport \"github.com/gorilla/mux\"\n\nvar R = mux.NewRouter()\n\nfunc Broken() {\n\tx := \n}\n");
  const plugin::FileList more = {"api/api.go", "api/routes.go", "store/broken.go", "store/store.go"};
  ::testing::internal::CaptureStderr();
  const goRunResult expectedBroken = Run(more, whole);
  const std::string wholeLog = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  const goRunResult again = Run(more, first);
  const std::string againLog = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(again.readAgain);
  EXPECT_EQ(FactLines(again.facts), FactLines(expectedBroken.facts));
  const std::string damaged = "[go-extractor] 1 file(s) parsed with syntax errors";
  EXPECT_THAT(wholeLog, HasSubstr(damaged));
  // The first and the last occurrence are the same only if the line is there at most once. They
  // also agree when it is missing, since both are then npos, so the next check is needed as well.
  EXPECT_EQ(againLog.find(damaged), againLog.rfind(damaged)) << againLog;
  EXPECT_THAT(againLog, HasSubstr(damaged));
}

// The same facts for one thread and many, and whether every tree is kept or
// none is. Files are handed out the largest first (pkg2's padded file), yet
// the facts keep the directory and input order; a path listed twice gives
// its facts twice.
TEST_F(GoDriverTest, ThreadsAndTreeBudgetNeverChangeTheFacts) {
  Write("go.mod", "module example.com/shop\n");
  plugin::FileList files;
  // Twelve files over four packages give three files each, and i % 4 mixes the packages in the
  // input. File 6 is in pkg2 and gets 4000 extra characters, which makes it the largest by far.
  for (int i = 0; i < 12; ++i) {
    std::string dir = "pkg" + std::to_string(i % 4);
    std::string rel = dir + "/f" + std::to_string(i) + ".go";
    Write(rel, "package " + dir + "\n\nimport \"fmt\"\n\ntype T" + std::to_string(i) +
                   " struct{ n int }\n\nvar Init" + std::to_string(i) + " = F" + std::to_string(i) +
                   "\n\nfunc F" + std::to_string(i) + "() { for _, x := range []int{1} { fmt.Println(x) } }\n" +
                   (i == 6 ? "\n// " + std::string(4000, 'x') + "\n" : ""));
    files.push_back(rel);
  }
  files.push_back("pkg1/f5.go");
  goRunOptions one;
  one.threads = 1;
  goRunOptions many;
  many.threads = 0;
  goRunOptions none;
  // This run keeps the default of many threads, so it covers dropped trees and parallel work
  // together.
  none.treeBudget = 0;
  const std::string expected = FactLines(Run(files, one).facts);
  // Listing `pkg1/f5.go` a second time repeats the facts of that file but must not add a fifth
  // module.
  EXPECT_EQ(ModuleNames(Run(files, one).facts).size(), 4u);
  // The closing quote is part of the text, so a longer name that merely begins with `pkg1.F5` is
  // not counted.
  const std::string twice = "\"name\":\"pkg1.F5\"";
  size_t listed = 0;
  for (size_t at = expected.find(twice); at != std::string::npos; at = expected.find(twice, at + 1)) ++listed;
  EXPECT_EQ(listed, 2u) << expected;
  EXPECT_EQ(FactLines(Run(files, many).facts), expected);
  EXPECT_EQ(FactLines(Run(files, none).facts), expected);
}

}  // namespace
}  // namespace tarvo::goextractor
