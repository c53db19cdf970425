#include <gtest/gtest.h>

#include "internal/linkers/binders/moduleedges/moduleedges.h"
#include "internal/linkers/linktest/linktest.h"

namespace tarvo::binders::moduleedges {
namespace {

TEST(ModuleEdgesPipeline, RolledUpEdgesReachTheGraphAndARunOverThemReplacesThem) {
  auto fixture = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/rollup.jsonl");
  ASSERT_TRUE(fixture.ok()) << fixture.error().message();
  linktest::Plugins plugins;
  plugins.binders = {std::make_shared<Binder>()};
  auto first = linktest::RunStages(**fixture, plugins);
  ASSERT_TRUE(first.ok()) << first.error().message();

  // Two counted edges from cmd into the store; the test helper's symbol
  // lies in a test module inside it and is left out.
  const std::vector<facts::Fact> deps = first->store->ByKind("dependency");
  ASSERT_EQ(deps.size(), 1u);
  EXPECT_EQ(deps[0].name, "module-edge: cmd -> internal/store");
  EXPECT_EQ(deps[0].PropAny("symbol_edges"), facts::Value(2));
  ASSERT_NE(first->graph, nullptr);
  bool edge = false;
  for (const facts::Edge& e : first->graph->ForwardEdges("module-edge: cmd -> internal/store")) {
    edge = edge || (e.rel_kind == "imports" && e.target == "internal/store");
  }
  EXPECT_TRUE(edge);

  // Append mode runs every binder again over facts that carry its output.
  auto second = linktest::RunStages(*first->store, plugins);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->store->ByKind("dependency").size(), 1u);
}

}  // namespace
}  // namespace tarvo::binders::moduleedges
