/*
 * Checks the import graph in two halves: dependency facts in a store turned into an edge map, and
 * hand-written edge maps split into components. The graph tests build facts with Dep, let the
 * builder resolve targets against the module facts of the same store, and compare through Sorted.
 * The component tests need no store and pin the exact order of members and components.
 */
#include "internal/explainers/common/module_graph.h"

#include <map>

#include <gtest/gtest.h>

#include "internal/explainers/common/modules.h"
#include "internal/explainers/common/testutil.h"

namespace tarvo::explainers::common {
namespace {

using testing::Module;

// Sets coupling_kind only when one is passed, so a fact can also lack the prop, which the
// exclusion test relies on.
facts::Fact Dep(std::string_view file, std::vector<std::string_view> imports,
                std::string_view coupling = "") {
  facts::Fact f;
  f.kind = "dependency";
  f.name = std::string(file) + " deps";
  f.file = file;
  for (auto t : imports) f.AddRelation("imports", t);
  f.AddRelation("calls", imports.empty() ? "x" : imports.front());  // other kinds never count
  if (!coupling.empty()) f.SetProp("coupling_kind", coupling);
  return f;
}

using Lists = std::map<std::string, std::vector<std::string>>;
Lists Sorted(const ModuleGraph& g) { return Lists(g.begin(), g.end()); }

TEST(BuildModuleGraph, ResolvesImportsToProductionModules) {
  facts::Store store;
  store.Add({Module("app/web"), Module("app/shared"), Module("lib"), Module("test", "test")});
  // From app/web, "../shared" resolves to app/shared, while "lib/util/x" climbs to lib and "lib"
  // matches directly, which gives lib twice. "test/helpers" ends at a test module and "nowhere" at
  // no module, so neither leaves an edge.
  store.Add({
      Dep("app/web/a.ts", {"../shared", "lib/util/x", "lib", "test/helpers", "nowhere", "app/web"}),
      Dep("test/a_test.ts", {"lib"}),    // a test module imports: no edge
      Dep("lib/lib_test.cc", {"app/web"}),  // a test file beside production code: no edge
      Dep("scripts/run.ts", {"lib"}),    // a directory that is no module
      Dep("lib/x.ts", {}),
  });
  EXPECT_EQ(Sorted(BuildModuleGraph(store)),
            (Lists{{"app/web", {"app/shared", "lib", "lib", "app/web"}},
                   {"app/shared", {}},
                   {"lib", {}},
                   {"scripts", {"lib"}}}));
}

TEST(BuildModuleGraph, LeavesOutExcludedCouplingKinds) {
  facts::Store store;
  store.Add({Module("a"), Module("b")});
  store.Add({Dep("a/x.ts", {"b"}, "association"), Dep("b/x.ts", {"a"}), Dep("a/y.ts", {"b"}, "import")});
  EXPECT_EQ(Sorted(BuildModuleGraphExcluding(store, {"association"})),
            (Lists{{"a", {"b"}}, {"b", {"a"}}}));
  // The empty kind stands for facts without a coupling kind.
  EXPECT_EQ(Sorted(BuildModuleGraphExcluding(store, {""})), (Lists{{"a", {"b", "b"}}, {"b", {}}}));
  EXPECT_EQ(Sorted(BuildModuleGraph(store)), (Lists{{"a", {"b", "b"}}, {"b", {"a"}}}));
}

// In "two rings" c leads to d but nothing leads back, so the rings stay apart.
TEST(StronglyConnectedComponents, SortedMembersOrderedBySmallest) {
  struct Case {
    std::string name;
    ModuleGraph graph;
    ComponentList want;
  } cases[] = {
      {"pair", {{"b", {"a"}}, {"a", {"b"}}}, {{"a", "b"}}},
      {"pair and loner", {{"b", {"a"}}, {"a", {"b"}}, {"c", {}}}, {{"a", "b"}, {"c"}}},
      {"self import", {{"a", {"a", "a"}}}, {{"a"}}},
      {"entries that are no key", {{"z", {"y", "x"}}}, {{"x"}, {"y"}, {"z"}}},
      {"two rings", {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a", "d"}}, {"d", {"e"}}, {"e", {"d"}}},
       {{"a", "b", "c"}, {"d", "e"}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(StronglyConnectedComponents(c.graph), c.want) << c.name;
}

TEST(StronglyConnectedComponents, LongChainDoesNotExhaustTheStack) {
  constexpr int kN = 100000;
  ModuleGraph chain;
  // The offset keeps every number at seven digits, so name order equals number order and name(0)
  // sorts first.
  auto name = [](int i) { return "m" + std::to_string(1000000 + i); };
  for (int i = 0; i < kN; ++i) chain[name(i)] = {name(i + 1)};
  ComponentList comps = StronglyConnectedComponents(chain);
  // The kN keys plus name(kN), which appears only as an import of the last key, make 100001
  // components of one member.
  EXPECT_EQ(comps.size(), size_t{kN + 1});
  // Closing the chain into a ring makes one component of every module.
  chain[name(kN)] = {name(0)};
  comps = StronglyConnectedComponents(chain);
  ASSERT_EQ(comps.size(), 1u);
  EXPECT_EQ(comps[0].size(), size_t{kN + 1});
  EXPECT_EQ(comps[0].front(), name(0));
}

}  // namespace
}  // namespace tarvo::explainers::common
