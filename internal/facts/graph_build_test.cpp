/*
 * Checks what a graph built from a list of facts answers: which fact stands for a name, where
 * relation targets end up, which edges are derived from dependency and method facts, and in what
 * order edges come back. Most tests build a small graph and compare Text output, which prints
 * edges as relation:neighbour in the order the graph returns them, so a string match checks order
 * as well as content. Two larger tests build one list with 1 and with 8 threads and require equal
 * answers. The last test goes through Store, where a graph is a snapshot that changes only on the
 * next BuildGraph.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/facts/graph.h"
#include "internal/facts/graph_testutil.h"
#include "internal/facts/store.h"

namespace tarvo::facts {
namespace {

using testing::Build;
using testing::F;
using testing::Json;
using testing::MakeList;
using testing::Text;

TEST(GraphBuild, EmptyFactListHasNoNodesOrEdges) {
  Graph g = NewGraph(FactList());
  EXPECT_EQ(g.NodeCount(), 0u);
  EXPECT_EQ(g.EdgeCount(), 0u);
  // Querying a name that the graph has never seen is allowed: it gives empty edges and an
  // unresolved node, not an error.
  EXPECT_TRUE(g.ForwardEdges("").empty());
  EXPECT_FALSE(g.Declares(""));
  EXPECT_TRUE(g.NodeFor("x", 0, "").unresolved);
}

TEST(GraphBuild, SharedNameChoosesFactByRelationKindThenRank) {
  Graph g = Build({
      F("symbol", "A").File("a.go").Line(3),
      F("module", "A").File("a"),
  });
  EXPECT_EQ(g.NodeCount(), 1u);
  // The relation by which a name is reached picks among its facts: imports prefers the module,
  // calls the symbol. An empty or unlisted relation falls back to rank.
  EXPECT_EQ(g.NodeFor("A", 1, "imports").kind, "module");
  EXPECT_EQ(g.NodeFor("A", 1, "calls").kind, "symbol");
  EXPECT_EQ(g.NodeFor("A", 1, "").kind, "module");  // rank 1 beats rank 2
  EXPECT_EQ(g.NodeFor("A", 1, "unlisted").kind, "module");

  TraversalNode n = g.NodeFor("A", 2, "calls");
  // The node takes file and line from the chosen symbol, while conflated lists both kinds in rank
  // order, although the symbol comes first in the input.
  EXPECT_EQ(Json(n),
            R"({"name":"A","kind":"symbol","file":"a.go","line":3,"depth":2,)"
            R"("conflated":["module","symbol"]})");
}

TEST(GraphBuild, FactsOfOneNameAreOrderedByRepoFileLineKind) {
  // Kinds of equal rank, so the first fact of the ordering stands for the name.
  struct Case {
    std::vector<Fact> facts;
    // Index, in the input list, of the fact that must stand for the name.
    size_t want;
  };
  std::vector<Case> cases = {
      {{F("symbol", "X").File("b.go"), F("symbol", "X").File("a.go")}, 1},
      {{F("symbol", "X").File("a.go").Repo("r2"), F("symbol", "X").File("z.go").Repo("r1")}, 1},
      {{F("symbol", "X").File("f.go").Line(9), F("symbol", "X").File("g.go").Line(1)}, 0},
      {{F("symbol", "X").File("a.go").Line(9), F("symbol", "X").File("a.go").Line(2)}, 1},
      {{F("zeta", "X").File("a.go"), F("alpha", "X").File("a.go")}, 1},
      {{F("symbol", "X").Prop("n", 1), F("symbol", "X").Prop("n", 2)}, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Graph g = Build(cases[i].facts);
    EXPECT_EQ(g.FactIndexFor("X", ""), std::optional<size_t>(cases[i].want)) << "case " << i;
  }
}

TEST(GraphBuild, UndeclaredTargetsAreUnresolvedNodesOutsideTheCount) {
  Graph g = Build({
      F("symbol", "a").Rel("calls", "b").Rel("calls", "ext1"),
      F("symbol", "b").Rel("calls", "ext2"),
      F("module", "c"),
  });
  // Only a, b and c are declared, so they make up the node count. The three edges are a to b, a to
  // ext1 and b to ext2: edges to undeclared targets still count and can be followed backwards.
  EXPECT_EQ(g.NodeCount(), 3u);
  EXPECT_EQ(g.EdgeCount(), 3u);
  EXPECT_FALSE(g.Declares("ext1"));
  EXPECT_EQ(Text(g.ReverseEdges("ext1")), "calls:a");
  TraversalNode ext = g.NodeFor("ext1", 1, "calls");
  EXPECT_TRUE(ext.unresolved);
  EXPECT_EQ(Json(ext), R"({"name":"ext1","kind":"","depth":1,"unresolved":true})");
}

TEST(GraphBuild, AliasRedirectsOnlyToDeclaredNames) {
  TargetAliases aliases;
  aliases.emplace(Str("@app/db"), FactKey{"", "module", "src/db", ""});
  // No fact declares pkg.Ghost, so this alias must not apply and the edge keeps the text Ghost.
  aliases.emplace(Str("Ghost"), FactKey{"", "symbol", "pkg.Ghost", ""});
  Graph g = Build(
      {
          F("module", "src/db"),
          F("symbol", "main").Rel("imports", "@app/db").Rel("calls", "Ghost"),
      },
      &aliases);
  EXPECT_EQ(Text(g.ForwardEdges("main")), "calls:Ghost imports:src/db");
  EXPECT_FALSE(g.Declares("@app/db"));
}

TEST(GraphBuild, CallTargetsNormaliseAgainstModulePaths) {
  struct Case {
    std::string target;
    std::string want;
  };
  // A module path is cut off only where it ends at a slash or a dot, and only if the result is
  // declared. The dot case puts the root module's "." before the rest, so corp/app.Run becomes
  // "..Run". corp/appx.Run merely begins with the same letters, and corp/app has nothing left
  // after the path; both stay as written.
  std::vector<Case> cases = {
      {"corp/app/internal/x.Run", "internal/x.Run"},
      {"corp/app/internal/y.Run", "corp/app/internal/y.Run"},  // not declared: kept
      {"corp/app.Run", "..Run"},
      {"corp/appx.Run", "corp/appx.Run"},
      {"corp/app", "corp/app"},
      {"corp/app/lib/z.Go", "z.Go"},  // the longer module path decides first
  };
  for (const Case& c : cases) {
    Graph g = Build({
        F("module", "root").Prop("modulePath", "corp/app"),
        F("module", "lib").Prop("modulePath", "corp/app/lib"),
        F("symbol", "internal/x.Run"),
        F("symbol", "..Run"),
        F("symbol", "appx.Run"),
        F("symbol", "z.Go"),
        F("symbol", "lib/z.Go"),
        F("symbol", "main").Rel("calls", c.target),
    });
    EXPECT_EQ(Text(g.ForwardEdges("main")), "calls:" + c.want) << c.target;
  }
  // Only calls are normalised, also when relations far apart hold one
  // shared target text (as the store's interning leaves them).
  const Str shared("corp/app/internal/x.Run");
  Fact a = F("symbol", "a");
  a.AddRelation("implements", shared);
  std::vector<Fact> facts = {F("module", "root").Prop("modulePath", "corp/app"),
                             F("symbol", "internal/x.Run"), a};
  // Unrelated facts put distance between the two relations that hold the shared text. The same
  // text must give two results, because the relation kind, not the text alone, decides whether it
  // is normalised.
  for (int i = 0; i < 100; ++i) facts.push_back(F("symbol", "pad" + std::to_string(i)).Rel("uses", "x"));
  Fact b = F("symbol", "b");
  b.AddRelation("calls", shared);
  facts.push_back(b);
  Graph g = Build(facts);
  EXPECT_EQ(Text(g.ForwardEdges("a")), "implements:corp/app/internal/x.Run");
  EXPECT_EQ(Text(g.ForwardEdges("b")), "calls:internal/x.Run");
}

TEST(GraphBuild, DependencyFactsAddModuleImportEdges) {
  TargetAliases aliases;
  aliases.emplace(Str("@shared"), FactKey{"", "module", "libs/shared", ""});
  aliases.emplace(Str("@sym"), FactKey{"", "symbol", "svc/c", ""});
  // The importer is the module named by the directory of the dependency fact's file:
  // svc/a/deps.txt gives svc/a, and deps.txt, with no directory, gives ".". The target climbs to
  // the nearest declared module, so svc/b/pkg/deep becomes svc/b. svc/a/inner climbs to svc/a
  // itself, and a module gets no import edge to itself.
  Graph g = Build(
      {
          F("module", "svc/a"),
          F("module", "svc/b"),
          F("module", "svc/c"),
          F("module", "libs/shared"),
          F("module", "."),
          F("dependency", "deps-a")
              .File("svc/a/deps.txt")
              .Rel("imports", "svc/b/pkg/deep")  // nearest module parent
              .Rel("imports", "svc/a/inner")     // own directory: nothing
              .Rel("imports", "@shared")         // through a module alias
              .Rel("imports", "@sym")            // alias to a non-module: nothing
              .Rel("calls", "svc/c"),            // not an import
          F("dependency", "deps-root").File("deps.txt").Rel("imports", "svc/c/x"),
          F("dependency", "deps-x").File("other/deps.txt").Rel("imports", "svc/b"),
      },
      &aliases);
  // svc/c is a declared module, yet it is absent here: the @sym alias names it with kind symbol,
  // and the other relation to it is a call.
  EXPECT_EQ(Text(g.ForwardEdges("svc/a")), "imports:libs/shared imports:svc/b");
  EXPECT_EQ(Text(g.ForwardEdges(".")), "imports:svc/c");
  EXPECT_TRUE(g.ForwardEdges("other").empty());  // not a module name
}

// Enough facts and relations for the passes to be spread over threads:
// declared, aliased, module-relative and undeclared targets (repeated, some
// sharing one text buffer), relations of a fact without a name, types with
// methods far apart in the list, and names with several facts whose order
// the threads sort.
TEST(GraphBuild, LookupsOnSeveralThreadsBuildTheSameGraph) {
  const Str shared("corp/app/internal/x.Run");
  std::vector<Fact> facts = {F("module", "root").Prop("modulePath", "corp/app"),
                             F("symbol", "internal/x.Run"),
                             F("symbol", "").Rel("calls", "s1").Rel("uses", "ext0")};
  std::vector<std::string> names = {"root", "internal/x.Run", "",   "ext0",
                                    "ext1", "ext2",           "al", "corp/app/s1"};
  for (int i = 0; i < 20000; ++i) {
    Fact f = F("symbol", "s" + std::to_string(i));
    // 7919 shares no factor with 20000, so this relation reaches each s name exactly once while
    // scattering the targets over the whole list.
    f.AddRelation("calls", "s" + std::to_string((i * 7919) % 20000));
    // The shared text is normalised on odd i, where it is called, and left alone on even i, where
    // it is implemented.
    f.AddRelation(i % 2 ? "calls" : "implements", shared);
    f.AddRelation("uses", "ext" + std::to_string(i % 3));
    // Every fifth fact calls through the alias. The others call corp/app.sN, whose normalised form
    // ..sN is not declared, so the original text remains the target.
    f.AddRelation("calls", i % 5 ? "corp/app.s" + std::to_string(i) : std::string("al"));
    facts.push_back(std::move(f));
    names.push_back("s" + std::to_string(i));
    names.push_back("corp/app.s" + std::to_string(i));
    // Declares T0 to T49, one every 400 rounds, so many methods come before their type in the
    // list. T7, for instance, is declared at i = 2800, but its first member appears at i = 39.
    if (i % 400 == 0) {
      const std::string type = "T" + std::to_string(i / 400);
      facts.push_back(F("symbol", type).File("z" + std::to_string(i % 3) + ".go").Prop("symbol_kind", "class"));
      names.push_back(type);
    }
    // A method of a type declared before or after it, and a second fact of
    // an earlier name in another file.
    facts.push_back(F("symbol", "T" + std::to_string((i * 13) % 50) + ".m" + std::to_string(i % 7))
                        .Prop("symbol_kind", i % 3 ? "method" : "field"));
    if (i % 9 == 0) facts.push_back(F("symbol", "s" + std::to_string(i / 2)).File("a" + std::to_string(i % 4) + ".go"));
  }
  TargetAliases aliases;
  aliases[Str("al")] = FactKey{"", "symbol", "s5", ""};
  const FactList list = MakeList(facts);
  const Graph one = NewGraphWithAliases(list, &aliases, 1);
  const Graph eight = NewGraphWithAliases(list, &aliases, 8);
  EXPECT_EQ(one.NodeCount(), eight.NodeCount());
  EXPECT_EQ(one.EdgeCount(), eight.EdgeCount());
  // Names that are only targets, and names that nothing mentions, are queried too, so nodes
  // without a fact are compared as well.
  for (const std::string& name : names) {
    ASSERT_EQ(Text(one.ForwardEdges(name)), Text(eight.ForwardEdges(name))) << name;
    ASSERT_EQ(Text(one.ReverseEdges(name)), Text(eight.ReverseEdges(name))) << name;
    const TraversalNode a = one.NodeFor(name, 0, "calls"), b = eight.NodeFor(name, 0, "calls");
    // File and conflated show which fact won and in what order a name's facts were sorted, which
    // the edge lists do not reveal.
    ASSERT_EQ(a.file, b.file) << name;
    ASSERT_EQ(a.conflated, b.conflated) << name;
  }
  // Comparing the two graphs cannot catch a mistake they share, so a few results are also checked
  // against fixed text. T7 gets many facts for each of m0 to m6, and the repeated edges collapse
  // to seven.
  EXPECT_EQ(Text(eight.ForwardEdges("T7")),
            "has_method:T7.m0 has_method:T7.m1 has_method:T7.m2 has_method:T7.m3 has_method:T7.m4 "
            "has_method:T7.m5 has_method:T7.m6");
  // For i = 3 the first call goes to 3 * 7919 % 20000 = 3757. Order follows the target text, so
  // s3757 comes last.
  EXPECT_EQ(Text(eight.ForwardEdges("s3")), "calls:corp/app.s3 uses:ext0 calls:internal/x.Run calls:s3757");
  // The alias al leads s5 back to itself, and that call stays: unlike module imports, plain
  // relations may form a loop on one node.
  EXPECT_EQ(Text(eight.ForwardEdges("s5")), "uses:ext2 calls:internal/x.Run calls:s19595 calls:s5");
  EXPECT_EQ(Text(eight.ForwardEdges("s4")),
            "calls:corp/app.s4 implements:corp/app/internal/x.Run uses:ext1 calls:s11676");
}

// Enough dependency facts and method names for the module imports and the
// methods' owners to be looked up on threads: imports resolved to a module
// parent, through an alias to a module no fact declares (its node entered
// as on one thread), of the importer's own directory; methods of types,
// of a module that shares a type's name and of a name that is no type.
TEST(GraphBuild, ModuleImportsAndMethodOwnersOnSeveralThreadsBuildTheSameGraph) {
  TargetAliases aliases;
  std::vector<Fact> facts;
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) {
    const std::string m = "m" + std::to_string(i);
    facts.push_back(F("module", m));
    // Every fourth T is a variable and so cannot own methods, though its name has the same shape
    // as the others.
    facts.push_back(F("symbol", m + ".T").Prop("symbol_kind", i % 4 ? "class" : "variable"));
    names.push_back(m);
    names.push_back(m + ".T");
  }
  for (int i = 0; i < 40000; ++i) {
    const std::string m = "m" + std::to_string(i % 200);
    const std::string alias = "@a" + std::to_string(i % 300);
    // 300 aliases lead to 150 names, so two share each target: @a7 and @a157 both mean ext/a7.
    // Each is entered once, during the first 300 rounds.
    if (i < 300) aliases.emplace(Str(alias), FactKey{"", "module", "ext/a" + std::to_string(i % 150), ""});
    facts.push_back(F("dependency", "d" + std::to_string(i))
                        .File(m + "/f" + std::to_string(i) + ".go")
                        .Rel("imports", "m" + std::to_string((i * 7) % 200) + "/deep/x")
                        .Rel("imports", alias)
                        .Rel("imports", m + "/inner"));
    facts.push_back(F("symbol", m + ".T.f" + std::to_string(i % 997)).Prop("symbol_kind", i % 3 ? "method" : "field"));
    if (i < 150) names.push_back("ext/a" + std::to_string(i));
  }
  const FactList list = MakeList(facts);
  const Graph one = NewGraphWithAliases(list, &aliases, 1);
  const Graph eight = NewGraphWithAliases(list, &aliases, 8);
  EXPECT_EQ(one.NodeCount(), eight.NodeCount());
  EXPECT_EQ(one.EdgeCount(), eight.EdgeCount());
  for (const std::string& name : names) {
    ASSERT_EQ(Text(one.ForwardEdges(name)), Text(eight.ForwardEdges(name))) << name;
    ASSERT_EQ(Text(one.ReverseEdges(name)), Text(eight.ReverseEdges(name))) << name;
  }
  // m1.T is the owner when i % 200 is 1, which gives 200 different members. 67 of them have i
  // divisible by 3 and are fields, leaving 133 methods.
  EXPECT_GT(eight.ForwardEdges("m1.T").size(), 100u);
  EXPECT_TRUE(eight.ForwardEdges("m4.T").empty());  // a variable owns nothing
  // ext/a7 is imported when i % 150 is 7, and those rounds fall on modules 7, 157, 107 and 57. The
  // names sort as text, so m107 comes first. A module import follows an alias even to an
  // undeclared module, whereas the alias of an ordinary relation needs a declared name.
  EXPECT_EQ(Text(eight.ReverseEdges("ext/a7")), "imports:m107 imports:m157 imports:m57 imports:m7");
}

TEST(GraphBuild, MethodsHangOffTheirDeclaredOwnerType) {
  // The owner is the part of the name before the last separator, which may be "#", "." or "::". An
  // edge needs both a type as owner and a callable member: getter and function count, field does
  // not.
  Graph g = Build({
      F("symbol", "Repo").Prop("symbol_kind", "class").Rel("has_method", "Repo#save"),
      F("symbol", "Repo#save").Prop("symbol_kind", "method"),
      F("symbol", "pkg.T").Prop("symbol_kind", "struct"),
      F("symbol", "pkg.T.Get").Prop("symbol_kind", "getter"),
      F("symbol", "ns::I").Prop("symbol_kind", "interface"),
      F("symbol", "ns::I::run").Prop("symbol_kind", "function"),
      F("symbol", "util.helper").Prop("symbol_kind", "function"),  // util is no type
      F("symbol", "util").Prop("symbol_kind", "variable"),
      F("symbol", "pkg.T.field").Prop("symbol_kind", "field"),
  });
  // The has_method relation stated by the fact and the one derived from the name are the same
  // edge.
  EXPECT_EQ(Text(g.ForwardEdges("Repo")), "has_method:Repo#save");  // once
  EXPECT_EQ(Text(g.ForwardEdges("pkg.T")), "has_method:pkg.T.Get");
  EXPECT_EQ(Text(g.ForwardEdges("ns::I")), "has_method:ns::I::run");
  EXPECT_TRUE(g.ForwardEdges("util").empty());
  EXPECT_EQ(g.MethodOwner("Repo#save"), "Repo");
  EXPECT_EQ(g.MethodOwner("util.helper"), "");
  EXPECT_EQ(g.DeclaredTypeNamed("pkg.T"), "pkg.T");
  EXPECT_EQ(g.DeclaredTypeNamed("util"), "");
}

TEST(GraphBuild, OwnerTypeIsJudgedByItsSymbolFact) {
  // A module sharing the type's name does not hide the symbol fact.
  Graph g = Build({
      F("module", "pkg.T"),
      F("symbol", "pkg.T").Prop("symbol_kind", "type"),
      F("symbol", "pkg.T.Do").Prop("symbol_kind", "method"),
  });
  // The module outranks the symbol when no relation decides, so judging the owner by the fact that
  // stands for the name would lose this edge.
  EXPECT_EQ(Text(g.ForwardEdges("pkg.T")), "has_method:pkg.T.Do");
}

TEST(GraphBuild, DuplicateEdgesCollapse) {
  Graph g = Build({
      F("symbol", "a").Rel("calls", "b").Rel("calls", "b"),
      F("symbol", "a").Rel("calls", "b").Rel("imports", "b"),
      F("symbol", "b"),
  });
  // Both facts named a feed one node. Their three calls to b become one edge, and the import stays
  // separate because the relation differs.
  EXPECT_EQ(g.EdgeCount(), 2u);
  EXPECT_EQ(Text(g.ForwardEdges("a")), "calls:b imports:b");
  EXPECT_EQ(Text(g.ReverseEdges("b")), "calls:a imports:a");
}

TEST(GraphBuild, DuplicateEdgesCollapseOnSourcesWithManyEdges) {
  F hub("symbol", "hub");
  for (int round = 0; round < 3; ++round) {
    // Each round adds calls to t9 down to t0 and uses of the same ten, so 60 relations hold 20
    // distinct edges, entered against the expected order.
    for (int i = 19; i >= 0; --i) hub.Rel(i < 10 ? "calls" : "uses", "t" + std::to_string(i % 10));
  }
  Graph g = Build({hub});
  EXPECT_EQ(g.EdgeCount(), 20u);
  EXPECT_EQ(g.FanOut("hub"), 20);
  std::vector<Edge> edges = g.ForwardEdges("hub");
  ASSERT_EQ(edges.size(), 20u);
  EXPECT_EQ(Text({edges[0], edges[1], edges[2], edges[19]}), "calls:t0 uses:t0 calls:t1 uses:t9");
  EXPECT_EQ(g.ReverseEdges("t3").size(), 2u);
}

TEST(GraphBuild, ManyIncomingEdgesAreOrderedBySourceNameThenRelation) {
  // More sources than a short range holds, entered against name order.
  std::vector<Fact> facts;
  for (int i = 24; i >= 0; --i) {
    facts.push_back(F("symbol", "s" + std::to_string(i)).Rel("uses", "t").Rel("calls", "t").Rel("calls", "t"));
  }
  facts.push_back(F("symbol", "t"));
  Graph g = Build(facts);
  std::vector<Edge> in = g.ReverseEdges("t");
  // 25 sources with two distinct relations each; the repeated call adds nothing.
  ASSERT_EQ(in.size(), 50u);
  EXPECT_EQ(Text({in[0], in[1], in[2], in[3], in[4], in[49]}),
            "calls:s0 uses:s0 calls:s1 uses:s1 calls:s10 uses:s9");
  // In a reverse edge, target holds the name at the other end, here the source. Names compare as
  // text, which is why s10 follows s1 directly.
  EXPECT_TRUE(std::is_sorted(in.begin(), in.end(), [](const Edge& a, const Edge& b) {
    return a.target != b.target ? a.target < b.target : a.rel_kind < b.rel_kind;
  }));
}

TEST(GraphBuild, AdjacencyIsOrderedByNeighbourThenRelationName) {
  Graph g = Build({
      F("symbol", "n").Rel("imports", "b").Rel("depends_on", "a").Rel("calls", "a"),
      F("symbol", "z").Rel("calls", "n"),
      F("symbol", "m").Rel("uses", "n").Rel("calls", "n"),
  });
  EXPECT_EQ(Text(g.ForwardEdges("n")), "calls:a depends_on:a imports:b");
  // The neighbour decides before the relation: uses:m comes ahead of calls:z.
  EXPECT_EQ(Text(g.ReverseEdges("n")), "calls:m uses:m calls:z");
}

TEST(GraphBuild, FactWithoutNameRelatesFromTheEmptyNode) {
  Graph g = Build({F("file_ref", "").Rel("names", "x"), F("symbol", "x")});
  // Only x counts. The nameless fact still contributes its edge, but the empty name is neither
  // declared nor resolved.
  EXPECT_EQ(g.NodeCount(), 1u);
  EXPECT_FALSE(g.Declares(""));
  EXPECT_EQ(Text(g.ForwardEdges("")), "names:x");
  EXPECT_EQ(Text(g.ReverseEdges("x")), "names:");
  EXPECT_TRUE(g.NodeFor("", 1, "").unresolved);
}

TEST(GraphBuild, QueriesReadFactsAsTheyAreNow) {
  auto facts = std::make_shared<std::vector<Fact>>(std::vector<Fact>{F("symbol", "a").File("old.go")});
  Graph g = NewGraph(FactList(facts, facts->size()));
  (*facts)[0].file = "new.go";
  EXPECT_EQ(g.NodeFor("a", 0, "").file, "new.go");
}

TEST(GraphBuild, StoreBuildsWithItsAliasesAndKeepsTheGraphUntilRebuilt) {
  Store store;
  EXPECT_EQ(store.GetGraph(), nullptr);
  store.Add(std::vector<Fact>{F("module", "src/db"), F("symbol", "main").Rel("imports", "@db")});
  auto aliases = std::make_shared<TargetAliases>();
  aliases->emplace(Str("@db"), FactKey{"", "module", "src/db", ""});
  // Aliases must be set before BuildGraph to take part in that build.
  store.SetTargetAliases(aliases);
  store.BuildGraph();
  std::shared_ptr<const Graph> g = store.GetGraph();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(Text(g->ForwardEdges("main")), "imports:src/db");

  store.Add(F("symbol", "late").Rel("calls", "main"));
  // Add leaves the current graph in place: the same pointer comes back, still with only src/db and
  // main.
  EXPECT_EQ(store.GetGraph(), g);
  EXPECT_FALSE(g->Declares("late"));
  EXPECT_EQ(g->NodeCount(), 2u);

  store.BuildGraph();
  // g keeps the old graph alive, so the new one cannot reuse its address and differing pointers
  // prove a fresh build.
  EXPECT_NE(store.GetGraph(), g);
  EXPECT_TRUE(store.GetGraph()->Declares("late"));
  EXPECT_FALSE(g->Declares("late"));  // holders of the old graph keep it
}

}  // namespace
}  // namespace tarvo::facts
