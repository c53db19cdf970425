/*
 * Checks the module graph view by building small fact stores in memory and comparing the finished
 * layout down to the pixel. A graph test states its modules as an import list, moduleStore turns
 * that into facts, and buildModuleGraphFocused returns the view or null. nodeLines and edgeLines
 * flatten the result to strings, so one ElementsAre covers content, position and order. Expected
 * coordinates follow from the layout constants: columns start at 28 + 226 * column, rows at 28 +
 * 70 * row. Label shortening is tested on plain strings.
 */
#include "pkg/dashboard/module_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/facts/store.h"

namespace tarvo::dashboard {
namespace {

using ::testing::ElementsAre;

// Module name → the modules it imports.
using Imports = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Targets are recorded as given, even when no entry in the list has that name, so a test can
// import a non-module such as lodash. BuildGraph comes after Add, once the facts are in the store.
std::unique_ptr<facts::Store> moduleStore(const Imports& modules, bool graph = false) {
  auto store = std::make_unique<facts::Store>();
  std::vector<facts::Fact> list;
  for (const auto& [name, targets] : modules) {
    facts::Fact f;
    f.kind = "module";
    f.name = name;
    f.file = name + "/index.ts";
    for (const std::string& t : targets) f.AddRelation("imports", t);
    list.push_back(std::move(f));
  }
  store->Add(std::move(list));
  if (graph) store->BuildGraph();
  return store;
}

// "name role (x,y) in/out" per node, in id order.
std::vector<std::string> nodeLines(const moduleGraphView& v) {
  std::vector<std::string> out;
  for (const moduleNode& n : v.Nodes) {
    out.push_back(fmt::format("{} {} ({},{}) {}/{}", n.Name, n.Role, n.X, n.Y, n.FanIn, n.FanOut));
  }
  return out;
}

// "source>target (x1,y1)-(x2,y2)", with " curve (cx,cy)" for curves, in drawing order.
std::vector<std::string> edgeLines(const moduleGraphView& v) {
  std::vector<std::string> out;
  for (const moduleEdge& e : v.Edges) {
    std::string line = fmt::format("{}>{} ({},{})-({},{})", e.SourceName, e.TargetName, e.X1, e.Y1, e.X2, e.Y2);
    if (e.Curve) line += fmt::format(" curve ({},{})", e.CX, e.CY);
    out.push_back(std::move(line));
  }
  return out;
}

TEST(ModuleGraph, NoViewWithoutModulesImportingEachOther) {
  EXPECT_EQ(buildModuleGraphFocused(nullptr, ""), nullptr);
  EXPECT_EQ(buildModuleGraphFocused(moduleStore({}).get(), ""), nullptr);
  // Imports of names that are no module, and self imports, connect nothing.
  EXPECT_EQ(buildModuleGraphFocused(moduleStore({{"a", {"a", "lodash"}}, {"b", {}}}).get(), ""), nullptr);
}

TEST(ModuleGraph, TestModulesAreNeitherNodesNorImportTargets) {
  auto store = moduleStore({{"app", {"lib", "tests"}}, {"lib", {}}});
  facts::Fact test;
  test.kind = "module";
  test.name = "tests";
  // The test module is tied to app in both directions. If it counted, app would read 1/2 and Total
  // would be 3, so the 0/1 below covers both directions at once.
  test.SetProp("module_role", facts::Value("test"));
  test.AddRelation("imports", "app");
  store->Add(std::move(test));
  auto view = buildModuleGraphFocused(store.get(), "");
  ASSERT_NE(view, nullptr);
  EXPECT_THAT(nodeLines(*view), ElementsAre("app module (28,28) 0/1", "lib module (254,28) 1/0"));
  EXPECT_EQ(view->Total, 2);
  EXPECT_FALSE(view->Limited);
}

TEST(ModuleGraph, ARingCollapsesIntoOneClusterRightOfItsImporter) {
  const Imports ring = {{"svc/a", {"svc/b"}}, {"svc/b", {"svc/c"}}, {"svc/c", {"svc/a"}}, {"web", {"svc/a"}}};
  for (bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "read through the graph" : "read from the facts");
    // The temporary store is destroyed at the end of this statement and the view is read
    // afterwards, so the view must not point into the store's strings.
    auto view = buildModuleGraphFocused(moduleStore(ring, graph).get(), "");
    ASSERT_NE(view, nullptr);
    // The three imports inside the ring do not count for the cluster; its fan-in of 1 is web's
    // import of svc/a.
    EXPECT_THAT(nodeLines(*view), ElementsAre("web module (28,28) 0/1", "svc/a cluster (254,28) 1/0"));
    const moduleNode& cluster = view->Nodes[1];
    EXPECT_EQ(cluster.Display, "\u27f2 svc/a +2");
    EXPECT_EQ(cluster.MembersAttr(), "svc/a|svc/b|svc/c");
    EXPECT_EQ(cluster.Tooltip,
              "3 modules import each other in a cycle: svc/a, svc/b, svc/c\n"
              "Click to see them, or click a name to explore just that one.");
    EXPECT_EQ(cluster.File, "");
    EXPECT_EQ(view->ClusterCount, 1);
    EXPECT_THAT(edgeLines(*view), ElementsAre("web>svc/a (182,46)-(254,46)"));
    // Two columns take 28 + 226 + 154 + 28 = 436 pixels, and one row takes 28 + 36 + 28 = 92.
    EXPECT_EQ(view->Width, 436);
    EXPECT_EQ(view->Height, 92);
    EXPECT_EQ(view->Total, 4);
    // Sorted by degree, then by name: svc/a has 3 (two importers, one import), svc/b and svc/c tie
    // at 2, web has 1.
    EXPECT_EQ(view->AllModules, (std::vector<std::string>{"svc/a", "svc/b", "svc/c", "web"}));
  }
}

TEST(ModuleGraph, TheOverviewShowsEighteenModulesAndThirtyEdges) {
  // A chain where every module imports the next three: the modules inside
  // it have degree 6, so m03..m20 are shown, with 48 edges among them.
  Imports chain;
  for (int i = 0; i < 40; ++i) {
    std::vector<std::string> targets;
    for (int j = i + 1; j <= i + 3 && j < 40; ++j) targets.push_back(fmt::format("m{:02}", j));
    chain.emplace_back(fmt::format("m{:02}", i), targets);
  }
  auto view = buildModuleGraphFocused(moduleStore(chain).get(), "");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Total, 40);
  EXPECT_TRUE(view->Limited);
  ASSERT_EQ(view->Nodes.size(), 18u);
  // m03 to m36 tie at degree 6, so names decide and the first 18 win. m00, m01 and m02 have fewer
  // than three importers and rank lower.
  EXPECT_EQ(view->Nodes.front().Name, "m03");
  EXPECT_EQ(view->Nodes.back().Name, "m20");
  EXPECT_EQ(view->Nodes.back().X, 226 * 17 + 28);  // one layer per module of the chain
  EXPECT_EQ(view->Width, 226 * 17 + 210);
  EXPECT_EQ(view->Height, 92);
  EXPECT_EQ(view->Edges.size(), 30u);
  // Steps of one, two and three along the 18 modules give 17 + 16 + 15 = 48 edges; 30 are kept,
  // which leaves 18.
  EXPECT_EQ(view->OmittedEdges, 18);
  EXPECT_EQ(view->ClusterCount, 0);
  for (size_t i = 1; i < view->Edges.size(); ++i) {
    const moduleEdge& a = view->Edges[i - 1];
    const moduleEdge& b = view->Edges[i];
    EXPECT_TRUE(a.Source < b.Source || (a.Source == b.Source && a.Target < b.Target));
    EXPECT_FALSE(b.Curve);
  }
}

TEST(ModuleGraph, AFocusShowsConsumersTheModuleAndItsMostConnectedDependencies) {
  Imports hub;
  std::vector<std::string> deps;
  for (int i = 0; i < 25; ++i) {
    deps.push_back(fmt::format("d{:02}", i));
    hub.emplace_back(fmt::format("c{:02}", i), std::vector<std::string>{"focus"});
    hub.emplace_back(fmt::format("d{:02}", i), std::vector<std::string>{});
  }
  hub.emplace_back("focus", deps);
  hub.emplace_back("elsewhere", std::vector<std::string>{"d00"});
  auto view = buildModuleGraphFocused(moduleStore(hub).get(), "focus");
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->Focused);
  EXPECT_TRUE(view->Limited);
  // The 25 consumers and the focus take 26 of the 36 places, leaving 10 for the 25 dependencies.
  ASSERT_EQ(view->Nodes.size(), 36u);
  std::map<std::string, int> at_x;
  for (const moduleNode& n : view->Nodes) {
    ++at_x[fmt::format("{}@{}", n.Role, n.X)];
  }
  // The consumers and the ten dependencies that sort first (all have degree 1).
  EXPECT_EQ(at_x, (std::map<std::string, int>{{"consumer@28", 25}, {"selected@254", 1}, {"dependency@480", 10}}));
  EXPECT_EQ(view->Nodes[25].Name, "focus");
  EXPECT_EQ(view->Nodes[26].Name, "d00");
  EXPECT_EQ(view->Nodes[26].FanIn, 2);  // whole-repository counts, elsewhere included
  EXPECT_EQ(view->Edges.size(), 35u);
  // The consumer column is the tallest: 28 + 24 * 70 + 36 + 28 = 1772, the same as 70 * 25 + 22.
  EXPECT_EQ(view->Height, 70 * 25 + 22);
}

TEST(ModuleGraph, AnEdgeWithinTheDependencyColumnIsACurveThatWidensTheView) {
  auto view = buildModuleGraphFocused(moduleStore({{"f", {"a", "b"}}, {"a", {"b"}}, {"b", {}}}).get(), "f");
  ASSERT_NE(view, nullptr);
  EXPECT_THAT(nodeLines(*view), ElementsAre("f selected (254,28) 0/2", "a dependency (480,28) 1/1",
                                            "b dependency (480,98) 2/0"));
  // Both boxes share a column, so the edge starts and ends on their right side, 480 + 154 = 634,
  // and bends outwards at the middle height, (46 + 116) / 2 = 81. Being a curve, it precedes the
  // edges from f.
  EXPECT_THAT(edgeLines(*view), ElementsAre("a>b (634,46)-(634,116) curve (677,81)", "f>a (408,46)-(480,46)",
                                            "f>b (408,46)-(480,116)"));
  // The control point sets the width: 677 + 28 = 705, where the boxes alone would need 634 + 28 =
  // 662.
  EXPECT_EQ(view->Width, 705);
  EXPECT_FALSE(view->Limited);
}

TEST(ModuleGraph, AConsumerThatIsAlsoADependencyStaysInTheConsumerColumn) {
  auto view = buildModuleGraphFocused(moduleStore({{"f", {"g"}}, {"g", {"f"}}}).get(), "f");
  ASSERT_NE(view, nullptr);
  EXPECT_THAT(nodeLines(*view), ElementsAre("g consumer (28,28) 1/1", "f selected (254,28) 1/1"));
  // g gets a single box, so f's import of it runs backwards, from right side 408 to right side
  // 182, as a curve. Its control point at 428 plus the margin of 28 gives the width of 456.
  EXPECT_THAT(edgeLines(*view), ElementsAre("f>g (408,46)-(182,46) curve (428,46)", "g>f (182,46)-(254,46)"));
  EXPECT_EQ(view->Width, 456);
}

TEST(ModuleGraph, AnIsolatedFocusStandsAloneAndAnUnknownOneGivesTheOverview) {
  auto store = moduleStore({{"a", {"b"}}, {"b", {}}, {"lonely", {}}});
  auto alone = buildModuleGraphFocused(store.get(), "lonely");
  ASSERT_NE(alone, nullptr);
  // The focus keeps the middle column even without consumers, hence x 254 and a width of 254 + 154
  // + 28 = 436.
  EXPECT_THAT(nodeLines(*alone), ElementsAre("lonely selected (254,28) 0/0"));
  EXPECT_TRUE(alone->Edges.empty());
  EXPECT_EQ(alone->Width, 436);
  EXPECT_EQ(alone->Height, 92);
  // Total counts the connected modules a and b, and one box is fewer than two.
  EXPECT_TRUE(alone->Limited);

  auto unknown = buildModuleGraphFocused(store.get(), "no/such/module");
  ASSERT_NE(unknown, nullptr);
  EXPECT_FALSE(unknown->Focused);
  EXPECT_EQ(unknown->FocusName, "no/such/module");
  EXPECT_THAT(nodeLines(*unknown), ElementsAre("a module (28,28) 0/1", "b module (254,28) 1/0"));
}

TEST(ModuleGraph, TheSearchListHoldsTheFiveHundredMostConnectedModules) {
  Imports star;
  std::vector<std::string> leaves;
  for (int i = 0; i < 600; ++i) {
    leaves.push_back(fmt::format("leaf{:03}", i));
    star.emplace_back(leaves.back(), std::vector<std::string>{});
  }
  star.emplace_back("zz-hub", leaves);
  auto view = buildModuleGraphFocused(moduleStore(star).get(), "");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Total, 601);
  ASSERT_EQ(view->AllModules.size(), 500u);
  EXPECT_TRUE(view->AllModulesTruncated);
  EXPECT_EQ(view->AllModules[0], "zz-hub");
  // zz-hub leads with degree 600; the leaves tie at 1 and follow by name, so index 499 holds
  // leaf498.
  EXPECT_EQ(view->AllModules[499], "leaf498");
  // The hub and 17 leaves; 17 edges, well under the cap.
  EXPECT_EQ(view->Nodes.size(), 18u);
  EXPECT_EQ(view->OmittedEdges, 0);
}

TEST(ModuleLabel, ShortensByBytesWithoutSplittingACharacter) {
  struct Case {
    std::string name, want;
  };
  // The first name has 29 bytes, but its last two elements take 25 and fit. In the last one the
  // dash fills bytes 2 to 4 and a 24-byte tail would start at byte 3, so the cut moves on to c and
  // 22 bytes remain.
  const Case cases[] = {
      {"a/b/c/averyveryverylongname12", "c/averyveryverylongname12"},
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrstuvwxy"},     // 25 bytes: whole
      {"abcdefghijklmnopqrstuvwxyz", "\u2026cdefghijklmnopqrstuvwxyz"},  // 26 bytes, no slash
      {"root/averyveryveryverylongname/x", "\u2026ryveryveryverylongname/x"},  // the last two take 27
      {"/abcdefghijklmnopqrstuvwxyz", "\u2026cdefghijklmnopqrstuvwxyz"},
      // The 24-byte tail would begin inside the em dash: the dash is dropped whole.
      {"ab\u2014cdefghijklmnopqrstuvwx", "\u2026cdefghijklmnopqrstuvwx"},
  };
  for (const Case& c : cases) EXPECT_EQ(moduleLabel(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace tarvo::dashboard
