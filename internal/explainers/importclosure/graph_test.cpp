/*
 * Tests the import graph in two ways: Build is run on stored facts and its edges compared with an
 * expected map, while the queries run on graphs filled in by hand. The hand-made graphs write to
 * Edges and Files directly and skip addEdge, so they must keep its rules themselves: no self
 * edges, no duplicates and ascending successors.
 */
#include "internal/explainers/importclosure/graph.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/linkers/linktest/linktest.h"

namespace tarvo::explainers::importclosure {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using EdgeMap = std::map<std::string, std::vector<std::string>>;

// Copies the edges into ordered maps, so that a comparison with the expected edges also prints in
// a stable order on failure.
EdgeMap graphEdges(const Graph& g) { return EdgeMap(g.Edges.begin(), g.Edges.end()); }

// Registers both ends of an edge as files. Names passed in extra become files without edges, which
// makes them unreachable from the others.
Graph graphOf(const EdgeMap& edges, std::vector<std::string> extra = {}) {
  Graph g;
  for (const auto& [from, next] : edges) {
    g.Edges[from] = next;
    g.Files.insert(from);
    g.Files.insert(next.begin(), next.end());
  }
  g.Files.insert(extra.begin(), extra.end());
  return g;
}

// Successor lists are written in ascending order because Build sorts them and the comparison is
// exact. Files that import nothing usable have no key here.
const EdgeMap kGraphFixtureEdges = {
    {"app/views.py", {"app/__init__.py", "app/models/__init__.py", "app/models/user.py"}},
    {"app/models/__init__.py", {"app/__init__.py", "app/models/a.py"}},
    {"app/util.py", {"app/__init__.py", "app/models/__init__.py", "app/models/user.py"}},
    {"lib/__init__.py", {"lib/thing.py"}},
};

// The fixture holds an import of a module with its packages, deferred,
// external and stdlib imports, an unresolved target, re-exports of a
// package (a missing, a dotted and an empty name among them), duplicate and
// self imports, a root-level relative import and a Go dependency.
TEST(ImportClosureGraph, BuildsLoadTimeEdgesFromReadBackFacts) {
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/graph.jsonl");
  ASSERT_TRUE(store.ok()) << store.error().message();
  const Graph g = Build(**store);
  EXPECT_EQ(graphEdges(g), kGraphFixtureEdges);
  // Neither of these two files has outgoing edges, so Files is the place where their presence
  // shows.
  EXPECT_TRUE(g.Files.contains("main.py"));
  EXPECT_TRUE(g.Files.contains("cmd/x.py"));
  EXPECT_FALSE(g.Files.contains("README.md"));
}

TEST(ImportClosureGraph, ReexportsAsStringsAndAsValuesGiveTheSameEdges) {
  auto loaded = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/graph.jsonl");
  ASSERT_TRUE(loaded.ok());
  std::vector<facts::Fact> all = (*loaded)->All();
  // Counts the rewritten facts. Without the check below, a fixture that lost its re-exports would
  // let the test pass without comparing the two forms.
  int converted = 0;
  for (facts::Fact& f : all) {
    const facts::Value* v = f.Prop("reexports");
    if (v == nullptr) continue;
    ASSERT_NE(v->as_list(), nullptr);  // read back as generic values
    base::StringList strings;
    for (const std::string& s : propStrings(v)) strings.emplace_back(s);
    f.SetProp("reexports", base::Value(std::move(strings)));
    ++converted;
  }
  ASSERT_EQ(converted, 3);
  facts::Store produced;
  produced.Add(std::move(all));
  EXPECT_EQ(graphEdges(Build(produced)), kGraphFixtureEdges);
}

// The dependency carries no language or source property, so Build skips it. The file b.py is
// present on purpose: the target "b" would resolve if the fact were let through.
TEST(ImportClosureGraph, StoreWithoutPythonDependenciesHasNoEdges) {
  facts::Store store;
  facts::Fact dep;
  dep.kind = "dependency";
  dep.name = "a -> b";
  dep.file = "a/x.py";
  dep.AddRelation("imports", "b");
  store.Add(dep);
  facts::Fact b;
  b.kind = "file";
  b.name = b.file = "b.py";
  store.Add(b);
  EXPECT_TRUE(Build(store).Edges.empty());
}

TEST(ImportClosureGraph, AncestorPackagesOutermostFirst) {
  Graph g;
  // There is no "x/__init__.py", which shows that a gap in the outer levels does not hide an inner
  // package.
  g.Files = {"a/__init__.py", "a/b/__init__.py", "a/b/c.py", "x/y/__init__.py"};
  EXPECT_THAT(g.ancestorPackages("a/b/c.py"), ElementsAre("a/__init__.py", "a/b/__init__.py"));
  // An __init__.py is not its own ancestor, so only the package above it is returned.
  EXPECT_THAT(g.ancestorPackages("a/b/__init__.py"), ElementsAre("a/__init__.py"));
  EXPECT_THAT(g.ancestorPackages("x/y/z/w.py"), ElementsAre("x/y/__init__.py"));
  EXPECT_THAT(g.ancestorPackages("top.py"), IsEmpty());
  EXPECT_THAT(g.ancestorPackages("/a/b.py"), IsEmpty());
}

// Covers a package below a plain directory, nested packages, test paths and order. In the last
// case the root-level "__init__.py" is no entry point and does not enclose the packages "a" and
// "b" either.
TEST(ImportClosureGraph, EntryPoints) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {{"src/pkg/__init__.py", "src/pkg/m.py"}, {"src/pkg/__init__.py"}},
      {{"src/__init__.py", "src/pkg/__init__.py"}, {"src/__init__.py"}},
      // An enclosing package further up also counts.
      {{"a/__init__.py", "a/b/c/__init__.py"}, {"a/__init__.py"}},
      {{"tests/helpers/__init__.py", "shop/__init__.py"}, {"shop/__init__.py"}},
      {{"__init__.py", "b/__init__.py", "a/__init__.py"}, {"a/__init__.py", "b/__init__.py"}},
  };
  for (const Case& c : cases) {
    Graph g;
    g.Files.insert(c.files.begin(), c.files.end());
    EXPECT_EQ(g.EntryPoints(), c.want) << ::testing::PrintToString(c.files);
  }
}

TEST(ImportClosureGraph, WalksPathsAndClosuresThroughCycles) {
  // Two equally short routes lead from "a" to "d", through "b" and "c", and "e" closes a cycle
  // back to "a". The path goes through "b" because successors are tried in order.
  const Graph g = graphOf({{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {"e"}}, {"e", {"a"}}},
                          {"lone"});
  EXPECT_THAT(g.Path("a", "e"), ElementsAre("a", "b", "d", "e"));
  EXPECT_THAT(g.Path("e", "c"), ElementsAre("e", "a", "c"));
  EXPECT_THAT(g.Path("a", "a"), ElementsAre("a"));
  EXPECT_THAT(g.Path("a", "lone"), IsEmpty());
  EXPECT_THAT(g.Path("lone", "a"), IsEmpty());

  EXPECT_EQ(g.Closure("a"), (HopMap{{"a", 0}, {"b", 1}, {"c", 1}, {"d", 2}, {"e", 3}}));
  EXPECT_EQ(g.Closure("lone"), (HopMap{{"lone", 0}}));
  // Both routes run through "d", so leaving it out also cuts off "e". Leaving out "b" changes no
  // other hop count, since "c" gives a route of the same length.
  EXPECT_EQ(g.ClosureWithout("a", "d"), (HopMap{{"a", 0}, {"b", 1}, {"c", 1}}));
  EXPECT_EQ(g.ClosureWithout("a", "b"), (HopMap{{"a", 0}, {"c", 1}, {"d", 2}, {"e", 3}}));
}

TEST(ImportClosureGraph, PackageFileCountCountsFilesBelowTheDirectory) {
  Graph g;
  // Files in subdirectories count as well, so "shop" has three. The last two names share its
  // letters but not the directory.
  g.Files = {"shop/__init__.py", "shop/a.py", "shop/sub/b.py", "shopping/c.py", "shop.py"};
  EXPECT_EQ(g.packageFileCount("shop"), 3u);
  EXPECT_EQ(g.packageFileCount("shop/sub"), 1u);
  EXPECT_EQ(g.packageFileCount("none"), 0u);
}

}  // namespace
}  // namespace tarvo::explainers::importclosure
