// The loop predicates on parsed snippets, and their effect on the loop
// metrics of the whole extractor.
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/pythonextractor/loops.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tree_sitter/api.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "internal/extractors/pythonextractor/python.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

// One parsed snippet and a pre-order search over its nodes.
class LoopSnippet {
 public:
  // The source is moved into src_ before parsing, because nodes hold byte offsets and their text
  // is cut from src_ later; the string must not change afterwards. The length is passed
  // explicitly, and the null old tree asks for a full parse.
  explicit LoopSnippet(std::string src) : src_(std::move(src)) {
    parser_ = ts_parser_new();
    ts_parser_set_language(parser_, pyLanguage());
    tree_ = ts_parser_parse_string(parser_, nullptr, src_.data(), static_cast<uint32_t>(src_.size()));
  }
  // Nodes refer to the tree, so a TSNode taken from a snippet must not be used after the snippet
  // is gone.
  ~LoopSnippet() {
    ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  }
  // A copy would delete the same tree and parser twice. Declaring these also keeps the class from
  // being moved.
  LoopSnippet(const LoopSnippet&) = delete;
  LoopSnippet& operator=(const LoopSnippet&) = delete;

  // The n-th node of the kind in pre-order, or an absent node.
  TSNode Find(std::string_view kind, int n = 0) const {
    // An explicit stack replaces recursion, so a very deep tree, such as the chain of 20000
    // attributes below, cannot exhaust the call stack here.
    std::vector<TSNode> stack{ts_tree_root_node(tree_)};
    while (!stack.empty()) {
      TSNode node = stack.back();
      stack.pop_back();
      // n is only decremented when the kind matches, so it counts matches and not nodes: with n =
      // 1 the first match is skipped and the second returned.
      if (pyKind(node) == kind && n-- == 0) return node;
      // Children are pushed last to first, so the leftmost is popped next and the order is
      // pre-order. Testing before decrementing keeps the unsigned index right for a node without
      // children.
      for (uint32_t i = ts_node_named_child_count(node); i-- > 0;) stack.push_back(ts_node_named_child(node, i));
    }
    return TSNode{};
  }
  // The right side of the first assignment.
  TSNode Expr() const { return pyField(Find("assignment"), "right"); }
  std::string_view src() const { return src_; }
  // The span is half open in bytes: the byte at s.end is not part of the text.
  std::string Text(pySpan s) const { return src_.substr(s.start, s.end - s.start); }

 private:
  std::string src_;
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
};

// The lines of body, each indented by four more spaces.
std::string loopsIndent(std::string_view body) {
  std::string out;
  for (size_t at = 0; at < body.size();) {
    size_t nl = body.find('\n', at);
    // Without a final newline nl is set to the last byte, so nl + 1 is the size: the rest is
    // copied and the loop ends. For "a" that gives nl = 0 and then at = 1. An empty body never
    // gets here, so the subtraction cannot wrap.
    if (nl == std::string_view::npos) nl = body.size() - 1;
    out += "    ";
    out += body.substr(at, nl + 1 - at);
    at = nl + 1;
  }
  return out;
}

TEST(PyLoopTables, Sizes) {
  EXPECT_EQ(pyConstantWrappers().size(), 7u);
  EXPECT_EQ(pyConstantViews().size(), 3u);
  EXPECT_EQ(pyElementWrappers().size(), 7u);
  EXPECT_EQ(pyElementMethods().size(), 7u);
  EXPECT_EQ(pyMutatorSuffixes().size(), 10u);
}

// "X" fits neither style: it is too short for a constant and has no lower-case letter for a class.
// "_A" is a constant since one letter among two characters is enough, while "__" has no letter.
TEST(PyConstantBound, NameStyles) {
  struct Case {
    const char* name;
    bool constant, klass;
  } cases[] = {
      {"MAX_ITEMS", true, false}, {"V2", true, false},         {"X", false, false},  {"Max", false, true},
      {"Color", false, true},     {"HTTPMethod", false, true}, {"MAX", true, false}, {"__", false, false},
      {"_A", true, false},        {"max", false, false},       {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pyConstantStyle(c.name), c.constant) << c.name;
    EXPECT_EQ(pyClassName(c.name), c.klass) << c.name;
  }
}

// Only direct forms count as constant. "range(len(items))" is refused although items is a constant
// local, "range(-1)" because its argument is no plain integer literal, and "SETTINGS.keys(prefix)"
// because a view may take no argument.
TEST(PyConstantBound, Iterables) {
  const StringSet locals{"items"};
  struct Case {
    const char* iterable;
    bool constant;
  } cases[] = {
      {"[1, 2, 3]", true},
      {"{1: 2}", true},
      {"COLORS", true},
      {"Status", true},
      {"SETTINGS.keys()", true},
      {"sorted(LEVELS)", true},
      {"enumerate(COLORS.items())", true},
      {"(COLORS)", true},
      {"Config.ITEMS", true},
      {"models.Status", true},
      {"range(10)", true},
      {"range(0, MAX, Config.STEP)", true},
      {"items", true},  // a constant local
      {"range(n)", false},
      {"range(len(items))", false},
      {"range(-1)", false},
      {"range(stop=3)", false},
      {"range()", false},
      {"SETTINGS.keys(prefix)", false},
      {"SETTINGS.get()", false},
      {"sorted()", false},
      {"rows", false},
      {"N", false},  // one capital: neither style
      {"cfg.items", false},
      {"load()", false},
  };
  for (const Case& c : cases) {
    LoopSnippet s(std::string("for x in ") + c.iterable + ":\n    pass\n");
    TSNode right = pyField(s.Find("for_statement"), "right");
    EXPECT_EQ(pyConstantIterable(right, s.src(), &locals), c.constant) << c.iterable;
  }
  LoopSnippet s("for x in items:\n    pass\n");
  // A null set means no constant locals are known, so the name that passed in the table above is
  // now refused.
  EXPECT_FALSE(pyConstantIterable(pyField(s.Find("for_statement"), "right"), s.src(), nullptr));
  // One capital letter is constant-bound only as a constant local.
  LoopSnippet n("for x in N:\n    pass\n");
  const StringSet withN{"N"};
  EXPECT_TRUE(pyConstantIterable(pyField(n.Find("for_statement"), "right"), n.src(), &withN));
  // An absent node is not constant, so callers may pass a missing field.
  EXPECT_FALSE(pyConstantIterable(TSNode{}, s.src(), &locals));
}

// Names are ruled out by text, not by syntax. "other_items.append(1)" drops items because the text
// "items.append(1)" occurs in it, whereas "items .append(1)" and "itemsx.append(1)" do not contain
// it. The rule errs towards calling a loop non-constant. A second binding, even as the variable of
// a comprehension, also drops the name.
TEST(PyConstantBound, LiteralLocals) {
  struct Case {
    const char* body;
    std::vector<std::string> want;
  } cases[] = {
      {"items = ['a', 'b']\nfor x in items:\n    print(x)\n", {"items"}},
      {"items = ['a']\nN = (1, 2)\nseen = {}\nfor x in N:\n    pass\n", {"N", "items", "seen"}},
      {"items = ['a']\nitems.append('c')\n", {}},
      {"items = ['a']\nitems[0] = 'c'\n", {}},
      {"items = ['a']\nitems += ['c']\n", {}},
      {"items = ['a']\nitems = ['b']\n", {}},
      {"items = ['a']\nfor items in rows:\n    pass\n", {}},
      {"items = ['a']\ny = (1, 2)\nz = [1 for items in rows]\n", {"y"}},
      {"items = ['a']\nother_items.append(1)\n", {}},
      {"items = ['a']\nitems .append(1)\nitemsx.append(1)\n", {"items"}},
      {"items = ['a']\ndef g():\n    items.clear()\n", {}},
      {"items = load()\n", {}},
      {"total = 0\n", {}},
  };
  for (const Case& c : cases) {
    LoopSnippet s("def f():\n" + loopsIndent(c.body));
    StringSet got = pyConstLiteralLocals(pyField(s.Find("function_definition"), "body"), s.src());
    EXPECT_THAT(got, UnorderedElementsAreArray(c.want)) << c.body;
  }
  LoopSnippet none("x = 1\n");
  EXPECT_THAT(pyConstLiteralLocals(TSNode{}, none.src()), IsEmpty());
}

// The plain rule: a candidate is ruled out when the body text holds it
// followed by "[" or a mutator suffix anywhere.
StringSet loopsNaiveSurvivors(const StringList& candidates, std::string_view text) {
  // This searches the whole text for each candidate and suffix, which is slow but plain enough to
  // serve as the reference for pyConstLiteralLocals.
  StringSet out;
  for (const std::string& c : candidates) {
    bool ruledOut = text.find(c + "[") != std::string_view::npos;
    for (const std::string& suffix : pyMutatorSuffixes())
      ruledOut = ruledOut || text.find(c + suffix) != std::string_view::npos;
    if (!ruledOut) out.insert(c);
  }
  return out;
}

// Compares the real function with the plain rule on 200 random bodies, to catch differences in how
// overlapping names are handled.
TEST(PyConstantBound, LiteralLocalsMatchTheSubstringRuleOnGeneratedBodies) {
  // Names over a two-letter alphabet, so that many are tails of others.
  std::mt19937 rng(35);
  // Names have one to four letters of "a" and "b". With "ab" and "aab" both assigned, a use
  // "aab.append(1)" has to rule out both, since "ab.append(1)" is a tail of it. The fixed seed
  // makes a failure repeatable.
  auto name = [&rng] {
    std::string n(1 + rng() % 4, 'a');
    for (char& ch : n) ch = (rng() % 2) ? 'a' : 'b';
    return n;
  };
  // The forms mix real changes with near misses such as a blank before the bracket or a "_" after
  // the name. The "x" and "é" in front make the name the tail of a longer one, the latter after a
  // non-ASCII letter.
  const char* uses[] = {"{}[0]",  "{}.append(1)", "{}.pop()",      "{}.setdefault(1)", "{}.get(1)",
                        "{} [0]", "x{}.add(1)",   "{}_.update(1)", "é{}.discard(1)",   "{}.clear"};
  for (int round = 0; round < 200; ++round) {
    StringSet assigned;
    std::string src = "def f():\n";
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) {
      std::string v = name();
      // A repeated name is skipped, because a second assignment would rule it out for being bound
      // twice, which the plain rule does not know about.
      if (!assigned.insert(v).second) continue;
      src += "    " + v + " = [1]\n";
    }
    const int m = static_cast<int>(rng() % 10);
    for (int i = 0; i < m; ++i) {
      std::string use = uses[rng() % std::size(uses)];
      use.replace(use.find("{}"), 2, name());
      src += "    print(" + use + ")\n";
    }
    LoopSnippet s(src);
    TSNode body = pyField(s.Find("function_definition"), "body");
    StringSet got = pyConstLiteralLocals(body, s.src());
    // Both sides must see the same text, so the plain rule gets the body's text and not the whole
    // source; the source is printed on failure.
    EXPECT_EQ(got, loopsNaiveSurvivors(StringList(assigned.begin(), assigned.end()), pyText(body, s.src()))) << src;
  }
}

TEST(PyParamScope, PositionsAndNames) {
  LoopSnippet s("def f(self, rows, *args, limit=10, _=None):\n    pass\n");
  auto [scope, pos] = pyParamScope(pyField(s.Find("function_definition"), "parameters"), s.src());
  EXPECT_TRUE(scope.amortizes);
  EXPECT_THAT(scope.vars, UnorderedElementsAre("self", "rows", "limit"));
  // A leading self gets -1 and the count starts after it. "*args" uses up position 1 without an
  // entry, so limit is 2. "_" has a position but is not a variable of the scope.
  EXPECT_THAT(pos, UnorderedElementsAre(Pair("self", -1), Pair("rows", 0), Pair("limit", 2), Pair("_", 3)));

  // Typed parameters, separators taking a position, self only first.
  LoopSnippet t("def g(a: int, b: int = 1, /, *, self, **kw):\n    pass\n");
  auto [scope2, pos2] = pyParamScope(pyField(t.Find("function_definition"), "parameters"), t.src());
  EXPECT_THAT(scope2.vars, UnorderedElementsAre("a", "b", "self"));
  // The separators "/" and "*" take positions 2 and 3, which puts self at 4: it is not the first
  // parameter here and so gets no -1.
  EXPECT_THAT(pos2, UnorderedElementsAre(Pair("a", 0), Pair("b", 1), Pair("self", 4)));

  auto [empty, none] = pyParamScope(TSNode{}, s.src());
  // Even without parameters the scope amortizes; it just has no names.
  EXPECT_TRUE(empty.amortizes);
  EXPECT_THAT(empty.vars, IsEmpty());
  EXPECT_THAT(none, IsEmpty());
}

// An expression has a root when its value is reached from a bound name by members, subscripts,
// wrappers or lookups. "data[row]" and "cache.get(row)" count because the bound name is the key,
// but "cache.pop(row)" and "len(row)" do not. "row.fetch()" keeps the root and "row.fetch(1)"
// loses it, while "filter" may take arguments.
TEST(PyElementRoot, DerivesFromBoundNames) {
  pyLoopScope outer;
  outer.amortizes = true;
  outer.vars = {"row", "key"};
  pyLoopScope constant;  // a constant-bound loop does not amortize
  constant.vars = {"c"};
  // The name "c" is bound in a scope that does not amortize, so it yields no root although it is
  // found there.
  const std::vector<pyLoopScope> scopes{constant, outer};
  struct Case {
    const char* expr;
    const char* root;
  } cases[] = {
      {"row", "row"},
      {"row.cells", "row"},
      {"row.items()", "row"},
      {"row.a.filter(x=1)", "row"},
      {"row.fetch()", "row"},
      {"row.fetch(1)", ""},
      {"data[row]", "row"},
      {"row[0].children", "row"},
      {"data[other]", ""},
      {"cache.get(row)", "row"},
      {"cache.get(row).values()", "row"},
      {"cache.get(row.id, 1)", "row"},
      {"cache.pop(row)", ""},
      {"enumerate(row.cells)", "row"},
      {"sorted(key)", "key"},
      {"len(row)", ""},
      {"await row.load()", "row"},
      {"(row)", "row"},
      {"row.children or []", "row"},
      {"row and []", ""},
      {"c", ""},
      {"c.items()", ""},
      {"rows", ""},
      {"'x'.join(row)", ""},
  };
  for (const Case& c : cases) {
    // The function is async so that "await" parses as an await expression, and the assignment
    // gives Expr() its right side.
    LoopSnippet s(std::string("async def f():\n    _ = ") + c.expr + "\n");
    EXPECT_EQ(pyElementRoot(s.Expr(), s.src(), scopes), c.root) << c.expr;
  }
  LoopSnippet s("_ = row\n");
  EXPECT_EQ(pyElementRoot(s.Expr(), s.src(), {}), "");
  EXPECT_EQ(pyElementRoot(TSNode{}, s.src(), scopes), "");
}

TEST(PyElementRoot, BindTargetNames) {
  // Nested patterns and the starred name are followed down to their identifiers. "_" is skipped,
  // and attribute, subscript and call targets bind no name.
  LoopSnippet s("for (a, [b, *c]), _, x.y, z[0], f() in rows:\n    pass\n");
  pyLoopScope scope;
  pyBindTargetNames(pyField(s.Find("for_statement"), "left"), s.src(), scope);
  EXPECT_THAT(scope.vars, UnorderedElementsAre("a", "b", "c"));
}

// The root is the identifier at the far left of members, calls and subscripts, seen through await
// and parentheses. A chain that starts at a literal has none and gives an empty string.
TEST(PyRootName, FollowsTheChain) {
  struct Case {
    const char* expr;
    const char* root;
  } cases[] = {
      {"a.b().c[0]", "a"}, {"await x.y", "x"}, {"(q).z", "q"}, {"'s'.join(v)", ""}, {"f()()", "f"}, {"[1][0]", ""},
  };
  for (const Case& c : cases) {
    LoopSnippet s(std::string("async def f():\n    _ = ") + c.expr + "\n");
    EXPECT_EQ(pyRootName(s.Expr(), s.src()), c.root) << c.expr;
  }
  LoopSnippet s("_ = 1\n");
  EXPECT_EQ(pyRootName(TSNode{}, s.src()), "");
}

TEST(PyRootName, DeepChainWithoutACrash) {
  std::string expr = "a";
  // Each ".b" nests the tree one level deeper, so a helper that recursed along the chain would
  // need 20000 stack frames.
  for (int i = 0; i < 20000; ++i) expr += ".b";
  LoopSnippet s("_ = " + expr + "\n");
  EXPECT_EQ(pyRootName(s.Expr(), s.src()), "a");
  pyLoopScope bound;
  bound.amortizes = true;
  bound.vars = {"a"};
  EXPECT_EQ(pyElementRoot(s.Expr(), s.src(), {bound}), "a");
}

// A for loop is a batch loop by its stepped range or a chunking name. A while loop has to bind a
// call result in its own body and then iterate over it: a list literal, a binding made inside a
// nested for, or a drain inside a nested function does not count.
TEST(PyBatchLoop, ChunksAndDrains) {
  struct Case {
    const char* loop;
    bool batch;
    std::vector<std::string> bindings;
  } cases[] = {
      {"for start in range(0, len(xs), 500):\n    part = xs[start:start + 500]\n", true, {"part"}},
      {"for chunk in chunks(xs, 100):\n    save(chunk)\n", true, {}},
      {"for b in paginator.iter_batches():\n    pass\n", true, {}},
      {"for i in range(0, n):\n    x = load(i)\n", false, {}},
      {"while True:\n    rows = cur.fetchmany(100)\n    if not rows:\n        break\n    for r in rows:\n"
       "        save(r)\n",
       true,
       {"rows"}},
      {"while more:\n    page = await client.page()\n    for r in page.items:\n        save(r)\n", true, {"page"}},
      {"while True:\n    rows = cur.fetchmany(100)\n    for r in other:\n        save(r)\n", false, {}},
      {"while True:\n    rows = [1]\n    for r in rows:\n        save(r)\n", false, {}},
      {"while True:\n    rows = cur.fetchmany(100)\n    def g():\n        for r in rows:\n            pass\n",
       false,
       {}},
      {"while True:\n    for x in y:\n        rows = cur.fetchmany(1)\n    for r in rows:\n        pass\n", false, {}},
  };
  for (const Case& c : cases) {
    LoopSnippet s(std::string("async def f():\n") + loopsIndent(c.loop));
    TSNode loop = s.Find("for_statement");
    TSNode w = s.Find("while_statement");
    // A while case holds inner for loops that Find would return first, so the while statement
    // takes precedence as the loop under test.
    if (!ts_node_is_null(w)) loop = w;
    auto [names, batch] = pyBatchLoop(loop, s.src());
    EXPECT_EQ(batch, c.batch) << c.loop;
    EXPECT_THAT(names, UnorderedElementsAreArray(c.bindings)) << c.loop;
  }
  // The match ignores case and accepts the word inside a longer name.
  EXPECT_TRUE(pyChunkingName("iter_BATCHES"));
  EXPECT_TRUE(pyChunkingName("Chunked"));
  EXPECT_FALSE(pyChunkingName("pages"));
}

// A block is reported when it ends the loop and holds no continue of that loop. The continue
// beside "return 1" disqualifies its block, while one in an inner for belongs to the inner loop.
// The return inside try is not reported, but the raise in its except block is.
TEST(PyTerminalBlocks, BlocksThatEndTheLoop) {
  struct Case {
    const char* body;  // the body of `for x in xs:`, indented by four
    std::vector<std::string> spans;
  } cases[] = {
      {"    save(x)\n    raise E()\n", {"save(x)\n    raise E()"}},
      {"    if x:\n        break\n    save(x)\n", {"break"}},
      {"    if x:\n        if y:\n            continue\n        return 1\n", {}},
      {"    if x:\n        for y in x:\n            continue\n        break\n",
       {"for y in x:\n            continue\n        break"}},
      {"    try:\n        return 1\n    except E:\n        raise\n", {"raise"}},
      {"    for y in x:\n        break\n", {}},
      {"    f = lambda: 1\n    def g():\n        return 1\n", {}},
      {"    if x:\n        pass\n    else:\n        return\n", {"return"}},
  };
  for (const Case& c : cases) {
    // The loop is indented by two and the bodies by four, so they are added as they stand. A span
    // starts at the block's first statement, hence no indentation at the front of the expected
    // text.
    LoopSnippet s(std::string("def f():\n  for x in xs:\n") + c.body);
    std::vector<std::string> got;
    for (const pySpan& span : pyTerminalBlocks(pyField(s.Find("for_statement"), "body"))) got.push_back(s.Text(span));
    EXPECT_THAT(got, UnorderedElementsAreArray(c.spans)) << c.body;
  }
  EXPECT_THAT(pyTerminalBlocks(TSNode{}), IsEmpty());
}

// A continue inside a nested loop or function does not act on this loop; with, try and if are
// looked through.
TEST(PyTerminalBlocks, Continues) {
  struct Case {
    const char* body;
    bool continues;
  } cases[] = {
      {"if a:\n    continue\n", true},
      {"for y in z:\n    continue\n", false},
      {"while a:\n    continue\n", false},
      {"def g():\n    continue\n", false},
      {"with a:\n    try:\n        continue\n    finally:\n        pass\n", true},
  };
  for (const Case& c : cases) {
    LoopSnippet s(std::string("for x in xs:\n") + loopsIndent(c.body));
    EXPECT_EQ(pyContinues(pyField(s.Find("for_statement"), "body")), c.continues) << c.body;
  }
}

// The whole extractor over one file, for the loop metrics the predicates
// decide.
class PyLoopExtractTest : public ::testing::Test {
 protected:
  // The result points into facts_, which the next call replaces, so a pointer from an earlier call
  // must not be used after it. Null means that no such symbol was found.
  const facts::Fact* Extract(const std::string& body, std::string_view symbol) {
    std::ofstream(root_ / "svc.py") << body;
    PythonExtractor x;
    auto got = x.Extract(base::Context::background(), root_.string(), {"svc.py"});
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns a pointer,
    // so the failure is recorded and the copy below is guarded separately.
    EXPECT_TRUE(got.ok());
    if (got.ok()) facts_ = *got;

    for (const facts::Fact& f : facts_) {
      if (f.kind == "symbol" && f.name == symbol) return &f;
    }
    return nullptr;
  }
  // An absent prop and one that is no string list both give an empty result. f must not be null,
  // so the tests assert that first.
  static std::vector<std::string> List(const facts::Fact* f, std::string_view prop) {
    const base::Value* v = f->Prop(prop);
    if (v == nullptr || v->as_string_list() == nullptr) return {};
    return std::vector<std::string>(v->as_string_list()->begin(), v->as_string_list()->end());
  }
  const base::TempTree tmp_{"py-loops"};
  const std::filesystem::path root_ = tmp_.path();
  FactVec facts_;
};

// The class gives the annotated parameter "repo: Repo" a type, through which repo.save resolves to
// svc.Repo.save.
const std::string kRepo = "class Repo:\n    def save(self, o):\n        pass\n\n";

// A parameter has no constant bound, so the loop scales. One scaling loop around the call gives a
// depth of 1, and passing o makes it a call on the loop element.
TEST_F(PyLoopExtractTest, ScalingLoopOverAParameter) {
  const facts::Fact* f =
      Extract(kRepo + "def sync(orders, repo: Repo):\n    for o in orders:\n        repo.save(o)\n", "svc.sync");
  ASSERT_NE(f, nullptr);
  EXPECT_THAT(List(f, "calls_in_loop"), ElementsAre("svc.Repo.save"));
  EXPECT_THAT(List(f, "calls_in_scaling_loop"), ElementsAre("svc.Repo.save"));
  const base::Value* depth = f->Prop("calls_in_scaling_loop_depth");
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(depth->as_list(), nullptr);
  ASSERT_EQ(depth->as_list()->size(), 1u);
  ASSERT_NE((*depth->as_list())[0].as_int(), nullptr);
  EXPECT_EQ(*(*depth->as_list())[0].as_int(), 1);
  EXPECT_THAT(List(f, "calls_on_loop_element"), ElementsAre("svc.Repo.save"));
}

// The bound of 3 is a literal: the call is still listed as in a loop, but not as scaling, and i
// does not count as an element.
TEST_F(PyLoopExtractTest, ConstantRangeDoesNotScale) {
  const facts::Fact* f =
      Extract(kRepo + "def sync(repo: Repo):\n    for i in range(3):\n        repo.save(i)\n", "svc.sync");
  ASSERT_NE(f, nullptr);
  EXPECT_THAT(List(f, "calls_in_loop"), ElementsAre("svc.Repo.save"));
  EXPECT_THAT(List(f, "calls_in_scaling_loop"), IsEmpty());
  EXPECT_THAT(List(f, "calls_on_loop_element"), IsEmpty());
}

}  // namespace
}  // namespace tarvo::pythonextractor
