// The body walk: call relations, loop metrics, bound names and implementor
// calls, driven on one parsed function the way the function walk drives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAreArray;

using RelPairs = std::vector<std::pair<std::string, std::string>>;

// A parsed file whose first function (at any depth of classes) is walked
// with metrics, its fact at index 0 of a walker for app/m.py.
class BodyHarness {
 public:
  // The walker gets the addresses of index and modules, so a test can fill them after construction
  // and before WalkFunction, and the walk still sees the entries. The source is kept as a member
  // because tree nodes hold byte offsets, and their text has to be read from the same bytes that
  // were parsed.
  explicit BodyHarness(std::string src) : src_(std::move(src)) {
    parser_ = ts_parser_new();
    ts_parser_set_language(parser_, pyLanguage());
    tree_ = ts_parser_parse_string(parser_, nullptr, src_.data(), static_cast<uint32_t>(src_.size()));
    w.src = src_;
    w.relFile = "app/m.py";
    w.modPath = "app/m";
    w.dir = "app";
    w.index = &index;
    w.modules = &modules;
    // WalkFunction sets ownerStack to {0}, so a fact has to stand at index 0 to receive the
    // relations of the walk.
    facts::Fact owner;
    owner.kind = "symbol";
    owner.name = "app/m.f";
    w.facts.push_back(std::move(owner));
  }
  ~BodyHarness() {
    ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  }
  // A copy would free the same parser and tree twice, and its walker would still point at the
  // index and modules of the first object.
  BodyHarness(const BodyHarness&) = delete;
  BodyHarness& operator=(const BodyHarness&) = delete;

  // Depth-first search in source order: children are pushed last to first, so the first child is
  // popped next. For a class source this reaches its first method. A source without a function
  // gives a null node. The unsigned counter is tested before it is lowered, so the loop ends at 0
  // without wrapping.
  TSNode FirstFunction() const {
    std::vector<TSNode> stack{ts_tree_root_node(tree_)};
    while (!stack.empty()) {
      TSNode n = stack.back();
      stack.pop_back();
      if (pyKind(n) == "function_definition") return n;
      for (uint32_t i = ts_node_named_child_count(n); i-- > 0;) stack.push_back(ts_node_named_child(n, i));
    }
    return TSNode{};
  }

  // Walks the first function's body with metrics, then its parameters
  // without, as the function walk does.
  void WalkFunction(std::string funcSymbol = "app/m.f") {
    TSNode fn = FirstFunction();
    TSNode params = pyField(fn, "parameters");
    TSNode body = pyField(fn, "body");
    w.ownerStack = {0};
    w.funcSymbol = std::move(funcSymbol);
    // Bound names are collected before the walk, since a call such as cb() on a parameter must
    // already be known as local when the walk reaches it.
    w.localBound = collectLocalBoundNames(params, body, w.src);
    // Types that a test put in beforehand are kept, as the typed receiver cases need; otherwise
    // the walk starts with an empty map.
    if (!w.localTypes) w.localTypes = StringMap{};
    w.metrics = &m;
    w.walkForCalls(body);
    // With metrics off, a call in a default value still gives a relation but is not measured: def
    // f(x=g()) yields calls app/m.g.
    w.metrics = nullptr;
    w.walkForCalls(params);
  }

  // Keeps the order in which relations were added and any repeats of a target, so the tests can
  // check both.
  RelPairs Rels(int idx = 0) const {
    RelPairs out;
    for (const facts::Relation& r : w.facts[idx].Rels()) out.emplace_back(std::string(r.kind), std::string(r.target));
    return out;
  }

  std::string src_;
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
  StringSet modules;
  pySymbolIndex index;
  pyBodyMetrics m;
  pyWalker w;
};

TEST(PyBodyTables, Sizes) {
  // Adding or removing a name in either table changes its count, so these numbers have to move
  // with the tables.
  EXPECT_EQ(pyBuiltins().size(), 73u);
  EXPECT_EQ(pyIOMethodNames().size(), 34u);
}

// The two depths differ for a bounded loop: while True has loop depth 1 and scaling depth 0. A
// target is listed once however often it is called, paired with the greatest depth seen, so g
// called at depth 2 and then at depth 1 stays at 2.
struct MetricsCase {
  const char* name;
  const char* src;
  int64_t decisions;
  int64_t loopCount;
  int64_t loopDepth;
  int64_t scalingDepth;
  std::vector<std::string> inLoop;
  std::vector<std::pair<std::string, int64_t>> scaling;  // target and depth
};

TEST(PyBodyWalk, MetricsTable) {
  // The decisions can be counted from the source: if x and y has the if and the and, giving 2; the
  // if, elif, ternary and except of the second case give 4, while else and try add none. A loop is
  // a decision as well. In the comprehension two for clauses still make one loop and one decision.
  const std::vector<MetricsCase> cases = {
      {"and in an if", "def f(x):\n    if x and y:\n        return 1\n", 2, 0, 0, 0, {}, {}},
      {"elif, ternary, except", "def f(x):\n    if x:\n        pass\n    elif y:\n        pass\n    else:\n"
       "        pass\n    try:\n        z = 1 if x else 2\n    except E:\n        pass\n", 4, 0, 0, 0, {}, {}},
      {"call in a loop", "def f(xs):\n    for i in xs:\n        g()\n", 1, 1, 1, 1, {"app/m.g"}, {{"app/m.g", 1}}},
      {"nested loops", "def f(a, b):\n    for x in a:\n        for y in b:\n            g()\n        g()\n", 2, 2, 2,
       2, {"app/m.g"}, {{"app/m.g", 2}}},
      {"iterable call counts outside", "def f():\n    for r in rows():\n        pass\n    g()\n", 1, 1, 1, 1, {},
       {}},
      {"comprehension: one loop, one decision, iterable outside",
       "def f(data):\n    return [g(x) for x in rows() for y in x]\n", 1, 1, 1, 1, {"app/m.g"}, {{"app/m.g", 1}}},
      {"while True is bounded but amortising", "def f():\n    while True:\n        g()\n", 1, 1, 1, 0,
       {"app/m.g"}, {{"app/m.g", 0}}},
      {"while 0 scales", "def f():\n    while 0:\n        g()\n", 1, 1, 1, 1, {"app/m.g"}, {{"app/m.g", 1}}},
      {"loop counters return after a loop", "def f(a):\n    for x in a:\n        pass\n    g()\n", 1, 1, 1, 1, {},
       {}},
      {"nested definition: no metrics, counters restored",
       "def f(a):\n    for x in a:\n        def inner():\n            if x:\n                g()\n        g()\n", 1, 1, 1,
       1, {"app/m.g"}, {{"app/m.g", 1}}},
      {"a nested definition's loops: walked unmeasured, scopes and counters restored",
       "def f(a):\n    for x in a:\n        def inner(b):\n            for y in b:\n                z = x\n"
       "                g()\n            while b:\n                g()\n        g()\n",
       1, 1, 1, 1, {"app/m.g"}, {{"app/m.g", 1}}},
      {"lambda calls belong to the function", "def f(a):\n    for x in a:\n        k = lambda: g()\n", 1, 1, 1,
       1, {"app/m.g"}, {{"app/m.g", 1}}},
  };
  for (const MetricsCase& c : cases) {
    SCOPED_TRACE(c.name);
    BodyHarness h(c.src);
    // Both names are defined in the module, so rows() would resolve like g(). Its absence from the
    // in-loop lists therefore comes from its place in the loop's iterable, which is evaluated
    // once, and not from an unknown name.
    h.index.moduleDefs["app/m"] = {"g", "rows"};
    h.WalkFunction();
    EXPECT_EQ(h.m.decisions, c.decisions);
    EXPECT_EQ(h.m.loopCount, c.loopCount);
    EXPECT_EQ(h.m.loopDepth, c.loopDepth);
    EXPECT_EQ(h.m.scalingLoopDepth, c.scalingDepth);
    EXPECT_THAT(h.m.callsInLoop, ElementsAreArray(c.inLoop));
    std::vector<std::pair<std::string, int64_t>> scaling;
    // A target can be in this list with depth 0, as the while True case expects, so the depth is
    // compared beside the name.
    for (const std::string& t : h.m.callsInScalingLoop) scaling.emplace_back(t, h.m.scalingCallDepth[t]);
    EXPECT_THAT(scaling, ElementsAreArray(c.scaling));
    // Whatever the body opened must be closed by the end of the walk; a counter left at 1 would
    // count later calls as inside a loop.
    EXPECT_EQ(h.w.openLoops, 0);
    EXPECT_EQ(h.w.openScalingLoops, 0);
    EXPECT_EQ(h.w.openAmortizingLoops, 0);
    EXPECT_TRUE(h.w.loopScopes.empty());
    EXPECT_FALSE(h.w.inLoopHeader);
  }
}

struct RelCase {
  const char* name;
  const char* src;
  RelPairs rels;
};

TEST(PyBodyWalk, CallRelationsTable) {
  // nowhere() resolves to nothing, cb is a parameter and h is assigned in the body, so their calls
  // give no relation. The expected lists are compared in walk order and with repeats, which is why
  // g() twice needs two entries.
  const std::vector<RelCase> cases = {
      {"instantiation as written, builtins skipped",
       "def f():\n    Widget()\n    ValueError('x')\n    print(len(x))\n", {{"instantiates", "Widget"}}},
      {"top-level function, unknown name, locally bound name",
       "def f(cb):\n    g()\n    nowhere()\n    cb()\n    h = nowhere()\n    h()\n", {{"calls", "app/m.g"}}},
      {"imports", "def f():\n    helper()\n    mod.run()\n",
       {{"calls", "pkg.helper"}, {"calls", "pkg/mod.run"}}},
      {"repeated calls repeat the relation", "def f():\n    g()\n    g()\n", {{"calls", "app/m.g"}, {"calls", "app/m.g"}}},
      {"typed receiver", "def f(repo):\n    repo.save(x)\n", {{"calls", "app/repo.Repo.save"}}},
      {"untyped receiver and other callee forms", "def f(u):\n    u.refresh()\n    fs[0]()\n    (g)()\n", {}},
      {"nested function's calls go to the enclosing fact", "def f():\n    def inner():\n        g()\n",
       {{"calls", "app/m.g"}}},
      {"default values walked without metrics", "def f(x=g()):\n    pass\n", {{"calls", "app/m.g"}}},
  };
  for (const RelCase& c : cases) {
    SCOPED_TRACE(c.name);
    BodyHarness h(c.src);
    h.index.moduleDefs["app/m"] = {"g"};
    // The import's target is joined with what the call adds: helper() gives pkg.helper as it
    // stands, while mod.run() appends the attribute to pkg/mod and gives pkg/mod.run.
    h.w.imports = {{"helper", "pkg.helper"}, {"mod", "pkg/mod"}};
    h.w.localTypes = StringMap{{"repo", "app/repo.Repo"}};
    h.WalkFunction();
    EXPECT_THAT(h.Rels(), ElementsAreArray(c.rels));
  }
}

TEST(PyBodyWalk, SelfCallsAndRecursion) {
  const char* src = "class Svc:\n    def save(self):\n        self.save()\n        self.other()\n";
  BodyHarness h(src);
  // self.save() resolves through the innermost class and its set of methods. save is in the set,
  // so the call becomes app/m.Svc.save, which equals the function's own symbol and marks it
  // recursive. other is not in the set and gives nothing.
  h.w.classStack = {"Svc"};
  h.w.methodSets = {{"save"}};
  h.WalkFunction("app/m.Svc.save");
  EXPECT_THAT(h.Rels(), ElementsAre(Pair("calls", "app/m.Svc.save")));
  EXPECT_TRUE(h.m.recursive);

  // The same source without a class on the stack: self then refers to no known class, so there is
  // neither a relation nor recursion.
  BodyHarness outside(src);
  outside.WalkFunction("app/m.Svc.save");
  EXPECT_THAT(outside.Rels(), IsEmpty());
  EXPECT_FALSE(outside.m.recursive);
}

TEST(PyBodyWalk, WrittenIOAndDirectIO) {
  // cursor has no known type, so no call relation can be made. cursor.execute is kept as written
  // instead, which lets the loop lists name it. cursor.fetchall and the three-part os.path.execute
  // are in the same loop but are not kept.
  BodyHarness h("def f(cursor, qs):\n    for q in qs:\n        cursor.execute(q)\n        cursor.fetchall()\n"
                "        os.path.execute(q)\n");
  h.WalkFunction();
  EXPECT_THAT(h.Rels(), IsEmpty());
  EXPECT_THAT(h.m.written, ElementsAre("cursor.execute"));
  EXPECT_THAT(h.m.callsInLoop, ElementsAre("cursor.execute"));
  EXPECT_THAT(h.m.callsInScalingLoop, ElementsAre("cursor.execute"));
  EXPECT_TRUE(h.m.ioDirect);

  // The written form is recorded for calls in a loop; the direct IO flag does not depend on one.
  BodyHarness outsideLoop("def f(cursor):\n    cursor.execute(q)\n");
  outsideLoop.WalkFunction();
  EXPECT_THAT(outsideLoop.m.written, IsEmpty());
  EXPECT_TRUE(outsideLoop.m.ioDirect);

  BodyHarness opens("def f(p):\n    if p:\n        open(p)\n");
  opens.WalkFunction();
  EXPECT_TRUE(opens.m.ioDirect);
}

TEST(PyBodyWalk, IODirectCallTable) {
  // No case sets an import or a type, so the answer rests on the callee as written. The true cases
  // cover bare names and dotted callees of two and three parts; the false ones include a subscript
  // callee, which has no name to look up.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"open(p)", true},         {"urlopen(u)", true},     {"requests.get(u)", true},
      {"urllib.request.x()", true}, {"db.session.commit()", true}, {"s3.put_object()", true},
      {"foo.bar()", false},      {"g()", false},           {"fs[0]()", false},
  };
  for (const auto& [code, want] : cases) {
    SCOPED_TRACE(code);
    BodyHarness h(std::string("def f():\n    ") + code + "\n");
    h.WalkFunction();
    EXPECT_EQ(h.m.ioDirect, want);
  }
}

TEST(PyBodyWalk, ImplementorCallsNowOrDeferred) {
  pySymbolIndex index;
  auto cls = [](StringSet methods) {
    auto info = std::make_shared<pyClassInfo>();
    info->methods = std::move(methods);
    return info;
  };
  index.classes["app/repo.SqlRepo"] = cls({"save"});
  index.classes["app/repo.MemRepo"] = cls({"save"});
  index.classes["app/repo.Other"] = cls({"load"});
  // Both the short and the full name of the interface have entries. SqlRepo is under both yet is
  // expected once, Other has no save method, and Missing has no class entry, so the last two give
  // no call.
  index.implMap["Repo"] = {"app/repo.SqlRepo", "app/repo.Other"};
  index.implMap["app/repo.Repo"] = {"app/repo.SqlRepo", "app/repo.MemRepo", "app/repo.Missing"};

  BodyHarness deferred("def f(repo):\n    repo.save()\n");
  // The deferred walker's own index stays empty. Its walk notes the call in pending, and the
  // implementors are added later from the filled index, after the relation to the interface
  // method.
  deferred.w.deferImpl = true;
  deferred.w.localTypes = StringMap{{"repo", "app/repo.Repo"}};
  deferred.WalkFunction();
  ASSERT_EQ(deferred.w.pending.size(), 1u);
  deferred.w.pending.push_back({7, "save", "app/repo.Repo"});  // out of range: skipped
  applyPendingImplementors(deferred.w.facts, deferred.w.pending, index);
  EXPECT_THAT(deferred.Rels(), ElementsAre(Pair("calls", "app/repo.Repo.save"), Pair("calls", "app/repo.SqlRepo.save"),
                                           Pair("calls", "app/repo.MemRepo.save")));

  BodyHarness now("def f(repo):\n    repo.save()\n");
  // The walker already points at this member, so assigning to it before the walk is enough to have
  // the implementors resolved at once, in the same order as the deferred run.
  now.index = index;
  now.w.localTypes = StringMap{{"repo", "app/repo.Repo"}};
  now.WalkFunction();
  EXPECT_THAT(now.w.pending, IsEmpty());
  EXPECT_THAT(now.Rels(), ElementsAre(Pair("calls", "app/repo.Repo.save"), Pair("calls", "app/repo.SqlRepo.save"),
                                      Pair("calls", "app/repo.MemRepo.save")));
}

TEST(PyBodyWalk, NestedRouteHandler) {
  BodyHarness h("async def inner():\n    pass\n");
  facts::Fact route;
  route.kind = "route";
  route.name = "GET /x";
  h.w.facts.push_back(std::move(route));
  h.w.ownerStack = {0};
  // Facts 0 and 1 are the enclosing function and the route, so the new symbol lands at index 2.
  // Route index 9 does not exist and is passed over. No walk has run, so the prefix app/m.f comes
  // from the fact on top of the owner stack.
  const int idx = h.w.emitNestedRouteHandler(h.FirstFunction(), {1, 9});
  ASSERT_EQ(idx, 2);
  const facts::Fact& sym = h.w.facts[2];
  EXPECT_EQ(sym.name, "app/m.f.inner");
  EXPECT_EQ(sym.file, "app/m.py");
  EXPECT_EQ(sym.line, 1);
  EXPECT_EQ(sym.PropString("web_component"), "route_handler");
  EXPECT_EQ(sym.PropString("symbol_kind"), "function");
  EXPECT_TRUE(sym.PropBool("async"));
  EXPECT_THAT(h.Rels(2), ElementsAre(Pair("declares", "app")));
  EXPECT_EQ(h.w.facts[1].PropString("handler"), "app/m.f.inner");
  EXPECT_THAT(h.Rels(1), ElementsAre(Pair("handled_by", "app/m.f.inner")));

  // Without an owner there is no enclosing symbol to name the handler after, and -1 reports that
  // nothing was made.
  h.w.ownerStack.clear();
  EXPECT_EQ(h.w.emitNestedRouteHandler(h.FirstFunction(), {1}), -1);
}

TEST(PyBodyBoundNames, Table) {
  // Tuple, list and starred targets bind their inner names, but o.attr and s[0] bind none, and
  // neither does a with item without as. A nested function or class binds its own name while its
  // contents stay hidden, as does a walrus inside a lambda.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"def f(a, b: int, c=1, d: int = 2, *args, **kw):\n    pass\n", {"a", "args", "b", "c", "d", "kw"}},
      {"def f():\n    x, (y, [z, *w]) = v\n    n += 1\n    o.attr = 1\n    s[0] = 1\n", {"n", "w", "x", "y", "z"}},
      {"def f():\n    for i, j in v:\n        pass\n    if (k := g()):\n        pass\n", {"i", "j", "k"}},
      {"def f():\n    with open(p) as fh, lock:\n        pass\n", {"fh"}},
      {"def f():\n    def inner():\n        hidden = 1\n    class C:\n        also = 1\n    @dec\n    def deco():\n"
       "        pass\n    lam = lambda q: (r := q)\n",
       {"C", "deco", "inner", "lam"}},
  };
  for (const auto& [src, want] : cases) {
    SCOPED_TRACE(src);
    BodyHarness h(src);
    TSNode fn = h.FirstFunction();
    EXPECT_THAT(collectLocalBoundNames(pyField(fn, "parameters"), pyField(fn, "body"), h.w.src),
                UnorderedElementsAreArray(want));
  }
}

TEST(PyBodyWalk, DeepInputDoesNotExhaustTheStack) {
  // A walk that recursed once per parenthesis would need 50000 nested calls here. The call in the
  // middle must still be found.
  std::string parens = "def f():\n    x = " + std::string(50000, '(') + "g()" + std::string(50000, ')') + "\n";
  BodyHarness deep(parens);
  deep.index.moduleDefs["app/m"] = {"g"};
  deep.WalkFunction();
  EXPECT_THAT(deep.Rels(), ElementsAre(Pair("calls", "app/m.g")));

  std::string chain = "def f():\n    return a0";
  // The loop appends 19999 operators to the first operand. They parse as a left-leaning chain of
  // nested nodes, and each or counts as one decision.
  for (int i = 1; i < 20000; ++i) chain += " or a" + std::to_string(i);
  chain += "\n";
  BodyHarness ors(chain);
  ors.WalkFunction();
  EXPECT_EQ(ors.m.decisions, 19999);
}

}  // namespace
}  // namespace tarvo::pythonextractor

namespace tarvo::pythonextractor {
namespace {

// Through the file walk: the function walk opens the fact and the metrics,
// the body walk fills them and handles what is nested.
TEST(PyBodyFileWalk, NestedRouteHandlerAndMetricProps) {
  const std::string src =
      "def g():\n    pass\n"
      "def outer(items):\n"
      "    @expose('/inner')\n"
      "    def inner():\n"
      "        for x in items:\n"
      "            g()\n"
      "    for i in items:\n"
      "        g()\n";
  StringSet modules{"app/m"};
  pyFileResult r = extractFileIndexed(src, "app/m.py", false, true, false, modules);
  const facts::Fact* outer = nullptr;
  const facts::Fact* inner = nullptr;
  const facts::Fact* route = nullptr;
  // Facts are found by kind and name, not by position, so the test does not depend on the order
  // they are emitted in. The pointers stay valid because r is not changed afterwards.
  for (const facts::Fact& f : r.ff) {
    if (f.kind == "symbol" && f.name == "app/m.outer") outer = &f;
    if (f.kind == "symbol" && f.name == "app/m.outer.inner") inner = &f;
    if (f.kind == "route") route = &f;
  }
  ASSERT_NE(outer, nullptr);
  // One loop of its own: the nested function's loop counts nowhere.
  EXPECT_EQ(outer->PropAny("loop_count"), base::Value(int64_t{1}));
  // The one decision is the function's own loop, and the written value is decisions plus one.
  EXPECT_EQ(outer->PropAny("cyclomatic"), base::Value(int64_t{2}));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->PropString("web_component"), "route_handler");
  // Nested functions are walked without metrics, so the property is absent instead of 0, although
  // the loop is there.
  EXPECT_EQ(inner->Prop("loop_count"), nullptr);
  EXPECT_TRUE(inner->HasRelation("calls", "app/m.g"));
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->PropString("handler"), "app/m.outer.inner");
  EXPECT_TRUE(route->HasRelation("handled_by", "app/m.outer.inner"));
}

// A method body's local types are read for the method and again in its
// class body's walk; a later method's import changes what they resolve to
// there, so they are read again.
TEST(PyBodyFileWalk, ClassWalkReadsLocalTypesUnderTheImportsItSees) {
  const std::string src =
      "class C:\n"
      "    def first(self):\n"
      "        x = Foo()\n"
      "        x.bar()\n"
      "    def second(self):\n"
      "        from lib import Foo\n"
      "        y = Foo()\n"
      "        y.baz()\n";
  pyFileResult r = extractFileIndexed(src, "app/m.py", false, false, false, StringSet{"app/m"});
  // Gathers the call targets from the symbol facts with this name. The checks below ask for
  // containment, since the same fact may hold other calls as well.
  auto callsOf = [&](std::string_view name) {
    std::vector<std::string> out;
    for (const facts::Fact& f : r.ff) {
      if (f.kind != "symbol" || f.name != name) continue;
      for (const facts::Relation& rel : f.Rels()) {
        if (rel.kind == "calls") out.push_back(rel.target.str());
      }
    }
    return out;
  };
  // first is read before the import in second is registered, so Foo is taken as a name of this
  // module.
  EXPECT_THAT(callsOf("app/m.C.first"), ::testing::Contains("app/m.Foo.bar"));
  EXPECT_THAT(callsOf("app/m.C.second"), ::testing::Contains("lib.Foo.baz"));
  // In the class body's walk both bodies see the import.
  EXPECT_THAT(callsOf("app/m.C"), ::testing::IsSupersetOf({"lib.Foo.bar", "lib.Foo.baz"}));
}

}  // namespace
}  // namespace tarvo::pythonextractor
